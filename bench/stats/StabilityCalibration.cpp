// The stability verdict's calibration: for each length from 20 to 10^6 readings, how often a
// stable process is called unstable (the false-alarm rate, to stay at or under 5 %) and how often
// each kind of special cause is found (to stay at or over 95 %). Integer readings around an
// integer mean, so ties at the centre line occur. Usage: stability_calibration [sigma] [scale]
// (σ in reading units, 20 by default; scale multiplies the number of series, 1 by default).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "StabilitySim.h"

int main(int argc, char** argv) {
  using namespace sondrix::stats;
  const double sigma = argc > 1 ? std::atof(argv[1]) : 20;
  const double scale = argc > 2 ? std::atof(argv[2]) : 1;
  const long long lengths[] = {20, 30, 50, 100, 200, 300, 400, 1000, 5000, 10000, 100000, 1000000};
  const SimProcess processes[] = {SimProcess::Stable, SimProcess::Outlier, SimProcess::Shift, SimProcess::Drift};
  std::printf("sigma %.2f; fraction of series called unstable\n", sigma);
  std::printf("%9s %7s %10s %10s %10s %10s\n", "runs", "series", "stable", "6σ point", "shift", "drift");
  for (const long long n : lengths) {
    // At least 4·10^6 readings per process and length (2·10^7 at 10^5, 4·10^7 at 10^6) and up to
    // 20,000 series: a rate near 5 % is then good to ±0.3 % at the short lengths, where the
    // budget is tightest, and to about ±3 % from 40 series at 10^6.
    const int series = static_cast<int>(scale * (n >= 1000000 ? 40 : n >= 100000 ? 200 : std::min<long long>(20000, 4000000 / n)));
    std::printf("%9lld %7d", n, series);
    for (const SimProcess p : processes) {
      if (p == SimProcess::Shift && n < 50) {
        std::printf(" %10s", "-");
        continue;
      }
      std::printf(" %9.1f%%", 100 * UnstableRate(p, n, series, sigma, 20261218 + static_cast<unsigned long long>(n)));
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
