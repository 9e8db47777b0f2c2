#include "app/main/scantarget/Kiv.UI.ScanTargetPages.h"

#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "shell/controls/Kiv.Shell.FileList.h"
#include "shell/namespace/KivSelectionList.h"
#include "options/Vastmere.Options.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/io/Kiv.PathUtils.h"
#include "sources/cloud/Kiv.Enumerators.IndexServer.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

void ApplyDriveListOptions(TKivDriveList& pList) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  pList.ExcludeList().Clear();
  pList.ExcludeList().AddStrings(options->DriveListExcludes().ToVector());
  pList.SetShowShellObjectNames(options->GetDriveListShowShellObjectNames());
  pList.SetLineHeight(options->GetLineHeight());
  pList.SetAdditionalPaths(options->AdditionalDrivesForDriveList());
}

std::string IndexedPathAsTarget(const std::string& pIndexedPath) {
  // The service names shares as "\\server\share\folder": where the share is mounted, its folder
  // there; otherwise the share itself.
  const std::string local = TPath::ToLocal(pIndexedPath, true);
  if (!local.empty() && local.front() == '/') return local;
  std::string url = pIndexedPath;
  for (char& c : url)
    if (c == '\\') c = '/';
  return "smb://" + url.substr(std::min(url.find_first_not_of('/'), url.size()));
}

namespace {

// The paths the index service has indexed join the list once the service answered (it may take
// seconds, so not on the thread that shows the dialog).
void OfferIndexedPaths(TKivDriveList* pList) {
  if (!TIndexServerSettings::FromOptions().UseIndexServer) return;
  auto indexed = std::make_shared<std::vector<std::string>>();
  QPointer<TKivDriveList> list(pList);
  TAsyncProcedure::CreateAndQueue([indexed] { TIndexServerEnumerator::GetIndexedPaths(*indexed); }, nullptr,
                                  [indexed, list] {
                                    if (!list || indexed->empty()) return;
                                    std::vector<std::string> paths = list->AdditionalPaths();
                                    for (const std::string& path : *indexed) {
                                      std::string target = IndexedPathAsTarget(path);
                                      if (std::find(paths.begin(), paths.end(), target) == paths.end())
                                        paths.push_back(std::move(target));
                                    }
                                    list->SetAdditionalPaths(paths);
                                  });
}

} // namespace

TKivDriveList* CreateScanTargetDriveList(QWidget* pParent) {
  auto* list = new TKivDriveList(pParent);
  list->setObjectName("DriveList");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  ApplyDriveListOptions(*list);
  // The name takes the width the space columns leave.
  list->SetAutoSizeColumn(0);
  // The name column orders by path length: a volume before the volumes mounted inside it.
  auto byColumn = list->OnCompareNodes;
  list->OnCompareNodes = [list, byColumn](PVirtualNode pFirst, PVirtualNode pSecond, int pColumn) {
    TKivCheckableListItem* a = list->ItemOf(pFirst);
    TKivCheckableListItem* b = list->ItemOf(pSecond);
    if (a && b && pColumn <= 0 && a->Path.size() != b->Path.size()) return a->Path.size() < b->Path.size() ? -1 : 1;
    return byColumn ? byColumn(pFirst, pSecond, pColumn) : 0;
  };
  list->DoSort();
  OfferIndexedPaths(list);
  return list;
}

bool TSuggestedPathsPage::IsTargetText(const std::string& pPath) {
  std::string path = pPath;
  while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.erase(0, 1);
  return QString::fromStdString(path).compare(TargetText(), Qt::CaseInsensitive) == 0;
}

TSuggestedPathsPage::TSuggestedPathsPage(QWidget* pCard) {
  auto* layout = new QVBoxLayout(pCard);
  layout->setContentsMargins(6, 6, 6, 6);
  fList = new TKivFileList(pCard, false);
  fList->setObjectName("SuggestedFileList");
  TKivShellListColumn column;
  column.Id = TShellColumns::Name();
  column.Title = "Suggested search path";
  column.DefaultWidth = 100;
  fList->AddShellColumn(column);
  // The one column spans the list, also after the hidden card was laid out wider.
  fList->header()->setStretchLastSection(true);
  fList->SetCheckMode(TKivCheckMode::Simple);
  fList->SetReadOnly(true);
  fList->SetAllowDuplicates(false);
  fList->SetSortColumn(0);
  layout->addWidget(fList);
  fList->OnCheckStateChanged = [this](TKivBaseShellListView&, TKivCheckableListItem& pItem, TKivSelectionState pState) {
    if (fFilling || !fPaths || pItem.Path.empty()) return;
    fPaths->AddOrSetValue(pItem.Path, pState == TKivSelectionState::ssChecked);
    fChanged = true;
  };
  // A folder dropped from the file manager becomes a suggested path, ticked.
  fList->OnDropFiles = [this](TKivBaseShellListView&, const std::vector<std::string>& pFiles, TKivDropEffect,
                              TKivCheckableListItem*) {
    if (!fPaths) return;
    for (const std::string& file : pFiles)
      if (QFileInfo(QString::fromStdString(file)).isDir()) {
        fPaths->AddOrSetValue(file, true);
        fChanged = true;
      }
    Fill();
  };
}

void TSuggestedPathsPage::Load(const Ref<ICheckablePaths>& pPaths) {
  fPaths = Make<TCheckablePathsDictionary>();
  if (pPaths) {
    for (const std::string& path : pPaths->GetCheckedPaths()) fPaths->AddOrSetValue(path, true);
    for (const std::string& path : pPaths->GetUncheckedPaths()) fPaths->AddOrSetValue(path, false);
  }
  fChanged = false;
  Fill();
}

void TSuggestedPathsPage::Fill() {
  fFilling = true;
  fList->BeginUpdate();
  fList->Clear();
  for (const std::string& path : fPaths->GetCheckedPaths()) fList->Add(path, true);
  for (const std::string& path : fPaths->GetUncheckedPaths()) fList->Add(path, false);
  fList->EndUpdate();
  if (!fList->IsEmpty()) {
    fList->SetSortColumn(0);
    fList->SetReverseSortOrder(false);
    fList->DoSort();
  }
  fFilling = false;
}

std::vector<std::string> TSuggestedPathsPage::CheckedPaths() const {
  return fList->CheckedPaths();
}

void TSuggestedPathsPage::Store(const Ref<ICheckablePaths>& pTarget) const {
  if (!pTarget || !fPaths) return;
  pTarget->Clear();
  for (const std::string& path : fPaths->GetCheckedPaths()) pTarget->AddOrSetValue(path, true);
  for (const std::string& path : fPaths->GetUncheckedPaths()) pTarget->AddOrSetValue(path, false);
}

} // namespace kiv
