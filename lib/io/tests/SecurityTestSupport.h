// Fixtures of the security tests: a temporary folder, system accounts, POSIX lists set and read
// through libacl and the output of the reference tools.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/io/Kiv.Security.AccessControl.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kiv::testing {

inline std::optional<uid_t> UidOf(const char* pName) {
  if (passwd* p = getpwnam(pName)) return p->pw_uid;
  return std::nullopt;
}

inline std::optional<gid_t> GidOf(const char* pName) {
  if (group* g = getgrnam(pName)) return g->gr_gid;
  return std::nullopt;
}

// Distinct uids (and gids of the same number) that are not the current user's, for named entries.
inline std::string OtherId(int pIndex) {
  for (uid_t id : {1u, 2u, 3u, 65534u})
    if (id != geteuid() && id != getegid() && pIndex-- == 0) return std::to_string(id);
  return "65533";
}

// Output of a command line (the paths passed in are our own temporary ones).
inline std::string RunTool(const std::string& pCommandLine) {
  std::string out;
  if (FILE* f = popen((pCommandLine + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, f)) out.append(buffer, n);
    pclose(f);
  }
  return out;
}

inline bool ToolExists(const char* pTool) { return !RunTool(std::string("command -v ") + pTool).empty(); }

// The access list (or a folder's default list) as libacl writes it, entries joined by ",".
inline std::string AclText(const std::string& pPath, acl_type_t pType = ACL_TYPE_ACCESS) {
  acl_t acl = acl_get_file(pPath.c_str(), pType);
  if (!acl) return "<error>";
  char* text = acl_to_any_text(acl, nullptr, ',', 0);
  std::string result = text ? text : "<error>";
  acl_free(text);
  acl_free(acl);
  return result;
}

// Sets a list given in setfacl's long or short text form; false when the file system refuses.
inline bool SetAclText(const std::string& pPath, const std::string& pText, acl_type_t pType = ACL_TYPE_ACCESS) {
  acl_t acl = acl_from_text(pText.c_str());
  if (!acl) return false;
  bool ok = acl_set_file(pPath.c_str(), pType, acl) == 0;
  acl_free(acl);
  return ok;
}

class TSecurityFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-acl");
    ASSERT_TRUE(fTemp.Valid());
    fRoot = fTemp.Path();
  }
  void TearDown() override { fTemp.Remove(); }
  test::TTempDir fTemp;

  std::string P(const std::string& pName) const { return fRoot + "/" + pName; }
  std::string MakeFile(const std::string& pName, mode_t pMode) {
    std::string path = P(pName);
    std::ofstream(path) << "x";
    chmod(path.c_str(), pMode);
    return path;
  }
  std::string MakeFolder(const std::string& pName, mode_t pMode) {
    std::string path = P(pName);
    mkdir(path.c_str(), pMode);
    chmod(path.c_str(), pMode);
    return path;
  }
  static mode_t ModeOf(const std::string& pPath) {
    struct stat st {};
    stat(pPath.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The temporary folder's file system keeps POSIX lists.
  bool AclsSupported() {
    std::string probe = MakeFile(".probe", 0600);
    bool ok = SetAclText(probe, "u::rw-,u:0:r--,g::---,m::r--,o::---");
    unlink(probe.c_str());
    return ok;
  }

  std::string fRoot;
};

#define KIV_REQUIRE_ROOT()                                                                                           \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners"
#define KIV_REQUIRE_ACLS()                                                                                           \
  if (!AclsSupported()) GTEST_SKIP() << "the file system keeps no POSIX access lists"

} // namespace kiv::testing
