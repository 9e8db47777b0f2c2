// A small editor of a flat list of pattern texts: a checked list on the left (a checked entry is
// active, an unchecked one kept but inactive; in text form it carries the "<||" marker), an entry
// field with "Add Pattern" and "Remove" on the right, in-place editing, a context menu, and
// import and export as text, CSV or XML. The marker travels through every export, so an export
// and an import give the same list back.
//
// Hosts (the file-group page of the options) create it, set the switches they need
// (ShowCheckBoxes, AllowEdit, Sorted, AutoFormatForPaths), fill it with Assign and read it back
// with GetStrings; OnChange tells of every edit.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;

namespace kiv {

class TButtonEx;
class TVirtualStringTreeEx;
struct TVirtualNode;

class TKivPatternManager : public QWidget {
public:
  explicit TKivPatternManager(QWidget* pParent = nullptr);
  ~TKivPatternManager() override;

  static constexpr const char* UncheckedPrefix = "<||";

  // May change the text or reject it (the host tells the user why).
  std::function<void(TKivPatternManager*, std::string& pInsert, bool& pReject)> OnBeforeInsertNewPattern;
  std::function<void(TKivPatternManager*, std::string& pInserted)> OnAfterInsertNewPattern;
  std::function<void(TKivPatternManager*)> OnChange;

  bool UpperCaseOnly = false;
  bool AutoFormatForPaths = true;
  bool AllowDuplicates = false;
  // Entries dragged out of the list carry the selected patterns as text, one a line.
  bool AllowDragAndDrop() const noexcept { return fAllowDragAndDrop; }
  void SetAllowDragAndDrop(bool pValue);

  int RightPaneWidth() const;
  void SetRightPaneWidth(int pWidth);
  bool Sorted() const noexcept { return fSorted; }
  void SetSorted(bool pValue);
  bool ShowCheckBoxes() const noexcept { return fShowCheckBoxes; }
  void SetShowCheckBoxes(bool pValue);
  bool AllowEdit() const noexcept { return fAllowEdit; }
  void SetAllowEdit(bool pValue);
  char Delimiter = '\0';
  // All patterns, inactive ones with the marker, joined by Delimiter (quoted where needed).
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& pText);

  int Count() const;
  int CheckedCount() const;
  std::string SelectedText() const;
  TButtonEx* AddButton() const noexcept { return fAddButton; }
  TButtonEx* RemoveButton() const noexcept { return fRemoveButton; }
  TVirtualStringTreeEx* ListBox() const noexcept { return fList; }
  QLineEdit* Edit() const noexcept { return fEdit; }

  void Clear();
  void AddString(const std::string& pString, bool pAutoCheck, int pImageIndex = 0);
  // Entries starting with the marker come in unchecked, without it.
  void AddStrings(const std::vector<std::string>& pStrings, bool pCheckForDuplicates);
  void Assign(const std::vector<std::string>& pStrings, bool pCheckForDuplicates = true);
  std::vector<std::string> GetStrings(bool pCheckedOnly, bool pAddUncheckedPrefix) const;

  std::string GetItem(int pIndex) const;
  bool GetSelected(int pIndex) const;
  void SetSelected(int pIndex, bool pSelected);
  bool GetChecked(int pIndex) const;
  void SetChecked(int pIndex, bool pChecked);
  void CheckSelected(bool pChecked);
  void CheckAll(bool pChecked);
  // The first entry with that text, ignoring case; -1 for none.
  int IndexOf(const std::string& pPattern) const;
  void SetAddButtonCaption(const QString& pCaption);

  // The Add button, Enter in the field: adds the field's text.
  void AddFromEdit();
  // Remove, the menu's Remove, Delete in the list.
  void RemoveSelected();
  void EditSelected();

  // Replaces the list by the file's entries (by extension: ".txt", ".csv", else XML); a file that
  // cannot be read shows its error and changes nothing. False then.
  bool ImportFromFile(const std::string& pPath);
  // Writes the entries, inactive ones with the marker; an error is shown, false then.
  bool ExportToFile(const std::string& pPath, bool pCheckedOnly);
  // The menu's Import and Export ask for the file; tests answer instead.
  using TFileChooser = std::function<bool(bool pSave, std::string& pPath, bool& pCheckedOnly)>;
  static void SetFileChooser(TFileChooser pChooser);

  // A modal editor around a new control. Cancelled: false, pPatterns unchanged. Otherwise with
  // pReturnCheckedPatternsOnly the checked patterns without marker, else all with it.
  static bool ShowPatternDialog(std::vector<std::string>& pPatterns, const std::string& pMessageText,
                                bool pReturnCheckedPatternsOnly);

  // The list's context menu, built on first use (and again after ShowCheckBoxes changes).
  QMenu* ListMenu();

protected:
  void changeEvent(QEvent* pEvent) override;
  // Delete removes, F2 edits in place, Ctrl+A selects all.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  TVirtualNode* NodeAt(int pIndex) const;
  std::string& TextOf(TVirtualNode* pNode) const;
  void UpdateButtons(bool pFromList, bool pFromEdit);
  void Changed();
  void Resort();
  void PrepareMenu();

  QLineEdit* fEdit;
  TButtonEx* fAddButton;
  TButtonEx* fRemoveButton;
  TVirtualStringTreeEx* fList;
  QWidget* fPanel;
  QMenu* fMenu = nullptr;
  QAction* fEditAction = nullptr;
  QAction* fRemoveAction = nullptr;
  QAction* fCheckAction = nullptr;
  QAction* fUncheckAction = nullptr;
  QAction* fExportAction = nullptr;
  bool fSorted = false;
  bool fShowCheckBoxes = true;
  bool fAllowEdit = true;
  bool fUpdateInProcess = false;
  bool fAllowDragAndDrop = false;
};

} // namespace kiv
