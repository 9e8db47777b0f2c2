// The task editor's settings as a Qt-free record, the command line they give (the switches the
// main window and the search window read, written "-NAME") and the reading of a command line back
// into them. Values travel in double quotes with inner quotes doubled, so that a quote in a path,
// pattern or title stays part of its value and never starts a switch of its own.
#pragma once

#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "options/Vastmere.ToolForms.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The exports in the order the command line writes them.
enum class TTaskExport : uint8_t {
  Text, Excel, HTML, XML, SQLite, PDF, ExtensionsList, UsersList, TopFilesList, DuplicatesList, SizeDistribution,
  BarChart, PieChart, TreeMap, AgeOfFiles, HistoryChart, UsersChart, UsersPieChart, ExtensionsChart,
  ExtensionsPieChart, ExportPathsList
};
constexpr size_t kTaskExportCount = 21;

struct TTaskExportInfo {
  TTaskExport Export;
  const char* Switch;
  const char* OlderSwitch; // read as a second name; may be null
  const char* DefaultExtension;
  bool Chart;
};
const std::array<TTaskExportInfo, kTaskExportCount>& TaskExports();
const TTaskExportInfo& TaskExportInfo(TTaskExport pExport);

struct TTaskExportSetting {
  bool Checked = false;
  std::string Path;
};

struct TTaskSettings {
  std::array<TTaskExportSetting, kTaskExportCount> Exports;
  bool Email = false;
  std::string EmailAddresses;
  bool Attach = false;
  bool EmailIfResultsFound = false;
  bool SheetByName = false;
  std::string SheetName;
  bool ExpandableReport = false;
  bool FullExpand = false;
  int64_t ExpandLevel = 1;
  bool ExportSingleFiles = false;
  bool ExportFilesNode = false;
  bool ExportWithDate = false;
  bool Append = false;
  // Blank-separated; paths with blanks in double quotes.
  std::string ScanPaths;
  bool UseSettings = false;
  std::string SettingsPath;
  bool ArchiveBitOnly = false;
  bool Exclude = false;
  std::string ExcludePatterns;
  bool Include = false;
  std::string IncludePatterns;
  bool HideSmallFolders = false;
  int64_t HideSmallFoldersSize = 1048576;
  // 0 bytes ... 4 TB, 5 automatic.
  int32_t SizeUnit = 5;
  // A column's title, "No sorting" or "Last used in user interface".
  std::string SortBy;
  bool IncludeSizeUnits = true;
  bool GroupScans = false;
  bool NoGui = false;
  bool TitleChecked = false;
  std::string Title;
  bool Compare = false;
  std::string ComparePath;
  // 0 default, 1 ";", 2 ",", 3 tab, 4 blank, 5 "|".
  int32_t ListSeparator = 0;
  bool EmptyTrash = false;
  std::string CustomParameters;
  TFileOperationOptions FileOperation = TFileOperationOptions::NoOperation();
  // Data lifecycle: the largest age in days, 0 creation, 1 last change, 2 last access.
  int64_t LifeTimeDays = 0;
  int32_t LifeTimeDateType = 0;
  std::string LifeTimePatterns;

  TTaskExportSetting& Export(TTaskExport pExport) { return Exports[static_cast<size_t>(pExport)]; }
  const TTaskExportSetting& Export(TTaskExport pExport) const { return Exports[static_cast<size_t>(pExport)]; }
  bool AnyExport() const;
  // The field rules the builder follows.
  bool AppendEnabled() const;
  bool AttachEnabled() const;
};

class TTaskCommandLine {
public:
  TTaskCommandLine() = delete;

  static constexpr const char* NoSorting = "No sorting";
  static constexpr const char* LastUsedSorting = "Last used in user interface";

  // Empty stays empty; anything else in double quotes, inner quotes doubled.
  static std::string Quote(std::string_view pText);
  // The token without its quotes: quoted stretches lose their quotes, doubled quotes inside stand
  // for one.
  static std::string Unquote(std::string_view pToken);
  // Splits at blanks; a quoted stretch (doubled quotes inside) holds blanks and keeps its quotes;
  // empty tokens from repeated blanks are kept.
  static std::vector<std::string> Tokens(std::string_view pCommandLine);
  // The argument list a command line gives: unquoted tokens, without the empty ones.
  static std::vector<std::string> ToArgv(std::string_view pCommandLine);
  // The scan field's paths (a field without quotes is one path), and the field written from paths.
  static std::vector<std::string> SplitPaths(std::string_view pPaths);
  static std::string JoinPaths(const std::vector<std::string>& pPaths);

  // The command line (it begins with a blank).
  static std::string Build(const TTaskSettings& pSettings, TScheduleDialogMode pMode);
  // Fills pSettings from the switches; what no setting reads goes to the custom parameters.
  // pSettings keeps what the command line does not name where the reading leaves it alone; its
  // size unit and sort column on entry are the defaults for a command line without them.
  // EConvertError for a "-SIZEUNIT" that is no number.
  static void Read(const std::string& pCommandLine, TScheduleDialogMode pMode, TTaskSettings& pSettings);

  // The sort column a command line names, shown as the column's title.
  static std::string SortTitle(const std::string& pValue);
  // The titles the sort list offers in a mode.
  static std::vector<std::string> SortTitles(TScheduleDialogMode pMode);
  // A POSIX sh script that runs pProgram with the command line: UTF-8, every word in '…'.
  static std::string ShellScript(const std::string& pProgram, const std::string& pCommandLine);
  // A word for sh in single quotes.
  static std::string ShellQuote(std::string_view pWord);
  // Why a value cannot go into a task (a control character other than a line break), or empty.
  static std::string CheckValue(std::string_view pValue);
};

} // namespace kiv
