// What reports ask of views that are pictures (charts, the treemap): a picture of the view saved
// as a PNG file, for the element an export is made of.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>

namespace kiv {

struct TExportOptions {
  Ref<IHierarchicalObject> Root;
  std::string FilePath;

  static TExportOptions Create(const Ref<IHierarchicalObject>& pRoot, std::string pFilePath) {
    return TExportOptions{pRoot, std::move(pFilePath)};
  }
};

class IImageFileExportable : public virtual IInterface {
public:
  // Writes the picture to pOptions.FilePath; a failure raises.
  virtual void SaveImageToFile(const TExportOptions& pOptions) = 0;
};

} // namespace kiv
