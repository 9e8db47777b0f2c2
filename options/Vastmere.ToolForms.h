// How the main window hands its scans and selections over to the forms of other parts of the
// program: the scheduler, the file-operations dialog and the bulk-rename dialog. Each form
// registers itself in the dependency container once it exists; until then the window keeps the
// commands that need it hidden.
#pragma once

#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// ---- Scheduler

enum class TScheduleDialogMode : uint8_t { VastmereMain, VastmereFileSearch, TallowmarkReporting, TallowmarkDataLifeCycle };

struct TScheduleDialogOptions {
  TScheduleDialogMode Mode = TScheduleDialogMode::VastmereMain;
  // Read into the form when it opens.
  std::string CommandLine;
  // An options file to preset.
  std::string OptionsPath;
  // The program new tasks run; empty: the running program.
  std::string TaskExecutable;
  // Indexes of navigation entries to hide.
  std::vector<int32_t> HidePages;

  static TScheduleDialogOptions Create(TScheduleDialogMode pMode, std::string pCommandLine, std::string pOptionsPath,
                                       std::vector<int32_t> pHidePages, std::string pTaskExecutable) {
    return {pMode, std::move(pCommandLine), std::move(pOptionsPath), std::move(pTaskExecutable), std::move(pHidePages)};
  }
};

class ISchedulerForm : public virtual IInterface {
public:
  // Modal on pStartPage; the command line the user built, empty when cancelled. pEmailPage (may
  // be none) opens the e-mail settings.
  virtual std::string ShowScheduler(const Ref<IEmailPage>& pEmailPage, int32_t pStartPage,
                                    const TScheduleDialogOptions& pOptions, TRootStates pRootStates) = 0;
};

// ---- File operations

struct TFileOperationDialogOptions {
  // Empty: the caption of the operation type.
  std::string HeaderTitle;
  // Empty: "Choose a destination and configure the options."
  std::string HeaderDescription;
  // The duplicate groups of a deduplication, else empty.
  THierarchicalObjects Groups;
  TMarkState MarkState = TMarkState::ms_All;
  std::function<void(const std::vector<EObjectOperationErrors::TFailure>&)> FileOperationFinished;
  // Empty: the form's own choice of operations.
  TFileOperationTypeSet AvailableOperations;
  bool ShowDeduplicationWarning = false;
};

class IFileOperationsDialog : public virtual IInterface {
public:
  // Modal; unless the result is 2 (cancelled) pOptions holds what the user chose. On 1 the
  // operation runs.
  virtual int32_t ShowFileOperationDialog(const THierarchicalObjects& pObjects, TFileOperationOptions& pOptions,
                                          const TFileOperationDialogOptions& pDialogOptions) = 0;
};

// ---- Bulk renaming

class IBulkRenameDialog : public virtual IInterface {
public:
  virtual void ShowRenameDialog(const THierarchicalObjects& pObjects, const Ref<IScanRoots>& pRoots) = 0;
};

} // namespace kiv
