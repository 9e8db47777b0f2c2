// The report-style list for small, fully loaded lists (the drive list and the like): sorting by
// a clicked column that compares dates and numbers as such, sort column, order and widths kept in
// the registry, columns hidden and shown from the header menu, a message when empty. The actions
// copy, print or export any such list; ExportListViewToFile writes it as an Excel workbook
// (appended to an existing one) or as text. Main thread only.
#pragma once

#include "lib/core/Kiv.Interfaces.h"

#include <QAction>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QPrinter;

namespace kiv {

enum class TListSortDirection : uint8_t { sdNone, sdAscending, sdDescending };

struct TColumnExInfo {
  int32_t Width = 0;
  bool Visible = true;
};

using TColumnResizeEvent = std::function<void(QTreeWidget* pSender, int32_t pColumnIndex, int32_t pColumnWidth)>;

class TListViewEx : public QTreeWidget {
public:
  explicit TListViewEx(QWidget* pParent = nullptr);
  ~TListViewEx() override;

  const std::string& GetEmptyListMessage() const noexcept { return fEmptyListMessage; }
  void SetEmptyListMessage(std::string pMessage);
  TListSortDirection GetSortDirection() const noexcept { return fSortDirection; }
  void SetSortDirection(TListSortDirection pValue);
  // -1: none; 0 the caption, n the sub item n - 1.
  int32_t GetSortColumn() const noexcept { return fSortColumn; }
  void SetSortColumn(int32_t pValue);
  bool GetAutoResort() const noexcept { return fAutoResort; }
  void SetAutoResort(bool pValue) { fAutoResort = pValue; }
  bool GetAutoSaveSettings() const noexcept { return fAutoSaveSettings; }
  // Loads the settings at once; they are saved when the list is destroyed.
  void SetAutoSaveSettings(bool pValue);
  bool GetAllowDuplicates() const noexcept { return fAllowDuplicates; }
  void SetAllowDuplicates(bool pValue) { fAllowDuplicates = pValue; }

  void Resort();
  void CheckAll();
  void UncheckAll();
  // The item with that caption (unless duplicates are allowed) or a new one; its check box set.
  QTreeWidgetItem* Add(const std::string& pString, bool pChecked);
  void Add(const std::vector<std::string>& pStrings, bool pChecked);

  // The registry key of the settings: "Software\Kiv Software\" + product + "\" + objectName.
  std::string SettingsKey() const;
  void LoadSettings();
  void SaveSettings();
  // The header's column menu (rebuilt on every request); the list owns it.
  QMenu* ColumnHeaderMenu();
  // A column hidden from the header menu keeps its width for when it is shown again.
  void SetColumnVisible(int32_t pColumn, bool pVisible);

  // -1, 0 or 1: dates by the locale's date rule, else numbers with units by their number, else
  // the texts by the locale.
  static int CompareTexts(const std::string& pLeft, const std::string& pRight);

  TColumnResizeEvent OnColumnResize;
  TColumnResizeEvent OnEndColumnResize;

protected:
  void paintEvent(QPaintEvent* pEvent) override;

private:
  void ColumnClicked(int pColumn);
  void UpdateSortArrow();

  std::string fEmptyListMessage;
  TListSortDirection fSortDirection = TListSortDirection::sdNone;
  int32_t fSortColumn = -1;
  bool fAutoResort = true;
  bool fAutoSaveSettings = false;
  bool fAllowDuplicates = false;
  QMenu* fColumnHeaderMenu = nullptr;
  std::map<int32_t, TColumnExInfo> fColumnsWidth;
};

// An action on a list: on its own list, or on the list it is triggered for.
class TListViewAction : public QAction {
public:
  explicit TListViewAction(QObject* pParent = nullptr);
  QTreeWidget* GetListView() const noexcept { return fListView; }
  void SetListView(QTreeWidget* pListView);
  // Enabled with a list set, else when the target is a list with items (which it then takes).
  void UpdateTarget(QTreeWidget* pTarget);

protected:
  QTreeWidget* fListView = nullptr;
  QMetaObject::Connection fDestroyed;
};

class TListViewExport : public TListViewAction {
public:
  explicit TListViewExport(QObject* pParent = nullptr);
  bool GetIncludeHeader() const noexcept { return fIncludeHeader; }
  void SetIncludeHeader(bool pValue) { fIncludeHeader = pValue; }
  std::string Text() const;

protected:
  std::string fSeparator = "\t";
  std::string fQuote;
  bool fIncludeHeader = true;
};

class TListViewCopy : public TListViewExport {
public:
  explicit TListViewCopy(QObject* pParent = nullptr);
  void ExecuteTarget(QTreeWidget* pTarget);
};

class TListViewPrint : public TListViewAction {
public:
  explicit TListViewPrint(QObject* pParent = nullptr);
  const std::string& GetHeader() const noexcept { return fHeader; }
  void SetHeader(std::string pValue) { fHeader = std::move(pValue); }
  int32_t GetFontHeight() const noexcept { return fFontHeight; }
  // Prints to the printer given (a PDF printer in tests), else to the default printer.
  void ExecuteTarget(QTreeWidget* pTarget, QPrinter* pPrinter = nullptr);
  // Lengths in tenths of a millimetre, as the report pages measure them.
  static void PrintListView(QTreeWidget* pListView, int32_t pFontHeight, const std::string& pHeaderLine, QPrinter& pPrinter);

  std::function<void(QTreeWidget*)> OnBeforePrint;

private:
  std::string fHeader;
  int32_t fFontHeight = 34;
};

// The rows as text: columns narrower than 3 pixels left out; LF after every line.
std::string GetListViewText(QTreeWidget* pListView, bool pIncludeHeader, const std::string& pSeparator,
                            const std::string& pQuote);

// 0 on success, else an error code (the error was shown unless the run has no user interface).
// ".xlsx"/".xlsm" files get a new sheet (an existing workbook is kept and appended to); other
// files the text of GetListViewText, appended with pAppend.
uint32_t ExportListViewToFile(QTreeWidget* pListView, const std::string& pFileName, bool pAppend, bool pIncludeHeader,
                              const std::string& pSeparator, const std::string& pQuote, bool pSelectedOnly,
                              const Ref<IKivProgressControl>& pProgress, const std::string& pSheetName,
                              bool pCheckedOnly);
// False on failure: shown with pShowMessages, else raised as EWriteError.
bool ExportListViewToExcel(QTreeWidget* pListView, const std::string& pFileName, bool pIncludeHeader, bool pSelectedOnly,
                           const Ref<IKivProgressControl>& pProgress, bool pShowMessages, bool pCheckedOnly,
                           int32_t pDecimals, int32_t pPlainTextColumn, const std::string& pSheetName);

} // namespace kiv
