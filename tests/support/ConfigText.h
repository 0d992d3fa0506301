#pragma once
// Builds configuration files the way existing ones are laid out (CR LF lines, upper-case names in
// the current format, lower-case in the old one), for tests, the benchmark and the fuzz corpus.
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "PageSetting.h"

namespace sondrix::test {

// "%02d"-style number: at least two digits.
inline std::string Two(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

inline std::string Real(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

// A current-format file of cols × rows pages; page p is taken from pages[p]. The mask section
// carries the channel-enable sense (1 = in use), as the files do.
inline std::string CurrentFormatText(int cols, int rows, const PageTableType& pages) {
  std::string s = "[GLOBAL]\r\nCOL=" + std::to_string(cols) + "\r\nROW=" + std::to_string(rows) + "\r\n";
  for (int p = 0; p < cols * rows && p < kPageCount; ++p) {
    const PageSetting& page = pages[static_cast<std::size_t>(p)];
    const std::string pp = "PAGE" + Two(p);
    s += "[" + pp + "_OFFSET]\r\n";
    s += pp + "_OFFSETTYPE=" + std::to_string(page.OffsetType) + "\r\n";
    s += pp + "_PERCENTAGE=" + Real(page.Percentage) + "\r\n";
    s += pp + "_OFFSETUPPER=" + std::to_string(page.OffsetUpper) + "\r\n";
    s += pp + "_OFFSETLOWER=" + std::to_string(page.OffsetLower) + "\r\n";
    const std::pair<const char*, const std::array<std::int32_t, kPageChannels>*> arrays[] = {
        {"_REFDATA", &page.RefData}, {"_THRESHOLDHIGH", &page.ThresholdHigh}, {"_THRESHOLDLOW", &page.ThresholdLow}};
    for (const auto& [suffix, values] : arrays) {
      s += "[" + pp + suffix + "]\r\n";
      for (int ch = 0; ch < kPageChannels; ++ch)
        s += "CH" + Two(ch) + "=" + std::to_string((*values)[static_cast<std::size_t>(ch)]) + "\r\n";
    }
    s += "[" + pp + "_DATARANG]\r\nMAX=" + std::to_string(page.RangeMax) + "\r\n";
    s += "[" + pp + "_DATARANGE]\r\nMIN=" + std::to_string(page.RangeMin) + "\r\n";
    s += "[" + pp + "_MASK]\r\n";
    for (int ch = 0; ch < kPageChannels; ++ch)
      s += "CH" + Two(ch) + "=" + (page.Mask[static_cast<std::size_t>(ch)] ? "0" : "1") + "\r\n";
  }
  return s;
}

// An old-format file of one page.
inline std::string OldFormatText(const PageSetting& page) {
  std::string s = "[offset]\r\n";
  s += std::string("offsetfunction1=") + (page.OffsetType ? "1" : "0") + "\r\n";
  s += std::string("offsetfunction2=") + (page.OffsetType ? "0" : "1") + "\r\n";
  s += "offsetvalue1=" + Real(page.Percentage) + "\r\n";
  s += "offsetvalue_up=" + std::to_string(page.OffsetUpper) + "\r\n";
  s += "offsetvalue_down=" + std::to_string(page.OffsetLower) + "\r\n";
  const std::pair<const char*, const std::array<std::int32_t, kPageChannels>*> arrays[] = {
      {"baseline", &page.RefData}, {"upperlimit", &page.ThresholdHigh}, {"lowerlimit", &page.ThresholdLow}};
  for (const auto& [section, values] : arrays) {
    s += std::string("[") + section + "]\r\n";
    for (int ch = 0; ch < kPageChannels; ++ch)
      s += "ch" + std::to_string(ch) + "=" + std::to_string((*values)[static_cast<std::size_t>(ch)]) + "\r\n";
  }
  s += "[datarange]\r\nmaxvalue=" + std::to_string(page.RangeMax) + "\r\nminvalue=" + std::to_string(page.RangeMin) + "\r\n";
  s += "[channelenable]\r\n";
  for (int ch = 0; ch < kPageChannels; ++ch)
    s += "ch_en" + std::to_string(ch) + "=" + (page.Mask[static_cast<std::size_t>(ch)] ? "0" : "1") + "\r\n";
  return s;
}

// A page whose every value differs from the defaults and from its neighbours, so a value read from
// the wrong key or page shows.
inline PageSetting DistinctPage(int p) {
  PageSetting page;
  for (int ch = 0; ch < kPageChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    page.RefData[i] = 1000 + p * 100 + ch;
    page.ThresholdHigh[i] = 3000 + p * 100 + ch;
    page.ThresholdLow[i] = 200 + p * 10 + ch;
    page.Mask[i] = (ch + p) % 3 == 0 ? 1 : 0;
  }
  page.RangeMax = 4000 + p;
  page.RangeMin = 5 + p;
  page.OffsetType = static_cast<std::uint8_t>(p % 2);
  page.Percentage = 12.5f + static_cast<float>(p);
  page.OffsetUpper = 150 + p;
  page.OffsetLower = 90 + p;
  return page;
}

}  // namespace sondrix::test
