// Pictures of the "Task Scheduler" window as users see it, taken under Xvfb by
// docs/screenshot-scheduler.sh: the export, options, advanced, command-line and schedule pages
// of a task being made, and the list of tasks.
#include "SchedulerFormSupport.h"

#include "Kiv.Test.DialogRecorder.h"
#include "Kiv.Test.Pictures.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace kiv {
namespace {

using E = TTaskExport;
using test::SavePicture;

class SchedulerFormPictures : public SchedulerFormTest {};

TEST_F(SchedulerFormPictures, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  kiv::testing::TDialogRecorder dialogs;
  const TDateTime start = Today() + 1;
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
  monthly->SetEnabled(false);

  TSchedulerForm form(nullptr, fScheduler);
  form.SetTaskExecutable("/usr/bin/vastmere");
  form.resize(1100, 680);
  form.show();
  form.findChild<QComboBox*>("SortByComboBox")->setCurrentText("Size");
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
  form.TasksList()->topLevelItem(0)->setSelected(true);
  SavePicture(form, "scheduler-tasks.png");
}

} // namespace
} // namespace kiv
