// The programs in English: the texts the Qt-free libraries build and the dialogs' every visible text
// come out English and fit their controls; in Chinese the same texts keep their bytes exactly.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BaselineRules.h"
#include "CAboutDlg.h"
#include "CBaseLineDlg.h"
#include "Capability.h"
#include "ConfigFile.h"
#include "DialogTemplate.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRules.h"
#include "PrivateProfile.h"
#include "RecordsWindow.h"
#include "StationRecorder.h"
#include "LangTestSupport.h"
#include "Translations.h"

namespace sondrix {
namespace {

using langtest::ExpectEnglishAndWhole;
using langtest::HasChinese;
using langtest::InLanguage;
using langtest::ShownText;
using langtest::ShownTexts;

// Checks the texts in two ways: library functions are called under each language and their results
// compared with fixed strings, and dialogs are built under one language and their controls walked
// for text. The language lasts as long as an InLanguage object, so each dialog test declares it
// before the dialog, which is then built and destroyed while the catalogues are in place.
// RecordingPrompts takes the place of message boxes and keeps each text, so a refused input can be
// read back without a user.
class RecordingPrompts : public Prompts {
 public:
  void Message(QWidget*, const QString& text, const QString&) override { messages.push_back(text); }
  std::vector<QString> messages;
};

struct LibraryText {
  const char* name;
  std::function<std::string()> make;
  const char* english;
  const char* chinese;
};

// Found by GoogleTest through the parameter's namespace; a failing case is then shown by its name
// instead of a dump of the struct's bytes.
void PrintTo(const LibraryText& c, std::ostream* os) { *os << c.name; }

// Parses the profile from a string, so no file is opened; "a.ini" is only the name that the
// refusal quotes. The table is thrown away and just the message returned.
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

// The inputs are picked to force a message: 300 does not fit in 8 bits and 300 - 256 leaves 44, a
// minimum of 20 lies above a maximum of 10, and 10 x 10 gives 100 pages against 50. value_or turns
// a note that was not given into an empty string, so the comparison fails.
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
        LibraryText{"CapabilitySides", [] { return stats::SidesText(stats::Sides::UpperOnly); },
                    "upper limit only, one-sided index", "仅上限，单侧指数"},
        LibraryText{"ParamLoadFailed",
                    [] {
                      MemoryParamFields fields;
                      const std::string status = LoadParamFile(kNoFile, fields).status;
                      // The reason after the colon is cut off and the colon kept. With no ASCII
                      // colon in the status, find gives npos, npos + 1 wraps to 0 and the text is
                      // empty, which fails the comparison.
                      return status.substr(0, status.find(':') + 1);
                    },
                    "Parameters not loaded:", "配置参数载入失败:"}));

TEST(EnglishDialogs, BaselineDialogSpeaksEnglishAndCutsNothing) {
  InLanguage english(Language::English);
  PageTableType table{};
  RecordingPrompts prompts;
  CBaseLineDlg dialog(table, 0, &prompts);
  ExpectEnglishAndWhole(&dialog);

  Control<QLineEdit>(&dialog, 1062)->setText(QStringLiteral("x"));
  dialog.accept();
  // Stops the test if nothing was recorded, since messages[0] would then read past the end.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], QStringLiteral("Upper offset: Enter a whole number."));
}

TEST(EnglishDialogs, AboutBoxSpeaksEnglishAndCutsNothing) {
  InLanguage english(Language::English);
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Sondrix"));
  ExpectEnglishAndWhole(&about);
  // The walk over the controls has no branch for the contents of a QPlainTextEdit, so the history
  // is checked for Chinese here.
  const QString history = Control<QPlainTextEdit>(&about, 1068)->toPlainText();
  EXPECT_FALSE(HasChinese(history)) << history.toStdString();
  EXPECT_TRUE(history.contains(QStringLiteral("V1.0.0.0/2012.04.30/First version")));
}

TEST(EnglishDialogs, RecordsWindowSpeaksEnglishAndCutsNothing) {
  InLanguage english(Language::English);
  StationRecorder recorder(RecordingSetup{});  // recording off: the window says so
  RecordingPrompts prompts;
  RecordsWindow window(recorder, prompts, nullptr);
  window.UpdateCurrent();
  window.Refresh();
  // Shown and its events processed before measuring, so that the layout has given the controls
  // their sizes.
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Production record"));
  const auto* tabs = window.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Records"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Statistics"));
  ExpectEnglishAndWhole(&window);
}

TEST(ChineseDialogs, BaselineDialogKeepsItsTexts) {
  InLanguage chinese(Language::Chinese);
  PageTableType table{};
  CBaseLineDlg dialog(table, 0, nullptr);
  QStringList texts;
  for (const ShownText& t : ShownTexts(&dialog)) texts << t.text;
  // contains() wants a whole text equal to the entry; order and further texts in the dialog do not
  // matter.
  for (const char* text : {"设置", "按照差异百分比设置上下限", "按照数值设置上下限", "数值上限=中心值+",
                           "数值下限=中心值-", "坐标值下限", "坐标值上限", "OK", "Cancel", "Read", "AVERAGE", "Set"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
}

}  // namespace
}  // namespace sondrix
