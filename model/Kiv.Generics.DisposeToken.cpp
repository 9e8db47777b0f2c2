/*
 * Finds an object's dispose token: the object itself first, then its provider; null input yields
 * none.
 */
#include "model/Kiv.Generics.DisposeToken.h"

namespace kiv {

Ref<IDisposeToken> DisposeTokenOf(IInterface* pObject) {
  if (auto* token = dynamic_cast<IDisposeToken*>(pObject)) return Ref<IDisposeToken>(token);
  if (auto* provider = dynamic_cast<IDisposeTokenProvider*>(pObject)) return provider->GetDisposeToken();
  return nullptr;
}

} // namespace kiv
