// AWS Signature Version 4 for S3 requests, computed here rather than by libcurl: the stores
// require the payload hash header (x-amz-content-sha256) among the signed headers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

using TS3Pairs = std::vector<std::pair<std::string, std::string>>;

struct TS3RequestToSign {
  std::string Method;
  // The Host header as sent: the host, and ":port" for a port other than the scheme's default.
  std::string Host;
  // The absolute path as sent, already percent-encoded ("/bucket/a%20b").
  std::string Path;
  // Names and values not encoded; a name without value is sent as "name=".
  TS3Pairs Query;
  // Further headers to sign and send (x-amz-copy-source, content-type); names in any case.
  TS3Pairs Headers;
  std::string Payload;
};

class TS3Signature {
public:
  static std::string Sha256Hex(std::string_view pData);
  // RFC 3986 unreserved characters stay, everything else is "%XX"; "/" stays unless pEncodeSlash.
  static std::string UriEncode(std::string_view pText, bool pEncodeSlash);
  static std::string CanonicalQuery(const TS3Pairs& pQuery);
  // The headers to send besides the request's own: Host, x-amz-date, x-amz-content-sha256 and
  // Authorization. pAmzDate is the UTC moment as "YYYYMMDDTHHMMSSZ".
  static TS3Pairs Sign(const TS3RequestToSign& pRequest, const std::string& pAccessKey, const std::string& pSecretKey,
                       const std::string& pRegion, const std::string& pAmzDate);
  // The current UTC moment in the form Sign takes.
  static std::string AmzDateNow();
};

} // namespace kiv
