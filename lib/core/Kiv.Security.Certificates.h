// Checks of a server's TLS certificate: validity period, chain of trust against the system trust
// store, host names, and the fingerprint by which a user may accept one certificate the chain
// does not vouch for.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TCertValidationErrorDetail : uint8_t {
  None, NotBefore, NotAfter, ChainBroken, WrongHost, WrongFingerPrint, Unknown
};

struct TCertValidationExceptionInfo {
  std::string ErrorMessage;
  TCertValidationErrorDetail ErrorDetail = TCertValidationErrorDetail::None;
  std::string FingerPrint;
  // Raises ECertValidationException unless ErrorDetail is None.
  void RaiseException() const;
};

class ECertValidationException : public Exception {
public:
  ECertValidationException(const std::string& pMessage, TCertValidationErrorDetail pDetail, std::string pFingerPrint)
      : Exception(pMessage), fDetail(pDetail), fFingerPrint(std::move(pFingerPrint)) {}
  TCertValidationErrorDetail Detail() const noexcept { return fDetail; }
  const std::string& FingerPrint() const noexcept { return fFingerPrint; }
  TCertValidationExceptionInfo ToExceptionInfo() const { return {Message(), fDetail, fFingerPrint}; }

private:
  TCertValidationErrorDetail fDetail;
  std::string fFingerPrint;
};

// The program's certificate stores of the machine. Each is a folder of PEM files below
// "/etc/kiv-software/certificates/" (writable by administrators only), named by the store:
// "Root", "CA", "TrustedPublisher", "MY". The chain check of server certificates trusts what the
// "Root" store holds besides the system's trust store, and takes "CA" for intermediates.
enum class TCertStore : uint8_t {
  csTrustedRootCertificationAuthorities, csIntermediateCertificationAuthorities, csTrustedPublisher, csOwnCertification
};

struct TBasicCertInfo {
  std::string FingerPrint; // SHA-1, 40 upper-case hexadecimal digits; empty: no certificate
  TKivFileTime ExpirationDate;
  std::string Issuer, Subject, CommonName, AltNames;
  void Empty() { *this = TBasicCertInfo{}; }
  bool IsEmpty() const noexcept { return FingerPrint.empty(); }
};

// The contents of a PFX file held in memory: its certificates in file order and the private key
// of the first one (null when the file carries none).
struct TPfxStore {
  std::vector<std::shared_ptr<X509>> Certificates;
  std::shared_ptr<EVP_PKEY> Key;
};

struct TCertificate {
  // SHA-256 of the DER form, upper-case hexadecimal digits without separators.
  static std::string GetFingerPrint(X509* pCert);
  // Case, blanks and colons do not count.
  static bool SameFingerPrint(std::string_view pA, std::string_view pB);
  static bool IsSelfSigned(X509* pCert);
  // DNS names as they stand, IPv4 and IPv6 addresses in their usual text forms.
  static std::vector<std::string> GetAltNamesFromCert(X509* pCert);
  // RFC 6125 matching: a wildcard only as the whole left-most label, an IP address only against an
  // IP address entry.
  static bool MatchesHost(std::string_view pHost, X509* pCert);
  // Validity period, then the chain (pChain: the intermediates the server sent, may be null)
  // against pTrust, or when it is null the system trust store with the program's "Root" and "CA"
  // stores. Raises ECertValidationException.
  static void Validate(X509* pCert, STACK_OF(X509)* pChain, X509_STORE* pTrust = nullptr);

  // ---- Certificate stores
  static std::string StoreName(TCertStore pStore);
  // The folder that holds the stores; tests point it elsewhere (empty: the default).
  static void SetStoresFolder(std::string pFolder);
  static std::string StoreFolder(TCertStore pStore);

  // The SHA-1 of the DER form as the stores name certificates.
  static std::string GetFingerPrintFromCertContext(X509* pCert);
  static TBasicCertInfo GetBasicCertInfo(X509* pCert);
  // The stored certificate with that fingerprint (any case) and its description, or null; the
  // caller frees it (X509_free).
  static X509* CertFromFingerPrint(const std::string& pFingerPrint, TCertStore pCertStore,
                                   TBasicCertInfo& pBasicCertInfo);
  // Fingerprints are compared without regard to case. Raise EInvalidOperation when not found.
  static TBasicCertInfo GetCertInfoByFingerprint(const std::string& pFingerPrint, TCertStore pCertStoreLocation);
  static TBasicCertInfo GetCertInfoBySubject(const std::string& pSubject, TCertStore pCertStoreLocation);
  static std::vector<TBasicCertInfo> ListAllCertificatesInStore(TCertStore pCertStoreLocation);
  // A DER certificate, or its Base64 text with or without PEM lines. Empty when the bytes hold
  // no certificate, the store cannot be written, or the certificate is there already (logged).
  static TBasicCertInfo InstallCertFromStream(std::string_view pBytes, TCertStore pCertStoreName);
  static TBasicCertInfo InstallCertFromFile(const std::string& pCertificateFileName, TCertStore pCertStoreName,
                                            bool pDeleteFileAfterInstallation);
  // The distribution's certificates: files named by their resource name, with ".pem", ".crt" or
  // ".der" or without an extension, in the folder "certificates" beside the program unless a
  // test points elsewhere (empty: the default).
  static void SetResourcesFolder(std::string pFolder);
  static std::string ResourcesFolder();
  // Installs the resource's certificate as InstallCertFromStream does; whether one was installed.
  static bool InstallCertFromRessource(const std::string& pResourceId, TCertStore pCertStoreName);
  // The certificates of "CERT_CA_ROOT.pem", "CERT_CA_INTERMEDIATE.pem" and "CERT_PUBLISHER.pem" in
  // pFolder (the distribution's certificates) into Root, CA and TrustedPublisher; a missing file
  // installs nothing. The number installed.
  static int InstallDefaultCertificates(const std::string& pFolder);
  // The same from the resources folder.
  static int InstallDefaultCertificates();
  // The PFX file's contents, checked against pPassword. Raises EInvalidArgumentValue for a file
  // that is no PFX, EOSError (86) for a wrong password.
  static TPfxStore OpenPFXStoreFromFile(const std::string& pFilePath, const std::string& pPassword);
  // Every certificate of the PFX file, replacing copies in the store; private keys are kept
  // beside them, readable by the owner only. The first certificate's description.
  static TBasicCertInfo InstallPFXCertificate(const std::string& pFilePath, TCertStore pCertStoreLocation,
                                              const std::string& pPassword);
  // An RSA key with a certificate signed by itself (SHA-256), valid for pExpiresAfterDays.
  static TBasicCertInfo InstallSelfSignedCertificate(const std::string& pSubject, TCertStore pCertStoreName,
                                                     int pExpiresAfterDays);
  // The same written as PEM files: the certificate, and the PKCS #8 key readable by the owner
  // only; no key stays anywhere else.
  static void ExportSelfSignedCertificateAsPEM(const std::string& pSubject, const std::string& pCertFilePath,
                                               const std::string& pKeyFilePath, int pExpiresAfterDays);

  // The file of the stored certificate's private key (it need not exist).
  static std::string PrivateKeyFile(const std::string& pFingerPrint, TCertStore pCertStore);
  // Lets pUserName (the logged-on user when empty) read the private key of the stored
  // certificate. Raises EInvalidOperation when the certificate or its key is not there. Built
  // with the file layer's access control: callers link the file library.
  static void SetPrivateKeyPermissions(const std::string& pFingerprint, const std::string& pUserName,
                                       TCertStore pCertStore);

  // Adds the "Root" and "CA" stores' certificates to pStore (a root only anchors trust when it
  // signed itself, so an intermediate alone trusts nothing).
  static void AddStoredCertificates(X509_STORE* pStore);

  static std::string SelfSignedMessage();
  static std::string ChainOfTrustMessage();
};

} // namespace kiv
