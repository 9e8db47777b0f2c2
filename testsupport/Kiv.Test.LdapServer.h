// A slapd of the test's own on 127.0.0.1 and a free port, with a small directory schema of the
// attributes the program reads (sAMAccountName, memberOf, primaryGroupID, objectSid), its
// configuration and database in a temporary folder, filled by slapadd before it starts. Anyone may
// read; entries with a userPassword may sign in. Asked for, it speaks TLS (StartTLS, and LDAPS on
// a second port) with a certificate for 127.0.0.1 from a certificate authority made for it, and
// may refuse everything over a plain connection. Stopped with everything it started when the
// object goes. A computer joined to the test's domain stands in for this one.
#pragma once

#include "sources/directory/Kiv.Directory.Ldap.h"
#include "lib/io/Kiv.Network.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kiv::ldap_test {

using loopback_test::FreeLoopbackPort;
using loopback_test::TServerProcess;

constexpr const char* Schema = R"(
attributetype ( 1.3.6.1.4.1.55555.71.1.1 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.71.1.2 NAME 'memberOf' EQUALITY distinguishedNameMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )
attributetype ( 1.3.6.1.4.1.55555.71.1.3 NAME 'primaryGroupID' EQUALITY integerMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.71.1.4 NAME 'objectSid' EQUALITY caseIgnoreMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.55555.71.2.1 NAME 'user' SUP top STRUCTURAL MUST cn
  MAY ( sAMAccountName $ memberOf $ primaryGroupID $ objectSid ) )
objectclass ( 1.3.6.1.4.1.55555.71.2.2 NAME 'group' SUP top STRUCTURAL MUST cn
  MAY ( sAMAccountName $ memberOf $ objectSid $ member ) )
objectclass ( 1.3.6.1.4.1.55555.71.2.3 NAME 'computer' SUP user STRUCTURAL )
)";

struct TLdapServerOptions {
  bool Tls = false;
  // Every operation needs TLS (slapd's "security tls=1").
  bool RequireTls = false;
};

class TLdapServer {
  // A value of slapd.conf that may hold blanks (a temporary folder of the user's).
  static std::string Quoted(const std::string& pValue) {
    std::string quoted = "\"";
    for (char c : pValue) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }

public:
  // pLdif: the entries below the suffix "dc=kiv,dc=test" (the suffix entry is added here).
  explicit TLdapServer(const std::string& pLdif, TLdapServerOptions pOptions = {}) {
    const char* slapd = "/usr/sbin/slapd";
    const char* slapadd = "/usr/sbin/slapadd";
    if (access(slapd, X_OK) != 0 || access(slapadd, X_OK) != 0) {
      fSkipReason = "slapd is not installed (packages slapd and ldap-utils; scripts/setup-deps installs them)";
      return;
    }
    if (!fFolder.Valid()) {
      fSkipReason = "no temporary folder";
      return;
    }
    fRoot = fFolder.Path();
    std::filesystem::create_directories(fRoot + "/db");
    std::ofstream(fRoot + "/kiv.schema") << Schema;
    std::string tls;
    if (pOptions.Tls) {
      if (!MakeCertificates()) return;
      tls = "TLSCACertificateFile " + Quoted(CAFile()) + "\nTLSCertificateFile " + Quoted(fRoot + "/server.pem") +
            "\nTLSCertificateKeyFile " + Quoted(fRoot + "/server.key") + "\n";
      if (pOptions.RequireTls) tls += "security tls=1\n";
    }
    std::ofstream(fRoot + "/slapd.conf")
        << "include /etc/ldap/schema/core.schema\ninclude " << Quoted(fRoot + "/kiv.schema") << "\n"
        << "pidfile " << Quoted(fRoot + "/slapd.pid") << "\nmodulepath /usr/lib/ldap\nmoduleload back_mdb\n"
        << tls << "database mdb\nmaxsize 10485760\nsuffix \"dc=kiv,dc=test\"\nrootdn \"cn=admin,dc=kiv,dc=test\"\n"
        << "directory " << Quoted(fRoot + "/db")
        << "\naccess to attrs=userPassword by anonymous auth by * none\naccess to * by * read\n";
    std::ofstream(fRoot + "/data.ldif") << "dn: dc=kiv,dc=test\nobjectClass: dcObject\nobjectClass: organization\n"
                                        << "dc: kiv\no: kiv\n\n"
                                        << pLdif;
    TServerProcess add({slapadd, "-q", "-f", fRoot + "/slapd.conf", "-l", fRoot + "/data.ldif"});
    if (!add.Succeeded()) {
      fSkipReason = "slapadd could not load the test entries";
      return;
    }
    fPort = FreeLoopbackPort();
    std::string urls = "ldap://127.0.0.1:" + std::to_string(fPort) + "/";
    if (pOptions.Tls) {
      do fLdapsPort = FreeLoopbackPort();
      while (fLdapsPort == fPort);
      urls += " ldaps://127.0.0.1:" + std::to_string(fLdapsPort) + "/";
    }
    fServer.Start({slapd, "-d", "0", "-h", urls, "-f", fRoot + "/slapd.conf"});
    if (!fServer.WaitUntilListening(fPort) || (fLdapsPort && !fServer.WaitUntilListening(fLdapsPort)))
      fSkipReason = "slapd did not start";
  }
  ~TLdapServer() { fServer.Stop(); }
  TLdapServer(const TLdapServer&) = delete;
  TLdapServer& operator=(const TLdapServer&) = delete;

  const std::string& SkipReason() const { return fSkipReason; }
  std::string Uri() const { return "ldap://127.0.0.1:" + std::to_string(fPort); }
  std::string LdapsUri() const { return "ldaps://127.0.0.1:" + std::to_string(fLdapsPort); }
  // The certificate authority that signed the server's certificate (PEM).
  std::string CAFile() const { return fRoot + "/ca.pem"; }

private:
  // A certificate authority and a server certificate signed by it, for 127.0.0.1.
  bool MakeCertificates() {
    const char* openssl = "/usr/bin/openssl";
    if (access(openssl, X_OK) != 0) {
      fSkipReason = "openssl is not installed (package openssl)";
      return false;
    }
    std::ofstream(fRoot + "/ca.cnf")
        << "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=v3\n[dn]\nCN=kiv test CA\n"
        << "[v3]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
        << "subjectKeyIdentifier=hash\n";
    std::ofstream(fRoot + "/server.cnf") << "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=127.0.0.1\n";
    std::ofstream(fRoot + "/server.ext")
        << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
        << "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const std::vector<std::vector<std::string>> steps = {
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-config", fRoot + "/ca.cnf", "-keyout", fRoot + "/ca.key", "-out", fRoot + "/ca.pem"},
        {openssl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-config",
         fRoot + "/server.cnf", "-keyout", fRoot + "/server.key", "-out", fRoot + "/server.csr"},
        {openssl, "x509", "-req", "-in", fRoot + "/server.csr", "-CA", fRoot + "/ca.pem", "-CAkey", fRoot + "/ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", fRoot + "/server.ext", "-out", fRoot + "/server.pem"},
    };
    loopback_test::TServerOptions quiet;
    quiet.StandardOutput = quiet.StandardError = fRoot + "/openssl.log";
    for (const auto& step : steps) {
      TServerProcess run(step, quiet);
      if (!run.Succeeded()) {
        fSkipReason = "openssl could not make the test certificates";
        return false;
      }
    }
    return true;
  }

  test::TTempDir fFolder{"kiv-ldap"};
  std::string fRoot;
  std::string fSkipReason;
  uint16_t fPort = 0;
  uint16_t fLdapsPort = 0;
  TServerProcess fServer;
};

// Answers this computer's join question with a domain; everything else goes to the real service.
class TJoinedComputer : public TInterfacedObject, public virtual INetworkManagement {
public:
  explicit TJoinedComputer(Ref<INetworkManagement> pInner) : fInner(std::move(pInner)) {}
  uint32_t NetShareEnum(std::string_view s, std::vector<TShareInfo2>& p) override { return fInner->NetShareEnum(s, p); }
  uint32_t NetShareEnum(std::string_view s, std::vector<TShareInfo1>& p) override { return fInner->NetShareEnum(s, p); }
  uint32_t NetShareGetInfo(std::string_view s, std::string_view n, TShareInfo2& p) override { return fInner->NetShareGetInfo(s, n, p); }
  uint32_t NetServerGetInfo(std::string_view s, TServerInfo& p) override { return fInner->NetServerGetInfo(s, p); }
  uint32_t NetDfsGetInfo(std::string_view s, std::vector<std::string>& p) override { return fInner->NetDfsGetInfo(s, p); }
  uint32_t NetGetJoinInformation(std::string_view, TNetJoinInformation& pInfo) override {
    pInfo = {"kiv.test", TNetSetupJoinStatus::jsNetSetupDomainName};
    return 0;
  }
  uint32_t NetGetAadJoinInformation(TNetJoinInformation& p) override { return fInner->NetGetAadJoinInformation(p); }

private:
  Ref<INetworkManagement> fInner;
};

// For the life of the object this computer is joined to the test's domain, whose directory
// questions the server answers.
class TJoinedToDirectory {
public:
  explicit TJoinedToDirectory(const TLdapServer& pServer) : fPrevious(GetNetworkManagement()) {
    SetNetworkManagement(Make<TJoinedComputer>(fPrevious));
    TNetwork::ResetCaches();
    TDirectoryServerSettings settings;
    settings.Uri = pServer.Uri();
    settings.Transport = TDirectoryTransport::Plain;
    TDirectoryServerSettings::Set(settings);
  }
  ~TJoinedToDirectory() {
    TDirectoryServerSettings::Set({});
    SetNetworkManagement(fPrevious);
    TNetwork::ResetCaches();
  }
  TJoinedToDirectory(const TJoinedToDirectory&) = delete;
  TJoinedToDirectory& operator=(const TJoinedToDirectory&) = delete;

private:
  Ref<INetworkManagement> fPrevious;
};

} // namespace kiv::ldap_test
