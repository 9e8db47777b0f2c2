// The editor of the file groups (named lists of extensions such as "Audio" or "Images"): the
// groups in a tree beside a caption field with "Add Type" and "Remove", and the selected group's
// extensions below in a pattern list. Typed extensions are brought into the form "*.ext"; an
// extension can be dragged from the list onto another group. The frame edits a copy of its own:
// hosts fill it with Assign and read FileTypeGroups back when they save.
#pragma once

#include "expressions/Kiv.FileTypeGroups.h"

#include <QFrame>

#include <functional>
#include <string>

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;

namespace kiv {

class TButtonEx;
class TKivBalloonHint;
class TKivPatternManager;
class TVirtualStringTreeEx;
struct TVirtualNode;

class TFileGroupsEditFrame : public QFrame {
public:
  explicit TFileGroupsEditFrame(QWidget* pParent = nullptr);
  ~TFileGroupsEditFrame() override;

  // Ask before a group is removed.
  bool ConfirmDelete = true;
  // The node selected after the tree is built again.
  int SelectedFileGroup = 0;
  std::function<void(TFileGroupsEditFrame*)> OnChange;
  // In-place editing of a group's name begins, and ends (accepted, refused or cancelled).
  std::function<void(TFileGroupsEditFrame*)> OnStartEditNode;
  std::function<void(TFileGroupsEditFrame*)> OnEndEditNode;

  // The width of the right-hand column (caption field and buttons, the list's buttons).
  int ButtonWidth() const;
  void SetButtonWidth(int pWidth);

  // The edited groups; empty until the first Assign.
  Ref<IFileTypeGroups> FileTypeGroups();
  // What "Reset to default" restores: the built-in groups.
  Ref<IFileTypeGroups> DefaultFileTypeGroups;
  // A deep copy of pGroups becomes the edited list; the tree is built again.
  void Assign(const Ref<IFileTypeGroups>& pGroups);

  // The commands of the buttons and the tree's menu.
  void AddGroup();
  void RemoveGroup();
  void EditGroupDescription();
  void EditCaption();
  void ResetToDefault();
  // Moves the extension unless the source lacks it or the target has it already.
  void MoveExtension(const std::string& pExtension, const Ref<IFileTypeGroup>& pSource,
                     const Ref<IFileTypeGroup>& pTarget);

  Ref<IFileTypeGroup> SelectedGroup() const;
  // Selects the node of the group with that caption (ignoring case); false when there is none.
  bool SelectGroup(const std::string& pCaption);
  // The captions of the tree's nodes, top down.
  std::vector<std::string> ShownCaptions() const;

  QLineEdit* CaptionEdit() const noexcept { return fCaptionEdit; }
  TVirtualStringTreeEx* Tree() const noexcept { return fTree; }
  TKivPatternManager* Extensions() const noexcept { return fExtensions; }
  QMenu* TreeMenu() const noexcept { return fTreeMenu; }
  TKivBalloonHint* BalloonHint() const noexcept { return fBalloonHint; }
  QAction* AddGroupAction() const noexcept { return fAddAction; }
  QAction* RemoveGroupAction() const noexcept { return fRemoveAction; }
  QAction* EditDescriptionAction() const noexcept { return fDescriptionAction; }
  QAction* EditCaptionAction() const noexcept { return fCaptionAction; }
  QAction* ResetToDefaultAction() const noexcept { return fResetAction; }

  // An extension as typed: false when it is refused (pError then says why; empty for a silent
  // refusal), else pEntry in the form "*.ext". "txt", ".txt", "*.txt" and "*txt" give "*.txt".
  static bool NormalizeExtension(std::string& pEntry, std::string& pError);

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  void RefreshTree(bool pRebuild, bool pLoadExtensions);
  TVirtualNode* AddNode(const Ref<IFileTypeGroup>& pGroup);
  Ref<IFileTypeGroup> GroupOf(TVirtualNode* pNode) const;
  void CheckNewExtension(std::string& pEntry, bool& pReject);
  void Rename(TVirtualNode* pNode, const std::string& pText);
  void CaptionEditChanged();
  void UpdateActions();
  void Changed();

  Ref<IFileTypeGroups> fFileTypeGroups;
  bool fIsUpdating = false;
  QGroupBox* fDefinitionGroup;
  QWidget* fConfigurationPanel;
  QLineEdit* fCaptionEdit;
  TButtonEx* fAddButton;
  TButtonEx* fRemoveButton;
  TVirtualStringTreeEx* fTree;
  TKivPatternManager* fExtensions;
  QMenu* fTreeMenu;
  TKivBalloonHint* fBalloonHint;
  QAction* fAddAction;
  QAction* fRemoveAction;
  QAction* fDescriptionAction;
  QAction* fCaptionAction;
  QAction* fResetAction;
};

} // namespace kiv
