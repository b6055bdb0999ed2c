/*
 * Checks how signing identities are read from the output of the security tool and how provisioning
 * profiles are found, named and sorted. Identity tests either parse a fixed text or run a fake
 * tool that is the only program on PATH. Profile tests either fill a folder below a temporary HOME
 * or call the scan and sort functions directly. The two fixtures change environment variables of
 * the whole process and put them back in TearDown, so these tests must not run in parallel threads
 * of one process.
 */
#include "tooling/signing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "test_support.h"

namespace qf {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Covers the awkward lines: entry 2 ends in CR LF, entry 5 has quotes inside its name, entry 6
// repeats entry 1, and the last line has no newline.
const char* const TOOL_OUTPUT =
    "  1) 0123456789ABCDEF0123456789ABCDEF01234567 \"Apple Development: Example Team "
    "(AB12CD34EF)\"\n"
    "  2) 89ABCDEF0123456789ABCDEF0123456789ABCDEF \"Apple Distribution: Example Team "
    "(AB12CD34EF)\"\r\n"
    "  3) 1111111111111111111111111111111111111111 \"Developer ID Application: Example "
    "(AB12CD34EF)\"\n"
    "  4) 2222222222222222222222222222222222222222 \"iPhone Distribution: Old Team\"\n"
    "  5) 3333333333333333333333333333333333333333 \"Apple Development: A \"quoted\" name\"\n"
    "  6) 0123456789ABCDEF0123456789ABCDEF01234567 \"Apple Development: Example Team "
    "(AB12CD34EF)\"\n"
    "a line with a single \" quote\n"
    "an empty name \"\"\n"
    "apple development lower case \"apple development: x\"\n"
    "     6 valid identities found\n"
    "last \"Apple Distribution: No Newline\"";

// A name runs from the first quote on its line to the last, which keeps the inner quotes of entry
// 5. The prefix match is case-sensitive and drops Developer ID and iPhone Distribution. Order is
// kept and the repeated identity is not merged, so entry 1 appears twice.
const std::vector<std::string> EXPECTED_IDENTITIES{
    "Apple Development: Example Team (AB12CD34EF)",
    "Apple Distribution: Example Team (AB12CD34EF)",
    "Apple Development: A \"quoted\" name",
    "Apple Development: Example Team (AB12CD34EF)",
    "Apple Distribution: No Newline",
};

TEST(SigningIdentities, FilterKeepsQuotedAppleDistributionAndDevelopmentNames) {
  EXPECT_EQ(parse_signing_identities(TOOL_OUTPUT), EXPECTED_IDENTITIES);
  EXPECT_EQ(parse_signing_identities(""), std::vector<std::string>{});
}

TEST(SigningIdentities, OutputThatIsNotUtf8GivesNothing) {
  std::string output = TOOL_OUTPUT;
  // The byte E9 followed by a quote is not valid UTF-8. This one bad line discards the whole
  // output, including the good names before it.
  output += "\n\"Apple Development: caf\xE9\"\n";
  EXPECT_TRUE(parse_signing_identities(output).empty());
}

// Replaces PATH with a single temporary folder, so a test sees the tool it installs or none at
// all, even on a machine that has the real one.
class FakeSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    ::setenv("PATH", bin_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
  // The interpreter is given by its absolute path because PATH no longer leads to bash. For the
  // same reason a body can use only shell builtins or absolute paths.
  void install(const std::string& body) {
    test::write_script(bin_ / "security", "#!/bin/bash\n" + body);
  }
  TempDir bin_;
  std::string old_path_;
};

TEST_F(FakeSecurity, RunsTheToolFoundOnThePath) {
  // The script reads this file with $(< file), a builtin form that needs no cat. It strips
  // trailing newlines, which is harmless because the text ends without one.
  test::write_text(bin_ / "output.txt", TOOL_OUTPUT);
  // The exit status and standard error of the tool do not matter.
  install("printf '%s\\n' \"$*\" > '" + (bin_ / "args.txt").string() + "'\n" +
          "printf '%s' \"$(< '" + (bin_ / "output.txt").string() + "')\"\n" +
          "echo 'warning' >&2\nexit 1\n");
  EXPECT_EQ(list_signing_identities_job(), EXPECTED_IDENTITIES);
  // The fake tool saved its arguments joined by spaces, so this fixes the exact command line.
  EXPECT_EQ(test::read_text(bin_ / "args.txt"), "find-identity -v -p codesigning\n");
}

TEST_F(FakeSecurity, WithoutTheToolTheListIsEmpty) {
  EXPECT_TRUE(list_signing_identities_job().empty());
}

TEST_F(FakeSecurity, AToolThatCannotRunGivesNothing) {
  test::write_text(bin_ / "security", "not executable");
  EXPECT_TRUE(list_signing_identities_job().empty());
}

// Copies N - 1 characters, which drops the closing NUL but keeps those inside. A plain conversion
// to std::string would cut the envelope below after its first three bytes.
template <std::size_t N>
std::string bytes_of(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// An AppIDName entry comes first, so a reader that looked only for the end of the key, Name, would
// wrongly return Other. An empty plist_middle gives a profile with no Name at all.
std::string profile_bytes(const std::string& plist_middle) {
  // A signed profile: binary envelope around an XML property list.
  return bytes_of("\x30\x82\x1f\x00\xff\xfe binary ") +
         "<?xml version=\"1.0\"?><plist><dict><key>AppIDName</key><string>Other</string>" +
         plist_middle + "</dict></plist>" + bytes_of("\x00\xa0\x82 tail");
}

// Points HOME at a temporary folder, so the scan does not see the profiles of the user running the
// tests.
class FakeHome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }
  fs::path folder() const { return home_ / "Library/MobileDevice/Provisioning Profiles"; }
  void add(const std::string& file, const std::string& bytes) {
    test::write_text(folder() / file, bytes);
  }
  TempDir home_;
  std::string old_home_;
};

TEST_F(FakeHome, MissingFolderGivesNothing) {
  EXPECT_EQ(provisioning_profiles_folder(), folder());
  EXPECT_TRUE(list_provisioning_profiles_job().empty());
}

TEST_F(FakeHome, ScanReadsNamesAndSortsDistributionProfilesFirst) {
  add("dev.mobileprovision", profile_bytes("<key>Name</key>\n\t<string>  b Dev\t</string>"));
  add("dist.mobileprovision", profile_bytes("<key>Name</key><string>A Distribution</string>"));
  add("Stem Only.mobileprovision", profile_bytes(""));
  add("store.mobileprovision", profile_bytes("<key>Name</key><string>a appstore</string>"));
  // The ideographic space U+3000 is trimmed like an ordinary one. A Name that is present but blank
  // stays empty and does not fall back to the file name.
  add("blank.mobileprovision", profile_bytes("<key>Name</key><string> \u3000 </string>"));
  add("bad.mobileprovision", profile_bytes("<key>Name</key><string>Z\xff</string>"));
  // Without a closing tag the name cannot be read, so the entry is listed by its file stem, as is
  // one with no Name key.
  add("unclosed.mobileprovision", profile_bytes("<key>Name</key><string>never closed"));
  // Not profiles by their extension.
  add("X.MobileProvision", profile_bytes("<key>Name</key><string>upper</string>"));
  add("X.mobileprovision.bak", profile_bytes("<key>Name</key><string>backup</string>"));
  add(".mobileprovision", profile_bytes("<key>Name</key><string>hidden</string>"));
  // Listed by its name but unreadable: left out.
  fs::create_directories(folder() / "folder.mobileprovision");

  const std::string dir = folder().string() + "/";
  // Names containing distribution or appstore in any letter case come first, then the rest; both
  // groups are in byte order. The empty name therefore leads the second group, and Z comes before
  // b. The invalid byte FF shows up as EF BF BD, the UTF-8 form of the replacement character.
  const std::vector<ProvisioningProfileEntry> expected{
      {"A Distribution", dir + "dist.mobileprovision"},
      {"a appstore", dir + "store.mobileprovision"},
      {"", dir + "blank.mobileprovision"},
      {"Stem Only", dir + "Stem Only.mobileprovision"},
      {"Z\xEF\xBF\xBD", dir + "bad.mobileprovision"},
      {"b Dev", dir + "dev.mobileprovision"},
      {"unclosed", dir + "unclosed.mobileprovision"},
  };
  EXPECT_EQ(list_provisioning_profiles_job(), expected);
}

TEST(ProvisioningProfiles, UnreadableFileIsLeftOut) {
  // Permission bits do not stop root from reading, so the locked file would be listed and the
  // count below would be 2.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  test::write_text(dir / "locked.mobileprovision", "<key>Name</key><string>L</string>");
  test::write_text(dir / "open.mobileprovision", "<key>Name</key><string>O</string>");
  fs::permissions(dir / "locked.mobileprovision", fs::perms::none);
  auto entries = provisioning_profile_scan(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "O");
}

TEST(ProvisioningProfiles, SortOrder) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> sorted;
  };
  // In the first case Z (byte 90) sorts before b Dev (byte 98), which a comparison that ignores
  // case would reverse.
  const Case cases[] = {
      {{"b Dev", "A Distribution", "a appstore", "Z"},
       {"A Distribution", "a appstore", "Z", "b Dev"}},
      {{"x", "My AppStore", "TEAM DISTRIBUTION"}, {"My AppStore", "TEAM DISTRIBUTION", "x"}},
      {{"ab", "a", "B"}, {"B", "a", "ab"}},  // bytes as stored; a prefix first
  };
  for (const auto& c : cases) {
    std::vector<ProvisioningProfileEntry> entries;
    for (const auto& n : c.names) entries.push_back({n, "/p/" + n});
    sort_provisioning_profiles(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, c.sorted);
  }
}

TEST(ProvisioningProfiles, EqualNamesKeepTheirListingOrder) {
  // Distribution moves from second to first, while the three equal names stay in the order /1, /3,
  // /4. This needs a stable sort, since an ordinary one may reorder equal elements.
  std::vector<ProvisioningProfileEntry> entries{
      {"same", "/1"}, {"Distribution", "/2"}, {"same", "/3"}, {"same", "/4"}};
  sort_provisioning_profiles(entries);
  EXPECT_EQ(entries, (std::vector<ProvisioningProfileEntry>{
                         {"Distribution", "/2"}, {"same", "/1"}, {"same", "/3"}, {"same", "/4"}}));
}

}  // namespace
}  // namespace qf
