#include "model/json_fields.h"

#include <limits>

#include "platform/encoding/encoding.h"

namespace qf::json_fields {

bool read_value(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

bool read_value(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

bool read_value(const Json& j, std::uint32_t& out) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > max) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  if (j.is_number_integer()) {  // negative, or "-0"
    const auto v = j.get<std::int64_t>();
    if (v < 0 || v > max) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  return false;  // fractions and exponents are not whole numbers here, even 28.0
}

bool read_value(const Json& j, std::filesystem::path& out) {
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

bool read_value(const Json& j, std::optional<std::filesystem::path>& out) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  std::filesystem::path p;
  if (!read_value(j, p)) return false;
  out = std::move(p);
  return true;
}

namespace {

bool is_string_pair(const Json& j) {
  return j.is_array() && j.size() == 2 && j[0].is_string() && j[1].is_string();
}

}  // namespace

bool read_value(const Json& j, TextPair& out) {
  if (!is_string_pair(j)) return false;
  out = {j[0].get<std::string>(), j[1].get<std::string>()};
  return true;
}

bool read_value(const Json& j, OutputEntry& out) {
  if (!is_string_pair(j)) return false;
  out = {j[0].get<std::string>(), j[1].get<std::string>()};
  return true;
}

// Either the name itself or an object of one member, the name, whose value is null.
bool read_value(const Json& j, PlatformType& out) {
  std::optional<PlatformType> parsed;
  if (j.is_string())
    parsed = PlatformType::from_name(j.get_ref<const std::string&>());
  else if (j.is_object() && j.size() == 1 && j.begin().value().is_null())
    parsed = PlatformType::from_name(j.begin().key());
  if (!parsed) return false;
  out = *parsed;
  return true;
}

void write_value(JsonPrettyWriter& w, const std::string& v, WriteState&) {
  w.string(v);
}
void write_value(JsonPrettyWriter& w, bool v, WriteState&) {
  w.boolean(v);
}
void write_value(JsonPrettyWriter& w, std::uint32_t v, WriteState&) {
  w.number(v);
}

void write_value(JsonPrettyWriter& w, const std::filesystem::path& v, WriteState& state) {
  if (!is_valid_utf8(v.native())) state.bad_path = true;
  w.string(v.native());
}

void write_value(JsonPrettyWriter& w, const std::optional<std::filesystem::path>& v,
                 WriteState& state) {
  if (v)
    write_value(w, *v, state);
  else
    w.null();
}

void write_value(JsonPrettyWriter& w, const TextPair& v, WriteState&) {
  w.begin_array();
  w.string(v.title);
  w.string(v.description);
  w.end_array();
}

void write_value(JsonPrettyWriter& w, const OutputEntry& v, WriteState& state) {
  w.begin_array();
  w.string(v.label);
  write_value(w, v.path, state);
  w.end_array();
}

void write_value(JsonPrettyWriter& w, PlatformType v, WriteState&) {
  w.string(v.name());
}

}  // namespace qf::json_fields
