#include "lib/settings/Kiv.DataProtection.h"

#include "lib/core/Kiv.Exceptions.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kiv {
namespace {

// The Base64 part broken into lines of 76 characters with CR LF, as other systems store it.
std::string Wrapped(const std::string& pProtected) {
  std::string body = pProtected.substr(DataProtectionPrefix.size()), out(DataProtectionPrefix);
  for (size_t i = 0; i < body.size(); i += 76) out += (i ? "\r\n" : "") + body.substr(i, 76);
  return out;
}

uint32_t CodeOf(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

class DataProtection : public ::testing::Test {
protected:
  void SetUp() override { TDataProtection::SetMachineKeyFolder(fMachine.Path() + "/kiv-software"); }
  void TearDown() override { TDataProtection::SetMachineKeyFolder({}); }
  test::TTempDir fMachine{"kiv-machine-key"};
};

TEST_F(DataProtection, SecretsOpenAgainInEveryStoredForm) {
  const std::vector<std::string> secrets = {"abc", "", std::string(300, 'x') + "\xc3\xbc\xe2\x82\xac", "a\tb\r\nc"};
  std::vector<bool> scopes = {false};
  if (::geteuid() == 0) scopes.push_back(true);
  for (bool machine : scopes)
    for (const std::string& secret : secrets) {
      SCOPED_TRACE((machine ? "machine: " : "user: ") + secret.substr(0, 10));
      const std::string text = TDataProtection::Protect(secret, machine);
      ASSERT_EQ(text.rfind("$1$DP$", 0), 0u);
      EXPECT_EQ(TDataProtection::Unprotect(text), secret);
      EXPECT_EQ(TDataProtection::Unprotect("$1$dp$" + text.substr(6)), secret);
      EXPECT_EQ(TDataProtection::Unprotect(Wrapped(text)), secret);
      TDataProtectionCryptProvider provider;
      EXPECT_EQ(provider.Decrypt(text, "a key that does not count", !machine), secret);
    }
}

TEST_F(DataProtection, KeyCipherNeedsItsKeyAndRefusesAnEmptyOne) {
  TDataProtectionCryptProvider provider;
  const std::string text = provider.Encrypt("s3cret", "pass phrase", true);
  EXPECT_FALSE(TDataProtection::IsProtected(text)) << text;
  EXPECT_NE(provider.Encrypt("s3cret", "pass phrase", false), text) << "salted and with a fresh nonce";
  EXPECT_EQ(provider.Decrypt(text, "pass phrase", false), "s3cret");
  EXPECT_EQ(CodeOf([&] { provider.Decrypt(text, "other phrase", false); }), 13u);
  EXPECT_EQ(CodeOf([&] { provider.Decrypt(text, "", false); }), 87u);
  EXPECT_EQ(CodeOf([&] { TDataProtection::ProtectWithKey("s3cret", ""); }), 87u);
  // Through the plain interface a text without the prefix has no key to open it.
  EXPECT_EQ(CodeOf([&] { static_cast<ICryptProvider&>(provider).Decrypt(text); }), 87u);
}

// Values that other systems sealed (the user-bound blob of Windows' data protection, a value of a
// key cipher of another program) cannot be opened here: they fail as invalid data, which the
// stores of logins read as no stored login.
TEST_F(DataProtection, SecretsSealedElsewhereAreInvalidData) {
  TDataProtectionCryptProvider provider;
  const std::string windowsBlob = "$1$DP$AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAAexampleexampleexampleexampleAAAAAAAAAAAA==";
  EXPECT_EQ(CodeOf([&] { provider.Decrypt(windowsBlob); }), 13u);
  EXPECT_EQ(CodeOf([&] { provider.Decrypt("lXo4bWZxVGhpcyBpcyBub3QgdGhlIGtleSBjaXBoZXI=", "key", false); }), 13u);
}

TEST_F(DataProtection, TheMachineKeyIsRootsAndReadableByTheMachinesUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes the machine's key";
  const std::string text = TDataProtection::Protect("shared", true);
  const std::string key = TDataProtection::MachineKeyFilePath();
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A user's key does not open it, and a machine key that others may write is not trusted.
  std::filesystem::remove(TDataProtection::KeyFilePath());
  EXPECT_EQ(TDataProtection::Unprotect(text), "shared");
  ASSERT_EQ(::chmod(key.c_str(), 0666), 0);
  EXPECT_EQ(CodeOf([&] { TDataProtection::Unprotect(text); }), 13u);
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
  EXPECT_EQ(CodeOf([&] { TDataProtection::Unprotect(text); }), 13u);
}

} // namespace
} // namespace kiv
