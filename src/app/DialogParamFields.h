#pragma once
// The parameter panel's fields as bytes of code page 936; the conversion happens here, at the edge.
// Each field keeps the bytes it was last given beside the text it shows, so bytes that no text can
// show (a double-byte character cut by the tester's 16-byte field) go back as they came; only what
// the operator typed since is converted. Owned by the main dialog; UI thread only.
#include <map>
#include <string>

#include "ParamPanel.h"

class QWidget;

namespace sondrix {

class DialogParamFields : public ParamFields {
 public:
  // `client`: the dialog's client area that holds the edits and check boxes by id; borrowed.
  explicit DialogParamFields(QWidget* client) : client_(client) {}
  std::string Text(int id) const override;
  void SetText(int id, const std::string& bytes) override;
  bool Checked(int id) const override;
  void SetChecked(int id, bool checked) override;

 private:
  QWidget* client_;
  std::map<int, std::string> bytes_;  // per field id: the bytes last set
};

}  // namespace sondrix
