/*
 * Fills page records from a parsed INI profile, in the current multi-page layout or the old
 * single-page one. The two path functions load the file through one helper and, when that
 * succeeds, hand the profile to the matching profile function; otherwise the helper's message goes
 * back with `loaded` still false. In the current layout the grid counts are checked in full before
 * the first record is written, so a refusal leaves the table alone.
 */
#include "ConfigFile.h"

#include <cstdio>

#include "Printable.h"
#include "TextRules.h"
#include "Tr.h"

namespace sondrix {

namespace {

// A section or key name with one number in it ("PAGE%02d_MASK", "ch%d"); names stay short.
struct Name {
  // snprintf cuts off what does not fit and still ends the text with a zero. The longest name
  // built here, such as PAGE07_THRESHOLDHIGH, takes 20 of the 39 usable characters.
  char text[40];
  Name(const char* format, int n) { std::snprintf(text, sizeof text, format, n); }
  Name(const char* format, int n, int m) { std::snprintf(text, sizeof text, format, n, m); }
  // The view points into this object and must not outlive it. A temporary Name passed straight to
  // GetView lives until the whole expression ends, which covers the lookup.
  operator std::string_view() const { return text; }
};

std::string RefusalText(const std::string& fileName, std::string_view reason) {
  return Arg(translate("ConfigFile", "配置文件“%1”未载入：%2"), {Printable(fileName), reason});
}

// The whole file, or nothing with the reason in `refusal`.
std::optional<PrivateProfile> LoadOrSay(const std::filesystem::path& path, ConfigLoadResult& refusal) {
  std::string error;
  std::optional<PrivateProfile> profile = PrivateProfile::Load(path, &error);
  if (!profile) refusal.message = Arg(translate("ConfigFile", "配置文件未载入：%1。"), {error});
  return profile;
}

void ReadChannels(const PrivateProfile& profile, std::string_view section, const char* keyFormat,
                  std::array<std::int32_t, kPageChannels>& values) {
  // Padding matters: channel 5 is looked up as CH05 with "CH%02d" but as ch5 with "ch%d". An
  // absent key is parsed as empty text, and the result still overwrites the old value.
  for (int ch = 0; ch < kPageChannels; ++ch) values[ch] = ParseInt32(profile.GetView(section, Name(keyFormat, ch)));
}

void ReadMask(const PrivateProfile& profile, std::string_view section, const char* keyFormat,
              std::array<std::uint8_t, kPageChannels>& mask) {
  // The file holds the opposite sense of Mask: ConfigFileText writes 1 for a mask of 0 (channel in
  // use) and 0 for a masked channel.
  for (int ch = 0; ch < kPageChannels; ++ch) mask[ch] = ParseInvertedFlag(profile.GetView(section, Name(keyFormat, ch)));
}

// One page of the current format, each entry in the order of the format's description.
void ReadPage(const PrivateProfile& profile, int p, PageSetting& page) {
  // Four lookups share this section, and their keys repeat the page prefix. Reading has no entry
  // in the format, so the record keeps the one it had.
  const Name offset("PAGE%02d_OFFSET", p);
  page.OffsetType = ParseFlag(profile.GetView(offset, Name("PAGE%02d_OFFSETTYPE", p)));
  page.Percentage = ParseReal(profile.GetView(offset, Name("PAGE%02d_PERCENTAGE", p)));
  page.OffsetUpper = ParseInt32(profile.GetView(offset, Name("PAGE%02d_OFFSETUPPER", p)));
  page.OffsetLower = ParseInt32(profile.GetView(offset, Name("PAGE%02d_OFFSETLOWER", p)));
  ReadChannels(profile, Name("PAGE%02d_REFDATA", p), "CH%02d", page.RefData);
  ReadChannels(profile, Name("PAGE%02d_THRESHOLDHIGH", p), "CH%02d", page.ThresholdHigh);
  ReadChannels(profile, Name("PAGE%02d_THRESHOLDLOW", p), "CH%02d", page.ThresholdLow);
  // "MAX" lives in the section without the final E, "MIN" in the one with it; existing files are
  // written that way.
  page.RangeMax = ParseInt32(profile.GetView(Name("PAGE%02d_DATARANG", p), "MAX"));
  page.RangeMin = ParseInt32(profile.GetView(Name("PAGE%02d_DATARANGE", p), "MIN"));
  ReadMask(profile, Name("PAGE%02d_MASK", p), "CH%02d", page.Mask);
}

}  // namespace

ConfigLoadResult ReadConfigProfile(const PrivateProfile& profile, const std::string& fileName, PageTableType& table) {
  ConfigLoadResult result;
  const std::int32_t cols = ParseInt32(profile.GetView("GLOBAL", "COL"));
  const std::int32_t rows = ParseInt32(profile.GetView("GLOBAL", "ROW"));
  const std::string colsText = std::to_string(cols);
  const std::string rowsText = std::to_string(rows);
  // Tested before the product is formed: -2 columns and -3 rows would multiply to 6 and pass the
  // page limit.
  if (cols < 0 || rows < 0) {
    result.message =
        RefusalText(fileName, Arg(translate("ConfigFile", "文件要求 %1 列、%2 行，列数和行数不能为负。"),
                                  {colsText, rowsText}));
    return result;
  }
  // Limiting both counts here also holds the product below to at most 100, so it cannot overflow.
  if (cols > kConfigMaxCols || rows > kConfigMaxRows) {
    result.message =
        RefusalText(fileName, Arg(translate("ConfigFile", "文件要求 %1 列、%2 行，表格最多 %3 列、%4 行。"),
                                  {colsText, rowsText, std::to_string(kConfigMaxCols),
                                   std::to_string(kConfigMaxRows)}));
    return result;
  }
  const int pages = cols * rows;  // both within 0..10 here
  // Counts that are in range can still ask for too much: 10 by 5 gives 50 pages and passes, 10 by
  // 6 gives 60 and is refused. A zero count gives 0 pages and loads with an empty page list.
  if (pages > kPageCount) {
    result.message =
        RefusalText(fileName, Arg(translate("ConfigFile", "文件要求 %1 列、%2 行，共 %3 页，最多只能容纳 %4 页。"),
                                  {colsText, rowsText, std::to_string(pages), std::to_string(kPageCount)}));
    return result;
  }
  result.loaded = true;
  result.cols = cols;
  result.rows = rows;
  result.pages.reserve(static_cast<std::size_t>(pages));
  // Records from index `pages` upward are not touched and keep their earlier values.
  for (int p = 0; p < pages; ++p) {
    ReadPage(profile, p, table[static_cast<std::size_t>(p)]);
    result.pages.push_back(p);
  }
  return result;
}

ConfigLoadResult ReadConfigFile(const std::filesystem::path& path, PageTableType& table) {
  ConfigLoadResult result;
  const std::optional<PrivateProfile> profile = LoadOrSay(path, result);
  return profile ? ReadConfigProfile(*profile, path.string(), table) : result;
}

ConfigLoadResult ReadOldConfigProfile(const PrivateProfile& profile, PageTableType& table) {
  ConfigLoadResult result;
  PageSetting& page = table[0];
  // "offsetfunction1" (the percentage rule's box) adds nothing once "offsetfunction2" (the offset
  // rule's box) is known: the offset rule when it is set, the percentage rule otherwise, the same
  // as the baseline dialog stores its two boxes.
  page.OffsetType = ParseFlag(profile.GetView("offset", "offsetfunction2")) ? 0 : 1;
  page.Percentage = ParseReal(profile.GetView("offset", "offsetvalue1"));
  page.OffsetUpper = ParseInt32(profile.GetView("offset", "offsetvalue_up"));
  page.OffsetLower = ParseInt32(profile.GetView("offset", "offsetvalue_down"));
  ReadChannels(profile, "baseline", "ch%d", page.RefData);
  ReadChannels(profile, "upperlimit", "ch%d", page.ThresholdHigh);
  ReadChannels(profile, "lowerlimit", "ch%d", page.ThresholdLow);
  page.RangeMax = ParseInt32(profile.GetView("datarange", "maxvalue"));
  page.RangeMin = ParseInt32(profile.GetView("datarange", "minvalue"));
  ReadMask(profile, "channelenable", "ch_en%d", page.Mask);
  // No check stands before this: a profile that reaches this function counts as loaded whatever
  // keys it holds.
  result.loaded = true;
  result.pages.push_back(0);
  return result;
}

ConfigLoadResult ReadOldConfigFile(const std::filesystem::path& path, PageTableType& table) {
  ConfigLoadResult result;
  const std::optional<PrivateProfile> profile = LoadOrSay(path, result);
  return profile ? ReadOldConfigProfile(*profile, table) : result;
}

}  // namespace sondrix
