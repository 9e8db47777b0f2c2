#include "fileops/rename/Kiv.FileOperations.BulkRename.h"

#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kiv {

namespace {

constexpr uint32_t kChangedOnDisk = 13;

struct TStepFailure {
  uint32_t Code;
  std::string Message;
};

void Refuse(TRenameOutcome& pOutcome, uint32_t pCode, std::string pMessage) {
  pOutcome.Code = pCode;
  pOutcome.Message = std::move(pMessage);
}

// The root operations of each item's source, resolved once for the run: a fresh object per item
// costs more than the rename itself and asks the volume again whether it is read-only.
class TOperationsByRoot {
public:
  TBaseRootOperations* Of(const Ref<IHierarchicalObject>& pObject) {
    Ref<IHierarchicalRoot> root = pObject ? pObject->GetRoot() : nullptr;
    auto [known, added] = fKnown.try_emplace(root.Get());
    if (added) {
      known->second.Root = root;
      Ref<IRootOperations> operations = RootOperationsOf(root.Get());
      auto* base = dynamic_cast<TBaseRootOperations*>(operations.Get());
      // The meta operations only hand on to a root's own ones.
      if (base && !dynamic_cast<TMetaRootOperations*>(base)) {
        known->second.Operations = operations;
        known->second.Base = base;
      }
    }
    return known->second.Base;
  }

private:
  struct TEntry {
    Ref<IHierarchicalRoot> Root;
    Ref<IRootOperations> Operations;
    TBaseRootOperations* Base = nullptr;
  };
  std::unordered_map<IHierarchicalRoot*, TEntry> fKnown;
};

// One rename through the object's root operations (pBefore: where the object is now); the object
// reports its new name afterwards.
void RenameStep(TOperationsByRoot& pOperations, const Ref<IHierarchicalObject>& pObject,
                const TRenameCandidate& pBefore, const std::string& pName) {
  TShellCommand command = TShellCommand::Create(TShellAction::saRename, pName);
  command.OperationOptions.Include(TOperationOption::soSilent);
  TBaseRootOperations* operations = pOperations.Of(pObject);
  if (!operations || !operations->IsCommandEnabled(command, pObject))
    throw TStepFailure{TBulkRename::NotOffered, LoadResString("The item's source does not rename objects.")};
  try {
    operations->ExecuteCommand(pObject, command);
  } catch (const EOSError& e) {
    throw TStepFailure{e.ErrorCode ? e.ErrorCode : 1u, e.Message()};
  } catch (const EInvalidArgumentValue& e) {
    throw TStepFailure{TBulkRename::InvalidName, e.Message()};
  } catch (const EInvalidOperation& e) {
    // Changed since the scan: left as it is.
    throw TStepFailure{kChangedOnDisk, e.Message()};
  }
  const TRenameCandidate after = TRenameCandidate::Of(pObject);
  if (after.Name == pName) return;
  const std::string path = pBefore.Folder + pName;
  // An object made from a path knows only its full path, which gives its name too.
  if (auto* plain = dynamic_cast<THierarchicalObject*>(pObject.Get())) {
    plain->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_FullPath), TVariant(path));
    return;
  }
  Ref<IViewTypeSetter> setter = Query<IViewTypeSetter>(pObject);
  if (!setter) return;
  // Tree nodes take the new name.
  setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Name), TVariant(pName));
  if (TRenameCandidate::Of(pObject).Path() != path)
    setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_FullPath), TVariant(path));
}

std::string TemporaryName(size_t pIndex, int pAttempt) {
  return Format(".vastmere-rename-%d-%d-%d", {static_cast<int64_t>(getpid()), static_cast<uint64_t>(pIndex),
                                             static_cast<int64_t>(pAttempt)});
}

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Entries looked up by name in their folder, which stays open while the names of one folder come
// in a row: the folder's path is walked once for them, not once for each name.
class TFolderLookup {
public:
  TFolderLookup() = default;
  TFolderLookup(const TFolderLookup&) = delete;
  TFolderLookup& operator=(const TFolderLookup&) = delete;
  ~TFolderLookup() {
    if (fFd >= 0) ::close(fFd);
  }
  // The entry itself (a link as a link); false when there is none.
  bool Stat(const std::string& pFolder, const std::string& pName, struct stat& pStatus) {
    if (pFolder != fFolder) {
      if (fFd >= 0) ::close(fFd);
      fFolder = pFolder;
      fFd = ::open(pFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fFd < 0) return ::lstat((pFolder + pName).c_str(), &pStatus) == 0;
    return ::fstatat(fFd, pName.c_str(), &pStatus, AT_SYMLINK_NOFOLLOW) == 0;
  }

private:
  std::string fFolder;
  int fFd = -1;
};

// One parked item: its folder (with "/"), the temporary name and the names before and after.
struct TParkedName {
  std::string Folder, Temporary, OldName, NewName;
};

constexpr const char* kJournalSuffix = ".journal";

std::string JournalFolder() { return settings_files::AppDataPath(true) + "Rename journals/"; }

bool SyncFolder(const std::string& pFolder) {
  const int fd = ::open(pFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The entries of a journal: four NUL-ended fields each, the bytes of the names as they are.
std::vector<TParkedName> ParseJournal(const std::string& pText) {
  std::vector<TParkedName> entries;
  std::vector<std::string> fields;
  for (size_t start = 0, end; (end = pText.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(pText.substr(start, end - start));
    if (fields.size() == 4) {
      entries.push_back({fields[0], fields[1], fields[2], fields[3]});
      fields.clear();
    }
  }
  return entries;
}

// The record of a run's parked names, on the disk before an item is parked. The file is locked
// while the run lasts: a later start leaves the journal of a run that goes on alone.
class TRenameJournal {
public:
  ~TRenameJournal() {
    if (fFd >= 0) ::close(fFd);
  }
  // The entries written and synced; false with pError when they cannot be, and nothing may be parked.
  bool Record(const std::vector<TParkedName>& pEntries, std::string& pError) {
    if (pEntries.empty()) return true;
    try {
      if (fFd < 0 && !Create(pError)) return false;
    } catch (const std::exception& e) {
      pError = e.what();
      return false;
    }
    std::string text;
    for (const TParkedName& e : pEntries)
      for (const std::string* field : {&e.Folder, &e.Temporary, &e.OldName, &e.NewName}) text += *field + '\0';
    for (size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(fFd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pError = std::strerror(errno);
        return false;
      }
      written += static_cast<size_t>(n);
    }
    if (::fdatasync(fFd) != 0) {
      pError = std::strerror(errno);
      return false;
    }
    return true;
  }
  // Removes the journal when no item is left under a temporary name; otherwise it stays, for a
  // later start.
  void Finish(bool pNoneLeft) {
    if (fFd < 0) return;
    if (pNoneLeft) ::unlink(fPath.c_str());
    ::close(fFd);
    fFd = -1;
  }

private:
  bool Create(std::string& pError) {
    static std::atomic<int> counter{0};
    const std::string folder = JournalFolder();
    settings_files::CreatePrivateFolder(folder);
    fPath = folder + Format("run-%d-%d", {static_cast<int64_t>(getpid()), static_cast<int64_t>(counter++)}) + kJournalSuffix;
    fFd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fFd < 0 || ::flock(fFd, LOCK_EX) != 0 || !SyncFolder(folder)) {
      pError = std::strerror(errno);
      return false;
    }
    return true;
  }

  int fFd = -1;
  std::string fPath;
};

} // namespace

TBulkRename::TRecovery TBulkRename::ResolveInterruptedRuns() {
  TRecovery result;
  std::string folder;
  try {
    folder = JournalFolder();
  } catch (const std::exception&) {
    return result;
  }
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return result;
  std::vector<std::string> journals;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.size() > std::strlen(kJournalSuffix) && name.ends_with(kJournalSuffix)) journals.push_back(folder + name);
  }
  ::closedir(directory);
  for (const std::string& journal : journals) {
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A run that still holds its journal is going on.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    std::string text;
    try {
      text = settings_files::ReadWholeDescriptor(fd, journal, 64 * 1024 * 1024);
    } catch (const std::exception&) {
      ::close(fd);
      continue;
    }
    bool left = false;
    for (const TParkedName& e : ParseJournal(text)) {
      const std::string parked = e.Folder + e.Temporary;
      struct stat status {};
      if (::lstat(parked.c_str(), &status) != 0) {
        // Gone from a folder that is there: the run had named it already.
        if (::lstat(e.Folder.c_str(), &status) == 0) continue;
        result.Left.push_back(parked + " (" + e.OldName + ")");
        left = true;
        continue;
      }
      // The name the run was to give first, else the one it had; never over another item.
      bool named = false;
      for (const std::string* name : {&e.NewName, &e.OldName})
        if (!named && ::renameat2(AT_FDCWD, parked.c_str(), AT_FDCWD, (e.Folder + *name).c_str(), RENAME_NOREPLACE) == 0) {
          named = true;
          result.Restored.push_back(e.Folder + *name);
        }
      if (!named) {
        result.Left.push_back(parked + " (" + e.OldName + ")");
        left = true;
      }
    }
    if (!left) ::unlink(journal.c_str());
    else result.Journals.push_back(journal);
    ::close(fd);
  }
  return result;
}

std::string TRenameOutcome::Text() const {
  if (Code == 0) return {};
  return Message.empty() ? SysErrorMessage(Code) : Message;
}

TRenameCandidate TRenameCandidate::Of(const Ref<IHierarchicalObject>& pObject) {
  std::string path = pObject ? TBaseRootOperations::PathOfObject(pObject) : std::string();
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

Ref<IHierarchicalObject> TBulkRename::ObjectForPath(const std::string& pPath, const Ref<IScanRoots>& pRoots,
                                                    std::optional<bool> pFolder) {
  // The entry is read once, unless the listing it came from told its type: that it is there, and
  // whether it is a folder, which without a scan nothing else tells and the check before a rename
  // needs. What is not there, or lies on a source that is not live, gets the object the full
  // check makes, which says why.
  struct stat status {};
  const bool found = pFolder || lstat(pPath.c_str(), &status) == 0;
  const bool folder = pFolder ? *pFolder : found && S_ISDIR(status.st_mode);
  Ref<IHierarchicalObject> object;
  if (found) {
    object = THierarchicalObject::CreateHierarchicalObjectFromPath(pPath, pRoots, false);
    Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
    if (!root || !root->GetState().Contains(TRootState::rsLive)) object = nullptr;
  }
  if (!object) object = THierarchicalObject::CreateHierarchicalObjectFromPath(pPath, pRoots, true);
  if (object && folder)
    if (Ref<IViewTypeSetter> setter = Query<IViewTypeSetter>(object))
      setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Attributes), TVariant(static_cast<int32_t>(0x10)));
  return object;
}

uint32_t TBulkRename::NameRefusal(const std::string& pName, std::string* pMessage) {
  auto refuse = [pMessage](uint32_t pCode, const char* pText) {
    if (pMessage) *pMessage = LoadResString(pText);
    return pCode;
  };
  if (pName.empty()) return refuse(InvalidName, "The new name is empty.");
  if (pName.find('/') != std::string::npos || pName.find('\0') != std::string::npos)
    return refuse(InvalidName, "The new name holds \"/\" or a NUL character.");
  if (pName == "." || pName == "..") return refuse(InvalidName, "\".\" and \"..\" cannot be names.");
  if (pName.size() > MaxNameLength) return refuse(NameTooLong, "The new name is longer than 255 bytes.");
  return 0;
}

std::vector<TRenameOutcome> TBulkRename::Plan(const std::vector<TRenameCandidate>& pItems, const TRenamingRules& pRules,
                                              const std::function<bool()>& pCancelled) {
  std::vector<std::string> names;
  names.reserve(pItems.size());
  BeginRulesUpdate(pRules);
  try {
    for (size_t i = 0; i < pItems.size(); ++i) {
      if (pCancelled && (i & 255) == 0 && pCancelled()) break;
      names.push_back(ApplyRules(pRules, pItems[i].Name));
    }
  } catch (...) {
    EndRulesUpdate(pRules);
    throw;
  }
  EndRulesUpdate(pRules);
  std::vector<TRenameCandidate> items(pItems.begin(), pItems.begin() + static_cast<ptrdiff_t>(names.size()));
  return PlanNames(items, names, pCancelled);
}

std::vector<TRenameOutcome> TBulkRename::PlanNames(const std::vector<TRenameCandidate>& pItems,
                                                   const std::vector<std::string>& pNewNames,
                                                   const std::function<bool()>& pCancelled) {
  const size_t count = std::min(pItems.size(), pNewNames.size());
  constexpr size_t none = static_cast<size_t>(-1);
  std::vector<TRenameOutcome> plan(count);
  std::unordered_map<std::string, size_t> current, targets;
  current.reserve(count);
  targets.reserve(count);
  // The path each moving item is to take, and which items of the list want the same one.
  std::vector<std::string> target(count);
  std::vector<char> shared(count, 0);
  for (size_t i = 0; i < count; ++i) {
    TRenameOutcome& o = plan[i];
    o.OldName = pItems[i].Name;
    o.NewName = pNewNames[i];
    current.emplace(pItems[i].Path(), i);
    if (o.NewName == o.OldName) continue;
    std::string message;
    if (uint32_t code = NameRefusal(o.NewName, &message)) {
      Refuse(o, code, message);
      continue;
    }
    target[i] = pItems[i].Folder + o.NewName;
    auto [first, added] = targets.try_emplace(target[i], i);
    if (!added) shared[first->second] = shared[i] = 1;
  }
  auto moving = [&plan](size_t i) { return plan[i].Code == 0 && plan[i].NewName != plan[i].OldName; };
  for (size_t i = 0; i < count; ++i)
    if (shared[i])
      Refuse(
          plan[i], AlreadyExists,
          FormatPlaceholders1(LoadResString("Another item of the list would also be named \"{0}\"."), plan[i].NewName));
  // The item of the list that holds each new name now.
  std::vector<size_t> holder(count, none);
  for (size_t i = 0; i < count; ++i)
    if (moving(i))
      if (auto found = current.find(target[i]); found != current.end() && found->second != i) holder[i] = found->second;
  // Objects outside the list that hold a new name.
  TFolderLookup lookup;
  for (size_t i = 0; i < count; ++i) {
    if (pCancelled && (i & 255) == 0 && pCancelled()) break;
    if (!moving(i) || holder[i] != none || current.count(target[i])) continue;
    struct stat there {}, self {};
    if (!lookup.Stat(pItems[i].Folder, plan[i].NewName, there)) continue;
    // A file system that ignores case finds the item itself under its new spelling.
    if (lookup.Stat(pItems[i].Folder, pItems[i].Name, self) && SameObject(there, self)) continue;
    Refuse(plan[i], AlreadyExists, FormatPlaceholders1(LoadResString("\"{0}\" exists already in the folder."), plan[i].NewName));
  }
  // A name held by an item of the list is free only when that item moves away; each refusal is
  // passed on to the items that wait for its name, once (a long chain costs no round per link).
  std::vector<std::vector<size_t>> waiting(count);
  for (size_t i = 0; i < count; ++i)
    if (moving(i) && holder[i] != none) waiting[holder[i]].push_back(i);
  std::vector<size_t> staying;
  for (size_t j = 0; j < count; ++j)
    if (!moving(j) && !waiting[j].empty()) staying.push_back(j);
  while (!staying.empty()) {
    const size_t j = staying.back();
    staying.pop_back();
    for (size_t i : waiting[j]) {
      if (!moving(i)) continue;
      Refuse(plan[i], AlreadyExists,
             FormatPlaceholders1(LoadResString("\"{0}\" is the name of an item of the list that keeps its name."),
                                 plan[i].NewName));
      if (!waiting[i].empty()) staying.push_back(i);
    }
  }
  return plan;
}

std::vector<TRenameOutcome> TBulkRename::Execute(const THierarchicalObjects& pItems, const TRenamingConfigurations& pRules,
                                                 const TStepEvent& pOnStep) {
  std::vector<TRenameCandidate> candidates;
  candidates.reserve(pItems.size());
  for (const Ref<IHierarchicalObject>& item : pItems) candidates.push_back(TRenameCandidate::Of(item));
  return Run(pItems, Plan(candidates, CreateRules(pRules)), pOnStep);
}

std::vector<TRenameOutcome> TBulkRename::RenameTo(const THierarchicalObjects& pItems, const std::vector<std::string>& pNewNames,
                                                  const TStepEvent& pOnStep) {
  std::vector<TRenameCandidate> candidates;
  candidates.reserve(pItems.size());
  for (const Ref<IHierarchicalObject>& item : pItems) candidates.push_back(TRenameCandidate::Of(item));
  return Run(pItems, PlanNames(candidates, pNewNames), pOnStep);
}

std::vector<TRenameOutcome> TBulkRename::Run(const THierarchicalObjects& pItems, std::vector<TRenameOutcome> pPlan,
                                             const TStepEvent& pOnStep) {
  const size_t count = pPlan.size();
  TOperationsByRoot operations;
  std::vector<TRenameCandidate> start(count);
  std::unordered_map<std::string, size_t> current;
  current.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    start[i] = TRenameCandidate::Of(pItems[i]);
    current.emplace(start[i].Path(), i);
  }
  auto moving = [&pPlan](size_t i) { return pPlan[i].Code == 0 && pPlan[i].NewName != pPlan[i].OldName; };
  // An item whose new name another moving item still holds waits under a temporary name.
  std::vector<char> parked(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (!moving(i)) continue;
    auto holder = current.find(start[i].Folder + pPlan[i].NewName);
    parked[i] = holder != current.end() && holder->second != i;
  }
  bool stopped = false;
  auto begin = [&](size_t i) {
    if (!stopped && pOnStep && pOnStep(i, pPlan[i].OldName)) stopped = true;
    if (stopped) Refuse(pPlan[i], Cancelled, {});
    return !stopped;
  };
  // Items below a folder of the list that was renamed follow it, where they do not by
  // themselves (objects made from paths).
  std::unordered_set<std::string> parents;
  for (size_t i = 0; i < count; ++i) {
    const std::string path = start[i].Path();
    for (size_t slash = path.find_last_of('/'); slash != std::string::npos && slash > 0; slash = path.find_last_of('/', slash - 1))
      if (!parents.insert(path.substr(0, slash)).second) break;
  }
  auto followFolder = [&](size_t pIndex, const std::string& pOldPath) {
    if (!parents.count(pOldPath)) return;
    const std::string newPath = TRenameCandidate::Of(pItems[pIndex]).Path();
    const std::string prefix = pOldPath + "/";
    for (size_t j = 0; j < count; ++j) {
      if (j == pIndex) continue;
      const std::string path = TRenameCandidate::Of(pItems[j]).Path();
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      if (Ref<IViewTypeSetter> setter = Query<IViewTypeSetter>(pItems[j]))
        setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_FullPath), TVariant(newPath + path.substr(pOldPath.size())));
    }
  };
  auto step = [&](size_t i, const std::string& pName) {
    const TRenameCandidate before = TRenameCandidate::Of(pItems[i]);
    RenameStep(operations, pItems[i], before, pName);
    followFolder(i, before.Path());
  };
  std::vector<std::string> temporary(count);
  // A folder's rename moves what is inside it: the deepest items go first, each depth in its
  // three steps, so that no item's path is stale when its turn comes.
  std::map<size_t, std::vector<size_t>, std::greater<>> levels;
  for (size_t i = 0; i < count; ++i) {
    const std::string path = start[i].Path();
    levels[static_cast<size_t>(std::count(path.begin(), path.end(), '/'))].push_back(i);
  }
  TRenameJournal journal;
  auto parkedName = [&](size_t i, int pAttempt) {
    return TParkedName{TRenameCandidate::Of(pItems[i]).Folder, TemporaryName(i, pAttempt), pPlan[i].OldName, pPlan[i].NewName};
  };
  for (const auto& [depth, level] : levels) {
    // 1. Out of the way, each parked name on the disk before the item takes it.
    std::vector<TParkedName> entries;
    for (size_t i : level)
      if (parked[i] && moving(i)) entries.push_back(parkedName(i, 0));
    if (std::string error; !journal.Record(entries, error))
      for (size_t i : level)
        if (parked[i] && moving(i))
          Refuse(pPlan[i], NotOffered,
                 FormatPlaceholders1(LoadResString("The record of the temporary names could not be written: {0}"), error));
    for (size_t i : level) {
      if (!parked[i] || !moving(i) || !begin(i)) continue;
      for (int attempt = 0;; ++attempt) {
        std::string name = TemporaryName(i, attempt);
        if (std::string error; attempt > 0 && !journal.Record({parkedName(i, attempt)}, error)) {
          Refuse(pPlan[i], NotOffered,
                 FormatPlaceholders1(LoadResString("The record of the temporary names could not be written: {0}"), error));
          break;
        }
        try {
          step(i, name);
          temporary[i] = name;
          break;
        } catch (const TStepFailure& f) {
          if (f.Code == AlreadyExists && attempt < 100) continue;
          Refuse(pPlan[i], f.Code, f.Message);
          break;
        }
      }
    }
    // 2. Straight to the new name.
    for (size_t i : level) {
      if (parked[i] || !moving(i) || !begin(i)) continue;
      try {
        step(i, pPlan[i].NewName);
      } catch (const TStepFailure& f) {
        Refuse(pPlan[i], f.Code, f.Message);
      }
    }
    // 3. From the temporary name to the new one; also after a stop, so that no item keeps a
    // temporary name. All waiting items sit under temporary names now, so a new name that is
    // still taken stays taken (an item that failed or was stopped, an object from outside): such
    // an item gets its old name back first, which only waiting items wanted, and so may those.
    auto putBack = [&](size_t i, const std::string& pWhy) {
      try {
        step(i, pPlan[i].OldName);
        if (pPlan[i].Code == 0) Refuse(pPlan[i], AlreadyExists, pWhy);
      } catch (const TStepFailure& f) {
        if (pPlan[i].Code == 0) Refuse(pPlan[i], f.Code, f.Message);
        pPlan[i].Message += " " + FormatPlaceholders1(LoadResString("The item is now named \"{0}\"."), temporary[i]);
      }
      temporary[i].clear();
    };
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i : level) {
        if (temporary[i].empty()) continue;
        struct stat there {};
        const std::string target = TRenameCandidate::Of(pItems[i]).Folder + pPlan[i].NewName;
        if (lstat(target.c_str(), &there) != 0) continue;
        putBack(i, FormatPlaceholders1(LoadResString("\"{0}\" is still taken; the item keeps its name."), pPlan[i].NewName));
        changed = true;
      }
    }
    for (size_t i : level) {
      if (temporary[i].empty()) continue;
      try {
        step(i, pPlan[i].NewName);
        temporary[i].clear();
      } catch (const TStepFailure& f) {
        Refuse(pPlan[i], f.Code, f.Message);
        putBack(i, {});
      }
    }
  }
  journal.Finish(std::all_of(temporary.begin(), temporary.end(), [](const std::string& t) { return t.empty(); }));
  return pPlan;
}

} // namespace kiv
