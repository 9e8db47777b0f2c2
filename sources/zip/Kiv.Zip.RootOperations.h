// What the user may do with the items of a scanned ZIP file: open an entry (extracted to a
// temporary folder, read-only, and handed to the desktop's handler; programs, scripts and
// launchers ask first), copy out or into another archive, rename, delete, make a folder, and
// read an entry's content for its preview.
#pragma once

#include "lib/core/Kiv.UI.Dialogs.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "sources/zip/Kiv.Zip.StorageService.h"

#include <string>
#include <string_view>

namespace kiv {

class TZipOperations : public TBaseRootOperations, public virtual ISingleThreaded {
public:
  explicit TZipOperations(Ref<IHierarchicalRoot> pRoot);

  // The answers of the dialog before an entry that could run as a program is opened.
  static constexpr TModalResult ExtractFilesResult = 100, OpenAnywayResult = 101;
  // A program, a script or a desktop launcher, by its name or its Unix mode.
  static bool MightRun(std::string_view pName, uint32_t pUnixMode);

  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // The base's check, then whether the entry is still in the archive; false for an archive that
  // is damaged or gone.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // EInvalidOperation when the root has no ZIP service.
  Ref<IZipStorageService> GetService();

private:
  void Open(const Ref<IHierarchicalObject>& pObject);
};

} // namespace kiv
