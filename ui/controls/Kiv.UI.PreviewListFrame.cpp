/*
 * Shows the items of an operation as rows of a tree list and keeps them in a dictionary keyed by
 * path. Items arrive through InitializeWithObjects, which replaces what is there, or LoadPaths,
 * which adds paths not yet listed. When the list asks for a cell, CellText takes the item's own
 * value for the configured column and lets the dialog's handler change it; sorting and hints start
 * from the same function, so they agree with what is shown. The nodes hold references to the items
 * and are cleared before the dictionary.
 */
#include "ui/controls/Kiv.UI.PreviewListFrame.h"

#include "shell/namespace/Corvanel.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Shell.PathUtils.h"

#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace kiv {

namespace {

// Trailing separators are cut so that one folder has one key: "/data/photos//" and "/data/photos"
// both give "/data/photos". The last character stays, so "/" remains "/".
std::string KeyOf(const std::string& pPath) {
  std::string key = pPath;
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return key;
}

} // namespace

TPreviewColumnConfig TPreviewColumnConfig::Create(std::string pCaption, int pWidth, TShellColumnId pMetaData,
                                                  TVTAlignment pAlignment) {
  return TPreviewColumnConfig{std::move(pCaption), pWidth, pAlignment, pMetaData};
}

// The null column id makes HasMetaData false, so CellText leaves the text to the dialog's
// OnGetText.
TPreviewColumnConfig TPreviewColumnConfig::Create(std::string pCaption, int pWidth, TVTAlignment pAlignment) {
  return TPreviewColumnConfig{std::move(pCaption), pWidth, pAlignment, TShellColumnId{}};
}

TPreviewListFrame::TPreviewListFrame(QWidget* pParent) : QWidget(pParent) {
  fGroupBox = new QGroupBox("&Preview", this);
  fGroupBox->setObjectName("GroupBoxPreview");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(9, 9, 0, 0);
  outer->addWidget(fGroupBox);
  fPanel = new QFrame(fGroupBox);
  fPanel->setObjectName("PreviewlistPanel");
  fPanel->setFrameShape(QFrame::StyledPanel);
  auto* groupLayout = new QVBoxLayout(fGroupBox);
  groupLayout->setContentsMargins(9, 0, 0, 0);
  groupLayout->addWidget(fPanel);
  fPreviewList = new TVirtualStringTreeEx(fPanel);
  fPreviewList->setObjectName("PreviewList");
  fPreviewList->setFrameShape(QFrame::NoFrame);
  auto* panelLayout = new QVBoxLayout(fPanel);
  panelLayout->setContentsMargins(3, 3, 3, 3);
  panelLayout->addWidget(fPreviewList);
  fPreviewList->setToolTip("This list contains all files and folders that will be processed. A preview of the selected "
                           "operation is shown and will be applied when you click \"Execute\".");
  fPreviewList->SetEmptyListMessage("No files or folders selected.\r\nSelect items in main window or drag them into this list.");
  fPopupMenu = new QMenu(this);
  fPopupMenu->setObjectName("PreviewPopupMenu");
  fPreviewList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fPreviewList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pAt) {
    if (!fPopupMenu->isEmpty()) fPopupMenu->popup(fPreviewList->viewport()->mapToGlobal(pAt));
  });
  fPreviewList->SetOptions(hoColumnResize | hoDblClickResize | hoHotTrack | hoShowImages | hoShowSortGlyphs | hoVisible |
                           hoHeaderClickAutoSort | hoAutoColumnPopupMenu | toAutoSort | toAutoTristateTracking |
                           toToggleOnDblClick | toEditOnClick | toHideFocusRect | toShowRoot | toUseExplorerTheme |
                           toFullRowSelect | toMultiSelect | toSimpleDrawSelection | toAlwaysSelectNode);
  fPreviewList->SetDefaultNodeHeight(24);

  // These handlers look up the frame's own handlers at the moment of the call, so a dialog may
  // assign or replace those at any time after construction.
  fPreviewList->OnGetText = [this](PVirtualNode pNode, int pColumn) { return CellText(pNode, pColumn); };
  fPreviewList->OnCompareNodes = [this](PVirtualNode a, PVirtualNode b, int pColumn) {
    // Natural order puts "file2" before "file10". The dialog's handler receives this result and
    // may overwrite it.
    int result = CompareStrLogical(CellText(a, pColumn), CellText(b, pColumn));
    if (OnCompareNodes) OnCompareNodes(a, b, pColumn, result);
    return result;
  };
  fPreviewList->OnGetSortKey = [this](PVirtualNode pNode, int pColumn, TSortKey& pKey) {
    if (OnCompareNodes) return false; // the dialog has the last word on each comparison
    pKey.Text = NaturalSortKey(CellText(pNode, pColumn));
    return true;
  };
  fPreviewList->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    if (OnPaintText) OnPaintText(pNode, pColumn, pOption);
  };
  fPreviewList->OnBeforeCellPaint = [this](QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pRect) {
    if (OnBeforeCellPaint) OnBeforeCellPaint(pPainter, pNode, pColumn, pRect);
  };
  fPreviewList->OnHeaderClick = [this](int pColumn) {
    if (OnHeaderClick) OnHeaderClick(pColumn);
  };
  fPreviewList->OnEndOperation = [this](TVTOperationKind pKind) {
    if (OnEndOperation) OnEndOperation(pKind);
  };
  SetHintMode(THintMode::hmHintAndDefault);
  // Start columns until ConfigureColumns is called: fColumnConfigs is still empty, so their text
  // comes from OnGetText alone.
  fPreviewList->AddColumn("Name", 300);
  fPreviewList->AddColumn("Status", 200);
}

TPreviewListFrame::~TPreviewListFrame() {
  // The nodes hold references to the items; they go with the list before the dictionary.
  fPreviewList->Clear();
}

Ref<IHierarchicalObject> TPreviewListFrame::ItemOf(PVirtualNode pNode) {
  return fPreviewList->GetNodeRef<IHierarchicalObject>(pNode);
}

// A column outside the configured ones, or a group node without an item, starts with an empty
// text. The handler is called in those cases too and may fill it in.
std::string TPreviewListFrame::CellText(PVirtualNode pNode, int pColumn) {
  std::string text;
  if (pColumn >= 0 && pColumn < static_cast<int>(fColumnConfigs.size()) && fColumnConfigs[pColumn].HasMetaData())
    if (Ref<IHierarchicalObject> item = ItemOf(pNode)) text = item->GetFormattedString(fColumnConfigs[pColumn].MetaData);
  if (OnGetText) OnGetText(pNode, pColumn, text);
  return text;
}

// In hmTooltip mode the list has no hint handler; the other modes install one that offers the cell
// text of an item node and then asks the dialog. A group node starts with an empty hint.
void TPreviewListFrame::SetHintMode(THintMode pMode) {
  fHintMode = pMode;
  if (pMode == THintMode::hmTooltip) {
    fPreviewList->OnGetHint = nullptr;
    return;
  }
  fPreviewList->OnGetHint = [this](PVirtualNode pNode, int pColumn) {
    std::string hint;
    if (ItemOf(pNode)) hint = CellText(pNode, pColumn);
    if (OnGetHint) OnGetHint(pNode, pColumn, hint);
    return hint;
  };
}

// The configurations are stored before the columns are rebuilt, because CellText finds a column's
// metadata by its index in the list. An auto-size index outside the range, such as -1, skips the
// stretching.
void TPreviewListFrame::ConfigureColumns(const std::vector<TPreviewColumnConfig>& pColumns, int pAutoSizeIndex) {
  fColumnConfigs = pColumns;
  fPreviewList->BeginUpdate();
  fPreviewList->ClearColumns();
  for (const TPreviewColumnConfig& column : pColumns) fPreviewList->AddColumn(column.Caption, column.Width, column.Alignment);
  if (pAutoSizeIndex >= 0 && pAutoSizeIndex < static_cast<int>(pColumns.size()))
    fPreviewList->header()->setSectionResizeMode(pAutoSizeIndex, QHeaderView::Stretch);
  fPreviewList->EndUpdate();
}

// pItem must not be null. A second item with the same key replaces the first in the dictionary,
// while a node made for the first keeps its own reference.
Ref<IHierarchicalObject> TPreviewListFrame::AddItem(const Ref<IHierarchicalObject>& pItem, bool pWithNode) {
  fHierarchicalObjects[KeyOf(pItem->GetFullPath())] = pItem;
  if (pWithNode) fPreviewList->SetNodeRef(fPreviewList->AddChild(nullptr), pItem);
  return pItem;
}

// With groups, the rows are the groups' children and pObjects only fills the dictionary; without
// them, each object gets a top-level row. A group that is no IFileGroup is skipped, as are null
// entries in pObjects.
void TPreviewListFrame::InitializeWithObjects(const std::vector<Ref<IHierarchicalObject>>& pObjects,
                                              const std::vector<Ref<IInterface>>& pGroups) {
  ClearItems();
  fPreviewList->BeginUpdate();
  struct TEnd {
    TVirtualStringTreeEx* fList;
    ~TEnd() { fList->EndUpdate(); }
  } end{fPreviewList};
  fGroupedView = !pGroups.empty();
  for (const Ref<IInterface>& group : pGroups) {
    Ref<IFileGroup> fileGroup = Query<IFileGroup>(group);
    if (!fileGroup) continue;
    PVirtualNode groupNode = fPreviewList->AddChild(nullptr);
    for (const Ref<IHierarchicalObject>& item : fileGroup->GetChildren())
      fPreviewList->SetNodeRef(fPreviewList->AddChild(groupNode), item);
    fPreviewList->SetExpanded(groupNode, true);
  }
  for (const Ref<IHierarchicalObject>& item : pObjects)
    if (item) AddItem(item, !fGroupedView);
}

void TPreviewListFrame::LoadPaths(const std::vector<std::string>& pPaths) {
  if (!fRoots && !ItemFactory) return;
  fPreviewList->BeginUpdate();
  struct TEnd {
    TVirtualStringTreeEx* fList;
    ~TEnd() { fList->EndUpdate(); }
  } end{fPreviewList};
  QPointer<QWidget> list(fPreviewList);
  for (const std::string& path : pPaths) {
    // A path whose key is in the dictionary is passed over, so "/data/a/" adds nothing once
    // "/data/a" is listed.
    if (path.empty() || fHierarchicalObjects.count(KeyOf(path))) continue;
    Ref<IHierarchicalObject> item =
        ItemFactory ? ItemFactory(path) : THierarchicalObject::CreateHierarchicalObjectFromPath(path, fRoots, true);
    if (!item) continue;
    // The callback may still be called after the list is gone, so it holds a QPointer, which turns
    // null when the list is deleted. The test belongs in the queued step, on the thread that
    // deletes widgets.
    if (Ref<IMetaDataCache> cache = Query<IMetaDataCache>(item))
      cache->SetOnMetaDataUpdated([list](const TMetaData&, const TVariant&) {
        // Values may arrive on a worker; the repaint happens on the main thread.
        TMainThreadQueue::Queue([list] {
          if (list) list->update();
        });
      });
    AddItem(item, true);
  }
}

void TPreviewListFrame::ClearItems() {
  fPreviewList->Clear();
  // The items go only after the list let go of them.
  std::map<std::string, Ref<IHierarchicalObject>> items;
  // After the swap the dictionary is already empty while the items are released, so code that runs
  // during their destruction finds no half-cleared map.
  items.swap(fHierarchicalObjects);
  items.clear();
}

void TPreviewListFrame::SortBy(int pIndex, TSortDirection pDirection) {
  fPreviewList->SetSortDirection(pDirection);
  fPreviewList->SetSortColumn(pIndex);
}

// Sorts by the first column whose caption matches exactly; with no match the sort stays as it is.
void TPreviewListFrame::SortBy(const std::string& pHeaderText, TSortDirection pDirection) {
  for (int i = 0; i < fPreviewList->ColumnCount(); ++i)
    if (fPreviewList->Column(i).Text == pHeaderText) {
      SortBy(i, pDirection);
      return;
    }
}

void TPreviewListFrame::SetPreviewCaption(const std::string& pCaption) { fGroupBox->setTitle(QString::fromStdString(pCaption)); }

std::string TPreviewListFrame::GetPreviewCaption() const { return fGroupBox->title().toStdString(); }

void TPreviewListFrame::SetEmptyListMessage(const std::string& pMessage) { fPreviewList->SetEmptyListMessage(pMessage); }

} // namespace kiv
