// The main window's commands on the files and folders a scan shows: open them, show them in the
// file manager, open a terminal in a folder, delete (to the trash or for good), move, copy,
// rename, archive, take ownership, make a folder and show properties. Each goes through the root
// operations of the objects' roots, which check on disk that an object is still what the scan
// saw; failures are reported together once the command has ended.
#pragma once

#include "fileops/engine/Kiv.FileOperations.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <functional>
#include <string>

namespace kiv {

class IExpression;
class TMainForm;

// The questions the commands ask. A member left empty is asked with the program's dialog; tests
// answer them instead.
struct TFileCommandPrompts {
  // A name typed; false when cancelled.
  std::function<bool(const std::string& pCaption, const std::string& pPrompt, std::string& pValue)> QueryString;
  // A target folder chosen; false when cancelled.
  std::function<bool(const std::string& pTitle, std::string& pFolder)> ChooseFolder;
  std::function<void(const THierarchicalObjects& pObjects)> ShowProperties;
  // The new owner's account; empty when cancelled.
  std::function<std::string()> PromptForOwner;
  // The program to pass files to; false when cancelled.
  std::function<bool(std::string& pProgram)> ChooseProgram;
};
void SetFileCommandPrompts(TFileCommandPrompts pPrompts);

// What the window does once a file operation has ended: the objects that failed are listed in a
// dialog and the status bar; pOnSuccess runs on the main thread when nothing failed or was cancelled.
TOnOperationFinishedEvent FileOperationFinishedHandler(TMainForm& pForm, std::function<void()> pOnSuccess = nullptr);

// Adds the commands to the window and keeps their states through its updater.
void AddFileCommands(TMainForm& pForm);
// True once every command has its answer for the current selection (the checks run on workers).
bool FileCommandChecksSettled(TMainForm& pForm);
// The commands ask again at the next update, the selection unchanged.
void ForgetFileCommandChecks(TMainForm& pForm);
// The shortcuts and double clicks of the tree and the file lists run these commands on the
// selection of the view they came from.
void ConnectListCommands(TMainForm& pForm);
// What the clipboard holds into the folder the window shows, as the lists' paste does.
void PasteIntoCurrentFolder(TMainForm& pForm);
// The objects on the clipboard as files, as the lists' Ctrl+C puts them there.
void CopyFilesToClipboard(TMainForm& pForm, const THierarchicalObjects& pObjects);
// The commands that add a details-list column for the selected extensions, owners or a file-age
// interval.
void AddDetailsColumnCommands(TMainForm& pForm);
// Grouping scans, scanning the current one at every start, emptying the user's trash.
void AddScanGroupCommands(TMainForm& pForm);

// The commands that open the file-search window with a search prepared for the current folder;
// shown once the search window has registered its starter (IFileSearchStarter).
void AddSearchCommands(TMainForm& pForm);
// True once the search window has registered its starter.
bool FileSearchAvailable();
// Starts a search for the files below pElement that match pExpression, titled with the caption
// of pTitleOf, and runs it at once; false without a starter or an expression.
bool StartFileSearchForExpression(const Ref<IHierarchicalElement>& pElement, const Ref<IExpression>& pExpression,
                                  const TPresenterID& pTitleOf);

// "Connect to server": the dialog mounts a server's folder, which the window then scans; a
// connection the user does not keep is unmounted when the window goes.
void AddNetworkCommands(TMainForm& pForm);
void ConnectToServer(TMainForm& pForm);

// The commands that hand the window's scans and selections to the scheduler, the file-operations
// dialog and the bulk-rename dialog; each stays hidden until its form has registered itself.
void AddToolCommands(TMainForm& pForm);
// The file-operations dialog for the rows selected in the details or top-files list (or for the
// objects a context menu set), offering what the command pSender stands for; false when no dialog
// is registered or pSender is none of its commands.
bool ShowFileOperationsDialog(TMainForm& pForm, const std::string& pSender);
bool HasFileOperationsDialog();
// The bulk-rename dialog for the rows selected in the details list; false without the dialog.
bool ShowBulkRenameDialog(TMainForm& pForm);
bool HasBulkRenameDialog();
// The scheduler on a tab page, with the options file written first and the paths of pRoots (none:
// an empty command line) as the task's command line.
void OpenScheduler(TMainForm& pForm, int32_t pTabPage, const Ref<IScanRoots>& pRoots);

// The objects of the rows selected in a list of the window (by its presenter key), files among
// them: their rows are objects of the scan, not elements.
THierarchicalObjects SelectedObjectsOfList(TMainForm& pForm, const char* pPresenterKey);

// What the commands act on: the objects a context menu set while it is open, else the rows
// selected in the list shown (details or top files), else the current folder.
THierarchicalObjects FileCommandTargets(TMainForm& pForm);
// None restores the window's own choice.
void SetFileCommandTargets(TMainForm& pForm, THierarchicalObjects pObjects);
// The objects a context menu set while it is open; none otherwise.
THierarchicalObjects FileCommandMenuTargets(TMainForm& pForm);

// The lines the properties dialog shows for an object ("Size: 1,234 Bytes").
std::vector<std::pair<std::string, std::string>> PropertiesOf(const Ref<IHierarchicalObject>& pObject);

} // namespace kiv
