// The chooser of the columns a shell folder offers: a modal window with a filter box over a list
// of check boxes, one per column (the folder's, the caller's own and any the caller adds one by
// one), the shown ones first. The Name column stays ticked. SelectedColumns is what is ticked on
// entry and what the user ticked after OK; Cancel empties it.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace kiv {

class TKivShellColumnSelectionDialog {
public:
  explicit TKivShellColumnSelectionDialog(QWidget* pOwner = nullptr);
  ~TKivShellColumnSelectionDialog();
  TKivShellColumnSelectionDialog(const TKivShellColumnSelectionDialog&) = delete;
  TKivShellColumnSelectionDialog& operator=(const TKivShellColumnSelectionDialog&) = delete;

  std::string Title;
  std::string Prompt;
  // Check boxes; without them one column is chosen by selecting it.
  bool MultiSelect = true;
  Ref<IItemIdList> FolderIdList;
  std::vector<TShellColumnId> SelectedColumns;
  std::vector<TShellColumnId> DeselectedColumns;
  // A folder's column before it is listed: its caption may change, pHide leaves it out.
  std::function<void(TKivShellColumnSelectionDialog& pSender, const TShellColumnId& pId, std::string& pCaption,
                     bool& pHide)>
      OnColumnsAdd;
  // Asked again and again for one more column of the caller's until it sets pFinished (that
  // call's column is listed too).
  std::function<void(TKivShellColumnSelectionDialog& pSender, TShellColumnId& pId, std::string& pCaption,
                     bool& pFinished)>
      OnAdditionalColumnsAdd;

  // Its index.
  int AddCustomColumn(const TShellColumnId& pId, const std::string& pCaption);
  // Modal; true for OK.
  bool Execute();
  void Cancel();

  // ---- What the window shows (tests, the window itself) ----
  // The texts and the list from the folder, as Execute shows them.
  void InitializeDialog();
  // Fills the list from the folder.
  void PopulateColumns();
  void ApplyFilter(const std::string& pText);
  // The captions listed now, in their order, and whether each is ticked.
  std::vector<std::pair<std::string, bool>> ListedColumns() const;
  // Ticks or clears the listed column of that caption, as a click does; false when refused.
  bool SetListedChecked(const std::string& pCaption, bool pChecked);
  void OkClick();
  QDialog* Form() const;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
