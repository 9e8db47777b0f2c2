// The thumbnail control over a real picture and a thumbnail cache of the test's own: the picture
// arrives from a worker at the control's size, the same path again asks for nothing, a new size
// asks again, and clearing empties the control.
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.ThumbnailImage.h"
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace kiv;
using namespace std::chrono_literals;

// Runs the control's event loop by hand and counts the starting and ending stages, which is how a
// fresh request is told from a repeated one.
TEST(ThumbnailImage, ShowsThePictureMadeOnAWorkerAndAsksAgainOnlyForANewItemOrSize) {
  test::TTempDir tree("kiv-thumbnail-image");
  std::filesystem::create_directories(tree.File("cache"));
  TKivThumbnailExtractor::SetCacheFolder(tree.File("cache"));
  // Declared after the tree, so it is destroyed first: the global cache folder is reset before its
  // directory goes, also when a fatal check leaves the test early.
  struct TRestore {
    ~TRestore() { TKivThumbnailExtractor::SetCacheFolder({}); }
  } restore;
  TKivThumbnailMaker::Install();
  QImage red(200, 100, QImage::Format_RGB32);
  red.fill(QColor(220, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(tree.File("red.png"))));

  TKivThumbnailImage image;
  image.resize(64, 64);
  image.show();
  int starts = 0, ends = 0;
  image.OnProgress = [&](TKivThumbnailImage*, TKivThumbnailStage pStage, int) {
    starts += pStage == TKivThumbnailStage::starting;
    ends += pStage == TKivThumbnailStage::ending;
  };
  // Serves both the Qt events and the main thread queue while waiting, for up to 20 seconds. The
  // condition is evaluated once more at the end, so a timeout gives false.
  auto pump = [](const std::function<bool()>& pDone) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!pDone() && std::chrono::steady_clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
    }
    return pDone();
  };
  image.SetPath(tree.File("red.png"));
  ASSERT_TRUE(pump([&] { return !image.IsEmpty() && ends == 1; }));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(image.RequestedSize(), QSize(64, 64));
  const QImage shown = image.grab().toImage();
  // A 200 by 100 picture fitted into 64 by 64 is 64 by 32. Centred, it fills rows 16 to 47, so
  // this pixel lies inside it.
  EXPECT_EQ(shown.pixelColor(32, 32), QColor(220, 0, 0)) << "the picture, centred";

  // No waiting is needed before the check; the count of 2 after the resize also covers a request
  // that would start late.
  image.SetPath(tree.File("red.png"));
  EXPECT_EQ(starts, 1) << "the same item asks for nothing";
  image.resize(96, 96);
  ASSERT_TRUE(pump([&] { return ends == 2; }));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(image.RequestedSize(), QSize(96, 96));

  image.Clear();
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_TRUE(image.Path().empty());
}
