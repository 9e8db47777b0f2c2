// The overview strip of the main window: for the scan the current element belongs to, the values
// of the scan's top element for the columns the details list shows, as pairs of a bold caption
// ("Size:") and its value, left to right, with "..." when the strip is too narrow and a hint that
// lists every pair on its own line.
//
// The pairs are made anew only when the column configuration changes, the column order changed at
// a full update, or the strip is empty; other updates rewrite the texts. Main thread only for the
// strip; updates from elsewhere are queued.
#pragma once

#include "presenters/views/Kiv.Presenter.Status.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;

namespace kiv {

class TOverviewPanelPresenter : public TStatusPresenter {
public:
  // pStrip is not owned; a QLabel named "OverviewImage" placed in it first stands before the pairs.
  TOverviewPanelPresenter(QWidget* pStrip, Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                          const TPresenterID& pPresenterID);
  ~TOverviewPanelPresenter() override;

  void Dispose() override;
  void SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) override;
  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  void UpdateStatus(TUpdateLevel pLevel) override;

  // Pairs wrap onto further lines instead of being hidden (the option WrapOverviewPanel, which
  // every layout follows).
  void SetWrap(bool pWrap);
  // Whether a column of the details list gets a pair for a scan of that top-level path.
  static bool IsShownColumn(const TShellColumnId& pColumn, const std::string& pTopPath);

  // The columns with a pair, in strip order, with their caption and value texts.
  struct TPair {
    TShellColumnId Column;
    QLabel* Caption = nullptr;
    QLabel* Value = nullptr;
  };
  const std::vector<TPair>& Pairs() const noexcept { return fPairs; }
  // Whether "..." stands at the end.
  bool HasEllipsis() const noexcept { return fEllipsis != nullptr; }
  // Lays the strip out for its width (also on every resize).
  void LayoutPanel();

private:
  void RebuildPanel();
  void RefreshValues();
  void ClearPanel();
  bool IsLabelOrderValid();
  void UpdatePanelHint();
  // The image of the scan's top element in the image label the strip holds, if any.
  void UpdateOverviewImage();
  std::vector<TShellColumnId> ConsideredColumns();
  void AddColumnLabels(const TShellColumnId& pColumn, const std::vector<TShellColumnId>& pConsidered);
  void SetPairTexts(TPair& pPair);
  Ref<IHierarchicalElement> TopElement();

  // The labels are children of the strip and go with it.
  QPointer<QWidget> fStrip;
  std::vector<TPair> fPairs;
  QLabel* fEllipsis = nullptr;
  QPointer<QWidget> fOverviewImage;
  bool fResizing = false;
  bool fWrap = false;
  class TResizeFilter;
  std::unique_ptr<QObject> fResizeFilter;
};

} // namespace kiv
