// The search window's settings files: "FileSearchOptions.xml", read when the window opens and
// written at each start of searches and when it closes (never in a run without user interface),
// and the user's commands that save the settings to a file of their choice, load them from an XML
// file or from the entry "FileSearchOptions.xml" of a ZIP archive, and reset them.
//
// Main thread only.
#pragma once

#include <QObject>

#include <string>

class QAction;
class QHBoxLayout;
class QMenu;

namespace kiv {

class TFileSearchOptions;
class TSearchForm;

class TSearchSettingsCommands : public QObject {
public:
  // pBar: the window's top row, which gets the "Search settings" menu button.
  TSearchSettingsCommands(TSearchForm& pForm, QHBoxLayout* pBar);

  static const char* OptionsFileName() { return "FileSearchOptions.xml"; }

  // "SaveSearchOptionsAction", "LoadSearchOptionsAction", "ResetSearchOptionsAction",
  // "ManageTemplatesAction" (the options dialog on its templates page), and where the task editor
  // is part of the program "ScheduleCurrentSearchOptionsAction" and "EditScheduledTasksAction";
  // null for another name.
  QAction* Action(const std::string& pName) const;
  QMenu* Menu() const noexcept { return fMenu; }

  // Reads a search options file into the window's search options; false when it is missing (told
  // when pCheckFileExists) or holds no search options (not told).
  bool ReadSearchOptionsFromXML(const std::string& pFullPath, bool pCheckFileExists, bool pLoadViewOptions,
                                bool pApplyToForm);
  // Writes the window's current settings; with pOnlyIfIntended nothing when saving is suppressed.
  void WriteSearchOptionsToXML(const std::string& pFullPath, bool pOnlyIfIntended);
  // An ".xml" file, or the entry "FileSearchOptions.xml" of a ".zip" archive, read and applied to
  // the form; false (told) when that fails, false (not told) for any other extension.
  bool ReadOptionsFileFromFile(const std::string& pFilePath);

  // The window's own file: read when it opens (and the product options' load-and-run file after
  // it); from then on each start of searches and the closing window write it.
  void OpenSettingsFile();
  bool KeepsSettingsFile() const noexcept { return fKeepsSettingsFile; }
  void SaveSettingsFile();

  // The user's commands: with a dialog, and with the file chosen.
  void SaveSearchSettings();
  bool SaveSearchSettingsTo(const std::string& pFileName);
  void LoadSearchSettings();
  bool LoadSearchSettingsFrom(const std::string& pFileName, bool pLoadViewOptions);
  // The form's own commands the menu carries too (reset), once the form has made them.
  void AddFormCommands();
  // The settings written to a new "ScheduledFileSearchOptions.xml" and the task editor opened for a
  // file search with that file and the checked search paths; true when it opened. The file lies in
  // the folder "File Search" of the user's application data (never in a folder other users share).
  bool ScheduleCurrentSearch();
  // The task editor's list of scheduled tasks.
  void EditScheduledTasks();
  // The file ScheduleCurrentSearch wrote last; empty before.
  const std::string& ScheduledSettingsFile() const noexcept { return fScheduledSettingsFile; }

  // In a run without user interface, a settings file last written by the previous major version
  // gets a backup ("<name>.bak0.xml") and is written anew, which a message tells; true then.
  static bool UpgradeSettingsFile();

  // The entry "FileSearchOptions.xml" of the archive extracted below a new temporary folder; its
  // path. Raises the archive's error (EOSError 2 without the entry, 13 for an unsafe archive).
  static std::string ExtractOptionsFromZip(const std::string& pZipPath);

private:
  QAction* Add(const char* pName, const char* pCaption, const char* pHint, void (TSearchSettingsCommands::*pRun)());
  void Schedule() { ScheduleCurrentSearch(); }
  void ManageTemplates();

  TSearchForm& fForm;
  QMenu* fMenu = nullptr;
  bool fKeepsSettingsFile = false;
  std::string fScheduledSettingsFile;
};

} // namespace kiv
