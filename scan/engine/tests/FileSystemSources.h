// Registers the file-system enumerators and roots once per test binary, for tests that scan
// real folders.
#pragma once

#include "Kiv.Enumerators.Factory.h"
#include "Kiv.Enumerators.FileSystem.h"
#include "Vastmere.FileSystem.Root.h"

namespace kiv::scan_test {

inline void EnsureSources() {
  static bool done = false;
  if (done) return;
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  done = true;
}

} // namespace kiv::scan_test
