/*
 * Adds the main window's own behaviour to the general chart and treemap presenters: titles and
 * covers that explain an empty chart, a history chart that follows its document, and statistics
 * maps whose cells set the filter. The update overrides let the base class work first and then
 * adjust the title from the element that is current afterwards. For the maps, ApplyChartOptions
 * fixes the look of the chart and ends by asking EmptyMapMessage whether a cover is needed. A
 * double click goes from the mouse position to a cell object, from there through
 * GetDetailsColumnForElement to a column, and that column is stored in the shared options.
 */
#include "app/main/window/Vastmere.Presenter.Charts.h"

#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/core/Kiv.Localization.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "history/Vastmere.History.Interfaces.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace kiv {

namespace {

using O = TTreeMapAdditionalOption;

// Turns a filter pattern into the bare key of a statistics column: "*.pdf" becomes ".pdf". Every
// star goes, not just a leading one; the text is taken by value, so the caller's string stays as
// it is.
std::string WithoutStars(std::string pText) {
  std::erase(pText, '*');
  return pText;
}

// Why the extension or owner statistic of a folder is missing: a scan without it while the
// option now collects it needs a rescan; else the option is off.
std::string MissingStatisticMessage(TKIVVedoZaredGlobalOptions* pOptions, bool pExtensions) {
  // The cast gives null for options of another class and for a null pointer; both end in the text
  // about the option that is not activated.
  auto* options = dynamic_cast<TGlobalOptions*>(pOptions);
  if (options && (pExtensions ? options->GetGroupExtensions() : options->GetGroupUsers()))
    return TLocalization::Translate("A rescan must be performed to gather this information.");
  return TLocalization::Translate("The option to create these statistics is currently not activated.");
}

// A plain cover over a map that has nothing to show, with the reason.
void ShowCover(QWidget* pChart, const std::string& pText) {
  // The cover is found again by its object name among the direct children, so repeated calls reuse
  // one label and no pointer to it has to be kept. The chart owns it as its parent. An empty text
  // hides the label but keeps it for the next time.
  auto* cover = pChart->findChild<QLabel*>("EmptyMapMessage", Qt::FindDirectChildrenOnly);
  if (pText.empty()) {
    if (cover) cover->hide();
    return;
  }
  if (!cover) {
    cover = new QLabel(pChart);
    cover->setObjectName("EmptyMapMessage");
    cover->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    cover->setWordWrap(true);
    // A label does not paint its own background by default; without this the map would show
    // through behind the text.
    cover->setAutoFillBackground(true);
    cover->setMargin(12);
    QFont bold = cover->font();
    bold.setBold(true);
    cover->setFont(bold);
    // A widget can have just one layout, so one that the chart already has is used. In a new one
    // the zero margins let the cover reach the edges.
    if (!pChart->layout()) {
      auto* layout = new QVBoxLayout(pChart);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    pChart->layout()->addWidget(cover);
  }
  cover->setText(QString::fromStdString(pText));
  cover->show();
  // Lifts the label above any sibling widgets that were added to the chart after it.
  cover->raise();
}

} // namespace

std::string TVMPSizeArrayPieChartPresenter::GetNotActivatedMessage() {
  return MissingStatisticMessage(fOptions.Get(), IsExtensionChart());
}

std::string TVMPAgeOfFilesChartPresenter::DateTypeCaption(TDateType pDateType) {
  switch (pDateType) {
  case TDateType::dtLastAccess: return TLocalization::Translate("Last Accessed Date");
  case TDateType::dtLastChange: return TLocalization::Translate("Last Modified Date");
  case TDateType::dtCreation: return TLocalization::Translate("Creation Date");
  case TDateType::dtLastSave: return TLocalization::Translate("Last Save Date");
  case TDateType::dtNone: break;
  }
  return {};
}

void TVMPAgeOfFilesChartPresenter::_UpdateChartInternal() {
  TAgeOfFilesBaseChartPresenter::_UpdateChartInternal();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  // Without an element, after a cancellation, or for a folder that is being removed, the title
  // stays as the base update left it, and neither the root nor the file count is read.
  if (!element || IsCancellationRequested() || element->GetFolderState().Contains(TFolderState::fsRemoving)) return;
  TKivBaseChart* chart = GetChart();
  // A missing distribution has two cases: if the option collects it by now, the title asks for a
  // rescan; if the option is off, the base title stays.
  if (!GetFileAgeDistribution()) {
    if (fOptions->GetFileAgeStatistics())
      chart->Set_Title(GetElementCaption() + "\r\n" + GetViewTypeCaption() + "\r\n(" +
                       TLocalization::Translate("A rescan must be performed to gather this information.") + ")");
    return;
  }
  auto root = Query<IVastmereRoot>(element->GetRoot());
  std::string title = GetElementCaption();
  // With the caption "Data" and dtCreation the first line reads "Data Creation Date"; the view
  // type follows on the second line. A root that does not offer IVastmereRoot just leaves the date
  // out.
  if (root) title += " " + DateTypeCaption(root->GetFileAgesDateType());
  title += "\r\n" + GetViewTypeCaption();
  // A file count of zero adds a reason in brackets as a third line. A link is told apart from a
  // folder that is really empty, because its target may simply not have been followed.
  if (element->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files)) == 0)
    title += "\r\n(" +
             TLocalization::Translate(element->GetAttributes().Contains(TAttributes::ReparsePoint)
                                          ? "This folder is a symbolic link. For links to external targets, you can "
                                            "enable the option to follow these links in the Options dialog."
                                          : "This folder is empty") +
             ")";
  chart->Set_Title(title);
}

TVMPHistoryChartPresenter::TVMPHistoryChartPresenter(QWidget* pParentControl, QMenu* pPopupMenu, QAction* pShellAnchor,
                                                     Ref<TChartElementManager> pPresenterManager,
                                                     const TPresenterID& pPresenterID,
                                                     Ref<IHistoryDocument> pHistoryDocument,
                                                     Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : THistoryBaseChartPresenter(pParentControl, pPopupMenu, pShellAnchor, std::move(pPresenterManager), pPresenterID,
                                 std::move(pOptions)) {
  if (pHistoryDocument) UseHistoryDocument(pHistoryDocument);
}

void TVMPHistoryChartPresenter::Dispose() {
  // Detaching needs the document, so it has to happen before fDocument is dropped below. The flag
  // makes sure that only an earlier Attach is undone, also when Dispose runs twice.
  if (fObserving)
    if (auto observable = Query<IHistoryElementIndexObservable>(fDocument))
      observable->Detach(Ref<IObserver<int32_t>>(this));
  fObserving = false;
  THistoryBaseChartPresenter::Dispose();
  LoadHistory = nullptr;
  fDocument = nullptr;
}

void TVMPHistoryChartPresenter::Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) {
  THistoryBaseChartPresenter::Update(pToDisplay, pLevel);
  const bool shown = GetCurrentHierarchicalObject() != nullptr;
  // Going from one element to another keeps the single attachment; only the change between
  // something and nothing shown attaches or detaches. The flag changes only when the document
  // offers the observable interface, so otherwise the next update tries again.
  if (shown == fObserving) return;
  if (auto observable = Query<IHistoryElementIndexObservable>(fDocument)) {
    if (shown) observable->Attach(Ref<IObserver<int32_t>>(this));
    else observable->Detach(Ref<IObserver<int32_t>>(this));
    fObserving = shown;
  }
}

void TVMPHistoryChartPresenter::ReceiveNotification(const int32_t& pIndex, TElementOperation pOperation) {
  if (pOperation == TElementOperation::tvoRemove) {
    ConfirmAndDeletePoint(pIndex);
    return;
  }
  // The redraw calls the base Update by name and so bypasses the attach and detach logic of this
  // class while the document is still notifying. With no element shown there is nothing to redraw.
  if (Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject())
    THistoryBaseChartPresenter::Update(element, TUpdateLevel::ualFull);
}

void TVMPHistoryChartPresenter::InitDeletePointMenuItem(QAction* pItem) {
  pItem->setIcon(QIcon::fromTheme("edit-delete"));
}

void TVMPHistoryChartPresenter::_UpdateChartInternal() {
  THistoryBaseChartPresenter::_UpdateChartInternal();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (!element || IsCancellationRequested()) return;
  if (Points().empty()) {
    TKivBaseChart* chart = GetChart();
    // The note is appended to the title found after the base update; it relies on that update
    // setting the title afresh, or the note would pile up with each redraw.
    chart->Set_Title(chart->Get_Title() + "\r\n" + TLocalization::Translate("No history statistic available."));
  }
}

// ---- Statistics treemaps ----

void TSizeArrayMapBasePresenter::ApplyChartOptions() {
  // The base goes first so that the fixed settings below win over whatever it applies.
  TTreeMapChartBasePresenter::ApplyChartOptions();
  TCustomTreemapChart* c = GetChart();
  if (!c) return;
  c->SetMinimumSize(fOptions->GetSizeArrayTreemapMinimumSize());
  if (c->PaintAlgorithm() != TPaintAlgorithm::paStandard) c->SetPaintAlgorithm(TPaintAlgorithm::paStandard);
  c->SetOLEDragDrop(false);
  c->SetHotTrackRectangles(true);
  c->SetShowHintFlag(true);
  c->SetPadding(fOptions->GetTreeMapCellPadding());
  c->SetBorder(fOptions->GetTreeMapBorderWidth());
  c->SetLayerDependentPadding(1);
  c->SetLegend(false);
  // The user's treemap options and the global filter do not apply to these maps.
  fAdditionalOptions = TTreeMapAdditionalOptions{O::tmoColorizeExtensionGroups, O::tmoColorizeExtensions,
                                                 O::tmoShowLeafCaptions,        O::tmoShowNonLeafCaptions,
                                                 O::tmoHighlightCellBorders,    O::tmoColorizeUsers,
                                                 O::tmoIgnoreGlobalFilters};
  c->SetShowLeafCaptions(true);
  c->SetShowNonLeafCaptions(true);
  c->SetHighlightCellBorders(true);
  c->SetShowRoot(false);
  // Asked on each call: an empty message also hides a cover left from a folder shown before.
  ShowCover(c, EmptyMapMessage());
}

std::string TSizeArrayMapBasePresenter::EmptyMapMessage() {
  Ref<IHierarchicalElement> shown = GetCurrentHierarchicalObject();
  if (!shown) return {};
  Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(shown);
  // No provider and no array both mean that the statistic was not collected, which gives the
  // rescan or option text. An array that exists without entries means an empty folder instead.
  Ref<ICustomAssocSizeArray> array =
      provider ? (IsExtensionMap() ? provider->GetExtensionSizeArray() : provider->GetUserSizeArray()) : nullptr;
  if (!array) return MissingStatisticMessage(fOptions.Get(), IsExtensionMap());
  if (array->IsEmpty()) return TLocalization::Translate("This folder is empty");
  return {};
}

void TExtensionSizeArrayMapPresenter::ApplyChartOptions() {
  // Must come before the Include calls: the base assigns the whole option set, so anything
  // included earlier would be lost.
  TSizeArrayMapBasePresenter::ApplyChartOptions();
  fAdditionalOptions.Include(O::tmoShowExtensions);
  if (fOptions->GetGroupExtensionsByFileType()) fAdditionalOptions.Include(O::tmoShowExtensionGroups);
}

void TUserSizeArrayMapPresenter::ApplyChartOptions() {
  TSizeArrayMapBasePresenter::ApplyChartOptions();
  fAdditionalOptions.Include(O::tmoShowUsers);
}

TShellColumnId TSizeArrayMapBasePresenter::GetDetailsColumnForElement(const Ref<IInterface>& pCell) {
  if (auto extension = Query<ITreeMapElementExtension>(pCell))
    return TKivSizeArrayBaseListPresenter::FamilyColumn(TStatisticsColumns::ExtensionFormatId(),
                                                        WithoutStars(extension->GetFilterString()));
  if (auto group = Query<ITreeMapElementExtensionGroup>(pCell)) {
    std::string caption = group->GetCaption();
    // Cuts at the last " (" so that brackets within the name survive: "Raw (Camera) (5)" becomes
    // "Raw (Camera)". A caption without " (" is used whole.
    if (size_t at = caption.rfind(" ("); at != std::string::npos) caption.resize(at);
    return TKivExtensionsListPresenter::GetGroupedDetailsColumn(caption);
  }
  if (auto user = Query<ITreeMapElementUser>(pCell))
    return TKivSizeArrayBaseListPresenter::FamilyColumn(TStatisticsColumns::UserFormatId(),
                                                        WithoutStars(user->GetFilterString()));
  return TShellColumnId{};
}

void TSizeArrayMapBasePresenter::ChartDblClick(void*) {
  TCustomTreemapChart* c = GetChart();
  if (!c) return;
  Ref<IInterface> cell;
  // When the lookup by position throws EInvalidOperation, the click ends here and the current
  // filter stays.
  try {
    cell = ObjectOfID(c->GetIDByPosition(c->LastMousePosition()));
  } catch (const EInvalidOperation&) {
    return;
  }
  // An object that is no treemap element leaves the filter alone, while a treemap element of
  // another kind yields the invalid column and so removes the filter.
  if (Query<ITreeMapElement>(cell)) fOptions->SetFilteredViewType(GetDetailsColumnForElement(cell));
}

void TSizeArrayMapBasePresenter::LimitToCriteria() {
  // Unlike the double click this has no check beforehand: a focus element that is not a statistics
  // cell sets the invalid column, which means no filter.
  fOptions->SetFilteredViewType(GetDetailsColumnForElement(Ref<IInterface>(fFocusElement)));
}

} // namespace kiv
