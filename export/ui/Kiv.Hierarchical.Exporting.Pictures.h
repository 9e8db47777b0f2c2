// The pictures reports place: the treemap of the exported folder (rendered by the treemap engine
// without a window) and the small icons of report rows taken from the views' image collection.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "export/Kiv.Hierarchical.Exporting.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kiv {

class TElementIcons;
class TKivImageCollection;

// A report's treemap view: a picture of the folder's sub-tree, cells sized by their size.
class TTreemapImageExport : public TInterfacedObject, public virtual IImageFileExportable, public virtual IHasTitleForMarkState {
public:
  explicit TTreemapImageExport(int32_t pWidth = 900, int32_t pHeight = 500) : fWidth(pWidth), fHeight(pHeight) {}

  std::string GetTitle(TMarkState) override { return "Treemap"; }
  // EInvalidOperation without a folder to show; EOSError when the file cannot be written.
  void SaveImageToFile(const TExportOptions& pOptions) override;

private:
  int32_t fWidth, fHeight;
};

// Report rows take their icons from the collection (16 x 16 pictures); none restores rows
// without icons. The pictures are drawn here, on the main thread: the exports, which run on
// workers, only write them out, and an icon added to the collection later is not shown.
void InstallHTMLIconWriter(const TKivImageCollection* pImages);
// The same for the icons of indices 0 to pCount - 1 drawn by pPicture (a null image: no icon).
void InstallHTMLIcons(int32_t pCount, const std::function<QImage(int32_t pIndex)>& pPicture);

// Rows of HTML, printed and PDF reports take the icons the views show for them, and the heading
// the program's icon. Main thread, before an export starts: the pictures are drawn here, and the
// exports on workers only read them.
void InstallReportIcons();
// What InstallReportIcons prepared; null before (rows without icons). Any thread.
std::shared_ptr<const TElementIcons> ReportIcons();

} // namespace kiv
