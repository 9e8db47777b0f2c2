// The search window's output commands: its result lists as report files (Excel, CSV, HTML, PDF,
// plain text) or as a list of paths, by e-mail, printed, and as a report on the clipboard; and
// the import of a path list as results. They choose what goes out (lists, mark state) and leave
// formats, files and transport to the export framework.
//
// Main thread only.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QPageLayout;

namespace kiv {

class TSearchForm;
class TKivBaseSearchListPresenter;

// A list without a column set gets one of the columns it shows, visible on the screen, so that
// its exports have columns to write.
void GiveSearchListColumnSet(TKivBaseSearchListPresenter& pList);

// What the commands ask the user. Every member has a dialog as its default; tests answer instead.
struct TSearchExportQuestions {
  // The save dialog: the record with the offered types, name, folder and check boxes; pChoices
  // the lists to save (empty: not offered), pChoice the one chosen. False cancels.
  std::function<bool(TKivSaveDialogProperties& pProperties, const std::vector<std::string>& pChoices, int& pChoice)>
      ChooseFile;
  std::function<TFileExistsUserSelection(const std::string& pFileName)> FileExists;
  // Asked before an export while a search runs; false exports nothing.
  std::function<bool()> SearchStillRunning;
  // The open dialog of the import with its two check boxes. False cancels.
  std::function<bool(TKivSaveDialogProperties& pProperties)> ChooseImportFile;
  // The e-mail settings.
  std::function<void()> ShowMailSettings;
  // The page setup: paper, orientation and margins (millimetres); false cancels.
  std::function<bool(QPageLayout& pLayout)> PageSetup;
};

class TSearchResultExport : public QObject {
public:
  explicit TSearchResultExport(TSearchForm& pForm, QObject* pParent);

  // Members left empty keep their dialogs.
  static void SetQuestions(TSearchExportQuestions pQuestions);

  // The save dialog with the offered types (the path-list set when pPathsOnly, else the report
  // set) and pPreselected (ffUndefined: the last report type when offered, else all files); then
  // the report or the path list of the chosen lists and rows, written on a worker.
  void ExportWithDialog(TFileFilter pPreselected, bool pPathsOnly);
  // The report mail of the shown list (every list with results when the options ask), of all
  // rows or only the checked ones.
  void EmailResults();
  // The shown list on the printer, after the print dialog when pWithDialog.
  void PrintResultList(bool pWithDialog);
  // Paper and orientation of the printer, margins of the printer medium.
  void PageSetup();
  // The open dialog, then the file's paths as the results of the list they fit.
  void ImportPaths(const std::string& pTitle);
  // Imports a path list; returns the number of imported rows. Single paths fill a search type of
  // their own, titled with the file's name; groups fill the duplicate list. The shown list's rows
  // are then all checked or all unchecked, after the options.
  int32_t ReadPaths(const std::string& pFileName, bool pExcludeNonExistingPaths);
  // The search types the last import filled, in the order they were made.
  const std::vector<TGUID>& ImportedIDs() const noexcept { return fImportedIDs; }
  // The rows of the mark state of the shown list as a formatted report on the clipboard.
  void CopyReport(TMarkState pMarkState);

  void UpdateActions();

private:
  std::vector<TKivBaseSearchListPresenter*> Lists() const;
  TKivBaseSearchListPresenter* ShownList() const;
  static bool HasRows(TKivBaseSearchListPresenter* pList, TMarkState pMarkState);
  bool AnyChecked() const;
  TExportSettings SettingsFor(const std::vector<TKivBaseSearchListPresenter*>& pLists, TMarkState pMarkState) const;
  void SetStatusText(const std::string& pText);

  TSearchForm& fForm;
  std::vector<QAction*> fHasResultsActions;
  QAction* fImportAction = nullptr;
  std::vector<TGUID> fImportedIDs;
};

} // namespace kiv
