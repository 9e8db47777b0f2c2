// Layout pieces of the windows: a splitter whose bars paint themselves in one of four styles with an
// optional grip and report the end of a drag; a collapsible side pane with a toggle strip at its
// edge; and a binder that keeps the height (or width) of some controls equal to that of a source.
// Pane sizes pass in and out at 96 dpi, so a size stored on one screen restores on another.
// Main thread only.
#pragma once

#include "ui/controls/Kiv.GraphicsUtils.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace kiv {

enum class TSplitterStyle : uint8_t { SingleLine, Filled, Empty, Gradient };
// The side of its pane the bar sits on: left of a pane right of it, and so on.
enum class TSplitterAlign : uint8_t { alLeft, alRight, alTop, alBottom };

class TKivSplitter : public QSplitter {
public:
  explicit TKivSplitter(Qt::Orientation pOrientation, QWidget* pParent = nullptr);

  TSplitterStyle GetStyle() const { return fStyle; }
  void SetStyle(TSplitterStyle pValue);
  bool GetShowGrip() const { return fShowGrip; }
  void SetShowGrip(bool pValue);
  // The outer colour of the gradient style.
  TColor GradientColor = clNone;
  TColor GetColor() const { return fColor; }
  void SetColor(TColor pValue);
  // Left for a horizontal splitter, top for a vertical one, unless set.
  TSplitterAlign GetAlign() const { return fAlign; }
  void SetAlign(TSplitterAlign pValue);
  // After the user ended a drag of a bar.
  std::function<void(TKivSplitter* pSender)> OnStopSizing;

  // The size of pane pIndex at 96 dpi, and setting it (the next pane gives or takes the room).
  int GetPaneSize(int pIndex) const;
  void SetPaneSize(int pIndex, int pSize96);

  // The bar's colour from the palette: the panel colour turned a little towards its contrast.
  void UpdateColor();
  // Paints a bar of pSize (client origin 0, 0) as a bar of this splitter does.
  static void PaintBar(QPainter& pPainter, const QSize& pSize, TSplitterStyle pStyle, bool pShowGrip, TColor pColor,
                       TColor pGradientColor, TSplitterAlign pAlign, const QWidget* pScaleOf);

protected:
  QSplitterHandle* createHandle() override;
  void changeEvent(QEvent* pEvent) override;

private:
  friend class TKivSplitterHandle;
  TSplitterStyle fStyle = TSplitterStyle::SingleLine;
  bool fShowGrip = false;
  TColor fColor = clActiveBorder;
  TSplitterAlign fAlign;
  bool fUpdatingColor = false;
};

// A side pane that closes to a narrow strip. The strip at its right edge (the whole control while
// closed) opens and closes it; while closed it shows CollapsedText. Placed in a TKivSplitter and
// given as its splitter, the pane reopens at the width the user last dragged it to, and its bar
// is enabled only while the pane is open.
class TKivSplitView : public QWidget {
public:
  explicit TKivSplitView(QWidget* pParent = nullptr);

  // Holds the pane's controls.
  QWidget* Content() const { return fContent; }
  bool Opened() const { return fOpened; }
  void Open();
  void Close();
  // Pixels at 96 dpi.
  int GetOpenedWidth() const { return fOpenedWidth; }
  void SetOpenedWidth(int pValue);
  int GetCompactWidth() const { return fCompactWidth; }
  std::string CollapsedText;
  TKivSplitter* GetSplitter() const { return fSplitter; }
  // The splitter must hold this view.
  void SetSplitter(TKivSplitter* pSplitter);
  std::function<void(TKivSplitView* pSender)> OnOpened;
  std::function<void(TKivSplitView* pSender)> OnClosed;

  bool MouseOver() const { return fMouseOver; }
  void SetMouseOver(bool pValue);
  // The toggle strip in client coordinates.
  QRect GetToggleRect() const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  bool event(QEvent* pEvent) override;

private:
  void ApplyState();
  int SplitterIndex() const;
  QWidget* fContent;
  QPointer<TKivSplitter> fSplitter;
  bool fOpened = true;
  bool fMouseOver = false;
  int fOpenedWidth = 200;
  int fCompactWidth = 22;
};

enum class TControlBinderMode : uint8_t { ApplyWidth, ApplyHeight };

// Keeps the destination controls as high (or wide) as the source, on every resize of the source.
class TControlBinder : public QObject {
public:
  explicit TControlBinder(QObject* pOwner = nullptr);
  ~TControlBinder() override;

  QWidget* GetSource() const { return fSource; }
  // The previous source is let go; the sizes are applied at once.
  void SetSource(QWidget* pSource);
  TControlBinderMode Mode = TControlBinderMode::ApplyHeight;
  void Add(QWidget* pControl);
  void Remove(QWidget* pControl);
  const std::vector<QPointer<QWidget>>& DestinationControls() const { return fDestinationControls; }
  void ApplySizeValues();

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  QPointer<QWidget> fSource;
  std::vector<QPointer<QWidget>> fDestinationControls;
};

} // namespace kiv
