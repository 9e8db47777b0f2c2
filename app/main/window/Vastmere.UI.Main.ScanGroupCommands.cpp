// The scan commands of the window that group scans, keep a scan for the next start and empty the
// trash. Emptying the trash takes the user's own trash folders only (the home trash and each
// volume's ".Trash-<uid>"), after the user agreed, on a worker; the scans that show a trash
// folder are refreshed afterwards.
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>

#include <memory>
#include <QKeySequence>
#include <QPointer>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// False for a null root, so callers that need a root must test for it separately.
bool IsVirtual(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot && pRoot->GetState().Contains(TRootState::rsVirtualRoot);
}

// A scan on its own has a top element without a parent; inside the virtual root that element hangs
// below another one. This is read from the tree and not from the options, since a single scan can
// be taken out while grouping stays on.
bool IsGrouped(const Ref<IHierarchicalRoot>& pRoot) {
  TElement top = pRoot ? pRoot->GetHierarchicalObject() : nullptr;
  return top && top->GetParent();
}

// Toggles the membership of the current scan, with three cases in this order: on the virtual root
// itself grouping is switched off altogether, a grouped scan is taken out of its group, and an
// ungrouped one is added, with grouping switched on first.
void MergeInVirtualRoot(TMainForm& pForm) {
  Ref<IHierarchicalRoot> root = pForm.CurrentRoot();
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!root || !options) return;
  if (IsVirtual(root)) {
    options->SetGroupScans(false);
    return;
  }
  if (IsGrouped(root)) {
    // The group is reached through the root's own parent, and nothing happens if that parent is no
    // virtual root.
    auto child = Query<IHasParent<Ref<IHierarchicalRoot>>>(root);
    if (Ref<IVirtualRoot> group = child ? Query<IVirtualRoot>(child->GetParent()) : nullptr) group->RemoveRoot(root);
    return;
  }
  options->SetGroupScans(true);
  // Switching the grouping on may have grouped it already.
  if (IsGrouped(root)) return;
  // Only a TDSMCustomRoots collection has a virtual root to add to; with another collection, or
  // before that root exists, the scan stays as it is.
  if (auto* roots = dynamic_cast<TDSMCustomRoots*>(pForm.Roots().Get()))
    if (Ref<IVirtualRoot> group = roots->VirtualRoot()) group->AddRoot(root);
}

// Adds or removes the path of the current scan in the startup list. A virtual root is left out, as
// is the case without a scan.
void ScanAlwaysOnStartup(TMainForm& pForm, bool pChecked) {
  Ref<IHierarchicalRoot> root = pForm.CurrentRoot();
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!root || !options || IsVirtual(root)) return;
  TKivPathList& paths = options->StartupPaths();
  const std::string path = root->GetPath();
  if (pChecked) {
    if (!paths.ContainsPath(path)) paths.Add(path);
    // The startup behaviour is switched along with the path, so that the list is what the next
    // start uses. Unchecking removes just this path and leaves the behaviour alone, since other
    // paths may remain in the list.
    options->SetStartupBehaviour(TStartupBehaviour::sbSpecifiedPaths);
  } else if (int32_t index = paths.IndexOfPath(path); index >= 0) {
    paths.Delete(index);
  }
}

// The scans that hold a trash folder see it again as it is on disk.
void RefreshTrashFolders(TMainForm& pForm, const std::vector<std::string>& pFolders) {
  Ref<IScanRoots> roots = pForm.Roots();
  if (!roots) return;
  for (auto it = roots->GetEnumerator(); it && it->MoveNext();) {
    Ref<IVastmereRoot> root = Query<IVastmereRoot>(it->GetCurrent());
    Ref<IHierarchicalRoot> base = it->GetCurrent();
    if (!root || !base || IsVirtual(base)) continue;
    // A trash folder keeps the deleted items in "files" and their records in "info", so both are
    // looked up: for a folder "/home/u/.local/share/Trash" these are ".../Trash/files" and
    // ".../Trash/info". A scan that doesn't contain them finds nothing and isn't refreshed.
    for (const std::string& folder : pFolders)
      for (const char* part : {"/files", "/info"})
        if (Ref<IHierarchicalObject> found =
                base->FindElementByPath(folder + part, false, {THierarchicalObjectType::htFolder}, nullptr))
          if (TElement element = Query<IHierarchicalElement>(found)) root->RefreshElement(element, true);
  }
}

void EmptyTrash(TMainForm& pForm) {
  // The answer comes after the question and the work on another thread, by which time the window
  // may be gone; the guarded pointer is null then and the result is dropped.
  QPointer<TMainForm> form(&pForm);
  TUserTrash::EmptyAfterQuestion([form](const std::vector<std::string>& pFolders, uint64_t pRemoved) {
    if (!form) return;
    RefreshTrashFolders(*form, pFolders);
    form->SetStatusText(Format("The trash was emptied: %d items removed.", {static_cast<int>(pRemoved)}));
  });
}

} // namespace

// Creates the four commands and one updater that derives their marks and availability from the
// options and the current root. The handlers hold a QPointer to the window and test it before use.
void AddScanGroupCommands(TMainForm& pForm) {
  QPointer<TMainForm> form(&pForm);
  QAction* group = pForm.AddCommand("GroupAllScansAction", "Group s&cans",
                                    "Group all scans in the directory tree to get total results for all scans.",
                                    QKeySequence(), [form] {
                                      Ref<TGlobalOptions> options = TGlobalOptions::Instance();
                                      // The option is flipped rather than read from the action's
                                      // check mark; the updater then sets the mark from the
                                      // option, so the two can't drift apart.
                                      if (form && options) options->SetGroupScans(!options->GetGroupScans());
                                      if (form) form->UpdateActions();
                                    });
  group->setCheckable(true);
  QAction* merge = pForm.AddCommand("MergeInVirtualRootAction", "Add/remove from grouped scans",
                                    "Add or remove this scan to a virtual root folder that merges several scans.",
                                    QKeySequence(), [form] {
                                      if (!form) return;
                                      MergeInVirtualRoot(*form);
                                      form->UpdateActions();
                                    });
  merge->setCheckable(true);
  // The handler is empty because it receives no argument; the work hangs on the triggered signal
  // below, which carries the new check state.
  QAction* startup = pForm.AddCommand("ScanAlwaysOnStartupAction", "Alwa&ys scan on startup",
                                      "When starting this application, the selected folder will be scanned automatically.",
                                      QKeySequence(), [] {});
  startup->setCheckable(true);
  // The check mark the click has just set decides.
  QObject::connect(startup, &QAction::triggered, &pForm, [form](bool pChecked) {
    if (form) ScanAlwaysOnStartup(*form, pChecked);
  });
  // Emptying the trash deletes for good: read-only mode and the Restricted level leave it out.
  const TShellCommand emptying(TShellAction::saDeleteNoUndo);
  QAction* empty = pForm.AddCommand("EmptyRecycleBinAction", "&Empty trash",
                                    "Delete all items in the trash to free up disk space.", QKeySequence(),
                                    [form, emptying] {
                                      // Permission is asked again at the click, as the mode or
                                      // level may have changed since the updater last ran.
                                      if (form && TMainWindowUILevel::PermitsFileCommand(emptying)) EmptyTrash(*form);
                                    });
  // Once read-only mode took it away it stays away; the level gives it back.
  auto refusedForGood = std::make_shared<bool>(false);
  // The shared flag outlives single runs of the updater: once TReadOnlyMode has refused, the
  // command stays hidden even if a later call permits it. The level is asked afresh each time, so
  // going from Restricted to a higher level can show it again.
  pForm.AddActionUpdater([form, group, merge, startup, empty, emptying, refusedForGood] {
    if (!form) return;
    *refusedForGood = *refusedForGood || !TReadOnlyMode::Permits(emptying);
    empty->setVisible(!*refusedForGood && TMainWindowUILevel::PermitsFileCommand(emptying));
    empty->setEnabled(empty->isVisible());
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    Ref<IHierarchicalRoot> root = form->CurrentRoot();
    group->setChecked(options && options->GetGroupScans());
    merge->setEnabled(root.Get() != nullptr);
    // A virtual root also shows the mark, matching MergeInVirtualRoot, where a click on it
    // switches grouping off.
    merge->setChecked(root && (IsGrouped(root) || IsVirtual(root)));
    // Disabled for a virtual root, which ScanAlwaysOnStartup would ignore.
    startup->setEnabled(root && !IsVirtual(root));
    startup->setChecked(root && options && options->StartupPaths().ContainsPath(root->GetPath()));
  });
}

} // namespace kiv
