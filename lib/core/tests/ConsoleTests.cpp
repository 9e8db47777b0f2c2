/*
 * Checks which bytes TConsole sends to its output and error descriptors, depending on what stands
 * behind them: a terminal, a pipe or nothing. The tests hand it descriptors of their own through
 * SetDescriptors, write, and then read the far end without waiting, so the bytes must have arrived
 * by the time the write call returns. The chosen descriptors stay in TConsole from one test to the
 * next, which is why the fixture puts the standard ones back.
 */
#include "lib/core/Kiv.Console.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

// A pseudo terminal: the program writes to the slave side, the test reads the master side.
class TTerminal {
public:
  // Any failure leaves fSlave at -1, so a test must check Slave() before it uses the terminal.
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  TTerminal() {
    fMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (fMaster < 0 || grantpt(fMaster) != 0 || unlockpt(fMaster) != 0) return;
    fSlave = ::open(ptsname(fMaster), O_RDWR | O_NOCTTY);
    struct termios t {};
    if (fSlave >= 0 && tcgetattr(fSlave, &t) == 0) {
      t.c_oflag &= static_cast<tcflag_t>(~OPOST); // keep "\n" as written
      tcsetattr(fSlave, TCSANOW, &t);
    }
  }
  ~TTerminal() {
    if (fSlave >= 0) ::close(fSlave);
    if (fMaster >= 0) ::close(fMaster);
  }
  int Slave() const { return fSlave; }
  std::string Read() const { return Drain(fMaster); }

  // Takes what is there now and returns: poll has a timeout of 0, so an empty descriptor ends the
  // loop where a plain read would block.
  static std::string Drain(int pFd) {
    std::string out;
    char buf[4096];
    struct pollfd p {pFd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(pFd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

private:
  int fMaster = -1;
  int fSlave = -1;
};

// Stands for redirected output. Nobody reads while a test writes, so the output has to fit in the
// pipe's buffer or the writer would block.
class TPipe {
public:
  TPipe() {
    if (::pipe(fFds) != 0) fFds[0] = fFds[1] = -1;
  }
  ~TPipe() {
    for (int fd : fFds)
      if (fd >= 0) ::close(fd);
  }
  int Write() const { return fFds[1]; }
  std::string Read() const { return TTerminal::Drain(fFds[0]); }

private:
  int fFds[2];
};

} // namespace

class Console : public ::testing::Test {
protected:
  // Runs after the test's pipes and terminals have closed their descriptors; without it TConsole
  // would keep numbers that the next open can reuse.
  void TearDown() override { TConsole::SetDescriptors(STDOUT_FILENO, STDERR_FILENO); }
};

TEST_F(Console, ErrorsAreRedOnATerminalBesideRedirectedOutput) {
  TPipe out;
  TTerminal err;
  ASSERT_GE(err.Slave(), 0);
  TConsole::SetDescriptors(out.Write(), err.Slave());
  EXPECT_TRUE(TConsole::IsOutputRedirected());
  TConsole::Write("result äöü\n");
  TConsole::WriteError("failed");
  EXPECT_EQ(out.Read(), "result äöü\n");
  // The line end comes before the colour reset, so the reset is the last thing written.
  EXPECT_EQ(err.Read(), "\x1b[91mfailed\n\x1b[0m");
}

TEST_F(Console, NoColoursWhenBothAreRedirectedOrBothAreTerminals) {
  TPipe out, err;
  TConsole::SetDescriptors(out.Write(), err.Write());
  TConsole::WriteError("failed");
  EXPECT_EQ(err.Read(), "failed\n");

  TTerminal term;
  ASSERT_GE(term.Slave(), 0);
  TConsole::SetDescriptors(term.Slave(), term.Slave());
  EXPECT_FALSE(TConsole::IsOutputRedirected());
  TConsole::Write("shown ");
  TConsole::WriteError("failed");
  EXPECT_EQ(term.Read(), "shown failed\n");
}

TEST_F(Console, ErrorLineForACodeAndAPath) {
  TPipe out, err;
  TConsole::SetDescriptors(out.Write(), err.Write());
  // Code 5 is read as the Win32 code for denied access; as a Linux errno it would be an
  // input/output error.
  TConsole::WriteError(5, "/srv/x");
  EXPECT_EQ(err.Read(), "Permission denied. Path: \"/srv/x\"  (Error Code 5)\n");
}

// Forty times the character and a line end, built in place: GCC 12 at -O2 takes
// "std::string(n, c) + text" for an overflow (-Warray-bounds).
static std::string ConsoleLine(char pCharacter) {
  std::string line(40, pCharacter);
  line += '\n';
  return line;
}

TEST_F(Console, WorkerOutputIsWrittenAtOnceAndWhole) {
  TPipe out, err;
  TConsole::SetDescriptors(out.Write(), err.Write());
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([i] {
      for (int k = 0; k < 25; ++k) TConsole::Write(ConsoleLine(static_cast<char>('a' + i)));
    });
  for (auto& w : workers) w.join();
  // Nothing waits for the main thread: every line is there, none torn.
  std::string text = out.Read();
  EXPECT_EQ(text.size(), 100u * 41u);
  // Lines of different workers may come in any order, so each 41-byte slice is compared with a
  // line made of its own first character. A slice such as "aab..." would show a torn line.
  for (size_t p = 0; p + 41 <= text.size(); p += 41)
    EXPECT_EQ(text.substr(p, 41), ConsoleLine(text[p])) << p;
}

TEST_F(Console, WritesWithoutAConsoleGoNowhere) {
  // Gives a number that is no longer open. Nothing may open a file between the close and the
  // writes, or the number would be valid again.
  int closed = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(closed, 0);
  ::close(closed);
  TConsole::SetDescriptors(closed, closed);
  EXPECT_NO_THROW(TConsole::Write("lost"));
  EXPECT_NO_THROW(TConsole::WriteError("lost"));
}
