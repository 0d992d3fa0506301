// All Set and the running number against the simulated tester, read through the protocol trace.
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

#include "DeviceCommands.h"
#include "MemoryParamFields.h"
#include "ParamPanel.h"
#include "ProtocolTrace.h"
#include "SimBackend.h"
#include "TraceLines.h"
#include "hiddata.h"

namespace sondrix {
namespace {

// The commands in a trace, by name, read in the exact rhythm: a trace that breaks it fails the test.
std::vector<std::string> CommandsIn(const std::string& trace) {
  return test::CommandNames(test::TracedCommands(trace));
}

class ParamSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.SetRealTimeouts(false);
    link.SetTrace(&trace);
    ASSERT_TRUE(link.OpenMachine(0));
    traceText.str("");
  }

  std::string SimText(std::string_view field) const {
    const auto value = sim.Field(0, field);
    return value && !value->texts.empty() ? value->texts[0] : "<none>";
  }
  std::int32_t SimNumber(std::string_view field) const {
    const auto value = sim.Field(0, field);
    return value && !value->numbers.empty() ? value->numbers[0] : -1;
  }

  SimBackend sim{{0}};
  std::ostringstream traceText;
  ProtocolTrace trace{traceText};
  hiddata_ex link{sim};
  MemoryParamFields fields;
  ParamPanel panel{link, fields, [] { return LocalDate{2024, 6, 7}; }};
};

TEST_F(ParamSimTest, AllSetSendsFourteenWritesInOrderAndTheTesterKeepsThem) {
  fields.SetText(1047, "SN1-0001");
  fields.SetText(1048, "AB-20240607#0041");
  fields.SetText(1049, "258");
  fields.SetText(1050, "2012");
  fields.SetText(1051, "6");
  fields.SetText(1052, "7");
  fields.SetText(1053, "300");  // 44 on the device
  fields.SetChecked(kRunoffCheck, true);
  fields.SetText(1056, "author-long");
  fields.SetText(1059, "LOGO");
  fields.SetText(1060, "70000");  // 4464
  fields.SetText(1061, "-1");     // 65535
  fields.SetText(1063, "3");
  fields.SetText(1072, "user");
  fields.SetChecked(kAutoIncreaseCheck, true);

  const PanelResult result = panel.AllSet();
  ASSERT_TRUE(result.Ok()) << result.status;
  const std::vector<std::string> expected = {
      "SET_SERIAL_1",  "SET_SERIAL_2",       "GET_SERIAL_2",  "SET_FW_VER",      "SET_FW_YEAR",
      "SET_FW_MONTH",  "SET_FW_DATE",        "SET_RAWDATA_SPEED", "SET_FW_RUNOFF_TYPE",
      "SET_FW_AUTHOR", "SET_FW_LCD_LOGO",    "SET_RANGE_MAX", "SET_RANGE_MIN",   "SET_DEVICE_TYPE",
      "SET_FW_USER_ID"};
  EXPECT_EQ(CommandsIn(traceText.str()), expected);

  EXPECT_EQ(SimText("SERIAL_1"), "SN1-0001");
  EXPECT_EQ(SimText("SERIAL_2"), "AB-20240607#0042");
  EXPECT_EQ(fields.Text(kSerial2Field), "AB-20240607#0042");
  EXPECT_EQ(SimNumber("FW_VER"), 258);
  EXPECT_EQ(SimNumber("FW_YEAR"), 2012);
  EXPECT_EQ(SimNumber("RAWDATA_SPEED"), 44);
  EXPECT_EQ(SimNumber("FW_RUNOFF_TYPE"), 1);
  EXPECT_EQ(SimText("FW_AUTHOR"), "author-l");
  EXPECT_EQ(SimNumber("RANGE_MAX"), 4464);
  EXPECT_EQ(SimNumber("RANGE_MIN"), 65535);
  EXPECT_EQ(SimText("FW_USER_ID"), "user");
}

TEST_F(ParamSimTest, ConsecutiveUnitsGetConsecutiveNumbers) {
  fields.SetText(kSerial2Field, "AB#0007");
  ASSERT_TRUE(panel.Format().Ok());
  fields.SetChecked(kAutoIncreaseCheck, true);
  for (const char* next : {"-20240607#0008", "-20240607#0009", "-20240607#0010"}) {
    ASSERT_TRUE(panel.OnButton(kAllSetButton).Ok());
    EXPECT_EQ(fields.Text(kSerial2Field), next);
    EXPECT_EQ(SimText("SERIAL_2"), next);
  }
}

// A late answer to SET_SERIAL_2 (or to its read-back) must not give the next unit the same number:
// one late answer is recovered in step (the number verified), answers late at every try leave it
// unverified, and either way the next unit gets the next number.
TEST_F(ParamSimTest, LateSerialAcknowledgementNeverRepeatsANumber) {
  const struct {
    const char* late;
    bool everyTry;
    bool unverified;
  } cases[] = {
      {"SET_SERIAL_2", false, false},
      {"GET_SERIAL_2", false, false},
      {"SET_SERIAL_2", true, true},
      {"GET_SERIAL_2", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.late) + (c.everyTry ? ", every try" : ", once"));
    fields.SetText(kSerial2Field, "AB#0007");
    fields.SetChecked(kAutoIncreaseCheck, true);
    std::vector<std::string> sent;
    // The first unit: the answer of `late` misses its read (every answer until the next command).
    bool armed = true;
    link.SetExchangeObserver([&](const CommandSpec& cmd) {
      sim.SetFaults(0, {});
      if (armed && cmd.name == c.late) {
        if (c.everyTry)
          sim.SetFaults(0, SimFaults{0, 1, 0, 0, 0});
        else
          sim.DelayNextAnswer(0);
        armed = false;
      }
    });
    const PanelResult first = panel.WriteSerial2();
    EXPECT_EQ(first.serial2Unverified, c.unverified);
    EXPECT_EQ(first.status.find("序列号2未能核实") != std::string::npos, c.unverified) << first.status;
    sent.push_back(SimText("SERIAL_2"));
    ASSERT_TRUE(panel.WriteSerial2().Ok());
    sent.push_back(SimText("SERIAL_2"));
    EXPECT_EQ(sent, (std::vector<std::string>{"AB#0008", "AB#0009"}));
    link.SetExchangeObserver(nullptr);
    sim.SetFaults(0, {});
  }
}

TEST_F(ParamSimTest, NumberThatDoesNotFitGoesOutAsItsLowBitsAndTheStatusSaysSo) {
  const struct {
    int field;
    const char* text;
    Param param;
    const char* simField;
    std::int32_t held;   // what the tester holds afterwards
    const char* status;  // UTF-8
  } cases[] = {
      {1051, "300", Param::FwMonth, "FW_MONTH", 44, "SET_FW_MONTH: 已写入 44（300 超出 0..255）"},
      {1060, "70000", Param::RangeMax, "RANGE_MAX", 4464, "SET_RANGE_MAX: 已写入 4464（70000 超出 0..65535）"},
      {1063, "-1", Param::DeviceType, "DEVICE_TYPE", 255, "SET_DEVICE_TYPE: 已写入 255（-1 超出 0..255）"},
      {1049, "65535", Param::FwVer, "FW_VER", 65535, "SET_FW_VER: 完成"},
      {1052, "12ab", Param::FwDate, "FW_DATE", 12, "SET_FW_DATE: 完成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fields.SetText(c.field, c.text);
    const PanelResult result = panel.Write(c.param);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(SimNumber(c.simField), c.held);
    EXPECT_EQ(fields.Text(c.field), c.text);  // the field keeps what the operator typed
  }

  // All Set names every number that did not fit after its verdict; a silent tester writes none.
  const PanelResult all = panel.AllSet();
  EXPECT_TRUE(all.Ok());
  EXPECT_EQ(all.status, "All Set: 完成，SET_FW_MONTH: 已写入 44（300 超出 0..255），"
                        "SET_RANGE_MAX: 已写入 4464（70000 超出 0..65535），"
                        "SET_DEVICE_TYPE: 已写入 255（-1 超出 0..255）");
  sim.SetMuted(0, true);
  const PanelResult mute = panel.Write(Param::FwMonth);
  EXPECT_EQ(mute.status, "SET_FW_MONTH: 测试仪无应答");
  EXPECT_TRUE(mute.notes.empty());
}

TEST_F(ParamSimTest, MuteTesterLeavesEveryFieldAndNamesEveryStep) {
  fields.SetText(1049, "5");
  sim.SetMuted(0, true);
  const PanelResult read = panel.ReadAll();
  EXPECT_EQ(read.failed.size(), kParamRowCount);
  EXPECT_EQ(fields.Text(1049), "5");
  EXPECT_EQ(fields.Text(kSerial2Field), "");
}

// Steps whose answer came after the time-out are named as too slow, apart from those without any
// answer, and the status never calls the action done.
TEST_F(ParamSimTest, LateStepsAreNamedTooSlow) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<PanelResult()> action;
    const char* status;
  };
  // Answers late at every try of the named commands (and of their read-backs), in time otherwise.
  const auto lateFor = [&](std::vector<std::string> names) {
    link.SetExchangeObserver([&, names](const CommandSpec& c) {
      const bool late = std::find(names.begin(), names.end(), c.name) != names.end();
      sim.SetFaults(0, late ? SimFaults{0, 1, 0, 0, 0} : SimFaults{});
    });
  };
  const Case cases[] = {
      {"one write, late at every try", [&] { sim.SetFaults(0, {0, 1, 0}); },
       [&] { return panel.Write(Param::FwVer); }, "SET_FW_VER: 测试仪应答过慢"},
      {"one read, mute", [&] { sim.SetMuted(0, true); }, [&] { return panel.Read(Param::FwYear); },
       "GET_FW_YEAR: 测试仪无应答"},
      {"serial number 2, read-back late", [&] { lateFor({"GET_SERIAL_2"}); },
       [&] { return panel.WriteSerial2(); }, "SET_SERIAL_2: GET_SERIAL_2 测试仪应答过慢，序列号2未能核实"},
      {"All Set, three steps late", [&] { lateFor({"SET_SERIAL_2", "SET_FW_DATE", "SET_RANGE_MAX"}); },
       [&] { return panel.AllSet(); },
       "All Set: 11/14 完成；SET_SERIAL_2、SET_FW_DATE、SET_RANGE_MAX 应答过慢，序列号2未能核实"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.SetMuted(0, false);
    sim.SetFaults(0, {});
    link.SetExchangeObserver(nullptr);
    fields.SetText(kSerial2Field, "AB#0001");
    fields.SetText(1050, "1999");
    c.fault();
    const PanelResult r = c.action();
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(fields.Text(1050), "1999") << "a read without its own answer changes no field";
  }
  link.SetExchangeObserver(nullptr);
}

}  // namespace
}  // namespace sondrix
