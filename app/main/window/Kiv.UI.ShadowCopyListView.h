// The list of a folder's snapshots: queried in the background, one row per snapshot with its
// date, the free space of its volume and a bar of the free percentage. Main thread only.
#pragma once

#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "export/ui/Kiv.UI.ListView.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <string>

namespace kiv {

class TShadowCopyListView : public TListViewEx {
public:
  explicit TShadowCopyListView(QWidget* pParent = nullptr);
  ~TShadowCopyListView() override;

  void SetShadowCopyProvider(Ref<TCustomShadowCopyProvider> pProvider) { fShadowCopyProvider = std::move(pProvider); }
  // Starts a query for the path; a running one is replaced.
  void GetShadowCopies(const std::string& pPath);
  // The snapshot of the selected row, or none.
  Ref<IShadowCopy> GetSelectedShadowCopy() const;
  bool Querying() const { return fQuerySnapshotWorkItem.Get() != nullptr; }

  // The bar colour of a free percentage.
  static TColor PercentBarColor(double pPercent);

  // Tells the owner that rows were filled in (or the query failed).
  std::function<void()> OnQueryFinished;

private:
  void QueryFinished(const Ref<IWorkItem>& pItem);
  void FillList();

  Ref<IWorkItem> fQuerySnapshotWorkItem;
  TShadowCopies fShadowCopies;
  Ref<TCustomShadowCopyProvider> fShadowCopyProvider;
  bool fPathIsLocal = true;
};

} // namespace kiv
