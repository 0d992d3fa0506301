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

}  // namespace sondrix
