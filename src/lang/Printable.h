#pragma once
// Outside input (a file path, a scanned code, a serial number, an INI value, a station or operator
// name) as it may be quoted in a message. A message goes to a terminal, a log or a window: raw bytes
// there can move the cursor, recolour or clear a terminal (ESC sequences), reorder the text around
// them (bidirectional overrides) or turn into replacement marks that hide what the input was.
//
// Printable keeps valid UTF-8 text as it is and writes instead:
//   - each byte that is not part of a valid UTF-8 sequence as \xHH (overlong forms, surrogates and
//     code points above U+10FFFF included);
//   - ASCII control characters and DEL as \xHH (\x1B, \x0A, \x7F);
//   - C1 controls, the line and paragraph separators and the bidirectional controls as \uHHHH.
// A backslash is kept as it is, so the result is printable again and escaping it a second time changes
// nothing: a message that quotes an already escaped text (an error inside an error) stays readable.
// Hex digits are upper case. Qt-free, any thread.
#include <string>
#include <string_view>

namespace sondrix {

std::string Printable(std::string_view bytes);

}  // namespace sondrix
