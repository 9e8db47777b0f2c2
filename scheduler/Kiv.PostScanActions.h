// The kinds of post-scan action: compare with a saved scan, export one view to a file, export
// several views to one file, and send them by e-mail with the files of the other exports. Their
// work runs on the global worker pool under two named exclusive resources (the file and the
// medium); reference counts per file say when every writer of an attachment has finished, so
// the e-mail goes once, after the last run of every export it attaches.
#pragma once

#include "export/Kiv.GlobalResource.h"
#include "export/Kiv.Hierarchical.Exporting.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kiv {

class TEmailReports;

class TBasePostScanAction : public TInterfacedObject, public virtual IPostScanAction {
public:
  explicit TBasePostScanAction(Ref<THierarchicalPresenterManager> pPresenterManager = nullptr);

  int32_t GetWeight() override { return 0; }
  // The handler's views to include with the directory tree; none when it has none.
  TPresenterIDs GetPresenterIDs() override;
  void SetPresenterIDs(const TPresenterIDs&) override {}
  TMediaType GetMediaType() override { return TMediaType::cmScreen; }
  virtual std::string GetFileName();
  void SetFileName(const std::string& pFileName);
  TRecursionLevel GetRecursionlevel() override { return fRecursionlevel; }
  TPostScanInformations GetInformation() override { return {}; }
  void Execute(const Ref<IHierarchicalElement>&, bool, bool) override {}

  // The key that counts the writers of a file that have not finished it.
  static std::string AfterWriteKey(const std::string& pFile) { return pFile + "%AFTERWRITE%"; }

protected:
  // The kinds that declare IRequiresGlobalResources implement it with these.
  void AcquireFileResources();
  void ReleaseFileResources();
  // The statistics a scan must collect for views of pIDs: everything with a window, else those
  // the views show.
  TPostScanInformations GetStatisticsInformation(const TPresenterIDs& pIDs, TMediaType pMediaType);
  // Hands the work to the pool under the file and the medium. pWriter: the work writes a file
  // an e-mail may attach, and its count of unfinished writers is given back once the work has
  // ended or will not run. The keep-alive holds the action, the element and its root.
  void QueueWork(std::function<void()> pWork, const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync,
                 bool pWaitAsync, bool pWriter);

  Ref<THierarchicalPresenterManager> fPresenterManager;
  TRecursionLevel fRecursionlevel;

private:
  std::mutex fFileNameLock;
  std::string fFileName;
};

// The procedure that compares a finished root with a saved scan file.
using TCompareXMLDoc =
    std::function<void(const Ref<IHierarchicalRoot>& pRoot, const std::string& pCompareXMLFileName, const Ref<IScanRoots>& pRoots)>;

// Runs once, for the first finished root, on the calling thread.
class TComparePostScanAction : public TBasePostScanAction {
public:
  TComparePostScanAction(const std::string& pCompareXMLFile, TCompareXMLDoc pCompareProcedure, Ref<IScanRoots> pRoots);
  int32_t GetWeight() override { return 1; }
  void Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync, bool pWaitAsync) override;

private:
  Ref<IScanRoots> fRoots;
  TCompareXMLDoc fCompareXMLDocProcedure;
};

// The view of one presenter to a file of its own; the file's kind gives the medium.
class TCustomPresenterPostScanAction : public TBasePostScanAction, public virtual IRequiresGlobalResources {
public:
  TCustomPresenterPostScanAction(const std::string& pFileName, const TPresenterID& pPresenterID,
                                 Ref<THierarchicalPresenterManager> pPresenterManager);
  int32_t GetWeight() override { return 2; }
  TMediaType GetMediaType() override;
  TPresenterIDs GetPresenterIDs() override { return {fPresenterID}; }
  TPostScanInformations GetInformation() override;
  void Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync, bool pWaitAsync) override;
  void AcquireResources() override { AcquireFileResources(); }
  void ReleaseResources() override { ReleaseFileResources(); }

  // The medium of a file by its kind; the screen for a kind no report writes.
  static TMediaType MediaTypeOfFile(const std::string& pFileName);

protected:
  // Writes the view of pElement's root; errors are the caller's to report.
  virtual void ExportView(const Ref<IHierarchicalElement>& pElement);
  // Whether the work may run off the main thread (a drawn view may not).
  virtual bool RunsOffMainThread() { return false; }

  TPresenterID fPresenterID;
};

// The views of several presenters into one file; a run after the first writes the same file,
// except that SQLite gives every further root a file of its own.
class TFileExportPostScanAction : public TBasePostScanAction, public virtual IRequiresGlobalResources {
public:
  TFileExportPostScanAction(TMediaType pMediaType, const std::string& pFilePath,
                            Ref<THierarchicalPresenterManager> pPresenterManager, TPresenterIDs pPresenterIds,
                            std::string pSheetName);
  int32_t GetWeight() override { return 3; }
  TMediaType GetMediaType() override { return fMediaType; }
  TPresenterIDs GetPresenterIDs() override;
  TRecursionLevel GetRecursionlevel() override;
  TPostScanInformations GetInformation() override;
  // An empty name becomes a temporary report file, chosen once.
  std::string GetFileName() override;
  const std::string& GetSheetName() const noexcept { return fSheetName; }
  void Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync, bool pWaitAsync) override;
  void AcquireResources() override { AcquireFileResources(); }
  void ReleaseResources() override { ReleaseFileResources(); }

  // The file run pRun writes for the root with the full path pScanPath.
  std::string TargetFile(int32_t pRun, const std::string& pScanPath);

protected:
  // Writes the report of pElement into pTarget; errors are the caller's to report. The base
  // gives up the file's reference before the exporter is disposed (an exporter that appends
  // asks whether other writers follow).
  virtual void ExportFile(const std::string& pTarget, const Ref<IHierarchicalElement>& pElement);
  virtual bool RunsOffMainThread() { return true; }
  // Lowers the count of the file itself once per run.
  void ReleaseFileReference();

  TMediaType fMediaType;
  std::string fSheetName;
  TPresenterIDs fPresenterIDs;
  std::atomic<int32_t> fExecutionCount{0};

private:
  std::atomic<bool> fFileReferenceReleased{false};
};

// The report of each run, sent as one mail after the last run with the attachments of the
// handler once every writer of them has finished.
class TEmailPostScanAction : public TBasePostScanAction, public virtual IRequiresGlobalResources {
public:
  TEmailPostScanAction(std::string pMailToAddress, Ref<THierarchicalPresenterManager> pPresenterManager,
                       TPresenterIDs pPresenterIds, std::string pSubject);
  ~TEmailPostScanAction() override;
  int32_t GetWeight() override { return 4; }
  TMediaType GetMediaType() override { return TMediaType::cmMail; }
  TPresenterIDs GetPresenterIDs() override;
  void SetPresenterIDs(const TPresenterIDs& pIDs) override;
  TRecursionLevel GetRecursionlevel() override;
  TPostScanInformations GetInformation() override;
  void Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync, bool pWaitAsync) override;
  void AcquireResources() override { AcquireFileResources(); }
  void ReleaseResources() override { ReleaseFileResources(); }
  const std::string& GetMailTo() const noexcept { return fMailToAddress; }
  const std::string& GetSubject() const noexcept { return fSubject; }

  // Sends what the runs rendered and did not send yet (the last scan of the run failed, so no
  // run was left to send); on this thread.
  void SendPending();

  // "Please review SMTP settings for user "<user>" in "<title> > Tools > Options > Export > E-Mail""
  static std::string SmtpSettingsHint();

protected:
  // The settings of the report of pElement, with the views to draw into it.
  virtual TExportSettings ReportSettings(const Ref<IHierarchicalElement>& pElement);
  virtual bool RunsOffMainThread() { return true; }

private:
  void Work(const Ref<IHierarchicalElement>& pElement);
  void Send();

  TPresenterIDs fPresenterIDs;
  std::string fMailToAddress;
  std::string fSubject;
  std::mutex fReportsLock;
  std::unique_ptr<TEmailReports> fReports;
  // The mail settings were unusable once: later runs do not say so again.
  bool fMailFailed = false;
};

} // namespace kiv
