// Feeds arbitrary bytes to the tokenizer and the parser, once as a
// multi-line file read statement by statement and once as one in-memory
// line, and checks that every statement parses or is reported, with no
// crash, no hang and no input left open.
#include "frontend/frontend.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Terms whose printed form cannot read back by design: floats (printed
// with %g), empty words (printed _, which reads as the atom _), and atoms
// whose quoted names hold a quote or a backslash (printed unescaped).
bool printable_back(Term t)
{
    if (t == 0 || is_float(t)) return false;
    if (is_atom(t)) {
        const char* n = AtomValue(t);
        return !std::strpbrk(n, "'\\");
    }
    if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            if (!printable_back(ListFirst(l))) return false;
        return true;
    }
    if (is_compound(t)) {
        if (!printable_back(CompoundName(t))) return false;
        for (int i = 1; i <= CompoundArity(t); ++i)
            if (!printable_back(CompoundArgN(t, i))) return false;
    }
    return true;
}

// What the writer prints reads back as the same term.
void check_round_trip(Term t)
{
    if (!printable_back(t)) return;
    std::string text = sWriteTermString(t) + ".";
    Term back = ReadTermM(text.c_str());
    if (back == 0 || back == 1 || !EqualTerms(back, t)) __builtin_trap();
    FreeAtomic(back);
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
            check_round_trip(t);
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
