// Registers the file-system enumerators and roots once per test binary, for tests that scan
// real folders.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <string>
#include <vector>

namespace kiv::scan_test {

inline void EnsureSources() {
  static bool done = false;
  if (done) return;
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  done = true;
}

// While it lives, folders are listed with the native lister, as the program lists them; the tests
// around keep the plain sources.
struct TNativeListerScope {
  std::vector<THierarchicalEnumeratorClass> Saved = THierarchicalEnumeratorFactory::GetRegisteredEnumerators();
  TNativeListerScope() {
    EnsureSources();
    RegisterNTApiEnumerator();
  }
  ~TNativeListerScope() {
    THierarchicalEnumeratorFactory::UnregisterAll();
    for (THierarchicalEnumeratorClass& source : Saved)
      THierarchicalEnumeratorFactory::RegisterEnumerator(source, false);
  }
};

// A scan root over a real folder, not yet scanned.
inline Ref<TCustomRoot> LocalRootOf(const std::string& pPath) {
  EnsureSources();
  std::string path = pPath + "/";
  Ref<IHierarchicalEnumerator> enumerator =
      THierarchicalEnumeratorFactory::CreateForPath(path, THierarchicalEnumeratorOptions::Create({}, nullptr), true);
  return Make<TCustomRoot>(nullptr, enumerator, path);
}

// The root scanned to its end.
inline Ref<TCustomRoot> ScannedLocalRoot(const std::string& pPath, TScanWaiter& pWaiter) {
  Ref<TCustomRoot> root = LocalRootOf(pPath);
  root->Scan();
  EXPECT_TRUE(pWaiter.WaitFor(root.Get()));
  return root;
}

} // namespace kiv::scan_test
