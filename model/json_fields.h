#pragma once
// How the records of the two JSON files map to their members: one table of fields per record
// drives both the strict reader and the writer, so the key order of the file is the table's.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/project_state.h"
#include "platform/json/json.h"

namespace qf::json_fields {

// Reading streams the text straight into the record: no document is built first, and the memory
// the record takes is counted as it grows, so that a file of millions of tiny entries is refused
// instead of exhausting the memory.

// What the record being read may still take. Counts list buffers (the old and the new one
// together while a list grows), string and path buffers, map nodes and the keys seen.
class Budget {
 public:
  explicit Budget(std::size_t bytes) : left_(bytes) {}
  [[nodiscard]] bool take(std::size_t bytes) {
    if (bytes > left_) {
      exhausted_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  void give(std::size_t bytes) { left_ += bytes; }
  bool exhausted() const { return exhausted_; }

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

// The record read from a file may take this many bytes per byte of the file, beyond a fixed
// allowance that every real file stays within.
inline constexpr std::size_t READ_BYTES_PER_FILE_BYTE = 4;
inline constexpr std::size_t READ_ALLOWANCE_BYTES = std::size_t{16} << 20;

// A value that is no container, as the parser hands it over.
struct Scalar {
  enum class Kind { Null, Boolean, Unsigned, Integer, Float, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_number = 0;
  std::int64_t integer = 0;
  std::string* text = nullptr;  // the parser's buffer, which the reader may take over
};

class Reader;
// What a value that opens a container leads to: the reader of its content, or (skip) nothing
// because its member is not in the table; neither means the value has the wrong form.
struct Child {
  std::unique_ptr<Reader> reader;
  bool skip = false;
};

// Takes the parser's events for the content of one open array or object and stores it in place.
// Every method returns false when the content has the wrong form.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual bool key(std::string&) { return false; }  // the key of the next member of an object
  virtual bool scalar(Scalar& value) = 0;           // an element or member that is no container
  virtual Child open(bool is_array) = 0;            // an element or member that opens one
  virtual bool close() { return true; }             // the end of the content
};

// Parses exactly one JSON object into the root reader: white space may surround it and nothing
// else may follow it, a NUL byte included; the text is UTF-8 without a byte-order mark; a key
// that occurs twice fails.
std::expected<void, std::string> parse_into(std::string_view text, Reader& root,
                                            const Budget& budget);

// The values a reader accepts: exactly the JSON form of the member, never null (save where the
// member is optional), whole numbers only where the member is an integer.
bool read_scalar(Scalar& v, std::string& out, Budget& budget);
bool read_scalar(Scalar& v, bool& out, Budget& budget);
bool read_scalar(Scalar& v, std::uint32_t& out, Budget& budget);
bool read_scalar(Scalar& v, std::filesystem::path& out, Budget& budget);
bool read_scalar(Scalar& v, std::optional<std::filesystem::path>& out, Budget& budget);
bool read_scalar(Scalar& v, PlatformType& out, Budget& budget);
bool read_scalar(Scalar& v, TextPair& out, Budget& budget);
bool read_scalar(Scalar& v, OutputEntry& out, Budget& budget);
template <typename T>
bool read_scalar(Scalar&, std::vector<T>&, Budget&) {
  return false;
}
template <typename T>
bool read_scalar(Scalar&, std::map<std::string, T>&, Budget&) {
  return false;
}

// The reader for a member whose value opens a container; none for values that never do.
template <typename T>
Child open_value(bool, T&, Budget&) {
  return {};
}
Child open_value(bool is_array, TextPair& out, Budget& budget);
Child open_value(bool is_array, OutputEntry& out, Budget& budget);
Child open_value(bool is_array, PlatformType& out, Budget& budget);
template <typename T>
Child open_value(bool is_array, std::vector<T>& out, Budget& budget);
template <typename T>
Child open_value(bool is_array, std::map<std::string, T>& out, Budget& budget);

// Heap bytes a string holds beyond its own object (none while it is short).
std::size_t heap_bytes(const std::string& s);
// A map or set node around a value of this size.
constexpr std::size_t node_bytes(std::size_t value_size) {
  return value_size + 4 * sizeof(void*);
}

// An array's elements, appended to a list that starts empty.
template <typename T>
class ListReader final : public Reader {
 public:
  ListReader(std::vector<T>& out, Budget& budget) : out_(out), budget_(budget) {
    std::vector<T>().swap(out_);  // the default entries and their buffer go
  }
  bool scalar(Scalar& v) override {
    T item{};
    if (!read_scalar(v, item, budget_) || !make_room()) return false;
    out_.push_back(std::move(item));
    return true;
  }
  Child open(bool is_array) override {
    if constexpr (std::is_same_v<T, bool>) {
      return {};
    } else {
      if (!make_room()) return {};
      out_.emplace_back();
      return open_value(is_array, out_.back(), budget_);
    }
  }

 private:
  static std::size_t bytes_for(std::size_t n) {
    if constexpr (std::is_same_v<T, bool>)
      return n / 8 + 1;
    else
      return n * sizeof(T);
  }
  // Grows the buffer by doubling, counting the new buffer before the old one is given back.
  bool make_room() {
    if (out_.size() < out_.capacity()) return true;
    const std::size_t old = out_.capacity();
    const std::size_t wanted = std::max<std::size_t>(4, old * 2);
    if (!budget_.take(bytes_for(wanted))) return false;
    out_.reserve(wanted);
    budget_.give(bytes_for(old));
    return true;
  }
  std::vector<T>& out_;
  Budget& budget_;
};

// An object's members by key; a key that occurs twice fails.
template <typename T>
class MapReader final : public Reader {
 public:
  MapReader(std::map<std::string, T>& out, Budget& budget) : out_(out), budget_(budget) {
    out_.clear();
  }
  bool key(std::string& k) override {
    if (out_.contains(k) ||
        !budget_.take(node_bytes(sizeof(std::pair<const std::string, T>)) + heap_bytes(k)))
      return false;
    current_ = &out_.try_emplace(std::move(k)).first->second;
    return true;
  }
  bool scalar(Scalar& v) override { return read_scalar(v, *current_, budget_); }
  Child open(bool is_array) override { return open_value(is_array, *current_, budget_); }

 private:
  std::map<std::string, T>& out_;
  Budget& budget_;
  T* current_ = nullptr;
};

template <typename T>
Child open_value(bool is_array, std::vector<T>& out, Budget& budget) {
  if (!is_array) return {};
  return {std::make_unique<ListReader<T>>(out, budget)};
}

template <typename T>
Child open_value(bool is_array, std::map<std::string, T>& out, Budget& budget) {
  if (is_array) return {};
  return {std::make_unique<MapReader<T>>(out, budget)};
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
  bool (*scalar)(Scalar&, Record&, Budget&);
  Child (*open)(bool is_array, Record&, Budget&);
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
bool read_member(Scalar& v, typename MemberOf<decltype(Member)>::record& r, Budget& b) {
  return read_scalar(v, r.*Member, b);
}

template <auto Member>
Child open_member(bool is_array, typename MemberOf<decltype(Member)>::record& r, Budget& b) {
  return open_value(is_array, r.*Member, b);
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
  return {key, &read_member<Member>, &open_member<Member>, &write_member<Member>, required};
}

// A field only read (for migration) and never written back.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::record> read_only_field(std::string_view key) {
  return {key, &read_member<Member>, &open_member<Member>, nullptr, false};
}

// The members of the record's object. Members outside the table are skipped unread, whatever
// they hold, but their keys count for the repeat check.
template <typename Record, std::size_t N>
class RecordReader final : public Reader {
 public:
  RecordReader(const std::array<Field<Record>, N>& fields, Record& record, Budget& budget)
      : fields_(fields), record_(record), budget_(budget) {}
  bool key(std::string& k) override {
    const auto it = std::ranges::find(fields_, std::string_view(k), &Field<Record>::key);
    current_ = it == fields_.end() ? nullptr : &*it;
    if (keys_.contains(k) || !budget_.take(node_bytes(sizeof(std::string)) + heap_bytes(k)))
      return false;
    keys_.insert(std::move(k));
    if (current_) seen_[static_cast<std::size_t>(current_ - fields_.data())] = true;
    return true;
  }
  bool scalar(Scalar& v) override { return !current_ || current_->scalar(v, record_, budget_); }
  Child open(bool is_array) override {
    if (!current_) return {nullptr, true};
    return current_->open(is_array, record_, budget_);
  }
  // The first required member that is absent, if any.
  std::optional<std::string_view> missing() const {
    for (std::size_t i = 0; i < N; ++i)
      if (fields_[i].required && !seen_[i]) return fields_[i].key;
    return std::nullopt;
  }

 private:
  const std::array<Field<Record>, N>& fields_;
  Record& record_;
  Budget& budget_;
  const Field<Record>* current_ = nullptr;
  std::set<std::string, std::less<>> keys_;
  std::array<bool, N> seen_{};
};

// Reads one JSON object into `record` (which holds the values of absent keys). Unknown keys are
// skipped; a required key that is absent, any member of the wrong form, or a record that would
// take more memory than a few times the text fails the whole read.
template <typename Record, std::size_t N>
std::expected<Record, std::string> read_record(std::string_view text,
                                               const std::array<Field<Record>, N>& fields,
                                               Record record) {
  Budget budget(READ_ALLOWANCE_BYTES + READ_BYTES_PER_FILE_BYTE * text.size());
  RecordReader<Record, N> reader(fields, record, budget);
  if (auto parsed = parse_into(text, reader, budget); !parsed)
    return std::unexpected(parsed.error());
  if (const auto key = reader.missing())
    return std::unexpected("\"" + std::string(*key) + "\" is missing");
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
