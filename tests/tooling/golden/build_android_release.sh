#!/bin/bash
# Google Play build: a signed app bundle (AAB). QuiltFrame rewrites this file on every build; it
# holds the keystore password and is readable by its owner only.
set -e

PROJECT_NAME='tom_app'
KEYSTORE_PATH="$HOME/code/dioxus/keystores/kestrova-release.keystore"
KEY_ALIAS='tom_app'
KEY_PASS='p'\''a"s$s `x` \n'
KEY_PASS_SETTING='QUILTFRAME_RELEASE_KEYSTORE_PASSWORD'
OLD_PACKAGE='com.example.Tom_app'
NEW_PACKAGE='com.tom.and&roid\1'
APP_LABEL='Tom&apos;s &quot;Best&quot; &lt;App&gt; &amp; $(touch PWNED) `touch PWNED` \1'

export ANDROID_HOME="$HOME/Library/Android/sdk"
NDK_VERSION=$(ls "$ANDROID_HOME/ndk" 2>/dev/null | grep -E '^[0-9]+\.' | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk/$NDK_VERSION"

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

if [ ! -f "$KEYSTORE_PATH" ]; then
  echo "❌ Keystore not found: $KEYSTORE_PATH"
  echo "   Create it with: keytool -genkey -v -keystore \"$KEYSTORE_PATH\" -alias \"$KEY_ALIAS\" -keyalg RSA -keysize 2048 -validity 10000"
  exit 1
fi
if [ -z "$KEY_PASS" ]; then
  echo "❌ Keystore password not set: add $KEY_PASS_SETTING to the project's .env file."
  exit 1
fi

rm -rf "target/dx/$PROJECT_NAME/release/android"
dx bundle --platform android --release || true

BUILD_DIR="target/dx/$PROJECT_NAME/release/android/app"
RES_DIR="$BUILD_DIR/app/src/main/res"
ICON_SRC="manual_assets/android_icons"
if [ -d "$RES_DIR" ] && [ -d "$ICON_SRC" ]; then
  find "$RES_DIR" \( -name "ic_launcher.webp" -o -name "ic_launcher_round.webp" \) -type f -delete
  rm -f "$RES_DIR/mipmap-anydpi-v26/ic_launcher.xml" "$RES_DIR/mipmap-anydpi-v26/ic_launcher_round.xml"
  for icon_dir in "$ICON_SRC"/mipmap-*; do
    if [ -d "$icon_dir" ]; then
      cp -R "$icon_dir" "$RES_DIR/"
    fi
  done
  echo "✅ Icons updated."
else
  echo "⚠️  Warning: Resources directory not found."
fi

V_CODE=1
if grep -q '^[[:space:]]*version_code[[:space:]]*=' Dioxus.toml 2>/dev/null; then
  CURRENT_CODE=$(grep -m 1 '^[[:space:]]*version_code[[:space:]]*=' Dioxus.toml | cut -d= -f2 | tr -cd '0-9')
  V_CODE=$((10#${CURRENT_CODE:-0} + 1))
  sed -i.bak -E "s/^([[:space:]]*version_code[[:space:]]*=[[:space:]]*).*/\1$V_CODE/" Dioxus.toml
  rm -f Dioxus.toml.bak
fi
echo "🚀 Auto-incremented version_code to $V_CODE in Dioxus.toml"
# The version name as written, without blanks, double quotes and the line end.
V_NAME=$(grep -m 1 '^[[:space:]]*version_name[[:space:]]*=' Dioxus.toml 2>/dev/null | cut -d= -f2- | tr -d '[:blank:]"\r' || true)
# Inside a Kotlin string "\" and "$" start escapes and templates.
BACKSLASH='\'
DOLLAR='$'
KOTLIN_V_NAME=${V_NAME//"$BACKSLASH"/$BACKSLASH$BACKSLASH}
KOTLIN_V_NAME=${KOTLIN_V_NAME//"$DOLLAR"/$BACKSLASH$DOLLAR}

GRADLE_FILE="$BUILD_DIR/app/build.gradle.kts"
if [ -f "$GRADLE_FILE" ] && { grep -qF -- "$OLD_PACKAGE" "$GRADLE_FILE" || grep -q "versionCode" "$GRADLE_FILE"; }; then
  replace_in_file "$GRADLE_FILE" "$OLD_PACKAGE" "$NEW_PACKAGE"
  replace_in_sources "$BUILD_DIR/app/src" "*.kt" "$OLD_PACKAGE" "$NEW_PACKAGE"
  replace_in_sources "$BUILD_DIR/app/src" "AndroidManifest.xml" "$OLD_PACKAGE" "$NEW_PACKAGE"
  sed -i.bak -E "s/versionCode[[:space:]]*=[[:space:]]*[0-9]+/versionCode = $V_CODE/" "$GRADLE_FILE"
  rm -f "$GRADLE_FILE.bak"
  # awk takes the name from its environment as it is; sed would read it as replacement syntax.
  QUILTFRAME_VERSION_NAME="$KOTLIN_V_NAME" awk '
    match($0, /versionName[[:space:]]*=[[:space:]]*"[^"]*"/) {
      $0 = substr($0, 1, RSTART - 1) "versionName = \"" ENVIRON["QUILTFRAME_VERSION_NAME"] "\"" substr($0, RSTART + RLENGTH)
    }
    { print }
  ' "$GRADLE_FILE" > "$GRADLE_FILE.tmp"
  mv "$GRADLE_FILE.tmp" "$GRADLE_FILE"
  replace_in_sources "$BUILD_DIR/app/src" "AndroidManifest.xml" 'android:label="@string/app_name"' "android:label=\"$APP_LABEL\""
fi

# The signing values reach Gradle through the environment, so the password is never written
# into the generated project.
if ! grep -q "signingConfigs" "$GRADLE_FILE" 2>/dev/null; then
  if grep -q "buildTypes" "$GRADLE_FILE" 2>/dev/null; then
    awk '
      /buildTypes[[:space:]]*\{/ && !signing_added {
        print "    signingConfigs {"
        print "        create(\"release\") {"
        print "            storeFile = file(System.getenv(\"QUILTFRAME_KEYSTORE_PATH\"))"
        print "            storePassword = System.getenv(\"QUILTFRAME_KEY_PASS\")"
        print "            keyAlias = System.getenv(\"QUILTFRAME_KEY_ALIAS\")"
        print "            keyPassword = System.getenv(\"QUILTFRAME_KEY_PASS\")"
        print "        }"
        print "    }"
        signing_added = 1
      }
      { print }
      in_build_types && !release_signed && /(getByName\("release"\)|release)[[:space:]]*\{/ {
        print "            signingConfig = signingConfigs.getByName(\"release\")"
        release_signed = 1
      }
      /buildTypes[[:space:]]*\{/ { in_build_types = 1 }
    ' "$GRADLE_FILE" > "$GRADLE_FILE.tmp"
    mv "$GRADLE_FILE.tmp" "$GRADLE_FILE"
  else
    echo "⚠️  Could not find buildTypes block."
  fi
else
  echo "ℹ️  Signing config appears already present."
fi

export QUILTFRAME_KEYSTORE_PATH="$KEYSTORE_PATH"
export QUILTFRAME_KEY_ALIAS="$KEY_ALIAS"
export QUILTFRAME_KEY_PASS="$KEY_PASS"
(cd "$BUILD_DIR" && ./gradlew bundleRelease)

AAB="$BUILD_DIR/app/build/outputs/bundle/release/app-release.aab"
if [ -f "$AAB" ]; then
  TARGET_AAB="./${PROJECT_NAME}_release.aab"
  cp "$AAB" "$TARGET_AAB"
  if jarsigner -verify -verbose -certs "$TARGET_AAB" 2>&1 | grep -q "jar verified"; then
    echo "✅ Signature Verified!"
    echo "🎉 Ready for Google Play Console upload."
    open -R "$TARGET_AAB"
    open .
  else
    echo "❌ Signature Verification FAILED."
    exit 1
  fi
else
  echo "❌ Build Failed: AAB not found in app/build/outputs/bundle/release/"
  ls -la "$BUILD_DIR/app/build/outputs/bundle/release/" || true
  exit 1
fi
