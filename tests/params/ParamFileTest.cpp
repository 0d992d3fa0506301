// Saving and loading the panel's fields in section "PARAMETER" of an INI file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "PrivateProfile.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;

class ParamFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("sondrix-params-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "params.ini";
  }
  void TearDown() override { fs::remove_all(dir); }

  void WriteFile(const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string ReadFile() const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path dir;
  fs::path file;
  MemoryParamFields fields;
};

TEST_F(ParamFileTest, EmptyPanelSavesAllFourteenKeys) {
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  std::string error;
  const auto profile = PrivateProfile::Load(file, &error);
  ASSERT_TRUE(profile) << error;
  for (const ParamRow& row : ParamRows) {
    EXPECT_TRUE(profile->HasKey("PARAMETER", row.Key())) << row.Key();
    EXPECT_EQ(profile->Get("PARAMETER", row.Key()), row.kind == ParamKind::Check ? "0" : "") << row.Key();
  }
  // In the panel's order.
  const std::string text = ReadFile();
  std::size_t at = text.find("[PARAMETER]");
  ASSERT_NE(at, std::string::npos);
  for (const ParamRow& row : ParamRows) {
    const std::size_t next = text.find(std::string(row.Key()) + "=", at);
    ASSERT_NE(next, std::string::npos) << row.Key();
    at = next;
  }
}

TEST_F(ParamFileTest, SaveKeepsOtherSectionsAndKeysAndUpdatesInPlace) {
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
  EXPECT_NE(text.find("=" + hundred + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("=" + std::string(254, 'y') + "\r\n"), std::string::npos);  // a field gives 254

  MemoryParamFields loaded;
  ASSERT_TRUE(LoadParamFile(file, loaded).ok);
  EXPECT_EQ(loaded.Text(1047), std::string(79, 'x'));
  EXPECT_EQ(loaded.Text(1048), std::string(79, 'y'));
}

TEST_F(ParamFileTest, LoadStripsBlanksAndReadsTheRunOffTypeAsAnInteger) {
  const struct {
    const char* value;
    bool checked;
  } runoff[] = {{"2", true}, {"1", true}, {"-1", true}, {"abc", false}, {"0", false}, {"", false}, {" 7x", true}};
  for (const auto& c : runoff) {
    WriteFile(std::string("[parameter]\nGET_SERIAL_1 =  AB 12  \nGET_FW_RUNOFF_TYPE=") + c.value + "\n");
    fields.SetChecked(kRunoffCheck, !c.checked);
    ASSERT_TRUE(LoadParamFile(file, fields).ok);
    EXPECT_EQ(fields.Checked(kRunoffCheck), c.checked) << c.value;
    EXPECT_EQ(fields.Text(1047), "AB 12");
  }
}

TEST_F(ParamFileTest, FileWithoutTheSectionEmptiesEveryField) {
  for (const ParamRow& row : ParamRows) fields.SetText(row.fieldId, "was here");
  fields.SetChecked(kRunoffCheck, true);
  fields.SetChecked(kAutoIncreaseCheck, true);
  WriteFile("[GLOBAL]\nCOLS=1\n");
  const ParamFileResult result = LoadParamFile(file, fields);
  ASSERT_TRUE(result.ok);
  for (const ParamRow& row : ParamRows) {
    if (row.kind != ParamKind::Check) {
      EXPECT_EQ(fields.Text(row.fieldId), "") << row.Key();
    }
  }
  EXPECT_FALSE(fields.Checked(kRunoffCheck));
  EXPECT_TRUE(fields.Checked(kAutoIncreaseCheck));  // not a row of the file
  EXPECT_NE(result.status.find("[PARAMETER]"), std::string::npos);
}

TEST_F(ParamFileTest, FileThatCannotBeReadOrWrittenChangesNothing) {
  fields.SetText(1047, "keep");
  const ParamFileResult missing = LoadParamFile(dir / "missing.ini", fields);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_NE(missing.status.find("配置参数载入失败"), std::string::npos);
  EXPECT_EQ(fields.Text(1047), "keep");

  const ParamFileResult unwritable = SaveParamFile(dir / "no-such-folder" / "p.ini", fields);
  EXPECT_FALSE(unwritable.ok);
  EXPECT_NE(unwritable.status.find("配置参数保存失败"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

}  // namespace
}  // namespace sondrix
