// Small operations every form and control shares: scaling 96-dpi values to a widget's pixels,
// deferred execution on the main thread, the wait cursor, balloon tips, focus and tab order,
// searches for child widgets and a few layout helpers. All of them run on the main thread except
// ExecuteLater and the wait cursor, which may be used from any thread.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.SysUtils.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QFont;
class QObject;
class QPoint;
class QSize;
class QTextEdit;
class QWidget;

namespace kiv {

// A widget's pixels per inch; the provider lets tests and the settings choose it.
using TPPIProvider = std::function<int(const QWidget* pControl)>;

class TControlHelper {
public:
  TControlHelper() = delete;

  // The widget's own text: its "text" property, else its window title.
  static std::string GetText(const QWidget* pControl);
  // The injected provider's answer, else the widget's logical dots per inch (Qt keeps widget
  // coordinates in device-independent pixels, so this is 96 unless fonts are scaled); 96 without
  // a widget.
  static int GetCurrentPPI(const QWidget* pControl);
  // Round(PPI / 96 * v), halves to even.
  static int ScaleValue(const QWidget* pControl, int pValue);
  // v at 96 dpi, else Round(v * 96 / PPI).
  static int UnscaleValue(const QWidget* pControl, int pValue);
  static int ScaleValueAt(int pPPI, int pValue);
  static int UnscaleValueAt(int pPPI, int pValue);
  // An empty provider restores the widgets' own value.
  static void SetPPIProvider(TPPIProvider pProvider);
};

int ScaleByPPI(const QWidget* pControl, int pValue);

// Runs pProc later on the main thread, never inside the call: after the current event and the
// events already waiting. On the main thread the call belongs to pOwner and is dropped when pOwner
// is destroyed first (EInvalidCast without an owner); from another thread it is queued to the main
// thread's queue.
void ExecuteLater(QObject* pOwner, std::function<void()> pProc);

// Cursor identifiers.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHandPoint = -21;

// The application-wide cursor (Qt's override cursor); main thread only.
TCursor GetScreenCursor();
void SetScreenCursor(TCursor pCursor);

class IKivWaitCursor : public virtual IInterface {
public:
  virtual void SetCursor(TCursor pCursor) = 0;
  virtual void RestoreCursor() = 0;
};

// Holds a cursor while the caller keeps the reference; releasing the last one puts back the
// cursor it replaced, unless someone else changed the cursor meanwhile. Changes of the screen
// cursor always happen on the main thread; a queued change keeps the object alive until it ran.
class TKivWaitCursor : public TInterfacedObject, public virtual IKivWaitCursor {
public:
  // crHourGlass from a worker becomes crAppStart.
  static Ref<IKivWaitCursor> CreateAndApply(TCursor pCursor);

  void SetCursor(TCursor pCursor) override;
  void RestoreCursor() override;

protected:
  void BeforeDestruction() override;

private:
  void Apply(TCursor pCursor);
  std::atomic<TCursor> fSavedCursor{crDefault};
  std::atomic<TCursor> fSetCursor{-1};
};

// Balloon tip icons.
enum class TBalloonTipIcon : uint8_t { None = 0, Information = 1, Warning = 2, Error = 3 };

// One tip for the whole program, shown below the control's centre while the control's window is
// active; a second call for the same control keeps the tip that is shown.
void ShowBalloonTip(QWidget* pControl, const std::string& pTitle, const std::string& pText, TBalloonTipIcon pIcon,
                    int pMaxWidth);
// Closes the tip, whichever control it belongs to; pControl is only repainted.
void HideBalloonTip(QWidget* pControl);
// The tip shown now, or null (for tests and style sheets its object name is "kivBalloonTip").
QWidget* GetBalloonTip();

// Focus: a tab page selects its first focusable child; any other widget takes the focus when it
// is visible and accepts it.
void TrySetFocus(QWidget* pControl);
// Shows the widget and makes the nearest tab page around it the current one.
void ShowAndSelectTabSheet(QWidget* pControl);
// The focus chain of the container's children follows their position: top to bottom, then left to
// right; each child's own children are arranged first.
void ArrangeTabOrder(QWidget* pContainer);

// Gives the focus to the container's next (or previous) widget in the focus chain after pCurrent
// that can take it (with pCheckTabStop, only widgets reached by Tab); false when there is none.
bool SelectNextControl(QWidget* pContainer, QWidget* pCurrent, bool pForward, bool pCheckTabStop);

// Searches, depth first in child order.
QWidget* FindChildControl(QWidget* pContainer, const std::function<bool(QWidget*)>& pMatches);
// Every match; the descendants of a match are not searched.
std::vector<QWidget*> FindChildControls(QWidget* pContainer, const std::function<bool(QWidget*)>& pMatches);
template <class T>
T* FindChildControl(QWidget* pContainer) {
  return dynamic_cast<T*>(FindChildControl(pContainer, [](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; }));
}
template <class T>
std::vector<T*> FindChildControls(QWidget* pContainer) {
  std::vector<T*> result;
  for (QWidget* w : FindChildControls(pContainer, [](QWidget* c) { return dynamic_cast<T*>(c) != nullptr; }))
    result.push_back(dynamic_cast<T*>(w));
  return result;
}
bool ContainsControl(const QWidget* pContainer, const QWidget* pControl);
bool HasParentOfClass(const QWidget* pControl, const std::function<bool(const QWidget*)>& pIsOfClass);
template <class T>
bool HasParentOfClass(const QWidget* pControl) {
  return HasParentOfClass(pControl, [](const QWidget* w) { return dynamic_cast<const T*>(w) != nullptr; });
}
// The visible child reaching lowest (an earlier child wins a tie), or null.
QWidget* GetLowestChild(const QWidget* pContainer);
// Its bottom edge, 1 without a visible child.
int GetChildrenBottom(const QWidget* pContainer);

// Geometry: false for a widget without a native window; right and bottom edges are outside.
bool ContainsScreenPoint(const QWidget* pControl, const QPoint& pScreenPoint);
bool IsMouseOverControl(const QWidget* pControl);
// The widget is clipped to a rectangle with rounded corners of pCorner (96-dpi pixels).
void SetRoundedWindowRegion(QWidget* pControl, int pCorner);
// Every parent up to and including the window grows by pDelta in height.
void GrowParentHeights(QWidget* pControl, int pDelta);
// The content of the nearest scroll area around the widget grows by the amounts, unless the
// area sizes its content itself.
void ExtendParentScrollRange(QWidget* pControl, int pHorizontal, int pVertical);
// Centres the widget vertically in its parent (through its layout when it sits in one).
void CenterControlVertically(QWidget* pControl);

// The mouse-key flags of a drag-and-drop event.
TShiftState DragKeyStateToShiftState(uint32_t pKeyState);
// Sets the state without the button's signals (clicked, toggled) firing.
void SetCheckedWithoutClick(QAbstractButton* pButton, bool pChecked);
// Rich text in the old markup shows as plain text: braces and control words are removed.
void SetRichEditText(QTextEdit* pEdit, const std::string& pText);
std::string StripRichTextMarkup(const std::string& pText);

// The widget's background colour in its palette (as a colour value: red in the low byte), and its font.
int32_t GetStyledColor(const QWidget* pControl);
QFont GetControlFont(const QWidget* pControl);
// Average width (52 letters' extent div 52) and height of the font.
QSize AverageCharSize(const QFont& pFont);

class TKIVForm;

// A modal window around one control: an optional message above it, the control filling the
// window, and a row with a commit button, a cancel button and one button per action. Laid out
// from the window font's average character size; the control's minimum size limits the window's.
class TSingleControlDialog {
public:
  // Without pDialog a window is made here and destroyed with this object; the control is taken
  // off it first, so it stays with whoever owns it.
  TSingleControlDialog(QWidget* pControl, TKIVForm* pDialog, std::vector<QAction*> pActions = {});
  ~TSingleControlDialog();
  TSingleControlDialog(const TSingleControlDialog&) = delete;
  TSingleControlDialog& operator=(const TSingleControlDialog&) = delete;

  QWidget* GetControl() const { return fControl; }
  void SetControl(QWidget* pControl);
  TKIVForm* Dialog() const { return fDialog; }
  std::string GetTitle() const;
  void SetTitle(const std::string& pTitle);
  std::string MessageText;
  // Empty: no such button.
  std::string CommitButtonCaption;
  std::string CancelButtonCaption;
  bool AutoSizeAdditionalActionsButtons = true;

  // Builds the window, shows it modally and returns mrOk, mrCancel (also for closing the window)
  // or the modal result the window was closed with.
  int Show();

  static int ShowDialog(QWidget* pControl, const std::string& pMessage, const std::string& pTitle, TKIVForm* pDialog);
  static int ShowDialog(QWidget* pControl, const std::string& pMessage, const std::string& pTitle, TKIVForm* pDialog,
                        const std::string& pCommitButtonCaption);
  static int ShowDialog(QWidget* pControl, const std::string& pMessage, const std::string& pTitle, TKIVForm* pDialog,
                        const std::string& pCommitButtonCaption, const std::string& pCancelButtonCaption,
                        std::vector<QAction*> pActions);
  // The list's item index after closing is written back whatever the result (-1 for none).
  static int ShowListBoxDialog(const std::vector<std::string>& pStrings, int& pIndex, const std::string& pMessage,
                               const std::string& pTitle, TKIVForm* pDialog);

  // Layout values of the last Show, for tests.
  int ButtonTop() const { return fButtonTop; }
  int ButtonWidth() const { return fButtonWidth; }

private:
  void DialogShown();
  int fButtonTop = 0;
  int fButtonWidth = 0;
  int fPromptWidth = 0;
  int fPromptLeft = 0;
  int fControlWidth = 0;
  int fControlHeight = 0;
  TKIVForm* fDialog = nullptr;
  QPointer<QWidget> fControl;
  bool fOwnsDialog = false;
  std::vector<QAction*> fAdditionalActions;
  std::vector<QWidget*> fCreated;
  std::function<void(QObject*)> fOriginalDialogOnShowEvent;
};

} // namespace kiv
