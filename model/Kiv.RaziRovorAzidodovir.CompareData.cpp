/*
 * Connects a root with the one it is compared to, translates paths between the two and adds
 * placeholders for what only the compare side has. TCompareData::Create stores the compare root,
 * attaches an observer that forwards its notifications and marks the start node; Reset takes the
 * connection down again. AfterCompareRoot sets the root's states, has EnsureDummyFolderForCompare
 * merge the two start elements and sends the finished notification. The merge finds the place of
 * each placeholder through TranslatePathToCompareRoot.
 */
#include "model/Kiv.RaziRovorAzidodovir.CompareData.h"

#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.Generics.DisposeToken.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <chrono>

namespace kiv {

namespace {

using H = THierarchicalObjectType;
using F = TFolderState;
using R = TRootState;
using V = TViewType;

TMetaData CompareDataVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Hands the compare root's notifications to the comparing root without keeping it alive; the
// comparing root detaches it (Reset) before it goes, and its dispose token stops calls meanwhile.
class TCompareObserver : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  TCompareObserver(IObserver<Ref<IHierarchicalObject>>* pTarget, Ref<IDisposeToken> pToken)
      : fTarget(pTarget), fToken(std::move(pToken)) {}
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override {
    if (fToken && fToken->IsDisposed()) return;
    fTarget->ReceiveNotification(pItem, pOperation);
  }

private:
  IObserver<Ref<IHierarchicalObject>>* fTarget;
  Ref<IDisposeToken> fToken;
};

// Gives an empty list when there is no future or no enumerator. The kind is tested again on each
// child, so the result holds only pTypes whatever the enumerator delivers.
std::vector<Ref<IHierarchicalElement>> Children(const Ref<IHierarchicalElement>& pFolder, THierarchicalObjectTypes pTypes) {
  std::vector<Ref<IHierarchicalElement>> result;
  TRecursionLevel level = TRecursionLevel::Create(CompareDataVT(V::vt_DirLevel), TRecursionLevel::Unbounded, false, pTypes, nullptr);
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> future = pFolder->GetEnumeratorFiltered(level);
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = future ? future->GetValue() : nullptr;
  while (children && children->MoveNext())
    if (Ref<IHierarchicalElement> child = children->GetCurrent())
      if (pTypes.Contains(child->GetHierarchicalObjectType())) result.push_back(child);
  return result;
}

bool LiveOrImported(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  TRootStates states = pRoot->GetState();
  return states.Contains(R::rsLive) || states.Contains(R::rsImported);
}

std::string RootPath(const Ref<IHierarchicalRoot>& pRoot) {
  return TPath::ExcludeTrailingPathDelimiter(pRoot->GetFormattedString(CompareDataVT(V::vt_FullPath)));
}

} // namespace

// ---- TCompareData ---------------------------------------------------------------------------

namespace {

void FillCompareData(TCompareData& pData, const Ref<IHierarchicalRoot>& pCompareRoot,
                     const Ref<IHierarchicalRoot>& pObservingRoot, const std::string& pPath,
                     TScanCompareType pCompareType, TKivFileTime pDate) {
  pData.Path = pPath;
  pData.CompareType = pCompareType;
  pData.Date = pDate;
  pData.CompareRoot = pCompareRoot;
  // Forwarding needs the compare root as observable and the observing root as observer; if either
  // does not fit, the data is filled without it.
  auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(pCompareRoot);
  auto* observer = dynamic_cast<IObserver<Ref<IHierarchicalObject>>*>(pObservingRoot.Get());
  if (observable && observer) {
    pData.CompareObserver = Make<TCompareObserver>(observer, DisposeTokenOf(pObservingRoot.Get()));
    observable->Attach(pData.CompareObserver);
  }
  if (Ref<IHierarchicalElement> start = pData.CompareStartNode())
    start->ChangeFolderStatesInterlocked({F::fsCreatedForComparison, F::fsIsRoot}, {});
}

} // namespace

TCompareData TCompareData::Create(const Ref<IHierarchicalRoot>& pCompareRoot, const Ref<IHierarchicalRoot>& pObservingRoot,
                                  const std::string& pPath, TScanCompareType pCompareType, TKivFileTime pDate) {
  TCompareData data;
  FillCompareData(data, pCompareRoot, pObservingRoot, pPath, pCompareType, pDate);
  return data;
}

TCompareData TCompareData::Create(const Ref<IHierarchicalElement>& pCompareStartFolder,
                                  const Ref<IHierarchicalRoot>& pObservingRoot, const std::string& pPath,
                                  TScanCompareType pCompareType, TKivFileTime pDate) {
  if (!pCompareStartFolder) throw EArgumentNilException("pCompareStartFolder");
  TCompareData data;
  // Set before FillCompareData, which would otherwise mark the top element of the root instead of
  // this folder.
  data.fCompareStartNode = pCompareStartFolder;
  FillCompareData(data, pCompareStartFolder->GetRoot(), pObservingRoot, pPath, pCompareType, pDate);
  if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(pCompareStartFolder))
    setter->SetValue(CompareDataVT(V::vt_Name), TVariant(data.Path));
  return data;
}

Ref<IHierarchicalElement> TCompareData::CompareStartNode() const {
  if (fCompareStartNode) return fCompareStartNode;
  return CompareRoot ? CompareRoot->GetHierarchicalObject() : nullptr;
}

// A second call finds nothing left to do. Each member is emptied before the object it held is
// disposed, so code running during the disposal no longer reaches that object through it.
void TCompareData::Reset() {
  Path.clear();
  Date = TKivFileTime();
  if (Ref<IHierarchicalElement> start = std::move(fCompareStartNode)) {
    fCompareStartNode = nullptr;
    if (Ref<IDisposable> disposable = QueryObject<IDisposable>(start)) disposable->Dispose();
  }
  if (CompareObserver) {
    // Detaching goes through CompareRoot and so has to come before that member is given up below.
    if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(CompareRoot)) observable->Detach(CompareObserver);
    CompareObserver = nullptr;
  }
  Ref<IHierarchicalRoot> root = std::move(CompareRoot);
  CompareRoot = nullptr;
  // Only a root created for the comparison is disposed; any other merely loses this reference.
  if (root && root->GetState().Contains(R::rsCreatedForComparison)) root->Dispose();
}

// ---- Paths ----------------------------------------------------------------------------------

std::string TranslatePathToCompareRoot(const std::string& pPath, const Ref<IHierarchicalRoot>& pSourceRoot,
                                       const Ref<IHierarchicalRoot>& pTargetRoot) {
  if (!pSourceRoot || !pTargetRoot) throw EArgumentNilException(!pSourceRoot ? "pSourceRoot" : "pTargetRoot");
  const std::string src = RootPath(pSourceRoot);
  const std::string dst = RootPath(pTargetRoot);
  // A path that does not match the source root is an error, unless both roots have the same path
  // and nothing needs translating.
  if (!pPath.starts_with(src)) {
    if (src != dst)
      throw EInvalidOperation(FormatPlaceholders2("The given path {0} has to relate to the source root {1}", pPath, src));
    return pPath;
  }
  // With C:\data as source and D:\old as target, C:\data\a\b.txt leaves \a\b.txt and gives
  // D:\old\a\b.txt; the source root itself leaves nothing and gives D:\old.
  std::string rel = pPath.substr(src.size());
  const bool sourceUnix = pSourceRoot->GetState().Contains(R::rsUnixPaths);
  const bool targetUnix = pTargetRoot->GetState().Contains(R::rsUnixPaths);
  if (sourceUnix && !targetUnix) rel = PercentDecoded(rel);
  else if (!sourceUnix && targetUnix) rel = THTMLUtils::EncodeURLPath(rel);
  const std::string from = pSourceRoot->GetFormattedString(CompareDataVT(V::vt_PathDelimiter));
  const std::string to = pTargetRoot->GetFormattedString(CompareDataVT(V::vt_PathDelimiter));
  if (!from.empty() && from != to) ReplaceAll(rel, from, to);
  // dst has lost its trailing delimiter, so a remainder without a leading one would run into the
  // last folder name.
  if (!rel.empty() && !to.empty() && !rel.starts_with(to)) rel = to + rel;
  return dst + rel;
}

// ---- Placeholders ---------------------------------------------------------------------------

bool THierarchicalElementsHelper::EnsureDummyFolderForCompare(const Ref<IHierarchicalElement>& pFolder,
                                                              const Ref<IHierarchicalElement>& pCompareFolder,
                                                              const TDummyPredicate& pPredicate) {
  if (!pFolder || !pCompareFolder) return false;
  // The mark comes first, so that a second caller meanwhile adds nothing.
  if (!pFolder->ChangeFolderStatesInterlocked({F::fsDummySubFoldersAdded}, {})) return false;
  Ref<IHierarchicalRoot> root = pFolder->GetRoot();
  if (!root) return false;
  // Single files take part only if both roots are live or imported; otherwise the merge is limited
  // to folders and file collections.
  THierarchicalObjectTypes types{H::htFolder, H::htFileCollection};
  if (LiveOrImported(root) && LiveOrImported(pCompareFolder->GetRoot())) types = {H::htFolder, H::htFile, H::htFileCollection};
  // Both lists ordered by their names folded to lower case, which is also what "equal" means.
  using TNamed = std::pair<std::string, Ref<IHierarchicalElement>>;
  auto named = [](const std::vector<Ref<IHierarchicalElement>>& pItems) {
    std::vector<TNamed> result;
    for (const Ref<IHierarchicalElement>& item : pItems)
      result.emplace_back(LowerCaseText(item->GetFormattedString(CompareDataVT(V::vt_Name))), item);
    std::stable_sort(result.begin(), result.end(), [](const TNamed& a, const TNamed& b) { return a.first < b.first; });
    return result;
  };
  std::vector<TNamed> mine = named(Children(pFolder, types));
  std::vector<TNamed> theirs = named(Children(pCompareFolder, types));
  auto current = mine.begin();
  // Walks both sorted lists once: with a, c here and a, b, c there, a matches, b moves current on
  // to c and is found missing, c matches. current stays put on a match, so A and a there both
  // match a single a here.
  for (const auto& [name, item] : theirs) {
    while (current != mine.end() && current->first < name) ++current;
    if (current != mine.end() && current->first == name) continue;
    Ref<IHierarchicalRoot> itemRoot = item->GetRoot();
    if (!itemRoot) continue;
    Ref<IHierarchicalElement> created;
    try {
      std::string path = TranslatePathToCompareRoot(item->GetFullPath(), itemRoot, root);
      created = Query<IHierarchicalElement>(
          root->FindElementByPath(path, true, {item->GetHierarchicalObjectType()}, pFolder));
    } catch (const EInvalidOperation&) {
      // An item whose path cannot be carried over is left out; its siblings still get their
      // placeholders.
      continue;
    }
    if (!created) continue;
    created->ChangeFolderStatesInterlocked({F::fsIsDummyForComparison}, {});
    // A new placeholder is filled from its counterpart only if the predicate agrees; without a
    // predicate the work ends after this level.
    if (pPredicate && pPredicate(created, true)) EnsureDummyFolderForCompare(created, item, pPredicate);
  }
  // True means that this call set the mark and did the merge, even if nothing was missing.
  return true;
}

// ---- TXMLParseHelper ------------------------------------------------------------------------

std::string TXMLParseHelper::ParseXMLProtocol(const std::string& pProtocol) {
  return ExcludeLeadingText(pProtocol, "dsmxml:");
}

void TXMLParseHelper::AfterCompareRoot(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return;
  TRootStates states = pRoot->GetState();
  // A root that is compared and no longer comparing is left alone, so a repeated call after a
  // completed one does not notify again.
  if (states.Contains(R::rsDisposed) || (states.Contains(R::rsCompared) && !states.Contains(R::rsComparing))) return;
  // Clears the comparing state before notifying, so that receivers already see the root without
  // it.
  auto finish = [&] {
    ChangeRootState(*pRoot, {}, {R::rsComparing});
    if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(pRoot))
      observable->Notify(Ref<IHierarchicalObject>(pRoot->GetHierarchicalObject()), TElementOperation::tvoFinished);
  };
  // A terminated root gets neither the compared state nor placeholders, but still the finished
  // notification.
  if (!states.Contains(R::rsTerminated)) {
    try {
      ChangeRootState(*pRoot, {R::rsCompared}, {});
      if (auto provider = Query<ICompareDataProvider>(pRoot))
        THierarchicalElementsHelper::EnsureDummyFolderForCompare(pRoot->GetHierarchicalObject(),
                                                                 provider->GetCompareData().CompareStartNode());
    } catch (...) {
      // The compared state set above stays, and finish runs before the error is passed on; without
      // it the root would remain comparing and its observers would wait for the end.
      finish();
      throw;
    }
  }
  finish();
}

} // namespace kiv
