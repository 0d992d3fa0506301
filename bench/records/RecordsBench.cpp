// Figures of the production record, printed (the machine is shared: run it a few times).
//
//   records_bench [window|write|list|verify|all] [--runs N] [--big FILE] [--big-runs N]
//
//   window  CPU time that recording costs the window's thread per second of the live scenario
//           (a search each second, readings every 150 ms, a unit every 10 s, the alarm polled),
//           measured with the thread's own CPU clock around the recorder's calls only.
//   write   N runs (default 100000) saved through the store one transaction each, and handed to the
//           writer thread, which saves its backlog several whole runs to a transaction (the
//           programs' path).
//   list    `records list --limit 100` over a file of --big-runs runs (default 1000000), built once
//           at --big (kept for later runs), timed in-process as the command runs it.
//   verify  `records verify` over the same file, in-process; beside it the runs' chain alone (what
//           verify did before it also ran integrity_check, matched every judged column, counted
//           rows of no run and walked the serial ledger), each the best of 3.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "CliContext.h"
#include "Commands.h"
#include "PageSetting.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "SimBackend.h"
#include "StationRecorder.h"
#include "hiddata.h"

using namespace sondrix;
using Clock = std::chrono::steady_clock;

namespace {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the whole process (every thread), seconds: on a shared machine the wall clock also
// counts the time other programs had the cores.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

records::Run MakeRun(int i) {
  records::Run r;
  r.runId = records::NewRunId();
  r.station = "line-3";
  r.operatorName = "li";
  r.machine = 0;
  r.tester = "/dev/hidraw3";
  r.serial1 = "SN1";
  r.serial2 = "AB-20261215#" + std::to_string(i % 100000);
  r.fwVer = 258;
  r.startedMs = 1'765'000'000'000 + static_cast<std::int64_t>(i) * 10'000;
  r.endedMs = r.startedMs + 8'000;
  r.verdict = i % 7 ? records::RunVerdict::Pass : records::RunVerdict::Fail;
  for (int k = 0; k < records::kRunChannels; ++k) {
    auto& c = r.channels[static_cast<std::size_t>(k)];
    c.ch = k;
    c.low = 500;
    c.high = 1100;
    c.ref = 700;
    c.reading = 700 + (i + k) % 50;
    c.result = records::ChannelResult::Pass;
  }
  r.events.push_back({r.startedMs + 100, "config_loaded", "line.ini sha256=" + std::string(64, 'a'), true});
  r.events.push_back({r.startedMs + 200, "params_written", "GET_SERIAL_1=SN1; GET_SERIAL_2=AB", true});
  return r;
}

void Window() {
  const std::string db = (std::filesystem::temp_directory_path() / "sondrix-bench-window.sqlite").string();
  std::filesystem::remove(db);
  SimBackend sim({0});
  hiddata_ex link(sim);
  StationRecorder recorder({db, "line-3", "li"});
  PageSetting page = DefaultPage();
  page.Mask.fill(0);
  constexpr int kSeconds = 600;
  double cpu = 0;
  double worstTickMs = 0;
  for (int s = 0; s < kSeconds; ++s) {
    const bool plugged = s % 10 != 9;  // a unit every 10 s, unplugged for one search
    if (plugged != sim.Plugged(0)) plugged ? sim.Replug(0) : sim.Unplug(0);
    const bool found = link.OpenMachine(0);
    double t0 = ThreadCpuMs();
    const bool wantsIdentity = recorder.OnSearch(0, true, found, link.DevicePath());
    (void)recorder.AlarmText();
    double spent = ThreadCpuMs() - t0;
    if (wantsIdentity) {
      // The three reads run on the link thread; only handing their values over is the window's.
      const records::IdentityValues values = records::ReadIdentityValues(link);
      t0 = ThreadCpuMs();
      recorder.OnIdentity(recorder.Tracker().Current()->runId, values);
      spent += ThreadCpuMs() - t0;
    }
    cpu += spent;
    worstTickMs = std::max(worstTickMs, spent);
    for (int tick = 0; tick < 7; ++tick) {  // 150 ms ticks
      page.Reading.fill(700 + tick);
      t0 = ThreadCpuMs();
      recorder.OnReadings(page, found);
      spent = ThreadCpuMs() - t0;
      cpu += spent;
      worstTickMs = std::max(worstTickMs, spent);
    }
  }
  recorder.Exit();
  std::printf("window: %.4f ms of the window thread's CPU per second (%d s simulated, %d runs; worst call %.3f ms)\n",
              cpu / kSeconds, kSeconds, kSeconds / 10, worstTickMs);
  std::filesystem::remove(db);
}

void Write(int n) {
  const std::string db = (std::filesystem::temp_directory_path() / "sondrix-bench-write.sqlite").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  {
    records::RecordStore store;
    std::string error;
    if (!store.Open(db, records::RecordStore::Access::ReadWrite, error)) {
      std::printf("write: %s\n", error.c_str());
      return;
    }
    std::vector<records::Run> runs;
    runs.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) runs.push_back(MakeRun(i));
    const auto t0 = Clock::now();
    const double cpu0 = ProcessCpuSeconds();
    for (const records::Run& r : runs)
      if (!store.Save(r, error)) {
        std::printf("write: %s\n", error.c_str());
        return;
      }
    std::printf("write: %d runs saved one transaction each in %.2f s wall, %.2f s CPU (store)\n", n, Seconds(t0),
                ProcessCpuSeconds() - cpu0);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  {
    std::vector<records::Run> runs;
    runs.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) runs.push_back(MakeRun(i));
    records::RecordWriter writer(db);
    const auto t0 = Clock::now();
    const double cpu0 = ProcessCpuSeconds();
    for (records::Run& r : runs) writer.Submit(std::move(r));
    const double handed = Seconds(t0);
    writer.Flush();
    std::printf("write: %d runs through the writer thread in %.2f s wall, %.2f s CPU (handing them over: %.3f s)\n",
                n, Seconds(t0), ProcessCpuSeconds() - cpu0, handed);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

bool BuildBig(const std::string& path, int n) {
  records::RecordStore store;
  std::string error;
  if (!store.Open(path, records::RecordStore::Access::ReadWrite, error)) {
    std::printf("list: %s\n", error.c_str());
    return false;
  }
  if (store.CountRuns(error).value_or(0) >= n) return true;
  std::printf("list: building %d runs in %s (once)...\n", n, path.c_str());
  const auto t0 = Clock::now();
  // Through the store, a thousand runs to a transaction, as the writer thread saves a backlog.
  std::vector<records::Run> batch;
  for (int i = 0; i < n; ++i) {
    batch.push_back(MakeRun(i));
    if (batch.size() == 1000 || i + 1 == n) {
      if (!store.SaveAll(batch, error)) {
        std::printf("list: %s\n", error.c_str());
        return false;
      }
      batch.clear();
    }
  }
  std::printf("list: built in %.1f s\n", Seconds(t0));
  return true;
}

void List(const std::string& big, int n) {
  if (!BuildBig(big, n)) return;
  cli::GlobalOptions options;
  options.records = big;
  for (bool json : {false, true}) {
    double best = 1e9, bestCpu = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
      std::ostringstream out, err;
      cli::CliContext ctx(options, out, err);
      cli::Args args{"list", "--limit", "100"};
      if (json) args.push_back("--json");
      const auto t0 = Clock::now();
      const double cpu0 = ProcessCpuSeconds();
      int status = -1;
      for (const cli::Command& c : cli::AllCommands())
        if (std::strcmp(c.name, "records") == 0) status = c.run(ctx, args);
      const double ms = Seconds(t0) * 1e3;
      bestCpu = std::min(bestCpu, (ProcessCpuSeconds() - cpu0) * 1e3);
      if (status != 0) std::printf("list: exit %d: %s\n", status, err.str().c_str());
      best = std::min(best, ms);
    }
    std::printf("list: records list --limit 100%s over %d runs: best of 5 %.1f ms wall, %.1f ms CPU\n",
                json ? " --json" : "", n, best, bestCpu);
  }
}

void Verify(const std::string& big, int n) {
  if (!BuildBig(big, n)) return;
  auto best = [](const char* what, int reps, const std::function<bool()>& f) {
    double wall = 1e9, cpu = 1e9;
    for (int rep = 0; rep < reps; ++rep) {
      const auto t0 = Clock::now();
      const double cpu0 = ProcessCpuSeconds();
      if (!f()) std::printf("verify: %s failed\n", what);
      wall = std::min(wall, Seconds(t0));
      cpu = std::min(cpu, ProcessCpuSeconds() - cpu0);
    }
    std::printf("verify: %s: best of %d %.2f s wall, %.2f s CPU\n", what, reps, wall, cpu);
  };
  records::RecordStore store;
  std::string error;
  if (!store.Open(big, records::RecordStore::Access::ReadOnly, error)) {
    std::printf("verify: %s\n", error.c_str());
    return;
  }
  best("the runs' chain alone", 3, [&] {
    const auto c = store.VerifyChain(error);
    return c && c->broken.empty();
  });
  best("the whole check (integrity_check, chain, rows of no run, ledger)", 3, [&] {
    const auto c = store.VerifyRecord(error);
    return c && c->holds();
  });
  cli::GlobalOptions options;
  options.records = big;
  best("sondrix-cli records verify", 3, [&] {
    std::ostringstream out, err;
    cli::CliContext ctx(options, out, err);
    int status = -1;
    for (const cli::Command& c : cli::AllCommands())
      if (std::strcmp(c.name, "records") == 0) status = c.run(ctx, cli::Args{"verify"});
    return status == 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "all";
  int runs = 100000, bigRuns = 1000000;
  std::string big = (std::filesystem::temp_directory_path() / "sondrix-bench-1e6.sqlite").string();
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--big") == 0) big = argv[i + 1];
    if (std::strcmp(argv[i], "--big-runs") == 0) bigRuns = std::atoi(argv[i + 1]);
  }
  if (what == "window" || what == "all") Window();
  if (what == "write" || what == "all") Write(runs);
  if (what == "list" || what == "all") List(big, bigRuns);
  if (what == "verify" || what == "all") Verify(big, bigRuns);
  return 0;
}
