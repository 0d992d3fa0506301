#pragma once
// The physical lines of a text file that is rewritten in place (parameter, configuration and state
// files): each line's bytes without its LF, and whether an LF ended it, so that writing the lines
// back gives the same bytes (CR kept in the text, a last line without LF kept so).
#include <string>
#include <string_view>
#include <vector>

namespace sondrix {

struct TextLine {
  std::string text;  // without its LF
  bool newline = true;
};

inline std::vector<TextLine> SplitTextLines(std::string_view bytes) {
  std::vector<TextLine> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(bytes.substr(pos)), false});
      break;
    }
    lines.push_back({std::string(bytes.substr(pos, lf - pos)), true});
    pos = lf + 1;
  }
  return lines;
}

}  // namespace sondrix
