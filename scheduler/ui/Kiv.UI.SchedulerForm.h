// The "Task Scheduler" window: the editor of one unattended run (its exports, options, file
// operation, advanced switches, command line and schedule) and the list of the program's
// scheduled tasks with what can be done to them. The settings go through TTaskSettings and
// TTaskCommandLine; tasks through IScheduler.
#pragma once

#include "scheduler/Kiv.Scheduler.CommandLine.h"
#include "scheduler/Kiv.Scheduler.h"
#include "ui/controls/Kiv.UI.Options.Form.h"
#include "options/Vastmere.ToolForms.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;

namespace kiv {

class TCheckListEdit;
class TKivPatternManagerEditEx;
class TMoveOptionsFrame;

// What the task's account question gives back.
struct TTaskCredentials {
  std::string TaskName;
  std::string UserName;
  std::string Password;
  bool HighestPrivileges = false;
};

class TSchedulerForm : public TKivOptionDlg {
public:
  explicit TSchedulerForm(QWidget* pOwner = nullptr, Ref<IScheduler> pScheduler = nullptr);

  static std::string ShowScheduler(QWidget* pOwner, const Ref<IEmailPage>& pEmailPage, int32_t pStartPage,
                                   const TScheduleDialogOptions& pOptions, TRootStates pRootStates);

  // The navigation entries, in order.
  enum TPage { pgExport, pgOptions, pgFileOperation, pgAdvanced, pgCommandLine, pgSchedule, pgAllTasks };

  void SetMode(TScheduleDialogMode pMode);
  TScheduleDialogMode Mode() const { return fMode; }
  void SetTaskExecutable(const std::string& pPath) { fTaskExecutable = pPath; }
  void SetEmailPage(const Ref<IEmailPage>& pPage) { fEmailPage = pPage; }
  void HidePage(int pIndex);

  std::string BuildCommandLine();
  void SetCommandLine(const std::string& pCommandLine);
  void ReadCommandLine(const std::string& pCommandLine);
  const std::string& CurrentCommandLine() const { return fCurrentCommandLine; }
  TTaskSettings Settings() const;
  void ApplySettings(const TTaskSettings& pSettings);

  bool ValidateSettings();
  bool ValidateTask();
  TTriggerOptions BuildTriggerOptions() const;
  void LoadTriggerOptions(const TTriggerOptions& pOptions);
  std::string GetDefaultTaskName() const;
  // Proposes today and the next full hour (the next day's first hour late in the evening).
  void ProposeStart();
  void SaveTask();
  void FillAllTasksList();
  void UpdateView();
  // Shows the page (a TPage) and brings the view up to date.
  void SelectPage(int pIndex);
  // The entry shown now (a TPage), -1 for none.
  int CurrentPage() const;

  // The list's actions.
  void EditTask(bool pCopy);
  void DeleteTasks();
  void RunOrStopTasks();
  void EnableOrDisableTasks();
  void ImportTask(const std::string& pPath);
  void ExportTask(const std::string& pPath);
  // The command-line page's actions.
  void CopyCommandLine();
  bool SaveToScript(const std::string& pPath);
  // "Save as Shell Script": after the checks, asks for the file, saves it and starts it when
  // the dialog's box says so.
  void SaveScriptWithQuery();
  void TestCommandLine();

  // Asks for the task's name (new tasks), its account, the account's password and (new tasks)
  // highest privileges; 1 OK, 2 cancelled. Tests answer.
  using TCredentialsQuery = std::function<int(TTaskCredentials& pCredentials, bool pAskForName)>;
  static TCredentialsQuery CredentialsQuery;
  // CredentialsQuery until the account is accepted (TScheduler::CheckAccount) or the user cancels;
  // an empty user name starts as the user's own. 1 OK, else the dialog's result.
  int QueryTaskCredentials(TTaskCredentials& pCredentials, bool pAskForName);
  // The file dialogs of import, export and the script; tests answer. Empty: cancelled.
  using TFileQuery = std::function<std::string(const std::string& pTitle, const std::string& pProposed, bool pSave)>;
  static TFileQuery FileQuery;
  // The script's save dialog with its box "Execute script after saving"; tests answer. Empty: cancelled.
  using TScriptQuery = std::function<std::string(const std::string& pProposed, bool& pExecute)>;
  static TScriptQuery ScriptQuery;

  // Controls tests and screenshots reach.
  QTreeWidget* TasksList() const { return fTasksList; }
  QPlainTextEdit* CommandLineMemo() const { return fCommandLineMemo; }
  QLineEdit* PathEditDir() const { return fPathEditDir; }
  QCheckBox* ExportCheckBox(TTaskExport pExport) const { return fExports[static_cast<size_t>(pExport)].Check; }
  QLineEdit* ExportPathEdit(TTaskExport pExport) const { return fExports[static_cast<size_t>(pExport)].Path; }
  QCheckBox* EMailCheckBox() const { return fEmail; }
  QLineEdit* EMailValidationEdit() const { return fEmailAddresses; }
  QCheckBox* AttachCheckBox() const { return fAttach; }
  QLineEdit* CustomCmdEdit() const { return fCustom; }
  QRadioButton* TriggerRadio(TTaskTriggerType pType) const;
  QSpinBox* SpinEditTriggerDaily() const { return fDailySpin; }
  QComboBox* WeeklyTriggerComboBox() const { return fWeeklyCombo; }
  QDateEdit* StartAtDateTimePicker() const { return fStartDate; }
  QTimeEdit* ScheduleTimePicker() const { return fStartTime; }
  const std::string& EditingTaskName() const { return fEditingTaskName; }
  QCheckBox* ExcludeCheckBox() const { return fExclude; }
  QCheckBox* IncludeCheckBox() const { return fInclude; }
  TKivPatternManagerEditEx* ExcludePatternManagerEdit() const { return fExcludePatterns; }
  TKivPatternManagerEditEx* IncludePatternManagerEdit() const { return fIncludePatterns; }
  TKivPatternManagerEditEx* FileLifeTimePatternManagerEditEx() const { return fLifeTimePatterns; }
  TMoveOptionsFrame* MoveOptionsFrame() const { return fMoveOptions; }

  bool HasPage(TOptDlgMenuPage) const override { return false; }

protected:
  void Save() override;
  void UpdateHeaderLabels() override;
  void ListViewNavigationSelectMenuItem(TNavigationItem* pItem, bool pSelected) override;
  void showEvent(QShowEvent* pEvent) override;

private:
  struct TExportRow {
    QCheckBox* Check = nullptr;
    QLineEdit* Path = nullptr;
  };
  void BuildExportPage();
  void BuildOptionsPage();
  void BuildFileOperationPage();
  void BuildAdvancedPage();
  void BuildCommandLinePage();
  void BuildSchedulePage();
  void BuildTasksPage();
  void ApplyFieldRules();
  void EmailClick();
  void ExportPathExit(TTaskExport pExport);
  void UpdateScheduleEnabling();
  void UpdateMemo(const std::string& pCommandLine);
  std::vector<Ref<IScheduledTask>> SelectedTasks() const;
  void ShowCrontab();
  // The program's entries in the system log ("Check for errors").
  void ShowEventLog();
  bool Warn(const std::string& pText, int pPage);

  TScheduleDialogMode fMode = TScheduleDialogMode::VastmereMain;
  Ref<IScheduler> fTaskScheduler;
  Ref<IEmailPage> fEmailPage;
  TRootStates fRootStates;
  std::string fCurrentCommandLine, fTaskExecutable, fEditingTaskName;
  // The schedule of the task being edited: what the page cannot show is kept from it.
  std::optional<TTriggerOptions> fLoadedTrigger;
  bool fWeekDayChosen = false;
  int fUpdating = 0;

  std::array<TExportRow, kTaskExportCount> fExports;
  QGroupBox *fBaseGroup = nullptr, *fStatisticsGroup = nullptr, *fChartsGroup = nullptr, *fOptionsFileGroup = nullptr,
            *fFilterGroup = nullptr, *fDepthGroup = nullptr, *fElementsGroup = nullptr, *fExportOptionsGroup = nullptr;
  QCheckBox *fEmail = nullptr, *fAttach = nullptr, *fEmailIfResults = nullptr, *fExpandable = nullptr, *fWithDate = nullptr;
  QLineEdit* fEmailAddresses = nullptr;
  QRadioButton *fAutoSheet = nullptr, *fNamedSheet = nullptr, *fAppend = nullptr, *fOverwrite = nullptr;
  QLineEdit* fSheetName = nullptr;
  QLineEdit* fPathEditDir = nullptr;
  QCheckBox *fUseSettings = nullptr, *fExclude = nullptr, *fInclude = nullptr, *fHideSmall = nullptr;
  QLineEdit *fSettingsPath = nullptr, *fHideSmallSize = nullptr;
  TKivPatternManagerEditEx *fExcludePatterns = nullptr, *fIncludePatterns = nullptr;
  QRadioButton *fFullExpand = nullptr, *fExpandToLevel = nullptr;
  QSpinBox* fExpandLevel = nullptr;
  QCheckBox *fSingleFiles = nullptr, *fFilesNode = nullptr, *fIncludeUnits = nullptr;
  QComboBox *fSizeUnit = nullptr, *fSortBy = nullptr;
  TMoveOptionsFrame* fMoveOptions = nullptr;
  QSpinBox* fLifeTimeDays = nullptr;
  QComboBox* fLifeTimeDateType = nullptr;
  TKivPatternManagerEditEx* fLifeTimePatterns = nullptr;
  QGroupBox* fLifeTimeGroup = nullptr;
  QCheckBox *fGroupScans = nullptr, *fNoGui = nullptr, *fTitleCheck = nullptr, *fCompare = nullptr, *fEmptyTrash = nullptr;
  QLineEdit *fTitle = nullptr, *fComparePath = nullptr, *fCustom = nullptr;
  QComboBox* fListSeparator = nullptr;
  QPlainTextEdit* fCommandLineMemo = nullptr;
  QDateEdit* fStartDate = nullptr;
  QTimeEdit* fStartTime = nullptr;
  QRadioButton *fOnce = nullptr, *fDaily = nullptr, *fWeekly = nullptr, *fMonthly = nullptr, *fMonthDay = nullptr,
               *fMonthWeek = nullptr;
  QSpinBox* fDailySpin = nullptr;
  QComboBox *fWeeklyCombo = nullptr, *fMonthWeekCombo = nullptr;
  TCheckListEdit *fMonthDays = nullptr, *fMonthWeekDays = nullptr;
  QTreeWidget* fTasksList = nullptr;
  QLabel* fCronNote = nullptr;
};

// Makes the window the program's scheduler form, which shows the ribbon's scheduler commands.
void RegisterSchedulerForm();

} // namespace kiv
