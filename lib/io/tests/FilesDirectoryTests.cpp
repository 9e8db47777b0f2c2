/*
 * Builds small folder trees and checks how folders are created, deleted, tested and listed.
 * Failures are compared by number, taken either from a raised EOSError through RaisedCode or from
 * the result of a Try function. Links that lead out of a tree, paths longer than PATH_MAX and
 * protected folders recur, because a mistake there would delete or miss the wrong entries. Tests
 * that need a protected folder point HOME into the temporary folder first.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"

#include <gtest/gtest.h>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::TTempFolder;
using kiv::testing::WriteFile;

namespace {

// Uses lstat so that a link is judged as an entry of its own: a deleted link is gone even though
// its target still exists, and a dangling one is still present.
bool Present(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0;
}

// Points HOME at a folder of the test for the protected-folder rules.
class THomeOverride {
public:
  explicit THomeOverride(const std::string& pHome) {
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    if (const char* old = getenv("HOME")) fOld = old;
    setenv("HOME", pHome.c_str(), 1);
  }
  ~THomeOverride() {
    // An empty fOld means that HOME had no text to restore, so the variable is removed.
    if (fOld.empty()) unsetenv("HOME");
    else setenv("HOME", fOld.c_str(), 1);
  }

private:
  std::string fOld;
};

class FilesDirectoryTest : public kiv::testing::TFolderTest {};

} // namespace

TEST_F(FilesDirectoryTest, CreateFolderPathMakesEveryMissingParent) {
  // One parent exists beforehand, so the call has to accept it and make only b and c.
  mkdir(P("a").c_str(), 0755);
  CreateFolderPath(P("a/b/c"));
  EXPECT_TRUE(FolderExists(P("a/b/c")));
  EXPECT_NO_THROW(CreateFolderPath(P("a/b/c/"))) << "an existing path is done at once";
  EXPECT_EQ(RaisedCode([] { CreateFolderPath(""); }), 87u);
  EXPECT_EQ(RaisedCode([] { CreateFolderPath("Q:\\"); }), 15u);
  EXPECT_EQ(RaisedCode([] { CreateFolderPath("Q:\\folder\\sub"); }), 15u) << "nothing is made for a Windows drive";
  WriteFile(P("file"), "x");
  // A parent that is a file gives 3, unlike the 15 for a drive path and the 87 for an empty one.
  EXPECT_EQ(RaisedCode([&] { CreateFolderPath(P("file/sub")); }), 3u);

  std::string deep = kiv::testing::MakeDeepFolder(fTemp.Path()) + "/x/y";
  CreateFolderPath(deep);
  EXPECT_TRUE(FolderExists(deep));
}

TEST_F(FilesDirectoryTest, TemplateFoldersLendTheirDatesAndPermissions) {
  mkdir(P("model").c_str(), 0755);
  // The mode differs from the 0755 of the other folders, so a copied permission can be told from a
  // default one.
  mkdir(P("model/inner").c_str(), 0750);
  timespec old[2] = {{1300000000, 0}, {1300000000, 0}};
  utimensat(AT_FDCWD, P("model/inner").c_str(), old, 0);
  mkdir(P("copy").c_str(), 0755);
  timespec parentTimes[2] = {{1200000000, 0}, {1200000000, 0}};
  // Creating an entry changes the modification time of its parent. An old time set just before the
  // call shows whether the function restores it.
  utimensat(AT_FDCWD, P("copy").c_str(), parentTimes, 0);

  CreateFolderPathFromTemplate(P("copy/inner"), P("model/inner"), FolderTemplate::CopyDates | FolderTemplate::CopySecurity);
  struct stat st {};
  ASSERT_EQ(stat(P("copy/inner").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000) << "the template's dates";
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "the template's permissions";
  ASSERT_EQ(stat(P("copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000) << "the parent's dates are put back";

  // With no flags the template's dates must not be taken over, and the missing parent "plain" is
  // made on the way.
  CreateFolderPathFromTemplate(P("plain/inner"), P("model/inner"), 0);
  ASSERT_EQ(stat(P("plain/inner").c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, 1300000000);
}

TEST_F(FilesDirectoryTest, TreeDeleteNeverFollowsLinksOutOfTheTree) {
  std::string outside = P("outside");
  mkdir(outside.c_str(), 0755);
  WriteFile(outside + "/precious", "keep");
  std::string tree = P("tree");
  mkdir(tree.c_str(), 0755);
  mkdir((tree + "/sub").c_str(), 0755);
  WriteFile(tree + "/sub/f", "x");
  WriteFile(tree + "/readonly", "x");
  // Deleting an entry needs write permission on its folder, not on the file, so a read-only file
  // must not stop the deletion.
  chmod((tree + "/readonly").c_str(), 0444);
  // One link to a folder and one to a file, at different depths: a deletion that followed either
  // would reach "precious".
  symlink(outside.c_str(), (tree + "/sub/folderlink").c_str());
  symlink((outside + "/precious").c_str(), (tree + "/filelink").c_str());
  // The deletion also has to get through a chain of folders whose full path no single call
  // accepts.
  std::string deep = kiv::testing::MakeDeepFolder(tree + "/sub");
  WriteFile(tree + "/sub/marker", "x");

  EXPECT_EQ(TryDeleteDirectory(tree, false), 0u);
  EXPECT_FALSE(Present(tree));
  EXPECT_TRUE(Present(outside + "/precious"));

  // A link given as the tree itself goes as a link.
  symlink(outside.c_str(), P("rootlink").c_str());
  EXPECT_EQ(TryDeleteDirectory(P("rootlink"), true), 0u);
  EXPECT_FALSE(Present(P("rootlink")));
  EXPECT_TRUE(Present(outside + "/precious"));

  // A missing folder is an error here, with code 2, while TryDeleteFolder reports 0 for one.
  EXPECT_EQ(TryDeleteDirectory(P("missing"), false), 2u);
  WriteFile(P("file"), "x");
  EXPECT_EQ(TryDeleteDirectory(P("file"), false), 267u);
}

TEST_F(FilesDirectoryTest, SystemFoldersNeedTheCallersConfirmation) {
  std::string home = P("home");
  mkdir(home.c_str(), 0755);
  WriteFile(home + "/document", "x");
  THomeOverride override(home);
  // The refusals below mean something only if the folder counts as protected, so the test stops
  // here if it does not.
  ASSERT_TRUE(IsProtectedFolder(home));

  EXPECT_EQ(TryDeleteDirectory(home, true), 1223u) << "unattended: refused";
  std::string asked;
  // A callback that answers false gives the same code as having no callback. Only an answer of
  // true, further below, lets the deletion run.
  EXPECT_EQ(TryDeleteDirectory(home, true,
                               [&](const std::string& pCaption, const std::string& pText) {
                                 asked = pCaption + "|" + pText;
                                 return false;
                               }),
            1223u);
  EXPECT_TRUE(Present(home + "/document")) << "nothing is deleted before the answer";
  EXPECT_EQ(asked, "Confirm Delete Operation|You are trying to delete the system folder \"" + home +
                       "\"!\r\n\r\nAre you sure you want to proceed?");

  EXPECT_EQ(TryDeleteDirectory(home, true, [](const std::string&, const std::string&) { return true; }), 0u);
  EXPECT_FALSE(Present(home));
}

TEST_F(FilesDirectoryTest, ProtectedFolders) {
  // The rows cover a trailing slash, a ".." that must be resolved before the comparison, and a
  // missing entry below /usr/lib, which shows that protection does not pass to each path below a
  // protected folder.
  struct Case {
    std::string Path;
    bool Protected;
  } cases[] = {
      {"/", true},          {"/etc", true},        {"/usr/", true},           {"/usr/lib", true},
      {"/var/lib", true},   {"/etc/../usr", true}, {"/usr/lib/x-none-such", false}, {fTemp.Path(), false},
      {"C:\\Windows", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProtectedFolder(c.Path), c.Protected) << c.Path;
}

TEST_F(FilesDirectoryTest, DeleteFolderWalksUpWhileParentsAreEmpty) {
  std::string home = P("home");
  THomeOverride override(home);
  CreateFolderPath(home + "/a/b/c");
  // The result counts the removed folders. The walk up ends at home because HOME points there,
  // although home is empty by then.
  EXPECT_EQ(DeleteFolder(home + "/a/b/c", true), 3) << "c, b and a; the home folder stays";
  EXPECT_TRUE(Present(home));
  EXPECT_EQ(RaisedCode([&] { DeleteFolder(home, false); }), 1223u) << "not even when it is empty";
  EXPECT_TRUE(Present(home));

  CreateFolderPath(P("x/y/z"));
  WriteFile(P("x/file"), "x");
  int count = 0;
  EXPECT_EQ(TryDeleteFolder(P("x/y/z"), true, count), 0u);
  // z and y are removed; x still holds a file, which ends the walk without an error. Asked for
  // directly in the next call, the same x gives 145.
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(Present(P("x/file")));
  EXPECT_EQ(TryDeleteFolder(P("x"), false, count), 145u);
  EXPECT_EQ(TryDeleteFolder(P("gone"), false, count), 0u) << "an entry already gone counts as removed";

  symlink(P("x").c_str(), P("link").c_str());
  // Only the link is removed and counted; the folder it points to keeps its file.
  EXPECT_EQ(DeleteFolder(P("link"), false), 1);
  EXPECT_TRUE(Present(P("x/file")));
}

TEST_F(FilesDirectoryTest, FolderTests) {
  mkdir(P("onlyfolders").c_str(), 0755);
  mkdir(P("onlyfolders/sub").c_str(), 0755);
  mkdir(P("empty").c_str(), 0755);
  mkdir(P("withfile").c_str(), 0755);
  WriteFile(P("withfile/f"), "x");
  symlink(P("empty").c_str(), P("folderlink").c_str());

  // With true only files count, so a folder holding just a subfolder gives 0. The result has three
  // values: 0 for no entries, 1 for some, and 2 when the folder is missing or the path empty. It
  // must not be used as a plain yes or no.
  EXPECT_EQ(FolderHasEntries(P("onlyfolders"), true), 0);
  EXPECT_EQ(FolderHasEntries(P("onlyfolders"), false), 1);
  EXPECT_EQ(FolderHasEntries(P("empty"), false), 0);
  EXPECT_EQ(FolderHasEntries(P("withfile"), true), 1);
  EXPECT_EQ(FolderHasEntries(P("missing"), false), 2);
  EXPECT_EQ(FolderHasEntries("", false), 2);

  EXPECT_TRUE(FolderExists(P("folderlink")));
  EXPECT_FALSE(FolderExists(P("withfile/f")));
  EXPECT_FALSE(FolderExists(""));
  EXPECT_TRUE(IsDirectoryPath(P("empty")));
  EXPECT_EQ(GetFolderAccessError(P("empty")), 0u);
  EXPECT_EQ(GetFolderAccessError(P("missing")), 3u);
  EXPECT_FALSE(IsOnOpticalDrive(P("empty")));
}

TEST_F(FilesDirectoryTest, ListingsDescendIntoEveryRealFolder) {
  CreateFolderPath(P("root/photos/2020"));
  WriteFile(P("root/b.txt"), "x");
  WriteFile(P("root/a.log"), "x");
  WriteFile(P("root/photos/2020/c.txt"), "x");
  WriteFile(P("root/photos/d.jpg"), "x");
  CreateFolderPath(P("elsewhere"));
  WriteFile(P("elsewhere/e.txt"), "x");
  symlink(P("elsewhere").c_str(), P("root/link").c_str());

  using Names = std::vector<std::string>;
  // The flags stand for full paths, descent into subfolders, and folders in the result. The
  // pattern filters what is listed, not where the search goes: "photos" does not match *.txt, yet
  // c.txt below it is found. e.txt is absent because the link is not entered.
  EXPECT_EQ(GetDirectoryListing(P("root/*.txt"), false, true, false), (Names{"b.txt", "c.txt"}));
  EXPECT_EQ(GetDirectoryListing(P("root"), false, false, true), (Names{"a.log", "b.txt", "link", "photos"}));
  // The comparison includes the order, which is by full path, so a folder comes directly before
  // its contents.
  EXPECT_EQ(GetDirectoryListing(P("root/"), true, true, true),
            (Names{P("root/a.log"), P("root/b.txt"), P("root/link"), P("root/photos"), P("root/photos/2020"),
                   P("root/photos/2020/c.txt"), P("root/photos/d.jpg")}));
  EXPECT_TRUE(GetDirectoryListing(P("missing/*"), true, true, true).empty());
  // Only direct subfolders are listed, without 2020, and a link to a folder counts as one.
  EXPECT_EQ(GetSubFolderList(P("root"), false), (Names{"link", "photos"}));
  EXPECT_EQ(GetSubFolderList(P("root"), true), (Names{P("root/link"), P("root/photos")}));
}

TEST_F(FilesDirectoryTest, CompressionWhereTheFileSystemHasIt) {
  CreateFolderPath(P("c/sub"));
  WriteFile(P("c/sub/f"), std::string(100000, 'a'));
  uint32_t code = RaisedCode([&] { SetFolderCompression(P("c"), false, true); });
  // Whether compression works depends on the file system below the temporary folder, so success
  // and 50 are both accepted. A missing folder must give 2 in either case.
  EXPECT_TRUE(code == 0 || code == 50) << code;
  EXPECT_EQ(RaisedCode([&] { SetFolderCompression(P("missing"), false, true); }), 2u);
}
