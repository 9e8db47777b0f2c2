// Address syntax checks and host-name resolution.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// Four decimal numbers 0-255 separated by "." (leading zeros up to three digits).
bool IsValidIPv4Address(std::string_view pAddress);
// Eight groups, every "::" compression, an embedded dotted IPv4 tail and an optional zone suffix
// ("%" and at least one character); white space allowed at both ends.
bool IsValidIPv6Address(std::string_view pAddress);
bool IsValidIPAddress(std::string_view pAddress);
// The first IPv4 address of the host as "a.b.c.d"; empty when the name is unknown, has no IPv4
// address or the lookup fails. Safe to call from several threads.
std::string ResolveHostToIPv4(std::string_view pHostName);

} // namespace kiv
