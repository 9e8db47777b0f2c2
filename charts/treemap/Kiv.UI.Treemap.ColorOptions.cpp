/*
 * Passes two colour lists back and forth between a treemap control and the options. Register
 * publishes both lists as properties, then calls Apply to hand the control what they hold. While
 * the control exists, a getter refills its list from it first, so a reader of the properties sees
 * the current colours. The same list objects serve both directions, which makes the order of
 * filling and applying matter.
 */
#include "charts/treemap/Kiv.UI.Treemap.ColorOptions.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"

namespace kiv {

namespace {

void Fill(TKivColorList& pList, const std::vector<TColor>& pColors) {
  pList.Clear();
  for (TColor colour : pColors) pList.Add(colour);
}

} // namespace

TTreemapColorOptions::TTreemapColorOptions(TCustomTreemapChart* pChart)
    : fChart(pChart), fColors2D(Make<TKivColorList>()), fColors3D(Make<TKivColorList>()) {}

Ref<TKivColorList> TTreemapColorOptions::GetColors2D() {
  if (fChart) Fill(*fColors2D, fChart->Colors2D().Items());
  return fColors2D;
}

Ref<TKivColorList> TTreemapColorOptions::GetColors3D() {
  if (fChart) Fill(*fColors3D, fChart->Colors3D().Items());
  return fColors3D;
}

void TTreemapColorOptions::Apply() {
  // The lists are read directly here: the getters would first overwrite them with the control's
  // own colours and lose what was loaded.
  if (!fChart) return;
  // An empty list in the file (or none) keeps the control's own colours.
  if (fColors2D->Count() > 0) fChart->SetColors2D(TTreemapColorList(fColors2D->Items()));
  if (fColors3D->Count() > 0) fChart->SetColors3D(TTreemapColorList(fColors3D->Items()));
}

Ref<TTreemapColorOptions> TTreemapColorOptions::Register(TCustomTreemapChart* pChart, TKivGlobalOptions& pOptions) {
  Ref<TTreemapColorOptions> colours = Make<TTreemapColorOptions>(pChart);
  const Ref<IInterface> object(colours.Get());
  pOptions.RegisterProperty(object, "Colors2D", "TreeMapColors2D");
  pOptions.RegisterProperty(object, "Colors3D", "TreeMapColors3D");
  colours->Apply();
  return colours;
}

void TTreemapColorOptions::DeclareProperties(TRttiClassBuilder<TTreemapColorOptions>& c) {
  c.ReadOnlyProperty("Colors2D", [](TTreemapColorOptions& o) { return o.GetColors2D(); });
  c.ReadOnlyProperty("Colors3D", [](TTreemapColorOptions& o) { return o.GetColors3D(); });
}

KIV_REGISTER_CLASS(TTreemapColorOptions, void);

} // namespace kiv
