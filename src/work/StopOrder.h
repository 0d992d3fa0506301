#pragma once
// The order of stopping at exit, owned by one object. Each step stops one thing (the timers, the
// link, the open run, the record writer, the line uploader) and says whether it had to abandon a
// thread that did not end within its bound. Steps run once, in the order they were added; a step
// that abandons a thread does not hold up the ones after it (the record must still be saved when the
// tester hangs), but a step that needs what an abandoned thread may still be using is skipped: its
// object stays as it is, for the process to end around it.
//
// Ownership: owned by whoever owns what the steps stop (the main dialog); the steps' callables
// borrow those objects and must not outlive them. Threading: Add() and Run() on the owner's thread.
// No Qt.
#include <functional>
#include <string>
#include <vector>

namespace sondrix {

class StopOrder {
 public:
  struct StepResult {
    bool abandoned = false;  // a thread did not end within the step's bound and was left to itself
    std::string message;     // for the operator ("" when there is nothing to say)
  };
  struct Done {
    std::string name;
    bool ran = false;        // false: skipped because a step it needs abandoned its thread
    StepResult result;
  };
  struct Outcome {
    std::vector<Done> steps;  // in the order run
    // True when the step `name` abandoned a thread (or was skipped, so what it stops is still there).
    bool Abandoned(const std::string& name) const;
    // The steps' messages, one a line, in order.
    std::string Messages() const;
  };

  // Adds a step after those added before. `needs`: names of earlier steps whose threads must have
  // ended for this one to run (what it releases may still be in their hands otherwise).
  void Add(std::string name, std::function<StepResult()> stop, std::vector<std::string> needs = {});

  // Runs the steps; later calls return the first outcome without running anything again.
  const Outcome& Run();
  bool HasRun() const { return ran_; }

 private:
  struct Step {
    std::string name;
    std::function<StepResult()> stop;
    std::vector<std::string> needs;
  };
  std::vector<Step> steps_;
  Outcome outcome_;
  bool ran_ = false;
};

}  // namespace sondrix
