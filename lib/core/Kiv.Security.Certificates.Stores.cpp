/*
 * Keeps certificates as PEM files in one folder per store, each named by its SHA-1 fingerprint,
 * with a private key beside it in a .key file. Input in DER, PEM, bare Base64 or PFX form is
 * parsed into OpenSSL objects, which AddToStore writes to disk. Lookups go the other way:
 * ReadStore parses the folder again on each call, so nothing is cached. The two base folders are
 * shared state under one mutex, and a change to them affects later calls only. Self-signed
 * certificates are made here too, for a store or as exported files.
 */
#include "lib/core/Kiv.Security.Certificates.h"

#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.Resources.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace kiv {

namespace {

namespace fs = std::filesystem;

using TX509 = std::unique_ptr<X509, decltype(&X509_free)>;
using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TBio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Guards both folder strings below; it is held while one is read or replaced, not during file
// access.
std::mutex gFolderLock;
std::string gFolder;
std::string gResourcesFolder;

// Takes the earliest error of the thread's OpenSSL queue and drops the rest, so that a later
// failure does not report a stale one. Empty when the queue holds nothing.
std::string OpenSSLError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

[[noreturn]] void RaiseOpenStore(const std::string& pReason) {
  throw EInvalidOperation(
      LoadResString("Failed to open the local cert store. Operation might require administrator privileges. ") +
      pReason);
}

// The store's folder, created when pCreate; raises the open-store error when it cannot be.
fs::path OpenStore(TCertStore pStore, bool pCreate) {
  fs::path folder = TCertificate::StoreFolder(pStore);
  std::error_code error;
  // Without pCreate nothing is touched on disk, so a store that does not exist yet can be read as
  // an empty one.
  if (pCreate) fs::create_directories(folder, error);
  if (error) RaiseOpenStore(error.message());
  // The folder may exist already without being writable, which create_directories does not report.
  if (pCreate && access(folder.c_str(), W_OK) != 0) RaiseOpenStore(std::strerror(errno));
  return folder;
}

// The RFC 2253 form prints the last entry first and puts no blank after the comma: a name built as
// CN=name, O=maker reads O=maker,CN=name.
std::string X500(X509_NAME* pName) {
  if (!pName) return {};
  TBio out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || X509_NAME_print_ex(out.get(), pName, 0, XN_FLAG_RFC2253) < 0) return {};
  char* data = nullptr;
  // The memory stays the BIO's, so the text is copied before out frees it.
  long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(std::max(length, 0L)));
}

// Splits at "," outside double quotes.
std::vector<std::string> SplitQuoted(const std::string& pText) {
  // Starting with one part keeps the text after the last comma, and empty text gives one empty
  // part. The quotes stay in the parts: a,"b,c" gives a and "b,c".
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : pText) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::string Trimmed(std::string pText) {
  const char* blanks = " \t\r\n";
  size_t first = pText.find_first_not_of(blanks);
  // Empty or all blank: without this return, substr would start at npos and throw.
  if (first == std::string::npos) return {};
  return pText.substr(first, pText.find_last_not_of(blanks) - first + 1);
}

// Tries DER, then PEM, then bare Base64, and returns null when none fits. Failed attempts leave
// errors in OpenSSL's queue, which are cleared so that a later OpenSSLError does not pick them up.
TX509 ReadCertificate(std::string_view pBytes) {
  // d2i_X509 moves the pointer it is given, so it gets this local one and pBytes still marks the
  // start for the next attempt.
  const auto* der = reinterpret_cast<const unsigned char*>(pBytes.data());
  TX509 cert(d2i_X509(nullptr, &der, static_cast<long>(pBytes.size())), X509_free);
  if (cert) return cert;
  ERR_clear_error();
  TBio in(BIO_new_mem_buf(pBytes.data(), static_cast<int>(pBytes.size())), BIO_free);
  cert.reset(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
  if (cert) return cert;
  ERR_clear_error();
  // Base64 without the PEM lines.
  std::string text;
  // All white space goes first, then the text is cut into lines of 64 again: 150 characters give
  // lines of 64, 64 and 22.
  for (char c : pBytes)
    if (!std::isspace(static_cast<unsigned char>(c))) text += c;
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < text.size(); i += 64) pem += text.substr(i, 64) + "\n";
  pem += "-----END CERTIFICATE-----\n";
  TBio again(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  cert.reset(PEM_read_bio_X509(again.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  return cert;
}

std::string PemOf(X509* pCert) {
  TBio out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || PEM_write_bio_X509(out.get(), pCert) != 1) throw EInvalidOperation(LoadResString("Failed to convert certificate to PEM. ") + OpenSSLError());
  char* data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string PemOfKey(EVP_PKEY* pKey) {
  TBio out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || PEM_write_bio_PrivateKey(out.get(), pKey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw EInvalidOperation(LoadResString("Failed to export private key. ") + OpenSSLError());
  char* data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

// Written beside and renamed, so that no half-written certificate or key is ever read.
void WriteFileAtomically(const fs::path& pPath, const std::string& pContent, mode_t pMode) {
  // The temporary file lies in the target's own folder, because a rename replaces its target in
  // one step only within one file system.
  const std::string temporary = pPath.string() + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, pMode);
  if (fd < 0) throw EOSError(temporary + ": " + std::strerror(errno));
  // The mode passed to open is reduced by the umask and ignored for a file that already exists, so
  // it is set again before any content goes in. For a key this keeps 0600 in force from the first
  // byte.
  fchmod(fd, pMode);
  size_t written = 0;
  while (written < pContent.size()) {
    // write may take only part of the buffer, so the loop goes on after the bytes already taken.
    ssize_t n = write(fd, pContent.data() + written, pContent.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // fsync comes before the rename, so that the final name is not given to content still waiting to
  // reach the disk.
  const bool ok = written == pContent.size() && fsync(fd) == 0;
  close(fd);
  std::error_code error;
  if (ok) fs::rename(temporary, pPath, error);
  if (!ok || error) {
    fs::remove(temporary, error);
    throw EOSError(pPath.string() + ": " + (error ? error.message() : std::string(std::strerror(errno))));
  }
}

// One store file with its parsed certificate. Cert has a single owner, so entries can be moved but
// not copied, and loops over ReadStore take them by reference.
struct TStoredCertificate {
  fs::path File;
  TX509 Cert{nullptr, X509_free};
};

// Reads a store's .pem files in name order, so results do not depend on the order the directory
// gives. Files that do not parse are skipped, .key and .tmp files are not opened, and a missing
// folder gives an empty list.
std::vector<TStoredCertificate> ReadStore(TCertStore pStore) {
  std::vector<TStoredCertificate> result;
  fs::path folder = OpenStore(pStore, false);
  std::error_code error;
  if (!fs::is_directory(folder, error)) return result;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".pem") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    TX509 cert = ReadCertificate(bytes.str());
    if (cert) result.push_back({file, std::move(cert)});
  }
  return result;
}

// Turns name into CN=name and leaves text that already starts with CN= as it is; this prefix test
// minds the case.
std::string WithCN(const std::string& pSubject) {
  return pSubject.rfind("CN=", 0) == 0 ? pSubject : "CN=" + pSubject;
}

bool StoresSameText(const std::string& pA, const std::string& pB) {
  // The sizes are compared first, because std::equal gets no end for pB and would read past a
  // shorter one.
  return pA.size() == pB.size() && std::equal(pA.begin(), pA.end(), pB.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// An RSA key of 2048 bits and a certificate signed with it, issuer and subject the given name.
std::pair<TX509, TKey> MakeSelfSigned(const std::string& pSubject, int pExpiresAfterDays) {
  TKey key(EVP_RSA_gen(2048), EVP_PKEY_free);
  if (!key) throw EInvalidOperation(LoadResString("Certificate creation failed. ") + OpenSSLError());
  TX509 cert(X509_new(), X509_free);
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
  const std::string subject = WithCN(pSubject);
  // "CN=name" and "CN=name, O=maker" as the X.500 text gives them.
  bool named = name != nullptr;
  // Each part becomes one name entry: CN=name, O=maker gives CN with name and O with maker. A part
  // without an equals sign, or a type OpenSSL does not accept, leaves named false and ends in the
  // exception below.
  for (const std::string& part : SplitQuoted(subject)) {
    std::string piece = Trimmed(part);
    size_t equals = piece.find('=');
    if (equals == std::string::npos) {
      named = false;
      break;
    }
    std::string value = piece.substr(equals + 1);
    // The quotes served to protect commas from the split and are not part of the value: O="a, b"
    // is stored as a, b.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    named = named && X509_NAME_add_entry_by_txt(name.get(), piece.substr(0, equals).c_str(), MBSTRING_UTF8,
                                                reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
  }
  if (!named)
    throw EInvalidArgumentValue("pSubject", pSubject, LoadResString("Failed to convert string to X.500 string. ") + OpenSSLError());
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(time(nullptr)));
  // X.509 versions are encoded from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // The cast comes before the product, so 365 days give 31536000 seconds worked out in long; with
  // a 32-bit int the product would overflow from 24856 days on.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(pExpiresAfterDays) * 24 * 3600);
  // Signing comes last because the signature covers the names, dates and key set before it.
  // X509_sign returns the signature's length, hence the test against zero instead of 1.
  if (X509_set_subject_name(cert.get(), name.get()) != 1 || X509_set_issuer_name(cert.get(), name.get()) != 1 ||
      X509_set_pubkey(cert.get(), key.get()) != 1 || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    throw EInvalidOperation(LoadResString("Certificate creation failed. ") + OpenSSLError());
  return {std::move(cert), std::move(key)};
}

// Adds the certificate (and its key) under its fingerprint; false when it is there already and
// pReplace is not set.
bool AddToStore(TCertStore pStore, X509* pCert, EVP_PKEY* pKey, bool pReplace) {
  fs::path folder = OpenStore(pStore, true);
  const std::string fingerPrint = TCertificate::GetFingerPrintFromCertContext(pCert);
  fs::path file = folder / (fingerPrint + ".pem");
  std::error_code error;
  // This return comes before both writes, so a refused certificate leaves the stored key untouched
  // as well.
  if (!pReplace && fs::exists(file, error)) return false;
  // The key goes first: ReadStore finds entries by their .pem file, so a new entry appears only
  // once its key is in place, and a failed key write adds no certificate.
  if (pKey) WriteFileAtomically(folder / (fingerPrint + ".key"), PemOfKey(pKey), 0600);
  WriteFileAtomically(file, PemOf(pCert), 0644);
  return true;
}

} // namespace

void TCertificate::AddStoredCertificates(X509_STORE* pStore) {
  for (TCertStore store : {TCertStore::csTrustedRootCertificationAuthorities, TCertStore::csIntermediateCertificationAuthorities})
    for (const TStoredCertificate& c : ReadStore(store)) {
      // X509_STORE_add_cert takes its own reference, so the certificate stays valid in pStore
      // after ReadStore's list is freed.
      X509_STORE_add_cert(pStore, c.Cert.get());
      ERR_clear_error(); // one already known is no failure
    }
}

// The names are also the folder names on disk, so changing one would cut off the certificates
// already kept under it.
std::string TCertificate::StoreName(TCertStore pStore) {
  switch (pStore) {
    case TCertStore::csTrustedRootCertificationAuthorities: return "Root";
    case TCertStore::csIntermediateCertificationAuthorities: return "CA";
    case TCertStore::csTrustedPublisher: return "TrustedPublisher";
    case TCertStore::csOwnCertification: return "MY";
  }
  return "MY";
}

void TCertificate::SetStoresFolder(std::string pFolder) {
  std::lock_guard g(gFolderLock);
  gFolder = std::move(pFolder);
}

// The path is put together on each call, so a new base folder takes effect at once. With the
// default base, csOwnCertification gives /etc/kiv-software/certificates/MY.
std::string TCertificate::StoreFolder(TCertStore pStore) {
  std::lock_guard g(gFolderLock);
  fs::path base = gFolder.empty() ? fs::path("/etc/kiv-software/certificates") : fs::path(gFolder);
  return (base / StoreName(pStore)).string();
}

TBasicCertInfo TCertificate::GetBasicCertInfo(X509* pCert) {
  TBasicCertInfo info;
  info.FingerPrint = GetFingerPrintFromCertContext(pCert);
  info.Issuer = X500(X509_get_issuer_name(pCert));
  info.Subject = X500(X509_get_subject_name(pCert));
  // ASN1_TIME_to_tm gives UTC, hence timegm; mktime would shift the date by the local time zone. A
  // date that cannot be converted leaves ExpirationDate at its default.
  struct tm end {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(pCert), &end) == 1)
    info.ExpirationDate = TKivFileTime::FromUnixTime(timegm(&end), 0);
  for (const std::string& piece : SplitQuoted(info.Subject)) {
    std::string trimmed = Trimmed(piece);
    // The first CN part ends the search and returns at once; subject CN="name" gives the common
    // name without its quotes.
    if (trimmed.rfind("CN=", 0) != 0) continue;
    std::string name = trimmed.substr(3);
    while (!name.empty() && name.front() == '"') name.erase(name.begin());
    while (!name.empty() && name.back() == '"') name.pop_back();
    info.CommonName = name;
    return info;
  }
  // Reached when the subject has no CN part: the whole subject then serves as the common name, and
  // only on this path are the alternative names filled.
  info.CommonName = info.Subject;
  std::string alt;
  // The separator goes before each name but the first: a and b give "a; b".
  for (const std::string& name : GetAltNamesFromCert(pCert)) alt += (alt.empty() ? "" : "; ") + name;
  info.AltNames = alt;
  return info;
}

X509* TCertificate::CertFromFingerPrint(const std::string& pFingerPrint, TCertStore pCertStore,
                                        TBasicCertInfo& pBasicCertInfo) {
  // Cleared first, so that the caller does not keep an earlier description when nothing matches.
  pBasicCertInfo.Empty();
  for (TStoredCertificate& c : ReadStore(pCertStore)) {
    TBasicCertInfo info = GetBasicCertInfo(c.Cert.get());
    if (!StoresSameText(info.FingerPrint, pFingerPrint)) continue;
    pBasicCertInfo = std::move(info);
    // release passes ownership to the caller; the other certificates are freed with the list.
    return c.Cert.release();
  }
  return nullptr;
}

// AddToStore names files with upper-case digits, so the fingerprint is raised to match them on a
// case-sensitive file system: ab12 gives AB12.key. Blanks and colons are not removed.
std::string TCertificate::PrivateKeyFile(const std::string& pFingerPrint, TCertStore pCertStore) {
  std::string name = pFingerPrint;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (fs::path(StoreFolder(pCertStore)) / (name + ".key")).string();
}

TBasicCertInfo TCertificate::GetCertInfoByFingerprint(const std::string& pFingerPrint, TCertStore pCertStoreLocation) {
  // The fingerprint is worked out from each certificate and not taken from the file name, so a
  // .pem file placed under another name is found too.
  for (const TStoredCertificate& c : ReadStore(pCertStoreLocation)) {
    TBasicCertInfo info = GetBasicCertInfo(c.Cert.get());
    if (StoresSameText(info.FingerPrint, pFingerPrint)) return info;
  }
  throw EInvalidOperation(LoadResString("Certificate with the specified fingerprint not found."));
}

// The whole subject has to match, not just its common name: name finds a subject of exactly
// CN=name, in any case. With several matches the first in file name order is returned.
TBasicCertInfo TCertificate::GetCertInfoBySubject(const std::string& pSubject, TCertStore pCertStoreLocation) {
  const std::string subject = WithCN(pSubject);
  for (const TStoredCertificate& c : ReadStore(pCertStoreLocation)) {
    TBasicCertInfo info = GetBasicCertInfo(c.Cert.get());
    if (StoresSameText(info.Subject, subject)) return info;
  }
  throw EInvalidOperation(LoadResString("Certificate with the specified subject not found."));
}

std::vector<TBasicCertInfo> TCertificate::ListAllCertificatesInStore(TCertStore pCertStoreLocation) {
  std::vector<TBasicCertInfo> list;
  for (const TStoredCertificate& c : ReadStore(pCertStoreLocation)) list.push_back(GetBasicCertInfo(c.Cert.get()));
  return list;
}

// Errors while storing end as a log entry and an empty result, so callers test IsEmpty instead of
// catching them. Bytes that hold no certificate also give an empty result, but without a log
// entry.
TBasicCertInfo TCertificate::InstallCertFromStream(std::string_view pBytes, TCertStore pCertStoreName) {
  TX509 cert = ReadCertificate(pBytes);
  if (!cert) return {};
  try {
    if (!AddToStore(pCertStoreName, cert.get(), nullptr, false)) {
      TMessageManager::Write("AddCertificateFile: " + LoadResString("The certificate is already in the store."),
                             TMessageLevel::mlError);
      return {};
    }
  } catch (const std::exception& e) {
    TMessageManager::Write(std::string("AddCertificateFile: ") + e.what(), TMessageLevel::mlError);
    return {};
  }
  return GetBasicCertInfo(cert.get());
}

TBasicCertInfo TCertificate::InstallCertFromFile(const std::string& pCertificateFileName, TCertStore pCertStoreName,
                                                 bool pDeleteFileAfterInstallation) {
  std::error_code error;
  fs::path file = fs::absolute(pCertificateFileName, error);
  if (error || !fs::exists(file, error)) return {};
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  TBasicCertInfo info = InstallCertFromStream(bytes.str(), pCertStoreName);
  if (pDeleteFileAfterInstallation && fs::exists(file, error)) fs::remove(file, error);
  return info;
}

namespace {

// The resource's file in pFolder; empty when there is none.
std::string ResourceFile(const fs::path& pFolder, const std::string& pResourceId) {
  // A resource name is a plain name: it never leads out of the folder.
  if (pResourceId.empty() || pResourceId.find('/') != std::string::npos || pResourceId == "." || pResourceId == "..")
    return {};
  std::error_code error;
  // The first regular file wins, so CERT_CA_ROOT.pem is taken before CERT_CA_ROOT.crt. The
  // extension does not choose the format; ReadCertificate finds that from the bytes.
  for (const char* extension : {".pem", ".crt", ".der", ""}) {
    fs::path file = pFolder / (pResourceId + extension);
    if (fs::is_regular_file(file, error)) return file.string();
  }
  return {};
}

bool InstallResource(const fs::path& pFolder, const std::string& pResourceId, TCertStore pStore) {
  const std::string file = ResourceFile(pFolder, pResourceId);
  // Also false for a certificate already in the store, since the install then returns an empty
  // description.
  return !file.empty() && !TCertificate::InstallCertFromFile(file, pStore, false).IsEmpty();
}

// Each certificate is tried on its own, so one that is missing or refused does not stop the next.
// A second run over the same stores returns 0, because certificates already there are not counted.
int InstallDefaults(const fs::path& pFolder) {
  const std::pair<const char*, TCertStore> defaults[] = {
      {"CERT_CA_ROOT", TCertStore::csTrustedRootCertificationAuthorities},
      {"CERT_CA_INTERMEDIATE", TCertStore::csIntermediateCertificationAuthorities},
      {"CERT_PUBLISHER", TCertStore::csTrustedPublisher}};
  int installed = 0;
  for (const auto& [name, store] : defaults)
    if (InstallResource(pFolder, name, store)) ++installed;
  return installed;
}

} // namespace

void TCertificate::SetResourcesFolder(std::string pFolder) {
  std::lock_guard g(gFolderLock);
  gResourcesFolder = std::move(pFolder);
}

std::string TCertificate::ResourcesFolder() {
  {
    // The inner block releases the lock before the file system is asked for the program's path.
    std::lock_guard g(gFolderLock);
    if (!gResourcesFolder.empty()) return gResourcesFolder;
  }
  std::error_code error;
  // The link names the running program, so the folder does not depend on the working directory. If
  // it cannot be read the result is empty, which the callers treat as having no resources.
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : (program.parent_path() / "certificates").string();
}

bool TCertificate::InstallCertFromRessource(const std::string& pResourceId, TCertStore pCertStoreName) {
  const std::string folder = ResourcesFolder();
  return !folder.empty() && InstallResource(folder, pResourceId, pCertStoreName);
}

int TCertificate::InstallDefaultCertificates(const std::string& pFolder) { return InstallDefaults(pFolder); }

int TCertificate::InstallDefaultCertificates() {
  const std::string folder = ResourcesFolder();
  // An empty folder would make the resource names relative to the working directory, so nothing is
  // looked up then.
  return folder.empty() ? 0 : InstallDefaults(folder);
}

// The checks go from file shape to password to contents, so that each kind of failure gets its own
// exception.
TPfxStore TCertificate::OpenPFXStoreFromFile(const std::string& pFilePath, const std::string& pPassword) {
  std::ifstream in(pFilePath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  const auto* der = reinterpret_cast<const unsigned char*>(data.data());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> pfx(d2i_PKCS12(nullptr, &der, static_cast<long>(data.size())),
                                                       PKCS12_free);
  if (!in || !pfx) {
    ERR_clear_error();
    throw EInvalidArgumentValue("pFilePath", pFilePath, LoadResString("File could not be validated as a PFX file."));
  }
  // The MAC is computed with a key made from the password, so it can be tested before PKCS12_parse
  // unpacks the contents.
  if (PKCS12_verify_mac(pfx.get(), pPassword.c_str(), static_cast<int>(pPassword.size())) != 1) {
    ERR_clear_error();
    std::string text = LoadResString("The given password seems to be wrong for this PFX file. Please check your input and try again.");
    throw EOSError(text + "\r\n\r\n" + "File: " + pFilePath, 86);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* others = nullptr;
  if (PKCS12_parse(pfx.get(), pPassword.c_str(), &key, &cert, &others) != 1)
    throw EInvalidOperation(LoadResString("Failed to import PFX certificate store: ") + OpenSSLError());
  TPfxStore store;
  store.Key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
  // The certificate PKCS12_parse pairs with the key goes in first; InstallPFXCertificate relies on
  // this when it gives the key to the front entry.
  if (cert) store.Certificates.emplace_back(cert, X509_free);
  // others may be null, which the loop condition tests before asking for the count.
  for (int i = 0; others && i < sk_X509_num(others); ++i) store.Certificates.emplace_back(sk_X509_value(others, i), X509_free);
  // The certificates now belong to the store; only the list goes.
  sk_X509_free(others);
  return store;
}

TBasicCertInfo TCertificate::InstallPFXCertificate(const std::string& pFilePath, TCertStore pCertStoreLocation,
                                                   const std::string& pPassword) {
  TPfxStore pfx = OpenPFXStoreFromFile(pFilePath, pPassword);
  if (pfx.Certificates.empty())
    throw EInvalidOperation(LoadResString("Failed to add certificate to store. ") + "no certificate");
  for (const auto& c : pfx.Certificates) {
    try {
      // Only the front certificate is stored with the key; the others get no .key file. With
      // replacing on, installing the same PFX again rewrites the files instead of being refused.
      AddToStore(pCertStoreLocation, c.get(), c == pfx.Certificates.front() ? pfx.Key.get() : nullptr, true);
    } catch (const EOSError& e) {
      throw EInvalidOperation(LoadResString("Failed to add certificate to store. ") + e.what());
    }
  }
  return GetBasicCertInfo(pfx.Certificates.front().get());
}

TBasicCertInfo TCertificate::InstallSelfSignedCertificate(const std::string& pSubject, TCertStore pCertStoreName,
                                                          int pExpiresAfterDays) {
  // Opened ahead of time, so that a store that cannot be written fails before the slow key
  // generation.
  OpenStore(pCertStoreName, true);
  auto [cert, key] = MakeSelfSigned(pSubject, pExpiresAfterDays);
  try {
    AddToStore(pCertStoreName, cert.get(), key.get(), false);
  } catch (const EOSError& e) {
    throw EInvalidOperation(LoadResString("Certificate could not be added to the given store. ") + e.what());
  }
  return GetBasicCertInfo(cert.get());
}

void TCertificate::ExportSelfSignedCertificateAsPEM(const std::string& pSubject, const std::string& pCertFilePath,
                                                    const std::string& pKeyFilePath, int pExpiresAfterDays) {
  auto [cert, key] = MakeSelfSigned(pSubject, pExpiresAfterDays);
  // Takes off the line end that PEM output closes with, so the certificate file stops right after
  // its END line.
  std::string pem = Trimmed(PemOf(cert.get()));
  WriteFileAtomically(pCertFilePath, pem, 0644);
  // PKCS #8 with CR LF line ends.
  std::string keyPem = PemOfKey(key.get()), withCrLf;
  for (char c : keyPem) {
    // PEM_write_bio_PrivateKey ends lines with LF alone, so no CR is doubled here.
    if (c == '\n') withCrLf += '\r';
    withCrLf += c;
  }
  WriteFileAtomically(pKeyFilePath, withCrLf, 0600);
}

} // namespace kiv
