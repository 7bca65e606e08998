// Short script expressions through the whole parser: tokenizing, evaluating, variable look-up.
// Each benchmark runs one million expressions; the time per iteration is the time per expression.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "FakeVarHost.h"
#include "vars/Token.h"
#include "vars/VarParser.h"

namespace {

constexpr int kExpressions = 1'000'000;

struct Setup {
    Calc::VarParser parser;
    kmr::test::FakeVarHost host{parser};
    Setup() {
        auto list = std::make_shared<Calc::ListToken>();
        for (double x : {10.0, 20.0, 30.0, 40.0}) list->list.push_back(std::make_shared<Calc::Token>(x));
        kmr::VNVar var;
        var.value = list;
        host.variables[L"lst"] = var;
        host.variables[L"i"] = kmr::VNVar(2.0f, kmr::VNVarRange::DATA);
    }
};

void RunExpressions(benchmark::State& state, const std::vector<std::wstring>& expressions) {
    Setup setup;
    std::size_t next = 0;
    for (auto _ : state) {
        Calc::TokenPtr value = setup.parser.Evaluate(expressions[next], false);
        benchmark::DoNotOptimize(value);
        if (++next == expressions.size()) next = 0;
        // The fake host records every look-up; keep that from growing over a million runs.
        if (setup.host.lookups.size() > 1024) setup.host.lookups.clear();
    }
}

void BM_Arithmetic(benchmark::State& state) {
    RunExpressions(state, {L"1 + 2 * 3", L"(10 - 4) / 3", L"2.5 * 4 - 1", L"-7 % 3 + 8"});
}
void BM_StringJoin(benchmark::State& state) {
    RunExpressions(state, {L"\"ab\" + \"cd\"", L"\"name: \" + \"Ann\"", L"\"a\" + \"b\" + \"c\""});
}
void BM_ListIndex(benchmark::State& state) { RunExpressions(state, {L"lst[2]", L"lst[i]", L"lst[(i + 1)] * 2"}); }
void BM_Mixed(benchmark::State& state) {
    RunExpressions(state, {L"1 + 2 * 3", L"\"ab\" + \"cd\"", L"lst[i]", L"i == 2 && (lst[0] < 20)"});
}

BENCHMARK(BM_Arithmetic)->Iterations(kExpressions);
BENCHMARK(BM_StringJoin)->Iterations(kExpressions);
BENCHMARK(BM_ListIndex)->Iterations(kExpressions);
BENCHMARK(BM_Mixed)->Iterations(kExpressions);

} // namespace
