#pragma once
// What the language tests share: the program's catalogues installed as main() installs them, a test
// for Chinese characters, and every text a window shows with the room its control gives it.
// Header-only; UI thread only.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Translations.h"

namespace sondrix::langtest {

// CJK ideographs, kana, CJK punctuation (the ideographic space and comma among them) and the
// full-width forms: what an English screen must not show.
inline bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

inline bool HasChinese(std::string_view utf8) {
  return HasChinese(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// One text a window shows and whether it has room in its control. Texts whose room is not the
// control's business (column titles the operator widens, tool tips, wrapped labels, menu items that
// size themselves) carry 0 for both.
struct ShownText {
  QString where;
  QString text;
  int needed = 0;     // pixels the text takes, with what the control draws beside it
  int available = 0;  // pixels the control gives it
  int outer = 0;      // pixels of the whole control, beyond which the text would be clipped
};

// Every text among the children of `window`: labels, buttons, check boxes, group box titles, tab
// titles, combo box items, table titles and cells, place-holders, tool and status tips, and the
// actions of its menus. Room is measured only for controls that are not hidden.
inline std::vector<ShownText> ShownTexts(const QWidget* window) {
  std::vector<ShownText> out;
  auto text = [&out](const QString& where, const QString& t) {
    if (!t.isEmpty()) out.push_back({where, t, 0, 0});
  };
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    const QFontMetrics fm(w->font());
    const bool shown = w->isVisibleTo(window);
    const QString where = QString::fromLatin1(w->metaObject()->className()) + ' ' + w->objectName();
    auto sized = [&](const QString& t, int needed, int available) {
      if (t.isEmpty()) return;
      out.push_back({where, t, shown ? needed : 0, shown ? available : 0, shown ? std::max(available, w->width()) : 0});
    };
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      if (label->wordWrap()) text(where, label->text());
      else sized(label->text(), fm.horizontalAdvance(label->text()), label->contentsRect().width());
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
      const auto* box = static_cast<const QAbstractButton*>(w);
      const bool radio = qobject_cast<const QRadioButton*>(w) != nullptr;
      const int indicator =
          box->style()->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, box) +
          box->style()->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                    nullptr, box);
      sized(box->text(), indicator + fm.horizontalAdvance(box->text()), box->width());
    } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
      // The label is drawn, unelided, inside the style's contents rectangle of the button.
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      sized(button->text(), fm.horizontalAdvance(button->text()), contents.width());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
      sized(group->title(), fm.horizontalAdvance(group->title()) + 16, group->width());
    } else if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) {
      // Tabs size themselves to their titles.
      for (int i = 0; i < tabs->count(); ++i) text(where + " tab", tabs->tabText(i));
    } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
      // The chosen item is drawn in the box's text field; the list opens as wide as it needs.
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.currentText = combo->currentText();
      const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      sized(combo->currentText(), fm.horizontalAdvance(combo->currentText()), field.width());
      for (int i = 0; i < combo->count(); ++i) text(where + " item", combo->itemText(i));
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
      text(where + " place-holder", edit->placeholderText());
    } else if (const auto* table = qobject_cast<const QTableWidget*>(w)) {
      // The operator widens a column himself; only the language is checked.
      for (int c = 0; c < table->columnCount(); ++c) {
        if (const QTableWidgetItem* title = table->horizontalHeaderItem(c)) text(where + " title", title->text());
        for (int r = 0; r < table->rowCount(); ++r)
          if (const QTableWidgetItem* cell = table->item(r, c)) text(where + " cell", cell->text());
      }
    }
    if (const auto* menu = qobject_cast<const QMenu*>(w)) text(where + " title", menu->title());
    for (const QAction* action : w->actions()) {
      text(where + " action", action->text());
      text(where + " action tool tip", action->toolTip());
      text(where + " action status tip", action->statusTip());
    }
    text(where + " tool tip", w->toolTip());
    text(where + " status tip", w->statusTip());
    if (w->isWindow()) text(where + " window title", w->windowTitle());
  }
  return out;
}

// Controls with text that sit on top of one another: a layout squeezed below what its texts need
// lays them over each other rather than cutting any one of them. "A over B" for each such pair of
// siblings (frames and group boxes, which hold other controls, are left out).
inline std::vector<std::string> OverlappingControls(const QWidget* window) {
  std::vector<const QWidget*> controls;
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    const auto* label = qobject_cast<const QLabel*>(w);
    if ((label && !label->text().isEmpty()) || qobject_cast<const QAbstractButton*>(w) ||
        qobject_cast<const QComboBox*>(w))
      controls.push_back(w);
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      if (controls[i]->parentWidget() == controls[j]->parentWidget() &&
          controls[i]->geometry().intersects(controls[j]->geometry()))
        out.push_back(controls[i]->metaObject()->className() + (' ' + controls[i]->objectName().toStdString()) +
                      " over " + controls[j]->metaObject()->className() + ' ' + controls[j]->objectName().toStdString());
  return out;
}

// `sameInBothLanguages`: texts that are not translated (the tester's command names on their buttons),
// laid out by the Chinese window, whose layout must not change: they must show whole inside their
// control, where every translated text must keep within the control's contents.
inline void ExpectEnglishAndWhole(const QWidget* window, const QStringList& sameInBothLanguages = {}) {
  if (window->isWindow()) {
    EXPECT_FALSE(HasChinese(window->windowTitle())) << window->windowTitle().toStdString();
  }
  const std::vector<ShownText> texts = ShownTexts(window);
  EXPECT_FALSE(texts.empty());
  for (const ShownText& t : texts) {
    EXPECT_FALSE(HasChinese(t.text)) << t.where.toStdString() << ": " << t.text.toStdString();
    const int room = sameInBothLanguages.contains(t.text) ? t.outer : t.available;
    EXPECT_LE(t.needed, room) << t.where.toStdString() << " cuts \"" << t.text.toStdString() << '"';
  }
  for (const std::string& pair : OverlappingControls(window)) ADD_FAILURE() << pair;
}

// The program's catalogues installed and hooked as main() does, for as long as the object lives.
class InLanguage {
 public:
  explicit InLanguage(Language language)
      : translations_(std::make_unique<Translations>(language, Translations::QtTexts::With)) {
    EXPECT_TRUE(translations_->Install());
    translations_->HookQtFreeTexts();
  }

 private:
  std::unique_ptr<Translations> translations_;
};

}  // namespace sondrix::langtest
