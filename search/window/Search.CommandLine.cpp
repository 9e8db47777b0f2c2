#include "Search.CommandLine.h"

#include "Kiv.Application.h"
#include "Kiv.Debug.h"
#include "Kiv.CommandLine.h"
#include "Kiv.Hierarchical.Exporting.Helper.h"
#include "Kiv.Hierarchical.Exporting.Text.h"
#include "Search.Window.Export.h"
#include "Kiv.Enumerators.Interfaces.h"
#include "Kiv.IO.Directory.h"
#include "Kiv.PatternMatchingEx.h"
#include "Kiv.IO.Services.h"
#include "Kiv.Localization.h"
#include "Kiv.MainThread.h"
#include "Kiv.Presenter.SearchList.h"
#include "Kiv.Settings.Files.h"
#include "Kiv.StringUtils.h"
#include "Kiv.SysUtils.h"
#include "Kiv.UI.Dialogs.h"
#include "Kiv.ViewTypes.Columns.h"
#include "Search.Options.Window.h"
#include "Search.Options.h"
#include "Search.Presenter.Duplicates.h"
#include "Search.UI.Options.h"
#include "Search.Window.Settings.h"
#include "Search.Window.h"
#include "Search.Threads.h"

#include "Kiv.UI.CustomStyleDropdown.h"
#include "Kiv.UI.PathSelectionPanel.h"

#include <QCoreApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace kiv {

namespace {

std::string T(const char* pText) { return TLocalization::Translate(pText); }

// Switches read elsewhere, passed over with no value, with one, or with one when a value follows.
const char* const kNoValue[] = {"SEARCH",  "SEARCH:Start", "NOGUI",       "DisableRightsElevation", "RESTRICTED",
                                "READONLY", "NOSPLASH",     "SAVESETTINGS", "ForgetSettings",         "DATE",
                                "NOADMIN",  "EMPTYRECYCLEBIN"};
const char* const kOneValue[] = {"SUBJECT", "SHEETNAME", "TITLE", "USERNAME", "PASSWORD"};
const char* const kOptionalValue[] = {"DEBUGLOG", "DEBUGMODE", "SHOWWIZARD"};
const char* const kFileOperationKeys[] = {"MOVETO", "COPYTO", "MOVE", "COPY", "DELETE", "RECYCLE", "ZIP",
                                          "EXECUTE", "IFEXISTS", "PRESERVEDIRLEVEL", "OPERATIONFLAGS",
                                          "OPERATIONLOG", "UNDOSCRIPT", "ENC"};

template <size_t N>
bool InList(const char* const (&pList)[N], const std::string& pName) {
  return std::any_of(std::begin(pList), std::end(pList), [&](const char* pEntry) { return SameText(pName, pEntry); });
}

bool HasExtension(const std::string& pPath, const char* pExtension) {
  return SameText(settings_files::ExtractFileExt(pPath), pExtension);
}

// The list sorted by the window's sort column, when it shows that column.
void SortList(TKivBaseSearchListPresenter& pList, const std::function<bool(const std::function<bool()>&)>& pPump) {
  const TShellColumnId column = SearchWindowGlobalOptions()->GetSortBy();
  const std::vector<TListColumn>& columns = pList.GetColumns();
  if (std::none_of(columns.begin(), columns.end(), [&](const TListColumn& pColumn) { return pColumn.Column == column; })) return;
  pList.SortBy(column);
  pList.SortList();
  pPump([&] { return !pList.IsResortPending(); });
}

// Switches that make the run unattended.
const char* const kUnattendedSwitches[] = {"NOGUI", "SAVE", "TEXT", "CSV", "EXCEL", "HTML", "PDF", "DEDUPLICATE", "EXPORTPATHSLIST"};

} // namespace

TSearchCommandLine::TSearchCommandLine(TSearchForm& pForm, std::vector<std::string> pArguments)
    : fForm(pForm), fArguments(std::move(pArguments)) {}

std::string TSearchCommandLine::Argument(size_t pIndex) const {
  return pIndex < fArguments.size() ? fArguments[pIndex] : std::string();
}

bool TSearchCommandLine::IsSwitch(size_t pIndex, const char* pName) const {
  std::string name;
  return TCommandLine::IsSwitch(Argument(pIndex), &name) && SameText(name, pName);
}

bool TSearchCommandLine::Present(const char* pName) const {
  for (size_t i = 1; i < fArguments.size(); ++i)
    if (IsSwitch(i, pName)) return true;
  return false;
}

bool TSearchCommandLine::IsUnattendedCommandLine(const std::vector<std::string>& pArguments) {
  std::string name;
  for (size_t i = 1; i < pArguments.size(); ++i)
    if (TCommandLine::IsSwitch(pArguments[i], &name) && InList(kUnattendedSwitches, name)) return true;
  return false;
}

int TSearchCommandLine::GetSkippedParameterCount(size_t pIndex) const {
  std::string name;
  if (!TCommandLine::IsSwitch(Argument(pIndex), &name)) return 0;
  // "-SEARCH:Start" and "-SEARCH:Internet" reach here as the switch and its value.
  if (SameText(name, "SEARCH"))
    return SameText(Argument(pIndex + 1), "Start") ? 2 : SameText(Argument(pIndex + 1), "Internet") ? 0 : 1;
  if (InList(kNoValue, name)) return 1;
  if (InList(kOneValue, name)) return 2;
  if (InList(kOptionalValue, name))
    return pIndex + 1 < fArguments.size() && !TCommandLine::IsSwitch(Argument(pIndex + 1)) ? 2 : 1;
  if (InList(kFileOperationKeys, name)) return SameText(name, "DELETE") || SameText(name, "RECYCLE") ? 1 : 2;
  return 0;
}

bool TSearchCommandLine::StartRequested() const {
  for (size_t i = 1; i < fArguments.size(); ++i)
    if (IsSwitch(i, "SEARCH") && (SameText(Argument(i + 1), "Start") || SameText(Argument(i + 1), "Internet"))) return true;
  return fUnattended || GetNoGUIFlag();
}

void TSearchCommandLine::Fail(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
  fExitCode = 1;
}

std::string TSearchCommandLine::TakeFile(size_t& pIndex) {
  const std::string value = Argument(pIndex);
  if (pIndex >= fArguments.size() || TCommandLine::IsSwitch(value) || FolderExists(value) || value.ends_with("/")) {
    if (!value.empty() && !TCommandLine::IsSwitch(value) && !Present("EMAIL"))
      Fail(Format(T("A file name was expected after the command line parameter %s, but found a directory path: %s"),
                  {Argument(pIndex - 1), value}));
    return {};
  }
  ++pIndex;
  return value;
}

void TSearchCommandLine::Enable(const TGUID& pID) {
  if (std::find(fEnabled.begin(), fEnabled.end(), pID) == fEnabled.end()) fEnabled.push_back(pID);
}

bool TSearchCommandLine::ParseSearchType(const std::string& pText, TGUID& pID) const {
  if (TPresenterIDHelper::TryParseKey(pText, pID)) return true;
  // The caption of a search's page.
  if (auto* tabs = fForm.findChild<QTabWidget*>("SearchTabs"))
    for (int i = 0; i < tabs->count(); ++i)
      if (SameText(tabs->tabText(i).remove('&').toStdString(), pText)) {
        pID = i == 1 ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch();
        return true;
      }
  return false;
}

void TSearchCommandLine::CollectScanPaths(size_t& pIndex) {
  const std::string next = Argument(pIndex + 1);
  if (HasExtension(next, ".txt") || HasExtension(next, ".csv")) {
    if (FileExists(next)) {
      std::ifstream in(next);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) fPaths.push_back(ExpandEnvironmentStringsEx(line));
      }
    } else {
      TDialog::ShowError(Format(T("File not found: %s"), {next}), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                         TKivDialogResult::drClose);
      fAbort = true;
    }
    pIndex += 2;
    return;
  }
  ++pIndex;
  while (pIndex < fArguments.size() && !TCommandLine::IsSwitch(Argument(pIndex))) fPaths.push_back(Argument(pIndex++));
}

bool TSearchCommandLine::Handle() {
  fAbort = false;
  fUnattended = IsUnattendedCommandLine(fArguments);
  if (fUnattended) SetNoGUIFlag(true);
  std::string options;
  for (size_t i = 1; i + 1 < fArguments.size() && options.empty(); ++i)
    if (IsSwitch(i, "OPTIONS")) options = Argument(i + 1);
  if (!options.empty()) fAbort = !fForm.SettingsCommands()->ReadOptionsFileFromFile(options);
  Ref<TGlobalSearchOptions> windowOptions = SearchWindowGlobalOptions();
  bool tabsGiven = false;
  size_t index = 1;
  while (index < fArguments.size()) {
    if (int skip = GetSkippedParameterCount(index); skip > 0) {
      index += static_cast<size_t>(skip);
      continue;
    }
    const std::string argument = Argument(index);
    std::string name;
    const bool isSwitch = TCommandLine::IsSwitch(argument, &name);
    if (isSwitch && SameText(name, "CLOSEAFTEREXPORT")) {
      const std::string value = Argument(index + 1);
      windowOptions->SetCloseAfterExport(!SameText(value, "false") && !SameText(value, "0"));
      index += 2;
    } else if (isSwitch && SameText(name, "TABS")) {
      tabsGiven = true;
      fEnabled.clear();
      ++index;
      TGUID id;
      while (index < fArguments.size() && !TCommandLine::IsSwitch(Argument(index)) && ParseSearchType(Argument(index), id)) {
        if (id == TSearchIDs::BasicSearch() || id == TSearchIDs::DuplicatesSearch())
          Enable(id);
        else
          Fail(Format(T("The search \"%s\" is not available in this window."), {Argument(index)}));
        ++index;
      }
    } else if (isSwitch && SameText(name, "SEARCH") && SameText(Argument(index + 1), "Internet")) {
      Fail(Format(T("The search \"%s\" is not available in this window."), {"InternetSearch"}));
      fAbort = true;
      index += 2;
    } else if (isSwitch && SameText(name, "OPTIONS")) {
      index += 2;
    } else if (!isSwitch && (HasExtension(argument, ".zip") || HasExtension(argument, ".xml")) && !fAbort) {
      fAbort = !fForm.SettingsCommands()->ReadOptionsFileFromFile(argument);
      ++index;
    } else if (isSwitch && SameText(name, "SCAN")) {
      CollectScanPaths(index);
    } else if (isSwitch && (SameText(name, "SAVE") || SameText(name, "TEXT") || SameText(name, "CSV") ||
                            SameText(name, "EXCEL") || SameText(name, "HTML") || SameText(name, "PDF"))) {
      ++index;
      const std::string file = TakeFile(index);
      TMediaType media = TMediaType::cmText;
      if (SameText(name, "CSV") || ((SameText(name, "SAVE") || SameText(name, "TEXT")) && HasExtension(file, ".csv")))
        media = TMediaType::cmCSV;
      else if (SameText(name, "EXCEL"))
        media = TMediaType::cmExcel;
      else if (SameText(name, "HTML"))
        media = TMediaType::cmHTML;
      else if (SameText(name, "PDF"))
        media = TMediaType::cmPDF;
      if (!file.empty()) fExports.push_back({media, file});
    } else if (isSwitch && SameText(name, "EXCLUDE")) {
      // What the patterns match is left out of every search of the window.
      Ref<TPatternList> patterns = Make<TPatternList>(true, TPatternType::ptyInclude, false);
      patterns->AddStrings(std::string_view(Argument(index + 1)), TPatternType::ptyInclude);
      Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
      options->SetGlobalExcludeExpressions(Query<IExpression>(patterns->ToExpression()));
      options->SetUseExcludeFilterIDs({TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()});
      index += 2;
    } else if (isSwitch && SameText(name, "EXPORTPATHSLIST")) {
      ++index;
      fPathListFile = TakeFile(index);
    } else if (isSwitch && SameText(name, "SORTBY")) {
      TMetaData column;
      if (TMetaDataHelperEx::TryParse(Argument(index + 1), column)) {
        windowOptions->SetSortBy(column);
        fSortBy = true;
      } else {
        Fail(Format(T("Unknown Column \"%s\"."), {Argument(index + 1)}));
      }
      index += 2;
    } else if (isSwitch && SameText(name, "DEDUPLICATE")) {
      tabsGiven = true;
      fEnabled = {TSearchIDs::DuplicatesSearch()};
      fDeduplicate = true;
      ++index;
    } else if (isSwitch && SameText(name, "FILTER")) {
      tabsGiven = true;
      fEnabled = {TSearchIDs::BasicSearch()};
      fForm.SetSearchText(Argument(index + 1));
      index += 2;
    } else if (isSwitch && (SameText(name, "HELP") || name == "?")) {
      ++index;
    } else if (!isSwitch) {
      // A path, also one that starts with "/".
      if (argument.size() >= 2 && !HasExtension(argument, ".xml") && !HasExtension(argument, ".zip"))
        fPaths.push_back(TSystem::ExpandEnvironmentStrings(argument));
      else
        Fail(Format(T("Unknown Command line option: %s"), {argument}));
      ++index;
    } else if (name.starts_with("KIV_")) {
      index += index + 1 < fArguments.size() && !TCommandLine::IsSwitch(Argument(index + 1)) ? 2 : 1;
    } else {
      // An option of the search window, with its value or switched on.
      const std::string next = Argument(index + 1);
      std::string value = "true";
      if (index + 1 < fArguments.size() && !TCommandLine::IsSwitch(next) && !FolderExists(next)) {
        value = next;
        ++index;
      }
      ++index;
      if (!windowOptions->TrySetPropertyValue(name, value, true)) fExitCode = 1;
    }
  }
  if (!fPaths.empty()) {
    fForm.PathPanel()->Clear();
    for (const std::string& path : fPaths) fForm.PathPanel()->AddPath(path, true);
  }
  if (!tabsGiven) fEnabled = {fForm.IsDuplicatesSearchShown() ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch()};
  if (!fEnabled.empty()) fForm.ShowDuplicatesSearch(fEnabled.front() == TSearchIDs::DuplicatesSearch());
  return !fAbort;
}

int TSearchCommandLine::RunUnattended(const std::function<int()>& pPendingSignal) {
  SetNoGUIFlag(true);
  if (!Handle()) return 2;
  const std::function<bool(const std::function<bool()>&)> pump = [&](const std::function<bool()>& pDone) {
    while (!pDone()) {
      if (pPendingSignal && pPendingSignal() != 0) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
    }
    return true;
  };
  std::vector<Ref<IInterface>> presenters;
  for (const TGUID& id : fEnabled) {
    const bool duplicates = id == TSearchIDs::DuplicatesSearch();
    fForm.ShowDuplicatesSearch(duplicates);
    if (!fForm.StartSearch()) return 2;
    const bool done = pump([&] {
      const TSearchState state = fForm.GetSearchState();
      return state == TSearchState::ssFinished || state == TSearchState::ssStopped || state == TSearchState::ssDiscarded;
    });
    TKivBaseSearchListPresenter* list =
        duplicates ? static_cast<TKivBaseSearchListPresenter*>(fForm.DuplicatesList()) : fForm.ResultList();
    // The last rows reach the list through the main thread after the search's end, and the list
    // takes them in at once rather than at its next refresh.
    for (int idle = 0; idle < 3;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      const bool ran = TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(10));
      list->ProcessUpdateQueue();
      idle = ran ? 0 : idle + 1;
    }
    if (!done) {
      fForm.StopSearch();
      pump([&] { return !fForm.IsSearching(); });
      return 128 + pPendingSignal();
    }
    GiveSearchListColumnSet(*list);
    if (fSortBy) SortList(*list, pump);
    presenters.push_back(Ref<IInterface>(static_cast<IExportInformationProvider*>(list)));
  }
  int result = fExitCode;
  TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Full(), presenters);
  if (!fPathListFile.empty() && !TKivExportHelper::PerformPathListExport(fPathListFile, TMediaType::cmText, settings))
    result = 3;
  if (fExports.empty() && !fDeduplicate && fPathListFile.empty()) {
    // Nothing to write: the report goes to the standard output.
    const std::string report = TFileStreamExport::GetReportAsString(
        [](const std::string& pFileName) { return Ref<TFileStreamExport>(Make<TFormattedTextExport>(pFileName)); }, settings);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  }
  for (const TExport& item : fExports) {
    if (pPendingSignal && pPendingSignal() != 0) return 128 + pPendingSignal();
    if (!TKivExportHelper::PerformExport(nullptr, item.File, item.Media, settings)) result = 3;
  }
  if (fDeduplicate) {
    TDuplicateSearchPresenter* duplicates = fForm.DuplicatesList();
    Ref<ISearchResultSummary> summary = duplicates ? duplicates->GetResultSummary() : nullptr;
    if (!summary || summary->NumberOfItems(TMarkState::ms_All) == 0) {
      TDialog::Show(T("No results have been found."), TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    } else {
      // A first run has no folder for the log yet.
      Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
      const std::string log = options->GetDeduplicateLogFile();
      const std::string folder = settings_files::ExtractFilePath(log);
      if (options->GetDeduplicateLogOperations() && !folder.empty() && !FolderExists(folder)) try {
          settings_files::CreatePrivateFolder(folder);
        } catch (const std::exception& e) {
          TDebug::LogException(e);
        }
      if (!duplicates->DeduplicateFiles(TMarkState::ms_All)) result = std::max(result, 3);
    }
  }
  return result;
}

std::string TSearchCommandLine::HelpText() {
  return "Usage: vastmere -SEARCH [switches] [paths]\n"
         "\n"
         "Opens the file search window; with an export switch or -NOGUI the searches run without a\n"
         "window, the exports are written and the program ends.\n"
         "\n"
         "  -SEARCH:Start         start the searches at once\n"
         "  -SCAN <paths>         the folders to search in; -SCAN <file.txt|file.csv> reads them\n"
         "                        from a file, one a line\n"
         "  <path>                a further folder to search in (also one that starts with \"/\")\n"
         "  -TABS <searches>      the searches to run: DuplicatesSearch, BasicSearch, a search's\n"
         "                        caption (\"Basic Search\", \"Duplicate Search\") or its id in braces\n"
         "  -SORTBY <column>      sort the results by the column (Name, Size, LastChange, ...)\n"
         "  -FILTER <query>       run the basic search for the query\n"
         "  -OPTIONS <file>       load the search settings of an XML file or a ZIP archive first;\n"
         "  <file.xml|file.zip>   the same, in the order of the command line\n"
         "  -EXCLUDE <patterns>   leave out what the patterns match (\"*.tmp;*/cache/*\")\n"
         "  -CSV <file>           write the results as comma-separated values\n"
         "  -TEXT <file>, -SAVE <file>  as text (CSV when the name ends in .csv)\n"
         "  -HTML <file>, -EXCEL <file>, -PDF <file>  as HTML, Excel workbook or PDF\n"
         "  -DEDUPLICATE          find duplicate files and replace the copies by hard links\n"
         "  -EXPORTPATHSLIST <file>  write the full paths of the results, one a line\n"
         "  -CLOSEAFTEREXPORT [value]  close after the exports (always so without a window)\n"
         "  -NOGUI                run without window\n"
         "  -<Option> [value]     set an option of the search window for this run\n"
         "\n"
         "Exit codes: 0 done, 1 a switch or option was refused, 2 nothing was searched (a missing\n"
         "options or path-list file, no path), 3 an export could not be written, 130 or 143 ended\n"
         "by SIGINT or SIGTERM (no export is written).\n";
}

} // namespace kiv
