/*
 * Translates between the settings of a scheduled task and the text of its command line, and turns
 * that text into a shell script. Build writes a switch for each setting that applies in the given
 * mode, and Read takes the text apart again, both going through the same export table, so a change
 * to a switch has to be made on both sides. While Read looks names up, TSwitches records them, and
 * a last pass over the tokens keeps unrecorded switches as custom parameters. Every lookup must
 * therefore come before that pass. TSwitches hands out tokens with their quotes or without,
 * depending on the call.
 */
#include "scheduler/Kiv.Scheduler.CommandLine.h"

#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.StringUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace kiv {

namespace {

using E = TTaskExport;
using M = TScheduleDialogMode;

// The rows must stand in the order of the TTaskExport values, because TaskExportInfo uses the
// value as the index. The second switch name is accepted when reading, but Build writes the first
// one only.
const std::array<TTaskExportInfo, kTaskExportCount> kExports = {{
    {E::Text, "TEXT", nullptr, "txt", false},
    {E::Excel, "EXCEL", nullptr, "xlsx", false},
    {E::HTML, "HTML", nullptr, "html", false},
    {E::XML, "XML", nullptr, "xml.zip", false},
    {E::SQLite, "SQLITE", "INDEXFILE", "sqlite", false},
    {E::PDF, "PDF", nullptr, "pdf", false},
    {E::ExtensionsList, "EXTENSIONSLIST", nullptr, "xlsx", false},
    {E::UsersList, "USERSLIST", nullptr, "xlsx", false},
    {E::TopFilesList, "TOPFILESLIST", nullptr, "html", false},
    {E::DuplicatesList, "DUPLICATESLIST", nullptr, "xlsx", false},
    {E::SizeDistribution, "SIZEDISTRIBUTION", nullptr, "jpg", false},
    {E::BarChart, "BARCHART", nullptr, "jpg", true},
    {E::PieChart, "PIECHART", nullptr, "jpg", true},
    {E::TreeMap, "TREEMAP", nullptr, "jpg", true},
    {E::AgeOfFiles, "AGEOFFILES", "FILEAGESCHART", "jpg", true},
    {E::HistoryChart, "HISTORYCHART", nullptr, "jpg", true},
    {E::UsersChart, "USERSCHART", nullptr, "jpg", true},
    {E::UsersPieChart, "USERSPIECHART", nullptr, "jpg", true},
    {E::ExtensionsChart, "EXTENSIONSCHART", nullptr, "jpg", true},
    {E::ExtensionsPieChart, "EXTENSIONSPIECHART", nullptr, "jpg", true},
    {E::ExportPathsList, "EXPORTPATHSLIST", nullptr, "txt", false},
}};

// The position is the value of ListSeparator: Build writes entries 1 to 5 and Read looks for the
// same texts, so reordering them changes what stored tasks mean.
const char* const kSeparators[] = {"", ";", ",", "TAB", " ", "|"};
// The position is the value of LifeTimeDateType, and also the order in which Read tries the
// switches.
const char* const kLifeTimeSwitches[] = {"MAXCREATIONDATEINDAYS", "MAXMODIFICATIONDATEINDAYS", "MAXLASTACCESSDATEINDAYS"};

// The whole text must be a number: "30" and "+30" give 30, while "30d" or a number too large for
// 64 bits fail. The plus is skipped by hand because from_chars does not accept one.
bool ParseInt(std::string_view pText, int64_t& pValue) {
  if (pText.empty()) return false;
  const char* begin = pText.data();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, pText.data() + pText.size(), pValue);
  return ec == std::errc() && end == pText.data() + pText.size();
}

// On false pValue keeps its old value, so a caller can tell an unreadable word from a "No".
bool ParseBool(std::string_view pText, bool& pValue) {
  if (SameText(pText, "True") || pText == "1" || SameText(pText, "Yes")) return pValue = true, true;
  if (SameText(pText, "False") || pText == "0" || SameText(pText, "No")) return pValue = false, true;
  return false;
}

std::string Replaced(std::string pText, std::string_view pOld, std::string_view pNew) {
  ReplaceAll(pText, pOld, pNew);
  return pText;
}

bool IsSwitchToken(const std::string& pToken) { return TKivCommandLineSwitches::StartsWithSwitchIndicator(pToken); }

// Upper case, to match the form in which the handled names are stored.
std::string SwitchName(const std::string& pToken) { return UpperCaseText(TKivCommandLineSwitches::RemoveSwitchIndicator(pToken)); }

// stat follows symbolic links, so a link to a folder counts as a folder; an empty path or a
// failing stat counts as none.
bool IsFolder(const std::string& pPath) {
  struct stat st {};
  return !pPath.empty() && ::stat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The switches of one command line, as the reading looks them up.
class TSwitches {
public:
  explicit TSwitches(const std::string& pCommandLine) : fTokens(TTaskCommandLine::Tokens(pCommandLine)) {}

  const std::vector<std::string>& Tokens() const { return fTokens; }
  // The position of the switch, or -1; the name counts as handled.
  int Find(const char* pName) {
    // The name is recorded even when the switch is absent; what matters to the last pass of Read
    // is that the name was asked for.
    fHandled.insert(UpperCaseText(pName));
    return Position(pName);
  }
  // Leaves the name unrecorded, for callers that decide later whether the switch is theirs. Case
  // does not matter, and the first of several equal switches wins.
  int Position(const char* pName) const {
    for (size_t i = 0; i < fTokens.size(); ++i)
      if (IsSwitchToken(fTokens[i]) && SameText(TKivCommandLineSwitches::RemoveSwitchIndicator(fTokens[i]), pName))
        return static_cast<int>(i);
    return -1;
  }
  bool Present(const char* pName) { return Find(pName) >= 0; }
  // The token after the switch, unquoted; pFound whether there is one.
  std::string Value(const char* pName, bool* pFound = nullptr) {
    const int at = Find(pName);
    const bool found = at >= 0 && static_cast<size_t>(at) + 1 < fTokens.size();
    if (pFound) *pFound = found;
    return found ? TTaskCommandLine::Unquote(fTokens[static_cast<size_t>(at) + 1]) : std::string();
  }
  // The token keeps its quotes, so that callers can test it for being a switch before unquoting
  // it. A position of -1 gives an empty text, so the result of a failed search may be passed
  // straight in.
  std::string RawNext(int pAt) const {
    return pAt >= 0 && static_cast<size_t>(pAt) + 1 < fTokens.size() ? fTokens[static_cast<size_t>(pAt) + 1] : std::string();
  }
  // Tells a switch at the very end from one followed by an empty token, which RawNext alone
  // cannot.
  bool HasNext(int pAt) const { return pAt >= 0 && static_cast<size_t>(pAt) + 1 < fTokens.size(); }
  void Handle(const char* pName) { fHandled.insert(UpperCaseText(pName)); }
  void Forget(const char* pName) { fHandled.erase(UpperCaseText(pName)); }
  // Expects the name in upper case, as SwitchName gives it; the comparison is exact.
  bool Handled(const std::string& pName) const { return fHandled.count(pName) != 0; }

private:
  std::vector<std::string> fTokens;
  // Upper-case names without the switch indicator.
  std::set<std::string> fHandled;
};

} // namespace

const std::array<TTaskExportInfo, kTaskExportCount>& TaskExports() { return kExports; }
const TTaskExportInfo& TaskExportInfo(TTaskExport pExport) { return kExports[static_cast<size_t>(pExport)]; }

// The mail counts as an export of its own, even with no file export checked.
bool TTaskSettings::AnyExport() const {
  return Email || std::any_of(Exports.begin(), Exports.end(), [](const TTaskExportSetting& e) { return e.Checked; });
}

// Build writes -APPENDTOFILES only when one of these kinds is checked.
bool TTaskSettings::AppendEnabled() const {
  for (E e : {E::Excel, E::Text, E::ExtensionsList, E::UsersList, E::HTML, E::ExportPathsList, E::DuplicatesList, E::SizeDistribution})
    if (Export(e).Checked) return true;
  return false;
}

// There must be a mail to attach to and at least one checked export other than SQLite and the list
// of export paths, which do not count here.
bool TTaskSettings::AttachEnabled() const {
  if (!Email) return false;
  for (const TTaskExportInfo& info : kExports)
    if (Export(info.Export).Checked && info.Export != E::SQLite && info.Export != E::ExportPathsList) return true;
  return false;
}

std::string TTaskCommandLine::Quote(std::string_view pText) { return TKivCommandLineSwitches::Quote(pText); }

std::string TTaskCommandLine::Unquote(std::string_view pToken) { return TKivCommandLineSwitches::UnquoteToken(pToken); }

std::vector<std::string> TTaskCommandLine::Tokens(std::string_view pCommandLine) {
  return TKivCommandLineSwitches::Tokenize(pCommandLine, false);
}

// The words as a program would receive them, one per argument and without quotes.
std::vector<std::string> TTaskCommandLine::ToArgv(std::string_view pCommandLine) {
  std::vector<std::string> argv;
  for (const std::string& token : TKivCommandLineSwitches::Tokenize(pCommandLine, true)) argv.push_back(Unquote(token));
  return argv;
}

std::vector<std::string> TTaskCommandLine::SplitPaths(std::string_view pPaths) {
  // A field without quotes is one path, blanks and all.
  if (pPaths.find('"') == std::string_view::npos) {
    const std::string path = Trim(pPaths);
    return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
  }
  return ToArgv(pPaths);
}

// Empty paths are dropped. Together with SplitPaths this normalises a field: an unquoted /data/My
// Files stays one path and comes out as one quoted word.
std::string TTaskCommandLine::JoinPaths(const std::vector<std::string>& pPaths) {
  std::string text;
  for (const std::string& path : pPaths)
    if (!path.empty()) text += (text.empty() ? "" : " ") + Quote(path);
  return text;
}

// The two post-scan modes offer four columns, the others eight; only the file search can be left
// unsorted, and that choice comes first.
std::vector<std::string> TTaskCommandLine::SortTitles(TScheduleDialogMode pMode) {
  using V = TViewType;
  std::vector<std::string> titles;
  if (pMode == M::VastmereFileSearch) titles.push_back(NoSorting);
  const bool postScan = pMode == M::TallowmarkReporting || pMode == M::TallowmarkDataLifeCycle;
  const std::vector<V> columns = postScan ? std::vector<V>{V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Files}
                                          : std::vector<V>{V::vt_Name, V::vt_DisplayPath, V::vt_Size, V::vt_Allocated,
                                                           V::vt_Files, V::vt_LastChange, V::vt_LastAccess, V::vt_CreationDate};
  for (V v : columns) titles.push_back(TViewTypeHelper::GetDisplayName(v));
  return titles;
}

// A text that names no known column is returned as it is, so nothing is lost when it is written
// back.
std::string TTaskCommandLine::SortTitle(const std::string& pValue) {
  TViewType type{};
  if (TViewTypeHelper::TryParse(pValue, type)) return TViewTypeHelper::GetDisplayName(type);
  return pValue;
}

// Every part brings its own leading blank, so the result begins with one. A setting that is off or
// empty mostly writes nothing, and Read then has to arrive at the same state from the missing
// switch.
std::string TTaskCommandLine::Build(const TTaskSettings& s, TScheduleDialogMode pMode) {
  const bool search = pMode == M::VastmereFileSearch, lifeCycle = pMode == M::TallowmarkDataLifeCycle;
  std::string r;
  if (search) r += " -SEARCH:Start";
  if (search || lifeCycle) {
    r += TFileOperationCommandKeys::ToCommandLineString(s.FileOperation);
    if (lifeCycle) {
      // The clamp keeps a value out of range from indexing past the three switch names.
      const int type = std::clamp(s.LifeTimeDateType, 0, 2);
      r += " -" + std::string(kLifeTimeSwitches[type]) + " " + std::to_string(s.LifeTimeDays);
      if (!s.LifeTimePatterns.empty()) r += " -FILTER " + Quote(s.LifeTimePatterns);
    }
  }
  if (s.NoGui) r += " -NOGUI";
  if (s.UseSettings && !s.SettingsPath.empty()) r += " -OPTIONS " + Quote(s.SettingsPath);
  // Addresses are written with semicolons whichever separator was typed: "a,b" becomes "a;b".
  if (s.Email && !s.EmailAddresses.empty()) r += " -EMAIL " + Quote(Replaced(s.EmailAddresses, ",", ";"));
  if (s.Compare && !s.ComparePath.empty()) r += " -COMPARE " + Quote(s.ComparePath);
  if (s.ArchiveBitOnly) r += " -ARCHIVEBITFILESONLY";
  if (s.ExportWithDate) r += " -DATE";
  // The value is spelled out even for False, because without the switch Read decides by whether
  // there is an Excel export.
  if (s.AppendEnabled()) r += std::string(" -APPENDTOFILES") + (s.Append ? " True" : " False");
  if (s.AttachEnabled() && s.Attach) r += " -ATTACH";
  if (s.Email && s.EmailIfResultsFound) r += " -EMAILIFRESULTSFOUND";
  if (s.GroupScans) r += " -GROUPSCANS";
  if (s.ListSeparator > 0 && s.ListSeparator <= 5) r += " -LISTSEPARATOR " + Quote(kSeparators[s.ListSeparator]);
  if (s.Exclude && !s.ExcludePatterns.empty()) r += " -EXCLUDE " + Quote(s.ExcludePatterns);
  // A bare -EXPAND means full expansion. The switch written after it is no number, so Read cannot
  // mistake it for a level.
  if (!search) r += s.FullExpand ? std::string(" -EXPAND") : " -EXPAND " + std::to_string(s.ExpandLevel);
  if (s.HideSmallFolders && s.HideSmallFoldersSize > 0)
    r += " -HIDESMALLFOLDERS " + Replaced(TSizeFormat::Default().Format(s.HideSmallFoldersSize), " ", "");
  // The elements are a bit sum: 1 is always set, 2 adds single files and 4 the files node. Both
  // together give 7, the files node alone 5.
  if (!search) r += " -EXPORTEDELEMENTS " + std::to_string(1 + (s.ExportSingleFiles ? 2 : 0) + (s.ExportFilesNode ? 4 : 0));
  // A unit outside 0 to 5 writes no switch, and Read then keeps the unit its caller passed in.
  if (s.SizeUnit >= 0 && s.SizeUnit < 6) r += " -SIZEUNIT " + std::to_string(s.SizeUnit);
  if (!s.IncludeSizeUnits) r += " -NOUNITS";
  // Neither of the two special choices is written; Read restores the fitting default when the
  // switch is missing.
  if (!s.SortBy.empty() && s.SortBy != NoSorting && s.SortBy != LastUsedSorting) {
    std::string sort = s.SortBy;
    TViewType type{};
    // The sort text may be a display title, so it is turned back into the column's own name
    // without its prefix: vt_Size is written as Size.
    if (TViewTypeHelper::TryParse(sort, type)) sort = ExcludeLeadingText(TViewTypeHelper::GetName(type), "vt_");
    r += " -SORTBY " + Quote(sort);
  }
  if (s.TitleChecked && !s.Title.empty()) r += " -EXPORTTITLE " + Quote(s.Title);
  if (s.Include && !s.IncludePatterns.empty()) r += " -FILTER " + Quote(s.IncludePatterns) + " ";
  for (const TTaskExportInfo& info : kExports) {
    const TTaskExportSetting& e = s.Export(info.Export);
    if (e.Checked) r += e.Path.empty() ? " -" + std::string(info.Switch) : " -" + std::string(info.Switch) + " " + Quote(e.Path);
    if (info.Export == E::Excel && e.Checked) {
      if (s.SheetByName && !s.SheetName.empty()) r += " -SHEETNAME " + Quote(s.SheetName);
      if (s.ExpandableReport) r += " -EXPANDABLEREPORT";
    }
  }
  if (s.EmptyTrash) r += " -EMPTYRECYCLEBIN";
  // Custom parameters go in as they were typed, with their own quoting.
  r += " " + Trim(s.CustomParameters);
  // The scan group comes last because it takes in every token up to the next switch; a loose word
  // after it would become one more path.
  if (const std::string paths = JoinPaths(SplitPaths(Trim(s.ScanPaths))); !paths.empty()) r += " -SCAN " + paths;
  return r;
}

// Fills s from the text. On entry s must hold the defaults: the size unit, the sort order and some
// other fields keep their values when their switch is missing. An unreadable size unit throws
// after part of s has already been overwritten, so a caller that needs the old settings must pass
// a copy.
void TTaskCommandLine::Read(const std::string& pCommandLine, TScheduleDialogMode pMode, TTaskSettings& s) {
  const bool search = pMode == M::VastmereFileSearch, lifeCycle = pMode == M::TallowmarkDataLifeCycle;
  const bool mainOrSearch = pMode == M::VastmereMain || search;
  const int32_t defaultSizeUnit = s.SizeUnit;
  const std::string defaultSort = s.SortBy;
  TSwitches w(pCommandLine);
  const std::vector<std::string>& tokens = w.Tokens();

  s.NoGui = w.Present("NOGUI");
  s.EmailAddresses = w.Value("EMAIL");
  s.Email = !s.EmailAddresses.empty();
  {
    // ATTACH is recorded only when it is the plain flag of a mail. Without an address, or with a
    // value after it, it stays unrecorded here, and the last pass may keep it with its value.
    const int at = w.Position("ATTACH");
    const std::string next = w.RawNext(at);
    s.Attach = s.Email && at >= 0 && (!w.HasNext(at) || next.empty() || IsSwitchToken(next));
    if (s.Attach) w.Handle("ATTACH");
  }
  s.EmailIfResultsFound = w.Present("EMAILIFRESULTSFOUND");
  s.ArchiveBitOnly = w.Present("ARCHIVEBITFILESONLY");
  // In the other modes OPTIONS is not looked up, so the last pass does not take it for a known
  // switch.
  if (mainOrSearch) {
    s.SettingsPath = w.Value("OPTIONS");
    s.UseSettings = !s.SettingsPath.empty();
  }
  s.ComparePath = w.Value("COMPARE");
  s.Compare = !s.ComparePath.empty();
  s.ExportWithDate = w.Present("DATE");
  {
    const int at = w.Find("APPENDTOFILES");
    // A bare switch or an unreadable value means append. Without the switch, append is on only
    // when there is an Excel export.
    bool value = true;
    if (at >= 0)
      s.Append = ParseBool(Unquote(w.RawNext(at)), value) ? value : true;
    else
      s.Append = w.Position("EXCEL") >= 0;
  }
  s.EmptyTrash = w.Present("EMPTYRECYCLEBIN");
  if (!search) {
    s.ExcludePatterns = w.Value("EXCLUDE");
    s.Exclude = !s.ExcludePatterns.empty();
  }
  {
    // "-EXPAND 3" gives level 3; the switch at the end, or before something that is no number,
    // gives full expansion; no switch gives level 1.
    const int at = w.Find("EXPAND");
    int64_t level = 0;
    if (at < 0) {
      s.ExpandLevel = 1;
      s.FullExpand = false;
    } else if (!w.HasNext(at)) {
      s.ExpandLevel = 1;
      s.FullExpand = true;
    } else if (ParseInt(Unquote(w.RawNext(at)), level)) {
      s.ExpandLevel = level;
      s.FullExpand = false;
    } else {
      s.FullExpand = true;
    }
  }
  if (w.Position("HIDESMALLFOLDERS") >= 0) {
    const std::string value = w.Value("HIDESMALLFOLDERS");
    // A size that cannot be read turns the option off instead of failing the whole reading.
    try {
      s.HideSmallFoldersSize = StrToSizeWithUnit(value, false);
      s.HideSmallFolders = true;
    } catch (const Exception&) {
      s.HideSmallFolders = false;
    }
  }
  w.Handle("HIDESMALLFOLDERS");
  s.IncludeSizeUnits = !w.Present("NOUNITS");
  if (mainOrSearch) {
    // Nothing is taken from these two, but they must be recorded or the mode's own switch would
    // come back as a custom parameter.
    w.Handle("SEARCH");
    w.Handle("SEARCH:START");
  }
  if (search || lifeCycle) {
    TFileOperationOptions operation = TFileOperationOptions::NoOperation();
    // A password sealed with a key this user lacks (a task made elsewhere) stays as the task has it.
    TFileOperationCommandKeys::AssignFromCommandLineString(operation, pCommandLine, TFileOperationOptions::NoOperation(), true);
    s.FileOperation = operation;
    if (lifeCycle) {
      // The first of the three switches with a readable number wins: "-MAXMODIFICATIONDATEINDAYS
      // 30" gives type 1 and 30 days. With none, the days are 0 and the type stays as it was.
      s.LifeTimeDays = 0;
      for (int type = 0; type < 3; ++type) {
        bool found = false;
        const std::string value = w.Value(kLifeTimeSwitches[type], &found);
        int64_t days = 0;
        if (found && ParseInt(value, days)) {
          s.LifeTimeDays = days;
          s.LifeTimeDateType = type;
          break;
        }
      }
      bool found = false;
      const std::string patterns = w.Value("FILTER", &found);
      // Without the switch every file matches; a switch with nothing after it gives empty patterns
      // instead.
      s.LifeTimePatterns = w.Position("FILTER") >= 0 ? patterns : "*";
    }
  }
  {
    bool found = false;
    const std::string value = w.Value("SIZEUNIT", &found);
    if (w.Position("SIZEUNIT") >= 0) {
      int64_t unit = 0;
      // A switch without a value ends here too. The range is not checked.
      if (!ParseInt(value, unit)) throw EConvertError("\"" + value + "\" is not a valid integer value");
      s.SizeUnit = static_cast<int32_t>(unit);
    } else {
      s.SizeUnit = defaultSizeUnit;
    }
  }
  if (w.Position("SORTBY") >= 0)
    s.SortBy = SortTitle(w.Value("SORTBY"));
  else
    s.SortBy = search ? std::string(NoSorting) : defaultSort;
  w.Handle("SORTBY");
  // In the life cycle mode FILTER has just been read as the life time patterns, so it must not be
  // taken for include patterns as well.
  if (!search && !(lifeCycle && w.Handled("FILTER"))) {
    s.IncludePatterns = w.Value("FILTER");
    s.Include = !s.IncludePatterns.empty();
  }
  // EXPORTFILES asks for single files without the files node. EXPORTEDELEMENTS is read after it
  // and so wins when both are given.
  if (w.Present("EXPORTFILES")) {
    s.ExportSingleFiles = true;
    s.ExportFilesNode = false;
  }
  {
    bool found = false;
    const std::string value = w.Value("EXPORTEDELEMENTS", &found);
    int64_t elements = 0;
    if (found && ParseInt(value, elements)) {
      // Bit 1 is ignored: 5 turns single files off and the files node on.
      s.ExportSingleFiles = (elements & 2) != 0;
      s.ExportFilesNode = (elements & 4) != 0;
    }
  }
  for (const TTaskExportInfo& info : kExports) {
    TTaskExportSetting& e = s.Export(info.Export);
    const bool current = w.Present(info.Switch);
    // Both names are looked up even when the first is there, so that neither ends up among the
    // custom parameters. When both are given, the path comes from the current name.
    const bool older = info.OlderSwitch && w.Present(info.OlderSwitch);
    e.Checked = current || older;
    const std::string value = current ? w.Value(info.Switch) : older ? w.Value(info.OlderSwitch) : std::string();
    const int at = current ? w.Position(info.Switch) : older ? w.Position(info.OlderSwitch) : -1;
    const std::string raw = w.RawNext(at);
    // The next token is a path only if it is neither a switch nor an existing folder: in "-TEXT
    // -DATE" the export is checked and its path stays empty.
    e.Path = at >= 0 && !raw.empty() && !IsSwitchToken(raw) && !IsFolder(value) ? value : std::string();
  }
  {
    bool found = false;
    const int at = w.Find("SHEETNAME");
    const std::string value = w.Value("SHEETNAME", &found);
    // The raw token is tested, so a switch that follows directly is not taken for the sheet's
    // name. Without a usable name SheetName keeps its old value.
    s.SheetByName = at >= 0 && found && !value.empty() && !IsSwitchToken(w.RawNext(at));
    if (s.SheetByName) s.SheetName = value;
  }
  s.ExpandableReport = w.Present("EXPANDABLEREPORT");
  s.Title = w.Value("EXPORTTITLE");
  s.TitleChecked = !s.Title.empty();
  s.GroupScans = w.Present("GROUPSCANS");
  {
    const std::string value = w.Value("LISTSEPARATOR");
    s.ListSeparator = 0;
    // The search starts at 1 because 0 stands for no chosen separator. Only the word TAB is
    // compared without regard to case.
    for (int i = 1; i <= 5; ++i)
      if (i == 3 ? SameText(value, kSeparators[i]) : value == kSeparators[i]) s.ListSeparator = i;
  }
  // The scan group: "-SCAN" and the paths after it up to an empty token or a switch.
  std::vector<bool> scanGroup(tokens.size(), false);
  s.ScanPaths.clear();
  // Several scan groups add up. Their tokens are marked so that the last pass leaves them alone.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!IsSwitchToken(tokens[i]) || !SameText(TKivCommandLineSwitches::RemoveSwitchIndicator(tokens[i]), "SCAN")) continue;
    scanGroup[i] = true;
    std::vector<std::string> paths;
    for (size_t j = i + 1; j < tokens.size() && !tokens[j].empty() && !IsSwitchToken(tokens[j]); ++j) {
      scanGroup[j] = true;
      paths.push_back(Unquote(tokens[j]));
    }
    const std::string joined = JoinPaths(paths);
    if (!joined.empty()) s.ScanPaths = Trim(s.ScanPaths + " " + joined);
  }
  w.Handle("SCAN");
  s.CustomParameters.clear();
  auto append = [&](const std::string& pToken) { s.CustomParameters = Trim(s.CustomParameters + " " + pToken); };
  // Sorts what is left over. It must stay behind all lookups, since a name not yet asked for would
  // be taken for a custom parameter.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (scanGroup[i]) continue;
    const std::string& token = tokens[i];
    if (IsSwitchToken(token)) {
      TValueExpected expected{};
      const bool custom = !w.Handled(SwitchName(token)) && !TFileOperationCommandKeys::HandlesCmdParameter(token, expected);
      if (custom) append(token);
      // A token after a switch goes with that switch: it is kept beside a custom one and passed
      // over beside a known one, so it never becomes a scan path.
      if (i + 1 < tokens.size() && !scanGroup[i + 1] && !IsSwitchToken(tokens[i + 1])) {
        if (custom) append(tokens[i + 1]);
        ++i;
      }
      continue;
    }
    const std::string value = Unquote(token);
    if (value.empty()) continue;
    if (value.size() > 4 && SameText(value.substr(value.size() - 4), ".xml")) {
      s.UseSettings = true;
      s.SettingsPath = value;
    } else {
      s.ScanPaths = Trim(s.ScanPaths + " " + Quote(value));
    }
  }
}

// Between single quotes the shell expands nothing. A quote inside the word closes the text, is
// added escaped and opens it again: it's becomes 'it'\''s'.
std::string TTaskCommandLine::ShellQuote(std::string_view pWord) {
  std::string quoted = "'";
  for (char c : pWord) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string TTaskCommandLine::ShellScript(const std::string& pProgram, const std::string& pCommandLine) {
  // With exec the program takes the place of the shell, so its exit status and the signals sent to
  // the process are its own.
  std::string line = "exec " + ShellQuote(pProgram);
  // The quoting of the command line is removed first and each word is quoted anew for the shell,
  // so a path with blanks stays one argument.
  for (const std::string& word : ToArgv(pCommandLine)) line += " " + ShellQuote(word);
  return "#!/bin/sh\n" + line + "\n";
}

// Gives an empty text when the value can be kept, otherwise the message to show.
std::string TTaskCommandLine::CheckValue(std::string_view pValue) {
  for (char c : pValue) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed and would
    // pass for control characters. Line feed and tab are allowed; a carriage return is reported as
    // 13.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\t') return "A setting holds the control character " + std::to_string(u) + ", which a task cannot keep.";
  }
  // The task file is XML, which holds UTF-8 only.
  bool valid = true;
  // NextUtf8Char moves the offset on; the loop ends at the first invalid sequence.
  for (size_t offset = 0; valid && offset < pValue.size();) NextUtf8Char(pValue, offset, &valid);
  if (!valid) return "A setting holds bytes that are no UTF-8 text (a file name of another encoding), which a task cannot keep.";
  return {};
}

} // namespace kiv
