/*
 * Checks how item id lists are built from paths, ids, class ids and folder names, and how they
 * then compare, nest, name themselves and report attributes and properties. Each test runs on the
 * fixture's own home folder, so expected paths are derived from it and special folders come from
 * its environment and user-dirs.dirs. Most lists come through Parse; two helpers go round it, one
 * starting from ready ids and the other from a bare path that is resolved on first need. Tests
 * that change user directories or volumes rely on the fixture to reset the shared caches
 * afterwards.
 */
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/KivItemIdList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

using namespace kiv;

namespace {

using D = TItemIdListDisplayNameFormat;
using C = TItemIdListComparison;
using SF = TKivShellFolder;

// Takes the ids as they stand, without parsing, so a test can pick a route to an item that Parse
// would not choose, such as through the trash or Quick Access.
Ref<IItemIdList> ListOf(TShellIdList pIds) {
  return Ref<IItemIdList>(Make<TKivItemIdList>(std::make_shared<const TShellIdList>(std::move(pIds))));
}

// Passes a path and no ids, which leaves the list unresolved until something asks for more than
// its path.
Ref<IItemIdList> Unresolved(const std::string& pPath) {
  return Ref<IItemIdList>(Make<TKivItemIdList>(pPath, nullptr, 0));
}

class ItemIdListTest : public ::testing::Test {
protected:
  TShellTestHome fHome;
};

} // namespace

TEST_F(ItemIdListTest, PathListsResolveLazilyAndKeepTheirPath) {
  Ref<IItemIdList> windows = Unresolved("C:\\Temp\\");
  EXPECT_FALSE(windows->IsResolved());
  // Reading the path drops the trailing delimiter but must not resolve the list; the IsInvalid
  // call below is what does that.
  EXPECT_EQ(windows->Path(), "C:\\Temp");
  EXPECT_FALSE(windows->IsResolved());
  EXPECT_TRUE(windows->IsInvalid()) << "a drive letter names nothing here";
  EXPECT_TRUE(windows->IsResolved());
  EXPECT_EQ(windows->Path(), "C:\\Temp");

  Ref<IItemIdList> docs = Unresolved(fHome.Path("Docs/"));
  EXPECT_EQ(docs->Path(), fHome.Path("Docs"));
  EXPECT_FALSE(docs->IsInvalid());
  TShellIdListPtr ids = docs->WindowsPointer();
  ASSERT_TRUE(ids);
  // The chain runs from the computer folder through the volume "/" and then one id for each folder
  // name, ending in Docs.
  EXPECT_EQ(ids->front(), TShellNamespace::ComputerParsingName());
  EXPECT_EQ((*ids)[1], "/");
  EXPECT_EQ(ids->back(), "Docs");
  EXPECT_EQ(Unresolved("C:\\")->Path(), "C:\\") << "a drive root keeps its delimiter";
  EXPECT_EQ(Unresolved("/")->Path(), "/");
}

TEST_F(ItemIdListTest, ParseOfSpecialTexts) {
  EXPECT_TRUE(TKivItemIdList::Parse("") == TKivItemIdList::InvalidList());

  // The text is two backslashes and a star, which stands for the network folder as a whole and not
  // for a server.
  Ref<IItemIdList> network = TKivItemIdList::Parse("\\\\*");
  EXPECT_FALSE(network->IsInvalid());
  EXPECT_TRUE(network->Equals(TKivItemIdList::CreateForSpecialFolder(SF::SF_NETWORK), C::ilcExact));

  // The text is a pair of quotes with nothing between them. It means the computer folder, whereas
  // the empty text above is invalid.
  Ref<IItemIdList> computer = TKivItemIdList::Parse("\"\"");
  EXPECT_FALSE(computer->IsInvalid());
  EXPECT_EQ(computer->SpecialFolder(), SF::SF_DRIVES);
  EXPECT_EQ(computer->Path(), "");

  std::string docs = fHome.Path("Docs");
  // Quotes around a path are stripped before parsing, so both forms give the same ids.
  EXPECT_TRUE(TKivItemIdList::Parse("\"" + docs + "\"")->Equals(TKivItemIdList::Parse(docs), C::ilcExact));

  Ref<IItemIdList> windows = TKivItemIdList::Parse("C:\\Windows\\");
  EXPECT_FALSE(windows->IsResolved()) << "file-system paths are returned unresolved";
  EXPECT_EQ(windows->Path(), "C:\\Windows");

  std::string missing = fHome.Path("no/such/thing");
  Ref<IItemIdList> nowhere = TKivItemIdList::Parse(missing);
  EXPECT_TRUE(nowhere->IsInvalid());
  // An invalid list still remembers the text it was made from, so messages can name what was not
  // found.
  EXPECT_EQ(nowhere->Path(), missing);
  EXPECT_NE(
      dynamic_cast<TKivItemIdList*>(nowhere.Get())->GetInfo(TItemIdListInfoLevel::Normal).find("FPath: " + missing),
      std::string::npos);
}

TEST_F(ItemIdListTest, ParseOfClassIdsAndSpecialFolderNames) {
  // This is the class id of the computer folder. The next lines show that the "shell:" prefix is
  // accepted too and that an unknown class id gives an invalid list, not an exception.
  Ref<IItemIdList> computer = TKivItemIdList::Parse("::{20d04fe0-3aea-1069-a2d8-08002b30309d}");
  EXPECT_FALSE(computer->IsInvalid());
  EXPECT_EQ(computer->SpecialFolder(), SF::SF_DRIVES);
  EXPECT_FALSE(TKivItemIdList::Parse("shell:::{679f85cb-0220-4080-b29b-5540cc05aab6}")->IsInvalid());
  EXPECT_TRUE(TKivItemIdList::Parse("::{00000000-0000-0000-0000-000000000001}")->IsInvalid());

  // A special folder's name, then a name below it, found by walking the folder.
  fHome.MakeFile("Docs/report.txt");
  fHome.MakeFile("Docs/other.txt");
  // Backslashes separate names here and slashes do so below; both forms are walked from the
  // special folder Docs.
  Ref<IItemIdList> report = TKivItemIdList::Parse("Docs\\report.txt");
  ASSERT_FALSE(report->IsInvalid());
  EXPECT_EQ(report->Path(), fHome.Path("Docs/report.txt"));
  // The second name of the same folder comes through the remembered parent folder.
  Ref<IItemIdList> other = TKivItemIdList::Parse("Docs/other.txt");
  ASSERT_FALSE(other->IsInvalid());
  EXPECT_EQ(other->Path(), fHome.Path("Docs/other.txt"));
  // The folder is found and only the last name is missing, which is enough to make the whole list
  // invalid.
  EXPECT_TRUE(TKivItemIdList::Parse("Docs/none.txt")->IsInvalid());
  EXPECT_EQ(TKivItemIdList::Parse("Computer")->SpecialFolder(), SF::SF_DRIVES);
  // The earlier names still lead to their folders.
  EXPECT_EQ(TKivItemIdList::Parse("This PC")->SpecialFolder(), SF::SF_DRIVES);
  EXPECT_EQ(TKivItemIdList::Parse("Quick Access")->SpecialFolder(), SF::SF_QUICKACCESS);
}

TEST_F(ItemIdListTest, NamesWithBlanksAndCaseTwins) {
  fHome.MakeFile("folder /file");
  // The blank at the end of the folder's name belongs to it. Trimming it would look for
  // "folder/file", which does not exist.
  Ref<IItemIdList> blank = TKivItemIdList::Parse(fHome.Path("folder /file"));
  EXPECT_FALSE(blank->IsInvalid());
  EXPECT_EQ(blank->Name(), "file");

  // Names that differ in case are two items; the walk takes the one written.
  fHome.MakeFile("Docs/Case.txt", "upper");
  fHome.MakeFile("Docs/case.txt", "lower");
  // Both spellings are tried, because a walk that ignored case could pass one of them by luck of
  // the enumeration order.
  EXPECT_EQ(TKivItemIdList::Parse("Docs/case.txt")->Path(), fHome.Path("Docs/case.txt"));
  EXPECT_EQ(TKivItemIdList::Parse("Docs/Case.txt")->Path(), fHome.Path("Docs/Case.txt"));
}

TEST_F(ItemIdListTest, PathsRoundTrip) {
  fHome.MakeFile("Docs/a b.txt");
  for (std::string path : {std::string("/"), fHome.Home(), fHome.Path("Docs"), fHome.Path("Docs/a b.txt")}) {
    Ref<IItemIdList> list = TKivItemIdList::Parse(path);
    ASSERT_FALSE(list->IsInvalid()) << path;
    EXPECT_EQ(list->Path(), path);
    EXPECT_EQ(list->DisplayPath(), path);
    // The absolute parsing name has to lead back to the same ids, not merely to the same path,
    // hence the exact comparison.
    EXPECT_TRUE(TKivItemIdList::Parse(list->DisplayName(D::dnfAbsoluteParsing))->Equals(list, C::ilcExact)) << path;
  }
}

TEST_F(ItemIdListTest, LongPathsResolve) {
  // Longer than the 260 units of the Windows forms.
  std::string relative;
  // Six names of 50 letters, "aaa..." to "fff...", and five slashes make 305 characters, already
  // past 260 before the home folder is added.
  for (int i = 0; i < 6; ++i) relative += (i ? "/" : "") + std::string(50, char('a' + i));
  fHome.MakeDir(relative);
  fHome.MakeFile(relative + "/leaf.txt");
  Ref<IItemIdList> list = Unresolved(fHome.Path(relative + "/leaf.txt"));
  EXPECT_FALSE(list->IsInvalid());
  EXPECT_EQ(list->Name(), "leaf.txt");

  // Deeper than one system call can reach: built folder by folder.
  int dir = open(fHome.Home().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  std::string deep = fHome.Home();
  std::string name(200, 'd');
  // Each turn adds 201 characters, a slash and a 200-letter name, until the path exceeds PATH_MAX
  // by at least 200. mkdirat and openat get only the short name relative to the open folder, so no
  // call sees the long path.
  while (deep.size() < PATH_MAX + 200) {
    ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0);
    int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    // The parent can be closed once its child is open, which keeps the number of open descriptors
    // constant at any depth.
    close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    deep += "/" + name;
  }
  close(dir);
  Ref<IItemIdList> deepList = Unresolved(deep);
  EXPECT_FALSE(deepList->IsInvalid());
  EXPECT_TRUE(deepList->IsFolder());
  // Failure has to be noticed at this depth too, so that a path too long for one call is not
  // simply taken as valid.
  EXPECT_TRUE(Unresolved(deep + "/missing")->IsInvalid());
}

TEST_F(ItemIdListTest, StructureOfLists) {
  fHome.MakeFile("Docs/x.txt");
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("Docs/x.txt"));
  int32_t depth = file->Depth();
  // A start of 0 parts is the desktop, the root of every list; a count beyond the depth gives the
  // whole list.
  EXPECT_TRUE(file->GetStartItemIdList(0)->IsSpecialFolder(SF::SF_DESKTOP));
  EXPECT_TRUE(file->GetStartItemIdList(depth + 5)->Equals(file, C::ilcExact));
  // Caught by hand and not with EXPECT_THROW because the message is compared as well; FAIL covers
  // the case that nothing is thrown.
  try {
    file->GetStartItemIdList(-1);
    FAIL();
  } catch (const EInvalidArgument& e) {
    EXPECT_EQ(e.Message(), "TKivItemIdList.GetStartItemIdList: The paramter pFragments must be greater or equal 0.");
  }
  EXPECT_EQ(file->GetParent()->Path(), fHome.Path("Docs"));
  EXPECT_TRUE(file->GetParent()->Concat(file->GetLastPart())->Equals(file, C::ilcExact));
  // An index past the end gives the last element, so 1000 yields "x.txt".
  EXPECT_EQ(TKivItemIdList::GetElementNo(file, 1000), TShellIdList{"x.txt"});
  try {
    TKivItemIdList::DesktopList()->GetParent();
    FAIL();
  } catch (const ECorvanelError& e) {
    // Only the start of the message is compared, as the rest describes the list at hand.
    EXPECT_EQ(e.Message().rfind("Could not get the parent ItemIdList for: ", 0), 0u) << e.Message();
  }
  EXPECT_THROW(TKivItemIdList::InvalidList()->GetParent(), ECorvanelError);
  // Invalidity carries over: joining an invalid part to a valid list gives an invalid one.
  EXPECT_TRUE(file->Concat(TKivItemIdList::InvalidList())->IsInvalid());

  EXPECT_FALSE(file->GetLastPart()->IsAbsolute()) << "a single relative item id";
  EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(SF::SF_DRIVES)->IsAbsolute());
  EXPECT_TRUE(file->IsAbsolute());
}

TEST_F(ItemIdListTest, EqualityByPathAndByIdentity) {
  // With ilcDisplay, paths with a drive letter match regardless of case and of a trailing
  // delimiter.
  EXPECT_TRUE(Unresolved("C:\\Data")->Equals(Unresolved("c:\\data\\"), C::ilcDisplay));
  EXPECT_FALSE(Unresolved("/data")->Equals(Unresolved("/Data"), C::ilcDisplay)) << "native paths keep their case";

  // The same file as a desktop item and through This PC.
  fHome.MakeFile("Desktop/note.txt");
  Ref<IItemIdList> viaComputer = TKivItemIdList::Parse(fHome.Path("Desktop/note.txt"));
  // A single id is read relative to the desktop, so this list has depth 1, while the parsed one
  // passes through the computer folder and each folder on the way. The paths agree but the ids do
  // not.
  Ref<IItemIdList> onDesktop = ListOf({"note.txt"});
  EXPECT_EQ(onDesktop->Path(), fHome.Path("Desktop/note.txt"));
  EXPECT_TRUE(viaComputer->Equals(onDesktop, C::ilcDisplay));
  EXPECT_FALSE(viaComputer->Equals(onDesktop, C::ilcExact)) << "different depths";

  Ref<IItemIdList> missing = TKivItemIdList::Parse(fHome.Path("gone"));
  // Compared in both directions, since an invalid list must not equal a valid one whichever side
  // it stands on.
  EXPECT_NE(missing->CompareTo(viaComputer, C::ilcExact), 0);
  EXPECT_NE(viaComputer->CompareTo(missing, C::ilcExact), 0);
  // Two invalid lists are not equal merely for being invalid; the line below shows that they are
  // when they were made from the same path.
  EXPECT_FALSE(TKivItemIdList::InvalidList()->Equals(TKivItemIdList::CreateInvalid("-"), C::ilcExact));
  EXPECT_EQ(TKivItemIdList::Parse(fHome.Path("gone"))->CompareTo(missing, C::ilcExact), 0);
}

TEST_F(ItemIdListTest, ParentsAcrossRoutes) {
  fHome.MakeFile("Docs/sub/file");
  Ref<IItemIdList> docs = TKivItemIdList::Parse(fHome.Path("Docs"));
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("Docs/sub/file"));
  EXPECT_TRUE(docs->IsParentOf(file, false, C::ilcExact));
  // The second argument decides whether a list counts as its own parent.
  EXPECT_FALSE(docs->IsParentOf(docs, false, C::ilcExact));
  EXPECT_TRUE(docs->IsParentOf(docs, true, C::ilcExact));
  EXPECT_FALSE(file->IsParentOf(docs, true, C::ilcDisplay));

  // A pinned folder of Quick Access holds the folder's items by path, not by identity.
  Ref<IItemIdList> pinned = ListOf({TShellNamespace::QuickAccessParsingName(), fHome.Path("Docs")});
  EXPECT_FALSE(pinned->IsParentOf(file, false, C::ilcExact));
  EXPECT_TRUE(pinned->IsParentOf(file, false, C::ilcDisplay));
  EXPECT_TRUE(TKivItemIdList::IsParentOf(SF::SF_QUICKACCESS, pinned, false));

  fHome.MakeFile(".local/share/Trash/files/old.txt");
  // An item of the trash is named by its file name, and its path is found in the trash's files
  // folder.
  Ref<IItemIdList> trashed = ListOf({TShellNamespace::RecycleBinParsingName(), "old.txt"});
  EXPECT_EQ(trashed->Path(), fHome.Path(".local/share/Trash/files/old.txt"));
  EXPECT_TRUE(TKivItemIdList::IsParentOf(SF::SF_BITBUCKET, trashed, false));
  // SF_UNKNOWN names no folder and so is nobody's parent, even when a list may count as its own.
  EXPECT_FALSE(TKivItemIdList::IsParentOf(SF::SF_UNKNOWN, trashed, true));
}

TEST_F(ItemIdListTest, SpecialFoldersOfTheUser) {
  // Both temporaries live until the comparison is done, so different addresses mean two separate
  // objects. The computer folder is built anew for each call, while the trash below is handed out
  // as one shared object.
  EXPECT_NE(TKivItemIdList::CreateForSpecialFolder(SF::SF_DRIVES, true).Get(),
            TKivItemIdList::CreateForSpecialFolder(SF::SF_DRIVES, true).Get());
  EXPECT_EQ(TKivItemIdList::CreateForSpecialFolder(SF::SF_BITBUCKET, true).Get(),
            TKivItemIdList::CreateForSpecialFolder(SF::SF_BITBUCKET, true).Get());
  // SF_FILESYSTEMFOLDER describes a kind of folder and no particular place, so no list can be
  // created for it.
  EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(SF::SF_FILESYSTEMFOLDER, true)->IsInvalid());

  struct TCase {
    SF Folder;
    std::string Path;
  };
  // The paths come from different sources: Desktop and Docs from user-dirs.dirs, the last three
  // from the XDG variables. Downloads is not mentioned in that file and is still found under its
  // usual name.
  for (const TCase& c :
       {TCase{SF::SF_PERSONAL, fHome.Path("Docs")}, TCase{SF::SF_DESKTOPDIRECTORY, fHome.Path("Desktop")},
        TCase{SF::SF_DOWNLOADS, fHome.Path("Downloads")}, TCase{SF::SF_PROFILE, fHome.Home()},
        TCase{SF::SF_APPDATA, fHome.Path(".config")}, TCase{SF::SF_LOCAL_APPDATA, fHome.Path(".local/share")},
        TCase{SF::SF_INTERNET_CACHE, fHome.Path(".cache")}}) {
    Ref<IItemIdList> list = TKivItemIdList::CreateForSpecialFolder(c.Folder);
    ASSERT_FALSE(list->IsInvalid()) << EnumName(c.Folder);
    EXPECT_EQ(list->Path(), c.Path) << EnumName(c.Folder);
    EXPECT_EQ(TKivItemIdList::SpecialFolderDisplayPath(c.Folder), c.Path);
    // A list of the same folder made from its path is recognised.
    EXPECT_EQ(TKivItemIdList::Parse(c.Path)->SpecialFolder(), c.Folder) << EnumName(c.Folder);
  }
  EXPECT_EQ(TKivItemIdList::DesktopList()->SpecialFolder(), SF::SF_DESKTOP);
  EXPECT_EQ(TKivItemIdList::CreateForSpecialFolder(SF::SF_QUICKACCESS)->SpecialFolder(), SF::SF_QUICKACCESS);
  EXPECT_EQ(ListOf({TShellNamespace::QuickAccessParsingName()})->SpecialFolder(), SF::SF_QUICKACCESS);
  EXPECT_EQ(ListOf({TShellNamespace::NetworkParsingName()})->SpecialFolder(), SF::SF_NETWORK);
  fHome.MakeDir("Docs/plain");
  // A folder without a special role is reported as SF_FILESYSTEMFOLDER, not as SF_UNKNOWN.
  EXPECT_EQ(TKivItemIdList::Parse(fHome.Path("Docs/plain"))->SpecialFolder(), SF::SF_FILESYSTEMFOLDER);

  Ref<IItemIdList> docs = TKivItemIdList::Parse(fHome.Path("Docs"));
  auto* list = dynamic_cast<TKivItemIdList*>(docs.Get());
  // Only the folders passed in are considered, so Docs gives SF_UNKNOWN here although it is the
  // documents folder.
  EXPECT_EQ(list->TestForSpecialFolder({SF::SF_MY_MUSIC}), SF::SF_UNKNOWN);
  EXPECT_EQ(list->TestForSpecialFolder({SF::SF_MY_MUSIC, SF::SF_PERSONAL}), SF::SF_PERSONAL);
  EXPECT_TRUE(docs->IsSpecialFolder(SF::SF_PERSONAL));
  EXPECT_FALSE(docs->IsSpecialFolder(SF::SF_MY_MUSIC));
}

TEST_F(ItemIdListTest, SpecialFoldersByNameAndMissingOnes) {
  // Names match regardless of case, as "docs" and "TRASH" show, and a class id is accepted as
  // well.
  EXPECT_EQ(TKivItemIdList::CreateForSpecialFolder("docs")->Path(), fHome.Path("Docs"));
  EXPECT_EQ(TKivItemIdList::CreateForSpecialFolder("TRASH")->SpecialFolder(), SF::SF_BITBUCKET);
  EXPECT_FALSE(TKivItemIdList::CreateForSpecialFolder("::{645FF040-5081-101B-9F08-00AA002F954E}")->IsInvalid());
  // An unknown name gives an empty reference and not an invalid list, so callers must test the
  // reference before they use it.
  EXPECT_FALSE(TKivItemIdList::CreateForSpecialFolder("no such folder"));

  // A user directory that does not exist, and one switched off by pointing it at the home folder.
  std::filesystem::remove(fHome.Path("Music"));
  // WriteUserDirs also resets the caches. Without that, the lookups below could still answer from
  // the earlier contents.
  fHome.WriteUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_TEMPLATES_DIR=\"$HOME/\"\n");
  EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(SF::SF_MY_MUSIC)->IsInvalid());
  EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(SF::SF_TEMPLATES)->IsInvalid());
  // The home folder remains the profile folder even though the templates entry points at it.
  EXPECT_EQ(TKivItemIdList::Parse(fHome.Home())->SpecialFolder(), SF::SF_PROFILE);
  EXPECT_TRUE(TKivItemIdList::CreateForSpecialFolder(SF::SF_CONTROLS)->IsInvalid());
}

TEST_F(ItemIdListTest, NamesOfItems) {
  fHome.MakeFile("Docs/x.txt");
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("Docs/x.txt"));
  EXPECT_EQ(file->DisplayName(D::dnfInFolder), "x.txt");
  EXPECT_EQ(file->DisplayName(D::dnfRelativeParsing), "x.txt");
  EXPECT_EQ(file->DisplayName(D::dnfAbsoluteParsing), fHome.Path("Docs/x.txt"));
  EXPECT_EQ(file->DisplayName(D::dnfPhysicalPath), fHome.Path("Docs/x.txt"));
  EXPECT_EQ(file->Name(), "x.txt");
  EXPECT_EQ(TKivItemIdList::Parse("/")->Name(), "/");

  Ref<IItemIdList> computer = TKivItemIdList::CreateForSpecialFolder(SF::SF_DRIVES);
  EXPECT_EQ(computer->DisplayName(D::dnfNormal), "Computer");
  // The display name is for people and the parsing name is the text that leads back to the folder.
  // The computer has no place on disk, so its physical path is empty and DisplayPath falls back to
  // the display name.
  EXPECT_EQ(computer->DisplayName(D::dnfRelativeParsing), TShellNamespace::ComputerParsingName());
  EXPECT_EQ(computer->DisplayName(D::dnfPhysicalPath), "");
  EXPECT_EQ(computer->DisplayPath(), "Computer");
  EXPECT_EQ(computer->DisplayName(D::dnfForExplorer), TShellNamespace::ComputerParsingName());
  EXPECT_EQ(TKivItemIdList::InvalidList()->DisplayPath(), "");
  // The desktop list is the root of the namespace, yet it has the path of the user's Desktop
  // directory.
  EXPECT_EQ(TKivItemIdList::DesktopList()->Path(), fHome.Path("Desktop"));

  std::string info = dynamic_cast<TKivItemIdList*>(file.Get())->GetInfo(TItemIdListInfoLevel::Verbose);
  EXPECT_NE(info.find("Valid, Depth: " + std::to_string(file->Depth())), std::string::npos) << info;
  // The names are joined with backslashes, so the volume "/" appears between two of them.
  EXPECT_NE(info.find("Desktop\\Computer\\/\\"), std::string::npos) << info;
}

TEST_F(ItemIdListTest, VolumesDivideThePaths) {
  fHome.MakeFile("mnt/share/x");
  std::string mount = fHome.Path("mnt");
  // Replaces the system's volumes by one made-up mount. The lambda copies the path, since the
  // provider is kept beyond this statement; the fixture's destructor takes it out again.
  TShellNamespace::SetVolumeProvider([mount] { return std::vector<TShellVolume>{{mount, {}, true}}; });
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("mnt/share/x"));
  // The mount point is a single id, so the four ids are computer, mount, "share" and "x". Split
  // from "/" instead, the list would have an id for each folder above the mount as well.
  ASSERT_EQ(file->Depth(), 4);
  EXPECT_EQ((*file->WindowsPointer())[1], mount);
  Ref<IItemIdList> volume = file->GetStartItemIdList(2);
  EXPECT_EQ(volume->Path(), mount);
  EXPECT_TRUE(volume->IsSlow()) << "a volume on a network mount";
  // Slowness is reported for the volume itself and not for the items below it, so callers must ask
  // the volume.
  EXPECT_FALSE(file->IsSlow());
  EXPECT_FALSE(TKivItemIdList::Parse(fHome.Home())->IsSlow());
  auto children = TShellNamespace::EnumerateChildIds({TShellNamespace::ComputerParsingName()});
  EXPECT_NE(std::find(children.begin(), children.end(), mount), children.end());
  // The root is listed although the provider returned only the mount, so paths outside it still
  // have a volume.
  EXPECT_NE(std::find(children.begin(), children.end(), "/"), children.end());
  EXPECT_TRUE(TKivItemIdList::IsNetworkPidl(TKivItemIdList::Parse("\\\\*")));
}

TEST_F(ItemIdListTest, AttributesOfItems) {
  fHome.MakeDir("Docs/folder/sub");
  fHome.MakeFile("Docs/file.txt", std::string(1500, 'x'));
  fHome.MakeFile("Docs/archive.zip");
  fHome.MakeFile(".local/share/Trash/files/bin");
  Ref<IItemIdList> folder = TKivItemIdList::Parse(fHome.Path("Docs/folder"));
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("Docs/file.txt"));
  Ref<IItemIdList> archive = TKivItemIdList::Parse(fHome.Path("Docs/archive.zip"));
  EXPECT_TRUE(folder->IsFolder());
  EXPECT_TRUE(folder->HasAttributes(sfAttr::HasSubFolder));
  EXPECT_FALSE(file->IsFolder());
  // One matching flag is enough: the file is a stream and no folder, yet asking for both gives
  // true. A test for both at once needs IsFileAndFolder, which tells the archive from the plain
  // file.
  EXPECT_TRUE(file->HasAttributes(sfAttr::Stream | sfAttr::Folder));
  EXPECT_TRUE(TItemIdListHelper::IsFileAndFolder(archive));
  EXPECT_FALSE(TItemIdListHelper::IsFileAndFolder(file));
  EXPECT_TRUE(folder->HasAttributes(sfAttr::Browsable));
  EXPECT_FALSE(file->HasAttributes(sfAttr::Browsable));
  fHome.MakeDir(".local/share/Trash/files/dir");
  // A folder in the trash is still a folder but is not browsable, unlike the one in Docs above.
  EXPECT_FALSE(ListOf({TShellNamespace::RecycleBinParsingName(), "dir"})->HasAttributes(sfAttr::Browsable))
      << "nothing inside the trash is browsed";
  EXPECT_TRUE(file->Reload());
  std::filesystem::remove(fHome.Path("Docs/file.txt"));
  // Reload looks at the disk again, so it fails for the removed file although the list had been
  // resolved before.
  EXPECT_FALSE(file->Reload());
}

TEST_F(ItemIdListTest, PropertiesOfItems) {
  fHome.MakeFile("Docs/file.txt", std::string(1500, 'x'));
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("Docs/file.txt"));
  Ref<IMetaDataFormatter> formatter = Query<IMetaDataFormatter>(file);
  ASSERT_TRUE(formatter);
  EXPECT_EQ(formatter->GetPlainValue(TShellColumns::Size()), 1500);
  // The name has no numeric value, and INT64_MIN marks that, which keeps 0 free as a real value.
  EXPECT_EQ(formatter->GetPlainValue(TShellColumns::Name()), INT64_MIN);
  // Sizes are rounded up to whole kilobytes: 1500 / 1024 is about 1.46 and gives 2.
  EXPECT_EQ(formatter->GetFormattedString(TShellColumns::Size()), "2 KB");
  // Values are joined by a carriage return and line feed, with none after the last.
  EXPECT_EQ(file->GetShellInformation({TShellColumns::Size(), TShellColumns::Name(), TShellColumns::FileExtension()}, 1,
                                      false),
            "2 KB\r\nfile.txt");
  EXPECT_EQ(file->GetShellInformation({TShellColumns::Size(), TShellColumns::Name()}, 1, true), "2 KB");
  EXPECT_EQ(file->GetPropertyValue(TShellColumns::FileExtension()).ToString(), ".txt");
  // A property that the file does not have comes back empty and does not throw.
  EXPECT_TRUE(file->GetPropertyValue(TShellColumns::Music_Artist()).IsEmpty());

  // A date entered as local time is written as the file's modification time.
  TDateTime local = EncodeDateTime(2021, 3, 4, 5, 6, 7, 0);
  // The variant holds local time, while the value read back is a file time, so the conversion is
  // tested in both directions.
  file->SetPropertyValue(TShellColumns::WriteTime(), TShellPropertyValue::FromVariant(TVariant::Date(local)));
  TShellPropertyValue written = file->GetPropertyValue(TShellColumns::WriteTime());
  EXPECT_EQ(written.FPropertyVariant.VarType(), TVarType::varFileTime);
  // The unit is days, so 1.0 / 86400 allows a difference of one second.
  EXPECT_NEAR(written.ToLocalDateTime(), local, 1.0 / 86400);
  // The size follows from the content and cannot be set, so the attempt has to throw and not pass
  // unnoticed. Writing to an invalid list throws too.
  EXPECT_THROW(file->SetPropertyValue(TShellColumns::Size(), TShellPropertyValue::FromVariant(TVariant(1))),
               ECorvanelError);
  EXPECT_THROW(TKivItemIdList::InvalidList()->SetPropertyValue(TShellColumns::WriteTime(), {}), ECorvanelError);
}
