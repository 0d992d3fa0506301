/*
 * Draws integer series around a fixed centre from one seeded generator, disturbs each as the
 * process asks and returns the share that StabilityOf finds Unstable. The generator runs on from
 * one series to the next, so the order of draws decides the result for a given seed.
 */
#include "StabilitySim.h"

#include <cmath>
#include <random>
#include <vector>

#include "Stability.h"

namespace sondrix::stats {

const char* SimProcessName(SimProcess p) {
  switch (p) {
    case SimProcess::Stable: return "stable";
    case SimProcess::Outlier: return "6 sigma point";
    case SimProcess::Shift: return "1.5 sigma shift, last half";
    case SimProcess::Drift: return "3 sigma drift";
  }
  return "";
}

double UnstableRate(SimProcess process, std::int64_t n, int series, double sigma, std::uint64_t seed) {
  if (n <= 0 || series <= 0) return 0;
  constexpr double kMu = 700;
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z(0, 1);
  std::vector<std::int32_t> r(static_cast<std::size_t>(n));
  int unstable = 0;
  for (int s = 0; s < series; ++s) {
    for (std::int64_t i = 0; i < n; ++i) {
      double x = kMu + sigma * z(gen);
      // An odd n gives the shift the larger part: with n = 5 it starts at i = 2 and covers three
      // readings.
      if (process == SimProcess::Shift && i >= n / 2) x += 1.5 * sigma;
      // n > 1 keeps the divisor n - 1 above zero.
      if (process == SimProcess::Drift && n > 1) x += 3 * sigma * static_cast<double>(i) / static_cast<double>(n - 1);
      r[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(x));
    }
    if (process == SimProcess::Outlier) {
      const auto at = std::uniform_int_distribution<std::int64_t>(0, n - 1)(gen);
      const double sign = std::uniform_int_distribution<int>(0, 1)(gen) ? 1.0 : -1.0;
      // The reading is replaced, noise included: sigma 2 gives exactly 712 or 688.
      r[static_cast<std::size_t>(at)] = static_cast<std::int32_t>(std::lround(kMu + sign * 6 * sigma));
    }
    if (StabilityOf(r).verdict == Verdict::Unstable) ++unstable;
  }
  return static_cast<double>(unstable) / series;
}

}  // namespace sondrix::stats
