/*
 * Finds a PNG picture for a shell item: a thumbnail from the shared on-disk cache, else one from
 * the installed provider, else a themed icon. A cached picture is found by hashing the file's URI
 * and accepted only when the text inside the PNG matches that URI and the file's modification
 * time. Icons go from item to name, from name to a process-wide index, and from name and size to a
 * file. PNGs are carried as raw bytes with their header size, without decoding pixels. Settings
 * and icon tables are globals shared by all threads under one lock.
 */
#include "shell/namespace/Kiv.Shell.Thumbnails.h"

#include "shell/namespace/KivShellBrowser.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Guards the globals below down to gProvider; the thread pool has its own lock. It is not
// recursive, so code holding it must not call CacheFolder, IconBaseFolders or anything else that
// takes it again.
std::mutex gLock;
std::string gCacheFolder;
std::vector<std::string> gIconFolders;
// Position in this list is the icon index, and gIconIndex is the reverse lookup. Entries are only
// appended, so an index stays valid once handed out.
std::vector<std::string> gIconNames;
std::map<std::string, int32_t> gIconIndex;
// Search results by icon name and wanted size. An empty path is stored too, so a missing icon does
// not cause another directory walk until SetIconFolders clears the map.
std::map<std::pair<std::string, int32_t>, std::string> gIconFiles;
TOnThumbnailUnavailable gProvider;
std::mutex gPoolLock;
Ref<IWorkerThreadPool> gThumbnailPool;

// The cache's size folders and the largest edge each holds.
const std::pair<const char*, int32_t> cSizes[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

bool ReadFile(const std::string& pPath, std::string& pContent) {
  std::ifstream in(pPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  pContent = bytes.str();
  return true;
}

// The caller must make sure that pAt + 3 lies inside pBytes. The casts to unsigned char keep bytes
// from 0x80 up from being sign-extended: 00 00 01 00 gives 256.
uint32_t BigEndian(const std::string& pBytes, size_t pAt) {
  return static_cast<uint32_t>(static_cast<unsigned char>(pBytes[pAt])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(pBytes[pAt + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(pBytes[pAt + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(pBytes[pAt + 3]));
}

bool Cancelled(const Ref<ICancellationIndicator>& pCancel) { return pCancel && pCancel->IsCancellationRequested(); }

// The size folders from the one that fits pEdge upwards, then the smaller ones from large to small.
std::vector<const char*> SizeFoldersFor(int32_t pEdge) {
  std::vector<const char*> up, down;
  // For 200 the order is large, x-large, xx-large, normal: a picture that is big enough comes
  // before one that would have to be enlarged. Above 1024 nothing fits, and the search starts at
  // xx-large.
  for (const auto& [name, edge] : cSizes) (edge >= pEdge ? up : down).push_back(name);
  std::reverse(down.begin(), down.end());
  up.insert(up.end(), down.begin(), down.end());
  return up;
}

std::unique_ptr<TKivBitmap> BitmapOf(const std::string& pFile) {
  auto bitmap = std::make_unique<TKivBitmap>();
  // Only the header is checked, so a file with a valid start but damaged image data still yields a
  // bitmap. Width and Height are the picture's own size, not the one asked for.
  if (!ReadFile(pFile, bitmap->Png) || !TKivThumbnailExtractor::PngSize(bitmap->Png, bitmap->Width, bitmap->Height))
    return nullptr;
  bitmap->SourceFile = pFile;
  return bitmap;
}

// A cached thumbnail counts only while it names the file and its modification time.
bool IsCurrent(const std::string& pPng, const std::string& pUri, const struct stat& pStatus) {
  if (TKivThumbnailExtractor::PngText(pPng, "Thumb::URI") != pUri) return false;
  const std::string mtime = TKivThumbnailExtractor::PngText(pPng, "Thumb::MTime");
  char* end = nullptr;
  const long long seconds = mtime.empty() ? -1 : std::strtoll(mtime.c_str(), &end, 10);
  // A missing time leaves end null and fails here. The whole text must be a number: "1700000000"
  // can match, "1700000000.5" stops at the dot and is refused.
  return end && *end == '\0' && seconds == static_cast<long long>(pStatus.st_mtime);
}

// The order is the search priority: folders set by the program, then the user's, then the
// system's. The environment is read anew on each call.
std::vector<std::string> IconBaseFolders() {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(gLock);
    folders = gIconFolders;
  }
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome)
    folders.push_back(std::string(dataHome) + "/icons");
  else if (home && *home)
    folders.push_back(std::string(home) + "/.local/share/icons");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty()) folders.push_back(dir + "/icons");
  return folders;
}

// "48x48" and "48x48@2" give 48; other names 0.
int32_t SizeOfFolderName(const std::string& pName) {
  const size_t x = pName.find('x');
  if (x == std::string::npos || x == 0) return 0;
  char* end = nullptr;
  const long size = std::strtol(pName.c_str(), &end, 10);
  return end == pName.c_str() + x && size > 0 && size < 4096 ? static_cast<int32_t>(size) : 0;
}

// The first base folder and theme holding the icon at any known size wins, even if a later one has
// a closer size. Must be called without gLock, because IconBaseFolders takes it.
std::string FindIconFile(const std::string& pIconName, int32_t pSize) {
  const std::string file = pIconName + ".png";
  std::error_code error;
  for (const std::string& base : IconBaseFolders()) {
    for (const char* theme : {"hicolor", "Adwaita"}) {
      const fs::path root = fs::path(base) / theme;
      if (!fs::is_directory(root, error)) continue;
      std::string best;
      int32_t bestDistance = INT_MAX;
      // Themes lay out "48x48/mimetypes" or "mimetypes/48x48"; the size is one of the two levels.
      for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // Files of interest sit at depth 2 at most, as in "48x48/mimetypes/name.png", so deeper
        // entries are skipped and not descended into.
        if (it.depth() > 2) {
          it.disable_recursion_pending();
          continue;
        }
        if (it->path().filename() != file) continue;
        // For "48x48/mimetypes" the parent gives 0 and the grandparent 48; for "mimetypes/48x48"
        // the parent gives 48 at once. Icons with no size in either level are passed over.
        int32_t size = SizeOfFolderName(it->path().parent_path().filename().string());
        if (size == 0) size = SizeOfFolderName(it->path().parent_path().parent_path().filename().string());
        if (size == 0) continue;
        const int32_t distance = std::abs(size - pSize);
        // On a tie the first one met stays: for 40, both 32 and 48 are 8 away, and directory order
        // decides.
        if (distance < bestDistance) {
          bestDistance = distance;
          best = it->path().string();
        }
      }
      error.clear();
      if (!best.empty()) return best;
    }
  }
  const fs::path pixmap = fs::path("/usr/share/pixmaps") / file;
  return fs::is_regular_file(pixmap, error) ? pixmap.string() : std::string();
}

} // namespace

// ---- Thumbnails ----------------------------------------------------------------------------------

Ref<IWorkerThreadPool> TThumbnailThreadPool::Instance() {
  std::lock_guard lock(gPoolLock);
  if (!gThumbnailPool) {
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.MaxRunningThreads = 6;
    gThumbnailPool = TWorkerPool::CreateInstance(config);
  }
  return gThumbnailPool;
}

void TThumbnailThreadPool::End() {
  Ref<IWorkerThreadPool> pool;
  {
    std::lock_guard lock(gPoolLock);
    // The pool is taken out under the lock but disposed of after it is released, so callers of
    // Instance do not wait for the shutdown.
    pool = std::move(gThumbnailPool);
  }
  if (pool) pool->Dispose();
}

void TKivThumbnailExtractor::SetThumbnailProvider(TOnThumbnailUnavailable pProvider) {
  std::lock_guard lock(gLock);
  gProvider = std::move(pProvider);
}

std::string TKivThumbnailExtractor::FileUri(const std::string& pPath) {
  static const char* cKept = "!$&'()*+,-./:=@_~";
  static const char* cHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : pPath) {
    if (std::isalnum(c) || std::strchr(cKept, c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += cHex[c >> 4];
      uri += cHex[c & 15];
    }
  }
  return uri;
}

// The name is the MD5 of the URI in lower-case hex, 32 digits, plus ".png". This is the layout
// desktop programs share, which lets thumbnails made by others be found.
std::string TKivThumbnailExtractor::CacheFile(const std::string& pPath, const std::string& pSizeFolder) {
  const std::string uri = FileUri(pPath);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr);
  static const char* cHex = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += cHex[digest[i] >> 4];
    name += cHex[digest[i] & 15];
  }
  return (fs::path(CacheFolder()) / pSizeFolder / (name + ".png")).string();
}

void TKivThumbnailExtractor::SetCacheFolder(std::string pFolder) {
  std::lock_guard lock(gLock);
  gCacheFolder = std::move(pFolder);
}

std::string TKivThumbnailExtractor::CacheFolder() {
  {
    std::lock_guard lock(gLock);
    if (!gCacheFolder.empty()) return gCacheFolder;
  }
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache) return std::string(cache) + "/thumbnails";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/thumbnails";
}

// Returns null when the source file cannot be read by stat, even if its thumbnail still exists,
// since there is no modification time to compare.
std::unique_ptr<TKivBitmap> TKivThumbnailExtractor::ReadCached(const std::string& pCacheFile, const std::string& pPath) {
  struct stat status {};
  if (::stat(pPath.c_str(), &status) != 0) return nullptr;
  std::unique_ptr<TKivBitmap> bitmap = BitmapOf(pCacheFile);
  return bitmap && IsCurrent(bitmap->Png, FileUri(pPath), status) ? std::move(bitmap) : nullptr;
}

bool TKivThumbnailExtractor::PngSize(const std::string& pPng, int32_t& pWidth, int32_t& pHeight) {
  static const std::string cSignature = "\x89PNG\r\n\x1a\n";
  // 24 bytes cover the 8-byte signature, the chunk's length and type, and the width and height at
  // offsets 16 and 20. The output parameters are left untouched on failure.
  if (pPng.size() < 24 || pPng.compare(0, 8, cSignature) != 0 || pPng.compare(12, 4, "IHDR") != 0) return false;
  const uint32_t width = BigEndian(pPng, 16), height = BigEndian(pPng, 20);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
  pWidth = static_cast<int32_t>(width);
  pHeight = static_cast<int32_t>(height);
  return true;
}

std::string TKivThumbnailExtractor::PngText(const std::string& pPng, const std::string& pKey) {
  size_t at = 8;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, hence 12 bytes besides
  // the data. The checksum is not verified.
  while (at + 12 <= pPng.size()) {
    const uint32_t length = BigEndian(pPng, at);
    // The loop condition keeps this subtraction from wrapping below zero. A length running past
    // the end stops the scan, so substr and the next step stay within the data.
    if (length > pPng.size() - at - 12) break;
    const std::string type = pPng.substr(at + 4, 4);
    if (type == "IEND") break;
    if (type == "tEXt") {
      const std::string data = pPng.substr(at + 8, length);
      const size_t zero = data.find('\0');
      // The data is key, zero byte, value. The key must match in full, so "Thumb::URI" does not
      // match a longer key that begins with it.
      if (zero != std::string::npos && data.compare(0, zero, pKey) == 0 && zero == pKey.size())
        return data.substr(zero + 1);
    }
    at += 12 + length;
  }
  return {};
}

std::unique_ptr<TKivBitmap> TKivThumbnailExtractor::GetThumbnailBitmap(const Ref<IItemIdList>& pItem,
                                                                       const TThumbnailOptions& pOptions,
                                                                       const Ref<ICancellationIndicator>& pCancel) {
  if (!pItem || pItem->IsInvalid() || Cancelled(pCancel)) return nullptr;
  const std::string path = pItem->Path();
  struct stat status {};
  // Only regular files have thumbnails looked up or made; folders and items without a path go
  // straight to the icon step.
  if (!path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    const std::string uri = FileUri(path);
    for (const char* folder : SizeFoldersFor(std::max(pOptions.Width, pOptions.Height))) {
      if (Cancelled(pCancel)) return nullptr;
      std::unique_ptr<TKivBitmap> bitmap = BitmapOf(CacheFile(path, folder));
      if (bitmap && IsCurrent(bitmap->Png, uri, status)) return bitmap;
    }
    TOnThumbnailUnavailable provider;
    if (!pOptions.CachedOnly) {
      std::lock_guard lock(gLock);
      // The provider is copied so that it runs without gLock; it may take long, and could call
      // back into functions here that need the lock.
      provider = gProvider;
    }
    if (provider && !Cancelled(pCancel)) {
      // If either side is below 1, both become 200: a request for 0 by 300 asks the provider for
      // 200 by 200.
      const int32_t width = pOptions.Width < 1 || pOptions.Height < 1 ? 200 : pOptions.Width;
      const int32_t height = pOptions.Width < 1 || pOptions.Height < 1 ? 200 : pOptions.Height;
      if (std::unique_ptr<TKivBitmap> made = provider(path, width, height, pCancel)) return made;
    }
  }
  if (!pOptions.IconInstead || Cancelled(pCancel)) return nullptr;
  // An item without an icon gives -1, which IconName turns into an empty name and IconFile into an
  // empty path, so the generic icon for the MIME type is tried next.
  const int32_t index = TKivIconRegistry::GetIndexFromItemIdList(pItem, false);
  const int32_t edge = std::max(pOptions.Width, pOptions.Height);
  std::string icon = TKivIconRegistry::IconFile(TKivIconRegistry::IconName(index), edge);
  // A theme without the type's own icon has its generic one.
  if (icon.empty()) icon = TKivIconRegistry::IconFile(TKivMimeTypes::GenericIconName(TCorvanel(pItem).MimeType()), edge);
  return icon.empty() ? nullptr : BitmapOf(icon);
}

// ---- Icons ---------------------------------------------------------------------------------------

int32_t TKivIconRegistry::GetIndexFromItemIdList(const Ref<IItemIdList>& pItem, bool pSelected) {
  if (!pItem || pItem->IsInvalid()) return -1;
  TCorvanel browser;
  // Search results and their hits have icons too.
  browser.AcceptSearchFolderPaths = true;
  browser.SetAbsoluteItemIdList(pItem);
  const std::string name = pSelected ? browser.SelectedIconName() : browser.IconName();
  return name.empty() ? -1 : IndexOfIconName(name);
}

// Lookup and insertion happen under one lock, so two threads asking for the same new name get the
// same index. The first name registered gets 0, the next 1.
int32_t TKivIconRegistry::IndexOfIconName(const std::string& pIconName) {
  std::lock_guard lock(gLock);
  auto found = gIconIndex.find(pIconName);
  if (found != gIconIndex.end()) return found->second;
  const int32_t index = static_cast<int32_t>(gIconNames.size());
  gIconNames.push_back(pIconName);
  gIconIndex.emplace(pIconName, index);
  return index;
}

std::string TKivIconRegistry::IconName(int32_t pIndex) {
  std::lock_guard lock(gLock);
  return pIndex >= 0 && static_cast<size_t>(pIndex) < gIconNames.size() ? gIconNames[static_cast<size_t>(pIndex)]
                                                                          : std::string();
}

std::string TKivIconRegistry::IconFile(const std::string& pIconName, int32_t pSize) {
  // A slash would make the name a path and lead the search out of the icon folders.
  if (pIconName.empty() || pIconName.find('/') != std::string::npos) return {};
  {
    std::lock_guard lock(gLock);
    auto found = gIconFiles.find({pIconName, pSize});
    if (found != gIconFiles.end()) return found->second;
  }
  // The search runs unlocked because it takes gLock itself and walks directories. Two threads may
  // search for the same icon at once; the later one overwrites the entry.
  std::string file = FindIconFile(pIconName, pSize);
  std::lock_guard lock(gLock);
  gIconFiles[{pIconName, pSize}] = file;
  return file;
}

void TKivIconRegistry::SetIconFolders(std::vector<std::string> pFolders) {
  std::lock_guard lock(gLock);
  gIconFolders = std::move(pFolders);
  // Remembered paths, including the empty ones for icons not found, depend on the folder list and
  // must go with it. Names and indexes do not, so they are kept.
  gIconFiles.clear();
}

} // namespace kiv
