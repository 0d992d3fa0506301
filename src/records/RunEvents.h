#pragma once
// What the programs record about a run besides its readings: the events built the same way by the
// window and the command line, the page-0 sample the tracker judges, the station's defaults and the
// record file's default place. QtCore only (SHA-256); any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PageSetting.h"
#include "ParamPanel.h"
#include "hiddata.h"
#include "Run.h"
#include "RunTracker.h"

namespace sondrix::records {

std::int64_t NowUtcMs();

// The event kinds are in Run.h.

// "FILE sha256=HEX" of the file's bytes as they are now (sha256=? when it cannot be read).
RunEvent ConfigLoadedEvent(const std::string& file, bool ok, std::int64_t atMs);
// "page P mask=… high=… low=… ref=… range=MAX..MIN", every value sent.
RunEvent PageWrittenEvent(int page, const PageSetting& values, bool ok, std::int64_t atMs);
// The baseline's page as the dialog stored it (same values as a page write).
RunEvent BaselineAppliedEvent(int page, const PageSetting& values, std::int64_t atMs);
// Every field sent ("KEY=value" joined by "; ", UTF-8) and the serial 2 issued; `failed` names the
// commands without answer.
RunEvent ParamsWrittenEvent(const std::vector<std::pair<std::string, std::string>>& fieldsUtf8,
                            const std::string& serial2Issued, const std::vector<std::string>& failed,
                            std::int64_t atMs);

// Into a run that just ended: a kLinkRetries event at its end when `retries` is above zero.
void NoteLinkRetries(Run& run, long long retries);

PageSample SampleOf(const PageSetting& page0);

// What a parameter write leaves in the tester, from the panel's fields and result: serial 1 and the
// firmware version as encoded and sent, serial 2 as read back; nullopt for what was not among
// `sent` (SET command names) or got no answer. UTF-8.
struct WrittenIdentity {
  std::optional<std::string> serial1, serial2;
  std::optional<int> fwVer;
};
WrittenIdentity IdentityWritten(const ParamFields& fields, const PanelResult& result,
                                const std::vector<std::string_view>& sent);
// The params_written event of All Set: every field sent and the serial 2 issued.
RunEvent AllSetEvent(const ParamFields& fields, const PanelResult& result, std::int64_t atMs);
// After button `id` of the parameter panel, into the tracker's open run: All Set is an event of the
// run, and any write updates the serial numbers and firmware version the run holds. False when the
// button writes nothing the run holds (a read, Format, a hidden button).
bool NoteParamButton(RunTracker& tracker, int id, const ParamFields& fields, const PanelResult& result,
                     std::int64_t atMs);

// Reads SERIAL_1, SERIAL_2 and FW_VER from the tester into the tracker's open run (texts from code
// page 936 to UTF-8); a read without answer leaves that value as it was. Three exchanges.
// The run's identity as the tester gives it: serial numbers 1 and 2 (UTF-8) and the firmware
// version; each nullopt when its read got no answer. Runs wherever the link lives.
struct IdentityValues {
  std::optional<std::string> serial1, serial2;
  std::optional<int> fwVer;
};
IdentityValues ReadIdentityValues(hiddata_ex& link);
void ReadIdentity(hiddata_ex& link, RunTracker& tracker);

// $XDG_DATA_HOME/sondrix/records.sqlite (or ~/.local/share/sondrix/records.sqlite).
std::string DefaultRecordsPath();
// Where runs that could not be saved into `databasePath` go at exit: beside it.
std::string FallbackPath(const std::string& databasePath);
std::string DefaultStation();   // the host name
std::string DefaultOperator();  // the login name

}  // namespace sondrix::records
