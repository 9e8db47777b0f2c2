/*
 * Turns the content of a tree control into delimited text, HTML or RTF, and offers it as copy and
 * save actions. An action finds its tree, builds the settings in GetTreeText and passes them to
 * GetTextualRepresentation, which moves the work to the main thread if needed. Representation then
 * picks the writer by file type. The writers share the column order, the level count and the cell
 * text, and report nodes to a TVTExportProgress, through which the user can cancel. A cancelled
 * export returns the part written so far.
 */
#include "export/ui/Kiv.UI.VirtualTree.Exporting.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.MetaData.Cache.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Exceptions.h"

#include <QApplication>
#include <mutex>

namespace kiv {

// The text export's own rule (its header cannot meet the tree control's in one unit).
std::string RemoveThousandsSeparators(const std::string& pText, char pSeparator);

namespace {

// The regional list separator: "," where the decimal separator is ".", else ";".
std::string RegionalListSeparator(const TFormatSettings& pNumbers) {
  return pNumbers.DecimalSeparator == '.' ? "," : ";";
}

// Removes spaces only; tabs and line breaks stay. Text made of spaces alone gives an empty string.
std::string Trimmed(const std::string& pText) {
  const size_t start = pText.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return pText.substr(start, pText.find_last_not_of(' ') - start + 1);
}

// The visible columns in the order the header shows them.
std::vector<int> ColumnsInDisplayOrder(TVirtualStringTreeEx& pTree) {
  std::vector<int> columns;
  for (int visual = 0; visual < pTree.ColumnCount(); ++visual) {
    // The user can drag columns, so the position on screen has to be mapped to the column's own
    // index.
    const int logical = pTree.Header()->logicalIndex(visual);
    if (logical >= 0 && pTree.IsColumnVisible(logical)) columns.push_back(logical);
  }
  return columns;
}

// Counts the ancestors below the tree's hidden root, so a top-level node has level 0 and its child
// level 1.
int LevelOf(TVirtualStringTreeEx& pTree, PVirtualNode pNode) {
  int level = 0;
  for (PVirtualNode p = pNode->Parent; p && p != pTree.RootNode(); p = p->Parent) ++level;
  return level;
}

bool HasParent(TVirtualStringTreeEx& pTree, PVirtualNode pNode) { return pNode->Parent && pNode->Parent != pTree.RootNode(); }

// Whether the representation leaves the node out.
bool Skipped(TVirtualStringTreeEx& pTree, PVirtualNode pNode, const TVtExportSettings& pSettings) {
  // An unselected node still goes out when its direct parent is selected, unless the export is
  // limited to expanded nodes. Selecting a collapsed parent therefore brings its children along.
  if (pSettings.MarkStates.Contains(TMarkState::ms_Selected) && !pTree.IsSelected(pNode) &&
      !(!pSettings.ExpandedOnly && HasParent(pTree, pNode) && pTree.IsSelected(pNode->Parent)))
    return true;
  // Only the plain unchecked state is left out, so a partly checked node stays in.
  if (pSettings.MarkStates.Contains(TMarkState::ms_Checked) && pNode->CheckState == TCheckState::csUncheckedNormal)
    return true;
  if (pSettings.ExpandedOnly && HasParent(pTree, pNode) && !pTree.GetExpanded(pNode->Parent)) return true;
  return false;
}

std::string CellText(TVirtualStringTreeEx& pTree, PVirtualNode pNode, int pColumn) {
  // Nodes can be set up lazily, so the node is initialized before its text is asked for. A tree
  // without a text handler gives empty cells.
  pTree.EnsureInitialized(pNode);
  return pTree.OnGetText ? pTree.OnGetText(pNode, pColumn) : std::string();
}

// The delimited text of the control.
std::string WriteText(TVirtualStringTreeEx& pTree, const TVtExportSettings& pSettings, TVTExportProgress& pProgress) {
  // Grouping characters that equal the separator would split numbers; this export drops them.
  TFormatSettings numbers;
  // With "," as both separator and grouping character, 1,234.5 would read as two fields, so it is
  // written without its grouping.
  const bool dropGrouping = pSettings.Separator == std::string(1, numbers.ThousandSeparator) ||
                            numbers.ThousandSeparator == numbers.DecimalSeparator;
  // Held for its lifetime: the wait cursor applies until this function returns or throws.
  Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
  const std::vector<int> columns = ColumnsInDisplayOrder(pTree);
  std::string out;
  if (pSettings.IncludeHeader) {
    if (pSettings.SubTitleList && !pSettings.SubTitleList->empty()) {
      out += "\n";
      for (const auto& line : *pSettings.SubTitleList) out += line + "\n";
      out += "\n";
    }
    bool first = true;
    for (int column : columns) {
      if (!first) out += pSettings.Separator;
      first = false;
      out += pSettings.Quote + pTree.Column(column).Text + pSettings.Quote;
    }
    out += "\n";
  }
  const Ref<IKivProgressControl>& progress = pProgress.Progress();
  // The progress constructor has already set a maximum where it could. The count is capped because
  // the control takes an int.
  if (progress->GetMax() < 1) progress->SetMax(static_cast<int>(std::min<uint64_t>(pTree.TotalCount(), INT32_MAX)));
  progress->Show();
  for (PVirtualNode node = pTree.GetFirst(); node; node = pTree.GetNext(node)) {
    // Tested before the node is written, so a cancelled export ends with a complete line.
    if (progress->IsCancellationRequested()) break;
    if (columns.empty() || Skipped(pTree, node, pSettings)) continue;
    std::string line;
    bool first = true;
    for (int column : columns) {
      if (first) {
        // The indent goes before the first cell and outside its quotes.
        for (int i = LevelOf(pTree, node); i > 0; --i) line += pSettings.IndentString;
      } else {
        line += pSettings.Separator;
      }
      first = false;
      std::string text = CellText(pTree, node, column);
      // Doubled before the text is enclosed, so that a quote inside the value does not end the
      // field.
      if (!pSettings.Quote.empty()) ReplaceAll(text, pSettings.Quote, pSettings.Quote + pSettings.Quote);
      double value;
      std::string unit;
      const std::string trimmed = Trimmed(text);
      // Numbers, with or without a unit, are written trimmed and without quotes. Text that starts
      // with a separator, such as ".5" where the decimal separator is a point, is treated as plain
      // text.
      if (TryStrToFloatWithUnit(text, value, unit, numbers) && !trimmed.empty() &&
          trimmed[0] != numbers.DecimalSeparator && trimmed[0] != numbers.ThousandSeparator)
        line += dropGrouping ? RemoveThousandsSeparators(trimmed, numbers.ThousandSeparator) : trimmed;
      else if (pSettings.Quote.empty() && pSettings.FileType == TFileFilter::ffCsv &&
               (text.find_first_of("\"\r\n") != std::string::npos ||
                (!pSettings.Separator.empty() && text.find(pSettings.Separator) != std::string::npos))) {
        // A value that would break the record is quoted even where quotes are not asked for.
        ReplaceAll(text, "\"", "\"\"");
        // With ";" as separator and no quote set, the value a;b is written as "a;b", and a quote
        // inside it is doubled.
        line += "\"" + text + "\"";
      } else {
        line += pSettings.Quote + text + pSettings.Quote;
      }
    }
    out += line + "\n";
    pProgress.NodeExported();
  }
  progress->Close();
  return out;
}

// Takes the marks literally: unlike in the delimited text, an unselected child of a selected node
// is not included. Partly checked nodes count as checked.
std::vector<PVirtualNode> SourceNodes(TVirtualStringTreeEx& pTree, TVSTTextSourceType pSource) {
  std::vector<PVirtualNode> nodes;
  for (PVirtualNode node = pTree.GetFirst(); node; node = pTree.GetNext(node)) {
    if (pSource == TVSTTextSourceType::tstSelected && !pTree.IsSelected(node)) continue;
    if (pSource == TVSTTextSourceType::tstChecked && !IsCheckStateChecked(node->CheckState) &&
        !IsCheckStateMixed(node->CheckState))
      continue;
    nodes.push_back(node);
  }
  return nodes;
}

// The control's content as an HTML table (every text escaped), nodes indented by level.
std::string ContentToHTML(TVirtualStringTreeEx& pTree, TVSTTextSourceType pSource, TVTExportProgress& pProgress) {
  const std::vector<int> columns = ColumnsInDisplayOrder(pTree);
  std::string out = "<html><head><meta charset=\"utf-8\"></head><body><table border=\"1\" cellspacing=\"0\"><tr>";
  for (int column : columns) out += "<th>" + THTMLUtils::EncodeText(pTree.Column(column).Text) + "</th>";
  out += "</tr>\n";
  for (PVirtualNode node : SourceNodes(pTree, pSource)) {
    out += "<tr>";
    bool first = true;
    for (int column : columns) {
      const TVTAlignment alignment = pTree.Column(column).Alignment;
      std::string style = alignment == TVTAlignment::taRightJustify ? "text-align:right;"
                          : alignment == TVTAlignment::taCenter    ? "text-align:center;"
                                                                   : "";
      // The level shows as padding on the first visible column, 16 pixels per level, so a node at
      // level 2 is moved in by 32.
      if (first) style += "padding-left:" + std::to_string(LevelOf(pTree, node) * 16) + "px;";
      first = false;
      out += "<td style=\"" + style + "\">" + THTMLUtils::EncodeText(CellText(pTree, node, column)) + "</td>";
    }
    out += "</tr>\n";
    // Tested after the row is closed, and the end tags are added after the loop, so a cancelled
    // export is still a complete document.
    if (!pProgress.NodeExported()) break;
  }
  return out + "</table></body></html>";
}

// Makes text fit for RTF using ASCII characters alone. Backslash and braces are control characters
// there and get a backslash; a line feed becomes a line break within the paragraph, and other
// control characters become spaces.
std::string RTFText(const std::string& pText) {
  std::string out;
  for (char32_t c : Utf8ToCodePoints(pText)) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\line ";
    } else if (c < 0x20) {
      out += ' ';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // RTF takes a UTF-16 unit as a signed 16-bit number, followed here by "?" for readers that
      // cannot show it. U+20AC is written as 8364, while U+FF21, 65313, becomes -223. A character
      // beyond U+FFFF gives two such numbers.
      for (char16_t unit : Utf8ToUtf16(CharToUtf8(c)))
        out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
    }
  }
  return out;
}

// The control's content as an RTF document: one paragraph per node, cells split by tabs.
std::string ContentToRTF(TVirtualStringTreeEx& pTree, TVSTTextSourceType pSource, TVTExportProgress& pProgress) {
  const std::vector<int> columns = ColumnsInDisplayOrder(pTree);
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 {\\b ";
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? "\\tab " : "") + RTFText(pTree.Column(columns[i]).Text);
  out += "}\\par\r\n";
  for (PVirtualNode node : SourceNodes(pTree, pSource)) {
    // Written for level 0 too, because paragraph settings carry over and the node would otherwise
    // keep the indent of the one before. The unit is a twip, so 240 is 12 points per level.
    out += "\\li" + std::to_string(LevelOf(pTree, node) * 240) + " ";
    for (size_t i = 0; i < columns.size(); ++i) out += (i ? "\\tab " : "") + RTFText(CellText(pTree, node, columns[i]));
    out += "\\par\r\n";
    if (!pProgress.NodeExported()) break;
  }
  return out + "}";
}

std::string Representation(TVirtualStringTreeEx& pTree, const TVtExportSettings& pSettings) {
  TVTExportProgress progress(pSettings.Progress, &pTree, pSettings.MarkStates);
  TMetaDataCache::BeginNoAsync();
  // The destructor also runs when a writer throws, so the no-async state begun above is ended and
  // the progress control released in that case as well.
  struct TEnd {
    TVTExportProgress& Progress;
    ~TEnd() {
      TMetaDataCache::EndNoAsync();
      Progress.Dispose();
    }
  } end{progress};
  switch (pSettings.FileType) {
  case TFileFilter::ffText:
  case TFileFilter::ffCsv: return WriteText(pTree, pSettings, progress);
  case TFileFilter::ffHtml: return ContentToHTML(pTree, pSettings.GetTextSourceType(), progress);
  case TFileFilter::ffRtf: {
    std::string rtf = ContentToRTF(pTree, pSettings.GetTextSourceType(), progress);
    // The document's content only, so that it can be pasted into another document.
    for (size_t at; (at = LowerCaseText(rtf).find("{\\rtf1")) != std::string::npos;) rtf.erase(at, 6);
    // The final brace belonged to the opening one just removed, so dropping it keeps the remaining
    // groups balanced.
    if (!rtf.empty() && rtf.back() == '}') rtf.pop_back();
    return rtf;
  }
  default:
    throw ENotImplemented("No textual representation for file type: " + GetFileFilterExtension(pSettings.FileType));
  }
}

} // namespace

// ---- TVtExportSettings ---------------------------------------------------------------------

TVtExportSettings TVtExportSettings::Create(TFileFilter pFileType, const std::string& pTitle) {
  // Defaults for a direct caller. For CSV the cells are quoted and not indented; for the other
  // types they are unquoted, with two spaces per level.
  TVtExportSettings s;
  s.FileType = pFileType;
  s.Append = true;
  s.IncludeHeader = true;
  s.Separator = RegionalListSeparator(TFormatSettings{});
  s.Quote = pFileType == TFileFilter::ffCsv ? "\"" : "";
  s.ExpandedOnly = false;
  s.Progress = NewProgressControl();
  s.IndentString = pFileType == TFileFilter::ffCsv ? "" : "  ";
  s.Title = pTitle;
  return s;
}

TVSTTextSourceType TVtExportSettings::GetTextSourceType() const {
  // Selection comes first: with both marks set, HTML and RTF follow the selection and ignore the
  // check marks.
  if (MarkStates.Contains(TMarkState::ms_Selected)) return TVSTTextSourceType::tstSelected;
  if (MarkStates.Contains(TMarkState::ms_Checked)) return TVSTTextSourceType::tstChecked;
  return TVSTTextSourceType::tstAll;
}

TVTExportType TVtExportSettings::GetVtExportType() const {
  switch (FileType) {
  case TFileFilter::ffHtml: return TVTExportType::etHTML;
  case TFileFilter::ffCsv: return TVTExportType::etCSV;
  case TFileFilter::ffPdf: return TVTExportType::etPDF;
  case TFileFilter::ffExcelSave: return TVTExportType::etExcel;
  default: return TVTExportType::etText;
  }
}

// ---- TVTExportProgress ---------------------------------------------------------------------

TVTExportProgress::TVTExportProgress(Ref<IKivProgressControl> pProgress, TVirtualStringTreeEx* pTree,
                                     TMarkStates pMarkStates)
    : fProgress(pProgress ? std::move(pProgress) : Ref<IKivProgressControl>(Make<TDummyProgressControl>().Get())),
      fVirtualTree(pTree) {
  // A maximum the caller has set is kept. Otherwise the count follows the mark that limits the
  // export, again with selection before check marks.
  if (fProgress->GetMax() < 1 && pTree) {
    int64_t count = 0;
    if (pMarkStates.Contains(TMarkState::ms_Selected))
      count = pTree->SelectedCount();
    else if (pMarkStates.Contains(TMarkState::ms_Checked))
      count = pTree->GetCheckedCount();
    else
      count = static_cast<int64_t>(pTree->TotalCount());
    fProgress->SetMax(static_cast<int>(std::min<int64_t>(count, INT32_MAX)));
  }
}

// False tells the caller to stop, either because the user cancelled or because Dispose has already
// released the control.
bool TVTExportProgress::NodeExported() {
  if (!fProgress) return false;
  fProgress->StepIt(1, {}, {});
  return !fProgress->IsCancellationRequested();
}

void TVTExportProgress::Dispose() {
  fProgress = nullptr;
  fVirtualTree = nullptr;
}

// ---- TVirtualStringTreeHelper --------------------------------------------------------------

std::string TVirtualStringTreeHelper::GetTextualRepresentation(TVirtualStringTreeEx& pTree,
                                                               const TVtExportSettings& pSettings) {
  if (!IsMainThread()) {
    std::string result;
    // The result is written through a reference to a local, which relies on Synchronize returning
    // after the call has run.
    TMainThreadQueue::Synchronize([&] { result = Representation(pTree, pSettings); });
    return result;
  }
  return Representation(pTree, pSettings);
}

// ---- Actions -------------------------------------------------------------------------------

TVirtualStringTreeExport::TVirtualStringTreeExport(QObject* pParent) : QAction(pParent) {
  // Without a tree of its own the action works on whichever widget has the focus at the moment it
  // is triggered.
  connect(this, &QAction::triggered, this, [this] { ExecuteTarget(QApplication::focusWidget()); });
}

Ref<IKivProgressControl> TVirtualStringTreeExport::CreateProgress() {
  TProgressDialogOptions options = DefaultProgressDialogOptions;
  options.Include(TProgressDialogOption::pdModal);
  return NewProgressControlForUnit(options, {}, nullptr);
}

std::string TVirtualStringTreeExport::GetTreeText(TVirtualStringTreeEx& pTree, TFileFilter pFileFilter) {
  TVtExportSettings settings = TVtExportSettings::Create(pFileFilter, pTree.windowTitle().toStdString());
  // A single selected node does not limit the export: the whole tree goes out then, collapsed
  // branches included. With two or more, the selection and expansion options take effect.
  const bool several = pTree.SelectedCount() > 1;
  if (fSelectedOnly && several) settings.MarkStates.Include(TMarkState::ms_Selected);
  settings.IncludeHeader = fIncludeHeader;
  settings.ExpandedOnly = fExpandedOnly && several;
  // CSV gets a fixed ";" here, replacing both the regional default from Create and the separator
  // set on the action.
  settings.Separator = pFileFilter == TFileFilter::ffCsv ? ";" : fSeparator;
  settings.Quote = fQuote;
  settings.Progress = CreateProgress();
  settings.Progress->SetCaption("Generating text representation of list");
  return TVirtualStringTreeHelper::GetTextualRepresentation(pTree, settings);
}

void TVirtualStringTreeExport::ExecuteTarget(QObject* pTarget) {
  // A tree assigned to the action wins over the target. Any other target gives null, and nothing
  // happens.
  TVirtualStringTreeEx* tree = fTree ? fTree : dynamic_cast<TVirtualStringTreeEx*>(pTarget);
  if (!tree) return;
  Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
  DoExport(*tree);
}

TVirtualStringTreeCopy::TVirtualStringTreeCopy(QObject* pParent) : TVirtualStringTreeExport(pParent) {
  setToolTip(QString::fromUtf8("Copy the content to the clipboard"));
  setText(QString::fromUtf8("&Copy to Clipboard"));
}

// Runs the export twice, so each format has its own progress control. Both texts are complete
// before the clipboard is asked for, and without a clipboard they are dropped.
void TVirtualStringTreeCopy::DoExport(TVirtualStringTreeEx& pTree) {
  TClipboardFormats formats;
  formats.emplace_back("CF_Text", GetTreeText(pTree, TFileFilter::ffText));
  formats.emplace_back("CSV", GetTreeText(pTree, TFileFilter::ffCsv));
  if (TClipboard* clipboard = GetClipboardSafe(true)) CopyToClipboardWithRetry(*clipboard, {}, &formats);
}

namespace {

// Guards gChooseFile, which all save actions share.
std::mutex gChooseFileLock;
TVirtualStringTreeSave::TChooseFile gChooseFile;

} // namespace

TVirtualStringTreeSave::TVirtualStringTreeSave(QObject* pParent) : TVirtualStringTreeExport(pParent) {
  setToolTip(QString::fromUtf8("Save the content to a file"));
  setText(QString::fromUtf8("&Save\u2026"));
}

void TVirtualStringTreeSave::SetChooseFile(TChooseFile pChooseFile) {
  std::lock_guard lock(gChooseFileLock);
  gChooseFile = std::move(pChooseFile);
}

void TVirtualStringTreeSave::DoExport(TVirtualStringTreeEx& pTree) {
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      GetApplicationTitle() + " " + LoadResString("Save list"),
      {TFileFilter::ffText, TFileFilter::ffCsv, TFileFilter::ffHtml}, TFileFilter::ffText);
  properties.FileName = LoadResString("List");
  if (Paths) properties.CheckBoxCaption1 = LoadResString("Save the full &paths only (path list)");
  TChooseFile choose;
  {
    std::lock_guard lock(gChooseFileLock);
    // The function is copied out under the lock and called without it, because a file dialog can
    // stay open for long and SetChooseFile must not wait for it.
    choose = gChooseFile;
  }
  if (!choose)
    choose = [&pTree](TKivSaveDialogProperties& pProperties) {
      // The tree is captured by reference, which holds because this function is called below,
      // before DoExport returns.
      return TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(pTree.window(), pProperties, nullptr);
    };
  if (!choose(properties) || properties.FileName.empty()) return;
  std::string content;
  if (Paths && properties.CheckState1) {
    for (const std::string& path : Paths()) content += path + "\n";
  } else {
    TFileFilter type = properties.FileFilterSelected;
    // A selected type other than CSV or HTML is saved as plain text.
    if (type != TFileFilter::ffCsv && type != TFileFilter::ffHtml) type = TFileFilter::ffText;
    content = GetTreeText(pTree, type);
  }
  try {
    // The content is complete before the file is opened, so a failure while reading the tree does
    // not touch the file; such an error goes to the caller, as the handler below covers the file
    // alone. If Write throws, Commit is not reached.
    TOutputFile file(properties.FileName);
    file.Write(content);
    file.Commit();
  } catch (const std::exception& e) {
    TDialog::ShowError(TDialog::EscapeText("An error occurred while exporting to file: " + properties.FileName + "\r\n" +
                                           e.what()),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
  }
}

} // namespace kiv
