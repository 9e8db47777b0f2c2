/*
 * Implements a Windows-style registry on top of XML files, one hive file per root key. Each
 * TRegistry caches the parsed tree of its hive, and reading calls first reload it if the file's
 * size or time stamp changed. Changes run through TImpl::Modify, which locks the hive, reloads it,
 * applies the change to the tree and replaces the file as a whole. An open key is remembered as a
 * path and looked up again for each call, because a reload destroys the nodes. Value data is held
 * as raw bytes, and only the XML reader and writer convert it to text, decimal or hex.
 */
#include "platform/registry/Kiv.Platform.Registry.h"

#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

// Load gives up above this size, which also keeps the length within the int that libxml2 takes.
constexpr size_t kMaxHiveSize = 16 * 1024 * 1024;

std::vector<std::string> SplitPath(std::string_view pPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= pPath.size()) {
    size_t end = pPath.find('\\', start);
    std::string_view part = pPath.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& pParts) {
  std::string s;
  for (const auto& p : pParts) {
    // SplitPath yields no empty parts, so the text is empty only before the first part and the
    // result never starts with a backslash.
    if (!s.empty()) s += '\\';
    s += p;
  }
  return s;
}

[[noreturn]] void RaiseCode(uint32_t pCode) { throw ERegistryException(SysErrorMessage(pCode), pCode); }
// System calls here fail with errno values, but callers see only Windows error codes, so the
// number is translated first.
[[noreturn]] void RaiseErrno(int pErrno) { RaiseCode(Win32ErrorFromErrno(pErrno)); }

const char* TypeName(TRegDataType t) {
  switch (t) {
  case TRegDataType::rdString:
    return "REG_SZ";
  case TRegDataType::rdExpandString:
    return "REG_EXPAND_SZ";
  case TRegDataType::rdInteger:
    return "REG_DWORD";
  case TRegDataType::rdBinary:
    return "REG_BINARY";
  case TRegDataType::rdInt64:
    return "REG_QWORD";
  case TRegDataType::rdMultiString:
    return "REG_MULTI_SZ";
  default:
    return "REG_NONE";
  }
}

// Reverses TypeName by trying the known types, with an exact, case-sensitive match. Any other
// name, REG_NONE included, becomes rdUnknown, whose data is then read as hex.
TRegDataType TypeOf(std::string_view pName) {
  for (auto t : {TRegDataType::rdString, TRegDataType::rdExpandString, TRegDataType::rdInteger, TRegDataType::rdBinary,
                 TRegDataType::rdInt64, TRegDataType::rdMultiString})
    if (pName == TypeName(t)) return t;
  return TRegDataType::rdUnknown;
}

// Multi-strings don't count as text: their data takes the hex form, like binary.
bool IsTextType(TRegDataType t) { return t == TRegDataType::rdString || t == TRegDataType::rdExpandString; }

// Text that XML 1.0 holds as it is: valid UTF-8 without control characters (tab, line feed and
// carriage return aside) and without U+FFFE and U+FFFF.
bool IsPlainXmlText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence. 0x80 to 0xBF are continuation bytes, and
    // 0xC0 and 0xC1 could only start overlong forms, so they give 0; above 0xF4 the code point
    // would exceed U+10FFFF.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return false;
    // Collects the payload bits. For E2 82 AC the lead byte leaves 0x2, the next byte makes it
    // 0x82 and the last 0x20AC.
    uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
      auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects what a well-formed sequence can still encode wrongly: values that fit a shorter
    // form, surrogates, and the two code points named above. Two-byte forms need no test, as their
    // lead byte starts at 0xC2.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// An XML parser turns a raw tab or line break inside an attribute into a space, and a raw carriage
// return in text into a line feed. Writing them as character references makes them survive the
// next read.
std::string Escape(std::string_view s, bool pAttribute) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += pAttribute ? "&quot;" : "\"";
      break;
    case '\r':
      out += "&#13;";
      break;
    case '\n':
      out += pAttribute ? "&#10;" : "\n";
      break;
    case '\t':
      out += pAttribute ? "&#9;" : "\t";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string ToHex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : s) {
    // The cast comes first because char may be signed; a byte such as 0xAF would otherwise shift
    // as a negative number and give a bad index.
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// Takes digits of either case but no spaces, and fails on an odd length. On failure the output may
// hold the bytes converted so far, so callers must discard it. Empty text is valid and gives empty
// data.
bool FromHex(std::string_view s, std::string& out) {
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int a = v(s[i]), b = v(s[i + 1]);
    if (a < 0 || b < 0) return false;
    // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

// Stores the lowest byte first, whatever the machine's own order: 258 in four bytes becomes 02 01
// 00 00. Bits above the requested size are dropped.
std::string LittleEndian(uint64_t v, size_t pBytes) {
  std::string s;
  for (size_t i = 0; i < pBytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

uint64_t FromLittleEndian(std::string_view s) {
  uint64_t v = 0;
  // Missing high bytes count as zero and bytes after the eighth are ignored. The step through
  // uint8_t keeps bytes from 0x80 up from being sign-extended over the rest.
  for (size_t i = 0; i < s.size() && i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
  return v;
}

// One key of the tree, owning its subkeys. They are held by pointer, so a node keeps its address
// while siblings are added; values lie directly in their vector, so a pointer from FindValue is
// lost when a value is added.
struct TKeyNode {
  std::string Name;
  std::vector<TRegistryValue> Values;
  std::vector<std::unique_ptr<TKeyNode>> Keys;

  TKeyNode* Find(std::string_view pName) const {
    for (const auto& k : Keys)
      if (SameText(k->Name, pName)) return k.get();
    return nullptr;
  }
  TKeyNode* Ensure(const std::string& pName) {
    // An existing key keeps the spelling it was created with, and a name that SameText finds equal
    // doesn't create a second one.
    if (TKeyNode* k = Find(pName)) return k;
    Keys.push_back(std::make_unique<TKeyNode>());
    Keys.back()->Name = pName;
    return Keys.back().get();
  }
  TRegistryValue* FindValue(std::string_view pName) {
    for (auto& v : Values)
      if (SameText(v.Name, pName)) return &v;
    return nullptr;
  }
};

std::string AttributeOf(xmlNode* pNode, const char* pName) {
  // The library returns a copy that must be freed. A missing attribute becomes an empty string,
  // which is why HasAttribute exists to tell the two apart.
  xmlChar* v = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(pName));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

bool HasAttribute(xmlNode* pNode, const char* pName) {
  return xmlHasProp(pNode, reinterpret_cast<const xmlChar*>(pName)) != nullptr;
}

// Fills the key from an XML element and calls itself for subkeys. One unreadable value makes the
// whole read fail, at any depth; the tree may then be partly filled, and Load throws it away.
bool ReadKeyElement(xmlNode* pElement, TKeyNode& pKey) {
  for (xmlNode* n = pElement->children; n; n = n->next) {
    // Indentation and comments are nodes as well and carry no registry data.
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string tag = reinterpret_cast<const char*>(n->name);
    if (tag == "Key") {
      auto child = std::make_unique<TKeyNode>();
      child->Name = AttributeOf(n, "Name");
      if (!ReadKeyElement(n, *child)) return false;
      pKey.Keys.push_back(std::move(child));
    } else if (tag == "Value") {
      TRegistryValue v;
      v.Name = AttributeOf(n, "Name");
      v.DataType = TypeOf(AttributeOf(n, "Type"));
      xmlChar* content = xmlNodeGetContent(n);
      std::string text = content ? reinterpret_cast<const char*>(content) : "";
      xmlFree(content);
      // The mere presence of the Hex attribute counts, not its value. Marked text skips this
      // branch and the number branch and ends in the hex conversion.
      if (IsTextType(v.DataType) && !HasAttribute(n, "Hex")) {
        v.Data = text;
      } else if (v.DataType == TRegDataType::rdInteger || v.DataType == TRegDataType::rdInt64) {
        char* end = nullptr;
        // strtoull sets errno on overflow but doesn't clear it on success, so an old error would
        // otherwise fail a good number. The end pointer catches trailing characters.
        errno = 0;
        unsigned long long number = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0) return false;
        v.Data = LittleEndian(number, v.DataType == TRegDataType::rdInteger ? 4 : 8);
      } else if (!FromHex(text, v.Data)) {
        return false;
      }
      pKey.Values.push_back(std::move(v));
    }
  }
  return true;
}

// Appends the values and then the subkeys, in the form ReadKeyElement expects. The content of a
// value stays on one line with its tags, since added spaces would become part of the data.
void WriteKeyElement(const TKeyNode& pKey, std::string& pOut, int pDepth) {
  std::string indent(static_cast<size_t>(pDepth) * 2, ' ');
  for (const auto& v : pKey.Values) {
    pOut += indent + "<Value Name=\"" + Escape(v.Name, true) + "\" Type=\"" + TypeName(v.DataType) + "\"";
    // Text that XML can't carry unchanged, such as a string with an embedded zero byte, falls
    // through to hex and gets the Hex mark, so that it is not read back as literal text.
    if (IsTextType(v.DataType) && IsPlainXmlText(v.Data)) {
      pOut += ">" + Escape(v.Data, false) + "</Value>\n";
    } else if (v.DataType == TRegDataType::rdInteger || v.DataType == TRegDataType::rdInt64) {
      // Numbers are written unsigned. An integer of -1 is stored as four FF bytes and appears as
      // 4294967295; ReadInteger turns it back into -1.
      pOut += ">" + std::to_string(FromLittleEndian(v.Data)) + "</Value>\n";
    } else {
      pOut += std::string(IsTextType(v.DataType) ? " Hex=\"1\"" : "") + ">" + ToHex(v.Data) + "</Value>\n";
    }
  }
  for (const auto& k : pKey.Keys) {
    pOut += indent + "<Key Name=\"" + Escape(k->Name, true) + "\">\n";
    WriteKeyElement(*k, pOut, pDepth + 1);
    pOut += indent + "</Key>\n";
  }
}

std::string EnvPath(const char* pName) {
  const char* v = std::getenv(pName);
  // A relative path is treated like an unset variable, as it would make the hive's place depend on
  // the working directory.
  return (v && *v == '/') ? std::string(v) : std::string();
}

std::string HomeFolder() {
  // HOME wins over the account database, so a process can be pointed at another home.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

void CreateFolders(const std::string& pFolder, mode_t pMode) {
  if (pFolder.empty()) return;
  struct stat st {};
  if (::stat(pFolder.c_str(), &st) == 0) return;
  size_t slash = pFolder.rfind('/');
  // Creates missing parents first: for /a/b/c it goes down to /a, where the slash at position 0
  // ends the recursion, and then makes each folder on the way back.
  if (slash != std::string::npos && slash > 0) CreateFolders(pFolder.substr(0, slash), pMode);
  // Another process may create the folder between the stat and this call, so an existing one is no
  // error.
  if (::mkdir(pFolder.c_str(), pMode) != 0 && errno != EEXIST) RaiseErrno(errno);
}

std::string FolderOf(const std::string& pPath) { return pPath.substr(0, pPath.rfind('/')); }

} // namespace

// ---- Hive storage -----------------------------------------------------------------------------

struct TRegistry::TImpl {
  std::string File;
  // Holds an empty key rather than null when there is nothing to show, so Navigate can start from
  // it without a check.
  std::unique_ptr<TKeyNode> Root = std::make_unique<TKeyNode>();
  struct timespec Stamp {};
  // No file has the size -1, so setting it forces the next Refresh to read the file again.
  off_t Size = -1;
  bool Corrupt = false;

  // Reads the hive when the file changed since the last read.
  void Refresh() {
    struct stat st {};
    // A hive whose file can't be found counts as empty, not as corrupt; the first write creates
    // it.
    if (::stat(File.c_str(), &st) != 0) {
      Root = std::make_unique<TKeyNode>();
      Size = -1;
      Corrupt = false;
      return;
    }
    if (Size == st.st_size && Stamp.tv_sec == st.st_mtim.tv_sec && Stamp.tv_nsec == st.st_mtim.tv_nsec) return;
    // The stamp is taken before the content is read. If the file is replaced in between, the next
    // Refresh sees a different stamp and loads again. It is also kept for a file that fails to
    // load, which is then not parsed again until it changes.
    Stamp = st.st_mtim;
    Size = st.st_size;
    // All node pointers obtained earlier are invalid from here on.
    Root = std::make_unique<TKeyNode>();
    Corrupt = !Load();
  }

  // Returns false for a file that can't be read, is too large, isn't well-formed or has the wrong
  // root element. A file of zero length passes as an empty hive.
  bool Load() {
    int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && data.size() <= kMaxHiveSize) data.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0 || data.size() > kMaxHiveSize) return false;
    if (data.empty()) return true;
    static std::once_flag once;
    // The parser's global setup runs once for the process, even if several threads load their
    // first hive together.
    std::call_once(once, [] { xmlInitParser(); });
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return false;
    // Network access is off, and parser messages are silenced because the result is reported only
    // through the return value.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlFreeParserCtxt(ctxt);
    if (!doc) return false;
    // A document with a DTD is refused, since a hive needs none and it could define entities.
    bool ok = !doc->intSubset && !doc->extSubset;
    xmlNode* root = xmlDocGetRootElement(doc);
    ok = ok && root && std::strcmp(reinterpret_cast<const char*>(root->name), "Registry") == 0 &&
         ReadKeyElement(root, *Root);
    xmlFreeDoc(doc);
    // Drops whatever ReadKeyElement had added before it failed, so a corrupt hive shows as empty
    // instead of half complete.
    if (!ok) Root = std::make_unique<TKeyNode>();
    return ok;
  }

  // An empty path returns the root. With pCreate the result is never null, but new keys exist only
  // in memory, so creating calls belong inside Modify. The node is valid until the next Refresh
  // that reloads.
  TKeyNode* Navigate(const std::vector<std::string>& pParts, bool pCreate) {
    TKeyNode* node = Root.get();
    for (const auto& part : pParts) {
      TKeyNode* next = pCreate ? node->Ensure(part) : node->Find(part);
      if (!next) return nullptr;
      node = next;
    }
    return node;
  }

  // Runs pChange on the current state of the file under the hive's lock and writes the result.
  void Modify(const std::function<void()>& pChange, bool pUserHive) {
    std::string folder = FolderOf(File);
    CreateFolders(folder, pUserHive ? 0700 : 0755);
    // The lock needs a file of its own: the hive is replaced by a rename, so a lock on it would
    // stay with the old file while others lock the new one.
    int lock = ::open((File + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, pUserHive ? 0600 : 0644);
    if (lock < 0) RaiseErrno(errno);
    struct TUnlock {
      int fd;
      // Closing the descriptor also releases the lock, on the normal way out as well as when an
      // error is raised below.
      ~TUnlock() { ::close(fd); }
    } unlock{lock};
    if (::flock(lock, LOCK_EX) != 0) RaiseErrno(errno);
    // Forces a read under the lock, so the change is applied to what other processes wrote last
    // and doesn't overwrite their work.
    Size = -1;
    Refresh();
    // A hive that does not read is left for the administrator instead of being replaced.
    if (Corrupt) RaiseCode(1015);
    pChange();
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Registry>\n";
    WriteKeyElement(*Root, out, 1);
    out += "</Registry>\n";
    // The temporary file is a sibling of the hive because rename replaces a file in one step only
    // within the same file system; readers see the old hive or the new one.
    std::string temp = TKivFile::TemporarySiblingPattern(File);
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) RaiseErrno(errno);
    // mkostemp creates the file for its owner only, so the machine-wide hive needs its wider read
    // rights before it takes its place.
    bool ok = ::fchmod(fd, pUserHive ? 0600 : 0644) == 0;
    // A write may take only part of the data, so the loop goes on from the bytes done so far. An
    // interrupted call is repeated.
    for (size_t done = 0; ok && done < out.size();) {
      ssize_t n = ::write(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename, so that the hive's name doesn't come to point
    // at content that a crash could still lose.
    ok = ok && ::fsync(fd) == 0;
    // Saved here because the close and the unlink below may change errno.
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), File.c_str()) != 0) {
      if (ok) err = errno;
      ::unlink(temp.c_str());
      RaiseErrno(err ? err : EIO);
    }
    // The stamp belongs to the replaced file; resetting the size makes the next access load the
    // new one.
    Size = -1;
  }
};

std::string TRegistry::HiveFile(HKEY pRootKey) {
  std::string base = EnvPath("KIV_REGISTRY_ROOT");
  bool user = pRootKey == HKEY::HKEY_CURRENT_USER;
  std::string folder;
  // An absolute KIV_REGISTRY_ROOT moves all hives below one folder: with /tmp/r, the machine hive
  // is /tmp/r/HKLM/registry.xml. Only the current user's root is placed in the user folder; every
  // other root key shares the machine folder and is told apart by file name.
  if (!base.empty()) {
    folder = base + (user ? "/HKCU" : "/HKLM");
  } else if (user) {
    std::string config = EnvPath("XDG_CONFIG_HOME");
    folder = (config.empty() ? HomeFolder() + "/.config" : config) + "/kiv-software";
  } else {
    folder = "/etc/kiv-software";
  }
  switch (pRootKey) {
  case HKEY::HKEY_CLASSES_ROOT:
    return folder + "/classes.xml";
  case HKEY::HKEY_USERS:
    return folder + "/users.xml";
  case HKEY::HKEY_CURRENT_CONFIG:
    return folder + "/config.xml";
  default:
    return folder + "/registry.xml";
  }
}

TRegistry::TRegistry(uint32_t pAccess) : Access(pAccess), fImpl(std::make_unique<TImpl>()) {
  fImpl->File = HiveFile(fRootKey);
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY pRootKey) {
  // The open path belongs to the old hive, so it is closed first. The new TImpl starts without any
  // cached tree.
  CloseKey();
  fRootKey = pRootKey;
  fImpl = std::make_unique<TImpl>();
  fImpl->File = HiveFile(pRootKey);
}

// Makes no connection: it only tells whether the name means this machine, after removing leading
// backslashes as in \\host. An empty name counts as local.
bool TRegistry::RegistryConnect(const std::string& pHost) {
  std::string host = pHost;
  while (host.rfind("\\", 0) == 0) host.erase(0, 1);
  // Zeroed, and filled up to one byte less than its size, so the name ends with a zero even if it
  // is cut.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return host.empty() || SameText(host, "localhost") || SameText(host, name);
}

std::string TRegistry::ResolvePath(const std::string& pKey) const {
  std::vector<std::string> parts;
  // A leading backslash starts at the root of the hive; other names continue from the open key.
  if (pKey.empty() || pKey[0] != '\\') parts = SplitPath(fCurrentPath);
  for (auto& p : SplitPath(pKey)) parts.push_back(std::move(p));
  // Applies the 32-bit view: Software\Kiv under the local machine becomes
  // Software\Wow6432Node\Kiv. The open path already contains the extra part, so testing for it
  // keeps a relative name from getting it twice.
  if (Access & KEY_WOW64_32KEY) {
    if (fRootKey == HKEY::HKEY_LOCAL_MACHINE && !parts.empty() && SameText(parts[0], "SOFTWARE") &&
        (parts.size() < 2 || !SameText(parts[1], "Wow6432Node")))
      parts.insert(parts.begin() + 1, "Wow6432Node");
    else if (fRootKey == HKEY::HKEY_CLASSES_ROOT && (parts.empty() || !SameText(parts[0], "Wow6432Node")))
      parts.insert(parts.begin(), "Wow6432Node");
  }
  return JoinPath(parts);
}

// Looks the key up and creates it only if asked and allowed. On failure it returns false with the
// code in fLastError, and the key that was open before stays open.
bool TRegistry::OpenKey(const std::string& pKey, bool pCanCreate) {
  std::string path = ResolvePath(pKey);
  std::vector<std::string> parts = SplitPath(path);
  fLastError = 0;
  fImpl->Refresh();
  if (!fImpl->Navigate(parts, false)) {
    fLastError = 2;
    if (!pCanCreate) return false;
    if ((Access & (KEY_CREATE_SUB_KEY | KEY_SET_VALUE)) == 0) {
      fLastError = 5;
      return false;
    }
    try {
      // Creating runs on the freshly locked state, so a key that another process made meanwhile is
      // simply found. Storage errors become an error code here, whereas WriteValue lets them
      // through.
      fImpl->Modify([&] { fImpl->Navigate(parts, true); }, fRootKey == HKEY::HKEY_CURRENT_USER);
    } catch (const ERegistryException& e) {
      fLastError = e.ErrorCode;
      return false;
    }
    fLastError = 0;
  }
  // Keeps the resolved path, not the node, because the next Refresh may rebuild the tree.
  fCurrentPath = path;
  fKeyOpen = true;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& pKey) {
  uint32_t access = Access;
  // Only the choice of the 32-bit or 64-bit view survives; write rights are dropped. After success
  // this stays in force, so a later WriteValue is refused, and a failed open restores the old
  // rights.
  Access = (Access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)) | KEY_READ;
  bool ok = OpenKey(pKey, false);
  if (!ok) Access = access;
  return ok;
}

void TRegistry::CloseKey() {
  fKeyOpen = false;
  // With the path cleared, relative names start at the root of the hive again.
  fCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& pKey) {
  fImpl->Refresh();
  // Needs no open key and doesn't change the current one.
  return fImpl->Navigate(SplitPath(ResolvePath(pKey)), false) != nullptr;
}

bool TRegistry::ValueExists(const std::string& pName) {
  TRegistryValue v;
  return ReadValue(pName, v);
}

bool TRegistry::HasSubKeys() { return !GetKeyNames().empty(); }

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  if (!fKeyOpen) return names;
  fImpl->Refresh();
  // The open key may have been deleted since, by this object or another process; the lookup then
  // finds nothing and the list stays empty.
  if (TKeyNode* node = fImpl->Navigate(SplitPath(fCurrentPath), false))
    for (const auto& k : node->Keys) names.push_back(k->Name);
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  if (!fKeyOpen) return names;
  fImpl->Refresh();
  if (TKeyNode* node = fImpl->Navigate(SplitPath(fCurrentPath), false))
    for (const auto& v : node->Values) names.push_back(v.Name);
  return names;
}

// The one way to a value for the typed readers. It returns false when no key is open or the key or
// value is gone, and leaves the output untouched.
bool TRegistry::ReadValue(const std::string& pName, TRegistryValue& pValue) {
  if (!fKeyOpen) return false;
  fImpl->Refresh();
  TKeyNode* node = fImpl->Navigate(SplitPath(fCurrentPath), false);
  TRegistryValue* v = node ? node->FindValue(pName) : nullptr;
  if (!v) return false;
  // A copy, because the found value lives in a tree that the next Refresh may destroy.
  pValue = *v;
  return true;
}

TRegDataType TRegistry::GetDataType(const std::string& pName) {
  TRegistryValue v;
  // A missing value and a value of unrecognised type both give rdUnknown; ValueExists tells them
  // apart.
  return ReadValue(pName, v) ? v.DataType : TRegDataType::rdUnknown;
}

namespace {
[[noreturn]] void RaiseInvalidType(const std::string& pName) {
  throw ERegistryException("Invalid data type for '" + pName + "'", 1630);
}
} // namespace

std::string TRegistry::ReadString(const std::string& pName) {
  TRegistryValue v;
  // A missing string reads as empty, while the integer and binary readers raise an error for a
  // missing value. A wrong type is an error in all three.
  if (!ReadValue(pName, v)) return {};
  if (!IsTextType(v.DataType)) RaiseInvalidType(pName);
  return v.Data;
}

int32_t TRegistry::ReadInteger(const std::string& pName) {
  TRegistryValue v;
  if (!ReadValue(pName, v) || v.DataType != TRegDataType::rdInteger) RaiseInvalidType(pName);
  return static_cast<int32_t>(static_cast<uint32_t>(FromLittleEndian(v.Data)));
}

std::string TRegistry::ReadBinaryData(const std::string& pName) {
  TRegistryValue v;
  if (!ReadValue(pName, v) || v.DataType != TRegDataType::rdBinary) RaiseInvalidType(pName);
  return v.Data;
}

void TRegistry::WriteValue(const TRegistryValue& pValue) {
  if (!fKeyOpen) throw ERegistryException("Failed to set data for '" + pValue.Name + "'", 6);
  if ((Access & KEY_SET_VALUE) == 0) RaiseCode(5);
  // Names have no hex form in the file, unlike data, so a name that XML can't hold has to be
  // refused.
  if (pValue.Name.find('\0') != std::string::npos || !IsPlainXmlText(pValue.Name)) RaiseCode(87);
  std::vector<std::string> parts = SplitPath(fCurrentPath);
  fImpl->Modify(
      [&] {
        // Creates the path again if the open key was deleted in the meantime, so the node is never
        // null here.
        TKeyNode* node = fImpl->Navigate(parts, true);
        if (TRegistryValue* existing = node->FindValue(pValue.Name)) {
          // Only type and data are replaced; the name keeps its first spelling.
          existing->DataType = pValue.DataType;
          existing->Data = pValue.Data;
        } else {
          node->Values.push_back(pValue);
        }
      },
      fRootKey == HKEY::HKEY_CURRENT_USER);
}

void TRegistry::WriteString(const std::string& pName, const std::string& pValue) {
  WriteValue({pName, TRegDataType::rdString, pValue});
}

void TRegistry::WriteExpandString(const std::string& pName, const std::string& pValue) {
  // Stored as given; references to variables inside are not expanded, here or in ReadString.
  WriteValue({pName, TRegDataType::rdExpandString, pValue});
}

void TRegistry::WriteInteger(const std::string& pName, int32_t pValue) {
  WriteValue({pName, TRegDataType::rdInteger, LittleEndian(static_cast<uint32_t>(pValue), 4)});
}

void TRegistry::WriteBinaryData(const std::string& pName, std::string_view pData) {
  // Copied by length, so zero bytes in the data are kept.
  WriteValue({pName, TRegDataType::rdBinary, std::string(pData)});
}

bool TRegistry::DeleteValue(const std::string& pName) {
  // Checked first so that a missing value costs no lock and no rewriting of the hive.
  if (!fKeyOpen || !ValueExists(pName)) return false;
  std::vector<std::string> parts = SplitPath(fCurrentPath);
  bool removed = false;
  fImpl->Modify(
      [&] {
        // Searched again under the lock, since another process may have removed the value after
        // the check; the result then stays false.
        if (TKeyNode* node = fImpl->Navigate(parts, false))
          for (auto it = node->Values.begin(); it != node->Values.end(); ++it)
            if (SameText(it->Name, pName)) {
              node->Values.erase(it);
              removed = true;
              // The erase invalidates the iterator, so the loop must end here.
              break;
            }
      },
      fRootKey == HKEY::HKEY_CURRENT_USER);
  return removed;
}

bool TRegistry::DeleteKey(const std::string& pKey) {
  std::vector<std::string> parts = SplitPath(ResolvePath(pKey));
  // An empty path is the root of the hive, which can't be deleted. An empty name with a key open
  // means that key itself.
  if (parts.empty() || !KeyExists(pKey)) return false;
  std::string last = parts.back();
  parts.pop_back();
  bool removed = false;
  fImpl->Modify(
      [&] {
        if (TKeyNode* parent = fImpl->Navigate(parts, false))
          for (auto it = parent->Keys.begin(); it != parent->Keys.end(); ++it)
            if (SameText((*it)->Name, last)) {
              // The node owns its subkeys, so the whole branch goes with it.
              parent->Keys.erase(it);
              removed = true;
              break;
            }
      },
      fRootKey == HKEY::HKEY_CURRENT_USER);
  return removed;
}

} // namespace kiv
