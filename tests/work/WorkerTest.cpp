// The one worker: order, results on the owner's thread, and a stop that neither hangs on a job that
// never returns nor runs anything of the owner's once it has given up on it.
#include "Worker.h"

#include <gtest/gtest.h>

#include "Gate.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sondrix {
namespace {

using namespace std::chrono_literals;

// Results come back through the owner's event loop, so the tests need an application object.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "work_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

using testwork::Gate;
using testwork::Sentinel;

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

TEST_F(WorkerTest, JobsRunOneAtATimeInPostedOrderOnTheWorkersThread) {
  Worker worker("test-order");
  std::vector<int> seen;  // touched by the jobs only, read after WaitIdle
  std::vector<bool> onWorker;
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(worker.Post([&, i] {
      seen.push_back(i);
      onWorker.push_back(worker.OnWorkerThread());
    }));
  ASSERT_TRUE(worker.WaitIdle());
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(std::count(onWorker.begin(), onWorker.end(), false), 0);
  EXPECT_FALSE(worker.OnWorkerThread());
}

TEST_F(WorkerTest, ResultsArriveOnTheOwnersThreadThroughItsEventLoopAndSkipAReceiverThatIsGone) {
  Worker worker("test-results");
  QObject receiver;
  auto gone = std::make_unique<QObject>();
  std::vector<int> results;
  std::vector<bool> onOwner;
  const auto owner = std::this_thread::get_id();
  for (int i = 0; i < 3; ++i)
    worker.Run<int>(&receiver, [i] { return i * 10; }, [&](int& r) {
      results.push_back(r);
      onOwner.push_back(std::this_thread::get_id() == owner);
    });
  bool goneCalled = false;
  worker.Run<int>(gone.get(), [] { return 1; }, [&](int&) { goneCalled = true; });
  ASSERT_TRUE(worker.WaitIdle());
  // Nothing is delivered behind the owner's back: only its event loop hands results over.
  EXPECT_TRUE(results.empty());
  gone.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(results, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(onOwner, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(goneCalled);
}

TEST_F(WorkerTest, ResultsNotYetDeliveredAreDroppedWithTheWorker) {
  QObject receiver;
  bool called = false;
  {
    Worker worker("test-drop-res");
    worker.Run<int>(&receiver, [] { return 1; }, [&](int&) { called = true; });
    ASSERT_TRUE(worker.WaitIdle());
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(called);
}

TEST_F(WorkerTest, StopDropsQueuedJobsCancelsTheRunningOneAndRunsCleanupsOnItsThreadInReverse) {
  Worker worker("test-stop");
  auto gate = std::make_shared<Gate>();
  gate->Open();  // only to see that the job runs
  std::vector<int> ran;
  std::vector<std::string> cleanups;
  bool cleanupsOnWorker = true;
  const auto cancel = worker.CancelFlag();
  // The running job goes on until it is told to stop, as the link's units do between commands.
  worker.Post([&, gate, cancel] {
    ran.push_back(0);
    gate->Pass();
    while (!cancel->load()) std::this_thread::sleep_for(1ms);
  });
  for (int i = 1; i <= 3; ++i) worker.Post([&, i] { ran.push_back(i); });
  worker.AtEnd([&] { cleanups.push_back("first"); cleanupsOnWorker &= worker.OnWorkerThread(); });
  worker.AtEnd([&] { cleanups.push_back("second"); cleanupsOnWorker &= worker.OnWorkerThread(); });
  gate->WaitReached();

  const Worker::Stopped stopped = worker.Stop(10s, Worker::Pending::Drop);
  EXPECT_FALSE(stopped.abandoned);
  EXPECT_EQ(stopped.dropped, 3u);
  EXPECT_EQ(ran, (std::vector<int>{0}));
  EXPECT_EQ(cleanups, (std::vector<std::string>{"second", "first"}));
  EXPECT_TRUE(cleanupsOnWorker);
  EXPECT_TRUE(worker.Cancelled());
  EXPECT_FALSE(worker.Post([&] { ran.push_back(9); }));
  // A second stop reports the first.
  EXPECT_EQ(worker.Stop().dropped, 3u);
}

TEST_F(WorkerTest, StopWithFinishRunsWhatWasQueuedFirstInOrder) {
  Worker worker("test-finish");
  auto gate = std::make_shared<Gate>();
  std::vector<int> ran;
  worker.Post([&, gate] {
    gate->Pass();
    ran.push_back(0);
  });
  for (int i = 1; i <= 4; ++i) worker.Post([&, i] { ran.push_back(i); });
  gate->WaitReached();
  // The queue is full when the stop begins; the gate opens only after it did.
  std::thread opener([gate] {
    std::this_thread::sleep_for(20ms);
    gate->Open();
  });
  const Worker::Stopped stopped = worker.Stop(30s, Worker::Pending::Finish);
  opener.join();
  EXPECT_FALSE(stopped.abandoned);
  EXPECT_EQ(stopped.dropped, 0u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The job blocks in something that ignores every cancellation (a wedged device, a hung database
// call). The stop gives up after its grace; the Worker goes; when the job finally returns, its
// thread runs nothing more of the owner's: no queued job, no cleanup, no result.
TEST_F(WorkerTest, StopAbandonsAJobThatDoesNotReturnAndNothingOfTheOwnersRunsAfterwards) {
  for (const Worker::Pending pending : {Worker::Pending::Drop, Worker::Pending::Finish}) {
    SCOPED_TRACE(pending == Worker::Pending::Drop ? "drop" : "finish");
    auto stuck = std::make_shared<Gate>();
    auto cleanupReleased = std::make_shared<Gate>();
    auto ranAfter = std::make_shared<std::atomic<int>>(0);
    QObject receiver;
    bool delivered = false;
    Worker::Stopped stopped;
    {
      Worker worker("test-stuck");
      worker.Run<int>(&receiver, [stuck] { stuck->Pass(); return 1; }, [&](int&) { delivered = true; });
      worker.Post([ranAfter] { ++*ranAfter; });
      worker.AtEnd([ranAfter, s = std::shared_ptr<Sentinel>(new Sentinel{cleanupReleased})] { ++*ranAfter; });
      stuck->WaitReached();
      stopped = worker.Stop(50ms, pending);
      EXPECT_TRUE(worker.Cancelled());
      // Waiting for idle on an abandoned worker does not hang either.
      EXPECT_TRUE(worker.WaitIdle(10s));
    }
    EXPECT_TRUE(stopped.abandoned);
    EXPECT_EQ(stopped.dropped, 1u);
    // The job returns long after its Worker is gone. Its thread neither runs the cleanup nor
    // destroys it: what the owner handed over stays as it is until the process ends, since by then
    // the owner's world may be torn down. (A bounded look: a thread slower than this only makes the
    // check weaker, never wrong.)
    stuck->Open();
    {
      std::unique_lock lock(cleanupReleased->mutex);
      EXPECT_FALSE(cleanupReleased->cv.wait_for(lock, 300ms, [&] { return cleanupReleased->open; }));
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ranAfter->load(), 0);
    EXPECT_FALSE(delivered);
  }
}

}  // namespace
}  // namespace sondrix
