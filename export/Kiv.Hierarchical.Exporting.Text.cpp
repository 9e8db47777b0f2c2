#include "export/Kiv.Hierarchical.Exporting.Text.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <typeinfo>

namespace kiv {

namespace {

constexpr char32_t cEllipsis = U'\u2026';
const std::string cRule(48, '_');

std::u32string ToU32(const std::string& pText) {
  std::u32string result;
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + static_cast<size_t>(n) > pText.size()) n = 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(pText[i + k]) & 0x3F);
    result.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return result;
}

std::string ToUtf8(const std::u32string& pText) {
  std::string result;
  for (char32_t cp : pText) {
    if (cp < 0x80) {
      result += static_cast<char>(cp);
    } else if (cp < 0x800) {
      result += static_cast<char>(0xC0 | (cp >> 6));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      result += static_cast<char>(0xE0 | (cp >> 12));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (cp >> 18));
      result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return result;
}

std::vector<std::u32string> SplitWords(const std::u32string& pText) {
  std::vector<std::u32string> words;
  size_t start = 0;
  while (start < pText.size()) {
    size_t end = pText.find(U' ', start);
    if (end == std::u32string::npos) end = pText.size();
    if (end > start) words.push_back(pText.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

struct TRange {
  char32_t First, Last;
};

bool InRanges(char32_t pChar, const TRange* pBegin, const TRange* pEnd) {
  const TRange* it = std::upper_bound(pBegin, pEnd, pChar, [](char32_t c, const TRange& r) { return c < r.First; });
  return it != pBegin && pChar <= (it - 1)->Last;
}

// Marks drawn on the character before them, and characters that take no place at all.
constexpr TRange cZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},   {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A},   {0x061C, 0x061C},   {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},
    {0x06DF, 0x06E4}, {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0711, 0x0711},   {0x0730, 0x074A},   {0x07A6, 0x07B0},
    {0x07EB, 0x07F3}, {0x0816, 0x082D},   {0x0859, 0x085B},   {0x08D3, 0x0902},   {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948}, {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0981, 0x0981},   {0x09BC, 0x09BC},
    {0x09C1, 0x09C4}, {0x09CD, 0x09CD},   {0x09E2, 0x09E3},   {0x0A01, 0x0A02},   {0x0A3C, 0x0A51},   {0x0A70, 0x0A71},
    {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC},   {0x0AC1, 0x0AC8},   {0x0ACD, 0x0ACD},   {0x0B01, 0x0B01},   {0x0B3C, 0x0B3C},
    {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44},   {0x0B4D, 0x0B4D},   {0x0BC0, 0x0BC0},   {0x0BCD, 0x0BCD},   {0x0C3E, 0x0C40},
    {0x0C46, 0x0C56}, {0x0CBC, 0x0CBC},   {0x0CCC, 0x0CCD},   {0x0D41, 0x0D44},   {0x0D4D, 0x0D4D},   {0x0DCA, 0x0DCA},
    {0x0DD2, 0x0DD6}, {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},
    {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},   {0x0F35, 0x0F39},   {0x0F71, 0x0F7E},   {0x0F80, 0x0F84},   {0x0F86, 0x0F87},
    {0x0F8D, 0x0FBC}, {0x102D, 0x1030},   {0x1032, 0x1037},   {0x1039, 0x103A},   {0x1160, 0x11FF},   {0x135D, 0x135F},
    {0x1712, 0x1714}, {0x1732, 0x1734},   {0x17B4, 0x17B5},   {0x17B7, 0x17BD},   {0x17C6, 0x17C6},   {0x17C9, 0x17D3},
    {0x180B, 0x180F}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x20D0, 0x20FF}, {0x2CEF, 0x2CF1},   {0x2DE0, 0x2DFF},   {0x302A, 0x302D},   {0x3099, 0x309A},   {0xA66F, 0xA672},
    {0xA674, 0xA67D}, {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},   {0xA8E0, 0xA8F1},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF},
};

// East Asian wide and fullwidth characters, and the emoji that terminals draw two columns wide.
constexpr TRange cDoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x3029},   {0x302E, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F3FA}, {0x1F400, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

int32_t CharWidth(char32_t pChar) {
  if (pChar < 0x300) return pChar < 0x20 || (pChar >= 0x7F && pChar < 0xA0) ? 0 : 1;
  if (InRanges(pChar, std::begin(cZeroWidth), std::end(cZeroWidth))) return 0;
  return InRanges(pChar, std::begin(cDoubleWidth), std::end(cDoubleWidth)) ? 2 : 1;
}

// The first characters of a text that fill at most pWidth display columns (marks stay with the
// character they belong to).
std::u32string TakeColumns(std::u32string& pText, size_t pWidth) {
  size_t used = 0, end = 0;
  while (end < pText.size()) {
    const auto w = static_cast<size_t>(CharWidth(pText[end]));
    if (used + w > pWidth && end > 0) break;
    used += w;
    ++end;
  }
  std::u32string head = pText.substr(0, end);
  pText.erase(0, end);
  return head;
}

size_t Columns(const std::u32string& pText) {
  size_t width = 0;
  for (char32_t c : pText) width += static_cast<size_t>(CharWidth(c));
  return width;
}

// The narrowest a column may be: its caption's longest word, so that no word is broken.
int32_t CaptionWidth(const std::string& pCaption) {
  size_t longest = 1;
  for (const std::u32string& word : SplitWords(ToU32(pCaption))) longest = std::max(longest, Columns(word));
  return static_cast<int32_t>(longest);
}

// Cells of a row made ahead are kept apart by a character that no cell holds any more.
constexpr char cCellMark = '\x1F';

bool IsGroupMember(const Ref<IMetaDataFormatter>& pElement) {
  auto child = QueryObject<IHasParent<Ref<IHierarchicalObject>>>(pElement);
  if (!child) return false;
  Ref<IHierarchicalObject> parent = child->GetParent();
  return parent && Query<IFileGroup>(parent);
}

bool HasParent(const Ref<IMetaDataFormatter>& pElement) {
  if (auto element = QueryObject<IHierarchicalElement>(pElement)) return static_cast<bool>(element->GetParent());
  auto child = QueryObject<IHasParent<Ref<IHierarchicalObject>>>(pElement);
  return child && child->GetParent();
}

} // namespace

int32_t DisplayWidth(std::string_view pText) {
  int32_t width = 0;
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x80) {
      width += c < 0x20 || c == 0x7F ? 0 : 1;
      ++i;
    } else {
      width += CharWidth(NextUtf8Char(pText, i));
    }
  }
  return width;
}

std::string ShowControlCharacters(std::string_view pText) {
  std::string result;
  result.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x20 || c == 0x7F) {
      result += CharToUtf8(c == 0x7F ? U'\u2421' : static_cast<char32_t>(0x2400 + c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      result += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t cp = NextUtf8Char(pText, i);
    // Line and paragraph separators, and the C1 controls, end or upset a line in some readers.
    if (cp == 0x2028 || cp == 0x2029 || cp == 0x85) result += CharToUtf8(U'\u2424');
    else if (cp >= 0x80 && cp < 0xA0) result += CharToUtf8(U'\uFFFD');
    else result.append(pText, start, i - start);
  }
  return result;
}

// ---- TBaseTextExport -----------------------------------------------------------------------

void TBaseTextExport::ExportSummaryInformation(const Ref<IHierarchicalObject>&) {
  if (fStream->Position() > 5) {
    fStream->WriteLine();
    fStream->WriteLine();
    fStream->WriteLine(cRule);
  }
  fStream->WriteLine(GetExportTitleLine());
  fStream->WriteLine("  " + GetExportHeaderLine(fExportSettings.HierarchicalObject()));
  fStream->WriteLine(GetDriveInformationLine("     "));
  fStream->WriteLine();
}

void TBaseTextExport::BeginList(const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>& pViewModelProvider) {
  const bool summary = MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::SummaryInformation);
  if (summary) {
    if (auto titled = Query<IHasTitleForMarkState>(pViewModelProvider)) {
      std::string title = titled->GetTitle(fExportSettings.RecursionLevel.MarkState);
      if (!title.empty()) {
        fStream->WriteLine(title);
        fStream->WriteLine();
      }
    }
  } else if (MediaType() != TMediaType::cmCSV && fStream->Position() > 5) {
    fStream->WriteLine();
    fStream->WriteLine();
    fStream->WriteLine(cRule);
  }
}

void TBaseTextExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition, const Ref<IViewTypeColumns>& pColumns,
                                  const Ref<IViewModelProvider>& pViewModelProvider) {
  auto element = Query<IMetaDataFormatter>(pElement);
  if (fFilterPredicate && !fFilterPredicate(element)) return;
  const std::string row = GetRowText(element, MediaType(), pColumns, pViewModelProvider, GetSeparator());
  if (!row.empty()) fStream->WriteLine(row);
}

bool TBaseTextExport::RenderRow(const Ref<IMetaDataFormatter>& pElement, const Ref<IViewTypeColumns>& pColumns,
                                const Ref<IViewModelProvider>& pViewModelProvider, std::string& pText) {
  pText = GetRowText(pElement, MediaType(), pColumns, pViewModelProvider, GetSeparator());
  return true;
}

void TBaseTextExport::ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition, std::string_view pText,
                                          const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>&) {
  if (fFilterPredicate && !fFilterPredicate(Query<IMetaDataFormatter>(pElement))) return;
  if (!pText.empty()) fStream->WriteLine(pText);
}

void TBaseTextExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
  auto titled = Query<IHasTitleForMarkState>(pPresenter);
  const std::string title = titled ? titled->GetTitle(TMarkState::ms_UnSpecified) : std::string();
  if (auto textual = Query<IHasTextualRepresentation>(pPresenter)) {
    if (MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::SummaryInformation)) {
      fStream->WriteLine(title);
      fStream->WriteLine();
    }
    TFileFilter filter = MediaTypeToFileFilter(MediaType());
    if (filter == TFileFilter::ffUndefined) filter = TFileFilter::ffText;
    fStream->Write(textual->GetTextualRepresentation(filter, 0));
    return;
  }
  const IInterface& object = *pPresenter;
  throw EInvalidOperation(Format("The presenter %s of class %s does not support the interface "
                                 "IHasTextualRepresentation or IImageFileExportable",
                                 {title, std::string(typeid(object).name())}));
}

// ---- TTextExport ---------------------------------------------------------------------------

void TTextExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  TBaseTextExport::BeginList(pColumns, pViewModelProvider);
  if (IncludeColumnHeaders()) fStream->WriteLine(GetColumnHeaderLine(pColumns, GetSeparator()));
}

// ---- TFormattedTextExport ------------------------------------------------------------------

std::string TFormattedTextExport::BuildHeader(const std::vector<std::string>& pCaptions,
                                              const std::vector<int32_t>& pWidths,
                                              const std::vector<bool>& pRightAligned, const std::string& pSeparator,
                                              std::string& pUnderline) {
  pUnderline.clear();
  std::vector<std::vector<std::string>> captions;
  std::vector<size_t> widths;
  size_t lines = 0;
  for (size_t i = 0; i < pCaptions.size(); ++i) {
    // A width of 0 could never take a piece of a caption.
    const size_t w = static_cast<size_t>(std::max(1, pWidths[i]));
    if (i > 0) pUnderline += pSeparator;
    pUnderline += std::string(static_cast<size_t>(std::max(0, pWidths[i])), '-');
    // Lines break between words; only a word wider than the column is cut.
    std::vector<std::u32string> pieces;
    std::u32string line;
    for (const std::u32string& whole : SplitWords(ToU32(pCaptions[i]))) {
      std::u32string word = whole;
      if (!line.empty() && Columns(line) + 1 + Columns(word) <= w) {
        line += U' ';
        line += word;
        continue;
      }
      if (!line.empty()) pieces.push_back(std::move(line));
      line.clear();
      while (Columns(word) > w) pieces.push_back(TakeColumns(word, w));
      line = std::move(word);
    }
    if (!line.empty() || pieces.empty()) pieces.push_back(std::move(line));
    std::vector<std::string> padded;
    for (const std::u32string& piece : pieces)
      padded.push_back(PadColumns(ToUtf8(piece), static_cast<int32_t>(w), pRightAligned[i]));
    lines = std::max(lines, padded.size());
    captions.push_back(std::move(padded));
    widths.push_back(w);
  }
  std::string text;
  for (size_t line = 0; line < lines; ++line) {
    for (size_t i = 0; i < captions.size(); ++i) {
      if (i > 0) text += pSeparator;
      text += line < captions[i].size() ? captions[i][line] : std::string(widths[i], ' ');
    }
    text += "\r\n";
  }
  return text;
}

std::string TFormattedTextExport::PadColumns(const std::string& pText, int32_t pWidth, bool pLeft) {
  const int32_t missing = pWidth - DisplayWidth(pText);
  if (missing <= 0) return pText;
  return pLeft ? std::string(static_cast<size_t>(missing), ' ') + pText
               : pText + std::string(static_cast<size_t>(missing), ' ');
}

std::string TFormattedTextExport::ShortenPath(const std::string& pPath, int32_t pWidth) {
  if (pWidth <= 0) return {};
  std::u32string path = ToU32(pPath);
  const size_t width = static_cast<size_t>(pWidth);
  if (path.size() <= width) return pPath;
  // Keep the last part (the name) and as much of the start as fits; the middle gives way.
  size_t cut = path.find_last_of(U"/\\", path.size() >= 2 ? path.size() - 2 : 0);
  std::u32string tail = cut == std::u32string::npos ? std::u32string() : path.substr(cut);
  if (tail.empty() || tail.size() + 1 >= width) return ShortenText(pPath, pWidth, false, cEllipsis);
  const size_t head = width - tail.size() - 1;
  return ToUtf8(path.substr(0, head) + std::u32string(1, cEllipsis) + tail);
}

void TFormattedTextExport::BeginList(const Ref<IViewTypeColumns>& pColumns,
                                     const Ref<IViewModelProvider>& pViewModelProvider) {
  TBaseTextExport::BeginList(pColumns, pViewModelProvider);
  fList = TListText();
  for (const auto& column : VisibleColumns(pColumns, MediaType())) {
    fList.Captions.push_back(GetColumnCaption(column));
    fList.Widths.push_back(CaptionWidth(fList.Captions.back()));
    fList.RightAligned.push_back(column->GetAlignment() == TAlignment::taRightJustify);
  }
  fList.Open = true;
}

void TFormattedTextExport::EndList(const Ref<IViewTypeColumns>& pColumns) {
  TBaseTextExport::EndList(pColumns);
  if (!fList.Open) return;
  TListText list = std::move(fList);
  fList = TListText();
  if (IncludeColumnHeaders() && !RowsAsBlocks()) {
    std::string underline;
    fStream->Write(BuildHeader(list.Captions, list.Widths, list.RightAligned, GetSeparator(), underline));
    fStream->WriteLine(underline);
  }
  const std::string separator = GetSeparator();
  std::string line;
  for (const std::string& row : list.Rows) {
    line.clear();
    size_t column = 0;
    ForEachCell(row, [&](std::string_view pCell) {
      if (column > 0) line += separator;
      const bool last = column + 1 >= list.Widths.size();
      // The last column of a left-aligned end needs no blanks after it.
      if (column < list.Widths.size() && !(last && !list.RightAligned[column]))
        line += PadColumns(std::string(pCell), list.Widths[column], list.RightAligned[column]);
      else line += pCell;
      ++column;
    });
    fStream->WriteLine(line);
  }
}

void TFormattedTextExport::ForEachCell(std::string_view pRow, const std::function<void(std::string_view)>& pCell) {
  if (pRow.empty() || pRow.front() != cCellMark) return;
  size_t start = 1;
  for (;;) {
    const size_t end = pRow.find(cCellMark, start);
    pCell(pRow.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

void TFormattedTextExport::TakeRow(std::string_view pRow) {
  if (pRow.empty()) return;
  if (RowsAsBlocks()) {
    WriteBlock(pRow);
    return;
  }
  size_t column = 0;
  ForEachCell(pRow, [&](std::string_view pCell) {
    if (column < fList.Widths.size()) fList.Widths[column] = std::max(fList.Widths[column], DisplayWidth(pCell));
    ++column;
  });
  fList.Rows.emplace_back(pRow);
}

void TFormattedTextExport::WriteBlock(std::string_view pRow) {
  // The first cell (the name or path) has a line of its own; the other cells follow below it,
  // indented, as "caption: value" pieces that fill lines of at most cBlockWidth columns.
  constexpr int32_t cBlockWidth = 76;
  const std::string indent = "    ";
  const bool captions = IncludeColumnHeaders();
  std::string line;
  int32_t used = 0;
  size_t column = 0;
  ForEachCell(pRow, [&](std::string_view pCell) {
    const size_t index = column++;
    if (index == 0) {
      fStream->WriteLine(pCell);
      return;
    }
    if (pCell.empty()) return;
    std::string piece = std::string(pCell);
    if (captions && index < fList.Captions.size() && !fList.Captions[index].empty())
      piece = fList.Captions[index] + ": " + piece;
    const int32_t width = DisplayWidth(piece);
    if (!line.empty() && used + 3 + width > cBlockWidth - static_cast<int32_t>(indent.size())) {
      fStream->WriteLine(indent + line);
      line.clear();
      used = 0;
    }
    if (!line.empty()) {
      line += "   ";
      used += 3;
    }
    line += piece;
    used += width;
  });
  if (!line.empty()) fStream->WriteLine(indent + line);
}

void TFormattedTextExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition,
                                       const Ref<IViewTypeColumns>& pColumns,
                                       const Ref<IViewModelProvider>& pViewModelProvider) {
  auto element = Query<IMetaDataFormatter>(pElement);
  if (fFilterPredicate && !fFilterPredicate(element)) return;
  TakeRow(GetRowText(element, MediaType(), pColumns, pViewModelProvider, GetSeparator()));
}

void TFormattedTextExport::ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition, std::string_view pText,
                                               const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>&) {
  if (fFilterPredicate && !fFilterPredicate(Query<IMetaDataFormatter>(pElement))) return;
  TakeRow(pText);
}

std::string TFormattedTextExport::GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                                             const Ref<IViewTypeColumns>& pColumns,
                                             const Ref<IViewModelProvider>& pViewModelProvider, const std::string&) {
  // The cells whole, each behind the cell mark; the list's end pads them to the widest.
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  std::string row;
  bool first = true;
  for (const auto& column : VisibleColumns(pColumns, pMediaType)) {
    std::string text = GetFormattedValue(pViewModelProvider, pElement, column->GetMetaData(), root);
    if (first && IsGroupMember(pElement)) text = "    " + text;
    row += cCellMark;
    row += ShowControlCharacters(text);
    first = false;
  }
  return row;
}

// ---- TCSVExport ----------------------------------------------------------------------------

std::string RemoveThousandsSeparators(const std::string& pText, char pSeparator) {
  const size_t n = pText.size();
  auto digit = [&](size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(pText[k])); };
  // Only a text that starts as a number: a sign, then digits and grouping characters.
  size_t i = (n > 0 && (pText[0] == '-' || pText[0] == '+')) ? 1 : 0;
  if (!digit(i)) return pText;
  std::string result = pText.substr(0, i);
  for (; i < n; ++i) {
    const char c = pText[i];
    if (c == pSeparator && i > 0 && digit(i - 1) && digit(i + 1) && digit(i + 2) && digit(i + 3) && !digit(i + 4)) continue;
    if (!digit(i)) {
      result.append(pText, i, std::string::npos);
      return result;
    }
    result += c;
  }
  return result;
}

std::string TCSVExport::AdjustCellValue(std::string pValue, const TShellColumnId& pColumn) {
  // Most cells hold no separator at all: they are not looked at again.
  if (!fUngroup || pValue.find(fThousandSeparator) == std::string::npos || IsQuotedCSVColumn(pColumn)) return pValue;
  return RemoveThousandsSeparators(pValue, fThousandSeparator);
}

void TCSVExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  const TFormatSettings numbers;
  const std::string separator = MediaSettings()->GetListSeparator();
  fThousandSeparator = numbers.ThousandSeparator;
  fUngroup = separator == std::string(1, numbers.ThousandSeparator) || numbers.ThousandSeparator == numbers.DecimalSeparator;
  TTextExport::BeginList(pColumns, pViewModelProvider);
}

// ---- TPathListExport -----------------------------------------------------------------------

std::string TPathListExport::GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType,
                                        const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>& pViewModelProvider,
                                        const std::string& pSeparator) {
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  if (Query<IFileGroup>(pElement)) {
    if (!fSaveDuplicatesWithGroups) return {};
    return GetFormattedValue(pViewModelProvider, pElement, TMetaDataHelper::FromViewType(TViewType::vt_Name), root);
  }
  // A folder's "[Files]" group bears the folder's own path, which its folder's row lists already.
  if (auto element = QueryObject<IHierarchicalElement>(pElement);
      element && element->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection)
    return {};
  std::string line;
  if (fSaveDuplicatesWithGroups && HasParent(pElement)) line = pSeparator;
  return line + GetFormattedValue(pViewModelProvider, pElement, TMetaDataHelper::FromViewType(TViewType::vt_FullPath), root);
}

// ---- Registration --------------------------------------------------------------------------

void RegisterTextExportMasters() {
  TKivGlobalContainer::RegisterType<IExportMaster, TFormattedTextExport, std::string>("txt");
  TKivGlobalContainer::RegisterType<IExportMaster, TCSVExport, std::string>("csv");
}

} // namespace kiv
