// Small picture controls: one image of an image list with its hot, pressed and disabled images
// and an overlay, optionally stretched; and the glyph bitmap that draws one character of a
// symbol font as a button image in one of four states.
#pragma once

#include "lib/core/Kiv.Sets.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace kiv {

// What an image control shows its images from.
class TKivImageListView {
public:
  virtual ~TKivImageListView() = default;
  virtual int Count() const = 0;
  virtual QSize ImageSize() const = 0;
  virtual QPixmap Image(int pIndex) const = 0;
};

// Images of one size kept in memory.
class TKivPixmapList : public TKivImageListView {
public:
  explicit TKivPixmapList(QSize pSize = QSize(16, 16)) : fSize(pSize) {}
  int Count() const override { return static_cast<int>(fImages.size()); }
  QSize ImageSize() const override { return fSize; }
  void SetImageSize(QSize pSize) { fSize = pSize; }
  QPixmap Image(int pIndex) const override;
  int Add(const QPixmap& pImage);
  void Clear() { fImages.clear(); }

private:
  QSize fSize;
  std::vector<QPixmap> fImages;
};

class TCustomKivImageFromImageList : public QWidget {
public:
  explicit TCustomKivImageFromImageList(QWidget* pParent = nullptr);

  static const char* Version();

  const TKivImageListView* ImageList() const { return fImageList; }
  void SetImageList(const TKivImageListView* pValue);
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int pValue);
  int HotImageIndex() const { return fHotImageIndex; }
  void SetHotImageIndex(int pValue);
  int PressedImageIndex() const { return fPressedImageIndex; }
  void SetPressedImageIndex(int pValue);
  int DisabledImageIndex() const { return fDisabledImageIndex; }
  void SetDisabledImageIndex(int pValue);
  int OverlayIndex() const { return fOverlayIndex; }
  void SetOverlayIndex(int pValue);
  bool Stretch() const { return fStretch; }
  void SetStretch(bool pValue);
  bool CenterVertically() const { return fCenterVertically; }
  void SetCenterVertically(bool pValue);
  // The index drawn now.
  int CurrentImageIndex() const { return fCurrentImageIndex; }

  // Where the current image is drawn in a client area of pClient for images of pImage: scaled
  // only outside 0.98 to 1.2 (with Stretch), centred, at the top unless centred vertically.
  static QRect ImageRect(QSize pClient, QSize pImage, bool pStretch, bool pCenterVertically);

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

protected:
  void UpdateCurrentImage();
  void paintEvent(QPaintEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  const TKivImageListView* fImageList = nullptr;
  int fCurrentImageIndex = -1;
  int fOverlayIndex = -1;
  int fDisabledImageIndex = -1;
  int fHotImageIndex = -1;
  int fPressedImageIndex = -1;
  bool fIsHot = false;
  bool fPressed = false;
  bool fStretch = false;
  int fImageIndex = -1;
  bool fCenterVertically = true;
};

class TKivImageFromImageList : public TCustomKivImageFromImageList {
public:
  using TCustomKivImageFromImageList::TCustomKivImageFromImageList;
};

enum class TKivImageFromCharState : uint8_t { bsNormal, bsHot, bsPressed, bsDisabled };
enum class TKivStyleElement : uint8_t { seFont, seClient, seBorder };
using TKivStyleElements = TSet<TKivStyleElement>;

// An off-screen bitmap for one glyph. The caller sets size and font, then paints.
class TKivImageFromChar {
public:
  explicit TKivImageFromChar(const QWidget* pStyledControl = nullptr);

  void SetSize(int pWidth, int pHeight);
  QFont& Font() { return fFont; }
  QImage& Bitmap() { return fBitmap; }

  Qt::BrushStyle BrushStyle = Qt::SolidPattern;
  QColor ColorBackground;
  QColor ColorNormal{128, 128, 128};
  QColor ColorDisabled;
  QColor ColorHot;
  QColor ColorPressed;
  TKivStyleElements StyleElements{TKivStyleElement::seFont, TKivStyleElement::seClient, TKivStyleElement::seBorder};

  // Fills the bitmap with the brush of the last paint.
  void Clear();
  // Draws pSymbol at (pLeft, pTop), or centred when both are 0.
  void Paint(char32_t pSymbol, TKivImageFromCharState pState, int pTop = 0, int pLeft = 0);
  // The colours a paint in pState uses: text and background.
  std::pair<QColor, QColor> Colors(TKivImageFromCharState pState) const;

private:
  const QWidget* fStyledControl;
  QImage fBitmap;
  QFont fFont;
  QColor fBrushColor;
};

} // namespace kiv
