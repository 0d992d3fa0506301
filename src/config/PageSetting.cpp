/*
 * Holds the program-wide page table and the default record that ApplyPageDefaults copies into each
 * of its pages.
 */
#include "PageSetting.h"

namespace sondrix {

PageTableType PageTable{};

PageSetting DefaultPage() {
  PageSetting p;
  p.ThresholdHigh.fill(1100);
  p.ThresholdLow.fill(500);
  // Non-zero means masked, so a default page has no channel in use.
  p.Mask.fill(1);
  p.Reading.fill(0);
  p.RefData.fill(700);
  p.RangeMax = 1500;
  p.RangeMin = 10;
  p.OffsetType = 1;
  p.Percentage = 10.0f;
  p.OffsetUpper = 100;
  p.OffsetLower = 100;
  return p;
}

void ApplyPageDefaults(PageTableType& table) { table.fill(DefaultPage()); }

}  // namespace sondrix
