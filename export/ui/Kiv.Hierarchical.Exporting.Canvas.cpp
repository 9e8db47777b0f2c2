/*
 * Lays report content out on pages from the top down, with fYPos as the shared write position that
 * header blocks, column headers, rows and pictures move on. The device must call AttachDevice
 * before anything is measured or drawn, since fonts, widths and page limits all come from there.
 * ExportSummaryInformation opens the first page; BeginList then prepares the headers, the row font
 * and the tree line positions that ProcessNode relies on. A full page goes through BreakPage or
 * StartNewPage, and SelectCanvas decides there whether the new page is drawn. Undrawn pages still
 * run through the measuring code, with fDrawing holding back the painting.
 */
#include "export/ui/Kiv.Hierarchical.Exporting.Canvas.h"

#include "shell/controls/Kiv.ElementIcons.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Pictures.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

using V = TViewType;
TShellColumnId VT(V pType) { return TMetaDataHelper::FromViewType(pType); }

// Rounds to the nearest integer, with halves going to the even neighbour in the default rounding
// mode: 12.5 gives 12 and 13.5 gives 14.
int32_t Rounded(double pValue) { return static_cast<int32_t>(std::nearbyint(pValue)); }

// The length comes from the string and not from a terminator, so a null character inside a name
// survives and Visible can show it.
QString Q(const std::string& pText) { return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size())); }

// Whether some font of this machine draws the control pictures.
bool HasControlPictures() {
  // Worked out once per process, on the first name that holds a control character. Fonts installed
  // after that do not change the answer.
  static const bool has = [] {
    QTextLayout layout(QString(QChar(0x2409)));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    // Glyph index 0 is the font's missing-glyph box, so a run that consists of it does not count
    // as having the picture.
    return !runs.isEmpty() && !runs.front().glyphIndexes().isEmpty() && runs.front().glyphIndexes().front() != 0;
  }();
  return has;
}

// Control characters in names are shown as their pictures (a tab as U+2409), or in caret notation
// ("^I") where no font has the pictures: drawn as they are, they would break or cut the text.
QString Visible(const QString& pText) {
  const auto control = [](QChar pChar) { return pChar.unicode() < 0x20 || pChar.unicode() == 0x7F; };
  if (std::none_of(pText.begin(), pText.end(), control)) return pText;
  const bool pictures = HasControlPictures();
  QString result;
  for (QChar c : pText) {
    // The pictures lie at 0x2400 plus the code, and 0x7F has its own at 0x2421. In caret notation
    // 0x40 is added: a tab, 0x09, becomes 0x49, the letter I, while 0x7F becomes "^?".
    if (!control(c)) result += c;
    else if (pictures) result += QChar(c.unicode() == 0x7F ? 0x2421 : 0x2400 + c.unicode());
    else result += QLatin1Char('^') + QChar(c.unicode() == 0x7F ? u'?' : static_cast<char16_t>(c.unicode() + 0x40));
  }
  return result;
}

// At 254 dots per inch one dot is 0.1 mm, so the result is already in page units. A column without
// settings for the medium gets 0, which leaves its cell a negative width after spacing, and
// nothing is drawn for it.
int32_t WidthAt254(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  Ref<IColumnSettings> settings;
  auto media = pColumn->GetMedia();
  if (!media || !media->TryGetValue(pMedia, settings) || !settings) return 0;
  return settings->GetScaledWidth(254);
}

int AlignmentOf(const Ref<IColumn>& pColumn) {
  switch (pColumn->GetAlignment()) {
  case TAlignment::taRightJustify: return Qt::AlignRight;
  case TAlignment::taCenter: return Qt::AlignHCenter;
  default: return Qt::AlignLeft;
  }
}

} // namespace

TCanvasExport::TCanvasExport(bool pShowPrintDialog) : fShowPrintDialog(pShowPrintDialog) {}

TCanvasExport::~TCanvasExport() = default;

// IsPageToBePrinted stops its search at the first larger number, so the list has to be sorted
// here.
void TCanvasExport::SetSkippedPages(std::vector<int32_t> pPages) {
  std::sort(pPages.begin(), pPages.end());
  fSkippedPages = std::move(pPages);
}

// A size of zero or less falls back to 32, that is 3.2 mm. Spacings elsewhere are written as
// fractions of 32 and grow with this height.
int32_t TCanvasExport::GetFontHeight() {
  const int32_t height = Options()->GetExportFontSize();
  return height > 0 ? height : 32;
}

TMediaSettings::TRect TCanvasExport::Margins() { return MediaSettings()->GetPrintMargins(); }

void TCanvasExport::Initialize() {
  TBaseExport::Initialize();
  fIcons = ReportIcons();
  fLeftOffset = Margins().Left;
}

// While fWaitForNewPageToCancel is set, a cancellation is held back so that the current page is
// filled to its end. BeginList sets the flag, and BreakPage clears it once it has seen the
// request.
bool TCanvasExport::IsCancelled() { return TBaseExport::IsCancelled() && !fWaitForNewPageToCancel; }

void TCanvasExport::AttachDevice(QPainter* pPainter, QPaintDevice* pDevice) {
  fPainter = pPainter;
  // One unit is 0.1 mm on the device, whatever its resolution.
  const double scale = pDevice->logicalDpiX() / 254.0;
  // Without the reset, attaching a painter again would multiply the new scale by the old one.
  fPainter->resetTransform();
  fPainter->scale(scale, pDevice->logicalDpiY() / 254.0);
  // Device pixels are turned back into 0.1 mm: at 300 dpi a width of 2480 pixels gives 2480 * 254
  // / 300, rounded to 2100, or 210 mm. Width and height use their own resolutions, as the two may
  // differ.
  fTotalPageWidth = Rounded(pDevice->width() / scale);
  fTotalPageHeight = Rounded(pDevice->height() / (pDevice->logicalDpiY() / 254.0));
  const auto margins = Margins();
  fLeftOffset = margins.Left;
  fPageWidth = fTotalPageWidth - margins.Left - margins.Right;
  fPageHeight = fTotalPageHeight - margins.Top - margins.Bottom;
}

void TCanvasExport::SetFont(const char* pName, int32_t pHeight, bool pBold) {
  QFont font{QString::fromLatin1(pName)};
  // A pixel size is measured in painter units, so it follows the 0.1 mm scale and is independent
  // of the device resolution. Qt accepts only sizes above zero, hence the lower limit.
  font.setPixelSize(std::max(1, pHeight));
  font.setBold(pBold);
  fPainter->setFont(font);
  fPainter->setPen(QPen(Qt::black, 2));
}

int32_t TCanvasExport::TextHeight() { return QFontMetrics(fPainter->font()).height(); }

// Keeps the text on one line and ends it with an ellipsis when it is too wide, unlike the cells
// and headers, which wrap. Control characters are replaced first so that the width is measured on
// what is drawn.
void TCanvasExport::TextOutAligned(int32_t pX, int32_t pY, int32_t pWidth, const std::string& pText, int pAlignment) {
  if (pWidth < 0 || !fDrawing || pText.empty()) return;
  const QFontMetrics metrics(fPainter->font());
  DrawTextLine(pX, pY, pWidth, metrics.elidedText(Visible(Q(pText)), Qt::ElideRight, pWidth), pAlignment);
}

void TCanvasExport::DrawTextLine(int32_t pX, int32_t pY, int32_t pWidth, const QString& pLine, int pAlignment) {
  if (pWidth < 0 || !fDrawing || pLine.isEmpty()) return;
  const QFontMetrics metrics(fPainter->font());
  const int32_t width = metrics.horizontalAdvance(pLine);
  int32_t x = pX;
  // With a cell of 200 and a text of 150, right alignment shifts the start by 50 and centring by
  // 25. A line wider than its cell gets a negative shift and sticks out to the left.
  if (pAlignment & Qt::AlignRight) x += pWidth - width;
  else if (pAlignment & Qt::AlignHCenter) x += (pWidth - width) / 2;
  // Drawing at a point places the baseline, so the ascent is added to turn the top position pY
  // into it.
  fPainter->drawText(QPoint(x, pY + metrics.ascent()), pLine);
  TextDrawn(pLine);
}

QStringList TCanvasExport::WrapText(const QString& pText, int32_t pWidth) {
  QStringList lines;
  const QString text = Visible(pText);
  if (text.isEmpty()) return lines;
  // Text that fits skips the layout and comes back as one line. Measuring uses the painter's
  // current font, so callers must set the font they will draw with beforehand.
  if (QFontMetrics(fPainter->font()).horizontalAdvance(text) <= pWidth) return {text};
  QTextLayout layout(text, fPainter->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, pWidth));
    const QString part = text.mid(line.textStart(), line.textLength());
    // Pieces of nothing but white space are dropped, otherwise a run of blanks at a break would
    // add an empty line to the row height.
    if (!part.trimmed().isEmpty()) lines.push_back(part);
  }
  layout.endLayout();
  return lines;
}

int32_t TCanvasExport::IndentOf(int32_t pLevel, int32_t pStep, int32_t pColumnWidth) {
  if (pLevel <= 0 || pStep <= 0) return 0;
  // Example with a step of 25 and a column of 1000: 10 full levels reach 250, the cap is 333, and
  // each deeper level adds 5. Level 12 is indented by 260, level 26 by 330, and from level 27 on
  // the indent stays at 333. The product is taken in 64 bits so that a huge level cannot overflow.
  const int32_t fullLevels = std::max(1, pColumnWidth / 4 / pStep);
  if (pLevel <= fullLevels) return pLevel * pStep;
  const int32_t full = fullLevels * pStep;
  const int32_t cap = std::max(full, pColumnWidth / 3);
  const int64_t deeper = static_cast<int64_t>(pLevel - fullLevels) * std::max(2, pStep / 5);
  return static_cast<int32_t>(std::min<int64_t>(cap, full + deeper));
}

// Asking about a page beyond the range also cancels the progress, because no later page can be
// wanted. Pages before the range just answer false, as the layout has to run through them to reach
// the first wanted page.
bool TCanvasExport::IsPageToBePrinted(int32_t pPage) {
  if (pPage > fToPage) {
    if (fExportSettings.Progress) fExportSettings.Progress->Cancel();
    return false;
  }
  if (pPage < fFromPage) return false;
  for (int32_t skipped : fSkippedPages) {
    if (skipped == pPage) return false;
    if (skipped > pPage) break;
  }
  return true;
}

void TCanvasExport::SelectCanvas() {
  fDrawing = IsPageToBePrinted(GetPageNumber());
  // Stays true once a page has been drawn. StartNewPage needs it to know that the device's first
  // page is in use.
  fFirstPagePrinted = fFirstPagePrinted || fDrawing;
}

void TCanvasExport::DrawFooter() {
  if (!fDrawing) return;
  // The footer may be drawn in the middle of other output, so the caller's font is put back at the
  // end.
  const QFont keep = fPainter->font();
  const int32_t fh = GetFontHeight();
  SetFont("Arial", fh, false);
  const auto margins = Margins();
  const int32_t y = fTotalPageHeight - margins.Bottom + fh / 2;
  const int32_t page = GetPageNumber();
  const QFontMetrics metrics(fPainter->font());
  int32_t right = fTotalPageWidth - margins.Right;
  if (page != -1) {
    const QString text = QStringLiteral("Page ") + QString::number(page);
    const int32_t width = metrics.horizontalAdvance(text);
    fPainter->drawText(QRect(right - width, y, width + 1, metrics.height()), Qt::AlignRight | Qt::AlignTop, text);
    // The page number is placed first and the footer text gets what is left, minus one font height
    // as a gap. With the right edge at 2000 and a number 110 wide, the text has to end at 1858.
    // Without a number it may use the full width.
    right -= width + fh;
  }
  TextOutAligned(margins.Left, y, right - margins.Left, fFooterText, Qt::AlignLeft);
  fPainter->setFont(keep);
}

int32_t TCanvasExport::DrawExportHeader(const TExportHeaderStrings& pStrings, int32_t pTop) {
  const int32_t fh = GetFontHeight();
  const auto margins = Margins();
  int32_t y = pTop;
  bool first = true;
  // The scale is the line's height at a font height of 32, so 58 becomes 87 when the font height
  // is 48. The gap is added only between lines that have text, so a missing title leaves no hole
  // at the top. On undrawn pages y advances just the same.
  auto line = [&](const std::string& pText, double pScale, int32_t pGap, bool pCentred) {
    if (pText.empty()) return;
    if (!first) y += pGap;
    first = false;
    SetFont("Arial", Rounded(fh * pScale / 32.0), true);
    // A path wider than the page goes on over further lines rather than lose its end.
    for (const QString& part : WrapText(Q(pText), fPageWidth)) {
      DrawTextLine(margins.Left, y, fPageWidth, part, pCentred ? Qt::AlignHCenter : Qt::AlignLeft);
      y += TextHeight();
    }
  };
  if (fIcons && fDrawing && !pStrings.TitleLine.empty()) {
    // The program's icon beside the title, as high as the title's line.
    SetFont("Arial", Rounded(fh * 58 / 32.0), true);
    // The height is measured in the title's font, and y has not moved yet, so icon and title share
    // their top edge.
    const int32_t edge = TextHeight();
    const QImage icon = fIcons->ProductIcon(64);
    if (!icon.isNull()) fPainter->drawImage(QRect(margins.Left, y, edge, edge), icon);
  }
  line(pStrings.TitleLine, 58, 0, true);
  line(pStrings.VersionInfo, 24, 2, true);
  line(pStrings.HeaderLine, 36, 36, true);
  line(pStrings.DriveInformation, 36, 24, false);
  line(pStrings.FolderInformation, 36, 24, false);
  return y + 64;
}

std::string TCanvasExport::GetFolderInformation(const Ref<IHierarchicalObject>& pFolder, const std::string& pDivider) {
  auto provider = Make<TDefaultHierarchicalViewModelProvider>();
  Ref<IViewModelProvider> model(provider.Get());
  Ref<IMetaDataFormatter> folder = Query<IMetaDataFormatter>(pFolder);
  auto value = [&](V pType) { return GetFormattedValue(model, folder, VT(pType), pFolder); };
  std::string result = "This Folder:  Size: " + value(V::vt_Size);
  result += pDivider + " Allocated: " + value(V::vt_Allocated);
  if (auto root = pFolder->GetRoot()) {
    // The percentage is asked of the root's formatter for this folder, while the other values come
    // from the folder's own. An empty percentage leaves the entry out, label included. The folder
    // itself must not be null.
    const std::string percent = GetFormattedValue(model, Query<IMetaDataFormatter>(root), VT(V::vt_Percent), pFolder);
    if (!percent.empty()) result += pDivider + "Percent of Drive: " + percent;
  }
  result += pDivider + "Files" + ": " + value(V::vt_Files);
  result += pDivider + "Folders" + ": " + value(V::vt_Folders);
  return result;
}

// A null folder is allowed and gives the title, version and time only. Drive information is left
// out when the root is a virtual one.
TExportHeaderStrings TCanvasExport::CompileHeaderStrings(const Ref<IInterface>& pFolder) {
  TExportHeaderStrings result;
  result.TitleLine = GetExportTitleLine();
  result.VersionInfo = "V " + QCoreApplication::applicationVersion().toStdString();
  if (result.VersionInfo == "V ") result.VersionInfo.clear();
  const QDateTime now = QDateTime::currentDateTime();
  result.ExportTimeInfo = (now.toString(QStringLiteral("yyyy-MM-dd")) + "  " + now.toString(QStringLiteral("HH:mm"))).toStdString();
  if (auto folder = QueryObject<IHierarchicalObject>(pFolder)) {
    result.HeaderLine = GetExportHeaderLine(folder);
    result.FolderInformation = GetFolderInformation(folder, "   ");
    auto root = folder->GetRoot();
    if (!root || !(root->GetState().Contains(TRootState::rsVirtualRoot)))
      result.DriveInformation = GetDriveInformationString(folder, "     ", MediaSettings()->GetSizeFormat());
  }
  return result;
}

// Passing null keeps the folder line empty, since no single folder stands for the selection. The
// given element serves only to find the drive.
TExportHeaderStrings TCanvasExport::CompileHeaderStringsForMultiSelect(const Ref<IInterface>& pFolder) {
  TExportHeaderStrings result = CompileHeaderStrings(nullptr);
  result.HeaderLine = "Multiselection";
  if (auto folder = QueryObject<IHierarchicalObject>(pFolder)) {
    auto root = folder->GetRoot();
    if (!root || !(root->GetState().Contains(TRootState::rsVirtualRoot)))
      result.DriveInformation = GetDriveInformationString(folder, "     ", MediaSettings()->GetSizeFormat());
  }
  return result;
}

void TCanvasExport::BeginFirstPage() {
  if (auto object = fExportSettings.HierarchicalObject()) {
    Ref<IHierarchicalObject> root = object->GetRoot() ? QueryObject<IHierarchicalObject>(object->GetRoot()) : object;
    if (!root) root = object;
    fFooterText = root->GetFormattedString(VT(V::vt_DisplayPath)) + "  " + GetDriveInformationLine("     ");
  } else {
    fFooterText = GetDriveInformationLine("     ");
  }
  fYPos = Margins().Top;
  fLeftOffset = Margins().Left;
  // Has to come before the footer, because DrawFooter paints only when fDrawing is set for this
  // page. The footer text is composed above for the same reason: later pages reuse it unchanged.
  SelectCanvas();
  DrawFooter();
}

void TCanvasExport::StartNewPage() {
  if (fExportSettings.Progress)
    fExportSettings.Progress->SetCaption("Printing Page " + std::to_string(GetPageNumber()));
  // fDrawing still describes the page being left here. If page 1 is drawn and page 2 skipped, the
  // device page is started when leaving page 1 and not again when leaving page 2, so page 3 lands
  // on that page and no blank sheet comes between.
  if (fFirstPagePrinted && fDrawing && fOnNewPage) fOnNewPage();
  SelectCanvas();
  fYPos = Margins().Top;
  SetFont("Arial", GetFontHeight(), true);
  DrawFooter();
}

void TCanvasExport::ExportSummaryInformation(const Ref<IHierarchicalObject>& pRootFolder) {
  BeginFirstPage();
  TExportHeaderStrings strings;
  // Without a single root folder, RootFolder may be a list of selected elements, and its first one
  // supplies the drive information. An empty list leaves all the strings empty.
  if (pRootFolder || !fExportSettings.RootFolder) {
    strings = CompileHeaderStrings(Ref<IInterface>(pRootFolder.Get()));
  } else if (auto list = Query<IEnumerable<Ref<IMetaDataFormatter>>>(fExportSettings.RootFolder)) {
    auto it = list->GetEnumerator();
    if (it && it->MoveNext()) {
      if (auto first = QueryObject<IHierarchicalObject>(it->GetCurrent()))
        strings = CompileHeaderStringsForMultiSelect(Ref<IInterface>(first.Get()));
    }
  }
  SetDocumentTitle(strings.TitleLine);
  if (MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::SummaryInformation))
    fYPos = DrawExportHeader(strings, Margins().Top);
}

void TCanvasExport::BeginChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) {
  TBaseExport::BeginChildren(pElement, pPosition);
  // The line of the children starts below their parent's icon, also when its name takes several lines.
  if (fLevel >= 0 && fLevel < 256) fPreviousItemY[static_cast<size_t>(fLevel)] = std::min(fYPos, fLastIconBottom);
}

void TCanvasExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  TBaseExport::BeginList(pColumns, pViewModelProvider);
  SelectCanvas();
  fYPos += 100;
  const int32_t fh = GetFontHeight();
  std::string title;
  if (auto titled = Query<IHasTitleForMarkState>(pViewModelProvider))
    title = titled->GetTitle(fExportSettings.RecursionLevel.MarkState);
  if (!title.empty()) {
    if (fYPos + fh + Rounded(fh * 5 / 32.0) + 40 > fPageHeight) StartNewPage();
    TExportHeaderStrings strings;
    auto object = fExportSettings.HierarchicalObject();
    strings.HeaderLine = object ? object->GetFormattedString(VT(V::vt_Name)) + " - " + title : title;
    fYPos = DrawExportHeader(strings, fYPos);
  }
  ExportColumnHeaders(pColumns, pViewModelProvider);
  fYPos += 20;
  SetFont("Arial Narrow", fh, false);
  // The middle of the first row's icon. Both levels are preset because entries from an earlier
  // list would otherwise pull the first line up to an old position.
  const int32_t start = fYPos + (fh - 2) / 2;
  for (int32_t level : {fLevel, fLevel + 1})
    if (level >= 0 && level < 256) fPreviousItemY[static_cast<size_t>(level)] = start;
  // The largest value makes BeginChildren fall back to fYPos until a row has been drawn in this
  // list.
  fLastIconBottom = 2147483647;
  fWaitForNewPageToCancel = true;
}

void TCanvasExport::ExportColumnHeaders(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  if (!MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::ColumnHeaders)) return;
  const int32_t fh = GetFontHeight();
  const int32_t gap = Rounded(fh * 5 / 32.0);
  SetFont("Arial", fh, true);
  if (fYPos + fh + gap + 28 > fPageHeight) StartNewPage();
  SetFont("Arial", fh, true);
  int32_t x = fLeftOffset;
  // Without a provider the id stays at its default, which the check below treats as unsorted, so
  // the provider is not used for the arrow when it is null.
  const TShellColumnId sortColumn = pViewModelProvider ? pViewModelProvider->GetSortColumn() : TShellColumnId{};
  int32_t captionLines = 1;
  for (const Ref<IColumn>& column : VisibleColumns(pColumns, MediaType())) {
    const int32_t width = WidthAt254(column, MediaType());
    const int32_t usable = width - Rounded(fh * 25 / 32.0);
    int32_t arrow = 0;
    const std::string caption = GetColumnCaption(column);
    if (column->GetMetaData() == sortColumn && !(sortColumn == TShellColumnId{})) {
      // The arrow follows the caption but never passes the right end of the usable width. At font
      // height 32 and column width 200, usable is 175 and the arrow 11: a right-aligned caption
      // ends at 159 and the arrow starts at 169.
      arrow = Rounded(fh * 35 / 100.0);
      const int32_t captionWidth = QFontMetrics(fPainter->font()).horizontalAdvance(Q(caption));
      int32_t ax = x + 5;
      switch (column->GetAlignment()) {
      case TAlignment::taRightJustify: ax += usable - arrow; break;
      case TAlignment::taCenter: ax += std::min(usable - arrow, (usable - arrow + captionWidth) / 2); break;
      default: ax += std::min(usable - arrow, captionWidth); break;
      }
      if (fDrawing) {
        const int32_t ay = fYPos + Rounded(fh * 65 / 100.0) - arrow / 2;
        // A negative sort sign points the arrow down, any other sign up.
        const bool down = pViewModelProvider->GetSortSign() < 0;
        QPolygon triangle;
        if (down)
          triangle << QPoint(ax, ay) << QPoint(ax + arrow, ay) << QPoint(ax + arrow / 2, ay + arrow / 2);
        else
          triangle << QPoint(ax, ay + arrow / 2) << QPoint(ax + arrow, ay + arrow / 2) << QPoint(ax + arrow / 2, ay);
        fPainter->save();
        fPainter->setBrush(Qt::black);
        fPainter->drawPolygon(triangle);
        fPainter->restore();
      }
    }
    // A caption wider than its column goes on to further lines, between words where it can,
    // so that it is read whole.
    const int32_t room = usable - arrow - 5;
    const QStringList lines = room >= 0 ? WrapText(Q(caption), room) : QStringList();
    for (qsizetype i = 0; i < lines.size(); ++i)
      DrawTextLine(x, fYPos + static_cast<int32_t>(i) * TextHeight(), room, lines[i], AlignmentOf(column));
    captionLines = std::max<int32_t>(captionLines, static_cast<int32_t>(lines.size()));
    x += width;
  }
  // The header is as high as its longest caption, so the rule below clears every column.
  fYPos += fh + (captionLines - 1) * TextHeight() + 8;
  if (fDrawing) fPainter->drawLine(fLeftOffset - 20, fYPos, x + 20, fYPos);
  fYPos += gap;
}

// Draws one row in the font that BeginList or BreakPage has set; it sets none itself. The cells
// are wrapped first, then the page is changed if needed, and only then are tree lines, icon and
// texts drawn.
void TCanvasExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition, const Ref<IViewTypeColumns>& pColumns,
                                const Ref<IViewModelProvider>& pViewModelProvider) {
  const int32_t fh = GetFontHeight();
  const int32_t step = Rounded(fh * 25 / 32.0);
  const int32_t gap = Rounded(fh * 5 / 32.0);
  const int32_t advance = (fh - 2) + gap;
  const int32_t level = fLevel;
  const std::vector<Ref<IColumn>> columns = VisibleColumns(pColumns, MediaType());
  const int32_t nameWidth = columns.empty() ? 0 : WidthAt254(columns.front(), MediaType());
  // Levels below the last entry share its line.
  const int32_t p = std::clamp(level > 0 ? level - 1 : 0, 0, 255);

  // The cells are laid out before anything is drawn: a text too long for its cell goes on over
  // further lines, and the row is as high as its longest cell.
  struct TCell {
    int32_t X = 0;
    int32_t Width = 0;
    int Alignment = Qt::AlignLeft;
    QStringList Lines;
  };
  std::vector<TCell> cells;
  QImage icon;
  int32_t lines = 1;
  if (auto element = Query<IMetaDataFormatter>(pElement)) {
    int32_t x = fLeftOffset;
    auto root = fExportSettings.HierarchicalObject();
    for (const Ref<IColumn>& column : columns) {
      const int32_t width = WidthAt254(column, MediaType());
      int32_t indent = 0;
      if (cells.empty()) {
        // The first cell makes room for the tree indent, the icon and half an icon of space. At
        // level 2 with font height 32 and column width 600 that is 50 + 30 + 15 = 95, and 600 - 95
        // - 25 leaves 480 for the name.
        indent = IndentOf(level, step, nameWidth);
        icon = fIcons ? fIcons->Picture(fIcons->IndexOf(pElement), 32) : QImage();
        if (!icon.isNull()) indent += fh - 2;
        indent += (fh - 2) / 2;
      }
      TCell cell;
      cell.X = x + indent;
      cell.Width = width - indent - step;
      cell.Alignment = AlignmentOf(column);
      if (cell.Width >= 0)
        cell.Lines =
            WrapText(Q(GetFormattedValue(pViewModelProvider, element, column->GetMetaData(), root)), cell.Width);
      lines = std::max<int32_t>(lines, static_cast<int32_t>(cell.Lines.size()));
      cells.push_back(std::move(cell));
      x += width;
    }
  }
  // A row of several lines that would reach into the footer starts the next page.
  if (lines > 1 && fYPos + lines * advance > fPageHeight + Margins().Top && lines * advance < fPageHeight / 2) {
    // The row is still to come, so the line leading to it, entry p, is carried over the break too;
    // a top-level row has none. When the export stops here, the row is not drawn.
    if (!BreakPage(level > 0 ? p : p - 1, nameWidth, pColumns, pViewModelProvider)) return;
  }

  // Computed after the possible page change, which moves fYPos. The x is the middle of the
  // parent's icon: at level 2 with step 25 it is 25 + 15 = 40 from the left edge.
  const int32_t cx = fLeftOffset + IndentOf(p, step, nameWidth) + (fh - 2) / 2;
  const int32_t cy = fYPos + (fh - 2) / 2;
  if (level > 0) {
    if (fDrawing) {
      fPainter->drawLine(cx, cy, cx + step / 2, cy);
      fPainter->drawLine(cx, cy, cx, fPreviousItemY[static_cast<size_t>(p)]);
    }
    // The next sibling draws its vertical line up to this point, so the pieces join without
    // overlapping. It is kept on undrawn pages as well.
    fPreviousItemY[static_cast<size_t>(p)] = cy;
  }
  if (fDrawing) {
    if (!icon.isNull() && !cells.empty())
      fPainter->drawImage(QRect(cells.front().X - (fh - 2) / 2 - (fh - 2), fYPos, fh - 2, fh - 2), icon);
    for (const TCell& cell : cells)
      for (qsizetype i = 0; i < cell.Lines.size(); ++i)
        DrawTextLine(cell.X, fYPos + static_cast<int32_t>(i) * advance, cell.Width, cell.Lines[i], cell.Alignment);
  }
  fLastIconBottom = fYPos + (fh - 2);
  fYPos += lines * advance;
  // Breaks while there is still room for about one more line. The row's own line already ends at
  // its middle, so only the levels above it are carried to the bottom.
  if (fYPos > fPageHeight + Margins().Top - TextHeight() - 40)
    BreakPage(p - 1, nameWidth, pColumns, pViewModelProvider);
}

bool TCanvasExport::BreakPage(int32_t pFromLevel, int32_t pColumnWidth, const Ref<IViewTypeColumns>& pColumns,
                              const Ref<IViewModelProvider>& pViewModelProvider) {
  const int32_t fh = GetFontHeight();
  const int32_t step = Rounded(fh * 25 / 32.0);
  if (fDrawing) {
    for (int32_t k = std::min(pFromLevel, 255); k >= 0; --k) {
      const int32_t x = fLeftOffset + IndentOf(k, step, pColumnWidth) + (fh - 2) / 2;
      fPainter->drawLine(x, fYPos, x, fPreviousItemY[static_cast<size_t>(k)]);
      fPreviousItemY[static_cast<size_t>(k)] = fYPos;
    }
  }
  if (fExportSettings.Progress && fExportSettings.Progress->IsCancellationRequested()) {
    // Lets IsCancelled report the request from now on; the page is full, so nothing is cut off.
    fWaitForNewPageToCancel = false;
    return false;
  }
  StartNewPage();
  ExportColumnHeaders(pColumns, pViewModelProvider);
  SetFont("Arial Narrow", fh, false);
  fYPos += 20;
  // The old heights belong to the page before. From here each level's line starts just below the
  // new column headers.
  fPreviousItemY.fill(fYPos);
  fLastIconBottom = fYPos;
  return true;
}

void TCanvasExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
  SelectCanvas();
  // Presenters that cannot save themselves as an image take the base class path.
  auto exportable = Query<IImageFileExportable>(pPresenter);
  if (!exportable) {
    TBaseExport::ExportPresenter(pPresenter);
    return;
  }
  std::string title;
  if (auto titled = Query<IHasTitleForMarkState>(pPresenter)) title = titled->GetTitle(TMarkState::ms_UnSpecified);
  auto object = fExportSettings.HierarchicalObject();
  if (object) title = object->GetFormattedString(VT(V::vt_Name)) + " - " + title;
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kiv-XXXXXX.png"));
  if (!file.open()) return;
  // Opening creates the file under a unique name; closing it lets the presenter write to that
  // name. The object must outlive the loading below, as its destructor deletes the file.
  file.close();
  try {
    exportable->SaveImageToFile(TExportOptions::Create(object, file.fileName().toStdString()));
  } catch (const std::exception&) {
    return; // the picture is left out
  }
  const QImage image(file.fileName());
  if (image.isNull() || image.width() == 0) return;
  const int32_t width = ImageWidth();
  // The picture is scaled into a 4:3 frame whatever its own proportions. A page width of 1900
  // gives a picture of 1425 by 1068, starting 237 right of the left margin.
  const int32_t height = width * 3 / 4;
  const int32_t x = (fPageWidth - width) / 2 + fLeftOffset;
  if (fYPos + height > fPageHeight) StartNewPage();
  if (fDrawing) {
    fYPos += 40;
    TExportHeaderStrings strings;
    strings.HeaderLine = title;
    fYPos = DrawExportHeader(strings, fYPos);
    fPainter->drawImage(QRect(x, fYPos, width, height), image);
  }
  fYPos += height + 40;
}

} // namespace kiv
