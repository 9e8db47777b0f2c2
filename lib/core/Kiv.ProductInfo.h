// The product facts the core needs for its log: name, edition, bitness and the program's file
// version. The version comes from a provider so that the version-information unit can answer.
#pragma once

#include <functional>
#include <string>

namespace kiv {

class TProductInfo {
public:
  // The product name (the application title when none is set); with pWithEdition a blank and the
  // edition follow; trimmed.
  static std::string ProductName(bool pWithEdition = false);
  static void SetProductName(std::string pName);
  static void SetEdition(std::string pEdition);
  // "64 Bit Edition" or "32 Bit Edition".
  static std::string Bitness();

  // The program's own file version ("1.2.3.4"); by default the version
  // information of the program itself.
  static std::string GetFileVersion();
  static void SetFileVersionProvider(std::function<std::string()> pProvider);
};

} // namespace kiv
