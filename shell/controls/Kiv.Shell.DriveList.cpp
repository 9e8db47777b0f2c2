/*
 * Keeps one row per volume or added path and fills in its space asynchronously. FillDriveList
 * matches the rows to the wanted paths, and Add makes a row and starts its query through
 * CalculateItemSpace, which reads the space on a pool thread and posts the answer to the main
 * thread. SpaceAnswered or QueryGivenUp then finds the row again by path and query number, so a
 * row may vanish while its query is out. Cancellation tokens, one per row and one for the list,
 * make late answers drop out. A single-shot timer, restarted on each tick, drives the regular
 * rounds, and mount changes refill the rows and bring the next round forward.
 */
#include "shell/controls/Kiv.Shell.DriveList.h"

#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivSelectionList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr uint32_t cSoonMs = 1000;
// The error QuerySpace gives for a mount that did not answer in time.
constexpr uint32_t cTimedOut = 1460;

// These are column positions, not ids: they must follow the order of the add calls in
// CreateDefaultColumns, since CellText, CompareItems and the bar drawing go by them.
enum TColumn : int { colName, colTotal, colFree, colPercent, colUsed, colFileSystem };

// A comma goes before each digit that has a multiple of three digits from itself to the end:
// 1234567 has 7 digits, so commas come before index 1 and 4, giving 1,234,567.
std::string Grouped(int64_t pValue) {
  std::string digits = std::to_string(pValue), result;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  return result;
}

// The bar's text, the cell text and the sort all use this one value, so rows that show the same
// percentage also sort as equal. The total is tested first because an unknown one is -1.
int RoundedPercent(const TKivDriveListItem& pItem) {
  return pItem.TotalSpace > 0 ? static_cast<int>(std::lround(pItem.PercentFree())) : 0;
}

// Compared rather than subtracted, because the difference of two 64-bit sizes may not fit the int
// that is returned.
int CompareNumbers(int64_t pFirst, int64_t pSecond) { return pFirst < pSecond ? -1 : pFirst > pSecond ? 1 : 0; }

// Case-insensitive, as the list compares its captions and paths.
int CompareText(const std::string& pFirst, const std::string& pSecond) {
  return QString::fromStdString(pFirst).compare(QString::fromStdString(pSecond), Qt::CaseInsensitive);
}

// Fixed and unknown drives share the default. A theme may lack any of these names; ItemIcon then
// falls back to the folder icon.
const char* IconNameOf(TDriveType pType) {
  switch (pType) {
  case TDriveType::dtRemovable: return "drive-removable-media";
  case TDriveType::dtCdRom: return "media-optical";
  case TDriveType::dtRemote: return "folder-remote";
  case TDriveType::dtNoRootDir: return "folder";
  default: return "drive-harddisk";
  }
}

} // namespace

TShellColumnId TCustomDriveListColumns::UsedSize() { return TShellColumns::CreateCustomId(254); }

TKivDriveList::TKivDriveList(QWidget* pParent) : TKivBaseShellListView(pParent), fExcludeList(std::make_unique<TKivPathList>()) {
  setObjectName("DriveList");
  // Mount points differ at their ends.
  setTextElideMode(Qt::ElideMiddle);
  SetFolderKind(TKivShellFolder::SF_DRIVES);
  SetOleDragDrop(false);
  SetReadOnly(true);
  // The columns must exist before the sort column is set. During construction this call reaches
  // this class's own version, even though the method is virtual.
  CreateDefaultColumns();
  SetSortColumn(colName);
  fExcludeList->OnChange = [this] {
    for (TKivDriveListItem* item : DriveItems())
      if (fExcludeList->ContainsPath(item->Path)) DeleteItem(item);
  };

  OnGetHint = [this](PVirtualNode pNode, int) -> std::string {
    auto* item = static_cast<TKivDriveListItem*>(ItemOf(pNode));
    if (!item) return {};
    // The tip is built from the last answer. The query started further down ends later, so its
    // result shows in the next tip.
    std::string tip = item->Path;
    if (!item->FileSystem.empty()) tip += "\n" + item->FileSystem;
    // A row with a total of -1 that still waits for its first answer matches neither branch, so it
    // is not called unavailable too early.
    if (item->IsAvailable())
      tip += "\nTotal: " + Grouped(item->TotalSpace) + " bytes\nFree: " + Grouped(item->FreeSpace) +
             " bytes\nUsed: " + Grouped(item->UsedSpace()) + " bytes";
    else if (item->TotalSpace == 0 || item->NotResponding)
      tip += "\nThis drive/path is currently not available.";
    // Pointing at a row reads its space again.
    CalculateItemSpace(*item);
    return tip;
  };
  OnDrawText = [this](QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pTextRect,
                      const QStyleOptionViewItem& pOption) {
    auto* item = static_cast<TKivDriveListItem*>(ItemOf(pNode));
    // A total of zero or less must stop here: PercentFree would give 0 for it, and BarColor would
    // paint a drive of unknown size in the error colour.
    if (!item || pColumn != colPercent || item->TotalSpace <= 0 || GetColumnWidth(colPercent) <= 10) return false;
    // The bar is as high as the text plus 2 pixels, but never higher than the cell, and is centred
    // in it: with a cell of 24 and a font height of 16 it is 18 high and starts 3 below the top.
    const int height = std::min(pTextRect.height(), pOption.fontMetrics.height() + 2);
    QRect bar(pTextRect.left(), pTextRect.top() + (pTextRect.height() - height) / 2, pTextRect.width(), height);
    DrawUsageBar(*pPainter, bar, item->PercentFree(), BarColor(*item),
                 QString::number(RoundedPercent(*item)) + " %", pOption.palette);
    return true;
  };

  // The kernel flags the open table with a priority event whenever mounts come or go.
  fMountInfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  // If the table cannot be opened the list still works, but a new mount then shows only when
  // something else calls FillDriveList. The timer rounds read space, not mounts.
  if (fMountInfo >= 0) {
    // The descriptor is only watched, never read here; the mounts themselves come from TMountTable
    // in FillDriveList.
    fMountWatch = new QSocketNotifier(fMountInfo, QSocketNotifier::Exception, this);
    connect(fMountWatch, &QSocketNotifier::activated, this, [this] { MountsChanged(); });
  }

  fUpdateTimer = new QTimer(this);
  fUpdateTimer->setSingleShot(true);
  connect(fUpdateTimer, &QTimer::timeout, this, [this] { TimerElapsed(); });
  // Needs the timer made just above, and starts the first round.
  SetDefaultUpdateInterval(fDefaultUpdateInterval);
}

TKivDriveList::~TKivDriveList() {
  Stop();
  // The notifier goes before its descriptor is closed, so that it never watches a closed or reused
  // number.
  delete fMountWatch;
  if (fMountInfo >= 0) ::close(fMountInfo);
}

// ---- Columns ---------------------------------------------------------------------------------

void TKivDriveList::resizeEvent(QResizeEvent* pEvent) {
  // The base class goes first, so that the viewport has its new width when the name column is
  // measured.
  TKivBaseShellListView::resizeEvent(pEvent);
  QHeaderView* columns = header();
  // A resize can arrive before any column has been added.
  if (!columns || columns->count() <= colName || columns->isSectionHidden(colName)) return;
  int others = 0;
  for (int i = 0; i < columns->count(); ++i)
    if (i != colName && !columns->isSectionHidden(i)) others += columns->sectionSize(i);
  // With the default widths, 90, 75 and 85 leave the name 150 of a 400 pixel viewport. At 280 only
  // 30 would be left, so the minimum of 60 (scaled) applies and the columns together are wider
  // than the view.
  columns->resizeSection(colName, std::max(ScaleByPPI(this, 60), viewport()->width() - others));
}

void TKivDriveList::CreateDefaultColumns() {
  // Makes a second call harmless; adding the columns twice would give the list duplicates.
  if (ColumnCount() > 0) return;
  auto add = [this](TShellColumnId pId, const char* pTitle, int pWidth, TVTAlignment pAlignment, bool pVisible) {
    TKivShellListColumn column;
    column.Id = pId;
    column.Title = pTitle;
    column.DefaultWidth = pWidth;
    column.Alignment = pAlignment;
    column.VisibleByDefault = pVisible;
    AddShellColumn(column);
  };
  const auto right = TVTAlignment::taRightJustify;
  // Wide enough for a label and its path; a bare path gets what the other columns leave.
  add(TShellColumns::Name(), "Name", fShowShellObjectNames ? 200 : 70, TVTAlignment::taLeftJustify, true);
  add(TShellColumns::FullCapacity(), "Total Size", 90, right, true);
  add(TShellColumns::FreeSize(), "Free", 75, right, true);
  add(TShellColumns::KivDriveListFreePercentage(), "% Free", 85, TVTAlignment::taCenter, true);
  add(TCustomDriveListColumns::UsedSize(), "Used", 75, right, false);
  add(TShellColumns::FileSystem(), "File System", 90, TVTAlignment::taLeftJustify, false);
}

std::string TKivDriveList::CellText(TKivCheckableListItem& pItem, int pColumn) {
  auto& item = static_cast<TKivDriveListItem&>(pItem);
  // Answered before the space checks, because the file system comes from the mount table and is
  // known even when the mount does not respond.
  if (pColumn == colFileSystem) return item.FileSystem;
  // The message stands in the total column alone; the other space columns stay empty rather than
  // show old numbers.
  if (item.NotResponding) return pColumn == colTotal ? "not responding" : std::string();
  if (item.TotalSpace <= 0) return {};
  switch (pColumn) {
  case colTotal: return FormatByteSize(item.TotalSpace, false);
  case colFree: return FormatByteSize(item.FreeSpace, false);
  case colPercent: return std::to_string(RoundedPercent(item)) + " %";
  case colUsed: return FormatByteSize(item.UsedSpace(), false);
  default: return {};
  }
}

int TKivDriveList::CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) {
  auto& a = static_cast<TKivDriveListItem&>(pFirst);
  auto& b = static_cast<TKivDriveListItem&>(pSecond);
  auto byCaption = [&](int pResult) { return pResult != 0 ? pResult : CompareText(a.Caption, b.Caption); };
  // A negative column, meaning no sort column, is ordered like the name column.
  switch (pColumn < 0 ? colName : pColumn) {
  case colName: {
    if (PathTextEquals(a.Path, b.Path)) return CompareText(a.Caption, b.Caption);
    // A row without a path goes after those with one.
    if (a.Path.empty() != b.Path.empty()) return a.Path.empty() ? 1 : -1;
    // Shares after the volumes and folders.
    const bool uncA = a.Path.starts_with("\\"), uncB = b.Path.starts_with("\\");
    if (uncA != uncB) return uncA ? 1 : -1;
    return CompareText(a.Path, b.Path);
  }
  // An unknown total is -1 and a failed one 0, so unknown rows come before failed ones, and both
  // before real sizes. Equal values fall back to the caption, which keeps the order stable from
  // round to round.
  case colTotal: return byCaption(CompareNumbers(a.TotalSpace, b.TotalSpace));
  case colFree: return byCaption(CompareNumbers(a.FreeSpace, b.FreeSpace));
  // Compares the rounded values: 7.6 and 8.4 both count as 8, and the caption decides.
  case colPercent: return byCaption(CompareNumbers(RoundedPercent(a), RoundedPercent(b)));
  case colUsed: return byCaption(CompareNumbers(a.UsedSpace(), b.UsedSpace()));
  default: return byCaption(CompareStrLogical(CellText(a, pColumn), CellText(b, pColumn)));
  }
}

QIcon TKivDriveList::ItemIcon(TKivCheckableListItem& pItem) {
  auto& item = static_cast<TKivDriveListItem&>(pItem);
  // The index is looked up once and kept in the row, so a later change of DriveType would not
  // change the icon.
  if (item.ImageIndex < 0) {
    item.ImageIndex = TKivIconRegistry::IndexOfIconName(IconNameOf(item.DriveType));
    if (TKivSystemImageList::GetInstance(TKivImageListSize::si_Small).Image(item.ImageIndex).isNull())
      item.ImageIndex = TKivSystemImageList::GetFolderIconNumber(false);
  }
  // A row whose query is out carries no overlay, so a new drive does not look unreadable before
  // its first answer.
  return TKivSystemImageList::IconOf(item.ImageIndex, item.IsAvailable() || item.Pending ? TKivIconOverlay::ovNone
                                                                                          : TKivIconOverlay::ovUnreadable);
}

QColor TKivDriveList::BarColor(const TKivDriveListItem& pItem) const {
  // Optical discs are normally full, so little free space is no warning there.
  if (pItem.DriveType == TDriveType::dtCdRom) return StatusBarColor;
  const double free = pItem.PercentFree();
  // The lower level has to be tested first, as a share below 2 is also below 8. With the defaults
  // 1.5 gives the error colour, 5 the warning colour and 8 the normal one. The share is not
  // rounded: 7.9 reads as 8 % but is still a warning.
  if (free < ErrorLevelPercent) return ErrorColor;
  if (free < WarnLevelPercent) return WarnColor;
  return StatusBarColor;
}

void TKivDriveList::DrawUsageBar(QPainter& pPainter, const QRect& pRect, double pPercentage, const QColor& pBarColor,
                                 const QString& pText, const QPalette& pPalette) {
  pPainter.save();
  pPainter.setPen(pPalette.color(QPalette::Mid));
  pPainter.setBrush(pPalette.color(QPalette::Button));
  // A one-pixel outline extends one pixel past the rectangle at the right and bottom, hence the
  // smaller size.
  pPainter.drawRect(pRect.adjusted(0, 0, -1, -1));
  const double share = std::clamp(pPercentage, 0.0, 100.0) / 100.0;
  // The frame takes one pixel on each side: a bar 100 wide has 98 to fill, and 25 % gives 24.5,
  // rounded to 25.
  const int width = static_cast<int>(std::lround((pRect.width() - 2) * share));
  if (width > 0) pPainter.fillRect(QRect(pRect.left() + 1, pRect.top() + 1, width, pRect.height() - 2), pBarColor);
  // Dark text on the light bar colours, whatever the palette.
  const bool darkBar = pBarColor.lightness() < 110 && share > 0.5;
  pPainter.setPen(darkBar ? QColor(Qt::white) : pPalette.color(QPalette::ButtonText));
  pPainter.drawText(pRect, Qt::AlignCenter, pText);
  pPainter.restore();
}

// ---- Rows ------------------------------------------------------------------------------------

std::string TKivDriveList::DisplayName(const std::string& pPath, const std::string& pLabel) const {
  // A label "Data" on /mnt/data gives "Data (/mnt/data)"; without a label, or with names switched
  // off, the path stands alone.
  return fShowShellObjectNames && !pLabel.empty() ? pLabel + " (" + pPath + ")" : pPath;
}

void TKivDriveList::UpdateCaption(TKivDriveListItem& pItem) {
  std::string label;
  TMountEntry mount;
  // The mount found may lie above the path, and its label belongs only to the mount point itself.
  // Trailing delimiters are cut so that /mnt/data/ equals /mnt/data, while the root keeps its
  // slash.
  if (TMountTable::FindMount(pItem.Path, mount) && PathTextEquals(ExcludeTrailingDelimiterKeepRoot(mount.MountPoint),
                                                                  ExcludeTrailingDelimiterKeepRoot(pItem.Path)))
    label = TMountTable::VolumeLabel(mount);
  pItem.Caption = DisplayName(pItem.Path, label);
  InvalidateItem(&pItem);
}

TKivDriveListItem* TKivDriveList::Add(const std::string& pPath, bool pChecked) {
  // Null means that no row was made. A path already listed gets its existing row back, with
  // pChecked ignored and no new query.
  if (pPath.empty() || fExcludeList->ContainsPath(pPath)) return nullptr;
  if (TKivDriveListItem* existing = DriveItem(pPath)) return existing;
  auto item = std::make_unique<TKivDriveListItem>();
  item->Path = pPath;
  item->Token = TCancellationToken::Construct();
  TMountEntry mount;
  if (!pPath.empty() && pPath.front() == '/' && TMountTable::FindMount(pPath, mount)) {
    item->FileSystem = TMountTable::FileSystemName(mount);
    // A folder such as /mnt/data/photos takes the file system of /mnt/data, but neither its drive
    // type nor its label.
    const bool isMount = PathTextEquals(ExcludeTrailingDelimiterKeepRoot(mount.MountPoint),
                                        ExcludeTrailingDelimiterKeepRoot(pPath));
    item->DriveType = isMount ? TMountTable::DriveTypeOf(mount) : TDriveType::dtNoRootDir;
    item->Caption = DisplayName(pPath, isMount ? TMountTable::VolumeLabel(mount) : std::string());
  } else {
    item->DriveType = TKivPathList::IsUNCPath(pPath) ? TDriveType::dtRemote : TDriveType::dtNoRootDir;
    item->Caption = pPath;
  }
  // The plain pointer is taken before ownership moves to the list; it is valid until the row is
  // deleted.
  TKivDriveListItem* row = item.get();
  AddItem(std::move(item));
  if (GetCheckboxes() && pChecked) SetItemChecked(*row, true);
  CalculateItemSpace(*row);
  return row;
}

void TKivDriveList::Remove(const std::string& pPath) {
  for (TKivDriveListItem* item : DriveItems())
    if (PathTextEquals(item->Path, pPath)) {
      // Cancelled while the row still exists, so that an answer under way is dropped and a query
      // still waiting for the pool never touches the mount.
      item->Token->Cancel();
      DeleteItem(item);
    }
}

// A copy of the row pointers, so callers can delete rows while walking it. The cast relies on
// every row being a TKivDriveListItem, as Add makes them.
std::vector<TKivDriveListItem*> TKivDriveList::DriveItems() const {
  std::vector<TKivDriveListItem*> items;
  for (TKivCheckableListItem* item : Items()) items.push_back(static_cast<TKivDriveListItem*>(item));
  return items;
}

TKivDriveListItem* TKivDriveList::DriveItem(const std::string& pPath) const {
  return static_cast<TKivDriveListItem*>(FindItem(pPath));
}

void TKivDriveList::SetAdditionalPaths(const std::vector<std::string>& pPaths) {
  fAdditionalPaths = pPaths;
  FillDriveList();
}

TKivPathList& TKivDriveList::ExcludeList() { return *fExcludeList; }

void TKivDriveList::SetShowShellObjectNames(bool pValue) {
  if (pValue == fShowShellObjectNames) return;
  fShowShellObjectNames = pValue;
  for (TKivDriveListItem* item : DriveItems()) UpdateCaption(*item);
  // CompareItems uses the caption to break ties, so new captions can change the order.
  DoSort();
}

void TKivDriveList::FillDriveList() {
  std::vector<std::string> wanted;
  for (const TMountEntry& volume : TMountTable::GetVolumes()) wanted.push_back(volume.MountPoint);
  for (const std::string& path : fAdditionalPaths) wanted.push_back(path);
  auto isWanted = [&](const std::string& pPath) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return PathTextEquals(w, pPath); });
  };
  BeginUpdate();
  // Rows still wanted are kept with their space and check mark, so a refill does not blank the
  // list. A row added directly with Add goes here if its path is neither a volume nor in
  // fAdditionalPaths.
  for (TKivDriveListItem* item : DriveItems())
    if (!isWanted(item->Path) || fExcludeList->ContainsPath(item->Path)) {
      item->Token->Cancel();
      DeleteItem(item);
    }
  // Add itself skips paths that are listed, excluded or empty, so duplicates between volumes and
  // added paths do no harm.
  for (const std::string& path : wanted) Add(path);
  EndUpdate();
  DoSort();
}

// ---- Space -----------------------------------------------------------------------------------

void TKivDriveList::CalculateItemSpace(TKivDriveListItem& pItem) {
  // One query per row at a time. A row that was given up also stops here, until the late answer,
  // Stop or ResetSize clears Pending.
  if (pItem.Pending) return;
  if (!pItem.Token) pItem.Token = TCancellationToken::Construct();
  pItem.Pending = true;
  // The counter is never reset, so an answer meant for a removed row cannot match a newer row with
  // the same path.
  const uint64_t query = ++fNextQuery;
  pItem.Query = query;
  // The worker gets copies and never the row, which the main thread may delete in the meantime.
  const std::string path = pItem.Path;
  const uint32_t timeout = fQueryTimeout;
  // Both tokens are captured now: Stop and ResetSize give the row a new one, and the query must
  // keep looking at the old one.
  Ref<ICancellationToken> rowToken = pItem.Token, listToken = Token();
  QPointer<TKivDriveList> self(this);
  TFuture<int>::CreateAndQueue(
      [self, path, query, timeout, rowToken, listToken]() -> int {
        // The task may have waited in the pool for some time; if it was cancelled meanwhile, the
        // mount is not touched.
        if (rowToken->IsCancellationRequested() || listToken->IsCancellationRequested()) return 0;
        TVolumeSpace space;
        uint32_t error = 0;
        const bool ok = TMountTable::QuerySpace(path, timeout, space, error);
        TMainThreadQueue::Queue([self, path, query, ok, space, error, rowToken, listToken] {
          // Tested again because a cancel can come during the read or while the answer is queued.
          // The list pointer is used only here, on the main thread that owns the list.
          if (!self || rowToken->IsCancellationRequested() || listToken->IsCancellationRequested()) return;
          self->SpaceAnswered(path, query, ok, space.TotalBytes, space.FreeBytes, error);
        });
        return 0;
      },
      nullptr, TMountTable::QueryPool());
  // A query that hangs on the mount is given up here; its late answer still counts.
  QTimer::singleShot(static_cast<int>(timeout) + 250, this, [self, path, query] {
    // With the default timeout of 5000 ms this runs 5250 ms after queueing, which gives QuerySpace
    // time to report its own timeout first. Time spent waiting for a pool thread counts too.
    if (self) self->QueryGivenUp(path, query);
  });
}

void TKivDriveList::QueryGivenUp(const std::string& pPath, uint64_t pQuery) {
  TKivDriveListItem* item = DriveItem(pPath);
  // Nothing to do when the answer has come, the row has gone, or a newer query has replaced this
  // one.
  if (!item || !item->Pending || item->Query != pQuery || item->NotResponding) return;
  // The row stays pending: no second query goes to a mount that has not answered the first.
  item->NotResponding = true;
  item->Greyed = true;
  item->SubItemsFilled = false;
  InvalidateItem(item);
}

void TKivDriveList::SpaceAnswered(const std::string& pPath, uint64_t pQuery, bool pOk, int64_t pTotal, int64_t pFree,
                                  uint32_t pError) {
  TKivDriveListItem* item = DriveItem(pPath);
  // Pending is not tested, so the late answer of a query that was given up still brings the row
  // back, as its number still matches.
  if (!item || item->Query != pQuery) return;
  item->Pending = false;
  item->Error = pOk ? 0 : pError;
  // Only a timeout counts as not responding; any other error just leaves the drive unavailable. As
  // Pending is cleared in both cases, the next round asks again.
  item->NotResponding = !pOk && pError == cTimedOut;
  // A failure is stored as 0, not -1, which tells "asked and not available" from "not known yet".
  if (!pOk || pTotal < 0) {
    pTotal = 0;
    pFree = 0;
  }
  // The first failure of a new row changes -1 to 0 and is reported; a second one leaves 0 at 0 and
  // is not.
  const bool changed = pTotal != item->TotalSpace || pFree != item->FreeSpace;
  item->TotalSpace = pTotal;
  item->FreeSpace = pFree;
  item->Greyed = !item->IsAvailable();
  item->SubItemsFilled = false;
  InvalidateItem(item);
  if (!changed) return;
  // The row is not used after this call, so the handler may remove it.
  if (OnDriveSpaceChanged) OnDriveSpaceChanged(*this, pPath, pTotal, pFree);
  // The name order does not depend on space, so it needs no new sort.
  if (SortColumn() > colName) {
    QPointer<TKivDriveList> self(this);
    // One sort for the answers of a round.
    QTimer::singleShot(0, this, [self] {
      if (self) self->DoSort();
    });
  }
}

void TKivDriveList::ResetSize(TKivDriveListItem& pItem) {
  // The old token stays cancelled for the query under way, and the new one lets CalculateItemSpace
  // start another at once. Nothing is queried here; the row stays blank until the next query is
  // answered.
  pItem.Token->Cancel();
  pItem.Token = TCancellationToken::Construct();
  pItem.Pending = false;
  pItem.NotResponding = false;
  pItem.TotalSpace = -1;
  pItem.FreeSpace = -1;
  pItem.SubItemsFilled = false;
  InvalidateItem(&pItem);
}

void TKivDriveList::Stop() {
  RenewCancellationToken();
  for (TKivDriveListItem* item : DriveItems()) {
    item->Token->Cancel();
    // Without a new token each later query of the row would count as cancelled and leave it
    // pending.
    item->Token = TCancellationToken::Construct();
    item->Pending = false;
  }
}

bool TKivDriveList::IsPopulating() const {
  const auto items = DriveItems();
  // A mount that hangs stays pending but no longer counts, so waiting for the list to fill does
  // not depend on it.
  return std::any_of(items.begin(), items.end(),
                     [](const TKivDriveListItem* pItem) { return pItem->Pending && !pItem->NotResponding; });
}

void TKivDriveList::SmartRefresh() {
  for (TKivDriveListItem* item : DriveItems()) CalculateItemSpace(*item);
}

void TKivDriveList::FullRefresh() {
  // Comes before the rows are dropped, while their tokens can still be reached.
  Stop();
  ClearItems();
  FillDriveList();
}

void TKivDriveList::MountsChanged() {
  // New rows are queried at once; the others get their turn in the round a second later.
  FillDriveList();
  SpaceChangedSoon();
}

void TKivDriveList::SetDefaultUpdateInterval(uint32_t pMilliseconds) {
  fDefaultUpdateInterval = pMilliseconds;
  if (pMilliseconds == 0) fUpdateTimer->stop();
  else fUpdateTimer->start(static_cast<int>(pMilliseconds));
}

// Starting a running timer begins its wait anew, so a burst of changes ends in one round, a second
// after the last of them.
void TKivDriveList::SpaceChangedSoon() { fUpdateTimer->start(static_cast<int>(cSoonMs)); }

// Gives the whole interval, not the time left, and 0 when no round is scheduled.
int TKivDriveList::TimerInterval() const { return fUpdateTimer->isActive() ? fUpdateTimer->interval() : 0; }

void TKivDriveList::TimerElapsed() {
  // The timer fires once per start, so it is set again here, which also returns it from the short
  // wait to the default. With an interval of 0 a round asked for by SpaceChangedSoon still runs,
  // and none follows it.
  if (fDefaultUpdateInterval > 0) fUpdateTimer->start(static_cast<int>(fDefaultUpdateInterval));
  // A list switched off (its panel hidden) asks nothing meanwhile.
  if (isEnabled()) SmartRefresh();
}

void TKivDriveList::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_F5 && pEvent->modifiers() == Qt::NoModifier) {
    SmartRefresh();
    pEvent->accept();
    return;
  }
  // While a caption is edited, the key goes on to the base class.
  if (pEvent->key() == Qt::Key_Delete && pEvent->modifiers() == Qt::NoModifier && !IsEditing()) {
    if (OnDeleteKey) {
      OnDeleteKey();
    } else {
      // The paths are copied first, because removing a row deletes the item that the selection
      // points to.
      std::vector<std::string> paths;
      for (TKivCheckableListItem* item : SelectedItems()) paths.push_back(item->Path);
      for (const std::string& path : paths) {
        Remove(path);
        // Without this entry the next FillDriveList would bring a mounted volume back.
        if (!path.starts_with("\\")) fExcludeList->Add(path);
      }
    }
    pEvent->accept();
    return;
  }
  TKivBaseShellListView::keyPressEvent(pEvent);
}

} // namespace kiv
