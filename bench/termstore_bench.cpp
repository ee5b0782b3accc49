// Term store costs: compound allocation and freeing, deep copies and
// comparisons, and the list sort.
#include "termstore/termstore.h"

#include <benchmark/benchmark.h>

namespace {

struct Atoms {
    Atoms() { InitAtoms(); }
};

void init_once()
{
    // The static local is constructed on the first call only, so InitAtoms runs once however often
    // the benchmarks are entered.
    static Atoms atoms;
}

// A complete binary tree of f/2 compounds with integer leaves.
Term deep_term(int depth)
{
    // depth is 0 here, so every leaf is the Integer 0.
    if (depth == 0) return NewInteger(depth);
    return MakeCompound2(A_I, deep_term(depth - 1), deep_term(depth - 1));
}

void BM_CompoundAllocFree(benchmark::State& state)
{
    init_once();
    const int arity = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Term c = MakeCompound(A_I, arity);
        benchmark::DoNotOptimize(c);
        FreeAtomic(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompoundAllocFree)->Arg(1)->Arg(3)->Arg(29);

void BM_CopyTermDeep(benchmark::State& state)
{
    init_once();
    Term t = deep_term(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Term c = CopyTerm(t);
        benchmark::DoNotOptimize(c);
        FreeAtomic(c);
    }
    // Counts compounds, not leaves: a tree of depth d holds 2^d - 1 of them, 1023 for depth 10.
    state.SetItemsProcessed(state.iterations() * ((1 << state.range(0)) - 1));
    FreeAtomic(t);
}
BENCHMARK(BM_CopyTermDeep)->Arg(10)->Arg(16);

void BM_EqualTermsDeep(benchmark::State& state)
{
    init_once();
    Term a = deep_term(static_cast<int>(state.range(0)));
    Term b = CopyTerm(a);
    // b is a copy of a, so no early mismatch can cut the comparison short.
    for (auto _ : state) benchmark::DoNotOptimize(EqualTerms(a, b));
    state.SetItemsProcessed(state.iterations() * ((1 << state.range(0)) - 1));
    FreeAtomic(a);
    FreeAtomic(b);
}
BENCHMARK(BM_EqualTermsDeep)->Arg(10)->Arg(16);

// The difference cannot overflow for the values BM_SortedList generates, which lie in 0..65535.
int by_value(Term a, Term b) { return IntegerValue(a) - IntegerValue(b); }

void BM_SortedList(benchmark::State& state)
{
    init_once();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Term l = 0;
        // Reseeded in every iteration, so each one sorts the same sequence and the timings stay
        // comparable; building and freeing the list happen with the clock paused.
        unsigned x = 12345;
        for (int i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            l = AppendFirst(l, NewInteger(static_cast<int>(x >> 16) % 100000));
        }
        state.ResumeTiming();
        Term s = SortedList(l, by_value);
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        FreeList(s);
        state.ResumeTiming();
    }
    // Gives Complexity() the list length, against which it fits the growth of the sort time.
    state.SetComplexityN(n);
}
BENCHMARK(BM_SortedList)->Arg(100)->Arg(1000)->Arg(4000)->Complexity();

}  // namespace
