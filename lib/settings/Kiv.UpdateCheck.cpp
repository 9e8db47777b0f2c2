/*
 * Asks the update service for the current version, compares it with the running one, and fetches a
 * short change log. Check downloads an XML answer, reads it through ReadVersionInfo and
 * ReadServiceVersion and reports failures as separate outcomes; AutomaticCheckDue only decides
 * whether an unattended check is to run. GetRelevantShortChangelog downloads JSON instead, reads
 * it with the small parser here and shortens the text with ReduceMarkdown. Both downloads work on
 * a copy of the service settings, which a mutex guards, and a check on a worker thread queues the
 * found version to the main thread.
 */
#include "lib/settings/Kiv.UpdateCheck.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <map>
#include <memory>
#include <mutex>

namespace kiv {

namespace {
std::mutex gLock;
// Callers must hold gLock while they use the returned reference.
TUpdateServiceSettings& UpdateCheckSettings() {
  static TUpdateServiceSettings s;
  return s;
}

constexpr const char* kUpdateCheckCrLf = "\r\n";

std::string NoConnectionText() { return LoadResString("Unable to connect to the server."); }
std::string EventLogHint() {
  return LoadResString("For more details please take a look in the system journal (journalctl).");
}

// Callers append paths that begin with a slash, so trailing ones are cut here; an address of
// slashes alone becomes empty and counts as not configured.
std::string WithoutTrailingSlash(std::string pURL) {
  while (!pURL.empty() && pURL.back() == '/') pURL.pop_back();
  return pURL;
}

// Just enough JSON for the change-log answer: objects, arrays, strings, numbers and literals.
struct TJson {
  // Type tells which of the fields below is filled; a JSON null is a node of type Null, not a
  // missing node.
  enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
  // The decoded text of a string; numbers and literals keep their spelling from the source and are
  // not converted.
  std::string Text;
  std::map<std::string, std::unique_ptr<TJson>> Members;
  std::vector<std::unique_ptr<TJson>> Items;
};

// A recursive-descent parser with i as its only cursor. A null result means failure and leaves the
// cursor wherever it stopped, so an instance serves for one document. It only views the text,
// which has to outlive it.
class TJsonParser {
public:
  explicit TJsonParser(std::string_view pText) : s(pText) {}
  std::unique_ptr<TJson> ParseDocument() {
    auto v = Value(0);
    Blanks();
    // Anything but blanks after the first value makes the whole document invalid.
    return v && i == s.size() ? std::move(v) : nullptr;
  }

private:
  std::string_view s;
  size_t i = 0;
  void Blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // Adds four hex digits to pValue, which the caller must set to 0 first; "00e9" gives 0xE9. The
  // cursor ends behind the digits.
  bool Hex4(unsigned& pValue) {
    if (i + 4 > s.size()) return false;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
      if (digit < 0) return false;
      pValue = pValue * 16 + static_cast<unsigned>(digit);
    }
    return true;
  }
  // Expects the cursor on the opening quote and leaves it behind the closing one. The decoded text
  // is appended to out, so callers pass an empty string.
  bool StringText(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            i += 2;
            unsigned low = 0;
            if (!Hex4(low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          out += CharToUtf8(static_cast<char32_t>(cp));
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves; an unknown
        // escape also yields its own character.
        default: out += e;
      }
    }
    // The text ended before a closing quote.
    if (i >= s.size()) return false;
    ++i;
    return true;
  }
  std::unique_ptr<TJson> Value(int depth) {
    // Bounds the recursion so that deeply nested input cannot exhaust the stack. The document is
    // depth 0, so a value inside 64 containers is still read and one level more fails the whole
    // parse.
    if (depth > 64) return nullptr;
    Blanks();
    if (i >= s.size()) return nullptr;
    auto v = std::make_unique<TJson>();
    char c = s[i];
    if (c == '{') {
      v->Type = TJson::Object;
      ++i;
      Blanks();
      // An empty object has to be caught here, because the loop below demands a name first; for
      // the same reason a comma before the closing brace is an error.
      if (i < s.size() && s[i] == '}') return ++i, std::move(v);
      while (true) {
        Blanks();
        std::string name;
        if (!StringText(name)) return nullptr;
        Blanks();
        if (i >= s.size() || s[i++] != ':') return nullptr;
        auto member = Value(depth + 1);
        if (!member) return nullptr;
        // When a name occurs twice, the later value replaces the earlier one.
        v->Members[name] = std::move(member);
        Blanks();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == '}') { ++i; return v; }
        return nullptr;
      }
    }
    if (c == '[') {
      v->Type = TJson::Array;
      ++i;
      Blanks();
      // As with objects, only this early exit accepts an empty array; in [1,] the item after the
      // comma fails to parse.
      if (i < s.size() && s[i] == ']') return ++i, std::move(v);
      while (true) {
        auto item = Value(depth + 1);
        if (!item) return nullptr;
        v->Items.push_back(std::move(item));
        Blanks();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == ']') { ++i; return v; }
        return nullptr;
      }
    }
    if (c == '"') {
      v->Type = TJson::String;
      return StringText(v->Text) ? std::move(v) : nullptr;
    }
    for (const char* literal : {"true", "false", "null"}) {
      std::string_view l(literal);
      // Only the prefix is compared: in "trueish" the literal matches, and the leftover "ish" then
      // makes the caller fail.
      if (s.substr(i, l.size()) == l) {
        i += l.size();
        v->Type = l == "null" ? TJson::Null : TJson::Bool;
        v->Text = l;
        return v;
      }
    }
    size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' ||
                            s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
      ++i;
    // No number character here means that no kind of value starts at the cursor. This also keeps
    // the loops above from going on without progress.
    if (i == start) return nullptr;
    v->Type = TJson::Number;
    v->Text = s.substr(start, i - start);
    return v;
  }
};

// Accepts null and nodes that are no objects, so lookups can be nested without checks in between.
// The result belongs to the tree and dies with it.
const TJson* Member(const TJson* pObject, const std::string& pName) {
  if (!pObject || pObject->Type != TJson::Object) return nullptr;
  auto it = pObject->Members.find(pName);
  return it == pObject->Members.end() ? nullptr : it->second.get();
}
} // namespace

TUpdateServiceSettings TUpdateServiceSettings::Get() {
  std::lock_guard g(gLock);
  return UpdateCheckSettings();
}
void TUpdateServiceSettings::Set(TUpdateServiceSettings pSettings) {
  std::lock_guard g(gLock);
  UpdateCheckSettings() = std::move(pSettings);
}

std::string TCheckForUpdateThread::CheckErrorTitle() {
  return LoadResString("Error while performing \"Check for Update\"");
}

// The service writes the second and third part of a version without a dot between them. In "7.12"
// the dot is at 1, so another goes in at 3 and gives "7.1.2"; "7.1" has nothing behind that place
// and stays as it is.
TVersion TCheckForUpdateThread::ReadServiceVersion(std::string_view pText) {
  std::string text(Trim(pText));
  size_t dot = text.find('.');
  if (dot != std::string::npos && dot + 2 <= text.size() && dot + 2 < text.size()) text.insert(dot + 2, ".");
  return TVersion::Parse(text);
}

// False means that the XML could not be loaded or has no root. A missing version element still
// returns true, and Check reports it as an outcome of its own.
bool TCheckForUpdateThread::ReadVersionInfo(std::string_view pXML, std::string& pVersionText,
                                            int32_t& pMinOSBuildNumber, std::string& pError) {
  auto doc = TKIVXMLDomElement::CreateDOMDocumentSecure();
  if (!doc->LoadFromText(pXML, pError)) return false;
  TXMLNode* root = doc->Root();
  if (!root) return false;
  TKIVXMLDomElement::ReadString("version", root, doc.Get(), pVersionText);
  // The program runs on no server edition of Windows: only minOS applies.
  std::string minOS;
  if (TKIVXMLDomElement::ReadString("minOS", root, doc.Get(), minOS)) {
    try {
      size_t used = 0;
      int32_t value = std::stoi(Trim(minOS), &used);
      // std::stoi stops at the first character that is no digit, so the count must cover the whole
      // text: "19045x" uses 5 of 6 characters and is ignored. Text without a number or out of
      // range throws, and the caller's value stays.
      if (used == Trim(minOS).size()) pMinOSBuildNumber = value;
    } catch (const std::exception&) {
    }
  }
  return true;
}

// Each failure returns early with its own outcome. pInteractive only decides whether ErrorText is
// filled for the user; the journal entries for unreadable answers and missing versions are written
// either way.
TUpdateCheckResult TCheckForUpdateThread::Check(bool pAutomatic, bool pInteractive, bool pForce,
                                                int32_t pArticleNumber, const TVersion& pRunningVersion) {
  TUpdateCheckResult result;
  std::string base = WithoutTrailingSlash(TUpdateServiceSettings::Get().UpdateServiceURL);
  std::string answer;
  if (!base.empty()) {
    std::string url = base + "/functions/getCurrentVersion.php?article=" + std::to_string(pArticleNumber) +
                      "&full=1&version=1";
    try {
      // Only EOSError is turned into an outcome; other exceptions of the download pass to the
      // caller.
      answer = Trim(DownloadText(url, true, 2147483647));
    } catch (const EOSError& e) {
      TDebug::Log(std::string("EOSError when download URL: ") + e.what());
    }
  }
  // An unset address, a failed download and a blank answer all end here.
  if (answer.empty()) {
    result.Outcome = TUpdateCheckOutcome::ucNoConnection;
    if (pInteractive) result.ErrorText = NoConnectionText();
    return result;
  }

  std::string versionText, error;
  if (!ReadVersionInfo(answer, versionText, result.MinOSBuildNumber, error)) {
    result.Outcome = TUpdateCheckOutcome::ucUnreadable;
    TWindowsEventLog::LogError(CheckErrorTitle() + ":" + kUpdateCheckCrLf + "XML parse error" + ": " + error,
                               TWindowsEventLog::EVENTLOG_ERROR_TYPE);
    if (pInteractive) result.ErrorText = CheckErrorTitle() + "." + kUpdateCheckCrLf + kUpdateCheckCrLf + EventLogHint();
    return result;
  }
  TVersion online = versionText.empty() ? TVersion() : ReadServiceVersion(versionText);
  if (versionText.empty() || !online.IsValid()) {
    result.Outcome = TUpdateCheckOutcome::ucNoVersion;
    TWindowsEventLog::LogError(CheckErrorTitle() + ":" + kUpdateCheckCrLf + NoConnectionText() + kUpdateCheckCrLf + answer,
                               TWindowsEventLog::EVENTLOG_ERROR_TYPE);
    if (pInteractive) result.ErrorText = NoConnectionText() + kUpdateCheckCrLf + kUpdateCheckCrLf + EventLogHint();
    return result;
  }
  result.OnlineVersion = online;
  bool newer = online.Greater(pRunningVersion);
  result.Outcome = newer ? TUpdateCheckOutcome::ucNewerVersion : TUpdateCheckOutcome::ucUpToDate;
  // A forced check by hand gets the online version even when it is not newer: with 7.1.2 on both
  // sides the outcome is ucUpToDate, yet NewVersion is filled.
  if (newer || (pForce && !pAutomatic)) result.NewVersion = online.ToString();
  // The options belong to the main thread: a check on a worker hands the version over to it.
  auto store = [latest = online.AsFloat()] {
    // The number is captured by value because this may run after Check has returned; the options
    // may not exist at that time, hence the test.
    if (auto options = TKivGlobalOptions::Instance()) options->CheckForUpdateOptions()->fLatestOnlineVersion = latest;
  };
  // On the main thread the options are updated before Check returns, from a worker only once the
  // queue gets to it.
  if (IsMainThread())
    store();
  else
    TMainThreadQueue::Queue(store);
  return result;
}

bool TCheckForUpdateThread::AutomaticCheckDue(bool pAutomaticCheck, bool pDeactivatedByUser, double pLastCheck,
                                              uint32_t pIntervalDays, double pNow, bool pNoGUIMode, bool pRestricted) {
  if (pNoGUIMode || pRestricted || !pAutomaticCheck || pDeactivatedByUser) return false;
  // Times count in days and the comparison is strict: with a last check at 100.5 and an interval
  // of 7, a check is due only after 107.5.
  return pNow > pLastCheck + pIntervalDays;
}

// Works line by line and keeps each line's own kind of break. "* **Fix:** Crash" first loses its
// label and becomes "* Crash", then gets a bullet sign in place of the star.
std::string TChangelogProvider::ReduceMarkdown(std::string_view pMarkdown) {
  std::string out;
  size_t start = 0;
  // The bound includes the size itself, so the empty piece behind a final line feed is still a
  // valid start and ends the loop.
  while (start <= pMarkdown.size()) {
    size_t nl = pMarkdown.find('\n', start);
    std::string line(pMarkdown.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    // Only the heading's text goes; its line break stays and leaves a blank line.
    if (line.rfind("#### ", 0) == 0) line.clear();
    // "**label:** " with the shortest label, as often as it occurs on the line.
    for (size_t open = line.find("**"); open != std::string::npos; open = line.find("**", open)) {
      size_t close = line.find(":** ", open + 2);
      if (close == std::string::npos) break;
      // The 4 is the length of the closing mark. The search resumes at the same place, so a label
      // that moves up there is found too.
      line.erase(open, close + 4 - open);
    }
    if (line.rfind("* ", 0) == 0) line = "\xE2\x80\xA2 " + line.substr(2);
    out += line;
    if (nl == std::string_view::npos) break;
    out += cr ? "\r\n" : "\n";
    start = nl + 1;
  }
  size_t first = 0, last = out.size();
  while (first < last && static_cast<unsigned char>(out[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(out[last - 1]) <= ' ') --last;
  return out.substr(first, last - first);
}

// Empty with an empty pNewVersion means that no newer version could be read. pNewVersion can also
// be set while the result is empty, when the answer names a version but has no short changes.
std::string TChangelogProvider::GetRelevantShortChangelog(const std::string& pProductName,
                                                          const std::string& pInstalledVersion,
                                                          const std::string& pLanguageUsed, std::string& pNewVersion) {
  pNewVersion.clear();
  std::string base = WithoutTrailingSlash(TUpdateServiceSettings::Get().ChangelogServiceURL);
  if (base.empty()) base = WithoutTrailingSlash(TProductInfo::GetSites().CustomerURL);
  if (base.empty()) return {};
  // German is the only special case, in upper or lower case; "fr" or an empty language gets EN.
  std::string language = LowerCaseText(pLanguageUsed) == "de" ? "DE" : "EN";
  std::string url = base + "/inAppRouting/" + language + "/getChangeLog/" + LowerCaseText(pProductName) + "/" +
                    pInstalledVersion;
  std::string answer = DownloadText(url, false, 2147483647);
  // This reply is plain text, so it is matched before the parser sees it.
  if (answer.empty() || answer == "No higher version available") return {};
  auto json = TJsonParser(answer).ParseDocument();
  if (!json) return {};
  // Text that is no JSON counts as no change log, but valid JSON of another kind, such as an
  // array, raises.
  if (json->Type != TJson::Object) throw EInvalidCast("The change-log answer is no JSON object.");
  const TJson* iv = Member(Member(json.get(), "version"), "iv");
  if (!iv || iv->Type != TJson::String || iv->Text.empty()) return {};
  pNewVersion = iv->Text;
  const TJson* changes = Member(json.get(), "changesShort");
  if (!changes || changes->Type != TJson::String || changes->Text.empty()) return {};
  return ReduceMarkdown(changes->Text);
}

} // namespace kiv
