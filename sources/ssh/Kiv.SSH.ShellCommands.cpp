#include "sources/ssh/Kiv.SSH.ShellCommands.h"

#include <charconv>
#include <cstdlib>

namespace kiv {

namespace {

using TType = TSSHDirectoryEntry::TType;

// Nine fields a record: type, size, 512-byte blocks, owner, group, mode (octal), access and
// modification times (seconds with fractions), the name.
constexpr std::string_view cListFormat = "%y\\0%s\\0%b\\0%u\\0%g\\0%m\\0%A@\\0%T@\\0%P\\0";
constexpr size_t cListFields = 9;
// The same nine fields from GNU stat: the type is the first letter of the permission text.
constexpr std::string_view cStatFormat = "%A\\0%s\\0%b\\0%U\\0%G\\0%a\\0%X\\0%Y\\0%n\\0";

bool IsHex(char pChar) {
  return (pChar >= '0' && pChar <= '9') || (pChar >= 'a' && pChar <= 'f') || (pChar >= 'A' && pChar <= 'F');
}

template <class T>
T Number(std::string_view pText, int pBase = 10) {
  T value{};
  std::from_chars(pText.data(), pText.data() + pText.size(), value, pBase);
  return value;
}

} // namespace

std::string TUnixShellCommands::Quote(std::string_view pText) {
  std::string quoted = "'";
  for (char c : pText) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string TUnixShellCommands::HashCommand(bool pSha256, std::string_view pPath) {
  return std::string(pSha256 ? "sha256sum" : "md5sum") + " -- " + Quote(pPath);
}

std::string TUnixShellCommands::ParseHash(std::string_view pOutput, bool pSha256) {
  const size_t length = pSha256 ? 64 : 32;
  // A name with a backslash or a line break makes the tools start the line with "\".
  if (!pOutput.empty() && pOutput.front() == '\\') pOutput.remove_prefix(1);
  if (pOutput.size() < length + 1) return {};
  for (size_t i = 0; i < length; ++i)
    if (!IsHex(pOutput[i])) return {};
  if (pOutput[length] != ' ') return {};
  std::string digest(pOutput.substr(0, length));
  for (char& c : digest)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return digest;
}

std::string TUnixShellCommands::ListCommand(std::string_view pPath) {
  return "find " + Quote(pPath) + " -mindepth 1 -maxdepth 1 -printf '" + std::string(cListFormat) + "'";
}

std::string TUnixShellCommands::StatListCommand(std::string_view pStat, std::string_view pPath) {
  // A POSIX sh of its own, whatever the login shell: patterns without a match stay as they are
  // (and are dropped by the test), and no shell option changes what they match. The names go to
  // stat in batches, so that a large folder stays within the length of a command line.
  const std::string stat = std::string(pStat) + " --printf '" + std::string(cStatFormat) + "' -- \"$@\" || exit 1";
  const std::string script = "cd -- \"$1\" || exit 1; set --; for f in .[!.]* ..?* *; do "
                             "if [ -e \"$f\" ] || [ -L \"$f\" ]; then set -- \"$@\" \"$f\"; "
                             "if [ $# -ge 500 ]; then " +
                             stat + "; set --; fi; fi; done; if [ $# -gt 0 ]; then " + stat + "; fi";
  return "sh -c " + Quote(script) + " sh " + Quote(pPath);
}

std::vector<TSSHDirectoryEntry> TUnixShellCommands::ParseListing(std::string_view pOutput) {
  std::vector<TSSHDirectoryEntry> entries;
  std::vector<std::string_view> fields;
  while (!pOutput.empty()) {
    const size_t end = pOutput.find('\0');
    if (end == std::string_view::npos) break;
    fields.push_back(pOutput.substr(0, end));
    pOutput.remove_prefix(end + 1);
    if (fields.size() < cListFields) continue;
    TSSHDirectoryEntry entry;
    // find's type letter, or the first letter of stat's permission text.
    const char type = fields[0].empty() ? '?' : fields[0][0];
    entry.Type = type == 'f' || type == '-' ? TType::File
                 : type == 'd'              ? TType::Folder
                 : type == 'l'              ? TType::Link
                                            : TType::Other;
    entry.Size = Number<uint64_t>(fields[1]);
    entry.Allocated = Number<int64_t>(fields[2]) * 512;
    entry.Owner = std::string(fields[3]);
    entry.Group = std::string(fields[4]);
    entry.Permissions = Number<uint32_t>(fields[5], 8);
    entry.AccessTime = Number<int64_t>(fields[6].substr(0, fields[6].find('.')));
    entry.ModificationTime = Number<int64_t>(fields[7].substr(0, fields[7].find('.')));
    entry.Name = std::string(fields[8]);
    fields.clear();
    if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string TUnixShellCommands::DeleteCommand(std::string_view pFolder, std::string_view pName) {
  return "cd -- " + Quote(pFolder) + " && rm -rf -- " + Quote(pName);
}

std::string TUnixShellCommands::VolumeCommand(std::string_view pStat, std::string_view pPath) {
  return std::string(pStat) + " -f -c '<VI>%S,%b,%f,%T,%i</VI>' -- " + Quote(pPath);
}

bool TUnixShellCommands::ParseVolume(std::string_view pOutput, uint64_t& pFree, uint64_t& pTotal,
                                     uint64_t& pBlockSize) {
  const size_t begin = pOutput.find("<VI>");
  const size_t end = begin == std::string_view::npos ? begin : pOutput.find("</VI>", begin);
  if (end == std::string_view::npos) return false;
  std::string_view text = pOutput.substr(begin + 4, end - begin - 4);
  uint64_t values[3] = {};
  for (uint64_t& value : values) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || comma == 0) return false;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + comma, value);
    if (error != std::errc() || rest != text.data() + comma) return false;
    text.remove_prefix(comma + 1);
  }
  pBlockSize = values[0];
  pTotal = values[1] * values[0];
  pFree = values[2] * values[0];
  return true;
}

} // namespace kiv
