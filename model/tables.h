#pragma once
// The fixed vocabulary of the program: store sizes, languages, platforms, App Store display types.
// Row order matters: row i of a target table is switched by entry i of the project's flag list.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qf {

struct ExportTarget {
  std::string_view id;
  std::string_view label;
  std::uint32_t width;
  std::uint32_t height;
};

inline constexpr std::array<ExportTarget, 4> IOS_TARGETS{{
    {"ios_iphone_69", "iPhone 6.9\" Display", 1320, 2868},
    {"ios_iphone_67", "iPhone 6.7\" Display", 1290, 2796},
    {"ios_iphone_65", "iPhone 6.5\" Display", 1242, 2688},
    {"ios_ipad_129", "iPad Pro (12.9-inch)", 2048, 2732},
}};

inline constexpr std::array<ExportTarget, 2> ANDROID_TARGETS{{
    {"android_phone", "Android Phone", 1080, 2340},
    {"android_feature", "Android Feature", 1024, 500},
}};

// Listed and switchable in the export settings, never exported.
inline constexpr std::array<ExportTarget, 3> DESKTOP_TARGETS{{
    {"desktop_mac", "macOS (1280×800)", 1280, 800},
    {"desktop_win", "Windows (1280×720)", 1280, 720},
    {"desktop_wide", "Widescreen (1920×1080)", 1920, 1080},
}};

struct LanguageOption {
  std::string_view code;
  std::string_view name;
};

// In the order of the add-language menu.
inline constexpr std::array<LanguageOption, 10> LANGUAGES{{
    {"ar-SA", "Arabic"},
    {"en-US", "English"},
    {"fr-FR", "French"},
    {"hi", "Hindi"},
    {"id", "Indonesian"},
    {"ms", "Malay"},
    {"sq", "Albanian"},
    {"tr", "Turkish"},
    {"ur", "Urdu"},
    {"zh-Hans", "Chinese (Simplified)"},
}};

// The tab name of a language code; a code outside the table shows as itself.
constexpr std::string_view language_name(std::string_view code) {
  for (const auto& lang : LANGUAGES)
    if (lang.code == code) return lang.name;
  return code;
}

struct AscDisplayType {
  std::string_view label;  // equal to the label of one IOS_TARGETS row
  std::string_view screenshotDisplayType;
};

// In the order the App Store publish run handles them.
inline constexpr std::array<AscDisplayType, 4> ASC_DISPLAY_TYPES{{
    {"iPhone 6.9\" Display", "APP_IPHONE_69"},
    {"iPhone 6.7\" Display", "APP_IPHONE_67"},
    {"iPhone 6.5\" Display", "APP_IPHONE_65"},
    {"iPad Pro (12.9-inch)", "APP_IPAD_PRO_3GEN_129"},
}};

// A row runs when its flag is true or lies beyond the end of the list.
template <typename Flags>
constexpr bool target_enabled(const Flags& flags, std::size_t row) {
  return row >= flags.size() || static_cast<bool>(flags[row]);
}

}  // namespace qf
