#include "Kiv.CommandLine.h"

#include "Kiv.StringUtils.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace kiv {

namespace {

// The state is never destroyed: the debug log asks for the command line while statics go away.
std::mutex gLock;
std::optional<std::vector<std::string>>& ArgumentsSlot() {
  static auto* slot = new std::optional<std::vector<std::string>>;
  return *slot;
}
std::vector<std::string>& SecretSwitches() {
  static auto* names = new std::vector<std::string>{"PASSWORD", "ENCRYPTEDPASSWORD"};
  return *names;
}

std::vector<std::string> ReadProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

bool IsNumber(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool digits = false, separator = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
    } else {
      return false;
    }
  }
  return digits;
}

std::string UnquoteValue(const std::string& s) {
  if (s.size() >= 3 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool IsSecret(std::string_view pName) {
  std::lock_guard g(gLock);
  for (const auto& n : SecretSwitches())
    if (SameText(n, pName)) return true;
  return false;
}

std::string QuoteForLog(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

} // namespace

std::vector<std::string> TCommandLine::GetArguments() {
  {
    std::lock_guard g(gLock);
    if (ArgumentsSlot()) return *ArgumentsSlot();
  }
  return ReadProcessArguments();
}

void TCommandLine::SetArguments(std::vector<std::string> pArguments) {
  std::lock_guard g(gLock);
  if (pArguments.empty())
    ArgumentsSlot().reset();
  else
    ArgumentsSlot() = std::move(pArguments);
}

bool TCommandLine::IsSwitch(std::string_view pToken, std::string* pName) {
  if (pToken.size() < 2 || pToken[0] != '-') return false;
  std::string_view name = pToken.substr(pToken[1] == '-' ? 2 : 1);
  if (name.empty() || name[0] == '-') return false;
  if (pName) *pName = std::string(name);
  return true;
}

bool TCommandLine::FindSwitch(std::string_view pSwitch) {
  auto args = GetArguments();
  std::string name;
  for (size_t i = 1; i < args.size(); ++i)
    if (IsSwitch(args[i], &name) && SameText(name, pSwitch)) return true;
  return false;
}

std::string TCommandLine::FindPathAfterSwitch(std::string_view pSwitch) {
  auto args = GetArguments();
  std::string name;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsSwitch(args[i], &name) || !SameText(name, pSwitch)) continue;
    if (i + 1 >= args.size()) return {};
    const std::string& next = args[i + 1];
    if (IsSwitch(next) && !IsNumber(next)) return {};
    return UnquoteValue(next);
  }
  return {};
}

void TCommandLine::RegisterSecretSwitch(std::string_view pSwitch) {
  if (IsSecret(pSwitch)) return;
  std::lock_guard g(gLock);
  SecretSwitches().emplace_back(pSwitch);
}

std::string TCommandLine::GetLoggableCommandLine() {
  auto args = GetArguments();
  std::string out, name;
  bool maskNext = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string token = args[i];
    if (maskNext) {
      token = std::string(SecretMask);
      maskNext = false;
    } else if (i > 0 && IsSwitch(token, &name)) {
      // "-PASSWORD=value" and "-PASSWORD:value" hide their value as well.
      auto sep = name.find_first_of("=:");
      if (sep != std::string::npos) {
        if (IsSecret(name.substr(0, sep)))
          token = token.substr(0, token.size() - name.size() + sep + 1) + std::string(SecretMask);
      } else {
        maskNext = IsSecret(name);
      }
    }
    if (!out.empty()) out += ' ';
    out += QuoteForLog(token);
  }
  return out;
}

} // namespace kiv
