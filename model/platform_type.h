#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qf {

// The app's target platform; declared order is the JSON order, default IosAndroid.
class PlatformType {
 public:
  enum Value { Desktop, Ios, Android, IosAndroid };

  constexpr PlatformType() = default;
  constexpr PlatformType(Value v) : value_(v) {}  // NOLINT: used like the enumeration itself
  constexpr operator Value() const { return value_; }

  // Display label: "Desktop", "iOS", "Android", "iOS + Android".
  constexpr std::string_view label() const {
    constexpr std::array<std::string_view, 4> labels{"Desktop", "iOS", "Android", "iOS + Android"};
    return labels[value_];
  }
  // JSON name: "desktop", "ios", "android", "ios_android".
  constexpr std::string_view name() const {
    constexpr std::array<std::string_view, 4> names{"desktop", "ios", "android", "ios_android"};
    return names[value_];
  }
  // The variant of a JSON name, compared exactly.
  static constexpr std::optional<PlatformType> from_name(std::string_view name) {
    for (Value v : {Desktop, Ios, Android, IosAndroid})
      if (PlatformType(v).name() == name) return PlatformType(v);
    return std::nullopt;
  }

 private:
  Value value_ = IosAndroid;
};

// The order of the platform buttons in both platform selectors.
inline constexpr std::array<PlatformType, 4> PLATFORM_SELECTOR_ORDER{
    PlatformType::IosAndroid, PlatformType::Ios, PlatformType::Android, PlatformType::Desktop};

}  // namespace qf
