/*
 * Turns the exports, view drawings, comparisons and mails asked of a run into post-scan actions
 * and carries them out. InstallPostScanActions wraps each pending record in an adapter class; when
 * the handler calls back, the adapter goes through TCommandLineRun::Perform into Execute, which
 * branches by the record's kind, and a cancelled result becomes an EAbort. A mail does not pass
 * through Execute: its adapter only takes report settings from MailReportSettings. PresenterKeys
 * is the shared source for what a scan must collect, how much of the tree stays and which views
 * are drawn, so those three answers agree.
 */
#include "app/commandline/Vastmere.CommandLine.Actions.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Files.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "scheduler/Kiv.PostScanActions.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.SysUtils.h"
#include "app/commandline/Vastmere.CommandLine.Views.h"
#include "options/Vastmere.Options.h"
#include "history/Vastmere.Ncdu.Json.h"
#include "history/Vastmere.XML.Compare.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace kiv {

namespace {

TShellColumnId DirLevelColumn() { return TMetaDataHelper::FromViewType(TViewType::vt_DirLevel); }

// The job's progress control aborts its own thread once the run is stopped; asked here, that
// only means "cancelled".
bool Cancelled(const Ref<IKivProgressControl>& pProgress) {
  // Without a progress control nothing can stop the run, so callers may pass null and read the
  // answer as "go on".
  if (!pProgress) return false;
  try {
    return pProgress->IsCancellationRequested();
  } catch (const EAbort&) {
    return true;
  }
}

// The medium's settings of an export of the top element, with the run's level.
TExportSettings ExportSettings(const TPostProcessActions& pActions, const TPostProcessAction& pAction,
                               const Ref<IHierarchicalElement>& pElement, const Ref<TGlobalOptions>& pOptions,
                               const Ref<IKivProgressControl>& pProgress) {
  TExportSettings settings = TKivExportHelper::ConstructExportSettings(
      pElement, pAction.MediaType, Ref<TKIVVedoZaredGlobalOptions>(pOptions.Get()));
  TRecursionLevel level = pActions.MergedRecursionLevel(pAction.MediaType, pOptions);
  // A merged level without a size limit falls back to the limit of the constructed settings:
  // merged 0 with settings 10 gives 10, while merged 5 stays 5. Both fields move together, so a
  // number is never paired with the metadata of another level. This must happen before the
  // settings' own level is overwritten below.
  if (level.FilterSmallerThan <= 0) {
    level.FilterSmallerThan = settings.RecursionLevel.FilterSmallerThan;
    level.FilterSmallerThanMetaData = settings.RecursionLevel.FilterSmallerThanMetaData;
  }
  settings.RecursionLevel = level;
  settings.SheetName = pAction.SheetName;
  // A null control leaves in place whatever ConstructExportSettings chose.
  if (pProgress) settings.Progress = pProgress;
  return settings;
}

// The directory tree among the presenters of an export: the exported root's tree.
class TExportedTree : public TInterfacedObject, public virtual IDirectoryTreeBasePresenter {};

// Guards gViewsFactory, which is read and written only while this lock is held.
std::mutex gViewsFactoryLock;
TCommandLineViews::TFactory gViewsFactory;

} // namespace

void TCommandLineViews::SetFactory(TFactory pFactory) {
  std::lock_guard guard(gViewsFactoryLock);
  gViewsFactory = std::move(pFactory);
}

Ref<ICommandLineViews> TCommandLineViews::Create(const Ref<TGlobalOptions>& pOptions) {
  // The factory is copied under the lock and called after it is released. The mutex is not
  // recursive, so a factory that itself came back to SetFactory or Create would otherwise block
  // for good.
  TFactory factory;
  {
    std::lock_guard guard(gViewsFactoryLock);
    factory = gViewsFactory;
  }
  // With no factory set the result is null; View passes that on, and its callers treat the view as
  // one that cannot be drawn.
  return factory ? factory(pOptions) : nullptr;
}

std::optional<TMediaType> TCommandLineMedia::ViewFileMedium(const std::string& pFileName, bool& pImage) {
  std::string name = pFileName;
  // Lowering the copy lets "Map.PNG" match ".png". The cast matters because tolower is undefined
  // for negative char values, which bytes beyond ASCII can have.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto endsWith = [&](const char* pEnd) { return name.ends_with(pEnd); };
  // Written on every call, so the caller's earlier value does not count. The flag is what tells a
  // picture from an unknown ending, as a picture returns no medium either.
  pImage = endsWith(".png") || endsWith(".jpg") || endsWith(".jpeg") || endsWith(".bmp") || endsWith(".gif");
  if (pImage) return std::nullopt;
  return MediumOfFileName(name, &TOutputMedium::ViewFileEndings);
}

bool TCommandLineMedia::IsListView(const std::string& pPresenterKey) {
  return pPresenterKey == "TopFilesList" || pPresenterKey == "ExtensionsList" || pPresenterKey == "UsersList" ||
         pPresenterKey == "DetailsList";
}

// ---- Media ----------------------------------------------------------------------------------

const std::vector<TCommandLineMedium>& TCommandLineMedia::Items() {
  // A key makes a medium available as soon as its writer registers under it.
  static const std::vector<TCommandLineMedium> items = [] {
    // Built once, on first use, and never changed afterwards, so the pointers that Find hands out
    // stay valid. The records hold plain character pointers into the rows instead of copies: the
    // rows' texts must live as long as this list and end in a zero.
    std::vector<TCommandLineMedium> media;
    for (TMediaType medium : AllMedia()) {
      const TOutputMedium& row = MediumOf(medium);
      if (!row.CommandLineName.empty())
        media.push_back({medium, row.CommandLineName.data(), row.AvailabilityKey.data(), row.Extension.data()});
    }
    return media;
  }();
  return items;
}

const TCommandLineMedium* TCommandLineMedia::Find(TMediaType pMediaType) {
  for (const auto& item : Items())
    if (item.MediaType == pMediaType) return &item;
  return nullptr;
}

bool TCommandLineMedia::IsAvailable(TMediaType pMediaType) {
  const TCommandLineMedium* medium = Find(pMediaType);
  // The checks run from left to right: no row for the medium, then an empty key, and only then the
  // registry. The registry is asked anew each time, so a writer registered later is found although
  // the list itself is fixed.
  return medium && *medium->Key && TKivGlobalContainer::IsRegistered<IExportMaster>(medium->Key);
}

std::string TCommandLineMedia::NotAvailableText(TMediaType pMediaType) {
  const TCommandLineMedium* medium = Find(pMediaType);
  return Format("The export to %s is not available in this version.", {std::string(medium ? medium->Name : "this medium")});
}

// ---- Actions --------------------------------------------------------------------------------

TPostProcessActions::TPostProcessActions() {
  // Files are not among the object types of this starting level, which is why the ncdu export adds
  // htFile for itself.
  fRecursionlevel = TRecursionLevel::Create(
      DirLevelColumn(), 0, false, {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection}, nullptr);
}

std::vector<TPostProcessAction> TPostProcessActions::Sorted() const {
  std::vector<TPostProcessAction> sorted = fActions;
  // Stable, so actions of one kind keep the order they were added in. A mail (4), file A (3), a
  // comparison (1) and file B (3) come out as comparison, A, B, mail.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TPostProcessAction& a, const TPostProcessAction& b) { return a.Weight() < b.Weight(); });
  return sorted;
}

void TPostProcessActions::CheckAttachments(std::string& pFile, TMediaType pMediaType, bool pAttachAllFiles) {
  // The new name is written back through pFile, so the caller's record then names the temporary
  // report. Such a report goes on to the list whatever pAttachAllFiles says; a given name without
  // that flag leaves before the list is touched.
  if (pFile.empty()) {
    pFile = TPostProcessActionHandler::TemporaryReportFile(pMediaType);
  } else if (!pAttachAllFiles) {
    return;
  }
  if (std::find(fAttachments.begin(), fAttachments.end(), pFile) == fAttachments.end()) fAttachments.push_back(pFile);
}

std::vector<std::string> TPostProcessActions::MailedFiles(const std::vector<size_t>& pOnly) const {
  auto mails = [](const TPostProcessAction& pAction) { return pAction.Kind == TPostProcessActionKind::pakMail; };
  // An empty pOnly means the whole run. Otherwise its numbers index fActions as added, not the
  // order of Sorted(), and at() raises for one out of range. With a file export at 0 and a mail at
  // 1, {0} gives no files and {0, 1} gives all attachments.
  const bool mailed = pOnly.empty() ? std::any_of(fActions.begin(), fActions.end(), mails)
                                    : std::any_of(pOnly.begin(), pOnly.end(),
                                                  [&](size_t pIndex) { return mails(fActions.at(pIndex)); });
  return mailed ? fAttachments : std::vector<std::string>{};
}

// ---- TAttachedFilesBefore -------------------------------------------------------------------

TAttachedFilesBefore::TAttachedFilesBefore(const std::vector<std::string>& pFiles) {
  // Has to run before the first export writes, since it records what the paths hold at this
  // moment.
  for (const std::string& path : pFiles) {
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link is seen as a link and skipped below
    // instead of being judged by its target.
    if (::lstat(path.c_str(), &info) != 0) {
      // Only a file that surely does not exist is noted with an empty copy, which Settle takes as
      // leave to delete it. After another error, such as a directory that may not be searched, the
      // path is not recorded and Settle never touches it.
      if (errno == ENOENT) fFiles.push_back({path, {}});
      continue;
    }
    // Only a regular file is put back; a device, a pipe or a link is left alone.
    if (!S_ISREG(info.st_mode)) continue;
    const std::filesystem::path target(path);
    // The copy lies beside the original so that the rename in Settle stays within one directory.
    // For "/out/a.csv" and process 812 it is "/out/.a.csv.before-812"; the process number keeps
    // two running processes apart.
    const std::string kept =
        (target.parent_path() / ("." + target.filename().string() + ".before-" + std::to_string(::getpid()))).string();
    // A copy of its own, never through whatever bears that name already.
    std::error_code error;
    std::filesystem::remove(kept, error);
    // Called without an overwrite option, copy_file refuses a name that is still taken. It also
    // sets the error anew, so a failed remove only counts if it really got in the way of the copy.
    std::filesystem::copy_file(path, kept, error);
    if (error) {
      TDebug::Log("The attachment " + path + " cannot be kept for a mail that fails: " + error.message());
      // Without a copy the file is not recorded, so even after a failed mail it stays as the run
      // wrote it.
      continue;
    }
    fFiles.push_back({path, kept});
  }
}

// Counts as sent unless the caller settled before: the run's files stay and only the copies go. A
// caller whose mail failed must therefore call Settle(false) itself, after which this call does
// nothing.
TAttachedFilesBefore::~TAttachedFilesBefore() { Settle(true); }

void TAttachedFilesBefore::Settle(bool pMailSent) noexcept {
  if (fSettled) return;
  fSettled = true;
  for (const TFile& file : fFiles) {
    if (pMailSent) {
      if (!file.Kept.empty()) ::unlink(file.Kept.c_str());
    } else if (!file.Kept.empty()) {
      // The rename replaces the run's version in one step, so no reader meets a half restored
      // file. If it fails, the run's version stays under the name and the copy is dropped.
      if (::rename(file.Kept.c_str(), file.Path.c_str()) != 0) {
        TDebug::Log("The attachment " + file.Path + " could not be put back: " + std::strerror(errno));
        ::unlink(file.Kept.c_str());
      }
    } else {
      // There was no file before the run. What bears the name now is looked at again, and only a
      // regular file is removed; a link or a device put there meanwhile stays.
      struct stat info {};
      if (::lstat(file.Path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.Path.c_str());
    }
  }
}

TRecursionLevel TPostProcessActions::MergedRecursionLevel(TMediaType pMediaType,
                                                          const Ref<TGlobalOptions>& pOptions) const {
  return TPostProcessActionHandler::MergeRecursionLevel(pOptions->GetMedia()->GetItem(pMediaType)->GetRecursionLevel(),
                                                        fRecursionlevel, fUseRecursionlevel);
}

TPostProcessResult TPostProcessActions::Execute(const TPostProcessAction& pAction,
                                                const Ref<IHierarchicalElement>& pElement,
                                                const Ref<IScanRoots>& pRoots, const Ref<TGlobalOptions>& pOptions,
                                                const Ref<IKivProgressControl>& pProgress, const TReport& pReport) {
  // Views and comparisons return from within the switch and a mail raises, so everything below it
  // deals with file exports only. ExecuteView comes back in here with a record turned into
  // pakFile.
  switch (pAction.Kind) {
  case TPostProcessActionKind::pakView: return ExecuteView(pAction, pElement, pOptions, pProgress, pReport);
  // The mail is the e-mail action's: its report is rendered through MailReportSettings.
  case TPostProcessActionKind::pakMail: throw EInvalidOperation("A mail is no export of its own.");
  case TPostProcessActionKind::pakCompare: {
    Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
    // Nothing is told through pReport here; the failed result alone makes Perform report a failure
    // with an empty text.
    if (!root) return TPostProcessResult::pprFailed;
    try {
      TVMXMLCompareReader::CompareXMLDoc(root, pAction.FileName, pRoots);
    } catch (const std::exception& e) {
      pReport(Format("The comparison with \"%s\" failed: %s", {pAction.FileName, std::string(e.what())}));
      return TPostProcessResult::pprFailed;
    }
    // The comparison reads on the pool; the exports after it need its result.
    while (TDSMCustomRoots::ActiveScans(pRoots.Get()) > 0) {
      // Asked on every round, so a stop is noticed after about 20 ms instead of when the last
      // comparison scan ends.
      if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The comparison showed its columns in the details view; the reports that take the details
    // view's columns show them too (a medium given columns of its own keeps them).
    if (pOptions->GetCompareAdjustView().Contains(TVisibleChangeAfterCompare::cacGrowthColumns)) {
      TMediaTypes media;
      for (const TCommandLineMedium& medium : TCommandLineMedia::Items())
        if (pOptions->GetMedia()->GetItem(medium.MediaType)->GetUseDetailsViewColumns()) media.Include(medium.MediaType);
      if (!media.IsEmpty()) pOptions->GetColumns()->ShowComparisonColumns(media);
    }
    return TPostProcessResult::pprOk;
  }
  case TPostProcessActionKind::pakFile: break;
  }
  // Comes before the availability test because this writer does not go through the export
  // framework: it needs neither a registered exporter nor export settings.
  if (pAction.NcduFormat) {
    try {
      TNcduJsonWriter::WriteToFile(pElement, pAction.FileName);
      return TPostProcessResult::pprOk;
    } catch (const std::exception& e) {
      pReport("An error occurred while exporting to file: " + pAction.FileName + "\r\n" + e.what());
      return TPostProcessResult::pprFailed;
    }
  }

  if (!TCommandLineMedia::IsAvailable(pAction.MediaType)) {
    pReport(TCommandLineMedia::NotAvailableText(pAction.MediaType));
    return TPostProcessResult::pprFailed;
  }
  TExportSettings settings = ExportSettings(*this, pAction, pElement, pOptions, pProgress);
  try {
    // A path list shows no presenters, so none are made for it. Presenters may raise for a view
    // that cannot be drawn, which is why the call stands inside the try block.
    if (!pAction.PathList) settings.Presenter = Presenters(PresenterKeys(pAction, pOptions), pAction.MediaType, pElement, pOptions);
    bool written = pAction.PathList
                       ? TKivExportHelper::PerformPathListExport(pAction.FileName, pAction.MediaType, settings)
                       : TKivExportHelper::PerformExport(pElement, pAction.FileName, pAction.MediaType, settings);
    // Cancellation is asked before the export's own answer, or a stopped export that returns false
    // would be told as a failure.
    if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
    return written ? TPostProcessResult::pprOk : TPostProcessResult::pprFailed;
  } catch (const EAbort&) {
    return TPostProcessResult::pprCancelled;
  } catch (const std::exception& e) {
    // An error that follows a stop is taken as its consequence: it counts as cancelled and no
    // message is given.
    if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
    const TCommandLineMedium* medium = TCommandLineMedia::Find(pAction.MediaType);
    pReport(pAction.FileName.empty() && medium
                ? Format("An error occurred while exporting to %s: %s", {std::string(medium->Name), std::string(e.what())})
                : "An error occurred while exporting to file: " + pAction.FileName + "\r\n" + e.what());
    return TPostProcessResult::pprFailed;
  }
}

void TPostProcessActions::IncludeView(const std::string& pPresenterKey) {
  if (std::find(fViewsToInclude.begin(), fViewsToInclude.end(), pPresenterKey) == fViewsToInclude.end())
    fViewsToInclude.push_back(pPresenterKey);
}

std::vector<std::string> TPostProcessActions::PresenterKeys(const TPostProcessAction& pAction,
                                                            const Ref<TGlobalOptions>& pOptions) const {
  // The order of these tests decides. A presenter named by the action wins over everything, then
  // come the kinds that show none, then the views of the run, and last the presenters configured
  // for the medium.
  if (!pAction.PresenterName.empty()) return {pAction.PresenterName};
  if (pAction.Kind == TPostProcessActionKind::pakCompare || pAction.PathList || HoldsWholeScan(pAction.MediaType))
    return {};
  std::vector<std::string> keys;
  // Views wanted by the run replace the configured ones instead of joining them. With "Treemap"
  // included, the result is "Treemap" and "Scantree", whatever the medium lists.
  if (!fViewsToInclude.empty()) {
    keys = fViewsToInclude;
    if (std::find(keys.begin(), keys.end(), "Scantree") == keys.end()) keys.push_back("Scantree");
    return keys;
  }
  // Identifiers without a key are dropped and repeated ones count once, with the first place kept.
  for (const TPresenterID& id : pOptions->GetMedia()->GetItem(pAction.MediaType)->GetPresenterIDs()) {
    std::string key = TPresenterIDHelper::ToKey(id);
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

TPostScanInformations TPostProcessActions::NeededInformation(const TPostProcessAction& pAction,
                                                             const Ref<TGlobalOptions>& pOptions) const {
  using I = TPostScanInformation;
  // A comparison asks for nothing, not even CloseApplication, which the other kinds start with.
  if (pAction.Kind == TPostProcessActionKind::pakCompare) return {};
  TPostScanInformations needed{I::CloseApplication};
  if (pAction.NcduFormat) return needed;
  if (pAction.Kind == TPostProcessActionKind::pakFile && pAction.MediaType == TMediaType::cmXML)
    return {I::CloseApplication, I::UsersStatistic, I::ExtensionsStatistic, I::FileAgeStatistics, I::TopFilesStatistics};
  for (const std::string& key : PresenterKeys(pAction, pOptions)) {
    // The prefix test takes in each view of the family, so "UsersList" counts as well as a chart
    // whose key starts the same. The tests do not exclude each other, and the needs of all keys
    // add up in one set.
    if (key.starts_with("Users")) needed.Include(I::UsersStatistic);
    if (key.starts_with("Extensions")) needed.Include(I::ExtensionsStatistic);
    // The treemap reads the extension statistics only when the options group extensions; otherwise
    // the scan is spared collecting them for it.
    if (key == "Treemap" && pOptions->GetGroupExtensions()) needed.Include(I::ExtensionsStatistic);
    if (key == "AgeOfFilesChart") needed.Include(I::FileAgeStatistics);
    if (key == "TopFilesList") needed.Include(I::TopFilesStatistics);
  }
  return needed;
}

void TPostProcessActions::ReleaseViews() {
  // Release comes before the reference is dropped, as others may still hold the object. The next
  // call of View makes a new set.
  if (fViews) fViews->Release();
  fViews = nullptr;
}

Ref<IInterface> TPostProcessActions::View(const std::string& pKey, const Ref<IHierarchicalElement>& pElement,
                                          const Ref<TGlobalOptions>& pOptions) {
  // Made on first need, so a run without drawn views never calls the factory. The options of that
  // first call hold for later calls too, until ReleaseViews.
  if (!fViews) fViews = TCommandLineViews::Create(pOptions);
  return fViews ? fViews->GetView(pKey, pElement) : nullptr;
}

std::vector<Ref<IInterface>> TPostProcessActions::Presenters(const std::vector<std::string>& pKeys,
                                                             TMediaType pMediaType,
                                                             const Ref<IHierarchicalElement>& pElement,
                                                             const Ref<TGlobalOptions>& pOptions) {
  // Text, CSV and workbooks hold rows, not pictures.
  const bool pictures = pMediaType != TMediaType::cmText && pMediaType != TMediaType::cmCSV &&
                        pMediaType != TMediaType::cmExcel;
  // The tree alone is the root's tree, as without presenters.
  if (pKeys.empty() || (pKeys.size() == 1 && pKeys.front() == "Scantree")) return {};
  auto lookup = [&](const std::string& pKey) -> Ref<IInterface> {
    // The tree needs no drawn view: an empty object that only answers to the tree interface marks
    // its place among the presenters.
    if (pKey == "Scantree") return Ref<IInterface>(static_cast<IDirectoryTreeBasePresenter*>(Make<TExportedTree>().Get()));
    // This stands before the view is made and before the raise below. A treemap wanted by the run
    // is thus silently left out of a CSV report, while the same treemap in a medium that takes
    // pictures raises if it cannot be drawn.
    if (!pictures && !TCommandLineMedia::IsListView(pKey)) return nullptr;
    Ref<IInterface> view = View(pKey, pElement, pOptions);
    if (!view) {
      // A view the run asked for is missing from its reports; one the medium's settings name
      // and this program cannot draw (the details list) is left out.
      if (std::find(fViewsToInclude.begin(), fViewsToInclude.end(), pKey) != fViewsToInclude.end())
        throw EInvalidOperation(Format("The view \"%s\" cannot be drawn without a window.", {pKey}));
      TDebug::Log("The view " + pKey + " is left out of the export.");
    }
    return view;
  };
  // Every view that is no list is drawn as a picture.
  std::vector<Ref<IInterface>> result =
      TKivExportHelper::GetPresentersSorted(pKeys, lookup, [](const Ref<IInterface>&) { return true; });
  // One presenter other than the tree is enough to keep the whole list. If only the tree is left
  // after the lookups, the list is emptied, which means the same export as the early return above.
  for (const Ref<IInterface>& presenter : result)
    if (!Query<IDirectoryTreeBasePresenter>(presenter)) return result;
  return {};
}

namespace {

// The picture goes to a private temporary file first; the target takes it complete (a FIFO or a
// device gets its bytes in place), through the same checks of links as every other output, and
// with the mode of every other report rather than the private file's.
void CommitPicture(const std::string& pPicture, const std::string& pTarget) {
  // The whole picture is read into memory before the target is touched, so a failed read raises
  // with the target unchanged.
  const std::vector<uint8_t> bytes = TFile::ReadAllBytes(pPicture);
  TOutputFile::Replace(pTarget, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

TPostProcessResult TPostProcessActions::ExecuteView(const TPostProcessAction& pAction,
                                                    const Ref<IHierarchicalElement>& pElement,
                                                    const Ref<TGlobalOptions>& pOptions,
                                                    const Ref<IKivProgressControl>& pProgress, const TReport& pReport) {
  bool image = false;
  std::optional<TMediaType> medium = TCommandLineMedia::ViewFileMedium(pAction.FileName, image);
  auto failed = [&](const std::string& pError) {
    pReport("An error occurred while exporting to file: " + pAction.FileName + "\r\n" + pError);
    return TPostProcessResult::pprFailed;
  };
  try {
    // Asked for even when a report will be written, so a view that cannot be drawn is told here,
    // before any output is begun.
    Ref<IInterface> view = View(pAction.PresenterName, pElement, pOptions);
    if (!view) return failed(Format("The view \"%s\" cannot be drawn without a window.", {pAction.PresenterName}));
    if (image) {
      auto exportable = Query<IImageFileExportable>(view);
      if (!exportable) return failed(Format("The view \"%s\" is a list, not a picture.", {pAction.PresenterName}));
      // A dot is sure to be found, as the name ended in one of the picture endings. "map.v2.png"
      // gives ".png", so the temporary file has the same ending as the target.
      const size_t dot = pAction.FileName.rfind('.');
      const std::string picture = TTemporaryFiles::Get(pAction.FileName.substr(dot));
      // Removes the temporary file on every way out of the block: success, cancellation or an
      // exception from drawing or copying. It is set up before the drawing starts for that reason.
      struct TRemove {
        std::string Path;
        ~TRemove() { ::unlink(Path.c_str()); }
      } remove{picture};
      exportable->SaveImageToFile(TExportOptions::Create(Ref<IHierarchicalObject>(pElement), picture));
      // The last look before the target is written; a run stopped during the drawing leaves the
      // target as it was.
      if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
      CommitPicture(picture, pAction.FileName);
      return TPostProcessResult::pprOk;
    }
    // Pictures have returned by now and the handlers below return too, so the code after the try
    // block can rely on a medium being there.
    if (!medium) return failed("No export writes this kind of file.");
  } catch (const EAbort&) {
    return TPostProcessResult::pprCancelled;
  } catch (const std::exception& e) {
    if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
    return failed(e.what());
  }
  // A report of the view alone.
  TPostProcessAction file = pAction;
  // PresenterName stays in the copy, so PresenterKeys yields just this view, without the tree or
  // the other views of the run. The changed kind also keeps Execute from coming back here.
  file.Kind = TPostProcessActionKind::pakFile;
  file.MediaType = *medium;
  // The roots may be null, as Execute uses them for comparisons only.
  return Execute(file, pElement, nullptr, pOptions, pProgress, pReport);
}

// ---- The run's actions as post-scan actions ---------------------------------------------------

namespace {

TPresenterIDs PresenterIDsOfKeys(const std::vector<std::string>& pKeys) {
  // A key that does not parse is skipped without a word, so there can be fewer identifiers than
  // keys.
  TPresenterIDs ids;
  for (const std::string& key : pKeys)
    if (TPresenterID id; TPresenterIDHelper::TryParseKey(key, id)) TPresenterIDsHelper::Add(ids, id);
  return ids;
}

// What the actions of the command line share: the run's records and how a failed one is told.
struct TCommandLineRun {
  // Not owned. The actions object must neither move nor go away while post-scan actions made from
  // it can still run.
  TPostProcessActions* Actions = nullptr;
  Ref<IScanRoots> Roots;
  Ref<TGlobalOptions> Options;
  Ref<IKivProgressControl> Progress;

  void Perform(const TPostProcessAction& pAction, const Ref<IHierarchicalElement>& pElement) const {
    const TPostProcessResult result = Actions->Execute(pAction, pElement, Roots, Options, Progress,
                                                       [](const std::string& pMessage) {
                                                         TPostProcessActionHandler::ReportFailure(pMessage);
                                                       });
    // The callbacks of the handler return nothing, so a stop has to leave as an exception; a
    // failure is only reported, and the call returns normally.
    if (result == TPostProcessResult::pprCancelled) throw EAbort("The run was stopped.");
    // The exporters tell their own errors.
    if (result == TPostProcessResult::pprFailed) TPostProcessActionHandler::ReportFailure({});
  }
  // Views read the whole tree after the scan: nothing of it may be freed.
  TRecursionLevel Level(const TPostProcessAction& pAction, TRecursionLevel pLevel) const {
    return Actions->DrawsViews(pAction, Options) ? TRecursionLevel::Full() : pLevel;
  }
};

class TCommandLineFileExport : public TFileExportPostScanAction {
public:
  // The base is built before the members, so it reads pAction while that is still whole; only then
  // is it moved into fAction.
  TCommandLineFileExport(TPostProcessAction pAction, TCommandLineRun pRun)
      : TFileExportPostScanAction(pAction.MediaType, pAction.FileName, nullptr, {}, pAction.SheetName),
        fAction(std::move(pAction)), fRun(std::move(pRun)) {}
  TPresenterIDs GetPresenterIDs() override {
    return PresenterIDsOfKeys(fRun.Actions->PresenterKeys(fAction, fRun.Options));
  }
  TPostScanInformations GetInformation() override { return fRun.Actions->NeededInformation(fAction, fRun.Options); }
  TRecursionLevel GetRecursionlevel() override {
    // ExportSettings starts from the same merge, so the nodes the scan keeps fit what the export
    // later reads.
    TRecursionLevel level = fRun.Level(fAction, fRun.Actions->MergedRecursionLevel(fMediaType, fRun.Options));
    // The scan file of the tools holds every file: the scan keeps their nodes as it meets them,
    // or the writer would have each folder listed a second time.
    if (fAction.NcduFormat) level.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFile);
    return level;
  }

protected:
  void ExportFile(const std::string& pTarget, const Ref<IHierarchicalElement>& pElement) override {
    // Works on a copy because pTarget can differ from the configured name; fAction keeps its own
    // name for the next scan.
    TPostProcessAction action = fAction;
    action.FileName = pTarget;
    // The helper disposes of its exporter within the export, and a PDF document decides there
    // whether other writers follow: this run's reference is given back before.
    ReleaseFileReference();
    fRun.Perform(action, pElement);
  }
  // Drawn views belong on the main thread, so only a report of the tree alone, or one without
  // presenters, may run elsewhere.
  bool RunsOffMainThread() override { return !fRun.Actions->DrawsViews(fAction, fRun.Options); }

private:
  TPostProcessAction fAction;
  TCommandLineRun fRun;
};

class TCommandLineViewExport : public TCustomPresenterPostScanAction {
public:
  TCommandLineViewExport(TPostProcessAction pAction, TCommandLineRun pRun)
      : TCustomPresenterPostScanAction(pAction.FileName, PresenterIDOf(pAction.PresenterName), nullptr),
        fAction(std::move(pAction)), fRun(std::move(pRun)) {}
  TPostScanInformations GetInformation() override { return fRun.Actions->NeededInformation(fAction, fRun.Options); }
  // DrawsViews is true for the pakView records this class is made for, so Level answers Full and
  // the tree stays whole for the drawing.
  TRecursionLevel GetRecursionlevel() override { return fRun.Level(fAction, TRecursionLevel::Minimal()); }

protected:
  void ExportView(const Ref<IHierarchicalElement>& pElement) override { fRun.Perform(fAction, pElement); }

private:
  // Static because it is called while the base is being built, before fAction and fRun exist.
  static TPresenterID PresenterIDOf(const std::string& pKey) {
    TPresenterID id;
    TPresenterIDHelper::TryParseKey(pKey, id);
    return id;
  }
  TPostProcessAction fAction;
  TCommandLineRun fRun;
};

// Leaves the mail itself to the base class and supplies only what the scan must keep and how the
// report looks.
class TCommandLineMail : public TEmailPostScanAction {
public:
  TCommandLineMail(TPostProcessAction pAction, TCommandLineRun pRun)
      : TEmailPostScanAction(pAction.Recipients, nullptr, {}, pAction.Subject), fAction(std::move(pAction)),
        fRun(std::move(pRun)) {}
  TPresenterIDs GetPresenterIDs() override {
    return PresenterIDsOfKeys(fRun.Actions->PresenterKeys(fAction, fRun.Options));
  }
  TPostScanInformations GetInformation() override { return fRun.Actions->NeededInformation(fAction, fRun.Options); }
  TRecursionLevel GetRecursionlevel() override {
    return fRun.Level(fAction, fRun.Actions->MergedRecursionLevel(TMediaType::cmMail, fRun.Options));
  }

protected:
  TExportSettings ReportSettings(const Ref<IHierarchicalElement>& pElement) override {
    // The settings are the only return value, so a missing mail writer has to be told by raising.
    if (!TCommandLineMedia::IsAvailable(TMediaType::cmMail)) throw EInvalidOperation(TCommandLineMedia::NotAvailableText(TMediaType::cmMail));
    // The report takes its medium from the record, while the level above is asked for cmMail. A
    // mail record must therefore carry cmMail, or the kept tree and the report follow different
    // settings.
    return fRun.Actions->MailReportSettings(fAction, pElement, fRun.Options, fRun.Progress);
  }
  bool RunsOffMainThread() override { return !fRun.Actions->DrawsViews(fAction, fRun.Options); }

private:
  TPostProcessAction fAction;
  TCommandLineRun fRun;
};

} // namespace

bool TPostProcessActions::DrawsViews(const TPostProcessAction& pAction, const Ref<TGlobalOptions>& pOptions) const {
  if (pAction.Kind == TPostProcessActionKind::pakView) return true;
  const std::vector<std::string> keys = PresenterKeys(pAction, pOptions);
  // The tree alone is written from the scan's data and needs no drawing: {"Scantree"} gives false,
  // {"Treemap", "Scantree"} true. An empty list gives false as well.
  return std::any_of(keys.begin(), keys.end(), [](const std::string& pKey) { return pKey != "Scantree"; });
}

TExportSettings TPostProcessActions::MailReportSettings(const TPostProcessAction& pAction,
                                                        const Ref<IHierarchicalElement>& pElement,
                                                        const Ref<TGlobalOptions>& pOptions,
                                                        const Ref<IKivProgressControl>& pProgress) {
  TExportSettings settings = ExportSettings(*this, pAction, pElement, pOptions, pProgress);
  // Errors are not caught here, unlike in Execute: a wanted view that cannot be drawn raises
  // through to the caller.
  settings.Presenter = Presenters(PresenterKeys(pAction, pOptions), pAction.MediaType, pElement, pOptions);
  return settings;
}

Ref<IPostScanAction> TPostProcessActions::CreatePostScanAction(const TPostProcessAction& pAction,
                                                              const Ref<IScanRoots>& pRoots,
                                                              const Ref<TGlobalOptions>& pOptions,
                                                              const Ref<IKivProgressControl>& pProgress) {
  TCommandLineRun run{this, pRoots, pOptions, pProgress};
  switch (pAction.Kind) {
  case TPostProcessActionKind::pakCompare:
    return Ref<IPostScanAction>(Make<TComparePostScanAction>(
        pAction.FileName,
        [run, pAction](const Ref<IHierarchicalRoot>& pRoot, const std::string&, const Ref<IScanRoots>&) {
          // The record and the run are captured by value because this is called long after the
          // method has returned. Execute finds its way back from the object to the root, and takes
          // file name and roots from the captured values, not from the arguments.
          run.Perform(pAction, pRoot->GetHierarchicalObject());
        },
        pRoots));
  case TPostProcessActionKind::pakView: return Ref<IPostScanAction>(Make<TCommandLineViewExport>(pAction, run));
  case TPostProcessActionKind::pakMail: return Ref<IPostScanAction>(Make<TCommandLineMail>(pAction, run));
  case TPostProcessActionKind::pakFile: break;
  }
  return Ref<IPostScanAction>(Make<TCommandLineFileExport>(pAction, run));
}

void TPostProcessActions::InstallPostScanActions(const Ref<IParentAction>& pHandler, const Ref<IScanRoots>& pRoots,
                                                 const Ref<TGlobalOptions>& pOptions,
                                                 const Ref<IKivProgressControl>& pProgress) {
  std::vector<Ref<IPostScanAction>> actions;
  // Records already carried out on an opened scan file are passed over, or their output would be
  // written a second time.
  for (const TPostProcessAction& action : fActions)
    if (!action.Performed) actions.push_back(CreatePostScanAction(action, pRoots, pOptions, pProgress));
  pHandler->SetRecursionlevel(fRecursionlevel);
  pHandler->SetUseRecursionlevel(fUseRecursionlevel);
  pHandler->SetViewTypesToIncludeWithMaster(PresenterIDsOfKeys(fViewsToInclude));
  pHandler->SetAttachments(fAttachments);
  pHandler->SetPostScanActions(std::move(actions));
  // Stands last, so that the next decision is made with the new actions in place and not with
  // those they replaced.
  TDataModelUnloader::ResetDecision();
}

void TPostProcessActions::UninstallPostScanActions(const Ref<IParentAction>& pHandler) {
  // Drops the handler's hold on the adapters, which point back to the actions object without
  // owning it; call this before that object goes away.
  pHandler->SetPostScanActions({});
  pHandler->SetAttachments({});
  TDataModelUnloader::ResetDecision();
}

} // namespace kiv
