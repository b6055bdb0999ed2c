/*
 * Pins down the quiltframe.json format and what loading and saving do to it. parse_project_state
 * is tested as the strict reader. load_project_state adds the normalisation on top: defaults,
 * languages, list lengths and data from older layouts. Many tests write raw JSON, load it, and
 * then look at the file again, because a load should rewrite it only when it moves old source
 * paths. The later tests cover failed saves and files that cannot be used, which the first save
 * must keep under another name.
 */
#include "model/project_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/model/test_support.h"

namespace qf {
namespace {

using namespace qf::test;
using namespace std::string_view_literals;

// The exact bytes of a default record: two-space indentation, members in this order and no newline
// after the closing brace. A new or reordered field has to be changed here too.
constexpr std::string_view DEFAULTS_FILE = R"({
  "source_paths": [],
  "locale_sources": {},
  "manual_texts": [],
  "locale_texts": {},
  "primary_color": "#3B82F6",
  "secondary_color": "#FFFFFF",
  "theme_prompt": "",
  "theme_history": [],
  "locale": "en-US",
  "locales": [
    "en-US"
  ],
  "generated_urls": [],
  "output_paths": [],
  "logo_path": null,
  "app_name": "",
  "project_slug": "",
  "ios_bundle_id": "",
  "android_bundle_id": "",
  "platform_type": "ios_android",
  "export_ios": true,
  "export_android": true,
  "ios_targets": [
    true,
    true,
    true,
    true
  ],
  "android_targets": [
    true,
    true
  ],
  "desktop_targets": [
    true,
    true,
    true
  ]
})";

// Each test gets a fresh folder, so no project file exists until the test writes or saves one.
class ProjectFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "quiltframe.json"; }
  void write_file(std::string_view text) const { write_text(file(), text); }
  ProjectState load() const { return load_project_state(dir_.path()); }
  TempDir dir_;
};

// A record that exercises every field with the characters that need care in JSON, already in the
// shape a load produces, so a save and a load must give it back unchanged.
ProjectState awkward_record() {
  // source_paths stays empty, since a load would move its entries into the English sources and the
  // round trip would no longer compare equal.
  ProjectState s = ProjectState::with_defaults();
  // Mixes characters JSON must escape (quote, backslash, newline, tab, control character) with
  // ones that may stay raw: accents, CJK, an emoji and a slash.
  const std::string tricky = "quote \" backslash \\ newline\n tab\t é 日本語 😀 / ctrl\x01";
  s.locales = {"en-US", "fr-FR", "zh-Hans"};
  s.locale = "en-US";
  s.locale_sources = {{"en-US", {"/shots/é \"one\".png", "C:\\shots\\two.png"}},
                      {"fr-FR", {"/shots/line\nbreak.png"}},
                      {"zh-Hans", {}}};
  // Every language has an entry, and none has fewer captions than sources, so the load has nothing
  // to pad. English has three captions for two sources because longer lists must survive.
  s.locale_texts = {{"en-US", {{tricky, "d1"}, {"", "second"}, {"extra", "longer than sources"}}},
                    {"fr-FR", {{"Titre « cité »", tricky}}},
                    {"zh-Hans", {}}};
  s.manual_texts = {{tricky, "d1"}};
  s.theme_prompt = tricky;
  s.theme_history = {tricky, "older"};
  s.generated_urls = {"/localimg/%2Ftmp%2Fa.png"};
  s.output_paths = {{"iOS iPhone 6.9\" Display [en-US] #1", "/out/ios \"69\"/1.png"},
                    {"Screen 1 → en-US", "/out/ü.png"}};
  s.logo_path = "/proj/assets/logo \"x\".png";
  s.app_name = tricky;
  s.project_slug = "my-app";
  s.ios_bundle_id = "com.example.ios";
  s.android_bundle_id = "com.example.android";
  s.platform_type = PlatformType::Desktop;
  s.export_ios = false;
  s.export_android = true;
  // The flag lists already have their full lengths of 4, 2 and 3, otherwise the load would extend
  // or cut them.
  s.ios_targets = {true, false, true, false};
  s.android_targets = {false, true};
  s.desktop_targets = {false, false, true};
  return s;
}

TEST_F(ProjectFile, DefaultsAreWrittenByteForByte) {
  save_project_state(dir_.path(), ProjectState::with_defaults());
  EXPECT_EQ(read_text(file()), DEFAULTS_FILE);
}

TEST_F(ProjectFile, SaveAndLoadRoundTrip) {
  const ProjectState record = awkward_record();
  save_project_state(dir_.path(), record);
  EXPECT_EQ(load(), record);
  // Non-ASCII text is written raw, not as \u escapes; "/" is not escaped.
  const std::string text = read_text(file());
  // The control character 0x01 is the one part of this stretch that must appear as an escape.
  EXPECT_NE(text.find("日本語 😀 / ctrl\\u0001"), std::string::npos);
  EXPECT_FALSE(text.ends_with('\n'));
}

TEST_F(ProjectFile, ReadingRules) {
  struct Case {
    std::string_view name;
    std::string_view text;
    bool ok;
  };
  // Unknown members are accepted, but a top-level name may not occur twice, known or not, and
  // neither may a language inside a known map. Repeats nested in an unknown member's value are
  // tolerated. Captions and outputs must be lists of exactly two strings, and null is refused for
  // the text and list members tried here, though logo_path takes it.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"white space around", " \n {} \n\t", true},
      {"unknown member", R"({"version": 2, "extra": {"a": [null, {"b": 1}]}})", true},
      {"logo null", R"({"logo_path": null})", true},
      {"platform name", R"({"platform_type": "android"})", true},
      {"platform object", R"({"platform_type": {"ios": null}})", true},
      {"pairs of two", R"({"manual_texts": [["a", "b"]], "output_paths": [["l", "/p"]]})", true},
      {"app_name null", R"({"app_name": null})", false},
      {"platform wrong case", R"({"platform_type": "iOS"})", false},
      {"platform unknown", R"({"platform_type": "web"})", false},
      {"platform object value", R"({"platform_type": {"ios": 1}})", false},
      {"platform object two", R"({"platform_type": {"ios": null, "android": null}})", false},
      {"platform empty object", R"({"platform_type": {}})", false},
      {"caption of three", R"({"manual_texts": [["a", "b", "c"]]})", false},
      {"caption of one", R"({"locale_texts": {"en-US": [["a"]]}})", false},
      {"caption not text", R"({"manual_texts": [["a", 1]]})", false},
      {"output of three", R"({"output_paths": [["l", "/p", "x"]]})", false},
      {"locales twice", R"({"locales": ["en-US"], "locales": ["fr-FR"]})", false},
      {"nested duplicate", R"({"locale_sources": {"fr-FR": [], "fr-FR": []}})", false},
      {"repeats inside an unknown member", R"({"x": {"a": 1, "a": [{"b": 2, "b": 3}]}})", true},
      {"unknown member twice", R"({"x": 1, "x": 2})", false},
      {"unknown member beside a known one twice", R"({"x": {"a": 1}, "x": []})", false},
      {"bool as number", R"({"export_ios": 1})", false},
      {"flag list of numbers", R"({"ios_targets": [1, 0]})", false},
      {"null in flag list", R"({"ios_targets": [true, null]})", false},
      {"string for list", R"({"source_paths": "/a.png"})", false},
      {"null in history", R"({"theme_history": [null]})", false},
      {"null locales", R"({"locales": null})", false},
      {"number as text", R"({"primary_color": 3})", false},
      {"top-level array", "[]", false},
      {"trailing garbage", "{} x", false},
      {"two objects", "{}{}", false},
      {"not closed", R"({"app_name": "a")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_project_state(c.text).has_value(), c.ok);
  }
}

TEST_F(ProjectFile, PlatformObjectFormSelectsTheVariant) {
  // The object form names the variant by its single key, with null as the value, and means the
  // same as the plain string.
  EXPECT_EQ(parse_project_state(R"({"platform_type": {"ios": null}})")->platform_type,
            PlatformType::Ios);
  EXPECT_EQ(parse_project_state(R"({"platform_type": "desktop"})")->platform_type,
            PlatformType::Desktop);
}

TEST_F(ProjectFile, EmptyObjectTakesTheMissingKeyValues) {
  write_file("{}");
  const ProjectState s = load();
  // A key missing from a file gives an empty colour, whereas a missing file gives the defaults,
  // such as #3B82F6. The two cases must not be merged.
  EXPECT_EQ(s.primary_color, "");
  EXPECT_EQ(s.secondary_color, "");
  EXPECT_EQ(s.locales, std::vector<std::string>{"en-US"});
  EXPECT_EQ(s.locale, "en-US");
  EXPECT_TRUE(s.export_ios);
  EXPECT_TRUE(s.export_android);
  EXPECT_EQ(s.ios_targets, std::vector<bool>(4, true));
  EXPECT_EQ(s.android_targets, std::vector<bool>(2, true));
  EXPECT_EQ(s.desktop_targets, std::vector<bool>(3, true));
  EXPECT_EQ(s.platform_type, PlatformType::IosAndroid);
  EXPECT_FALSE(s.logo_path.has_value());
  // The gaps were filled in memory only; the file keeps its two characters.
  EXPECT_EQ(read_text(file()), "{}");
}

TEST_F(ProjectFile, MissingOrBrokenFileGivesNormalisedDefaults) {
  ProjectState expected = ProjectState::with_defaults();
  // operator[] creates the empty entries that normalisation adds for each project language and
  // that with_defaults leaves out.
  expected.locale_sources["en-US"];
  expected.locale_texts["en-US"];
  EXPECT_EQ(load(), expected);
  EXPECT_FALSE(fs::exists(file()));  // nothing written until the first change
  // The three fail in different ways: broken syntax, a wrong type, and well-formed JSON with a
  // byte that is not UTF-8. None of them may leave a half-filled record.
  for (std::string_view broken : {"{", R"({"app_name": null})", "{\"app_name\": \"\xFF\"}"}) {
    write_file(broken);
    EXPECT_EQ(load(), expected);
    EXPECT_EQ(read_text(file()), broken);  // the loader leaves it alone
  }
}

TEST_F(ProjectFile, LanguagesAlwaysHoldEnglishAndTheCurrentIsTheFirst) {
  struct Case {
    std::string_view locales;
    std::vector<std::string> expected;
  };
  // en-US is put at the front only when it is missing, so de-DE stays first in the second case.
  // The match is case-sensitive, which is why "en-us" does not count as English, and repeated
  // codes are kept.
  const Case cases[] = {
      {R"(["fr-FR"])", {"en-US", "fr-FR"}},
      {R"(["de-DE", "en-US"])", {"de-DE", "en-US"}},
      {R"([])", {"en-US"}},
      {R"(["en-us"])", {"en-US", "en-us"}},
      {R"(["fr-FR", "fr-FR"])", {"en-US", "fr-FR", "fr-FR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locales);
    // The stored current language "zz" is ignored in favour of the first in the list. The doubled
    // braces are fmt's escape for literal ones.
    write_file(fmt::format(R"({{"locales": {}, "locale": "zz"}})", c.locales));
    // An unchanged inode after the load shows that the file was not replaced by a new one.
    const ino_t before = inode_of(file());
    const ProjectState s = load();
    EXPECT_EQ(s.locales, c.expected);
    EXPECT_EQ(s.locale, c.expected.front());
    for (const auto& code : c.expected) {
      EXPECT_TRUE(s.locale_sources.contains(code));
      EXPECT_TRUE(s.locale_texts.contains(code));
    }
    EXPECT_EQ(inode_of(file()), before);
  }
}

TEST_F(ProjectFile, TargetListsGetTheirTableLengths) {
  write_file(
      R"({"ios_targets": [false], "android_targets": [false, true, false, false, false, false],
                 "desktop_targets": []})");
  const ProjectState s = load();
  // Missing flags are filled with true and surplus ones dropped: one iOS flag grows to four, six
  // Android flags shrink to the first two, and an empty desktop list becomes three true values.
  EXPECT_EQ(s.ios_targets, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(s.android_targets, (std::vector<bool>{false, true}));
  EXPECT_EQ(s.desktop_targets, (std::vector<bool>{true, true, true}));
}

TEST_F(ProjectFile, LegacySourcesMoveIntoEnglishAndAreWrittenBackOnce) {
  write_file(R"({"source_paths": ["/s/a.png", "/s/b.png", "/s/a.png"]})");
  const ProjectState s = load();
  // The second a.png is dropped as a duplicate, so three old paths become two sources, and two
  // empty captions are added to match.
  EXPECT_EQ(s.sources_for("en-US"), (std::vector<fs::path>{"/s/a.png", "/s/b.png"}));
  EXPECT_TRUE(s.source_paths.empty());
  EXPECT_EQ(s.texts_for("en-US"), (std::vector<TextPair>{{"", ""}, {"", ""}}));

  // Parsed without the loader, whose normalisation would hide whether the move really reached the
  // disk.
  const auto stored = parse_project_state(read_text(file()));
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->source_paths.empty());
  EXPECT_EQ(stored->sources_for("en-US"), s.sources_for("en-US"));

  // The stored source_paths is now empty, so a second load has nothing to move and must not write
  // again.
  const ino_t before = inode_of(file());
  EXPECT_EQ(load(), s);
  EXPECT_EQ(inode_of(file()), before);
}

// Four old paths add just one source. The doubled slash, the "." component and the trailing slash
// are all seen through, and the last entry repeats the new.png added just before it. The == of
// std::filesystem::path would not do here, as it treats "/s/./keep.png" and "/s/keep.png" as
// different.
TEST_F(ProjectFile, LegacySourcesAppendAfterExistingOnesSkippingEqualPaths) {
  write_file(R"({"locale_sources": {"en-US": ["/s/keep.png", "/s/dup.png"]},
                 "source_paths": ["/s//dup.png", "/s/new.png", "/s/./keep.png", "/s/new.png/"]})");
  EXPECT_EQ(load().sources_for("en-US"),
            (std::vector<fs::path>{"/s/keep.png", "/s/dup.png", "/s/new.png"}));
}

TEST_F(ProjectFile, LegacyCaptionsFillAnEmptyEnglishListWithoutWriting) {
  write_file(R"({"manual_texts": [["t1", "d1"], ["t2", "d2"]], "locale_texts": {"en-US": []}})");
  const ino_t before = inode_of(file());
  const ProjectState s = load();
  const std::vector<TextPair> legacy{{"t1", "d1"}, {"t2", "d2"}};
  EXPECT_EQ(s.texts_for("en-US"), legacy);
  // Unlike source_paths, the old captions are copied rather than moved, so they stay in the record
  // and no write is needed.
  EXPECT_EQ(s.manual_texts, legacy);
  EXPECT_EQ(inode_of(file()), before);

  // An English list that already holds a caption wins, and the old one is not appended.
  write_file(R"({"manual_texts": [["old", ""]], "locale_texts": {"en-US": [["new", ""]]}})");
  EXPECT_EQ(load().texts_for("en-US"), (std::vector<TextPair>{{"new", ""}}));
}

TEST_F(ProjectFile, CaptionsArePaddedToTheSourcesOfEachLanguage) {
  write_file(R"({"locales": ["en-US", "fr-FR"],
                 "locale_sources": {"fr-FR": ["/a", "/b", "/c"], "de-DE": ["/x"]},
                 "locale_texts": {"fr-FR": [["un", "1"]], "en-US": [["a", ""], ["b", ""]]}})");
  const ProjectState s = load();
  // Three sources against one caption: the existing caption keeps its place and two empty ones
  // follow.
  EXPECT_EQ(s.texts_for("fr-FR"), (std::vector<TextPair>{{"un", "1"}, {"", ""}, {"", ""}}));
  EXPECT_EQ(s.texts_for("en-US").size(), 2u);      // longer than its sources: never shortened
  EXPECT_FALSE(s.locale_texts.contains("de-DE"));  // not a project language: untouched
  EXPECT_EQ(s.sources_for("de-DE"), std::vector<fs::path>{"/x"});
}

TEST_F(ProjectFile, LegacyBundleIdFillsEmptyIdentifiersAndIsNeverWritten) {
  write_file(R"({"bundle_id": "com.example.app", "ios_bundle_id": "",
                 "android_bundle_id": "org.example"})");
  const ProjectState s = load();
  // Only the empty iOS identifier takes the old value; the Android one was set and stays.
  EXPECT_EQ(s.ios_bundle_id, "com.example.app");
  EXPECT_EQ(s.android_bundle_id, "org.example");
  save_project_state(dir_.path(), s);
  // The opening quote in the search text matters, as without it "ios_bundle_id" would match as
  // well.
  EXPECT_EQ(read_text(file()).find("\"bundle_id\""), std::string::npos);
  EXPECT_NE(read_text(file()).find("\"ios_bundle_id\": \"com.example.app\""), std::string::npos);
}

TEST(ProjectRecord, LookupsCreateNoEntries) {
  ProjectState s = ProjectState::with_defaults();
  EXPECT_TRUE(s.sources_for("fr-FR").empty());
  EXPECT_TRUE(s.texts_for("fr-FR").empty());
  // Reading an unknown language must not insert it, or a mere lookup would change what the next
  // save writes.
  EXPECT_EQ(s, ProjectState::with_defaults());

  // A length of 0 still creates the language's entry, with an empty list.
  s.ensure_texts_len("fr-FR", 0);
  ASSERT_TRUE(s.locale_texts.contains("fr-FR"));
  EXPECT_TRUE(s.locale_texts["fr-FR"].empty());

  s.locale_texts["fr-FR"] = {{"a", "b"}, {"c", "d"}};
  // The length is a minimum: asking for 1 leaves both captions, and asking for 3 adds a single
  // empty one.
  s.ensure_texts_len("fr-FR", 1);
  EXPECT_EQ(s.texts_for("fr-FR"), (std::vector<TextPair>{{"a", "b"}, {"c", "d"}}));
  s.ensure_texts_len("fr-FR", 3);
  EXPECT_EQ(s.texts_for("fr-FR"), (std::vector<TextPair>{{"a", "b"}, {"c", "d"}, {"", ""}}));
}

TEST_F(ProjectFile, PathThatIsNotUtf8WritesNothing) {
  using Mutate = void (*)(ProjectState&);
  // One case for each field that stores paths. The lambdas capture nothing, so they convert to
  // plain function pointers.
  const std::pair<std::string_view, Mutate> cases[] = {
      {"source_paths", [](ProjectState& s) { s.source_paths = {"/s/\xFF.png"}; }},
      {"locale_sources", [](ProjectState& s) { s.locale_sources["en-US"] = {"/s/\xC3.png"}; }},
      {"output_paths",
       [](ProjectState& s) {
         s.output_paths = {{"Android Phone", "/o/\xFE"}};
       }},
      {"logo_path", [](ProjectState& s) { s.logo_path = "/logo\x80.png"; }},
  };
  // Puts a good file on disk first, so that the test can tell whether a refused save left it
  // untouched.
  save_project_state(dir_.path(), ProjectState::with_defaults());
  for (const auto& [name, mutate] : cases) {
    SCOPED_TRACE(name);
    ProjectState s = ProjectState::with_defaults();
    // A second, valid change: if the save merely skipped the bad path and wrote the rest, this
    // name would show up in the file.
    s.app_name = "changed";
    mutate(s);
    ::testing::internal::CaptureStderr();
    save_project_state(dir_.path(), s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[QuiltFrame] ⚠️  Failed to serialize project state: path contains invalid UTF-8 "
              "characters\n");
    EXPECT_EQ(read_text(file()), DEFAULTS_FILE);
  }
}

TEST_F(ProjectFile, FailedWriteIsReportedOnStandardError) {
  // A plain file stands where the project folder should be, so opening anything below it fails
  // with "Not a directory". The quotes in its name also test the escaping in the message.
  const fs::path not_a_folder = dir_.path() / "plain \"file\"";
  write_text(not_a_folder, "x");
  ::testing::internal::CaptureStderr();
  save_project_state(not_a_folder, ProjectState::with_defaults());
  // The message shows the path in quotes, with the quotes inside it escaped by backslashes.
  const std::string quoted_file =
      "\"" + dir_.path().string() + "/plain \\\"file\\\"/quiltframe.json\"";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[QuiltFrame] ⚠️  Failed to save project state to " + quoted_file +
                ": Not a directory\n");
  EXPECT_EQ(read_text(not_a_folder), "x");
}

TEST_F(ProjectFile, UnreadableFileIsKeptBesideTheFirstSave) {
  // The sv suffix on the last entry keeps its full length; as an ordinary literal it would end at
  // the NUL and look like a valid file.
  const std::string_view broken[] = {
      "{\"app_name\": \"half a sav",  // truncated
      "{\"app_name\": \"caf\xE9\"}",  // Latin-1, not UTF-8
      R"({"locales": ["en-US"], "locales": ["fr-FR"]})",
      "{\"app_name\":\"A\"}\0garbage"sv,  // nothing may follow the object, a NUL included
  };
  for (const auto original : broken) {
    SCOPED_TRACE(original);
    TempDir dir;
    const fs::path project_file = dir.path() / "quiltframe.json";
    write_text(project_file, original);
    ProjectState s = load_project_state(dir.path());
    s.app_name = "first edit";
    // The first save has to move the unusable file aside before writing. The second finds a file
    // the program wrote itself and must not move that one too, hence the single kept file below.
    save_project_state(dir.path(), s);
    s.app_name = "second edit";
    save_project_state(dir.path(), s);

    const auto kept = entries_starting_with(dir.path(), "quiltframe.json.unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), original);
    EXPECT_EQ(load_project_state(dir.path()).app_name, "second edit");
  }
}

// Reading holds no more than a few times the file's size: a file above 64 MiB, or one whose record
// would take many times its size (millions of empty history entries), is not used.
TEST_F(ProjectFile, AFileTooLargeToHoldIsKeptAsideLikeAnUnreadableOne) {
  // Each empty entry takes three bytes here, so four million make about 12 MB, well under the 64
  // MiB limit. Only the memory the record would need can rule this file out.
  std::string tiny_entries = R"({"app_name": "big", "theme_history": [)";
  for (int i = 0; i < 4'000'000; ++i) tiny_entries += "\"\",";
  // The last entry has no comma after it, which keeps the JSON valid, so a refusal cannot be put
  // down to syntax.
  tiny_entries += "\"\"]}";
  // The 64 << 20 letters alone fill 64 MiB exactly, and the JSON around them takes the file over
  // the limit.
  const std::string over_limit =
      R"({"app_name": "big", "theme_prompt": ")" + std::string(64 << 20, 'x') + "\"}";
  for (const std::string* original : {&std::as_const(tiny_entries), &over_limit}) {
    SCOPED_TRACE(original->size());
    TempDir dir;
    write_text(dir.path() / "quiltframe.json", *original);
    ProjectState s = load_project_state(dir.path());
    // The name "big" comes before the oversized part, so an empty name proves that nothing read up
    // to that point was kept.
    EXPECT_EQ(s.app_name, "");
    EXPECT_TRUE(s.theme_history.empty());
    save_project_state(dir.path(), s);
    const auto kept = entries_starting_with(dir.path(), "quiltframe.json.unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    // EXPECT_TRUE with == is used because EXPECT_EQ would print both texts, many megabytes each,
    // on a failure.
    EXPECT_TRUE(read_text(kept[0]) == *original);
  }
}

// The memory budget leaves room for far more than any real project holds.
TEST_F(ProjectFile, ALargeRealProjectStillLoads) {
  ProjectState big = ProjectState::with_defaults();
  // Twenty thousand entries with labels and paths of realistic length, to show that the budget
  // does not turn away a big but ordinary record.
  for (int i = 0; i < 20'000; ++i)
    big.output_paths.push_back(
        {fmt::format("iOS iPhone 6.9\" Display [en-US] #{}", i),
         fmt::format("/home/someone/projects/my-app/screenshots/out/ios/en-US/shot-{:05}.png", i)});
  save_project_state(dir_.path(), big);
  EXPECT_TRUE(load().output_paths == big.output_paths);
}

// A file that could not be used and was repaired before the next load is the project again.
TEST_F(ProjectFile, ARepairedFileIsNotMovedAside) {
  write_file(R"({"app_name": "half a sav)");
  EXPECT_EQ(load().app_name, "");
  write_file(R"({"app_name": "repaired"})");
  // This load must clear what the failed one noted about the file, or the save below would move
  // the repaired project aside.
  ProjectState s = load();
  EXPECT_EQ(s.app_name, "repaired");
  s.app_name = "edited";
  save_project_state(dir_.path(), s);
  // The final dot in the prefix leaves out quiltframe.json itself, so any match would be a file
  // kept aside.
  EXPECT_TRUE(entries_starting_with(dir_.path(), "quiltframe.json.").empty());
  EXPECT_EQ(load().app_name, "edited");
}

TEST_F(ProjectFile, ReadableFileIsNotMovedAside) {
  write_file(R"({"app_name": "fine"})");
  ProjectState s = load();
  s.app_name = "edited";
  save_project_state(dir_.path(), s);
  // The plain case: after a good load, a save replaces the file and leaves nothing beside it.
  EXPECT_TRUE(entries_starting_with(dir_.path(), "quiltframe.json.").empty());
  EXPECT_EQ(load().app_name, "edited");
}

}  // namespace
}  // namespace qf
