/*
 * Reads and writes a dialog's edits and check boxes by id; a missing control reads as empty or
 * unchecked, and setting it does nothing.
 */
#include "DialogParamFields.h"

#include <QCheckBox>
#include <QLineEdit>

#include "DialogTemplate.h"
#include "Gbk.h"

namespace sondrix {

std::string DialogParamFields::Text(int id) const {
  const auto* edit = Control<QLineEdit>(client_, id);
  if (!edit) return std::string();
  const auto kept = bytes_.find(id);
  // A field that SetText() never filled has no kept bytes, so its whole text is converted.
  return kept != bytes_.end() ? ToGbkKeeping(edit->text(), kept->second) : ToGbk(edit->text());
}

void DialogParamFields::SetText(int id, const std::string& bytes) {
  if (auto* edit = Control<QLineEdit>(client_, id)) {
    edit->setText(FromGbk(bytes));
    bytes_[id] = bytes;
  }
}

bool DialogParamFields::Checked(int id) const {
  const auto* box = Control<QCheckBox>(client_, id);
  return box && box->isChecked();
}

void DialogParamFields::SetChecked(int id, bool checked) {
  if (auto* box = Control<QCheckBox>(client_, id)) box->setChecked(checked);
}

}  // namespace sondrix
