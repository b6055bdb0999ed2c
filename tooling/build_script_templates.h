#pragma once
// The texts of the build scripts with numbered slots (%%SLOT0%% ...) for the quoted values and
// named blocks (%%ANDROID_SDK%%, %%REPLACE_IN_FILE%%) shared between scripts.

#include <string_view>

namespace qf::templates {

extern const std::string_view IOS_DISTRIBUTION;
extern const std::string_view ANDROID_RELEASE;
extern const std::string_view ANDROID_APK;
extern const std::string_view DEBUG_APK;
extern const std::string_view ANDROID_SDK;
extern const std::string_view REPLACE_IN_FILE;

}  // namespace qf::templates
