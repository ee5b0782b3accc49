// Feeds arbitrary bytes to the whole statement loop as a model file, with
// every statement bound, and checks that nothing crashes or hangs. Run it
// with a corpus of model files (tests/golden/*/*.mdl, examples/).
//
// Statements that reach outside the process are unbound here: quit (ends
// the process), edit (starts a program), read, use and read_chep_prm (open
// or write other files), external_func (loads libraries). Statements run
// in a scratch folder of the target's own, so that the files they write
// (masses.chk, scan.bat, saved vertex tables) land there; it is emptied
// after every input and removed at exit. SaveLagr, SelectVertices and
// LoadLagr are dropped when their file name holds a "/" (it could lie
// anywhere).
//
// Each input runs in a fresh program (ResetProgram): declarations of
// earlier inputs would otherwise pile up in the registries, every later
// declaration walking them (the run slowed to a few dozen inputs per
// second), and a crash could depend on inputs long gone.
#include "alg1/alg1.h"
#include "driver/driver.h"
#include "frontend/frontend.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string input_path;
int home_fd = -1, scratch_fd = -1;

ScratchDir& scratch()
{
    static ScratchDir d("model_fuzz");
    return d;
}

Term ignored(Term t, int)
{
    FreeAtomic(t);
    return 0;
}

// The statements whose first argument names a file to write or read, and
// their handlers as bound.
struct FileStatement {
    const char* name;
    StatementHandler handler;
};
FileStatement file_statements[] = {{"SaveLagr", nullptr}, {"SelectVertices", nullptr}, {"LoadLagr", nullptr}};

Term in_scratch_only(Term t, int ind)
{
    Term name = is_compound(t) ? CompoundName(t) : t;
    for (const FileStatement& s : file_statements) {
        if (name != NewAtom(s.name, 0))
            continue;
        Term file = is_compound(t) ? CompoundArg1(t) : 0;
        if (is_atom(file) && std::strchr(AtomValue(file), '/'))
            return ignored(t, ind);
        return s.handler(t, ind);
    }
    return ignored(t, ind);
}

void bind_statements()
{
    BindAllStatements();
    for (const char* name : {"quit", "edit", "read", "use", "read_chep_prm", "external_func"})
        SetStatementHandler(name, ignored);
    for (FileStatement& s : file_statements) {
        for (const StatementRow& row : funcs)
            if (std::strcmp(row.name, s.name) == 0)
                s.handler = row.handler;
        SetStatementHandler(s.name, in_scratch_only);
    }
}

// A fresh program with the settings of a run without options: the leg
// limit of 4 (without it, lterm h**4124 makes a vertex of 4124 legs to
// symmetrize) and the keys MicrOmega and FeynArts.
void fresh_program()
{
    ResetProgram();
    PostOptionSettings();
}

void init()
{
    silence_stdout();
    input_path = scratch().file("input.mdl");
    home_fd = open(".", O_RDONLY | O_DIRECTORY);
    scratch_fd = open(scratch().path().c_str(), O_RDONLY | O_DIRECTORY);
    if (home_fd < 0 || scratch_fd < 0) __builtin_trap();
    StatementBinder = bind_statements;
    fe_ErrorInfo = ErrorInfo;
    fresh_program();
}

// Crash files are written while an input runs, in the scratch folder
// then: unless told otherwise, the fuzzer puts them where it was started.
std::vector<std::string> args;
std::vector<char*> argv_copy;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 0; i < *argc; ++i) {
        args.push_back((*argv)[i]);
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0)
            return 0;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    args.insert(args.begin() + 1, std::string("-artifact_prefix=") + cwd + "/");
    for (std::string& a : args)
        argv_copy.push_back(a.data());
    argv_copy.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = argv_copy.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (init(), true);
    (void)ready;
    // The error limit ends the process; a fuzz input may report any number.
    err_cnt = INT_MIN / 2;

    write_input(input_path, data, size);
    if (fchdir(scratch_fd) != 0) __builtin_trap();
    ReadFile(input_path.c_str());
    if (fchdir(home_fd) != 0) __builtin_trap();
    if (*CurrentInputFile() != '\0') __builtin_trap();  // an input left open
    if (alg1_recurse_level != 0) __builtin_trap();
    // Reset on the way out, so that what the input built is given back
    // within the run that built it, and the next input starts afresh.
    fresh_program();
    scratch().clear_except(input_path);
    return 0;
}
