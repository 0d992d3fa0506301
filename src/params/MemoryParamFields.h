#pragma once
// Panel fields kept in memory, for the command line (which has no window) and for tests. Every field
// starts empty and every check box clear, as in a freshly opened dialog. Not thread-safe.
#include <map>
#include <set>
#include <string>

#include "ParamPanel.h"

namespace sondrix {

class MemoryParamFields : public ParamFields {
 public:
  std::string Text(int id) const override {
    const auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  void SetText(int id, const std::string& bytes) override { texts_[id] = bytes; }
  bool Checked(int id) const override { return checked_.count(id) != 0; }
  void SetChecked(int id, bool checked) override {
    if (checked)
      checked_.insert(id);
    else
      checked_.erase(id);
  }

 private:
  std::map<int, std::string> texts_;
  std::set<int> checked_;
};

}  // namespace sondrix
