/*
 * Turns a picture or PDF file into a PNG at one of the cache's sizes, with text chunks that tie it
 * to its source. Make checks the file and its type, picks folder and edge, waits while another
 * thread makes the same cache file, looks for a stored picture or a fail mark, and only then
 * decodes, encodes, stores and returns the bitmap. Threads share the set of files in the making
 * under gMakingLock, and gMade wakes the waiting ones. Install hands Make to the extractor as its
 * provider.
 */
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Files.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

namespace kiv {

namespace {

namespace fs = std::filesystem;

std::mutex gMakingLock;
std::condition_variable gMade;
// Holds cache file paths, which include the size folder, so one source can be made at two sizes at
// once.
std::set<std::string> gMaking;
// Poppler's font and colour caches are process-wide.
std::mutex gPdfLock;

bool IsImageType(const std::string& pMimeType) {
  // Qt's format plugins are asked once per process; a local static is initialised thread-safely,
  // so workers may call this together.
  static const std::set<std::string> types = [] {
    std::set<std::string> known;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) known.insert(type.toStdString());
    return known;
  }();
  return types.count(pMimeType) > 0;
}

// The CRC-32 that PNG demands at the end of each chunk, computed bytewise from a table; the nine
// bytes "123456789" give 0xCBF43926.
uint32_t Crc32(const std::string& pBytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : pBytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void AppendBigEndian(std::string& pOut, uint32_t pValue) {
  for (int shift : {24, 16, 8, 0}) pOut += static_cast<char>((pValue >> shift) & 0xFF);
}

// The cache's keys as plain tEXt chunks right after the header, where every reader looks.
std::string PngWithTexts(const QImage& pImage, const std::string& pUri, const struct stat& pStatus, const std::string& pMimeType) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // Speed over size: thumbnails are many and small.
  writer.setCompression(1);
  if (!writer.write(pImage)) return {};
  std::string png = bytes.toStdString();
  // 8 bytes of signature, 12 of length, type and checksum, and 13 of IHDR data make 33. The type
  // name stands at 12, after the signature and the 4-byte length.
  constexpr size_t cAfterHeader = 8 + 12 + 13;
  if (png.size() < cAfterHeader || png.compare(12, 4, "IHDR") != 0) return {};
  std::vector<std::pair<std::string, std::string>> texts = {
      {"Thumb::URI", pUri},
      {"Thumb::MTime", std::to_string(static_cast<long long>(pStatus.st_mtime))},
      {"Thumb::Size", std::to_string(static_cast<long long>(pStatus.st_size))},
      {"Software", "Vastmere"}};
  if (!pMimeType.empty()) texts.insert(texts.begin() + 3, {"Thumb::Mimetype", pMimeType});
  std::string chunks;
  for (const auto& [key, value] : texts) {
    // The checksum covers type and data, the length field only the data, hence size() - 4.
    // "Thumb::Size" with "5120" has 11 + 1 + 4 = 16 data bytes in a body of 20.
    const std::string body = "tEXt" + key + std::string(1, '\0') + value;
    AppendBigEndian(chunks, static_cast<uint32_t>(body.size() - 4));
    chunks += body;
    AppendBigEndian(chunks, Crc32(body));
  }
  return png.insert(cAfterHeader, chunks);
}

void MakeFolders(const fs::path& pFolder) {
  std::error_code error;
  fs::path level;
  for (const fs::path& part : pFolder) {
    level /= part;
    // Each missing level is created private to the user; existing ones keep their mode. Another
    // failure just returns, and the write that follows then reports it.
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

bool Store(const std::string& pFile, const std::string& pPng) {
  MakeFolders(fs::path(pFile).parent_path());
  try {
    TOutputFile out(pFile, false, 0600);
    out.Write(pPng);
    out.Commit();
    return true;
  } catch (const std::exception& e) {
    TDebug::Log("The thumbnail " + pFile + " could not be written: " + e.what());
    return false;
  }
}

std::unique_ptr<TKivBitmap> BitmapOfPng(const std::string& pFile, std::string pPng) {
  auto bitmap = std::make_unique<TKivBitmap>();
  // Takes over the bytes; a PNG whose size cannot be read from them yields null.
  bitmap->Png = std::move(pPng);
  if (!TKivThumbnailExtractor::PngSize(bitmap->Png, bitmap->Width, bitmap->Height)) return nullptr;
  bitmap->SourceFile = pFile;
  return bitmap;
}

} // namespace

QImage TKivThumbnailMaker::ReadPicture(const std::string& pPath, int32_t pPixels) {
  QImageReader reader(QString::fromStdString(pPath));
  reader.setAutoTransform(true);
  // This is the size before the upright turn. As the target is square, swapped sides still fit:
  // 4000x3000 for 256 is read as 256x192 and may turn into 192x256. Smaller pictures are not
  // enlarged.
  const QSize size = reader.size();
  // Decoders that can (JPEG) read straight at the smaller size.
  if (size.isValid() && (size.width() > pPixels || size.height() > pPixels))
    reader.setScaledSize(size.scaled(pPixels, pPixels, Qt::KeepAspectRatio));
  QImage image = reader.read();
  // Catches pictures whose size was not known before decoding or that came out larger than asked.
  if (!image.isNull() && (image.width() > pPixels || image.height() > pPixels))
    image = image.scaled(pPixels, pPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage TKivThumbnailMaker::RenderFirstPage(const std::string& pPath, int32_t pPixels) {
  std::lock_guard lock(gPdfLock);
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(pPath));
  if (!document || document->is_locked() || document->pages() < 1) return {};
  std::unique_ptr<poppler::page> page(document->create_page(0));
  if (!page) return {};
  const poppler::rectf box = page->page_rect();
  const double longer = std::max(box.width(), box.height());
  if (longer <= 0) return {};
  // Page sizes are in points of 1/72 inch: a page 842 points high for 256 pixels gives 72 * 256 /
  // 842, about 21.9 dpi.
  const double dpi = 72.0 * pPixels / longer;
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_paper_color(0xFFFFFFFF);
  poppler::image picture = renderer.render_page(page.get(), dpi, dpi);
  if (!picture.is_valid() || picture.format() != poppler::image::format_argb32) return {};
  // The QImage only wraps the buffer that picture owns, so the copy must be made before picture
  // goes out of scope.
  return QImage(reinterpret_cast<const uchar*>(picture.const_data()), picture.width(), picture.height(),
                picture.bytes_per_row(), QImage::Format_ARGB32)
      .copy();
}

// Rounds up to the next size, so 200 gives 256; beyond 1024 the largest is still used.
std::pair<const char*, int32_t> TKivThumbnailMaker::SizeFolderFor(int32_t pEdge) {
  if (pEdge <= 128) return {"normal", 128};
  if (pEdge <= 256) return {"large", 256};
  if (pEdge <= 512) return {"x-large", 512};
  return {"xx-large", 1024};
}

bool TKivThumbnailMaker::CanMake(const std::string& pMimeType) {
  return pMimeType == "application/pdf" || IsImageType(pMimeType);
}

void TKivThumbnailMaker::Install() {
  static std::once_flag once;
  std::call_once(once, [] { TKivThumbnailExtractor::SetThumbnailProvider(&TKivThumbnailMaker::Make); });
}

std::unique_ptr<TKivBitmap> TKivThumbnailMaker::Make(const std::string& pPath, int32_t pWidth, int32_t pHeight,
                                                     const Ref<ICancellationIndicator>& pCancel) {
  struct stat status {};
  // The status is taken before the file is read, so a change during reading leaves the older time
  // in the stored PNG.
  if (pPath.empty() || ::stat(pPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const size_t slash = pPath.find_last_of('/');
  const std::string type = TKivMimeTypes::MimeTypeOfName(slash == std::string::npos ? pPath : pPath.substr(slash + 1), false);
  if (!CanMake(type)) return nullptr;
  const auto [folder, pixels] = SizeFolderFor(std::max(pWidth, pHeight));
  const std::string uri = TKivThumbnailExtractor::FileUri(pPath);
  const std::string file = TKivThumbnailExtractor::CacheFile(pPath, folder);
  const std::string failMark = TKivThumbnailExtractor::CacheFile(pPath, FailFolder);
  // One maker per file: a second asker waits for the first, in steps it can cancel.
  {
    std::unique_lock lock(gMakingLock);
    for (int wait = 0; gMaking.count(file) && wait < 5; ++wait) {
      if (pCancel && pCancel->IsCancellationRequested()) return nullptr;
      gMade.wait_for(lock, std::chrono::milliseconds(500), [&] { return gMaking.count(file) == 0; });
    }
    // Still being made after the last wait: give up rather than make it twice.
    if (gMaking.count(file)) return nullptr;
    // Looked up after waiting and under the same lock as the insert below, so a result just
    // finished by another thread is found and two threads cannot both start on one file.
    if (std::unique_ptr<TKivBitmap> cached = TKivThumbnailExtractor::ReadCached(file, pPath)) return cached;
    if (TKivThumbnailExtractor::ReadCached(failMark, pPath)) return nullptr;
    gMaking.insert(file);
  }
  // Releases the file on every way out, exceptions included; otherwise later askers would wait in
  // vain. It runs after Store, so woken threads find the picture in the cache.
  struct TDone {
    std::string File;
    ~TDone() {
      {
        std::lock_guard lock(gMakingLock);
        gMaking.erase(File);
      }
      gMade.notify_all();
    }
  } done{file};
  // The last chance to cancel; it leaves no fail mark, and decoding then runs to its end.
  if (pCancel && pCancel->IsCancellationRequested()) return nullptr;
  const QImage image = type == "application/pdf" ? RenderFirstPage(pPath, pixels) : ReadPicture(pPath, pixels);
  if (image.isNull()) {
    // The mark is a transparent 1x1 PNG with the same keys. Its path has no size folder, so one
    // failure counts for all sizes.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    Store(failMark, PngWithTexts(mark, uri, status, type));
    return nullptr;
  }
  // Brings indexed, grey or 16-bit pictures to 8 bits per channel, keeping alpha only where the
  // picture has it.
  std::string png = PngWithTexts(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32), uri, status, type);
  if (png.empty()) return nullptr;
  // A cache that cannot be written still gives the picture.
  Store(file, png);
  return BitmapOfPng(file, std::move(png));
}

} // namespace kiv
