/*
 * Keeps pictures in several sizes per item, derives new items from them, and finds icons by name.
 * Each change to the collection goes through InsertImage, which reports it by Changed unless a
 * batch is open; the generated variants open a batch around their inserts so that listeners hear
 * of one change. The named icons share no state with the collection: they ask the icon theme and
 * the built-in SVG resources, and the file type lookup keeps its answers in static maps guarded by
 * a mutex. InitializeTheme sets the search paths and theme name which those lookups then use.
 */
#include "ui/controls/Kiv.UI.ImageList.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace kiv {

TKivImageCollection::TKivImageCollection() {
  // OnChange is read when the batch ends, so it may be assigned or replaced after construction.
  fUpdatable = Make<TUpdatable>([this](void*) {
    if (OnChange) OnChange();
  });
}

void TKivImageCollection::BeginUpdate() { fUpdatable->BeginUpdate(); }
void TKivImageCollection::EndUpdate() { fUpdatable->EndUpdate(); }
bool TKivImageCollection::IsUpdating() const { return fUpdatable->IsUpdating(); }

void TKivImageCollection::Changed() {
  if (!fUpdatable->IsUpdating() && OnChange) OnChange();
}

void TKivImageCollection::CheckIndex(int pIndex) const {
  if (pIndex < 0 || pIndex >= Count())
    throw EArgumentOutOfRangeException("Image collection index " + std::to_string(pIndex) + " is out of range");
}

std::string TKivImageCollection::Name(int pIndex) const {
  CheckIndex(pIndex);
  return fItems[static_cast<size_t>(pIndex)].Name;
}

const std::vector<QImage>& TKivImageCollection::Pictures(int pIndex) const {
  CheckIndex(pIndex);
  return fItems[static_cast<size_t>(pIndex)].Pictures;
}

int TKivImageCollection::InsertImage(const QImage& pImage, int pIndex) {
  if (pIndex == -1) {
    // The new item's index equals the count before the insertion, so the check below passes for
    // it. An index other than -1 must name an existing item, else CheckIndex throws.
    pIndex = Count();
    fItems.push_back({"NewItem_" + std::to_string(pIndex), {}});
  }
  CheckIndex(pIndex);
  // copy() makes the pixels the collection's own, even when pImage wraps a buffer that belongs to
  // the caller.
  fItems[static_cast<size_t>(pIndex)].Pictures.push_back(pImage.copy());
  Changed();
  return pIndex;
}

// With widths 16, 32 and 48, a request for 24x24 scales the 32 down and one for 64x64 scales the
// 48 up. An item without pictures gives a null image. The scaling ignores proportions, so a
// picture that is not square is distorted by a square request.
QImage TKivImageCollection::BestPicture(int pIndex, const QSize& pSize) const {
  const std::vector<QImage>& pictures = Pictures(pIndex);
  if (pictures.empty()) return {};
  const QImage* best = nullptr;
  for (const QImage& p : pictures)
    if (p.width() >= pSize.width() && p.height() >= pSize.height() && (!best || p.width() < best->width())) best = &p;
  if (!best)
    best = &*std::max_element(pictures.begin(), pictures.end(),
                              [](const QImage& a, const QImage& b) { return a.width() < b.width(); });
  if (best->size() == pSize) return *best;
  return best->scaled(pSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QIcon TKivImageCollection::Icon(int pIndex) const {
  QIcon icon;
  for (const QImage& p : Pictures(pIndex)) icon.addPixmap(QPixmap::fromImage(p));
  return icon;
}

int TKivImageCollection::AddDarkModeIcon(int pIndex, double pFactor) {
  // A copy, because InsertImage may grow fItems and so invalidate the reference that Pictures
  // returns.
  std::vector<QImage> pictures = Pictures(pIndex);
  // The first insert gets -1 and creates the item; the following ones get its index and add
  // further sizes to it.
  int result = -1;
  BeginUpdate();
  try {
    for (const QImage& picture : pictures) result = InsertImage(ChangePngLuminance(picture, pFactor), result);
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, also on an exception, or the collection would stay
    // silent from then on.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return result;
}

int TKivImageCollection::AddOverlayIcon(int pIndex, double pFactor, TOverlayPosition pPosition) {
  std::vector<QImage> pictures = Pictures(pIndex);
  int result = -1;
  BeginUpdate();
  try {
    for (const QImage& picture : pictures) {
      int w = picture.width();
      // A 48 pixel picture with factor 0.5 gives s = 24, so bottomRight places it at (24, 24) of a
      // 48x48 canvas. Width alone sets the scale and the canvas.
      int s = static_cast<int>(std::nearbyint(w * pFactor));
      // Starts from the best stored size for s, which can be sharper than shrinking this picture.
      // Item pIndex stays unchanged meanwhile, as the results go into the new item.
      QImage scaled = BestPicture(pIndex, QSize(s, s));
      int left = 0, top = 0;
      switch (pPosition) {
        case TOverlayPosition::topLeft: break;
        case TOverlayPosition::topRight: left = w - s; break;
        case TOverlayPosition::bottomLeft: top = w - s; break;
        case TOverlayPosition::bottomRight: left = w - s; top = w - s; break;
      }
      result = InsertImage(ExpandPngCanvas(scaled, left, top, w, w), result);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return result;
}

// ---- icons by name -------------------------------------------------------------------------------

void TKivIcons::InitializeTheme() {
  // Platforms without a desktop theme (offscreen, bare X servers) search only the resources.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    if (!paths.contains(data + "/icons")) paths << data + "/icons";
  QString home = QDir::homePath() + "/.icons";
  // Put in front, so icons in the user's own folder are found before those of the same theme
  // elsewhere.
  if (!paths.contains(home)) paths.prepend(home);
  QIcon::setThemeSearchPaths(paths);
  QIcon::setFallbackThemeName("Adwaita");
  QString theme = QIcon::themeName();
  // hicolor is the base that other themes fall back to and not a full set, so it counts as no
  // choice.
  if (theme.isEmpty() || theme == "hicolor") QIcon::setThemeName("Adwaita");
}

QIcon TKivIcons::Own(const std::string& pName) {
  QString path = ":/kiv/icons/" + QString::fromStdString(pName) + ".svg";
  // The file is checked first because a QIcon made from a missing file name does not count as
  // null, and Get relies on isNull for its fallbacks.
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

std::string TKivIcons::FileTypeIconName(const std::string& pFileName) {
  // Every paint of a row asks again: the answers are kept by name (and icon theme), a bounded
  // number of them, and the icon of each type once.
  static std::mutex lock;
  static std::unordered_map<std::string, std::string> known, byType;
  static QString knownTheme;
  const QString theme = QIcon::themeName();
  {
    std::lock_guard guard(lock);
    // Answers depend on which icons the theme has, so a change of theme empties both maps.
    if (theme != knownTheme) {
      known.clear();
      byType.clear();
      knownTheme = theme;
    }
    if (auto it = known.find(pFileName); it != known.end()) return it->second;
  }
  // The type as the shell's image list finds it, so that the views, the menus and the thumbnails agree.
  const std::string type = TKivMimeTypes::MimeTypeOfName(pFileName, false);
  std::string answer;
  {
    std::lock_guard guard(lock);
    if (auto it = byType.find(type); it != byType.end()) answer = it->second;
  }
  if (answer.empty()) {
    answer = "text-x-generic";
    // The specific icon name is tried before the generic one.
    for (const std::string& name : {TKivMimeTypes::IconName(type), TKivMimeTypes::GenericIconName(type)})
      if (QIcon::hasThemeIcon(QString::fromStdString(name))) {
        answer = name;
        break;
      }
  }
  std::lock_guard guard(lock);
  byType.emplace(type, answer);
  // The whole map is dropped at 4096 names; byType stays, so most refills need no new theme
  // lookup.
  if (known.size() >= 4096) known.clear();
  known.emplace(pFileName, answer);
  return answer;
}

QIcon TKivIcons::Get(const std::string& pName) {
  if (pName.rfind("kiv-", 0) == 0) return Own(pName);
  QIcon themed = QIcon::fromTheme(QString::fromStdString(pName));
  return themed.isNull() ? Own(pName) : themed;
}

QIcon TKivIcons::Get(const std::string& pName, QStyle::StandardPixmap pFallback) {
  QIcon icon = Get(pName);
  return icon.isNull() ? QApplication::style()->standardIcon(pFallback) : icon;
}

QIcon TKivIcons::ProgramIcon() { return Own("vastmere"); }

QIcon TKivIcons::WithEmblem(const QIcon& pIcon, const std::string& pEmblem) {
  const QIcon emblem = QIcon::fromTheme(QString::fromStdString(pEmblem));
  if (emblem.isNull() || pIcon.isNull()) return pIcon;
  QIcon combined;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    // pixmap() may return less than the size asked for, as QIcon does not enlarge pictures; the
    // scaling below fills the size so that the emblem meets the corner.
    QPixmap picture = pIcon.pixmap(size, size);
    if (picture.isNull()) continue;
    picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&picture);
    // Size 16 gives an emblem of 8 at (8, 8), size 48 one of 24 at (24, 24).
    const int edge = std::max(8, size / 2);
    painter.drawPixmap(size - edge, size - edge, emblem.pixmap(edge, edge).scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The painter has to let go of the pixmap before it is copied into the icon.
    painter.end();
    combined.addPixmap(picture);
  }
  return combined.isNull() ? pIcon : combined;
}

QPixmap TKivIcons::Pixmap(const QIcon& pIcon, int pSize, double pDevicePixelRatio, bool pDisabled) {
  // A pSize of 16 at a ratio of 2.0 asks for 32x32 real pixels.
  return pIcon.pixmap(QSize(pSize, pSize), pDevicePixelRatio, pDisabled ? QIcon::Disabled : QIcon::Normal);
}

} // namespace kiv
