// The internet message of a mail as an SMTP server receives it: headers, the body as UTF-8 text or
// HTML, the attachment files as MIME parts.
#pragma once

#include "lib/io/Kiv.Net.Mail.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The recipients text split at ";" outside double quotes, each piece trimmed, empty pieces left out.
std::vector<std::string> SplitMailRecipients(std::string_view pMailTo);

// RFC 2047 form of a header text that is not plain printable ASCII; line breaks become blanks, so a
// subject can add no header of its own.
std::string EncodeMailHeaderText(std::string_view pText);

// The complete message of pMail, lines ended by CRLF. pDate is the Date header's time; pBoundary is
// kept in the multipart boundary (the tests pass a fixed one). Raises EMailException when an
// attachment cannot be read.
std::string BuildMimeMessage(IMail& pMail, std::time_t pDate, std::string_view pBoundary);
// The same with the current time and a random boundary.
std::string BuildMimeMessage(IMail& pMail);

} // namespace kiv
