/*
 * Turns the figures of the visible result lists, the scan errors and the running search into
 * status bar panels. Mark and error notifications go through the update aggregator, whose callback
 * is UpdateErrorsAndPanels, while a direct Update call skips the aggregator. UpdateErrorPanel then
 * sets the error link, and UpdateAllPanels reads the list summaries, writes the stored status text
 * again and moves the progress bar. fUpdateAggregator doubles as the sign that the presenter is in
 * use: the constructor sets it once the controls exist, Dispose clears it, and refreshes queued to
 * the main thread test it before they run.
 */
#include "presenters/views/Kiv.Presenter.SearchStatus.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "export/ui/Kiv.UI.ProgressBar.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "ui/controls/Kiv.UI.Statusbar.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace kiv {

namespace {

// Has to agree between the Images callback, which maps it to an icon, and the error panel's click
// handler; other indexes yield an empty icon.
constexpr int ErrorImageIndex = 41;

// A null presenter gives false too, because dynamic_cast of a null pointer yields null.
bool IsSearchList(const Ref<IPresenter<Ref<IHierarchicalObject>>>& pPresenter) {
  return dynamic_cast<TKivBaseSearchListPresenter*>(pPresenter.Get()) != nullptr;
}

} // namespace

// ---- TKivBaseSearchPresenter

TKivBaseSearchPresenter::TKivBaseSearchPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager)
    : fPresenterManager(std::move(pPresenterManager)) {
  // Both handlers capture a Ref to this presenter, so the subscription keeps it referenced until
  // Dispose removes the cookie.
  Ref<TKivBaseSearchPresenter> self(this);
  fStateCookie = SubscribeToSearchState([self] { self->SearchStarted(); }, [self] { self->SearchStopped(); });
}

void TKivBaseSearchPresenter::Dispose() {
  // The cookie is zeroed as it is read, so a second Dispose does not try to remove the handlers
  // again.
  if (fStateCookie) TSearchContainer::Instance()->GetOnStateChanged().Remove(std::exchange(fStateCookie, 0));
  fPresenterManager = nullptr;
}

// ---- TKivBaseSearchStatusPresenter

TKivBaseSearchStatusPresenter::TKivBaseSearchStatusPresenter(QWidget* pParent,
                                                             Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                                             Ref<THierarchicalObjectList> pScanErrors)
    : TKivBaseSearchPresenter(std::move(pPresenterManager)) {
  // The argument has been moved into the base, so the member is read here. Notifications that
  // arrive this early are dropped, because fUpdateAggregator is still null.
  if (fPresenterManager)
    for (const auto& presenter : fPresenterManager->GetPresentersSupporting({IsSearchList}, false, {}))
      ObserveList(Ref<TKivBaseSearchListPresenter>(dynamic_cast<TKivBaseSearchListPresenter*>(presenter.Get())));
  // The bar and the progress bar are held in QPointers, which turn null once Qt deletes the
  // widgets; that is why the methods below test them before use.
  fStatusBar = new TKivStatusBar(pParent);
  fStatusBar->setObjectName("StatusBar");
  fStatusBar->setFixedHeight(ScaleByPPI(fStatusBar, 26));
  fStatusBar->Images = [](int pIndex) { return pIndex == ErrorImageIndex ? TKivIcons::Get("dialog-error") : QIcon(); };
  if (pParent && pParent->layout()) pParent->layout()->addWidget(fStatusBar);
  fProgressBar = new TKivProgressBar(fStatusBar);
  fProgressBar->setObjectName("StatusProgressBar");
  fProgressBar->SetShowInTaskbar(true);
  fProgressBar->hide();
  // The five panels must exist before panels 3 and 4 are configured by index below.
  for (int i = 0; i < 5; ++i) fStatusBar->AddPanel().SetWidth(GetDefaultPanelWidth(i));
  fStatusBar->Panel(3).SetAutoSize(true);
  fStatusBar->Panel(4).SetControl(fProgressBar);
  fStatusBar->UpdatePanels();
  TKivBaseSearchStatusPresenter* raw = this;
  // The callback holds a raw pointer because the presenter owns the aggregator; a Ref here would
  // make the two keep each other alive. Dispose therefore has to dispose the aggregator.
  fUpdateAggregator = Make<TUpdateAggregator>([raw] { raw->UpdateErrorsAndPanels(); }, false, 500, true);
  // Comes after the aggregator is made, because SetScanErrors refreshes the panels only when one
  // exists.
  SetScanErrors(pScanErrors);
}

int TKivBaseSearchStatusPresenter::GetDefaultPanelWidth(int pIndex) const {
  static constexpr int widths[] = {250, 250, 100, 500, 200};
  // Index 3 gives 500 and index 5 the fallback of 50, both before scaling. Without a bar the
  // unscaled number is returned.
  const int width = pIndex >= 0 && pIndex < 5 ? widths[pIndex] : 50;
  return fStatusBar ? ScaleByPPI(fStatusBar, width) : width;
}

void TKivBaseSearchStatusPresenter::Dispose() {
  // Runs while the aggregator still exists, so SetScanErrors refreshes once more. On the main
  // thread, and unless the application is terminating, that refresh empties the error panel and
  // drops its click handler, which holds a Ref to this presenter.
  SetScanErrors(nullptr);
  for (const Ref<TKivBaseSearchListPresenter>& list : fObservedLists)
    list->MarkStateObservable().Detach(Ref<IObserver<TMarkState>>(this));
  fObservedLists.clear();
  // The member becomes null before the aggregator is disposed, so later notifications and
  // refreshes still waiting in the main-thread queue do nothing.
  if (fUpdateAggregator) std::exchange(fUpdateAggregator, nullptr)->Dispose();
  TKivBaseSearchPresenter::Dispose();
}

void TKivBaseSearchStatusPresenter::ObserveList(const Ref<TKivBaseSearchListPresenter>& pList) {
  // A list is attached once at most, so the single Detach in Dispose undoes it.
  if (!pList || std::ranges::find(fObservedLists, pList) != fObservedLists.end()) return;
  pList->MarkStateObservable().Attach(Ref<IObserver<TMarkState>>(this));
  fObservedLists.push_back(pList);
}

void TKivBaseSearchStatusPresenter::Update(const Ref<IHierarchicalObject>&, TUpdateLevel pUpdateLevel) {
  if (pUpdateLevel == TUpdateLevel::ualRepaint) return;
  // Relies on the order of the TUpdateLevel values. Both branches move themselves to the main
  // thread, so the caller's thread does not matter here.
  if (pUpdateLevel > TUpdateLevel::ualQuick) UpdateErrorsAndPanels();
  else UpdateAllPanels();
}

void TKivBaseSearchStatusPresenter::ReceiveNotification(const TMarkState&, TElementOperation) {
  // The arguments are ignored: the refresh reads the current figures from the lists, so merging
  // several notifications into one loses nothing.
  if (fUpdateAggregator) fUpdateAggregator->Execute();
}

void TKivBaseSearchStatusPresenter::ReceiveNotification(const Ref<IHierarchicalObject>&, TElementOperation) {
  if (fUpdateAggregator) fUpdateAggregator->Execute();
}

void TKivBaseSearchStatusPresenter::SetScanErrors(const Ref<THierarchicalObjectList>& pValue) {
  // Setting the same list again must stop here, or the panels would be refreshed and the observer
  // moved for nothing.
  if (TGenerics::IsSameObject(pValue, fScanErrors)) return;
  if (fScanErrors)
    if (auto observable = QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(fScanErrors))
      observable->Detach(Ref<IObserver<Ref<IHierarchicalObject>>>(this));
  // Changed between Detach and Attach, so the old list stops reporting before the new one starts.
  fScanErrors = pValue;
  if (fScanErrors)
    if (auto observable = QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(fScanErrors))
      observable->Attach(Ref<IObserver<Ref<IHierarchicalObject>>>(this));
  if (fUpdateAggregator) UpdateErrorsAndPanels();
}

void TKivBaseSearchStatusPresenter::UpdateErrorsAndPanels() {
  if (!IsMainThread()) {
    Ref<TKivBaseSearchStatusPresenter> self(this);
    TMainThreadQueue::Queue([self] {
      // Dispose may have run between queueing and this call. The captured Ref keeps the object
      // alive, and the aggregator test stops the refresh.
      if (self->fUpdateAggregator) self->UpdateErrorsAndPanels();
    });
    return;
  }
  if (!fStatusBar) return;
  // While the application terminates, the error panel is left as it is but the other panels are
  // still refreshed. A missing list counts as 0 errors, which empties the panel.
  if (!TApplicationHelper::IsTerminated()) UpdateErrorPanel(fScanErrors ? fScanErrors->GetCount() : 0);
  UpdateAllPanels();
}

// Asks the manager again at each refresh instead of using fObservedLists, which also holds lists
// that are not shown. The casts rely on IsSearchList having filtered the presenters.
std::vector<Ref<TKivBaseSearchListPresenter>> TKivBaseSearchStatusPresenter::VisibleLists() {
  std::vector<Ref<TKivBaseSearchListPresenter>> lists;
  if (fPresenterManager)
    for (const auto& presenter : fPresenterManager->GetPresentersSupporting({IsSearchList}, true, {}))
      lists.emplace_back(dynamic_cast<TKivBaseSearchListPresenter*>(presenter.Get()));
  return lists;
}

void TKivBaseSearchStatusPresenter::UpdateAllPanels() {
  if (!IsMainThread()) {
    Ref<TKivBaseSearchStatusPresenter> self(this);
    TMainThreadQueue::Queue([self] {
      if (self->fUpdateAggregator) self->UpdateAllPanels();
    });
    return;
  }
  if (!fStatusBar) return;
  // With several lists shown the last one's figures stay.
  for (const Ref<TKivBaseSearchListPresenter>& list : VisibleLists()) {
    Ref<ISearchResultSummary> summary = list->GetResultSummary();
    // A list without a summary leaves the panels as they were.
    if (!summary) continue;
    SetSummaryPanel(0, TMarkState::ms_All, summary, false);
    // Checked items win over selected ones, and a selection counts from two items on. With 3
    // checked and 5 selected, panel 1 shows the checked ones; with none checked and 1 selected, it
    // is emptied and gets width 0.
    TMarkState second = TMarkState::ms_UnSpecified;
    if (summary->NumberOfItems(TMarkState::ms_Checked) > 0)
      second = TMarkState::ms_Checked;
    else if (summary->NumberOfItems(TMarkState::ms_Selected) > 1)
      second = TMarkState::ms_Selected;
    SetSummaryPanel(1, second, summary, true);
  }
  DisplayStatusTextFromField();
  UpdateProgress();
  fStatusBar->UpdatePanels();
}

void TKivBaseSearchStatusPresenter::SetSummaryPanel(int pIndex, TMarkState pMarkState, const Ref<ISearchResultSummary>& pSummary,
                                                    bool pAutoWidth) {
  if (pSummary && pMarkState != TMarkState::ms_UnSpecified) {
    const std::string text = pSummary->GetSummaryText(TSummaryFormatOptions::Create(
        pMarkState, GetSummaryContext(), GetIncludeSizeInSummary(), TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat(), {}));
    SetPanelText(pIndex, text, pAutoWidth, -1);
    return;
  }
  // Panel 1 collapses here because it is called with pAutoWidth; a panel without it loses its text
  // but keeps its width.
  fStatusBar->Panel(pIndex).ChangeText({});
  if (pAutoWidth) fStatusBar->Panel(pIndex).SetWidth(0);
}

void TKivBaseSearchStatusPresenter::SetPanelText(int pIndex, const std::string& pText, bool pAutoWidth, int pWidth) {
  if (!fStatusBar) return;
  TKivStatusPanel& panel = fStatusBar->Panel(pIndex);
  panel.ChangeText(pText);
  // Going back to the default first lets a widened panel shrink again. If panel 1 has a default of
  // 250 and its text needs 310, it ends at 310, and a short text later returns it to 250. Panel 0
  // is filled without pAutoWidth, so it keeps the width it has grown to.
  if (pAutoWidth) panel.SetWidth(GetDefaultPanelWidth(pIndex));
  if (pWidth >= 0) panel.SetWidth(pWidth);
  // The default widths suit short counts; a longer summary widens its panel instead of being cut.
  if (pIndex < 2) panel.SetWidth(std::max(panel.GetWidth(), fStatusBar->AutoWidthOf(panel)));
}

void TKivBaseSearchStatusPresenter::DisplayStatusTextFromField() { DisplayStatusText(fStatusText); }

// Does not store the text: the next UpdateAllPanels writes fStatusText over it. Text that should
// last goes through StoreStatusText.
void TKivBaseSearchStatusPresenter::DisplayStatusText(const std::string& pText) {
  if (fStatusBar) fStatusBar->Panel(3).ChangeText(pText);
}

void TKivBaseSearchStatusPresenter::UpdateErrorPanel(int64_t pCount) {
  if (!fStatusBar) return;
  TKivStatusPanel& panel = fStatusBar->Panel(2);
  if (pCount <= 0) {
    panel.ChangeText({});
    // Removing the handler also releases the Ref to this presenter that it captured.
    panel.SetClickHandler(nullptr, -1, false);
    panel.SetImageIndex(-1);
    panel.SetWidth(0);
    return;
  }
  panel.ChangeText(Format("%.0n", {static_cast<double>(pCount)}) + " " + TLocalization::Translate("Errors"));
  Ref<TKivBaseSearchStatusPresenter> self(this);
  panel.SetClickHandler(
      [self](TKivStatusPanel&) {
        // The handler reads the list at the moment of the click, so the dialog can show more
        // errors than the panel's caption counted.
        if (!self->fScanErrors) return;
        TDSMDialog::ShowErrors(self->fScanErrors->ToArray(),
                               TLocalization::Translate("Errors detected within the last scan.") + " " +
                                   TLocalization::Translate("Right click to open folder or copy the list."),
                               "", {});
      },
      ErrorImageIndex, true);
  panel.SetWidth(GetDefaultPanelWidth(2));
}

void TKivBaseSearchStatusPresenter::UpdateProgress() {
  TGUID id{};
  bool any = false;
  for (const Ref<TKivBaseSearchListPresenter>& list : VisibleLists()) {
    // The last visible list wins, the same rule that decides whose summary stays in the panels.
    id = list->GetPresenterID();
    any = true;
  }
  // A separate flag is needed because the zero-initialised id does not tell whether a list was
  // found.
  if (!any || !fProgressBar) return;
  Ref<ISearch> search = TSearchContainer::Instance()->GetSearch(id);
  // Without a running search the progress bar keeps its last state; hiding it is left to Close.
  if (!search || search->GetState() != TSearchState::ssSearching) return;
  auto progressive = Query<IProgressive>(search);
  if (!progressive) return;
  const int progress = progressive->GetProgress();
  // A negative value means the progress is not known as a percentage, so the bar runs as a
  // marquee.
  if (progress < 0) {
    fProgressBar->SetMarquee(true);
    return;
  }
  fProgressBar->SetMarquee(false);
  fProgressBar->SetMax(100);
  // Only the upper end needs a limit, as negative values have already returned: 130 becomes 100.
  fProgressBar->SetPosition(std::min(progress, 100));
}

// The progress control calls go straight to the bar. Once it is gone, the setters do nothing and
// the getters answer false, 0 or an empty string.
bool TKivBaseSearchStatusPresenter::IsCancellationRequested() { return fProgressBar && fProgressBar->IsCancellationRequested(); }
int TKivBaseSearchStatusPresenter::GetMax() { return fProgressBar ? fProgressBar->GetMax() : 0; }
std::string TKivBaseSearchStatusPresenter::GetCaption() { return fProgressBar ? fProgressBar->GetCaption() : std::string(); }
void TKivBaseSearchStatusPresenter::SetMax(int pMax) {
  if (fProgressBar) fProgressBar->SetMax(pMax);
}
void TKivBaseSearchStatusPresenter::SetCaption(const std::string& pCaption) {
  if (fProgressBar) fProgressBar->SetCaption(pCaption);
}
void TKivBaseSearchStatusPresenter::SetPosition(int pPosition) {
  if (fProgressBar) fProgressBar->SetPosition(pPosition);
}
void TKivBaseSearchStatusPresenter::SetMarquee(bool pMarquee) {
  if (fProgressBar) fProgressBar->SetMarquee(pMarquee);
}
bool TKivBaseSearchStatusPresenter::GetMarquee() { return fProgressBar && fProgressBar->GetMarquee(); }
void TKivBaseSearchStatusPresenter::StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) {
  if (fProgressBar) fProgressBar->StepIt(pDelta, pLine1, pLine2);
}
void TKivBaseSearchStatusPresenter::Show() {
  if (fProgressBar) fProgressBar->Show();
  // Panel 4 hosts the progress bar, so the panels are updated after it appears.
  if (fStatusBar) fStatusBar->UpdatePanels();
}
void TKivBaseSearchStatusPresenter::Close() {
  if (fProgressBar) fProgressBar->Close();
}
void TKivBaseSearchStatusPresenter::Cancel() {
  if (fProgressBar) fProgressBar->Cancel();
}

} // namespace kiv
