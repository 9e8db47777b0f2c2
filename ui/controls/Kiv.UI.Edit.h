// The program's one-line edit: it keeps out characters that are not valid for the field, replaces
// chosen characters by other text as they are typed, set or pasted, and selects all its text on the
// first click after it was entered (disabled, the style draws it in the window colour). Suggestions drop down below any line edit, from a list of texts
// or from the folders of the path being typed. Main thread only, except the folder listing, which
// runs on a worker and comes back through the main-thread queue.
#pragma once

#include "shell/namespace/Kiv.Shell.Errors.h"

#include <QCompleter>
#include <QLineEdit>
#include <QMap>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QStringListModel;

namespace kiv {

class TKIVEdit : public QLineEdit {
public:
  explicit TKIVEdit(QWidget* pParent = nullptr);

  // Empty: every character is valid. Control characters always are.
  QString ValidChars;
  // A one-character name is replaced by its value.
  QMap<QChar, QString>& CharacterReplacementMap() { return fCharacterReplacementMap; }
  // A mouse click that gives the edit the focus selects all of its text, as Tab does.
  bool AutoSelect = true;

  bool IsValidChar(QChar pChar) const;
  // Invalid characters dropped, mapped ones replaced.
  QString TransformString(const QString& pText) const;
  // The text after TransformString.
  void SetText(const QString& pText);
  // Inserts the clipboard's text, transformed, at the cursor; the clipboard is left as it is.
  void Paste();

  // Selects the name part of the focus widget's text when that is a line edit.
  static void SelectAllWithoutExtension();

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

private:
  void InsertFiltered(const QString& pText);
  QMap<QChar, QString> fCharacterReplacementMap;
  bool fEnterSelectAll = false;
};

// Selects everything before the last "." (all when there is none or it is the first character).
void SelectNameWithoutExtension(QLineEdit* pEdit);

// Hands out a copied list of strings a few at a time.
class TEnumString {
public:
  explicit TEnumString(std::vector<std::string> pStrings) : fStrings(std::move(pStrings)) {}

  // Up to pCelt strings from the position into pElements (replacing its content); S_OK when pCelt
  // were handed out, S_FALSE when fewer.
  HRESULT Next(uint32_t pCelt, std::vector<std::string>& pElements, uint32_t* pFetched = nullptr);
  // S_FALSE (and the position at the end) when the end is passed.
  HRESULT Skip(uint32_t pCelt);
  HRESULT Reset();
  // Over the same strings at the same position.
  std::unique_ptr<TEnumString> Clone() const;

private:
  std::vector<std::string> fStrings;
  uint32_t fIndex = 0;
};

// The drop-down of suggestions of a line edit, fed from a string enumerator: the suggestions that
// start with the typed text, case ignored. Enter on a highlighted suggestion only takes it.
class TAutoComplete {
public:
  explicit TAutoComplete(QLineEdit* pEdit) : fEdit(pEdit) {}

  void SetSuggestions(const std::vector<std::string>& pSuggestions);
  // Do nothing before the first SetSuggestions.
  void Enable();
  void Disable();
  QCompleter* Completer() const { return fCompleter.get(); }

private:
  QPointer<QLineEdit> fEdit;
  // Not the edit's child: the edit deletes a child completer it is told to drop.
  std::shared_ptr<QCompleter> fCompleter;
};

// Completes a typed absolute path with the folders of its last level ("/us" offers "/usr/").
// Folders whose names start with "." are offered once a "." is typed. The folder is listed on a
// worker, so a slow mount never holds the edit up.
class TFolderCompleter : public QCompleter {
public:
  // Attaches itself to the edit (which owns it).
  explicit TFolderCompleter(QLineEdit* pEdit);
  ~TFolderCompleter() override;

  // The text holds several paths separated by ";": the last one is completed, the ones before it
  // stay.
  bool MultiplePaths = false;
  // Files of the folder are offered too, after its folders.
  bool Files = false;
  // The folder whose sub-folders are offered now ("" before the first listing).
  const QString& ListedFolder() const { return fListedFolder; }
  // The suggestions of the listed folder, for tests and the owner.
  QStringList Suggestions() const;
  // The sub-folders of pFolder (which ends with "/") as full paths with a trailing "/", sorted;
  // hidden ones only with pHidden.
  static QStringList SubFolders(const QString& pFolder, bool pHidden);
  // The sub-folders as above, then with pFiles the files as full paths.
  static QStringList Entries(const QString& pFolder, bool pHidden, bool pFiles);

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  void TextEdited(const QString& pText);
  void PlacePopup(QWidget* pList);
  void Listed(uint64_t pGeneration, const QString& pHead, const QString& pFolder, bool pHidden,
              const QStringList& pFolders);

  QPointer<QLineEdit> fEdit;
  QStringListModel* fModel;
  // The paths before the completed one, with their separator.
  QString fListedHead;
  QString fListedFolder;
  bool fListedHidden = false;
  uint64_t fGeneration = 0;
  // Outlives the completer for workers still running.
  std::shared_ptr<bool> fAlive;
};

} // namespace kiv
