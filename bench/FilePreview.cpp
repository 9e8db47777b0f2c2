// The text preview of one file, as the preview pane makes it: read and decoded by the text handler
// (on its worker), then shown in the highlighting text box; and a regular expression marked in it
// as the search window's pane marks the hits of a content search. Prints the median wall times in
// milliseconds of ROUNDS runs of each step (offscreen platform).
//
// Usage: bench_FilePreview FILE REGEX [ROUNDS]
//        bench_FilePreview --make-text FILE MIB   (lines of words, one in 40 with an order number)
#include "shell/preview/KivFilePreview.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace kiv;

namespace {

int MakeText(const std::string& pPath, int pMiB) {
  static const char* const words[] = {"disk", "space", "folder", "archive", "report", "backup", "size", "the",
                                      "of", "files", "scan", "total", "older", "than", "year", "copy"};
  std::mt19937 random(11);
  std::ofstream out(pPath, std::ios::binary);
  const size_t wanted = static_cast<size_t>(pMiB) << 20;
  std::string line;
  for (size_t written = 0, number = 0; written < wanted; ++number) {
    line.clear();
    for (int w = 0; w < 12; ++w) (line += words[random() % 16]) += ' ';
    if (number % 40 == 0) line += "order " + std::to_string(100000 + random() % 900000);
    line += '\n';
    line.resize(std::min(line.size(), wanted - written));
    out << line;
    written += line.size();
  }
  return out ? 0 : 1;
}

template <class F>
double MedianMs(int pRounds, F&& pRun) {
  std::vector<double> times;
  for (int i = 0; i < pRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pRun();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make-text") return MakeText(argv[2], std::atoi(argv[3]));
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_FilePreview FILE REGEX [ROUNDS]\n       bench_FilePreview --make-text FILE MIB\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::string path = argv[1];
  const QString expression = QString::fromLocal8Bit(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

  Ref<TTextPreviewHandler> handler;
  const double read = MedianMs(rounds, [&] {
    handler = Make<TTextPreviewHandler>();
    if (!handler->Read(path, nullptr)) std::exit(1);
  });
  THighlightableRichEdit box;
  box.resize(480, 640);
  box.show();
  const double shown = MedianMs(rounds, [&] {
    box.SetText(handler->Text());
    QApplication::processEvents();
  });
  TSelectionOptions options;
  options.RegEx = true;
  int32_t first = -1;
  const double marked = MedianMs(rounds, [&] {
    box.UnselectAll();
    first = box.SelectString(expression, options);
    box.ScrollTo(std::max(0, first));
  });
  size_t hits = 0;
  const double allHits = MedianMs(rounds, [&] { hits = THighlightableRichEdit::FindHits(handler->Text(), expression, options).size(); });
  std::printf("characters %lld\nread %.3f ms\nshown %.3f ms\nmarked %.3f ms (%zu marks, first at %d)\nall hits %.3f ms (%zu hits)\n",
              static_cast<long long>(handler->Text().size()), read, shown, marked, box.MarkedHits().size(), first, allHits,
              hits);
  return 0;
}
