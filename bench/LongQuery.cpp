// Reading a search query of many implicit-AND terms, and an AND of many conditions as repeated
// -FILTER switches give: both grow linearly with the number of terms.
//   bench_LongQuery [benchmark flags]
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Search.Parser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kiv;

namespace {

void ParseTerms(benchmark::State& pState) {
  std::string query;
  // One-letter terms: 2,700 of them stay below the parser's limit of 8,192 characters.
  for (int i = 0; i < pState.range(0); ++i) query += std::string(i ? " " : "") + static_cast<char>('a' + i % 26);
  for (auto _ : pState) benchmark::DoNotOptimize(TDSMExpressionParser().Parse(query));
  pState.counters["bytes"] = static_cast<double>(query.size());
}
BENCHMARK(ParseTerms)->Arg(500)->Arg(1000)->Arg(2000)->Arg(2700)->Unit(benchmark::kMillisecond);

void AndOfConditions(benchmark::State& pState) {
  for (auto _ : pState) {
    Ref<TExpressionAnd> all = Make<TExpressionAnd>();
    for (int i = 0; i < pState.range(0); ++i)
      all->Add(Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
          "*.x" + std::to_string(i), TStringOperator::Equals, TViewTypeHelper::ToMetaData(TViewType::vt_Name), false, false,
          false)).Get()));
    benchmark::DoNotOptimize(all->GetCount());
  }
}
BENCHMARK(AndOfConditions)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
