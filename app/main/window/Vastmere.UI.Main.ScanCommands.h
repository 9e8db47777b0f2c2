// The main window's commands that bring scans in from elsewhere and set them against earlier
// states: saved scan files loaded or compared, a comparison with another path or a snapshot, the
// size-change view of a compared scan, the maintenance of the scan history, the recently scanned
// targets, the drive list with its own commands, and scan paths imported from files.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.FileFilters.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPages.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class TMainForm;

// What an open dialog of these commands asks for.
struct TOpenFileRequest {
  std::string Title;
  TFileFilters Filters;
  TFileFilter Selected = TFileFilter::ffAllFiles;
  std::string DefaultFolder;
  bool MultiSelect = false;
};

// The questions the commands put through dialogs of their own. A member left empty is asked with
// the program's dialog; tests answer them instead.
struct TScanCommandPrompts {
  // The chosen files; false when cancelled.
  std::function<bool(const TOpenFileRequest& pRequest, std::vector<std::string>& pFiles)> OpenFiles;
  // A folder or target typed or chosen; false when cancelled.
  std::function<bool(const std::string& pTitle, std::string& pPath)> ChoosePath;
  std::function<bool(const std::string& pCaption, const std::string& pPrompt, TDateTime& pDate)> ChooseDate;
  std::function<bool(const std::string& pCaption, const std::string& pPrompt, std::string& pValue)> QueryString;
};
void SetScanCommandPrompts(TScanCommandPrompts pPrompts);

// Adds the commands to the window and keeps their states through its updater.
void AddScanCommands(TMainForm& pForm);

// Opens a saved scan (XML, zipped XML, a scan file of ncdu or gdu, or an SQLite index file, which
// is scanned as a target) in the window and shows it once it is read; pRead is given the root then, on the main thread.
// Errors are reported by the reader.
void LoadScanFile(TMainForm& pForm, const std::string& pFile,
                  std::function<void(const Ref<IHierarchicalRoot>&)> pRead = nullptr);

// The current root was compared and the options show size changes in the tree.
bool ShowSizeChanges(TMainForm& pForm);

// The lines of a scan-path file: sorted, each path once (Windows forms ignoring case), empty
// lines dropped.
std::vector<std::string> ScanPathsOfText(const std::string& pText);

} // namespace kiv
