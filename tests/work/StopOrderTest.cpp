// The order of stopping at exit: one pass, in order, and a thread that never ends holds up nothing
// but what depends on it.
#include "StopOrder.h"

#include <gtest/gtest.h>

#include "Gate.h"

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Worker.h"

namespace sondrix {
namespace {

using namespace std::chrono_literals;

// A stoppable that notes when it was stopped, and says what the step is set to say.
struct FakeStoppable {
  std::vector<std::string>* log;
  std::string name;
  StopOrder::StepResult result;
  StopOrder::StepResult operator()() const {
    log->push_back(name);
    return result;
  }
};

TEST(StopOrder, RunsEveryStepOnceInOrderAndSaysWhatTheyHadToSay) {
  std::vector<std::string> log;
  StopOrder order;
  order.Add("timers", FakeStoppable{&log, "timers", {}});
  order.Add("link", FakeStoppable{&log, "link", {}});
  order.Add("run", FakeStoppable{&log, "run", {}});
  order.Add("writer", FakeStoppable{&log, "writer", {false, "2 runs kept in the fallback"}});
  order.Add("uploader", FakeStoppable{&log, "uploader", {false, "1 run waits for the line"}});
  const StopOrder::Outcome& first = order.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"timers", "link", "run", "writer", "uploader"}));
  EXPECT_EQ(first.Messages(), "2 runs kept in the fallback\n1 run waits for the line");
  EXPECT_FALSE(first.Abandoned("link"));
  // The destructor's call after the program's: nothing is stopped twice, the answer is the same.
  const StopOrder::Outcome& again = order.Run();
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(again.Messages(), first.Messages());
}

TEST(StopOrder, AnAbandonedThreadHoldsUpOnlyTheStepsThatNeedIt) {
  struct Case {
    const char* what;
    bool linkAbandoned;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"every thread ends", false, {"link", "writer", "save tester state", "uploader"}},
      // The record is still saved and the line still gets its grace; the tester's state, which the
      // abandoned unit may still change, is left alone.
      {"the link is abandoned", true, {"link", "writer", "uploader"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    StopOrder order;
    order.Add("link", FakeStoppable{&log, "link", {c.linkAbandoned, {}}});
    order.Add("writer", FakeStoppable{&log, "writer", {}});
    order.Add("save tester state", FakeStoppable{&log, "save tester state", {}}, {"link"});
    order.Add("uploader", FakeStoppable{&log, "uploader", {}});
    const StopOrder::Outcome& outcome = order.Run();
    EXPECT_EQ(log, c.ran);
    EXPECT_EQ(outcome.Abandoned("link"), c.linkAbandoned);
    // A skipped step counts as not stopped: its object is still there for the process's end.
    EXPECT_EQ(outcome.Abandoned("save tester state"), c.linkAbandoned);
    EXPECT_FALSE(outcome.Abandoned("writer"));
  }
}

using testwork::Gate;
using testwork::Sentinel;

TEST(StopOrder, AJobThatNeverReturnsIsLeftBehindAndTheStepsAfterItStillRun) {
  // Results come back through the owner's event loop (the worker tests of this program may have
  // made the application object already).
  static int argc = 1;
  static char name[] = "work_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

  auto stuck = std::make_shared<Gate>();
  auto released = std::make_shared<Gate>();  // opened if anything destroyed the cleanup
  auto ownersAfter = std::make_shared<std::atomic<int>>(0);
  QObject receiver;
  bool delivered = false;
  std::vector<std::string> log;
  StopOrder::Outcome outcome;
  {
    // The link: a unit stuck in a write the system never completes.
    Worker link("test-link");
    link.Run<int>(&receiver, [stuck] { stuck->Pass(); return 1; }, [&](int&) { delivered = true; });
    link.Post([ownersAfter] { ++*ownersAfter; });
    link.AtEnd([ownersAfter, s = std::shared_ptr<Sentinel>(new Sentinel{released})] { ++*ownersAfter; });
    stuck->WaitReached();

    StopOrder order;
    order.Add("link", [&] {
      log.push_back("link");
      return StopOrder::StepResult{link.Stop(100ms, Worker::Pending::Drop).abandoned, {}};
    });
    order.Add("writer", FakeStoppable{&log, "writer", {}});
    order.Add("save tester state", FakeStoppable{&log, "save tester state", {}}, {"link"});
    outcome = order.Run();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"link", "writer"}));
  EXPECT_TRUE(outcome.Abandoned("link"));
  // Long after the stop, the unit returns: its thread runs nothing of the owner's (no queued job,
  // no cleanup, no result).
  stuck->Open();
  {
    // The thread keeps the unit's captures and the cleanup, unrun, to the end of the process (a
    // bounded look: a slower thread only makes the check weaker).
    std::unique_lock lock(released->mutex);
    EXPECT_FALSE(released->cv.wait_for(lock, 300ms, [&] { return released->open; }));
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ownersAfter->load(), 0);
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace sondrix
