/*
 * Supplies the non-template part of the self-storing containers: the warning log, the guard that
 * leaves a section, the typed read of a GUID and the dictionary keyed by paths. Containers collect
 * their warnings while reading and hand them over in one batch afterwards. The hook is shared by
 * all threads behind one mutex. Path keys are normalised only to compare and hash them.
 */
#include "lib/concurrency/Kiv.Generics.Serializable.h"

#include "lib/core/Kiv.Messages.MessageManager.h"

#include <cstdio>
#include <mutex>

namespace kiv {

namespace {
std::mutex gLogHookLock;
// Built on first use, so a hook can be set even during static initialisation; callers hold
// gLogHookLock.
TGenericsLogHook& LogHook() {
  static TGenericsLogHook hook;
  return hook;
}

bool IsWindowsFormPath(std::string_view p) {
  bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  return drive || p.starts_with("\\\\");
}

// Drops one trailing separator, then lower-cases ASCII letters of Windows-form paths: "C:\Data\"
// gives "c:\data", while "/srv/Data/" gives "/srv/Data".
std::string PathKey(std::string_view pPath) {
  if (!pPath.empty() && (pPath.back() == '\\' || pPath.back() == '/')) pPath.remove_suffix(1);
  std::string key(pPath);
  if (IsWindowsFormPath(pPath))
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

class TPathKeyComparer : public TInterfacedObject, public virtual IEqualityComparer<std::string> {
public:
  bool Equals(const std::string& pLeft, const std::string& pRight) override { return PathKey(pLeft) == PathKey(pRight); }
  // Must hash the same normalised text that Equals compares, or equal paths would land in
  // different buckets.
  size_t GetHashCode(const std::string& pValue) override { return std::hash<std::string>{}(PathKey(pValue)); }
};
} // namespace

void SetGenericsLogHook(TGenericsLogHook pHook) {
  std::lock_guard lock(gLogHookLock);
  LogHook() = std::move(pHook);
}

namespace detail {

void GenericsLogWarnings(const std::vector<std::string>& pMessages) {
  if (pMessages.empty()) return;
  TGenericsLogHook hook;
  {
    std::lock_guard lock(gLogHookLock);
    // Copied so that the hook runs without the lock: it may then call SetGenericsLogHook itself
    // without deadlock.
    hook = LogHook();
  }
  for (const auto& message : pMessages) {
    if (hook)
      hook(message);
    else
      TMessageManager::Write(message, TMessageLevel::mlWarning, "Settings");
  }
}

TReturnToParentSection::~TReturnToParentSection() noexcept(false) {
  if (!fActive) return;
  // More exceptions in flight than at construction means this scope is being unwound, where a
  // second throw would end the program, so a failing move is swallowed. Otherwise the error
  // reaches the caller.
  if (std::uncaught_exceptions() > fPendingExceptions) {
    try {
      fReaderWriter.MoveToParentSection();
    } catch (...) {
    }
    return;
  }
  fReaderWriter.MoveToParentSection();
}

void EnterSection(IOptionsReaderWriter& pWriter, const std::string& pSectionName, TCreationOption pCreationOption) {
  if (!pWriter.MoveToChildSection(pSectionName, pCreationOption))
    throw EInvalidOperation(Format("The settings section \"%s\" could not be created.", {pSectionName}));
}

bool ReadSetting(IOptionsReaderWriter& r, const std::string& pName, TGUID& v) {
  std::string text;
  if (!r.ReadString(pName, text)) return false;
  if (!TGUID::TryParse(text, v)) throw EConvertError(Format("'%s' is not a valid GUID value", {text}));
  return true;
}

void RaiseElementNotStorable(std::string_view pTypeName) {
  throw ENotImplemented("Elements of type " + std::string(pTypeName) + " cannot be stored in the settings.");
}

Ref<IEqualityComparer<std::string>> CreatePathKeyComparer() { return Make<TPathKeyComparer>(); }

} // namespace detail

// Duplicate detection in ReadEntries borrows the map's hash and equality, so it follows this
// comparer too.
TCheckablePathsDictionary::TCheckablePathsDictionary(bool pClearBeforeReading)
    : TSerializableStringBooleanDictionary(detail::CreatePathKeyComparer(), pClearBeforeReading) {}

std::vector<std::string> TCheckablePathsDictionary::GetCheckedPaths() { return ListPaths(true); }

std::vector<std::string> TCheckablePathsDictionary::GetUncheckedPaths() { return ListPaths(false); }

std::vector<std::string> TCheckablePathsDictionary::ListPaths(bool pChecked) {
  std::vector<std::string> paths;
  for (const auto& [path, checked] : fDictionary)
    if (checked == pChecked) paths.push_back(path);
  return paths;
}

} // namespace kiv
