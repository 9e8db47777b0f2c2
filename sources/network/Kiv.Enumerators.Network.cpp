/*
 * Enumerates what lies above a share: the computers of the network, the shares of one server and
 * the addresses of an IPv4 range. A source is probed through its static CreateForPath, which
 * returns null for a path it does not handle, and is then driven by Next, which moves the cursor
 * that the getters read. Computers come from a walk over the browse lists:
 * TNetworkComputerEnumerator drops repeated names, while nested TNetworkResourceEnumerator objects
 * lead from the network into its workgroups. RegisterNetworkEnumerators makes the sources known to
 * the factory.
 */
#include "sources/network/Kiv.Enumerators.Network.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/network/Kiv.Enumerators.Smb.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Network.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/core/Kiv.WinApi.h"
#include "shell/namespace/KivSelectionList.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <libsmbclient.h>

namespace kiv {

namespace {

void DebugLog(const std::string& pText) {
  if (TDebug::IsActive()) TDebug::Log(pText);
}

// An empty name stays empty instead of becoming a bare "\\", because an empty fDomain is what
// tells the browse walk to enter every workgroup. A name that has the prefix already is returned
// as it is, so applying this twice changes nothing.
std::string WithUncPrefix(const std::string& pName) {
  if (pName.empty() || TextStartsWith(pName, "\\\\")) return pName;
  return "\\\\" + pName;
}

constexpr std::string_view IPv4RangePattern =
    "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5\\?\\*]|2[0-4\\?][0-9\\?\\*]|[01\\?]?[0-9\\?][0-9\\?\\*]"
    "|[012]\\*|\\*?|\\?)$";

} // namespace

// ---- TBaseNetworkComputerEnumerator ----------------------------------------------------------

TAttributes TBaseNetworkComputerEnumerator::GetAttributes() { return TAttributes(0x10); }

std::string TBaseNetworkComputerEnumerator::GetFullPath() { return WithUncPrefix(GetObjectName()); }

Ref<IHierarchicalEnumerator> TBaseNetworkComputerEnumerator::GetChildHierarchicalEnumerator() {
  return Make<TShareEnumerator>(GetFullPath(), GetOptions());
}

TMetaDataArray TBaseNetworkComputerEnumerator::GetSupportedMetaData() {
  TMetaDataArray list = TBaseHierarchicalEnumerator::GetSupportedMetaData();
  list.push_back(TMetaDataHelper::FromViewType(TViewType::vt_FullPath));
  return list;
}

// ---- TShareEnumerator ------------------------------------------------------------------------

TShareEnumerator::TShareEnumerator(const std::string& pServerName, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseVisualHierarchicalEnumerator(pOptions) {
  if (pServerName.empty())
    throw EArgumentNilException("TShareEnumerator.Create: Parameter \"aServerName\" must not be empty");
  fServerName = pServerName[0] == '\\' ? pServerName : "\\\\" + pServerName;
  DebugLog("TShareEnumerator created for path: " + fServerName);
}

TShareEnumerator::~TShareEnumerator() = default;

Ref<IHierarchicalEnumerator> TShareEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  // "\\*" means the whole network, which TNetworkComputerEnumerator lists, and not a server of
  // that name.
  if (!TKivPathList::IsUncServer(pPath) || SameText(pPath, "\\\\*")) return nullptr;
  return Make<TShareEnumerator>(pPath, pOptions);
}

// Level 2 is asked for first because its records also hold the folder behind the share, which
// GetLocalPath returns. When that fails, level 1 still gives the names, and only a failure of both
// levels throws. One list is kept and the other cleared, since GetObjectName looks at level 2
// before level 1.
void TShareEnumerator::QueryShares() {
  fIterator = -1;
  Ref<INetworkManagement> service = GetNetworkManagement();
  auto level2 = std::make_unique<std::vector<TShareInfo2>>();
  uint32_t result = service->NetShareEnum(fServerName, *level2);
  if (result == 0) {
    fShareInfo2 = std::move(level2);
    fShareInfo1.reset();
    fEntriesRead = static_cast<uint32_t>(fShareInfo2->size());
  } else {
    DebugLog(Format("TShareEnumerator: API function NetShareEnum() failed on level 2 for path \"%s\" with error %d: %s. Now trying level 1.",
                    {fServerName, static_cast<int64_t>(result), SysErrorMessage(result)}));
    fShareInfo2.reset();
    auto level1 = std::make_unique<std::vector<TShareInfo1>>();
    result = service->NetShareEnum(fServerName, *level1);
    if (result != 0) {
      DebugLog(Format("TShareEnumerator: API function NetShareEnum() failed for path \"%s\" with error %d: %s",
                      {fServerName, static_cast<int64_t>(result), SysErrorMessage(result)}));
      // fEntriesRead is still 0 at this point, so a later Next asks the server again.
      throw EOSError::CreateWithPath(result, fServerName);
    }
    fShareInfo1 = std::move(level1);
    fEntriesRead = static_cast<uint32_t>(fShareInfo1->size());
  }
  DebugLog(Format("TShareEnumerator.QueryShares() was successful. Entires Read: %d    Total number of entries: %d",
                  {static_cast<int64_t>(fEntriesRead), static_cast<int64_t>(fEntriesRead)}));
}

// Works on the current entry, so Next has to move fIterator before it calls this.
bool TShareEnumerator::IsIPCShare() {
  std::string name = GetObjectName();
  while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  return TextEndsWith(name, "IPC$");
}

bool TShareEnumerator::Next() {
  while (true) {
    // A count of 0 doubles as the mark for "not read yet". A server that reports no shares is
    // therefore asked again by each further Next.
    if (fEntriesRead == 0) QueryShares();
    ++fIterator;
    if (fIterator >= static_cast<int32_t>(fEntriesRead)) {
      // The cursor is parked one past the last entry, so repeated calls keep returning false and
      // GetObjectName gives an empty name. With "C$", "IPC$" and "Data", Next stops at 0, passes
      // over 1, stops at 2 and ends parked at 3.
      fIterator = static_cast<int32_t>(fEntriesRead);
      return false;
    }
    if (!IsIPCShare()) return true;
  }
}

// Keeps the list that was read: the next pass runs over the same shares without asking the server,
// unless the list was empty.
void TShareEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fIterator = -1;
  TBaseVisualHierarchicalEnumerator::Reset(pFlags);
}

std::string TShareEnumerator::GetObjectName() {
  // Covers both ends: -1 before the first Next, and fEntriesRead once the list is used up.
  if (fIterator < 0 || fIterator >= static_cast<int32_t>(fEntriesRead)) return {};
  if (fShareInfo2) return (*fShareInfo2)[fIterator].shi2_netname;
  if (fShareInfo1) return (*fShareInfo1)[fIterator].shi1_netname;
  return {};
}

std::string TShareEnumerator::GetEnumeratedPath() { return fServerName; }

// 18 is the folder attribute 16 plus the hidden attribute 2, given to names such as "C$"; "Data"
// gets 16.
TAttributes TShareEnumerator::GetAttributes() { return TAttributes(TextEndsWith(GetObjectName(), "$") ? 18 : 16); }

std::string TShareEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == TMetaDataHelper::FromViewType(TViewType::vt_LocalPathOnRemoteSystem)) return GetLocalPath();
  return TBaseVisualHierarchicalEnumerator::GetFormattedString(pViewType);
}

std::string TShareEnumerator::GetLocalPath() {
  if (fIterator < 0 || !fShareInfo2 || fIterator >= static_cast<int32_t>(fShareInfo2->size())) return {};
  return (*fShareInfo2)[fIterator].shi2_path;
}

Ref<IHierarchicalEnumerator> TShareEnumerator::GetChildHierarchicalEnumerator() {
  return THierarchicalEnumeratorFactory::CreateForPath(GetFullPath(), GetOptions(), true);
}

// ---- TNetworkComputerEnumerator --------------------------------------------------------------

TNetworkComputerEnumerator::TNetworkComputerEnumerator(const std::string& pDomain, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions), fDomain(WithUncPrefix(pDomain)) {}

Ref<IHierarchicalEnumerator> TNetworkComputerEnumerator::CreateForPath(std::string& pPath,
                                                                       const THierarchicalEnumeratorOptions& pOptions) {
  // The path only selects this source and is not passed on. The empty domain leaves the walk
  // unfiltered, so it enters all workgroups.
  if (!TPath::IsNetworkRoot(pPath)) return nullptr;
  return Make<TNetworkComputerEnumerator>(std::string(), pOptions);
}

// The walk is created on the first call, so building the enumerator causes no network traffic. The
// set of seen names lives exactly as long as the walk: both are made here and dropped in Reset.
bool TNetworkComputerEnumerator::Next() {
  if (!fChildEnumerator) {
    fSeenServers = std::make_shared<std::set<std::string>>();
    fChildEnumerator = Make<TNetworkResourceEnumerator>(std::string(), fDomain, GetOptions());
  }
  // A server that several workgroups list comes once.
  while (fChildEnumerator->Next()) {
    std::string name = fChildEnumerator->GetObjectName();
    // insert reports false for a name that is already in the set. Lower case makes "NAS" and "nas"
    // one server, and the loop then goes on to the next name.
    if (fSeenServers->insert(LowerCaseText(name)).second) return true;
  }
  // Dropping the walk at the end empties the current name, and another Next browses the network
  // from the start.
  Reset(KeepCurrentFlags);
  return false;
}

void TNetworkComputerEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fChildEnumerator = nullptr;
  fSeenServers.reset();
  TBaseNetworkComputerEnumerator::Reset(pFlags);
}

std::string TNetworkComputerEnumerator::GetObjectName() { return fChildEnumerator ? fChildEnumerator->GetObjectName() : std::string(); }
std::string TNetworkComputerEnumerator::GetFullPath() { return fChildEnumerator ? fChildEnumerator->GetFullPath() : std::string(); }
TAttributes TNetworkComputerEnumerator::GetAttributes() {
  return fChildEnumerator ? fChildEnumerator->GetAttributes() : TAttributes(16);
}
Ref<IHierarchicalEnumerator> TNetworkComputerEnumerator::GetChildHierarchicalEnumerator() {
  return fChildEnumerator ? fChildEnumerator->GetChildHierarchicalEnumerator() : nullptr;
}
std::string TNetworkComputerEnumerator::GetEnumeratedPath() {
  // During a walk the parent path belongs to the current computer's enumerator; without one, the
  // domain or the pattern for the whole network stands in.
  if (fChildEnumerator) return fChildEnumerator->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_PathWithoutName));
  return fDomain.empty() ? "\\\\*" : fDomain;
}

// ---- TNetworkResourceEnumerator --------------------------------------------------------------

TNetworkComputerEnumerator::TNetworkResourceEnumerator::TNetworkResourceEnumerator(
    const std::string& pParent, const std::string& pDomain, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions), fDomain(pDomain), fParent(pParent) {
  DebugLog("TNetworkComputerEnumerator.TNetworkResourceEnumerator created for domain: " + pDomain);
}

// Reads one level of the browse list in a single step. A failure is logged and not thrown, so a
// workgroup that cannot be browsed ends only its own level and the level above goes on with its
// next entry.
bool TNetworkComputerEnumerator::TNetworkResourceEnumerator::Initialize() {
  std::string url = fParent.empty() ? "smb://" : "smb://" + fParent + "/";
  // An empty location names no share, so the session looks up no stored credentials and browses
  // with the guest sign-in.
  Ref<TSmbSession> session = Make<TSmbSession>(TSmbLocation{});
  int error = session->ListServer(url, fEntries);
  // Set before the error is checked: after a failure the level counts as read and empty, and
  // further calls return false without another network request.
  fInitialized = true;
  fCurrent = 0;
  fMoveToNext = false;
  if (error != 0) {
    DebugLog(Format("TNetworkComputerEnumerator.TNetworkResourceEnumerator.Initialize(): error occurred when browsing %s: %s (Error code %d)",
                    {url, SysErrorMessage(NetErrorFromErrno(error)), static_cast<int64_t>(NetErrorFromErrno(error))}));
    fEntries.clear();
    return false;
  }
  return true;
}

// Walks the tree one entry per call. A server is yielded at once; a workgroup gets a nested
// enumerator, and the loop then draws from that until it runs dry. For a network with workgroup A
// (servers X and Y) and workgroup B (server Z), the calls give X, Y and Z.
bool TNetworkComputerEnumerator::TNetworkResourceEnumerator::Next() {
  while (true) {
    // Checked on every pass, so a terminated thread also stops between workgroups that yield
    // nothing.
    if (IsCurrentThreadTerminated()) return false;
    if (!fInitialized && !Initialize()) return false;
    if (fChildEnumerator) {
      if (fChildEnumerator->Next()) return true;
      fChildEnumerator = nullptr;
    }
    // The step forward waits until the following call, because GetObjectName reads
    // fEntries[fCurrent] after Next has returned. Moving on right away would show the name of the
    // wrong entry.
    if (fMoveToNext) {
      ++fCurrent;
      fMoveToNext = false;
    }
    if (fCurrent >= fEntries.size()) {
      DebugLog("TNetworkComputerEnumerator.TNetworkResourceEnumerator.LoadNextEnumResource(): No more items.");
      return false;
    }
    fMoveToNext = true;
    const TSmbEntry& entry = fEntries[fCurrent];
    if (entry.Type == SMBC_SERVER) {
      DebugLog(Format("TNetworkComputerEnumerator.TNetworkResourceEnumerator.Next(): Computer found: Local na \"%s\".", {entry.Name}));
      return true;
    }
    if (entry.Type != SMBC_WORKGROUP) continue;
    // TNetworkComputerEnumerator stored the domain with its "\\" prefix, so the workgroup's plain
    // name needs the same prefix before the two can be compared.
    if (!fDomain.empty() && !SameText(WithUncPrefix(entry.Name), fDomain)) continue;
    fChildEnumerator = Make<TNetworkResourceEnumerator>(entry.Name, fDomain, GetOptions());
  }
}

// Unlike the share list, the entries are thrown away, so the next pass browses again and can find
// other computers.
void TNetworkComputerEnumerator::TNetworkResourceEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fInitialized = false;
  fEntries.clear();
  fCurrent = 0;
  fMoveToNext = false;
  fChildEnumerator = nullptr;
  TBaseNetworkComputerEnumerator::Reset(pFlags);
}

std::string TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetObjectName() {
  // While a workgroup is open, the current computer belongs to the nested enumerator;
  // fEntries[fCurrent] here is the workgroup itself.
  if (fChildEnumerator) return fChildEnumerator->GetObjectName();
  if (!fInitialized || fCurrent >= fEntries.size()) return {};
  std::string name = fEntries[fCurrent].Name;
  return TextStartsWith(name, "\\\\") ? name.substr(2) : name;
}

std::string TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetEnumeratedPath() {
  return fParent.empty() ? "\\\\" : WithUncPrefix(fParent);
}

TAttributes TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetAttributes() {
  return fChildEnumerator ? fChildEnumerator->GetAttributes() : TAttributes(16);
}

Ref<IHierarchicalEnumerator> TNetworkComputerEnumerator::TNetworkResourceEnumerator::GetChildHierarchicalEnumerator() {
  if (fChildEnumerator) return fChildEnumerator->GetChildHierarchicalEnumerator();
  // Needs a current computer: without one the name is empty, and the TShareEnumerator constructor
  // throws.
  return Make<TShareEnumerator>(GetObjectName(), GetOptions());
}

// ---- TIpV4ClassCNetEnumerator ----------------------------------------------------------------

TIpV4ClassCNetEnumerator::TIpV4ClassCNetEnumerator(const std::string& pNetwork, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseNetworkComputerEnumerator(pOptions) {
  fLastPart = TextAfterLast(pNetwork, ".");
  fNetworkPrefix = pNetwork.substr(0, pNetwork.size() - fLastPart.size());
  Reset(THierarchicalEnumeratorFlags{THierarchicalEnumeratorFlag::heoDefault});
}

Ref<IHierarchicalEnumerator> TIpV4ClassCNetEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  std::string text = ExcludeAllTrailingText(ExcludeAllLeadingText(pPath, "\\"), "\\");
  // Both tests are needed. The pattern also accepts complete addresses, and those are single
  // servers, not ranges.
  if (!ContainsWildcards(text) || !IsRegExMatch(IPv4RangePattern, text)) return nullptr;
  return Make<TIpV4ClassCNetEnumerator>(text, pOptions);
}

// Counts through the last octet and stops at numbers that fit the pattern: "1*" gives 10 to 19 and
// 100 to 199, "25?" gives 250 to 254. No address is contacted here, so a yielded name does not
// mean that a computer answers there.
bool TIpV4ClassCNetEnumerator::Next() {
  do {
    ++fCounter;
  } while (fCounter < 255 && !MatchesWildcardSpec(std::to_string(fCounter), fLastPart));
  if (fCounter < 255) return true;
  // Rewinds at the end, so another Next begins the range again.
  Reset(THierarchicalEnumeratorFlags{THierarchicalEnumeratorFlag::heoDefault});
  return false;
}

void TIpV4ClassCNetEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseNetworkComputerEnumerator::Reset(pFlags);
  // Next increments before it tests, which makes 2 the first candidate.
  fCounter = 1;
}

std::string TIpV4ClassCNetEnumerator::GetObjectName() { return fNetworkPrefix + std::to_string(fCounter); }
std::string TIpV4ClassCNetEnumerator::GetEnumeratedPath() { return "\\\\" + fNetworkPrefix + fLastPart; }

// ---- Registration ----------------------------------------------------------------------------

void RegisterNetworkEnumerators() {
  using TFactory = THierarchicalEnumeratorFactory;
  // TShareEnumerator comes last because its probe takes UNC servers in general, while the range
  // and network probes before it look for special forms. TSmbEnumerator can stand first, since it
  // refuses paths without a share.
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TSmbEnumerator>("TSmbEnumerator"), true);
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TIpV4ClassCNetEnumerator>("TIpV4ClassCNetEnumerator"), true);
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TNetworkComputerEnumerator>("TNetworkComputerEnumerator"), true);
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TShareEnumerator>("TShareEnumerator"), false);
  // A share is scanned like any other file-system target.
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TFileSystemRoot, IScanRoots*, Ref<IHierarchicalEnumerator>, std::string>(
      TSmbEnumerator::ProtocolPrefix());
  // A service that already uses libsmbclient is kept, so a second call does not replace the object
  // in use.
  if (!dynamic_cast<TSmbNetworkManagement*>(GetNetworkManagement().Get()))
    SetNetworkManagement(Make<TSmbNetworkManagement>());
}

} // namespace kiv
