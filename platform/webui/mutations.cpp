/*
 * Builds a batch of DOM operations as JSON text by appending to one string, with no document tree
 * in between. Each operation method opens its array through begin, adds its arguments through
 * string or number, and closes it with end. The outer array stays open until take closes it and
 * hands the text over. Text arguments pass through append_json_string, which escapes them and
 * repairs invalid bytes.
 */
#include "platform/webui/mutations.h"

#include <fmt/format.h>

#include "platform/encoding/encoding.h"

namespace qf::webui {

namespace {

// True when the text can stand between JSON quotes unchanged. Empty text passes; a single quote
// mark, backslash, control or non-ASCII byte sends the whole text down the slower path.
bool plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// Expects valid UTF-8: bytes from 0x80 up are copied as they are, so a broken sequence would end
// up in the JSON.
void escape_valid(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line in older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The loop itself steps over the first byte of the sequence, this over the other two.
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (plain_ascii(text)) {
    out += text;
  } else if (is_valid_utf8(text)) {
    escape_valid(out, text);
  } else {
    escape_valid(out, to_utf8_lossy(text));
  }
  out += '"';
}

// The count picks the separator, so create_text(5, "hi") on an empty writer gives [["text",5,"hi"]
// and the next operation starts with ,[. The name is written unescaped and must need no escaping.
void MutationWriter::begin(std::string_view op, std::uint32_t id) {
  json_ += count_++ == 0 ? "[[\"" : ",[\"";
  json_ += op;
  json_ += "\",";
  number(id);
}

void MutationWriter::number(std::uint32_t value) {
  fmt::format_to(std::back_inserter(json_), "{}", value);
}

// Writes its own leading comma, unlike number, whose callers add one where it is needed.
void MutationWriter::string(std::string_view text) {
  json_ += ',';
  append_json_string(json_, text);
}

void MutationWriter::create_element(std::uint32_t id, std::string_view tag, bool svg) {
  begin(svg ? "svg" : "el", id);
  string(tag);
  end();
}

void MutationWriter::create_text(std::uint32_t id, std::string_view text) {
  begin("text", id);
  string(text);
  end();
}

void MutationWriter::set_text(std::uint32_t id, std::string_view text) {
  begin("settext", id);
  string(text);
  end();
}

void MutationWriter::set_attr(std::uint32_t id, std::string_view name, std::string_view value) {
  begin("attr", id);
  string(name);
  string(value);
  end();
}

void MutationWriter::remove_attr(std::uint32_t id, std::string_view name) {
  begin("rmattr", id);
  string(name);
  end();
}

void MutationWriter::set_prop(std::uint32_t id, std::string_view name, const PropValue& value) {
  begin("prop", id);
  string(name);
  if (const bool* on = std::get_if<bool>(&value)) {
    json_ += *on ? ",true" : ",false";
  } else {
    string(std::get<std::string>(value));
  }
  end();
}

void MutationWriter::append(std::uint32_t parent, std::uint32_t child) {
  begin("append", parent);
  json_ += ',';
  number(child);
  end();
}

void MutationWriter::append_all(std::uint32_t parent, std::span<const std::uint32_t> children) {
  begin("appendall", parent);
  json_ += ",[";
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) json_ += ',';
    number(children[i]);
  }
  json_ += ']';
  end();
}

void MutationWriter::confirm(std::uint32_t batch) {
  begin("confirm", batch);
  end();
}

void MutationWriter::replace(std::uint32_t old_id, std::uint32_t new_id) {
  begin("replace", old_id);
  json_ += ',';
  number(new_id);
  end();
}

void MutationWriter::remove(std::uint32_t id) {
  begin("remove", id);
  end();
}

void MutationWriter::listen(std::uint32_t id, std::string_view event) {
  begin("listen", id);
  string(event);
  end();
}

void MutationWriter::unlisten(std::uint32_t id, std::string_view event) {
  begin("unlisten", id);
  string(event);
  end();
}

std::string MutationWriter::take() {
  if (count_ == 0) return "[]";
  json_ += ']';
  count_ = 0;
  std::string out = std::move(json_);
  // A moved-from string has an unspecified value, so it is cleared before the next batch is built
  // in it.
  json_.clear();
  json_.reserve(256);
  return out;
}

}  // namespace qf::webui
