// Panels the program's controls stand on: a panel with a gradient, a header text and a thin
// frame; panels painted in one pass against flicker; a panel with a self-painted single-line
// border, optionally rounded, with a focus colour and a faded shadow; and a rounded filled stack.
#pragma once

#include "Kiv.GraphicsUtils.h"

#include <QScrollArea>
#include <QWidget>

#include <cstdint>

class QLayout;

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

// The widget at pIndex of the layout's order, or null when pIndex is past its end.
QWidget* GetFlowPanelControl(QLayout* pLayout, int pIndex);

} // namespace kiv
