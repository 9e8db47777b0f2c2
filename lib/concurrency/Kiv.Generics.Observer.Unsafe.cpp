#include "lib/concurrency/Kiv.Generics.Observer.Unsafe.h"

namespace kiv {

bool TWeakLink::TryAddRef() noexcept {
  TReadLock lock(fLock);
  if (!fCountWord) return false;
  // Once the count has reached 0 the object is on its way out, and a negative word means it is
  // being destroyed: only a live count may be raised.
  int32_t count = fCountWord->load();
  while (count > 0)
    if (fCountWord->compare_exchange_weak(count, count + 1)) return true;
  return false;
}

void TWeakLink::Sever() noexcept {
  TWriteLock lock(fLock);
  fCountWord = nullptr;
}

} // namespace kiv
