// Pictures of the "Task Scheduler" window as users see it, taken under Xvfb by
// docs/screenshot-scheduler.sh: the export, options, advanced, command-line and schedule pages
// of a task being made, its account question, the list of tasks and the system log its "Check for errors" shows; and by docs/screenshot-pattern-editor.sh: the
// task's pattern fields, the pattern dialog and preview their "..." button leads to, and the
// file operation of a file search's task.
#include "scheduler/ui/tests/SchedulerFormSupport.h"

#include "expressions/Kiv.PatternMatchingEx.h"
#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternPreview.h"
#include "scheduler/ui/Kiv.UI.EventLogViewer.h"
#include "lib/core/Kiv.EventLog.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Pictures.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace kiv {
namespace {

using E = TTaskExport;
using test::SavePicture;
using test::Settle;

// Gives the picture tests one common way of opening the window, so that their pictures share size,
// executable path and sort order. The form works on fScheduler from the base fixture, so tasks a
// test creates there are the ones its list can show.
class SchedulerFormPictures : public SchedulerFormTest {
protected:
  // The window as a user of the program opens it, at the size of the pictures.
  std::unique_ptr<TSchedulerForm> PictureForm() {
    auto form = std::make_unique<TSchedulerForm>(nullptr, fScheduler);
    // A fixed path keeps the pictures the same wherever the test's own program lies.
    form->SetTaskExecutable("/usr/bin/vastmere");
    form->resize(1100, 680);
    form->show();
    // findChild looks up the object name and gives null when no child has it, and the result is
    // used unchecked, so renaming the combo box in the form crashes every test here.
    form->findChild<QComboBox*>("SortByComboBox")->setCurrentText("Size");
    return form;
  }
};

TEST_F(SchedulerFormPictures, Pictures) {
  // The reason is a C string and only its first character is tested: an empty one lets the test
  // run, any other text becomes the skip message. GTEST_SKIP returns from the body, so nothing
  // below has been set up by then.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  kiv::testing::TDialogRecorder dialogs;
  // A TDateTime counts in days, so this is tomorrow. The start lies ahead at whatever hour the
  // test runs, even for the task that begins at 2 o'clock.
  const TDateTime start = Today() + 1;
  // Takes only the values in which the three tasks differ. The start date is shared, and the hour
  // becomes a time on the full hour.
  auto trigger = [&](TTaskTriggerType pType, int pHour, uint32_t pInterval, uint32_t pDays, uint32_t pWeeks, uint32_t pWeekDays) {
    return TTriggerOptions::Create(pType, start, EncodeTime(pHour, 0, 0, 0), pInterval, pDays, pWeeks, pWeekDays, 4095, 0, 0, 0);
  };
  fScheduler->CreateTask(TTaskCreationParameters::Create(
      "Nightly home report", fProgram, " -NOGUI -EXCEL \"/home/ann/Reports/home.xlsx\" -EXPAND 2 -SCAN \"/home/ann\"",
      trigger(TTaskTriggerType::TASK_TIME_TRIGGER_DAILY, 2, 1, 0, 0, 0), "", "", TTaskRunLevel::NoAdmin));
  fScheduler->CreateTask(TTaskCreationParameters::Create(
      "Weekly media sizes", fProgram, " -NOGUI -HTML \"/srv/reports/media.html\" -EMAIL \"ann@example.org\" -ATTACH -SCAN \"/srv/media\"",
      trigger(TTaskTriggerType::TASK_TIME_TRIGGER_WEEKLY, 6, 1, 0, 0, 2), "", "", TTaskRunLevel::NoAdmin));
  Ref<IScheduledTask> monthly = fScheduler->CreateTask(TTaskCreationParameters::Create(
      "Month-end archive check", fProgram, " -NOGUI -PDF \"/srv/reports/archive.pdf\" -SCAN \"/srv/archive\"",
      trigger(TTaskTriggerType::TASK_TIME_TRIGGER_MONTHLYDOW, 22, 1, 0, 16, 32), "", "", TTaskRunLevel::NoAdmin));
  // One disabled task next to two enabled ones lets the list show both states. It is done before
  // the window exists, so the form first meets the tasks in their final state.
  monthly->SetEnabled(false);

  std::unique_ptr<TSchedulerForm> window = PictureForm();
  TSchedulerForm& form = *window;
  // Fills several pages at once from a single text. The title carries its inner quotes doubled, as
  // ""home"" within the quoted value, and -SCAN is followed by two paths, the second with a space
  // that its quotes hold together.
  form.SetCommandLine(" -NOGUI -EXCEL \"/home/ann/Reports/Usage.xlsx\" -HTML \"/home/ann/Reports/Usage.html\" -TOPFILESLIST "
                      "-EMAIL \"ann@example.org\" -ATTACH -EXPAND 3 -EXPORTTITLE \"Disk usage of \"\"home\"\"\" "
                      "-SCAN \"/home/ann\" \"/srv/media files\"");
  form.ProposeStart();
  form.TriggerRadio(TTaskTriggerType::TASK_TIME_TRIGGER_WEEKLY)->setChecked(true);
  form.WeeklyTriggerComboBox()->setCurrentIndex(0);
  form.SelectPage(TSchedulerForm::pgExport);
  SavePicture(form, "scheduler-export.png");
  form.SelectPage(TSchedulerForm::pgOptions);
  SavePicture(form, "scheduler-options.png");
  form.SelectPage(TSchedulerForm::pgAdvanced);
  SavePicture(form, "scheduler-advanced.png");
  form.SelectPage(TSchedulerForm::pgCommandLine);
  SavePicture(form, "scheduler-command-line.png");
  form.SelectPage(TSchedulerForm::pgSchedule);
  SavePicture(form, "scheduler-schedule.png");
  form.SelectPage(TSchedulerForm::pgAllTasks);
  // Row 0 exists because three tasks were created above; on an empty list topLevelItem would give
  // null.
  form.TasksList()->topLevelItem(0)->setSelected(true);
  SavePicture(form, "scheduler-tasks.png");
}

TEST_F(SchedulerFormPictures, SystemLog) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  // The program's entries as the journal would give them back.
  std::string exported;
  // Each entry is seconds since the epoch, the syslog priority (3 error, 4 warning, 6 information)
  // and the message. The times rise, from one day to the next and once by a single hour.
  const char* entries[][3] = {
      {"1765956600", "6", "The scheduled task \"Nightly home report\" ended: Exit code 0"},
      {"1766043000", "3", "The scheduled task \"Weekly media sizes\" ended: Exit code 3"},
      {"1766046600", "4", "The mail server did not accept the user name or the password."},
      {"1766129400", "6", "The scheduled task \"Nightly home report\" ended: Exit code 0"},
  };
  // Builds the journal's export format: one FIELD=value per line and an empty line after each
  // entry. The timestamp field is in microseconds, hence the six zeros: 1765956600 becomes
  // 1765956600000000. A message must stay on one line, since a line break would end its field.
  for (const auto& e : entries)
    exported += "__REALTIME_TIMESTAMP=" + std::string(e[0]) + "000000\nPRIORITY=" + e[1] +
                "\nSYSLOG_IDENTIFIER=Vastmere\n_HOSTNAME=workstation\nMESSAGE=" + e[2] + "\n\n";
  fDir.Write("export", exported);
  // The script prints the prepared file whatever arguments it is called with. It needs the execute
  // permission set below before it can be run as a program.
  const std::string reader = fDir.Write("journal-reader", "#!/bin/sh\ncat '" + fDir.File("export") + "'\n");
  ::chmod(reader.c_str(), 0700);
  TKIVEventLog::SetJournalReader(reader);
  // The reader is static and would outlast this test. The destructor resets it even when ASSERT_NE
  // leaves the body early, and since the form is declared later, it is destroyed first.
  struct TRestore {
    ~TRestore() { TKIVEventLog::SetJournalReader({}); }
  } restore;
  std::unique_ptr<TSchedulerForm> form = PictureForm();
  form->SelectPage(TSchedulerForm::pgAllTasks);
  form->findChild<QPushButton*>("OpenEventLogButton")->click();
  // The viewer is looked up after click() has returned, so the button must open it without
  // blocking and as a child of the form.
  auto* viewer = form->findChild<TEventLogViewer*>("EventLogViewer");
  ASSERT_NE(viewer, nullptr);
  viewer->EntriesList()->setCurrentItem(viewer->EntriesList()->topLevelItem(2));
  SavePicture(*viewer, "scheduler-system-log.png");
}

// The account question of a new task, as root sees it: the own account with highest
// privileges, then another account with its password, which has no highest privileges.
TEST_F(SchedulerFormPictures, AccountQuestion) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  // CredentialsQuery is static and can be answered by tests. With fWasQuery in place SaveTask
  // brings up the dialog that the driver below waits for.
  TSchedulerForm::CredentialsQuery = fWasQuery;
  std::unique_ptr<TSchedulerForm> form = PictureForm();
  form->ProposeStart();
  // The driver has to exist before SaveTask, which blocks in the modal dialog. The function runs
  // while that dialog is open, and its reject() lets SaveTask return.
  testing::TModalDriver driver([](QWidget* pDialog) {
    pDialog->resize(520, pDialog->sizeHint().height());
    Settle(100);
    SavePicture(*pDialog, "scheduler-account.png");
    testing::Find<QLineEdit>(pDialog, "UserNameEdit")->setText("backup");
    testing::Find<QLineEdit>(pDialog, "PasswordEdit")->setText("secret-word");
    EXPECT_FALSE(testing::Find<QCheckBox>(pDialog, "HighestPrivilegesCheckBox")->isEnabled());
    Settle(100);
    SavePicture(*pDialog, "scheduler-account-other.png");
    static_cast<QDialog*>(pDialog)->reject();
  });
  form->SaveTask();
  EXPECT_TRUE(driver.Done());
  // The rejected question must leave the scheduler without a task.
  EXPECT_TRUE(fScheduler->GetTasks().empty());
}

// The shell script's save dialog with its box that starts the script after saving.
TEST_F(SchedulerFormPictures, ScriptDialog) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  // The dialog starts in a home of its own.
  for (const char* folder : {"home/Documents", "home/Reports", "home/bin"}) std::filesystem::create_directories(fDir.File(folder));
  fDir.Write("home/Reports/nightly.sh", "#!/bin/sh\n");
  // Copied into a string before setenv, which may invalidate the pointer getenv returned.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", fDir.File("home").c_str(), 1);
  struct TRestore {
    std::string Home;
    ~TRestore() { setenv("HOME", Home.c_str(), 1); }
  } restore{oldHome};
  std::unique_ptr<TSchedulerForm> form = PictureForm();
  form->SetCommandLine(" -NOGUI -HTML \"/home/ann/Reports/Usage.html\" -SCAN \"/home/ann\"");
  form->SelectPage(TSchedulerForm::pgCommandLine);
  testing::TModalDriver driver([](QWidget* pDialog) {
    pDialog->resize(760, 460);
    auto* execute = pDialog->findChild<QCheckBox*>("CheckBox0");
    ASSERT_NE(execute, nullptr);
    EXPECT_EQ(execute->text(), "&Execute script after saving");
    // The box is ticked for the picture only: the dialog is then rejected, so no script is saved
    // or started.
    execute->setChecked(true);
    Settle(200);
    SavePicture(*pDialog, "scheduler-script-dialog.png");
    static_cast<QDialog*>(pDialog)->reject();
  });
  form->findChild<QPushButton*>("SaveToBatchFileButton")->click();
  EXPECT_TRUE(driver.Done());
}

TEST_F(SchedulerFormPictures, PatternFields) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  // A home of its own, so that the preview's tree shows generated folders and nothing of this machine.
  for (const char* folder : {"home/Documents/archive", "home/Downloads", "home/Pictures"})
    std::filesystem::create_directories(fDir.File(folder));
  // Chosen to match the patterns below in part: draft.tmp fits *.tmp, backup.bak fits *.bak and
  // setup.iso fits *.iso, while notes.txt and photo.jpg fit none.
  for (const char* name : {"notes.txt", "draft.tmp", "photo.jpg", "setup.iso", "backup.bak"}) fDir.Write(std::string("home/Documents/") + name, "x");
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", fDir.File("home").c_str(), 1);

  std::unique_ptr<TSchedulerForm> window = PictureForm();
  TSchedulerForm& form = *window;
  form.SetCommandLine(" -NOGUI -HTML \"/home/ann/Reports/Usage.html\" -EXCLUDE \"*.tmp;*.bak;/home/ann/.cache/*\" "
                      "-FILTER \"*.iso;*.mkv;*.mp4\" -SCAN \"/home/ann\"");
  form.ProposeStart();
  form.SelectPage(TSchedulerForm::pgOptions);
  SavePicture(form, "scheduler-pattern-fields.png");

  // The exclude field's "..." button: the grid, and the preview of its first row.
  testing::TModalDriver driver([](QWidget* pDialog) {
    pDialog->resize(620, 330);
    SavePicture(*pDialog, "scheduler-pattern-dialog.png");
    auto* manager = testing::Find<TPatternManagerEx>(pDialog, "PatternManager");
    // The preview is modal, so it is opened from the event loop after this function has returned;
    // the driver can then go on to its next step. With manager as context, the call is dropped if
    // the manager is destroyed first.
    QTimer::singleShot(0, manager, [manager] { manager->GetPatternGridPanel(0)->ShowPreview(); });
  });
  driver.Then([this](QWidget* pPreview) {
    // The cast gives null if some other dialog came up, which the check below reports.
    auto* preview = dynamic_cast<TPatternPreviewForm*>(pPreview);
    ASSERT_NE(preview, nullptr);
    preview->SelectFolder(fDir.File("home/Documents"));
    SavePicture(*preview, "scheduler-pattern-preview.png");
    preview->done(mrCancel);
  });
  // Closing the preview leads back to the pattern dialog, which is still open beneath it.
  // Cancelling it lets the click() below return.
  driver.Then([](QWidget* pDialog) { testing::Find<QPushButton>(pDialog, "CancelButton")->click(); });
  form.findChild<QPushButton*>("ExcludePatternManagerEdit_Button")->click();
  EXPECT_TRUE(driver.Done());
  setenv("HOME", oldHome.c_str(), 1);

  // A file search's task moves what it finds.
  std::unique_ptr<TSchedulerForm> searchWindow = PictureForm();
  TSchedulerForm& search = *searchWindow;
  search.SetMode(TScheduleDialogMode::VastmereFileSearch);
  // Starting from NoOperation gives the fields not set here their neutral values.
  TFileOperationOptions move = TFileOperationOptions::NoOperation();
  move.OperationType = TFileOperationType::MoveOperation;
  move.Destination = "/srv/archive/old downloads";
  move.Flags = TFileOperationFlags{TFileOperationFlag::DeleteEmptyFolders};
  move.LogFileName = "/home/ann/moves.csv";
  move.CreateLogFile = true;
  // The operation is put straight into the frame, not read from a command line as in the steps
  // above. The mode is set first, because the window opens in VastmereMain.
  search.MoveOptionsFrame()->Apply(move);
  search.SelectPage(TSchedulerForm::pgFileOperation);
  SavePicture(search, "scheduler-file-operation.png");
}

} // namespace
} // namespace kiv
