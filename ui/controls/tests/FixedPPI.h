// Every widget reports pPPI while the object lives.
#pragma once

#include "ui/controls/Kiv.UI.Controls.h"

struct TFixedPPI {
  explicit TFixedPPI(int pPPI) {
    kiv::TControlHelper::SetPPIProvider([pPPI](const QWidget*) { return pPPI; });
  }
  ~TFixedPPI() { kiv::TControlHelper::SetPPIProvider(nullptr); }
  TFixedPPI(const TFixedPPI&) = delete;
  TFixedPPI& operator=(const TFixedPPI&) = delete;
};
