// The operation log, the undo script run by dash over a real moved or copied tree, and
// duplicates replaced by links beside util-linux hardlink.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "fileops/engine/Kiv.FileOperations.Logs.h"
#include "fileops/engine/Kiv.FileOperations.UndoScript.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.SharedFolder.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

namespace fs = std::filesystem;


std::vector<std::string> Lines(const std::string& pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = pText.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(pText.substr(start, end - start));
  return lines;
}

// Runs a shell command line built by the test from its own fixed words and temporary paths.
int Shell(const std::string& pCommand) { return std::system(pCommand.c_str()); }

std::string Q(const std::string& pPath) { return TFileOperationsUndoStreamWriter::Quote(pPath); }

} // namespace

TEST(FileOperationLog, LinesOfTextAndCsvLogs) {
  struct TCase {
    std::string Name;
    std::string Source;
    // The entry line after date and time.
    std::string Expected;
  };
  const std::string sep = LocaleListSeparator();
  const std::vector<TCase> cases = {
      {"ops.txt", "/a b/c.txt", "Move /a b/c.txt /dst Success.  "},
      {"ops.csv", "/a b/c.txt", "Move" + sep + "/a b/c.txt" + sep + "/dst" + sep + "Success." + sep + sep},
      {"ops.csv", "/x" + sep + "\"y\"\nz", "Move" + sep + "\"/x" + sep + "\"\"y\"\"\nz\"" + sep + "/dst" + sep + "Success." + sep + sep},
  };
  for (const TCase& c : cases) {
    test::TTempDir dir;
    std::string name = dir.File(c.Name);
    Ref<IFileOperationLogFile> log;
    if (c.Name.ends_with(".csv"))
      log = Make<TCSVLog>(name, true);
    else
      log = Make<TTextLog>(name, true);
    log->WriteHeader();
    log->WriteEntry(true, "Move", c.Source, "/dst", "Success.");
    log->WriteEntry(false, "Move", c.Source, "/dst", "Success.");
    log->Dispose();
    const std::string text = ReadText(name);
    const std::string s = c.Name.ends_with(".csv") ? sep : " ";
    ASSERT_NE(text.find("Operation" + s + "Source" + s + "Destination" + s + "Information" + s + s + "\r\n"),
              std::string::npos)
        << text;
    // Timed: date and time first; untimed: two separators.
    EXPECT_NE(text.find(s + c.Expected + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n" + s + s + c.Expected + "\r\n"), std::string::npos) << text;
  }
}

TEST(FileOperationLog, AnOperationAppendsItsRunAndALockedLogGetsAnotherName) {
  EnsureProductOptions();
  test::TTempDir dir;
  const std::string source = dir.Write("src/a.txt", "a");
  const std::string log = dir.File("logs/ops.txt");
  TFileOperationOptions options = Options(T::CopyOperation, dir.File("dst"));
  options.CreateLogFile = true;
  options.LogFileName = log;
  for (int run = 0; run < 2; ++run) {
    TResult r = RunOperation({FileObject(source)}, options);
    ASSERT_TRUE(r.Finished);
    fs::remove(dir.File("dst/a.txt"));
  }
  const std::vector<std::string> lines = Lines(ReadText(log));
  int starts = 0, entries = 0, empty = 0;
  for (const std::string& line : lines) {
    starts += line.find("Starting file operation.") != std::string::npos;
    entries += line.find(" Copy " + source + " " + dir.File("dst/a.txt") + " Success. ") != std::string::npos;
    empty += line.empty();
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(empty, 1) << "the runs are separated by one empty line";
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("File operation finished."), std::string::npos);
  EXPECT_NE(lines.back().find("Affected objects ("), std::string::npos);
  EXPECT_NE(lines.back().find("): 1 Failed objects: 0 "), std::string::npos) << lines.back();

  // Another process holds the log: the operation writes to the day's substitute name.
  const int held = open(log.c_str(), O_WRONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Keeps the lock in a process of its own for the test's run.
    sleep(30);
    _exit(0);
  }
  close(held);
  EXPECT_TRUE(TTextLog::IsFileInUse(log));
  TResult r = RunOperation({FileObject(source)}, options);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(r.Finished);
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir.File("logs"))) written.push_back(entry.path().filename());
  ASSERT_EQ(written.size(), 2u);
  const std::string other = written[0] == "ops.txt" ? written[1] : written[0];
  EXPECT_TRUE(other.starts_with("ops(") && other.ends_with(").txt")) << other;
  EXPECT_NE(ReadText(dir.File("logs/" + other)).find("Starting file operation."), std::string::npos);
}

TEST(FileOperationUndoScript, DashMovesATreeBackAndLeavesAnEditedCopy) {
  test::TTempDir dir;
  const std::vector<std::string> names = {"a.txt", "sub/it's b.txt", "sub/deep/$(touch x) `c`", "-dash", "sub/%PATH%.txt",
                                          "line\nbreak", "sub/carriage\rreturn", "sub/both\r\n'\n", "\xff\xfe raw"};
  for (const std::string& name : names) dir.Write("src/" + name, "content of " + name);
  fs::create_directories(dir.File("src/empty"));
  ASSERT_EQ(Shell("cp -a " + Q(dir.File("src")) + " " + Q(dir.File("original"))), 0);

  TFileOperationOptions move = Options(T::MoveOperation, dir.File("dst"));
  move.CreateUndoScript = true;
  move.UndoScriptName = dir.File("undo/move.sh");
  TResult r = RunOperation({FolderObject(dir.File("src"))}, move);
  ASSERT_TRUE(r.Finished);
  ASSERT_TRUE(r.Errors.empty()) << Errors(r);
  ASSERT_FALSE(Exists(dir.File("src/a.txt")));
  const std::string script = dir.File("undo/move.sh");
  if (Shell("command -v shellcheck >/dev/null") == 0) {
    EXPECT_EQ(Shell("shellcheck -s sh " + Q(script)), 0) << ReadText(script);
  }
  ASSERT_EQ(Shell("cd " + Q(dir.Path()) + " && dash " + Q(script) + " >/dev/null"), 0) << ReadText(script);
  EXPECT_EQ(Shell("diff -r " + Q(dir.File("original")) + " " + Q(dir.File("src"))), 0) << ReadText(script);
  EXPECT_FALSE(Exists(dir.Path() + "/x")) << "a name ran as a command";

  // A copy: the script removes the copies that still equal their sources, not an edited one.
  TFileOperationOptions copy = Options(T::CopyOperation, dir.File("copy"));
  copy.CreateUndoScript = true;
  copy.UndoScriptName = dir.File("undo/copy.sh");
  r = RunOperation({FolderObject(dir.File("src"))}, copy);
  ASSERT_TRUE(r.Finished);
  ASSERT_TRUE(r.Errors.empty()) << Errors(r);
  std::string edited;
  for (const auto& entry : fs::recursive_directory_iterator(dir.File("copy")))
    if (entry.is_regular_file() && entry.path().filename() == "a.txt") edited = entry.path();
  ASSERT_FALSE(edited.empty());
  std::ofstream(edited) << "edited";
  ASSERT_EQ(Shell("dash " + Q(dir.File("undo/copy.sh")) + " >/dev/null"), 0) << ReadText(dir.File("undo/copy.sh"));
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.File("copy")))
    if (!entry.is_directory()) left.push_back(entry.path());
  ASSERT_EQ(left, std::vector<std::string>{edited});
  EXPECT_EQ(ReadText(edited), "edited");
  EXPECT_EQ(Shell("diff -r " + Q(dir.File("original")) + " " + Q(dir.File("src"))), 0);
}

TEST(FileOperationUndoScript, TheLinkLeftBehindGoesBeforeTheFileComesBack) {
  for (const TFileOperationFlag flag : {TFileOperationFlag::CreateShortCuts, TFileOperationFlag::CreateLinks}) {
    test::TTempDir dir;
    dir.Write("src/a.txt", "a");
    dir.Write("src/b.txt", "b");
    ASSERT_EQ(Shell("cp -a " + Q(dir.File("src")) + " " + Q(dir.File("original"))), 0);
    TFileOperationOptions move = Options(T::MoveOperation, dir.File("dst"), C::KeepExisting, {flag});
    move.CreateUndoScript = true;
    move.UndoScriptName = dir.File("undo.sh");
    TResult r = RunOperation({FileObject(dir.File("src/a.txt")), FileObject(dir.File("src/b.txt"))}, move);
    ASSERT_TRUE(r.Finished);
    ASSERT_TRUE(r.Errors.empty()) << Errors(r);
    // A shortcut or a link to the moved file stands at the old place.
    const bool shortcut = flag == TFileOperationFlag::CreateShortCuts;
    EXPECT_TRUE(Exists(dir.File(shortcut ? "src/a.txt.lnk" : "src/a.txt")));
    ASSERT_EQ(Shell("dash " + Q(dir.File("undo.sh")) + " >/dev/null"), 0) << ReadText(dir.File("undo.sh"));
    EXPECT_EQ(Shell("diff -r " + Q(dir.File("original")) + " " + Q(dir.File("src"))), 0) << ReadText(dir.File("undo.sh"));
    EXPECT_FALSE(Exists(dir.File("src/a.txt.lnk")));
    EXPECT_FALSE(Exists(dir.File("dst/a.txt")));
    EXPECT_EQ(fs::hard_link_count(dir.File("src/a.txt")), 1u);
  }
}

TEST(FileOperationUndoScript, AppendsASectionWritesEachEntryAtOnceAndKeepsLineBreaks) {
  test::TTempDir dir;
  const std::string name = dir.File("undo.sh");
  for (int run = 0; run < 2; ++run) {
    bool goOn = false;
    TFileOperationOptions options = Options(T::MoveOperation, "/dst");
    options.CreateUndoScript = true;
    options.UndoScriptName = name;
    // An existing script is appended to: the default answer.
    Ref<IUndoStreamWriter> undo = OpenUndoScript(options, goOn);
    ASSERT_TRUE(goOn && undo);
    undo->WriteMoveOperation("/src/line\nbreak", "/dst/line\nbreak", TLinkType::ltNone);
    undo->WriteMoveOperation("/src/a", "/dst/a", TLinkType::ltNone);
    // On the disk before the script is closed: a killed run leaves every entry it made.
    EXPECT_NE(ReadText(name).rfind("mv -n -- '/dst/a' '/src/a'"), std::string::npos);
    undo->AddFooter();
    undo->DisposeWriter();
  }
  const std::string text = ReadText(name);
  size_t headers = 0, titles = 0, moves = 0;
  for (size_t at = 0; (at = text.find("#!/bin/sh", at)) != std::string::npos; ++at) ++headers;
  for (size_t at = 0; (at = text.find("Undo Script for move operation", at)) != std::string::npos; ++at) ++titles;
  for (size_t at = 0; (at = text.find("mv -n -- '/dst/a' '/src/a'", at)) != std::string::npos; ++at) ++moves;
  EXPECT_EQ(headers, 1u);
  EXPECT_EQ(titles, 2u);
  EXPECT_EQ(moves, 2u);
  EXPECT_NE(text.find("mv -n -- '/dst/line\nbreak' '/src/line\nbreak'"), std::string::npos) << text;
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

namespace {

// Answers a task dialog with one of its own buttons and keeps the captions it offered.
class TButtonAnswer : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Execute(TDialogContent& pContent) override {
    for (const TKivDialogCustomButton& b : pContent.CustomButtons) Captions.push_back(b.Caption);
    Common += pContent.CommonButtons.size();
    return Answer;
  }
  std::vector<std::string> Captions;
  size_t Common = 0;
  TModalResult Answer = 100;
};

} // namespace

TEST(FileOperationUndoScript, TitleNamesTheOperationAndTheQuestionOffersEachAnswerOnce) {
  const std::pair<T, std::string> cases[] = {{T::MoveOperation, "# Undo Script for move operation ("},
                                             {T::CopyOperation, "# Undo Script for copy operation ("}};
  for (const auto& [type, title] : cases) {
    SCOPED_TRACE(title);
    test::TTempDir dir;
    const std::string name = dir.File("undo.sh");
    dir.Write("undo.sh", "old");
    auto answer = Make<TButtonAnswer>();
    Ref<IDialogPresentation> old = TDialog::GetPresentation();
    TDialog::SetPresentation(answer);
    TFileOperationOptions options = Options(type, "/dst");
    options.CreateUndoScript = true;
    options.UndoScriptName = name;
    bool goOn = false;
    Ref<IUndoStreamWriter> undo = OpenUndoScript(options, goOn);
    TDialog::SetPresentation(old);
    ASSERT_TRUE(goOn && undo);
    undo->AddFooter();
    undo->DisposeWriter();
    // Replace, Append or Cancel, with no OK or second Cancel beside them.
    EXPECT_EQ(answer->Captions, (std::vector<std::string>{"Append", "Replace", "&Cancel"}));
    EXPECT_EQ(answer->Common, 0u);
    const std::string text = ReadText(name);
    EXPECT_NE(text.find(title), std::string::npos) << text;
    EXPECT_EQ(text.find("old"), std::string::npos) << text;
  }
}

TEST(FileOperationLinks, ReplacementMatchesUtilLinuxHardlink) {
  test::TTempDir dir;
  // Two identical trees: ours and hardlink's.
  for (const std::string side : {"ours", "theirs"}) {
    dir.Write(side + "/a/one.bin", std::string(5000, 'x'));
    dir.Write(side + "/b/one copy.bin", std::string(5000, 'x'));
    dir.Write(side + "/c/one again.bin", std::string(5000, 'x'));
    dir.Write(side + "/a/two.txt", "two");
    dir.Write(side + "/b/two.txt", "two");
    dir.Write(side + "/b/differs.txt", "twp");
    dir.Write(side + "/c/unique.txt", "unique");
  }
  test::TTempDir logs;
  std::string logName = logs.File("DeduplicationLog.txt");
  Ref<IFileOperationLogFile> log = Make<TTextLog>(logName, true);
  const std::string ours = dir.File("ours");
  const std::vector<std::pair<std::string, std::string>> replacements = {
      {"b/one copy.bin", "a/one.bin"}, {"c/one again.bin", "a/one.bin"}, {"b/two.txt", "a/two.txt"}};
  for (const auto& [duplicate, kept] : replacements)
    EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(ours + "/" + duplicate, ours + "/" + kept, TLinkType::ltHardLink,
                                                    nullptr, log),
              0u)
        << duplicate;
  // Not equal, and already one file: left as they are.
  EXPECT_NE(TFileOperation::ReplaceFileByHardLink(ours + "/b/differs.txt", ours + "/a/two.txt", TLinkType::ltHardLink,
                                                  nullptr, log),
            0u);
  EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(ours + "/b/two.txt", ours + "/a/two.txt", TLinkType::ltHardLink,
                                                  nullptr, log),
            0u);
  log->Dispose();
  ASSERT_EQ(Shell("hardlink -q -t " + Q(dir.File("theirs")) + " >/dev/null 2>&1"), 0);

  // The same files share an inode on both sides, and every content is kept.
  auto groups = [](const std::string& pRoot) {
    std::map<ino_t, std::set<std::string>> byInode;
    for (const auto& entry : fs::recursive_directory_iterator(pRoot)) {
      if (!entry.is_regular_file()) continue;
      struct stat st {};
      lstat(entry.path().c_str(), &st);
      byInode[st.st_ino].insert(fs::relative(entry.path(), pRoot).string() + "=" + ReadText(entry.path()).substr(0, 3));
    }
    std::set<std::set<std::string>> result;
    for (auto& [inode, names] : byInode) result.insert(names);
    return result;
  };
  EXPECT_EQ(groups(ours), groups(dir.File("theirs")));
  const std::string text = ReadText(logName);
  EXPECT_NE(text.find("Replace by hard link " + ours + "/b/one copy.bin " + ours + "/a/one.bin Success. "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Skipped. The files are no longer equal."), std::string::npos) << text;
  for (const auto& entry : fs::recursive_directory_iterator(ours))
    EXPECT_FALSE(entry.path().string().ends_with(".temp")) << entry.path();
}

TEST(FileOperationLinks, RefusalsAndSymbolicLinksAcrossFileSystems) {
  test::TTempDir dir;
  const std::string kept = dir.Write("kept.txt", "same");
  const std::string duplicate = dir.Write("dup.txt", "same");
  fs::create_directories(dir.File("folder"));
  EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(dir.File("folder"), kept, TLinkType::ltHardLink, nullptr, nullptr), 336u);
  // /dev/shm is another file system than the test's folder where both exist.
  struct stat shm {}, here {};
  if (stat("/dev/shm", &shm) == 0 && stat(dir.Path().c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
    test::TTempDir other("kiv-shm", "/dev/shm");
    const std::string far = other.Write("far.txt", "same");
    EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(far, kept, TLinkType::ltHardLink, nullptr, nullptr), 17u);
    EXPECT_EQ(ReadText(far), "same");
    EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(far, kept, TLinkType::ltShortCut, nullptr, nullptr), 0u);
    EXPECT_EQ(fs::read_symlink(far), kept);
  }
  EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(duplicate, kept, TLinkType::ltSymbolicLink, nullptr, nullptr), 0u);
  EXPECT_EQ(fs::read_symlink(duplicate), kept);
  // The duplicate is now a link to the kept file: it is never replaced by a link to itself.
  EXPECT_NE(TFileOperation::ReplaceFileByHardLink(duplicate, kept, TLinkType::ltHardLink, nullptr, nullptr), 0u);
  EXPECT_EQ(ReadText(kept), "same");
}

namespace {

// Runs pChange once, at the moment the replacement asks whether it was cancelled: after both
// files were compared, before the link is made.
class TChangingProgress : public TDummyProgressControl {
public:
  explicit TChangingProgress(std::function<void()> pChange) : fChange(std::move(pChange)) {}
  bool IsCancellationRequested() override {
    if (auto change = std::exchange(fChange, nullptr)) change();
    return false;
  }

private:
  std::function<void()> fChange;
};

void Overwrite(const std::string& pPath, const std::string& pBytes) {
  const int fd = open(pPath.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, pBytes.data(), pBytes.size(), 0), static_cast<ssize_t>(pBytes.size()));
  close(fd);
}

} // namespace

TEST(FileOperationLinks, AFileChangedAfterTheCompareIsNeverLinked) {
  const std::string content(20000, 'c');
  struct TCase {
    const char* Name;
    TLinkType Type;
    // Which file changes after the compare: the kept one or the duplicate.
    bool Kept;
    // Overwritten in place (same size) or grown.
    bool Grow;
  };
  for (const TCase& c : {TCase{"kept overwritten, hard link", TLinkType::ltHardLink, true, false},
                         TCase{"kept grown, hard link", TLinkType::ltHardLink, true, true},
                         TCase{"kept overwritten, symbolic link", TLinkType::ltSymbolicLink, true, false},
                         TCase{"duplicate overwritten, hard link", TLinkType::ltHardLink, false, false},
                         TCase{"kept overwritten, either kind", TLinkType::ltAuto, true, false}}) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    const std::string kept = dir.Write("keep/kept.bin", content);
    const std::string duplicate = dir.Write("dup/dup.bin", content);
    // Old dates, as files that are deduplicated have.
    for (const std::string& path : {kept, duplicate}) {
      struct timespec times[2] = {{1200000000, 0}, {1200000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const std::string changed = c.Kept ? kept : duplicate;
    auto progress = Make<TChangingProgress>([&] {
      if (c.Grow)
        std::ofstream(changed, std::ios::app) << "more";
      else
        Overwrite(changed, "CHANGED");
    });
    const auto before = Manifest(dir.Path());
    EXPECT_EQ(TFileOperation::ReplaceFileByHardLink(duplicate, kept, c.Type, Ref<IKivProgressControl>(progress), nullptr), 13u);
    // The duplicate keeps its own bytes, the kept file its (changed) ones; nothing beside them.
    const auto after = Manifest(dir.Path());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(ReadText(c.Kept ? duplicate : kept), content);
    EXPECT_NE(ReadText(changed), content);
    struct stat st {};
    ASSERT_EQ(lstat(duplicate.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    for (const auto& [path, entry] : after) EXPECT_EQ(path.find(".temp"), std::string::npos) << path;
  }
}

TEST(FileOperationLog, NewLogsAreTheUsersAlone) {
  for (const char* name : {"op.txt", "op.csv"}) {
    SCOPED_TRACE(name);
    test::TTempDir dir;
    std::string path = dir.File(name);
    const mode_t mask = umask(022);
    Ref<IFileOperationLogFile> log;
    if (std::string(name).ends_with(".csv"))
      log = Make<TCSVLog>(path, true);
    else
      log = Make<TTextLog>(path, true);
    umask(mask);
    log->WriteHeader();
    log->Dispose();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// The operation and deduplication logs (text and CSV) against another user's link in a shared
// folder: refused with the reason, and the file the link names keeps its bytes.
TEST(FileOperationLog, AnotherUsersLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  test::TTempDir dir;
  dir.Write("secret", "private");
  for (const char* name : {"DeduplicationLog.txt", "ops.csv"}) {
    SCOPED_TRACE(name);
    std::string link = test::PlantOthersLink(dir.File("shared"), name, dir.File("secret"));
    ASSERT_FALSE(link.empty());
    try {
      Ref<IFileOperationLogFile> log =
          std::string(name).ends_with(".csv") ? Ref<IFileOperationLogFile>(Make<TCSVLog>(link, true))
                                              : Ref<IFileOperationLogFile>(Make<TTextLog>(link, true));
      log->WriteHeader();
      log->WriteEntry(true, "Link", "/a", "/b", "Success.");
      log->Dispose();
      ADD_FAILURE() << "written through the link";
    } catch (const EOSError& e) {
      EXPECT_NE(e.Message().find("Refusing to write through the symbolic link"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ReadText(dir.File("secret")), "private");
  }
}
