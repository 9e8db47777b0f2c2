// The main window's output commands: reports of the selected branch in every registered format,
// the scan as an index file, the lists of the cards as files, text on the clipboard, printed
// reports with or without preview, and report mails. They choose what is exported (element,
// presenters, depth, formats) and leave formats, files and transport to the export framework.
// A format whose writer is not registered keeps its command hidden.
#pragma once

#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QPageLayout;

namespace kiv {

class TMainForm;

// An object that writes itself to a file, its format chosen by the file's name (the drive list).
class ISimpleFileExportable : public virtual IInterface {
public:
  virtual void SaveToFile(const std::string& pFileName) = 0;
};

// What the output commands ask the user. Every member has a dialog as its default; tests answer
// instead of them.
struct TMainWindowOutputQuestions {
  // The save dialog: the record comes with the offered types, the proposed name and the "open
  // after saving" box; the answer sets FileName, FileFilterSelected and CheckState1. False cancels.
  std::function<bool(TKivSaveDialogProperties& pProperties)> ChooseFile;
  // What to do with a chosen file that exists already.
  std::function<TFileExistsUserSelection(const std::string& pFileName)> FileExists;
  // Asked before a report of a folder whose scan still runs; false exports nothing.
  std::function<bool(const Ref<IHierarchicalElement>& pFolder)> ScanStillRunning;
  std::function<bool(const std::string& pCaption, const std::string& pPrompt, std::string& pValue)> QueryString;
  std::function<bool(const std::string& pCaption, const std::string& pPrompt, int64_t& pValue, int64_t pMin,
                     int64_t pMax)>
      QueryInteger;
  // The chart commands' colour dialog.
  std::function<bool(TColor& pColor)> ChooseColor;
  // The print dialog before the reports of all scans; false cancels.
  std::function<bool()> PrintDialog;
  // Opens the options dialog on a page.
  std::function<void(int pPage)> ShowOptionsPage;
  // The page setup: paper, orientation and margins (millimetres); false cancels.
  std::function<bool(QPageLayout& pLayout)> PageSetup;
};

class TMainWindowOutput {
public:
  TMainWindowOutput() = delete;

  // Members left empty keep their dialogs; an empty record restores all of them.
  static void SetQuestions(TMainWindowOutputQuestions pQuestions);
  static TMainWindowOutputQuestions Questions();

  // True when a writer for the medium is registered.
  static bool CanExport(TMediaType pMedia);
  // The presenters among those the window shows now that are charts, in the manager's order.
  static std::vector<Ref<IInterface>> VisibleCharts(TMainForm& pForm);
  static std::vector<Ref<IInterface>> VisibleLists(TMainForm& pForm);
  // A current node whose value in the view mode is not zero, or the history chart shown.
  static bool ChartWithContent(TMainForm& pForm);
  // The report of pElement with pPresenters printed (preview, dialog or neither after
  // pProperties); CustomizeExportAction shows the printing page meanwhile.
  static void Print(TMainForm& pForm, const Ref<IHierarchicalElement>& pElement,
                    std::vector<Ref<IInterface>> pPresenters, TPrintProperties pProperties, QAction* pCustomize);
  // A report mail of pElement at the first level with pPresenters; invalid mail settings lead
  // to the e-mail page of the options.
  static void Mail(TMainForm& pForm, const Ref<IHierarchicalElement>& pElement, std::vector<Ref<IInterface>> pPresenters);
  // Asks for a file (pMedia offered, all registered formats for none) and writes the report of
  // pElement with pPresenters there on a work item, then opens it when the user asked so. A scan
  // that still runs is confirmed first; a file that exists is appended to, replaced or kept.
  // pPathsOnly writes the full paths of the rows as a text file instead.
  static void ExportToFile(TMainForm& pForm, const Ref<IHierarchicalElement>& pElement,
                           std::vector<Ref<IInterface>> pPresenters, TMediaTypes pMedia, QAction* pCustomize,
                           bool pPathsOnly = false);
  // Opens a written file with the desktop's program for it when the option asks for it.
  static void OpenSavedFile(const std::string& pFileName);
  // The page setup of the options dialog when it has one, else the printer's: the paper and its
  // orientation go to the printer that reports print on, the margins to the printer medium.
  static void PageSetup();
};

// Adds the commands to the window and keeps their states through its updater.
void AddExportCommands(TMainForm& pForm);
// The drive list's exports, print-out and copy; the drive list joins the presenters as "ScansList".
void AddDriveListCommands(TMainForm& pForm);
// The drive list as the window shows it, written to the file (text, CSV or Excel by its name);
// false with the reason when that failed. Needs no window.
bool SaveDriveListToFile(const std::string& pFileName, std::string& pError);

} // namespace kiv
