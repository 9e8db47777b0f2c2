// The View group's Top Files page: how many files the top-files list keeps and whether it ranks
// them by size or by allocated space (both gathered by the scan, so a change asks to refresh), and
// the list's columns.
#include "model/Kiv.Presenter.Interfaces.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "ui/frames/Kiv.UI.ColumnsListView.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kiv {

namespace {

class TTopFilesPage : public TOptionsPage {
public:
  QSpinBox* Amount = nullptr;
  QRadioButton* RealSize = nullptr;
  QRadioButton* Allocated = nullptr;
  TColumnsListView* Columns = nullptr;

  // The top-files list's own column set: the list shows it, and takes what is written into it.
  static Ref<IViewTypeColumns> ColumnSet(TGlobalOptions& pOptions) {
    Ref<IViewTypeColumns> columns;
    TPresenterID id{};
    const Ref<TPresenterColumnsDictionary>& stored = pOptions.GetListPresenterColumns();
    if (!stored || !TPresenterIDHelper::TryParseKey("TopFilesList", id) || !stored->TryGetValue(id, columns)) return nullptr;
    return columns;
  }
  void Read(TGlobalOptions& pOptions) override {
    Amount->setValue(pOptions.GetNumberOfTopFiles());
    (pOptions.GetUseSizeOnStorageforCompare() ? Allocated : RealSize)->setChecked(true);
    Columns->ApplyFromViewTypeColumns(ColumnSet(pOptions), TMediaType::cmScreen);
  }
  void Store(TGlobalOptions& pOptions) override {
    if (pOptions.GetNumberOfTopFiles() != Amount->value()) pOptions.SetNumberOfTopFiles(Amount->value());
    if (pOptions.GetUseSizeOnStorageforCompare() != Allocated->isChecked())
      pOptions.SetUseSizeOnStorageforCompare(Allocated->isChecked());
    // The list writes its header into the set it shows: the edits go into a copy that replaces it,
    // which the list takes when it hears of the saved options.
    Ref<IViewTypeColumns> current = ColumnSet(pOptions);
    if (!Columns->IsModified() || !current) return;
    auto edited = Make<TViewTypeListColumns>(TMetaDataArray{}, TMetaDataArray{});
    edited->Assign(current);
    edited->SetSortOptions(TMediaType::cmScreen, current->GetSortOptions(TMediaType::cmScreen));
    TPresenterID id{};
    if (Columns->ApplyToViewTypeColumns(Ref<IViewTypeColumns>(edited.Get()), TMediaType::cmScreen) &&
        TPresenterIDHelper::TryParseKey("TopFilesList", id))
      pOptions.GetListPresenterColumns()->AddOrSetValue(id, Ref<IViewTypeColumns>(edited.Get()));
  }
};

} // namespace

void TOptionDlg::BuildTopFilesPage() {
  using namespace options_layout;
  QWidget* body = AddPage("TopFilesSheet", "Top Files", gView);
  auto page = std::make_unique<TTopFilesPage>();
  QGroupBox* group = AddGroup(body, "TopFilesGroupBox", "Top Files");
  auto* grid = new QGridLayout;
  delete group->layout();
  group->setLayout(grid);
  auto* showLabel = new QLabel("Show the &top:", group);
  page->Amount = new QSpinBox(group);
  page->Amount->setObjectName("TopFilesAmountSpinEdit");
  page->Amount->setRange(0, 9999);
  page->Amount->setValue(100);
  showLabel->setBuddy(page->Amount);
  auto* filesLabel = new QLabel("files", group);
  auto* basedOn = new QLabel("Calculate based on:", group);
  page->RealSize = new QRadioButton("&Real Size", group);
  page->RealSize->setObjectName("TopFilesSizeRadioButton");
  page->RealSize->setChecked(true);
  page->Allocated = new QRadioButton("&Allocated Space", group);
  page->Allocated->setObjectName("TopFilesAllocatedRadioButton");
  grid->addWidget(showLabel, 0, 0);
  grid->addWidget(page->Amount, 0, 1);
  grid->addWidget(filesLabel, 0, 2);
  grid->addWidget(basedOn, 1, 0);
  grid->addWidget(page->RealSize, 1, 1);
  grid->addWidget(page->Allocated, 1, 2);
  grid->setColumnStretch(3, 1);
  QGroupBox* columns = AddGroup(body, "TopFilesColumnsGroupBox", "Visible Columns");
  page->Columns = Add(columns, new TColumnsListView, "TopFilesColumnsListView");
  page->Columns->setMinimumHeight(240);
  // The column list takes the page's height.
  static_cast<QVBoxLayout*>(body->layout())->setStretchFactor(columns, 1);
  AddOptionsPage(TOptDlgMenuPage::odmpTopFiles, std::move(page));
}

} // namespace kiv
