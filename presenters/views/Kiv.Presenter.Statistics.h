// The statistics lists beside the directory tree: the space of the current folder by file
// extension (grouped into file-type groups when the options say so) and by owner, and the largest
// files of the scan the current folder belongs to.
//
// The extension and owner lists show the rows their providers compute for the current folder;
// they rebuild when the folder or the options change or the folder reports a change, and only
// re-sort on lighter updates. Enter (and a double click on a plain row) makes every view show the
// sizes of the selected key only. The top-files list shows the root's list of largest files and
// follows it while the scan runs; other folders of the same scan leave it untouched.
//
// Threads: as the base list: reports only queue, the controls change on the main thread.
#pragma once

#include "presenters/views/Kiv.Presenter.ResultList.h"
#include "model/Kiv.SearchExpressionExtractable.h"

#include <memory>
#include <string>
#include <vector>

class QObject;

namespace kiv {

class IExpression;
enum class TStringOperator : uint8_t;

class TKivSizeArrayBaseListPresenter : public TKivVedoZaredListPresenter, public virtual ISearchExpressionExtractable {
public:
  TKivSizeArrayBaseListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                 const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                 Ref<IListViewModelProvider> pViewModelProvider);
  ~TKivSizeArrayBaseListPresenter() override;

  void Dispose() override;
  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  // Only changes and ends of scans matter: the rows are statistics, not elements.
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // A change of the current folder rebuilds the rows; other changes are dropped.
  void ProcessUpdateQueue() override;

  virtual Ref<ICustomAssocSizeArray> GetSizeArray(bool pDifference) = 0;
  // The selected key becomes the statistics filter of every view.
  virtual void FilterBySelection();
  // The key of the active statistics filter when it belongs to this list, else empty.
  virtual std::string GetFilteredKey();
  virtual std::string GetFilterCaption(bool pPlural) = 0;
  virtual std::string GetAddColumnCaption(bool pPlural) = 0;
  // The details-list column of a key: the extensions family.
  virtual TShellColumnId GetDetailsColumn(const std::string& pName);
  // The column of the statistics family of a key, numbered by the options' mapper.
  static TShellColumnId FamilyColumn(const TGUID& pFormatId, const std::string& pName);
  // Adds (or shows) a details-list column for every selected key.
  void AddDetailsColumns();
  bool HasSelection() override;
  // One condition per selected row, joined by OR: a group by its file types, a key on the
  // column with the operator ("." as the files without an extension).
  Ref<IExpression> CreateFileSearchOptions(const TShellColumnId& pPatternTarget, TStringOperator pOperator);

  static bool NodeIsFileTypeGroup(TVirtualStringTreeEx& pView, PVirtualNode pNode);
  // The key of a row: its name, "(none)" read as ".".
  std::string KeyOfNode(PVirtualNode pNode);
  // The hint of the row under a point of the viewport.
  virtual std::string GetHintAt(PVirtualNode pNode);

protected:
  void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) override;
  bool UpdateEmptyListMessage() override;
  std::string FilteredKeyOfFamilies(std::initializer_list<TGUID> pFamilies);

private:
  void AddRow(const Ref<IMetaDataFormatter>& pRow, const Ref<IMetaDataFormatter>& pParent);
  void PaintCell(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pRect);

  std::unique_ptr<QObject> fEventFilter;
};

class TKivExtensionsListPresenter : public TKivSizeArrayBaseListPresenter {
public:
  using TKivSizeArrayBaseListPresenter::TKivSizeArrayBaseListPresenter;

  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  // Level 0 collapses every group, higher levels expand them (with grouping on).
  void Expand(int pLevel);
  void FilterBySelection() override;
  std::string GetFilteredKey() override;
  std::string GetFilterCaption(bool pPlural) override;
  std::string GetAddColumnCaption(bool pPlural) override;
  std::string GetHintAt(PVirtualNode pNode) override;
  // Files whose names end with a selected extension.
  Ref<IExpression> CreateSearchExpression() override;
  TRecursionLevel GetRecursionLevel(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings) override;
  static TShellColumnId GetGroupedDetailsColumn(const std::string& pName);
  bool AllSelectedAreGroups();

protected:
  void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) override;

private:
  void SaveExpandedGroups();
  void RestoreExpandedGroups();
  std::unique_ptr<std::vector<std::string>> fExpandedGroups;
};

class TKivUsersListPresenter : public TKivSizeArrayBaseListPresenter {
public:
  using TKivSizeArrayBaseListPresenter::TKivSizeArrayBaseListPresenter;

  std::string GetFilteredKey() override;
  std::string GetFilterCaption(bool pPlural) override;
  std::string GetAddColumnCaption(bool pPlural) override;
  TShellColumnId GetDetailsColumn(const std::string& pName) override;
  // Files owned by a selected user.
  Ref<IExpression> CreateSearchExpression() override;
};

// The main window's lists. Each takes its control, the manager, its provider and its presenter
// id; the control gets the id's key as objectName when it has none.
class TVMPExtensionsListPresenter : public TKivExtensionsListPresenter {
public:
  static constexpr const char* ExtensionsListID = "ExtensionsList";
  TVMPExtensionsListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                              const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                              Ref<IListViewModelProvider> pViewModelProvider);
  // The element's extension array, or its growth against the compared scan.
  Ref<ICustomAssocSizeArray> GetSizeArray(bool pDifference) override;
  TMetaDataArray GetDefaultVisibleMetaData() override;
  TMetaDataArray GetDefaultAvailableMetaData() override;

protected:
  bool UpdateEmptyListMessage() override;
};

class TVMPUsersListPresenter : public TKivUsersListPresenter {
public:
  static constexpr const char* UsersListID = "UsersList";
  TVMPUsersListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                         const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                         Ref<IListViewModelProvider> pViewModelProvider);
  Ref<ICustomAssocSizeArray> GetSizeArray(bool pDifference) override;
  TMetaDataArray GetDefaultVisibleMetaData() override;
  TMetaDataArray GetDefaultAvailableMetaData() override;

protected:
  bool UpdateEmptyListMessage() override;
};

class TVMPTopFilesListPresenter : public TKivResultListPresenter<Ref<IHierarchicalElement>> {
public:
  static constexpr const char* TopFilesListID = "TopFilesList";
  TVMPTopFilesListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                            const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                            Ref<IListViewModelProvider> pViewModelProvider);
  // The largest files of the element's scan; the element itself is not kept.
  void SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) override;
  // Every element the manager hands over: the current element stays empty, so none is ever
  // the one shown.
  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  // By name, size or allocated space; any other column sorts by size (or allocated space),
  // largest first.
  void SortBy(const TShellColumnId& pColumn);
  TMetaDataArray GetDefaultVisibleMetaData() override;
};

} // namespace kiv
