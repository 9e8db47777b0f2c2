// The icons and type names of a real temporary tree (a PNG, a PDF, a text file and a folder) from
// the MIME database and the installed icon theme, at the lists' sizes and with emblems.
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QIcon>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace kiv;
using S = TKivImageListSize;

// Gives each test its own temporary tree, since the test framework constructs a new fixture every
// time. The tests turn a path, extension or item into an icon index through static lookups, then
// use that index to fetch pictures from lists of several sizes. They run only where the icon theme
// has a folder icon.
class SystemImageList : public ::testing::Test {
protected:
  // The theme is set up before it is asked for the folder icon, because the question goes to the
  // current theme. A skip here also keeps the test body from running.
  void SetUp() override {
    TKivIcons::InitializeTheme();
    if (!QIcon::hasThemeIcon("folder")) GTEST_SKIP() << "no icon theme with a folder icon is installed";
    // The signature alone, with no picture data behind it: these tests need the file's type, not
    // its content.
    fTree.Write("photo.png", "\x89PNG\r\n\x1a\n");
    fTree.Write("paper.pdf", "%PDF-1.4\n");
    fTree.Write("notes.txt", "text\n");
    std::filesystem::create_directory(fTree.File("folder"));
  }
  test::TTempDir fTree{"kiv-icons"};
};

TEST_F(SystemImageList, EachKindOfItemHasItsTypesIconAtEverySize) {
  struct TCase {
    const char* Name;
    const char* IconPrefix;
    const char* TypeName;
  };
  // The icon is given as a prefix because the rest of its name may vary. The folder's empty type
  // name switches off the type check at the end of the loop.
  const TCase cases[] = {{"photo.png", "image-", "PNG image"},
                         {"paper.pdf", "x-office-document", "PDF document"},
                         {"notes.txt", "text-", "plain text document"},
                         {"folder", "folder", ""}};
  // Collects one index per kind. If two kinds shared an entry, the set would hold three values
  // instead of four.
  std::set<int32_t> indexes;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t index = TKivSystemImageList::GetIndexFromPath(fTree.File(c.Name), S::si_Small, false);
    // Fatal, because a negative index would make the name and picture lookups below meaningless.
    ASSERT_GE(index, 0);
    indexes.insert(index);
    // Searching backwards from position 0 can match only at the very start, so 0 means the name
    // begins with the prefix.
    EXPECT_EQ(TKivIconRegistry::IconName(index).rfind(c.IconPrefix, 0), 0u) << TKivIconRegistry::IconName(index);
    // The item by its shell identity gives the same picture.
    EXPECT_EQ(TKivSystemImageList::GetIndexFromItemIdList(TKivItemIdList::CreateSimpleIdList(fTree.File(c.Name)), S::si_Small, false), index);
    // The index obtained for the small size is used in all four lists, so an entry must have the
    // same number at every size.
    for (S size : {S::si_Small, S::si_Large, S::si_ExtraLarge, S::si_Jumbo}) {
      const QPixmap picture = TKivSystemImageList::GetInstance(size).Image(index);
      ASSERT_FALSE(picture.isNull()) << static_cast<int>(size);
      EXPECT_EQ(picture.width(), TKivSystemImageList::DefaultPixels(size));
    }
    if (*c.TypeName) {
      // The extension keeps its dot, as in ".png", and the type lookup takes it in that form.
      const std::string name = std::filesystem::path(c.Name).extension().string();
      EXPECT_STRCASEEQ(TKivSystemImageList::GetFileType(name).c_str(), c.TypeName);
    }
  }
  EXPECT_EQ(indexes.size(), 4u);
  EXPECT_EQ(TKivSystemImageList::GetIndexFromPath(fTree.File("folder"), S::si_Small, false), TKivSystemImageList::GetFolderIconNumber(false));
}

TEST_F(SystemImageList, ExtensionsShareEntriesByTheirExactSpelling) {
  // The leading dot is optional: both spellings must lead to one entry.
  EXPECT_EQ(TKivSystemImageList::GetIndexFromExtension("txt", S::si_Small, false),
            TKivSystemImageList::GetIndexFromExtension(".txt", S::si_Small, false));
  EXPECT_EQ(TKivSystemImageList::GetFileType("txt"), TKivSystemImageList::GetFileType(".TXT"));
  EXPECT_TRUE(TKivSystemImageList::GetFileType("lxvbf_unknown_extension").empty());
  EXPECT_GE(TKivSystemImageList::GetUnknownFileIconNumber(), 0);
  // By form alone: a trailing slash is a folder, else the extension counts.
  EXPECT_EQ(TKivSystemImageList::GetIndexFromPathByExt("/srv/data/", S::si_Small, false), TKivSystemImageList::GetFolderIconNumber(false));
  // Neither path is created by the test, so the answer can come from the text of the path alone.
  EXPECT_EQ(TKivSystemImageList::GetIndexFromPathByExt("/srv/share/dir/file.txt", S::si_Small, false),
            TKivSystemImageList::GetIndexFromExtension(".txt", S::si_Small, false));
  // The first answer stays: an opened folder asked later is the closed one.
  EXPECT_EQ(TKivSystemImageList::GetFolderIconNumber(true), TKivSystemImageList::GetFolderIconNumber(false));
}

TEST_F(SystemImageList, SizesAndSharedListsFollowTheTable) {
  // Sizes between the steps go both ways: 24 goes up to the large list, 100 stays with the extra
  // large one, and 300 ends at jumbo.
  const std::pair<int32_t, S> sizes[] = {{16, S::si_SysSmall}, {24, S::si_Large}, {32, S::si_Large}, {40, S::si_ExtraLarge},
                                         {100, S::si_ExtraLarge}, {256, S::si_Jumbo}, {300, S::si_Jumbo}};
  for (const auto& [pixels, size] : sizes) EXPECT_EQ(TKivSystemImageList::PixelsToSize(pixels), size) << pixels;
  // Addresses are compared, so this checks that 10, 16 and 19 share one list object, while 20
  // already gets another.
  EXPECT_EQ(&TKivSystemImageList::GetInstance(10), &TKivSystemImageList::GetInstance(16));
  EXPECT_EQ(&TKivSystemImageList::GetInstance(19), &TKivSystemImageList::GetInstance(16));
  EXPECT_NE(&TKivSystemImageList::GetInstance(20), &TKivSystemImageList::GetInstance(16));
  EXPECT_EQ(TKivSystemImageList::GetInstance(300).Width(), 256);
  EXPECT_EQ(&TKivSystemImageList::GetInstance(S::si_FreeScaled), &TKivSystemImageList::GetInstance(16));
  // A list of the test's own, because scaling changes the list it is called on and the shared
  // instances should stay as they are.
  TKivSystemImageList list(S::si_Small);
  list.Scale(48);
  EXPECT_EQ(list.Size(), S::si_ExtraLarge);
  EXPECT_EQ(list.Image(TKivSystemImageList::GetFolderIconNumber(false)).width(), 48);
}

TEST_F(SystemImageList, AnEmblemMarksOnlyTheLowerRightCorner) {
  // The fixture has checked only the folder icon; a theme may have that and still lack the emblem.
  if (!QIcon::hasThemeIcon("emblem-symbolic-link")) GTEST_SKIP() << "the icon theme has no link emblem";
  const TKivSystemImageList& list = TKivSystemImageList::GetInstance(S::si_Large);
  const int32_t folder = TKivSystemImageList::GetFolderIconNumber(false);
  // Both pictures come from the same index and list, so any difference between them is due to the
  // overlay.
  const QImage plain = list.Image(folder).toImage(), linked = list.Image(folder, TKivIconOverlay::ovLink).toImage();
  EXPECT_EQ(plain.copy(0, 0, 12, 12), linked.copy(0, 0, 12, 12));
  EXPECT_NE(plain.copy(16, 16, 16, 16), linked.copy(16, 16, 16, 16));
}

TEST_F(SystemImageList, ABitmapIsFramedAndCentredOnItsBackground) {
  const TKivSystemImageList& list = TKivSystemImageList::GetInstance(S::si_Small);
  const int32_t folder = TKivSystemImageList::GetFolderIconNumber(false);
  // A 16-pixel icon centred in 40 pixels starts at (40 - 16) / 2 = 12 and covers 12 to 27. Pixel
  // (20, 20) is therefore on the icon, (1, 20) on the frame's left edge, and the corner keeps the
  // background.
  const QImage framed = TKivSystemImageList::GetAsBitmap(list, folder, 40, 40, QColor(0xC0, 0xC0, 0xC0), Qt::white, false);
  ASSERT_EQ(framed.size(), QSize(40, 40));
  EXPECT_EQ(framed.pixelColor(1, 20), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(framed.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_NE(framed.pixelColor(20, 20), QColor(Qt::white));
  // With -1 for both sides the bitmap takes the icon's own size, 16 by 16 here.
  const QImage plain = TKivSystemImageList::GetAsBitmap(list, folder, -1, -1, QColor(), Qt::white, false);
  EXPECT_EQ(plain.size(), QSize(16, 16));
}
