#include "app/main/window/Vastmere.UI.Main.CommandLine.h"

#include "lib/core/Kiv.Debug.h"
#include "export/Kiv.GlobalResource.h"
#include "lib/core/Kiv.MainThread.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "app/commandline/Vastmere.CommandLine.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ScanCommands.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

void PerformExports(const Ref<IParentAction>& pParent, const Ref<IScanRoots>& pRoots,
                    const Ref<IHierarchicalRoot>& pRoot) {
  try {
    pParent->PerformPostProcessActions(pRoot, pRoots);
  } catch (const std::exception& e) {
    TPostProcessActionHandler::ReportFailure(e.what());
  }
}

bool IsIdle(const Ref<IHierarchicalRoot>& pRoot) {
  TRootStates state = pRoot->GetState();
  return !state.Contains(TRootState::rsInitializing) && !state.Contains(TRootState::rsScanning);
}

} // namespace

struct TWindowCommandLine::TTargetScans {
  bool Bound = false;
  Ref<IParentAction> Parent;
  Ref<IScanRoots> Roots;
  // Not exported yet.
  std::vector<Ref<IHierarchicalRoot>> Pending;
  std::vector<Ref<IHierarchicalRoot>> EndedBeforeBinding;

  bool Take(const Ref<IHierarchicalRoot>& pRoot) {
    auto found = std::find_if(Pending.begin(), Pending.end(),
                              [&](const Ref<IHierarchicalRoot>& pPending) { return pPending.Get() == pRoot.Get(); });
    if (found == Pending.end()) return false;
    Pending.erase(found);
    return true;
  }
};

TWindowCommandLine::TWindowCommandLine(const std::vector<std::string>& pParams)
    : fTargetScans(std::make_shared<TTargetScans>()) {
  Ref<IScanRoots> roots;
  TKivGlobalContainer::TryResolve<IScanRoots>(roots);
  fHandler = std::make_unique<TCommandLineHandler>(
      TGlobalOptions::Instance(), roots, [this](TCommandLineMessageKind pKind, const std::string& pMessage) {
        if (pKind == TCommandLineMessageKind::cmkInformation) return;
        TDebug::Log("Command line: " + pMessage);
        fMessages.emplace_back(pKind == TCommandLineMessageKind::cmkError, pMessage);
      });
  fHandler->SetWindowOpensScanFiles(true);
  try {
    fHandler->HandleCommandLineSwitches(pParams);
  } catch (const std::exception& e) {
    fMessages.emplace_back(true, e.what());
  }
  if (fHandler->Actions().IsEmpty() || fHandler->PendingPaths().empty() ||
      fHandler->ExitCode() == TCommandLineExitCode::ceCommandLineError || !fHandler->PrepareCommandlineTasks())
    return;
  // The targets' exports and mails: run after each target's scan, their work on the pool.
  Ref<IParentAction> parent = TPostProcessActionHandler::Instance();
  TPostProcessActionHandler::ResetFailed();
  fHandler->Actions().InstallPostScanActions(parent, roots, TGlobalOptions::Instance(), nullptr);
  const size_t targets = fHandler->PendingPaths().size();
  for (size_t i = 0; i < targets; ++i)
    for (const Ref<IPostScanAction>& action : parent->GetPostScanActions())
      if (auto resources = Query<IRequiresGlobalResources>(action)) resources->AcquireResources();
  TGlobalResourceReferences::Instance()->EndRegistration();
  // The window closes once its work is done: the main loop ends and Finish waits for it.
  TPostProcessActionHandler::SetTerminate([] {
    QTimer::singleShot(300, qApp, [] { QApplication::closeAllWindows(); QApplication::quit(); });
  });
  // Only the scans the window starts for the targets are exported, each once: a folder the user
  // (or a second start handing over its command line) scans meanwhile never takes their place,
  // whichever ends first.
  auto scans = fTargetScans;
  scans->Parent = parent;
  scans->Roots = roots;
  fPostScanRegistration = TPostScanActions::Register([parent, roots, scans](const Ref<IHierarchicalRoot>& pRoot) {
    TMainThreadQueue::Queue([parent, roots, scans, pRoot] {
      if (!scans->Bound) {
        scans->EndedBeforeBinding.push_back(pRoot);
        return;
      }
      if (scans->Take(pRoot)) PerformExports(parent, roots, pRoot);
    });
  });
}

TWindowCommandLine::~TWindowCommandLine() { Finish(); }

void TWindowCommandLine::Finish() {
  if (!fPostScanRegistration) return;
  TPostScanActions::Unregister(fPostScanRegistration);
  fPostScanRegistration = 0;
  fTargetScans->Pending.clear();
  fTargetScans->EndedBeforeBinding.clear();
  // The views of the exports are drawn on this thread: it keeps running its queue meanwhile.
  TPostProcessActionHandler::WaitForPendingWork(std::chrono::hours(24 * 365));
  TPostProcessActions::UninstallPostScanActions(TPostProcessActionHandler::Instance());
  TPostProcessActionHandler::SetTerminate(nullptr);
}

const std::vector<std::string>& TWindowCommandLine::Targets() const { return fHandler->PendingPaths(); }

void TWindowCommandLine::Apply(TMainForm& pForm) {
  QPointer<TMainForm> form(&pForm);
  if (fPostScanRegistration && !fTargetScans->Bound) {
    fTargetScans->Bound = true;
    fTargetScans->Pending = pForm.CommandLineRoots();
    std::vector<Ref<IHierarchicalRoot>> ended = std::move(fTargetScans->EndedBeforeBinding);
    fTargetScans->EndedBeforeBinding.clear();
    for (const Ref<IHierarchicalRoot>& root : ended)
      if (fTargetScans->Take(root)) PerformExports(fTargetScans->Parent, fTargetScans->Roots, root);
  }
  for (const auto& [error, text] : fMessages) {
    const std::string message = text;
    const bool isError = error;
    QTimer::singleShot(0, &pForm, [message, isError] {
      TDialog::ShowError(message, isError ? TKivDialogType::dtError : TKivDialogType::dtWarning,
                         {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    });
  }
  fMessages.clear();

  const std::string title = fHandler->GroupTitle();
  const bool expand = fHandler->Actions().GetUseRecursionlevel();
  const std::vector<std::string> scanFiles = fHandler->WindowRequests().ScanFiles;
  if (title.empty() && !expand && scanFiles.empty()) return;
  TRecursionLevel level = fHandler->Actions().Recursionlevel();
  level.HierarchicalObjectTypes = {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection};
  level.QueryablePresenter = nullptr;
  // The scans the window started for the targets; each is expanded once the tree lists it and
  // its scan has ended, so that the levels exist.
  auto pending = std::make_shared<std::vector<Ref<IHierarchicalRoot>>>();
  if (Ref<IScanRoots> roots = pForm.Roots())
    for (auto it = roots->GetEnumerator(); it && it->MoveNext();)
      if (Ref<IHierarchicalRoot> root = it->GetCurrent()) pending->push_back(root);
  if (!title.empty() && !TGlobalOptions::Instance()->GetGroupScans())
    for (const Ref<IHierarchicalRoot>& root : *pending)
      if (auto renamable = Query<IRenamable>(root); renamable && renamable->CanRename()) renamable->Rename(title);
  if (!expand) {
    // Each saved scan opens as the window's "Load" command opens it.
    for (const std::string& file : scanFiles) LoadScanFile(pForm, file);
    return;
  }
  QPointer<QTimer> timer = new QTimer(&pForm);
  timer->setInterval(200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
  // A saved scan is expanded like the scans once it is read; one that cannot be read never
  // comes, and the timer waits only while something is pending.
  for (const std::string& file : scanFiles)
    LoadScanFile(pForm, file, [pending, timer](const Ref<IHierarchicalRoot>& pRoot) {
      pending->push_back(pRoot);
      if (timer && !timer->isActive()) timer->start();
    });
  QObject::connect(timer, &QTimer::timeout, timer, [form, timer, pending, level, deadline] {
    TDirectoryTreePresenterVirtualTree* tree = form ? form->DirectoryTreePresenter() : nullptr;
    if (!tree || std::chrono::steady_clock::now() > deadline) {
      timer->deleteLater();
      return;
    }
    for (auto it = pending->begin(); it != pending->end();) {
      const Ref<IHierarchicalRoot>& root = *it;
      TElement top = root->GetHierarchicalObject();
      if (root->GetState().Contains(TRootState::rsDisposed)) {
        it = pending->erase(it);
      } else if (top && IsIdle(root) && tree->NodeOf(top)) {
        tree->ExpandToLevel(top, level);
        it = pending->erase(it);
      } else {
        ++it;
      }
    }
    if (pending->empty()) timer->stop();
  });
  if (!pending->empty()) timer->start();
}

} // namespace kiv
