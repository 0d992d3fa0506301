/*
 * Builds a dialog's widgets from a table of control specifications. BuildControls walks the table
 * once: Make creates the widget for a row's kind, then the shared steps give it its name, place,
 * state and focus rule. The object name set here is what Control() later searches for, so code
 * elsewhere can reach a control by its numeric id. Every widget is a direct child of the client,
 * which owns it, even one drawn inside a group box.
 */
#include "DialogTemplate.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

namespace sondrix {

namespace {

QWidget* Make(const ControlSpec& c, QWidget* parent, const char* context) {
  const char* source = c.text ? c.text : "";
  // Table texts are UTF-8, so the untranslated path decodes them explicitly; an empty text skips
  // the catalogue.
  const QString text = context != nullptr && *source != '\0' ? QCoreApplication::translate(context, source)
                                                              : QString::fromUtf8(source);
  switch (c.kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton: {
      auto* b = new QPushButton(text, parent);
      // Inside a QDialog, an auto-default button is pressed by Enter while it has the focus.
      b->setAutoDefault(true);
      return b;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(parent);
      return e;
    }
    case ControlKind::EditMultiDigits: {
      auto* e = new QPlainTextEdit(parent);
      e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return e;
    }
    case ControlKind::EditMultiReadOnly: {
      auto* e = new QPlainTextEdit(parent);
      e->setReadOnly(true);
      e->setLineWrapMode(QPlainTextEdit::NoWrap);
      e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return e;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::Frame: {
      auto* f = new QFrame(parent);
      f->setFrameStyle(QFrame::Box | QFrame::Plain);
      return f;
    }
    case ControlKind::Label:
      return new QLabel(text, parent);
    case ControlKind::GroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::IconStatic:
      return new QLabel(parent);
    case ControlKind::ListReport: {
      // A table rather than a tree: report views show grid lines and check boxes per row.
      auto* t = new QTableWidget(parent);
      t->verticalHeader()->hide();
      t->setEditTriggers(QAbstractItemView::NoEditTriggers);
      t->setSelectionBehavior(QAbstractItemView::SelectRows);
      return t;
    }
  }
  // Reached only for a kind outside the switch; a plain widget spares the caller a null check.
  return new QWidget(parent);
}

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("SimSun"));
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("WenQuanYi Zen Hei")});
  // A pixel size keeps the text in step with DluToPx, which also ignores the screen's dpi: 9
  // points at 96 dpi are 12 pixels.
  font.setPixelSize(12);
  return font;
}

void BuildControls(QWidget* client, std::span<const ControlSpec> controls, const char* context) {
  QWidget* previousTab = nullptr;
  for (const ControlSpec& c : controls) {
    QWidget* w = Make(c, client, context);
    // Controls with a negative id stay unnamed, so no lookup by id finds them.
    if (c.id >= 0) w->setObjectName(QString::number(c.id));
    w->setGeometry(DluRect(c.x, c.y, c.w, c.h));
    if (c.flags & kDisabled) w->setEnabled(false);
    // An explicit hide() persists when the parent is shown; otherwise the child would appear along
    // with it.
    if (c.flags & kHidden) w->hide();
    if (c.kind == ControlKind::Label || c.kind == ControlKind::GroupBox ||
        c.kind == ControlKind::IconStatic || c.kind == ControlKind::Frame) {
      w->setFocusPolicy(Qt::NoFocus);
    } else if (c.flags & kTab) {
      w->setFocusPolicy(Qt::StrongFocus);
      // Each tab control is linked to the one before it, so the order of table rows decides the
      // chain; rows without kTab leave previousTab untouched.
      if (previousTab) QWidget::setTabOrder(previousTab, w);
      previousTab = w;
    } else {
      w->setFocusPolicy(Qt::ClickFocus);
    }
  }
}

}  // namespace sondrix
