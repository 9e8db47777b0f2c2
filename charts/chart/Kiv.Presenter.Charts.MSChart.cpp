/*
 * Fills chart controls (pies, bars and history lines) from the folder tree, the size arrays and
 * the scan history, and handles their clicks, hints, keys, colours, export and printing. A request
 * to redraw goes through UpdateChart, which queues a call of _UpdateChartInternal to the main
 * thread; each derived rebuild first calls its base, which resets the control, then adds its
 * segments and applies the options. The segment index ties the parts together: it is a position in
 * the key, folder or point list kept by the presenter, and clicks, hints and selections are
 * resolved through it. The pies use -1 for the collected others and -2 for free space. Because the
 * lists are replaced in a rebuild, an index is meaningful only together with the lists it was
 * drawn from.
 */
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"

#include "model/Kiv.AssocSizeArray.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"
#include "charts/chart/Kiv.Presenter.Charts.Printing.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "history/Vastmere.History.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QFontMetrics>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kiv {

namespace {

// Marks that no colour waits to be assigned. The pie and folder click handlers put it back into
// the options after a click, so a picked colour is used for one segment at most.
constexpr TColor clNoColor = 0x1FFFFFFF;
const char* const kCRLF = "\r\n";

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
bool Is(const TShellColumnId& pColumn, TViewType pViewType) { return pColumn == VT(pViewType); }
std::string Tr(std::string_view pText) { return TLocalization::Translate(pText); }
// The alpha byte is forced to full, so the result is opaque whatever the option's colour holds.
TArgb Argb(TColor pColor) { return ToQColor(pColor).rgba() | 0xFF000000u; }

// The options' chart palette as the colour list the charts read cyclically (slice n takes item
// n mod count); a navy slice when the options hold no colours.
Ref<TKivColorList> ChartColors(TKIVVedoZaredGlobalOptions& pOptions) {
  // A new list is made per call; a caller that changes it has to write it back with SetChartColor,
  // as StoreSegmentColor does.
  Ref<TKivColorList> colours = Make<TKivColorList>(pOptions.GetChartColor());
  if (colours->Count() == 0) colours->Add(static_cast<TColor>(0x800000));
  return colours;
}

// A missing element counts as one being removed, so callers that got false may dereference the
// element without a further null test.
bool IsRemoving(const Ref<IHierarchicalElement>& pElement) {
  return !pElement || pElement->GetFolderState().Contains(TFolderState::fsRemoving);
}
bool RootHas(const Ref<IHierarchicalElement>& pElement, TRootState pState) {
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  return root && root->GetState().Contains(pState);
}

std::string ViewTypeName(const TShellColumnId& pColumn) {
  // Columns that are not view types, and view types without a case below, are shown as Size.
  if (!TMetaDataHelper::IsViewType(pColumn)) return Tr("Size");
  switch (static_cast<TViewType>(pColumn.PropertyId & 0xFF)) {
    case TViewType::vt_Allocated: return Tr("Allocated");
    case TViewType::vt_Percent: return Tr("Percent");
    case TViewType::vt_Files: return Tr("Files");
    case TViewType::vt_Folders: return Tr("Folders");
    case TViewType::vt_SizeChange: return Tr("Size change");
    default: return Tr("Size");
  }
}

std::string UnitSuffix(TSizeUnit pUnit) {
  try {
    return TSizeUnitHelper::GetUnitText(pUnit);
  } catch (...) {
    // Callers append the suffix directly to a number or a number format, hence the leading blank.
    return " MB";
  }
}

std::string FormatGrouped(double pValue) {
  return QLocale().toString(pValue, 'f', 0).toStdString();
}

// Set for a scope, cleared at its end also on failure.
struct TFlagScope {
  bool& Flag;
  explicit TFlagScope(bool& pFlag) : Flag(pFlag) { Flag = true; }
  ~TFlagScope() { Flag = false; }
};

// Relies on the order of the enumeration: units up to suTera pass through, whatever is ordered
// after it is replaced by the fallback.
TSizeUnit FixedOr(TSizeUnit pUnit, TSizeUnit pFallback) {
  return pUnit <= TSizeUnit::suTera ? pUnit : pFallback;
}

} // namespace

std::string ChartViewTypeName(const TShellColumnId& pColumn) { return ViewTypeName(pColumn); }

// The separator depends on the decimal sign of the current locale, so that numbers stay in one
// column. With a decimal comma "a, tab, 1,5" becomes "a;1,5"; with a decimal point the tab becomes
// a comma. Plain text keeps its tabs.
std::string ChartTextForMedium(const std::string& pText, TMediaType pMediaType) {
  if (pMediaType == TMediaType::cmText) return pText;
  std::string separator = QLocale().decimalPoint() == QChar(',') ? ";" : ",";
  std::string result;
  for (char c : pText) result += c == '\t' ? separator : std::string(1, c);
  return result;
}

// ---- TChartBasePresenter ----

TChartBasePresenter::TChartBasePresenter(Ref<TChartElementManager> pPresenterManager, const TPresenterID& pPresenterID,
                                         Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : TRaziRovorAzidodovirPresenter(std::move(pPresenterManager), pPresenterID),
      fOptions(pOptions ? pOptions : TKIVVedoZaredGlobalOptions::Instance()) {}

std::string TChartBasePresenter::GetElementCaption() {
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  return element ? element->GetFormattedString(VT(TViewType::vt_Title)) : std::string();
}

std::string TChartBasePresenter::GetViewTypeCaption() { return ViewTypeName(fOptions->GetViewMode()); }

// The selection is kept only when the same element is shown before and after the base class has
// taken the new one; for another element the old indices would point at unrelated segments. The
// flag is cleared on leaving, also by an exception, and UpdateChart has copied it by then. A
// repaint applies the options without refilling the chart.
void TChartBasePresenter::Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) {
  Ref<IHierarchicalElement> before = GetCurrentHierarchicalObject();
  TRaziRovorAzidodovirPresenter::Update(pToDisplay, pLevel);
  fKeepSelection = before && before.Get() == GetCurrentHierarchicalObject().Get();
  struct TClear {
    std::atomic<bool>& Flag;
    ~TClear() { Flag = false; }
  } clear{fKeepSelection};
  if (pLevel != TUpdateLevel::ualRepaint) UpdateChart();
  else if (pToDisplay) ApplyOptions();
}

// While a scan runs only a full update rebuilds the chart; smaller status updates are dropped
// here. The rebuild asks to keep the selection, because the displayed element has not changed.
void TChartBasePresenter::UpdateStatus(TUpdateLevel pLevel) {
  TRaziRovorAzidodovirPresenter::UpdateStatus(pLevel);
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (!element || !element->GetRoot()) return;
  if (RootHas(element, TRootState::rsScanning) && pLevel != TUpdateLevel::ualFull) return;
  // Overlapping status updates make one rebuild.
  if (fUpdateCount.fetch_add(1) + 1 != 1) return;
  // Only the caller that raised the counter from 0 to 1 gets here. Callers that found it raised
  // return without lowering it, so both exits below set it to 0 instead of subtracting one;
  // otherwise one overlap would block all later status updates.
  fKeepSelection = true;
  try {
    UpdateChart();
  } catch (...) {
    fKeepSelection = false;
    fUpdateCount.store(0);
    throw;
  }
  fKeepSelection = false;
  fUpdateCount.store(0);
}

void TChartBasePresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pElement);
  if (!current || !element) return;
  // The end of work on some other element does not concern this chart. Other operations are passed
  // on for any element, and derived presenters narrow them further.
  if (pOperation == TElementOperation::tvoFinished && !TGenerics::IsSameObject(element, current)) return;
  TRaziRovorAzidodovirPresenter::DoUpdateElement(pElement, pOperation);
}

// May be called from any thread. The lambda holds a reference, so the presenter outlives the
// queue, and it carries the selection flag by value because the caller clears the member as soon
// as this returns.
void TChartBasePresenter::UpdateChart() {
  Ref<TChartBasePresenter> self(this);
  const bool keep = fKeepSelection;
  QueueToMainThread([self, keep] {
    // Tested when the queued call runs and not when it is queued, since the presenter can be
    // cancelled in between.
    if (self->IsCancellationRequested()) return;
    // A rebuild queued from a worker runs after the worker cleared the flag; it keeps the
    // selection it was asked with.
    const bool saved = self->fKeepSelection.load();
    // Raised for this rebuild only and put back on both exits, so that a value set by another
    // update in progress is not lost.
    self->fKeepSelection = keep || saved;
    ++self->fRebuildCount;
    try {
      self->_UpdateChartInternal();
    } catch (...) {
      self->fKeepSelection = saved;
      throw;
    }
    self->fKeepSelection = saved;
  });
}

// A side of -1 means "derive it". The aspect ratio is height divided by width: with a ratio of
// 0.75 a given width of 800 yields a height of 600, and a given height of 300 yields a width of
// 400. If both sides are -1 the control's own size is taken. The minima for running without a user
// interface apply only to derived sides, the minima of the options to both.
QSize TChartBasePresenter::GetExportSize(const TChartExportOptions& pOptions, QWidget* pControl) {
  const bool noGui = TKIVCommonGlobalOptions::NoGUIMode();
  const int controlWidth = pControl ? pControl->width() : 0, controlHeight = pControl ? pControl->height() : 0;
  int width = pOptions.ImageWidth;
  if (width == -1) {
    width = pOptions.ImageHeight == -1 ? controlWidth
                                       : static_cast<int>(std::ceil(pOptions.ImageHeight / GetExportAspectRatio()));
    if (noGui) width = std::max(width, GetMinExportWidth());
  }
  // Raised before the height is worked out, so a derived height follows the final width and the
  // proportions hold.
  width = std::max(width, pOptions.MinImageWidth);
  int height = pOptions.ImageHeight;
  if (height == -1) {
    height = pOptions.ImageWidth == -1 ? controlHeight : static_cast<int>(std::ceil(GetExportAspectRatio() * width));
    if (noGui) height = std::max(height, GetMinExportHeight());
  }
  height = std::max(height, pOptions.MinImageHeight);
  return QSize(width, height);
}

bool TChartBasePresenter::Print(bool pShowPrintDialog) {
  // The element is remembered here, so that a page rendered later shows what was displayed when
  // printing began, even if the user has moved on.
  const Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  return PrintViewPage(
      pShowPrintDialog, GetHeaderElement(),
      [this, current](const std::string& pPath, int32_t pWidth) {
        // The printer medium makes ExportToFile enlarge the font and switch animations off for the
        // picture.
        TChartExportOptions options = TChartExportOptions::UnattendedExportOptions(current, pPath, TMediaType::cmPrinter);
        options.ImageWidth = pWidth;
        return ExportToFile(options);
      },
      fOptions);
}

void TChartBasePresenter::SaveImageToFile(const TExportOptions& pOptions) {
  const TChartExportOptions options = TChartExportOptions::UnattendedExportOptions(
      Query<IHierarchicalElement>(pOptions.Root), pOptions.FilePath, TMediaType::cmHTML);
  // ExportToFile answers false for an unknown file suffix, an empty size or a failed write. The
  // caller of this method gets no result, so each of these becomes an exception.
  if (!ExportToFile(options)) throw std::runtime_error("The chart picture could not be written to " + pOptions.FilePath);
}

// ---- TKivChartBasePresenter ----

TKivChartBasePresenter::TKivChartBasePresenter(QWidget* pParentControl, QMenu* pPopupMenu, QAction* pShellAnchor,
                                               Ref<TChartElementManager> pPresenterManager,
                                               const TPresenterID& pPresenterID, Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : TChartBasePresenter(std::move(pPresenterManager), pPresenterID, std::move(pOptions)),
      fParentControl(pParentControl), fPopupMenu(pPopupMenu), fShellAnchor(pShellAnchor) {}

TKivChartBasePresenter::~TKivChartBasePresenter() { DisposeChartControl(); }

void TKivChartBasePresenter::DisposeChartControl() {
  // The control lives on the main thread; the last reference may go on a worker.
  if (IsMainThread()) {
    if (fChart) fChart->DisposeControl();
    return;
  }
  // The lambda takes a copy of the chart pointer and not this: the destructor can be the caller,
  // and then the presenter is gone when the queue runs.
  TMainThreadQueue::Queue([chart = fChart] {
    if (chart) chart->DisposeControl();
  });
}

// The control is made on first use. NewChartControl is supplied by the derived class, so this must
// not be reached from a constructor of a base class, where the derived version cannot be called
// yet.
TKivBaseChart* TKivChartBasePresenter::GetChart() {
  if (!fChart) {
    TKivBaseChart* chart = NewChartControl();
    // Stored before it is configured, so that a call of GetChart during the set-up finds this
    // control instead of making a second one.
    fChart = chart;
    CreateChart(chart);
  }
  return fChart.data();
}

void TKivChartBasePresenter::CreateChart(TKivBaseChart* pChart) {
  pChart->SetPopupMenu(fPopupMenu);
  pChart->SetPopUpShellAnchor(fShellAnchor);
  pChart->setObjectName(QString::fromStdString(TPresenterIDHelper::ToKey(GetPresenterID())));
  // Without a parent control the chart is still configured, but neither laid out nor shown; it can
  // then serve for export alone. An existing layout of the parent is reused, and a new one gets no
  // margins so that the chart fills the parent.
  if (fParentControl) {
    QLayout* layout = fParentControl->layout();
    if (!layout) {
      layout = new QVBoxLayout(fParentControl);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(pChart);
    // Placed below its siblings, so that other widgets of the parent stay visible above the chart.
    pChart->lower();
    pChart->show();
  }
  pChart->Reset();
  pChart->Set_Zoom(100);
  ApplyChartOptions(pChart);
}

void TKivChartBasePresenter::Dispose() {
  TChartBasePresenter::Dispose();
  DisposeChartControl();
}

void TKivChartBasePresenter::Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) {
  // Clearing a view that has never been shown must not create a control just to leave it empty.
  if (!fChart && !pToDisplay) return;
  TChartBasePresenter::Update(pToDisplay, pLevel);
}

std::string TKivChartBasePresenter::GetViewTypeCaption() {
  return "(" + TChartBasePresenter::GetViewTypeCaption() + ")";
}

void TKivChartBasePresenter::SetChartTitle() {
  // Gives two lines, for example "Data" and below it "(Allocated)".
  GetChart()->Set_Title(GetElementCaption() + kCRLF + GetViewTypeCaption());
}

// The common start of a rebuild. It resets the control, so derived versions read what they want to
// carry over, such as selection and threshold, before calling it. Afterwards the handlers are set
// and the chart is empty, ready for new segments.
void TKivChartBasePresenter::_UpdateChartInternal() {
  TKivBaseChart* chart = GetChart();
  chart->Reset();
  Ref<TKivChartBasePresenter> self(this);
  // The handlers hold the presenter weakly through the control's lifetime: the control is
  // told to drop them when the presenter goes.
  TKivChartBasePresenter* presenter = this;
  chart->OnKivClick = [presenter](TKivMouseEvent& e) { presenter->Click(e); };
  chart->OnKivHint = [presenter](TKivHintEvent& e) { presenter->Hint(e); };
  chart->OnKivKey = [presenter](TKivKeyEvent& e) { presenter->KeyPressed(e); };
  chart->OnPropertyChanged = [presenter] { presenter->ZoomChanged(); };
  // A rebuild starts from normal zoom. ZoomChanged and StepBarChartZoom move this value
  // afterwards.
  fInternalZoom = 100;
  if (!GetCurrentHierarchicalObject()) ApplyPlainBackground(chart);
}

void TKivChartBasePresenter::ApplyOptions() { ApplyChartOptions(GetChart()); }

void TKivChartBasePresenter::ResetColors() { fOptions->ResetChartColors(); }

// Called when the control is made, after a rebuild and on a repaint, so it has to give the same
// result however often it runs. Derived versions call it first and then overrule single options,
// such as legend or grid, inside their own edit bracket.
void TKivChartBasePresenter::ApplyChartOptions(TKivBaseChart* pChart) {
  const bool grid = fOptions->GetChartShowGrid();
  pChart->BeginEdit();
  pChart->setOption(coThreeD, fOptions->GetChart3D());
  pChart->setOption(coLegend, fOptions->GetChartShowLegend());
  // The general grid switch has to be on as well; alone, the switch of one direction shows
  // nothing.
  pChart->setOption(coVerticalGrid, grid && fOptions->GetChartVerticalGrid());
  pChart->setOption(coHorizontalGrid, grid && fOptions->GetChartHorizontalGrid());
  pChart->setOption(coAntialias, true);
  pChart->setOption(coDarkMode, fOptions->IsDarkMode());
  // File counts are whole numbers without a unit. The other modes allow up to two decimals and
  // carry the unit found for the displayed element.
  if (!Is(fOptions->GetViewMode(), TViewType::vt_Files))
    pChart->Set_AxisYFormat("{#,##0.##}" + UnitSuffix(GetChartSizeUnit()));
  else pChart->Set_AxisYFormat("{#,##0}");
  // The gradient needs both the option and an element to show; an empty chart gets the plain
  // background.
  if (GetCurrentHierarchicalObject() && fOptions->GetChartShowGradient()) {
    if (fOptions->IsDarkMode()) pChart->setBackground(0xFF122C53, 0xFF000000);
    else pChart->setBackground(0xFFFFFFFF, 0xFFC7DEF5);
  } else ApplyPlainBackground(pChart);
  pChart->SetFontSize(static_cast<float>(std::abs(pChart->font().pointSizeF())));
  pChart->EndEdit();
}

void TKivChartBasePresenter::ApplyPlainBackground(TKivBaseChart* pChart) {
  const TArgb c = fOptions->IsDarkMode() ? 0xFF1F1F1F : 0xFFFFFFFF;
  // The same colour at both ends makes the gradient a flat area.
  pChart->setBackground(c, c);
}

// Finds one unit for the whole chart. The value of the displayed element is formatted and the unit
// the formatter reports back is taken, so all parts are drawn in the unit that suits their sum.
// Without an element or root there is nothing to format, and the configured unit is used, or
// megabytes if that is not a fixed one.
TSizeUnit TKivChartBasePresenter::GetChartSizeUnit(const Ref<IHierarchicalElement>& pElement) {
  Ref<IHierarchicalElement> element = pElement ? pElement : GetCurrentHierarchicalObject();
  if (!element || !element->GetRoot()) return FixedOr(fOptions->GetSizeUnit(), TSizeUnit::suMega);
  TShellColumnId column = fOptions->GetDefaultViewTypeForPercent();
  // In a comparison the bars show changes, which can be far smaller than the sizes themselves, so
  // the unit is taken from the change and not from the size.
  if (RootHas(element, TRootState::rsCompared) && fOptions->GetShowSizeChangesIfCompared())
    column = Is(fOptions->GetViewMode(), TViewType::vt_Percent) ? VT(TViewType::vt_SizeChangePercent)
                                                               : VT(TViewType::vt_SizeChange);
  const int64_t value = THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(element), column,
                                                                fOptions->GetFilteredViewType());
  TSizeUnit used = TSizeUnit::suByte;
  fOptions->GetSizeFormat().FormatValue(value, used);
  return used;
}

// Converts a raw value to the number plotted. File counts go in unchanged; sizes are scaled with
// fSizeFormat, whose unit the rebuild has to set before the first value is added.
double TKivChartBasePresenter::ChartValue(int64_t pValue, const TShellColumnId& pColumn) const {
  if (Is(pColumn, TViewType::vt_Files)) return static_cast<double>(pValue);
  return fSizeFormat.FormatValue(pValue);
}

int TKivChartBasePresenter::GetZoom() { return fChart ? fChart->Get_Zoom() : 100; }

void TKivChartBasePresenter::SetZoom(int pZoom) {
  // Makes ZoomChanged ignore the change that this call causes. A zoom set here is therefore
  // neither limited nor stored in fInternalZoom.
  TFlagScope updating{fUpdating};
  GetChart()->Set_Zoom(pZoom);
}

// Reached through the control's OnPropertyChanged. It pulls the zoom back into the allowed range
// and remembers it; the flag keeps its own Set_Zoom from entering it again.
void TKivChartBasePresenter::ZoomChanged() {
  if (fUpdating) return;
  TFlagScope updating{fUpdating};
  TKivBaseChart* chart = GetChart();
  if (chart->Get_Zoom() > GetMaxZoom()) chart->Set_Zoom(GetMaxZoom());
  else if (chart->Get_Zoom() < GetMinZoom()) chart->Set_Zoom(GetMinZoom());
  fInternalZoom = chart->Get_Zoom();
}

// Here pValue gives a direction rather than a target, except for 100, which restores normal zoom.
// A single percent may not change the number of segments per interval, so the zoom moves on
// percent by percent until that number differs or a limit is passed. From 100 with pValue 110 it
// tries 101, 102 and so on; if the number first changes at 107, the zoom stays at 107.
void TKivChartBasePresenter::StepBarChartZoom(int pValue) {
  TFlagScope updating{fUpdating};
  TKivBaseChart* chart = GetChart();
  if (pValue == 100) {
    fInternalZoom = 100;
    chart->Set_Zoom(100);
    return;
  }
  const int step = fInternalZoom < pValue ? 1 : -1;
  const int first = chart->Get_SegmentsPerInterval();
  for (;;) {
    fInternalZoom += step;
    chart->Set_Zoom(fInternalZoom);
    if (fInternalZoom > GetMaxZoom() || fInternalZoom < GetMinZoom()) break;
    if (chart->Get_SegmentsPerInterval() != first) break;
  }
}

void TKivChartBasePresenter::ColorizeSegment(int pIndex) {
  const TColor colour = fOptions->GetChartColorizeColor();
  // The pending colour is withdrawn on each way out, including exceptions, so one pick does not
  // colour a second segment later.
  struct TReset {
    TKIVVedoZaredGlobalOptions& Options;
    ~TReset() { Options.SetChartColorizeColor(clNoColor); }
  } reset{*fOptions};
  if (colour == clNoColor) return;
  GetChart()->Series()->SetSegmentColor(pIndex, Argb(colour));
  // The two special segments have options of their own: -2 is free space, -1 the collected others.
  // Ordinary segments go to StoreSegmentColor, which derived classes may store differently.
  if (pIndex == -2) fOptions->SetChartFreeSpaceColor(colour);
  else if (pIndex == -1) {
    fOptions->SetChartOtherSliceColor(colour);
    GetChart()->Series()->Get_OthersSegment().Color = Argb(colour);
  } else StoreSegmentColor(pIndex);
  GetChart()->EndEdit();
}

void TKivChartBasePresenter::StoreSegmentColor(int pIndex) {
  // With no palette in the options ChartColors supplies a substitute, which must not be saved as
  // if the user had chosen it.
  if (fOptions->GetChartColor().empty() || pIndex < 0) return;
  Ref<TKivColorList> palette = ChartColors(*fOptions);
  palette->SetItem(pIndex, fOptions->GetChartColorizeColor());
  fOptions->SetChartColor(palette->Items());
}

// Copies the picture only. Presenters that can supply text handle ctmText themselves and come here
// for the remaining modes.
bool TKivChartBasePresenter::CopyToClipboard(TCopyToClipBoardMode pMode) {
  if (pMode == TCopyToClipBoardMode::ctmText)
    throw EUnknownEnumException(Format("Unexpected flag found for enum type %s: %s", {"TCopyToClipBoardMode", "ctmText"}));
  GetChart()->ExportToClipBoard();
  return true;
}

// Destroys the control at once instead of leaving it to its parent. It is first told to drop its
// handlers, which point to this presenter. With fChart null afterwards, the next GetChart builds
// and configures a new control.
void TKivChartBasePresenter::ReleaseOleControl() {
  if (!fChart) return;
  fChart->DisposeControl();
  fChart->hide();
  fChart->setParent(nullptr);
  delete fChart.data();
  fChart = nullptr;
}

void TKivChartBasePresenter::Navigate(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return;
  // The manager is told about the new element and not this chart, so the change reaches the chart
  // by the same path as a selection made elsewhere.
  if (Ref<TChartElementManager> manager = GetPresenterManager()) manager->SetCurrentHierarchicalObject(pElement);
}

// Renders the chart into a picture file. From a worker thread the call is repeated on the main
// thread, where the control lives, while the worker waits. The result is false for an unsupported
// suffix, a size below one pixel or a failed write; in the last case fLastExportError holds the
// reason.
bool TKivChartBasePresenter::ExportToFile(const TChartExportOptions& pOptions) {
  if (!IsMainThread()) {
    bool result = false;
    std::exception_ptr failure;
    Ref<TKivChartBasePresenter> self(this);
    TMainThreadQueue::Synchronize([&] {
      try {
        result = self->ExportToFile(pOptions);
      } catch (...) {
        // An exception is carried back to the waiting thread and thrown there, so it reaches the
        // caller that asked for the export and does not run through the main thread's queue.
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return result;
  }
  fLastExportError.clear();
  // The folder to export is shown in the same control as the user's view. That is why the
  // manager's current element is displayed again at the end.
  if (pOptions.RootFolder) TChartBasePresenter::Update(pOptions.RootFolder, TUpdateLevel::ualFull);
  auto showCurrentAgain = [&] {
    if (Ref<TChartElementManager> manager = GetPresenterManager())
      if (Ref<IHierarchicalElement> current = manager->GetCurrentHierarchicalObject())
        TChartBasePresenter::Update(current, TUpdateLevel::ualFull);
  };
  const QString suffix = QFileInfo(QString::fromStdString(pOptions.FilePath)).suffix().toLower();
  if (suffix != "png" && suffix != "jpg" && suffix != "jpeg" && suffix != "bmp" && suffix != "gif") return false;
  TKivBaseChart* chart = GetChart();
  const QSize size = GetExportSize(pOptions, chart);
  if (size.width() < 1 || size.height() < 1) return false;
  const bool paper = pOptions.MediaType == TMediaType::cmPrinter || pOptions.MediaType == TMediaType::cmPDF;
  const bool noGui = TKIVCommonGlobalOptions::NoGUIMode();
  const float fontSize = static_cast<float>(std::abs(chart->font().pointSizeF()));
  bool result = false;
  try {
    if (paper) {
      // Enlarges the font for paper in relation to the screen resolution: at 96 dots per inch the
      // factor is 254 / 96, about 2.65, so 10 points become about 26.5. The lower bound of 1 keeps
      // the division defined.
      const double scale = 254.0 / std::max(1, chart->logicalDpiX());
      chart->SetFontSize(static_cast<float>(fontSize * scale));
      chart->setOption(coAnimations, false);
    }
    if (chart->Kind() == TKivBaseChart::TKind::Bar && noGui) {
      chart->setOption(coAnimations, false);
      // Nobody can scroll without a user interface, so all bars have to fit into the one picture.
      chart->Set_SegmentsPerInterval(chart->Series()->Get_ValueCount());
    }
    // Its destructor runs before the catch block and before the current element is shown again, so
    // font and animations are back in place whether the writing succeeded or not.
    struct TRestore {
      TKivBaseChart* Chart;
      bool Paper, NoGui;
      float FontSize;
      ~TRestore() {
        if (Paper) {
          Chart->SetFontSize(FontSize);
          Chart->setOption(coAnimations, true);
        }
        if (NoGui) Chart->setOption(coAnimations, true);
      }
    } restore{chart, paper, noGui, fontSize};
    chart->ExportWithResolution(pOptions.FilePath, size.width(), size.height());
    result = true;
  } catch (const std::runtime_error& e) {
    // The writing failed (folder missing, disk full): told, nothing half-written is left.
    fLastExportError = e.what();
  }
  showCurrentAgain();
  return result;
}

// ---- Size-array pies ----

bool TSizeArrayPieBaseChartPresenter::IsExtensionChart() {
  // The two extension charts are recognised by their presenter key; a chart with any other key is
  // treated as one by users.
  const std::string key = TPresenterIDHelper::ToKey(GetPresenterID());
  return key == "ExtensionsPieChart" || key == "ExtensionsBarChart";
}

// The one place where a key becomes a caption. Hint has to reverse it, because the array knows
// only the raw key.
std::string TSizeArrayPieBaseChartPresenter::GetKeyCaption(const std::string& pKey) {
  return pKey.empty() || pKey == "." ? Tr("(none)") : pKey;
}

std::string TSizeArrayPieBaseChartPresenter::GetNotActivatedMessage() {
  return Tr("The option to create these statistics is currently not activated.");
}

void TSizeArrayPieBaseChartPresenter::SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) {
  // The group opened by a double click belongs to the folder shown so far, so a new folder starts
  // at the group level.
  fFilterGroup.clear();
  TKivChartBasePresenter::SetCurrentHierarchicalObject(pElement);
}

TKivBaseChart* TSizeArrayPieBaseChartPresenter::NewChartControl() { return new TKivPieChart; }

// Leaves fArray null when the element is missing, being removed or has no statistics.
// SetChartTitle takes null as "not activated" and shows a message instead of a title.
void TSizeArrayPieBaseChartPresenter::FetchSizeArray() {
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (IsRemoving(element)) {
    fArray = nullptr;
    return;
  }
  Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(element);
  if (!provider) {
    fArray = nullptr;
    return;
  }
  fArray = IsExtensionChart() ? provider->GetExtensionSizeArray() : provider->GetUserSizeArray();
}

void TSizeArrayPieBaseChartPresenter::PrepareChart(TSizeUnit& pUnit) {
  GetChart()->Reset();
  FetchSizeArray();
  // The order of this list fixes the slice indices: slice n stands for fKeys[n] until the next
  // rebuild.
  fKeys = fArray ? fArray->GetKeys(true) : std::vector<std::string>{};
  pUnit = fOptions->GetSizeUnit();
  // An automatic unit would let values scale differently from one another, so it is replaced by
  // one unit for the whole chart.
  if (pUnit == TSizeUnit::suAuto) pUnit = GetChartSizeUnit();
}

// True while slices stand for file type groups. Once a group is opened fFilterGroup is set, this
// turns false, and the slices are single extensions again. Methods that translate an index have to
// ask it first, to choose between fGroupedKeys and fKeys.
bool TSizeArrayPieBaseChartPresenter::GroupedView() {
  return IsExtensionChart() && fOptions->GetGroupExtensionsByFileType() && fFilterGroup.empty();
}

// The size of a slice comes from the column used for percentages, while the label shows the column
// of the view mode, so the two may differ. With the legend hidden the label also carries the name,
// for example "Documents", then "1.2 GB", then the percentage that the chart puts in for
// #PERCENT{P1}.
void TSizeArrayPieBaseChartPresenter::AddSegment(const Ref<ICustomAssocSizeArray>& pArray, const std::string& pKey,
                                                 const std::string& pName, int pIndex) {
  const TShellColumnId percent = fOptions->GetDefaultViewTypeForPercent();
  const TShellColumnId mode = fOptions->GetViewMode();
  const double value = ChartValue(pArray->GetValue(pKey, percent), percent);
  std::string label;
  if (!Is(mode, TViewType::vt_Percent)) {
    label = pArray->GetFormattedString(pKey, mode);
    // The word is added only if the size format does not always include the unit; otherwise it
    // would stand there twice.
    if (Is(mode, TViewType::vt_Files) && fOptions->GetSizeFormat().IncludeUnit < TIncludeUnit::iuAlways)
      label += " " + Tr("Files");
  }
  if (!label.empty()) label += kCRLF;
  label += "#PERCENT{P1}";
  if (!fOptions->GetChartShowLegend()) label = pName + kCRLF + label;
  TColor colour = ChartColors(*fOptions)->GetItem(pIndex);
  // A colour the user gave to this name wins over the palette colour of its position, so the name
  // keeps it when the order changes.
  if (Ref<TSliceColorDictionary> custom = fOptions->GetCustomSliceColors()) {
    TColor own;
    if (custom->TryGetValue(pName, own)) colour = own;
  }
  GetChart()->Series()->AddValueWithLabel(value, pIndex, pName, Argb(colour), label);
}

// Sums the extensions by file type group and draws one slice per group. False means that grouping
// is not in force or no groups exist, and the caller then draws the single keys.
bool TSizeArrayPieBaseChartPresenter::FillGrouped() {
  if (!GroupedView()) return false;
  fGroupDictionary = Make<TExtensionSizeArray>(TAssocSizeArrayOptions{}, nullptr);
  fGroupFilterPatternDictionary.clear();
  Ref<IFileTypeGroups> groups = fOptions->GetFileTypes();
  if (!groups) return false;
  // Collects the search pattern of each group while its sizes are summed, indexed by group number.
  // Keys ".doc" and ".txt" in one group give "*.doc;*.txt", which GetSearchPatterns returns later
  // when that slice is selected.
  std::vector<std::string> builders(static_cast<size_t>(groups->Count()));
  auto* dictionary = dynamic_cast<TCustomAssocSizeArray*>(fGroupDictionary.Get());
  TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(
      fArray,
      [&](const std::string& pKey, int32_t pGroupIndex, bool) {
        Ref<IFileTypeGroup> group = groups->GetItem(pGroupIndex);
        Ref<IBasicSizeData> data;
        if (!group || !fArray->TryGetValue(pKey, data) || !data) return;
        // The key is the caption of the group, so the values of all its extensions add up in one
        // entry.
        dictionary->AddValues(group->GetCaption(), data->GetSize(), data->GetAllocated(), data->GetFiles());
        std::string& builder = builders[static_cast<size_t>(pGroupIndex)];
        if (!builder.empty()) builder += ";";
        builder += "*" + pKey;
      },
      true, groups);
  for (int i = 0; i < groups->Count(); ++i)
    if (Ref<IFileTypeGroup> group = groups->GetItem(i))
      fGroupFilterPatternDictionary[group->GetCaption()] = builders[static_cast<size_t>(i)];
  fGroupedKeys = fGroupDictionary->GetKeys(true);
  for (size_t i = 0; i < fGroupedKeys.size(); ++i)
    AddSegment(fGroupDictionary, fGroupedKeys[i], fGroupedKeys[i], static_cast<int>(i));
  return true;
}

// Without an open group each key belongs. If the group has since vanished from the options none
// does, and the chart stays without slices.
bool TSizeArrayPieBaseChartPresenter::KeyBelongsToFilterGroup(const std::string& pKey) {
  if (fFilterGroup.empty()) return true;
  Ref<IFileTypeGroups> groups = fOptions->GetFileTypes();
  Ref<IFileTypeGroup> group = groups ? groups->FindByCaption(fFilterGroup) : nullptr;
  if (!group) return false;
  // The same assignment as the grouped fill: a catch-all group holds what no other group took.
  bool belongs = false;
  Ref<ICustomAssocSizeArray> one = Make<TExtensionSizeArray>(TAssocSizeArrayOptions{}, nullptr);
  // The numbers are placeholders: the array exists only to send a single key through the grouping,
  // and what counts is the group index the callback receives.
  dynamic_cast<TCustomAssocSizeArray*>(one.Get())->AddValues(pKey, 1, 1, 1);
  TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(
      one, [&](const std::string&, int32_t pGroupIndex, bool) { belongs |= groups->GetItem(pGroupIndex).Get() == group.Get(); },
      true, groups);
  return belongs;
}

void TSizeArrayPieBaseChartPresenter::FillKeys() {
  // The index remains the position in fKeys even when keys are left out. If only the keys 0 and 2
  // belong to the open group, their slices have the indices 0 and 2, so clicks, colours and
  // selections still find the right key.
  for (size_t i = 0; i < fKeys.size(); ++i)
    if (KeyBelongsToFilterGroup(fKeys[i])) AddSegment(fArray, fKeys[i], GetKeyCaption(fKeys[i]), static_cast<int>(i));
}

// Replaces the title by a message if there are no statistics. Otherwise a line is added to the
// common title: the kind of chart, followed by the open group or by the reason why the folder
// shows nothing.
void TSizeArrayPieBaseChartPresenter::SetChartTitle() {
  TKivBaseChart* chart = GetChart();
  if (!fArray) {
    chart->Set_Title(GetNotActivatedMessage());
    return;
  }
  TKivChartBasePresenter::SetChartTitle();
  std::string subtitle = IsExtensionChart() ? Tr("Extensions") : Tr("Users");
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (!fFilterGroup.empty()) subtitle += ": " + fFilterGroup;
  else if (fArray->GetCount(true) == 0) {
    const bool link = element && element->GetAttributes().Contains(TAttributes::ReparsePoint);
    subtitle += ": " + (link ? Tr("This folder is a symbolic link. For links to external targets, you can enable the "
                                  "option to follow these links in the Options dialog.")
                             : Tr("This folder is empty"));
  }
  chart->Set_Title(chart->Get_Title() + " " + kCRLF + " (" + subtitle + ")");
  // Going up is possible out of an open group even at the topmost folder, since Click leaves the
  // group before it moves to the parent.
  chart->setOption(coNavigateUp, !fFilterGroup.empty() || (element && element->GetParent()));
}

void TSizeArrayPieBaseChartPresenter::_UpdateChartInternal() {
  if (IsCancellationRequested()) return;
  TKivBaseChart* chart = GetChart();
  std::vector<int> selection;
  const bool keep = fKeepSelection;
  // Selection and threshold are read here because the base call below resets the control.
  if (keep) selection = chart->Get_Selected();
  const double threshold = chart->Get_Threshold();
  TKivChartBasePresenter::_UpdateChartInternal();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (IsRemoving(element)) fGroupDictionary = nullptr;
  chart->BeginEdit();
  // Ends the edit and applies the options on each way out of the block, also on the early returns
  // for a missing element or missing data.
  struct TEnd {
    TKivChartBasePresenter* Presenter;
    TKivBaseChart* Chart;
    ~TEnd() {
      Chart->EndEdit();
      Presenter->ApplyChartOptions(Chart);
    }
  };
  {
    TEnd end{this, chart};
    if (!element) return;
    PrepareChart(fSizeFormat.SizeUnit);
    SetChartTitle();
    if (!fArray || fArray->GetCount(true) == 0) return;
    // With grouping switched off in the options there is no group level to return to, so an open
    // group is dropped.
    if (!fOptions->GetGroupExtensionsByFileType()) fFilterGroup.clear();
    if (!FillGrouped()) FillKeys();
    TOthersSegmentProperties& others = chart->Series()->Get_OthersSegment();
    // The limit of 1000 values, with its message, applies only where a user interface exists;
    // without one it is not set here.
    if (!TKIVCommonGlobalOptions::NoGUIMode()) {
      others.TooManyValuesMessage =
          Format(Tr("Folder \"%s\" can not be displayed as pie chart because it contains more than %d values."),
                 {element->GetFullPath(), 1000});
      others.ValueLimit = 1000;
    }
    chart->Series()->Sort(Is(fOptions->GetSortBy(), TViewType::vt_Name) ? 0 : 2,
                          Is(fOptions->GetSortBy(), TViewType::vt_Name) ? 0 : 1);
    others.LabelFormat = fOptions->GetChartShowLegend() ? "#PERCENT{P1}" : Tr("Others") + kCRLF + "#PERCENT{P1}";
    others.Caption = Tr("Others");
    others.Color = Argb(fOptions->GetChartOtherSliceColor());
    others.CannotBeDrawnMessage = Tr("Pie chart can not be drawn");
  }
  chart->Set_Threshold(static_cast<double>(fOptions->GetChartOtherSliceValue()));
  chart->Series()->Get_OthersSegment().FurtherNumber = 10;
  if (keep) {
    // Overrides the default threshold set just above, so an update of the same folder does not
    // undo the one in effect. The selection is put back last, when the slices exist again.
    chart->Set_Threshold(threshold);
    chart->Set_Selected(selection);
  }
}

// Builds the hint text, and passes the bare caption to the control with SetHint. The collected
// slice has no key and is described from the event alone; the others are looked up again in the
// array, so that their exact value can be formatted with its own unit instead of the rounded chart
// value.
void TSizeArrayPieBaseChartPresenter::Hint(TKivHintEvent& pEvent) {
  TKivBaseChart* chart = GetChart();
  if (pEvent.NoHint || pEvent.Index < -1) {
    chart->SetHint("");
    return;
  }
  chart->SetHint(pEvent.Text);
  if (pEvent.Index == -1) {
    // The event's value was scaled when the slices were added, so only the unit is appended and
    // nothing is converted again.
    std::string text = Tr("Others") + kCRLF + FormatGrouped(pEvent.Value);
    text += Is(fOptions->GetViewMode(), TViewType::vt_Files) ? " " + Tr("Files") : UnitSuffix(fSizeFormat.SizeUnit);
    text += kCRLF + QString::number(pEvent.Percentage, 'f', 1).toStdString() + " %";
    pEvent.Text = text;
    chart->SetHint(Tr("Others"));
    return;
  }
  const std::string caption = pEvent.Text;
  Ref<ICustomAssocSizeArray> array = GroupedView() ? fGroupDictionary : fArray;
  std::string key = caption;
  if (!GroupedView() && caption == Tr("(none)"))
    for (const std::string& k : fKeys)
      if (k.empty() || k == ".") key = k;
  TSizeFormat format = fOptions->GetSizeFormat();
  format.IncludeUnit = TIncludeUnit::iuAlways;
  std::string text = caption;
  if (array) {
    const TShellColumnId percent = fOptions->GetDefaultViewTypeForPercent();
    const int64_t value = array->GetValue(key, percent);
    text += kCRLF + (Is(percent, TViewType::vt_Files) ? FormatGrouped(static_cast<double>(value)) + " " + Tr("Files")
                                                      : format.Format(value));
  }
  text += kCRLF + QString::number(pEvent.Percentage, 'f', 1).toStdString() + " %";
  pEvent.Text = text;
}

// A double click beside the slices goes one level up: out of an open group first, and to the
// parent folder if none is open. A double click on a group slice opens that group. The index is
// compared with fGroupedKeys, because the special slices have negative indices and no group.
void TSizeArrayPieBaseChartPresenter::Click(TKivMouseEvent& pEvent) {
  fObservable->Notify(Ref<ISizeDataSelection>(this), TElementOperation::tvoChanged);
  if (fShellAnchor) fShellAnchor->setVisible(false);
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (pEvent.DoubleClick && pEvent.NoSegment) {
    if (!fFilterGroup.empty()) {
      fFilterGroup.clear();
      UpdateChart();
    } else if (element && element->GetParent()) Navigate(element->GetParent());
  } else if (pEvent.DoubleClick && IsExtensionChart() && fArray && fFilterGroup.empty() &&
             fOptions->GetGroupExtensionsByFileType() && pEvent.Index >= 0 &&
             pEvent.Index < static_cast<int>(fGroupedKeys.size())) {
    // Setting the filter is what ends the grouped view; the rebuild then fills the chart with the
    // extensions of this group.
    fFilterGroup = fGroupedKeys[static_cast<size_t>(pEvent.Index)];
    UpdateChart();
  }
  try {
    if (!pEvent.NoSegment && fOptions->GetChartColorizeColor() != clNoColor) ColorizeSegment(pEvent.Index);
  } catch (...) {
    fOptions->SetChartColorizeColor(clNoColor);
    throw;
  }
  // Also reached after a click beside the slices, so such a click cancels a pending colour.
  fOptions->SetChartColorizeColor(clNoColor);
  if (pEvent.Button == Qt::RightButton && fPopupMenu) fPopupMenu->popup(QCursor::pos());
}

// Stores the colour by name and not by palette position. The caption written here is the one
// AddSegment looks up, so it must be built in the same way for grouped and single keys.
void TSizeArrayPieBaseChartPresenter::StoreSegmentColor(int pIndex) {
  Ref<TSliceColorDictionary> custom = fOptions->GetCustomSliceColors();
  if (!custom || pIndex < 0) return;
  const std::vector<std::string>& keys = GroupedView() ? fGroupedKeys : fKeys;
  if (pIndex >= static_cast<int>(keys.size())) return;
  const std::string& key = keys[static_cast<size_t>(pIndex)];
  custom->AddOrSetValue(GroupedView() ? key : GetKeyCaption(key), fOptions->GetChartColorizeColor());
}

// Translates the selected indices into size data through the list that is on display. Negative
// indices are skipped, since the collected others have no single entry in the array.
std::vector<Ref<IBasicSizeData>> TSizeArrayPieBaseChartPresenter::GetSelectedItems() {
  std::vector<Ref<IBasicSizeData>> result;
  if (!fChart) return result;
  for (int index : fChart->Get_Selected()) {
    if (index < 0) continue;
    Ref<IBasicSizeData> data;
    if (GroupedView() && fGroupDictionary && index < static_cast<int>(fGroupedKeys.size()))
      fGroupDictionary->TryGetValue(fGroupedKeys[static_cast<size_t>(index)], data);
    else if (fArray && index < static_cast<int>(fKeys.size()))
      fArray->TryGetValue(fKeys[static_cast<size_t>(index)], data);
    if (data) result.push_back(data);
  }
  return result;
}

bool TSizeArrayPieBaseChartPresenter::HasSearchExpression() { return fChart && !fChart->Get_Selected().empty(); }

// Joins the selected slices into one pattern list separated by semicolons. The extensions ".doc"
// and ".txt" give "*.doc;*.txt"; a group contributes the list prepared by FillGrouped, and user
// names are taken as they are. Groups without a pattern are left out so that no empty item arises.
std::string TSizeArrayPieBaseChartPresenter::GetSearchPatterns() {
  std::vector<std::string> patterns;
  if (!fChart) return {};
  for (int index : fChart->Get_Selected()) {
    if (index < 0) continue;
    if (GroupedView()) {
      if (index < static_cast<int>(fGroupedKeys.size())) {
        const std::string& text = fGroupFilterPatternDictionary[fGroupedKeys[static_cast<size_t>(index)]];
        if (!text.empty()) patterns.push_back(text);
      }
    } else if (index < static_cast<int>(fKeys.size())) {
      const std::string caption = GetKeyCaption(fKeys[static_cast<size_t>(index)]);
      patterns.push_back(IsExtensionChart() ? "*" + caption : caption);
    }
  }
  std::string result;
  for (const std::string& p : patterns) result += (result.empty() ? "" : ";") + p;
  return result;
}

// ---- Folder charts ----

void TKivFoldersChartBasePresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement,
                                                    TElementOperation pOperation) {
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pElement);
  if (!element) return;
  // A change matters only for a direct child of the displayed folder, since only those have a
  // segment here. Other operations go to the base class with their element untested.
  if (pOperation == TElementOperation::tvoChanged) {
    Ref<IHierarchicalElement> parent = element->GetParent();
    if (!parent || !TGenerics::IsSameObject(parent, GetCurrentHierarchicalObject())) return;
  }
  TKivChartBasePresenter::DoUpdateElement(pElement, pOperation);
}

Ref<IHierarchicalElement> TKivFoldersChartBasePresenter::FolderAt(int pIndex) const {
  // The special segments -1 and -2 and indices from an earlier, longer list all end here as null,
  // so callers have to test the result.
  if (pIndex < 0 || pIndex >= static_cast<int>(fCurrentChartFolders.size())) return nullptr;
  return fCurrentChartFolders[static_cast<size_t>(pIndex)];
}

void TKivFoldersChartBasePresenter::SortBy(const TShellColumnId& pColumn) {
  if (!fChart) return;
  if (Is(pColumn, TViewType::vt_Name)) fChart->Series()->Sort(0, 0);
  else fChart->Series()->Sort(2, 1);
}

// Rebuilds the folder list and the series. Subfolders and file collections are tried first; single
// files are read only if there are none. The list is sorted before the series is filled, because
// the position in fCurrentChartFolders becomes the segment index. Sorting for display comes later
// and leaves the indices alone.
void TKivFoldersChartBasePresenter::_UpdateChartInternal() {
  TKivChartBasePresenter::_UpdateChartInternal();
  fCurrentChartFolders.clear();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  TKivBaseChart* chart = GetChart();
  if (IsRemoving(element)) {
    chart->setOption(coNavigateUp, false);
    return;
  }
  SetChartTitle();
  chart->BeginEdit();
  fSizeFormat = fOptions->GetSizeFormat();
  if (fSizeFormat.SizeUnit == TSizeUnit::suAuto) fSizeFormat.SizeUnit = GetChartSizeUnit();
  fSizeFormat.IncludeUnit = TIncludeUnit::iuAlways;
  std::vector<Ref<IHierarchicalElement>> list;
  // Collects the children of the given kinds. A wait of 0 blocks until the result is there;
  // otherwise false means that the time ran out, and the list stays as it was. A missing future
  // counts as finished with nothing found.
  auto collect = [&](THierarchicalObjectTypes pKinds, std::chrono::milliseconds pWait) {
    auto future = element->GetEnumeratorFiltered(
        TRecursionLevel::Create(VT(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, false, pKinds, nullptr));
    if (!future) return true;
    Ref<IEnumerator<Ref<IHierarchicalElement>>> items;
    if (pWait.count() > 0) {
      if (future->TryGetValue(static_cast<uint32_t>(pWait.count()), items) != TTaskStatus::Completed) return false;
    } else items = future->GetValue();
    while (items && items->MoveNext())
      if (Ref<IHierarchicalElement> item = items->GetCurrent()) list.push_back(item);
    return true;
  };
  collect(THierarchicalObjectTypes{THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection},
          std::chrono::milliseconds(0));
  // Entered only if the folder reports files but has no folders to show. This runs on the main
  // thread, so the wait is limited to three seconds to keep the window from hanging on a slow
  // read.
  if (list.empty() && element->GetPlainValue(VT(TViewType::vt_Files)) > 0 &&
      !collect(THierarchicalObjectTypes{THierarchicalObjectType::htFile}, std::chrono::milliseconds(3000))) {
    // The files are still being read: shown as loading, asked again in a second.
    chart->Set_Title(Tr("Loading"));
    Ref<TKivFoldersChartBasePresenter> self(this);
    QTimer::singleShot(1000, [self] {
      if (!self->IsCancellationRequested()) self->UpdateChart();
    });
    chart->EndEdit();
    ApplyChartOptions(chart);
    return;
  }
  // Any order other than by size, so also the one by name, uses the allocated size here. This sort
  // decides which folders come first for colours, labels and the pie's threshold, not how the
  // series is finally arranged.
  const TShellColumnId column =
      Is(fOptions->GetSortBy(), TViewType::vt_Size) ? VT(TViewType::vt_Size) : VT(TViewType::vt_Allocated);
  // Sizes grow while a scan runs: each is read once, since a comparison that changes its answer
  // in the middle of a sort sends the sort past the ends of the list.
  struct TKeyed {
    int64_t Size;
    std::string Text;
    Ref<IHierarchicalElement> Item;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(list.size());
  for (Ref<IHierarchicalElement>& item : list) {
    TKeyed entry{0, {}, std::move(item)};
    // From here on the comparison works with the stored Size and leaves the changing element
    // alone, except for the name that settles a tie.
    THierarchicalComparer::GetSortKey(Ref<IHierarchicalBase>(entry.Item), column, entry.Size, entry.Text);
    keyed.push_back(std::move(entry));
  }
  // Largest first; equal sizes by name.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
    if (a.Size != b.Size) return a.Size > b.Size;
    return THierarchicalComparer::Compare(Ref<IHierarchicalBase>(a.Item), Ref<IHierarchicalBase>(b.Item),
                                          VT(TViewType::vt_Name), false) < 0;
  });
  list.clear();
  for (TKeyed& entry : keyed) list.push_back(std::move(entry.Item));
  // Has to be in place before FillSeries, which takes its folders from this member and not from a
  // parameter.
  fCurrentChartFolders = std::move(list);
  FillSeries(chart->Series());
  if (fCurrentChartFolders.empty()) {
    const bool link = element->GetAttributes().Contains(TAttributes::ReparsePoint);
    chart->Set_Title(chart->Get_Title() + kCRLF + "(" +
                     (link ? Tr("This folder is a symbolic link. For links to external targets, you can enable the "
                                "option to follow these links in the Options dialog.")
                           : Tr("This folder is empty")) +
                     ")");
  }
  SortBy(fOptions->GetSortBy());
  chart->EndEdit();
  ApplyChartOptions(chart);
}

// The valid range begins at -2, because free space and the collected others have hints too. These
// two are described from the event's value and percentage; a folder supplies its own texts.
void TKivFoldersChartBasePresenter::Hint(TKivHintEvent& pEvent) {
  TKivBaseChart* chart = GetChart();
  if (pEvent.Index < -2 || pEvent.Index >= static_cast<int>(fCurrentChartFolders.size()) || pEvent.NoHint) {
    chart->SetHint("");
    return;
  }
  const TShellColumnId mode = fOptions->GetViewMode();
  const bool percentMode = Is(mode, TViewType::vt_Percent);
  auto special = [&](const std::string& pCaption) {
    std::string text = pCaption + kCRLF;
    if (!percentMode) {
      text += Is(mode, TViewType::vt_Files) ? FormatGrouped(pEvent.Value) + " " + Tr("Files")
                                            : fOptions->GetSizeFormat().Format(static_cast<int64_t>(pEvent.Value));
      // The pie receives unscaled values, so the event's value can be formatted like any size in
      // bytes. The percentage is rounded to a whole number: 12.6 becomes "13 %".
      text += kCRLF;
    }
    text += FormatGrouped(pEvent.Percentage) + " %";
    pEvent.Text = text;
    chart->SetHint(pCaption);
  };
  if (pEvent.Index == -1) return special(Tr("Others"));
  if (pEvent.Index == -2) return special(Tr("Free Space"));
  Ref<IHierarchicalElement> element = FolderAt(pEvent.Index);
  if (!element) return;
  if (fOptions->GetChartShowLongTooltips()) pEvent.Text = element->GetFormattedString(VT(TViewType::vt_LongHintText));
  else {
    // The pie leaves the names of its later slices empty, so the name is fetched when it is
    // needed.
    if (pEvent.Text.empty()) pEvent.Text = element->GetFormattedString(VT(TViewType::vt_Name));
    pEvent.Text += kCRLF;
    if (!percentMode)
      pEvent.Text += GetFilteredFormattedString(Ref<IMetaDataFormatter>(element), mode, fOptions->GetFilteredViewType()) +
                     kCRLF;
    pEvent.Text += FormatGrouped(pEvent.Percentage) + " %";
  }
  chart->SetHint(element->GetFormattedString(VT(TViewType::vt_DisplayPath)));
}

void TKivFoldersChartBasePresenter::Click(TKivMouseEvent& pEvent) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  // A right click also ends the colour pick, since this runs on each return.
  struct TReset {
    TKIVVedoZaredGlobalOptions& Options;
    ~TReset() { Options.SetChartColorizeColor(clNoColor); }
  } reset{*fOptions};
  if (pEvent.Button != Qt::LeftButton) {
    // Any button but the left opens the menu. The shell entry is shown only if the option allows
    // it and a folder is displayed.
    if (fShellAnchor) fShellAnchor->setVisible(fOptions->ShowExplorerContextMenuInCharts() && current);
    if (fPopupMenu) fPopupMenu->popup(GetChart()->mapToGlobal(QPoint(pEvent.X, pEvent.Y)));
    return;
  }
  if (!pEvent.NoSegment && fOptions->GetChartColorizeColor() != clNoColor) ColorizeSegment(pEvent.Index);
  if (!pEvent.DoubleClick || !current) return;
  if (pEvent.NoSegment) {
    if (Ref<IHierarchicalElement> parent = current->GetParent()) Navigate(parent);
    return;
  }
  // Free space and the collected others cannot be opened.
  if (pEvent.Index < 0) return;
  Ref<IHierarchicalElement> target = FolderAt(pEvent.Index);
  if (!target) return;
  // A file has no children to chart, so it is opened with its default action; a folder becomes the
  // new current element.
  if (target->GetHierarchicalObjectType() == THierarchicalObjectType::htFile)
    RunShellAction({target}, TShellAction::saDefault);
  else Navigate(target);
}

void TKivFoldersChartBasePresenter::RunShellAction(const std::vector<Ref<IHierarchicalElement>>& pObjects,
                                                   TShellAction pAction) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  // Does nothing for a root that offers no file operations.
  if (!root || !QueryObject<IRootOperations>(root)) return;
  THierarchicalObjects objects;
  for (const Ref<IHierarchicalElement>& element : pObjects) objects.push_back(Ref<IHierarchicalObject>(element));
  TMetaRootOperations::Invoke(root, objects, TShellCommand(pAction), nullptr);
}

// Translates a key press and leaves pAction untouched if it returns false. Modifiers are compared
// for equality, so Ctrl+Alt+C copies, while the same keys with a further modifier do nothing. Code
// 46 ignores the modifiers, and code 13 gives the properties with Alt alone and otherwise opens
// the element.
bool TKivFoldersPieChartBasePresenter::ShellActionForKey(int pKeyCode, int pModifiers, TShellAction& pAction) {
  constexpr int alt = 0x40000, ctrlAlt = 0x60000;
  if (pKeyCode == 46) pAction = TShellAction::saDelete;
  else if (pKeyCode == 13) pAction = pModifiers == alt ? TShellAction::saProperties : TShellAction::saExplore;
  else if (pModifiers == ctrlAlt && pKeyCode == 'C') pAction = TShellAction::saCopy;
  else if (pModifiers == ctrlAlt && pKeyCode == 'V') pAction = TShellAction::saPaste;
  else if (pModifiers == ctrlAlt && pKeyCode == 'X') pAction = TShellAction::saCut;
  else return false;
  return true;
}

void TKivFoldersPieChartBasePresenter::KeyPressed(TKivKeyEvent& pEvent) {
  TShellAction action;
  // The index passed is ignored by the pie, which works on its selection.
  if (ShellActionForKey(pEvent.KeyCode, pEvent.Modifiers, action)) RunShellAction(GetObjectsAt(-1), action);
}

TKivBaseChart* TKivFoldersPieChartBasePresenter::NewChartControl() { return new TKivPieChart; }

std::vector<Ref<IHierarchicalElement>> TKivFoldersPieChartBasePresenter::GetObjectsAt(int) {
  std::vector<Ref<IHierarchicalElement>> result;
  if (fChart)
    for (int index : fChart->Get_Selected())
      if (Ref<IHierarchicalElement> element = FolderAt(index)) result.push_back(element);
  // With nothing selected, or only special slices, the displayed folder itself is the target. A
  // key action such as delete then applies to the whole folder, so keep this in mind when adding
  // callers.
  if (result.empty())
    if (Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject()) result.push_back(current);
  return result;
}

void TKivFoldersPieChartBasePresenter::_UpdateChartInternal() {
  std::vector<int> selection;
  const bool keep = fKeepSelection && fChart;
  Ref<IHierarchicalElement> shown = GetCurrentHierarchicalObject();
  if (keep) selection = fChart->Get_Selected();
  TKivFoldersChartBasePresenter::_UpdateChartInternal();
  GetChart()->Series()->Get_OthersSegment().FurtherNumber = 10;
  // Restored only if the same element is still shown after the rebuild, since the indices belong
  // to its folder list.
  if (keep && shown.Get() == GetCurrentHierarchicalObject().Get()) GetChart()->Set_Selected(selection);
}

// Adds one slice per folder in list order, largest first, then free space if wanted, and finally
// sets up the collected slice. The values go in unscaled, and Hint relies on that.
void TKivFoldersPieChartBasePresenter::FillSeries(IKivSeries* pSeries) {
  TKivBaseChart* chart = GetChart();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  const TShellColumnId percent = fOptions->GetDefaultViewTypeForPercent();
  const TShellColumnId mode = fOptions->GetViewMode();
  const TShellColumnId filter = fOptions->GetFilteredViewType();
  const Ref<TKivColorList> palette = ChartColors(*fOptions);
  double threshold = 0;
  int i = 0;
  for (const Ref<IHierarchicalElement>& folder : fCurrentChartFolders) {
    if (folder->GetFolderState().Contains(TFolderState::fsIsDummyForComparison)) {
      // The placeholder gets no slice but still uses up its index, so the following indices keep
      // matching fCurrentChartFolders.
      ++i;
      continue;
    }
    const int64_t plain = THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(folder), percent, filter);
    std::string name, label;
    // Only the first 15 folders get a name and a label. Hint fetches the name itself for the rest.
    if (i < 15) {
      name = folder->GetFormattedString(VT(TViewType::vt_Name));
      if (!fOptions->GetChartShowLegend()) label = folder->GetFormattedString(VT(TViewType::vt_Title)) + kCRLF;
      if (!Is(mode, TViewType::vt_Percent))
        label += GetFilteredFormattedString(Ref<IMetaDataFormatter>(folder), mode, filter) + kCRLF;
      label += "#PERCENT{P1}";
    }
    const TColor colour = palette->GetItem(i);
    pSeries->AddValueWithLabel(static_cast<double>(plain), i, name, Argb(colour), label);
    // The tenth folder sets the threshold for the collected slice. If it holds 30 of 1000, its
    // share is 3 percent; with an option of 2 the threshold becomes 3, with an option of 5 it
    // becomes 5. With fewer than ten folders the threshold stays 0.
    if (i == 9) {
      const int64_t whole = THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(element), percent, filter);
      const double tenth = whole > 0 ? static_cast<double>(100 * plain) / static_cast<double>(whole) : 0;
      threshold = tenth > fOptions->GetChartOtherSliceValue() ? tenth : fOptions->GetChartOtherSliceValue();
      chart->Set_Threshold(threshold);
    }
    ++i;
  }
  chart->setOption(coNavigateUp, element->GetParent() != nullptr);
  Ref<IHierarchicalRoot> root = element->GetRoot();
  // Free space belongs to a whole volume, so it appears only for a top-level root shown at its
  // root folder, and not when files are counted, where bytes would not compare.
  if (fOptions->GetChartShowFreeSpace() && root && root->GetState().Contains(TRootState::rsIsTopLevel) &&
      !Is(mode, TViewType::vt_Files) && element->GetFolderState().Contains(TFolderState::fsIsRoot)) {
    const std::string path = element->GetFullPath();
    // VolumeFreeSpace, if set, replaces the query to the system. An invalid volume reports -1 and
    // is dropped by the test below.
    const int64_t free = VolumeFreeSpace ? VolumeFreeSpace(path)
                                         : QStorageInfo(QString::fromStdString(path)).bytesAvailable();
    if (free > 0) {
      std::string label = fOptions->GetChartShowLegend() ? "" : Tr("Free Space") + kCRLF;
      if (!Is(mode, TViewType::vt_Percent)) label += fOptions->GetSizeFormat().Format(free) + kCRLF;
      label += "#PERCENT{P1}";
      pSeries->AddValueWithLabel(static_cast<double>(free), -2, Tr("Free Space"), Argb(fOptions->GetChartFreeSpaceColor()),
                                 label);
    }
  }
  // Set before the collected value is read for the label further down.
  chart->Set_Threshold(threshold);
  TOthersSegmentProperties& others = pSeries->Get_OthersSegment();
  std::string otherLabel = fOptions->GetChartShowLegend() ? "" : Tr("Others") + kCRLF;
  if (!Is(mode, TViewType::vt_Percent)) {
    const double collected = chart->Get_CollectedValue();
    otherLabel += Is(mode, TViewType::vt_Files) ? FormatGrouped(collected) + " " + Tr("Files")
                                                : fOptions->GetSizeFormat().Format(static_cast<int64_t>(collected));
    otherLabel += kCRLF;
  }
  otherLabel += "#PERCENT{P1}";
  others.Threshold = threshold;
  others.LabelFormat = otherLabel;
  others.Caption = Tr("Others");
  others.Color = Argb(fOptions->GetChartOtherSliceColor());
  others.CannotBeDrawnMessage = Tr("Pie chart can not be drawn");
  if (!TKIVCommonGlobalOptions::NoGUIMode()) {
    others.TooManyValuesMessage =
        Format(Tr("Folder \"%s\" can not be displayed as pie chart because it contains more than %d values."),
               {element->GetFullPath(), 1000});
    others.ValueLimit = 1000;
  }
}

TKivBaseChart* TKivFoldersBarChartBasePresenter::NewChartControl() { return new TKivBarChart; }

// Unlike the pie, the bars work on the given index alone and have no fallback to the displayed
// folder.
std::vector<Ref<IHierarchicalElement>> TKivFoldersBarChartBasePresenter::GetObjectsAt(int pIndex) {
  if (Ref<IHierarchicalElement> element = FolderAt(pIndex)) return {element};
  return {};
}

// Adds one bar per folder. In a comparison the bars show the change against the compared state,
// and otherwise the size scaled to the common unit. In both cases the index equals the position in
// the folder list.
void TKivFoldersBarChartBasePresenter::FillSeries(IKivSeries* pSeries) {
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  const TShellColumnId mode = fOptions->GetViewMode();
  const TShellColumnId percent = fOptions->GetDefaultViewTypeForPercent();
  const TShellColumnId filter = fOptions->GetFilteredViewType();
  const bool compared = RootHas(element, TRootState::rsCompared) && fOptions->GetShowSizeChangesIfCompared();
  const bool labels = fOptions->GetChartShowLabels();
  int i = 0;
  for (const Ref<IHierarchicalElement>& folder : fCurrentChartFolders) {
    Ref<IHierarchicalBase> base(folder);
    Ref<IMetaDataFormatter> formatter(folder);
    double value;
    std::string label;
    if (compared) {
      // The raw percentage is scaled by a million: 12,500,000 is drawn as 12.5.
      value = Is(mode, TViewType::vt_Percent)
                  ? THierarchicalComparer::GetFilteredValue(base, VT(TViewType::vt_SizeChangePercent), filter) / 1000000.0
                  : ChartValue(THierarchicalComparer::GetFilteredValue(base, VT(TViewType::vt_SizeChange), filter),
                               VT(TViewType::vt_SizeChange));
      if (labels)
        label = folder->GetFormattedString(VT(TViewType::vt_Title)) + kCRLF +
                GetFilteredFormattedString(formatter, VT(TViewType::vt_SizeChange), filter) + kCRLF +
                GetFilteredFormattedString(formatter, VT(TViewType::vt_SizeChangePercent), filter);
    } else {
      value = ChartValue(THierarchicalComparer::GetFilteredValue(base, percent, filter), percent);
      if (labels) {
        label = folder->GetFormattedString(VT(TViewType::vt_Title)) + kCRLF +
                GetFilteredFormattedString(formatter, mode, filter);
        if (!Is(mode, TViewType::vt_Percent))
          label += " (" + GetFilteredFormattedString(formatter, VT(TViewType::vt_Percent), filter) + ")";
      }
    }
    std::string name = " ";
    if (!fOptions->GetShowSmallChartLabels()) {
      // Long names are shortened in the middle to 100 pixels of the chart's font, so both the
      // beginning and the end remain readable.
      const QFontMetrics metrics(GetChart()->font());
      name = metrics.elidedText(QString::fromStdString(folder->GetFormattedString(VT(TViewType::vt_Name))),
                                Qt::ElideMiddle, 100)
                 .toStdString();
    }
    // No colour of its own is passed; ApplyChartOptions sets the common bar colour through index
    // -1.
    pSeries->AddValueWithLabel(value, i, name, 0, label);
    ++i;
  }
  pSeries->SetSeriesOption(soShowNames, !fOptions->GetShowSmallChartLabels());
  GetChart()->setOption(coNavigateUp, element && element->GetParent());
}

void TKivFoldersBarChartBasePresenter::ApplyChartOptions(TKivBaseChart* pChart) {
  // The base version comes first, because it sets the legend from the options and the bars then
  // switch it off.
  TKivFoldersChartBasePresenter::ApplyChartOptions(pChart);
  pChart->BeginEdit();
  pChart->Set_Orientation(1);
  pChart->Set_Style(0);
  pChart->Series()->SetSegmentColor(-1, Argb(fOptions->GetUniChartColor()));
  pChart->setOption(coLegend, false);
  pChart->EndEdit();
}

void TKivFoldersBarChartBasePresenter::_UpdateChartInternal() {
  TKivFoldersChartBasePresenter::_UpdateChartInternal();
  TKivBaseChart* chart = GetChart();
  chart->Series()->Set_SeriesTitle(ViewTypeName(fOptions->GetViewMode()));
  chart->setOption(coAnimations, true);
  const int zoom = fInternalZoom;
  if (zoom != 100) SetZoom(zoom);
}

// All bars share one colour, so the clicked index does not matter and the whole series is
// recoloured. The pending colour is withdrawn before anything else, so a failure below cannot
// leave it waiting.
void TKivFoldersBarChartBasePresenter::ColorizeSegment(int) {
  const TColor colour = fOptions->GetChartColorizeColor();
  fOptions->SetChartColorizeColor(clNoColor);
  if (colour == clNoColor) return;
  fOptions->SetUniChartColor(colour);
  GetChart()->Series()->SetSegmentColor(-1, Argb(colour));
  GetChart()->EndEdit();
}

// ---- File ages ----

TKivBaseChart* TAgeOfFilesBaseChartPresenter::NewChartControl() { return new TKivBarChart; }

Ref<IFileAgeDistribution> TAgeOfFilesBaseChartPresenter::GetFileAgeDistribution() {
  Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(GetCurrentHierarchicalObject());
  return provider ? provider->GetFileAgeDistribution(nullptr, TDateType::dtNone) : nullptr;
}

// The percentage of the whole is left out of the labels while this holds.
bool TAgeOfFilesBaseChartPresenter::IsCompared() {
  return RootHas(GetCurrentHierarchicalObject(), TRootState::rsCompared) && fOptions->GetShowSizeChangesIfCompared();
}

// Fills the chart and, alongside it, the text used for the clipboard and for export.
void TAgeOfFilesBaseChartPresenter::_UpdateChartInternal() {
  TKivChartBasePresenter::_UpdateChartInternal();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  // Cleared before the early return, so that a folder being removed leaves no old text;
  // PrepareMenu enables the copy item by this string.
  fFileAgesAsText.clear();
  TKivBaseChart* chart = GetChart();
  if (IsRemoving(element)) return;
  SetChartTitle();
  fFileAgesAsText = GetElementCaption() + kCRLF;
  if (Ref<IFileAgeDistribution> distribution = GetFileAgeDistribution())
    FillFileAgeChart(chart, distribution, element);
  else chart->Set_Title(chart->Get_Title() + kCRLF + "(" + Tr("The option to create these statistics is currently not activated.") + ")");
  ApplyChartOptions(chart);
}

void TAgeOfFilesBaseChartPresenter::FillFileAgeChart(TKivBaseChart* pChart, const Ref<IFileAgeDistribution>& pDistribution,
                                                     const Ref<IHierarchicalElement>& pElement) {
  pChart->Set_Zoom(fInternalZoom);
  pChart->BeginEdit();
  struct TEnd {
    TKivBaseChart* Chart;
    ~TEnd() { Chart->EndEdit(); }
  } end{pChart};
  IKivSeries* series = pChart->Series();
  series->SetSeriesOption(soShowLabels, true);
  pChart->Set_AxisXFormat("#LEGENDTEXT");
  fSizeFormat = fOptions->GetSizeFormat();
  if (fSizeFormat.SizeUnit == TSizeUnit::suAuto) fSizeFormat.SizeUnit = GetChartSizeUnit();
  TShellColumnId column = fOptions->GetViewMode();
  // Intervals are charted by size, allocated size or file count. Any other view mode, such as
  // percent, falls back to the allocated size.
  if (!Is(column, TViewType::vt_Allocated) && !Is(column, TViewType::vt_Size) && !Is(column, TViewType::vt_Files))
    column = VT(TViewType::vt_Allocated);
  Ref<IFileAges> ages = pDistribution->GetFileAges();
  const int count = ages ? ages->GetCount() : 0;
  const int64_t whole = pElement->GetPlainValue(column);
  // Bounded by both lists, so captions and data pair up even if one is shorter. An interval
  // without data is skipped but keeps its number, and clicks therefore still name the right
  // interval.
  for (int i = 0; i < count && i < pDistribution->GetCount(); ++i) {
    const std::string caption = ages->GetCaption(i);
    Ref<IBasicSizeData> data = pDistribution->GetItem(i);
    if (!data) continue;
    const int64_t plain = data->GetPlainValue(column);
    double value;
    std::string label;
    if (Is(column, TViewType::vt_Files)) {
      value = static_cast<double>(plain);
      label = FormatGrouped(value) + " " + Tr("Files");
    } else {
      value = fSizeFormat.FormatValue(plain);
      label = data->GetFormattedString(column);
    }
    // The share is left out where the whole is 0, which also keeps the division defined. A value
    // of 25 out of 200 adds a line with 12.5 percent, rounded to the decimals of the size format.
    if (!IsCompared() && whole != 0)
      label += kCRLF + QLocale().toString(100.0 * static_cast<double>(plain) / static_cast<double>(whole), 'f',
                                          fOptions->GetSizeFormat().Decimals)
                           .toStdString() +
               " %";
    series->AddValueWithLabel(value, i, caption, 0, label);
    std::string flat = label;
    // Turns the lines of the label into columns, so each interval takes one line of text: caption,
    // value and share, separated by tabs.
    for (size_t at = flat.find(kCRLF); at != std::string::npos; at = flat.find(kCRLF)) flat.replace(at, 2, "\t");
    fFileAgesAsText += caption + "\t" + flat + "\t" + kCRLF;
  }
  pChart->setOption(coAnimations, true);
  pChart->setOption(coNavigateUp, pElement->GetParent() != nullptr);
}

void TAgeOfFilesBaseChartPresenter::ApplyChartOptions(TKivBaseChart* pChart) {
  // Called first because it sets the legend and the grid from the options; the lines below then
  // overrule it for this chart.
  TKivChartBasePresenter::ApplyChartOptions(pChart);
  pChart->BeginEdit();
  pChart->Set_Orientation(0);
  pChart->Set_Style(4);
  pChart->setOption(coVerticalGrid, false);
  pChart->setOption(coLegend, false);
  pChart->setOption(coGridLines, false);
  pChart->Series()->SetSeriesOption(soSegmentGradient, fOptions->GetChartSegmentGradient());
  pChart->Series()->SetSegmentColor(-1, Argb(fOptions->GetUniChartColor()));
  pChart->EndEdit();
}

void TAgeOfFilesBaseChartPresenter::Click(TKivMouseEvent& pEvent) {
  TKivBaseChart* chart = GetChart();
  // Remembered beyond the click: the menu, its handlers and the search expression all refer to
  // this interval. It has to be set before PrepareMenu reads it, and -1 means that none is chosen.
  fLastClickedIndex = pEvent.NoSegment ? -1 : pEvent.Index;
  // A factor of 114 divides the brightness by 1.14, so 228 becomes 200 and the chosen bar stands
  // out slightly.
  const QColor reduced = ToQColor(fOptions->GetUniChartColor()).darker(114);
  chart->SetHighlightedSegment(fLastClickedIndex, reduced.rgba());
  if (pEvent.Button == Qt::RightButton && fPopupMenu) {
    PrepareMenu();
    fPopupMenu->popup(QCursor::pos());
  }
  if (pEvent.DoubleClick) {
    if (fLastClickedIndex < 0) {
      if (Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject())
        if (Ref<IHierarchicalElement> parent = current->GetParent()) Navigate(parent);
    } else if (OnShowFilesOfFileAge) OnShowFilesOfFileAge(fLastClickedIndex);
  }
}

void TAgeOfFilesBaseChartPresenter::Hint(TKivHintEvent& pEvent) {
  TKivBaseChart* chart = GetChart();
  if (!GetCurrentHierarchicalObject() || pEvent.NoHint) {
    chart->SetHint("");
    return;
  }
  if (fOptions->GetChartShowLongTooltips())
    if (Ref<IFileAgeDistribution> distribution = GetFileAgeDistribution())
      if (Ref<IBasicSizeData> data = distribution->GetItem(pEvent.Index))
        pEvent.Text += kCRLF + data->GetFormattedString(VT(TViewType::vt_LongHintText));
  // Adds the label of the segment unless the text already has several lines, as it does after the
  // long hint above.
  for (const TKivSegment& s : chart->Series()->Segments())
    if (static_cast<int>(s.Position) == pEvent.Index && pEvent.Text.find('\n') == std::string::npos)
      pEvent.Text += kCRLF + s.Text;
  chart->SetHint(pEvent.Text);
}

// Turns an interval into a time span. The ages are numbers of days: with 7 and 30, index 0 runs
// from 7 days ago until now and index 1 from 30 to 7 days ago. An invalid index gives null, but a
// date type without a column throws, and that is tested first.
Ref<IExpression> TAgeOfFilesBaseChartPresenter::GetExpressionForIntervalIndex(const Ref<IFileAges>& pFileAges,
                                                                             TDateType pDateType, int32_t pFileAgeIndex) {
  TViewType column;
  switch (pDateType) {
    case TDateType::dtLastAccess: column = TViewType::vt_LastAccess; break;
    case TDateType::dtLastChange: column = TViewType::vt_LastChange; break;
    case TDateType::dtCreation: column = TViewType::vt_CreationDate; break;
    default: throw std::out_of_range("Unknown Date type " + std::to_string(static_cast<int>(pDateType)));
  }
  if (!pFileAges || pFileAgeIndex < 0 || pFileAgeIndex >= pFileAges->GetCount()) return nullptr;
  const TDateTime today = Today();
  const TDateTime from = today - static_cast<double>(pFileAges->GetItem(pFileAgeIndex));
  const TDateTime to = pFileAgeIndex == 0 ? Now() : today - static_cast<double>(pFileAges->GetItem(pFileAgeIndex - 1));
  return Ref<IExpression>(Make<TTimespanExpression>(TTimespan::Create(from, to), VT(column), false));
}

namespace {

Ref<IVastmereRoot> ProductRootOf(const Ref<IHierarchicalElement>& pElement) {
  return pElement ? Query<IVastmereRoot>(pElement->GetRoot()) : nullptr;
}

} // namespace

namespace {

TShellColumnId FileAgeColumn(const Ref<IFileAges>& pFileAges, int32_t pFileAgeIndex) {
  // The column is identified by the number of days and not by the position in the list, so it
  // stays the same column if the list of intervals changes. The index must have passed
  // ValidInterval.
  return TShellColumnId{TStatisticsColumns::FileAgesFormatId(), static_cast<uint32_t>(pFileAges->GetItem(pFileAgeIndex))};
}

bool ValidInterval(const Ref<IFileAges>& pFileAges, int32_t pFileAgeIndex) {
  return pFileAges && pFileAgeIndex >= 0 && pFileAgeIndex < pFileAges->GetCount();
}

} // namespace

// Each missing link, from the column list down to the settings for the screen, counts as not
// visible.
bool TAgeOfFilesBaseChartPresenter::IsFileAgeColumnVisibleInDetails(TKIVVedoZaredGlobalOptions& pOptions,
                                                                    const Ref<IFileAges>& pFileAges,
                                                                    int32_t pFileAgeIndex) {
  Ref<IViewTypeColumns> columns = pOptions.GetColumns();
  if (!columns || !ValidInterval(pFileAges, pFileAgeIndex)) return false;
  Ref<IColumn> column;
  if (!columns->TryGetValue(FileAgeColumn(pFileAges, pFileAgeIndex), column) || !column || !column->GetMedia())
    return false;
  Ref<IColumnSettings> settings;
  return column->GetMedia()->TryGetValue(pOptions.GetDefaultScreenMediaType(), settings) && settings &&
         settings->GetVisible();
}

// Switches the column of an interval in the details list. An existing column is flipped, one
// without settings for the screen gets them and is shown, and an unknown one is added.
void TAgeOfFilesBaseChartPresenter::ToogleFileAgeColumnInDetails(TKIVVedoZaredGlobalOptions& pOptions,
                                                                 const Ref<IFileAges>& pFileAges, int32_t pFileAgeIndex) {
  Ref<IViewTypeColumns> columns = pOptions.GetColumns();
  if (!columns || !ValidInterval(pFileAges, pFileAgeIndex)) return;
  const TShellColumnId id = FileAgeColumn(pFileAges, pFileAgeIndex);
  const TMediaType screen = pOptions.GetDefaultScreenMediaType();
  Ref<IColumn> column;
  if (columns->TryGetValue(id, column) && column && column->GetMedia()) {
    Ref<IColumnSettings> settings;
    if (!column->GetMedia()->TryGetValue(screen, settings) || !settings) {
      column->AddMedia(screen);
      column->GetMedia()->TryGetValue(screen, settings);
      if (settings) settings->SetVisible(true);
      return;
    }
    settings->SetVisible(!settings->GetVisible());
    return;
  }
  TMediaTypes hidden;
  // Every medium but the screen goes into the set passed along with the new column.
  for (TMediaType m : AllMedia())
    if (m != screen) hidden.Include(m);
  columns->AddColumn(id, hidden);
}


Ref<IFileAges> TAgeOfFilesBaseChartPresenter::GetRootFileAges() {
  Ref<IVastmereRoot> root = ProductRootOf(GetCurrentHierarchicalObject());
  return root ? root->GetFileAges() : nullptr;
}

bool TAgeOfFilesBaseChartPresenter::HasSearchExpression() {
  Ref<IVastmereRoot> root = ProductRootOf(GetCurrentHierarchicalObject());
  // The date type is part of the test because GetSearchExpression throws for dtNone; callers are
  // expected to ask here first.
  return fLastClickedIndex >= 0 && root && root->GetFileAgesDateType() != TDateType::dtNone;
}

Ref<IExpression> TAgeOfFilesBaseChartPresenter::GetSearchExpression() {
  Ref<IVastmereRoot> root = ProductRootOf(GetCurrentHierarchicalObject());
  if (!root) return nullptr;
  return GetExpressionForIntervalIndex(root->GetFileAges(), root->GetFileAgesDateType(), fLastClickedIndex);
}

// Adapts the shared menu to the chosen interval each time before it opens. Items are recognised by
// object name, and unknown ones are left alone.
void TAgeOfFilesBaseChartPresenter::PrepareMenu() {
  const bool selected = fLastClickedIndex >= 0;
  Ref<IFileAges> ages = GetRootFileAges();
  // The handlers hold this reference, so the presenter lives as long as the connected actions do.
  Ref<TAgeOfFilesBaseChartPresenter> self(this);
  for (QAction* action : fPopupMenu->actions()) {
    const QString name = action->objectName();
    // Each item is wired once; the handlers read the selection when they run.
    const bool wired = action->property("kivAgeChartWired").toBool();
    if (name == "AddDetailsColumnAction") {
      action->setEnabled(selected);
      action->setText(QString::fromStdString(
          Tr(selected && IsFileAgeColumnVisibleInDetails(*fOptions, ages, fLastClickedIndex)
                 ? "Remove column for this interval from the &Details list"
                 : "Add column for this interval to the &Details list")));
      if (!wired)
        QObject::connect(action, &QAction::triggered, action, [self] {
          if (self->fLastClickedIndex >= 0)
            ToogleFileAgeColumnInDetails(*self->fOptions, self->GetRootFileAges(), self->fLastClickedIndex);
        });
    } else if (name == "ChartShowFilesOfFileAgeAction" || name == "ChartLimitDistributionAction") {
      action->setEnabled(selected);
      if (!wired)
        QObject::connect(action, &QAction::triggered, action, [self] {
          if (self->fLastClickedIndex >= 0 && self->OnShowFilesOfFileAge) self->OnShowFilesOfFileAge(self->fLastClickedIndex);
        });
    } else if (name == "ChartCopyPlainTextAction") {
      action->setEnabled(!fFileAgesAsText.empty());
      if (!wired)
        QObject::connect(action, &QAction::triggered, action,
                         [self] { self->CopyToClipboard(TCopyToClipBoardMode::ctmText); });
    } else continue;
    // The mark is stored on the action and so survives until the next opening. Without it a second
    // opening would connect a second handler, and one click would switch the column on and off
    // again.
    action->setProperty("kivAgeChartWired", true);
  }
}

std::string TAgeOfFilesBaseChartPresenter::GetTextualRepresentation(TMediaType pMediaType) {
  return ChartTextForMedium(fFileAgesAsText, pMediaType);
}

bool TAgeOfFilesBaseChartPresenter::CopyToClipboard(TCopyToClipBoardMode pMode) {
  // Text is taken from the last rebuild; the picture is left to the base class.
  if (pMode != TCopyToClipBoardMode::ctmText) return TKivChartBasePresenter::CopyToClipboard(pMode);
  QGuiApplication::clipboard()->setText(QString::fromStdString(fFileAgesAsText));
  return true;
}

// ---- History ----

THistoryBaseChartPresenter::THistoryBaseChartPresenter(QWidget* pParentControl, QMenu* pPopupMenu, QAction* pShellAnchor,
                                                       Ref<TChartElementManager> pPresenterManager,
                                                       const TPresenterID& pPresenterID,
                                                       Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : TKivChartBasePresenter(pParentControl, pPopupMenu, pShellAnchor, std::move(pPresenterManager), pPresenterID,
                             std::move(pOptions)) {
  // Reports a capacity only for the root of a volume and 0 for anything else, so a mere folder
  // gets no line for the total space. Trailing slashes are removed before the comparison, as in
  // "/mnt/data/", but a lone "/" is kept.
  VolumeCapacity = [](const std::string& pPath) -> int64_t {
    const QStorageInfo info(QString::fromStdString(pPath));
    std::string path = pPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return info.isValid() && info.rootPath().toStdString() == path ? info.bytesTotal() : 0;
  };
}

TKivBaseChart* THistoryBaseChartPresenter::NewChartControl() { return new TKivLineChart; }

namespace {

// Returns null for an element that is missing or being removed, as well as for one without a root.
Ref<IHierarchicalElement> RootElementOf(const Ref<IHierarchicalElement>& pElement) {
  if (IsRemoving(pElement)) return nullptr;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  return root ? root->GetHierarchicalObject() : nullptr;
}

} // namespace

// The page header names the scanned root if there is one and falls back to the displayed element.
Ref<IHierarchicalElement> THistoryBaseChartPresenter::GetHeaderElement() {
  Ref<IHierarchicalElement> root = RootElementOf(GetCurrentHierarchicalObject());
  return root ? root : GetCurrentHierarchicalObject();
}

void THistoryBaseChartPresenter::ApplyChartOptions(TKivBaseChart* pChart) {
  TKivChartBasePresenter::ApplyChartOptions(pChart);
  pChart->BeginEdit();
  pChart->Set_ShowMarkers(fOptions->GetChartShowPointsInLineSeries());
  pChart->Set_ShowZeroPoint(fOptions->GetChartShowZeroInHistory());
  pChart->Set_Equalization(fOptions->GetChartHistoryEqualizeSeries() ? 0.2 : 0);
  pChart->setOption(coAnimations, true);
  pChart->setOption(coThreeD, false);
  pChart->setOption(coLegend, true);
  // The axis has to name the same unit that scaled the values, and both come from HistorySizeUnit.
  // That is why fPoints must be filled before this runs.
  const TSizeUnit unit = HistorySizeUnit(RootElementOf(GetCurrentHierarchicalObject()));
  pChart->Set_AxisYFormat(Is(fOptions->GetViewMode(), TViewType::vt_Files) ? "{#,##0}" : "{#,##0.##}" + UnitSuffix(unit));
  pChart->EndEdit();
}

// One unit serves all series, chosen by the largest size or allocated size among the points. If it
// were chosen per point, neighbouring values could not be drawn on one axis.
TSizeUnit THistoryBaseChartPresenter::HistorySizeUnit(const Ref<IHierarchicalElement>& pRootElement) {
  if (fPoints.empty()) return GetChartSizeUnit(pRootElement);
  int64_t largest = 0;
  for (const TPoint& p : fPoints) largest = std::max({largest, p.Size, p.Allocated});
  TSizeUnit used = TSizeUnit::suByte;
  fOptions->GetSizeFormat().FormatValue(largest, used);
  return used;
}

// Decides whether a mark has room next to the last one kept, taking three quarters of the chart
// width as the plot. At 1000 pixels, ten days share 750, so one day gives 75: a mark of 60 pixels
// plus a gap of 10 fits, one of 70 does not. pLastKept moves only when a mark is kept. A value
// before pFirst means that none has been kept yet, and the first always passes.
bool THistoryBaseChartPresenter::MarkFits(double pDate, int pWidth, double pFirst, double pLast, double& pLastKept) {
  const double span = (pLast - pFirst) * 86400.0;
  const bool first = pLastKept < pFirst;
  const double since = (pDate - pLastKept) * 86400.0;
  const double scale = fChart ? fChart->logicalDpiX() / 96.0 : 1.0;
  const int chartWidth = fChart ? fChart->width() : 0;
  // A span of 0 is caught before the division; points at one and the same place then share a
  // single mark.
  if (!first && (span <= 0 || chartWidth * 0.75 * since / span < pWidth + 10 * scale)) return false;
  pLastKept = pDate;
  return true;
}

void THistoryBaseChartPresenter::_UpdateChartInternal() {
  TKivChartBasePresenter::_UpdateChartInternal();
  TKivBaseChart* chart = GetChart();
  fPoints.clear();
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  if (IsRemoving(element)) {
    ApplyChartOptions(chart);
    return;
  }
  chart->BeginEdit();
  // Applies the options after the edit has ended, also if filling the chart fails halfway.
  struct TEnd {
    THistoryBaseChartPresenter* Presenter;
    TKivBaseChart* Chart;
    ~TEnd() {
      Chart->EndEdit();
      Presenter->ApplyChartOptions(Chart);
    }
  } end{this, chart};
  SetChartTitle();
  const TShellColumnId mode = fOptions->GetViewMode();
  const bool files = Is(mode, TViewType::vt_Files);
  const THistoryShowTypes kinds = fOptions->GetHistoryShowTypes();
  const bool allocatedView = Is(mode, TViewType::vt_Allocated);
  // At least one line results in each mode. Counting files gives one line of counts. The allocated
  // view always has the allocated line and adds the size on request, and any other view does it
  // the other way round.
  const bool showSize = files || !allocatedView || kinds.Contains(THistoryShowType::st_size);
  const bool showAllocated = !files && (allocatedView || kinds.Contains(THistoryShowType::st_alloc));
  Ref<IHierarchicalElement> rootElement = RootElementOf(element);
  fPoints = LoadHistory ? LoadHistory(element) : std::vector<TPoint>{};
  fSizeFormat = fOptions->GetSizeFormat();
  // Needs the points loaded just above; without them the unit of the root element is used.
  fSizeFormat.SizeUnit = HistorySizeUnit(rootElement);
  fSizeFormat.IncludeUnit = TIncludeUnit::iuAlways;
  IKivSeries* first = nullptr;
  IKivSeries* allocated = nullptr;
  if (showSize) {
    first = chart->AddSeries();
    first->Set_SeriesTitle(files ? Tr("Files") : Tr("Size"));
    first->Set_SeriesColor(Argb(fDefaultSizeSeriesColor));
    first->SetSeriesOption(1, true);
  }
  if (showAllocated) {
    allocated = chart->AddSeries();
    allocated->Set_SeriesTitle(Tr("Allocated"));
    allocated->Set_SeriesColor(Argb(fDefaultAllocSeriesColor));
    allocated->SetSeriesOption(1, true);
  }
  const bool marks = fOptions->GetChartHistoryShowMarks();
  const QFontMetrics metrics(chart->font());
  // Marks are thinned from the latest scan back, so that the latest always reads; spread evenly,
  // the scans are one step apart whatever their times.
  const bool even = fOptions->GetChartHistoryEqualizeSeries();
  const size_t count = fPoints.size();
  // Gives places that grow from the latest scan back to the oldest, as MarkFits expects. For three
  // evenly spread points they are 2, 1 and 0; otherwise the negated date is used, so the latest
  // has the smallest value.
  auto place = [&](size_t pIndex) { return even ? static_cast<double>(count - 1 - pIndex) : -fPoints[pIndex].Date; };
  std::vector<std::string> sizeMarks(count), allocatedMarks(count);
  if (marks && count > 0) {
    const double firstPlace = place(count - 1), lastPlace = place(0);
    // Lies before the first place, which tells MarkFits that no mark has been kept yet.
    double lastKept = firstPlace - 1;
    for (size_t i = count; i-- > 0;) {
      const TPoint& p = fPoints[i];
      if (files) {
        sizeMarks[i] = FormatGrouped(static_cast<double>(p.Files));
      } else {
        if (first) sizeMarks[i] = fSizeFormat.Format(p.Size);
        if (allocated) allocatedMarks[i] = fSizeFormat.Format(p.Allocated);
      }
      // Both series are marked at the same place, so the wider text decides, and the two marks are
      // kept or dropped together.
      const int width = std::max(metrics.horizontalAdvance(QString::fromStdString(sizeMarks[i])),
                                 metrics.horizontalAdvance(QString::fromStdString(allocatedMarks[i])));
      if (!MarkFits(place(i), width, firstPlace, lastPlace, lastKept)) sizeMarks[i].clear(), allocatedMarks[i].clear();
    }
  }
  // Points are added in the order of fPoints, so that the index in a hint or a click leads back to
  // the same scan. In file mode the first series exists in any case.
  for (size_t i = 0; i < count; ++i) {
    const TPoint& p = fPoints[i];
    if (files) {
      first->AddValue(p.Date, static_cast<double>(p.Files), sizeMarks[i]);
      continue;
    }
    if (first) first->AddValue(p.Date, fSizeFormat.FormatValue(p.Size), sizeMarks[i]);
    if (allocated) allocated->AddValue(p.Date, fSizeFormat.FormatValue(p.Allocated), allocatedMarks[i]);
  }
  if (kinds.Contains(THistoryShowType::st_average) && !fPoints.empty()) {
    const std::string markFormat =
        marks ? "#VALY{#,##0.#}" + (files ? " " + Tr("Files") : UnitSuffix(fSizeFormat.SizeUnit)) : std::string();
    IKivSeries* average = nullptr;
    // The average follows the series that matches the view. If that is not the size or the count,
    // the allocated line is averaged, provided it is shown.
    if ((Is(mode, TViewType::vt_Size) || files) && first)
      average = chart->AddAverageSeries(first, Format(Tr("Average (%s)"), {ViewTypeName(mode)}), markFormat);
    else if (allocated)
      average = chart->AddAverageSeries(allocated, Format(Tr("Average (%s)"), {Tr("Allocated")}), "");
    if (average) {
      average->SetSeriesOption(1, true);
      average->Set_SeriesColor(Argb(fDefaultAverageSeriesColor));
    }
  }
  Ref<IHierarchicalRoot> root = element->GetRoot();
  // Capacity is given in bytes, so the line would mean nothing on an axis of file counts.
  if (fOptions->GetHistoryShowTotalVedoZared() && root && !files && VolumeCapacity)
    if (const int64_t capacity = VolumeCapacity(root->GetPath()); capacity > 0)
      chart->PaintLine(fSizeFormat.FormatValue(capacity), Tr("Total Disk Space"),
                       fOptions->IsDarkMode() ? 0xFFE6E6E6 : 0xFF141414);
}

// The text is made from the stored point and not from the plotted value, so date and amount can be
// formatted in full. Where no point is hit the event is marked as well, so that no hint appears.
void THistoryBaseChartPresenter::Hint(TKivHintEvent& pEvent) {
  TKivBaseChart* chart = GetChart();
  if (pEvent.NoHint || pEvent.Index < 0 || pEvent.Index >= static_cast<int>(fPoints.size()) ||
      !GetCurrentHierarchicalObject()) {
    chart->SetHint("");
    pEvent.NoHint = true;
    return;
  }
  const TPoint& p = fPoints[static_cast<size_t>(pEvent.Index)];
  std::string text = TDateUtils::DateTimeToString(p.Date, TDateFormat::dfDateTimeLong, true) + ":" + kCRLF;
  const TShellColumnId mode = fOptions->GetViewMode();
  if (Is(mode, TViewType::vt_Files)) text += FormatGrouped(static_cast<double>(p.Files)) + " " + Tr("Files");
  else {
    const int64_t value = Is(mode, TViewType::vt_Allocated) ? p.Allocated : p.Size;
    text += QLocale().toString(fSizeFormat.FormatValue(value), 'f', fOptions->GetSizeFormat().Decimals).toStdString() +
            UnitSuffix(fSizeFormat.SizeUnit);
  }
  pEvent.Text = text;
  chart->SetHint(text);
}

// The pointers are guarded, so an action destroyed together with its menu is passed over.
QAction* THistoryBaseChartPresenter::DeletePointAction() const {
  for (const QPointer<QAction>& item : fMenuItems)
    if (item) return item.data();
  return nullptr;
}

void THistoryBaseChartPresenter::Click(TKivMouseEvent& pEvent) {
  if (pEvent.Button != Qt::RightButton) return;
  // The item of the previous click carries that click's index, so it is removed before a new one
  // is made.
  for (QPointer<QAction>& item : fMenuItems) delete item.data();
  fMenuItems.clear();
  // Only a derived presenter that can receive the index of a point offers the deletion; for others
  // the cast gives null and the item is left out.
  auto* observer = dynamic_cast<IObserver<int32_t>*>(this);
  if (fPopupMenu && observer && fOptions->AllowDeleteHistoryPoints()) {
    auto* item = new QAction(QString::fromStdString(Tr("&Delete point from history")), fPopupMenu);
    item->setObjectName("ChartDeletePointFromHistoryAction");
    const bool hit = !pEvent.NoSegment && pEvent.Index >= 0 && pEvent.Index < static_cast<int>(fPoints.size());
    item->setEnabled(hit);
    // The document's index: the chart's order is by date, the document's may differ.
    const int32_t index = hit ? fPoints[static_cast<size_t>(pEvent.Index)].Index : -1;
    Ref<THistoryBaseChartPresenter> self(this);
    // The observer is this same object under another type, and the reference held next to it keeps
    // the plain pointer valid.
    QObject::connect(item, &QAction::triggered, item, [self, observer, index] {
      if (!self->IsCancellationRequested()) observer->ReceiveNotification(index, TElementOperation::tvoRemove);
    });
    InitDeletePointMenuItem(item);
    const QList<QAction*> actions = fPopupMenu->actions();
    // Placed in front of the first item; in an empty menu the null position appends it.
    fPopupMenu->insertAction(actions.isEmpty() ? nullptr : actions.front(), item);
    fMenuItems.push_back(item);
  }
  if (!fPopupMenu) return;
  for (QAction* action : fPopupMenu->actions()) {
    if (action->objectName() == "ChartHistorySelectLocationAction") action->setVisible(fOptions->AllowRelocateHistory());
    if (action->objectName() == "ChartPurgeHistoryAction") action->setVisible(fOptions->AllowClearHistory());
  }
  fPopupMenu->popup(QCursor::pos());
}

// Asks for confirmation, deletes the point from the document and rebuilds the chart. The index is
// the document's own, not the one of the chart. True is returned only after a deletion; a refusal
// or an index that no longer exists gives false.
bool THistoryBaseChartPresenter::ConfirmAndDeletePoint(int32_t pDocumentIndex) {
  Ref<IHierarchicalElement> element = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = element ? element->GetRoot() : nullptr;
  if (!fDocument || !root || pDocumentIndex < 0) return false;
  if (TDialog::ShowDoNotAskAgainDialog(Tr("Are you sure you want to proceed?"), Tr("Confirm Delete Operation"),
                                       TKivDialogIcon::diQuestion,
                                       TKivDialogButtons{TKivDialogButton::dbOk, TKivDialogButton::dbCancel},
                                       TKivDialogResult::drOk, "HistoryDeleteDataPointID") != TKivDialogResult::drOk)
    return false;
  Ref<IHistoryData> point;
  // The read bracket covers the lookup only and is closed before DeleteHistoryPoint, so the
  // document is not changed while it is held for reading. The count is tested inside it, because
  // the document may have changed while the dialog was open.
  fDocument->BeginRead();
  {
    struct TEnd {
      IHistoryDocument* Document;
      ~TEnd() { Document->EndRead(); }
    } end{fDocument.Get()};
    if (pDocumentIndex < fDocument->GetHistoryCount(root)) point = fDocument->GetHistoryData(pDocumentIndex, root);
  }
  if (!point) return false;
  fDocument->DeleteHistoryPoint(point, root);
  TChartBasePresenter::Update(element, TUpdateLevel::ualFull);
  return true;
}

std::vector<THistoryBaseChartPresenter::TPoint> THistoryBaseChartPresenter::PointsOf(
    const Ref<IHistoryDocument>& pDocument, const Ref<IHierarchicalRoot>& pRoot) {
  // Reads the scans of a root in a read bracket that is closed also on failure, and returns them
  // by date. A missing document or root gives no points.
  std::vector<TPoint> points;
  if (!pDocument || !pRoot) return points;
  pDocument->BeginRead();
  struct TEnd {
    IHistoryDocument* Document;
    ~TEnd() { Document->EndRead(); }
  } end{pDocument.Get()};
  const int32_t count = pDocument->GetHistoryCount(pRoot);
  for (int32_t i = 0; i < count; ++i) {
    Ref<IHistoryData> data = pDocument->GetHistoryData(i, pRoot);
    Ref<ISizeData> sizes = data ? data->GetSizeData() : nullptr;
    // Entries without sizes are left out, but each remaining point keeps its position i in the
    // document. With the dates 3, 1, 2 the sorted points carry the indices 1, 2, 0, and deletion
    // relies on them.
    if (sizes)
      points.push_back({static_cast<double>(data->GetDate()), sizes->GetSize(), sizes->GetAllocated(), sizes->GetFiles(), i});
  }
  std::stable_sort(points.begin(), points.end(), [](const TPoint& a, const TPoint& b) { return a.Date < b.Date; });
  return points;
}

// Loading and deleting have to use the same document, since the stored indices are valid only
// there; both are therefore set together. The lambda holds its own reference to the document.
void THistoryBaseChartPresenter::UseHistoryDocument(const Ref<IHistoryDocument>& pDocument) {
  fDocument = pDocument;
  LoadHistory = [pDocument](const Ref<IHierarchicalElement>& pElement) {
    return PointsOf(pDocument, pElement ? pElement->GetRoot() : nullptr);
  };
}

// Puts the heading and the name of the date column before the table that the chart supplies.
// Before a chart exists only these remain.
std::string THistoryBaseChartPresenter::GetTextualRepresentation(TMediaType pMediaType) {
  std::string title = fChart ? fChart->Get_Title() : std::string();
  return ChartTextForMedium(Tr("History of ") + title + kCRLF + kCRLF + Tr("Date") + "\t" +
                                (fChart ? fChart->CreateTextualRepresentation() : std::string()),
                            pMediaType);
}

bool THistoryBaseChartPresenter::CopyToClipboard(TCopyToClipBoardMode pMode) {
  if (pMode != TCopyToClipBoardMode::ctmText) return TKivChartBasePresenter::CopyToClipboard(pMode);
  QGuiApplication::clipboard()->setText(QString::fromStdString(GetTextualRepresentation(TMediaType::cmText)));
  return true;
}

} // namespace kiv
