// Level-1 expansion costs: powers of long sums of parameters and fields,
// and the gauge, Yukawa and mixing terms of three generations written with
// arrays. Each reports monomials per second and the peak memory: the
// process's maximum resident size and the term and list pools.
#include "alg1/alg1.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {

void run(const std::string& stmt) { ProcessTerm(ReadTermM((stmt + ".").c_str())); }

// Parameters a1..a40 and self-conjugate scalars f1..f40; three generations
// of leptons and quarks, gauge vectors, a Higgs scalar, a Yukawa matrix and
// a mixing matrix.
void init_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitAtoms();
    InitFuncs();
    params_bind_statements();
    groups_bind_statements();
    particles_bind_statements();
    alg1_bind_statements();
    for (int k = 1; k <= 40; ++k) {
        run("parameter a" + std::to_string(k) + " = " + std::to_string(k));
        run("scalar f" + std::to_string(k) + "/f" + std::to_string(k));
    }
    run("parameter EE = 0.31, GZ = 0.7, GW = 0.65");
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            std::string ij = std::to_string(i) + std::to_string(j);
            run("parameter y" + ij + " = 0.1, v" + ij + " = 0.2");
        }
    run("group color:SU(3)");
    run("repres color:(c3/c3b, c8)");
    run("special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor)");
    run("spinor e1, e2, e3, u1:(color c3), u2:(color c3), u3:(color c3), d1:(color c3), d2:(color c3), "
        "d3:(color c3)");
    run("vector A/A:(gauge), Z/Z:(gauge), 'W+'/'W-':(gauge)");
    run("scalar H/H");
    run("SetDefIndex(spinor, color c3)");
}

long peak_rss_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void report(benchmark::State& state, long monomials)
{
    state.counters["monomials"] = static_cast<double>(monomials);
    state.counters["monomials/s"] =
        benchmark::Counter(static_cast<double>(monomials) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peak_rss_kb() / 1024.0;
    // The pools' real bytes (the statistics count blocks at their nominal size).
    state.counters["pools_MB"] =
        65500.0 * (COMPO_blocks * sizeof(CompoCell) + LISTS_blocks * sizeof(ListCell)) / (1024 * 1024);
}

// (a1 + ... + aN + f1 + ... + fM)**k: N + M terms to the power k.
void BM_PowerOfSum(benchmark::State& state)
{
    init_once();
    const int n = static_cast<int>(state.range(0));
    const int k = static_cast<int>(state.range(1));
    std::string sum;
    for (int j = 1; j <= n; ++j) {
        if (!sum.empty())
            sum += "+";
        // Every other term a field, so the monomials carry both kinds.
        sum += (j % 2 ? "a" : "f") + std::to_string((j + 1) / 2);
    }
    Term expr = ReadTermM(("(" + sum + ")**" + std::to_string(k) + ".").c_str());
    long monomials = 0;
    for (auto _ : state) {
        Term r = ExprTo1(CopyTerm(expr));
        monomials = ListLength(CompoundArg1(r));
        FreeAtomic(r);
    }
    FreeAtomic(expr);
    report(state, monomials);
}
BENCHMARK(BM_PowerOfSum)
    ->Args({10, 3})
    ->Args({20, 3})
    ->Args({40, 3})
    ->Args({10, 4})
    ->Args({20, 4})
    ->Args({40, 4})
    ->Unit(benchmark::kMillisecond);

// Gauge couplings, Yukawa couplings and the charged current of three
// generations, each a product of arrays summed over the generation index.
void BM_ThreeGenerations(benchmark::State& state)
{
    init_once();
    const char* terms[] = {
        "{E1, E2, E3}*gamma*(EE*A + GZ*Z)*{e1, e2, e3}.",
        "{E1, E2, E3}^i*{{y11, y12, y13}^j, {y21, y22, y23}^j, {y31, y32, y33}^j}^i*{e1, e2, e3}^j*H.",
        "{U1, U2, U3}^i*{{v11, v12, v13}^j, {v21, v22, v23}^j, {v31, v32, v33}^j}^i*GW*gamma*(1-gamma5)*"
        "{d1, d2, d3}^j*'W+'.",
        "({U1, U2, U3}*gamma*(EE*A + GZ*Z)*{u1, u2, u3} + {D1, D2, D3}*gamma*(EE*A + GZ*Z)*{d1, d2, d3})"
        "*({E1, E2, E3}*{e1, e2, e3}*H + a1*H*H).",
    };
    Term parsed[4];
    for (int t = 0; t < 4; ++t)
        parsed[t] = ReadTermM(terms[t]);
    long monomials = 0;
    for (auto _ : state) {
        monomials = 0;
        for (Term t : parsed) {
            Term r = ExprTo1(CopyTerm(t));
            monomials += ListLength(CompoundArg1(r));
            FreeAtomic(r);
        }
    }
    for (Term t : parsed)
        FreeAtomic(t);
    report(state, monomials);
}
BENCHMARK(BM_ThreeGenerations)->Unit(benchmark::kMicrosecond);

}  // namespace
