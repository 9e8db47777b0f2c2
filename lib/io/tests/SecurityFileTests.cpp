// Security of real files: owners, groups and POSIX lists read, written and shown as permission
// texts, compared with stat and getfacl; the permission operations on paths.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Security.AccessControl.h"
#include "lib/io/tests/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kiv {
namespace {

using testing::AclText;
using testing::GidOf;
using testing::OtherId;
using testing::RunTool;
using testing::SetAclText;
using testing::ToolExists;
using testing::UidOf;

std::string PermText(unsigned pPerms) {
  return std::string(pPerms & 4 ? "r" : "-") + (pPerms & 2 ? "w" : "-") + (pPerms & 1 ? "x" : "-");
}

// getfacl's entries of the access list with their effective permissions, as "user:NAME:rwx",
// "group:NAME:rwx" and "other::rwx"; the owner's and the owning group's names filled in, the
// mask and entries of base classes without permissions left out.
std::vector<std::string> GetfaclView(const std::string& pPath) {
  std::istringstream out(RunTool("getfacl -p '" + pPath + "'"));
  std::string line, owner, group;
  std::vector<std::string> view;
  while (std::getline(out, line)) {
    if (line.rfind("# owner: ", 0) == 0) owner = line.substr(9);
    if (line.rfind("# group: ", 0) == 0) group = line.substr(9);
    if (line.empty() || line[0] == '#' || line.rfind("default:", 0) == 0) continue;
    std::string entry = line.substr(0, line.find_first_of("\t#"));
    size_t a = entry.find(':'), b = entry.find(':', a + 1);
    std::string tag = entry.substr(0, a), name = entry.substr(a + 1, b - a - 1), perms = entry.substr(b + 1);
    if (size_t e = line.find("#effective:"); e != std::string::npos) perms = line.substr(e + 11, 3);
    if (tag == "mask" || (name.empty() && perms == "---")) continue;
    if (name.empty() && tag == "user") name = owner;
    if (name.empty() && tag == "group") name = group;
    view.push_back(tag + ":" + name + ":" + perms);
  }
  std::sort(view.begin(), view.end());
  return view;
}

// The same view of the list that the program reads; a deny entry stands for an entry without
// permissions.
std::vector<std::string> ListView(TAccessControlList* pList) {
  std::vector<std::string> view;
  for (const auto& e : *pList) {
    if (e->Inheritance() & AceFlag::InheritOnly) continue;
    TSidValue sid(e->SID());
    uint32_t id = 0;
    std::string tag = sid.IsUser(id) ? "user" : sid.IsGroup(id) ? "group" : "other";
    std::string name = tag == "other" ? "" : e->LogonName().Name;
    unsigned perms = e->AccessElementType() == TAccessElementType::aetAccessAllowed
                         ? AccessMaskToPermissions(e->AccessRights())
                         : 0;
    view.push_back(tag + ":" + name + ":" + PermText(perms));
  }
  std::sort(view.begin(), view.end());
  return view;
}

class SecurityFiles : public testing::TSecurityFolderTest {
protected:
  void Own(const std::string& pPath, const char* pUser, const char* pGroup) {
    ASSERT_EQ(chown(pPath.c_str(), *UidOf(pUser), *GidOf(pGroup)), 0) << pPath;
  }
  bool HaveAccounts() {
    return UidOf("daemon") && UidOf("bin") && UidOf("nobody") && GidOf("daemon") && GidOf("bin") && GidOf("nogroup");
  }
};

TEST_F(SecurityFiles, OwnersListsAndTextsMatchStatAndGetfacl) {
  KIV_REQUIRE_ROOT();
  KIV_REQUIRE_ACLS();
  if (!HaveAccounts() || !ToolExists("getfacl")) GTEST_SKIP() << "needs the accounts daemon, bin, nobody and getfacl";

  struct TFixture {
    std::string Path;
    std::string Text;
  };
  std::vector<TFixture> fixtures;
  std::string a = MakeFile("a", 0644);
  fixtures.push_back({a, "Everyone: +r | Unix Group\\root: +r | Unix User\\root: +r+w"});
  std::string b = MakeFile("b", 0750);
  Own(b, "daemon", "bin");
  fixtures.push_back({b, "bin: +r+x | daemon: full"});
  std::string c = MakeFile("c", 0604);
  Own(c, "bin", "daemon");
  ASSERT_TRUE(SetAclText(c, "u::rw-,u:nobody:rwx,g::---,g:nogroup:r--,m::r-x,o::r--"));
  fixtures.push_back({c, "bin: +r+w | Everyone: +r | nobody: +r+x | nogroup: +r"});
  std::string d = MakeFile("d", 0);
  Own(d, "nobody", "nogroup");
  ASSERT_TRUE(SetAclText(d, "u::---,u:daemon:---,g::---,m::---,o::---"));
  fixtures.push_back({d, "daemon: -r-w-x"});
  std::string e = MakeFolder("e", 0755);
  ASSERT_TRUE(SetAclText(e, "u::rwx,u:bin:r-x,g::r-x,m::r-x,o::---", ACL_TYPE_DEFAULT));
  fixtures.push_back({e, "Everyone: +r+x | Unix Group\\root: +r+x | Unix User\\root: full"});
  std::string empty = MakeFile("empty", 0);
  fixtures.push_back({empty, "Everyone: -r-w-x"});

  for (const TFixture& f : fixtures) {
    SCOPED_TRACE(f.Path);
    TFileSecurity security(f.Path);
    std::string owner, group;
    std::istringstream(RunTool("stat -c '%U %G' '" + f.Path + "'")) >> owner >> group;
    EXPECT_EQ(security.Owner(), owner);
    EXPECT_EQ(security.Group(), group);
    struct stat st {};
    ASSERT_EQ(stat(f.Path.c_str(), &st), 0);
    EXPECT_EQ(TSID2Username::GetLogonNameForUid(st.st_uid).Name, owner);
    EXPECT_EQ(TSID2Username::GetLogonNameForGid(st.st_gid).Name, group);
    EXPECT_EQ(SidToString(security.OwnerSID()), "S-1-22-1-" + std::to_string(st.st_uid));

    EXPECT_EQ(ListView(security.AccessControlList()), GetfaclView(f.Path));
    EXPECT_EQ(security.ToString(TAclInheritance::aiAll, {}), f.Text);
    EXPECT_EQ(TFileSecurity::GetPermissions(f.Path), f.Text);
    // Nothing is inherited on this platform: the entries of a file are its own.
    bool nobody = f.Text == "Everyone: -r-w-x";
    EXPECT_EQ(TFileSecurity::GetPermissions(f.Path, TAclInheritance::aiInheritedOnly), nobody ? f.Text : "");
  }
}

TEST_F(SecurityFiles, FoldersDefaultListIsReadAsInheritableEntries) {
  KIV_REQUIRE_ACLS();
  std::string folder = MakeFolder("f", 0750);
  std::string other = OtherId(0);
  ASSERT_TRUE(SetAclText(folder, "u::rwx,u:" + other + ":r-x,g::r-x,m::r-x,o::---"));
  ASSERT_TRUE(SetAclText(folder, "u::rwx,u:" + other + ":r-x,g::---,m::r-x,o::---", ACL_TYPE_DEFAULT));
  TFileSecurity security(folder);
  TAccessControlList* list = security.AccessControlList();
  struct {
    TSidValue Sid;
    uint8_t Flags;
    uint32_t Mask;
  } expected[] = {
      {TSidValue::ForUser(geteuid()), 0, AccessMask::FileAllAccess},
      {TSidValue::ForGroup(getegid()), 0, PermissionsToAccessMask(5)},
      {WellKnownSid::CreatorOwner(), 0x0B, AccessMask::FileAllAccess},
      {WellKnownSid::CreatorGroup(), 0x0B, 0}, // new entries get nothing, not the folder's rights
      {WellKnownSid::World(), 0x0B, 0},
  };
  // The named entry is alike in both lists: one entry for the folder and its children.
  TAccessControlElement* named = list->FindSid(TSidValue::ForUser(std::stoul(other)).Data());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->Inheritance(), 3u);
  EXPECT_EQ(named->AccessRights(), PermissionsToAccessMask(5));
  EXPECT_EQ(list->Count(), 6);
  for (const auto& x : expected) {
    bool found = false;
    for (const auto& el : *list)
      found = found || (TSidValue(el->SID()) == x.Sid && el->Inheritance() == x.Flags && el->AccessRights() == x.Mask);
    EXPECT_TRUE(found) << x.Sid.ToString();
  }

  // Written back unchanged, both lists stay as they were.
  std::string access = AclText(folder), defaults = AclText(folder, ACL_TYPE_DEFAULT);
  security.ApplyAccessControlList();
  EXPECT_EQ(AclText(folder), access);
  EXPECT_EQ(AclText(folder, ACL_TYPE_DEFAULT), defaults);
}

TEST_F(SecurityFiles, WritingBackKeepsTheEffectivePermissions) {
  KIV_REQUIRE_ACLS();
  if (!ToolExists("getfacl")) GTEST_SKIP() << "needs getfacl";
  std::string file = MakeFile("w", 0640);
  std::string a = OtherId(0), b = OtherId(1);
  ASSERT_TRUE(SetAclText(file, "u::rw-,u:" + a + ":rwx,u:" + b + ":---,g::r--,g:" + a + ":rw-,m::r-x,o::--x"));
  std::vector<std::string> before = GetfaclView(file);
  TFileSecurity(file).ApplyAccessControlList();
  EXPECT_EQ(GetfaclView(file), before);
}

TEST_F(SecurityFiles, AnEmptyListIsWrittenAsNobody) {
  std::string file = MakeFile("e", 0777);
  TFileSecurity security(file);
  security.AccessControlList()->Clear();
  security.ApplyAccessControlList();
  EXPECT_EQ(ModeOf(file), 0u);
  EXPECT_EQ(TFileSecurity::GetPermissions(file), "Everyone: -r-w-x");
}

TEST_F(SecurityFiles, ListsWithAccountsOfNoPlaceAreRefused) {
  std::string file = MakeFile("r", 0640);
  TFileSecurity security(file);
  security.AccessControlList()->Add(TAccessElementType::aetAccessAllowed, AccessMask::GenericAll,
                                     WellKnownSid::LocalSystem().Data(), 0);
  try {
    security.ApplyAccessControlList();
    FAIL() << "no exception";
  } catch (EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 1332u);
  }
  EXPECT_EQ(ModeOf(file), 0640u);
}

TEST_F(SecurityFiles, OwnerAndGroupSetters) {
  KIV_REQUIRE_ROOT();
  if (!HaveAccounts()) GTEST_SKIP();
  std::string file = MakeFile("o", 0640);
  TFileSecurity security(file);
  security.SetOwnerName("daemon");
  security.SetGroupName("Unix Group\\bin");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, *UidOf("daemon"));
  EXPECT_EQ(st.st_gid, *GidOf("bin"));
  EXPECT_EQ(TFileSecurity(file).Owner(), "daemon");
  // The owner's entry now belongs to the new owner.
  EXPECT_EQ(security.ToString(TAclInheritance::aiAll, {}), "bin: +r | daemon: +r+w");

  for (const TSidValue& wrong : {TSidValue::ForGroup(0), WellKnownSid::World()}) {
    try {
      security.SetOwner(wrong.Data());
      FAIL() << "no exception";
    } catch (EOSError& e) {
      EXPECT_EQ(e.ErrorCode, 1332u);
    }
  }
  EXPECT_THROW(security.SetGroupSID(TSidValue::ForUser(0).Data()), EOSError);
  EXPECT_THROW(security.SetOwnerName("no-such-account-kiv"), EOSError);
}

TEST_F(SecurityFiles, ReadErrors) {
  TFileSecurity missing(P("missing"));
  EXPECT_THROW(missing.AccessControlList(), EOSError);
  EXPECT_EQ(missing.ToString(TAclInheritance::aiAll, {}), "No such file or directory");
  try {
    TFileSecurity("C:\\Windows").OwnerSID();
    FAIL() << "no exception";
  } catch (EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 3u);
  }
  std::string file = MakeFile("x", 0600);
  TFileSecurity a(file), b(file);
  EXPECT_TRUE(a.Equals(&b));
  chmod(file.c_str(), 0640);
  TFileSecurity c(file);
  EXPECT_FALSE(a.Equals(&c));
}

TEST_F(SecurityFiles, CopyAccessControlList) {
  KIV_REQUIRE_ACLS();
  std::string source = MakeFile("s", 0640), target = MakeFile("t", 0600);
  std::string other = OtherId(0);
  ASSERT_TRUE(SetAclText(source, "u::rw-,u:" + other + ":r--,g::r--,g:" + other + ":r--,m::r--,o::---"));
  EXPECT_TRUE(TAccessControlList::CopyAccessControlList(source, target));
  EXPECT_EQ(AclText(target), AclText(source));

  std::string before = AclText(target);
  EXPECT_FALSE(TAccessControlList::CopyAccessControlList(P("missing"), target));
  EXPECT_EQ(AclText(target), before);
  EXPECT_FALSE(TAccessControlList::CopyAccessControlList(source, P("missing")));
}

TEST_F(SecurityFiles, MergePermissions) {
  KIV_REQUIRE_ROOT();
  KIV_REQUIRE_ACLS();
  if (!HaveAccounts()) GTEST_SKIP();
  std::string kept = MakeFile("kept", 0600), replaced = MakeFile("replaced", 0644);
  Own(kept, "daemon", "daemon");
  Own(replaced, "bin", "bin");
  ASSERT_TRUE(SetAclText(replaced, "u::rw-,u:nobody:r--,g::r--,m::r--,o::r--"));
  TFileSecurity::MergePermissions(kept, replaced);
  EXPECT_EQ(AclText(kept), "user::rw-,user:bin:rw-,user:nobody:r--,group::---,group:bin:r--,mask::rw-,other::r--");
  // Merging again adds nothing.
  TFileSecurity::MergePermissions(kept, std::vector<std::string>{replaced, kept});
  EXPECT_EQ(AclText(kept), "user::rw-,user:bin:rw-,user:nobody:r--,group::---,group:bin:r--,mask::rw-,other::r--");

  try {
    TFileSecurity::MergePermissions(kept, std::vector<std::string>{});
    FAIL() << "no exception";
  } catch (EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The number of source path was 0.");
  }
  EXPECT_THROW(TFileSecurity::MergePermissions(kept, P("missing")), EOSError);
}

TEST_F(SecurityFiles, SetUserAccessRights) {
  KIV_REQUIRE_ACLS();
  const char* other = nullptr;
  for (const char* name : {"nobody", "daemon", "bin"})
    if (!other && UidOf(name) && *UidOf(name) != geteuid()) other = name;
  if (!other) GTEST_SKIP() << "needs an account besides the current one";
  std::string u = "user:" + std::string(other);
  constexpr TAccessRights ReadExecute = AccessMask::GenericRead | AccessMask::GenericExecute;
  std::string folder = MakeFolder("folder", 0700);
  EXPECT_TRUE(TFileSecurity::SetUserAccessRights(folder, ReadExecute, other));
  EXPECT_EQ(AclText(folder), "user::rwx," + u + ":r-x,group::---,mask::r-x,other::---");
  // Inherited by new entries too; the rest of the default list comes from the folder's own.
  EXPECT_EQ(AclText(folder, ACL_TYPE_DEFAULT), "user::rwx," + u + ":r-x,group::---,mask::r-x,other::---");
  TFileSecurity security(folder);
  TAccessControlElement* e = security.AccessControlList()->FindSid(TSidValue::ForUser(*UidOf(other)).Data());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Inheritance(), 3u);

  std::string file = MakeFile("file", 0600);
  ASSERT_TRUE(SetAclText(file, "u::rw-," + u + ":r--,g::---,m::r--,o::---"));
  EXPECT_TRUE(TFileSecurity::SetUserAccessRights(file, AccessMask::WriteData, other));
  EXPECT_EQ(AclText(file), "user::rw-," + u + ":rw-,group::---,mask::rw-,other::---");
  EXPECT_TRUE(TFileSecurity::SetUserAccessRights(file, AccessMask::GenericExecute, other));
  EXPECT_EQ(AclText(file), "user::rw-," + u + ":rwx,group::---,mask::rwx,other::---");

  // The logged-on user owns the file.
  std::string own = MakeFile("own", 0);
  EXPECT_TRUE(TFileSecurity::SetUserAccessRights(own, AccessMask::GenericRead, ""));
  EXPECT_EQ(ModeOf(own), 0400u);

  try {
    TFileSecurity::SetUserAccessRights(file, AccessMask::GenericRead, "no-such-account-kiv");
    FAIL() << "no exception";
  } catch (EOSError& ex) {
    EXPECT_EQ(ex.Message(), "User name not found.");
  }
  EXPECT_FALSE(TFileSecurity::SetUserAccessRights(P("missing"), AccessMask::GenericRead, other));
}

TEST_F(SecurityFiles, GrantFullAccessReplacesTheAccountsEntries) {
  KIV_REQUIRE_ACLS();
  std::string file = MakeFile("g", 0);
  uid_t other = std::stoul(OtherId(0));
  ASSERT_TRUE(SetAclText(file, "u::---,u:" + std::to_string(other) + ":---,g::---,m::---,o::---"));
  PSid self = GetCurrentUserSid();
  TFileSecurity::GrantFullAccessPermissions(file, self);
  TSecurity::FreeMemForSecurityObject(self);
  TFileSecurity::GrantFullAccessPermissions(file, TSidValue::ForUser(other).Data());
  std::string expected = "user::rwx,user:" + std::string(getpwuid(other) ? getpwuid(other)->pw_name : std::to_string(other)) +
                         ":rwx,group::---,mask::rwx,other::---";
  EXPECT_EQ(AclText(file), expected);
  EXPECT_THROW(TFileSecurity::GrantFullAccessPermissions(file, nullptr), EOSError);
  EXPECT_THROW(TFileSecurity::GrantFullAccessPermissions(P("missing"), TSidValue::ForUser(other).Data()), EOSError);
}

TEST_F(SecurityFiles, EveryoneAccessReachesOnlyDirectEntriesAndNoLinks) {
  KIV_REQUIRE_ACLS();
  std::string top = MakeFolder("top", 0700);
  std::string file = MakeFile("top/f", 0600);
  std::string sub = MakeFolder("top/sub", 0700);
  std::string deep = MakeFile("top/sub/deep", 0600);
  std::string outside = MakeFile("outside", 0600);
  ASSERT_EQ(symlink(outside.c_str(), P("top/link").c_str()), 0);

  EXPECT_TRUE(TFileSecurity::SetEveryoneRWEDAccessToFileOrFolder(top, true, false));
  EXPECT_EQ(ModeOf(top), 0707u);
  EXPECT_EQ(AclText(top, ACL_TYPE_DEFAULT), "");
  EXPECT_EQ(ModeOf(file), 0607u);
  EXPECT_EQ(ModeOf(sub), 0707u);
  EXPECT_EQ(AclText(sub, ACL_TYPE_DEFAULT), "user::rwx,group::---,other::rwx");
  EXPECT_EQ(ModeOf(deep), 0600u);
  EXPECT_EQ(ModeOf(outside), 0600u);

  EXPECT_FALSE(TFileSecurity::SetEveryoneRWEDAccessToFileOrFolder(P("missing"), true, true));
}

} // namespace
} // namespace kiv
