// Report mails built from a real scanned tree and delivered to a real SMTP server on loopback.
#include "testsupport/Kiv.Test.Export.h"
#include "export/tests/ScannedTreeSupport.h"
#include "testsupport/Kiv.Test.SmtpServer.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "export/Kiv.Hierarchical.Exporting.Email.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.Net.Mail.Smtp.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace kiv;
using namespace kiv::exporttest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Adds no member of its own; the mail tests put it in front of the chart to stand for the tree
// view. It brings no attachment: in the first test two presenters and one extra file end in two
// attachments.
class TTreePresenter : public TInterfacedObject, public virtual IDirectoryTreeBasePresenter {};

// A chart that draws a fixed picture.
class TPictureChart : public TInterfacedObject, public virtual IImageFileExportable, public virtual IHasTitleForMarkState {
public:
  // The title becomes part of the attached picture's file name, its blank turned into an
  // underscore: "Size Chart" ends as Size_Chart.png.
  std::string GetTitle(TMarkState) override { return "Size Chart"; }
  // Writes exactly what Picture() returns, which lets the tests compare a received or exported
  // picture byte for byte.
  void SaveImageToFile(const TExportOptions& pOptions) override { WriteFile(pOptions.FilePath, Picture()); }
  // One transparent pixel.
  static std::string Picture() {
    std::string png;
    Base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", png);
    return png;
  }
};

std::string Decoded(const std::string& pBase64) {
  std::string bytes;
  // ASSERT_TRUE cannot be used in a function that returns a value. Bad Base64 marks the test as
  // failed, and the test runs on with whatever was decoded.
  EXPECT_TRUE(Base64Decode(pBase64, bytes));
  return bytes;
}

// name -> content of the attachments of a received mail.
std::map<std::string, std::string> Attachments(const std::multimap<std::string, std::string>& pMail) {
  std::map<std::string, std::string> out;
  // The mail is a multimap because one key may occur several times: each attached file has its own
  // "attachment" entry. With no such entry the range is empty and so is the result.
  auto [from, to] = pMail.equal_range("attachment");
  for (auto it = from; it != to; ++it) {
    std::istringstream parts(it->second);
    std::string name, type, content;
    // An entry is three words, such as "sizes.csv", its type and "YTsxDQo=". The split is at white
    // space, so it holds only while the file name has no blank in it.
    parts >> name >> type >> content;
    // Two attachments of the same name would leave one entry here, so a test that counts the
    // entries also notices a doubled name.
    out[name] = Decoded(content);
  }
  return out;
}

// Runs the mail tests against a local SMTP server. SetUp points the options at that server and
// fills a mail template; a test then changes the options, calls the exporter and reads back what
// the server took in.
class EmailExport : public TScannedTreeTest<EmailExport> {
protected:
  void SetUp() override {
    // The flag belongs to the program, not to this object, so the earlier value is kept for
    // TearDown. The last test switches the flag while it runs.
    fNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(true);
    // The server has to run before the transport is set up, because its port is asked for three
    // lines below.
    fServer.Start(fFolder.Path, "plain");
    Ref<ISmtpTransportSettings> smtp = Options->GetMailTransportSettings();
    smtp->SetServerAddress("127.0.0.1");
    smtp->SetServerPort(fServer.Port());
    Ref<IMail> mail = Options->GetMail();
    // Sender, recipient and subject of the template. A call that passes an empty recipient or
    // subject falls back on these, while a call that passes its own replaces them.
    mail->SetMailFrom("reports@example.com");
    mail->SetMailTo("template@example.com");
    mail->SetSubject("Sizes");
    mail->SetFormat(TMailFormat::mfText);
  }
  void TearDown() override {
    // InvalidSettingsSendNothingAndSayWhy has stopped the server already, so Stop must bear a
    // second call.
    fServer.Stop();
    SetNoGUIFlag(fNoGUI);
  }

  // Describes a report on the scanned tree from its root down, at full depth. Without presenters
  // the report has the tree's rows but no chart.
  TExportSettings Settings(std::vector<Ref<IInterface>> pPresenters = {}) {
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()),
                                                       TRecursionLevel::Full(), std::move(pPresenters));
    // The same options go to SendReport as its last argument, so report and mail work from one set
    // of settings.
    settings.Options = Options;
    return settings;
  }
  // The path keeps its closing slash, as the folder rows of the report do. Tests use it both as a
  // prefix and as a text to search for.
  std::string Top_() const { return Top->Path + "top/"; }

  // GoogleTest builds a new fixture object for each test, so columns or formats changed in one
  // test start afresh in the next.
  Ref<TTestOptions> Options = MakeOptions({{TViewType::vt_DisplayPath, 50}, {TViewType::vt_Size, 9}});
  TTempFolder fFolder;
  smtptest::TSmtpTestServer fServer;
  bool fNoGUI = false;
};

} // namespace

TEST_F(EmailExport, TheTextReportIsTheBodyAndChartsAndFilesAreAttached) {
  const std::string extra = fFolder.Path + "sizes.csv";
  WriteFile(extra, "a;1\r\n");
  // The day may change while the mail is made.
  auto today = [] { return TDateUtils::DateTimeToString(std::floor(Now()), false, true); };
  // The day is taken with the time cut off: std::floor turns 45000.75 into 45000. It is read again
  // after the call, and either text is accepted in the subject.
  const std::string dayBefore = today();
  const std::string error =
      TEmailExport::SendReport(Settings({Make<TTreePresenter>(), Make<TPictureChart>()}), "ops@example.org; boss@example.org",
                               "Scan %DATE% of %SCANPATH%", {extra}, Options);
  const std::string dayAfter = today();
  // An empty string means success; otherwise the text says what went wrong.
  ASSERT_EQ(error, "");
  // Must stop the test on failure: the lookups below dereference the result of find without
  // comparing it with end().
  ASSERT_TRUE(fServer.Received());
  auto mail = fServer.Mail();
  EXPECT_EQ(mail.find("from")->second, "reports@example.com");
  // The list separated by a semicolon becomes two recipients of one mail, and the template's own
  // address is not among them.
  EXPECT_EQ(mail.find("rcpt")->second, "ops@example.org boss@example.org");
  const std::string subject = mail.find("subject")->second;
  // %SCANPATH% is replaced by a shortened path. Calling the same function with the same limit of
  // 40 keeps the test independent of how long the temporary folder's path is.
  const std::string path = TFormattedTextExport::ShortenPath(Top_(), 40);
  EXPECT_TRUE(subject == "Scan " + dayBefore + " of " + path || subject == "Scan " + dayAfter + " of " + path) << subject;
  EXPECT_EQ(mail.find("body-type")->second, "text/plain");
  const std::string body = Decoded(mail.find("body")->second);
  EXPECT_THAT(body, HasSubstr(Top_() + "docs/deep/"));
  EXPECT_THAT(body, HasSubstr("Test Report"));
  auto files = Attachments(mail);
  // One entry is the file passed by the caller, the other the chart. A wrong name would show below
  // as an empty text, since operator[] adds a missing entry.
  ASSERT_EQ(files.size(), 2u) << body;
  EXPECT_EQ(files["sizes.csv"], "a;1\r\n");
  EXPECT_EQ(files["Test_Report_Report_Size_Chart.png"], TPictureChart::Picture());
}

TEST_F(EmailExport, TheTextBodyGivesEachRowABlockThatAMailReaderNeedNotWrap) {
  // The mail medium's widths (as wide as the defaults' path column) do not widen the lines.
  Options->Columns = MakeColumns({{TViewType::vt_DisplayPath, 358},
                                  {TViewType::vt_Size, 40},
                                  {TViewType::vt_Allocated, 40},
                                  {TViewType::vt_Files, 40},
                                  {TViewType::vt_Folders, 40},
                                  {TViewType::vt_LastChange, 40}});
  auto media = Options->GetMedia()->GetItem(TMediaType::cmMail);
  // Both rounds use the same server, so the first round's mail is number 1 and the second's is
  // number 2.
  for (bool captions : {true, false}) {
    SCOPED_TRACE(captions ? "with captions" : "values only");
    media->SetHeaderSettings(captions
                                 ? THeaderSettings{THeaderSetting::SummaryInformation, THeaderSetting::ColumnHeaders}
                                 : THeaderSettings{THeaderSetting::SummaryInformation});
    ASSERT_EQ(TEmailExport::SendReport(Settings(), "ops@example.org", "Sizes", {}, Options), "");
    ASSERT_TRUE(fServer.Received(captions ? 1 : 2));
    const std::string body = Decoded(fServer.Mail(captions ? 1 : 2).find("body")->second);
    std::vector<std::string> lines;
    // Splits the body at CRLF. For "ab\r\ncd" the lines start at 0 and 4; the last one has no line
    // end, so end becomes 6, start becomes 8 and the loop stops. A closing CRLF adds no empty
    // line.
    for (size_t start = 0; start < body.size();) {
      size_t end = body.find("\r\n", start);
      if (end == std::string::npos) end = body.size();
      lines.push_back(body.substr(start, end - start));
      start = end + 2;
    }
    // Every row: its path alone on a line, then its figures indented below, no line wider than 76.
    size_t rows = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // rfind with position 0 tests for a prefix. Lines that begin with the root's path are rows;
      // the others must keep within 76 columns, a limit a path is exempt from because it is not
      // broken.
      if (lines[i].rfind(Top_(), 0) != 0) {
        EXPECT_LE(DisplayWidth(lines[i]), 76) << lines[i];
        continue;
      }
      ++rows;
      // The search starts behind the root's path, so a blank in the temporary folder's own name
      // would not count. A blank after it would mean that figures share the line with the path.
      EXPECT_EQ(lines[i].find(' ', Top_().size()), std::string::npos) << lines[i];
      // Guards the access to the next line, should the body end with a path.
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1].rfind("    ", 0), 0u) << lines[i + 1];
      if (captions) {
        EXPECT_EQ(lines[i + 1].rfind("    Size: ", 0), 0u) << lines[i + 1];
      }
    }
    // The tree's folders and file groups (the root, docs/, docs/*.*, docs/deep/, *.*, empty/).
    EXPECT_EQ(rows, 6u) << body;
    // The root holds three files in all. Without captions the bare figure must stand apart from
    // its neighbours by at least three blanks.
    EXPECT_THAT(body, HasSubstr(captions ? "Files: 3" : "   3   "));
    // An ellipsis would mean that a path was cut, and the dashes checked next would be the rule of
    // a table laid out in columns.
    EXPECT_THAT(body, Not(HasSubstr("\u2026")));
    EXPECT_THAT(body, Not(HasSubstr("-----")));
  }
}

TEST_F(EmailExport, TheSimpleBodyAttachesTheSelfContainedHtmlReport) {
  Options->GetMail()->SetFormat(TMailFormat::mfHtml);
  Options->SetUseSimpleMailBody(true);
  // Recipient and subject are left empty, so both come from the template set in SetUp.
  ASSERT_EQ(TEmailExport::SendReport(Settings({Make<TTreePresenter>(), Make<TPictureChart>()}), {}, {}, {}, Options), "");
  auto mail = fServer.Mail();
  EXPECT_EQ(mail.find("rcpt")->second, "template@example.com");
  EXPECT_EQ(mail.find("subject")->second, "Sizes");
  EXPECT_EQ(Decoded(mail.find("body")->second), "Test Report - Please find your reports attached.");
  auto files = Attachments(mail);
  // The chart was passed as in the first test, yet one file arrives. The check must stop the test,
  // because begin() is dereferenced next.
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files.begin()->first, "Test_Report_Report.html");
  const std::string report = files.begin()->second;
  EXPECT_THAT(report, HasSubstr("docs"));
  // The chart travels inside the report, not beside it.
  EXPECT_THAT(report, Not(HasSubstr("Size_Chart.png\"")));
  EXPECT_THAT(report, HasSubstr("image/png;base64,"));
}

TEST_F(EmailExport, InvalidSettingsSendNothingAndSayWhy) {
  struct TCase {
    std::string Sender, Server, Error;
  };
  // Each case breaks one setting and leaves the other valid. The last text is shorter than the
  // first one, as HasSubstr asks only for a part of the message.
  for (const TCase& c : {TCase{"", "127.0.0.1", "No valid sender address is configured."},
                         TCase{"reports@example.com", "", "No SMTP mail server address has been set."},
                         TCase{"not an address", "127.0.0.1", "No valid sender address"}}) {
    SCOPED_TRACE(c.Error);
    Options->GetMail()->SetMailFrom(c.Sender);
    Options->GetMailTransportSettings()->SetServerAddress(c.Server);
    EXPECT_THAT(TEmailExport::SendReport(Settings(), "ops@example.org", {}, {}, Options), HasSubstr(c.Error));
  }
  // Sender and server are made valid again, so that the recipient is the one thing left to refuse.
  Options->GetMail()->SetMailFrom("reports@example.com");
  Options->GetMailTransportSettings()->SetServerAddress("127.0.0.1");
  // One bad address refuses the whole mail: the valid address beside it gets nothing either, as
  // the check of the server below shows.
  EXPECT_THAT(TEmailExport::SendReport(Settings(), "ops@example.org;not valid", {}, {}, Options),
              HasSubstr("No valid mail address to send to."));
  EXPECT_FALSE(fServer.Received());

  // A server that is gone is a send failure, reported as such.
  fServer.Stop();
  // Asks for some message and leaves its wording open.
  EXPECT_NE(TEmailExport::SendReport(Settings(), "ops@example.org", {}, {}, Options), "");
}

TEST_F(EmailExport, AReadyTextIsSentWithoutAReport) {
  // The release sends; a template that already holds a body keeps it as it is.
  TEmailExport::SendTo("All quiet.", "night@example.org", {}, "", Options);
  // Set after the first mail has gone out, so it can affect the second one only. That mail then
  // carries this text in place of a report.
  Options->GetMail()->SetBody("Template body");
  ASSERT_EQ(TEmailExport::SendReport(Settings(), {}, "With template", {}, Options), "");
  ASSERT_TRUE(fServer.Received(2));
  auto first = fServer.Mail(1), second = fServer.Mail(2);
  EXPECT_EQ(first.find("rcpt")->second, "night@example.org");
  EXPECT_EQ(first.find("subject")->second, "Sizes");
  EXPECT_EQ(Decoded(first.find("body")->second), "All quiet.");
  EXPECT_EQ(second.find("subject")->second, "With template");
  EXPECT_EQ(Decoded(second.find("body")->second), "Template body");
}

TEST_F(EmailExport, TheMailAndItsBodiesAreRegistered) {
  // The names resolved below are known only after this call.
  RegisterExportMasters();
  TTempFolder out;
  EXPECT_TRUE(Query<TEmailTextBodyExport>(ResolveExportMaster("EMAILTEXT", out.Path + "b.txt")));
  EXPECT_TRUE(Query<TEmailHtmlBodyExport>(ResolveExportMaster("EMAILHTML", out.Path + "b.html")));
  // The mail exporter is resolved with a recipient where the two body exporters take a file path.
  EXPECT_TRUE(Query<TEmailExport>(TKivGlobalContainer::Resolve<IExportMaster>("EMAIL", std::string("a@b.org"), false)));

  // The body exporter writes the mail body into a file of the caller's.
  auto body = Make<TEmailTextBodyExport>(out.Path + "body.txt");
  body->PerformExport(Settings({Make<TTreePresenter>(), Make<TPictureChart>()}));
  // The body file is read after Dispose. The list of additional files stays readable on the
  // disposed object, and it names the chart's picture.
  body->Dispose();
  EXPECT_THAT(ReadFile(out.Path + "body.txt"), HasSubstr(Top_() + "docs/"));
  ASSERT_EQ(body->GetAdditionalFiles().size(), 1u);
  EXPECT_EQ(ReadFile(body->GetAdditionalFiles()[0]), TPictureChart::Picture());

  const std::string file = TEmailExport::GetEmailBodyFile(Options);
  EXPECT_EQ(std::filesystem::path(file).filename(), "Test_Report_Report.txt");
  Options->GetMail()->SetFormat(TMailFormat::mfHtml);
  const std::string html = TEmailExport::GetEmailBodyFile(Options);
  EXPECT_EQ(std::filesystem::path(html).filename(), "Test_Report_Report.html");
  // The two bodies go to different folders, so files written beside one do not mix with those of
  // the other.
  EXPECT_NE(std::filesystem::path(html).parent_path(), std::filesystem::path(file).parent_path());
}

namespace {

// The window's progress display as the mail sees it: when it is shown and closed.
class TRecordedProgress : public TDummyProgressControl {
public:
  // Keeps a reference to the caller's list, which therefore has to outlive the control.
  explicit TRecordedProgress(std::vector<std::string>& pEvents) : fEvents(pEvents) {}
  void Show() override {
    fEvents.push_back("show");
    TDummyProgressControl::Show();
  }
  void Close() override { fEvents.push_back("close"); }

private:
  std::vector<std::string>& fEvents;
};

} // namespace

TEST_F(EmailExport, AMailSentFromTheWindowShowsItsProgressUntilItIsSent) {
  // Stands in for the dialogs: it answers OK at once, so an error message cannot block the test,
  // and collects the texts for the failure output below.
  struct TDialogs : TInterfacedObject, virtual IDialogPresentation {
    std::string Text;
    TModalResult Execute(TDialogContent& pContent) override {
      for (auto& part : pContent.Text) Text += part.Text;
      return mrOk;
    }
    std::string LastText() { return Text; }
  };
  Ref<TDialogs> TestDialogs = Make<TDialogs>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(TestDialogs));
  // This is what selects the path through the window, where the result of SendReport no longer
  // tells whether the mail arrived.
  SetNoGUIFlag(false);
  const TEmailTransportType transport = Options->GetEmailTransportType();
  Options->SetEmailTransportType(TEmailTransportType::ettSmtp);
  std::vector<std::string> events;
  TProgressDialogStrings strings;
  // The function captures the local events and strings by reference, so it must be taken back
  // before this test ends.
  SetProgressControlCreator([&](TProgressDialogOptions, const TProgressDialogStrings& pStrings, TProgressParentControl) {
    strings = pStrings;
    return Ref<IKivProgressControl>(Make<TRecordedProgress>(events).Get());
  });
  // From the window the mail goes on a worker; the call returns at once.
  EXPECT_EQ(TEmailExport::SendReport(Settings(), "ops@example.org", {}, {}, Options), "");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // No window loop runs in a test, so this loop handles the calls queued for the main thread. It
  // needs both progress events and the mail, in whatever order they come, and gives up after 30
  // seconds.
  while ((events.size() < 2 || !fServer.Received()) && std::chrono::steady_clock::now() < end)
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(20));
  SetProgressControlCreator(nullptr);
  TDialog::SetPresentation(nullptr);
  Options->SetEmailTransportType(transport);
  EXPECT_EQ(events, (std::vector<std::string>{"show", "close"}));
  EXPECT_TRUE(fServer.Received()) << TestDialogs->LastText();
  EXPECT_EQ(strings.Caption, "Sending mail...");
  EXPECT_THAT(strings.UpperLine, HasSubstr("ops@example.org"));
}
