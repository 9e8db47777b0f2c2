#include "lib/io/Kiv.Net.TlsPeer.h"
#include "lib/core/Kiv.Security.Certificates.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

using namespace kiv;

namespace {

using TCert = std::shared_ptr<X509>;
using TKey = std::shared_ptr<EVP_PKEY>;

TKey NewKey() { return TKey(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// A certificate for pName (empty: no alternative names), valid from pFromDays to pToDays after
// now, signed by pIssuer (itself when null).
TCert MakeCert(const std::string& pName, const std::string& pAltNames, long pFromDays, long pToDays, const TKey& pKey,
               X509* pIssuer = nullptr, const TKey& pIssuerKey = nullptr, bool pCA = false) {
  TCert cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), pFromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), pToDays * 86400);
  X509_set_pubkey(cert.get(), pKey.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(pName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), pIssuer ? X509_get_subject_name(pIssuer) : name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, pIssuer ? pIssuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  auto add = [&](int pNid, const char* pValue) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &context, pNid, pValue);
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, pCA ? "critical,CA:TRUE" : "CA:FALSE");
  if (!pAltNames.empty()) add(NID_subject_alt_name, pAltNames.c_str());
  X509_sign(cert.get(), (pIssuerKey ? pIssuerKey : pKey).get(), EVP_sha256());
  return cert;
}

struct TTrust {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> Store{X509_STORE_new(), X509_STORE_free};
  explicit TTrust(const std::vector<TCert>& pRoots) {
    for (const TCert& root : pRoots) X509_STORE_add_cert(Store.get(), root.get());
  }
};

TCertValidationErrorDetail DetailOf(const std::function<void()>& pCall, std::string* pMessage = nullptr) {
  try {
    pCall();
  } catch (const ECertValidationException& e) {
    if (pMessage) *pMessage = e.Message();
    return e.Detail();
  }
  return TCertValidationErrorDetail::None;
}

} // namespace

TEST(TlsPeer, ValidateChecksTheValidityPeriodThenTheChain) {
  const TKey caKey = NewKey(), key = NewKey();
  const TCert ca = MakeCert("Test Root", "", -1, 30, caKey, nullptr, nullptr, true);
  const TCert otherCa = MakeCert("Other Root", "", -1, 30, NewKey(), nullptr, nullptr, true);
  TTrust trusted({ca}), untrusted({otherCa});
  struct TCase {
    const char* What;
    TCert Cert;
    X509_STORE* Trust;
    TCertValidationErrorDetail Detail;
    const char* Message;
  };
  const TCase cases[] = {
      {"issued by the trusted root", MakeCert("files.example", "DNS:files.example", -1, 5, key, ca.get(), caKey),
       trusted.Store.get(), TCertValidationErrorDetail::None, ""},
      {"valid from tomorrow", MakeCert("files.example", "", 1, 5, key, ca.get(), caKey), trusted.Store.get(),
       TCertValidationErrorDetail::NotBefore, "not yet valid"},
      {"expired", MakeCert("files.example", "", -5, -1, key, ca.get(), caKey), trusted.Store.get(),
       TCertValidationErrorDetail::NotAfter, "has expired"},
      {"root not trusted", MakeCert("files.example", "", -1, 5, key, ca.get(), caKey), untrusted.Store.get(),
       TCertValidationErrorDetail::ChainBroken, "chain of trust"},
      {"self-signed", MakeCert("files.example", "", -1, 5, key), trusted.Store.get(),
       TCertValidationErrorDetail::ChainBroken, "self-signed"},
  };
  for (const TCase& c : cases) {
    std::string message;
    EXPECT_EQ(DetailOf([&] { TCertificate::Validate(c.Cert.get(), nullptr, c.Trust); }, &message), c.Detail) << c.What;
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.What << ": " << message;
  }
  // The failure carries the certificate's fingerprint, by which a user may accept it.
  try {
    TCertificate::Validate(cases[4].Cert.get(), nullptr, trusted.Store.get());
    FAIL();
  } catch (const ECertValidationException& e) {
    EXPECT_EQ(e.FingerPrint(), TCertificate::GetFingerPrint(cases[4].Cert.get()));
    TCertValidationExceptionInfo info = e.ToExceptionInfo();
    EXPECT_THROW(info.RaiseException(), ECertValidationException);
    EXPECT_NO_THROW(TCertValidationExceptionInfo{}.RaiseException());
  }
}

TEST(TlsPeer, HostNamesMatchTheCertificatesNames) {
  const TKey key = NewKey();
  const TCert cert = MakeCert("ignored.example", "DNS:*.example.org,DNS:files.example,IP:10.0.0.7,IP:::1", -1, 5, key);
  EXPECT_EQ(TCertificate::GetAltNamesFromCert(cert.get()),
            (std::vector<std::string>{"*.example.org", "files.example", "10.0.0.7", "::1"}));
  struct TCase {
    const char* Host;
    bool Matches;
  };
  for (const TCase& c : {TCase{"files.example", true}, TCase{"FILES.example", true}, TCase{"www.example.org", true},
                         TCase{"a.b.example.org", false}, TCase{"example.org", false}, TCase{"10.0.0.7", true},
                         TCase{"::1", true}, TCase{"10.0.0.8", false}, TCase{"other.example", false}, TCase{"", false}})
    EXPECT_EQ(TCertificate::MatchesHost(c.Host, cert.get()), c.Matches) << c.Host;
  EXPECT_TRUE(TCertificate::GetAltNamesFromCert(MakeCert("x", "", -1, 5, key).get()).empty());
}

TEST(TlsPeer, TheHostMustMatchThenAnAcceptedFingerprintStandsForTheChain) {
  const TKey key = NewKey();
  const TCert self = MakeCert("files.example", "DNS:files.example", -1, 5, key);
  const TCert expired = MakeCert("files.example", "DNS:files.example", -5, -1, key);
  const std::string print = TCertificate::GetFingerPrint(self.get());
  std::string printWithColons;
  for (size_t i = 0; i < print.size(); i += 2) printWithColons += (i ? ":" : "") + print.substr(i, 2);
  TTrust none({}), trusted({self});
  struct TCase {
    const char* What;
    const char* Host;
    std::string Accepted;
    X509* Cert;
    X509_STORE* Trust;
    TCertValidationErrorDetail Detail;
  };
  const TCase cases[] = {
      {"untrusted, not accepted", "files.example", "", self.get(), none.Store.get(), TCertValidationErrorDetail::ChainBroken},
      {"accepted by its fingerprint", "files.example", print, self.get(), none.Store.get(), TCertValidationErrorDetail::None},
      {"accepted among others, any case", "files.example", "AB12; " + printWithColons, self.get(), none.Store.get(),
       TCertValidationErrorDetail::None},
      {"accepted as it is, even expired", "files.example", TCertificate::GetFingerPrint(expired.get()), expired.get(),
       none.Store.get(), TCertValidationErrorDetail::None},
      {"another one accepted", "files.example", std::string(64, 'A'), self.get(), none.Store.get(),
       TCertValidationErrorDetail::WrongFingerPrint},
      {"trusted", "files.example", "", self.get(), trusted.Store.get(), TCertValidationErrorDetail::None},
      {"trusted, other host", "www.example", "", self.get(), trusted.Store.get(), TCertValidationErrorDetail::WrongHost},
      {"accepted, other host", "127.0.0.1", print, self.get(), none.Store.get(), TCertValidationErrorDetail::WrongHost},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DetailOf([&] { CheckTlsPeer(c.Host, c.Accepted, c.Cert, nullptr, c.Trust); }), c.Detail) << c.What;
}
