// sondrix-cli records stats / plot / report / suggest-limits / rejudge over a record of 10^6 runs:
// wall time, CPU and peak memory of each command, run as its own process (so the figures include
// start-up, SQLite and output).
//
//   build/bench/records_stats_bench [FILE.sqlite] [RUNS]
//
// FILE (default /tmp/sondrix-stats-bench.sqlite) is filled once with RUNS runs (default 10^6) and
// kept for the next start; delete it to make a new one. The record: two stations of two testers, 32 active
// channels with noisy readings, limits changed once halfway (two limit groups), about 5 % of units
// tested again, about 3 % of runs failing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordStore.h"

namespace {

using sondrix::records::ChannelRecord;
using sondrix::records::ChannelResult;
using sondrix::records::kRunChannels;

// Through the store, as the programs write runs (a thousand to a transaction, as the writer thread
// saves a backlog).
bool Fill(const std::string& path, long runs) {
  sondrix::records::RecordStore store;
  std::string error;
  if (!store.Open(path, sondrix::records::RecordStore::Access::ReadWrite, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::vector<sondrix::records::Run> batch;
  std::uint32_t state = 7;
  long unit = 0;
  const std::int64_t t0 = 1796083200000;
  for (long i = 0; i < runs; ++i) {
    const bool retest = i % 20 == 7;  // about 5 %: the previous unit again
    if (!retest) ++unit;
    sondrix::records::Run r;
    bool fail = false;
    for (int k = 0; k < kRunChannels; ++k) {
      ChannelRecord& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = false;
      c.ref = 700 + k;
      c.low = c.ref - 60;
      c.high = c.ref + (i < runs / 2 ? 60 : 70);
      int sum = 0;
      for (int s = 0; s < 4; ++s) {
        state = state * 1103515245u + 12345u;
        sum += static_cast<int>((state >> 16) % 41) - 20;
      }
      const int reading = c.ref + sum + (k == 5 && i % 37 == 0 ? 90 : 0);
      c.reading = reading;
      c.result = reading > c.high ? ChannelResult::High : reading < c.low ? ChannelResult::Low : ChannelResult::Pass;
      fail = fail || c.result != ChannelResult::Pass;
    }
    char id[64];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012ld", i);
    char serial[64];
    std::snprintf(serial, sizeof serial, "AB-20261201#%07ld", unit);
    r.runId = id;
    r.station = i % 2 ? "line-1" : "line-2";
    r.machine = static_cast<int>((i / 2) % 2);  // two testers on each station
    r.operatorName = "op";
    r.tester = "/dev/hidraw3";
    r.serial1 = "S1";
    r.serial2 = serial;
    r.fwVer = 258;
    r.startedMs = t0 + i * 3000;
    r.endedMs = r.startedMs + 2000;
    r.verdict = fail ? sondrix::records::RunVerdict::Fail : sondrix::records::RunVerdict::Pass;
    batch.push_back(std::move(r));
    if (batch.size() == 1000 || i + 1 == runs) {
      if (!store.SaveAll(batch, error)) {
        std::fprintf(stderr, "save: %s\n", error.c_str());
        return false;
      }
      batch.clear();
    }
  }
  return true;
}

// Runs the command; prints wall time and peak resident memory of the child.
void Measure(const char* what, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%-44s exit %d   wall %6.2f s   cpu %6.2f s   peak RSS %6.1f MB\n", what,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds, cpu, usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string path = argc > 1 ? argv[1] : "/tmp/sondrix-stats-bench.sqlite";
  const long runs = argc > 2 ? std::stol(argv[2]) : 1000000;
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    const auto start = std::chrono::steady_clock::now();
    if (!Fill(path, runs)) return 1;
    std::printf("filled %s with %ld runs in %.1f s\n", path.c_str(), runs,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stdout);  // before the children inherit the buffer
  }
  const std::string cli = SONDRIX_CLI;
  const std::string png = "/tmp/sondrix-stats-bench.png";
  Measure("records stats --json", {cli, "--records", path, "records", "stats", "--json"});
  Measure("records stats", {cli, "--records", path, "records", "stats"});
  Measure("records stats --by machine --json", {cli, "--records", path, "records", "stats", "--by", "machine", "--json"});
  Measure("records stats --by station --json", {cli, "--records", path, "records", "stats", "--by", "station", "--json"});
  Measure("records stats --station line-1", {cli, "--records", path, "records", "stats", "--station", "line-1"});
  Measure("records plot histogram --channel 5", {cli, "--records", path, "records", "plot", "histogram", "--channel", "5", "--out", png});
  Measure("records plot imr --channel 5", {cli, "--records", path, "records", "plot", "imr", "--channel", "5", "--out", png});
  Measure("records plot yield", {cli, "--records", path, "records", "plot", "yield", "--out", png});
  Measure("records report --pdf", {cli, "--records", path, "records", "report", "--pdf", "/tmp/sondrix-stats-bench.pdf"});
  const std::string ini = "/tmp/sondrix-stats-bench-suggested.ini";
  Measure("records suggest-limits --config-out", {cli, "--records", path, "records", "suggest-limits", "--config-out", ini});
  Measure("records rejudge --config (suggested)", {cli, "--records", path, "records", "rejudge", "--config", ini});
  Measure("records rejudge --config --json", {cli, "--records", path, "records", "rejudge", "--config", ini, "--json"});
  return 0;
}
