/*
 * Splits a stream of tester readings into runs and settles a verdict for each. TesterFound opens a
 * run; Reading judges each sample and slides it through a window, and when the window is full of
 * equal verdicts Decide writes the medians into the run. A lost tester, a changed machine, changed
 * limits or Exit ends the run and moves it to finished_, from where TakeFinished hands it over.
 * One run is open at a time, and the class takes no lock, so calls have to be serialized by the
 * caller.
 */
#include "RunTracker.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <random>

namespace sondrix::records {

// The mask outranks the reading, and the limits themselves pass: with 100..500, a reading of 500
// passes and 501 is High. If low lies above high and a reading breaks both, High wins.
ChannelResult JudgeChannel(std::int32_t reading, std::int32_t low, std::int32_t high, bool masked) {
  if (masked) return ChannelResult::Masked;
  if (reading > high) return ChannelResult::High;
  if (reading < low) return ChannelResult::Low;
  return ChannelResult::Pass;
}

// One unmasked channel out of limits fails the page. Without an unmasked channel the answer is
// Load, which is neither a pass nor a failure.
PageVerdict JudgePage(const PageSample& s) {
  bool active = false;
  bool fail = false;
  for (int k = 0; k < kRunChannels; ++k) {
    const ChannelResult r = JudgeChannel(s.reading[k], s.low[k], s.high[k], s.mask[k] != 0);
    if (r == ChannelResult::Masked) continue;
    active = true;
    fail = fail || r != ChannelResult::Pass;
  }
  if (!active) return PageVerdict::Load;
  return fail ? PageVerdict::Fail : PageVerdict::Pass;
}

std::string NewRunId() {
  // Each thread seeds its own engine once, on its first call, so concurrent calls share no state
  // and need no lock.
  static thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 8) {
    const std::uint64_t r = engine();
    for (std::size_t j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 dashes and the terminating zero make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

RunTracker::RunTracker(Setup setup) : setup_(std::move(setup)) {
  if (!setup_.newId) setup_.newId = NewRunId;
}

void RunTracker::TesterFound(int machine, const std::string& path, std::int64_t nowMs) {
  // Finding the same tester again on the same machine number continues the run, so repeated
  // reports do not split it.
  if (open_ && run_.machine == machine && run_.tester == path) return;
  if (open_) End(nowMs);
  Start(machine, path, nowMs);
}

void RunTracker::TesterLost(std::int64_t nowMs) {
  if (open_) End(nowMs);
}

// Ends the run but opens none; the next one starts with TesterFound.
void RunTracker::MachineChanged(int machine, std::int64_t nowMs) {
  if (open_ && run_.machine != machine) End(nowMs);
}

void RunTracker::Exit(std::int64_t nowMs) {
  if (open_) End(nowMs);
}

// Resets everything that belongs to a single run, including the limits and the judged-event count,
// so nothing leaks from the previous unit. Runs waiting in finished_ are untouched.
void RunTracker::Start(int machine, const std::string& path, std::int64_t nowMs) {
  run_ = Run{};
  run_.runId = setup_.newId();
  run_.station = setup_.station;
  run_.operatorName = setup_.operatorName;
  run_.machine = machine;
  run_.tester = path;
  run_.startedMs = nowMs;
  for (int k = 0; k < kRunChannels; ++k) run_.channels[static_cast<std::size_t>(k)].ch = k;
  open_ = true;
  identityRead_ = false;
  failLatched_ = false;
  passSettled_ = false;
  decided_ = false;
  limits_.reset();
  eventsJudged_ = 0;
  window_.clear();
  verdicts_.clear();
}

void RunTracker::End(std::int64_t nowMs) {
  // A clock set back during the run must not put the end before the start, which WhyNotRecordable
  // refuses: started at 5000 and ended at 4000 is recorded as ended at 5000.
  run_.endedMs = std::max(nowMs, run_.startedMs);
  finished_.push_back(std::move(run_));
  run_ = Run{};
  open_ = false;
  window_.clear();
  verdicts_.clear();
}

void RunTracker::IdentityRead(const std::optional<std::string>& serial1, const std::optional<std::string>& serial2,
                              const std::optional<int>& fwVer) {
  if (!open_) return;
  identityRead_ = true;
  if (serial1) run_.serial1 = *serial1;
  if (serial2) run_.serial2 = *serial2;
  if (fwVer) run_.fwVer = fwVer;
}

void RunTracker::CopySettings(const PageSample& s) {
  for (std::size_t k = 0; k < kRunChannels; ++k) {
    ChannelRecord& c = run_.channels[k];
    c.masked = s.mask[k] != 0;
    c.low = s.low[k];
    c.high = s.high[k];
    c.ref = s.ref[k];
  }
}

// Expects a full window, which SettledNow has established. Limits are the same throughout it,
// because a change of limits clears the window; the mask is taken from the newest sample.
void RunTracker::Decide(const std::deque<PageSample>& window) {
  CopySettings(window.back());
  std::array<std::int32_t, kSettleCount> values{};
  for (std::size_t k = 0; k < kRunChannels; ++k) {
    for (std::size_t i = 0; i < window.size(); ++i) values[i] = window[i].reading[k];
    // Puts the element that sorting would place at kSettleCount / 2 there without sorting the
    // rest, so a single outlier does not become the recorded reading.
    std::nth_element(values.begin(), values.begin() + kSettleCount / 2, values.end());
    ChannelRecord& c = run_.channels[k];
    c.reading = values[kSettleCount / 2];
    c.result = JudgeChannel(*c.reading, c.low, c.high, c.masked);
  }
  decided_ = true;
}

namespace {

// The limit set a run records (see RecordStore.h): thresholds and reference values. The mask is not
// part of it: masking channels (all of them: LOAD) after a settled verdict leaves that verdict.
bool SameLimits(const PageSample& a, const PageSample& b) {
  return a.high == b.high && a.low == b.low && a.ref == b.ref;
}

}  // namespace

void RunTracker::LimitsChanged(const PageSample& sample, std::int64_t nowMs) {
  // These are copies because End moves run_ away and replaces it with an empty run.
  const std::string endedId = run_.runId;
  const int machine = run_.machine;
  const std::string tester = run_.tester;
  const std::string serial1 = run_.serial1;
  const std::string serial2 = run_.serial2;
  const std::optional<int> fwVer = run_.fwVer;
  const bool identityRead = identityRead_;
  // What was done to the unit since its last reading under the old limits (a configuration loaded,
  // a baseline applied, a page written) is what brought the new ones: it opens the next run.
  std::vector<RunEvent> moved(std::make_move_iterator(run_.events.begin() + static_cast<std::ptrdiff_t>(eventsJudged_)),
                              std::make_move_iterator(run_.events.end()));
  // With eventsJudged_ at 2 and three events, the first two stay with the ending run and the third
  // opens the next, after limits_changed.
  run_.events.resize(eventsJudged_);
  End(nowMs);
  Start(machine, tester, nowMs);
  // Still the same unit on the same tester: what was read of it holds.
  run_.serial1 = serial1;
  run_.serial2 = serial2;
  run_.fwVer = fwVer;
  identityRead_ = identityRead;
  run_.events.push_back(RunEvent{nowMs, kLimitsChanged, "after run " + endedId, true});
  run_.events.insert(run_.events.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  // Start cleared the limits. Setting them here makes the next reading compare against this sample
  // instead of adopting its own limits unchecked.
  limits_ = sample;
}

void RunTracker::Reading(const PageSample& sample, std::int64_t nowMs) {
  if (!open_) return;
  if (!limits_)
    limits_ = sample;
  else if (!SameLimits(*limits_, sample))
    LimitsChanged(sample, nowMs);
  // Has to follow the comparison above: LimitsChanged needs the count as of the previous reading
  // to tell which events came after it.
  eventsJudged_ = run_.events.size();
  window_.push_back(sample);
  verdicts_.push_back(JudgePage(sample));
  if (window_.size() > kSettleCount) {
    window_.pop_front();
    verdicts_.pop_front();
  }
  // Until something settles, the run shows the settings the unit is being judged by.
  if (!decided_) CopySettings(sample);
  const std::optional<PageVerdict> settled = SettledNow();
  // A settled FAIL holds until the run ends. A settled PASS does not: a later PASS window
  // refreshes the channels and a FAIL window replaces the verdict. A settled Load changes nothing.
  if (!settled || failLatched_) return;
  if (*settled == PageVerdict::Fail) {
    failLatched_ = true;
    run_.verdict = RunVerdict::Fail;
    Decide(window_);
  } else if (*settled == PageVerdict::Pass) {
    passSettled_ = true;
    run_.verdict = RunVerdict::Pass;
    Decide(window_);
  }
}

// Settling needs consecutive readings, so a gap starts the window over. The verdict, the channels
// and the limits already held stay.
void RunTracker::ReadingMissed() {
  window_.clear();
  verdicts_.clear();
}

std::optional<PageVerdict> RunTracker::SettledNow() const {
  if (verdicts_.size() < kSettleCount) return std::nullopt;
  for (PageVerdict v : verdicts_)
    if (v != verdicts_.front()) return std::nullopt;
  return verdicts_.front();
}

bool RunTracker::UnitCode(const std::string& code) {
  if (!open_) return false;
  run_.unitCode = code;
  return true;
}

// Without an open run the event is dropped, and false tells the caller so.
bool RunTracker::Event(RunEvent event) {
  if (!open_) return false;
  run_.events.push_back(std::move(event));
  return true;
}

std::vector<Run> RunTracker::TakeFinished() {
  std::vector<Run> out;
  // The swap leaves finished_ empty, so each finished run is handed out once.
  out.swap(finished_);
  return out;
}

}  // namespace sondrix::records
