/*
 * Turns scanned items into icon indices and ready-made images. Prepare builds one table of suffix
 * indices and pictures under a lock and hands out the same shared copy while the theme name stays
 * the same. IndexOf classifies an item through ElementIconOf and, for a file, looks its suffix up
 * in that table; the index it returns is the key that Picture expects. The lookups read only the
 * finished table.
 */
#include "shell/controls/Kiv.ElementIcons.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QIcon>

#include <mutex>

namespace kiv {

namespace {

using H = THierarchicalObjectType;

std::string NameOf(const Ref<IMetaDataFormatter>& pElement) {
  return pElement ? pElement->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)) : std::string();
}

} // namespace

TElementIcon ElementIconOf(const Ref<IInterface>& pElement) {
  auto object = Query<IHierarchicalObject>(pElement);
  if (!object) return TElementIcon::eiNone;
  // The root test comes before the type, so a root or parentless element gets the scan icon even
  // if its type is file or folder. Objects without IHierarchicalElement skip the test.
  if (auto element = Query<IHierarchicalElement>(pElement))
    if (element->GetFolderState().Contains(TFolderState::fsIsRoot) || !element->GetParent()) return TElementIcon::eiScan;
  switch (object->GetHierarchicalObjectType()) {
  case H::htFileCollection: return TElementIcon::eiFiles;
  case H::htFile: return TElementIcon::eiFile;
  default: return TElementIcon::eiFolder;
  }
}

std::shared_ptr<const TElementIcons> TElementIcons::Prepare() {
  static std::mutex lock;
  // Callers share ownership, so a table replaced after a theme change lives on until its last user
  // lets go.
  static std::shared_ptr<const TElementIcons> prepared;
  static QString theme;
  std::lock_guard guard(lock);
  if (prepared && theme == QIcon::themeName()) return prepared;
  auto table = std::make_shared<TElementIcons>();
  using S = TKivImageListSize;
  // IndexOfExtension searches with lower-case text that includes the dot, so the keys need that
  // same form.
  for (const std::string& suffix : TKivMimeTypes::KnownSuffixes())
    table->fByExtension.emplace(suffix, TKivSystemImageList::GetIndexFromExtension(suffix, S::si_Small, false));
  table->fFolder = TKivSystemImageList::GetFolderIconNumber(false);
  table->fUnknown = TKivSystemImageList::GetIndexFromExtension({}, S::si_Small, false);
  auto named = [&](const char* pName) {
    const int32_t index = TKivIconRegistry::IndexOfIconName(pName);
    // A name the theme cannot draw falls back to the folder's index.
    return TKivSystemImageList::GetInstance(16).Image(index).isNull() ? table->fFolder : index;
  };
  table->fScan = named("drive-harddisk");
  table->fFiles = named("folder-documents");
  std::vector<int32_t> indices{table->fFolder, table->fUnknown, table->fScan, table->fFiles};
  for (const auto& entry : table->fByExtension) indices.push_back(entry.second);
  for (int32_t index : indices) {
    // Many suffixes share one index, so each index is drawn once.
    if (index < 0 || table->fPictures.count(index)) continue;
    // This creates the entry even when neither size can be drawn, which is why Picture also tests
    // for an empty map.
    auto& sizes = table->fPictures[index];
    for (int32_t pixels : {16, 32}) {
      const QPixmap picture = TKivSystemImageList::GetInstance(pixels).Image(index);
      // QPixmap belongs to the GUI thread; a QImage can be read from worker threads.
      if (!picture.isNull()) sizes[pixels] = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    }
  }
  const QIcon program = TKivIcons::ProgramIcon();
  for (int32_t pixels : {32, 64})
    if (!program.isNull()) table->fProduct[pixels] = program.pixmap(pixels, pixels).toImage().convertToFormat(QImage::Format_ARGB32);
  theme = QIcon::themeName();
  prepared = table;
  return prepared;
}

int32_t TElementIcons::IndexOfExtension(const std::string& pExtension) const {
  if (pExtension.empty()) return fUnknown;
  auto found = fByExtension.find(LowerCaseText(pExtension));
  return found == fByExtension.end() ? fUnknown : found->second;
}

int32_t TElementIcons::IndexOf(const Ref<IInterface>& pElement) const {
  switch (ElementIconOf(pElement)) {
  case TElementIcon::eiNone: return -1;
  case TElementIcon::eiScan: return fScan;
  case TElementIcon::eiFiles: return fFiles;
  case TElementIcon::eiFolder: return fFolder;
  case TElementIcon::eiFile: break;
  }
  // By the last dot, as the views do; a name with only a leading dot has no type.
  const std::string name = NameOf(Query<IMetaDataFormatter>(pElement));
  const size_t dot = name.find_last_of('.');
  // "a.tar.gz" gives ".gz"; "README" gives an empty string and so fUnknown.
  return IndexOfExtension(dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot));
}

QImage TElementIcons::Picture(int32_t pIndex, int32_t pPixels) const {
  auto found = fPictures.find(pIndex);
  if (found == fPictures.end() || found->second.empty()) return {};
  // The smallest stored size not below the request wins, else the largest: with 16 and 32 stored,
  // 20 gives 32 and 48 gives 32.
  auto size = found->second.lower_bound(pPixels);
  return size == found->second.end() ? found->second.rbegin()->second : size->second;
}

QImage TElementIcons::ProductIcon(int32_t pPixels) const {
  if (fProduct.empty()) return {};
  auto size = fProduct.lower_bound(pPixels);
  return size == fProduct.end() ? fProduct.rbegin()->second : size->second;
}

} // namespace kiv
