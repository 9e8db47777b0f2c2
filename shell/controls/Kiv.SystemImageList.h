// The icons of files and folders as the desktop shows them, addressed by one index for every size:
// the MIME type of an item (shared-mime-info) gives the icon theme's name, and each name gets an
// index on first use (the same for the life of the process). A list holds the pictures of one size
// class or of one pixel size; overlays put the theme's emblems on a picture; the type names are the
// MIME database's descriptions. The class services may be used from any thread, the lists
// themselves (they hold pixmaps) on the main thread only.
#pragma once

#include "shell/namespace/KivItemIdList.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kiv {

enum class TKivImageListSize : uint8_t { si_Large, si_Small, si_ExtraLarge, si_SysSmall, si_Jumbo, si_FreeScaled };

// The emblems the desktop puts in the lower right corner of an icon.
enum class TKivIconOverlay : uint8_t { ovNone, ovLink, ovUnreadable, ovReadOnly };

class TKivSystemImageList {
public:
  // A list of a size class at its default pixels (16 for a free-scaled one).
  explicit TKivSystemImageList(TKivImageListSize pSize);
  // A free-scaled list of that pixel height, or of a size class scaled to it.
  TKivSystemImageList(int32_t pHeight, TKivImageListSize pSize);
  TKivSystemImageList(const TKivSystemImageList&) = delete;
  TKivSystemImageList& operator=(const TKivSystemImageList&) = delete;

  TKivImageListSize Size() const noexcept { return fSize; }
  int32_t Width() const noexcept { return fPixels; }
  int32_t Height() const noexcept { return fPixels; }
  // Another pixel size (0: the default size); a size class follows the pixels, a free-scaled list
  // stays free-scaled. The pictures are drawn again.
  void Scale(int32_t pPixels);
  // The picture of an index at the list's size, with an emblem; a null pixmap for an index never
  // given out or a name the theme lacks.
  QPixmap Image(int32_t pIndex, TKivIconOverlay pOverlay = TKivIconOverlay::ovNone) const;

  static const char* Version();
  // The shared list of a size class; si_FreeScaled gives the one of 16 pixels.
  static TKivSystemImageList& GetInstance(TKivImageListSize pSize);
  // The shared free-scaled list of a width (16 to 256; 16 to 19 share the 16-pixel list).
  static TKivSystemImageList& GetInstance(int32_t pWidth);
  static int32_t DefaultPixels(TKivImageListSize pSize);
  // The size class that serves a pixel size: up to 16 the system small one, up to 32 the large,
  // up to 48 the extra-large, from 256 on the jumbo, between 48 and 256 the extra-large scaled up.
  static TKivImageListSize PixelsToSize(int32_t pPixels);

  // An extension with or without its dot ("txt" and ".txt" share an entry, ".TXT" is another);
  // cached per extension, size and opened state. -1 when no icon can be found.
  static int32_t GetIndexFromExtension(const std::string& pExtension, TKivImageListSize pSize, bool pOpened);
  // The real item first (a folder, a link to one, a file by its name), else the form of the path.
  static int32_t GetIndexFromPath(const std::string& pFullPath, TKivImageListSize pSize, bool pOpened);
  // From the path's form alone: a trailing "/" is a folder, anything else its extension.
  static int32_t GetIndexFromPathByExt(const std::string& pPath, TKivImageListSize pSize, bool pOpened);
  static int32_t GetIndexFromItemIdList(const Ref<IItemIdList>& pItem, TKivImageListSize pSize, bool pOpened);
  // An index as the views can draw it: itself when the icon theme has its picture, else the
  // generic icon of its type (a type's icon is named after the type, "image-png").
  static int32_t DrawableIndex(int32_t pIndex);
  // The plain folder's icon, computed once: every later call gives the first answer.
  static int32_t GetFolderIconNumber(bool pOpened);
  static int32_t GetUnknownFileIconNumber();
  // The MIME database's description of the extension's type ("Plain text document"); empty when
  // no type knows the extension.
  static std::string GetFileType(const std::string& pExtension);
  // A new picture of pWidth by pHeight (negative: the list's size) filled with pBackground, the
  // icon centred (or stretched over it), framed in pBorder unless that is transparent.
  static QImage GetAsBitmap(const TKivSystemImageList& pList, int32_t pIconNumber, int32_t pHeight, int32_t pWidth,
                            QColor pBorder, QColor pBackground, bool pStretch);
  // The icon of a file by its name and of a folder, as the views draw them, with an emblem; the
  // pictures come from the shared lists of every size.
  static QIcon FileTypeIcon(const std::string& pFileName, TKivIconOverlay pOverlay = TKivIconOverlay::ovNone);
  static QIcon FolderIcon(TKivIconOverlay pOverlay = TKivIconOverlay::ovNone);
  static QIcon IconOf(int32_t pIndex, TKivIconOverlay pOverlay = TKivIconOverlay::ovNone);
  static std::string EmblemName(TKivIconOverlay pOverlay);

private:
  void Clear();

  TKivImageListSize fSize;
  int32_t fPixels;
  mutable std::map<std::pair<int32_t, TKivIconOverlay>, QPixmap> fPictures;
  // The icon theme the pictures were drawn from.
  mutable QString fTheme;
};

} // namespace kiv
