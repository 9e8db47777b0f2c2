// The program's entries in the file managers' menus, as the installation step writes them, and
// the switches around them.
#include "app/main/tests/CommandLineRunSupport.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace kiv::runtest {

namespace {

class FileManagerMenuRun : public TProgramTest {
protected:
  std::set<std::string> MenuFiles() {
    std::set<std::string> files;
    std::error_code error;
    for (const char* folder : {"file-manager/actions", "kio/servicemenus", "nemo/actions"})
      for (const auto& entry : std::filesystem::directory_iterator(fRoot + "data/" + folder, error))
        files.insert(std::string(folder) + "/" + entry.path().filename().string());
    return files;
  }
};

TEST_F(FileManagerMenuRun, PackageSwitchesSayThereIsNoPackageHere) {
  for (const char* name : {"-REGISTERPACKAGE", "-UNREGISTERPACKAGE"}) {
    TRun run = Run({name});
    EXPECT_EQ(run.ExitCode, 0) << name << run.Stderr;
    EXPECT_NE(run.Stdout.find("not available on this system"), std::string::npos) << name << run.Stdout;
    EXPECT_TRUE(MenuFiles().empty());
  }
}

// A first start in a fresh home that was given its job writes its report and ends, and leaves the
// desktop's folders as they were.
TEST_F(FileManagerMenuRun, AFirstStartWithAnExportEndsWithTheReportAndWritesNothingIntoTheDesktop) {
  std::filesystem::create_directories(fWork + "tree/sub");
  std::ofstream(fWork + "tree/sub/a.txt") << "hello";
  TRun run = Run({fWork + "tree", "-CSV", fWork + "out.csv"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_NE(ReadFile(fWork + "out.csv").find("sub"), std::string::npos) << ReadFile(fWork + "out.csv");
  EXPECT_TRUE(MenuFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(fRoot + "data/applications/vastmere.desktop"));
}

TEST_F(FileManagerMenuRun, InstallWritesEveryEntryAndTheLauncherChecksTheSelection) {
  TRun install = Run({"-INSTALL", "-NOGUI"});
  ASSERT_EQ(install.ExitCode, 0) << install.Stderr;
  std::set<std::string> expected;
  for (const char* entry : {"Vastmere", "Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"}) {
    expected.insert(std::string("file-manager/actions/") + entry + ".desktop");
    expected.insert(std::string("kio/servicemenus/") + entry + ".desktop");
    expected.insert(std::string("nemo/actions/") + entry + ".nemo_action");
  }
  EXPECT_EQ(MenuFiles(), expected);
  const std::string dolphin = ReadFile(fRoot + "data/kio/servicemenus/Vastmere.desktop");
  EXPECT_NE(dolphin.find(std::string("Exec=\"") + VASTMERE_BINARY + "\" \"-CONTEXTMENUCOMMAND\" \"Vastmere\" %F\n"),
            std::string::npos)
      << dolphin;

  // The renamer's entry wants several folders; one is refused without starting anything.
  TRun one = Run({"-CONTEXTMENUCOMMAND", "Vastmere_Rename", fWork});
  EXPECT_EQ(one.ExitCode, 1);
  EXPECT_NE(one.Stderr.find("several selected items only"), std::string::npos) << one.Stderr;
  TRun unknown = Run({"-CONTEXTMENUCOMMAND", "Other", fWork});
  EXPECT_EQ(unknown.ExitCode, 1);

  // An uninstall script removes them without a window.
  TRun remove = Run({"-REMOVECONTEXTMENU", "-NOGUI"});
  EXPECT_EQ(remove.ExitCode, 0) << remove.Stderr;
  EXPECT_TRUE(MenuFiles().empty());
}

} // namespace

} // namespace kiv::runtest
