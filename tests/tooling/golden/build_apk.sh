#!/bin/bash
# Test-device build: a debug APK signed with the Android SDK's debug keystore. QuiltFrame rewrites
# this file on every build.
set -e

APP_LABEL='Tom&apos;s &quot;Best&quot; &lt;App&gt; &amp; $(touch PWNED) `touch PWNED` \1'
PROJECT_NAME='tom_app'
OLD_PACKAGE='com.example.Tom_app'
NEW_PACKAGE='com.tom.and&roid\1'

export ANDROID_HOME="$HOME/Library/Android/sdk"
NDK_VERSION=$(ls "$ANDROID_HOME/ndk" 2>/dev/null | grep -E '^[0-9]+\.' | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk/$NDK_VERSION"
BUILD_TOOLS_VERSION=$(ls "$ANDROID_HOME/build-tools" 2>/dev/null | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
BUILD_TOOLS="$ANDROID_HOME/build-tools/$BUILD_TOOLS_VERSION"
ZIPALIGN="$BUILD_TOOLS/zipalign"
APKSIGNER="$BUILD_TOOLS/apksigner"
# The debug keystore's published default password, unless configured otherwise.
export QUILTFRAME_DEBUG_KEYSTORE_PASSWORD="${QUILTFRAME_DEBUG_KEYSTORE_PASSWORD:-android}"

shopt -u patsub_replacement 2>/dev/null || true

# Replaces every occurrence of a literal text in one file.
replace_in_file() {
  local file=$1 old=$2 new=$3 content result
  content=$(cat "$file"; printf x)
  content=${content%x}
  result=${content//"$old"/$new}
  if [ "$result" != "$content" ]; then
    printf '%s' "$result" > "$file"
  fi
}

# The same in every file of a name pattern below a folder.
replace_in_sources() {
  local folder=$1 name=$2 old=$3 new=$4
  find "$folder" -type f -name "$name" | while IFS= read -r source_file; do
    replace_in_file "$source_file" "$old" "$new"
  done
}

rm -rf "target/dx/$PROJECT_NAME/release/android"
dx build --platform android --release

BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
RES_DIR="$BUILD_DIR/app/src/main/res"
if [ -d "$RES_DIR" ]; then
  find "$RES_DIR" \( -name "ic_launcher.webp" -o -name "ic_launcher_round.webp" \) -type f -delete
  rm -f "$RES_DIR/mipmap-anydpi-v26/ic_launcher.xml" "$RES_DIR/mipmap-anydpi-v26/ic_launcher_round.xml"
  for icon_dir in manual_assets/android_icons/mipmap-*; do
    if [ -d "$icon_dir" ]; then
      cp -R "$icon_dir" "$RES_DIR/"
    fi
  done
fi

GRADLE_FILE="$BUILD_DIR/app/build.gradle.kts"
if [ ! -f "$GRADLE_FILE" ]; then
  echo "⚠️  Gradle file not found: $GRADLE_FILE."
elif grep -qF -- "$OLD_PACKAGE" "$GRADLE_FILE"; then
  echo "⚠️  Incorrect package name detected ($OLD_PACKAGE)."
  replace_in_file "$GRADLE_FILE" "$OLD_PACKAGE" "$NEW_PACKAGE"
  replace_in_sources "$BUILD_DIR/app/src" "*.kt" "$OLD_PACKAGE" "$NEW_PACKAGE"
  replace_in_sources "$BUILD_DIR/app/src" "AndroidManifest.xml" "$OLD_PACKAGE" "$NEW_PACKAGE"
else
  echo "✅ Package name appears correct."
fi
replace_in_sources "$BUILD_DIR/app/src" "AndroidManifest.xml" 'android:label="@string/app_name"' "android:label=\"$APP_LABEL\""

(cd "$BUILD_DIR" && ./gradlew clean assembleDebug --configuration-cache)

APK=$(find target/dx -type f -name "*.apk" -exec ls -t {} + 2>/dev/null | head -n 1)
SIGNED_APK=""
if [ -n "$APK" ]; then
  APK_DIR=$(dirname "$APK")
  ALIGNED_APK="$APK_DIR/app-aligned.apk"
  SIGNED_APK="$APK_DIR/$PROJECT_NAME-signed.apk"
  "$ZIPALIGN" -f -v -p 4 "$APK" "$ALIGNED_APK"
  "$APKSIGNER" sign --ks "$HOME/.android/debug.keystore" \
    --ks-pass env:QUILTFRAME_DEBUG_KEYSTORE_PASSWORD --key-pass env:QUILTFRAME_DEBUG_KEYSTORE_PASSWORD \
    --out "$SIGNED_APK" "$ALIGNED_APK"
  "$APKSIGNER" verify "$SIGNED_APK"
  rm -f "$ALIGNED_APK"
  echo "✅ Signed APK created: $SIGNED_APK"
fi

SOURCE_APK="${SIGNED_APK:-$APK}"
if [ -z "$SOURCE_APK" ] || [ ! -f "$SOURCE_APK" ]; then
  echo "❌ No APK found below target/dx"
  exit 1
fi
TARGET_APK="./$PROJECT_NAME-debug.apk"
cp "$SOURCE_APK" "$TARGET_APK"
echo "📦 APK copied to: $TARGET_APK"
open -R "$TARGET_APK"
open .
