/*
 * Works out a baseline's threshold limits from averaged readings and carries them between a page's
 * stored settings and the values being edited. Averages from AverageCheckedRows can feed
 * ApplyAverages and ComputeSet; ApplySet then puts the outcome into the cell, and StoreBaseline
 * writes cell and fields back to the page. The parse and format functions turn typed text into
 * numbers and back. The functions keep no state between calls, so their results depend only on
 * their arguments.
 */
#include "BaselineRules.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Tr.h"

namespace sondrix {

namespace {

// Two's-complement arithmetic on the 32-bit values, as the thresholds are held.
std::int32_t Wrap(std::int64_t value) {
  // The unsigned steps reduce the value modulo 2^32, so 2147483647 + 1 becomes -2147483648 with no
  // signed overflow on the way.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Truncation toward zero, held to the 32-bit range (a conversion outside it would be undefined).
std::int32_t TruncateToInt32(double value) {
  // Every comparison with NaN is false, so without this line it would fall through to the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// A fixed set rather than std::isspace, which depends on the locale and is undefined for negative
// char values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// from_chars takes a minus sign but no plus sign; an operator may type either.
std::string_view StripPlus(std::string_view text, bool& ok) {
  ok = true;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Refuses a lone "+", "++5" and "+-5"; without the check, the last would be read as -5.
    ok = !text.empty() && text.front() != '-' && text.front() != '+';
  }
  return text;
}

}  // namespace

// With no row checked the flag is set and the division by zero avoided. The sum wraps at 32 bits
// after each addition.
ColumnAverages AverageCheckedRows(std::span<const ReadRow> rows) {
  ColumnAverages result;
  std::int32_t count = 0;
  for (const ReadRow& row : rows) count += row.checked ? 1 : 0;
  if (count == 0) {
    result.noneChecked = true;
    return result;
  }
  for (int k = 0; k < kPageChannels; ++k) {
    std::int32_t sum = 0;
    for (const ReadRow& row : rows) {
      if (row.checked) sum = Wrap(std::int64_t{sum} + row.values[k]);
    }
    // Readings 10 and 11 give 21 / 2 = 10; -10 and -11 give -10.
    result.averages[k] = sum / count;  // C++ division truncates toward zero
  }
  return result;
}

// The distance is truncated before it is applied: 205 at 10 percent gives 20.5, so d is 20 and the
// limits are 225 and 185.
Limits PercentageLimits(const ChannelInts& averages, float percentage) {
  Limits limits;
  const double p = static_cast<double>(percentage);
  for (int k = 0; k < kPageChannels; ++k) {
    const std::int32_t a = averages[k];
    const std::int32_t d = TruncateToInt32(static_cast<double>(a) * p / 100.0);
    limits.high[k] = Wrap(std::int64_t{a} + d);
    limits.low[k] = Wrap(std::int64_t{a} - d);
  }
  return limits;
}

// `lower` is a distance, not a limit: an average of 200 with upper 30 and lower 50 gives 230 and
// 150.
Limits OffsetLimits(const ChannelInts& averages, std::int32_t upper, std::int32_t lower) {
  Limits limits;
  for (int k = 0; k < kPageChannels; ++k) {
    limits.high[k] = Wrap(std::int64_t{averages[k]} + upper);
    limits.low[k] = Wrap(std::int64_t{averages[k]} - lower);
  }
  return limits;
}

// Exactly one rule flag is 1: OffsetType 0 means the offset rule, any other value the percentage
// rule. StoreBaseline writes back only 0 or 1, so another non-zero type returns as 1.
BaselineFields FieldsFromPage(const PageSetting& page) {
  BaselineFields f;
  f.PercentageRule = page.OffsetType != 0 ? 1 : 0;
  f.OffsetRule = page.OffsetType == 0 ? 1 : 0;
  f.OffsetUpper = page.OffsetUpper;
  f.OffsetLower = page.OffsetLower;
  f.Percentage = page.Percentage;
  f.RangeMax = page.RangeMax;
  f.RangeMin = page.RangeMin;
  return f;
}

BaselineCell CellFromPage(const PageSetting& page) {
  BaselineCell cell;
  cell.ThresholdHigh = page.ThresholdHigh;
  cell.ThresholdLow = page.ThresholdLow;
  cell.Mask = page.Mask;
  // The reading is not taken from the page; ApplyAverages fills it, and StoreBaseline does not
  // save it.
  cell.Reading.fill(0);
  cell.RefData = page.RefData;
  cell.RangeMax = page.RangeMax;
  cell.RangeMin = page.RangeMin;
  return cell;
}

void ApplyAverages(BaselineCell& cell, const ChannelInts& averages) {
  cell.RefData = averages;
  cell.Reading = averages;
}

// Without averages, or with neither flag at 1, the limits stay empty and only the range is carried
// over. If both flags are 1 the offset rule wins, as it runs second.
SetOutcome ComputeSet(const BaselineFields& fields, const std::optional<ChannelInts>& averages) {
  SetOutcome outcome;
  if (averages) {
    if (fields.PercentageRule == 1) outcome.limits = PercentageLimits(*averages, fields.Percentage);
    if (fields.OffsetRule == 1) outcome.limits = OffsetLimits(*averages, fields.OffsetUpper, fields.OffsetLower);
  }
  outcome.RangeMax = fields.RangeMax;
  outcome.RangeMin = fields.RangeMin;
  return outcome;
}

void ApplySet(BaselineCell& cell, const SetOutcome& outcome) {
  // Missing limits leave the cell's thresholds as they were, while the range is replaced either
  // way.
  if (outcome.limits) {
    cell.ThresholdHigh = outcome.limits->high;
    cell.ThresholdLow = outcome.limits->low;
  }
  cell.RangeMax = outcome.RangeMax;
  cell.RangeMin = outcome.RangeMin;
}

void StoreBaseline(PageSetting& page, const BaselineCell& cell, const BaselineFields& fields) {
  page.Mask = cell.Mask;
  page.ThresholdHigh = cell.ThresholdHigh;
  page.ThresholdLow = cell.ThresholdLow;
  page.RefData = cell.RefData;
  page.RangeMax = cell.RangeMax;
  page.RangeMin = cell.RangeMin;
  page.OffsetType = fields.OffsetRule == 0 ? 1 : 0;
  page.Percentage = fields.Percentage;
  page.OffsetUpper = fields.OffsetUpper;
  page.OffsetLower = fields.OffsetLower;
}

std::optional<std::string> RangeWarning(std::int32_t rangeMax, std::int32_t rangeMin) {
  // Equal bounds give no warning. The function only returns text and changes nothing.
  if (rangeMin <= rangeMax) return std::nullopt;
  return Arg(translate("BaselineRules", "坐标值下限 %1 大于坐标值上限 %2，柱状图无法按此范围显示；仍按此保存并写入测试仪。"),
             {std::to_string(rangeMin), std::to_string(rangeMax)});
}

std::optional<std::int32_t> ParseIntField(std::string_view text) {
  bool ok = false;
  text = StripPlus(TrimBlanks(text), ok);
  if (!ok || text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // The end check refuses trailing characters such as "12a", and the error code refuses numbers
  // beyond 32 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<float> ParseRealField(std::string_view text) {
  bool ok = false;
  text = StripPlus(TrimBlanks(text), ok);
  if (!ok || text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", which are refused here. The size is checked before
  // narrowing, because casting a double beyond the float range, such as 1e39, is undefined.
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

std::string FormatIntField(std::int32_t value) { return std::to_string(value); }

// Keeps six significant digits: 12.5 stays "12.5", but 1234567 becomes "1.23457e+06", so reading
// the text back need not give the same value.
std::string FormatRealField(float value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                       std::chars_format::general, 6);
  if (ec != std::errc()) return std::string();
  return std::string(buffer, end);
}

}  // namespace sondrix
