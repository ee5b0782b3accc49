// Term store: the 32-bit term word, the float, compound and list stores,
// interned atoms with property lists, the predefined atoms and operators,
// and the printing of terms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

// One 32-bit word per value; its range says the kind:
//   0 empty | <0 Integer | top byte 1 Atom, 2..30 Functor,
//   31 Float | top nibble 2 Compound, 3 List | >=2^30 Label
using Term = std::int32_t;

// ---- word encoding and kind tests ----------------------------------------

inline bool is_integer(Term t) { return t < 0; }
inline bool is_atom(Term t) { return (static_cast<std::uint32_t>(t) >> 24) == 1; }
inline bool is_float(Term t) { return (static_cast<std::uint32_t>(t) >> 24) == 31; }
inline bool is_label(Term t) { return t >= 0x40000000; }
inline bool is_functor(Term t)
{
    std::uint32_t top = static_cast<std::uint32_t>(t) >> 24;
    return top >= 2 && top <= 30;
}
inline bool is_compound(Term t) { return (static_cast<std::uint32_t>(t) >> 28) == 2; }
inline bool is_list(Term t) { return (static_cast<std::uint32_t>(t) >> 28) == 3; }
inline bool is_empty_list(Term t) { return t == 0; }
inline bool is_atomic(Term t)
{
    return t == 0 || is_atom(t) || is_integer(t) || is_float(t) || is_label(t);
}
char AtomicType(Term t);  // 'i' 'a' 'f' 'c' 'l' 'L' 'u' 'e' or '?'

Term NewInteger(int n);  // outside +-2^30: message, then integer 0
inline int IntegerValue(Term t) { return t + 0x40000000; }

Term NewFloat(double x);   // takes a slot from the float free list
double FloatValue(Term t); // the double stored in slot t

Term NewFunctor(Term atom, int arity);  // arity outside 1..29 is fatal
inline Term FunctorName(Term f) { return (f & 0x00FFFFFF) | 0x01000000; }
inline int FunctorArity(Term f) { return (static_cast<std::uint32_t>(f) >> 24) - 1; }

Term NewLabel();                                       // next label, never freed
inline int LabelValue(Term t) { return t - 0x40000000; }

// ---- compounds ------------------------------------------------------------

// The cells behind compound and list handles. The reads below are inline
// because one long Lagrangian term makes hundreds of millions of them (a
// call each cost a third of the run); taking and returning cells stays in
// the store's own files.
//
// A compound cell is four words: w0..w2 hold arguments (w0 of a first cell
// is the functor), w3 the handle of the next cell (0 on the last). A list
// cell is two words: w0 the element, w1 the handle of the next cell. The
// next cell is found from its handle through the block table, so a cell
// carries no pointer and the cells stay small.
struct CompoCell {
    Term w0, w1, w2, w3;
};
struct ListCell {
    Term w0, w1;
};
constexpr int kCompoBlocks = 4096;
constexpr int kListBlocks = 4096;
extern CompoCell* COMPO_block_table[kCompoBlocks];  // block k's cells, or null
extern ListCell* LISTS_block_table[kListBlocks];

inline CompoCell* compo_cell(Term h) { return &COMPO_block_table[(h >> 16) & 0xFFF][h & 0xFFFF]; }
inline ListCell* list_cell(Term h) { return &LISTS_block_table[(h >> 16) & 0xFFF][h & 0xFFFF]; }

// Argument n lives in word n of the first cell for n = 1, 2, and in word
// (n - 3k) of the k-th continuation cell otherwise.
inline Term* compo_arg_slot(Term c, int n)
{
    CompoCell* p = compo_cell(c);
    while (n > 2) {
        p = compo_cell(p->w3);
        n -= 3;
    }
    return n == 0 ? &p->w0 : n == 1 ? &p->w1 : &p->w2;
}

// Taking a cell is inline as well: a power of a long sum takes tens of
// millions of them. A returned cell comes first, then the untouched cells
// of the newest block from the top down; only a new block is made in the
// store's files. The free-list heads and the untouched counts are the
// store's own.
extern Term COMPO_next_free, LISTS_next_free;
extern int COMPO_fresh, LISTS_fresh;
extern int COMPO_blocks, COMPO_tall, LISTS_blocks, LISTS_allocs;
Term compo_cell_of_new_block();  // a new block's first cell to hand out
Term list_cell_of_new_block();

// The handle of a compound cell to fill (its words as they were left).
inline Term compo_take_cell()
{
    Term h;
    if (COMPO_next_free != 0) {
        h = COMPO_next_free;
        COMPO_next_free = compo_cell(h)->w0;
    } else if (COMPO_fresh > 0) {
        int k = --COMPO_fresh;
        h = 0x20000000 + ((COMPO_blocks - 1) << 16) + k;
    } else {
        h = compo_cell_of_new_block();
    }
    ++COMPO_tall;
    return h;
}

// The handle of a list cell to fill.
inline Term list_take_cell()
{
    Term h;
    if (LISTS_next_free != 0) {
        h = LISTS_next_free;
        LISTS_next_free = list_cell(h)->w1;
    } else if (LISTS_fresh > 0) {
        int k = --LISTS_fresh;
        h = 0x30000000 + ((LISTS_blocks - 1) << 16) + k;
    } else {
        h = list_cell_of_new_block();
    }
    ++LISTS_allocs;
    return h;
}

Term NewCompound(Term functor);  // all arguments 0
Term MakeCompound(Term atom, int arity);
// One cell: the functor of arity 1 or 2 as NewFunctor makes it, the arguments.
inline Term MakeCompound1(Term atom, Term a1)
{
    Term h = compo_take_cell();
    CompoCell* c = compo_cell(h);
    c->w0 = (atom & 0x00FFFFFF) + (1 << 24) + 0x01000000;
    c->w1 = a1;
    c->w2 = c->w3 = 0;
    return h;
}
inline Term MakeCompound2(Term atom, Term a1, Term a2)
{
    Term h = compo_take_cell();
    CompoCell* c = compo_cell(h);
    c->w0 = (atom & 0x00FFFFFF) + (2 << 24) + 0x01000000;
    c->w1 = a1;
    c->w2 = a2;
    c->w3 = 0;
    return h;
}
Term MakeCompound3(Term atom, Term a1, Term a2, Term a3);
inline Term CompoundFunctor(Term c) { return compo_cell(c)->w0; }
inline Term CompoundName(Term c) { return FunctorName(CompoundFunctor(c)); }
inline int CompoundArity(Term c) { return FunctorArity(CompoundFunctor(c)); }
void SetCompoundName(Term c, Term atom);  // keeps the arity
inline Term CompoundArg1(Term c) { return compo_cell(c)->w1; }
inline Term CompoundArg2(Term c) { return compo_cell(c)->w2; }
inline Term CompoundArgN(Term c, int n) { return *compo_arg_slot(c, n); }  // 1-based
// Returns argument n; the slot becomes 0.
inline Term ConsumeCompoundArg(Term c, int n)
{
    Term* s = compo_arg_slot(c, n);
    Term t = *s;
    *s = 0;
    return t;
}
inline void SetCompoundArg(Term c, int n, Term t) { *compo_arg_slot(c, n) = t; }  // previous occupant not freed

// ---- whole terms ----------------------------------------------------------

void FreeTerm(Term t);        // frees a float, compound or list and everything it owns
// Frees t and everything it owns; words that own nothing return at once.
inline void FreeAtomic(Term t)
{
    if (is_compound(t) || is_list(t) || is_float(t)) FreeTerm(t);
}
void FreeCompound(Term c);
Term CopyTermDeep(Term t);    // CopyTerm of a float, compound or list
// Deep copy; words that own nothing are their own copy.
inline Term CopyTerm(Term t)
{
    return is_compound(t) || is_list(t) || is_float(t) ? CopyTermDeep(t) : t;
}
int EqualTerms(Term a, Term b);  // structural equality; floats by handle
// Every compound, list, float and label is gone at once, and the stores
// hand out the same handles as in a new process: only for starting a
// whole program afresh (ResetProgram), since no held term stays valid.
void ResetTermStores();

// ---- lists ----------------------------------------------------------------

inline Term NewList() { return 0; }
inline Term ListFirst(Term l) { return list_cell(l)->w0; }
inline Term ListTail(Term l) { return list_cell(l)->w1; }
inline Term AppendFirst(Term l, Term x)
{
    Term h = list_take_cell();
    ListCell* c = list_cell(h);
    c->w0 = x;
    c->w1 = l;
    return h;
}
Term AppendLast(Term l, Term x);
int ListLength(Term l);
void ChangeList(Term l, Term x);        // old element not freed
Term ListNth(Term l, int n);            // n <= 1 gives the first
Term ListNthList(Term l, int n);        // tail from the n-th cell
Term ConcatList(Term a, Term b);
Term ListSplit(Term l, Term p, Term* rest);
Term CutFromList(Term l, Term p);       // unlinks p and frees it with its element
void InsertList(Term p, Term x);        // new cell after p
void FreeList(Term l);                  // cells and elements
void RemoveList(Term l);                // cells only
int ListMember(Term l, Term x);         // 1-based position by word identity, or 0
Term IntersectList(Term a, Term b);     // copies of a's elements found in b
Term SortedList(Term l, int (*cmp)(Term, Term));  // equal elements: reverse input order
Term MakeList1(Term a);
Term MakeList2(Term a, Term b);
Term MakeList3(Term a, Term b, Term c);
Term MakeList4(Term a, Term b, Term c, Term d);
void DumpList(Term l);

// ---- atoms and properties -------------------------------------------------

Term NewAtom(const char* name, int len);  // len 0: the whole string
const char* AtomValue(Term t);            // name; "_" for 0, "%e" for floats
void SetAtomProperty(Term atom, Term key, Term value);  // owns value, frees the old one
// Changes whenever a property is set or removed or the table is emptied:
// what is worked out from an atom's properties stays true while it holds.
extern std::uint64_t AtomPropertyEpoch;
// What is worked out from an atom's properties, remembered per atom in a
// small direct-mapped table while AtomPropertyEpoch holds: a hot path that
// asks the same few atoms again and again walks their property lists once.
// get(a, compute) gives compute(a), computed on a miss.
template <class T>
class AtomCache {
public:
    template <class F>
    const T& get(Term a, F compute)
    {
        Slot& s = slots_[(static_cast<std::uint32_t>(a) ^ (static_cast<std::uint32_t>(a) >> 8)) & 255];
        if (s.atom != a || s.epoch != AtomPropertyEpoch) {
            s.value = compute(a);
            s.atom = a;
            s.epoch = AtomPropertyEpoch;
        }
        return s.value;
    }

private:
    struct Slot {
        Term atom = 0;
        std::uint64_t epoch = 0;
        T value{};
    };
    Slot slots_[256];
};
Term GetAtomProperty(Term t, Term key);   // not a copy; 0 if absent
void RemoveAtomProperty(Term atom, Term key);
Term AtomPropertiesList(Term t);          // not a copy
void InitAtoms();                         // empties the table, then InitAtoms1
void InitAtoms1();                        // predefined atoms, operators, properties

// Operator declarations are atom properties keyed by prefix/infix/postfix.
void SetOperator(Term atom, Term type, int priority);
Term GetOperator(Term t, Term opclass, Term* type, int* priority);
extern Term OperatorList;  // the declared operator atoms, in declaration order

// ---- statistics -----------------------------------------------------------

void AtomStatistics();
void AtomStat1();
int TermMemory();  // kilobytes
void ListStatistics();
void ListStat1();
int ListMemory();  // kilobytes

// Store counters, read by the statistics and by tests.
extern int COMPO_blocks, COMPO_tall, COMPO_tfree;
extern int f_blocks, f_dtf, f_ftd;
extern int LABEL_count;
extern int LISTS_blocks, LISTS_allocs, LISTS_free;
extern int ATOM_count, ATOM_stcount, ATOM_tscount;

// Prints "Internal error (<what>)." and ends the run with status 1: the
// model was not processed to its end.
[[noreturn]] void TermStoreFatal(const char* text);

// Faults reported outside the error count of the driver: internal errors
// that skip a vertex, monomial or rule, vertices a writer cannot express,
// inputs not found. Any of them makes the run's exit status 1.
extern int fault_cnt;
// Prints an "Internal error ..." text like printf and counts a fault.
[[gnu::format(printf, 1, 2)]] void InternalError(const char* format, ...);

// ---- run state ------------------------------------------------------------
// Run state is every global that a run can leave changed: a list, a flag, a
// counter, a buffer. Each is registered where it is defined, with the way a
// fresh program gets it back, and ResetRunState applies every registered
// reset (ResetProgram starts a fresh program with it). A reset frees no
// term, it forgets: the term stores start afresh in the same call. What
// wires the program together (the statement binder, the hooks it sets, the
// error reporter) is not run state and is kept. A test reads the library's
// symbol table and fails on a writable global that is not registered.
//
//   Term prt_with_kt = 0;
//   RUN_STATE(prt_with_kt);                    // back to its value at start-up
//   RUN_STATE_BY(ResetListStore, LISTS_allocs, LISTS_free);  // by the owner's function
//
// RUN_STATE gives plain values and arrays of them (ints, Terms, pointers)
// and strings their start-up value, empties containers and resets owning
// pointers; a container must be empty at start-up.

void RegisterRunState(const char* names, std::function<void()> reset);
void ResetRunState();                     // every registered reset, in registration order
std::vector<std::string> RunStateNames();  // the registered globals, for the check that none is missed

template <class T>
std::function<void()> run_state_restorer(T& var)
{
    if constexpr (std::is_trivially_copyable_v<T>) {
        std::vector<unsigned char> start(sizeof(T));
        std::memcpy(start.data(), &var, sizeof(T));
        return [&var, start] { std::memcpy(&var, start.data(), sizeof(T)); };
    } else if constexpr (std::is_same_v<T, std::string>) {
        return [&var, start = var] { var = start; };
    } else if constexpr (requires { var.clear(); }) {
        if constexpr (requires { var.empty(); })
            if (!var.empty()) TermStoreFatal("run state not empty at start-up");
        return [&var] { var.clear(); };
    } else {
        return [&var] { var = T{}; };
    }
}

struct RunStateStart {
    template <class... T>
    explicit RunStateStart(const char* names, T&... vars)
    {
        std::vector<std::function<void()>> resets{run_state_restorer(vars)...};
        RegisterRunState(names, [resets] {
            for (const auto& r : resets) r();
        });
    }
};

struct RunStateReset {
    RunStateReset(const char* names, void (*reset)()) { RegisterRunState(names, reset); }
};

#define RUN_STATE_JOIN2(a, b) a##b
#define RUN_STATE_JOIN(a, b) RUN_STATE_JOIN2(a, b)
#define RUN_STATE(...) \
    static const RunStateStart RUN_STATE_JOIN(run_state_, __LINE__)(#__VA_ARGS__, __VA_ARGS__)
#define RUN_STATE_BY(reset, ...) \
    static const RunStateReset RUN_STATE_JOIN(run_state_, __LINE__)(#__VA_ARGS__, reset)

// ---- term writer ----------------------------------------------------------

extern int NoQuotes;       // atoms are never quoted
extern int fortr_digi;     // string form: integers get a D0 suffix
extern int AlwaysBracets;  // operator arguments are always bracketed
extern int WideWriting;    // blanks around infix operators

int WriteTerm(Term t);
int fWriteTerm(FILE* f, Term t);
int sWriteTerm(char* buf, Term t);
std::string sWriteTermString(Term t);  // the string form, unbounded
std::string WriteTermText(Term t);     // what WriteTerm prints, as a string
int DisplayTerm(Term t);
int correct_atom(Term a);
int arg_prior(Term t);

// ---- predefined atoms -----------------------------------------------------

extern Term A_RBRA, A_RCET, A_FBRA, A_FCET, A_QBRA, A_QCET, A_FBRACET, A_QBRACET,
    A_POINT, A_COMMA, OPR_COMMA, A_SECO, OPR_SECO, A_QUOTE, A_RQUOTE, A_DQUOTE,
    OPR_DOLLAR, A_I, A_LORENTZ, A_MTERM, A_ALG1, A_ALG2, A_DELTA, A_GAMMA,
    A_GAMMA5, A_GAMMAP, A_GAMMAM, A_MOMENT, OPR_WHERE, A_SQRT2, A_SQRT, A_CURT,
    A_COS, A_SIN, A_FABS, A_CC, A_GRASS, A_ANTI, A_ANTI2, A_GLUON, A_GG, A_DFDFC,
    A_VEV, A_ORTH_MATR, A_HERM_MATR, A_CHNAME, A_TEXNAME, A_TEXLENGTH,
    A_EM_CHARGE, A_CSPINOR, A_SET_ANGLE, A_TRIG_FU, A_INFINITESIMAL,
    A_DUMMY_PRM, A_KEEP_LETS, A_BRST_TRANSF, A_BRSTI_TRANSF, A_MOMENT_S,
    A_DERIV_S, A_MOMENT_E, A_EPS_V, OP_FX, OP_FY, OP_XF, OP_YF, OP_XFX, OP_YFX,
    OP_XFY, OP_INFIX, OP_PREFIX, OP_POSTFIX, A_LEFT, A_RIGHT, A_COLOR, A_S_COLOR,
    A_COLOR_LAMBDA, A_COLOR_F, A_COLOR_D, A_COLOR_EPS, A_GAUGE, A_GHOST, A_END,
    PROP_TYPE, PROP_INDEX, OPR_PLUS, OPR_MINUS, OPR_MLT, OPR_DIV, OPR_POW,
    OPR_CARET, OPR_EQSIGN, OPR_EQEQSIGN, OPR_COLON, OPR_USCORE, OPR_RARROW,
    OPR_PARAMETER, OPR_PARTICLE, OPR_FIELD, OPR_GROUP, OPR_REPRES, OPR_READ,
    OPR_EDIT, OPR_SCALAR, OPR_VECTOR, OPR_SPINOR, OPR_SPINOR3, OPR_TENSOR,
    OPR_LET, OPR_LTERM, OPR_MASS, OPR_WIDTH, OPR_MODEL, OPR_CLEAR, OPR_SPECIAL,
    OPR_WILD, OPR_FUNCTION, OPR_ALIAS, OPR_USE, OPR_COEFF, OPR_KEYS, OPR_DOIF,
    OPR_DOELSEIF, OPR_DOELSE, OPR_ENDIF, OPR_OPTION, OPR_CLASS, OPR_IN, A_TAN,
    A_ASIN, A_ACOS, A_ATAN, A_ATAN2, A_EXP, A_LOG, A_IF, A_EXT_FUNC, A_FANUM;
