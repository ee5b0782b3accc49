// The atom table, property lists, operator declarations and the atoms and
// operators that exist before any input is read.
#include "termstore/termstore.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

// ATOM_count counts the distinct atoms made, ATOM_stcount the calls of NewAtom including those
// that find an existing name, and ATOM_tscount the calls of AtomValue that return the name of an
// atom.
int ATOM_count, ATOM_stcount, ATOM_tscount;
// Holds each declared operator atom once, in the order of first declaration; SetOperator is what
// appends to it.
Term OperatorList;

// All of these are 0 until InitAtoms1 has run. Names listed for the same table entry, such as
// A_COMMA and OPR_COMMA, hold the same atom word.
Term A_RBRA, A_RCET, A_FBRA, A_FCET, A_QBRA, A_QCET, A_FBRACET, A_QBRACET, A_POINT,
    A_COMMA, OPR_COMMA, A_SECO, OPR_SECO, A_QUOTE, A_RQUOTE, A_DQUOTE, OPR_DOLLAR, A_I,
    A_LORENTZ, A_MTERM, A_ALG1, A_ALG2, A_DELTA, A_GAMMA, A_GAMMA5, A_GAMMAP, A_GAMMAM,
    A_MOMENT, OPR_WHERE, A_SQRT2, A_SQRT, A_CURT, A_COS, A_SIN, A_FABS, A_CC, A_GRASS,
    A_ANTI, A_ANTI2, A_GLUON, A_GG, A_DFDFC, A_VEV, A_ORTH_MATR, A_HERM_MATR, A_CHNAME,
    A_TEXNAME, A_TEXLENGTH, A_EM_CHARGE, A_CSPINOR, A_SET_ANGLE, A_TRIG_FU,
    A_INFINITESIMAL, A_DUMMY_PRM, A_KEEP_LETS, A_BRST_TRANSF, A_BRSTI_TRANSF,
    A_MOMENT_S, A_DERIV_S, A_MOMENT_E, A_EPS_V, OP_FX, OP_FY, OP_XF, OP_YF, OP_XFX,
    OP_YFX, OP_XFY, OP_INFIX, OP_PREFIX, OP_POSTFIX, A_LEFT, A_RIGHT, A_COLOR,
    A_S_COLOR, A_COLOR_LAMBDA, A_COLOR_F, A_COLOR_D, A_COLOR_EPS, A_GAUGE, A_GHOST,
    A_END, PROP_TYPE, PROP_INDEX, OPR_PLUS, OPR_MINUS, OPR_MLT, OPR_DIV, OPR_POW,
    OPR_CARET, OPR_EQSIGN, OPR_EQEQSIGN, OPR_COLON, OPR_USCORE, OPR_RARROW,
    OPR_PARAMETER, OPR_PARTICLE, OPR_FIELD, OPR_GROUP, OPR_REPRES, OPR_READ, OPR_EDIT,
    OPR_SCALAR, OPR_VECTOR, OPR_SPINOR, OPR_SPINOR3, OPR_TENSOR, OPR_LET, OPR_LTERM,
    OPR_MASS, OPR_WIDTH, OPR_MODEL, OPR_CLEAR, OPR_SPECIAL, OPR_WILD, OPR_FUNCTION,
    OPR_ALIAS, OPR_USE, OPR_COEFF, OPR_KEYS, OPR_DOIF, OPR_DOELSEIF, OPR_DOELSE,
    OPR_ENDIF, OPR_OPTION, OPR_CLASS, OPR_IN, A_TAN, A_ASIN, A_ACOS, A_ATAN, A_ATAN2,
    A_EXP, A_LOG, A_IF, A_EXT_FUNC, A_FANUM;

namespace {

// Both limits follow from the atom word, which has 8 bits for the buffer number and 16 for the
// offset; raising either one means changing the encoding in NewAtom and atom_record too.
constexpr int kAtomBuffers = 256;
constexpr int kAtomBufSize = 65536;

std::unique_ptr<char[]> ATOM_buffers[kAtomBuffers];
// Offset of the next free record in each buffer, a multiple of 4. It can reach 65536, when the
// buffer is exactly full.
int ATOM_buffill[kAtomBuffers];

// Name index over the records; the views point into the buffers, which
// never move, so atom words stay assigned exactly by first-fit placement.
std::unordered_map<std::string_view, Term>& atom_index()
{
    static std::unordered_map<std::string_view, Term> index;
    return index;
}

// No atom at all; what was worked out from properties no longer holds.
// The first buffer is kept and filled again from its start, as in a new
// process (a fresh table per fuzz input made and zeroed it each time).
void empty_atom_table()
{
    // Whoever saved the epoch sees a different value from here on, so results derived from the old
    // properties are recognised as stale.
    ++AtomPropertyEpoch;
    for (int k = 0; k < kAtomBuffers; ++k) {
        // The index still has views into the freed buffers until it is cleared below, so no name
        // may be looked up in between.
        if (k > 0)
            ATOM_buffers[k].reset();
        // With a fill of 0 atom_record refuses old atom words even in the first buffer, whose
        // memory stays. Once it is filled again, an old word may denote a different atom.
        ATOM_buffill[k] = 0;
    }
    atom_index().clear();
    OperatorList = 0;
    ATOM_count = ATOM_stcount = ATOM_tscount = 0;
}
RUN_STATE_BY(empty_atom_table, ATOM_buffers, ATOM_buffill, atom_index()::index, AtomPropertyEpoch,
             OperatorList, ATOM_count, ATOM_stcount, ATOM_tscount);

// Record layout: 4-byte property list, name, NUL, padding to 4.
char* atom_record(Term a)
{
    // For the word 0x01020010 this gives buffer 2, offset 16. The result is null when that buffer
    // was never allocated or the offset lies at or beyond its fill.
    int buf = (a >> 16) & 0xFF;
    int off = a & 0xFFFF;
    if (!ATOM_buffers[buf] || off >= ATOM_buffill[buf]) return nullptr;
    return ATOM_buffers[buf].get() + off;
}

Term record_props(const char* rec)
{
    // Records lie in a plain char array, so the property word is copied out and in bytewise rather
    // than read through a Term pointer.
    Term p;
    std::memcpy(&p, rec, sizeof p);
    return p;
}

void set_record_props(char* rec, Term p) { std::memcpy(rec, &p, sizeof p); }

// For callers that cannot go on without a record: an illegal atom goes to TermStoreFatal with the
// text what. AtomValue and AtomPropertiesList use atom_record directly because they have a
// fallback result.
char* legal_record(Term a, const char* what)
{
    char* rec = atom_record(a);
    if (!rec) TermStoreFatal(what);
    return rec;
}

}  // namespace

// Interns a name: the same characters give the same word for as long as the table lives, so atoms
// can be compared as plain integers. A len of 0 means that name ends with a NUL; with any other
// len no terminator is needed, which lets declare pass pieces of a longer string.
Term NewAtom(const char* name, int len)
{
    if (len == 0) len = static_cast<int>(std::strlen(name));
    ++ATOM_stcount;
    // This view covers the caller's characters and serves only for the search. The key stored at
    // the end is a new view of the copy in the buffer, since the caller's string may not outlive
    // the call.
    std::string_view key(name, static_cast<size_t>(len));
    auto& index = atom_index();
    auto it = index.find(key);
    if (it != index.end()) return it->second;

    ++ATOM_count;
    // A record never spans buffers: a name that cannot fit even an empty
    // buffer ends the run like a full table.
    if (len + 5 > kAtomBufSize) TermStoreFatal("too much atoms or memory lack");
    // First fit: the first buffer is tried, then the others from 1 up, so a short name can still
    // land in an early buffer that was too full for a longer one. With a fill of 65520, a name of
    // 11 characters gives 65535 and fits exactly; one of 12 gives 65536 and moves on.
    int k = 0;
    if (ATOM_buffers[0] && len + ATOM_buffill[0] + 4 > 65535) {
        for (k = 1; k < kAtomBuffers; ++k)
            if (!ATOM_buffers[k] || len + ATOM_buffill[k] + 4 <= 65535) break;
        if (k == kAtomBuffers) TermStoreFatal("too much atoms or memory lack");
    }
    if (!ATOM_buffers[k]) {
        // The non-throwing form returns null on failure, so that running out of memory ends in
        // TermStoreFatal like the other limits.
        char* b = new (std::nothrow) char[kAtomBufSize];
        if (!b) TermStoreFatal("memory lack for atoms");
        ATOM_buffers[k].reset(b);
        ATOM_buffill[k] = 0;
    }
    int off = ATOM_buffill[k];
    char* rec = ATOM_buffers[k].get() + off;
    // The memory is uninitialised, or holds old records after the table was emptied, so the empty
    // property list has to be written explicitly.
    set_record_props(rec, 0);
    std::memcpy(rec + 4, name, static_cast<size_t>(len));
    rec[4 + len] = '\0';
    // Four bytes of properties, the name and its NUL, rounded up to a multiple of 4: a name of 1
    // character at offset 0 puts the next record at 8, a name of 4 puts it at 12.
    ATOM_buffill[k] = (off + len + 5 + 3) & ~3;
    // The top byte 1 marks an atom, followed by buffer number and offset. In an empty table the
    // first atom is 0x01000000, and if its name has one character the second is 0x01000008.
    Term atom = 0x01000000 + (k << 16) + off;
    index.emplace(std::string_view(rec + 4, static_cast<size_t>(len)), atom);
    return atom;
}

// Gives a printable string for any term without ending the run. An atom's name points into its
// buffer and holds until the table is emptied; a float's text is in one static buffer that the
// next float overwrites, so two floats cannot be arguments of the same print call.
const char* AtomValue(Term t)
{
    static char avcbuf[64];
    if (t == 0) return "_";
    if (is_float(t)) {
        std::snprintf(avcbuf, sizeof avcbuf, "%e", FloatValue(t));
        return avcbuf;
    }
    if (!is_atom(t)) return "?????";
    const char* rec = atom_record(t);
    if (!rec) {
        InternalError("Internal error (illegal atom '%lx').\n",
                    static_cast<unsigned long>(static_cast<std::uint32_t>(t)));
        return "??";
    }
    ++ATOM_tscount;
    return rec + 4;
}

// Returns the live list, not a copy, and 0 for a non-atom or an illegal atom, where
// GetAtomProperty would stop at the illegal one.
Term AtomPropertiesList(Term t)
{
    if (!is_atom(t)) return 0;
    const char* rec = atom_record(t);
    return rec ? record_props(rec) : 0;
}

// Grows with each call that sets or removes a property, even if nothing changes in the end, and
// when the table is emptied. A result computed from properties can be kept with the epoch of its
// making and reused while the two agree.
std::uint64_t AtomPropertyEpoch = 0;

// Properties are a list of one-argument compounds key(value), with at most one entry per key. The
// value is stored as passed, without a copy, so it belongs to the atom afterwards.
void SetAtomProperty(Term atom, Term key, Term value)
{
    ++AtomPropertyEpoch;
    char* rec = legal_record(atom, "illegal atom");
    Term props = record_props(rec);
    for (Term l = props; l; l = ListTail(l)) {
        Term entry = ListFirst(l);
        if (CompoundName(entry) == key) {
            // The old value is detached and freed before the new one goes in, so a value obtained
            // earlier from GetAtomProperty for this key must not be used after this call.
            FreeAtomic(ConsumeCompoundArg(entry, 1));
            SetCompoundArg(entry, 1, value);
            return;
        }
    }
    // The head is written back because appending to an empty list yields a new one.
    set_record_props(rec, AppendLast(props, MakeCompound1(key, value)));
}

// The result is the stored value itself and stays owned by the atom. A result of 0 means a
// non-atom, no such property, or a property whose value is 0.
Term GetAtomProperty(Term t, Term key)
{
    if (!is_atom(t)) return 0;
    char* rec = legal_record(t, "illegal atom) (GetAtomProp");
    for (Term l = record_props(rec); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == key) return CompoundArg1(ListFirst(l));
    return 0;
}

void RemoveAtomProperty(Term atom, Term key)
{
    ++AtomPropertyEpoch;
    char* rec = legal_record(atom, "illegal atom");
    Term props = record_props(rec);
    for (Term l = props; l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == key) {
            // Cutting the first entry changes the head, so the record must be updated. The loop
            // ends here because l is no longer part of the list.
            set_record_props(rec, CutFromList(props, l));
            return;
        }
}

// The class derived from the type is the property key, so an atom can be an operator once per
// class: "-" is infix with priority 500 and prefix with 499. Declaring it again in the same class
// replaces the earlier entry.
void SetOperator(Term atom, Term type, int priority)
{
    Term cls = (type == OP_FX || type == OP_FY)   ? OP_PREFIX
               : (type == OP_XF || type == OP_YF) ? OP_POSTFIX
                                                  : OP_INFIX;
    SetAtomProperty(atom, cls, MakeCompound3(atom, cls, type, NewInteger(priority)));
    if (!ListMember(OperatorList, atom)) OperatorList = AppendLast(OperatorList, atom);
}

// Looks up one class of operator for t. On failure it returns 0 and leaves *type and *priority
// untouched; either pointer may be null. The entry returned is the stored one and must not be
// freed.
Term GetOperator(Term t, Term opclass, Term* type, int* priority)
{
    Term entry = GetAtomProperty(t, opclass);
    if (entry == 0 || !is_compound(entry)) return 0;
    if (type) *type = CompoundArg2(entry);
    if (priority) *priority = IntegerValue(CompoundArgN(entry, 3));
    return entry;
}

// Starts from an empty table, which makes the predefined atoms get the same words each time.
// InitAtoms1 alone adds to whatever the table already holds.
void InitAtoms()
{
    empty_atom_table();
    InitAtoms1();
}

namespace {

// One name and up to two variables that receive its atom; null slots are skipped. The repeated
// "sin" and "cos" entries find the atoms made earlier and only raise ATOM_stcount.
struct Predefined {
    const char* name;
    Term* globals[2];
};

// Created in this order; the words of later atoms depend on it.
const Predefined predefined[] = {
    {"(", {&A_RBRA}},
    {")", {&A_RCET}},
    {"{", {&A_FBRA}},
    {"}", {&A_FCET}},
    {"[", {&A_QBRA}},
    {"]", {&A_QCET}},
    {"{}", {&A_FBRACET}},
    {"[]", {&A_QBRACET}},
    {".", {&A_POINT}},
    {",", {&A_COMMA, &OPR_COMMA}},
    {";", {&A_SECO, &OPR_SECO}},
    {"'", {&A_QUOTE}},
    {"`", {&A_RQUOTE}},
    {"\"", {&A_DQUOTE}},
    {"$", {&OPR_DOLLAR}},
    {"i", {&A_I}},
    {"lorentz", {&A_LORENTZ}},
    {"mterm", {&A_MTERM}},
    {"alg1", {&A_ALG1}},
    {"alg2", {&A_ALG2}},
    {"delta", {&A_DELTA}},
    {"gamma", {&A_GAMMA}},
    {"gamma5", {&A_GAMMA5}},
    {"(1+gamma5)/2", {&A_GAMMAP}},
    {"(1-gamma5)/2", {&A_GAMMAM}},
    {"moment", {&A_MOMENT}},
    {"where", {&OPR_WHERE}},
    {"Sqrt2", {&A_SQRT2}},
    {"sqrt", {&A_SQRT}},
    {"Curt", {&A_CURT}},
    {"cos", {&A_COS}},
    {"sin", {&A_SIN}},
    {"fabs", {&A_FABS}},
    {"cc", {&A_CC}},
    {"grasman", {&A_GRASS}},
    {"anti", {&A_ANTI}},
    {"anti2", {&A_ANTI2}},
    {"G", {&A_GLUON}},
    {"GG", {&A_GG}},
    {"dfdfc", {&A_DFDFC}},
    {"_vac_exp_val_", {&A_VEV}},
    {"OrthMatrix", {&A_ORTH_MATR}},
    {"HermMatrix", {&A_HERM_MATR}},
    {"CompHEP name", {&A_CHNAME}},
    {"texname", {&A_TEXNAME}},
    {"texlength", {&A_TEXLENGTH}},
    {"em_charge", {&A_EM_CHARGE}},
    {"cspinor", {&A_CSPINOR}},
    {"_set_angle_", {&A_SET_ANGLE}},
    {"trig_func", {&A_TRIG_FU}},
    {"infinitesimal", {&A_INFINITESIMAL}},
    {"__dummy__parameter__", {&A_DUMMY_PRM}},
    {"keep_lets", {&A_KEEP_LETS}},
    {"brst_transform", {&A_BRST_TRANSF}},
    {"brsti_transform", {&A_BRSTI_TRANSF}},
    {"__moment__start__", {&A_MOMENT_S}},
    {"__deriv__start__", {&A_DERIV_S}},
    {"__moment__end__", {&A_MOMENT_E}},
    {"epsv", {&A_EPS_V}},
    {"fx", {&OP_FX}},
    {"fy", {&OP_FY}},
    {"xf", {&OP_XF}},
    {"yf", {&OP_YF}},
    {"xfx", {&OP_XFX}},
    {"yfx", {&OP_YFX}},
    {"xfy", {&OP_XFY}},
    {"infix", {&OP_INFIX}},
    {"prefix", {&OP_PREFIX}},
    {"postfix", {&OP_POSTFIX}},
    {"left", {&A_LEFT}},
    {"right", {&A_RIGHT}},
    {"color", {&A_COLOR}},
    {"split_color", {&A_S_COLOR}},
    {"__color_lambda__", {&A_COLOR_LAMBDA}},
    {"__color_stru_cont__", {&A_COLOR_F}},
    {"__color_stru_symm__", {&A_COLOR_D}},
    {"__color_eps__", {&A_COLOR_EPS}},
    {"gauge", {&A_GAUGE}},
    {"ghost", {&A_GHOST}},
    {"end", {&A_END}},
    {"type", {&PROP_TYPE}},
    {"indices", {&PROP_INDEX}},
    {"+", {&OPR_PLUS}},
    {"-", {&OPR_MINUS}},
    {"*", {&OPR_MLT}},
    {"/", {&OPR_DIV}},
    {"**", {&OPR_POW}},
    {"^", {&OPR_CARET}},
    {"=", {&OPR_EQSIGN}},
    {"==", {&OPR_EQEQSIGN}},
    {":", {&OPR_COLON}},
    {"_", {&OPR_USCORE}},
    {"->", {&OPR_RARROW}},
    {"parameter", {&OPR_PARAMETER}},
    {"particle", {&OPR_PARTICLE}},
    {"field", {&OPR_FIELD}},
    {"group", {&OPR_GROUP}},
    {"repres", {&OPR_REPRES}},
    {"read", {&OPR_READ}},
    {"edit", {&OPR_EDIT}},
    {"scalar", {&OPR_SCALAR}},
    {"vector", {&OPR_VECTOR}},
    {"spinor", {&OPR_SPINOR}},
    {"spinor3", {&OPR_SPINOR3}},
    {"tensor", {&OPR_TENSOR}},
    {"let", {&OPR_LET}},
    {"lterm", {&OPR_LTERM}},
    {"mass", {&OPR_MASS}},
    {"width", {&OPR_WIDTH}},
    {"model", {&OPR_MODEL}},
    {"clear", {&OPR_CLEAR}},
    {"special", {&OPR_SPECIAL}},
    {"wild", {&OPR_WILD}},
    {"function", {&OPR_FUNCTION}},
    {"alias", {&OPR_ALIAS}},
    {"use", {&OPR_USE}},
    {"coeff", {&OPR_COEFF}},
    {"keys", {&OPR_KEYS}},
    {"do_if", {&OPR_DOIF}},
    {"do_else_if", {&OPR_DOELSEIF}},
    {"do_else", {&OPR_DOELSE}},
    {"end_if", {&OPR_ENDIF}},
    {"option", {&OPR_OPTION}},
    {"class", {&OPR_CLASS}},
    {"in", {&OPR_IN}},
    {"sin", {nullptr}},
    {"cos", {nullptr}},
    {"tan", {&A_TAN}},
    {"asin", {&A_ASIN}},
    {"acos", {&A_ACOS}},
    {"atan", {&A_ATAN}},
    {"atan2", {&A_ATAN2}},
    {"exp", {&A_EXP}},
    {"log", {&A_LOG}},
    {"if", {&A_IF}},
    {"external_func", {&A_EXT_FUNC}},
    {"Feynart", {&A_FANUM}},
};

struct OpDecl {
    const char* names;  // blank-separated, declared left to right
    Term* type;
    int priority;
};

// Cuts the string at blanks, so "+ -" declares "+" and then "-" with the same type and priority.
// Names must be separated by exactly one blank: a second one would give a length of 0, which
// NewAtom takes as the whole rest of the string.
void declare(const char* names, Term type, int priority)
{
    const char* p = names;
    while (*p) {
        const char* e = std::strchr(p, ' ');
        int len = e ? static_cast<int>(e - p) : static_cast<int>(std::strlen(p));
        SetOperator(NewAtom(p, len), type, priority);
        if (!e) break;
        p = e + 1;
    }
}

}  // namespace

void InitAtoms1()
{
    // This loop has to come first: the operator types, the property keys and the class atoms used
    // below get their values here.
    for (const Predefined& p : predefined) {
        Term a = NewAtom(p.name, 0);
        for (Term* g : p.globals)
            if (g) *g = a;
    }

    // Keep in this order: it is the order of OperatorList.
    const OpDecl ops[] = {
        {"$", &OP_FX, 10},
        {"+ -", &OP_YFX, 500},
        {"* /", &OP_YFX, 400},
        {"-", &OP_FX, 499},
        {"^ _", &OP_XFY, 200},
        {"**", &OP_XFX, 100},
        {",", &OP_XFY, 1100},
        {";", &OP_XFY, 1200},
        {"= == ->", &OP_XFY, 700},
        {":", &OP_XFX, 600},
        {"parameter particle field group repres read edit", &OP_FX, 1250},
        {"scalar vector spinor tensor spinor3", &OP_FX, 1150},
        {"let alias lterm", &OP_FX, 1275},
        {"where", &OP_XFX, 1225},
        {"mass width texname atexname echarge fullname", &OP_FX, 800},
        {"model clear special", &OP_FX, 1250},
        {"wild", &OP_FX, 800},
        {"use eval transform prtcformat prtcproperty brst_transform brsti_transform angle "
         "infinitesimal coeff keys do_if do_else_if option keep_lets opt_lets class",
         &OP_FX, 1250},
        {"in", &OP_XFY, 2500},
    };
    for (const OpDecl& d : ops) declare(d.names, *d.type, d.priority);

    // Each of these two atoms carries itself as the value of its color property.
    SetAtomProperty(A_COLOR_LAMBDA, A_COLOR, A_COLOR_LAMBDA);
    SetAtomProperty(A_COLOR_F, A_COLOR, A_COLOR_F);

    // The vacuum expectation value is a pseudo-particle of its own.
    SetAtomProperty(A_VEV, A_ANTI, A_VEV);
    // Only arguments 1, 2, 4 and 8 are filled in here. The first two are both the atom itself, in
    // line with its being its own anti-particle.
    Term rec = MakeCompound(OPR_PARTICLE, 8);
    SetCompoundArg(rec, 1, A_VEV);
    SetCompoundArg(rec, 2, A_VEV);
    SetCompoundArg(rec, 4, NewInteger(0));
    SetCompoundArg(rec, 8, OPR_MLT);
    SetAtomProperty(A_VEV, PROP_TYPE, rec);
}
