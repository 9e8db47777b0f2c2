/*
 * Writes the pictures that go with reports: a treemap of a folder tree and the PNG icons of HTML
 * reports. For the treemap, a source object answers the questions of a drawing job, and the
 * finished image is encoded and written. For the icons, callbacks are installed in the HTML export
 * that later look up a picture and write it where the export asks. The icon set of
 * InstallReportIcons is also kept behind a lock for other users. Both ways share the same encoding
 * and writing helpers.
 */
#include "export/ui/Kiv.Hierarchical.Exporting.Pictures.h"

#include "shell/controls/Kiv.ElementIcons.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "charts/Kiv.UI.Treemap.Worker.h"

#include <QBuffer>
#include <QFont>
#include <QImage>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The folder tree as the treemap job asks for it: element IDs are positions in a table that
// grows as the job descends.
class TTreemapSource {
public:
  // The root takes position 0, so ID 0 means the root throughout.
  explicit TTreemapSource(Ref<IHierarchicalElement> pRoot) { fNodes.push_back(std::move(pRoot)); }

  // The callbacks hold a plain pointer to this source, so it must outlive the job's work.
  void Attach(TTreemapWorkItem& pJob) {
    pJob.SetOnGetChildCount([this](void*, TTreemapElementID pParent, ITreeMapWorkItem*, int32_t& pCount) {
      pCount = static_cast<int32_t>(Children(pParent).size());
    });
    pJob.SetOnGetChildData([this](void*, TTreemapElementID pParent, int32_t pIndex, TTreemapElementID, ITreeMapWorkItem*,
                                  TTreemapItem& pData) {
      // A negative index selects the root, whatever the parent. The children are fetched before
      // the reference below is taken, because fetching can grow fNodes and move its elements.
      const TTreemapElementID id = pIndex < 0 ? 0 : Children(pParent).at(static_cast<size_t>(pIndex));
      const Ref<IHierarchicalElement>& element = fNodes[static_cast<size_t>(id)];
      pData.ID = id;
      // Negative sizes count as 0.
      pData.Value = std::max<int64_t>(0, element->GetPlainValue(VT(V::vt_Size)));
      pData.Caption = element->GetFormattedString(VT(V::vt_Name));
      // Answered from the folder and file counts, so a folder is not enumerated merely to learn
      // whether it has children.
      pData.HasChildren = element->GetHierarchicalObjectType() != THierarchicalObjectType::htFile &&
                          element->GetPlainValue(VT(V::vt_Folders)) + element->GetPlainValue(VT(V::vt_Files)) > 0;
    });
  }

private:
  // Enumerates a node on the first request and answers later ones from the table. A root with
  // three children gives them IDs 1 to 3; if the first of them is asked next, its own children
  // start at 4.
  const std::vector<TTreemapElementID>& Children(TTreemapElementID pParent) {
    auto found = fChildren.find(pParent);
    if (found != fChildren.end()) return found->second;
    // The entry exists before the enumeration, so an empty folder is remembered too. The reference
    // stays valid because a std::map does not move its elements.
    std::vector<TTreemapElementID>& ids = fChildren[pParent];
    // A counted copy, not a reference into fNodes, which the loop below may reallocate.
    const Ref<IHierarchicalElement> parent = fNodes[static_cast<size_t>(pParent)];
    // A folder's files sit under its "[Files]" node when it has sub-folders, else directly below it.
    THierarchicalObjectTypes types{THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection,
                                   THierarchicalObjectType::htFile};
    if (parent->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection)
      types = {THierarchicalObjectType::htFile};
    else if (parent->GetPlainValue(VT(V::vt_Folders)) > 0)
      types.Exclude(THierarchicalObjectType::htFile);
    auto future = parent->GetEnumeratorFiltered(TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded,
                                                                        false, types, nullptr));
    auto children = future ? future->GetValue() : nullptr;
    // Without an enumerator the list simply stays empty.
    while (children && children->MoveNext()) {
      if (Ref<IHierarchicalElement> child = children->GetCurrent()) {
        ids.push_back(static_cast<TTreemapElementID>(fNodes.size()));
        fNodes.push_back(std::move(child));
      }
    }
    return ids;
  }

  std::vector<Ref<IHierarchicalElement>> fNodes;
  std::map<TTreemapElementID, std::vector<TTreemapElementID>> fChildren;
};

// Empty when the picture cannot be encoded.
QByteArray EncodePNG(const QImage& pPicture) {
  QByteArray bytes;
  if (pPicture.isNull()) return bytes;
  QBuffer buffer(&bytes);
  // A failed save may have left some bytes behind; clearing them makes an empty result a sure sign
  // of failure.
  if (!buffer.open(QIODevice::WriteOnly) || !pPicture.save(&buffer, "PNG")) bytes.clear();
  return bytes;
}

// Pictures sit beside their report, often in a shared folder: written as every output is.
void WritePicture(const std::string& pFilePath, const QByteArray& pBytes) {
  // The length is passed explicitly, since PNG data contains zero bytes.
  TOutputFile::Replace(pFilePath, std::string_view(pBytes.constData(), static_cast<size_t>(pBytes.size())));
}

} // namespace

void TTreemapImageExport::SaveImageToFile(const TExportOptions& pOptions) {
  auto root = QueryObject<IHierarchicalElement>(pOptions.Root);
  if (!root) throw EInvalidOperation("The treemap needs a scanned folder to show.");
  // Declared before the job, so it is destroyed after it and the callbacks stay valid for the
  // job's lifetime.
  TTreemapSource source(root);
  Ref<TTreemapWorkItem> job = Make<TTreemapWorkItem>();
  source.Attach(*job);
  job->SetZoomRect(TRect{0, 0, fWidth, fHeight});
  job->SetClientRect(TRect{0, 0, fWidth, fHeight});
  job->SetFlags(DefaultTreemapFlags);
  job->SetPaintAlgorithm(TPaintAlgorithm::paCushion);
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  job->SetFont(font);
  job->SetColors(TTreemapColorList(TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default)));
  job->DoWork();
  std::unique_ptr<QImage> image = job->TakeClientBitmap();
  // A missing image and a failed encoding both throw before the target is touched.
  if (!image || image->isNull()) throw EInvalidOperation("The treemap could not be drawn.");
  const QByteArray bytes = EncodePNG(*image);
  if (bytes.isEmpty()) throw EOSError(Format("Cannot create file \"%s\".", {pOptions.FilePath}));
  WritePicture(pOptions.FilePath, bytes);
}

namespace {

// Guards only the pointer below; the installed callbacks use their own references and need no
// lock.
std::mutex gReportIconsLock;
std::shared_ptr<const TElementIcons> gReportIcons;

// Reports a failed encoding or write as false instead of throwing; exceptions other than EOSError
// still pass through.
bool SavePNG(const QImage& pPicture, const std::string& pFilePath) {
  const QByteArray bytes = EncodePNG(pPicture);
  if (bytes.isEmpty()) return false;
  try {
    WritePicture(pFilePath, bytes);
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

} // namespace

void InstallReportIcons() {
  // Prepared outside the lock, so callers of ReportIcons do not wait for it.
  std::shared_ptr<const TElementIcons> icons = TElementIcons::Prepare();
  {
    std::lock_guard lock(gReportIconsLock);
    gReportIcons = icons;
  }
  THTMLExport::SetIconWriter(
      [icons](int32_t pIndex, const std::string& pFilePath) { return SavePNG(icons->Picture(pIndex, 16), pFilePath); },
      [icons](const Ref<IInterface>& pElement) { return icons->IndexOf(pElement); },
      [icons](const std::string& pFilePath) { return SavePNG(icons->ProductIcon(32), pFilePath); });
}

std::shared_ptr<const TElementIcons> ReportIcons() {
  std::lock_guard lock(gReportIconsLock);
  // Returns a shared reference copied under the lock; it is null until icons are installed and
  // after they are reset.
  return gReportIcons;
}

// Encodes every picture now, so pPicture is not called after this function returns. An index whose
// picture cannot be encoded is left out, and the writer answers false for it.
void InstallHTMLIcons(int32_t pCount, const std::function<QImage(int32_t pIndex)>& pPicture) {
  auto pictures = std::make_shared<std::map<int32_t, QByteArray>>();
  for (int32_t index = 0; index < pCount; ++index) {
    const QByteArray bytes = EncodePNG(pPicture(index).convertToFormat(QImage::Format_ARGB32));
    if (!bytes.isEmpty()) (*pictures)[index] = bytes;
  }
  THTMLExport::SetIconWriter([pictures](int32_t pIndex, const std::string& pFilePath) {
    auto found = pictures->find(pIndex);
    if (found == pictures->end()) return false;
    try {
      WritePicture(pFilePath, found->second);
      return true;
    } catch (const EOSError&) {
      return false;
    }
  });
}

void InstallHTMLIconWriter(const TKivImageCollection* pImages) {
  // Null removes the writer and the kept icon set together.
  if (!pImages) {
    THTMLExport::SetIconWriter(nullptr);
    std::lock_guard lock(gReportIconsLock);
    gReportIcons.reset();
    return;
  }
  // Capturing the plain pointer is enough, because the pictures are read during this call and only
  // their encoded bytes are kept.
  InstallHTMLIcons(pImages->Count(), [pImages](int32_t pIndex) { return pImages->BestPicture(pIndex, QSize(16, 16)); });
}

} // namespace kiv
