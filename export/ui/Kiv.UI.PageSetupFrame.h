// The editor of a printed or PDF report's four page margins and its orientation. Margins show in
// the user's measurement system and are read and written in 0.1 mm; the frame keeps no settings.
#pragma once

#include "lib/settings/Kiv.GlobalOptions.Common.h"

#include <QWidget>

namespace kiv {

class TPageSetupFrame : public QWidget {
public:
  explicit TPageSetupFrame(QWidget* pParent = nullptr);
  // pMetric chooses the measurement system instead of the user's locale.
  TPageSetupFrame(QWidget* pParent, bool pMetric);

  double GetMarginLeft() const;
  void SetMarginLeft(double pValue);
  double GetMarginRight() const;
  void SetMarginRight(double pValue);
  double GetMarginTop() const;
  void SetMarginTop(double pValue);
  double GetMarginBottom() const;
  void SetMarginBottom(double pValue);
  TPrinterOrientation GetOrientation() const;
  void SetOrientation(TPrinterOrientation pValue);
};

} // namespace kiv
