// The access list, owner and group of files and folders: reading, changing and writing them, the
// texts that show them, the merging of lists and the permission operations on paths.
//
// An object reads each part of its security once and keeps it; the list is changed in memory
// and written by ApplyAccessControlList and the setters. Objects are used by one thread at a time.
// How the entries map to the file system's permissions is told in Kiv.Security.Descriptor.h.
#pragma once

#include "lib/io/Kiv.Security.Descriptor.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

// One access right as its bit position in the access mask, and a set of them as the mask itself.
using TAccessRight = uint8_t;
using TAccessRights = uint32_t;
// The entry flags; the low byte is an entry's flag byte (AceFlag).
using TInheritance = uint32_t;

enum class TAccessElementType : uint8_t { aetAccessAllowed, aetAccessDenied, aetNoEffectiveAccess };
using TAccessElementTypes = TFlagSet<TAccessElementType>;
enum class TPrivilegeRelation : uint8_t { prEqual, prHigher, prLower, prDifferent };
// Which entries a text shows.
enum class TAclInheritance : uint8_t { aiAll, aiInheritedOnly, aiNonInheritedOnly };
enum class TAclStringFormat : uint8_t { UnixEnhanced, BitVector };

// How rights are written in texts, process-wide; UnixEnhanced.
TAclStringFormat GetAclStringFormat() noexcept;
void SetAclStringFormat(TAclStringFormat pFormat) noexcept;

// Display names; the empty text for a bit without a name.
struct TAccessRightHelper {
  static std::string ToString(TAccessRight pRight);
};
struct TAccessElementTypeHelper {
  static std::string ToString(TAccessElementType pType);
};
struct TAclInheritanceHelper {
  static std::string ToString(TAclInheritance pInheritance);
};

// The prefix and r, w, x for bits 0, 1 and 5 ("+r+x").
std::string AccessRightsToText(TAccessRights pRights, std::string_view pPrefix);
// All standard file rights (0x1F01FF), or exactly GENERIC_ALL.
bool IsFullAccess(TAccessRights pRights) noexcept;

class TAccessControlList;
class TObjectWithSecurity;

class TAccessControlElement {
public:
  TAccessControlElement(TAccessControlList* pOwner, TAccessElementType pType, TAccessRights pRights,
                        const TSIDEx& pSID, TInheritance pInherit);
  TAccessControlElement(TAccessControlList* pOwner, TAccessElementType pType, TAccessRights pRights,
                        const void* pSID, TInheritance pInherit);
  // A copy of pSource that belongs to pOwner.
  TAccessControlElement(TAccessControlList* pOwner, const TAccessControlElement& pSource);
  ~TAccessControlElement();
  TAccessControlElement(const TAccessControlElement&) = delete;
  TAccessControlElement& operator=(const TAccessControlElement&) = delete;

  TInheritance Inheritance() const noexcept { return fInheritance; }
  const void* SID() const noexcept { return fSID.fSID; }
  TAccessElementType AccessElementType() const noexcept { return fAccessElementType; }
  void SetAccessElementType(TAccessElementType pType) noexcept { fAccessElementType = pType; }
  TAccessRights AccessRights() const noexcept { return fAccessRights; }
  void SetAccessRights(TAccessRights pRights) noexcept { fAccessRights = pRights; }
  TAccessControlList* Owner() const noexcept { return fOwner; }

  // Same rights, type, SID and inherited flag.
  bool Equals(const TAccessControlElement* pACE) const;
  // prHigher: this element grants more, or denies less, than pCompare.
  TPrivilegeRelation ComparePrivileges(const TAccessControlElement* pCompare) const;
  bool IsInherited() const noexcept { return (fInheritance & AceFlag::Inherited) != 0; }
  // Object and container inherit, inherited (19).
  void SetDirectoryDefaultInheritance() noexcept { fInheritance = 19; }
  // Resolved on the remote system of the list's object (locally for a list of no object).
  TLogonName LogonName();

private:
  TInheritance fInheritance;
  TSIDEx fSID;
  TAccessElementType fAccessElementType;
  TAccessRights fAccessRights;
  TAccessControlList* fOwner;
};

// A list of elements that owns them, in list order.
class TAccessControlList {
public:
  explicit TAccessControlList(TObjectWithSecurity* pOwner = nullptr) : fOwner(pOwner) {}
  TAccessControlList(const TAccessControlList&) = delete;
  TAccessControlList& operator=(const TAccessControlList&) = delete;

  // The object had a list when it was read.
  bool Present() const noexcept { return fPresent; }
  void SetPresent(bool pPresent) noexcept { fPresent = pPresent; }
  TObjectWithSecurity* Owner() const noexcept { return fOwner; }

  int Count() const noexcept { return static_cast<int>(fItems.size()); }
  TAccessControlElement* operator[](int pIndex) const { return fItems.at(static_cast<size_t>(pIndex)).get(); }
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }
  // Appends a new element of this list.
  TAccessControlElement* Add(TAccessElementType pType, TAccessRights pRights, const void* pSID, TInheritance pInherit);
  // Appends a copy of an element of any list.
  TAccessControlElement* AddCopy(const TAccessControlElement& pSource);
  void Delete(int pIndex);
  // Deletes the element when it belongs to this list.
  void Remove(const TAccessControlElement* pElement);
  void Clear() { fItems.clear(); }

  // The first element whose account name (ToString of LogonName) equals the text ignoring case.
  TAccessControlElement* Find(std::string_view pOwnerGroupName);
  // The first element of that SID.
  TAccessControlElement* FindSid(const void* pSID) const;
  // Both lists hold the same elements, in any order.
  bool Equals(const TAccessControlList* pACL) const;
  // From the last element down: an element that equals one before it is deleted.
  void RemoveDuplicates();
  // Takes the entries of pForeignACL that grant more than the entries of the same account here.
  void MergeInto(TAccessControlList* pForeignACL);
  // Elements without flags, then flagged ones, then inherited ones; deny elements first in each
  // group; otherwise the order is kept.
  void SortCanonical();

  std::string ToString(TAclInheritance pShow, std::string_view pSeparator);
  std::string ToString();

  // The destination gets the list of the source. False when either cannot be read or written.
  static bool CopyAccessControlList(std::string_view pSource, std::string_view pDestination);

private:
  bool fPresent = false;
  TObjectWithSecurity* fOwner;
  std::vector<std::unique_ptr<TAccessControlElement>> fItems;
};

class TObjectWithSecurity {
public:
  TObjectWithSecurity() = default;
  TObjectWithSecurity(const TObjectWithSecurity&) = delete;
  TObjectWithSecurity& operator=(const TObjectWithSecurity&) = delete;
  virtual ~TObjectWithSecurity();

  // "No information" when the object has no owner (group).
  virtual std::string Owner();
  virtual void SetOwner(const void* pSID) = 0;
  virtual void SetOwnerName(std::string_view pOwner) = 0;
  virtual std::string Group();
  virtual void SetGroupSID(const void* pSID) = 0;
  virtual void SetGroupName(std::string_view pGroup) = 0;
  // nullptr when the object has none; EOSError when it cannot be read.
  const void* OwnerSID();
  const void* GroupSID();
  // Read on first request; EOSError when it cannot be read.
  virtual TAccessControlList* AccessControlList();
  // Takes copies of the elements of pList and writes them.
  virtual void SetAccessControlList(TAccessControlList* pList);
  const std::string& RemoteSystemName() const noexcept { return fRemoteSystemName; }
  // Drops everything read so far; the server of a UNC path, else the text as given.
  void SetRemoteSystemName(std::string_view pName);

  // Writes the list in canonical order. An empty list is written as an empty one (nobody has
  // access), never as no list at all.
  void ApplyAccessControlList();
  // A structure in TSecurity memory (the caller releases it) with the kept descriptor of the list.
  bool GetSecurityAttributes(TSecurityAttributes*& pSecAttributes);
  // Same owner, group and list.
  bool Equals(TObjectWithSecurity* pObject);
  // The list's text; the message of an error that kept it from being read.
  std::string ToString(TAclInheritance pInheritance, std::string_view pSeparator);

protected:
  // Reads the part pInformation (SecurityInformation) into pDescriptor; EOSError on failure.
  virtual void ReadSecurityDescriptor(uint32_t pInformation, std::unique_ptr<TSecurityDescriptor>& pDescriptor) = 0;
  virtual void WriteSecurityDescriptor(uint32_t pInformation, const TSecurityDescriptor& pDescriptor) = 0;
  // Forgets what was read, so it is read again on the next request.
  void ReleaseDescriptors();
  void FreeAccessControlList() { fAccessControlList.reset(); }

  std::string fRemoteSystemName;
  std::unique_ptr<TAccessControlList> fAccessControlList;
  // No operation fills it on this platform.
  std::unique_ptr<TAccessControlList> fSystemAccessControlList;
  std::unique_ptr<TSecurityDescriptor> fOwnerSecurityDescriptor;
  std::unique_ptr<TSecurityDescriptor> fGroupSecurityDescriptor;
  std::unique_ptr<TSecurityDescriptor> fDACLSecurityDescriptor;
};

class TFileSecurity : public TObjectWithSecurity {
public:
  explicit TFileSecurity(std::string_view pFilePath);

  const std::string& FilePath() const noexcept { return fFilePath; }
  // Keeps what was read of the descriptors but reads the list again.
  void SetFilePath(std::string_view pFilePath);

  void SetOwner(const void* pSID) override;
  void SetOwnerName(std::string_view pOwner) override;
  void SetGroupSID(const void* pSID) override;
  void SetGroupName(std::string_view pGroup) override;

  // The list text of a path.
  static std::string GetPermissions(std::string_view pFullPath, TAclInheritance pInheritance = TAclInheritance::aiAll,
                                    std::string_view pSeparator = {});
  // The destination's list takes what the sources grant more; EInvalidArgumentValue for no sources.
  static void MergePermissions(std::string_view pDestinationPath, const std::vector<std::string>& pSourcePaths);
  static void MergePermissions(std::string_view pDestinationPath, std::string_view pSourcePath);
  // The account gets full access to the path (and, for a folder, its new entries) in place of
  // its own entries.
  static void GrantFullAccessPermissions(std::string_view pFullPath, const void* pUserSID);
  // Adds rights for a user (the logged-on user for an empty name); true when they were written.
  static bool SetUserAccessRights(std::string_view pFullPath, TAccessRights pRights, std::string_view pUserName);
  // Everyone gets read, write, execute and delete. With pRecursive the files and subfolders
  // directly in a folder too; symbolic links are never followed there.
  static bool SetEveryoneRWEDAccessToFileOrFolder(std::string_view pFilePath, bool pRecursive, bool pInherited);

protected:
  void ReadSecurityDescriptor(uint32_t pInformation, std::unique_ptr<TSecurityDescriptor>& pDescriptor) override;
  void WriteSecurityDescriptor(uint32_t pInformation, const TSecurityDescriptor& pDescriptor) override;

private:
  std::string fFilePath;
};

// The rights of one account: what it is allowed and what it is denied.
struct TConsolidatedAccessControlRight {
  TAccessRights AccessAllowedRights = 0;
  TAccessRights AccessDeniedRights = 0;

  TConsolidatedAccessControlRight() = default;
  TConsolidatedAccessControlRight(TAccessRights pAllowed, TAccessRights pDenied)
      : AccessAllowedRights(pAllowed), AccessDeniedRights(pDenied) {}
  // EUnknownEnumException for an element of no effective access.
  TConsolidatedAccessControlRight(const TAccessControlElement& pElement);

  // Allowed: both allowed less what pRight denies; denied: both denied.
  TConsolidatedAccessControlRight operator+(const TConsolidatedAccessControlRight& pRight) const;
  void Combine(const TConsolidatedAccessControlRight& pOther) { *this = *this + pOther; }
  // EInvalidOperation when both kinds of rights are set.
  TAccessElementType AccessElementType() const;
  // "full", or the denied rights with "-" and the effective ones with "+".
  std::string ToString() const;
};

// The rights of every account of a list, by account name.
class TConsolidatedAccessControlList {
public:
  TConsolidatedAccessControlList(TAccessControlList* pAccessControlList, TAclInheritance pInheritanceType);

  int Count() const noexcept { return static_cast<int>(fItems.size()); }
  bool TryGetValue(const std::string& pName, TConsolidatedAccessControlRight& pRight) const;
  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

private:
  std::unordered_map<std::string, TConsolidatedAccessControlRight> fItems;
};

// A permission that the user configures for an operation.
struct TPermissionSetting {
  std::string Username;
  TAclInheritance Inheritance = TAclInheritance::aiAll;
  TAccessRights AccessRights = 0;

  static TPermissionSetting Create(std::string_view pUsername, TAclInheritance pInheritance,
                                   TAccessRights pAccessRights);
  // "name: [right, right]" and " (inheritance)" unless aiAll.
  std::string ToString() const;
};

// The allowed and the denied element of one SID within one list; lives for one merge step.
class TUserPermission {
public:
  TUserPermission(TAccessControlList* pOwner, const void* pSID);

  const void* SID() const noexcept { return fSID.Data(); }
  void SetSID(const void* pSID);
  TAccessRights AllowedPermissions() const;
  // Takes the rights out of the denied ones, then sets them.
  void SetAllowedPermissions(TAccessRights pRights);
  TAccessRights DeniedPermissions() const;
  // The rights less the allowed ones.
  void SetDeniedPermissions(TAccessRights pRights);
  // Both kinds united, allowed rights winning; elements left without rights leave the list.
  void Merge(TUserPermission* pOtherUser);

private:
  TAccessControlElement* AllowedElement();
  TAccessControlElement* DeniedElement();

  // A copy, so that it outlives the elements it was taken from.
  TSidValue fSID;
  TAccessControlElement* fAllowedPermissionsElement = nullptr;
  TAccessControlElement* fDeniedPermissionsElement = nullptr;
  TAccessControlList* fOwner;
};

} // namespace kiv
