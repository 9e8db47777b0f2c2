// Actions bound to a presenter of their window by presenter id: at each update and execution they
// look the presenter up through the presenter manager of the window that owns them and ask it for
// what they need (its selection, a clipboard copy); any missing link disables them.
#pragma once

#include "ui/controls/Kiv.Actions.Program.h"
#include "model/Kiv.Presenter.Manager.h"

#include <functional>

namespace kiv {

class TKivCustomPresenterAction : public TKivCustomAction {
public:
  // The window may replace the presenter id each time it is read (the focused view).
  using TCalculateViewTypeEvent = std::function<void(QObject* pSender, TPresenterID& pID)>;

  explicit TKivCustomPresenterAction(QObject* pOwner = nullptr) : TKivCustomAction(pOwner) {}

  void SetPresenterID(const TPresenterID& pID) { fPresenterID = pID; }
  // The stored id after OnGetViewType had its say.
  TPresenterID GetPresenterID();
  TCalculateViewTypeEvent OnGetViewType;

  // The presenter under pID in the owning window, when it offers I; none otherwise.
  template <class I>
  Ref<I> TryGetPresenterInterface(const TPresenterID& pID) const {
    return Query<I>(PresenterOf(pID));
  }
  template <class I>
  Ref<I> SupportsPresenterInterface() {
    return TryGetPresenterInterface<I>(GetPresenterID());
  }
  // The first owner up the parent chain that hands out a presenter manager.
  IPresenterManagerOwner* OwningForm() const;

protected:
  Ref<IInterface> PresenterOf(const TPresenterID& pID) const;

private:
  TPresenterID fPresenterID{};
};

// An action whose behaviour comes from its handlers; the page commands of a window are of this
// kind, so that a view state finds the command that shows it.
class TKivPresenterAction : public TKivCustomPresenterAction {
public:
  using TEvent = std::function<void(TKivPresenterAction& pSender)>;
  explicit TKivPresenterAction(QObject* pOwner = nullptr) : TKivCustomPresenterAction(pOwner) {}
  TEvent OnExecute;
  TEvent OnUpdate;
  void UpdateTarget() override {
    if (OnUpdate) OnUpdate(*this);
  }
  bool Execute() override {
    if (!OnExecute) return false;
    OnExecute(*this);
    return true;
  }
};

// Removes the selected folders from their scan, for this scan or for good.
class TKivExcludeAction : public TKivCustomPresenterAction {
public:
  explicit TKivExcludeAction(QObject* pOwner = nullptr, bool pPermanently = false);
  bool GetPermanently() const { return fPermanently; }
  void SetPermanently(bool pValue);

  struct TState {
    bool Enabled = false;
    bool Visible = true;
  };
  // Enabled for a non-empty selection whose every object is known, not the top folder of its
  // root, of no root that is still starting or cannot exclude, and no "[Files]" node (which also
  // hides the command).
  static TState StateOf(const THierarchicalObjects& pSelection);
  void UpdateTarget() override;
  // EInvalidCast for a root that cannot exclude; false without a selectable presenter.
  bool Execute() override;

private:
  bool fPermanently;
};

} // namespace kiv
