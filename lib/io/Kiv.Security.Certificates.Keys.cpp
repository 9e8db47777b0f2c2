// Granting a user read access to a stored certificate's private key goes through the file
// layer's access control, so it lives here rather than with the stores.
#include "lib/io/Kiv.Security.AccessControl.h"
#include "lib/core/Kiv.Security.Certificates.h"
#include "lib/io/Kiv.Security.Descriptor.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/Kiv.Shell.Errors.h"

#include <filesystem>
#include <memory>

namespace kiv {

void TCertificate::SetPrivateKeyPermissions(const std::string& pFingerprint, const std::string& pUserName,
                                            TCertStore pCertStore) {
  TBasicCertInfo info;
  std::unique_ptr<X509, decltype(&X509_free)> cert(CertFromFingerPrint(pFingerprint, pCertStore, info), X509_free);
  if (!cert)
    throw EInvalidOperation(
        Format(LoadResString("Certificate with the specified fingerprint \"%s\" not found."), {pFingerprint}));
  const std::string keyFile = PrivateKeyFile(info.FingerPrint, pCertStore);
  std::error_code error;
  if (!std::filesystem::is_regular_file(keyFile, error))
    throw EInvalidOperation(
        Format(LoadResString("No private key exists for certificate with the given fingerprint \"%s\""), {pFingerprint}));
  if (!TFileSecurity::SetUserAccessRights(keyFile, AccessMask::GenericRead, pUserName))
    throw EOSError(Format(LoadResString("The user could not be given read access to %s."), {keyFile}), GetLastOSError());
}

} // namespace kiv
