// The treemap control's two colour lists kept in the options ("TreeMapColors2D", "TreeMapColors3D"),
// so a chosen colour scheme or layer colour survives a restart: read when registered, written with
// the options.
#pragma once

#include "ui/controls/Kiv.GraphicsUtils.h"

#include <QPointer>

namespace kiv {

class TCustomTreemapChart;
class TKivGlobalOptions;

class TTreemapColorOptions : public TInterfacedObject {
public:
  explicit TTreemapColorOptions(TCustomTreemapChart* pChart);

  // The control's lists as they are now (the last ones once the control is gone).
  Ref<TKivColorList> GetColors2D();
  Ref<TKivColorList> GetColors3D();

  // Registers both lists with the options and gives the control what the options held.
  static Ref<TTreemapColorOptions> Register(TCustomTreemapChart* pChart, TKivGlobalOptions& pOptions);
  static void DeclareProperties(TRttiClassBuilder<TTreemapColorOptions>& c);

private:
  void Apply();

  QPointer<TCustomTreemapChart> fChart;
  Ref<TKivColorList> fColors2D, fColors3D;
};

} // namespace kiv
