// Thumbnails and icons of shell items as the desktop keeps them: thumbnails from the shared
// thumbnail cache (~/.cache/thumbnails, named by the MD5 of the file's URI, valid while they
// record the file's modification time), icons by the names of the icon theme that the MIME
// database gives a type. A picture is handed on as PNG bytes; the controls draw it.
#pragma once

#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivItemIdList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// A picture in PNG form with its size in pixels.
struct TKivBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Png;
  // The file it was read from.
  std::string SourceFile;
};

struct TThumbnailOptions {
  int32_t Width = 0;
  int32_t Height = 0;
  // The item's icon when there is no thumbnail.
  bool IconInstead = false;
  // Only what the cache holds; nothing is made.
  bool CachedOnly = false;
  // 0x00BBGGRR; pictures carry their own transparency, so it is only passed on.
  uint32_t BackgroundColor = 0;
};

// Makes the thumbnail of a file the cache has none of (and puts it there); null when it cannot.
using TOnThumbnailUnavailable = std::function<std::unique_ptr<TKivBitmap>(
    const std::string& pPath, int32_t pWidth, int32_t pHeight, const Ref<ICancellationIndicator>& pCancel)>;

// The pool on which thumbnails are made: at most six at once, apart from the program's other work.
class TThumbnailThreadPool {
public:
  TThumbnailThreadPool() = delete;
  static Ref<IWorkerThreadPool> Instance();
  // Tells its threads to end (at exit, before the worker pool's end waits for every thread).
  static void End();
};

class TKivThumbnailExtractor {
public:
  TKivThumbnailExtractor() = delete;
  // The cached thumbnail of the item (the cache size that fits the asked size best); when the
  // cache has none and not only cached ones are asked for, the one the installed provider makes;
  // else the icon when asked. Null when there is none of these or the work was cancelled.
  static std::unique_ptr<TKivBitmap> GetThumbnailBitmap(const Ref<IItemIdList>& pItem, const TThumbnailOptions& pOptions,
                                                        const Ref<ICancellationIndicator>& pCancel);
  // One provider for the process; empty removes it.
  static void SetThumbnailProvider(TOnThumbnailUnavailable pProvider);
  // "file://" and the path with every byte but letters, digits and !$&'()*+,-./:=@_~ written
  // %XX, as the desktop names cached thumbnails.
  static std::string FileUri(const std::string& pPath);
  // The cache file of a path in one size folder ("normal", "large", "x-large", "xx-large").
  static std::string CacheFile(const std::string& pPath, const std::string& pSizeFolder);
  // $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails; tests point it elsewhere (empty: the
  // default).
  static void SetCacheFolder(std::string pFolder);
  static std::string CacheFolder();
  // The picture of a cache file while it names the file at pPath as it is now; null otherwise.
  static std::unique_ptr<TKivBitmap> ReadCached(const std::string& pCacheFile, const std::string& pPath);
  // The width and height of a PNG, false for bytes that are no PNG.
  static bool PngSize(const std::string& pPng, int32_t& pWidth, int32_t& pHeight);
  // The value of a tEXt chunk of a PNG ("Thumb::URI", "Thumb::MTime"), empty when absent.
  static std::string PngText(const std::string& pPng, const std::string& pKey);
};

// The icons of items by index: each icon name gets an index on first use, the same name the same
// index for the life of the process.
class TKivIconRegistry {
public:
  TKivIconRegistry() = delete;
  // The item's icon (its selected form when pSelected), -1 for an invalid item.
  static int32_t GetIndexFromItemIdList(const Ref<IItemIdList>& pItem, bool pSelected);
  static int32_t IndexOfIconName(const std::string& pIconName);
  // Empty for an index not given out.
  static std::string IconName(int32_t pIndex);
  // The theme's picture of the icon nearest to pSize pixels: the themes "hicolor" and the
  // desktop's fallbacks in the icon folders of $XDG_DATA_DIRS (PNG only), then /usr/share/pixmaps;
  // empty when none has it. Tests add folders before the others.
  static std::string IconFile(const std::string& pIconName, int32_t pSize);
  static void SetIconFolders(std::vector<std::string> pFolders);
};

} // namespace kiv
