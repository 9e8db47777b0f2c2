#include "scan/engine/Vastmere.DataModel.Unloader.h"

#include "lib/core/Kiv.Application.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "model/Vastmere.Interfaces.h"
#include "scan/engine/Vastmere.Custom.Folder.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

using F = TFolderState;
using V = TViewType;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

std::mutex gDecisionLock;
std::shared_ptr<const TDataModelUnloader::TDecision> gDecision;
// gDecision for readers without the lock (every folder of a scan asks); the decisions a reset
// replaced stay, as a thread may still read one.
std::atomic<const TDataModelUnloader::TDecision*> gCurrent{nullptr};
std::vector<std::shared_ptr<const TDataModelUnloader::TDecision>>& Replaced() {
  static auto* replaced = new std::vector<std::shared_ptr<const TDataModelUnloader::TDecision>>;
  return *replaced;
}
// -1 until computed: every folder of every scan asks, so the answer is one atomic read.
std::atomic<int> gExportActionsPresent{-1};

bool RunsUnattended(TKIVVedoZaredGlobalOptions& pOptions) {
  return pOptions.NOGUI() || (GetNoGUIFlag() && pOptions.GetCloseAfterExport());
}

TDataModelUnloader::TDecision Compute() {
  TDataModelUnloader::TDecision decision;
  decision.ExportRecursionLevel = TRecursionLevel::Minimal();
  Ref<TKIVVedoZaredGlobalOptions> options;
  try {
    options = TKIVVedoZaredGlobalOptions::Instance();
  } catch (const Exception&) {
    return decision;
  }
  if (!options->GetUnloadFiles() || !RunsUnattended(*options)) return decision;
  Ref<IParentAction> handler;
  if (!TKivGlobalContainer::TryResolve<IParentAction>(handler) || !handler) return decision;
  std::vector<Ref<IPostScanAction>> actions = handler->GetPostScanActions();
  decision.UnloadAllowed = true;
  bool first = true;
  TMediaType medium = TMediaType::cmScreen;
  for (const Ref<IPostScanAction>& action : actions) {
    if (!action || action->GetMediaType() == TMediaType::cmScreen) continue;
    if (first) {
      medium = action->GetMediaType();
      first = false;
    } else if (action->GetMediaType() != medium) {
      decision.UnloadAllowed = false;
      break;
    }
  }
  for (const Ref<IPostScanAction>& action : actions) {
    if (!action || action->GetMediaType() == TMediaType::cmScreen) continue;
    decision.ExportActionsPresent = true;
    decision.ExportRecursionLevel = decision.ExportRecursionLevel.Maximize(action->GetRecursionlevel());
  }
  // A run without actions prints the tree as a text report at that medium's level: what lies
  // below it is as unwanted as below an export's.
  if (actions.empty() && GetNoGUIFlag()) {
    decision.ExportActionsPresent = true;
    decision.ExportRecursionLevel =
        decision.ExportRecursionLevel.Maximize(handler->MergedRecursionLevel(TMediaType::cmText));
  }
  return decision;
}

} // namespace

const TDataModelUnloader::TDecision& TDataModelUnloader::CurrentDecision() {
  if (const TDecision* current = gCurrent.load(std::memory_order_acquire)) return *current;
  Decision();
  std::lock_guard guard(gDecisionLock);
  return *gDecision;
}

TDataModelUnloader::TDecision TDataModelUnloader::Decision() {
  {
    std::lock_guard guard(gDecisionLock);
    if (gDecision) return *gDecision;
  }
  // Computed outside the lock (it resolves services and reads options); a race of two first
  // callers computes the same values twice.
  auto decision = std::make_shared<const TDecision>(Compute());
  std::lock_guard guard(gDecisionLock);
  if (!gDecision) gDecision = decision;
  gExportActionsPresent.store(gDecision->ExportActionsPresent ? 1 : 0);
  gCurrent.store(gDecision.get(), std::memory_order_release);
  return *gDecision;
}

bool TDataModelUnloader::ExportActionsPresent() {
  int known = gExportActionsPresent.load(std::memory_order_relaxed);
  return known < 0 ? Decision().ExportActionsPresent : known == 1;
}

namespace {

// Whether the folder lies below a level limited by depth, found by walking no further up than the
// limit: its depth, worked out for every folder a scan finishes, costs as many steps as the tree
// is deep.
bool DeeperThan(IFolderData& pFolder, const TRecursionLevel& pLevel) {
  if (pLevel.MetaData != VT(V::vt_DirLevel) || std::nearbyint(pLevel.Value) == TRecursionLevel::Unbounded ||
      pLevel.Value < 0)
    return false;
  double depth = 0;
  Ref<IHierarchicalElement> node(&pFolder);
  while (node && !node->GetFolderState().Contains(F::fsIsRoot)) {
    Ref<IHierarchicalElement> parent = node->GetParent();
    if (!parent) return false;
    if (parent->GetHierarchicalObjectType() != THierarchicalObjectType::htFileCollection) depth += 1;
    if (depth > pLevel.Value) return true;
    node = std::move(parent);
  }
  return false;
}

} // namespace

void TDataModelUnloader::ResetDecision() {
  std::lock_guard guard(gDecisionLock);
  gCurrent.store(nullptr, std::memory_order_release);
  if (gDecision) Replaced().push_back(std::move(gDecision));
  gDecision = nullptr;
  gExportActionsPresent.store(-1);
}

void TDataModelUnloader::UnloadChildren(const Ref<IHierarchicalElement>& pElement, bool pRemoveFromTree) {
  if (!Decision().UnloadAllowed) return;
  Ref<IFolderData> folder = QueryObject<IFolderData>(pElement);
  if (!folder) return;
  Ref<ISimpleList<Ref<IFolderData>>> children = folder->GetSubItems();
  if (!children) return;
  std::vector<Ref<IFolderData>> items;
  Ref<IEnumerator<Ref<IFolderData>>> each = children->GetEnumerator();
  while (each->MoveNext()) items.push_back(each->GetCurrent());
  // Last first: each child takes itself off the end of its parent's list, so freeing a folder of
  // many files costs a step a file (first first, every removal moved all the others).
  for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)->Unload(pRemoveFromTree, true);
}

void TDataModelUnloader::OfferFinishedFolder(IFolderData& pFolder) {
  // The tree's own nodes name their root without a reference, which every thread would count up
  // and down on the one root.
  Ref<IHierarchicalRoot> held;
  IHierarchicalRoot* root = nullptr;
  if (auto* node = CachedCast<TCustomFolderData>(&pFolder)) root = node->ScanRootPointer();
  else root = (held = pFolder.GetScanRoot()).Get();
  if (!root || root->GetState().Contains(TRootState::rsDisposed)) return;
  TFolderStates states = pFolder.GetFolderState();
  if (states.Contains(F::fsScanning) || states.Contains(F::fsRemoving)) return;
  const TDecision& decision = CurrentDecision();
  if (!decision.ExportActionsPresent) return;
  Ref<IFolderData> self(&pFolder);
  if (!DeeperThan(pFolder, decision.ExportRecursionLevel) &&
      decision.ExportRecursionLevel.ShouldInclude(Ref<IMetaDataFormatter>(self), true))
    return;
  Ref<ISimpleList<Ref<IFolderData>>> children = pFolder.GetSubItems();
  if (!children) return;
  Ref<IEnumerator<Ref<IFolderData>>> each = children->GetEnumerator();
  while (each->MoveNext())
    if (!each->GetCurrent()->GetFolderState().Contains(F::fsRemoving)) each->GetCurrent()->Unload(false, true);
}

void RegisterDataModelUnloader() {
  TKivGlobalContainer::RegisterType<IDataModelUnloader, TDataModelUnloader>().AsSingleton();
}

} // namespace kiv
