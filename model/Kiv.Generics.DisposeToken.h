// The token a root hands to those who must not keep it alive (objects of its tree, work items,
// callbacks): they hold the token and ask it before they touch the root.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"

#include <atomic>

namespace kiv {

class TDisposeToken : public TDisposableObject, public virtual IDisposeToken {
public:
  void Dispose() override { fIsDisposed.store(true, std::memory_order_release); }
  bool IsDisposed() override { return fIsDisposed.load(std::memory_order_acquire); }

  static Ref<IDisposeToken> Construct() { return Make<TDisposeToken>(); }

private:
  // A line of its own, and with it the interface part its readers call through (placed after
  // it): every node of a scan asks often, and the reference count at the object's start is
  // written by every node made or freed.
  alignas(64) std::atomic<bool> fIsDisposed{false};
};

// An object that hands out a dispose token it keeps (a root delegates its IDisposeToken to the
// token it owns, since it has a Dispose of its own).
class IDisposeTokenProvider : public virtual IInterface {
public:
  virtual Ref<IDisposeToken> GetDisposeToken() = 0;
};

// The object itself when it is a token, else the token it provides; none otherwise.
Ref<IDisposeToken> DisposeTokenOf(IInterface* pObject);

} // namespace kiv
