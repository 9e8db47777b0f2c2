// The search window's ribbon: the command table "SEARCH" that gives each command of the layout
// "SearchRibbon.xml" its identifier, and the ribbon itself above the window's search row, bound by
// name to the window's actions. A command whose action the window does not have is hidden, so
// commands other units add to the window (as named actions) appear once they exist. The context
// tabs and application modes follow the search type shown.
#pragma once

#include "options/Vastmere.Options.UITypes.h"

#include <QObject>

#include <cstdint>
#include <memory>

namespace kiv {

class TKivRibbon;
class TRibbonMarkupElementList;
class TSearchForm;
struct TGUID;

// The table; created once, later calls return the first.
TRibbonMarkupElementList& SearchRibbonMarkup();

// Application-mode bits of the layout: the duplicate search against every other search type.
constexpr uint32_t cSearchRibbonDuplicatesMode = 0x8000;
constexpr uint32_t cSearchRibbonOtherSearchMode = 0x10000;
// The full context tabs (normal and expert levels) against the reduced ones (simple, restricted).
constexpr uint32_t cSearchRibbonFullLevelMode = 0x40000;
constexpr uint32_t cSearchRibbonReducedLevelMode = 0x80000;

class TSearchWindowRibbon : public QObject {
public:
  // Puts the ribbon on top of the window (once).
  static TSearchWindowRibbon& Install(TSearchForm& pForm);
  static TSearchWindowRibbon* Of(TSearchForm& pForm);
  ~TSearchWindowRibbon() override;

  // Null when the layout could not be loaded.
  TKivRibbon* Ribbon() const;
  // Only the context tabs of the search type, and its application mode.
  void ShowContextTabs(const TGUID& pSearchType);
  // The context tabs of the user-interface level.
  void ApplyUILevel(TUILevel pLevel);
  // Binds the actions added since the last call.
  void Update();

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  explicit TSearchWindowRibbon(TSearchForm& pForm);
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
