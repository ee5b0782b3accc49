// The statement table and the dispatch of parsed statements.
#include "driver/driver.h"
#include "driver/driver_stmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"

namespace {

// Turns parsed statements into handler calls. InitFuncs has to run first: it stores each row's
// number in the type property of the statement's atom. ProcessTerm then checks that property
// through is_function, registers an activity line and lets CallFunction pick the handler by the
// number; the handler takes over the term. A nonzero result is printed at the terminal and freed
// in either case. SetProperty and GetProperties give model files access to atom properties, except
// that SetProperty refuses the keys that declarations and this dispatch depend on.
Term stmt_not_available(Term t, int ind);

}  // namespace

// Rows in this order: a statement's number is its row, stored in the
// `type` property of its atom as function(N).
StatementRow funcs[kStatementCount] = {
    {"parameter"}, {"particle"}, {"field"}, {"scalar"}, {"spinor"}, {"vector"},
    {"spinor3"}, {"tensor"}, {"prtcformat"}, {"prtcproperty"}, {"mass"}, {"width"},
    {"echarge"}, {"group"}, {"repres"}, {"special"}, {"model", 0, ProcessModel},
    {"edit", 0, ProcessEdit}, {"read", 0, ProcessRead}, {"quit", 0, ProcessQuit},
    {"SetDefIndex"}, {"GetDefIndex"}, {"getind"}, {"GetProperty", 0, GetProp},
    {"display", 0, ProcessDisplay}, {"write", 0, ProcessWrite},
    {"AtomsInTerm", 0, AtomsInTerm}, {"alias"}, {"GetProperties", 0, GetProperties},
    {"SetProperty", 0, SetProperty}, {"SpecToGroup"}, {"SpecToRepr"}, {"to1"}, {"lterm"},
    {"let"}, {"ProcAlias"}, {"RemoveAlias"}, {"WriteL"}, {"SortLagr"}, {"ReduceLagr"},
    {"SaveLagr"}, {"LoadLagr"}, {"clear", 0, ProcClear}, {"ghost"}, {"ccghost"}, {"anti"},
    {"cc"}, {"up"}, {"down"}, {"AuxPrt"}, {"vev"}, {"delta"}, {"gauge"}, {"GenGauge"},
    {"OrthMatrix"}, {"HermMatrix"}, {"SetEM"}, {"wdbg"}, {"use", 0, ProcUse},
    {"Statistics", 0, ProcStat}, {"SetTexName", 0, ProcSetTex}, {"SelectVertices"},
    {"RepLongestLine"}, {"eval"}, {"SetAngle"}, {"dbg_trig"}, {"angle"}, {"coeff"},
    {"transform"}, {"infinitesimal"}, {"option", 0, ProcOption}, {"VarVer"}, {"CheckHerm"},
    {"AddHermConj"}, {"CheckMasses"}, {"EvalParameter"}, {"keep_lets"}, {"opt_lets"},
    {"df"}, {"dfdfc"}, {"tail_prm"}, {"read_chep_prm"}, {"brst_transform"},
    {"brsti_transform"}, {"brst"}, {"brsti"}, {"CheckBRST"}, {"derivp"}, {"ReadChep"},
    {"ReadChepM"}, {"external_func"}, {"ChVertex"}, {"fa_gencpl"}, {"class"}, {"in"},
    {"mkProc"}, {"fainclude"}, {"date", 0, ProcessDate},
};

// Called once at the end of InitFuncs, so it must be set before that; null means that the table is
// used as it stands.
void (*StatementBinder)() = nullptr;

void InitFuncs()
{
    // The index doubles as the stored number: parameter is row 0 and gets function(0), particle
    // gets function(1). Rows can be moved freely, because the numbers are assigned anew from the
    // table here.
    for (int n = 0; n < kStatementCount; ++n) {
        StatementRow& row = funcs[n];
        row.atom = NewAtom(row.name, 0);
        // Fills the empty handlers, so CallFunction can call a row without a null test.
        if (!row.handler) row.handler = stmt_not_available;
        SetAtomProperty(row.atom, PROP_TYPE, MakeCompound1(OPR_FUNCTION, NewInteger(n)));
    }
    // Comes after the loop, so handlers bound here replace stmt_not_available.
    if (StatementBinder) StatementBinder();
}

// Returns 1 when the row was found and 0 for an unknown name; it never adds a row. After InitFuncs
// the handler must not be null, since CallFunction does not test it.
int SetStatementHandler(const char* name, StatementHandler h)
{
    for (StatementRow& row : funcs)
        if (std::strcmp(row.name, name) == 0) {
            row.handler = h;
            return 1;
        }
    return 0;
}

namespace {

// A bare atom names itself and a compound is named by its functor, so date and mass(x) are looked
// up alike. Anything else, such as an integer, gives 0.
Term statement_name(Term t)
{
    if (is_atom(t)) return t;
    if (is_compound(t)) return CompoundName(t);
    return 0;
}

// A row whose subsystem is not built yet: a counted error, and the
// statement has no effect.
Term stmt_not_available(Term t, int ind)
{
    (void)ind;
    ErrorInfo(320);
    std::printf("statement '%s' is not available yet.\n", AtomValue(statement_name(t)));
    FreeAtomic(t);
    return 0;
}

// Every statement name, those of the reading loop too.
std::vector<std::string> statement_names()
{
    std::vector<std::string> names;
    for (const StatementRow& row : funcs)
        names.push_back(row.name);
    // read_file deals with these words itself and they have no row in the table; they are added so
    // that a misspelt one can still get a hint.
    for (const char* n : {"keys", "do_if", "do_else_if", "do_else", "end_if", "end"})
        names.push_back(n);
    return names;
}

// No open input counts as the terminal, as in the reports.
bool at_terminal()
{
    return IsTermInput() || *CurrentInputFile() == '\0';
}

}  // namespace

// On success *indices receives the index property; on failure it is left untouched. A caller that
// does not need it passes null.
int is_function(Term t, Term* indices)
{
    Term name = statement_name(t);
    if (!name) return 0;
    Term type = GetAtomProperty(name, PROP_TYPE);
    if (!is_compound(type) || CompoundName(type) != OPR_FUNCTION) return 0;
    if (indices) *indices = GetAtomProperty(name, PROP_INDEX);
    return 1;
}

// Consumes the term and returns 0, so CallFunction can return its result directly.
Term fnotfound(Term t)
{
    ++fault_cnt;
    PrintInputPrefix();
    std::printf("Error: unknown function '");
    WriteTerm(t);
    std::printf("'.\n");
    FreeAtomic(t);
    return 0;
}

// The handler owns t from here on, and the caller must not touch it again.
Term CallFunction(Term t, int arg)
{
    Term name = statement_name(t);
    Term type = name ? GetAtomProperty(name, PROP_TYPE) : 0;
    if (is_compound(type) && CompoundName(type) == OPR_FUNCTION && CompoundArity(type) == 1 &&
        is_integer(CompoundArg1(type))) {
        int n = IntegerValue(CompoundArg1(type));
        // The number is read from a property, so it is checked against the table size before it is
        // used as an index.
        if (n >= 0 && n < kStatementCount) return funcs[n].handler(t, arg);
    }
    return fnotfound(t);
}

// Consumes t on every path. The name is needed for both the messages and the lookup, so a term
// without one is refused first.
void ProcessTerm(Term t)
{
    Term name = statement_name(t);
    if (!name) {
        ++fault_cnt;
        PrintInputPrefix();
        std::printf("Not a valid operator '");
        WriteTerm(t);
        std::printf("'.\n");
        FreeAtomic(t);
        return;
    }

    // The activity line must outlive the handler: the signal handlers print it.
    std::string activity;
    if (at_terminal()) {
        activity = std::string("(tty): ") + AtomValue(name) + " statement.";
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, ", line %d: ", CurrentInputLine());
        activity = std::string("ProcTerm: File ") + CurrentInputFile() + buf + AtomValue(name) +
                   " statement.";
    }
    // Each return after this point must call UnregisterLine first, because the registered text
    // belongs to a local string that ends with the function.
    RegisterLine(activity.c_str());

    if (!is_function(t, nullptr)) {
        // A statement name; an operator sign is an expression.
        if (fe_is_identifier(AtomValue(name))) {
            StatementErrorInfo(321);
            std::printf("unknown statement '%s'.%s\n", AtomValue(name),
                        NearestNames(AtomValue(name), statement_names()).c_str());
        } else {
            ++fault_cnt;
            PrintInputPrefix();
            std::printf("Unknown operator '%s' in expression\n\t", AtomValue(name));
            WriteTerm(t);
            std::printf("\n");
        }
        FreeAtomic(t);
        UnregisterLine();
        return;
    }

    // The trace has to come before the call, which consumes t. Any nonzero VerbMode shows lterm
    // statements and 3 shows all compound ones; bare atoms are not traced.
    if (is_compound(t) && ((VerbMode && name == OPR_LTERM) || VerbMode == 3)) {
        std::string text = sWriteTermString(t);
        // A text of 60 characters is cut to 55 plus the dots, 58 in all.
        if (text.size() > 55) text = text.substr(0, 55) + "...";
        std::printf("%s:%3d: %s\n", CurrentInputFile(), CurrentInputLine(), text.c_str());
    }

    Term r = CallFunction(t, 0);
    if (r != 0) {
        if (at_terminal()) {
            // The hook's result takes the place of r, so it is what gets printed and freed below.
            if (is_compound(r) && CompoundName(r) == A_ALG1 && CompoundArity(r) == 2 &&
                Alg1ToExprHook)
                r = Alg1ToExprHook(r);
            if (is_list(r)) {
                DumpList(r);
            } else {
                WriteTerm(r);
                std::printf("\n");
            }
        }
        // Results from a file are freed without being shown, so a GetProperty statement there has
        // no visible output.
        FreeAtomic(r);
    }
    UnregisterLine();
}

// While this is null, such results are written unconverted.
Term (*Alg1ToExprHook)(Term) = nullptr;


// ---- the store's own statements ----------------------------------------------

Term SetProperty(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 3 || !is_atom(CompoundArg1(t)) ||
        !is_atom(CompoundArg2(t))) {
        ErrorInfo(130);
        std::printf("bad arguments in SetProperty statement\n");
        FreeAtomic(t);
        return 0;
    }
    // The records that declarations build are read by every later stage
    // without further checks; a hand-made one would crash them.
    Term key = CompoundArg2(t), value = CompoundArgN(t, 3);
    const char* k = AtomValue(key);
    bool record = key == PROP_TYPE || key == PROP_INDEX || std::strcmp(k, "let") == 0 ||
                  key == A_KEEP_LETS;
    // For 'infinitesimal' the value (2, c) passes, while c alone or (c, 2) is refused, as the
    // first part must be an integer.
    bool bad_order = key == A_INFINITESIMAL &&
                     !(is_compound(value) && CompoundName(value) == OPR_COMMA &&
                       CompoundArity(value) == 2 && is_integer(CompoundArg1(value)));
    if (record || bad_order) {
        ErrorInfo(131);
        if (record)
            std::printf("SetProperty: property '%s' is set by declarations only.\n", k);
        else
            std::printf("SetProperty: the value of 'infinitesimal' must be (order, constant).\n");
        FreeAtomic(t);
        return 0;
    }
    // The value is moved out of t, so freeing the statement leaves the stored property intact.
    SetAtomProperty(CompoundArg1(t), key, ConsumeCompoundArg(t, 3));
    FreeAtomic(t);
    return 0;
}

Term GetProperties(Term t, int ind)
{
    (void)ind;
    Term r = 0;
    // The list is copied because ProcessTerm frees the result, while the atom keeps its own. A
    // wrong argument gives 0 without a message.
    if (is_compound(t) && is_atom(CompoundArg1(t))) r = CopyTerm(AtomPropertiesList(CompoundArg1(t)));
    FreeAtomic(t);
    return r;
}
