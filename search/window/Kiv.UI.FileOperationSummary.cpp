/*
 * Shows the outcome of a file operation run in a dialog: a message, a warning panel when items
 * failed, and a list of failures that stays hidden until asked for. ShowSummary builds the dialog,
 * fills it through SetContents and runs it modally. The second button calls ShowMore, which
 * unfolds the list first and opens the log on a further click. RefreshTexts derives captions and
 * visibility from the stored fields and the state of the list panel, so it has to run after either
 * of them changes.
 */
#include "search/window/Kiv.UI.FileOperationSummary.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Localization.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kiv {

namespace {

QString FileOperationSummaryTr(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

// The icon comes from the desktop's theme, and from the widget style's own pixmap when the theme
// has none of that name. The new label belongs to pParent, which deletes it.
QLabel* IconLabel(QWidget* pParent, const char* pThemeName, QStyle::StandardPixmap pFallback, const char* pName) {
  auto* label = new QLabel(pParent);
  label->setObjectName(pName);
  QIcon icon = QIcon::fromTheme(pThemeName, pParent->style()->standardIcon(pFallback));
  label->setPixmap(icon.pixmap(32, 32));
  label->setFixedWidth(36);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// The pixels that the error list adds to the dialog. The constructor takes them off the starting
// height and ShowMore puts them back, so both must use this one constant.
constexpr int kListHeight = 260;

} // namespace

// Empty until somebody sets it; showEvent tests for that before calling.
std::function<void(TSummaryDialog&)> TSummaryDialog::OnShown;
// Hands the log to the program the desktop has for it. QUrl::fromLocalFile keeps characters such
// as "#" as part of the path, where parsing the name as a URL would cut it there.
std::function<void(const std::string&)> TSummaryDialog::OpenLogFile = [](const std::string& pFileName) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(pFileName)));
};

// Creates the widgets behind the pointer fields, which have no initial value before this. Qt's
// parent chain owns them, so nothing here is deleted by hand.
TSummaryDialog::TSummaryDialog(QWidget* pParent) : QDialog(pParent) {
  setObjectName("SummaryDialog");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFrame(this);
  top->setObjectName("TopPanel");
  top->setFrameShape(QFrame::StyledPanel);
  auto* topLayout = new QVBoxLayout(top);
  // A row of an icon and a word-wrapped text.
  auto row = [top](const char* pName, const char* pIconName, const char* pTheme, QStyle::StandardPixmap pFallback,
                   const char* pLabelName, QLabel*& pIcon, QLabel*& pLabel) {
    auto* panel = new QFrame(top);
    panel->setObjectName(pName);
    panel->setMinimumHeight(49);
    auto* rowLayout = new QHBoxLayout(panel);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    pIcon = IconLabel(panel, pTheme, pFallback, pIconName);
    pLabel = new QLabel(panel);
    pLabel->setObjectName(pLabelName);
    pLabel->setWordWrap(true);
    rowLayout->addWidget(pIcon);
    rowLayout->addWidget(pLabel, 1);
    return panel;
  };
  QFrame* messagePanel = row("MessagePanel", "SuccessIcon", "dialog-information", QStyle::SP_MessageBoxInformation, "MessageLabel",
                             fSuccessIcon, fMessageLabel);
  fAdditionalInfoPanel = row("AdditionalInfoPanel", "FailIcon", "dialog-warning", QStyle::SP_MessageBoxWarning,
                             "AdditionalInfoLabel", fFailIcon, fAdditionalInfoLabel);
  // Equal stretches above and below keep the rows in the middle, also when the warning panel is
  // hidden and one row is left.
  topLayout->addStretch(1);
  topLayout->addWidget(messagePanel);
  topLayout->addWidget(fAdditionalInfoPanel);
  topLayout->addStretch(1);
  layout->addWidget(top);

  fListPanel = new QFrame(this);
  fListPanel->setObjectName("ListPanel");
  auto* listLayout = new QVBoxLayout(fListPanel);
  listLayout->setContentsMargins(0, 0, 0, 0);
  fErrorList = new QTreeWidget(fListPanel);
  fErrorList->setObjectName("ErrorListView");
  fErrorList->setColumnCount(2);
  fErrorList->setHeaderLabels({FileOperationSummaryTr("Path"), FileOperationSummaryTr("Error")});
  fErrorList->setRootIsDecorated(false);
  fErrorList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fErrorList->header()->setStretchLastSection(true);
  fErrorList->setColumnWidth(0, 220);
  // With this policy Qt builds the context menu from the widget's own actions, so the addAction
  // call below is what puts the copy command into the menu.
  fErrorList->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction(FileOperationSummaryTr("&Copy"), fErrorList);
  copy->setObjectName("CopyMenuItem");
  copy->setShortcut(QKeySequence::Copy);
  connect(copy, &QAction::triggered, this, [this] {
    QStringList lines;
    // A row becomes its path, a tab and its error, and rows are joined by line breaks. With no row
    // selected the clipboard receives an empty text.
    for (QTreeWidgetItem* item : fErrorList->selectedItems()) lines << item->text(0) + "\t" + item->text(1);
    QApplication::clipboard()->setText(lines.join("\n"));
  });
  fErrorList->addAction(copy);
  fErrorList->setMinimumHeight(kListHeight - 20);
  listLayout->addWidget(fErrorList);
  // Hidden explicitly, which isVisibleTo reports later; ShowMore is the one place that reveals it.
  fListPanel->setVisible(false);
  layout->addWidget(fListPanel, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fOK = new QPushButton(FileOperationSummaryTr("&OK"), this);
  fOK->setObjectName("btnOK");
  fOK->setDefault(true);
  connect(fOK, &QPushButton::clicked, this, [this] { done(1); });
  fShowLogButton = new QPushButton(FileOperationSummaryTr("&Show error list"), this);
  fShowLogButton->setObjectName("ShowLogButton");
  connect(fShowLogButton, &QPushButton::clicked, this, [this] { ShowMore(); });
  buttons->addWidget(fOK);
  buttons->addWidget(fShowLogButton);
  layout->addLayout(buttons);
  // The list is hidden at first, so the dialog starts at 466 - 260 = 206 pixels high.
  resize(393, 466 - kListHeight);
}

// Of the successful items just their presence is kept, for the icon. The rows are rebuilt from
// nothing, so a second call replaces the first one's contents.
void TSummaryDialog::SetContents(const THierarchicalObjects& pSuccessfulItems, const TPathErrors& pPathErrors,
                                 const std::string& pMessageText, const std::string& pLogFileName) {
  fHasSuccessfulItems = !pSuccessfulItems.empty();
  fLogFileName = pLogFileName;
  fMessage = pMessageText;
  fErrorList->clear();
  // Sorts a copy, since the caller's list is const. Pairs compare by path and then by error text,
  // so two errors of one path stand together, and duplicates are kept.
  TPathErrors sorted = pPathErrors;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [path, error] : sorted) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(path), QString::fromStdString(error)});
    // The columns are narrow: the whole texts show on hovering.
    item->setToolTip(0, item->text(0));
    item->setToolTip(1, item->text(1));
    // The tree takes ownership of the item; clear() above deletes the rows of an earlier call.
    fErrorList->addTopLevelItem(item);
  }
  fErrorCount = static_cast<int>(sorted.size());
  RefreshTexts();
}

void TSummaryDialog::RefreshTexts() {
  fMessageLabel->setText(QString::fromStdString(fMessage));
  if (fErrorCount > 0) {
    fAdditionalInfoPanel->setVisible(true);
    fAdditionalInfoLabel->setText(fListPanel->isVisibleTo(this)
                                      ? FileOperationSummaryTr("The following files could not be processed:")
                                      : QString::fromStdString(FormatPlaceholders1(TLocalization::Translate("{0} items could not be processed"),
                                                                                   std::to_string(fErrorCount)) +
                                                               "\n" + TLocalization::Translate("Click the button below for more details")));
  } else {
    fAdditionalInfoPanel->setVisible(false);
  }
  fSuccessIcon->setVisible(fHasSuccessfulItems);
  // The same condition as in ShowMore: the caption has to name what the next click does.
  const bool logNext = fErrorCount == 0 || fListPanel->isVisibleTo(this);
  fShowLogButton->setText(logNext ? FileOperationSummaryTr("&Show Log file") : FileOperationSummaryTr("&Show error list"));
}

void TSummaryDialog::ShowMore() {
  // Without errors the first click opens the log. With errors the first click unfolds the list and
  // the second opens the log. isVisibleTo asks about the panel relative to the dialog, so it also
  // answers before the dialog is on the screen.
  if (fErrorCount == 0 || fListPanel->isVisibleTo(this)) {
    if (OpenLogFile && !fLogFileName.empty()) OpenLogFile(fLogFileName);
    return;
  }
  setSizeGripEnabled(true);
  fListPanel->setVisible(true);
  resize(width(), height() + kListHeight);
  RefreshTexts();
}

void TSummaryDialog::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  if (OnShown) OnShown(*this);
}

void TSummaryDialog::ShowSummary(const THierarchicalObjects& pSuccessfulItems, const TPathErrors& pPathErrors,
                                 const std::string& pTitle, const std::string& pMessageText, const std::string& pLogFileName) {
  if (GetNoGUIFlag()) return;
  // The active window may be null, and the dialog then has no parent. It can live on the stack
  // because exec returns after it is closed.
  TSummaryDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QString::fromStdString(pTitle.empty() ? TLocalization::Translate("Vastmere") : pTitle));
  dialog.SetContents(pSuccessfulItems, pPathErrors, pMessageText, pLogFileName);
  dialog.exec();
}

} // namespace kiv
