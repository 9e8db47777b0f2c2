#include "sources/s3/Kiv.S3.Signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kiv {

namespace {

std::string Hex(const unsigned char* pData, size_t pSize) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(pSize * 2);
  for (size_t i = 0; i < pSize; ++i) {
    text += digits[pData[i] >> 4];
    text += digits[pData[i] & 15];
  }
  return text;
}

std::string Hmac(std::string_view pKey, std::string_view pData) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), pKey.data(), static_cast<int>(pKey.size()), reinterpret_cast<const unsigned char*>(pData.data()),
       pData.size(), out, &size);
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string Lower(std::string pText) {
  std::transform(pText.begin(), pText.end(), pText.begin(), [](unsigned char c) { return std::tolower(c); });
  return pText;
}

// Leading and trailing blanks go, inner runs of blanks become one.
std::string Trimmed(std::string_view pValue) {
  std::string text;
  bool blank = false;
  for (char c : pValue) {
    if (c == ' ' || c == '\t') {
      blank = !text.empty();
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += c;
  }
  return text;
}

} // namespace

std::string TS3Signature::Sha256Hex(std::string_view pData) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(pData.data()), pData.size(), digest);
  return Hex(digest, sizeof digest);
}

std::string TS3Signature::UriEncode(std::string_view pText, bool pEncodeSlash) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(pText.size());
  for (unsigned char c : pText) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (c == '/' && !pEncodeSlash)) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += digits[c >> 4];
      text += digits[c & 15];
    }
  }
  return text;
}

std::string TS3Signature::CanonicalQuery(const TS3Pairs& pQuery) {
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [name, value] : pQuery) encoded.emplace_back(UriEncode(name, true), UriEncode(value, true));
  std::sort(encoded.begin(), encoded.end());
  std::string text;
  for (const auto& [name, value] : encoded) {
    if (!text.empty()) text += '&';
    text += name + "=" + value;
  }
  return text;
}

TS3Pairs TS3Signature::Sign(const TS3RequestToSign& pRequest, const std::string& pAccessKey,
                            const std::string& pSecretKey, const std::string& pRegion, const std::string& pAmzDate) {
  const std::string payloadHash = Sha256Hex(pRequest.Payload);
  std::vector<std::pair<std::string, std::string>> headers = {
      {"host", pRequest.Host}, {"x-amz-content-sha256", payloadHash}, {"x-amz-date", pAmzDate}};
  for (const auto& [name, value] : pRequest.Headers) headers.emplace_back(Lower(name), Trimmed(value));
  std::sort(headers.begin(), headers.end());
  std::string canonicalHeaders, signedHeaders;
  for (const auto& [name, value] : headers) {
    canonicalHeaders += name + ":" + value + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += name;
  }
  const std::string canonicalRequest = pRequest.Method + "\n" + (pRequest.Path.empty() ? "/" : pRequest.Path) + "\n" +
                                       CanonicalQuery(pRequest.Query) + "\n" + canonicalHeaders + "\n" + signedHeaders +
                                       "\n" + payloadHash;
  const std::string day = pAmzDate.substr(0, 8);
  const std::string scope = day + "/" + pRegion + "/s3/aws4_request";
  const std::string stringToSign = "AWS4-HMAC-SHA256\n" + pAmzDate + "\n" + scope + "\n" + Sha256Hex(canonicalRequest);
  const std::string key = Hmac(Hmac(Hmac(Hmac("AWS4" + pSecretKey, day), pRegion), "s3"), "aws4_request");
  const std::string signature = Hmac(key, stringToSign);
  const std::string authorization =
      "AWS4-HMAC-SHA256 Credential=" + pAccessKey + "/" + scope + ", SignedHeaders=" + signedHeaders +
      ", Signature=" + Hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  return {{"Host", pRequest.Host},
          {"x-amz-date", pAmzDate},
          {"x-amz-content-sha256", payloadHash},
          {"Authorization", authorization}};
}

std::string TS3Signature::AmzDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

} // namespace kiv
