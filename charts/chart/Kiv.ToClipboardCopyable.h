// Views that copy themselves to the clipboard (the charts and the treemap): the window's copy
// command asks each visible one in turn.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

namespace kiv {

class IToClipboardCopyable : public virtual IInterface {
public:
  // True when something was copied.
  virtual bool CopyToClipboard(TCopyToClipBoardMode pMode) = 0;
};

} // namespace kiv
