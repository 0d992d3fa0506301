// sondrix-cli params: the parameter panel's work on a production line, with the parameter file as
// the panel. "read" fills the file from the tester, "write" runs All Set from the file (and with
// --auto-increase keeps the next unit's number in the file), "stamp" puts today's date into the
// file's serial number 2. A step that fails is named on standard error and the file stays as it was.
// The file holds code page 936 bytes; what is echoed to the terminal is UTF-8, as `get` prints.
#include <iostream>
#include <string>

#include "CmdParams.h"
#include "CmdRecords.h"
#include "GbkText.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "ParamRules.h"
#include "PrivateProfile.h"
#include "RunEvents.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

int Usage(CliContext& ctx, const std::string& what) {
  ctx.Err() << "sondrix-cli: params: " << what << "\nusage: " << kParamsUsage << '\n';
  return kExitUsage;
}

// Names every command that failed, one line each.
int Failed(CliContext& ctx, const char* verb, const PanelResult& result) {
  if (!result.refusal.empty())
    ctx.Err() << "sondrix-cli: params " << verb
              << ": the new serial number 2 is longer than the tester's 16 bytes; shorten its prefix\n";
  for (const std::string& command : result.failed)
    ctx.Err() << "sondrix-cli: params " << verb << ": " << command << ": no answer from the tester\n";
  if (result.serial2Unverified)
    ctx.Err() << "sondrix-cli: params " << verb << ": serial number 2 could not be verified\n";
  ctx.Err() << "sondrix-cli: params " << verb << ": the file was not changed\n";
  return kExitNoTester;
}

int FileFailed(CliContext& ctx, const char* verb, const std::string& error) {
  ctx.Err() << "sondrix-cli: params " << verb << ": " << error << '\n';
  return kExitNoTester;
}

int Read(CliContext& ctx, const std::string& file) {
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  MemoryParamFields fields;
  ParamPanel panel(*link, fields);
  const PanelResult result = panel.ReadAll();
  if (!result.Ok()) return Failed(ctx, "read", result);
  const ParamFileResult saved = SaveParamFile(file, fields);
  if (!saved.ok) return FileFailed(ctx, "read", saved.error);
  for (const ProfileEntries::value_type& entry : ParamFileEntries(fields))
    ctx.Out() << entry.first << '=' << GbkToUtf8(entry.second) << '\n';
  return kExitOk;
}

// The run's event: every field sent and the serial number 2 the unit got; the identity as written.
void RecordParamsWritten(CliRunRecorder& recorder, const MemoryParamFields& fields, const PanelResult& result) {
  if (!recorder.On()) return;
  std::vector<std::pair<std::string, std::string>> sent;
  for (const ProfileEntries::value_type& entry : ParamFileEntries(fields))
    sent.emplace_back(entry.first, records::Utf8FromGbk(entry.second));
  const std::string serial2 = fields.Text(kSerial2Field);
  recorder.Event(records::ParamsWrittenEvent(sent, records::Utf8FromGbk(serial2), result.failed, records::NowUtcMs()));
  auto failed = [&](const char* command) {
    for (const std::string& f : result.failed)
      if (f == command) return true;
    return false;
  };
  // What the tester holds now, as it was sent: serial 2 as read back, the others as encoded.
  std::optional<std::string> serial1;
  std::optional<int> fw;
  if (!failed("SET_SERIAL_1"))
    serial1 = TextFromDevice(TextToDevice(FieldText(fields.Text(RowOf(Param::Serial1).fieldId)), 16), 16);
  if (!failed("SET_FW_VER")) fw = NumberToDevice16(FieldText(fields.Text(RowOf(Param::FwVer).fieldId)));
  std::optional<std::string> issued;
  if (!result.serial2Unverified && !failed("SET_SERIAL_2") && !failed("GET_SERIAL_2")) issued = serial2;
  recorder.IdentityAfterWrite(serial1, issued, fw);
}

int Write(CliContext& ctx, const std::string& file, bool autoIncrease) {
  // The file first: a file that cannot be read sends nothing to the tester. Nor does one without
  // [PARAMETER] (most likely the wrong file): the panel would empty every field and All Set would
  // then overwrite every parameter of the tester with blanks and zeros.
  MemoryParamFields fields;
  std::string error;
  const std::optional<PrivateProfile> profile = PrivateProfile::Load(file, &error);
  if (!profile) return FileFailed(ctx, "write", error);
  if (!profile->HasSection(kParamSection))
    return FileFailed(ctx, "write", file + " has no [" + std::string(kParamSection) + "] section; nothing was sent");
  ApplyParamProfile(*profile, fields);
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  fields.SetChecked(kAutoIncreaseCheck, autoIncrease);
  CliRunRecorder recorder(ctx, *link);
  ParamPanel panel(*link, fields);
  const PanelResult result = panel.AllSet();
  const std::string serial2 = fields.Text(kSerial2Field);
  RecordParamsWritten(recorder, fields, result);
  recorder.Finish();
  if (!result.Ok()) return Failed(ctx, "write", result);
  if (autoIncrease) {
    // What the tester holds now is where the next unit's number starts.
    if (!WritePrivateProfileString(file, kParamSection, RowOf(Param::Serial2).Key(), serial2, &error))
      return FileFailed(ctx, "write", error);
  }
  ctx.Out() << RowOf(Param::Serial2).Key() << '=' << GbkToUtf8(serial2) << '\n';
  return kExitOk;
}

int Stamp(CliContext& ctx, const std::string& file) {
  std::string error;
  const std::optional<PrivateProfile> profile = PrivateProfile::Load(file, &error);
  if (!profile) return FileFailed(ctx, "stamp", error);
  const std::string_view key = RowOf(Param::Serial2).Key();
  const std::string stamped = ApplyDateStamp(FieldText(profile->GetView(kParamSection, key)), TodayLocal());
  if (!WritePrivateProfileString(file, kParamSection, key, stamped, &error))
    return FileFailed(ctx, "stamp", error);
  ctx.Out() << key << '=' << GbkToUtf8(stamped) << '\n';
  return kExitOk;
}

}  // namespace

int RunParams(CliContext& ctx, const Args& args) {
  if (args.empty()) return Usage(ctx, "no action given");
  const std::string& action = args[0];
  if (action == "read" || action == "stamp") {
    if (args.size() != 2) return Usage(ctx, action + " needs exactly one FILE");
    return action == "read" ? Read(ctx, args[1]) : Stamp(ctx, args[1]);
  }
  if (action == "write") {
    std::string file;
    bool autoIncrease = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--auto-increase")
        autoIncrease = true;
      else if (file.empty() && !args[i].empty() && args[i].rfind("--", 0) != 0)
        file = args[i];
      else
        return Usage(ctx, "write: unexpected " + args[i]);
    }
    if (file.empty()) return Usage(ctx, "write needs a FILE");
    return Write(ctx, file, autoIncrease);
  }
  return Usage(ctx, "unknown action " + action);
}

}  // namespace sondrix::cli
