/*
 * Turns a failed HTTP status and its OData error body into an exception with a matching error
 * code, and probes an address with a GET whose REST and certificate exceptions become false.
 */
#include "sources/cloud/Kiv.HTTPStatus.h"

#include "lib/core/Kiv.Resources.h"
#include "sources/cloud/Kiv.RESTUtils.h"

#include <regex>

namespace kiv {

namespace {

// Searches anywhere in pText, ignoring case. No match and an empty group both give an empty
// string, which the caller takes as absent.
std::string FirstGroup(const std::string& pText, const char* pPattern) {
  const std::regex expression(pPattern, std::regex::ECMAScript | std::regex::icase);
  std::smatch match;
  return std::regex_search(pText, match, expression) && match.size() > 1 ? match[1].str() : std::string();
}

} // namespace

void RaiseHTTPStatusError(int32_t pStatusCode, const std::string& pMessage, const std::string& pResponseBody) {
  if (pStatusCode < 400) return;
  std::string message = pMessage;
  if (!pResponseBody.empty()) {
    // The lazy group ends at the first comma or closing tag, so an element holding "-2147024860,
    // Name" gives "-2147024860", the form ThresholdErrorCode has.
    const std::string code = FirstGroup(pResponseBody, R"(<m:code>(.*?)(,|</m:code>))");
    if (!code.empty()) message += " - " + code;
    const std::string text = FirstGroup(pResponseBody, R"(<m:message.*>(.*?)</m:message>)");
    if (!text.empty()) message += ": " + text;
    // Tested before the switch, so the threshold answer wins whatever failing status carries it.
    if (code == ThresholdErrorCode) throw EOSError::CreateWithMessage<EThresholdError>(message, 68);
  }
  switch (pStatusCode) {
  case 401: throw EOSError::CreateWithMessage(message, 1244);
  case 403: throw EOSError::CreateWithMessage(message, 5);
  case 404: throw EOSError::CreateWithMessage(message, 2);
  case 429:
  case 503:
    throw EOSError(LoadResString("The request failed because the connection has been throttled by the server. Please "
                                 "try to perform the operation again later. Please consider to deactivate unused "
                                 "statistics as well to decrease the overall amount of data transferred.") +
                       " (" + message + ")",
                   170);
  // A failing server (500 among them) is a general failure: taken for "not found" it would make
  // scans and file operations treat the item as gone.
  default: throw EOSError::CreateWithMessage(message, 1);
  }
}

bool IsURLReachable(const std::string& pURL, int32_t pResponseTimeout) {
  try {
    // One time-out serves for connecting and for reading; zero or less becomes GetDataFromREST's
    // 30000 ms.
    TKivRESTUtils::GetDataFromREST(pURL, pResponseTimeout, pResponseTimeout);
    return true;
  } catch (const ERESTException&) {
    return false;
  } catch (const ECertValidationException&) {
    return false;
  }
}

} // namespace kiv
