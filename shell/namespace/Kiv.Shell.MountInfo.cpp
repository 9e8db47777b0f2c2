/*
 * Cuts the mount table text into lines, each line into blank-separated fields, and the fields into
 * one record per mount. Fields are views into the caller's text until they are copied into the
 * record, and a line with too few fields is skipped. The two small queries test mount options and
 * file-system types by whole names.
 */
#include "shell/namespace/Kiv.Shell.MountInfo.h"

namespace kiv {

namespace {

std::string Unescape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs three more characters after the backslash; a shorter or non-octal tail is copied
    // unchanged. For "\040" the value is 0, then 4, then 4 * 8 + 0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size()) {
      bool octal = true;
      int v = 0;
      for (size_t k = 1; k <= 3 && octal; ++k) {
        char c = s[i + k];
        octal = c >= '0' && c <= '7';
        v = v * 8 + (c - '0');
      }
      if (octal) {
        r += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

std::vector<std::string_view> SplitBlanks(std::string_view pLine) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < pLine.size()) {
    size_t end = pLine.find(' ', start);
    if (end == std::string_view::npos) end = pLine.size();
    // Runs of blanks give no empty fields, so the field positions stay fixed.
    if (end > start) fields.push_back(pLine.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

uint32_t ToNumber(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

bool HasOption(std::string_view pOptions, std::string_view pOption) {
  size_t start = 0;
  while (start <= pOptions.size()) {
    size_t end = pOptions.find(',', start);
    if (end == std::string_view::npos) end = pOptions.size();
    // Whole options are compared, so "ro" isn't found in "errors=remount-ro".
    if (pOptions.substr(start, end - start) == pOption) return true;
    start = end + 1;
  }
  return false;
}

} // namespace

bool TMountEntry::IsReadOnly() const { return HasOption(MountOptions, "ro") || HasOption(SuperOptions, "ro"); }

std::vector<TMountEntry> ParseMountInfoLines(std::string_view pText) {
  std::vector<TMountEntry> all;
  size_t start = 0;
  while (start < pText.size()) {
    size_t end = pText.find('\n', start);
    if (end == std::string_view::npos) end = pText.size();
    std::vector<std::string_view> f = SplitBlanks(pText.substr(start, end - start));
    // Advanced before the checks below, because a skipped line would otherwise be read forever.
    start = end + 1;
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // The optional fields vary in number, so type and source are found from the "-", searched from
    // index 6 on.
    if (f.size() < 6 || dash + 2 >= f.size()) continue;
    TMountEntry e;
    e.MountId = ToNumber(f[0]);
    e.ParentId = ToNumber(f[1]);
    size_t colon = f[2].find(':');
    e.Major = ToNumber(f[2].substr(0, colon));
    e.Minor = colon == std::string_view::npos ? 0 : ToNumber(f[2].substr(colon + 1));
    e.Root = Unescape(f[3]);
    e.MountPoint = Unescape(f[4]);
    e.MountOptions = std::string(f[5]);
    e.FileSystem = std::string(f[dash + 1]);
    e.Source = Unescape(f[dash + 2]);
    if (dash + 3 < f.size()) e.SuperOptions = std::string(f[dash + 3]);
    all.push_back(std::move(e));
  }
  return all;
}

bool IsNetworkFileSystemType(std::string_view pType) {
  static constexpr std::string_view network[] = {"cifs",      "smb3", "smbfs", "nfs", "nfs4",  "sshfs", "davfs",
                                                 "glusterfs", "ceph", "afs",   "9p",  "ncpfs", "coda",  "lustre"};
  for (auto n : network)
    if (pType == n) return true;
  // Matches "fuse.sshfs" but not "fuseblk", which lacks the dot.
  return pType.substr(0, 5) == "fuse.";
}

} // namespace kiv
