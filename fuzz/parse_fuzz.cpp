// Feeds arbitrary bytes to the tokenizer and the parser, once as a
// multi-line file read statement by statement and once as one in-memory
// line, and checks that every statement parses or is reported, with no
// crash, no hang and no input left open.
#include "frontend/frontend.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

std::string input_path;
FILE* devnull = nullptr;
int runs_since_init = 0;

// Operators beyond the predefined table: postfix ones, a right-associative
// prefix one, and a prefix one declared as particle properties are.
void declare_operators()
{
    SetOperator(NewAtom("!", 0), OP_XF, 100);
    SetOperator(NewAtom("?", 0), OP_YF, 600);
    SetOperator(NewAtom("not", 0), OP_FY, 900);
    SetOperator(NewAtom("charge", 0), OP_FX, 800);
}

void init()
{
    // Every error report goes to stdout; keep the fuzzer's output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        __builtin_trap();
    devnull = std::fopen("/dev/null", "w");
    char tmpl[] = "/tmp/parse_fuzz-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        __builtin_trap();
    close(fd);
    input_path = tmpl;
}

// Each non-zero result of ReadTerm consumes at least one token, so more
// results than input bytes means the reader is stuck.
void read_all(std::size_t size)
{
    std::size_t n = 0;
    for (Term t = ReadTerm(); t != 0; t = ReadTerm()) {
        if (++n > size + 2)
            __builtin_trap();
        if (t != 1) {
            fWriteTerm(devnull, t);
            FreeAtomic(t);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (init(), true);
    (void)ready;
    // Random names fill the atom store; a fresh table every 1000 inputs
    // keeps it far from its limit (an input adds at most a few KB of names).
    if (runs_since_init++ % 1000 == 0) {
        InitAtoms();
        declare_operators();
    }

    FILE* f = std::fopen(input_path.c_str(), "wb");
    if (f == nullptr)
        __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    if (!SetInputFile(input_path.c_str()))
        __builtin_trap();
    // The low bit of the first byte turns prompts on, as at a terminal.
    SetInputInteractive(size > 0 && (data[0] & 1));
    read_all(size);
    CloseInputFile();

    std::string text(reinterpret_cast<const char*>(data), size);
    Term t = ReadTermM(text.c_str());
    if (t != 0 && t != 1) {
        fWriteTerm(devnull, t);
        FreeAtomic(t);
    }
    if (*CurrentInputFile() != 0)
        __builtin_trap();  // an input was left on the stack
    return 0;
}
