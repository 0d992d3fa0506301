#pragma once
// The baseline dialog's arithmetic without a window: averaging the taken rows, the two limit rules,
// what Set and OK do with them, and how the dialog's edit fields read and show numbers. Plain
// values in and out; no Qt, nothing kept between calls.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "PageSetting.h"

namespace sondrix {

using ChannelInts = std::array<std::int32_t, kPageChannels>;
using ChannelBytes = std::array<std::uint8_t, kPageChannels>;

// One row of the reads list as AVERAGE sees it: the channel values as the standard text-to-integer
// conversion reads the row's texts, and the row's check box.
struct ReadRow {
  ChannelInts values{};
  bool checked = false;
};

struct ColumnAverages {
  ChannelInts averages{};
  // No row was checked: there are no averages (`averages` is all zero and not to be used); the
  // operator is told once and the dialog keeps the averages it had.
  bool noneChecked = false;
};

// Per channel, the sum of the checked rows divided by their number in signed 32-bit arithmetic,
// truncated toward zero (the sum wraps as a 32-bit sum would). Rows present but none checked give
// no averages (noneChecked). An empty list is the caller's case (AVERAGE then does nothing).
ColumnAverages AverageCheckedRows(std::span<const ReadRow> rows);

struct Limits {
  ChannelInts high{};
  ChannelInts low{};
};

// d = A × P ÷ 100 in double precision from the single-precision P, truncated toward zero (and held
// to the 32-bit range); high = A + d, low = A − d.
Limits PercentageLimits(const ChannelInts& averages, float percentage);
// high = A + upper, low = A − lower, in 32-bit arithmetic (wrapping, as the tester's 16-bit
// transfer takes only the low bits anyway).
Limits OffsetLimits(const ChannelInts& averages, std::int32_t upper, std::int32_t lower);

// The seven fields the dialog exchanges with its controls, in the order of the exchange.
struct BaselineFields {
  std::int32_t OffsetRule = 0;      // check box 1061, 0 or 1
  std::int32_t PercentageRule = 0;  // check box 1007, 0 or 1
  std::int32_t OffsetUpper = 0;     // edit 1062
  std::int32_t OffsetLower = 0;     // edit 1063
  float Percentage = 0.0f;          // edit 1060
  std::int32_t RangeMax = 0;        // edit 1065
  std::int32_t RangeMin = 0;        // edit 1064

  bool operator==(const BaselineFields&) const = default;
};

// The fields as the dialog opens on `page`: exactly one of the two rule boxes is checked.
BaselineFields FieldsFromPage(const PageSetting& page);

// The dialog's working copy of the page (its grid's one cell), as far as the rules touch it. The
// range is the cell's range as whole numbers.
struct BaselineCell {
  ChannelInts ThresholdHigh{};
  ChannelInts ThresholdLow{};
  ChannelBytes Mask{};
  ChannelInts Reading{};
  ChannelInts RefData{};
  std::int32_t RangeMax = 0;
  std::int32_t RangeMin = 0;

  bool operator==(const BaselineCell&) const = default;
};

// The working copy as the dialog opens on `page`: readings zero, everything else from the page.
BaselineCell CellFromPage(const PageSetting& page);

// AVERAGE: the averages become the cell's reference values and its readings.
void ApplyAverages(BaselineCell& cell, const ChannelInts& averages);

// What Set does: thresholds when a rule is checked and AVERAGE has run (`averages` empty before
// the first AVERAGE); with both rules checked the offset rule wins. The range always follows the
// fields.
struct SetOutcome {
  std::optional<Limits> limits;
  std::int32_t RangeMax = 0;
  std::int32_t RangeMin = 0;
};
SetOutcome ComputeSet(const BaselineFields& fields, const std::optional<ChannelInts>& averages);
void ApplySet(BaselineCell& cell, const SetOutcome& outcome);

// OK: mask, thresholds, reference values and range from the working copy; the rule, the percentage
// and the offsets from the fields (OffsetType 1 unless the offset-rule box is checked). The page's
// readings stay as they are.
void StoreBaseline(PageSetting& page, const BaselineCell& cell, const BaselineFields& fields);

// What the operator is told before OK stores a range whose minimum is above its maximum (the bars
// then have no usable scale), UTF-8 in the chosen language; the range is stored all the same. Empty when the range is in
// order.
std::optional<std::string> RangeWarning(std::int32_t rangeMax, std::int32_t rangeMin);

// Field exchange of the edit controls: leading and trailing blanks allowed, nothing else around
// the number. Empty when the text is not a number of the field's type (a whole number outside the
// 32-bit range, or a real one that is not finite in single precision, counts as not a number).
std::optional<std::int32_t> ParseIntField(std::string_view text);
std::optional<float> ParseRealField(std::string_view text);

// How the edits show their fields: whole numbers in plain decimal, the percentage in general
// format with up to 6 significant digits (10 → "10", 12.5 → "12.5").
std::string FormatIntField(std::int32_t value);
std::string FormatRealField(float value);

}  // namespace sondrix
