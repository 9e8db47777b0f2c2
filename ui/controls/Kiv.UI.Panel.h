// Panels the program's controls stand on: a panel with a gradient, a header text and a thin
// frame; panels painted in one pass against flicker; a panel with a self-painted single-line
// border, optionally rounded, with a focus colour and a faded shadow; and a rounded filled stack.
#pragma once

#include "ui/controls/Kiv.GraphicsUtils.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLayout;
class QLineEdit;

namespace kiv {

enum class TPanelStyle : uint8_t { Normal, Rounded };
enum class TPanelBorderStyle : uint8_t { bsNone, bsSingle };

class TKivPanel : public QWidget {
public:
  explicit TKivPanel(QWidget* pParent = nullptr);

  TColor GradientColor1 = clBtnFace;
  TColor GradientColor2 = clBtnFace;
  // clNone paints two colours.
  TColor GradientColor3 = clBtnFace;
  TGradientDirection Direction = TGradientDirection::gdVertical;
  bool GradientActive = false;
  int GetBorderWidth() const { return fBorderWidth; }
  void SetBorderWidth(int pValue);
  TPanelBorderStyle GetBorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TPanelBorderStyle pValue);
  // Bold and 1.2 times larger; takes effect when the panel is first shown.
  bool TextAsHeader = false;
  // The panel's own frame: (width - 1, width - 1) to the client size, empty when none is drawn.
  QRect FrameRect() const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;

private:
  int fBorderWidth = 0;
  TPanelBorderStyle fBorderStyle = TPanelBorderStyle::bsNone;
  bool fPrepared = false;
};

// Qt paints every widget in one buffered pass already; the switches are kept for callers.
class TCompositedPanel : public QWidget {
public:
  explicit TCompositedPanel(QWidget* pParent = nullptr);
  bool DoEraseBackGround = true;
  bool GetUseWSExComposited() const { return fUseWSExComposited; }
  void SetUseWSExComposited(bool pValue) { fUseWSExComposited = pValue; }

private:
  bool fUseWSExComposited = false;
};

class TCompositedScrollBox : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
};

class TKivRoundablePanel : public QWidget {
public:
  explicit TKivRoundablePanel(QWidget* pParent = nullptr);

  TPanelStyle GetStyle() const { return fStyle; }
  void SetStyle(TPanelStyle pValue);
  TColor GetBorderColor() const { return fBorderColor; }
  void SetBorderColor(TColor pValue);
  bool DrawFocusedState = false;
  bool GetShowShadow() const { return fShowShadow; }
  void SetShowShadow(bool pValue);
  TPanelBorderStyle GetBorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TPanelBorderStyle pValue);
  // The painted focus state; children that hold the focus inside the panel set it.
  bool Focused() const { return fFocused; }
  virtual void SetFocused(bool pValue);
  // The area inside the border (and above the shadow); layouts keep to it.
  QRect ClientArea() const;
  // Inactive border colour when disabled, else the border colour, as colours on screen.
  QColor EffectiveBorderColor() const;
  QColor PaintedBorderColor() const;

protected:
  virtual void UpdateRoundedRegion();
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;

private:
  void ApplyContentsMargins();
  void PaintShadow(QPainter& pPainter);
  TPanelStyle fStyle = TPanelStyle::Rounded;
  TColor fBorderColor = clActiveBorder;
  bool fFocused = false;
  bool fShowShadow = false;
  TPanelBorderStyle fBorderStyle = TPanelBorderStyle::bsSingle;
};

class TRoundStackPanel : public QWidget {
public:
  explicit TRoundStackPanel(QWidget* pParent = nullptr);
  TColor BorderColor = clActiveBorder;
  TPanelBorderStyle BorderStyle = TPanelBorderStyle::bsSingle;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
};

class TKivAutoHideForm;
class TThemeButton;

// A combo-box-like host: a one-line caption and a drop-down button that open and close a
// self-hiding form below the panel (above it when there is no room below).
class TKivPopupPanelBase : public TKivRoundablePanel {
public:
  explicit TKivPopupPanelBase(QWidget* pParent = nullptr);
  ~TKivPopupPanelBase() override;

  TKivAutoHideForm* GetPopupForm() const;
  // The form is not owned; the panel and its button become the form's triggers.
  virtual void SetPopup(TKivAutoHideForm* pForm);
  std::string GetText() const;
  // A different text shows the caption and fires CaptionChange; the same text does nothing.
  void SetText(const std::string& pValue);
  std::string GetTextHint() const;
  void SetTextHint(const std::string& pValue);
  bool GetReadOnly() const;
  // False enables the caption and shows it even when empty; true only disables it.
  void SetReadOnly(bool pValue);
  bool GetAutoHeight() const { return fAutoHeight; }
  void SetAutoHeight(bool pValue);
  TThemeButton* ComboButton() const { return fComboButton; }
  QLineEdit* CaptionEdit() const { return fCaptionLabel; }
  QWidget* CaptionPanel() const { return fCaptionPanel; }
  bool ApplyWidthToPopup = true;
  std::function<void(TKivPopupPanelBase* pSender)> OnPopupShow;
  std::function<void(TKivPopupPanelBase* pSender)> OnPopupHide;

  // Opens the popup, or closes it when it is open.
  virtual void DropDown();
  // Where the popup goes for a panel at pPanel (screen coordinates) inside pArea.
  static QPoint PopupPosition(const QRect& pPanel, const QSize& pPopup, const QRect& pArea);

protected:
  virtual void UpdateButtonTheme();
  virtual void PopupShow();
  virtual void PopupHide();
  virtual void CaptionChange() {}
  virtual void ReservedHandler() {}
  virtual void CaptionKeyDown(QKeyEvent*) {}
  void RecalcHeight();
  void ArrangeCaption();
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;

private:
  QPointer<QWidget> fPopup;
  TThemeButton* fComboButton;
  QLineEdit* fCaptionLabel;
  QWidget* fCaptionPanel;
  bool fAutoHeight = false;
};

template <class T>
class TKivPopupPanel : public TKivPopupPanelBase {
public:
  using TKivPopupPanelBase::TKivPopupPanelBase;
  T* Popup() const { return static_cast<T*>(GetPopupForm()); }
  void SetPopupForm(T* pForm) { SetPopup(pForm); }
};

enum class ToplevelPanelOpenMode : uint8_t { Duration, Popup, Hint };

// A panel placed on a form above its other controls that removes itself: after its duration
// (counted from its first paint), on a click on the form outside it (Popup), or when the mouse
// leaves it (Hint).
class TTopLevelPanel : public TKivRoundablePanel {
public:
  explicit TTopLevelPanel(QWidget* pOwner);
  ~TTopLevelPanel() override;

  ToplevelPanelOpenMode GetOpenMode() const { return fOpenMode; }
  // Hint also sets the duration to 500 ms.
  void SetOpenMode(ToplevelPanelOpenMode pValue);
  int GetDuration() const { return fDuration; }
  void SetDuration(int pValue) { fDuration = pValue; }
  bool TimerStarted() const { return fTimerStarted; }
  // Takes the panel away and repaints what it covered.
  void Remove();

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void StartTimer();
  QPointer<QWidget> fForm;

private:
  ToplevelPanelOpenMode fOpenMode = ToplevelPanelOpenMode::Duration;
  int fDuration = 0;
  bool fTimerStarted = false;
  bool fRemoving = false;
};

// A red two-pixel frame around a control of a form, for a while; the control inside stays
// visible and clickable.
class TControlHighlighter : public TTopLevelPanel {
public:
  TControlHighlighter(QWidget* pControl, QWidget* pForm);
  QWidget* HighlightedControl() const { return fControl; }

  // pDuration 0 keeps the frame until it is removed.
  static TControlHighlighter* HighlightControl(QWidget* pControl, int pDuration);
  static void UnhighlightControl(QWidget* pControl);
  static void ClearAllHighlights(QWidget* pParentForm);
  // The frame's bounds for the control now, in the form's coordinates.
  QRect Placement() const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  void Place();
  QPointer<QWidget> fControl;
};

// The widget at pIndex of the layout's order, or null when pIndex is past its end.
QWidget* GetFlowPanelControl(QLayout* pLayout, int pIndex);

} // namespace kiv
