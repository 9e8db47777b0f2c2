/*
 * Decides whether a text is an IPv4 or IPv6 address, and turns a host name into dotted IPv4 text.
 * Each syntax check first reshapes the text into what inet_pton accepts and leaves the number
 * ranges and grouping to it. The resolver uses neither check and reports a failure as an empty
 * string.
 */
#include "lib/core/Kiv.IPAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace kiv {

namespace {

bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

bool IsValidIPv4Address(std::string_view pAddress) {
  // Parts may carry leading zeros up to three digits, which inet_pton refuses: they are dropped first.
  std::string canonical;
  int parts = 0;
  for (size_t i = 0;;) {
    size_t j = i;
    while (j < pAddress.size() && pAddress[j] >= '0' && pAddress[j] <= '9') ++j;
    // An empty part fails here, which also refuses "1..2" and a trailing dot.
    if (j == i || j - i > 3) return false;
    // Stops before the last digit, so "000" becomes "0" rather than an empty part, and "010"
    // becomes "10".
    size_t k = i;
    while (k + 1 < j && pAddress[k] == '0') ++k;
    canonical.append(pAddress.substr(k, j - k));
    ++parts;
    if (j == pAddress.size()) break;
    if (pAddress[j] != '.') return false;
    canonical += '.';
    i = j + 1;
  }
  in_addr address{};
  return parts == 4 && inet_pton(AF_INET, canonical.c_str(), &address) == 1;
}

bool IsValidIPv6Address(std::string_view pAddress) {
  while (!pAddress.empty() && IsPatternSpace(pAddress.front())) pAddress.remove_prefix(1);
  while (!pAddress.empty() && IsPatternSpace(pAddress.back())) pAddress.remove_suffix(1);
  // A zone suffix is "%" and at least one character.
  size_t zone = pAddress.find('%');
  if (zone != std::string_view::npos) {
    if (zone + 1 == pAddress.size()) return false;
    pAddress = pAddress.substr(0, zone);
  }
  if (pAddress.find(':') == std::string_view::npos) return false;
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(pAddress).c_str(), &address) == 1;
}

bool IsValidIPAddress(std::string_view pAddress) {
  return IsValidIPv4Address(pAddress) || IsValidIPv6Address(pAddress);
}

std::string ResolveHostToIPv4(std::string_view pHostName) {
  if (pHostName.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(std::string(pHostName).c_str(), nullptr, &hints, &result) != 0 || !result) return {};
  std::string text;
  for (addrinfo* p = result; p; p = p->ai_next) {
    if (p->ai_family != AF_INET || !p->ai_addr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
    // s_addr is in network byte order, so its bytes in memory already stand in written order on
    // any machine.
    const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    text = buf;
    break;
  }
  freeaddrinfo(result);
  return text;
}

} // namespace kiv
