#include "export/Kiv.Hierarchical.Exporting.Text.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cctype>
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

Ref<IColumnSettings> SettingsOn(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  Ref<IColumnSettings> settings;
  auto infos = pColumn->GetMedia();
  if (infos) infos->TryGetValue(pMedia, settings);
  return settings;
}

// The medium's width, widened to the longest word of the caption so that no word is broken.
int32_t WidthOn(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  auto settings = SettingsOn(pColumn, pMedia);
  const int32_t width = settings ? settings->GetWidth() : 0;
  if (width <= 0) return width;
  size_t longest = 0;
  for (const std::u32string& word : SplitWords(ToU32(pColumn->GetCaption()))) longest = std::max(longest, word.size());
  return std::max(width, static_cast<int32_t>(longest));
}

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
  std::vector<std::vector<std::u32string>> captions;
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
      if (!line.empty() && line.size() + 1 + word.size() <= w) {
        line += U' ';
        line += word;
        continue;
      }
      if (!line.empty()) pieces.push_back(std::move(line));
      line.clear();
      while (word.size() > w) {
        pieces.push_back(word.substr(0, w));
        word.erase(0, w);
      }
      line = std::move(word);
    }
    if (!line.empty() || pieces.empty()) pieces.push_back(std::move(line));
    for (std::u32string& piece : pieces)
      piece = ToU32(PadString(ToUtf8(piece), static_cast<int>(w), pRightAligned[i], U' '));
    lines = std::max(lines, pieces.size());
    captions.push_back(std::move(pieces));
    widths.push_back(w);
  }
  std::string text;
  for (size_t line = 0; line < lines; ++line) {
    for (size_t i = 0; i < captions.size(); ++i) {
      if (i > 0) text += pSeparator;
      std::u32string piece = line < captions[i].size() ? captions[i][line] : std::u32string();
      piece.resize(widths[i], U' ');
      text += ToUtf8(piece);
    }
    text += "\n";
  }
  return text;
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
  if (!IncludeColumnHeaders()) return;
  std::vector<std::string> captions;
  std::vector<int32_t> widths;
  std::vector<bool> right;
  for (const auto& column : VisibleColumns(pColumns, MediaType())) {
    captions.push_back(GetColumnCaption(column));
    widths.push_back(WidthOn(column, MediaType()));
    right.push_back(column->GetAlignment() == TAlignment::taRightJustify);
  }
  std::string underline;
  fStream->Write(BuildHeader(captions, widths, right, MediaSettings()->GetListSeparator(), underline));
  fStream->WriteLine(underline);
}

std::string TFormattedTextExport::GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                                             const Ref<IViewTypeColumns>& pColumns,
                                             const Ref<IViewModelProvider>& pViewModelProvider,
                                             const std::string& pSeparator) {
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  std::string row;
  bool first = true;
  for (const auto& column : VisibleColumns(pColumns, pMediaType)) {
    const int32_t width = WidthOn(column, pMediaType);
    const bool rightAligned = column->GetAlignment() == TAlignment::taRightJustify;
    std::string text = GetFormattedValue(pViewModelProvider, pElement, column->GetMetaData(), root);
    bool indented = false;
    if (first && IsGroupMember(pElement)) {
      text = "    " + text;
      indented = true;
    }
    if (IsPathColumn(column->GetMetaData()) && !indented)
      text = ShortenPath(text, width);
    else
      text = width <= 0 ? std::string() : ShortenText(text, width, rightAligned, cEllipsis);
    text = PadString(text, width, rightAligned, U' ');
    if (!first) row += pSeparator;
    row += text;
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
