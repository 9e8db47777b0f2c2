/*
 * Queries the snapshots of a path in the background and shows them as rows whose last column is
 * painted as a bar. GetShadowCopies drops the old rows and queues a work item; its answer comes
 * back through QueryFinished, which either hands the result list to FillList or shows the error.
 * The item kept in fQuerySnapshotWorkItem decides which answer counts, so a replaced query cannot
 * fill the list. Each row stores the path of its snapshot, and GetSelectedShadowCopy goes from
 * that path back to the object.
 */
#include "app/main/window/Kiv.UI.ShadowCopyListView.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.WorkItem.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include <cstdio>

#include <sys/stat.h>

namespace kiv {

namespace {

constexpr int kPercentRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;

// The free percentage as a bar with its number.
class TPercentDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class draws the cell first and the bar goes on top. A row without a stored percentage
  // gets no bar, nor does a column narrowed to 10 pixels or less.
  void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    QStyledItemDelegate::paint(pPainter, pOption, pIndex);
    QVariant value = pIndex.data(kPercentRole);
    if (!value.isValid() || pOption.rect.width() <= 10) return;
    const double percent = value.toDouble();
    if (percent < 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", percent);
    const TColor color = TShadowCopyListView::PercentBarColor(percent);
    pPainter->save();
    // The bar's own background, not the row's selection.
    pPainter->setBrush(pOption.palette.base());
    // The bar's length is given as a fraction: 7.5 percent becomes 0.075, beside the text "7.5 %".
    DrawPercentBarColored(*pPainter, pOption.rect.adjusted(2, 2, -2, -2), percent / 100.0, color, color, text,
                          RGBColor(0xB0, 0xB0, 0xB0));
    pPainter->restore();
  }
};

// Follows symbolic links, and a failing stat of whatever cause counts as no folder.
bool SnapshotFolderExists(const std::string& pPath) {
  struct stat status {};
  return stat(pPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

TShadowCopyListView::TShadowCopyListView(QWidget* pParent) : TListViewEx(pParent) {
  setObjectName("ShadowCopyListView");
  setColumnCount(3);
  setHeaderLabels({"Date", "Free", "% Free"});
  setColumnWidth(0, 130);
  setColumnWidth(1, 100);
  setColumnWidth(2, 130);
  headerItem()->setTextAlignment(2, Qt::AlignCenter);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setUniformRowHeights(true);
  // The view does not own its delegate; the parent deletes it.
  setItemDelegateForColumn(2, new TPercentDelegate(this));
}

TShadowCopyListView::~TShadowCopyListView() {
  // The running query's handler finds nothing to do.
  if (Ref<IWorkItem> query = std::exchange(fQuerySnapshotWorkItem, nullptr)) query->Cancel();
}

// The limits belong to the upper band: 2.0 is already yellow and 8.0 already blue.
TColor TShadowCopyListView::PercentBarColor(double pPercent) {
  if (pPercent < 2) return RGBColor(0xFF, 0, 0);
  if (pPercent < 8) return RGBColor(0xFF, 0xFF, 0);
  return RGBColor(0x90, 0x90, 0xFF);
}

void TShadowCopyListView::GetShadowCopies(const std::string& pPath) {
  // Kept for later: the error dialog and the hint of an empty list both depend on it.
  fPathIsLocal = !IsRemotePath(pPath);
  clear();
  fShadowCopies.clear();
  // The member is emptied before Cancel, so an answer arriving during the call fails the check in
  // QueryFinished.
  if (Ref<IWorkItem> running = std::exchange(fQuerySnapshotWorkItem, nullptr)) running->Cancel();
  SetEmptyListMessage("Fetching snapshots ...");
  SetScreenCursor(crAppStart);
  // Turns null when the widget is destroyed, so a late answer does not touch a dead list.
  QPointer<TShadowCopyListView> self(this);
  fQuerySnapshotWorkItem = TShadowCopyWorkItem::CreateAndQueue<TQueryShadowCopyWorkItem>(
      pPath, [self](const Ref<IWorkItem>& pItem) {
        if (self) self->QueryFinished(pItem);
      },
      fShadowCopyProvider);
}

void TShadowCopyListView::QueryFinished(const Ref<IWorkItem>& pItem) {
  if (!fQuerySnapshotWorkItem || fQuerySnapshotWorkItem.Get() != pItem.Get()) return;
  SetScreenCursor(crDefault);
  auto* query = dynamic_cast<IQueryShadowCopyWorkItem*>(pItem.Get());
  if (query && query->GetSuccess()) {
    fShadowCopies = query->GetResultList();
    FillList();
  } else {
    const std::string message = query ? query->GetErrorMessage() : std::string();
    TDebug::Log("Failed to query snapshots: " + message);
    SetEmptyListMessage(message);
    const std::string requirements = "Please refer to the product manual for the requirements of the snapshot feature.";
    TDialog::Show("Failed to query snapshots.",
                  fPathIsLocal ? requirements + "\r\n" + TDialog::EscapeText(message)
                               : "Failed to query snapshots for network path.\r\n" + requirements,
                  TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  }
  fQuerySnapshotWorkItem = nullptr;
  viewport()->update();
  // Comes last, so the owner finds Querying() false and the rows in place.
  if (OnQueryFinished) OnQueryFinished();
}

void TShadowCopyListView::FillList() {
  for (const Ref<IShadowCopy>& snapshot : fShadowCopies) {
    const std::string path = snapshot->GetPath();
    if (!SnapshotFolderExists(path)) {
      TDebug::Log("Skipping path, because it does not exist: " + path);
      continue;
    }
    TVolumeSpace space;
    uint32_t error = 0;
    // A snapshot whose sizes are unknown gets no row but stays in fShadowCopies, so row numbers
    // and list positions can differ.
    if (!TMountTable::QuerySpace(path, 5000, space, error) || space.TotalBytes < 0 || space.FreeBytes < 0) {
      TDebug::Log("An error occurred during the retrieval of \"TotalSpace\" and \"FreeSpace\" for path \"" + path + "\"");
      continue;
    }
    auto* row = new QTreeWidgetItem(this);
    row->setText(0, QString::fromStdString(
                        TDateUtils::DateTimeToString(snapshot->GetDateTime(), TDateFormat::dfDateTimeShort, true)));
    row->setText(1, QString::fromStdString(TSizeFormat::Default().Format(space.FreeBytes)));
    // A total of 0 bytes leaves the role unset, which avoids the division and the bar. With 30 GB
    // free of 400 GB the value is 7.5.
    if (space.TotalBytes >= 1)
      row->setData(2, kPercentRole, static_cast<double>(space.FreeBytes) / static_cast<double>(space.TotalBytes) * 100.0);
    row->setData(0, kPathRole, QString::fromStdString(path));
    row->setToolTip(0, QString::fromStdString(path));
  }
  std::string empty = "There are no snapshots available for the current scan.";
  if (fPathIsLocal) empty += " To create a snapshot, please click \"Tools -> Create snapshot\".";
  SetEmptyListMessage(empty);
}

// Searches by path, not by row number, as FillList may have skipped snapshots. Of two snapshots
// with the same path the first is returned.
Ref<IShadowCopy> TShadowCopyListView::GetSelectedShadowCopy() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return nullptr;
  const std::string path = selected.front()->data(0, kPathRole).toString().toStdString();
  for (const Ref<IShadowCopy>& snapshot : fShadowCopies)
    if (snapshot->GetPath() == path) return snapshot;
  return nullptr;
}

} // namespace kiv
