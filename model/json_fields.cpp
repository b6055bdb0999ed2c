/*
 * Streams JSON text into a record through a stack of readers, and writes member values back out.
 * parse_into runs the library's event parser over a Sax, which passes events to the innermost open
 * reader; readers store plain values through read_scalar and get the reader of a nested container
 * from open_value. A false from a reader stops the parse, and Sax turns it into a message. Sax and
 * the readers hold references to the record and the budget, so both must outlive the parse.
 */
#include "model/json_fields.h"

#include <iterator>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/encoding/encoding.h"

namespace qf::json_fields {

// A default string's capacity is what fits inside the object, so only a larger one means a heap
// buffer; the extra byte is the terminating NUL. With 15 inline, a capacity of 30 counts as 31.
std::size_t heap_bytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

namespace {

using Kind = Scalar::Kind;

// A path keeps its text and, when it has several components, a list of them with their texts.
std::size_t path_bytes(const std::filesystem::path& p) {
  const auto components = static_cast<std::size_t>(std::distance(p.begin(), p.end()));
  const std::size_t list = components > 1 ? components * (sizeof(p) + 16) + p.native().size() : 0;
  return heap_bytes(p.native()) + list;
}

// The parser's events, handed to the reader of the innermost open container. Values of skipped
// members are only counted through, however deep they nest.
class Sax {
 public:
  Sax(Reader& root, const Budget& budget) : root_(root), budget_(budget) {}

  bool null() { return scalar({}); }
  bool boolean(bool b) { return scalar({.kind = Kind::Boolean, .boolean = b}); }
  bool number_integer(std::int64_t i) { return scalar({.kind = Kind::Integer, .integer = i}); }
  bool number_unsigned(std::uint64_t u) {
    return scalar({.kind = Kind::Unsigned, .unsigned_number = u});
  }
  // The number itself is dropped, since no read_scalar accepts a Float; inside a skipped member it
  // still passes.
  bool number_float(double, const std::string&) { return scalar({.kind = Kind::Float}); }
  bool string(std::string& text) { return scalar({.kind = Kind::String, .text = &text}); }
  bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) { return skip_depth_ > 0 || top()->key(k) || wrong_form(); }
  // "parse error at ..." without the library's bracketed tag.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view text = e.what();
    if (const auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos)
      text.remove_prefix(end + 2);
    return fail(std::string(text));
  }

  const std::string& error() const { return error_; }

 private:
  Reader* top() { return open_.empty() ? &root_ : open_.back().get(); }

  bool scalar(Scalar value) {
    if (skip_depth_ > 0) return true;
    if (!root_open_) return fail("not a JSON object");
    return top()->scalar(value) || wrong_form();
  }
  bool open(bool is_array) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (!root_open_) {
      if (is_array) return fail("not a JSON object");
      root_open_ = true;
      return true;
    }
    Child child = top()->open(is_array);
    if (child.skip) {
      // Counts this container as the first level: for an unknown member holding [[1]] the depth
      // goes 1, 2, 1, 0, and at 0 events reach the readers again.
      skip_depth_ = 1;
      return true;
    }
    if (!child.reader) return wrong_form();
    open_.push_back(std::move(child.reader));
    return true;
  }
  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // The reader is closed before the pop because it may still refuse its content or store its
    // value now, as PlatformObjectReader does. At the end of the root object the stack is empty
    // and nothing is popped.
    if (!top()->close()) return wrong_form();
    if (!open_.empty()) open_.pop_back();
    return true;
  }
  // Readers answer false for a bad form and for a spent budget alike; the budget's flag, which
  // stays set, tells the two apart.
  bool wrong_form() {
    return fail(budget_.exhausted() ? "the record would take too much memory"
                                    : "a member has the wrong form");
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  Reader& root_;
  const Budget& budget_;
  std::vector<std::unique_ptr<Reader>> open_;  // the containers open inside the root object
  bool root_open_ = false;
  std::size_t skip_depth_ = 0;  // containers open inside a skipped member
  std::string error_;
};

// A pair written as an array of exactly two strings.
template <typename Pair, auto First, auto Second>
class PairReader final : public Reader {
 public:
  PairReader(Pair& out, Budget& budget) : out_(out), budget_(budget) {}
  bool scalar(Scalar& v) override {
    // A third element fails here and a missing one in close, so ["a"] and ["a","b","c"] are both
    // refused.
    switch (count_++) {
      case 0:
        return read_scalar(v, out_.*First, budget_);
      case 1:
        return read_scalar(v, out_.*Second, budget_);
      default:
        return false;
    }
  }
  Child open(bool) override { return {}; }
  bool close() override { return count_ == 2; }

 private:
  Pair& out_;
  Budget& budget_;
  int count_ = 0;
};

// The object form of a platform: exactly one member, a platform's name, whose value is null.
class PlatformObjectReader final : public Reader {
 public:
  explicit PlatformObjectReader(PlatformType& out) : out_(out) {}
  bool key(std::string& k) override {
    if (name_) return false;
    name_ = PlatformType::from_name(k);
    return name_.has_value();
  }
  bool scalar(Scalar& v) override {
    // The name must come first and a single null after it. The result is stored in close, so out_
    // keeps its old value unless the whole object was right.
    if (!name_ || has_value_ || v.kind != Kind::Null) return false;
    has_value_ = true;
    return true;
  }
  Child open(bool) override { return {}; }
  bool close() override {
    if (!has_value_) return false;
    out_ = *name_;
    return true;
  }

 private:
  PlatformType& out_;
  std::optional<PlatformType> name_;
  bool has_value_ = false;
};

}  // namespace

std::expected<void, std::string> parse_into(std::string_view text, Reader& root,
                                            const Budget& budget) {
  // The library skips a leading byte-order mark and takes a NUL byte for the end of the text.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("unexpected byte-order mark");
  if (text.find('\0') != std::string_view::npos) return std::unexpected("unexpected NUL byte");
  Sax sax(root, budget);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                            nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok) return std::unexpected(sax.error().empty() ? "invalid JSON" : sax.error());
  return {};
}

bool read_scalar(Scalar& v, std::string& out, Budget& budget) {
  if (v.kind != Kind::String) return false;
  out = std::move(*v.text);
  // The charge comes after the text has been taken over, so on false the record already holds it;
  // the caller must drop the record, as read_record does.
  return budget.take(heap_bytes(out));
}

bool read_scalar(Scalar& v, bool& out, Budget&) {
  if (v.kind != Kind::Boolean) return false;
  out = v.boolean;
  return true;
}

bool read_scalar(Scalar& v, std::uint32_t& out, Budget&) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (v.kind == Kind::Unsigned && v.unsigned_number <= max) {
    out = static_cast<std::uint32_t>(v.unsigned_number);
    return true;
  }
  if (v.kind == Kind::Integer && v.integer >= 0 && v.integer <= max) {  // "-0"
    out = static_cast<std::uint32_t>(v.integer);
    return true;
  }
  return false;  // negative, too large, or with a fraction or exponent (even 28.0)
}

bool read_scalar(Scalar& v, std::filesystem::path& out, Budget& budget) {
  if (v.kind != Kind::String) return false;
  out = std::move(*v.text);
  return budget.take(path_bytes(out));
}

bool read_scalar(Scalar& v, std::optional<std::filesystem::path>& out, Budget& budget) {
  // Null is a valid value here and clears the path; an absent key doesn't get this far and leaves
  // the record's default.
  if (v.kind == Kind::Null) {
    out.reset();
    return true;
  }
  std::filesystem::path p;
  if (!read_scalar(v, p, budget)) return false;
  out = std::move(p);
  return true;
}

bool read_scalar(Scalar& v, PlatformType& out, Budget&) {
  if (v.kind != Kind::String) return false;
  const auto parsed = PlatformType::from_name(*v.text);
  if (!parsed) return false;
  out = *parsed;
  return true;
}

// A pair is read only from an array, through open_value. ListReader and read_member still need
// this overload to compile for pairs, and it refuses a bare value.
bool read_scalar(Scalar&, TextPair&, Budget&) {
  return false;
}

bool read_scalar(Scalar&, OutputEntry&, Budget&) {
  return false;
}

Child open_value(bool is_array, TextPair& out, Budget& budget) {
  if (!is_array) return {};
  // The reader writes straight into out. Under a ListReader that is the list's last element, which
  // stays in place because the list can't grow until this reader has closed.
  return {std::make_unique<PairReader<TextPair, &TextPair::title, &TextPair::description>>(out,
                                                                                           budget)};
}

Child open_value(bool is_array, OutputEntry& out, Budget& budget) {
  if (!is_array) return {};
  return {std::make_unique<PairReader<OutputEntry, &OutputEntry::label, &OutputEntry::path>>(
      out, budget)};
}

// The plain string form goes through read_scalar; this accepts the other form, an object whose one
// key is the platform's name.
Child open_value(bool is_array, PlatformType& out, Budget&) {
  if (is_array) return {};
  return {std::make_unique<PlatformObjectReader>(out)};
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
  // The bytes still go to the writer; write_record checks the flag at the end and returns an error
  // instead of the text.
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

// Title first, then description: PairReader assigns by position, so another order here would swap
// the two on reading.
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

// Writes the string form even if the value was read from the object form.
void write_value(JsonPrettyWriter& w, PlatformType v, WriteState&) {
  w.string(v.name());
}

}  // namespace qf::json_fields
