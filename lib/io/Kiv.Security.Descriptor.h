// The security of a file as the rest of the program sees it: an owner, a group and an access list
// of allow and deny entries with access masks and inheritance flags. The file system keeps it as
// owner and group ids, mode bits and POSIX access lists; this unit translates between the two.
//
// Reading: the entries of the access list (owner, named users, owning group, named groups, other
// as Everyone) become allow entries with the masks of their r, w and x permissions, limited by the
// list's mask; a named user or group without any permission becomes a deny entry of all file
// rights, so that it keeps excluding the account. Owner, group and other without permissions give
// no entry, and a named entry of the owner (which the owner's own entry overrides) none either.
// A folder's default list becomes inheritable entries, its owner and owning-group entries as
// CREATOR OWNER and CREATOR GROUP, its base entries kept even without permissions; an entry found
// alike in both lists is one entry that applies to the folder and is inherited.
//
// Writing: the entries of each account are folded (allowed rights less denied rights; POSIX lists
// keep no deny entries, so a deny narrows only the account's own entry), r, w and x taken from the
// masks; missing owner, group or other entries have no permissions. An entry inherited by
// children only goes to a folder's default list; one that also applies to the folder to both,
// and a default list's missing owner, group and other entries come from the folder's own list
// (as setfacl fills them).
// SIDs that are no user or group of this system, nor Everyone or the creator SIDs, cannot be
// written (1332). Where the file system keeps no access lists only lists that the mode bits can
// express are written (50 otherwise).
#pragma once

#include "lib/io/Kiv.Security.User.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv {

// The parts of a descriptor that a call reads or writes.
namespace SecurityInformation {
constexpr uint32_t Owner = 1, Group = 2, Dacl = 4;
}

namespace AceType {
constexpr uint8_t AccessAllowed = 0, AccessDenied = 1, SystemAudit = 2, SystemAlarm = 3, AccessAllowedObject = 5;
}

// The bits of an entry's flag byte.
namespace AceFlag {
constexpr uint8_t ObjectInherit = 0x1, ContainerInherit = 0x2, NoPropagateInherit = 0x4, InheritOnly = 0x8,
                  Inherited = 0x10;
}

// Access-mask bits and the combinations this platform reads permissions as.
namespace AccessMask {
constexpr uint32_t ReadData = 0x1, WriteData = 0x2, AppendData = 0x4, ReadEa = 0x8, WriteEa = 0x10, Execute = 0x20,
                   DeleteChild = 0x40, ReadAttributes = 0x80, WriteAttributes = 0x100, Delete = 0x10000,
                   ReadControl = 0x20000, WriteDac = 0x40000, WriteOwner = 0x80000, Synchronize = 0x100000,
                   GenericAll = 0x10000000, GenericExecute = 0x20000000, GenericWrite = 0x40000000,
                   GenericRead = 0x80000000u;
constexpr uint32_t FileGenericRead = ReadControl | Synchronize | ReadData | ReadAttributes | ReadEa;
constexpr uint32_t FileGenericWrite = ReadControl | Synchronize | WriteData | WriteAttributes | WriteEa | AppendData;
constexpr uint32_t FileGenericExecute = ReadControl | Synchronize | Execute | ReadAttributes;
constexpr uint32_t FileAllAccess = 0x1F01FF;
} // namespace AccessMask

// POSIX permission bits (4 read, 2 write, 1 execute) to an access mask and back. rwx together is
// full control.
uint32_t PermissionsToAccessMask(unsigned pPermissions) noexcept;
unsigned AccessMaskToPermissions(uint32_t pMask) noexcept;

struct TAce {
  uint8_t Type = AceType::AccessAllowed;
  uint8_t Flags = 0;
  uint32_t Mask = 0;
  TSidValue Sid;
  bool operator==(const TAce&) const = default;
};

struct TSecurityDescriptor {
  TSidValue Owner;
  TSidValue Group;
  // False: the object has no access list at all.
  bool DaclPresent = false;
  std::vector<TAce> Dacl;
};

// What folder creation receives to give a new folder the security of another one; lives in
// TSecurity memory, the descriptor belongs to the object that handed it out.
struct TSecurityAttributes {
  uint32_t Length = 0;
  const TSecurityDescriptor* SecurityDescriptor = nullptr;
  bool InheritHandle = false;
};

// 0 or the error. Only the parts named by pInformation are read (links are followed).
uint32_t GetFileSecurityDescriptor(std::string_view pPath, uint32_t pInformation, TSecurityDescriptor& pDescriptor);
// 0 or the error. Only the parts named by pInformation are written (links are followed).
uint32_t SetFileSecurityDescriptor(std::string_view pPath, uint32_t pInformation,
                                   const TSecurityDescriptor& pDescriptor);

} // namespace kiv
