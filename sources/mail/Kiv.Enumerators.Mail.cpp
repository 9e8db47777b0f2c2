#include "sources/mail/Kiv.Enumerators.Mail.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "sources/mail/Kiv.Mail.RootOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace kiv {

namespace {

using V = TViewType;
using K = TMailEntryKind;

constexpr size_t cRecentCount = 20;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool IsRegularFile(const std::string& pPath) {
  struct stat info {};
  return stat(pPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string MailDateText(uint64_t pFileTime) {
  if (pFileTime == 0) return {};
  return TDateUtils::DateTimeToString(TKivFileTime(pFileTime).ToLocalDateTime(), true, true);
}

std::string BaseName(const std::string& pPath) {
  size_t slash = pPath.find_last_of('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

std::string RecentListPath() { return TPath::GetAppDataPath({}, false, true) + "mail-stores.txt"; }

// U+2215, which stands for "/" in the name of a store whose file name another store has too.
constexpr std::string_view cSlash = "\xE2\x88\x95";

// A store's entry in the list of stores: its file name, or its whole path where that is taken.
std::string StoreEntryName(const std::string& pFile, const std::vector<std::string>& pFiles) {
  const std::string name = BaseName(pFile);
  const auto same =
      std::count_if(pFiles.begin(), pFiles.end(), [&](const std::string& f) { return BaseName(f) == name; });
  if (same <= 1) return name;
  std::string path = pFile;
  ReplaceAll(path, "/", std::string(cSlash));
  return path;
}

// The store file a name of the list of stores stands for; empty when it names none.
std::string StoreFileOf(const std::string& pName) {
  if (pName.find(cSlash) != std::string::npos) {
    std::string path = pName;
    ReplaceAll(path, std::string(cSlash), "/");
    return path;
  }
  for (const std::string& file : TMailRecentStores::Read())
    if (BaseName(file) == pName) return file;
  return {};
}

std::mutex& RecentLock() {
  static std::mutex lock;
  return lock;
}

} // namespace

// ---- TMailPath -----------------------------------------------------------------------------------

bool TMailPath::TryParse(const std::string& pPath, TMailPath& pResult) {
  std::string rest;
  const bool prefixed = pPath.starts_with("outlook:");
  if (prefixed) {
    // Paths of the tree carry the names percent-encoded, as every URL source's do.
    rest = PercentDecode(pPath.substr(8));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.starts_with("//")) rest.erase(0, 2);
    // The factory hands the path on with the host of every store, "*", written out.
    if (rest.starts_with("*/")) rest.erase(0, 1);
    if (rest.empty() || rest == "*" || rest == "/*" || rest == "/") {
      pResult = TMailPath();
      return true;
    }
    // Below the list of stores a store is named as that list names it.
    if (!rest.starts_with('/')) {
      const size_t slash = rest.find('/');
      const std::string name = rest.substr(0, slash);
      std::string file = StoreFileOf(name);
      rest = (file.empty() ? "/" + name : file) + (slash == std::string::npos ? std::string() : rest.substr(slash));
    }
  } else {
    rest = pPath;
  }
  if (!rest.starts_with('/')) return false;
  std::vector<std::string> parts;
  std::stringstream split(rest);
  for (std::string part; std::getline(split, part, '/');)
    if (!part.empty()) parts.push_back(part);
  std::string prefix;
  std::optional<size_t> named, existing;
  for (size_t i = 0; i < parts.size(); ++i) {
    prefix += "/" + parts[i];
    if (!TMailStore::HasStoreExtension(parts[i])) continue;
    if (!named) named = i;
    if (IsRegularFile(prefix)) {
      existing = i;
      break;
    }
  }
  // A typed path is this source's only through a store file that is there; an "outlook:" path
  // names its store where it can (the store's error then says what is wrong with it).
  size_t at = 0;
  if (existing) at = *existing;
  else if (prefixed && named) at = *named;
  else if (prefixed) at = parts.empty() ? 0 : parts.size() - 1;
  else return false;
  if (parts.empty()) return false;
  TMailPath result;
  for (size_t i = 0; i <= at; ++i) result.File += "/" + parts[i];
  result.Folder.assign(parts.begin() + static_cast<std::ptrdiff_t>(at) + 1, parts.end());
  pResult = std::move(result);
  return true;
}

std::string TMailPath::AsPath() const {
  if (File.empty()) return "outlook://*";
  std::string path = "outlook://" + File;
  for (const std::string& name : Folder) path += "/" + TURL::EncodePathWithoutLeadingDelim(name);
  return path;
}

// ---- TMailRecentStores ---------------------------------------------------------------------------

std::vector<std::string> TMailRecentStores::Read() {
  std::lock_guard guard(RecentLock());
  std::vector<std::string> files;
  std::ifstream in(RecentListPath());
  for (std::string line; std::getline(in, line) && files.size() < cRecentCount;)
    if (line.starts_with('/') && std::find(files.begin(), files.end(), line) == files.end()) files.push_back(line);
  return files;
}

void TMailRecentStores::Add(const std::string& pFilePath) {
  if (pFilePath.empty() || pFilePath.find('\n') != std::string::npos) return;
  std::vector<std::string> files = Read();
  std::lock_guard guard(RecentLock());
  files.erase(std::remove(files.begin(), files.end(), pFilePath), files.end());
  files.insert(files.begin(), pFilePath);
  if (files.size() > cRecentCount) files.resize(cRecentCount);
  const std::string target = RecentListPath();
  const std::string temporary = target + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& file : files) out << file << '\n';
    if (!out.flush()) {
      TDebug::Log("The list of mail stores cannot be written: " + temporary);
      unlink(temporary.c_str());
      return;
    }
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    TDebug::Log("The list of mail stores cannot be written: " + target + ": " + std::strerror(errno));
    unlink(temporary.c_str());
  }
}

// ---- TMailStoreEnumerator ------------------------------------------------------------------------

TMailStoreEnumerator::TMailStoreEnumerator(TMailPath pPath, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fPath(std::move(pPath)) {}

Ref<IHierarchicalEnumerator> TMailStoreEnumerator::CreateForPath(std::string& pPath,
                                                                 const THierarchicalEnumeratorOptions& pOptions) {
  TMailPath path;
  if (!TMailPath::TryParse(pPath, path)) return nullptr;
  return Make<TMailStoreEnumerator>(std::move(path), pOptions);
}

std::string TMailStoreEnumerator::GetEnumeratedPath() { return fPath.AsPath(); }

const TMailEntry* TMailStoreEnumerator::Current() const {
  return fIndex >= 1 && fIndex <= fEntries.size() ? &fEntries[fIndex - 1] : nullptr;
}

bool TMailStoreEnumerator::Next() {
  if (!fListed) {
    fEntries.clear();
    fErrors.clear();
    fStoreFiles.clear();
    if (fPath.File.empty()) {
      std::vector<std::string> files = TMailRecentStores::Read();
      std::erase_if(files, [](const std::string& file) { return !IsRegularFile(file); });
      for (const std::string& file : files) {
        TMailEntry entry;
        entry.Kind = K::Folder;
        entry.Name = StoreEntryName(file, files);
        fEntries.push_back(std::move(entry));
        fStoreFiles.push_back(file);
      }
    } else {
      if (!fStore) fStore = TMailStore::Open(fPath.File);
      TMailListing listing = fStore->List(fPath.Folder);
      fEntries = std::move(listing.Entries);
      fErrors = std::move(listing.Errors);
    }
    fListed = true;
    fIndex = 0;
  }
  if (fIndex < fEntries.size()) {
    ++fIndex;
    return true;
  }
  fIndex = fEntries.size() + 1;
  if (!fErrors.empty() && !fErrorsRaised) {
    fErrorsRaised = true;
    std::string message = "\"" + fPath.AsPath() + "\": not everything could be read:";
    for (const std::string& error : fErrors) message += "\n" + error;
    throw EMailStoreError(message, 1);
  }
  return false;
}

void TMailStoreEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumeratorUnix::Reset(pFlags);
  fListed = false;
  fErrorsRaised = false;
  fIndex = 0;
}

Ref<IHierarchicalEnumerator> TMailStoreEnumerator::GetChildHierarchicalEnumerator() {
  const TMailEntry* entry = Current();
  if (!entry || !entry->IsFolder()) return nullptr;
  TMailPath child;
  if (fPath.File.empty()) {
    child.File = fStoreFiles[fIndex - 1];
  } else {
    child = fPath;
    child.Folder.push_back(entry->Name);
  }
  auto enumerator = Make<TMailStoreEnumerator>(std::move(child), GetOptions());
  if (!fPath.File.empty()) enumerator->fStore = fStore;
  return enumerator;
}

std::string TMailStoreEnumerator::GetObjectName() {
  const TMailEntry* entry = Current();
  return entry ? entry->Name : std::string();
}

std::string TMailStoreEnumerator::GetFullPath() {
  const TMailEntry* entry = Current();
  if (!entry) return GetEnumeratedPath();
  if (fPath.File.empty()) return TMailPath{fStoreFiles[fIndex - 1], {}}.AsPath();
  return fPath.AsPath() + "/" + TURL::EncodePathWithoutLeadingDelim(entry->Name);
}

TAttributes TMailStoreEnumerator::GetAttributes() {
  const TMailEntry* entry = Current();
  TAttributes attributes(0);
  if (!entry) return attributes;
  // Nothing in a store can be changed from here.
  attributes.Include(TAttributes::ReadOnly);
  if (entry->IsFolder()) attributes.Include(TAttributes::Directory);
  return attributes;
}

bool TMailStoreEnumerator::IsFolder() {
  const TMailEntry* entry = Current();
  return entry && entry->IsFolder();
}

int64_t TMailStoreEnumerator::GetSize() {
  const TMailEntry* entry = Current();
  return entry && !entry->IsFolder() ? entry->Size : 0;
}

int64_t TMailStoreEnumerator::GetAllocated() { return GetSize(); }

TKivFileTime TMailStoreEnumerator::GetLastAccessDate() { return TKivFileTime(); }

TKivFileTime TMailStoreEnumerator::GetLastChangeDate() {
  const TMailEntry* entry = Current();
  return entry ? TKivFileTime(entry->Modified) : TKivFileTime();
}

TKivFileTime TMailStoreEnumerator::GetCreationDate() {
  const TMailEntry* entry = Current();
  return entry ? TKivFileTime(entry->Created) : TKivFileTime();
}

std::string TMailStoreEnumerator::GetOwner() { return fPath.File.empty() ? std::string() : BaseName(fPath.File); }

std::string TMailStoreEnumerator::GetFormattedString(const TMetaData& pViewType) {
  const TMailEntry* entry = Current();
  const bool item = entry && (entry->Kind == K::Message || entry->Kind == K::MessageWithAttachments);
  if (entry && pViewType == VT(V::vt_FileType) && !fPath.File.empty() && entry->Kind != K::Attachment)
    return entry->Kind == K::Folder ? "Mail folder" : "Mail item";
  if (entry && fPath.File.empty() && pViewType == VT(V::vt_FileType)) return "Mail store";
  if (item || (entry && entry->Kind == K::Attachment && pViewType == TShellColumns::Subject())) {
    if (pViewType == TShellColumns::Subject()) return entry->Subject;
    if (pViewType == TShellColumns::FromName() || pViewType == VT(V::vt_OfficeAuthor)) return entry->SenderName;
    if (pViewType == TShellColumns::FromAddress()) return entry->SenderAddress;
    if (pViewType == TShellColumns::ToName()) return entry->To;
    if (pViewType == TShellColumns::CcName()) return entry->Cc;
    if (pViewType == TShellColumns::DateSend()) return MailDateText(entry->Sent);
    if (pViewType == TShellColumns::DateReceived()) return MailDateText(entry->Received);
    if (pViewType == TShellColumns::HasAttachments()) return entry->AttachmentCount > 0 ? "Yes" : "No";
    if (pViewType == TShellColumns::AttachmentNames() && !entry->AttachmentNames.empty()) return entry->AttachmentNames;
    if (pViewType == TShellColumns::Store()) return BaseName(fPath.File);
    if (pViewType == VT(V::vt_Description)) return entry->MessageClass;
    if (pViewType == VT(V::vt_ObjectID)) return std::to_string(entry->Identifier);
  }
  return TBaseHierarchicalEnumeratorUnix::GetFormattedString(pViewType);
}

TMetaDataArray TMailStoreEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseHierarchicalEnumeratorUnix::GetSupportedMetaData();
  for (const TMetaData& column :
       {TShellColumns::Subject(), TShellColumns::FromName(), TShellColumns::FromAddress(), TShellColumns::ToName(),
        TShellColumns::CcName(), TShellColumns::DateSend(), TShellColumns::DateReceived(),
        TShellColumns::HasAttachments(), TShellColumns::AttachmentNames(), TShellColumns::Store(),
        VT(V::vt_Description), VT(V::vt_OfficeAuthor), VT(V::vt_ObjectID)})
    columns.push_back(column);
  return columns;
}

void TMailStoreEnumerator::Register() {
  // The library's version is checked once, at start; a library too old refuses every store then.
  try {
    TMailStore::CheckLibraryVersion();
  } catch (const EMailStoreError& e) {
    TDebug::LogException(e);
  }
  // Before the file system's, so that a typed store file opens as a store.
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TMailStoreEnumerator>("TMailStoreEnumerator"), true);
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TMailRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TMailRootOperations, Ref<IHierarchicalRoot>>(ProtocolPrefix());
}

} // namespace kiv
