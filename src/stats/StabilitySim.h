#pragma once
// A Monte Carlo of the stability verdict: how often series of a known process are called unstable.
// Shared by the calibration bench and the tests that hold the verdict to its rates. No Qt.
#include <cstdint>

namespace sondrix::stats {

enum class SimProcess {
  Stable,   // round(μ + σ Z): integer readings, μ an integer so ties at the centre line occur
  Outlier,  // the stable series with one reading, at a random place, moved to μ ± 6 σ
  Shift,    // the stable series with its last half raised by 1.5 σ
  Drift,    // the stable series with a straight drift of 3 σ from its first reading to its last
};
const char* SimProcessName(SimProcess p);

// The fraction of `series` series of `n` readings with σ `sigma` that StabilityOf calls unstable.
double UnstableRate(SimProcess process, std::int64_t n, int series, double sigma, std::uint64_t seed);

}  // namespace sondrix::stats
