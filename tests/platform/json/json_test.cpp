/*
 * Checks the strict JSON parser and the pretty-printing writer, first apart and then together. The
 * parser gives either a value or an error, and can take a filter that decides by key path which
 * members to read. The writer is driven by begin, key, value and end calls, and take() hands over
 * the finished text or a failure. The last test sends parsed documents through the writer,
 * compares the bytes with nlohmann's own output and parses them again.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(StrictJson, AcceptsAndRefuses) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a": 1})", true},
      {" \n\t{\"a\": [1, {\"b\": null}]}\r\n ", true},
      {R"({"a": {"b": 1, "c": 2}, "b": 3})", true},  // the same key in different objects
      {R"("text")", true},
      {R"({"a": 1, "a": 1})", false},
      {R"({"a": {"b": 1, "b": 2}})", false},
      {R"([{"x": [], "x": []}])", false},
      {R"({"a": 1} {"b": 2})", false},
      {R"({"a": 1},)", false},
      {R"({"a": 1)", false},
      {"", false},
      {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not white space
      {"{\"a\": \"\xFF\"}", false},
      {"{\"a\": \"\x01\"}", false},  // raw control character in a string
      {R"({"a": "\ud800"})", false},
      {R"({"a": 1} // note)", false},
      {R"({'a': 1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_json_strict(c.text).has_value(), c.ok);
  }
}

TEST(StrictJson, KeepsValuesAndNames) {
  // 4294967295 is the largest 32-bit unsigned value and would not fit a signed 32-bit integer. The
  // string mixes a raw UTF-8 letter with escapes.
  const auto doc = parse_json_strict(R"({"k": [true, -5, 28.5, 4294967295, "é\n\"/"], "n": null})");
  ASSERT_TRUE(doc.has_value());
  const auto& k = (*doc)["k"];
  EXPECT_TRUE(k[0].get<bool>());
  EXPECT_TRUE(k[1].is_number_integer());
  EXPECT_EQ(k[1].get<long>(), -5);
  EXPECT_TRUE(k[2].is_number_float());
  EXPECT_EQ(k[3].get<unsigned long>(), 4294967295UL);
  EXPECT_EQ(k[4].get<std::string>(), "é\n\"/");
  EXPECT_TRUE((*doc)["n"].is_null());

  const auto dup = parse_json_strict(R"({"a": {"dup": 1, "dup": 2}})");
  ASSERT_FALSE(dup.has_value());
  // The message must name the repeated key.
  EXPECT_NE(dup.error().find("dup"), std::string::npos);
}

TEST(StrictJson, FilteredMembersAreSkippedUnread) {
  // Reads the top-level member "keep" and, below any object member, everything but "drop".
  const JsonMemberFilter read = [](std::span<const std::string> path) {
    // The last path element is the member being asked about. {"keep"} is read and {"other"} is
    // not; {"keep", "drop"} has two elements, so its last name decides and it is skipped.
    return path.size() == 1 ? path[0] == "keep" : path.back() != "drop";
  };
  // The skipped values hold repeated keys themselves, x under "drop" and y under "other", and the
  // parse must succeed all the same.
  const auto doc = parse_json_strict(
      R"({"keep": {"a": [{"drop": {"x": 1, "x": 2}, "b": 1}], "drop": 3},
          "other": {"y": [1, {"y": 2, "y": 3}]}, "more": 4})",
      read);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(*doc, nlohmann::json::parse(R"({"keep": {"a": [{"b": 1}]}})"));

  struct Case {
    std::string_view text;
    bool ok;
  };
  // Skipping a value lifts the check for repeats inside it, but not the syntax check, nor the
  // check on the skipped key itself. So {"other": {"a": 1, "a": 2}} passes, yet fails with a stray
  // x after it.
  const Case cases[] = {
      {R"({"other": 1, "other": 2})", false},  // a skipped key still counts for repeats
      {R"({"keep": {"drop": 1, "drop": 2}})", false},
      {R"({"keep": {"b": 1, "b": 2}})", false},
      {R"({"other": [1, 2)", false},  // a skipped value must still be JSON
      {R"({"other": {"a": 1, "a": 2}} x)", false},
      {R"({"other": {"a": 1, "a": 2}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_json_strict(c.text, read).has_value(), c.ok);
  }
}

// Streams a parsed document back through the writer.
void write_document(JsonPrettyWriter& w, const nlohmann::ordered_json& j) {
  // Recurses once per nested value; each begin call is matched by its end call after the children
  // are written.
  if (j.is_object()) {
    w.begin_object();
    for (const auto& [k, v] : j.items()) {
      w.key(k);
      write_document(w, v);
    }
    w.end_object();
  } else if (j.is_array()) {
    w.begin_array();
    for (const auto& v : j) write_document(w, v);
    w.end_array();
  } else if (j.is_string()) {
    w.string(j.get<std::string>());
  } else if (j.is_boolean()) {
    w.boolean(j.get<bool>());
  } else if (j.is_number_unsigned()) {
    // nlohmann parses whole numbers without a sign as unsigned. Documents passed in must hold no
    // negative or fractional numbers, since whatever is left after this branch is written as null.
    w.number(j.get<std::uint64_t>());
  } else {
    w.null();
  }
}

TEST(PrettyJson, Layout) {
  JsonPrettyWriter w;
  w.begin_object();
  w.key("z");
  w.string("first");
  w.key("empty_list");
  // Closed with nothing inside, so it must stay on one line as [], and likewise {} for the map
  // below.
  w.begin_array();
  w.end_array();
  w.key("empty_map");
  w.begin_object();
  w.end_object();
  w.key("pairs");
  w.begin_array();
  w.begin_array();
  w.string("t");
  w.string("d");
  w.end_array();
  w.end_array();
  w.key("map");
  w.begin_object();
  w.key("k");
  w.begin_array();
  w.boolean(true);
  w.boolean(false);
  w.end_array();
  w.end_object();
  w.key("none");
  w.null();
  w.key("n");
  w.number(28);
  w.end_object();
  const std::string expected =
      "{\n"
      "  \"z\": \"first\",\n"
      "  \"empty_list\": [],\n"
      "  \"empty_map\": {},\n"
      "  \"pairs\": [\n"
      "    [\n"
      "      \"t\",\n"
      "      \"d\"\n"
      "    ]\n"
      "  ],\n"
      "  \"map\": {\n"
      "    \"k\": [\n"
      "      true,\n"
      "      false\n"
      "    ]\n"
      "  },\n"
      "  \"none\": null,\n"
      "  \"n\": 28\n"
      "}";
  // The expected text has no line break after the last brace.
  EXPECT_EQ(w.take().value(), expected);
}

TEST(PrettyJson, EscapesOnlyQuoteBackslashAndControls) {
  JsonPrettyWriter w;
  w.string("a/b \"q\" \\ \n\t\r\b\f\x01\x1f\x7f é 日本 😀");
  EXPECT_EQ(w.take().value(), "\"a/b \\\"q\\\" \\\\ \\n\\t\\r\\b\\f\\u0001\\u001f\x7f é 日本 😀\"");
}

TEST(PrettyJson, RefusesInvalidUtf8) {
  JsonPrettyWriter w;
  w.begin_array();
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one. The writer still
  // accepts the closing call, and the failure is read from take().
  w.string("bad \xC3\x28");
  w.end_array();
  EXPECT_FALSE(w.take().has_value());
}

// The layout is the one nlohmann's dump(2) gives, so other tools' pretty printers agree with it.
TEST(PrettyJson, SameBytesAsTheLibraryPrettyPrinter) {
  // The last document holds 18446744073709551615, the largest 64-bit unsigned value, and a string
  // with escaped control characters, quote and backslash.
  const std::string_view docs[] = {
      "{}",
      "[]",
      R"({"a": [1, "x\ny", null, [], {}], "b": {"c": false, "d": [[["deep"]]]}, "e": {}})",
      R"([{"k": "\u0000\u001f\"\\/"}, [true], 18446744073709551615])",
  };
  for (const auto text : docs) {
    SCOPED_TRACE(text);
    const auto doc = nlohmann::ordered_json::parse(text);
    JsonPrettyWriter w;
    write_document(w, doc);
    const auto written = w.take().value();
    EXPECT_EQ(written, doc.dump(2));
    // nlohmann::json does not keep the order of members, so this compares content; the byte
    // comparison above covers their order.
    EXPECT_EQ(parse_json_strict(written).value(), nlohmann::json::parse(text));
  }
}

}  // namespace
}  // namespace qf
