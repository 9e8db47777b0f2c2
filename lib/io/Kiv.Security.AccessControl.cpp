#include "lib/io/Kiv.Security.AccessControl.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/KivSelectionList.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <unordered_set>

namespace kiv {

namespace {

constexpr uint32_t ErrorInvalidParameter = 87;
constexpr TInheritance ObjectAndContainerInherit = AceFlag::ObjectInherit | AceFlag::ContainerInherit;
constexpr TAccessRights EveryoneRWED =
    AccessMask::GenericRead | AccessMask::GenericWrite | AccessMask::GenericExecute | AccessMask::Delete;

std::atomic<uint8_t> gAclStringFormat{static_cast<uint8_t>(TAclStringFormat::UnixEnhanced)};

std::string ServerOfPath(std::string_view pPath) {
  return TKivPathList::IsUNCPath(pPath) ? TPath::GetServerName(pPath) : std::string();
}

// Releases a SID of TSecurity memory at the end of a scope.
struct TSidHolder {
  PSid Sid = nullptr;
  ~TSidHolder() { FreeSidMemory(Sid); }
};

// Case-insensitive ordinal order of account names.
bool NameLess(const std::string& a, const std::string& b) {
  std::string x = UpperCaseText(a), y = UpperCaseText(b);
  return x != y ? x < y : a < b;
}

} // namespace

// ---- Texts --------------------------------------------------------------------------------------

TAclStringFormat GetAclStringFormat() noexcept {
  return static_cast<TAclStringFormat>(gAclStringFormat.load(std::memory_order_relaxed));
}

void SetAclStringFormat(TAclStringFormat pFormat) noexcept {
  gAclStringFormat.store(static_cast<uint8_t>(pFormat), std::memory_order_relaxed);
}

std::string TAccessRightHelper::ToString(TAccessRight pRight) {
  switch (pRight) {
  case 0: return LoadResString("List folder / read data");
  case 1: return LoadResString("Create files / write data");
  case 2: return LoadResString("Create folders / append data");
  case 3: return LoadResString("Read extended attributes");
  case 4: return LoadResString("Write extended attributes");
  case 5: return LoadResString("Traverse folder / execute file");
  case 6: return LoadResString("Delete subfolders and files");
  case 7: return LoadResString("Read attributes");
  case 8: return LoadResString("Write attributes");
  case 16: return LoadResString("Delete");
  case 17: return LoadResString("Read permissions");
  case 18: return LoadResString("Change permissions");
  case 19: return LoadResString("Take ownership");
  case 20: return LoadResString("Synchronize");
  case 28: return LoadResString("Full control");
  case 29: return LoadResString("Execute");
  case 30: return LoadResString("Write");
  case 31: return LoadResString("Read");
  default: return {};
  }
}

std::string TAccessElementTypeHelper::ToString(TAccessElementType pType) {
  switch (pType) {
  case TAccessElementType::aetAccessAllowed: return LoadResString("Access allowed");
  case TAccessElementType::aetAccessDenied: return LoadResString("Access denied");
  case TAccessElementType::aetNoEffectiveAccess: return LoadResString("No effective access");
  }
  throw EUnknownEnumException::Create(pType);
}

std::string TAclInheritanceHelper::ToString(TAclInheritance pInheritance) {
  switch (pInheritance) {
  case TAclInheritance::aiAll: return LoadResString("Inherited and own");
  case TAclInheritance::aiInheritedOnly: return LoadResString("Inherited only");
  case TAclInheritance::aiNonInheritedOnly: return LoadResString("Own only");
  }
  throw EUnknownEnumException::Create(pInheritance);
}

std::string AccessRightsToText(TAccessRights pRights, std::string_view pPrefix) {
  std::string text;
  if (GetAclStringFormat() == TAclStringFormat::BitVector) {
    if (pRights == 0) return text;
    text = pPrefix;
    for (int bit = 31; bit >= 0; --bit) text += (pRights >> bit) & 1 ? '1' : '0';
    return text;
  }
  if (pRights & AccessMask::ReadData) text += std::string(pPrefix) + "r";
  if (pRights & AccessMask::WriteData) text += std::string(pPrefix) + "w";
  if (pRights & AccessMask::Execute) text += std::string(pPrefix) + "x";
  return text;
}

bool IsFullAccess(TAccessRights pRights) noexcept {
  return (pRights & AccessMask::FileAllAccess) == AccessMask::FileAllAccess || pRights == AccessMask::GenericAll;
}

// ---- Elements -----------------------------------------------------------------------------------

TAccessControlElement::TAccessControlElement(TAccessControlList* pOwner, TAccessElementType pType,
                                             TAccessRights pRights, const TSIDEx& pSID, TInheritance pInherit)
    : fInheritance(pInherit), fSID(pSID.Clone()), fAccessElementType(pType), fAccessRights(pRights), fOwner(pOwner) {}

TAccessControlElement::TAccessControlElement(TAccessControlList* pOwner, TAccessElementType pType,
                                             TAccessRights pRights, const void* pSID, TInheritance pInherit)
    : TAccessControlElement(pOwner, pType, pRights, TSIDEx(const_cast<void*>(pSID)), pInherit) {}

TAccessControlElement::TAccessControlElement(TAccessControlList* pOwner, const TAccessControlElement& pSource)
    : TAccessControlElement(pOwner, pSource.fAccessElementType, pSource.fAccessRights, pSource.fSID,
                            pSource.fInheritance) {}

TAccessControlElement::~TAccessControlElement() { fSID.Free(); }

bool TAccessControlElement::Equals(const TAccessControlElement* pACE) const {
  return pACE && fAccessRights == pACE->fAccessRights && fAccessElementType == pACE->fAccessElementType &&
         SameSid(SID(), pACE->SID()) && IsInherited() == pACE->IsInherited();
}

TPrivilegeRelation TAccessControlElement::ComparePrivileges(const TAccessControlElement* pCompare) const {
  if (!pCompare || pCompare->fAccessElementType != fAccessElementType) return TPrivilegeRelation::prDifferent;
  TAccessRights missing = pCompare->fAccessRights & ~fAccessRights;
  TAccessRights further = fAccessRights & ~pCompare->fAccessRights;
  bool allowed = fAccessElementType == TAccessElementType::aetAccessAllowed;
  if (!missing && !further) return TPrivilegeRelation::prEqual;
  if (missing && further) return TPrivilegeRelation::prDifferent;
  if (missing) return allowed ? TPrivilegeRelation::prLower : TPrivilegeRelation::prHigher;
  return allowed ? TPrivilegeRelation::prHigher : TPrivilegeRelation::prLower;
}

TLogonName TAccessControlElement::LogonName() {
  TObjectWithSecurity* object = fOwner ? fOwner->Owner() : nullptr;
  return fSID.LogonName(object ? object->RemoteSystemName() : std::string_view());
}

// ---- Lists --------------------------------------------------------------------------------------

TAccessControlElement* TAccessControlList::Add(TAccessElementType pType, TAccessRights pRights, const void* pSID,
                                               TInheritance pInherit) {
  fItems.push_back(std::make_unique<TAccessControlElement>(this, pType, pRights, pSID, pInherit));
  return fItems.back().get();
}

TAccessControlElement* TAccessControlList::AddCopy(const TAccessControlElement& pSource) {
  fItems.push_back(std::make_unique<TAccessControlElement>(this, pSource));
  return fItems.back().get();
}

void TAccessControlList::Delete(int pIndex) {
  if (pIndex < 0 || pIndex >= Count()) throw EArgumentOutOfRangeException("List index out of bounds (" + std::to_string(pIndex) + ")");
  fItems.erase(fItems.begin() + pIndex);
}

void TAccessControlList::Remove(const TAccessControlElement* pElement) {
  auto it = std::find_if(fItems.begin(), fItems.end(), [pElement](const auto& e) { return e.get() == pElement; });
  if (it != fItems.end()) fItems.erase(it);
}

TAccessControlElement* TAccessControlList::Find(std::string_view pOwnerGroupName) {
  for (const auto& e : fItems)
    if (SameText(e->LogonName().ToString(), pOwnerGroupName)) return e.get();
  return nullptr;
}

TAccessControlElement* TAccessControlList::FindSid(const void* pSID) const {
  for (const auto& e : fItems)
    if (SameSid(e->SID(), pSID)) return e.get();
  return nullptr;
}

bool TAccessControlList::Equals(const TAccessControlList* pACL) const {
  if (!pACL || pACL->Count() != Count()) return false;
  std::vector<bool> taken(fItems.size(), false);
  for (const auto& e : fItems) {
    bool matched = false;
    for (size_t i = 0; i < pACL->fItems.size() && !matched; ++i)
      if (!taken[i] && e->Equals(pACL->fItems[i].get())) taken[i] = matched = true;
    if (!matched) return false;
  }
  return true;
}

void TAccessControlList::RemoveDuplicates() {
  for (int i = Count() - 1; i > 0; --i)
    for (int j = 0; j < i; ++j)
      if (fItems[i]->Equals(fItems[j].get())) {
        Delete(i);
        break;
      }
}

void TAccessControlList::MergeInto(TAccessControlList* pForeignACL) {
  if (!pForeignACL || pForeignACL == this) return;
  // Users and groups may share a name here, so the entries of one account are found by SID.
  int count = pForeignACL->Count();
  for (int i = 0; i < count; ++i) {
    TAccessControlElement* foreign = (*pForeignACL)[i];
    TAccessControlElement* found = FindSid(foreign->SID());
    if (!found) {
      Add(foreign->AccessElementType(), foreign->AccessRights(), foreign->SID(), 0);
      continue;
    }
    switch (foreign->ComparePrivileges(found)) {
    case TPrivilegeRelation::prHigher:
      Remove(found);
      Add(foreign->AccessElementType(), foreign->AccessRights(), foreign->SID(), 0);
      break;
    case TPrivilegeRelation::prDifferent: {
      TUserPermission own(this, found->SID());
      TUserPermission other(pForeignACL, foreign->SID());
      own.Merge(&other);
      break;
    }
    case TPrivilegeRelation::prEqual:
    case TPrivilegeRelation::prLower: break;
    }
  }
}

void TAccessControlList::SortCanonical() {
  auto rank = [](const std::unique_ptr<TAccessControlElement>& e) {
    TInheritance flags = e->Inheritance();
    int group = flags == 0 ? 0 : (flags & AceFlag::Inherited) ? 2 : 1;
    return 2 * group + (e->AccessElementType() == TAccessElementType::aetAccessDenied ? 0 : 1);
  };
  std::stable_sort(fItems.begin(), fItems.end(), [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

std::string TAccessControlList::ToString(TAclInheritance pShow, std::string_view pSeparator) {
  if (!fPresent) return LoadResString("Everyone") + ": " + LoadResString("full");
  if (fItems.empty()) return LoadResString("Everyone") + ": " + "-r-w-x";
  TConsolidatedAccessControlList consolidated(this, pShow);
  std::string separator = pSeparator.empty() ? std::string(" | ") : std::string(pSeparator);
  std::vector<std::string> names;
  for (const auto& [name, right] : consolidated) names.push_back(name);
  std::sort(names.begin(), names.end(), NameLess);
  std::string text;
  for (const std::string& name : names) {
    TConsolidatedAccessControlRight right;
    consolidated.TryGetValue(name, right);
    std::string rights = right.ToString();
    if (!rights.empty()) text += name + ": " + rights + separator;
  }
  if (!text.empty()) text.resize(text.size() - separator.size());
  return text;
}

std::string TAccessControlList::ToString() { return ToString(TAclInheritance::aiAll, {}); }

bool TAccessControlList::CopyAccessControlList(std::string_view pSource, std::string_view pDestination) {
  TFileSecurity source(pSource);
  TFileSecurity destination(pDestination);
  try {
    destination.SetAccessControlList(source.AccessControlList());
  } catch (EOSError&) {
    return false;
  }
  destination.ApplyAccessControlList();
  return true;
}

// ---- Objects ------------------------------------------------------------------------------------

TObjectWithSecurity::~TObjectWithSecurity() = default;

const void* TObjectWithSecurity::OwnerSID() {
  if (!fOwnerSecurityDescriptor) ReadSecurityDescriptor(SecurityInformation::Owner, fOwnerSecurityDescriptor);
  return fOwnerSecurityDescriptor ? fOwnerSecurityDescriptor->Owner.Data() : nullptr;
}

const void* TObjectWithSecurity::GroupSID() {
  if (!fGroupSecurityDescriptor) ReadSecurityDescriptor(SecurityInformation::Group, fGroupSecurityDescriptor);
  return fGroupSecurityDescriptor ? fGroupSecurityDescriptor->Group.Data() : nullptr;
}

std::string TObjectWithSecurity::Owner() {
  const void* sid = OwnerSID();
  if (!sid) return LoadResString("No information");
  return TSID2Username::GetUserNameFromSystem(sid, {}).ToString();
}

std::string TObjectWithSecurity::Group() {
  const void* sid = GroupSID();
  if (!sid) return LoadResString("No information");
  return TSID2Username::GetUserNameFromSystem(sid, {}).ToString();
}

TAccessControlList* TObjectWithSecurity::AccessControlList() {
  if (fAccessControlList) return fAccessControlList.get();
  ReadSecurityDescriptor(SecurityInformation::Dacl, fDACLSecurityDescriptor);
  auto list = std::make_unique<TAccessControlList>(this);
  if (fDACLSecurityDescriptor && fDACLSecurityDescriptor->DaclPresent) {
    list->SetPresent(true);
    for (const TAce& ace : fDACLSecurityDescriptor->Dacl) {
      // Audit, alarm and object entries have no place in the list.
      if (ace.Type == AceType::AccessAllowed)
        list->Add(TAccessElementType::aetAccessAllowed, ace.Mask, ace.Sid.Data(), ace.Flags);
      else if (ace.Type == AceType::AccessDenied)
        list->Add(TAccessElementType::aetAccessDenied, ace.Mask, ace.Sid.Data(), ace.Flags);
    }
  }
  fAccessControlList = std::move(list);
  return fAccessControlList.get();
}

void TObjectWithSecurity::SetAccessControlList(TAccessControlList* pList) {
  if (!pList) throw EArgumentNilException("pList");
  TAccessControlList* kept = AccessControlList();
  if (pList == kept) return;
  kept->Clear();
  for (const auto& e : *pList) kept->AddCopy(*e);
  ApplyAccessControlList();
}

void TObjectWithSecurity::SetRemoteSystemName(std::string_view pName) {
  ReleaseDescriptors();
  fRemoteSystemName = TKivPathList::IsUNCPath(pName) ? TPath::GetServerName(pName) : std::string(pName);
}

void TObjectWithSecurity::ReleaseDescriptors() {
  fAccessControlList.reset();
  fSystemAccessControlList.reset();
  fOwnerSecurityDescriptor.reset();
  fGroupSecurityDescriptor.reset();
  fDACLSecurityDescriptor.reset();
}

void TObjectWithSecurity::ApplyAccessControlList() {
  TAccessControlList* list = AccessControlList();
  list->SortCanonical();
  auto descriptor = std::make_unique<TSecurityDescriptor>();
  descriptor->DaclPresent = true;
  for (const auto& e : *list) {
    if (e->AccessElementType() == TAccessElementType::aetNoEffectiveAccess) continue;
    uint8_t type = e->AccessElementType() == TAccessElementType::aetAccessAllowed ? AceType::AccessAllowed
                                                                                 : AceType::AccessDenied;
    descriptor->Dacl.push_back(
        TAce{type, static_cast<uint8_t>(e->Inheritance() & 0xFF), e->AccessRights(), TSidValue(e->SID())});
  }
  fDACLSecurityDescriptor = std::move(descriptor);
  list->SetPresent(true);
  WriteSecurityDescriptor(SecurityInformation::Dacl, *fDACLSecurityDescriptor);
}

bool TObjectWithSecurity::GetSecurityAttributes(TSecurityAttributes*& pSecAttributes) {
  pSecAttributes = new (TSecurity::AllocMemForSecurityObject(sizeof(TSecurityAttributes), nullptr)) TSecurityAttributes();
  try {
    if (!AccessControlList()) return false;
  } catch (EOSError&) {
    return false;
  }
  pSecAttributes->Length = sizeof(TSecurityAttributes);
  pSecAttributes->SecurityDescriptor = fDACLSecurityDescriptor.get();
  pSecAttributes->InheritHandle = true;
  return true;
}

bool TObjectWithSecurity::Equals(TObjectWithSecurity* pObject) {
  if (!pObject) return false;
  return SameSid(OwnerSID(), pObject->OwnerSID()) && SameSid(GroupSID(), pObject->GroupSID()) &&
         AccessControlList()->Equals(pObject->AccessControlList());
}

std::string TObjectWithSecurity::ToString(TAclInheritance pInheritance, std::string_view pSeparator) {
  try {
    return AccessControlList()->ToString(pInheritance, pSeparator);
  } catch (EOSError& e) {
    return GetOSErrorText(e);
  }
}

// ---- Files --------------------------------------------------------------------------------------

TFileSecurity::TFileSecurity(std::string_view pFilePath) : fFilePath(pFilePath) {
  fRemoteSystemName = ServerOfPath(pFilePath);
}

void TFileSecurity::SetFilePath(std::string_view pFilePath) {
  fFilePath = std::string(pFilePath);
  FreeAccessControlList();
  fRemoteSystemName = ServerOfPath(pFilePath);
}

void TFileSecurity::ReadSecurityDescriptor(uint32_t pInformation, std::unique_ptr<TSecurityDescriptor>& pDescriptor) {
  auto descriptor = std::make_unique<TSecurityDescriptor>();
  if (uint32_t rc = GetFileSecurityDescriptor(fFilePath, pInformation, *descriptor))
    throw EOSError::CreateWithPath(rc, {});
  pDescriptor = std::move(descriptor);
}

void TFileSecurity::WriteSecurityDescriptor(uint32_t pInformation, const TSecurityDescriptor& pDescriptor) {
  if (uint32_t rc = SetFileSecurityDescriptor(fFilePath, pInformation, pDescriptor))
    throw EOSError::CreateWithPath(rc, {});
}

void TFileSecurity::SetOwner(const void* pSID) {
  auto descriptor = std::make_unique<TSecurityDescriptor>();
  descriptor->Owner = TSidValue(pSID);
  fOwnerSecurityDescriptor = std::move(descriptor);
  WriteSecurityDescriptor(SecurityInformation::Owner, *fOwnerSecurityDescriptor);
  // The owner's entry of the file's permissions now speaks for the new owner.
  FreeAccessControlList();
  fDACLSecurityDescriptor.reset();
}

void TFileSecurity::SetGroupSID(const void* pSID) {
  if (!fGroupSecurityDescriptor) Group();
  auto descriptor = std::make_unique<TSecurityDescriptor>();
  descriptor->Group = TSidValue(pSID);
  fGroupSecurityDescriptor = std::move(descriptor);
  WriteSecurityDescriptor(SecurityInformation::Group, *fGroupSecurityDescriptor);
  FreeAccessControlList();
  fDACLSecurityDescriptor.reset();
}

void TFileSecurity::SetOwnerName(std::string_view pOwner) {
  TSidHolder sid;
  TSID2Username::LookupSidForUserName(sid.Sid, pOwner);
  SetOwner(sid.Sid);
}

void TFileSecurity::SetGroupName(std::string_view pGroup) {
  TSidHolder sid;
  TSID2Username::LookupSidForUserName(sid.Sid, pGroup);
  SetGroupSID(sid.Sid);
}

// ---- Permission operations on paths -------------------------------------------------------------

std::string TFileSecurity::GetPermissions(std::string_view pFullPath, TAclInheritance pInheritance,
                                          std::string_view pSeparator) {
  return TFileSecurity(pFullPath).ToString(pInheritance, pSeparator);
}

void TFileSecurity::MergePermissions(std::string_view pDestinationPath, const std::vector<std::string>& pSourcePaths) {
  if (pSourcePaths.empty()) throw EInvalidArgumentValue("The number of source path was 0.");
  TFileSecurity destination(pDestinationPath);
  TAccessControlList* list = destination.AccessControlList();
  for (const std::string& path : pSourcePaths) {
    TFileSecurity source(path);
    list->MergeInto(source.AccessControlList());
  }
  destination.ApplyAccessControlList();
}

void TFileSecurity::MergePermissions(std::string_view pDestinationPath, std::string_view pSourcePath) {
  MergePermissions(pDestinationPath, std::vector<std::string>{std::string(pSourcePath)});
}

void TFileSecurity::GrantFullAccessPermissions(std::string_view pFullPath, const void* pUserSID) {
  if (!IsValidSid(pUserSID)) throw EOSError::CreateWithCode(ErrorInvalidParameter);
  TFileSecurity security(pFullPath);
  TAccessControlList* list = security.AccessControlList();
  // The new entry takes the place of the account's own entries, as setting access does.
  for (int i = list->Count() - 1; i >= 0; --i)
    if (!(*list)[i]->IsInherited() && SameSid((*list)[i]->SID(), pUserSID)) list->Delete(i);
  list->Add(TAccessElementType::aetAccessAllowed, AccessMask::GenericAll, pUserSID, ObjectAndContainerInherit);
  security.ApplyAccessControlList();
}

bool TFileSecurity::SetUserAccessRights(std::string_view pFullPath, TAccessRights pRights, std::string_view pUserName) {
  std::string user(pUserName);
  if (!user.empty()) {
    TUserInfoRecord info;
    if (!TUser::GetUserInfoFromSystem(user, info)) throw EOSError("User name not found.", GetLastOSError());
  } else {
    user = TUser::GetLoggedOnUser();
  }
  TSidHolder sid;
  TSID2Username::LookupSidForUserName(sid.Sid, user);
  if (!IsValidSid(sid.Sid)) throw EOSError("SID of user is invalid", ErrorInvalidParameter);

  TFileSecurity security(pFullPath);
  TAccessControlList* list = nullptr;
  try {
    list = security.AccessControlList();
  } catch (EOSError&) {
    return false;
  }
  bool folder = IsDirectoryPath(pFullPath);
  auto write = [&](TAccessControlElement* pElement) {
    if (folder) pElement->SetDirectoryDefaultInheritance();
    try {
      security.ApplyAccessControlList();
      return true;
    } catch (EOSError&) {
      return false;
    }
  };

  bool written = false;
  for (const auto& e : *list) {
    if (e->AccessElementType() != TAccessElementType::aetAccessAllowed || !SameSid(e->SID(), sid.Sid)) continue;
    if (e->AccessRights() & pRights) {
      // An inherited entry goes when its parent changes, so the user gets an own one with all
      // the requested rights.
      if (e->IsInherited()) {
        written = write(list->Add(TAccessElementType::aetAccessAllowed, pRights, sid.Sid, 0));
      } else {
        e->SetAccessRights(e->AccessRights() | pRights);
        written = write(e.get());
      }
    }
    break;
  }
  if (!written) written = write(list->Add(TAccessElementType::aetAccessAllowed, pRights, sid.Sid, 0));
  return written;
}

bool TFileSecurity::SetEveryoneRWEDAccessToFileOrFolder(std::string_view pFilePath, bool pRecursive, bool pInherited) {
  bool result;
  try {
    TSidValue world = WellKnownSid::World();
    TFileSecurity security(pFilePath);
    TAccessControlList* list = security.AccessControlList();
    for (int i = list->Count() - 1; i >= 0; --i)
      if (SameSid((*list)[i]->SID(), world.Data())) list->Delete(i);
    TInheritance inheritance = !TFile::Exists(pFilePath) && pInherited ? ObjectAndContainerInherit : 0;
    list->Add(TAccessElementType::aetAccessAllowed, EveryoneRWED, world.Data(), inheritance);
    security.ApplyAccessControlList();
    result = true;
  } catch (EOSError&) {
    result = false;
  }
  if (!pRecursive || !IsDirectoryPath(pFilePath)) return result;
  std::vector<std::string> files, folders;
  for (const std::string& entry : GetDirectoryListing(pFilePath, true, false, true)) {
    TNativePath path(entry);
    struct stat st {};
    // A link inside the folder may lead anywhere; it is left alone.
    if (!path.IsValid() || fstatat(path.Dir(), path.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
      continue;
    (S_ISDIR(st.st_mode) ? folders : files).push_back(entry);
  }
  for (const std::string& f : files) result = SetEveryoneRWEDAccessToFileOrFolder(f, false, true) && result;
  for (const std::string& f : folders) result = SetEveryoneRWEDAccessToFileOrFolder(f, false, true) && result;
  return result;
}

// ---- Consolidated rights ------------------------------------------------------------------------

TConsolidatedAccessControlRight::TConsolidatedAccessControlRight(const TAccessControlElement& pElement) {
  switch (pElement.AccessElementType()) {
  case TAccessElementType::aetAccessAllowed: AccessAllowedRights = pElement.AccessRights(); return;
  case TAccessElementType::aetAccessDenied: AccessDeniedRights = pElement.AccessRights(); return;
  case TAccessElementType::aetNoEffectiveAccess: break;
  }
  throw EUnknownEnumException::Create(pElement.AccessElementType());
}

TConsolidatedAccessControlRight
TConsolidatedAccessControlRight::operator+(const TConsolidatedAccessControlRight& pRight) const {
  return TConsolidatedAccessControlRight((AccessAllowedRights | pRight.AccessAllowedRights) & ~pRight.AccessDeniedRights,
                                         AccessDeniedRights | pRight.AccessDeniedRights);
}

TAccessElementType TConsolidatedAccessControlRight::AccessElementType() const {
  if (AccessAllowedRights == 0) return TAccessElementType::aetAccessDenied;
  if (AccessDeniedRights == 0) return TAccessElementType::aetAccessAllowed;
  throw EInvalidOperation("TConsolidatedAccessControlRight.AccessElementType can only return a valid value if either "
                          "AccessAllowedRights or AccessDeniedRights, but not if both are set.");
}

std::string TConsolidatedAccessControlRight::ToString() const {
  TAccessRights effective = AccessAllowedRights & ~AccessDeniedRights;
  if (GetAclStringFormat() != TAclStringFormat::BitVector && IsFullAccess(effective)) return LoadResString("full");
  return AccessRightsToText(AccessDeniedRights, "-") + AccessRightsToText(effective, "+");
}

TConsolidatedAccessControlList::TConsolidatedAccessControlList(TAccessControlList* pAccessControlList,
                                                               TAclInheritance pInheritanceType) {
  if (!pAccessControlList) return;
  struct TCandidate {
    TAccessControlElement* Element;
    TLogonName Name;
    std::string Key;
  };
  std::vector<TCandidate> candidates;
  std::unordered_map<std::string, std::unordered_set<TSidValue>> accounts;
  for (const auto& e : *pAccessControlList) {
    if (pInheritanceType == TAclInheritance::aiInheritedOnly && !e->IsInherited()) continue;
    if (pInheritanceType == TAclInheritance::aiNonInheritedOnly && e->IsInherited()) continue;
    // Entries that only children inherit do not describe the object itself.
    if (e->Inheritance() & AceFlag::InheritOnly) continue;
    TLogonName name = e->LogonName();
    std::string key = name.ToString();
    if (key.empty()) continue;
    accounts[key].insert(TSidValue(e->SID()));
    candidates.push_back(TCandidate{e.get(), name, key});
  }
  for (TCandidate& c : candidates) {
    // A user and a group may have the same name (every user's own group): such accounts are
    // told apart by their domains.
    std::string key = accounts[c.Key].size() > 1 ? c.Name.ToString(TUsernameFormat::unfUserAndDomainName) : c.Key;
    TConsolidatedAccessControlRight right(*c.Element);
    auto [it, added] = fItems.try_emplace(key, right);
    if (!added) it->second.Combine(right);
  }
}

bool TConsolidatedAccessControlList::TryGetValue(const std::string& pName,
                                                 TConsolidatedAccessControlRight& pRight) const {
  auto it = fItems.find(pName);
  if (it == fItems.end()) return false;
  pRight = it->second;
  return true;
}

// ---- Settings -----------------------------------------------------------------------------------

TPermissionSetting TPermissionSetting::Create(std::string_view pUsername, TAclInheritance pInheritance,
                                              TAccessRights pAccessRights) {
  return TPermissionSetting{std::string(pUsername), pInheritance, pAccessRights};
}

std::string TPermissionSetting::ToString() const {
  std::string names;
  for (int bit = 0; bit < 32; ++bit) {
    if (!((AccessRights >> bit) & 1)) continue;
    if (!names.empty()) names += ", ";
    names += TAccessRightHelper::ToString(static_cast<TAccessRight>(bit));
  }
  std::string inheritance =
      Inheritance == TAclInheritance::aiAll ? std::string() : " (" + TAclInheritanceHelper::ToString(Inheritance) + ")";
  return Username + ": [" + names + "]" + inheritance;
}

// ---- User permissions ---------------------------------------------------------------------------

TUserPermission::TUserPermission(TAccessControlList* pOwner, const void* pSID) : fOwner(pOwner) {
  if (!pOwner) throw EArgumentNilException("pOwner");
  SetSID(pSID);
}

void TUserPermission::SetSID(const void* pSID) {
  fSID = TSidValue(pSID);
  fAllowedPermissionsElement = fDeniedPermissionsElement = nullptr;
  for (const auto& e : *fOwner) {
    if (!SameSid(e->SID(), fSID.Data())) continue;
    if (e->AccessElementType() == TAccessElementType::aetAccessAllowed)
      fAllowedPermissionsElement = e.get();
    else
      fDeniedPermissionsElement = e.get();
  }
}

TAccessControlElement* TUserPermission::AllowedElement() {
  if (!fAllowedPermissionsElement)
    fAllowedPermissionsElement = fOwner->Add(TAccessElementType::aetAccessAllowed, 0, fSID.Data(), 0);
  return fAllowedPermissionsElement;
}

TAccessControlElement* TUserPermission::DeniedElement() {
  if (!fDeniedPermissionsElement)
    fDeniedPermissionsElement = fOwner->Add(TAccessElementType::aetAccessDenied, 0, fSID.Data(), 0);
  return fDeniedPermissionsElement;
}

// Reading creates nothing, so that looking at the other side of a merge leaves its list as it is.
TAccessRights TUserPermission::AllowedPermissions() const {
  return fAllowedPermissionsElement ? fAllowedPermissionsElement->AccessRights() : 0;
}

TAccessRights TUserPermission::DeniedPermissions() const {
  return fDeniedPermissionsElement ? fDeniedPermissionsElement->AccessRights() : 0;
}

void TUserPermission::SetAllowedPermissions(TAccessRights pRights) {
  if (fDeniedPermissionsElement) fDeniedPermissionsElement->SetAccessRights(fDeniedPermissionsElement->AccessRights() & ~pRights);
  AllowedElement()->SetAccessRights(pRights);
}

void TUserPermission::SetDeniedPermissions(TAccessRights pRights) {
  DeniedElement()->SetAccessRights(pRights & ~AllowedPermissions());
}

void TUserPermission::Merge(TUserPermission* pOtherUser) {
  if (!pOtherUser) return;
  SetDeniedPermissions(DeniedPermissions() | pOtherUser->DeniedPermissions());
  SetAllowedPermissions(AllowedPermissions() | pOtherUser->AllowedPermissions());
  if (fAllowedPermissionsElement && fAllowedPermissionsElement->AccessRights() == 0) {
    fOwner->Remove(fAllowedPermissionsElement);
    fAllowedPermissionsElement = nullptr;
  }
  if (fDeniedPermissionsElement && fDeniedPermissionsElement->AccessRights() == 0) {
    fOwner->Remove(fDeniedPermissionsElement);
    fDeniedPermissionsElement = nullptr;
  }
}

} // namespace kiv
