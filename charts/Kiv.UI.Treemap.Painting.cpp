// How a treemap job paints: flat and bevelled cells, cushions, captions, the files-rest cell and
// the legend.
#include "charts/Kiv.UI.Treemap.Canvas.h"
#include "charts/Kiv.UI.Treemap.Worker.h"

#include "lib/core/Kiv.Localization.h"

#include <algorithm>

namespace kiv {

// ---- Canvas ----

TTreemapCanvas::TTreemapCanvas(QImage* pImage, TPoint pOrigin, const QFont& pFont)
    : Image(pImage), Origin(pOrigin), Font(pFont) {
  // Without pixels Bits stays null and the size stays 0, so fills write nothing and Painter
  // returns null, yet text can still be measured.
  if (Image && !Image->isNull()) {
    // The pointer and stride are kept for the canvas's whole life, so the image must be neither
    // reassigned nor destroyed while the canvas exists.
    Bits = Image->bits();
    Stride = Image->bytesPerLine();
    Width = Image->width();
    Height = Image->height();
    // Measuring against the image uses its resolution, so measured widths match what the painter
    // draws there.
    FontMetrics = std::make_unique<QFontMetrics>(Font, Image);
  } else {
    FontMetrics = std::make_unique<QFontMetrics>(Font);
  }
}

// A QPainter has to end while its paint device is still alive, so the canvas must go before its
// image does.
TTreemapCanvas::~TTreemapCanvas() { fPainter.reset(); }

// Moves the rectangle by the origin and cuts it to the image. With Origin.X 100 and Width 200, the
// span 50 to 180 becomes -50 to 80 and then 0 to 80. On false, pOut still holds numbers that must
// not be used.
bool TTreemapCanvas::Clip(const TRect& r, TRect& out) const noexcept {
  out.Left = std::max(r.Left - Origin.X, 0);
  out.Top = std::max(r.Top - Origin.Y, 0);
  out.Right = std::min(r.Right - Origin.X, Width);
  out.Bottom = std::min(r.Bottom - Origin.Y, Height);
  return !out.IsEmpty();
}

void TTreemapCanvas::Fill(const TRect& pRect, TColor pColor) noexcept {
  TRect c;
  if (!Clip(pRect, c)) return;
  const uint32_t px = ToPixel(pColor);
  for (int32_t y = c.Top; y < c.Bottom; ++y) std::fill(Row(y) + c.Left, Row(y) + c.Right, px);
}

// Created at the first text or icon and then reused, so a picture of plain fills needs no painter.
QPainter* TTreemapCanvas::Painter() {
  if (!fPainter && Bits) {
    fPainter = std::make_unique<QPainter>(Image);
    fPainter->setFont(Font);
    // From here on painter calls take picture coordinates, whereas Row and the pixel loops take
    // image coordinates.
    fPainter->translate(-Origin.X, -Origin.Y);
  }
  return fPainter.get();
}

// ---- Light models ----

double TCushionShading::CushionFactor(double nx, double ny) noexcept {
  // The dot product of the surface normal (nx, ny, 1) with a light vector of length about one,
  // divided by the normal's length. A flat spot gives 0.9759, an intensity of about 209.8 and a
  // factor of about 0.98. ShadeCushion has the same formula unrolled, so a change belongs in both.
  double cosa = (0.09759 * nx - 0.19518 * ny + 0.9759) / std::sqrt(nx * nx + ny * ny + 1);
  // With the cosine held to at most 1 and the intensity to at least 0, the factor stays between
  // 40/255 and 1.
  cosa = std::min(cosa, 1.0);
  double intensity = std::max(215 * cosa, 0.0);
  return (intensity + 40) / 255;
}

namespace {

// A zero vector is left as it is, which avoids a division by zero.
inline void Normalize(float v[3]) noexcept {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0) return;
  for (int i = 0; i < 3; ++i) v[i] /= len;
}

// Raises by repeated squaring: exponent 5 is binary 101, so the base and its fourth power are
// multiplied in. Exponent 0 gives 1, and a negative exponent gives the reciprocal, or 0 for a base
// of 0.
inline float IntPower(float pBase, int32_t pExponent) noexcept {
  if (pExponent < 0) return pBase == 0 ? 0.0f : 1.0f / IntPower(pBase, -pExponent);
  float r = 1;
  for (int32_t e = pExponent; e > 0; e >>= 1) {
    if (e & 1) r *= pBase;
    pBase *= pBase;
  }
  return r;
}

// The light sums can leave the range 0 to 1: 1.2 becomes 306 and is cut to 255, a negative sum
// becomes 0.
int32_t ToChannel(double v) noexcept { return std::clamp(RoundInt(v * 255), 0, 255); }

} // namespace

// Turns the properties into the form the pixel loop needs. Coefficients and colours are
// percentages, so 40 becomes 0.4.
TCushionShading::TLighting TCushionShading::TLighting::From(const TPhongProperties& p) {
  TLighting t{};
  t.L[0] = p.GetPhongLightVectorX();
  t.L[1] = p.GetPhongLightVectorY();
  t.L[2] = p.GetPhongLightVectorZ();
  t.V[0] = p.GetPhongViewVectorX();
  t.V[1] = p.GetPhongViewVectorY();
  t.V[2] = p.GetPhongViewVectorZ();
  // Both vectors must have length one, because PhongShade takes their dot products as cosines.
  Normalize(t.L);
  Normalize(t.V);
  t.ka = p.GetPhongAmbientCoeff() / 100.0f;
  t.kd = p.GetPhongDiffuseCoeff() / 100.0f;
  t.ks = p.GetPhongSpecularCoeff() / 100.0f;
  t.Shininess = p.GetPhongShininess();
  t.DifferentLayerColors = p.GetPhongDifferentLayerColors();
  const int32_t ambient[3] = {p.GetPhongAmbientColorR(), p.GetPhongAmbientColorG(), p.GetPhongAmbientColorB()};
  const int32_t diffuse[3] = {p.GetPhongDiffuseColorR(), p.GetPhongDiffuseColorG(), p.GetPhongDiffuseColorB()};
  const int32_t specular[3] = {p.GetPhongSpecularColorR(), p.GetPhongSpecularColorG(), p.GetPhongSpecularColorB()};
  for (int i = 0; i < 3; ++i) {
    t.Ambient[i] = ambient[i] / 100.0f;
    t.Diffuse[i] = diffuse[i] / 100.0f;
    t.Specular[i] = specular[i] / 100.0f;
  }
  return t;
}

namespace {

// Inlined into the pixel loop.
inline void PhongShade(const TCushionShading::TLighting& t, double gx, double gy, const int rgb[3], int pOut[3]) noexcept {
  float N[3] = {static_cast<float>(gx), static_cast<float>(gy), 1.0f};
  Normalize(N);
  // The cosine between normal and light; it is not clamped here, so a surface turned away lowers
  // the sum until ToChannel cuts it.
  const float d = N[0] * t.L[0] + N[1] * t.L[1] + N[2] * t.L[2];
  float R[3];
  // The light direction mirrored at the normal; the closer it lies to the view vector, the
  // stronger the highlight.
  for (int i = 0; i < 3; ++i) R[i] = 2 * d * N[i] - t.L[i];
  // An odd exponent keeps a negative base negative, as -0.5 cubed is -0.125; such a highlight
  // counts as none.
  const float spec = std::max(IntPower(R[0] * t.V[0] + R[1] * t.V[1] + R[2] * t.V[2], t.Shininess), 0.0f);
  for (int i = 0; i < 3; ++i) {
    double v;
    // With this set, the cell's colour drives the ambient and diffuse parts and the highlight is
    // the same for the three channels. Otherwise the configured colours are used and rgb has no
    // effect.
    if (t.DifferentLayerColors) {
      double c = rgb[i] / 255.0;
      v = c * t.ka + c * t.kd * d + t.ks * spec;
    } else {
      v = t.Ambient[i] * t.ka + t.Diffuse[i] * t.kd * d + t.ks * t.Specular[i] * spec;
    }
    pOut[i] = ToChannel(v);
  }
}

} // namespace

// Shades a single pixel through the same function as the cushion loop, so both give the same
// colour for the same slope.
void TCushionShading::PhongPixel(const TLighting& t, double gx, double gy, TColor pColor, int pOut[3]) noexcept {
  const int rgb[3] = {TTreemapColors::Red(pColor), TTreemapColors::Green(pColor), TTreemapColors::Blue(pColor)};
  PhongShade(t, gx, gy, rgb, pOut);
}

// ---- Cells ----

TRect TTreemapWorkItem::VisibleWindow() const noexcept {
  // The client area moved by the scroll offset, in picture coordinates like the cells it is
  // compared with.
  return TRect{fScrollOffset.X, fScrollOffset.Y, fScrollOffset.X + fClientRect.Width(),
               fScrollOffset.Y + fClientRect.Height()};
}

// Needs a canvas, so whatever reserves a header or places a caption can run only while fCanvas is
// set.
int32_t TTreemapWorkItem::TextHeight() { return fCanvas->Metrics().height(); }

void TTreemapWorkItem::FireAfterDrawItem(const TRect& R, const TTreemapItem& pItem) {
  // Tested before Painter is called, so a job without a handler does not create a painter for
  // this.
  if (!fOnAfterDrawItem) return;
  if (QPainter* p = fCanvas->Painter()) fOnAfterDrawItem(this, *p, R, pItem, this);
}

// Draws the children of one node at layer L. They must already be sorted and placed by LayoutNode,
// which descends into them only afterwards.
void TTreemapWorkItem::DrawChildren(int32_t L, const TCushionSurface& S, TSortArray& pChildren) {
  const TRect visible = VisibleWindow();
  const bool cushion = IsCushionAlgorithm(fPaintAlgorithm);
  const bool showLeafs = fFlags.Contains(TTreemapFlag::tmfShowLeafs);
  bool containerFound = false;
  for (size_t k = 0; k < pChildren.size(); ++k) {
    const TSortArrayElement& child = pChildren[k];
    // LayoutNode gives dropped children a size of 0. The negated form also skips a size that is
    // not a number.
    if (!(child.Width > 0 && child.Height > 0)) continue;
    // A node's cells can cover the whole picture; an outdated job need not finish them.
    if (IsOutdated()) return;
    TRect rect = ChildRect(child);
    // Takes back the one-pixel inset LayoutNode made for this style, so neighbouring cells overlap
    // by one pixel. FindHintElement shifts its rectangles the same way and must stay in step.
    if (fPaintAlgorithm == TPaintAlgorithm::paBevelStyle) {
      --rect.Left;
      --rect.Top;
    }
    // On screen, cells outside the window are skipped; a printed picture gets them too.
    if (!fPrinterCanvas && !rect.IntersectsWith(visible)) continue;
    if (cushion) DrawCushion(rect, S, L, child.Data, false);
    if (child.Data.Value <= 0 || !IsLargeEnough(rect)) continue;
    // DrawLegend derives its number of levels from this, so only cells that pass the size test
    // count.
    fDeepestLayer = std::max(fDeepestLayer, L);
    if (showLeafs || child.Data.HasChildren) {
      DrawCell(rect, child.Data, L, false, false);
      continue;
    }
    // Without leaf cells the files of the node are one cell.
    int64_t total = 0;
    // Sums the files of the whole node, not just those from k on, since one caption stands for
    // them together.
    for (const TSortArrayElement& e : pChildren)
      if (!e.Data.HasChildren) total += e.Data.Value;
    if (!containerFound)
      for (size_t j = k; j < pChildren.size() && !containerFound; ++j) containerFound = pChildren[j].Data.HasChildren;
    // When no directory follows, the files are drawn once in this rectangle and the loop ends. For
    // a directory of 50 and files of 30 and 20, that happens at k = 1 with a total of 50.
    if (!containerFound) {
      DrawFilesRest(rect, total, child.Data.Color);
      break;
    }
    if (k == 0) DrawFilesRest(rect, total, child.Data.Color);
  }
}

void TTreemapWorkItem::FillPaddingPattern(const TRect& R, TColor A, TColor B) {
  // Without padding and with a minimum size of at most 1, the pattern is left out. RenderCushion
  // tests the same condition for containers.
  if (fPadding == 0 && fMinimumSize <= 1) return;
  TRect c;
  if (!fCanvas->Clip(R, c)) return;
  const uint32_t a = TTreemapCanvas::ToPixel(A), b = TTreemapCanvas::ToPixel(B);
  for (int32_t y = c.Top; y < c.Bottom; ++y) {
    uint32_t* row = fCanvas->Row(y);
    // C++ keeps the sign of the dividend, so -1 % 3 is -1; adding 3 and taking the remainder again
    // gives 2. Picture coordinates keep the pattern fixed to the picture while it scrolls.
    const int32_t py = ((y + fCanvas->Origin.Y) % 3 + 3) % 3;
    for (int32_t x = c.Left; x < c.Right; ++x) {
      const int32_t px = ((x + fCanvas->Origin.X) % 3 + 3) % 3;
      // One pixel of B in the middle of each 3 by 3 tile of A.
      row[x] = (px == 1 && py == 1) ? b : a;
    }
  }
}

namespace {

// Hatch lines repeat every eight pixels of the picture, also for negative coordinates: at (3, 11)
// x - y is -8, which lies on a line. Other styles count as solid foreground.
bool HatchAt(TBrushStyle s, int32_t x, int32_t y) noexcept {
  auto m8 = [](int32_t v) { return ((v % 8) + 8) % 8 == 0; };
  switch (s) {
  case TBrushStyle::bsHorizontal: return m8(y);
  case TBrushStyle::bsVertical: return m8(x);
  case TBrushStyle::bsFDiagonal: return m8(x - y);
  case TBrushStyle::bsBDiagonal: return m8(x + y);
  case TBrushStyle::bsCross: return m8(x) || m8(y);
  case TBrushStyle::bsDiagCross: return m8(x - y) || m8(x + y);
  default: return true;
  }
}

} // namespace

void TTreemapWorkItem::DrawRaisedEdge(const TRect& R) {
  // The raised edge of the classic 3-D look: light top-left, dark bottom-right, two bands.
  static const TColor light[2] = {TTreemapColors::RGB(227, 227, 227), TTreemapColors::RGB(255, 255, 255)};
  static const TColor dark[2] = {TTreemapColors::RGB(105, 105, 105), TTreemapColors::RGB(160, 160, 160)};
  for (int band = 0; band < 2; ++band) {
    TRect r = ShrinkRect(R, band);
    if (r.IsEmpty()) return;
    // Light edges come first and dark ones second, so the top right and bottom left corners end up
    // dark.
    fCanvas->Fill(TRect{r.Left, r.Top, r.Right, r.Top + 1}, light[band]);
    fCanvas->Fill(TRect{r.Left, r.Top, r.Left + 1, r.Bottom}, light[band]);
    fCanvas->Fill(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, dark[band]);
    fCanvas->Fill(TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, dark[band]);
  }
}

// Paints from the outside in: each smaller fill covers the middle of the one before, and what
// stays visible forms the border and bevel. Cushion styles return at once, as RenderCushion paints
// their cells.
void TTreemapWorkItem::DrawCell(TRect R, const TTreemapItem& pItem, int32_t, bool pBackgroundOnly, bool pSkipSizeTest) {
  if (IsCushionAlgorithm(fPaintAlgorithm)) return;
  const bool bevel = fPaintAlgorithm == TPaintAlgorithm::paBevelStyle;
  // Tests the area left for content, not the whole cell. The amounts match the shrinking below:
  // three borders for the bevel style, otherwise one border and two bevel widths.
  if (!pSkipSizeTest && !IsLargeEnough(ShrinkRect(R, bevel ? 3 * fBorder : fBorder + 2 * fBevelWidth))) return;
  const bool highlight = fFlags.Contains(TTreemapFlag::tmfHighlightCellBorders);
  const TColor f1 = highlight ? TTreemapColors::GetReducedColor(pItem.Color, 0.12) : pItem.Color;
  fCanvas->Fill(R, f1);
  const TRect R1 = ShrinkRect(R, fBorder);
  // LayoutNode asks for this before placing a node's children; it gets the pattern but no caption.
  if (pBackgroundOnly) {
    FillPaddingPattern(R1, pItem.Color, TTreemapColors::Black);
  } else if (!bevel) {
    const TColor f2 = highlight ? TTreemapColors::GetReducedColor(pItem.Color, 0.1) : pItem.Color;
    // A cell 40 wide with a border of 1 and a bevel of 2 gives R1 a width of 38, R2 34 and R3 30.
    TRect R2 = R1;
    if (fBevelWidth != 0 && fBorder > 0) R2 = ShrinkRect(R2, fBevelWidth);
    if (fBevelWidth != 0) fCanvas->Fill(R2, f2);
    const TRect R3 = ShrinkRect(R2, fBevelWidth);
    fCanvas->Fill(R3, pItem.Color);
    DrawCaptionAndImage(R3, pItem, true);
  } else {
    // A clear brush fills nothing, so the colour of the first fill stays visible.
    if (pItem.BrushStyle == TBrushStyle::bsSolid) {
      fCanvas->Fill(R1, pItem.Color);
    } else if (pItem.BrushStyle != TBrushStyle::bsClear) {
      TRect c;
      if (fCanvas->Clip(R1, c)) {
        const uint32_t fg = TTreemapCanvas::ToPixel(pItem.Color), bg = TTreemapCanvas::ToPixel(pItem.BrushBkColor);
        for (int32_t y = c.Top; y < c.Bottom; ++y) {
          uint32_t* row = fCanvas->Row(y);
          for (int32_t x = c.Left; x < c.Right; ++x)
            row[x] = HatchAt(pItem.BrushStyle, x + fCanvas->Origin.X, y + fCanvas->Origin.Y) ? fg : bg;
        }
      }
    }
    DrawRaisedEdge(R1);
    DrawCaptionAndImage(ShrinkRect(R1, 2 * fBorder), pItem, true);
  }
  FireAfterDrawItem(R1, pItem);
}

// ---- Captions ----

void TTreemapWorkItem::DrawCaptionText(const TRect& T, const std::string& pText, TColor pColor) {
  QPainter* p = fCanvas->Painter();
  if (!p || T.IsEmpty()) return;
  const QString text = QString::fromStdString(pText);
  // Only tmShowPossible shortens the text with an ellipsis; otherwise the clip rectangle cuts it.
  const QString shown =
      fTextMode == TTextMode::tmShowPossible ? fCanvas->Metrics().elidedText(text, Qt::ElideRight, T.Width()) : text;
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  // The painter is shared by the whole canvas, so clip and pen must be restored or they would
  // affect later captions and icons.
  p->save();
  p->setClipRect(QRect(T.Left, T.Top, T.Width(), T.Height()));
  if (!TTreemapColors::IsDark(pColor)) {
    // A light text gets a black shadow below and to the right.
    const int32_t d = Scaled(1);
    p->setPen(Qt::black);
    p->drawText(QRect(T.Left + d, T.Top + d, T.Width() - d, T.Height() - d), flags, shown);
  }
  p->setPen(TTreemapCanvas::ToQColor(pColor));
  p->drawText(QRect(T.Left, T.Top, T.Width(), T.Height()), flags, shown);
  p->restore();
}

void TTreemapWorkItem::DrawCaptionAndImage(const TRect& R, const TTreemapItem& pItem, bool pWithImages) {
  if (fCachedElementsRoot && pItem.ID == fCachedElementsRoot->Data.ID && !fFlags.Contains(TTreemapFlag::tmfShowRoot))
    return;
  const int32_t e = Scaled(1);
  int32_t iw = 0, ih = 0, index = -1;
  // Elements without an ID, such as legend swatches, get no icon.
  if (pWithImages && fImages && pItem.ID != NoTreemapElement) {
    iw = fImages->Width() + e;
    ih = fImages->Height() + e;
    if (iw < R.Width() && ih <= R.Height()) {
      // The handler starts from index 0 and refuses an icon by setting a negative one. Without a
      // handler the index stays -1, and the icon's space goes back to the text.
      if (fOnGetImageIndex) {
        index = 0;
        fOnGetImageIndex(this, pItem, this, index);
      }
    }
    if (index < 0) iw = ih = 0;
  }
  // Icons are printed at 0.8 of their size, and the text moves left to match.
  const int32_t iconPart = fPrinterCanvas ? RoundInt(iw * 0.8) : iw;
  const TRect T{R.Left + iconPart + e, R.Top + e, R.Right, R.Bottom};
  const bool wanted = pItem.ID == NoTreemapElement ||
                      (pItem.HasChildren ? fFlags.Contains(TTreemapFlag::tmfShowNonLeafCaptions)
                                         : fFlags.Contains(TTreemapFlag::tmfShowLeafCaptions));
  if (!wanted) return;
  const int32_t th = TextHeight();
  // Returning here drops the icon too, so a cell too low for a line of text shows neither.
  if (th >= R.Height()) return;
  bool draw = true;
  // In this mode a caption appears whole or not at all; the icon below is drawn either way.
  if (fTextMode == TTextMode::tmDontShow)
    draw = fCanvas->Metrics().horizontalAdvance(QString::fromStdString(pItem.Caption)) + iw < R.Width();
  if (draw) {
    TColor color = IsCushionAlgorithm(fPaintAlgorithm) || TTreemapColors::IsDark(pItem.Color) ? TTreemapColors::White : TTreemapColors::Black;
    DrawCaptionText(T, pItem.Caption, color);
  }
  if (fImages && iw > 0) {
    const QImage* icon = fImages->Image(index);
    QPainter* p = fCanvas->Painter();
    if (icon && p) {
      // On screen the icon is centred on the text line: a line of 21 and an icon height of 17 move
      // it down by 2.
      if (fPrinterCanvas)
        p->drawImage(QRect(R.Left + e, R.Top + e, RoundInt(iw * 0.8), RoundInt(ih * 0.8)), *icon);
      else
        p->drawImage(QPoint(R.Left + e, R.Top + e + RoundInt((std::max(th, ih) - ih) / 2.0)), *icon);
    }
  }
}

// Draws the icon and caption that stand for a node's files together. It fills no background;
// pColor serves only as the ground behind the icon.
void TTreemapWorkItem::DrawFilesRest(const TRect& R, int64_t pTotal, TColor pColor) {
  const int32_t e = Scaled(1);
  const bool captions = fFlags.Contains(TTreemapFlag::tmfShowLeafCaptions);
  const int32_t th = TextHeight();
  QPainter* p = fCanvas->Painter();
  if (!p) return;
  int32_t iw = 0;
  if (fImageRest && captions && fImageRest->Image(0)) {
    iw = Scaled(fImageRest->Width()) + e;
    const int32_t ih = Scaled(fImageRest->Height()) + e;
    if (iw < R.Width() && ih < R.Height() && th < R.Height()) {
      // Icon and ground are joined at the original size and then scaled together, so transparent
      // parts show the cell colour.
      QImage tile(fImageRest->Width(), fImageRest->Height(), QImage::Format_RGB32);
      tile.fill(TTreemapCanvas::ToQColor(pColor));
      {
        // The inner block ends this painter before the tile itself is drawn.
        QPainter tp(&tile);
        tp.drawImage(0, 0, *fImageRest->Image(0));
      }
      p->drawImage(QRect(R.Left + e, R.Top + e, iw - e, ih - e), tile);
    }
  }
  if (!captions || th >= R.Height()) return;
  const QString text = QString::fromStdString(fCaptionRest + " " + std::to_string(pTotal));
  // Without an icon list the caption needs room only for its words; the clip may cut off the
  // number.
  int32_t x;
  if (fImageRest) x = R.Left + iw + e;
  else if (fCanvas->Metrics().horizontalAdvance(QString::fromStdString(fCaptionRest)) < R.Width()) x = R.Left + e;
  else return;
  p->save();
  p->setClipRect(QRect(R.Left, R.Top, R.Width(), R.Height()));
  p->setPen(Qt::black);
  // Drawing at a point places the baseline there, so the ascent is added to put the text's top at
  // the margin.
  p->drawText(QPoint(x, R.Top + e + fCanvas->Metrics().ascent()), text);
  p->restore();
}

// ---- Cushions ----

namespace {

// Adds a parabola that is 0 at both edges and highest in the middle, once per axis. For 0 to 100
// and k = 2, X grows by 2 and X2 falls by 0.02, so the slope 2 * X2 * x + X runs from 2 through 0
// at x = 50 to -2. The constant term is dropped because shading needs only slopes.
void AddRidgeTerms(TCushionSurface& s, const TRect& R, double k) noexcept {
  if (R.Width() > 0) {
    s.X += k * (R.Right + R.Left) / R.Width();
    s.X2 -= k / R.Width();
  }
  if (R.Height() > 0) {
    s.Y += k * (R.Bottom + R.Top) / R.Height();
    s.Y2 -= k / R.Height();
  }
}

} // namespace

// Ridges get flatter with depth: at a scale of 75, layer 2 uses 0.5625. The powers are cached as
// layers are reached and hold only for the fCushionScale they were computed with.
void TTreemapWorkItem::AddRidges(TCushionSurface& s, const TRect& R, int32_t L) {
  if (L < 0) L = 0;
  while (fRidgeScale.size() <= static_cast<size_t>(L)) fRidgeScale.push_back(std::pow(fCushionScale / 100.0, fRidgeScale.size()));
  const double h = std::min<double>(fCushionHeight, fCushionHeight / 100.0 * fRidgeScale[static_cast<size_t>(L)]);
  // A parabola with factor k peaks at a quarter of k times the width, so 4 * h makes the peak h
  // times the width.
  AddRidgeTerms(s, R, 4 * h);
}

// The surface comes by value: the child's ridges go into a copy, and its siblings start again from
// the parent's surface.
void TTreemapWorkItem::DrawCushion(const TRect& R, TCushionSurface s, int32_t L, const TTreemapItem& pItem,
                                   bool pSkipSizeTest) {
  AddRidges(s, R, L);
  RenderCushion(R, s, L, false, pItem, pSkipSizeTest);
}

void TTreemapWorkItem::RenderCushion(const TRect& R, const TCushionSurface& s, int32_t L, bool pBackgroundOnly,
                                     const TTreemapItem& pItem, bool pSkipSizeTest) {
  if (!pSkipSizeTest && !IsLargeEnough(R)) return;
  // With these settings a container's own cushion is left out, whether shaded or patterned.
  if (pItem.HasChildren && fPadding == 0 && fMinimumSize <= 1) return;
  fDeepestLayer = std::max(fDeepestLayer, L);
  if (R.IsEmpty()) return;
  if (pBackgroundOnly) {
    // The colours are swapped compared with DrawCell: dots of the item's colour on black.
    FillPaddingPattern(R, TTreemapColors::Black, pItem.Color);
    return;
  }
  // The shading covers every pixel of R, so the pattern below it is left out.
  ShadeCushion(R, s, pItem.Color);
  // Smoothing must come before the caption, or the text would be blurred with the cushion.
  if (fPaintAlgorithm == TPaintAlgorithm::paCushionPhong) SmoothRect(R);
  DrawCaptionAndImage(R, pItem, false);
}

void TTreemapWorkItem::ShadeCushion(const TRect& R, const TCushionSurface& s, TColor pColor) {
  TRect c;
  if (!fCanvas->Clip(R, c)) return;
  // Slopes are defined in picture coordinates, so the origin is added back; the 0.5 samples each
  // pixel at its centre.
  const int32_t ox = fCanvas->Origin.X, oy = fCanvas->Origin.Y;
  const int r = TTreemapColors::Red(pColor), g = TTreemapColors::Green(pColor), b = TTreemapColors::Blue(pColor);
  if (fPaintAlgorithm == TPaintAlgorithm::paCushionPhong) {
    const int rgb[3] = {r, g, b};
    for (int32_t y = c.Top; y < c.Bottom; ++y) {
      // Checked at rows 63, 127 and so on, because asking at each row would cost more. A cancelled
      // job leaves the rest unshaded.
      if ((y - c.Top) % 64 == 63 && IsOutdated()) return;
      uint32_t* row = fCanvas->Row(y);
      const double gy = 2 * s.Y2 * (y + oy + 0.5) + s.Y;
      for (int32_t x = c.Left; x < c.Right; ++x) {
        int out[3];
        PhongShade(*fLighting, 2 * s.X2 * (x + ox + 0.5) + s.X, gy, rgb, out);
        row[x] = 0xFF000000u | (uint32_t(out[0]) << 16) | (uint32_t(out[1]) << 8) | uint32_t(out[2]);
      }
    }
    return;
  }
  for (int32_t y = c.Top; y < c.Bottom; ++y) {
    if ((y - c.Top) % 128 == 127 && IsOutdated()) return;
    uint32_t* row = fCanvas->Row(y);
    // The normal of a height surface is its negated slope with 1 as the third part. What depends
    // only on y is computed once per row.
    const double ny = -(2 * s.Y2 * (y + oy + 0.5) + s.Y);
    const double ny2 = ny * ny + 1;
    const double lightY = 0.9759 - 0.19518 * ny;
    for (int32_t x = c.Left; x < c.Right; ++x) {
      const double nx = -(2 * s.X2 * (x + ox + 0.5) + s.X);
      double cosa = (0.09759 * nx + lightY) / std::sqrt(nx * nx + ny2);
      if (cosa > 1) cosa = 1;
      double intensity = 215 * cosa;
      if (intensity < 0) intensity = 0;
      const double factor = (intensity + 40) / 255;
      // The factor never exceeds 1, so a channel stays within 255 and cannot spill into its
      // neighbour.
      row[x] = 0xFF000000u | (uint32_t(RoundInt(r * factor)) << 16) | (uint32_t(RoundInt(g * factor)) << 8) |
               uint32_t(RoundInt(b * factor));
    }
  }
}

namespace {

// The three channels of a pixel in 16-bit lanes, so that nine of them add up without carries.
inline uint64_t Lanes(uint32_t px) noexcept {
  // Nine times 255 is 2295, far below the 65536 a lane can hold.
  return uint64_t((px >> 16) & 0xFF) << 32 | uint64_t((px >> 8) & 0xFF) << 16 | uint64_t(px & 0xFF);
}

} // namespace

void TTreemapWorkItem::SmoothRect(const TRect& R) {
  TRect c;
  if (fCanvas->Clip(R, c)) TCushionShading::Smooth(fCanvas->Bits, fCanvas->Stride, c);
}

void TCushionShading::Smooth(unsigned char* pBits, std::ptrdiff_t pStride, const TRect& c) noexcept {
  const int32_t w = c.Width(), h = c.Height();
  // The outer row at the top and bottom and two columns on each side keep their values, so 5 by 3
  // is the smallest size with a pixel to smooth. The rectangle must already be clipped to the
  // image.
  if (w < 5 || h < 3) return;
  auto line = [&](int32_t y) { return reinterpret_cast<uint32_t*>(pBits + y * pStride); };
  // In place, row by row from the top left: a pixel's average already sees its smoothed left
  // and upper neighbours. The sums of three pixels per column slide along the row; the column of
  // a pixel just written is corrected by the change.
  for (int32_t row = 1; row <= h - 2; ++row) {
    uint32_t* up = line(c.Top + row - 1);
    uint32_t* mid = line(c.Top + row);
    uint32_t* down = line(c.Top + row + 1);
    auto column = [&](int32_t x) { return Lanes(up[x]) + Lanes(mid[x]) + Lanes(down[x]); };
    int32_t x = c.Left + 2;
    uint64_t left = column(x - 1), centre = column(x);
    for (; x <= c.Left + w - 3; ++x) {
      const uint64_t right = column(x + 1);
      const uint64_t sum = left + centre + right;
      const uint32_t red = uint32_t(sum >> 32) / 9, green = uint32_t((sum >> 16) & 0xFFFF) / 9,
                     blue = uint32_t(sum & 0xFFFF) / 9;
      const uint32_t written = 0xFF000000u | (red << 16) | (green << 8) | blue;
      centre = centre - Lanes(mid[x]) + Lanes(written);
      mid[x] = written;
      left = centre;
      centre = right;
    }
  }
}

// ---- Legend ----

void TTreemapWorkItem::DrawLegend(const TRect& G) {
  const int32_t m = Scaled(5);
  // The second fill is one pixel smaller on each side, which leaves a black frame.
  fCanvas->Fill(G, TTreemapColors::Black);
  fCanvas->Fill(ShrinkRect(G, 1), fLegendBackgroundColor);
  if (G.Height() < 2 * m) return;
  const std::string level = TLocalization::Translate("Level");
  const QString probe = QString::fromStdString(" " + level + " XX");
  const int32_t cw =
      RoundInt(PPI() / 96.0 * (m + 2 * fBorder + 4 * fBevelWidth + fCanvas->Metrics().horizontalAdvance(probe) + 1));
  if (cw <= 0) return;
  int32_t n = (G.Width() - m) / cw;
  if (n <= 0) return;
  const bool ownContent = !fLegendContent.empty();
  // Layers count from 0, so the deepest layer plus one is the number of levels. The treemap must
  // therefore be painted before its legend.
  n = ownContent ? std::min<int32_t>(n, static_cast<int32_t>(fLegendContent.size())) : std::min(n, fDeepestLayer + 1);
  // The remainder is spread over the first swatches. For a width of 205, a margin of 5 and n = 3,
  // sw is 66 and rest 2, so the swatches span 5 to 67, 72 to 134 and 139 to 200.
  const int32_t sw = static_cast<int32_t>(std::floor(static_cast<double>(G.Width() - m) / n));
  const int32_t rest = G.Width() - m - sw * n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = G.Left + std::min(rest, i) + i * sw;
    TRect swatch{x + m, G.Top + m, x + sw + (i < rest ? 1 : 0), G.Top + G.Height() - m};
    TTreemapItem item;
    // This ID makes DrawCaptionAndImage write the caption whatever the caption flags say.
    item.ID = NoTreemapElement;
    if (ownContent) {
      item.Caption = " " + fLegendContent[static_cast<size_t>(i)].second;
      item.Color = fLegendContent[static_cast<size_t>(i)].first;
    } else {
      item.Caption = " " + level + " " + std::to_string(i);
      item.Color = fColors[i];
    }
    item.BrushBkColor = item.Color;
    if (IsCushionAlgorithm(fPaintAlgorithm)) {
      // A fresh surface, its ridges not scaled by the layer.
      TCushionSurface s;
      AddRidgeTerms(s, swatch, fCushionHeight / 100.0 * 4);
      // The last argument skips the size test, so a swatch is painted even below the minimum cell
      // size.
      RenderCushion(swatch, s, i, false, item, true);
    } else {
      DrawCell(swatch, item, i, false, true);
    }
  }
}

} // namespace kiv
