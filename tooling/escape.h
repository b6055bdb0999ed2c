#pragma once
// Escaping of values written into generated files, one function per target language, so a quote,
// a backslash or markup in a name can neither break the file nor add to it.

#include <string>
#include <string_view>

namespace qf {

// The inside of a TOML basic string ("..."): backslash, quote and control characters escaped.
std::string toml_escape(std::string_view text);
// The inside of a string literal in rsx!: Rust escapes, and braces doubled because rsx reads
// its string literals as format strings.
std::string rsx_text_escape(std::string_view text);
// XML character data or attribute text: & < > " ' as entities; control characters XML cannot
// carry are left out.
std::string xml_escape(std::string_view text);
// One shell word in single quotes: 'it'\''s' for it's. Nothing inside is expanded.
std::string shell_quote(std::string_view text);
}  // namespace qf
