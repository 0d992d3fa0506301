#pragma once
// Dialogs built from a template table: every control with its numeric id (as objectName), kind,
// text, place and size in dialog units, and flags; the table order is the tab order. Texts are
// UTF-8 in the table and shown as they stand.
#include <QFont>
#include <QString>
#include <QWidget>
#include <span>

#include "DialogUnits.h"

namespace sondrix {

enum class ControlKind {
  DefPushButton,   // push button carrying the default style
  PushButton,
  Edit,            // single line, scrolls horizontally
  EditMultiDigits, // multi-line, digits only, vertical scroll bar
  EditMultiReadOnly,  // multi-line, read-only, both scroll bars, Enter accepted
  CheckBox,        // toggles itself
  Frame,           // static with a black frame (placeholder for a custom control)
  Label,
  GroupBox,
  IconStatic,
  ListReport,      // list control in report view (a QTableWidget)
};

enum ControlFlag : unsigned {
  kTab = 1u << 0,
  kHidden = 1u << 1,
  kDisabled = 1u << 2,
};

struct ControlSpec {
  int id;  // -1 for controls without an id
  ControlKind kind;
  const char* text;
  int x, y, w, h;  // dialog units
  unsigned flags;
};

// The dialogs' font: "宋体" at 9 points (12 pixels at 96 dpi). Without SimSun, Latin text comes
// from Liberation Sans Narrow (close to its widths) and Chinese from WenQuanYi Zen Hei.
QFont DialogFont();

// Creates the controls as children of `client` at their places; controls without kTab take focus
// by click only. Tab order follows the table. With a `context`, each text is shown translated in that
// context of the program's catalogue (mark the table's texts with QT_TRANSLATE_NOOP so lupdate finds
// them); without one, as it stands.
void BuildControls(QWidget* client, std::span<const ControlSpec> controls, const char* context = nullptr);

// The child of `parent` with the given id, or null.
template <typename T = QWidget>
T* Control(const QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

}  // namespace sondrix
