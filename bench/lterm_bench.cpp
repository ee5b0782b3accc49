// lterm of a generated scalar potential: N self-conjugate scalars f1..fN
// and the quartic (f1 + ... + fN)**4, N^4 monomials that merge into
// C(N+3, 4) vertices (N = 40: 2,560,000 monomials, 123,410 vertices).
//
// BM_LTermQuartic runs the statement into an empty Lagrangian table and
// reports monomials per second, the vertices, and the peak memory: the
// process's maximum resident size and the real size of the term and list
// pools. The statement collects the like terms of this polynomial while it
// expands it (123,410 monomials built). BM_LTermQuarticSteps runs the
// ordered expansion, all 2,560,000 monomials, through the steps of
// ProcLTerm one after the other, a chunk of monomials per step at a time
// (the table sees them in the same order), and reports each step's share
// of the time: the path of terms that are not such polynomials; BM_LTermQuarticWrite writes the table as lgrng1.mdl. Run a
// size alone (--benchmark_filter) for its shares: the runs before it leave
// the pools' free cells scattered, which slows the expansion that follows.
// The slope of time against monomials comes from N = 10, 20, 40: it is the
// time per monomial, which stays flat when the statement is linear.
#include "writers/writers.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"

namespace {

void run(const std::string& stmt) { ProcessTerm(ReadTermM((stmt + ".").c_str())); }

// A fresh program (atoms and every statement bound, as the entry point
// binds them) with the scalars f1..f40.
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
    for (int k = 1; k <= 40; ++k)
        run("scalar f" + std::to_string(k) + "/f" + std::to_string(k));
}

std::string quartic(int n)
{
    std::string sum;
    for (int k = 1; k <= n; ++k)
        sum += (k > 1 ? "+" : "") + std::string("f") + std::to_string(k);
    return "(" + sum + ")**4";
}

void empty_table()
{
    lagr_hash_create();
    for (int b = 0; b < lagr_hash_size; ++b)
        lagr_hash_clear_bucket(b);
}

long vertices_in_table()
{
    long n = 0;
    for (int b = 0; b < lagr_hash_size; ++b)
        n += ListLength(lagr_hash[b]);
    return n;
}

long peak_rss_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The pools' real bytes (the statistics count blocks at their nominal size).
double pools_mb()
{
    double bytes = 65500.0 * (COMPO_blocks * sizeof(CompoCell) + LISTS_blocks * sizeof(ListCell));
    return bytes / (1024 * 1024);
}

void report(benchmark::State& state, long monomials)
{
    state.counters["monomials"] = static_cast<double>(monomials);
    state.counters["monomials/s"] =
        benchmark::Counter(static_cast<double>(monomials) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["vertices"] = static_cast<double>(vertices_in_table());
    state.counters["peak_rss_MB"] = peak_rss_kb() / 1024.0;
    state.counters["pools_MB"] = pools_mb();
}

void BM_LTermQuartic(benchmark::State& state)
{
    init_once();
    const int n = static_cast<int>(state.range(0));
    const std::string stmt = "lterm " + quartic(n);
    for (auto _ : state) {
        state.PauseTiming();
        empty_table();
        state.ResumeTiming();
        run(stmt);
    }
    report(state, static_cast<long>(n) * n * n * n);
}
BENCHMARK(BM_LTermQuartic)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The steps of ProcLTerm on chunks of monomials: the level-1 expansion of
// the whole term, then per chunk the cancellation and second stage, the
// conversion to vertices and the accumulation in the table.
void BM_LTermQuarticSteps(benchmark::State& state)
{
    init_once();
    const int n = static_cast<int>(state.range(0));
    const std::string expr = quartic(n) + ".";
    constexpr std::size_t kChunk = 256;  // the chunk's results stay in the cache
    double t_expand = 0, t_stage2 = 0, t_convert = 0, t_table = 0;
    long monomials = 0;
    for (auto _ : state) {
        state.PauseTiming();
        empty_table();
        Term parsed = ReadTermM(expr.c_str());
        state.ResumeTiming();
        auto t0 = Clock::now();
        Term bindings = 0;
        Term list = ExprTo11(parsed, &bindings);
        auto t1 = Clock::now();
        t_expand += seconds(t0, t1);
        monomials = ListLength(list);
        std::vector<Term> a1s, vertices;
        std::vector<Alg2Plain> plain;
        std::vector<int> kind;
        for (Term l = list; l;) {
            a1s.clear();
            auto c0 = Clock::now();
            for (std::size_t k = 0; l && k < kChunk; ++k, l = ListTail(l)) {
                Term m = ListFirst(l);
                ChangeList(l, 0);
                alg1_cncl(m);
                a1s.push_back(ExprTo12(MakeList1(m), bindings));
            }
            auto c1 = Clock::now();
            plain.resize(a1s.size());
            kind.assign(a1s.size(), -1);
            vertices.assign(a1s.size(), 0);
            for (std::size_t k = 0; k < a1s.size(); ++k) {
                if (!a1s[k])
                    continue;
                kind[k] = alg2_plain_1to2(a1s[k], &plain[k]);
                if (kind[k] < 0)
                    vertices[k] = Alg1to2(a1s[k]);
            }
            auto c2 = Clock::now();
            for (std::size_t k = 0; k < a1s.size(); ++k) {
                if (kind[k] > 0)
                    alg2_hash_add_plain(lagr_hash, lagr_hash_size, &plain[k]);
                else if (kind[k] < 0 && a1s[k])
                    alg2_hash_add(lagr_hash, lagr_hash_size, vertices[k]);
            }
            auto c3 = Clock::now();
            t_stage2 += seconds(c0, c1);
            t_convert += seconds(c1, c2);
            t_table += seconds(c2, c3);
        }
        RemoveList(list);
        FreeAtomic(bindings);
    }
    double all = t_expand + t_stage2 + t_convert + t_table;
    state.counters["expand_%"] = 100 * t_expand / all;
    state.counters["stage2_%"] = 100 * t_stage2 / all;
    state.counters["convert_%"] = 100 * t_convert / all;
    state.counters["table_%"] = 100 * t_table / all;
    report(state, monomials);
}
BENCHMARK(BM_LTermQuarticSteps)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// The end of a run: the table of the last BM_LTermQuartic size written as
// lgrng1.mdl (reduction, copy, sort, charge check, preparation, rows).
void BM_LTermQuarticWrite(benchmark::State& state)
{
    init_once();
    const int n = static_cast<int>(state.range(0));
    empty_table();
    run("lterm " + quartic(n));
    char dir[] = "/tmp/morvex_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    OutputDirectory = dir;
    for (auto _ : state)
        WriteLagrFile(1, "Quartic");
    std::string file = std::string(dir) + "/lgrng1.mdl";
    unlink(file.c_str());
    rmdir(dir);
    OutputDirectory.clear();
    report(state, static_cast<long>(n) * n * n * n);
}
BENCHMARK(BM_LTermQuarticWrite)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
