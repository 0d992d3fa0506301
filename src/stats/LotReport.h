#pragma once
// The lot report: one PDF with, per limit group, the counts and yields, the capability table of
// all 32 channels, histograms of the four channels with the lowest Cpk and the failure Pareto.
// QtGui only (QPdfWriter); a GUI application must exist (fonts). Caller's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Capability.h"

class QPainter;

namespace sondrix::stats {

// Up to `count` active channels of the group with the lowest Cpk, lowest first; channels without
// a Cpk come after those with one, so a short list is filled with them only when needed.
std::vector<int> LowestCpkChannels(const GroupStats& group, int count = 4);

struct LotReportInput {
  StatsReport stats;
  // Per group (same order as stats.groups), the series of its LowestCpkChannels.
  std::vector<std::vector<ChannelSeries>> lowest;
  std::string selection;        // what was asked for, e.g. "自 2026-12-01，工位 L1"; "" = everything
  std::int64_t generatedMs = 0; // UTC, printed on every page
};

// Writes the report to `path` all at once (a temporary file renamed into place). False with the
// reason in `error`; then no file is left behind.
bool WriteLotReportPdf(const LotReportInput& input, const std::string& path, std::string& error);

// The capability table of one group: 32 rows (masked channels say so), Cpk cells coloured by band.
// Drawn in logical units; used by the report and available to other painters.
void PaintCapabilityTable(QPainter& p, double left, double top, double width, const GroupStats& group);

}  // namespace sondrix::stats
