// Showing a filter of 2,000 name conditions in the expression builder on the offscreen
// platform: as the builder does it (controls for the first 20 rows of a group, the others when
// they are painted), beside building the controls of every row at once.
#include "expressions/Kiv.Expressions.Strings.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace kiv;

namespace {

constexpr int kConditions = 2000;

Ref<IExpression> Filter() {
  auto group = TExpressionOr::Combine({});
  for (int i = 0; i < kConditions; ++i)
    group->Add(Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
        "file" + std::to_string(i), TStringOperator::Equals, TViewTypeHelper::ToMetaData(TViewType::vt_Name), false,
        false, false)).Get()));
  return Ref<IExpression>(TExpressionAnd::Combine({Ref<IExpression>(group.Get())}).Get());
}

void BuilderShowsTheFilter(benchmark::State& pState) {
  Ref<IExpression> filter = Filter();
  for (auto _ : pState) {
    TExpressionBuilder builder;
    builder.resize(900, 600);
    builder.SetAvailableExpressions(TAvailableExpressions::Some);
    builder.SetExpressionTree(filter);
    builder.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(builder.RootExpressionPanel()->ChildPanelCount());
  }
}
BENCHMARK(BuilderShowsTheFilter)->Unit(benchmark::kMillisecond);

void BuilderWithTheControlsOfEveryRow(benchmark::State& pState) {
  Ref<IExpression> filter = Filter();
  for (auto _ : pState) {
    TExpressionBuilder builder;
    builder.resize(900, 600);
    builder.SetAvailableExpressions(TAvailableExpressions::Some);
    builder.SetExpressionTree(filter);
    TExpressionBuilder::ForEachPanel(builder.RootExpressionPanel(), [](TExpressionPanel* p) { p->Initialize(); });
    builder.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(builder.RootExpressionPanel()->ChildPanelCount());
  }
}
BENCHMARK(BuilderWithTheControlsOfEveryRow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int pArgc, char** pArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(pArgc, pArgv);
  benchmark::Initialize(&pArgc, pArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
