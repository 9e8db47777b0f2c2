// What the scheduler window's tests share: a stand-in "crontab" program that keeps the crontab in
// a file, a task folder and a program of their own, and answers for the task-name question.
#pragma once

#include "lib/core/Kiv.Resources.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "scheduler/ui/Kiv.UI.SchedulerForm.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QTime>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace kiv {

inline std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SchedulerFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetApplicationTitle("Vastmere");
    const std::string crontab = fDir.Write("crontab", "#!/bin/sh\n"
                                                      "if [ \"$1\" = -l ]; then [ -f \"$FAKE_CRONTAB\" ] || { echo 'no crontab for x' >&2; exit 1; }; cat \"$FAKE_CRONTAB\"; exit 0; fi\n"
                                                      "cp \"$1\" \"$FAKE_CRONTAB\"\n");
    ::chmod(crontab.c_str(), 0700);
    fProgram = fDir.Write("bin/vastmere", "#!/bin/sh\nexit 0\n");
    ::chmod(fProgram.c_str(), 0700);
    setenv("KIV_CRONTAB", crontab.c_str(), 1);
    setenv("FAKE_CRONTAB", fDir.File("crontab.txt").c_str(), 1);
    setenv("KIV_TASK_FOLDER", fDir.File("tasks").c_str(), 1);
    fScheduler = Make<TScheduler>(fProgram);
    fWasQuery = TSchedulerForm::CredentialsQuery;
    TSchedulerForm::CredentialsQuery = [this](TTaskCredentials& pCredentials, bool pAsk) {
      fAskedName = pAsk;
      fAsked.push_back(pCredentials);
      if (!fName.empty()) pCredentials.TaskName = fName;
      if (!fAnswers.empty()) {
        const TTaskCredentials answer = fAnswers.front();
        fAnswers.erase(fAnswers.begin());
        if (answer.TaskName.empty()) return 2;
        pCredentials.UserName = answer.UserName;
        pCredentials.Password = answer.Password;
        pCredentials.HighestPrivileges = answer.HighestPrivileges;
      }
      return 1;
    };
  }
  void TearDown() override {
    TSchedulerForm::CredentialsQuery = fWasQuery;
    SetNowFunction({});
    for (const char* name : {"KIV_CRONTAB", "FAKE_CRONTAB", "KIV_TASK_FOLDER"}) unsetenv(name);
  }
  std::unique_ptr<TSchedulerForm> Form() {
    auto form = std::make_unique<TSchedulerForm>(nullptr, fScheduler);
    form->SetTaskExecutable(fProgram);
    form->show();
    // Size units and sorting as the tests expect them, whatever the options say.
    form->findChild<QComboBox*>("SortByComboBox")->setCurrentText("Size");
    form->findChild<QComboBox*>("SizeUnitComboBox")->setCurrentIndex(5);
    return form;
  }
  static void Tomorrow(TSchedulerForm& pForm, int pHour) {
    pForm.StartAtDateTimePicker()->setDate(QDate::currentDate().addDays(1));
    pForm.ScheduleTimePicker()->setTime(QTime(pHour, 15));
  }

  test::TTempDir fDir{"kiv-schedform"};
  std::string fProgram, fName;
  bool fAskedName = false;
  // The answers to the account question in turn (an empty task name cancels), and what it was asked.
  std::vector<TTaskCredentials> fAnswers, fAsked;
  Ref<TScheduler> fScheduler;
  TSchedulerForm::TCredentialsQuery fWasQuery;
};


} // namespace kiv
