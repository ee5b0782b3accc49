// Feeds arbitrary bytes to the whole statement loop as a model file, with
// every statement bound, and checks that nothing crashes or hangs. Run it
// with a corpus of model files (tests/golden/*/*.mdl, examples/).
//
// Statements that reach outside the process are unbound here: quit (ends
// the process), edit (starts a program), read, use and read_chep_prm (open
// or write other files), external_func (loads libraries).
//
// Each input runs in a fresh program (ResetProgram): declarations of
// earlier inputs would otherwise pile up in the registries, every later
// declaration walking them (the run slowed to a few dozen inputs per
// second), and a crash could depend on inputs long gone.
#include "alg1/alg1.h"
#include "driver/driver.h"
#include "frontend/frontend.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

std::string input_path;

Term ignored(Term t, int)
{
    FreeAtomic(t);
    return 0;
}

void bind_statements()
{
    BindAllStatements();
    for (const char* name : {"quit", "edit", "read", "use", "read_chep_prm", "external_func"})
        SetStatementHandler(name, ignored);
}

void init()
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr) __builtin_trap();
    char tmpl[] = "/tmp/model_fuzz-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) __builtin_trap();
    close(fd);
    input_path = tmpl;
    StatementBinder = bind_statements;
    fe_ErrorInfo = ErrorInfo;
    ResetProgram();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (init(), true);
    (void)ready;
    // The error limit ends the process; a fuzz input may report any number.
    err_cnt = INT_MIN / 2;

    FILE* f = std::fopen(input_path.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ReadFile(input_path.c_str());
    if (*CurrentInputFile() != '\0') __builtin_trap();  // an input left open
    if (alg1_recurse_level != 0) __builtin_trap();
    // Reset on the way out, so that what the input built is given back
    // within the run that built it, and the next input starts afresh.
    ResetProgram();
    return 0;
}
