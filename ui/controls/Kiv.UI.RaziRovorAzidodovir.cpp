/*
 * Holds the dialogs around exports, object lists, deletion and path errors. The save dialog is a
 * round trip: AssignGlobalSettings fills the properties from the global options and
 * ExtractGlobalSettings writes the user's choices back, both guided by the same set of media
 * types. The error lists come together in ShowHierarchicalObjects, which moves to the main thread
 * when needed and shows either the view of a registered builder or a plain tree. The delete and
 * system folder questions return true when the operation may go on.
 */
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"

#include "lib/core/Kiv.Application.h"
#include "ui/controls/Kiv.Clipboard.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace kiv {

namespace {

std::string Tr(const char* pText) { return TLocalization::Translate(pText); }

bool Meets(TMediaTypes pTypes, TMediaTypes pOther) { return !(pTypes * pOther).IsEmpty(); }

// A media set that shares at least one type with these gets the open-after-saving box; assigning
// and extracting use the same test, so the box is read back just when it was offered.
const TMediaTypes kOpenAfterSavingTypes{TMediaType::cmExcel, TMediaType::cmText, TMediaType::cmHTML,
                                        TMediaType::cmCSV, TMediaType::cmPDF};

std::string Column(const Ref<IHierarchicalObject>& pObject, TViewType pViewType) {
  return pObject->GetFormattedString(TViewTypeHelper::ToMetaData(pViewType));
}

// A static inside a function is built at first use, so a builder can be registered even while
// other static objects are being initialised.
TDSMDialog::TObjectListBuilder& ObjectListBuilder() {
  static TDSMDialog::TObjectListBuilder builder;
  return builder;
}

// The copy item and a separator: the same popup for either list.
QMenu* NewObjectListMenu(QWidget* pOwner) {
  auto* menu = new QMenu(pOwner);
  QAction* copy = menu->addAction(QString::fromStdString(Tr("&Copy")));
  copy->setObjectName(TDSMDialog::CopyMenuItemName);
  menu->addSeparator();
  return menu;
}

} // namespace

// The properties are built in a local and replace pDialogProperties as a whole at the end; what
// the caller had put there is lost.
void TDSMDialog::AssignGlobalSettings(TKivSaveDialogProperties& pDialogProperties, TMediaTypes pMediaTypes) {
  auto options = TKIVVedoZaredGlobalOptions::Instance();
  const std::string exportText = Tr("Export");
  TKivSaveDialogProperties p =
      TKivSaveDialogProperties::Create(GetApplicationTitle() + " " + exportText, {}, TFileFilter::ffAllFiles);
  if (Meets(pMediaTypes, kOpenAfterSavingTypes)) {
    p.CheckBoxCaption2 = Tr("O&pen file after saving");
    p.CheckState2 = options->GetOpenSavedFiles();
  }
  // The test is for exactly this one type: a set of Excel and HTML together gets neither the first
  // check box nor the Excel title.
  if (pMediaTypes == TMediaTypes{TMediaType::cmExcel}) {
    if (!options->GetDefaultExcelExportFileW().empty()) p.FileName = options->GetDefaultExcelExportFileW();
    p.Title = GetApplicationTitle() + " - Excel " + exportText;
    p.CheckBoxCaption1 = Tr("Generate &expandable/collapsible Excel export");
    p.CheckState1 = options->MediaSettings(TMediaType::cmExcel)->GetExpandableReport();
  } else if (pMediaTypes == TMediaTypes{TMediaType::cmHTML}) {
    p.CheckBoxCaption1 = Tr("Export expanded ele&ments only");
    p.CheckState1 = options->MediaSettings(TMediaType::cmHTML)->IncludeExpandedOnly();
  }
  // Create was given the all-files filter; the set is emptied and rebuilt from the media types,
  // leaving out those that have no filter.
  p.FileFilters = {};
  p.FileFilterSelected = TFileFilter::ffUndefined;
  for (TMediaType type : AllMedia()) {
    if (!pMediaTypes.Contains(type) || MediaTypeToFileFilter(type) == TFileFilter::ffUndefined) continue;
    p.FileFilters.Include(MediaTypeToFileFilter(type));
  }
  // An empty set stays empty, with ffUndefined selected, instead of offering all files alone.
  if (!p.FileFilters.IsEmpty()) p.FileFilters.Include(TFileFilter::ffAllFiles);
  // The filter of the highest media type in the set.
  for (int ordinal = pMediaTypes.HighestOrdinal(); ordinal >= 0; --ordinal) {
    auto type = static_cast<TMediaType>(ordinal);
    if (!pMediaTypes.Contains(type)) continue;
    TFileFilter filter = MediaTypeToFileFilter(type);
    if (filter != TFileFilter::ffUndefined) {
      p.FileFilterSelected = filter;
      break;
    }
  }
  // The filter used last wins over the default from the loop, but just when this dialog offers it.
  // If that was the CSV filter, a dialog for Excel alone keeps the Excel filter.
  if (p.FileFilters.Contains(options->GetLastReportType())) p.FileFilterSelected = options->GetLastReportType();
  pDialogProperties = p;
}

// Needs the media set that AssignGlobalSettings got, since that set decides which option
// CheckState1 stands for.
void TDSMDialog::ExtractGlobalSettings(const TKivSaveDialogProperties& pDialogProperties, TMediaTypes pMediaTypes) {
  auto options = TKIVVedoZaredGlobalOptions::Instance();
  if (pMediaTypes == TMediaTypes{TMediaType::cmExcel})
    options->MediaSettings(TMediaType::cmExcel)->SetExpandableReport(pDialogProperties.CheckState1);
  else if (pMediaTypes == TMediaTypes{TMediaType::cmHTML})
    options->MediaSettings(TMediaType::cmHTML)->SetIncludeExpandedOnly(pDialogProperties.CheckState1);
  if (Meets(pMediaTypes, kOpenAfterSavingTypes)) options->SetOpenSavedFiles(pDialogProperties.CheckState2);
  options->SetLastReportType(pDialogProperties.FileFilterSelected);
}

void TDSMDialog::ShowErrors(const Ref<IScanErrorProvider>& pRoot) {
  std::vector<Ref<IHierarchicalObject>> errors;
  if (auto list = pRoot->GetErrors()) {
    auto e = list->GetEnumerator();
    while (e->MoveNext()) errors.push_back(e->GetCurrent());
  }
  ShowErrors(errors, Tr("Errors detected within the last scan."), "", {});
}

void TDSMDialog::ShowErrors(const std::vector<Ref<IHierarchicalObject>>& pPathErrors, const std::string& pMessageText,
                            const std::string& pTitle, const std::vector<QAction*>& pActions) {
  ShowHierarchicalObjects(pPathErrors, {TViewType::vt_DisplayPath, TViewType::vt_Error}, pMessageText, pTitle,
                          pActions);
}

// Off the main thread the call queues itself and returns at once, so the caller must not count on
// the dialog having been closed. The object references are copied into the queue entry, but the
// actions are bare pointers and must live until it has run.
void TDSMDialog::ShowHierarchicalObjects(const std::vector<Ref<IHierarchicalObject>>& pObjects,
                                         const std::vector<TViewType>& pColumns, const std::string& pMessageText,
                                         const std::string& pTitle, const std::vector<QAction*>& pActions) {
  if (!IsMainThread()) {
    // The roots stay alive while the call waits in the queue.
    std::vector<Ref<IHierarchicalRoot>> roots;
    std::unordered_set<IHierarchicalRoot*> seen;
    // A root shared by several objects is kept once. The objects must not be null.
    for (const auto& o : pObjects)
      if (auto root = o->GetRoot(); root && seen.insert(root.Get()).second) roots.push_back(root);
    TMainThreadQueue::Queue([pObjects, pColumns, pMessageText, pTitle, pActions, roots] {
      ShowHierarchicalObjects(pObjects, pColumns, pMessageText, pTitle, pActions);
    });
    return;
  }
  if (const TObjectListBuilder& builder = ObjectListBuilder()) {
    auto* host = new QWidget;
    QMenu* menu = NewObjectListMenu(host);
    // The builder may set this to its clean-up. It runs before the host is deleted, after a normal
    // return and after an exception from the dialog alike, so it can still reach the view, which
    // is the host's child.
    std::function<void()> dispose;
    QWidget* view = builder(pObjects, pColumns, menu, dispose);
    view->setParent(host);
    view->setObjectName(ListName);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    host->resize(ScaleByPPI(host, 860), ScaleByPPI(host, 400));
    try {
      TSingleControlDialog::ShowDialog(host, pMessageText, pTitle, nullptr, Tr("&Close"), "", pActions);
    } catch (...) {
      if (dispose) dispose();
      delete host;
      throw;
    }
    if (dispose) dispose();
    delete host;
    return;
  }
  auto* list = new QTreeWidget;
  list->setObjectName(ListName);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QStringList headers;
  for (TViewType c : pColumns) headers << QString::fromStdString(TViewTypeHelper::GetDisplayName(c));
  list->setHeaderLabels(headers);
  // The texts are fetched before any tree item is made, so sorting moves strings and does not ask
  // the objects again.
  std::vector<std::vector<std::string>> rows;
  for (const auto& o : pObjects) {
    std::vector<std::string> row;
    for (TViewType c : pColumns) row.push_back(Column(o, c));
    rows.push_back(std::move(row));
  }
  // Sorted by the display path.
  auto pathColumn = std::find(pColumns.begin(), pColumns.end(), TViewType::vt_DisplayPath);
  if (pathColumn != pColumns.end()) {
    size_t at = static_cast<size_t>(pathColumn - pColumns.begin());
    // Compares bytes, so "B" sorts before "a"; rows with equal paths keep the order of pObjects.
    std::stable_sort(rows.begin(), rows.end(), [at](const auto& a, const auto& b) { return a[at] < b[at]; });
  }
  for (const auto& row : rows) {
    QStringList texts;
    for (const auto& cell : row) texts << QString::fromStdString(cell);
    auto* item = new QTreeWidgetItem(texts);
    // A cut path or message reads whole in its tooltip.
    for (int c = 0; c < texts.size(); ++c) item->setToolTip(c, texts[c]);
    list->addTopLevelItem(item);
  }
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  list->header()->setStretchLastSection(true);
  // The first column takes three fifths: at a scaled width of 860 that is 860 * 3 / 5 = 516, and
  // the last column stretches over the rest.
  if (!pColumns.empty()) list->setColumnWidth(0, ScaleByPPI(list, 860) * 3 / 5);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  QMenu* menu = NewObjectListMenu(list);
  // NewObjectListMenu names its copy action with CopyMenuItemName; this lookup and the connection
  // below depend on that name.
  QAction* copy = menu->findChild<QAction*>(CopyMenuItemName);
  // Copies every row, whatever is selected, with a tab between cells and a line feed after each
  // row. Without a clipboard nothing is copied.
  QObject::connect(copy, &QAction::triggered, list, [list] {
    std::string text;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      for (int c = 0; c < item->columnCount(); ++c) text += (c ? "\t" : "") + item->text(c).toStdString();
      text += "\n";
    }
    if (TClipboard* clipboard = GetClipboardSafe(false)) clipboard->SetAsText(text);
  });
  QObject::connect(list, &QWidget::customContextMenuRequested, list,
                   [list, menu](const QPoint& pAt) { menu->popup(list->viewport()->mapToGlobal(pAt)); });
  list->resize(ScaleByPPI(list, 860), ScaleByPPI(list, 400));
  TSingleControlDialog::ShowDialog(list, pMessageText, pTitle, nullptr, Tr("&Close"), "", pActions);
  // The list was made without a parent and belongs to this function; its menu is its child and
  // goes with it.
  delete list;
}

std::string TDSMDialog::DeleteConfirmationText(const std::vector<Ref<IHierarchicalObject>>& pSource, bool pNoUndo) {
  std::vector<std::string> paths;
  for (const auto& object : pSource) paths.push_back(Column(object, TViewType::vt_DisplayPath));
  return DeleteConfirmationText(paths, pNoUndo);
}

// A single path is named by its file name, otherwise the paths are counted: "/data/a.txt" with
// pNoUndo false asks whether to move "a.txt" to the Trash, and three paths ask about "these 3
// items". The name is escaped because it becomes part of the dialog text.
std::string TDSMDialog::DeleteConfirmationText(const std::vector<std::string>& pPaths, bool pNoUndo) {
  // Where the objects go is said: to the Trash, from where they can be restored, or gone for good.
  if (pPaths.size() == 1) {
    const std::string name = TDialog::EscapeText(TPath::ExtractFileName(pPaths.front()));
    return pNoUndo ? FormatPlaceholders(Tr("Are you sure you want to permanently delete \"{0}\"? It cannot be restored."), {name})
                   : FormatPlaceholders(Tr("Are you sure you want to move \"{0}\" to the Trash?"), {name});
  }
  const std::string count = std::to_string(pPaths.size());
  return pNoUndo ? FormatPlaceholders(Tr("Are you sure you want to permanently delete these {0} items? They cannot be restored."), {count})
                 : FormatPlaceholders(Tr("Are you sure you want to move these {0} items to the Trash?"), {count});
}

// Setting an empty function brings the plain tree back.
void TDSMDialog::SetObjectListBuilder(TObjectListBuilder pBuilder) { ObjectListBuilder() = std::move(pBuilder); }

// Asks once, at the first root whose operations have the delete command disabled, and lets that
// answer stand for the whole set. Roots without operations are passed over, and if no root needs
// the question the result is true.
bool TDSMDialog::ShowForceDeleteConfirmation(const TObjectsByRoot& pSource) {
  if (GetNoGUIFlag()) return true;
  for (const auto& [root, objects] : pSource) {
    auto operations = Query<TBaseRootOperations>(RootOperationsOf(root.Get()));
    if (!operations || operations->IsCommandEnabled(TShellCommand(TShellAction::saDelete), nullptr)) continue;
    return ShowDeleteWithoutTrashQuestion();
  }
  return true;
}

// Without a GUI this answers no, while the other delete confirmations answer yes. Otherwise drYes
// alone counts as consent.
bool TDSMDialog::ShowDeleteWithoutTrashQuestion() {
  if (GetNoGUIFlag()) return false;
  return TDialog::Show(Tr("Confirm Delete Operation"),
                       Tr("Some of the items can not be moved to the Trash.") + "\r\n" +
                           Tr("Do you want to remove these items from the disk?"),
                       TKivDialogType::dtConfirmation, {TKivDialogButton::dbCancel, TKivDialogButton::dbYes},
                       TKivDialogResult::drOk) == TKivDialogResult::drYes;
}

bool TDSMDialog::ShowDeleteConfirmation(const std::vector<Ref<IHierarchicalObject>>& pSource, bool pNoUndo) {
  if (GetNoGUIFlag()) return true;
  return AskDelete(DeleteConfirmationText(pSource, pNoUndo));
}

bool TDSMDialog::ShowDeleteConfirmation(const std::vector<std::string>& pPaths, bool pNoUndo) {
  if (GetNoGUIFlag()) return true;
  return AskDelete(DeleteConfirmationText(pPaths, pNoUndo));
}

bool TDSMDialog::AskDelete(const std::string& pText) {
  return TDialog::Show(Tr("Confirm Delete Operation"), pText, TKivDialogType::dtConfirmation,
                       {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drOk) == TKivDialogResult::drYes;
}

// Returns an empty text when no object is critical, which WarnForSystemFolders takes as no need to
// ask. Objects without a root are skipped, as are those whose root has a prefix other than the
// three tested here.
std::string TDSMDialog::SystemFoldersText(const std::vector<Ref<IHierarchicalObject>>& pHierarchicalObjects) {
  std::string text;
  int hits = 0;
  for (const auto& o : pHierarchicalObjects) {
    Ref<IHierarchicalRoot> root = o->GetRoot();
    if (!root) continue;
    std::string prefix = LowerCaseText(root->GetFormattedString(TViewTypeHelper::ToMetaData(TViewType::vt_ProtocolPrefix)));
    if (prefix != "file:" && prefix != "webdav:" && prefix != "vdisk:") continue;
    std::string path = o->GetFullPath();
    if (!TPath::IsSystemCriticalFolder(path)) continue;
    // Ten paths are listed and the rest counted: 12 hits give ten lines and "and 2 more critical
    // file(s)".
    if (hits < 10) text += "\"" + TDialog::EscapeText(path) + "\"\r\n";
    ++hits;
  }
  if (hits == 0) return {};
  if (hits > 10) text += " " + Format(Tr("and %d more critical file(s)"), {hits - 10});
  return text + "\r\n\r\n" + Tr("Do you want to proceed?");
}

// True means the operation may go on, which includes the case where nothing critical was found and
// no dialog appears. The paths form the message, and the sentence with the operation's name is the
// title.
bool TDSMDialog::WarnForSystemFolders(const std::vector<Ref<IHierarchicalObject>>& pHierarchicalObjects,
                                      TFileOperationType pOperation) {
  std::string text = SystemFoldersText(pHierarchicalObjects);
  if (text.empty()) return true;
  std::string title = FormatPlaceholders(
      Tr("You are attempting to {0} files from a system folder. This may affect the stability of your system."),
      {LowerCaseText(TFileOperationTypeHelper::ToCaption(pOperation))});
  return TDialog::ShowDoNotAskAgainDialog(text, title, TKivDialogIcon::diWarning,
                                          {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drYes,
                                          SystemFolderWarningId) == TKivDialogResult::drYes;
}

// Items that are empty or hold a space, comma or quote are quoted, with inner quotes doubled: the
// items a b, c and an empty one give "a b",c,"" and x"y gives "x""y". This keeps an empty item
// visible and a comma inside an item distinct from a separator.
std::string TDSMDialog::CommaText(const std::vector<std::string>& pItems) {
  std::string result;
  for (size_t i = 0; i < pItems.size(); ++i) {
    const std::string& item = pItems[i];
    if (i) result += ",";
    if (item.empty() || item.find_first_of(" ,\"") != std::string::npos) {
      std::string quoted = item;
      ReplaceAll(quoted, "\"", "\"\"");
      result += "\"" + quoted + "\"";
    } else {
      result += item;
    }
  }
  return result;
}

// An empty list gives drNone without a dialog.
TKivDialogResult TDSMDialog::ShowPathsNotFoundError(const std::vector<std::string>& pPaths) {
  if (pPaths.empty()) return TKivDialogResult::drNone;
  return TDialog::ShowError(TDialog::EscapeText(CommaText(pPaths)),
                            Tr("The path(s) could not be accessed and will be skipped.") + "\r\n" +
                                Tr("Click the button below for further information."),
                            TKivDialogType::dtWarning, {TKivDialogButton::dbOk}, TKivDialogResult::drClose, "7695");
}

// Puts the path in front unless the message names it already. The search ignores case and a
// trailing delimiter: for "/data/x/" the message "Cannot open /DATA/x" stays as it is, while
// "Access denied" becomes Path "/data/x/": Access denied.
std::string TDSMDialog::ErrorMessageText(const std::string& pMessage, const std::string& pPath) {
  if (pPath.empty()) return pMessage;
  std::string bare = TPath::ExcludeTrailingPathDelimiter(pPath);
  if (LowerCaseText(pMessage).find(LowerCaseText(bare)) != std::string::npos) return pMessage;
  return FormatPlaceholders("{0} \"{1}\": {2}", {Tr("Path"), TDialog::EscapeText(pPath), pMessage});
}

TKivDialogResult TDSMDialog::ShowErrorMessage(const std::string& pMessage, const std::string& pPath,
                                              TKivDialogButtons pDialogButtons) {
  return TDialog::ShowError(ErrorMessageText(pMessage, pPath), TKivDialogType::dtError, pDialogButtons,
                            TKivDialogResult::drClose);
}

} // namespace kiv
