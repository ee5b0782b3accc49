// Error and warning reports, the activity stack and the small term
// utilities shared by every folder.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/frontend.h"

int err_cnt = 0;

const char* rllist[600];
int rllen = 0;
RUN_STATE(err_cnt, rllist, rllen);

namespace {

// The run ends at the twelfth report, before its text is printed.
constexpr int kErrorsBeforeExit = 11;
constexpr int kActivityTop = 599;

// Lines pushed by RegisterLineN: the format and its numbers per slot, and
// the slot's text, written when the stack is printed. A long Lagrangian
// term pushes five progress lines per monomial; formatting them at once
// took a tenth of the run.
struct LazyLine {
    const char* format;
    int a, b;
};
LazyLine lazy[kActivityTop + 1];
char lazy_text[kActivityTop + 1][96];
RUN_STATE(lazy, lazy_text);

}  // namespace

// ---- reports ----------------------------------------------------------------

void PrintInputPrefix()
{
    if (IsTermInput())
        return;
    // No open input has no name: that counts as the terminal too.
    const char* name = CurrentInputFile();
    if (name == nullptr || *name == 0)
        return;
    std::printf("File \"%s\", line %d: ", name, CurrentInputLine());
}

namespace {

// Counts one error; the twelfth ends the run before its text.
void count_error()
{
    int n = err_cnt++;
    if (n >= kErrorsBeforeExit) {
        std::puts("more errors follow, exiting...");
        std::fflush(stdout);
        std::exit(RunExitStatus());
    }
}

}  // namespace

void ErrorInfo(int code)
{
    (void)code;  // identifies the call site in the source only
    count_error();
    PrintInputPrefix();
    std::printf("Error: ");
}

void StatementErrorInfo(int code)
{
    int line = CurrentStatementLine();
    int old = line > 0 ? SwapInputLine(line) : 0;
    ErrorInfo(code);
    if (line > 0)
        SwapInputLine(old);
}

// ---- places -------------------------------------------------------------------

namespace {

std::vector<std::string> place_files{""};  // number 0: no file
std::unordered_map<std::string, int> place_numbers;
int last_place = 0;  // the number of the name interned last: statements mostly repeat it
RUN_STATE_BY(places_reset, place_files, place_numbers, last_place);

}  // namespace

SourcePlace StatementPlace()
{
    if (IsTermInput())
        return {};
    const char* name = CurrentInputFile();
    if (name == nullptr || *name == 0)
        return {};
    int line = CurrentStatementLine();
    if (line <= 0)
        line = CurrentInputLine();
    if (last_place == 0 || place_files[last_place] != name) {
        auto it = place_numbers.find(name);
        if (it == place_numbers.end()) {
            place_files.emplace_back(name);
            it = place_numbers.emplace(name, static_cast<int>(place_files.size()) - 1).first;
        }
        last_place = it->second;
    }
    return {last_place, line};
}

const char* PlaceFileName(int file)
{
    return file > 0 && file < static_cast<int>(place_files.size()) ? place_files[file].c_str() : "";
}

std::string PlaceText(SourcePlace p)
{
    if (p.file <= 0)
        return "";
    return std::string("File \"") + PlaceFileName(p.file) + "\", line " + std::to_string(p.line) + ": ";
}

void PrintPlace(SourcePlace p) { std::fputs(PlaceText(p).c_str(), stdout); }

void ErrorInfoAt(int code, SourcePlace p)
{
    if (p.file == 0) {
        ErrorInfo(code);
        return;
    }
    count_error();
    PrintPlace(p);
    std::printf("Error: ");
}

void WarningInfoAt(int code, SourcePlace p)
{
    if (p.file == 0) {
        WarningInfo(code);
        return;
    }
    PrintPlace(p);
    std::printf("Warning: ");
}

void places_reset()
{
    place_files.assign(1, "");
    place_numbers.clear();
    last_place = 0;
}

void WarningInfo(int code)
{
    (void)code;
    PrintInputPrefix();
    std::printf("Warning: ");
}

// ---- activity stack -----------------------------------------------------------

// A registration past the top overwrites the top slot without deepening
// the stack; its unregistration then drops the 599th line.
void RegisterLine(const char* text)
{
    lazy[rllen].format = nullptr;
    rllist[rllen] = text;
    if (rllen < kActivityTop)
        rllen++;
}

void RegisterLineN(const char* format, int a, int b)
{
    LazyLine& s = lazy[rllen];
    s.format = format;
    s.a = a;
    s.b = b;
    rllist[rllen] = lazy_text[rllen];
    if (rllen < kActivityTop)
        rllen++;
}

void UnregisterLine()
{
    if (rllen > 0)
        rllen--;
}

void DumpRegistered()
{
    for (int i = 0; i < rllen; i++) {
        LazyLine& s = lazy[i];
        if (s.format && rllist[i] == lazy_text[i])
            std::snprintf(lazy_text[i], sizeof lazy_text[i], s.format, s.a, s.b);
        std::puts(rllist[i] ? rllist[i] : "");
    }
}

// ---- utilities ------------------------------------------------------------------

Term Oper1ToList(Term t, Term op)
{
    Term l = NewList();
    while (is_compound(t) && CompoundName(t) == op && CompoundArity(t) == 2) {
        l = AppendLast(l, ConsumeCompoundArg(t, 2));
        Term inner = ConsumeCompoundArg(t, 1);
        FreeCompound(t);  // both slots are empty now: only the cell goes
        t = inner;
    }
    return AppendLast(l, t);
}

namespace {

// Folds [e1, ..., en] into op(...op(op(en, en-1), en-2)..., e1) and
// returns the list's cells; the elements move into the result.
Term FoldFromLast(Term l, Term op)
{
    std::vector<Term> elems;
    for (Term p = l; p != 0; p = ListTail(p))
        elems.push_back(ListFirst(p));
    RemoveList(l);
    Term r = elems.back();
    for (int i = static_cast<int>(elems.size()) - 2; i >= 0; i--)
        r = MakeCompound2(op, r, elems[i]);
    return r;
}

}  // namespace

// The empty sum is the integer 0, as the empty product is 1.
Term l2plus(Term l)
{
    if (is_empty_list(l))
        return NewInteger(0);
    return FoldFromLast(l, OPR_PLUS);
}

Term l2mult(Term l)
{
    if (is_empty_list(l))
        return NewInteger(1);
    return FoldFromLast(l, OPR_MLT);
}

// [i1, i2, i3] on t gives ^(t, ^(i1, ^(i2, i3))).
Term il_to_caret(Term t, Term l)
{
    if (is_empty_list(l))
        return t;
    std::vector<Term> elems;
    for (Term p = l; p != 0; p = ListTail(p))
        elems.push_back(ListFirst(p));
    RemoveList(l);
    Term chain = elems.back();
    for (int i = static_cast<int>(elems.size()) - 2; i >= 0; i--)
        chain = MakeCompound2(OPR_CARET, elems[i], chain);
    return MakeCompound2(OPR_CARET, t, chain);
}

Term XorList(Term l, Term x)
{
    for (Term p = l; p != 0; p = ListTail(p))
        if (ListFirst(p) == x)
            return CutFromList(l, p);
    return AppendLast(l, x);
}

namespace {

void ReplaceBelow(Term t, Term a, Term x)
{
    if (is_compound(t)) {
        int n = CompoundArity(t);
        for (int i = 1; i <= n; i++) {
            Term arg = CompoundArgN(t, i);
            if (arg == a)
                SetCompoundArg(t, i, x);
            else
                ReplaceBelow(arg, a, x);
        }
    } else if (is_list(t)) {
        for (Term p = t; p != 0; p = ListTail(p)) {
            Term e = ListFirst(p);
            if (e == a)
                ChangeList(p, x);
            else
                ReplaceBelow(e, a, x);
        }
    }
}

}  // namespace

Term ReplAtom(Term t, Term a, Term x)
{
    ReplaceBelow(t, a, x);
    return t;
}

// Euclid's remainders give what repeated subtraction gives, without its
// running time on operands of very different size.
int gcf(int a, int b)
{
    long long x = a < 0 ? -static_cast<long long>(a) : a;
    long long y = b < 0 ? -static_cast<long long>(b) : b;
    if (x == 0 || y == 0)
        return 1;
    while (y != 0) {
        long long r = x % y;
        x = y;
        y = r;
    }
    return static_cast<int>(x);
}

void WriteBlank(FILE* f, int n)
{
    // Table rows pad every field: a block at a time, not a call per blank.
    static const char blanks[] = "                                                                ";
    constexpr int kBlock = sizeof blanks - 1;
    for (; n >= kBlock; n -= kBlock)
        std::fwrite(blanks, 1, kBlock, f);
    if (n > 0)
        std::fwrite(blanks, 1, static_cast<std::size_t>(n), f);
}

void WriteVertex(Term l)
{
    std::printf("(");
    for (Term p = l; p != 0; p = ListTail(p)) {
        Term e = ListFirst(p);
        Term prt = is_compound(e) ? CompoundArg1(e) : e;
        if (is_atom(prt))
            std::printf("%s", AtomValue(prt));
        else
            WriteTerm(prt);
        if (ListTail(p) != 0)
            std::printf(", ");
    }
    std::printf(")");
}

namespace {

void CollectAtoms(Term t, Term* seen)
{
    auto visit = [seen](Term e) {
        if (is_atom(e)) {
            if (!ListMember(*seen, e))
                *seen = AppendFirst(*seen, e);
        } else {
            CollectAtoms(e, seen);
        }
    };
    if (is_compound(t)) {
        int n = CompoundArity(t);
        for (int i = 1; i <= n; i++)
            visit(CompoundArgN(t, i));
    } else if (is_list(t)) {
        for (Term p = t; p != 0; p = ListTail(p))
            visit(ListFirst(p));
    }
}

}  // namespace

Term AtomsInTerm(Term t, int ind)
{
    (void)ind;
    Term seen = NewList();
    CollectAtoms(t, &seen);
    FreeAtomic(t);
    return seen;
}

// ---- redefinitions ---------------------------------------------------------------

RedefineCheck is_declared_as[CLEAR_KINDS];

void ReportRedefined(Term atom, const char* kind)
{
    // Tried in this order; the first kind the atom has is cleared.
    static const struct {
        ClearKind kind;
        const char* text;
    } kinds[] = {
        {CLEAR_PARTICLE, "redefinition of %s; it was a particle, becomes a %s.\n"},
        {CLEAR_PARAMETER, "redefinition of %s; it was a parameter, becomes a %s.\n"},
        {CLEAR_LET, "Redefinition of %s; it was a let-substitution, becomes a %s.\n"},
        {CLEAR_SPECIAL, "Redefinition of %s; it was a special, becomes a %s.\n"},
    };
    for (const auto& k : kinds) {
        RedefineCheck is = is_declared_as[k.kind];
        if (!is || !is(atom)) continue;
        PrintInputPrefix();
        std::printf("warning:\n");
        std::printf(k.text, AtomValue(atom), kind);
        if (clear_handlers[k.kind]) clear_handlers[k.kind](atom);
        return;
    }
}
