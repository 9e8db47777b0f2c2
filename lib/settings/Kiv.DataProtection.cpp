#include "lib/settings/Kiv.DataProtection.h"

#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/settings/Kiv.Settings.Files.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
constexpr std::string_view kAssociatedData = "kiv-data-protection-1";

[[noreturn]] void RaiseInvalidData() { throw EOSError::CreateWithPath(13, {}); }

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string ReadKey(const std::string& pPath) {
  int fd = ::open(pPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  struct stat st {};
  std::string key(kKeySize + 1, '\0');
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) n = ::pread(fd, key.data(), key.size(), 0);
  if (n >= 0 && (st.st_mode & 077) != 0) {
    // Others could have read it: narrow the rights, and say so.
    ::fchmod(fd, 0600);
    LogEventWarning("The key file \"" + pPath + "\" was readable by other users; its rights were narrowed.");
  }
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeySize)) throw EOSError::CreateWithPath(13, pPath);
  key.resize(kKeySize);
  return key;
}

// The key of this installation, made on first use. Two processes that start together agree on
// one key: the new key is linked into place, which fails for the second.
std::string InstallationKey() {
  std::string path = TDataProtection::KeyFilePath();
  if (FileExists(path)) return ReadKey(path);
  settings_files::CreatePrivateFolder(settings_files::ExtractFilePath(path));
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeySize)) != 1)
    throw EOSError("No random numbers for a new key.", 13);
  std::string temp = TKivFile::TemporarySiblingPattern(path);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, path);
  bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EOSError::FromErrno(err, path);
  }
  ::unlink(temp.c_str());
  return ReadKey(path);
}

} // namespace

std::string TDataProtection::KeyFilePath() { return settings_files::UserDataHome() + "/Kiv Software/dataprotection.key"; }

std::string TDataProtection::Protect(std::string_view pPlainText) {
  std::string key = InstallationKey();
  std::string blob(1 + kNonceSize + pPlainText.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  if (RAND_bytes(out + 1, static_cast<int>(kNonceSize)) != 1) throw EOSError("No random numbers for a nonce.", 13);
  TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), out + 1) ==
                1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                              static_cast<int>(kAssociatedData.size())) == 1;
  ok = ok && EVP_EncryptUpdate(ctx.get(), out + 1 + kNonceSize, &len,
                               reinterpret_cast<const unsigned char*>(pPlainText.data()),
                               static_cast<int>(pPlainText.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out + 1 + kNonceSize + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                 out + 1 + kNonceSize + pPlainText.size()) == 1;
  if (!ok) throw EOSError("The text could not be protected.", 13);
  return std::string(DataProtectionPrefix) + Base64Encode(blob);
}

std::string TDataProtection::Unprotect(std::string_view pProtectedText) {
  if (!IsProtected(pProtectedText)) RaiseInvalidData();
  std::string blob;
  if (!Base64Decode(pProtectedText.substr(DataProtectionPrefix.size()), blob) || blob.size() < 1 + kNonceSize + kTagSize ||
      static_cast<unsigned char>(blob[0]) != kVersion)
    RaiseInvalidData();
  std::string key = InstallationKey();
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  size_t textSize = blob.size() - 1 - kNonceSize - kTagSize;
  std::string plain(textSize, '\0');
  TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  std::string tag(blob.substr(1 + kNonceSize + textSize));
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), in + 1) ==
                1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                              static_cast<int>(kAssociatedData.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, in + 1 + kNonceSize,
                               static_cast<int>(textSize)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1;
  int finalLen = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &finalLen) == 1;
  if (!ok) RaiseInvalidData();
  return plain;
}

} // namespace kiv
