// The search window's command line: which searches run over which paths, options files and
// option settings, and the exports written once the searches have finished. Switches are written
// -NAME or --NAME (case ignored); an argument that starts with "/" is a path.
//
// A run with an export switch, -EMAIL, a file operation or -NOGUI is unattended: no window is
// shown, the searches run one after another, then the exports are written, the mail is sent, the
// duplicates are joined and the file operation runs on the checked results, and the run ends
// with the main job's exit codes.
//
// Main thread only.
#pragma once

#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "lib/core/Kiv.Shell.Services.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TSearchForm;
class TKivBaseSearchListPresenter;
enum class TMediaType : uint8_t;

class TSearchCommandLine {
public:
  // pArguments: the process's arguments, the program first.
  TSearchCommandLine(TSearchForm& pForm, std::vector<std::string> pArguments);

  // How many arguments at pIndex belong to switches read elsewhere: 0, 1 or 2.
  int GetSkippedParameterCount(size_t pIndex) const;
  // Whether the operation takes the results away from where they are (move, delete, an
  // archive that removes them).
  static bool RemovesSources(const TFileOperationOptions& pOperation);
  // Reads every argument once and applies it to the window; true unless the run is to end
  // without searching (a missing options or path-list file).
  bool Handle();

  // The searches to run, in the order of the window.
  const std::vector<TGUID>& EnabledSearchTypes() const noexcept { return fEnabled; }
  const std::vector<std::string>& Paths() const noexcept { return fPaths; }
  struct TExport {
    TMediaType Media;
    std::string File;
    std::string SheetName;
    bool operator==(const TExport&) const = default;
  };
  const std::vector<TExport>& Exports() const noexcept { return fExports; }
  // "-Search:Start" (or "-Search:Internet"), or an unattended run: the searches start at once;
  // never after -IMPORT, whose file holds the results.
  bool StartRequested() const;
  // Set by -NOGUI and the switches that write files.
  bool Unattended() const noexcept { return fUnattended; }
  // -DEDUPLICATE: the duplicates found are replaced by hard links.
  bool Deduplicate() const noexcept { return fDeduplicate; }
  // 1 when an option setting or a switch was refused, else 0.
  int ExitCode() const noexcept { return fExitCode; }
  // -EMAIL: the recipients (empty without mail) and the searches the mail reports, those enabled
  // when the switch was read.
  const std::string& MailRecipients() const noexcept { return fMailTo; }
  const std::vector<TGUID>& MailedSearchTypes() const noexcept { return fMailed; }
  // The file operation of the keys (-COPYTO, -MOVETO, -RECYCLE, -DELETE ...): NoOperation without.
  const TFileOperationOptions& FileOperation() const noexcept { return fFileOperation; }

  // Handle, then the searches one after another (or the import of -IMPORT), the exports (without
  // any, the report on the standard output), the mail, the deduplication and the file operation;
  // the exit code: 0, 1 (command line), 2 (nothing started), 3 (an export, the mail or the file
  // operation failed), 128 + the signal that pPendingSignal reports (searches stopped, no export
  // written).
  int RunUnattended(const std::function<int()>& pPendingSignal);

  // True for a command line with a switch that makes the run unattended.
  static bool IsUnattendedCommandLine(const std::vector<std::string>& pArguments);
  // The text of "vastmere -SEARCH --help".
  static std::string HelpText();

private:
  // The path list of -IMPORT into a search type of its own; the number of rows, or -1 when the
  // file is missing or unreadable (told).
  int32_t ImportPathList();
  bool IsSwitch(size_t pIndex, const char* pName) const;
  bool Present(const char* pName) const;
  // The argument after the first occurrence of the switch; empty when there is none.
  std::string ValueAfter(const char* pName) const;
  std::string Argument(size_t pIndex) const;
  // The file name after a switch that takes one; empty (and pIndex unchanged) when the next
  // argument is a switch, a folder or missing.
  std::string TakeFile(size_t& pIndex);
  void Enable(const TGUID& pID);
  // The search of the page the window shows: what runs without -TABS and the like.
  std::vector<TGUID> DefaultSearchTypes() const;
  bool ParseSearchType(const std::string& pText, TGUID& pID) const;
  void CollectScanPaths(size_t& pIndex);
  void Fail(const std::string& pMessage);
  void Tell(const std::string& pMessage);
  // An export switch at pIndex (advanced past it and its file).
  void HandleExport(size_t& pIndex, const std::string& pName);
  void MakeUnattended();
  void EmptyTrash();
  void ApplyColumns(TKivBaseSearchListPresenter& pList) const;
  // After the searches: the mail of the presenters of pMailed; false when it was not sent.
  bool SendMail(const std::vector<std::pair<TGUID, Ref<IInterface>>>& pPresenters);
  // On the checked results; false when an item failed.
  // pStopped: the pending signal, 0 while there is none.
  bool RunFileOperation(const std::function<int()>& pStopped);

  TSearchForm& fForm;
  std::vector<std::string> fArguments;
  std::vector<std::string> fPaths;
  std::vector<TGUID> fEnabled;
  std::vector<TExport> fExports;
  bool fAbort = false;
  bool fUnattended = false;
  bool fDeduplicate = false;
  bool fSortBy = false;
  std::string fPathListFile;
  int fExitCode = 0;
  std::string fMailTo;
  std::vector<TGUID> fMailed;
  // -ATTACH without a file: the exports named after it are attached.
  bool fAttachAll = false;
  // -USECOLUMNS: the columns shown and exported, when given.
  std::vector<TShellColumnId> fColumns;
  // -IMPORT: the path list whose paths are the results; no search runs.
  std::string fImportFile;
  TFileOperationOptions fFileOperation = TFileOperationOptions::NoOperation();
};

} // namespace kiv
