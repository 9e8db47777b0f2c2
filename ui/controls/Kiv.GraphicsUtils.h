// Colour arithmetic, the colour lists, colour squares, and the drawing helpers the lists, views,
// charts and canvas exports share. The drawing helpers paint through a QPainter, so the same code
// serves widgets, images, printers and PDF files. Colour values keep red in the low byte
// (0x00BBGGRR); a high byte of 0xFF marks a system colour, resolved through the application's
// palette.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.ExportHeaderStrings.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/core/Kiv.Interfaces.h"
#include "model/Kiv.StyleSettings.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class QColor;
class QFont;
class QMargins;
class QPainter;
class QPoint;
class QRect;
class QSize;
class QWidget;

namespace kiv {

// clBlack, clWhite, clWindow, clHighlight and clGrayText come from the style record's header.
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor clActiveBorder = static_cast<TColor>(0xFF00000A);
constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000E);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
constexpr TColor clBtnText = static_cast<TColor>(0xFF000012);
constexpr TColor clCaptionText = static_cast<TColor>(0xFF000009);

constexpr TColor RGBColor(int pRed, int pGreen, int pBlue) { return pRed | (pGreen << 8) | (pBlue << 16); }

// The current value of system colour pIndex from the application's palette (fixed light values
// without an application).
TColor GetSysColor(int pIndex);
// System colours resolved, others unchanged.
TColor ColorToRGB(TColor pColor);
QColor ToQColor(TColor pColor);
TColor FromQColor(const QColor& pColor);

class TColorHelper {
public:
  TColorHelper() = delete;

  // 0xRRGGBB to a colour value.
  static TColor ToColor(uint32_t pRGB);
  static void GetRgbValues(TColor pColor, uint8_t& pRed, uint8_t& pGreen, uint8_t& pBlue);
  // Round(Sqrt(0.299 R² + 0.587 G² + 0.114 B²)).
  static uint8_t Luminance(TColor pColor);
  static TColor ToGray(TColor pColor);
  // Perceived brightness at most 160.
  static bool IsDark(TColor pColor);
  // Alpha in bits 24-31, then red, green, blue; system colours resolved, other high bytes above
  // 2 (clNone) become black.
  static uint32_t ToARGB(TColor pColor, uint8_t pAlpha);
  // The weight is held between 0 and 1.
  static TColor ColorModulate(TColor pFrom, TColor pTo, float pWeight);
  static TColor IncreaseRgbValues(TColor pColor, int pRed, int pGreen, int pBlue);
  static TColor DecreaseRgbValues(TColor pColor, uint8_t pRed, uint8_t pGreen, uint8_t pBlue);
  // All channels up (positive factor) or down by Round(factor * 255).
  static TColor ChangeLuminance(TColor pColor, double pFactor);
  // Towards the contrasting side: dark colours lighter, light ones darker.
  static TColor GetReducedColor(TColor pColor, double pFactor);
  static TColor GetRandomColor();
  // Text on this background: white on dark colours, black on light ones.
  static TColor GetContrastTextColor(TColor pBackground);
};

// A palette read cyclically: item i is item |i| mod count, so n colours serve any number of series.
class TKivColorList : public TInterfacedObject, public virtual IKIVSerializable {
public:
  TKivColorList() = default;
  TKivColorList(std::initializer_list<TColor> pColors) : fItems(pColors) {}
  explicit TKivColorList(std::vector<TColor> pColors) : fItems(std::move(pColors)) {}

  // EArgumentOutOfRangeException "TKivColorList is empty" on an empty list.
  TColor GetItem(int pIndex) const;
  void SetItem(int pIndex, TColor pColor);
  void Add(TColor pColor) { fItems.push_back(pColor); }
  void Clear() { fItems.clear(); }
  int Count() const { return static_cast<int>(fItems.size()); }
  const std::vector<TColor>& Items() const { return fItems; }

  std::string ClassName() const override { return "TKivColorList"; }
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  // False when the prefix's section is missing (the list stays) or holds no item (it is cleared).
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

private:
  size_t IndexOf(int pIndex) const;
  std::vector<TColor> fItems;
};

// The user's colours by name (slice colours); a value that cannot be read is skipped.
class TCustomColorDictionary : public TSerializableDictionary<std::string, TColor> {
public:
  TCustomColorDictionary() : TSerializableDictionary(false) {}
  std::string ClassName() const override { return "TCustomColorDictionary"; }

protected:
  bool ReadKey(const std::string& pName, std::string& pKey, IOptionsReaderWriter& pReader) override;
  bool ReadValue(const std::string& pName, const std::string& pKey, TColor& pValue,
                 IOptionsReaderWriter& pReader) override;
  void WriteKey(const std::string& pName, const std::string& pKey, IOptionsReaderWriter& pWriter) override;
  void WriteValue(const std::string& pName, const TColor& pValue, IOptionsReaderWriter& pWriter) override;
};

// A silver shadow offset by pShadow, the colour, and a black frame.
void DrawColorSquare(QPainter& pCanvas, TColor pColor, int pX, int pY, int pSize, int pShadow);
QImage CreateColorSquareBitmap(TColor pColor, int pX, int pY, int pSize);

// The legend squares of every colour, one image per colour. Unlike a window-system image list the
// images are plain QImages, so any thread may ask for an index without waiting for the main thread.
class TKivColorQuadImageList {
public:
  static TKivColorQuadImageList& Instance();
  // Where the chart colours come from (the common options); asked by InitializeColors.
  static void SetChartColorSource(std::function<std::vector<TColor>()> pSource);

  int GetImageIndex(TColor pColor);
  QImage GetImage(int pIndex) const;
  int Count() const;
  int Size() const;
  // Forgets every square; colours come back on their next GetImageIndex.
  void ChangeSize(int pSize);
  void InitializeColors();

private:
  TKivColorQuadImageList();
  int AddSquare(TColor pColor);

  mutable std::mutex fLock;
  int fSize = 16;
  std::vector<QImage> fImages;
  std::unordered_map<TColor, int> fImageIndices;
};

// The desktop's accent colour in title bars: the desktops this runs on publish none, so
// prevalence is off and the colour is -1.
bool IsDwmColorPrevalence();
int64_t GetForegroundAccentColor(const QWidget* pForm);

// ---- canvas drawing ------------------------------------------------------------------------------

enum class TGradientDirection : uint8_t { gdHorizontal, gdVertical };

// Font-height ratios of canvas exports: Round(h * n / 32).
int ScaleForCanvasExportX(int pFontHeight);
int ScaleForCanvasExportY(int pFontHeight);
int LineSpacingOf(int pFontHeight);
int SmallHeaderHeightOf(int pFontHeight);
int HeaderHeightOf(int pFontHeight);
int TitleHeightOf(int pFontHeight);

// One line from (x, y), pWidth wide (leftwards from a negative x), shortened with an ellipsis at
// its end when too wide and never clipped; an ampersand is drawn as itself. Nothing for a negative
// width.
void TextOutAligned(QPainter& pCanvas, int pX, int pY, const std::string& pText, int pWidth, TAlignment pAlignment);
// One line in the widget's style as its own text (status bars, painted controls): the font's
// colour when a font is given, else the palette's text colour; shortened like TextOutAligned.
void DrawStyledText(QPainter& pCanvas, const QWidget* pControl, const std::string& pText, const QRect& pRect,
                    TAlignment pAlignment, const QFont* pFont = nullptr, const QColor* pFontColor = nullptr);
// The text TextOutAligned draws.
std::string ElideToWidth(const QFont& pFont, const std::string& pText, int pWidth);

// A bar filled to pFraction with a gradient, on a background reduced from the painter's brush
// colour, its text centred when it has a "%" or at most 8 characters.
void DrawPercentBar(QPainter& pCanvas, const QRect& pRect, double pFraction, const std::string& pText);
void DrawPercentBarColored(QPainter& pCanvas, const QRect& pRect, double pFraction, TColor pStartColor,
                           TColor pEndColor, const std::string& pText, TColor pFrameColor);
// One gradient over the rectangle, or (with a third colour) one in each half; pClip narrows the
// painting and the painter's clip is restored after.
void GradientFillSplit(QPainter& pCanvas, TGradientDirection pDirection, const QRect& pRect, TColor pStartColor,
                       TColor pEndColor, TColor pThirdColor, const QRect* pClip = nullptr);
// Bits of the sides whose frame shows: left 1, top 2, right 4, bottom 8.
enum class TListItemState : uint8_t { Normal, Hot, Selected, Disabled, SelectedNotFocus, HotSelected };
void DrawListItemBackground(QPainter& pCanvas, const QRect& pRect, TListItemState pState, uint8_t pSides,
                            const QWidget* pWidget = nullptr);
void StretchDrawBitmapDIB(QPainter& pCanvas, const QImage& pBitmap, const QRect& pRect);
// Fills with the brush, then draws the program's image of that resource name (":/kiv/..." path
// or an icon name of the program's own set) scaled smoothly; false when there is none.
bool DrawResourceBitmap(QPainter& pCanvas, const std::string& pResourceName, const QRect& pRect);
// Pixels of the rectangle whose channels all lie within pTolerance of the colour become it.
void ReplaceSimilarColors(QImage& pImage, const QRect& pRect, TColor pColor, int pTolerance);

// The report header of a canvas export (title, version, header line, drive and folder facts);
// returns the y below it.
int DrawExportHeader(QPainter& pCanvas, const QPoint& pPageSize, const QMargins& pMargins,
                     const TExportHeaderStrings& pHeader, int pFontHeight);
// The footer: "Page n" at the right (unless -1) and the caption left of it; returns the y below.
int DrawPageCaption(QPainter& pCanvas, const QPoint& pPageSize, const std::string& pCaption,
                    const QMargins& pMargins, int pPageNumber);

// Hint texts: the label column is 30 spaces of the hint font wide. The model's plain form of the
// same name (no font to measure) lives in namespace kiv, so this one has a namespace of its own.
namespace ui {
std::string FormatHintLine(const std::string& pLabel, const std::string& pValue);
} // namespace ui
std::string PadToPixelWidth(const std::string& pText, int pWidth, const QFont& pFont);
std::string PadToHintColumns(const std::string& pText, int pColumns);

// The name shortened in its middle to fit pMaxWidth pixels of the font, keeping the extension
// (3 to 6 characters at the end). Without a font, that of the active window or the application;
// unchanged without an application.
std::string EllipsizeFileName(const std::string& pFileName, int pMaxWidth, const QFont* pFont = nullptr);

// ---- PNG helpers -------------------------------------------------------------------------------

KIV_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)

// A blank pWidth x pHeight image with the picture at (left, top); EInvalidGraphicOperation when it
// does not fit.
QImage ExpandPngCanvas(const QImage& pPicture, int pLeft, int pTop, int pWidth, int pHeight);
// Every pixel's colour through ChangeLuminance, alpha kept.
QImage ChangePngLuminance(const QImage& pPicture, double pFactor);
std::string ImageToPng(const QImage& pImage);
// A null image for data that is no image.
QImage PngToImage(const std::string& pPng);

} // namespace kiv
