// Two kinds of base form: a borderless popup that closes itself as soon as the user turns to
// something else (another window, another program, Escape), and a window that docks at the left or
// right edge of a parent form, follows it, comes loose when dragged away and snaps back when
// dragged near the edge again.
#pragma once

#include "ui/controls/Kiv.UI.Form.h"

#include <vector>

namespace kiv {

class TKivAutoHideForm : public TKIVForm {
public:
  explicit TKivAutoHideForm(QWidget* pOwner = nullptr);
  // Its children lose the focus while they go: nothing may reach the half-destroyed form then.
  ~TKivAutoHideForm() override;

  bool GetDropShadow() const { return fDropShadow; }
  void SetDropShadow(bool pValue) { fDropShadow = pValue; }
  // Controls that open the popup: while the mouse is over one of them it stays open.
  std::vector<QPointer<QWidget>>& TriggerControls() { return fTrigger; }
  // Controls outside the popup that may hold the focus without closing it.
  std::vector<QPointer<QWidget>>& FocussableControls() { return fFocussableControls; }
  // The base form the popup belongs to: set, else its owner when that is a base form.
  TKIVForm* GetContainingForm();
  void SetContainingForm(TKIVForm* pForm) { fContainingForm = pForm; }

  // A popup is placed by its owner and never restores a placement.
  void PlaceOnScreen() override {}
  virtual void CloseOnDeactivation();
  virtual bool HasFocus();
  // Closes the popup unless the mouse is over a trigger or the focus is still its own.
  void CheckAutoHide();

protected:
  void DoShow() override;
  void DoClose(TCloseAction& pAction) override;
  bool event(QEvent* pEvent) override;

private:
  static bool Contains(const std::vector<QPointer<QWidget>>& pList, const QWidget* pWidget);

  std::vector<QPointer<QWidget>> fTrigger;
  std::vector<QPointer<QWidget>> fFocussableControls;
  QPointer<TKIVForm> fContainingForm;
  bool fDropShadow = true;
};

enum class TDockPosition : uint8_t { None, Left, Right };

class TDockableForm : public TKIVForm {
public:
  explicit TDockableForm(QWidget* pOwner = nullptr);
  ~TDockableForm() override;

  QWidget* GetParentForm() const { return fParentForm.data(); }
  // Follows the new parent (any top-level window) and docks to it; null sets it free.
  void SetParentForm(QWidget* pParent);
  TDockPosition GetDockPosition() const { return fDockPosition; }
  // Takes the side that has room (the last one first), or centres on the screen while the parent
  // is minimized or maximized.
  void Dock();
  // The user's drag of the form begins and ends (the window system's move loop).
  void BeginUserMove();
  void EndUserMove();
  // The parent's move loop.
  void SetParentIsMoving(bool pValue) { fParentIsMoving = pValue; }

protected:
  void DoShow() override;
  // Docks again once the window has its frame.
  void showEvent(QShowEvent* pEvent) override;
  void moveEvent(QMoveEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  bool CanDock(TDockPosition pSide) const;
  void Attach(TDockPosition pSide);
  QRect ParentBounds() const;
  void MoveSelf(int pLeft, int pTop);

  QPointer<QWidget> fParentForm;
  // The same object, for the event filter: while the parent is being destroyed it is no form.
  QPointer<QObject> fWatchedParent;
  bool fPreventReDocking = false;
  TDockPosition fDockPosition = TDockPosition::None;
  int fMoveStartPosition = 0;
  int fTopOffset = 0;
  bool fParentIsMoving = false;
  bool fUpdating = false;
  bool fUserMoving = false;
  // Where the form last placed itself: move events are delivered later, and one that reports
  // this position is the form's own.
  QPoint fPlacedAt{-100000, -100000};
};

} // namespace kiv
