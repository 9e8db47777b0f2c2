// Filling a typed combo box with 50,000 items before it is shown, then showing it (the items go
// into its list in one insertion at the first paint), beside the plain combo box filled item by
// item on the offscreen platform.
#include "ui/controls/Kiv.UI.ComboBox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace kiv;

namespace {

constexpr int kItems = 50000;

QString Caption(int pIndex) { return QStringLiteral("Column %1").arg(pIndex); }

void TypedComboBoxFilledBeforeTheFirstPaint(benchmark::State& pState) {
  for (auto _ : pState) {
    TComboBox<int> box;
    for (int i = 0; i < kItems; ++i) box.AddTypedItem(Caption(i), i);
    box.SetItemIndex(kItems / 2);
    box.show();
    box.repaint();
    QApplication::processEvents();
    benchmark::DoNotOptimize(box.count());
  }
}
BENCHMARK(TypedComboBoxFilledBeforeTheFirstPaint)->Unit(benchmark::kMillisecond);

void PlainComboBoxFilledItemByItem(benchmark::State& pState) {
  for (auto _ : pState) {
    QComboBox box;
    for (int i = 0; i < kItems; ++i) box.addItem(Caption(i), i);
    box.setCurrentIndex(kItems / 2);
    box.show();
    box.repaint();
    QApplication::processEvents();
    benchmark::DoNotOptimize(box.count());
  }
}
BENCHMARK(PlainComboBoxFilledItemByItem)->Unit(benchmark::kMillisecond);

} // namespace

int main(int pArgc, char** pArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(pArgc, pArgv);
  benchmark::Initialize(&pArgc, pArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
