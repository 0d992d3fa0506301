#pragma once
// The table of test pages. One program-wide table of 50 pages lives from start to exit and is never
// saved; the main window, the configuration loaders and the baseline dialog reach its records
// directly. UI thread only.
#include <array>
#include <cstdint>

namespace sondrix {

inline constexpr int kPageChannels = 32;
inline constexpr int kPageCount = 50;

struct PageSetting {
  std::array<std::int32_t, kPageChannels> ThresholdHigh{};
  std::array<std::int32_t, kPageChannels> ThresholdLow{};
  std::array<std::uint8_t, kPageChannels> Mask{};  // 0 = channel in use, non-zero = masked
  std::array<std::int32_t, kPageChannels> Reading{};
  std::array<std::int32_t, kPageChannels> RefData{};
  std::int32_t RangeMax = 0;
  std::int32_t RangeMin = 0;
  std::uint8_t OffsetType = 0;  // 1 = percentage rule, 0 = fixed offsets
  float Percentage = 0.0f;
  std::int32_t OffsetUpper = 0;
  std::int32_t OffsetLower = 0;

  bool operator==(const PageSetting&) const = default;
};

using PageTableType = std::array<PageSetting, kPageCount>;

// The program's one table. Zero until ApplyPageDefaults runs.
extern PageTableType PageTable;

// The values every page starts with.
PageSetting DefaultPage();
// Sets every field of all 50 pages to the defaults.
void ApplyPageDefaults(PageTableType& table = PageTable);

}  // namespace sondrix
