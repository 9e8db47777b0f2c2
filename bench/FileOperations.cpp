// Copies or moves one folder into a destination folder, zips it into one archive (the originals
// kept), deletes it or puts it into the Trash through the file-operation engine, as the main
// window's commands do (existing files kept, the folder's own name kept below the destination or
// in the archive), and prints the wall time, the objects affected and the errors.
//
// Usage: bench_FileOperations copy|move|zip SOURCE DESTINATION
//        bench_FileOperations delete|trash SOURCE
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Vastmere.Options.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace kiv;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool deleting = mode == "delete" || mode == "trash";
  if (!(argc == 4 && (mode == "copy" || mode == "move" || mode == "zip")) && !(argc == 3 && deleting)) {
    std::fprintf(stderr, "usage: bench_FileOperations copy|move|zip SOURCE DESTINATION\n"
                         "       bench_FileOperations delete|trash SOURCE\n");
    return 2;
  }
  Make<TKIVVedoZaredGlobalOptions>()->AssignToGlobalInstance();
  using O = TFileOperationType;
  const O type = mode == "copy"   ? O::CopyOperation
                 : mode == "move" ? O::MoveOperation
                 : mode == "zip"  ? O::ZipOperation
                 : mode == "delete" ? O::DeleteNoUndoOperation
                                    : O::DeleteOperation;
  TFileOperationOptions options;
  options.Create(deleting ? std::string() : std::string(argv[3]), type,
                 type == O::ZipOperation ? TFileOperationFlags{TFileOperationFlag::KeepAfterZip} : TFileOperationFlags{},
                 TFileCollisionBehavior::KeepExisting, -1);
  struct TOutcome {
    size_t Affected = 0, Errors = 0;
    bool Done = false;
  };
  auto outcome = std::make_shared<TOutcome>();
  const auto start = std::chrono::steady_clock::now();
  Ref<TFileOperationWorkItem> driver = TFileOperation::Execute(
      {TFileOperation::CreatePathObject(argv[2], nullptr, true)}, options,
      [outcome](const TFileOperationOptions&, const THierarchicalObjects& pAffected, const THierarchicalObjects&,
                const THierarchicalObjects& pErrors, bool) {
        outcome->Affected = pAffected.size();
        outcome->Errors = pErrors.size();
        for (size_t i = 0; i < pErrors.size() && i < 5; ++i)
          std::fprintf(stderr, "%s: %s\n", pErrors[i]->GetFullPath().c_str(),
                       pErrors[i]->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error)).c_str());
        outcome->Done = true;
      });
  if (!driver) return 1;
  TMainThreadQueue::PumpUntil([&] { return IsFinalStatus(driver->GetStatus()); }, std::chrono::hours(2));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %.3f s, %zu affected, %zu errors\n", argv[1], seconds, outcome->Affected, outcome->Errors);
  return outcome->Done && outcome->Errors == 0 ? 0 : 1;
}
