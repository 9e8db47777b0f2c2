/*
 * Writes a scan tree as an XML document, either plain or as the single entry of a zip archive when
 * the target name ends in ".zip". PerformExport settles the column tags, opens the stream and
 * lends it to the element writers through fStream, which is set only while the document is being
 * written. ExportElement then walks the tree with its own stack: it writes an element's start,
 * sizes and statistics, then its children, then the end tag. Roots get an extra header and are the
 * only place where the walk calls itself. Cancellation stops new children but still closes the
 * open tags, and the target is then not committed.
 */
#include "lib/io/Kiv.ZipUtils.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.FileAge.h"
#include "lib/core/Kiv.Files.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.Hierarchical.KnownPath.h"
#include "model/Kiv.MetaData.Cache.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.SizeData.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "lib/settings/Kiv.XMLUtils.Entities.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "model/Vastmere.Interfaces.h"


#include <algorithm>
#include <cctype>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;

TMetaData XmlExportVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TMetaData XmlExportRootInfo(uint32_t pPid) { return XMLScanRootInfoColumn(pPid); }
TMetaData XmlExportVolumeInfo(uint32_t pPid) { return XMLScanVolumeColumn(pPid); }

// The product columns whose values the file holds elsewhere or not at all.
bool IsSkippedPid(uint32_t pPid) {
  switch (pPid) {
  case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 14: case 15: case 21: case 26: case 27: case 28:
  case 31: case 32: case 38: return true;
  default: return false;
  }
}

// True is written as "-1" and false as "0"; flags such as IsFullExport and IsFilesNode go through
// here, so a change would alter them together.
std::string Bool(bool pValue) { return pValue ? "-1" : "0"; }
std::string Num(int64_t pValue) { return std::to_string(pValue); }
std::string UNum(uint32_t pValue) { return std::to_string(pValue); }

// xs:dateTime of the local time with its UTC offset; empty up to 1970-01-01.
std::string FormatDateISO(uint64_t pFileTime) {
  constexpr uint64_t UnixEpoch = 116444736000000000ULL;
  // File times count 100 ns steps, so 864000000000 of them are one day: everything up to
  // 1970-01-02 00:00 UTC gives an empty text. The test also keeps the unsigned subtraction below
  // from wrapping for values before the epoch.
  if (pFileTime <= UnixEpoch + 864000000000ULL) return {};
  time_t seconds = static_cast<time_t>((pFileTime - UnixEpoch) / 10000000ULL);
  tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // The offset is handled in minutes and its sign is split off, because the remainder of a
  // negative number would be negative too. An offset of -12600 seconds becomes -210 minutes,
  // magnitude 210, and is written as "-03:30". The modulo keeps the hours at two digits.
  int offset = static_cast<int>(local.tm_gmtoff / 60);
  int magnitude = (offset < 0 ? -offset : offset) % (100 * 60);
  char zone[24];
  snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return std::string(text) + zone;
}

void XmlExportRemoveQuietly(const std::string& pPath) {
  // The result of the removal is ignored, since this runs during clean-up. An empty path means
  // that no temporary document had been named yet.
  if (!pPath.empty()) std::remove(pPath.c_str());
}

// An archive with the one document as its single entry, named after the document's file.
void XmlExportZipSingleFile(const std::string& pSource, const std::string& pArchivePath) {
  // This text is used when ZipFiles returns false without raising; an EOSError replaces it with
  // its own message. Both cases leave as one EInOutError that names the archive.
  std::string message = "the document could not be added";
  bool written = false;
  try {
    written = ZipFiles({pSource}, pArchivePath, false, false);
  } catch (const EOSError& e) {
    message = e.Message();
  }
  if (!written) throw EInOutError("Could not write the archive \"" + pArchivePath + "\": " + message);
}

TCompressionStates CompressionOf(const Ref<IBasicSizeData>& pSizeData) {
  // Only size data that also offers ISizeData knows compression states; other data, and a null
  // reference, give the empty set.
  if (Ref<ISizeData> full = Query<ISizeData>(pSizeData)) return full->GetCompressionStates();
  return {};
}

// A snapshot of an array's pairs.
std::vector<std::pair<std::string, Ref<IBasicSizeData>>> PairsOf(const Ref<ICustomAssocSizeArray>& pArray) {
  // The pairs hold references to the same size objects as the array. WriteSizeArray may therefore
  // put another object into a pair without touching the scan's statistics, but must not change the
  // object itself.
  std::vector<std::pair<std::string, Ref<IBasicSizeData>>> pairs;
  if (!pArray) return pairs;
  Ref<IEnumerator<TPair<std::string, Ref<IBasicSizeData>>>> it = pArray->GetEnumerator();
  while (it && it->MoveNext()) {
    TPair<std::string, Ref<IBasicSizeData>> pair = it->GetCurrent();
    pairs.emplace_back(pair.Key, pair.Value);
  }
  return pairs;
}

// The full path of a child whose parent's path is known.
std::string PathBelow(const Ref<IHierarchicalElement>& pChild, const std::string& pParentPath) {
  if (auto* element = dynamic_cast<TBaseHierarchicalElement*>(pChild.Get())) return element->GetFullPathUnder(pParentPath);
  return pChild->GetFullPath();
}

bool AnyNonZero(const std::vector<std::pair<std::string, Ref<IBasicSizeData>>>& pPairs) {
  // Differences can be negative, so the test is for unequal to zero, not greater than zero.
  // Entries without a value do not count.
  for (const auto& [key, value] : pPairs)
    if (value && (value->GetSize() != 0 || value->GetAllocated() != 0 || value->GetFiles() != 0)) return true;
  return false;
}

// A level by depth leaves no folder out when no folder at its last depth has sub-folders.
bool DepthHoldsEveryFolder(const Ref<IHierarchicalElement>& pStart, double pDepth) {
  // The walk uses a list of pending elements instead of recursion, so a deep tree cannot exhaust
  // the call stack. It ends at the first folder whose sub-folders lie below the limit.
  if (!pStart) return false;
  std::vector<std::pair<Ref<IHierarchicalElement>, int>> pending{{pStart, 0}};
  while (!pending.empty()) {
    auto [element, depth] = std::move(pending.back());
    pending.pop_back();
    if (element->GetHierarchicalObjectType() != H::htFolder) continue;
    const int64_t folders = element->GetPlainValue(XmlExportVT(V::vt_Folders));
    if (folders <= 0) continue;
    // The start has depth 0. With a limit of 1, its sub-folders at depth 1 are still held, but one
    // of them with sub-folders of its own gives 1 + 1 > 1 and the answer is false.
    if (depth + 1 > pDepth) return false;
    if (auto container = dynamic_cast<TContainerHierarchicalElement*>(element.Get())) {
      Ref<IEnumerator<Ref<IHierarchicalElement>>> children = container->GetEnumerator();
      while (children->MoveNext())
        if (Ref<IHierarchicalElement> child = children->GetCurrent()) pending.emplace_back(child, depth + 1);
    }
  }
  return true;
}

} // namespace

TMetaData XMLScanRootInfoColumn(uint32_t pPid) { return TMetaData{TKivColumns::RootFormatId(), pPid}; }

TMetaData XMLScanVolumeColumn(uint32_t pPid) {
  // The identifier is parsed once, on the first call, and is shared by later calls. WriteRootStart
  // asks this set for property 3 as the total and property 2 as the free bytes.
  static const TGUID volume = [] {
    TGUID g;
    TGUID::TryParse("{9B174B35-40FF-11D2-A27E-00C04FC30871}", g);
    return g;
  }();
  return TMetaData{volume, pPid};
}

Ref<ITopSizeList> XMLScanTopSizeList(const Ref<IHierarchicalRoot>& pRoot) {
  if (Ref<ITopSizeList> list = Query<ITopSizeList>(pRoot)) return list;
  // A scan root keeps its list as part of what its scan jobs ask of it.
  if (Ref<IScanConfiguration> configuration = Query<IScanConfiguration>(pRoot)) return configuration->GetTopSizeList();
  return nullptr;
}

bool XMLScanIsZipFileName(std::string_view pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.remove_suffix(1);
  // Trailing slashes are gone by now, so "a.ZIP/" is tested as "a.ZIP" and matches. The length
  // test must come first: substr would raise for a start position beyond the end, and std::equal
  // needs four characters on both sides. A name that is just ".zip" counts as well.
  if (pPath.size() < 4) return false;
  std::string_view ext = pPath.substr(pPath.size() - 4);
  return std::equal(ext.begin(), ext.end(), ".zip", [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::string XMLScanHTMLEncode(std::string_view pText) { return EscapeXMLEntities(pText, TXMLEscapes::Quotes); }

std::string XMLScanHTMLDecode(std::string_view pText) { return DecodeXMLEntities(pText); }

TCustomXMLExport::TCustomXMLExport(std::string pFilename) : fFilePath(std::move(pFilename)) {
  // The parameter has been moved from at this point, so the test has to read the member. The
  // choice between plain document and archive is made here once and holds for the exporter's life.
  fUseZipCompression = XMLScanIsZipFileName(fFilePath);
}

TCustomXMLExport::~TCustomXMLExport() = default;

bool TCustomXMLExport::ExportToFile(const Ref<IHierarchicalElement>& pStart, const std::string& pFileName,
                                    const TXMLExportOptions& pOptions) {
  Ref<TCustomXMLExport> exporter = Make<TCustomXMLExport>(pFileName);
  return exporter->PerformExport(pStart, pOptions);
}

bool TCustomXMLExport::IsCancelled() {
  // Without a progress control an export cannot be cancelled.
  return fOptions.ProgressControl && fOptions.ProgressControl->IsCancellationRequested();
}

bool TCustomXMLExport::IsVirtualRoot(const Ref<IHierarchicalRoot>& pRoot) {
  // A missing root counts as not virtual, so callers need no null test of their own.
  return pRoot && pRoot->GetState().Contains(TRootState::rsVirtualRoot);
}

bool TCustomXMLExport::IsFullExport() const {
  const TRecursionLevel& level = fOptions.RecursionLevel;
  // Only a depth limit above 100 is taken as unlimited without looking at the tree. For a limit of
  // 100 or less, WriteRootStart checks the real depth with DepthHoldsEveryFolder.
  return level.MetaData == XmlExportVT(V::vt_DirLevel) && level.Value > 100 &&
         level.HierarchicalObjectTypes.Contains(H::htFolder) &&
         level.HierarchicalObjectTypes.Contains(H::htFileCollection) && !level.IncludeExpandedOnly;
}

bool TCustomXMLExport::PerformExport(const Ref<IHierarchicalElement>& pStart, const TXMLExportOptions& pOptions) {
  if (!pStart) throw EArgumentNilException("pStart");
  TMetaDataCache::TNoAsyncScope noAsync;
  // The options are copied because the other methods read them from the member during the walk.
  // They must be in place before the first call of IsCancelled or IsFullExport.
  fOptions = pOptions;
  // The column elements are settled before anything is written: a product column without a tag
  // is left out instead of ending the export half-way.
  fColumnTags.clear();
  // Both flags and the tag list are reset so that a second export with the same object does not
  // inherit the columns of the first. The flags are set ahead of the skip test below, because
  // these two columns are written as attributes of the size elements whether or not they also get
  // a tag.
  fWriteWasted = fWriteCDSize = false;
  for (const TMetaData& column : fOptions.Columns) {
    if (column == XmlExportVT(V::vt_Wasted)) fWriteWasted = true;
    if (column == XmlExportVT(V::vt_CDSize)) fWriteCDSize = true;
    // Columns of other property sets get no element of their own; only the view type columns have
    // tags here.
    if (column.FormatId != TMetaDataHelper::ViewTypeFormatId() || IsSkippedPid(column.PropertyId)) continue;
    std::string tag;
    // The three dates have file-time elements of their own, not a column tag.
    switch (static_cast<V>(column.PropertyId)) {
    case V::vt_LastAccess: tag = "LastAccessDate"; break;
    case V::vt_LastChange: tag = "LastChangeDate"; break;
    case V::vt_CreationDate: tag = "CreationDate"; break;
    default:
      try {
        tag = TColumn::MetaDataToXMLTagName(column);
      } catch (const EInvalidArgumentValue&) {
        continue;
      }
    }
    if (!tag.empty()) fColumnTags.emplace_back(column, tag);
  }

  std::string documentPath;
  bool written = false;
  try {
    TOutputFile output(fFilePath, false, 0666, true);
    // For an archive the XML goes into a separate temporary document, and the output's work path
    // later receives the zip. Otherwise the XML is written straight to the work path, so
    // documentPath must not be removed by this method in that case.
    documentPath = fUseZipCompression ? TTemporaryFiles::Get("xml") : output.WorkPath();
    {
      // The inner block ends the stream's life before the document is packed or committed; without
      // it the zip step would read a file that is still open for writing.
      TXMLFileStream stream(documentPath, false, "UTF-8");
      stream.StandAlone = false;
      stream.SetVersion("1.0");
      stream.Indent = true;
      stream.EmptyShortForm = true;
      // The member only borrows the local stream. It is cleared after the document ends and again
      // in the handler, where the stream has already been destroyed by unwinding.
      fStream = &stream;
      stream.StartDocument();
      ExportElement(pStart, 0, pStart->GetFullPath());
      stream.EndDocument();
      fStream = nullptr;
    }
    // Cancellation is asked for once more after the walk, because a cancelled walk still ends with
    // a well-formed but incomplete document. Skipping Commit makes the method return false.
    if (!IsCancelled()) {
      if (fUseZipCompression) XmlExportZipSingleFile(documentPath, output.WorkPath());
      output.Commit();
      written = true;
    }
  } catch (...) {
    fStream = nullptr;
    // Only the separate document of an archive export is removed here. If naming the temporary
    // file failed, the path is still empty and the call does nothing.
    if (fUseZipCompression) XmlExportRemoveQuietly(documentPath);
    throw;
  }
  if (fUseZipCompression) XmlExportRemoveQuietly(documentPath);
  return written;
}

// pPath must be the full path of pElement, as the paths of its descendants are built from it.
// pDepth is what the recursion level is compared with.
void TCustomXMLExport::ExportElement(const Ref<IHierarchicalElement>& pElement, int pDepth, const std::string& pPath) {
  bool isRoot = pElement->GetFolderState().Contains(TFolderState::fsIsRoot);
  if (isRoot) {
    Ref<IHierarchicalRoot> root = pElement->GetRoot();
    WriteRootStart(root);
    if (IsVirtualRoot(root)) {
      // Each grouped scan as a complete nested root.
      if (auto container = dynamic_cast<TContainerHierarchicalElement*>(pElement.Get())) {
        Ref<IEnumerator<Ref<IHierarchicalElement>>> children = container->GetEnumerator();
        while (children->MoveNext() && !IsCancelled()) {
          Ref<IHierarchicalElement> child = children->GetCurrent();
          Ref<IHierarchicalRoot> childRoot = child ? child->GetRoot() : nullptr;
          // Only grouped scans are written; a node of the virtual root itself would lead back here.
          if (!childRoot || childRoot.Get() == root.Get()) continue;
          Ref<IHierarchicalElement> childFolder = childRoot->GetHierarchicalObject();
          // Each grouped scan starts again at depth 0, so a depth limit applies to every scan
          // separately and not to its position below the virtual root.
          if (childFolder) ExportElement(childFolder, 0, childFolder->GetFullPath());
        }
      }
      // The virtual root never had a "Folder" element opened, so this call closes "Root" alone.
      WriteFolderEnd(pElement);
      return;
    }
  }
  // Every folder's statistics are asked for below; summed bottom-up once, not per folder.
  if (auto* node = dynamic_cast<TCustomFolderData*>(pElement.Get())) node->SumBranchStatistics();
  // An explicit stack: saved and scanned trees can be deeper than the call stack allows. The path
  // of an open folder is a prefix of the paths below it, so one text holds the paths of all open
  // folders; a path that does not continue its parent's is kept with its folder.
  struct TFrame {
    // One frame stands for one open "Folder" element. The children are collected before the first
    // is written, and Next is the index of the one to write next. PathLength has a meaning only
    // while OwnPath is empty.
    Ref<IHierarchicalElement> Element;
    std::vector<Ref<IHierarchicalElement>> Children;
    size_t Next = 0;
    int Depth = 0;
    size_t PathLength = 0;
    std::optional<std::string> OwnPath;
  };
  std::vector<TFrame> stack;
  std::string openPath;
  const TRecursionLevel& level = fOptions.RecursionLevel;
  // Writes the element's start; true when it has children to write, which it then keeps open.
  auto open = [&](const Ref<IHierarchicalElement>& pOpened, int pOpenedDepth, std::string pOpenedPath) {
    std::optional<TKnownFullPath> known(std::in_place, pOpened.Get(), pOpenedPath);
    WriteFolderStart(pOpened, pOpenedPath);
    TSizeInformation info = GetSizeInformation(pOpened);
    TXMLAttributes attributes;
    WriteSizeAttributes(attributes, info.SizeData, pOpened);
    fStream->AddElement("SizeData", &attributes);

    std::vector<Ref<IHierarchicalElement>> included;
    // Only a level measured in directory depth limits the walk here. With a value of 1 the start
    // at depth 0 takes its children (1 <= 1), while those children take none (2 <= 1 fails).
    bool deeper = level.MetaData != XmlExportVT(V::vt_DirLevel) || pOpenedDepth + 1 <= level.Value;
    // A level with files has the folder's file nodes made first, where the scan made none.
    if (deeper && level.HierarchicalObjectTypes.Contains(H::htFile) && pOpened->GetHierarchicalObjectType() != H::htFile)
      if (auto future = pOpened->GetEnumeratorFiltered(level)) future->GetValue();
    if (deeper)
      if (auto container = dynamic_cast<TContainerHierarchicalElement*>(pOpened.Get())) {
        Ref<IEnumerator<Ref<IHierarchicalElement>>> children = container->GetEnumerator();
        while (children->MoveNext()) {
          Ref<IHierarchicalElement> child = children->GetCurrent();
          // A placeholder of a comparison stands for an item of the other scan, not of this one.
          if (child && level.HierarchicalObjectTypes.Contains(child->GetHierarchicalObjectType()) &&
              !child->GetFolderState().Contains(TFolderState::fsIsDummyForComparison))
            included.push_back(child);
        }
      }
    // Files carry no statistics of their own: the node above them keeps its own, written before them.
    const bool onlyFiles = std::all_of(included.begin(), included.end(), [](const Ref<IHierarchicalElement>& pChild) {
      return pChild->GetHierarchicalObjectType() == H::htFile;
    });
    // all_of is true for an empty list, so elements without written children get their statistics
    // here as well. One child that is not a file is enough to leave them out.
    if (onlyFiles && !IsCancelled()) {
      WriteSizeArray("TExtensionSizeArray", info.Extensions, info.PreviousExtensions);
      WriteSizeArray("TUserSizeArray", info.Users, info.PreviousUsers);
      if (info.Ages && !info.Ages->IsEmpty())
        if (Ref<IXMLSerializable> serializable = Query<IXMLSerializable>(info.Ages))
          serializable->WriteToXML(*fStream, "FileAgeDistribution");
    }
    // An element without written children is closed at once and never gets a frame, so the loop
    // below only sees elements that have something left to write.
    if (included.empty()) {
      WriteFolderEnd(pOpened);
      return;
    }
    // The known path ends here because pOpenedPath is moved away a few lines further down.
    known.reset();
    TFrame frame{pOpened, std::move(included), 0, pOpenedDepth, 0, std::nullopt};
    // A path may share openPath only if its parent does too and the path begins with the parent's.
    // Below a frame with its own path, every deeper frame therefore keeps its own path as well,
    // and openPath stays intact for the frames above.
    const bool continues =
        stack.empty() || (!stack.back().OwnPath && pOpenedPath.size() >= stack.back().PathLength &&
                          pOpenedPath.compare(0, stack.back().PathLength, openPath, 0, stack.back().PathLength) == 0);
    if (continues) {
      // With "/a" open (length 2), opening "/a/b" sets openPath to "/a/b" and length 4. Once that
      // is closed, the sibling "/a/c" is built from the first 2 characters, "/a", and overwrites
      // the rest.
      frame.PathLength = pOpenedPath.size();
      openPath = std::move(pOpenedPath);
    } else {
      frame.OwnPath = std::move(pOpenedPath);
    }
    stack.push_back(std::move(frame));
  };

  open(pElement, pDepth, pPath);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    // After a cancellation no further child is started, but the loop goes on popping frames so
    // that each open element still gets its end tag.
    if (top.Next < top.Children.size() && !IsCancelled()) {
      // Child, depth and path are taken out of the frame before the next element is opened: open
      // may grow the stack and move its frames, which leaves the reference top dangling. It must
      // not be used after that call.
      Ref<IHierarchicalElement> child = top.Children[top.Next++];
      const int depth = top.Depth + 1;
      std::string path = PathBelow(child, top.OwnPath ? *top.OwnPath : openPath.substr(0, top.PathLength));
      // A nested root writes its own header; roots nest only as deep as scans are grouped.
      if (child->GetFolderState().Contains(TFolderState::fsIsRoot)) ExportElement(child, depth, path);
      else open(child, depth, std::move(path));
      continue;
    }
    // The element is taken out first, because pop_back destroys the frame that holds it.
    Ref<IHierarchicalElement> done = std::move(top.Element);
    stack.pop_back();
    WriteFolderEnd(done);
  }
}

// Leaves "Root" open; WriteFolderEnd closes it for the same element.
void TCustomXMLExport::WriteRootStart(const Ref<IHierarchicalRoot>& pRoot) {
  TXMLAttributes attributes;
  attributes.AddAttribute("Type", pRoot->GetRootClassName());
  fStream->StartElement("Root", &attributes);
  fStream->AddElement("Application", GetApplicationTitle());
  fStream->AddElement("Version", TProductInfo::GetProductVersion() + " (" + TProductInfo::GetFileVersion() + ")");
  bool isVirtual = IsVirtualRoot(pRoot);
  if (!isVirtual)
    fStream->AddElement("DateISO", FormatDateISO(static_cast<uint64_t>(pRoot->GetPlainValue(XmlExportRootInfo(5)))));
  fStream->AddElement("Path", XMLScanHTMLEncode(pRoot->GetPath()));
  if (Ref<IPatterns> patterns = Query<IPatterns>(pRoot))
    if (Ref<IXMLSerializable> serializable = Query<IXMLSerializable>(patterns)) serializable->WriteToXML(*fStream, "");
  fStream->AddElement("ExcludedObjects", Num(pRoot->GetPlainValue(XmlExportRootInfo(102))));
  fStream->AddElement("Filesystem", pRoot->GetFormattedString(XmlExportRootInfo(4)));
  fStream->AddElement("BytesPerCluster", Num(pRoot->GetPlainValue(XmlExportRootInfo(1))));
  fStream->AddElement("FoldersCount", Num(pRoot->GetPlainValue(XmlExportVT(V::vt_Folders))));
  // The flag needs both a compared scan and the option, the same condition under which
  // GetSizeInformation turns sizes into differences. The two must change together, or a reader
  // would take differences for sizes.
  fStream->AddElement("IsCompared",
                      Bool(pRoot->GetState().Contains(TRootState::rsCompared) && fOptions.ShowSizeChangesIfCompared));
  fStream->AddElement("Title", XMLScanHTMLEncode(pRoot->GetFormattedString(XmlExportVT(V::vt_Title))));
  fStream->AddElement("TotalBytesOnDrive", Num(pRoot->GetPlainValue(XmlExportVolumeInfo(3))));
  fStream->AddElement("FreeBytesOnDrive", Num(pRoot->GetPlainValue(XmlExportVolumeInfo(2))));
  int64_t dateType = pRoot->GetPlainValue(XmlExportRootInfo(104));
  // A value outside the enumeration is written as dtNone, so DoCreateFileAges becomes "0" instead
  // of announcing age classes by an unknown date.
  if (dateType < 0 || dateType > static_cast<int64_t>(TDateType::dtNone)) dateType = static_cast<int64_t>(TDateType::dtNone);
  TXMLAttributes ages;
  ages.AddAttribute("FileAgesDateType", Num(dateType));
  fStream->AddElement("DoCreateFileAges", Bool(dateType != static_cast<int64_t>(TDateType::dtNone)), &ages);
  if (Ref<ITopSizeList> top = XMLScanTopSizeList(pRoot))
    WriteTopSizeListToXML(Query<IEnumerable<Ref<IHierarchicalObject>>>(top), *fStream);
  const TRecursionLevel& level = fOptions.RecursionLevel;
  // The cheap test comes first, and the tree is walked only when it fails. With a limit of 3, a
  // tree whose deepest folder is at depth 3 is still full; a folder at depth 4 makes it partial.
  bool full = IsFullExport();
  // A depth that reaches the deepest folder writes the whole tree too.
  if (!full && level.MetaData == XmlExportVT(V::vt_DirLevel) && level.HierarchicalObjectTypes.Contains(H::htFolder) &&
      level.HierarchicalObjectTypes.Contains(H::htFileCollection) && !level.IncludeExpandedOnly && !isVirtual)
    full = DepthHoldsEveryFolder(pRoot->GetHierarchicalObject(), level.Value);
  fStream->AddElement("IsFullExport", Bool(full));
}

void TCustomXMLExport::WriteTopSizeListToXML(const Ref<IEnumerable<Ref<IHierarchicalObject>>>& pTopFiles,
                                             TXMLFileStream& pXMLStream) {
  Ref<IEnumerator<Ref<IHierarchicalObject>>> it = pTopFiles ? pTopFiles->GetEnumerator() : nullptr;
  // This first MoveNext both detects an empty list and stands on the first entry, which is why the
  // loop below tests at its end. A missing or empty list still yields an empty element.
  if (!it || !it->MoveNext()) {
    pXMLStream.AddElement("TTopSizeFileList");
    return;
  }
  pXMLStream.StartElement("TTopSizeFileList");
  try {
    do {
      Ref<IHierarchicalObject> file = it->GetCurrent();
      // In a do-while loop, continue jumps to the condition, so a null entry is skipped and the
      // enumerator still advances.
      if (!file) continue;
      uint64_t change = static_cast<uint64_t>(file->GetPlainValue(XmlExportVT(V::vt_LastChange)));
      uint64_t access = static_cast<uint64_t>(file->GetPlainValue(XmlExportVT(V::vt_LastAccess)));
      TXMLAttributes a;
      a.AddAttribute("name", file->GetFormattedString(XmlExportVT(V::vt_Name)));
      a.AddAttribute("Path", file->GetFormattedString(XmlExportVT(V::vt_PathWithoutName)));
      a.AddAttribute("Size", Num(file->GetSize()));
      a.AddAttribute("Allocated", Num(file->GetAllocated()));
      // Attributes are written as a signed number here, so a value with the top bit set appears
      // negative; WriteFolderStart writes them unsigned.
      a.AddAttribute("FileAttributes", std::to_string(static_cast<int32_t>(file->GetAttributes().Value)));
      // The 64-bit file time is split into two 32-bit halves: 4294967301, which is 2^32 + 5, gives
      // Low 5 and High 1.
      a.AddAttribute("LastChangeLow", UNum(static_cast<uint32_t>(change)));
      a.AddAttribute("LastChangeHigh", UNum(static_cast<uint32_t>(change >> 32)));
      a.AddAttribute("LastAccessLow", UNum(static_cast<uint32_t>(access)));
      a.AddAttribute("LastAccessHigh", UNum(static_cast<uint32_t>(access >> 32)));
      a.AddAttribute("CreationDate", std::to_string(CreationDateOf(file->GetPlainValue(XmlExportVT(V::vt_CreationDate))).Date));
      pXMLStream.AddElement("TopFile", &a);
    } while (it->MoveNext());
  } catch (...) {
    // The list element is closed before the error goes on, so the nesting of the stream stays
    // matched.
    pXMLStream.EndElement("TTopSizeFileList");
    throw;
  }
  pXMLStream.EndElement("TTopSizeFileList");
}

// Leaves "Folder" open for the sizes and children; WriteFolderEnd must follow for the same
// element.
void TCustomXMLExport::WriteFolderStart(const Ref<IHierarchicalElement>& pElement, const std::string& pPath) {
  TXMLAttributes attributes;
  attributes.AddAttribute("fullpath", pPath);
  attributes.AddAttribute("IsFilesNode", Bool(pElement->GetHierarchicalObjectType() == H::htFileCollection));
  // A file of a folder without sub-folders sits beside nothing that tells it from a folder.
  if (pElement->GetHierarchicalObjectType() == H::htFile) attributes.AddAttribute("IsFile", Bool(true));
  fStream->StartElement("Folder", &attributes);
  bool errorWritten = false;
  for (const auto& [column, tag] : fColumnTags) {
    switch (static_cast<V>(column.PropertyId)) {
    case V::vt_Attributes: {
      TAttributes value = pElement->GetAttributes();
      fStream->AddElement(tag, UNum(value.IsUnset() ? 0 : value.Value));
      break;
    }
    case V::vt_Error: {
      std::string text = pElement->GetFormattedString(column);
      if (!text.empty()) fStream->AddElement(tag, text);
      // Set even when the text is empty: the column has been dealt with, and the fallback after
      // the loop would only ask for the same text again.
      errorWritten = true;
      break;
    }
    case V::vt_LastAccess: fStream->WriteFileTimeToXMLFile(tag, pElement->GetLastAccessDate().Date); break;
    case V::vt_LastChange: fStream->WriteFileTimeToXMLFile(tag, pElement->GetLastChangeDate().Date); break;
    case V::vt_CreationDate:
      // An unset date is written as 0, never as the no-value marker.
      fStream->WriteFileTimeToXMLFile(tag, CreationDateOf(pElement->GetPlainValue(column)).Date);
      break;
    default: fStream->AddElement(tag, pElement->GetFormattedString(column));
    }
  }
  // A folder that could not be read keeps its error whatever the columns, so that a loaded scan
  // shows that data is missing there.
  int64_t errorCode = pElement->GetPlainValue(XmlExportVT(V::vt_ErrorCode));
  // The no-value marker is turned into 0, so that the code element appears only for a real error
  // code.
  if (errorCode == TPlainValue::None) errorCode = 0;
  if (!errorWritten) {
    std::string text = pElement->GetFormattedString(XmlExportVT(V::vt_Error));
    if (!text.empty()) fStream->AddElement(TColumn::MetaDataToXMLTagName(XmlExportVT(V::vt_Error)), text);
  }
  if (errorCode != 0) fStream->AddElement(XMLScanErrorCodeTag, Num(errorCode));
  fStream->AddElement("FolderState", UNum(static_cast<uint32_t>(pElement->GetFolderState().Mask())));
}

void TCustomXMLExport::WriteFolderEnd(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement->GetFolderState().Contains(TFolderState::fsIsRoot)) {
    fStream->EndElement("Folder");
    return;
  }
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  // Three cases close differently: a plain element ends "Folder", a scan root ends "Folder" and
  // "Root", and a virtual root ends only "Root". Progress advances here once per finished root,
  // not per folder.
  if (!IsVirtualRoot(root)) fStream->EndElement("Folder");
  fStream->EndElement("Root");
  if (!IsCancelled() && fOptions.ProgressControl) fOptions.ProgressControl->StepIt(3, {}, {});
}

TCustomXMLExport::TSizeInformation TCustomXMLExport::GetSizeInformation(const Ref<IHierarchicalElement>& pElement) {
  TSizeInformation info;
  Ref<IHierarchicalElement> previous;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  if (root && root->GetState().Contains(TRootState::rsCompared) && fOptions.ShowSizeChangesIfCompared)
    if (Ref<ICompareDataProvider> compare = Query<ICompareDataProvider>(root)) previous = compare->GetComparedElement(pElement);
  Ref<TSizeData> sizes = Make<TSizeData>(Ref<IMetaDataFormatter>(pElement), TMetaDataArray{});
  // Both references point to the same object, so the subtraction further down also changes what
  // the caller receives in SizeData.
  info.SizeData = sizes;
  Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(pElement);
  // Nodes hand out the distribution of the scan's own age classes only.
  Ref<IFileAges> fileAges;
  TDateType dateType = TDateType::dtNone;
  if (provider) {
    info.Extensions = provider->GetExtensionSizeArray();
    info.Users = provider->GetUserSizeArray();
    info.Ages = provider->GetFileAgeDistribution(fileAges, dateType);
  }
  // An element without a counterpart in the comparison keeps its full sizes, so something new
  // counts entirely as growth.
  if (!previous) return info;
  sizes->SubSizeData(Make<TSizeData>(Ref<IMetaDataFormatter>(previous), TMetaDataArray{}));
  Ref<IDistributionProvider> before = QueryObject<IDistributionProvider>(previous);
  if (!before) return info;
  if (info.Extensions) info.PreviousExtensions = before->GetExtensionSizeArray();
  if (info.Users) info.PreviousUsers = before->GetUserSizeArray();
  if (info.Ages)
    if (Ref<IFileAgeDistribution> earlier = before->GetFileAgeDistribution(fileAges, dateType)) {
      // The subtraction works on a copy, because the distribution came from the element's provider
      // and would otherwise be changed for later readers.
      Ref<TFileAgeDistribution> copy = TFileAgeDistribution::Create(info.Ages);
      copy->SubDistribution(earlier);
      info.Ages = copy;
    }
  return info;
}

void TCustomXMLExport::WriteSizeAttributes(TXMLAttributes& pAttributes, const Ref<IBasicSizeData>& pSizeData,
                                           const Ref<IHierarchicalElement>& pElement) {
  pAttributes.AddAttribute("Size", Num(pSizeData->GetSize()));
  pAttributes.AddAttribute("Allocated", Num(pSizeData->GetAllocated()));
  pAttributes.AddAttribute("Files", Num(pSizeData->GetFiles()));
  // Size data without ISizeData ends with the three basic attributes; folders and compression
  // states are not available from it.
  Ref<ISizeData> full = Query<ISizeData>(pSizeData);
  if (!full) return;
  // The node's own column values; an entry of a statistic has none of these.
  auto plain = [&](V pColumn) -> int64_t {
    if (pElement) return pElement->GetPlainValue(XmlExportVT(pColumn));
    try {
      return pSizeData->GetPlainValue(XmlExportVT(pColumn));
    } catch (const Exception&) {
      // An entry of a statistic may raise for a column it does not know. It then counts as 0
      // instead of ending the export.
      return 0;
    }
  };
  if (fWriteWasted) pAttributes.AddAttribute("Wasted", Num(plain(V::vt_Wasted)));
  if (fWriteCDSize) pAttributes.AddAttribute("CDRom", Num(plain(V::vt_CDSize)));
  pAttributes.AddAttribute("Folders", Num(full->GetFolders()));
  pAttributes.AddAttribute("Compression", Num(static_cast<int64_t>(full->GetCompressionStates().Mask())));
}

void TCustomXMLExport::WriteSizeArray(const std::string& pTag, const Ref<ICustomAssocSizeArray>& pArray,
                                      const Ref<ICustomAssocSizeArray>& pPrevious) {
  // With a previous array, current sizes a: 10, b: 5 and earlier sizes a: 4, c: 7 give a: 6, b: 5
  // and c: -7. Keys found only earlier follow the current ones, in key order.
  auto pairs = PairsOf(pArray);
  if (pPrevious) {
    // The differences to the earlier state, keys that only the earlier state has included.
    std::map<std::string, Ref<IBasicSizeData>> earlier;
    for (auto& [key, value] : PairsOf(pPrevious)) earlier[key] = value;
    for (auto& [key, value] : pairs) {
      auto found = earlier.find(key);
      Ref<TSizeData> difference = Make<TSizeData>();
      // The current sizes are added to a fresh object and the earlier ones subtracted there, so
      // neither scan's own data changes.
      difference->AddSizes(value);
      difference->SetCompressionStates(CompressionOf(value));
      if (found != earlier.end()) {
        if (found->second) difference->SubSizes(found->second);
        // Keys met in both states are taken out of the map, so that what remains for the next loop
        // is exactly the keys that have disappeared.
        earlier.erase(found);
      }
      value = difference;
    }
    for (auto& [key, value] : earlier) {
      Ref<TSizeData> difference = Make<TSizeData>();
      if (value) difference->SubSizes(value);
      pairs.emplace_back(key, difference);
    }
  }
  // A statistic without a single non-zero size, allocation or file count is left out altogether,
  // so an unchanged comparison writes no empty list.
  if (!AnyNonZero(pairs)) return;
  fStream->StartElement(pTag);
  for (const auto& [key, value] : pairs) {
    if (!value) continue;
    TXMLAttributes attributes;
    attributes.AddAttribute("name", key);
    WriteSizeAttributes(attributes, value, nullptr);
    fStream->AddElement("Item", &attributes);
  }
  fStream->EndElement(pTag);
}

} // namespace kiv
