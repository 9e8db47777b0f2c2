// The system queries that stand in for WMI: WQL texts of the form "SELECT <properties or *> FROM
// <class> [WHERE <property> = '<value>' [AND ...]]" answered for this computer from DMI
// (/sys/class/dmi/id) and the kernel. The classes: Win32_ComputerSystem, Win32_BaseBoard,
// Win32_BIOS, Win32_OperatingSystem, Win32_Processor, Win32_Volume (the mounted file systems, the
// mount point standing for the drive letter), and Win32_ShadowCopy (always empty: the snapshot
// providers of the scanned volumes list snapshots, not this stand-in). Another host, another namespace, an unknown class or a method call
// raise EWmiError with the WMI code.
#pragma once

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv {

class EWmiError : public EOSError {
public:
  EWmiError(std::string pMessage, uint32_t pCode) : EOSError(std::move(pMessage), pCode) {}
};

// One returned object: its properties by name (letter case ignored when read).
class TWmiObject {
public:
  std::string ClassName;
  // Null for a property the object does not have.
  TVariant GetProperty(std::string_view pName) const;
  void SetProperty(const std::string& pName, TVariant pValue) { fProperties[pName] = std::move(pValue); }
  const std::map<std::string, TVariant>& Properties() const noexcept { return fProperties; }

private:
  std::map<std::string, TVariant> fProperties;
};

class TWmiClass {
public:
  TWmiClass() = default;
  virtual ~TWmiClass() = default;
  const std::string& GetNamespace() const noexcept { return fNamespace; }
  void SetNamespace(std::string pValue) { fNamespace = std::move(pValue); }
  const std::string& GetHost() const noexcept { return fHost; }
  void SetHost(std::string pValue) { fHost = std::move(pValue); }
  const std::string& GetUsername() const noexcept { return fUsername; }
  void SetUsername(std::string pValue) { fUsername = std::move(pValue); }
  void SetPassword(std::string pValue) { fPassword = std::move(pValue); }
  // Where the DMI facts are read (tests).
  void SetDmiRoot(std::string pValue) { fDmiRoot = std::move(pValue); }

protected:
  // EWmiError for another host or namespace.
  void Connect() const;
  std::string fNamespace = "root\\CIMV2";
  std::string fHost = ".";
  std::string fUsername, fPassword;
  std::string fDmiRoot = "/sys/class/dmi/id";
};

struct TWmiParameter {
  std::string Name;
  TVariant Value;
};

class TWmiQuery : public TWmiClass {
public:
  void Execute(const std::string& pWmiQueryString);
  const std::vector<TWmiObject>& ResultList() const noexcept { return fResultList; }
  static std::vector<TWmiObject> Query(const std::string& pWmiQueryString, const std::string& pNamespace = "root\\CIMV2",
                                       const std::string& pHost = ".", const std::string& pUsername = {},
                                       const std::string& pPassword = {});

private:
  std::vector<TWmiObject> fResultList;
};

class TWmiCall : public TWmiClass {
public:
  static constexpr uint32_t GenericFailure = 0x80041001;
  // No method can be called on this system: EWmiError, ReturnValue stays GenericFailure.
  void Execute(const std::string& pClassname, const std::string& pMethod);
  uint32_t ReturnValue() const noexcept { return fReturnValue; }
  std::vector<TWmiParameter>& InputParameters() noexcept { return fInputParameters; }
  const std::map<std::string, TVariant>& OutputParameters() const noexcept { return fOutputParameters; }

private:
  uint32_t fReturnValue = GenericFailure;
  std::vector<TWmiParameter> fInputParameters;
  std::map<std::string, TVariant> fOutputParameters;
};

// What the system queries say about this computer, as the about box and the crash reports show it.
struct TSystemFacts {
  std::string OperatingSystem; // name, kernel release and architecture
  std::string Computer;        // maker and model
  std::string Processor;       // name and logical processors
  uint64_t PhysicalMemory = 0; // bytes
  bool VirtualMachine = false;

  // A fact the queries cannot answer stays empty.
  static TSystemFacts Query(const std::string& pDmiRoot = "/sys/class/dmi/id");
  // Label and value, in the order they are shown; empty facts are left out.
  std::vector<std::pair<std::string, std::string>> Lines() const;
};

} // namespace kiv
