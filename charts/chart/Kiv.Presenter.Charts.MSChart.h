// The presenters of the bar, pie and line charts: each owns one chart control, made on first use
// inside the parent widget it was given, and rebuilds it on the main thread from the element the
// window's presenter manager shows. They follow a running scan through the presenter manager's
// status updates (full-level updates while the root scans) and write their picture to image
// files for exports, reports and unattended runs.
//
// Use: construct with the parent widget (the chart fills it through a layout), the popup menu,
// the shell-menu anchor (may be null), the manager and the presenter id, then register the
// presenter with the manager. The control is `GetChart()` (made on first use, `GetChartWidget()`
// without making it); the presenter names it after its id key ("PieChart", "BarChart",
// "ExtensionsPieChart", "UsersPieChart", "AgeOfFilesChart", "HistoryChart").
#pragma once

#include "model/Kiv.ChartPresenter.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "export/Kiv.Hierarchical.Exporting.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"
#include "charts/chart/Kiv.ToClipboardCopyable.h"
#include "charts/chart/Kiv.UI.Charting.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QMenu;
class QAction;
class QWidget;

namespace kiv {

class TKIVVedoZaredGlobalOptions;
class IHistoryDocument;
class IExpression;
using TChartElementManager = IPresenterManager<Ref<IHierarchicalElement>>;

// What an image export asks for; -1 sizes are not given.
struct TChartExportOptions {
  Ref<IHierarchicalElement> RootFolder;
  std::string FilePath;
  TMediaType MediaType = TMediaType::cmScreen;
  int32_t ImageWidth = -1, ImageHeight = -1;
  int32_t MinImageWidth = -1, MinImageHeight = -1;

  static TChartExportOptions Create(const Ref<IHierarchicalElement>& pRootFolder, std::string pFilePath) {
    TChartExportOptions options;
    options.RootFolder = pRootFolder;
    options.FilePath = std::move(pFilePath);
    return options;
  }
  // A picture for a medium other than the screen (a report, the printer), made without asking.
  static TChartExportOptions UnattendedExportOptions(const Ref<IHierarchicalElement>& pRootFolder, std::string pFilePath,
                                                     TMediaType pMediaType) {
    TChartExportOptions options = Create(pRootFolder, std::move(pFilePath));
    options.MediaType = pMediaType;
    return options;
  }
  // A picture of the given size.
  static TChartExportOptions ChartExportOptions(const Ref<IHierarchicalElement>& pRootFolder, std::string pFilePath,
                                                int32_t pImageWidth, int32_t pImageHeight) {
    TChartExportOptions options = Create(pRootFolder, std::move(pFilePath));
    options.ImageWidth = pImageWidth;
    options.ImageHeight = pImageHeight;
    return options;
  }
};

class TChartBasePresenter : public TRaziRovorAzidodovirPresenter<Ref<IHierarchicalElement>>,
                            public virtual IChartPresenter,
                            public virtual IImageFileExportable,
                            public virtual IHasTitleForMarkState,
                            public virtual IZoomable,
                            public virtual IPrintable {
public:
  using TRaziRovorAzidodovirPresenter::GetTitle;
  // The caption reports put above the picture: the presenter's own.
  std::string GetTitle(TMarkState) override { return GetTitle(); }
  TChartBasePresenter(Ref<TChartElementManager> pPresenterManager, const TPresenterID& pPresenterID,
                      Ref<TKIVVedoZaredGlobalOptions> pOptions);

  int GetMaxZoom() override { return 200; }
  int GetMinZoom() override { return 35; }
  virtual int32_t GetMinExportHeight() { return 800; }
  virtual double GetExportAspectRatio() { return 0.75; }
  virtual int32_t GetMinExportWidth() { return 800; }
  // The current element's title; empty without one.
  virtual std::string GetElementCaption();
  // The short name of the view type of the options.
  virtual std::string GetViewTypeCaption();
  virtual bool ExportToFile(const TChartExportOptions& pOptions) = 0;
  // IImageFileExportable: the picture of the root of the export at the widget's size (at least
  // 800 x 800 without user interface); raises when nothing was written.
  void SaveImageToFile(const TExportOptions& pOptions) override;
  // IPrintable: a page with the export header of the element, the picture and a footer; the print
  // dialog only when asked or when no printer is chosen. False when the dialog was cancelled.
  void Print() override { Print(false); }
  bool Print(bool pShowPrintDialog);
  // The element whose export header a printed page carries: the current one.
  virtual Ref<IHierarchicalElement> GetHeaderElement() { return GetCurrentHierarchicalObject(); }

  void Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) override;
  void UpdateStatus(TUpdateLevel pLevel) override;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // Rebuilds on the main thread, queued.
  virtual void UpdateChart();
  // Image size of an export for the widget (Part of the export rules: the aspect ratio fills a
  // side that is not given; minimums apply without user interface and from the options).
  QSize GetExportSize(const TChartExportOptions& pOptions, QWidget* pControl);
  // Rebuilds done since construction (tests and status use it).
  int RebuildCount() const noexcept { return fRebuildCount.load(); }
  Ref<TKIVVedoZaredGlobalOptions> Options() const { return fOptions; }

protected:
  virtual void _UpdateChartInternal() = 0;
  virtual void ApplyOptions() = 0;

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::atomic<int> fUpdateCount{0};
  std::atomic<int> fRebuildCount{0};
  int fInternalZoom = 100;
  // Set by updates on workers and by the rebuild on the main thread.
  std::atomic<bool> fKeepSelection{false};
};

class TKivChartBasePresenter : public TChartBasePresenter, public virtual IToClipboardCopyable {
public:
  TKivChartBasePresenter(QWidget* pParentControl, QMenu* pPopupMenu, QAction* pShellAnchor,
                         Ref<TChartElementManager> pPresenterManager, const TPresenterID& pPresenterID,
                         Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);
  ~TKivChartBasePresenter() override;

  // The control, made on first use.
  TKivBaseChart* GetChart();
  TKivBaseChart* GetChartWidget() const { return fChart.data(); }
  void Dispose() override;
  void Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) override;
  std::string GetViewTypeCaption() override;
  int GetZoom() override;
  void SetZoom(int pZoom) override;
  // ctmAuto and ctmImage copy the picture; ctmText raises EUnknownEnumException unless a chart
  // has a text form.
  bool CopyToClipboard(TCopyToClipBoardMode pMode) override;
  bool ExportToFile(const TChartExportOptions& pOptions) override;
  void ResetColors() override;
  // Drops the control; the next use makes a new one (after a change of light or dark style).
  void ReleaseOleControl();
  int GetLastClickedIndex() const noexcept { return fLastClickedIndex; }
  // The unit that sizes of the element (the current one when none) are drawn in.
  TSizeUnit GetChartSizeUnit(const Ref<IHierarchicalElement>& pElement = nullptr);
  // Why the last export gave false ("" when it succeeded or was refused for its type or size).
  const std::string& LastExportError() const { return fLastExportError; }
  // Moves a bar chart to the next zoom at which a different number of bars fits.
  void StepBarChartZoom(int pValue);

  virtual void SetChartTitle();
  virtual void ColorizeSegment(int pIndex);
  virtual void StoreSegmentColor(int pIndex);
  virtual void Hint(TKivHintEvent& pEvent) { (void)pEvent; }
  virtual void Click(TKivMouseEvent& pEvent) { (void)pEvent; }
  virtual void KeyPressed(TKivKeyEvent& pEvent) { (void)pEvent; }
  virtual void ZoomChanged();
  virtual void ApplyChartOptions(TKivBaseChart* pChart);

protected:
  virtual TKivBaseChart* NewChartControl() = 0;
  virtual void CreateChart(TKivBaseChart* pChart);
  void _UpdateChartInternal() override;
  void ApplyOptions() override;
  void ApplyPlainBackground(TKivBaseChart* pChart);
  void DisposeChartControl();
  // Shows the element in every view of the manager.
  void Navigate(const Ref<IHierarchicalElement>& pElement);
  // The element's value of a column (filtered by the options) converted into the chart unit,
  // or the plain count for file counts.
  double ChartValue(int64_t pValue, const TShellColumnId& pColumn) const;

  QPointer<QWidget> fParentControl;
  QPointer<QMenu> fPopupMenu;
  QPointer<QAction> fShellAnchor;
  QPointer<TKivBaseChart> fChart;
  int fLastClickedIndex = -1;
  TSizeFormat fSizeFormat;
  bool fUpdating = false;
  std::string fLastExportError;
};

// The selected statistics rows of a view (the slices of a pie).
class ISizeDataSelection : public virtual IInterface {
public:
  virtual std::vector<Ref<IBasicSizeData>> GetSelectedItems() = 0;
  virtual int GetSelectedCount() = 0;
};

// The extension (#9) and owner (#10) pies. Observers (the status bar) hear of every click, which
// may have changed the slice selection.
class TSizeArrayPieBaseChartPresenter : public TKivChartBasePresenter,
                                        public virtual ISizeDataSelection,
                                        public virtual IObservable<Ref<ISizeDataSelection>> {
public:
  using TKivChartBasePresenter::TKivChartBasePresenter;
  void Attach(const Ref<IObserver<Ref<ISizeDataSelection>>>& pObserver) override { fObservable->Attach(pObserver); }
  void Detach(const Ref<IObserver<Ref<ISizeDataSelection>>>& pObserver) override { fObservable->Detach(pObserver); }
  void Notify(const Ref<ISizeDataSelection>& pItem, TElementOperation pOperation) override {
    fObservable->Notify(pItem, pOperation);
  }

  void SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) override;
  void Hint(TKivHintEvent& pEvent) override;
  void Click(TKivMouseEvent& pEvent) override;
  void StoreSegmentColor(int pIndex) override;
  void SetChartTitle() override;
  virtual std::string GetNotActivatedMessage();
  // The size data of the selected slices, in the chart's order.
  std::vector<Ref<IBasicSizeData>> GetSelectedItems() override;
  int GetSelectedCount() override { return static_cast<int>(GetSelectedItems().size()); }
  // "*.ext" patterns (or owner names) of the selected slices, ";"-separated.
  std::string GetSearchPatterns();
  bool HasSearchExpression();
  static std::string GetKeyCaption(const std::string& pKey);
  const std::string& FilterGroup() const { return fFilterGroup; }
  bool IsExtensionChart();

protected:
  TKivBaseChart* NewChartControl() override;
  void _UpdateChartInternal() override;
  virtual void FetchSizeArray();
  bool FillGrouped();
  void FillKeys();
  bool KeyBelongsToFilterGroup(const std::string& pKey);
  void PrepareChart(TSizeUnit& pUnit);
  bool GroupedView();
  void AddSegment(const Ref<ICustomAssocSizeArray>& pArray, const std::string& pKey, const std::string& pName, int pIndex);

  Ref<ICustomAssocSizeArray> fGroupDictionary;
  Ref<ICustomAssocSizeArray> fArray;
  std::vector<std::string> fKeys;
  std::vector<std::string> fGroupedKeys;
  std::string fFilterGroup;
  std::map<std::string, std::string> fGroupFilterPatternDictionary;
  Ref<TObservable<Ref<ISizeDataSelection>>> fObservable = Make<TObservable<Ref<ISizeDataSelection>>>();
};

// The sub-folders of the current folder (and its "[Files]" node) as a pie (#0) or bar (#1).
class TKivFoldersChartBasePresenter : public TKivChartBasePresenter {
public:
  using TKivChartBasePresenter::TKivChartBasePresenter;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  void Hint(TKivHintEvent& pEvent) override;
  void Click(TKivMouseEvent& pEvent) override;
  void SortBy(const TShellColumnId& pColumn);
  const std::vector<Ref<IHierarchicalElement>>& CurrentChartFolders() const { return fCurrentChartFolders; }
  virtual std::vector<Ref<IHierarchicalElement>> GetObjectsAt(int pIndex) = 0;

protected:
  void _UpdateChartInternal() override;
  virtual void FillSeries(IKivSeries* pSeries) = 0;
  // Through the operations of the current element's root, when it has them.
  void RunShellAction(const std::vector<Ref<IHierarchicalElement>>& pObjects, TShellAction pAction);
  Ref<IHierarchicalElement> FolderAt(int pIndex) const;

  std::vector<Ref<IHierarchicalElement>> fCurrentChartFolders;
};

class TKivFoldersPieChartBasePresenter : public TKivFoldersChartBasePresenter {
public:
  using TKivFoldersChartBasePresenter::TKivFoldersChartBasePresenter;
  std::vector<Ref<IHierarchicalElement>> GetObjectsAt(int pIndex) override;
  void KeyPressed(TKivKeyEvent& pEvent) override;
  // The shell action of a key of the chart (modifier flags compared as whole values); false for
  // keys that do nothing.
  static bool ShellActionForKey(int pKeyCode, int pModifiers, TShellAction& pAction);
  // Volume free space of the root's path; tests replace it.
  std::function<int64_t(const std::string& pPath)> VolumeFreeSpace;

protected:
  TKivBaseChart* NewChartControl() override;
  void _UpdateChartInternal() override;
  void FillSeries(IKivSeries* pSeries) override;
};

class TKivFoldersBarChartBasePresenter : public TKivFoldersChartBasePresenter {
public:
  using TKivFoldersChartBasePresenter::TKivFoldersChartBasePresenter;
  int GetMinZoom() override { return 1; }
  void SetZoom(int pZoom) override { StepBarChartZoom(pZoom); }
  std::vector<Ref<IHierarchicalElement>> GetObjectsAt(int pIndex) override;
  void ColorizeSegment(int pIndex) override;
  void ApplyChartOptions(TKivBaseChart* pChart) override;

protected:
  TKivBaseChart* NewChartControl() override;
  void _UpdateChartInternal() override;
  void FillSeries(IKivSeries* pSeries) override;
};

// The file-age distribution of the current folder (#7), one bar per interval.
class TAgeOfFilesBaseChartPresenter : public TKivChartBasePresenter {
public:
  using TKivChartBasePresenter::TKivChartBasePresenter;
  void Hint(TKivHintEvent& pEvent) override;
  void Click(TKivMouseEvent& pEvent) override;
  void ApplyChartOptions(TKivBaseChart* pChart) override;
  bool CopyToClipboard(TCopyToClipBoardMode pMode) override;
  void SetZoom(int pZoom) override { StepBarChartZoom(pZoom); }
  // Tab-separated for cmText; the locale's list separator for other media.
  std::string GetTextualRepresentation(TMediaType pMediaType);
  bool IsCompared();
  Ref<IFileAgeDistribution> GetFileAgeDistribution();
  // Runs on a double click on a selected interval (the window starts the search).
  std::function<void(int pIntervalIndex)> OnShowFilesOfFileAge;
  // The files dated inside interval i: from today less its day count to today less the previous
  // interval's (to now for the first), on the column of the date kind; std::out_of_range
  // ("Unknown Date type n") for kinds without a date column.
  static Ref<IExpression> GetExpressionForIntervalIndex(const Ref<IFileAges>& pFileAges, TDateType pDateType,
                                                        int32_t pFileAgeIndex);
  // Whether the details list shows the column of interval i on the default screen medium.
  static bool IsFileAgeColumnVisibleInDetails(TKIVVedoZaredGlobalOptions& pOptions, const Ref<IFileAges>& pFileAges,
                                              int32_t pFileAgeIndex);
  // Flips that column's visibility; a column the model lacks is added, shown on that medium only.
  static void ToogleFileAgeColumnInDetails(TKIVVedoZaredGlobalOptions& pOptions, const Ref<IFileAges>& pFileAges,
                                           int32_t pFileAgeIndex);
  // The file ages of the shown root (none without one).
  Ref<IFileAges> GetRootFileAges();
  // An interval is selected and the shown root counts ages from a date.
  bool HasSearchExpression();
  // The expression of the selected interval for the shown root's ages and date kind.
  Ref<IExpression> GetSearchExpression();

protected:
  TKivBaseChart* NewChartControl() override;
  void _UpdateChartInternal() override;
  void FillFileAgeChart(TKivBaseChart* pChart, const Ref<IFileAgeDistribution>& pDistribution,
                        const Ref<IHierarchicalElement>& pElement);
  // The menu's interval items follow the selection (column toggle, search, copy as text).
  void PrepareMenu();

  std::string fFileAgesAsText;
};

// The history of a root's sizes over its recorded scans (#8) as lines: the series of the view type
// and the option's kinds (size, allocated, their average), marks that fit between their
// neighbours, the volume's capacity for whole drives, hints per point and deleting a point.
class THistoryBaseChartPresenter : public TKivChartBasePresenter {
public:
  struct TPoint {
    double Date;                 // TDateTime days
    int64_t Size, Allocated;
    int64_t Files = 0;
    int32_t Index = -1;          // the point's index in the history document; -1 none
  };
  THistoryBaseChartPresenter(QWidget* pParentControl, QMenu* pPopupMenu, QAction* pShellAnchor,
                             Ref<TChartElementManager> pPresenterManager, const TPresenterID& pPresenterID,
                             Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);
  void ApplyChartOptions(TKivBaseChart* pChart) override;
  bool CopyToClipboard(TCopyToClipBoardMode pMode) override;
  void Hint(TKivHintEvent& pEvent) override;
  // The right button rebuilds the delete item for the point under the mouse and opens the menu.
  void Click(TKivMouseEvent& pEvent) override;
  // The root's element: printed pages carry its header.
  Ref<IHierarchicalElement> GetHeaderElement() override;
  // "History of " + title, a blank line, "Date" and the chart's columns.
  std::string GetTextualRepresentation(TMediaType pMediaType);
  // The recorded scans of the current element's root, oldest first (the window wires it to
  // the history document).
  std::function<std::vector<TPoint>(const Ref<IHierarchicalElement>& pElement)> LoadHistory;
  // The capacity of the volume whose mount point the path is; 0 for other paths (tests replace it).
  std::function<int64_t(const std::string& pPath)> VolumeCapacity;
  // The recorded scans of the root in the document, oldest first.
  static std::vector<TPoint> PointsOf(const Ref<IHistoryDocument>& pDocument, const Ref<IHierarchicalRoot>& pRoot);
  // Loads from the document: the points of the shown element's root.
  void UseHistoryDocument(const Ref<IHistoryDocument>& pDocument);
  // The points the chart shows, oldest first.
  const std::vector<TPoint>& Points() const { return fPoints; }
  // The delete item of the last right-click (none before one, or when deleting is not allowed).
  QAction* DeletePointAction() const;

protected:
  TKivBaseChart* NewChartControl() override;
  void _UpdateChartInternal() override;
  // Sets the delete item's icon.
  virtual void InitDeletePointMenuItem(QAction* pItem) { (void)pItem; }
  // Asks (remembered under "HistoryDeleteDataPointID"), then deletes the document's point of the
  // shown root and redraws; false when the user declined or there is no such point.
  bool ConfirmAndDeletePoint(int32_t pDocumentIndex);
  // Whether a mark of the width fits after the last kept one (the first always does).
  bool MarkFits(double pDate, int pWidth, double pFirst, double pLast, double& pLastKept);
  // The unit of the history's sizes: the user's, or the one its largest scan reads in.
  TSizeUnit HistorySizeUnit(const Ref<IHierarchicalElement>& pRootElement);

  Ref<IHistoryDocument> fDocument;
  std::vector<TPoint> fPoints;
  std::vector<QPointer<QAction>> fMenuItems;
  int32_t fDefaultAverageSeriesColor = 0x008000;
  int32_t fDefaultSizeSeriesColor = 0x00FF00;
  int32_t fDefaultAllocSeriesColor = 0x0000FF;
};

// The short name of a view type as chart titles show it ("Size", "Allocated", ...).
std::string ChartViewTypeName(const TShellColumnId& pColumn);

// Tabs become the locale's list separator for media other than text.
std::string ChartTextForMedium(const std::string& pText, TMediaType pMediaType);

} // namespace kiv
