/*
 * Answers WQL texts about the running computer from DMI files, /etc/os-release, /proc/cpuinfo,
 * uname, sysconf and the mount table. TWmiQuery::Execute checks host and namespace, parses the
 * text, builds the objects of the named class, filters them by the conditions, cuts them down to
 * the selected properties and holds them as the result list until the next Execute. Failures on
 * that path are logged and then thrown as EWmiError. TSystemFacts runs several queries through one
 * TWmiQuery and turns failed ones into empty facts, so its callers see gaps instead of exceptions.
 */
#include "lib/io/Kiv.Net.Wmi.h"

#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace kiv {

namespace {

constexpr uint32_t WBEM_E_INVALID_NAMESPACE = 0x8004100E;
constexpr uint32_t WBEM_E_INVALID_CLASS = 0x80041010;
constexpr uint32_t WBEM_E_INVALID_QUERY = 0x80041017;
constexpr uint32_t WBEM_E_INVALID_METHOD = 0x80041055;
// The HRESULT form of Win32 error 1722: the low word 0x06BA is 1722, and 0x8007 in front marks it
// as a Win32 code.
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 0x800706BA;

// Logs before it throws, so the message is on record even when a caller such as Joined swallows
// the exception.
[[noreturn]] void Fail(const std::string& pCategory, const std::string& pMessage, uint32_t pCode) {
  TMessageManager::Write(pMessage, TMessageLevel::mlError, pCategory);
  throw EWmiError(pMessage, pCode);
}

// Yields the first line of the file, trimmed. A missing or unreadable file gives an empty string,
// because getline then leaves the line empty.
std::string ReadFact(const std::string& pFile) {
  std::ifstream in(pFile);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

std::string OsRelease(const std::string& pKey) {
  std::ifstream in("/etc/os-release");
  std::string line;
  // The "=" is part of the prefix test, so the key VERSION does not match a line that starts with
  // VERSION_ID.
  while (std::getline(in, line))
    if (line.rfind(pKey + "=", 0) == 0) {
      std::string value = line.substr(pKey.size() + 1);
      // The size test keeps a lone quote from being taken as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
  return {};
}

std::string CpuName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  // Each logical processor has its own block in this file; the first "model name" line answers for
  // all of them. Where the kernel writes no such line the name is empty.
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) return Trim(line.substr(line.find(':') + 1));
  return {};
}

// The one object of a class, or none for a class this computer has no instance of.
std::vector<TWmiObject> Instances(const std::string& pClass, const std::string& pDmi) {
  TWmiObject o;
  // An attribute that cannot be read becomes an empty text, not a null variant.
  auto dmi = [&](const char* pName) { return TVariant(ReadFact(pDmi + "/" + pName)); };
  if (SameText(pClass, "Win32_ComputerSystem")) {
    o.ClassName = "Win32_ComputerSystem";
    o.SetProperty("Manufacturer", dmi("sys_vendor"));
    o.SetProperty("Model", dmi("product_name"));
    o.SetProperty("Name", TVariant(TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS)));
    o.SetProperty("NumberOfLogicalProcessors", TVariant(static_cast<int64_t>(std::thread::hardware_concurrency())));
    // Both calls return -1 on failure. The product below then comes out as 0, which
    // TSystemFacts::Lines treats as unknown. Example: 4194304 pages of 4096 bytes give 17179869184
    // bytes.
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    o.SetProperty("TotalPhysicalMemory", TVariant(static_cast<uint64_t>(pages > 0 && size > 0 ? pages : 0) *
                                                  static_cast<uint64_t>(size > 0 ? size : 0)));
  } else if (SameText(pClass, "Win32_BaseBoard")) {
    o.ClassName = "Win32_BaseBoard";
    o.SetProperty("Manufacturer", dmi("board_vendor"));
    o.SetProperty("Product", dmi("board_name"));
    o.SetProperty("Version", dmi("board_version"));
  } else if (SameText(pClass, "Win32_BIOS")) {
    o.ClassName = "Win32_BIOS";
    o.SetProperty("Manufacturer", dmi("bios_vendor"));
    o.SetProperty("Version", dmi("bios_version"));
    o.SetProperty("SMBIOSBIOSVersion", dmi("bios_version"));
    o.SetProperty("ReleaseDate", dmi("bios_date"));
  } else if (SameText(pClass, "Win32_OperatingSystem")) {
    // Zeroed first, so that the fields read as empty strings if uname fails.
    struct utsname u {};
    uname(&u);
    o.ClassName = "Win32_OperatingSystem";
    o.SetProperty("Caption", TVariant(OsRelease("PRETTY_NAME")));
    o.SetProperty("Version", TVariant(std::string(u.release)));
    o.SetProperty("OSArchitecture", TVariant(std::string(u.machine)));
    o.SetProperty("Status", TVariant(std::string("OK")));
  } else if (SameText(pClass, "Win32_Processor")) {
    o.ClassName = "Win32_Processor";
    o.SetProperty("Name", TVariant(CpuName()));
    o.SetProperty("NumberOfLogicalProcessors", TVariant(static_cast<int64_t>(std::thread::hardware_concurrency())));
  } else if (SameText(pClass, "Win32_Volume")) {
    // A volume is a mounted file system; its mount point is the drive this platform has.
    std::vector<TWmiObject> volumes;
    // The one class here that can yield several objects, one for each mounted volume, which is why
    // it returns from inside the branch.
    for (const TMountEntry& entry : TMountTable::GetVolumes()) {
      TWmiObject v;
      v.ClassName = "Win32_Volume";
      v.SetProperty("DeviceID", TVariant(entry.Source));
      v.SetProperty("DriveLetter", TVariant(entry.MountPoint));
      v.SetProperty("Name", TVariant(entry.MountPoint));
      v.SetProperty("FileSystem", TVariant(entry.FileSystem));
      volumes.push_back(std::move(v));
    }
    return volumes;
  } else if (SameText(pClass, "Win32_ShadowCopy")) {
    return {};
  } else {
    // Thrown without logging; TWmiQuery::Execute catches it and passes it through Fail, so it is
    // logged once.
    throw EWmiError("Invalid class \"" + pClass + "\"", WBEM_E_INVALID_CLASS);
  }
  return {o};
}

// A parsed query. All conditions must hold for an object to match, since AND is the one connective
// the parser accepts.
struct TWql {
  std::vector<std::string> Properties; // empty: all
  std::string ClassName;
  std::vector<std::pair<std::string, std::string>> Conditions;
};

// Words split at blanks and commas; a quoted value stays one word without its quotes.
bool ParseWql(const std::string& pText, TWql& pQuery) {
  std::vector<std::string> words;
  for (size_t i = 0; i < pText.size();) {
    char c = pText[i];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
      if (c == ',') words.emplace_back(",");
      ++i;
    } else if (c == '\'' || c == '"') {
      size_t end = pText.find(c, i + 1);
      if (end == std::string::npos) return false;
      // The leading quote marks the word as a value, so that a quoted '=' is not mistaken for the
      // operator. It is taken off again when the condition is stored.
      words.push_back("'" + pText.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '=') {
      words.emplace_back("=");
      ++i;
    } else {
      size_t end = pText.find_first_of(" \t\r\n,='\"", i);
      words.push_back(pText.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? pText.size() : end;
    }
  }
  size_t at = 0;
  // The shortest valid text, "SELECT * FROM X", has four words.
  if (words.size() < 4 || !SameText(words[at++], "SELECT")) return false;
  while (at < words.size() && !SameText(words[at], "FROM")) {
    // The star adds no name, which leaves the list empty and so selects every property.
    if (words[at] != "," && words[at] != "*") pQuery.Properties.push_back(words[at]);
    ++at;
  }
  // Covers both a text without FROM and one that ends right after it.
  if (at + 1 >= words.size()) return false;
  pQuery.ClassName = words[at + 1];
  at += 2;
  if (at == words.size()) return true;
  if (!SameText(words[at++], "WHERE")) return false;
  // Takes three words a turn. For "WHERE DriveLetter = '/home'" these are DriveLetter, = and
  // '/home with its marker quote. Another operator, or a missing value, ends the loop and the
  // query is rejected.
  while (at + 2 < words.size() + 0 && words[at + 1] == "=") {
    std::string value = words[at + 2];
    if (!value.empty() && value[0] == '\'') value.erase(0, 1);
    pQuery.Conditions.emplace_back(words[at], value);
    at += 3;
    if (at == words.size()) return true;
    // A trailing AND passes here, but then no words are left for the loop, and the parse fails.
    if (!SameText(words[at++], "AND")) return false;
  }
  return false;
}

} // namespace

TVariant TWmiObject::GetProperty(std::string_view pName) const {
  for (const auto& [name, value] : fProperties)
    if (SameText(name, pName)) return value;
  return TVariant::Null();
}

// Opens no connection; it accepts the spellings that mean this computer (empty, ".", "localhost",
// its NetBIOS or DNS name) and rejects others. User name and password play no part.
void TWmiClass::Connect() const {
  if (!fHost.empty() && fHost != "." && !SameText(fHost, "localhost") &&
      !SameText(fHost, TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS)) &&
      !SameText(fHost, TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname)))
    Fail("TWmiClass", "The RPC server is unavailable: system queries answer for this computer only (\"" + fHost + "\")",
         RPC_S_SERVER_UNAVAILABLE);
  if (!SameText(fNamespace, "root\\CIMV2") && !SameText(fNamespace, "root/CIMV2"))
    Fail("TWmiClass", "Invalid namespace \"" + fNamespace + "\"", WBEM_E_INVALID_NAMESPACE);
}

void TWmiQuery::Execute(const std::string& pWmiQueryString) {
  // Cleared before anything can throw, so a failed query does not leave the previous answer
  // behind.
  fResultList.clear();
  Connect();
  TWql query;
  if (!ParseWql(pWmiQueryString, query)) Fail("TWmiQuery", "Invalid query \"" + pWmiQueryString + "\"", WBEM_E_INVALID_QUERY);
  std::vector<TWmiObject> objects;
  try {
    objects = Instances(query.ClassName, fDmiRoot);
  } catch (const EWmiError& e) {
    Fail("TWmiQuery", e.Message(), e.ErrorCode);
  }
  for (TWmiObject& object : objects) {
    bool matches = true;
    // Compares as text and without regard to letter case. This runs before the properties are cut
    // down, so a condition may name a property that is not selected.
    for (const auto& [name, value] : query.Conditions)
      if (!SameText(object.GetProperty(name).AsString(), value)) matches = false;
    if (!matches) continue;
    if (!query.Properties.empty()) {
      TWmiObject selected;
      selected.ClassName = object.ClassName;
      // A selected name the object lacks is stored as a null property; it does not fail the query.
      for (const std::string& name : query.Properties) selected.SetProperty(name, object.GetProperty(name));
      object = std::move(selected);
    }
    fResultList.push_back(std::move(object));
  }
}

std::vector<TWmiObject> TWmiQuery::Query(const std::string& pWmiQueryString, const std::string& pNamespace,
                                         const std::string& pHost, const std::string& pUsername,
                                         const std::string& pPassword) {
  // Uses a local query object and returns a copy of its list, so the result stays valid after the
  // object is gone.
  TWmiQuery query;
  query.SetNamespace(pNamespace);
  query.SetHost(pHost);
  query.SetUsername(pUsername);
  query.SetPassword(pPassword);
  query.Execute(pWmiQueryString);
  return query.ResultList();
}

void TWmiCall::Execute(const std::string& pClassname, const std::string& pMethod) {
  fReturnValue = GenericFailure;
  fOutputParameters.clear();
  // A wrong host or namespace is reported ahead of the unsupported method.
  Connect();
  Fail("TWmiCall", "The method " + pClassname + "." + pMethod + " cannot be called on this system", WBEM_E_INVALID_METHOD);
}

namespace {

// The non-empty texts of the properties of the query's first object, joined.
std::string Joined(TWmiQuery& pQuery, const std::string& pClass, std::initializer_list<const char*> pProperties,
                   const char* pSeparator) {
  std::string select;
  // Builds the property list with a comma between names, such as "Caption, Version,
  // OSArchitecture".
  for (const char* name : pProperties) select += (select.empty() ? "" : ", ") + std::string(name);
  try {
    pQuery.Execute("SELECT " + select + " FROM " + pClass);
  } catch (const EWmiError&) {
    return {};
  }
  if (pQuery.ResultList().empty()) return {};
  std::string text;
  for (const char* name : pProperties) {
    TVariant value = pQuery.ResultList().front().GetProperty(name);
    std::string part = value.IsNull() ? std::string() : Trim(value.AsString());
    // Skipping empty parts before the separator is added avoids a stray one: with no manufacturer,
    // the computer is just its model.
    if (part.empty()) continue;
    if (!text.empty()) text += pSeparator;
    text += part;
  }
  return text;
}

} // namespace

// Each Joined call replaces the result list of the shared query object, so each fact must be taken
// out before the next query runs.
TSystemFacts TSystemFacts::Query(const std::string& pDmiRoot) {
  TSystemFacts facts;
  TWmiQuery query;
  query.SetDmiRoot(pDmiRoot);
  facts.OperatingSystem = Joined(query, "Win32_OperatingSystem", {"Caption", "Version", "OSArchitecture"}, ", ");
  facts.Computer = Joined(query, "Win32_ComputerSystem", {"Manufacturer", "Model"}, " ");
  std::string processor = Joined(query, "Win32_Processor", {"Name"}, "");
  std::string threads = Joined(query, "Win32_Processor", {"NumberOfLogicalProcessors"}, "");
  // Gives "name (8)" for eight logical processors, or the bare name when the count is missing. A
  // count without a name is dropped.
  facts.Processor = processor.empty() || threads.empty() ? processor : processor + " (" + threads + ")";
  try {
    query.Execute("SELECT TotalPhysicalMemory FROM Win32_ComputerSystem");
    if (!query.ResultList().empty()) {
      TVariant memory = query.ResultList().front().GetProperty("TotalPhysicalMemory");
      if (memory.IsNumeric()) facts.PhysicalMemory = static_cast<uint64_t>(memory.AsInt64());
    }
  } catch (const EWmiError&) {
  }
  facts.VirtualMachine = TSystem::IsVirtualMachine(pDmiRoot);
  return facts;
}

std::vector<std::pair<std::string, std::string>> TSystemFacts::Lines() const {
  std::vector<std::pair<std::string, std::string>> lines;
  if (!OperatingSystem.empty()) lines.emplace_back("operating system", OperatingSystem);
  if (!Computer.empty()) lines.emplace_back("computer", Computer + (VirtualMachine ? " (virtual machine)" : ""));
  if (!Processor.empty()) lines.emplace_back("processor", Processor);
  // Divides by 1024 three times, so 17179869184 bytes show as "16.0 GB". Zero stands for unknown
  // and gives no line.
  if (PhysicalMemory > 0)
    lines.emplace_back("physical memory", Format("%.1f GB", {static_cast<double>(PhysicalMemory) / (1024.0 * 1024.0 * 1024.0)}));
  return lines;
}

} // namespace kiv
