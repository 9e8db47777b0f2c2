// The Scan group's General page: what a scan counts and collects, its messages and, in expert
// mode, its threads, how folder dates are found and the SharePoint sign-in's own application
// registration. Each option is read when a scan starts.
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "ui/frames/Kiv.UI.AzureConfigurationFrame.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace kiv {

namespace {

// Holds plain pointers that BuildScanGeneralPage fills before it hands the page over. Read and
// Store use them without null checks, so a new control must be created there as well.
class TScanGeneralPage : public TOptionsPage {
public:
  QCheckBox* TrackHardLinks = nullptr;
  QCheckBox* CountLinksOnce = nullptr;
  QCheckBox* FollowLinks = nullptr;
  QCheckBox* Notify = nullptr;
  QCheckBox* Extensions = nullptr;
  QCheckBox* Owners = nullptr;
  QCheckBox* ShowErrors = nullptr;
  QComboBox* Priority = nullptr;
  QSpinBox* MaximumThreads = nullptr;
  QCheckBox* FolderDateBasedOnFiles = nullptr;
  // The widgets that are visible in expert mode only.
  std::vector<QWidget*> ExpertGroups;
  TAzureConfigFrame* Azure = nullptr;

  void Read(TGlobalOptions& pOptions) override {
    TrackHardLinks->setChecked(pOptions.GetTrackHardLinksAndADS());
    CountLinksOnce->setChecked(pOptions.GetCountHardLinksOnce());
    Extensions->setChecked(pOptions.GetGroupExtensions());
    Owners->setChecked(pOptions.GetGroupUsers());
    FollowLinks->setChecked(pOptions.GetFollowReparsePoints());
    ShowErrors->setChecked(pOptions.GetShowErrors());
    Notify->setChecked(pOptions.GetEnableNotifications());
    const int priority = static_cast<int>(pOptions.GetThreadPriority());
    // The index in the box and the enum's value are the same number. The box has five entries, so
    // a stored value of 5 or more has no entry and is shown as Normal.
    Priority->setCurrentIndex(priority < Priority->count() ? priority : static_cast<int>(TThreadPriority::tpNormal));
    MaximumThreads->setValue(pOptions.GetMaximumThreads());
    FolderDateBasedOnFiles->setChecked(pOptions.GetFolderDateBasedOnFilesOnly());
    Azure->ApplyOptionsToFrame(pOptions);
    // Sets the visibility along with the values, so the page is right after Read without a
    // separate call.
    ExpertModeChanged(pOptions.IsExpertMode());
  }
  void ExpertModeChanged(bool pExpert) override {
    // Hiding a group leaves its values in place, and Store writes them in either mode.
    for (QWidget* group : ExpertGroups) group->setVisible(pExpert);
  }
  void Store(TGlobalOptions& pOptions) override {
    pOptions.SetTrackHardLinksAndADS(TrackHardLinks->isChecked());
    // The tick is stored even while the box is disabled by hard link tracking, so the user's
    // choice is still there when tracking is switched off.
    pOptions.SetCountHardLinksOnce(CountLinksOnce->isChecked());
    pOptions.SetGroupExtensions(Extensions->isChecked());
    pOptions.SetGroupUsers(Owners->isChecked());
    pOptions.SetFollowReparsePoints(FollowLinks->isChecked());
    pOptions.SetShowErrors(ShowErrors->isChecked());
    pOptions.SetEnableNotifications(Notify->isChecked());
    // The reverse of the index used in Read; it holds only while the entries follow the enum's
    // order.
    pOptions.SetThreadPriority(static_cast<TThreadPriority>(Priority->currentIndex()));
    // An automatic count stays automatic unless the user changes it.
    if (MaximumThreads->value() != pOptions.GetMaximumThreads()) pOptions.SetMaximumThreads(MaximumThreads->value());
    pOptions.SetFolderDateBasedOnFilesOnly(FolderDateBasedOnFiles->isChecked());
    Azure->ApplyFrameToOptions(pOptions);
  }
};

} // namespace

// Creates the groups from top to bottom, puts each control that Read and Store need into the page
// object, and registers the page at the end.
void TOptionDlg::BuildScanGeneralPage() {
  using namespace options_layout;
  QWidget* body = AddPage("ScanGeneralSheet", "General", gScan);
  auto page = std::make_unique<TScanGeneralPage>();
  QGroupBox* accuracy = AddGroup(body, "ScanAccuracyGroupBox", "Scan Accuracy");
  page->TrackHardLinks = Add(accuracy,
                             new QCheckBox("&Track hard links, when calculating allocated space\n(increases scan duration)"),
                             "TrackHardLinksAndADSCheckBox");
  page->CountLinksOnce =
      Add(accuracy, new QCheckBox("&Count a file with several hard links once, at one of its names (as du does)"),
          "CountHardLinksOnceCheckBox");
  // Shared among its links, a file is counted once already.
  connect(page->TrackHardLinks, &QCheckBox::toggled, page->CountLinksOnce, &QWidget::setDisabled);
  page->FollowLinks = Add(accuracy, new QCheckBox("Follow &mount points and external symbolic links to directories"),
                          "FollowLinksCheckBox");

  QGroupBox* statistics = AddGroup(body, "StatisticsGroupBox", "Statistics");
  // Not a member of the page: neither Read nor Store here touches it. Its state arrives from and
  // goes to the other box through the two connections below, so fAgeStatistics must already exist
  // at this point.
  auto* ages = Add(statistics, new QCheckBox("Create statistics for a&ge of files (increases memory consumption)"),
                   "CreateStatisticsOnAgeOfFilesCheckBox1");
  // One option, two boxes: this one and the Age of Files page's follow each other.
  connect(ages, &QCheckBox::toggled, fAgeStatistics, &QCheckBox::setChecked);
  // The pair does not loop, because setChecked emits toggled only on a real change: ticking one
  // box ticks the other, whose signal then finds the first already ticked.
  connect(fAgeStatistics, &QCheckBox::toggled, ages, &QCheckBox::setChecked);
  page->Extensions = Add(statistics, new QCheckBox("Create statistics on file &extensions (increases memory consumption)"),
                         "CreateStatisticsOnFileExtensionsCheckBox");
  page->Owners = Add(statistics, new QCheckBox("Create statistics on file &owners (increases scan duration)"),
                     "CreateStatisticsOnFileOwnersCheckBox");

  QGroupBox* notifications = AddGroup(body, "NotificationsGroupBox", "Notifications");
  page->ShowErrors = Add(notifications, new QCheckBox("&Show error messages after scan"), "ShowErrorsCheckBox");
  page->Notify =
      Add(notifications, new QCheckBox("&Notify, when the scan has finished"), "ScanCompleteNotificationCheckbox");

  QGroupBox* threads = AddGroup(body, "ThreadOptionsGroupBox", "Thread Options");
  auto* grid = new QGridLayout;
  // AddGroup has already installed a vertical layout, and a widget does not accept a second one
  // while the first is there. It is still empty, so nothing is lost with it.
  delete threads->layout();
  threads->setLayout(grid);
  auto* priorityLabel = new QLabel("Thread &priority:", threads);
  priorityLabel->setObjectName("ThreadPriorityLabel");
  page->Priority = new QComboBox(threads);
  page->Priority->setObjectName("PriorityComboBox");
  // The order matters: Read and Store convert between index and enum value by a plain cast. Normal
  // is the fourth entry, index 3, so tpNormal has to have the value 3. A new entry must keep this
  // match.
  for (TThreadPriority p : {TThreadPriority::tpIdle, TThreadPriority::tpLowest, TThreadPriority::tpLower,
                            TThreadPriority::tpNormal, TThreadPriority::tpHigher})
    page->Priority->addItem(QString::fromStdString(ThreadPriorityToString(p)));
  priorityLabel->setBuddy(page->Priority);
  auto* threadsLabel = new QLabel("Maximum number of t&hreads per scan:", threads);
  threadsLabel->setObjectName("MaxThreadsLabel");
  page->MaximumThreads = new QSpinBox(threads);
  page->MaximumThreads->setObjectName("MaximumThreadsSpin");
  // The spin box limits what Read sets to this range: 0 would be shown as 1 and 100 as 64.
  page->MaximumThreads->setRange(1, 64);
  threadsLabel->setBuddy(page->MaximumThreads);
  grid->addWidget(priorityLabel, 0, 0);
  grid->addWidget(page->Priority, 0, 1);
  grid->addWidget(threadsLabel, 1, 0);
  grid->addWidget(page->MaximumThreads, 1, 1);
  // The empty third column takes the spare width, which keeps labels and controls together on the
  // left.
  grid->setColumnStretch(2, 1);

  QGroupBox* dates = AddGroup(body, "FolderDateCalculationGroupBox", "Folder date calculation");
  page->FolderDateBasedOnFiles = Add(dates, new QCheckBox("&Include only file dates in folder date calculation"),
                                     "FolderDateBasedOnFilesCheckBox");
  // A starting state only; Read replaces it with the stored option.
  page->FolderDateBasedOnFiles->setChecked(true);
  page->Azure = new TAzureConfigFrame;
  static_cast<QVBoxLayout*>(body->layout())->addWidget(page->Azure);
  // Whole groups are listed, not single controls. The frame for the sign-in is added to the body
  // directly, without AddGroup, but is shown and hidden in the same way.
  page->ExpertGroups = {threads, dates, page->Azure};
  EndPage(body);
  // The page object moves to the dialog here, so page must not be used after this line.
  AddOptionsPage(TOptDlgMenuPage::odmpScan, std::move(page));
}

} // namespace kiv
