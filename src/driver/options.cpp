// The option statement and the housekeeping statements that inspect,
// print and clear declarations.
#include "driver/driver.h"
#include "driver/driver_stmt.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frontend/frontend.h"

// Holds the settings that option statements change, and the handlers that inspect, print and clear
// declarations. An option statement goes through set_option, which finds the name in option_table,
// lets accepted judge the value and stores it through the row's pointer, either in a variable
// defined here or in one shared with other code. The handlers take over the term they are given
// and return 0 or a result term for the caller to print and free. Clearing is delegated:
// clear_part only sorts out the argument and calls the functions registered in clear_handlers and
// ClearParameterRange.
int opUndefAngleComb = 0;
int LagrHashSize = 1713;
int opBreakLines = 0;
int opSortLagr = 1;
int opDoSymmetrize = 1;
int opOnlyMass = 0;
int opRemDotWithFerm = 1;
int MultByI = 0;
int opReduceG5 = 0;
int opSetGpm = 1;
Term opTexBOF = 0, opTexEOF = 0, opFAGS = 0, opFAGE = 0;
int infi_order = 1;
int block_transf = 0;
int opNeutrC8 = 0;
int opclsreal = 1;
RUN_STATE(opUndefAngleComb, LagrHashSize, opBreakLines, opSortLagr, opDoSymmetrize, opOnlyMass,
          opRemDotWithFerm, MultByI, opReduceG5, opSetGpm, opTexBOF, opTexEOF, opFAGS, opFAGE,
          infi_order, block_transf, opNeutrC8, opclsreal);

// Slots start out null and clear_part skips the null ones, so a slot may stay unfilled. A handler
// returns true when it has taken the name, which ends the search; the slot order therefore decides
// who gets a name that two handlers would accept.
ClearHandler clear_handlers[CLEAR_KINDS];

namespace {

// Only Range looks at lo and hi, both inclusive. List is the one kind whose value is kept as a
// term instead of an int.
enum class OptKind { Range, Positive, AtLeast0, AnyInt, List };

// Each row sets one of ivar and lvar and leaves the other null. set_option picks the way to store
// by testing lvar, so a List row must fill lvar and the integer kinds must fill ivar.
struct OptionRow {
    const char* name;
    OptKind kind;
    int lo, hi;
    int* ivar;
    Term* lvar;
    const char* message;
};

// Matched in this order.
const OptionRow option_table[] = {
    {"UndefAngleComb", OptKind::Range, 0, 1, &opUndefAngleComb, nullptr, "wrong value for 'UndefAngleComb' option."},
    {"SmartAngleComb", OptKind::Range, 0, 4, &opTriHeu, nullptr, "wrong value for 'SmartAngleComb' option."},
    {"LagrHashSize", OptKind::Positive, 0, 0, &LagrHashSize, nullptr, "value for 'LagrHashSize' option must be >0."},
    {"chepBreakLines", OptKind::Range, 0, 1, &opBreakLines, nullptr, "wrong value for 'chepBreakLines' option."},
    {"SortLagr", OptKind::Range, 0, 1, &opSortLagr, nullptr, "wrong value for 'SortLagr' option."},
    {"DoSymmetrize", OptKind::Range, 0, 1, &opDoSymmetrize, nullptr, "wrong value for 'DoSymmetrize' option."},
    {"OnlyMassTerms", OptKind::Range, 0, 1, &opOnlyMass, nullptr, "wrong value for 'OnlyMassTerms' option."},
    {"RemDotWithFerm", OptKind::Range, 0, 1, &opRemDotWithFerm, nullptr, "wrong value for 'RemDotWithFerm' option."},
    {"WriteAll", OptKind::Range, 0, 1, &write_all_vertices, nullptr, "wrong value for 'WriteAll' option."},
    {"MaxiLegs", OptKind::AtLeast0, 0, 0, &opMaxiLegs, nullptr, "wrong value for 'MaxiLegs' option."},
    {"MultByI", OptKind::Range, 0, 1, &MultByI, nullptr, "wrong value for 'MultByI' option."},
    {"ReduceGamma5", OptKind::Range, 0, 1, &opReduceG5, nullptr, "wrong value for 'ReduceGamma5' option."},
    {"SetGammaPM", OptKind::Range, 0, 1, &opSetGpm, nullptr, "wrong value for 'SetGammaPM' option."},
    {"chepCFWidth", OptKind::Positive, 0, 0, &C_F_WIDTH, nullptr, "wrong value for 'chepCFWidth' option."},
    {"chepLPWidth", OptKind::Positive, 0, 0, &L_P_WIDTH, nullptr, "wrong value for 'chepLPWidth' option."},
    {"chepPDWidth", OptKind::Positive, 0, 0, &P_D_WIDTH, nullptr, "wrong value for 'chepPDWidth' option."},
    {"TexFileStart", OptKind::List, 0, 0, nullptr, &opTexBOF, "wrong value for 'TexFileStart' option."},
    {"TexFileEnd", OptKind::List, 0, 0, nullptr, &opTexEOF, "wrong value for 'TexFileEnd' option."},
    {"FAGenStart", OptKind::List, 0, 0, nullptr, &opFAGS, "wrong value for 'FAGenStart' option."},
    {"FAGenEnd", OptKind::List, 0, 0, nullptr, &opFAGE, "wrong value for 'GAGenEnd' option."},
    {"SplitCol1", OptKind::Range, -1, 2, &opSplitCol1, nullptr, "wrong value for 'SplitCol1' option."},
    {"SplitCol2", OptKind::Range, 0, 1, &opSplitCol2, nullptr, "wrong value for 'SplitCol2' option."},
    {"WriteColors", OptKind::Range, 0, 1, &WriteColors, nullptr, "wrong value for 'WriteColors' option."},
    {"InfiOrder", OptKind::AnyInt, 0, 0, &infi_order, nullptr, "wrong value for 'InfiOrder' option."},
    {"BlockTransf", OptKind::AnyInt, 0, 0, &block_transf, nullptr, "wrong value for 'BlockTransf' option."},
    {"NeutralC8", OptKind::Range, 0, 1, &opNeutrC8, nullptr, "wrong value for 'NeutralC8' option."},
    {"clsRealMatr", OptKind::Range, 0, 1, &opclsreal, nullptr, "wrong value for 'clsRealMatr' option."},
};

// The lines are written by hand and not derived from option_table, so a new option appears in the
// listing only if a line is added here too.
void option_listing()
{
    std::printf("  Defined options:\n");
    std::printf("UndefAngleComb   =   %d\n", opUndefAngleComb);
    std::printf("SmartAngleComb   =   %d\n", opTriHeu);
    std::printf("LagrHashSize     =   %d\n", LagrHashSize);
    std::printf("chepBreakLines   =   %d\n", opBreakLines);
    std::printf("SortLagr         =   %d\n", opSortLagr);
    std::printf("DoSymmetrize     =   %d\n", opDoSymmetrize);
    std::printf("OnlyMassTerms    =   %d\n", opOnlyMass);
    std::printf("ReduceGamma5     =   %d\n", opReduceG5);
    std::printf("SetGammaPM       =   %d\n", opSetGpm);
    std::printf("MultByI          =   %d\n", MultByI);
    std::printf("chepCFWidth      =   %d\n", C_F_WIDTH);
    std::printf("chepLPWidth      =   %d\n", L_P_WIDTH);
    std::printf("chepPDWidth      =   %d\n", P_D_WIDTH);
    std::printf("SplitCol1        =   %d\n", opSplitCol1);
    std::printf("SplitCol2        =   %d\n", opSplitCol2);
    std::printf("\n");
}

// Checks without storing, so a refused value leaves the old setting in force. For SplitCol1 with
// its range -1 to 2, the value -1 passes and 3 is refused.
bool accepted(const OptionRow& row, Term v)
{
    // Lists are settled first, because the tests below start by demanding an integer.
    if (row.kind == OptKind::List) return is_list(v);
    if (!is_integer(v)) return false;
    int n = IntegerValue(v);
    switch (row.kind) {
    case OptKind::Range: return n >= row.lo && n <= row.hi;
    case OptKind::Positive: return n > 0;
    case OptKind::AtLeast0: return n >= 0;
    // AnyInt ends up here; List has already returned above.
    default: return true;
    }
}

// Sets one option from Name=Value; the part is consumed.
void set_option(Term part)
{
    // A bare statement without arguments arrives as an atom and prints the listing. So does a lone
    // atom among the arguments, whatever its name.
    if (is_atom(part)) {
        option_listing();
        return;
    }
    // One argument means the whole statement, still wrapped in its name: option(MultByI=1,
    // SortLagr=0) is split into two parts, each handled by a call of its own. Name=Value has two
    // arguments, so the recursion stops there. A part that fails is reported and the rest are
    // still applied.
    if (is_compound(part) && CompoundArity(part) == 1) {
        Term parts = CommaToList(ConsumeCompoundArg(part, 1));
        FreeAtomic(part);
        for (Term l = parts; l; l = ListTail(l)) {
            set_option(ListFirst(l));
            // The call above has consumed the element; emptying the slot keeps FreeList from
            // releasing it a second time.
            ChangeList(l, 0);
        }
        FreeList(parts);
        return;
    }
    // Past this test the left side is known to be an atom and the second argument exists, which
    // the code below relies on.
    if (!is_compound(part) || CompoundName(part) != OPR_EQSIGN || CompoundArity(part) != 2 ||
        !is_atom(CompoundArg1(part))) {
        ErrorInfo(340);
        std::printf("wrong syntax in 'option' statement.\n");
        FreeAtomic(part);
        return;
    }
    const char* name = AtomValue(CompoundArg1(part));
    for (const OptionRow& row : option_table) {
        if (std::strcmp(row.name, name) != 0) continue;
        Term v = CompoundArg2(part);
        // The value is judged while it still belongs to part, so the refusal needs no cleanup
        // beyond the common FreeAtomic below.
        if (!accepted(row, v)) {
            ErrorInfo(341);
            std::printf("%s\n", row.message);
        } else if (row.lvar) {
            // The variable owns its list, so the old one is released before it is replaced. Taking
            // the new list out of part keeps it alive when part is freed below.
            FreeAtomic(*row.lvar);
            *row.lvar = ConsumeCompoundArg(part, 2);
        } else {
            *row.ivar = IntegerValue(v);
        }
        FreeAtomic(part);
        return;
    }
    // Reached when no row matched. The comparison is case-sensitive, so 'sortlagr' comes here and
    // not to SortLagr; the table's names are collected as candidates for the hint.
    std::vector<std::string> names;
    for (const OptionRow& row : option_table)
        names.push_back(row.name);
    ErrorInfo(342);
    std::printf("unknown option '%s'.%s\n", name, NearestNames(name, names).c_str());
    FreeAtomic(part);
}

}  // namespace

Term ProcOption(Term t, int ind)
{
    (void)ind;
    set_option(t);
    return 0;
}

Term GetProp(Term t, int ind)
{
    (void)ind;
    Term r = 0;
    if (!is_compound(t) || CompoundArity(t) != 2) {
        ErrorInfo(343);
        std::printf("Wrong arguments number in 'getprop' call.\n");
    } else if (!is_atom(CompoundArg1(t)) || !is_atom(CompoundArg2(t))) {
        ErrorInfo(344);
        std::printf("Arguments in 'getprop' call must be atoms.\n");
    } else {
        // A copy, because the caller frees the result while the stored property has to stay with
        // its atom.
        r = CopyTerm(GetAtomProperty(CompoundArg1(t), CompoundArg2(t)));
    }
    FreeAtomic(t);
    return r;
}

// Shows the first argument only; a bare statement prints nothing, not even the newline.
Term ProcessDisplay(Term t, int ind)
{
    (void)ind;
    if (is_compound(t)) {
        DisplayTerm(CompoundArg1(t));
        std::printf("\n");
    }
    FreeAtomic(t);
    return 0;
}

// An atom is printed as its plain text and other terms go through WriteTerm. As in ProcessDisplay,
// only the first argument counts.
Term ProcessWrite(Term t, int ind)
{
    (void)ind;
    if (is_compound(t)) {
        Term x = CompoundArg1(t);
        if (is_atom(x))
            std::printf("%s", AtomValue(x));
        else
            WriteTerm(x);
        std::printf("\n");
    }
    FreeAtomic(t);
    return 0;
}

Term ProcStat(Term t, int ind)
{
    (void)ind;
    AtomStatistics();
    ListStatistics();
    FreeAtomic(t);
    return 0;
}

// The date is returned as a result and not printed here, so ProcessTerm shows it at the terminal
// and drops it when reading a file.
Term ProcessDate(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    std::time_t now = std::time(nullptr);
    return NewAtom(std::ctime(&now), 0);  // 24 characters and a newline
}

// Expects a list of name=texname pairs, both sides atoms. Pairs are stored as the loop meets them,
// so in [a=x, b=3] the name a keeps its new text although b then ends the loop with error 345.
Term ProcSetTex(Term t, int ind)
{
    (void)ind;
    Term l = is_compound(t) ? CompoundArg1(t) : 0;
    bool ok = is_list(l);
    for (; ok && l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundName(e) != OPR_EQSIGN || CompoundArity(e) != 2 ||
            !is_atom(CompoundArg1(e)) || !is_atom(CompoundArg2(e))) {
            ok = false;
            break;
        }
        SetAtomProperty(CompoundArg1(e), A_TEXNAME, CompoundArg2(e));
    }
    if (!ok) {
        ErrorInfo(345);
        std::printf("illegal argument in SetTexName call.\n");
    }
    FreeAtomic(t);
    return 0;
}

namespace {

// Frees nothing itself, since the parts still belong to the statement that ProcClear releases at
// the end. A comma list is taken apart by recursion, so an unknown name in the middle is reported
// and the names after it are still tried.
void clear_part(Term part)
{
    if (is_compound(part) && CompoundName(part) == OPR_COMMA && CompoundArity(part) == 2) {
        clear_part(CompoundArg1(part));
        clear_part(CompoundArg2(part));
        return;
    }
    // Without a registered range function a term with a minus falls through to the wrong argument
    // error below.
    if (is_compound(part) && CompoundName(part) == OPR_MINUS && CompoundArity(part) == 2 &&
        ClearParameterRange) {
        ClearParameterRange(part);
        return;
    }
    if (!is_atom(part)) {
        ErrorInfo(346);
        std::printf("wrong argument in call to 'clear'.\n");
        return;
    }
    // The declaration kinds, in the order they are tried.
    for (ClearHandler h : clear_handlers)
        if (h && h(part)) return;
    // No registered handler claimed the name.
    ErrorInfo(347);
    std::printf("don't know how to clear %s.\n", AtomValue(part));
}

}  // namespace

// Null means that ranges are not supported; clear_part tests it before the call.
void (*ClearParameterRange)(Term) = nullptr;

// Several names reach this point as one comma term, so a valid call has exactly one argument.
Term ProcClear(Term t, int ind)
{
    (void)ind;
    if (is_compound(t) && CompoundArity(t) == 1) clear_part(CompoundArg1(t));
    else {
        ErrorInfo(346);
        std::printf("wrong argument in call to 'clear'.\n");
    }
    FreeAtomic(t);
    return 0;
}
