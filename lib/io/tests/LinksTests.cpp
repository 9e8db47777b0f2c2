/*
 * Checks reparse tags, link targets and the making of links, from raw NTFS bytes to real links on
 * disk. ReparseData builds the byte buffers for the parser tests, while the fixture tests make
 * links with symlink() or TFile and read them back. Reading a target reports failure through empty
 * text plus the last error, so both are checked together. The resolution cache is shared by all
 * calls that ask for it and outlives a change on disk.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "shell/namespace/Kiv.Shell.Errors.h"

#include <gtest/gtest.h>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::TTempFolder;
using kiv::testing::WriteFile;

namespace {

// Gives the link tests their own suite name over the shared temporary folder.
class LinksTest : public kiv::testing::TFolderTest {};

// NTFS reparse data: tag, data length, reserved, then substitute and print name fields and the
// path buffer; symbolic links carry four bytes of flags before the buffer.
std::vector<uint8_t> ReparseData(uint32_t pTag, const std::u16string& pSubstitute, bool pWithFlags) {
  std::vector<uint8_t> d;
  // Writes the low byte first, the byte order of NTFS, whatever the byte order of the machine.
  auto put16 = [&](uint16_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(static_cast<uint16_t>(v));
    put16(static_cast<uint16_t>(v >> 16));
  };
  put32(pTag);
  put16(0);
  put16(0);
  put16(0);
  put16(static_cast<uint16_t>(pSubstitute.size() * 2));
  put16(static_cast<uint16_t>(pSubstitute.size() * 2));
  put16(0);
  if (pWithFlags) put32(0);
  for (char16_t c : pSubstitute) put16(c);
  // The terminating null is not part of the length written above.
  put16(0);
  return d;
}

} // namespace

TEST(LinksTags, NamesAndKindsOfReparseTags) {
  // The Microsoft flag is the top bit of the tag: 0x9000001B has it and counts as Microsoft's
  // although it has no name here, while 0x12345678 does not. Tags without a name are printed as $
  // and eight hex digits.
  struct Case {
    uint32_t Tag;
    const char* Name;
    bool Microsoft, Cloud, Container;
  } cases[] = {
      {0xA0000003u, "IO_REPARSE_TAG_MOUNT_POINT", true, false, false},
      {0xA000000Cu, "IO_REPARSE_TAG_SYMLINK", true, false, false},
      {0x80000013u, "IO_REPARSE_TAG_DEDUP", true, false, false},
      {0x9000001Au, "IO_REPARSE_TAG_CLOUD", true, true, false},
      {0x9000F01Au, "IO_REPARSE_TAG_CLOUD_F", true, true, false},
      {0x80000021u, "IO_REPARSE_TAG_ONEDRIVE", true, true, false},
      {0x80000018u, "IO_REPARSE_TAG_WCI", true, false, true},
      {0xA0001027u, "IO_REPARSE_TAG_WCI_LINK_1", true, false, true},
      {0xA0000028u, "IO_REPARSE_TAG_DATALESS_CIM", true, false, false},
      {0x12345678u, "$12345678", false, false, false},
      {0x9000001Bu, "$9000001B", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ReparseTagToString(c.Tag), c.Name);
    EXPECT_EQ(IsMicrosoftReparseTag(c.Tag), c.Microsoft);
    EXPECT_EQ(IsCloudReparseTag(c.Tag), c.Cloud);
    EXPECT_EQ(IsContainerReparseTag(c.Tag), c.Container);
  }
  EXPECT_EQ(LinkTypeToString(TLinkType::ltShortCut), "shortcut");
  // 9 lies outside the named kinds and must still give a text.
  EXPECT_EQ(LinkTypeToString(static_cast<TLinkType>(9)), "unknown");
}

TEST(LinksTags, TargetsOfNtfsReparseData) {
  auto target = [](const std::vector<uint8_t>& d) { return ReparseDataTarget(d.data(), d.size()); };
  EXPECT_EQ(target(ReparseData(IO_REPARSE_TAG_MOUNT_POINT, u"\\??\\C:\\Target", false)), "C:\\Target");
  EXPECT_EQ(target(ReparseData(IO_REPARSE_TAG_MOUNT_POINT, u"\\??\\Global\\D:\\x", false)), "D:\\x");
  EXPECT_EQ(target(ReparseData(IO_REPARSE_TAG_SYMLINK, u"\\??\\C:\\Über", true)), "C:\\Über");
  EXPECT_EQ(target(ReparseData(IO_REPARSE_TAG_DEDUP, u"\\??\\C:\\x", false)), "");
  EXPECT_EQ(target(ReparseData(0x12345678u, u"C:\\x", false)), "") << "not a Microsoft tag";
  EXPECT_EQ(target(ReparseData(IO_REPARSE_TAG_MOUNT_POINT, u"", false)), "");
  std::vector<uint8_t> cut = ReparseData(IO_REPARSE_TAG_MOUNT_POINT, u"\\??\\C:\\Target", false);
  // The fields before the name take 16 bytes, so 20 leave room for two characters, while the
  // length field still says 26. The parser has to compare the two before it reads.
  cut.resize(20);
  EXPECT_EQ(target(cut), "") << "fewer bytes than the name claims";
  EXPECT_EQ(ReparseDataTarget(nullptr, 0), "");
}

TEST_F(LinksTest, TagsOfLinksMountPointsAndPlainEntries) {
  WriteFile(P("f"), "x");
  symlink("f", P("link").c_str());
  mkdir(P("dir").c_str(), 0755);
  EXPECT_EQ(TFile::GetReparseTag(P("link")), IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(TFile::GetReparseTag("/"), IO_REPARSE_TAG_MOUNT_POINT);
  EXPECT_EQ(TFile::GetReparseTag(P("f")), 0u);
  EXPECT_EQ(TFile::GetReparseTag(P("dir")), 0u);
  // A missing entry gives 0, the same as an entry without a tag, so 0 alone does not prove that
  // the path exists.
  EXPECT_EQ(TFile::GetReparseTag(P("missing")), 0u);
  EXPECT_EQ(TFile::GetReparseTagFromFindData(P("link")), IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(TFile::GetReparseTagFromFindData(P("f")), 0u);
}

TEST_F(LinksTest, ResolutionGivesTheLinkTextOrTellsWhyNot) {
  WriteFile(P("f"), "x");
  symlink("f", P("relative").c_str());
  symlink(P("f").c_str(), P("absolute").c_str());
  // 1001 characters in all, so a read into a small fixed buffer would cut the target.
  std::string longTarget = "/" + std::string(1000, 'l');
  symlink(longTarget.c_str(), P("long").c_str());

  EXPECT_EQ(TFile::GetLinkTarget(P("relative"), false), "f");
  // Success sets the last error to 0, which lets callers tell it from the failures below.
  EXPECT_EQ(GetLastOSError(), 0u);
  EXPECT_EQ(TFile::GetLinkTarget(P("absolute"), false), P("f"));
  EXPECT_EQ(TFile::GetLinkTarget(P("long"), false), longTarget);
  EXPECT_EQ(TFile::GetLinkTarget(P("f"), false), "");
  EXPECT_EQ(GetLastOSError(), 4390u) << "no link";
  EXPECT_EQ(TFile::GetLinkTarget(P("missing"), false), "");
  EXPECT_EQ(GetLastOSError(), 2u);
  EXPECT_EQ(TFile::GetLinkTarget("C:\\link", false), "");
  EXPECT_EQ(GetLastOSError(), 3u);
}

TEST_F(LinksTest, TheCacheAnswersRepeatedQueriesAlike) {
  WriteFile(P("f"), "x");
  symlink("f", P("link").c_str());
  EXPECT_EQ(TFile::ResolveLinkTarget(P("link"), false, true), "f");
  // The link is replaced behind the back of the cache. The cached query still says "f", and only
  // the one with false as last argument reads the disk and finds "g".
  unlink(P("link").c_str());
  symlink("g", P("link").c_str());
  EXPECT_EQ(TFile::ResolveLinkTarget(P("link"), false, true), "f") << "answered from the cache";
  EXPECT_EQ(TFile::ResolveLinkTarget(P("link"), false, false), "g");
  TFile::ResolveLinkTarget(P("f"), false, true);
  TLinkResolutionResult cached;
  ASSERT_TRUE(TFile::GetLinkResolutionCache()->TryGetValue(P("f"), cached));
  EXPECT_EQ(cached.ErrorCode, 4390u) << "empty results are remembered with their error";
  TFile::ResolveLinkTarget(P("f"), false, true);
  // An answer from the cache also sets the last error again, so a caller cannot tell it from a
  // fresh one.
  EXPECT_EQ(GetLastOSError(), 4390u);
}

TEST_F(LinksTest, CreatingLinksOfEachKind) {
  WriteFile(P("target"), "payload");
  TFile::CreateHardLink(P("hard"), P("target"));
  EXPECT_EQ(TFile::GetLinkCount(P("target"), 0), 2u);
  mkdir(P("dir").c_str(), 0755);
  // Hard links to folders are refused with a code of their own, 336.
  EXPECT_EQ(RaisedCode([&] { TFile::CreateHardLink(P("dirlink"), P("dir")); }), 336u);
  EXPECT_EQ(RaisedCode([&] { TFile::CreateHardLink(P("hard"), P("target")); }), 183u);
  EXPECT_EQ(RaisedCode([&] { TFile::CreateHardLink(P("x"), P("none")); }), 2u);

  TFile::CreateSymbolicLink(P("sym"), "target", false);
  EXPECT_EQ(TFile::GetLinkTarget(P("sym"), false), "target");

  // CreateLink takes the kind by reference, and with ltAuto it stores the kind it really made, so
  // a variable is needed.
  TLinkType kind = TLinkType::ltShortCut;
  TFile::CreateLink(P("short"), P("target"), kind, false);
  EXPECT_EQ(TFile::GetLinkTarget(P("short.lnk"), true), P("target")) << "a shortcut is a link with its extension";
  TFile::CreateLink(P("short"), P("dir"), kind, false);
  EXPECT_EQ(TFile::GetLinkTarget(P("short.lnk"), true), P("dir")) << "an older shortcut is replaced";

  kind = TLinkType::ltAuto;
  TFile::CreateLink(P("auto"), P("target"), kind, false);
  // Both paths are on one volume, so the automatic choice is a hard link.
  EXPECT_EQ(kind, TLinkType::ltHardLink);

  kind = TLinkType::ltNone;
  EXPECT_THROW(TFile::CreateLink(P("none"), P("target"), kind, false), EUnknownEnumException);

  WriteFile(P("tool.com"), "MZ");
  // A .com target gets the extension .pif appended to the full name, and the result is a regular
  // file.
  TFile::CreateShortcut(P("program.com"), P("tool.com"));
  EXPECT_EQ(TFile::GetAttributes(P("program.com.pif")), faAttr::Archive) << "a copy, not a link";
  // A shortcut made as a link has no place for arguments, so they are refused with 50 rather than
  // dropped.
  EXPECT_EQ(RaisedCode([&] { TFile::CreateShortcut(P("withargs"), P("target"), "-x"); }), 50u);
  // 300 characters exceed the 255 bytes Linux allows for one name.
  EXPECT_EQ(RaisedCode([&] { TFile::CreateShortcut(P(std::string(300, 's')), P("target")); }), 111u);
}

TEST_F(LinksTest, AutomaticLinksFallBackAcrossVolumes) {
  struct stat here {}, shm {};
  // Hard links cannot cross file systems, so the fallback shows only when the two folders have
  // different device numbers.
  if (stat("/dev/shm", &shm) != 0 || stat(fTemp.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second volume to link across";
  TTempFolder other("/dev/shm");
  ASSERT_TRUE(other.Valid());
  WriteFile(other / "target", "x");
  // A date far in the past, so a link just made cannot carry it by chance.
  timespec old[2] = {{1100000000, 0}, {1100000000, 0}};
  utimensat(AT_FDCWD, (other / "target").c_str(), old, 0);
  TLinkType kind = TLinkType::ltAuto;
  TFile::CreateLink(P("auto"), other / "target", kind, true);
  EXPECT_EQ(kind, TLinkType::ltSymbolicLink);
  struct stat link {};
  // lstat() is needed because stat() would follow the link and report the target's own date, which
  // would match in any case.
  ASSERT_EQ(lstat(P("auto").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(link.st_mtim.tv_sec, 1100000000) << "the link carries the target's dates";
}

// Names already ending in .lnk, .url or .pif stay unchanged in any case. Otherwise the extension
// is appended and not exchanged, so "a.exe" becomes "a.exe.lnk".
TEST(LinksNames, ShortcutFileNames) {
  EXPECT_EQ(TFile::GetShortcutFileName("/d/a.LNK"), "/d/a.LNK");
  EXPECT_EQ(TFile::GetShortcutFileName("/d/a.url"), "/d/a.url");
  EXPECT_EQ(TFile::GetShortcutFileName("/d/a.pif"), "/d/a.pif");
  EXPECT_EQ(TFile::GetShortcutFileName("/d/a.com"), "/d/a.com.pif");
  EXPECT_EQ(TFile::GetShortcutFileName("/d/a.exe"), "/d/a.exe.lnk");
  EXPECT_EQ(TFile::GetShortcutFileName("/d/a"), "/d/a.lnk");
}
