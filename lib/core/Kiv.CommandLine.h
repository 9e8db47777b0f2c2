// The process's command line as the core reads it: switches are written -NAME or --NAME (case is
// ignored) and a leading "/" always means a path. Secret values never leave it in the clear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TCommandLine {
public:
  // The arguments, program path first; read once from /proc/self/cmdline unless set. A switch
  // written with its value attached ("-NAME=value", "-NAME:value") is given as two arguments.
  static std::vector<std::string> GetArguments();
  // One argument without copying the list; empty past the end.
  static std::string GetArgument(size_t pIndex);
  // Set by main() or a test; an empty list goes back to the process's own command line.
  static void SetArguments(std::vector<std::string> pArguments);
  // Splits the attached values of switches whose name begins with a letter (so that "-1:30"
  // stays one value); the program path at index 0 is kept as it is.
  static std::vector<std::string> SplitAttachedValues(std::vector<std::string> pArguments);

  // True for "-NAME" and "--NAME"; the name without its dashes goes to pName.
  static bool IsSwitch(std::string_view pToken, std::string* pName = nullptr);
  // pSwitch is given without dashes.
  static bool FindSwitch(std::string_view pSwitch);
  // The value written after the first occurrence of the switch, unquoted; empty when the switch
  // is missing, is the last argument or is followed by another switch (a negative number is a
  // value, not a switch).
  static std::string FindPathAfterSwitch(std::string_view pSwitch);

  // Values of these switches are masked in GetLoggableCommandLine; PASSWORD and
  // ENCRYPTEDPASSWORD are always secret.
  static void RegisterSecretSwitch(std::string_view pSwitch);
  // pSwitch is given without dashes.
  static bool IsSecretSwitch(std::string_view pSwitch);
  static constexpr std::string_view SecretMask = "********";
  // The whole command line as one text for the log, arguments with blanks quoted, secret values
  // masked.
  static std::string GetLoggableCommandLine();
};

} // namespace kiv
