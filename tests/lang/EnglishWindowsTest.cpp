// The programs in English: the texts the Qt-free libraries build come out English; in Chinese the same
// texts keep their bytes exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "BaselineRules.h"
#include "ConfigFile.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRules.h"
#include "PrivateProfile.h"
#include "Translations.h"

namespace sondrix {
namespace {

// The program's catalogues installed and hooked as main() does, for one test.
class InLanguage {
 public:
  explicit InLanguage(Language language)
      : translations_(std::make_unique<Translations>(language, Translations::QtTexts::With)) {
    EXPECT_TRUE(translations_->Install());
    translations_->HookQtFreeTexts();
  }

 private:
  std::unique_ptr<Translations> translations_;
};

struct LibraryText {
  const char* name;
  std::function<std::string()> make;
  const char* english;
  const char* chinese;
};

void PrintTo(const LibraryText& c, std::ostream* os) { *os << c.name; }

std::string ConfigRefusal(const char* cols, const char* rows) {
  PrivateProfile profile = PrivateProfile::Parse(std::string("[GLOBAL]\nCOL=") + cols + "\nROW=" + rows + "\n");
  PageTableType table{};
  return ReadConfigProfile(profile, "a.ini", table).message;
}

const std::filesystem::path kNoFile = "/nonexistent-folder/p.ini";

class QtFreeTexts : public ::testing::TestWithParam<LibraryText> {};

TEST_P(QtFreeTexts, EnglishWhenChosenAndTheSameBytesInChinese) {
  {
    InLanguage english(Language::English);
    EXPECT_EQ(GetParam().make(), GetParam().english);
  }
  {
    InLanguage chinese(Language::Chinese);
    EXPECT_EQ(GetParam().make(), GetParam().chinese);
  }
  // Without a hook (the catalogues are gone) the text is its source again.
  EXPECT_EQ(GetParam().make(), GetParam().chinese);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, QtFreeTexts,
    ::testing::Values(
        LibraryText{"NumberWritten", [] { return NumberWrittenNote("300", 8).value_or(""); },
                    "44 written (300 is outside 0..255)", "已写入 44（300 超出 0..255）"},
        LibraryText{"RangeWarning", [] { return RangeWarning(10, 20).value_or(""); },
                    "Axis min 20 is above axis max 10, so the bars cannot be drawn on this range; it is saved and "
                    "written to the tester all the same.",
                    "坐标值下限 20 大于坐标值上限 10，柱状图无法按此范围显示；仍按此保存并写入测试仪。"},
        LibraryText{"ConfigNegative", [] { return ConfigRefusal("-1", "2"); },
                    "Configuration file “a.ini” not loaded: the file asks for -1 columns and 2 rows; columns and "
                    "rows cannot be negative.",
                    "配置文件“a.ini”未载入：文件要求 -1 列、2 行，列数和行数不能为负。"},
        LibraryText{"ConfigTooManyPages", [] { return ConfigRefusal("10", "10"); },
                    "Configuration file “a.ini” not loaded: the file asks for 10 columns and 10 rows, 100 pages; "
                    "there is room for at most 50 pages.",
                    "配置文件“a.ini”未载入：文件要求 10 列、10 行，共 100 页，最多只能容纳 50 页。"},
        LibraryText{"ParamLoadFailed",
                    [] {
                      MemoryParamFields fields;
                      const std::string status = LoadParamFile(kNoFile, fields).status;
                      return status.substr(0, status.find(':') + 1);
                    },
                    "Parameters not loaded:", "配置参数载入失败:"}));

}  // namespace
}  // namespace sondrix
