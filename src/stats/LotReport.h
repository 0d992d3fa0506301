#pragma once
// The lot report: one PDF. Its first page is for a manager in ten seconds: yield, the worst channels,
// the unstable ones and those failing every run. Then per limit group the counts and yields, the
// capability table of all 32 channels (stability beside it), histograms of the four channels
// PictureChannels picks (none for a group too small to judge) and the failure Pareto.
// QtGui only (QPdfWriter); a GUI application must exist (fonts). Caller's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Capability.h"

class QPainter;

namespace sondrix::stats {

// A channel that fails every run it was judged in (its limits equal or inverted, or every reading
// outside them).
bool FailsEveryRun(const ChannelCapability& c);

// The channels the report pictures: up to `count` active channels, those failing every run first,
// then by lowest Ppk, then (without a Ppk) by most failures.
std::vector<int> PictureChannels(const GroupStats& group, int count = 4);

// A limit group with fewer runs than this gets no pictures: the report says it is too small to judge.
inline constexpr std::int64_t kMinRunsForPictures = 10;

// Up to `count` active channels of the group with the lowest Cpk, lowest first; channels without
// a Cpk come after those with one, so a short list is filled with them only when needed.
std::vector<int> LowestCpkChannels(const GroupStats& group, int count = 4);

struct LotReportInput {
  StatsReport stats;
  // Per group (same order as stats.groups), the series of its PictureChannels (none for a group
  // of fewer than kMinRunsForPictures runs).
  std::vector<std::vector<ChannelSeries>> lowest;
  std::string selection;        // what was asked for, e.g. "自 2026-12-01，工位 L1"; "" = everything
  // A report split by tester, station, ...: per group (same order as stats.groups) the part it
  // belongs to as the reader sees it ("机号 1"), printed beside the group's limits everywhere, and
  // a page of the flagged differences between parts (`differences`, none flagged said so) headed
  // `splitWhat` ("机号"). Empty `groupParts`: no split, no such page.
  std::vector<std::string> groupParts;
  std::string splitWhat;
  std::vector<std::string> differences;
  std::int64_t generatedMs = 0; // UTC, printed on every page
};

// Writes the report to `path` all at once (a temporary file renamed into place). False with the
// reason in `error`; then no file is left behind.
bool WriteLotReportPdf(const LotReportInput& input, const std::string& path, std::string& error);

// The capability table of one group: 32 rows (masked channels say so), every column as wide as its
// widest figure (the font shrinks rather than cut one), Ppk and Cpk cells coloured by band, Cp and
// Cpk greyed for a process not in control, rows of channels failing every run red. Drawn in logical
// units; returns the table's bottom.
double PaintCapabilityTable(QPainter& p, double left, double top, double width, const GroupStats& group);

}  // namespace sondrix::stats
