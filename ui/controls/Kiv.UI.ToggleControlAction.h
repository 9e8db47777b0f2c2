// A checkable action that shows and hides one panel of a window (a chart panel, the preview pane,
// the status bar), can put a small close button into the panel's top-right corner, and keeps the
// panel's visibility and its bounds in the options under "TToggleControlAction.<Name>.Visible",
// ".Left", ".Top", ".Width" and ".Height" (96-dpi units, <Name> the action's object name), so a
// panel the user closed stays closed at the next start and comes back with its last size.
//
// A panel inside a splitter gets its size back as its pane's size (the splitter's handle goes and
// comes with the panel); a panel that no layout places gets its geometry back; a panel placed by a
// layout keeps the layout's geometry. The bounds are read from a visible panel whenever they are
// asked for, and written when the panel is hidden and when its window closes.
#pragma once

#include <QAction>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <string>

class QSplitter;

namespace kiv {

class TKivGlobalOptions;

class TToggleControlAction : public QAction {
public:
  // pName is the object name and the middle part of the option keys.
  TToggleControlAction(const std::string& pName, const QString& pCaption, QObject* pOwner);
  ~TToggleControlAction() override;

  // The one call a window makes for a panel: the stored state is applied (pDefaultVisible while
  // nothing is stored) and the action follows the panel from then on.
  static TToggleControlAction* Attach(QWidget* pControl, const std::string& pName, const QString& pCaption,
                                      const QString& pHint, QObject* pOwner, bool pDefaultVisible = true,
                                      bool pShowCloseButton = false, std::function<TKivGlobalOptions*()> pOptions = {});

  QWidget* Control() const { return fControl; }
  void SetControl(QWidget* pControl, bool pDefaultVisible = true);
  bool ShowCloseButton() const { return fShowCloseButton; }
  void SetShowCloseButton(bool pValue);
  QToolButton* CloseButton() const { return fCloseButton; }
  // The options the state is kept in: the product options unless set (a window with options of its
  // own keeps its panels there). Set before the control.
  std::function<TKivGlobalOptions*()> OptionsSource;
  // Raised after each toggle and after the control was set.
  std::function<void(TToggleControlAction& pSender)> OnAfterToggle;

  // 96-dpi bounds; read from the control while it is visible.
  int ControlLeft();
  int ControlTop();
  int ControlWidth();
  int ControlHeight();
  void SetControlLeft(int pValue);
  void SetControlTop(int pValue);
  void SetControlWidth(int pValue);
  void SetControlHeight(int pValue);

  // Shows a hidden control with its stored bounds, or stores the bounds of a visible one and hides it.
  void ToggleVisibility();
  // Sets the control's visibility; nothing when it is so already.
  void SetControlVisible(bool pValue);
  // The option key of a property ("Visible", "Width", ...).
  std::string Key(const std::string& pProperty) const;
  // Reads the stored visibility and bounds again (after options were imported or reset).
  void RestoreProperties(bool pDefaultVisible = true);
  void StoreProperties();

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  void RefreshBounds();
  void ReadBounds();
  void ApplyBounds();
  void FitPane(QSplitter& pSplitter);
  void UpdateCloseButton();
  void PlaceCloseButton();

  QPointer<QWidget> fControl;
  QPointer<QToolButton> fCloseButton;
  QPointer<QWidget> fWatchedWindow;
  bool fShowCloseButton = false;
  bool fSyncing = false;
  bool fPendingFit = false;
  // Whether fLeft.. hold bounds the control had on screen or that were stored.
  bool fBoundsKnown = false;
  int fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
};

} // namespace kiv
