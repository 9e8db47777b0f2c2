// Thumbnails made into an empty cache for a PNG and a PDF of a real folder, as the cache's standard
// has them; a text file and a folder get their icons; a broken picture is marked and not tried again.
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "shell/namespace/KivItemIdList.h"

#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

using namespace kiv;

namespace {

// A one-page PDF (a filled square) with a correct cross-reference table.
std::string OnePagePdf() {
  // Fills a blue square from 20 to 120 on both axes, measured from the lower left corner of a 200
  // by 400 page. The upper half stays white, which the thumbnail test relies on.
  const std::string content = "0 0 1 rg 20 20 100 100 re f";
  // An object's number is its position here plus one, so the references such as "2 0 R" depend on
  // this order.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 400] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte position where the object begins; the
    // first is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter,
    // a space and the line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

QImage ImageOf(const TKivBitmap& pBitmap) {
  return QImage::fromData(reinterpret_cast<const uchar*>(pBitmap.Png.data()), static_cast<int>(pBitmap.Png.size()), "PNG");
}

} // namespace

// Points the global cache folder at an empty directory of the test's own and fills a second one
// with the source files, so that what is found in the cache was made by the running test.
class ThumbnailMaker : public ::testing::Test {
protected:
  void SetUp() override {
    TKivThumbnailExtractor::SetCacheFolder(fCache.File("thumbnails"));
    TKivThumbnailMaker::Install();
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(fTree.File("photo.png"))));
    fTree.Write("paper.pdf", OnePagePdf());
    fTree.Write("notes.txt", "text\n");
    fTree.Write("broken.jpg", "no picture");
    std::filesystem::create_directory(fTree.File("folder"));
  }
  // Runs before the fixture's directories are destroyed, so the global setting does not go on
  // naming a removed folder.
  void TearDown() override { TKivThumbnailExtractor::SetCacheFolder({}); }

  // Asks for a 256-pixel square, which belongs to the "large" cache folder. A null result means
  // that no thumbnail was made, and no icon was given instead.
  std::unique_ptr<TKivBitmap> Thumbnail(const std::string& pName, bool pIconInstead = false) {
    TThumbnailOptions options;
    options.Width = options.Height = 256;
    options.IconInstead = pIconInstead;
    return TKivThumbnailExtractor::GetThumbnailBitmap(TKivItemIdList::CreateSimpleIdList(fTree.File(pName)), options, nullptr);
  }

  test::TTempDir fTree{"kiv-thumbs"};
  test::TTempDir fCache{"kiv-thumb-cache"};
};

TEST_F(ThumbnailMaker, PicturesAndDocumentsAreMadeIntoTheCacheAsItsStandardSays) {
  struct TCase {
    const char* Name;
    QSize Size;
    QColor Middle;
    const char* MimeType;
  };
  // The longer side becomes 256 and the proportions stay: 600 by 300 gives 256 by 128, and the 200
  // by 400 page gives 128 by 256.
  for (const TCase& c : {TCase{"photo.png", QSize(256, 128), Qt::red, "image/png"},
                         TCase{"paper.pdf", QSize(128, 256), Qt::white, "application/pdf"}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = fTree.File(c.Name);
    std::unique_ptr<TKivBitmap> made = Thumbnail(c.Name);
    ASSERT_TRUE(made);
    const std::string cacheFile = TKivThumbnailExtractor::CacheFile(path, "large");
    EXPECT_EQ(made->SourceFile, cacheFile);
    EXPECT_EQ(QSize(made->Width, made->Height), c.Size);
    // Sampled at a quarter of the height, not the centre. For the page that is pixel (64, 64), or
    // 100 units below its top edge, well above the blue square, hence white.
    EXPECT_EQ(ImageOf(*made).pixelColor(made->Width / 2, made->Height / 4), c.Middle);
    struct stat file {}, source {};
    ASSERT_EQ(stat(cacheFile.c_str(), &file), 0);
    ASSERT_EQ(stat(path.c_str(), &source), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write,
    // nobody else has access.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(TKivThumbnailExtractor::PngText(made->Png, "Thumb::URI"), TKivThumbnailExtractor::FileUri(path));
    EXPECT_EQ(TKivThumbnailExtractor::PngText(made->Png, "Thumb::MTime"), std::to_string(source.st_mtime));
    EXPECT_EQ(TKivThumbnailExtractor::PngText(made->Png, "Thumb::Size"), std::to_string(source.st_size));
    EXPECT_EQ(TKivThumbnailExtractor::PngText(made->Png, "Thumb::Mimetype"), c.MimeType);
    // Asked again, it comes from the cache; a cached-only request finds it as well.
    TThumbnailOptions cachedOnly;
    // The byte-for-byte comparison below shows that this request returns the stored picture.
    cachedOnly.Width = cachedOnly.Height = 256;
    cachedOnly.CachedOnly = true;
    std::unique_ptr<TKivBitmap> cached = TKivThumbnailExtractor::GetThumbnailBitmap(TKivItemIdList::CreateSimpleIdList(path), cachedOnly, nullptr);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->Png, made->Png);
  }
  struct stat folder {};
  ASSERT_EQ(stat((fCache.File("thumbnails") + "/large").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(ThumbnailMaker, ATextFileAndAFolderGetTheirIconsInstead) {
  // This fixture does not set up the icon theme itself, so it is done here if the folder icon
  // cannot be found yet.
  if (!QIcon::hasThemeIcon("folder")) TKivIcons::InitializeTheme();
  for (const char* name : {"notes.txt", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Thumbnail(name));
    std::unique_ptr<TKivBitmap> icon = Thumbnail(name, true);
    ASSERT_TRUE(icon);
    EXPECT_NE(icon->SourceFile.find("/icons/"), std::string::npos) << icon->SourceFile;
  }
  // The icon was only handed out; it must not be stored as if it were the text file's thumbnail.
  EXPECT_FALSE(std::filesystem::exists(TKivThumbnailExtractor::CacheFile(fTree.File("notes.txt"), "large")));
}

TEST_F(ThumbnailMaker, ABrokenPictureIsMarkedAndNotTriedAgainUntilItChanges) {
  EXPECT_FALSE(Thumbnail("broken.jpg"));
  // The mark is located like a thumbnail, with the fail folder in place of a size folder.
  const std::string mark = TKivThumbnailExtractor::CacheFile(fTree.File("broken.jpg"), TKivThumbnailMaker::FailFolder);
  ASSERT_TRUE(std::filesystem::exists(mark));
  // The mark names the file's state: a changed file is tried again.
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(fTree.File("broken.jpg")), "JPEG"));
  // Leaves the access time alone and moves the modification time 10 seconds ahead. The rewrite may
  // fall in the same second as the failed try, and in whole seconds the file would then look
  // unchanged.
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
  utimensat(AT_FDCWD, fTree.File("broken.jpg").c_str(), times, 0);
  std::unique_ptr<TKivBitmap> made = Thumbnail("broken.jpg");
  ASSERT_TRUE(made);
  // A picture smaller than the asked 256 pixels keeps its size and is not enlarged.
  EXPECT_EQ(QSize(made->Width, made->Height), QSize(40, 40));
}

TEST_F(ThumbnailMaker, TheCachesSizeFolderFitsTheAskedEdge) {
  // The folder is the smallest one that holds the edge: 128 still fits "normal", while 200 needs
  // "large". An edge of 2000 ends in the largest.
  const std::pair<int32_t, const char*> sizes[] = {{96, "normal"}, {128, "normal"}, {200, "large"}, {256, "large"}, {400, "x-large"}, {2000, "xx-large"}};
  for (const auto& [edge, folder] : sizes) EXPECT_STREQ(TKivThumbnailMaker::SizeFolderFor(edge).first, folder) << edge;
}
