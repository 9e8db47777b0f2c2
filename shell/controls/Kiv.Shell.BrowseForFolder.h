// The folder browser: a modal dialog with the folder tree of this machine, an optional edit box
// for a typed path, optionally files too and several folders at once. A new browser starts at the
// folder last chosen in one, for the rest of the program's run.
#pragma once

#include "lib/core/Kiv.Sets.h"
#include "shell/namespace/KivItemIdList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace kiv {

enum class TKivBrowseFlag : uint8_t {
  bfNewDialogStyle, bfFileSystemOnly, bfBrowseIncludeFiles, bfEditBox, bfBrowseForComputer, bfReturnInvalidPath,
  bfForceHiddenFolders, bfAllowMultiSelect
};
using TKivBrowseFlags = TSet<TKivBrowseFlag>;

class TKivBaseBrowseDialog {
public:
  explicit TKivBaseBrowseDialog(QWidget* pOwner = nullptr);
  virtual ~TKivBaseBrowseDialog();
  TKivBaseBrowseDialog(const TKivBaseBrowseDialog&) = delete;
  TKivBaseBrowseDialog& operator=(const TKivBaseBrowseDialog&) = delete;

  static const char* Version();

  // Shows the dialog over the owner given at construction, or over pParent; true when the user
  // chose something.
  bool Execute();
  bool Execute(QWidget* pParent);

  TKivBrowseFlags Options() const { return fOptions; }
  // A new dialog style goes with an edit box unless the caller drops the box; browsing for
  // computers has no new style.
  void SetOptions(TKivBrowseFlags pValue);

  // The folder the dialog starts at and, after it, the one chosen (the first of several).
  std::string Path() const;
  void SetPath(const std::string& pPath);
  Ref<IItemIdList> ItemIdList() const { return fItemIdList; }
  void SetItemIdList(Ref<IItemIdList> pValue) { fItemIdList = std::move(pValue); }
  // Every item chosen, in the order of the tree.
  const std::vector<Ref<IItemIdList>>& ItemIdLists() const { return fItemIdLists; }
  std::vector<std::string> Paths() const;

  // The tree shows only what is below this folder (empty: the whole machine).
  std::string RootedAtFileSystemFolder() const { return fRootedAtFileSystemFolder; }
  void SetRootedAtFileSystemFolder(const std::string& pValue) { fRootedAtFileSystemFolder = pValue; }
  // The text above the tree, the window caption and the OK button's caption.
  std::string Title;
  std::string WindowTitle;
  std::string DialogButtonCaption;
  // A position of 0 or less centres the dialog on its screen.
  int32_t DialogLeft = -1;
  int32_t DialogTop = -1;
  bool OKButtonEnabled() const { return fOKButtonEnabled; }
  void SetOKButtonEnabled(bool pValue);

  std::function<void()> OnShow;
  std::function<void()> OnClose;
  std::function<void()> OnChange;
  std::function<void(bool& CanClose)> OnOkButtonClicked;

  // The dialog while it is shown, else nullptr.
  QDialog* Dialog() const { return fDialog; }

  // The folder last chosen in any browser of this run.
  static Ref<IItemIdList> LastChosenFolder();
  static void SetLastChosenFolder(Ref<IItemIdList> pValue);

protected:
  virtual bool DoOkButtonClicked();

private:
  struct TForm;
  QWidget* fOwner;
  TKivBrowseFlags fOptions;
  std::string fRootedAtFileSystemFolder;
  bool fOKButtonEnabled = true;
  Ref<IItemIdList> fItemIdList;
  std::vector<Ref<IItemIdList>> fItemIdLists;
  QDialog* fDialog = nullptr;
  TForm* fForm = nullptr;
};

class TKivBrowseForFolder : public TKivBaseBrowseDialog {
public:
  using TKivBaseBrowseDialog::TKivBaseBrowseDialog;
};

} // namespace kiv
