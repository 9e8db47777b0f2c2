// The file preview over real files: text in its encodings (5 MiB of it shown), a picture, the first
// page of a PDF and the text of an office document, each with its search hits marked; a read that
// a newer selection overtakes is told to stop and never shown; the text box's hit rules.
#include "testsupport/Kiv.Test.Content.h"

#include "shell/preview/KivFilePreview.h"
#include "shell/controls/Kiv.Shell.ThumbnailImage.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/core/Kiv.MainThread.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <chrono>
#include <thread>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

bool Loaded(TKivFilePreview& pPreview) {
  return TMainThreadQueue::PumpUntil([&] { return !pPreview.IsLoading(); }, 30s);
}

// With the Qt events too: the file watcher reports through them.
bool PumpEventsUntil(const std::function<bool()>& pDone) {
  return TMainThreadQueue::PumpUntil([&] {
    QCoreApplication::processEvents();
    return pDone();
  }, 20s);
}

std::string SourceFile(const std::string& pPath) { return std::string(KIV_SOURCE_DIR) + "/" + pPath; }

// Which threads asked the file system about a path with this mark in it.
constexpr const char* kMarked = "asked-off-the-window";
std::atomic<std::thread::id> gWindowThread{};
std::atomic<int> gAskedOnWindowThread{0}, gAskedElsewhere{0};

} // namespace

// Stands in for the C library's stat in this program, so that the test sees the thread of each
// question; fstatat answers it.
extern "C" int stat(const char* __restrict pPath, struct stat* __restrict pStatus) noexcept {
  // The C library declares the path non-null.
  if (std::strstr(pPath, kMarked))
    (std::this_thread::get_id() == gWindowThread.load() ? gAskedOnWindowThread : gAskedElsewhere)++;
  return fstatat(AT_FDCWD, pPath, pStatus, 0);
}

TEST(HighlightableRichEdit, FindsHitsJoinsAdjoiningOnesAndHonoursTheOptions) {
  struct TCase {
    QString Text, Term;
    bool IgnoreCase, WholeWord, RegEx;
    std::vector<TTextHit> Expected;
  };
  const std::vector<TCase> cases = {
      {"ababx", "ab", false, false, false, {{0, 4}}},
      {"aaa", "aa", false, false, false, {{0, 2}, {1, 2}}},
      {"Foo foo FOO", "foo", false, false, false, {{4, 3}}},
      {"Foo foo FOO", "foo", true, false, false, {{0, 3}, {4, 3}, {8, 3}}},
      {"seafood foo food", "foo", false, true, false, {{8, 3}}},
      // A regular expression follows IgnoreCase too.
      {"Cat cat", "c.t", false, false, true, {{4, 3}}},
      {"Cat cat", "c.t", true, false, true, {{0, 3}, {4, 3}}},
      {"a1\nb22\n", "^\\w\\d+$", false, false, true, {{0, 2}, {3, 3}}},
      {"abc", "x*", false, false, true, {}},
      {"abc", "(", false, false, true, {}},
      {"abc", "", false, false, false, {}},
  };
  for (const TCase& c : cases) {
    TSelectionOptions options;
    options.IgnoreCase = c.IgnoreCase;
    options.WholeWord = c.WholeWord;
    options.RegEx = c.RegEx;
    EXPECT_EQ(THighlightableRichEdit::FindHits(c.Text, c.Term, options), c.Expected) << c.Text.toStdString() << " / " << c.Term.toStdString();
  }
}

TEST(HighlightableRichEdit, MarksFiftyOneHitsAndBeyondThemOnlyWhatTheViewShows) {
  THighlightableRichEdit edit;
  edit.resize(300, 200);
  edit.show();
  QString text;
  for (int i = 0; i < 400; ++i) text += "x\n";
  edit.SetText(text);
  QApplication::processEvents();
  EXPECT_EQ(edit.SelectString("x", {}), 0);
  EXPECT_EQ(edit.MarkedHits().size(), 51u);

  edit.UnselectAll();
  EXPECT_TRUE(edit.MarkedHits().empty());
  edit.ScrollTo(2 * 200);
  QApplication::processEvents();
  const int lastVisible = edit.LastVisibleLine();
  ASSERT_GT(lastVisible, 200);
  EXPECT_EQ(edit.SelectString("x", {}), 0);
  EXPECT_EQ(edit.MarkedHits().size(), static_cast<size_t>(lastVisible + 1));
  EXPECT_EQ(edit.SelectString("nothing", {}), -1);
}

TEST(TextPreview, ChoosesTheEncodingByMarkOrByTheLookOfTheBytes) {
  struct TCase {
    std::string Bytes;
    bool Decodes;
    QString Text;
  };
  const std::vector<TCase> cases = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xEF\xBB\xBFGr\xC3\xB6\xC3\x9F" "e", true, QString::fromUtf8("Größe")},
      {std::string("\xFF\xFEG\0r\0\xF6\0", 8), true, QString::fromUtf8("Grö")},
      {std::string("\xFE\xFF\0G\0r\0\xF6", 8), true, QString::fromUtf8("Grö")},
      // Accented letters without a mark: UTF-8.
      {"caf\xC3\xA9 cr\xC3\xA8me", true, QString::fromUtf8("café crème")},
      // Only bytes above 0xC0: the Western code page.
      {"\xE9t\xE9 \x80", true, QString::fromUtf8("été €")},
      // UTF-8 by its look, but broken further on.
      {"caf\xC3\xA9 \xA9", false, ""},
  };
  for (const TCase& c : cases) {
    QString text;
    EXPECT_EQ(TTextPreviewHandler::Decode(c.Bytes, text), c.Decodes) << c.Bytes;
    if (c.Decodes) {
      EXPECT_EQ(text, c.Text) << c.Bytes;
    }
  }

  kiv::test::TTempDir dir("kiv-preview-text");
  struct TFile {
    std::string Name, Bytes;
    bool Accepted;
  };
  const std::vector<TFile> files = {
      {"empty.txt", "", true},
      {"escape-early.bin", std::string(10, 'a') + "\x1B" + std::string(2000, 'a'), false},
      {"escape-late.txt", std::string(1000, 'a') + "\x1B", true},
      {"ff.bin", "ab\xFF", false},
      {"utf16.txt", std::string("\xFF\xFE\x01\x00\x02\x00", 6), true},
  };
  for (const TFile& f : files) {
    contenttest::WriteBytes(dir.File(f.Name), f.Bytes);
    EXPECT_EQ(TTextPreviewHandler::CanLoad(dir.File(f.Name)), f.Accepted) << f.Name;
  }
  EXPECT_FALSE(TTextPreviewHandler::CanLoad(dir.Path()));
}

TEST(FilePreview, ShowsTextPictureFirstPdfPageAndDocumentTextWithHitsMarked) {
  kiv::test::TTempDir dir("kiv-preview-files");
  // 6 MiB of text: only the first 5 MiB are shown.
  std::string big = "needle at the start\n";
  while (big.size() < 6u * 1024 * 1024) big += "haystack line without it\n";
  contenttest::WriteBytes(dir.File("big.log"), big);
  QImage red(300, 200, QImage::Format_RGB32);
  red.fill(QColor(220, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(dir.File("red.png"))));
  std::filesystem::copy_file(SourceFile("testsupport/data/report.pdf"), dir.File("report.pdf"));
  contenttest::WriteZip(dir.File("figures.docx"), {{"[Content_Types].xml", "<Types/>"},
                                                   {"word/document.xml", contenttest::Docx({"Quarterly figures for the Board", "last line"})}});
  contenttest::WriteBytes(dir.File("tool.bin"), std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));

  // Thumbnails go to a cache of the test's own.
  std::filesystem::create_directories(dir.File("cache"));
  TKivThumbnailExtractor::SetCacheFolder(dir.File("cache"));
  struct TRestoreCache {
    ~TRestoreCache() { TKivThumbnailExtractor::SetCacheFolder({}); }
  } restoreCache;
  TKivFilePreview preview;
  preview.resize(500, 700);
  preview.show();
  std::vector<TKivFilePreviewLoadedEventArgs> loads;
  preview.OnLoadedPreview = [&](TKivFilePreview&, const TKivFilePreviewLoadedEventArgs& pArgs) { loads.push_back(pArgs); };

  preview.SetPath(dir.File("big.log"));
  ASSERT_TRUE(Loaded(preview));
  auto text = Query<TTextPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text().size(), 5 * 1024 * 1024);
  EXPECT_EQ(preview.GetStatus(), TKivFilePreviewStatus::previewStatus_PreviewShown);
  EXPECT_EQ(preview.SelectString("needle", {}), 0);
  EXPECT_EQ(text->TextBox()->MarkedHits(), (std::vector<TTextHit>{{0, 6}}));
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_TRUE(loads.back().Success);

  preview.SetPath(dir.File("red.png"));
  ASSERT_TRUE(Loaded(preview));
  auto picture = Query<TImagePreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Picture().size(), QSize(300, 200));
  EXPECT_EQ(QColor(picture->Picture().pixel(150, 100)), QColor(220, 0, 0));
  EXPECT_EQ(preview.GetStatus(), TKivFilePreviewStatus::previewStatus_ThumbnailShown);
  EXPECT_EQ(preview.SelectString("needle", {}), -1);
  // The picture is the thumbnail control's, made on a worker at the control's size and drawn
  // fitted and centred into it.
  auto* thumbnail = dynamic_cast<TKivThumbnailImage*>(preview.GetHandlerWidget());
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->Path(), dir.File("red.png"));
  ASSERT_TRUE(PumpEventsUntil([&] { return !thumbnail->IsEmpty(); }));
  EXPECT_EQ(thumbnail->RequestedSize(), thumbnail->size());
  const QImage shown = preview.grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(250, 350)), QColor(220, 0, 0));

  preview.SetPath(dir.File("report.pdf"));
  ASSERT_TRUE(Loaded(preview));
  auto page = Query<TPdfPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(page);
  const QImage& first = page->Picture();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(std::max(first.width(), first.height()), TPdfPreviewHandler::PageEdge);
  // White paper with dark text on it.
  EXPECT_EQ(QColor(first.pixel(2, 2)), QColor(Qt::white));
  bool ink = false;
  for (int y = 0; y < first.height() && !ink; y += 2)
    for (int x = 0; x < first.width() && !ink; x += 2) ink = qGray(first.pixel(x, y)) < 100;
  EXPECT_TRUE(ink);

  preview.SetPath(dir.File("figures.docx"));
  ASSERT_TRUE(Loaded(preview));
  auto document = Query<TIFilterPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->Text().contains("Quarterly figures for the Board")) << document->Text().toStdString();
  TSelectionOptions ignoreCase;
  ignoreCase.IgnoreCase = true;
  EXPECT_EQ(preview.SelectString("board", ignoreCase), document->TextBox()->Text().indexOf("Board"));

  // A program is no text: nothing to show, and no error either.
  preview.SetPath(dir.File("tool.bin"));
  ASSERT_TRUE(Loaded(preview));
  EXPECT_FALSE(preview.GetActiveHandler());
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetPreviewNotAvailableMessage());

  preview.SetPath(dir.Path());
  ASSERT_TRUE(Loaded(preview));
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetPreviewNotAvailableMessage());
  // A FIFO is not opened: no reader waits for a writer that never comes.
  ASSERT_EQ(mkfifo(dir.File("pipe.txt").c_str(), 0600), 0);
  preview.SetPath(dir.File("pipe.txt"));
  ASSERT_TRUE(Loaded(preview));
  EXPECT_FALSE(preview.GetActiveHandler());
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetPreviewNotAvailableMessage());
  EXPECT_FALSE(TTextPreviewHandler::CanLoad(dir.File("pipe.txt")));
  preview.SetPath({});
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetSelectFileMessage());
  EXPECT_EQ(preview.GetStatus(), TKivFilePreviewStatus::previewStatus_Empty);
}

namespace {

// A provider that takes until it is told to stop.
class TSlowHandler : public TTextShowingHandler {
public:
  std::atomic<bool> Started{false}, Cancelled{false}, Shown{false};
  bool Read(const std::string&, const Ref<ICancellationIndicator>& pCancel) override {
    Started = true;
    for (int i = 0; i < 1000 && !pCancel->IsCancellationRequested(); ++i) std::this_thread::sleep_for(10ms);
    Cancelled = pCancel->IsCancellationRequested();
    fText = "slow";
    return true;
  }
  QWidget* Show(TKivFilePreview& pHost) override {
    Shown = true;
    return TTextShowingHandler::Show(pHost);
  }
};

} // namespace

TEST(FilePreview, MovingTheSelectionStopsASlowProviderAndDropsItsAnswer) {
  kiv::test::TTempDir dir("kiv-preview-slow");
  contenttest::WriteBytes(dir.File("slow.txt"), "slow");
  contenttest::WriteBytes(dir.File("fast.txt"), "fast text");
  auto slow = Make<TSlowHandler>();
  TKivFilePreview preview;
  preview.show();
  preview.OnLoadPreview = [&](TKivFilePreview&, TKivFilePreviewLoadPreviewEventArgs& pArgs) {
    if (pArgs.Path == dir.File("slow.txt")) pArgs.CustomPreviewHandler = Ref<IKivPreviewHandler>(slow);
  };
  preview.SetPath(dir.File("slow.txt"));
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return slow->Started.load(); }, 10s));
  EXPECT_TRUE(preview.IsLoading());

  preview.SetPath(dir.File("fast.txt"));
  ASSERT_TRUE(Loaded(preview));
  auto text = Query<TTextPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "fast text");
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return slow->Cancelled.load(); }, 10s));
  // The slow answer arrives and is dropped.
  TMainThreadQueue::PumpUntil([] { return false; }, 200ms);
  EXPECT_FALSE(slow->Shown.load());
  EXPECT_EQ(preview.GetActiveHandler(), Ref<IKivPreviewHandler>(text));
}

TEST(FilePreview, ChoosesTheHandlerByTheMimeTypeOfTheName) {
  struct TCase {
    const char* Name;
    TPreviewKind Kind;
  };
  for (const TCase& c : {TCase{"a.txt", TPreviewKind::pkText}, TCase{"a.cpp", TPreviewKind::pkText},
                         TCase{"a.png", TPreviewKind::pkImage}, TCase{"a.JPG", TPreviewKind::pkImage},
                         TCase{"a.pdf", TPreviewKind::pkPdf}, TCase{"a.docx", TPreviewKind::pkDocumentText},
                         TCase{"a.odt", TPreviewKind::pkDocumentText}, TCase{"a.html", TPreviewKind::pkDocumentText},
                         TCase{"no-extension", TPreviewKind::pkText}})
    EXPECT_EQ(TKivFilePreview::KindOf(std::string("/x/") + c.Name), c.Kind) << c.Name;
}

TEST(FilePreview, ReadsTheFileAgainWhenItChangesAndEmptiesWhenItGoes) {
  kiv::test::TTempDir dir("kiv-preview-watch");
  const std::string path = dir.File("log.txt");
  contenttest::WriteBytes(path, "first");
  TKivFilePreview preview;
  preview.RefreshInterval = 0;
  preview.show();
  preview.SetPath(path);
  ASSERT_TRUE(Loaded(preview));
  EXPECT_EQ(preview.GetWatchedPath(), path);
  auto shows = [&](const QString& pText) {
    return PumpEventsUntil([&] {
      auto text = Query<TTextPreviewHandler>(preview.GetActiveHandler());
      return !preview.IsLoading() && text && text->Text() == pText;
    });
  };
  ASSERT_TRUE(shows("first"));

  // Written in place, then replaced as editors save: both times the new text.
  contenttest::WriteBytes(path, "second version");
  EXPECT_TRUE(shows("second version"));
  contenttest::WriteBytes(dir.File("log.txt.new"), "third");
  ASSERT_EQ(std::rename(dir.File("log.txt.new").c_str(), path.c_str()), 0);
  EXPECT_TRUE(shows("third"));
  EXPECT_EQ(preview.GetWatchedPath(), path);

  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_TRUE(PumpEventsUntil([&] { return preview.GetPath().empty() && !preview.GetActiveHandler(); }));
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetSelectFileMessage());
  EXPECT_TRUE(preview.GetWatchedPath().empty());
}

TEST(FilePreview, ShowsAnEntryOfAZipArchiveThroughATemporaryFileWithItsSuffix) {
  kiv::test::TTempDir dir("kiv-preview-zip");
  const std::string archive = dir.File("letters.zip");
  contenttest::WriteZip(archive, {{"2024/notes.txt", "the invoice of May"}, {"odd.t$t", "odd name"}});
  TKivFilePreview preview;
  preview.show();
  preview.SetPath(archive + "/2024/notes.txt");
  ASSERT_TRUE(Loaded(preview));
  auto entry = Query<TArchiveEntryPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(entry);
  auto text = Query<TTextPreviewHandler>(entry->Inner());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "the invoice of May");
  EXPECT_EQ(preview.SelectString("invoice", {}), 4);
  // A file of its own with the entry's suffix, gone with the preview; the archive is watched.
  const std::string copy = entry->TemporaryPath();
  EXPECT_NE(copy.find("/vastmere-preview-"), std::string::npos);
  EXPECT_EQ(copy.substr(copy.size() - 4), ".txt");
  struct stat status {};
  EXPECT_EQ(stat(copy.c_str(), &status), 0);
  EXPECT_EQ(preview.GetWatchedPath(), archive);

  // Only letters and digits of a suffix reach the file's name.
  preview.SetPath(archive + "/odd.t$t");
  ASSERT_TRUE(Loaded(preview));
  entry = Query<TArchiveEntryPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->TemporaryPath().find('$'), std::string::npos);
  // The first entry's copy goes with the last hold on its handler, which its loader may keep a
  // moment longer.
  EXPECT_TRUE(PumpEventsUntil([&] { return stat(copy.c_str(), &status) != 0; }));

  // What the archive does not hold is not there to be shown.
  preview.SetPath(archive + "/missing.txt");
  ASSERT_TRUE(Loaded(preview));
  EXPECT_FALSE(preview.GetActiveHandler());
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetPreviewNotAvailableMessage());
}

// A hung network mount must not freeze the window: what a path is, is asked on a worker, never on
// the window's thread; and a folder chosen after a file shows no text of the file.
TEST(FilePreview, AsksTheFileSystemOffTheWindowsThreadAndAFolderClearsTheText) {
  kiv::test::TTempDir dir("kiv-preview-threads");
  const std::string file = dir.File(std::string(kMarked) + ".txt"), folder = dir.File(std::string(kMarked) + "-folder");
  contenttest::WriteBytes(file, "the text of the file");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  gWindowThread = std::this_thread::get_id();
  gAskedOnWindowThread = 0;
  gAskedElsewhere = 0;
  TKivFilePreview preview;
  preview.show();
  preview.SetPath(file);
  ASSERT_TRUE(Loaded(preview));
  auto text = Query<TTextPreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "the text of the file");
  preview.SetPath(folder);
  ASSERT_TRUE(Loaded(preview));
  EXPECT_FALSE(preview.GetActiveHandler());
  EXPECT_FALSE(preview.GetHandlerWidget());
  EXPECT_EQ(preview.GetDisplayMessage(), preview.GetPreviewNotAvailableMessage());
  // The file's change is looked at off the window's thread too.
  contenttest::WriteBytes(file, "changed");
  preview.SetPath(file);
  ASSERT_TRUE(Loaded(preview));
  std::remove(file.c_str());
  EXPECT_TRUE(PumpEventsUntil([&] { return preview.GetPath().empty(); }));
  EXPECT_GT(gAskedElsewhere.load(), 0) << "the questions were seen";
  EXPECT_EQ(gAskedOnWindowThread.load(), 0);
  gWindowThread = std::thread::id{};
}
