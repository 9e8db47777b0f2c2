/*
 * Turns a search command line into options, search types, paths, exports and a file operation, and
 * carries them out when the run has no window. Handle walks the arguments from left to right and
 * leaves its findings in fields and in shared option objects. RunUnattended calls Handle first,
 * then searches or imports, writes the exports, sends the mail, and changes files last. Refused
 * switches go through Fail, which sets fExitCode and lets parsing go on, while fAbort makes Handle
 * return false. The waiting loops keep Qt's events and the main-thread queue moving, because rows
 * and completion reports arrive through them.
 */
#include "search/window/Search.CommandLine.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.CommandLine.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "search/window/Search.Window.Export.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.IO.Services.h"
#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "export/Kiv.Hierarchical.Exporting.Email.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "columns/Kiv.ViewTypes.Columns.Media.h"
#include "options/Search.Options.Window.h"
#include "options/Search.Options.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.Settings.h"
#include "search/window/Search.Window.h"
#include "search/engine/Search.Threads.h"

#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"

#include <QCoreApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <charconv>
#include <fstream>
#include <sstream>

namespace kiv {

namespace {

std::string CommandLineT(const char* pText) { return TLocalization::Translate(pText); }

// Switches read elsewhere, passed over with no value, with one, or with one when a value follows.
const char* const kNoValue[] = {"SEARCH",  "SEARCH:Start", "NOGUI",       "DisableRightsElevation", "RESTRICTED",
                                "READONLY", "NOSPLASH",     "SAVESETTINGS", "ForgetSettings",         "DATE",
                                "NOADMIN",  "EMPTYRECYCLEBIN", "YES"};
// The main loop steps over these with their values. SUBJECT and SHEETNAME are fetched later by
// ValueAfter, when the mail or the workbook needs them.
const char* const kOneValue[] = {"SUBJECT", "SHEETNAME", "TITLE", "USERNAME", "PASSWORD"};
const char* const kOptionalValue[] = {"DEBUGLOG", "DEBUGMODE", "SHOWWIZARD"};
// The switches that choose an operation, as opposed to those that tune one. Handle refuses more
// than one of them, and RunUnattended refuses to run them after any refused switch. An entry added
// here also belongs in kFileOperationKeys, or the main loop would not step over it.
const char* const kOperationSwitches[] = {"MOVETO", "COPYTO", "MOVE", "COPY", "DELETE", "RECYCLE", "ZIP", "EXECUTE"};
// TFileOperationCommandKeys::AssignFromArguments reads these from the whole argument list at the
// end of Handle; the main loop just has to pass over them correctly.
const char* const kFileOperationKeys[] = {"MOVETO", "COPYTO", "MOVE", "COPY", "DELETE", "RECYCLE", "ZIP",
                                          "EXECUTE", "IFEXISTS", "PRESERVEDIRLEVEL", "OPERATIONFLAGS",
                                          "OPERATIONLOG", "UNDOSCRIPT", "ENC", "REMOVEAFTERZIP"};

template <size_t N>
bool InList(const char* const (&pList)[N], const std::string& pName) {
  // The array comes in by reference, so its length N is known here and no end marker is needed in
  // the lists.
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
  // Reached when the list shows the sort column; otherwise its order stays as it is.
  pList.SortBy(column);
  pList.SortList();
  // The sort may still be pending when SortList returns. Waiting for it keeps an export from
  // reading rows that are not in order yet. A signal ends the wait early, and RunUnattended tests
  // for signals again before it writes exports.
  pPump([&] { return !pList.IsResortPending(); });
}

// Switches that make the run unattended.
const char* const kUnattendedSwitches[] = {"NOGUI",    "SAVE",      "TEXT",     "CSV",     "EXCEL",  "HTML",   "PDF",
                                           "DEDUPLICATE", "EXPORTPATHSLIST", "EMAIL", "NOHEADERS", "NOUNITS", "MOVETO",
                                           "COPYTO",   "MOVE",      "COPY",     "DELETE",  "RECYCLE", "ZIP",   "EXECUTE"};

// Every medium a report is written on.
std::vector<Ref<TMediaSettings>> AllMediaSettings(TKIVVedoZaredGlobalOptions& pOptions) {
  std::vector<Ref<TMediaSettings>> media;
  // A medium without settings is left out, so callers can use the entries without a null test.
  for (TMediaType medium : AllMedia())
    if (Ref<TMediaSettings> settings = pOptions.MediaSettings(medium)) media.push_back(settings);
  return media;
}

// The file-operation switches of the arguments, as written.
std::vector<std::string> OperationSwitches(const std::vector<std::string>& pArguments) {
  std::vector<std::string> found;
  std::string name;
  // Starts at 1 because argument 0 is the program. A switch given twice is found twice, so "-COPY
  // a -COPY b" counts as two operations.
  for (size_t i = 1; i < pArguments.size(); ++i)
    if (TCommandLine::IsSwitch(pArguments[i], &name) && InList(kOperationSwitches, name)) found.push_back(pArguments[i]);
  return found;
}

// The first number other than 0 among the words of pText; 0 when there is none.
int FirstNonZeroNumber(const std::string& pText) {
  std::istringstream words(pText);
  for (std::string word; words >> word;) {
    int value = 0;
    // A word counts when it is a number from end to end: "0 4" gives 4, "3x 5" gives 5, and a
    // number too large for an int is passed over like any other word.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error == std::errc() && end == word.data() + word.size() && value != 0) return value;
  }
  return 0;
}

} // namespace

// The form is kept by reference and must outlive this object.
TSearchCommandLine::TSearchCommandLine(TSearchForm& pForm, std::vector<std::string> pArguments)
    : fForm(pForm), fArguments(std::move(pArguments)) {}

// An index past the end gives an empty string, so callers may ask for the argument after a switch
// without a bounds test. A missing value and an empty one therefore look the same.
std::string TSearchCommandLine::Argument(size_t pIndex) const {
  return pIndex < fArguments.size() ? fArguments[pIndex] : std::string();
}

bool TSearchCommandLine::IsSwitch(size_t pIndex, const char* pName) const {
  std::string name;
  return TCommandLine::IsSwitch(Argument(pIndex), &name) && SameText(name, pName);
}

// Looks at the whole command line, not at what has been parsed so far. HandleExport relies on this
// to know of an -EMAIL that stands further right.
bool TSearchCommandLine::Present(const char* pName) const {
  for (size_t i = 1; i < fArguments.size(); ++i)
    if (IsSwitch(i, pName)) return true;
  return false;
}

// Takes the argument after the first occurrence as it stands, and gives an empty string when the
// switch is absent or comes last.
std::string TSearchCommandLine::ValueAfter(const char* pName) const {
  for (size_t i = 1; i + 1 < fArguments.size(); ++i)
    if (IsSwitch(i, pName)) return Argument(i + 1);
  return {};
}

// Judges by switch names alone, without parsing values, so Handle can turn the user interface off
// before it shows a first message or loads an options file.
bool TSearchCommandLine::IsUnattendedCommandLine(const std::vector<std::string>& pArguments) {
  std::string name;
  for (size_t i = 1; i < pArguments.size(); ++i)
    if (TCommandLine::IsSwitch(pArguments[i], &name) && InList(kUnattendedSwitches, name)) return true;
  return false;
}

// Tells whether the operation takes the files away from where they are. Handle uses it to keep one
// file of a duplicate group unchecked, and RunFileOperation to refuse whole groups. An operation
// type that removes its sources has to be listed here to get both protections. Zipping counts
// unless KeepAfterZip is set.
bool TSearchCommandLine::RemovesSources(const TFileOperationOptions& pOperation) {
  using F = TFileOperationType;
  const F type = pOperation.OperationType;
  return type == F::MoveOperation || type == F::DeleteOperation || type == F::DeleteNoUndoOperation ||
         (type == F::ZipOperation && !pOperation.Flags.Contains(TFileOperationFlag::KeepAfterZip));
}

// Returns how many arguments the main loop steps over, the switch included; 0 means that the loop
// has to handle the argument itself. For example, "-TITLE x" gives 2, "-DEBUGLOG -NOGUI" gives 1
// and "-CSV x" gives 0.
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
  // These take a value, apart from the three named below. Counting it matters: the folder of
  // "-MOVE /x" would otherwise be read as a folder to search in.
  if (InList(kFileOperationKeys, name))
    return SameText(name, "DELETE") || SameText(name, "RECYCLE") || SameText(name, "REMOVEAFTERZIP") ? 1 : 2;
  return 0;
}

// An import brings its own results, so it wins over a requested start. Otherwise the start is
// explicit, or follows from having no window.
bool TSearchCommandLine::StartRequested() const {
  if (!fImportFile.empty()) return false;
  for (size_t i = 1; i < fArguments.size(); ++i)
    if (IsSwitch(i, "SEARCH") && (SameText(Argument(i + 1), "Start") || SameText(Argument(i + 1), "Internet"))) return true;
  return fUnattended || GetNoGUIFlag();
}

// Parsing goes on after this, so one run can report several refused switches. A caller that wants
// Handle to give up sets fAbort as well.
void TSearchCommandLine::Fail(const std::string& pMessage) {
  Tell(pMessage);
  fExitCode = 1;
}

// Reports without touching the exit code; callers that need a failing code set it themselves.
void TSearchCommandLine::Tell(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

// Sets both this object's mark and the program-wide flag, which code outside this class asks
// through GetNoGUIFlag.
void TSearchCommandLine::MakeUnattended() {
  fUnattended = true;
  SetNoGUIFlag(true);
}

void TSearchCommandLine::EmptyTrash() {
  if (!GetNoGUIFlag()) {
    // With a window the user is asked, as by the window's command.
    TUserTrash::EmptyAfterQuestion(nullptr);
    return;
  }
  std::string error;
  // Without a window nobody can be asked, so the presence of -YES is handed on as the consent.
  if (!TUserTrash::EmptyUnattended(Present("YES"), error)) {
    Tell(error);
    // A failure despite -YES counts as a failed action, 3; without -YES it counts as a refused
    // switch, 1. The maximum keeps a higher code set before.
    fExitCode = std::max(fExitCode, Present("YES") ? 3 : 1);
  }
}

// On entry pIndex is at the switch; on return it is past the switch and past its file, if one was
// taken. Exports are only queued here, and RunUnattended writes them after the searches. A switch
// without a file can still matter to the mail, either as its body format or as a report made for
// it.
void TSearchCommandLine::HandleExport(size_t& pIndex, const std::string& pName) {
  MakeUnattended();
  ++pIndex;
  Ref<IParentAction> parent = TPostProcessActionHandler::Instance();
  const bool mail = Present("EMAIL");
  std::string file = TakeFile(pIndex);
  if (SameText(pName, "SAVE") || SameText(pName, "TEXT")) {
    // The extension decides, not the switch: "-TEXT out.csv" becomes a CSV export and "-SAVE
    // out.txt" stays text.
    const TMediaType media = HasExtension(file, ".csv") ? TMediaType::cmCSV : TMediaType::cmText;
    if (file.empty()) {
      if (Ref<IMail> settings = SearchWindowGlobalOptions()->GetMail()) settings->SetFormat(TMailFormat::mfText);
      return;
    }
    if (media == TMediaType::cmCSV) parent->CheckAttachments(file, media, fAttachAll);
    fExports.push_back({media, file, {}});
  } else if (SameText(pName, "CSV")) {
    if (file.empty()) return;
    // fAttachAll is true just when an -ATTACH without a file stood further left, so the position
    // of that switch decides which exports are affected.
    parent->CheckAttachments(file, TMediaType::cmCSV, fAttachAll);
    fExports.push_back({TMediaType::cmCSV, file, {}});
  } else if (SameText(pName, "HTML")) {
    // The mail's format becomes HTML whether or not a file follows.
    if (Ref<IMail> settings = SearchWindowGlobalOptions()->GetMail()) settings->SetFormat(TMailFormat::mfHtml);
    if (!file.empty()) fExports.push_back({TMediaType::cmHTML, file, {}});
  } else {
    const TMediaType media = SameText(pName, "EXCEL") ? TMediaType::cmExcel : TMediaType::cmPDF;
    // Without a file the report is written for the mail alone, into a temporary file.
    if (file.empty() && !mail) return;
    parent->CheckAttachments(file, media, fAttachAll);
    // The sheet name may stand anywhere on the command line, since ValueAfter searches the whole
    // of it.
    fExports.push_back({media, file, media == TMediaType::cmExcel ? ValueAfter("SHEETNAME") : std::string()});
  }
}

// Expects pIndex just after the switch. It returns the file name and steps past it, or returns an
// empty string and leaves pIndex alone. What was not taken is then read by the main loop: after
// "-CSV /data", with /data an existing folder, that folder becomes a search path.
std::string TSearchCommandLine::TakeFile(size_t& pIndex) {
  const std::string value = Argument(pIndex);
  if (pIndex >= fArguments.size() || TCommandLine::IsSwitch(value) || FolderExists(value) || value.ends_with("/")) {
    // A folder in place of a file is an error unless a mail is sent, because with -EMAIL these
    // switches make sense without a file.
    if (!value.empty() && !TCommandLine::IsSwitch(value) && !Present("EMAIL"))
      Fail(Format(CommandLineT("A file name was expected after the command line parameter %s, but found a directory path: %s"),
                  {Argument(pIndex - 1), value}));
    return {};
  }
  ++pIndex;
  return value;
}

// Depends on the page the form shows at the moment of the call, so -EMAIL and the end of Handle
// each ask for themselves.
std::vector<TGUID> TSearchCommandLine::DefaultSearchTypes() const {
  return {fForm.IsDuplicatesSearchShown() ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch()};
}

void TSearchCommandLine::Enable(const TGUID& pID) {
  // Keeps the order given and drops repeats, so a search named twice runs once. The order matters,
  // as the first entry decides the page shown.
  if (std::find(fEnabled.begin(), fEnabled.end(), pID) == fEnabled.end()) fEnabled.push_back(pID);
}

bool TSearchCommandLine::ParseSearchType(const std::string& pText, TGUID& pID) const {
  // Keys and ids are tried before captions. pID is meaningful to the caller only when the result
  // is true.
  if (TPresenterIDHelper::TryParseKey(pText, pID)) return true;
  // The caption of a search's page.
  if (auto* tabs = fForm.findChild<QTabWidget*>("SearchTabs"))
    for (int i = 0; i < tabs->count(); ++i)
      if (SameText(tabs->tabText(i).remove('&').toStdString(), pText)) {
        // The page at index 1 is the duplicates search; a matching caption on another page means
        // the basic search.
        pID = i == 1 ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch();
        return true;
      }
  return false;
}

void TSearchCommandLine::CollectScanPaths(size_t& pIndex) {
  const std::string next = Argument(pIndex + 1);
  // The extension alone makes the value a list file. A missing one aborts the run and is not
  // searched as a folder.
  if (HasExtension(next, ".txt") || HasExtension(next, ".csv")) {
    if (FileExists(next)) {
      std::ifstream in(next);
      for (std::string line; std::getline(in, line);) {
        // getline leaves the carriage return of a CRLF file at the end of the line, where it would
        // become part of the path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) fPaths.push_back(TKivPath::CommandLinePath(ExpandEnvironmentStringsEx(line)));
      }
    } else {
      TDialog::ShowError(Format(CommandLineT("File not found: %s"), {next}), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                         TKivDialogResult::drClose);
      fAbort = true;
    }
    pIndex += 2;
    return;
  }
  // Without a list file, everything up to the next switch is a path: "-SCAN /a /b -NOGUI" collects
  // two and leaves pIndex at -NOGUI.
  ++pIndex;
  while (pIndex < fArguments.size() && !TCommandLine::IsSwitch(Argument(pIndex)))
    fPaths.push_back(TKivPath::CommandLinePath(Argument(pIndex++)));
}

// Parses in an order that matters: the unattended mark first, so that nothing asks a question;
// then the file of -OPTIONS, so that switches override it; then the arguments; and last the checks
// that need the complete result. It returns false when the run must not go on. Paths and exports
// are appended to the fields and not reset, so it is meant to be called once for an object.
bool TSearchCommandLine::Handle() {
  fAbort = false;
  fUnattended = IsUnattendedCommandLine(fArguments);
  if (fUnattended) SetNoGUIFlag(true);
  if (Present("EMPTYRECYCLEBIN")) EmptyTrash();
  std::string options;
  // The first non-empty -OPTIONS file is loaded before the loop, so that even switches to its left
  // win over it. The loop later just steps over the pair.
  for (size_t i = 1; i + 1 < fArguments.size() && options.empty(); ++i)
    if (IsSwitch(i, "OPTIONS")) options = Argument(i + 1);
  if (!options.empty()) fAbort = !fForm.SettingsCommands()->ReadOptionsFileFromFile(options);
  Ref<TGlobalSearchOptions> windowOptions = SearchWindowGlobalOptions();
  // Separates an explicit choice of searches from none. With -IMPORT it is true while fEnabled is
  // empty, which keeps the default search from being filled in at the end.
  bool tabsGiven = false;
  size_t index = 1;
  while (index < fArguments.size()) {
    // The branches below have to move index forward themselves, or the loop would not end.
    if (int skip = GetSkippedParameterCount(index); skip > 0) {
      index += static_cast<size_t>(skip);
      continue;
    }
    const std::string argument = Argument(index);
    std::string name;
    const bool isSwitch = TCommandLine::IsSwitch(argument, &name);
    if (isSwitch && SameText(name, "CLOSEAFTEREXPORT")) {
      const std::string value = Argument(index + 1);
      // Anything but "false" and "0" switches it on, including a missing value.
      windowOptions->SetCloseAfterExport(!SameText(value, "false") && !SameText(value, "0"));
      index += 2;
    } else if (isSwitch && SameText(name, "TABS")) {
      tabsGiven = true;
      // Starts over, so a further -TABS replaces the choice made so far.
      fEnabled.clear();
      ++index;
      TGUID id;
      // Stops at the first argument that names no search and leaves it to the main loop, so a
      // folder may follow the names directly.
      while (index < fArguments.size() && !TCommandLine::IsSwitch(Argument(index)) && ParseSearchType(Argument(index), id)) {
        if (id == TSearchIDs::BasicSearch() || id == TSearchIDs::DuplicatesSearch())
          Enable(id);
        else
          Fail(Format(CommandLineT("The search \"%s\" is not available in this window."), {Argument(index)}));
        ++index;
      }
    } else if (isSwitch && SameText(name, "SEARCH") && SameText(Argument(index + 1), "Internet")) {
      Fail(Format(CommandLineT("The search \"%s\" is not available in this window."), {"InternetSearch"}));
      fAbort = true;
      index += 2;
    } else if (isSwitch && SameText(name, "OPTIONS")) {
      index += 2;
    } else if (!isSwitch && (HasExtension(argument, ".zip") || HasExtension(argument, ".xml")) && !fAbort) {
      // A settings file without -OPTIONS is read at its place: it can overwrite what switches to
      // its left set, and those to its right win over it.
      fAbort = !fForm.SettingsCommands()->ReadOptionsFileFromFile(argument);
      ++index;
    } else if (isSwitch && SameText(name, "SCAN")) {
      CollectScanPaths(index);
    } else if (isSwitch && (SameText(name, "SAVE") || SameText(name, "TEXT") || SameText(name, "CSV") ||
                            SameText(name, "EXCEL") || SameText(name, "HTML") || SameText(name, "PDF"))) {
      HandleExport(index, name);
    } else if (isSwitch && SameText(name, "USECOLUMNS")) {
      // Collected aside and taken over when every name is known, so one unknown column leaves
      // fColumns as it was. Blank parts are passed over: "Name,,Size" gives two columns.
      std::vector<TShellColumnId> columns;
      bool known = true;
      for (std::string part : ParseDelimitedText(Argument(index + 1), U',', U'"')) {
        part = Trim(part);
        TMetaData column;
        if (part.empty()) continue;
        if (!TMetaDataHelperEx::TryParse(part, column)) {
          Fail(Format(CommandLineT("Unknown Column \"%s\"."), {part}));
          known = false;
          break;
        }
        columns.push_back(column);
      }
      if (known) fColumns = std::move(columns);
      index += 2;
    } else if (isSwitch && SameText(name, "VIEWTYPE")) {
      // The range is tested before the cast, so that no value outside the enumeration gets into
      // the options.
      const int value = FirstNonZeroNumber(Argument(index + 1));
      if (value >= 0 && value < ViewTypeCount)
        windowOptions->SetViewType(static_cast<TViewType>(value));
      else
        Fail(Format(CommandLineT("Unknown view type \"%s\"."), {Argument(index + 1)}));
      index += 2;
    } else if (isSwitch && SameText(name, "LISTSEPARATOR")) {
      // Nothing follows, or an empty value: the separator stays.
      const std::string value = Argument(index + 1);
      // "TAB" gives a tab character, and otherwise the first character counts, so ";x" gives ";".
      // Taking substr from position 0 also works on an empty value.
      const std::string separator = SameText(value.substr(0, 3), "TAB") ? std::string("\t") : value.substr(0, 1);
      if (!separator.empty())
        for (TMediaType media : {TMediaType::cmText, TMediaType::cmCSV}) windowOptions->MediaSettings(media)->SetListSeparator(separator);
      index += 2;
    } else if (isSwitch && SameText(name, "EXPORTTITLE")) {
      windowOptions->SetExportTitle(TSystem::ExpandEnvironmentStrings(Argument(index + 1)));
      index += 2;
    } else if (isSwitch && SameText(name, "NOHEADERS")) {
      for (const Ref<TMediaSettings>& media : AllMediaSettings(*windowOptions)) media->SetIncludeHeader(false);
      MakeUnattended();
      ++index;
    } else if (isSwitch && SameText(name, "NOUNITS")) {
      for (const Ref<TMediaSettings>& media : AllMediaSettings(*windowOptions)) media->SetIncludeUnits(false);
      // A fixed unit the user has chosen stays; only suAuto gives way to bytes.
      if (windowOptions->GetSizeUnit() == TSizeUnit::suAuto) windowOptions->SetSizeUnit(TSizeUnit::suByte);
      windowOptions->SetIncludeUnit(TIncludeUnit::iuNoUnit);
      MakeUnattended();
      ++index;
    } else if (isSwitch && SameText(name, "EXPANDABLEREPORT")) {
      for (const Ref<TMediaSettings>& media : AllMediaSettings(*windowOptions)) media->SetExpandableReport(true);
      ++index;
    } else if (isSwitch && SameText(name, "EMAIL")) {
      MakeUnattended();
      // A non-empty fMailTo is what makes RunUnattended send the mail, and it also keeps the
      // report from going to the standard output.
      fMailTo = ExpandEnvironmentStringsEx(Argument(index + 1));
      if (fMailTo.empty()) Fail(Format(CommandLineT("The command line parameter %s needs a value."), {argument}));
      // The searches enabled now; later switches do not change what the mail reports.
      fMailed = tabsGiven ? fEnabled : DefaultSearchTypes();
      index += 2;
    } else if (isSwitch && SameText(name, "ATTACH")) {
      // The form without a file affects only exports that follow it, because HandleExport passes
      // the flag on while it reads them.
      ++index;
      std::string file = TakeFile(index);
      if (file.empty())
        fAttachAll = true;
      else
        TPostProcessActionHandler::Instance()->AddAttachment(ExpandEnvironmentStringsEx(file));
    } else if (isSwitch && SameText(name, "IMPORT")) {
      tabsGiven = true;
      fEnabled.clear();
      // Imported rows have to be checked, since RunFileOperation works on checked rows alone.
      windowOptions->SetAutoCheckResults(true);
      fImportFile = Argument(index + 1);
      index += 2;
    } else if (isSwitch && SameText(name, "IMPORTPATTERNS")) {
      // The patterns of the file become a custom search of their own, the only one that runs.
      tabsGiven = true;
      fEnabled.clear();
      const std::string file = ExpandEnvironmentStringsEx(Argument(index + 1));
      if (file.empty()) {
        Fail(Format(CommandLineT("The command line parameter %s needs a value."), {argument}));
      } else {
        const TGUID id = fForm.CustomSearches()->AddCustomSearchFromPatterns(file, true);
        // An unreadable file was told; its search has no filter and does not run.
        Ref<IFileMatchOptions> options = TSearchCustomSearches::Options(id);
        if (!options || options->IsEmpty()) {
          fExitCode = 1;
          fAbort = true;
        } else {
          Enable(id);
        }
      }
      index += 2;
    } else if (isSwitch && SameText(name, "EXCLUDE")) {
      // What the patterns match is left out of every search of the window.
      Ref<TPatternList> patterns = Make<TPatternList>(true, TPatternType::ptyInclude, false);
      // Added as include patterns because the expression has to match what is unwanted. Its use as
      // the exclude expression is what turns a match into leaving the file out.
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
        // Without this mark collect leaves the lists in the order they have.
        fSortBy = true;
      } else {
        Fail(Format(CommandLineT("Unknown Column \"%s\"."), {Argument(index + 1)}));
      }
      index += 2;
    } else if (isSwitch && SameText(name, "DEDUPLICATE")) {
      tabsGiven = true;
      // Replaces searches chosen further left, since deduplication works on the list of the
      // duplicates search.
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
        fPaths.push_back(TKivPath::CommandLinePath(TSystem::ExpandEnvironmentStrings(argument)));
      else
        Fail(Format(CommandLineT("Unknown Command line option: %s"), {argument}));
      ++index;
    } else if (name.starts_with("KIV_")) {
      // Passed over together with a value, if one follows that is not a switch; nothing is stored.
      index += index + 1 < fArguments.size() && !TCommandLine::IsSwitch(Argument(index + 1)) ? 2 : 1;
    } else {
      // An option of the search window, with its value or switched on.
      const std::string next = Argument(index + 1);
      // An option followed by a switch, by an existing folder or by nothing is switched on. The
      // folder is not consumed, so the loop takes it as a search path next.
      std::string value = "true";
      if (index + 1 < fArguments.size() && !TCommandLine::IsSwitch(next) && !FolderExists(next)) {
        value = next;
        ++index;
      }
      ++index;
      // A refused option sets the exit code and the loop goes on with the next argument.
      if (!windowOptions->TrySetPropertyValue(name, value, true)) fExitCode = 1;
    }
  }
  // Paths from the command line replace those of the panel; without any, the panel keeps what it
  // has, such as paths from loaded settings.
  if (!fPaths.empty()) {
    fForm.PathPanel()->Clear();
    for (const std::string& path : fPaths) fForm.PathPanel()->AddPath(path, true);
  }
  if (!tabsGiven) fEnabled = DefaultSearchTypes();
  // The first search decides the page shown; RunUnattended switches again for each search it runs.
  if (!fEnabled.empty()) fForm.ShowDuplicatesSearch(fEnabled.front() == TSearchIDs::DuplicatesSearch());
  // The command line is every user's to read (the process list): a URL carries no password there.
  for (size_t i = 1; i < fArguments.size(); ++i)
    if (HoldsUrlPassword(Argument(i)) && !TFileOperationOptions::HasSealedUrlPassword(Argument(i))) {
      // The argument goes through WithoutUrlPasswords, so the refusal does not print the password
      // it refuses. The check covers every argument after the program's name, also those the loop
      // stepped over.
      Fail(Format(CommandLineT("A password in a URL on the command line is refused (%s): every user of this machine can "
                               "read the command line. Give the URL without it: the account of a share comes from "
                               "-USERNAME <name> with -PASSWORD - (from standard input) or -PASSWORD @<file>; a "
                               "scheduled task keeps the password enciphered."),
                  {WithoutUrlPasswords(Argument(i))}));
      fAbort = true;
    }
  // Two operations make no sense together, and the one taken would be the more destructive.
  const std::vector<std::string> operations = OperationSwitches(fArguments);
  if (operations.size() > 1) {
    std::string list;
    for (const std::string& operation : operations) list += (list.empty() ? "" : ", ") + operation;
    // Sets the exit code without aborting. RunUnattended then stops before the search, because
    // operation switches are present.
    Fail(Format(CommandLineT("Only one file operation can be given, not %s."), {list}));
  }
  try {
    Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
    TFileOperationCommandKeys::AssignFromArguments(fFileOperation, fArguments, options->GetLastUsedFileOperationOptions());
  } catch (const std::exception& e) {
    Fail(e.what());
    // An exception may leave the options partly assigned, so they are reset and no half-read
    // operation can run.
    fFileOperation = TFileOperationOptions::NoOperation();
  }
  if (fFileOperation.OperationType != TFileOperationType::NoOperation) {
    // The operation runs on the checked results: every result is checked as it comes.
    MakeUnattended();
    windowOptions->SetAutoCheckResults(true);
    TKIVVedoZaredGlobalOptions::Instance()->SetAutoCheckResults(true);
    // Moved or deleted, every file of a duplicate group would be gone from where it was: one of
    // each group stays unchecked.
    using F = TFileOperationType;
    if (RemovesSources(fFileOperation)) TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(true);
  }
  // A window shows the imported paths at once; a run without one reads them in RunUnattended.
  if (!fImportFile.empty() && !fAbort && !fUnattended && !GetNoGUIFlag()) ImportPathList();
  return !fAbort;
}

// Returns the result of ReadPaths, or -1 for a missing file or an exception, both of which are
// told here. RunUnattended takes 0 and less as nothing to work on.
int32_t TSearchCommandLine::ImportPathList() {
  const std::string file = ExpandEnvironmentStringsEx(fImportFile);
  if (!FileExists(file)) {
    Tell(Format(CommandLineT("File not found: %s"), {file}));
    return -1;
  }
  try {
    return fForm.ResultCommands()->Export()->ReadPaths(file, false);
  } catch (const std::exception& e) {
    Tell(e.what());
    return -1;
  }
}

// Makes the columns of -USECOLUMNS the visible ones and passes that choice on to the other media.
// Without the switch fColumns is empty and the list keeps its own columns. A named column that the
// list does not have is without effect here.
void TSearchCommandLine::ApplyColumns(TKivBaseSearchListPresenter& pList) const {
  if (fColumns.empty()) return;
  Ref<IViewTypeColumns> set = pList.GetViewTypeColumns(TMediaType::cmScreen);
  if (!set) return;
  // Read first: a column hidden everywhere leaves the set.
  std::vector<Ref<IColumn>> columns;
  for (auto all = set->GetEnumerator(); all && all->MoveNext();) columns.push_back(all->GetCurrent());
  // Shown exactly when named; the order of the list stays the list's.
  for (const Ref<IColumn>& column : columns) {
    Ref<IColumnSettings> settings;
    if (column->GetMedia()->TryGetValue(TMediaType::cmScreen, settings))
      settings->SetVisible(std::find(fColumns.begin(), fColumns.end(), column->GetMetaData()) != fColumns.end());
  }
  // The exports of the run write the columns shown, as those of the main window's command line do.
  for (TMediaType medium : AllMedia()) CopyColumnChoice(set, TMediaType::cmScreen, medium, false);
  set->ResetVisibleOrder();
}

// Mails the lists whose search is in fMailed, which -EMAIL fixed at its place on the command line
// and an import extends. The result is true when every attachment was found and sending returned
// no error; a missing attachment makes it false although the mail goes out.
bool TSearchCommandLine::SendMail(const std::vector<std::pair<TGUID, Ref<IInterface>>>& pPresenters) {
  std::vector<Ref<IInterface>> mailed;
  for (const auto& [id, presenter] : pPresenters)
    if (std::find(fMailed.begin(), fMailed.end(), id) != fMailed.end()) mailed.push_back(presenter);
  TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Full(), mailed);
  settings.Options = Ref<TKIVVedoZaredGlobalOptions>(SearchWindowGlobalOptions().Get());
  Ref<IParentAction> parent = TPostProcessActionHandler::Instance();
  // The files that are there go; the mail is still sent without the others.
  std::vector<std::string> attachments;
  bool complete = true;
  for (const std::string& file : parent->GetAttachments())
    if (FileExists(file)) {
      attachments.push_back(file);
    } else {
      Tell(Format(CommandLineT("The file to attach was not found: %s"), {file}));
      complete = false;
    }
  const std::string error = TEmailExport::SendReport(settings, fMailTo, ValueAfter("SUBJECT"), attachments, settings.Options);
  // The handler is shared, so its list is emptied and the files do not stay for a later mail.
  parent->SetAttachments({});
  if (!error.empty()) Tell(error);
  return complete && error.empty();
}

// Collects the checked rows, starts the operation and waits for it to end while serving the main
// thread. The result is true when nothing failed and nothing was cancelled.
bool TSearchCommandLine::RunFileOperation(const std::function<int()>& pStopped) {
  THierarchicalObjects objects;
  // Every list: the built-in searches', the custom searches' and the imported ones'.
  fForm.IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        // A group's heading row is no file; its members come as rows of their own.
        if (Query<IFileGroup>(pItem)) return;
        if (Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pItem)) objects.push_back(object);
      },
      {}, TMarkState::ms_Checked, TListRowKind::nkLeaves);
  // Nothing checked means nothing to do, which counts as success.
  if (objects.empty()) return true;
  // Whatever was checked, the last copy of a group is not taken away.
  if (RemovesSources(fFileOperation))
    if (const std::vector<std::string> groups = TSearchResultCommands::WholeDuplicateGroups(objects); !groups.empty()) {
      // One whole group is enough to refuse the entire operation, and this happens before a file
      // is touched.
      for (const std::string& group : groups)
        Tell(Format(CommandLineT("Refused: no copy of the duplicate group %s would be left."), {group}));
      return false;
    }
  // An archive keeps the results' paths below the folder they have in common, not bare names.
  if (fFileOperation.OperationType == TFileOperationType::ZipOperation && fFileOperation.PreserveDirLevel == -1 &&
      !Present("PRESERVEDIRLEVEL"))
    fFileOperation.PreserveDirLevel = TFileOperation::LevelBelowCommonFolder(objects);
  // The three locals below are filled by the completion callback, so this method must not return
  // before finished is true. The list of failures has no lock: the callback fills it before it
  // sets finished, and it is read here after the loop has seen that.
  std::atomic<bool> finished{false};
  std::atomic<size_t> errors{0};
  std::vector<std::string> failures;
  Ref<TFileOperationWorkItem> driver = TFileOperation::Execute(
      objects, fFileOperation,
      [&](const TFileOperationOptions&, const THierarchicalObjects&, const THierarchicalObjects&,
          const THierarchicalObjects& pErrors, bool pCancelled) {
        for (const Ref<IHierarchicalObject>& error : pErrors)
          if (error)
            failures.push_back(error->GetFullPath() + ": " +
                               error->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error)));
        // A cancelled run counts as one error more, so it returns false even when no file failed.
        errors = pErrors.size() + (pCancelled ? 1 : 0);
        // Has to stay last in the callback, for it lets the waiting loop go on to read the
        // failures.
        finished = true;
      });
  if (!driver) return false;
  // A signal stops the operation between two files; its logs and undo script are finished.
  bool cancelled = false;
  while (!finished.load()) {
    // Cancel is asked for once. The loop still waits for the callback, which refers to locals of
    // this method.
    if (!cancelled && pStopped && pStopped() != 0) {
      cancelled = true;
      driver->Cancel();
    }
    // Qt's events and the queued main-thread calls are served in turn, for at most 20 and 5
    // milliseconds, so the loop neither blocks them nor spins without a pause.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  // Without a window only the log would tell what failed: each failure also goes to stderr.
  for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", WithoutUrlPasswords(failure).c_str());
  std::fflush(stderr);
  return errors.load() == 0;
}

// Runs the command line from parsing to file changes and returns the exit code. The steps that
// change files come after the exports and the mail, so the reports show the results as they were
// found. pPendingSignal gives 0 or the number of a signal that asks the run to end.
int TSearchCommandLine::RunUnattended(const std::function<int()>& pPendingSignal) {
  SetNoGUIFlag(true);
  if (!Handle()) return 2;
  // A command line that changes files runs whole or not at all.
  if (fExitCode != 0 && (fDeduplicate || !OperationSwitches(fArguments).empty())) {
    Tell(CommandLineT("Nothing was searched and no file was changed: the command line holds a switch that was refused."));
    // A run that only searches and exports goes on after a refused switch and carries this code
    // into its result.
    return fExitCode;
  }
  // The callback may be empty, which counts as no signal.
  const auto stopped = [&] { return pPendingSignal ? pPendingSignal() : 0; };
  // Returns true once pDone holds and false when a signal came first. pDone is tested before the
  // signal, so finished work is not reported as interrupted.
  const std::function<bool(const std::function<bool()>&)> pump = [&](const std::function<bool()>& pDone) {
    while (!pDone()) {
      if (stopped() != 0) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
    }
    return true;
  };
  // The presenters of the lists with results, each with the search it shows.
  std::vector<std::pair<TGUID, Ref<IInterface>>> results;
  const auto collect = [&](const TGUID& pID, TKivBaseSearchListPresenter& pList) {
    GiveSearchListColumnSet(pList);
    // The column set has to be given first and the columns chosen before sorting, because SortList
    // leaves a list alone that does not show the sort column.
    ApplyColumns(pList);
    if (fSortBy) SortList(pList, pump);
    results.emplace_back(pID, Ref<IInterface>(static_cast<IExportInformationProvider*>(&pList)));
  };
  if (!fImportFile.empty()) {
    // The paths of the file are the results; nothing is searched.
    if (ImportPathList() <= 0) return 2;
    for (const TGUID& id : fForm.ResultCommands()->Export()->ImportedIDs()) {
      TKivBaseSearchListPresenter* list = fForm.PresenterOf(id);
      Ref<ISearchResultSummary> summary = list ? list->GetResultSummary() : nullptr;
      // A list without rows is left out, so it adds no empty section to the exports.
      if (summary && summary->NumberOfItems(TMarkState::ms_All) > 0) {
        collect(id, *list);
        // -EMAIL may have fixed its searches before the import decided which lists get rows, so
        // the imported lists are added here.
        if (std::find(fMailed.begin(), fMailed.end(), id) == fMailed.end()) fMailed.push_back(id);
      }
    }
  }
  // With an import the loop gets an empty list. Otherwise the searches run one after another and
  // nothing is exported until the last has ended, so a search that cannot start leaves no partial
  // output.
  for (const TGUID& id : fImportFile.empty() ? fEnabled : std::vector<TGUID>{}) {
    const bool duplicates = id == TSearchIDs::DuplicatesSearch();
    // A custom search has a view of its own to activate; the two built-in ones are switched by
    // page.
    if (fForm.CustomSearches()->Presenter(id))
      fForm.ActivateViewState(id);
    else
      fForm.ShowDuplicatesSearch(duplicates);
    if (!fForm.StartSearch()) {
      if (!fForm.QueryError().empty()) Tell(fForm.QueryError());
      return 2;
    }
    const bool done = pump([&] {
      const TSearchState state = fForm.GetSearchState();
      return state == TSearchState::ssFinished || state == TSearchState::ssStopped || state == TSearchState::ssDiscarded;
    });
    TKivBaseSearchListPresenter* list = fForm.PresenterOf(id);
    // The last rows reach the list through the main thread after the search's end, and the list
    // takes them in at once rather than at its next refresh.
    for (int idle = 0; idle < 3;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      const bool ran = TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(10));
      list->ProcessUpdateQueue();
      // Ends after three rounds in a row without queued work. Rounds that go idle, busy, idle,
      // idle, idle count 1, 0, 1, 2, 3, so late rows start the count again.
      idle = ran ? 0 : idle + 1;
    }
    if (!done) {
      fForm.StopSearch();
      pump([&] { return !fForm.IsSearching(); });
      // The shell's convention of 128 plus the signal's number: 130 for SIGINT, which is 2, and
      // 143 for SIGTERM, which is 15.
      return 128 + stopped();
    }
    collect(id, *list);
  }
  // Starts from the code of parsing, so a refused option still shows as 1 unless a later step
  // raises it to 3.
  int result = fExitCode;
  std::vector<Ref<IInterface>> presenters;
  for (const auto& item : results) presenters.push_back(item.second);
  TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Full(), presenters);
  settings.Options = Ref<TKIVVedoZaredGlobalOptions>(SearchWindowGlobalOptions().Get());
  if (!fPathListFile.empty()) {
    // A list that cannot be written (a link refused, say) is said; the other exports still run.
    try {
      if (!TKivExportHelper::PerformPathListExport(fPathListFile, TMediaType::cmText, settings)) result = 3;
    } catch (const EAbort&) {
      // An EAbort goes on to the caller and is not counted as a failed export.
      throw;
    } catch (const std::exception& e) {
      Tell(e.what());
      result = 3;
    }
  }
  const bool operation = fFileOperation.OperationType != TFileOperationType::NoOperation;
  // Applies when no export, path list, mail, deduplication or file operation was asked for, as
  // with -NOGUI alone.
  if (fExports.empty() && !fDeduplicate && fPathListFile.empty() && fMailTo.empty() && !operation) {
    // Nothing to write: the report goes to the standard output.
    const std::string report = TFileStreamExport::GetReportAsString(
        [](const std::string& pFileName) { return Ref<TFileStreamExport>(Make<TFormattedTextExport>(pFileName)); }, settings);
    // Written by its length and not as a C string, so a zero byte would not cut the report short.
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  }
  for (const TExport& item : fExports) {
    // Tested between exports: files already written stay, and the remaining ones are skipped.
    if (stopped() != 0) return 128 + stopped();
    // Works on a copy, so the sheet name of one export does not carry over to the next.
    TExportSettings one = settings;
    one.SheetName = item.SheetName;
    if (!TKivExportHelper::PerformExport(nullptr, item.File, item.Media, one)) result = 3;
  }
  // Comes after the exports because SendMail attaches only files that exist by then, and those can
  // be files the exports write.
  if (!fMailTo.empty() && !SendMail(results)) result = std::max(result, 3);
  if (stopped() != 0) return 128 + stopped();
  if (fDeduplicate) {
    TDuplicateSearchPresenter* duplicates = fForm.DuplicatesList();
    Ref<ISearchResultSummary> summary = duplicates ? duplicates->GetResultSummary() : nullptr;
    // Having no duplicates is told to the user and leaves the exit code as it is.
    if (!summary || summary->NumberOfItems(TMarkState::ms_All) == 0) {
      TDialog::Show(CommandLineT("No results have been found."), TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    } else {
      // A first run has no folder for the log yet.
      Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
      const std::string log = options->GetDeduplicateLogFile();
      const std::string folder = settings_files::ExtractFilePath(log);
      // A folder that cannot be created is logged and does not stop the deduplication.
      if (options->GetDeduplicateLogOperations() && !folder.empty() && !FolderExists(folder)) try {
          settings_files::CreatePrivateFolder(folder);
        } catch (const std::exception& e) {
          TDebug::LogException(e);
        }
      if (!duplicates->DeduplicateFiles(TMarkState::ms_All)) result = std::max(result, 3);
    }
  }
  // Runs last, since it can move or delete the files that the steps above report and attach.
  if (operation && !RunFileOperation(stopped)) result = std::max(result, 3);
  // A signal during the file changes takes precedence over the code gathered so far.
  if (stopped() != 0) return 128 + stopped();
  return result;
}

// The text repeats the switches, defaults and exit codes of Handle and RunUnattended by hand, so a
// change there has to be made here too.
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
         "  -SHEETNAME <name>     the sheet of the Excel workbook\n"
         "  -USECOLUMNS <col,col,...>  show and export only these columns of the result lists\n"
         "  -VIEWTYPE <number>    the view type of the window's options\n"
         "  -LISTSEPARATOR <char|TAB>  the separator of the text and CSV exports\n"
         "  -NOHEADERS            exports without their header lines\n"
         "  -NOUNITS              sizes in bytes, without units\n"
         "  -EXPORTTITLE <text>   the title line of the exports\n"
         "  -EXPANDABLEREPORT     reports whose folders can be expanded and collapsed\n"
         "  -EMAIL <addresses>    mail the results of the searches enabled at this point (separate\n"
         "                        several addresses by \";\"); the server is the one of the e-mail\n"
         "                        settings, its password is never given on the command line\n"
         "  -SUBJECT <text>       the subject of the mail\n"
         "  -ATTACH [file]        attach the file to the mail; without a file, attach the exports\n"
         "                        named after it (-CSV, -EXCEL, -PDF, -SAVE <file.csv>); -EXCEL or\n"
         "                        -PDF without a file attach a report written for the mail alone\n"
         "  -TEXT, -HTML          without a file: the mail's body as plain text or HTML\n"
         "  -IMPORT <file>        take the paths of the list file as the results; nothing is searched\n"
         "  -IMPORTPATTERNS <file>  search for the patterns of the file, one a line, as a custom\n"
         "                        search of its own (the only one that runs)\n"
         "  -DEDUPLICATE          find duplicate files and replace the copies by hard links\n"
         "  -EXPORTPATHSLIST <file>  write the full paths of the results, one a line\n"
         "After the searches, on every result; what removes the results leaves one file of each\n"
         "duplicate group unchecked and refuses a group of which every copy is checked:\n"
         "  -COPY <folder>        copy the results into the folder; the results stay\n"
         "  -MOVE <folder>        move them into the folder; they are gone from where they were\n"
         "  -ZIP <file.zip>       add them to the archive (their paths below the folder they have\n"
         "                        in common); the results stay, unless -REMOVEAFTERZIP\n"
         "  -REMOVEAFTERZIP       with -ZIP: delete each result for good once it is in the archive\n"
         "  -EXECUTE <program>    run the program with each result as its argument; what happens\n"
         "                        to the results is up to the program\n"
         "  -COPYTO <folder>, -MOVETO <folder>  copy or move with the last used settings (-MOVETO\n"
         "                        <file.zip> archives and removes the results unless those kept them)\n"
         "  with -COPY, -MOVE and -ZIP: -IFEXISTS <KeepExisting|RenameExisting|ReplaceExisting|\n"
         "                        ReplaceOlderExisting|RenameNewIfExisting> (default: keep what exists),\n"
         "                        -PRESERVEDIRLEVEL <n> (keep the folders from level n of each path;\n"
         "                        default: each result under its own name), -OPERATIONFLAGS <flags>,\n"
         "                        -OPERATIONLOG <file>, -UNDOSCRIPT <file>\n"
         "  -RECYCLE              move the results to the Trash\n"
         "  -DELETE               delete the results for good\n"
         "  -EMPTYRECYCLEBIN      empty your own Trash first; without a window only with -YES\n"
         "  -CLOSEAFTEREXPORT [value]  close after the exports (always so without a window)\n"
         "  -SHOWWIZARD [task]    open the wizard beside the window, on the task of that title\n"
         "  -USERNAME <name>      the account for folders of network shares, with one of:\n"
         "  -PASSWORD -           its password from the first line of standard input\n"
         "  -PASSWORD @<file>     from the first line of a file only you may read (mode 0600)\n"
         "  -ENCRYPTEDPASSWORD <text>  its password, enciphered for this installation\n"
         "  -NOGUI                run without window\n"
         "  -<Option> [value]     set an option of the search window for this run\n"
         "\n"
         "Exit codes: 0 done, 1 a switch or option was refused, 2 nothing was searched (a missing\n"
         "options or path-list file, no path), 3 an export, the mail or the file operation failed,\n"
         "130 or 143 ended by SIGINT or SIGTERM (no export is written).\n";
}

} // namespace kiv
