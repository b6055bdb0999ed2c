#!/bin/bash
# Release APK build. QuiltFrame rewrites this file on every build.
set -e

PROJECT_NAME='tom_app'

export ANDROID_HOME="$HOME/Library/Android/sdk"
NDK_VERSION=$(ls "$ANDROID_HOME/ndk" 2>/dev/null | grep -E '^[0-9]+\.' | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
export ANDROID_NDK_HOME="$ANDROID_HOME/ndk/$NDK_VERSION"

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
