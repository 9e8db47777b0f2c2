/*
 * Turns the parameter list into option changes, pending paths, opened scan files and registered
 * actions. HandleCommandLineSwitches first looks up the switches whose position does not matter,
 * then walks the parameters with one index that the handlers share and move past what they use.
 * PerformAtOnce queues the exports that belong to a scan file already opened, and
 * PerformActionsAtOnce writes them later. PrepareCommandlineTasks needs the walk to be finished,
 * since it decides by the number of paths and the requested media. Failures are gathered by Fail
 * into one exit code, and many of them let the walk go on.
 */
#include "app/commandline/Vastmere.CommandLine.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.h"
#include "export/Kiv.GlobalResource.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "lib/io/Kiv.PathUtils.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "columns/Kiv.ViewTypes.Columns.Media.h"
#include "lib/core/Kiv.SysUtils.h"
#include "options/Vastmere.Options.h"
#include "history/Vastmere.Ncdu.Json.h"
#include "history/Vastmere.XML.Parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv {

namespace {

TShellColumnId CommandLineVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which the bytes of non-ASCII text have where char is signed.
std::string CommandLineLower(std::string pText) {
  for (auto& c : pText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pText;
}

// Only pText is lowered, so pEnd has to be passed in lower case: "REPORT.CSV" ends with ".csv",
// but nothing with capitals in pEnd can match.
bool EndsWithText(const std::string& pText, const std::string& pEnd) {
  return pText.size() >= pEnd.size() && CommandLineLower(pText.substr(pText.size() - pEnd.size())) == pEnd;
}

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist or
// cannot be reached gives false.
bool CommandLineIsFolder(const std::string& pPath) {
  struct stat status {};
  return ::stat(pPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True for regular files and links to them. Folders, pipes and devices give false, as does an
// empty path.
bool IsFile(const std::string& pPath) {
  struct stat status {};
  return ::stat(pPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Gives the name without its dash and in lower case, the form the switch table uses. A parameter
// that is no switch gives an empty text, which the walk uses to tell targets from switches.
std::string SwitchName(const std::string& pParameter) {
  std::string name;
  if (!TCommandLine::IsSwitch(pParameter, &name)) return {};
  return CommandLineLower(name);
}

// The switches of the loop and those it steps over, with the parameters they take: 1 is the
// switch alone, 2 a value too; 0 marks a count the switch decides itself.
struct TSwitchInfo {
  // Must be lower case, since FindSwitchInfo compares it with a lowered name. The text is not
  // owned and is read as a C string, so it has to end with a null byte and outlive the table.
  const char* Name;
  // Read only for rows that are stepped over; the other switches move the index in their own
  // branch. The step is cut at the end of the line: "-PASSWORD" as the last parameter has 2 here
  // but only 1 left, so the index moves by 1.
  int Consumes;
  // Read before the loop, by the start-up or by a window: the loop only steps over it.
  bool SteppedOver = false;
};

// Built on the first call and constant afterwards. A name without a row is treated by the walk as
// an option name. A new row that is not stepped over needs its own branch there as well, or it
// reaches the last branch, which takes the next parameter as a value and drops it.
const std::vector<TSwitchInfo>& SwitchTable() {
  static const std::vector<TSwitchInfo> table = [] {
    // clang-format off
    std::vector<TSwitchInfo> switches = {
        // Read before the loop, by the start-up or the window.
        {"nosplash", 1, true}, {"nogui", 1, true}, {"embedding", 1, true}, {"install", 1, true}, {"uninstall", 1, true}, {"loop", 1, true},
        {"createsnapshot", 1, true}, {"none", 1, true}, {"savesettings", 1, true}, {"forgetsettings", 1, true}, {"installportable", 1, true},
        {"date", 1, true}, {"noadmin", 1, true}, {"emptyrecyclebin", 1, true}, {"?", 1, true}, {"help", 1, true}, {"version", 1, true},
        {"showauthgui", 1, true}, {"registerpackage", 1, true}, {"unregisterpackage", 1, true}, {"removecontextmenu", 1, true}, {"uninstallsurvey", 1, true},
        {"trackthreadpoolexhaustion", 1, true}, {"installcertificate", 1, true}, {"loadscan", 1, true}, {"noutf8bom", 1, true}, {"yes", 1, true},
        {"setadminflag", 2, true}, {"userfilter", 2, true}, {"exportdrivelist", 2, true}, {"exportdriveslist", 2, true}, {"language", 2, true},
        {"shortdateformat", 2, true}, {"options", 2, true}, {"username", 2, true}, {"password", 2, true}, {"encryptedpassword", 2, true},
        {"usecolumns", 2, true}, {"debugmode", 0, false}, {"debuglog", 0, false}, {"showwizard", 0, false}, {"showscandialog", 0, false},
        // Targets and scan files.
        {"scan", 0}, {"scandefault", 1}, {"open", 2}, {"compare", 2}, {"title", 2}, {"nooptions", 1},
        {"search", 1},
        // Exports.
        {"sheetname", 2}, {"xml", 0}, {"sqlite", 0}, {"indexfile", 0}, {"save", 0},
        {"text", 0}, {"print", 1}, {"exportfiles", 1}, {"exportedelements", 2},
        {"filesintree", 1}, {"expandablereport", 0}, {"exportpathslist", 0}, {"noheaders", 1}, {"noheader", 1}, {"nounits", 1},
        {"listseparator", 2}, {"exporttitle", 2}, {"closeafterexport", 2},
        // Views.
        {"piechart", 0}, {"chart", 0}, {"barchart", 0}, {"treemap", 0}, {"fileageschart", 0}, {"ageoffiles", 0},
        {"historychart", 0}, {"extensionschart", 0}, {"userschart", 0}, {"extensionspiechart", 0},
        {"userspiechart", 0}, {"topfileslist", 0}, {"extensionslist", 0}, {"userslist", 0},
        // Mail.
        {"email", 0}, {"subject", 2}, {"attach", 0},
        // Filters, expansion, sorting.
        {"filter", 2}, {"exclude", 2}, {"importpatterns", 2}, {"expand", 0}, {"hidesmallfolders", 0}, {"sortby", 2},
        // Modes.
        {"restricted", 0}, {"readonly", 0}, {"uilevel", 0}, {"disablerightselevation", 1}, {"aadapplicationid", 2},
        {"aadredirecturi", 2}, {"disablesharepointsitecollections", 2},
    };
    // clang-format on
    // The switches that write a medium's file or a format's, as their rows name them.
    for (const TOutputMedium& row : OutputMedia())
      if (!row.FileSwitch.empty()) switches.push_back({row.FileSwitch.data(), 0});
    return switches;
  }();
  return table;
}

// pName has to be lower case already, as SwitchName gives it. If a name has more than one row the
// first one counts. The pointer stays valid because the table is static and does not change.
const TSwitchInfo* FindSwitchInfo(const std::string& pName) {
  for (const auto& info : SwitchTable())
    if (pName == info.Name) return &info;
  return nullptr;
}

// The view switches and the presenters they export.
struct TViewSwitch {
  const char* Name;
  const char* Presenter;
};

// Two switches may lead to one presenter, as "piechart" and "chart" do. Code that collects
// presenters must therefore expect the same one twice.
const std::vector<TViewSwitch>& ViewSwitches() {
  static const std::vector<TViewSwitch> views = {
      {"piechart", "PieChart"},         {"chart", "PieChart"},
      {"barchart", "BarChart"},         {"treemap", "Treemap"},
      {"fileageschart", "AgeOfFilesChart"}, {"ageoffiles", "AgeOfFilesChart"},
      {"historychart", "HistoryChart"}, {"extensionschart", "ExtensionsMap"},
      {"userschart", "UsersMap"},       {"extensionspiechart", "ExtensionsPieChart"},
      {"userspiechart", "UsersPieChart"}, {"topfileslist", "TopFilesList"},
      {"extensionslist", "ExtensionsList"}, {"userslist", "UsersList"},
  };
  return views;
}

// The medium whose file the switch writes to the name after it.
std::optional<TMediaType> MediumOfFileSwitch(std::string_view pSwitch) {
  // Media without a file switch are skipped first, so an empty pSwitch cannot match one of them.
  for (TMediaType medium : AllMedia())
    if (!MediumOf(medium).FileSwitch.empty() && MediumOf(medium).FileSwitch == pSwitch) return medium;
  return std::nullopt;
}

std::vector<TMediaType> MediaList() { return {AllMedia().begin(), AllMedia().end()}; }

} // namespace

// An empty pReport is replaced by one that writes to the console, so Fail and Warn can call
// fReport without testing it. Information goes to standard output, warnings and errors to standard
// error; that keeps messages out of redirected output.
TCommandLineHandler::TCommandLineHandler(Ref<TGlobalOptions> pOptions, Ref<IScanRoots> pRoots, TReport pReport)
    : fOptions(std::move(pOptions)), fRoots(std::move(pRoots)), fReport(std::move(pReport)) {
  if (!fReport)
    fReport = [](TCommandLineMessageKind pKind, const std::string& pMessage) {
      if (pKind == TCommandLineMessageKind::cmkInformation)
        std::fprintf(stdout, "%s\n", pMessage.c_str());
      else
        std::fprintf(stderr, "%s%s\n", pKind == TCommandLineMessageKind::cmkWarning ? "Warning: " : "",
                     pMessage.c_str());
    };
}

// Taken from the switch table, so the list follows it without upkeep. The names are in lower case
// and have no dash.
const std::vector<std::string>& TCommandLineHandler::KnownSwitches() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> result;
    for (const auto& info : SwitchTable()) result.emplace_back(info.Name);
    return result;
  }();
  return names;
}

// An empty message changes the exit code without reporting anything, for callers that have no text
// of their own to add. Calling it does not stop the work; the caller decides whether to go on.
void TCommandLineHandler::Fail(TCommandLineExitCode pCode, const std::string& pMessage) {
  if (!pMessage.empty()) fReport(TCommandLineMessageKind::cmkError, pMessage);
  // A command-line error decides; otherwise the worst failure.
  if (pCode == TCommandLineExitCode::ceOk || fExitCode == TCommandLineExitCode::ceCommandLineError) return;
  // The larger number is the worse failure, except that a command-line error beats both others.
  // With the codes of the help text, 2 then 3 gives 3, 3 then 2 stays 3, and a 1 replaces either
  // and then stays.
  if (pCode == TCommandLineExitCode::ceCommandLineError || static_cast<int>(pCode) > static_cast<int>(fExitCode))
    fExitCode = pCode;
}

void TCommandLineHandler::Warn(const std::string& pMessage) { fReport(TCommandLineMessageKind::cmkWarning, pMessage); }

// Searches the whole line, so a switch counts even if it stands after the one being handled. Index
// 0 is the program's path and is left out.
bool TCommandLineHandler::Has(const std::string& pSwitch) const {
  const std::string wanted = CommandLineLower(pSwitch);
  for (size_t i = 1; i < fParams.size(); ++i)
    if (SwitchName(fParams[i]) == wanted) return true;
  return false;
}

// Looks a value up without moving the walk's index, so it can be used before the walk or to look
// ahead in it. The first occurrence decides: if that one has no value the result is empty, even
// when a later one has a value.
std::string TCommandLineHandler::PathAfter(const std::string& pSwitch) const {
  const std::string wanted = CommandLineLower(pSwitch);
  for (size_t i = 1; i < fParams.size(); ++i) {
    if (SwitchName(fParams[i]) != wanted) continue;
    if (i + 1 >= fParams.size()) return {};
    const std::string& next = fParams[i + 1];
    // A parameter that looks like a switch is still taken when IsValue accepts it as a value.
    if (TCommandLine::IsSwitch(next) && !TKivCommandLineSwitches::IsValue(next)) return {};
    return next;
  }
  return {};
}

// The parameter after a value switch. A known switch in its place is a missing value, not the
// value, so "-FILTER -CSV out.csv" does not filter by "-CSV".
bool TCommandLineHandler::NextValue(size_t& pIndex, std::string& pValue, const std::string& pSwitch) {
  // Text with a dash that is no known switch is accepted, so "-TITLE -draft" gives the title
  // "-draft". On failure the index stays where it is, and the walk reads the switch found there
  // next.
  if (pIndex >= fParams.size() ||
      (TCommandLine::IsSwitch(fParams[pIndex]) && FindSwitchInfo(SwitchName(fParams[pIndex])))) {
    Fail(TCommandLineExitCode::ceCommandLineError,
         Format("The command line parameter %s needs a value.", {pSwitch}));
    return false;
  }
  pValue = fParams[pIndex++];
  return true;
}

// pIndex stands on the parameter after the switch. It moves only when that parameter is taken as a
// file name. Otherwise the result is empty and the parameter is left for the walk, which is how
// switches with an optional file work.
std::string TCommandLineHandler::CheckFileName(size_t& pIndex, bool pShowError) {
  // Beside -EMAIL a missing file name is no error, because the export can be attached to the mail
  // without one.
  const bool showError = pShowError && !Has("EMAIL");
  const std::string previous = pIndex > 0 && pIndex - 1 < fParams.size() ? fParams[pIndex - 1] : std::string();
  if (pIndex >= fParams.size()) {
    if (showError)
      Fail(TCommandLineExitCode::ceCommandLineError,
           Format("A file name was expected after the command line parameter %s.", {previous}));
    return {};
  }
  const std::string& parameter = fParams[pIndex];
  // The variables are expanded before the folder test, so that a variable naming an existing
  // folder is refused too. A name ending in "/" is refused even if no such folder exists.
  if (TCommandLine::IsSwitch(parameter) || parameter.empty() || parameter.back() == '/' ||
      CommandLineIsFolder(ExpandEnvironmentStringsEx(parameter))) {
    if (showError)
      Fail(TCommandLineExitCode::ceCommandLineError,
           Format("A file name was expected after the command line parameter %s, but found a directory path: %s",
                  {previous, parameter}));
    return {};
  }
  ++pIndex;
  std::string name;
  try {
    // With -DATE anywhere in the line the whole name comes from FileNameWithDate. The branch below
    // expands the variables itself and creates missing folders.
    if (Has("DATE")) {
      name = TPath::FileNameWithDate(parameter);
    } else {
      // Also "%DATE%" (yyyy-mm-dd), "%TIME%" (hh-nn-ss) and "%MYDOCUMENTS%".
      name = ExpandEnvironmentStringsEx(parameter);
      std::filesystem::path folder = std::filesystem::path(name).parent_path();
      // The folder is created while the line is read, before any export opens its file. A bare
      // file name has no parent path, and create_directories must not be called with an empty one.
      if (!folder.empty()) std::filesystem::create_directories(folder);
    }
  } catch (const std::exception& e) {
    // Tests pShowError, not showError, so a folder that could not be created is reported even
    // beside -EMAIL. A name expanded before the failure is still returned.
    if (pShowError) Fail(TCommandLineExitCode::ceExportFailed, e.what());
  }
  return name;
}

// Tries the text as a depth, then as a size, and falls back to a full expand. "3" is a whole
// number and gives three levels. For "1GB" strtol stops at the "G", so it is read as a size and
// compared with the folder size.
TRecursionLevel TCommandLineHandler::ParseExpandLevel(const std::string& pText) {
  const THierarchicalObjectTypes types{THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection};
  char* end = nullptr;
  long depth = pText.empty() ? 0 : std::strtol(pText.c_str(), &end, 10);
  if (!pText.empty() && end && *end == 0) return TRecursionLevel::Create(CommandLineVT(TViewType::vt_DirLevel), depth, false, types, nullptr);
  try {
    int64_t size = StrToSizeWithUnit(pText, true);
    return TRecursionLevel::Create(CommandLineVT(TViewType::vt_Size), static_cast<double>(size), false, types, nullptr);
  } catch (const EConvertError&) {
    TDebug::Log("Unexpected value after /EXPAND: " + pText + ". Doing a full expand instead.");
    return TRecursionLevel::Create(CommandLineVT(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, false, types, nullptr);
  }
}

// Reads ncdu and gdu files as well as XML, chosen by the file name. On failure it has already
// called Fail and returns null, so callers only test the result. Exceptions and error texts of the
// readers end in the same message.
Ref<IHierarchicalRoot> TCommandLineHandler::LoadFromXMLFile(const std::string& pFilePath) {
  if (IsNcduScanFileName(pFilePath)) {
    std::string error;
    Ref<IHierarchicalRoot> root;
    try {
      root = TNcduJsonReader::ReadRoot(fRoots, ExpandEnvironmentStringsEx(pFilePath), error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The file is the input of the exports that follow: none of them can be written.
    if (!root) Fail(TCommandLineExitCode::ceExportFailed, error.empty() ? "Cancelled by the user." : error);
    return root;
  }
  std::string error, warning;
  Ref<IHierarchicalRoot> root;
  try {
    root = TVMXMLReader::ReadRootFromXMLFile(fRoots, ExpandEnvironmentStringsEx(pFilePath), &error, &warning);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Reported before the result is tested, so a warning is shown whether or not the file could be
  // read.
  if (!warning.empty()) Warn(warning);
  if (!root) {
    Fail(TCommandLineExitCode::ceScanErrors,
         Format("The scan file \"%s\" could not be read: %s", {pFilePath, error.empty() ? std::string("cancelled") : error}));
    return nullptr;
  }
  return root;
}

bool TCommandLineHandler::LoadOptionsFile(const std::string& pFile) {
  // A bare name is a file of the current folder, not one of the program's own folder.
  std::error_code error;
  const std::string file = pFile.empty() ? pFile : std::filesystem::absolute(pFile, error).string();
  // An empty name stays empty above and fails here like any missing file, so the reader is never
  // called for it.
  if (!IsFile(file)) {
    Fail(TCommandLineExitCode::ceCommandLineError, "The specified options file was not found.\r\n\r\nPath: " + file);
    return false;
  }
  try {
    // Any other name is an archive of the settings holding "GlobalOptions.xml".
    bool read = EndsWithText(file, ".xml") ? fOptions->ImportFromXML(file)
                                            : fOptions->ImportFromZip(file, nullptr, false, false);
    // A reader that returns false gives no reason, so the message can only name the file. One that
    // throws brings its own text. Either way the result is false, which ends the reading of the
    // command line.
    if (!read) {
      Fail(TCommandLineExitCode::ceCommandLineError, "The options could not be read from " + file + ".");
      return false;
    }
  } catch (const std::exception& e) {
    Fail(TCommandLineExitCode::ceCommandLineError, e.what());
    return false;
  }
  return true;
}

// Null as long as no scan file has been opened. When several were opened it is the top element of
// the last one.
Ref<IHierarchicalElement> TCommandLineHandler::ExportElement() const {
  return fLastOpenedRoot ? fLastOpenedRoot->GetHierarchicalObject() : nullptr;
}

// pAction is the action registered last. It runs once the whole command line has been read and
// prepared (PerformActionsAtOnce), so that switches after it apply to it as they would to the
// export of a scan, and a command-line error anywhere writes nothing.
void TCommandLineHandler::PerformAtOnce(const TPostProcessAction& pAction) {
  // fScanFileOpened is set when the walk passes -OPEN, so an export standing before that switch is
  // not queued here. The same holds when no root could be loaded. Call this directly after
  // fActions.Add, because it queues the last item.
  if (!fScanFileOpened || !fRoots || fRoots->Count() == 0 || fActions.Items().empty()) return;
  // An export without a file of its own (a view included in the other exports) has nothing to
  // write at once.
  if (pAction.Kind == TPostProcessActionKind::pakView && pAction.FileName.empty()) return;
  // The position is kept rather than a copy, so that the action is read as it stands when it
  // finally runs.
  fAtOnce.push_back(fActions.Items().size() - 1);
}

// Has to be called after the walk, on the thread that runs the job. It does nothing if no scan
// file gives an element or no action was queued.
void TCommandLineHandler::PerformActionsAtOnce() {
  std::vector<size_t> pending;
  // Emptying the member first means that a second call writes nothing again, even if this one
  // leaves by an exception. It also drops the queue when a command-line error forbids writing.
  std::swap(pending, fAtOnce);
  if (fExitCode == TCommandLineExitCode::ceCommandLineError) return;
  Ref<IHierarchicalElement> element = ExportElement();
  if (!element || pending.empty()) return;
  // Lower weights run first. The sort is stable, so exports of equal weight keep the order of the
  // command line.
  std::stable_sort(pending.begin(), pending.end(), [this](size_t a, size_t b) {
    return fActions.Items()[a].Weight() < fActions.Items()[b].Weight();
  });
  // The post-scan actions of the opened scan, each run once on this thread; there is one report,
  // so its mail goes once every file it attaches is written.
  Ref<IParentAction> parent = TPostProcessActionHandler::Instance();
  // Clears what earlier work may have left, so that Failed at the end speaks for these exports
  // only.
  TPostProcessActionHandler::ResetFailed();
  parent->SetAttachments(fActions.Attachments());
  // Made before the first export writes its file and settled after the last one, so the order
  // around the loop below matters.
  TAttachedFilesBefore attachedBefore(fActions.MailedFiles(pending));
  std::vector<Ref<IPostScanAction>> actions;
  // Every action takes its resources before the first one runs. Each run gives its file references
  // back, so a file that two exports share would otherwise count as finished after the first of
  // them.
  for (size_t index : pending) {
    actions.push_back(fActions.CreatePostScanAction(fActions.Items()[index], fRoots, fOptions, fProgress));
    if (auto resources = Query<IRequiresGlobalResources>(actions.back())) resources->AcquireResources();
  }
  TGlobalResourceReferences::Instance()->EndRegistration();
  for (size_t i = 0; i < pending.size(); ++i) {
    const size_t index = pending[i];
    actions[i]->Execute(element, false, false);
    // The action stays registered for scans; the run need not write it again.
    fActions.Items()[index].Performed = true;
    // EAbort ends the run by its stop path, and the remaining exports are not started. The
    // progress control of the unattended run already throws on this thread; the throw here serves
    // a control that only answers true.
    if (fProgress && fProgress->IsCancellationRequested()) throw EAbort("The run was stopped.");
  }
  // 24 * 365 is 8760 hours, a year, so in effect it waits until the queued work has ended. The
  // attachments may be settled only after that.
  TPostProcessActionHandler::WaitForPendingWork(std::chrono::hours(24 * 365));
  // A sent mail takes the attachments with it, so an empty list means that the mail went out.
  attachedBefore.Settle(parent->GetAttachments().empty());
  // The parent is the process's shared instance. The attachments of the opened scan must not stay
  // on it for whatever runs next.
  parent->SetAttachments({});
  // Tested before Failed, so that a run stopped during the wait ends as stopped and not as a
  // failed export.
  if (fProgress && fProgress->IsCancellationRequested()) throw EAbort("The run was stopped.");
  if (TPostProcessActionHandler::Failed()) Fail(TCommandLineExitCode::ceExportFailed, {});
}

// pIndex stands on the switch and is moved past it and its file name. pMediaType is given for
// switches that name one medium; without it the switch and the ending of the file decide.
void TCommandLineHandler::HandleFileExport(size_t& pIndex, const std::string& pSwitch,
                                           std::optional<TMediaType> pMediaType) {
  const std::string name = SwitchName(pSwitch);
  ++pIndex;
  if (pMediaType) RequestMedium(*pMediaType);
  const bool scanFile = name == "xml" || name == "sqlite" || name == "indexfile";
  std::string file = CheckFileName(pIndex, true);
  // Without a file there is nothing to write, and CheckFileName has reported it. Beside -EMAIL the
  // export goes on, since a report can be attached without a name.
  if (file.empty() && !Has("EMAIL")) return;
  TMediaType medium = pMediaType.value_or(TMediaType::cmText);
  if (scanFile) {
    fNoUserInterface = true;
    // The ending decides the format, not the switch, so "-XML scan.db" writes SQLite.
    if (HasFileEnding(file, MediumOf(TMediaType::cmXML).OpenFileEndings)) {
      medium = TMediaType::cmXML;
    } else if (EndsWithText(file, ".zip")) {
      // Cuts the four characters of ".zip" and adds the full ending: "out.zip" becomes
      // "out.xml.zip".
      file = file.substr(0, file.size() - 4) + ".xml.zip";
      medium = TMediaType::cmXML;
    } else {
      medium = TMediaType::cmSQLite;
    }
    if (medium == TMediaType::cmXML)
      Warn("DEPRECATED: The export to XML will be removed in future versions. Please consider using the export to "
           "SQLite");
  } else if (name == "save" || name == "text") {
    medium = EndsWithText(file, ".csv") ? TMediaType::cmCSV : TMediaType::cmText;
  }
  // Repeated because the medium may only be known by now. PrepareCommandlineTasks decides by the
  // requested media, so the final one has to be among them.
  RequestMedium(medium);
  // A text or HTML report without a file beside -EMAIL only names the body's format.
  if (!file.empty() || (medium != TMediaType::cmText && medium != TMediaType::cmHTML))
    fActions.CheckAttachments(file, medium, fAttachAllFiles);
  TPostProcessAction action;
  action.Kind = TPostProcessActionKind::pakFile;
  action.MediaType = medium;
  action.FileName = file;
  if (medium == TMediaType::cmExcel || medium == TMediaType::cmPDF) {
    action.SheetName = fSheetName;
    // fSheetName holds only what the walk has passed. A -SHEETNAME that comes later in the line is
    // looked up ahead here.
    if (medium == TMediaType::cmExcel && action.SheetName.empty()) action.SheetName = PathAfter("SHEETNAME");
  }
  fActions.Add(action);
  PerformAtOnce(action);
}

// The file is optional, so CheckFileName is asked not to report a missing one. With a file the
// view becomes an export of its own; without one it is drawn into the other reports.
void TCommandLineHandler::HandleViewExport(size_t& pIndex, const std::string& pPresenterName) {
  const std::string parameter = fParams[pIndex];
  ++pIndex;
  std::string file = CheckFileName(pIndex, false);
  fNoUserInterface = true;
  // Asking twice for a view, or by both of its switches, lists it once for the window.
  if (file.empty()) {
    auto& views = fWindow.ViewsToInclude;
    if (std::find(views.begin(), views.end(), pPresenterName) == views.end()) views.push_back(pPresenterName);
    fActions.IncludeView(pPresenterName);
    return;
  }
  // The file's kind decides the export; a name no export writes is refused before anything is.
  bool image = false;
  const std::optional<TMediaType> medium = TCommandLineMedia::ViewFileMedium(file, image);
  const bool list = TCommandLineMedia::IsListView(pPresenterName);
  const bool rowsOnly = medium == TMediaType::cmText || medium == TMediaType::cmCSV || medium == TMediaType::cmExcel;
  // HTML and PDF take both kinds of view. A list cannot become a picture, so "-USERSLIST a.png" is
  // refused, and a chart has no rows, so "-PIECHART a.csv" is refused too. Nothing is registered
  // in these cases.
  if ((!image && !medium) || (image && list) || (rowsOnly && !list)) {
    Fail(TCommandLineExitCode::ceCommandLineError,
         Format(list ? "%s writes a list: give a file ending .txt, .csv, .html, .pdf or .xlsx, not %s."
                     : "%s writes a picture: give a file ending .png, .jpg, .bmp, .gif, .html or .pdf, not %s.",
                {parameter, file}));
    return;
  }
  if (fAttachAllFiles) fActions.CheckAttachments(file, TMediaType::cmScreen, true);
  TPostProcessAction action;
  action.Kind = TPostProcessActionKind::pakView;
  // A picture file without a medium of its own is registered under the screen medium.
  action.MediaType = medium.value_or(TMediaType::cmScreen);
  action.FileName = file;
  action.PresenterName = pPresenterName;
  fActions.Add(action);
  PerformAtOnce(action);
}

void TCommandLineHandler::HandleEmail(size_t& pIndex) {
  const std::string parameter = fParams[pIndex++];
  std::string value;
  if (!NextValue(pIndex, value, parameter)) return;
  RequestMedium(TMediaType::cmMail);
  // A second -EMAIL is ignored with a warning. Its value has been taken off the line already, so
  // the walk does not read the address as a target.
  if (!fMailAddress.empty()) {
    Warn(Format("The command line option %s is allowed only once. You may however specify multiple values separated "
                "by semicolon.",
                {std::string("-EMAIL")}));
    return;
  }
  fMailAddress = ExpandEnvironmentStringsEx(value);
  // Directly after the addresses -TEXT or -HTML names the format of the mail's body. It is
  // consumed here, so the walk does not register an export for it.
  if (pIndex < fParams.size() && (SwitchName(fParams[pIndex]) == "text" || SwitchName(fParams[pIndex]) == "html")) {
    if (Ref<IMail> mail = fOptions->GetMail())
      mail->SetFormat(SwitchName(fParams[pIndex]) == "text" ? TMailFormat::mfText : TMailFormat::mfHtml);
    ++pIndex;
  }
  // The action below copies the subject, so a -SUBJECT standing later in the line has to be looked
  // up now.
  if (fMailSubject.empty()) fMailSubject = PathAfter("SUBJECT");
  TPostProcessAction action;
  action.Kind = TPostProcessActionKind::pakMail;
  action.MediaType = TMediaType::cmMail;
  action.Recipients = fMailAddress;
  action.Subject = fMailSubject;
  fActions.Add(action);
  if (fScanFileOpened) fNoUserInterface = true;
  PerformAtOnce(action);
}

void TCommandLineHandler::HandleTarget(size_t& pIndex) {
  const std::string& parameter = fParams[pIndex];
  // True for a parameter of dashes only, such as "-" or "--", and also for an empty one, since
  // there is no other character to find in it.
  if (parameter.find_first_not_of('-') == std::string::npos) {
    ++pIndex;
    Fail(TCommandLineExitCode::ceCommandLineError,
         "\"" + parameter + "\" is no switch: a switch needs a name after the dash.");
    return;
  }
  if (Has("CREATESNAPSHOT")) {
    fNoUserInterface = true;
    Fail(TCommandLineExitCode::ceScanErrors,
         "Failed to create snapshot. No snapshot provider supports the path " + parameter + ".");
    // With no export registered up to here the target is dropped. Otherwise it is kept, so that
    // those exports still have something to work on.
    if (fActions.IsEmpty()) {
      ++pIndex;
      return;
    }
  }
  ++pIndex;
  // Unlike -OPEN this leaves fScanFileOpened unset, so later exports are not queued to run at
  // once. The run applies them to the opened root if no other target is pending. A further scan
  // file replaces fLastOpenedRoot.
  if (HasFileEnding(parameter, MediumOf(TMediaType::cmXML).OpenFileEndings) || IsNcduScanFileName(parameter)) {
    if (fWindowOpensScanFiles)
      fWindow.ScanFiles.push_back(ExpandEnvironmentStringsEx(parameter));
    else if (Ref<IHierarchicalRoot> root = LoadFromXMLFile(parameter))
      fLastOpenedRoot = root;
    return;
  }
  fPendingPaths.push_back(parameter);
}

void TCommandLineHandler::HandleSortBy(const std::string& pColumn) {
  TMetaData column;
  if (!TMetaDataHelperEx::TryParse(pColumn, column)) {
    Fail(TCommandLineExitCode::ceCommandLineError, Format("Unknown Column \"%s\".", {pColumn}));
    return;
  }
  Ref<IViewTypeColumns> columns = fOptions->GetColumns();
  Ref<IColumn> known;
  // A hidden column is shown in each medium that has settings for it. The visible order is reset
  // afterwards because the set of visible columns may have changed.
  if (columns->TryGetValue(column, known)) {
    for (TMediaType media : MediaList()) {
      Ref<IColumnSettings> settings;
      if (known->GetMedia()->TryGetValue(media, settings) && !settings->GetVisible()) settings->SetVisible(true);
    }
    columns->ResetVisibleOrder();
  }
  fOptions->SetSortBy(column);
  // The views sort by it, and so do the exports that write the tree.
  for (TMediaType media : MediaList()) columns->SetSortOptions(media, TColumnSortSettings::Create(column));
  fWindow.SortBy = column;
}

// Works on the screen columns only; PrepareCommandlineTasks copies the choice to the requested
// media. Names may be quoted and empty ones are skipped: Name,"Size",,Files gives three columns
// with the orders 0, 1 and 2.
bool TCommandLineHandler::UseColumns(const std::string& pColumns) {
  std::vector<TMetaData> wanted;
  std::stringstream items(pColumns);
  std::string item;
  while (std::getline(items, item, ',')) {
    item = Trim(item);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    if (item.empty()) continue;
    TMetaData column;
    // All names are parsed before any column is touched, so an unknown one leaves the columns as
    // they were.
    if (!TMetaDataHelperEx::TryParse(item, column)) {
      Fail(TCommandLineExitCode::ceCommandLineError, Format("Unknown Column \"%s\".", {item}));
      return false;
    }
    wanted.push_back(column);
  }
  if (wanted.empty()) return false;
  Ref<IViewTypeColumns> columns = fOptions->GetColumns();
  Ref<IEnumerator<Ref<IColumn>>> all = columns->GetEnumerator();
  // Everything is hidden first, so that exactly the wanted columns are visible after the loop
  // below.
  while (all && all->MoveNext()) {
    Ref<IColumnSettings> settings;
    if (all->GetCurrent()->GetMedia()->TryGetValue(TMediaType::cmScreen, settings)) settings->SetVisible(false);
  }
  int32_t order = 0;
  for (const TMetaData& column : wanted) {
    Ref<IColumn> entry;
    if (!columns->TryGetValue(column, entry)) {
      columns->AddColumn(column, {});
      entry = columns->GetColumn(column);
    }
    Ref<IColumnSettings> settings;
    if (entry && entry->GetMedia()->TryGetValue(TMediaType::cmScreen, settings)) {
      settings->SetVisible(true);
      settings->SetOrder(order++);
    }
  }
  columns->ResetVisibleOrder();
  return true;
}

// Only collects the condition. ApplyPendingFilters joins it with the others later, so the order of
// -FILTER and -EXCLUDE in the line does not matter.
void TCommandLineHandler::AddFilter(const std::string& pPatterns, bool pExclude) {
  Ref<TPatternList> list = pExclude ? TPatternList::CreateFor(std::string_view{}, pPatterns)
                                    : TPatternList::CreateFor(pPatterns, std::string_view{});
  Ref<IExpression> condition = Query<IExpression>(list->ToExpression());
  if (condition) fPendingFilters.push_back(std::move(condition));
}

void TCommandLineHandler::ApplyPendingFilters() {
  if (fPendingFilters.empty()) return;
  std::vector<Ref<IExpression>> conditions = std::move(fPendingFilters);
  // A moved-from vector is valid but its content is not specified. Clearing it makes sure that a
  // second call does not apply the same conditions again.
  fPendingFilters.clear();
  Ref<TExpressionAnd> all = Make<TExpressionAnd>();
  // Joined by "and": an element has to meet every condition. "-FILTER *.doc -EXCLUDE old*" keeps
  // what matches the first pattern and not the second.
  for (const Ref<IExpression>& condition : conditions) all->Add(condition);
  Ref<IExpression> filter = fOptions->GetExpression()->AndWith(Ref<IExpression>(all.Get()));
  if (auto combined = Query<IMultiExpression>(filter)) combined->Flatten(false);
  fOptions->SetExpression(filter);
}

// The patterns of the file count as exclude patterns. False means that Fail has been called, and
// the walk then ends.
bool TCommandLineHandler::ImportPatterns(const std::string& pFile) {
  Ref<TPatternList> list;
  try {
    list = TPatternList::CreateFromFile(ExpandEnvironmentStringsEx(pFile), TPatternType::ptyExclude);
  } catch (const std::exception& e) {
    Fail(TCommandLineExitCode::ceCommandLineError, e.what());
    return false;
  }
  Ref<IExpression> filter = list ? Query<IExpression>(list->ToExpression()) : nullptr;
  if (!filter) {
    Fail(TCommandLineExitCode::ceCommandLineError,
         Format("Could not parse content of file \"{0}\" to patterns.", {pFile}));
    return false;
  }
  fOptions->SetExpression(filter);
  return true;
}

// Copies the size and column from the options, so it has to be called after SetFinalExpandSize.
void TCommandLineHandler::SetRecursionLevelSmallSize() {
  TRecursionLevel& level = fActions.Recursionlevel();
  level.FilterSmallerThan = fOptions->GetFinalExpandSize();
  level.FilterSmallerThanMetaData = fOptions->GetFinalExpandLevel().MetaData;
  // A depth given by -EXPAND stands as it is, so "-EXPAND 0" keeps its 0 here.
  if (level.MetaData == CommandLineVT(TViewType::vt_DirLevel) && level.Value <= 0 && !Has("EXPAND")) level.Value = -1;
  fActions.SetUseRecursionlevel(true);
}

// False means that the line must not be followed further. True does not mean that it had no
// errors: some are only noted in the exit code while the walk goes on, so callers have to test
// that as well.
bool TCommandLineHandler::HandleCommandLineSwitches(const std::vector<std::string>& pParams) {
  // Has and PathAfter search this member, so it has to be set before the first lookup.
  fParams = pParams;
  fNoUserInterface = fNoUserInterface || Has("NOGUI") || Has("EMBEDDING");
  fConfirmed = Has(ConfirmSwitch);
  fEmptyRecycleBin = Has("EMPTYRECYCLEBIN");
  fWindow.ShowHelp = Has("HELP") || Has("?");
  fWindow.OptionsFile = PathAfter("OPTIONS");
  fWindow.UserFilter = PathAfter("USERFILTER");
  // Both spellings are accepted. If both are present, the first one named here gives the file.
  fWindow.DriveListFile = Has("EXPORTDRIVELIST") ? PathAfter("EXPORTDRIVELIST") : PathAfter("EXPORTDRIVESLIST");
  if (Has("EXPORTDRIVELIST") || Has("EXPORTDRIVESLIST")) fNoUserInterface = true;
  fWindow.ShowWizard = PathAfter("SHOWWIZARD");
  fWindow.ShowScanDialog = Has("SHOWSCANDIALOG");
  fAttachAllFiles = false;
  try {
    // Read before the walk, so that the switches of the line change the loaded options and are not
    // overwritten by them.
    if (!fWindow.OptionsFile.empty() && !LoadOptionsFile(ExpandEnvironmentStringsEx(fWindow.OptionsFile))) return false;
    if (!fWindow.UserFilter.empty()) {
      auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
      list->Add(fWindow.UserFilter, CommandLineVT(TViewType::vt_Owner), TPatternType::ptyInclude,
                fWindow.UserFilter.find_first_of("*?") != std::string::npos ? TPatternClass::pcWildcard
                                                                             : TPatternClass::pcExact);
      if (Ref<IExpression> condition = Query<IExpression>(list->ToExpression()))
        fOptions->SetExpression(fOptions->GetExpression()->AndWith(condition));
      fOptions->SetGroupUsers(true);
      fOptions->SetHideEmptyFolders(true);
    }
    // Done before the walk because it hides every screen column it was not given. A -SORTBY met
    // later can then show its own column again.
    if (Has("USECOLUMNS")) {
      if (UseColumns(PathAfter("USECOLUMNS"))) fUseColumnsGiven = true;
    }
    if (Has("FILTER") || Has("EXCLUDE")) fOptions->SetExpression(Ref<IExpression>(Make<TExpressionAnd>().Get()));
    int expandParameterCount = 0;
    if (Has("EXPAND")) {
      expandParameterCount = 1;
      TRecursionLevel level = ParseExpandLevel(PathAfter("EXPAND"));
      fActions.SetUseRecursionlevel(true);
      // Tells the walk how many parameters to step over: "-EXPAND 3" and "-EXPAND 1GB" take two.
      // For a depth above 100 only the switch itself is stepped over.
      if (!(level.MetaData == CommandLineVT(TViewType::vt_DirLevel) && level.Value > 100)) expandParameterCount = 2;
      // Set before the walk, because -HIDESMALLFOLDERS adds its size to this same level.
      fActions.SetRecursionlevel(level);
    }

    // Index 0 is the program's path. Every branch below has to move the index, even on an error,
    // or the loop would not end.
    size_t i = 1;
    while (i < fParams.size()) {
      const std::string parameter = fParams[i];
      const std::string name = SwitchName(parameter);
      const TSwitchInfo* info = name.empty() ? nullptr : FindSwitchInfo(name);
      if (!info) {
        if (!name.empty()) {
          // "-<Option> [value]" sets an option for this run; anything else is no switch.
          const std::string next = i + 1 < fParams.size() ? fParams[i + 1] : std::string();
          // The result is the number of parameters used, the switch included. Zero or less means
          // that the option was not accepted; then only the switch is skipped.
          int consumed = TKivCommandLineSwitches::TryApplyCommandLineOptionToGlobalOptions(parameter, next);
          if (consumed <= 0) {
            Fail(TCommandLineExitCode::ceCommandLineError, {});
            ++i;
          } else {
            i += static_cast<size_t>(consumed);
          }
        } else {
          HandleTarget(i);
        }
      } else if (info->SteppedOver) {
        // Read elsewhere; only stepped over here.
        i += std::min<size_t>(static_cast<size_t>(info->Consumes), fParams.size() - i);
      } else if (name == "debugmode" || name == "debuglog" || name == "showwizard" || name == "showscandialog") {
        // The value is optional. The next parameter is stepped over only when a value was found
        // and it does not look like a switch.
        i += 1;
        if ((name == "debugmode" || name == "debuglog")
                ? !(PathAfter("DEBUGLOG").empty() && PathAfter("DEBUGMODE").empty())
                : !PathAfter(name).empty())
          if (i < fParams.size() && !TCommandLine::IsSwitch(fParams[i])) ++i;
      } else if (name == "search") {
        Fail(TCommandLineExitCode::ceCommandLineError,
             "This class handles commands for the main form only. A parameter for the search form was found though.");
        return false;
      } else if (name == "scan") {
        ++i;
        if (i >= fParams.size()) continue;
        std::string list = ExpandEnvironmentStringsEx(fParams[i]);
        // Only the first parameter after -SCAN can be a list file. If it is not one, all
        // parameters up to the next switch are taken as paths.
        if (IsFile(list) && (EndsWithText(list, ".txt") || EndsWithText(list, ".csv"))) {
          std::ifstream in(list);
          if (!in) {
            Fail(TCommandLineExitCode::ceCommandLineError, list + ": " + std::strerror(errno));
          } else {
            std::string line;
            while (std::getline(in, line)) {
              // Files with Windows line ends leave a carriage return at the end of each line,
              // which would become part of the path.
              if (!line.empty() && line.back() == '\r') line.pop_back();
              // Blank lines are added too; PrepareCommandlineTasks removes them.
              fPendingPaths.push_back(line);
            }
          }
          ++i;
        } else {
          while (i < fParams.size() && !TCommandLine::IsSwitch(fParams[i])) fPendingPaths.push_back(fParams[i++]);
        }
      } else if (name == "scandefault") {
        ++i;
        if (fOptions->GetStartupBehaviour() == TStartupBehaviour::sbNothing) {
          const auto& recent = fOptions->RecentlyScannedPaths();
          // Without any recent path the root of the file system is scanned.
          fPendingPaths.push_back(recent.empty() ? std::string("/") : recent.front());
          fWindow.ScanDefault = true;
        }
        continue;
      } else if (name == "open") {
        ++i;
        std::string value;
        if (!NextValue(i, value, parameter)) continue;
        value = ExpandEnvironmentStringsEx(value);
        if (HasFileEnding(value, MediumOf(TMediaType::cmSQLite).OpenFileEndings)) {
          // A SQLite file is not loaded here. It goes on as a target and gets its root like any
          // other path, and fLastOpenedRoot stays as it was.
          fPendingPaths.push_back(value);
        } else if (fWindowOpensScanFiles) {
          // Nothing runs at once: a run with exports has no window.
          fWindow.ScanFiles.push_back(value);
          continue;
        } else if (Ref<IHierarchicalRoot> root = LoadFromXMLFile(value)) {
          fLastOpenedRoot = root;
        }
        // From here on PerformAtOnce queues the exports that follow in the line. The flag is set
        // even if the file could not be read.
        fScanFileOpened = true;
      } else if (name == "compare") {
        ++i;
        std::string value;
        if (!NextValue(i, value, parameter)) continue;
        TVisibleChangesAfterCompare adjust = fOptions->GetCompareAdjustView();
        adjust.Include(TVisibleChangeAfterCompare::cacGrowthInTree);
        fOptions->SetCompareAdjustView(adjust);
        TPostProcessAction action;
        action.Kind = TPostProcessActionKind::pakCompare;
        action.FileName = ExpandEnvironmentStringsEx(value);
        fActions.Add(action);
        PerformAtOnce(action);
      } else if (name == "title") {
        ++i;
        std::string value;
        if (NextValue(i, value, parameter)) fGroupTitle = ExpandEnvironmentStringsEx(value);
      } else if (name == "nooptions") {
        ++i;
        fWindow.NoOptions = true;
      } else if (std::optional<TMediaType> medium = MediumOfFileSwitch(name)) {
        HandleFileExport(i, parameter, medium);
      } else if (name == NcduScanFormat().FileSwitch) {
        ++i;
        std::string file = CheckFileName(i, true);
        if (file.empty()) continue;
        // Set here because no medium is requested for this export. For the same reason
        // PrepareCommandlineTasks does not group scans on its account.
        fNoUserInterface = true;
        TPostProcessAction action;
        action.Kind = TPostProcessActionKind::pakFile;
        // Saved like a scan file: the whole tree is kept for it.
        action.MediaType = TMediaType::cmXML;
        action.NcduFormat = true;
        action.FileName = file;
        fActions.Add(action);
        PerformAtOnce(action);
        continue;
      } else if (name == "xml" || name == "sqlite" || name == "indexfile" || name == "save" || name == "text") {
        // No medium is passed, so the ending of the file decides.
        HandleFileExport(i, parameter, std::nullopt);
      } else if (name == "exportpathslist") {
        // The paths of the exported tree, one a line.
        ++i;
        fNoUserInterface = true;
        std::string file = CheckFileName(i, true);
        if (file.empty()) continue;
        RequestMedium(TMediaType::cmText);
        TPostProcessAction action;
        action.MediaType = TMediaType::cmText;
        action.FileName = file;
        action.PathList = true;
        fActions.Add(action);
        PerformAtOnce(action);
      } else if (name == "sheetname") {
        ++i;
        // Written straight into the member, which keeps its earlier value if none follows. The
        // same goes for -SUBJECT.
        NextValue(i, fSheetName, parameter);
      } else if (name == "print") {
        ++i;
        RequestMedium(TMediaType::cmPrinter);
        TPostProcessAction action;
        action.MediaType = TMediaType::cmPrinter;
        fActions.Add(action);
        PerformAtOnce(action);
      } else if (name == "exportfiles") {
        ++i;
        // Saved XML scans keep the files too, so that a report of the opened scan lists them.
        for (TMediaType media : MediaList()) {
          if (media == TMediaType::cmScreen) continue;
          auto settings = fOptions->GetMedia()->GetItem(media);
          THierarchicalObjectTypes types = settings->IncludedObjectTypes();
          types.Include(THierarchicalObjectType::htFile);
          settings->SetIncludedObjectTypes(types);
        }
        fOptions->SetFilesInTree(true);
      } else if (name == "exportedelements") {
        ++i;
        std::string value;
        if (!NextValue(i, value, parameter)) continue;
        char* end = nullptr;
        long bits = std::strtol(value.c_str(), &end, 10);
        // The whole text has to be a number: strtol stops at the first other character, so "3x" is
        // refused.
        if (value.empty() || !end || *end) {
          Fail(TCommandLineExitCode::ceCommandLineError,
               Format("The command line parameter %s needs a number, not %s.", {parameter, value}));
          continue;
        }
        THierarchicalObjectTypes types;
        // The number is a sum of bits: 5 is 1 + 4 and exports folders and file groups without
        // single files. Higher bits are ignored.
        if (bits & 1) types.Include(THierarchicalObjectType::htFolder);
        if (bits & 2) types.Include(THierarchicalObjectType::htFile);
        if (bits & 4) types.Include(THierarchicalObjectType::htFileCollection);
        for (TMediaType media : MediaList()) {
          // Media that hold the whole scan are not narrowed, since a saved scan has to stay
          // complete.
          if (media == TMediaType::cmScreen || HoldsWholeScan(media)) continue;
          fOptions->GetMedia()->GetItem(media)->SetIncludedObjectTypes(types);
        }
        if (bits & 2) fOptions->SetFilesInTree(true);
      } else if (name == "filesintree") {
        ++i;
        fOptions->SetFilesInTree(true);
      } else if (name == "expandablereport") {
        ++i;
        bool on = true;
        // Only these exact spellings are taken as the value. Anything else stays in the line and
        // is read as the next switch or target.
        if (i < fParams.size() && (fParams[i] == "True" || fParams[i] == "False")) on = fParams[i++] == "True";
        for (TMediaType media : MediaList()) fOptions->GetMedia()->GetItem(media)->SetExpandableReport(on);
      } else if (name == "noheaders" || name == "noheader") {
        ++i;
        for (TMediaType media : MediaList()) {
          auto settings = fOptions->GetMedia()->GetItem(media);
          THeaderSettings headers = settings->GetHeaderSettings();
          headers.Exclude(THeaderSetting::ColumnHeaders);
          settings->SetHeaderSettings(headers);
        }
        fNoUserInterface = true;
      } else if (name == "nounits") {
        ++i;
        for (TMediaType media : MediaList()) fOptions->GetMedia()->GetItem(media)->SetIncludeUnits(false);
        fNoUserInterface = true;
      } else if (name == "listseparator") {
        ++i;
        std::string value;
        if (!NextValue(i, value, parameter)) continue;
        // Any text starting with "tab" in either case means the tab character. Of other texts only
        // the first byte is used, so ";x" gives ";".
        std::string separator = CommandLineLower(value).rfind("tab", 0) == 0 ? std::string("\t") : value.substr(0, 1);
        if (!separator.empty())
          for (TMediaType media : {TMediaType::cmText, TMediaType::cmCSV})
            fOptions->GetMedia()->GetItem(media)->SetListSeparator(separator);
      } else if (name == "exporttitle") {
        ++i;
        std::string value;
        if (NextValue(i, value, parameter)) fOptions->SetExportTitle(ExpandEnvironmentStringsEx(value));
      } else if (name == "closeafterexport") {
        ++i;
        std::string value;
        if (!NextValue(i, value, parameter)) continue;
        // Everything except "false" and "0" counts as yes.
        fOptions->SetCloseAfterExport(!(SameText(value, "false") || value == "0"));
      } else if (info && std::find_if(ViewSwitches().begin(), ViewSwitches().end(),
                                      [&](const TViewSwitch& v) { return name == v.Name; }) != ViewSwitches().end()) {
        for (const auto& view : ViewSwitches())
          if (name == view.Name) {
            // These statistics are switched on while the line is read, so they are in force before
            // a target is scanned.
            if (name == "treemap" || name == "extensionschart" || name == "extensionspiechart" ||
                name == "extensionslist")
              fOptions->SetGroupExtensions(true);
            if (name == "userschart" || name == "userspiechart" || name == "userslist") fOptions->SetGroupUsers(true);
            if (name == "fileageschart" || name == "ageoffiles") fOptions->SetFileAgeStatistics(true);
            HandleViewExport(i, view.Presenter);
            break;
          }
      } else if (name == "email") {
        HandleEmail(i);
      } else if (name == "subject") {
        ++i;
        NextValue(i, fMailSubject, parameter);
      } else if (name == "attach") {
        ++i;
        // Without a file name the flag holds for the exports that follow in the line, because
        // their handlers read it when they register.
        std::string file = CheckFileName(i, false);
        if (file.empty())
          fAttachAllFiles = true;
        else
          fActions.CheckAttachments(file, TMediaType::cmScreen, true);
      } else if (name == "filter" || name == "exclude") {
        ++i;
        std::string value;
        if (NextValue(i, value, parameter)) AddFilter(value, name == "exclude");
      } else if (name == "importpatterns") {
        ++i;
        std::string value;
        if (!NextValue(i, value, parameter)) continue;
        ApplyPendingFilters();
        if (!ImportPatterns(value)) return false;
      } else if (name == "expand") {
        i += static_cast<size_t>(expandParameterCount);
        // Keeps the index inside the line when the value is missing at its end.
        i = std::min(i, fParams.size());
        continue;
      } else if (name == "hidesmallfolders") {
        ++i;
        fOptions->SetHideSmallFolders(true);
        if (i < fParams.size()) {
          try {
            // The index moves only after the conversion has succeeded. Text that is no size is
            // left for the walk, and the size set before stays in force.
            fOptions->SetFinalExpandSize(StrToSizeWithUnit(fParams[i], true));
            ++i;
          } catch (const EConvertError& e) {
            TDebug::Log(std::string("HIDESMALLFOLDERS: ") + e.what());
          }
        }
        SetRecursionLevelSmallSize();
      } else if (name == "sortby") {
        ++i;
        std::string value;
        if (NextValue(i, value, parameter)) HandleSortBy(value);
      } else if (name == "restricted" || name == "readonly") {
        ++i;
        bool value = true;
        if (i < fParams.size() && TKivCommandLineSwitches::FindBooleanValueAfterSwitch(name, value, fParams)) ++i;
        if (name == "restricted") {
          fOptions->SetRestrictedMode(value);
          fWindow.Restricted = value;
        } else {
          fOptions->SetReadOnlyMode(value);
        }
      } else if (name == "uilevel") {
        ++i;
        std::string value;
        if (i < fParams.size() && !TCommandLine::IsSwitch(fParams[i])) value = fParams[i++];
        // Stays in force when the name is missing or matches no level. The comparison respects
        // case, and the dialog is switched off only by a match.
        TUILevel level = TUILevel::Normal;
        for (TUILevel candidate : {TUILevel::Restricted, TUILevel::Simple, TUILevel::Normal, TUILevel::Expert,
                                   TUILevel::Custom})
          if (value == UILevelToString(candidate)) {
            level = candidate;
            fOptions->SetShowUILevelDialog(false);
          }
        fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(level));
        fWindow.UILevel = UILevelToString(level);
      } else if (name == "disablerightselevation") {
        ++i;
        fOptions->SetDisableRightsElevation(true);
      } else {
        // The sign-in settings of the cloud sources are a window's; an unattended scan of local
        // paths does not sign in.
        ++i;
        std::string value;
        // Takes the value off the line so that it is not read as a target; nothing uses it here.
        NextValue(i, value, parameter);
      }
      // A requested medium or a mail means a run without window. Branches that end with "continue"
      // skip this test.
      if (!fRequestedMediaTypes.IsEmpty() || !fMailAddress.empty()) fNoUserInterface = true;
    }
    // The filters are joined after the walk, when all of them are known.
    ApplyPendingFilters();
  } catch (const std::exception& e) {
    Fail(TCommandLineExitCode::ceCommandLineError, e.what());
    return false;
  }
  return true;
}

// Call it after the walk and before the first scan, because it changes options that the scans and
// exports read. False means that the combination of targets and formats cannot be run.
bool TCommandLineHandler::PrepareCommandlineTasks() {
  // Blank entries go first, since the tests below count the paths: a list of one path and an empty
  // line is a single scan.
  std::erase_if(fPendingPaths, [](const std::string& p) { return Trim(p).empty(); });
  if (!fRequestedMediaTypes.IsEmpty() && fUseColumnsGiven) {
    Ref<IViewTypeColumns> columns = fOptions->GetColumns();
    for (TMediaType media : MediaList()) {
      if (!fRequestedMediaTypes.Contains(media)) continue;
      CopyColumnChoice(columns, TMediaType::cmScreen, media, false);
      fOptions->GetMedia()->GetItem(media)->SetUseDetailsViewColumns(false);
    }
  }
  if (fPendingPaths.size() > 1) {
    // Later scans add to the PDF file, which would otherwise hold only the last one.
    if (fRequestedMediaTypes.Contains(TMediaType::cmPDF))
      fOptions->GetMedia()->GetItem(TMediaType::cmPDF)->SetAppendtoFiles(true);
    // XML needs the scans grouped into one and SQLite needs them apart, as the settings below
    // show, so one run cannot serve both.
    if (fRequestedMediaTypes.Contains(TMediaType::cmXML) && fRequestedMediaTypes.Contains(TMediaType::cmSQLite)) {
      Fail(TCommandLineExitCode::ceCommandLineError,
           "Multiple scans can't be exported to XML and SQLite at the same time.\r\nExporting multiple scans to XML and "
           "SQLite at once is not supported. Please run Vastmere for each separate scan, or export only to one "
           "format.");
      return false;
    }
    if (fRequestedMediaTypes.Contains(TMediaType::cmXML)) fOptions->SetGroupScans(true);
  }
  if (!fPendingPaths.empty() && fRequestedMediaTypes.Contains(TMediaType::cmSQLite)) {
    // Applies to a single path as well, so that a grouping kept in the options does not reach the
    // SQLite export.
    fOptions->SetGroupScans(false);
    if (fPendingPaths.size() > 1)
      Warn("Multiple scans can't be exported to a single SQLite file.\r\nExporting multiple scans to a single SQLite "
           "(Index) file is not possible. Vastmere will create separate files and deduce their names. Please run "
           "separate instances of Vastmere for each of the scans to use explicit filenames.");
  }
  return true;
}

} // namespace kiv
