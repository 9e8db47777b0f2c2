// The drop target for files on a real widget: a drag comes in and leaves (both reported), local
// files are listed as they are, and content offered only with a suggested name becomes a file
// in the target's private temporary folder under one safe name, gone with the target.
#include "ui/controls/KivControls.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace kiv;

namespace {

std::unique_ptr<QMimeData> ContentDrag(const std::string& pName, const QByteArray& pContent) {
  auto data = std::make_unique<QMimeData>();
  data->setData("application/x-kde-suggestedfilename", QByteArray::fromStdString(pName));
  data->setData("application/octet-stream", pContent);
  return data;
}

std::string Content(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DropFiles, ADragComesInAndLeavesAndItsFilesAreListed) {
  QWidget control;
  auto target = Make<TKivDropFiles>(&control);
  int entered = 0, left = 0;
  std::vector<std::string> seen;
  target->OnDragEnter = [&](TKivDropFiles* pSender, QPoint, TKivDropEffect&) {
    ++entered;
    seen = pSender->DroppedFiles();
  };
  target->OnDragLeave = [&](TKivDropFiles*) { ++left; };
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/srv/a b.txt"), QUrl::fromLocalFile("/srv/c")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&control, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"/srv/a b.txt", "/srv/c"}));
  QDragLeaveEvent leave;
  QApplication::sendEvent(&control, &leave);
  EXPECT_EQ(left, 1);
  // A handler that refuses the drag on entry refuses it.
  target->OnDragEnter = [](TKivDropFiles*, QPoint, TKivDropEffect& pEffect) { pEffect = TKivDropEffect::deNone; };
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&control, &refused);
  EXPECT_FALSE(refused.isAccepted());
  // Two local files need no temporary folder.
  EXPECT_TRUE(target->DropData(&data, QPoint(5, 5)));
  EXPECT_TRUE(target->TemporaryFiles().empty());
}

TEST(DropFiles, ContentWithoutAPathBecomesAFileUnderOneSafeNameAndGoesWithTheTarget) {
  struct TCase {
    std::string Suggested;
    std::string Expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"/tmp/evil\\..\\name.txt", "name.txt"},
      {"..", "Dropped item"},
      {"line\nbreak.txt", "linebreak.txt"},
      {"", "Dropped item"},
  };
  std::string folder;
  {
    QWidget control;
    auto target = Make<TKivDropFiles>(&control);
    std::vector<std::string> dropped;
    target->OnDrop = [&](TKivDropFiles* pSender, QPoint, TKivDropEffect) { dropped = pSender->DroppedFiles(); };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Suggested);
      auto data = ContentDrag(c.Suggested, QByteArray("the content"));
      ASSERT_TRUE(target->DropData(data.get(), QPoint(1, 1)));
      ASSERT_EQ(dropped.size(), 1u);
      const std::filesystem::path path(dropped.front());
      EXPECT_EQ(path.filename().string(), c.Expected);
      EXPECT_EQ(Content(path.string()), "the content");
      // Inside the target's own folder, which only the user may enter.
      folder = path.parent_path().parent_path().string();
      struct stat st{};
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(std::filesystem::path(path).lexically_normal().string().rfind(folder, 0), 0u);
    }
    // Without temporary files the content is not listed.
    target->SetUseTemporaryFiles(false);
    auto data = ContentDrag("x.txt", QByteArray("x"));
    EXPECT_FALSE(target->DropData(data.get(), QPoint(1, 1)));
    EXPECT_EQ(target->TemporaryFiles().size(), std::size(cases));
    EXPECT_TRUE(std::filesystem::exists(folder));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
