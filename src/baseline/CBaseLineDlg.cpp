/*
 * Runs the dialog over a working copy held in the single cell of its own channel grid, so that
 * what the operator sees is what gets stored. Read copies the page's present readings as text into
 * a new list row; AVERAGE turns the checked rows back into numbers and puts their averages into
 * the cell and into Averages_; Set takes the edits into fields_ and derives thresholds and range
 * from fields_ and Averages_. The arithmetic is left to the BaselineRules functions. StoreInto
 * reads the cell and fields_ at the time of the call, so it belongs after an accepted close, while
 * the dialog still exists.
 */
#include "CBaseLineDlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <vector>

#include "DialogTemplate.h"
#include "TextRules.h"

namespace sondrix {

namespace {

using K = ControlKind;

// Dialog 131, in template (and tab) order.
constexpr ControlSpec kDialog131[] = {
    {1, K::DefPushButton, "OK", 310, 335, 50, 14, kTab},
    {2, K::PushButton, "Cancel", 310, 352, 50, 14, kTab},
    {1058, K::ListReport, "", 5, 5, 355, 90, kTab},
    {1000, K::PushButton, "Read", 5, 100, 50, 14, kTab},
    {1059, K::ListReport, "", 5, 115, 355, 55, kTab},
    {1001, K::PushButton, "AVERAGE", 5, 175, 50, 14, kTab},
    {-1, K::GroupBox, QT_TRANSLATE_NOOP("CBaseLineDlg", "设置"), 5, 195, 355, 75, 0},
    {1007, K::CheckBox, QT_TRANSLATE_NOOP("CBaseLineDlg", "按照差异百分比设置上下限"), 15, 210, 112, 10, kTab},
    {1060, K::Edit, "", 135, 210, 40, 14, kTab},
    {1061, K::CheckBox, QT_TRANSLATE_NOOP("CBaseLineDlg", "按照数值设置上下限"), 15, 230, 88, 10, kTab},
    {-1, K::Label, QT_TRANSLATE_NOOP("CBaseLineDlg", "数值上限=中心值+"), 135, 235, 65, 8, 0},
    {-1, K::Label, QT_TRANSLATE_NOOP("CBaseLineDlg", "数值下限=中心值-"), 135, 250, 65, 8, 0},
    {1062, K::Edit, "", 205, 235, 40, 14, kTab},
    {1063, K::Edit, "", 205, 250, 40, 14, kTab},
    {-1, K::Label, QT_TRANSLATE_NOOP("CBaseLineDlg", "坐标值下限"), 250, 210, 41, 8, 0},
    {-1, K::Label, QT_TRANSLATE_NOOP("CBaseLineDlg", "坐标值上限"), 250, 225, 41, 8, 0},
    {1064, K::Edit, "", 295, 205, 40, 14, kTab},
    {1065, K::Edit, "", 295, 220, 40, 14, kTab},
    {1002, K::PushButton, "Set", 255, 250, 80, 14, kTab},
    {1066, K::Frame, "", 5, 275, 295, 95, 0},
};

// The context of the dialog's texts in the program's catalogue.
constexpr char kContext[] = "CBaseLineDlg";

// In dialog units like the template: its controls reach x = 5 + 355 = 360 and y = 275 + 95 = 370,
// which leaves margins of 7 and 5 units.
constexpr int kWidthDlu = 367;
constexpr int kHeightDlu = 375;

constexpr int kListColumns = kPageChannels + 1;  // "No." and one per channel
constexpr int kListColumnWidthPx = 50;

// What an edit field is called when the operator is told it holds no number; shown translated in the
// dialog's context.
constexpr const char* kNameOffsetUpper = QT_TRANSLATE_NOOP("CBaseLineDlg", "数值上限");
constexpr const char* kNameOffsetLower = QT_TRANSLATE_NOOP("CBaseLineDlg", "数值下限");
constexpr const char* kNamePercentage = QT_TRANSLATE_NOOP("CBaseLineDlg", "差异百分比");
constexpr const char* kNameRangeMax = QT_TRANSLATE_NOOP("CBaseLineDlg", "坐标值上限");
constexpr const char* kNameRangeMin = QT_TRANSLATE_NOOP("CBaseLineDlg", "坐标值下限");
constexpr const char* kNotAnInteger = QT_TRANSLATE_NOOP("CBaseLineDlg", "请输入一个整数。");
constexpr const char* kNotANumber = QT_TRANSLATE_NOOP("CBaseLineDlg", "请输入一个数字。");

// Pages outside the table (a grid laid out larger than the table) read as an all-zero page.
const PageSetting& PageOrEmpty(const PageTableType& table, int index) {
  // Static because the function returns a reference: a local page would be gone before the caller
  // read it.
  static const PageSetting kEmpty{};
  return index >= 0 && index < kPageCount ? table[static_cast<std::size_t>(index)] : kEmpty;
}

QTableWidgetItem* NewItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Replaces the default flags of an item, which include editing and a user check box; only
  // NewCheckedItem adds the latter back.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return item;
}

QTableWidgetItem* NewCheckedItem(const QString& text, bool checked) {
  auto* item = NewItem(text);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  // Set for the unchecked case too: Qt shows a check box only on an item that has been given a
  // check state.
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

std::string ControlBytes(const QLineEdit* edit) {
  // A control yields at most 254 bytes of text.
  return edit->text().toLocal8Bit().left(254).toStdString();
}

}  // namespace

CBaseLineDlg::CBaseLineDlg(const PageTableType& table, int pageIndex, Prompts* prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      table_(table),
      prompts_(prompts ? prompts : &DefaultPrompts()),
      PageIndex_(pageIndex) {
  setWindowTitle(QStringLiteral("Dialog"));
  setFont(DialogFont());
  setFixedSize(DluToPx(kWidthDlu), DluToPx(kHeightDlu));

  // Has to come before the Control<>() lookups below and in OnInitDialog, which find the widgets
  // by their template ids.
  BuildControls(this, kDialog131, kContext);

  auto* ok = Control<QPushButton>(this, 1);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CBaseLineDlg::accept);
  connect(Control<QPushButton>(this, 2), &QPushButton::clicked, this, &QDialog::reject);
  connect(Control<QPushButton>(this, 1000), &QPushButton::clicked, this, &CBaseLineDlg::OnRead);
  connect(Control<QPushButton>(this, 1001), &QPushButton::clicked, this, &CBaseLineDlg::OnAverage);
  connect(Control<QPushButton>(this, 1002), &QPushButton::clicked, this, &CBaseLineDlg::OnSet);
  // The grid's clicked() stays unconnected: here a single click does nothing and a double-click
  // toggles a channel's mask in the working copy.

  OnInitDialog();
}

CBaseLineDlg::~CBaseLineDlg() = default;

QTableWidget* CBaseLineDlg::ReadsList() const { return Control<QTableWidget>(this, 1058); }
QTableWidget* CBaseLineDlg::AveragesList() const { return Control<QTableWidget>(this, 1059); }

// The order matters: the grid needs its one row and column before ShowWorkingCopy writes to cell
// (0, 0), and fields_ must be filled before ShowFields copies it to the controls.
void CBaseLineDlg::OnInitDialog() {
  grid_.Attach(1066, this);
  grid_.EnableRefresh(1, true);
  grid_.SetCols(1);
  grid_.SetRows(1);
  grid_.SetShowVerdict(false);

  const PageSetting& page = PageOrEmpty(table_, PageIndex_);
  fields_ = FieldsFromPage(page);
  ShowWorkingCopy(CellFromPage(page));
  ShowFields();

  SetUpList(ReadsList());
  QTableWidget* averages = AveragesList();
  SetUpList(averages);
  averages->insertRow(0);
  averages->setItem(0, 0, NewCheckedItem(QStringLiteral("AVG"), false));
  // Every cell of the averages row gets an item now, because OnAverage changes the texts through
  // item(), which is null for a cell that never had one.
  for (int c = 1; c < kListColumns; ++c) averages->setItem(0, c, NewItem(QString()));

  ReadCount_ = 0;
  // While this is empty, Set leaves the thresholds that came from the page alone and changes only
  // the range.
  Averages_.reset();
  Control<QPushButton>(this, 1)->setFocus();
}

void CBaseLineDlg::SetUpList(QTableWidget* list) {
  list->setShowGrid(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  list->setColumnCount(kListColumns);
  QHeaderView* header = list->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(false);
  // Keeps the style's own minimum from overriding the column width set below.
  header->setMinimumSectionSize(0);
  for (int c = 0; c < kListColumns; ++c) {
    // Channels are numbered from 0 and stand one column to the right of their number: channel 0 is
    // in column 1.
    auto* title = new QTableWidgetItem(c == 0 ? QStringLiteral("No.") : QString::number(c - 1));
    title->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setHorizontalHeaderItem(c, title);
    list->setColumnWidth(c, kListColumnWidthPx);
  }
}

// Runs once, as the dialog opens. From then on the controls lead and TakeFields carries their
// contents into fields_.
void CBaseLineDlg::ShowFields() {
  Control<QCheckBox>(this, 1007)->setChecked(fields_.PercentageRule != 0);
  Control<QCheckBox>(this, 1061)->setChecked(fields_.OffsetRule != 0);
  Control<QLineEdit>(this, 1062)->setText(QString::fromStdString(FormatIntField(fields_.OffsetUpper)));
  Control<QLineEdit>(this, 1063)->setText(QString::fromStdString(FormatIntField(fields_.OffsetLower)));
  Control<QLineEdit>(this, 1060)->setText(QString::fromStdString(FormatRealField(fields_.Percentage)));
  Control<QLineEdit>(this, 1065)->setText(QString::fromStdString(FormatIntField(fields_.RangeMax)));
  Control<QLineEdit>(this, 1064)->setText(QString::fromStdString(FormatIntField(fields_.RangeMin)));
}

// The check boxes cannot fail, so they are taken even when an edit is refused. With "abc" in 1063,
// both rules and the upper offset are already the new ones, while the lower offset, the percentage
// and the range keep their former values.
bool CBaseLineDlg::TakeFields() {
  fields_.OffsetRule = Control<QCheckBox>(this, 1061)->isChecked() ? 1 : 0;
  fields_.PercentageRule = Control<QCheckBox>(this, 1007)->isChecked() ? 1 : 0;

  const auto fail = [this](int id, const char* name, const char* what) {
    QLineEdit* edit = Control<QLineEdit>(this, id);
    // The two-argument arg() fills both places in one pass, so a place marker inside the first
    // text would not be replaced by the second.
    prompts_->Message(this, QCoreApplication::translate("CBaseLineDlg", "%1：%2")
                                .arg(QCoreApplication::translate(kContext, name),
                                     QCoreApplication::translate(kContext, what)));
    // After the message, so the edit has the focus once the box is closed; with its text selected,
    // typing replaces the bad entry.
    edit->setFocus();
    edit->selectAll();
    return false;
  };
  const auto takeInt = [this](int id, std::int32_t& field) {
    const std::optional<std::int32_t> value = ParseIntField(ControlBytes(Control<QLineEdit>(this, id)));
    // Written only on success, so a refused text leaves the last good value for Set to go on with.
    if (value) field = *value;
    return value.has_value();
  };

  if (!takeInt(1062, fields_.OffsetUpper)) return fail(1062, kNameOffsetUpper, kNotAnInteger);
  if (!takeInt(1063, fields_.OffsetLower)) return fail(1063, kNameOffsetLower, kNotAnInteger);
  const std::optional<float> percentage = ParseRealField(ControlBytes(Control<QLineEdit>(this, 1060)));
  if (!percentage) return fail(1060, kNamePercentage, kNotANumber);
  fields_.Percentage = *percentage;
  if (!takeInt(1065, fields_.RangeMax)) return fail(1065, kNameRangeMax, kNotAnInteger);
  if (!takeInt(1064, fields_.RangeMin)) return fail(1064, kNameRangeMin, kNotAnInteger);
  return true;
}

// Handlers read the cell afresh instead of keeping a copy, which is how a mask the operator
// toggled in the grid since the last button press is picked up.
BaselineCell CBaseLineDlg::WorkingCopy() const {
  const GridCell& c = grid_.Cell(0, 0);
  BaselineCell cell;
  cell.ThresholdHigh = c.ThresholdHigh;
  cell.ThresholdLow = c.ThresholdLow;
  cell.Mask = c.Mask;
  cell.Reading = c.Reading;
  cell.RefData = c.RefData;
  cell.RangeMax = grid_.GetRangeMax(0, 0);
  cell.RangeMin = grid_.GetRangeMin(0, 0);
  return cell;
}

// Overwrites every part of the cell that the rules know. A handler therefore starts from
// WorkingCopy() and changes that; starting from a blank BaselineCell would wipe the mask and the
// other parts.
void CBaseLineDlg::ShowWorkingCopy(const BaselineCell& cell) {
  grid_.SetRange(0, 0, cell.RangeMax, cell.RangeMin);
  grid_.SetReading(0, 0, cell.Reading);
  grid_.SetRefData(0, 0, cell.RefData);
  grid_.SetMask(0, 0, cell.Mask);
  grid_.SetThresholdHigh(0, 0, cell.ThresholdHigh);
  grid_.SetThresholdLow(0, 0, cell.ThresholdLow);
}

void CBaseLineDlg::OnRead() {
  const std::int32_t n = ReadCount_;
  ReadCount_ = n + 1;
  QTableWidget* list = ReadsList();
  // The newest read goes on top: after three reads the rows show 2, 1, 0. The row starts checked,
  // so it counts in AVERAGE until the operator unchecks it.
  list->insertRow(0);
  list->setItem(0, 0, NewCheckedItem(QString::number(n), true));
  // Page 0's readings are live: each Read takes them as the table holds them now.
  const PageSetting& page = PageOrEmpty(table_, PageIndex_);
  for (int k = 0; k < kPageChannels; ++k) list->setItem(0, k + 1, NewItem(QString::number(page.Reading[k])));
}

void CBaseLineDlg::OnAverage() {
  const QTableWidget* list = ReadsList();
  if (list->rowCount() == 0) return;

  std::vector<ReadRow> rows(static_cast<std::size_t>(list->rowCount()));
  for (int r = 0; r < list->rowCount(); ++r) {
    ReadRow& row = rows[static_cast<std::size_t>(r)];
    row.checked = list->item(r, 0)->checkState() == Qt::Checked;
    for (int k = 0; k < kPageChannels; ++k) {
      // Kept in a named variable because the string_view passed on the next line points into its
      // bytes.
      const QByteArray text = list->item(r, k + 1)->text().toLocal8Bit();
      row.values[k] = ParseInt32(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
  }
  // For one channel, checked rows of 10 and 13 and an unchecked one of 20 give 23 / 2 = 11.
  const ColumnAverages result = AverageCheckedRows(rows);
  if (result.noneChecked) {
    // An average of no rows is no value: the averages row, the working copy and what Set and OK
    // would use stay as they were.
    prompts_->Message(this, QStringLiteral("ERR"));
    return;
  }

  QTableWidget* averages = AveragesList();
  for (int k = 0; k < kPageChannels; ++k) averages->item(0, k + 1)->setText(QString::number(result.averages[k]));
  averages->item(0, 0)->setCheckState(Qt::Checked);

  // Set works from this value, not from the averages row: unchecking that row's box changes
  // nothing.
  Averages_ = result.averages;
  // Read back first so that mask, thresholds and range pass through unchanged; ApplyAverages
  // replaces just the reference values and readings.
  BaselineCell cell = WorkingCopy();
  ApplyAverages(cell, *Averages_);
  ShowWorkingCopy(cell);
}

void CBaseLineDlg::OnSet() {
  // A field that holds no number has been reported; Set goes on with the values the fields keep.
  TakeFields();
  BaselineCell cell = WorkingCopy();
  // With an average of 100, the offset rule with 20 and 30 gives limits of 120 and 70. With an
  // average of 50, the percentage rule at 12.5 gives d = 6.25, cut to 6, so 56 and 44.
  ApplySet(cell, ComputeSet(fields_, Averages_));
  ShowWorkingCopy(cell);
}

// Does not apply the rules itself: thresholds and range are stored as the last Set left them in
// the cell, while rule, percentage and offsets are stored as the edits hold them now.
void CBaseLineDlg::accept() {
  // Returning without QDialog::accept() keeps the dialog open, with the focus on the refused edit.
  if (!TakeFields()) return;
  // A reversed range is the operator's to choose; it is said, not refused.
  const BaselineCell cell = WorkingCopy();
  // Tests the cell's range because that is the one stored; a range typed after the last Set is not
  // in it.
  if (const auto warning = RangeWarning(cell.RangeMax, cell.RangeMin))
    prompts_->Message(this, QString::fromStdString(*warning));
  QDialog::accept();
}

void CBaseLineDlg::StoreInto(PageSetting& page) const { StoreBaseline(page, WorkingCopy(), fields_); }

}  // namespace sondrix
