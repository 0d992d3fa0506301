/*
 * Checks INI text handling in three layers: looking up values in parsed text, updating text with
 * new entries, and doing both on real files. The first two work on strings alone, so their cases
 * compare exact bytes. The file tests add what only a disk can show: replacement of the file as a
 * whole, kept permissions, links, and failures that leave the old content in place. Reading and
 * writing agree on which section and key count: the first match, ignoring ASCII case.
 */
#include "PrivateProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "TempDir.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;

// ---- reading ----------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  // Empty text is expected for a missing section, a missing key and an empty value alike.
  std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReading, YieldsValue) {
  const ReadCase& c = GetParam();
  const PrivateProfile profile = PrivateProfile::Parse(c.file);
  EXPECT_EQ(profile.Get(c.section, c.key), c.expected);
}

// These strings live until the program ends, which a case below needs: it keeps the pointer from
// kGbk.c_str().
const std::string k100(100, 'x');
// "测试" in code page 936.
const std::string kGbk = "\xB2\xE2\xCA\xD4";

// The order of steps shapes a value: blanks are trimmed, then one pair of matching quotes is
// removed, then the rest is cut to 79 bytes. Blanks inside quotes therefore survive, and 100
// quoted letters give 79 letters without a leading quote. The first section of a name hides later
// ones completely, even for keys it lacks itself. A header without its closing bracket opens no
// section, so the keys after it still belong to the section before. Case is ignored for ASCII
// letters only, so the bytes C4 and E4 differ.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileReading,
    ::testing::Values(
        ReadCase{"CrLfLines", "[GLOBAL]\r\nCOL=2\r\nROW=3\r\n", "GLOBAL", "ROW", "3"},
        ReadCase{"LfLines", "[GLOBAL]\nCOL=2\nROW=3\n", "GLOBAL", "COL", "2"},
        ReadCase{"LastLineWithoutEnd", "[GLOBAL]\nCOL=2", "GLOBAL", "COL", "2"},
        ReadCase{"SectionInOtherCase", "[global]\nCOL=2\n", "GLOBAL", "COL", "2"},
        ReadCase{"KeyInOtherCase", "[GLOBAL]\nCol=2\n", "GLOBAL", "COL", "2"},
        ReadCase{"BlanksAroundEverything", "  [ GLOBAL ]  \n\t COL \t=\t 1200 \t\r\n", "GLOBAL", "COL", "1200"},
        ReadCase{"FirstKeyWins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
        ReadCase{"FirstSectionWins", "[A]\nk=1\n[B]\nk=3\n[a]\nk=2\n", "A", "k", "1"},
        ReadCase{"RepeatedSectionHidesItsKeys", "[A]\nx=1\n[A]\nk=2\n", "A", "k", ""},
        ReadCase{"DoubleQuotesStripped", "[A]\nk=\"a b \"\n", "A", "k", "a b "},
        ReadCase{"SingleQuotesStripped", "[A]\nk='x'\n", "A", "k", "x"},
        ReadCase{"OnlyOnePairStripped", "[A]\nk=\"\"x\"\"\n", "A", "k", "\"x\""},
        ReadCase{"MismatchedQuotesKept", "[A]\nk=\"x'\n", "A", "k", "\"x'"},
        ReadCase{"LoneQuoteKept", "[A]\nk=\"\n", "A", "k", "\""},
        ReadCase{"EmptyQuotes", "[A]\nk=\"\"\n", "A", "k", ""},
        ReadCase{"CommentLineIgnored", "[A]\n;k=1\n  ; k=2\nk=3\n", "A", "k", "3"},
        ReadCase{"SemicolonInValueKept", "[A]\nk=1;2\n", "A", "k", "1;2"},
        ReadCase{"TextAfterBracketIgnored", "[A] trailing words\nk=1\n", "A", "k", "1"},
        ReadCase{"HeaderWithoutBracketHoldsNothing", "[A]\n[B\nk=1\n", "A", "k", "1"},
        ReadCase{"KeyBeforeFirstSection", "k=1\n[A]\n", "A", "k", ""},
        ReadCase{"LineWithoutEquals", "[A]\nk\n", "A", "k", ""},
        ReadCase{"SplitAtFirstEquals", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"HundredBytesCutTo79", "[A]\nk=" + k100 + "\n", "A", "k", std::string(79, 'x')},
        ReadCase{"QuotesOffBeforeCut", "[A]\nk=\"" + k100 + "\"\n", "A", "k", std::string(79, 'x')},
        ReadCase{"GbkBytesUnchanged", "[A]\nk=" + kGbk + "\n", "A", "k", kGbk},
        ReadCase{"GbkSectionName", "[" + kGbk + "]\nk=1\n", kGbk.c_str(), "k", "1"},
        ReadCase{"Utf8BomSkipped", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "1"},
        ReadCase{"BomLaterIsText", "[A]\n\xEF\xBB\xBFk=1\n", "A", "k", ""},
        ReadCase{"MissingKey", "[A]\nk=1\n", "A", "j", ""},
        ReadCase{"MissingSection", "[A]\nk=1\n", "B", "k", ""},
        ReadCase{"EmptyFile", "", "A", "k", ""},
        ReadCase{"EmptyValue", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"NonAsciiCaseNotFolded", "[A]\n\xC4k=1\n", "A", "\xE4k", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// HasKey is what separates an empty value from a missing key, since Get returns empty text for
// both.
TEST(ProfileReadingMore, HasSectionAndKeyFollowVisibility) {
  const PrivateProfile p = PrivateProfile::Parse("[A]\nk=\n[B]\n");
  EXPECT_TRUE(p.HasSection("a"));
  EXPECT_TRUE(p.HasSection("B"));
  EXPECT_TRUE(p.HasKey("A", "K"));
  EXPECT_FALSE(p.HasKey("B", "k"));
  EXPECT_FALSE(p.HasSection("GLOBAL"));
  EXPECT_EQ(p.SectionCount(), 2u);
}

TEST(ProfileReadingMore, DefaultProfileIsEmpty) {
  const PrivateProfile p;
  EXPECT_EQ(p.Get("A", "k"), "");
  EXPECT_FALSE(p.HasSection("A"));
}

// ---- writing ----------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  // When a key comes twice, even in different case, the later value wins and one line is written.
  ProfileEntries entries;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriting, GivesBytes) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(UpdatePrivateProfileText(c.before, c.section, c.entries), c.after);
}

// Written lines end in CR LF, even in a file with LF lines, while untouched lines keep their
// bytes. A replaced line keeps the key's spelling from the file but loses its blanks, so "  a = 1
// " becomes "a=9". A new key goes after the section's last key, or straight after the header if
// there is none, ahead of blank and comment lines. CR and LF in a value each become a blank, so a
// value cannot start a line of its own. Long values are written whole; the 79-byte cut belongs to
// reading.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileWriting,
    ::testing::Values(
        WriteCase{"NewFile", "", "PARAMETER", {{"A", "1"}, {"B", ""}}, "[PARAMETER]\r\nA=1\r\nB=\r\n"},
        WriteCase{"ReplaceInPlaceKeepsOtherLinesByte4Byte",
                  "; head\n[P]\n  a = 1 \nb=2\n\n[Q]\nc=3\n", "P", {{"A", "9"}},
                  "; head\n[P]\na=9\r\nb=2\n\n[Q]\nc=3\n"},
        WriteCase{"NewKeyAfterLastKeyNotAfterBlankLines", "[P]\r\na=1\r\n\r\n;note\r\n[Q]\r\n", "P", {{"b", "2"}},
                  "[P]\r\na=1\r\nb=2\r\n\r\n;note\r\n[Q]\r\n"},
        WriteCase{"NewKeyInEmptySectionAfterHeader", "[P]\n\n[Q]\n", "p", {{"b", "2"}}, "[P]\nb=2\r\n\n[Q]\n"},
        WriteCase{"NewKeyAtEndOfFileWithoutLastLineEnd", "[P]\na=1", "P", {{"b", "2"}}, "[P]\na=1\r\nb=2\r\n"},
        WriteCase{"NewSectionAtEnd", "[Q]\nc=3\n", "P", {{"a", "1"}}, "[Q]\nc=3\n[P]\r\na=1\r\n"},
        WriteCase{"NewSectionAfterUnterminatedLine", "[Q]\nc=3", "P", {{"a", "1"}}, "[Q]\nc=3\r\n[P]\r\na=1\r\n"},
        WriteCase{"OnlyFirstOfRepeatedSectionChanges", "[P]\na=1\n[P]\na=2\n", "P", {{"a", "5"}, {"b", "6"}},
                  "[P]\na=5\r\nb=6\r\n[P]\na=2\n"},
        WriteCase{"KeyInOtherCaseKeepsFileSpelling", "[P]\nGet_Serial_1=x\n", "P", {{"GET_SERIAL_1", "y"}},
                  "[P]\nGet_Serial_1=y\r\n"},
        WriteCase{"SameKeyTwiceKeepsLast", "", "P", {{"a", "1"}, {"A", "2"}}, "[P]\r\na=2\r\n"},
        WriteCase{"CrAndLfInValueBecomeBlanks", "", "P", {{"a", "x\r\n[EVIL]\nb=1"}}, "[P]\r\na=x  [EVIL] b=1\r\n"},
        WriteCase{"CommentedKeyIsNotTheKey", "[P]\n;a=1\n", "P", {{"a", "2"}}, "[P]\na=2\r\n;a=1\n"},
        WriteCase{"GbkValueUnchanged", "", "P", {{"a", "\xB2\xE2\xCA\xD4"}}, "[P]\r\na=\xB2\xE2\xCA\xD4\r\n"},
        WriteCase{"LongValueWrittenWhole", "", "P", {{"a", std::string(254, 'v')}},
                  "[P]\r\na=" + std::string(254, 'v') + "\r\n"},
        WriteCase{"BomKept", "\xEF\xBB\xBF[P]\na=1\n", "P", {{"a", "2"}}, "\xEF\xBB\xBF[P]\na=2\r\n"},
        WriteCase{"KeysBeforeFirstSectionUntouched", "a=1\n", "P", {{"a", "2"}}, "a=1\n[P]\r\na=2\r\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Values can come back changed: reading trims the blanks around "padded" and cuts the 100 bytes to
// 79. An empty value still leaves its key in the file.
TEST(ProfileWritingMore, WrittenFileReadsBackEveryValue) {
  const std::string text =
      UpdatePrivateProfileText("[OTHER]\nx=1\n", "PARAMETER",
                               {{"GET_SERIAL_1", " padded "}, {"GET_FW_AUTHOR", std::string(100, 'a')}, {"E", ""}});
  const PrivateProfile p = PrivateProfile::Parse(text);
  EXPECT_EQ(p.Get("parameter", "get_serial_1"), "padded");
  EXPECT_EQ(p.Get("PARAMETER", "GET_FW_AUTHOR"), std::string(79, 'a'));
  EXPECT_TRUE(p.HasKey("PARAMETER", "E"));
  EXPECT_EQ(p.Get("OTHER", "x"), "1");
}

// ---- files ------------------------------------------------------------------------------------

std::string Slurp(const fs::path& p) {
  // Binary mode keeps CR LF pairs as they are, so byte comparisons hold.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

TEST(ProfileFiles, LoadReadsFile) {
  test::TempDir dir;
  Spit(dir.Path("a.ini"), "[A]\r\nk=v\r\n");
  std::string error;
  const auto p = PrivateProfile::Load(dir.Path("a.ini"), &error);
  ASSERT_TRUE(p.has_value()) << error;
  EXPECT_EQ(p->Get("A", "k"), "v");
}

TEST(ProfileFiles, LoadReportsMissingFileAndFolder) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(PrivateProfile::Load(dir.Path("missing.ini"), &error).has_value());
  EXPECT_NE(error.find("missing.ini"), std::string::npos) << error;
  // Cleared so that the next check cannot pass on the message left by the missing file.
  error.clear();
  EXPECT_FALSE(PrivateProfile::Load(dir.Path(""), &error).has_value());
  EXPECT_FALSE(error.empty());
  // The error pointer is optional; null just drops the message.
  EXPECT_FALSE(PrivateProfile::Load(dir.Path("missing.ini"), nullptr).has_value());
}

TEST(ProfileFiles, WriteCreatesMissingFile) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(WritePrivateProfileString(dir.Path("new.ini"), "PARAMETER", "GET_FW_VER", "12", &error)) << error;
  EXPECT_EQ(Slurp(dir.Path("new.ini")), "[PARAMETER]\r\nGET_FW_VER=12\r\n");
}

TEST(ProfileFiles, WriteReplacesFileAtomicallyAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path file = dir.Path("p.ini");
  Spit(file, "[GLOBAL]\nCOL=1\n");
  // A reader that opened the old file: an in-place rewrite would change what it reads, a
  // replacement by rename does not.
  std::ifstream reader(file, std::ios::binary);
  // Octal 640 differs from the 600 that mkstemp gives and from the 644 common for new files under
  // the usual umask, so the check below shows whether the mode was carried over to the
  // replacement.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(WritePrivateProfileValues(file, "PARAMETER", {{"A", "1"}, {"B", "2"}}, &error)) << error;
  EXPECT_EQ(Slurp(file), "[GLOBAL]\nCOL=1\n[PARAMETER]\r\nA=1\r\nB=2\r\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "[GLOBAL]\nCOL=1\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The folder should hold just the profile; a temporary file left behind would make the count 2.
  int names = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path(""))) ++names;
  EXPECT_EQ(names, 1);
}

// Renaming over the link's own path would put a plain file in its place and leave the target
// stale, so the link has to be resolved before the replacement.
TEST(ProfileFiles, WriteThroughSymlinkUpdatesTarget) {
  test::TempDir dir;
  Spit(dir.Path("real.ini"), "[P]\na=1\n");
  fs::create_symlink(dir.Path("real.ini"), dir.Path("link.ini"));
  std::string error;
  ASSERT_TRUE(WritePrivateProfileString(dir.Path("link.ini"), "P", "a", "2", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.Path("link.ini")));
  EXPECT_EQ(Slurp(dir.Path("real.ini")), "[P]\na=2\r\n");
}

TEST(ProfileFiles, WriteFailuresChangeNothingAndSaySo) {
  test::TempDir dir;
  std::string error;
  // The target is a folder: it cannot be read.
  fs::create_directory(dir.Path("folder.ini"));
  EXPECT_FALSE(WritePrivateProfileString(dir.Path("folder.ini"), "P", "a", "1", &error));
  EXPECT_NE(error.find("folder.ini"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(dir.Path("folder.ini")));
  // The folder it should go into does not exist.
  error.clear();
  // The parent folder must already exist; writing creates a missing file but not a missing folder.
  EXPECT_FALSE(WritePrivateProfileString(dir.Path("nowhere/p.ini"), "P", "a", "1", &error));
  EXPECT_NE(error.find("p.ini"), std::string::npos) << error;
  // Names that cannot stand in a file.
  Spit(dir.Path("p.ini"), "[P]\na=1\n");
  // Each of these names would read back as something else: a=b splits at the first equals sign, P]
  // closes the header early, a line feed breaks the entry in two, and a blank trims to an empty
  // key.
  EXPECT_FALSE(WritePrivateProfileString(dir.Path("p.ini"), "P", "a=b", "1", &error));
  EXPECT_FALSE(WritePrivateProfileString(dir.Path("p.ini"), "P]", "a", "1", &error));
  EXPECT_FALSE(WritePrivateProfileString(dir.Path("p.ini"), "P", "a\nb", "1", &error));
  EXPECT_FALSE(WritePrivateProfileString(dir.Path("p.ini"), "P", " ", "1", &error));
  EXPECT_EQ(Slurp(dir.Path("p.ini")), "[P]\na=1\n");
}

}  // namespace
}  // namespace sondrix
