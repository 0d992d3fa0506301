/*
 * Builds a fixed-size box from a table of control specs and fills in what the table cannot hold:
 * the icon, the default button and the history text. The constructor creates the controls first,
 * then finds them by id or position to finish them. Texts are only marked in the tables and are
 * translated when a box is built, so they follow the language installed at that moment.
 */
#include "CAboutDlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "CSondrixDlg.h"
#include "DialogTemplate.h"

namespace sondrix {

namespace {

using K = ControlKind;

// Ids 1 and 1068 are looked up again in the constructor, so change them in both places.
constexpr ControlSpec kDialog100[] = {
    {-1, K::IconStatic, "", 11, 17, 20, 20, 0},
    {-1, K::Label, QT_TRANSLATE_NOOP("CAboutDlg", "Sondrix 1.0 版"), 40, 10, 119, 8, 0},
    {-1, K::Label, QT_TRANSLATE_NOOP("CAboutDlg", "32 通道传感器测试仪配置与测试"), 40, 25, 119, 8, 0},
    {1, K::DefPushButton, QT_TRANSLATE_NOOP("CAboutDlg", "确定"), 178, 7, 50, 14, kTab},
    {1068, K::EditMultiReadOnly, "", 15, 50, 205, 165, kTab},
};

// The context of the box's texts in the program's catalogue.
constexpr char kContext[] = "CAboutDlg";

// One release a line; each line is translated on its own.
constexpr const char* kHistory[] = {
    QT_TRANSLATE_NOOP("CAboutDlg", "V1.0.0.3/2012.05.08/修改部分参数错误"),
    QT_TRANSLATE_NOOP("CAboutDlg", "V1.0.0.2/2012.05.05/修改更新数据问题，增加基准值设置，增加参数保存。自动递增；"),
    QT_TRANSLATE_NOOP("CAboutDlg", "V1.0.0.1/2012.05.03/增加部分命令"),
    QT_TRANSLATE_NOOP("CAboutDlg", "V1.0.0.0/2012.04.30/初始版本"),
};

}  // namespace

QString CAboutDlg::BuildVersionHistory() {
  QString text;
  for (const char* entry : kHistory) text += QStringLiteral("\r\n") + QCoreApplication::translate(kContext, entry);
  return text;
}

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QCoreApplication::translate("CAboutDlg", "关于 Sondrix"));
  setFont(DialogFont());
  setFixedSize(DluToPx(235), DluToPx(230));
  BuildControls(this, kDialog100, kContext);
  // The icon shares id -1 with the text labels and is found by position, so its row must stay the
  // first label in the table.
  findChildren<QLabel*>().front()->setPixmap(SondrixIcon().pixmap(16, 16));
  auto* ok = Control<QPushButton>(this, 1);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  VersionHistory_ = BuildVersionHistory();
  // The edit shows the CR LF pairs as line breaks.
  Control<QPlainTextEdit>(this, 1068)->setPlainText(VersionHistory_);
  ok->setFocus();
}

}  // namespace sondrix
