// Copies and moves under faults: a source that cannot be removed, special files, hard links, a
// link planted in the target, a source written to while it moves. Every case compares manifests
// of the trees before and after.
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "testsupport/Kiv.Test.Manifest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::ReadFileText;
using kiv::testing::WriteFile;

namespace copy_faults {

using kiv::test::MakeSocket;
using kiv::test::ManifestOf;
using kiv::test::TManifest;

struct stat StatusOf(const std::string& pPath) {
  struct stat st {};
  lstat(pPath.c_str(), &st);
  return st;
}

// A tmpfs as a second file system and read-only bind mounts, all unmounted at the end whatever
// the test did.
class FaultTest : public kiv::testing::TFolderTest {
protected:
  bool MountTmpfs(const std::string& pAt, const std::string& pSize) { return fMounts.Tmpfs(pAt, pSize); }
  bool BindReadOnly(const std::string& pFolder, const std::string& pAt) { return fMounts.BindReadOnly(pFolder, pAt); }
  kiv::test::TMounts fMounts;
};

#define NEED_ROOT()                                                                                                    \
  if (geteuid() != 0) GTEST_SKIP() << "mounts and device nodes need root"

} // namespace copy_faults

using namespace copy_faults;

// Whatever the rule for an existing target, a move to another file system whose source cannot be
// removed leaves source and target as they were and says so.
TEST_F(FaultTest, MoveWhoseSourceCannotGoKeepsSourceAndOldTarget) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "4m"));
  mkdir(P("src").c_str(), 0755);
  WriteFile(P("src/a.txt"), "NEW a");
  WriteFile(P("src/b.txt"), "NEW b, the only one");
  symlink("a.txt", P("src/l").c_str());
  mkfifo(P("src/fifo").c_str(), 0644);
  ASSERT_TRUE(BindReadOnly(P("src"), P("ro")));
  struct TCase {
    const char* Name;
    bool TargetThere;
    uint32_t MoveFlags;
    uint32_t Error;
  };
  const uint32_t replace = MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed;
  // The engine's rules come down to these: Replace, ReplaceOlder and RenameExisting (after its
  // backup) replace; Keep and RenameNew never meet an existing target here.
  const TCase cases[] = {
      {"a.txt", true, replace, 19}, {"a.txt", false, replace, 19}, {"b.txt", false, 0, 19},
      {"a.txt", true, 0, 183},      {"l", true, replace, 19},      {"l", false, 0, 19},
      {"fifo", true, replace, 19},  {"fifo", false, 0, 19},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.TargetThere ? " over an old target" : " to a free name") + " flags " +
                 std::to_string(c.MoveFlags));
    std::filesystem::remove_all(P("other/dst"));
    mkdir(P("other/dst").c_str(), 0755);
    if (c.TargetThere) {
      WriteFile(P("other/dst/") + c.Name, std::string("OLD content of ") + c.Name);
      link((P("other/dst/") + c.Name).c_str(), P("other/dst/second-name").c_str());
    }
    const TManifest source = ManifestOf(P("ro")), target = ManifestOf(P("other/dst"));
    TMoveOptions options = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false, c.MoveFlags);
    EXPECT_EQ(RaisedCode([&] { TFile::Move(P("ro/") + c.Name, P("other/dst/") + c.Name, options); }), c.Error);
    EXPECT_EQ(ManifestOf(P("ro")), source);
    EXPECT_EQ(ManifestOf(P("other/dst")), target);
  }
}

// Whatever the old target is, a replacing move whose source cannot go puts it back.
TEST_F(FaultTest, ReplacingMoveFromAReadOnlyMountPutsEveryKindOfOldTargetBack) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "4m"));
  mkdir(P("src").c_str(), 0755);
  WriteFile(P("src/f"), std::string(200000, 'n'));
  ASSERT_TRUE(BindReadOnly(P("src"), P("ro")));
  const std::string old(150000, 'o');
  const std::function<void(const std::string&)> targets[] = {
      [&](const std::string& p) { WriteFile(p, old); },
      [&](const std::string& p) { symlink("elsewhere", p.c_str()); },
      [&](const std::string& p) { mkfifo(p.c_str(), 0600); },
  };
  for (const auto& make : targets) {
    std::filesystem::remove_all(P("other/dst"));
    mkdir(P("other/dst").c_str(), 0755);
    make(P("other/dst/f"));
    const TManifest before = ManifestOf(P("other/dst"));
    TMoveOptions options = TMoveOptions::Create(true, true, TLinkType::ltNone, false, true, false,
                                                MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed);
    EXPECT_EQ(RaisedCode([&] { TFile::Move(P("ro/f"), P("other/dst/f"), options); }), 19u);
    EXPECT_EQ(ManifestOf(P("other/dst")), before);
    EXPECT_EQ(ReadFileText(P("src/f")), std::string(200000, 'n'));
  }
  // A source that can go replaces the old target, and leaves no hidden entry behind.
  WriteFile(P("free"), "moved");
  TMoveOptions options = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false,
                                              MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed);
  TFile::Move(P("free"), P("other/dst/f"), options);
  EXPECT_EQ(ManifestOf(P("other/dst")), (TManifest{{"f", "file 5 " + TSHA256::Calculate(P("other/dst/f"), false) + " links 1"}}));
  EXPECT_EQ(ReadFileText(P("other/dst/f")), "moved");
}

// FIFOs, sockets and device nodes are never opened: copies and moves end at once, a FIFO or a
// node is made anew, a socket stays with a message; the small target is not filled.
TEST_F(FaultTest, SpecialFilesAreMadeAnewOrLeftNeverRead) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("small"), "1m"));
  mkdir(P("tree").c_str(), 0755);
  WriteFile(P("tree/a.txt"), "a");
  ASSERT_EQ(mkfifo(P("tree/fifo").c_str(), 0640), 0);
  ASSERT_EQ(mknod(P("tree/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
  ASSERT_TRUE(MakeSocket(P("tree/socket")));
  TManifest tree = ManifestOf(P("tree"));
  // Should a FIFO be opened after all, the test frees it instead of hanging.
  std::atomic<bool> finished{false}, hung{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (finished) return;
    hung = true;
    for (const char* fifo : {"tree/fifo", "small/copy/fifo", "small/moved/fifo"}) {
      int fd = open(P(fifo).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
  });
  struct TCase {
    const char* Name;
    uint32_t Error;
    const char* Made;
  };
  const TCase cases[] = {{"a.txt", 0, "file"}, {"fifo", 0, "fifo"}, {"zero", 0, "char 1:5"}, {"socket", 50, nullptr}};
  mkdir(P("small/copy").c_str(), 0755);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string message;
    uint32_t error = 0;
    try {
      TFile::Copy(P("tree/") + c.Name, P("small/copy/") + c.Name, true, true, true);
    } catch (const EOSError& e) {
      error = e.ErrorCode;
      message = e.what();
    }
    EXPECT_EQ(error, c.Error);
    if (c.Made) {
      EXPECT_EQ(ManifestOf(P("small/copy"))[c.Name].rfind(c.Made, 0), 0u) << ManifestOf(P("small/copy"))[c.Name];
    } else {
      EXPECT_NE(message.find("is a socket"), std::string::npos) << message;
      EXPECT_EQ(ManifestOf(P("small/copy")).count(c.Name), 0u);
    }
  }
  EXPECT_EQ(ManifestOf(P("tree")), tree);
  // Moved to the other file system: what was made anew leaves its source; the socket stays.
  mkdir(P("small/moved").c_str(), 0755);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("move ") + c.Name);
    EXPECT_EQ(RaisedCode([&] { TFile::Move(P("tree/") + c.Name, P("small/moved/") + c.Name); }), c.Error);
  }
  finished = true;
  watchdog.join();
  EXPECT_FALSE(hung) << "a FIFO was opened";
  TManifest moved = ManifestOf(P("small/moved"));
  EXPECT_EQ(moved, (TManifest{{"a.txt", tree["a.txt"]}, {"fifo", tree["fifo"]}, {"zero", tree["zero"]}}));
  EXPECT_EQ(ManifestOf(P("tree")), (TManifest{{"socket", tree["socket"]}}));
  EXPECT_EQ(StatusOf(P("small/moved/fifo")).st_mode & 07777, 0640u);
  struct statvfs fs {};
  statvfs(P("small").c_str(), &fs);
  EXPECT_LT((fs.f_blocks - fs.f_bfree) * fs.f_frsize, 64u * 1024);
}

// The names of one file within one operation stay names of one file, copied or moved, also when
// threads take them at once; without the shared map each name is a file of its own.
TEST_F(FaultTest, HardLinksStayLinksWithinOneOperation) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "8m"));
  auto makeTree = [&](const std::string& pRoot) {
    std::filesystem::create_directories(pRoot + "/sub");
    WriteFile(pRoot + "/a", std::string(100000, 'a'));
    link((pRoot + "/a").c_str(), (pRoot + "/b").c_str());
    link((pRoot + "/a").c_str(), (pRoot + "/sub/c").c_str());
    WriteFile(pRoot + "/single", "s");
  };
  const std::vector<std::string> names{"a", "b", "sub/c", "single"};
  struct TCase {
    const char* Name;
    bool Move;
    bool Shared;
    const char* Target;
    int Threads;
  };
  const TCase cases[] = {
      {"copy, same file system", false, true, "copy1", 1}, {"copy, other file system", false, true, "other/copy2", 4},
      {"copy without the map", false, false, "copy3", 1},  {"move, other file system", true, true, "other/moved", 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(P("src"));
    makeTree(P("src"));
    const TManifest source = ManifestOf(P("src"));
    THardLinkMap map;
    const std::string target = P(c.Target);
    std::filesystem::create_directories(target + "/sub");
    std::vector<std::thread> threads;
    for (int t = 0; t < c.Threads; ++t)
      threads.emplace_back([&, t] {
        for (size_t i = static_cast<size_t>(t); i < names.size(); i += static_cast<size_t>(c.Threads)) {
          const std::string from = P("src/") + names[i], to = target + "/" + names[i];
          try {
            if (c.Move) {
              TMoveOptions options;
              options.HardLinks = &map;
              TFile::Move(from, to, options);
            } else {
              TFile::Copy(from, to, true, true, true, {}, c.Shared ? &map : nullptr);
            }
          } catch (const EOSError& e) {
            ADD_FAILURE() << names[i] << ": " << e.what();
          }
        }
      });
    for (auto& thread : threads) thread.join();
    TManifest copied = ManifestOf(target);
    const std::string content = "file 100000 " + TSHA256::Calculate(target + "/a", false);
    const std::string count = c.Shared ? " links 3" : " links 1";
    EXPECT_EQ(copied, (TManifest{{"a", content + count},
                                 {"b", content + count},
                                 {"sub", "folder"},
                                 {"sub/c", content + count},
                                 {"single", source.at("single")}}));
    if (c.Shared) {
      EXPECT_EQ(StatusOf(target + "/a").st_ino, StatusOf(target + "/sub/c").st_ino);
    }
    if (c.Move) {
      EXPECT_EQ(ManifestOf(P("src")), (TManifest{{"sub", "folder"}}));
    } else {
      EXPECT_EQ(ManifestOf(P("src")), source);
    }
  }
}

// The privileged copy writes beside the target and takes its name only when complete, with the
// source's mode; a failed copy leaves the old target whole.
TEST_F(FaultTest, BackupCopyReplacesOnlyWhenComplete) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("small"), "256k"));
  WriteFile(P("small/target"), "old target");
  chmod(P("small/target").c_str(), 0600);
  struct TCase {
    const char* Name;
    std::string Content;
    mode_t Mode;
    bool FailIfExists;
    uint32_t Error;
    mode_t ModeAfter;
  };
  const TCase cases[] = {
      {"refused over an existing target", "new", 0640, true, 80, 0600},
      {"too large for the target", std::string(1 << 20, 'x'), 0640, false, 112, 0600},
      {"replaces", "new content", 0640, false, 0, 0640},
      {"private source", "private", 0600, false, 0, 0600},
  };
  std::string expected = "old target";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(P("source"), c.Content);
    chmod(P("source").c_str(), c.Mode);
    // One privileged copy per half second at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(TFile::BackupCopy(P("source"), P("small/target"), c.FailIfExists), c.Error);
    if (c.Error == 0) expected = c.Content;
    EXPECT_EQ(ReadFileText(P("small/target")), expected);
    EXPECT_EQ(StatusOf(P("small/target")).st_mode & 07777, c.ModeAfter);
    EXPECT_EQ(ManifestOf(P("small")).size(), 1u);
  }
}

// A folder link planted inside the target takes nothing outside: copies and moves through it are
// refused, and no folder is made through it.
TEST_F(FaultTest, AFolderLinkInsideTheTargetIsNotFollowed) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "4m"));
  for (const char* base : {"", "other/"}) {
    const std::string dst = P(std::string(base) + "dst"), outside = P(std::string(base) + "outside");
    std::filesystem::create_directories(dst);
    std::filesystem::create_directories(outside);
    WriteFile(outside + "/y.txt", "outside, must stay");
    symlink(outside.c_str(), (dst + "/sub").c_str());
    const TManifest before = ManifestOf(outside);
    struct TCase {
      const char* Name;
      const char* Target;
      bool Move;
      uint32_t MoveFlags;
    };
    const uint32_t replace = MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed;
    const TCase cases[] = {
        {"copy over", "sub/y.txt", false, 0},       {"copy into a new folder", "sub/new/y.txt", false, 0},
        {"move over", "sub/y.txt", true, replace},  {"move into a new folder", "sub/new/y.txt", true, replace},
        {"move to a new name", "sub/z.txt", true, 0},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(base) + c.Name);
      WriteFile(P("y.txt"), "from the source");
      const std::string target = dst + "/" + c.Target;
      std::string message;
      try {
        if (c.Move) {
          TMoveOptions options = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false, c.MoveFlags);
          options.TargetRoot = dst + "/";
          TFile::Move(P("y.txt"), target, options);
        } else {
          TFile::Copy(P("y.txt"), target, false, false, false, dst);
        }
      } catch (const EOSError& e) {
        message = e.what();
      }
      EXPECT_NE(message.find("is a link inside the target folder"), std::string::npos) << message;
      EXPECT_EQ(ManifestOf(outside), before);
      EXPECT_EQ(ReadFileText(P("y.txt")), "from the source");
    }
    // The target root itself may be a link: it is the folder the user chose.
    symlink(dst.c_str(), P(std::string(base) + "chosen").c_str());
    TFile::Copy(P("y.txt"), P(std::string(base) + "chosen/real/y.txt"), true, false, false, P(std::string(base) + "chosen"));
    EXPECT_EQ(ReadFileText(dst + "/real/y.txt"), "from the source");
  }
}

namespace kiv {
extern std::function<void(const std::string&)> gBeforeSourceRemoval;
extern std::function<void(const std::string&)> gSourceAside;
}

// A source written to, changed, replaced or held open for writing after it was copied and
// compared, just before it would go, stays where it is, and the target as it was.
TEST_F(FaultTest, ASourceChangedBeforeItsRemovalStays) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "8m"));
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Change;
    uint32_t Error;
  };
  // A descriptor a writer keeps: what it writes after the move must not be lost.
  int writer = -1;
  auto append = [](const std::string& p) {
    int fd = open(p.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, "appended\n", 9), 9);
    close(fd);
  };
  auto overwrite = [](const std::string& p) {
    int fd = open(p.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "OVER", 4, 10), 4);
    close(fd);
  };
  const TCase cases[] = {
      {"unchanged", [](const std::string&) {}, 0},
      {"appended to", append, 1006},
      {"overwritten in place", overwrite, 1006},
      {"mode changed", [](const std::string& p) { chmod(p.c_str(), 0600); }, 1006},
      {"open for writing in another program", [&](const std::string& p) { writer = open(p.c_str(), O_WRONLY | O_APPEND); }, 33},
      {"replaced under its name", [](const std::string& p) {
         WriteFile(p + ".new", std::string(300000, 'r'));
         rename((p + ".new").c_str(), p.c_str());
       }, 1006},
  };
  const uint32_t replace = MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed;
  for (const TCase& c : cases) {
    for (uint32_t flags : {0u, replace}) {
      SCOPED_TRACE(std::string(c.Name) + (flags ? ", replacing" : ""));
      std::filesystem::remove_all(P("other/dst"));
      mkdir(P("other/dst").c_str(), 0755);
      if (flags) WriteFile(P("other/dst/f"), "old target");
      WriteFile(P("f"), std::string(300000, 'f'));
      const TManifest target = ManifestOf(P("other/dst"));
      gBeforeSourceRemoval = c.Change;
      TMoveOptions options = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false, flags);
      const uint32_t error = RaisedCode([&] { TFile::Move(P("f"), P("other/dst/f"), options); });
      gBeforeSourceRemoval = nullptr;
      EXPECT_EQ(error, c.Error);
      if (writer >= 0) {
        EXPECT_EQ(write(writer, "later\n", 6), 6);
        close(writer);
        writer = -1;
        EXPECT_EQ(ReadFileText(P("f")), std::string(300000, 'f') + "later\n");
      }
      if (error == 0) {
        EXPECT_EQ(ReadFileText(P("other/dst/f")), std::string(300000, 'f'));
        EXPECT_FALSE(kiv::testing::EntryExists(P("f")));
      } else {
        EXPECT_EQ(ManifestOf(P("other/dst")), target);
        EXPECT_TRUE(kiv::testing::EntryExists(P("f")));
      }
    }
  }
}

// A writer appending by path while files move to another file system loses no append: a file
// is either refused and has them all where it was, or moved with them all.
TEST_F(FaultTest, AppendsDuringMovesAreNeverLost) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "64m"));
  const std::string line = "one more line of the log\n";
  int lost = 0, refused = 0;
  const int rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    const std::string source = P("log" + std::to_string(round)), target = P("other/log" + std::to_string(round));
    const std::string start(1 << 20, 's');
    WriteFile(source, start);
    std::atomic<bool> stop{false};
    std::atomic<size_t> appended{0};
    std::thread writer([&] {
      while (!stop) {
        int fd = open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) continue;
        if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) ++appended;
        close(fd);
        // Every other file gets a pause, so that some moves meet no append at all.
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    const uint32_t error = RaisedCode([&] { TFile::Move(source, target); });
    stop = true;
    writer.join();
    const std::string kept = ReadFileText(error == 0 ? target : source);
    if (kept.size() != start.size() + appended * line.size()) ++lost;
    if (error != 0) {
      ++refused;
      EXPECT_TRUE(error == 1006 || error == 1117 || error == 33) << error;
      EXPECT_FALSE(kiv::testing::EntryExists(target));
    } else {
      EXPECT_FALSE(kiv::testing::EntryExists(source));
    }
  }
  EXPECT_EQ(lost, 0) << refused << " of " << rounds << " moves refused";
}

// A source changed after it stepped aside under a hidden name goes back under its name; when a
// file was made under that name meanwhile, that file keeps it and the source stays hidden beside it.
TEST_F(FaultTest, ASourceChangedAsideComesBackWithoutReplacingANewFile) {
  NEED_ROOT();
  ASSERT_TRUE(MountTmpfs(P("other"), "8m"));
  const std::string content(300000, 'f');
  for (bool madeMeanwhile : {false, true}) {
    SCOPED_TRACE(madeMeanwhile ? "a file made under its name meanwhile" : "its name free");
    std::filesystem::remove_all(P("src"));
    std::filesystem::remove_all(P("other/dst"));
    mkdir(P("src").c_str(), 0755);
    mkdir(P("other/dst").c_str(), 0755);
    WriteFile(P("other/dst/f"), "old target");
    WriteFile(P("src/f"), content);
    const TManifest target = ManifestOf(P("other/dst"));
    gSourceAside = [&](const std::string& pAside) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
      utimensat(AT_FDCWD, pAside.c_str(), times, 0);
      if (madeMeanwhile) WriteFile(P("src/f"), "new file");
    };
    TMoveOptions options = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false,
                                                MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed);
    const uint32_t error = RaisedCode([&] { TFile::Move(P("src/f"), P("other/dst/f"), options); });
    gSourceAside = nullptr;
    EXPECT_EQ(error, 1006u);
    EXPECT_EQ(ManifestOf(P("other/dst")), target);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(P("src"))) names.push_back(e.path().filename().string());
    if (!madeMeanwhile) {
      EXPECT_EQ(names, std::vector<std::string>{"f"});
      EXPECT_EQ(ReadFileText(P("src/f")), content);
    } else {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(ReadFileText(P("src/f")), "new file");
      const std::string hidden = names[0] == "f" ? names[1] : names[0];
      EXPECT_EQ(ReadFileText(P("src/" + hidden)), content);
    }
  }
}
