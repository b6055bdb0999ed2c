#pragma once
// A strict JSON reader (duplicate keys fail at any depth) and a streaming writer for the one
// pretty layout the program writes its files in.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qf {

// Parses exactly one JSON value: white space may surround it, nothing else may follow it. The text
// must be UTF-8 (a byte-order mark is not white space), and a key that occurs twice in any object
// fails the whole parse instead of silently keeping one of the values.
//
// With a filter, only the members it accepts are read into the document. It is given the keys from
// the top-level object down to the member (array elements add no key). A member it refuses is
// still parsed, and its key still counts for the repeat check of its own object, but its value is
// neither kept nor checked: a reader that ignores a member ignores whatever it holds.
using JsonMemberFilter = std::function<bool(std::span<const std::string> path)>;
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                             const JsonMemberFilter& read = {});

// Writes JSON straight into text, without building a document first (the project file is saved on
// every keystroke). Layout: two blanks of indentation per level, every member and array element
// on its own line, "[]" and "{}" for empty containers, no newline at the end. Only the double
// quote, the backslash and control characters are escaped; other text stays raw UTF-8.
class JsonPrettyWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the innermost object.
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void number(std::uint64_t value);
  void null();

  // The finished text; fails when a string was not UTF-8.
  std::expected<std::string, std::string> take();

 private:
  void before_value();
  void newline_and_indent();
  void append_quoted(std::string_view text);

  std::string out_;
  std::vector<bool> open_empty_;  // per open container: nothing written into it yet
  bool after_key_ = false;
};

}  // namespace qf
