// Changes reported from any thread, collected per operation until the presenter applies them to
// its view in one batch. The queue keeps order and duplicates; merging is the applier's business.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <array>
#include <memory>
#include <vector>

namespace kiv {

// (Per operation; the core IUpdateQueue is a plain one-list queue.)
// One list per operation, indexed by its ordinal (tvoInvalid to tvoFinished).
template <class T>
using TUpdateBatch = std::array<std::vector<T>, 5>;

template <class T>
class IElementUpdateQueue : public virtual IInterface {
public:
  virtual void Add(TElementOperation pOperation, const T& pItem) = 0;
  // The whole batch; the queue starts afresh with five empty lists.
  virtual std::unique_ptr<TUpdateBatch<T>> TakeAll() = 0;
  // Drops what is pending.
  virtual void Clear() = 0;
};

template <class T>
class TUpdateQueue : public TInterfacedObject, public virtual IElementUpdateQueue<T> {
public:
  TUpdateQueue() : fUpdateLists(std::make_unique<TUpdateBatch<T>>()) {}

  void Add(TElementOperation pOperation, const T& pItem) override {
    TWriteLock lock(fLock);
    (*fUpdateLists)[static_cast<size_t>(pOperation)].push_back(pItem);
  }
  void AddAll(TElementOperation pOperation, const std::vector<T>& pItems) {
    TWriteLock lock(fLock);
    auto& list = (*fUpdateLists)[static_cast<size_t>(pOperation)];
    list.insert(list.end(), pItems.begin(), pItems.end());
  }
  std::unique_ptr<TUpdateBatch<T>> TakeAll() override {
    auto fresh = std::make_unique<TUpdateBatch<T>>();
    TWriteLock lock(fLock);
    fUpdateLists.swap(fresh);
    return fresh;
  }
  void Clear() override {
    std::unique_ptr<TUpdateBatch<T>> old = TakeAll(); // freed outside the lock
  }

private:
  TSlimReaderWriterLock fLock;
  std::unique_ptr<TUpdateBatch<T>> fUpdateLists;
};

} // namespace kiv
