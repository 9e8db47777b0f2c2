// The search window's custom ("advanced") searches: each one a navigation entry below the two
// built-in ones, a card with its filter builder above its own result list, and an entry of the
// search options' custom-search list (its title, filter, files or folders). The user adds them
// empty or from a template, renames them in place, reorders them by dragging their entries and
// deletes them; saves a search's filter as a template; and reopens recently used settings files.
//
// Main thread only.
#pragma once

#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "options/Kiv.Search.FileMatchOptions.h"

#include <QObject>
#include <QPoint>

#include <string>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;

namespace kiv {

class TExpressionBuilder;
class TFileSearchOptions;
class TKivBaseSearchListPresenter;
class TNavigationArea;
class TNavigationPanel;
class TSearchForm;
class TVirtualStringTreeEx;

class TSearchCustomSearches : public QObject {
public:
  TSearchCustomSearches(TSearchForm& pForm, TNavigationArea* pArea, QTabWidget* pCards,
                        const Ref<IPresenterManager<Ref<IHierarchicalObject>>>& pPresenters);
  ~TSearchCustomSearches() override;

  static bool IsCustomSearchType(const TGUID& pID);
  // The custom searches in screen order.
  std::vector<TGUID> OrderedIDs() const;
  // The type of a custom card; null for another widget.
  const TGUID* IDOfCard(const QWidget* pCard) const;
  TNavigationPanel* Panel(const TGUID& pID) const;
  QWidget* Card(const TGUID& pID) const;
  TExpressionBuilder* Builder(const TGUID& pID) const;
  // The filter the card's builder shows, and a filter entered there as the user would.
  Ref<IExpression> CardFilter(const TGUID& pID) const;
  void EnterFilter(const TGUID& pID, const Ref<IExpression>& pFilter);
  TVirtualStringTreeEx* View(const TGUID& pID) const;
  TKivBaseSearchListPresenter* Presenter(const TGUID& pID) const;
  // The definition in the window's search options; null for an unknown id.
  static Ref<IFileMatchOptions> Options(const TGUID& pID);

  // A panel, card and presenter for the id; a new definition ("Advanced Search", numbered when
  // that title is taken) when the options have none. The new type is shown.
  void AddCustomSearchType(const TGUID& pID, bool pEnabled);
  // Panel, card, presenter and definition go; the card now at the removed one's place is shown
  // when a custom search was shown.
  void RemoveCustomSearch(const TGUID& pID);
  void RemoveAll();
  bool IsRunning(const TGUID& pID) const;
  // A search type of its own for results from elsewhere (an imported path list): made when the id
  // has none, titled, and forgotten when the window closes; its list emptied, the type shown and
  // disabled. Its list presenter.
  TKivBaseSearchListPresenter* ProvideResultList(const TGUID& pID, const std::string& pTitle);
  // The searches to be forgotten leave the options written at close, the active ids and the
  // stored column settings.
  void DropForgottenSearches(TFileSearchOptions& pOptions, TPresenterIDs& pActive) const;

  // "NewCustomSearchAction": a new empty search whose name the user enters at once; its id.
  TGUID NewCustomSearch();
  // The rename prompt of the search's entry; true when confirmed.
  bool RenameCustomSearch(const TGUID& pID);
  void SetTitle(const TGUID& pID, const std::string& pTitle);
  // The search's settings back to the defaults (title kept).
  void ResetCustomSearch(const TGUID& pID);
  // A new custom search whose filter is a pattern list: the text itself, or with pFromFile the
  // patterns of that text or CSV file (an unreadable file is told and the search keeps the default
  // settings); its id.
  TGUID AddCustomSearchFromPatterns(const std::string& pValue, bool pFromFile);
  // A new custom search with the template's title and a copy of its settings; its id.
  TGUID ExecuteTemplate(const Ref<IFileMatchOptions>& pTemplate);
  // Asks for a template name (pName offered) and stores the settings under it; an existing name
  // is replaced, asked again for or kept as the user chooses. True when a template was stored.
  bool NameAndSaveTemplate(const std::string& pName, const Ref<IFileMatchOptions>& pSettings);
  // The add button's menu: an empty search, then one entry per template.
  QMenu* TemplatesMenu() const noexcept { return fTemplatesMenu; }
  void FillTemplatesMenu();
  QPushButton* AddButton() const noexcept { return fAddButton; }

  // Reordering: the dragged search goes before pTarget (pAfter false) or after it.
  void MoveCustomSearch(const TGUID& pDragged, const TGUID& pTarget, bool pAfter);
  // Where a drop at pY of the target panel's coordinates puts the dragged one: after the target
  // when the point is in its lower half.
  static bool DropsAfter(const TNavigationPanel& pTarget, int pY);

  // The custom-search list of the window's options in screen order, each filter read from its
  // builder first.
  void StoreIntoOptions();
  // The window's options' custom searches shown: panels of ids no longer there go, missing ones
  // are made, each card shows its definition; enabled as the active ids say.
  void ApplyOptions(TFileSearchOptions& pOptions);
  // Every custom result list emptied.
  void ClearResults();

  // Settings files the user saved or loaded, newest first; the ribbon's recent list follows.
  void AddRecentlyUsedFile(const std::string& pFileName);
  void UpdateRecentlyUsedFiles();

  // The commands' states for the shown type.
  void UpdateActions();
  // The context menu of a search's entry, prepared for that search: rename, delete and reset
  // with its title in their captions.
  QMenu* PanelMenu(const TGUID& pID);

private:
  struct TEntry;
  TEntry* Find(const TGUID& pID) const;
  QAction* Add(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun);
  void CreateActions();
  void WatchPanel(TNavigationPanel* pPanel, const TGUID& pID);
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  std::string UniqueTitle() const;
  void BuilderChanged(const TGUID& pID);

  TSearchForm& fForm;
  TNavigationArea* fArea;
  QTabWidget* fCards;
  Ref<IPresenterManager<Ref<IHierarchicalObject>>> fPresenters;
  std::vector<TEntry*> fEntries;
  QMenu* fTemplatesMenu = nullptr;
  QMenu* fPanelMenu = nullptr;
  // The search the entry's menu was opened for.
  TGUID fMenuID{};
  QPushButton* fAddButton = nullptr;
  QWidget* fDropMarker = nullptr;
  // The entry a left press landed on, until the mouse moves far enough for a drag.
  TNavigationPanel* fPressedPanel = nullptr;
  QPoint fPressedAt;
  int fLoading = 0;
};

} // namespace kiv
