/*
 * Drives a treemap control offscreen and checks its pictures, hit tests, hints, zoom, drag and
 * drop, saved files and stored colours. The fixture joins a two-cell tree to the control; a test
 * usually calls Render, which starts a job and pumps the main thread until the result is taken
 * over, then looks up cell rectangles in the cached elements and compares pixels with the cell
 * colours. Events are sent straight to the control, so their handlers have run when the helper
 * returns. Jobs read the tree and sometimes a test's locals, so they have to end before these go
 * away.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "charts/treemap/tests/ChartTestSupport.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "charts/treemap/Kiv.UI.Treemap.ColorOptions.h"

#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kiv;
using namespace kiv::treemap_test;

namespace {

constexpr TColor Red = TTreemapColors::RGB(220, 40, 40);
constexpr TColor Blue = TTreemapColors::RGB(40, 40, 220);
constexpr TColor Green = TTreemapColors::RGB(40, 200, 40);

// root (100) with a (60, red) and b (40, blue) on a 200 x 100 control.
class TreemapChart : public ::testing::Test {
protected:
  // TChartTree hands out IDs in order of adding, after the root's 1, so a is 2 and b is 3. The
  // tree is complete before Attach, because jobs may read it from then on.
  void SetUp() override {
    fA = fTree.Add(1, "a", 60, Red);
    fB = fTree.Add(1, "b", 40, Blue);
    fChart.resize(200, 100);
    PlainLook(fChart);
    fTree.Attach(fChart);
  }
  // Running jobs read the tree; they end before it goes.
  void TearDown() override {
    // Dispose comes first so that a result still on its way is dropped; the pool is then watched
    // until it holds no treemap job, since the handlers point into fTree.
    fChart.Dispose();
    TWorkerPool::GlobalInstance();
    TMainThreadQueue::PumpUntil([&] { return !TWorkerPool::GlobalInstance()->ContainsWorkItem(
                                             [](IWorkItem* w) { return dynamic_cast<TTreemapWorkItem*>(w) != nullptr; }); },
                                std::chrono::seconds(30));
  }

  // Needs a finished picture, as the rectangles come from the elements cached with it. They are
  // map coordinates, so with a scrolled map the scroll offset has to be subtracted before a hit
  // test. An unknown caption fails the test and yields an empty rectangle.
  TRect CellRect(const std::string& pCaption) {
    const TSortArrayElement* e = fChart.CachedElements() ? FindElement(*fChart.CachedElements(), pCaption) : nullptr;
    EXPECT_NE(e, nullptr) << pCaption;
    return e ? RectOf(*e) : TRect{};
  }
  static TPoint Centre(const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

  void Key(int pKey, Qt::KeyboardModifiers pModifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, pKey, pModifiers);
    QCoreApplication::sendEvent(&fChart, &press);
    QKeyEvent release(QEvent::KeyRelease, pKey, pModifiers);
    QCoreApplication::sendEvent(&fChart, &release);
  }
  void Wheel(TPoint pAt, int pDelta, Qt::KeyboardModifiers pModifiers) {
    QWheelEvent e(QPointF(pAt.X, pAt.Y), QPointF(fChart.mapToGlobal(QPoint(pAt.X, pAt.Y))), QPoint(),
                  QPoint(0, pDelta), Qt::NoButton, pModifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&fChart, &e);
  }
  void MoveMouse(TPoint pAt) {
    QMouseEvent e(QEvent::MouseMove, QPointF(pAt.X, pAt.Y), QPointF(fChart.mapToGlobal(QPoint(pAt.X, pAt.Y))),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&fChart, &e);
  }

  // Declared before fChart and therefore destroyed after it, since the chart's handlers keep a
  // pointer to the tree.
  TChartTree fTree{100};
  TTreemapElementID fA = 0, fB = 0;
  TTreemapChart fChart;
};

} // namespace

// The areas follow from the values: 200 x 100 is 20000 pixels, of which a gets 60/100 = 12000 and
// b 40/100 = 8000. Both ways of painting have to give the same result.
TEST_F(TreemapChart, PaintsEachCellInItsColourFromABackgroundJob) {
  for (bool concurrent : {true, false}) {
    SCOPED_TRACE(concurrent);
    fChart.SetPaintConcurrent(concurrent);
    const QImage picture = Render(fChart);
    ASSERT_EQ(picture.size(), QSize(200, 100));
    const TRect a = CellRect("a"), b = CellRect("b");
    EXPECT_EQ(a.Width() * a.Height(), 12000);
    EXPECT_EQ(b.Width() * b.Height(), 8000);
    for (const auto& [r, color] : {std::pair{a, Red}, std::pair{b, Blue}}) {
      EXPECT_EQ(PixelAt(picture, r.Left + 1, r.Top + 1), Rgb(color));
      EXPECT_EQ(PixelAt(picture, Centre(r).X, Centre(r).Y), Rgb(color));
      EXPECT_EQ(PixelAt(picture, r.Right - 2, r.Bottom - 2), Rgb(color));
    }
    // Marks the picture outdated so that the next pass paints anew instead of reusing this one.
    fChart.SetCacheInvalid(true);
  }
}

TEST_F(TreemapChart, CaptionsStayInsideTheirCells) {
  fChart.SetShowLeafCaptions(true);
  const QImage picture = Render(fChart);
  const TRect a = CellRect("a"), b = CellRect("b");
  int insideA = 0, insideB = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const uint32_t p = PixelAt(picture, x, y);
      if (p == Rgb(Red) || p == Rgb(Blue)) continue;
      // A caption pixel lies in the cell whose background it does not share.
      const TPoint pt{x, y};
      EXPECT_TRUE(a.Contains(pt) || b.Contains(pt)) << x << "," << y;
      if (a.Contains(pt)) ++insideA;
      else ++insideB;
    }
  // Guards against an empty success: with no caption painted, the loop above would have nothing to
  // object to.
  EXPECT_GT(insideA, 5);
  EXPECT_GT(insideB, 5);
}

TEST_F(TreemapChart, AnOutdatedJobIsDroppedAndTheNewerPictureStays) {
  // The first job is held inside its first request until the second job has been taken over.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> requests{0};
  std::atomic<TColor> rootColorOfSecond{Green};
  fChart.SetPaintConcurrent(true);
  // Replaces the handler from SetUp, while its OnGetChildCount stays in use. The job's logical
  // time tells which job is asking, and job 3 paints both cells green, so one pixel later shows
  // whose picture is on screen.
  fChart.OnGetChildData = [&](void*, TTreemapElementID pParent, int32_t pIndex, TTreemapElementID, ITreeMapWorkItem* pJob,
                              TTreemapItem& pData) {
    const int64_t time = dynamic_cast<TTreemapWorkItem*>(pJob)->GetLogicalTime();
    if (time == 2 && requests.fetch_add(1) == 0) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    }
    fTree.Fill(pParent, pIndex, pData);
    if (time != 2 && pIndex >= 0) pData.Color = rootColorOfSecond;
  };
  (void)fChart.grab(); // job 2, held
  EXPECT_EQ(fChart.LatestLogicalTime(), 2);
  // Outdates the picture so that the second grab starts a new job although the first has not
  // finished.
  fChart.SetCacheInvalid(true);
  (void)fChart.grab(); // job 3
  EXPECT_EQ(fChart.LatestLogicalTime(), 3);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return fChart.CurrentLogicalTime() == 3; }, std::chrono::seconds(30)));
  {
    // The flag changes under the mutex; otherwise the change could fall between the waiter's check
    // and its sleep, and the wake-up would be lost.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Job 2 finds itself outdated and gives up; nothing replaces the picture of job 3. Its end is
  // waited for: it reads this test's locals.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([] { return !TWorkerPool::GlobalInstance()->ContainsWorkItem(
                                                   [](IWorkItem* w) { return dynamic_cast<TTreemapWorkItem*>(w) != nullptr; }); },
                                          std::chrono::seconds(30)));
  // Gives work that job 2 may have queued for the main thread a chance to run before the result is
  // checked.
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(100));
  EXPECT_EQ(fChart.CurrentLogicalTime(), 3);
  const QImage picture = fChart.grab().toImage();
  const TRect a = CellRect("a");
  EXPECT_EQ(PixelAt(picture, Centre(a).X, Centre(a).Y), Rgb(Green));
}

// A grab after Dispose must leave no picture behind. RequestNewToken makes the control accept
// results again, and the cache is marked outdated so that Render has a job to wait for.
TEST_F(TreemapChart, ADisposedControlTakesNoResultUntilANewToken) {
  fChart.SetPaintConcurrent(false);
  fChart.Dispose();
  (void)fChart.grab();
  EXPECT_EQ(fChart.DoubleBuffer(), nullptr);
  fChart.RequestNewToken();
  fChart.SetCacheInvalid(true);
  (void)Render(fChart);
  EXPECT_NE(fChart.DoubleBuffer(), nullptr);
}

// The root is layer 0, so b reports layer 1, and a has parent 1 and index 0. The legend takes a
// strip at the bottom of the 100 pixel high control, and a point in it belongs to no cell.
TEST_F(TreemapChart, HitTestsNameTheCellTheLegendNothing) {
  fChart.SetLegend(true);
  (void)Render(fChart);
  const TRect a = CellRect("a"), b = CellRect("b");
  TTreemapElementID parent = 0;
  int32_t index = 0;
  EXPECT_EQ(fChart.GetIDByPosition(Centre(a), parent, index), fA);
  EXPECT_EQ(parent, 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(fChart.GetIDByPosition(Centre(b)), fB);
  EXPECT_EQ(fChart.GetLayerByPosition(Centre(b)), 1);
  const TRect legend = fChart.ClientRectLegend();
  ASSERT_FALSE(legend.IsEmpty());
  EXPECT_EQ(legend.Bottom, 100);
  EXPECT_EQ(fChart.GetIDByPosition(TPoint{10, legend.Top + 2}), NoTreemapElement);
  EXPECT_EQ(fChart.GetLayerByPosition(TPoint{10, legend.Top + 2}), -1);
  // Once the picture is outdated the cached cells no longer count, so the point that gave fA a
  // moment ago now gives nothing.
  fChart.SetCacheInvalid(true);
  EXPECT_EQ(fChart.GetIDByPosition(Centre(a)), NoTreemapElement);
}

TEST_F(TreemapChart, WithoutAChildDataHandlerAHitTestRaises) {
  (void)Render(fChart);
  fChart.OnGetChildData = nullptr;
  // The inner handler checks the message and throws on, so that EXPECT_THROW can check the type as
  // well.
  EXPECT_THROW(
      {
        try {
          fChart.GetIDByPosition(TPoint{5, 5});
        } catch (const EInvalidOperation& e) {
          EXPECT_STREQ(e.what(), "The OnGetChildData property must be assigned to run the component correctly.");
          throw;
        }
      },
      EInvalidOperation);
}

TEST_F(TreemapChart, HintsShowNamePathAndSizeAfterTheTextStayedASecond) {
  (void)Render(fChart);
  // A clock in the test's hand replaces the real one, so the wait of 1000 can be tested exactly
  // without sleeping. The first call at 10000 starts it, 10999 is too early, and 11000 shows the
  // text. Moving a pixel within the cell does not restart the wait.
  uint64_t now = 10000;
  fChart.TickCount = [&] { return now; };
  const TPoint inA = Centre(CellRect("a"));
  THintData hint = fChart.GetHintData(inA);
  EXPECT_EQ(fChart.GetHintText(hint), "Name: a\r\nPath: \\a\r\nSize: 60");
  EXPECT_EQ(fChart.HintToShow(inA), "");
  now += 999;
  EXPECT_EQ(fChart.HintToShow(TPoint{inA.X + 1, inA.Y}), "");
  now += 1;
  EXPECT_EQ(fChart.HintToShow(inA), "Name: a\r\nPath: \\a\r\nSize: 60");
  // Another cell hides the hint and restarts the wait.
  const TPoint inB = Centre(CellRect("b"));
  EXPECT_EQ(fChart.HintToShow(inB), "");
  now += 1500;
  EXPECT_EQ(fChart.HintToShow(inB), "Name: b\r\nPath: \\b\r\nSize: 40");
  // The handler's text replaces the built-in one: b has ID 3, parent 1 and index 1, hence 3/1/1.
  fChart.OnGetHintExt = [](void*, TTreemapElementID pID, TTreemapElementID pParent, int32_t pIndex, std::string& pText) {
    pText = std::to_string(pID) + "/" + std::to_string(pParent) + "/" + std::to_string(pIndex);
  };
  EXPECT_EQ(fChart.GetHintText(fChart.GetHintData(inB)), "3/1/1");
  fChart.SetShowHintFlag(false);
  now += 5000;
  EXPECT_EQ(fChart.HintToShow(inB), "");
}

TEST_F(TreemapChart, HotTrackingOutlinesTheCellUnderTheMouse) {
  fChart.SetHotTrackRectangles(true);
  (void)Render(fChart);
  const TRect b = CellRect("b");
  MoveMouse(Centre(b));
  const QImage picture = fChart.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The outermost rectangle takes layer 0's colour, darkened by 30 %; the other cell keeps its colour.
  const uint32_t outline = Rgb(TTreemapColors::GetReducedColor(fChart.GetArrayColor(0), 0.3));
  EXPECT_EQ(PixelAt(picture, b.Left + 1, Centre(b).Y), outline);
  EXPECT_EQ(PixelAt(picture, Centre(b).X, b.Bottom - 2), outline);
  // The centre keeps the cell's colour, so what is drawn is an outline and not a fill.
  EXPECT_EQ(PixelAt(picture, Centre(b).X, Centre(b).Y), Rgb(Blue));
  const TRect a = CellRect("a");
  EXPECT_EQ(PixelAt(picture, a.Left + 5, Centre(a).Y), Rgb(Red));
}

// Refused changes leave the factor alone and raise no OnZoom, and neither does setting the present
// value. Only the step to 400 counts, so zooms ends at 1.
TEST_F(TreemapChart, ZoomIsRefusedBelow100AndPastThePixelLimit) {
  int zooms = 0;
  fChart.OnZoom = [&](void*) { ++zooms; };
  fChart.SetZoomFactor(90);
  fChart.SetZoomFactor(100);
  EXPECT_EQ(fChart.ZoomFactor(), 100);
  EXPECT_EQ(zooms, 0);
  fChart.resize(46341, 46341); // 46341² ≥ 2³¹ - 1 already at 100 %
  fChart.SetZoomFactor(110);
  EXPECT_EQ(fChart.ZoomFactor(), 100);
  fChart.resize(200, 100);
  fChart.SetZoomFactor(400);
  EXPECT_EQ(fChart.ZoomFactor(), 400);
  EXPECT_EQ(zooms, 1);
  EXPECT_FALSE(fChart.HorzScrollBar()->isHidden());
}

TEST_F(TreemapChart, KeysZoomAndScrollOnlyAZoomedMap) {
  (void)Render(fChart);
  // At 100 % there is nothing to scroll, and Ctrl+Minus would go below the lower limit, so the
  // first two keys change nothing. Ctrl+Plus adds 10.
  Key(Qt::Key_End);
  Key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(fChart.ZoomFactor(), 100);
  EXPECT_EQ(fChart.HorzScrollBar()->value(), 0);
  Key(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(fChart.ZoomFactor(), 110);
  fChart.SetZoomFactor(250);
  Key(Qt::Key_End);
  EXPECT_EQ(fChart.VertScrollBar()->value(), fChart.VertScrollBar()->maximum());
  EXPECT_GT(fChart.HorzScrollBar()->value(), 0);
  Key(Qt::Key_Home);
  EXPECT_EQ(fChart.HorzScrollBar()->value(), 0);
  EXPECT_EQ(fChart.VertScrollBar()->value(), 0);
  // The reset wants Ctrl+Alt+0 exactly; with Shift held as well the factor stays at 250.
  Key(Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(fChart.ZoomFactor(), 250);
  Key(Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(fChart.ZoomFactor(), 100);
  EXPECT_TRUE(fChart.HorzScrollBar()->isHidden());
  EXPECT_TRUE(fChart.VertScrollBar()->isHidden());
}

TEST_F(TreemapChart, CtrlWheelZoomsAroundTheMouseAndScrollByStopsAtTheEnd) {
  (void)Render(fChart);
  // 150 of 200 is 0.75 of the width. After three notches of 10 % each, a map 260 wide would need
  // the bar at 45, since (150 + 45) / 260 = 0.75. The tolerance allows for whole-pixel positions.
  const TPoint at{150, 70};
  for (int i = 0; i < 3; ++i) Wheel(at, 120, Qt::ControlModifier);
  EXPECT_EQ(fChart.ZoomFactor(), 130);
  // The map point under the mouse is still there: (at + position) / zoomed extent unchanged.
  const double fx = (at.X + fChart.HorzScrollBar()->value()) / static_cast<double>(fChart.ZoomRect().Width());
  EXPECT_NEAR(fx, at.X / 200.0, 0.03);
  fChart.ScrollBy(0, 10000);
  EXPECT_EQ(fChart.VertScrollBar()->value(), fChart.ZoomRect().Height() - fChart.ClientRectWithoutLegend().Height());
  const TPoint offset{fChart.HorzScrollBar()->value(), fChart.VertScrollBar()->value()};
  (void)Render(fChart);
  EXPECT_EQ(fChart.ScrollOffset(), offset);
  // The zoomed picture fits between the bars, and hit tests follow the scroll offset.
  EXPECT_LT(fChart.ClientRectWithoutLegend().Right, 200 - fChart.VertScrollBar()->width() + 1);
  const TRect b = CellRect("b");
  EXPECT_EQ(fChart.GetIDByPosition(TPoint{(b.Left + b.Right) / 2 - offset.X, (b.Top + b.Bottom) / 2 - offset.Y}), fB);
}

// Two kinds of limit: a bevel of 3 with a padding of 3 is ignored and the earlier 1 stays, whereas
// the minimum size and the cushion values are moved to the nearest bound, -5 to 0 and 150 to 100.
TEST_F(TreemapChart, PropertyLimits) {
  fChart.SetPadding(3);
  fChart.SetBevelWidth(1);
  fChart.SetBevelWidth(3);
  EXPECT_EQ(fChart.BevelWidth(), 1);
  fChart.SetMinimumSize(-5);
  EXPECT_EQ(fChart.MinimumSize(), 0);
  fChart.SetCushionScale(150);
  EXPECT_EQ(fChart.CushionScale(), 100);
  fChart.SetCushionHeight(-1);
  EXPECT_EQ(fChart.CushionHeight(), 0);
  fChart.SetParents(false);
  // Choosing the cushion algorithm switches Parents back on, although it was turned off just
  // before.
  fChart.SetPaintAlgorithm(TPaintAlgorithm::paCushion);
  EXPECT_TRUE(fChart.Parents());
}

TEST_F(TreemapChart, ColourSchemesAndLayerColours) {
  EXPECT_TRUE(fChart.IsSchemeActive(TTreemapColorScheme::Default));
  fChart.SetColorScheme(TTreemapColorScheme::HighContrast);
  EXPECT_TRUE(fChart.IsSchemeActive(TTreemapColorScheme::HighContrast));
  const int32_t count = fChart.Colors2D().Count();
  // Indexes wrap around the list: count + 2 lands on entry 2. One changed colour is enough for the
  // scheme to no longer count as active.
  fChart.SetArrayColor(count + 2, Green);
  EXPECT_EQ(fChart.Colors2D().Items()[2], Green);
  EXPECT_EQ(fChart.GetArrayColor(2), Green);
  EXPECT_FALSE(fChart.IsSchemeActive(TTreemapColorScheme::HighContrast));
  // With a cushion algorithm the cushion list is the one changed.
  fChart.SetPaintAlgorithm(TPaintAlgorithm::paCushion);
  fChart.SetArrayColor(0, Red);
  EXPECT_EQ(fChart.Colors3D().Items()[0], Red);
  fChart.ResetColors();
  EXPECT_TRUE(fChart.IsSchemeActive(TTreemapColorScheme::Default));
  // An empty list leaves nothing to wrap an index into, so reading a colour raises. The algorithm
  // goes back to standard because the cushion one reads the other list.
  fChart.SetColors2D(TTreemapColorList{});
  fChart.SetPaintAlgorithm(TPaintAlgorithm::paStandard);
  EXPECT_THROW(fChart.GetArrayColor(0), EArgumentOutOfRangeException);
}

// Saving without a size writes what is on screen, 200 x 100 including the legend; with a size the
// whole map is written at that size.
TEST_F(TreemapChart, SavesTheScreenPictureOrTheWholeMapAtARequestedSize) {
  test::TTempDir dir("kiv-qt");
  const std::string base = dir.Path() + "/map";
  fChart.SetLegend(true);
  fChart.LegendContent().push_back({Red, "a"});
  (void)Render(fChart);
  fChart.SaveToFile(base + ".png");
  QImageReader png(QString::fromStdString(base + ".png"));
  EXPECT_EQ(png.format(), "png");
  EXPECT_EQ(png.size(), QSize(200, 100));

  fChart.SetLegend(false);
  (void)Render(fChart);
  fChart.SaveToFile(base + "-large.png", 1200, 800);
  const QImage large(QString::fromStdString(base + "-large.png"));
  ASSERT_EQ(large.size(), QSize(1200, 800));
  // The whole map: a and b share the picture 60 : 40.
  int red = 0, blue = 0;
  // Every tenth pixel in both directions gives 120 x 80 = 9600 samples. Pixels of other colours
  // are left out of the ratio, so 0.6 compares just the two cells.
  for (int y = 0; y < 800; y += 10)
    for (int x = 0; x < 1200; x += 10) {
      const uint32_t p = PixelAt(large, x, y);
      red += p == Rgb(Red);
      blue += p == Rgb(Blue);
    }
  EXPECT_NEAR(red / double(red + blue), 0.6, 0.02);

  struct TCase {
    std::string Name;
    QByteArray Format;
  };
  for (const TCase& c : {TCase{"map.Jpeg", "jpeg"}, TCase{"map.JPG", "jpeg"}, TCase{"map.tiff", "bmp"},
                         TCase{"map.gif", "gif"}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Path() + "/" + c.Name;
    fChart.SaveToFile(path, 300, 150);
    QImageReader reader(QString::fromStdString(path));
    // The content decides, since map.tiff holds a BMP and its name would mislead the reader.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), c.Format);
    const QImage read = reader.read();
    EXPECT_EQ(read.size(), QSize(300, 150));
    if (c.Format == "gif") {
      const TRect a{0, 0, 180, 150};
      (void)a;
      // The mask drops alpha: the colour of the bottom-left pixel is marked transparent in a GIF,
      // and that may be a's red.
      EXPECT_EQ(read.pixelColor(90, 75).rgb() & 0xFFFFFF, Rgb(Red));
    }
  }
}

TEST_F(TreemapChart, AVetoedOrFailedSaveWritesNothing) {
  test::TTempDir dir("kiv-qt");
  (void)Render(fChart);
  const std::string path = dir.Path() + "/vetoed.png";
  fChart.OnBeforeSave = [](void*, std::string&, bool& pDoSave) { pDoSave = false; };
  fChart.SaveToFile(path);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  fChart.OnBeforeSave = [&](void*, std::string& pPath, bool&) { pPath += ".moved.png"; };
  fChart.SaveToFile(path);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path + ".moved.png")));
  fChart.OnBeforeSave = nullptr;
  EXPECT_THROW(fChart.SaveToFile(dir.Path() + "/missing/map.png"), EInOutError);
  EXPECT_THROW(fChart.SaveToFile(dir.Path() + "/missing/map.gif"), EInOutError);
}

// A picture is written as every output is: through another user's link in a sticky shared folder
// not at all, and the file the link names keeps its bytes; through the user's own link it is.
TEST_F(TreemapChart, APictureIsNotSavedThroughAnotherUsersLinkInASharedFolder) {
  // Handing a link to another user takes root rights, so other accounts skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  test::TTempDir dir("kiv-qt");
  (void)Render(fChart);
  const std::string shared = dir.Path() + "/shared", secret = dir.Path() + "/secret";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  std::ofstream(secret) << "private";
  ::chmod(secret.c_str(), 0600);
  for (const char* name : {"map.png", "map.gif", "map.jpg"}) {
    SCOPED_TRACE(name);
    const std::string link = shared + "/" + name;
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and change the owner of the file
    // behind it.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_THROW(fChart.SaveToFile(link, 60, 30), EInOutError);
    std::ifstream in(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
    // The link now belongs to the user who saves, and the same call goes through. Reading secret
    // rather than link shows that the link was followed and not replaced by a new file.
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
    fChart.SaveToFile(link, 60, 30);
    EXPECT_EQ(QImage(QString::fromStdString(secret)).size(), QSize(60, 30));
    // Puts the bytes back, as the next format compares against them again.
    std::ofstream(secret, std::ios::trunc) << "private";
  }
}

TEST_F(TreemapChart, SavesFromAWorkerThread) {
  test::TTempDir dir("kiv-qt");
  (void)Render(fChart);
  const std::string path = dir.Path() + "/worker.png";
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fChart.SaveToFile(path, 100, 50);
    done = true;
  });
  // The main thread keeps serving its queue until the worker has finished. A plain join at this
  // point would leave unserved whatever the save hands to the main thread.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return done.load(); }, std::chrono::seconds(30)));
  worker.join();
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(100, 50));
}

TEST_F(TreemapChart, TheClipboardBitmapIncludesTheLegendStrip) {
  fChart.SetLegend(true);
  (void)Render(fChart);
  const QImage bitmap = fChart.ClipboardBitmap();
  EXPECT_EQ(bitmap.height(), fChart.ClientRectWithoutLegend().Height() + fChart.ClientRectLegend().Height());
  EXPECT_EQ(bitmap.height(), 100);
  fChart.CopyToClipboardBitmap();
  EXPECT_EQ(QApplication::clipboard()->image().size(), bitmap.size());
}

TEST_F(TreemapChart, DragImagesFitIn200Pixels) {
  // The longer side is brought down to 200 and the other follows: 300 x 100 gives 200 x 66.7,
  // rounded to 67, and 100 x 400 gives 50 x 200. Smaller cells such as 150 x 80 keep their size.
  EXPECT_EQ(TCustomTreemapChart::DragImageSize(300, 100), (TPoint{200, 67}));
  EXPECT_EQ(TCustomTreemapChart::DragImageSize(300, 300), (TPoint{200, 200}));
  EXPECT_EQ(TCustomTreemapChart::DragImageSize(150, 80), (TPoint{150, 80}));
  EXPECT_EQ(TCustomTreemapChart::DragImageSize(100, 400), (TPoint{50, 200}));
  (void)Render(fChart);
  const TRect a = CellRect("a");
  const QImage image = fChart.CreateDragImage(Centre(a));
  const TPoint size = TCustomTreemapChart::DragImageSize(a.Width(), a.Height());
  ASSERT_EQ(image.size(), QSize(size.X, size.Y));
  EXPECT_EQ(PixelAt(image, size.X / 2, size.Y / 2), Rgb(Red));
  EXPECT_TRUE(fChart.CreateDragImage(TPoint{500, 500}).isNull());
}

TEST_F(TreemapChart, DropsReachTheOwnerWithTheCellUnderThePoint) {
  (void)Render(fChart);
  const TPoint inB = Centre(CellRect("b"));
  TTreemapElementID overID = 0, dropID = 0;
  Qt::DropAction answer = Qt::CopyAction;
  int leaves = 0;
  fChart.OnDragOver = [&](void*, const QMimeData*, TTreemapElementID pID, TTreemapElementID, int32_t,
                          Qt::KeyboardModifiers, TPoint, Qt::DropAction& pEffect, bool& pAccept) {
    overID = pID;
    pEffect = Qt::CopyAction;
    pAccept = true;
  };
  fChart.OnDrop = [&](void*, const QMimeData*, TTreemapElementID pID, TTreemapElementID, int32_t,
                      Qt::KeyboardModifiers, TPoint, Qt::DropAction& pEffect) {
    dropID = pID;
    pEffect = answer;
  };
  fChart.OnDragLeave = [&](void*) { ++leaves; };
  QMimeData data;
  data.setText("x");
  const QPointF at(inB.X, inB.Y);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&fChart, &enter);
  // Hints are off while something is dragged over the control, and the drop below turns them on
  // again. The drop also counts as a leave.
  EXPECT_FALSE(fChart.ShowHintFlag());
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&fChart, &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(overID, fB);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&fChart, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(dropID, fB);
  EXPECT_TRUE(fChart.ShowHintFlag());
  EXPECT_EQ(leaves, 1);
  // An effect of none reports failure to the source.
  answer = Qt::IgnoreAction;
  QDropEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&fChart, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST_F(TreemapChart, ADragWithoutADataObjectDoesNotStart) {
  (void)Render(fChart);
  fChart.SetOLEDragDrop(true);
  int asked = 0;
  // An owner that leaves pData empty calls the drag off. The control asks once and clears the flag
  // set by the press, so no drag stays pending.
  fChart.OnCreateDataObject = [&](void*, TTreemapElementID pID, TTreemapElementID, int32_t,
                                  std::unique_ptr<QMimeData>& pData) {
    ++asked;
    EXPECT_EQ(pID, fA);
    pData.reset();
  };
  const TPoint inA = Centre(CellRect("a"));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(inA.X, inA.Y), QPointF(inA.X, inA.Y), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&fChart, &press);
  EXPECT_TRUE(fChart.Flags().Contains(TTreemapFlag::tmfPerformDragOnMouseMove));
  QMouseEvent move(QEvent::MouseMove, QPointF(inA.X + 30, inA.Y), QPointF(inA.X + 30, inA.Y), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&fChart, &move);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fChart.Flags().Contains(TTreemapFlag::tmfPerformDragOnMouseMove));
}

// Two rounds stand for two program runs: the first stores the scheme, the second starts with new
// options and a new chart and gets it back from the file.
TEST(TreemapColours, TheChosenSchemeSurvivesARestartOfTheOptions) {
  const auto config = TGlobalOptionsConfig::Create("TreemapColourOptions.xml", TSaveBeforeDestroy::sbdNever, 0, true);
  std::filesystem::path file;
  {
    auto options = Make<TKIVVedoZaredGlobalOptions>(nullptr, config);
    file = options->GetXMLFileName();
    std::filesystem::remove(file);
    TTreemapChart chart;
    Ref<TTreemapColorOptions> colours = TTreemapColorOptions::Register(&chart, *options);
    EXPECT_TRUE(chart.IsSchemeActive(TTreemapColorScheme::Default)) << "nothing stored: the control keeps its own";
    chart.SetColorScheme(TTreemapColorScheme::GrayTones);
    // The scheme was set after Register, so it reaches the file because the properties fetch the
    // lists from the chart at the time of writing.
    options->WriteOptions();
    chart.Dispose();
  }
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<TreeMapColors2D Type=\"TKivColorList\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<TreeMapColors3D Type=\"TKivColorList\">"), std::string::npos) << text;

  auto options = Make<TKIVVedoZaredGlobalOptions>(nullptr, config);
  TTreemapChart chart;
  // Checked before Register, so that the change to GrayTones below can be put down to the stored
  // lists.
  ASSERT_TRUE(chart.IsSchemeActive(TTreemapColorScheme::Default));
  Ref<TTreemapColorOptions> colours = TTreemapColorOptions::Register(&chart, *options);
  EXPECT_TRUE(chart.IsSchemeActive(TTreemapColorScheme::GrayTones));
  EXPECT_EQ(colours->GetColors2D()->Items(), TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::GrayTones));
  chart.Dispose();
  std::filesystem::remove(file);
}
