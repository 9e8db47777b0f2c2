// The one collection of post-scan actions of the process: the command line fills it, and after
// each finished scan it runs the actions in order of weight (compare, view exports, file exports,
// e-mail) and closes the program when the run asks for it. The actions' work runs on the global
// worker pool; the handler counts it, so that a run waits for it before it ends.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

class TPostProcessActionHandler : public TInterfacedObject, public virtual IParentAction {
public:
  TPostProcessActionHandler();

  // The process's handler, registered as the singleton of IParentAction on first use.
  static Ref<IParentAction> Instance();
  static void Register();

  std::vector<std::string> GetAttachments() override;
  void SetAttachments(std::vector<std::string> pAttachments) override;
  bool AddAttachment(const std::string& pFile) override;
  TPresenterIDs GetViewTypesToIncludeWithMaster() override;
  void SetViewTypesToIncludeWithMaster(const TPresenterIDs& pIDs) override;
  bool GetUseViewTypes() override { return fUseViewTypes; }
  void SetUseViewTypes(bool pValue) override { fUseViewTypes = pValue; }
  bool GetUseRecursionlevel() override { return fUseRecursionlevel; }
  void SetUseRecursionlevel(bool pValue) override { fUseRecursionlevel = pValue; }
  std::vector<Ref<IPostScanAction>> GetPostScanActions() override;
  void SetPostScanActions(std::vector<Ref<IPostScanAction>> pActions) override;
  void AddPostScanAction(const Ref<IPostScanAction>& pAction) override;
  Ref<THierarchicalPresenterManager> GetPresenterManager() override;
  void SetPresenterManager(const Ref<THierarchicalPresenterManager>& pManager) override;
  void SetRecursionlevel(const TRecursionLevel& pLevel) override;
  TRecursionLevel GetRecursionlevel() override;
  bool ShouldCloseApplication() override;
  TRecursionLevel MergedRecursionLevel(TMediaType pMediaType) override;
  void PerformPostProcessActions(const Ref<IHierarchicalRoot>& pRoot, const Ref<IScanRoots>& pRoots) override;
  bool IsEmpty() override;
  void ResolveRequirements() override;
  void CheckAttachments(std::string& pFile, TMediaType pMediaType, bool pAttachAllFiles) override;

  // The level of an export: the medium's, with the run's depth, size limit and mark state when
  // pUseOwn.
  static TRecursionLevel MergeRecursionLevel(TRecursionLevel pMediaLevel, const TRecursionLevel& pOwn, bool pUseOwn);
  // Sorts in place by weight; equal weights keep their order.
  static void SortPostScanActionsByWeight(std::vector<Ref<IPostScanAction>>& pActions);
  // "<product> Report.<extension>", made unique in the user's temporary folder and removed at exit.
  static std::string TemporaryReportFile(TMediaType pMediaType);
  // "xlsx", "txt", "html", "csv", "xml.zip", "pdf", "sqlite"; empty for other media.
  static std::string DefaultExtension(TMediaType pMediaType);
  // "Excel", "Text", "Printer", "HTML", "CSV", "XML", "Email", "PDF", "SQLite"; empty for the
  // screen; EUnknownEnumException for a medium without one.
  static std::string MediaDisplayName(TMediaType pMediaType);

  // ---- The work of the actions, process-wide
  // How a failed action is told: by default on the standard error in a run without user
  // interface, else in an error dialog. A failure makes the run end with an export error.
  using TReport = std::function<void(const std::string& pMessage)>;
  static void SetReport(TReport pReport);
  // An empty message counts the failure without telling it again.
  static void ReportFailure(const std::string& pMessage);
  // How the program ends once the last scan's actions are queued; by default softly, 300 ms later.
  static void SetTerminate(std::function<void()> pTerminate);
  static void Terminate();
  static bool Failed();
  static void ResetFailed();
  // Work handed to the pool and not yet done; a writer writes a file that an e-mail may attach.
  static void WorkQueued(bool pWriter);
  static void WorkDone(bool pWriter);
  static int PendingWork();
  static int PendingWriters();
  // Waits until no queued work is left, running the main thread's queue meanwhile when called on
  // the main thread (views are drawn there); false when pLimit passed first.
  static bool WaitForPendingWork(std::chrono::milliseconds pLimit);

private:
  void PrintConsoleReport(const Ref<IHierarchicalRoot>& pRoot);

  std::mutex fLock;
  std::vector<Ref<IPostScanAction>> fPostScanActions;
  std::vector<std::string> fAttachments;
  TPresenterIDs fViewTypesToIncludeWithMaster;
  bool fUseViewTypes = false;
  bool fUseRecursionlevel = false;
  Ref<THierarchicalPresenterManager> fPresenterManager;
  TRecursionLevel fRecursionlevel;
};

} // namespace kiv
