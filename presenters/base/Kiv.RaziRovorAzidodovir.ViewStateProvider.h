// A frozen answer to whether an element was selected, checked or expanded in a view, taken on
// the main thread and handed to work on other threads, which then never ask the control.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kiv {

using TViewStates = TSet<TViewState>;

// Elements are keys by identity: two references to one object are one key.
struct TIdentityHash {
  template <class R>
  size_t operator()(const R& pElement) const noexcept {
    return std::hash<const void*>()(Identity(pElement));
  }
  template <class R>
  static const void* Identity(const R& pElement) noexcept {
    return pElement ? dynamic_cast<const void*>(pElement.Get()) : nullptr;
  }
};
struct TIdentityEqual {
  template <class R>
  bool operator()(const R& pLeft, const R& pRight) const noexcept {
    return TIdentityHash::Identity(pLeft) == TIdentityHash::Identity(pRight);
  }
};

template <class T>
using TViewStateDictionary = std::unordered_map<T, TViewStates, TIdentityHash, TIdentityEqual>;

template <class T>
class TViewStateProvider : public TInterfacedObject, public virtual IViewStateProvider<T> {
public:
  // The dictionary is complete before the provider exists and never changes afterwards.
  explicit TViewStateProvider(std::shared_ptr<const TViewStateDictionary<T>> pStatesInView)
      : fStatesInView(std::move(pStatesInView)) {}

  bool GetStateInView(const T& pItem, TViewState pViewState) override {
    if (!fStatesInView) return false;
    auto it = fStatesInView->find(pItem);
    return it != fStatesInView->end() && it->second.Contains(pViewState);
  }

private:
  std::shared_ptr<const TViewStateDictionary<T>> fStatesInView;
};

} // namespace kiv
