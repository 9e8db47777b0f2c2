/*
 * Fills the four panels of the status bar from the current element, its root, the active
 * statistics filter and the selection of the observed lists. ReadStatusFacts collects plain values
 * into TStatusFacts, ComputeStatusTexts turns them into texts, hints and click kinds without
 * touching a control, and Apply writes the result to the view. Element updates, selection
 * notifications and application status tips set this off; a tip rewrites panel 3 alone. The
 * selection sum, its reference element and the last tip are kept in the presenter between updates.
 * UpdateStatus and SelectionChanged move themselves to the main thread when called elsewhere.
 */
#include "presenters/views/Kiv.Presenter.Status.h"

#include "shell/namespace/Corvanel.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "ui/controls/Kiv.UI.Statusbar.h"

#include <QApplication>
#include <QEvent>
#include <QStatusTipEvent>

namespace kiv {

using V = TViewType;
using R = TRootState;
using TClick = TStatusPanelText::TClick;

namespace {

TShellColumnId StatusVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TMetaData RootInfo(uint32_t pPid) { return TMetaData{TKivColumns::RootFormatId(), pPid}; }

std::string StatusCount(int64_t pValue) { return Format("%.0n", {static_cast<double>(pValue)}); }

// Turns the "no value" marker into 0, so that the "greater than 0" tests and the counts treat an
// unknown figure as nothing.
int64_t Known(int64_t pValue) { return pValue == TPlainValue::None ? 0 : pValue; }

// The application's status tips (QStatusTipEvent) are the hints of what the mouse points at.
class THintFilter : public QObject {
public:
  explicit THintFilter(TStatusBarPresenter& pPresenter) : fPresenter(pPresenter) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    // An empty tip is passed on too: it clears the stored hint, and panel 3 falls back to the text
    // about the scan.
    if (pEvent->type() == QEvent::StatusTip)
      fPresenter.SetApplicationHint(static_cast<QStatusTipEvent*>(pEvent)->tip().toStdString());
    // Returning false lets the event travel on to its receiver; the filter only listens.
    return false;
  }

private:
  TStatusBarPresenter& fPresenter;
};

// Stands between the lists and the presenter. It holds a plain pointer instead of a Ref, so an
// attached observer does not keep the presenter alive; Dispose calls Forget, after which
// notifications go nowhere.
class TSelectionObserver : public TInterfacedObject, public virtual IObserver<Ref<ISelectedSizeData>> {
public:
  explicit TSelectionObserver(TStatusBarPresenter* pOwner) : fOwner(pOwner) {}
  void ReceiveNotification(const Ref<ISelectedSizeData>& pItem, TElementOperation) override {
    // Loaded once, so the test and the call use the same pointer even when Forget runs in between.
    if (TStatusBarPresenter* owner = fOwner.load()) owner->SelectionChanged(pItem);
  }
  void Forget() { fOwner = nullptr; }

private:
  std::atomic<TStatusBarPresenter*> fOwner;
};

} // namespace

// ---- TStatusPresenter -----------------------------------------------------------------------------

TStatusPresenter::TStatusPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                   const TPresenterID& pPresenterID)
    : TRaziRovorAzidodovirPresenter(std::move(pPresenterManager), pPresenterID) {
  SetUpdateOnElements(TReactOnElementsConfiguration::CurrentElementOnly);
}

void TStatusPresenter::Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  TRaziRovorAzidodovirPresenter::Update(pElement, pLevel);
  UpdateStatus(pLevel);
}

// The end of the current element's own scan is handled here with a full update and not passed to
// the base; other operations go to the base. Without a current element everything is dropped.
void TStatusPresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!current) return;
  if (pOperation == TElementOperation::tvoFinished && TGenerics::IsSameObject(pElement, current)) {
    UpdateStatus(TUpdateLevel::ualFull);
    return;
  }
  TRaziRovorAzidodovirPresenter::DoUpdateElement(pElement, pOperation);
}

// ---- Texts --------------------------------------------------------------------------------------

TStatusPanelText ComputeHintPanelText(const TStatusFacts& pFacts) {
  // The application hint comes first and needs no element. The scan text needs a root and an
  // element that is not being removed; otherwise the text stays empty.
  TStatusPanelText panel;
  if (!pFacts.ApplicationHint.empty()) {
    std::string hint = pFacts.ApplicationHint;
    // Each line-break character becomes one space, so "a\r\nb" turns into "a  b" with two spaces;
    // Trim then removes only those at the ends.
    for (char& c : hint)
      if (c == '\r' || c == '\n') c = ' ';
    panel.Text = Trim(hint);
    return panel;
  }
  if (!pFacts.HasElement || pFacts.ElementRemoving || !pFacts.HasRoot) return panel;
  // A scan read from a file of another tool does not know the cluster size: no "0 Bytes per Cluster".
  std::string text = pFacts.BytesPerCluster > 0
                         ? JoinWithSeparator(StatusCount(pFacts.BytesPerCluster), LoadResString("Bytes per Block"), " ")
                         : "";
  // With 512 bytes per cluster and a second text S the panel reads "512 Bytes per Block (S)";
  // without a cluster size it is S alone. While the root initializes, S is left out.
  if (!pFacts.RootStates.Contains(R::rsInitializing) && !pFacts.RootSecondText.empty())
    text = text.empty() ? pFacts.RootSecondText : FormatPlaceholders("{0} ({1})", {text, pFacts.RootSecondText});
  panel.Text = text;
  return panel;
}

// The cases are tried in a fixed order: no root, then a selection, then the figures of the current
// element. The first two return early, so the later code can rely on a root and on there being no
// selection.
TStatusTexts ComputeStatusTexts(const TStatusFacts& pFacts) {
  TStatusTexts texts;
  if (!pFacts.HasRoot) {
    // ResetAll makes Apply clear every panel and then write only panel 3, which can still carry an
    // application hint.
    texts.ResetAll = true;
    for (TStatusPanelText& panel : texts.Panels) panel = {};
    texts.Panels[3] = ComputeHintPanelText(pFacts);
    return texts;
  }
  // Parts per million become a fraction: 250000 gives 0.25. A negative value stands for unknown
  // progress and is handed on as -1, distinct from a real 0.
  texts.Progress = pFacts.ProgressPPM >= 0 ? static_cast<double>(pFacts.ProgressPPM) / 1000000.0 : -1;
  const bool filtered = pFacts.Filter != TStatusFacts::TFilterKind::None;
  if (pFacts.HasSelection) {
    TStatusPanelText& share = texts.Panels[2];
    if (pFacts.SelectionAsPercent) {
      // A negative number of decimals would break the format string, so it is raised to 0. With 1
      // decimal the format is "%.1n".
      share.Text = Format("%." + std::to_string(std::max(0, pFacts.Decimals)) + "n", {pFacts.SelectionShare}) + " %";
      share.Hint = FormatPlaceholders(LoadResString("{0} of {1}"), {share.Text, pFacts.ReferenceName});
    } else {
      share.Text = pFacts.SelectionValue;
    }
    texts.Panels[1].Text = pFacts.SelectionFiles;
    // The click for the filter stays available although the selection's file count has taken the
    // place of the filter's name.
    if (filtered) texts.Panels[1].Click = TClick::Filter;
    // Set = false makes ApplyPanel skip the panel, so panels 0 and 3 keep what they showed before
    // the selection.
    texts.Panels[0].Set = false;
    texts.Panels[3].Set = false;
    return texts;
  }
  if (pFacts.TotalSpace > 0)
    texts.Panels[0].Text = LoadResString("Free Space") + ": " + FormatByteSize(pFacts.FreeSpace, false) +
                           LoadResString("  (of ") + FormatByteSize(pFacts.TotalSpace, false) + ")";
  TStatusPanelText& files = texts.Panels[1];
  // The order decides what wins: an active filter hides the running count of files found. A scan
  // that has found no files yet falls through to the element's own file count.
  if (pFacts.RootStates.Contains(R::rsInitializing)) {
    files.Text = LoadResString("Initializing") + "...";
  } else if (filtered) {
    std::string label = pFacts.Filter == TStatusFacts::TFilterKind::Extension ? LoadResString("File Extension")
                        : pFacts.Filter == TStatusFacts::TFilterKind::FileGroup ? LoadResString("File Group")
                                                                                : LoadResString("User");
    files.Text = FormatPlaceholders("{0}: \"{1}\"", {label, pFacts.FilteredColumnName});
    files.Click = TClick::Filter;
    files.Link = true;
  } else if (pFacts.RootStates.Contains(R::rsScanning) && pFacts.FilesFound > 0) {
    files.Text = FormatPlaceholders1(LoadResString("{0} Files found"), StatusCount(pFacts.FilesFound));
  } else if (pFacts.RootStates.Contains(R::rsComparing) && pFacts.FilesFound > 0) {
    files.Text = FormatPlaceholders1(LoadResString("{0} Files found for comparison"), StatusCount(pFacts.FilesFound));
  } else {
    files.Text = JoinWithSeparator(StatusCount(pFacts.Files), LoadResString("Files"), " ");
    // A stopped scan counted only part of the tree: its totals must not pass for the whole.
    if (pFacts.RootStates.Contains(R::rsTerminated) && !pFacts.RootStates.Contains(R::rsScanning)) {
      files.Text += " (" + LoadResString("scan stopped, incomplete") + ")";
      files.Hint = LoadResString("The scan was stopped before its end: the figures cover only the folders scanned until then.");
    }
  }
  // For a disposed root only panels 0 and 1 are renewed; errors, exclusions and the hint stay as
  // last shown.
  if (pFacts.RootStates.Contains(R::rsDisposed)) {
    texts.Panels[2].Set = false;
    texts.Panels[3].Set = false;
    return texts;
  }
  TStatusPanelText& errors = texts.Panels[2];
  // Errors and exclusions share this panel and errors win: with 3 errors and 10 excluded items
  // only the errors show.
  if (pFacts.HasElement && pFacts.Errors > 0) {
    errors.Text = JoinWithSeparator(StatusCount(pFacts.Errors), LoadResString("Errors"), " ");
    errors.Hint = LoadResString(
        "An error occurred during the scan. Click here to open a list of folders that could not be accessed and "
        "details on the actual error(s).");
    errors.Click = TClick::ShowErrors;
    errors.ImageIndex = TStatusBarPresenter::ErrorImageIndex;
    errors.Link = true;
  } else {
    errors.Text = JoinWithSeparator(StatusCount(pFacts.Excluded), LoadResString("Excluded"), " ");
    errors.Hint = LoadResString("Filter") + ": " + pFacts.FilterText;
    errors.Click = TClick::Exclude;
    // With nothing excluded the text is not marked as a link, but the click kind is set all the
    // same.
    errors.Link = pFacts.Excluded > 0;
  }
  texts.Panels[3] = ComputeHintPanelText(pFacts);
  return texts;
}

// Fills the facts step by step and stops at the first missing part. HasElement, HasRoot and
// HasSelection record how far it got, and the compute functions branch on them. ApplicationHint is
// not read here; the callers add it.
TStatusFacts ReadStatusFacts(const Ref<IHierarchicalElement>& pElement, const Ref<IBasicSizeData>& pSelection,
                             const Ref<IMetaDataFormatter>& pPercentagesRelativeTo) {
  TStatusFacts facts;
  if (!pElement) return facts;
  facts.HasElement = true;
  facts.ElementRemoving = pElement->GetFolderState().Contains(TFolderState::fsRemoving);
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  if (!root) return facts;
  facts.HasRoot = true;
  facts.RootStates = root->GetState();
  facts.TotalSpace = Known(pElement->GetPlainValue(TShellColumns::Volume_TotalSpace()));
  facts.FreeSpace = Known(pElement->GetPlainValue(TShellColumns::Volume_FreeSpace()));
  // Folders of a scan leave the volume's figures to their root.
  if (facts.TotalSpace <= 0) {
    // Both figures are read again together, so free and total space come from the same source.
    facts.TotalSpace = Known(root->GetPlainValue(TShellColumns::Volume_TotalSpace()));
    facts.FreeSpace = Known(root->GetPlainValue(TShellColumns::Volume_FreeSpace()));
  }
  // The file count belongs to the current element, whereas found files, errors and exclusions
  // below come from the root and cover the whole scan.
  facts.Files = Known(pElement->GetPlainValue(StatusVT(V::vt_Files)));
  const int64_t progress = root->GetPlainValue(RootInfo(6));
  // Known is not used here, because 0 is a valid progress and must differ from "no value".
  facts.ProgressPPM = progress == TPlainValue::None ? -1 : progress;
  facts.FilesFound = Known(root->GetPlainValue(RootInfo(7)));
  facts.Errors = Known(root->GetPlainValue(RootInfo(22)));
  facts.Excluded = Known(root->GetPlainValue(RootInfo(102)));
  facts.BytesPerCluster = Known(root->GetPlainValue(RootInfo(1)));
  facts.RootSecondText = root->GetFormattedString(RootInfo(4));
  facts.FilterText = root->GetFormattedString(RootInfo(103));
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  const TShellColumnId filteredViewType = options ? options->GetFilteredViewType() : TShellColumnId{};
  if (TStatisticsColumns::IsFilterColumn(filteredViewType)) {
    // A filter column of neither extension family counts as a user filter.
    facts.Filter = filteredViewType.FormatId == TStatisticsColumns::ExtensionFormatId()        ? TStatusFacts::TFilterKind::Extension
                   : filteredViewType.FormatId == TStatisticsColumns::ExtensionGroupFormatId() ? TStatusFacts::TFilterKind::FileGroup
                                                                                               : TStatusFacts::TFilterKind::User;
    facts.FilteredColumnName = TMetaDataHelperEx::GetDisplayName(filteredViewType);
  }
  // Without options neither the column nor the format of the selection is known, so the selection
  // is ignored and the ordinary texts appear.
  if (pSelection && options) {
    facts.HasSelection = true;
    facts.SelectionFiles = TMetaDataHelperEx::FormatValue(StatusVT(V::vt_Files), *pSelection,
                                                          TSizeFormat::Create(TSizeUnit::suDefault, 0, TIncludeUnit::iuAlways));
    const TShellColumnId percentColumn = options->GetDefaultViewTypeForPercent();
    if (options->GetViewType() == V::vt_Percent) {
      // When the caller gives no reference, the share is taken of the current element.
      Ref<IMetaDataFormatter> reference = pPercentagesRelativeTo ? pPercentagesRelativeTo : Ref<IMetaDataFormatter>(pElement);
      facts.SelectionAsPercent = true;
      facts.Decimals = options->GetDecimals();
      // The tiny addend keeps the division defined when the reference is 0: 0 of 0 gives 0 instead
      // of NaN. 50 of 200 still gives practically 25.
      facts.SelectionShare = static_cast<double>(pSelection->GetPlainValue(percentColumn)) /
                             (static_cast<double>(reference->GetPlainValue(percentColumn)) + 1e-8) * 100.0;
      facts.ReferenceName = reference->GetFormattedString(StatusVT(V::vt_Name));
    } else {
      // The file count already stands in panel 1, so the allocated space replaces it here; an
      // empty column falls back to the size.
      TShellColumnId column = percentColumn == StatusVT(V::vt_Files) ? StatusVT(V::vt_Allocated) : percentColumn;
      if (column == TShellColumnId{}) column = StatusVT(V::vt_Size);
      facts.SelectionValue = TMetaDataHelperEx::FormatValue(column, *pSelection, options->GetSizeFormat());
    }
  }
  return facts;
}

// ---- TStatusBarPresenter --------------------------------------------------------------------------

TStatusBarPresenter::TStatusBarPresenter(TKivStatusBar* pView,
                                         Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                         const TPresenterID& pPresenterID, std::function<void()> pOnExclude,
                                         std::function<void()> pOnLimit)
    : TStatusPresenter(std::move(pPresenterManager), pPresenterID), fView(pView),
      fOnExcludeHandler(std::move(pOnExclude)), fOnLimitHandler(std::move(pOnLimit)) {
  fSelectionObserver = Ref<IObserver<Ref<ISelectedSizeData>>>(Make<TSelectionObserver>(this));
  // Default action for a click on the errors; a root that offers no IScanErrorProvider is ignored.
  OnShowErrors = [](const Ref<IHierarchicalRoot>& pRoot) {
    if (auto errors = Query<IScanErrorProvider>(pRoot)) TDSMDialog::ShowErrors(errors);
  };
  // Images the view already has are kept. The fallback knows only the error icon and returns an
  // empty one for other indexes.
  if (fView && !fView->Images)
    fView->Images = [](int pIndex) { return pIndex == ErrorImageIndex ? TKivIcons::Get("dialog-error") : QIcon(); };
  if (qApp) {
    fHintFilter = std::make_unique<THintFilter>(*this);
    qApp->installEventFilter(fHintFilter.get());
  }
}

// Covers a presenter destroyed without Dispose; after Dispose the filter pointer is null and
// nothing is removed twice.
TStatusBarPresenter::~TStatusBarPresenter() {
  if (fHintFilter && qApp) qApp->removeEventFilter(fHintFilter.get());
}

// The observer forgets its owner before it is detached, so a notification arriving meanwhile finds
// none. Clearing fView turns updates still waiting in the main thread's queue into no-ops.
void TStatusBarPresenter::Dispose() {
  TStatusPresenter::Dispose();
  fPercentagesRelativeTo = nullptr;
  fSizeData = nullptr;
  if (auto observer = Query<TSelectionObserver>(fSelectionObserver)) observer->Forget();
  for (const Ref<TKivVedoZaredListPresenter>& list : fObserved) list->SelectionObservable().Detach(fSelectionObserver);
  fObserved.clear();
  if (fHintFilter && qApp) qApp->removeEventFilter(fHintFilter.get());
  fHintFilter.reset();
  fView = nullptr;
}

// The list is held by a Ref until Dispose, which needs it to detach the observer. SelectionChanged
// ignores lists that were not registered here.
void TStatusBarPresenter::ObserveSelection(const Ref<TKivVedoZaredListPresenter>& pList) {
  if (!pList) return;
  pList->SelectionObservable().Attach(fSelectionObserver);
  fObserved.push_back(pList);
}

void TStatusBarPresenter::SelectionChanged(const Ref<ISelectedSizeData>& pList) {
  if (!IsMainThread()) {
    // The Ref keeps the presenter alive until the queued call has run.
    Ref<TStatusBarPresenter> self(this);
    TMainThreadQueue::Queue([self, pList] { self->SelectionChanged(pList); });
    return;
  }
  if (!fView || IsCancellationRequested() || !pList) return;
  const bool many = pList->GetSelectedCount() > 1;
  bool found = false;
  // Example: list A is visible with 3 rows selected. Selecting 1 row in B returns early and the
  // sum of A stays; selecting 2 rows in B lets B take over. The stored sum is untouched until this
  // loop has passed.
  for (const Ref<TKivVedoZaredListPresenter>& list : fObserved) {
    if (TGenerics::IsSameObject(Ref<ISelectedSizeData>(list), pList)) {
      found = true;
      continue;
    }
    // Another list's multi-row selection stays shown while this one has at most one row.
    if (!many && list->GetSelectedCount() > 1 && list->GetView() && list->GetView()->isVisible()) return;
  }
  if (!found) return;
  fSizeData = nullptr;
  fPercentagesRelativeTo = nullptr;
  std::vector<Ref<IBasicSizeData>> entries = pList->GetSelectedSizeData();
  // Only several rows form a sum. With one row or none both fields stay null, and the bar returns
  // to the figures of the current element.
  if (entries.size() > 1) {
    auto sum = Make<TSizeData>();
    for (const Ref<IBasicSizeData>& entry : entries)
      if (entry) sum->AddSizes(entry);
    fSizeData = Ref<IBasicSizeData>(sum);
    // The reference is fixed at the moment of the selection and kept until the next accepted
    // selection change.
    fPercentagesRelativeTo = Ref<IMetaDataFormatter>(GetCurrentHierarchicalObject());
  }
  UpdateStatus(TUpdateLevel::ualFull);
}

void TStatusBarPresenter::SetApplicationHint(const std::string& pHint) {
  if (pHint == fApplicationHint) return;
  fApplicationHint = pHint;
  UpdateHintPanel();
}

// Rewrites panel 3 alone, so moving the mouse does not rebuild the other panels. No selection is
// passed, since the hint text does not depend on one. Calls from another thread are dropped, not
// queued.
void TStatusBarPresenter::UpdateHintPanel() {
  if (!fView || fView->PanelCount() <= 3 || !IsMainThread()) return;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  // The chart's colour-assignment mode uses panel 3 for itself.
  if (options && options->GetChartColorizeColor() != 0x1FFFFFFF) return;
  TStatusFacts facts = ReadStatusFacts(GetCurrentHierarchicalObject(), nullptr, nullptr);
  facts.ApplicationHint = fApplicationHint;
  ApplyPanel(3, ComputeHintPanelText(facts));
}

void TStatusBarPresenter::UpdateStatus(TUpdateLevel pLevel) {
  if (!fView) return;
  if (!IsMainThread()) {
    Ref<TStatusBarPresenter> self(this);
    TMainThreadQueue::Queue([self, pLevel] { self->UpdateStatus(pLevel); });
    return;
  }
  // Checked after the move to the main thread, so an update queued before a cancellation is
  // dropped as well.
  if (IsCancellationRequested()) return;
  TStatusFacts facts = ReadStatusFacts(GetCurrentHierarchicalObject(), fSizeData, fPercentagesRelativeTo);
  facts.ApplicationHint = fApplicationHint;
  TStatusTexts texts = ComputeStatusTexts(facts);
  // Without a root only a full update may clear the bar; lighter ones leave it as it is.
  if (texts.ResetAll && pLevel != TUpdateLevel::ualFull) return;
  Apply(texts);
}

void TStatusBarPresenter::ApplyPanel(int pIndex, const TStatusPanelText& pText) {
  if (!pText.Set || pIndex >= fView->PanelCount()) return;
  TKivStatusPanel& panel = fView->Panel(pIndex);
  panel.ChangeText(pText.Text);
  // The hint is written even when empty, so that of an earlier text does not linger.
  panel.SetHint(pText.Hint);
  std::function<void(TKivStatusPanel&)> handler;
  // The handlers below hold this Ref, so a panel keeps the presenter alive as long as it keeps its
  // handler.
  Ref<TStatusBarPresenter> self(this);
  switch (pText.Click) {
  case TClick::None: break;
  case TClick::ShowErrors:
    handler = [self](TKivStatusPanel&) {
      // The element is looked up at the time of the click, so the errors shown belong to the
      // folder current then.
      Ref<IHierarchicalElement> current = self->GetCurrentHierarchicalObject();
      if (self->OnShowErrors && current && current->GetRoot()) self->OnShowErrors(current->GetRoot());
    };
    break;
  case TClick::Exclude:
    handler = [self](TKivStatusPanel&) {
      if (self->fOnExcludeHandler) self->fOnExcludeHandler();
    };
    break;
  case TClick::Filter:
    handler = [self](TKivStatusPanel&) {
      if (self->fOnLimitHandler) self->fOnLimitHandler();
    };
    break;
  }
  panel.SetClickHandler(std::move(handler), pText.ImageIndex, pText.Link);
}

// Expects a view; UpdateStatus has checked it. Clearing must come before the loop, which would
// otherwise lose the text of panel 3.
void TStatusBarPresenter::Apply(const TStatusTexts& pTexts) {
  if (pTexts.ResetAll)
    for (int i = 0; i < fView->PanelCount(); ++i) {
      fView->Panel(i).Reset();
      fView->Panel(i).ChangeText({});
    }
  if (fView->PanelCount() > 1) fView->Panel(1).SetProgress(pTexts.Progress);
  // ApplyPanel skips indexes beyond the panel count, so a bar with fewer than four panels works
  // too.
  for (int i = 0; i < 4; ++i)
    if (!pTexts.ResetAll || i == 3) ApplyPanel(i, pTexts.Panels[static_cast<size_t>(i)]);
}

} // namespace kiv
