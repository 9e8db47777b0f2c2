// The scheduler window over a stand-in crontab program: the editor's fields and their rules
// give the command line, a saved task lands in the crontab and the list, editing keeps what the
// schedule page cannot show, and the checks stop what cannot run.
#include "scheduler/ui/tests/SchedulerFormSupport.h"

#include "testsupport/Kiv.Test.ThrowawayUser.h"
#include "testsupport/Kiv.Test.Wait.h"

#include "lib/core/Kiv.DateTime.h"
#include "platform/taskscheduler/Kiv.Platform.TaskScheduler.h"
#include "lib/core/Kiv.Resources.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "scheduler/ui/Kiv.UI.SchedulerForm.h"
#include "scheduler/ui/Kiv.UI.EventLogViewer.h"
#include "lib/core/Kiv.EventLog.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kiv {
namespace {

using ::testing::HasSubstr;
using E = TTaskExport;

TEST_F(SchedulerFormTest, TheFieldsAndTheirRulesGiveTheCommandLine) {
  auto form = Form();
  form->PathEditDir()->setText("/data/my files");
  form->ExportCheckBox(E::Excel)->click();
  EXPECT_TRUE(form->ExportPathEdit(E::Excel)->isEnabled());
  form->ExportPathEdit(E::Excel)->setText("/reports/usage.xlsx");
  form->UpdateView();
  EXPECT_EQ(form->CommandLineMemo()->toPlainText().toStdString(),
            "vastmere -APPENDTOFILES False -EXPAND 1 -EXPORTEDELEMENTS 1 -SIZEUNIT 5 -SORTBY \"Size\" -EXCEL "
            "\"/reports/usage.xlsx\"  -SCAN \"/data/my files\"");
  // Mail with an export already checked enables and checks the attachment; no mail unchecks it.
  EXPECT_FALSE(form->AttachCheckBox()->isEnabled());
  form->EMailCheckBox()->click();
  EXPECT_TRUE(form->AttachCheckBox()->isEnabled());
  EXPECT_TRUE(form->AttachCheckBox()->isChecked());
  form->EMailCheckBox()->click();
  EXPECT_FALSE(form->AttachCheckBox()->isChecked());
  // An existing folder left in an export's field gets the program's file name and extension.
  form->ExportPathEdit(E::Excel)->setText(QString::fromStdString(fDir.Path()));
  emit form->ExportPathEdit(E::Excel)->editingFinished();
  EXPECT_EQ(form->ExportPathEdit(E::Excel)->text().toStdString(), fDir.Path() + "/Vastmere Export.xlsx");
  // The command line of a task read back shows in the fields.
  form->SetCommandLine(" -NOGUI -TEXT \"/out/a b.txt\" -EXPORTTITLE \"say \"\"hi\"\"\" -UNKNOWN 5 -SCAN \"/x\"");
  EXPECT_TRUE(form->ExportCheckBox(E::Text)->isChecked());
  EXPECT_FALSE(form->ExportCheckBox(E::Excel)->isChecked());
  EXPECT_EQ(form->ExportPathEdit(E::Text)->text().toStdString(), "/out/a b.txt");
  EXPECT_EQ(form->CustomCmdEdit()->text().toStdString(), "-UNKNOWN 5");
  EXPECT_EQ(form->Settings().Title, "say \"hi\"");
  // A task that mails without attachments keeps it that way when read and built again.
  form->SetCommandLine(" -EMAIL \"a@example.org\" -TEXT -SCAN \"/x\"");
  EXPECT_TRUE(form->AttachCheckBox()->isEnabled());
  EXPECT_FALSE(form->AttachCheckBox()->isChecked());
  EXPECT_THAT(form->BuildCommandLine(), ::testing::Not(HasSubstr("-ATTACH")));
}

TEST_F(SchedulerFormTest, ChecksStopWhatCannotRun) {
  testing::TDialogRecorder dialogs;
  auto form = Form();
  form->ExportCheckBox(E::Text)->click();
  EXPECT_FALSE(form->ValidateSettings());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("No path to scan specified."));
  form->PathEditDir()->setText("/data");
  EXPECT_FALSE(form->ValidateSettings());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("No path and filename for Text export specified."));
  form->ExportPathEdit(E::Text)->setText("/out.txt");
  EXPECT_TRUE(form->ValidateSettings());
  form->ExportCheckBox(E::Text)->click();
  EXPECT_FALSE(form->ValidateSettings());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("No export type selected."));
  form->CustomCmdEdit()->setText("-CreateSnapshot");
  EXPECT_TRUE(form->ValidateSettings());
  form->StartAtDateTimePicker()->setDate(QDate::currentDate().addDays(-1));
  EXPECT_FALSE(form->ValidateTask());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("The configured start date/time is in the past."));
  form->TriggerRadio(TTaskTriggerType::TASK_TIME_TRIGGER_MONTHLYDATE)->setChecked(true);
  form->findChild<QRadioButton*>("RadioButtonTriggerMonthly")->setChecked(true);
  Tomorrow(*form, 8);
  EXPECT_FALSE(form->ValidateTask());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("The scheduling options are incomplete."));
}

TEST_F(SchedulerFormTest, LateInTheEveningTheProposedStartIsTheNextDay) {
  SetNowFunction([] {
    TDateTime at = EncodeDate(2026, 12, 15) + EncodeTime(23, 30, 0, 0);
    int64_t seconds = 0;
    int ms = 0;
    TryLocalToUnix(at, seconds, ms);
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  });
  auto form = Form();
  form->ProposeStart();
  EXPECT_EQ(form->StartAtDateTimePicker()->date(), QDate(2026, 12, 16));
  EXPECT_EQ(form->ScheduleTimePicker()->time(), QTime(0, 0));
  EXPECT_EQ(form->GetDefaultTaskName(), "Vastmere (once 2026-12-16 00-00-00)");
}

TEST_F(SchedulerFormTest, ASavedTaskIsInTheCrontabAndTheListAndEditingKeepsItsSchedule) {
  testing::TDialogRecorder dialogs;
  auto form = Form();
  form->PathEditDir()->setText("/data");
  form->ExportCheckBox(E::Text)->click();
  form->ExportPathEdit(E::Text)->setText("/out/report.txt");
  form->TriggerRadio(TTaskTriggerType::TASK_TIME_TRIGGER_DAILY)->setChecked(true);
  form->SpinEditTriggerDaily()->setValue(2);
  Tomorrow(*form, 6);
  fName = "Every other morning";
  form->OKBtn()->click();
  EXPECT_TRUE(fAskedName);
  // Saved, the window stays open on the list of tasks.
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->CurrentPage(), TSchedulerForm::pgAllTasks);
  EXPECT_THAT(dialogs->Shown, ::testing::Contains(HasSubstr("Task \"Every other morning\" added successfully.")));
  const std::vector<std::string> lines = TCrontab::BlockLines(ReadFile(fDir.File("crontab.txt")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("15 6 * * * " + TScheduler::CronEnvironment() + "'" + fProgram.substr(0, 1), 0), 0u)
      << lines[0];
  ASSERT_EQ(form->TasksList()->topLevelItemCount(), 1);
  EXPECT_EQ(form->TasksList()->topLevelItem(0)->text(0).toStdString(), "Every other morning");
  EXPECT_EQ(form->TasksList()->topLevelItem(0)->text(3).toStdString(), "At 06:15 every 2 days");
  EXPECT_TRUE(form->PathEditDir()->text().isEmpty());

  // A monthly task of two months, several weekdays in the last week: the page shows one week
  // entry and the days; saving it again keeps the months and the last week.
  const TTriggerOptions monthly = TTriggerOptions::Create(TTaskTriggerType::TASK_TIME_TRIGGER_MONTHLYDOW,
                                                          Today() + 1, EncodeTime(7, 0, 0, 0), 1, 0, 16, 2 | 32, 1 | 64, 0, 0, 0);
  fScheduler->CreateTask(TTaskCreationParameters::Create("Month ends", fProgram, " -TEXT \"/m.txt\" -SCAN \"/m\"", monthly, "", "",
                                                         TTaskRunLevel::NoAdmin));
  form->SelectPage(TSchedulerForm::pgAllTasks);
  ASSERT_EQ(form->TasksList()->topLevelItemCount(), 2);
  for (int i = 0; i < 2; ++i)
    form->TasksList()->topLevelItem(i)->setSelected(form->TasksList()->topLevelItem(i)->text(0) == "Month ends");
  form->EditTask(false);
  EXPECT_EQ(form->EditingTaskName(), "Month ends");
  EXPECT_EQ(form->PathEditDir()->text().toStdString(), "\"/m\"");
  form->ExportPathEdit(E::Text)->setText("/m2.txt");
  fName.clear();
  form->SaveTask();
  EXPECT_FALSE(fAskedName);
  EXPECT_THAT(dialogs->Shown, ::testing::Contains(HasSubstr("Task \"Month ends\" updated successfully.")));
  Ref<IScheduledTask> saved = fScheduler->FindTask("Month ends");
  ASSERT_TRUE(saved);
  EXPECT_THAT(saved->GetParameters(), HasSubstr("-TEXT \"/m2.txt\""));
  EXPECT_EQ(saved->GetTriggerOptions().TriggerMonthsOfYear, 1u | 64u);
  EXPECT_EQ(saved->GetTriggerOptions().TriggerWeeksOfMonth, 16u);
  EXPECT_EQ(saved->GetTriggerOptions().TriggerDaysOfWeek, 2u | 32u);
  EXPECT_EQ(fScheduler->GetTasks().size(), 2u);
}

TEST_F(SchedulerFormTest, TheScriptQuotesEveryWordAndImportTakesOnlyThisProgramsTasks) {
  testing::TDialogRecorder dialogs;
  dialogs->Answer = mrYes;
  auto form = Form();
  form->PathEditDir()->setText("/data/it's");
  form->ExportCheckBox(E::Text)->click();
  form->ExportPathEdit(E::Text)->setText("/out/ä 100%.txt");
  form->UpdateView();
  ASSERT_TRUE(form->SaveToScript(fDir.File("task.sh")));
  EXPECT_EQ(ReadFile(fDir.File("task.sh")),
            "#!/bin/sh\nexec '" + fProgram +
                "' '-APPENDTOFILES' 'False' '-EXPAND' '1' '-EXPORTEDELEMENTS' '1' '-SIZEUNIT' '5' '-SORTBY' 'Size' '-TEXT' '/out/ä 100%.txt' '-SCAN' "
                "'/data/it'\\''s'\n");
  struct stat st {};
  ASSERT_EQ(::stat(fDir.File("task.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  TTaskDefinition other;
  other.Name = "x";
  other.Command = "/bin/rm";
  other.Arguments = " -rf /";
  other.ActionCount = 1;
  TScheduler::SetTrigger(other, TTriggerOptions::Empty());
  const std::string path = fDir.Write("other.xml", other.ToXml());
  form->ImportTask(path);
  EXPECT_TRUE(fScheduler->GetTasks().empty());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("only tasks of this program"));
  other.Command = fProgram;
  form->ImportTask(fDir.Write("mine.xml", other.ToXml()));
  ASSERT_EQ(fScheduler->GetTasks().size(), 1u);
  EXPECT_EQ(fScheduler->GetTasks()[0]->GetName(), "mine");
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// What the ribbon's two commands reach: the registered form, opened on the page they ask for
// with the scans' paths as its command line, modal until the user closes it.
TEST_F(SchedulerFormTest, TheRegisteredFormOpensOnThePageTheRibbonAsksFor) {
  TTaskCreationParameters task = TTaskCreationParameters::Create(
      "Nightly", TSystem::GetExecutingFile(), " -TEXT \"/r.txt\" -SCAN \"/d\"",
      TTriggerOptions::Create(TTaskTriggerType::TASK_TIME_TRIGGER_DAILY, Today() + 1, EncodeTime(3, 0, 0, 0), 1, 0, 0, 0, 4095, 0, 0, 0),
      "", "", TTaskRunLevel::NoAdmin);
  Make<TScheduler>()->CreateTask(task);
  RegisterSchedulerForm();
  Ref<ISchedulerForm> service;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<ISchedulerForm>(service));
  struct TSeen {
    std::string Description, Paths;
    int Rows = -1;
  };
  auto showAndClose = [&](int32_t pPage, const std::string& pCommandLine) {
    TSeen seen;
    QTimer::singleShot(0, [&] {
      auto* form = dynamic_cast<TSchedulerForm*>(QApplication::activeModalWidget());
      if (!form) return;
      seen.Description = form->HeaderFrame()->HeaderDescriptionLabel()->text().toStdString();
      seen.Paths = form->PathEditDir()->text().toStdString();
      seen.Rows = form->TasksList()->topLevelItemCount();
      form->CancelBtn()->click();
    });
    EXPECT_EQ(service->ShowScheduler(nullptr, pPage, TScheduleDialogOptions::Create(TScheduleDialogMode::VastmereMain, pCommandLine, {}, {}, {}), {}),
              "");
    return seen;
  };
  const TSeen manage = showAndClose(6, "");
  EXPECT_EQ(manage.Description, "Scheduled tasks");
  EXPECT_EQ(manage.Rows, 1);
  const TSeen schedule = showAndClose(1, "\"/home/a b\" \"/srv\"");
  EXPECT_EQ(schedule.Description, "Create new task");
  EXPECT_EQ(schedule.Paths, "\"/home/a b\" \"/srv\"");
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

TEST_F(SchedulerFormTest, TheListShowsEachWindowsTasksAndDeletesWhatTheUserConfirms) {
  testing::TDialogRecorder dialogs;
  const TTriggerOptions trigger =
      TTriggerOptions::Create(TTaskTriggerType::TASK_TIME_TRIGGER_DAILY, Today() + 1, EncodeTime(4, 0, 0, 0), 1, 0, 0, 0, 4095, 0, 0, 0);
  for (const char* name : {"Scan one", "Scan two"})
    fScheduler->CreateTask(TTaskCreationParameters::Create(name, fProgram, " -TEXT \"/t.txt\" -SCAN \"/d\"", trigger, "", "", TTaskRunLevel::NoAdmin));
  fScheduler->CreateTask(TTaskCreationParameters::Create("Search", fProgram, " -SEARCH:Start -TEXT \"/s.txt\"", trigger, "", "",
                                                         TTaskRunLevel::NoAdmin));
  auto names = [](TSchedulerForm& pForm) {
    std::vector<std::string> list;
    for (int i = 0; i < pForm.TasksList()->topLevelItemCount(); ++i) list.push_back(pForm.TasksList()->topLevelItem(i)->text(0).toStdString());
    std::sort(list.begin(), list.end());
    return list;
  };
  auto form = Form();
  form->SelectPage(TSchedulerForm::pgAllTasks);
  EXPECT_EQ(names(*form), (std::vector<std::string>{"Scan one", "Scan two"}));
  auto search = Form();
  search->SetMode(TScheduleDialogMode::VastmereFileSearch);
  search->SelectPage(TSchedulerForm::pgAllTasks);
  EXPECT_EQ(names(*search), (std::vector<std::string>{"Search"}));

  auto selectAll = [&] {
    for (int i = 0; i < form->TasksList()->topLevelItemCount(); ++i) form->TasksList()->topLevelItem(i)->setSelected(true);
  };
  selectAll();
  dialogs->Answer = mrNoToAll;
  form->DeleteTasks();
  EXPECT_EQ(fScheduler->GetTasks().size(), 3u);
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("Do you really want to delete the task '"));
  selectAll();
  dialogs->Answer = mrYesToAll;
  const size_t asked = dialogs->Shown.size();
  form->DeleteTasks();
  EXPECT_EQ(dialogs->Shown.size(), asked + 1);
  EXPECT_EQ(names(*form), std::vector<std::string>{});
  ASSERT_EQ(fScheduler->GetTasks().size(), 1u);
  EXPECT_EQ(TCrontab::BlockLines(ReadFile(fDir.File("crontab.txt"))).size(), 1u);
}


TEST_F(SchedulerFormTest, PatternFieldsAndTheFileOperationLandInTheCommandLineAndReadBack) {
  auto form = Form();
  form->PathEditDir()->setText("/data");
  form->ExportCheckBox(E::Text)->click();
  form->ExportPathEdit(E::Text)->setText("/out.txt");
  EXPECT_FALSE(form->ExcludePatternManagerEdit()->isEnabled());
  form->ExcludeCheckBox()->click();
  form->IncludeCheckBox()->click();
  ASSERT_TRUE(form->ExcludePatternManagerEdit()->isEnabled());
  // Typed into the field, and edited in the pattern dialog its "..." button opens.
  QLineEdit* exclude = form->ExcludePatternManagerEdit()->Edit();
  exclude->setText("*.tmp;/var/cache/*");
  emit exclude->textEdited(exclude->text());
  QPushButton* button = form->findChild<QPushButton*>("IncludePatternManagerEdit_Button");
  ASSERT_NE(button, nullptr);
  testing::TModalDriver dialog([](QWidget* pWindow) {
    auto* manager = testing::Find<TPatternManagerEx>(pWindow, "PatternManager");
    TPatternGridPanel* row = manager->ScrollBox()->GetPatternGridPanel(0);
    row->Initialize();
    row->PatternEdit()->setText("*.iso");
    emit row->PatternEdit()->textEdited(row->PatternEdit()->text());
    testing::Find<QPushButton>(pWindow, "OkButton")->click();
  });
  button->click();
  EXPECT_TRUE(dialog.Done());
  EXPECT_EQ(form->IncludePatternManagerEdit()->Edit()->text().toStdString(), "*.iso");
  const std::string line = form->BuildCommandLine();
  EXPECT_THAT(line, HasSubstr("-EXCLUDE \"*.tmp;/var/cache/*\""));
  EXPECT_THAT(line, HasSubstr("-FILTER \"*.iso\""));
  EXPECT_THAT(form->CommandLineMemo()->toPlainText().toStdString(), HasSubstr("-FILTER \"*.iso\""));
  auto read = Form();
  read->SetCommandLine(line);
  EXPECT_TRUE(read->ExcludeCheckBox()->isChecked());
  EXPECT_EQ(read->ExcludePatternManagerEdit()->Text(), "*.tmp;/var/cache/*");
  EXPECT_EQ(read->ExcludePatternManagerEdit()->Patterns()->Count(false), 2);
  EXPECT_EQ(read->IncludePatternManagerEdit()->Text(), "*.iso");
  EXPECT_EQ(read->BuildCommandLine(), line);
  // Reports edit plain patterns: their dialogs show no optional columns.
  EXPECT_FALSE(read->IncludePatternManagerEdit()->PatternDialogConfig.OptionalColumns.IsEmpty());
  read->SetMode(TScheduleDialogMode::TallowmarkReporting);
  EXPECT_TRUE(read->IncludePatternManagerEdit()->PatternDialogConfig.OptionalColumns.IsEmpty());

  // A file search's task moves its results to a destination whose password the task keeps
  // only enciphered, and reads it back for the move.
  auto search = Form();
  search->SetMode(TScheduleDialogMode::VastmereFileSearch);
  TMoveOptionsFrame* frame = search->MoveOptionsFrame();
  frame->SetMoveType(TFileOperationType::MoveOperation);
  TMoveOptionsFrame::SetBrowser([](const TURL&) { return TURL::Create("ssh://backup:s3cret@nas.local/srv/old"); });
  frame->PathEditButtonClick();
  TMoveOptionsFrame::SetBrowser(nullptr);
  const std::string moving = search->BuildCommandLine();
  EXPECT_EQ(moving.find("s3cret"), std::string::npos) << moving;
  EXPECT_THAT(moving, HasSubstr("-ENC"));
  EXPECT_THAT(moving, HasSubstr("-MOVE"));
  EXPECT_EQ(search->CommandLineMemo()->toPlainText().toStdString().find("s3cret"), std::string::npos);
  auto again = Form();
  again->SetMode(TScheduleDialogMode::VastmereFileSearch);
  again->SetCommandLine(moving);
  EXPECT_EQ(again->MoveOptionsFrame()->MoveType(), TFileOperationType::MoveOperation);
  EXPECT_EQ(again->MoveOptionsFrame()->PathEdit()->text().toStdString().find("s3cret"), std::string::npos);
  TFileOperationOptions record;
  again->MoveOptionsFrame()->AssignTo(record);
  EXPECT_EQ(record.Destination, "ssh://backup:s3cret@nas.local/srv/old");
  EXPECT_EQ(again->BuildCommandLine().find("s3cret"), std::string::npos);
  // The task can do without the move again: "No operation" shows above the operations.
  QRadioButton* none = again->MoveOptionsFrame()->NoOperationRadioButton();
  EXPECT_TRUE(none->isVisibleTo(again->MoveOptionsFrame()));
  none->click();
  EXPECT_THAT(again->BuildCommandLine(), ::testing::Not(HasSubstr("-MOVE")));
  // A password another key sealed (a task imported from elsewhere) is kept as it stands.
  std::string foreign = moving;
  // The changed letter must not be a digit of an escape such as "%2F": that would change the
  // character the URL holds rather than the sealed text.
  size_t changed = foreign.find(":", foreign.find("ssh://backup") + 6) + 13;
  while (!std::isalpha(static_cast<unsigned char>(foreign[changed])) || foreign[changed - 1] == '%' ||
         foreign[changed - 2] == '%')
    ++changed;
  foreign[changed] = foreign[changed] == 'A' ? 'B' : 'A';
  EXPECT_NO_THROW(again->SetCommandLine(foreign));
  EXPECT_EQ(again->MoveOptionsFrame()->MoveType(), TFileOperationType::MoveOperation);
  // The destination's URL writes a "+" of the sealed text as it is, which reads back the same.
  auto plain = [](std::string pLine) {
    for (size_t at = pLine.find("%2B"); at != std::string::npos; at = pLine.find("%2B", at)) pLine.replace(at, 3, "+");
    return pLine;
  };
  EXPECT_EQ(plain(again->BuildCommandLine()), plain(foreign));
}

TEST_F(SchedulerFormTest, CheckForErrorsListsTheProgramsEntriesOfTheSystemLogNewestFirst) {
  // A journal reader that answers in the journal's export form and notes what it was asked.
  fDir.Write("export", "__REALTIME_TIMESTAMP=1700000000000000\nPRIORITY=3\nSYSLOG_IDENTIFIER=Vastmere\n"
                       "MESSAGE=The scheduled task \"Run\" ended: Exit code 3\n\n"
                       "__REALTIME_TIMESTAMP=1700000060000000\nPRIORITY=6\nSYSLOG_IDENTIFIER=Vastmere\nMESSAGE=Done\n\n");
  const std::string reader = fDir.Write("journal-reader", "#!/bin/sh\necho \"$@\" > '" + fDir.File("args") + "'\ncat '" +
                                                              fDir.File("export") + "'\n");
  ::chmod(reader.c_str(), 0700);
  TKIVEventLog::SetJournalReader(reader);
  struct TRestore {
    ~TRestore() { TKIVEventLog::SetJournalReader({}); }
  } restore;

  auto form = Form();
  form->SelectPage(TSchedulerForm::pgAllTasks);
  QPushButton* button = form->findChild<QPushButton*>("OpenEventLogButton");
  ASSERT_NE(button, nullptr);
  button->click();
  auto* viewer = form->findChild<TEventLogViewer*>("EventLogViewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_THAT(ReadFile(fDir.File("args")), HasSubstr("-o export -t Vastmere"));
  QTreeWidget* list = viewer->EntriesList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), "Done");
  EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "Error");
  EXPECT_EQ(list->topLevelItem(1)->text(4).toStdString(), "The scheduled task \"Run\" ended: Exit code 3");
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(viewer->findChild<QPlainTextEdit*>("EventLogDetails")->toPlainText().toStdString(),
            "The scheduled task \"Run\" ended: Exit code 3");
  EXPECT_FALSE(viewer->findChild<QLabel*>("EventLogEmptyLabel")->isVisibleTo(viewer));

  // Without a journal to read, the viewer says so.
  TKIVEventLog::SetJournalReader(fDir.File("missing-reader"));
  viewer->Refresh();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(viewer->findChild<QLabel*>("EventLogEmptyLabel")->isVisibleTo(viewer));
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

TEST_F(SchedulerFormTest, TheScriptStartsAfterSavingWhenItsBoxIsTicked) {
  testing::TDialogRecorder dialogs;
  const std::string program = fDir.Write("bin/recorder", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.ran\"\n");
  ::chmod(program.c_str(), 0700);
  auto form = Form();
  form->SetTaskExecutable(program);
  form->PathEditDir()->setText("/data");
  form->ExportCheckBox(E::Text)->click();
  form->ExportPathEdit(E::Text)->setText("/out.txt");
  form->UpdateView();
  std::vector<std::pair<std::string, bool>> asked;
  const auto wasQuery = TSchedulerForm::ScriptQuery;
  TSchedulerForm::ScriptQuery = [&](const std::string& pProposed, bool& pExecute) {
    asked.emplace_back(pProposed, pExecute);
    pExecute = asked.size() == 2;
    return fDir.File("task" + std::to_string(asked.size()) + ".sh");
  };
  form->findChild<QPushButton*>("SaveToBatchFileButton")->click();
  form->findChild<QPushButton*>("SaveToBatchFileButton")->click();
  TSchedulerForm::ScriptQuery = wasQuery;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(std::string("Vastmere task.sh"), false));
  EXPECT_TRUE(std::filesystem::exists(fDir.File("task1.sh")));
  // The second script ran: its program wrote the arguments the script gave it.
  ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(program + ".ran"); }));
  EXPECT_TRUE(test::WaitFor([&] { return ReadFile(program + ".ran").find("-SCAN\n/data\n") != std::string::npos; }));
  EXPECT_TRUE(dialogs->Shown.empty());
}

TEST_F(SchedulerFormTest, AnotherAccountNeedsItsPasswordUntilTheUserGivesUp) {
  test::TThrowawayUser user("kivform", "Form-Pass1");
  if (user.Name().empty()) GTEST_SKIP() << user.Why();
  testing::TDialogRecorder dialogs;
  auto form = Form();
  auto fill = [&](int pHour) {
    form->PathEditDir()->setText("/data");
    form->ExportCheckBox(E::Text)->click();
    form->ExportPathEdit(E::Text)->setText("/out.txt");
    Tomorrow(*form, pHour);
  };
  fill(9);
  fAnswers = {{"T", user.Name(), "wrong", false}, {"T", user.Name(), "Form-Pass1", true}};
  form->SaveTask();
  ASSERT_EQ(fAsked.size(), 2u);
  EXPECT_TRUE(fAsked[0].HighestPrivileges) << "root starts with highest privileges";
  EXPECT_EQ(fAsked[0].UserName, "root") << "the user's own account is proposed";
  EXPECT_EQ(fAsked[1].UserName, "root") << "a refused account is asked again from the start";
  EXPECT_TRUE(fAsked[1].Password.empty());
  ASSERT_FALSE(dialogs->Shown.empty());
  EXPECT_THAT(dialogs->Shown[0], HasSubstr("User name or password is not correct."));
  EXPECT_THAT(dialogs->Shown[0], HasSubstr("Please enter a valid user name and password."));
  // Highest privileges for another account are refused; the task is not made.
  EXPECT_TRUE(fScheduler->GetTasks().empty());
  EXPECT_THAT(dialogs->Shown.back(), HasSubstr("A task with highest privileges runs as root"));

  // The account's password, without highest privileges: the task runs as that account and the
  // password is not kept.
  fAsked.clear();
  fAnswers = {{"T", user.Name(), "Form-Pass1", false}};
  form->SaveTask();
  TScheduledTasks tasks = fScheduler->GetTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->GetUserId(), user.Name());
  EXPECT_FALSE(tasks[0]->GetRunsWithHighestPrivileges());
  EXPECT_THAT(tasks[0]->GetXml(), ::testing::Not(HasSubstr("Form-Pass1")));

  // Cancel at the warning ends without a task.
  fill(10);
  fAsked.clear();
  fAnswers = {{"U", user.Name(), "wrong", false}};
  dialogs->Answer = mrCancel;
  form->SaveTask();
  EXPECT_EQ(fAsked.size(), 1u);
  EXPECT_EQ(fScheduler->GetTasks().size(), 1u);
}

TEST_F(SchedulerFormTest, TheAccountQuestionOffersHighestPrivilegesOnlyToRootForItsOwnTasks) {
  TSchedulerForm::CredentialsQuery = fWasQuery;
  const bool root = ::geteuid() == 0;
  TTaskCredentials credentials{"Nightly", "", "", root};
  auto form = Form();
  testing::TModalDriver driver([root](QWidget* pDialog) {
    auto* user = testing::Find<QLineEdit>(pDialog, "UserNameEdit");
    auto* password = testing::Find<QLineEdit>(pDialog, "PasswordEdit");
    auto* highest = testing::Find<QCheckBox>(pDialog, "HighestPrivilegesCheckBox");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->isVisibleTo(pDialog)) << "a task of the own account needs no password";
    EXPECT_EQ(highest->isEnabled(), root);
    EXPECT_EQ(highest->isChecked(), root);
    user->setText("backup");
    EXPECT_EQ(password->isVisibleTo(pDialog), root) << "only root names another account's password";
    EXPECT_FALSE(highest->isEnabled()) << "another account runs with its own rights";
    EXPECT_FALSE(highest->isChecked());
    testing::Find<QLineEdit>(pDialog, "TaskNameEdit")->setText("  Nightly scan ");
    password->setText("its word");
    static_cast<QDialog*>(pDialog)->accept();
  });
  // Root with another account and a wrong password is warned and asked again; here the second
  // question is cancelled.
  driver.Then([](QWidget* pDialog) { static_cast<QDialog*>(pDialog)->reject(); });
  testing::TDialogRecorder dialogs;
  EXPECT_EQ(form->QueryTaskCredentials(credentials, true), 2);
  EXPECT_EQ(driver.Acted(), 2);
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_THAT(dialogs->Shown[0], HasSubstr(root ? "is not correct" : "Only root can make a task that runs as another account"));
  EXPECT_TRUE(credentials.Password.empty()) << "a refused password is not kept";
  EXPECT_EQ(credentials.TaskName, "Nightly scan");
}

} // namespace
} // namespace kiv
