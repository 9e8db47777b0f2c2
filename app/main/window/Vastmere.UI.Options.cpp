#include "app/main/window/Vastmere.UI.Options.h"

#include "ui/frames/Kiv.UI.DateFormatComboBox.h"
#include "expressions/Kiv.Expressions.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/Kiv.UI.FileAgeEditor.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Options.FilterPage.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kiv {

using namespace options_layout;

TOptionDlg::TOptionDlg(const Ref<TGlobalOptions>& pOptions) : fOptions(pOptions) {
  setObjectName("OptionDlg");
  setWindowTitle("Options");
  TListViewNavigation* navigation = ListViewNavigation();
  // Only groups with pages of this program are listed; the others come with their features.
  navigation->AddGroup({"View", gView, "Choose how scans are shown."});
  BuildDisplayPage();
  BuildDirectoryTreePage();
  BuildFileGroupsPage();
  BuildAgeOfFilesPage();
  BuildChartsPage();
  BuildTopFilesPage();
  navigation->AddGroup({"Scan", gScan,
                        "The menu group \"Scan\" allows you to define options that influence the scan behavior of "
                        "Vastmere."});
  BuildScanGeneralPage();
  fFilterPosition = navigation->MenuItems().Count();
  fFilterPage = std::make_unique<TScanFilterPage>(AddPage("ScanFilterSheet", "Filter", gScan));
  navigation->AddGroup({"Export", gExport,
                        "Using \"Export\" you can customize the formatting, etc. of different output formats like Excel, "
                        "CSV, SQLite, or printed reports."});
  BuildExportPages();
  navigation->AddGroup({"System", gSystem,
                        "The menu items in the group \"System\" will let you define the startup conditions of Vastmere."});
  BuildApplicationPage();
  BuildContextMenuPage();
  navigation->Loaded();
  navigation->Update();
}

TOptionDlg::~TOptionDlg() = default;

void TOptionDlg::BuildDisplayPage() {
  fDisplayPosition = ListViewNavigation()->MenuItems().Count();
  QWidget* body = AddPage("ViewGeneralSheet", "Display", gView);
  fApplicationMode = AddGroup(body, "ApplicationModeGroupBox", "Application mode");
  fSimpleMode = Add(fApplicationMode, new QRadioButton("&Simple"), "RadioButtonSimpleMode");
  fNormalMode = Add(fApplicationMode, new QRadioButton("&Normal"), "RadioButtonNormalMode");
  fExpertMode = Add(fApplicationMode, new QRadioButton("&Expert"), "RadioButtonExpertMode");
  fNormalMode->setChecked(true);
  connect(fSimpleMode, &QRadioButton::clicked, this, [this] { ApplicationModeClicked(TUILevel::Simple); });
  connect(fNormalMode, &QRadioButton::clicked, this, [this] { ApplicationModeClicked(TUILevel::Normal); });
  connect(fExpertMode, &QRadioButton::clicked, this, [this] { ApplicationModeClicked(TUILevel::Expert); });

  QGroupBox* appearance = AddGroup(body, "AppearanceGroupBox", "Appearance");
  fDarkTheme = Add(appearance, new QRadioButton("Use &dark theme"), "DarkThemeRadioButton");
  fLightTheme = Add(appearance, new QRadioButton("Use &light theme"), "LightThemeRadioButton");
  fAutoTheme = Add(appearance, new QRadioButton("Detect &automatically"), "AutoThemeRadioButton");
  fAutoTheme->setChecked(true);
  fCompactLineHeight = Add(appearance, new QCheckBox("Use compact line height"), "CompactLineHeightCheckbox");

  QGroupBox* effects = AddGroup(body, "VisualEffectsGroupBox", "Visual Effects");
  fCompressed = Add(effects, new QCheckBox("Show compressed (chattr +c) elements in &blue"), "CompressedCheckBox");
  fColorLongPaths = Add(effects, new QCheckBox("Show elements containing &paths that exceed the following length in red:"),
                       "ColorLongPathsCheckBox");
  // The length goes under its check box: beside it the page would need more than its width.
  QHBoxLayout* rowLayout = AddRow(effects, 20);
  QWidget* row = rowLayout->parentWidget();
  fLongPathLength = new QSpinBox(row);
  fLongPathLength->setObjectName("LongPathLengthSpin");
  fLongPathLength->setRange(0, 9999);
  fLongPathLength->setValue(260);
  rowLayout->addWidget(fLongPathLength);
  rowLayout->addStretch(1);
  auto* boldLabel = Add(effects, new QLabel("&Show elements in bold that are larger than:"), "ShowFoldersInBoldLabel");
  QHBoxLayout* boldLayout = AddRow(effects, 20);
  QWidget* boldRow = boldLayout->parentWidget();
  fBoldFactor = new QSpinBox(boldRow);
  fBoldFactor->setObjectName("BoldFactorSpin");
  fBoldFactor->setRange(1, 100);
  boldLabel->setBuddy(fBoldFactor);
  fBoldFactorType = new QComboBox(boldRow);
  fBoldFactorType->setObjectName("BoldFactorTypeCombo");
  fBoldFactorType->addItem("% of the scanned folder", static_cast<int>(TBoldFactorType::bftPercent));
  fBoldFactorType->addItem("Megabytes (allocated space)", static_cast<int>(TBoldFactorType::bftAllocated));
  fBoldFactorType->addItem("Megabytes (real size)", static_cast<int>(TBoldFactorType::bftSize));
  connect(fBoldFactorType, &QComboBox::currentIndexChanged, this, [this] { UpdateBoldFactorRange(); });
  boldLayout->addWidget(fBoldFactor);
  boldLayout->addWidget(fBoldFactorType);
  boldLayout->addStretch(1);

  QGroupBox* dates = AddGroup(body, "DateFormatGroupBox", "Date/Time Format");
  auto* label = Add(dates, new QLabel("Use the following date/time &format, e.g. for \"Last Accessed\":"), "DateFormatLabel");
  fDateFormat = Add(dates, new TDateFormatComboBox, "DateFormatComboBox");
  fDateFormat->SetAvailableDateFormats({TDateFormat::dfDate, TDateFormat::dfDateTimeShort, TDateFormat::dfDateTimeLong,
                                        TDateFormat::dfDateTimeISO});
  label->setBuddy(fDateFormat);

  QGroupBox* users = AddGroup(body, "UsernamesFormatGroupBox", "Usernames Format");
  auto* usersLabel = Add(users, new QLabel("Format for &username related columns such as \"Permissions\" or \"Inherited Permissions\":"),
                         "UsernameFormatLabel");
  usersLabel->setWordWrap(true);
  fUsernameFormat = Add(users, new QComboBox, "UsernameFormatComboBox");
  fUsernameFormat->addItems({"USERNAME", "DOMAIN\\USERNAME", "FIRSTNAME LASTNAME", "USERNAME (FIRSTNAME LASTNAME)"});
  fUsernameFormat->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  usersLabel->setBuddy(fUsernameFormat);

  QGroupBox* costs = AddGroup(body, "CostsGroupBox", "Costs");
  QHBoxLayout* costLayout = AddRow(costs);
  QWidget* costRow = costLayout->parentWidget();
  fCostPerGB = new QDoubleSpinBox(costRow);
  fCostPerGB->setObjectName("CostPerGBEdit");
  fCostPerGB->setRange(0, 1e9);
  fCostPerGB->setDecimals(4);
  fCostPerGB->setValue(1.0);
  fCostUnit = new QLineEdit("$/year", costRow);
  fCostUnit->setObjectName("CostUnitEdit");
  fCostUnit->setMaximumWidth(120);
  auto* perGB = new QLabel(" per GB", costRow);
  perGB->setObjectName("CostUnitLabel");
  costLayout->addWidget(fCostPerGB);
  costLayout->addWidget(fCostUnit);
  costLayout->addWidget(perGB);
  costLayout->addStretch(1);

  fDisplayExpertGroup = AddGroup(body, "ViewGeneralExpertOptionsGroupBox", "Expert Options");
  fUpdateRightPane = Add(fDisplayExpertGroup, new QCheckBox("Automatically update &right pane during scan"), "UpdateRightPane");
  fIconsOnExtension = Add(fDisplayExpertGroup, new QCheckBox("Determine &icons based on file extension only (faster)"),
                          "DetermineIconsOnFileExtCheckbox");
  fDragDrop = Add(fDisplayExpertGroup, new QCheckBox("&Enable Drag && Drop"), "EnableDragDropCheckBox");
  EndPage(body);
}

void TOptionDlg::UpdateBoldFactorRange() {
  const bool percent = fBoldFactorType->currentData().toInt() == static_cast<int>(TBoldFactorType::bftPercent);
  fBoldFactor->setMaximum(percent ? 100 : 2000000000);
}

void TOptionDlg::ApplicationModeClicked(TUILevel pLevel) {
  if (!fCurrentGlobalOptions) return;
  fCurrentGlobalOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(pLevel));
  const bool expert = pLevel == TUILevel::Expert;
  fDisplayExpertGroup->setVisible(expert);
  for (const auto& page : fOwnPages) page->ExpertModeChanged(expert);
}

void TOptionDlg::BuildAgeOfFilesPage() {
  fAgeOfFilesPosition = ListViewNavigation()->MenuItems().Count();
  QWidget* body = AddPage("ViewAgeOfFilesSheet", "Age of Files", gView);
  QGroupBox* basic = AddGroup(body, "AgeOfFilesBasicGroupBox", "Basic Configuration");
  auto* row = new QWidget(basic);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  fAgeStatistics = new QCheckBox("Create &statistics for age of files:", row);
  fAgeStatistics->setObjectName("CreateStatisticsOnAgeOfFilesCheckBox2");
  fAgeDateType = new QComboBox(row);
  fAgeDateType->setObjectName("FileAgeDateTypeComboBox");
  fAgeDateType->addItem("Last Accessed Date", static_cast<int>(TDateType::dtLastAccess));
  fAgeDateType->addItem("Last Modified Date", static_cast<int>(TDateType::dtLastChange));
  fAgeDateType->addItem("Creation Date", static_cast<int>(TDateType::dtCreation));
  rowLayout->addWidget(fAgeStatistics);
  rowLayout->addWidget(fAgeDateType);
  rowLayout->addStretch(1);
  basic->layout()->addWidget(row);
  connect(fAgeStatistics, &QCheckBox::toggled, fAgeDateType, &QWidget::setEnabled);

  QGroupBox* intervals = AddGroup(body, "IntervalDefinitionGroupBox", "Interval Definition");
  intervals->setMinimumHeight(200);
  intervals->layout()->setContentsMargins(10, 10, 10, 10);
  fIntervalGroup = intervals;
  static_cast<QVBoxLayout*>(body->layout())->setStretchFactor(intervals, 1);
}

int TOptionDlg::PositionOfPage(TOptDlgMenuPage pPage) const {
  switch (pPage) {
  case TOptDlgMenuPage::odmpView:
    return fDisplayPosition;
  case TOptDlgMenuPage::odmpAgeOfFiles:
    return fAgeOfFilesPosition;
  case TOptDlgMenuPage::odmpFilter:
    return fFilterPosition;
  default:
    for (const auto& [page, position] : fPagePositions)
      if (page == pPage) return position;
    return -1;
  }
}

void TOptionDlg::AddOptionsPage(TOptDlgMenuPage pPage, std::unique_ptr<TOptionsPage> pOwn) {
  fPagePositions.emplace_back(pPage, ListViewNavigation()->MenuItems().Count() - 1);
  fOwnPages.push_back(std::move(pOwn));
}

void TOptionDlg::ReadOptions() {
  Ref<TGlobalOptions> source = fOptions ? fOptions : TGlobalOptions::Instance();
  fCurrentGlobalOptions = Make<TGlobalOptions>(source.Get());
  fDoRescan = false;
  TGlobalOptions& o = *fCurrentGlobalOptions;
  switch (o.UILevelOptions()->UILevelOfSet()) {
  case TUILevel::Restricted:
  case TUILevel::Simple: fSimpleMode->setChecked(true); break;
  case TUILevel::Normal: fNormalMode->setChecked(true); break;
  default: fExpertMode->setChecked(true);
  }
  // Restricted, the user chooses no other mode.
  fApplicationMode->setVisible(!o.GetRestrictedMode() && o.UILevelOptions()->UILevelOfSet() != TUILevel::Restricted);
  fDisplayExpertGroup->setVisible(o.IsExpertMode());
  fCompactLineHeight->setChecked(o.GetUseCompactLineHeight());
  fBoldFactorType->setCurrentIndex(std::max(0, fBoldFactorType->findData(static_cast<int>(o.GetBoldFactorType()))));
  UpdateBoldFactorRange();
  fBoldFactor->setValue(o.GetBoldFactor());
  fUsernameFormat->setCurrentIndex(static_cast<int>(o.GetUsernameFormat()));
  fCostPerGB->setValue(o.GetDefaultCostPerGB());
  fCostUnit->setText(QString::fromStdString(o.GetDefaultCostUnit()));
  fUpdateRightPane->setChecked(o.GetUpdateRightPane());
  fIconsOnExtension->setChecked(o.GetDetermineIconsOnFileExt());
  fDragDrop->setChecked(o.GetEnableDragDrop());
  switch (o.GetUIStyle()) {
  case TUIStyle::Dark:
    fDarkTheme->setChecked(true);
    break;
  case TUIStyle::Light:
    fLightTheme->setChecked(true);
    break;
  default:
    fAutoTheme->setChecked(true);
  }
  fCompressed->setChecked(o.GetColorForCompressed());
  fColorLongPaths->setChecked(o.GetColorForLongPaths());
  fLongPathLength->setValue(o.GetLongPathLength());
  fDateFormat->SetCurrentDateFormat(o.GetDateTimeFormat());

  fAgeStatistics->setChecked(o.GetFileAgeStatistics());
  fAgeDateType->setEnabled(o.GetFileAgeStatistics());
  const int type = fAgeDateType->findData(static_cast<int>(o.GetFileAgesDateType()));
  fAgeDateType->setCurrentIndex(type < 0 ? 1 : type);
  // The editor is made anew on every showing, so rows the user added last time do not stay.
  delete fFileAgesEditor;
  fFileAgesEditor = new TFileAgesEditor(fIntervalGroup, o.GetFileAges());
  fFileAgesEditor->setFrameShape(QFrame::NoFrame);
  fIntervalGroup->layout()->addWidget(fFileAgesEditor);
  for (const auto& page : fOwnPages) page->Read(o);
  fFilterPage->Read(o);
}

void TOptionDlg::StoreInto(TGlobalOptions& pOptions) {
  pOptions.SetUIStyle(fDarkTheme->isChecked() ? TUIStyle::Dark : fLightTheme->isChecked() ? TUIStyle::Light : TUIStyle::Auto);
  pOptions.SetColorForCompressed(fCompressed->isChecked());
  pOptions.SetColorForLongPaths(fColorLongPaths->isChecked());
  pOptions.SetLongPathLength(fLongPathLength->value());
  pOptions.SetDateTimeFormat(fDateFormat->GetCurrentDateFormat());
  if (pOptions.GetUseCompactLineHeight() != fCompactLineHeight->isChecked() ||
      pOptions.GetLineHeight() != (fCompactLineHeight->isChecked() ? 22 : 27)) {
    pOptions.SetUseCompactLineHeight(fCompactLineHeight->isChecked());
    pOptions.SetLineHeight(fCompactLineHeight->isChecked() ? 22 : 27);
  }
  const auto boldType = static_cast<TBoldFactorType>(fBoldFactorType->currentData().toInt());
  pOptions.SetBoldFactorType(boldType);
  pOptions.SetBoldFactor(boldType == TBoldFactorType::bftPercent ? std::min(fBoldFactor->value(), 100) : fBoldFactor->value());
  if (pOptions.GetUsernameFormat() != static_cast<TUsernameFormat>(fUsernameFormat->currentIndex()))
    pOptions.SetUsernameFormat(static_cast<TUsernameFormat>(fUsernameFormat->currentIndex()));
  // The cost field shows four decimals: a stored value it cannot show stays unless edited.
  if (std::abs(pOptions.GetDefaultCostPerGB() - fCostPerGB->value()) >= 0.00005) pOptions.SetDefaultCostPerGB(fCostPerGB->value());
  pOptions.SetDefaultCostUnit(fCostUnit->text().toStdString());
  pOptions.SetUpdateRightPane(fUpdateRightPane->isChecked());
  pOptions.SetDetermineIconsOnFileExt(fIconsOnExtension->isChecked());
  pOptions.SetEnableDragDrop(fDragDrop->isChecked());
  pOptions.SetFileAgeStatistics(fAgeStatistics->isChecked());
  pOptions.SetFileAgesDateType(static_cast<TDateType>(fAgeDateType->currentData().toInt()));
  if (fFileAgesEditor) {
    fFileAgesEditor->Apply();
    fFileAgesEditor->WriteTo(pOptions.GetFileAges());
  }
  for (const auto& page : fOwnPages) page->Store(pOptions);
  fFilterPage->Store(pOptions);
}

void TOptionDlg::Save() {
  if (!fCurrentGlobalOptions) return;
  Ref<TGlobalOptions> global = fOptions ? fOptions : TGlobalOptions::Instance();
  StoreInto(*fCurrentGlobalOptions);
  Ref<IScanRoots> roots = ScanRoots();
  if (roots && roots->Count() > 0 && global->IsRescanRequired(*fCurrentGlobalOptions)) {
    fDoRescan = AskForRescan(*fCurrentGlobalOptions);
  }
  // A file that cannot be written leaves the program's options as they were: the dialog stays open
  // with the edits, and Cancel then changes nothing.
  Ref<TGlobalOptions> before = Make<TGlobalOptions>(global.Get());
  try {
    global->Assign(fCurrentGlobalOptions.Get());
    StoreInto(*global);
    global->WriteOptionsOrRaise();
  } catch (...) {
    global->Assign(before.Get());
    throw;
  }
}

bool TOptionDlg::AskForRescan(TGlobalOptions& pEdited) {
  switch (pEdited.GetOptionsDoNotAskAgainSelection()) {
  case TOptionsDoNotAskAgainSelection::odnaaRescan: return true;
  case TOptionsDoNotAskAgainSelection::odnaaApplyOnly: return false;
  default: break;
  }
  TTaskDialogProperties dialog = TTaskDialogProperties::Question(
      "Refresh all scans to apply new settings?",
      "Certain changes to settings will require the current scans to be refreshed to take effect. Please decide "
      "whether a refresh shall be triggered.");
  dialog.DialogCaption = "Question";
  dialog.CustomButtons()->Clear();
  const TModalResult refresh = mrCustomButtonBase;
  const TModalResult applyOnly = mrCustomButtonBase + 1;
  dialog.CustomButtons()->Add("&Apply changes and refresh all scans",
                              "Apply changes and refresh all scans to reflect the changed settings.", refresh);
  dialog.CustomButtons()->Add("Apply changes only", "Apply changes without refreshing current scans.", applyOnly);
  dialog.DefaultButton = refresh;
  dialog.CheckBoxMessage = "&Do not show again";
  const TModalResult answer = TDialog::ShowTaskDialog(dialog);
  if (answer != refresh && answer != applyOnly) return false;
  if (dialog.CheckState)
    pEdited.SetOptionsDoNotAskAgainSelection(answer == refresh ? TOptionsDoNotAskAgainSelection::odnaaRescan
                                                               : TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  return answer == refresh;
}

void TOptionDlg::EditScanFilter(QWidget* pParent, const Ref<IExpression>& pCondition) {
  Ref<TGlobalOptions> global = TGlobalOptions::Instance();
  if (!global) return;
  // The condition joins the filter the scans have, so that nothing of it is lost unseen.
  Ref<IExpression> tree = global->GetExpression();
  if (pCondition) {
    if (!tree || tree->IsEmpty()) tree = pCondition;
    else tree = Ref<IExpression>(TExpressionAnd::Combine({tree, pCondition}).Get());
  }
  TExpressionDialogParameters parameters;
  parameters.Title = "Files and folders to include";
  parameters.DialogMode = TExpressionDialogMode::OkayCancel;
  parameters.AvailableExpressions = TAvailableExpressions::Some;
  if (pParent) pParent->window()->activateWindow();
  if (TExpressionBuilder::ShowDialog(tree, parameters) != 1) return;
  Ref<TGlobalOptions> edited = Make<TGlobalOptions>(global.Get());
  edited->SetExpression(tree);
  Ref<IScanRoots> roots;
  TKivGlobalContainer::TryResolve<IScanRoots>(roots);
  const bool rescan = roots && roots->Count() > 0 && global->IsRescanRequired(*edited) && AskForRescan(*edited);
  Ref<TGlobalOptions> before = Make<TGlobalOptions>(global.Get());
  try {
    global->Assign(edited.Get());
    global->WriteOptionsOrRaise();
  } catch (const std::exception& e) {
    global->Assign(before.Get());
    TDialog::ShowError(e);
    return;
  }
  if (rescan)
    if (Ref<IRefreshable> refreshable = Query<IRefreshable>(roots)) refreshable->Refresh();
}

int TOptionDlg::ShowModalAt(int pPageIndex) {
  Ref<TGlobalOptions> global = fOptions ? fOptions : TGlobalOptions::Instance();
  ReadOptions();
  // The page shown last opens again when no page is asked for.
  if (pPageIndex >= 0) {
    const int position = PositionOfPage(static_cast<TOptDlgMenuPage>(pPageIndex));
    global->SetOptionsTabIndex(position < 0 ? 0 : position);
  }
  int result = 2;
  try {
    result = TKivOptionDlg::ShowModalAt(global->GetOptionsTabIndex());
  } catch (...) {
    fCurrentGlobalOptions = nullptr;
    throw;
  }
  global->SetOptionsTabIndex(ListViewNavigation()->GetSelectedItemIndex());
  fCurrentGlobalOptions = nullptr;
  if (result == 1 && fDoRescan)
    if (Ref<IRefreshable> refreshable = Query<IRefreshable>(ScanRoots())) refreshable->Refresh();
  return result;
}

Ref<IScanRoots> TOptionDlg::ScanRoots() const {
  Ref<IScanRoots> roots;
  TKivGlobalContainer::TryResolve<IScanRoots>(roots);
  return roots;
}

// A dialog for each showing: it lives while the window's command holds it, so none outlives the
// application's widgets.
Ref<IOptionsUI> TOptionsDialogProvider::GetOptionsUI() { return Ref<IOptionsUI>(new TOptionDlg()); }

void TOptionsDialogProvider::ShowPrintSetupPage() { GetOptionsUI()->Show(TOptDlgMenuPage::odmpPrinter); }

void TOptionsDialogProvider::ShowEmailPage() { GetOptionsUI()->Show(TOptDlgMenuPage::odmpEmail); }

} // namespace kiv
