#pragma once
// Serial number 2 from the record file (records::SerialLedger): the station's serial authority when
// no line server issues the numbers. With Auto Increase, the next running number of the field's head
// (prefix and date stamp) after every number the file has issued and after the field's own; without
// it, the field's number, refused when the file issued it before to another unit unless a reissue is
// allowed. Refusals name the unit and the time that got the number, worded for the operator.
//
// Ownership: made by the program (the window shares it with its link thread's units; sondrix-cli
// for one command). Threading: every call but the constructor on one thread, the one that issues
// (the link thread in the window): the record file's connection is opened there on first use and
// closed there by Disconnect().
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ParamPanel.h"
#include "SerialLedger.h"

namespace sondrix::station {

// What the tester keeps of serial number 2, in bytes.
inline constexpr std::size_t kSerial2Width = 16;

class RecordSerialIssuer : public SerialIssuer {
 public:
  RecordSerialIssuer(std::string recordPath, std::string station, bool allowReissue);

  void ForUnit(const std::string& runId, const std::string& serial1) override;
  Issued Issue(std::string_view fieldText, bool autoIncrease) override;
  // Notes the outcome in the file. A note that cannot be made leaves the number taken all the same
  // (it stays ALLOCATED), so nothing is said to the panel; OutcomeError() keeps why.
  std::string Written(const Issued& issued, bool written) override;

  // Closes the record file's connection (on the thread that opened it); the next Issue() opens it.
  void Disconnect() { ledger_.Close(); }

  // The issue the last Issue() made, and the earlier issue when it refused one issued before.
  const std::optional<records::LedgerIssue>& Last() const { return last_; }
  const std::optional<records::LedgerIssue>& FirstIssue() const { return first_; }
  const std::string& OutcomeError() const { return outcomeError_; }

 private:
  Issued Refuse(std::string why);

  const std::string path_;
  const bool allowReissue_;
  records::LedgerUnit unit_;
  records::SerialLedger ledger_;
  std::optional<records::LedgerIssue> last_;
  std::optional<records::LedgerIssue> first_;
  std::string outcomeError_;
};

// "yyyy-MM-dd HH:mm:ss" in this machine's local time, for UTC milliseconds.
std::string LocalTimeText(std::int64_t utcMs);

}  // namespace sondrix::station
