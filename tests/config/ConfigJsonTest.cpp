/*
 * Checks the JSON text built from a load result and the page table. The result's page list decides
 * which pages are printed, and the old-format flag replaces the grid counts with null. Comparisons
 * are on exact text, so spacing and field order are part of what is fixed.
 */
#include "ConfigJson.h"

#include <gtest/gtest.h>

#include <limits>

namespace sondrix {
namespace {

TEST(ConfigJson, EmptyGridAndOldFormat) {
  PageTableType table{};
  ConfigLoadResult r;
  r.loaded = true;
  EXPECT_EQ(ConfigLoadJson(r, table, false), "{\n  \"cols\": 0,\n  \"rows\": 0,\n  \"pages\": []\n}\n");
  r.pages = {0};
  const std::string old = ConfigLoadJson(r, table, true);
  // rfind with start position 0 matches only at the beginning, so this is a prefix test.
  EXPECT_EQ(old.rfind("{\n  \"cols\": null,\n  \"rows\": null,\n  \"pages\": [\n    {\"page\": 0, ", 0), 0u) << old;
}

TEST(ConfigJson, PageValues) {
  PageTableType table{};
  ApplyPageDefaults(table);
  const ConfigLoadResult r = ReadConfigProfile(
      PrivateProfile::Parse("[GLOBAL]\nCOL=2\nROW=1\n[PAGE01_OFFSET]\nPAGE01_PERCENTAGE=0.7\nPAGE01_OFFSETTYPE=2\n"
                            "[PAGE01_REFDATA]\nCH00=1200\nCH01=-5\n[PAGE01_MASK]\nCH31=1\n[PAGE01_DATARANG]\nMAX=70000\n"),
      "t.ini", table);
  ASSERT_TRUE(r.loaded);
  const std::string json = ConfigLoadJson(r, table, false);
  EXPECT_NE(json.find("\"cols\": 2,\n  \"rows\": 1,"), std::string::npos) << json;
  const auto second = json.find("{\"page\": 1, ");
  ASSERT_NE(second, std::string::npos) << json;
  // Cutting at page 1 keeps matches from page 0 out of the checks below. The percentage must print
  // as 0.7, not as the float's longer value 0.699999988.
  const std::string page1 = json.substr(second);
  EXPECT_NE(page1.find("\"OffsetType\": 1, \"Percentage\": 0.7, \"OffsetUpper\": 0, \"OffsetLower\": 0,"), std::string::npos) << page1;
  EXPECT_NE(page1.find("\"RefData\": [1200, -5, 0,"), std::string::npos) << page1;
  EXPECT_NE(page1.find("\"Mask\": [1, 1,"), std::string::npos) << page1;
  EXPECT_NE(page1.find(", 1, 0],"), std::string::npos) << page1;  // channel 31 in use
  EXPECT_NE(page1.find("\"RangeMax\": 70000, \"RangeMin\": 0}\n  ]\n}\n"), std::string::npos) << page1;
}

TEST(ConfigJson, InfinitePercentageIsNull) {
  PageTableType table{};
  // JSON has no notation for infinity, so null keeps the output parseable.
  table[0].Percentage = std::numeric_limits<float>::infinity();
  ConfigLoadResult r;
  r.pages = {0};
  EXPECT_NE(ConfigLoadJson(r, table, true).find("\"Percentage\": null"), std::string::npos);
}

}  // namespace
}  // namespace sondrix
