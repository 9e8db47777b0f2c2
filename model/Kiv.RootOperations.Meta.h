// Operations on a selection that may span several roots (the virtual root that groups scans,
// result lists): a command on one object goes to that object's root, a selection is split by root
// and each root runs its share.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include <functional>
#include <utility>
#include <vector>

namespace kiv {

class TMetaRootOperations : public TBaseRootOperations {
public:
  // Told when a command started by Invoke has ended, with the failures it met (none: success).
  using TOnOperationFinishedEvent = std::function<void(const std::vector<EObjectOperationErrors::TFailure>&)>;
  using TObjectsByRoot = std::vector<std::pair<Ref<IHierarchicalRoot>, THierarchicalObjects>>;

  TMetaRootOperations(Ref<IHierarchicalRoot> pRoot, TOnOperationFinishedEvent pOnOperationFinished = nullptr);

  // Runs the command on the global worker pool; failures reach the default exception handler and
  // the finished callback.
  static void Invoke(const Ref<IHierarchicalRoot>& pRoot, const THierarchicalObjects& pObjects,
                     const TShellCommand& pOperation, TOnOperationFinishedEvent pOnOperationFinished);
  // The objects of each root, roots in the order first met; objects without a root and the top
  // element of a virtual root are passed over; with pExpandFileGroups a "[Files]" node stands for
  // its files.
  static TObjectsByRoot SplitByRoot(const THierarchicalObjects& pMultiObjects, bool pExpandFileGroups);
  // The operations of the one root every object belongs to; none otherwise.
  static Ref<IRootOperations> GetCommonRootOperations(const THierarchicalObjects& pObjects);

  // Every root that enables the command runs it on its own objects; the failures of all roots,
  // and the objects of roots that do not offer the command, are raised together afterwards
  // (EObjectOperationErrors).
  void ExecuteCommandOnObjects(const THierarchicalObjects& pObjects, const TShellCommand& pCommand) override;
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  // One root's objects as that root offers them; objects of several local roots as their URLs
  // together ("[Files]" nodes as their files); none for any other mix.
  std::vector<std::string> GetDataObject(const THierarchicalObjects& pObjects) override;

private:
  TOnOperationFinishedEvent fOnOperationFinished;
};

void RegisterMetaRootOperations();

} // namespace kiv
