/*
 * Finds switches and their values on the command line, applies switches to the global options, and
 * takes the account for a logon. The searches work on a token list, made either from the process's
 * arguments or by splitting a text, and compare names after removing one or two leading dashes. An
 * option can be set directly by argument position or through handlers registered with a parser.
 * For a logon the USERNAME handler does the work: it looks up the password switches itself,
 * resolves the password and passes both on, while the handler of the password switches only checks
 * that a user name is given.
 */
#include "lib/settings/Kiv.CommandLineParser.Switches.h"

#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.Handler.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.Streams.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

// The standard switches fail as critical parser errors with the code of bad arguments, so that
// a failed logon or date format never ends the program as a success.
constexpr int kStandardSwitchExitCode = 160;
// The size limit passed to the reader of the password file: 65536 bytes, far more than the one
// line that is used.
constexpr size_t kMaxPasswordFileSize = 64 * 1024;

// An empty text stands for the process's own arguments, where index 0 is the program path.
// Dropping empty tokens moves the later ones forward, so a start position counts in the list after
// the removal.
std::vector<std::string> TokensOf(std::string_view pCmdLine, bool pDropEmpty) {
  if (pCmdLine.empty()) {
    std::vector<std::string> args = TCommandLine::GetArguments();
    if (pDropEmpty) std::erase_if(args, [](const std::string& s) { return s.empty(); });
    return args;
  }
  return TKivCommandLineSwitches::Tokenize(pCmdLine, pDropEmpty);
}

// Removes one enclosing pair of quotes only when something is between them: "a" becomes a, while a
// bare pair of quotes stays as it is. UnquoteToken turns that pair into an empty text.
std::string UnquoteValue(const std::string& s) {
  if (Utf16Length(s) >= 3 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// "--x" and "-x" are the same switch.
std::string NormalizedSwitch(std::string_view pToken) {
  if (pToken.size() >= 2 && pToken[0] == '-' && pToken[1] == '-') pToken.remove_prefix(1);
  return std::string(pToken);
}

// A token without a dash never matches, so a path or value that reads like a switch name is not
// taken for the switch.
bool IsSwitchNamed(const std::string& pToken, std::string_view pName) {
  return TKivCommandLineSwitches::StartsWithSwitchIndicator(pToken) &&
         SameText(TKivCommandLineSwitches::RemoveSwitchIndicator(pToken), pName);
}

// Tells a negative number from a switch, since both begin with a dash. The decimal separator is
// the user's, so -1,5 is a number where the locale uses a comma.
bool IsNumberInUserFormat(std::string_view pText) {
  TFormatSettings settings;
  settings.DecimalSeparator = GetLocaleFormatSettings().DecimalSeparator;
  double value = 0;
  return TryStrToFloat(pText, value, settings);
}

// Accepts a text only if all of it is a 32-bit integer: 5x fails the end check and 2147483648 is
// out of range. std::from_chars takes no plus sign, so that is skipped first. For 5x the number 5
// is already stored when the check fails, so pValue is meaningless after false.
bool IsInteger32(std::string_view pText, int32_t& pValue) {
  if (pText.empty()) return false;
  const char* begin = pText.data();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, pText.data() + pText.size(), pValue);
  return ec == std::errc() && end == pText.data() + pText.size();
}

// Takes the whole text when it has no line break, and drops the carriage return of a CRLF ending.
std::string FirstLine(const std::string& pText) {
  std::string line = pText.substr(0, pText.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Keeps the account from the command line for GetSuppliedUser. It is filled only while no handler
// is set; the lock guards the handler and the account alike.
struct TLogonState {
  std::mutex lock;
  TKivCommandLineSwitches::TSupplyUserHandler handler;
  bool supplied = false;
  std::string user;
  std::string password;
};
// Not destroyed at exit, so that late callers still find a valid lock.
TLogonState& Logon() {
  static auto* state = new TLogonState;
  return *state;
}

// Bytes that are no UTF-8 as \xNN, so that a message shows what was typed without garbling it.
std::string PrintableText(std::string_view pText) {
  std::string out;
  size_t offset = 0;
  while (offset < pText.size()) {
    size_t start = offset;
    bool valid = true;
    NextUtf8Char(pText, offset, &valid);
    if (valid) {
      out.append(pText.substr(start, offset - start));
      continue;
    }
    // Four characters, such as \xFF, and the terminating zero.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(pText[start]));
    out += hex;
    // Goes on one byte after the bad one, wherever the decoder stopped, so valid characters that
    // follow are still shown as text.
    offset = start + 1;
  }
  return out;
}

// Being noreturn, it lets callers go on as if the checked condition holds, as UserNameCommand does
// with the crypt provider.
[[noreturn]] void Fail(const std::string& pMessage) {
  throw ECommandLineParserCriticalException(pMessage, kStandardSwitchExitCode);
}

void SetAdminFlagCommand(const Ref<ICommandLineItem>& pItem) {
  try {
    std::string path = pItem->GetValue();
    // Launchers of this platform carry no run-as-administrator flag; elevation is asked for when
    // the program starts.
    if (TextEndsWith(path, ".LNK"))
      LogSettingsDebug("SETADMINFLAG: launchers carry no administrator flag here; \"" + path + "\" is left unchanged.");
  } catch (const std::exception& e) {
    // An error the handler has dealt with still leads to the orderly end below; otherwise it is
    // thrown on and the termination is skipped.
    if (!TExceptionHandler::DefaultExceptionHandler(e, {}, TMessageLevel::mlError)) throw;
  }
  TKivApplication::SetShowMainForm(false);
  TKivApplication::Terminate();
}

// Changes the date format and, if the given format has one, the separator. The settings are a copy
// of the current ones, so everything else in them is kept.
void ShortDateFormatCommand(const Ref<ICommandLineItem>& pItem) {
  std::string iso = pItem->GetValue();
  TLocaleFormatSettings settings = GetLocaleFormatSettings();
  settings.ShortDateFormat = TDateUtils::IsoFormatToRuntime(iso);
  size_t offset = 0;
  while (offset < iso.size()) {
    size_t start = offset;
    char32_t c = NextUtf8Char(iso, offset);
    bool word = c == U'_' || (c < 128 && std::isalnum(static_cast<int>(c)));
    // Beyond ASCII a character counts as a letter when its upper and lower case differ. Characters
    // of scripts without case are therefore taken as separators.
    if (!word && c >= 128) word = LowerCaseChar(c) != UpperCaseChar(c);
    if (!word) {
      // The first character that belongs to no word wins: yyyy-mm-dd gives the hyphen. The whole
      // UTF-8 sequence is copied, so a separator may be several bytes long. A format without one,
      // such as yyyymmdd, keeps the previous separator.
      settings.DateSeparator = iso.substr(start, offset - start);
      break;
    }
  }
  SetLocaleFormatSettings(settings);
}

// Checks only that USERNAME has a value; the password is used in UserNameCommand. The search
// covers the whole command line, so the order of the two switches does not matter.
void PasswordCommand(const Ref<ICommandLineItem>& pItem) {
  if (TKivCommandLineSwitches::FindPathAfterSwitch("USERNAME").empty())
    Fail("You must not call command line parameter /" + pItem->GetParameter() +
         " without defining a user name via /USERNAME parameter before");
}

// The argument written after PASSWORD, "-" included.
bool PasswordArgument(std::string& pArgument) {
  // Reads the raw arguments because an empty password argument has to stay visible; the path
  // searches would drop it and take the next token.
  std::vector<std::string> args = TCommandLine::GetArguments();
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsSwitchNamed(args[i], "PASSWORD")) continue;
    if (i + 1 >= args.size()) return false;
    const std::string& next = args[i + 1];
    // A lone dash begins like a switch but means standard input, so it is let through, as are
    // negative numbers. Other text with a leading dash is a switch, and PASSWORD then has no
    // argument.
    if (next != "-" && TKivCommandLineSwitches::StartsWithSwitchIndicator(next) && !IsNumberInUserFormat(next))
      return false;
    pArgument = UnquoteValue(next);
    return true;
  }
  return false;
}

// Takes the password from ENCRYPTEDPASSWORD or PASSWORD, which exclude each other, and then hands
// over the account. With neither, the user is supplied with an empty password.
void UserNameCommand(const Ref<ICommandLineItem>& pItem) {
  std::string user = pItem->GetValue();
  if (user.empty()) Fail("You must not pass an empty string as value of /USERNAME parameter.");
  std::string password;
  std::string argument;
  bool hasPassword = PasswordArgument(argument);
  std::string encrypted = TKivCommandLineSwitches::FindPathAfterSwitch("ENCRYPTEDPASSWORD");
  if (!encrypted.empty()) {
    // Looks for the switch itself, so the combination is refused even when PASSWORD has no
    // argument.
    if (TKivCommandLineSwitches::FindSwitch("PASSWORD"))
      Fail("You must not call command line parameter /ENCRYPTEDPASSWORD in combination with /PASSWORD");
    Ref<ICryptProvider> provider;
    if (!TKivGlobalContainer::TryResolve<ICryptProvider>(provider))
      Fail("Command line parameter /ENCRYPTEDPASSWORD was given but no Crypt Provider registered.");
    try {
      password = provider->Decrypt(encrypted);
    } catch (const Exception&) {
      // Neither the text nor the system's reason: the value is a secret.
      Fail("The value of /ENCRYPTEDPASSWORD cannot be deciphered on this installation.");
    }
  } else if (hasPassword) {
    password = TKivCommandLineSwitches::ResolvePassword(argument);
  }
  // The handler is copied and called after the lock is released, so it may itself call
  // SetSupplyUserHandler or GetSuppliedUser without blocking on the same mutex.
  TKivCommandLineSwitches::TSupplyUserHandler handler;
  {
    std::lock_guard g(Logon().lock);
    handler = Logon().handler;
    if (!handler) {
      Logon().supplied = true;
      Logon().user = user;
      Logon().password = password;
    }
  }
  // Without a handler of its own the program's supplied-user store takes the account, so that
  // scans can reach what the running user cannot open.
  if (handler)
    handler(user, password);
  else
    TUser::SupplyUser(user, password);
}

} // namespace

// ---- Text rules -------------------------------------------------------------------------------

bool TKivCommandLineSwitches::StartsWithSwitchIndicator(std::string_view pSwitch) {
  // Only a dash marks a switch. A slash does not, so absolute paths are values. A lone dash and
  // negative numbers pass this test too, and callers that accept those as values must exclude
  // them.
  return !pSwitch.empty() && pSwitch[0] == '-';
}

// Removes at most two dashes: -x and --x give x, but ---x gives -x.
std::string TKivCommandLineSwitches::RemoveSwitchIndicator(std::string_view pSwitch) {
  if (!pSwitch.empty() && pSwitch[0] == '-') pSwitch.remove_prefix(1);
  if (!pSwitch.empty() && pSwitch[0] == '-') pSwitch.remove_prefix(1);
  return std::string(pSwitch);
}

// Splits at spaces outside quotes. The quotes stay in the token, so -f "a b" gives -f and "a b"
// with its quotes, and callers remove them later. An unclosed quote runs to the end of the text.
std::vector<std::string> TKivCommandLineSwitches::Tokenize(std::string_view pCmdLine, bool pDropEmpty) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  // Trimming removes tabs at the edges of a token, though tabs do not separate tokens. With
  // pDropEmpty false, two spaces in a row give an empty token between their neighbours.
  auto flush = [&] {
    std::string token = Trim(current);
    if (!token.empty() || !pDropEmpty) tokens.push_back(std::move(token));
    current.clear();
  };
  for (size_t i = 0; i < pCmdLine.size(); ++i) {
    char c = pCmdLine[i];
    if (c == '"') {
      // Inside quotes two double quotes stand for one.
      if (quoted && i + 1 < pCmdLine.size() && pCmdLine[i + 1] == '"') {
        current += '"';
        ++i;
        continue;
      }
      quoted = !quoted;
      current += c;
    } else if (c == ' ' && !quoted) {
      flush();
    } else {
      current += c;
    }
  }
  // The last token has no space after it, so it has to be added here.
  flush();
  return tokens;
}

// Doubles inner quotes, so that Tokenize followed by UnquoteToken gives back the original: a"b is
// written "a""b", read as "a"b" and unquoted to a"b. An empty text stays empty and gets no quotes.
std::string TKivCommandLineSwitches::Quote(std::string_view pText) {
  if (pText.empty()) return {};
  std::string quoted = "\"";
  for (char c : pText) {
    quoted += c;
    if (c == '"') quoted += c;
  }
  return quoted + "\"";
}

std::string TKivCommandLineSwitches::UnquoteToken(std::string_view pToken) {
  if (pToken.size() >= 2 && pToken.front() == '"' && pToken.back() == '"') return std::string(pToken.substr(1, pToken.size() - 2));
  return std::string(pToken);
}

bool TKivCommandLineSwitches::FindSwitch(std::string_view pSwitch) { return FindSwitch(pSwitch, TokensOf({}, false)); }

bool TKivCommandLineSwitches::FindSwitch(std::string_view pSwitch, std::string_view pCmdLine) {
  return FindSwitch(pSwitch, TokensOf(pCmdLine, false));
}

// The wanted name may come with one dash, two or none. Both sides are brought to the same form
// before they are compared, and tokens without a dash are passed over.
bool TKivCommandLineSwitches::FindSwitch(std::string_view pSwitch, const std::vector<std::string>& pCmdLine) {
  bool withIndicator = StartsWithSwitchIndicator(pSwitch);
  std::string wanted = withIndicator ? NormalizedSwitch(pSwitch) : std::string(pSwitch);
  for (const auto& token : pCmdLine) {
    if (!StartsWithSwitchIndicator(token)) continue;
    if (withIndicator ? SameText(NormalizedSwitch(token), wanted) : SameText(RemoveSwitchIndicator(token), wanted))
      return true;
  }
  return false;
}

bool TKivCommandLineSwitches::FindSwitches(const std::vector<std::string>& pSwitches, std::string_view pCmdLine) {
  // The text is split once and the list reused for every name.
  std::vector<std::string> tokens = TokensOf(pCmdLine, false);
  for (const auto& s : pSwitches)
    if (FindSwitch(s, tokens)) return true;
  return false;
}

// The first occurrence from pStartPosition decides: if it has no value, a later repetition is not
// tried. An empty result can mean that the switch is absent or that its value is missing or empty;
// FindSwitch tells the first case apart.
std::string TKivCommandLineSwitches::FindParameterAfterSwitch(std::string_view pSwitch,
                                                              const std::vector<std::string>& pCmdLine,
                                                              size_t pStartPosition, bool pSkipSwitches) {
  std::string name = RemoveSwitchIndicator(pSwitch);
  for (size_t i = pStartPosition; i < pCmdLine.size(); ++i) {
    if (!IsSwitchNamed(pCmdLine[i], name)) continue;
    if (i + 1 >= pCmdLine.size()) return {};
    const std::string& next = pCmdLine[i + 1];
    // With pSkipSwitches a following switch is not taken as the value, but a negative number is:
    // -5 is returned, -x gives an empty text.
    if (pSkipSwitches && StartsWithSwitchIndicator(next) && !IsNumberInUserFormat(next)) return {};
    return UnquoteValue(next);
  }
  return {};
}

std::string TKivCommandLineSwitches::FindPathAfterSwitch(std::string_view pSwitch,
                                                         const std::vector<std::string>& pCmdLine,
                                                         size_t pStartPosition) {
  // Works on a copy without empty entries, so the value is the next entry that has text, and
  // pStartPosition counts in the shortened list.
  std::vector<std::string> tokens = pCmdLine;
  std::erase_if(tokens, [](const std::string& s) { return s.empty(); });
  return FindParameterAfterSwitch(pSwitch, tokens, pStartPosition, true);
}

std::string TKivCommandLineSwitches::FindPathAfterSwitch(std::string_view pSwitch, std::string_view pCmdLine,
                                                         size_t pStartPosition) {
  return FindParameterAfterSwitch(pSwitch, TokensOf(pCmdLine, true), pStartPosition, true);
}

// Collects all values up to the next token with a leading dash, and a negative number ends the
// list as well. The tokens -f, a, b, -x, c give a and b for f. Only the first occurrence of the
// switch is used.
std::vector<std::string> TKivCommandLineSwitches::FindPathsAfterSwitch(std::string_view pSwitch,
                                                                       const std::vector<std::string>& pCmdLine,
                                                                       size_t pStartPosition) {
  std::vector<std::string> result;
  std::string name = RemoveSwitchIndicator(pSwitch);
  for (size_t i = pStartPosition; i < pCmdLine.size(); ++i) {
    if (!IsSwitchNamed(pCmdLine[i], name)) continue;
    for (size_t j = i + 1; j < pCmdLine.size() && !StartsWithSwitchIndicator(pCmdLine[j]); ++j)
      if (!pCmdLine[j].empty()) result.push_back(UnquoteValue(pCmdLine[j]));
    break;
  }
  return result;
}

std::vector<std::string> TKivCommandLineSwitches::FindPathsAfterSwitch(std::string_view pSwitch,
                                                                       std::string_view pCmdLine,
                                                                       size_t pStartPosition) {
  return FindPathsAfterSwitch(pSwitch, TokensOf(pCmdLine, true), pStartPosition);
}

namespace {
// Leaves pValue alone unless the text is one of the four accepted forms, so a caller's default
// survives a missing or wrong value.
bool BooleanText(const std::string& pText, bool& pValue) {
  if (SameText(pText, "true") || pText == "1") {
    pValue = true;
    return true;
  }
  if (SameText(pText, "false") || pText == "0") {
    pValue = false;
    return true;
  }
  return false;
}
} // namespace

bool TKivCommandLineSwitches::FindBooleanValueAfterSwitch(std::string_view pSwitch, bool& pValue,
                                                          std::string_view pCmdLine) {
  return BooleanText(FindParameterAfterSwitch(pSwitch, TokensOf(pCmdLine, true), 0, true), pValue);
}

// The list is used as given: an empty entry after the switch counts as its value and gives false,
// whereas the text variant skips empty tokens.
bool TKivCommandLineSwitches::FindBooleanValueAfterSwitch(std::string_view pSwitch, bool& pValue,
                                                          const std::vector<std::string>& pCmdLine) {
  return BooleanText(FindParameterAfterSwitch(pSwitch, pCmdLine, 0, false), pValue);
}

bool TKivCommandLineSwitches::FindIntegerValueAfterSwitch(std::string_view pSwitch, int32_t& pValue,
                                                          std::string_view pCmdLine) {
  // IsInteger32 may write to its target before it fails, so the caller's value is set only after
  // success.
  int32_t value = 0;
  if (!IsInteger32(FindParameterAfterSwitch(pSwitch, TokensOf(pCmdLine, true), 0, true), value)) return false;
  pValue = value;
  return true;
}

// Decides whether the argument after an option can be its value. Text with a leading dash must be
// a whole 64-bit integer: -5 qualifies, while -1.5 and a lone dash do not. This is stricter than
// IsNumberInUserFormat, which accepts decimals.
bool TKivCommandLineSwitches::IsValue(std::string_view pParamValue) {
  if (pParamValue.empty()) return false;
  if (!StartsWithSwitchIndicator(pParamValue)) return true;
  int64_t number = 0;
  auto [end, ec] = std::from_chars(pParamValue.data(), pParamValue.data() + pParamValue.size(), number);
  return ec == std::errc() && end == pParamValue.data() + pParamValue.size();
}

// ---- Option switches --------------------------------------------------------------------------

int TKivCommandLineSwitches::TryApplyCommandLineOptionToGlobalOptions(size_t pParamNumber) {
  // One argument at a time: copying the list for every switch made a long command line slow.
  std::string param = TCommandLine::GetArgument(pParamNumber);
  if (param.empty()) return 0;
  return TryApplyCommandLineOptionToGlobalOptions(param, TCommandLine::GetArgument(pParamNumber + 1));
}

// Returns how many arguments were used: 2 for a switch with its value, 1 for the switch alone, 0
// when nothing was applied. A caller walking the arguments can advance by this count. A text that
// is no switch and missing options give 0 silently; an invalid switch is reported first and sets
// exit code 1.
int TKivCommandLineSwitches::TryApplyCommandLineOptionToGlobalOptions(const std::string& pParam,
                                                                      const std::string& pParamValue) {
  if (pParam.empty() || !StartsWithSwitchIndicator(pParam)) return 0;
  bool hasValue = IsValue(pParamValue);
  // Switches with this prefix are counted with their value but not applied, and no error is shown.
  // The comparison is case-sensitive.
  if (RemoveSwitchIndicator(pParam).rfind("KIV_", 0) == 0) return hasValue ? 2 : 1;
  size_t start = pParam.find_first_not_of('-');
  std::string name = start == std::string::npos ? std::string() : pParam.substr(start);
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (!options) return 0;
  std::string message;
  if (name.empty()) {
    message = Format("\"%s\" is no switch: a switch needs a name after the dash.", {pParam});
  } else if (!IsValidUtf8(name)) {
    message = Format("The switch \"%s\" does not exist.", {PrintableText(pParam)});
  } else {
    // The value is tried first. If a Boolean option is followed by a path, that attempt fails, the
    // one with True succeeds, and the result 1 leaves the path for the caller.
    if (hasValue && options->TrySetPropertyValue(name, UnquoteValue(pParamValue), false)) return 2;
    // A Boolean option given alone is switched on, and a following path stays a path.
    if (options->TrySetPropertyValue(name, "True", false)) return 1;
    try {
      // Again, to learn why: the value the user wrote is reported, not the "True" of the
      // second attempt, and an option that needs a value says so.
      options->SetPropertyValue(name, hasValue ? UnquoteValue(pParamValue) : std::string("True"));
      return hasValue ? 2 : 1;
    } catch (const EPropertyConvertError& e) {
      message = hasValue ? e.Message() : Format("The option \"%s\" needs a value.", {name});
    } catch (const EPropertyError& e) {
      message = e.Message();
    }
  }
  TKivGlobalOptions::ShowSettingError(message);
  SetExitCode(1);
  return 0;
}

// Returns the switches that are not filtered, each with at most one value. Loose paths and the
// values of filtered switches are dropped.
std::vector<std::string> TKivCommandLineSwitches::GetFilteredCommandLineWithoutPaths(
    const std::string& pParamsToFilter, const std::vector<std::string>* pParamStrings) {
  std::vector<std::string> params;
  if (pParamStrings) {
    params = *pParamStrings;
  } else {
    params = TCommandLine::GetArguments();
    // The process's own list starts with the program path; a list passed in is expected without
    // it.
    if (!params.empty()) params.erase(params.begin());
  }
  std::vector<std::string> filtered;
  std::string names = pParamsToFilter;
  // Names may be separated by semicolons or spaces, with or without dashes. They are lowered here
  // and compared with lowered switch names below.
  std::replace(names.begin(), names.end(), ';', ' ');
  for (const auto& entry : Tokenize(names, true)) filtered.push_back(LowerCaseText(RemoveSwitchIndicator(entry)));
  std::vector<std::string> result;
  // True only directly after a switch that was kept. Filtering b from -a 1 x -b 2 y leaves -a 1: x
  // comes after the one allowed value, and 2 follows a removed switch.
  bool valueAllowed = false;
  for (const auto& p : params) {
    if (StartsWithSwitchIndicator(p) && !IsNumberInUserFormat(p)) {
      std::string name = LowerCaseText(RemoveSwitchIndicator(p));
      valueAllowed = std::find(filtered.begin(), filtered.end(), name) == filtered.end();
      if (valueAllowed) result.push_back(p);
    } else if (valueAllowed) {
      result.push_back(p);
      valueAllowed = false;
    }
  }
  return result;
}

// Registers a switch for each option that can be written by name, using the runtime type
// information, so a new property needs no code here.
void TKivCommandLineSwitches::RegisterGlobalOptionsProperties(IKivCommandLineParser& pParser,
                                                              const Ref<TKivGlobalOptions>& pGlobalOptions) {
  if (!pGlobalOptions) return;
  const TRttiClass* cls = TRttiRegistry::FindClassOf(static_cast<IValidate*>(pGlobalOptions.Get()));
  if (!cls) return;
  for (const TRttiProperty* p : cls->GetProperties()) {
    if (!p->IsWritable() || TRTTI::FindAttribute<TKIVNotSettableByNameAttribute>(p, false)) continue;
    // The handler runs after this loop has ended, so it captures its own reference to the options
    // and its own copy of the name.
    Ref<TKivGlobalOptions> options = pGlobalOptions;
    std::string name = p->Name();
    pParser.RegisterCmdLineSwitch(
        name,
        [options, name](const Ref<ICommandLineItem>& pItem) {
          // Turns the property errors into the parser's exception for bad values, with the name
          // and the text the user gave. Other exceptions pass through unchanged.
          try {
            options->SetPropertyValue(name, pItem->GetValue());
          } catch (const EPropertyNotFoundError&) {
            throw EUnknownValueException(Format("The given property \"%s\" does not exist", {name}));
          } catch (const EPropertyConvertError&) {
            throw EUnknownValueException(
                Format("Unable to convert \"%s\" to a valid value of for \"%s\".", {pItem->GetValue(), name}));
          }
        },
        {TTimeMoment::tmCreate}, TValueExpected::veYes, true, nullptr, true);
  }
}

// Both password switches share one handler, because UserNameCommand reads their values itself.
void TKivCommandLineSwitches::RegisterStandardSwitches(IKivCommandLineParser& pParser) {
  const TTimeMoments initialize{TTimeMoment::tmInitialize};
  pParser.RegisterCmdLineSwitch("SETADMINFLAG", SetAdminFlagCommand, initialize, TValueExpected::veYes);
  pParser.RegisterCmdLineSwitch("SHORTDATEFORMAT", ShortDateFormatCommand, initialize, TValueExpected::veYes);
  pParser.RegisterCmdLineSwitch("USERNAME", UserNameCommand, initialize, TValueExpected::veYes);
  pParser.RegisterCmdLineSwitch(std::vector<std::string>{"PASSWORD", "ENCRYPTEDPASSWORD"}, PasswordCommand, initialize,
                                TValueExpected::veYes);
  // These are not commands of the parser. INSTALLCERTIFICATE, for one, is carried out by
  // TKivApplication::HandleInstallCertificateSwitch.
  pParser.RegisterParametersToIgnore({"-INSTALLCERTIFICATE", "-NOUTF8BOM", "-DEBUGMODE", "-DEBUGLOG"}, false);
}

// ---- Logon ------------------------------------------------------------------------------------

std::string TKivCommandLineSwitches::ResolvePassword(const std::string& pArgument) {
  // A lone dash reads one line from standard input, and @ with a path reads the first line of that
  // file. Anything else, a lone @ included, is the password itself. The first two forms keep it
  // off the command line.
  if (pArgument == "-") {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (pArgument.size() < 2 || pArgument[0] != '@') return pArgument;
  std::string path = pArgument.substr(1);
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) Fail(Format("The password file \"%s\" cannot be read.", {path}));
  struct stat st {};
  // The checks use the open descriptor, so they apply to the very file that is read, even if the
  // path is changed meanwhile. The mask 077 covers the group and other bits: mode 0600 gives 0 and
  // passes, 0640 gives 040 and fails.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    Fail(Format("The password file \"%s\" must be a file of your own that no one else may read (mode 0600).", {path}));
  }
  std::string content;
  try {
    content = settings_files::ReadWholeDescriptor(fd, path, kMaxPasswordFileSize);
  } catch (const Exception& e) {
    ::close(fd);
    // Fail throws, so the descriptor has been closed before this call.
    Fail(Format("The password file \"%s\" cannot be read.", {path}) + " " + e.Message());
  }
  ::close(fd);
  // The line break that editors add at the end does not become part of the password.
  return FirstLine(content);
}

// An empty handler restores the default, where the account is recorded here and given to TUser.
void TKivCommandLineSwitches::SetSupplyUserHandler(TSupplyUserHandler pHandler) {
  std::lock_guard g(Logon().lock);
  Logon().handler = std::move(pHandler);
}

// Succeeds only for an account recorded without a handler. On false both output texts keep their
// contents.
bool TKivCommandLineSwitches::GetSuppliedUser(std::string& pUserName, std::string& pPassword) {
  std::lock_guard g(Logon().lock);
  if (!Logon().supplied) return false;
  pUserName = Logon().user;
  pPassword = Logon().password;
  return true;
}

// Forgets only the copy kept here; an account already passed to a handler or to TUser is not
// withdrawn.
void TKivCommandLineSwitches::ClearSuppliedUser() {
  std::lock_guard g(Logon().lock);
  Logon().supplied = false;
  Logon().user.clear();
  Logon().password.clear();
}

} // namespace kiv
