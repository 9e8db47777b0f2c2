// Views whose selection names files by a pattern (the statistics lists, the treemap's statistics
// cells): the window's "search for files of this ..." commands turn it into a file search.
#pragma once

#include "lib/core/Kiv.Core.h"

namespace kiv {

class IExpression;

class ISearchExpressionExtractable : public virtual IInterface {
public:
  virtual Ref<IExpression> CreateSearchExpression() = 0;
  virtual bool HasSelection() = 0;
};

} // namespace kiv
