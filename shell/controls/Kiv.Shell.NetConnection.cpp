/*
 * Turns a typed server address into a local folder by running one of the system's mount programs,
 * and undoes that again. Connect parses the address, lets the request's own user, domain and
 * password replace those in it, settles on a route and hands a command line to RunTool, which
 * blocks until the program exits or its time is up. The exit code and the texts it printed then
 * decide between success, a refused login and other failures. Nothing is kept between calls:
 * Disconnect works from the route, URI and folder in the connection it is given. Passwords go to
 * the tools through pipes, not through their arguments.
 */
#include "shell/controls/Kiv.Shell.NetConnection.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Net.URL.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

// POSIX leaves this declaration to the program; RunTool copies the environment from it.
extern char** environ;

namespace kiv {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// plain char can have.
std::string Lower(std::string pText) {
  std::transform(pText.begin(), pText.end(), pText.begin(), [](unsigned char c) { return std::tolower(c); });
  return pText;
}

// Percent sequences decoded; false for a broken one.
bool Decoded(const std::string& pText, std::string& pInto) {
  try {
    // Assigned only after Decode has returned, so pInto keeps its old text on failure and a caller
    // may pass the same string for both parameters.
    pInto = TURL::Decode(pText);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// Bytes from 0x80 up pass, so UTF-8 names are accepted. A NUL counts as a control character, which
// matters because program arguments end at the first one.
bool HasControl(const std::string& pText) {
  return std::any_of(pText.begin(), pText.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// What may not stand in a name the mount tools take apart or read as a switch.
std::string CheckName(const std::string& pWhat, const std::string& pValue, const char* pForbidden) {
  // Answers an empty text when the name is acceptable, and an empty name is. With pForbidden ""
  // only the control characters and the leading dash are checked.
  if (HasControl(pValue)) return "The " + pWhat + " holds a control character.";
  if (!pValue.empty() && pValue[0] == '-') return "The " + pWhat + " may not begin with \"-\".";
  for (const char* c = pForbidden; *c; ++c)
    if (pValue.find(*c) != std::string::npos) return std::string("The ") + pWhat + " may not hold \"" + *c + "\".";
  return {};
}

bool Executable(const std::string& pPath) { return !pPath.empty() && ::access(pPath.c_str(), X_OK) == 0; }

// The fixed system folders are searched before PATH, so a program of the same name elsewhere on
// PATH does not win. They include the sbin folders, which a user's PATH often lacks.
std::string FindProgram(const std::string& pName) {
  std::vector<std::string> folders = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream in(path);
    // Empty and relative entries of PATH are skipped, because they would depend on the current
    // folder.
    for (std::string folder; std::getline(in, folder, ':');)
      if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
  }
  for (const std::string& folder : folders)
    if (Executable(folder + "/" + pName)) return folder + "/" + pName;
  return {};
}

// What is left of a finished program. Started false means that no process was made, and Errors
// then holds the system's reason.
struct TToolRun {
  bool Started = false;
  bool TimedOut = false;
  // Stays -1 unless the program ended by itself, so a test for a value other than 0 also covers a
  // timeout, a signal and a failed start.
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

// Answers the tool's prompts: gets what the tool printed since the last answer and returns the
// next line for its standard input, or nothing to close that input.
using TPromptAnswer = std::function<std::optional<std::string>(const std::string& pPrompt)>;

// How a program is fed. A default value means that its standard input is closed at once.
struct TToolInput {
  // Written to standard input at the start; standard input then closes unless Prompts is set.
  std::string Initial;
  TPromptAnswer Prompts;
  // A secret handed on a pipe of its own, whose number goes into this environment variable.
  std::string SecretFdVariable;
  // Sent only when SecretFdVariable is set; the pipe closes behind it, so the reader sees its end.
  std::string Secret;
};

// The present flags are read first so that only O_NONBLOCK is added.
void SetNonBlocking(int pFd) { ::fcntl(pFd, F_SETFL, ::fcntl(pFd, F_GETFL) | O_NONBLOCK); }

// Sets the number to -1 so that a second call does nothing; closeAll can therefore run after
// single ends were closed. Closing twice could hit an unrelated file that got the same number
// meanwhile.
void CloseFd(int& pFd) {
  if (pFd >= 0) ::close(pFd);
  pFd = -1;
}

// Reads what is there without waiting; false once the other end is closed.
bool Drain(int pFd, std::string& pInto) {
  // The descriptor must be non-blocking, or the last read would wait for more output and RunTool
  // could not watch its deadline.
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pFd, buffer, sizeof buffer);
    if (n > 0) {
      pInto.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes is the end and gives false. Nothing there at the moment gives true, and
    // any other error gives false, so that the caller closes the descriptor.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Continues after partial writes and interruptions. Other errors, such as a reader that has gone,
// end it without a report; the program's exit code shows the outcome.
void WriteAll(int pFd, const std::string& pText) {
  size_t done = 0;
  while (done < pText.size()) {
    ssize_t n = ::write(pFd, pText.data() + done, pText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Runs the program until it exits (not until its output closes: sshfs leaves ssh running with
// its error output). The environment is this process's with LC_ALL=C, so that prompts and
// messages read the same everywhere.
TToolRun RunTool(const std::vector<std::string>& pArgv, const TToolInput& pInput, int32_t pTimeoutMs) {
  TToolRun run;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, secret[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* pair : {in, out, err, secret}) {
      CloseFd(pair[0]);
      CloseFd(pair[1]);
    }
  };
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; a stray
  // copy of a write end would hold back the end of input or output. The copies dup2 makes in the
  // child lose the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      (!pInput.SecretFdVariable.empty() && ::pipe2(secret, O_CLOEXEC) != 0)) {
    closeAll();
    run.Errors = std::strerror(errno);
    return run;
  }
  // The secret's pipe gets a fixed number in the child, above the three standard ones.
  constexpr int kSecretFd = 3;
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    // Left out so that the LC_ALL appended below is the only one: with two entries of a name,
    // getenv finds the first. The same goes for the secret's variable.
    if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0) continue;
    if (!pInput.SecretFdVariable.empty() && entry.rfind(pInput.SecretFdVariable + "=", 0) == 0) continue;
    environment.push_back(std::move(entry));
  }
  environment.push_back("LC_ALL=C");
  if (!pInput.SecretFdVariable.empty())
    environment.push_back(pInput.SecretFdVariable + "=" + std::to_string(kSecretFd));
  // Built before the fork, since allocating memory in the child of a program with several threads
  // can deadlock. The pointers lead into pArgv and environment, which must not change until the
  // exec. The first argument has to be a path, as execve does not search PATH.
  std::vector<char*> argv, envp;
  for (const std::string& a : pArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    closeAll();
    run.Errors = std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The standard three are already duplicated, so number 3 may be overwritten even if it was an
    // end of another pipe. If the secret's pipe already has number 3, dup2 onto itself would leave
    // close-on-exec set, so the flag is cleared instead.
    if (secret[0] >= 0) {
      if (secret[0] == kSecretFd) ::fcntl(kSecretFd, F_SETFD, 0);
      else ::dup2(secret[0], kSecretFd);
    }
    ::setsid();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Says only that the fork worked. A program that could not be executed shows up later as exit
  // code 127.
  run.Started = true;
  // A tool that closes its input early must not end this process: this thread's writes raise no
  // SIGPIPE meanwhile (the signal goes to the thread that wrote), and one they raised is taken
  // back before the mask is restored.
  sigset_t pipeSignal{}, previousMask{};
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  // The parent gives up the child's ends; while it held a write end itself, its reads would never
  // see the end of the output.
  CloseFd(in[0]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(secret[0]);
  if (secret[1] >= 0) {
    WriteAll(secret[1], pInput.Secret);
    CloseFd(secret[1]);
  }
  if (!pInput.Initial.empty()) WriteAll(in[1], pInput.Initial);
  // Without someone to answer, a program that asks reads the end of its input instead of waiting
  // for the timeout.
  if (!pInput.Prompts) CloseFd(in[1]);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);

  // The steady clock is not moved by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pTimeoutMs);
  // How many bytes of run.Output have been answered, so that a prompt is not answered again on the
  // next turn.
  size_t answered = 0;
  int status = 0;
  bool exited = false;
  while (!exited) {
    // Waits at most 50 ms, so that the exit and the deadline are looked at regularly. Once either
    // stream is closed the call gets no descriptors and merely sleeps; an open one is still
    // drained below on each turn.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    ::poll(fds, out[0] >= 0 && err[0] >= 0 ? 2 : 0, 50);
    if (out[0] >= 0 && !Drain(out[0], run.Output)) CloseFd(out[0]);
    if (err[0] >= 0 && !Drain(err[0], run.Errors)) CloseFd(err[0]);
    if (pInput.Prompts && in[1] >= 0 && run.Output.size() > answered) {
      const std::string pending = run.Output.substr(answered);
      // A prompt ends in ": " and waits without a line end.
      if (pending.size() >= 2 && pending.compare(pending.size() - 2, 2, ": ") == 0) {
        // Everything printed so far counts as answered before the reply goes out; the next prompt
        // is judged by newer text alone. No reply closes the input for good, and later prompts are
        // then passed over.
        answered = run.Output.size();
        if (std::optional<std::string> line = pInput.Prompts(pending)) WriteAll(in[1], *line + "\n");
        else CloseFd(in[1]);
      }
    }
    // WNOHANG returns at once while the program runs. Its exit ends the loop, whether or not the
    // streams have closed.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) exited = true;
    else if (std::chrono::steady_clock::now() > deadline) {
      // setsid made the child the leader of its own process group, so the negative number also
      // reaches helpers it started; the second kill covers a child that had not got that far. The
      // blocking waitpid then collects it and leaves no zombie.
      run.TimedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      exited = true;
    }
  }
  // Fetches what was written between the last turn and the exit. Being non-blocking, it does not
  // wait for a helper that still holds the stream open.
  if (out[0] >= 0) Drain(out[0], run.Output);
  if (err[0] >= 0) Drain(err[0], run.Errors);
  closeAll();
  // With a time of zero sigtimedwait only looks: it takes a pending SIGPIPE, or fails and ends the
  // loop.
  const timespec now{};
  while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Trimmed(std::string pText) {
  while (!pText.empty() && std::isspace(static_cast<unsigned char>(pText.back()))) pText.pop_back();
  size_t start = 0;
  while (start < pText.size() && std::isspace(static_cast<unsigned char>(pText[start]))) ++start;
  return pText.substr(start);
}

// A mounted folder lies on another device than its parent: device 41 under device 27 gives true,
// 27 under 27 false. A folder that is missing or cannot be reached gives false, as does the root,
// which is its own parent.
bool IsMountPoint(const std::string& pPath) {
  struct stat self {
  }, parent{};
  if (::stat(pPath.c_str(), &self) != 0) return false;
  if (::stat((pPath + "/..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

// The words of a tool, or its exit code when it said nothing.
std::string ToolWords(const TToolRun& pRun, const std::string& pTool) {
  // Error output comes before standard output. A timeout outranks both, since what was printed
  // until then may be incomplete.
  std::string words = Trimmed(pRun.Errors);
  if (words.empty()) words = Trimmed(pRun.Output);
  if (pRun.TimedOut) return pTool + " did not answer in time.";
  if (!pRun.Started) return pTool + " could not be started" + (words.empty() ? "." : ": " + words);
  if (words.empty()) return pTool + " ended with code " + std::to_string(pRun.ExitCode) + ".";
  return pTool + ": " + words;
}

std::string LoginRefusedText(const TNetAddress& pAddress) {
  return "The server " + pAddress.Host + " refused the login" +
         (pAddress.User.empty() ? std::string() : " of \"" + pAddress.User + "\"") + ".";
}

} // namespace

// ---- Addresses ---------------------------------------------------------------------------------

std::string TNetAddress::Uri(bool pWithUser) const {
  std::string uri = Scheme + "://";
  if (pWithUser && !User.empty()) {
    if (!Domain.empty()) uri += TURL::EncodeAuth(Domain) + ";";
    uri += TURL::EncodeAuth(User) + "@";
  }
  // An IPv6 address gets brackets so that its colons are not taken for the one before the port:
  // fe80::1 becomes [fe80::1].
  uri += Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
  if (Port != 0) uri += ":" + std::to_string(Port);
  if (!Path.empty()) uri += TURL::EncodePath(Path);
  return uri;
}

std::string TNetAddress::Share() const {
  // Path begins with a slash, so the share runs from index 1 to the next slash: in /data/in that
  // is at 5, and 4 characters give data. Other schemes, and paths without a name, have no share.
  if (Scheme != "smb" || Path.size() < 2) return {};
  const size_t end = Path.find('/', 1);
  return Path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

bool ParseNetAddress(const std::string& pText, TNetAddress& pAddress, std::string& pError) {
  pAddress = {};
  std::string text = Trimmed(pText);
  if (text.empty()) {
    pError = "Enter the address of a server, such as smb://server/share or sftp://user@server/folder.";
    return false;
  }
  if (HasControl(text)) {
    pError = "The address holds a control character.";
    return false;
  }
  std::string rest;
  // The Windows form of a share: \\srv\data becomes scheme smb and rest srv/data. Backslashes are
  // turned round in this form only.
  if (text.rfind("\\\\", 0) == 0 || (text.rfind("//", 0) == 0)) {
    pAddress.Scheme = "smb";
    rest = text.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
  } else {
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) {
      pError = "\"" + text + "\" is no server address: it begins with smb://, sftp://, ftp://, dav:// or davs://.";
      return false;
    }
    pAddress.Scheme = Lower(text.substr(0, colon));
    rest = text.substr(colon + 3);
  }
  // Other spellings are folded into one name here, because the route, share and mount point code
  // compares with that name alone.
  if (pAddress.Scheme == "ssh") pAddress.Scheme = "sftp";
  if (pAddress.Scheme == "cifs") pAddress.Scheme = "smb";
  if (pAddress.Scheme == "webdav") pAddress.Scheme = "dav";
  if (pAddress.Scheme == "webdavs") pAddress.Scheme = "davs";
  static const std::vector<std::string> known = {"smb", "sftp", "ftp", "ftps", "dav", "davs", "afp", "nfs"};
  if (std::find(known.begin(), known.end(), pAddress.Scheme) == known.end()) {
    pError = "Addresses of the kind \"" + pAddress.Scheme +
             "\" cannot be connected: smb, sftp, ftp, ftps, dav, davs, afp and nfs can.";
    return false;
  }
  // The first slash ends the server part, so a slash in a user name or password has to be written
  // as %2F.
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  // The last @ divides, so an @ typed plainly in a password stays there: ann:a@b@srv gives host
  // srv and password a@b.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    std::string userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon ends the user name; further ones belong to the password.
    if (const size_t colon = userInfo.find(':'); colon != std::string::npos) {
      if (!Decoded(userInfo.substr(colon + 1), pAddress.Password)) {
        pError = "The address's password holds a broken %-sequence.";
        return false;
      }
      userInfo = userInfo.substr(0, colon);
    }
    if (!Decoded(userInfo, userInfo)) {
      pError = "The address's user name holds a broken %-sequence.";
      return false;
    }
    if (const size_t semi = userInfo.find(';'); semi != std::string::npos) {
      pAddress.Domain = userInfo.substr(0, semi);
      userInfo = userInfo.substr(semi + 1);
    }
    pAddress.User = userInfo;
  }
  std::string portText;
  // Brackets shield the colons of an IPv6 address: in [::1]:445 the closing one is at 4, the host
  // is ::1 and the port text starts at 6.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) {
      pError = "The address's server has an opening \"[\" without its \"]\".";
      return false;
    }
    pAddress.Host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
  } else {
    // Without brackets the first colon starts the port, so a bare fe80::1 leaves ":1" as port text
    // and is refused below.
    const size_t colon = authority.find(':');
    pAddress.Host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (pAddress.Host.empty()) {
    pError = "The address names no server.";
    return false;
  }
  // A leading dash could make a mount tool take the name for a switch.
  if (pAddress.Host[0] == '-' || pAddress.Host[0] == '.') {
    pError = "The server name \"" + pAddress.Host + "\" begins with \"" + pAddress.Host.substr(0, 1) + "\".";
    return false;
  }
  // A colon can only come from the bracketed form here. strchr would also match a NUL, but control
  // characters were refused at the top.
  for (unsigned char c : pAddress.Host)
    if (!std::isalnum(c) && !std::strchr(".-_:", c)) {
      pError = "The server name \"" + pAddress.Host + "\" holds \"" + std::string(1, static_cast<char>(c)) + "\".";
      return false;
    }
  if (!portText.empty()) {
    // The length is tested before std::stoi, which keeps the number at 99999 or less and cannot
    // overflow; 65536 then fails the last comparison. An empty port, as in "srv:", counts as none
    // given.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit) || std::stoi(portText) == 0 ||
        std::stoi(portText) > 65535) {
      pError = "The port \"" + portText + "\" is no number from 1 to 65535.";
      return false;
    }
    pAddress.Port = static_cast<uint16_t>(std::stoi(portText));
  }
  if (!Decoded(path, path)) {
    pError = "The address's folder holds a broken %-sequence.";
    return false;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();
  // Checked again because decoding can bring in what the first check could not see, such as a line
  // break written as %0A.
  if (HasControl(path)) {
    pError = "The address's folder holds a control character.";
    return false;
  }
  pAddress.Path = path;
  if (pAddress.Scheme == "smb" && pAddress.Share().empty()) {
    pError = "An SMB address names a share: smb://" + pAddress.Host + "/share.";
    return false;
  }
  // The user name too may have gained control characters by decoding. Connect applies a stricter
  // list once the request's own names are in place.
  if (std::string why = CheckName("user name", pAddress.User, ""); !why.empty()) {
    pError = why;
    return false;
  }
  return true;
}

// ---- Tools and routes ----------------------------------------------------------------------------

TNetMountTools TNetMountTools::Find() {
  // Programs that are not found stay empty paths, which ChooseRoute and Disconnect test for.
  TNetMountTools tools;
  tools.Gio = FindProgram("gio");
  bool daemon = false;
  // The daemon is no command on PATH, and its folder differs between distributions.
  for (const char* candidate : {"/usr/libexec/gvfsd", "/usr/lib/gvfs/gvfsd"}) daemon = daemon || Executable(candidate);
  // gvfs starts on the session bus: without one gio mounts nothing.
  bool bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
  if (!bus)
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
      bus = ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
  tools.Gvfs = !tools.Gio.empty() && daemon && bus;
  tools.MountCifs = FindProgram("mount.cifs");
  tools.Sshfs = FindProgram("sshfs");
  // FUSE 3 installs its helper under this name, FUSE 2 under the one tried next.
  tools.Fusermount = FindProgram("fusermount3");
  if (tools.Fusermount.empty()) tools.Fusermount = FindProgram("fusermount");
  tools.Umount = FindProgram("umount");
  return tools;
}

const char* TNetConnector::RouteName(TNetMountRoute pRoute) {
  switch (pRoute) {
  case TNetMountRoute::nmrGio: return "gio";
  case TNetMountRoute::nmrCifs: return "mount.cifs";
  case TNetMountRoute::nmrSshfs: return "sshfs";
  case TNetMountRoute::nmrNone: break;
  }
  return "none";
}

TNetMountRoute TNetConnector::ChooseRoute(const TNetAddress& pAddress, const TNetMountTools& pTools,
                                          std::string& pError) {
  // gvfs is preferred whatever the scheme. The two other tools serve one scheme each, so without
  // gvfs only smb and sftp can have a route.
  if (pTools.Gvfs) return TNetMountRoute::nmrGio;
  if (pAddress.Scheme == "smb" && !pTools.MountCifs.empty()) return TNetMountRoute::nmrCifs;
  if (pAddress.Scheme == "sftp" && !pTools.Sshfs.empty()) return TNetMountRoute::nmrSshfs;
  if (pAddress.Scheme == "smb")
    pError = "No program here mounts SMB shares: install gvfs-backends and gvfs-fuse (used in a desktop session) "
             "or cifs-utils.";
  else if (pAddress.Scheme == "sftp")
    pError = "No program here mounts SFTP folders: install sshfs, or gvfs-backends and gvfs-fuse (used in a "
             "desktop session).";
  else
    pError = "No program here mounts " + pAddress.Scheme +
             ":// addresses: install gvfs-backends and gvfs-fuse, which a desktop session uses.";
  return TNetMountRoute::nmrNone;
}

std::string TNetConnector::MountPointName(const TNetAddress& pAddress) {
  // Yields a single folder name, since slashes become underscores too: smb, ann, srv, port 445 and
  // /data/in give smb-ann@srv-445_data_in. The same address gives the same name, by which Connect
  // finds an earlier mount again.
  std::string name = pAddress.Scheme + "-" + (pAddress.User.empty() ? "" : pAddress.User + "@") + pAddress.Host;
  if (pAddress.Port != 0) name += "-" + std::to_string(pAddress.Port);
  name += pAddress.Path;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '@') c = '_';
  return name;
}

std::string TNetConnector::DefaultMountBase() {
  // A variable that is set but empty counts as unset, or the folder would land directly under the
  // root.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string(runtime) + "/vastmere-mounts";
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
    return std::string(cache) + "/vastmere-mounts";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + "/.cache/vastmere-mounts";
}

TNetConnection TNetConnector::Connect(const TNetConnectRequest& pRequest) {
  return Connect(pRequest, TNetMountTools::Find());
}

// Connected becomes true only where a usable local folder is known; otherwise Error holds the
// reason. The other fields may be filled on failure too, so callers should go by Connected.
TNetConnection TNetConnector::Connect(const TNetConnectRequest& pRequest, const TNetMountTools& pTools) {
  TNetConnection result;
  TNetAddress address;
  if (!ParseNetAddress(pRequest.Address, address, result.Error)) return result;
  // Fields of the request win over the address; empty ones leave what the address said.
  if (!pRequest.User.empty()) address.User = pRequest.User;
  if (!pRequest.Domain.empty()) address.Domain = pRequest.Domain;
  if (!pRequest.Password.empty()) address.Password = pRequest.Password;
  for (auto [what, value] :
       {std::pair<const char*, const std::string*>{"user name", &address.User}, {"domain", &address.Domain}}) {
    // mount.cifs takes both apart at "," and "="; gio and ssh read them up to ";" and "@".
    if (std::string why = CheckName(what, *value, ",=;@:/\\"); !why.empty()) {
      result.Error = why;
      return result;
    }
  }
  result.Route = pRequest.Route;
  // A route set in the request is taken as it is; the choice is made only when there is none.
  if (result.Route == TNetMountRoute::nmrNone) result.Route = ChooseRoute(address, pTools, result.Error);
  if (result.Route == TNetMountRoute::nmrNone) return result;
  // Built after the request's user and domain were put in. Disconnect later passes the same text
  // to gio.
  result.Uri = address.Uri();

  if (result.Route == TNetMountRoute::nmrGio) {
    // gio asks for what the server wants on its terminal: each question is answered once; a
    // second one means the answer was refused, and closing the input cancels the mount.
    bool user = false, domain = false, password = false, refused = false;
    TToolInput input;
    // Captures local variables by reference, which holds because RunTool has returned before they
    // go out of scope.
    input.Prompts = [&](const std::string& pPrompt) -> std::optional<std::string> {
      // gio may print other lines before its question, so only the text after the last line break
      // is compared.
      const std::string prompt = pPrompt.substr(pPrompt.rfind('\n') == std::string::npos ? 0 : pPrompt.rfind('\n') + 1);
      bool* asked = nullptr;
      std::string answer;
      if (prompt.rfind("Password", 0) == 0) {
        asked = &password;
        answer = address.Password;
      } else if (prompt.rfind("User", 0) == 0) {
        asked = &user;
        answer = address.User;
      } else if (prompt.rfind("Domain", 0) == 0) {
        asked = &domain;
        answer = address.Domain;
      } else {
        // An unknown question closes the input instead of getting a guessed answer.
        return std::nullopt;
      }
      if (*asked) {
        refused = true;
        return std::nullopt;
      }
      *asked = true;
      return answer;
    };
    TToolRun run = RunTool({pTools.Gio, "mount", result.Uri}, input, pRequest.TimeoutMs);
    // The first letter is left out so that both capital and small spelling match. A share that is
    // already mounted counts as success.
    const bool already = run.Errors.find("lready mounted") != std::string::npos;
    if (run.ExitCode != 0 && !already) {
      result.LoginRefused = refused || run.Errors.find("ermission denied") != std::string::npos;
      result.Error = result.LoginRefused ? LoginRefusedText(address) : ToolWords(run, "gio mount");
      if (result.LoginRefused && !Trimmed(run.Errors).empty()) result.Error += " " + ToolWords(run, "gio mount");
      return result;
    }
    // gio mount does not name the folder, so a second call asks for it. Its exit code is not
    // needed: without a "local path: " line, whose prefix is 12 characters long, MountPoint stays
    // empty.
    TToolRun info = RunTool({pTools.Gio, "info", "-a", "standard::name", result.Uri}, {}, 15000);
    std::stringstream lines(info.Output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("local path: ", 0) == 0) result.MountPoint = line.substr(12);
    if (result.MountPoint.empty()) {
      result.Error = "gvfs mounted " + result.Uri +
                     " without a local folder to scan: install gvfs-fuse and sign in to the desktop again.";
      return result;
    }
    result.Connected = true;
    return result;
  }

  const std::string base = pRequest.MountBase.empty() ? DefaultMountBase() : pRequest.MountBase;
  result.MountPoint = base + "/" + MountPointName(address);
  std::error_code error;
  std::filesystem::create_directories(result.MountPoint, error);
  ::chmod(base.c_str(), 0700);
  // Still the outcome of create_directories, for which a folder that already exists is no error.
  if (error) {
    result.Error = "The folder " + result.MountPoint + " could not be made: " + error.message();
    return result;
  }
  if (IsMountPoint(result.MountPoint)) {
    // The same address was connected before: its folder serves again.
    result.Connected = true;
    return result;
  }

  TToolRun run;
  std::string knownHosts;
  if (!pRequest.KnownHostsFile.empty()) {
    const char* home = std::getenv("HOME");
    auto quoted = [](const std::string& pPath) { return "\"" + pPath + "\""; };
    // Setting this option replaces ssh's default list, so the user's own file is named again after
    // the request's. The paths stand in one value divided by blanks, hence the quotes.
    knownHosts = "UserKnownHostsFile=" + quoted(pRequest.KnownHostsFile) +
                 (home ? " " + quoted(std::string(home) + "/.ssh/known_hosts") : std::string());
  }
  if (result.Route == TNetMountRoute::nmrSshfs) {
    // Gives for instance ann@srv:/data. With an empty path the text ends in the colon, which
    // stands for the login folder.
    std::string target = (address.User.empty() ? "" : address.User + "@") +
                         (address.Host.find(':') != std::string::npos ? "[" + address.Host + "]" : address.Host) + ":" +
                         (address.Path.empty() ? "" : address.Path);
    // An unknown host key is refused, because nobody could answer ssh's question, and a wrong
    // password fails after one try. idmap=user shows the remote user's files as the local user's
    // own.
    std::vector<std::string> argv = {pTools.Sshfs,
                                     target,
                                     result.MountPoint,
                                     "-o",
                                     "StrictHostKeyChecking=yes",
                                     "-o",
                                     "NumberOfPasswordPrompts=1",
                                     "-o",
                                     "idmap=user"};
    if (address.Port != 0) argv.insert(argv.end(), {"-p", std::to_string(address.Port)});
    if (pRequest.ReadOnly) argv.insert(argv.end(), {"-o", "ro"});
    if (!knownHosts.empty()) argv.insert(argv.end(), {"-o", knownHosts});
    TToolInput input;
    // The password goes through standard input because arguments are visible in the process list.
    // Without one, BatchMode keeps ssh from asking, which leaves methods such as keys.
    if (!address.Password.empty()) {
      argv.insert(argv.end(), {"-o", "password_stdin"});
      input.Initial = address.Password + "\n";
    } else {
      argv.insert(argv.end(), {"-o", "BatchMode=yes"});
    }
    run = RunTool(argv, input, pRequest.TimeoutMs);
  } else {
    // mount.cifs splits this text at commas, which is why the names were checked for "," and "="
    // above. User ann with port 445 and ids 1000 gives user=ann,port=445,uid=1000,gid=1000.
    std::string options = "user=" + (address.User.empty() ? std::string("guest") : address.User);
    if (address.User.empty()) options += ",guest";
    if (!address.Domain.empty()) options += ",domain=" + address.Domain;
    if (address.Port != 0) options += ",port=" + std::to_string(address.Port);
    // Makes the files belong to the calling user; otherwise they would normally appear as root's.
    options += ",uid=" + std::to_string(::getuid()) + ",gid=" + std::to_string(::getgid());
    if (pRequest.ReadOnly) options += ",ro";
    TToolInput input;
    if (!address.Password.empty()) {
      // mount.cifs reads the password from the descriptor whose number this variable holds;
      // RunTool sets it.
      input.SecretFdVariable = "PASSWD_FD";
      input.Secret = address.Password;
    }
    run = RunTool({pTools.MountCifs, "//" + address.Host + address.Path, result.MountPoint, "-o", options}, input,
                  pRequest.TimeoutMs);
  }
  // A zero exit code alone is not enough: the folder must really have become a mount point.
  if (run.ExitCode == 0 && IsMountPoint(result.MountPoint)) {
    result.Connected = true;
    return result;
  }
  std::string words = run.Errors + run.Output;
  // sshfs hands ssh's own words to a terminal of its own: a refusal may be a host key that does not
  // check out, which a sign-in without any method tells apart.
  if (result.Route == TNetMountRoute::nmrSshfs && words.find("Host key verification failed") == std::string::npos) {
    if (const std::string ssh = FindProgram("ssh"); !ssh.empty()) {
      // With no sign-in method allowed, ssh either stops at the host key or is turned away by the
      // server. In the second case its "Permission denied" joins words and the failure counts as a
      // refused login.
      std::vector<std::string> probe = {ssh,
                                        "-o",
                                        "BatchMode=yes",
                                        "-o",
                                        "StrictHostKeyChecking=yes",
                                        "-o",
                                        "PreferredAuthentications=none",
                                        "-o",
                                        "ConnectTimeout=15"};
      if (!knownHosts.empty()) probe.insert(probe.end(), {"-o", knownHosts});
      if (address.Port != 0) probe.insert(probe.end(), {"-p", std::to_string(address.Port)});
      // The "--" ends the switches before the target, and "true" is a command without effect
      // should the server let it in after all.
      probe.insert(probe.end(), {"--", (address.User.empty() ? "" : address.User + "@") + address.Host, "true"});
      words += RunTool(probe, {}, 20000).Errors;
    }
  }
  // Decided first because it rules out a refused login: with an unknown key no password has been
  // tried, so asking for another would not help.
  const bool hostKey = words.find("Host key verification failed") != std::string::npos;
  result.LoginRefused = !hostKey && (words.find("ermission denied") != std::string::npos ||
                                     words.find("Connection reset by peer") != std::string::npos ||
                                     words.find("Too many authentication failures") != std::string::npos);
  const std::string tool = RouteName(result.Route);
  if (hostKey)
    result.Error = "The key of " + address.Host +
                   " is not known here: check it and add it to ~/.ssh/known_hosts (connect once with ssh in a "
                   "terminal), then try again.";
  else if (result.LoginRefused) result.Error = LoginRefusedText(address) + " " + ToolWords(run, tool);
  else result.Error = "Connecting to " + result.Uri + " failed. " + ToolWords(run, tool);
  ::rmdir(result.MountPoint.c_str());
  return result;
}

// A connection that was never made counts as success. The route picks the counterpart of the tool
// that mounted, and sshfs without fusermount falls back to umount.
bool TNetConnector::Disconnect(const TNetConnection& pConnection, std::string& pError) {
  if (!pConnection.Connected) return true;
  // Looked up anew, since the connection keeps the route but not the tools' paths.
  const TNetMountTools tools = TNetMountTools::Find();
  TToolRun run;
  if (pConnection.Route == TNetMountRoute::nmrGio) {
    run = RunTool({tools.Gio, "mount", "-u", pConnection.Uri}, {}, 30000);
  } else if (pConnection.Route == TNetMountRoute::nmrSshfs && !tools.Fusermount.empty()) {
    run = RunTool({tools.Fusermount, "-u", pConnection.MountPoint}, {}, 30000);
  } else {
    run = RunTool({tools.Umount, pConnection.MountPoint}, {}, 30000);
  }
  // Also true after a timeout or a failed start, where the code is -1.
  if (run.ExitCode != 0) {
    pError = ToolWords(run, pConnection.Route == TNetMountRoute::nmrGio ? "gio mount" : "umount");
    return false;
  }
  // The folder of a gio mount belongs to gvfs; the others were made by Connect. rmdir removes only
  // an empty folder, so no files are lost if something is still in it.
  if (pConnection.Route != TNetMountRoute::nmrGio) ::rmdir(pConnection.MountPoint.c_str());
  return true;
}

} // namespace kiv
