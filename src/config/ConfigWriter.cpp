/*
 * Turns page records into the text of a configuration file and puts it in place with one atomic
 * replacement. The text is passed again and again through UpdatePrivateProfileText, which appends
 * a section it does not find at the end, so the sections come out in page order.
 */
#include "ConfigWriter.h"

#include <cstdio>
#include <cstdlib>

#include "AtomicFile.h"
#include "PrivateProfile.h"

namespace sondrix {

namespace {

std::string Name(const char* format, int number) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, number);
  return buf;
}

// The shortest text that reads back as the same single-precision value.
std::string ShortestReal(float v) {
  char buf[48];
  // Nine significant digits are enough to tell any two floats apart, so a finite value has a text
  // that reads back by the last round. 10.0 stops at once as 10; 16777216 fails with 6 and 7
  // digits and stops at 8.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

ProfileEntries Channels(const std::array<std::int32_t, kPageChannels>& values) {
  ProfileEntries e;
  for (int k = 0; k < kPageChannels; ++k) e.emplace_back(Name("CH%02d", k), std::to_string(values[static_cast<std::size_t>(k)]));
  return e;
}

}  // namespace

std::string ConfigFileText(const std::vector<PageSetting>& pages, int cols, int rows) {
  std::string text = UpdatePrivateProfileText("", "GLOBAL", {{"COL", std::to_string(cols)}, {"ROW", std::to_string(rows)}});
  // The position in the vector becomes the page number. The caller must pass cols × rows pages,
  // because the reader works out which pages to read from COL and ROW alone.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageSetting& page = pages[i];
    const int p = static_cast<int>(i);
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_OFFSET", p),
                                    {{Name("PAGE%02d_OFFSETTYPE", p), std::to_string(page.OffsetType)},
                                     {Name("PAGE%02d_PERCENTAGE", p), ShortestReal(page.Percentage)},
                                     {Name("PAGE%02d_OFFSETUPPER", p), std::to_string(page.OffsetUpper)},
                                     {Name("PAGE%02d_OFFSETLOWER", p), std::to_string(page.OffsetLower)}});
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_REFDATA", p), Channels(page.RefData));
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_THRESHOLDHIGH", p), Channels(page.ThresholdHigh));
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_THRESHOLDLOW", p), Channels(page.ThresholdLow));
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_DATARANG", p), {{"MAX", std::to_string(page.RangeMax)}});
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_DATARANGE", p), {{"MIN", std::to_string(page.RangeMin)}});
    ProfileEntries mask;
    // Inverted on the way out, as ReadMask inverts it on the way in: a Mask of 0 is stored as 1.
    for (int k = 0; k < kPageChannels; ++k)
      mask.emplace_back(Name("CH%02d", k), page.Mask[static_cast<std::size_t>(k)] == 0 ? "1" : "0");
    text = UpdatePrivateProfileText(text, Name("PAGE%02d_MASK", p), mask);
  }
  return text;
}

bool WriteConfigFile(const std::filesystem::path& path, const std::vector<PageSetting>& pages, int cols, int rows,
                     std::string* error) {
  return ReplaceFileAtomically(path, ConfigFileText(pages, cols, rows), error);
}

}  // namespace sondrix
