#include "platform/json/json.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/encoding/encoding.h"

namespace qf {
namespace {

using Json = nlohmann::json;

// Builds the document like nlohmann's own DOM parser, but refuses a repeated key at once: its
// default parser would keep the last value and hide the conflict. Members the filter refuses are
// skipped whole.
class StrictBuilder {
 public:
  explicit StrictBuilder(const JsonMemberFilter& read) : read_(read) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    if (skip_depth_ > 0) return true;
    Level& level = stack_.back();
    if (level.container->contains(k) || std::ranges::find(level.skipped, k) != level.skipped.end())
      return fail(fmt::format("duplicate key \"{}\"", k));
    if (read_) {
      path_.push_back(k);
      const bool wanted = read_(path_);
      path_.pop_back();
      if (!wanted) {
        level.skipped.push_back(std::move(k));
        skip_value_ = true;
        return true;
      }
    }
    key_ = std::move(k);
    return true;
  }

  // "[json.exception.parse_error.101] parse error at ..." without the library's bracketed tag.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view text = e.what();
    if (const auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos)
      text.remove_prefix(end + 2);
    return fail(std::string(text));
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  struct Level {
    Json* container;
    bool named;                        // a member of an object: its key is on path_
    std::vector<std::string> skipped;  // keys of the members left unread
  };

  // True when the value now arriving belongs to a skipped member (and is dropped).
  bool skipping_scalar() {
    if (skip_depth_ > 0) return true;
    return std::exchange(skip_value_, false);
  }
  Json* insert(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back().container;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    return &(parent[key_] = std::move(v));
  }
  bool put(Json&& v) {
    if (!skipping_scalar()) insert(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    if (skip_depth_ > 0 || std::exchange(skip_value_, false)) {
      ++skip_depth_;
      return true;
    }
    const bool named = !stack_.empty() && stack_.back().container->is_object();
    Json* inserted = insert(std::move(container));
    if (named) path_.push_back(key_);
    stack_.push_back({inserted, named, {}});
    return true;
  }
  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (stack_.back().named) path_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  const JsonMemberFilter& read_;
  Json root_;
  std::vector<Level> stack_;  // the open containers; a child is only added to the innermost one
  std::vector<std::string> path_;  // keys of the open containers that are object members
  std::string key_;
  std::string error_;
  bool skip_value_ = false;  // the next value belongs to a skipped member
  int skip_depth_ = 0;       // containers open inside a skipped member
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                             const JsonMemberFilter& read) {
  // The library skips a leading byte-order mark; a file that starts with one is not plain JSON.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("unexpected byte-order mark");
  StrictBuilder builder(read);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                  /*strict=*/true);
  if (!ok) return std::unexpected(builder.error().empty() ? "invalid JSON" : builder.error());
  return std::move(builder.root());
}

void JsonPrettyWriter::newline_and_indent() {
  out_ += '\n';
  out_.append(2 * open_empty_.size(), ' ');
}

void JsonPrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_empty_.empty()) return;  // the top-level value
  if (!open_empty_.back()) out_ += ',';
  open_empty_.back() = false;
  newline_and_indent();
}

void JsonPrettyWriter::key(std::string_view name) {
  if (!open_empty_.back()) out_ += ',';
  open_empty_.back() = false;
  newline_and_indent();
  append_quoted(name);
  out_ += ": ";
  after_key_ = true;
}

void JsonPrettyWriter::begin_object() {
  before_value();
  out_ += '{';
  open_empty_.push_back(true);
}

void JsonPrettyWriter::begin_array() {
  before_value();
  out_ += '[';
  open_empty_.push_back(true);
}

void JsonPrettyWriter::end_object() {
  const bool empty = open_empty_.back();
  open_empty_.pop_back();
  if (!empty) newline_and_indent();
  out_ += '}';
}

void JsonPrettyWriter::end_array() {
  const bool empty = open_empty_.back();
  open_empty_.pop_back();
  if (!empty) newline_and_indent();
  out_ += ']';
}

void JsonPrettyWriter::string(std::string_view text) {
  before_value();
  append_quoted(text);
}

void JsonPrettyWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonPrettyWriter::number(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonPrettyWriter::null() {
  before_value();
  out_ += "null";
}

void JsonPrettyWriter::append_quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out_ += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (b < 0x20) {
          out_ += "\\u00";
          out_ += hex[b >> 4];
          out_ += hex[b & 0xF];
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

std::expected<std::string, std::string> JsonPrettyWriter::take() {
  // Escaping leaves every byte above 0x7F as it was, so checking the whole text once is the
  // same as checking each string.
  if (!is_valid_utf8(out_)) return std::unexpected("text contains invalid UTF-8 characters");
  return std::move(out_);
}

}  // namespace qf
