#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.IPAddress.h"
#include "lib/io/Kiv.Net.Host.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "shell/namespace/KivSelectionList.h"

#include <dirent.h>

#include <fstream>
#include <mutex>

namespace kiv {

namespace {

constexpr uint64_t cLocalToUNCTimeToLive = 3600000;

bool StartsWithDoubleBackslash(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

std::string ThisHost() { return TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname); }

bool IsSmbFileSystem(std::string_view pType) {
  return pType == "cifs" || pType == "smb3" || pType == "smbfs";
}

std::string WithTrailingDelimiter(std::string_view pPath) {
  std::string path(pPath);
  if (!TPath::EndsWithPathDelimiter(path)) path += TPath::GetPathDelimiter(path);
  return path;
}

std::string StrippedOfTrailingDelimiter(std::string_view pPath) {
  return TPath::EndsWithPathDelimiter(pPath) ? TPath::ExcludeTrailingPathDelimiter(pPath) : std::string(pPath);
}

std::string WithBackslashes(std::string pText) {
  for (char& c : pText)
    if (c == '/') c = '\\';
  return pText;
}

// "key = value" lines of an INI-like file grouped by section; keys lower-cased.
std::vector<std::pair<std::string, std::string>> ReadSambaShares(const std::string& pConfigFile,
                                                                std::string& pUserShareFolder) {
  std::vector<std::pair<std::string, std::string>> shares;
  std::ifstream in(pConfigFile);
  std::string line, section;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text.front() == '[' && text.back() == ']') {
      section = Trim(text.substr(1, text.size() - 2));
      continue;
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = LowerCaseText(Trim(text.substr(0, eq)));
    std::string value = Trim(text.substr(eq + 1));
    if (SameText(section, "global")) {
      if (key == "usershare path") pUserShareFolder = value;
    } else if (key == "path" && !value.empty() && value[0] == '/' && !SameText(section, "homes") &&
               !SameText(section, "printers")) {
      shares.emplace_back(value, section);
    }
  }
  return shares;
}

std::vector<std::pair<std::string, std::string>> ReadUserShares(const std::string& pFolder) {
  std::vector<std::pair<std::string, std::string>> shares;
  DIR* dir = opendir(pFolder.c_str());
  if (!dir) return shares;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(pFolder + "/" + entry->d_name);
    std::string line, path, name = entry->d_name;
    while (std::getline(in, line)) {
      if (line.compare(0, 5, "path=") == 0) path = line.substr(5);
      if (line.compare(0, 10, "sharename=") == 0) name = line.substr(10);
    }
    if (!path.empty() && path[0] == '/') shares.emplace_back(path, name);
  }
  closedir(dir);
  return shares;
}

std::vector<std::pair<std::string, std::string>> SambaShares() {
  std::string userShares = "/var/lib/samba/usershares";
  std::vector<std::pair<std::string, std::string>> shares = ReadSambaShares("/etc/samba/smb.conf", userShares);
  for (auto& share : ReadUserShares(userShares)) shares.push_back(std::move(share));
  return shares;
}

std::mutex gSourcesLock;
TPath::TLocalShareSource gShareSource;
TPath::TMountSource gMountSource;

std::vector<std::pair<std::string, std::string>> LocalShares() {
  TPath::TLocalShareSource source;
  {
    std::lock_guard lock(gSourcesLock);
    source = gShareSource;
  }
  return source ? source() : SambaShares();
}

std::vector<TMountEntry> Mounts() {
  TPath::TMountSource source;
  {
    std::lock_guard lock(gSourcesLock);
    source = gMountSource;
  }
  if (source) return source();
  return *TMountTable::Current();
}

// Local folders and mounted shares with their UNC forms. An entry found expired reloads the share
// list before the lookup answers.
class TLocalToUNCPathCache : public TConcurrentCache<std::string, std::string> {
public:
  TLocalToUNCPathCache()
      : TConcurrentCache<std::string, std::string>(detail::CreatePathKeyComparer(), 0, cLocalToUNCTimeToLive) {}

  void Fill() {
    const std::string host = ThisHost();
    for (const auto& [folder, share] : LocalShares())
      Add(WithTrailingDelimiter(folder), "\\\\" + host + "\\" + share + "\\");
    for (const TMountEntry& mount : Mounts()) {
      if (!IsSmbFileSystem(mount.FileSystem)) continue;
      std::string unc = TPath::MountedPathToUNC({mount}, mount.MountPoint);
      if (!unc.empty()) Add(WithTrailingDelimiter(mount.MountPoint), WithTrailingDelimiter(unc));
    }
  }

protected:
  bool IsValid(const TCacheItem& pItem) override {
    if (TConcurrentCache::IsValid(pItem)) return true;
    Fill();
    return false;
  }
};

std::mutex gCacheLock;
Ref<TLocalToUNCPathCache> gCache;

Ref<TLocalToUNCPathCache> Cache() {
  std::lock_guard lock(gCacheLock);
  if (!gCache) {
    gCache = Make<TLocalToUNCPathCache>();
    gCache->Fill();
  }
  return gCache;
}

void ResetCache() {
  std::lock_guard lock(gCacheLock);
  gCache = nullptr;
}

// The value with the argument's trailing delimiter, or without one.
std::string LikeArgument(const std::string& pValue, std::string_view pArgument) {
  return TPath::EndsWithPathDelimiter(pArgument) ? WithTrailingDelimiter(pValue) : StrippedOfTrailingDelimiter(pValue);
}

// The rest of pPath after its prefix pRoot (removed ignoring case for Windows forms), written with
// pDelimiter.
std::string RestAfter(std::string_view pPath, std::string_view pRoot, char pDelimiter) {
  std::string rest(pPath.substr(std::min(pRoot.size(), pPath.size())));
  for (char& c : rest)
    if (c == '/' || c == '\\') c = pDelimiter;
  return rest;
}

} // namespace

void TPath::SetLocalShareSource(TLocalShareSource pSource) {
  {
    std::lock_guard lock(gSourcesLock);
    gShareSource = std::move(pSource);
  }
  ResetCache();
}

void TPath::SetMountSource(TMountSource pSource) {
  {
    std::lock_guard lock(gSourcesLock);
    gMountSource = std::move(pSource);
  }
  ResetCache();
}

std::string TPath::MountedPathToUNC(const std::vector<TMountEntry>& pMounts, std::string_view pPath) {
  if (pPath.empty() || pPath[0] != '/') return {};
  const TMountEntry* mount = TMountTable::FindMount(pMounts, pPath);
  if (!mount || !IsSmbFileSystem(mount->FileSystem)) return {};
  std::string source = WithBackslashes(mount->Source);
  if (!StartsWithDoubleBackslash(source)) return {};
  while (source.size() > 2 && source.back() == '\\') source.pop_back();
  const std::string mountPoint = StrippedOfTrailingDelimiter(mount->MountPoint);
  std::string rest = RestAfter(pPath, mountPoint == "/" ? std::string() : mountPoint, '\\');
  while (rest.size() > 1 && rest.back() == '\\') rest.pop_back();
  if (rest == "\\") rest.clear();
  return source + WithBackslashes(rest);
}

std::string TPath::MappedDriveToUNC(std::string_view pPath, bool pReturnInitialPathOnFailure, bool pUseGetConnection) {
  (void)pUseGetConnection;
  std::string path = RevertUnicodeAPICallPath(pPath);
  if (StartsWithDoubleBackslash(path)) return std::string(pPath);
  std::string unc = MountedPathToUNC(Mounts(), path);
  if (!unc.empty()) return unc;
  return pReturnInitialPathOnFailure ? std::string(pPath) : std::string();
}

std::string TPath::ToUNC(std::string_view pPath, bool pRetunEmptyStringIfFails, bool pRefreshCacheForTheGivenPath) {
  if (pPath.empty() || TKivPathList::IsUNCPath(pPath) || pPath == "\\\\" || TURL::IsURL(pPath))
    return std::string(pPath);
  const std::string failed = pRetunEmptyStringIfFails ? std::string() : std::string(pPath);
  Ref<TLocalToUNCPathCache> cache = Cache();
  std::string value;
  if (cache->TryGetValue(WithTrailingDelimiter(pPath), value)) {
    if (pRetunEmptyStringIfFails && !TKivPathList::IsUNCPath(value)) return {};
    if (SamePath(value, pPath)) return std::string(pPath);
    return LikeArgument(value, pPath);
  }
  // The root of a native path is the mount that holds it.
  std::string root;
  if (!pPath.empty() && pPath[0] == '/') {
    std::vector<TMountEntry> mounts = Mounts();
    if (const TMountEntry* found = TMountTable::FindMount(mounts, pPath)) root = WithTrailingDelimiter(found->MountPoint);
  } else {
    root = GetDrive(pPath, false);
  }
  if (root.empty()) return failed;
  std::string rootValue;
  if (!cache->TryGetValue(root, rootValue) || pRefreshCacheForTheGivenPath) {
    rootValue = MappedDriveToUNC(root, false, true);
    if (rootValue.empty()) rootValue = root;
    else rootValue = WithTrailingDelimiter(rootValue);
    cache->Add(root, rootValue);
  }
  if (!TKivPathList::IsUNCPath(rootValue)) return failed;
  std::string rootText = StrippedOfTrailingDelimiter(root);
  return StrippedOfTrailingDelimiter(rootValue) + RestAfter(pPath, rootText == "/" ? std::string() : rootText, '\\');
}

std::string TPath::ToUNCCanonic(std::string_view pPath, std::string_view pHostName) {
  if (TKivPathList::IsUNCPath(pPath) || TURL::IsURL(pPath)) return std::string(pPath);
  std::string unc = MappedDriveToUNC(pPath, false, false);
  if (!unc.empty()) return unc;
  std::string path = RevertUnicodeAPICallPath(pPath);
  if (!TPathUtils::StartsWithDriveLetter(path)) return {};
  std::string host = pHostName.empty() ? ThisHost() : std::string(pHostName);
  while (StartsWithDoubleBackslash(host)) host.erase(0, 2);
  return "\\\\" + host + "\\" + path.substr(0, 1) + "$" + path.substr(2);
}

std::string TPath::UNCToMappedDrive(std::string_view pUncPath, bool pRetunEmptyStringIfFails) {
  const std::string failed = pRetunEmptyStringIfFails ? std::string() : std::string(pUncPath);
  if (!TKivPathList::IsUNCPath(pUncPath)) return failed;
  for (const TMountEntry& mount : Mounts()) {
    if (!IsSmbFileSystem(mount.FileSystem)) continue;
    std::string root = WithTrailingDelimiter(mount.MountPoint);
    std::string unc = ToUNC(root, true, false);
    if (!unc.empty() && SameText(StrippedOfTrailingDelimiter(unc), StrippedOfTrailingDelimiter(pUncPath))) return root;
  }
  return failed;
}

std::string TPath::ToLocal(std::string_view pPath, bool pRetunEmptyStringIfFails, bool pForceConvertion) {
  const std::string failed = pRetunEmptyStringIfFails ? std::string() : std::string(pPath);
  if (!TKivPathList::IsUNCPath(pPath) || IsShadowCopy(pPath)) return failed;
  Ref<TLocalToUNCPathCache> cache = Cache();
  for (Ref<IEnumerator<std::string>> keys = cache->GetEnumerator(); keys->MoveNext();) {
    const std::string key = keys->GetCurrent();
    std::string value;
    if (!cache->TryGetValue(key, value) || !StartsWithDoubleBackslash(value)) continue;
    if (SamePath(value, pPath)) return LikeArgument(key, pPath);
    if (IsSubPathOf(value, pPath))
      return StrippedOfTrailingDelimiter(key) + RestAfter(pPath, StrippedOfTrailingDelimiter(value), GetPathDelimiter(key));
  }
  std::string_view rest = pPath.substr(2);
  size_t end = rest.find('\\');
  std::string server(rest.substr(0, end));
  if (!pForceConvertion && !SameText(server, ThisHost()) && !SameText(server, "LOCALHOST")) return failed;
  if (end == std::string_view::npos) return failed;
  rest = rest.substr(end + 1);
  if (rest.size() >= 2 && rest[1] == '$' && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    return std::string(1, rest[0]) + ":" + std::string(rest.substr(2));
  return failed;
}

std::string TPath::NetShareToLocalPath(std::string_view pPath) {
  std::string server = GetServerName(pPath);
  if (!SameText(server, ThisHost()) && !SameText(server, "LOCALHOST")) return {};
  std::string share = ExtractFileName(ExcludeTrailingPathDelimiter(pPath));
  for (const auto& [folder, name] : LocalShares())
    if (SameText(name, share)) return folder;
  return {};
}

std::string TPath::GetServerName(std::string_view pPath) {
  if (pPath.empty()) return {};
  if (!IsRooted(pPath)) return GetServerName(GetCurrentDir());
  std::string unc = MappedDriveToUNC(pPath, false, false);
  if (unc.empty()) return ThisHost();
  unc = RevertUnicodeAPICallPath(unc);
  if (!StartsWithDoubleBackslash(unc)) return ThisHost();
  size_t end = unc.find('\\', 2);
  return unc.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

std::string TPath::GetAlternativeUNCPath(std::string_view pUNCPath) {
  if (!StartsWithDoubleBackslash(pUNCPath)) return {};
  std::string_view rest = pUNCPath.substr(2);
  if (rest.empty()) return {};
  std::string server(rest.substr(0, rest.find('\\')));
  if (server.empty()) return {};
  std::string replacement = IsValidIPAddress(server) ? GetHostNameFromIP(server) : ResolveHostToIPv4(server);
  if (replacement.empty()) replacement = server;
  return "\\\\" + replacement + std::string(rest.substr(server.size()));
}

} // namespace kiv
