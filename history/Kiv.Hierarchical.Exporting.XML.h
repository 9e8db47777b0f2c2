// The XML scan file writer: one scan tree (or the virtual root with its grouped scans) as a
// plain XML document or as a ZIP archive holding that document as its single entry.
//
// The document is written to a temporary file and only renamed to the target once it is complete
// (and, for an archive, once the archive was written), so a failed or cancelled export never
// leaves a partial file behind and never replaces an existing one.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <string>
#include <string_view>

namespace kiv {

// What one export takes besides the start element.
struct TXMLExportOptions {
  // The columns of the XML medium, in their order.
  TMetaDataArray Columns;
  TRecursionLevel RecursionLevel = TRecursionLevel::Full();
  Ref<IKivProgressControl> ProgressControl;
  // The option to show the size changes of compared roots.
  bool ShowSizeChangesIfCompared = false;
};

// The columns the header values of a scan file are kept under: the root-information set and the
// volume properties.
TMetaData XMLScanRootInfoColumn(uint32_t pPid);
TMetaData XMLScanVolumeColumn(uint32_t pPid);
// The list of the largest files a root keeps, whichever way it offers it; none without one.
Ref<ITopSizeList> XMLScanTopSizeList(const Ref<IHierarchicalRoot>& pRoot);
// The element of a folder that could not be read: the system's error code, beside its message.
inline constexpr const char* XMLScanErrorCodeTag = "ErrorCode";
// Whether a scan file name stands for the zipped form (".zip" in any case, a trailing "/" ignored).
bool XMLScanIsZipFileName(std::string_view pPath);

// The four characters double quote, "&", "<" and ">" as entities (before the XML escaping).
std::string XMLScanHTMLEncode(std::string_view pText);
// Those four, "&apos;" and decimal character references back to text; anything else stays.
std::string XMLScanHTMLDecode(std::string_view pText);

class TCustomXMLExport : public TInterfacedObject {
public:
  // A target ending in ".zip" (any case) becomes an archive.
  explicit TCustomXMLExport(std::string pFilename);
  ~TCustomXMLExport() override;

  TMediaType MediaType() const { return TMediaType::cmXML; }
  bool UseZipCompression() const { return fUseZipCompression; }

  // Writes the tree below pStart. True when the file was written; false when the progress
  // control was cancelled (nothing is left behind). Failures raise, and nothing is left either.
  bool PerformExport(const Ref<IHierarchicalElement>& pStart, const TXMLExportOptions& pOptions);

  // The element TTopSizeFileList with one TopFile per object, in their order.
  static void WriteTopSizeListToXML(const Ref<IEnumerable<Ref<IHierarchicalObject>>>& pTopFiles,
                                    TXMLFileStream& pXMLStream);

  // One call for the tools: an export object for the file, then PerformExport.
  static bool ExportToFile(const Ref<IHierarchicalElement>& pStart, const std::string& pFileName,
                           const TXMLExportOptions& pOptions);

private:
  struct TSizeInformation {
    Ref<ISizeData> SizeData;
    Ref<ICustomAssocSizeArray> Extensions;
    Ref<ICustomAssocSizeArray> Users;
    Ref<IFileAgeDistribution> Ages;
    // Entries of the earlier state, subtracted when the statistics are written.
    Ref<ICustomAssocSizeArray> PreviousExtensions;
    Ref<ICustomAssocSizeArray> PreviousUsers;
  };

  // pPath: the element's full path, built from its parent's so that no ancestor is asked again.
  void ExportElement(const Ref<IHierarchicalElement>& pElement, int pDepth, const std::string& pPath);
  void WriteRootStart(const Ref<IHierarchicalRoot>& pRoot);
  void WriteFolderStart(const Ref<IHierarchicalElement>& pElement, const std::string& pPath);
  void WriteFolderEnd(const Ref<IHierarchicalElement>& pElement);
  TSizeInformation GetSizeInformation(const Ref<IHierarchicalElement>& pElement);
  void WriteSizeAttributes(TXMLAttributes& pAttributes, const Ref<IBasicSizeData>& pSizeData,
                           const Ref<IHierarchicalElement>& pElement);
  void WriteSizeArray(const std::string& pTag, const Ref<ICustomAssocSizeArray>& pArray,
                      const Ref<ICustomAssocSizeArray>& pPrevious);
  bool IsCancelled();
  bool IsVirtualRoot(const Ref<IHierarchicalRoot>& pRoot);
  bool IsFullExport() const;

  std::string fFilePath;
  bool fUseZipCompression = false;
  TXMLExportOptions fOptions;
  TXMLFileStream* fStream = nullptr; // valid during PerformExport
  bool fWriteWasted = false;
  bool fWriteCDSize = false;
  // The columns written as elements, with their tags.
  std::vector<std::pair<TMetaData, std::string>> fColumnTags;
};

} // namespace kiv
