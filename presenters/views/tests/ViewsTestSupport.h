// A main window without a window for the views' tests: a presenter manager whose views all count
// as visible, with the details list registered, and rows read back as "name|size" texts.
#pragma once

#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "model/Kiv.Presenter.Manager.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "presenters/views/Kiv.ViewModel.Details.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::views_test {

class TAllVisible : public TInterfacedObject, public virtual IPresenterView {
public:
  bool IsPresenterVisible(const TPresenterID&) override { return true; }
  void ActivateViewState(const TPresenterID&) override {}
};

inline TPresenterID IdOf(const char* pKey) {
  TPresenterID id;
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

inline void RegisterRoots() {
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
}

// Options whose details column set the test chooses.
class TColumnOptions : public TKIVVedoZaredGlobalOptions {
public:
  Ref<IViewTypeColumns> Columns;
  Ref<IViewTypeColumns> GetColumns() override { return Columns; }
};

// The columns visible on the screen in this order, the first pFirstWidth wide, the others 100.
inline Ref<IViewTypeColumns> ScreenColumns(const std::vector<TViewType>& pColumns, int pFirstWidth = 100) {
  Ref<TViewTypeColumns> set = TViewTypeColumns::Create<TViewTypeColumns>();
  for (TViewType column : pColumns) set->AddColumn(TMetaDataHelper::FromViewType(column), {});
  int32_t order = 0;
  for (TViewType column : pColumns) {
    Ref<IColumnSettings> settings;
    if (set->GetColumn(TMetaDataHelper::FromViewType(column))->GetMedia()->TryGetValue(TMediaType::cmScreen, settings)) {
      settings->SetVisible(true);
      settings->SetWidth(order == 0 ? pFirstWidth : 100);
      settings->SetOrder(order++);
    }
  }
  set->ResetVisibleOrder();
  return Ref<IViewTypeColumns>(set.Get());
}

// A scan of a real folder as the window starts it (views follow it), waited for on request.
struct TWindowScan {
  scan_test::TSettingsScope Scope{[] {
    TScanSettings settings = scan_test::AllStatistics(5);
    settings.NoGUI = false;
    return settings;
  }()};
  scan_test::TScanWaiter Waiter;
  Ref<TDSMCustomRoots> Roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> Root;

  explicit TWindowScan(const std::string& pPath) {
    Root = TDSMCustomRoots::Scan(pPath, Ref<IScanRoots>(Roots), false);
    EXPECT_TRUE(Root);
  }
  ~TWindowScan() {
    Roots->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
  Ref<IHierarchicalElement> Top() { return Root ? Root->GetHierarchicalObject() : nullptr; }
  // Keeps the main thread pumping, as the window's event loop does; pEach runs every turn.
  bool PumpUntilFinished(const std::function<void()>& pEach = nullptr) {
    return Root && TMainThreadQueue::PumpUntil(
                       [&] {
                         if (pEach) pEach();
                         return Waiter.Finished(Root.Get());
                       },
                       std::chrono::seconds(60));
  }
};

struct TDetailsWindow {
  Ref<TRaziRovorAzidodovirPresenterManager> Manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  TVirtualStringTreeEx View;
  Ref<TKivDetailsListPresenter> Details;

  TDetailsWindow() {
    Details = Make<TKivDetailsListPresenter>(Ref<IPresenterManager<Ref<IHierarchicalElement>>>(Manager), IdOf("DetailsList"),
                                             &View, Make<TDetailsViewModelProvider>("Details"));
    Details->SetColumns({{TMetaDataHelper::FromViewType(TViewType::vt_Name), "Name"},
                         {TMetaDataHelper::FromViewType(TViewType::vt_Size), "Size"}});
    Manager->RegisterPresenter(IdOf("DetailsList"), Ref<IPresenter<Ref<IHierarchicalElement>>>(Details), true);
  }
  ~TDetailsWindow() {
    Manager->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }

  // The rows in view order as "name|size".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (PVirtualNode node = View.GetFirst(); node; node = View.GetNextSibling(node)) {
      std::vector<std::string> texts = Details->GetRowTexts(node);
      rows.push_back(texts.at(0) + "|" + texts.at(1));
    }
    return rows;
  }
  bool Shows(const std::vector<std::string>& pRows, std::chrono::milliseconds pTimeout = std::chrono::seconds(20)) {
    std::vector<std::string> last;
    const bool ok = TMainThreadQueue::PumpUntil([&] { return (last = Rows()) == pRows; }, pTimeout);
    if (!ok) {
      std::string shown;
      for (const std::string& row : last) shown += row + "; ";
      ADD_FAILURE() << "rows shown: " << shown;
    }
    return ok;
  }
};

// What another program's drag of pPaths does at a point of a view: a drag over it, then the drop.
inline bool DropAt(TVirtualStringTreeEx& pView, const std::vector<std::string>& pPaths, QPoint pPoint, Qt::KeyboardModifiers pKeys) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : pPaths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(pPoint, actions, &data, Qt::LeftButton, pKeys);
  QApplication::sendEvent(pView.viewport(), &enter);
  QDragMoveEvent move(pPoint, actions, &data, Qt::LeftButton, pKeys);
  QApplication::sendEvent(pView.viewport(), &move);
  if (!move.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(pView.viewport(), &leave);
    return false;
  }
  QDropEvent drop(pPoint, actions, &data, Qt::LeftButton, pKeys);
  drop.setDropAction(move.dropAction());
  QApplication::sendEvent(pView.viewport(), &drop);
  return drop.isAccepted();
}


} // namespace kiv::views_test
