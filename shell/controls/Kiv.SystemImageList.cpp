/*
 * Turns extensions, paths, MIME types and shell items into icon names, registers each name for an
 * integer index, and draws an index as a pixmap in a list of one pixel size. The static lookups
 * share process-wide caches behind gIndexLock, which are emptied once the icon theme is seen to
 * have changed; type descriptions have a map and a lock of their own. When a list draws,
 * TKivIconRegistry turns the index back into its name, so one index serves lists of different
 * sizes. Each list keeps its pixmaps without a lock and drops them when the theme or its pixel
 * size changes. IconOf gathers pictures from the shared lists of GetInstance into one multi-size
 * icon.
 */
#include "shell/controls/Kiv.SystemImageList.h"

#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QMimeDatabase>
#include <QPainter>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kiv {

namespace {

// Guards gIndexes, gFolderIndex, gUnknownIndex and gIndexTheme. The mutex is not recursive, so
// code that holds it must not call a method that locks it again.
std::mutex gIndexLock;
std::unordered_map<std::string, int32_t> gIndexes;
std::mutex gTypeLock;
// Keyed by the upper-cased probe name. Descriptions do not depend on the icon theme, so
// FollowTheme leaves this map alone.
std::unordered_map<std::string, std::string> gTypeNames;
// Negative means not worked out yet, both at start and after a theme change.
int32_t gFolderIndex = -1;
int32_t gUnknownIndex = -1;
QString gIndexTheme;

// The answers hold for one icon theme; another theme asks again. Called with gIndexLock held.
void FollowTheme() {
  const QString theme = QIcon::themeName();
  if (theme == gIndexTheme) return;
  gIndexTheme = theme;
  gIndexes.clear();
  gFolderIndex = gUnknownIndex = -1;
}

// The names of files that need not exist, by which extensions are looked up.
std::string ProbeName(const std::string& pExtension) {
  // An empty extension gives a name without a dot, so it is looked up like a file that has none.
  // "txt" and ".txt" both become "test.txt" and so share one cache entry.
  if (pExtension.empty()) return "test";
  return pExtension.front() == '.' ? "test" + pExtension : "test." + pExtension;
}

// Accepts a name from either of the two sources that ThemeIcon draws from, so that the choice of a
// name and its later drawing agree.
bool ThemeHas(const std::string& pName) {
  return !pName.empty() && (QIcon::hasThemeIcon(QString::fromStdString(pName)) || !TKivIcons::Own(pName).isNull());
}

// The first of the type's own icon, its generic one and the generic document that the theme has.
std::string IconNameOfType(const std::string& pMimeType) {
  for (const std::string& name : {TKivMimeTypes::IconName(pMimeType), TKivMimeTypes::GenericIconName(pMimeType)})
    if (ThemeHas(name)) return name;
  // The last resort is not checked against the theme: the name is never empty, but it may still
  // have no picture.
  return pMimeType == "inode/directory" ? "folder" : "text-x-generic";
}

// The callers hold gIndexLock. The opened state matters only when the type resolved to the name
// "folder"; a directory icon found under another name stays the same when opened.
int32_t IndexOfType(const std::string& pMimeType, bool pOpened) {
  std::string name = IconNameOfType(pMimeType);
  if (pOpened && name == "folder" && ThemeHas("folder-open")) name = "folder-open";
  return TKivIconRegistry::IndexOfIconName(name);
}

std::string EmblemNameOf(TKivIconOverlay pOverlay) {
  switch (pOverlay) {
  case TKivIconOverlay::ovLink: return "emblem-symbolic-link";
  case TKivIconOverlay::ovUnreadable: return "emblem-unreadable";
  case TKivIconOverlay::ovReadOnly: return "emblem-readonly";
  case TKivIconOverlay::ovNone: break;
  }
  return {};
}

// The desktop theme wins over TKivIcons::Own. The result is null when neither has the name.
QIcon ThemeIcon(const std::string& pName) {
  QIcon icon = QIcon::fromTheme(QString::fromStdString(pName));
  return icon.isNull() ? TKivIcons::Own(pName) : icon;
}

// Bounds of the shared free-scaled lists. They also set the array size in GetInstance: 256 - 16 +
// 1 = 241 slots.
constexpr int32_t kFreeScaledFirst = 16, kFreeScaledLast = 256;

} // namespace

// DefaultPixels has no answer for a free-scaled list and gives -1, so 16 is put in here.
TKivSystemImageList::TKivSystemImageList(TKivImageListSize pSize)
    : fSize(pSize), fPixels(pSize == TKivImageListSize::si_FreeScaled ? 16 : DefaultPixels(pSize)) {}

// Zero and negative heights become 1, which keeps fPixels usable as a pixmap size.
TKivSystemImageList::TKivSystemImageList(int32_t pHeight, TKivImageListSize pSize)
    : fSize(pSize), fPixels(std::max<int32_t>(1, pHeight)) {}

const char* TKivSystemImageList::Version() { return "TKivSystemImageList V12.4.2.937"; }

int32_t TKivSystemImageList::DefaultPixels(TKivImageListSize pSize) {
  switch (pSize) {
  case TKivImageListSize::si_Large: return 32;
  case TKivImageListSize::si_Small:
  case TKivImageListSize::si_SysSmall: return 16;
  case TKivImageListSize::si_ExtraLarge: return 48;
  case TKivImageListSize::si_Jumbo: return 256;
  case TKivImageListSize::si_FreeScaled: break;
  }
  return -1;
}

// Never answers si_Small: a si_Small list scaled to 32 and then back to 16 ends up as si_SysSmall,
// which has the same pixels.
TKivImageListSize TKivSystemImageList::PixelsToSize(int32_t pPixels) {
  using S = TKivImageListSize;
  if (pPixels <= DefaultPixels(S::si_SysSmall)) return S::si_SysSmall;
  if (pPixels <= DefaultPixels(S::si_Large)) return S::si_Large;
  if (pPixels <= DefaultPixels(S::si_ExtraLarge)) return S::si_ExtraLarge;
  if (pPixels >= DefaultPixels(S::si_Jumbo)) return S::si_Jumbo;
  return S::si_ExtraLarge;
}

TKivSystemImageList& TKivSystemImageList::GetInstance(TKivImageListSize pSize) {
  // Must come before the array access: the array has slots for the five classes ahead of
  // si_FreeScaled, whose own value, 5, would lie past the end.
  if (pSize == TKivImageListSize::si_FreeScaled) return GetInstance(16);
  static std::array<std::unique_ptr<TKivSystemImageList>, 5> lists;
  auto& list = lists[static_cast<size_t>(pSize)];
  if (!list) list = std::make_unique<TKivSystemImageList>(pSize);
  return *list;
}

TKivSystemImageList& TKivSystemImageList::GetInstance(int32_t pWidth) {
  static std::array<std::unique_ptr<TKivSystemImageList>, kFreeScaledLast - kFreeScaledFirst + 1> lists;
  // Widths outside the range are served by the nearest end: 10 gives the 16-pixel list and 300 the
  // 256-pixel one. After the step below, 18 uses slot 0, while 20 uses slot 4.
  int32_t width = std::clamp(pWidth, kFreeScaledFirst, kFreeScaledLast);
  // Near-default widths share one list.
  if (width <= kFreeScaledFirst + 3) width = kFreeScaledFirst;
  auto& list = lists[static_cast<size_t>(width - kFreeScaledFirst)];
  if (!list) list = std::make_unique<TKivSystemImageList>(width, TKivImageListSize::si_FreeScaled);
  return *list;
}

void TKivSystemImageList::Clear() { fPictures.clear(); }

void TKivSystemImageList::Scale(int32_t pPixels) {
  const int32_t pixels = pPixels <= 0 ? DefaultPixels(TKivImageListSize::si_Small) : pPixels;
  // An unchanged size keeps the pictures already drawn.
  if (pixels == fPixels) return;
  if (fSize != TKivImageListSize::si_FreeScaled) fSize = PixelsToSize(pixels);
  fPixels = pixels;
  Clear();
}

QPixmap TKivSystemImageList::Image(int32_t pIndex, TKivIconOverlay pOverlay) const {
  // The theme is compared on each call, so a change is noticed at the next drawing. fTheme and
  // fPictures are mutable because this const method refreshes them.
  if (fTheme != QIcon::themeName()) {
    fPictures.clear();
    fTheme = QIcon::themeName();
  }
  const auto key = std::make_pair(pIndex, pOverlay);
  if (auto found = fPictures.find(key); found != fPictures.end()) return found->second;
  const std::string name = TKivIconRegistry::IconName(pIndex);
  QPixmap picture;
  if (!name.empty()) {
    const QIcon icon = ThemeIcon(name);
    if (!icon.isNull()) {
      picture = icon.pixmap(fPixels, fPixels);
      // QIcon does not enlarge a pixmap beyond the sizes it has, so a theme with nothing above 48
      // pixels can answer a request for 256 with 48. Scaling here brings the picture to the list's
      // size, which the emblem position below relies on.
      if (!picture.isNull() && picture.width() != fPixels)
        picture = picture.scaled(fPixels, fPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      const QIcon emblem = pOverlay == TKivIconOverlay::ovNone ? QIcon() : ThemeIcon(EmblemNameOf(pOverlay));
      if (!picture.isNull() && !emblem.isNull()) {
        QPainter painter(&picture);
        // The emblem covers the lower right quarter, but is at least 8 pixels wide: a 48-pixel
        // list puts a 24-pixel emblem at (24, 24), a 16-pixel list an 8-pixel one at (8, 8).
        const int edge = std::max(8, fPixels / 2);
        painter.drawPixmap(fPixels - edge, fPixels - edge, emblem.pixmap(edge, edge).scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      }
    }
  }
  // Null pictures are stored as well, so an index without an icon is not looked up again until the
  // cache is cleared.
  return fPictures[key] = picture;
}

// ---- indexes -------------------------------------------------------------------------------------

int32_t TKivSystemImageList::GetIndexFromExtension(const std::string& pExtension, TKivImageListSize pSize, bool pOpened) {
  const std::string probe = ProbeName(pExtension);
  // For ".txt", si_Small and not opened, the key is "test.txt|1|0".
  const std::string key = probe + "|" + std::to_string(static_cast<int>(pSize)) + (pOpened ? "|-1" : "|0");
  std::lock_guard lock(gIndexLock);
  // Has to run before the search in the map, or an answer for the previous theme could be
  // returned.
  FollowTheme();
  if (auto found = gIndexes.find(key); found != gIndexes.end()) return found->second;
  const int32_t index = IndexOfType(TKivMimeTypes::MimeTypeOfName(probe, false), pOpened);
  gIndexes.emplace(key, index);
  return index;
}

int32_t TKivSystemImageList::GetIndexFromPathByExt(const std::string& pPath, TKivImageListSize pSize, bool pOpened) {
  if (!pPath.empty() && pPath.back() == '/') return GetFolderIconNumber(pOpened);
  const size_t slash = pPath.find_last_of('/');
  const std::string name = slash == std::string::npos ? pPath : pPath.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".profile" is looked up with an empty
  // extension, while "a.tar.gz" is looked up as ".gz".
  return GetIndexFromExtension(dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot), pSize, pOpened);
}

int32_t TKivSystemImageList::GetIndexFromPath(const std::string& pFullPath, TKivImageListSize pSize, bool pOpened) {
  struct stat status {};
  // stat follows links, so a link to a directory counts as a folder. If it fails, the path is
  // judged by its text alone, so the file need not exist.
  if (!pFullPath.empty() && ::stat(pFullPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    return GetFolderIconNumber(false);
  if (pFullPath.find('*') != std::string::npos) return GetFolderIconNumber(false);
  if (pFullPath.empty()) return -1;
  // By the whole name: "a.tar.gz" is a compressed archive, not just a gzip file.
  const size_t slash = pFullPath.find_last_of('/');
  const std::string name = slash == std::string::npos ? pFullPath : pFullPath.substr(slash + 1);
  std::lock_guard lock(gIndexLock);
  return IndexOfType(TKivMimeTypes::MimeTypeOfName(name, false), pOpened);
}

int32_t TKivSystemImageList::GetIndexFromItemIdList(const Ref<IItemIdList>& pItem, TKivImageListSize, bool pOpened) {
  if (!pItem || pItem->IsInvalid()) return -1;
  TCorvanel browser;
  // Search results and their hits have icons too.
  browser.AcceptSearchFolderPaths = true;
  browser.SetAbsoluteItemIdList(pItem);
  std::string name = pOpened ? browser.SelectedIconName() : browser.IconName();
  if (name.empty()) return -1;
  // Locked only now, so that resolving the item above does not hold up lookups on other threads.
  std::lock_guard lock(gIndexLock);
  // The item's own icon name is preferred; its MIME type is consulted only when no source can draw
  // that name.
  if (!ThemeHas(name)) name = IconNameOfType(browser.MimeType());
  return TKivIconRegistry::IndexOfIconName(name);
}

int32_t TKivSystemImageList::DrawableIndex(int32_t pIndex) {
  if (pIndex < 0) return pIndex;
  std::string name = TKivIconRegistry::IconName(pIndex);
  if (name.empty() || ThemeHas(name)) return pIndex;
  // Turns an icon name back into a MIME type. Only the first dash is the separator:
  // "application-x-tar" becomes "application/x-tar". IndexOfType then falls through to the generic
  // icon, since the type's own name was just found missing.
  if (const size_t dash = name.find('-'); dash != std::string::npos) name[dash] = '/';
  std::lock_guard lock(gIndexLock);
  return IndexOfType(name, false);
}

int32_t TKivSystemImageList::GetFolderIconNumber(bool pOpened) {
  std::lock_guard lock(gIndexLock);
  FollowTheme();
  // As the first caller asked: the folder icon of the lists is one picture.
  if (gFolderIndex < 0) gFolderIndex = IndexOfType("inode/directory", pOpened);
  return gFolderIndex;
}

int32_t TKivSystemImageList::GetUnknownFileIconNumber() {
  {
    std::lock_guard lock(gIndexLock);
    FollowTheme();
    if (gUnknownIndex >= 0) return gUnknownIndex;
  }
  // gIndexLock is released at this point because GetIndexFromExtension takes it itself. Threads
  // that arrive together may each do the lookup before one of them stores the answer.
  const int32_t index = GetIndexFromExtension("lxvbf_unknown_extension", TKivImageListSize::si_Small, false);
  std::lock_guard lock(gIndexLock);
  return gUnknownIndex = index;
}

std::string TKivSystemImageList::GetFileType(const std::string& pExtension) {
  std::string key = ProbeName(pExtension);
  // ".txt" and ".TXT" share the key "TEST.TXT"; the lookup below uses the extension as it was
  // given.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::lock_guard lock(gTypeLock);
  if (auto found = gTypeNames.find(key); found != gTypeNames.end()) return found->second;
  const std::string type = TKivMimeTypes::MimeTypeOfName(ProbeName(pExtension), false);
  // The MIME database's answer for data it cannot name. It is reported as no type at all and is
  // not cached.
  if (type == "application/octet-stream") return {};
  const QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(type));
  const std::string name = mime.isValid() ? mime.comment().trimmed().left(80).toStdString() : std::string();
  if (!name.empty()) gTypeNames.emplace(key, name);
  return name;
}

// ---- pictures ------------------------------------------------------------------------------------

QImage TKivSystemImageList::GetAsBitmap(const TKivSystemImageList& pList, int32_t pIconNumber, int32_t pHeight,
                                        int32_t pWidth, QColor pBorder, QColor pBackground, bool pStretch) {
  // Only negative sizes mean the list's own size. Zero is kept for the placement below, while the
  // image itself is made at least 1 by 1.
  const int32_t height = pHeight < 0 ? pList.Height() : pHeight;
  const int32_t width = pWidth < 0 ? pList.Width() : pWidth;
  QImage bitmap(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  bitmap.fill(pBackground.isValid() ? pBackground : QColor(Qt::transparent));
  QPainter painter(&bitmap);
  const QPixmap icon = pList.Image(pIconNumber);
  if (!icon.isNull()) {
    // Without stretching, a 16-pixel icon in a width of 32 starts at x = 8. In a width of 8 it
    // starts at -4, so its edges are cut off.
    if (pStretch)
      painter.drawPixmap(QRect(0, 0, width, height), icon);
    else
      painter.drawPixmap((width - pList.Width()) / 2, (height - pList.Height()) / 2, icon);
  }
  if (pBorder.isValid() && pBorder.alpha() > 0) {
    painter.setPen(pBorder);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(1, 1), QPoint(width - 2, height - 2)));
  }
  return bitmap;
}

std::string TKivSystemImageList::EmblemName(TKivIconOverlay pOverlay) { return EmblemNameOf(pOverlay); }

QIcon TKivSystemImageList::IconOf(int32_t pIndex, TKivIconOverlay pOverlay) {
  QIcon icon;
  // Together with the widths below this offers 16, 32, 48, 24, 64, 96 and 128 pixels, from which
  // Qt picks for each use. Null pictures are left out, so an index without an icon gives a null
  // QIcon.
  for (TKivImageListSize size : {TKivImageListSize::si_Small, TKivImageListSize::si_Large, TKivImageListSize::si_ExtraLarge}) {
    QPixmap picture = GetInstance(size).Image(pIndex, pOverlay);
    if (!picture.isNull()) icon.addPixmap(picture);
  }
  for (int32_t width : {24, 64, 96, 128}) {
    QPixmap picture = GetInstance(width).Image(pIndex, pOverlay);
    if (!picture.isNull()) icon.addPixmap(picture);
  }
  return icon;
}

// Works from the name alone and never touches the disk; a name ending in "/" gets the folder icon.
QIcon TKivSystemImageList::FileTypeIcon(const std::string& pFileName, TKivIconOverlay pOverlay) {
  return IconOf(GetIndexFromPathByExt(pFileName, TKivImageListSize::si_Small, false), pOverlay);
}

QIcon TKivSystemImageList::FolderIcon(TKivIconOverlay pOverlay) { return IconOf(GetFolderIconNumber(false), pOverlay); }

} // namespace kiv
