#pragma once
// The channel grid's data and selection, without a window: Rows × Cols cells, each a copy of one
// page's display data, the pointer and the selection found by HitTest. CColorBar (the widget) is a
// GridModel; the painter reads one. Plain data, no Qt; UI thread only.
#include <array>
#include <cstdint>

namespace sondrix {

inline constexpr int kGridChannels = 32;
inline constexpr int kGridMaxCols = 10;
inline constexpr int kGridMaxRows = 10;

struct GridCell {
  std::array<std::int32_t, kGridChannels> ThresholdHigh{};
  std::array<std::int32_t, kGridChannels> ThresholdLow{};
  std::array<std::uint8_t, kGridChannels> Mask{};  // 0 = active, non-zero = masked
  std::array<std::int32_t, kGridChannels> Reading{};
  std::array<std::int32_t, kGridChannels> RefData{};
  double RangeMax = 0.0;
  double RangeMin = 0.0;
  // False while the readings shown are not live (tester not found or not answering, machine number
  // changed, no answer yet): the footer is drawn hatched grey like LOAD, with no verdict text, and
  // the last bars stay.
  bool Live = true;
};

// A channel's judgement: high when Reading > ThresholdHigh, low when not high and
// Reading < ThresholdLow, good otherwise (a reading equal to a threshold is good).
enum class ChannelState { Good, High, Low };
ChannelState JudgeChannel(std::int32_t reading, std::int32_t thresholdHigh, std::int32_t thresholdLow);

// A page's verdict over its active (unmasked) channels: Fail when one of them is high or low, Load
// when there is no active channel at all, Pass otherwise.
enum class PageVerdict { Pass, Fail, Load };
PageVerdict JudgePage(const GridCell& cell);

// Distance in pixels of `value` below the top of the bar area of a cell whose bar area is `barH`
// pixels high, limited to 0..barH. A cell with RangeMax == RangeMin has no scale: every level is 0.
float BarLevel(double value, double barH, double rangeMax, double rangeMin);

// Geometry of the cells, from the client size and the counts, in double precision.
struct CellGeometry {
  double W = 0, H = 0;    // |1 - width|, |1 - height|
  double cw = 0, ch = 0;  // cell width and height
  double cs = 0;          // channel slot width, cw / 32
};
CellGeometry ComputeGeometry(int width, int height, int cols, int rows);

// The channel slot interval that HitTest accepts for channel k of a cell starting at cellX:
// pointer x strictly between x0 and x1. The painter outlines the same slot.
struct SlotSpan {
  int x0, x1;
};
SlotSpan ChannelSlot(const CellGeometry& g, double cellX, int k);

class GridModel {
 public:
  using Ints = std::array<std::int32_t, kGridChannels>;
  using Bytes = std::array<std::uint8_t, kGridChannels>;

  GridModel();

  // Counts above 10 would leave the cell storage, so they are limited to 10. The selection is
  // left as it is (it may lie outside a smaller grid until the next HitTest).
  void SetRows(std::uint16_t rows);
  void SetCols(std::uint16_t cols);
  int GetRows() const { return Rows; }
  int GetCols() const { return Cols; }
  int GetSelectedRow() const { return SelectedRow; }
  int GetSelectedCol() const { return SelectedCol; }
  int GetSelectedChannel() const { return SelectedChannel; }

  void SetThresholdHigh(int i, int j, const Ints& v);
  void SetThresholdLow(int i, int j, const Ints& v);
  void SetReading(int i, int j, const Ints& v);
  void SetRefData(int i, int j, const Ints& v);
  void GetThresholdHigh(int i, int j, Ints& out) const;
  void GetThresholdLow(int i, int j, Ints& out) const;
  void GetRefData(int i, int j, Ints& out) const;
  void SetMask(int i, int j, const Bytes& v);
  void GetMask(int i, int j, Bytes& out) const;
  bool IsChannelMasked(int i, int j, int channel) const;
  void SetChannelMask(int i, int j, int channel, std::uint8_t value);
  void SetRange(int i, int j, int max, int min);
  // Whether the cell's readings are live (see GridCell::Live).
  void SetLive(int i, int j, bool live) { Assign(CellRef(i, j).Live, live); }
  int GetRangeMax(int i, int j) const;
  int GetRangeMin(int i, int j) const;
  // Virtual so the widget can also ask for a full repaint.
  virtual void SetShowVerdict(bool on);
  bool GetShowVerdict() const { return ShowVerdict; }

  // Client size (ClientRect's right and bottom; left and top are 0).
  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }

  void SetPointer(int x, int y);
  int GetPointerX() const { return PointerX; }
  int GetPointerY() const { return PointerY; }
  // Selects the cell and channel under the pointer; the channel keeps its value when the pointer
  // is between two slots. The selection never leaves the grid.
  void HitTest();
  // The double-click: stores the position, then toggles the mask of the channel selected by the
  // last HitTest (0 becomes 1, anything else 0). Does nothing when that cell is not in the grid
  // (an empty grid, or one that shrank since the last HitTest).
  void ToggleSelectedChannel(int x, int y);

  const GridCell& Cell(int i, int j) const { return Cells[CellIndex(i, j)]; }
  // Increases whenever anything the picture shows changes (cell data, counts, size, verdict flag).
  std::uint64_t Revision() const { return revision_; }

  virtual ~GridModel() = default;

 protected:
  static int CellIndex(int i, int j) { return i * kGridMaxRows + j; }
  GridCell& CellRef(int i, int j) { return Cells[CellIndex(i, j)]; }
  template <typename T>
  void Assign(T& field, const T& value) {
    if (field != value) {
      field = value;
      ++revision_;
    }
  }

  std::uint16_t Rows = 2;
  std::uint16_t Cols = 2;
  bool ShowVerdict = true;
  std::array<GridCell, kGridMaxCols * kGridMaxRows> Cells{};
  int PointerX = 0;
  int PointerY = 0;
  int SelectedRow = 0;
  int SelectedCol = 0;
  int SelectedChannel = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace sondrix
