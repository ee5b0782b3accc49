// Feeds arbitrary bytes to the term stream reader as a file read until
// its end, then writes every term it gave to a second stream and checks
// that this reads back to the same terms: no crash, no hang, no cells
// left behind by a rejected record.
#include "frontend/frontend.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string input_path, copy_path;

ScratchDir& scratch()
{
    static ScratchDir d("termstream_fuzz");
    return d;
}

// Every input meets the same fresh program, reset after each input so
// that the memory it took is given back within its own run.
void fresh_program()
{
    ResetRunState();
    InitAtoms();
}

void init()
{
    silence_stdout();
    input_path = scratch().file("input");
    copy_path = scratch().file("copy");
    fresh_program();
}

long live_store()
{
    return (COMPO_tall - COMPO_tfree) + (LISTS_allocs - LISTS_free) + (f_dtf - f_ftd);
}

// Same structure, atoms and labels by word, floats by their bits.
bool same(Term a, Term b)
{
    if (is_float(a) && is_float(b)) {
        double x = FloatValue(a), y = FloatValue(b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (is_compound(a) && is_compound(b)) {
        if (CompoundFunctor(a) != CompoundFunctor(b))
            return false;
        for (int i = 1; i <= CompoundArity(a); ++i)
            if (!same(CompoundArgN(a, i), CompoundArgN(b, i)))
                return false;
        return true;
    }
    if (is_list(a) && is_list(b)) {
        for (; a && b; a = ListTail(a), b = ListTail(b))
            if (!same(ListFirst(a), ListFirst(b)))
                return false;
        return a == b;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (init(), true);
    (void)ready;
    write_input(input_path, data, size);

    long before = live_store();
    if (!itrSetIn(input_path.c_str()))
        __builtin_trap();
    // Every call consumes at least one byte or meets the end, so size + 1
    // calls reach the end; results of 0 (':', faults) do not stop the loop.
    std::vector<Term> terms;
    for (std::size_t n = 0; n <= size; ++n) {
        Term t = itrIn();
        if (t != 0)
            terms.push_back(t);
    }
    if (itrIn() != 0)
        __builtin_trap();  // the reader did not reach the end
    itrCloseIn();

    if (!itrSetOut(copy_path.c_str()))
        __builtin_trap();
    for (Term t : terms)
        itrOut(t);
    itrCloseOut();
    if (!itrSetIn(copy_path.c_str()))
        __builtin_trap();
    for (Term t : terms) {
        Term back = itrIn();
        if (!same(t, back))
            __builtin_trap();  // a term read once does not survive a round trip
        FreeAtomic(back);
        FreeAtomic(t);
    }
    if (itrIn() != 0)
        __builtin_trap();
    itrCloseIn();

    if (live_store() != before)
        __builtin_trap();  // cells of a rejected record were kept
    fresh_program();
    return 0;
}
