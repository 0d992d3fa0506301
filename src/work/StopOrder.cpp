/*
 * Run takes the steps in turn and appends what became of them to the outcome, which it also
 * consults, through Abandoned, before starting the next. A skipped step counts as abandoned there,
 * so skipping spreads: if A abandons its thread, B needing A is skipped, and so is C needing B.
 */
#include "StopOrder.h"

#include <algorithm>
#include <utility>

namespace sondrix {

bool StopOrder::Outcome::Abandoned(const std::string& name) const {
  return std::any_of(steps.begin(), steps.end(),
                     [&](const Done& d) { return d.name == name && (!d.ran || d.result.abandoned); });
}

std::string StopOrder::Outcome::Messages() const {
  std::string text;
  for (const Done& d : steps) {
    if (d.result.message.empty()) continue;
    if (!text.empty()) text += '\n';
    text += d.result.message;
  }
  return text;
}

void StopOrder::Add(std::string name, std::function<StepResult()> stop, std::vector<std::string> needs) {
  steps_.push_back({std::move(name), std::move(stop), std::move(needs)});
}

const StopOrder::Outcome& StopOrder::Run() {
  if (ran_) return outcome_;
  // Set before any step runs, so a step that calls Run again gets the outcome so far instead of
  // starting over.
  ran_ = true;
  // The callables go with the run: they borrow objects that may be gone by a later call.
  std::vector<Step> steps = std::move(steps_);
  steps_.clear();
  for (Step& step : steps) {
    Done done;
    done.name = step.name;
    // A needed name that has no entry in the outcome yet does not block, so the order of adding
    // matters.
    const bool blocked = std::any_of(step.needs.begin(), step.needs.end(),
                                     [&](const std::string& n) { return outcome_.Abandoned(n); });
    if (!blocked && step.stop) {
      done.ran = true;
      done.result = step.stop();
    }
    outcome_.steps.push_back(std::move(done));
  }
  return outcome_;
}

}  // namespace sondrix
