/*
 * Encrypts texts with AES-256-GCM and returns them as Base64, under either a key file or a key the
 * caller supplies. Protect gets its key from InstallationKey, which reads or creates the user's or
 * the machine's key file, and marks the text with a prefix; ProtectWithKey derives a key from the
 * caller's and a random salt and adds no prefix. Both meet in Seal, and their counterparts in
 * Open. A blob starts with a version byte that tells the formats apart. The crypt provider picks
 * the scheme by an empty key when encrypting and by the prefix when decrypting.
 */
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

#include <mutex>
#include <strings.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

// These values belong to the stored format, and a blob records only its version: a change to a
// size, or to kKeyIterations for texts with a caller's key, makes earlier texts unreadable.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kSaltSize = 16;
constexpr unsigned char kUserVersion = 1;
constexpr unsigned char kMachineVersion = 2;
constexpr unsigned char kKeyCipherVersion = 0x10;
constexpr int kKeyIterations = 100000;
constexpr std::string_view kAssociatedData = "kiv-data-protection-1";
constexpr std::string_view kKeyCipherAssociatedData = "kiv-key-cipher-1";

std::mutex gMachineFolderLock;
std::string gMachineFolder;

[[noreturn]] void RaiseInvalidData() { throw EOSError::CreateWithPath(13, {}); }

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The machine's key must be root's and written by nobody else; a user's is the user's alone.
std::string ReadKey(const std::string& pPath, bool pMachine) {
  // The checks run on the open descriptor, so the file examined is the file read. O_NOFOLLOW makes
  // the open fail when the path is a symbolic link.
  int fd = ::open(pPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  struct stat st {};
  // One byte more than a key is asked for, so that a file that is too long shows: 33 bytes give n
  // = 33 and are refused just as 31 are. A wrong owner or file type leaves n at -1 and ends the
  // same way.
  std::string key(kKeySize + 1, '\0');
  ssize_t n = -1;
  const uid_t owner = pMachine ? 0 : ::geteuid();
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner && (!pMachine || (st.st_mode & 022) == 0))
    n = ::pread(fd, key.data(), key.size(), 0);
  if (!pMachine && n >= 0 && (st.st_mode & 077) != 0) {
    // Others could have read it: narrow the rights, and say so.
    ::fchmod(fd, 0600);
    LogEventWarning("The key file \"" + pPath + "\" was readable by other users; its rights were narrowed.");
  }
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeySize)) throw EOSError::CreateWithPath(13, pPath);
  key.resize(kKeySize);
  return key;
}

// The key of this installation (or of the machine), made on first use. Two processes that start
// together agree on one key: the new key is linked into place, which fails for the second.
std::string InstallationKey(bool pMachine) {
  std::string path = pMachine ? TDataProtection::MachineKeyFilePath() : TDataProtection::KeyFilePath();
  if (FileExists(path)) return ReadKey(path, pMachine);
  const std::string folder = settings_files::ExtractFilePath(path);
  if (pMachine) {
    if (::geteuid() != 0)
      throw EOSError("The machine's key \"" + path + "\" does not exist yet; only root can make it.", 5);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw EOSError::FromErrno(errno, folder);
  } else {
    settings_files::CreatePrivateFolder(folder);
  }
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeySize)) != 1)
    throw EOSError("No random numbers for a new key.", 13);
  // The key is first written beside its final place, because link needs both names on one file
  // system. mkostemp creates the file with rights for its owner alone, which a user's key keeps.
  std::string temp = TKivFile::TemporarySiblingPattern(path);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, path);
  // The machine's users may read its key, as every user of the machine may open its secrets.
  bool written = (!pMachine || ::fchmod(fd, 0644) == 0) &&
                 ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // fsync has succeeded before the name appears, so the path refers to a completely written key.
  // EEXIST is no failure here: another process was quicker.
  if (!written || (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EOSError::FromErrno(err, path);
  }
  ::unlink(temp.c_str());
  // Reads the file instead of returning key: after EEXIST it holds the other process's key, and a
  // text sealed with the discarded one could not be opened again.
  return ReadKey(path, pMachine);
}

// pHeader (version byte, and for the key cipher its salt), then nonce, cipher text and tag.
std::string Seal(const std::string& pKey, std::string pHeader, std::string_view pPlainText,
                 std::string_view pAssociatedData) {
  const size_t head = pHeader.size();
  std::string blob = std::move(pHeader);
  // A text of 5 bytes becomes 1 + 12 + 5 + 16 = 34 bytes with a version byte alone, and 17 + 12 +
  // 5 + 16 = 50 with a salt.
  blob.resize(head + kNonceSize + pPlainText.size() + kTagSize);
  auto* out = reinterpret_cast<unsigned char*>(blob.data()) + head;
  // Each call draws a new nonce and stores it in the blob, since GCM loses its protection when a
  // nonce repeats under the same key.
  if (RAND_bytes(out, static_cast<int>(kNonceSize)) != 1) throw EOSError("No random numbers for a nonce.", 13);
  TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(pKey.data()), out) ==
                1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(pAssociatedData.data()),
                              static_cast<int>(pAssociatedData.size())) == 1;
  ok = ok &&
       EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &len, reinterpret_cast<const unsigned char*>(pPlainText.data()),
                         static_cast<int>(pPlainText.size())) == 1;
  // GCM needs no padding, so the cipher text is as long as the plain text and this call adds no
  // bytes. It completes the tag, which can only be fetched afterwards.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                 out + kNonceSize + pPlainText.size()) == 1;
  if (!ok) throw EOSError("The text could not be protected.", 13);
  return blob;
}

// The plain text of a blob whose header is pHead bytes long.
std::string Open(const std::string& pKey, const std::string& pBlob, size_t pHead, std::string_view pAssociatedData) {
  // Keeps the subtraction below from wrapping round. The shortest accepted blob holds an empty
  // text: 29 bytes with a one-byte header, 45 with a salt.
  if (pBlob.size() < pHead + kNonceSize + kTagSize) RaiseInvalidData();
  const auto* in = reinterpret_cast<const unsigned char*>(pBlob.data()) + pHead;
  size_t textSize = pBlob.size() - pHead - kNonceSize - kTagSize;
  std::string plain(textSize, '\0');
  TCipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  std::string tag(pBlob.substr(pHead + kNonceSize + textSize));
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(pKey.data()), in) ==
                1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(pAssociatedData.data()),
                              static_cast<int>(pAssociatedData.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, in + kNonceSize,
                               static_cast<int>(textSize)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1;
  int finalLen = 0;
  // Compares the tag, which therefore has to be set before. Until this succeeds plain holds
  // unverified text, so it is returned only after ok has been tested.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &finalLen) == 1;
  if (!ok) RaiseInvalidData();
  return plain;
}

// Base64 as it may have been stored: broken into lines (CR LF every 76 characters) or not.
bool DecodeWrapped(std::string_view pText, std::string& pBytes) {
  std::string text;
  text.reserve(pText.size());
  for (char c : pText)
    if (c != '\r' && c != '\n') text += c;
  return Base64Decode(text, pBytes);
}

// The same key and salt give the same result, which is why the salt travels in the blob. The many
// iterations make each call slow on purpose of the method, so deriving in a loop is costly.
std::string DerivedKey(std::string_view pKey, const unsigned char* pSalt) {
  std::string key(kKeySize, '\0');
  if (PKCS5_PBKDF2_HMAC(pKey.data(), static_cast<int>(pKey.size()), pSalt, static_cast<int>(kSaltSize), kKeyIterations,
                        EVP_sha256(), static_cast<int>(kKeySize), reinterpret_cast<unsigned char*>(key.data())) != 1)
    throw EOSError("The key could not be derived.", 13);
  return key;
}

void RequireKey(std::string_view pKey) {
  if (pKey.empty()) throw EOSError("A text protected with a key cannot be handled without its key.", 87);
}

} // namespace

std::string TDataProtection::KeyFilePath() {
  return settings_files::UserDataHome() + "/Kiv Software/dataprotection.key";
}

std::string TDataProtection::MachineKeyFilePath() {
  std::lock_guard lock(gMachineFolderLock);
  return (gMachineFolder.empty() ? std::string("/var/lib/kiv-software") : gMachineFolder) + "/dataprotection.key";
}

// An empty folder brings back the default. ReadKey's demand for a file owned by root holds in the
// new folder too.
void TDataProtection::SetMachineKeyFolder(std::string pFolder) {
  std::lock_guard lock(gMachineFolderLock);
  gMachineFolder = std::move(pFolder);
}

// The length test comes first because a string_view need not end in a zero. The prefix alone
// already counts as protected; Unprotect then refuses it for its missing blob.
bool TDataProtection::IsProtected(std::string_view pText) noexcept {
  return pText.size() >= DataProtectionPrefix.size() &&
         strncasecmp(pText.data(), DataProtectionPrefix.data(), DataProtectionPrefix.size()) == 0;
}

std::string TDataProtection::Protect(std::string_view pPlainText, bool pLocalMachine) {
  const std::string key = InstallationKey(pLocalMachine);
  const std::string version(1, static_cast<char>(pLocalMachine ? kMachineVersion : kUserVersion));
  return std::string(DataProtectionPrefix) + Base64Encode(Seal(key, version, pPlainText, kAssociatedData));
}

std::string TDataProtection::Unprotect(std::string_view pProtectedText) {
  if (!IsProtected(pProtectedText)) RaiseInvalidData();
  std::string blob;
  if (!DecodeWrapped(pProtectedText.substr(DataProtectionPrefix.size()), blob) || blob.empty()) RaiseInvalidData();
  // The stored byte, not the caller, tells whether the user's or the machine's key is needed. A
  // blob from ProtectWithKey carries 0x10 and is refused here.
  const auto version = static_cast<unsigned char>(blob[0]);
  if (version != kUserVersion && version != kMachineVersion) RaiseInvalidData();
  return Open(InstallationKey(version == kMachineVersion), blob, 1, kAssociatedData);
}

std::string TDataProtection::ProtectWithKey(std::string_view pPlainText, std::string_view pKey) {
  RequireKey(pKey);
  std::string header(1 + kSaltSize, '\0');
  header[0] = static_cast<char>(kKeyCipherVersion);
  // Bytes 1 to 16 of the header take the salt. They must be filled before the key is derived, and
  // Seal puts them unencrypted at the front of the blob.
  auto* salt = reinterpret_cast<unsigned char*>(header.data()) + 1;
  if (RAND_bytes(salt, static_cast<int>(kSaltSize)) != 1) throw EOSError("No random numbers for a salt.", 13);
  const std::string key = DerivedKey(pKey, salt);
  return Base64Encode(Seal(key, std::move(header), pPlainText, kKeyCipherAssociatedData));
}

std::string TDataProtection::UnprotectWithKey(std::string_view pProtectedText, std::string_view pKey) {
  RequireKey(pKey);
  std::string blob;
  if (!DecodeWrapped(pProtectedText, blob) || blob.size() < 1 + kSaltSize ||
      static_cast<unsigned char>(blob[0]) != kKeyCipherVersion)
    RaiseInvalidData();
  const std::string key = DerivedKey(pKey, reinterpret_cast<const unsigned char*>(blob.data()) + 1);
  return Open(key, blob, 1 + kSaltSize, kKeyCipherAssociatedData);
}

std::string TDataProtectionCryptProvider::Encrypt(const std::string& pPlain, const std::string& pKey,
                                                  bool pLocalMachine) {
  return pKey.empty() ? TDataProtection::Protect(pPlain, pLocalMachine) : TDataProtection::ProtectWithKey(pPlain, pKey);
}

// The prefix decides, not pKey: a prefixed text is opened with an installation key even when a key
// is given. The machine flag is ignored because the blob's version holds that choice. Without the
// prefix, an empty key makes RequireKey throw.
std::string TDataProtectionCryptProvider::Decrypt(const std::string& pProtected, const std::string& pKey, bool) {
  if (TDataProtection::IsProtected(pProtected)) return TDataProtection::Unprotect(pProtected);
  return TDataProtection::UnprotectWithKey(pProtected, pKey);
}

} // namespace kiv
