// Whether a scanned item still exists on its source, asked on a worker and handed back as a
// future: sources can take long to answer (a share, a cloud store, a removable drive).
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/concurrency/Kiv.Threading.h"

namespace kiv {

class TCheckIfExists : public TFuture<bool> {
public:
  // Nothing is queued.
  TCheckIfExists(Ref<IHierarchicalObject> pObject, Ref<ICancellationIndicator> pCancellationIndicator);
  static Ref<TCheckIfExists> CreateNoAdd(Ref<IHierarchicalObject> pObject, Ref<ICancellationIndicator> pCancellationIndicator);
  // Queued on the global worker pool; GetValue waits for the answer.
  static Ref<IFuture<bool>> CreateAndQueue(Ref<IHierarchicalObject> pObject, Ref<ICancellationIndicator> pCancellationIndicator);

  // False for an item without root or whose root has no root operations; otherwise what the
  // root's operations say.
  void DoWork() override;

private:
  Ref<IHierarchicalObject> fObject;
};

} // namespace kiv
