// Thumbnails of pictures and PDF documents that the desktop's thumbnail cache has none of: made at
// the cache's size for the asked size ("normal" 128, "large" 256, "x-large" 512, "xx-large" 1024
// pixels), written there as its standard says (PNG with Thumb::URI, Thumb::MTime, Thumb::Size and
// Thumb::Mimetype, private to the user, complete before it takes its name), and handed on. A file
// that cannot be read gets a mark in the cache's "fail" folder and is not tried again until it
// changes. A thumbnail another thread is making is waited for, five times 500 ms at most.
#pragma once

#include "shell/namespace/Kiv.Shell.Thumbnails.h"

#include <cstdint>
#include <memory>
#include <string>

class QImage;

namespace kiv {

class TKivThumbnailMaker {
public:
  TKivThumbnailMaker() = delete;
  // Makes the maker the thumbnail provider of the process (once; later calls do nothing).
  static void Install();
  static std::unique_ptr<TKivBitmap> Make(const std::string& pPath, int32_t pWidth, int32_t pHeight,
                                          const Ref<ICancellationIndicator>& pCancel);
  // The cache's size folder for an edge and its pixels.
  static std::pair<const char*, int32_t> SizeFolderFor(int32_t pEdge);
  // Whether the maker can make a thumbnail of a type at all.
  static bool CanMake(const std::string& pMimeType);
  // A picture turned upright and shrunk to fit pPixels square; null when it cannot be read.
  static QImage ReadPicture(const std::string& pPath, int32_t pPixels);
  // The first page of a PDF document on white, its longer edge pPixels; null when it cannot be read.
  static QImage RenderFirstPage(const std::string& pPath, int32_t pPixels);
  // The folder below the cache's "fail" folder that holds this program's marks.
  static constexpr const char* FailFolder = "fail/vastmere";
};

} // namespace kiv
