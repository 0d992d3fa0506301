// How a report from hidapi lands in our 65-byte form: unnumbered reports arrive without their ID.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "HidapiBackend.h"

namespace sondrix {
namespace {

// Feeds runs of consecutive byte values to InputReportFromHidapi, so a byte that lands one place
// off shows up as a wrong value.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(HidapiReport, UnnumberedReportGoesToBytesOneToSixtyFour) {
  const auto raw = Counting(64, 1);  // data bytes 1, 2, ..., 64
  const HidReport r = InputReportFromHidapi(raw.data(), raw.size());
  EXPECT_EQ(r[0], 0);
  // Data starts at 1, so each value equals its index after the shift: raw[0] = 1 lands in r[1],
  // raw[63] = 64 in r[64].
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i], i) << i;
}

TEST(HidapiReport, NumberedReportKeepsItsIdInByteZero) {
  // Starting at 7 tells a kept ID from the zero that unnumbered reports get in byte 0.
  const auto raw = Counting(65, 7);
  const HidReport r = InputReportFromHidapi(raw.data(), raw.size());
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], 7 + i) << i;
}

TEST(HidapiReport, ShortReportLeavesTheRestZero) {
  const auto raw = Counting(8, 0x10);
  const HidReport r = InputReportFromHidapi(raw.data(), raw.size());
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0x10);
  // The last of the 8 bytes, raw[7] = 0x10 + 7, moves up by one.
  EXPECT_EQ(r[8], 0x17);
  for (std::size_t i = 9; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
}

}  // namespace
}  // namespace sondrix
