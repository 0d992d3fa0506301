#include "LineSerialDesk.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>

#include "LineSerials.h"

namespace sondrix {

// The desk's thread's own: the connection, opened at the first request and closed as the thread
// ends. Held by the desk, by every job and by the cleanup, so a job left to its thread at exit still
// has it; the last holder is then that thread, which closes the connection it opened.
struct LineSerialDesk::Line {
  Line(records::LineUrl u, std::string s, bool a) : url(std::move(u)), station(std::move(s)), allowReissue(a) {}

  ~Line() {
    // Normally closed by the cleanup on the desk's thread. After a stop that gave up on that thread,
    // the last holder may be another thread, where the connection must not be touched: it is left
    // for the process's end, as Worker.h asks of what an abandoned job borrows. On the desk's own
    // thread after such a stop it is left too: that thread may only get here as the process ends,
    // when Qt SQL's own registry of connections may already be gone.
    if (server && (abandoned.load() || std::this_thread::get_id() != serverThread)) (void)server.release();
  }

  records::LineServer& Server() {
    if (!server) {
      server = std::make_unique<records::LineServer>(url);
      serverThread = std::this_thread::get_id();
    }
    return *server;
  }

  const records::LineUrl url;
  const std::string station;
  const bool allowReissue;
  // Set as the desk stops: requests not yet started are answered Stopped without asking the server.
  std::atomic<bool> stopping{false};
  // Outcome jobs posted and not yet through (LineSerialDesk::OutcomesLeft()).
  std::atomic<std::size_t> outcomesLeft{0};
  // Set when a stop gave up on the desk's thread (see ~Line).
  std::atomic<bool> abandoned{false};
  std::unique_ptr<records::LineServer> server;  // the desk's thread only
  std::thread::id serverThread;
};

// One request's answer, shared by the caller and the job. Whoever takes the lock first decides:
// the job answers (done) or the caller gives up (givenUp); never both.
struct LineSerialDesk::Slot {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool givenUp = false;
  IssueReply issue;
  OutcomeReply outcome;
};

namespace {

// How often a waiting caller looks at its cancel flag.
constexpr std::chrono::milliseconds kDeskCancelPoll{20};

std::chrono::milliseconds DeskWait(const records::LineUrl& url, std::chrono::milliseconds wait) {
  if (wait > std::chrono::milliseconds(0)) return wait;
  return std::chrono::milliseconds(url.timeoutMs) + LineSerialDesk::kAnswerMargin;
}

}  // namespace

LineSerialDesk::LineSerialDesk(records::LineUrl url, std::string station, bool allowReissue,
                               std::chrono::milliseconds wait)
    : url_(url),
      wait_(DeskWait(url, wait)),
      line_(std::make_shared<Line>(std::move(url), std::move(station), allowReissue)),
      worker_(std::make_unique<Worker>("line-serials")) {
  worker_->AtEnd([line = line_] { line->server.reset(); });
}

LineSerialDesk::~LineSerialDesk() { Stop(kOwnStopGrace); }

Worker::Stopped LineSerialDesk::Stop(std::chrono::milliseconds grace) {
  std::unique_ptr<Worker> worker;
  {
    std::lock_guard lock(workerMutex_);
    if (!worker_) return stopped_;
    line_->stopping.store(true);
    worker = std::move(worker_);
  }
  stopped_ = worker->Stop(grace, Worker::Pending::Finish);
  if (stopped_.abandoned) line_->abandoned.store(true);
  worker.reset();
  return stopped_;
}

std::size_t LineSerialDesk::OutcomesLeft() const { return line_->outcomesLeft.load(); }

bool LineSerialDesk::WaitIdle(std::chrono::milliseconds limit) {
  std::lock_guard lock(workerMutex_);
  return !worker_ || worker_->WaitIdle(limit);
}

LineSerialDesk::NoAnswer LineSerialDesk::PostAndWait(const std::shared_ptr<Slot>& slot, std::function<void()> job,
                                                     const std::atomic<bool>* cancel) {
  {
    std::lock_guard lock(workerMutex_);
    if (!worker_ || !worker_->Post(std::move(job))) return NoAnswer::Stopped;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  std::unique_lock lock(slot->mutex);
  while (!slot->done) {
    const auto now = std::chrono::steady_clock::now();
    const bool cancelled = (cancel && cancel->load()) || line_->stopping.load();
    if (cancelled || now >= deadline) {
      slot->givenUp = true;
      return cancelled ? NoAnswer::Stopped : NoAnswer::TimedOut;
    }
    slot->answered.wait_until(lock, std::min(deadline, now + kDeskCancelPoll));
  }
  return NoAnswer::None;
}

LineSerialDesk::IssueReply LineSerialDesk::Issue(std::string_view fieldText, bool autoIncrease,
                                                 const std::string& runId, const std::atomic<bool>* cancel) {
  const std::uint64_t tag = nextTag_.fetch_add(1);
  auto slot = std::make_shared<Slot>();
  auto job = [line = line_, slot, text = std::string(fieldText), autoIncrease, runId, tag] {
    {
      std::lock_guard lock(slot->mutex);
      // Nobody waits for it any more: no number is taken for it.
      if (slot->givenUp) return;
      if (line->stopping.load()) {
        slot->issue.noAnswer = NoAnswer::Stopped;
        slot->issue.tag = tag;
        slot->done = true;
        slot->answered.notify_all();
        return;
      }
    }
    LineSerialIssuer issuer(line->Server(), line->station, line->allowReissue);
    issuer.SetRunId(runId);
    IssueReply reply;
    reply.issued = issuer.Issue(text, autoIncrease);
    reply.status = issuer.LastStatus();
    reply.first = issuer.FirstIssue();
    reply.tooLong = issuer.TooLong();
    reply.last = issuer.Last();
    reply.tag = tag;
    std::unique_lock lock(slot->mutex);
    if (slot->givenUp) {
      lock.unlock();
      // The caller was told nothing was issued, and nothing will write this number: the line keeps
      // it as never written, so it is skipped, never issued twice.
      if (reply.last && reply.issued.refusal.empty())
        (void)line->Server().RecordSerialOutcome(reply.last->id, records::SerialOutcome::Failed);
      return;
    }
    slot->issue = std::move(reply);
    slot->done = true;
    slot->answered.notify_all();
  };
  const NoAnswer no = PostAndWait(slot, std::move(job), cancel);
  if (no != NoAnswer::None) {
    IssueReply reply;
    reply.noAnswer = no;
    reply.tag = tag;
    return reply;
  }
  // The job is done with the slot: it is the caller's alone now.
  return std::move(slot->issue);
}

LineSerialDesk::OutcomeReply LineSerialDesk::Outcome(const records::SerialIssue& issue, bool written,
                                                     const std::atomic<bool>* cancel) {
  const std::uint64_t tag = nextTag_.fetch_add(1);
  auto slot = std::make_shared<Slot>();
  // Recorded even when the caller gave up waiting: it names its own issue, and it is true.
  auto job = [line = line_, slot, id = issue.id, written, tag] {
    const records::LineStatus status = line->Server().RecordSerialOutcome(
        id, written ? records::SerialOutcome::Written : records::SerialOutcome::Failed);
    line->outcomesLeft.fetch_sub(1);
    std::lock_guard lock(slot->mutex);
    if (slot->givenUp) return;
    slot->outcome.error = status.Ok() ? std::string() : status.message;
    slot->outcome.tag = tag;
    slot->done = true;
    slot->answered.notify_all();
  };
  line_->outcomesLeft.fetch_add(1);
  const NoAnswer no = PostAndWait(slot, std::move(job), cancel);
  if (no != NoAnswer::None) {
    OutcomeReply reply;
    reply.noAnswer = no;
    reply.tag = tag;
    return reply;
  }
  return std::move(slot->outcome);
}

}  // namespace sondrix
