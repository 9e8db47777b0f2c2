// Tries one pattern before it is kept: the pattern is edited in a one-row editor at the top, and
// every file and folder below (a folder tree with the selected folder's entries, or a list of
// typed paths) shows green when the pattern lets it pass and red when it does not. The folder
// selected in the tree is kept in the options for the next preview.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"
#include "ui/controls/Kiv.UI.Form.h"

#include <QColor>

#include <string>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kiv {

class TPatternManagerEx;
class TVirtualStringTreeEx;
struct TVirtualNode;

class TPatternPreviewForm : public TKIVForm {
public:
  explicit TPatternPreviewForm(QWidget* pOwner = nullptr);
  ~TPatternPreviewForm() override;

  static constexpr const char* SelectedFolderKey = "TPatternPreviewForm.KivShellTree.SelectedFolder";
  static const QColor PassColor;
  static const QColor FailColor;

  // Refuses an invalid pattern with an error; a path pattern with a rooted text opens the tree at
  // the folder before its first wildcard element.
  void AddPattern(const Ref<IPattern>& pPattern);
  // The pattern of the editor's row; none for an empty or incomplete row.
  Ref<IPattern> GetPattern();

  TPatternManagerEx* PatternManager() const noexcept { return fPatternManager; }
  TVirtualStringTreeEx* ShellTree() const noexcept { return fShellTree; }
  TVirtualStringTreeEx* ShellList() const noexcept { return fShellList; }
  TVirtualStringTreeEx* FileList() const noexcept { return fFileList; }
  QLineEdit* PathEdit() const noexcept { return fPathEdit; }
  QPushButton* AddButton() const noexcept { return fAddButton; }
  QTabWidget* PageControl() const noexcept { return fPageControl; }

  // The folder shown in the tree (empty for none) and its choice.
  std::string SelectedFolder() const;
  bool SelectFolder(const std::string& pPath);
  // The path and the colour of a row of one of the three lists.
  std::string PathOf(TVirtualStringTreeEx* pList, TVirtualNode* pNode) const;
  QColor ColorOf(TVirtualStringTreeEx* pList, TVirtualNode* pNode) const;
  // "Add to List": the field's path without one pair of quotes and a trailing delimiter.
  void AddButtonClick();
  void DeleteSelectedPaths();
  void ClearPaths();
  // Colours all three lists again.
  void Recolor();
  // OK is refused while the pattern is invalid.
  void done(int pResult) override;

protected:
  void showEvent(QShowEvent* pEvent) override;

private:
  struct TItem;
  void SetUpTree();
  void SetUpList(TVirtualStringTreeEx* pList);
  void FillShellList();
  void ColorItems(TVirtualStringTreeEx* pList);
  bool ValidOrShowError(const Ref<IPattern>& pPattern);

  TPatternManagerEx* fPatternManager;
  QTabWidget* fPageControl;
  TVirtualStringTreeEx* fShellTree;
  TVirtualStringTreeEx* fShellList;
  TVirtualStringTreeEx* fFileList;
  QLineEdit* fPathEdit;
  QPushButton* fAddButton;
  bool fClosing = false;
};

} // namespace kiv
