// An observer that forwards to another one without keeping it alive, so that a subscription
// does not hold its subscriber. It follows the subscriber through a weak link: a notification
// that arrives after the subscriber has gone is dropped, and one in flight keeps it alive until
// the call returns.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <atomic>
#include <cstdint>

namespace kiv {

// Shared by an object and the weak references to it; cut when the object is destroyed.
class TWeakLink final : public TInterfacedObject {
public:
  explicit TWeakLink(std::atomic<int32_t>* pCountWord) noexcept : fCountWord(pCountWord) {}

  // Adds a counted reference to the target when it is still alive; the caller adopts it.
  bool TryAddRef() noexcept;
  void Sever() noexcept;

private:
  TSlimReaderWriterLock fLock;
  std::atomic<int32_t>* fCountWord; // guarded by fLock
};

class IWeakReferenceable : public virtual IInterface {
public:
  virtual Ref<TWeakLink> GetWeakLink() = 0;
};

// Makes a class of the object model followable by weak references:
// class TMyRoot : public TWeakReferenceable<TDisposableObject>, public virtual IObserver<X> {...};
template <class TBase>
class TWeakReferenceable : public TBase, public virtual IWeakReferenceable {
public:
  using TBase::TBase;

  Ref<TWeakLink> GetWeakLink() override { return fWeakLink; }

protected:
  ~TWeakReferenceable() override { fWeakLink->Sever(); }

private:
  Ref<TWeakLink> fWeakLink = Make<TWeakLink>(&this->fRefCount);
};

template <class T>
class TUnsafeObserver : public TInterfacedObject, public virtual IObserver<T> {
public:
  // An empty observer gives a wrapper that ignores every notification.
  explicit TUnsafeObserver(const Ref<IObserver<T>>& pObserver) {
    if (!pObserver) return;
    Ref<IWeakReferenceable> target = Query<IWeakReferenceable>(pObserver);
    if (!target)
      throw EArgumentException("The observer " + DemangledTypeName(typeid(*pObserver.Get())) +
                               " cannot be followed without a reference: it is not weak-referenceable.");
    fLink = target->GetWeakLink();
    fObserver = pObserver.Get();
  }

  void ReceiveNotification(const T& pItem, TElementOperation pOperation) override {
    if (!fLink || !fLink->TryAddRef()) return;
    Ref<IObserver<T>> observer = Ref<IObserver<T>>::Adopt(fObserver);
    observer->ReceiveNotification(pItem, pOperation);
  }

private:
  Ref<TWeakLink> fLink;
  IObserver<T>* fObserver = nullptr; // called only while a reference taken through fLink is held
};

} // namespace kiv
