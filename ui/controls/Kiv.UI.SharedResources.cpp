/*
 * Turns icon names into indexes of one shared picture collection and hands out lists that view it
 * at a given size. A name is looked up once and its index remembered; under a dark style that
 * index is exchanged for a brightened variant, made on first demand. While the instance lives it
 * is also the program's handler for custom icons of paths: the handler fills in a list, a plain
 * index and perhaps a caption, and the static query turns these into an icon for the current
 * theme. The caches are plain maps without a lock.
 */
#include "ui/controls/Kiv.UI.SharedResources.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Net.URL.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QWidget>

#include <atomic>
#include <cmath>

namespace kiv {

namespace {
// Checked and claimed in one atomic exchange, so two constructors running at once cannot both
// pass.
std::atomic<bool> gInstanceExists{false};

// Icons that appear on light-drawn buttons and get their dark variants together.
const char* const kDefaultDarkModeIcons[] = {"list-add",          "list-remove",      "user-trash",
                                             "go-up",             "go-down",          "open-menu",
                                             "tools-wizard",      "view-list-details", "view-list-icons",
                                             "view-list-compact", "view-list-tree",   "view-grid"};
const int kPictureSizes[] = {16, 24, 32, 48, 64};
} // namespace

// The list only refers to the collection, which must outlive it. For lists owned by fOwner the
// member order sees to that: fOwner is declared after fCollection and so is destroyed before it.
TKivImageList::TKivImageList(TKivImageCollection& pCollection, int pSize, QObject* pOwner)
    : QObject(pOwner), fCollection(pCollection), fSize(pSize) {}

TKivResources::TKivResources() : fCollection(std::make_unique<TKivImageCollection>()) {
  // When this throws, the destructor does not run for the failed object, so the flag stays set for
  // the instance that already exists.
  if (gInstanceExists.exchange(true))
    throw EInvalidOperation("Invalid usage of singleton. Make sure not to manually create another instance of "
                            "TKivResources. Please use the automatically instanciated var \"KivResources\" instead.");
  // The handler captures this, so the destructor has to take it out again.
  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(
      [this](void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pArgs) {
        GetCustomIconForPath(pSender, pPath, pArgs);
      });
}

TKivResources::~TKivResources() {
  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(nullptr);
  gInstanceExists.store(false);
}

TKivResources& TKivResources::Instance() {
  static TKivResources instance;
  return instance;
}

TKivImageCollection& TKivResources::ImageCollection() { return *fCollection; }

// Misses are remembered too: an unknown name is stored as -1 and the icon theme is not asked
// again.
int TKivResources::IndexOf(const std::string& pName) {
  auto it = fNamedIndexes.find(pName);
  if (it != fNamedIndexes.end()) return it->second;
  QIcon icon = TKivIcons::Get(pName);
  int index = -1;
  if (!icon.isNull()) {
    fCollection->BeginUpdate();
    for (int size : kPictureSizes) {
      QImage picture = icon.pixmap(size, size).toImage();
      // The first picture goes in with -1 and each later one with the index the insert before it
      // returned, so the sizes of one icon are filed together.
      if (!picture.isNull()) index = fCollection->InsertImage(picture, index);
    }
    fCollection->EndUpdate();
  }
  fNamedIndexes[pName] = index;
  return index;
}

// Rounds up to the next bucket: 20 gives 24, 48 stays 48, and 49 or 200 gives 64. Zero and
// negative sizes give 16.
int TKivResources::SizeBucket(int pSize) {
  for (int bucket : {16, 24, 32, 48})
    if (pSize <= bucket) return bucket;
  return 64;
}

TKivImageList* TKivResources::GetImageListForSize(int pSize) {
  int bucket = SizeBucket(pSize);
  // A reference to the map's slot, so the assignment below also fills the cache. Sizes 17 and 24
  // share the list of bucket 24.
  TKivImageList*& list = fSizedImageListCache[bucket];
  if (!list) list = new TKivImageList(*fCollection, bucket, &fOwner);
  return list;
}

TKivImageList* TKivResources::FormList(QWidget* pControl, int pSize, const char* pName) {
  QWidget* form = pControl ? pControl->window() : nullptr;
  int scaled = pSize;
  // Sizes are meant for 96 dpi: 16 becomes 24 at 144 dpi. Without a control the size stays as
  // given.
  if (pControl) scaled = static_cast<int>(std::lround(pSize * pControl->logicalDpiX() / 96.0));
  if (auto* programForm = dynamic_cast<TKIVForm*>(form)) {
    // One list per program form, which it dies with.
    for (QObject* child : programForm->children())
      if (auto* kept = dynamic_cast<TKivImageList*>(child); kept && kept->objectName() == pName) return kept;
    auto* list = new TKivImageList(*fCollection, scaled, programForm);
    list->setObjectName(pName);
    return list;
  }
  // Nothing is looked up here: each call makes another list, which lives as long as the control,
  // or as the resources when there is no control.
  return new TKivImageList(*fCollection, scaled, pControl ? static_cast<QObject*>(pControl) : &fOwner);
}

TKivImageList* TKivResources::GetVirtualImageList(QWidget* pControl) {
  return FormList(pControl, 16, "kivSmallImageList");
}
TKivImageList* TKivResources::GetVirtualImageListLarge(QWidget* pControl) {
  return FormList(pControl, 32, "kivLargeImageList");
}

// Looks in the map first, then adds the default variants in one go on the first miss, and only
// then makes a single variant for the index asked for.
int TKivResources::GetDarkModeIndex(int pIndex) {
  auto it = fDarkModeIndexMapper.find(pIndex);
  if (it != fDarkModeIndexMapper.end()) return it->second;
  auto addVariant = [this](int pOf) {
    int variant = fCollection->AddDarkModeIcon(pOf, 0.5);
    // An icon without a variant is mapped to itself, so the attempt is not repeated.
    fDarkModeIndexMapper[pOf] = variant < 0 ? pOf : variant;
  };
  if (!fDefaultVariantsAdded) {
    fDefaultVariantsAdded = true;
    fCollection->BeginUpdate();
    for (const char* name : kDefaultDarkModeIcons) {
      int index = IndexOf(name);
      if (index >= 0 && !fDarkModeIndexMapper.count(index)) addVariant(index);
    }
    fCollection->EndUpdate();
    // The index may have been among the defaults just added; a second look avoids making its
    // variant twice.
    it = fDarkModeIndexMapper.find(pIndex);
    if (it != fDarkModeIndexMapper.end()) return it->second;
  }
  // An index outside the collection is returned unchanged and not stored, so it can still get a
  // variant once the collection has grown that far.
  if (pIndex < 0 || pIndex >= fCollection->Count()) return pIndex;
  addVariant(pIndex);
  return fDarkModeIndexMapper[pIndex];
}

int TKivResources::GetIndexForCurrentTheme(int pIndex) {
  // Read anew on each call, so a change of style takes effect without clearing a cache. Grey 160
  // still counts as dark, 161 does not.
  QColor window = QApplication::palette().color(QPalette::Window);
  return qGray(window.rgb()) <= 160 ? GetDarkModeIndex(pIndex) : pIndex;
}

QIcon TKivResources::IconForCurrentTheme(const std::string& pName) {
  const int index = pName.empty() ? -1 : IndexOf(pName);
  return index < 0 ? QIcon() : fCollection->Icon(GetIndexForCurrentTheme(index));
}

void TKivResources::GetCustomIconForPath(void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pArgs) {
  auto setIcon = [&](const char* pName) {
    int index = IndexOf(pName);
    // Without a picture the arguments stay untouched, neither list nor index being set.
    if (index < 0) return;
    // A void pointer carries no type, so the sender must have been passed as a QWidget pointer, as
    // CustomIconForPath does.
    auto* control = static_cast<QWidget*>(pSender);
    pArgs.SetImageList(GetVirtualImageList(control ? control : QApplication::activeWindow()));
    pArgs.SetImageIndex(index);
  };
  if (TURL::LooksLikeWebDavOrHTTP(pPath)) {
    TURL url;
    if (TURL::TryParse(pPath, url) && LowerCaseText(url.Host).find("sharepoint.com") != std::string::npos) {
      setIcon("kiv-sharepoint");
      // The caption is the last part of the path: "/sites/Team/" loses its trailing slash and
      // gives "Team", while "/" leaves nothing and the host name is used.
      std::string path = url.Path;
      while (!path.empty() && path.back() == '/') path.pop_back();
      size_t slash = path.rfind('/');
      std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
      pArgs.SetCaption(last.empty() ? url.Host : last);
      return;
    }
    std::string lower = LowerCaseText(pPath);
    // Finding the text at position 0 is a test for the beginning of the address. Only the icon is
    // set here, no caption.
    if (lower.rfind("gdrive", 0) == 0 || lower.rfind("https://drive.google.com", 0) == 0) setIcon("kiv-google-drive");
    return;
  }
  if (SameText(pPath, "Suggested paths")) {
    setIcon("kiv-suggested-paths");
  }
}

bool TKivResources::CustomIconForPath(QWidget* pControl, const std::string& pPath, QIcon& pIcon, std::string& pCaption) {
  // Cleared before any return, so a caller that gets false finds a null icon and an empty caption.
  pIcon = QIcon();
  pCaption.clear();
  // Made on the first question, the resources put their handler in place.
  Instance();
  if (pPath.empty() || !TGlobalCustomIconHandler::HasCustomization(pControl, pPath)) return false;
  // Fetches the answer to the question just asked through HasCustomization, so the two calls
  // belong together in this order.
  const TCustomizeIconEventArgs answer = TGlobalCustomIconHandler::GetCustomization();
  // The handler stores the plain index; the exchange for the dark variant happens only here.
  if (auto* list = static_cast<TKivImageList*>(answer.fImageList); list && answer.fImageIndex >= 0)
    pIcon = list->Collection().Icon(Instance().GetIndexForCurrentTheme(answer.fImageIndex));
  pCaption = answer.fCaption;
  return true;
}

} // namespace kiv
