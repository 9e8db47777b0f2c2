// An observer that takes many reports of one operation in one call.
#pragma once

#include "lib/core/Kiv.Interfaces.h"

#include <vector>

namespace kiv {

// The result is the same as one ReceiveNotification per item, in their order.
template <class T>
class IBatchObserver : public virtual IInterface {
public:
  virtual void ReceiveNotifications(const std::vector<T>& pItems, TElementOperation pOperation) = 0;
};

} // namespace kiv
