// Where the files the program writes end up: a regular file is replaced whole, anything else is
// written in place and keeps what it is.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"

#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace kiv;
using kiv::test::TTempDir;

namespace {

std::string Read(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const std::string& pPath) {
  struct stat st {};
  return ::stat(pPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& pPath) {
  struct stat st {};
  return ::lstat(pPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// No temporary is left beside the targets.
size_t Leftovers(const std::string& pFolder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pFolder))
    if (entry.path().filename().string().rfind(".vm-", 0) == 0) ++n;
  return n;
}

// The notes of live temporaries in the user's private temporary folder.
size_t Notes() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TKivFile::PrivateTempFolder()))
    if (entry.path().filename().string().rfind("vm-", 0) == 0) ++n;
  return n;
}

// The test's own TMPDIR, so that the private temporary folder holds only what the test made.
class TTempFolderOfTheTest {
public:
  explicit TTempFolderOfTheTest(const std::string& pFolder) {
    if (const char* old = std::getenv("TMPDIR")) fOld = old;
    fHadOne = std::getenv("TMPDIR") != nullptr;
    std::filesystem::create_directories(pFolder);
    ::setenv("TMPDIR", pFolder.c_str(), 1);
  }
  ~TTempFolderOfTheTest() {
    if (fHadOne) ::setenv("TMPDIR", fOld.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

private:
  std::string fOld;
  bool fHadOne = false;
};

void WriteThrough(const std::string& pTarget, std::string_view pText, bool pAppend = false, mode_t pMode = 0666) {
  TOutputFile out(pTarget, pAppend, pMode);
  out.Write(pText);
  out.Commit();
}

} // namespace

TEST(OutputFile, ARegularFileOrANewNameIsReplacedWholeAndKeepsItsMode) {
  TTempDir temp;
  const std::string existing = temp.Write("old.txt", "old content");
  ::chmod(existing.c_str(), 0640);
  WriteThrough(existing, "new");
  EXPECT_EQ(Read(existing), "new");
  EXPECT_EQ(ModeOf(existing), 0640u);

  WriteThrough(existing, " and more", true);
  EXPECT_EQ(Read(existing), "new and more");

  const std::string fresh = temp.File("fresh.txt");
  WriteThrough(fresh, "private", false, 0600);
  EXPECT_EQ(Read(fresh), "private");
  EXPECT_EQ(ModeOf(fresh), 0600u);

  // A failed write leaves the old file as it was.
  {
    TOutputFile out(existing);
    out.Write("half");
  }
  EXPECT_EQ(Read(existing), "new and more");
  EXPECT_EQ(Leftovers(temp.Path()), 0u);
}

TEST(OutputFile, ALinkIsFollowedAndStaysALink) {
  TTempDir temp;
  std::filesystem::create_directories(temp.File("elsewhere"));
  const std::string target = temp.Write("elsewhere/report.csv", "old");
  const std::string link = temp.File("report.csv");
  ASSERT_EQ(::symlink("elsewhere/report.csv", link.c_str()), 0);
  const std::string dangling = temp.File("dangling.csv");
  ASSERT_EQ(::symlink("elsewhere/new.csv", dangling.c_str()), 0);

  WriteThrough(link, "replaced");
  EXPECT_TRUE(IsLink(link));
  EXPECT_EQ(Read(target), "replaced");
  WriteThrough(link, "+", true);
  EXPECT_EQ(Read(target), "replaced+");

  WriteThrough(dangling, "made");
  EXPECT_TRUE(IsLink(dangling));
  EXPECT_EQ(Read(temp.File("elsewhere/new.csv")), "made");
  // The temporary was made beside the file the link names, so the rename stayed in its folder.
  EXPECT_EQ(Leftovers(temp.Path()), 0u);
  EXPECT_EQ(Leftovers(temp.File("elsewhere")), 0u);
  EXPECT_EQ(TOutputFile::FollowLinks(link), temp.Path() + "/elsewhere/report.csv");
  EXPECT_FALSE(TOutputFile::IsOwnRegularFile(link));
  EXPECT_TRUE(TOutputFile::IsOwnRegularFile(target));
}

TEST(OutputFile, AFifoIsWrittenInPlaceAndStaysAFifo) {
  TTempDir temp;
  const std::string fifo = temp.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = Read(fifo); });
  {
    TOutputFile out(fifo);
    EXPECT_TRUE(out.InPlace());
    EXPECT_TRUE(out.WorkPath().empty());
    out.Write("through the pipe");
    out.Commit();
  }
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Leftovers(temp.Path()), 0u);

  // A writer that needs a file by name writes a temporary elsewhere, copied into the FIFO.
  std::thread second([&] { received = Read(fifo); });
  {
    TOutputFile out(fifo, false, 0666, true);
    ASSERT_FALSE(out.WorkPath().empty());
    EXPECT_NE(std::filesystem::path(out.WorkPath()).parent_path(), std::filesystem::path(temp.Path()));
    std::ofstream(out.WorkPath(), std::ios::binary) << "by name";
    out.Commit();
    EXPECT_TRUE(out.WorkPath().empty());
  }
  second.join();
  EXPECT_EQ(received, "by name");
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(OutputFile, ADeviceIsWrittenInPlaceAndAFullOneSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes are made as root";
  TTempDir temp;
  // The null and the full device, made here: the system's own nodes are never touched.
  const std::string null = temp.File("null");
  const std::string full = temp.File("full");
  ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);

  for (bool byName : {false, true}) {
    TOutputFile out(null, false, 0666, byName);
    EXPECT_TRUE(out.InPlace());
    if (byName)
      std::ofstream(out.WorkPath(), std::ios::binary) << "gone";
    else
      out.Write("gone");
    out.Commit();
    struct stat st {};
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << byName;
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
  }
  EXPECT_THROW(TKivFile::Backup(null, 2), EOSError);
  EXPECT_FALSE(std::filesystem::exists(temp.File("null.bak0")));

  try {
    TOutputFile out(full, false, 0666, true);
    std::ofstream(out.WorkPath(), std::ios::binary) << "no room";
    out.Commit();
    FAIL() << "the full device took the bytes";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 112u) << e.Message(); // the disk is full
    EXPECT_EQ(e.Message().find("completed successfully"), std::string::npos) << e.Message();
  }
  struct stat st {};
  ASSERT_EQ(::lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Leftovers(temp.Path()), 0u);
}

TEST(OutputFile, AFolderIsRefusedAndCopiesAreNoEasierToReadThanTheirSource) {
  TTempDir temp;
  std::filesystem::create_directories(temp.File("dir"));
  EXPECT_THROW(WriteThrough(temp.File("dir"), "x"), EOSError);

  const std::string secret = temp.Write("secret.xml", "<x/>");
  ::chmod(secret.c_str(), 0600);
  TKivFile::CopyFile(secret, temp.File("copy.xml"));
  EXPECT_EQ(ModeOf(temp.File("copy.xml")), 0600u);
  TKivFile::Backup(secret, 2);
  EXPECT_EQ(ModeOf(temp.File("secret.bak0.xml")), 0600u);
  EXPECT_EQ(Read(temp.File("secret.bak0.xml")), "<x/>");

  TKivFile::WriteAllText(temp.File("logs/debug.txt"), "line\r\n", true, 0600);
  EXPECT_EQ(ModeOf(temp.File("logs/debug.txt")), 0600u);
  EXPECT_EQ(ModeOf(temp.File("logs")), 0700u);
}

// A process killed while it writes leaves its temporaries; the next start removes them, once
// their process is gone, and only while they are still the files it made.
TEST(OutputFile, TheTemporariesOfAKilledProcessGoAtTheNextStartAndThoseOfALiveOneStay) {
  TTempDir temp;
  TTempFolderOfTheTest tmp(temp.File("tmp"));
  const std::string fifo = temp.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string done = temp.File("child-ready");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Beside their targets, one of them with the journal SQLite keeps beside its database, and
    // one in the private folder for a target that is written in place.
    auto* report = new TOutputFile(temp.File("report.csv"));
    report->Write("half a rep");
    auto* database = new TOutputFile(temp.File("scan.sqlite"), false, 0666, true);
    std::ofstream(database->WorkPath() + "-journal") << "journal";
    auto* kept = new TOutputFile(temp.File("kept.xml"));
    auto* piped = new TOutputFile(fifo, false, 0666, true);
    std::ofstream(done) << report->WorkPath() << "\n"
                        << database->WorkPath() << "\n"
                        << kept->WorkPath() << "\n"
                        << piped->WorkPath() << "\n";
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::vector<std::string> left;
  {
    std::ifstream in(done);
    for (std::string line; std::getline(in, line);) left.push_back(line);
  }
  ASSERT_EQ(left.size(), 4u);
  for (const std::string& path : left) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(std::filesystem::path(left[3]).parent_path().string() + "/", TKivFile::PrivateTempFolder());
  EXPECT_EQ(Notes(), 4u);
  // Another file took the name of one of them since: it is not the killed process's any more.
  const std::string moved = temp.File("moved-away");
  ASSERT_EQ(::rename(left[2].c_str(), moved.c_str()), 0);
  std::ofstream(left[2]) << "someone else's";

  // This process is alive: its temporary stays while it writes.
  TOutputFile live(temp.File("live.csv"));
  live.Write("still writing");
  EXPECT_EQ(Notes(), 5u);

  std::vector<std::string> removed = TOutputFile::RemoveStaleTemporaries();
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected{left[0], left[1], left[3]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const std::string& path : expected) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_FALSE(std::filesystem::exists(left[1] + "-journal"));
  EXPECT_EQ(Read(left[2]), "someone else's");
  EXPECT_TRUE(std::filesystem::exists(live.WorkPath()));
  EXPECT_EQ(Notes(), 1u);
  EXPECT_TRUE(TOutputFile::RemoveStaleTemporaries().empty());

  live.Commit();
  EXPECT_EQ(Read(temp.File("live.csv")), "still writing");
  EXPECT_EQ(Notes(), 0u);
  EXPECT_FALSE(std::filesystem::exists(temp.File("report.csv")));
  EXPECT_TRUE(std::filesystem::exists(moved));
  ASSERT_EQ(::unlink(left[2].c_str()), 0);
  EXPECT_EQ(Leftovers(temp.Path()), 0u);
}

namespace {

// Someone who is not this user (nobody), for links and files planted in a shared folder.
constexpr uid_t cOther = 65534;

struct TPlanted {
  std::string Bytes;
  mode_t Mode = 0;
  uid_t Owner = 0;
  bool operator==(const TPlanted&) const = default;
};

TPlanted StateOf(const std::string& pPath) {
  struct stat st {};
  if (::lstat(pPath.c_str(), &st) != 0) return {"<missing>", 0, 0};
  return {S_ISLNK(st.st_mode) ? "-> " + std::filesystem::read_symlink(pPath).string() : Read(pPath), st.st_mode & 07777,
          st.st_uid};
}

// The writers every output goes through: a replaced report, an appended one, one written by name
// (SQLite, XML), the text writer in both ways and the opening of logs and undo scripts.
struct TWriter {
  const char* Name;
  std::function<void(const std::string&)> Write;
  bool Appends;
};

const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> writers{
      {"replace", [](const std::string& p) { WriteThrough(p, "new"); }, false},
      {"append", [](const std::string& p) { WriteThrough(p, "new", true); }, true},
      {"by name",
       [](const std::string& p) {
         TOutputFile out(p, false, 0666, true);
         std::ofstream(out.WorkPath(), std::ios::binary) << "new";
         out.Commit();
       },
       false},
      {"text replace", [](const std::string& p) { TKivFile::WriteAllText(p, "new", false); }, false},
      {"text append", [](const std::string& p) { TKivFile::WriteAllText(p, "new", true); }, true},
      {"log",
       [](const std::string& p) {
         int fd = TOutputFile::OpenInPlace(p, O_WRONLY | O_CREAT | O_APPEND, 0644);
         EXPECT_EQ(::write(fd, "new", 3), 3);
         ::close(fd);
       },
       true},
  };
  return writers;
}

} // namespace

// A link at an output's path is followed only as the kernel's fs.protected_symlinks rule allows,
// whatever the machine sets it to: in a sticky folder that everyone may write, a link of another
// user who does not own the folder is refused and the file it names stays as it was.
TEST(OutputFile, ALinkInASharedFolderIsFollowedOnlyWhenTheKernelsRuleAllowsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    uid_t FolderOwner, LinkOwner;
    bool Dangling, ThroughFolder, Followed;
  };
  const uid_t me = ::geteuid();
  const TCase cases[] = {
      {"another user's link in a sticky shared folder", 01777, me, cOther, false, false, false},
      {"another user's dangling link there", 01777, me, cOther, true, false, false},
      {"another user's link to a folder there", 01777, me, cOther, false, true, false},
      {"the user's own link there", 01777, me, me, false, false, true},
      {"the user's own dangling link there", 01777, me, me, true, false, true},
      {"a link of the folder's owner", 01777, cOther, cOther, false, false, true},
      {"another user's link in a folder that is not sticky", 0777, me, cOther, false, false, true},
      {"another user's link in a sticky folder only its owner writes", 01755, me, cOther, false, false, true},
  };
  for (const TWriter& writer : Writers()) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(writer.Name) + ": " + c.Name);
      TTempDir temp;
      const std::string shared = temp.File("shared");
      const std::string privateFolder = temp.File("private");
      std::filesystem::create_directories(shared);
      std::filesystem::create_directories(privateFolder);
      const std::string victim = temp.Write("private/secret", "root's own bytes");
      ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
      const std::string missing = privateFolder + "/made";

      const std::string link = shared + "/report.csv";
      std::string output = link;
      if (c.ThroughFolder) {
        ASSERT_EQ(::symlink(privateFolder.c_str(), (shared + "/reports").c_str()), 0);
        ASSERT_EQ(::lchown((shared + "/reports").c_str(), c.LinkOwner, c.LinkOwner), 0);
        output = shared + "/reports/secret";
      } else {
        ASSERT_EQ(::symlink((c.Dangling ? missing : victim).c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
      }
      ASSERT_EQ(::chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
      ASSERT_EQ(::chmod(shared.c_str(), c.FolderMode), 0);
      const TPlanted before = StateOf(victim);
      const TPlanted linkBefore = StateOf(c.ThroughFolder ? shared + "/reports" : link);

      if (c.Followed) {
        EXPECT_NO_THROW(writer.Write(output));
        const std::string written = c.Dangling ? missing : victim;
        EXPECT_EQ(Read(written), writer.Appends && !c.Dangling ? "root's own bytesnew" : "new");
        if (!c.Dangling) {
          EXPECT_EQ(ModeOf(victim), 0600u);
        }
      } else {
        try {
          writer.Write(output);
          ADD_FAILURE() << "written through the link";
        } catch (const EOutputRefused& e) {
          EXPECT_NE(e.Message().find("Refusing to write through the symbolic link"), std::string::npos) << e.Message();
          EXPECT_NE(e.Message().find(c.ThroughFolder ? shared + "/reports" : link), std::string::npos) << e.Message();
        }
        EXPECT_EQ(StateOf(victim), before);
        EXPECT_FALSE(std::filesystem::exists(missing));
      }
      EXPECT_EQ(StateOf(c.ThroughFolder ? shared + "/reports" : link), linkBefore);
      EXPECT_EQ(Leftovers(shared), 0u);
      EXPECT_EQ(Leftovers(privateFolder), 0u);
    }
  }
}

// As the kernel's fs.protected_regular rule: a regular file that another user left in a sticky
// shared folder is not written to; elsewhere such a file is written in place, as before.
TEST(OutputFile, AnotherUsersFileInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user are made as root";
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    bool Refused;
  };
  const TCase cases[] = {
      {"sticky, everyone writes", 01777, true},
      {"sticky, the group writes", 01770, true},
      {"not sticky", 0777, false},
  };
  for (const TWriter& writer : Writers()) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(writer.Name) + ": " + c.Name);
      TTempDir temp;
      const std::string shared = temp.File("shared");
      std::filesystem::create_directories(shared);
      const std::string planted = temp.Write("shared/report.csv", "planted");
      ASSERT_EQ(::chown(planted.c_str(), cOther, cOther), 0);
      ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
      ASSERT_EQ(::chmod(shared.c_str(), c.FolderMode), 0);
      const TPlanted before = StateOf(planted);
      if (c.Refused) {
        EXPECT_THROW(writer.Write(planted), EOutputRefused);
        EXPECT_EQ(StateOf(planted), before);
      } else {
        writer.Write(planted);
        EXPECT_EQ(Read(planted), writer.Appends ? "plantednew" : "new");
        EXPECT_EQ(StateOf(planted).Owner, cOther);
      }
      EXPECT_EQ(Leftovers(shared), 0u);
    }
  }
}

// /dev/stdout and /proc/self/fd/N name an open file through /proc's own links, which the kernel
// resolves: whatever that file is, it is written in place and never replaced.
TEST(OutputFile, StandardOutputAndAnOpenDescriptorAreWrittenInPlace) {
  TTempDir temp;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    try {
      TOutputFile out("/dev/stdout");
      out.Write("to the pipe");
      out.Commit();
      TKivFile::WriteAllText("/dev/stdout", " and on", true);
      TKivFile::WriteAllText("/dev/stdout", " and done", false);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string received;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(received, "to the pipe and on and done");

  // A regular file behind a descriptor (standard output sent to a file) keeps its inode and what
  // was written to it before.
  const std::string file = temp.Write("held.txt", "old");
  int held = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct stat before {}, after {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  WriteThrough("/proc/self/fd/" + std::to_string(held), "new");
  ::close(held);
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Read(file), "oldnew");
  EXPECT_EQ(Leftovers(temp.Path()), 0u);

  // Other links of /proc name paths, and a new file is made through them as through any link.
  WriteThrough("/proc/self/root" + temp.Path() + "/fresh.txt", "made");
  EXPECT_EQ(Read(temp.File("fresh.txt")), "made");
  EXPECT_EQ(Leftovers(temp.Path()), 0u);
}
