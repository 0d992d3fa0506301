#pragma once
// Serial number 2 from the line server for one tester's parameter panel (--line). The panel's
// actions run on that tester's link thread and call here; the line server is asked on the line's
// own thread (LineSerialDesk, shared by the station's testers), and the link thread waits for the
// answer at most the line time-out and a margin, or until the link stops. Without an answer in
// time the number is refused, naming the line server: nothing was issued for this unit. Refusals
// are worded for the operator in the program's language.
//
// Ownership: made at start-up (or by the station view, one per tester), shared by the dialog and the
// link thread's units; shares the desk with its owner (StationRecorder). Threading: constructed and
// StopWaitingWhen() on the UI thread; every other call on the link thread.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "LineSerialDesk.h"
#include "LineServer.h"
#include "LineUrl.h"
#include "ParamPanel.h"

namespace sondrix {

class LinkLineSerials : public SerialIssuer {
 public:
  // Asks `desk`, the station's line; none when the URL given was refused (`urlRefused` says why):
  // the station was meant to take its numbers from a line, so every serial number 2 is refused
  // rather than counted here, where two stations would collide.
  LinkLineSerials(std::shared_ptr<LineSerialDesk> desk, std::string urlRefused);
  // With a desk of its own for `url`, stopped as this issuer goes.
  LinkLineSerials(std::optional<records::LineUrl> url, std::string urlRefused, std::string station,
                  bool allowReissue);
  ~LinkLineSerials() override;
  LinkLineSerials(const LinkLineSerials&) = delete;
  LinkLineSerials& operator=(const LinkLineSerials&) = delete;

  // The link's cancel flag (LinkThread::CancelFlag()): a wait for the line ends as the link stops,
  // so the link's own stop stays within its bound. Before the first unit.
  void StopWaitingWhen(std::shared_ptr<const std::atomic<bool>> cancel) { cancel_ = std::move(cancel); }

  // The run that the next numbers are written for (recorded with each issue); empty for none.
  void SetRunId(std::string runId) { runId_ = std::move(runId); }

  void ForUnit(const std::string& runId, const std::string& serial1) override {
    (void)serial1;
    SetRunId(runId);
  }
  Issued Issue(std::string_view fieldText, bool autoIncrease) override;
  std::string Written(const Issued& issued, bool written) override;

 private:
  std::string Worded(const LineSerialDesk::IssueReply& reply, bool autoIncrease) const;
  std::string NoAnswerText(LineSerialDesk::NoAnswer why, bool outcome) const;

  std::shared_ptr<LineSerialDesk> desk_;
  const std::string urlRefused_;
  std::shared_ptr<const std::atomic<bool>> cancel_;
  std::string runId_;
  // The issue the last Issue() made for this tester: the one its Written() records.
  std::optional<records::SerialIssue> last_;
};

}  // namespace sondrix
