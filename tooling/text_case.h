#pragma once
// Unicode text helpers for names the tools compare or derive: full case mappings and trimming.

#include <string>
#include <string_view>

namespace qf {

// Full Unicode lower-case mapping of UTF-8 text (one character may become several).
std::string to_lower_unicode(std::string_view text);
// The first character replaced by its full upper-case mapping; the rest unchanged.
std::string upper_first_unicode(std::string_view text);
// Unicode white space removed from both ends.
std::string trim_unicode(std::string_view text);

}  // namespace qf
