#pragma once
// One report as it travels to and from the tester: 65 bytes, byte 0 the report ID (always 0 in what
// we send), bytes 1..64 the data.
#include <array>
#include <cstdint>

namespace sondrix {

inline constexpr std::size_t kHidReportSize = 65;
using HidReport = std::array<std::uint8_t, kHidReportSize>;

}  // namespace sondrix
