// The status bar of the main window: free space of the current element's volume (panel 0), its
// files or how far a running scan has come (panel 1, with the scan's progress behind the text),
// the scan's errors or excluded objects (panel 2, as links), and the hint of what the mouse points
// at or the root's cluster size (panel 3). A multi-row selection in a list shows its file count
// and size (or share) in panels 1 and 2 instead.
//
// The texts come from TStatusFacts (what the model says) through ComputeStatusTexts, so they can
// be checked without a window. Controls change on the main thread only; updates from elsewhere
// are queued to it.
#pragma once

#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace kiv {

class TKivStatusBar;

// The presenters that show facts about the current element rather than a list.
class TStatusPresenter : public TRaziRovorAzidodovirPresenter<Ref<IHierarchicalElement>> {
public:
  TStatusPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager, const TPresenterID& pPresenterID);

  // Shows the element and updates the status at that level.
  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  // The end of the current element's scan updates at once; other reports in 500 ms batches.
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
};

// What the status bar needs to know; read from the current element and its root.
struct TStatusFacts {
  bool HasElement = false;
  bool ElementRemoving = false;
  bool HasRoot = false;
  TRootStates RootStates;
  int64_t TotalSpace = 0;
  int64_t FreeSpace = 0;
  int64_t Files = 0;
  // Root information: estimated progress in millionths, files found, errors, excluded objects,
  // bytes per cluster, and the text shown beside the cluster size.
  int64_t ProgressPPM = -1;
  int64_t FilesFound = 0;
  int64_t Errors = 0;
  int64_t Excluded = 0;
  int64_t BytesPerCluster = 0;
  std::string RootSecondText;
  std::string FilterText;
  // A column filter limits the views: its kind and the column's name.
  enum class TFilterKind : uint8_t { None, Extension, FileGroup, User } Filter = TFilterKind::None;
  std::string FilteredColumnName;
  // A multi-row selection: its files and the text of its size column, or its share.
  bool HasSelection = false;
  std::string SelectionFiles;
  std::string SelectionValue;
  bool SelectionAsPercent = false;
  double SelectionShare = 0;
  int Decimals = 1;
  std::string ReferenceName;
  // The hint of what the mouse points at.
  std::string ApplicationHint;
};

struct TStatusPanelText {
  std::string Text;
  std::string Hint;
  enum class TClick : uint8_t { None, ShowErrors, Exclude, Filter } Click = TClick::None;
  bool Link = false;
  int ImageIndex = -1;
  // False: the panel keeps what it shows.
  bool Set = true;
};

struct TStatusTexts {
  std::array<TStatusPanelText, 4> Panels;
  // Panel 1's progress, negative for none.
  double Progress = -1;
  // No root: every panel is reset and cleared.
  bool ResetAll = false;
};

TStatusTexts ComputeStatusTexts(const TStatusFacts& pFacts);
// Panel 3 alone: the hint on one line, else the cluster size of the root.
TStatusPanelText ComputeHintPanelText(const TStatusFacts& pFacts);
// The facts of the element (and of the selection when given, against pPercentagesRelativeTo).
TStatusFacts ReadStatusFacts(const Ref<IHierarchicalElement>& pElement, const Ref<IBasicSizeData>& pSelection,
                             const Ref<IMetaDataFormatter>& pPercentagesRelativeTo);

class TStatusBarPresenter : public TStatusPresenter {
public:
  static constexpr int ErrorImageIndex = 41;

  // The bar needs at least four panels; pOnExclude and pOnLimit are what the "Excluded" and the
  // filter panel fire.
  TStatusBarPresenter(TKivStatusBar* pView, Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                      const TPresenterID& pPresenterID, std::function<void()> pOnExclude, std::function<void()> pOnLimit);
  ~TStatusBarPresenter() override;

  void Dispose() override;
  // Off the main thread queued to it.
  void UpdateStatus(TUpdateLevel pLevel) override;

  // The lists whose multi-row selections the bar sums.
  void ObserveSelection(const Ref<TKivVedoZaredListPresenter>& pList);
  // A list's selection changed.
  void SelectionChanged(const Ref<ISelectedSizeData>& pList);
  // The text of what the mouse points at (the status tips of the widgets arrive here too).
  void SetApplicationHint(const std::string& pHint);
  // Opens the scan-errors list of a root (the error-list dialog unless the window sets another).
  std::function<void(const Ref<IHierarchicalRoot>&)> OnShowErrors;

  TKivStatusBar* GetView() const noexcept { return fView; }
  Ref<IBasicSizeData> GetSelectionSizeData() const { return fSizeData; }

private:
  void Apply(const TStatusTexts& pTexts);
  void ApplyPanel(int pIndex, const TStatusPanelText& pText);
  void UpdateHintPanel();

  TKivStatusBar* fView;
  Ref<IBasicSizeData> fSizeData;
  Ref<IMetaDataFormatter> fPercentagesRelativeTo;
  std::function<void()> fOnExcludeHandler;
  std::function<void()> fOnLimitHandler;
  std::string fApplicationHint;
  std::vector<Ref<TKivVedoZaredListPresenter>> fObserved;
  Ref<IObserver<Ref<ISelectedSizeData>>> fSelectionObserver;
  std::unique_ptr<QObject> fHintFilter;
};

} // namespace kiv
