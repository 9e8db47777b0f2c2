/*
 * Describes file kinds for the open and save dialogs from one constant table and recognises a
 * file's kind by its name. Info is the single way into the table; the description, mask and
 * extension functions read through it, and the filter strings and dialog lists are built on those.
 * OwnEntryKinds settles for both builders which kinds get their own line, leaving out ffAllFiles
 * and ffSupported, which each builder places itself.
 */
#include "lib/core/Kiv.FileFilters.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <array>

namespace kiv {

namespace {

struct TKindInfo {
  std::string_view Description;
  std::string_view DefaultMask;
  std::string_view Masks;
};

// Rows are found by position, so their order must follow TFileFilter, with one row for each value
// up to ffUndefined. The descriptions double as keys for LoadResString, so rewording one also
// changes which translation is looked up.
constexpr std::array<TKindInfo, 34> Kinds = {{
    {"All Files", "*.*", "*.*"},
    {"All Files", "*.*", "*.*"},
    {"Text Files", "*.txt", "*.txt"},
    {"HTML Files", "*.html", "*.html;*.htm"},
    {"SQL Script", "*.sql", "*.sql"},
    {"CSS Style Sheets", "*.css", "*.css"},
    {"Mail Files", "*.eml", "*.eml"},
    {"Mail Files", "*.msg", "*.eml;*.msg"},
    {"CSV Files", "*.csv", "*.csv"},
    {"Vastmere Reports", "*.xml.zip", "*.xml.zip"},
    {"Vastmere Reports", "*.xml.zip", "*.xml.zip;*.xml"},
    {"XML Files", "*.xml", "*.xml"},
    {"XSLT Style Sheets", "*.xslt", "*.xsl;*.xslt"},
    {"Files in Rich Text Format (RTF)", "*.rtf", "*.rtf"},
    {"PNG Files", "*.png", "*.png"},
    {"JPEG Files", "*.jpg", "*.jpg;*.jpeg"},
    {"Bitmap Files", "*.bmp", "*.bmp"},
    {"GIF Files", "*.gif", "*.gif"},
    {"ZIP Files", "*.zip", "*.zip"},
    {"PDF Files", "*.pdf", "*.pdf"},
    {"Shell scripts", "*.sh", "*.sh;*.bat;*.cmd"},
    {"Programs", "*.sh", "*.sh;*.run;*.AppImage;*.exe;*.bat;*.cmd;*.vbs;*.ps1"},
    {"Excel workbooks", "*.xlsx", "*.xlsx;*.xls;*.xlsm"},
    // Only the 2007 format is written; an .xls name is refused by the writer.
    {"Excel workbook", "*.xlsx", "*.xlsx"},
    {"Word documents", "*.docx", "*.doc;*.docx;*.dot;*.dotx"},
    {"PowerPoint presentations", "*.pptx", "*.ppt;*.pptx;*.pot;*.potx"},
    {"Publisher documents", "*.pub", "*.pub;*.pubx"},
    {"Access databases", "*.mdb", "*.mdb;*.accdb"},
    {"Access databases", "*.mdb", "*.mdb"},
    {"Firebird Database Files", "*.fdb", "*.fdb"},
    {"Configuration Files", "*.config", "*.config"},
    {"SQLite Database Files", "*.sqlite", "*.sqlite"},
    {"ncdu/gdu scan", "*.json", "*.json"},
    {"", "", ""},
}};

const TKindInfo& Info(TFileFilter pKind) {
  auto i = static_cast<size_t>(pKind);
  if (i >= Kinds.size()) throw EUnknownEnumException::Create(pKind);
  return Kinds[i];
}

// The kinds of the set that get entries of their own, in ordinal order.
std::vector<TFileFilter> OwnEntryKinds(TFileFilters pFilters) {
  std::vector<TFileFilter> kinds;
  for (int i = static_cast<int>(TFileFilter::ffText); i <= static_cast<int>(TFileFilter::ffUndefined); ++i) {
    auto k = static_cast<TFileFilter>(i);
    if (!pFilters.Contains(k)) continue;
    // Both Excel kinds in one set would list *.xlsx twice, so only the narrower save kind stays.
    if (k == TFileFilter::ffExcelOpen && pFilters.Contains(TFileFilter::ffExcelSave)) continue;
    kinds.push_back(k);
  }
  return kinds;
}

// "Text Files" and "*.txt" give "Text Files (*.txt)|*.txt", or "Text Files|*.txt" when the
// extension is not shown.
std::string Entry(std::string_view pDescription, std::string_view pMasks, bool pShowExtension) {
  std::string caption(pDescription);
  if (pShowExtension) caption += " (" + std::string(pMasks) + ")";
  return caption + "|" + std::string(pMasks);
}

} // namespace

std::string GetFileFilterDescription(TFileFilter pKind) {
  const auto& info = Info(pKind);
  return info.Description.empty() ? std::string() : LoadResString(info.Description);
}

std::string GetFileFilterDefaultMask(TFileFilter pKind) { return std::string(Info(pKind).DefaultMask); }

std::string GetFileFilterMasks(TFileFilter pKind) { return std::string(Info(pKind).Masks); }

std::string GetFileFilterExtension(TFileFilter pKind) {
  std::string mask = GetFileFilterDefaultMask(pKind);
  // Only the leading "*." goes: "*.xml.zip" gives "xml.zip" with both parts, and "*.*" gives "*".
  return mask.rfind("*.", 0) == 0 ? mask.substr(2) : mask;
}

std::string TFileFilterUtils::GetFilterString(TFileFilters pFilters, bool pShowExtensionInCaption) {
  std::string result, supported;
  for (TFileFilter k : OwnEntryKinds(pFilters)) {
    if (k == TFileFilter::ffUndefined) continue;
    result = JoinWithSeparator(result, Entry(GetFileFilterDescription(k), GetFileFilterMasks(k), pShowExtensionInCaption), "|");
    supported = JoinWithSeparator(supported, GetFileFilterMasks(k), ";");
  }
  bool all = pFilters.Contains(TFileFilter::ffAllFiles);
  bool sup = pFilters.Contains(TFileFilter::ffSupported);
  // ffAllFiles takes precedence over ffSupported. Without it, ffSupported, ffText and ffHtml give
  // a string that starts with "Supported Files|*.txt;*.html;*.htm". ffSupported alone has no masks
  // to gather and falls back to all files.
  if (all || (sup && supported.empty())) {
    result = JoinWithSeparator(result, Entry(LoadResString("All Files"), "*.*", pShowExtensionInCaption), "|");
  } else if (sup) {
    result = JoinWithSeparator(Entry(LoadResString("Supported Files"), supported, false), result, "|");
  }
  return result;
}

// pSelected is taken out of the rest so that it is not listed twice, and it gets its entry even
// when pFilters lacks it.
std::string TFileFilterUtils::GetFilterString(TFileFilters pFilters, TFileFilter pSelected) {
  TFileFilters rest = pFilters;
  rest.Exclude(pSelected);
  // Joined so that an empty rest leaves no dangling separator.
  return JoinWithSeparator(GetFilterString(TFileFilters{pSelected}, true), GetFilterString(rest, true), "|");
}

std::string TFileFilterUtils::GetDefaultExt(TFileFilters pFilters) {
  // The lowest ordinal decides: ffCsv and ffText together give "txt". An empty set gives an empty
  // string.
  for (int i = 0; i <= static_cast<int>(TFileFilter::ffUndefined); ++i) {
    auto k = static_cast<TFileFilter>(i);
    if (pFilters.Contains(k)) return GetFileFilterExtension(k);
  }
  return {};
}

TFileFilter TFileFilterUtils::GetFileType(std::string_view pFilePath) {
  // The first match wins, so ordinal order matters: "a.xml.zip" meets ffxmlZippedSave before
  // ffZip.
  for (int i = static_cast<int>(TFileFilter::ffText); i < static_cast<int>(TFileFilter::ffUndefined); ++i) {
    auto k = static_cast<TFileFilter>(i);
    // These two overlap with narrower kinds that come after them: "a.xlsx" would become
    // ffExcelOpen instead of ffExcelSave, and "a.xml" ffXmlZippedOpen instead of ffXml. Tried
    // after the loop, ffExcelOpen still catches "a.xls".
    if (k == TFileFilter::ffXmlZippedOpen || k == TFileFilter::ffExcelOpen) continue;
    if (MatchesWildcardSpec(pFilePath, GetFileFilterMasks(k))) return k;
  }
  if (MatchesWildcardSpec(pFilePath, GetFileFilterMasks(TFileFilter::ffExcelOpen))) return TFileFilter::ffExcelOpen;
  if (MatchesWildcardSpec(pFilePath, GetFileFilterMasks(TFileFilter::ffXmlZippedOpen)))
    return TFileFilter::ffXmlZippedOpen;
  return TFileFilter::ffUndefined;
}

TFileFilters FileFiltersFromMaskList(std::string_view pMaskList) {
  TFileFilters result;
  std::vector<std::string> items;
  SplitTrimmed(items, pMaskList, ";", true);
  for (const auto& item : items) {
    // Handled here because GetFileType never returns ffAllFiles. Other masks are matched as if
    // they were file names, so "*.xls" gives ffExcelOpen.
    if (item == "*.*") result.Include(TFileFilter::ffAllFiles);
    else result.Include(TFileFilterUtils::GetFileType(item));
  }
  return result;
}

void AssignFileTypeItem(TFileFilter pKind, TFileTypeItem& pItem) {
  pItem.DisplayName = GetFileFilterDescription(pKind) + " (" + GetFileFilterMasks(pKind) + ")";
  pItem.FileMask = GetFileFilterMasks(pKind);
}

void FillFileTypeItems(TFileFilters pFilters, TFileTypeItems& pList) {
  pList.clear();
  for (TFileFilter k : OwnEntryKinds(pFilters)) {
    if (k == TFileFilter::ffUndefined) continue;
    TFileTypeItem item;
    AssignFileTypeItem(k, item);
    pList.push_back(std::move(item));
  }
  // Unlike in GetFilterString, these two come last, can both appear, and take their masks from the
  // table instead of gathering them.
  for (TFileFilter k : {TFileFilter::ffAllFiles, TFileFilter::ffSupported}) {
    if (!pFilters.Contains(k)) continue;
    TFileTypeItem item;
    AssignFileTypeItem(k, item);
    pList.push_back(std::move(item));
  }
}

void FillFileTypeItemsWithSelected(TFileFilters pFilters, TFileTypeItems& pList, TFileFilter pSelected) {
  TFileFilters rest = pFilters;
  rest.Exclude(pSelected);
  // Has to run before the insert below, because it clears pList first.
  FillFileTypeItems(rest, pList);
  TFileTypeItem item;
  AssignFileTypeItem(pSelected, item);
  pList.insert(pList.begin(), std::move(item));
}

} // namespace kiv
