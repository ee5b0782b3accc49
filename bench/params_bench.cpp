// Parameter declarations as a generator script writes them: a chain of
// 100,000, p2 = p1 + 1, p3 = p2 + 1, ..., and 100,000 independent ones.
// Each declaration, parsed and declared, must cost the same whatever the
// model's size already is: each run should take well under a second.
#include "model/model.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"

namespace {

constexpr int kDeclarations = 100000;

void init_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitAtoms();
    StatementBinder = BindAllStatements;
    InitFuncs();
    fe_ErrorInfo = ErrorInfo;
}

// Each run declares names of its own, so that no run redefines another's.
std::string next_prefix()
{
    static int round = 0;
    return "r" + std::to_string(++round) + "p";
}

void declare_all(benchmark::State& state, bool chained)
{
    init_once();
    for (auto _ : state) {
        state.PauseTiming();
        std::string p = next_prefix();
        std::vector<std::string> stmts;
        stmts.reserve(kDeclarations);
        stmts.push_back("parameter " + p + "1=1.");
        for (int k = 2; k <= kDeclarations; ++k)
            stmts.push_back("parameter " + p + std::to_string(k) + "=" +
                            (chained ? p + std::to_string(k - 1) + "+1." : std::to_string(k) + "."));
        state.ResumeTiming();
        for (const std::string& s : stmts)
            ProcessTerm(ReadTermM(s.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kDeclarations);
}

void BM_ChainedParameters(benchmark::State& state) { declare_all(state, true); }
void BM_IndependentParameters(benchmark::State& state) { declare_all(state, false); }

}  // namespace

BENCHMARK(BM_ChainedParameters)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndependentParameters)->Unit(benchmark::kMillisecond)->Iterations(3);
