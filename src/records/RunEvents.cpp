/*
 * Turns what was done to a tester into events and identity values for the run record, and supplies
 * the defaults a record needs. The event builders only format what they are given into a RunEvent,
 * leaving it to the caller to add it to a run. NoteParamButton and ReadIdentity go further and
 * feed the tracker, whose open run takes the values. Texts in the tester's code page are converted
 * to UTF-8 on the way.
 */
#include "RunEvents.h"

#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <chrono>
#include <cstdlib>

#include "Gbk.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "ParamRules.h"

namespace sondrix::records {

namespace {

template <typename Values>
std::string Joined(const Values& values) {
  // The cast picks one std::to_string overload whatever the element type, so small integer types
  // come out as numbers: 0, 1, 1 gives "0,1,1".
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ',';
    out += std::to_string(static_cast<long long>(v));
  }
  return out;
}

// The range is written maximum first, unlike the usual low-to-high order.
std::string PageDetail(int page, const PageSetting& p) {
  return "page " + std::to_string(page) + " mask=" + Joined(p.Mask) + " high=" + Joined(p.ThresholdHigh) +
         " low=" + Joined(p.ThresholdLow) + " ref=" + Joined(p.RefData) + " range=" + std::to_string(p.RangeMax) +
         ".." + std::to_string(p.RangeMin);
}

}  // namespace

std::int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

RunEvent ConfigLoadedEvent(const std::string& file, bool ok, std::int64_t atMs) {
  QFile f(QString::fromStdString(file));
  // The "?" stays when the file cannot be opened or reading it fails. `ok` is the caller's outcome
  // of the load and does not depend on the hash.
  std::string hash = "?";
  if (f.open(QIODevice::ReadOnly)) {
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (sha.addData(&f)) hash = sha.result().toHex().toStdString();
  }
  return RunEvent{atMs, kConfigLoaded, file + " sha256=" + hash, ok};
}

RunEvent PageWrittenEvent(int page, const PageSetting& values, bool ok, std::int64_t atMs) {
  return RunEvent{atMs, kPageWritten, PageDetail(page, values), ok};
}

RunEvent BaselineAppliedEvent(int page, const PageSetting& values, std::int64_t atMs) {
  return RunEvent{atMs, kBaselineApplied, PageDetail(page, values), true};
}

RunEvent ParamsWrittenEvent(const std::vector<std::pair<std::string, std::string>>& fieldsUtf8,
                            const std::string& serial2Issued, const std::vector<std::string>& failed,
                            std::int64_t atMs) {
  // With one field and one silent command the detail reads "K=v; serial_2_issued=7; no answer:
  // SET_FW_VER", and the event is then not ok.
  std::string detail;
  for (const auto& [key, value] : fieldsUtf8) detail += key + "=" + value + "; ";
  detail += "serial_2_issued=" + serial2Issued;
  if (!failed.empty()) {
    detail += "; no answer:";
    for (const std::string& f : failed) detail += " " + f;
  }
  // Values may contain line breaks, but a detail is one line, so they become spaces.
  for (char& c : detail)
    if (c == '\n' || c == '\r') c = ' ';
  return RunEvent{atMs, kParamsWritten, detail, failed.empty()};
}

PageSample SampleOf(const PageSetting& page0) {
  PageSample s;
  s.reading = page0.Reading;
  s.high = page0.ThresholdHigh;
  s.low = page0.ThresholdLow;
  s.ref = page0.RefData;
  s.mask = page0.Mask;
  return s;
}

WrittenIdentity IdentityWritten(const ParamFields& fields, const PanelResult& result,
                                const std::vector<std::string_view>& sent) {
  // True when the command was among those sent and is not listed as failed. A command that was not
  // sent is no success, even though it is missing from the failures.
  auto ok = [&](std::string_view command) {
    bool wasSent = false;
    for (std::string_view c : sent) wasSent = wasSent || c == command;
    for (const std::string& f : result.failed) wasSent = wasSent && f != command;
    return wasSent;
  };
  WrittenIdentity id;
  // The text is encoded into the 16-byte device form and decoded again, so the run holds what was
  // sent rather than what was typed.
  if (ok("SET_SERIAL_1"))
    id.serial1 = GbkToUtf8(TextFromDevice(TextToDevice(FieldText(fields.Text(RowOf(Param::Serial1).fieldId)), 16), 16));
  // Serial 2 is taken from the panel's field, which counts as read back only when the result is
  // not marked unverified and GET_SERIAL_2 did not fail either.
  if (ok("SET_SERIAL_2") && !result.serial2Unverified) {
    bool readBack = true;
    for (const std::string& f : result.failed) readBack = readBack && f != "GET_SERIAL_2";
    if (readBack) id.serial2 = GbkToUtf8(fields.Text(RowOf(Param::Serial2).fieldId));
  }
  if (ok("SET_FW_VER")) id.fwVer = NumberToDevice16(FieldText(fields.Text(RowOf(Param::FwVer).fieldId)));
  return id;
}

RunEvent AllSetEvent(const ParamFields& fields, const PanelResult& result, std::int64_t atMs) {
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& [key, value] : ParamFileEntries(fields)) sent.emplace_back(key, GbkToUtf8(value));
  return ParamsWrittenEvent(sent, GbkToUtf8(fields.Text(RowOf(Param::Serial2).fieldId)), result.failed, atMs);
}

// All Set matches every row of the table, another button just the rows whose writeId it is. With
// no match nothing reaches the tracker. A value that was not written arrives as nullopt and leaves
// the run's value as it was.
bool NoteParamButton(RunTracker& tracker, int id, const ParamFields& fields, const PanelResult& result,
                     std::int64_t atMs) {
  std::vector<std::string_view> sent;
  for (const ParamRow& row : ParamRows)
    if (id == kAllSetButton || id == row.writeId) sent.push_back(row.writeText);
  if (sent.empty()) return false;
  if (id == kAllSetButton) tracker.Event(AllSetEvent(fields, result, atMs));
  const WrittenIdentity written = IdentityWritten(fields, result, sent);
  tracker.IdentityRead(written.serial1, written.serial2, written.fwVer);
  return true;
}


// Takes its time from endedMs, so the run must have ended before the call; on an open run the
// event would be stamped 0.
void NoteLinkRetries(Run& run, long long retries) {
  if (retries <= 0) return;
  run.events.push_back(RunEvent{run.endedMs, kLinkRetries, std::to_string(retries), true});
}

IdentityValues ReadIdentityValues(hiddata_ex& link) {
  IdentityValues v;
  // One action: after a field a mute tester left silent, the others are not asked.
  hiddata::ActionScope action(link);
  if (auto s = link.GET_SERIAL_1()) v.serial1 = GbkToUtf8(*s);
  if (auto s = link.GET_SERIAL_2()) v.serial2 = GbkToUtf8(*s);
  if (auto fw = link.GET_FW_VER()) v.fwVer = *fw;
  return v;
}

void ReadIdentity(hiddata_ex& link, RunTracker& tracker) {
  const IdentityValues v = ReadIdentityValues(link);
  tracker.IdentityRead(v.serial1, v.serial2, v.fwVer);
}

std::string DefaultRecordsPath() {
  std::string base;
  // A relative XDG_DATA_HOME is ignored, as the XDG specification requires. Without a usable HOME
  // the password entry's directory is taken, and /tmp when there is no entry.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/share";
  }
  return base + "/sondrix/records.sqlite";
}

std::string FallbackPath(const std::string& databasePath) { return databasePath + ".unsaved.jsonl"; }

std::string DefaultStation() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the last zero stays and the name is terminated
  // even if the host name was cut off.
  if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "station";
  return name;
}

std::string DefaultOperator() {
  // The password entry of the real user id comes before USER, which is just an environment
  // variable and can hold something else.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "operator";
}

}  // namespace sondrix::records
