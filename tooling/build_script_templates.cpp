/*
 * Holds the text of four bash build scripts, one for iOS and three for Android, plus two shell
 * fragments they share. The scripts carry %%SLOTn%% markers for project values and named markers
 * where a fragment belongs, so a template is not runnable until these are replaced. The slots
 * stand bare after the equals sign, so the inserted text must bring its own shell quoting. Each
 * script builds with dx, then adjusts the generated output and, for Android, runs Gradle on the
 * generated project. Since set -e is on, an unguarded failing command ends a script with a failure
 * status.
 */
#include "tooling/build_script_templates.h"

namespace qf::templates {

// Values come in as single-quoted assignments at the top; below that they are only ever used as
// "$VARIABLES", so nothing a project holds can be read as shell syntax, a pattern or markup.

const std::string_view IOS_DISTRIBUTION = R"SH(#!/bin/bash
# App Store build: an IPA signed for distribution. QuiltFrame rewrites this file on every build.
set -e

APP_NAME=%%SLOT0%%
BUNDLE_ID=%%SLOT1%%
IDENTITY=%%SLOT2%%
PROJECT_NAME=%%SLOT3%%
IOS_VERSION=%%SLOT4%%
PROFILE_PATH=%%SLOT5%%
OUTPUT_DIR="target/ios/ipa"
DX_IOS_DIR="target/dx/$PROJECT_NAME/release/ios"
ENTITLEMENTS="Entitlements.plist"

if ! command -v dx >/dev/null 2>&1; then
  echo "❌ Dioxus CLI (dx) not found. Please install it."
  exit 1
fi

if [ -f "assets/icon.png" ]; then
  sips -s format png "assets/icon.png" --out "assets/icon.png" >/dev/null
  echo "✅ Icon normalized to true PNG format."
fi

rm -rf "target/dx/$PROJECT_NAME/release/ios" "target/dx/$PROJECT_NAME/release/web"
dx build --platform ios --release --target aarch64-apple-ios

APP_BUNDLE=""
for candidate in "$DX_IOS_DIR"/*.app; do
  if [ -d "$candidate" ]; then
    APP_BUNDLE="$candidate"
    break
  fi
done
if [ -z "$APP_BUNDLE" ]; then
  echo "❌ Could not find generated .app bundle in $DX_IOS_DIR"
  ls -la "$DX_IOS_DIR" || true
  exit 1
fi

rm -rf "$OUTPUT_DIR/Payload"
mkdir -p "$OUTPUT_DIR/Payload"
cp -R "$APP_BUNDLE" "$OUTPUT_DIR/Payload/"
APP_PATH="$OUTPUT_DIR/Payload/$(basename "$APP_BUNDLE")"
PLIST="$APP_PATH/Info.plist"

if [ -f "assets/icon.png" ]; then
  FLAT_ICON="/tmp/icon_flat_$$.png"
  ICON_DIR="/tmp/quiltframe_icons_$$"
  ICONSET="$ICON_DIR/Assets.xcassets/AppIcon.appiconset"
  PARTIAL_PLIST="/tmp/partial_info_$$.plist"
  # A JPEG round trip drops the alpha channel, which App Store icons must not have.
  sips -s format jpeg "assets/icon.png" --out "/tmp/icon_flat_$$.jpg" >/dev/null
  sips -s format png "/tmp/icon_flat_$$.jpg" --out "$FLAT_ICON" >/dev/null
  rm -f "/tmp/icon_flat_$$.jpg"
  rm -rf "$ICON_DIR"
  mkdir -p "$ICONSET"
  while read -r pixels file; do
    sips -z "$pixels" "$pixels" "$FLAT_ICON" --out "$ICONSET/$file" >/dev/null
  done <<'ICONS'
40 Icon-20@2x.png
60 Icon-20@3x.png
58 Icon-29@2x.png
87 Icon-29@3x.png
80 Icon-40@2x.png
120 Icon-40@3x.png
120 Icon-60@2x.png
180 Icon-60@3x.png
20 Icon-ipad-20@1x.png
40 Icon-ipad-20@2x.png
29 Icon-ipad-29@1x.png
58 Icon-ipad-29@2x.png
40 Icon-ipad-40@1x.png
80 Icon-ipad-40@2x.png
76 Icon-ipad-76@1x.png
152 Icon-ipad-76@2x.png
167 Icon-ipad-83@2x.png
1024 Icon-1024.png
ICONS
  cat > "$ICON_DIR/Assets.xcassets/Contents.json" <<'JSON'
{
  "info" : { "author" : "xcode", "version" : 1 }
}
JSON
  cat > "$ICONSET/Contents.json" <<'JSON'
{
  "images" : [
    { "idiom" : "iphone", "scale" : "2x", "size" : "20x20", "filename" : "Icon-20@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "20x20", "filename" : "Icon-20@3x.png" },
    { "idiom" : "iphone", "scale" : "2x", "size" : "29x29", "filename" : "Icon-29@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "29x29", "filename" : "Icon-29@3x.png" },
    { "idiom" : "iphone", "scale" : "2x", "size" : "40x40", "filename" : "Icon-40@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "40x40", "filename" : "Icon-40@3x.png" },
    { "idiom" : "iphone", "scale" : "2x", "size" : "60x60", "filename" : "Icon-60@2x.png" },
    { "idiom" : "iphone", "scale" : "3x", "size" : "60x60", "filename" : "Icon-60@3x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "20x20", "filename" : "Icon-ipad-20@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "20x20", "filename" : "Icon-ipad-20@2x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "29x29", "filename" : "Icon-ipad-29@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "29x29", "filename" : "Icon-ipad-29@2x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "40x40", "filename" : "Icon-ipad-40@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "40x40", "filename" : "Icon-ipad-40@2x.png" },
    { "idiom" : "ipad", "scale" : "1x", "size" : "76x76", "filename" : "Icon-ipad-76@1x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "76x76", "filename" : "Icon-ipad-76@2x.png" },
    { "idiom" : "ipad", "scale" : "2x", "size" : "83.5x83.5", "filename" : "Icon-ipad-83@2x.png" },
    { "idiom" : "ios-marketing", "scale" : "1x", "size" : "1024x1024", "filename" : "Icon-1024.png" }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
}
JSON
  xcrun actool "$ICON_DIR/Assets.xcassets" --compile "$APP_PATH" --platform iphoneos \
    --minimum-deployment-target 14.0 --app-icon AppIcon \
    --output-partial-info-plist "$PARTIAL_PLIST" >/dev/null || true
  if [ -f "$PARTIAL_PLIST" ]; then
    /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons" "$PLIST" >/dev/null 2>&1 || true
    /usr/libexec/PlistBuddy -c "Delete :CFBundleIcons~ipad" "$PLIST" >/dev/null 2>&1 || true
    /usr/libexec/PlistBuddy -c "Delete :CFBundleIconName" "$PLIST" >/dev/null 2>&1 || true
    /usr/libexec/PlistBuddy -c "Merge $PARTIAL_PLIST" "$PLIST"
    rm -f "$PARTIAL_PLIST"
    echo "✅ Assets.car generated and Info.plist updated."
  else
    echo "⚠️  actool did not produce a partial plist."
  fi
  rm -rf "$ICON_DIR" "$FLAT_ICON"
else
  echo "⚠️  Warning: assets/icon.png not found. Skipping icon generation."
fi

BUILD_NUMBER_FILE="build_number.txt"
if [ ! -f "$BUILD_NUMBER_FILE" ]; then
  echo "2" > "$BUILD_NUMBER_FILE"
fi
CURRENT_BUILD=$(tr -cd '0-9' < "$BUILD_NUMBER_FILE")
BUILD_NUMBER=$((10#${CURRENT_BUILD:-0} + 1))
echo "$BUILD_NUMBER" > "$BUILD_NUMBER_FILE"
echo "   Incrementing Build Number to: $BUILD_NUMBER"

sed -i.bak '/^[[:space:]]*$/d' "$PLIST" && rm -f "$PLIST.bak"
plutil -replace CFBundleIdentifier -string "$BUNDLE_ID" "$PLIST"
plutil -replace CFBundleDisplayName -string "$APP_NAME" "$PLIST"
plutil -replace CFBundleVersion -string "$BUILD_NUMBER" "$PLIST"
plutil -replace CFBundleShortVersionString -string "$IOS_VERSION" "$PLIST"
plutil -replace MinimumOSVersion -string "14.0" "$PLIST"
plutil -replace CFBundlePackageType -string "APPL" "$PLIST"
plutil -replace CFBundleSupportedPlatforms -json '["iPhoneOS"]' "$PLIST"
plutil -replace ITSAppUsesNonExemptEncryption -bool NO "$PLIST"
plutil -remove UILaunchStoryboardName "$PLIST" >/dev/null 2>&1 || true
plutil -replace UILaunchScreen -json '{"UIColorName":"LaunchBackgroundColor","UIImageName":"LaunchImage"}' "$PLIST"
SDK_VERSION=$(xcrun --sdk iphoneos --show-sdk-version)
SDK_BUILD=$(xcrun --sdk iphoneos --show-sdk-build-version)
XCODE_VERSION=$(xcodebuild -version | awk '/^Xcode/ { print $2 }')
XCODE_MAJOR=${XCODE_VERSION%%.*}
XCODE_MINOR=0
case "$XCODE_VERSION" in
  *.*) XCODE_MINOR=${XCODE_VERSION#*.}; XCODE_MINOR=${XCODE_MINOR%%.*} ;;
esac
XCODE_BUILD=$(xcodebuild -version | awk '/Build version/ { print $3 }')
plutil -replace DTPlatformName -string "iphoneos" "$PLIST"
plutil -replace DTPlatformVersion -string "$SDK_VERSION" "$PLIST"
plutil -replace DTSDKName -string "iphoneos$SDK_VERSION" "$PLIST"
plutil -replace DTSDKBuild -string "$SDK_BUILD" "$PLIST"
plutil -replace DTPlatformBuild -string "$SDK_BUILD" "$PLIST"
plutil -replace DTXcode -string "${XCODE_MAJOR}${XCODE_MINOR}0" "$PLIST"
plutil -replace DTXcodeBuild -string "$XCODE_BUILD" "$PLIST"
plutil -replace DTCompiler -string "com.apple.compilers.llvm.clang.1_0" "$PLIST"

PROFILE=""
for candidate in "$HOME/Downloads/$APP_NAME.mobileprovision" "$PROFILE_PATH" "embedded.mobileprovision"; do
  if [ -n "$candidate" ] && [ -f "$candidate" ]; then
    PROFILE="$candidate"
    break
  fi
done
if [ -z "$PROFILE" ]; then
  for candidate in ./*.mobileprovision; do
    if [ -f "$candidate" ]; then
      PROFILE="$candidate"
      break
    fi
  done
fi
if [ -z "$PROFILE" ]; then
  echo "❌  ERROR: No .mobileprovision file found. Signing will fail!"
  exit 1
fi
cp "$PROFILE" "$APP_PATH/embedded.mobileprovision"

if [ -d "$APP_PATH/assets" ]; then
  ls -t "$APP_PATH/assets" | grep '\.css$' | tail -n +2 | while IFS= read -r old_css; do
    rm -f "$APP_PATH/assets/$old_css"
  done
fi

if [ ! -f "$ENTITLEMENTS" ]; then
  echo "❌ Entitlements file not found at $ENTITLEMENTS"
  exit 1
fi
rm -rf "$APP_PATH/_CodeSignature"
codesign --force --deep --sign "$IDENTITY" --entitlements "$ENTITLEMENTS" --timestamp "$APP_PATH"
if ! codesign --verify --deep --strict --verbose=4 "$APP_PATH"; then
  echo "❌ Signature verification failed"
  exit 1
fi

rm -f "$OUTPUT_DIR"/*.ipa ./*.ipa
(cd "$OUTPUT_DIR" && zip -qr "$APP_NAME.ipa" Payload)
rm -rf "$OUTPUT_DIR/Payload"
echo "✅ Build Complete!"
cp "$OUTPUT_DIR/$APP_NAME.ipa" "./$APP_NAME.ipa"
open -R "./$APP_NAME.ipa"
)SH";

// Shared by the three Android scripts: the SDK and the newest NDK.
const std::string_view ANDROID_SDK = R"SH(export ANDROID_HOME="$HOME/Library/Android/sdk"
NDK_VERSION=$(ls "$ANDROID_HOME/ndk" 2>/dev/null | grep -E '^[0-9]+\.' | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk/$NDK_VERSION"
)SH";

// Literal replacement done by bash itself: sed would read the values as patterns and replacement
// syntax. The shopt keeps bash 5.2 from treating "&" in the replacement as the matched text.
const std::string_view REPLACE_IN_FILE = R"SH(shopt -u patsub_replacement 2>/dev/null || true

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
)SH";

// SLOT3 stands on a line of its own, so its replacement has to be complete shell code; the script
// tests KEY_PASS later and assigns it nowhere else. The slots are not numbered in order of
// appearance: SLOT7 comes before SLOT4. The keystore and password checks run before the old output
// is removed, so a missing setting costs no build time. A failure of dx bundle is ignored because
// the script needs only the Gradle project it generates; that project is patched and then built by
// gradlew, and the result is judged by whether the AAB exists.
const std::string_view ANDROID_RELEASE = R"SH(#!/bin/bash
# Google Play build: a signed app bundle (AAB). QuiltFrame rewrites this file on every build; it
# holds the keystore password and is readable by its owner only.
set -e

PROJECT_NAME=%%SLOT0%%
KEYSTORE_PATH=%%SLOT1%%
KEY_ALIAS=%%SLOT2%%
%%SLOT3%%
KEY_PASS_SETTING=%%SLOT7%%
OLD_PACKAGE=%%SLOT4%%
NEW_PACKAGE=%%SLOT5%%
APP_LABEL=%%SLOT6%%

%%ANDROID_SDK%%
%%REPLACE_IN_FILE%%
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
)SH";

// This script takes only the project name: it rewrites no package name or version and adds no
// signing configuration. Testing dx bundle in an if keeps set -e from ending the script when it
// fails, and Gradle then builds from the generated project. Both the webp and png launcher icons
// are deleted before the copy, because Android names a resource without its extension and two
// files such as ic_launcher.webp and ic_launcher.png in one folder would clash. The trailing /.
// copies the contents of the icon folder, not the folder itself.
const std::string_view ANDROID_APK = R"SH(#!/bin/bash
# Release APK build. QuiltFrame rewrites this file on every build.
set -e

PROJECT_NAME=%%SLOT0%%

%%ANDROID_SDK%%
echo "=== Building Android APK ==="
if ! dx bundle --platform android --release; then
  echo "⚠️ dx bundle failed. This is expected due to duplicate icons."
fi

RES_DIR="target/dx/$PROJECT_NAME/release/android/app/app/src/main/res"
if [ -d "$RES_DIR" ] && [ -d "assets/icons/android" ]; then
  find "$RES_DIR" \( -name "ic_launcher.webp" -o -name "ic_launcher.png" -o -name "ic_launcher_round.webp" -o -name "ic_launcher_round.png" \) -type f -delete
  cp -R "assets/icons/android/." "$RES_DIR/"
else
  echo "❌ Target resources or source icons not found. Build may fail."
fi

cd "target/dx/$PROJECT_NAME/release/android/app"
./gradlew assembleRelease
cd - >/dev/null
echo "✅ Build complete"
)SH";

// The SDK marker is followed by BUILD_TOOLS_VERSION on the same line, so that assignment relies on
// the fragment ending in a newline; trimming it would join two statements. Tool versions are
// sorted field by field as numbers, so 34.0.0 counts as newer than 9.0.0, which a plain text sort
// would reverse. Here a failing dx build ends the script, as nothing guards it. The Gradle project
// lies below the release folder because dx runs with --release, yet assembleDebug is what builds
// the APK. The package is rewritten only if the Gradle file contains the old name, while the label
// replacement runs either way.
const std::string_view DEBUG_APK = R"SH(#!/bin/bash
# Test-device build: a debug APK signed with the Android SDK's debug keystore. QuiltFrame rewrites
# this file on every build.
set -e

APP_LABEL=%%SLOT0%%
PROJECT_NAME=%%SLOT1%%
OLD_PACKAGE=%%SLOT2%%
NEW_PACKAGE=%%SLOT3%%

%%ANDROID_SDK%%BUILD_TOOLS_VERSION=$(ls "$ANDROID_HOME/build-tools" 2>/dev/null | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
BUILD_TOOLS="$ANDROID_HOME/build-tools/$BUILD_TOOLS_VERSION"
ZIPALIGN="$BUILD_TOOLS/zipalign"
APKSIGNER="$BUILD_TOOLS/apksigner"
# The debug keystore's published default password, unless configured otherwise.
export QUILTFRAME_DEBUG_KEYSTORE_PASSWORD="${QUILTFRAME_DEBUG_KEYSTORE_PASSWORD:-android}"

%%REPLACE_IN_FILE%%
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
)SH";

}  // namespace qf::templates
