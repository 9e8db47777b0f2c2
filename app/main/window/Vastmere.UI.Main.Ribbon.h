// The main window's ribbon: built from the layout "MainRibbon.xml" above the window's views and
// bound by name to the window's actions, with the captions of its tabs, groups and menu headers,
// the application modes that follow the user-interface level, and the contextual tab that follows
// the card the window shows. Its own state lives in "RibbonOptions.xml" beside the options file.
#pragma once

#include "model/Kiv.Presenter.Interfaces.h"
#include "options/Vastmere.Options.UITypes.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace kiv {

class TKivRibbon;
class TMainForm;
class TGlobalOptions;

// Ribbon application modes (bit n = mode n) for a user-interface level's options; the bits of
// pCurrent that no rule owns are kept.
uint32_t MainRibbonModes(TUIOptions pUIOptions, bool pIsAdministrator, bool pShowCheckForUpdate, uint32_t pCurrent);
// The contextual tab group of a view state (a presenter key: "DetailsList", "Treemap", ...) at a
// level, or 0 when the view state has none.
int32_t MainRibbonContextGroup(const std::string& pViewStateKey, TUILevel pLevel, TUIOptions pUIOptions);
// The identifiers of pIDs, in their order, whose presenters the window shows now.
TPresenterIDs GetVisiblePresenterIDs(TMainForm& pForm, const TPresenterIDs& pIDs);
// The twin of a contextual tab group (the full and the reduced variant of one view), or 0.
int32_t MainRibbonContextTwin(int32_t pGroup);

class TMainWindowRibbon : public QObject {
public:
  // Puts the ribbon on top of the window; the window's command groups are added before or after
  // this, the ribbon binds whatever exists once the window updates its actions.
  static TMainWindowRibbon& Install(TMainForm& pForm);
  // The ribbon set-up of the window, or nullptr.
  static TMainWindowRibbon* Of(TMainForm& pForm);
  ~TMainWindowRibbon() override;

  TKivRibbon* Ribbon() const;
  // Computes and applies the application modes from the options.
  void ApplyRibbonModes();
  // Shows the contextual tab group of the view state; with pDisableOtherContextualRibbons every
  // other group goes; pActivate selects the group's tab while the window is visible.
  void EnableContexTabForViewState(const TPresenterID& pViewState, bool pDisableOtherContextualRibbons,
                                   bool pActivate);
  // The view state of the card shown now (a presenter key; empty for a card without one).
  std::string ViewStateKey() const;
  // The card of the window changed: its contextual tab is shown and selected.
  void CardChanged();
  // Whether the next non-empty selection in the details list brings its tab to the front.
  bool ContextualTabObserverArmed() const;

private:
  explicit TMainWindowRibbon(TMainForm& pForm);
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
