/*
 * Gives the command line an object that builds charts, a treemap and three statistics lists in one
 * hidden widget and returns the one an export names by its key. The first GetView builds them all;
 * each call then marks its key as asked for, points the shared presenter manager at the element
 * and drains the main thread's queue before handing the view over. The manager learns from
 * TAskedViews which views count as visible, so views no export named stay idle. Release takes
 * everything down in a fixed order, after which another GetView would build afresh.
 */
#include "app/main/window/Vastmere.UnattendedViews.h"

#include "lib/core/Kiv.MainThread.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "model/Kiv.Presenter.Manager.h"
#include "presenters/views/Kiv.Presenter.Options.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"
#include "app/commandline/Vastmere.CommandLine.Views.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"

#include <QApplication>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <memory>
#include <set>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// The parse result is not looked at: callers pass a constant key or one that Find has already
// matched.
TPresenterID IDOf(const std::string& pKey) {
  TPresenterID id;
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

// Only the views an export asked for are kept up to date.
class TAskedViews : public TInterfacedObject, public virtual IPresenterView {
public:
  bool IsPresenterVisible(const TPresenterID& pID) override { return fAsked.contains(TPresenterIDHelper::ToKey(pID)); }
  void ActivateViewState(const TPresenterID&) override {}
  // The keys are compared as text, so a key must be spelt as ToKey writes it. Asking twice changes
  // nothing.
  void Ask(const std::string& pKey) { fAsked.insert(pKey); }

private:
  std::set<std::string> fAsked;
};

class TUnattendedViews : public TInterfacedObject, public virtual ICommandLineViews {
public:
  explicit TUnattendedViews(const Ref<TGlobalOptions>& pOptions) : fOptions(pOptions) {}
  ~TUnattendedViews() override { Release(); }

  Ref<IInterface> GetView(const std::string& pKey, const TElement& pElement) override {
    // Qt widgets cannot be made without an application object, so such a run gets no view.
    if (!QApplication::instance()) return nullptr;
    if (!fHost) Create();
    // Looked up before anything is marked or updated, so an unknown key leaves the manager's
    // element and the asked keys as they were.
    Ref<IInterface> view = Find(pKey);
    if (!view) return nullptr;
    // Must come before the manager's update, which would otherwise take the view for a hidden one.
    fVisible->Ask(pKey);
    // For a second view of the same element there is no change to announce, so only that view is
    // updated; it was not yet asked for when the element was set.
    if (fManager->GetCurrentHierarchicalObject().Get() != pElement.Get())
      fManager->SetCurrentHierarchicalObject(pElement);
    else
      fManager->UpdatePresenter(IDOf(pKey), pElement, TUpdateLevel::ualFull);
    // The views rebuild on the main thread's queue; this is the main thread.
    for (int i = 0; i < 5; ++i) {
      // Queued calls can post Qt events and events can queue calls, so the two are drained in
      // turn, five rounds of each.
      TMainThreadQueue::CheckSynchronize();
      QCoreApplication::processEvents();
    }
    return view;
  }

  // fManager marks whether there is anything to take down, so a second call, such as the
  // destructor's, returns at once. Presenters are disposed before the manager they are registered
  // with.
  void Release() override {
    if (!fManager) return;
    if (fCharts) fCharts->Dispose();
    for (auto& [key, list] : fLists) list->Dispose();
    if (fTreemap) fTreemap->Dispose();
    fManager->Dispose();
    // Runs calls still queued while the objects they may refer to exist; the references are
    // dropped only afterwards.
    TMainThreadQueue::CheckSynchronize();
    fLists.clear();
    fTreemap = nullptr;
    fCharts.reset();
    fManager = nullptr;
    // Last, because it deletes the tab pages and the controls on them, which the presenters draw
    // in.
    fHost.reset();
  }

private:
  void Create() {
    Ref<TKIVVedoZaredGlobalOptions> options(fOptions.Get());
    InstallProgramPresenterOptions();
    fHost = std::make_unique<QWidget>();
    fHost->resize(1000, 750);
    auto* layout = new QVBoxLayout(fHost.get());
    auto* pages = new QTabWidget(fHost.get());
    layout->addWidget(pages);
    fVisible = Make<TAskedViews>();
    fManager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(fVisible));
    Ref<IPresenterManager<TElement>> manager(fManager);
    auto page = [&](const char* pName) {
      auto* sheet = new QWidget(pages);
      sheet->setObjectName(pName);
      new QVBoxLayout(sheet);
      pages->addTab(sheet, pName);
      return sheet;
    };
    // The named sheets, each with a layout, have to stand before TMainChartPages is made, since
    // the tab widget is all it gets to place its charts in.
    page("ChartSheet");
    page("HistorySheet");
    page("FileAgeSheet");
    page("ExtensionsSheet");
    page("UsersSheet");
    fCharts = std::make_unique<TMainChartPages>(pages, fManager, options);

    QWidget* treemapSheet = page("TreemapSheet");
    auto* treemap = TTreeMapChartBasePresenter::CreateChart(treemapSheet);
    treemapSheet->layout()->addWidget(treemap);
    fTreemap = Make<TFolderTreemapPresenter>(treemap, manager, IDOf("Treemap"), options);
    fManager->RegisterPresenter(IDOf("Treemap"), Ref<IPresenter<TElement>>(fTreemap), true);

    auto list = [&](const char* pKey) {
      QWidget* sheet = page(pKey);
      auto* tree = new TVirtualStringTreeEx(sheet);
      tree->setObjectName(pKey);
      sheet->layout()->addWidget(tree);
      return tree;
    };
    // Registers a list under its key, sorted by size, and keeps it in fLists under the same key
    // for Find.
    auto add = [&](const char* pKey, auto pPresenter) {
      pPresenter->GetColumnSet();
      pPresenter->SortBy(TMetaDataHelper::FromViewType(TViewType::vt_Size));
      fManager->RegisterPresenter(IDOf(pKey), Ref<IPresenter<TElement>>(pPresenter), true);
      fLists[pKey] = Ref<TKivVedoZaredListPresenter>(pPresenter);
    };
    add(TVMPExtensionsListPresenter::ExtensionsListID,
        Make<TVMPExtensionsListPresenter>(manager, IDOf(TVMPExtensionsListPresenter::ExtensionsListID),
                                          list(TVMPExtensionsListPresenter::ExtensionsListID),
                                          Make<TVastmereExtensionsViewModelProvider>("Extensions")));
    add(TVMPUsersListPresenter::UsersListID,
        Make<TVMPUsersListPresenter>(manager, IDOf(TVMPUsersListPresenter::UsersListID),
                                     list(TVMPUsersListPresenter::UsersListID),
                                     Make<TVastmereUsersViewModelProvider>("Users")));
    add(TVMPTopFilesListPresenter::TopFilesListID,
        Make<TVMPTopFilesListPresenter>(manager, IDOf(TVMPTopFilesListPresenter::TopFilesListID),
                                        list(TVMPTopFilesListPresenter::TopFilesListID),
                                        Make<TTopFilesViewModelProvider>("Top files")));
  }

  // Needs Create to have run, as fCharts is used unchecked. The casts choose the interface handed
  // out: image export for charts and maps, export information for lists.
  Ref<IInterface> Find(const std::string& pKey) {
    if (pKey == "Treemap") return Ref<IInterface>(static_cast<IImageFileExportable*>(fTreemap.Get()));
    if (auto chart = fCharts->Chart(pKey)) return Ref<IInterface>(static_cast<IImageFileExportable*>(chart.Get()));
    if (auto map = fCharts->Map(pKey)) return Ref<IInterface>(static_cast<IImageFileExportable*>(map.Get()));
    if (auto found = fLists.find(pKey); found != fLists.end())
      return Ref<IInterface>(static_cast<IExportInformationProvider*>(found->second.Get()));
    return nullptr;
  }

  Ref<TGlobalOptions> fOptions;
  // Null until the first GetView and again after Release; GetView goes by it to decide whether to
  // build.
  std::unique_ptr<QWidget> fHost;
  Ref<TAskedViews> fVisible;
  Ref<TRaziRovorAzidodovirPresenterManager> fManager;
  std::unique_ptr<TMainChartPages> fCharts;
  Ref<TTreeMapChartBasePresenter> fTreemap;
  std::map<std::string, Ref<TKivVedoZaredListPresenter>> fLists;
};

} // namespace

void RegisterUnattendedViews() {
  // Each call of the factory makes a separate object with its own widget and manager; nothing is
  // built until its first GetView.
  TCommandLineViews::SetFactory([](const Ref<TGlobalOptions>& pOptions) -> Ref<ICommandLineViews> {
    return Ref<ICommandLineViews>(Make<TUnattendedViews>(pOptions).Get());
  });
}

} // namespace kiv
