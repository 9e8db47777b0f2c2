// The main window's chart and statistics-treemap presenters: the general chart and treemap
// presenters with what the product adds (texts of empty charts, the history document, the
// statistics maps of the shown folder that set the global filter on a double click).
#pragma once

#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"

namespace kiv {

class TVMPFoldersPieChartPresenter : public TKivFoldersPieChartBasePresenter {
public:
  using TKivFoldersPieChartBasePresenter::TKivFoldersPieChartBasePresenter;
};

class TVMPFoldersBarChartPresenter : public TKivFoldersBarChartBasePresenter {
public:
  using TKivFoldersBarChartBasePresenter::TKivFoldersBarChartBasePresenter;
};

// Extension and owner pies: a statistic that scans collect but this tree lacks asks for a rescan.
class TVMPSizeArrayPieChartPresenter : public TSizeArrayPieBaseChartPresenter {
public:
  using TSizeArrayPieBaseChartPresenter::TSizeArrayPieBaseChartPresenter;
  std::string GetNotActivatedMessage() override;
};

// The file-age bars: the title names the date the ages are counted from and tells an empty folder;
// a tree without the distribution asks for a rescan while the option collects it.
class TVMPAgeOfFilesChartPresenter : public TAgeOfFilesBaseChartPresenter {
public:
  using TAgeOfFilesBaseChartPresenter::TAgeOfFilesBaseChartPresenter;
  // "Last Accessed Date", "Last Modified Date", "Creation Date", "Last Save Date"; empty for none.
  static std::string DateTypeCaption(TDateType pDateType);

protected:
  void _UpdateChartInternal() override;
};

// The history lines of the shown root over the history document; it hears of the document's
// changes while an element is shown and deletes a point the user picked (after asking).
class TVMPHistoryChartPresenter : public THistoryBaseChartPresenter, public virtual IObserver<int32_t> {
public:
  TVMPHistoryChartPresenter(QWidget* pParentControl, QMenu* pPopupMenu, QAction* pShellAnchor,
                            Ref<TChartElementManager> pPresenterManager, const TPresenterID& pPresenterID,
                            Ref<IHistoryDocument> pHistoryDocument, Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);
  using THistoryBaseChartPresenter::ReceiveNotification;
  int GetMaxZoom() override { return 500; }
  void Dispose() override;
  void Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) override;
  // tvoRemove deletes the document's point of that index once confirmed; anything else redraws.
  void ReceiveNotification(const int32_t& pIndex, TElementOperation pOperation) override;

protected:
  // A root without recorded scans says so under the title.
  void _UpdateChartInternal() override;
  void InitDeletePointMenuItem(QAction* pItem) override;

private:
  bool fObserving = false;
};

// A treemap of the shown folder's statistics: it never has sub-items, so the whole map is made of
// the extension, group or owner cells of a leaf. A double click on a cell filters every view by
// that key; the map itself ignores the filter and offers neither shell menus nor dragging.
class TSizeArrayMapBasePresenter : public TTreeMapChartBasePresenter {
public:
  using TTreeMapChartBasePresenter::TTreeMapChartBasePresenter;

  // What covers the map while the shown folder has no cells: empty when the map shows.
  std::string EmptyMapMessage();

  void ApplyChartOptions() override;
  void ChartDblClick(void* Sender) override;
  // The option FilteredViewType becomes the column of the cell that has the focus.
  void LimitToCriteria();
  // The details-list column of a statistics cell; the invalid column (no filter) for others.
  TShellColumnId GetDetailsColumnForElement(const Ref<IInterface>& pCell);

protected:
  virtual bool IsExtensionMap() const = 0;
  int32_t GetChildFolderCount(const Ref<IHierarchicalElement>&, ITreeMapWorkItem*) override { return 0; }
  Ref<IHierarchicalElement> GetChildFolder(const Ref<IHierarchicalElement>&, ITreeMapWorkItem*, int32_t) override {
    return nullptr;
  }
};

class TExtensionSizeArrayMapPresenter : public TSizeArrayMapBasePresenter {
public:
  using TSizeArrayMapBasePresenter::TSizeArrayMapBasePresenter;
  void ApplyChartOptions() override;

protected:
  bool IsExtensionMap() const override { return true; }
};

class TUserSizeArrayMapPresenter : public TSizeArrayMapBasePresenter {
public:
  using TSizeArrayMapBasePresenter::TSizeArrayMapBasePresenter;
  void ApplyChartOptions() override;

protected:
  bool IsExtensionMap() const override { return false; }
};

class TVastmereExtensionsTreeMapChartPresenter : public TExtensionSizeArrayMapPresenter {
public:
  using TExtensionSizeArrayMapPresenter::TExtensionSizeArrayMapPresenter;
};

class TVastmereUsersTreeMapChartPresenter : public TUserSizeArrayMapPresenter {
public:
  using TUserSizeArrayMapPresenter::TUserSizeArrayMapPresenter;
};

} // namespace kiv
