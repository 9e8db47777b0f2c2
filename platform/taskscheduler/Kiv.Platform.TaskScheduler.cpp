/*
 * Schedules tasks by editing one marked block in the user's crontab and by writing desktop entries
 * for log-on. InstallBlock is the path through the crontab half: Read fetches the text from the
 * crontab program, ReplaceBlock builds the new text in memory, and Write hands it back through a
 * temporary file if it differs. Both transfers go through RunProgram, which collects output,
 * errors and exit code. FindBlock decides what belongs to the block and throws on a malformed one,
 * before anything is written. The autostart half works on files below ConfigHome and runs no
 * program.
 */
#include "platform/taskscheduler/Kiv.Platform.TaskScheduler.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace kiv {

namespace {

// Sets closed ends to -1, so it can be called on a pipe that is partly closed or was never made.
// Closing a number twice could hit a descriptor opened meanwhile by another thread.
void ClosePipe(int (&pFds)[2]) {
  for (int& fd : pFds)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path counts as unset, since it would depend on the current folder.
  if (config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

// A final newline does not produce an empty last line, but empty lines in between are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < pText.size()) {
    size_t end = pText.find('\n', start);
    if (end == std::string::npos) end = pText.size();
    lines.push_back(pText.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Blanks and a carriage return after the marker are tolerated; anything before it makes the line
// an ordinary one.
bool IsMarker(const std::string& pLine, const std::string& pMarker) {
  std::string line = pLine;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line == pMarker;
}

// Where the block begins and ends (offsets of its first byte and after its last line's newline).
bool FindBlock(const std::string& pText, size_t& pBegin, size_t& pEnd) {
  // With the title "T", the text "x\n# BEGIN T tasks\nj\n# END\ny" gives pBegin 2 and pEnd 26, so
  // the two outer parts "x\n" and "y" can be copied unchanged. An end marker outside a block is
  // passed over as an ordinary line.
  const std::string begin = TCrontab::BeginMarker(), end = TCrontab::EndMarker();
  bool found = false, inside = false;
  size_t offset = 0;
  while (offset < pText.size()) {
    size_t next = pText.find('\n', offset);
    const size_t lineEnd = next == std::string::npos ? pText.size() : next;
    const std::string line = pText.substr(offset, lineEnd - offset);
    const size_t after = next == std::string::npos ? pText.size() : next + 1;
    if (IsMarker(line, begin)) {
      if (found || inside) throw EConvertError("The crontab holds more than one block \"" + begin + "\"; it is left as it is.");
      inside = true;
      pBegin = offset;
    } else if (inside && IsMarker(line, end)) {
      inside = false;
      found = true;
      pEnd = after;
    }
    offset = after;
  }
  if (inside) throw EConvertError("The crontab's block \"" + begin + "\" has no line \"" + end + "\"; it is left as it is.");
  return found;
}

} // namespace

TProgramResult RunProgram(const std::vector<std::string>& pArgv) {
  TProgramResult result;
  if (pArgv.empty()) return result;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends from leaking into programs started by other threads. The copies
  // that dup2 makes as 1 and 2 in the child do not carry the flag and stay open there.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ClosePipe(out);
    ClosePipe(err);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : pArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write ends have to go before reading starts: while one is open, its pipe never
  // reports end of file and the loop below would not finish.
  out[1] = -1;
  ::close(err[1]);
  err[1] = -1;
  // posix_spawnp returns the error number instead of setting errno. ExitCode stays -1, by which
  // Read recognises that no program ran.
  if (rc != 0) {
    ClosePipe(out);
    ClosePipe(err);
    result.Errors = std::strerror(rc);
    return result;
  }
  // Both pipes are drained together. Reading one to its end first could hang: the child blocks
  // once the other pipe is full, and then never closes the first.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.Output : result.Errors).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the finished pipe drops out while the other goes on.
        // The descriptor itself is still in out or err and is closed after the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closed before the wait, so that after a failed poll a child that is still writing gets an
  // error instead of blocking on a full pipe for ever.
  ClosePipe(out);
  ClosePipe(err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.ExitCode = 128 + WTERMSIG(status);
  return result;
}

std::string TCrontab::BeginMarker() { return "# BEGIN " + GetApplicationTitle() + " tasks"; }
std::string TCrontab::EndMarker() { return "# END"; }

std::string TCrontab::Program() {
  const char* program = std::getenv("KIV_CRONTAB");
  return program && *program ? program : "crontab";
}

std::string TCrontab::Read() {
  TProgramResult result = RunProgram({Program(), "-l"});
  if (result.ExitCode == 0) return result.Output;
  // Debian's crontab says "no crontab for <user>" and ends with 1 when there is none.
  if (result.ExitCode == 1 && result.Errors.find("no crontab for") != std::string::npos) return {};
  // Other failures have to raise. Taken for an empty crontab, they would let InstallBlock write a
  // text without the user's own entries.
  std::string reason = result.Errors;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  if (result.ExitCode < 0)
    throw EOSError("The program \"" + Program() + "\" could not be started: " + reason +
                       ". Scheduled tasks need cron (the package \"cron\").",
                   2);
  throw EOSError("The crontab could not be read: " + reason, 5);
}

void TCrontab::Write(const std::string& pText) {
  // mkstemp replaces the X characters in place, so from here on pattern holds the real name of the
  // file.
  std::string pattern = TKivFile::PrivateTempFolder() + "crontab-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw EOSError("No temporary file for the crontab: " + std::string(std::strerror(errno)), 5);
  size_t written = 0;
  while (written < pText.size()) {
    ssize_t n = ::write(fd, pText.data() + written, pText.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(pattern.c_str());
      throw EOSError("The crontab could not be written: " + std::string(std::strerror(error)), 5);
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  // The program has finished with the file when RunProgram returns, so the file can be removed
  // before the result is checked and goes away on refusal too.
  TProgramResult result = RunProgram({Program(), pattern});
  ::unlink(pattern.c_str());
  if (result.ExitCode != 0) {
    std::string reason = result.Errors.empty() ? result.Output : result.Errors;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    throw EOSError("The crontab was refused: " + reason, 5);
  }
}

std::string TCrontab::ReplaceBlock(const std::string& pText, const std::vector<std::string>& pLines) {
  std::string block;
  if (!pLines.empty()) {
    block = BeginMarker() + "\n";
    for (const std::string& line : pLines) block += line + "\n";
    block += EndMarker() + "\n";
  }
  size_t begin = 0, end = 0;
  if (FindBlock(pText, begin, end)) return pText.substr(0, begin) + block + pText.substr(end);
  // No block to remove and none to add: the unchanged text makes InstallBlock skip the write.
  if (block.empty()) return pText;
  std::string text = pText;
  // Without this newline the begin marker would be glued to the user's last entry, and FindBlock
  // would not recognise it next time.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + block;
}

std::vector<std::string> TCrontab::BlockLines(const std::string& pText) {
  size_t begin = 0, end = 0;
  if (!FindBlock(pText, begin, end)) return {};
  // The first and last lines of the range are the markers; they are cut off below.
  std::vector<std::string> lines = SplitLines(pText.substr(begin, end - begin));
  if (lines.size() < 2) return {};
  return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
}

void TCrontab::InstallBlock(const std::vector<std::string>& pLines) {
  const std::string text = Read();
  const std::string changed = ReplaceBlock(text, pLines);
  if (changed != text) Write(changed);
}

std::string TCrontab::QuoteCommandWord(std::string_view pWord) {
  // cron hands the command to /bin/sh, except that an unescaped "%" ends it.
  std::string quoted = "'";
  // The word it's 5% becomes 'it'\''s 5'\%''. The percent sign stands outside the quotes because
  // the shell would keep the backslash inside them.
  for (char c : pWord) {
    if (c == '\'')
      quoted += "'\\''";
    else if (c == '%')
      quoted += "'\\%'";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool TCrontab::DaemonRunning() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A process may end between the listing and this open; the stream then fails and the entry is
    // skipped.
    std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && (name == "cron" || name == "crond")) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

namespace {

// Whether the list file holds pUser on a line of its own; false when there is no such file.
bool Lists(const std::string& pPath, const std::string& pUser, bool& pExists) {
  std::ifstream list(pPath);
  pExists = static_cast<bool>(list);
  for (std::string line; list && std::getline(list, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // Compares the whole rest of the line, so "anna" in the list does not match the user "ann".
    if (start != std::string::npos && line.compare(start, std::string::npos, pUser) == 0) return true;
  }
  return false;
}

} // namespace

bool TCrontab::MayUse(const std::string& pUser, const std::string& pFolder) {
  if (pUser == "root") return true;
  bool exists = false;
  const bool allowed = Lists(pFolder + "/cron.allow", pUser, exists);
  // An existing cron.allow decides alone, even when it is empty. With neither file present, the
  // last line lets everyone through.
  if (exists) return allowed;
  return !Lists(pFolder + "/cron.deny", pUser, exists);
}

std::string TAutostart::Folder() { return ConfigHome() + "/autostart/"; }

std::string TAutostart::QuoteExecWord(std::string_view pWord) {
  // Desktop entries: a quoted argument escapes ", `, $ and \ with a backslash; "%" is doubled.
  std::string quoted = "\"";
  for (char c : pWord) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign would start a field code in the Exec line, so 100% is written as
    // 100%%.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

bool TAutostart::HasEntry(const std::string& pName) {
  // lstat does not follow links, so a link whose target is gone still counts as an entry.
  struct stat st {};
  return ::lstat((Folder() + pName + ".desktop").c_str(), &st) == 0;
}

void TAutostart::SetEntry(const std::string& pName, const std::string& pTitle, const std::vector<std::string>& pArgv) {
  const std::string path = Folder() + pName + ".desktop";
  if (pArgv.empty()) {
    if (TOutputFile::IsOwnRegularFile(path)) ::unlink(path.c_str());
    return;
  }
  std::string exec;
  for (const std::string& word : pArgv) exec += (exec.empty() ? "" : " ") + QuoteExecWord(word);
  std::string title;
  // A line break in the title would end the Name line and let the rest be read as a key of its
  // own.
  for (char c : pTitle) title += c == '\n' || c == '\r' ? ' ' : c;
  std::string text = "[Desktop Entry]\nType=Application\nName=" + title + "\nExec=" + exec +
                     "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  TKivFile::WriteAllText(path, text, false, 0600);
}

} // namespace kiv
