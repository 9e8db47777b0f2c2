// What every kind of root lets the user do with the objects it shows: commands on one object or a
// selection, the test whether a command is offered, the validity check and the content stream;
// and how the roots learn of objects that an operation changed, added or removed.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>
#include <vector>

namespace kiv {

// The objects of a selection that a command could not handle, each with its own message; raised
// after the command ran on every object, so that no failure passes as success.
class EObjectOperationErrors : public Exception {
public:
  struct TFailure {
    std::string Path;
    std::string Message;
  };
  explicit EObjectOperationErrors(std::vector<TFailure> pFailures);
  const std::vector<TFailure>& Failures() const noexcept { return fFailures; }

private:
  std::vector<TFailure> fFailures;
};

// The operations of the root that shows the object: the root itself when it offers them, else the
// class registered for the root's protocol prefix. None for an object without root.
Ref<IRootOperations> RootOperationsOf(IHierarchicalRoot* pRoot);

class TBaseRootOperations : public TInterfacedObject, public virtual IRootOperations {
public:
  explicit TBaseRootOperations(Ref<IHierarchicalRoot> pRoot);

  // True without a root; else whether the root shows its live source.
  virtual bool IsRootLive();
  virtual std::string GetCommandCaption(TShellAction pAction);
  virtual void NotifyObjectsRemoved(const THierarchicalObjects& pObjects);
  // Copying paths (also saCopy and saCut without a destination) puts the full paths, one a line,
  // on the clipboard; any other command runs on every object in order, and the objects it failed
  // on are raised together afterwards (EObjectOperationErrors).
  virtual void ExecuteCommandOnObjects(const THierarchicalObjects& pObjects, const TShellCommand& pCommand);
  // saCopyPath puts the object's path on the clipboard; ENotImplemented for what this root cannot do.
  virtual void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand);
  // Copying a path always; any other command on a live root that supports it.
  bool IsCommandEnabled(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject);
  virtual bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject);
  // EInvalidOperation for a "[Files]" node.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;
  // What a drag of the objects carries: their "file:" URLs; empty when they cannot be dragged.
  virtual std::vector<std::string> GetDataObject(const THierarchicalObjects& pObjects);

  // The object's full path without a trailing delimiter (a URL without its credentials).
  static std::string PathOfObject(const Ref<IHierarchicalObject>& pObject);
  // EOSError when no clipboard takes the text.
  static void CopyPathsToClipboard(const THierarchicalObjects& pObjects);
  // "file://" and the path, percent-encoded.
  static std::string FileUrlOf(const std::string& pPath);

  // Tells the object's root what happened to it: an added or changed object is refreshed, a
  // removed one leaves the tree with its totals.
  static void NotifyViaRoot(const Ref<IHierarchicalObject>& pObject, TElementOperation pOperation);
  // A path where pOperations find no object: pPath itself, else "name - Copy.ext", else
  // "name - Copy 2.ext", "name - Copy 3.ext" and so on.
  static std::string GetUniquePath(const std::string& pPath, IRootOperations& pOperations);
  // The source's name in the target folder, made unique.
  std::string GetUniqueTargetPath(const std::string& pSourcePath, const std::string& pTargetFolder);

protected:
  Ref<IHierarchicalRoot> fRoot;
};

} // namespace kiv
