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

#include "fuzz_support.h"

namespace {

std::string input_path;
FILE* devnull = nullptr;

ScratchDir& scratch()
{
    static ScratchDir d("parse_fuzz");
    return d;
}

// Operators beyond the predefined table: postfix ones, a right-associative
// prefix one, and a prefix one declared as particle properties are.
void declare_operators()
{
    SetOperator(NewAtom("!", 0), OP_XF, 100);
    SetOperator(NewAtom("?", 0), OP_YF, 600);
    SetOperator(NewAtom("not", 0), OP_FY, 900);
    SetOperator(NewAtom("charge", 0), OP_FX, 800);
}

// Every input meets the same fresh program, so that what it does cannot
// depend on inputs long gone. Done after each input, so that the memory an
// input took is given back within its own run (otherwise the fuzzer takes
// every new name for a leak and runs the input again to look for it).
void fresh_program()
{
    ResetRunState();
    InitAtoms();
    declare_operators();
}

void init()
{
    silence_stdout();
    devnull = std::fopen("/dev/null", "w");
    input_path = scratch().file("input.mdl");
    fresh_program();
}

// Terms whose printed form cannot read back by design: floats (printed
// with %g), empty words (printed _, which reads as the atom _), atoms
// whose quoted names hold a quote or a backslash (printed unescaped), and
// the atom "." ("(.)" reads as it, but '.' is the end of a statement
// wherever it stands), and a prefix operator before an argument that is
// printed beginning with an infix operator other than "-": scalar(':'(c))
// prints as scalar ':'(c), and the reader takes a prefix operator before
// an infix one for a plain name, reading ':'(scalar, c).
bool infix_name(Term a)
{
    return is_atom(a) && a != OPR_MINUS && GetOperator(a, OP_INFIX, nullptr, nullptr);
}

bool has_op(Term a, Term cls) { return is_atom(a) && GetOperator(a, cls, nullptr, nullptr); }

// The first token of a's printed form is such an operator, as far as the
// writer's forms tell without priorities (an operand it brackets counts as
// unbracketed: the check is then skipped, never wrongly made).
bool starts_with_infix_name(Term a)
{
    if (!is_compound(a)) return infix_name(a);
    Term n = CompoundName(a);
    int k = CompoundArity(a);
    if (n == A_FBRACET || (k == 1 && n == A_QBRACET)) return false;
    if (k == 1 && has_op(n, OP_PREFIX)) return infix_name(n);
    if ((k == 1 && has_op(n, OP_POSTFIX)) || (k == 2 && has_op(n, OP_INFIX)))
        return starts_with_infix_name(CompoundArg1(a));
    return infix_name(n);
}

bool printable_back(Term t)
{
    if (t == 0 || is_float(t) || t == A_POINT) return false;
    if (is_compound(t) && CompoundArity(t) == 1 && has_op(CompoundName(t), OP_PREFIX) &&
        starts_with_infix_name(CompoundArg1(t)))
        return false;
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
            // The string form is printed for the round trip; the file form
            // of the whole-input term below.
            if (printable_back(t))
                check_round_trip(t);
            else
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

    write_input(input_path, data, size);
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
    fresh_program();
    return 0;
}
