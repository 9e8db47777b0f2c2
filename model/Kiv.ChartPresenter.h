// Views that draw a chart of the size tree (the pie, bar, age and history charts, the treemap):
// the window's "Reset chart colors" command reaches each of them through this.
#pragma once

#include "lib/core/Kiv.Core.h"

namespace kiv {

class IChartPresenter : public virtual IInterface {
public:
  // The chart's default colours of the options again.
  virtual void ResetColors() = 0;
};

} // namespace kiv
