#include "lib/io/Kiv.Security.Descriptor.h"

#include "lib/io/Kiv.IO.Native.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

namespace kiv {

namespace {

constexpr uint32_t ErrorNotSupported = 50;
constexpr uint32_t DescriptorErrorInvalidParameter = 87;
constexpr uint32_t DescriptorErrorNoneMapped = 1332;
constexpr unsigned PermRead = 4, PermWrite = 2, PermExecute = 1;
constexpr uint8_t InheritableFlags = AceFlag::ObjectInherit | AceFlag::ContainerInherit;

struct TAclDeleter {
  void operator()(void* p) const noexcept { acl_free(p); }
};
using TAclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, TAclDeleter>;

bool NoAclSupport(int pErrno) { return pErrno == ENOTSUP || pErrno == ENOSYS; }

// ---- Reading ------------------------------------------------------------------------------------

struct TPosixEntry {
  acl_tag_t Tag = ACL_UNDEFINED_TAG;
  uint32_t Id = 0;
  unsigned Permissions = 0;
};

std::vector<TPosixEntry> EntriesOf(acl_t pAcl) {
  std::vector<TPosixEntry> entries;
  acl_entry_t entry;
  for (int r = acl_get_entry(pAcl, ACL_FIRST_ENTRY, &entry); r == 1; r = acl_get_entry(pAcl, ACL_NEXT_ENTRY, &entry)) {
    TPosixEntry e;
    acl_get_tag_type(entry, &e.Tag);
    if (e.Tag == ACL_USER || e.Tag == ACL_GROUP) {
      void* q = acl_get_qualifier(entry);
      if (!q) continue;
      e.Id = e.Tag == ACL_USER ? *static_cast<uid_t*>(q) : *static_cast<gid_t*>(q);
      acl_free(q);
    }
    acl_permset_t perms;
    if (acl_get_permset(entry, &perms) == 0) {
      if (acl_get_perm(perms, ACL_READ) == 1) e.Permissions |= PermRead;
      if (acl_get_perm(perms, ACL_WRITE) == 1) e.Permissions |= PermWrite;
      if (acl_get_perm(perms, ACL_EXECUTE) == 1) e.Permissions |= PermExecute;
    }
    entries.push_back(e);
  }
  return entries;
}

// The entries of one POSIX list as allow and deny entries; pDefault marks a folder's default list.
void AppendAces(const std::vector<TPosixEntry>& pEntries, const struct stat& pStat, bool pDefault,
                std::vector<TAce>& pAces) {
  unsigned mask = PermRead | PermWrite | PermExecute;
  for (const TPosixEntry& e : pEntries)
    if (e.Tag == ACL_MASK) mask = e.Permissions;
  uint8_t flags = pDefault ? InheritableFlags | AceFlag::InheritOnly : 0;
  for (const TPosixEntry& e : pEntries) {
    TSidValue sid;
    bool named = false;
    unsigned perms = e.Permissions;
    switch (e.Tag) {
    case ACL_USER_OBJ: sid = pDefault ? WellKnownSid::CreatorOwner() : TSidValue::ForUser(pStat.st_uid); break;
    case ACL_USER:
      // The owner's own entry decides for the owner; a named entry of the owner has no effect.
      if (!pDefault && e.Id == pStat.st_uid) continue;
      sid = TSidValue::ForUser(e.Id);
      named = true;
      perms &= mask;
      break;
    case ACL_GROUP_OBJ:
      sid = pDefault ? WellKnownSid::CreatorGroup() : TSidValue::ForGroup(pStat.st_gid);
      perms &= mask;
      break;
    case ACL_GROUP:
      sid = TSidValue::ForGroup(e.Id);
      named = true;
      perms &= mask;
      break;
    case ACL_OTHER: sid = WellKnownSid::World(); break;
    default: continue;
    }
    if (perms != 0) {
      pAces.push_back(TAce{AceType::AccessAllowed, flags, PermissionsToAccessMask(perms), sid});
    } else if (named) {
      pAces.push_back(TAce{AceType::AccessDenied, flags, AccessMask::FileAllAccess, sid});
    } else if (pDefault) {
      // What new entries of the folder get must stay "nothing", not fall back to the folder's own.
      pAces.push_back(TAce{AceType::AccessAllowed, flags, 0, sid});
    }
  }
}

uint32_t ReadDacl(const TNativePath& pPath, const struct stat& pStat, std::vector<TAce>& pDacl) {
  std::string path = pPath.Reachable();
  TAclHandle access(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!access) {
    if (!NoAclSupport(errno)) return pPath.ErrorOf(errno);
    access.reset(acl_from_mode(pStat.st_mode));
    if (!access) return pPath.ErrorOf(errno);
  }
  pDacl.clear();
  AppendAces(EntriesOf(access.get()), pStat, false, pDacl);
  if (!S_ISDIR(pStat.st_mode)) return 0;
  TAclHandle inheritable(acl_get_file(path.c_str(), ACL_TYPE_DEFAULT));
  if (!inheritable) return NoAclSupport(errno) ? 0 : pPath.ErrorOf(errno);
  std::vector<TAce> defaults;
  AppendAces(EntriesOf(inheritable.get()), pStat, true, defaults);
  // An entry that the folder has alike for itself and for its children is one inherited entry.
  size_t own = pDacl.size();
  for (TAce& d : defaults) {
    bool merged = false;
    for (size_t i = 0; i < own && !merged; ++i) {
      TAce& a = pDacl[i];
      if (a.Flags == 0 && a.Type == d.Type && a.Mask == d.Mask && a.Sid == d.Sid) {
        a.Flags = InheritableFlags;
        merged = true;
      }
    }
    if (!merged) pDacl.push_back(d);
  }
  return 0;
}

// ---- Writing ------------------------------------------------------------------------------------

struct TPrincipal {
  unsigned Allowed = 0;
  unsigned Denied = 0;
  bool Present = false;
  unsigned Permissions() const { return Allowed & ~Denied; }
};

struct TPosixList {
  TPrincipal UserObj, GroupObj, Other;
  std::map<uint32_t, TPrincipal> Users, Groups;
  bool Any() const { return UserObj.Present || GroupObj.Present || Other.Present || !Users.empty() || !Groups.empty(); }
};

// The entry an account goes to; nullptr for an account that the list has no place for (the
// creator SIDs outside a default list). pError 1332 for SIDs this system does not know.
TPrincipal* PrincipalOf(TPosixList& pList, const TSidValue& pSid, const struct stat& pStat, bool pDefault,
                        uint32_t& pError) {
  uint32_t id = 0;
  if (pSid.IsUser(id)) return !pDefault && id == pStat.st_uid ? &pList.UserObj : &pList.Users[id];
  if (pSid.IsGroup(id)) return !pDefault && id == pStat.st_gid ? &pList.GroupObj : &pList.Groups[id];
  if (pSid == WellKnownSid::World()) return &pList.Other;
  if (pSid == WellKnownSid::CreatorOwner()) return pDefault ? &pList.UserObj : nullptr;
  if (pSid == WellKnownSid::CreatorGroup()) return pDefault ? &pList.GroupObj : nullptr;
  pError = pSid.IsEmpty() ? DescriptorErrorInvalidParameter : DescriptorErrorNoneMapped;
  return nullptr;
}

bool AddEntry(acl_t& pAcl, acl_tag_t pTag, const uint32_t* pId, unsigned pPermissions) {
  acl_entry_t entry;
  acl_permset_t perms;
  if (acl_create_entry(&pAcl, &entry) != 0 || acl_set_tag_type(entry, pTag) != 0) return false;
  if (pId && acl_set_qualifier(entry, pId) != 0) return false;
  if (acl_get_permset(entry, &perms) != 0 || acl_clear_perms(perms) != 0) return false;
  if ((pPermissions & PermRead) && acl_add_perm(perms, ACL_READ) != 0) return false;
  if ((pPermissions & PermWrite) && acl_add_perm(perms, ACL_WRITE) != 0) return false;
  if ((pPermissions & PermExecute) && acl_add_perm(perms, ACL_EXECUTE) != 0) return false;
  return acl_set_permset(entry, perms) == 0;
}

// A missing owner, group or other entry takes pFallback's (the folder's own list for a default
// list, as setfacl fills it) or no permissions.
TAclHandle BuildAcl(const TPosixList& pList, const TPosixList* pFallback) {
  auto base = [pFallback](const TPrincipal& p, const TPrincipal TPosixList::*pMember) {
    if (p.Present || !pFallback) return p.Permissions();
    return (pFallback->*pMember).Permissions();
  };
  acl_t acl = acl_init(static_cast<int>(4 + pList.Users.size() + pList.Groups.size()));
  if (!acl) return nullptr;
  // Adding entries may move the list, so it is owned only once it is complete.
  bool ok = AddEntry(acl, ACL_USER_OBJ, nullptr, base(pList.UserObj, &TPosixList::UserObj));
  for (const auto& [uid, p] : pList.Users) ok = ok && AddEntry(acl, ACL_USER, &uid, p.Permissions());
  ok = ok && AddEntry(acl, ACL_GROUP_OBJ, nullptr, base(pList.GroupObj, &TPosixList::GroupObj));
  for (const auto& [gid, p] : pList.Groups) ok = ok && AddEntry(acl, ACL_GROUP, &gid, p.Permissions());
  ok = ok && AddEntry(acl, ACL_OTHER, nullptr, base(pList.Other, &TPosixList::Other));
  if (ok && (!pList.Users.empty() || !pList.Groups.empty())) ok = acl_calc_mask(&acl) == 0;
  TAclHandle handle(acl);
  if (!ok) return nullptr;
  return handle;
}

uint32_t WriteDacl(const TNativePath& pPath, const struct stat& pStat, const std::vector<TAce>& pDacl) {
  bool folder = S_ISDIR(pStat.st_mode);
  TPosixList access, inheritable;
  for (const TAce& ace : pDacl) {
    if (ace.Type != AceType::AccessAllowed && ace.Type != AceType::AccessDenied) continue;
    bool forSelf = !(ace.Flags & AceFlag::InheritOnly);
    bool forChildren = folder && (ace.Flags & InheritableFlags);
    unsigned perms = AccessMaskToPermissions(ace.Mask);
    for (int pass = 0; pass < 2; ++pass) {
      bool isDefault = pass == 1;
      if (isDefault ? !forChildren : !forSelf) continue;
      uint32_t error = 0;
      TPrincipal* p = PrincipalOf(isDefault ? inheritable : access, ace.Sid, pStat, isDefault, error);
      if (error) return error;
      if (!p) continue;
      (ace.Type == AceType::AccessAllowed ? p->Allowed : p->Denied) |= perms;
      p->Present = true;
    }
  }

  std::string path = pPath.Reachable();
  TAclHandle acl = BuildAcl(access, nullptr);
  if (!acl) return pPath.ErrorOf(errno);
  if (acl_valid(acl.get()) != 0) return DescriptorErrorInvalidParameter;
  if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.get()) != 0) {
    if (!NoAclSupport(errno)) return pPath.ErrorOf(errno);
    mode_t mode = 0;
    if (acl_equiv_mode(acl.get(), &mode) != 0) return ErrorNotSupported;
    if (fchmodat(pPath.Dir(), pPath.Name(), (pStat.st_mode & 07000) | mode, 0) != 0) return pPath.ErrorOf(errno);
  }
  if (!folder) return 0;
  if (!inheritable.Any()) {
    if (acl_delete_def_file(path.c_str()) != 0 && !NoAclSupport(errno) && errno != ENODATA)
      return pPath.ErrorOf(errno);
    return 0;
  }
  TAclHandle defaults = BuildAcl(inheritable, &access);
  if (!defaults) return pPath.ErrorOf(errno);
  if (acl_valid(defaults.get()) != 0) return DescriptorErrorInvalidParameter;
  if (acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, defaults.get()) != 0)
    return NoAclSupport(errno) ? ErrorNotSupported : pPath.ErrorOf(errno);
  return 0;
}

} // namespace

uint32_t PermissionsToAccessMask(unsigned pPermissions) noexcept {
  pPermissions &= PermRead | PermWrite | PermExecute;
  if (pPermissions == (PermRead | PermWrite | PermExecute)) return AccessMask::FileAllAccess;
  uint32_t mask = 0;
  if (pPermissions & PermRead) mask |= AccessMask::FileGenericRead;
  if (pPermissions & PermWrite) mask |= AccessMask::FileGenericWrite;
  if (pPermissions & PermExecute) mask |= AccessMask::FileGenericExecute;
  return mask;
}

unsigned AccessMaskToPermissions(uint32_t pMask) noexcept {
  using namespace AccessMask;
  unsigned perms = 0;
  if (pMask & (ReadData | GenericRead | GenericAll)) perms |= PermRead;
  if (pMask & (WriteData | AppendData | GenericWrite | GenericAll)) perms |= PermWrite;
  if (pMask & (Execute | GenericExecute | GenericAll)) perms |= PermExecute;
  return perms;
}

uint32_t GetFileSecurityDescriptor(std::string_view pPath, uint32_t pInformation, TSecurityDescriptor& pDescriptor) {
  pDescriptor = TSecurityDescriptor();
  TNativePath path(pPath);
  if (!path.IsValid()) return path.Error();
  struct stat st {};
  if (fstatat(path.Dir(), path.Name(), &st, 0) != 0) return path.ErrorOf(errno);
  if (pInformation & SecurityInformation::Owner) pDescriptor.Owner = TSidValue::ForUser(st.st_uid);
  if (pInformation & SecurityInformation::Group) pDescriptor.Group = TSidValue::ForGroup(st.st_gid);
  if (pInformation & SecurityInformation::Dacl) {
    if (uint32_t rc = ReadDacl(path, st, pDescriptor.Dacl)) return rc;
    pDescriptor.DaclPresent = true;
  }
  return 0;
}

uint32_t SetFileSecurityDescriptor(std::string_view pPath, uint32_t pInformation,
                                   const TSecurityDescriptor& pDescriptor) {
  TNativePath path(pPath);
  if (!path.IsValid()) return path.Error();
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  uint32_t id = 0;
  if (pInformation & SecurityInformation::Owner) {
    if (!pDescriptor.Owner.IsUser(id)) return pDescriptor.Owner.IsEmpty() ? DescriptorErrorInvalidParameter : DescriptorErrorNoneMapped;
    uid = id;
  }
  if (pInformation & SecurityInformation::Group) {
    if (!pDescriptor.Group.IsGroup(id)) return pDescriptor.Group.IsEmpty() ? DescriptorErrorInvalidParameter : DescriptorErrorNoneMapped;
    gid = id;
  }
  if ((pInformation & (SecurityInformation::Owner | SecurityInformation::Group)) &&
      fchownat(path.Dir(), path.Name(), uid, gid, 0) != 0)
    return path.ErrorOf(errno);
  if (!(pInformation & SecurityInformation::Dacl)) return 0;
  // Read after a change of owner: the owner's entry is the new owner's.
  struct stat st {};
  if (fstatat(path.Dir(), path.Name(), &st, 0) != 0) return path.ErrorOf(errno);
  // A descriptor without a list is written as an empty one: nobody, never everybody, gets access.
  return WriteDacl(path, st, pDescriptor.Dacl);
}

} // namespace kiv
