/*
 * Finds the applications for a MIME type and starts them on files. ApplicationsFor widens the type
 * to its parents, gathers desktop file ids from the association lists in order of precedence, and
 * reads each id's desktop entry into an application. Open passes that application's raw Exec text
 * to CommandLine, which splits it into words and fills in the field codes, and launches each
 * resulting argument vector. The lists and entries are read from disk again on each call; nothing
 * is cached between calls.
 */
#include "shell/controls/Kiv.Shell.OpenWith.h"

#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellProcess.h"
#include "lib/core/Kiv.StringUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace kiv {

namespace {

// A variable that is set but empty is treated like one that is not set, so the callers' fallbacks
// cover both.
std::string Env(const char* pName) {
  const char* value = std::getenv(pName);
  return value && *value ? value : "";
}

std::vector<std::string> Split(const std::string& pText, char pSeparator) {
  std::vector<std::string> parts;
  SplitTrimmed(parts, pText, std::string_view(&pSeparator, 1), true);
  return parts;
}

// $XDG_DATA_HOME, then $XDG_DATA_DIRS.
std::vector<std::string> DataFolders() {
  // The order is the precedence: callers take the first match, so a user's own desktop file wins
  // over a system one of the same id.
  std::vector<std::string> folders;
  std::string home = Env("XDG_DATA_HOME");
  if (home.empty() && !Env("HOME").empty()) home = Env("HOME") + "/.local/share";
  if (!home.empty()) folders.push_back(home);
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  // A folder named twice is kept at its first place, so its lists are not read twice.
  for (const std::string& dir : Split(dirs, ':'))
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  return folders;
}

// Empty when neither XDG_CONFIG_HOME nor HOME is set; ApplicationsFor then leaves out the user's
// list.
std::string ConfigHome() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() && !Env("HOME").empty()) config = Env("HOME") + "/.config";
  return config;
}

// The groups of a key file as group -> key -> value (first value of a key kept).
using TKeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A file that cannot be opened gives an empty result, the same as a file without groups, so
// callers need no check for missing lists.
TKeyFile ReadKeyFile(const std::string& pPath) {
  TKeyFile file;
  std::ifstream in(pPath);
  std::string line, group;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // For "[Desktop Entry]" the bracket is at 14, so 13 characters from position 1 are taken.
      // Without a closing bracket the rest of the line is the name.
      group = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      continue;
    }
    size_t equals = line.find('=');
    // Lines before the first group header belong to no group and are skipped.
    if (equals == std::string::npos || group.empty()) continue;
    // Splits at the first "=", so a value may hold more of them. A translated key such as
    // "Name[de]" is stored under that full text and does not displace "Name".
    file[group].emplace(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }
  return file;
}

std::vector<std::string> IdsOf(const TKeyFile& pFile, const char* pGroup, const std::string& pMimeType) {
  auto group = pFile.find(pGroup);
  if (group == pFile.end()) return {};
  auto value = group->second.find(pMimeType);
  return value == group->second.end() ? std::vector<std::string>{} : Split(value->second, ';');
}

// The regular-file test is needed because a folder with search permission also passes the X_OK
// check.
bool IsExecutable(const std::string& pPath) {
  struct stat st {};
  return stat(pPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(pPath.c_str(), X_OK) == 0;
}

bool ProgramFound(const std::string& pProgram) {
  // A name with a slash is a path already and is not looked up in PATH.
  if (pProgram.find('/') != std::string::npos) return IsExecutable(pProgram);
  for (const std::string& dir : Split(Env("PATH"), ':'))
    if (IsExecutable(dir + "/" + pProgram)) return true;
  return false;
}

// The desktop file of an id: "a-b.desktop" may also lie at "a/b.desktop".
std::string DesktopFileOf(const std::string& pId, const std::vector<std::string>& pFolders) {
  for (const std::string& folder : pFolders) {
    std::string path = folder + "/applications/" + pId;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    std::string nested = pId;
    // Dashes turn into slashes from left to right and stay turned: "a-b-c.desktop" is tried as
    // such, then as "a/b-c.desktop", then as "a/b/c.desktop". All forms are tried in one folder
    // before the next folder.
    for (size_t dash = nested.find('-'); dash != std::string::npos; dash = nested.find('-', dash + 1)) {
      nested[dash] = '/';
      path = folder + "/applications/" + nested;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
  }
  return {};
}

// Fills pApplication only when it returns true. Only the first desktop file found for the id is
// read, so a user's copy with Hidden=true also hides the system's entry.
bool ReadApplication(const std::string& pId, const std::vector<std::string>& pFolders, TKivDesktopApplication& pApplication) {
  std::string file = DesktopFileOf(pId, pFolders);
  if (file.empty()) return false;
  TKeyFile keys = ReadKeyFile(file);
  auto entry = keys.find("Desktop Entry");
  if (entry == keys.end()) return false;
  auto value = [&](const char* pKey) {
    auto found = entry->second.find(pKey);
    return found == entry->second.end() ? std::string() : found->second;
  };
  if (value("Type") != "Application" || value("Hidden") == "true" || value("Exec").empty()) return false;
  if (!value("TryExec").empty() && !ProgramFound(value("TryExec"))) return false;
  // Without a Name the id is shown instead. Exec is stored raw; Tokenize undoes its escapes later.
  pApplication = {pId, value("Name").empty() ? pId : value("Name"), value("Exec"), value("Icon"), file};
  return true;
}

// The escapes of a key file's string values.
std::string Unescaped(const std::string& pValue) {
  std::string text;
  for (size_t i = 0; i < pValue.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (pValue[i] != '\\' || i + 1 == pValue.size()) {
      text += pValue[i];
      continue;
    }
    switch (char next = pValue[++i]) {
    case 's': text += ' '; break;
    case 'n': text += '\n'; break;
    case 't': text += '\t'; break;
    case 'r': text += '\r'; break;
    case '\\': text += '\\'; break;
    // An unknown escape keeps its backslash, so that one such as \" or \$ still reaches Tokenize,
    // which handles it by the quoting rules.
    default: text += '\\'; text += next;
    }
  }
  return text;
}

// One word of an Exec line. Quoted is set when any part of the word was in quotes; CommandLine
// then does not expand the word into a list of files.
struct TToken {
  std::string Text;
  bool Quoted = false;
};

// Works in two passes: the key file's escapes are undone first, then quotes and blanks are read.
// False for a line without words or with an open quote; pTokens may then hold the words read so
// far.
bool Tokenize(const std::string& pExec, std::vector<TToken>& pTokens) {
  const std::string line = Unescaped(pExec);
  TToken current;
  bool inToken = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      // Set even when nothing stands between the quotes, so "" becomes an empty argument instead
      // of vanishing.
      inToken = true;
      current.Quoted = true;
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"') break;
        // Inside quotes a backslash is dropped only before a double quote, backtick, dollar sign
        // or backslash; before other characters it stays.
        if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos)
          ++i;
        current.Text += line[i];
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inToken) pTokens.push_back(std::move(current));
      current = {};
      inToken = false;
    } else {
      inToken = true;
      // Quoted and plain text that touch form one word: a"b c"d gives "ab cd".
      current.Text += c;
    }
  }
  if (inToken) pTokens.push_back(std::move(current));
  return !pTokens.empty();
}

// An Exec line without a file code is not a one-file line either, so Open starts it once.
bool TakesOneFile(const std::string& pExec) {
  const bool one = pExec.find("%f") != std::string::npos || pExec.find("%u") != std::string::npos;
  const bool many = pExec.find("%F") != std::string::npos || pExec.find("%U") != std::string::npos;
  return one && !many;
}

// The type, then the types it is a kind of as the MIME database's "subclasses" files say (every
// text type being one of text/plain), nearest first.
std::vector<std::string> TypeAndParents(const std::string& pMimeType, const std::vector<std::string>& pFolders) {
  std::multimap<std::string, std::string> parents;
  for (const std::string& folder : pFolders) {
    std::ifstream in(folder + "/mime/subclasses");
    std::string child, parent;
    while (in >> child >> parent) parents.emplace(child, parent);
  }
  std::vector<std::string> types{pMimeType};
  // Walks breadth first while the list grows, which puts nearer types earlier. Types already
  // listed are skipped, so a cycle in the files ends. The limit of 32 is checked before each
  // expansion, so the last one may pass it.
  for (size_t i = 0; i < types.size() && types.size() < 32; ++i) {
    auto [first, last] = parents.equal_range(types[i]);
    std::vector<std::string> next;
    for (auto it = first; it != last; ++it) next.push_back(it->second);
    if (types[i].rfind("text/", 0) == 0 && types[i] != "text/plain") next.push_back("text/plain");
    for (const std::string& type : next)
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

} // namespace

std::string TKivOpenWith::MimeTypeOf(const std::string& pPath) {
  struct stat st {};
  const bool folder = stat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole text is taken as the
  // name. A path that cannot be examined is typed as a file.
  return TKivMimeTypes::MimeTypeOfName(pPath.substr(pPath.find_last_of('/') + 1), folder);
}

std::vector<TKivDesktopApplication> TKivOpenWith::ApplicationsFor(const std::string& pMimeType) {
  const std::vector<std::string> folders = DataFolders();
  std::vector<TKeyFile> lists;
  if (!ConfigHome().empty()) lists.push_back(ReadKeyFile(ConfigHome() + "/mimeapps.list"));
  for (const std::string& folder : folders) lists.push_back(ReadKeyFile(folder + "/applications/mimeapps.list"));
  // The defaults.list files can only add defaults; added and removed associations come from the
  // mimeapps.list files alone.
  std::vector<TKeyFile> defaults = lists;
  for (const std::string& folder : folders) defaults.push_back(ReadKeyFile(folder + "/applications/defaults.list"));

  std::vector<std::string> ids;
  // Grows from type to type: an application removed for text/x-csrc is not brought back by
  // text/plain. A removal found only at a parent type does not take out an id added for a nearer
  // one.
  std::set<std::string> removed;
  for (const std::string& type : TypeAndParents(pMimeType, folders)) {
    for (const TKeyFile& list : lists)
      for (const std::string& id : IdsOf(list, "Removed Associations", type)) removed.insert(id);
    // Keeps an id at its first place, so the order of the calls below is the order of the result.
    // The removals of the type must be collected before them.
    auto add = [&](const std::vector<std::string>& pIds) {
      for (const std::string& id : pIds)
        if (!removed.contains(id) && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    for (const TKeyFile& list : defaults) add(IdsOf(list, "Default Applications", type));
    for (const TKeyFile& list : lists) add(IdsOf(list, "Added Associations", type));
    for (const std::string& folder : folders)
      add(IdsOf(ReadKeyFile(folder + "/applications/mimeinfo.cache"), "MIME Cache", type));
  }

  std::vector<TKivDesktopApplication> applications;
  for (const std::string& id : ids) {
    TKivDesktopApplication application;
    if (ReadApplication(id, folders, application)) applications.push_back(std::move(application));
  }
  return applications;
}

std::vector<std::string> TKivOpenWith::CommandLine(const TKivDesktopApplication& pApplication,
                                                   const std::vector<std::string>& pFiles) {
  std::vector<TToken> tokens;
  if (!Tokenize(pApplication.Exec, tokens)) return {};
  auto uri = [](const std::string& pFile) { return TKivThumbnailExtractor::FileUri(pFile); };
  std::vector<std::string> argv;
  for (const TToken& token : tokens) {
    // Only a whole unquoted %F or %U becomes one argument per file, and none without files. Within
    // a longer word or in quotes it is dropped like an unknown code.
    if (!token.Quoted && (token.Text == "%F" || token.Text == "%U")) {
      for (const std::string& file : pFiles) argv.push_back(token.Text == "%F" ? file : uri(file));
      continue;
    }
    std::string text;
    bool dropped = false;
    for (size_t i = 0; i < token.Text.size(); ++i) {
      // A percent sign at the end of a word has no code after it and is kept as text.
      if (token.Text[i] != '%' || i + 1 == token.Text.size()) {
        text += token.Text[i];
        continue;
      }
      switch (char code = token.Text[++i]) {
      case '%': text += '%'; break;
      case 'f':
      case 'u':
        if (!pFiles.empty()) text += code == 'f' ? pFiles.front() : uri(pFiles.front());
        else dropped = true;
        break;
      default: dropped = true;
      }
    }
    // A word that was a field code alone and gave nothing is no argument.
    if (!(dropped && text.empty())) argv.push_back(std::move(text));
  }
  if (argv.empty()) return {};
  return argv;
}

bool TKivOpenWith::Open(const TKivDesktopApplication& pApplication, const std::vector<std::string>& pFiles) {
  std::vector<std::vector<std::string>> starts;
  // Two files with "viewer %f" give two starts; with "viewer %F" they give one start with two
  // arguments.
  if (TakesOneFile(pApplication.Exec) && pFiles.size() > 1) {
    for (const std::string& file : pFiles) starts.push_back(CommandLine(pApplication, {file}));
  } else {
    starts.push_back(CommandLine(pApplication, pFiles));
  }
  const std::string folder =
      pFiles.empty() ? std::string() : pFiles.front().substr(0, std::max<size_t>(pFiles.front().find_last_of('/'), 1));
  bool started = true;
  for (const std::vector<std::string>& argv : starts)
    started = !argv.empty() && shelldetail::ShellLaunch(argv, folder) && started;
  return started;
}

} // namespace kiv
