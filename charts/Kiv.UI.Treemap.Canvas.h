// The raster target of a treemap job: direct pixel access for fills and cushions, a painter only
// for text and icons. Private to the job's units.
#pragma once

#include "charts/Kiv.Treemap.Types.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>

namespace kiv {

struct TTreemapCanvas {
  TTreemapCanvas(QImage* pImage, TPoint pOrigin, const QFont& pFont);
  ~TTreemapCanvas();
  TTreemapCanvas(const TTreemapCanvas&) = delete;
  TTreemapCanvas& operator=(const TTreemapCanvas&) = delete;

  static uint32_t ToPixel(TColor c) noexcept {
    return 0xFF000000u | (uint32_t(TTreemapColors::Red(c)) << 16) | (uint32_t(TTreemapColors::Green(c)) << 8) | uint32_t(TTreemapColors::Blue(c));
  }
  static QColor ToQColor(TColor c) { return QColor(TTreemapColors::Red(c), TTreemapColors::Green(c), TTreemapColors::Blue(c)); }

  // The part of a rectangle in picture coordinates that lies on the image, in image coordinates.
  bool Clip(const TRect& pRect, TRect& pOut) const noexcept;
  uint32_t* Row(int32_t y) noexcept { return reinterpret_cast<uint32_t*>(Bits + y * Stride); }
  void Fill(const TRect& pRect, TColor pColor) noexcept;
  // Null for an image without pixels.
  QPainter* Painter();
  const QFontMetrics& Metrics() const noexcept { return *FontMetrics; }

  QImage* Image;
  uchar* Bits = nullptr;
  qsizetype Stride = 0;
  int32_t Width = 0, Height = 0;
  // The picture coordinate shown at image pixel (0, 0).
  TPoint Origin;
  QFont Font;
  std::unique_ptr<QFontMetrics> FontMetrics;
  std::unique_ptr<QPainter> fPainter;
};

} // namespace kiv
