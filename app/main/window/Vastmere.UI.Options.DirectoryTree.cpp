// The View group's Directory Tree page: whether scans share a virtual root, whether single files
// are listed below the "[Files]" nodes, the gradient bars and the tooltips of the tree.
#include "ui/frames/Kiv.UI.DateFormatComboBox.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

namespace kiv {

namespace {

// Carries the directory tree's settings between the options and a page of check boxes, radio
// buttons and a gradient selector. BuildDirectoryTreePage creates the widgets and connects those
// that depend on another one, so a click enables or disables them at once. Read fills the widgets
// and sets the enabled states itself, and Store turns each group of radio buttons back into one
// value. The page object holds only pointers to the widgets, which must be set before Read or
// Store runs.
class TDirectoryTreePage : public TOptionsPage {
public:
  QCheckBox* GroupScans = nullptr;
  QRadioButton* FolderNodesOnly = nullptr;
  QRadioButton* SingleFiles = nullptr;
  // Has a meaning only while SingleFiles is checked: it is disabled otherwise, and Store then
  // writes false for it.
  QCheckBox* ExpandFiles = nullptr;
  QCheckBox* IndicatorBars = nullptr;
  TKivGradientSelector* Gradient = nullptr;
  QRadioButton* TruncatedLabels = nullptr;
  QRadioButton* LongText = nullptr;
  QRadioButton* ContentPreview = nullptr;

  void Read(TGlobalOptions& pOptions) override {
    GroupScans->setChecked(pOptions.GetGroupScans());
    (pOptions.GetFilesInTree() ? SingleFiles : FolderNodesOnly)->setChecked(true);
    ExpandFiles->setChecked(pOptions.GetExpandFilesItems());
    ExpandFiles->setEnabled(SingleFiles->isChecked());
    IndicatorBars->setChecked(pOptions.GetShowInidcatorBarsInTree());
    Gradient->SetColor1(pOptions.GetIndicatorBarColor1());
    Gradient->SetColor2(pOptions.GetIndicatorBarColor2());
    // With the bars off and the box already unchecked, setChecked(false) sends no toggled signal;
    // without this line the selector would stay enabled.
    Gradient->setEnabled(IndicatorBars->isChecked());
    switch (pOptions.GetTooltipStyle()) {
    case TTooltipStlye::LongText: LongText->setChecked(true); break;
    case TTooltipStlye::ContentPreview: ContentPreview->setChecked(true); break;
    // TruncatedLabels and a value without a case of its own both end here, so one button is
    // checked whatever was stored.
    default: TruncatedLabels->setChecked(true);
    }
  }
  // The setting for files in the tree is written only when the choice differs from the stored one,
  // because more than a flag depends on it; the other settings are written each time.
  void Store(TGlobalOptions& pOptions) override {
    pOptions.SetGroupScans(GroupScans->isChecked());
    // The screen medium's object types follow: the tree and its expanding take files from there.
    if (pOptions.GetFilesInTree() != SingleFiles->isChecked()) pOptions.SetFilesInTree(SingleFiles->isChecked());
    // A disabled box can still be ticked. With ExpandFiles ticked and FolderNodesOnly chosen,
    // false is stored, and the next Read shows the box unticked.
    pOptions.SetExpandFilesItems(SingleFiles->isChecked() && ExpandFiles->isChecked());
    pOptions.SetShowInidcatorBarsInTree(IndicatorBars->isChecked());
    pOptions.SetIndicatorBarColor1(Gradient->GetColor1());
    pOptions.SetIndicatorBarColor2(Gradient->GetColor2());
    // With neither LongText nor ContentPreview checked the style is TruncatedLabels, which matches
    // the default case in Read.
    pOptions.SetTooltipStyle(LongText->isChecked()         ? TTooltipStlye::LongText
                             : ContentPreview->isChecked() ? TTooltipStlye::ContentPreview
                                                           : TTooltipStlye::TruncatedLabels);
  }
};

} // namespace

void TOptionDlg::BuildDirectoryTreePage() {
  using namespace options_layout;
  QWidget* body = AddPage("ViewDirectoryTreeSheet", "Directory Tree", gView);
  auto page = std::make_unique<TDirectoryTreePage>();
  QGroupBox* grouping = AddGroup(body, "GroupingOfScansGroupBox", "Grouping of Scans");
  page->GroupScans = Add(grouping, new QCheckBox("&Group all scans in a \"virtual root\""),
                         "GroupVirtualRootFoldersCheckBox");

  QGroupBox* files = AddGroup(body, "FilesInDirectoryTreeGroupBox", "Files in directory tree");
  page->FolderNodesOnly = Add(files, new QRadioButton("&Do not show single files in the directory tree"),
                              "ExportFoldersAndFilesNodeRadioButton");
  page->FolderNodesOnly->setChecked(true);
  page->SingleFiles = Add(files, new QRadioButton("&List single files below the \"[Files]\" nodes in the Directory Tree"),
                          "ExportFoldersAndSingleFilesRadioButton");
  page->ExpandFiles = Add(files, new QCheckBox("E&xpand [Files] nodes as well, when expanding to a certain level"),
                          "ExpandSingleFilesCheckBox");
  // The box belongs to the radio button above it.
  page->ExpandFiles->setStyleSheet("margin-left: 20px");
  page->ExpandFiles->setEnabled(false);
  // The signal passes the new checked state straight to setEnabled. It comes only on a change, so
  // the line above sets the disabled state that fits the unchecked button.
  connect(page->SingleFiles, &QRadioButton::toggled, page->ExpandFiles, &QWidget::setEnabled);

  QGroupBox* bars = AddGroup(body, "GradientBarsGroupBox", "Gradient Bars");
  page->IndicatorBars = Add(bars, new QCheckBox("&Show gradient bars as size indicators in directory tree"),
                            "ShowInidcatorBarsInTreeCheckbox");
  // Label and selector sit in a widget of their own so that the left margin of 20 indents both
  // below the check box; the stretch at the end takes the spare width and keeps them to the left.
  auto* row = new QWidget(bars);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(20, 0, 0, 0);
  auto* label = new QLabel("Gradient colors:", row);
  label->setObjectName("GradientColorsLabel");
  page->Gradient = new TKivGradientSelector(row);
  page->Gradient->setMinimumWidth(240);
  rowLayout->addWidget(label);
  rowLayout->addWidget(page->Gradient);
  rowLayout->addStretch(1);
  bars->layout()->addWidget(row);
  // Selector and label are connected separately, so a further widget in this row that should
  // follow the box needs its own connection.
  connect(page->IndicatorBars, &QCheckBox::toggled, page->Gradient, &QWidget::setEnabled);
  connect(page->IndicatorBars, &QCheckBox::toggled, label, &QWidget::setEnabled);

  QGroupBox* tooltips = AddGroup(body, "TooltipGroupBox", "Tooltip");
  page->TruncatedLabels = Add(tooltips, new QRadioButton("Only for cut off labels"), "RadioButtonNoTooltips");
  page->LongText = Add(tooltips, new QRadioButton("Show long &tooltips in directory tree"), "RadioButtonLongTooltips");
  page->ContentPreview = Add(tooltips, new QRadioButton("Show a preview of the hovered folder's content"),
                             "RadioButtonContentPreview");
  // Gives the group a choice before the first Read, the same one Read falls back to.
  page->TruncatedLabels->setChecked(true);
  EndPage(body);
  // Ownership of the page passes on here and page is empty afterwards; the connections above are
  // unaffected, as they refer to the widgets and not to the page object.
  AddOptionsPage(TOptDlgMenuPage::odmpDirectoryTree, std::move(page));
}

} // namespace kiv
