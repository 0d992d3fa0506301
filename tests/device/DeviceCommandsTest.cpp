// Every command of the table through the named operations of hiddata_ex against a recording fake:
// the exact reports written, the number of reads, and the values decoded from an answer.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "DeviceCommands.h"
#include "ProtocolTrace.h"
#include "RecordingHidBackend.h"
#include "hiddata.h"

namespace sondrix {
namespace {

using testing::RecordingHidBackend;
using Bytes = std::map<int, std::uint8_t>;  // the non-zero bytes of a report

// Turns a sparse byte map into a full report. Positions not named are zero, so a comparison with
// it also proves that nothing else was written.
HidReport Report(const Bytes& bytes) {
  HidReport r{};
  for (auto [i, v] : bytes) r[static_cast<std::size_t>(i)] = v;
  return r;
}

// The first report expected of each command: the same bytes at 1 and 2, with only the code at byte
// 3 differing.
Bytes Request(std::uint8_t code) { return {{1, 0x01}, {2, 0x29}, {3, code}}; }

// On a shared position the bytes of more win over those of base. base is a copy, so the caller's
// map is unchanged.
Bytes With(Bytes base, const Bytes& more) {
  for (auto [i, v] : more) base[i] = v;
  return base;
}

Bytes TextAt(int place, std::string_view text) {
  Bytes b;
  for (std::size_t i = 0; i < text.size(); ++i) b[place + static_cast<int>(i)] = static_cast<std::uint8_t>(text[i]);
  return b;
}

CommandValue Nums(std::vector<std::int32_t> n) { return CommandValue{std::move(n), {}}; }
CommandValue Txt(std::string t) { return CommandValue{{}, {std::move(t)}}; }
// 32 numbers with only the ends set. The first and last channel are enough to show a shifted
// start, a wrong byte order or a decoder that stops short.
CommandValue Channels(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> n(32, 0);
  n.front() = first;
  n.back() = last;
  return Nums(n);
}

// The named operations return arrays, single numbers, text or a bool. These adapters bring them to
// one type, so a single test body can compare them, and keep an empty optional as the sign of
// failure.
template <class A>
std::optional<CommandValue> AsValue(const std::optional<A>& a) {
  if (!a) return std::nullopt;
  CommandValue v;
  v.numbers.assign(a->begin(), a->end());
  return v;
}
template <class N>
std::optional<CommandValue> AsNumber(const std::optional<N>& n) {
  if (!n) return std::nullopt;
  return Nums({static_cast<std::int32_t>(*n)});
}
std::optional<CommandValue> AsText(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  return Txt(*t);
}
// A SET that worked yields an empty value rather than no value, which keeps it distinct from a
// failure.
std::optional<CommandValue> AsSet(bool ok) { return ok ? std::optional<CommandValue>(CommandValue{}) : std::nullopt; }

ChannelValues ChannelArg(std::uint16_t first, std::uint16_t last) {
  ChannelValues v{};
  v.front() = first;
  v.back() = last;
  return v;
}

// One row drives several tests: the named operation, its failure paths and, for a GET, the generic
// path. The fields that do not apply to a row's direction stay empty.
struct Case {
  std::string label;
  std::string_view command;
  std::uint8_t code;  // written here by hand, so a wrong code in the table shows
  std::function<std::optional<CommandValue>(hiddata_ex&)> call;
  Bytes second;        // SET: the second report expected
  Bytes answer;        // GET: the report the tester answers with
  CommandValue decoded;  // GET: the value expected from `answer`
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// 32 channels of two bytes fill bytes 1 to 64. Bytes 1 and 2 hold 34 12, which is 0x1234
// little-endian and 0x3412 big-endian; bytes 63 and 64 give 0x0201 or 0x0102. Byte 0 lies outside
// the data and must not reach a decoded value.
const Bytes kPageAnswer{{1, 0x34}, {2, 0x12}, {63, 0x01}, {64, 0x02}, {0, 0x55}};

// Positions and codes are spelled out here instead of taken from the command table, so the two
// check each other.
std::vector<Case> Cases() {
  LcdLine line1{};
  line1[0] = 'H';
  line1[1] = 'I';
  line1[15] = '!';  // zero bytes in between are copied as they are
  // Filled completely, so that bytes 17 to 32 show both where the first line ends and that all 16
  // characters are sent.
  LcdLine line2{};
  line2.fill('x');
  ChannelMask mask{};
  mask.front() = 1;
  mask.back() = 0xFF;
  // Numbers too large for their field keep their low bits: 300 becomes 44, -1 becomes 0xFF, and
  // 70000 - 65536 = 4464 goes out as 11 70. Two-byte numbers are big-endian except in GET_RAWDATA.
  // A second report either builds on the request, where a value may cover header bytes
  // (SET_FW_YEAR puts 07 DC over the code at byte 3), or starts from zeros. Stray bytes in the
  // answers, such as the X at 49, sit just past a field and catch a read that is too wide.
  return {
      // Page data.
      {"GET_RAWDATA little-endian", "GET_RAWDATA", 0xF0, [](hiddata_ex& l) { return AsValue(l.GET_RAWDATA()); }, {}, kPageAnswer, Channels(0x1234, 0x0201)},
      {"GET_REFDATA big-endian", "GET_REFDATA", 0x01, [](hiddata_ex& l) { return AsValue(l.GET_REFDATA()); }, {}, kPageAnswer, Channels(0x3412, 0x0102)},
      {"GET_THRESHOLDHIGH", "GET_THRESHOLDHIGH", 0x10, [](hiddata_ex& l) { return AsValue(l.GET_THRESHOLDHIGH()); }, {}, kPageAnswer, Channels(0x3412, 0x0102)},
      {"GET_THRESHOLDLOW", "GET_THRESHOLDLOW", 0x20, [](hiddata_ex& l) { return AsValue(l.GET_THRESHOLDLOW()); }, {}, kPageAnswer, Channels(0x3412, 0x0102)},
      {"GET_MASK reads bytes 1..32 only", "GET_MASK", 0x30, [](hiddata_ex& l) { return AsValue(l.GET_MASK()); }, {}, {{1, 1}, {32, 0xFF}, {33, 7}}, Channels(1, 255)},
      {"SET_REFDATA covers the header", "SET_REFDATA", 0x02, [](hiddata_ex& l) { return AsSet(l.SET_REFDATA(ChannelArg(0x1234, 0xABCD))); }, {{1, 0x12}, {2, 0x34}, {63, 0xAB}, {64, 0xCD}}, {}, {}},
      {"SET_THRESHOLDHIGH", "SET_THRESHOLDHIGH", 0x11, [](hiddata_ex& l) { return AsSet(l.SET_THRESHOLDHIGH(ChannelArg(1100, 1))); }, {{1, 0x04}, {2, 0x4C}, {64, 0x01}}, {}, {}},
      {"SET_THRESHOLDLOW", "SET_THRESHOLDLOW", 0x21, [](hiddata_ex& l) { return AsSet(l.SET_THRESHOLDLOW(ChannelArg(500, 0x0100))); }, {{1, 0x01}, {2, 0xF4}, {63, 0x01}}, {}, {}},
      {"SET_MASK leaves 33..64 zero", "SET_MASK", 0x31, [mask](hiddata_ex& l) { return AsSet(l.SET_MASK(mask)); }, {{1, 1}, {32, 0xFF}}, {}, {}},
      // Parameters.
      {"GET_SERIAL_1 without a zero byte", "GET_SERIAL_1", 0x40, [](hiddata_ex& l) { return AsText(l.GET_SERIAL_1()); }, {}, With(TextAt(33, "ABCDEFGHIJKLMNOP"), {{49, 'X'}}), Txt("ABCDEFGHIJKLMNOP")},
      {"SET_SERIAL_1 cut to 16", "SET_SERIAL_1", 0x41, [](hiddata_ex& l) { return AsSet(l.SET_SERIAL_1("ABCDEFGHIJKLMNOPQRST")); }, With(Request(0x41), TextAt(33, "ABCDEFGHIJKLMNOP")), {}, {}},
      {"SET_SERIAL_1 short, zero-padded", "SET_SERIAL_1", 0x41, [](hiddata_ex& l) { return AsSet(l.SET_SERIAL_1("12345")); }, With(Request(0x41), TextAt(33, "12345")), {}, {}},
      {"GET_SERIAL_2 up to the first zero", "GET_SERIAL_2", 0x50, [](hiddata_ex& l) { return AsText(l.GET_SERIAL_2()); }, {}, With(TextAt(49, "S2ab"), {{54, 'Z'}}), Txt("S2ab")},
      {"SET_SERIAL_2", "SET_SERIAL_2", 0x51, [](hiddata_ex& l) { return AsSet(l.SET_SERIAL_2("xy")); }, With(Request(0x51), TextAt(49, "xy")), {}, {}},
      {"GET_FW_VER", "GET_FW_VER", 0x60, [](hiddata_ex& l) { return AsNumber(l.GET_FW_VER()); }, {}, {{1, 0x01}, {2, 0x02}, {3, 0x99}}, Nums({258})},
      {"SET_FW_VER over the header", "SET_FW_VER", 0x61, [](hiddata_ex& l) { return AsSet(l.SET_FW_VER(0x0102)); }, {{1, 0x01}, {2, 0x02}, {3, 0x61}}, {}, {}},
      {"GET_FW_YEAR", "GET_FW_YEAR", 0x70, [](hiddata_ex& l) { return AsNumber(l.GET_FW_YEAR()); }, {}, {{3, 0x07}, {4, 0xDC}}, Nums({2012})},
      {"SET_FW_YEAR over the code", "SET_FW_YEAR", 0x71, [](hiddata_ex& l) { return AsSet(l.SET_FW_YEAR(2012)); }, {{1, 0x01}, {2, 0x29}, {3, 0x07}, {4, 0xDC}}, {}, {}},
      {"GET_FW_MONTH", "GET_FW_MONTH", 0x80, [](hiddata_ex& l) { return AsNumber(l.GET_FW_MONTH()); }, {}, {{5, 12}, {6, 1}}, Nums({12})},
      {"SET_FW_MONTH low 8 bits", "SET_FW_MONTH", 0x81, [](hiddata_ex& l) { return AsSet(l.SET_FW_MONTH(300)); }, With(Request(0x81), {{5, 44}}), {}, {}},
      {"GET_FW_DATE", "GET_FW_DATE", 0x90, [](hiddata_ex& l) { return AsNumber(l.GET_FW_DATE()); }, {}, {{6, 31}}, Nums({31})},
      {"SET_FW_DATE -1", "SET_FW_DATE", 0x91, [](hiddata_ex& l) { return AsSet(l.SET_FW_DATE(-1)); }, With(Request(0x91), {{6, 0xFF}}), {}, {}},
      {"GET_FW_AUTHOR whole width", "GET_FW_AUTHOR", 0xA0, [](hiddata_ex& l) { return AsText(l.GET_FW_AUTHOR()); }, {}, With(TextAt(7, "AUTHOR12"), {{15, 'X'}}), Txt("AUTHOR12")},
      {"SET_FW_AUTHOR", "SET_FW_AUTHOR", 0xA1, [](hiddata_ex& l) { return AsSet(l.SET_FW_AUTHOR("abc")); }, With(Request(0xA1), TextAt(7, "abc")), {}, {}},
      {"GET_FW_LCD_LOGO", "GET_FW_LCD_LOGO", 0xD0, [](hiddata_ex& l) { return AsText(l.GET_FW_LCD_LOGO()); }, {}, TextAt(33, "LOGO"), Txt("LOGO")},
      {"SET_FW_LCD_LOGO", "SET_FW_LCD_LOGO", 0xD1, [](hiddata_ex& l) { return AsSet(l.SET_FW_LCD_LOGO("LOGO")); }, With(Request(0xD1), TextAt(33, "LOGO")), {}, {}},
      {"SET_FW_LCD_STRING from zero", "SET_FW_LCD_STRING", 0xD2, [line1, line2](hiddata_ex& l) { return AsSet(l.SET_FW_LCD_STRING(line1, line2)); }, With({{1, 'H'}, {2, 'I'}, {16, '!'}}, TextAt(17, "xxxxxxxxxxxxxxxx")), {}, {}},
      {"SET_FW_LED_STATUS from zero", "SET_FW_LED_STATUS", 0xD3, [](hiddata_ex& l) { return AsSet(l.SET_FW_LED_STATUS(1, 2, 3)); }, {{1, 1}, {2, 2}, {3, 3}}, {}, {}},
      {"GET_FW_LED_STATUS", "GET_FW_LED_STATUS", 0xD4, [](hiddata_ex& l) { return AsValue(l.GET_FW_LED_STATUS()); }, {}, {{1, 255}, {3, 7}}, Nums({255, 0, 7})},
      {"SET_FW_RUNOFF_TYPE from zero", "SET_FW_RUNOFF_TYPE", 0xD5, [](hiddata_ex& l) { return AsSet(l.SET_FW_RUNOFF_TYPE(1)); }, {{21, 1}}, {}, {}},
      {"GET_FW_RUNOFF_TYPE", "GET_FW_RUNOFF_TYPE", 0xD6, [](hiddata_ex& l) { return AsNumber(l.GET_FW_RUNOFF_TYPE()); }, {}, {{21, 3}}, Nums({3})},
      {"SET_RANGE_MAX 70000 as 4464", "SET_RANGE_MAX", 0xD7, [](hiddata_ex& l) { return AsSet(l.SET_RANGE_MAX(70000)); }, With(Request(0xD7), {{22, 0x11}, {23, 0x70}}), {}, {}},
      {"GET_RANGE_MAX unsigned", "GET_RANGE_MAX", 0xD8, [](hiddata_ex& l) { return AsNumber(l.GET_RANGE_MAX()); }, {}, {{22, 0xFF}, {23, 0xFE}}, Nums({65534})},
      {"SET_RANGE_MIN -1", "SET_RANGE_MIN", 0xD9, [](hiddata_ex& l) { return AsSet(l.SET_RANGE_MIN(-1)); }, With(Request(0xD9), {{24, 0xFF}, {25, 0xFF}}), {}, {}},
      {"GET_RANGE_MIN", "GET_RANGE_MIN", 0xDA, [](hiddata_ex& l) { return AsNumber(l.GET_RANGE_MIN()); }, {}, {{24, 0x00}, {25, 0x0A}}, Nums({10})},
      {"SET_DEVICE_TYPE", "SET_DEVICE_TYPE", 0xDB, [](hiddata_ex& l) { return AsSet(l.SET_DEVICE_TYPE(7)); }, With(Request(0xDB), {{26, 7}}), {}, {}},
      {"GET_DEVICE_TYPE", "GET_DEVICE_TYPE", 0xDC, [](hiddata_ex& l) { return AsNumber(l.GET_DEVICE_TYPE()); }, {}, {{26, 200}}, Nums({200})},
      {"GET_FW_USER_ID", "GET_FW_USER_ID", 0xE0, [](hiddata_ex& l) { return AsText(l.GET_FW_USER_ID()); }, {}, TextAt(49, "user"), Txt("user")},
      {"SET_FW_USER_ID reads nothing", "SET_FW_USER_ID", 0xE1, [](hiddata_ex& l) { return AsSet(l.SET_FW_USER_ID("uid")); }, With(Request(0xE1), TextAt(49, "uid")), {}, {}},
      {"GET_RAWDATA_SPEED", "GET_RAWDATA_SPEED", 0xF1, [](hiddata_ex& l) { return AsNumber(l.GET_RAWDATA_SPEED()); }, {}, {{20, 50}}, Nums({50})},
      {"SET_RAWDATA_SPEED low 8 bits", "SET_RAWDATA_SPEED", 0xF2, [](hiddata_ex& l) { return AsSet(l.SET_RAWDATA_SPEED(0x1FF)); }, With(Request(0xF2), {{20, 0xFF}}), {}, {}},
  };
}

class CommandCase : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    fake.devices.push_back(RecordingHidBackend::Tester("/dev/hidraw7", L"VERSION2"));
    ASSERT_TRUE(link.OpenMachine(0));
  }
  // The tester answers once the command's last report has come: the request of a GET, the second
  // report of a SET. A SET's answer is junk the link must not look at.
  void AnswerWith(const Case& c) {
    const CommandSpec& spec = *FindCommand(c.command);
    const std::size_t reportsPerCommand = spec.direction == CommandDirection::Get ? 1 : 2;
    // respond keeps its own copy of the answer. For a SET, one write gives 1 % 2 = 1 and no
    // answer, and two give 0, so the answer goes out; for a GET the remainder by 1 is 0 at once.
    // This relies on the fake recording a report before it asks respond.
    fake.respond = [this, &spec, reportsPerCommand, answer = Report(c.answer)](const HidReport&) -> std::optional<HidReport> {
      if (fake.writes.size() % reportsPerCommand != 0) return std::nullopt;
      if (spec.direction == CommandDirection::Set) return Report({{1, 0xEE}, {2, 0xEE}});
      return answer;
    };
  }

  // Declared before link, so it exists when link is built on it and is destroyed after it.
  RecordingHidBackend fake;
  hiddata_ex link{fake};
};

TEST_P(CommandCase, NamedOperationWritesReadsAndDecodes) {
  const Case& c = GetParam();
  const CommandSpec& spec = *FindCommand(c.command);
  AnswerWith(c);
  const auto result = c.call(link);

  ASSERT_TRUE(result.has_value());
  const bool isSet = spec.direction == CommandDirection::Set;
  ASSERT_EQ(fake.writes.size(), isSet ? 2u : 1u);
  EXPECT_EQ(fake.writes[0], Report(Request(c.code)));
  if (isSet) {
    EXPECT_EQ(ProtocolTrace::Hex(fake.writes[1]), ProtocolTrace::Hex(Report(c.second)));
    // A SET still reads one answer, though its content is ignored. SET_FW_USER_ID is the exception
    // and ends after its second write.
    EXPECT_EQ(fake.reads, c.command == "SET_FW_USER_ID" ? 0 : 1);
    EXPECT_EQ(*result, CommandValue{});
  } else {
    EXPECT_EQ(fake.reads, 1);
    EXPECT_EQ(*result, c.decoded);
  }
}

// Uses a separate backend with no devices, as the fixture's own has one. Opening fails, and the
// operation must then report failure instead of an empty or zero value.
TEST_P(CommandCase, FailsWithoutADevice) {
  const Case& c = GetParam();
  RecordingHidBackend empty;
  hiddata_ex none(empty);
  EXPECT_FALSE(none.OpenMachine(0));
  EXPECT_FALSE(c.call(none).has_value());
}

TEST_P(CommandCase, FailsWhenTheAnswerDoesNotCome) {
  const Case& c = GetParam();
  const auto result = c.call(link);  // no responder: every read times out
  if (c.command == "SET_FW_USER_ID")
    EXPECT_TRUE(result.has_value()) << "it expects no answer";
  else
    EXPECT_FALSE(result.has_value());
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two labels must not differ in punctuation alone. "SET_FW_DATE -1" becomes SET_FW_DATE__1.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // The cast is needed because isalnum is undefined for negative char values other than EOF.
  for (char ch : info.param.label) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandCase, ::testing::ValuesIn(Cases()), CaseName);

// Checks both directions: each case names a command in the table with the code written by hand,
// and each table row has a case, so a new command needs one in Cases(). The codes must also differ
// from each other.
TEST(CommandTable, EveryRowHasACaseAndItsOwnCode) {
  std::set<std::string_view> covered;
  for (const Case& c : Cases()) {
    covered.insert(c.command);
    ASSERT_NE(FindCommand(c.command), nullptr) << c.command;
    EXPECT_EQ(FindCommand(c.command)->code, c.code) << c.command;
  }
  std::set<std::uint8_t> codes;
  for (const CommandSpec& spec : kDeviceCommands) {
    EXPECT_TRUE(covered.count(spec.name)) << spec.name << " has no case";
    EXPECT_TRUE(codes.insert(spec.code).second) << spec.name << " repeats a code";
    // The last usable byte is 64, so place + width may reach 65 at most; a field starting at byte
    // 1 can be 64 wide.
    EXPECT_LE(spec.place + spec.width, 65) << spec.name;
  }
}

// The generic path that sondrix-cli uses decodes every GET as its named operation does.
TEST(CommandTable, GenericExecuteDecodesEveryGet) {
  // A new backend and link per case, so no report or answer carries over. A GET sends a single
  // request, so respond can answer every report at once.
  for (const Case& c : Cases()) {
    const CommandSpec& spec = *FindCommand(c.command);
    if (spec.direction != CommandDirection::Get) continue;
    RecordingHidBackend fake;
    fake.devices.push_back(RecordingHidBackend::Tester("p", L"VERSION2"));
    fake.respond = [answer = Report(c.answer)](const HidReport&) { return answer; };
    hiddata_ex link(fake);
    ASSERT_TRUE(link.OpenMachine(0));
    EXPECT_EQ(link.Execute(spec), c.decoded) << c.label;
  }
}

// Refused are text for a number, 2 numbers where 32 are needed, and any value for a GET, which has
// no second report.
TEST(CommandTable, SecondReportRefusesAValueOfTheWrongShape) {
  EXPECT_FALSE(EncodeSecondReport(Command("SET_FW_VER"), Txt("1")));
  EXPECT_FALSE(EncodeSecondReport(Command("SET_REFDATA"), Nums({1, 2})));
  EXPECT_FALSE(EncodeSecondReport(Command("GET_FW_VER"), Nums({1})));
  RecordingHidBackend fake;
  fake.devices.push_back(RecordingHidBackend::Tester("p", L"VERSION2"));
  hiddata_ex link(fake);
  ASSERT_TRUE(link.OpenMachine(0));
  // The shape has to be checked before the first report goes out; otherwise the device would hold
  // a request whose second report never comes.
  EXPECT_FALSE(link.Execute(Command("SET_FW_LED_STATUS"), Nums({1, 2})));
  EXPECT_TRUE(fake.writes.empty()) << "nothing half-sent";
}

}  // namespace
}  // namespace sondrix
