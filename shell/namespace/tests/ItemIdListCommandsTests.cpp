#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/tests/ProgramHooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

using A = TShellAction;

class ItemIdListCommandsTest : public ::testing::Test {
protected:
  Ref<IItemIdList> List(const std::string& pRelative) { return TKivItemIdList::Parse(fHome.Path(pRelative)); }
  bool Exists(const std::string& pRelative) {
    struct stat st {};
    return lstat(fHome.Path(pRelative).c_str(), &st) == 0;
  }

  TShellTestHome fHome;
  TProgramHooks fHooks;
};

} // namespace

TEST_F(ItemIdListCommandsTest, CommandsRunProgramsWithArgumentVectors) {
  fHome.MakeFile("Docs/a;$(touch x).txt");
  Ref<IItemIdList> file = List("Docs/a;$(touch x).txt");
  file->InvokeCommand(TShellCommand(A::saDefault));
  ASSERT_EQ(fHooks.Launched.size(), 1u);
  EXPECT_EQ(fHooks.Launched[0], (std::vector<std::string>{"xdg-open", file->Path()})) << "the path stays one argument";
  EXPECT_EQ(fHooks.LaunchDirs[0], fHome.Path("Docs")) << "a file opens in its own folder";

  List("Docs")->InvokeCommand(TShellCommand(A::saOpenCommandPrompt));
  file->InvokeCommand(TShellCommand(A::saOpenCommandPrompt));
  ASSERT_EQ(fHooks.Launched.size(), 3u);
  EXPECT_EQ(fHooks.Launched[1], std::vector<std::string>{"x-terminal-emulator"});
  EXPECT_EQ(fHooks.LaunchDirs[1], fHome.Path("Docs"));
  EXPECT_EQ(fHooks.LaunchDirs[2], fHome.Path("Docs")) << "a file's prompt opens in its folder";

  // Explore of a file opens its folder; of a volume root the volume itself.
  file->InvokeCommand(TShellCommand(A::saExplore));
  TKivItemIdList::Parse("/")->InvokeCommand(TShellCommand(A::saExplore));
  ASSERT_EQ(fHooks.Launched.size(), 5u);
  EXPECT_EQ(fHooks.Launched[3].back(), fHome.Path("Docs"));
  EXPECT_EQ(fHooks.Launched[4].back(), "/");

  file->InvokeCommand(TShellCommand(A::saCopyPath));
  EXPECT_EQ(fHooks.Clipboard, file->Path());
  EXPECT_FALSE(Exists("x")) << "nothing read the name as a command";
}

TEST_F(ItemIdListCommandsTest, RefusalsAndUnsupportedCommands) {
  fHome.MakeFile("Docs/a.txt");
  Ref<IItemIdList> file = List("Docs/a.txt");
  EXPECT_THROW(file->InvokeCommand(TShellCommand(A::saRename)), ENotSupportedException);
  EXPECT_THROW(file->InvokeCommand(TShellCommand(A::saProperties)), ECorvanelError);
  EXPECT_THROW(file->InvokeCommand(TShellCommand("Windows.ModernShare")), ECorvanelError);
  try {
    TKivItemIdList::Parse(fHome.Path("gone"))->InvokeCommand(TShellCommand(A::saOpen));
    FAIL() << "an invalid list raised nothing";
  } catch (const ECorvanelError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
  }
  Ref<IItemIdList> computer = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
  EXPECT_THROW(computer->InvokeCommand(TShellCommand(A::saOpenCommandPrompt)), ECorvanelError);
  EXPECT_TRUE(fHooks.Launched.empty());
}

TEST_F(ItemIdListCommandsTest, DeleteUsesTheTrashOnlyWithUndo) {
  fHome.MakeFile("Docs/keep.txt");
  fHome.MakeFile("Docs/tree/inner/b.txt");
  fHome.MakeFile("Outside/precious.txt");
  fs::create_directory_symlink(fHome.Path("Outside"), fHome.Path("Docs/tree/link"));

  List("Docs/keep.txt")->InvokeCommand(TShellCommand(A::saDelete));
  EXPECT_FALSE(Exists("Docs/keep.txt"));
  EXPECT_TRUE(Exists(".local/share/Trash/files/keep.txt"));

  TShellCommand noUndo(A::saDelete);
  noUndo.OperationOptions.Exclude(TOperationOption::soAllowUndo);
  List("Docs/tree")->InvokeCommand(noUndo);
  EXPECT_FALSE(Exists("Docs/tree"));
  EXPECT_FALSE(Exists(".local/share/Trash/files/tree"));
  EXPECT_TRUE(Exists("Outside/precious.txt")) << "a link inside is removed, not followed";

  Ref<IItemIdList> volume = TKivItemIdList::Parse("/");
  EXPECT_THROW(volume->InvokeCommand(TShellCommand(A::saDeleteNoUndo)), ECorvanelError)
      << "a volume's parent holds no files";
}

TEST_F(ItemIdListCommandsTest, CreateNewFolderNumbersTakenNames) {
  fHome.MakeDir("Docs/New Folder");
  fHome.MakeDir("Docs/New Folder (1)");
  Ref<IItemIdList> docs = List("Docs");
  Ref<IItemIdList> made = docs->CreateNewFolder("");
  EXPECT_EQ(made->Path(), fHome.Path("Docs/New Folder (2)"));
  EXPECT_TRUE(fs::is_directory(made->Path()));
  EXPECT_EQ(docs->CreateNewFolder("x")->Path(), fHome.Path("Docs/x"));
  EXPECT_EQ(docs->CreateNewFolder("x")->Path(), fHome.Path("Docs/x (1)"));

  docs->InvokeCommand(TShellCommand::Create(A::saCreateNewFolder, "by command"));
  EXPECT_TRUE(Exists("Docs/by command"));

  for (const char* bad : {"a/b", "..", "."})
    EXPECT_THROW(docs->CreateNewFolder(bad), ECorvanelError) << bad;
  EXPECT_THROW(docs->CreateNewFolder(std::string("a\0b", 3)), ECorvanelError);
  EXPECT_FALSE(Exists("a")) << "no folder was made outside";
  fHome.MakeFile("Docs/file.txt");
  EXPECT_THROW(List("Docs/file.txt")->CreateNewFolder("sub"), ECorvanelError);
  EXPECT_THROW(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES)->CreateNewFolder("x"),
               ECorvanelError);
}

TEST_F(ItemIdListCommandsTest, RenameOfAnEntryGoneSinceTheListWasMadeSaysWhyAndMakesNothing) {
  fHome.MakeFile("Docs/gone.txt", "x");
  Ref<IItemIdList> gone = List("Docs/gone.txt");
  ASSERT_FALSE(gone->IsInvalid());
  ASSERT_EQ(unlink(fHome.Path("Docs/gone.txt").c_str()), 0);
  try {
    gone->Rename("new.txt", 0, false);
    ADD_FAILURE() << "an entry gone since the list was made is renamed";
  } catch (const ECorvanelError& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Exists("Docs/new.txt"));
}

TEST_F(ItemIdListCommandsTest, RenameRefusesBadNamesAndNeverOverwrites) {
  fHome.MakeFile("Docs/readme.txt", "old");
  fHome.MakeFile("Docs/other.txt", "other");
  Ref<IItemIdList> file = List("Docs/readme.txt");

  struct TCase {
    std::string Name;
    const char* Why;
  };
  for (const TCase& c : std::vector<TCase>{{"../x.txt", "a delimiter"},
                                          {"a/b", "a delimiter"},
                                          {std::string("a\0b", 3), "a NUL"},
                                          {"", "empty"},
                                          {"..", "a parent"},
                                          {"other.txt", "a taken name"}}) {
    EXPECT_THROW(file->Rename(c.Name, 0, true), ECorvanelError) << c.Why;
  }
  EXPECT_TRUE(Exists("Docs/readme.txt"));
  std::string kept;
  std::getline(std::ifstream(fHome.Path("Docs/other.txt")), kept);
  EXPECT_EQ(kept, "other");

  file->Rename("README.TXT", 0, true);
  EXPECT_TRUE(Exists("Docs/README.TXT"));
  EXPECT_EQ(file->Path(), fHome.Path("Docs/README.TXT")) << "the list follows the rename";
  EXPECT_EQ(file->Name(), "README.TXT");

  Ref<IItemIdList> stays = List("Docs/other.txt");
  stays->Rename("third.txt", 0, false);
  EXPECT_TRUE(Exists("Docs/third.txt"));
  EXPECT_EQ(stays->Path(), fHome.Path("Docs/other.txt")) << "without the update the list keeps its item";
}

// Items that are no entry of a folder, or the folder that holds all others, keep their names:
// the rename says so and nothing on the disk changes.
TEST_F(ItemIdListCommandsTest, RenameOfTheTopFolderOrOfAVirtualListIsRefused) {
  fHome.MakeDir("Desktop");
  struct TCase {
    const char* Why;
    Ref<IItemIdList> List;
  };
  const std::vector<TCase> cases = {
      {"the top folder", TKivItemIdList::Parse("/")},
      {"the desktop", TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP)},
      {"the computer", TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES)},
      {"the Trash", TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_BITBUCKET)},
      {"the network", TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_NETWORK)},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(c.List) << c.Why;
    const std::string path = c.List->Path();
    for (bool update : {false, true})
      for (const char* name : {"renamed", "Desktop"})
        EXPECT_THROW(c.List->Rename(name, 0, update), ECorvanelError) << c.Why << " to " << name;
    EXPECT_EQ(c.List->Path(), path) << c.Why;
  }
  EXPECT_TRUE(Exists("Desktop"));
  EXPECT_FALSE(Exists("renamed"));
  struct stat st {};
  EXPECT_NE(lstat("/renamed", &st), 0);
}

TEST_F(ItemIdListCommandsTest, LinksAreSymbolicLinksAndLinkTargetFollowsThem) {
  fHome.MakeDir("Docs/target");
  fHome.MakeFile("Docs/plain.txt");
  Ref<IItemIdList> target = List("Docs/target");

  Ref<IItemIdList> link = TShellLinkHelper::AddLinkTo(target, fHome.Path("Desktop"), "");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Path(), fHome.Path("Desktop/target"));
  EXPECT_TRUE(fs::is_symlink(link->Path()));
  EXPECT_THROW(TShellLinkHelper::AddLinkTo(target, fHome.Path("Desktop"), ""), ECorvanelError)
      << "a taken name is never replaced";
  EXPECT_FALSE(TShellLinkHelper::AddLinkTo(nullptr, fHome.Path("Desktop"), "x"));
  EXPECT_FALSE(TShellLinkHelper::AddLinkTo(target, "", "x"));

  Ref<IItemIdList> resolved = link->LinkTarget();
  EXPECT_EQ(resolved->Path(), target->Path());
  Ref<IItemIdList> plain = List("Docs/plain.txt");
  EXPECT_EQ(plain->LinkTarget().Get(), plain.Get()) << "an ordinary file is its own target";
  EXPECT_FALSE(TShellLinkHelper::GetIShellLink(plain));

  // A relative link whose target is gone still names it.
  fs::create_symlink("../Docs/missing", fHome.Path("Desktop/dangling"));
  Ref<IItemIdList> dangling = TShellLinkHelper::Resolve(fHome.Path("Desktop/dangling"));
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->Path(), fHome.Path("Docs/missing"));
  auto stored = TShellLinkHelper::GetIShellLink(fHome.Path("Desktop/dangling"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->StoredTarget, "../Docs/missing");
}
