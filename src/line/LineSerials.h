#pragma once
// Serial number 2 from the line server: with Auto Increase the next running number of its head
// (prefix and date stamp) across every station of the line; without it, the number the field holds,
// refused when the line issued it before for another unit unless a reissue is allowed. A server
// that cannot be reached refuses the number: there is no local counter to fall back on, since two
// stations counting on their own is what the line is there to prevent.
//
// Ownership: borrows the line server, which must outlive it. Threading: the thread of the server's
// connection (the command line's own, or the window's LineSerialDesk); every call blocks it for one
// or two round trips to the server, each within the server's statement time-out.
#include <optional>
#include <string>
#include <string_view>

#include "LineServer.h"
#include "ParamPanel.h"

namespace sondrix {

class LineSerialIssuer : public SerialIssuer {
 public:
  LineSerialIssuer(records::LineServer& server, std::string station, bool allowReissue);

  // The run that writes the numbers from now on (recorded with each issue); empty for none.
  void SetRunId(std::string runId) { runId_ = std::move(runId); }

  Issued Issue(std::string_view fieldText, bool autoIncrease) override;
  std::string Written(const Issued& issued, bool written) override;

  // The issue that the last Issue() made, if it made one.
  const std::optional<records::SerialIssue>& Last() const { return last_; }
  // Why the outcome of the last write could not be recorded on the server (one line), or empty.
  const std::string& OutcomeError() const { return outcomeError_; }
  // What the server answered the last Issue() (fault None when it was not asked or agreed), and the
  // first issue of the number when it refused one already issued: for callers that word the
  // refusal themselves.
  const records::LineStatus& LastStatus() const { return status_; }
  const std::optional<records::SerialIssue>& FirstIssue() const { return first_; }
  // The serial number the line would have issued but did not, because it does not fit the tester
  // (LastStatus() is then SerialTooLong); empty otherwise.
  const std::string& TooLong() const { return tooLong_; }

 private:
  Issued Refuse(std::string why);

  records::LineServer& server_;
  std::string station_;
  bool allowReissue_;
  std::string runId_;
  std::optional<records::SerialIssue> last_;
  std::string outcomeError_;
  records::LineStatus status_;
  std::optional<records::SerialIssue> first_;
  std::string tooLong_;
};

}  // namespace sondrix
