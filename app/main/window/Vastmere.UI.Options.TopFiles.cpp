// The View group's Top Files page: how many files the top-files list keeps and whether it ranks
// them by size or by allocated space. Both are gathered by the scan, so a change asks to refresh.
#include "Vastmere.Options.h"
#include "Vastmere.UI.Options.h"
#include "Vastmere.UI.Options.Layout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

namespace kiv {

namespace {

class TTopFilesPage : public TOptionsPage {
public:
  QSpinBox* Amount = nullptr;
  QRadioButton* RealSize = nullptr;
  QRadioButton* Allocated = nullptr;

  void Read(TGlobalOptions& pOptions) override {
    Amount->setValue(pOptions.GetNumberOfTopFiles());
    (pOptions.GetUseSizeOnStorageforCompare() ? Allocated : RealSize)->setChecked(true);
  }
  void Store(TGlobalOptions& pOptions) override {
    pOptions.SetNumberOfTopFiles(Amount->value());
    pOptions.SetUseSizeOnStorageforCompare(Allocated->isChecked());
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
  EndPage(body);
  AddOptionsPage(TOptDlgMenuPage::odmpTopFiles, std::move(page));
}

} // namespace kiv
