// Makes the 256-pixel thumbnails ("large") of every file of a folder into a thumbnail cache, as the
// thumbnail view has them made: on the thumbnails' pool, written to the cache as its standard says.
// Prints the files, the thumbnails made and the wall time.
//
// Usage: bench_Thumbnails FOLDER CACHE
//        bench_Thumbnails --make-pictures FOLDER COUNT   (half JPEG, half PNG, 1200 by 900)
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "shell/namespace/KivItemIdList.h"

#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// Smooth shapes with a little grain, so that neither format compresses them to nothing.
int MakePictures(const std::string& pFolder, int pCount) {
  fs::create_directories(pFolder);
  std::mt19937 random(7);
  for (int i = 0; i < pCount; ++i) {
    QImage picture(1200, 900, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, 1200, 900);
    gradient.setColorAt(0, QColor::fromHsv(static_cast<int>(random() % 360), 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(static_cast<int>(random() % 360), 200, 90));
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), gradient);
    for (int shape = 0; shape < 12; ++shape) {
      painter.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 180, 200));
      painter.drawEllipse(static_cast<int>(random() % 1100), static_cast<int>(random() % 800), 40 + static_cast<int>(random() % 300), 40 + static_cast<int>(random() % 300));
    }
    painter.end();
    const bool jpeg = i % 2 == 0;
    if (jpeg)
      for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3) picture.setPixel(x, y, picture.pixel(x, y) ^ (random() & 0x0F0F0F));
    char name[64];
    std::snprintf(name, sizeof name, "/picture-%05d.%s", i, jpeg ? "jpg" : "png");
    if (!picture.save(QString::fromStdString(pFolder + name), jpeg ? "JPEG" : "PNG", jpeg ? 85 : -1)) return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make-pictures") return MakePictures(argv[2], std::atoi(argv[3]));
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_Thumbnails FOLDER CACHE\n       bench_Thumbnails --make-pictures FOLDER COUNT\n");
    return 2;
  }
  TKivThumbnailExtractor::SetCacheFolder(argv[2]);
  TKivThumbnailMaker::Install();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fs::absolute(argv[1])))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> made{0};
  IWorkItems items;
  for (const std::string& file : files) {
    Ref<IWorkItem> item(TAsyncProcedure::CreateNoAdd([file, &made] {
      TThumbnailOptions options;
      options.Width = options.Height = 256;
      if (TKivThumbnailExtractor::GetThumbnailBitmap(TKivItemIdList::CreateSimpleIdList(file), options, nullptr)) ++made;
    }, nullptr, nullptr, nullptr));
    items.push_back(item);
  }
  TThumbnailThreadPool::Instance()->AddWorkItems(items, TPriority::Normal);
  TBasicWorkItem::WaitForAll(items);
  for (const Ref<IWorkItem>& item : items)
    if (std::exception_ptr failure = item->GetException()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "a thumbnail failed: %s\n", e.what());
      }
      break;
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %zu thumbnails %d seconds %.3f\n", files.size(), made.load(), seconds);
  TThumbnailThreadPool::End();
  TWorkerPool::EndGlobalInstance(std::chrono::seconds(3));
  return made.load() == static_cast<int>(files.size()) ? 0 : 1;
}
