// Copies or moves one folder into a destination folder through the file-operation engine, as the
// main window's Copy and Move do (existing files kept, the folder's own name kept below the
// destination), and prints the wall time, the objects affected and the errors.
//
// Usage: bench_FileOperations copy|move SOURCE DESTINATION
#include "Kiv.FileOperations.h"
#include "Kiv.MainThread.h"
#include "Kiv.MetaData.Helper.h"
#include "Vastmere.Options.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace kiv;

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "move") != 0)) {
    std::fprintf(stderr, "usage: bench_FileOperations copy|move SOURCE DESTINATION\n");
    return 2;
  }
  Make<TKIVVedoZaredGlobalOptions>()->AssignToGlobalInstance();
  const bool move = std::strcmp(argv[1], "move") == 0;
  TFileOperationOptions options;
  options.Create(argv[3], move ? TFileOperationType::MoveOperation : TFileOperationType::CopyOperation, {},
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
