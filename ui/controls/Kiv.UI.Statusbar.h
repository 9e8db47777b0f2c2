// The status bar of the program's windows: panels that show a text (in the bar's font or their
// own), an image before it, a progress bar behind it, a hint and a cursor of their own, a click
// handler that turns the text into a link, and an embedded control. A panel takes a fixed width,
// the width of its text (AutoWidth) or a share of the width the others leave (AutoSize).
//
// Main thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QIcon;

namespace kiv {

class TKivStatusBar;

class TKivStatusPanel {
public:
  static constexpr int MaxLaidOutPanels = 128;
  static constexpr QColor LinkColor{77, 130, 184};

  TKivStatusPanel(TKivStatusBar& pBar, int pIndex) : fBar(&pBar), fIndex(pIndex) {}
  int Index() const noexcept { return fIndex; }

  // How presenters set a text: the first panel's text gets one leading blank.
  void ChangeText(const std::string& pText);
  void SetText(const std::string& pText);
  const std::string& GetText() const noexcept { return fText; }

  // pLink with a handler shows the text trimmed, underlined, in the link colour with a hand
  // cursor; otherwise the bar's font and the default cursor return.
  void SetClickHandler(std::function<void(TKivStatusPanel&)> pHandler, int pImageIndex, bool pFormatAsLink);
  // No hint, cursor, image, own font, progress or click handler.
  void Reset();
  bool HasClickHandler() const noexcept { return static_cast<bool>(fOnClick); }
  void Click();
  bool IsLink() const noexcept { return !fParentFont && fUnderline; }

  int GetImageIndex() const noexcept { return fImageIndex; }
  void SetImageIndex(int pValue);
  const std::string& GetHint() const noexcept { return fHint; }
  void SetHint(const std::string& pValue);
  Qt::CursorShape GetCursor() const noexcept { return fCursor; }
  void SetCursor(Qt::CursorShape pValue) { fCursor = pValue; }
  bool GetParentFont() const noexcept { return fParentFont; }
  void SetParentFont(bool pValue);
  QColor GetFontColor() const noexcept { return fFontColor; }
  bool GetUnderline() const noexcept { return fUnderline; }
  Qt::Alignment GetAlignment() const noexcept { return fAlignment; }
  void SetAlignment(Qt::Alignment pValue);

  // 0 to 1: a bar behind the text filled to that fraction; negative: none.
  double GetProgress() const noexcept { return fProgress; }
  void SetProgress(double pValue);
  // Drawn by the bar rather than as plain text: with progress, an image or a font of its own.
  bool IsOwnerDrawn() const noexcept { return fProgress >= 0 || !fParentFont || fImageIndex >= 0; }

  int GetWidth() const noexcept { return fWidth; }
  // Ignored for AutoSize and AutoWidth panels; held between MinWidth and MaxWidth.
  void SetWidth(int pValue);
  bool GetAutoSize() const noexcept { return fAutoSize; }
  void SetAutoSize(bool pValue);
  bool GetAutoWidth() const noexcept { return fAutoWidth; }
  void SetAutoWidth(bool pValue);
  int GetMinWidth() const noexcept { return fMinWidth; }
  void SetMinWidth(int pValue);
  int GetMaxWidth() const noexcept { return fMaxWidth; }
  void SetMaxWidth(int pValue);
  int GetIndent() const noexcept { return fIndent; }
  void SetIndent(int pValue);

  // Placed in the panel's rectangle; the bar becomes its parent and no other panel keeps it.
  QWidget* GetControl() const noexcept { return fControl; }
  void SetControl(QWidget* pControl);

private:
  friend class TKivStatusBar;
  void Changed(bool pAll);

  TKivStatusBar* fBar;
  int fIndex;
  std::string fText;
  std::string fHint;
  int fImageIndex = -1;
  Qt::CursorShape fCursor = Qt::ArrowCursor;
  bool fParentFont = true;
  QColor fFontColor;
  bool fUnderline = false;
  Qt::Alignment fAlignment = Qt::AlignLeft;
  std::function<void(TKivStatusPanel&)> fOnClick;
  int fWidth = 50;
  double fProgress = -1.0;
  QWidget* fControl = nullptr;
  bool fAutoSize = false;
  bool fAutoWidth = false;
  int fMaxWidth = 10000;
  int fMinWidth = 0;
  int fIndent = 0;
};

class TKivStatusBar : public QWidget {
public:
  explicit TKivStatusBar(QWidget* pParent = nullptr);
  ~TKivStatusBar() override;

  TKivStatusPanel& AddPanel();
  int PanelCount() const;
  // EArgumentOutOfRangeException outside 0 .. PanelCount() - 1.
  TKivStatusPanel& Panel(int pIndex);
  const TKivStatusPanel& Panel(int pIndex) const;

  // Lays the panels out anew: widths of the first 128 panels (the rest get no rectangle) and the
  // places of embedded controls.
  void UpdatePanels();
  // Empty for a panel that is not laid out.
  QRect PanelRect(int pIndex) const;
  // The first panel whose rectangle holds the point; -1 for none.
  int PanelAt(const QPoint& pPoint) const;
  // The width an AutoWidth panel asks for.
  int AutoWidthOf(const TKivStatusPanel& pPanel) const;

  // The picture of an image index; none draws no image.
  std::function<QIcon(int pIndex)> Images;
  // Draws owner-drawn panels instead of the bar's own drawing.
  std::function<void(TKivStatusBar& pBar, TKivStatusPanel& pPanel, QPainter& pPainter, const QRect& pRect)> OnDrawPanel;
  // A click outside any panel with a handler.
  std::function<void()> OnClick;
  // The hint shown over a panel without one.
  void SetBarHint(const std::string& pHint) { fBarHint = pHint; }
  const std::string& GetBarHint() const noexcept { return fBarHint; }
  // The hint that would show at the point.
  std::string HintAt(const QPoint& pPoint) const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  bool event(QEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  friend class TKivStatusPanel;
  void PanelChanged(TKivStatusPanel& pPanel, bool pAll);
  void DrawPanel(QPainter& pPainter, TKivStatusPanel& pPanel, const QRect& pRect);
  void UpdateCursor(const QPoint& pPoint);

  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fBarHint;
};

} // namespace kiv
