// The parameter panel of the main dialog against the simulated tester: every read button, Enter
// running All Set, the running number of serial number 2, the parameter file through the menu, and
// the hidden LED status buttons.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <fstream>
#include <functional>
#include <iterator>

#include "AppTestSupport.h"
#include "ParamRows.h"
#include "TempDir.h"

namespace sondrix::apptest {
namespace {

// "测试" in code page 936, as the tester and the files carry it.
constexpr const char* kGbkTest = "\xb2\xe2\xca\xd4";

class ParamPanelFlow : public SimDialogTest {
 protected:
  void SetUp() override { Connect(); }
  QCheckBox* Box(int id) { return Control<QCheckBox>(client(), id); }
  std::string SimText(std::string_view field) const {
    const auto v = sim.Field(0, field);
    return v && v->texts.size() == 1 ? v->texts[0] : "<none>";
  }
  std::int32_t SimNumber(std::string_view field) const {
    const auto v = sim.Field(0, field);
    return v && v->numbers.size() == 1 ? v->numbers[0] : -1;
  }
};

TEST_F(ParamPanelFlow, EveryReadButtonShowsWhatTheTesterHolds) {
  const struct {
    int readId;
    int fieldId;
    const char* simField;
    CommandValue value;
    const char* shown;  // UTF-8; null for the run-off check box
  } rows[] = {
      {1012, 1047, "SERIAL_1", Text(std::string(kGbkTest) + "-0001"), "测试-0001"},
      {1014, 1048, "SERIAL_2", Text("AB-20240607#0041"), "AB-20240607#0041"},
      {1016, 1049, "FW_VER", Number(65535), "65535"},
      {1018, 1050, "FW_YEAR", Number(2024), "2024"},
      {1020, 1051, "FW_MONTH", Number(200), "200"},
      {1022, 1052, "FW_DATE", Number(31), "31"},
      {1033, 1053, "RAWDATA_SPEED", Number(44), "44"},
      {1039, kRunoffCheck, "FW_RUNOFF_TYPE", Number(2), nullptr},
      {1024, 1056, "FW_AUTHOR", Text("AUTHOR12"), "AUTHOR12"},  // the full width, no terminator
      {1031, 1059, "FW_LCD_LOGO", Text("LOGO"), "LOGO"},
      {1041, 1060, "RANGE_MAX", Number(4464), "4464"},
      {1042, 1061, "RANGE_MIN", Number(0), "0"},
      {1044, 1063, "DEVICE_TYPE", Number(255), "255"},
      {1002, 1072, "FW_USER_ID", Text("user-7"), "user-7"},
  };
  ASSERT_EQ(std::size(rows), kParamRowCount);
  for (const auto& row : rows) ASSERT_TRUE(sim.SetField(0, row.simField, row.value)) << row.simField;
  TakeTrace();

  for (const auto& row : rows) {
    SCOPED_TRACE(row.simField);
    Click(row.readId);
    const std::vector<TracedCommand> commands = TakeCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].name, "GET_" + std::string(row.simField));
    EXPECT_TRUE(commands[0].answered);
    if (row.shown) {
      EXPECT_EQ(Edit(row.fieldId)->text(), QString::fromUtf8(row.shown));
    } else {
      EXPECT_TRUE(Box(row.fieldId)->isChecked());
    }
    EXPECT_TRUE(dlg.StatusText().contains("完成")) << dlg.StatusText().toStdString();
  }
}

TEST_F(ParamPanelFlow, EnterInAnEditRunsAllSetInItsOrder) {
  const struct {
    int fieldId;
    const char* typed;  // UTF-8
  } fields[] = {
      {1047, "测试-0001"}, {1048, "AB-20240607#0041"}, {1049, "258"}, {1050, "2012"},  {1051, "256"},
      {1052, "7"},        {1053, "300"},              {1056, "abc"}, {1059, "LOGO"},  {1060, "70000"},
      {1061, "-1"},       {1063, " 42x"},             {1072, "user"},
  };
  for (const auto& f : fields) Edit(f.fieldId)->setText(QString::fromUtf8(f.typed));
  Box(kRunoffCheck)->setChecked(true);
  // The window must be active for the focus to leave "确定" (which holds it from the start, and
  // with it the default while it has it) as it does when the operator clicks into an edit.
  dlg.show();
  dlg.activateWindow();
  QApplication::processEvents();
  ASSERT_TRUE(dlg.isActiveWindow());
  QLineEdit* typedInto = Edit(1049);
  typedInto->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(typedInto->hasFocus());
  TakeTrace();

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(typedInto, &enter);
  dlg.WaitIdleForTest();

  const std::vector<TracedCommand> commands = TakeCommands();
  std::vector<int> codes;
  for (const TracedCommand& c : commands) codes.push_back(c.code);
  EXPECT_EQ(codes, (std::vector<int>{0x41, 0x51, 0x50, 0x61, 0x71, 0x81, 0x91, 0xf2, 0xd5, 0xa1, 0xd1, 0xd7,
                                     0xd9, 0xdb, 0xe1}))
      << ::testing::PrintToString(Names(commands));
  // Every row went out, converted as the device takes it.
  EXPECT_EQ(SimText("SERIAL_1"), std::string(kGbkTest) + "-0001");
  EXPECT_EQ(SimText("SERIAL_2"), "AB-20240607#0041");  // Auto Increase is clear: the number stays
  EXPECT_EQ(Edit(kSerial2Field)->text(), "AB-20240607#0041");
  EXPECT_EQ(SimNumber("FW_VER"), 258);
  EXPECT_EQ(SimNumber("FW_YEAR"), 2012);
  EXPECT_EQ(SimNumber("FW_MONTH"), 0);  // 256: the low 8 bits
  EXPECT_EQ(SimNumber("FW_DATE"), 7);
  EXPECT_EQ(SimNumber("RAWDATA_SPEED"), 44);
  EXPECT_EQ(SimNumber("FW_RUNOFF_TYPE"), 1);
  EXPECT_EQ(SimText("FW_AUTHOR"), "abc");
  EXPECT_EQ(SimText("FW_LCD_LOGO"), "LOGO");
  EXPECT_EQ(SimNumber("RANGE_MAX"), 4464);
  EXPECT_EQ(SimNumber("RANGE_MIN"), 65535);
  EXPECT_EQ(SimNumber("DEVICE_TYPE"), 42);
  EXPECT_EQ(SimText("FW_USER_ID"), "user");
  EXPECT_TRUE(dlg.StatusText().contains("All Set")) << dlg.StatusText().toStdString();
}

TEST_F(ParamPanelFlow, AutoIncreaseGivesConsecutiveSerialNumbers) {
  Edit(kSerial2Field)->setText("AB-20240607#0007");
  Box(kAutoIncreaseCheck)->setChecked(true);
  // The button of serial number 2 and All Set share the running number.
  const struct {
    int button;
    const char* next;
  } steps[] = {{1015, "AB-20240607#0008"}, {1000, "AB-20240607#0009"}, {1015, "AB-20240607#0010"}};
  for (const auto& step : steps) {
    Click(step.button);
    EXPECT_EQ(Edit(kSerial2Field)->text(), step.next) << step.button;
    EXPECT_EQ(SimText("SERIAL_2"), step.next) << step.button;
  }
}

TEST_F(ParamPanelFlow, ParameterFileRoundTripsThroughTheMenu) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path("params.ini");
  // A configuration and a parameter file may be one file: what is not the panel's stays.
  std::ofstream(path, std::ios::binary) << "[GLOBAL]\r\nCOL=2\r\nROW=1\r\n[PARAMETER]\r\nOTHER=keep\r\n";
  prompts.savePath = prompts.openPath = QString::fromStdString(path.string());

  const std::pair<int, const char*> fields[] = {
      {1047, "测试-0001"}, {1048, "AB-20240607#0041"}, {1049, "258"}, {1050, "2012"},  {1051, "300"},
      {1052, "7"},        {1053, ""},                 {1056, "abc"}, {1059, "LOGO"},  {1060, "70000"},
      {1061, "-1"},       {1063, "42x"},              {1072, "user"},
  };
  for (const auto& [id, text] : fields) Edit(id)->setText(QString::fromUtf8(text));
  Box(kRunoffCheck)->setChecked(true);
  TakeTrace();

  TriggerMenu("32774");
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved.rfind("[GLOBAL]\r\nCOL=2\r\nROW=1\r\n[PARAMETER]\r\nOTHER=keep\r\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("GET_SERIAL_1=" + std::string(kGbkTest) + "-0001\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("GET_FW_RUNOFF_TYPE=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("GET_RAWDATA_SPEED=\r\n"), std::string::npos) << saved;

  for (const auto& [id, text] : fields) Edit(id)->setText("changed");
  Box(kRunoffCheck)->setChecked(false);
  Box(kAutoIncreaseCheck)->setChecked(true);
  TriggerMenu("32775");
  for (const auto& [id, text] : fields) EXPECT_EQ(Edit(id)->text(), QString::fromUtf8(text)) << id;
  EXPECT_TRUE(Box(kRunoffCheck)->isChecked());
  EXPECT_TRUE(Box(kAutoIncreaseCheck)->isChecked());  // not the file's
  EXPECT_EQ(WritesSent(TakeTrace()), 0);              // files never talk to the tester
  EXPECT_TRUE(prompts.messages.empty());

  // A file without the section (a configuration file picked by mistake) is refused: a message box
  // names it and every field stays, so the next Enter cannot write blanks over the tester.
  const std::filesystem::path config = dir.Path("config.ini");
  std::ofstream(config, std::ios::binary) << "[GLOBAL]\r\nCOL=1\r\nROW=1\r\n";
  prompts.openPath = QString::fromStdString(config.string());
  TriggerMenu("32775");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].contains(QString::fromStdString(config.string()))) << prompts.messages[0].toStdString();
  for (const auto& [id, text] : fields) EXPECT_EQ(Edit(id)->text(), QString::fromUtf8(text)) << id;
  EXPECT_TRUE(Box(kRunoffCheck)->isChecked());

  // A section that lacks keys loads; the status line names the missing keys, their fields empty.
  prompts.messages.clear();
  std::ofstream(config, std::ios::binary | std::ios::trunc) << "[PARAMETER]\r\nGET_SERIAL_1=S1\r\nGET_FW_VERSION=9\r\n";
  TriggerMenu("32775");
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(Edit(1047)->text(), "S1");
  EXPECT_EQ(Edit(1049)->text(), "");
  EXPECT_TRUE(dlg.StatusText().contains("GET_FW_VER,")) << dlg.StatusText().toStdString();
  EXPECT_FALSE(dlg.StatusText().contains("GET_SERIAL_1,")) << dlg.StatusText().toStdString();

  // Only regular files: a FIFO is refused before it is opened (opening it would hang the window).
  const std::filesystem::path fifo = dir.Path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  prompts.openPath = QString::fromStdString(fifo.string());
  TriggerMenu("32775");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].contains("FIFO")) << prompts.messages[0].toStdString();
  EXPECT_EQ(Edit(1047)->text(), "S1");
}

TEST_F(ParamPanelFlow, TextReadFromTheTesterGoesBackByteForByte) {
  // 15 bytes and the lead byte of "测": the tester's 16-byte field cut the character in half.
  const std::string cut = "SN-0001-ABCDEFG\xb2";
  ASSERT_EQ(cut.size(), 16u);
  const struct {
    const char* name;
    int read, write, field;
    const char* simField;
    std::function<void(QLineEdit*)> edit;
    std::string held;  // what the tester holds after the write
  } cases[] = {
      {"serial number 1 unedited", 1012, 1013, 1047, "SERIAL_1", [](QLineEdit*) {}, cut},
      {"user ID unedited", 1002, 1004, 1072, "FW_USER_ID", [](QLineEdit*) {}, cut},
      {"LCD logo with text typed at the start", 1031, 1032, 1059, "FW_LCD_LOGO",
       [](QLineEdit* e) { e->setText("X" + e->text().mid(3)); }, "X0001-ABCDEFG\xb2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim.SetField(0, c.simField, Text(cut)));
    Click(c.read);
    ASSERT_EQ(Edit(c.field)->text(), QStringLiteral("SN-0001-ABCDEFG") + QChar(QChar::ReplacementCharacter));
    ASSERT_TRUE(sim.SetField(0, c.simField, Text("other")));
    c.edit(Edit(c.field));
    TakeTrace();
    Click(c.write);
    const std::vector<TracedCommand> commands = TakeCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(commands[0].data.find("b2"), std::string::npos) << commands[0].data;
    EXPECT_EQ(SimText(c.simField), c.held);
  }

  // The same through the parameter file: loaded and saved back, the bytes stay.
  test::TempDir dir;
  const std::filesystem::path path = dir.Path("params.ini");
  const std::string file = "[PARAMETER]\r\nGET_SERIAL_1=" + cut + "\r\n";
  std::ofstream(path, std::ios::binary) << file;
  prompts.savePath = prompts.openPath = QString::fromStdString(path.string());
  TriggerMenu("32775");
  TriggerMenu("32774");
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("GET_SERIAL_1=" + cut + "\r\n"), std::string::npos) << saved;
}

TEST_F(ParamPanelFlow, HiddenLedStatusButtonShowsThreeNumbers) {
  // Hidden and disabled: nothing the operator can click, so the handler is driven directly.
  ASSERT_TRUE(sim.SetField(0, "FW_LED_STATUS", CommandValue{{255, 0, 7}, {}}));
  dlg.OnParamButton(kLedGetButton);
  dlg.WaitIdleForTest();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0], "255,0,7");

  // Its twin sets 1, 0, 1.
  dlg.OnParamButton(kLedSetButton);
  dlg.WaitIdleForTest();
  dlg.OnParamButton(kLedGetButton);
  dlg.WaitIdleForTest();
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1], "1,0,1");

  // A mute tester: no box with made-up numbers.
  sim.SetMuted(0, true);
  dlg.OnParamButton(kLedGetButton);
  dlg.WaitIdleForTest();
  EXPECT_EQ(prompts.messages.size(), 2u);
  EXPECT_TRUE(dlg.StatusText().contains("无应答")) << dlg.StatusText().toStdString();
}

}  // namespace
}  // namespace sondrix::apptest
