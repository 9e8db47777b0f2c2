/*
 * Finds, lists and creates file system snapshots by running command-line tools and reading
 * snapshot folders. The factory tries the registered classes from high to low priority and returns
 * the first provider that accepts the path. That provider's GetAllShadowCopies yields the
 * snapshots with the origin they copy; GetShadowCopies in the base class narrows them to the path
 * and appends the part below the origin. Tools go through RunTool and their text through the
 * static parsers. The tool runner and the class list are process-wide state, each behind its own
 * mutex.
 */
#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kiv {

namespace {

namespace fs = std::filesystem;

std::mutex& ToolLock() {
  static std::mutex lock;
  return lock;
}

// Empty until SetToolRunner fills it, and an empty runner makes RunTool start a real process. Hold
// ToolLock while touching the reference.
TSnapshotToolRunner& ToolRunner() {
  static TSnapshotToolRunner runner;
  return runner;
}

// The size test keeps "/" itself, so "/data//" becomes "/data" but the root never turns into an
// empty path.
std::string WithoutTrailingSlash(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

// The folder itself or one below it.
bool IsAtOrBelow(const std::string& pPath, const std::string& pFolder) {
  if (pFolder.empty()) return false;
  // The root needs its own case: the test below looks for a slash right after the folder, and in
  // "/data" the character after "/" is "d".
  if (pFolder == "/") return !pPath.empty() && pPath.front() == '/';
  // The slash after the prefix is what keeps "/data2" from counting as below "/data".
  return pPath == pFolder || (pPath.size() > pFolder.size() && pPath.compare(0, pFolder.size(), pFolder) == 0 &&
                              pPath[pFolder.size()] == '/');
}

std::string JoinPath(const std::string& pBase, const std::string& pRest) {
  if (pRest.empty()) return pBase;
  return pBase == "/" ? "/" + pRest : pBase + "/" + pRest;
}

bool IsFolder(const std::string& pPath) {
  struct stat status {};
  // stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
  // read counts as none.
  return stat(pPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> Words(const std::string& pLine) {
  std::istringstream in(pLine);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Gives 0 when the moment cannot be converted, which callers use as "no date". The tm fields count
// years from 1900 and months from 0, hence the two additions.
TDateTime LocalDateTimeOf(time_t pSeconds) {
  struct tm local {};
  if (!localtime_r(&pSeconds, &local)) return 0;
  TDateTime result = 0;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, result)) return 0;
  return result + EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

// A tool's failure in its own words, for the user.
std::string ToolFailure(const std::string& pTool, const TSnapshotToolResult& pResult) {
  if (!pResult.Started) return "The program \"" + pTool + "\" could not be started.";
  std::string text;
  // Standard output is used when the tool wrote no error lines. If the chosen lines are all blank,
  // the text falls back to the exit code.
  for (const std::string& line : pResult.Errors.empty() ? pResult.Output : pResult.Errors) {
    if (line.empty()) continue;
    if (!text.empty()) text += "\n";
    text += line;
  }
  if (text.empty()) text = "\"" + pTool + "\" ended with exit code " + std::to_string(pResult.ExitCode) + ".";
  return text;
}

const TMountEntry* MountOf(const std::vector<TMountEntry>& pMounts, const std::string& pPath) {
  if (pPath.empty() || pPath.front() != '/') return nullptr;
  return TMountTable::FindMount(pMounts, pPath);
}

} // namespace

// ---- Dates -------------------------------------------------------------------------------------

TDateTime ParseSnapshotDate(const std::string& pText, bool pUtc) {
  // Looks for the first timestamp anywhere in the text. 19 is the length of "2026-12-20 01:25:46",
  // so the loop stops where a full one no longer fits, and text shorter than that gives 0.
  for (size_t i = 0; i + 19 <= pText.size(); ++i) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int used = 0;
    if (!std::isdigit(static_cast<unsigned char>(pText[i]))) continue;
    // %n is not counted in the return value, so 7 means that the date, the separator and the time
    // were all read. It stores how many characters were consumed, which is where the search for a
    // zone begins.
    if (std::sscanf(pText.c_str() + i, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute,
                    &second, &used) != 7 ||
        (separator != ' ' && separator != 'T'))
      continue;
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A timestamp of the right shape but with impossible values ends the search with 0 instead of
    // trying later positions. Second 60 passes because a leap second is valid.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return 0;
    // A zone after the time ("+0100", "-05:30", "Z") makes it a moment of its own.
    std::string rest = Trim(std::string_view(pText).substr(i + static_cast<size_t>(used)));
    int offsetMinutes = 0;
    bool zoned = pUtc;
    // Five characters are the shortest form, "+0100". A zone found here counts even when pUtc is
    // set, since its offset is then subtracted from the time.
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-') && rest.size() >= 5 &&
        std::isdigit(static_cast<unsigned char>(rest[1]))) {
      int hh = std::stoi(rest.substr(1, 2));
      // The minutes start at 3 in "+0100" and at 4 in "-05:30", where a colon sits at 3. The
      // latter gives -(5 * 60 + 30) = -330 minutes.
      int mm = std::stoi(rest.substr(rest[3] == ':' ? 4 : 3, 2));
      offsetMinutes = (rest[0] == '-' ? -1 : 1) * (hh * 60 + mm);
      zoned = true;
    } else if (!rest.empty() && rest[0] == 'Z') {
      zoned = true;
    }
    // Without a zone the text is already local wall-clock time and is encoded unchanged. Second 60
    // becomes 59 to stay within the minute.
    if (!zoned) {
      TDateTime date = 0;
      if (!TryEncodeDate(year, month, day, date)) return 0;
      return date + EncodeTime(hour, minute, std::min(second, 59), 0);
    }
    // timegm reads the parts as UTC whatever the local zone is, and taking the offset away gives
    // the real moment: 01:25:46 +0100 is 00:25:46 UTC. The result is then turned into local time,
    // like the dates without a zone.
    time_t moment = timegm(&parts) - static_cast<time_t>(offsetMinutes) * 60;
    return LocalDateTimeOf(moment);
  }
  return 0;
}

// ---- Provider base and factory -------------------------------------------------------------------

TSnapshotToolResult TCustomShadowCopyProvider::RunTool(const std::vector<std::string>& pArgv) {
  {
    // An installed runner is called with the lock held, so calls to it come one at a time, and it
    // must not call RunTool or SetToolRunner itself or it would deadlock. Real processes run after
    // the lock is released.
    std::lock_guard<std::mutex> guard(ToolLock());
    if (ToolRunner()) return ToolRunner()(pArgv);
  }
  TSnapshotToolResult result;
  if (pArgv.empty()) return result;
  try {
    TProcess process(pArgv.front(), std::vector<std::string>(pArgv.begin() + 1, pArgv.end()));
    process.UseShellExecute = false;
    // Must be set before Start, because the exit code and both outputs are read straight after it.
    process.Wait = true;
    process.RedirectStandardOutput = true;
    process.RedirectStandardError = true;
    result.Started = process.Start();
    if (result.Started) result.ExitCode = process.GetExitCode();
    result.Output = std::move(process.StandardOutput);
    result.Errors = std::move(process.StandardError);
  } catch (const std::exception& e) {
    TDebug::Log(std::string("Snapshot tool could not be started: ") + e.what());
    // An exception ends up as a tool that did not start, so callers need to check just Started and
    // ExitCode.
    result.Started = false;
  }
  return result;
}

void TCustomShadowCopyProvider::SetToolRunner(TSnapshotToolRunner pRunner) {
  std::lock_guard<std::mutex> guard(ToolLock());
  ToolRunner() = std::move(pRunner);
}

// Maps a live path into each snapshot that covers it. With the origin "/data" and a snapshot at
// "/data/.snapshots/5/snapshot", the path "/data/docs/a" gives
// "/data/.snapshots/5/snapshot/docs/a". The mapped path is not checked for existence, so the file
// may be absent from that snapshot.
TShadowCopies TCustomShadowCopyProvider::GetShadowCopies(const std::string& pPath) {
  const std::string path = WithoutTrailingSlash(pPath);
  const std::string origin = OriginOf(path);
  TShadowCopies result;
  for (const Ref<IShadowCopy>& snapshot : GetAllShadowCopies()) {
    const std::string from = snapshot->GetOrigin();
    TDebug::Log("GetShadowCopies(pPath): Checking shadow copy: " + snapshot->GetPath() + " (Origin: " + from + ")");
    // If OriginOf names an origin, the snapshot's origin must equal it exactly; if it gives an
    // empty string, a snapshot of the path itself or of a folder above it is enough.
    if (!origin.empty() ? from != origin : !IsAtOrBelow(path, from)) continue;
    // substr throws when the start lies beyond the end, and an origin from OriginOf is not
    // compared with the path, so the length is capped. Slashes are stripped next because JoinPath
    // adds its own.
    std::string rest = path.substr(std::min(path.size(), from.size()));
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    result.push_back(Ref<IShadowCopy>(Make<TShadowCopy>(snapshot->GetDriveLetter(), snapshot->GetDateTime(),
                                                        JoinPath(snapshot->GetPath(), rest), from)));
  }
  TDebug::Log("GetShadowCopies(\"" + pPath + "\") finished, " + std::to_string(result.size()) +
              " items are contained in the result set.");
  return result;
}

// The snapshot path must be the counterpart of pPath inside the snapshot, not the snapshot's root,
// because GetShadowCopies appends the part below the origin. When no provider accepts pPath, the
// factory's EOSError passes through to the caller.
bool TCustomShadowCopyProvider::ContainsShadowCopy(const std::string& pShadowCopyPath, const std::string& pPath) {
  Ref<TCustomShadowCopyProvider> provider = TShadowCopyProviderFactory::CreateShadowCopyProvider(pPath);
  const std::string wanted = WithoutTrailingSlash(pShadowCopyPath);
  for (const Ref<IShadowCopy>& snapshot : provider->GetShadowCopies(pPath))
    if (WithoutTrailingSlash(snapshot->GetPath()) == wanted) return true;
  return false;
}

namespace {

struct TRegisteredProvider {
  TShadowCopyProviderClass Class;
  int32_t Priority = 0;
};

bool ReasonableLocalPath(const std::string& pPath) { return !pPath.empty() && pPath.front() == '/'; }

// Declared ahead because Providers() calls it on first use, while its definition needs the Try
// functions further down.
void RegisterSystemProviders(std::vector<TRegisteredProvider>& pList);

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

// The first call fills the list with the system providers, so a class registered from outside is
// placed among them and not before them in time. Hold FactoryLock for as long as the reference is
// used.
std::vector<TRegisteredProvider>& Providers() {
  static std::vector<TRegisteredProvider> providers = [] {
    std::vector<TRegisteredProvider> list;
    RegisterSystemProviders(list);
    return list;
  }();
  return providers;
}

void Insert(std::vector<TRegisteredProvider>& pList, TShadowCopyProviderClass pClass, int32_t pPriority) {
  // Inserting before the first lower priority keeps the list sorted downwards and equal priorities
  // in order of registration: a new 10 in 20, 10, 5, 1 goes between 10 and 5.
  auto at = std::find_if(pList.begin(), pList.end(), [&](const TRegisteredProvider& p) { return p.Priority < pPriority; });
  pList.insert(at, TRegisteredProvider{std::move(pClass), pPriority});
}

// The snapper configuration whose ".snapshots" folder lies in the subvolume of the path.
bool TrySnapper(const std::string& pPath, Ref<TCustomShadowCopyProvider>& pProvider, std::string& pReason) {
  if (!ReasonableLocalPath(pPath)) {
    pReason = "Snapshots are only supported on file system paths.";
    return false;
  }
  const std::string subvolume = TBtrfsSnapshotProvider::SubvolumeRootOf(pPath);
  if (subvolume.empty() || !IsFolder(JoinPath(subvolume, ".snapshots"))) {
    pReason = "No snapper configuration holds this folder.";
    return false;
  }
  // Stays empty when snapper cannot be run, fails, or lists no configuration for this subvolume.
  // That alone is no refusal.
  std::string config;
  TSnapshotToolResult configs = TCustomShadowCopyProvider::RunTool({"snapper", "list-configs"});
  if (configs.Started && configs.ExitCode == 0)
    for (const auto& [name, folder] : TSnapperSnapshotProvider::ParseListConfigs(configs.Output))
      if (WithoutTrailingSlash(folder) == subvolume) config = name;
  // Listing reads the ".snapshots" folder and works without a configuration name, so a provider
  // with an empty name is still kept if it finds snapshots. Creating through it throws.
  pProvider = Make<TSnapperSnapshotProvider>(config, subvolume);
  // A ".snapshots" folder of another tool holds no snapper snapshot: the next provider serves.
  if (config.empty() && pProvider->GetAllShadowCopies().empty()) {
    pProvider = nullptr;
    pReason = "No snapper configuration holds this folder.";
    return false;
  }
  return true;
}

bool TryBtrfs(const std::string& pPath, Ref<TCustomShadowCopyProvider>& pProvider, std::string& pReason) {
  // The shared pointer keeps this mount table alive while the entry found in it is in use.
  std::shared_ptr<const std::vector<TMountEntry>> mounts = TMountTable::Current();
  const TMountEntry* mount = mounts ? MountOf(*mounts, pPath) : nullptr;
  if (!mount || mount->FileSystem != "btrfs") {
    pReason = "The folder is not on a btrfs volume.";
    return false;
  }
  pProvider = Make<TBtrfsSnapshotProvider>(pPath);
  return true;
}

bool IsDeviceMapper(const TMountEntry& pMount) {
  // The kernel gives device-mapper block devices a "dm" folder in sysfs, found by device number,
  // as in "/sys/dev/block/253:0/dm".
  return IsFolder("/sys/dev/block/" + std::to_string(pMount.Major) + ":" + std::to_string(pMount.Minor) + "/dm");
}

bool TryLvm(const std::string& pPath, Ref<TCustomShadowCopyProvider>& pProvider, std::string& pReason) {
  std::shared_ptr<const std::vector<TMountEntry>> mounts = TMountTable::Current();
  const TMountEntry* mount = mounts ? MountOf(*mounts, pPath) : nullptr;
  if (!mount || !IsDeviceMapper(*mount)) {
    pReason = "The folder is not on an LVM volume.";
    return false;
  }
  // Takes no path, since the provider lists the snapshots of the whole machine and GetShadowCopies
  // picks out those that cover the path.
  pProvider = Make<TLvmSnapshotProvider>();
  return true;
}

bool TryZfs(const std::string& pPath, Ref<TCustomShadowCopyProvider>& pProvider, std::string& pReason) {
  std::shared_ptr<const std::vector<TMountEntry>> mounts = TMountTable::Current();
  const TMountEntry* mount = mounts ? MountOf(*mounts, pPath) : nullptr;
  if (!mount || mount->FileSystem != "zfs" || !IsFolder(JoinPath(mount->MountPoint, ".zfs/snapshot"))) {
    // This class has the lowest system priority and the factory reports the last reason it got, so
    // in a plain lookup this is the text the user sees when the system providers all refuse. That
    // is why it names the other kinds too.
    pReason = "Snapshots are only supported on btrfs, snapper, LVM and ZFS volumes.";
    return false;
  }
  pProvider = Make<TZfsSnapshotProvider>(mount->MountPoint);
  return true;
}

// Snapper must come before btrfs: its subvolumes lie on btrfs volumes, which TryBtrfs would accept
// as well. The flag says whether the class can create snapshots, and it has to match the providers
// that implement CreateShadowCopy.
void RegisterSystemProviders(std::vector<TRegisteredProvider>& pList) {
  Insert(pList, {"TSnapperSnapshotProvider", true, TrySnapper}, 20);
  Insert(pList, {"TBtrfsSnapshotProvider", true, TryBtrfs}, 10);
  Insert(pList, {"TLvmSnapshotProvider", false, TryLvm}, 5);
  Insert(pList, {"TZfsSnapshotProvider", false, TryZfs}, 1);
}

} // namespace

void TShadowCopyProviderFactory::RegisterClass(TShadowCopyProviderClass pClass, int32_t pPriority) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  Insert(Providers(), std::move(pClass), pPriority);
}

void TShadowCopyProviderFactory::UnregisterClass(const std::string& pName) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  // Removes every entry of that name, and an unknown name changes nothing. A lookup already under
  // way still works on its own copy of the list.
  std::erase_if(Providers(), [&](const TRegisteredProvider& p) { return p.Class.Name == pName; });
}

std::vector<std::string> TShadowCopyProviderFactory::RegisteredClassNames() {
  std::lock_guard<std::mutex> guard(FactoryLock());
  std::vector<std::string> names;
  for (const TRegisteredProvider& p : Providers()) names.push_back(p.Class.Name);
  return names;
}

Ref<TCustomShadowCopyProvider> TShadowCopyProviderFactory::CreateShadowCopyProvider(const std::string& pPath,
                                                                                    TShadowCopyInterface pInterface) {
  // Works on a copy so that the lock is free while the classes are tried: they may run slow tools,
  // and one that registers or unregisters a class would otherwise deadlock.
  std::vector<TRegisteredProvider> providers;
  {
    std::lock_guard<std::mutex> guard(FactoryLock());
    providers = Providers();
  }
  std::string reason;
  for (const TRegisteredProvider& entry : providers) {
    TDebug::Log("Trying shadow copy provider: " + entry.Class.Name);
    if (pInterface == TShadowCopyInterface::sciCreator && !entry.Class.CanCreate) {
      TDebug::Log("Passed interface does not match for: " + entry.Class.Name);
      continue;
    }
    Ref<TCustomShadowCopyProvider> provider;
    std::string failure;
    // A class without a creation function, one that refuses, and one that reports success but
    // leaves the provider null are all passed over.
    if (entry.Class.TryCreateInstance && entry.Class.TryCreateInstance(pPath, provider, failure) && provider) {
      TDebug::Log("Successfully created instance of shadow copy provider: " + entry.Class.Name);
      TDebug::Log("Returning shadow copy provider: " + entry.Class.Name);
      return provider;
    }
    TDebug::Log("Shadow copy provider creation failed: " + failure);
    // A later reason replaces an earlier one, and an empty one does not erase it. Classes skipped
    // because they cannot create leave no reason.
    if (!failure.empty()) reason = failure;
  }
  if (reason.empty()) reason = "Unknown error while creating provider.";
  TDebug::Log("No shadow copy provider could be found: " + reason);
  throw EOSError(reason);
}

bool TShadowCopyProviderFactory::TryGetShadowCopyProvider(const std::string& pPath, TShadowCopyInterface pInterface,
                                                          Ref<TCustomShadowCopyProvider>& pProvider,
                                                          std::string& pFailureReason) {
  // Turns the factory's EOSError into false and a reason; other kinds of exception still reach the
  // caller.
  try {
    pProvider = CreateShadowCopyProvider(pPath, pInterface);
    return true;
  } catch (const EOSError& e) {
    pProvider = nullptr;
    pFailureReason = e.Message();
    return false;
  }
}

// ---- btrfs -------------------------------------------------------------------------------------

std::vector<TBtrfsSnapshotProvider::TSubvolume> TBtrfsSnapshotProvider::ParseSubvolumeList(
    const std::vector<std::string>& pLines) {
  std::vector<TSubvolume> result;
  for (const std::string& line : pLines) {
    // "ID 257 gen 7 cgen 7 top level 5 otime 2026-12-20 01:25:46 parent_uuid <u> uuid <u> path <p>";
    // the path is the rest of the line and may hold blanks.
    if (line.rfind("ID ", 0) != 0) continue;
    // The first " path " is the right one, as a later one belongs to the path itself. The 6 below
    // is its length.
    size_t pathAt = line.find(" path ");
    if (pathAt == std::string::npos) continue;
    TSubvolume subvolume;
    subvolume.Path = line.substr(pathAt + 6);
    // Drops the 10 characters of the prefix, and then leading slashes, so that paths are relative
    // to the top level of the volume, as VisiblePath expects.
    if (subvolume.Path.rfind("<FS_TREE>/", 0) == 0) subvolume.Path.erase(0, 10);
    while (!subvolume.Path.empty() && subvolume.Path.front() == '/') subvolume.Path.erase(0, 1);
    // Splitting just the part before the path keeps a folder called "uuid" from being read as a
    // field name.
    std::vector<std::string> words = Words(line.substr(0, pathAt));
    try {
      // at() throws when the line ends after "ID" and stoull when the word is no number; either
      // way the line is skipped.
      subvolume.Id = std::stoull(words.at(1));
    } catch (const std::exception&) {
      continue;
    }
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == "uuid") subvolume.Uuid = words[i + 1];
      else if (words[i] == "parent_uuid") subvolume.ParentUuid = words[i + 1] == "-" ? "" : words[i + 1];
      else if (words[i] == "otime" && i + 2 < words.size())
        subvolume.Created = ParseSnapshotDate(words[i + 1] + " " + words[i + 2]);
    }
    // The tool writes "-" for a missing value. As an empty string it cannot be taken for a real
    // identifier when parents are matched.
    if (subvolume.Uuid == "-") subvolume.Uuid.clear();
    if (!subvolume.Path.empty()) result.push_back(std::move(subvolume));
  }
  return result;
}

// Turns a path relative to the volume's top level into one that can be opened through a mount. A
// mount with Root "/@home" at "/home" shows "@home/.snapshots/5/snapshot" as
// "/home/.snapshots/5/snapshot". The given mount is tried first, then other btrfs mounts of the
// same source and device number; an empty result means that none shows it.
std::string TBtrfsSnapshotProvider::VisiblePath(const std::vector<TMountEntry>& pMounts, const TMountEntry& pVolume,
                                                const std::string& pTopLevelPath) {
  auto through = [&](const TMountEntry& pMount) -> std::string {
    std::string root = pMount.Root;
    while (!root.empty() && root.front() == '/') root.erase(0, 1);
    while (!root.empty() && root.back() == '/') root.pop_back();
    // An empty root means that the mount shows the whole volume. An empty top-level path then
    // gives the mount point itself, which GetAllShadowCopies relies on for snapshots of the top
    // level.
    if (root.empty()) return JoinPath(pMount.MountPoint, pTopLevelPath);
    if (pTopLevelPath == root) return pMount.MountPoint;
    // The slash test keeps the root "@home" from matching "@home2".
    if (pTopLevelPath.size() > root.size() && pTopLevelPath.compare(0, root.size(), root) == 0 &&
        pTopLevelPath[root.size()] == '/')
      return JoinPath(pMount.MountPoint, pTopLevelPath.substr(root.size() + 1));
    return {};
  };
  if (std::string path = through(pVolume); !path.empty()) return path;
  for (const TMountEntry& mount : pMounts)
    if (mount.FileSystem == "btrfs" && mount.Source == pVolume.Source && mount.Major == pVolume.Major &&
        mount.Minor == pVolume.Minor)
      if (std::string path = through(mount); !path.empty()) return path;
  return {};
}

// Climbs as long as the parent has the same device number, because btrfs reports a separate one
// for each subvolume. If "/data" is a subvolume and "/" is another, "/data/docs/a" gives "/data".
// A relative path or one that cannot be read gives an empty string.
std::string TBtrfsSnapshotProvider::SubvolumeRootOf(const std::string& pPath) {
  std::string path = WithoutTrailingSlash(pPath);
  struct stat status {};
  if (path.empty() || path.front() != '/' || stat(path.c_str(), &status) != 0) return {};
  const dev_t device = status.st_dev;
  while (path != "/") {
    std::string parent = fs::path(path).parent_path().string();
    struct stat above {};
    if (parent.empty() || stat(parent.c_str(), &above) != 0 || above.st_dev != device) break;
    path = parent;
  }
  return path;
}

// A subvolume "/data/vm" on the mount "/data" gets "/data/vm@2026-12-20_01.25.46", while "/data"
// itself gets "/data/.snapshots/2026-12-20_01.25.46". The stamp has a resolution of one second, so
// two calls within the same second give the same name.
std::string TBtrfsSnapshotProvider::NewSnapshotPath(const std::string& pOrigin, const std::string& pMountPoint,
                                                    TDateTime pNow) {
  TDateTimeParts t = DecodeDateTime(pNow);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d.%02d.%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  const std::string origin = WithoutTrailingSlash(pOrigin);
  // The top of a mount has no folder beside it on the same file system.
  if (origin == WithoutTrailingSlash(pMountPoint)) return JoinPath(origin, std::string(".snapshots/") + stamp);
  return origin + "@" + stamp;
}

TShadowCopies TBtrfsSnapshotProvider::GetAllShadowCopies() {
  std::shared_ptr<const std::vector<TMountEntry>> mounts = TMountTable::Current();
  const TMountEntry* volume = mounts ? MountOf(*mounts, fPath) : nullptr;
  if (!volume) throw EOSError("The folder \"" + fPath + "\" is not on a mounted volume.", 3);
  // -u and -q add the uuid and the parent's uuid, without which no snapshot could be matched to
  // its origin.
  TSnapshotToolResult all = RunTool({"btrfs", "subvolume", "list", "-u", "-q", volume->MountPoint});
  if (!all.Started || all.ExitCode != 0) throw EOSError(ToolFailure("btrfs", all), 5);
  // The second run with -s names the snapshots; the first list is still needed because their
  // parents are mostly ordinary subvolumes.
  TSnapshotToolResult snapshots = RunTool({"btrfs", "subvolume", "list", "-s", "-u", "-q", volume->MountPoint});
  if (!snapshots.Started || snapshots.ExitCode != 0) throw EOSError(ToolFailure("btrfs", snapshots), 5);
  std::vector<TSubvolume> subvolumes = ParseSubvolumeList(all.Output);
  TShadowCopies result;
  for (const TSubvolume& snapshot : ParseSubvolumeList(snapshots.Output)) {
    const std::string path = VisiblePath(*mounts, *volume, snapshot.Path);
    if (path.empty() || !IsFolder(path)) {
      TDebug::Log("Skipping btrfs snapshot that no mount shows: " + snapshot.Path);
      continue;
    }
    // A snapshot whose parent is not listed copies the top level.
    std::string originPath;
    // The test for an empty uuid stops a snapshot without a parent from matching a subvolume whose
    // own uuid is missing.
    auto parent = std::find_if(subvolumes.begin(), subvolumes.end(),
                               [&](const TSubvolume& s) { return !s.Uuid.empty() && s.Uuid == snapshot.ParentUuid; });
    if (parent == subvolumes.end()) originPath = VisiblePath(*mounts, *volume, "");
    else originPath = VisiblePath(*mounts, *volume, parent->Path);
    // The origin itself may not be mounted, and then there is no live path to compare with, so the
    // snapshot is left out.
    if (originPath.empty()) continue;
    const TMountEntry* originMount = MountOf(*mounts, originPath);
    result.push_back(Ref<IShadowCopy>(Make<TShadowCopy>(originMount ? originMount->MountPoint : volume->MountPoint,
                                                        snapshot.Created, path, WithoutTrailingSlash(originPath))));
  }
  return result;
}

void TBtrfsSnapshotProvider::CreateShadowCopy(const std::string& pPath) {
  TDebug::Log("TBtrfsSnapshotProvider.CreateShadowCopy() for path: " + pPath);
  const std::string origin = SubvolumeRootOf(pPath);
  TMountEntry mount;
  if (origin.empty() || !TMountTable::FindMount(origin, mount))
    throw ECreateShadowCopyException("Specified volume not found.");
  const std::string target = NewSnapshotPath(origin, mount.MountPoint, Now());
  const std::string folder = fs::path(target).parent_path().string();
  std::error_code error;
  // create_directory makes a single level and returns false for a folder that already exists,
  // hence the IsFolder test first. For the "@" form the folder is the origin's parent and is
  // already there.
  if (!IsFolder(folder) && !fs::create_directory(folder, error))
    throw ECreateShadowCopyException("The folder \"" + folder + "\" could not be created: " + error.message());
  // -r makes the snapshot read-only.
  TSnapshotToolResult run = RunTool({"btrfs", "subvolume", "snapshot", "-r", origin, target});
  if (!run.Started || run.ExitCode != 0) throw ECreateShadowCopyException(ToolFailure("btrfs", run));
}

// ---- snapper -----------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> TSnapperSnapshotProvider::ParseListConfigs(
    const std::vector<std::string>& pLines) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const std::string& raw : pLines) {
    // Columns are parted by "|" or the box-drawing "│"; rules ("---+---", "─┼─") hold no letters.
    std::string line = raw;
    // Both bar characters become a plain "|", so one way of splitting serves each table style.
    for (std::string bar : {"\xe2\x94\x82", "\xe2\x94\x83"})
      for (size_t at; (at = line.find(bar)) != std::string::npos;) line.replace(at, bar.size(), "|");
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::string name = Trim(std::string_view(line).substr(0, bar));
    std::string rest = line.substr(bar + 1);
    // Without a second bar find gives npos and the rest of the line is taken. "root | /" thus
    // yields the name "root" and the folder "/".
    std::string folder = Trim(std::string_view(rest).substr(0, rest.find('|')));
    // The folder must be absolute, which drops rules and headings as well as incomplete rows.
    if (name.empty() || folder.empty() || folder.front() != '/' || name == "Config") continue;
    result.emplace_back(name, folder);
  }
  return result;
}

TDateTime TSnapperSnapshotProvider::ParseInfoDate(const std::string& pXml) {
  size_t begin = pXml.find("<date>");
  size_t end = pXml.find("</date>");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return 0;
  // 6 is the length of "<date>". The text is read as UTC and comes back as local time; missing or
  // reversed tags have already given 0.
  return ParseSnapshotDate(pXml.substr(begin + 6, end - begin - 6), true);
}

TShadowCopies TSnapperSnapshotProvider::GetAllShadowCopies() {
  TShadowCopies result;
  const std::string folder = JoinPath(fSubvolume, ".snapshots");
  TMountEntry mount;
  const std::string volume = TMountTable::FindMount(fSubvolume, mount) ? mount.MountPoint : fSubvolume;
  std::error_code error;
  std::vector<std::pair<uint64_t, Ref<IShadowCopy>>> numbered;
  // With the error code a missing or unreadable folder gives an empty list instead of an
  // exception, and an error on the way ends the loop with what was found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Snapshots lie in "<number>/snapshot" with "info.xml" beside it, so names holding anything
    // but digits are passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string snapshot = it->path().string() + "/snapshot";
    if (!IsFolder(snapshot)) continue;
    std::ifstream in(it->path().string() + "/info.xml");
    std::stringstream text;
    text << in.rdbuf();
    TDateTime date = ParseInfoDate(text.str());
    // A missing info.xml leaves the text empty and the date 0, so such an entry is dropped here,
    // as is one whose date cannot be parsed.
    if (date <= UnixDateDelta) continue;
    numbered.emplace_back(std::stoull(name), Ref<IShadowCopy>(Make<TShadowCopy>(volume, date, snapshot, fSubvolume)));
  }
  // Directory order is arbitrary and sorting by name would put "10" before "9", so the numbers
  // themselves are compared.
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [number, snapshot] : numbered) result.push_back(snapshot);
  return result;
}

// The path is not needed: snapper takes a snapshot of the whole subvolume that belongs to the
// configuration.
void TSnapperSnapshotProvider::CreateShadowCopy(const std::string&) {
  if (fConfig.empty())
    throw ECreateShadowCopyException("No snapper configuration was found for \"" + fSubvolume + "\".");
  TSnapshotToolResult run = RunTool({"snapper", "-c", fConfig, "create", "--description", "Vastmere"});
  if (!run.Started || run.ExitCode != 0) throw ECreateShadowCopyException(ToolFailure("snapper", run));
}

// ---- LVM ---------------------------------------------------------------------------------------

std::vector<TLvmSnapshotProvider::TLogicalVolume> TLvmSnapshotProvider::ParseLvs(const std::vector<std::string>& pLines) {
  std::vector<TLogicalVolume> result;
  for (const std::string& line : pLines) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '|');) fields.push_back(Trim(field));
    // The fields arrive in the order of the -o list in GetAllShadowCopies, so the two must change
    // together. An ordinary volume has an empty origin between two bars, which still counts as a
    // field.
    if (fields.size() < 5 || fields[0].empty() || fields[0].front() != '/') continue;
    TLogicalVolume volume{fields[0], fields[1], fields[2], fields[3], ParseSnapshotDate(fields[4])};
    result.push_back(std::move(volume));
  }
  return result;
}

TShadowCopies TLvmSnapshotProvider::GetAllShadowCopies() {
  TSnapshotToolResult run =
      RunTool({"lvs", "--noheadings", "--separator", "|", "-o", "lv_path,lv_name,vg_name,origin,lv_time"});
  if (!run.Started || run.ExitCode != 0) throw EOSError(ToolFailure("lvs", run), 5);
  std::shared_ptr<const std::vector<TMountEntry>> mounts = TMountTable::Current();
  // Compares device numbers and not names, because one volume can appear under several device
  // paths. A mount that shows just a subfolder is refused, since paths below it would not line up
  // with the volume's root.
  auto mountOf = [&](const std::string& pDevice) -> const TMountEntry* {
    struct stat status {};
    if (!mounts || stat(pDevice.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return nullptr;
    for (const TMountEntry& mount : *mounts)
      if (mount.Major == major(status.st_rdev) && mount.Minor == minor(status.st_rdev) && (mount.Root.empty() || mount.Root == "/"))
        return &mount;
    return nullptr;
  };
  std::vector<TLogicalVolume> volumes = ParseLvs(run.Output);
  TShadowCopies result;
  for (const TLogicalVolume& snapshot : volumes) {
    if (snapshot.Origin.empty()) continue;
    // Volume names are unique within a group but not across groups, so both are compared.
    auto origin = std::find_if(volumes.begin(), volumes.end(), [&](const TLogicalVolume& v) {
      return v.Group == snapshot.Group && v.Name == snapshot.Origin;
    });
    if (origin == volumes.end()) continue;
    const TMountEntry* seen = mountOf(snapshot.Path);
    const TMountEntry* live = mountOf(origin->Path);
    // Both sides must be mounted: the live mount point is the origin that paths are compared with,
    // and the snapshot's mount point is where its files are read.
    if (!seen || !live) {
      TDebug::Log("Skipping LVM snapshot that is not mounted with its origin: " + snapshot.Path);
      continue;
    }
    result.push_back(Ref<IShadowCopy>(Make<TShadowCopy>(live->MountPoint, snapshot.Created, seen->MountPoint, live->MountPoint)));
  }
  return result;
}

// ---- ZFS ---------------------------------------------------------------------------------------

TShadowCopies TZfsSnapshotProvider::SnapshotFoldersOf(const std::string& pMountPoint) {
  TShadowCopies result;
  std::error_code error;
  const std::string origin = WithoutTrailingSlash(pMountPoint);
  // As with snapper, a folder that cannot be read gives an empty list and no exception.
  for (fs::directory_iterator it(JoinPath(origin, ".zfs/snapshot"), error), end; !error && it != end; it.increment(error)) {
    struct stat status {};
    const std::string path = it->path().string();
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    // The modification time of the snapshot's folder serves as its date.
    result.push_back(Ref<IShadowCopy>(Make<TShadowCopy>(origin, LocalDateTimeOf(status.st_mtime), path, origin)));
  }
  // Puts the oldest first, since the directory gives no fixed order.
  std::sort(result.begin(), result.end(), [](const Ref<IShadowCopy>& a, const Ref<IShadowCopy>& b) {
    return a->GetDateTime() < b->GetDateTime();
  });
  return result;
}

TShadowCopies TZfsSnapshotProvider::GetAllShadowCopies() { return SnapshotFoldersOf(fMountPoint); }

} // namespace kiv
