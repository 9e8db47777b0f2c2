/*
 * Writes scan results as HTML in three forms: a folding report with embedded pictures, one plain
 * table, and a compact clipboard table. THTMLExport does the shared work and branches on flags its
 * subclasses set, while the subclasses decide how tables open and close around the rows.
 * Initialize writes the head or prepares an append, elements then pass through ProcessNode,
 * WriteRow and GetCellHTML, and Dispose ends the document and removes temporary pictures.
 * BeginChildren and EndChildren keep a stack of indent pieces that must stay balanced, because it
 * draws the tree. The icon callbacks are shared by the whole process under a lock.
 */
#include "export/Kiv.Hierarchical.Exporting.HTML.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Rows written by every HTML exporter of the process; its parity shades the static table.
std::atomic<int64_t> gRowCounter{0};

// The three callbacks are replaced and copied as one set, so a reader does not mix callbacks of
// two installations. Each of them may be empty.
struct TIconWriters {
  THTMLExport::TIconWriter Writer;
  THTMLExport::TIconIndexer Indexer;
  THTMLExport::THeaderIconWriter HeaderIcon;
};

std::mutex gIconWriterLock;
// Hands out a reference to the shared set, so the caller must hold gIconWriterLock for as long as
// it uses it.
TIconWriters& IconWriters() {
  static TIconWriters writers;
  return writers;
}

// Returns a copy so that the callbacks run after the lock is released. A slow picture writer then
// does not block SetIconWriter, and a replacement cannot destroy a callback while it runs.
TIconWriters CurrentIconWriters() {
  std::lock_guard lock(gIconWriterLock);
  return IconWriters();
}

// Dispose writes this text and Initialize removes the same text when it appends. Both must use
// this constant, otherwise an earlier report is no longer recognized as complete.
constexpr std::string_view cClosingTags = "</BODY></HTML>";

// Some rules are tied to the markup written below: "leaf" hides the child blocks until the script
// opens them, "first-col" marks the tree column, and the toggle rules match the onclick attribute
// by its exact text. Changing that attribute in WriteRow without changing it here loses the look
// of the markers. The fixed table layout lets the separate row tables line up by their declared
// widths.
constexpr std::string_view cStyleSheet =
    "* {\n"
    "  padding: 0;\n"
    "}\n"
    "body {\n"
    "  margin: 0px auto;\n"
    "  font-family: Arial, Helvetica, sans-serif, Serif;\n"
    "  font-size: 11px;\n"
    "}\n"
    "body, body td, body a {\n"
    "  font-weight: normal;\n"
    "  color: #000;\n"
    "  text-decoration: none;\n"
    "}\n"
    "body.prominent-links a {\n"
    "  font-weight: bold !important;\n"
    "  color: #00f !important; /* equals clHyperlink */\n"
    "  text-decoration: underline !important;\n"
    "}\n"
    "h1,h2,h3 {\n"
    "  font-weight: normal;\n"
    "  text-align: center;\n"
    "  white-space: pre-line;\n"
    "}\n"
    "h1 {\n"
    "  font-size: 1.5em;\n"
    "}\n"
    "h3 {\n"
    "  font-size: 1.3em;\n"
    "}\n"
    "table {\n"
    "  border-collapse: collapse;\n"
    "  width: 100%;\n"
    "  font-family: Arial, Calibri, Helvetica, sans-serif, Serif;\n"
    "  font-size: 1em !important;\n"
    "  position: relative;\n"
    "  z-index: 0;\n"
    "  table-layout: fixed;\n"
    "}\n"
    "td, th {\n"
    "  vertical-align: baseline;\n"
    "  white-space: nowrap;\n"
    "  padding-left: 0.5em;\n"
    "  padding-right: 0.5em;\n"
    "  padding-bottom: 0.5em;\n"
    "  background-color: white;\n"
    "  overflow-x: hidden;\n"
    "  position: relative;\n"
    "  z-index: 1;\n"
    "}\n"
    "table td span {\n"
    "  font-family: monospace;\n"
    "  font-size: 150% !important;\n"
    "  white-space: pre;\n"
    "  color: #888;\n"
    "  font-weight: normal !important;\n"
    "}\n"
    "table img {\n"
    "  vertical-align: bottom;\n"
    "}\n"
    "table:hover tr td {\n"
    "  background-color: #f0f0f0;\n"
    "}\n"
    "#container {\n"
    "  margin: 1%;\n"
    "}\n"
    "th {\n"
    "  background-color: #fff !important;\n"
    "  font-weight: normal;\n"
    "  font-size: 120% !important;\n"
    "  border-bottom: 2px solid #999 !important; /* 1px will not get rendered in FF and IE11 */\n"
    "  padding: 0 0.4em;\n"
    "  white-space: normal;\n"
    "  vertical-align: bottom;\n"
    "}\n"
    ".leaf {\n"
    "  display: none;\n"
    "}\n"
    "span[onclick=\"toggleFolding(this)\"]:hover {\n"
    "  cursor: pointer;\n"
    "  background-color: #ccc;\n"
    "  color: #000 !important;\n"
    "  border-color: #000 !important;\n"
    "}\n"
    "span[onclick=\"toggleFolding(this)\"] {\n"
    "  font-family: Courier, sans-serif, Serif;\n"
    "  border: 1px solid #999;\n"
    "  font-size: 1em !important;\n"
    "  padding: 0 0.2em;\n"
    "}\n"
    ".first-col {\n"
    "  text-align: left !important;\n"
    "  position: relative;\n"
    "  z-index: 0;\n"
    "  overflow: hidden;\n"
    "}\n";

// The four parentNode steps lead from the marker span over the cell, the row and the tbody that
// the browser inserts to the row's table. The next element after that table must be the block of
// its children. An untouched block has an empty inline display, so the first click opens it.
// Without scripting the noscript style shows all blocks, as nothing could open them.
constexpr std::string_view cFoldingScript =
    "<script>function toggleFolding(e){  var selectedNode = e.parentNode.parentNode.parentNode.parentNode;   "
    "selectedLeaf = getNextSibling(selectedNode);   if(selectedLeaf.style.display != \"block\") {    "
    "selectedLeaf.style.display = \"block\";    e.innerHTML = \"-\"  }  else {    selectedLeaf.style.display = "
    "\"none\";    e.innerHTML = \"+\"  }}function getNextSibling(element){  do {    element = element.nextSibling;  "
    "} while (element && element.nodeType != 1);  return element;}</script><noscript>  <style>  .leaf\t{display: "
    "block; }  td, th{ white-space: normal;}  .first-col { width: 30%; }  </style></noscript>";

// The search goes on behind the inserted text, so a replacement that contains pWhat is not
// replaced again. pWhat must not be empty, since an empty text is found at every position.
std::string ReplaceText(std::string pText, std::string_view pWhat, std::string_view pWith) {
  for (size_t at = 0; (at = pText.find(pWhat, at)) != std::string::npos; at += pWith.size())
    pText.replace(at, pWhat.size(), pWith);
  return pText;
}

// Blanks and hyphens that must not break a short value.
std::string NonBreaking(std::string pText) {
  // Expects text that is already escaped, because escaping afterwards would turn the ampersands of
  // the inserted references into visible text. Neither replacement contains what the other one
  // searches for, so their order does not matter.
  return ReplaceText(ReplaceText(std::move(pText), " ", "&nbsp;"), "-", "&#8209;");
}

// Values other than right and center fall back to left. The leading blank lets callers put the
// attribute directly behind a tag name, and WriteRow looks for the word "right" in the result.
std::string AlignmentAttribute(TAlignment pAlignment) {
  const char* word = pAlignment == TAlignment::taRightJustify ? "right"
                     : pAlignment == TAlignment::taCenter     ? "center"
                                                              : "left";
  return std::string(" align=\"") + word + "\"";
}

// The result is null when the column has no media settings, so callers test it before use.
Ref<IColumnSettings> SettingsOn(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  Ref<IColumnSettings> settings;
  if (auto infos = pColumn->GetMedia()) infos->TryGetValue(pMedia, settings);
  return settings;
}


// A user's style sheet, its byte-order mark taken off (UTF-16 converted).
std::string ReadStyleSheet(std::ifstream& pIn) {
  std::ostringstream text;
  text << pIn.rdbuf();
  std::string s = text.str();
  // The report declares UTF-8, so a sheet in that encoding needs just its three mark bytes
  // removed. A mark left in place would stand in front of the first selector.
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) return s.substr(3);
  if (s.size() >= 2 && (s.rfind("\xFF\xFE", 0) == 0 || s.rfind("\xFE\xFF", 0) == 0)) {
    // The order of the two mark bytes tells the byte order of the units: FF FE means the low byte
    // comes first.
    const bool little = s[0] == '\xFF';
    std::u16string units;
    // Starts behind the two mark bytes and stops before an incomplete pair, so an odd last byte is
    // dropped.
    for (size_t i = 2; i + 1 < s.size(); i += 2) {
      const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
      // The bytes 41 00 in a little-endian file and 00 41 in a big-endian file both give the unit
      // 0x0041.
      units.push_back(static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b)));
    }
    return Utf16ToUtf8(units);
  }
  // Without a mark the bytes are passed on unchanged and are read as UTF-8 like the rest of the
  // document.
  return s;
}

// The folder of a file with its final delimiter; "./" for a bare name.
std::string FolderOf(const std::string& pFilePath) {
  std::string folder = PathExtractDir(pFilePath);
  if (folder.empty()) return "./";
  // A folder that already ends with the delimiter is kept, so the root does not become a double
  // slash.
  return folder.back() == '/' ? folder : folder + "/";
}

} // namespace

// Decides just whether the column qualifies. GetCellHTML links to the element's full path
// whichever of these columns the cell belongs to, and it also requires a hierarchical object. A
// column that is no view type is never linked.
bool IsLinkColumn(const TShellColumnId& pColumn) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) return false;
  switch (v) {
  case V::vt_Name:
  case V::vt_DisplayPath:
  case V::vt_DisplayPathWithoutName:
  case V::vt_LocalPathOnRemoteSystem:
  case V::vt_FullPath:
  case V::vt_PathWithoutName: return true;
  default: return false;
  }
}

// ---- THTMLExport ---------------------------------------------------------------------------

void THTMLExport::SetIconWriter(TIconWriter pWriter, TIconIndexer pIndexer, THeaderIconWriter pHeaderIcon) {
  std::lock_guard lock(gIconWriterLock);
  // Replaces the whole set, so leaving out the optional arguments also removes an indexer and a
  // heading icon installed earlier. Exports fetch the set anew for each lookup, so a running
  // export sees the change for pictures it has not cached yet.
  IconWriters() = TIconWriters{std::move(pWriter), std::move(pIndexer), std::move(pHeaderIcon)};
}

THTMLExport::THTMLExport(std::string pFilename, bool pUseFileFolderIcons)
    : TFileStreamExport(std::move(pFilename)), fUseFileFolderIcons(pUseFileFolderIcons) {}

std::string THTMLExport::Encode(const std::string& pText) { return THTMLUtils::EncodeText(pText); }

std::vector<std::string> THTMLExport::GetAdditionalFiles() const {
  // The pictures of the self-contained report are temporary files that Dispose deletes, so their
  // paths are not handed out.
  if (fIsStandAloneDocument) return {};
  return fAdditionalFiles;
}

THyperLinkExportType THTMLExport::HyperLinks() {
  // The clipboard form overrides the setting of the medium, so it gets no links whatever the
  // options say.
  if (fIsClipBoard) return THyperLinkExportType::hetNotClickable;
  return MediaSettings()->GetUseHyperLinks();
}

int32_t THTMLExport::ColumnWidth(const Ref<IColumn>& pColumn) const {
  auto settings = SettingsOn(pColumn, MediaType());
  // Zero stands for a column without settings for this medium.
  return settings ? settings->GetWidth() : 0;
}

void THTMLExport::Initialize() {
  TFileStreamExport::Initialize();
  // Created before any content, because the heading picture, the icons and the presenter images
  // all pass through this store, and Dispose asks it for its closing style declaration.
  fEmbeddedImageStore = Make<TEmbeddedImageStore>(fFilePath, fIsStandAloneDocument);
  const std::string title = Encode(GetExportTitleLine());
  // A position above zero after the base has set up the stream means that the file already has
  // content.
  if (fStream->Position() > 0) {
    // Appending: the earlier report's closing tags give way to a rule, and no second head.
    if (!fStream->RemoveTail(cClosingTags))
      throw EInvalidOperation(Format("The file \"%s\" does not end like an HTML report; the report cannot be appended to it.",
                                     {fFilePath}));
    fStream->Write("<HR>");
    // The head of the earlier report, with its styles and its folding script, serves the appended
    // one too.
    return;
  }
  fStream->Write("<!DOCTYPE HTML>");
  fStream->Write("<HTML><HEAD>");
  if (fExportSettings.RootFolder) fStream->Write("<TITLE>" + title + "</TITLE>");
  fStream->Write("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
  if (!fIsClipBoard) WriteStyleSheets();
  // The class switches on the "prominent-links" rules of the built-in sheet. The clipboard form
  // carries no sheet, so the class would have no effect there.
  const bool prominent = !fIsClipBoard && HyperLinks() == THyperLinkExportType::hetClickableAndColorized;
  fStream->Write(std::string("</HEAD><BODY ") + (prominent ? "class=\"prominent-links\"" : "") + ">");
}

// The option holds either an address, which is linked, or a file path, whose content is copied in
// so that the report does not depend on the file. A file that cannot be opened here is linked
// instead of failing the export.
void THTMLExport::WriteStyleSheets() {
  const std::string sheet = Options()->GetHTMLStyleSheet();
  if (sheet.find("://") != std::string::npos) {
    fStream->Write("<link rel=\"stylesheet\" href=\"" + Encode(sheet) + "\" type=\"text/css\">");
  } else if (!sheet.empty()) {
    std::ifstream in(sheet, std::ios::binary);
    if (!in) {
      fStream->Write("<link rel=\"stylesheet\" href=\"file://" + THTMLUtils::EncodeURLPath(sheet) +
                     "\" type=\"text/css\">");
    } else {
      fStream->Write("<style>\n");
      fStream->Write(ReadStyleSheet(in));
      fStream->Write("\n</style>");
    }
  }
  // Comes after the user's sheet, so of two rules with equal weight the built-in one wins. A
  // user's rule needs a more specific selector or "!important" to prevail.
  fStream->Write("<style>");
  fStream->Write(cStyleSheet);
  fStream->Write("</style>");
  fStream->Write(cFoldingScript);
}

void THTMLExport::ExportSummaryInformation(const Ref<IHierarchicalObject>&) {
  const std::string header = Encode(GetExportHeaderLine(fExportSettings.HierarchicalObject()));
  // Blanks are replaced after escaping, which keeps the inserted references intact and preserves
  // the runs of blanks that separate the values.
  const std::string drive = ReplaceText(Encode(GetDriveInformationLine("     ")), " ", "&nbsp;");
  const std::string title = Encode(GetExportTitleLine());
  if (!fIsClipBoard) {
    // An empty path means there is no picture, and the paragraph is then left out altogether.
    if (const std::string icon = GetHeaderIconPath(); !icon.empty())
      fStream->Write(fEmbeddedImageStore->ProcessLine("<p align=\"center\"><img src=\"" + THTMLUtils::EncodeURLPath(icon) +
                                                      "\" width=\"32\" height=\"32\" alt=\"\"></p>"));
    fStream->Write("<h1 align=\"center\">" + title + "</h1>");
    fStream->Write("<h1 align=\"center\">" + header + "</h1>");
    fStream->Write("<h3>" + drive + "</h3>");
    return;
  }
  // The clipboard form uses plain paragraphs and puts product name, date and time in a line of its
  // own instead of the large headings.
  const auto settings = GetLocaleFormatSettings();
  const std::string now = FormatDateTime(settings.ShortDateFormat + "  " + settings.ShortTimeFormat, Now());
  fStream->Write("<p >" + Encode(TProductInfo::ProductName(true)) + Encode(LoadResString(" Report, ")) + Encode(now) +
                 "</p>");
  fStream->Write("<p >" + header + "</p>");
  fStream->Write("<p>" + drive + "</p>");
}

void THTMLExport::BeginChildren(const Ref<IInterface>&, TRowPosition pPosition) {
  std::string piece;
  // The condition groups as "last or not dynamic". In the folding report a vertical line runs on
  // past the children while the parent still has siblings to come; below a last sibling, and in
  // the plain table, blanks take its place.
  if (fLevel != 0 && !fIsClipBoard) piece = pPosition.IsLast || !fIsDynamic ? "&nbsp;&nbsp;" : "&nbsp;\u2502";
  // Pushed even when the piece is empty, as at level 0 or for the clipboard, so that each
  // EndChildren removes exactly the piece of its own level.
  fIndents.push_back(std::move(piece));
}

void THTMLExport::EndChildren(const Ref<IInterface>&, TRowPosition) {
  if (!fIndents.empty()) fIndents.pop_back();
}

void THTMLExport::BeginList(const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>& pViewModelProvider) {
  auto titled = Query<IHasTitleForMarkState>(pViewModelProvider);
  const std::string title = titled ? titled->GetTitle(fExportSettings.RecursionLevel.MarkState) : std::string();
  // A list without a title gets neither spacing nor heading. Subclasses call this method first and
  // then open their table.
  if (title.empty()) return;
  fStream->Write("<p>&nbsp;</p>");
  std::string text = Encode(title);
  if (auto object = fExportSettings.HierarchicalObject())
    text = Encode(object->GetFormattedString(VT(V::vt_Name))) + " - " + text;
  if (fIsClipBoard)
    fStream->Write("<b>" + text + "</b>");
  else
    fStream->Write("<h3><b>" + text + "</b></h3>");
}

// Each further column first closes the header cell before it, and the last cell is closed after
// the loop.
void THTMLExport::WriteColumnHeaders(const Ref<IViewTypeColumns>& pColumns) {
  fStream->Write("<tr >");
  int counter = 0;
  for (const auto& column : VisibleColumns(pColumns, MediaType())) {
    int32_t width = ColumnWidth(column);
    if (counter == 0) {
      fStream->Write("<th class=\"first-col\" ");
      // WriteRow adds the same 60 to the first column. The two must agree, since in the folding
      // report the headers and each row are separate tables and line up through these widths
      // alone: a setting of 100 gives 160 in both.
      if (fIsDynamic) width += 60;
    } else {
      fStream->Write("</th><th");
    }
    fStream->Write(" width=\"" + std::to_string(width) + "\" " + AlignmentAttribute(column->GetAlignment()) + ">" +
                   Encode(GetColumnCaption(column)));
    ++counter;
  }
  fStream->Write("</th></tr>\n");
}

// Joins the pieces of the open levels from the outside in and adds the row's own branch last. With
// the pieces "" and blank plus vertical line, a dynamic row that is not the last sibling gets
// blank, vertical line, blank, tee; a last sibling ends in a corner instead.
std::string THTMLExport::GetTreePrefix(bool pDynamic, TRowPosition pPosition) const {
  std::string branch;
  if (fLevel != 0 && !fIsClipBoard) branch = !pDynamic ? "&nbsp;" : pPosition.IsLast ? "&nbsp;\u2514" : "&nbsp;\u251C";
  std::string result = "<span>";
  for (const auto& piece : fIndents) result += piece;
  return result + branch + "</span>";
}

// Returns a complete style attribute or nothing. The result must end with the closing quote,
// because WriteRow inserts the row shading just before it.
std::string THTMLExport::GetStyleAttribute(const Ref<IMetaDataFormatter>& pElement, const Ref<IColumn>& pColumn,
                                           const Ref<IViewModelProvider>& pViewModelProvider) {
  if (!fExportSettings.UseBoldTextAndColors) return {};
  auto styles = Query<ICellStyleProvider>(pViewModelProvider);
  bool bold = false;
  int32_t color = 0;
  if (!styles || !styles->GetCellStyle(pElement, pColumn->GetMetaData(), fExportSettings.HierarchicalObject(), bold, color))
    return {};
  std::string style = bold ? "font-weight:bold;" : "";
  // Holds exactly the seven characters of a colour such as "#0080FF" and the terminating NUL.
  char rgb[8];
  // Red sits in the lowest byte, so the order is turned round for CSS: 0x00FF8000 gives red 00,
  // green 80 and blue FF, written as "#0080FF".
  std::snprintf(rgb, sizeof rgb, "#%.2X%.2X%.2X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  // Black is what the built-in sheet sets anyway, so a cell that is neither bold nor coloured gets
  // no attribute.
  if (std::string_view(rgb) != "#000000") style += std::string("color:") + rgb;
  return style.empty() ? std::string() : "style=\"" + style + "\"";
}

std::string THTMLExport::NewSideFile(const std::string& pPreferredPath) {
  // The preferred name matters just for pictures that stay beside the report.
  if (!fIsStandAloneDocument) return settings_files::GetUniqueFileName(pPreferredPath);
  std::string pattern = FolderOf(fFilePath) + ".kiv-image-XXXXXX.png";
  // mkostemps writes the chosen name into its argument, so it needs a writable copy that ends with
  // a NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The 4 is the length of ".png", the part behind the six placeholder characters that must stay
  // as it is. The call also creates the empty file, which reserves the name until the picture is
  // written; callers therefore delete it when there turns out to be no picture.
  const int file = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (file < 0) throw EOSError::FromErrno(errno, pattern);
  ::close(file);
  return name.data();
}

// Returns the bare file name of the element's icon, which is relative to the report, or an empty
// string when there is none. Each image index is written once per export, however many rows share
// it.
std::string THTMLExport::GetIconPath(const Ref<IMetaDataFormatter>& pElement) {
  const TIconWriters writers = CurrentIconWriters();
  const TIconWriter& writer = writers.Writer;
  if (!writer) return {};
  int32_t index = -1;
  // An installed indexer decides alone: when it answers -1, the element's own image provider is
  // not asked.
  if (writers.Indexer) {
    index = writers.Indexer(Ref<IInterface>(pElement.Get()));
  } else if (auto images = QueryObject<IImageProvider>(pElement)) {
    index = images->GetImage(TImageKind::ikState);
    // The state image takes precedence, and the normal image is used just when there is no state
    // image.
    if (index < 0) index = images->GetImage(TImageKind::ikNormal);
  }
  if (index < 0) return {};
  auto cached = fIconsCache.find(index);
  if (cached != fIconsCache.end()) return cached->second;
  std::string name = TPath::ExtractFileName(fFilePath);
  // For "my report.html" and index 5 the file becomes "my_reporthtml_icon5.png", unless
  // NewSideFile picks another name.
  name = ReplaceText(ReplaceText(name, " ", "_"), ".", "");
  std::string path = NewSideFile(FolderOf(fFilePath) + name + "_icon" + std::to_string(index) + ".png");
  // The writer's pictures were drawn on the main thread before the export started.
  const bool saved = writer(index, path);
  std::string relative;
  if (saved) {
    fAdditionalFiles.push_back(path);
    relative = TPath::ExtractFileName(path);
  } else {
    ::unlink(path.c_str());
  }
  // Failures are remembered as an empty name too, so a picture that cannot be made is not tried
  // again for every row.
  fIconsCache[index] = relative;
  return relative;
}

std::string THTMLExport::GetHeaderIconPath() {
  // A report without row icons (the body of a mail that a mail program sends) has no picture here either.
  const THeaderIconWriter writer = fUseFileFolderIcons ? CurrentIconWriters().HeaderIcon : nullptr;
  if (!writer) return {};
  std::string name = TPath::ExtractFileName(fFilePath);
  name = ReplaceText(ReplaceText(name, " ", "_"), ".", "");
  const std::string path = NewSideFile(FolderOf(fFilePath) + name + "_logo.png");
  if (!writer(path)) {
    ::unlink(path.c_str());
    return {};
  }
  // Registering the file lets GetAdditionalFiles report it, or lets Dispose delete it for the
  // self-contained report.
  fAdditionalFiles.push_back(path);
  return TPath::ExtractFileName(path);
}

std::string THTMLExport::GetCellHTML(const Ref<IMetaDataFormatter>& pElement, const Ref<IColumn>& pColumn, bool pFirst,
                                     const Ref<IViewModelProvider>& pViewModelProvider) {
  const TShellColumnId id = pColumn->GetMetaData();
  std::string raw = GetFormattedValue(pViewModelProvider, pElement, id, fExportSettings.HierarchicalObject());
  std::string text;
  // The length limit follows the column width: a width of 200 gives 200 / 8 + 30 = 55. The icon
  // goes in front after escaping, because it is markup itself.
  if (pFirst && fUseFileFolderIcons && !fIsClipBoard) {
    // Shortened before it is escaped, so no character reference is cut.
    text = NonBreaking(Encode(TPath::ShortenPath(raw, ColumnWidth(pColumn) / 8 + 30, "\u2026")));
    const std::string icon = GetIconPath(pElement);
    if (!icon.empty()) text = "<img src=\"" + THTMLUtils::EncodeURLPath(icon) + "\">&nbsp;" + text;
    text = fEmbeddedImageStore->ProcessLine(text);
  } else {
    text = Encode(raw);
    // The length is taken from the escaped text, so an ampersand counts as five characters. Values
    // of 32 or more keep their ordinary blanks and hyphens, where a line may break.
    if (!pFirst && !fIsClipBoard && Utf8ToCodePoints(text).size() < 32) text = NonBreaking(std::move(text));
  }
  if (!fIsClipBoard && HyperLinks() != THyperLinkExportType::hetNotClickable && IsLinkColumn(id) &&
      QueryObject<IHierarchicalObject>(pElement)) {
    const std::string path = TPath::ToUNC(pElement->GetFormattedString(VT(V::vt_FullPath)));
    // The style is repeated on the link, because the built-in sheet sets colour and weight for
    // links directly and the style of the surrounding cell would not reach the link text.
    text = THTMLUtils::FormatAsHyperLinkMarkup(path, text, GetStyleAttribute(pElement, pColumn, pViewModelProvider));
  }
  return text;
}

void THTMLExport::WriteRow(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                           const Ref<IViewModelProvider>& pViewModelProvider) {
  auto element = Query<IMetaDataFormatter>(pElement);
  fStream->Write("<tr>");
  // Counted up before use, so the first row of the process has number 1 and is shaded as an odd
  // row.
  const int64_t row = ++gRowCounter;
  bool first = true;
  for (const auto& column : VisibleColumns(pColumns, MediaType())) {
    std::string cls, toggle, prefix;
    int32_t width = ColumnWidth(column);
    if (first) {
      cls = "class=\"first-col\"";
      if (fIsDynamic) {
        width += 60;
        // The marker appears under the same condition as the block that
        // TDynamicHTMLExport::BeginChildren opens. If the two differed, a click would fold
        // whatever element happens to follow the row's table.
        if (fLevel > 0 && !pPosition.IsLeaf) toggle = "<span onclick=\"toggleFolding(this)\">+</span>&nbsp;";
        prefix = GetTreePrefix(true, pPosition) + "&nbsp;";
      } else if (!fIsClipBoard) {
        prefix = GetTreePrefix(false, pPosition) + "&nbsp;";
      }
    }
    const std::string align = AlignmentAttribute(column->GetAlignment());
    std::string style = GetStyleAttribute(element, column, pViewModelProvider);
    // A browser honours just one style attribute per tag. Since the cell's style ends with a
    // quote, the shading is inserted one character before the end: a bold cell ends up with
    // font-weight:bold;;background-color: #f2f2f2, in which CSS ignores the empty declaration.
    if (row % 2 != 0 && !fIsDynamic && !fIsClipBoard) {
      // One style attribute per cell: the shading joins the cell's own style.
      if (style.empty())
        cls = " style=\"background-color: #f2f2f2\"";
      else
        style.insert(style.size() - 1, ";background-color: #f2f2f2"), cls.clear();
    }
    const std::string w = std::to_string(width);
    // The first column carries the tree and keeps the default alignment even if its column is set
    // to the right.
    if (align.find("right") != std::string::npos && !first)
      fStream->Write("<td " + align + " " + style + " " + cls + " width=\"" + w + "\">");
    else
      fStream->Write("<td " + style + " " + cls + " width=\"" + w + "\">");
    if (fIsClipBoard) fStream->Write("<pre " + align + ">");
    // Prefix and marker are finished markup and must not be escaped. They stand before the cell
    // content, so the tree lines up on the left whatever the icon or name is.
    if (first) fStream->Write(prefix + toggle);
    fStream->Write(GetCellHTML(element, column, first, pViewModelProvider));
    if (fIsClipBoard) fStream->Write("</pre>");
    fStream->Write("</td>");
    first = false;
  }
  fStream->Write("</tr>");
}

void THTMLExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                              const Ref<IViewModelProvider>& pViewModelProvider) {
  // A refused element is dropped before the row counter moves, so the shading still alternates
  // over the rows that are written.
  if (fFilterPredicate && !fFilterPredicate(Query<IMetaDataFormatter>(pElement))) return;
  WriteRow(pElement, pPosition, pColumns, pViewModelProvider);
}

void THTMLExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
  auto titled = Query<IHasTitleForMarkState>(pPresenter);
  const std::string title = titled ? titled->GetTitle(TMarkState::ms_UnSpecified) : std::string();
  fStream->Write("<h2>" + Encode(title) + "</h2>");
  auto image = Query<IImageFileExportable>(pPresenter);
  if (!image) throw EInvalidOp(title + " could not be exported to HTML as no compatible format was found.");
  const std::string file = NewSideFile(GetSideImageFileName(title));
  // Registered before the image is saved, so that Dispose also deletes the temporary file when
  // saving throws.
  fAdditionalFiles.push_back(file);
  image->SaveImageToFile(TExportOptions::Create(fExportSettings.HierarchicalObject(), file));
  const std::string relative = TPath::ExtractFileName(file);
  fStream->Write(fEmbeddedImageStore->ProcessLine("<p align=\"center\"><img src=\"" +
                                                  THTMLUtils::EncodeURLPath(relative) + "\"></p>"));
}

void THTMLExport::BeginNextPresenter() {
  fStream->Write("<p>&nbsp;</p>");
  TFileStreamExport::BeginNextPresenter();
}

// The order matters: the image store still has to add its style declaration, the closing tags must
// be the very last text for a later append to find them, and the temporary pictures may go only
// when the document is complete. A failed export gets no closing tags, but its temporary pictures
// are removed all the same.
void THTMLExport::Dispose() {
  if (fStream && !ExportFailed()) {
    if (fEmbeddedImageStore) fStream->Write(fEmbeddedImageStore->GetCSSDeclaration());
    fStream->Write(cClosingTags);
  }
  if (fIsStandAloneDocument) {
    for (const auto& file : fAdditionalFiles) ::unlink(file.c_str());
    // With the list emptied, another call does not try to delete the same paths again.
    fAdditionalFiles.clear();
  }
  // The base comes last, since the steps above still write to its stream.
  TFileStreamExport::Dispose();
}

// ---- TDynamicHTMLExport --------------------------------------------------------------------

TDynamicHTMLExport::TDynamicHTMLExport(std::string pFilename, bool pUseFileFolderIcons)
    : THTMLExport(std::move(pFilename), pUseFileFolderIcons) {
  // Both flags must be set before Initialize runs, which passes fIsStandAloneDocument on to the
  // image store.
  fIsDynamic = true;
  fIsStandAloneDocument = true;
}

void TDynamicHTMLExport::BeginChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) {
  THTMLExport::BeginChildren(pElement, pPosition);
  // The block directly follows the table of the parent row, which is where the folding script
  // looks for it. The top level has no block and so stays visible.
  if (!pPosition.IsLeaf && fLevel > 0) fStream->Write("<div class=\"leaf\">");
}

void TDynamicHTMLExport::EndChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) {
  THTMLExport::EndChildren(pElement, pPosition);
  // Repeats the test of BeginChildren. It relies on level and position being the same in both
  // calls, otherwise opening and closing tags no longer pair up.
  if (!pPosition.IsLeaf && fLevel > 0) fStream->Write("</div>");
}

void TDynamicHTMLExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  THTMLExport::BeginList(pColumns, pViewModelProvider);
  // Stays open around all the rows until EndList closes it.
  fStream->Write("<div id=\"container\">");
  if (IncludeColumnHeaders()) {
    fStream->Write("<table>");
    WriteColumnHeaders(pColumns);
    fStream->Write("</table>");
  }
}

void TDynamicHTMLExport::EndList(const Ref<IViewTypeColumns>&) { fStream->Write("</div>\n"); }

void TDynamicHTMLExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition,
                                     const Ref<IViewTypeColumns>& pColumns,
                                     const Ref<IViewModelProvider>& pViewModelProvider) {
  // Tested here and not left to the base method, because a refused element must not leave an empty
  // table behind.
  if (fFilterPredicate && !fFilterPredicate(Query<IMetaDataFormatter>(pElement))) return;
  fStream->Write("<table>");
  WriteRow(pElement, pPosition, pColumns, pViewModelProvider);
  fStream->Write("</table>");
}

// ---- TStaticHTMLExport ---------------------------------------------------------------------

void TStaticHTMLExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  THTMLExport::BeginList(pColumns, pViewModelProvider);
  // Opened with or without headers, since the rows that the inherited ProcessNode writes all go
  // into this one table until EndList.
  fStream->Write("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">");
  if (IncludeColumnHeaders()) WriteColumnHeaders(pColumns);
}

void TStaticHTMLExport::EndList(const Ref<IViewTypeColumns>&) { fStream->Write("</table>"); }

// ---- TClipboardHTMLExport ------------------------------------------------------------------

TClipboardHTMLExport::TClipboardHTMLExport(std::string pFilename) : THTMLExport(std::move(pFilename), false) {
  // Switches the shared methods to the compact form. The constructor also passes false for the
  // icons, so no picture files are created.
  fIsClipBoard = true;
}

void TClipboardHTMLExport::BeginList(const Ref<IViewTypeColumns>& pColumns,
                                     const Ref<IViewModelProvider>& pViewModelProvider) {
  THTMLExport::BeginList(pColumns, pViewModelProvider);
  // The rules for the pre blocks that WriteRow puts into the cells travel with the table, because
  // Initialize writes no style sheet for this form. They take away the margins that would
  // otherwise stretch the rows.
  fStream->Write("<style>pre {font-family: Arial, Calibri, Helvetica, sans-serif, Serif;white-space: pre;"
                 "padding-top: 0;margin-top: 0;padding-bottom: 0;margin-bottom: 0;}</style>"
                 "<table style=\"white-space:nowrap;\" >");
  if (IncludeColumnHeaders()) WriteColumnHeaders(pColumns);
}

void TClipboardHTMLExport::EndList(const Ref<IViewTypeColumns>&) { fStream->Write("</table>"); }

// Hands out a copy of the options' column set. With the details-view setting on, a hidden path
// column takes the place of the name column.
void TClipboardHTMLExport::GetTreeColumns(Ref<IViewTypeColumns>& pColumns) {
  Ref<IViewTypeColumns> global = Options()->GetColumns();
  if (!global) throw EInvalidOperation("The options hold no column set to export.");
  Ref<TViewTypeColumns> copy = TViewTypeColumns::CreateCopy(global);
  if (MediaSettings()->GetUseDetailsViewColumns()) {
    Ref<IColumn> name, path;
    copy->TryGetValue(VT(V::vt_Name), name);
    copy->TryGetValue(VT(V::vt_DisplayPath), path);
    // Nothing is exchanged when the path column is missing, has no settings for this medium or is
    // visible already; the name column then stays as it is.
    if (auto ps = path ? SettingsOn(path, MediaType()) : nullptr; ps && !ps->GetVisible()) {
      ps->SetVisible(true);
      if (auto ns = name ? SettingsOn(name, MediaType()) : nullptr) {
        ns->SetVisible(false);
        // The path takes over the position of the name: if the name had order 0, the path now
        // comes first.
        ps->SetOrder(ns->GetOrder());
      }
    }
  }
  pColumns = Ref<IViewTypeColumns>(copy.Get());
}

std::string_view HTMLReportStyleSheet() { return cStyleSheet; }
std::string_view HTMLFoldingScript() { return cFoldingScript; }

void RegisterHTMLExportMasters() {
  // Both extensions lead to the folding report; the plain table and the clipboard form are not
  // registered under a name here.
  TKivGlobalContainer::RegisterType<IExportMaster, TDynamicHTMLExport, std::string>("html");
  TKivGlobalContainer::RegisterType<IExportMaster, TDynamicHTMLExport, std::string>("htm");
}

} // namespace kiv
