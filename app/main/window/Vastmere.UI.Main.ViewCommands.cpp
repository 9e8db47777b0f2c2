/*
 * Registers the main window's commands for the value shown, the sort order, size units, decimals,
 * expansion, hiding and filters. A command either writes the global options or drives the
 * directory tree and the lists of the cards directly. The check marks are not kept here: an
 * updater given to the window reads the options back and sets checks, enabled states and captions
 * from them, so a change made elsewhere shows up too. AddViewCommands ties the command object to
 * the window's lifetime, because the registered callbacks hold a pointer to it.
 * ConfirmRemoveViewLimit stands apart and asks before it clears an active filter.
 */
#include "app/main/window/Vastmere.UI.Main.ViewCommands.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QTabWidget>

#include <string>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

TShellColumnId ViewVTColumn(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }
TShellColumnId NameColumn() { return ViewVTColumn(TViewType::vt_Name); }
// Expansion depth is expressed as a value of this column, so the level commands and Expand must
// both use it.
TShellColumnId ViewLevelColumn() { return ViewVTColumn(TViewType::vt_DirLevel); }

bool ViewIsFolder(const TElement& pElement) {
  return pElement && pElement->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

// The window's commands on the views; the actions belong to the window, this object to them.
class TViewCommands {
public:
  // Only stores the window; nothing is registered until Add is called.
  explicit TViewCommands(TMainForm& pForm) : fForm(pForm) {}

  // Meant to run once per object: a second run would append to the action vectors again and
  // register a second updater.
  void Add();

private:
  // Fetched anew on each use instead of being held, and callers test it for null before they use
  // it.
  Ref<TGlobalOptions> Options() const { return TGlobalOptions::Instance(); }

  // Registers the command first and then makes it checkable. With a group the action becomes one
  // of a set in which a QActionGroup allows one check at a time; a null group leaves it
  // independent.
  QAction* Checkable(const char* pName, const char* pCaption, const char* pHint, const QKeySequence& pKey,
                     QActionGroup* pGroup, std::function<void()> pExecute) {
    QAction* action = fForm.AddCommand(pName, pCaption, pHint, pKey, std::move(pExecute));
    action->setCheckable(true);
    if (pGroup) pGroup->addAction(action);
    return action;
  }

  // The value shown changes; a list sorted by value is sorted by the new value.
  void SwitchViewType(TViewType pType) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    // An unchanged type is not written again, but the sort below still runs, so choosing the
    // current value a second time sorts the views again.
    if (options->GetViewType() != pType) options->SetViewType(pType);
    // GetViewMode must be read after SetViewType, since the sort has to follow the new value.
    // Sorting by name does not depend on the value shown and is left alone: going from size to
    // allocated space keeps a list sorted by name as it is.
    if (!(options->GetSortBy() == NameColumn())) SwitchSortType(options->GetViewMode());
  }

  // Stores the column in the options, then sorts the tree and the list presenters by it. A missing
  // tree or presenter manager skips only its own part; the option is set by then.
  void SwitchSortType(const TShellColumnId& pColumn) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    options->SetSortBy(pColumn);
    if (TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter()) tree->SortBy(pColumn);
    Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
    if (!manager) return;
    for (const TPresenterID& id : manager->GetPresenterIDs()) {
      // The two list classes are told apart by cast, the top files list first. Presenters of other
      // kinds, and a null one, fail both casts and are passed over.
      Ref<IPresenter<TElement>> presenter = manager->GetPresenter(id);
      if (auto* top = dynamic_cast<TVMPTopFilesListPresenter*>(presenter.Get()))
        top->SortBy(pColumn);
      else if (auto* list = dynamic_cast<TKivVedoZaredListPresenter*>(presenter.Get()))
        list->SortBy(pColumn);
    }
  }

  // Passes pValue on unchanged, as a level of the tree and not as a distance from the current
  // node.
  void ExpandCurrentTo(double pValue) {
    TElement node = fForm.CurrentNode();
    if (node) Expand(node, pValue);
  }

  // Builds the level description for the tree's ExpandToLevel. pValue is compared on the directory
  // level column, so callers that think in steps below a node must add that node's own level
  // first.
  void Expand(const TElement& pNode, double pValue) {
    TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter();
    if (!tree || !pNode) return;
    TRecursionLevel level;
    level.MetaData = ViewLevelColumn();
    level.Value = pValue;
    level.MarkState = TMarkState::ms_UnSpecified;
    // The kinds of node the tree shows.
    level.HierarchicalObjectTypes = {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection};
    tree->ExpandToLevel(pNode, level);
  }

  // The list of the card shown; none on the chart cards.
  TVirtualStringTreeEx* ActivePageList() const {
    // Goes by the object names of the cards, so a renamed or new card with a list has to be
    // entered here, or the group commands stay disabled on it.
    auto* pages = fForm.findChild<QTabWidget*>("PageControl");
    QWidget* page = pages ? pages->currentWidget() : nullptr;
    if (!page) return nullptr;
    for (const char* sheet : {"DetailsSheet", "ExtensionsSheet", "UsersSheet", "TopFilesSheet"})
      if (page->objectName() == sheet) return page->findChild<TVirtualStringTreeEx*>();
    return nullptr;
  }

  // The size threshold as text in the size format of the options; empty when there are no options.
  std::string ThresholdText() const {
    Ref<TGlobalOptions> options = Options();
    return options ? options->GetFinalExpandLevel().ToString(options->GetSizeFormat()) : std::string();
  }

  void Update();

  // A plain reference: this object is deleted when the window is destroyed, so it does not outlive
  // it by more than that signal.
  TMainForm& fForm;
  std::vector<std::pair<QAction*, TViewType>> fViewActions;
  std::vector<std::pair<QAction*, TSizeUnit>> fUnitActions;
  std::vector<std::pair<QAction*, int>> fDecimalActions;
  // Commands that make sense only on a folder; the updater hides and disables them together when
  // the current node is something else or none.
  std::vector<QAction*> fFolderActions;
};

// Creates the actions group by group and registers the updater last, because the updater captures
// the action pointers made before it.
void TViewCommands::Add() {
  auto* values = new QActionGroup(&fForm);
  struct TValue {
    const char* Name;
    TViewType Type;
    const char* Caption;
    const char* Key;
  };
  for (const TValue& v : {TValue{"ActionShowSize", TViewType::vt_Size, "&Size", "Ctrl+1"},
                          TValue{"ActionShowAllocated", TViewType::vt_Allocated, "&Allocated space", "Ctrl+2"},
                          TValue{"ActionShowPercent", TViewType::vt_Percent, "&Percent", "Ctrl+3"},
                          TValue{"ActionShowFileCount", TViewType::vt_Files, "N&umber of files", "Ctrl+6"}}) {
    // Copied out because v refers to an element of a temporary list that is gone when the command
    // runs later.
    TViewType type = v.Type;
    fViewActions.emplace_back(Checkable(v.Name, v.Caption, "Show this value in the views.", QKeySequence(v.Key), values,
                                        [this, type] { SwitchViewType(type); }),
                              type);
  }

  auto* sorting = new QActionGroup(&fForm);
  QAction* byName = Checkable("SortByNameAction", "Sort by &name", "Sort the views by name.", {}, sorting,
                              [this] { SwitchSortType(NameColumn()); });
  // Takes the value shown at the moment of the click, not the one at registration, so it sorts by
  // whatever value is then on view.
  QAction* bySize = Checkable("SortBySizeAction", "Sort by s&ize", "Sort the views by the value shown.", {}, sorting, [this] {
    if (Ref<TGlobalOptions> options = Options()) SwitchSortType(options->GetViewMode());
  });

  auto* units = new QActionGroup(&fForm);
  struct TUnit {
    const char* Name;
    TSizeUnit Unit;
    const char* Caption;
    const char* Key;
  };
  for (const TUnit& u : {TUnit{"UnitBytesAction", TSizeUnit::suByte, "Values in &Bytes", "Ctrl+B"},
                         TUnit{"UnitKBAction", TSizeUnit::suKilo, "Values in &KB", "Ctrl+K"},
                         TUnit{"UnitMBAction", TSizeUnit::suMega, "Values in &MB", "Ctrl+M"},
                         TUnit{"UnitGBAction", TSizeUnit::suGiga, "Values in &GB", "Ctrl+G"},
                         TUnit{"UnitTBAction", TSizeUnit::suTera, "Values in &TB", "Ctrl+T"},
                         TUnit{"UnitMixedAction", TSizeUnit::suAuto, "Aut&o", "Ctrl+I"}}) {
    TSizeUnit unit = u.Unit;
    // Only the option is set here; unlike a change of value, a change of unit does not alter the
    // sort order.
    fUnitActions.emplace_back(Checkable(u.Name, u.Caption, "Show sizes in this unit.", QKeySequence(u.Key), units, [this, unit] {
                                Ref<TGlobalOptions> options = Options();
                                if (!options) return;
                                Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
                                options->SetSizeUnit(unit);
                              }),
                              unit);
  }

  auto* decimals = new QActionGroup(&fForm);
  struct TDecimals {
    const char* Name;
    int Count;
    const char* Caption;
  };
  // The count captured here is both what the command stores and what the updater compares, so the
  // two cannot drift apart.
  for (const TDecimals& d : {TDecimals{"Decimals0Action", 0, "&0"}, TDecimals{"Decimals1Action", 1, "&1"},
                             TDecimals{"Decimals2Action", 2, "&2"}, TDecimals{"DecimalsAction", 3, "&3"}}) {
    int count = d.Count;
    fDecimalActions.emplace_back(Checkable(d.Name, d.Caption, "Decimals of the sizes shown.", {}, decimals, [this, count] {
                                   if (Ref<TGlobalOptions> options = Options()) options->SetDecimals(count);
                                 }),
                                 count);
  }

  // ---- Expansion and hiding
  fForm.AddCommand("ExpandAction", "&Expand", "Expand the directory tree.", {}, [] {});
  static const char* const levelNames[] = {"ExpandLevel1Action", "ExpandLevel2Action", "ExpandLevel3Action",
                                           "ExpandLevel4Action", "ExpandLevel5Action", "ExpandLevel6Action"};
  static const char* const levelCaptions[] = {"To level &1", "To level &2", "To level &3",
                                              "To level &4", "To level &5", "To level &6"};
  // The tag is the number in the caption and indexes both arrays at tag - 1, so names and captions
  // must stay in the same order and number six.
  for (int tag = 1; tag <= 6; ++tag)
    fFolderActions.push_back(fForm.AddCommand(levelNames[tag - 1], levelCaptions[tag - 1],
                                              "Expand the selected folder by this many levels.", {}, [this, tag] {
                                                TElement node = fForm.CurrentNode();
                                                if (!node) return;
                                                const double level = static_cast<double>(node->GetPlainValue(ViewLevelColumn()));
                                                // Turns the relative tag into a level of the tree.
                                                // For a node at level 2, tag 1 passes 2 and tag 3
                                                // passes 4.
                                                Expand(node, level + tag - 1);
                                              }));
  fFolderActions.push_back(fForm.AddCommand("ExpandFullAction", "&Full expand", "Expand every folder below the selected one.",
                                            QKeySequence("Shift+Ctrl++"),
                                            [this] { ExpandCurrentTo(TRecursionLevel::Unbounded); }));
  fFolderActions.push_back(fForm.AddCommand("ExpandFullCollapseAction", "&Reset expand state of scan",
                                            "Collapse the whole scan.", {}, [this] {
                                              // Climbs from the current node to its root and
                                              // applies level 0 there, so the whole scan is
                                              // affected wherever the selection stands. Without a
                                              // node or a root nothing happens.
                                              TElement node = fForm.CurrentNode();
                                              Ref<IHierarchicalRoot> root = node ? node->GetRoot() : nullptr;
                                              if (root) Expand(root->GetHierarchicalObject(), 0);
                                            }));
  // The %s is only a placeholder; the updater replaces the caption with one that carries the
  // current threshold.
  fForm.AddCommand("ExpandOverAction", "Expand f&olders larger than:  %s", "Expand the folders larger than the size threshold.",
                   {}, [this] {
                     Ref<TGlobalOptions> options = Options();
                     TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter();
                     if (options && tree && fForm.CurrentNode()) tree->ExpandToLevel(fForm.CurrentNode(), options->GetFinalExpandLevel());
                   });
  // Makes a handler bound to one action. It is connected separately below because it needs the
  // action's pointer, which does not exist until AddCommand has returned.
  auto hideSmall = [this](QAction* pAction) {
    return [this, pAction] {
      if (Ref<TGlobalOptions> options = Options()) options->SetHideSmallFolders(pAction->isChecked());
    };
  };
  QAction* hideSmallMenu = fForm.AddCommand("HideSmallFoldersAction", "Hide elements &smaller than:  %s",
                                            "Hide the elements smaller than the size threshold.", {}, [] {});
  QAction* hideSmallRibbon = fForm.AddCommand("HideSmallFoldersRibbonAction", "Hide e&lements smaller than:",
                                              "Hide the elements smaller than the size threshold.", {}, [] {});
  for (QAction* action : {hideSmallMenu, hideSmallRibbon}) {
    action->setCheckable(true);
    // Qt flips the check before it emits triggered, so isChecked in the handler is already the new
    // state. The menu and ribbon actions write the same option, and the updater brings the other
    // one in line.
    QObject::connect(action, &QAction::triggered, &fForm, hideSmall(action));
  }
  fForm.AddCommand("ExpandSetSizeAction", "Set size &threshold...", "Set the size threshold for expanding and hiding.", {}, [this] {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // The dialog starts from the current threshold; the option is written only when QuerySizeValue
    // returns true, so a cancelled query changes nothing.
    int64_t size = options->GetFinalExpandSize();
    if (TInputQuery::QuerySizeValue("Set size threshold", "Specify the minimum size for expanding and removing:", size))
      options->SetFinalExpandSize(size);
  });
  QAction* hideEmpty = fForm.AddCommand("HideEmptyFoldersAction", "Hide &empty folders", "Hide the folders that hold nothing.",
                                        {}, [] {});
  hideEmpty->setCheckable(true);
  // Listens to triggered and not toggled: the updater's setChecked emits only toggled, so
  // refreshing the check does not write the option back.
  QObject::connect(hideEmpty, &QAction::triggered, &fForm, [this, hideEmpty] {
    if (Ref<TGlobalOptions> options = Options()) options->SetHideEmptyFolders(hideEmpty->isChecked());
  });
  QAction* expandGroups = fForm.AddCommand("ExpandAllGroupsAction", "Expand all file groups", "Expand all file groups.", {},
                                           [this] {
                                             // Walks the top-level nodes only, by next sibling,
                                             // since these are the groups; nodes below them keep
                                             // their own state.
                                             if (TVirtualStringTreeEx* list = ActivePageList())
                                               for (PVirtualNode n = list->GetFirst(); n; n = list->GetNextSibling(n))
                                                 list->SetExpanded(n, true);
                                           });
  QAction* collapseGroups = fForm.AddCommand("CollapseAllGroupsAction", "Collapse all file groups", "Collapse all file groups.",
                                             {}, [this] {
                                               if (TVirtualStringTreeEx* list = ActivePageList())
                                                 for (PVirtualNode n = list->GetFirst(); n; n = list->GetNextSibling(n))
                                                   list->SetExpanded(n, false);
                                             });

  // ---- Other commands
  QAction* showMarks = fForm.AddCommand("ShowMarksAction", "Show &labels", "Show the labels of the history chart.", {}, [this] {
    // Negates the stored option instead of reading the action's check, so the option decides and
    // the updater sets the check from it.
    if (Ref<TGlobalOptions> options = Options()) options->SetChartHistoryShowMarks(!options->GetChartHistoryShowMarks());
  });
  showMarks->setCheckable(true);
  std::vector<QAction*> clearFilter;
  // Two names for the same effect: an invalid column as the filter means that none is set.
  for (const char* name : {"ShowAllExtensionsAction", "ShowAllUsersAction"})
    clearFilter.push_back(fForm.AddCommand(name, "Clear filte&r", "Show all elements again.", {}, [this] {
      if (Ref<TGlobalOptions> options = Options()) options->SetFilteredViewType(TShellColumns::Invalid());
    }));

  // Captures the local action pointers and the clearFilter vector by copy, because they are locals
  // of Add and the updater runs after it has returned. The member vectors are reached through
  // this.
  fForm.AddActionUpdater([=, this] {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // A value with no action here, such as another view type, matches none of them and leaves the
    // group without a check.
    for (auto& [action, type] : fViewActions) action->setChecked(options->GetViewType() == type);
    const bool sortedByName = options->GetSortBy() == NameColumn();
    byName->setChecked(sortedByName);
    // Stands for every order other than by name, whichever value column is stored.
    bySize->setChecked(!sortedByName);
    for (auto& [action, unit] : fUnitActions) action->setChecked(options->GetSizeUnit() == unit);
    for (auto& [action, count] : fDecimalActions) action->setChecked(options->GetDecimals() == count);
    TElement node = fForm.CurrentNode();
    const bool folder = ViewIsFolder(node);
    for (QAction* action : fFolderActions) {
      action->setVisible(folder);
      action->setEnabled(folder);
    }
    // This action is not created in Add, so it is looked up by name and may be absent.
    if (QAction* deepest = fForm.Action("FindDeepestNestingAction")) {
      deepest->setVisible(folder);
      deepest->setEnabled(folder);
    }
    // Built anew in each pass, so a changed threshold or size format reaches the captions without
    // a separate notification.
    const std::string threshold = ThresholdText();
    QAction* over = fForm.Action("ExpandOverAction");
    over->setEnabled(node.Get() != nullptr);
    over->setText(QString::fromStdString("Expand f&olders larger than:  " + threshold));
    hideSmallMenu->setEnabled(node.Get() != nullptr);
    hideSmallMenu->setText(QString::fromStdString("Hide folders &smaller than:  " + threshold));
    hideSmallRibbon->setEnabled(node.Get() != nullptr);
    for (QAction* action : {hideSmallMenu, hideSmallRibbon}) action->setChecked(options->GetHideSmallFolders());
    hideEmpty->setChecked(options->GetHideEmptyFolders());
    TVirtualStringTreeEx* list = ActivePageList();
    // Group commands need a card with a list, at least one row in it, and grouping by file type
    // switched on; without grouping the top-level rows are not groups.
    const bool groups = list && list->GetRootNodeCount() > 0 && options->GetGroupExtensionsByFileType();
    expandGroups->setEnabled(groups);
    collapseGroups->setEnabled(groups);
    showMarks->setChecked(options->GetChartHistoryShowMarks());
    for (QAction* action : clearFilter) action->setEnabled(TShellColumnIdHelper::IsValid(options->GetFilteredViewType()));
  });
}

} // namespace

// Does nothing when no filter is set, so callers need not check first. Otherwise it names the
// filter and clears it only after a Yes.
void ConfirmRemoveViewLimit() {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options || !TShellColumnIdHelper::IsValid(options->GetFilteredViewType())) return;
  const TShellColumnId filter = options->GetFilteredViewType();
  const Ref<TColumnsMapper>& mapper = options->GetCustomColumnsMapper();
  // Without a mapper the name stays empty and the question is still asked.
  const std::string name = mapper ? mapper->GetKey(static_cast<int32_t>(filter.PropertyId)) : std::string();
  const std::string limit = "The view is currently limited to: " + TDialog::EscapeText(name);
  // No is the preset result, and anything but Yes keeps the filter.
  if (TDialog::Show(limit, "Do you want to remove this filter?", TKivDialogType::dtConfirmation,
                    {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drNo) == TKivDialogResult::drYes)
    options->SetFilteredViewType(TShellColumns::Invalid());
}

// Each call makes a new command object and does not look for an earlier one, so it should be
// called once per window.
void AddViewCommands(TMainForm& pForm) {
  // The commands live as long as the window's actions do.
  auto* commands = new TViewCommands(pForm);
  // TViewCommands is no QObject and cannot be a child of the window, hence this explicit delete.
  // The signal comes from the QObject destructor, when the TMainForm part is already gone, so a
  // destructor added to TViewCommands must not use fForm.
  QObject::connect(&pForm, &QObject::destroyed, [commands] { delete commands; });
  commands->Add();
  AddNavigationCommands(pForm);
}

} // namespace kiv
