// The search types of the search window: one navigation entry per type on the left, whose check
// box says whether the type takes part in a search and whose click shows the type's page.
#include "search/window/Search.Window.h"

#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "options/Search.Options.Window.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

namespace kiv {

namespace {

// Asked afresh at each use, so a change of the option takes effect without rebuilding the panels.
bool AllowMultipleSearches() { return TSearchForm::AllowsMultipleSearches(); }

} // namespace

// Builds one entry per built-in page. The pages must already be in fTabs, the basic search at
// index 0 and the duplicate search at index 1, because an entry is paired with its page by that
// index.
TNavigationArea* TSearchForm::CreateSearchTypePanels() {
  auto* area = new TNavigationArea(this);
  area->setObjectName("SearchTypesArea");
  area->setFixedWidth(ScaleByPPI(this, 150));
  const std::pair<const TGUID*, const char*> types[] = {{&TSearchIDs::BasicSearch(), "Basic Search"},
                                                        {&TSearchIDs::DuplicatesSearch(), "Duplicate Search"}};
  for (int index = 0; index < 2; ++index) {
    auto* panel = new TNavigationPanel(area);
    const TGUID id = *types[index].first;
    panel->setObjectName(index == 0 ? "BasicSearchNavigationPanel" : "DuplicatesSearchNavigationPanel");
    panel->SetCaption(TLocalization::Translate(types[index].second));
    // This link is what ActivateViewState follows to find the page of an entry.
    panel->FocusControl = fTabs->widget(index);
    panel->OnClick = [this, id](TNavigationPanel*) { SearchTypeCheckboxPanelClick(id); };
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel, &QWidget::customContextMenuRequested, this, [this, id, panel](const QPoint& pAt) {
      ShowSearchTypeMenu(id, panel->mapToGlobal(pAt));
    });
    area->AddControl(panel);
    fCheckboxPanels.emplace_back(id, panel);
  }
  // The panels stand for the pages.
  fTabs->tabBar()->hide();
  // Passing false means that a page change moves the selection mark but ticks no check box.
  connect(fTabs, &QTabWidget::currentChanged, this, [this] { UpdateNavigationPanels(false); });
  return area;
}

// Gives null for a type without an entry, which the callers here take as "not enabled" or "nothing
// to do".
TNavigationPanel* TSearchForm::SearchTypePanel(const TGUID& pSearchType) const {
  for (const auto& [id, panel] : fCheckboxPanels)
    if (id == pSearchType) return panel;
  return nullptr;
}

// The first registration of an id wins; a second one leaves the list as it was. The order of
// registration matters, since StartSearch and SelectFirstCheckedSearchType go through the list
// from front to back.
void TSearchForm::RegisterSearchTypePanel(const TGUID& pSearchType, TNavigationPanel* pPanel) {
  if (!SearchTypePanel(pSearchType)) fCheckboxPanels.emplace_back(pSearchType, pPanel);
}

// Takes the entry out of the list without deleting the panel; that is left to the caller.
void TSearchForm::UnregisterSearchTypePanel(const TGUID& pSearchType) {
  std::erase_if(fCheckboxPanels, [&](const auto& pEntry) { return pEntry.first == pSearchType; });
}

bool TSearchForm::GetSearchTypeEnabled(const TGUID& pSearchType) const {
  TNavigationPanel* panel = SearchTypePanel(pSearchType);
  return panel && panel->GetChecked();
}

// When one type runs at a time, enabling a type also shows its page. Disabling one leaves the
// shown page alone, so DisableAllSearchTypes causes no page changes.
void TSearchForm::SetSearchTypeEnabled(const TGUID& pSearchType, bool pValue) {
  TNavigationPanel* panel = SearchTypePanel(pSearchType);
  if (!panel) return;
  if (panel->GetChecked() != pValue) panel->SetChecked(pValue);
  if (pValue && !AllowMultipleSearches()) ActivateViewState(pSearchType);
}

void TSearchForm::DisableAllSearchTypes() {
  for (const auto& [id, panel] : fCheckboxPanels) SetSearchTypeEnabled(id, false);
}

// For an unknown id the page stays as it is, and the marks are still refreshed.
void TSearchForm::ActivateViewState(const TGUID& pSearchType) {
  if (TNavigationPanel* panel = SearchTypePanel(pSearchType)) {
    // The form can be filled before it is shown, as when the settings file is opened, so the focus
    // moves only in a visible and enabled window.
    if (isVisible() && isEnabled()) panel->setFocus(Qt::OtherFocusReason);
    fTabs->setCurrentWidget(panel->FocusControl);
  }
  UpdateNavigationPanels(false);
}

// Without pForce a shown type that is ticked keeps its page. Otherwise the first ticked entry is
// shown, and when none is ticked simply the first entry.
void TSearchForm::SelectFirstCheckedSearchType(bool pForce) {
  if (!pForce && GetSearchTypeEnabled(CurrentSearchID())) return;
  for (const auto& [id, panel] : fCheckboxPanels)
    if (panel->GetChecked()) {
      ActivateViewState(id);
      return;
    }
  if (!fCheckboxPanels.empty()) ActivateViewState(fCheckboxPanels.front().first);
}

// Sets the ticks directly on the panels, so that the page changes once at the end and not while
// the loop is running. An id without an entry unticks every panel and the first entry is shown.
void TSearchForm::ActivateOnlySearchType(const TGUID& pSearchType) {
  for (const auto& [id, panel] : fCheckboxPanels) panel->SetChecked(id == pSearchType);
  SelectFirstCheckedSearchType(true);
}

void TSearchForm::ShowSearchTypeMenu(const TGUID& pSearchType, const QPoint& pAt, const std::function<void(QMenu&)>& pRun) {
  if (!fSearchTypeMenu) {
    fSearchTypeMenu = new QMenu(this);
    fSearchTypeMenu->setObjectName("SearchCheckboxesPopupMenu");
    fSearchTypeMenu->addAction(Action("ActivateOnlyThisSearchAction"));
  }
  // Has to be set before the menu runs, because ActivateOnlyThisSearchAction reads it when it is
  // triggered.
  fMenuSearchType = pSearchType;
  Action("ActivateOnlyThisSearchAction")->setVisible(AllowMultipleSearches());
  if (pRun)
    pRun(*fSearchTypeMenu);
  else if (AllowMultipleSearches())
    fSearchTypeMenu->exec(pAt);
}

// Works from the check state the panel has when the click arrives. A ticked entry brings its page
// to the front; an unticked one leaves the shown page in place.
void TSearchForm::SearchTypeCheckboxPanelClick(const TGUID& pSearchType) {
  TNavigationPanel* panel = SearchTypePanel(pSearchType);
  if (!panel) return;
  const bool checked = panel->GetChecked();
  if (checked) ActivateViewState(pSearchType);
  SetSearchTypeEnabled(pSearchType, checked);
}

// With pCheckShown, and when one type runs at a time, the shown entry gets its tick if it lacks
// one. Ticks of other entries are not removed here.
void TSearchForm::UpdateNavigationPanels(bool pCheckShown) {
  const TGUID& shown = CurrentSearchID();
  // Without several searches at once the type shown is the one that runs.
  const bool single = pCheckShown && !AllowMultipleSearches();
  for (const auto& [id, panel] : fCheckboxPanels) {
    panel->SetSelected(id == shown);
    if (single && id == shown && !panel->GetChecked()) panel->SetChecked(true);
  }
  // A custom search has its filter on its card, not in the search box.
  fSearchEdit->setVisible(!(fCustomSearches && fCustomSearches->Presenter(shown)));
  fSearchEdit->setToolTip(shown == TSearchIDs::DuplicatesSearch()
                              ? QString::fromStdString(TLocalization::Translate(
                                    "On the duplicate search, the query compares only the files that match it."))
                              : QString());
}

// The mark lives in the panel itself: a star at both ends of the caption and an italic font.
// "Basic Search" becomes "*Basic Search*", a second call adds nothing, and clearing takes one star
// off each end.
void TSearchForm::MarkSearchTypeModified(const TGUID& pSearchType, bool pModified) {
  TNavigationPanel* panel = SearchTypePanel(pSearchType);
  if (!panel) return;
  if (pModified) {
    // Only shown results can stop matching the settings.
    Ref<THierarchicalObjectList> results;
    if (!TSearchContainer::Instance()->GetSearchCollection()->TryGetValue(pSearchType, results) || !results ||
        results->GetCount() == 0)
      return;
  }
  std::string caption = panel->GetCaption();
  if (pModified) {
    if (!caption.starts_with('*')) caption.insert(caption.begin(), '*');
    // The size test serves an empty caption: the first step made it "*", which already ends with a
    // star, and the second star is still needed so that clearing gives back the empty text.
    if (caption.size() < 2 || !caption.ends_with('*')) caption.push_back('*');
  } else {
    if (caption.starts_with('*')) caption.erase(caption.begin());
    if (caption.ends_with('*')) caption.pop_back();
  }
  panel->SetCaption(caption);
  QFont font = panel->CaptionLabel()->font();
  font.setItalic(pModified);
  panel->CaptionLabel()->setFont(font);
}

void TSearchForm::UpdateEmptyListMessage() {
  const bool multiple = AllowMultipleSearches();
  // A search that is still initializing counts as running, so that its empty list does not claim
  // that nothing was found.
  auto runs = [](const Ref<ISearch>& pSearch) {
    return pSearch && (pSearch->GetState() == TSearchState::ssSearching || pSearch->GetState() == TSearchState::ssInitializing);
  };
  std::vector<std::pair<TGUID, TVirtualStringTreeEx*>> views = {{TSearchIDs::BasicSearch(), fView},
                                                                 {TSearchIDs::DuplicatesSearch(), fDuplicatesView}};
  if (fCustomSearches)
    for (const TGUID& id : fCustomSearches->OrderedIDs()) views.emplace_back(id, fCustomSearches->View(id));
  for (const auto& [id, view] : views) {
    // With several searches at once every list tells the state of the run, else of its own search.
    Ref<ISearch> own = std::ranges::find(fExecutedIDs, id) != fExecutedIDs.end() ? TSearchContainer::Instance()->GetSearch(id) : nullptr;
    const bool executed = multiple ? static_cast<bool>(fSearch) : static_cast<bool>(own);
    const bool running = multiple ? runs(fSearch) : runs(own);
    const char* message = !executed      ? "To start the search, hit the Start button on the Home ribbon."
                          : running       ? nullptr
                                          : "The search is complete. No matching results have been found.";
    // A null message stands for a running search. The dots are added after translation, so the
    // translated word has to come without them.
    std::string text = message ? TLocalization::Translate(message) : TLocalization::Translate("Searching") + "...";
    if (id == TSearchIDs::DuplicatesSearch() && executed && !fDuplicatesQuery.empty())
      text += "\n" + DuplicatesQueryNote();
    // Asked often while the window is shown; a repaint only for a new text.
    if (view->GetEmptyListMessage() != text) view->SetEmptyListMessage(text);
  }
}

// Shared by the empty list's text and the status text at the end of a run, so both word the note
// alike.
std::string TSearchForm::DuplicatesQueryNote() const {
  return FormatPlaceholders1(TLocalization::Translate("Only the files that match \"{0}\" were compared."),
                             fDuplicatesQuery);
}

// The italic font set by MarkSearchTypeModified serves as the flag, so changing the caption font
// elsewhere would change this answer.
bool TSearchForm::IsSearchTypeModified(const TGUID& pSearchType) const {
  TNavigationPanel* panel = SearchTypePanel(pSearchType);
  return panel && panel->CaptionLabel()->font().italic();
}

} // namespace kiv
