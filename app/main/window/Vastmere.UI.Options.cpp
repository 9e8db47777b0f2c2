/*
 * Builds the options dialog's pages, fills them from the program's options, writes edits back and
 * lets the user search them for a setting. A showing starts in ShowModalAt(): ReadOptions() makes
 * a working copy of the options and sets the controls from it, and Save() later collects the
 * controls through StoreInto(). Save() first fills the copy to decide about a refresh, then
 * changes the shared options and their file. Navigation entries and pages share one index, on
 * which page lookup, the remembered page and the search rely. The providers at the end make a new
 * dialog for a showing.
 */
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
#include "ui/controls/Kiv.UI.Panel.h"
#include "lib/core/Kiv.Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kiv {

using namespace options_layout;

namespace {

// Hands a wheel turned over an unfocused control to the page's scroll bar, which scrolls.
class TPageWheel : public QObject {
public:
  using QObject::QObject;

protected:
  // Returning false lets the control handle the event itself, as it does for anything but a wheel
  // and for a control that has the focus. Returning true swallows the wheel, so a combo box or
  // spin box the pointer merely passes over keeps its value while the page scrolls.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(pWatched);
    if (!widget || widget->hasFocus()) return false;
    // The search starts at the parent and stops at the nearest scroll area. With no scroll area
    // above the control the wheel is still swallowed, so the value does not change there either.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        QCoreApplication::sendEvent(scroll->verticalScrollBar(), pEvent);
        break;
      }
    return true;
  }
};

// Drops the mnemonic marks so that typed text can match: "&Simple" becomes "Simple". The argument
// is taken by value, so the control's own caption stays as it is.
QString PlainCaption(QString pText) {
  pText.remove(QLatin1Char('&'));
  return pText;
}

// The texts a user reads on a control.
QString TextOf(QWidget* pWidget) {
  if (auto* label = qobject_cast<QLabel*>(pWidget)) return PlainCaption(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(pWidget)) return PlainCaption(button->text());
  if (auto* group = qobject_cast<QGroupBox*>(pWidget)) return PlainCaption(group->title());
  // A combo box is searched by its entries, not just the chosen one. The line break after an entry
  // keeps a search text from matching across the end of one and the start of the next.
  if (auto* combo = qobject_cast<QComboBox*>(pWidget)) {
    QString items;
    for (int i = 0; i < combo->count(); ++i) items += combo->itemText(i) + QLatin1Char('\n');
    return items;
  }
  // Widgets of other kinds give an empty text. It matches nothing, because FindSetting() compares
  // only with a text that is not empty.
  return {};
}

} // namespace

// The order of the calls sets the order of the navigation, and with it the page positions that
// PositionOfPage() returns. A group is added before its pages, which name it by its id, and the
// search box comes last, once the navigation is complete.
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
  // Read before AddPage(), the number of entries is the index the new page will get: with 6
  // entries present the filter page becomes index 6. The display page and the age page note their
  // positions the same way.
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
  BuildDirectoryServicePage();
  navigation->Loaded();
  navigation->Update();
  BuildSearchBox();
}

// Defined here, where the included headers give the full page types that the unique_ptr members
// need to delete their pages.
TOptionDlg::~TOptionDlg() = default;

// Creates the controls with starting values; ReadOptions() sets the stored ones before a showing.
// Object names identify the controls, while the pointers kept in members are what reading and
// storing use.
void TOptionDlg::BuildDisplayPage() {
  fDisplayPosition = ListViewNavigation()->MenuItems().Count();
  QWidget* body = AddPage("ViewGeneralSheet", "Display", gView);
  fApplicationMode = AddGroup(body, "ApplicationModeGroupBox", "Application mode");
  fSimpleMode = Add(fApplicationMode, new QRadioButton("&Simple"), "RadioButtonSimpleMode");
  fNormalMode = Add(fApplicationMode, new QRadioButton("&Normal"), "RadioButtonNormalMode");
  fExpertMode = Add(fApplicationMode, new QRadioButton("&Expert"), "RadioButtonExpertMode");
  fNormalMode->setChecked(true);
  // The signal is clicked, not toggled: setChecked() in ReadOptions() does not emit it, so loading
  // the options does not count as the user choosing a mode.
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
  fLongPathLength->setValue(kDefaultLongPathLength);
  fLongPathLength->setSuffix(" bytes");
  rowLayout->addWidget(fLongPathLength);
  rowLayout->addStretch(1);
  auto* longPathNote =
      Add(effects,
          new QLabel("Linux hands a program paths of at most 4,095 bytes (PATH_MAX) and names of at most "
                     "255 bytes (NAME_MAX): longer paths cannot be opened by their full path."),
          "LongPathLengthNoteLabel");
  longPathNote->setWordWrap(true);
  longPathNote->setContentsMargins(20, 0, 0, 0);
  auto* boldLabel = Add(effects, new QLabel("&Show elements in bold that are larger than:"), "ShowFoldersInBoldLabel");
  QHBoxLayout* boldLayout = AddRow(effects, 20);
  QWidget* boldRow = boldLayout->parentWidget();
  fBoldFactor = new QSpinBox(boldRow);
  fBoldFactor->setObjectName("BoldFactorSpin");
  fBoldFactor->setRange(1, 100);
  boldLabel->setBuddy(fBoldFactor);
  fBoldFactorType = new QComboBox(boldRow);
  fBoldFactorType->setObjectName("BoldFactorTypeCombo");
  // The enum value travels as the entry's data, so the order of the entries is free. ReadOptions()
  // finds the entry with findData() and StoreInto() reads currentData().
  fBoldFactorType->addItem("% of the scanned folder", static_cast<int>(TBoldFactorType::bftPercent));
  fBoldFactorType->addItem("Megabytes (allocated space)", static_cast<int>(TBoldFactorType::bftAllocated));
  fBoldFactorType->addItem("Megabytes (real size)", static_cast<int>(TBoldFactorType::bftSize));
  // Connected after the entries are added, since the first entry added to an empty combo box
  // changes the current index and would already call the slot.
  connect(fBoldFactorType, &QComboBox::currentIndexChanged, this, [this] { UpdateBoldFactorRange(); });
  boldLayout->addWidget(fBoldFactor);
  boldLayout->addWidget(fBoldFactorType);
  boldLayout->addStretch(1);

  QGroupBox* language = AddGroup(body, "LanguageGroupBox", "Language");
  QHBoxLayout* languageLayout = AddRow(language);
  auto* languageLabel = new QLabel("Use language:", languageLayout->parentWidget());
  languageLabel->setObjectName("UILanguageLabel");
  fLanguage = new QComboBox(languageLayout->parentWidget());
  fLanguage->setObjectName("UILanguageComboBox");
  // The id is kept as the entry's data, for ReadOptions() to find the current language and for
  // Save() to read the choice. A language without a native name gets no entry, which also keeps
  // name[0] within the string.
  for (const std::string& id : TLocalization::GetAvailableLanguages()) {
    QString name = QString::fromStdString(TLocalization::GetNativeName(id));
    if (name.isEmpty()) continue;
    name[0] = name[0].toUpper();
    fLanguage->addItem(name, QString::fromStdString(id));
  }
  languageLabel->setBuddy(fLanguage);
  languageLayout->addWidget(languageLabel);
  languageLayout->addWidget(fLanguage);
  languageLayout->addStretch(1);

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
  // Here the index itself is cast to and from TUsernameFormat when reading and storing. The order
  // of these texts must therefore follow the enum's values, and a new format needs its text at the
  // matching place.
  fUsernameFormat->addItems({"USERNAME", "DOMAIN\\USERNAME", "FIRSTNAME LASTNAME", "USERNAME (FIRSTNAME LASTNAME)"});
  fUsernameFormat->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  usersLabel->setBuddy(fUsernameFormat);

  QGroupBox* costs = AddGroup(body, "CostsGroupBox", "Costs");
  QHBoxLayout* costLayout = AddRow(costs);
  QWidget* costRow = costLayout->parentWidget();
  fCostPerGB = new QDoubleSpinBox(costRow);
  fCostPerGB->setObjectName("CostPerGBEdit");
  fCostPerGB->setRange(0, 1e9);
  // StoreInto() compares costs with a tolerance of 0.00005, half of the last decimal shown here.
  // Changing the number of decimals means changing that tolerance too.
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

  // Shown in expert mode only: ReadOptions() sets its visibility from the options, and
  // ApplicationModeClicked() changes it while the dialog is open.
  fDisplayExpertGroup = AddGroup(body, "ViewGeneralExpertOptionsGroupBox", "Expert Options");
  QHBoxLayout* recentLayout = AddRow(fDisplayExpertGroup);
  auto* recentLabel = new QLabel("&Number of paths in the \"Recently scanned\" list:", recentLayout->parentWidget());
  recentLabel->setObjectName("NumberOfFoldersRecentlyUsedLabel");
  fRecentPaths = new QSpinBox(recentLayout->parentWidget());
  fRecentPaths->setObjectName("MostRecentlyUsedSpin");
  // The upper limit of 20 appears again in ReadOptions() and StoreInto(), which cap the stored
  // number the same way. The three must change together.
  fRecentPaths->setRange(0, 20);
  recentLabel->setBuddy(fRecentPaths);
  recentLayout->addWidget(recentLabel);
  recentLayout->addWidget(fRecentPaths);
  recentLayout->addStretch(1);
  fUpdateRightPane = Add(fDisplayExpertGroup, new QCheckBox("Automatically update &right pane during scan"), "UpdateRightPane");
  QHBoxLayout* intervalLayout = AddRow(fDisplayExpertGroup, 20);
  auto* more = new QLabel("&More often", intervalLayout->parentWidget());
  more->setObjectName("MoreLabel");
  fRefreshInterval = new QSlider(Qt::Horizontal, intervalLayout->parentWidget());
  fRefreshInterval->setObjectName("UpdateTrackBar");
  fRefreshInterval->setRange(2000, 16000);
  fRefreshInterval->setSingleStep(1000);
  fRefreshInterval->setPageStep(2000);
  fRefreshInterval->setTickInterval(1000);
  fRefreshInterval->setTickPosition(QSlider::TicksBelow);
  fRefreshInterval->setValue(3000);
  fRefreshInterval->setMaximumWidth(300);
  more->setBuddy(fRefreshInterval);
  auto* less = new QLabel("Less often", intervalLayout->parentWidget());
  less->setObjectName("LessLAbel");
  intervalLayout->addWidget(more);
  intervalLayout->addWidget(fRefreshInterval);
  intervalLayout->addWidget(less);
  intervalLayout->addStretch(1);
  // How often the right pane follows a running scan: only while it follows at all.
  connect(fUpdateRightPane, &QCheckBox::toggled, fRefreshInterval, &QWidget::setEnabled);
  fIconsOnExtension = Add(fDisplayExpertGroup, new QCheckBox("Determine &icons based on file extension only (faster)"),
                          "DetermineIconsOnFileExtCheckbox");
  // The double ampersand shows as a single "&" in the caption; the one before "Enable" marks the
  // shortcut key.
  fDragDrop = Add(fDisplayExpertGroup, new QCheckBox("&Enable Drag && Drop"), "EnableDragDropCheckBox");
  EndPage(body);
}

// Percentages end at 100, while megabytes may go up to 2,000,000,000, which still fits an int.
// Lowering the maximum also lowers the value: 500 megabytes becomes 100 when the user switches to
// percent, and stays 100 after switching back.
void TOptionDlg::UpdateBoldFactorRange() {
  const bool percent = fBoldFactorType->currentData().toInt() == static_cast<int>(TBoldFactorType::bftPercent);
  fBoldFactor->setMaximum(percent ? 100 : 2000000000);
}

// The mode goes into the working copy at once, because StoreInto() does not read these radio
// buttons. It reaches the shared options when Save() assigns the copy to them, so leaving without
// saving drops it. Without a working copy, that is outside a showing, the click has no effect.
void TOptionDlg::ApplicationModeClicked(TUILevel pLevel) {
  if (!fCurrentGlobalOptions) return;
  fCurrentGlobalOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(pLevel));
  const bool expert = pLevel == TUILevel::Expert;
  fDisplayExpertGroup->setVisible(expert);
  for (const auto& page : fOwnPages) page->ExpertModeChanged(expert);
}

// Builds the frame of the page only. The interval editor is put into the interval box by
// ReadOptions(), as its rows come from the options being shown.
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
  // The interval box takes the spare height of the page, so the editor inside it can grow with the
  // dialog. The cast relies on the page body having a vertical box layout.
  static_cast<QVBoxLayout*>(body->layout())->setStretchFactor(intervals, 1);
}

// Translates a page id into its index in the navigation. Three pages have members of their own,
// the others are looked up among those recorded by AddOptionsPage(). An id that was not recorded
// gives -1, which ShowModalAt() turns into the first page.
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

// Call this right after the page has been added to the navigation and before the next one: the
// position is taken from the last entry, so with 8 entries it is 7. The dialog takes over the page
// object and passes reading, storing and mode changes on to it.
void TOptionDlg::AddOptionsPage(TOptDlgMenuPage pPage, std::unique_ptr<TOptionsPage> pOwn) {
  fPagePositions.emplace_back(pPage, ListViewNavigation()->MenuItems().Count() - 1);
  fOwnPages.push_back(std::move(pOwn));
}

// Starts a new editing session: the controls get their values from a fresh copy, and a refresh
// asked for in an earlier showing is forgotten. The shared options are not changed here.
void TOptionDlg::ReadOptions() {
  Ref<TGlobalOptions> source = fOptions ? fOptions : TGlobalOptions::Instance();
  fCurrentGlobalOptions = Make<TGlobalOptions>(source.Get());
  fDoRescan = false;
  TGlobalOptions& o = *fCurrentGlobalOptions;
  // A restricted level is shown as Simple; any level other than the named ones is shown as Expert.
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
  // findData() gives -1 for a type that has no entry, and the first entry is then chosen instead
  // of an empty box.
  fBoldFactorType->setCurrentIndex(std::max(0, fBoldFactorType->findData(static_cast<int>(o.GetBoldFactorType()))));
  // Called directly because setCurrentIndex() emits nothing when the index stays the same. It must
  // come before setValue(): with the maximum still at 100, a stored 500 megabytes would be cut to
  // 100.
  UpdateBoldFactorRange();
  fBoldFactor->setValue(o.GetBoldFactor());
  fUsernameFormat->setCurrentIndex(static_cast<int>(o.GetUsernameFormat()));
  fCostPerGB->setValue(o.GetDefaultCostPerGB());
  fCostUnit->setText(QString::fromStdString(o.GetDefaultCostUnit()));
  fUpdateRightPane->setChecked(o.GetUpdateRightPane());
  // Set directly, since toggled is not emitted when the check box already had this state. The date
  // type on the age page is handled the same way.
  fRefreshInterval->setEnabled(o.GetUpdateRightPane());
  // The bar limits the value to its range, so a stored 500 shows as 2000. StoreInto() applies the
  // same limits before comparing and leaves the 500 alone while the bar still stands at 2000.
  fRefreshInterval->setValue(o.GetRefreshInterval());
  fRecentPaths->setValue(static_cast<int>(std::min<uint32_t>(o.GetMRUMaximum(), 20)));
  fLanguage->setCurrentIndex(
      std::max(0, fLanguage->findData(QString::fromStdString(TLocalization::GetCurrentLanguage()))));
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
  // Index 1 is "Last Modified Date", the choice for a stored date type that has no entry.
  // Reordering the entries would change this fallback.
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
  // The line height follows the check box: 22 when compact, 27 otherwise. Both are compared, so a
  // stored height of 30 with the box unchecked is set to 27 even though the flag itself is
  // unchanged.
  if (pOptions.GetUseCompactLineHeight() != fCompactLineHeight->isChecked() ||
      pOptions.GetLineHeight() != (fCompactLineHeight->isChecked() ? 22 : 27)) {
    pOptions.SetUseCompactLineHeight(fCompactLineHeight->isChecked());
    pOptions.SetLineHeight(fCompactLineHeight->isChecked() ? 22 : 27);
  }
  const auto boldType = static_cast<TBoldFactorType>(fBoldFactorType->currentData().toInt());
  pOptions.SetBoldFactorType(boldType);
  // The type is read first because it decides the meaning of the number, and a percentage is held
  // to 100 here as well as by the field's range.
  pOptions.SetBoldFactor(boldType == TBoldFactorType::bftPercent ? std::min(fBoldFactor->value(), 100) : fBoldFactor->value());
  if (pOptions.GetUsernameFormat() != static_cast<TUsernameFormat>(fUsernameFormat->currentIndex()))
    pOptions.SetUsernameFormat(static_cast<TUsernameFormat>(fUsernameFormat->currentIndex()));
  // The cost field shows four decimals: a stored value it cannot show stays unless edited.
  if (std::abs(pOptions.GetDefaultCostPerGB() - fCostPerGB->value()) >= 0.00005) pOptions.SetDefaultCostPerGB(fCostPerGB->value());
  pOptions.SetDefaultCostUnit(fCostUnit->text().toStdString());
  pOptions.SetUpdateRightPane(fUpdateRightPane->isChecked());
  // A stored interval the bar cannot show stays unless the bar was moved.
  if (std::clamp(pOptions.GetRefreshInterval(), fRefreshInterval->minimum(), fRefreshInterval->maximum()) !=
      fRefreshInterval->value())
    pOptions.SetRefreshInterval(fRefreshInterval->value());
  // A stored maximum above 20 survives an untouched field: 35 shows as 20, min(35, 20) equals the
  // field, and nothing is written. Choosing 15 differs from 20 and replaces the 35.
  if (std::min<uint32_t>(pOptions.GetMRUMaximum(), 20) != static_cast<uint32_t>(fRecentPaths->value()))
    pOptions.SetMRUMaximum(static_cast<uint32_t>(fRecentPaths->value()));
  pOptions.SetDetermineIconsOnFileExt(fIconsOnExtension->isChecked());
  pOptions.SetEnableDragDrop(fDragDrop->isChecked());
  pOptions.SetFileAgeStatistics(fAgeStatistics->isChecked());
  pOptions.SetFileAgesDateType(static_cast<TDateType>(fAgeDateType->currentData().toInt()));
  // Apply() runs before WriteTo() on the editor, and the intervals go into the list belonging to
  // the options passed in. The editor exists from the first ReadOptions() on.
  if (fFileAgesEditor) {
    fFileAgesEditor->Apply();
    fFileAgesEditor->WriteTo(pOptions.GetFileAges());
  }
  for (const auto& page : fOwnPages) page->Store(pOptions);
  fFilterPage->Store(pOptions);
}

// Saves the edits, also when called more than once in a showing. The question about a refresh has
// to come before Assign(): it compares the shared options with the edited copy, and afterwards
// there would be no difference left to find. A failed write is thrown on to the caller after the
// old options are back.
void TOptionDlg::Save() {
  if (!fCurrentGlobalOptions) return;
  Ref<TGlobalOptions> global = fOptions ? fOptions : TGlobalOptions::Instance();
  StoreInto(*fCurrentGlobalOptions);
  // The question comes up only with scans open and a change that needs them read again.
  // AskForRescan() stands first in the "or", so it runs even if an earlier Apply already asked for
  // a refresh, and a later "no" does not cancel that earlier "yes".
  Ref<IScanRoots> roots = ScanRoots();
  // An Apply answered with a refresh is refreshed when the dialog closes, also by Cancel.
  if (roots && roots->Count() > 0 && global->IsRescanRequired(*fCurrentGlobalOptions))
    fDoRescan = AskForRescan(*fCurrentGlobalOptions) || fDoRescan;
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
  // The language switches at once; the options file keeps it for the next start.
  const std::string language = fLanguage->currentData().toString().toStdString();
  if (!language.empty() && language != TLocalization::GetCurrentLanguage()) {
    global->SetLanguage(language);
    global->WriteOptionsOrRaise();
    TTaskDialogProperties changed = TTaskDialogProperties::Information(
        "Language changed", "The language has been changed. Please note that some elements of the application may only "
                            "adjust after the next start.");
    TDialog::ShowTaskDialog(changed);
  }
}

// Returns whether the open scans are to be refreshed. An answer remembered earlier is used without
// showing the dialog.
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
  // Closing the dialog without choosing one of the two buttons means no refresh, and a ticked "Do
  // not show again" is then not remembered.
  if (answer != refresh && answer != applyOnly) return false;
  // The choice is stored in the edited copy; Save() carries it into the shared options with the
  // Assign() that follows.
  if (dialog.CheckState)
    pEdited.SetOptionsDoNotAskAgainSelection(answer == refresh ? TOptionsDoNotAskAgainSelection::odnaaRescan
                                                               : TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  return answer == refresh;
}

// Has to run after ReadOptions() for each showing, because the interval editor is made anew there
// and its controls have no filter yet. The filter object is made once and belongs to the dialog.
void TOptionDlg::KeepWheelForThePage() {
  if (!fWheelFilter) fWheelFilter = new TPageWheel(this);
  QObject* filter = fWheelFilter;
  for (QWidget* control : PageControl()->findChildren<QWidget*>()) {
    // Combo boxes, spin boxes and sliders are the controls that change their value with the wheel.
    // Scroll bars are sliders by type and must be left out below: TPageWheel sends the wheel on to
    // the scroll bar, and a filter there would catch that same event and send it again without
    // end.
    if (!qobject_cast<QComboBox*>(control) && !qobject_cast<QAbstractSpinBox*>(control) &&
        !qobject_cast<QAbstractSlider*>(control))
      continue;
    // A scroll bar is the page's own way to scroll.
    if (control->inherits("QScrollBar")) continue;
    // A click or Tab gives the control the wheel; turning the wheel over it does not.
    if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    // Controls kept from an earlier showing already have the filter. Removing it first leaves it
    // installed once, however often the dialog is shown.
    control->removeEventFilter(filter);
    control->installEventFilter(filter);
  }
}

// Puts the search field and its result line above the navigation list. Without the panel, or with
// a layout of another kind, the dialog simply has no search, which is why ShowModalAt() tests
// fSearch before clearing it.
void TOptionDlg::BuildSearchBox() {
  QWidget* panel = findChild<QWidget*>("NavigationPanel");
  auto* layout = panel ? qobject_cast<QVBoxLayout*>(panel->layout()) : nullptr;
  if (!layout) return;
  fSearch = new QLineEdit(panel);
  fSearch->setObjectName("OptionsSearchEdit");
  fSearch->setPlaceholderText("Find a setting");
  fSearch->setClearButtonEnabled(true);
  fSearch->setToolTip("Type a word of a setting: only the pages that hold it stay listed. Enter shows the next one.");
  fSearchResult = new QLabel(panel);
  fSearchResult->setObjectName("OptionsSearchResultLabel");
  fSearchResult->setWordWrap(true);
  fSearchResult->hide();
  layout->insertWidget(0, fSearch);
  layout->insertWidget(1, fSearchResult);
  layout->setContentsMargins(4, 6, 0, 0);
  // Typing starts again at the first match, while Enter moves on to the next one.
  connect(fSearch, &QLineEdit::textChanged, this, [this](const QString& pText) { FindSetting(pText, false); });
  connect(fSearch, &QLineEdit::returnPressed, this, [this] { FindSetting(fSearch->text(), true); });
}

// Lists only the pages that hold the text and jumps to one match. It runs in a fixed order: undo
// the hiding of the last search, collect the matches, hide the pages without any, then select. The
// matches are collected anew on each call, so they follow the current mode and texts; between
// calls only the number of the match and the hidden entries are kept.
void TOptionDlg::FindSetting(const QString& pText, bool pNext) {
  TNavigationItems& items = ListViewNavigation()->MenuItems();
  // Read first: an entry shown again updates the navigation, which selects anew.
  const int shown = PageControl()->currentIndex();
  // Brings back just the entries the last search hid. Entries hidden for another reason are not in
  // this list and stay hidden.
  for (int index : fSearchHidden)
    if (index < items.Count()) items.GetItem(index)->SetVisible(true);
  fSearchHidden.clear();
  const QString text = pText.trimmed();
  if (text.isEmpty()) {
    fSearchMatch = -1;
    fSearchResult->hide();
    // The page the search led to stays shown among all pages again.
    ListViewNavigation()->Update();
    SelectOptionsPage(shown);
    return;
  }
  // Each match: its page and the control that shows the text (none where only the page's name has it).
  std::vector<std::pair<int, QWidget*>> matches;
  std::vector<bool> pageMatches(static_cast<size_t>(items.Count()), false);
  for (int i = 0; i < items.Count() && i < PageControl()->count(); ++i) {
    if (!items.GetItem(i)->GetVisible()) continue;
    QWidget* page = PageControl()->widget(i);
    if (PlainCaption(QString::fromStdString(items.GetItem(i)->GetCaption())).contains(text, Qt::CaseInsensitive)) {
      // A hit in the page's name comes before the hits inside the page. If the name and two
      // controls hold the text, the page counts for three matches, and the first one shows the
      // page without marking a control.
      matches.emplace_back(i, nullptr);
      pageMatches[static_cast<size_t>(i)] = true;
    }
    for (QWidget* control : page->findChildren<QWidget*>()) {
      if (control->isHidden() || !TextOf(control).contains(text, Qt::CaseInsensitive)) continue;
      // A control of an expert group hidden in this mode is not there for the user.
      bool shown = true;
      // The walk up ends below the page itself, since a tab widget hides the pages that are not in
      // front. Testing the page too, or using isVisible(), would limit the search to the current
      // page.
      for (QWidget* w = control; w && w != page; w = w->parentWidget())
        if (w->isHidden()) shown = false;
      if (!shown) continue;
      matches.emplace_back(i, control);
      pageMatches[static_cast<size_t>(i)] = true;
    }
  }
  for (int i = 0; i < items.Count(); ++i)
    if (!pageMatches[static_cast<size_t>(i)] && items.GetItem(i)->GetVisible()) {
      items.GetItem(i)->SetVisible(false);
      // Recorded only if the entry was visible until now, so the next call shows again exactly
      // what this one hid.
      fSearchHidden.push_back(i);
    }
  ListViewNavigation()->Update();
  if (matches.empty()) {
    fSearchMatch = -1;
    fSearchResult->setText("No setting matches.");
    fSearchResult->show();
    return;
  }
  // Enter wraps around: after match 3 of 3, (2 + 1) % 3 gives 0, shown as "1 of 3". After a search
  // without a match the number is -1, and the next one found starts at 0.
  fSearchMatch = pNext && fSearchMatch >= 0 ? (fSearchMatch + 1) % static_cast<int>(matches.size()) : 0;
  fSearchResult->setText(QString::number(fSearchMatch + 1) + " of " + QString::number(matches.size()));
  fSearchResult->show();
  const auto& [page, control] = matches[static_cast<size_t>(fSearchMatch)];
  // Also where the navigation's update showed the page already: the header follows the selection.
  SelectOptionsPage(page);
  if (!control) return;
  // Comes after the page has been selected. A setting further down a long page is scrolled into
  // view before it is highlighted.
  if (auto* scroll = PageControl()->widget(page)->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(control);
  TControlHighlighter::HighlightControl(control, 3000);
  // Typing goes on in the box.
  fSearch->setFocus();
}

// Runs one showing from loading to clean-up. The argument is a page id, not a position; a negative
// one opens the page remembered from last time. The working copy is released on both ways out,
// normal return and exception, so that Save() and ApplicationModeClicked() do nothing between
// showings.
int TOptionDlg::ShowModalAt(int pPageIndex) {
  Ref<TGlobalOptions> global = fOptions ? fOptions : TGlobalOptions::Instance();
  ReadOptions();
  KeepWheelForThePage();
  // The page shown last opens again when no page is asked for.
  if (pPageIndex >= 0) {
    const int position = PositionOfPage(static_cast<TOptDlgMenuPage>(pPageIndex));
    // The options remember a position in the navigation, so the id is translated first; a page
    // that is not in this dialog opens the first one instead.
    global->SetOptionsTabIndex(position < 0 ? 0 : position);
  }
  int result = 2;
  try {
    result = TKivOptionDlg::ShowModalAt(global->GetOptionsTabIndex());
  } catch (...) {
    fCurrentGlobalOptions = nullptr;
    throw;
  }
  // Every page again for the next showing; the page shown is remembered by its own position.
  if (fSearch) fSearch->clear();
  global->SetOptionsTabIndex(PageControl()->currentIndex());
  fCurrentGlobalOptions = nullptr;
  // The refresh waits until the dialog has closed and the working copy is gone. Scan roots that do
  // not offer IRefreshable are left as they are.
  if (fDoRescan)
    if (Ref<IRefreshable> refreshable = Query<IRefreshable>(ScanRoots())) refreshable->Refresh();
  return result;
}

// Looks the scan roots up anew on each call. The result can be null, which Save() tests before it
// asks for their count.
Ref<IScanRoots> TOptionDlg::ScanRoots() const {
  Ref<IScanRoots> roots;
  TKivGlobalContainer::TryResolve<IScanRoots>(roots);
  return roots;
}

// A dialog for each showing: it lives while the window's command holds it, so none outlives the
// application's widgets.
Ref<IOptionsUI> TOptionsDialogProvider::GetOptionsUI() { return Ref<IOptionsUI>(new TOptionDlg()); }

// The temporary reference holds the new dialog until the end of the statement, so it lives through
// Show(). The page id is resolved by PositionOfPage() among the recorded pages.
void TOptionsDialogProvider::ShowPrintSetupPage() { GetOptionsUI()->Show(TOptDlgMenuPage::odmpPrinter); }

void TOptionsDialogProvider::ShowEmailPage() { GetOptionsUI()->Show(TOptDlgMenuPage::odmpEmail); }

} // namespace kiv
