#include "lib/io/Kiv.Net.Host.h"

#include "lib/core/Kiv.IPAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kiv {

namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsWordChar(char c) { return IsAlnum(c) || c == '_'; }

// One or more "label." groups (letters, digits, hyphens) and a last label of letters and digits.
bool IsDottedHostName(std::string_view s) {
  size_t lastDot = s.rfind('.');
  if (lastDot == std::string_view::npos || lastDot + 1 == s.size()) return false;
  for (size_t i = lastDot + 1; i < s.size(); ++i)
    if (!IsAlnum(s[i])) return false;
  size_t start = 0;
  while (start < lastDot) {
    size_t dot = s.find('.', start);
    if (dot == start) return false;
    for (size_t i = start; i < dot; ++i)
      if (!IsAlnum(s[i]) && s[i] != '-') return false;
    start = dot + 1;
  }
  return start == lastDot + 1;
}

// A word character, then word characters, hyphens or dots, then a word character.
bool IsSingleLabel(std::string_view s) {
  if (s.size() < 3 || !IsWordChar(s.front()) || !IsWordChar(s.back())) return false;
  for (char c : s.substr(1, s.size() - 2))
    if (!IsWordChar(c) && c != '-' && c != '.') return false;
  return true;
}

} // namespace

std::string GetHostNameFromIP(std::string_view pAddress) {
  std::string text(pAddress);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_aton(text.c_str(), &address.sin_addr) == 0) return text;
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return text;
  return host;
}

bool IsValidHostName(std::string_view pText, bool pAllowIPAddress) {
  if (IsDottedHostName(pText) || IsSingleLabel(pText)) return true;
  return pAllowIPAddress && IsValidIPAddress(pText);
}

bool IsValidPort(int64_t pNumber) { return pNumber >= 0 && pNumber <= 65535; }

} // namespace kiv
