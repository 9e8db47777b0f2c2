// The list of this machine's volumes and the paths the user added, with their total, free and
// used space and a bar of the free share in the warning and error colours. Each space query runs
// on the mount table's query pool and is given up after a timeout, so a hung mount never holds
// the list (its row says "not responding"); the rows follow mounts and unmounts as the kernel
// flags them on /proc/self/mountinfo (polled for its priority event), and their space is read
// again every 10 s (1 s after a change). Main thread only.
#pragma once

#include "shell/controls/Kiv.Shell.ListView.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <QColor>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace kiv {

class TKivPathList;

struct TKivDriveListItem : TKivCheckableListItem {
  // -1 while not known.
  int64_t TotalSpace = -1;
  int64_t FreeSpace = -1;
  std::string FileSystem;
  TDriveType DriveType = TDriveType::dtUnknown;
  // A query is out; it answers or is given up.
  bool Pending = false;
  bool NotResponding = false;
  // The error of the last query (0 none).
  uint32_t Error = 0;
  // Carried by the row's queries; ResetSize cancels it.
  Ref<ICancellationToken> Token;
  uint64_t Query = 0;

  double PercentFree() const { return TotalSpace > 0 ? static_cast<double>(FreeSpace) * 100.0 / TotalSpace : 0.0; }
  // Total minus free, -1 while either is unknown.
  int64_t UsedSpace() const { return TotalSpace >= 0 && FreeSpace >= 0 && TotalSpace >= FreeSpace ? TotalSpace - FreeSpace : -1; }
  bool IsAvailable() const { return TotalSpace > 0; }
};

// The column ids of the list's own columns.
struct TCustomDriveListColumns {
  static TShellColumnId UsedSize();
};

class TKivDriveList : public TKivBaseShellListView {
public:
  explicit TKivDriveList(QWidget* pParent = nullptr);
  ~TKivDriveList() override;

  // ---- Rows ------------------------------------------------------------------------------------
  // Reads the mount table and the added paths again: rows come and go, new ones are queried.
  void FillDriveList();
  // A row for a path (a mount or a folder) unless excluded or listed; the row.
  TKivDriveListItem* Add(const std::string& pPath, bool pChecked = false);
  void Remove(const std::string& pPath);
  std::vector<TKivDriveListItem*> DriveItems() const;
  TKivDriveListItem* DriveItem(const std::string& pPath) const;
  // Paths the user added to the volumes.
  void SetAdditionalPaths(const std::vector<std::string>& pPaths);
  const std::vector<std::string>& AdditionalPaths() const noexcept { return fAdditionalPaths; }
  // Paths never listed; adding one removes its rows.
  TKivPathList& ExcludeList();
  std::vector<std::string> CheckedDrives() const { return CheckedPaths(); }
  // The Delete key; without a handler the selected rows go and the drives among them join the
  // exclude list (shares do not).
  std::function<void()> OnDeleteKey;
  bool GetShowShellObjectNames() const noexcept { return fShowShellObjectNames; }
  void SetShowShellObjectNames(bool pValue);

  // ---- Space -----------------------------------------------------------------------------------
  // Queries every row's space again (rows with a query out are left alone).
  void SmartRefresh() override;
  // Cancels everything out, drops the rows and fills the list anew.
  void FullRefresh() override;
  // Cancels the queries out; their answers are dropped.
  void Stop();
  // Forgets the row's space and cancels its query.
  void ResetSize(TKivDriveListItem& pItem);
  void CalculateItemSpace(TKivDriveListItem& pItem);
  // Some row still waits for its space.
  bool IsPopulating() const;
  // Milliseconds between the space rounds; 0 stops them.
  uint32_t GetDefaultUpdateInterval() const noexcept { return fDefaultUpdateInterval; }
  void SetDefaultUpdateInterval(uint32_t pMilliseconds);
  // The next round 1 s from now, then the default interval again.
  void SpaceChangedSoon();
  // How long a query may take before its row says "not responding".
  uint32_t GetQueryTimeout() const noexcept { return fQueryTimeout; }
  void SetQueryTimeout(uint32_t pMilliseconds) { fQueryTimeout = pMilliseconds; }
  // The interval of the round the timer waits for now.
  int TimerInterval() const;
  std::function<void(TKivDriveList& pList, const std::string& pPath, int64_t pTotal, int64_t pFree)> OnDriveSpaceChanged;

  // ---- Look ------------------------------------------------------------------------------------
  QColor StatusBarColor = QColor(0x90, 0x90, 0xFF);
  QColor WarnColor = QColor(0xFF, 0xFF, 0x00);
  QColor ErrorColor = QColor(0xFF, 0x00, 0x00);
  int WarnLevelPercent = 8;
  int ErrorLevelPercent = 2;
  QColor BarColor(const TKivDriveListItem& pItem) const;
  // The bar of one cell: a frame, the share filled from the left, the text centred over it.
  static void DrawUsageBar(QPainter& pPainter, const QRect& pRect, double pPercentage, const QColor& pBarColor,
                           const QString& pText, const QPalette& pPalette);
  // The texts of a row as the cells show them.
  std::string CellTextOf(TKivDriveListItem& pItem, int pColumn) { return CellText(pItem, pColumn); }

protected:
  void CreateDefaultColumns() override;
  std::string CellText(TKivCheckableListItem& pItem, int pColumn) override;
  int CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) override;
  QIcon ItemIcon(TKivCheckableListItem& pItem) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  // The name column takes the room the others leave, so that the sizes stay in view.
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  void SpaceAnswered(const std::string& pPath, uint64_t pQuery, bool pOk, int64_t pTotal, int64_t pFree,
                     uint32_t pError);
  void QueryGivenUp(const std::string& pPath, uint64_t pQuery);
  void UpdateCaption(TKivDriveListItem& pItem);
  std::string DisplayName(const std::string& pPath, const std::string& pLabel) const;
  void MountsChanged();
  void TimerElapsed();

  std::unique_ptr<TKivPathList> fExcludeList;
  std::vector<std::string> fAdditionalPaths;
  bool fShowShellObjectNames = false;
  uint32_t fDefaultUpdateInterval = 10000;
  uint32_t fQueryTimeout = 5000;
  QTimer* fUpdateTimer = nullptr;
  int fMountInfo = -1;
  QSocketNotifier* fMountWatch = nullptr;
  uint64_t fNextQuery = 0;
};

} // namespace kiv
