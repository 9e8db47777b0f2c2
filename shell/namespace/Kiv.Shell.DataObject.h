// Files carried by drag and drop and the clipboard. A data object holds data by format name:
// the desktop's "text/uri-list" for files, and the Windows blocks ("FileGroupDescriptorW",
// "FileGroupDescriptor") in their byte form when a program that speaks them offers them.
#pragma once

#include "shell/namespace/KivItemIdList.h"

#include <map>
#include <string>
#include <vector>

namespace kiv {

class IKivDataObject : public virtual IInterface {
public:
  virtual std::vector<std::string> Formats() = 0;
  virtual bool HasFormat(const std::string& pFormat) = 0;
  // Empty when the format is not offered.
  virtual std::string GetData(const std::string& pFormat) = 0;
  virtual void SetData(const std::string& pFormat, std::string pData) = 0;
};

class TKivDataObject : public TInterfacedObject, public virtual IKivDataObject {
public:
  std::vector<std::string> Formats() override;
  bool HasFormat(const std::string& pFormat) override { return fData.contains(pFormat); }
  std::string GetData(const std::string& pFormat) override;
  void SetData(const std::string& pFormat, std::string pData) override { fData[pFormat] = std::move(pData); }

private:
  std::map<std::string, std::string> fData;
};

class TKivDataObjects {
public:
  TKivDataObjects() = delete;
  static constexpr const char* cUriList = "text/uri-list";
  static constexpr const char* cFileGroupDescriptorW = "FileGroupDescriptorW";
  static constexpr const char* cFileGroupDescriptor = "FileGroupDescriptor";

  // One URI a line, each ended by CR LF; the files' URIs as the desktop writes them.
  static std::string UriListOf(const std::vector<std::string>& pFiles);
  // The URIs of a list, without comment lines and blank lines.
  static std::vector<std::string> UrisOfList(const std::string& pList);
  // Puts the files on the data object as a URI list.
  static void SetDropFilesOnDataObject(const std::vector<std::string>& pFiles, const Ref<IKivDataObject>& pDataObject);
  // The local files of the URI list; else the names of "FileGroupDescriptorW", else of
  // "FileGroupDescriptor" (offered also in the form Qt gives Windows formats); else none.
  static std::vector<std::string> GetFileNamesFromDataObject(const Ref<IKivDataObject>& pDataObject);
  // The items of the URI list (local files and the locations the namespace parses), in order;
  // entries that name no item are left out.
  static std::vector<Ref<IItemIdList>> GetItemIdListsFromDataObject(const Ref<IKivDataObject>& pDataObject);
};

} // namespace kiv
