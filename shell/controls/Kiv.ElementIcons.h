// The icons of scanned items as the views draw them: the disk of a scan, the documents folder of a
// "[Files]" node, a file by its type, a folder. The table is made on the main thread (it asks the
// icon theme) and is read-only afterwards, so exports on worker threads take their icons from it
// without calling back into the main thread.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

enum class TElementIcon : uint8_t { eiNone, eiScan, eiFiles, eiFile, eiFolder };

// What an item is for its icon; eiNone for rows that are not items of a tree (extensions, users).
TElementIcon ElementIconOf(const Ref<IInterface>& pElement);

class TElementIcons {
public:
  // Main thread only. Every file type the MIME database knows, drawn at 16 and 32 pixels; the
  // same table is handed out until the icon theme changes.
  static std::shared_ptr<const TElementIcons> Prepare();

  // Any thread: the system image list's index of the item's icon, -1 for none.
  int32_t IndexOf(const Ref<IInterface>& pElement) const;
  // Any thread: the picture of an index at 16 or 32 pixels (the nearer one); null for none.
  QImage Picture(int32_t pIndex, int32_t pPixels) const;
  // The program's own icon at 32 and 64 pixels.
  QImage ProductIcon(int32_t pPixels) const;
  size_t ExtensionCount() const { return fByExtension.size(); }

private:
  int32_t IndexOfExtension(const std::string& pExtension) const;

  std::unordered_map<std::string, int32_t> fByExtension;
  int32_t fFolder = -1, fUnknown = -1, fScan = -1, fFiles = -1;
  std::map<int32_t, std::map<int32_t, QImage>> fPictures;
  std::map<int32_t, QImage> fProduct;
};

} // namespace kiv
