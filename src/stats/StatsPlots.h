#pragma once
// The statistics pictures, painted with QPainter into any device (a QImage for PNG files and the
// statistics tab, a QPdfWriter for the lot report). QtGui only. Same input, same pixels: no clock,
// no locale, no random; fonts as the channel grid asks for them ("Arial", Chinese texts falling
// back to the system's CJK face).
//
// Every Paint* function draws into `area` (logical coordinates of the painter) and leaves the
// painter's state as it found it. A GUI application must exist (fonts).
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <functional>
#include <string>
#include <vector>

#include "Capability.h"

class QPainter;

namespace sondrix::stats {

// The size of a PNG picture when the caller names none.
inline constexpr int kPlotWidth = 900;
inline constexpr int kPlotHeight = 560;

// Histogram of one channel's judged readings, bins cut at the limits (bars outside a limit in red),
// with lines at the low and high limits in effect and at the reference, a normal curve of the
// overall σ, and n, mean, that σ and Ppk in the title; Cp and Cpk below, greyed when the process is
// not in control.
void PaintHistogram(QPainter& p, const QRectF& area, const ChannelSeries& series);

// Individuals and moving-range chart: centre lines and control limits (mean ± 2.66 · average
// moving range; moving range up to 3.267 · average), the points joined by a line, points beyond
// the limits marked in red, and the run rules' verdict in the title. Up to the plot's width in
// pixels every point is drawn; beyond that each pixel column draws the lowest and highest of its
// points, joined to the next column, and every point beyond a limit is still marked.
void PaintImr(QPainter& p, const QRectF& area, const ChannelSeries& series);

// The p chart of the fraction of units failing their first run per bucket (PChartOf): the centre
// line, each bucket's limits (they step with its number of units), points beyond them in red;
// first-pass yield in the title. `hours` is the bucket length, 0 for buckets by shift; bucket times
// are labelled at `utcOffsetSeconds` east of UTC.
void PaintYield(QPainter& p, const QRectF& area, const std::vector<YieldBucket>& buckets, int hours,
                int utcOffsetSeconds);

// The failure Pareto: one bar per channel and direction, most frequent first (at most `maxBars`),
// with the cumulative share of all HIGH and LOW results.
void PaintPareto(QPainter& p, const QRectF& area, const std::vector<ParetoEntry>& pareto, int maxBars = 12);

// Background of a Cpk figure by its band (red below 1.00, amber below 1.33, green above); white
// for an unknown one.
QColor BandColor(CpkBand band);

// A white kPlotWidth × kPlotHeight (or w × h) image with one picture painted on it.
QImage RenderPicture(const std::function<void(QPainter&, const QRectF&)>& paint, int w = kPlotWidth,
                     int h = kPlotHeight);

// The PNG bytes of `image`, at a light compression (a chart's flat colours pack well; the default
// level spends most of a picture's time in zlib for a few per cent of size).
QByteArray EncodePng(const QImage& image);

// Writes `image` as PNG to `path` all at once (a temporary file renamed into place), so a failed
// write leaves no half file. False with the reason in `error`.
bool SavePng(const QImage& image, const std::string& path, std::string& error);

// Counts of the points beyond the control limits of the I-MR chart (for tests and captions).
struct ImrLimits {
  double mean = 0, mrBar = 0;
  double iUcl = 0, iLcl = 0, mrUcl = 0;
  std::int64_t iBeyond = 0, mrBeyond = 0;
  bool valid = false;  // at least two readings
};
ImrLimits ImrLimitsOf(const std::vector<std::int32_t>& readings);

// Bin edges of the histogram: first edge and integer width, count of bins; readings are integers,
// so a bin never splits a value. Bin i holds the readings in [edges[i], edges[i + 1]).
struct HistogramBins {
  std::int64_t first = 0;
  std::int64_t width = 1;
  std::vector<std::int64_t> counts;
  std::vector<std::int64_t> edges;  // counts.size() + 1 of them
};
HistogramBins BinReadings(const std::vector<std::int32_t>& readings);
// The same with an edge on each limit in effect (at low and at high + 1): a bar never holds
// readings from both sides of a limit. Bins narrower than `width` where a limit cuts one.
HistogramBins BinReadings(const std::vector<std::int32_t>& readings, std::int32_t low, std::int32_t high);

}  // namespace sondrix::stats
