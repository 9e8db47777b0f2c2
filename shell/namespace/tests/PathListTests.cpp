/*
 * Checks how a sorted, duplicate-free path list normalises, orders and announces its entries, and
 * what the static path helpers of that list and of the selection list answer. List cases build a
 * small list in memory and compare its whole vector, so one expectation covers both content and
 * order. A recorder hooked to the list's two callbacks turns notifications into strings that are
 * compared the same way. Cases that need real files make them in a temporary folder local to the
 * test. The others work on text alone, which is why drive and share paths can be tested on a
 * system without them.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
using V = std::vector<std::string>;

namespace {

// Records the list's events as "+path@index" and "-path@index".
struct TEventLog {
  // Both lambdas capture this recorder, so it has to stay at its address for as long as the list
  // can raise events.
  explicit TEventLog(TKivPathList& pList) {
    pList.OnAdd = [this](const std::string& p, int32_t i) { Events.push_back("+" + p + "@" + std::to_string(i)); };
    pList.OnRemove = [this](const std::string& p, int32_t i) { Events.push_back("-" + p + "@" + std::to_string(i)); };
  }
  V Events;
};

} // namespace

TEST(PathList, StoresTheComparisonFormOnce) {
  TKivPathList list;
  // A trailing separator is dropped and drive paths compare without case, so the second Add finds
  // this entry and returns its index. A bare "C:" is stored as "C:\", which sorts before "C:\Temp"
  // and so takes index 0.
  EXPECT_EQ(list.Add("C:\\Temp\\"), 0);
  EXPECT_EQ(list.Add("c:\\temp"), 0);
  EXPECT_EQ(list.Add("C:"), 0);
  // '/' sorts before 'C', hence index 0 again. Slash paths keep their case: "/Data" below becomes
  // a second entry beside "/data".
  EXPECT_EQ(list.Add("/data/"), 0);
  EXPECT_GE(list.Add("/data"), 0);
  list.Add("/Data");
  list.Add("/");
  list.Add("-/neg/");
  // Eight calls leave six entries, since "c:\temp" and the second "/data" were duplicates. The
  // order follows the character codes: '-' before '/', 'D' before 'd'. The first spelling of a
  // duplicate is the one kept.
  EXPECT_EQ(list.ToVector(), (V{"-/neg", "/", "/Data", "/data", "C:\\", "C:\\Temp"}));
  // Lookups normalise their argument as Add does, so case and a trailing separator don't matter
  // for the drive path, while "/DATA" misses "/data".
  EXPECT_EQ(list.IndexOfPath("c:\\TEMP\\"), 5);
  EXPECT_TRUE(list.ContainsPath("/data/"));
  EXPECT_FALSE(list.ContainsPath("/DATA"));
  EXPECT_EQ(list.IndexOf("c:\\temp"), 5);
}

TEST(PathList, EventsFollowInsertionsAndRemovals) {
  TKivPathList list;
  TEventLog log(list);
  list.Add("/c");
  list.Add("/a");
  list.Add("/a/");
  // "/a" sorts before "/c" and is inserted at 0, pushing "/c" to 1. "/a/" is a duplicate and
  // raises no event.
  EXPECT_EQ(log.Events, (V{"+/c@0", "+/a@0"}));
  log.Events.clear();

  // A replacement keeps its place when it sorts there, else it moves.
  EXPECT_EQ(list.Put(1, "/b/"), 1);
  // A replacement is announced as a removal at the old index followed by an insertion at the new
  // one.
  EXPECT_EQ(log.Events, (V{"-/c@1", "+/b@1"}));
  log.Events.clear();
  // The list is "/a", "/b". Taking out "/a" moves "/b" to 0, and "/z" sorts after it, so the
  // result is 1 and not the index passed in.
  EXPECT_EQ(list.Put(0, "/z"), 1);
  EXPECT_EQ(log.Events, (V{"-/a@0", "+/z@1"}));
  EXPECT_EQ(list.ToVector(), (V{"/b", "/z"}));
  log.Events.clear();

  EXPECT_TRUE(list.Remove("/b/"));
  // A path that is not there gives false and no event, which the single logged removal confirms.
  EXPECT_FALSE(list.Remove("/b"));
  EXPECT_EQ(log.Events, (V{"-/b@0"}));
  log.Events.clear();
  list.Add("/q");
  list.Clear();
  // "/q" sorts before the remaining "/z". Clear raises no OnRemove, so a listener that mirrors the
  // list must not count on events alone to learn that it was emptied.
  EXPECT_EQ(log.Events, (V{"+/q@0"}));
  EXPECT_THROW(list.Delete(0), EArgumentOutOfRangeException);
}

TEST(PathList, CheckIfExistsRefusesMissingPaths) {
  TTempFolder tmp;
  TKivPathList list;
  TEventLog log(list);
  list.CheckIfExists = true;
  // -1 means refused: nothing is stored and no event is raised.
  EXPECT_EQ(list.Add(tmp.Path("missing")), -1);
  EXPECT_TRUE(log.Events.empty());
  EXPECT_EQ(list.Add(tmp.Path() + "/"), 0);
  EXPECT_EQ(list[0], tmp.Path());
  // A refused replacement must leave the old entry in place, so -1 from Put does not mean that the
  // slot was emptied.
  EXPECT_EQ(list.Put(0, tmp.Path("missing")), -1);
  EXPECT_EQ(list.ToVector(), (V{tmp.Path()}));
}

TEST(PathList, RangesRemovalsAndContainment) {
  TKivPathList source(V{"/a/x", "/a/y", "/a/z"});
  int marker = 0;
  // "/a/w" sorts to the front, so the source is w, x, y, z with the marker at index 0. Only the
  // marker's address matters here.
  source.AddObject("/a/w", &marker);
  TKivPathList target;
  // The two numbers are the first and the last index, both included: 2 to 1 is an empty range and
  // adds nothing, 0 to 1 adds two paths. With the last index left out, the range runs to the end.
  target.AddRange(source, 2, 1);
  EXPECT_EQ(target.Count(), 0);
  target.AddRange(source, 0, 1);
  EXPECT_EQ(target.ToVector(), (V{"/a/w", "/a/x"}));
  // The object attached to a path travels with it into the other list.
  EXPECT_EQ(target.Objects(0), &marker);
  target.AddRange(source, 2);
  EXPECT_EQ(target.Count(), 4);
  // The source's last index is 3, so 9 is refused with an exception and not cut down to fit.
  EXPECT_THROW(target.AddRange(source, 0, 9), EArgumentOutOfRangeException);

  EXPECT_TRUE(target.AllItemsSubpathOf("/a"));
  EXPECT_TRUE(target.AllItemsSubpathOf("/a/"));
  // "/a/w" does not lie below "/a/x", and one such item is enough for false. An empty list has no
  // item that could fail and answers true.
  EXPECT_FALSE(target.AllItemsSubpathOf("/a/x"));
  EXPECT_FALSE(target.AllItemsSubpathOf("/A"));
  EXPECT_TRUE(TKivPathList().AllItemsSubpathOf("/a"));
  EXPECT_TRUE(TKivPathList(V{"C:\\A\\x"}).AllItemsSubpathOf("c:\\a"));

  // False reports that at least one path was not found, yet the paths that were found are still
  // removed: x and y are gone afterwards.
  EXPECT_FALSE(target.Remove(V{"/a/x", "/a/missing", "/a/y"}));
  EXPECT_EQ(target.ToVector(), (V{"/a/w", "/a/z"}));
  EXPECT_TRUE(target.Remove(V{"/a/w", "/a/z"}));
  EXPECT_EQ(target.Count(), 0);
}

TEST(PathList, DelimitedTextAndNetworkPaths) {
  // Parts are split at ';' without trimming, so " /c" keeps its leading space, and the space sorts
  // it to the front.
  TKivPathList list(std::string_view("/b;/a; /c"));
  EXPECT_EQ(list.ToVector(), (V{" /c", "/a", "/b"}));
  EXPECT_EQ(list.GetDelimitedText(), " /c;/a;/b");
  // A path that contains the delimiter must survive being written and read back as one entry, so
  // the text form has to mark such a semicolon in a way the constructor understands.
  list.Add("/semi;colon");
  EXPECT_EQ(TKivPathList(std::string_view(list.GetDelimitedText())).ToVector(), list.ToVector());

  EXPECT_FALSE(list.ContainsNetworkPath());
  list.Add("\\\\srv\\sh");
  EXPECT_TRUE(list.ContainsNetworkPath());
  list.Remove("\\\\srv\\sh");
  // The answer stays true after the share path is removed. It tells that the list has held a
  // network path, not that it holds one now.
  EXPECT_TRUE(list.ContainsNetworkPath());
}

TEST(PathList, StringPointerIsZeroSeparated) {
  TKivPathList list(V{"b", "a"});
  // The explicit length is needed because a view made from the literal alone would stop at the
  // first zero. Each item is followed by a zero and one more ends the list: 2 + 2 + 1 = 5 units.
  EXPECT_EQ(list.StringPointer(), std::u16string_view(u"a\0b\0\0", 5));
  list.Add("/é");
  // Lengths count UTF-16 units, not UTF-8 bytes: "/é" is 2 units, so 3 + 2 + 2 + 1 = 8. The text
  // must also be built anew after the Add, since the first call has already produced one.
  EXPECT_EQ(list.StringPointer(), std::u16string_view(u"/é\0a\0b\0\0", 8));
  // Even an empty list yields the closing zero.
  EXPECT_EQ(TKivPathList().StringPointer(), std::u16string_view(u"\0", 1));
}

TEST(PathList, WideStringBuilderGrowsForLongStrings) {
  TWideStringBuilder builder;
  builder.IncludeTrailingZeroCharacter = true;
  std::string huge(700000, 'x');
  builder.Append(huge);
  builder.Append(V{"a", "b"});
  // Size counts bytes and includes the closing zero: 700000 + 1 + 2 + 2 + 1 = 700006 units, so
  // 1400012 bytes.
  EXPECT_EQ(builder.Size(), static_cast<int32_t>((huge.size() + 1 + 2 + 2 + 1) * 2));
  EXPECT_EQ(builder.Text().substr(huge.size()), std::u16string_view(u"\0a\0b\0\0", 6));

  // Without the trailing-zero flag the pieces join directly. The buffer still ends in a zero at
  // index 4, which Text leaves out.
  TWideStringBuilder joined;
  joined.Append("ab");
  joined.Append("cd");
  EXPECT_EQ(joined.Text(), u"abcd");
  EXPECT_EQ(joined.StringPointer()[4], u'\0');
}

TEST(PathListTests, UncForms) {
  struct TCase {
    std::string Path;
    bool Unc, Server;
  };
  // The two flags are the expected IsUNCPath and IsUncServer. A bare server name is a server but
  // no UNC path until a separator follows it, and a share name after that ends its being a server.
  // The long form's "UNC" is matched without case, while a wildcard in the name or forward slashes
  // rule out both answers.
  for (const auto& c : std::vector<TCase>{{"\\\\srv", false, true},
                                          {"\\\\srv\\", true, true},
                                          {"\\\\srv\\sh", true, false},
                                          {"\\\\?\\UNC\\srv\\sh", true, false},
                                          {"\\\\?\\unc\\s", true, false},
                                          {"\\\\?\\UNC", false, false},
                                          {"\\\\?\\C:\\x", false, false},
                                          {"\\\\srv*", false, false},
                                          {"\\\\", false, false},
                                          {"\\x", false, false},
                                          {"//srv/sh", false, false}}) {
    EXPECT_EQ(TKivPathList::IsUNCPath(c.Path), c.Unc) << c.Path;
    EXPECT_EQ(TKivPathList::IsUncServer(c.Path), c.Server) << c.Path;
  }
}

TEST(PathListTests, SubPathsRootsAndSplitting) {
  // A path is not below itself, and "C:\AB" only shares its text with "C:\A": a separator has to
  // follow the parent. The root "/" brings that separator along.
  EXPECT_FALSE(TKivPathList::IsSubPathOf("C:\\A", "C:\\A"));
  EXPECT_FALSE(TKivPathList::IsSubPathOf("C:\\A", "C:\\AB"));
  EXPECT_TRUE(TKivPathList::IsSubPathOf("C:\\A", "c:\\a\\b"));
  EXPECT_FALSE(TKivPathList::IsSubPathOf("/a", "/A/b"));
  EXPECT_TRUE(TKivPathList::IsSubPathOf("/", "/a"));
  EXPECT_FALSE(TKivPathList::IsSubPathOf("/a", ""));

  EXPECT_TRUE(TKivPathList::ShareSameRoot({}));
  EXPECT_TRUE(TKivPathList::ShareSameRoot({"C:\\a", "c:\\b"}));
  // The root of a share path includes the share, so s1 and s2 differ although the server is the
  // same. Relative paths have no root: they agree among themselves but not with a drive path.
  EXPECT_FALSE(TKivPathList::ShareSameRoot({"\\\\srv\\s1\\a", "\\\\srv\\s2"}));
  EXPECT_TRUE(TKivPathList::ShareSameRoot({"/a", "/b"}));
  EXPECT_FALSE(TKivPathList::ShareSameRoot({"rel", "C:\\a", "c:\\b"}));
  EXPECT_TRUE(TKivPathList::ShareSameRoot({"rel", "other"}));

  std::string folder = "stale";
  EXPECT_EQ(TKivPathList::SplitPath("C:\\dir\\file.txt", folder), "file.txt");
  EXPECT_EQ(folder, "C:\\dir\\");
  // A name without a folder part must clear the output argument, which still holds the previous
  // call's folder.
  EXPECT_EQ(TKivPathList::SplitPath("file", folder), "file");
  EXPECT_EQ(folder, "");
  // In a slash path a colon is an ordinary character, while in "C:x" it ends the folder part.
  EXPECT_EQ(TKivPathList::SplitPath("/a/b:c", folder), "b:c");
  EXPECT_EQ(folder, "/a/");
  EXPECT_EQ(TKivPathList::SplitPath("C:x", folder), "x");
  EXPECT_EQ(folder, "C:");

  // Empty parts are dropped, so neither ";;" nor the closing ";" adds an entry. The delimiter is
  // matched as a whole string, as the next case with "::" shows.
  EXPECT_EQ(TKivPathList::SplitPathByDelimiter("a;;b;", ";"), (V{"a", "b"}));
  EXPECT_EQ(TKivPathList::SplitPathByDelimiter("a::b::c", "::"), (V{"a", "b", "c"}));
  EXPECT_TRUE(TKivPathList::IsFolderClassId("::{20D04FE0}"));
  EXPECT_FALSE(TKivPathList::IsFolderClassId(":{x"));
  EXPECT_TRUE(TKivPathList::IsUSBDevicePath("\\\\?\\USB#VID_1234"));
  EXPECT_FALSE(TKivPathList::IsUSBDevicePath("\\\\?\\C:\\"));
  EXPECT_TRUE(TKivPathList::StartsWithDriveLetter("z:"));
  EXPECT_FALSE(TKivPathList::StartsWithDriveLetter("1:"));
}

TEST(PathListTests, ShortcutsAreSymbolicLinks) {
  TTempFolder tmp;
  std::filesystem::create_directory(tmp.Path("target"));
  // A relative target is resolved against the folder of the link and its ".." is folded, so both
  // links give the same absolute path.
  ASSERT_EQ(symlink("target/../target", tmp.Path("relative").c_str()), 0);
  ASSERT_EQ(symlink(tmp.Path("target").c_str(), tmp.Path("absolute").c_str()), 0);
  EXPECT_EQ(TKivPathList::GetShortcutTarget(tmp.Path("relative")), tmp.Path("target"));
  EXPECT_EQ(TKivPathList::GetShortcutTarget(tmp.Path("absolute")), tmp.Path("target"));
  // A path that is no symbolic link gives an empty string, and so does a name that merely ends in
  // ".lnk".
  EXPECT_EQ(TKivPathList::GetShortcutTarget(tmp.Path("target")), "");
  EXPECT_EQ(TKivPathList::GetShortcutTarget("C:\\link.lnk"), "");
  std::string path = "/opt/x";
  TKivPathList::AdaptPathOnWow64Systems(path);
  EXPECT_EQ(path, "/opt/x");
}

TEST(SelectionListFiles, FoldersAndFiles) {
  TTempFolder tmp;
  EXPECT_TRUE(TKivSelectionList::ForceDirectories(tmp.Path("a/b/c/")));
  EXPECT_TRUE(TKivSelectionList::IsFolder(tmp.Path("a/b/c")));
  // A folder that already exists counts as success. A file in the way, as "a/f" below, makes the
  // call answer false.
  EXPECT_TRUE(TKivSelectionList::ForceDirectories(tmp.Path("a/b/c")));
  EXPECT_TRUE(TKivSelectionList::CreateFile(tmp.Path("a/f")));
  EXPECT_FALSE(TKivSelectionList::ForceDirectories(tmp.Path("a/f/g")));

  tmp.MakeFile("kept", "content");
  // An existing file is refused and must not be truncated, so its content is read back.
  EXPECT_FALSE(TKivSelectionList::CreateFile(tmp.Path("kept")));
  std::ifstream in(tmp.Path("kept"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");

  EXPECT_TRUE(TKivSelectionList::IsFile(tmp.Path("a/f")));
  EXPECT_FALSE(TKivSelectionList::IsFile(tmp.Path("a")));
  EXPECT_FALSE(TKivSelectionList::IsFolder(tmp.Path("a/f")));
  EXPECT_FALSE(TKivSelectionList::IsFolder(tmp.Path("missing")));
  EXPECT_FALSE(TKivSelectionList::IsFolder(""));
  EXPECT_TRUE(TKivSelectionList::IsFolder("/"));
  // A drive root passes by its form even though no such drive exists here, while a folder below it
  // has to exist.
  EXPECT_TRUE(TKivSelectionList::IsFolder("X:\\"));
  EXPECT_FALSE(TKivSelectionList::IsFolder("X:\\a"));
  try {
    // FAIL leaves the test if nothing is thrown. The try block is used because the message is
    // checked and not just the type.
    TKivSelectionList::ForceDirectories("");
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "KivForceDirectories() cannot be called with an empty path.");
  }
}

TEST(SelectionListFiles, TextRoutines) {
  // The parent keeps its trailing separator, and one at the end of the input is ignored first. A
  // single relative name has no parent and gives an empty string.
  EXPECT_EQ(TKivSelectionList::GetParentPathFromPath("/a/b/"), "/a/");
  EXPECT_EQ(TKivSelectionList::GetParentPathFromPath("/a"), "/");
  EXPECT_EQ(TKivSelectionList::GetParentPathFromPath("C:\\a\\b"), "C:\\a\\");
  EXPECT_EQ(TKivSelectionList::GetParentPathFromPath("a"), "");
  EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath("C:\\x\\"), "\\\\?\\C:\\x");
  EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath("C:"), "\\\\?\\C:");
  // A share path trades its two leading backslashes for the long UNC prefix. A path that already
  // has the prefix must not get a second one, and a slash path just loses its trailing slash,
  // except for the root itself.
  EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath("\\\\srv\\sh\\"), "\\\\?\\UNC\\srv\\sh");
  EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath("\\\\?\\C:\\x"), "\\\\?\\C:\\x");
  EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath("/a/"), "/a");
  EXPECT_EQ(TKivSelectionList::GetUnicodeAPICallPath("/"), "/");
  EXPECT_TRUE(TKivSelectionList::IsFolderToIgnore(".."));
  EXPECT_FALSE(TKivSelectionList::IsFolderToIgnore("..."));
}
