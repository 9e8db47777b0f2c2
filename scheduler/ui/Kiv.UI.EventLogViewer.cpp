/*
 * Shows the log entries of the given sources in a dialog, with the list above and the full text of
 * the current entry below. Refresh reads the log and stores each message inside its list item; a
 * change of the current item then copies that text into the details field. The constructor
 * connects the signals before its first Refresh, so the newest entry is shown at once.
 */
#include "scheduler/ui/Kiv.UI.EventLogViewer.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Resources.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kiv {

namespace {
QString ToQString(const std::string& pText) { return QString::fromStdString(pText); }

// Types other than error and warning are shown as information.
QString TypeText(int32_t pEventType) {
  switch (pEventType) {
    case TWindowsEventLog::EVENTLOG_ERROR_TYPE: return ToQString(LoadResString("Error"));
    case TWindowsEventLog::EVENTLOG_WARNING_TYPE: return ToQString(LoadResString("Warning"));
    default: return ToQString(LoadResString("Information"));
  }
}
} // namespace

// An empty source stands for the application title. The parameter is moved only after empty() has
// been asked.
TEventLogViewer::TEventLogViewer(QWidget* pParent, std::string pSource)
    : QDialog(pParent), fSource(pSource.empty() ? GetApplicationTitle() : std::move(pSource)) {
  setObjectName("EventLogViewer");
  setWindowTitle(ToQString(LoadResString("System log") + " - " + GetApplicationTitle()));
  resize(820, 480);
  auto* layout = new QVBoxLayout(this);
  fEmpty = new QLabel(ToQString(LoadResString("The system log holds no entries of this program, or they cannot be read.")), this);
  fEmpty->setObjectName("EventLogEmptyLabel");
  fEmpty->setWordWrap(true);
  layout->addWidget(fEmpty);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  fList = new QTreeWidget(splitter);
  fList->setObjectName("EventLogList");
  fList->setRootIsDecorated(false);
  fList->setUniformRowHeights(true);
  fList->setHeaderLabels({ToQString(LoadResString("Date and time")), ToQString(LoadResString("Type")), ToQString(LoadResString("Source")),
                          ToQString(LoadResString("Event")), ToQString(LoadResString("Message"))});
  fList->header()->setStretchLastSection(true);
  fDetails = new QPlainTextEdit(splitter);
  fDetails->setObjectName("EventLogDetails");
  fDetails->setReadOnly(true);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  auto* refresh = buttons->addButton(ToQString(LoadResString("&Refresh")), QDialogButtonBox::ActionRole);
  refresh->setObjectName("EventLogRefreshButton");
  auto* terminal = buttons->addButton(ToQString(LoadResString("Open in &terminal")), QDialogButtonBox::ActionRole);
  terminal->setObjectName("EventLogTerminalButton");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
  // Passes the same sources that the list shows.
  connect(terminal, &QPushButton::clicked, this, [this] { TWindowsEventLog::StartEventLog(fSource); });
  connect(fList, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
  Refresh();
}

// Builds the list anew, so an earlier selection is lost and the newest entry becomes current.
void TEventLogViewer::Refresh() {
  fList->clear();
  fDetails->clear();
  TKIVEventLog log("Application", fSource);
  const uint32_t count = log.Entries();
  // Entries are asked for from 1 to count; an empty log is not read at all.
  const std::vector<TEventLogEntry> entries = count ? log.ReadLogEntries(1, count) : std::vector<TEventLogEntry>{};
  QList<QTreeWidgetItem*> items;
  // Walks backwards to put the last entry read on top.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string text = it->MessageText;
    const size_t lineEnd = text.find('\n');
    // The row shows the first line only: without a line break lineEnd is npos and substr takes the
    // whole text. A date or event number of 0 leaves its cell blank.
    auto* item = new QTreeWidgetItem(
        {it->DateTime ? ToQString(FormatDateTime("yyyy-mm-dd hh:nn:ss", it->DateTime)) : QString(), TypeText(it->EventType),
         ToQString(it->EventSource), it->EventID ? QString::number(it->EventID) : QString(), ToQString(text.substr(0, lineEnd))});
    // Keeps the full message for ShowSelected.
    item->setData(0, Qt::UserRole, ToQString(text));
    items.push_back(item);
  }
  fList->addTopLevelItems(items);
  for (int column = 0; column < 4; ++column) fList->resizeColumnToContents(column);
  fEmpty->setVisible(items.isEmpty());
  // Making the first item current fires currentItemChanged, which fills the details.
  if (!items.isEmpty()) fList->setCurrentItem(items.front());
}

// No current item, as after clear(), empties the details.
void TEventLogViewer::ShowSelected() {
  QTreeWidgetItem* item = fList->currentItem();
  fDetails->setPlainText(item ? item->data(0, Qt::UserRole).toString() : QString());
}

} // namespace kiv
