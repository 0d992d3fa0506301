#pragma once
// How text becomes a number wherever an operator or a file gives one: edit fields, INI values,
// command-line values. Bytes in; nothing here allocates or throws.
#include <cstdint>
#include <string_view>

namespace sondrix {

// Leading blanks (space, tab, CR, LF, VT, FF) skipped, an optional sign, then decimal digits up to
// the first other character; no digits give 0. A value outside the signed 32-bit range is clamped
// to its nearest end.
std::int32_t ParseInt32(std::string_view text);

// Decimal real number: leading blanks skipped, an optional sign, digits with an optional decimal
// point (".") and an optional exponent ("e" or "E", optional sign, digits), up to the first other
// character; no digits give 0. The decimal point is "." whatever the process's locale. Rounded first
// to double, then to single precision; a magnitude beyond single precision gives an infinity, one too
// small for it gives 0.
float ParseReal(std::string_view text);

// ParseInt32, then 1 if it is not 0 and 0 if it is.
std::uint8_t ParseFlag(std::string_view text);
// ParseInt32, then 0 if it is not 0 and 1 if it is (a channel-enable value turned into a mask byte).
std::uint8_t ParseInvertedFlag(std::string_view text);

}  // namespace sondrix
