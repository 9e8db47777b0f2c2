#include "ui/controls/Kiv.GraphicsUtils.h"

#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QIcon>
#include <QLinearGradient>
#include <QMargins>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

namespace kiv {

namespace {
int RoundHalfEven(double pValue) { return static_cast<int>(std::nearbyint(pValue)); }
uint8_t Red(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
uint8_t Green(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
uint8_t Blue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
int Clamp255(int v) { return std::clamp(v, 0, 255); }
} // namespace

// ---- system colours ------------------------------------------------------------------------------

TColor GetSysColor(int pIndex) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QPalette palette = QGuiApplication::palette();
    QPalette::ColorRole role = QPalette::Window;
    switch (pIndex) {
      case 5: role = QPalette::Base; break;
      case 8: role = QPalette::Text; break;
      case 9: role = QPalette::WindowText; break;
      case 13: role = QPalette::Highlight; break;
      case 14: role = QPalette::HighlightedText; break;
      case 15: role = QPalette::Button; break;
      case 16: role = QPalette::Dark; break;
      case 17: role = QPalette::PlaceholderText; break;
      case 18: role = QPalette::ButtonText; break;
      case 20: role = QPalette::Light; break;
      case 23: role = QPalette::ToolTipText; break;
      case 24: role = QPalette::ToolTipBase; break;
      default: break;
    }
    return FromQColor(palette.color(role));
  }
  switch (pIndex) {
    case 5: case 14: return clWhite;
    case 8: case 9: case 18: case 23: return clBlack;
    case 10: return RGBColor(180, 180, 180);
    case 13: return RGBColor(0, 120, 215);
    case 16: return RGBColor(160, 160, 160);
    case 17: return RGBColor(109, 109, 109);
    case 24: return RGBColor(255, 255, 225);
    default: return RGBColor(240, 240, 240);
  }
}

TColor ColorToRGB(TColor pColor) {
  if ((static_cast<uint32_t>(pColor) >> 24) == 0xFF) return GetSysColor(pColor & 0xFF);
  return pColor;
}

QColor ToQColor(TColor pColor) {
  TColor c = ColorToRGB(pColor);
  return QColor(Red(c), Green(c), Blue(c));
}

TColor FromQColor(const QColor& pColor) { return RGBColor(pColor.red(), pColor.green(), pColor.blue()); }

// ---- colour arithmetic -----------------------------------------------------------------------------

TColor TColorHelper::ToColor(uint32_t pRGB) {
  return RGBColor((pRGB >> 16) & 0xFF, (pRGB >> 8) & 0xFF, pRGB & 0xFF);
}

void TColorHelper::GetRgbValues(TColor pColor, uint8_t& pRed, uint8_t& pGreen, uint8_t& pBlue) {
  TColor c = ColorToRGB(pColor);
  pRed = Red(c);
  pGreen = Green(c);
  pBlue = Blue(c);
}

uint8_t TColorHelper::Luminance(TColor pColor) {
  uint8_t r, g, b;
  GetRgbValues(pColor, r, g, b);
  return static_cast<uint8_t>(RoundHalfEven(std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b)));
}

TColor TColorHelper::ToGray(TColor pColor) {
  int l = Luminance(pColor);
  return l + l * 0x100 + l * 0x10000;
}

bool TColorHelper::IsDark(TColor pColor) { return Luminance(pColor) <= 160; }

uint32_t TColorHelper::ToARGB(TColor pColor, uint8_t pAlpha) {
  uint32_t high = static_cast<uint32_t>(pColor) >> 24;
  TColor c = pColor;
  if (high == 0xFF)
    c = GetSysColor(pColor & 0xFF);
  else if (high > 2)
    c = 0;
  return (static_cast<uint32_t>(pAlpha) << 24) | (static_cast<uint32_t>(Red(c)) << 16) |
         (static_cast<uint32_t>(Green(c)) << 8) | Blue(c);
}

TColor TColorHelper::ColorModulate(TColor pFrom, TColor pTo, float pWeight) {
  double w = std::clamp(static_cast<double>(pWeight), 0.0, 1.0);
  uint8_t r1, g1, b1, r2, g2, b2;
  GetRgbValues(pFrom, r1, g1, b1);
  GetRgbValues(pTo, r2, g2, b2);
  auto mix = [w](int a, int b) { return RoundHalfEven(a + (b - a) * w); };
  return RGBColor(mix(r1, r2), mix(g1, g2), mix(b1, b2));
}

TColor TColorHelper::IncreaseRgbValues(TColor pColor, int pRed, int pGreen, int pBlue) {
  uint8_t r, g, b;
  GetRgbValues(pColor, r, g, b);
  return RGBColor(Clamp255(r + pRed), Clamp255(g + pGreen), Clamp255(b + pBlue));
}

TColor TColorHelper::DecreaseRgbValues(TColor pColor, uint8_t pRed, uint8_t pGreen, uint8_t pBlue) {
  uint8_t r, g, b;
  GetRgbValues(pColor, r, g, b);
  auto less = [](int c, int d) { return d < c ? c - d : 0; };
  return RGBColor(less(r, pRed), less(g, pGreen), less(b, pBlue));
}

namespace {
TColor ShiftAll(TColor pColor, int pAmount) {
  if (pAmount >= 0) return TColorHelper::IncreaseRgbValues(pColor, pAmount, pAmount, pAmount);
  int d = std::min(-pAmount, 255);
  return TColorHelper::DecreaseRgbValues(pColor, static_cast<uint8_t>(d), static_cast<uint8_t>(d),
                                         static_cast<uint8_t>(d));
}
} // namespace

TColor TColorHelper::ChangeLuminance(TColor pColor, double pFactor) {
  return ShiftAll(pColor, RoundHalfEven(pFactor * 255));
}

TColor TColorHelper::GetReducedColor(TColor pColor, double pFactor) {
  return ShiftAll(pColor, IsDark(pColor) ? RoundHalfEven(pFactor * 255) : RoundHalfEven(-pFactor * 255));
}

TColor TColorHelper::GetRandomColor() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<TColor>(std::uniform_int_distribution<uint32_t>(0, 0xFFFFFF)(generator));
}

TColor TColorHelper::GetContrastTextColor(TColor pBackground) { return IsDark(pBackground) ? clWhite : clBlack; }

// ---- colour list -------------------------------------------------------------------------------

size_t TKivColorList::IndexOf(int pIndex) const {
  if (fItems.empty()) throw EArgumentOutOfRangeException(ClassName() + " is empty");
  return static_cast<size_t>(std::abs(static_cast<int64_t>(pIndex)) % static_cast<int64_t>(fItems.size()));
}

TColor TKivColorList::GetItem(int pIndex) const { return fItems[IndexOf(pIndex)]; }

void TKivColorList::SetItem(int pIndex, TColor pColor) { fItems[IndexOf(pIndex)] = pColor; }

void TKivColorList::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) pWriter.MoveToChildSection(pPrefix, TCreationOption::coIfNotExists);
  pWriter.WriteObjectType(ClassName());
  pWriter.EraseCurrentSection();
  for (TColor color : fItems) {
    pWriter.MoveToChildSection("Item", TCreationOption::coAlways);
    pWriter.WriteString("", std::to_string(color));
    pWriter.MoveToParentSection();
  }
  if (!pPrefix.empty()) pWriter.MoveToParentSection();
}

bool TKivColorList::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  bool result = false;
  fItems.clear();
  if (pReader.MoveToFirstChild()) {
    do {
      std::string text;
      pReader.ReadString("", text);
      int32_t value = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        pReader.MoveToParentSection();
        if (!pPrefix.empty()) pReader.MoveToParentSection();
        throw EConvertError("'" + text + "' is not a valid integer value");
      }
      fItems.push_back(value);
      result = true;
    } while (pReader.MoveToNextSibling());
    pReader.MoveToParentSection();
  }
  if (!pPrefix.empty()) pReader.MoveToParentSection();
  return result;
}

// ---- custom colour dictionary ---------------------------------------------------------------------

bool TCustomColorDictionary::ReadKey(const std::string& pName, std::string& pKey, IOptionsReaderWriter& pReader) {
  pReader.ReadString(pName, pKey);
  return true;
}

bool TCustomColorDictionary::ReadValue(const std::string& pName, const std::string&, TColor& pValue,
                                       IOptionsReaderWriter& pReader) {
  int64_t value = 0;
  bool read = false;
  try {
    read = pReader.ReadInt64(pName, value);
  } catch (const EConvertError&) {
    read = false;
  }
  if (read) pValue = static_cast<TColor>(static_cast<uint32_t>(value));
  return read;
}

void TCustomColorDictionary::WriteKey(const std::string& pName, const std::string& pKey, IOptionsReaderWriter& pWriter) {
  pWriter.WriteString(pName, pKey);
}

void TCustomColorDictionary::WriteValue(const std::string& pName, const TColor& pValue, IOptionsReaderWriter& pWriter) {
  pWriter.WriteInt64(pName, static_cast<int64_t>(pValue));
}

[[maybe_unused]] const bool kSliceColorsInstalled = (TKIVCommonGlobalOptions::SetSliceColorsFactory([] { return Ref<TSliceColorDictionary>(Make<TCustomColorDictionary>()); }), true);

// ---- colour squares ------------------------------------------------------------------------------

void DrawColorSquare(QPainter& pCanvas, TColor pColor, int pX, int pY, int pSize, int pShadow) {
  pCanvas.save();
  pCanvas.setRenderHint(QPainter::Antialiasing, false);
  pCanvas.fillRect(QRect(QPoint(pX + pShadow, pY + pShadow), QPoint(pX + pSize - 1, pY + pSize - 1)),
                   ToQColor(clSilver));
  QRect face(QPoint(pX, pY), QPoint(pX + pSize - pShadow - 1, pY + pSize - pShadow - 1));
  pCanvas.fillRect(face, ToQColor(pColor));
  pCanvas.setPen(Qt::black);
  pCanvas.setBrush(Qt::NoBrush);
  pCanvas.drawRect(face.adjusted(0, 0, -1, -1));
  pCanvas.restore();
}

QImage CreateColorSquareBitmap(TColor pColor, int pX, int pY, int pSize) {
  QImage image(pSize, pSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  DrawColorSquare(painter, pColor, pX, pY, pSize, 2);
  return image;
}

namespace {
std::mutex gChartSourceLock;
std::function<std::vector<TColor>()>& ChartSource() {
  static std::function<std::vector<TColor>()> source;
  return source;
}
} // namespace

TKivColorQuadImageList::TKivColorQuadImageList() { InitializeColors(); }

TKivColorQuadImageList& TKivColorQuadImageList::Instance() {
  static TKivColorQuadImageList instance;
  return instance;
}

void TKivColorQuadImageList::SetChartColorSource(std::function<std::vector<TColor>()> pSource) {
  std::lock_guard g(gChartSourceLock);
  ChartSource() = std::move(pSource);
}

int TKivColorQuadImageList::AddSquare(TColor pColor) {
  fImages.push_back(CreateColorSquareBitmap(pColor, 0, 0, fSize));
  int index = static_cast<int>(fImages.size()) - 1;
  fImageIndices[pColor] = index;
  return index;
}

void TKivColorQuadImageList::InitializeColors() {
  std::function<std::vector<TColor>()> source;
  {
    std::lock_guard g(gChartSourceLock);
    source = ChartSource();
  }
  std::vector<TColor> colors = source ? source() : std::vector<TColor>();
  std::lock_guard g(fLock);
  fImageIndices.clear();
  for (TColor color : colors) AddSquare(color);
}

int TKivColorQuadImageList::GetImageIndex(TColor pColor) {
  std::lock_guard g(fLock);
  if (auto it = fImageIndices.find(pColor); it != fImageIndices.end()) return it->second;
  return AddSquare(pColor);
}

QImage TKivColorQuadImageList::GetImage(int pIndex) const {
  std::lock_guard g(fLock);
  if (pIndex < 0 || pIndex >= static_cast<int>(fImages.size())) return {};
  return fImages[static_cast<size_t>(pIndex)];
}

int TKivColorQuadImageList::Count() const {
  std::lock_guard g(fLock);
  return static_cast<int>(fImages.size());
}

int TKivColorQuadImageList::Size() const {
  std::lock_guard g(fLock);
  return fSize;
}

void TKivColorQuadImageList::ChangeSize(int pSize) {
  std::lock_guard g(fLock);
  fSize = pSize;
  fImages.clear();
  fImageIndices.clear();
}

bool IsDwmColorPrevalence() { return false; }

int64_t GetForegroundAccentColor(const QWidget*) { return -1; }

// ---- text ----------------------------------------------------------------------------------------

std::vector<std::string> TExportHeaderStrings::ToHeaderStringsList() const {
  return {TitleLine, VersionInfo, ExportTimeInfo, HeaderLine, DriveInformation.empty() ? FolderInformation : DriveInformation};
}

int ScaleForCanvasExportX(int pFontHeight) { return RoundHalfEven(pFontHeight * 25 / 32.0); }
int ScaleForCanvasExportY(int pFontHeight) { return RoundHalfEven(pFontHeight * 25 / 32.0); }
int LineSpacingOf(int pFontHeight) { return RoundHalfEven(pFontHeight * 5 / 32.0); }
int SmallHeaderHeightOf(int pFontHeight) { return RoundHalfEven(pFontHeight * 24 / 32.0); }
int HeaderHeightOf(int pFontHeight) { return RoundHalfEven(pFontHeight * 36 / 32.0); }
int TitleHeightOf(int pFontHeight) { return RoundHalfEven(pFontHeight * 58 / 32.0); }

namespace {
QString Q(const std::string& pText) { return QString::fromStdString(pText); }
} // namespace

std::string ElideToWidth(const QFont& pFont, const std::string& pText, int pWidth) {
  return QFontMetrics(pFont).elidedText(Q(pText), Qt::ElideRight, pWidth).toStdString();
}

void TextOutAligned(QPainter& pCanvas, int pX, int pY, const std::string& pText, int pWidth, TAlignment pAlignment) {
  if (pWidth < 0) return;
  int right = pX >= 0 ? pX + pWidth : pX - pWidth;
  int bottom = pY >= 0 ? pY + 2000 : pY - 2000;
  QRect rect = QRect(QPoint(pX, pY), QPoint(right - 1, bottom - 1)).normalized();
  int flags = Qt::TextSingleLine | Qt::AlignTop | Qt::TextDontClip;
  switch (pAlignment) {
    case TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
  }
  // Qt treats "&" as a mnemonic only when asked to, so the text is drawn as it stands.
  QString text = QFontMetrics(pCanvas.font(), pCanvas.device()).elidedText(Q(pText), Qt::ElideRight, rect.width());
  pCanvas.drawText(rect, flags, text);
}

void DrawStyledText(QPainter& pCanvas, const QWidget* pControl, const std::string& pText, const QRect& pRect,
                    TAlignment pAlignment, const QFont* pFont, const QColor* pFontColor) {
  if (!pControl) throw EInvalidOperation("This control class does not have a canvas: (none)");
  pCanvas.save();
  pCanvas.setFont(pFont ? *pFont : pControl->font());
  pCanvas.setPen(pFontColor ? *pFontColor : pControl->palette().color(QPalette::WindowText));
  TextOutAligned(pCanvas, pRect.left(), pRect.top(), pText, pRect.width(), pAlignment);
  pCanvas.restore();
}

// ---- percent bar and gradients ----------------------------------------------------------------------

void DrawPercentBar(QPainter& pCanvas, const QRect& pRect, double pFraction, const std::string& pText) {
  if (TColorHelper::IsDark(FromQColor(pCanvas.brush().color())))
    DrawPercentBarColored(pCanvas, pRect, pFraction, RGBColor(0x70, 0x70, 0xFF), RGBColor(0x20, 0x20, 0xFF), pText,
                          RGBColor(0xB0, 0xB0, 0xB0));
  else
    DrawPercentBarColored(pCanvas, pRect, pFraction, RGBColor(0xC0, 0xC0, 0xFF), RGBColor(0x70, 0x70, 0xFF), pText,
                          RGBColor(0xB0, 0xB0, 0xB0));
}

namespace {
// Rectangles here are half-open (left, top, right, bottom) as the drawing rules count them.
struct TBox {
  int Left, Top, Right, Bottom;
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
};

void FillBox(QPainter& pCanvas, const TBox& pBox, const QColor& pColor) {
  if (pBox.Right > pBox.Left && pBox.Bottom > pBox.Top) pCanvas.fillRect(pBox.ToQRect(), pColor);
}

void FillGradient(QPainter& pCanvas, const TBox& pBox, TColor pStart, TColor pEnd, TGradientDirection pDirection) {
  if (pBox.Right <= pBox.Left || pBox.Bottom <= pBox.Top) return;
  // The end colour belongs to the last pixel column (or row), as a stepped gradient fill gives it.
  QPointF from(pBox.Left + 0.5, pBox.Top + 0.5);
  QPointF to = pDirection == TGradientDirection::gdHorizontal ? QPointF(pBox.Right - 0.5, pBox.Top + 0.5)
                                                              : QPointF(pBox.Left + 0.5, pBox.Bottom - 0.5);
  QLinearGradient gradient(from, to);
  gradient.setColorAt(0, ToQColor(pStart));
  gradient.setColorAt(1, ToQColor(pEnd));
  pCanvas.fillRect(pBox.ToQRect(), gradient);
}
} // namespace

void DrawPercentBarColored(QPainter& pCanvas, const QRect& pRect, double pFraction, TColor pStartColor,
                           TColor pEndColor, const std::string& pText, TColor pFrameColor) {
  pCanvas.save();
  QColor background = ToQColor(TColorHelper::GetReducedColor(FromQColor(pCanvas.brush().color()), 0.12));
  TBox outer{pRect.left(), pRect.top(), pRect.left() + pRect.width(), pRect.top() + pRect.height()};
  int m = std::max(1, (outer.Bottom - outer.Top) / 20);
  TBox r{outer.Left + m, outer.Top + m, outer.Right - m, outer.Bottom - m};
  if (pFrameColor != clNone) {
    FillBox(pCanvas, r, ToQColor(pFrameColor));
    r = {r.Left + m, r.Top + m, r.Right - m, r.Bottom - m};
  }
  FillBox(pCanvas, r, background);
  TBox t = r;
  r.Right = r.Left + RoundHalfEven((r.Right - r.Left) * pFraction);
  if (r.Right >= r.Left) {
    if (pStartColor == pEndColor) {
      FillBox(pCanvas, r, ToQColor(pStartColor));
    } else {
      r.Right = outer.Right - 2 * m;
      FillGradient(pCanvas, r, pStartColor, pEndColor, TGradientDirection::gdHorizontal);
      r.Left = r.Left + RoundHalfEven((r.Right - r.Left) * pFraction);
      FillBox(pCanvas, r, background);
    }
  }
  QString text = Q(pText);
  TAlignment alignment = text.contains('%') || text.size() <= 8 ? TAlignment::taCenter : TAlignment::taLeftJustify;
  t.Left += 1;
  t.Right -= 1;
  int textHeight = QFontMetrics(pCanvas.font(), pCanvas.device()).height();
  if (!pText.empty())
    TextOutAligned(pCanvas, t.Left, t.Top + ((t.Bottom - t.Top) - textHeight) / 2, pText, t.Right - t.Left, alignment);
  pCanvas.restore();
}

void GradientFillSplit(QPainter& pCanvas, TGradientDirection pDirection, const QRect& pRect, TColor pStartColor,
                       TColor pEndColor, TColor pThirdColor, const QRect* pClip) {
  pCanvas.save();
  if (pClip) pCanvas.setClipRect(*pClip, pCanvas.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  TBox box{pRect.left(), pRect.top(), pRect.left() + pRect.width(), pRect.top() + pRect.height()};
  if (pThirdColor == clNone) {
    FillGradient(pCanvas, box, pStartColor, pEndColor, pDirection);
  } else if (pDirection == TGradientDirection::gdHorizontal) {
    int middle = box.Left + RoundHalfEven((box.Right - box.Left) / 2.0);
    // The third colour meets in the middle: start to third, then third to end.
    FillGradient(pCanvas, {box.Left, box.Top, middle, box.Bottom}, pStartColor, pThirdColor, pDirection);
    FillGradient(pCanvas, {middle, box.Top, box.Right, box.Bottom}, pThirdColor, pEndColor, pDirection);
  } else {
    int middle = box.Top + RoundHalfEven((box.Bottom - box.Top) / 2.0);
    FillGradient(pCanvas, {box.Left, box.Top, box.Right, middle}, pStartColor, pThirdColor, pDirection);
    FillGradient(pCanvas, {box.Left, middle, box.Right, box.Bottom}, pThirdColor, pEndColor, pDirection);
  }
  pCanvas.restore(); // the painter's own clip comes back with it
}

void DrawListItemBackground(QPainter& pCanvas, const QRect& pRect, TListItemState pState, uint8_t pSides,
                            const QWidget* pWidget) {
  QStyle* style = pWidget ? pWidget->style() : QApplication::style();
  QStyleOptionViewItem option;
  QRect widened = pRect.adjusted((pSides & 1) ? 0 : -4, (pSides & 2) ? 0 : -4, (pSides & 4) ? 0 : 4,
                                 (pSides & 8) ? 0 : 4);
  option.rect = widened;
  option.state = QStyle::State_Enabled | QStyle::State_Active;
  option.showDecorationSelected = true;
  switch (pState) {
    case TListItemState::Normal: break;
    case TListItemState::Hot: option.state |= QStyle::State_MouseOver; break;
    case TListItemState::Selected: option.state |= QStyle::State_Selected | QStyle::State_HasFocus; break;
    case TListItemState::Disabled: option.state &= ~QStyle::State_Enabled; break;
    case TListItemState::SelectedNotFocus:
      option.state |= QStyle::State_Selected;
      option.state &= ~QStyle::State_Active;
      break;
    case TListItemState::HotSelected: option.state |= QStyle::State_Selected | QStyle::State_MouseOver; break;
  }
  if (pWidget) option.palette = pWidget->palette();
  pCanvas.save();
  pCanvas.setClipRect(pRect, pCanvas.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &pCanvas, pWidget);
  pCanvas.restore();
}

void StretchDrawBitmapDIB(QPainter& pCanvas, const QImage& pBitmap, const QRect& pRect) {
  pCanvas.drawImage(pRect, pBitmap, pBitmap.rect());
}

bool DrawResourceBitmap(QPainter& pCanvas, const std::string& pResourceName, const QRect& pRect) {
  pCanvas.fillRect(pRect, pCanvas.brush());
  QString name = Q(pResourceName);
  QString path = name.startsWith(":/") ? name : ":/kiv/icons/" + name + ".svg";
  if (!QFile::exists(path)) return false;
  QIcon icon(path);
  QImage image = icon.pixmap(pRect.size()).toImage();
  if (image.isNull()) return false;
  pCanvas.save();
  pCanvas.setRenderHint(QPainter::SmoothPixmapTransform);
  pCanvas.drawImage(pRect, image);
  pCanvas.restore();
  return true;
}

void ReplaceSimilarColors(QImage& pImage, const QRect& pRect, TColor pColor, int pTolerance) {
  QRect area = pRect.intersected(pImage.rect());
  QColor target = ToQColor(pColor);
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      QColor c = pImage.pixelColor(x, y);
      if (std::abs(c.red() - target.red()) < pTolerance && std::abs(c.green() - target.green()) < pTolerance &&
          std::abs(c.blue() - target.blue()) < pTolerance) {
        QColor replaced = target;
        replaced.setAlpha(c.alpha());
        pImage.setPixelColor(x, y, replaced);
      }
    }
}

// ---- canvas exports --------------------------------------------------------------------------------

int DrawExportHeader(QPainter& pCanvas, const QPoint& pPageSize, const QMargins& pMargins,
                     const TExportHeaderStrings& pHeader, int pFontHeight) {
  pCanvas.save();
  QFont font = pCanvas.font();
  font.setBold(true);
  int y = pMargins.top();
  bool first = true;
  auto block = [&](const std::string& pText, int pHeight, int pExtraSpace, TAlignment pAlignment) {
    if (pText.empty()) return;
    if (!first) y += pExtraSpace;
    first = false;
    font.setPixelSize(std::max(1, pHeight));
    pCanvas.setFont(font);
    for (size_t start = 0; start <= pText.size();) {
      size_t end = pText.find("\r\n", start);
      if (end == std::string::npos) end = pText.size();
      std::string line = pText.substr(start, end - start);
      start = end + 2;
      if (line.empty()) continue;
      TextOutAligned(pCanvas, pMargins.left(), y, line, pPageSize.x() - pMargins.left() - pMargins.right(), pAlignment);
      y += pHeight;
    }
  };
  block(pHeader.TitleLine, TitleHeightOf(pFontHeight), 0, TAlignment::taCenter);
  block(pHeader.VersionInfo, SmallHeaderHeightOf(pFontHeight), 2, TAlignment::taCenter);
  block(pHeader.HeaderLine, HeaderHeightOf(pFontHeight), 36, TAlignment::taCenter);
  block(pHeader.DriveInformation, HeaderHeightOf(pFontHeight), 24, TAlignment::taLeftJustify);
  block(pHeader.FolderInformation, HeaderHeightOf(pFontHeight), 24, TAlignment::taLeftJustify);
  pCanvas.restore();
  return y + 64;
}

int DrawPageCaption(QPainter& pCanvas, const QPoint& pPageSize, const std::string& pCaption,
                    const QMargins& pMargins, int pPageNumber) {
  QFontMetrics metrics(pCanvas.font(), pCanvas.device());
  int x = pPageSize.x() - pMargins.right();
  int y = pPageSize.y() - pMargins.bottom();
  int lineHeight = metrics.size(Qt::TextSingleLine, "Gg").height();
  if (pPageNumber != -1) {
    QString page = "Page " + QString::number(pPageNumber);
    x -= metrics.horizontalAdvance(page);
    pCanvas.drawText(QPoint(x, y + metrics.ascent()), page);
  }
  TextOutAligned(pCanvas, pMargins.left(), y, pCaption, x - pMargins.left(), TAlignment::taLeftJustify);
  return y + lineHeight;
}

// ---- hint lines --------------------------------------------------------------------------------

std::string PadToPixelWidth(const std::string& pText, int pWidth, const QFont& pFont) {
  // Fractional widths: rounding a space to whole pixels adds up over thirty columns.
  QFontMetricsF metrics(pFont);
  double space = std::max(0.5, metrics.horizontalAdvance(' '));
  int count = RoundHalfEven((pWidth - metrics.horizontalAdvance(Q(pText))) / space);
  return count > 0 ? pText + std::string(static_cast<size_t>(count), ' ') : pText;
}

std::string PadToHintColumns(const std::string& pText, int pColumns) {
  QFont font = QToolTip::font();
  return PadToPixelWidth(pText, RoundHalfEven(pColumns * QFontMetricsF(font).horizontalAdvance(' ')), font);
}

std::string ui::FormatHintLine(const std::string& pLabel, const std::string& pValue) {
  if (pValue.find(" | ") != std::string::npos) {
    std::vector<std::string> parts;
    SplitTrimmed(parts, pValue, " | ", false);
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i)
      result += (i == 0 ? PadToHintColumns(pLabel + " :", 30) : PadToHintColumns("", 30)) + parts[i] + "\r\n";
    return result;
  }
  if (!pValue.empty()) return PadToHintColumns(pLabel + " :", 30) + pValue + "\r\n";
  return pLabel + "\r\n";
}

// ---- file names ------------------------------------------------------------------------------------

std::string EllipsizeFileName(const std::string& pFileName, int pMaxWidth, const QFont* pFont) {
  QFont font;
  if (pFont) {
    font = *pFont;
  } else {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return pFileName;
    QWidget* active = QApplication::activeWindow();
    font = active ? active->font() : QApplication::font();
  }
  QFontMetrics metrics(font);
  QString name = Q(pFileName);
  if (metrics.horizontalAdvance(name) <= pMaxWidth) return pFileName;
  int dot = name.lastIndexOf('.');
  int slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  qsizetype extension = dot > slash && dot >= 0 ? name.size() - dot : 0;
  qsizetype k = std::clamp<qsizetype>(extension, 3, 6);
  k = std::min(k, name.size());
  QString tail = name.right(k);
  QString head = name.left(name.size() - k);
  while (metrics.horizontalAdvance(head + "..." + tail) > pMaxWidth && head.size() > 2) head.chop(1);
  return (head + "..." + tail).toStdString();
}

// ---- PNG helpers -------------------------------------------------------------------------------

QImage ExpandPngCanvas(const QImage& pPicture, int pLeft, int pTop, int pWidth, int pHeight) {
  if (pWidth < pLeft + pPicture.width() || pHeight < pTop + pPicture.height())
    throw EInvalidGraphicOperation(
        "Source PNG will not fit in destination PNG. Source PNG must not be larger than destination size + Left/Top");
  QImage source = pPicture.convertToFormat(QImage::Format_ARGB32);
  QImage result(pWidth, pHeight, QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  for (int y = 0; y < source.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(result.scanLine(pTop + y)) + pLeft;
    std::copy(from, from + source.width(), to);
  }
  return result;
}

QImage ChangePngLuminance(const QImage& pPicture, double pFactor) {
  QImage result = pPicture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      QRgb p = line[x];
      TColor changed = TColorHelper::ChangeLuminance(RGBColor(qRed(p), qGreen(p), qBlue(p)), pFactor);
      line[x] = qRgba(Red(changed), Green(changed), Blue(changed), qAlpha(p));
    }
  }
  return result;
}

std::string ImageToPng(const QImage& pImage) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  pImage.save(&buffer, "PNG");
  return bytes.toStdString();
}

QImage PngToImage(const std::string& pPng) {
  return QImage::fromData(reinterpret_cast<const uchar*>(pPng.data()), static_cast<int>(pPng.size()), "PNG");
}

} // namespace kiv
