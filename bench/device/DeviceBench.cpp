// Cost of the device link itself, against the simulated tester with no wire latency: one exchange
// (GET_RAWDATA, the 150 ms live-reading command; SET_FW_VER, two writes and a read) and one search
// (OpenMachine, run once a second).
#include <benchmark/benchmark.h>

#include "HidapiBackend.h"
#include "SimBackend.h"
#include "hiddata.h"

namespace sondrix {
namespace {

void BM_Exchange_GET_RAWDATA(benchmark::State& state) {
  SimBackend sim({0});
  hiddata_ex link(sim);
  link.OpenMachine(0);
  for (auto _ : state) benchmark::DoNotOptimize(link.GET_RAWDATA());
}
BENCHMARK(BM_Exchange_GET_RAWDATA);

void BM_Exchange_SET_FW_VER(benchmark::State& state) {
  SimBackend sim({0});
  hiddata_ex link(sim);
  link.OpenMachine(0);
  for (auto _ : state) benchmark::DoNotOptimize(link.SET_FW_VER(258));
}
BENCHMARK(BM_Exchange_SET_FW_VER);

// Search among `range(0)` simulated testers for the last one.
void BM_Search_OpenMachine(benchmark::State& state) {
  std::vector<int> machines;
  for (int i = 0; i < state.range(0); ++i) machines.push_back(i % kMachineCount);
  SimBackend sim(machines);
  hiddata_ex link(sim);
  const int target = machines.back();
  for (auto _ : state) benchmark::DoNotOptimize(link.OpenMachine(target));
}
BENCHMARK(BM_Search_OpenMachine)->Arg(1)->Arg(10);

// The same search through hidapi over whatever HID devices this machine has (sysfs enumeration, no
// device opened unless it is a tester).
void BM_Search_OpenMachine_Hidapi(benchmark::State& state) {
  HidapiBackend hidapi;
  hiddata_ex link(hidapi);
  for (auto _ : state) benchmark::DoNotOptimize(link.OpenMachine(0));
  state.counters["devices"] = static_cast<double>(hidapi.Enumerate().size());
}
BENCHMARK(BM_Search_OpenMachine_Hidapi);

}  // namespace
}  // namespace sondrix

BENCHMARK_MAIN();
