// The command-line syntax every part of the program asks about at any time: whether a switch is
// present and what follows it, the option switches ("-" followed by the name of any published
// option, then its value), the switches the parser registers itself (user logon, date format,
// the run-as-administrator flag of a launcher, the ignorable debug switches) and the command line
// of a restart.
//
// Switches are written "-NAME" or "--NAME" and compared ignoring letter case; a token that begins
// with "/" is a path. The functions that take a command-line text split it into tokens at blanks
// (a double-quoted part belongs to its token and keeps its quotes); without a text they use the
// process's arguments, program path first. A value of at least three characters enclosed in
// double quotes loses them.
#pragma once

#include "lib/settings/Kiv.CommandLineParser.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TKivGlobalOptions;

class TKivCommandLineSwitches {
public:
  TKivCommandLineSwitches() = delete;

  static bool StartsWithSwitchIndicator(std::string_view pSwitch);
  // The text without one leading "--" or "-".
  static std::string RemoveSwitchIndicator(std::string_view pSwitch);
  // pDropEmpty: the value finders drop empty tokens, the presence tests keep them.
  static std::vector<std::string> Tokenize(std::string_view pCmdLine, bool pDropEmpty);
  // The one quoting rule of the command lines Tokenize splits: the bytes in double quotes, each
  // inner quote doubled; empty stays empty. Tokenize and UnquoteToken give the bytes back.
  static std::string Quote(std::string_view pText);
  // A token of Tokenize without its outer quotes.
  static std::string UnquoteToken(std::string_view pToken);

  // A switch given with its indicator matches only a token written with it.
  static bool FindSwitch(std::string_view pSwitch);
  static bool FindSwitch(std::string_view pSwitch, std::string_view pCmdLine);
  static bool FindSwitch(std::string_view pSwitch, const std::vector<std::string>& pCmdLine);
  static bool FindSwitches(const std::vector<std::string>& pSwitches, std::string_view pCmdLine = {});

  // The token after the first occurrence of the switch at or after pStartPosition; empty when
  // the switch is missing or last. With pSkipSwitches a following switch is no value, unless it
  // is a number in the user's number format.
  static std::string FindParameterAfterSwitch(std::string_view pSwitch, const std::vector<std::string>& pCmdLine,
                                              size_t pStartPosition, bool pSkipSwitches);
  static std::string FindPathAfterSwitch(std::string_view pSwitch, const std::vector<std::string>& pCmdLine,
                                         size_t pStartPosition = 0);
  static std::string FindPathAfterSwitch(std::string_view pSwitch, std::string_view pCmdLine = {},
                                         size_t pStartPosition = 0);
  // Every value after the first occurrence up to the next switch.
  static std::vector<std::string> FindPathsAfterSwitch(std::string_view pSwitch,
                                                       const std::vector<std::string>& pCmdLine,
                                                       size_t pStartPosition = 0);
  static std::vector<std::string> FindPathsAfterSwitch(std::string_view pSwitch, std::string_view pCmdLine = {},
                                                       size_t pStartPosition = 0);
  // "true"/"1" and "false"/"0", case ignored; any other text leaves pValue unchanged (false).
  static bool FindBooleanValueAfterSwitch(std::string_view pSwitch, bool& pValue, std::string_view pCmdLine = {});
  static bool FindBooleanValueAfterSwitch(std::string_view pSwitch, bool& pValue,
                                          const std::vector<std::string>& pCmdLine);
  static bool FindIntegerValueAfterSwitch(std::string_view pSwitch, int32_t& pValue, std::string_view pCmdLine = {});
  // Not empty, and either no switch or a whole (negative) integer.
  static bool IsValue(std::string_view pParamValue);

  // The number of parameters an option switch consumed: 0, 1 or 2. The index form takes the
  // process parameter at pParamNumber and the one after it.
  static int TryApplyCommandLineOptionToGlobalOptions(size_t pParamNumber);
  static int TryApplyCommandLineOptionToGlobalOptions(const std::string& pParam, const std::string& pParamValue);

  // The parameters for a restart: switches not named in pParamsToFilter (";"-terminated names,
  // such as "-SCAN;") with one value each; paths are dropped. Kept as argv entries.
  static std::vector<std::string> GetFilteredCommandLineWithoutPaths(const std::string& pParamsToFilter,
                                                                     const std::vector<std::string>* pParamStrings =
                                                                         nullptr);

  // Every published, writable option as a switch for tmCreate, of low priority.
  static void RegisterGlobalOptionsProperties(IKivCommandLineParser& pParser,
                                              const Ref<TKivGlobalOptions>& pGlobalOptions);
  // SETADMINFLAG, SHORTDATEFORMAT, USERNAME, PASSWORD and ENCRYPTEDPASSWORD, and the ignorable
  // INSTALLCERTIFICATE, NOUTF8BOM, DEBUGMODE and DEBUGLOG.
  static void RegisterStandardSwitches(IKivCommandLineParser& pParser);

  // The password given with PASSWORD: "-" reads one line from standard input, "@path" the first
  // line of a file that only its owner may read; anything else is the password itself.
  static std::string ResolvePassword(const std::string& pArgument);

  // Where the logon of USERNAME goes (the file access of the program keeps it).
  using TSupplyUserHandler = std::function<void(const std::string& pUserName, const std::string& pPassword)>;
  static void SetSupplyUserHandler(TSupplyUserHandler pHandler);
  // The last logon supplied while no handler is set; false when there is none.
  static bool GetSuppliedUser(std::string& pUserName, std::string& pPassword);
  static void ClearSuppliedUser();
};

} // namespace kiv
