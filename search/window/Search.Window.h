// The file-search window: a search box and the folder to search in, Start and Stop, two pages
// (the basic search's results with check boxes, filter bar and highlighted matches; the duplicate
// search's groups of equal files) and the status bar with the result summary and the run's
// progress. Start runs the search of the page shown; on the duplicate page the search text, when
// given, narrows down the files compared.
//
// Main thread only; the search's reports reach the list and the status bar through their
// presenters.
#pragma once

#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "options/Search.Options.h"
#include "options/Vastmere.FileSearch.Starter.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QTabWidget;
class QTimer;

namespace kiv {

class TKivCustomStyleDropdown;
class TNavigationArea;
class TNavigationPanel;
class TSearchOptionsDialogProvider;
class TKivPathSelectionPanel;
class TVirtualStringTreeEx;
class TKivBaseSearchListPresenter;
class TKivBaseSearchStatusPresenter;
class TDuplicateSearchPresenter;
class TSearchResultCommands;
class TSearchSettingsCommands;
class TSearchWindowPreview;
class TSearchCustomSearches;
class TFileSearchOptions;
class TFileSearchPresenterManager;

class TSearchForm : public QWidget {
public:
  explicit TSearchForm(QWidget* pParent = nullptr);
  ~TSearchForm() override;

  // The folder to search in (the only path of the panel, checked) and the search text.
  void SetSearchPath(const std::string& pPath);
  // The first checked path; empty when none is checked.
  std::string GetSearchPath() const;
  // The paths a search runs over: the checked entries of the path panel.
  std::vector<std::string> GetSearchPaths() const;
  TKivPathSelectionPanel* PathPanel() const noexcept { return fPathPanel; }
  TKivCustomStyleDropdown* SearchBox() const noexcept { return fSearchEdit; }
  void SetSearchText(const std::string& pText);
  // Starts a search of the path for the text; false when there is no path or nothing to search
  // for (both told in a dialog) or the text is no valid query (told in the status bar).
  bool StartSearch();
  // Why the last StartSearch refused the query of the search box; empty when it did not.
  const std::string& QueryError() const noexcept { return fQueryError; }
  // Told on the duplicate list and in the status bar while the search box narrowed it down.
  std::string DuplicatesQueryNote() const;
  // The Stop command: with several search types at once every running one stops, else only the
  // shown type's search.
  void StopSearch();
  void StopAllSearches();
  // Stops the searches and empties the lists, their summaries and the status bar.
  void ClearResults();
  // Whether a search of any type the window started runs.
  bool IsSearching();
  bool IsSearchTypeSearching(const TGUID& pSearchType);
  // Start is offered while no search runs (several types at once) or while the shown type's does not.
  bool CanStartSearch();
  // The search-window option: Start runs every ticked search type, Stop stops them all.
  static bool AllowsMultipleSearches();
  // The result list of the search type.
  TKivBaseSearchListPresenter* PresenterOf(const TGUID& pSearchType) const;
  // The state of the last search started; finished before any.
  TSearchState GetSearchState();
  // The search type of the last search started.
  // The options dialog (on the page of that object name, else the one shown last); a confirmed
  // change that needs it runs the search again. True for OK.
  bool ShowOptions(const char* pPageName = nullptr);
  TSearchOptionsDialogProvider* OptionsProvider() const noexcept { return fOptionsProvider.Get(); }

  // The duplicate search's page, or the basic search's.
  void ShowDuplicatesSearch(bool pShow = true);
  bool IsDuplicatesSearchShown() const;

  TKivBaseSearchListPresenter* ResultList() const noexcept { return fResultList.Get(); }
  TDuplicateSearchPresenter* DuplicatesList() const noexcept { return fDuplicates.Get(); }
  TVirtualStringTreeEx* DuplicatesView() const noexcept { return fDuplicatesView; }
  // Duplicate files, duplicate folders or unique files, in the order of TDuplicatesSearchMode.
  QComboBox* DuplicatesModeBox() const noexcept { return fDuplicatesModeBox; }
  TKivBaseSearchStatusPresenter* StatusPresenter() const noexcept { return fStatus.Get(); }
  // The presenters of the lists, the status bar and the preview; it adds up the lists' summaries.
  TFileSearchPresenterManager* PresenterManager() const noexcept { return fPresenterManager.Get(); }
  TVirtualStringTreeEx* ResultView() const noexcept { return fView; }

  // The duplicate page's commands by object name ("DuplicatesCheckOnlyFirstAction" and the
  // other check rules, "DuplicatesCheckAllButSelectedAction", "CheckDuplicatesOfSelectedFolderAction",
  // "DuplicatesEnsureOneUncheckedAction", "DeduplicateAction",
  // "DuplicatesReplaceSelectedByHardlinksAction"); null for another name.
  QAction* DuplicatesAction(const std::string& pName) const;
  // The duplicate list's context menu with its "&Check" and "&Uncheck" submenus.
  QMenu* DuplicatesContextMenu() const noexcept { return fDuplicatesContextMenu; }
  // Opens the context menu at the list's point; its commands work on the selected rows when more
  // than one is selected, else on all rows. Tests pass pRun to act while the menu is open.
  void ShowDuplicatesContextMenu(const QPoint& pAt, const std::function<void(QMenu&)>& pRun = nullptr);
  // The comparison methods offered, the custom entry (no column) last, and their box.
  const std::vector<TMetaDataArray>& DuplicateComparisonMethods() const noexcept { return fDuplicateComparisonMethods; }
  QComboBox* DuplicatesComparisonMethodBox() const noexcept { return fComparisonMethodBox; }
  // The method of the entry becomes the stored one; the custom entry asks for one first (a
  // cancelled dialog or nothing ticked keeps the stored method), which joins the list when new.
  void SelectComparisonMethod(int pIndex);
  // What a duplicate command works on now.
  TMarkState DuplicatesCommandScope() const noexcept { return fDuplicatesScope; }
  // Every row under the parent of a selected row gets checked exactly when it is not selected.
  void CheckAllButSelectedDuplicates();
  // Asks for a folder; in every group with a file inside it the files outside it get checked.
  void CheckDuplicatesOfSelectedFolder();
  // Replaces the duplicates of the mark state by hard links; while the duplicate search still
  // runs the user is asked first.
  void DeduplicateDuplicates(TMarkState pMarkState);

  // The result lists' check, lock, removal, sort, clipboard and file commands.
  TSearchResultCommands* ResultCommands() const noexcept { return fResultCommands; }
  // The settings files and the commands that save, load and reset the search settings.
  TSearchSettingsCommands* SettingsCommands() const noexcept { return fSettingsCommands; }
  // The custom searches, their templates and the recently used settings files.
  TSearchCustomSearches* CustomSearches() const noexcept { return fCustomSearches; }
  // The preview pane right of the pages ("TogglePreviewPaneAction").
  TSearchWindowPreview* Preview() const noexcept { return fPreview; }

  // A command of the window by object name ("StartSearchAction", "ResetSearchOptionsAction",
  // a result-list or duplicate command, or one another unit added); null for another name.
  QAction* Action(const std::string& pName) const;
  // The enabled and checked states of every command, and the ribbon after them.
  void UpdateActions();
  // The search type whose page is shown, and its list.
  const TGUID& ShownSearchType() const { return CurrentSearchID(); }
  TKivBaseSearchListPresenter* ShownList() const;
  // Every result list: the basic search's, the duplicates', then the custom searches' in screen order.
  std::vector<TKivBaseSearchListPresenter*> AllLists() const;
  // The rows of the lists of the search types (every list, in AllLists order, when none is
  // given) through their list interface; the run ends with the first callback that stops or
  // when the progress is cancelled.
  void IterateItems(const TListItemCallback& pCallback, const std::vector<TGUID>& pSearchTypes, TMarkState pMarkState,
                    TListRowKind pRowKind, const Ref<IKivProgressControl>& pProgress = nullptr);
  TVirtualStringTreeEx* ShownView() const;
  // The settings of the shown search type (its filter, files or folders, paths).
  Ref<IFileMatchOptions> ShownSearchTypeOptions() const;

  // The form into the options: the paths of the panel (unchecked ones with a leading "-") into
  // every search type and into ScanPaths, the shown type as the active one, the search box's
  // history and text; EArgumentException for an empty path.
  void ApplyFormToSearchOptions(TFileSearchOptions& pSearchOptions);
  // The options into the form: search settings, paths, the search box, the comparison method, the
  // duplicate search mode and the page of the first active search type.
  void ApplySearchOptionsToForm(TFileSearchOptions& pSearchOptions);
  // Results discarded, custom searches removed, the search settings back to their factory values,
  // paths cleared; with pAddCustomSearch the first custom search is added, disabled.
  void ResetSearchOptions(bool pAddCustomSearch = false);
  // The user-interface language changed: every text of the window (and so the ribbon's labels,
  // which are the actions' captions) in the new one, the caption and the lists renewed.
  void LocalizationChanged();

  // The search types' navigation entries: checked = the type takes part in a search; selected =
  // its page is shown. Enabling a type shows it unless several searches may run at once.
  TNavigationPanel* SearchTypePanel(const TGUID& pSearchType) const;
  // A custom search's entry joins the others, and leaves them.
  void RegisterSearchTypePanel(const TGUID& pSearchType, TNavigationPanel* pPanel);
  void UnregisterSearchTypePanel(const TGUID& pSearchType);
  bool GetSearchTypeEnabled(const TGUID& pSearchType) const;
  void SetSearchTypeEnabled(const TGUID& pSearchType, bool pValue);
  void DisableAllSearchTypes();
  // The type's page shown and its entry selected.
  void ActivateViewState(const TGUID& pSearchType);
  // The first ticked type is shown (the first type when none is); without pForce nothing changes
  // while the shown type is ticked.
  void SelectFirstCheckedSearchType(bool pForce);
  // Only the type stays ticked, and it is shown.
  void ActivateOnlySearchType(const TGUID& pSearchType);
  // The menu of a type's entry ("Activate this search only" while several searches may run at
  // once) at the entry's point. Tests pass pRun to act while the menu is open.
  void ShowSearchTypeMenu(const TGUID& pSearchType, const QPoint& pAt, const std::function<void(QMenu&)>& pRun = nullptr);
  // A click on the type's entry or its check box: a checked type is shown, and its check mark
  // becomes its enabled state.
  void SearchTypeCheckboxPanelClick(const TGUID& pSearchType);
  // The type's results no longer match its settings: its entry's caption between "*" in italics
  // (only while it has results); false takes the marker away.
  void MarkSearchTypeModified(const TGUID& pSearchType, bool pModified);
  bool IsSearchTypeModified(const TGUID& pSearchType) const;
  // What an empty result list says: how to start, that the search runs, or that it found nothing.
  void UpdateEmptyListMessage();

  // Commands of the program's other parts (the wizard's) that each window made later adds as
  // named actions before its ribbon binds them; empty: none.
  static void SetAddProgramCommands(std::function<void(TSearchForm& pForm)> pAdd);

protected:
  void closeEvent(QCloseEvent* pEvent) override;
  // Size, place and maximised state of the window, kept from one opening to the next.
  void SavePlacement();
  void RestorePlacement();

private:
  void SearchStateChanged(TSearchState pState);
  void CreateWindowActions();
  static std::function<void(TSearchForm&)>& ProgramCommands();
  void UpdateCaption();
  // The states of the window's own commands, and the ribbon after them.
  void UpdateWindowActions();
  QAction* AddAction(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun);
  void ResetSearchOptionsActionExecute();
  void SetIncludeFilesAndFolders(bool pFiles, bool pFolders);
  TNavigationArea* CreateSearchTypePanels();
  // The shown type's entry selected; with pCheckShown (a start) it is checked when only one
  // search runs.
  void UpdateNavigationPanels(bool pCheckShown);
  std::vector<std::pair<TGUID, TNavigationPanel*>> fCheckboxPanels;
  QMenu* fSearchTypeMenu = nullptr;
  // The type whose entry opened its menu.
  TGUID fMenuSearchType{};
  void UpdateButtons();
  void CreateDuplicatesActions(QWidget* pPage, QHBoxLayout* pBar);
  void UpdateDuplicatesActions();
  const TGUID& CurrentSearchID() const;

  // The basic search's history, newest first.
  static std::vector<std::string> SearchHistory();

  TKivPathSelectionPanel* fPathPanel = nullptr;
  TKivCustomStyleDropdown* fSearchEdit = nullptr;
  QPushButton* fStartButton = nullptr;
  QPushButton* fStopButton = nullptr;
  QPushButton* fClearButton = nullptr;
  QPushButton* fOptionsButton = nullptr;
  Ref<TSearchOptionsDialogProvider> fOptionsProvider;
  TVirtualStringTreeEx* fView = nullptr;
  QTabWidget* fTabs = nullptr;
  TVirtualStringTreeEx* fDuplicatesView = nullptr;
  QComboBox* fDuplicatesModeBox = nullptr;
  QMenu* fDuplicatesContextMenu = nullptr;
  QComboBox* fComparisonMethodBox = nullptr;
  std::vector<TMetaDataArray> fDuplicateComparisonMethods;
  void FillComparisonMethods();
  // The duplicate page's box and the ribbon's gallery of comparison methods.
  std::vector<QComboBox*> ComparisonMethodBoxes();
  TMarkState fDuplicatesScope = TMarkState::ms_All;
  Ref<TDuplicateSearchPresenter> fDuplicates;
  // The types of the last start, and every type whose search the window holds.
  TPresenterIDs fRunningIDs;
  TPresenterIDs fExecutedIDs;
  // The query of the search box that narrowed down the files of the last duplicate search.
  std::string fDuplicatesQuery;
  QTimer* fRefreshTimer = nullptr;
  Ref<TFileSearchPresenterManager> fPresenterManager;
  Ref<TKivBaseSearchListPresenter> fResultList;
  Ref<TKivBaseSearchStatusPresenter> fStatus;
  std::string fQueryError;
  Ref<ISearch> fSearch;
  uint64_t fStateCookie = 0;
  bool fStopRequested = false;
  int fLanguageToken = 0;
  TSearchResultCommands* fResultCommands = nullptr;
  TSearchSettingsCommands* fSettingsCommands = nullptr;
  TSearchWindowPreview* fPreview = nullptr;
  TSearchCustomSearches* fCustomSearches = nullptr;
  // While the window writes its settings on closing.
  bool fIsClosing = false;
  // The list presenter of a search type other than the duplicate search.
  TKivBaseSearchListPresenter* ListPresenterOf(const TGUID& pSearchType) const;
};

// What the status bar tells of a running search: its own report, after the number of its busy
// worker threads when there are any; empty when it does not run.
std::string RunningSearchStatusText(const Ref<ISearch>& pSearch);

// Registers the starter that opens the search window (one per process, made on first use) on
// the element's folder; the main window then shows its search commands.
void RegisterFileSearchWindow();
// The window the starter opened; none before.
TSearchForm* FileSearchWindow();

} // namespace kiv
