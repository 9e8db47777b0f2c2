// The standard dialogs that need the product's data model: the export save dialog's settings
// taken from and written back to the product options, the list window of scanned objects (scan
// and path errors), the confirmation before deleting, the warning before working on system
// folders and the reports of errors on paths. Every message goes through TDialog, so a run
// without user interface answers with the defaults and logs the texts.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace kiv {

class TDSMDialog {
public:
  TDSMDialog() = delete;

  // Rebuilds the record for the media types from the product options.
  static void AssignGlobalSettings(TKivSaveDialogProperties& pDialogProperties, TMediaTypes pMediaTypes);
  // Stores the user's choices of the record back into the product options.
  static void ExtractGlobalSettings(const TKivSaveDialogProperties& pDialogProperties, TMediaTypes pMediaTypes);

  static void ShowErrors(const Ref<IScanErrorProvider>& pRoot);
  static void ShowErrors(const std::vector<Ref<IHierarchicalObject>>& pPathErrors, const std::string& pMessageText,
                         const std::string& pTitle, const std::vector<QAction*>& pActions);
  // Any thread: off the main thread the window is queued to it and the call returns at once.
  static void ShowHierarchicalObjects(const std::vector<Ref<IHierarchicalObject>>& pObjects,
                                      const std::vector<TViewType>& pColumns, const std::string& pMessageText,
                                      const std::string& pTitle, const std::vector<QAction*>& pActions);

  // True = go ahead; a run without user interface goes ahead without asking.
  static bool ShowDeleteConfirmation(const std::vector<Ref<IHierarchicalObject>>& pSource, bool pNoUndo);
  // The same question for files named by their paths.
  static bool ShowDeleteConfirmation(const std::vector<std::string>& pPaths, bool pNoUndo);
  // Asked once when some root of the selection cannot move its objects to the trash (its
  // operations offer no saDelete); True = remove them from the disk.
  using TObjectsByRoot = std::vector<std::pair<Ref<IHierarchicalRoot>, std::vector<Ref<IHierarchicalObject>>>>;
  static bool ShowForceDeleteConfirmation(const TObjectsByRoot& pSource);
  // The question itself, also asked when the Trash refused objects; True = remove them from the
  // disk. A run without user interface never removes them.
  static bool ShowDeleteWithoutTrashQuestion();
  static bool WarnForSystemFolders(const std::vector<Ref<IHierarchicalObject>>& pHierarchicalObjects,
                                   TFileOperationType pOperation);
  // drNone without paths.
  static TKivDialogResult ShowPathsNotFoundError(const std::vector<std::string>& pPaths);
  static TKivDialogResult ShowErrorMessage(const std::string& pMessage, const std::string& pPath,
                                           TKivDialogButtons pDialogButtons);

  // The texts the dialogs show, for callers and tests.
  static std::string DeleteConfirmationText(const std::vector<Ref<IHierarchicalObject>>& pSource, bool pNoUndo);
  static std::string DeleteConfirmationText(const std::vector<std::string>& pPaths, bool pNoUndo);
  // Empty when no object lies in a system folder.
  static std::string SystemFoldersText(const std::vector<Ref<IHierarchicalObject>>& pHierarchicalObjects);
  static std::string ErrorMessageText(const std::string& pMessage, const std::string& pPath);
  // Paths separated by commas, quoted where they hold blanks, commas or quotes.
  static std::string CommaText(const std::vector<std::string>& pItems);

  // The list the object window shows: the result-list presenter's view where the presenters have
  // installed it (the view holds the objects in the columns, sorted by display path); pDispose
  // releases what the builder made before the view goes. Without one a plain list serves.
  using TObjectListBuilder = std::function<QWidget*(const std::vector<Ref<IHierarchicalObject>>& pObjects,
                                                    const std::vector<TViewType>& pColumns, QMenu* pPopupMenu,
                                                    std::function<void()>& pDispose)>;
  static void SetObjectListBuilder(TObjectListBuilder pBuilder);

  static constexpr const char* SystemFolderWarningId = "{EC4BDF42-95FE-4833-ADB0-2586A0918E1B}";
  // Object names in the list window.
  static constexpr const char* ListName = "kivObjectList";
  static constexpr const char* CopyMenuItemName = "CopyMenuItem";

private:
  static bool AskDelete(const std::string& pText);
};

} // namespace kiv
