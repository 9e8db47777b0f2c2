// The settings a search run reads from the program's option objects at its start: those of the
// search window (the process-wide options of the search process) and those of the main program.
// Without option objects (tools, tests) every value has its default.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/Kiv.Thread.h"

#include <cstdint>

namespace kiv {

class TEstimatedItemCountDictionary;

struct TSearchGlobalSettings {
  bool InheritThreadOptions = false;
  // Of the search window's options; of the main program's when they are inherited.
  int32_t MaximumThreads = 1;
  TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
  bool TraverseContainerFiles = false;
  bool DoNotDownloadOfflineFiles = false;
  bool FolderDateBasedOnFilesOnly = false;
  bool TrackHardLinksAndADS = false;
  bool DisableRightsElevation = false;
  bool UseLegacyEnumerator = false;
  // The enumerator flags of the options (ZIP archives are opened with them).
  THierarchicalEnumeratorFlags EnumeratorFlags;

  static TSearchGlobalSettings Current();
  // The estimates of the search window's options; none without them.
  static TEstimatedItemCountDictionary* EstimatedItemCount();
};

} // namespace kiv
