// Thumbnails from the desktop's thumbnail cache and icons from icon themes, over a temporary
// home with its own cache and icon folders.
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/KivWorkItems.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// Builds one PNG chunk: the length of the data alone with the highest byte first, the type, the
// data and four zero bytes where the checksum belongs. Thirteen bytes of data give the length
// bytes 0, 0, 0, 13. A reader that verifies checksums would refuse it.
std::string Chunk(const std::string& pType, const std::string& pData) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(pData.size());
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((n >> shift) & 0xFF);
  return out + pType + pData + std::string(4, '\0');
}

// A PNG of the given size with the cache's text entries (the pixels do not matter here).
std::string Png(uint32_t pWidth, uint32_t pHeight, const std::vector<std::pair<std::string, std::string>>& pTexts) {
  std::string header;
  for (uint32_t v : {pWidth, pHeight})
    for (int shift : {24, 16, 8, 0}) header += static_cast<char>((v >> shift) & 0xFF);
  // Bit depth 8, colour type 6 for RGBA, then default compression, filter and interlacing, which
  // completes the 13 bytes of the header. The explicit length is needed because the text would
  // otherwise end at its first zero byte.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header);
  // A text entry is the key, one zero byte and the value.
  for (const auto& [key, value] : pTexts) png += Chunk("tEXt", key + std::string(1, '\0') + value);
  return png + Chunk("IEND", "");
}

// Creates the missing parent folders first, so tests can name deep paths directly. An existing
// file is overwritten.
void Write(const std::string& pPath, const std::string& pContent) {
  fs::create_directories(fs::path(pPath).parent_path());
  std::ofstream(pPath, std::ios::binary) << pContent;
}

// The fixture is itself the viewer that the work items report to, and it stores what arrives for
// the test to check.
class ThumbnailsTest : public ::testing::Test, public IThumbnailViewer, public IIconViewer {
protected:
  void SetUp() override {
    // The queue, the cache folder and the icon folders are process-wide. Calls left over from
    // elsewhere are dropped before they can run in this test.
    TMainThreadQueue::Clear();
    TKivThumbnailExtractor::SetCacheFolder({});
    TKivIconRegistry::SetIconFolders({fHome.Path("icons")});
  }
  void TearDown() override {
    // Runs what is still queued while the fixture exists, since such calls may point to it as
    // their viewer.
    TMainThreadQueue::CheckSynchronize();
    TKivIconRegistry::SetIconFolders({});
  }
  // Does the work on the calling thread and then runs the calls queued for the main thread, so the
  // viewer has its results when this returns. The item is handed back for further checks.
  template <class T> Ref<T> Run(Ref<T> pItem) {
    RunWorkItem(Ref<IWorkItem>(pItem.Get()));
    TMainThreadQueue::CheckSynchronize();
    return pItem;
  }
  // A cache entry for pFile as the desktop writes it, its time pShift seconds off the file's.
  void Cache(const std::string& pFile, const char* pSize, uint32_t pEdge, long pShift = 0) {
    // The entry names the file by its URI and carries the file's modification time, which is how a
    // reader tells a current thumbnail from a stale one; a shift other than 0 makes it stale. The
    // picture is half as high as wide, so an edge of 256 gives 256 by 128.
    struct stat st {};
    ASSERT_EQ(::stat(pFile.c_str(), &st), 0);
    Write(TKivThumbnailExtractor::CacheFile(pFile, pSize),
          Png(pEdge, pEdge / 2,
              {{"Thumb::URI", TKivThumbnailExtractor::FileUri(pFile)},
               {"Thumb::MTime", std::to_string(static_cast<long long>(st.st_mtime) + pShift)}}));
  }

  // The test framework owns the fixture, so references are not counted and releasing one must not
  // delete it.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  // Takes over the bitmap. A null one is stored too, so the number of entries is the number of
  // calls.
  void SetThumbnailBitmap(std::unique_ptr<TKivBitmap> pBitmap, int32_t pIndex, uint64_t pTag) override {
    fBitmaps.push_back(std::move(pBitmap));
    fIndex = pIndex;
    fTag = pTag;
  }
  void SetIconIndex(int32_t pIndex, TKivIconType pKind, uint64_t pTag) override {
    fIcons.emplace_back(pKind, pIndex);
    fTag = pTag;
  }

  TShellTestHome fHome;
  std::vector<std::unique_ptr<TKivBitmap>> fBitmaps;
  std::vector<std::pair<TKivIconType, int32_t>> fIcons;
  int32_t fIndex = -1;
  uint64_t fTag = 0;
};

} // namespace

TEST_F(ThumbnailsTest, CacheNamesFollowTheDesktopsStandard) {
  EXPECT_EQ(TKivThumbnailExtractor::CacheFolder(), fHome.Path(".cache") + "/thumbnails");
  // By the thumbnail standard the file name is the MD5 sum of the file's URI. It comes from the
  // path alone, so the picture need not exist.
  EXPECT_EQ(TKivThumbnailExtractor::CacheFile("/home/jens/photos/me.png", "normal"),
            fHome.Path(".cache") + "/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
  // The space, "#" and "%" are escaped, while parentheses and the plus sign stay. The accented
  // letter becomes its two UTF-8 bytes, C3 and A9. A different choice here would change the sum
  // and miss the cached files.
  EXPECT_EQ(TKivThumbnailExtractor::FileUri("/a b/#x%(1)+é"), "file:///a%20b/%23x%25(1)+%C3%A9");
  int32_t width = 0, height = 0;
  EXPECT_TRUE(TKivThumbnailExtractor::PngSize(Png(7, 3, {}), width, height));
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(7, 3));
  EXPECT_FALSE(TKivThumbnailExtractor::PngSize("GIF89a not a png at all..", width, height));
  EXPECT_EQ(TKivThumbnailExtractor::PngText(Png(1, 1, {{"Thumb::MTime", "12"}}), "Thumb::MTime"), "12");
  // The key has to match as a whole, not just by its beginning.
  EXPECT_EQ(TKivThumbnailExtractor::PngText(Png(1, 1, {{"Thumb::MTimeX", "12"}}), "Thumb::MTime"), "");
}

TEST_F(ThumbnailsTest, TheBestCurrentCachedThumbnailIsHandedOverOnce) {
  const std::string photo = fHome.Path("Pictures/beach photo.jpg");
  Write(photo, "jpeg");
  Ref<IItemIdList> item = TKivItemIdList::Parse(photo);
  // The normal size is stale (the file changed since); the large one is current.
  Cache(photo, "normal", 128, -60);
  // For 100 by 100 the normal size would do, but its time is 60 seconds off. Large is the next one
  // that is current, and xx-large is passed over as bigger than needed.
  Cache(photo, "large", 256);
  Cache(photo, "xx-large", 1024);
  auto done = Run(Make<TThumbnailWorkItem>(item, 100, 100, this, 4, 77, nullptr, false, 0, true));
  ASSERT_EQ(fBitmaps.size(), 1u);
  ASSERT_NE(fBitmaps[0], nullptr);
  EXPECT_EQ(fBitmaps[0]->Width, 256);
  EXPECT_EQ(fBitmaps[0]->Height, 128);
  EXPECT_EQ(fBitmaps[0]->SourceFile, TKivThumbnailExtractor::CacheFile(photo, "large"));
  EXPECT_EQ(fIndex, 4);
  EXPECT_EQ(fTag, 77u);
  EXPECT_EQ(done->Bitmap(), nullptr) << "the viewer owns it";

  // A cancelled item keeps nothing and tells nobody.
  auto cancelled = Make<TThumbnailWorkItem>(item, 100, 100, this, 5, 78, nullptr, false, 0, true);
  // Cancelled before it runs, so the bitmap from the first item must remain the only one.
  cancelled->Cancel();
  Run(cancelled);
  EXPECT_EQ(fBitmaps.size(), 1u);
  EXPECT_EQ(cancelled->Bitmap(), nullptr);

  // No thumbnail: nothing, or the type's icon (the theme size nearest the asked one).
  const std::string text = fHome.Path("Docs/notes.txt");
  Write(text, "hello");
  // The two icons use the two folder layouts of themes, size before category and category before
  // size, and both have to be searched. For 40 the size 48 is 8 away and 16 is 24 away, so 48
  // wins.
  Write(fHome.Path("icons/hicolor/16x16/mimetypes/text-plain.png"), Png(16, 16, {}));
  Write(fHome.Path("icons/hicolor/mimetypes/48x48/text-plain.png"), Png(48, 48, {}));
  Ref<IItemIdList> notes = TKivItemIdList::Parse(text);
  TThumbnailOptions options;
  options.Width = options.Height = 40;
  // Without IconInstead a file that has no cached thumbnail gives null, although an icon for its
  // type is there.
  EXPECT_EQ(TKivThumbnailExtractor::GetThumbnailBitmap(notes, options, nullptr), nullptr);
  options.IconInstead = true;
  std::unique_ptr<TKivBitmap> icon = TKivThumbnailExtractor::GetThumbnailBitmap(notes, options, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width, 48);
  EXPECT_EQ(TKivThumbnailExtractor::GetThumbnailBitmap(nullptr, options, nullptr), nullptr);
}

TEST_F(ThumbnailsTest, IconItemsReportNormalSelectedAndOverlayInThatOrder) {
  fs::create_directories(fHome.Path("Docs/folder"));
  // The link is for the second part of the test, where the overlay is the one thing asked for.
  fs::create_symlink(fHome.Path("Docs/folder"), fHome.Path("Docs/link"));
  const TKivIconTypes all{TKivIconType::itNormal, TKivIconType::itSelected, TKivIconType::itOverlay};
  Run(Make<TIconWorkItem>(fHome.Path("Docs/folder"), all, this, 9, nullptr));
  // Three kinds are asked for and three calls come, the overlay included even though a plain
  // folder has none.
  ASSERT_EQ(fIcons.size(), 3u);
  EXPECT_EQ(fIcons[0].first, TKivIconType::itNormal);
  EXPECT_EQ(fIcons[1].first, TKivIconType::itSelected);
  EXPECT_EQ(fIcons[2].first, TKivIconType::itOverlay);
  EXPECT_EQ(TKivIconRegistry::IconName(fIcons[0].second), "folder");
  EXPECT_EQ(TKivIconRegistry::IconName(fIcons[1].second), "folder-open");
  EXPECT_EQ(fIcons[2].second, -1) << "no overlay";
  EXPECT_EQ(fTag, 9u);
  // Looking the name up again must give the same index, so viewers can compare icons by number.
  EXPECT_EQ(TKivIconRegistry::IndexOfIconName("folder"), fIcons[0].second) << "one index per name";

  fIcons.clear();
  auto link = Run(Make<TIconWorkItem>(TKivItemIdList::Parse(fHome.Path("Docs/link")),
                                      TKivIconTypes{TKivIconType::itOverlay}, this, 10, nullptr));
  ASSERT_EQ(fIcons.size(), 1u);
  // A symbolic link gets overlay 1, where the plain folder above got -1.
  EXPECT_EQ(fIcons[0], std::make_pair(TKivIconType::itOverlay, 1));
  EXPECT_EQ(link->NormalIconIndex(), -1) << "not asked";

  fIcons.clear();
  auto cancelled = Make<TIconWorkItem>(fHome.Path("Docs/folder"), all, this, 11, nullptr);
  cancelled->Cancel();
  Run(cancelled);
  EXPECT_TRUE(fIcons.empty());
}
