// Loading a full 50-page configuration (10 columns × 5 rows, about 6600 entries), from disk and from
// memory, and one parameter-file save of fourteen keys.
#include <benchmark/benchmark.h>

#include <fstream>

#include "ConfigFile.h"
#include "ConfigText.h"
#include "PrivateProfile.h"
#include "TempDir.h"

namespace {

using namespace sondrix;

// Builds the text from pages 0 to kPageCount - 1, page p filled by DistinctPage(p), so the pages
// are not copies of one another.
std::string FullConfiguration() {
  PageTableType pages{};
  for (int p = 0; p < kPageCount; ++p) pages[static_cast<std::size_t>(p)] = test::DistinctPage(p);
  return test::CurrentFormatText(10, 5, pages);
}

// The file is written once, outside the timed loop; each pass then times ReadConfigFile on that
// same path.
void BM_LoadFullConfigurationFromFile(benchmark::State& state) {
  test::TempDir dir;
  const auto path = dir.Path("full.ini");
  const std::string text = FullConfiguration();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the first read.
  std::ofstream(path, std::ios::binary) << text;
  PageTableType table{};
  for (auto _ : state) {
    ConfigLoadResult r = ReadConfigFile(path, table);
    if (!r.loaded) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(table);
  }
  // Passes times text length, so the reported rate is in bytes of configuration text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadFullConfigurationFromFile)->Unit(benchmark::kMillisecond);

// Times parsing alone, from a string already in memory; destroying each parsed profile counts too.
void BM_ParseFullConfiguration(benchmark::State& state) {
  const std::string text = FullConfiguration();
  for (auto _ : state) {
    PrivateProfile p = PrivateProfile::Parse(text);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ParseFullConfiguration)->Unit(benchmark::kMillisecond);

// Parsing happens once, before the loop, so only the step from profile to page table is timed.
void BM_ReadPagesFromParsedConfiguration(benchmark::State& state) {
  const PrivateProfile profile = PrivateProfile::Parse(FullConfiguration());
  PageTableType table{};
  for (auto _ : state) {
    ConfigLoadResult r = ReadConfigProfile(profile, "full.ini", table);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadPagesFromParsedConfiguration)->Unit(benchmark::kMillisecond);

void BM_SaveParameterFile(benchmark::State& state) {
  test::TempDir dir;
  const auto path = dir.Path("param.ini");
  ProfileEntries entries;
  // Gives GET_KEY_0=1000 up to GET_KEY_13=1013; every pass saves these same entries to the same
  // path.
  for (int i = 0; i < 14; ++i) entries.emplace_back("GET_KEY_" + std::to_string(i), std::to_string(1000 + i));
  for (auto _ : state) {
    std::string error;
    if (!WritePrivateProfileValues(path, "PARAMETER", entries, &error)) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_SaveParameterFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
