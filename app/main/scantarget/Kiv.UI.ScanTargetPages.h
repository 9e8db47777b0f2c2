// The scan-target dialog's list pages: the Drives page's drive list (each volume and added path
// with its space and fill bar, shorter paths first) and the Suggested page (the stored suggested
// paths with their check marks, sizes, file counts and dates, and the totals under them; the
// ticked ones are scanned together). The page follows the paths on disk, takes rows off with
// Delete or the menu, and adds the folders a search of a chosen folder finds.
#pragma once

#include "lib/concurrency/Kiv.Interfaces.Collections.h"

#include <QMetaObject>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace kiv {

class TKivDriveList;
class TKivFileList;

// The options' added paths, removed drives, drive names and row height given to a drive list,
// which lists the volumes with the added paths, without the removed ones.
void ApplyDriveListOptions(TKivDriveList& pList);

// The Drives page's list: rows sorted by the length of their paths, then by name. With the index
// service on, the paths it indexed join the list once it answered.
TKivDriveList* CreateScanTargetDriveList(QWidget* pParent);

// The scan target of a path the index service names ("\\server\share\folder"): its folder where
// the share is mounted, else its "smb://" address.
std::string IndexedPathAsTarget(const std::string& pIndexedPath);

class TSuggestedPathsPage {
public:
  // The target text of the page, and the text that selects it.
  static const char* TargetText() { return "Suggested paths"; }
  static bool IsTargetText(const std::string& pPath);

  explicit TSuggestedPathsPage(QWidget* pCard);
  // The list outlives the page (its card owns it): the page's handlers leave it first.
  ~TSuggestedPathsPage();
  TSuggestedPathsPage(const TSuggestedPathsPage&) = delete;
  TSuggestedPathsPage& operator=(const TSuggestedPathsPage&) = delete;
  TKivFileList* List() const { return fList; }
  // A working copy of the paths and their marks fills the list, sorted by name.
  void Load(const Ref<ICheckablePaths>& pPaths);
  bool Loaded() const { return fPaths != nullptr; }
  std::vector<std::string> CheckedPaths() const;
  // A mark was changed (or a path dropped in) since Load.
  bool Changed() const { return fChanged; }
  // The marks go back into pTarget (emptied first).
  void Store(const Ref<ICheckablePaths>& pTarget) const;

  // The line under the list: the totals of all rows and of the selected ones, or the folder the
  // search examines.
  QLabel* TotalsLabel() const { return fTotals; }
  std::string TotalsText() const;
  // Adds the folders of a folder the user chooses (each unticked); stops a search running.
  QPushButton* SearchButton() const { return fSearchButton; }
  void SearchFolders(const std::string& pFolder);
  // Asks for the folder to search; empty cancels. Tests answer instead of the dialog.
  static void SetFolderChooser(std::function<std::string(QWidget* pParent)> pChooser);

private:
  void Fill();
  void UpdateTotals();
  TKivFileList* fList = nullptr;
  QLabel* fTotals = nullptr;
  QPushButton* fSearchButton = nullptr;
  std::string fSearchProgress;
  QMetaObject::Connection fSelectionConnection;
  Ref<ICheckablePaths> fPaths;
  bool fChanged = false;
  bool fFilling = false;
};

} // namespace kiv
