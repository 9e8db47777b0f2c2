#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include "lib/core/Kiv.HTML.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivShellProcess.h"

namespace kiv {

namespace {

using H = THierarchicalObjectType;
using V = TViewType;

std::string FailureText(const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
  std::string text = pFailures.size() == 1 ? std::string("The operation failed for 1 object:")
                                           : "The operation failed for " + std::to_string(pFailures.size()) + " objects:";
  for (const auto& failure : pFailures) text += "\n" + failure.Path + ": " + failure.Message;
  return text;
}

} // namespace

EObjectOperationErrors::EObjectOperationErrors(std::vector<TFailure> pFailures)
    : Exception(FailureText(pFailures)), fFailures(std::move(pFailures)) {}

Ref<IRootOperations> RootOperationsOf(IHierarchicalRoot* pRoot) {
  if (!pRoot) return nullptr;
  if (auto* own = CachedCast<IRootOperations>(pRoot)) return Ref<IRootOperations>(own);
  std::string prefix = pRoot->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_ProtocolPrefix));
  Ref<IRootOperations> operations;
  if (!prefix.empty() &&
      TKivGlobalContainer::TryResolve<IRootOperations>(operations, prefix, Ref<IHierarchicalRoot>(pRoot)))
    return operations;
  return nullptr;
}

TBaseRootOperations::TBaseRootOperations(Ref<IHierarchicalRoot> pRoot) : fRoot(std::move(pRoot)) {}

bool TBaseRootOperations::IsRootLive() { return !fRoot || fRoot->GetState().Contains(TRootState::rsLive); }

std::string TBaseRootOperations::GetCommandCaption(TShellAction pAction) {
  return TShellActionHelper::ToCaption(pAction, true);
}

void TBaseRootOperations::NotifyObjectsRemoved(const THierarchicalObjects& pObjects) {
  for (const Ref<IHierarchicalObject>& object : pObjects) NotifyViaRoot(object, TElementOperation::tvoRemove);
}

void TBaseRootOperations::ExecuteCommandOnObjects(const THierarchicalObjects& pObjects, const TShellCommand& pCommand) {
  const bool clipboard = pCommand.fCommand == TShellAction::saCopyPath ||
                         ((pCommand.fCommand == TShellAction::saCopy || pCommand.fCommand == TShellAction::saCut) &&
                          pCommand.Destination.empty());
  if (clipboard) {
    CopyPathsToClipboard(pObjects);
    return;
  }
  std::vector<EObjectOperationErrors::TFailure> failures;
  for (const Ref<IHierarchicalObject>& object : pObjects) {
    if (!object) continue;
    try {
      ExecuteCommand(object, pCommand);
    } catch (const Exception& e) {
      failures.push_back({object->GetFullPath(), e.Message()});
    } catch (const std::exception& e) {
      failures.push_back({object->GetFullPath(), e.what()});
    }
  }
  if (!failures.empty()) throw EObjectOperationErrors(std::move(failures));
}

void TBaseRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (pCommand.fCommand == TShellAction::saCopyPath ||
      (pCommand.fCommand == TShellAction::saCopy && pCommand.Destination.empty())) {
    CopyPathsToClipboard({pObject});
    return;
  }
  if (pCommand.fCommand == TShellAction::saDefault || pCommand.fCommand == TShellAction::saProperties) return;
  throw ENotImplemented(pCommand.ToString(true) + " is not implemented in " + ClassName());
}

bool TBaseRootOperations::IsCommandEnabled(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  if (pCommand.fCommand == TShellAction::saCopyPath) return true;
  return IsRootLive() && IsCommandSupported(pCommand, pObject);
}

bool TBaseRootOperations::IsCommandSupported(const TShellCommand&, const Ref<IHierarchicalObject>&) { return false; }

bool TBaseRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (pObject && pObject->GetHierarchicalObjectType() == H::htFileCollection)
    throw EInvalidOperation(ClassName() + ".CheckIfValid() does not support THierarchicalObjectType.htFileCollection");
  return true;
}

Ref<IStream> TBaseRootOperations::GetStream(const Ref<IHierarchicalObject>&, TStreamRetrieval) { return nullptr; }

std::vector<std::string> TBaseRootOperations::GetDataObject(const THierarchicalObjects&) { return {}; }

std::string TBaseRootOperations::PathOfObject(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return {};
  std::string path = pObject->GetFullPath();
  if (path.find("://") != std::string::npos) {
    TURL url;
    if (TURL::TryParse(path, url)) return url.AsUrl();
    return path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void TBaseRootOperations::CopyPathsToClipboard(const THierarchicalObjects& pObjects) {
  std::string text;
  for (const Ref<IHierarchicalObject>& object : pObjects) {
    if (!object) continue;
    if (!text.empty()) text += '\n';
    text += PathOfObject(object);
  }
  if (!shelldetail::ShellWriteClipboard(text)) throw EOSError("The clipboard could not be written.", 1418);
}

std::string TBaseRootOperations::FileUrlOf(const std::string& pPath) { return "file://" + THTMLUtils::EncodeURLPath(pPath); }

void TBaseRootOperations::NotifyViaRoot(const Ref<IHierarchicalObject>& pObject, TElementOperation pOperation) {
  if (!pObject) return;
  if (pOperation == TElementOperation::tvoAdd || pOperation == TElementOperation::tvoChanged) {
    if (Ref<IRefreshable> refreshable = QueryObject<IRefreshable>(pObject)) refreshable->Refresh();
    return;
  }
  if (pOperation != TElementOperation::tvoRemove) return;
  Ref<IHierarchicalRoot> root = pObject->GetRoot();
  std::string path = pObject->GetFullPath();
  Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(root);
  auto tell = [&](TNotificationEvent pEvent) {
    if (paths && !path.empty()) paths->PathChanged(static_cast<uint8_t>(pEvent), path, {});
  };
  if (pObject->GetHierarchicalObjectType() != H::htFolder) {
    if (paths && !path.empty())
      tell(TNotificationEvent::neFileDelete);
    else if (Ref<IDisposable> disposable = QueryObject<IDisposable>(pObject))
      disposable->Dispose();
    return;
  }
  bool element = dynamic_cast<IHierarchicalElement*>(pObject.Get()) != nullptr;
  if (element || (root && !root->GetState().Contains(TRootState::rsPreviousState))) {
    // A folder of the size tree leaves it with its totals.
    if (Ref<IDisposable> disposable = QueryObject<IDisposable>(pObject)) {
      disposable->Dispose();
      return;
    }
  }
  tell(TNotificationEvent::neFolderDelete);
}

std::string TBaseRootOperations::GetUniquePath(const std::string& pPath, IRootOperations& pOperations) {
  auto taken = [&](const std::string& pCandidate) {
    Ref<IHierarchicalObject> probe(Make<THierarchicalBaseDummy>(pCandidate, nullptr, nullptr));
    return pOperations.CheckIfValid(probe);
  };
  if (!taken(pPath)) return pPath;
  size_t nameStart = pPath.find_last_of('/') + 1;
  std::string extension = TPath::ExtractFileExtension(pPath.substr(nameStart), 32);
  std::string stem = pPath.substr(0, pPath.size() - extension.size());
  // As the desktop's file managers name a copy: "name (copy).ext", then "name (copy 2).ext".
  std::string candidate = stem + " (copy)" + extension;
  for (int n = 2; taken(candidate); ++n) candidate = stem + " (copy " + std::to_string(n) + ")" + extension;
  return candidate;
}

std::string TBaseRootOperations::GetUniqueTargetPath(const std::string& pSourcePath, const std::string& pTargetFolder) {
  std::string source = pSourcePath;
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  std::string folder = pTargetFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return GetUniquePath(folder + source.substr(source.find_last_of('/') + 1), *this);
}

} // namespace kiv
