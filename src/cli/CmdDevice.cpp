// The device commands of sondrix-cli: list, get, set, readings.
#include <cctype>
#include <chrono>
#include <ostream>
#include <thread>

#include "Commands.h"
#include "DeviceCommands.h"
#include "Gbk.h"
#include "HidBackend.h"
#include "LiveSession.h"
#include "TextRules.h"
#include "Printable.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The names that `get` or `set` take, for the usage message.
std::string NamesWith(std::string_view prefix) {
  std::string names;
  for (const CommandSpec& c : kDeviceCommands) {
    if (c.name.substr(0, 4) != prefix) continue;
    if (!names.empty()) names += ' ';
    names += c.name.substr(4);
  }
  return names;
}

// No answer, or (the link saw it come after the time-out) one that came too late to be taken, or a
// write whose answer came too late and which cannot be read back: never reported as done.
int NoAnswer(CliContext& ctx, const hiddata_ex& link, std::string_view command = {}) {
  if (link.LastUnconfirmed())
    ctx.Err() << "sondrix-cli: " << UnconfirmedText(command, link.Timeout()) << '\n';
  else if (link.LateAnswerMs() > 0)
    ctx.Err() << "sondrix-cli: " << TooSlowText(link.LateAnswerMs(), link.Timeout()) << '\n';
  else
    ctx.Err() << "sondrix-cli: "
              << Arg(translate("sondrix-cli", "机号 %1 的测试仪没有应答"), {std::to_string(ctx.Options().machine)}) << '\n';
  return kExitNoTester;
}

std::string Join(const std::vector<std::int32_t>& numbers, char separator) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += separator;
    out += std::to_string(numbers[i]);
  }
  return out;
}

// An optional sign and one or more decimal digits, nothing else.
bool WholeDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int CmdList(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "list", args, 0, given)) return kExitUsage;
  HidBackend* backend = ctx.Backend();
  if (!backend) return kExitNoTester;
  int found = 0;
  for (const HidDeviceInfo& d : backend->Enumerate()) {
    if (d.vendorId != TesterVendorId || d.productId != TesterProductId || !d.hasManufacturer || !d.hasProduct ||
        hiddata::NarrowDeviceString(d.product) != TesterProductString)
      continue;
    const std::string manufacturer = hiddata::NarrowDeviceString(d.manufacturer);
    for (int m = 0; m < kMachineCount; ++m) {
      if (manufacturer != MachineStringTable[static_cast<std::size_t>(m)]) continue;
      ctx.Out() << m << ' ' << manufacturer << ' ' << d.path << '\n';
      ++found;
    }
  }
  if (found == 0) {
    ctx.Err() << "sondrix-cli: " << translate("sondrix-cli", "没有连接测试仪") << '\n';
    return kExitNoTester;
  }
  return kExitOk;
}

int CmdGet(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "get", args, 0, given)) return kExitUsage;
  if (given.operands.size() != 1) return UsageError(ctx, "get", Arg(translate("sondrix-cli", "get 需要一个 NAME：%1"), {NamesWith("GET_")}));
  const CommandSpec* spec = FindCommand("GET_" + Upper(args[0]));
  if (!spec) return UsageError(ctx, "get", Arg(translate("sondrix-cli", "没有名为 %1 的值；可用的名称：%2"), {Printable(args[0]), NamesWith("GET_")}));
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  const auto value = link->Execute(*spec);
  if (!value) return NoAnswer(ctx, *link);
  if (!value->texts.empty())
    ctx.Out() << GbkToUtf8(value->texts[0]) << '\n';
  else
    ctx.Out() << Join(value->numbers, ',') << '\n';
  return kExitOk;
}

int CmdSet(CliContext& ctx, const Args& args) {
  if (args.empty()) return UsageError(ctx, "set", Arg(translate("sondrix-cli", "set 需要一个 NAME：%1"), {NamesWith("SET_")}));
  const CommandSpec* spec = FindCommand("SET_" + Upper(args[0]));
  if (!spec) return UsageError(ctx, "set", Arg(translate("sondrix-cli", "没有名为 %1 的值；可用的名称：%2"), {Printable(args[0]), NamesWith("SET_")}));
  const Args values(args.begin() + 1, args.end());
  const std::string name(spec->name.substr(4));

  CommandValue argument;
  if (const std::size_t n = NumberCount(spec->encoding)) {
    // Numbers may come as separate words or comma-separated; each must be wholly a decimal integer
    // (a typo such as 15OO is refused, not sent as 15). It is clamped to 32 bits and goes in as its
    // low 16 or 8 bits, as a field's number does.
    std::string all;
    for (const std::string& v : values) all += (all.empty() ? "" : ",") + v;
    std::string_view rest = all;
    while (!values.empty()) {
      const auto comma = rest.find(',');
      const std::string_view word = rest.substr(0, comma);
      if (!WholeDecimal(word))
        return UsageError(ctx, "set", Arg(translate("sondrix-cli", "%1：“%2”不是十进制整数"), {name, Printable(word)}));
      argument.numbers.push_back(ParseInt32(word));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (argument.numbers.size() != n)
      return UsageError(ctx, "set",
                   n == 1 ? Arg(translate("sondrix-cli", "%1 需要 1 个数字"), {name})
                          : Arg(translate("sondrix-cli", "%1 需要 %2 个以逗号分隔的数字"), {name, std::to_string(n)}));
  } else {
    const std::size_t t = TextCount(spec->encoding);
    if (values.size() != t)
      return UsageError(ctx, "set",
                   t == 1 ? Arg(translate("sondrix-cli", "%1 需要 1 段文字"), {name})
                          : Arg(translate("sondrix-cli", "%1 需要 %2 段文字"), {name, std::to_string(t)}));
    const std::size_t width = spec->width / t;  // the two LCD lines share their field
    for (const std::string& v : values) {
      auto gbk = Utf8ToGbk(v);
      if (!gbk) return UsageError(ctx, "set", Arg(translate("sondrix-cli", "“%1”无法用代码页 936（GBK）写出"), {Printable(v)}));
      // Refused rather than cut: a cut loses the end silently and may split a double-byte character.
      if (gbk->size() > width)
        return UsageError(ctx, "set", Arg(translate("sondrix-cli", "%1：“%2”在代码页 936 中占 %3 字节；该字段只能容纳 %4 字节"),
                                     {name, Printable(v), std::to_string(gbk->size()), std::to_string(width)}));
      argument.texts.push_back(std::move(*gbk));
    }
  }
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  if (!link->Execute(*spec, argument)) return NoAnswer(ctx, *link, spec->name);
  return kExitOk;
}

int CmdReadings(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "readings", args, 0, given)) return kExitUsage;
  const int count = given.Integer("--count").value_or(0);  // 0: until interrupted
  const int interval = given.Integer("--interval").value_or(150);
  const bool csv = given.Has("--csv");
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  if (csv) {
    for (int c = 0; c < kChannels; ++c) ctx.Out() << (c ? "," : "") << "CH" << (c < 10 ? "0" : "") << c;
    ctx.Out() << std::endl;
  }
  for (int sample = 0; count == 0 || sample < count; ++sample) {
    if (sample > 0 && interval > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    const SessionUpdate u = RunReadingPoll(*link, ctx.Options().machine);
    if (!u.readings) return NoAnswer(ctx, *link);
    const auto& readings = u.readings;
    for (int c = 0; c < kChannels; ++c) ctx.Out() << (c ? (csv ? "," : " ") : "") << (*readings)[static_cast<std::size_t>(c)];
    ctx.Out() << std::endl;  // one whole line per sample, at once, for whoever reads the pipe
  }
  return kExitOk;
}

}  // namespace sondrix::cli
