// The SMTP transport settings the options keep and the mail frame edits: server, port, TLS and
// credentials. The password is stored only enciphered.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.RTTIUtils.h"

#include <cstdint>
#include <string>

namespace kiv {

class ISmtpTransportSettings : public virtual IValidate {
public:
  virtual std::string GetUsername() = 0;
  virtual void SetUsername(const std::string& pValue) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(const std::string& pValue) = 0;
  virtual int32_t GetServerPort() = 0;
  virtual void SetServerPort(int32_t pValue) = 0;
  virtual std::string GetServerAddress() = 0;
  virtual void SetServerAddress(const std::string& pValue) = 0;
  virtual bool GetUseSSL() = 0;
  virtual void SetUseSSL(bool pValue) = 0;
  virtual bool GetIsAuthenticationRequired() = 0;
  virtual void SetIsAuthenticationRequired(bool pValue) = 0;
  // The fingerprint (TCertificate::GetFingerPrint) of a server certificate the user accepts although
  // the system trust store does not vouch for it; empty: only trusted certificates.
  virtual std::string GetAcceptedCertificateFingerprint() = 0;
  virtual void SetAcceptedCertificateFingerprint(const std::string& pValue) = 0;
  virtual void Assign(const Ref<ISmtpTransportSettings>& pValue) = 0;
};

class TSmtpTransportSettings : public TInterfacedPersistentRefCount, public virtual ISmtpTransportSettings {
public:
  // Port 25, no TLS, no authentication, everything else empty.
  TSmtpTransportSettings() = default;

  std::string GetUsername() override { return fUsername; }
  void SetUsername(const std::string& pValue) override {
    if (fUsername != pValue) fUsername = pValue;
  }
  std::string GetPassword() override { return fPassword; }
  void SetPassword(const std::string& pValue) override {
    if (fPassword != pValue) fPassword = pValue;
  }
  int32_t GetServerPort() override { return fServerPort; }
  void SetServerPort(int32_t pValue) override { fServerPort = pValue; }
  std::string GetServerAddress() override { return fServerAddress; }
  void SetServerAddress(const std::string& pValue) override { fServerAddress = pValue; }
  bool GetUseSSL() override { return fUseSSL; }
  void SetUseSSL(bool pValue) override {
    if (fUseSSL != pValue) fUseSSL = pValue;
  }
  bool GetIsAuthenticationRequired() override { return fIsAuthenticationRequired; }
  void SetIsAuthenticationRequired(bool pValue) override { fIsAuthenticationRequired = pValue; }
  std::string GetAcceptedCertificateFingerprint() override { return fAcceptedCertificateFingerprint; }
  void SetAcceptedCertificateFingerprint(const std::string& pValue) override {
    fAcceptedCertificateFingerprint = pValue;
  }
  // Server, credentials, port, TLS and the accepted certificate; authentication is required when the source asks for it
  // (for CDO settings: when their authentication is not anonymous).
  void Assign(const Ref<ISmtpTransportSettings>& pValue) override;

  // A server address that is a host name or an IP address, and a port from 0 to 65535. The
  // credentials are not looked at.
  bool IsValid() override;
  std::string ErrorMessage() override { return fErrorMessage; }

  static void DeclareProperties(TRttiClassBuilder<TSmtpTransportSettings>& c);

protected:
  void SetErrorMessage(std::string pValue) { fErrorMessage = std::move(pValue); }

private:
  std::string fServerAddress;
  int32_t fServerPort = 25;
  bool fUseSSL = false;
  std::string fUsername;
  std::string fPassword;
  bool fIsAuthenticationRequired = false;
  std::string fAcceptedCertificateFingerprint;
  std::string fErrorMessage;
};

} // namespace kiv
