#!/bin/bash
# App Store build: an IPA signed for distribution. QuiltFrame rewrites this file on every build.
set -e

APP_NAME='Tom'\''s "Best" <App> & $(touch PWNED) `touch PWNED` \1'
BUNDLE_ID='com.tom.ios'\''$(touch PWNED)'
IDENTITY='Apple Distribution: Tom "T" (AB12CD34EF)'
PROJECT_NAME='tom_app'
IOS_VERSION='1.2'
PROFILE_PATH='/profiles/x y.mobileprovision'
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
