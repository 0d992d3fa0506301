/*
 * Builds the JSON text by appending to one string: the grid counts, then one object per listed
 * page with its settings taken from the table. The output holds fixed names, numbers and null, so
 * no string escaping is needed.
 */
#include "ConfigJson.h"

#include <charconv>
#include <cmath>

namespace sondrix {

namespace {

template <typename T, std::size_t N>
void AppendArray(std::string& out, const char* name, const std::array<T, N>& values) {
  out += "\"";
  out += name;
  out += "\": [";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<long long>(values[i]));
  }
  out += "]";
}

std::string JsonReal(float value) {
  // JSON has no spelling for infinity or NaN, so both become null.
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "null";
  // to_chars writes no terminating zero, so the string is built up to `end`.
  return std::string(buffer, end);
}

}  // namespace

std::string ConfigLoadJson(const ConfigLoadResult& result, const PageTableType& table, bool gridKept) {
  std::string out = "{\n";
  out += "  \"cols\": " + (gridKept ? std::string("null") : std::to_string(result.cols)) + ",\n";
  out += "  \"rows\": " + (gridKept ? std::string("null") : std::to_string(result.rows)) + ",\n";
  out += "  \"pages\": [";
  bool first = true;
  for (int p : result.pages) {
    // Keeps the table index valid; a skipped page leaves neither an object nor a comma.
    if (p < 0 || p >= kPageCount) continue;
    const PageSetting& page = table[static_cast<std::size_t>(p)];
    // The separator goes before an object, so the comma depends on what was really written and not
    // on the position in the list.
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"page\": " + std::to_string(p);
    out += ", \"OffsetType\": " + std::to_string(page.OffsetType);
    out += ", \"Percentage\": " + JsonReal(page.Percentage);
    out += ", \"OffsetUpper\": " + std::to_string(page.OffsetUpper);
    out += ", \"OffsetLower\": " + std::to_string(page.OffsetLower) + ",\n     ";
    AppendArray(out, "RefData", page.RefData);
    out += ",\n     ";
    AppendArray(out, "ThresholdHigh", page.ThresholdHigh);
    out += ",\n     ";
    AppendArray(out, "ThresholdLow", page.ThresholdLow);
    out += ",\n     ";
    AppendArray(out, "Mask", page.Mask);
    out += ",\n     \"RangeMax\": " + std::to_string(page.RangeMax);
    out += ", \"RangeMin\": " + std::to_string(page.RangeMin) + "}";
  }
  // With no object written, the list closes on the same line as [].
  out += first ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace sondrix
