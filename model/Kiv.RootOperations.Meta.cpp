/*
 * Passes commands, validity checks and data requests for a mixed selection on to the operations
 * object of each root involved. Invoke queues the work, which then runs through
 * ExecuteCommandOnObjects: the selection is split by root, each root handles its share, and the
 * failures gathered on the way are thrown together at the end. Calls about a single object find
 * their target through OwnOperations. A target that is itself a TMetaRootOperations is refused
 * before anything is delegated to it, so a call cannot circle back here.
 */
#include "model/Kiv.RootOperations.Meta.h"

#include "lib/core/Kiv.Exceptions.Handler.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <algorithm>

namespace kiv {

namespace {

using H = THierarchicalObjectType;

// The top element of a root that groups other roots: never handed on.
bool IsProtectedRootElement(const Ref<IHierarchicalObject>& pObject, const Ref<IHierarchicalRoot>& pRoot) {
  // Only virtual roots protect their top element; the top element of an ordinary root can be
  // handed on like any other object.
  if (!pRoot || !pRoot->GetState().Contains(TRootState::rsVirtualRoot)) return false;
  // The root's object is first brought to the same interface type, so that the two pointers can be
  // compared for identity.
  return Ref<IHierarchicalObject>(pRoot->GetHierarchicalObject()).Get() == pObject.Get();
}

// The operations of the object's own root, or nullptr when they are meta operations. Without that
// refusal, ExecuteCommand and its siblings could call themselves without end.
Ref<IRootOperations> OwnOperations(const Ref<IHierarchicalObject>& pObject) {
  Ref<IHierarchicalRoot> root = pObject ? pObject->GetRoot() : nullptr;
  Ref<IRootOperations> operations = RootOperationsOf(root.Get());
  if (dynamic_cast<TMetaRootOperations*>(operations.Get())) return nullptr;
  return operations;
}

// The kind of root is told by its protocol prefix, so WebDAV and virtual disk roots count as file
// system roots too. A null root does not.
bool IsFileSystemRoot(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  std::string prefix = pRoot->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix));
  return SameText(prefix, "file:") || SameText(prefix, "webdav:") || SameText(prefix, "vdisk:");
}

} // namespace

TMetaRootOperations::TMetaRootOperations(Ref<IHierarchicalRoot> pRoot, TOnOperationFinishedEvent pOnOperationFinished)
    : TBaseRootOperations(std::move(pRoot)), fOnOperationFinished(std::move(pOnOperationFinished)) {}

void TMetaRootOperations::Invoke(const Ref<IHierarchicalRoot>& pRoot, const THierarchicalObjects& pObjects,
                                 const TShellCommand& pOperation, TOnOperationFinishedEvent pOnOperationFinished) {
  Ref<TMetaRootOperations> operations = Make<TMetaRootOperations>(pRoot, pOnOperationFinished);
  // Everything is captured by value: the caller may let go of its selection and its callback
  // before the queued procedure starts, and the reference keeps the operations object alive until
  // it ends.
  TAsyncProcedure::CreateAndQueue([operations, pObjects, pOperation, pOnOperationFinished] {
    std::vector<EObjectOperationErrors::TFailure> failures;
    try {
      operations->ExecuteCommandOnObjects(pObjects, pOperation);
    } catch (const EObjectOperationErrors& e) {
      // Caught apart from other exceptions so that its entries, one per failed object, reach the
      // callback intact.
      failures = e.Failures();
      TExceptionHandler::DefaultExceptionHandler(e);
    } catch (const std::exception& e) {
      // This error belongs to no particular object, so its entry has an empty path and only the
      // message.
      failures.push_back({{}, e.what()});
      TExceptionHandler::DefaultExceptionHandler(e);
    }
    // Runs inside the queued procedure, after the exception handler has been told; an empty list
    // means that neither handler above was entered.
    if (pOnOperationFinished) pOnOperationFinished(failures);
  });
}

TMetaRootOperations::TObjectsByRoot TMetaRootOperations::SplitByRoot(const THierarchicalObjects& pMultiObjects,
                                                                     bool pExpandFileGroups) {
  TObjectsByRoot result;
  auto append = [&](const Ref<IHierarchicalRoot>& pRoot, const Ref<IHierarchicalObject>& pObject) {
    // A run of objects from one root goes to the last entry without a search. Otherwise the list
    // is searched, so objects of roots A, B, A give two entries, with two objects under A.
    if (result.empty() || result.back().first.Get() != pRoot.Get()) {
      auto found = std::find_if(result.begin(), result.end(), [&](const auto& pEntry) { return pEntry.first.Get() == pRoot.Get(); });
      if (found == result.end()) {
        result.emplace_back(pRoot, THierarchicalObjects{});
        // Adding an entry can move the vector's storage, so the iterator is taken anew.
        found = result.end() - 1;
      }
      found->second.push_back(pObject);
      return;
    }
    result.back().second.push_back(pObject);
  };
  for (const Ref<IHierarchicalObject>& object : pMultiObjects) {
    Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
    if (!root || IsProtectedRootElement(object, root)) continue;
    if (pExpandFileGroups && object->GetHierarchicalObjectType() == H::htFileCollection) {
      // The helper expands the list in place, starting from the node alone. The files are filed
      // under the node's root without asking each for its own.
      THierarchicalObjects files{object};
      THierarchicalObjectsHelper::ExpandFileCollections(files);
      for (const Ref<IHierarchicalObject>& file : files) append(root, file);
      continue;
    }
    append(root, object);
  }
  return result;
}

Ref<IRootOperations> TMetaRootOperations::GetCommonRootOperations(const THierarchicalObjects& pObjects) {
  if (pObjects.empty() || !pObjects.front()) return nullptr;
  Ref<IHierarchicalRoot> first = pObjects.front()->GetRoot();
  Ref<IRootOperations> operations = RootOperationsOf(first.Get());
  if (!operations) return nullptr;
  // Roots are compared by identity. One null object or one object of another root is enough for no
  // result.
  for (const Ref<IHierarchicalObject>& object : pObjects)
    if (!object || object->GetRoot().Get() != first.Get()) return nullptr;
  return operations;
}

void TMetaRootOperations::ExecuteCommandOnObjects(const THierarchicalObjects& pObjects, const TShellCommand& pCommand) {
  // Until a file-operation engine takes whole selections, each root deletes, compresses and pastes
  // its own objects too, with its own checks.
  std::vector<EObjectOperationErrors::TFailure> failures;
  // File groups are not expanded here, so a "[Files]" node reaches its root as one object.
  for (const auto& [root, objects] : SplitByRoot(pObjects, false)) {
    Ref<IRootOperations> operations = RootOperationsOf(root.Get());
    auto* base = dynamic_cast<TBaseRootOperations*>(operations.Get());
    // The command is asked about with no object, so one answer covers the root's whole share.
    if (!base || dynamic_cast<TMetaRootOperations*>(base) || !base->IsCommandEnabled(pCommand, nullptr)) {
      // Not done is not success: each such object is reported.
      for (const Ref<IHierarchicalObject>& object : objects)
        failures.push_back({object->GetFullPath(), pCommand.ToString(false) + " is not available for this object."});
      continue;
    }
    // Errors are caught per root so that the remaining roots still get their turn.
    try {
      base->ExecuteCommandOnObjects(objects, pCommand);
    } catch (const EObjectOperationErrors& e) {
      failures.insert(failures.end(), e.Failures().begin(), e.Failures().end());
    } catch (const Exception& e) {
      // This error does not say which object it met, so the whole share is reported: three objects
      // give three entries with the same message, even if some were already done.
      for (const Ref<IHierarchicalObject>& object : objects) failures.push_back({object->GetFullPath(), e.Message()});
    }
  }
  // Thrown only after the last root has run, so an exception from here does not mean that nothing
  // was changed.
  if (!failures.empty()) throw EObjectOperationErrors(std::move(failures));
}

void TMetaRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  Ref<IRootOperations> operations = OwnOperations(pObject);
  // Does nothing, and reports nothing, when the object has no operations of its own.
  if (auto* base = dynamic_cast<TBaseRootOperations*>(operations.Get())) base->ExecuteCommand(pObject, pCommand);
}

bool TMetaRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return false;
  Ref<IRootOperations> operations = OwnOperations(pObject);
  auto* base = dynamic_cast<TBaseRootOperations*>(operations.Get());
  // The object itself is passed along here, unlike in ExecuteCommandOnObjects, so the answer can
  // depend on it.
  return base && base->IsCommandEnabled(pCommand, pObject);
}

bool TMetaRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  Ref<IRootOperations> operations = OwnOperations(pObject);
  // An object without operations of its own raises an exception instead of giving false; callers
  // must be ready for that.
  if (!operations) throw EInvalidCast("Invalid class typecast");
  return operations->CheckIfValid(pObject);
}

std::vector<std::string> TMetaRootOperations::GetDataObject(const THierarchicalObjects& pObjects) {
  if (pObjects.empty() || !pObjects.front() || !pObjects.front()->GetRoot()) return {};
  // A protected element selected alone offers nothing; among objects of several file system roots
  // it is merely left out further down.
  if (pObjects.size() == 1 && IsProtectedRootElement(pObjects.front(), pObjects.front()->GetRoot())) return {};
  Ref<IRootOperations> common = GetCommonRootOperations(pObjects);
  // A selection within one ordinary root is handed over unchanged, and that root decides the
  // result, empty or not.
  if (auto* base = dynamic_cast<TBaseRootOperations*>(common.Get()); base && !dynamic_cast<TMetaRootOperations*>(base))
    return base->GetDataObject(pObjects);
  if (!IsFileSystemRoot(pObjects.front()->GetRoot())) return {};
  // Expansion changes the list in place, so it works on a copy of the caller's selection.
  THierarchicalObjects objects = pObjects;
  THierarchicalObjectsHelper::ExpandFileCollections(objects);
  std::vector<std::string> urls;
  for (const Ref<IHierarchicalObject>& object : objects) {
    Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
    // One object outside a file system root, or a null one, empties the whole result; a partial
    // list would look like the complete selection.
    if (!IsFileSystemRoot(root)) return {};
    if (IsProtectedRootElement(object, root)) continue;
    urls.push_back(FileUrlOf(PathOfObject(object)));
  }
  return urls;
}

void RegisterMetaRootOperations() {
  // Registered under the name "virtual" with the root as the only argument, so the finished
  // callback keeps its default of nullptr.
  TKivGlobalContainer::RegisterType<IRootOperations, TMetaRootOperations, Ref<IHierarchicalRoot>>("virtual");
}

} // namespace kiv
