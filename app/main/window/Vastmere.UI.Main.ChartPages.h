// The main window's charts: the Charts card with its chart kinds (folders as pie and bar,
// extensions and owners as pies), the History card, the File ages card, and the extension and
// owner treemaps in the chart panels of the Extensions and Users cards. Each chart has its
// presenter registered with the window's manager; a chart counts as visible while its card is the
// one shown and, on the Charts card, its kind is chosen, on a statistics card its panel is open.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "model/Kiv.Presenter.Interfaces.h"

#include <memory>
#include <string>
#include <vector>

class QTabWidget;
class QWidget;

namespace kiv {

class TRaziRovorAzidodovirPresenterManager;
class TKIVVedoZaredGlobalOptions;
class TKivChartBasePresenter;
class TTreeMapChartBasePresenter;
class IHistoryDocument;

class TMainChartPages {
public:
  // Fills the cards "ChartSheet", "HistorySheet" and "FileAgeSheet" of the page control, and the
  // panels "ExtensionsChartPanel" and "UsersChartPanel" of the cards "ExtensionsSheet" and
  // "UsersSheet" (a card without that panel gets one). Without a history document the
  // program's serves, when it has one.
  TMainChartPages(QTabWidget* pPageControl, Ref<TRaziRovorAzidodovirPresenterManager> pManager,
                  Ref<TKIVVedoZaredGlobalOptions> pOptions, Ref<IHistoryDocument> pHistory);
  TMainChartPages(QTabWidget* pPageControl, Ref<TRaziRovorAzidodovirPresenterManager> pManager,
                  Ref<TKIVVedoZaredGlobalOptions> pOptions);
  ~TMainChartPages();

  bool Owns(const TPresenterID& pID) const;
  bool IsVisible(const TPresenterID& pID) const;
  // The presenter keys of the Charts card's kinds, in the order of its kind bar.
  static const std::vector<std::string>& ChartKinds();
  // Shows a kind on the Charts card (a presenter key of ChartKinds()).
  void ShowChartKind(const std::string& pKey);
  std::string CurrentChartKind() const;
  Ref<TKivChartBasePresenter> Chart(const std::string& pKey) const;
  Ref<TTreeMapChartBasePresenter> Map(const std::string& pKey) const;
  void Dispose();

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
