// What the shell tests share: the sources and roots they scan with, registered once per test
// binary, and a Trash of their own.
#pragma once

#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "sources/network/Kiv.Enumerators.Network.h"
#include "sources/shell/Kiv.Enumerators.Shell.h"
#include "sources/shell/Vastmere.Shell.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include <cstdlib>
#include <string>

namespace kiv::shell_test {

inline void EnsureSources() {
  static bool done = false;
  if (done) return;
  THierarchicalEnumeratorFactory::UnregisterAll();
  RegisterFileSystemEnumerators();
  RegisterNetworkEnumerators();
  RegisterShellEnumerator();
  RegisterFileSystemRoots();
  RegisterShellRoots();
  done = true;
}

// A private data folder, so that the Trash is the test's own.
class TPrivateTrash {
public:
  TPrivateTrash() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) fOld = old;
    setenv("XDG_DATA_HOME", fTree.Path().c_str(), 1);
    TShellNamespace::ReloadLocations();
    fTree.Dir("Trash/files/old photos/2019");
    fTree.Dir("Trash/info");
    fTree.File("Trash/files/report.txt", 1234);
    fTree.File("Trash/files/old photos/a.jpg", 40000);
    fTree.File("Trash/files/old photos/2019/b.jpg", 50000);
  }
  ~TPrivateTrash() {
    if (fOld.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", fOld.c_str(), 1);
    TShellNamespace::ReloadLocations();
  }
  std::string Files() const { return fTree.At("Trash/files"); }
  scan_test::TFixtureTree& Tree() { return fTree; }

private:
  scan_test::TFixtureTree fTree;
  std::string fOld;
};

} // namespace kiv::shell_test
