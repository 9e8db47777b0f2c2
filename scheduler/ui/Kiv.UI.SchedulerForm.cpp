/*
 * Edits one task as fields on several pages and lists the stored tasks on the last page. Settings
 * reads the widgets into a TTaskSettings, TTaskCommandLine turns that into the command line, and
 * ReadCommandLine with ApplySettings goes the other way. Changes of the fields lead to
 * ApplyFieldRules or UpdateView, which rebuild the line; the counter fUpdating holds both back
 * while code fills the widgets. The mode decides which pages exist for the user and what "Save
 * Task" does: store a task with the scheduler, or close the window and return the line to the
 * caller.
 */
#include "scheduler/ui/Kiv.UI.SchedulerForm.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "platform/taskscheduler/Kiv.Platform.TaskScheduler.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "scheduler/ui/Kiv.UI.EventLogViewer.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace kiv {

namespace {

using E = TTaskExport;
using M = TScheduleDialogMode;
using T = TTaskTriggerType;

QString Q(const std::string& pText) { return QString::fromStdString(pText); }
std::string S(const QString& pText) { return pText.toStdString(); }

// Indexed by the value of TTaskExport, as are the two tables of object names below. A new export
// needs its entry at the same position in all three, or captions and names shift against the
// exports.
const char* const kExportCaptions[kTaskExportCount] = {
    "&Text/CSV file:", "&Excel file:", "&HTML file:", "&XML file:", "&Index file:", "P&DF file:",
    "Statistics on &file types:", "Statistics on &user names:", "To&p files", "&Duplicate files", "Si&ze distribution",
    "Bar chart", "Pie chart", "Treemap chart", "Age of Files", "History", "Users (treemap chart)", "Users (pie chart)",
    "Extensions (treemap chart)", "Extensions (pie chart)", "&List of Paths:"};
const char* const kExportNames[kTaskExportCount] = {
    "CheckBoxTXT", "CheckBoxExcel", "CheckBoxHTML", "CheckBoxXML", "CheckBoxIndexFile", "CheckBoxPDF", "ExtensionsCheckBox",
    "UsersCheckBox", "TopFilesCheckBox", "DuplicatesListCheckBox", "SizeDistributionCheckBox", "ExportBarChartCheckBox",
    "ExportPieChartCheckBox", "ExportTreeMapCheckBox", "ExportAgeOfFilesCheckBox", "ExportHistoryCheckBox",
    "ExportUsersBarChartCheckBox", "ExportUsersPieChartCheckBox", "ExportExtensionsBarChartCheckBox",
    "ExportExtensionsPieChartCheckBox", "ExportPathsListCheckBox"};
const char* const kExportPathNames[kTaskExportCount] = {
    "TextPathEdit", "ExcelPathEdit", "HTMLPathEdit", "XMLPathEdit", "IndexFilePathEdit", "PDFPathEdit", "ExtensionsPathEdit",
    "UsersPathEdit", "TopFilesPathEdit", "DuplicatesListPathEdit", "SizeDistributionPathEdit", "ExportBarChartPathEdit",
    "ExportPieChartPathEdit", "ExportTreeMapPathEdit", "ExportAgeOfFilesPathEdit", "ExportHistoryChartPathEdit",
    "ExportUsersBarChartPathEdit", "ExportUsersPieChartPathEdit", "ExportExtensionsBarChartPathEdit",
    "ExportExtensionsPieChartPathEdit", "ExportPathsListPathEdit"};
const char* const kWeekDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// Bits for the entries of kWeekDays, in which Sunday is bit 0. The combo box starts with Monday,
// so the table translates: Wednesday has index 2 and the bit 8, Sunday has index 6 and the bit 1.
const uint32_t kWeekDayBits[] = {2, 4, 8, 16, 32, 64, 1};
// Here the index is the bit number, so the check boxes of the monthly page need no table: Sunday
// is 1 << 0 and Saturday is 1 << 6.
const char* const kSundayFirst[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// The index is the bit number in the weeks of a trigger: "First" is 1, "Last" is 16.
const char* const kWeeks[] = {"First", "Second", "Third", "Fourth", "Last"};
constexpr const char* kOptionalHint = "Optional. Enter path to also store export in file system.";

// Adds a captioned box at the end of a page. The page must already have a QVBoxLayout, because the
// cast is not checked.
QGroupBox* Group(QWidget* pBody, const char* pName, const char* pCaption) {
  auto* group = new QGroupBox(pCaption, pBody);
  group->setObjectName(pName);
  auto* layout = new QVBoxLayout(group);
  layout->setSpacing(4);
  static_cast<QVBoxLayout*>(pBody->layout())->addWidget(group);
  return group;
}

// Sets the object name and returns the widget with its own type, so that creating, naming and
// storing fit into one statement.
template <class W> W* Named(W* pWidget, const char* pName) {
  pWidget->setObjectName(pName);
  return pWidget;
}

// A check box with its field beside it, as one row of a group.
QWidget* Row(QGroupBox* pGroup, std::initializer_list<QWidget*> pWidgets, bool pStretchLast = true) {
  auto* row = new QWidget(pGroup);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  int i = 0;
  for (QWidget* w : pWidgets) {
    w->setParent(row);
    // The counter advances only when the last widget is to stretch. For a check box and a path
    // field it reaches 1 and then 2, the size of the list, so only the path field gets the stretch
    // factor 1.
    layout->addWidget(w, pStretchLast && ++i == static_cast<int>(pWidgets.size()) ? 1 : 0);
  }
  // Without a stretching widget the free space goes to the right end and the widgets keep to the
  // left.
  if (!pStretchLast) layout->addStretch(1);
  pGroup->layout()->addWidget(row);
  return row;
}

// Falls back to the application title, so messages and proposed task names are not left without a
// name.
std::string ProductName() {
  const std::string name = ProductInfo().ProductName();
  return name.empty() ? GetApplicationTitle() : name;
}

// Takes what follows the last slash. A path without a slash is returned whole, and one that ends
// in a slash gives an empty name.
std::string FileNameOf(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

TDateTime ToDateTime(const QDate& pDate) { return EncodeDate(pDate.year(), pDate.month(), pDate.day()); }
QDate ToQDate(TDateTime pDate) {
  const TDateTimeParts p = DecodeDateTime(pDate);
  return QDate(p.Year, p.Month, p.Day);
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool IsFolder(const std::string& pPath) {
  struct stat st {};
  return ::stat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Goes by the effective user, and by the number of the account when it has no entry in the user
// database. The name is copied into a string because getpwuid reuses its buffer.
std::string CurrentUser() {
  if (passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(::geteuid());
}

// A password that has been used is wiped when its scope ends.
struct TWipeOnExit {
  // A reference, so the text is wiped as it is at the end of the scope and not as it was at the
  // start. The string must outlive this object: declare it first.
  std::string& Text;
  ~TWipeOnExit() { explicit_bzero(Text.data(), Text.size()); }
};

// Asks for the account of a task and returns 1 for OK and 2 for Cancel. The credentials given are
// the proposal; they are changed only on OK. The task's name and the check box for highest
// privileges are shown only with pAskForName.
int DefaultCredentialsQuery(TTaskCredentials& pCredentials, bool pAskForName) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("TaskCredentialsDialog");
  dialog.setWindowTitle(pAskForName ? "Enter information for this task" : "Enter user account information");
  auto* form = new QFormLayout(&dialog);
  auto* name = new QLineEdit(Q(pCredentials.TaskName), &dialog);
  name->setObjectName("TaskNameEdit");
  name->setMinimumWidth(360);
  // The hidden field still holds the name it was given, so OK hands back that name trimmed.
  if (pAskForName) form->addRow("Task name:", name);
  else name->hide();
  auto* user = new QLineEdit(Q(pCredentials.UserName), &dialog);
  user->setObjectName("UserNameEdit");
  form->addRow("User name:", user);
  auto* password = new QLineEdit(Q(pCredentials.Password), &dialog);
  password->setObjectName("PasswordEdit");
  password->setEchoMode(QLineEdit::Password);
  form->addRow("Password:", password);
  auto* highest = new QCheckBox("Start with highest privileges", &dialog);
  highest->setObjectName("HighestPrivilegesCheckBox");
  const bool admin = TSystem::IsAdministrator();
  if (pAskForName) form->addRow(highest);
  else highest->hide();
  // Root runs a task of its own with root's rights; a task of another account runs with that
  // account's rights only.
  auto updateHighest = [&, admin] {
    // An empty name and the current account both count as the own account. AccountName is applied
    // first, so that the comparison with CurrentUser uses the account's plain form.
    const std::string account = TScheduler::AccountName(Trim(S(user->text())));
    const bool own = account.empty() || account == CurrentUser();
    highest->setEnabled(admin && own);
    // The missing root rights are tested first because they hold for any account; the tooltip then
    // names the reason that the user can act on.
    if (!admin) {
      highest->setChecked(false);
      highest->setToolTip(Q(Format("Creating a task with highest privileges\nrequires running %s as root.", {ProductName()})));
    } else if (!own) {
      highest->setChecked(false);
      highest->setToolTip("A task of another account runs with that account's rights.");
    } else {
      highest->setToolTip("The task runs as root.");
    }
  };
  // The proposed value is set first and the rule runs after it, so a tick that this account may
  // not have is removed before the dialog appears.
  highest->setChecked(pCredentials.HighestPrivileges);
  updateHighest();
  QObject::connect(user, &QLineEdit::textChanged, &dialog, updateHighest);
  auto* note = new QLabel(admin ? "A task of your own account needs no password; a task of another account needs its password."
                                : "The task runs from your crontab under your account; it needs no password.",
                          &dialog);
  note->setObjectName("AccountNoteLabel");
  note->setWordWrap(true);
  form->addRow(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  const int result = dialog.exec();
  // Takes the password out of the field and empties the field in both cases. After a cancel the
  // copy is overwritten as well, because no caller will get it.
  std::string typed = S(password->text());
  password->clear();
  if (result != QDialog::Accepted) {
    explicit_bzero(typed.data(), typed.size());
    return 2;
  }
  // The names are trimmed, but the password is taken exactly as typed, since blanks can belong to
  // it.
  pCredentials.TaskName = Trim(S(name->text()));
  pCredentials.UserName = Trim(S(user->text()));
  pCredentials.Password = std::move(typed);
  pCredentials.HighestPrivileges = highest->isChecked();
  return 1;
}

// Asks for a file to save or to open. A cancelled dialog gives an empty string, which the callers
// take as "do nothing".
std::string DefaultFileQuery(const std::string& pTitle, const std::string& pProposed, bool pSave) {
  QWidget* parent = QApplication::activeWindow();
  QString file = pSave ? QFileDialog::getSaveFileName(parent, Q(pTitle), Q(pProposed))
                       : QFileDialog::getOpenFileName(parent, Q(pTitle), Q(pProposed), "Task files (*.xml);;All files (*)");
  return S(file);
}

// pExecute goes in as the preset of the check box and comes back with the user's choice. After a
// cancel it keeps its value and the result is empty.
std::string DefaultScriptQuery(const std::string& pProposed, bool& pExecute) {
  TKIVCheckBoxSaveDialog dialog(QApplication::activeWindow());
  dialog.Title = "Save as shell script";
  dialog.FileName = pProposed;
  dialog.DefaultExtension = "sh";
  // Uses HOME only when it is an absolute path; otherwise the dialog keeps its own default folder.
  if (const char* home = std::getenv("HOME"); home && *home == '/') dialog.DefaultFolder = home;
  dialog.AddCheckBox("&Execute script after saving", pExecute);
  if (!dialog.Execute()) return {};
  pExecute = dialog.GetCheckBoxCheckState(0);
  return dialog.FileName;
}

// The product's options when there are any (a window without them takes the defaults).
Ref<TKIVVedoZaredGlobalOptions> Options() {
  // The cast gives null for options of another kind, and the resulting empty Ref is what the
  // callers test before they use it.
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  return Ref<TKIVVedoZaredGlobalOptions>(dynamic_cast<TKIVVedoZaredGlobalOptions*>(options.Get()));
}

void Information(const std::string& pText) {
  TDialog::Show(pText, TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

} // namespace

// The three questions go through replaceable functions, so they can be answered without opening a
// dialog. They are static: a replacement applies to each window of the process until it is set
// back.
TSchedulerForm::TCredentialsQuery TSchedulerForm::CredentialsQuery = DefaultCredentialsQuery;
TSchedulerForm::TFileQuery TSchedulerForm::FileQuery = DefaultFileQuery;
TSchedulerForm::TScriptQuery TSchedulerForm::ScriptQuery = DefaultScriptQuery;

// Uses the scheduler it is given, or creates a TScheduler when it gets none. The pages are
// addressed by their position among the navigation items, so the order of the Build calls has to
// match the pg constants. SetMode comes after them, because it touches widgets of nearly all
// pages.
TSchedulerForm::TSchedulerForm(QWidget* pOwner, Ref<IScheduler> pScheduler)
    : TKivOptionDlg(pOwner), fTaskScheduler(pScheduler ? std::move(pScheduler) : Ref<IScheduler>(Make<TScheduler>())) {
  setObjectName("SchedulerForm");
  setWindowTitle("Task Scheduler");
  resize(900, 700);
  TListViewNavigation* navigation = ListViewNavigation();
  navigation->AddGroup({"Current Task", 0, ""});
  BuildExportPage();
  BuildOptionsPage();
  BuildFileOperationPage();
  BuildAdvancedPage();
  BuildCommandLinePage();
  BuildSchedulePage();
  navigation->AddGroup({"All Tasks", 1, ""});
  BuildTasksPage();
  navigation->Loaded();
  navigation->Update();
  OKBtn()->setText("Save Task");
  // "Save Task" stores the task and leaves the window open on the list; only the post-scan
  // modes close with it (Save decides).
  disconnect(OKBtn(), &QPushButton::clicked, nullptr, nullptr);
  connect(OKBtn(), &QPushButton::clicked, this, [this] { TrySave(); });
  CancelBtn()->setText("Close");
  ApplyBtn()->hide();
  // Takes the unit from the options. Values from 6 on have no entry in the combo box and become 5,
  // "Automatic Units".
  if (Ref<TKIVVedoZaredGlobalOptions> options = Options()) {
    const auto unit = static_cast<int>(options->GetSizeUnit());
    fSizeUnit->setCurrentIndex(unit < 6 ? unit : 5);
  }
  // Fills the sort list, which has been empty up to here, and shows only what belongs to this
  // mode. ShowScheduler may call it again with another mode.
  SetMode(M::VastmereMain);
  ApplyFieldRules();
}

// Gives the button that stands for a trigger type, or null for a type the page cannot show. The
// two monthly types lead to the inner buttons, so the caller must tick fMonthly as well.
QRadioButton* TSchedulerForm::TriggerRadio(TTaskTriggerType pType) const {
  switch (pType) {
  case T::TASK_TIME_TRIGGER_ONCE: return fOnce;
  case T::TASK_TIME_TRIGGER_DAILY: return fDaily;
  case T::TASK_TIME_TRIGGER_WEEKLY: return fWeekly;
  case T::TASK_TIME_TRIGGER_MONTHLYDATE: return fMonthDay;
  case T::TASK_TIME_TRIGGER_MONTHLYDOW: return fMonthWeek;
  default: return nullptr;
  }
}

// A fixed grid of check boxes, one an entry, pColumns to a row.
class TCheckListEdit : public QWidget {
public:
  // The position in pEntries is the index that the other methods use, and it is also part of the
  // object name: Entry0 is the first box.
  TCheckListEdit(const std::vector<std::string>& pEntries, int pColumns) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    for (size_t i = 0; i < pEntries.size(); ++i) {
      auto* box = new QCheckBox(QString::fromStdString(pEntries[i]), this);
      box->setObjectName(QString("Entry%1").arg(i));
      // Fills row by row. With 31 days in 8 columns, day 31 has index 30 and lands in row 3,
      // column 6, both counted from 0.
      grid->addWidget(box, static_cast<int>(i) / pColumns, static_cast<int>(i) % pColumns);
      fBoxes.push_back(box);
    }
    // An empty column behind the last one takes the spare width, so the boxes stay close together.
    grid->setColumnStretch(pColumns, 1);
  }
  int count() const { return static_cast<int>(fBoxes.size()); }
  // The index is not checked: it must be at least 0 and less than count().
  bool Checked(int pIndex) const { return fBoxes[static_cast<size_t>(pIndex)]->isChecked(); }
  void SetChecked(int pIndex, bool pValue) { fBoxes[static_cast<size_t>(pIndex)]->setChecked(pValue); }

private:
  std::vector<QCheckBox*> fBoxes;
};

// ---- Pages

void TSchedulerForm::BuildExportPage() {
  QWidget* body = AddPage("ExportSheet", " Export", 0);
  fBaseGroup = Group(body, "GroupBoxExport", "Base Report: Directory Tree");
  fStatisticsGroup = Group(body, "StatisticsGroupBox", "Statistics");
  fChartsGroup = Group(body, "ChartsGroupBox", "Charts");
  // The order of TaskExports decides the order of the rows; the value of the enumerator decides
  // the slot in the tables and in fExports.
  for (const TTaskExportInfo& info : TaskExports()) {
    const auto i = static_cast<size_t>(info.Export);
    // The size distribution is placed with the charts by name, whatever its Chart flag says. The
    // statistics are found by a range, so the enumerators from ExtensionsList to DuplicatesList
    // must stay next to each other.
    QGroupBox* group = info.Chart || info.Export == E::SizeDistribution ? fChartsGroup
                       : (info.Export >= E::ExtensionsList && info.Export <= E::DuplicatesList) ? fStatisticsGroup
                                                                                               : fBaseGroup;
    auto* check = Named(new QCheckBox(kExportCaptions[i]), kExportNames[i]);
    check->setMinimumWidth(210);
    auto* path = Named(new QLineEdit, kExportPathNames[i]);
    Row(group, {check, path});
    fExports[i] = {check, path};
    // Listens to clicked and not to toggled, so the question below appears only when the user
    // ticks the box, never when ApplySettings sets it.
    connect(check, &QCheckBox::clicked, this, [this, info](bool pChecked) {
      // Files of an index or XML export hold only the levels the export goes down.
      if (pChecked && (info.Export == E::XML || info.Export == E::SQLite) && fExpandToLevel->isChecked()) {
        const TKivDialogResult answer = TDialog::ShowDoNotAskAgainDialog(
            "The index file will only include information for directories up to the expand level that was set under "
            "\"Options > Expand\".\r\nDo you want to activate \"Full Expand\"? (Applies to all selected exports)",
            "", TKivDialogIcon::diWarning, {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drYes,
            "{6AA5030D-9BFF-4E44-B961-CDFB6241B24A}");
        // A "no" keeps the level; the export stays ticked either way.
        if (answer == TKivDialogResult::drYes) fFullExpand->setChecked(true);
      }
      ApplyFieldRules();
    });
    // The path is completed only when the user leaves the field or presses Enter. While typing,
    // the text stays untouched and just the command line follows it.
    connect(path, &QLineEdit::editingFinished, this, [this, info] { ExportPathExit(info.Export); });
    connect(path, &QLineEdit::textChanged, this, [this] { UpdateView(); });
    if (info.Export == E::Excel) {
      fAutoSheet = Named(new QRadioButton("Create a new sheet with a generated name"), "AutoSheetNameRadioButton");
      fNamedSheet = Named(new QRadioButton("Use the sheet named:"), "SheetNameRadioButton");
      fSheetName = Named(new QLineEdit, "SheetNameEdit");
      fAutoSheet->setChecked(true);
      auto* indent = new QWidget;
      indent->setFixedWidth(20);
      Row(group, {indent, fAutoSheet}, false);
      auto* indent2 = new QWidget;
      indent2->setFixedWidth(20);
      Row(group, {indent2, fNamedSheet, fSheetName});
      fExpandable = Named(new QCheckBox("Expandable report (collapsible folder groups)"), "ExpandableExcelSheetCheckBox");
      auto* indent3 = new QWidget;
      indent3->setFixedWidth(20);
      Row(group, {indent3, fExpandable}, false);
      // Radio buttons exclude each other by themselves only within one parent, and Row gives each
      // row a parent of its own. The group ties the two together again.
      auto* sheets = new QButtonGroup(this);
      sheets->addButton(fAutoSheet);
      sheets->addButton(fNamedSheet);
      // One of the two buttons is always the opposite of the other, so watching this one covers
      // both directions.
      connect(fNamedSheet, &QRadioButton::toggled, this, [this] { ApplyFieldRules(); });
    }
  }
  QGroupBox* mail = Group(body, "EmailGroupBox", "Email");
  fEmail = Named(new QCheckBox("&Send email:"), "EMailCheckBox");
  fEmail->setMinimumWidth(210);
  fEmailAddresses = Named(new QLineEdit, "EMailValidationEdit");
  auto* configure = Named(new QPushButton("&Configure"), "ConfigureMailButton");
  configure->setToolTip("Opens the email settings page of the options dialog");
  Row(mail, {fEmail, fEmailAddresses, configure}, false);
  // The field stands in the middle of its row, while Row can stretch only the last widget. The
  // factor is therefore set on the finished layout.
  static_cast<QHBoxLayout*>(fEmailAddresses->parentWidget()->layout())->setStretchFactor(fEmailAddresses, 1);
  fAttach = Named(new QCheckBox("Attach &generated files to email"), "AttachCheckBox");
  mail->layout()->addWidget(fAttach);
  fEmailIfResults = Named(new QCheckBox("Send email onl&y if results were found"), "EmailIfResultsFoundCheckBox");
  mail->layout()->addWidget(fEmailIfResults);
  // Clicks only: values set by ApplySettings must not make EmailClick propose an address.
  for (QCheckBox* box : {fEmail, fAttach, fEmailIfResults}) connect(box, &QCheckBox::clicked, this, [this] { EmailClick(); });
  connect(fEmailAddresses, &QLineEdit::textChanged, this, [this] { UpdateView(); });
  connect(configure, &QPushButton::clicked, this, [this] {
    // Without an email page from the caller the button does nothing.
    if (fEmailPage) fEmailPage->ShowEmailPage();
  });

  QGroupBox* files = Group(body, "ExportFilesGroupBox", "Files");
  fWithDate = Named(new QCheckBox("&Add date and time to filenames"), "ExportWithDateCheckBox");
  files->layout()->addWidget(fWithDate);
  fAppend = Named(new QRadioButton("&Append to existing files"), "AppendRadioButton");
  fOverwrite = Named(new QRadioButton("Over&write existing files"), "OverwriteRadioButton");
  // Ticked before the signals are connected below. toggled would otherwise run UpdateView, which
  // reads widgets of pages that have not been built yet.
  fOverwrite->setChecked(true);
  Row(files, {fAppend, fOverwrite}, false);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{fWithDate, fAppend, fOverwrite})
    connect(b, &QAbstractButton::toggled, this, [this] { UpdateView(); });
  static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
}

void TSchedulerForm::BuildOptionsPage() {
  QWidget* body = AddPage("OptionsSheet", " Options", 0);
  QGroupBox* paths = Group(body, "PathsGroupBox", "Scan");
  auto* label = new QLabel("&Path(s) to scan (paths with blanks in double quotes):");
  paths->layout()->addWidget(label);
  fPathEditDir = Named(new QLineEdit, "PathEditDir");
  auto* browse = Named(new QToolButton, "PathEditDirButton");
  browse->setText("...");
  Row(paths, {fPathEditDir, browse}, false);
  static_cast<QHBoxLayout*>(fPathEditDir->parentWidget()->layout())->setStretchFactor(fPathEditDir, 1);
  label->setBuddy(fPathEditDir);
  connect(fPathEditDir, &QLineEdit::textChanged, this, [this] { UpdateView(); });
  // Adds the chosen folder to the paths already there. The text is split and joined again, so the
  // quotes are set anew where the paths need them; a cancelled dialog changes nothing.
  connect(browse, &QToolButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, "Select folder", fPathEditDir->text());
    if (folder.isEmpty()) return;
    std::vector<std::string> list = TTaskCommandLine::SplitPaths(S(fPathEditDir->text()));
    list.push_back(S(folder));
    fPathEditDir->setText(Q(TTaskCommandLine::JoinPaths(list)));
  });

  fOptionsFileGroup = Group(body, "OptionsFileGroupBox", "Options File");
  fUseSettings = Named(new QCheckBox("Use saved &options:"), "SettingsCheckBox");
  fSettingsPath = Named(new QLineEdit, "SettingsPathEdit");
  Row(fOptionsFileGroup, {fUseSettings, fSettingsPath});

  fFilterGroup = Group(body, "FilterGroupBox", "Filter");
  fExclude = Named(new QCheckBox("E&xclude:"), "ExcludeCheckBox");
  fExcludePatterns = Named(new TKivPatternManagerEditEx, "ExcludePatternManagerEdit");
  fExcludePatterns->Edit()->setPlaceholderText("*.tmp;/var/cache/*");
  Row(fFilterGroup, {fExclude, fExcludePatterns});
  fInclude = Named(new QCheckBox("&Include only:"), "IncludeCheckBox");
  fIncludePatterns = Named(new TKivPatternManagerEditEx, "IncludePatternManagerEdit");
  fIncludePatterns->Edit()->setPlaceholderText("*.iso;*.mkv");
  Row(fFilterGroup, {fInclude, fIncludePatterns});
  fHideSmall = Named(new QCheckBox("&Hide elements smaller than:"), "HideSmallFoldersCheckBox");
  // The default is 1048576 bytes, shown by the same formatter that ApplySettings uses. Settings
  // reads the text back as a size with its unit.
  fHideSmallSize = Named(new QLineEdit(Q(TSizeFormat::Default().Format(1048576))), "HideSmallFoldersSizeEdit");
  Row(fFilterGroup, {fHideSmall, fHideSmallSize}, false);
  fArchive = Named(new QCheckBox("Only files changed since their last &backup"), "ArchiveAttributeCheckBox");
  fFilterGroup->layout()->addWidget(fArchive);
  // These boxes use toggled, which also fires when code sets them. That does no harm in
  // ApplySettings, because ApplyFieldRules returns at once while fUpdating is set.
  for (QCheckBox* c : {fUseSettings, fExclude, fInclude, fHideSmall}) {
    c->setMinimumWidth(210);
    connect(c, &QCheckBox::toggled, this, [this] { ApplyFieldRules(); });
  }
  for (QLineEdit* e : {fSettingsPath, fHideSmallSize}) connect(e, &QLineEdit::textChanged, this, [this] { UpdateView(); });
  for (TKivPatternManagerEditEx* e : {fExcludePatterns, fIncludePatterns}) {
    e->DialogMessageText = "Please enter the file type patterns:";
    e->OnChange = [this](TKivPatternManagerEditEx*) { UpdateView(); };
  }
  connect(fArchive, &QCheckBox::toggled, this, [this] { UpdateView(); });

  fDepthGroup = Group(body, "ExpandGroupBox", "Expand");
  fFullExpand = Named(new QRadioButton("&Full"), "FullExpandRadioButton");
  fExpandToLevel = Named(new QRadioButton("To &level"), "ExpandToLevelRadioButton");
  fExpandLevel = Named(new QSpinBox, "ExpandToLevelEdit");
  // The upper limit is the largest int of the spin box; ApplySettings clamps a stored level to the
  // same range.
  fExpandLevel->setRange(0, 2147483647);
  fExpandLevel->setValue(1);
  // Set ahead of the connections further down, so that no update runs while the later pages are
  // missing.
  fExpandToLevel->setChecked(true);
  Row(fDepthGroup, {fFullExpand, fExpandToLevel, fExpandLevel}, false);
  fElementsGroup = Group(body, "ExportedElementsFrame", "Exported elements");
  fElementsGroup->layout()->addWidget(new QLabel("Folders, and:"));
  fSingleFiles = Named(new QCheckBox("Single &files"), "SingleFilesCheckBox");
  fFilesNode = Named(new QCheckBox("The \"[Files]\" &node"), "FilesNodeCheckBox");
  Row(fElementsGroup, {fSingleFiles, fFilesNode}, false);
  fExportOptionsGroup = Group(body, "ExportOptionsGroupBox", "Export Options");
  fSizeUnit = Named(new QComboBox, "SizeUnitComboBox");
  // The position in this list is the number that goes into TTaskSettings.SizeUnit: bytes are 0,
  // the terabyte is 4, and the automatic unit added behind them is 5. A new unit in between would
  // give stored tasks another meaning.
  for (TSizeUnit unit : {TSizeUnit::suByte, TSizeUnit::suKilo, TSizeUnit::suMega, TSizeUnit::suGiga, TSizeUnit::suTera})
    fSizeUnit->addItem(Q(Trim(TSizeUnitHelper::GetUnitText(unit))));
  fSizeUnit->addItem("Automatic Units");
  fSizeUnit->setCurrentIndex(5);
  // Stays empty here, because the titles depend on the mode; SetMode fills it.
  fSortBy = Named(new QComboBox, "SortByComboBox");
  fIncludeUnits = Named(new QCheckBox("I&nclude units in export"), "IncludeSizeUnitsCheckBox");
  fIncludeUnits->setChecked(true);
  Row(fExportOptionsGroup, {new QLabel("Size unit:"), fSizeUnit, new QLabel("Sort by:"), fSortBy, fIncludeUnits}, false);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{fFullExpand, fExpandToLevel, fSingleFiles, fFilesNode, fIncludeUnits})
    connect(b, &QAbstractButton::toggled, this, [this] { UpdateView(); });
  connect(fExpandLevel, qOverload<int>(&QSpinBox::valueChanged), this, [this] { UpdateView(); });
  connect(fSizeUnit, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateView(); });
  connect(fSortBy, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateView(); });
  static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
}

// Holds the file operation of a search or of a lifecycle rule, and below it the choice of files by
// age and pattern. SetMode shows that second group for the lifecycle rules only.
void TSchedulerForm::BuildFileOperationPage() {
  QWidget* body = AddPage("MoveOperationSheet", " File Operation", 0);
  fMoveOptions = Named(new TMoveOptionsFrame(body), "MoveOptionsFrame");
  body->layout()->addWidget(fMoveOptions);
  fLifeTimeGroup = Group(body, "FileLifeTimeGroupBox", "Affected files");
  fLifeTimeDays = Named(new QSpinBox, "FileLifeTimeDateValueEdit");
  fLifeTimeDays->setRange(0, 100000);
  fLifeTimeDays->setSuffix(" days");
  fLifeTimeDateType = Named(new QComboBox, "FileLifeTimeDateTypeCombobox");
  fLifeTimeDateType->addItems({"Creation date", "Last modified", "Last access"});
  Row(fLifeTimeGroup, {new QLabel("Older than:"), fLifeTimeDays, new QLabel("by:"), fLifeTimeDateType}, false);
  fLifeTimePatterns = Named(new TKivPatternManagerEditEx, "FileLifeTimePatternManagerEditEx");
  // The pattern is set before OnChange is assigned, so it cannot start UpdateView while the
  // following pages do not exist.
  fLifeTimePatterns->SetText("*");
  fLifeTimePatterns->OnChange = [this](TKivPatternManagerEditEx*) { UpdateView(); };
  Row(fLifeTimeGroup, {new QLabel("Files:"), fLifeTimePatterns});
  static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
}

void TSchedulerForm::BuildAdvancedPage() {
  QWidget* body = AddPage("AdvancedSheet", " Advanced", 0);
  QGroupBox* advanced = Group(body, "AdvancedGroupBox", "Advanced");
  fGroupScans = Named(new QCheckBox("&Group the scans under one root"), "GroupScansCheckBox");
  fNoGui = Named(new QCheckBox("Run &without user interface"), "NoGuiCheckBox");
  advanced->layout()->addWidget(fGroupScans);
  advanced->layout()->addWidget(fNoGui);
  QGroupBox* report = Group(body, "ReportGroupBox", "Report");
  fTitleCheck = Named(new QCheckBox("Report &title:"), "TitleCheckBox");
  fTitle = Named(new QLineEdit, "TitleEdit");
  Row(report, {fTitleCheck, fTitle});
  fCompare = Named(new QCheckBox("C&ompare with saved report:"), "CompareCheckBox");
  fComparePath = Named(new QLineEdit, "ComparePathEdit");
  Row(report, {fCompare, fComparePath});
  fListSeparator = Named(new QComboBox, "ListSeperatorComboBox");
  // The index is the value of TTaskSettings.ListSeparator: 3 is the tabulator, 4 the blank, 5 the
  // pipe. Entries may only be added at the end, and the clamp in ApplySettings has to grow with
  // them.
  fListSeparator->addItems({"Default (System regional settings)", "Semicolon", "Comma", "Tabulator", "Space", "Pipe Symbol"});
  Row(report, {new QLabel("List separator of CSV files:"), fListSeparator}, false);
  fEmptyTrash = Named(new QCheckBox("&Empty Trash"), "EmptyRecycleBinCheckBox");
  report->layout()->addWidget(fEmptyTrash);
  QGroupBox* custom = Group(body, "CustomGroupBox", "Custom Parameters");
  custom->layout()->addWidget(new QLabel("Append these parameters:"));
  fCustom = Named(new QLineEdit, "CustomCmdEdit");
  custom->layout()->addWidget(fCustom);
  // Both boxes switch a field on and off and so need the field rules; the controls connected below
  // only change the command line.
  for (QCheckBox* c : {fTitleCheck, fCompare}) {
    c->setMinimumWidth(210);
    connect(c, &QCheckBox::toggled, this, [this] { ApplyFieldRules(); });
  }
  for (QCheckBox* c : {fGroupScans, fNoGui, fEmptyTrash}) connect(c, &QCheckBox::toggled, this, [this] { UpdateView(); });
  for (QLineEdit* e : {fTitle, fComparePath, fCustom}) connect(e, &QLineEdit::textChanged, this, [this] { UpdateView(); });
  connect(fListSeparator, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateView(); });
  static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
}

void TSchedulerForm::BuildCommandLinePage() {
  QWidget* body = AddPage("CmdLineSheet", " Command Line", 0);
  QGroupBox* group = Group(body, "CmdLineGroupBox", "Command line of the task");
  fCommandLineMemo = Named(new QPlainTextEdit, "CommandLineMemo");
  // Display only: the text is written by UpdateMemo, and changes are made in the fields of the
  // other pages.
  fCommandLineMemo->setReadOnly(true);
  fCommandLineMemo->setMinimumHeight(220);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fCommandLineMemo->setFont(mono);
  fCommandLineMemo->setStyleSheet("QPlainTextEdit { background: #262626; color: white; }");
  group->layout()->addWidget(fCommandLineMemo);
  auto* copy = Named(new QPushButton("&Copy to Clipboard"), "CopyCommndLineToClipboardButton");
  copy->setToolTip("Copy the selected text to clipboard. If no text is selected the whole text is copied.");
  auto* test = Named(new QPushButton("Test command line"), "TestCommandLineButton");
  test->setToolTip("Test the command line options that are specified above. This will start a new instance.");
  auto* script = Named(new QPushButton("&Save as Shell Script"), "SaveToBatchFileButton");
  script->setToolTip("Save the selected task to a shell script");
  Row(group, {copy, test, script}, false);
  connect(copy, &QPushButton::clicked, this, [this] { CopyCommandLine(); });
  connect(test, &QPushButton::clicked, this, [this] { TestCommandLine(); });
  connect(script, &QPushButton::clicked, this, [this] { SaveScriptWithQuery(); });
  static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
}

void TSchedulerForm::BuildSchedulePage() {
  QWidget* body = AddPage("ScheduleSheet", " Schedule", 0);
  QGroupBox* start = Group(body, "StartGroupBox", "Start");
  fStartDate = Named(new QDateEdit, "StartAtDateTimePicker");
  fStartDate->setCalendarPopup(true);
  fStartTime = Named(new QTimeEdit, "ScheduleTimePicker");
  fStartTime->setDisplayFormat("HH:mm");
  Row(start, {new QLabel("Start on:"), fStartDate, new QLabel("at:"), fStartTime}, false);
  QGroupBox* repeat = Group(body, "ScheduleGroupBox", "Schedule");
  fOnce = Named(new QRadioButton("&Once"), "RadioButtonTriggerOnce");
  // Something has to be chosen from the start, because BuildTriggerOptions throws when no kind of
  // schedule is ticked.
  fOnce->setChecked(true);
  repeat->layout()->addWidget(fOnce);
  fDaily = Named(new QRadioButton("&Daily:"), "RadioButtonTriggerDaily");
  fDailySpin = Named(new QSpinBox, "SpinEditTriggerDaily");
  fDailySpin->setRange(1, 365);
  fDailySpin->setPrefix("every ");
  fDailySpin->setSuffix(" day(s)");
  Row(repeat, {fDaily, fDailySpin}, false);
  fWeekly = Named(new QRadioButton("&Weekly:"), "RadioButtonTriggerWeekly");
  fWeeklyCombo = Named(new QComboBox, "WeeklyTriggerComboBox");
  // Monday comes first here, unlike in the bits of a trigger; kWeekDayBits does the translation.
  for (const char* day : kWeekDays) fWeeklyCombo->addItem(day);
  Row(repeat, {fWeekly, new QLabel("on"), fWeeklyCombo}, false);
  fMonthly = Named(new QRadioButton("&Monthly:"), "RadioButtonTriggerMonthly");
  repeat->layout()->addWidget(fMonthly);
  auto* monthly = new QWidget(repeat);
  auto* monthlyLayout = new QGridLayout(monthly);
  monthlyLayout->setContentsMargins(24, 0, 0, 0);
  fMonthDay = Named(new QRadioButton("O&n day:"), "MonthDayRadioButton");
  fMonthDay->setChecked(true);
  std::vector<std::string> days;
  // The box with index i stands for day i + 1, and BuildTriggerOptions relies on that when it sets
  // bit i.
  for (int d = 1; d <= 31; ++d) days.push_back(std::to_string(d));
  fMonthDays = Named(new TCheckListEdit(days, 8), "MonthDayCheckListEdit");
  fMonthWeek = Named(new QRadioButton("Every:"), "MonthWeekRadioButton");
  fMonthWeekCombo = Named(new QComboBox, "MonthWeekCombobox");
  for (const char* week : kWeeks) fMonthWeekCombo->addItem(week);
  // Sunday comes first so that the index of a box is also its bit number.
  fMonthWeekDays = Named(new TCheckListEdit(std::vector<std::string>(std::begin(kSundayFirst), std::end(kSundayFirst)), 4),
                         "MonthWeekDayCheckListEdit");
  monthlyLayout->addWidget(fMonthDay, 0, 0, Qt::AlignTop);
  monthlyLayout->addWidget(fMonthDays, 0, 1, 1, 2);
  monthlyLayout->addWidget(fMonthWeek, 1, 0, Qt::AlignTop);
  monthlyLayout->addWidget(fMonthWeekCombo, 1, 1, Qt::AlignTop);
  monthlyLayout->addWidget(fMonthWeekDays, 1, 2);
  monthlyLayout->setColumnStretch(3, 1);
  repeat->layout()->addWidget(monthly);
  fCronNote = Named(new QLabel("The task runs from your crontab, also while you are not logged in. Runs that fall in a "
                               "time the computer is off are not made up later."),
                    "CronNoteLabel");
  fCronNote->setWordWrap(true);
  body->layout()->addWidget(fCronNote);
  // The four kinds sit in rows of their own: one group keeps them exclusive.
  auto* kinds = new QButtonGroup(this);
  for (QRadioButton* r : {fOnce, fDaily, fWeekly, fMonthly}) kinds->addButton(r);
  // The two monthly buttons share the inner widget as their parent and exclude each other there.
  // They are left out of the group above; inside it, choosing "On day" would clear "Monthly".
  for (QRadioButton* r : {fOnce, fDaily, fWeekly, fMonthly, fMonthDay, fMonthWeek})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateScheduleEnabling(); });
  // activated fires only for a choice by the user, not for setCurrentIndex. BuildTriggerOptions
  // can thus tell a newly chosen day from the one that was merely loaded.
  connect(fWeeklyCombo, qOverload<int>(&QComboBox::activated), this, [this] { fWeekDayChosen = true; });
  UpdateScheduleEnabling();
  static_cast<QVBoxLayout*>(body->layout())->addStretch(1);
}

// Builds the list of stored tasks with its buttons, keys and context menu. The rows themselves
// come from FillAllTasksList each time the page is shown or refreshed.
void TSchedulerForm::BuildTasksPage() {
  QWidget* body = AddPage("AllTasksSheet", " List of Tasks", 1);
  fTasksList = Named(new QTreeWidget, "TasksList");
  fTasksList->setColumnCount(7);
  fTasksList->setHeaderLabels({"Name", "Status", "Last run result", "Schedule options", "Next runtime", "Command line options", "Run as..."});
  const int widths[] = {150, 60, 120, 220, 120, 250, 100};
  for (int i = 0; i < 7; ++i) fTasksList->setColumnWidth(i, widths[i]);
  fTasksList->setRootIsDecorated(false);
  fTasksList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fTasksList->setSortingEnabled(true);
  fTasksList->setMinimumHeight(380);
  fTasksList->setContextMenuPolicy(Qt::CustomContextMenu);
  body->layout()->addWidget(fTasksList);
  auto* note = new QLabel("Tasks of this program in your crontab. A task that is due while the computer is off does not run later.");
  note->setWordWrap(true);
  body->layout()->addWidget(note);
  auto* buttons = new QWidget(body);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  auto* crontab = Named(new QPushButton("Show &crontab"), "WindowsSchedulerButton");
  crontab->setToolTip("Shows the block of your crontab that runs the tasks");
  auto* errors = Named(new QPushButton("C&heck for errors"), "OpenEventLogButton");
  errors->setToolTip("Errors during the execution of scheduled tasks are logged to the system log");
  auto* remove = Named(new QPushButton("&Delete Task"), "DeleteTaskButton");
  auto* edit = Named(new QPushButton("Edit &Task"), "EditTaskButton");
  row->addWidget(crontab);
  row->addWidget(errors);
  row->addStretch(1);
  row->addWidget(remove);
  row->addWidget(edit);
  body->layout()->addWidget(buttons);
  connect(crontab, &QPushButton::clicked, this, [this] { ShowCrontab(); });
  connect(errors, &QPushButton::clicked, this, [this] { ShowEventLog(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteTasks(); });
  connect(edit, &QPushButton::clicked, this, [this] { EditTask(false); });
  connect(fTasksList, &QTreeWidget::itemDoubleClicked, this, [this] { EditTask(false); });
  // The list's keys: Enter edits, Del deletes, F5 refreshes; Ctrl+A selects all as lists do.
  auto key = [this](const QKeySequence& pKey, std::function<void()> pDo) {
    auto* action = new QAction(fTasksList);
    action->setShortcut(pKey);
    // The key works only while the list itself has the focus, so Delete or Enter in another field
    // does not touch the tasks.
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, std::move(pDo));
    fTasksList->addAction(action);
  };
  // Return on the main keyboard and Enter on the number pad are different keys for Qt, so each
  // gets its own action.
  key(QKeySequence(Qt::Key_Return), [this] { EditTask(false); });
  key(QKeySequence(Qt::Key_Enter), [this] { EditTask(false); });
  key(QKeySequence(Qt::Key_Delete), [this] { DeleteTasks(); });
  key(QKeySequence(Qt::Key_F5), [this] { UpdateView(); });
  connect(fTasksList, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pAt) {
    QMenu menu(this);
    // The menu is made for the selection at this moment, and the first selected task decides the
    // captions: if it runs, the entry reads "Stop" for the whole selection. RunOrStopTasks and
    // EnableOrDisableTasks follow the same task.
    std::vector<Ref<IScheduledTask>> selected = SelectedTasks();
    const bool any = !selected.empty();
    const bool running = any && selected.front()->GetIsRunning();
    const bool enabled = any && selected.front()->GetEnabled();
    menu.addAction("Edit &Task", this, [this] { EditTask(false); })->setEnabled(any);
    menu.addAction("&Delete Task", this, [this] { DeleteTasks(); })->setEnabled(any);
    // A copy needs exactly one task, while "Edit Task" accepts several and takes the first.
    menu.addAction("Edit a &copy of this task", this, [this] { EditTask(true); })->setEnabled(selected.size() == 1);
    menu.addSeparator();
    menu.addAction(running ? "&Stop" : "&Run", this, [this] { RunOrStopTasks(); })->setEnabled(enabled);
    menu.addAction(enabled ? "Disa&ble" : "&Enable", this, [this] { EnableOrDisableTasks(); })->setEnabled(any);
    menu.addSeparator();
    menu.addAction("&Import from file", this, [this] {
      const std::string path = FileQuery("Import task from XML", "", false);
      if (!path.empty()) ImportTask(path);
    });
    menu.addAction("E&xport to file", this, [this] {
      // The selection is read again when the entry is chosen, and the first task's name with
      // ".xml" is proposed as the file name.
      std::vector<Ref<IScheduledTask>> tasks = SelectedTasks();
      if (tasks.empty()) return;
      const std::string path = FileQuery("Export task to XML", IncludeTrailingText(tasks.front()->GetName(), ".xml"), true);
      if (!path.empty()) ExportTask(path);
    })->setEnabled(any);
    menu.addSeparator();
    menu.addAction("Show crontab", this, [this] { ShowCrontab(); });
    menu.addSeparator();
    menu.addAction("&Refresh List", this, [this] { UpdateView(); });
    menu.exec(fTasksList->viewport()->mapToGlobal(pAt));
  });
}

// ---- Mode and view

void TSchedulerForm::SetMode(TScheduleDialogMode pMode) {
  // Turns the window to one of its four modes: which groups and pages are visible, which titles
  // the sort list offers, and which captions are used. Hidden controls keep their values, which is
  // why Settings asks for the mode again with some of them.
  fMode = pMode;
  const bool main = pMode == M::VastmereMain, search = pMode == M::VastmereFileSearch, reporting = pMode == M::TallowmarkReporting,
             life = pMode == M::TallowmarkDataLifeCycle;
  fBaseGroup->setTitle(search ? "Export search results" : "Base Report: Directory Tree");
  fStatisticsGroup->setVisible(!search);
  fChartsGroup->setVisible(!search);
  // Hides the whole row: the parent of a control made with Row is the widget of that row.
  fExpandable->parentWidget()->setVisible(main);
  fEmailIfResults->setVisible(search);
  ExportCheckBox(E::ExportPathsList)->parentWidget()->setVisible(search);
  ExportCheckBox(E::XML)->parentWidget()->setVisible(main);
  ExportCheckBox(E::SQLite)->parentWidget()->setVisible(main);
  ExportCheckBox(E::DuplicatesList)->parentWidget()->setVisible(reporting);
  ExportCheckBox(E::SizeDistribution)->parentWidget()->setVisible(reporting);
  fFilterGroup->setVisible(main || reporting);
  fDepthGroup->setVisible(!search);
  fGroupScans->setVisible(!search);
  fCompare->parentWidget()->setVisible(!search);
  fArchive->setVisible(main);
  fElementsGroup->setVisible(main || reporting);
  fOptionsFileGroup->setVisible(main || search);
  fExportOptionsGroup->setVisible(!life);
  fLifeTimeGroup->setVisible(life);
  // Reports and lifecycle rules take plain include patterns: no optional columns in their dialogs.
  for (TKivPatternManagerEditEx* e : {fExcludePatterns, fIncludePatterns, fLifeTimePatterns}) {
    // Starts from the simple configuration each time, so the columns taken away for reports and
    // lifecycle rules are not missing after a change to another mode.
    e->PatternDialogConfig = TPatternDialogConfig::Simple();
    if (reporting || life) e->PatternDialogConfig.OptionalColumns = {};
  }
  TNavigationItems& items = ListViewNavigation()->MenuItems();
  // With the read-only option the file operation page stays hidden, even in the modes that are
  // made for it.
  bool readOnly = false;
  if (Ref<TKIVVedoZaredGlobalOptions> options = Options()) readOnly = options->GetReadOnlyMode();
  items.GetItem(pgAdvanced)->SetVisible(main || search);
  items.GetItem(pgFileOperation)->SetVisible((search || life) && !readOnly);
  // A lifecycle rule runs after a scan and has no schedule of its own. ValidateTask sees the
  // hidden schedule page and skips the checks of the start time.
  if (life)
    for (int page : {pgExport, pgAdvanced, pgSchedule, pgAllTasks}) items.GetItem(page)->SetVisible(false);
  // Outside the lifecycle rules a task may do without a file operation, and says so at the top.
  fMoveOptions->NoOperationRadioButton()->setVisible(!life);
  // Makes the task begin without a file operation, so a move or a deletion has to be chosen
  // explicitly.
  if (!life) fMoveOptions->NoOperationRadioButton()->setChecked(true);
  fMoveOptions->MoveOperationPanel()->setTitle(life ? "Define an action" : "File Operation");
  // Clearing and filling the combo box fires its change signal for intermediate states. The
  // counter keeps UpdateView from building a command line out of them.
  ++fUpdating;
  const std::string sort = fSortBy->currentText().toStdString();
  fSortBy->clear();
  for (const std::string& title : TTaskCommandLine::SortTitles(pMode)) fSortBy->addItem(Q(title));
  std::string wanted = sort;
  // The sorting chosen before survives if the new mode knows its title. Otherwise a search goes to
  // NoSorting, and the other modes go to the sorting of the options when the list has it, or else
  // to "Size".
  if (wanted.empty() || fSortBy->findText(Q(wanted)) < 0) {
    wanted = search ? std::string(TTaskCommandLine::NoSorting) : "Size";
    if (!search)
      if (Ref<TKIVVedoZaredGlobalOptions> options = Options())
        if (std::string title = TMetaDataHelperEx::GetDisplayName(options->GetSortBy()); fSortBy->findText(Q(title)) >= 0) wanted = title;
  }
  // findText gives -1 for a missing title; the first entry is taken then, so that something is
  // selected.
  fSortBy->setCurrentIndex(std::max(0, fSortBy->findText(Q(wanted))));
  --fUpdating;
  // The post-scan modes close with OK and hand back their command line, so the buttons lose the
  // wording for saving tasks.
  if (reporting || life) {
    setWindowTitle(reporting ? "Automated Reporting" : "Data Lifecycle");
    OKBtn()->setText("&OK");
    CancelBtn()->setText("&Cancel");
    if (life) items.GetItem(pgFileOperation)->SetCaption("Data Lifecycle");
  }
  // The rows are updated first, because UpdateView finds the current page by counting the visible
  // entries.
  ListViewNavigation()->Update();
  UpdateView();
}

// Hides an entry by its position among all items, hidden ones included; a number outside the list
// is ignored. A later SetMode can show the entry again if it sets that page's visibility, so
// ShowScheduler calls this after SetMode.
void TSchedulerForm::HidePage(int pIndex) {
  TNavigationItems& items = ListViewNavigation()->MenuItems();
  if (pIndex >= 0 && pIndex < items.Count()) items.GetItem(pIndex)->SetVisible(false);
  ListViewNavigation()->Update();
}

void TSchedulerForm::UpdateHeaderLabels() {
  TKivOptionDlg::UpdateHeaderLabels();
  // The group of the entry shown, counted over all entries (some are hidden in every mode).
  if (const int page = CurrentPage(); page >= 0) {
    // Takes the group from the item itself and adds its caption to the window title. The two modes
    // below replace the result with a fixed title.
    const int group = ListViewNavigation()->MenuItems().GetItem(page)->GetGroupIndex();
    const auto& groups = ListViewNavigation()->MenuGroups();
    if (group >= 0 && group < static_cast<int>(groups.size()))
      HeaderFrame()->HeaderTitleLabel()->setText(windowTitle() + " - " + Q(groups[static_cast<size_t>(group)].Caption));
  }
  if (fMode == M::TallowmarkReporting) HeaderFrame()->HeaderTitleLabel()->setText("Automated Reporting");
  if (fMode == M::TallowmarkDataLifeCycle) HeaderFrame()->HeaderTitleLabel()->setText("Data Lifecycle");
}

void TSchedulerForm::showEvent(QShowEvent* pEvent) {
  TKivOptionDlg::showEvent(pEvent);
  // Brings the command line, the description and the state of the OK button up to date for the
  // page that is visible when the window appears.
  UpdateView();
}

void TSchedulerForm::ListViewNavigationSelectMenuItem(TNavigationItem* pItem, bool pSelected) {
  TKivOptionDlg::ListViewNavigationSelectMenuItem(pItem, pSelected);
  // Runs after the base class has changed the page, so UpdateView already sees the new one.
  // Opening "List of Tasks" therefore reads the tasks again.
  UpdateView();
}

void TSchedulerForm::SelectPage(int pIndex) {
  SelectOptionsPage(pIndex);
  UpdateView();
}

int TSchedulerForm::CurrentPage() const {
  // The navigation counts shown rows; the pages are numbered over all entries.
  const int row = ListViewNavigation()->GetSelectedItemIndex();
  TNavigationItems& items = ListViewNavigation()->MenuItems();
  // Counts the visible items until the selected row is reached. With the items 0 and 2 visible and
  // 1 hidden, row 1 gives page 2. Without a selected row nothing matches and the result is -1.
  for (int i = 0, shown = -1; i < items.Count(); ++i)
    if (items.GetItem(i)->GetVisible() && ++shown == row) return i;
  return -1;
}

// Brings the window in line with the current page: the list page reads the tasks, any other page
// builds the command line from the fields. On the list page fCurrentCommandLine keeps its last
// value.
void TSchedulerForm::UpdateView() {
  // Set while code fills widgets. Each block that raises the counter lowers it again and, where a
  // refresh is needed, calls for one at its end.
  if (fUpdating) return;
  const int page = CurrentPage();
  std::string description;
  if (page == pgAllTasks) {
    FillAllTasksList();
    description = "Scheduled tasks";
  } else {
    fCurrentCommandLine = BuildCommandLine();
    // A name in fEditingTaskName means that saving updates this task; an empty one means that
    // saving creates a new task. The description tells the user which of the two it is.
    const bool editing = !fEditingTaskName.empty();
    switch (fMode) {
    case M::VastmereMain: description = editing ? Format("Edit existing task (%s)", {fEditingTaskName}) : "Create new task"; break;
    case M::VastmereFileSearch:
      description = editing ? Format("Edit existing File Search task (%s)", {fEditingTaskName}) : "Create new File Search task";
      break;
    case M::TallowmarkReporting:
      description = editing ? Format("Edit existing Post Scan Action (%s)", {fEditingTaskName})
                            : "Create a new Automated Reporting action for the selected scan target";
      break;
    case M::TallowmarkDataLifeCycle:
      description = editing ? Format("Edit existing Post Scan Action (%s)", {fEditingTaskName})
                            : "Create a new Data Lifecycle action for the selected scan target";
      break;
    }
  }
  HeaderFrame()->HeaderDescriptionLabel()->setText(Q(description));
  // Nothing can be saved from the list, because the fields of the task are on the other pages.
  OKBtn()->setEnabled(page != pgAllTasks);
}

// ---- Settings and the command line

TTaskSettings TSchedulerForm::Settings() const {
  // Takes a snapshot of the widgets and changes nothing. Paths and addresses are trimmed; title,
  // sheet name and custom parameters stay as typed. ApplySettings is the counterpart: a new field
  // has to be added to both, or it is lost when a task is edited.
  TTaskSettings s;
  for (size_t i = 0; i < kTaskExportCount; ++i) s.Exports[i] = {fExports[i].Check->isChecked(), Trim(S(fExports[i].Path->text()))};
  s.Email = fEmail->isChecked();
  s.EmailAddresses = Trim(S(fEmailAddresses->text()));
  s.Attach = fAttach->isChecked();
  // A disabled box can still carry its tick, so the enabled state is asked for too. The same holds
  // for the sheet name and the expandable report below.
  s.EmailIfResultsFound = fEmailIfResults->isChecked() && fEmailIfResults->isEnabled();
  s.SheetByName = fNamedSheet->isChecked() && fNamedSheet->isEnabled();
  s.SheetName = S(fSheetName->text());
  // The box is only offered in the main mode, but its tick could remain from there, so the mode is
  // tested as well.
  s.ExpandableReport = fExpandable->isChecked() && fExpandable->isEnabled() && fMode == M::VastmereMain;
  s.FullExpand = fFullExpand->isChecked();
  s.ExpandLevel = fExpandLevel->value();
  s.ExportSingleFiles = fSingleFiles->isChecked();
  s.ExportFilesNode = fFilesNode->isChecked();
  s.ExportWithDate = fWithDate->isChecked();
  s.Append = fAppend->isChecked();
  s.ScanPaths = Trim(S(fPathEditDir->text()));
  s.UseSettings = fUseSettings->isChecked();
  s.SettingsPath = Trim(S(fSettingsPath->text()));
  s.ArchiveBitOnly = fArchive->isChecked() && fMode == M::VastmereMain;
  s.Exclude = fExclude->isChecked();
  s.ExcludePatterns = fExcludePatterns->Text();
  s.Include = fInclude->isChecked();
  s.IncludePatterns = fIncludePatterns->Text();
  s.HideSmallFolders = fHideSmall->isChecked();
  // Runs with each change in the fields, also while a size is half typed. Text that is no size
  // counts as 0 instead of ending the update with an exception.
  try {
    s.HideSmallFoldersSize = StrToSizeWithUnit(S(fHideSmallSize->text()), false);
  } catch (const Exception&) {
    s.HideSmallFoldersSize = 0;
  }
  s.SizeUnit = fSizeUnit->currentIndex();
  s.SortBy = S(fSortBy->currentText());
  s.IncludeSizeUnits = fIncludeUnits->isChecked();
  s.GroupScans = fGroupScans->isChecked();
  s.NoGui = fNoGui->isChecked();
  s.TitleChecked = fTitleCheck->isChecked();
  s.Title = S(fTitle->text());
  s.Compare = fCompare->isChecked();
  s.ComparePath = Trim(S(fComparePath->text()));
  s.ListSeparator = fListSeparator->currentIndex();
  s.EmptyTrash = fEmptyTrash->isChecked();
  s.CustomParameters = S(fCustom->text());
  // In the other modes the file operation keeps its default, so no operation from a hidden page
  // gets into the command line.
  if (fMode == M::VastmereFileSearch || fMode == M::TallowmarkDataLifeCycle) fMoveOptions->AssignTo(s.FileOperation);
  s.LifeTimeDays = fLifeTimeDays->value();
  s.LifeTimeDateType = fLifeTimeDateType->currentIndex();
  s.LifeTimePatterns = fLifeTimePatterns->Text();
  return s;
}

// Writes the settings into the widgets. The counter is raised for the whole time, so the many
// change signals do not build command lines from half the values; ApplyFieldRules at the end does
// it once.
void TSchedulerForm::ApplySettings(const TTaskSettings& s) {
  ++fUpdating;
  for (size_t i = 0; i < kTaskExportCount; ++i) {
    fExports[i].Check->setChecked(s.Exports[i].Checked);
    fExports[i].Path->setText(Q(s.Exports[i].Path));
  }
  fEmail->setChecked(s.Email);
  fEmailAddresses->setText(Q(s.EmailAddresses));
  fAttach->setChecked(s.Attach);
  fEmailIfResults->setChecked(s.EmailIfResultsFound);
  (s.SheetByName ? fNamedSheet : fAutoSheet)->setChecked(true);
  // With a generated sheet name the field keeps its text, so a name typed earlier is still there
  // when the user switches back.
  if (s.SheetByName) fSheetName->setText(Q(s.SheetName));
  fExpandable->setChecked(s.ExpandableReport);
  (s.FullExpand ? fFullExpand : fExpandToLevel)->setChecked(true);
  // The level is wider than the spin box can hold: 3000000000 becomes 2147483647, and a negative
  // level becomes 0.
  fExpandLevel->setValue(static_cast<int>(std::clamp<int64_t>(s.ExpandLevel, 0, 2147483647)));
  fSingleFiles->setChecked(s.ExportSingleFiles);
  fFilesNode->setChecked(s.ExportFilesNode);
  fWithDate->setChecked(s.ExportWithDate);
  (s.Append ? fAppend : fOverwrite)->setChecked(true);
  fPathEditDir->setText(Q(s.ScanPaths));
  fUseSettings->setChecked(s.UseSettings);
  fSettingsPath->setText(Q(s.SettingsPath));
  fArchive->setChecked(s.ArchiveBitOnly);
  fExclude->setChecked(s.Exclude);
  fExcludePatterns->SetText(s.ExcludePatterns);
  fInclude->setChecked(s.Include);
  fIncludePatterns->SetText(s.IncludePatterns);
  fHideSmall->setChecked(s.HideSmallFolders);
  fHideSmallSize->setText(Q(TSizeFormat::Default().Format(s.HideSmallFoldersSize)));
  // A unit without an entry in the list leaves the present choice as it is.
  if (s.SizeUnit >= 0 && s.SizeUnit < fSizeUnit->count()) fSizeUnit->setCurrentIndex(s.SizeUnit);
  // A sorting the list does not offer is added to it. Otherwise the combo box would keep another
  // title, and saving would change the sorting of the task.
  if (int index = fSortBy->findText(Q(s.SortBy)); index >= 0) {
    fSortBy->setCurrentIndex(index);
  } else if (!s.SortBy.empty()) {
    fSortBy->addItem(Q(s.SortBy));
    fSortBy->setCurrentIndex(fSortBy->count() - 1);
  }
  fIncludeUnits->setChecked(s.IncludeSizeUnits);
  fGroupScans->setChecked(s.GroupScans);
  fNoGui->setChecked(s.NoGui);
  fTitleCheck->setChecked(s.TitleChecked);
  fTitle->setText(Q(s.Title));
  fCompare->setChecked(s.Compare);
  fComparePath->setText(Q(s.ComparePath));
  // Bounds the index to the six entries of the list, of which 0 is the default separator.
  fListSeparator->setCurrentIndex(std::clamp(s.ListSeparator, 0, 5));
  fEmptyTrash->setChecked(s.EmptyTrash);
  fCustom->setText(Q(s.CustomParameters));
  if (fMode == M::VastmereFileSearch || fMode == M::TallowmarkDataLifeCycle) fMoveOptions->Apply(s.FileOperation);
  fLifeTimeDays->setValue(static_cast<int>(s.LifeTimeDays));
  fLifeTimeDateType->setCurrentIndex(std::clamp(s.LifeTimeDateType, 0, 2));
  fLifeTimePatterns->SetText(s.LifeTimePatterns);
  // Read, not clicked: a mail without "-ATTACH" stays without attachments.
  fAttach->setEnabled(s.AttachEnabled());
  // The box is already enabled here if it may be. ApplyFieldRules therefore sees no change from
  // disabled to enabled and does not tick it on its own.
  fAttach->setChecked(s.Attach && s.AttachEnabled());
  --fUpdating;
  // Must follow the lowering of the counter, because it returns at once while fUpdating is set.
  ApplyFieldRules();
}

// Shows the file name of the program without its folder, followed by the arguments as they are
// given. CopyCommandLine works on this text, so the two have to fit together.
void TSchedulerForm::UpdateMemo(const std::string& pCommandLine) {
  const std::string exe = fTaskExecutable.empty() ? TSystem::GetExecutingFile() : fTaskExecutable;
  fCommandLineMemo->setPlainText(Q(FileNameOf(exe) + pCommandLine));
}

// Building also refreshes the text on the command line page, so the line shown and the line
// returned are the same.
std::string TSchedulerForm::BuildCommandLine() {
  const std::string line = TTaskCommandLine::Build(Settings(), fMode);
  UpdateMemo(line);
  return line;
}

// Takes over a stored line. When the list page is open, UpdateView does not build a line from the
// fields, and the text stored here stays valid until the page changes.
void TSchedulerForm::SetCommandLine(const std::string& pCommandLine) {
  fCurrentCommandLine = pCommandLine;
  ReadCommandLine(pCommandLine);
}

void TSchedulerForm::ReadCommandLine(const std::string& pCommandLine) {
  // Starts from the fields as they are, since Read may leave alone what the line does not name.
  // Size unit and sorting are then reset to the options, so that a line without these switches
  // does not inherit the choice made for the previous task.
  TTaskSettings s = Settings();
  if (Ref<TKIVVedoZaredGlobalOptions> options = Options()) {
    const auto unit = static_cast<int>(options->GetSizeUnit());
    s.SizeUnit = unit < 6 ? unit : 5;
    const std::string title = TMetaDataHelperEx::GetDisplayName(options->GetSortBy());
    // The sorting of the options counts only if this mode's list offers it; otherwise "Size" is
    // used.
    s.SortBy = fSortBy->findText(Q(title)) >= 0 ? title : "Size";
  } else {
    s.SizeUnit = 5;
    s.SortBy = "Size";
  }
  TTaskCommandLine::Read(pCommandLine, fMode, s);
  ApplySettings(s);
  // ApplySettings has just shown a line rebuilt from the fields. This puts the text that was read
  // back on display.
  UpdateMemo(pCommandLine);
}

// ---- Field rules

void TSchedulerForm::ApplyFieldRules() {
  // Enables, shows and clears controls depending on the boxes that are ticked, then updates the
  // view once. The guard matters because ticking boxes below fires signals that lead back here.
  if (fUpdating) return;
  ++fUpdating;
  const TTaskSettings s = Settings();
  const bool email = fEmail->isChecked();
  for (const TTaskExportInfo& info : TaskExports()) {
    const TExportRow& row = fExports[static_cast<size_t>(info.Export)];
    // A path field is visible only while its export is ticked. Its text is kept when the box is
    // cleared, so it is back when the export is ticked again.
    row.Path->setEnabled(row.Check->isChecked());
    row.Path->setVisible(row.Check->isChecked());
    // With an email the file need not be kept, so the field says that its path is optional. The
    // XML, index and path list exports do not get this hint.
    const bool hinted = email && info.Export != E::XML && info.Export != E::SQLite && info.Export != E::ExportPathsList;
    row.Path->setPlaceholderText(hinted ? kOptionalHint : "");
  }
  const bool excel = ExportCheckBox(E::Excel)->isChecked();
  // More than looks: Settings ignores the expandable report and the sheet name while their
  // controls are disabled, so these lines also decide what reaches the command line.
  fExpandable->setEnabled(excel);
  fAutoSheet->setEnabled(excel);
  fNamedSheet->setEnabled(excel);
  fSheetName->setEnabled(excel && fNamedSheet->isChecked());
  fSheetName->setVisible(fNamedSheet->isEnabled() && fNamedSheet->isChecked());
  fAppend->setEnabled(s.AppendEnabled());
  fOverwrite->setEnabled(s.AppendEnabled());
  // The state before the rule is needed to recognise the change. Attachments are ticked only at
  // the moment they become possible; after that, a tick removed by the user stays removed.
  const bool attachWasEnabled = fAttach->isEnabled();
  TTaskSettings withMail = s;
  withMail.Email = email;
  fAttach->setEnabled(withMail.AttachEnabled());
  if (!attachWasEnabled && fAttach->isEnabled()) fAttach->setChecked(true);
  // Without an email both dependent options lose their tick, and they start unticked when email is
  // switched on again.
  if (!email) {
    fAttach->setChecked(false);
    fEmailIfResults->setChecked(false);
  }
  fEmailAddresses->setEnabled(email);
  fEmailAddresses->setVisible(email);
  fEmailIfResults->setEnabled(email);
  fSettingsPath->setEnabled(fUseSettings->isChecked());
  fTitle->setEnabled(fTitleCheck->isChecked());
  fIncludePatterns->setEnabled(fInclude->isChecked());
  fExcludePatterns->setEnabled(fExclude->isChecked());
  fHideSmallSize->setEnabled(fHideSmall->isChecked());
  fComparePath->setEnabled(fCompare->isChecked());
  fComparePath->setVisible(fCompare->isChecked());
  --fUpdating;
  UpdateView();
}

void TSchedulerForm::EmailClick() {
  // Proposes the recipient from the options, but only into an empty field, so typed addresses are
  // not replaced. The field rules run in any case.
  if (fEmail->isChecked() && Trim(S(fEmailAddresses->text())).empty())
    if (Ref<TKIVVedoZaredGlobalOptions> options = Options())
      if (Ref<IMail> mail = options->GetMail()) fEmailAddresses->setText(Q(mail->GetMailTo()));
  ApplyFieldRules();
}

// Completes a path when the user leaves its field: a folder gets a file name, and a name without a
// fitting extension gets the default one. An empty field stays empty, which is allowed with an
// email.
void TSchedulerForm::ExportPathExit(TTaskExport pExport) {
  QLineEdit* edit = ExportPathEdit(pExport);
  std::string path = Trim(S(edit->text()));
  if (path.empty()) return;
  // Both an existing folder and a path ending in a slash count as a folder. "/reports/" becomes
  // "/reports/" plus the application title and "Export", with "File Search" in between for a
  // search.
  if (IsFolder(path) || path.back() == '/')
    path = IncludeTrailingChar(path, '/') + GetApplicationTitle() + " " +
           (fMode == M::VastmereFileSearch ? "File Search " : "") + "Export";
  const std::string extension = TaskExportInfo(pExport).DefaultExtension;
  const std::string name = FileNameOf(path);
  // Compares the end of the name with the dot and the default extension; std::min keeps the start
  // inside a short name. With the default "xlsx", "usage.v2" is compared by its last five
  // characters "ge.v2", does not fit, and becomes "usage.v2.xlsx".
  if (name.find('.') == std::string::npos || !SameText(name.substr(name.size() - std::min(name.size(), extension.size() + 1)), "." + extension)) {
    // A name that already has an extension of its kind keeps it; anything else gets the default.
    const bool chart = TaskExportInfo(pExport).Chart;
    const std::string lower = LowerCaseText(name);
    // Lists the other accepted endings for each kind of export: four image formats for a chart,
    // txt and csv for text, xlsx and xls for Excel, htm for HTML. A text export named "out.csv"
    // keeps its name.
    const bool fits = chart ? (TextEndsWith(lower, ".png") || TextEndsWith(lower, ".jpg") || TextEndsWith(lower, ".jpeg") ||
                               TextEndsWith(lower, ".bmp"))
                            : pExport == E::Text ? (TextEndsWith(lower, ".txt") || TextEndsWith(lower, ".csv"))
                                                 : pExport == E::Excel ? (TextEndsWith(lower, ".xlsx") || TextEndsWith(lower, ".xls"))
                                                                       : pExport == E::HTML ? TextEndsWith(lower, ".htm") : false;
    if (!fits) path += "." + extension;
  }
  // Writes only a changed text, so the field sends no needless change signal.
  if (path != S(edit->text())) edit->setText(Q(path));
}

// Shows the message first and then opens the page where the entry is missing. The result is always
// false, so a check can report and fail with a single return.
bool TSchedulerForm::Warn(const std::string& pText, int pPage) {
  TDialog::Show(pText, TKivDialogType::dtWarning, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  SelectPage(pPage);
  return false;
}

// Stops at the first problem, so the user sees one message at a time. The fields are only read
// here; the same checks serve saving, testing the line and writing a script.
bool TSchedulerForm::ValidateSettings() {
  const TTaskSettings s = Settings();
  const bool search = fMode == M::VastmereFileSearch, lifeCycle = fMode == M::TallowmarkDataLifeCycle;
  for (const std::string* value : {&s.Title, &s.IncludePatterns, &s.ExcludePatterns, &s.ScanPaths, &s.CustomParameters, &s.SheetName,
                                    &s.FileOperation.Destination, &s.FileOperation.LogFileName, &s.FileOperation.UndoScriptName})
    if (std::string reason = TTaskCommandLine::CheckValue(*value); !reason.empty()) return Warn(reason, pgExport);
  // A file search may go without paths; the other modes need at least one.
  if (s.ScanPaths.empty() && !search) return Warn("No path to scan specified.", pgOptions);
  if (s.Email) {
    std::string addresses = s.EmailAddresses;
    // The field accepts commas and semicolons. They are made the same before the check, as Build
    // does when it writes the line.
    ReplaceAll(addresses, ",", ";");
    if (addresses.empty() || !TMail::IsValidAddress(addresses, true, true)) return Warn("No or invalid Email address selected.", pgExport);
  }
  if (!s.Email) {
    // Each of these exports needs a file of its own when no email is sent; the text names the one
    // that lacks its path.
    const std::pair<E, const char*> needed[] = {
        {E::Excel, "No path and filename for Excel export specified."}, {E::HTML, "No path and filename for HTML export specified."},
        {E::Text, "No path and filename for Text export specified."}, {E::XML, "No path and filename for XML export specified."},
        {E::SQLite, "No path and filename for index file export specified."}, {E::PDF, "No path and filename for PDF export specified."},
        {E::ExportPathsList, "No path and filename for path list export specified."}};
    for (const auto& [e, text] : needed)
      if (s.Export(e).Checked && s.Export(e).Path.empty()) return Warn(text, pgExport);
  }
  // A warning, not a barrier: whatever the answer, the checks go on. It is asked only if there is
  // an email page that could be opened.
  if (s.Email && fEmailPage)
    if (Ref<TKIVVedoZaredGlobalOptions> options = Options())
      if (Ref<ISmtpTransportSettings> transport = options->GetMailTransportSettings(); transport && !transport->IsValid())
        if (TDialog::Show("The SMTP settings you configured are not correct or incomplete.\r\n\r\n" + transport->ErrorMessage() +
                              "\r\n\r\nWould you like to configure the SMTP settings now?",
                          TKivDialogType::dtWarning, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                          TKivDialogResult::drYes) == TKivDialogResult::drYes)
          fEmailPage->ShowEmailPage();
  // Charts may lack a path if there is an email, an Excel or a PDF export; the three statistics
  // below may lack one only with an email or an Excel export.
  const bool excel = s.Export(E::Excel).Checked, pdf = s.Export(E::PDF).Checked;
  if (!s.Email && !excel && !pdf)
    for (E e : {E::PieChart, E::BarChart, E::TreeMap, E::HistoryChart, E::AgeOfFiles, E::UsersChart, E::UsersPieChart,
                E::ExtensionsChart, E::ExtensionsPieChart})
      if (s.Export(e).Checked && s.Export(e).Path.empty()) return Warn("No path and filename for chart export specified.", pgExport);
  if (!s.Email && !excel) {
    if (s.Export(E::ExtensionsList).Checked && s.Export(E::ExtensionsList).Path.empty())
      return Warn("No path and filename to export the statistics on file types specified.", pgExport);
    if (s.Export(E::UsersList).Checked && s.Export(E::UsersList).Path.empty())
      return Warn("No path and filename to export the statistics on usernames specified.", pgExport);
    if (s.Export(E::TopFilesList).Checked && s.Export(E::TopFilesList).Path.empty())
      return Warn("No path and filename to export the top 100 list specified.", pgExport);
  }
  if (s.TitleChecked && s.Title.empty()) return Warn("No title for the report specified.", pgAdvanced);
  if (s.Compare && s.ComparePath.empty()) return Warn("No saved report for comparison specified.", pgAdvanced);
  if (s.Exclude && s.ExcludePatterns.empty()) return Warn("No pattern to exclude specified.", pgOptions);
  if (s.Include && s.IncludePatterns.empty()) return Warn("No pattern to filter specified.", pgOptions);
  if (search || lifeCycle) {
    // These four operations need a destination: a folder, an archive or a command. For the others
    // an empty destination is accepted.
    const TFileOperationType op = s.FileOperation.OperationType;
    if ((op == TFileOperationType::MoveOperation || op == TFileOperationType::CopyOperation || op == TFileOperationType::ZipOperation ||
         op == TFileOperationType::ExecOperation) &&
        s.FileOperation.Destination.empty())
      return Warn("No destination path has been specified.", pgFileOperation);
    // A search without a file operation must at least export something, or the task would have no
    // result.
    if (op == TFileOperationType::NoOperation && !s.AnyExport())
      return Warn("No export or file operation selected.\r\n\r\nPlease note that you have to select at least one type of export "
                  "(\"Export\" tab) or a file operation (\"File Operation\" tab).",
                  pgExport);
  } else if (!s.AnyExport() && !ContainsText(s.CustomParameters, "CREATESNAPSHOT", true) && !s.EmptyTrash) {
    // Outside the search and lifecycle modes some export is needed, unless the custom parameters
    // contain CREATESNAPSHOT or the trash is to be emptied: these give the task something to do by
    // themselves.
    return Warn("No export type selected.\r\n\r\nPlease note that you have to select at least one type of export (\"Export\" tab).",
                pgExport);
  }
  return true;
}

// ---- Schedule

void TSchedulerForm::UpdateScheduleEnabling() {
  // Each field follows the button beside it. The monthly fields need two ticks: "Monthly" and the
  // matching one of the two inner buttons.
  fDailySpin->setEnabled(fDaily->isChecked());
  fWeeklyCombo->setEnabled(fWeekly->isChecked());
  fMonthDay->setEnabled(fMonthly->isChecked());
  fMonthWeek->setEnabled(fMonthly->isChecked());
  fMonthDays->setEnabled(fMonthly->isChecked() && fMonthDay->isChecked());
  fMonthWeekCombo->setEnabled(fMonthly->isChecked() && fMonthWeek->isChecked());
  fMonthWeekDays->setEnabled(fMonthly->isChecked() && fMonthWeek->isChecked());
}

// Turns the schedule page into a trigger. What the page cannot show comes from fLoadedTrigger, the
// trigger of the task being edited, as long as the kind of schedule is still the same.
TTriggerOptions TSchedulerForm::BuildTriggerOptions() const {
  T type;
  if (fOnce->isChecked()) type = T::TASK_TIME_TRIGGER_ONCE;
  else if (fDaily->isChecked()) type = T::TASK_TIME_TRIGGER_DAILY;
  else if (fWeekly->isChecked()) type = T::TASK_TIME_TRIGGER_WEEKLY;
  else if (fMonthly->isChecked()) {
    // "Monthly" alone is no trigger type; the inner button decides between days of the month and
    // days of certain weeks.
    if (fMonthDay->isChecked()) type = T::TASK_TIME_TRIGGER_MONTHLYDATE;
    else if (fMonthWeek->isChecked()) type = T::TASK_TIME_TRIGGER_MONTHLYDOW;
    else throw ENotImplemented("None of the monthly Schedule Task options (on day X, every Xth week) is checked!");
  } else {
    throw ENotImplemented("None of the Schedule Task options (once, daily, weekly) is checked!");
  }
  uint32_t daysOfMonth = 0, daysOfWeek = 0, weeks = 0;
  // Bit i stands for day i + 1: with day 1 and day 15 ticked the value is 1 + 16384 = 16385. Day
  // 31 uses bit 30, so the 32 bits are enough.
  for (int i = 0; i < fMonthDays->count(); ++i)
    if (fMonthDays->Checked(i)) daysOfMonth |= 1u << i;
  // The weekly schedule offers a single day in its combo box, the monthly one a row of boxes. An
  // index outside the table gives no day at all.
  if (type == T::TASK_TIME_TRIGGER_WEEKLY) {
    const int index = fWeeklyCombo->currentIndex();
    daysOfWeek = index >= 0 && index < 7 ? kWeekDayBits[index] : 0;
  } else {
    for (int i = 0; i < fMonthWeekDays->count(); ++i)
      if (fMonthWeekDays->Checked(i)) daysOfWeek |= 1u << i;
  }
  // "Third" has index 2 and gives 4.
  if (fMonthWeekCombo->currentIndex() >= 0) weeks = 1u << fMonthWeekCombo->currentIndex();
  uint32_t interval = static_cast<uint32_t>(fDailySpin->value());
  // 4095 has the lowest twelve bits set, one for each month.
  uint32_t months = 4095;
  // What the page cannot show stays as the edited task had it: its months, its week interval,
  // and the several days of a weekly task whose day the user did not choose again.
  if (fLoadedTrigger && fLoadedTrigger->TriggerType == type) {
    if (type == T::TASK_TIME_TRIGGER_MONTHLYDATE || type == T::TASK_TIME_TRIGGER_MONTHLYDOW)
      months = fLoadedTrigger->TriggerMonthsOfYear;
    if (type == T::TASK_TIME_TRIGGER_WEEKLY) {
      // The page has no field for the week interval, so the stored one is kept. A stored 0 becomes
      // 1, since repeating every 0 weeks has no meaning.
      interval = std::max(1u, fLoadedTrigger->TriggerInterval);
      if (!fWeekDayChosen) daysOfWeek = fLoadedTrigger->TriggerDaysOfWeek;
    }
    // The combo box can show only one week. If the task had the first and the third, which is 5,
    // the set stays while "First" is shown, because 5 & 1 is not 0; choosing "Second" gives 5 & 2
    // = 0, and only the 2 is used.
    if (type == T::TASK_TIME_TRIGGER_MONTHLYDOW && fLoadedTrigger->TriggerWeeksOfMonth != 0 &&
        (fLoadedTrigger->TriggerWeeksOfMonth & weeks))
      weeks = fLoadedTrigger->TriggerWeeksOfMonth;
  } else if (type == T::TASK_TIME_TRIGGER_WEEKLY) {
    // For a new weekly schedule interval still holds the value of the daily field, which does not
    // apply here.
    interval = 1;
  }
  // Seconds are dropped, as the field shows hours and minutes only.
  const QTime time = fStartTime->time();
  return TTriggerOptions::Create(type, ToDateTime(fStartDate->date()), EncodeTime(time.hour(), time.minute(), 0, 0), interval,
                                 daysOfMonth, weeks, daysOfWeek, months, 0, 0, 0);
}

void TSchedulerForm::LoadTriggerOptions(const TTriggerOptions& pOptions) {
  // Found before anything on the page is changed, so an unknown type throws and leaves the fields
  // as they were.
  QRadioButton* radio = TriggerRadio(pOptions.TriggerType);
  if (!radio) throw EUnknownEnumException("Unknown enumerator of type TTaskTriggerType:" + std::to_string(static_cast<int>(pOptions.TriggerType)));
  if (pOptions.TriggerType == T::TASK_TIME_TRIGGER_MONTHLYDATE || pOptions.TriggerType == T::TASK_TIME_TRIGGER_MONTHLYDOW)
    fMonthly->setChecked(true);
  // For the monthly types this ticks the inner button; the outer one had to be ticked separately
  // just before.
  radio->setChecked(true);
  const TDateTimeParts time = DecodeDateTime(pOptions.TriggerTime);
  fStartTime->setTime(QTime(time.Hour, time.Minute));
  fStartDate->setDate(ToQDate(pOptions.TriggerDate));
  switch (pOptions.TriggerType) {
  case T::TASK_TIME_TRIGGER_DAILY: fDailySpin->setValue(static_cast<int>(std::max(1u, pOptions.TriggerInterval))); break;
  case T::TASK_TIME_TRIGGER_WEEKLY:
    // Only a trigger with exactly one day matches an entry. With several days, such as Monday and
    // Wednesday, which is 10, the combo box stays where it is, and BuildTriggerOptions keeps the
    // 10 until the user chooses a day.
    for (int i = 0; i < 7; ++i)
      if (pOptions.TriggerDaysOfWeek == kWeekDayBits[i]) fWeeklyCombo->setCurrentIndex(i);
    break;
  case T::TASK_TIME_TRIGGER_MONTHLYDATE:
    // Sets all boxes, cleared ones included, so no day of a previously loaded task remains.
    for (int i = 0; i < fMonthDays->count(); ++i)
      fMonthDays->SetChecked(i, pOptions.TriggerDaysOfMonth & (1u << i));
    break;
  case T::TASK_TIME_TRIGGER_MONTHLYDOW: {
    // Starts with "First", which also stands for a combination of weeks that the combo box cannot
    // show.
    int week = 0;
    for (int i = 1; i < 5; ++i)
      if (pOptions.TriggerWeeksOfMonth == (1u << i)) week = i;
    fMonthWeekCombo->setCurrentIndex(week);
    for (int i = 0; i < fMonthWeekDays->count(); ++i)
      fMonthWeekDays->SetChecked(i, pOptions.TriggerDaysOfWeek & (1u << i));
    break;
  }
  default: break;
  }
  // Remembers the whole trigger for BuildTriggerOptions. The mark for a chosen day is cleared with
  // it, so the stored days hold until the user picks another.
  fLoadedTrigger = pOptions;
  fWeekDayChosen = false;
  UpdateScheduleEnabling();
}

void TSchedulerForm::ProposeStart() {
  const TDateTime start = TDateUtils::NextFullHour(Now());
  // Date and hour come from the same value, so a proposal that falls after midnight also moves to
  // the next day.
  fStartDate->setDate(ToQDate(start));
  fStartTime->setTime(QTime(DecodeDateTime(start).Hour, 0));
}

// Makes the proposed name from the product, the kind of trigger and its start, for example to tell
// a daily from a weekly task. It reads the schedule page, so it throws if no kind of schedule is
// ticked.
std::string TSchedulerForm::GetDefaultTaskName() const {
  const TTriggerOptions trigger = BuildTriggerOptions();
  return Format("%s (%s %s %s)", {ProductName(), TriggerTypeToKey(trigger.TriggerType), TDateUtils::GetPrefixByDate(trigger.TriggerDate),
                                  TDateUtils::GetPrefixByTime(trigger.TriggerTime)});
}

bool TSchedulerForm::ValidateTask() {
  if (!ValidateSettings()) return false;
  // The schedule is checked only if its page is available; a window that hides it for a post-scan
  // action needs no start time.
  if (!ListViewNavigation()->MenuItems().GetItem(pgSchedule)->GetVisible()) return true;
  // Only a monthly schedule can be incomplete: it needs at least one ticked day, and the variant
  // by weeks also needs a week. The other kinds start out as complete.
  bool complete = !fMonthly->isChecked();
  if (fMonthly->isChecked() && fMonthDay->isChecked())
    for (int i = 0; i < fMonthDays->count(); ++i) complete |= fMonthDays->Checked(i);
  if (fMonthly->isChecked() && fMonthWeek->isChecked() && fMonthWeekCombo->currentIndex() >= 0)
    for (int i = 0; i < fMonthWeekDays->count(); ++i) complete |= fMonthWeekDays->Checked(i);
  if (!complete) return Warn("The scheduling options are incomplete.", pgSchedule);
  // The start must lie in the future for edited tasks too, so an old start date has to be moved
  // before the task can be saved.
  if (BuildTriggerOptions().Start() < Now()) return Warn("The configured start date/time is in the past.", pgSchedule);
  return true;
}

void TSchedulerForm::Save() {
  if (!ValidateTask()) {
    // Makes sure that a failed check in a post-scan mode cannot be taken for the accepted result
    // 1.
    if (fMode == M::TallowmarkReporting || fMode == M::TallowmarkDataLifeCycle) setResult(0);
    return;
  }
  if (fMode == M::VastmereMain || fMode == M::VastmereFileSearch) {
    SaveTask();
  } else if (fMode != M::TallowmarkDataLifeCycle || fMoveOptions->VerifyOperationSettings()) {
    // Ends the dialog with 1, the one result for which ShowScheduler returns the command line. A
    // lifecycle rule must pass the check of the file operation frame first.
    done(1);
  }
}

// Repeats the question until the account is accepted or the user gives up; 1 means accepted, and
// the callers treat any other value as a cancel.
int TSchedulerForm::QueryTaskCredentials(TTaskCredentials& pCredentials, bool pAskForName) {
  for (;;) {
    // Proposes the current account on the first pass and again after a rejected one, because the
    // name is cleared below.
    if (pCredentials.UserName.empty()) pCredentials.UserName = CurrentUser();
    if (CredentialsQuery(pCredentials, pAskForName) != 1) return 2;
    const uint32_t code = TScheduler::CheckAccount(pCredentials.UserName, pCredentials.Password);
    if (code == 0) return 1;
    const TKivDialogResult answer =
        TDialog::Show(TScheduler::AccountErrorText(code, pCredentials.UserName), "Please enter a valid user name and password.",
                      TKivDialogType::dtWarning, {TKivDialogButton::dbOk, TKivDialogButton::dbCancel}, TKivDialogResult::drOk);
    // Overwrites the characters before clear(), which would only set the length to 0. The user
    // then types both name and password again.
    explicit_bzero(pCredentials.Password.data(), pCredentials.Password.size());
    pCredentials.Password.clear();
    pCredentials.UserName.clear();
    if (answer != TKivDialogResult::drOk) return static_cast<int>(answer);
  }
}

// Stores the fields as a new task or as an update of fEditingTaskName. The questions come first
// and can each end the method with nothing written; the window is reset only after the task has
// been stored.
void TSchedulerForm::SaveTask() {
  const bool admin = TSystem::IsAdministrator();
  std::string name = fEditingTaskName;
  if (!name.empty()) {
    Ref<IScheduledTask> existing = fTaskScheduler->FindTask(name);
    // An existing task with root's rights may be changed by root only. The test comes before the
    // account is asked for, so nobody types a password in vain.
    if (existing && existing->GetRunsWithHighestPrivileges() && !admin) {
      TDialog::ShowError("Task cannot be updated",
                         FormatPlaceholders("This task was created with elevated rights and can only be updated using a user "
                                            "account that has root rights.\r\n\r\nPlease run {0} as root to update this task.",
                                            {ProductName()}),
                         TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk, {});
      return;
    }
  } else {
    name = GetDefaultTaskName();
  }
  // The password starts empty, and highest privileges are proposed when the program itself runs as
  // root.
  TTaskCredentials credentials{name, {}, {}, admin};
  if (QueryTaskCredentials(credentials, fEditingTaskName.empty()) != 1) return;
  // The password has been checked; nothing keeps it.
  const TWipeOnExit wipe{credentials.Password};
  // An edited task keeps its name: the dialog did not ask for one, so only a new task takes the
  // name from there.
  name = fEditingTaskName.empty() ? credentials.TaskName : fEditingTaskName;
  // The lines go into this user's crontab, which cron.allow or cron.deny may forbid.
  if (!TCrontab::MayUse(CurrentUser()) &&
      TDialog::Show(FormatPlaceholders("The user \"{0}\" may not use cron, which is required to execute tasks.\r\n\r\nPlease ask "
                                       "the administrator to list the user in \"/etc/cron.allow\" (or to remove it from "
                                       "\"/etc/cron.deny\").",
                                       {CurrentUser()}),
                    TKivDialogType::dtWarning, {TKivDialogButton::dbIgnore, TKivDialogButton::dbCancel},
                    TKivDialogResult::drCancel) != TKivDialogResult::drIgnore)
    return;
  if (fEmail->isChecked() && TScheduler::AccountName(credentials.UserName) != CurrentUser())
    TDialog::Show(Format("The task will use different user credentials than the currently logged in user. Some settings, such "
                         "as your current SMTP settings, may not be available for the task.\r\n\r\nPlease ensure that the "
                         "given user account has valid SMTP settings: Start %s under the task's user account, open the "
                         "options dialog and set up their SMTP settings.",
                         {ProductName()}),
                  TKivDialogType::dtWarning, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  const TTriggerOptions trigger = BuildTriggerOptions();
  const TTaskRunLevel runLevel = credentials.HighestPrivileges ? TTaskRunLevel::Admin : TTaskRunLevel::NoAdmin;
  const std::string commandLine = BuildCommandLine();
  const std::string program = fTaskExecutable.empty() ? TSystem::GetExecutingFile() : fTaskExecutable;
  try {
    // Looked up again because the questions above take time. If the edited task has disappeared in
    // the meantime, the branch below creates it anew under its name.
    Ref<IScheduledTask> task = fEditingTaskName.empty() ? nullptr : fTaskScheduler->FindTask(fEditingTaskName);
    if (task) {
      // The new values are set on the task first; Save then writes them together with the account.
      task->SetParameters(commandLine);
      task->SetTrigger(trigger);
      task->Save(credentials.UserName, credentials.Password);
      fEditingTaskName.clear();
      Information(Format("Task \"%s\" updated successfully.", {name}));
    } else {
      task = fTaskScheduler->CreateTask(TTaskCreationParameters::Create(name, program, commandLine, trigger, credentials.UserName,
                                                                        credentials.Password, runLevel));
      // Without a task there is nothing to confirm, and the fields stay as they are for another
      // try.
      if (!task) return;
      fEditingTaskName.clear();
      Information(Format("Task \"%s\" added successfully.", {name}));
    }
  } catch (const EOleSysError& e) {
    TDialog::ShowError(e);
    return;
  } catch (const EOSError& e) {
    TDialog::ShowError(e);
    return;
  } catch (const EInvalidArgumentValue& e) {
    TDialog::ShowError(e);
    return;
  } catch (const ENotImplemented& e) {
    TDialog::ShowError(e);
    return;
  }
  // Saved without a cron daemon: the task waits until one runs.
  if (TScheduler::StartScheduler() != 0)
    TDialog::Show("The task is saved, but no cron daemon runs on this computer, so it will not run until one does.",
                  "Install and start the package \"cron\" (or another cron daemon) to run scheduled tasks.",
                  TKivDialogType::dtWarning, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  // Forgets the months, intervals and days of the edited task, which would otherwise leak into the
  // next trigger of the same kind.
  fLoadedTrigger.reset();
  SetCommandLine({});
  // Goes back to the mode the program was started in, which its own command line tells by the
  // SEARCH switch.
  SetMode(TKivCommandLineSwitches::FindSwitch("SEARCH") ? M::VastmereFileSearch : M::VastmereMain);
  SelectPage(pgAllTasks);
}

// ---- The list of tasks

void TSchedulerForm::FillAllTasksList() {
  // With sorting on, each text that is set could move the row while the remaining columns are
  // still being filled. Sorting is switched back on when the list is complete.
  fTasksList->setSortingEnabled(false);
  fTasksList->clear();
  TScheduledTasks tasks;
  try {
    tasks = fTaskScheduler->GetTasks();
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    TDialog::ShowError(e);
    return;
  }
  for (const Ref<IScheduledTask>& task : tasks) {
    const bool search = task->GetParameters().find("SEARCH") != std::string::npos;
    // A search window lists the search tasks and the other modes list the rest.
    if (search != (fMode == M::VastmereFileSearch)) continue;
    auto* item = new QTreeWidgetItem(fTasksList);
    // The name is stored apart from the visible text, because the first column of an invalid task
    // shows its error message. SelectedTasks finds the task by this value.
    item->setData(0, Qt::UserRole, Q(task->GetName()));
    Ref<IValidate> valid = Query<IValidate>(task);
    // An invalid task stays in the list with the reason as its text, so it can be seen and
    // deleted; its other columns are not asked for.
    if (valid && !valid->IsValid()) {
      item->setText(0, Q(valid->ErrorMessage()));
      item->setToolTip(0, Q(valid->ErrorMessage()));
      item->setIcon(0, QIcon::fromTheme("dialog-warning"));
      continue;
    }
    const TDateTime next = task->GetNextRunTime();
    const std::string result = TaskResultText(task->GetLastTaskResult());
    item->setText(0, Q(task->GetName()));
    item->setText(1, Q(task->GetStateText()));
    item->setText(2, Q(result));
    item->setText(3, Q(task->GetTriggerDescription()));
    // 0 means that there is no next run, and the cell stays empty.
    item->setText(4, next != 0 ? Q(TDateUtils::DateTimeToString(next, TDateFormat::dfDateTimeShort, true)) : QString());
    item->setText(5, Q(task->GetParameters()));
    item->setText(6, Q(task->GetUserId()));
    // A task whose schedule cannot be described gets the warning icon.
    item->setIcon(0, QIcon::fromTheme(task->GetTriggerDescription().empty() ? "dialog-warning" : "appointment-new"));
    if (!task->GetEnabled()) item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    const std::string hint = "Name:                " + task->GetName() + "\nApplication:        " + task->GetApplicationName() +
                             "\nCommand line:  " + task->GetParameters() + "\nSchedule options: " + task->GetTriggerDescription() +
                             "\nUser name:        " + task->GetUserId() + "\nLast Status:       " + result +
                             "\nState:                " + (task->GetEnabled() ? "Activated" : "DEACTIVATED");
    for (int c = 0; c < 7; ++c) item->setToolTip(c, Q(hint));
  }
  fTasksList->setSortingEnabled(true);
}

std::vector<Ref<IScheduledTask>> TSchedulerForm::SelectedTasks() const {
  std::vector<Ref<IScheduledTask>> tasks;
  // Looks the tasks up by the stored name at the time of the call. A task that has been removed
  // since the list was filled is left out, so the result can be shorter than the selection.
  for (int i = 0; i < fTasksList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = fTasksList->topLevelItem(i);
    if (!item->isSelected()) continue;
    if (Ref<IScheduledTask> task = fTaskScheduler->FindTask(S(item->data(0, Qt::UserRole).toString()))) tasks.push_back(task);
  }
  return tasks;
}

// Loads the first selected task into the fields. With pCopy the same values are loaded, but the
// name is dropped, so that saving creates a second task.
void TSchedulerForm::EditTask(bool pCopy) {
  std::vector<Ref<IScheduledTask>> tasks = SelectedTasks();
  if (tasks.empty()) return;
  Ref<IScheduledTask> task = tasks.front();
  Ref<IValidate> valid = Query<IValidate>(task);
  if (valid && !valid->IsValid()) {
    TDialog::ShowError(valid->ErrorMessage(), TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return;
  }
  try {
    // Set before the fields are filled, because the updates on the way already show the name in
    // the header.
    fEditingTaskName = task->GetName();
    const std::string arguments = task->GetParameters();
    if (arguments.empty()) {
      fEditingTaskName.clear();
      return;
    }
    SetCommandLine(arguments);
    // The trigger comes after the command line and fills the schedule page, which the line does
    // not describe.
    LoadTriggerOptions(task->GetTriggerOptions());
    SelectPage(pgOptions);
    fPathEditDir->setFocus();
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    TDialog::ShowError(e);
  }
  if (pCopy) {
    // Without a name the window describes a new task, and SaveTask proposes a fresh name.
    fEditingTaskName.clear();
    UpdateView();
  }
}

void TSchedulerForm::DeleteTasks() {
  std::vector<Ref<IScheduledTask>> tasks = SelectedTasks();
  bool yesToAll = false;
  for (const Ref<IScheduledTask>& task : tasks) {
    if (!yesToAll) {
      TKivDialogButtons buttons = {TKivDialogButton::dbYes, TKivDialogButton::dbNo};
      // The answers for the whole selection are offered only if more than one task is selected.
      if (tasks.size() > 1) buttons = {TKivDialogButton::dbYes, TKivDialogButton::dbNo, TKivDialogButton::dbYesToAll, TKivDialogButton::dbNoToAll};
      const TKivDialogResult answer = TDialog::Show("Delete Scheduled Task", Format("Do you really want to delete the task '%s'?", {task->GetName()}),
                                                    TKivDialogType::dtConfirmation, buttons, TKivDialogResult::drNo);
      // "No to all" ends the loop, while a plain "no" leaves out just this task. Tasks already
      // confirmed have been deleted by then.
      if (answer == TKivDialogResult::drNoToAll) break;
      if (answer != TKivDialogResult::drYes && answer != TKivDialogResult::drYesToAll) continue;
      yesToAll = answer == TKivDialogResult::drYesToAll;
    }
    try {
      fTaskScheduler->DeleteTask(task->GetName());
    } catch (const std::exception& e) {
      // Stops at the first failure, so a cause they share is not reported once for each task.
      TDialog::ShowError(e);
      break;
    }
    // If the task open in the editor was deleted, its fields stay, but saving now creates a new
    // task.
    if (task->GetName() == fEditingTaskName) fEditingTaskName.clear();
  }
  FillAllTasksList();
}

void TSchedulerForm::RunOrStopTasks() {
  std::vector<Ref<IScheduledTask>> tasks = SelectedTasks();
  if (tasks.empty()) return;
  // The first task decides for the whole selection, as in the caption of the menu. Below, a task
  // that is already in the wanted state is left alone.
  const bool run = !tasks.front()->GetIsRunning();
  for (const Ref<IScheduledTask>& task : tasks) {
    try {
      if (run && !task->GetIsRunning()) task->Run();
      if (!run && task->GetIsRunning()) task->Stop();
    } catch (const std::exception& e) {
      TDialog::ShowError(e);
      // The remaining tasks are not touched after a failure, and no success is reported.
      return;
    }
  }
  if (run) Information(Format("Task \"%s\" executed successfully.", {tasks.back()->GetName()}));
  FillAllTasksList();
}

void TSchedulerForm::EnableOrDisableTasks() {
  std::vector<Ref<IScheduledTask>> tasks = SelectedTasks();
  if (tasks.empty()) return;
  // Takes the direction from the first task and applies it to all selected, so a mixed selection
  // ends up in one state. Unlike in RunOrStopTasks, a failure does not keep the following tasks
  // from being changed.
  const bool enable = !tasks.front()->GetEnabled();
  for (const Ref<IScheduledTask>& task : tasks) {
    try {
      task->SetEnabled(enable);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
      TDialog::ShowError(e);
    }
  }
  FillAllTasksList();
}

void TSchedulerForm::ImportTask(const std::string& pPath) {
  try {
    // Passes a limit of 4 << 20, which is 4194304 bytes.
    const std::string xml = settings_files::ReadWholeFile(pPath, 4 << 20);
    std::string name = FileNameOf(pPath);
    // Cuts the last extension only: "backup.v2.xml" proposes the name "backup.v2". A name that
    // begins with its only dot is left whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    // The command the task would run is shown before it is taken over.
    TTaskDefinition definition = TTaskDefinition::FromXml(xml);
    if (TDialog::Show("Take over this task?", definition.Command + definition.Arguments, TKivDialogType::dtConfirmation,
                      {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drNo) != TKivDialogResult::drYes)
      return;
    TTaskCredentials credentials{name, {}, {}, TSystem::IsAdministrator()};
    // Created right after the credentials, so it runs on each way out of this block, also when an
    // exception leaves it.
    const TWipeOnExit wipe{credentials.Password};
    if (QueryTaskCredentials(credentials, true) != 1) return;
    // Name, account and run level come from the dialog. Program, arguments and trigger are passed
    // empty, because the XML brings the task's own.
    fTaskScheduler->ImportTask(xml, TTaskCreationParameters::Create(
                                        credentials.TaskName, {}, {}, {}, credentials.UserName, credentials.Password,
                                        credentials.HighestPrivileges ? TTaskRunLevel::Admin : TTaskRunLevel::NoAdmin));
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    TDialog::ShowError(e);
  }
  FillAllTasksList();
}

void TSchedulerForm::ExportTask(const std::string& pPath) {
  std::vector<Ref<IScheduledTask>> tasks = SelectedTasks();
  if (tasks.empty()) return;
  try {
    // Writes the first selected task only, in the XML form that ImportTask reads.
    TKivFile::WriteAllText(pPath, tasks.front()->GetXml(), false);
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

void TSchedulerForm::ShowEventLog() {
  auto* viewer = new TEventLogViewer(this);
  // The viewer is not modal and deletes itself when closed, so no pointer to it is kept.
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
}

void TSchedulerForm::ShowCrontab() {
  std::string text;
  try {
    // Shows only this program's block of the crontab. If the crontab cannot be read, the error
    // text takes the place of the lines, and the message still appears.
    const std::vector<std::string> lines = TCrontab::BlockLines(TCrontab::Read());
    text = lines.empty() ? "The crontab holds no tasks of this program." : JoinStrings(lines, "\n");
  } catch (const std::exception& e) {
    text = e.what();
  }
  if (TScheduler::StartScheduler() != 0) text += "\n\nNo cron daemon runs on this computer.";
  Information(TCrontab::BeginMarker() + "\n" + text);
}

// ---- The command-line page

void TSchedulerForm::CopyCommandLine() {
  // Takes the selected text, or the whole line if nothing is selected.
  std::string text = S(fCommandLineMemo->textCursor().selectedText());
  if (text.empty()) text = S(fCommandLineMemo->toPlainText());
  const std::string exe = fTaskExecutable.empty() ? TSystem::GetExecutingFile() : fTaskExecutable;
  const std::string name = FileNameOf(exe);
  if (TextStartsWith(text, name)) ReplaceAll(text, name, exe);
  QApplication::clipboard()->setText(Q(text));
}

bool TSchedulerForm::SaveToScript(const std::string& pPath) {
  const std::string exe = fTaskExecutable.empty() ? TSystem::GetExecutingFile() : fTaskExecutable;
  try {
    // Mode 0700 lets the owner, and nobody else, read, change and start the script; without the
    // execute bit SaveScriptWithQuery could not run it.
    TKivFile::WriteAllText(pPath, TTaskCommandLine::ShellScript(exe, fCurrentCommandLine), false, 0700);
    return true;
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
    return false;
  }
}

void TSchedulerForm::SaveScriptWithQuery() {
  if (!ValidateSettings()) return;
  bool execute = false;
  const std::string path = ScriptQuery(GetApplicationTitle() + " task.sh", execute);
  // The order of the conditions matters: an empty path means cancelled and must not be written,
  // and a script that could not be saved must not be started.
  if (path.empty() || !SaveToScript(path) || !execute) return;
  if (!TProcess::Start(path, {}, false))
    TDialog::Show(Format("The script \"%s\" was saved but could not be started.", {path}), TKivDialogType::dtError,
                  {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

void TSchedulerForm::TestCommandLine() {
  if (!ValidateSettings()) return;
  const std::string exe = fTaskExecutable.empty() ? TSystem::GetExecutingFile() : fTaskExecutable;
  // Starts the program with the split argument list and without a shell, so quotes and special
  // characters arrive as the task would hand them over.
  TProcess::Start(exe, TTaskCommandLine::ToArgv(fCurrentCommandLine), false);
}

// ---- Entry point

std::string TSchedulerForm::ShowScheduler(QWidget* pOwner, const Ref<IEmailPage>& pEmailPage, int32_t pStartPage,
                                          const TScheduleDialogOptions& pOptions, TRootStates pRootStates) {
  // The mode is set before the command line is read, because it decides how the switches are
  // understood and which sort titles exist. The options path follows the line and so wins over the
  // one named in it.
  Ref<TSchedulerForm> form(new TSchedulerForm(pOwner));
  form->fEmailPage = pEmailPage;
  form->fRootStates = pRootStates;
  form->SetMode(pOptions.Mode);
  form->SetCommandLine(pOptions.CommandLine);
  if (!pOptions.OptionsPath.empty()) {
    form->fSettingsPath->setText(Q(pOptions.OptionsPath));
    form->fUseSettings->setChecked(true);
  }
  if (!pOptions.TaskExecutable.empty()) form->fTaskExecutable = pOptions.TaskExecutable;
  // After SetMode, which would otherwise show some of these pages again.
  for (int32_t page : pOptions.HidePages) form->HidePage(page);
  if (pOptions.Mode == M::VastmereFileSearch) {
    if (Ref<TKIVVedoZaredGlobalOptions> options = Options())
      form->fMoveOptions->Apply(options->GetLastUsedFileOperationOptions());
    // The last used details are filled in as a proposal, but the operation itself stays off until
    // the user chooses one.
    form->fMoveOptions->NoOperationRadioButton()->setChecked(true);
  }
  // Replaces whatever the date fields started with by a proposed start time.
  form->ProposeStart();
  if (form->fTaskExecutable.empty()) form->fTaskExecutable = TSystem::GetExecutingFile();
  const int result = form->ShowModalAt(pStartPage);
  // Only the post-scan modes end with 1. In the other modes saving stores the task itself, and the
  // caller gets an empty string, as it does after a cancel.
  return result == 1 ? form->BuildCommandLine() : std::string();
}

namespace {

// Lets code that knows only ISchedulerForm open the window; it adds the main form as the owner.
class TSchedulerFormService : public TInterfacedObject, public virtual ISchedulerForm {
public:
  std::string ShowScheduler(const Ref<IEmailPage>& pEmailPage, int32_t pStartPage, const TScheduleDialogOptions& pOptions,
                            TRootStates pRootStates) override {
    return TSchedulerForm::ShowScheduler(TKIVForm::MainForm(), pEmailPage, pStartPage, pOptions, pRootStates);
  }
};

} // namespace

void RegisterSchedulerForm() {
  // A registration made earlier is kept, so calling this more than once is harmless.
  if (!TKivGlobalContainer::IsRegistered<ISchedulerForm>())
    TKivGlobalContainer::RegisterType<ISchedulerForm, TSchedulerFormService>().AsSingleton();
}

} // namespace kiv
