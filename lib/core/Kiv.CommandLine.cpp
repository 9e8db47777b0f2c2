/*
 * Answers questions about the command line from one normalised argument list, either one handed to
 * SetArguments or the process's own, read from /proc/self/cmdline. SplitAttachedValues runs before
 * a list is stored, so the lookups find a switch and its value as two neighbouring tokens.
 * gCommandLineLock guards the lists and the secret names; the switch lookups work on a copy and so
 * do not hold it while they compare. The loggable text masks the values of secret switches.
 */
#include "lib/core/Kiv.CommandLine.h"

#include "lib/core/Kiv.StringUtils.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace kiv {

namespace {

// The state is never destroyed: the debug log asks for the command line while statics go away.
std::mutex gCommandLineLock;
std::optional<std::vector<std::string>>& ArgumentsSlot() {
  static auto* slot = new std::optional<std::vector<std::string>>;
  return *slot;
}
// The process's own arguments, read on first use.
std::optional<std::vector<std::string>>& ProcessArgumentsSlot() {
  static auto* slot = new std::optional<std::vector<std::string>>;
  return *slot;
}
std::vector<std::string>& SecretSwitches() {
  static auto* names = new std::vector<std::string>{"PASSWORD", "ENCRYPTEDPASSWORD"};
  return *names;
}

// Each argument ends with a NUL in this file, so empty ones survive: a, NUL, NUL, b, NUL yields a,
// an empty string and b. A file that cannot be opened gives an empty list.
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

// Accepts one leading sign, at most one separator and at least one digit: -1,5 passes, 1.2.3 and a
// lone minus do not.
bool CommandLineIsNumber(std::string_view s) {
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
  // Needs at least one character between the quotes; two quotes alone come back as they are.
  if (s.size() >= 3 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool IsSecret(std::string_view pName) {
  // The mutex is not recursive, so a caller must not hold it already.
  std::lock_guard g(gCommandLineLock);
  for (const auto& n : SecretSwitches())
    if (SameText(n, pName)) return true;
  return false;
}

std::string QuoteForLog(const std::string& s) {
  // Empty text is quoted too, or it would vanish from the line. An inner quote is doubled: a"b
  // becomes "a""b".
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

} // namespace

namespace {

// gLock held.
const std::vector<std::string>& CurrentArguments() {
  // A list that was set goes first; the process's own is read and split once and then kept. The
  // reference returned is good only under the lock, so the callers copy what they hand out.
  if (ArgumentsSlot()) return *ArgumentsSlot();
  if (!ProcessArgumentsSlot()) ProcessArgumentsSlot() = TCommandLine::SplitAttachedValues(ReadProcessArguments());
  return *ProcessArgumentsSlot();
}

bool IsSwitchNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "/NAME..." as the start-up may have left it; for the log's masking only, a path is no secret.
bool SlashSwitchName(const std::string& pToken, std::string& pName) {
  if (pToken.size() < 2 || pToken[0] != '/') return false;
  pName = pToken.substr(1);
  return true;
}

} // namespace

std::vector<std::string> TCommandLine::GetArguments() {
  std::lock_guard g(gCommandLineLock);
  return CurrentArguments();
}

std::string TCommandLine::GetArgument(size_t pIndex) {
  std::lock_guard g(gCommandLineLock);
  const std::vector<std::string>& args = CurrentArguments();
  return pIndex < args.size() ? args[pIndex] : std::string();
}

void TCommandLine::SetArguments(std::vector<std::string> pArguments) {
  std::lock_guard g(gCommandLineLock);
  // An empty list drops the override, and the process's own arguments show again.
  if (pArguments.empty())
    ArgumentsSlot().reset();
  else
    ArgumentsSlot() = SplitAttachedValues(std::move(pArguments));
}

std::vector<std::string> TCommandLine::SplitAttachedValues(std::vector<std::string> pArguments) {
  std::vector<std::string> result;
  result.reserve(pArguments.size());
  for (size_t i = 0; i < pArguments.size(); ++i) {
    std::string& token = pArguments[i];
    size_t start = token.rfind("--", 0) == 0 ? 2 : token.rfind('-', 0) == 0 ? 1 : 0;
    // The program name at index 0 stays whole, as does a token whose name does not begin with a
    // letter, such as -5:3. Only the first separator splits: -OUT=a=b becomes -OUT and a=b, and
    // -OUT= yields an empty value.
    size_t separator = start > 0 && i > 0 && start < token.size() && IsSwitchNameStart(token[start])
                           ? token.find_first_of("=:", start)
                           : std::string::npos;
    if (separator == std::string::npos) {
      result.push_back(std::move(token));
      continue;
    }
    result.push_back(token.substr(0, separator));
    result.push_back(token.substr(separator + 1));
  }
  return result;
}

bool TCommandLine::IsSwitch(std::string_view pToken, std::string* pName) {
  if (pToken.size() < 2 || pToken[0] != '-') return false;
  std::string_view name = pToken.substr(pToken[1] == '-' ? 2 : 1);
  // Rules out a bare -- and anything with three dashes. A digit is allowed, so -5 is a switch
  // named 5 here, which FindPathAfterSwitch has to allow for.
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
    // The first match decides; a later repetition of the switch is not looked at.
    if (!IsSwitch(args[i], &name) || !SameText(name, pSwitch)) continue;
    if (i + 1 >= args.size()) return {};
    const std::string& next = args[i + 1];
    // After the switch, -5 is taken as its value because it is a number, while -OTHER means that
    // no value was given.
    if (IsSwitch(next) && !CommandLineIsNumber(next)) return {};
    return UnquoteValue(next);
  }
  return {};
}

bool TCommandLine::IsSecretSwitch(std::string_view pSwitch) { return IsSecret(pSwitch); }

void TCommandLine::RegisterSecretSwitch(std::string_view pSwitch) {
  // Asked before the lock is taken, since IsSecret locks the same mutex. A name already known in
  // another case is not added again.
  if (IsSecret(pSwitch)) return;
  std::lock_guard g(gCommandLineLock);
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
    } else if (i > 0 && (IsSwitch(token, &name) || SlashSwitchName(token, name))) {
      // "-PASSWORD=value", "-PASSWORD:value" and a "/PASSWORD=value" the start-up did not
      // recognise hide their value as well.
      auto sep = name.find_first_of("=:");
      if (sep != std::string::npos) {
        // For /PASSWORD=abc the token has 13 characters, the name 12, and sep is 8, so 10 are
        // kept: /PASSWORD= stays and the mask replaces abc.
        if (IsSecret(name.substr(0, sep)))
          token = token.substr(0, token.size() - name.size() + sep + 1) + std::string(SecretMask);
      } else {
        // The value is the next token, so it is masked in the next round, even if it looks like a
        // switch itself.
        maskNext = IsSecret(name);
      }
    }
    if (!out.empty()) out += ' ';
    out += QuoteForLog(WithoutUrlPasswords(token));
  }
  return out;
}

} // namespace kiv
