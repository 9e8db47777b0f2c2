// Checks and lookups for the server names users type and the program rewrites.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The host name registered for an IPv4 address (reverse lookup); the text itself when it is no
// IPv4 address or no name is found.
std::string GetHostNameFromIP(std::string_view pAddress);
// A dotted host name ("a.b"), a single label of at least three word characters with dots and
// hyphens inside ("server01"), or with pAllowIPAddress an IPv4 or IPv6 address.
bool IsValidHostName(std::string_view pText, bool pAllowIPAddress);
// 0 to 65535.
bool IsValidPort(int64_t pNumber);

} // namespace kiv
