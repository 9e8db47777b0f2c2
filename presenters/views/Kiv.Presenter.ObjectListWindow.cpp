/*
 * Builds the list of objects shown in a dialog. BuildObjectList copies the objects into a result
 * list, puts a tree view into a box and joins the two through a result-list presenter, with the
 * columns set first and the sorting by display path applied once the rows are in. If the dialog
 * passes a menu, its entries are wired to the same view, so copying and saving work on the rows as
 * they stand there. The presenter is kept alive by the pDispose closure handed back to the caller.
 * RegisterObjectListWindow gives this builder to TDSMDialog.
 */
#include "presenters/views/Kiv.Presenter.ObjectListWindow.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "presenters/views/Kiv.Presenter.ResultList.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "export/ui/Kiv.UI.VirtualTree.Exporting.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

namespace kiv {

namespace {

constexpr const char* ObjectListPresenterId = "{0317B356-D0A6-4EED-9BDA-DC2C92DDE950}";

TPresenterID ObjectListId() { return TPresenterIDHelper::StrToGUID(ObjectListPresenterId); }

QWidget* BuildObjectList(const std::vector<Ref<IHierarchicalObject>>& pObjects, const std::vector<TViewType>& pColumns,
                         QMenu* pPopupMenu, std::function<void()>& pDispose) {
  using TPresenter = TKivResultListPresenter<Ref<IHierarchicalObject>>;
  Ref<TResultList> list = TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
  for (const Ref<IHierarchicalObject>& object : pObjects) list->Add(object);
  // A box of its own, so that the filter bar can sit above the list.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new TVirtualStringTreeEx(box);
  view->setObjectName(TDSMDialog::ListName);
  layout->addWidget(view);
  Ref<TPresenter> presenter =
      Make<TPresenter>(nullptr, ObjectListId(), view, Make<TResultListViewModelProvider>(list, std::string()));
  presenter->SetSupportsFilterPanel(true);
  std::vector<TListColumn> columns;
  for (TViewType column : pColumns) {
    const TShellColumnId id = TMetaDataHelper::FromViewType(column);
    columns.push_back({id, TViewTypeHelper::GetDisplayName(column), column == TViewType::vt_DisplayPath ? 300 : 320});
  }
  presenter->SetColumns(columns);
  presenter->Update(nullptr, TUpdateLevel::ualConfigChanged);
  // Fills the view at once from the objects added above. An object becomes a child row only if its
  // parent came earlier in pObjects; otherwise it stands at the top level.
  presenter->SetResultList(list);
  presenter->SortBy(TMetaDataHelper::FromViewType(TViewType::vt_DisplayPath));
  // Paths and messages are long: the last column takes what the others leave, every column can be
  // dragged wider, and a cell's whole text shows as its tooltip.
  view->Header()->setStretchLastSection(true);
  view->Header()->setSectionResizeMode(QHeaderView::Interactive);
  view->SetFitColumnsToContents(true);
  {
    // The handlers hold a plain pointer, so pDispose, which owns the reference, must outlive their
    // use.
    TPresenter* raw = presenter.Get();
    view->OnGetHint = [raw](PVirtualNode pNode, int pColumn) {
      std::vector<std::string> cells = raw->GetRowTexts(pNode);
      // A column of -1, or one past the row's cells, gives an empty hint: with two cells only 0
      // and 1 have text.
      return pColumn >= 0 && static_cast<size_t>(pColumn) < cells.size() ? cells[static_cast<size_t>(pColumn)]
                                                                         : std::string();
    };
  }

  if (pPopupMenu) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view,
                     [view, pPopupMenu](const QPoint& pAt) { pPopupMenu->popup(view->viewport()->mapToGlobal(pAt)); });
    // The copy entry is made by the dialog and found by its object name; a menu without it just
    // lacks this handler.
    if (QAction* copy = pPopupMenu->findChild<QAction*>(TDSMDialog::CopyMenuItemName)) {
      TPresenter* raw = presenter.Get();
      QObject::connect(copy, &QAction::triggered, view, [view, raw] {
        std::string text;
        for (PVirtualNode node = view->GetFirst(); node; node = view->GetNext(node)) {
          std::vector<std::string> cells = raw->GetRowTexts(node);
          // Tabs go between cells and a line break after each row, so two cells give "path", a
          // tab, "message".
          for (size_t i = 0; i < cells.size(); ++i) text += (i ? "\t" : "") + cells[i];
          text += "\n";
        }
        if (TClipboard* clipboard = GetClipboardSafe(false)) clipboard->SetAsText(text);
      });
    }
  }
  if (pPopupMenu) {
    // The list as the window shows it: to the clipboard as text and CSV, or to a file.
    auto* copyAll = new TVirtualStringTreeCopy(pPopupMenu);
    copyAll->setObjectName(CopyToClipboardName);
    copyAll->SetTree(view);
    auto* save = new TVirtualStringTreeSave(pPopupMenu);
    save->setObjectName(SaveListName);
    save->SetTree(view);
    // Reads the view when called, not now, so the paths follow the current rows; nodes without an
    // object are skipped.
    save->Paths = [view] {
      std::vector<std::string> paths;
      for (PVirtualNode node = view->GetFirst(); node; node = view->GetNext(node))
        if (Ref<IHierarchicalObject> object = view->GetNodeRef<IHierarchicalObject>(node))
          paths.push_back(object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_FullPath)));
      return paths;
    };
    pPopupMenu->addAction(copyAll);
    pPopupMenu->addAction(save);
  }
  pDispose = [presenter] { presenter->Dispose(); };
  return box;
}

} // namespace

void RegisterObjectListWindow() { TDSMDialog::SetObjectListBuilder(BuildObjectList); }

} // namespace kiv
