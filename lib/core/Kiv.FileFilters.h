// File kinds of the open and save dialogs: filter strings, default extensions, the kind of a file
// by its name and the file-type lists of the newer dialogs.
#pragma once

#include "lib/core/Kiv.Sets.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TFileFilter : uint8_t {
  ffAllFiles, ffSupported, ffText, ffHtml, ffSQL, ffCSS, ffEml, ffMsg, ffCsv, ffxmlZippedSave, ffXmlZippedOpen,
  ffXml, ffXslt, ffRtf, ffPng, ffJpeg, ffBmp, ffGif, ffZip, ffPdf, ffBatch, ffExec, ffExcelOpen, ffExcelSave,
  ffWord, ffPowerPoint, ffPublisher, ffAccess, ffMdb, ffFireBird, ffConfig, ffSQLite, ffNcduScan, ffUndefined
};

// A set of file kinds held in 64 bits (bit n = ordinal n).
using TFileFilters = TSet<TFileFilter>;

// An entry of a file dialog's list of file types.
struct TFileTypeItem {
  std::string DisplayName;
  std::string FileMask;
  bool operator==(const TFileTypeItem&) const = default;
};
using TFileTypeItems = std::vector<TFileTypeItem>;

// The kind's description (translated), default mask and mask list. A value outside the
// enumeration raises EUnknownEnumException.
std::string GetFileFilterDescription(TFileFilter pKind);
std::string GetFileFilterDefaultMask(TFileFilter pKind);
std::string GetFileFilterMasks(TFileFilter pKind);
// The default mask without its leading "*.".
std::string GetFileFilterExtension(TFileFilter pKind);
// "*.*" adds ffAllFiles, any other mask the kind of that mask (which may be ffUndefined).
TFileFilters FileFiltersFromMaskList(std::string_view pMaskList);
void AssignFileTypeItem(TFileFilter pKind, TFileTypeItem& pItem);
void FillFileTypeItems(TFileFilters pFilters, TFileTypeItems& pList);
void FillFileTypeItemsWithSelected(TFileFilters pFilters, TFileTypeItems& pList, TFileFilter pSelected);

class TFileFilterUtils {
public:
  // "description (masks)|masks" or "description|masks" entries joined by "|".
  static std::string GetFilterString(TFileFilters pFilters, bool pShowExtensionInCaption);
  // The selected kind's entry first, then the others (captions with extensions).
  static std::string GetFilterString(TFileFilters pFilters, TFileFilter pSelected);
  static std::string GetDefaultExt(TFileFilters pFilters);
  static TFileFilter GetFileType(std::string_view pFilePath);
};

} // namespace kiv
