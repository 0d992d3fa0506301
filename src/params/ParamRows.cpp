#include "ParamRows.h"

namespace sondrix {

const ParamRow& RowOf(Param param) {
  // The table is in the order of the enumeration; the tests hold it to that.
  return ParamRows[static_cast<std::size_t>(param)];
}

const ParamRow* RowByReadId(int id) {
  for (const ParamRow& row : ParamRows)
    if (row.readId == id) return &row;
  return nullptr;
}

const ParamRow* RowByWriteId(int id) {
  for (const ParamRow& row : ParamRows)
    if (row.writeId == id) return &row;
  return nullptr;
}

std::size_t TextWidth(ParamKind kind) {
  switch (kind) {
    case ParamKind::Text16: return 16;
    case ParamKind::Text8: return 8;
    case ParamKind::Number16:
    case ParamKind::Number8:
    case ParamKind::Check: return 0;
  }
  return 0;
}

}  // namespace sondrix
