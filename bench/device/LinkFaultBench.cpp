// What reaches the operator when the tester's answers come late or twice: the link, the live session
// and the parameter panel against the simulated tester, with real waiting. Prints one line per fault.
//   build/bench/link_fault_bench [--timeout MS] [--settle MS] [--bound MS] [--wire-us US]
//                                [--actions N] [--ticks N] [--stations N] [--tries N] [--budget N]
// Faults, scaled to the time-out T: every answer 1.5 T late; every 3rd answer late (it comes right
// after its read gave up); every 4th answer twice; every answer a random 0..1.5 T late (seeded);
// every 4th answer twice, its copy after the next request's cleaning; a mute tester.
// Ticks: the window's polls, a connection poll (search and read-back) every 7th, a reading poll
// otherwise, each handed to a LiveSession and page 0. Actions, in turn: write FW_VER, read FW_YEAR,
// write serial number 2 with its read-back, All Set, page write, read all rows.
// Counted, with the simulated tester's own fields as the truth:
//   foreign_shown    page 0 values (readings, references, thresholds, mask, range) that the tester
//                    never held
//   foreign_stored   parameter fields that took a value the tester does not hold
//   foreign_recorded readings a recorder would keep (arrived while page 0 was live) that are wrong
//   false_done       actions that said "完成" although a step failed or the tester does not hold
//                    what was written
//   ok_share         actions whose every step got its own answer (or, for a write, was read back)
//   retries          the links' retries (hiddata::Retries())
//   max_action_ms    the longest action; over_2T+settle counts actions longer than two time-outs
//                    plus the settle time (the bound a mute tester's action keeps)
//   max_command_ms   the longest command, retries included
// Each tick and each action is one action of the link (hiddata::ActionScope), as the window's units.
// The run is split over --stations independent testers per fault, all faults at once (the threads
// mostly wait), so a run with T = 20 ms takes some seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "LiveSession.h"
#include "MemoryParamFields.h"
#include "PageTransfer.h"
#include "ParamPanel.h"
#include "SimBackend.h"

namespace {

using namespace sondrix;
using Clock = std::chrono::steady_clock;

struct Options {
  int timeoutMs = 20;
  int settleMs = 5;
  int boundMs = 0;  // 0: the time-out
  int wireUs = 1000;
  int actions = 200;
  int ticks = 2000;
  int stations = 8;
  int tries = kMaxTries;
  int budget = kRetryBudgetTimeouts;
};

struct Counts {
  long ticks = 0, liveTicks = 0, actions = 0, actionsOk = 0;
  long foreignShown = 0, foreignStored = 0, foreignRecorded = 0, falseDone = 0;
  long stale = 0;
  long retries = 0, overBound = 0;
  double maxActionMs = 0, maxCommandMs = 0;
  void Add(const Counts& o) {
    retries += o.retries;
    overBound += o.overBound;
    maxActionMs = std::max(maxActionMs, o.maxActionMs);
    maxCommandMs = std::max(maxCommandMs, o.maxCommandMs);
    ticks += o.ticks;
    liveTicks += o.liveTicks;
    actions += o.actions;
    actionsOk += o.actionsOk;
    foreignShown += o.foreignShown;
    foreignStored += o.foreignStored;
    foreignRecorded += o.foreignRecorded;
    falseDone += o.falseDone;
    stale += o.stale;
  }
};

struct Fault {
  const char* name;
  SimFaults faults;
  bool muted = false;
};

ChannelValues FixedReadings() {
  ChannelValues r{};
  for (int i = 0; i < kChannels; ++i) r[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(4000 + 37 * i);
  return r;
}

CommandValue Channels(int base) {
  CommandValue v;
  for (int i = 0; i < kChannels; ++i) v.numbers.push_back(base + i);
  return v;
}

// One tester, its link, a session with page 0 and a panel's fields, driven by one thread.
class Station {
 public:
  Station(const Options& o, const Fault& fault) : link_(sim_), boundMs_(2 * o.timeoutMs + o.settleMs) {
    sim_.SetLatency(std::chrono::microseconds(o.wireUs));
    sim_.FixReadings(0, FixedReadings());
    sim_.SetField(0, "REFDATA", Channels(600));
    sim_.SetField(0, "THRESHOLDHIGH", Channels(1200));
    sim_.SetField(0, "THRESHOLDLOW", Channels(300));
    link_.SetTimeout(o.timeoutMs);
    link_.SetResync(o.settleMs, o.boundMs);
    link_.SetRetryLimits(o.tries, o.budget);
    link_.SetExchangeObserver([this](const CommandSpec&) { CommandStarted(); });
    sim_.SetFaults(0, fault.faults);
    sim_.SetMuted(0, fault.muted);
  }

  void Tick(long n) {
    hiddata::ActionScope scope(link_);
    ++c_.ticks;
    const bool connection = n % 7 == 0;
    SessionUpdate u = connection ? RunConnectionPoll(link_, 0) : RunReadingPoll(link_, 0);
    session_.Apply(u, page0_, Clock::now());
    if (u.page0Live) ++c_.liveTicks;
    if (u.readings && *u.readings != FixedReadings()) {
      ++c_.foreignShown;
      if (u.page0Live) ++c_.foreignRecorded;
    }
    if (connection && u.settings && !(*u.settings == Truth())) ++c_.foreignShown;
    // Page 0 as shown: its settings are the tester's (or still the defaults before any read-back).
    if (connection && u.settings && !(Settings(page0_) == Truth())) ++c_.foreignShown;
  }

  void Action(long n) {
    hiddata::ActionScope scope(link_);
    const auto start = Clock::now();
    commandAt_.reset();
    ++c_.actions;
    MemoryParamFields& f = fields_;
    ParamPanel panel(link_, f);
    PanelResult r;
    bool verified = true;
    switch (n % 6) {
      case 0: {  // one write
        const int v = 300 + static_cast<int>(n % 1000);
        f.SetText(1049, std::to_string(v));
        r = panel.Write(Param::FwVer);
        verified = Number("FW_VER") == v;
        break;
      }
      case 1: {  // one read
        sim_.SetField(0, "FW_YEAR", CommandValue{{2000 + static_cast<int>(n % 50)}, {}});
        f.SetText(1050, "?");
        r = panel.Read(Param::FwYear);
        const std::string shown = f.Text(1050);
        if (shown != "?" && shown != std::to_string(Number("FW_YEAR"))) ++c_.foreignStored;
        verified = shown == std::to_string(Number("FW_YEAR"));
        break;
      }
      case 2: {  // serial number 2 with its read-back
        f.SetChecked(kAutoIncreaseCheck, true);
        if (f.Text(kSerial2Field).empty()) f.SetText(kSerial2Field, "AB#0000");
        r = panel.WriteSerial2();
        verified = CheckSerial2(r);
        break;
      }
      case 3: {  // All Set
        FillFields(n);
        r = panel.AllSet();
        verified = CheckSerial2(r) && Number("FW_VER") == std::atoi(f.Text(1049).c_str()) &&
                   Number("RANGE_MAX") == std::atoi(f.Text(1060).c_str()) && Text("FW_AUTHOR") == f.Text(1056) &&
                   Text("FW_USER_ID") == f.Text(1072);
        break;
      }
      case 4: {  // page write
        PageSetting page = DefaultPage();
        for (int i = 0; i < kChannels; ++i) {
          page.ThresholdHigh[static_cast<std::size_t>(i)] = 1100 + static_cast<int>(n % 100);
          page.Mask[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((n + i) % 3 == 0);
        }
        page.RangeMax = 1500 + static_cast<int>(n % 100);
        const std::vector<std::string> failed = WritePageSteps(link_, page);
        r.failed = failed;
        const CommandValue high = *sim_.Field(0, "THRESHOLDHIGH");
        const CommandValue mask = *sim_.Field(0, "MASK");
        verified = high.numbers[0] == page.ThresholdHigh[0] && mask.numbers[1] == page.Mask[1] &&
                   Number("RANGE_MAX") == page.RangeMax;
        r.status = failed.empty() ? "完成" : "failed";
        break;
      }
      default: {  // read all rows
        for (const ParamRow& row : ParamRows) f.SetText(row.fieldId, "?");
        r = panel.ReadAll();
        bool all = true;
        for (const char* name : {"FW_VER", "FW_YEAR", "RANGE_MAX", "RANGE_MIN"}) {
          const std::string shown = f.Text(FieldId(name));
          const std::string truth = std::to_string(Number(name));
          if (shown != "?" && shown != truth) ++c_.foreignStored;
          all = all && shown == truth;
        }
        for (const char* name : {"SERIAL_1", "FW_AUTHOR", "FW_LCD_LOGO"}) {
          const std::string shown = f.Text(FieldId(name));
          if (shown != "?" && shown != Text(name)) ++c_.foreignStored;
          all = all && shown == Text(name);
        }
        verified = all;
        break;
      }
    }
    CommandStarted();  // ends the last command's time
    commandAt_.reset();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    c_.maxActionMs = std::max(c_.maxActionMs, ms);
    if (ms > boundMs_) ++c_.overBound;
    const bool ok = r.failed.empty() && r.refusal.empty();
    if (ok) ++c_.actionsOk;
    // A status that says done without qualification must be true in every step.
    const bool saysDone = r.status.find("完成") != std::string::npos && r.status.find("/") == std::string::npos;
    if (saysDone && (!ok || !verified)) ++c_.falseDone;
  }

  Counts Finish() {
    c_.stale = link_.StaleReports();
    c_.retries = link_.Retries();
    return c_;
  }

 private:
  static int FieldId(std::string_view simField) {
    for (const ParamRow& row : ParamRows)
      if (row.readText.substr(4) == simField) return row.fieldId;
    return 0;
  }
  int Number(std::string_view field) const { return sim_.Field(0, field)->numbers.at(0); }
  std::string Text(std::string_view field) const { return sim_.Field(0, field)->texts.at(0); }

  DeviceSettings Truth() const {
    DeviceSettings s;
    const auto take = [&](const char* name, auto& out) {
      const CommandValue v = *sim_.Field(0, name);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::remove_reference_t<decltype(out[i])>>(v.numbers[i]);
    };
    take("REFDATA", s.RefData);
    take("THRESHOLDHIGH", s.ThresholdHigh);
    take("THRESHOLDLOW", s.ThresholdLow);
    take("MASK", s.Mask);
    s.RangeMax = Number("RANGE_MAX");
    s.RangeMin = Number("RANGE_MIN");
    return s;
  }
  static DeviceSettings Settings(const PageSetting& p) {
    DeviceSettings s;
    s.RefData = p.RefData;
    s.ThresholdHigh = p.ThresholdHigh;
    s.ThresholdLow = p.ThresholdLow;
    s.Mask = p.Mask;
    s.RangeMax = p.RangeMax;
    s.RangeMin = p.RangeMin;
    return s;
  }

  // Serial number 2's field shows what the tester holds, or (unverified) the text that was sent.
  bool CheckSerial2(const PanelResult& r) {
    const std::string shown = fields_.Text(kSerial2Field);
    if (!r.serial2Unverified && shown != Text("SERIAL_2")) ++c_.foreignStored;
    return !r.serial2Unverified && shown == Text("SERIAL_2");
  }

  void FillFields(long n) {
    const std::string k = std::to_string(n);
    fields_.SetText(1047, "S1-" + k);
    fields_.SetText(1049, std::to_string(300 + n % 1000));
    fields_.SetText(1050, std::to_string(2000 + n % 50));
    fields_.SetText(1051, std::to_string(1 + n % 12));
    fields_.SetText(1052, std::to_string(1 + n % 28));
    fields_.SetText(1053, std::to_string(n % 50));
    fields_.SetChecked(kRunoffCheck, n % 2 != 0);
    fields_.SetText(1056, "AU" + std::to_string(n % 100));
    fields_.SetText(1059, "LOGO" + k);
    fields_.SetText(1060, std::to_string(1500 + n % 100));
    fields_.SetText(1061, std::to_string(10 + n % 10));
    fields_.SetText(1063, std::to_string(n % 5));
    fields_.SetText(1072, "U" + k);
  }

  // Inside an action: the command before this one ended now.
  void CommandStarted() {
    const auto now = Clock::now();
    if (commandAt_)
      c_.maxCommandMs = std::max(c_.maxCommandMs, std::chrono::duration<double, std::milli>(now - *commandAt_).count());
    commandAt_ = now;
  }

  SimBackend sim_{{0}};
  hiddata_ex link_;
  double boundMs_;
  std::optional<Clock::time_point> commandAt_;
  LiveSession session_;
  PageSetting page0_;
  MemoryParamFields fields_;
  Counts c_;
};

int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.timeoutMs = Arg(argc, argv, "--timeout", o.timeoutMs);
  o.settleMs = Arg(argc, argv, "--settle", o.settleMs);
  o.boundMs = Arg(argc, argv, "--bound", o.boundMs);
  o.wireUs = Arg(argc, argv, "--wire-us", o.wireUs);
  o.actions = Arg(argc, argv, "--actions", o.actions);
  o.ticks = Arg(argc, argv, "--ticks", o.ticks);
  o.stations = std::max(1, Arg(argc, argv, "--stations", o.stations));
  o.tries = std::max(1, Arg(argc, argv, "--tries", o.tries));
  o.budget = std::max(1, Arg(argc, argv, "--budget", o.budget));
  const int t = o.timeoutMs;
  std::vector<Fault> faults = {
      {"always-late-1.5T", {t * 3 / 2, 0, 0, 0, 0}},
      {"every-3rd-late", {0, 3, 0, 0, 0}},
      {"every-4th-doubled", {0, 0, 4, 0, 0}},
      {"jitter-0..1.5T", {0, 0, 0, t * 3 / 2, 1}},
      {"doubled-after-clean", {0, 0, 0, 0, 0, 4}},
      {"mute", {}, true},
  };
  std::printf("timeout_ms=%d settle_ms=%d bound_ms=%d wire_us=%d actions=%d ticks=%d stations=%d tries=%d budget=%d\n",
              o.timeoutMs, o.settleMs, o.boundMs > 0 ? o.boundMs : o.timeoutMs, o.wireUs, o.actions, o.ticks,
              o.stations, o.tries, o.budget);
  std::vector<Counts> totals(faults.size());
  std::vector<double> seconds(faults.size());
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (std::size_t f = 0; f < faults.size(); ++f) {
    for (int s = 0; s < o.stations; ++s) {
      threads.emplace_back([&, f, s] {
        const auto start = Clock::now();
        Station station(o, faults[f]);
        // Actions spread among the ticks, as an operator's clicks fall between polls.
        const long ticks = o.ticks / o.stations + (s < o.ticks % o.stations ? 1 : 0);
        const long actions = o.actions / o.stations + (s < o.actions % o.stations ? 1 : 0);
        long a = 0;
        for (long n = 0; n < ticks; ++n) {
          station.Tick(n);
          while (a < actions && a * ticks <= n * actions) station.Action(s + o.stations * a++);
        }
        while (a < actions) station.Action(s + o.stations * a++);
        const Counts c = station.Finish();
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        std::lock_guard lock(mutex);
        totals[f].Add(c);
        seconds[f] = std::max(seconds[f], secs);
      });
    }
  }
  for (std::thread& th : threads) th.join();
  for (std::size_t f = 0; f < faults.size(); ++f) {
    const Counts& c = totals[f];
    std::printf(
        "%-19s ticks=%ld live_ticks=%ld actions=%ld ok_share=%.3f false_done=%ld foreign_shown=%ld "
        "foreign_stored=%ld foreign_recorded=%ld stale=%ld retries=%ld max_action_ms=%.0f over_2T+settle=%ld "
        "max_command_ms=%.0f seconds=%.1f\n",
        faults[f].name, c.ticks, c.liveTicks, c.actions, c.actions ? double(c.actionsOk) / double(c.actions) : 0.0,
        c.falseDone, c.foreignShown, c.foreignStored, c.foreignRecorded, c.stale, c.retries, c.maxActionMs,
        c.overBound, c.maxCommandMs, seconds[f]);
  }
  return 0;
}
