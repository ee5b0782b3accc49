// The LaTeX vertex table lgrngN.tex: one row of a two-column tabular per
// vertex, the fields with named indices and the vertex coefficient as a
// formula, long formulas broken into lines and long tables split.
#include "writers/writers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

namespace {

// ---- index names ----------------------------------------------------------------------

enum class IdxClass { Unknown, Lorentz, Spinor, Group };

const char* const kGreek[] = {"\\mu",    "\\nu",    "\\rho",   "\\sigma",       "\\lambda",
                              "\\tau",   "\\pi",    "\\theta", "\\varepsilon", "\\eta"};
constexpr int kGreekCount = 10;
constexpr int kSpinorLetters = 15;  // a .. o, so that they never meet the group letters
constexpr int kGroupLetters = 11;   // p .. z

// The names given so far in one row. A row's names are shared by its
// particles and common structures; each monomial names its own summed
// indices on a copy.
struct Names {
    std::map<int, std::string> name;
    std::map<int, IdxClass> cls;
    int greek = 0, spinor = 0, group = 0;

    bool has(int idx) const { return name.count(idx) != 0; }
    IdxClass class_of(int idx) const
    {
        auto it = cls.find(idx);
        return it == cls.end() ? IdxClass::Unknown : it->second;
    }
    const std::string& operator[](int idx) { return name[idx]; }

    // The next free name of a class. Past the ten Greek names (and the
    // letters) come numbered ones, braced so that they stand as one symbol
    // in a sub- or superscript.
    void give(int idx, IdxClass c)
    {
        char buf[32];
        if (c == IdxClass::Lorentz) {
            int k = greek++;
            if (k < kGreekCount)
                name[idx] = kGreek[k];
            else {
                std::snprintf(buf, sizeof buf, "{\\mu_{%d}}", k + 1);
                name[idx] = buf;
            }
        } else if (c == IdxClass::Spinor) {
            int k = spinor++;
            if (k < kSpinorLetters)
                name[idx] = std::string(1, static_cast<char>('a' + k));
            else {
                std::snprintf(buf, sizeof buf, "{a_{%d}}", k + 1);
                name[idx] = buf;
            }
        } else {
            c = IdxClass::Group;
            int k = group++;
            if (k < kGroupLetters)
                name[idx] = std::string(1, static_cast<char>('p' + k));
            else {
                std::snprintf(buf, sizeof buf, "{p_{%d}}", k + 1);
                name[idx] = buf;
            }
        }
        cls[idx] = c;
    }
};

// ---- structures ----------------------------------------------------------------------------

enum class SKind { Moment, Gamma, Gamma5, ProjP, ProjM, Delta, Epsv, Lambda, ColorF, ColorD, ColorEps, Other, Bad };

// Index numbers of a structure's index List; false if it is not a List of
// Integers.
bool index_numbers(Term list, std::vector<int>* out)
{
    if (list && !is_list(list))
        return false;
    for (Term l = list; l; l = ListTail(l)) {
        if (!is_integer(ListFirst(l)))
            return false;
        out->push_back(IntegerValue(ListFirst(l)));
    }
    return true;
}

SKind struct_kind(Term s)
{
    if (!is_compound(s) || CompoundArity(s) != 2)
        return SKind::Bad;
    if (CompoundName(s) == A_MOMENT)
        return is_integer(CompoundArg1(s)) ? SKind::Moment : SKind::Bad;
    if (CompoundName(s) != OPR_SPECIAL || !is_atom(CompoundArg1(s)))
        return SKind::Bad;
    Term n = CompoundArg1(s);
    if (n == A_GAMMA)
        return SKind::Gamma;
    if (n == A_GAMMA5)
        return SKind::Gamma5;
    if (n == A_GAMMAP)
        return SKind::ProjP;
    if (n == A_GAMMAM)
        return SKind::ProjM;
    if (n == A_DELTA)
        return SKind::Delta;
    if (n == A_EPS_V)
        return SKind::Epsv;
    Term c = GetAtomProperty(n, A_COLOR);
    if (c == A_COLOR_LAMBDA)
        return SKind::Lambda;
    if (c == A_COLOR_F)
        return SKind::ColorF;
    if (c == A_COLOR_D)
        return SKind::ColorD;
    if (c == A_COLOR_EPS)
        return SKind::ColorEps;
    return SKind::Other;
}

// What the k-th index slot of a structure is; Unknown for the two slots of
// a delta, which take the kind of the other index.
IdxClass slot_class(Term s, SKind k, int slot)
{
    switch (k) {
    case SKind::Moment:
    case SKind::Epsv:
        return IdxClass::Lorentz;
    case SKind::Gamma:
        return slot < 2 ? IdxClass::Spinor : IdxClass::Lorentz;
    case SKind::Gamma5:
    case SKind::ProjP:
    case SKind::ProjM:
        return IdxClass::Spinor;
    case SKind::Delta:
        return IdxClass::Unknown;
    case SKind::Other: {
        // A user special's slots follow its declaration.
        Term decl = GetAtomProperty(CompoundArg1(s), PROP_INDEX);
        for (int j = 0; decl && is_list(decl); decl = ListTail(decl), ++j) {
            if (j != slot)
                continue;
            Term e = ListFirst(decl);
            Term r = is_compound(e) ? CompoundArg1(e) : 0;
            if (is_compound(r) && CompoundName(r) == A_LORENTZ && CompoundArity(r) == 2) {
                bool vec = IntegerValue(CompoundArg1(r)) == 2 && IntegerValue(CompoundArg2(r)) == 2;
                return vec ? IdxClass::Lorentz : IdxClass::Spinor;
            }
            return IdxClass::Group;
        }
        return IdxClass::Group;
    }
    default:
        return IdxClass::Group;
    }
}

// Classes of the indices not yet named, from every slot they fill in the
// given structure lists: a summed index gets a Greek name when it is a
// Lorentz index, wherever it first appears.
std::map<int, IdxClass> classify(const Names& names, const std::vector<Term>& lists)
{
    std::map<int, IdxClass> cls;
    struct Slot {
        int idx;
        IdxClass c;
        int other;  // a delta's other index, else 0
    };
    std::vector<Slot> slots;
    for (Term list : lists)
        for (Term l = list; l; l = ListTail(l)) {
            Term s = ListFirst(l);
            SKind k = struct_kind(s);
            std::vector<int> ix;
            if (k == SKind::Bad || !index_numbers(CompoundArg2(s), &ix))
                continue;
            for (int j = 0; j < static_cast<int>(ix.size()); ++j) {
                int other = k == SKind::Delta && ix.size() == 2 ? ix[1 - j] : 0;
                slots.push_back({ix[j], slot_class(s, k, j), other});
            }
        }
    auto known = [&](int idx) {
        if (names.has(idx))
            return names.class_of(idx);
        auto it = cls.find(idx);
        return it == cls.end() ? IdxClass::Unknown : it->second;
    };
    for (const Slot& s : slots)
        if (!names.has(s.idx) && s.c != IdxClass::Unknown && known(s.idx) == IdxClass::Unknown)
            cls[s.idx] = s.c;
    // Deltas pass the kind along their chains.
    for (bool changed = true; changed;) {
        changed = false;
        for (const Slot& s : slots)
            if (s.c == IdxClass::Unknown && s.other && !names.has(s.idx) && known(s.idx) == IdxClass::Unknown &&
                known(s.other) != IdxClass::Unknown) {
                cls[s.idx] = known(s.other);
                changed = true;
            }
    }
    return cls;
}

// Names the indices of the given lists not named yet, in order of
// appearance, with the classes their slots in the context lists give.
void name_new(Names& names, const std::vector<Term>& lists, const std::vector<Term>& context)
{
    std::map<int, IdxClass> cls = classify(names, context);
    for (Term list : lists)
        for (Term l = list; l; l = ListTail(l)) {
            Term s = ListFirst(l);
            std::vector<int> ix;
            if (struct_kind(s) == SKind::Bad || !index_numbers(CompoundArg2(s), &ix))
                continue;
            for (int idx : ix)
                if (!names.has(idx)) {
                    auto it = cls.find(idx);
                    names.give(idx, it == cls.end() ? IdxClass::Group : it->second);
                }
        }
}

// ---- texts -----------------------------------------------------------------------------------

}  // namespace

std::string tex_escape(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        switch (*s) {
        case '_': out += "\\_"; break;
        case '&': out += "\\&"; break;
        case '%': out += "\\%"; break;
        case '#': out += "\\#"; break;
        case '$': out += "\\$"; break;
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        case '^': out += "\\mbox{\\textasciicircum}"; break;
        case '~': out += "\\mbox{\\textasciitilde}"; break;
        case '\\': out += "\\backslash "; break;
        default: out += *s;
        }
    }
    return out;
}

namespace {

// The texname property (LaTeX as the user wrote it), else the escaped name.
std::string tex_name(Term a)
{
    Term t = GetAtomProperty(a, A_TEXNAME);
    return is_atom(t) ? std::string(AtomValue(t)) : tex_escape(AtomValue(a));
}

// Table state: the lines of the current tabular and its rows.
struct Table {
    FILE* f;
    int lines = 0;
    int rows = 0;
};

const char kHead[] =
    "\\begin{tabular}{|l|l|} \\hline\n"
    "Fields in the vertex & Variational derivative of Lagrangian by fields \\\\ \\hline\n";
const char kSplit[] = "\\\\ \\hline\n\\end{tabular}\n\n";
const char kEnd[] = "\\\\ \\hline\n\\end{tabular}\n";
const char kRowSep[] = "\\\\[2mm]\n";
const char kBreak[] = "$ \\\\[2mm]\n  & $";

// One row being written, with the width units of line breaking.
struct Row {
    std::string s;
    int width = 0;
    int lines = 1;
    // A TeX name that ends in a control word (\alpha) would swallow the
    // letters of a structure written next to it: a blank ends it.
    void guard()
    {
        size_t k = s.size();
        while (k > 0 && std::isalpha(static_cast<unsigned char>(s[k - 1])))
            --k;
        if (k < s.size() && k > 0 && s[k - 1] == '\\')
            s += ' ';
    }
    void integer(long n, const char* fmt)
    {
        char buf[32];
        int len = std::snprintf(buf, sizeof buf, fmt, n);
        s += buf;
        width += len;
    }
};

int param_width(Term p)
{
    Term l = GetAtomProperty(p, A_TEXLENGTH);
    return is_integer(l) ? 2 * IntegerValue(l) : 2;
}

void wrt_param(Row& o, Term p)
{
    o.s += " " + tex_name(p);
    o.width += param_width(p);
}

// The numeric factor n/d.
void wrt_cnf(Row& o, Term f)
{
    long n = is_compound(f) ? a2_num(f) : 1, d = is_compound(f) ? a2_den(f) : 1;
    if (d == 1 && n == 1)
        return;
    if (d == 1 && n == -1) {
        o.s += "-";
        return;
    }
    if (d == 1) {
        o.integer(n, "%ld");
        return;
    }
    if (n < 0)
        o.s += "-";
    o.s += "\\frac{";
    o.integer(n < 0 ? -n : n, "%ld");
    o.s += "}{";
    o.integer(d, "%ld");
    o.s += "}";
}

const char* dot() { return TEX_set_dot ? " \\cdot" : ""; }

// One parameter power of a product; negative powers are written negated.
void csf_item(Row& o, Term e, bool denominator)
{
    Term p = CompoundArg1(e);
    int pw = IntegerValue(CompoundArg2(e));
    if (denominator)
        pw = -pw;
    if (p == A_SQRT2) {
        o.s += "\\sqrt{2}";
        o.width += 2;
        return;
    }
    wrt_param(o, p);
    if (pw > 1) {
        o.s += "{}^";
        o.integer(pw, "%ld");
        o.s += " ";
    }
}

// The parameter powers, a fraction when some are negative.
void wrt_csf(Row& o, Term params)
{
    bool negative = false;
    for (Term l = params; l; l = ListTail(l))
        if (IntegerValue(CompoundArg2(ListFirst(l))) < 0)
            negative = true;
    auto side = [&](bool den) {
        bool first = true;
        for (Term l = params; l; l = ListTail(l)) {
            Term e = ListFirst(l);
            if ((IntegerValue(CompoundArg2(e)) < 0) != den)
                continue;
            if (!first)
                o.s += dot();
            first = false;
            csf_item(o, e, den);
        }
        return !first;
    };
    if (!negative) {
        side(false);
        return;
    }
    o.s += "\\frac{";
    if (!side(false))
        o.s += "1";
    o.s += "}{";
    side(true);
    o.s += "}";
}

// Reports of a structure that cannot be written, by where it stands.
struct StructErrors {
    bool common;
    Term vertex;   // for the common-structure dump
    Term monomial; // for the monomial dump
};

void dump_common(Term v)
{
    WriteTerm(a2_particles(v));
    std::printf("\n");
    WriteTerm(CompoundArgN(v, 4));
    std::printf("\n");
    int k = 0;
    for (Term l = a2_monomials(v); l && k < 2; l = ListTail(l), ++k) {
        WriteTerm(ListFirst(l));
        std::printf("\n");
    }
}

void struct_error(const StructErrors& e, const char* common_text, const char* mono_text)
{
    InternalError("%s\n", e.common ? common_text : mono_text);
}

void moment_error(const StructErrors& e)
{
    if (e.common) {
        InternalError("Internal error twl4m.\n");
        return;
    }
    InternalError("Internal error twl3m.\n");
    WriteTerm(a2_particles(e.vertex));
    std::printf("\n");
    WriteTerm(e.monomial);
    std::printf("\n");
}

// One structure; a malformed one is reported and left out.
void write_struct(Row& o, Term s, Names& nm, const StructErrors& err)
{
    o.guard();
    SKind k = struct_kind(s);
    std::vector<int> ix;
    if (k == SKind::Bad || !index_numbers(CompoundArg2(s), &ix)) {
        if (is_compound(s) && CompoundName(s) == A_MOMENT) {
            moment_error(err);
        } else if (err.common) {
            InternalError("Internal error twl4s.\n");
            dump_common(err.vertex);
        } else {
            InternalError("Internal error twl3s.\n");
        }
        return;
    }
    auto n = [&](int j) -> const std::string& { return nm[ix[j]]; };
    size_t count = ix.size();
    char buf[64];
    switch (k) {
    case SKind::Moment:
        if (count != 1) {
            moment_error(err);
            return;
        }
        std::snprintf(buf, sizeof buf, "p_%ld^", static_cast<long>(IntegerValue(CompoundArg1(s))));
        o.s += buf + n(0) + " ";
        o.width += 1;
        return;
    case SKind::Gamma:
        if (count != 3) {
            struct_error(err, "Internal error twl4g.", "Internal error twl3g.");
            return;
        }
        if (nm.class_of(ix[2]) != IdxClass::Lorentz) {
            struct_error(err, "Internal error twl4gv.", "Internal error twl3gv.");
            return;
        }
        o.s += "\\gamma_{" + n(0) + " " + n(1) + "}^" + n(2) + " ";
        o.width += 2;
        return;
    case SKind::Gamma5:
    case SKind::ProjP:
    case SKind::ProjM:
        if (count != 2) {
            struct_error(err, "Internal error twl4g5.", "Internal error twl3g5.");
            return;
        }
        if (k == SKind::Gamma5) {
            o.s += "\\gamma_{" + n(0) + " " + n(1) + "}^5 ";
            o.width += 2;
        } else {
            o.s += std::string(k == SKind::ProjP ? "(1+" : "(1-") + "\\gamma^5)_{" + n(0) + " " + n(1) + "} ";
            o.width += 6;
        }
        return;
    case SKind::Delta:
        if (count != 2) {
            struct_error(err, "Internal error (twl4d).", "Internal error (twl3d).");
            return;
        }
        if (nm.class_of(ix[0]) == IdxClass::Lorentz && nm.class_of(ix[1]) == IdxClass::Lorentz)
            o.s += "g^{" + n(0) + " " + n(1) + "} ";
        else
            o.s += "\\delta_{" + n(0) + " " + n(1) + "} ";
        o.width += 2;
        return;
    case SKind::Epsv:
        if (count != 4)
            break;
        o.s += "\\varepsilon_{" + n(0) + " " + n(1) + " " + n(2) + " " + n(3) + "} ";
        o.width += 3;
        return;
    case SKind::Lambda:
        if (count != 3)
            break;
        o.s += "\\lambda_{" + n(0) + " " + n(1) + "}^" + n(2) + " ";
        o.width += err.common ? 2 : 0;
        return;
    case SKind::ColorF:
    case SKind::ColorD:
    case SKind::ColorEps:
        if (count != 3)
            break;
        o.s += std::string(k == SKind::ColorF ? "f" : k == SKind::ColorD ? "d" : "\\varepsilon") + "_{" + n(0) + " " +
               n(1) + " " + n(2) + "} ";
        o.width += 3;
        return;
    default:
        break;
    }
    // A user special, or a known one with an index count of its own.
    o.s += tex_name(CompoundArg1(s)) + "_{";
    for (size_t j = 0; j < count; ++j)
        o.s += n(static_cast<int>(j)) + " ";
    o.s += "} ";
    o.width += static_cast<int>(count);
}

// ---- the particle column ------------------------------------------------------------------

// Names the particles' indices; false (after the report) when their
// numbering is not the normal one.
bool particle_column(Term v, Names& nm, std::string* out)
{
    int expected = 1;
    std::string s;
    for (Term l = a2_particles(v); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term p = CompoundArg1(e), k = CompoundArg2(e);
        std::vector<int> ix;
        if (!is_compound(k) || CompoundArity(k) != 1 || !index_numbers(CompoundArg1(k), &ix)) {
            InternalError("Internal error (twl1).\n");
            return false;
        }
        Term kind = CompoundName(k);
        // The classes of the slots, a group index after the Lorentz ones.
        std::vector<IdxClass> slots;
        const char* too_many = "Internal error (twl2sc).";
        if (kind == OPR_VECTOR) {
            slots = {IdxClass::Lorentz};
            too_many = "Internal error (twl2v).";
        } else if (kind == OPR_SPINOR) {
            slots = {IdxClass::Spinor};
            too_many = "Internal error (twl2sp).";
        } else if (kind == OPR_SPINOR3) {
            slots = {IdxClass::Spinor, IdxClass::Lorentz};
            too_many = "Internal error (twl2sp).";
        } else if (kind == OPR_TENSOR) {
            slots = {IdxClass::Lorentz, IdxClass::Lorentz};
            too_many = "Internal error (twl2t).";
        }
        slots.push_back(IdxClass::Group);
        if (ix.size() > slots.size()) {
            InternalError("%s\n", too_many);
            return false;
        }
        const char* name = AtomValue(p);
        Term tex = GetAtomProperty(p, A_TEXNAME);
        if (is_atom(tex))
            s += std::string("$") + AtomValue(tex) + "{}_{";
        else if (name[0] == '~')
            s += "\\~{}${" + tex_escape(name + 1) + "}_{";
        else
            s += "${" + tex_escape(name) + "}_{";
        for (size_t j = 0; j < ix.size(); ++j) {
            if (ix[j] != expected) {
                InternalError("Internal error (twl1).\n");
                return false;
            }
            ++expected;
            nm.give(ix[j], slots[j]);
            s += nm[ix[j]] + " ";
        }
        s += "}$ \\phantom{-} ";
    }
    *out = s;
    return true;
}

// ---- the formula ----------------------------------------------------------------------------

void split_table(Table& t, std::string& s)
{
    s += kSplit;
    s += kHead;
    t.lines = 0;
    t.rows = 0;
}

// A line break inside a row, or a new table when this one is full.
void break_line(Table& t, Row& o)
{
    if (t.lines + o.lines >= TEX_lines) {
        o.s += "$";
        split_table(t, o.s);
        o.s += " & $";
        o.lines = 1;
    } else {
        o.s += kBreak;
        ++o.lines;
    }
    o.width = 0;
}

void write_monomials(Table& t, Row& o, Term v, const Names& common_names)
{
    Term ms = a2_monomials(v);
    bool several = ListTail(ms) != 0;
    Term cp = CompoundArgN(v, 3);
    if (several)
        o.s += "\\big(";
    else if (TEX_set_dot && cp)
        o.s += "\\cdot ";
    bool first = true;
    for (Term l = ms; l; l = ListTail(l), first = false) {
        Term m = ListFirst(l);
        Term f = a2m_factor(m);
        long n = is_integer(f) ? IntegerValue(f) : (is_compound(f) ? a2_num(f) : 1);
        Term params = a2m_params(m), structs = a2m_structs(m);
        if (n == 1) {
            if (!first)
                o.s += "+";
        } else if (n == -1) {
            o.s += "-";
        } else {
            o.integer(n, first ? "%ld" : "%+ld");
        }
        if ((n == 1 || n == -1) && !params && !structs) {
            o.s += "1";
            o.width += 1;
        }
        for (Term p = params; p; p = ListTail(p)) {
            csf_item(o, ListFirst(p), false);
            if (TEX_set_dot && (ListTail(p) || structs))
                o.s += "\\cdot ";
        }
        Names nm = common_names;
        name_new(nm, {structs}, {CompoundArgN(v, 4), structs});
        StructErrors err{false, v, m};
        for (Term s = structs; s; s = ListTail(s))
            write_struct(o, ListFirst(s), nm, err);
        if (o.width >= TEX_spec_in_line && ListTail(l))
            break_line(t, o);
    }
    if (several)
        o.s += "\\big)";
}

// Index numbers of the common structures that must be numbered on from
// the particles' ones; false when one is not an Integer.
bool common_indices_ok(Term cs)
{
    for (Term l = cs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        std::vector<int> ix;
        if (is_compound(s) && CompoundArity(s) == 2 && !index_numbers(CompoundArg2(s), &ix))
            return false;
    }
    return true;
}

// One prepared vertex as a row; false when it was abandoned.
bool write_row(Table& t, Term v)
{
    Names nm;
    std::string cells;
    if (!particle_column(v, nm, &cells))
        return false;
    Row o;
    if (t.rows > 0) {
        if (t.lines >= TEX_lines)
            split_table(t, o.s);
        else
            o.s += kRowSep;
    }
    o.s += cells;
    o.s += " &\n\t$";
    o.width = 5;
    Term cf = CompoundArgN(v, 2), cp = CompoundArgN(v, 3), cs = CompoundArgN(v, 4);
    wrt_cnf(o, cf);
    wrt_csf(o, cp);
    if (!common_indices_ok(cs))
        InternalError("Internal error (twl4fct)\n");
    // The summed indices of the common structures are named first, so that
    // every monomial continues from them.
    std::vector<Term> context{cs};
    for (Term l = a2_monomials(v); l; l = ListTail(l))
        context.push_back(a2m_structs(ListFirst(l)));
    name_new(nm, {cs}, context);
    StructErrors err{true, v, 0};
    for (Term l = cs; l; l = ListTail(l))
        write_struct(o, ListFirst(l), nm, err);
    // A single monomial reduced to the factor 1 adds nothing to the
    // common part.
    Term ms = a2_monomials(v), m1 = ListFirst(ms);
    bool bare = !ListTail(ms) && !a2m_structs(m1) && !a2m_params(m1) && is_integer(a2m_factor(m1)) &&
                IntegerValue(a2m_factor(m1)) == 1;
    if (!bare) {
        write_monomials(t, o, v, nm);
    } else if (!cp && !cs) {
        // Nothing but a sign was written: the coefficient is then +-1.
        long n = is_compound(cf) ? a2_num(cf) : 1, d = is_compound(cf) ? a2_den(cf) : 1;
        if (d == 1 && (n == 1 || n == -1))
            o.s += "1";
    }
    o.s += "$";
    std::fputs(o.s.c_str(), t.f);
    t.lines += o.lines;
    ++t.rows;
    return true;
}

void write_lines(FILE* f, Term list)
{
    for (Term l = list; l && is_list(l); l = ListTail(l)) {
        Term e = ListFirst(l);
        if (is_atom(e))
            std::fputs(AtomValue(e), f);
        std::fputc('\n', f);
    }
}

}  // namespace

namespace {

void tex_row(Table& t, Term v)
{
    Term cf = CompoundArgN(v, 2);
    if (!a2_monomials(v) || (is_compound(cf) && a2_num(cf) == 0) || (is_integer(cf) && IntegerValue(cf) == 0))
        return;
    write_row(t, v);
}

}  // namespace

void tex_write_rows(Term prepared, FILE* f)
{
    Table t{f};
    std::fputs(kHead, f);
    for (Term l = prepared; l; l = ListTail(l))
        tex_row(t, ListFirst(l));
    std::fputs(kEnd, f);
}

void tex_write_lagr(Term vertices, FILE* f)
{
    write_lines(f, opTexBOF);
    int total = ListLength(vertices), k = 0;
    char progress[64];
    Alg1List keep;
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        ChangeList(l, 0);
        std::snprintf(progress, sizeof progress, "Writing lagrangian line %d of %d.\n", ++k, total);
        RegisterLine(progress);
        UnregisterLine();
        int n = ListLength(a2_particles(v));
        if ((n <= 2 && !write_all_vertices) || n > TEX_max_pno || !a2_monomials(v))
            continue;
        keep.add(v);
    }
    RemoveList(vertices);
    Table t{f};
    std::fputs(kHead, f);
    wrt_prepare_rows(keep.head, WriterMode::LaTeX, f == stdout, [&](Term v) { tex_row(t, v); });
    std::fputs(kEnd, f);
    write_lines(f, opTexEOF);
}

// Text (not math) with LaTeX's special characters escaped.
std::string tex_text_escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (std::strchr("_&%#${}", c)) {
            out += '\\';
            out += c;
        } else if (c == '^' || c == '~' || c == '\\') {
            out += c == '^' ? "\\textasciicircum{}" : c == '~' ? "\\textasciitilde{}" : "\\textbackslash{}";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The parameter and particle tables are one tabular each: one wider or
// taller than the page is scaled down to fit it. The vertex tables are
// split already and follow one another.
const char kDocumentHead[] =
    "\\documentclass[10pt]{article}\n"
    "\\usepackage{graphicx}\n"
    "\\setlength{\\textwidth}{17cm}\n"
    "\\setlength{\\textheight}{24cm}\n"
    "\\setlength{\\oddsidemargin}{-0.5cm}\n"
    "\\setlength{\\topmargin}{-1.5cm}\n"
    "\\newsavebox{\\mrvxbox}\n"
    "\\newcommand{\\mrvxtable}[1]{\\sbox{\\mrvxbox}{\\input{#1}}%\n"
    "  \\ifdim\\wd\\mrvxbox>\\textwidth\\sbox{\\mrvxbox}{\\resizebox{\\textwidth}{!}{\\usebox{\\mrvxbox}}}\\fi\n"
    "  \\ifdim\\dimexpr\\ht\\mrvxbox+\\dp\\mrvxbox\\relax>0.8\\textheight\n"
    "    \\sbox{\\mrvxbox}{\\resizebox*{!}{0.8\\textheight}{\\usebox{\\mrvxbox}}}\\fi\n"
    "  \\noindent\\usebox{\\mrvxbox}}\n"
    "\\begin{document}\n";

}  // namespace

void tex_write_document(int model)
{
    char name[64];
    std::snprintf(name, sizeof name, "model%d.tex", model);
    std::string path = OutputPath(name), tmp;
    FILE* f = wrt_open_temp(path, &tmp);
    if (!f)
        return;
    std::fputs(kDocumentHead, f);
    std::string title = ModelName.empty() ? "Model " + std::to_string(model) : ModelName;
    std::fprintf(f, "\\section*{%s: parameters}\n\\mrvxtable{vars%d.tex}\n\n", tex_text_escape(title).c_str(),
                 model);
    std::fprintf(f, "\\section*{Particles}\n\\mrvxtable{prtcls%d.tex}\n\n", model);
    // TexFileStart may have made the vertex table a document of its own.
    bool document = false;
    for (Term l = opTexBOF; l && is_list(l); l = ListTail(l))
        if (is_atom(ListFirst(l)) && (std::strstr(AtomValue(ListFirst(l)), "\\documentclass") ||
                                      std::strstr(AtomValue(ListFirst(l)), "\\begin{document}")))
            document = true;
    if (document)
        std::fprintf(f, "\\section*{Feynman rules}\nThe Feynman rules are the document lgrng%d.tex.\n\n", model);
    else
        std::fprintf(f, "\\section*{Feynman rules}\n\\input{lgrng%d.tex}\n\n", model);
    std::fputs("\\end{document}\n", f);
    wrt_close_temp(f, tmp, path);
}

void texWriteLagr(int model, Term vertices)
{
    char fname[64];
    std::snprintf(fname, sizeof fname, "lgrng%d.tex", model);
    std::string path = OutputPath(fname), tmp;
    FILE* f = wrt_open_temp(path, &tmp);
    if (!f) {
        RemoveList(vertices);
        return;
    }
    tex_write_lagr(vertices, f);
    wrt_close_temp(f, tmp, path);
    tex_write_document(model);
}
