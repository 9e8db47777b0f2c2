// The commands that give the details list a column for what a statistics row counts: the selected
// extensions or file-type groups, the selected owners, and each file-age interval. The columns
// go into the window's column set, shown on the screen only, and the details list takes them at
// once.
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"

#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

constexpr const char* kAddColumnHint = "Adds a column for each selected element to the Details list.";

template <class P>
P* PresenterOf(TMainForm& pForm, const char* pKey) {
  Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
  return manager ? dynamic_cast<P*>(manager->GetPresenter(PresenterIDOfKey(pKey)).Get()) : nullptr;
}

// The details list shows the column set again, and every view hears of the changed columns.
void ApplyDetailsColumns(TMainForm& pForm) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  Ref<IViewTypeColumns> columns = options->GetColumns();
  if (!columns) return;
  // The set keeps the order of its visible columns until told that visibility changed.
  columns->ResetVisibleOrder();
  if (auto* details = PresenterOf<TKivVedoZaredListPresenter>(pForm, TKivDetailsListPresenter::DetailsListID))
    details->SetViewTypeColumns(columns);
  options->Changed(TUpdateLevel::ualConfigChanged);
}

bool IsCardShown(TMainForm& pForm, const char* pSheet) {
  auto* pages = pForm.findChild<QTabWidget*>("PageControl");
  return pages && pages->currentWidget() && pages->currentWidget()->objectName() == pSheet;
}

// The intervals of the root shown, else those of the options.
Ref<IFileAges> FileAgesOf(TMainForm& pForm) {
  if (Ref<IFileAgeProvider> provider = Query<IFileAgeProvider>(pForm.CurrentRoot()))
    if (Ref<IFileAges> ages = provider->GetFileAges()) return ages;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  return options ? options->GetFileAges() : nullptr;
}

// pOtherSheet: the card of the other statistics list, where the command is not offered.
void AddStatisticsCommand(TMainForm& pForm, const char* pName, const char* pListKey, const char* pOtherSheet) {
  QPointer<TMainForm> form(&pForm);
  QAction* action = pForm.AddCommand(pName, "Add column for this extension to the &Details list", kAddColumnHint,
                                     QKeySequence(), [form, pListKey] {
                                       if (!form) return;
                                       auto* list = PresenterOf<TKivSizeArrayBaseListPresenter>(*form, pListKey);
                                       if (!list || !list->HasSelection()) return;
                                       list->AddDetailsColumns();
                                       ApplyDetailsColumns(*form);
                                     });
  pForm.AddActionUpdater([form, action, pListKey, pOtherSheet] {
    if (!form) return;
    auto* list = PresenterOf<TKivSizeArrayBaseListPresenter>(*form, pListKey);
    TVirtualStringTreeEx* view = list ? list->GetView() : nullptr;
    // The list's selection stays while other cards are shown.
    action->setVisible(list && !IsCardShown(*form, pOtherSheet));
    const int selected = view ? view->SelectedCount() : 0;
    action->setEnabled(selected > 0);
    if (list) action->setText(QString::fromStdString(list->GetAddColumnCaption(selected > 1)));
  });
}

// One checkable entry per interval of the file ages, kept in step with the intervals and with the
// columns the details list shows.
void AddFileAgeCommands(TMainForm& pForm) {
  QPointer<TMainForm> form(&pForm);
  QAction* collection = pForm.AddCommand("AddAgeOfFilesToDetailsRibbonCollectionAction", "Add &file age column",
                                         "Adds a column for a file age interval to the Details list.", QKeySequence(), [] {});
  auto* menu = new QMenu(&pForm);
  menu->setObjectName("AddAgeOfFilesToDetailsMenu");
  collection->setMenu(menu);
  auto refresh = [form, menu] {
    if (!form) return;
    Ref<IFileAges> ages = FileAgesOf(*form);
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    const int32_t count = ages ? ages->GetCount() : 0;
    QList<QAction*> entries = menu->actions();
    for (int32_t i = static_cast<int32_t>(entries.size()); i < count; ++i) {
      QAction* entry = menu->addAction(QString());
      entry->setObjectName(QString("AddAgeOfFilesToDetailsAction%1").arg(i));
      entry->setCheckable(true);
      entry->setData(i);
      QObject::connect(entry, &QAction::triggered, menu, [form, entry] {
        if (!form) return;
        Ref<TGlobalOptions> options = TGlobalOptions::Instance();
        Ref<IFileAges> ages = FileAgesOf(*form);
        const int32_t index = entry->data().toInt();
        if (!options || !ages || index >= ages->GetCount()) return;
        TAgeOfFilesBaseChartPresenter::ToogleFileAgeColumnInDetails(*options, ages, index);
        ApplyDetailsColumns(*form);
      });
      entries.push_back(entry);
    }
    for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
      QAction* entry = entries[i];
      entry->setVisible(i < count);
      if (i >= count) continue;
      entry->setText(QString::fromStdString(ages->GetCaption(i)));
      entry->setToolTip(kAddColumnHint);
      entry->setChecked(options && TAgeOfFilesBaseChartPresenter::IsFileAgeColumnVisibleInDetails(*options, ages, i));
    }
  };
  QObject::connect(menu, &QMenu::aboutToShow, menu, refresh);
  pForm.AddActionUpdater([form, collection, refresh] {
    if (!form) return;
    refresh();
    Ref<IFileAges> ages = FileAgesOf(*form);
    collection->setEnabled(ages && ages->GetCount() > 0);
  });
}

} // namespace

void AddDetailsColumnCommands(TMainForm& pForm) {
  AddStatisticsCommand(pForm, "AddExtensionToDetailsAction", TVMPExtensionsListPresenter::ExtensionsListID, "UsersSheet");
  AddStatisticsCommand(pForm, "AddUserToDetailsAction", TVMPUsersListPresenter::UsersListID, "ExtensionsSheet");
  AddFileAgeCommands(pForm);
}

} // namespace kiv
