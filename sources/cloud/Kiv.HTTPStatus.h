// HTTP answers in the program's error model: a failed status becomes an EOSError whose code the
// scans, file operations and dialogs know from the file systems (access denied, not found, not
// signed in, busy), and a SharePoint list-view threshold answer its own EThresholdError.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <string>

namespace kiv {


// OData error code of the list-view threshold.
constexpr const char* ThresholdErrorCode = "-2147024860";

// Returns for a status below 400; raises otherwise: 401 -> 1244, 403 -> 5, 404 -> 2, 429 and
// 503 -> 170 (with the throttling text), any other -> 1; an OData body whose code is the
// threshold code -> EThresholdError (68). The message is pMessage followed by " - " and the OData
// code and ": " and the OData message when the body has them.
void RaiseHTTPStatusError(int32_t pStatusCode, const std::string& pMessage, const std::string& pResponseBody = {});

// Whether a GET of the address is answered with 200 within the time-out; a network failure or a
// refused certificate gives false.
bool IsURLReachable(const std::string& pURL, int32_t pResponseTimeout);

} // namespace kiv
