// Saving and loading the panel's fields in section "PARAMETER" of an INI file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "PrivateProfile.h"
#include "TempDir.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the fields start empty and the directory is
// the test's own. SetUp only chooses the path: the file does not exist until a test writes it or
// SaveParamFile creates it.
class ParamFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on a directory
    // that could not be made.
    ASSERT_TRUE(dir.Ok());
    file = dir.Path("params.ini");
  }

  void WriteFile(const std::string& bytes) {
    // Binary mode keeps CR and LF exactly as the test gives them. The stream is a temporary,
    // closed at the end of the statement, so the bytes are in the file before anything loads it.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Reads in binary so that line ends can be compared. A file that cannot be opened gives an empty
  // string.
  std::string ReadFile() const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  test::TempDir dir;
  fs::path file;
  MemoryParamFields fields;
};

TEST_F(ParamFileTest, EmptyPanelSavesAllFourteenKeys) {
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  std::string error;
  const auto profile = PrivateProfile::Load(file, &error);
  ASSERT_TRUE(profile) << error;
  for (const ParamRow& row : ParamRows) {
    // A key saved with an empty value has to be told from a key left out, which comparing the
    // value alone might not show.
    EXPECT_TRUE(profile->HasKey("PARAMETER", row.Key())) << row.Key();
    EXPECT_EQ(profile->Get("PARAMETER", row.Key()), row.kind == ParamKind::Check ? "0" : "") << row.Key();
  }
  // In the panel's order.
  const std::string text = ReadFile();
  std::size_t at = text.find("[PARAMETER]");
  ASSERT_NE(at, std::string::npos);
  for (const ParamRow& row : ParamRows) {
    // Each search starts where the last key was found, so a key that is present but out of order
    // comes back as npos.
    const std::size_t next = text.find(std::string(row.Key()) + "=", at);
    ASSERT_NE(next, std::string::npos) << row.Key();
    at = next;
  }
}

TEST_F(ParamFileTest, SaveKeepsOtherSectionsAndKeysAndUpdatesInPlace) {
  // The existing key is in lower case on purpose: the save has to match it without regard to case
  // and replace "old", not add a second line in upper case. The foreign key and the other sections
  // must come through untouched.
  WriteFile("[GLOBAL]\r\nCOLS=2\r\n[PARAMETER]\r\nOWN_KEY=keep me\r\nget_fw_ver=old\r\n[PAGE00_REFDATA]\r\nCH00=5\r\n");
  fields.SetText(1049, "300");
  fields.SetChecked(kRunoffCheck, true);
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  const std::string first = ReadFile();
  EXPECT_NE(first.find("[GLOBAL]\r\nCOLS=2\r\n"), std::string::npos);
  EXPECT_NE(first.find("OWN_KEY=keep me\r\n"), std::string::npos);
  EXPECT_NE(first.find("[PAGE00_REFDATA]\r\nCH00=5\r\n"), std::string::npos);
  EXPECT_EQ(first.find("old"), std::string::npos);

  fields.SetText(1049, "301");
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  std::string expected = first;
  // Builds the expected file from the first save with only the number changed, so the comparison
  // also catches reordered lines, doubled keys and altered line ends.
  expected.replace(expected.find("=300"), 4, "=301");
  EXPECT_EQ(ReadFile(), expected);

  MemoryParamFields loaded;
  ASSERT_TRUE(LoadParamFile(file, loaded).ok);
  EXPECT_EQ(loaded.Text(1049), "301");  // kept as typed; only a write to the tester reduces it
  EXPECT_TRUE(loaded.Checked(kRunoffCheck));
}

TEST_F(ParamFileTest, LongValuesAreSavedWholeAndLoadCut) {
  const std::string hundred(100, 'x');
  fields.SetText(1047, hundred);
  fields.SetText(1048, std::string(300, 'y'));
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  const std::string text = ReadFile();
  // The "=" and the line end around the value pin its exact length. Without them a longer run of
  // the same letter would match as well.
  EXPECT_NE(text.find("=" + hundred + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("=" + std::string(254, 'y') + "\r\n"), std::string::npos);  // a field gives 254

  MemoryParamFields loaded;
  ASSERT_TRUE(LoadParamFile(file, loaded).ok);
  // Loading keeps 79 characters of each value, whether the file holds 100 or 254.
  EXPECT_EQ(loaded.Text(1047), std::string(79, 'x'));
  EXPECT_EQ(loaded.Text(1048), std::string(79, 'y'));
}

TEST_F(ParamFileTest, LoadStripsBlanksAndReadsTheRunOffTypeAsAnInteger) {
  const struct {
    const char* value;
    bool checked;
  } runoff[] = {{"2", true}, {"1", true}, {"-1", true}, {"abc", false}, {"0", false}, {"", false}, {" 7x", true}};
  // Any number other than 0 ticks the box, including -1 and the 7 read from " 7x". Text without a
  // leading number counts as 0.
  for (const auto& c : runoff) {
    WriteFile(std::string("[parameter]\nGET_SERIAL_1 =  AB 12  \nGET_FW_RUNOFF_TYPE=") + c.value + "\n");
    // Starts from the opposite state, so a load that left the box alone would fail.
    fields.SetChecked(kRunoffCheck, !c.checked);
    ASSERT_TRUE(LoadParamFile(file, fields).ok);
    EXPECT_EQ(fields.Checked(kRunoffCheck), c.checked) << c.value;
    EXPECT_EQ(fields.Text(1047), "AB 12");
  }
}

TEST_F(ParamFileTest, FileWithoutTheSectionIsRefusedAndEveryFieldStays) {
  // Most likely a configuration file picked by mistake: emptying the panel would let the next All
  // Set write blanks over the tester's identity.
  for (const ParamRow& row : ParamRows) fields.SetText(row.fieldId, "was here");
  fields.SetChecked(kRunoffCheck, true);
  fields.SetChecked(kAutoIncreaseCheck, true);
  WriteFile("[GLOBAL]\nCOLS=1\n");
  const ParamFileResult result = LoadParamFile(file, fields);
  EXPECT_FALSE(result.ok);
  for (const ParamRow& row : ParamRows) {
    if (row.kind != ParamKind::Check) {
      EXPECT_EQ(fields.Text(row.fieldId), "was here") << row.Key();
    }
  }
  EXPECT_TRUE(fields.Checked(kRunoffCheck));
  EXPECT_TRUE(fields.Checked(kAutoIncreaseCheck));
  EXPECT_NE(result.status.find("[PARAMETER]"), std::string::npos);
  EXPECT_NE(result.status.find(file.string()), std::string::npos) << result.status;
}

TEST_F(ParamFileTest, MissingKeysAreNamedAndTheirFieldsEmptied) {
  std::vector<std::string> allButFwVer;
  for (const ParamRow& row : ParamRows)
    if (row.Key() != "GET_FW_VER") allButFwVer.emplace_back(row.Key());
  std::vector<std::string> all = allButFwVer;
  // Puts the key back at its place in the panel's order, third after the two serial numbers,
  // because the lists of missing keys are compared in order.
  all.insert(all.begin() + 2, "GET_FW_VER");
  // Misspelt keys and CR-only line ends (the whole file one line) are the usual causes.
  const struct {
    // In all three cases the section itself is found, so the load succeeds and only reports what
    // is missing, unlike a file without the section.
    const char* name;
    std::string text;
    std::vector<std::string> missing;
  } cases[] = {
      {"all fourteen", UpdatePrivateProfileText("", "PARAMETER", ParamFileEntries(MemoryParamFields{})), {}},
      {"misspelt", "[PARAMETER]\nGET_SERIAL1=x\nGET_FW_VER=3\n", allButFwVer},
      {"CR only", "[PARAMETER]\rGET_SERIAL_1=a\rGET_SERIAL_2=b\r", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.text);
    EXPECT_EQ(MissingParamKeys(PrivateProfile::Parse(c.text)), c.missing);
    // Filled first, so that a field emptied by the load differs from one it never touched.
    for (const ParamRow& row : ParamRows) fields.SetText(row.fieldId, "was here");
    const ParamFileResult result = LoadParamFile(file, fields);
    ASSERT_TRUE(result.ok) << result.status;
    if (c.missing.empty()) {
      EXPECT_EQ(result.status.find("缺少"), std::string::npos) << result.status;
    } else {
      EXPECT_NE(result.status.find("缺少 " + JoinKeys(c.missing) + "，"), std::string::npos) << result.status;
    }
    for (const std::string& key : c.missing) {
      // The result is dereferenced without a check, which holds because the lists of missing keys
      // contain only keys of ParamRows. A misspelt key added to them would break this.
      const ParamRow& row = *std::find_if(ParamRows.begin(), ParamRows.end(),
                                          [&](const ParamRow& r) { return r.Key() == key; });
      if (row.kind != ParamKind::Check) {
        EXPECT_EQ(fields.Text(row.fieldId), "") << key;
      }
    }
  }
}

TEST_F(ParamFileTest, FileThatCannotBeReadOrWrittenChangesNothing) {
  fields.SetText(1047, "keep");
  const ParamFileResult missing = LoadParamFile(dir.Path("missing.ini"), fields);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_NE(missing.status.find("配置参数载入失败"), std::string::npos);
  EXPECT_EQ(fields.Text(1047), "keep");

  const ParamFileResult unwritable = SaveParamFile(dir.Path("no-such-folder") / "p.ini", fields);
  EXPECT_FALSE(unwritable.ok);
  EXPECT_NE(unwritable.status.find("配置参数保存失败"), std::string::npos);
  // A failed save must not create the missing folder either.
  EXPECT_FALSE(fs::exists(dir.Path("no-such-folder")));
}

}  // namespace
}  // namespace sondrix
