// The list of items an operation will process, embedded by the file-operation and renaming
// dialogs: one row per item (or grouped under duplicate-file groups), columns the dialog
// configures, rows sorted in natural order. The frame owns the items it lists, keyed by their full
// path; the dialog fills its own columns through the forwarded events. Main thread only.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "model/Vastmere.Interfaces.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QFrame;
class QGroupBox;
class QMenu;

namespace kiv {

struct TPreviewColumnConfig {
  std::string Caption;
  int Width = 100;
  TVTAlignment Alignment = TVTAlignment::taLeftJustify;
  // The item column the frame shows itself; the null id means the dialog supplies the text.
  TShellColumnId MetaData;

  static TPreviewColumnConfig Create(std::string pCaption, int pWidth, TShellColumnId pMetaData, TVTAlignment pAlignment);
  static TPreviewColumnConfig Create(std::string pCaption, int pWidth, TVTAlignment pAlignment);
  bool HasMetaData() const { return !(MetaData == TShellColumnId{}); }
};

enum class THintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };

class TPreviewListFrame : public QWidget {
public:
  explicit TPreviewListFrame(QWidget* pParent = nullptr);
  ~TPreviewListFrame() override;

  TVirtualStringTreeEx* PreviewList() const noexcept { return fPreviewList; }
  QMenu* PreviewPopupMenu() const noexcept { return fPopupMenu; }
  const std::map<std::string, Ref<IHierarchicalObject>>& HierarchicalObjects() const noexcept { return fHierarchicalObjects; }
  bool GetGroupedView() const noexcept { return fGroupedView; }
  const std::vector<TPreviewColumnConfig>& ColumnConfigs() const noexcept { return fColumnConfigs; }

  void ConfigureColumns(const std::vector<TPreviewColumnConfig>& pColumns, int pAutoSizeIndex);
  void InitializeWithObjects(const std::vector<Ref<IHierarchicalObject>>& pObjects,
                             const std::vector<Ref<IInterface>>& pGroups = {});
  void LoadPaths(const std::vector<std::string>& pPaths);
  void ClearItems();
  void SortBy(int pIndex, TSortDirection pDirection);
  void SortBy(const std::string& pHeaderText, TSortDirection pDirection);
  void SetPreviewCaption(const std::string& pCaption);
  std::string GetPreviewCaption() const;
  void SetRoots(const Ref<IScanRoots>& pRoots) { fRoots = pRoots; }
  void SetEmptyListMessage(const std::string& pMessage);
  THintMode GetHintMode() const noexcept { return fHintMode; }
  void SetHintMode(THintMode pMode);
  // Makes the item for a loaded path; by default the roots' item for the path.
  std::function<Ref<IHierarchicalObject>(const std::string& pPath)> ItemFactory;

  // The item a node shows (null for a group node).
  Ref<IHierarchicalObject> ItemOf(PVirtualNode pNode);
  // The frame's own text of a cell, then the dialog's.
  std::string CellText(PVirtualNode pNode, int pColumn);

  // The dialog's handlers, called after the frame's own step.
  std::function<void(PVirtualNode pNode, int pColumn, std::string& pText)> OnGetText;
  std::function<void(PVirtualNode pNode, int pColumn, std::string& pHint)> OnGetHint;
  std::function<void(PVirtualNode pNode1, PVirtualNode pNode2, int pColumn, int& pResult)> OnCompareNodes;
  std::function<void(PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption)> OnPaintText;
  std::function<void(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pCellRect)> OnBeforeCellPaint;
  std::function<void(int pColumn)> OnHeaderClick;
  std::function<void(TVTOperationKind pKind)> OnEndOperation;

private:
  Ref<IHierarchicalObject> AddItem(const Ref<IHierarchicalObject>& pItem, bool pWithNode);

  QGroupBox* fGroupBox = nullptr;
  QFrame* fPanel = nullptr;
  TVirtualStringTreeEx* fPreviewList = nullptr;
  QMenu* fPopupMenu = nullptr;
  Ref<IScanRoots> fRoots;
  std::map<std::string, Ref<IHierarchicalObject>> fHierarchicalObjects;
  std::vector<TPreviewColumnConfig> fColumnConfigs;
  bool fGroupedView = false;
  THintMode fHintMode = THintMode::hmHintAndDefault;
};

} // namespace kiv
