/*
 * Checks that after InitializeIO the shell namespace lists the same mount points in the same order
 * as the mount table.
 */
#include "lib/io/Kiv.IO.Initialization.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(Initialization, ShellNamespaceSeesTheMountedVolumes) {
  InitializeIO();
  auto volumes = TShellNamespace::GetVolumes();
  auto mounts = TMountTable::GetVolumes();
  // Stops the test on different sizes, since the loop indexes both lists.
  ASSERT_EQ(volumes.size(), mounts.size());
  for (size_t i = 0; i < volumes.size(); ++i) EXPECT_EQ(volumes[i].MountPoint, mounts[i].MountPoint);
}
