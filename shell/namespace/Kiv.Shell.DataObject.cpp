/*
 * Moves file lists into and out of drag-and-drop and clipboard data. Outgoing files become one URI
 * list. Incoming data is read from that list first, and for file names alone the Windows
 * descriptor blocks serve as a fallback. Item lists come from the URI list only, since they need
 * something the namespace can parse.
 */
#include "shell/namespace/Kiv.Shell.DataObject.h"

#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/Shell_Win32.h"

#include <sstream>

namespace kiv {

namespace {

// A Windows format as Qt names it on other platforms.
std::string QtWindowsMime(const std::string& pFormat) {
  return "application/x-qt-windows-mime;value=\"" + pFormat + "\"";
}

// The plain format name is tried before Qt's wrapped one. An empty result stands for a format that
// is not offered.
std::vector<uint8_t> Block(const Ref<IKivDataObject>& pDataObject, const std::string& pFormat) {
  std::string data = pDataObject->GetData(pFormat);
  if (data.empty()) data = pDataObject->GetData(QtWindowsMime(pFormat));
  return std::vector<uint8_t>(data.begin(), data.end());
}

} // namespace

std::vector<std::string> TKivDataObject::Formats() {
  std::vector<std::string> formats;
  // The map yields the names in sorted order, not in the order they were set.
  for (const auto& [format, data] : fData) formats.push_back(format);
  return formats;
}

std::string TKivDataObject::GetData(const std::string& pFormat) {
  auto found = fData.find(pFormat);
  return found == fData.end() ? std::string() : found->second;
}

std::string TKivDataObjects::UriListOf(const std::vector<std::string>& pFiles) {
  std::string list;
  for (const std::string& file : pFiles) list += TKivThumbnailExtractor::FileUri(file) + "\r\n";
  return list;
}

std::vector<std::string> TKivDataObjects::UrisOfList(const std::string& pList) {
  std::vector<std::string> uris;
  std::istringstream lines(pList);
  for (std::string line; std::getline(lines, line);) {
    // getline splits at LF and leaves the CR of a CR LF ending. Lists with bare LF endings are
    // read just as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    uris.push_back(line);
  }
  return uris;
}

void TKivDataObjects::SetDropFilesOnDataObject(const std::vector<std::string>& pFiles,
                                               const Ref<IKivDataObject>& pDataObject) {
  // An empty file list still sets the format. On a TKivDataObject, HasFormat is then true and
  // GetFileNamesFromDataObject returns no names.
  if (pDataObject) pDataObject->SetData(cUriList, UriListOf(pFiles));
}

std::vector<std::string> TKivDataObjects::GetFileNamesFromDataObject(const Ref<IKivDataObject>& pDataObject) {
  std::vector<std::string> names;
  if (!pDataObject) return names;
  if (pDataObject->HasFormat(cUriList)) {
    for (const std::string& uri : UrisOfList(pDataObject->GetData(cUriList))) {
      std::string path = TShellNamespace::PathFromFileUri(uri);
      if (!path.empty()) names.push_back(path);
    }
    // An offered URI list settles the answer even if none of its entries gave a local path; the
    // descriptor blocks are then not consulted.
    return names;
  }
  if (std::vector<uint8_t> block = Block(pDataObject, cFileGroupDescriptorW); !block.empty())
    return FileGroupDescriptorNamesW(block);
  if (std::vector<uint8_t> block = Block(pDataObject, cFileGroupDescriptor); !block.empty())
    return FileGroupDescriptorNamesA(block);
  return names;
}

std::vector<Ref<IItemIdList>> TKivDataObjects::GetItemIdListsFromDataObject(const Ref<IKivDataObject>& pDataObject) {
  std::vector<Ref<IItemIdList>> items;
  if (!pDataObject || !pDataObject->HasFormat(cUriList)) return items;
  for (const std::string& uri : UrisOfList(pDataObject->GetData(cUriList))) {
    const std::string path = TShellNamespace::PathFromFileUri(uri);
    Ref<IItemIdList> item;
    try {
      // A URI without a local path is parsed as it stands, which lets other locations through.
      item = TKivItemIdList::Parse(path.empty() ? uri : path);
    } catch (const std::exception&) {
      // One entry that cannot be parsed does not cost the rest. The result may be shorter than the
      // list, so positions in the two need not match.
      continue;
    }
    if (item && !item->IsInvalid()) items.push_back(item);
  }
  return items;
}

} // namespace kiv
