// The program's icons: a collection of pictures at several sizes per item with batch updates and
// two generated variants (brightened for dark themes, shrunk into a corner as an overlay badge),
// and icons by name from the desktop's icon theme with the program's own SVG pictures as fallback.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <QIcon>
#include <QStyle>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

class QPixmap;
class QSize;

namespace kiv {

enum class TOverlayPosition : uint8_t { topLeft, topRight, bottomLeft, bottomRight };

class TKivImageCollection {
public:
  TKivImageCollection();

  // Inside a batch no change is announced; the outermost EndUpdate announces one.
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const;
  // Told after each change outside a batch and at the end of a batch.
  std::function<void()> OnChange;

  // Adds a copy as a further size of item pIndex, or of a new item ("NewItem_" and its index)
  // for -1; returns the item's index.
  int InsertImage(const QImage& pImage, int pIndex = -1);
  // A new item with every size of pIndex brightened by pFactor (darkened when negative); -1 when
  // the item has no pictures.
  int AddDarkModeIcon(int pIndex, double pFactor);
  // A new item with every size of pIndex shrunk by pFactor into a corner of an empty square of
  // the picture's size; -1 when the item has no pictures.
  int AddOverlayIcon(int pIndex, double pFactor, TOverlayPosition pPosition);

  int Count() const { return static_cast<int>(fItems.size()); }
  std::string Name(int pIndex) const;
  const std::vector<QImage>& Pictures(int pIndex) const;
  // The smallest picture at least as large as pSize, else the largest, scaled to pSize.
  QImage BestPicture(int pIndex, const QSize& pSize) const;
  QIcon Icon(int pIndex) const;

private:
  struct TItem {
    std::string Name;
    std::vector<QImage> Pictures;
  };
  void Changed();
  void CheckIndex(int pIndex) const;

  Ref<IUpdatable> fUpdatable;
  std::vector<TItem> fItems;
};

class TKivIcons {
public:
  TKivIcons() = delete;

  // Chooses the desktop's icon theme, or the freedesktop default one when the desktop names none.
  static void InitializeTheme();
  // The theme's icon of that name, else the program's own picture of the name; names starting
  // with "kiv-" are the program's own commands and always its own pictures. A null icon when
  // neither has it.
  static QIcon Get(const std::string& pName);
  // The same, else the style's own picture for that purpose.
  static QIcon Get(const std::string& pName, QStyle::StandardPixmap pFallback);
  // The theme's icon name for the type of a file, found by the extension of its name
  // ("text-x-generic" when the theme has no icon for it).
  static std::string FileTypeIconName(const std::string& pFileName);
  // The program's own picture of that name, or a null icon.
  static QIcon Own(const std::string& pName);
  static QIcon ProgramIcon();
  // A picture of pSize device-independent pixels for a screen of pDevicePixelRatio, greyed when
  // disabled.
  static QPixmap Pixmap(const QIcon& pIcon, int pSize, double pDevicePixelRatio, bool pDisabled);
  // The icon with the theme's emblem of that name ("emblem-symbolic-link", "emblem-unreadable")
  // at half its size in the lower right corner; the icon itself when the theme has no such emblem.
  static QIcon WithEmblem(const QIcon& pIcon, const std::string& pEmblem);
};

} // namespace kiv
