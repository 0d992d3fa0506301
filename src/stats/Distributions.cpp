/*
 * Evaluates the distribution functions through two special functions, the regularised incomplete
 * beta and the incomplete gamma, each by whichever expansion converges for its arguments. Student
 * t rests on the beta, chi-square on the gamma, and the non-central t on numerical integration
 * over the normal cdf. Except for the normal one, quantiles are found by bisection on the matching
 * cdf or tail, so they depend on it being monotone and on the starting bracket. No state is kept
 * between calls, and iteration counts are capped, so a loop that does not converge still returns
 * its last estimate.
 */
#include "Distributions.h"

#include <cmath>
#include <limits>

namespace sondrix::stats {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Continued fraction of the incomplete beta (modified Lentz), for x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x) {
  // Lentz divides by c and d in turn; one that comes out at zero is replaced by this so the
  // product goes on instead of turning into infinity or NaN.
  constexpr double kTiny = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 10000; ++m) {
    const double m2 = 2.0 * m;
    // Each pass applies two coefficients of the fraction, the even one here and the odd one below,
    // and multiplies h by both corrections.
    double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
    d = 1 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < 1e-15) break;
  }
  return h;
}

// Bisection on a monotone increasing cdf between lo and hi, widening hi as needed.
template <typename Cdf>
double Invert(const Cdf& cdf, double p, double lo, double hi) {
  while (cdf(hi) < p && hi < 1e12) hi = hi * 2 + 1;
  // The tolerance is relative to hi above 1 and absolute below it, so a root near zero still ends
  // the loop.
  for (int i = 0; i < 200 && hi - lo > 1e-13 * std::max(1.0, std::fabs(hi)); ++i) {
    const double mid = 0.5 * (lo + hi);
    (cdf(mid) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Works on the smaller tail q and restores the sign at the end. For p = 0.975, q is 0.025, just
// above 0.02425, so the central formula runs with u = -0.475, gives about -1.96, and the return
// flips it to 1.96.
double NormalQuantile(double p) {
  // Written as a negation so that a NaN p also leaves here.
  if (!(p > 0)) return -kInf;
  if (!(p < 1)) return kInf;
  // Acklam's rational approximation, then two Newton steps on erfc.
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01, -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  const double q = std::min(p, 1 - p);
  double x;
  if (q < 0.02425) {
    const double r = std::sqrt(-2 * std::log(q));
    x = (((((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * r + c[4]) * r + c[5]) /
        ((((d[0] * r + d[1]) * r + d[2]) * r + d[3]) * r + 1);
  } else {
    const double u = q - 0.5, r = u * u;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * u /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  // x is now the quantile of q (<= 0.5); refine against the lower tail, which erfc keeps accurate.
  for (int i = 0; i < 2; ++i) {
    const double e = NormalCdf(x) - q;
    const double dens = std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI);
    // Far out the density can underflow to zero; the step is then skipped rather than dividing by
    // it.
    if (dens > 0) x -= e / dens;
  }
  return p <= 0.5 ? x : -x;
}

double IncompleteBeta(double a, double b, double x) {
  if (!(x > 0)) return 0;
  if (!(x < 1)) return 1;
  // The factor is built from logarithms because the gamma functions themselves overflow for large
  // a and b; log1p keeps the digits of 1 - x when x is small.
  const double lnFront = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
  // The fraction converges fast only below this bound; above it the symmetry I_x(a, b) = 1 -
  // I_(1-x)(b, a) is used. With a = 2, b = 0.5 the bound is 3 / 4.5 = 0.667, so x = 0.9 is
  // computed as BetaFraction(0.5, 2, 0.1).
  if (x < (a + 1) / (a + b + 2)) return std::exp(lnFront) * BetaFraction(a, b, x) / a;
  return 1 - std::exp(lnFront) * BetaFraction(b, a, 1 - x) / b;
}

double IncompleteGammaP(double a, double x) {
  if (!(x > 0)) return 0;
  const double lnFront = a * std::log(x) - x - std::lgamma(a);
  // Below a + 1 the power series for P converges quickly; from there on the fraction gives the
  // complement Q, which is subtracted from 1.
  if (x < a + 1) {
    double sum = 1 / a, term = sum;
    for (int n = 1; n < 100000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
    }
    return std::exp(lnFront) * sum;
  }
  // Continued fraction for Q (modified Lentz).
  constexpr double kTiny = 1e-300;
  // This branch has x >= a + 1, so b starts at 2 or more and 1 / b is finite.
  double b = x + 1 - a, c = 1 / kTiny, d = 1 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < 1e-15) break;
  }
  return 1 - std::exp(lnFront) * h;
}

double StudentTCdf(double t, double df) {
  if (std::isinf(t)) return t > 0 ? 1 : 0;
  // The tail through the incomplete beta keeps its relative accuracy far out.
  const double tail = 0.5 * IncompleteBeta(df / 2, 0.5, df / (df + t * t));
  return t > 0 ? 1 - tail : tail;
}

double StudentTQuantile(double p, double df) {
  if (!(p > 0)) return -kInf;
  if (!(p < 1)) return kInf;
  // By symmetry the lower half is solved as the upper one; the recursion goes one level deep,
  // since 1 - p is then above 0.5.
  if (p < 0.5) return -StudentTQuantile(1 - p, df);
  if (p == 0.5) return 0;
  // Bisection on the upper tail, so a p of 1 - 1e-9 keeps its digits.
  const double q = 1 - p;
  // The normal quantile is only a first guess, as t tails are heavier. For p = 0.975 and df = 1,
  // hi starts at 3.92 and is doubled to 15.68 before it encloses 12.71.
  double lo = 0, hi = std::max(1.0, 2 * NormalQuantile(p));
  const auto tail = [df](double t) { return 0.5 * IncompleteBeta(df / 2, 0.5, df / (df + t * t)); };
  while (tail(hi) > q && hi < 1e12) hi *= 2;
  for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (tail(mid) > q ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double ChiSquareCdf(double x, double df) { return IncompleteGammaP(df / 2, x / 2); }

double ChiSquareQuantile(double p, double df) {
  if (!(p > 0)) return 0;
  if (!(p < 1)) return kInf;
  // The first upper end is the mean df plus ten standard deviations sqrt(2 df) and a margin: 58
  // for df = 8. Invert widens it if p lies further out.
  return Invert([df](double x) { return ChiSquareCdf(x, df); }, p, 0, df + 10 * std::sqrt(2 * df) + 10);
}

double NoncentralTCdf(double t, double df, double delta) {
  // P(T <= t) = E[ Φ(t · sqrt(V / df) − δ) ], V ~ χ²(df): integrated over s = sqrt(V / df), whose
  // density is that of a chi over sqrt(df), by Simpson's rule across ±12 of its standard deviations.
  const double lnC = (df / 2) * std::log(df / 2) - std::lgamma(df / 2) + std::log(2.0);
  // The added 1e-3 keeps the range from shrinking to nothing for huge df. For df = 5000 sd is
  // 0.011, and s runs from 0.668 to 1.632.
  const double sd = std::sqrt(1 / (2 * df)) + 1e-3;
  const double lo = std::max(0.0, 1 - 12 * sd - 0.2), hi = 1 + 12 * sd + 0.5;
  // Simpson's rule needs an even number of steps; the weights below run 1, 4, 2, ..., 4, 1.
  constexpr int kSteps = 4000;
  const double h = (hi - lo) / kSteps;
  double sum = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double s = lo + i * h;
    // log(s) has no finite value at zero, which is where the range starts for small df.
    if (s <= 0) continue;
    const double dens = std::exp(lnC + (df - 1) * std::log(s) - df * s * s / 2);
    const double w = (i == 0 || i == kSteps) ? 1 : (i % 2 ? 4 : 2);
    sum += w * dens * NormalCdf(t * s - delta);
  }
  return sum * h / 3;
}

double NoncentralTQuantile(double p, double df, double delta) {
  // The bracket is fixed and widens with delta: -17 to 83 for delta = 3. Each halving costs a full
  // integration, hence the looser tolerance than in the other quantiles.
  double lo = delta - 20, hi = delta + 20 + 20 * std::fabs(delta);
  for (int i = 0; i < 100 && hi - lo > 1e-10 * std::max(1.0, std::fabs(hi)); ++i) {
    const double mid = 0.5 * (lo + hi);
    (NoncentralTCdf(mid, df, delta) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace sondrix::stats
