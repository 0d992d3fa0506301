// sondrix-cli params: the parameter panel's work on a production line, with the parameter file as
// the panel. "read" fills the file from the tester, "write" runs All Set from the file (and with
// --auto-increase keeps the next unit's number in the file), "stamp" puts today's date into the
// file's serial number 2. Each holds the file's lock from its first read to its last save, so two
// programs on one file (one PC driving two testers) take turns and never issue one number twice.
// The file holds code page 936 bytes; what is echoed to the terminal is UTF-8, as `get` prints.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "AtomicFile.h"
#include "CmdParams.h"
#include "CmdRecords.h"
#include "Gbk.h"
#include "LineSerials.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "ParamRules.h"
#include "ParamWork.h"
#include "PrivateProfile.h"
#include "RecordSerialIssuer.h"
#include "RunEvents.h"
#include "Printable.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

// How long a second program waits for the file while another works on it.
constexpr std::chrono::milliseconds kFileWait{10000};

// Two clauses of one message, as the language writes them.
std::string Clauses(std::string_view first, std::string_view second) {
  return Arg(translate("sondrix-cli", "%1；%2"), {first, second});
}

std::string NothingSent() { return translate("sondrix-cli", "没有发送任何内容"); }

int ParamsUsage(CliContext& ctx, const std::string& what) { return UsageError(ctx, "params", "params: " + what); }

// Names every command that failed, one line each, then `closing`.
int ParamsFailed(CliContext& ctx, const char* verb, const PanelResult& result, const std::string& closing) {
  if (!result.refusal.empty())
    ctx.Err() << "sondrix-cli: params " << verb << ": "
              << translate("sondrix-cli", "新的序列号2超过测试仪的 16 字节；请缩短其前缀") << '\n';
  for (const std::string& command : result.failed)
    ctx.Err() << "sondrix-cli: params " << verb << ": " << Arg(translate("sondrix-cli", "%1：测试仪没有应答"), {command})
              << '\n';
  if (result.serial2Unverified)
    ctx.Err() << "sondrix-cli: params " << verb << ": " << translate("sondrix-cli", "序列号2无法核实") << '\n';
  ctx.Err() << "sondrix-cli: params " << verb << ": " << closing << '\n';
  return kExitNoTester;
}

int FileFailed(CliContext& ctx, const char* verb, const std::string& error) {
  ctx.Err() << "sondrix-cli: params " << verb << ": " << error << '\n';
  return kExitNoTester;
}

std::optional<PrivateProfile> ReadLocked(const LockedFile& file, std::string& error) {
  std::string bytes;
  if (!file.Read(bytes, &error)) return std::nullopt;
  return PrivateProfile::Parse(bytes);
}

int ReadParams(CliContext& ctx, const std::string& file) {
  std::string error;
  // Created when missing, and removed again by the lock's release if the tester gives nothing.
  std::optional<LockedFile> locked = LockedFile::Acquire(file, true, kFileWait, &error);
  if (!locked) return FileFailed(ctx, "read", error);
  if (const std::string why = locked->CheckReplaceable(); !why.empty()) return FileFailed(ctx, "read", why);
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  MemoryParamFields fields;
  ParamPanel panel(*link, fields);
  const PanelResult result = panel.ReadAll();
  if (!result.Ok()) return ParamsFailed(ctx, "read", result, translate("sondrix-cli", "文件未改动"));
  if (!WritePrivateProfileValues(*locked, kParamSection, ParamFileEntries(fields), &error))
    return FileFailed(ctx, "read", error);
  for (const ProfileEntries::value_type& entry : ParamFileEntries(fields))
    ctx.Out() << entry.first << '=' << GbkToUtf8(entry.second) << '\n';
  return kExitOk;
}

}  // namespace

std::string NothingSentText() { return NothingSent(); }

void RecordParamsWrittenRun(CliRunRecorder& recorder, const MemoryParamFields& fields, const PanelResult& result) {
  if (records::RunTracker* tracker = recorder.Tracker())
    records::NoteParamButton(*tracker, kAllSetButton, fields, result, records::NowUtcMs());
}

namespace {

int WriteParams(CliContext& ctx, const std::string& file, bool autoIncrease, bool allowReissue,
          const std::optional<std::vector<int>>& machines) {
  // The file first: a file that cannot be read sends nothing to the tester. Nor does one whose
  // [PARAMETER] lacks a key (most likely the wrong file, or misspelt keys): the panel would empty
  // that field and All Set would overwrite the tester's parameter with a blank or zero.
  std::string error;
  std::optional<LockedFile> locked = LockedFile::Acquire(file, false, kFileWait, &error);
  if (!locked) return FileFailed(ctx, "write", error);
  const std::optional<PrivateProfile> profile = ReadLocked(*locked, error);
  if (!profile) return FileFailed(ctx, "write", error);
  if (!profile->HasSection(kParamSection))
    return FileFailed(ctx, "write", Arg(translate("sondrix-cli", "%1 中没有 [%2] 节；没有发送任何内容"), {Printable(file), kParamSection}));
  if (const std::vector<std::string> missing = MissingParamKeys(*profile); !missing.empty())
    return FileFailed(ctx, "write", Arg(translate("sondrix-cli", "%1：[%2] 缺少 %3；没有发送任何内容"),
                                        {Printable(file), kParamSection, JoinKeys(missing)}));
  if (autoIncrease) {
    if (const std::string why = locked->CheckReplaceable(); !why.empty())
      return FileFailed(ctx, "write", Clauses(why, NothingSent()));
  }
  if (machines) return WriteMachines(ctx, *locked, *profile, autoIncrease, allowReissue, *machines);
  MemoryParamFields fields;
  ApplyParamProfile(*profile, fields);
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  fields.SetChecked(kAutoIncreaseCheck, autoIncrease);

  const ParamRow& serialRow = RowOf(Param::Serial2);
  const std::string key(serialRow.Key());
  // The number All Set would send by the file's own count. Refused before anything is allocated or
  // written ahead, so a refused unit moves neither the file nor the authority on.
  const std::string counted = ApplyRunningNumber(FieldText(fields.Text(kSerial2Field)), autoIncrease);
  if (autoIncrease && counted.size() > TextWidth(serialRow.kind)) {
    return FileFailed(ctx, "write", Arg(translate("sondrix-cli",
                                                  "新的序列号2 %1 有 %2 字节，超过测试仪的 %3 字节；请缩短其前缀；"
                                                  "没有发送任何内容"),
                                        {Printable(GbkToUtf8(counted)), std::to_string(counted.size()),
                                         std::to_string(TextWidth(serialRow.kind))}));
  }

  CliRunRecorder recorder(ctx, *link);
  const records::RunTracker* tracker = recorder.Tracker();
  const std::string runId = tracker && tracker->Current() ? tracker->Current()->runId : std::string();
  // The serial authority: the line server, else the record file, else the parameter file itself.
  std::optional<LineSerialIssuer> line;
  std::optional<station::RecordSerialIssuer> record;
  SerialIssuer* issuer = nullptr;
  if (records::LineServer* server = ctx.Line()) {
    line.emplace(*server, ctx.Station(), allowReissue);
    line->SetRunId(runId);
    issuer = &*line;
  } else if (!ctx.Options().records.empty()) {
    record.emplace(ctx.Options().records, ctx.Station(), allowReissue);
    issuer = &*record;
  }
  station::ParamFileLock paramFile(*locked);
  const station::ParamWorkResult work =
      station::RunParamButton(*link, fields, kAllSetButton, {issuer, &paramFile, runId, TodayLocal});
  const PanelResult& result = work.panel;
  if (work.fileRefused) {
    return FileFailed(ctx, "write", Clauses(work.fileError, NothingSent()));
  }
  if (result.refused) {
    recorder.Event({records::NowUtcMs(), records::kParamsWritten, "nothing sent: " + *result.refused, false});
    recorder.Finish();
    ctx.Err() << "sondrix-cli: params write: " << *result.refused << "\n";
    ctx.Err() << "sondrix-cli: params write: " << translate("sondrix-cli", "没有发送任何内容；文件未改动") << '\n';
    return kExitNoTester;
  }
  if (line && !line->OutcomeError().empty())
    ctx.Err() << "sondrix-cli: params write: "
              << Arg(translate("sondrix-cli", "线服务器仍显示序列号 %1 为已分配：%2"),
                     {line->Last()->serial, line->OutcomeError()})
              << '\n';
  RecordParamsWrittenRun(recorder, fields, result);
  recorder.Finish();

  // What the tester holds now: the read-back when there was one. It verifies the number sent when
  // it is that number as the tester keeps it (cut to its width).
  const std::string& sent = work.sent;
  const std::string& held = work.held;
  const bool verified = work.verified;
  std::string closing;
  if (result.serial2Unverified)
    closing = Arg(translate("sondrix-cli", "序列号2 %1 已发送，但未能核实"), {Printable(GbkToUtf8(sent))});
  else if (!verified)
    closing = Arg(translate("sondrix-cli", "测试仪中的序列号2是 %1，而不是发送的 %2"), {Printable(GbkToUtf8(held)), Printable(GbkToUtf8(sent))});
  else
    closing = Arg(translate("sondrix-cli", "测试仪中的序列号2是 %1"), {Printable(GbkToUtf8(held))});
  if (autoIncrease) {
    if (!work.fileKept) {
      ctx.Err() << "sondrix-cli: params write: " << work.fileError << '\n';
      return ParamsFailed(ctx, "write", result, Clauses(closing, Arg(translate("sondrix-cli", "文件保留 %1"), {Printable(GbkToUtf8(sent))})));
    }
    closing = Clauses(closing, Arg(translate("sondrix-cli", "文件保留 %1，供下一台使用"), {Printable(GbkToUtf8(verified ? held : sent))}));
  } else {
    closing = Clauses(closing, translate("sondrix-cli", "文件未改动"));
  }
  if (!result.Ok() || !verified) return ParamsFailed(ctx, "write", result, closing);
  ctx.Out() << key << '=' << GbkToUtf8(held) << '\n';
  return kExitOk;
}

int StampParams(CliContext& ctx, const std::string& file) {
  std::string error;
  std::optional<LockedFile> locked = LockedFile::Acquire(file, false, kFileWait, &error);
  if (!locked) return FileFailed(ctx, "stamp", error);
  const std::optional<PrivateProfile> profile = ReadLocked(*locked, error);
  if (!profile) return FileFailed(ctx, "stamp", error);
  const std::string_view key = RowOf(Param::Serial2).Key();
  const std::string stamped = ApplyDateStamp(FieldText(profile->GetView(kParamSection, key)), TodayLocal());
  if (!WritePrivateProfileValues(*locked, kParamSection, {{std::string(key), stamped}}, &error))
    return FileFailed(ctx, "stamp", error);
  ctx.Out() << key << '=' << GbkToUtf8(stamped) << '\n';
  return kExitOk;
}

}  // namespace

int RunParams(CliContext& ctx, const Args& args) {
  if (args.empty()) return ParamsUsage(ctx, translate("sondrix-cli", "没有给出动作"));
  const std::string& action = args[0];
  if (action != "read" && action != "stamp" && action != "write")
    return ParamsUsage(ctx, Arg(translate("sondrix-cli", "未知动作 %1"), {Printable(action)}));
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "params " + action, args, 1, given)) return kExitUsage;
  if (given.operands.empty() || given.operands.front().empty())
    return ParamsUsage(ctx, Arg(translate("sondrix-cli", "%1 需要一个 FILE"), {Printable(action)}));
  const std::string& file = given.operands.front();
  if (action == "read") return ReadParams(ctx, file);
  if (action == "stamp") return StampParams(ctx, file);
  return WriteParams(ctx, file, given.Has("--auto-increase"), given.Has("--allow-reissue"), given.Machines("--machines"));
}

}  // namespace sondrix::cli
