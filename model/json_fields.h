#pragma once
// How the records of the two JSON files map to their members: one table of fields per record
// drives both the strict reader and the writer, so the key order of the file is the table's.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/project_state.h"
#include "platform/json/json.h"

namespace qf::json_fields {

using Json = nlohmann::json;

// The values a reader accepts: exactly the JSON form of the member, never null (save where the
// member is optional), whole numbers only where the member is an integer.
bool read_value(const Json& j, std::string& out);
bool read_value(const Json& j, bool& out);
bool read_value(const Json& j, std::uint32_t& out);
bool read_value(const Json& j, std::filesystem::path& out);
bool read_value(const Json& j, std::optional<std::filesystem::path>& out);
bool read_value(const Json& j, TextPair& out);
bool read_value(const Json& j, OutputEntry& out);
bool read_value(const Json& j, PlatformType& out);

template <typename T>
bool read_value(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) return false;
  out.clear();
  out.reserve(j.size());
  for (const Json& element : j) {
    T item{};
    if (!read_value(element, item)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

template <typename T>
bool read_value(const Json& j, std::map<std::string, T>& out) {
  if (!j.is_object()) return false;
  out.clear();
  for (const auto& [key, element] : j.items()) {
    T item{};
    if (!read_value(element, item)) return false;
    out.emplace(key, std::move(item));
  }
  return true;
}

// A path that is not UTF-8 cannot be written as JSON text; the writer notes it and goes on, and
// the caller refuses the whole text.
struct WriteState {
  bool bad_path = false;
};

void write_value(JsonPrettyWriter& w, const std::string& v, WriteState&);
void write_value(JsonPrettyWriter& w, bool v, WriteState&);
void write_value(JsonPrettyWriter& w, std::uint32_t v, WriteState&);
void write_value(JsonPrettyWriter& w, const std::filesystem::path& v, WriteState& state);
void write_value(JsonPrettyWriter& w, const std::optional<std::filesystem::path>& v,
                 WriteState& state);
void write_value(JsonPrettyWriter& w, const TextPair& v, WriteState&);
void write_value(JsonPrettyWriter& w, const OutputEntry& v, WriteState& state);
void write_value(JsonPrettyWriter& w, PlatformType v, WriteState&);

template <typename T>
void write_value(JsonPrettyWriter& w, const std::vector<T>& v, WriteState& state) {
  w.begin_array();
  for (const T& item : v) write_value(w, item, state);
  w.end_array();
}

template <typename T>
void write_value(JsonPrettyWriter& w, const std::map<std::string, T>& v, WriteState& state) {
  w.begin_object();
  for (const auto& [key, item] : v) {
    w.key(key);
    write_value(w, item, state);
  }
  w.end_object();
}

template <typename Record>
struct Field {
  std::string_view key;
  bool (*read)(const Json&, Record&);
  void (*write)(JsonPrettyWriter&, const Record&, WriteState&);  // null: read, never written
  bool required = false;
};

template <typename>
struct MemberOf;
template <typename Record, typename T>
struct MemberOf<T Record::*> {
  using record = Record;
};

template <auto Member>
bool read_member(const Json& j, typename MemberOf<decltype(Member)>::record& r) {
  return read_value(j, r.*Member);
}

template <auto Member>
void write_member(JsonPrettyWriter& w, const typename MemberOf<decltype(Member)>::record& r,
                  WriteState& s) {
  write_value(w, r.*Member, s);
}

// A field read and written under its key.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::record> field(std::string_view key,
                                                                   bool required = false) {
  return {key, &read_member<Member>, &write_member<Member>, required};
}

// A field only read (for migration) and never written back.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::record> read_only_field(std::string_view key) {
  return {key, &read_member<Member>, nullptr, false};
}

// Reads one JSON object into `record` (which holds the values of absent keys). Unknown keys are
// skipped; a required key that is absent or any member of the wrong form fails the whole read.
template <typename Record, std::size_t N>
std::expected<Record, std::string> read_record(std::string_view text,
                                               const std::array<Field<Record>, N>& fields,
                                               Record record) {
  // Members outside the table are skipped unread, whatever they hold.
  const auto in_table = [&fields](std::span<const std::string> path) {
    return path.size() != 1 || std::ranges::find(fields, std::string_view(path[0]),
                                                 &Field<Record>::key) != fields.end();
  };
  auto doc = parse_json_strict(text, in_table);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected("not a JSON object");
  std::array<bool, N> seen{};
  for (const auto& [key, value] : doc->items()) {
    const auto it = std::ranges::find(fields, std::string_view(key), &Field<Record>::key);
    if (it == fields.end()) continue;
    if (!it->read(value, record)) return std::unexpected("\"" + key + "\" has the wrong form");
    seen[static_cast<std::size_t>(it - fields.begin())] = true;
  }
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].required && !seen[i])
      return std::unexpected("\"" + std::string(fields[i].key) + "\" is missing");
  return record;
}

// The record as the file's text: its written fields in table order, in the pretty layout.
template <typename Record, std::size_t N>
std::expected<std::string, std::string> write_record(const Record& record,
                                                     const std::array<Field<Record>, N>& fields) {
  JsonPrettyWriter w;
  WriteState state;
  w.begin_object();
  for (const auto& f : fields) {
    if (!f.write) continue;
    w.key(f.key);
    f.write(w, record, state);
  }
  w.end_object();
  if (state.bad_path) return std::unexpected("path contains invalid UTF-8 characters");
  return w.take();
}

}  // namespace qf::json_fields
