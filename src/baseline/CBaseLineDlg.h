#pragma once
// The baseline dialog (template 131): takes readings of one page, averages them per channel and
// derives thresholds and the display range into a working copy shown in its own channel grid.
// It never writes into the page table: the opener calls StoreInto after exec() returned Accepted.
// Created for one opening by the main dialog; UI thread only.
#include <QDialog>
#include <optional>

#include "BaselineRules.h"
#include "CColorBar.h"
#include "PageSetting.h"
#include "Prompts.h"

class QTableWidget;

namespace sondrix {

class CBaseLineDlg : public QDialog {
  Q_OBJECT
 public:
  // `table` is read on every Read (page 0's readings change while the dialog is open) and must
  // outlive the dialog; `prompts` answers the message boxes (borrowed, never null).
  CBaseLineDlg(const PageTableType& table, int pageIndex, Prompts* prompts, QWidget* parent = nullptr);
  ~CBaseLineDlg() override;

  // Stores the result of an opening that ended with OK into `page`: mask, thresholds, reference
  // values and range from the dialog grid's cell; the rule, percentage and offsets from the fields
  // as OK took them. The page's readings stay.
  void StoreInto(PageSetting& page) const;

  // Button handlers; public so tests drive them as the buttons do.
  void OnRead();     // 1000
  void OnAverage();  // 1001
  void OnSet();      // 1002
  // OK (1, also Enter): takes the fields from the controls and closes only when every field holds
  // a number of its type; a range to be stored whose minimum is above its maximum is warned about
  // first, and stored all the same.
  void accept() override;

  int PageIndex() const { return PageIndex_; }
  int ReadCount() const { return ReadCount_; }
  bool AverageDone() const { return Averages_.has_value(); }
  const BaselineFields& Fields() const { return fields_; }
  CColorBar& Grid() { return grid_; }
  QTableWidget* ReadsList() const;     // 1058
  QTableWidget* AveragesList() const;  // 1059

 private:
  void OnInitDialog();
  void SetUpList(QTableWidget* list);
  // Field exchange, controls to fields, in the order 1061, 1007, 1062, 1063, 1060, 1065, 1064.
  // Stops at the first edit that does not hold a number of its type: tells the operator, gives
  // that edit the focus and leaves it and the fields after it as they were.
  bool TakeFields();
  void ShowFields();
  // The grid's one cell as the rules see it, and back.
  BaselineCell WorkingCopy() const;
  void ShowWorkingCopy(const BaselineCell& cell);

  const PageTableType& table_;
  Prompts* prompts_;
  CColorBar grid_;
  BaselineFields fields_;
  std::int32_t PageIndex_ = 0;
  std::int32_t ReadCount_ = 0;
  std::optional<ChannelInts> Averages_;  // empty until AVERAGE has run
};

}  // namespace sondrix
