#pragma once
// The distribution functions the statistics' decisions rest on: normal, Student t, chi-square and
// the non-central t, with their quantiles. No Qt; plain functions; nothing throws. Accurate to
// about 1e-10 relative in the centre and to a few 1e-8 relative far in the tails (a t quantile at
// 1e-9 for 10^6 degrees of freedom), which is ample for thresholds and interval ends.
namespace sondrix::stats {

double NormalCdf(double z);
// The z with NormalCdf(z) == p, for 0 < p < 1 (±inf at 0 and 1).
double NormalQuantile(double p);

// Regularised incomplete beta I_x(a, b) and lower incomplete gamma P(a, x).
double IncompleteBeta(double a, double b, double x);
double IncompleteGammaP(double a, double x);

double StudentTCdf(double t, double df);
double StudentTQuantile(double p, double df);
double ChiSquareCdf(double x, double df);
double ChiSquareQuantile(double p, double df);
// P(T <= t) for a non-central t with `df` degrees of freedom and non-centrality `delta`.
double NoncentralTCdf(double t, double df, double delta);
double NoncentralTQuantile(double p, double df, double delta);

}  // namespace sondrix::stats
