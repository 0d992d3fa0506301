#pragma once
// Serial numbers 2 from the line server, taken on a thread of the desk's own (a Worker) so that a
// slow or silent server never holds the thread that asks longer than a firm bound. The desk owns the
// connection: it is opened on the desk's thread at the first request and closed there as the thread
// ends. Every tester of the station may share one desk; the requests are answered one at a time, in
// the order they came.
//
// Each request carries its own answer slot, so an answer is never taken for another request. A
// caller waits at most Wait() (the line time-out and a margin) or until its cancel flag turns true;
// then it gives the request up and is told so (Reply::answered false). A request given up before it
// started never reaches the server. One given up while the server was at it is finished there and
// its answer discarded: a number the server issued for it is marked as never written (skipped, never
// issued twice); an outcome is recorded for the issue it names, whoever asks next.
//
// Ownership: made and stopped by its owner (StationRecorder, or an issuer of its own in tests),
// shared with the issuers that ask it. Threading: construct, Stop() and destroy on the owner's
// thread; Issue() and Outcome() from any thread but the desk's own. No widget; QtCore and Qt SQL on
// the desk's thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "LineServer.h"
#include "LineUrl.h"
#include "ParamPanel.h"
#include "Worker.h"

namespace sondrix {

class LineSerialDesk {
 public:
  // Added to the line time-out for the caller's wait: the desk's own queueing and the driver's
  // handling around a statement that the server cancels at the time-out.
  static constexpr std::chrono::milliseconds kAnswerMargin{500};

  // Why a request has no answer.
  enum class NoAnswer {
    None,      // it was answered
    TimedOut,  // not within Wait()
    Stopped,   // the desk has stopped, or the caller's cancel flag turned true (its thread ends)
  };

  // What the server said to one Issue(), as LineSerialIssuer keeps it (see LineSerials.h).
  struct IssueReply {
    NoAnswer noAnswer = NoAnswer::None;
    SerialIssuer::Issued issued;
    records::LineStatus status;
    std::optional<records::SerialIssue> first;
    std::string tooLong;
    std::optional<records::SerialIssue> last;  // the issue made for this request, if one was
    std::uint64_t tag = 0;                     // the request's number at this desk, from 1
  };

  struct OutcomeReply {
    NoAnswer noAnswer = NoAnswer::None;
    std::string error;  // why the server did not record it (one line), or ""
    std::uint64_t tag = 0;
  };

  // `wait`: how long a caller waits for an answer; zero for the line time-out and kAnswerMargin.
  LineSerialDesk(records::LineUrl url, std::string station, bool allowReissue,
                 std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Stop(kOwnStopGrace) unless stopped before.
  ~LineSerialDesk();
  LineSerialDesk(const LineSerialDesk&) = delete;
  LineSerialDesk& operator=(const LineSerialDesk&) = delete;

  static constexpr std::chrono::milliseconds kOwnStopGrace{500};

  const records::LineUrl& Url() const { return url_; }
  std::chrono::milliseconds Wait() const { return wait_; }

  // Serial number 2 for run `runId` ("" for none), as LineSerialIssuer::Issue would answer it.
  // Blocks the caller at most Wait(); `cancel` (may be null) ends the wait early.
  IssueReply Issue(std::string_view fieldText, bool autoIncrease, const std::string& runId,
                   const std::atomic<bool>* cancel = nullptr);
  // Records how the write of `issue` went. Blocks the caller as Issue() does.
  OutcomeReply Outcome(const records::SerialIssue& issue, bool written, const std::atomic<bool>* cancel = nullptr);

  // Outcomes still queued are recorded within `grace`; requests are not started any more, and a
  // request in the server's hands after `grace` is left to the desk's thread (Worker.h). Safe to
  // call twice; callers waiting are answered NoAnswer::Stopped from then on.
  Worker::Stopped Stop(std::chrono::milliseconds grace);

  // Outcomes asked for and not (yet) put to the server: after a Stop() that gave up on the desk's
  // thread, those the line will never hear of from this run of the program.
  std::size_t OutcomesLeft() const;

  // For tests: waits until the desk's thread has nothing queued or running (at most `limit`).
  bool WaitIdle(std::chrono::milliseconds limit);

  // What the desk's thread holds (the connection, the requests' slots); opaque here.
  struct Line;
  struct Slot;

 private:
  // Queues `job` and waits for `slot`'s answer as described above.
  NoAnswer PostAndWait(const std::shared_ptr<Slot>& slot, std::function<void()> job, const std::atomic<bool>* cancel);

  const records::LineUrl url_;
  const std::chrono::milliseconds wait_;
  std::shared_ptr<Line> line_;
  std::atomic<std::uint64_t> nextTag_{1};
  // The worker goes on Stop(), on the owner's thread; callers on other threads post under the lock.
  mutable std::mutex workerMutex_;
  std::unique_ptr<Worker> worker_;
  Worker::Stopped stopped_;
};

}  // namespace sondrix
