#include "app/main/window/Vastmere.UI.Main.ViewCommands.h"

#include "presenters/lists/Kiv.ColumnSelection.Dialog.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnManager.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <string>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

TShellColumnId LevelColumn() { return TMetaDataHelper::FromViewType(TViewType::vt_DirLevel); }

// The deepest folder at or below pStart; on a tie the first one reached.
TElement DeepestFolder(const TElement& pStart) {
  TElement best = pStart;
  if (!best) return best;
  int64_t bestLevel = best->GetPlainValue(LevelColumn());
  std::vector<TElement> pending{pStart};
  // Depth first in enumeration order: children are pushed in reverse.
  while (!pending.empty()) {
    TElement element = std::move(pending.back());
    pending.pop_back();
    const int64_t level = element->GetPlainValue(LevelColumn());
    if (level > bestLevel) {
      best = element;
      bestLevel = level;
    }
    Ref<IFolderData> folder = Query<IFolderData>(element);
    if (!folder) continue;
    std::vector<Ref<IFolderData>> children = folder->SubItemsSnapshot();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      if (*child && (*child)->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder)
        pending.push_back(TElement(*child));
  }
  return best;
}

// The row of pElement in the details list once the list shows pParent's rows: selected, focused
// and scrolled to. The rows come from a worker and may be filled again soon after, so the list is
// looked at for a while and the row selected again when a refill dropped it.
void SelectInDetailsList(TMainForm& pForm, const TElement& pElement, const TElement& pParent, int pAttempt = 0,
                         int pSelectedFor = 0) {
  constexpr int kAttempts = 400, kWatch = 70;
  QPointer<TMainForm> form(&pForm);
  QTimer::singleShot(pAttempt == 0 ? 0 : 30, &pForm, [form, pElement, pParent, pAttempt, pSelectedFor] {
    if (!form) return;
    Ref<IPresenterManager<TElement>> manager = form->PresenterManager();
    Ref<IPresenter<TElement>> presenter = manager ? manager->GetPresenter(PresenterIDOfKey(TKivDetailsListPresenter::DetailsListID)) : nullptr;
    auto* details = dynamic_cast<TKivVedoZaredListPresenter*>(presenter.Get());
    auto* view = form->findChild<TVirtualStringTreeEx*>("DetailsList");
    if (!details || !view || form->CurrentNode().Get() != pParent.Get()) return;
    const TShellColumnId name = TMetaDataHelper::FromViewType(TViewType::vt_Name);
    const std::vector<TListColumn>& columns = details->GetColumns();
    int nameIndex = -1;
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i].Column == name) nameIndex = static_cast<int>(i);
    const bool shown = details->GetCurrentHierarchicalObject().Get() == pParent.Get() && view->GetRootNodeCount() > 0;
    bool selected = false;
    if (nameIndex >= 0 && shown) {
      const std::string wanted = pElement->GetFormattedString(name);
      for (PVirtualNode n = view->GetFirst(); n && !selected; n = view->GetNextSibling(n))
        if (details->GetCellText(n, nameIndex) == wanted) {
          selected = true;
          // Once selected, only a refill that left nothing selected is undone; the user's own
          // choice stays.
          if (view->IsSelected(n) || (pSelectedFor > 0 && view->SelectedCount() > 0)) break;
          view->ClearSelection();
          view->SetSelected(n, true);
          view->SetFocusedNode(n);
          view->ScrollIntoView(n);
        }
    }
    const int selectedFor = selected ? pSelectedFor + 1 : pSelectedFor;
    if (pAttempt < kAttempts && selectedFor < kWatch)
      SelectInDetailsList(*form, pElement, pParent, pAttempt + 1, selectedFor);
  });
}

class TNavigationCommands {
public:
  explicit TNavigationCommands(TMainForm& pForm) : fForm(pForm) {}
  void Add();

private:
  Ref<TGlobalOptions> Options() const { return TGlobalOptions::Instance(); }
  QTabWidget* Pages() const { return fForm.findChild<QTabWidget*>("PageControl"); }
  TVirtualStringTreeEx* ActivePageList() const {
    QTabWidget* pages = Pages();
    QWidget* page = pages ? pages->currentWidget() : nullptr;
    if (!page) return nullptr;
    for (const char* sheet : {"DetailsSheet", "ExtensionsSheet", "UsersSheet", "TopFilesSheet"})
      if (page->objectName() == sheet) return page->findChild<TVirtualStringTreeEx*>();
    return nullptr;
  }
  TKivVedoZaredListPresenter* ListPresenter(const std::string& pID) const {
    Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
    Ref<IPresenter<TElement>> presenter = manager ? manager->GetPresenter(PresenterIDOfKey(pID.c_str())) : nullptr;
    return dynamic_cast<TKivVedoZaredListPresenter*>(presenter.Get());
  }
  void ShowPage(const char* pSheet) {
    if (QTabWidget* pages = Pages())
      if (auto* sheet = pages->findChild<QWidget*>(pSheet)) pages->setCurrentWidget(sheet);
  }
  void SelectColumns(const std::string& pPresenterID);
  void Navigate(bool pForward) {
    TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter();
    if (!tree) return;
    tree->GetNavigatedPaths().Navigate([tree](const std::string& pPath) { return tree->TryNavigateToPath(pPath); }, pForward);
  }

  TMainForm& fForm;
  // The list whose columns the column commands choose ("DetailsList" until the top files are shown).
  std::string fColumnsPresenterID = TKivDetailsListPresenter::DetailsListID;
};

void TNavigationCommands::SelectColumns(const std::string& pPresenterID) {
  TKivVedoZaredListPresenter* list = ListPresenter(pPresenterID);
  Ref<TGlobalOptions> options = Options();
  if (!list || !options) return;
  // The details list shows the window's own column set; the other lists keep theirs by ID.
  const bool details = pPresenterID == TKivDetailsListPresenter::DetailsListID;
  Ref<IViewTypeColumns> columns = details ? options->GetColumns() : list->GetColumnSet();
  if (!columns) return;
  TColumnManager manager(fForm.CurrentRoot(), list->GetDefaultAvailableMetaData(), columns, TMediaType::cmScreen);
  if (TColumnSelectionDialog::Execute(&fForm, manager)) list->SetViewTypeColumns(columns);
}

void TNavigationCommands::Add() {
  QAction* back = fForm.AddCommand("NavigateBackAction", "&Back", "Go back (one folder).", QKeySequence("Alt+Left"),
                                   [this] { Navigate(false); });
  QAction* forward = fForm.AddCommand("NavigateForwardAction", "&Forward", "Go forward (one folder).",
                                      QKeySequence("Alt+Right"), [this] { Navigate(true); });
  if (QAction* up = fForm.Action("ParentFolderAction")) up->setShortcut(QKeySequence("Alt+Up"));
  QAction* find = fForm.AddCommand("DirectoryTreeSearchAction", "&Find", "Search for a certain folder in the directory tree.",
                                   QKeySequence("Shift+Ctrl+F"), [this] {
                                     TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter();
                                     if (tree && fForm.CurrentNode()) tree->ShowSearchDialog();
                                   });
  fForm.AddCommand("FindDeepestNestingAction", "&Find deepest nesting",
                   "Find and select the folder that has the maximum depth in the directory tree.", {}, [this] {
                     TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter();
                     if (!tree || !fForm.CurrentNode()) return;
                     Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
                     tree->SetStateInView(DeepestFolder(fForm.CurrentNode()), TViewState::vsSelected, true);
                   });
  QAction* allErrors = fForm.AddCommand("ShowAllErrorsAction", "Show &all errors", "Show the errors of the current scan.", {},
                                        [this] {
                                          if (Ref<IScanErrorProvider> errors = Query<IScanErrorProvider>(fForm.CurrentRoot()))
                                            TDSMDialog::ShowErrors(errors);
                                        });
  QAction* rename = fForm.AddCommand("RenameAction", "&Rename", "Rename the selected item.", {}, [this] {
    if (TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter(); tree && fForm.CurrentNode())
      tree->EditSelectedName();
  });

  QAction* selectAll = fForm.AddCommand("SelectAllAction", "Select &all", "Select all items in the list.",
                                        QKeySequence(QKeySequence::SelectAll), [this] {
                                          auto* combo = fForm.findChild<QComboBox*>("FolderCombo");
                                          QWidget* focus = QApplication::focusWidget();
                                          if (combo && combo->lineEdit() && (focus == combo || focus == combo->lineEdit())) {
                                            combo->lineEdit()->selectAll();
                                            return;
                                          }
                                          TVirtualStringTreeEx* list = ActivePageList();
                                          if (!list) return;
                                          list->SelectAll();
                                          if (!qobject_cast<QAbstractItemView*>(focus)) list->setFocus();
                                        });
  QAction* selectNone = fForm.AddCommand("SelectNoneAction", "Select &none", "Unselect the list items.", {}, [this] {
    if (TVirtualStringTreeEx* list = ActivePageList()) list->ClearSelection();
  });
  QAction* invert = fForm.AddCommand("InvertSelectionAction", "&Invert selection", "Invert the selection.", {}, [this] {
    if (TVirtualStringTreeEx* list = ActivePageList()) list->InvertSelection();
  });

  for (const char* name : {"SelectAdditionalColumnsAction", "ShowColumnSelectionDialogAction"})
    fForm.AddCommand(name, name == std::string("SelectAdditionalColumnsAction") ? "&More Columns..." : "&Configure columns",
                     "Choose the columns of the list.", {}, [this] { SelectColumns(fColumnsPresenterID); });
  if (auto* details = fForm.findChild<TVirtualStringTreeEx*>("DetailsList"))
    details->HeaderMenuActions.push_back(fForm.Action("SelectAdditionalColumnsAction"));
  QAction* checkboxes = fForm.AddCommand("DetailsShowCheckboxes", "Show Chec&kboxes", "Display checkboxes in the Details view.", {},
                                         [this] {
                                           if (Ref<TGlobalOptions> options = Options())
                                             options->SetShowCheckBoxesInDetails(!options->GetShowCheckBoxesInDetails());
                                           // The details list takes its check boxes from the option when it updates.
                                           fForm.PresenterManager()->UpdatePresenter(
                                               PresenterIDOfKey(TKivDetailsListPresenter::DetailsListID), fForm.CurrentNode(), TUpdateLevel::ualConfigChanged);
                                         });
  checkboxes->setCheckable(true);

  auto* pages = new QActionGroup(&fForm);
  struct TPage {
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Sheet;
    const char* PresenterID;
  };
  std::vector<std::pair<QAction*, std::string>> pageActions;
  for (const TPage& p : {TPage{"ShowUsersListAction", "&Users", "Show the results grouped by user.", "UsersSheet",
                               TVMPUsersListPresenter::UsersListID},
                         TPage{"ShowExtensionsListAction", "E&xtensions", "Show the result grouped by file extension.",
                               "ExtensionsSheet", TVMPExtensionsListPresenter::ExtensionsListID},
                         TPage{"ShowTopFilesAction", "T&op Files", "Show a list with the largest files.", "TopFilesSheet",
                               TVMPTopFilesListPresenter::TopFilesListID}}) {
    std::string sheet = p.Sheet, id = p.PresenterID;
    QAction* action = fForm.AddPresenterCommand(p.Name, p.Caption, p.Hint, p.PresenterID, [this, sheet, id] {
      ShowPage(sheet.c_str());
      if (id == TVMPTopFilesListPresenter::TopFilesListID) fColumnsPresenterID = id;
    });
    action->setCheckable(true);
    pages->addAction(action);
    pageActions.emplace_back(action, sheet);
  }
  // Only the top files change the list the column commands serve; any other card gives it back.
  if (QTabWidget* tabs = Pages())
    QObject::connect(tabs, &QTabWidget::currentChanged, &fForm, [this, tabs](int) {
      QWidget* page = tabs->currentWidget();
      if (!page || page->objectName() != "TopFilesSheet") fColumnsPresenterID = TKivDetailsListPresenter::DetailsListID;
    });

  // The details list shows the window's column set, so its choices are kept with the options.
  if (Ref<TGlobalOptions> options = Options())
    if (TKivVedoZaredListPresenter* details = ListPresenter(TKivDetailsListPresenter::DetailsListID); details && options->GetColumns())
    {
      details->SetViewTypeColumns(options->GetColumns());
      details->SortBy(options->GetSortBy());
    }

  fForm.AddActionUpdater([=, this] {
    TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter();
    TElement node = fForm.CurrentNode();
    for (auto [action, direction] : {std::pair{back, false}, std::pair{forward, true}}) {
      const bool can = tree && tree->GetNavigatedPaths().CanNavigate(direction);
      action->setEnabled(can);
      std::string hint = can ? tree->GetNavigatedPaths().GetNavigationHint(direction) : std::string();
      action->setToolTip(QString::fromStdString(hint.empty() ? action->statusTip().toStdString() : hint));
    }
    find->setEnabled(node.Get() != nullptr);
    rename->setEnabled(node.Get() != nullptr);
    allErrors->setEnabled(fForm.CurrentRoot().Get() != nullptr);
    if (QAction* up = fForm.Action("ParentFolderAction")) {
      Ref<IHierarchicalRoot> root = node ? node->GetRoot() : nullptr;
      bool can = root && !node->GetFolderState().Contains(TFolderState::fsRemoving) &&
                 !root->GetState().Contains(TRootState::rsDisposed) && !root->GetPath().empty();
      up->setEnabled(can && (node->GetParent().Get() || !ParentFolderOfScan(root->GetPath()).empty()));
    }
    TVirtualStringTreeEx* list = ActivePageList();
    const bool rows = list && list->GetRootNodeCount() > 0;
    for (QAction* action : {selectAll, selectNone, invert}) action->setEnabled(rows);
    if (Ref<TGlobalOptions> options = Options()) checkboxes->setChecked(options->GetShowCheckBoxesInDetails());
    QTabWidget* tabs = Pages();
    QWidget* current = tabs ? tabs->currentWidget() : nullptr;
    for (auto& [action, sheet] : pageActions) action->setChecked(current && current->objectName().toStdString() == sheet);
  });
}

} // namespace

std::string ParentFolderOfScan(const std::string& pPath) {
  std::string path = pPath;
  size_t top = 0;
  if (size_t scheme = path.find("://"); scheme != std::string::npos) {
    // scheme://host/share/...: nothing lies above the share.
    size_t host = path.find('/', scheme + 3);
    if (host == std::string::npos) return {};
    size_t share = path.find('/', host + 1);
    top = share == std::string::npos ? path.size() : share;
  } else if (path == "/" || TDrive::IsDriveRoot(path, false)) {
    return {};
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < top) return {};
  return path.substr(0, slash + 1);
}

void GoToParentFolder(TMainForm& pForm) {
  TElement node = pForm.CurrentNode();
  if (!node) return;
  auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
  if ((details && details->IsEditing()) || qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
  if (TElement parent = node->GetParent()) {
    pForm.PresenterManager()->SetCurrentHierarchicalObject(parent);
    SelectInDetailsList(pForm, node, parent);
    return;
  }
  Ref<IHierarchicalRoot> root = node->GetRoot();
  if (!root) return;
  const std::string parentPath = ParentFolderOfScan(root->GetPath());
  if (parentPath.empty()) return;
  const std::string question = "Do you want to scan the current folder's parent folder \"" + TDialog::EscapeText(parentPath) + "\"?";
  if (TDialog::Show(question, TKivDialogType::dtConfirmation, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                    TKivDialogResult::drNo) != TKivDialogResult::drYes)
    return;
  Ref<IScanRoots> roots = pForm.Roots();
  pForm.ScanPaths({parentPath});
  Ref<IHierarchicalRoot> replacement = roots ? roots->FindRootByPath(parentPath) : nullptr;
  if (!replacement || replacement.Get() == root.Get()) return;
  // The parent's scan takes the place of the old one.
  TProcedureWorkItemWithRef::CreateAndQueue([roots, root] { roots->Remove(root); }, Ref<IInterface>(root));
}

void AddNavigationCommands(TMainForm& pForm) {
  auto* commands = new TNavigationCommands(pForm);
  QObject::connect(&pForm, &QObject::destroyed, [commands] { delete commands; });
  commands->Add();
}

} // namespace kiv
