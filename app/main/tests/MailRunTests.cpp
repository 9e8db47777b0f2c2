// Unattended runs that mail their report to a real SMTP server on loopback.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.SmtpServer.h"

#include "app/main/tests/MailRunSupport.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the program from its command line on a small tree and checks the mails that reach a test
// SMTP server on loopback. The fixture starts the server, lets one run save its options, and
// writes a copy with sender, address and port filled in to mail.xml. The tests hand that file over
// with -OPTIONS, then hold the exit code, the error output and the files on disk against what the
// server received. A run is expected to end with 0 on success, 2 when a path could not be scanned
// and 3 when an export or the mail failed. The server numbers the mails of a test from 1, so tests
// with several runs keep count.
class MailRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/a/b/big.bin", std::string(5000, 'z'));
    // The server has to run before the options are written, since PointMailAtServer puts its port
    // into them.
    fServer.Start(fRoot + "smtp", "plain");
    // The options of the runs: those a run saves, with the sender and the server filled in.
    TRun save = Run({"-MaximumThreads", "3", "-SaveSettings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Stderr;
    const std::string saved = fRoot + "config/Kiv Software/Vastmere/GlobalOptions.xml";
    std::string options = ReadFile(saved);
    // Runs without -OPTIONS must not find saved options; the edited copy reaches a run only when
    // it is named.
    std::filesystem::remove(saved);
    // Replace fails fatally when a placeholder such as <MailFrom/> or port 25 is not in the saved
    // options. Google Test then skips the test body, so no test runs with half-filled options.
    PointMailAtServer(options, fServer.Port());
    MakeFile("mail.xml", options);
  }
  std::string Tree() const { return Path("tree"); }

  // Google Test builds a new fixture for each test, so every test has its own server and its mail
  // numbers start again at 1.
  smtptest::TSmtpTestServer fServer;
};

} // namespace

TEST_F(MailRunTest, TheReportIsMailedWithTheExportsAttached) {
  // -TEXT has no file after it and so chooses the format of the body; -CSV comes after -ATTACH and
  // is both written and attached. The two addresses are parted by a semicolon here and by a blank
  // in the server's "rcpt" record.
  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org;boss@example.org",
                  "-TEXT", "-SUBJECT", "Nightly sizes", "-ATTACH", "-CSV", Path("c.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  ASSERT_TRUE(fServer.Received());
  auto mail = fServer.Mail();
  EXPECT_EQ(mail.find("from")->second, "reports@example.com");
  EXPECT_EQ(mail.find("rcpt")->second, "ops@example.org boss@example.org");
  EXPECT_EQ(mail.find("subject")->second, "Nightly sizes");
  EXPECT_EQ(mail.find("body-type")->second, "text/plain");
  EXPECT_THAT(Decoded(mail.find("body")->second), HasSubstr(Tree()));
  ASSERT_EQ(mail.count("attachment"), 1u);
  // Reading by blanks is enough here because c.csv holds none; Attachments splits from the right
  // for names that do.
  std::istringstream attachment(mail.find("attachment")->second);
  std::string name, type, content;
  attachment >> name >> type >> content;
  EXPECT_EQ(name, "c.csv");
  EXPECT_EQ(Decoded(content), ReadFile(Path("c.csv")));
  EXPECT_THAT(Decoded(content), HasSubstr(Tree()));
}

TEST_F(MailRunTest, HtmlAfterTheAddressesGivesAnHtmlBodyAndNothingIsAttachedUnasked) {
  // -HTML is followed by another switch instead of a file, so it sets the body's format. Without
  // -ATTACH the CSV is written to disk but stays out of the mail.
  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org", "-HTML", "-CSV",
                  Path("c.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  auto mail = fServer.Mail();
  EXPECT_EQ(mail.find("body-type")->second, "text/html");
  EXPECT_THAT(Decoded(mail.find("body")->second), HasSubstr("<table"));
  EXPECT_EQ(mail.count("attachment"), 0u);
  EXPECT_TRUE(Exists(Path("c.csv")));
}

TEST_F(MailRunTest, SeveralPathsGiveOneMailAfterTheLastWithEveryReport) {
  MakeFile("other/c/y.txt", "more\n");
  const std::string other = Path("other");
  // The missing path fails its scan; the mail still goes with the reports there are.
  int number = 0;
  // Both formats go to the same server, so the second pass looks for mail 2 and checks that there
  // is no mail 3.
  for (const char* format : {"-TEXT", "-HTML"}) {
    SCOPED_TRACE(format);
    ++number;
    TRun run = Run({"-NOGUI", "-SCAN", Tree(), other, Path("missing"), "-OPTIONS", Path("mail.xml"), "-EMAIL",
                    "ops@example.org", format, "-ATTACH", "-CSV", Path("c.csv"), "-SQLITE", Path("s.sqlite")});
    EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
    ASSERT_TRUE(fServer.Received(number));
    EXPECT_FALSE(fServer.Received(number + 1)) << "one mail per run";
    auto mail = fServer.Mail(number);
    const std::string body = Decoded(mail.find("body")->second);
    EXPECT_THAT(body, HasSubstr(Tree()));
    EXPECT_THAT(body, HasSubstr(other));
    if (std::string(format) == "-HTML") {
      std::string lower = body;
      // std::tolower is undefined for negative values, which bytes of UTF-8 text can be where char
      // is signed; hence the cast to unsigned char.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t bodies = 0;
      // Two scans reported as two whole HTML documents, one after the other, would give two
      // closing tags; the reports must share one body.
      for (size_t at = lower.find("</body>"); at != std::string::npos; at = lower.find("</body>", at + 1)) ++bodies;
      EXPECT_EQ(bodies, 1u) << "one document";
    }
    // A multiset keeps duplicates, so a file attached twice would show. Both scans share the one
    // c.csv, while each scanned path gets a database of its own.
    std::multiset<std::string> names;
    auto [from, to] = mail.equal_range("attachment");
    for (auto it = from; it != to; ++it) names.insert(it->second.substr(0, it->second.find(' ')));
    // The second path's database is named after it.
    EXPECT_EQ(names, (std::multiset<std::string>{"c.csv", "s.sqlite", "s_" + HostName() + "_other.sqlite"}));
    EXPECT_TRUE(Exists(Path("s_" + HostName() + "_other.sqlite")));
  }
}

TEST_F(MailRunTest, AMailThatCannotBeSentIsAFailedExport) {
  // No server in the user's own options: nothing is sent, the other exports are written.
  TRun noserver = Run({"-NOGUI", Tree(), "-EMAIL", "ops@example.org", "-CSV", Path("c.csv")});
  EXPECT_EQ(noserver.ExitCode, 3) << noserver.Stderr;
  EXPECT_THAT(noserver.Stderr, HasSubstr("No SMTP mail server address has been set."));
  EXPECT_THAT(noserver.Stderr, HasSubstr("Please review SMTP settings for user"));
  EXPECT_TRUE(Exists(Path("c.csv")));

  std::string options = ReadFile(Path("mail.xml"));
  // Only the sender is emptied again; the server's address and port stay, so the missing sender is
  // the sole reason for the failure.
  Replace(options, "<MailFrom>reports@example.com</MailFrom>", "<MailFrom/>");
  MakeFile("nosender.xml", options);
  TRun nosender = Run({"-NOGUI", Tree(), "-OPTIONS", Path("nosender.xml"), "-EMAIL", "ops@example.org"});
  EXPECT_EQ(nosender.ExitCode, 3) << nosender.Stderr;
  EXPECT_THAT(nosender.Stderr, HasSubstr("No valid sender address is configured."));

  // mail.xml still names the port the server had, so the next run finds its address but nobody
  // listening there.
  fServer.Stop();
  TRun down = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org"});
  EXPECT_EQ(down.ExitCode, 3) << down.Stderr;
  EXPECT_THAT(down.Stderr, HasSubstr("127.0.0.1"));
  EXPECT_FALSE(fServer.Received());
}

TEST_F(MailRunTest, CompareExportAndMailRunInThisOrderWhateverTheOrderGiven) {
  TRun before = Run({"-NOGUI", Tree(), "-XML", Path("before.xml")});
  ASSERT_EQ(before.ExitCode, 0) << before.Stderr;
  // The new file of 40000 bytes is made after before.xml was saved, so the comparison has growth
  // to report.
  MakeFile("tree/a/grown.bin", std::string(40000, 'g'));
  // -COMPARE stands last on purpose: were the switches carried out as given, the CSV would be
  // written and mailed before there was a comparison to show.
  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org", "-TEXT", "-ATTACH",
                  "-CSV", Path("c.csv"), "-COMPARE", Path("before.xml")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  // The comparison came first: the report shows the changes.
  const std::string written = ReadFile(Path("c.csv"));
  EXPECT_THAT(written, HasSubstr("Growth")) << written;
  // The mail came last, with the report as it was complete.
  ASSERT_TRUE(fServer.Received());
  auto files = Attachments(fServer.Mail());
  ASSERT_EQ(files.count("c.csv"), 1u);
  EXPECT_EQ(files["c.csv"], written);
}

TEST_F(MailRunTest, AWorkbookWithoutAFileIsMailedAsTheProductsReportOnceComplete) {
  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "a@b.example", "-EXCEL"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  ASSERT_TRUE(fServer.Received());
  // The workbook must come in the same mail as the body, not in a second one.
  EXPECT_FALSE(fServer.Received(2));
  auto files = Attachments(fServer.Mail());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files.begin()->first;
  // rfind with position 0 can match only at the start, so this asks whether the name begins with
  // "Vastmere".
  EXPECT_EQ(name.rfind("Vastmere", 0), 0u) << name;
  EXPECT_TRUE(name.ends_with(".xlsx")) << name;
  // A whole workbook: its sheet holds the tree.
  MakeFile("got.xlsx", files.begin()->second);
  // A workbook is a zip archive whose cell texts may stand in the shared strings or in the sheet
  // itself, so both parts are printed and searched.
  const std::string sheet = Output("unzip -p '" + Path("got.xlsx") + "' xl/sharedStrings.xml xl/worksheets/sheet1.xml");
  EXPECT_THAT(sheet, HasSubstr("/tree/a/")) << sheet;
  // The temporary report went with the run.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fRoot + "tmp"))
    EXPECT_EQ(entry.path().filename().string().find("Report"), std::string::npos) << entry.path();
}

TEST_F(MailRunTest, AnExportThatFailsEndsTheRunWithAnExportErrorAndTheMailStillGoes) {
  // Exports that fail when they are written, once the scan is done; each run is bounded by the
  // test, a hang fails it.
  MakeFile("locked/keep.txt", "x");
  // Read and execute let the run enter the folder but not create r.xlsx in it.
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  struct TCase {
    const char* Name;
    std::vector<std::string> Export;
  } cases[] = {
      {"workbook in a folder that cannot be written", {"-EXCEL", Path("locked/r.xlsx")}},
      {"printer that is not there", {"-PRINT"}},
  };
  int mails = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Root may write in spite of the folder's mode, so the workbook case could not fail. It is the
    // one with two elements, switch and path; the printer case has one.
    if (::geteuid() == 0 && c.Export.size() == 2) continue;
    std::vector<std::string> args{"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org", "-ATTACH",
                                  "-CSV", Path("c.csv")};
    args.insert(args.end(), c.Export.begin(), c.Export.end());
    TChild child = Start(args);
    int status = 0;
    pid_t ended = 0;
    // Polls for at most 1200 times 100 ms, about two minutes. With WNOHANG waitpid gives 0 while
    // the child runs and its process id once it has ended.
    for (int i = 0; i < 1200 && (ended = ::waitpid(child.Pid, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still 0 means the time ran out: the child is killed and then waited for, so that it does not
    // stay behind as a zombie.
    if (ended == 0) {
      ::kill(child.Pid, SIGKILL);
      ::waitpid(child.Pid, &status, 0);
      FAIL() << "the run did not end";
    }
    // WEXITSTATUS has a meaning only for a child that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << ReadFile(child.ErrFile);
    // The error must name what failed: the workbook's path where the case has one, otherwise the
    // printer.
    EXPECT_THAT(ReadFile(child.ErrFile), HasSubstr(c.Export.size() == 2 ? c.Export[1] : std::string("printer")));
    // The mail carries what was written.
    ++mails;
    // The count goes up only for cases that ran: as root the workbook case is skipped and the
    // printer's mail is number 1.
    ASSERT_TRUE(fServer.Received(mails)) << ReadFile(child.ErrFile);
    EXPECT_EQ(Attachments(fServer.Mail(mails)).count("c.csv"), 1u);
  }
  // Without write permission on the folder, keep.txt could not be deleted from it.
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_all);
}

TEST_F(MailRunTest, EveryExportGivenAfterAttachIsAttachedWhateverItsKind) {
  // In Args the first switch has no file and sets the body's format; Attached holds the file names
  // expected in the mail.
  struct TCase {
    std::vector<std::string> Args;
    std::set<std::string> Attached;
  };
  const std::vector<TCase> cases{
      {{"-HTML", "-ATTACH", "-HTML", Path("f.html")}, {"f.html"}},
      {{"-HTML", "-ATTACH", "-CSV", Path("c.csv"), "-HTML", Path("f.html")}, {"c.csv", "f.html"}},
      {{"-TEXT", "-ATTACH", "-HTML", Path("f.html")}, {"f.html"}},
      {{"-TEXT", "-ATTACH", "-TEXT", Path("t.txt"), "-CSV", Path("c.csv")}, {"t.txt", "c.csv"}},
      // Before -ATTACH an export is written, not attached.
      {{"-TEXT", "-TEXT", Path("t.txt"), "-ATTACH", "-HTML", Path("f.html")}, {"f.html"}},
  };
  int mails = 0;
  for (const TCase& c : cases) {
    // A CSV export adds to a file that is already there, so each case starts without the files of
    // the one before.
    for (const char* name : {"f.html", "c.csv", "t.txt"}) std::filesystem::remove(Path(name));
    std::vector<std::string> args{"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE(args.back());
    TRun run = Run(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    ASSERT_TRUE(fServer.Received(++mails));
    std::set<std::string> attached;
    for (const auto& [name, content] : Attachments(fServer.Mail(mails))) {
      attached.insert(name);
      EXPECT_EQ(content, ReadFile(Path(name))) << name;
    }
    EXPECT_EQ(attached, c.Attached);
  }
}

TEST_F(MailRunTest, AMailTheServerRefusesLeavesTheAttachedReportsAsTheyWere) {
  MakeFile("kept.csv", "earlier\r\n");
  // The runs differ in the subject alone, and the subject makes the server refuse: "Please refuse
  // me" is answered with 554, "Sizes" is accepted. written.txt comes before -ATTACH, so it is an
  // export that is not attached.
  auto run = [&](const std::string& pSubject) {
    return Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org", "-SUBJECT", pSubject,
                "-TEXT", Path("written.txt"), "-ATTACH", "-CSV", Path("new.csv"), "-CSV", Path("kept.csv")});
  };
  TRun refused = run("Please refuse me");
  EXPECT_EQ(refused.ExitCode, 3) << refused.Stderr;
  EXPECT_THAT(refused.Stderr, HasSubstr("554"));
  // The attached report the run made is gone, the one it appended to holds what it held, and no
  // copy is left; the report that was not attached stays.
  EXPECT_FALSE(Exists(Path("new.csv")));
  EXPECT_EQ(ReadFile(Path("kept.csv")), "earlier\r\n");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("")))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  // The whole list of files is compared, so a backup copy of kept.csv left under any name in this
  // folder would show.
  EXPECT_EQ(names, (std::set<std::string>{"kept.csv", "mail.xml", "written.txt"}));

  // The next run mails one report in each file.
  TRun sent = run("Sizes");
  ASSERT_EQ(sent.ExitCode, 0) << sent.Stderr;
  // The refused mail counts as the first, so this run's mail is number 2.
  ASSERT_TRUE(fServer.Received(2));
  auto files = Attachments(fServer.Mail(2));
  ASSERT_EQ(files.size(), 2u);
  const std::string fresh = files["new.csv"], appended = files["kept.csv"];
  EXPECT_EQ(fresh, ReadFile(Path("new.csv")));
  EXPECT_EQ(appended, ReadFile(Path("kept.csv")));
  EXPECT_EQ(appended.rfind("earlier\r\n", 0), 0u);
  auto count = [](const std::string& pText, const std::string& pWhat) {
    size_t n = 0;
    for (size_t at = pText.find(pWhat); at != std::string::npos; at = pText.find(pWhat, at + 1)) ++n;
    return n;
  };
  const std::string row = "\"" + Tree() + "/a/\"";
  // At least one row is asked for first, since the comparison below would also hold with none in
  // either file.
  EXPECT_GE(count(fresh, row), 1u) << fresh;
  // Had the refused run left its rows in kept.csv, the file would hold them twice: 2 against 1 in
  // new.csv, for example.
  EXPECT_EQ(count(appended, row), count(fresh, row)) << appended;

  // A saved scan's reports, written at once while the command line is read, are put back too.
  ASSERT_EQ(Run({"-NOGUI", Tree(), "-XML", Path("scan.xml")}).ExitCode, 0);
  // new.csv exists since the accepted run. It is removed so that the refused runs create it
  // themselves and have to take it away again.
  std::filesystem::remove(Path("new.csv"));
  // By now kept.csv holds the earlier line and the accepted run's report, and both must survive
  // the refusals.
  const std::string before = ReadFile(Path("kept.csv"));
  for (const bool openedFirst : {true, false}) {
    SCOPED_TRACE(openedFirst ? "opened first" : "opened last");
    std::vector<std::string> args{"-NOGUI",   "-OPTIONS",      Path("mail.xml"), "-EMAIL", "ops@example.org",
                                  "-SUBJECT", "refuse me",     "-ATTACH",        "-CSV",   Path("new.csv"),
                                  "-CSV",     Path("kept.csv")};
    // begin() + 1 puts -OPEN right after -NOGUI, before the mail and export switches are read;
    // end() puts it after them. The reports must be put back in both orders.
    args.insert(openedFirst ? args.begin() + 1 : args.end(), {"-OPEN", Path("scan.xml")});
    TRun opened = Run(args);
    EXPECT_EQ(opened.ExitCode, 3) << opened.Stderr;
    EXPECT_FALSE(Exists(Path("new.csv")));
    EXPECT_EQ(ReadFile(Path("kept.csv")), before);
  }
}

} // namespace kiv::runtest
