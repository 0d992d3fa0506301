// The panel's actions against a tester behind the HidBackend seam: what goes out for each button,
// All Set's order, the running number across units, and what the operator is told when the tester
// stays silent.
#include <gtest/gtest.h>

#include <string>

#include "DeviceCommands.h"
#include "FakeTester.h"
#include "MemoryParamFields.h"
#include "ParamPanel.h"
#include "hiddata.h"

namespace sondrix {
namespace {

using namespace std::string_literals;
using testing::FakeTester;

// Looks a command's code up by name, so the tests follow the names on the buttons. An unknown name
// fails the test but returns 0, because an ASSERT cannot be used in a function that returns a
// value.
std::uint8_t Code(std::string_view name) {
  const CommandSpec* command = FindCommand(name);
  EXPECT_NE(command, nullptr) << name;
  return command ? command->code : 0;
}

// Both ends are included: 33 to 48 gives 16 bytes. The length is passed on explicitly, so zero
// bytes stay in the result. Nothing checks the range, so callers have to keep last inside the
// report.
std::string Bytes(const HidReport& r, std::size_t first, std::size_t last) {
  return std::string(reinterpret_cast<const char*>(r.data()) + first, last - first + 1);
}

class ParamPanelTest : public ::testing::Test {
 protected:
  // The panel talks through this link, so it has to be open before any action. A failure here
  // skips the test body.
  void SetUp() override { ASSERT_TRUE(link.OpenMachine(0)); }

  // The order of these members matters: link is built on tester, and panel on link and fields, so
  // each has to be declared after what it uses. Destruction then runs the other way round.
  FakeTester tester;
  hiddata_ex link{tester};
  MemoryParamFields fields;
  // The fixed date makes the formatted serial numbers repeatable: it always appears as 20240607.
  ParamPanel panel{link, fields, [] { return LocalDate{2024, 6, 7}; }};
};

TEST_F(ParamPanelTest, EveryButtonSendsTheCommandOnItsText) {
  for (const ParamRow& row : ParamRows) {
    // Cleared before each press, so the comparison sees this button's requests alone. A SET counts
    // once here, although it goes out as two reports.
    tester.requests.clear();
    EXPECT_TRUE(panel.OnButton(row.readId).Ok()) << row.readText;
    EXPECT_EQ(tester.requests, std::vector<std::uint8_t>{Code(row.readText)}) << row.readText;

    tester.requests.clear();
    EXPECT_TRUE(panel.OnButton(row.writeId).Ok()) << row.writeText;
    std::vector<std::uint8_t> expected{Code(row.writeText)};
    if (row.param == Param::Serial2) expected.push_back(Code("GET_SERIAL_2"));  // the read-back
    EXPECT_EQ(tester.requests, expected) << row.writeText;
  }
  // These buttons belong to no row of ParamRows, so the loop above does not reach them.
  for (const auto& [id, name] : {std::pair{kLcdStringButton, "SET_FW_LCD_STRING"},
                                 std::pair{kLedSetButton, "SET_FW_LED_STATUS"},
                                 std::pair{kLedGetButton, "GET_FW_LED_STATUS"}}) {
    tester.requests.clear();
    EXPECT_TRUE(panel.OnButton(id).Ok()) << name;
    EXPECT_EQ(tester.requests, std::vector<std::uint8_t>{Code(name)}) << name;
  }
  tester.requests.clear();
  // Two kinds of silence: an ID the panel does not act on comes back as not handled, while the
  // format button is handled but changes only the field. Neither may send anything.
  EXPECT_FALSE(panel.OnButton(1046).handled);
  EXPECT_FALSE(panel.OnButton(kAutoIncreaseCheck).handled);
  EXPECT_TRUE(panel.OnButton(kFormatButton).Ok());
  EXPECT_TRUE(tester.requests.empty());
}

TEST_F(ParamPanelTest, WritesFollowTheTextAndNumberRules) {
  fields.SetText(1047, "ABCDEFGHIJKLMNOPQRST");  // serial number 1: 20 bytes
  fields.SetText(1056, "abc");                   // author
  fields.SetText(1051, "256");                   // month
  fields.SetText(1060, "65536");                 // range maximum
  fields.SetText(1063, "-1");                    // device type
  fields.SetText(1049, " 42x");                  // version
  fields.SetText(1050, "letters");               // year
  for (Param p : {Param::Serial1, Param::FwAuthor, Param::FwMonth, Param::RangeMax, Param::DeviceType,
                  Param::FwVer, Param::FwYear})
    ASSERT_TRUE(panel.Write(p).Ok());

  // The first 16 of the 20 bytes, A to P; the rest is cut without an error.
  EXPECT_EQ(Bytes(tester.LastSecondReport(0x41), 33, 48), "ABCDEFGHIJKLMNOP");
  // The author fills eight bytes, padded with zeros. The s suffix is needed because a plain
  // literal would end at the first zero.
  EXPECT_EQ(Bytes(tester.LastSecondReport(0xA1), 7, 14), "abc\0\0\0\0\0"s);
  // Numbers are reduced to the width of their field, not refused: 256 leaves 0 in one byte, 65536
  // leaves 0 in two, and -1 becomes 255.
  EXPECT_EQ(tester.LastSecondReport(0x81)[5], 0);
  EXPECT_EQ(Bytes(tester.LastSecondReport(0xD7), 22, 23), "\0\0"s);
  EXPECT_EQ(tester.LastSecondReport(0xDB)[26], 255);
  // Leading blanks and trailing letters are ignored, so " 42x" is sent as 42, high byte first:
  // 0x00, then 0x2A. Text without a number is sent as 0.
  EXPECT_EQ(Bytes(tester.LastSecondReport(0x61), 1, 2), "\0\x2A"s);
  EXPECT_EQ(Bytes(tester.LastSecondReport(0x71), 3, 4), "\0\0"s);

  // A read then shows what the tester keeps.
  fields.SetText(1047, "");
  // The fake answers with what the last SET sent, and the field was emptied, so the shortened text
  // can only have come back through the tester.
  ASSERT_TRUE(panel.Read(Param::Serial1).Ok());
  EXPECT_EQ(fields.Text(1047), "ABCDEFGHIJKLMNOP");
}

TEST_F(ParamPanelTest, ReadsShowUnsignedNumbersAndTheRunOffByte) {
  // 200 and 0xFFFF are chosen because their top bit is set: read as signed numbers they would show
  // as -56 and -1.
  tester.Answer(0x80)[5] = 200;  // month
  tester.Answer(0x60)[1] = 0xFF;  // version 65535
  tester.Answer(0x60)[2] = 0xFF;
  tester.Answer(0xD6)[21] = 2;   // run-off type
  ASSERT_TRUE(panel.Read(Param::FwMonth).Ok());
  ASSERT_TRUE(panel.Read(Param::FwVer).Ok());
  ASSERT_TRUE(panel.Read(Param::RunoffType).Ok());
  EXPECT_EQ(fields.Text(1051), "200");
  EXPECT_EQ(fields.Text(1049), "65535");
  EXPECT_TRUE(fields.Checked(kRunoffCheck));

  ASSERT_TRUE(panel.Write(Param::RunoffType).Ok());
  const HidReport& sent = tester.LastSecondReport(0xD5);
  // The tester held 2, but the check box keeps only on or off, so the write sends 1. All other
  // bytes of the report have to be zero.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], i == 21 ? 1 : 0) << i;

  tester.Answer(0xD6)[21] = 0;
  ASSERT_TRUE(panel.Read(Param::RunoffType).Ok());
  EXPECT_FALSE(fields.Checked(kRunoffCheck));
}

TEST_F(ParamPanelTest, AllSetWritesFourteenStepsInOrder) {
  const PanelResult result = panel.AllSet();
  EXPECT_TRUE(result.Ok()) << result.status;
  // The 0x50 after 0x51 is the read-back of serial number 2. It comes straight after its write and
  // not at the end, and it is the one request here that is not a step of its own.
  const std::vector<std::uint8_t> expected = {0x41, 0x51, 0x50, 0x61, 0x71, 0x81, 0x91, 0xF2,
                                              0xD5, 0xA1, 0xD1, 0xD7, 0xD9, 0xDB, 0xE1};
  EXPECT_EQ(tester.requests, expected);
  EXPECT_EQ(tester.written.size(), 14u * 2 + 1);  // fourteen SETs of two reports, one GET

  // Every field empty, check boxes clear: zero bytes and zeros, serial number 2 as #0000.
  EXPECT_EQ(Bytes(tester.LastSecondReport(0x41), 33, 48), std::string(16, '\0'));
  EXPECT_EQ(Bytes(tester.LastSecondReport(0x51), 49, 64), "#0000"s + std::string(11, '\0'));
  EXPECT_EQ(Bytes(tester.LastSecondReport(0xE1), 49, 64), std::string(16, '\0'));
  EXPECT_EQ(tester.LastSecondReport(0xD5)[21], 0);
  // The field was empty before: it now shows the text that was sent and read back.
  EXPECT_EQ(fields.Text(kSerial2Field), "#0000");
  EXPECT_EQ(result.status, "All Set: 完成");
}

TEST_F(ParamPanelTest, AutoIncreaseGivesConsecutiveUnitsTheirNumbers) {
  fields.SetText(kSerial2Field, "AB#0007");
  ASSERT_TRUE(panel.Format().Ok());
  EXPECT_EQ(fields.Text(kSerial2Field), "-20240607#0007");  // no "-" before: empty head
  // Only the date between the "-" and the "#" is replaced. The prefix "AB" and the running number
  // stay.
  fields.SetText(kSerial2Field, "AB-20110101#0007");
  ASSERT_TRUE(panel.Format().Ok());
  EXPECT_EQ(fields.Text(kSerial2Field), "AB-20240607#0007");

  fields.SetChecked(kAutoIncreaseCheck, true);
  ASSERT_TRUE(panel.AllSet().Ok());
  // The number is raised before it is sent, so 0007 in the field goes out as 0008. Afterwards the
  // field shows the number of the unit just written, not of the next one.
  EXPECT_EQ(fields.Text(kSerial2Field), "AB-20240607#0008");
  ASSERT_TRUE(panel.AllSet().Ok());
  EXPECT_EQ(fields.Text(kSerial2Field), "AB-20240607#0009");

  fields.SetChecked(kAutoIncreaseCheck, false);
  // With the box clear the serial number is written as it stands, so a unit can be written again
  // under the same number.
  ASSERT_TRUE(panel.OnButton(1015).Ok());
  EXPECT_EQ(fields.Text(kSerial2Field), "AB-20240607#0009");
}

TEST_F(ParamPanelTest, FieldShowsOnlyWhatTheTesterKept) {
  fields.SetText(kSerial2Field, "ABC-20240607#0000");  // 17 bytes
  ASSERT_TRUE(panel.WriteSerial2().Ok());
  // The cut takes the last digit of the running number, and the read-back makes that visible in
  // the field. The second write then sends 16 bytes, which come back unchanged.
  EXPECT_EQ(fields.Text(kSerial2Field), "ABC-20240607#000");
  ASSERT_TRUE(panel.WriteSerial2().Ok());
  EXPECT_EQ(fields.Text(kSerial2Field), "ABC-20240607#000");
}

// Cut to 16 bytes, every unit's number would end alike: refused before anything goes out.
TEST_F(ParamPanelTest, AutoIncreasedSerialTooLongIsRefusedBeforeAnythingIsSent) {
  fields.SetText(kSerial2Field, "ABC-20240607#0000");  // 17 bytes
  fields.SetChecked(kAutoIncreaseCheck, true);
  // Both ways of writing serial number 2 have to refuse. For AllSet this means checking the length
  // before its first step, since serial number 1 would otherwise already be in the tester.
  for (auto action : {&ParamPanel::WriteSerial2, &ParamPanel::AllSet}) {
    const PanelResult result = (panel.*action)();
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(tester.written.empty());
    EXPECT_NE(result.status.find("17 字节"), std::string::npos) << result.status;
    EXPECT_NE(result.status.find("请缩短前缀"), std::string::npos) << result.status;
    ASSERT_TRUE(result.messageBox.has_value());
    // A refusal uses up no number, so the operator can shorten the prefix and go on from the same
    // one.
    EXPECT_EQ(fields.Text(kSerial2Field), "ABC-20240607#0000");
  }
  fields.SetText(kSerial2Field, "AB-20240607#0000");  // 16 bytes fit
  EXPECT_TRUE(panel.WriteSerial2().Ok());
}

TEST_F(ParamPanelTest, GetWithoutAnswerLeavesTheFieldAndSaysSo) {
  fields.SetText(1049, "123");
  // A value different from the field's "123": if the answer got through after all, the field would
  // show 9.
  tester.Answer(0x60)[2] = 9;
  tester.mute.insert(0x60);
  const PanelResult result = panel.OnButton(1016);
  EXPECT_FALSE(result.Ok());
  EXPECT_EQ(result.failed, std::vector<std::string>{"GET_FW_VER"});
  EXPECT_EQ(result.status, "GET_FW_VER: 测试仪无应答");
  EXPECT_EQ(fields.Text(1049), "123");
}

// Without a confirmed answer the field takes the number sent, so the next unit gets the next one.
TEST_F(ParamPanelTest, UnansweredReadBackTakesTheSentSerialAndSaysItIsUnverified) {
  fields.SetText(kSerial2Field, "AB#0007");
  fields.SetChecked(kAutoIncreaseCheck, true);
  // Only the read-back is silent. The SET itself is acknowledged, so the failure list below names
  // GET_SERIAL_2 alone.
  tester.mute.insert(0x50);
  const PanelResult result = panel.WriteSerial2();
  EXPECT_EQ(Bytes(tester.LastSecondReport(0x51), 49, 55), "AB#0008");
  EXPECT_EQ(fields.Text(kSerial2Field), "AB#0008");
  EXPECT_TRUE(result.serial2Unverified);
  EXPECT_EQ(result.failed, std::vector<std::string>{"GET_SERIAL_2"});
  EXPECT_EQ(result.status, "SET_SERIAL_2: GET_SERIAL_2 测试仪无应答，序列号2未能核实");
}

// An issuer (the line) hands out a number and hears how its write went; when it cannot keep that
// outcome, the operator is told beside the action's status, and the status never reads as plain done.
class ScriptedIssuer : public SerialIssuer {
 public:
  std::string unkept;                // what Written() answers
  std::vector<bool> outcomes;        // what it was told
  // Hands out the same number whatever is asked, so the expected text does not depend on the field
  // or the check box.
  Issued Issue(std::string_view, bool) override { return {"LN-0042", {}}; }
  // An empty answer means that the outcome was kept; any other text is the reason that ends up in
  // the panel's status.
  std::string Written(const Issued& issued, bool written) override {
    EXPECT_EQ(issued.text, "LN-0042");
    outcomes.push_back(written);
    return unkept;
  }
};

TEST_F(ParamPanelTest, TheIssuerHearsEachWriteAndAnOutcomeItCannotKeepIsSaid) {
  const struct {
    const char* what;
    bool muteReadBack;
    const char* unkept;
    const char* status;
  } cases[] = {
      {"written and kept", false, "", "SET_SERIAL_2: 完成"},
      {"written, not kept", false, "server closed the connection",
       "SET_SERIAL_2: 完成，线服务器未能记下序列号2的写入结果：server closed the connection"},
      {"unverified, not kept", true, "server closed the connection",
       "SET_SERIAL_2: GET_SERIAL_2 测试仪无应答，序列号2未能核实，线服务器未能记下序列号2的写入结果：server closed the "
       "connection"},
  };
  for (const auto& c : cases) {
    // A new issuer for each row, so its list of outcomes holds this row's write alone.
    ScriptedIssuer issuer;
    issuer.unkept = c.unkept;
    panel.SetSerialIssuer(&issuer);
    // The tester is shared by the rows, so silence set for one would carry over into the next.
    tester.mute.clear();
    if (c.muteReadBack) tester.mute.insert(0x50);
    const PanelResult result = panel.WriteSerial2();
    // The outcome follows the read-back, not the acknowledgement: with 0x50 silent the SET was
    // still answered, yet the issuer hears false.
    EXPECT_EQ(issuer.outcomes, std::vector<bool>{!c.muteReadBack}) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    // The issuer is destroyed at the end of this pass while the panel lives on, so the pointer has
    // to be taken back first. The checks above are EXPECTs, so a failed one does not skip this.
    panel.SetSerialIssuer(nullptr);
  }
}

TEST_F(ParamPanelTest, AllSetRunsEveryStepAndNamesEveryFailure) {
  tester.muteAll = true;
  fields.SetText(kSerial2Field, "AB#0001");
  const PanelResult result = panel.AllSet();
  EXPECT_FALSE(result.Ok());
  // Every step goes out and waits for its own answer; SET_FW_USER_ID expects none, so only it is
  // done.
  const std::vector<std::string> expected = {
      "SET_SERIAL_1",      "SET_SERIAL_2",       "GET_SERIAL_2",  "SET_FW_VER",      "SET_FW_YEAR",
      "SET_FW_MONTH",      "SET_FW_DATE",        "SET_RAWDATA_SPEED", "SET_FW_RUNOFF_TYPE",
      "SET_FW_AUTHOR",     "SET_FW_LCD_LOGO",    "SET_RANGE_MAX", "SET_RANGE_MIN",   "SET_DEVICE_TYPE"};
  // Fourteen names, but not the fourteen steps: thirteen SETs and the read-back GET_SERIAL_2. The
  // remaining step, the user ID, is the "1/14" in the status.
  EXPECT_EQ(result.failed, expected);
  EXPECT_TRUE(result.serial2Unverified);
  EXPECT_EQ(fields.Text(kSerial2Field), "AB#0001");
  EXPECT_EQ(result.status,
            "All Set: 1/14 完成；SET_SERIAL_1、SET_SERIAL_2、GET_SERIAL_2、SET_FW_VER、SET_FW_YEAR、SET_FW_MONTH、"
            "SET_FW_DATE、SET_RAWDATA_SPEED、SET_FW_RUNOFF_TYPE、SET_FW_AUTHOR、SET_FW_LCD_LOGO、SET_RANGE_MAX、"
            "SET_RANGE_MIN、SET_DEVICE_TYPE 无应答，序列号2未能核实");
}

TEST_F(ParamPanelTest, HiddenButtonsSendTheirFixedData) {
  ASSERT_TRUE(panel.SetLcdString().Ok());
  // Byte 0 is zero and the 32 characters of text follow from byte 1.
  EXPECT_EQ(Bytes(tester.LastSecondReport(0xD2), 0, 32), "\0"s + "1234567890ABCDEFA234567890ABCDEF");
  ASSERT_TRUE(panel.SetLedStatus().Ok());
  EXPECT_EQ(Bytes(tester.LastSecondReport(0xD3), 0, 4), "\0\1\0\1\0"s);

  // A reference into the fake's stored answer, so the bytes set below are what the next GET
  // returns.
  HidReport& led = tester.Answer(0xD4);
  led[1] = 255;
  led[2] = 0;
  led[3] = 7;
  const PanelResult shown = panel.OnButton(kLedGetButton);
  ASSERT_TRUE(shown.messageBox.has_value());
  EXPECT_EQ(*shown.messageBox, "255,0,7");

  tester.muteAll = true;
  const PanelResult silent = panel.GetLedStatus();
  // Without an answer no message box may appear, since it would show values the tester never gave.
  EXPECT_FALSE(silent.messageBox.has_value());
  EXPECT_EQ(silent.status, "GET_FW_LED_STATUS: 测试仪无应答");
}

TEST_F(ParamPanelTest, ReadAllFillsEveryFieldFromTheTester) {
  MemoryParamFields source;
  source.SetText(1047, "S1");
  source.SetText(1048, "S2#0003");
  source.SetText(1049, "1");
  source.SetText(1050, "2012");
  source.SetText(1051, "6");
  source.SetText(1052, "7");
  source.SetText(1053, "8");
  source.SetChecked(kRunoffCheck, true);
  source.SetText(1056, "auth");
  source.SetText(1059, "logo");
  source.SetText(1060, "4000");
  source.SetText(1061, "100");
  source.SetText(1063, "3");
  source.SetText(1072, "user");
  // A second panel on the same link but with its own fields: its AllSet loads the fake tester,
  // which then answers each GET with the matching SET's data.
  ParamPanel writer(link, source);
  ASSERT_TRUE(writer.AllSet().Ok());

  const PanelResult result = panel.ReadAll();
  // The fixture's own fields were empty until now, so equal values must have made the whole way
  // through the tester. The source values fit their fields, so none comes back cut or reduced.
  ASSERT_TRUE(result.Ok()) << result.status;
  for (const ParamRow& row : ParamRows) {
    if (row.kind == ParamKind::Check)
      EXPECT_TRUE(fields.Checked(row.fieldId));
    else
      EXPECT_EQ(fields.Text(row.fieldId), source.Text(row.fieldId)) << row.readText;
  }
}

}  // namespace
}  // namespace sondrix
