// Feeds arbitrary bytes to ReadChep as the four CompHEP tables of a model
// (vars, func, prtcls and lgrng, in this order, separated by lines
// "@@@"), and checks that nothing crashes or hangs and that a reading
// that reports a fault leaves the model as it was. Run it with a corpus
// of tables written by the program (each four files joined that way).
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"
#include "readers/readers.h"
#include "alg2/alg2.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"

namespace {

std::string dir;

ScratchDir& scratch()
{
    static ScratchDir d("comphep_reader_fuzz");
    return d;
}

void statement(const char* text)
{
    Term t = ReadTermM(text);
    if (t != 0 && t != 1)
        ProcessTerm(t);
}

void init()
{
    silence_stdout();
    dir = scratch().path();
    InitAtoms();
    StatementBinder = BindAllStatements;
    InitFuncs();
    fe_ErrorInfo = ErrorInfo;
    // What a table cannot declare: the colour group, its structures, the
    // Dirac matrices.
    statement("group color:SU(3).");
    statement("repres color:(c3/c3b, c8).");
    statement("special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor).");
    statement("special lambda:(color c3, color c3b, color c8), f:(color c8, color c8, color c8).");
}

int vertex_count()
{
    int n = 0;
    if (lagr_hash)
        for (int b = 0; b < lagr_hash_size; ++b)
            for (Term l = lagr_hash[b]; l; l = ListTail(l))
                n += ListLength(CompoundArgN(ListFirst(l), 5));
    return n;
}

// Back to the model of init: what a successful reading added goes.
void undo()
{
    if (lagr_hash)
        for (int b = 0; b < lagr_hash_size; ++b)
            lagr_hash_clear_bucket(b);
    while (particles && ClearParticle(CompoundArg1(ListFirst(particles))))
        ;
    while (all_param_list() && ClearParameter(CompoundName(ListFirst(all_param_list()))))
        ;
    RemoveList(all_particles);
    all_particles = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (init(), true);
    (void)ready;
    err_cnt = INT_MIN / 2;

    std::string in(reinterpret_cast<const char*>(data), size), parts[4];
    for (int k = 0; k < 4; ++k) {
        std::size_t e = k < 3 ? in.find("\n@@@\n") : std::string::npos;
        parts[k] = in.substr(0, e);
        if (k < 3 && e != std::string::npos)
            parts[k] += "\n";
        in = e == std::string::npos ? "" : in.substr(e + 5);
    }
    const char* names[] = {"vars1.mdl", "func1.mdl", "prtcls1.mdl", "lgrng1.mdl"};
    for (int k = 0; k < 4; ++k)
        write_input(dir + "/" + names[k], reinterpret_cast<const std::uint8_t*>(parts[k].data()), parts[k].size());

    int params = ListLength(all_param_list()), prtcs = ListLength(particles), vertices = vertex_count();
    statement(("ReadChep(1, '" + dir + "').").c_str());
    if (*CurrentInputFile() != '\0') __builtin_trap();  // an input left open
    if (!readchep_applied &&
        (ListLength(all_param_list()) != params || ListLength(particles) != prtcs || vertex_count() != vertices))
        __builtin_trap();  // a reading that failed changed the model
    undo();
    return 0;
}
