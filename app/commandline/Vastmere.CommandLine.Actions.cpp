#include "Vastmere.CommandLine.Actions.h"

#include "Kiv.Exceptions.h"
#include "Kiv.Hierarchical.Exporting.Email.h"
#include "Kiv.Hierarchical.Exporting.Helper.h"
#include "Kiv.ProductInfo.h"
#include "Kiv.Security.User.h"
#include "Kiv.IO.Files.Temporary.h"
#include "Kiv.ServiceLocator.h"
#include "Kiv.SysUtils.h"
#include "Vastmere.Options.h"
#include "Vastmere.XML.Compare.h"
#include "Kiv.RaziRovorAzidodovir.Roots.h"

#include <algorithm>
#include <mutex>
#include <chrono>
#include <thread>

namespace kiv {

namespace {

TShellColumnId DirLevelColumn() { return TMetaDataHelper::FromViewType(TViewType::vt_DirLevel); }

// The job's progress control aborts its own thread once the run is stopped; asked here, that
// only means "cancelled".
bool Cancelled(const Ref<IKivProgressControl>& pProgress) {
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
  if (level.FilterSmallerThan <= 0) {
    level.FilterSmallerThan = settings.RecursionLevel.FilterSmallerThan;
    level.FilterSmallerThanMetaData = settings.RecursionLevel.FilterSmallerThanMetaData;
  }
  settings.RecursionLevel = level;
  settings.SheetName = pAction.SheetName;
  if (pProgress) settings.Progress = pProgress;
  return settings;
}

} // namespace

// ---- Media ----------------------------------------------------------------------------------

const std::vector<TCommandLineMedium>& TCommandLineMedia::Items() {
  // A key here makes a medium available as soon as its writer registers under it.
  static const std::vector<TCommandLineMedium> items = {
      {TMediaType::cmExcel, "Excel", "xlsx", "xlsx"},     {TMediaType::cmText, "text", "txt", "txt"},
      {TMediaType::cmPrinter, "the printer", "PRINTER", ""}, {TMediaType::cmHTML, "HTML", "html", "html"},
      {TMediaType::cmCSV, "CSV", "csv", "csv"},           {TMediaType::cmXML, "XML", "xml.zip", "xml.zip"},
      {TMediaType::cmMail, "e-mail", "EMAIL", ""},           {TMediaType::cmPDF, "PDF", "pdf", "pdf"},
      {TMediaType::cmSQLite, "SQLite", "sqlite", "sqlite"},
  };
  return items;
}

const TCommandLineMedium* TCommandLineMedia::Find(TMediaType pMediaType) {
  for (const auto& item : Items())
    if (item.MediaType == pMediaType) return &item;
  return nullptr;
}

bool TCommandLineMedia::IsAvailable(TMediaType pMediaType) {
  const TCommandLineMedium* medium = Find(pMediaType);
  return medium && *medium->Key && TKivGlobalContainer::IsRegistered<IExportMaster>(medium->Key);
}

std::string TCommandLineMedia::NotAvailableText(TMediaType pMediaType) {
  const TCommandLineMedium* medium = Find(pMediaType);
  return Format("The export to %s is not available in this version.", {std::string(medium ? medium->Name : "this medium")});
}

// ---- Actions --------------------------------------------------------------------------------

TPostProcessActions::TPostProcessActions() {
  fRecursionlevel = TRecursionLevel::Create(
      DirLevelColumn(), 0, false, {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection}, nullptr);
}

std::vector<TPostProcessAction> TPostProcessActions::Sorted() const {
  std::vector<TPostProcessAction> sorted = fActions;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TPostProcessAction& a, const TPostProcessAction& b) { return a.Weight() < b.Weight(); });
  return sorted;
}

void TPostProcessActions::CheckAttachments(std::string& pFile, TMediaType pMediaType, bool pAttachAllFiles) {
  if (pFile.empty()) {
    const TCommandLineMedium* medium = TCommandLineMedia::Find(pMediaType);
    pFile = TTemporaryFiles::Get(std::string(".") + (medium && *medium->Extension ? medium->Extension : "txt"));
  } else if (!pAttachAllFiles) {
    return;
  }
  if (std::find(fAttachments.begin(), fAttachments.end(), pFile) == fAttachments.end()) fAttachments.push_back(pFile);
}

void TPostProcessActions::AttachAlso(const std::string& pFile, const std::string& pSibling) {
  if (std::find(fAttachments.begin(), fAttachments.end(), pFile) == fAttachments.end()) return;
  if (std::find(fAttachments.begin(), fAttachments.end(), pSibling) == fAttachments.end()) fAttachments.push_back(pSibling);
}

TRecursionLevel TPostProcessActions::MergedRecursionLevel(TMediaType pMediaType,
                                                          const Ref<TGlobalOptions>& pOptions) const {
  TRecursionLevel level = pOptions->GetMedia()->GetItem(pMediaType)->GetRecursionLevel();
  if (fUseRecursionlevel) {
    if (fRecursionlevel.Value >= 0) {
      level.MetaData = fRecursionlevel.MetaData;
      level.Value = fRecursionlevel.Value;
    }
    level.IncludeExpandedOnly = fRecursionlevel.IncludeExpandedOnly;
    level.MarkState = fRecursionlevel.MarkState;
    level.FilterSmallerThan = fRecursionlevel.FilterSmallerThan;
    level.FilterSmallerThanMetaData = fRecursionlevel.FilterSmallerThanMetaData;
  } else if (level.MetaData == DirLevelColumn() && level.Value == TRecursionLevel::Unbounded &&
             level.IncludeExpandedOnly) {
    level.Value = 1;
    level.IncludeExpandedOnly = false;
  }
  level.QueryablePresenter = fRecursionlevel.QueryablePresenter;
  return level;
}

TPostProcessResult TPostProcessActions::Execute(const TPostProcessAction& pAction,
                                                const Ref<IHierarchicalElement>& pElement,
                                                const Ref<IScanRoots>& pRoots, const Ref<TGlobalOptions>& pOptions,
                                                const Ref<IKivProgressControl>& pProgress, const TReport& pReport) {
  switch (pAction.Kind) {
  case TPostProcessActionKind::pakView:
    pReport(Format("The export of the view \"%s\" is not available in this version.", {pAction.PresenterName}));
    return TPostProcessResult::pprFailed;
  case TPostProcessActionKind::pakMail: return AddMailReport(pAction, pElement, pOptions, pProgress, pReport);
  case TPostProcessActionKind::pakCompare: {
    Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
    if (!root) return TPostProcessResult::pprFailed;
    try {
      TVMXMLCompareReader::CompareXMLDoc(root, pAction.FileName, pRoots);
    } catch (const std::exception& e) {
      pReport(Format("The comparison with \"%s\" failed: %s", {pAction.FileName, std::string(e.what())}));
      return TPostProcessResult::pprFailed;
    }
    // The comparison reads on the pool; the exports after it need its result.
    while (TDSMCustomRoots::ActiveScans(pRoots.Get()) > 0) {
      if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TPostProcessResult::pprOk;
  }
  case TPostProcessActionKind::pakFile: break;
  }

  if (!TCommandLineMedia::IsAvailable(pAction.MediaType)) {
    pReport(TCommandLineMedia::NotAvailableText(pAction.MediaType));
    return TPostProcessResult::pprFailed;
  }
  TExportSettings settings = ExportSettings(*this, pAction, pElement, pOptions, pProgress);
  try {
    bool written = TKivExportHelper::PerformExport(pElement, pAction.FileName, pAction.MediaType, settings);
    if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
    return written ? TPostProcessResult::pprOk : TPostProcessResult::pprFailed;
  } catch (const EAbort&) {
    return TPostProcessResult::pprCancelled;
  } catch (const std::exception& e) {
    if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
    const TCommandLineMedium* medium = TCommandLineMedia::Find(pAction.MediaType);
    pReport(pAction.FileName.empty() && medium
                ? Format("An error occurred while exporting to %s: %s", {std::string(medium->Name), std::string(e.what())})
                : "An error occurred while exporting to file: " + pAction.FileName + "\r\n" + e.what());
    return TPostProcessResult::pprFailed;
  }
}

namespace {

void ReportMailError(const std::string& pError, const TPostProcessActions::TReport& pReport) {
  pReport(pError + "\r\n" +
          Format("Please review SMTP settings for user \"%s\" in \"%s > Tools > Options > Export > E-Mail\"",
                 {TUser::GetLoggedOnUser(), TProductInfo::ProductName()}));
}

} // namespace

TPostProcessResult TPostProcessActions::AddMailReport(const TPostProcessAction& pAction,
                                                      const Ref<IHierarchicalElement>& pElement,
                                                      const Ref<TGlobalOptions>& pOptions,
                                                      const Ref<IKivProgressControl>& pProgress,
                                                      const TReport& pReport) {
  if (fMailFailed) return TPostProcessResult::pprFailed;
  if (!TCommandLineMedia::IsAvailable(TMediaType::cmMail)) {
    fMailFailed = true;
    pReport(TCommandLineMedia::NotAvailableText(TMediaType::cmMail));
    return TPostProcessResult::pprFailed;
  }
  if (!fMailReports)
    fMailReports = std::make_shared<TEmailReports>(pAction.Recipients, pAction.Subject,
                                                   Ref<TKIVVedoZaredGlobalOptions>(pOptions.Get()));
  std::string error;
  try {
    error = fMailReports->Add(ExportSettings(*this, pAction, pElement, pOptions, pProgress));
  } catch (const EAbort&) {
    return TPostProcessResult::pprCancelled;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
  if (error.empty()) return TPostProcessResult::pprOk;
  fMailFailed = true;
  ReportMailError(error, pReport);
  return TPostProcessResult::pprFailed;
}

TPostProcessResult TPostProcessActions::SendMail(const Ref<IKivProgressControl>& pProgress, const TReport& pReport) {
  if (!fMailReports || fMailReports->Count() == 0) return TPostProcessResult::pprOk;
  std::string error;
  try {
    // Every export of every scan has written the files it attaches: actions run one after the other.
    error = fMailReports->Send(fAttachments);
  } catch (const EAbort&) {
    return TPostProcessResult::pprCancelled;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (Cancelled(pProgress)) return TPostProcessResult::pprCancelled;
  if (error.empty()) {
    fAttachments.clear();
    return TPostProcessResult::pprOk;
  }
  ReportMailError(error, pReport);
  return TPostProcessResult::pprFailed;
}

// ---- The run's actions as the unloader sees them ----------------------------------------------

namespace {

// One action of the run; the job carries the actions out itself.
class TCommandLinePostScanAction : public TInterfacedObject, public virtual IPostScanAction {
public:
  TCommandLinePostScanAction(TMediaType pMediaType, TRecursionLevel pLevel, int32_t pWeight)
      : fMediaType(pMediaType), fLevel(std::move(pLevel)), fWeight(pWeight) {}
  TRecursionLevel GetRecursionlevel() override { return fLevel; }
  int32_t GetWeight() override { return fWeight; }
  TPostScanInformations GetInformation() override { return {}; }
  TPresenterIDs GetPresenterIDs() override { return {}; }
  TMediaType GetMediaType() override { return fMediaType; }
  void Execute(const Ref<IHierarchicalElement>&) override {}

private:
  TMediaType fMediaType;
  TRecursionLevel fLevel;
  int32_t fWeight;
};

std::mutex gRunActionsLock;
std::vector<Ref<IPostScanAction>> gRunActions;

} // namespace

std::vector<Ref<IPostScanAction>> TCommandLineParentAction::GetPostScanActions() {
  std::lock_guard guard(gRunActionsLock);
  return gRunActions;
}

void TCommandLineParentAction::SetRunActions(const TPostProcessActions& pActions, const Ref<TGlobalOptions>& pOptions) {
  static std::once_flag registered;
  std::call_once(registered, [] { TKivGlobalContainer::RegisterType<IParentAction, TCommandLineParentAction>(); });
  std::vector<Ref<IPostScanAction>> actions;
  for (const TPostProcessAction& action : pActions.Sorted()) {
    // Comparisons and views write nothing of the tree here.
    const bool writes = action.Kind == TPostProcessActionKind::pakFile || action.Kind == TPostProcessActionKind::pakMail;
    const TMediaType medium = writes ? action.MediaType : TMediaType::cmScreen;
    TRecursionLevel level = writes ? pActions.MergedRecursionLevel(medium, pOptions) : TRecursionLevel::Minimal();
    actions.push_back(Ref<IPostScanAction>(Make<TCommandLinePostScanAction>(medium, level, action.Weight()).Get()));
  }
  {
    std::lock_guard guard(gRunActionsLock);
    gRunActions = std::move(actions);
  }
  TDataModelUnloader::ResetDecision();
}

void TCommandLineParentAction::ClearRunActions() {
  {
    std::lock_guard guard(gRunActionsLock);
    gRunActions.clear();
  }
  TDataModelUnloader::ResetDecision();
}

} // namespace kiv
