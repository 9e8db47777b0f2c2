// Mail store files (PST, OST) as a scan source under "outlook:": "outlook:///home/u/mail/archive.pst"
// scans the store, "outlook:///home/u/mail/archive.pst/Inbox" one folder of it, and a typed path of
// a ".pst" or ".ost" file (or a folder below it) opens the same way. "outlook://*" lists the store
// files opened before. Folders are folders, messages are files of the message's size, and a
// message with attachments is a folder holding the message and its attachments.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/mail/Kiv.Mail.Store.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

// A path of this source taken apart: the store file and the folder names below its top.
struct TMailPath {
  // Empty for the list of stores opened before.
  std::string File;
  std::vector<std::string> Folder;

  // "outlook:..." in lower case, or an absolute path through a ".pst"/".ost" file that exists.
  static bool TryParse(const std::string& pPath, TMailPath& pResult);
  // "outlook://" and the file's path, then the folder names, "/"-separated.
  std::string AsPath() const;
};

// The store files opened before (a scan root made for them), newest first, kept in the program's
// settings folder.
class TMailRecentStores {
public:
  static std::vector<std::string> Read();
  // Puts the file first; a list of at most 20.
  static void Add(const std::string& pFilePath);
};

class TMailStoreEnumerator : public TBaseHierarchicalEnumeratorUnix {
public:
  TMailStoreEnumerator(TMailPath pPath, const THierarchicalEnumeratorOptions& pOptions);

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "outlook:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // The enumerator class (asked before the file system's), the scan root and the operations of
  // "outlook:"; main calls it once.
  static void Register();

  std::string GetEnumeratedPath() override;
  // The store is read on the first Next; a store that cannot be opened raises EMailStoreError.
  // What of a folder cannot be read is raised once its readable entries are through.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  std::string GetOwner() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;

  const TMailPath& Path() const noexcept { return fPath; }

private:
  const TMailEntry* Current() const;

  TMailPath fPath;
  std::shared_ptr<TMailStore> fStore;
  bool fListed = false;
  std::vector<TMailEntry> fEntries;
  std::vector<std::string> fErrors;
  bool fErrorsRaised = false;
  // The stores of the recent list, when this enumerator lists them.
  std::vector<std::string> fStoreFiles;
  size_t fIndex = 0; // 1-based; 0 before the first entry
};

} // namespace kiv
