// The line server over this machine's loopback: what one unit's serial number costs a station (one
// allocation, alone and with four stations drawing at once), and how many runs an outbox uploads per
// minute, one run per transaction (a station catching up run by run) and in batches.
//
// Needs a PostgreSQL server: SONDRIX_BENCH_LINE (or SONDRIX_TEST_LINE) names it, e.g.
//   d=$(mktemp -d); scripts/pg-cluster start $d $(scripts/pg-cluster free-port)   # prints the URL
//   SONDRIX_BENCH_LINE=postgresql://postgres@127.0.0.1:PORT/sondrix_test build/bench/line_bench
//   scripts/pg-cluster stop $d
// The benchmark runs `line init` there as the URL's user and writes its rows into that database (its own
// serial heads, new run ids each time).
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QUuid>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "LineServer.h"

namespace sondrix::records {
namespace {

LineUrl BenchUrl() {
  const char* text = std::getenv("SONDRIX_BENCH_LINE");
  if (!text || !*text) text = std::getenv("SONDRIX_TEST_LINE");
  if (!text || !*text) {
    std::cerr << "line_bench: set SONDRIX_BENCH_LINE to a line URL (see the top of LineBench.cpp)\n";
    std::exit(2);
  }
  std::string error;
  const std::optional<LineUrl> url = ParseLineUrl(text, &error);
  if (!url) {
    std::cerr << "line_bench: " << error << '\n';
    std::exit(2);
  }
  // The URL's user plays the line's administrator too: `line init` once (again is nothing new), and
  // the bench's station name bound to it, as to a station's login.
  static const bool initialised = [&] {
    LineServer server(*url);
    LineStatus status = server.Init();
    if (status.Ok()) status = server.BindStation("bench", url->user);
    if (!status.Ok()) std::cerr << "line_bench: " << status.message << '\n';
    return status.Ok();
  }();
  if (!initialised) std::exit(2);
  return *url;
}

// A head of its own per benchmark run, so the counters start fresh.
std::string BenchHead(const char* name) {
  // Short enough that the numbers fit the tester's 16 bytes: two letters and eight digits.
  return std::string(name).substr(0, 2) + std::to_string(QDateTime::currentMSecsSinceEpoch() % 100000000);
}

Run MakeRun(int n) {
  Run run;
  run.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  run.station = "bench";
  run.operatorName = "bench";
  run.tester = "/dev/hidraw0";
  run.serial1 = "S1";
  run.serial2 = "AB-20261215#" + std::to_string(n);
  run.fwVer = 258;
  run.startedMs = QDateTime::currentMSecsSinceEpoch();
  run.endedMs = run.startedMs + 3000;
  run.verdict = RunVerdict::Pass;
  for (int ch = 0; ch < kRunChannels; ++ch) {
    ChannelRecord& c = run.channels[static_cast<std::size_t>(ch)];
    c.ch = ch;
    c.low = 100;
    c.high = 900;
    c.ref = 500;
    c.reading = 500 + ch;
    c.result = ChannelResult::Pass;
  }
  run.events = {{run.startedMs, "config_loaded", "line.ini sha256 0123456789abcdef", true},
                {run.startedMs + 100, "params_written", "SERIAL_2=" + run.serial2, true},
                {run.startedMs + 200, "page_written", "page 0", true}};
  return run;
}

void Check(benchmark::State& state, const LineStatus& status) {
  if (!status.Ok()) state.SkipWithError(status.message.c_str());
}

// One unit's serial number; with Threads(4), four stations at once on one counter row.
void BM_AllocateSerial(benchmark::State& state) {
  static std::string head;
  if (state.thread_index() == 0) head = BenchHead("AL");
  LineServer server(BenchUrl());
  Check(state, server.Open());
  const SerialRequester who{"bench-" + std::to_string(state.thread_index()), ""};
  for (auto _ : state) {
    SerialIssue issue;
    const LineStatus status = server.AllocateSerial(head, 0, who, &issue);
    if (!status.Ok()) {
      state.SkipWithError(status.message.c_str());
      break;
    }
  }
}
BENCHMARK(BM_AllocateSerial)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocateSerial)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Runs uploaded `range(0)` per transaction.
void BM_Upload(benchmark::State& state) {
  LineServer server(BenchUrl());
  Check(state, server.Open());
  const auto batch = static_cast<int>(state.range(0));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Run> runs;
    for (int i = 0; i < batch; ++i) runs.push_back(MakeRun(n++));
    state.ResumeTiming();
    int inserted = 0;
    const LineStatus status = server.Upload(runs, &inserted);
    if (!status.Ok() || inserted != batch) {
      state.SkipWithError(status.Ok() ? "a run was not inserted" : status.message.c_str());
      break;
    }
  }
  // Runs per second of wall time; times 60 for the figure per minute.
  state.counters["runs"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Upload)->Arg(1)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sondrix::records

BENCHMARK_MAIN();
