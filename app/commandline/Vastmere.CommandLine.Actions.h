// What the command line asks to be done after each finished scan (and at once after a saved scan
// was opened): file exports through the export framework, views of a window, e-mails and
// comparisons, carried out as the post-scan actions of the process's handler; and the table of
// output media that says which exporter writes a medium.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "app/commandline/Vastmere.CommandLine.Views.h"
#include "scan/engine/Vastmere.DataModel.Unloader.h"
#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class TGlobalOptions;

// One output medium of the command line. An exporter is available when its key is registered
// with the export framework, so a medium whose writer lands later works without a change here.
struct TCommandLineMedium {
  TMediaType MediaType;
  const char* Name;
  // The export framework's key; empty for media the command line cannot write headless.
  const char* Key;
  const char* Extension;
};

class TCommandLineMedia {
public:
  TCommandLineMedia() = delete;
  static const std::vector<TCommandLineMedium>& Items();
  static const TCommandLineMedium* Find(TMediaType pMediaType);
  static bool IsAvailable(TMediaType pMediaType);
  // "The export to %s is not available in this version."
  static std::string NotAvailableText(TMediaType pMediaType);
  // The medium of a view's own file, by its name; none for a picture (pImage) or a name that no
  // view export writes.
  static std::optional<TMediaType> ViewFileMedium(const std::string& pFileName, bool& pImage);
  // The views that are lists of rows rather than pictures.
  static bool IsListView(const std::string& pPresenterKey);
};

enum class TPostProcessActionKind : uint8_t { pakCompare, pakView, pakFile, pakMail };

struct TPostProcessAction {
  TPostProcessActionKind Kind = TPostProcessActionKind::pakFile;
  TMediaType MediaType = TMediaType::cmScreen;
  std::string FileName;
  std::string SheetName;
  // A view export: the presenter's name.
  std::string PresenterName;
  std::string Recipients;
  std::string Subject;
  // A file export that writes the paths of the tree only, one a line.
  bool PathList = false;
  // A file export in the scan format of ncdu and gdu.
  bool NcduFormat = false;
  // Carried out at once on an opened scan file while the command line was read.
  bool Performed = false;
  // Compare first, then views, file exports and mail last.
  int32_t Weight() const noexcept { return static_cast<int32_t>(Kind) + 1; }
};

// How an action went; the worst of a run decides its exit code.
enum class TPostProcessResult : uint8_t { pprOk, pprFailed, pprCancelled };

// The files a run's mail attaches, as they were before the run wrote them. When the mail does
// not go, they get back what they held and a file the run created goes, so that the next run
// neither appends to a report nobody received nor mails two reports in one file.
class TAttachedFilesBefore {
public:
  explicit TAttachedFilesBefore(const std::vector<std::string>& pFiles);
  ~TAttachedFilesBefore();
  TAttachedFilesBefore(const TAttachedFilesBefore&) = delete;
  TAttachedFilesBefore& operator=(const TAttachedFilesBefore&) = delete;

  // Sent: the files stay as the run wrote them. Not sent: they are put back. Once only.
  void Settle(bool pMailSent) noexcept;

private:
  struct TFile {
    std::string Path;
    // The copy of what the file held; empty when there was no file.
    std::string Kept;
  };
  std::vector<TFile> fFiles;
  bool fSettled = false;
};

// The actions of a run with the level and attachments they share.
class TPostProcessActions {
public:
  using TReport = std::function<void(const std::string& pMessage)>;

  TPostProcessActions();

  void Add(TPostProcessAction pAction) { fActions.push_back(std::move(pAction)); }
  // In the order they run: by weight, equal weights as added.
  std::vector<TPostProcessAction> Sorted() const;
  const std::vector<TPostProcessAction>& Items() const noexcept { return fActions; }
  std::vector<TPostProcessAction>& Items() noexcept { return fActions; }
  bool IsEmpty() const noexcept { return fActions.empty(); }

  TRecursionLevel& Recursionlevel() noexcept { return fRecursionlevel; }
  void SetRecursionlevel(const TRecursionLevel& pLevel) { fRecursionlevel = pLevel; }
  bool GetUseRecursionlevel() const noexcept { return fUseRecursionlevel; }
  void SetUseRecursionlevel(bool pValue) { fUseRecursionlevel = pValue; }
  std::vector<std::string>& Attachments() noexcept { return fAttachments; }
  // The files a mail of the run attaches; none without a mail.
  std::vector<std::string> MailedFiles(const std::vector<size_t>& pOnly = {}) const;
  // An empty name becomes a new temporary report "<product> Report.<extension>" (always
  // attached); a given one is attached when pAttachAllFiles. Never twice.
  void CheckAttachments(std::string& pFile, TMediaType pMediaType, bool pAttachAllFiles);
  // A view given without a file of its own: it joins the other exports of the run.
  void IncludeView(const std::string& pPresenterKey);
  const std::vector<std::string>& ViewsToInclude() const noexcept { return fViewsToInclude; }
  // The presenters an action exports, by key, in the order of the export: the views of the run
  // with the directory tree, else the medium's configured presenters; none for scan files.
  std::vector<std::string> PresenterKeys(const TPostProcessAction& pAction, const Ref<TGlobalOptions>& pOptions) const;
  // What a scan must collect for the action (statistics of its views); a run without user
  // interface collects nothing more.
  TPostScanInformations NeededInformation(const TPostProcessAction& pAction, const Ref<TGlobalOptions>& pOptions) const;
  // Frees the views drawn for the run.
  void ReleaseViews();

  // The actions not yet carried out, as the post-scan actions of pHandler (which runs them after
  // each scan), with the run's attachments and level. The unloader decides afresh by them.
  void InstallPostScanActions(const Ref<IParentAction>& pHandler, const Ref<IScanRoots>& pRoots,
                              const Ref<TGlobalOptions>& pOptions, const Ref<IKivProgressControl>& pProgress);
  static void UninstallPostScanActions(const Ref<IParentAction>& pHandler);
  // The post-scan action that carries out pAction.
  Ref<IPostScanAction> CreatePostScanAction(const TPostProcessAction& pAction, const Ref<IScanRoots>& pRoots,
                                            const Ref<TGlobalOptions>& pOptions,
                                            const Ref<IKivProgressControl>& pProgress);
  // The settings of the mail report of pElement, with the views it shows.
  TExportSettings MailReportSettings(const TPostProcessAction& pAction, const Ref<IHierarchicalElement>& pElement,
                                     const Ref<TGlobalOptions>& pOptions, const Ref<IKivProgressControl>& pProgress);
  // The action shows views that are drawn (on the main thread).
  bool DrawsViews(const TPostProcessAction& pAction, const Ref<TGlobalOptions>& pOptions) const;

  // The medium's level of the options, with the command line's depth, size limit and mark state
  // when it gave one; an expanded-only unlimited level becomes one level (nothing is expanded
  // in an unattended run).
  TRecursionLevel MergedRecursionLevel(TMediaType pMediaType, const Ref<TGlobalOptions>& pOptions) const;

  // Carries out one action for the top element of a scan. Exports go to a temporary file that
  // takes the target's name once complete, so a failed or cancelled export leaves no file.
  TPostProcessResult Execute(const TPostProcessAction& pAction, const Ref<IHierarchicalElement>& pElement,
                             const Ref<IScanRoots>& pRoots, const Ref<TGlobalOptions>& pOptions,
                             const Ref<IKivProgressControl>& pProgress, const TReport& pReport);

private:
  // The views of the presenter keys showing pElement, in the order of an export; an explicitly
  // wanted view that cannot be made raises, a configured one is left out, and so are pictures
  // for media that hold only rows.
  std::vector<Ref<IInterface>> Presenters(const std::vector<std::string>& pKeys, TMediaType pMediaType,
                                          const Ref<IHierarchicalElement>& pElement, const Ref<TGlobalOptions>& pOptions);
  Ref<IInterface> View(const std::string& pKey, const Ref<IHierarchicalElement>& pElement,
                       const Ref<TGlobalOptions>& pOptions);
  TPostProcessResult ExecuteView(const TPostProcessAction& pAction, const Ref<IHierarchicalElement>& pElement,
                                 const Ref<TGlobalOptions>& pOptions, const Ref<IKivProgressControl>& pProgress,
                                 const TReport& pReport);

  std::vector<TPostProcessAction> fActions;
  std::vector<std::string> fViewsToInclude;
  Ref<ICommandLineViews> fViews;
  TRecursionLevel fRecursionlevel;
  bool fUseRecursionlevel = false;
  std::vector<std::string> fAttachments;
};

} // namespace kiv
