#include "GridModel.h"

#include <algorithm>
#include <cmath>

namespace sondrix {

ChannelState JudgeChannel(std::int32_t reading, std::int32_t thresholdHigh, std::int32_t thresholdLow) {
  if (reading > thresholdHigh) return ChannelState::High;
  if (reading < thresholdLow) return ChannelState::Low;
  return ChannelState::Good;
}

PageVerdict JudgePage(const GridCell& cell) {
  bool anyActive = false;
  bool fail = false;
  for (int k = 0; k < kGridChannels; ++k) {
    if (cell.Mask[k] != 0) continue;
    anyActive = true;
    if (JudgeChannel(cell.Reading[k], cell.ThresholdHigh[k], cell.ThresholdLow[k]) != ChannelState::Good)
      fail = true;
  }
  if (!anyActive) return PageVerdict::Load;
  return fail ? PageVerdict::Fail : PageVerdict::Pass;
}

float BarLevel(double value, double barH, double rangeMax, double rangeMin) {
  if (rangeMax == rangeMin) return 0.0f;
  // At or above the top of the range the level is exactly 0 (no reference mark, no high zone), even
  // where rounding in the formula below would leave a few femtopixels.
  if (rangeMax > rangeMin && value >= rangeMax) return 0.0f;
  const double scale = barH / (rangeMax - rangeMin);
  // Held in single precision like the coordinates derived from it; NaN counts as "not above 0".
  float level = static_cast<float>((barH - value * scale) + rangeMin * scale);
  if (!(level > 0)) level = 0;
  if (level > barH) level = static_cast<float>(barH);
  return level;
}

CellGeometry ComputeGeometry(int width, int height, int cols, int rows) {
  CellGeometry g;
  g.W = std::fabs(1.0 - width);
  g.H = std::fabs(1.0 - height);
  g.cw = cols > 0 ? g.W / cols : 0.0;
  g.ch = rows > 0 ? g.H / rows : 0.0;
  g.cs = g.cw * 0.03125;
  return g;
}

SlotSpan ChannelSlot(const CellGeometry& g, double cellX, int k) {
  return {static_cast<int>(k * g.cs + cellX + 2), static_cast<int>((k + 1) * g.cs + cellX - 1)};
}

GridModel::GridModel() {
  // A plausible sample page for the four cells of a 2 × 2 grid, shown only until the owner binds
  // real pages (both owners do so before the control is first shown).
  GridCell sample;
  for (int k = 0; k < kGridChannels; ++k) {
    const std::int32_t ref = 6728 + 37 * k;
    sample.RefData[k] = ref;
    sample.Reading[k] = ref;
    sample.ThresholdHigh[k] = ref + ref / 10;
    sample.ThresholdLow[k] = ref - ref / 10;
    sample.Mask[k] = 1;
  }
  sample.RangeMax = 2000.0;
  sample.RangeMin = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) CellRef(i, j) = sample;
}

// The selection stays where it is: the page a load writes is the selected row × the new column
// count + the selected column. The next HitTest brings it back inside the grid.
void GridModel::SetRows(std::uint16_t rows) { Assign(Rows, std::min<std::uint16_t>(rows, kGridMaxRows)); }

void GridModel::SetCols(std::uint16_t cols) { Assign(Cols, std::min<std::uint16_t>(cols, kGridMaxCols)); }

void GridModel::SetThresholdHigh(int i, int j, const Ints& v) { Assign(CellRef(i, j).ThresholdHigh, v); }
void GridModel::SetThresholdLow(int i, int j, const Ints& v) { Assign(CellRef(i, j).ThresholdLow, v); }
void GridModel::SetReading(int i, int j, const Ints& v) { Assign(CellRef(i, j).Reading, v); }
void GridModel::SetRefData(int i, int j, const Ints& v) { Assign(CellRef(i, j).RefData, v); }
void GridModel::GetThresholdHigh(int i, int j, Ints& out) const { out = Cell(i, j).ThresholdHigh; }
void GridModel::GetThresholdLow(int i, int j, Ints& out) const { out = Cell(i, j).ThresholdLow; }
void GridModel::GetRefData(int i, int j, Ints& out) const { out = Cell(i, j).RefData; }
void GridModel::SetMask(int i, int j, const Bytes& v) { Assign(CellRef(i, j).Mask, v); }
void GridModel::GetMask(int i, int j, Bytes& out) const { out = Cell(i, j).Mask; }

bool GridModel::IsChannelMasked(int i, int j, int channel) const {
  return Cell(i, j).Mask[channel] != 0;
}

void GridModel::SetChannelMask(int i, int j, int channel, std::uint8_t value) {
  Assign(CellRef(i, j).Mask[channel], value);
}

void GridModel::SetRange(int i, int j, int max, int min) {
  Assign(CellRef(i, j).RangeMax, static_cast<double>(max));
  Assign(CellRef(i, j).RangeMin, static_cast<double>(min));
}

int GridModel::GetRangeMax(int i, int j) const { return static_cast<int>(Cell(i, j).RangeMax); }
int GridModel::GetRangeMin(int i, int j) const { return static_cast<int>(Cell(i, j).RangeMin); }

void GridModel::SetShowVerdict(bool on) {
  ShowVerdict = on;
  ++revision_;
}

void GridModel::SetClientSize(int width, int height) {
  if (width != clientWidth_ || height != clientHeight_) {
    clientWidth_ = width;
    clientHeight_ = height;
    ++revision_;
  }
}

void GridModel::SetPointer(int x, int y) {
  PointerX = x;
  PointerY = y;
}

void GridModel::HitTest() {
  if (Cols == 0 || Rows == 0) return;
  const CellGeometry g = ComputeGeometry(clientWidth_, clientHeight_, Cols, Rows);
  if (g.cw <= 0.0 || g.ch <= 0.0) return;
  // On the last pixel column or row the quotient reaches Cols or Rows; keep the selection inside.
  SelectedCol = std::clamp(static_cast<int>(PointerX / g.cw), 0, Cols - 1);
  SelectedRow = std::clamp(static_cast<int>(PointerY / g.ch), 0, Rows - 1);
  const double cellX = g.cw * SelectedCol;
  for (int k = 0; k < kGridChannels; ++k) {
    const SlotSpan s = ChannelSlot(g, cellX, k);
    if (s.x0 < PointerX && PointerX < s.x1) SelectedChannel = k;
  }
}

void GridModel::ToggleSelectedChannel(int x, int y) {
  SetPointer(x, y);
  // A selection left outside a grid that shrank since the last HitTest names no cell shown.
  if (SelectedCol >= Cols || SelectedRow >= Rows) return;
  std::uint8_t& m = CellRef(SelectedCol, SelectedRow).Mask[SelectedChannel];
  m = (m == 0) ? 1 : 0;
  ++revision_;
}

}  // namespace sondrix
