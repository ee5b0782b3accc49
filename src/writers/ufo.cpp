#include "writers/writers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

// The Feynman rules as a UFO Python package modelN_ufo/.
//
// Mapping from the CompHEP row. A row of the vertex table is the
// coefficient of the Lagrangian in momentum space, the fields' momenta
// incoming (moment(N) = p_N); the UFO vertex is i times the variational
// derivative with all momenta incoming. Hence, for every vertex,
//     sum over (c, l) of coupling(c, l) * colour(c) * lorentz(l) = i * row,
// with P(mu, N) = p_N^mu, no sign change of momenta. The factor i is put
// into each coupling here (the MultByI step of the CompHEP table is not
// applied in this mode).
//
// Spinor and colour indices. A UFO vertex lists the fermion pair of
// psibar M psi as [antifermion, fermion] (the row's order) and writes the
// chain M with the ends' labels exchanged: psibar_1 gamma^mu P_L psi_2
// is Gamma(3,2,-1)*ProjM(-1,1). Each spinor index of a particle is
// therefore labelled by the position of the particle at the other end of
// its chain; summed indices are negative. A colour generator
// lambda[i, j, a] (i the antitriplet field's index, j the triplet's)
// becomes T(a, j, i): UFO's T(a, i, j) takes the triplet's index first.
//
// Python names. Particle and parameter names that are not identifiers are
// mapped: letters, digits and _ stay; + - ~ . become __plus__, __minus__,
// __tilde__, __dot__; any other character c becomes __xHH__ (its hex
// code); a leading digit or a Python keyword gets a leading _. Two names
// mapped to one get _2, _3, ... appended, with a warning.
//
// What the reader does with the package. MadGraph puts the folder on
// sys.path and imports each module by its own name (import particles,
// from object_library import ...), and runs write_param_card.py as a
// script in a copy of the folder: every module imports its siblings by
// absolute name, and __init__.py puts its own folder on sys.path, so the
// package also imports as a package. Particle names keep the model's
// names; MadGraph takes letters, digits and _ + - ~ . in them, any other
// character is written _ (with a warning). With standard PDG codes it
// renames the particles to its own names (e-, mu+, a, z, w+, g, h) and
// builds its multiparticles p, j, l+, l-, vl from codes 1-5, 21, 11-16:
// a particle without a code is named in a warning and gets one from
// 9000001 up, past every code the model gives.
//
// The SLHA inputs of MadGraph's own Standard Model. A parameter with the
// property ufo_input (SetProperty(GG, ufo_input, aS)) becomes internal and
// is computed from the input, which is written external:
//     aS    (SMINPUTS 3)  GG = 2*sqrt(aS)*sqrt(pi), aS = GG^2/(4 pi)
//     aEWM1 (SMINPUTS 1)  EE = 2*sqrt(aEW)*sqrt(pi), aEW = 1/aEWM1
//     Gf    (SMINPUTS 2)  SW^2 = 1/2 - sqrt(1/4 - pi aEW/(Sqrt2 Gf MZ^2)),
//                         that is Gf = pi aEW/(Sqrt2 MZ^2 SW^2 CW^2), the
//                         tree-level Fermi constant with MW = MZ CW; MZ is
//                         the mass of the particle with code 23 (MASS 23)
// (minus the root for a negative coupling, plus the inner root for
// SW^2 > 1/2). The value of the input is computed from the model's value,
// so the package holds the same numbers. Only a parameter given as a
// number can be inverted; one defined by an expression is kept with a
// warning. The aS parameter is the strong coupling that counts as QCD
// order; without one, a parameter named GG or gs, or commented "strong
// coupling", counts, and a model with coloured particles gets a warning.
//
// Gauges. gauge = [0, 1] (unitary and Feynman) when every massive vector
// has its Goldstone boson P.f (GoldstoneBoson) and a ghost P.c among the
// particles of the vertices; [0] otherwise.

namespace {

constexpr int kRecName = 1, kRecAnti = 2, kRecFull = 3, kRecSpin = 4, kRecMass = 5, kRecWidth = 6;

bool is_rec(Term r) { return is_compound(r) && CompoundName(r) == OPR_PARTICLE && CompoundArity(r) == 8; }
bool is_field_rec(Term r)
{
    return is_compound(r) && CompoundName(r) == OPR_FIELD && CompoundArity(r) == 2 && is_integer(CompoundArg2(r));
}
bool is_spec(Term s, Term name)
{
    return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArity(s) == 2 &&
           (!name || CompoundArg1(s) == name);
}
bool is_mom(Term s) { return is_compound(s) && CompoundName(s) == A_MOMENT && CompoundArity(s) == 2; }
int ival(Term t) { return is_integer(t) ? IntegerValue(t) : 0; }

// ---- Python names -----------------------------------------------------------------

const std::set<std::string>& py_reserved()
{
    static const std::set<std::string> r = {
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
        "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
        "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
        // names the generated expressions use
        "cmath", "complex", "abs", "math"};
    return r;
}

struct NameTable {
    const char* what;
    std::map<std::string, std::string> of;  // model name -> Python name
    std::set<std::string> used;
    std::string get(const std::string& raw)
    {
        auto it = of.find(raw);
        if (it != of.end())
            return it->second;
        std::string s;
        for (unsigned char c : raw) {
            if (std::isalnum(c) || c == '_')
                s += static_cast<char>(c);
            else if (c == '+')
                s += "__plus__";
            else if (c == '-')
                s += "__minus__";
            else if (c == '~')
                s += "__tilde__";
            else if (c == '.')
                s += "__dot__";
            else {
                char b[16];
                std::snprintf(b, sizeof b, "__x%02X__", c);
                s += b;
            }
        }
        if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])) || py_reserved().count(s))
            s = "_" + s;
        std::string base = s;
        for (int k = 2; used.count(s); ++k)
            s = base + "_" + std::to_string(k);
        if (s != base)
            std::printf("Warning: UFO output: %s name '%s' written as %s (%s is taken).\n", what, raw.c_str(),
                        s.c_str(), base.c_str());
        used.insert(s);
        of[raw] = s;
        return s;
    }
};

std::string py_str(const std::string& s)
{
    std::string r = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'')
            r += '\\';
        r += c;
    }
    return r + "'";
}

std::string num_text(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", v);
    std::string s = b;
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".";
    return s;
}

// ---- state of one run of the writer ------------------------------------------------

struct UfoParticle {
    Term atom;
    std::string py;      // Python name
    std::string name;    // the name written, one MadGraph takes
    int pdg = 0;
    int spin = 1;        // 2s+1; ghosts -1
    int color = 1;
    Term mass = 0, width = 0;
    long qn = 0, qd = 1;  // electric charge
    int ghost = 0;
    bool goldstone = false;
    Term parent = 0;  // a ghost's or Goldstone's particle
    Term anti = 0;  // the antiparticle's atom (itself when self-conjugate)
    std::string tex;
};

struct Writer {
    NameTable pnames{"particle", {}, {}};
    NameTable prmnames{"parameter", {}, {}};
    std::vector<UfoParticle> parts;
    std::map<Term, int> part_of;  // atom -> index into parts
    std::set<std::string> written;  // particle names written
    Term strong = 0;              // the parameter counted as QCD order
    std::set<std::string> order_names;  // orders named by ufo_order properties
    bool ok_expr = true;
    std::set<std::string>* deps = nullptr;  // parameters an expression names, when collected
    // Parameters computed from SLHA inputs (ufo_input), 0 when not mapped.
    Term in_as = 0, in_aew = 0, in_gf = 0;
    Term mz = 0;  // the Z mass, for Gf
    bool feynman = false;  // gauge = [0, 1]
};

std::string expr_py(Writer& w, const std::string& text);

// A parameter's Python name; an atom that is not a declared parameter
// but the text of an expression (the trigonometric step makes such
// factors, "(3-2*SW^2)") becomes that expression.
std::string prm_py(Writer& w, Term a)
{
    if (AtomValue(a)[0] == '(')
        return expr_py(w, AtomValue(a));
    return w.prmnames.get(AtomValue(a));
}

// A value of the model language as a Python expression; ok_expr false
// when a name or function has no Python counterpart.
std::string expr_py(Writer& w, const std::string& text)
{
    static const std::map<std::string, std::string> funcs = {
        {"sqrt", "cmath.sqrt"}, {"cos", "cmath.cos"},   {"sin", "cmath.sin"},   {"tan", "cmath.tan"},
        {"exp", "cmath.exp"},   {"log", "cmath.log"},   {"acos", "cmath.acos"}, {"asin", "cmath.asin"},
        {"atan", "cmath.atan"}, {"fabs", "abs"},        {"abs", "abs"}};
    std::string out;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '\'') {
            std::string id;
            if (c == '\'') {
                size_t e = text.find('\'', i + 1);
                if (e == std::string::npos)
                    e = n;
                id = text.substr(i + 1, e - i - 1);
                i = e + 1;
            } else {
                size_t b = i;
                while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                    ++i;
                id = text.substr(b, i - b);
            }
            size_t k = i;
            while (k < n && text[k] == ' ')
                ++k;
            if (k < n && text[k] == '(') {
                auto f = funcs.find(id);
                if (f == funcs.end()) {
                    w.ok_expr = false;
                    out += id;
                } else {
                    out += f->second;
                }
            } else if (id == "i") {
                out += "complex(0,1)";
            } else if (id == "Sqrt2") {
                out += "cmath.sqrt(2)";
            } else {
                Term a = NewAtom(id.c_str(), 0);
                if (!is_parameter(a))
                    w.ok_expr = false;
                out += w.prmnames.get(id);
                if (w.deps)
                    w.deps->insert(w.prmnames.get(id));
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            size_t b = i;
            while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
            // The term writer gives a Float the exponent D: 2.5D0.
            std::string num = text.substr(b, i - b);
            if (i < n && text[i] && std::strchr("eEdD", text[i])) {
                num += 'e';
                ++i;
                if (i < n && (text[i] == '+' || text[i] == '-'))
                    num += text[i++];
                while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
                    num += text[i++];
            }
            if (num.find_first_of(".eE") == std::string::npos)
                num += ".";
            out += num;
        } else if (c == '^') {
            out += "**";
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}


// ---- particles ---------------------------------------------------------------------

int colour_code(Term a)
{
    Term col = GetAtomProperty(a, A_COLOR);
    int fc = is_compound(col) ? ival(CompoundArg1(col)) : 0;
    return fc == 1 ? 3 : fc == 2 ? -3 : fc == 3 ? 8 : 1;
}

// PDG code from a particle-table column pdg or PDG, when the model gives one.
int given_pdg(Term a)
{
    long n = 0;
    return prtc_pdg(a, &n) ? static_cast<int>(n) : 0;
}

// The model's name with every character MadGraph does not take written _,
// made unique; a changed name is reported.
std::string reader_name(Writer& w, const std::string& raw)
{
    std::string s;
    for (unsigned char c : raw)
        s += std::isalnum(c) || (c && std::strchr("_+-~.", c)) ? static_cast<char>(c) : '_';
    if (s.empty())
        s = "_";
    std::string base = s;
    for (int k = 2; w.written.count(s); ++k)
        s = base + "_" + std::to_string(k);
    if (base != raw)
        std::printf("Warning: UFO output: particle name '%s' has characters MadGraph does not take; written as "
                    "'%s'.\n",
                    raw.c_str(), s.c_str());
    else if (s != raw)
        std::printf("Warning: UFO output: particle name '%s' written as '%s' ('%s' is taken).\n", raw.c_str(),
                    s.c_str(), raw.c_str());
    w.written.insert(s);
    return s;
}

void add_particle(Writer& w, const UfoParticle& p)
{
    if (w.part_of.count(p.atom))
        return;
    w.part_of[p.atom] = static_cast<int>(w.parts.size());
    w.parts.push_back(p);
    w.parts.back().py = w.pnames.get(AtomValue(p.atom));
    w.parts.back().name = reader_name(w, AtomValue(p.atom));
}

void collect_particles(Writer& w, Term vertices)
{
    int next_pdg = 9000001;
    std::set<int> taken;
    for (Term l = particles; l; l = ListTail(l))
        if (is_rec(ListFirst(l)))
            if (int c = given_pdg(CompoundArgN(ListFirst(l), kRecName)))
                taken.insert(std::abs(c));
    auto fresh = [&]() {
        while (taken.count(next_pdg))
            ++next_pdg;
        taken.insert(next_pdg);
        return next_pdg++;
    };
    for (Term l = particles; l; l = ListTail(l)) {
        Term r = ListFirst(l);
        if (!is_rec(r))
            continue;
        Term name = CompoundArgN(r, kRecName), anti = CompoundArgN(r, kRecAnti);
        if (is_atom(CompoundArgN(r, 7)) && std::strcmp(AtomValue(CompoundArgN(r, 7)), "*") == 0)
            continue;  // auxiliary fields have no UFO particle
        UfoParticle p;
        p.atom = name;
        p.pdg = given_pdg(name);
        if (!p.pdg) {
            p.pdg = fresh();
            std::printf("Warning: UFO output: particle %s has no PDG code (prtcproperty pdg); it is given %d.\n",
                        AtomValue(name), p.pdg);
        }
        p.spin = ival(CompoundArgN(r, kRecSpin)) + 1;
        p.color = colour_code(name);
        p.mass = CompoundArgN(r, kRecMass);
        p.width = CompoundArgN(r, kRecWidth);
        Term q = GetAtomProperty(name, A_EM_CHARGE);
        if (is_compound(q) && CompoundArity(q) == 2 && is_integer(CompoundArg1(q)) && is_integer(CompoundArg2(q))) {
            p.qn = IntegerValue(CompoundArg1(q));
            p.qd = IntegerValue(CompoundArg2(q));
        }
        Term tex = GetAtomProperty(name, NewAtom("texname", 0));
        // The TeX text itself: an atom's name, not its quoted printed form.
        p.tex = is_atom(tex) ? AtomValue(tex) : tex ? sWriteTermString(tex) : AtomValue(name);
        add_particle(w, p);
        if (anti != name) {
            UfoParticle a = p;
            a.atom = anti;
            a.pdg = -p.pdg;
            a.color = p.color == 8 || p.color == 1 ? p.color : -p.color;
            a.qn = -p.qn;
            Term atex = GetAtomProperty(anti, NewAtom("texname", 0));
            a.tex = is_atom(atex) ? AtomValue(atex) : atex ? sWriteTermString(atex) : AtomValue(anti);
            add_particle(w, a);
        }
    }
    // Ghosts and Goldstone fields of the vertices: derived fields of a
    // particle, named by their suffix .c/.C (ghosts) and .f (Goldstones).
    for (Term l = vertices; l; l = ListTail(l))
        for (Term p = a2_particles(ListFirst(l)); p; p = ListTail(p)) {
            Term a = CompoundArg1(ListFirst(p));
            if (w.part_of.count(a))
                continue;
            Term r = GetAtomProperty(a, PROP_TYPE);
            if (!is_field_rec(r))
                continue;
            Term parent = CompoundArg1(r);
            if (!w.part_of.count(parent))
                continue;
            std::string nm = AtomValue(a);
            std::string suf = nm.size() > 2 ? nm.substr(nm.size() - 2) : "";
            const UfoParticle& par = w.parts[w.part_of[parent]];
            UfoParticle g;
            g.atom = a;
            g.parent = parent;
            g.color = colour_code(a);
            g.mass = par.mass;
            g.qn = par.qn;
            g.qd = par.qd;
            g.tex = nm;
            if (suf == ".c" || suf == ".C") {
                g.spin = -1;
                g.ghost = suf == ".c" ? 1 : -1;
                g.width = 0;
                g.pdg = fresh();
            } else if (suf == ".f") {
                g.spin = 1;
                g.goldstone = true;
                g.width = par.width;
                g.pdg = fresh();
            } else {
                continue;
            }
            Term an = GetAtomProperty(a, A_ANTI);
            if (g.ghost) {
                // The ghost c of a particle pairs with the antighost C of its
                // antiparticle: W+.c with W-.C, G.c with G.C.
                Term pa = GetAtomProperty(parent, A_ANTI);
                Term gh = GetAtomProperty(is_atom(pa) ? pa : parent, A_GHOST);
                if (is_compound(gh) && CompoundArity(gh) == 2)
                    an = g.ghost == 1 ? CompoundArg2(gh) : CompoundArg1(gh);
            }
            g.anti = is_atom(an) ? an : a;
            add_particle(w, g);
            if (is_atom(an) && an != a && !w.part_of.count(an)) {
                UfoParticle ga = g;
                ga.anti = a;
                ga.atom = an;
                ga.tex = AtomValue(an);
                std::string an_s = AtomValue(an);
                if (g.ghost)
                    ga.ghost = an_s.size() > 2 && an_s.substr(an_s.size() - 2) == ".c" ? 1 : -1;
                ga.qn = -g.qn;
                ga.color = g.color == 8 || g.color == 1 ? g.color : -g.color;
                ga.pdg = -g.pdg;
                add_particle(w, ga);
            }
        }
    // Feynman gauge is offered when every massive vector brings its
    // Goldstone boson and its ghost into the vertices.
    std::set<Term> with_goldstone, with_ghost;
    for (const auto& p : w.parts) {
        if (p.goldstone)
            with_goldstone.insert(p.parent);
        if (p.ghost)
            with_ghost.insert(p.parent);
    }
    int massive = 0, covered = 0;
    for (const auto& p : w.parts) {
        if (p.spin != 3 || !p.mass || p.ghost || p.goldstone)
            continue;
        ++massive;
        Term anti = GetAtomProperty(p.atom, A_ANTI);
        auto has = [&](const std::set<Term>& s) { return s.count(p.atom) || (is_atom(anti) && s.count(anti)); };
        if (has(with_goldstone) && has(with_ghost))
            ++covered;
    }
    w.feynman = massive > 0 && covered == massive;
}

// ---- vertices ------------------------------------------------------------------------

struct SlotInfo {
    int pos = 0;     // particle position, 1-based
    char kind = 0;   // 'l' Lorentz, 's' spinor, 'c' colour, 'r' spin 3/2, '?' other
    int tensor = 0;  // a tensor's Lorentz index: 1 the first, 2 the second
};

struct UfoVertex {
    std::vector<int> parts;            // indices into Writer::parts
    std::vector<std::string> colours;  // colour structures
    std::vector<int> lorentz;          // indices into the Lorentz table
    std::map<std::pair<int, int>, std::string> coup;  // (colour, lorentz) -> coupling expression
    std::map<std::pair<int, int>, int> orders;        // QCD order of the coupling
};

struct LorentzEntry {
    std::string name, spins, structure;
};

std::string vertex_text(Term particles)
{
    std::string s;
    for (Term p = particles; p; p = ListTail(p))
        s += std::string(s.empty() ? "" : ", ") + AtomValue(CompoundArg1(ListFirst(p)));
    return s;
}

// The index slots of the vertex's particles.
void vertex_slots(Term particles, std::map<int, SlotInfo>& slots)
{
    int pos = 0;
    for (Term p = particles; p; p = ListTail(p)) {
        ++pos;
        Term e = ListFirst(p);
        Term k = CompoundArg2(e);
        Term kind = CompoundName(k);
        Term idx = CompoundArg1(k);
        // spinor3: a spinor index, then a Lorentz one.
        int lor = kind == OPR_SCALAR ? 0 : kind == OPR_TENSOR || kind == OPR_SPINOR3 ? 2 : 1;
        // The colour property /(code, position) names the colour index.
        Term col = GetAtomProperty(CompoundArg1(e), A_COLOR);
        int colour_at = is_compound(col) && CompoundArity(col) == 2 ? ival(CompoundArg2(col)) - 1 : -1;
        int n = 0;
        for (Term l = idx; l; l = ListTail(l), ++n) {
            SlotInfo s;
            s.pos = pos;
            if (n < lor && kind == OPR_SPINOR3)
                s.kind = 'r';
            else if (n < lor)
                s.kind = (kind == OPR_SPINOR) ? 's' : 'l';
            else if (n == colour_at)
                s.kind = 'c';
            else
                s.kind = '?';
            if (kind == OPR_TENSOR && n < lor)
                s.tensor = n + 1;
            slots[ival(ListFirst(l))] = s;
        }
    }
}

struct Translated {
    bool ok = true;
    std::string lorentz = "1", colour = "1";
    int sign = 1;  // for the numeric factor
};

std::string idx_list(const std::vector<std::string>& v)
{
    std::string s;
    for (size_t k = 0; k < v.size(); ++k)
        s += (k ? "," : "") + v[k];
    return s;
}

// Summed indices are written ~N (N the index number) while a monomial is
// translated; each finished string numbers them -1, -2, ... in the order
// they first appear, so that equal structures give equal strings.
std::string renumber(const std::string& s)
{
    std::map<std::string, int> num;
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '~') {
            out += s[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        std::string key = s.substr(i + 1, j - i - 1);
        if (!num.count(key)) {
            int n = static_cast<int>(num.size()) + 1;
            num[key] = n;
        }
        out += "-" + std::to_string(num[key]);
        i = j;
    }
    return out;
}

// The Lorentz epsilon. This program writes epsv[a, b, c, d] to the CompHEP
// table as eps(a, b, c, d), in the same index order; that tensor and UFO's
// Epsilon(a, b, c, d) are both taken with all four indices upper and
// eps^{0123} = +1. Hence epsv[a, b, c, d] = kEpsvSign * Epsilon(a, b, c, d)
// with kEpsvSign = +1; summed indices are contracted with the metric by
// the reader, as for P and Gamma.
constexpr int kEpsvSign = 1;

// Colour. lambda[i, j, a] (i the index of the antitriplet field, j of the
// triplet field) is the matrix (T^a)_{ij}; UFO's T(a, j, i) takes the
// triplet's index first, so UFO's T(a) is the transpose of T^a. A chain
// lambda[i, k, a] lambda[k, j, b] = (T^a T^b)_{ij} is T(a, -1, i) * T(b, j, -1):
// each generator keeps its own indices, and the contraction over k gives
// the product in the right order. The preparation has turned f_SU3 (the
// -i f^{abc} of a CompHEP row of three octets) into the real f^{abc} of
// [T^a, T^b] = i f^{abc} T^c. UFO's structure constants belong to its own
// generators, [T(a), T(b)] = i f(a, b, c) T(c); for the transposes that is
// minus f^{abc}, so every f of a monomial is written f(a, b, c) with its
// sign moved into the factor. Worked vertex: the row G G G with factor GG,
// Lorentz part L and colour -i f^{abc} is, as a UFO vertex,
// i * GG * L * (-i) * (-f(1,2,3)) = -GG * f(1,2,3) * L. d is symmetric
// and stays. The epsilon of three c3 indices sits on antitriplet fields
// (UFO colour -3): it is EpsilonBar, and the epsilon of c3b indices
// Epsilon.

// One monomial's structures as UFO text; ok false with *why set when a
// structure has no UFO equivalent here.
Translated translate(Term structs, int nslots, const std::map<int, SlotInfo>& slots, std::string* why)
{
    Translated t;
    auto fail = [&](const std::string& reason) {
        *why = reason;
        t.ok = false;
        return t;
    };
    for (const auto& [idx, si] : slots)
        if (si.kind == 'r')
            return fail("a spin-3/2 field");
    auto known = [&](int idx) { return idx > nslots || slots.count(idx); };
    // A free index is labelled by its particle's position (a tensor's two
    // Lorentz indices by 1000 + and 2000 + position), a summed one by ~N.
    auto label = [&](int idx) {
        if (idx > nslots)
            return "~" + std::to_string(idx);
        const SlotInfo& s = slots.at(idx);
        return std::to_string(s.tensor ? s.tensor * 1000 + s.pos : s.pos);
    };
    // Chains of spinor matrices: each pair (a, b) links two spinor indices.
    std::vector<std::pair<int, int>> links;
    std::vector<std::string> lor, col;
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (!is_spec(s, 0))
            continue;
        Term nm = CompoundArg1(s), ind = CompoundArg2(s);
        std::vector<int> ix;
        for (Term i = ind; i; i = ListTail(i))
            ix.push_back(ival(ListFirst(i)));
        for (int i : ix)
            if (!known(i))
                return fail("an index that belongs to no field");
        if ((nm == A_GAMMA && ix.size() == 3) ||
            ((nm == A_GAMMA5 || nm == A_GAMMAP || nm == A_GAMMAM) && ix.size() == 2))
            links.push_back({ix[0], ix[1]});
        else if (nm == A_DELTA && ix.size() == 2 && ix[0] <= nslots && slots.at(ix[0]).kind == 's')
            links.push_back({ix[0], ix[1]});
    }
    // Partner of each particle spinor index: the far end of its chain.
    std::map<int, int> partner;
    for (auto& [idx, si] : slots) {
        if (si.kind != 's')
            continue;
        int cur = idx;
        std::set<size_t> usedl;
        for (;;) {
            bool moved = false;
            for (size_t k = 0; k < links.size(); ++k) {
                if (usedl.count(k))
                    continue;
                if (links[k].first == cur || links[k].second == cur) {
                    cur = links[k].first == cur ? links[k].second : links[k].first;
                    usedl.insert(k);
                    moved = true;
                    break;
                }
            }
            if (!moved || cur <= nslots)
                break;
        }
        if (cur != idx && cur <= nslots)
            partner[idx] = cur;
    }
    // Fermions that no structure joins: two of them are joined by Identity.
    std::vector<int> lone;
    for (auto& [idx, si] : slots)
        if (si.kind == 's' && !partner.count(idx))
            lone.push_back(idx);
    if (lone.size() == 2) {
        partner[lone[0]] = lone[1];
        partner[lone[1]] = lone[0];
        lor.push_back("Identity(" + std::to_string(slots.at(lone[1]).pos) + "," + std::to_string(slots.at(lone[0]).pos) +
                      ")");
    } else if (!lone.empty()) {
        return fail("fermions without a spinor chain");
    }
    bool stray = false;  // a spinor index of no fermion chain
    auto slabel = [&](int idx) {
        if (idx > nslots)
            return "~" + std::to_string(idx);
        auto p = partner.find(idx);
        if (p == partner.end()) {
            stray = true;
            return std::string("0");
        }
        return std::to_string(slots.at(p->second).pos);
    };
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (is_mom(s)) {
            int mu = ival(ListFirst(CompoundArg2(s)));
            if (!known(mu))
                return fail("an index that belongs to no field");
            lor.push_back("P(" + label(mu) + "," + std::to_string(ival(CompoundArg1(s))) + ")");
            continue;
        }
        if (!is_spec(s, 0))
            return fail("structure " + sWriteTermString(s));
        Term nm = CompoundArg1(s);
        std::vector<int> ix;
        for (Term i = CompoundArg2(s); i; i = ListTail(i))
            ix.push_back(ival(ListFirst(i)));
        auto kind_of = [&](int idx) -> char { return idx <= nslots ? slots.at(idx).kind : 0; };
        auto labels = [&]() {
            std::vector<std::string> lb;
            for (int i : ix)
                lb.push_back(label(i));
            return idx_list(lb);
        };
        if (nm == A_GAMMA && ix.size() == 3) {
            lor.push_back("Gamma(" + label(ix[2]) + "," + slabel(ix[0]) + "," + slabel(ix[1]) + ")");
        } else if ((nm == A_GAMMA5 || nm == A_GAMMAP || nm == A_GAMMAM) && ix.size() == 2) {
            const char* f = nm == A_GAMMA5 ? "Gamma5" : nm == A_GAMMAP ? "ProjP" : "ProjM";
            lor.push_back(std::string(f) + "(" + slabel(ix[0]) + "," + slabel(ix[1]) + ")");
        } else if (nm == A_DELTA && ix.size() == 2) {
            char k = kind_of(ix[0]) ? kind_of(ix[0]) : kind_of(ix[1]);
            if (k == 'l')
                lor.push_back("Metric(" + label(ix[0]) + "," + label(ix[1]) + ")");
            else if (k == 's')
                lor.push_back("Identity(" + slabel(ix[0]) + "," + slabel(ix[1]) + ")");
            else if (k == 'c')
                col.push_back("Identity(" + label(ix[0]) + "," + label(ix[1]) + ")");
            else
                return fail("delta of unknown indices");
        } else if (nm == A_EPS_V && ix.size() == 4) {
            lor.push_back("Epsilon(" + labels() + ")");
            t.sign *= kEpsvSign;
        } else if (nm == ColorLambda && ColorLambda && ix.size() == 3) {
            col.push_back("T(" + label(ix[2]) + "," + label(ix[1]) + "," + label(ix[0]) + ")");
        } else if (nm == ColorF && ColorF && ix.size() == 3) {
            col.push_back("f(" + labels() + ")");
            t.sign = -t.sign;
        } else if (nm == ColorD && ColorD && ix.size() == 3) {
            col.push_back("d(" + labels() + ")");
        } else if ((nm == ColorEps || nm == ColorEpsB) && nm && ix.size() == 3) {
            col.push_back(std::string(nm == ColorEps ? "EpsilonBar" : "Epsilon") + "(" + labels() + ")");
        } else {
            return fail("structure " + std::string(AtomValue(nm)));
        }
    }
    if (stray)
        return fail("a spinor index outside the fermion chain");
    auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v)
            s += (s.empty() ? "" : "*") + x;
        return s.empty() ? std::string("1") : renumber(s);
    };
    t.lorentz = join(lor);
    t.colour = join(col);
    return t;
}

// The parameter part of one monomial's coefficient as Python (empty for
// none) and its numeric factor; *ord gets the powers of the parameters
// that count toward a coupling order other than QED.
using Orders = std::map<std::string, int>;

// The order a parameter counts toward: its property ufo_order (set by
// SetProperty(P, ufo_order, NAME)), QCD for the strong coupling, else none.
std::string order_of(Writer& w, Term a)
{
    Term o = is_atom(a) ? GetAtomProperty(a, NewAtom("ufo_order", 0)) : 0;
    if (is_atom(o)) {
        w.order_names.insert(AtomValue(o));
        return AtomValue(o);
    }
    return a == w.strong ? "QCD" : "";
}

std::string coefficient(Writer& w, Term m, long long* num, long long* den, Orders* ord)
{
    Term f = a2m_factor(m);
    *num = is_integer(f) ? IntegerValue(f) : a2_num(f);
    *den = is_integer(f) ? 1 : a2_den(f);
    // The projector step leaves each projector standing for 1 -+ gamma5
    // (the factors around it halved): ProjM/ProjP count twice.
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        if (is_spec(ListFirst(l), A_GAMMAP) || is_spec(ListFirst(l), A_GAMMAM)) {
            if (*den % 2 == 0)
                *den /= 2;
            else
                *num *= 2;
        }
    std::string s;
    ord->clear();
    for (Term p = a2m_params(m); p; p = ListTail(p)) {
        Term e = ListFirst(p);
        Term a = CompoundArg1(e);
        int pw = ival(CompoundArg2(e));
        std::string base = a == A_I ? "complex(0,1)" : a == A_SQRT2 ? "cmath.sqrt(2)" : prm_py(w, a);
        std::string on = order_of(w, a);
        if (!on.empty())
            (*ord)[on] += pw;
        s += (pw > 0 ? (s.empty() ? "" : "*") : (s.empty() ? "1/" : "/")) + base;
        if (std::abs(pw) != 1)
            s += "**" + std::to_string(std::abs(pw));
    }
    // Parameters kept among the structures.
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term st = ListFirst(l);
        if (is_compound(st) && CompoundName(st) == OPR_PARAMETER) {
            Term a = CompoundArg1(st);
            s += (s.empty() ? "" : "*") + (is_atom(a) ? prm_py(w, a) : "(" + expr_py(w, sWriteTermString(a)) + ")");
            std::string on = order_of(w, a);
            if (!on.empty())
                ++(*ord)[on];
        }
    }
    return s;
}

// n/d times a structure as a term of a UFO sum: " + 2.*X", " - X/2." ...
std::string signed_term(long long n, long long d, const std::string& x, bool first)
{
    std::string s = n < 0 ? (first ? "-" : " - ") : (first ? "" : " + ");
    long long a = n < 0 ? -n : n;
    if (a != 1)
        s += std::to_string(a) + ".*";
    s += x;
    if (d != 1)
        s += "/" + std::to_string(d) + ".";
    return s;
}

std::string spins_of(const Writer& w, const std::vector<int>& parts)
{
    std::string s;
    for (int p : parts)
        s += (s.empty() ? "" : ", ") + std::to_string(w.parts[p].spin);
    return s;
}

std::string lorentz_name(const Writer& w, const std::vector<int>& parts)
{
    std::string s;
    for (int p : parts) {
        int sp = w.parts[p].spin;
        s += sp == 1 ? "S" : sp == 2 ? "F" : sp == 3 ? "V" : sp == 4 ? "R" : sp == 5 ? "T" : "U";
    }
    return s;
}

// ---- files --------------------------------------------------------------------------

struct PyFile {
    FILE* f = nullptr;
    std::string tmp, path;
    bool open(const std::string& dir, const char* name)
    {
        path = dir + "/" + name;
        f = wrt_open_temp(path, &tmp);
        return f != nullptr;
    }
    void close()
    {
        if (f)
            wrt_close_temp(f, tmp, path);
        f = nullptr;
    }
};

const char kObjectLibrary[] = R"PY(# Objects of a UFO model, written by Morvex.
import cmath


class UFOError(Exception):
    pass


class UFOBaseClass(object):
    require_args = []

    def __init__(self, *args, **options):
        if len(args) > len(self.require_args):
            raise UFOError('too many arguments for %s' % type(self).__name__)
        for key, value in zip(self.require_args, args):
            setattr(self, key, value)
        for key, value in options.items():
            setattr(self, key, value)
        for key in self.require_args:
            if not hasattr(self, key):
                raise UFOError('%s needs %s' % (type(self).__name__, key))

    def get(self, name):
        return getattr(self, name)

    def set(self, name, value):
        setattr(self, name, value)

    def get_all(self):
        return self.__dict__

    def __str__(self):
        return self.name

    __repr__ = __str__


all_particles = []


class Particle(UFOBaseClass):
    require_args = ['pdg_code', 'name', 'antiname', 'spin', 'color', 'mass', 'width', 'texname',
                    'antitexname', 'charge']

    def __init__(self, pdg_code, name, antiname, spin, color, mass, width, texname, antitexname,
                 charge, line=None, propagating=True, goldstoneboson=False, propagator=None, **options):
        options.setdefault('GhostNumber', 0)
        options.setdefault('LeptonNumber', 0)
        options.setdefault('Y', 0)
        UFOBaseClass.__init__(self, pdg_code, name, antiname, spin, color, mass, width, texname,
                              antitexname, charge, **options)
        self.propagating = propagating
        self.goldstoneboson = goldstoneboson
        self.GoldstoneBoson = goldstoneboson
        self.propagator = propagator
        self.selfconjugate = (name == antiname)
        self.line = line if line else self.find_line()
        all_particles.append(self)

    def find_line(self):
        if self.spin == 1:
            return 'dashed'
        if self.spin == 2:
            return 'straight' if self.selfconjugate else 'swavy'
        if self.spin == -1:
            return 'dotted'
        if self.spin == 3:
            return 'curly' if self.color == 8 else 'wavy'
        if self.spin == 5:
            return 'double'
        return 'dashed'

    def anti(self):
        if self.selfconjugate:
            raise UFOError('%s has no distinct antiparticle' % self.name)
        color = -self.color if self.color in (3, -3, 6, -6) else self.color
        options = dict((k, -v) for k, v in self.__dict__.items()
                       if k in ('GhostNumber', 'LeptonNumber', 'Y'))
        for k, v in self.__dict__.items():
            if k not in options and k not in ('pdg_code', 'name', 'antiname', 'spin', 'color',
                                              'mass', 'width', 'texname', 'antitexname', 'charge',
                                              'line', 'propagating', 'goldstoneboson',
                                              'GoldstoneBoson', 'propagator', 'selfconjugate'):
                options[k] = v
        return Particle(-self.pdg_code, self.antiname, self.name, self.spin, color, self.mass,
                        self.width, self.antitexname, self.texname, -self.charge, self.line,
                        self.propagating, self.goldstoneboson, self.propagator, **options)


all_parameters = []


class Parameter(UFOBaseClass):
    require_args = ['name', 'nature', 'type', 'value', 'texname']

    def __init__(self, name, nature, type, value, texname, lhablock=None, lhacode=None):
        UFOBaseClass.__init__(self, name, nature, type, value, texname)
        if nature == 'external' and (lhablock is None or lhacode is None):
            raise UFOError('external parameter %s needs an LHA block and code' % name)
        self.lhablock = lhablock
        self.lhacode = lhacode
        all_parameters.append(self)


all_vertices = []


class Vertex(UFOBaseClass):
    require_args = ['name', 'particles', 'color', 'lorentz', 'couplings']

    def __init__(self, name, particles, color, lorentz, couplings, **options):
        UFOBaseClass.__init__(self, name, particles, color, lorentz, couplings, **options)
        all_vertices.append(self)


all_couplings = []


class Coupling(UFOBaseClass):
    require_args = ['name', 'value', 'order']

    def __init__(self, name, value, order, **options):
        UFOBaseClass.__init__(self, name, value, order, **options)
        all_couplings.append(self)


all_lorentz = []


class Lorentz(UFOBaseClass):
    require_args = ['name', 'spins', 'structure']

    def __init__(self, name, spins, structure='external', **options):
        UFOBaseClass.__init__(self, name, spins, structure, **options)
        all_lorentz.append(self)


all_functions = []


class Function(object):
    def __init__(self, name, arguments, expression):
        all_functions.append(self)
        self.name = name
        self.arguments = arguments
        self.expr = expression

    def __call__(self, *opt):
        for i, arg in enumerate(self.arguments):
            exec('%s = %s' % (arg, opt[i]))
        return eval(self.expr)


all_orders = []


class CouplingOrder(object):
    def __init__(self, name, expansion_order, hierarchy, perturbative_expansion=0):
        all_orders.append(self)
        self.name = name
        self.expansion_order = expansion_order
        self.hierarchy = hierarchy
        self.perturbative_expansion = perturbative_expansion


all_propagators = []


class Propagator(UFOBaseClass):
    require_args = ['name', 'numerator', 'denominator']

    def __init__(self, name, numerator, denominator=None, **options):
        UFOBaseClass.__init__(self, name, numerator, denominator, **options)
        all_propagators.append(self)


all_decays = []


class Decay(UFOBaseClass):
    require_args = ['particle', 'partial_widths']

    def __init__(self, particle, partial_widths, **options):
        UFOBaseClass.__init__(self, particle, partial_widths, **options)
        all_decays.append(self)
        particle.partial_widths = partial_widths
)PY";

const char kFunctionLibrary[] = R"PY(# Functions of the UFO expressions, written by Morvex.
import cmath
from object_library import all_functions, Function

complexconjugate = Function(name='complexconjugate', arguments=('z',), expression='z.conjugate()')
re = Function(name='re', arguments=('z',), expression='z.real')
im = Function(name='im', arguments=('z',), expression='z.imag')
csc = Function(name='csc', arguments=('z',), expression='1./cmath.sin(z)')
sec = Function(name='sec', arguments=('z',), expression='1./cmath.cos(z)')
acsc = Function(name='acsc', arguments=('z',), expression='cmath.asin(1./z)')
asec = Function(name='asec', arguments=('z',), expression='cmath.acos(1./z)')
cot = Function(name='cot', arguments=('z',), expression='1./cmath.tan(z)')
theta_function = Function(name='theta_function', arguments=('x', 'y', 'z'),
                          expression='y if x else z')
)PY";

// The card: blocks by name, DECAY last, entries by code; 15 significant
// digits, the digits of the values in parameters.py, so that reading the
// card gives back the very parameters.
const char kWriteParamCard[] = R"PY(# Writes a param_card.dat of the external parameters, written by Morvex.
# python3 write_param_card.py, run in this folder, writes ./param_card.dat.
from object_library import all_parameters
import parameters


class ParamCardWriter(object):
    header = '######################################################################\n' \
             '## PARAM_CARD written by Morvex\n' \
             '######################################################################\n'

    def __init__(self, filename, list_of_parameters=None, generic=False):
        if list_of_parameters is None:
            list_of_parameters = [p for p in all_parameters if p.nature == 'external']
        blocks = {}
        for p in list_of_parameters:
            blocks.setdefault(p.lhablock, []).append(p)
        with open(filename, 'w') as f:
            f.write(self.header)
            for name in sorted(blocks, key=lambda b: (b == 'DECAY', b)):
                if name != 'DECAY':
                    f.write('BLOCK %s # \n' % name)
                for p in sorted(blocks[name], key=lambda q: q.lhacode):
                    code = ' '.join(str(c) for c in p.lhacode)
                    value = complex(p.value).real
                    if name == 'DECAY':
                        f.write('DECAY %s %.14e # %s\n' % (code, value, p.name))
                    else:
                        f.write('    %s %.14e # %s\n' % (code, value, p.name))


if __name__ == '__main__':
    ParamCardWriter('./param_card.dat')
)PY";

const char kPropagators[] = R"PY(# Propagators, written by Morvex: none of the model's own, the readers use
# their standard ones.
from object_library import all_propagators, Propagator
)PY";

const char kDecays[] = R"PY(# Decays, written by Morvex: none; the readers compute the widths.
from object_library import all_decays, Decay
)PY";

// The modules in the order __init__.py imports them.
const char* const kModules[] = {"object_library", "function_library", "parameters",   "particles",
                                "couplings",      "lorentz",          "vertices",     "coupling_orders",
                                "propagators",    "decays",           "write_param_card"};

void write_init(PyFile& f, bool feynman)
{
    std::fputs("# A UFO model written by Morvex. Its modules import one another by their\n"
               "# own names (import particles, from object_library import ...), as the\n"
               "# readers do with this folder on sys.path. Imported as a package, it puts\n"
               "# its folder on sys.path itself and makes the modules its submodules.\n"
               "import os as _os\n"
               "import sys as _sys\n\n"
               "_here = _os.path.dirname(_os.path.abspath(__file__))\n"
               "if _here not in _sys.path:\n"
               "    _sys.path.insert(0, _here)\n"
               "_modules = [",
               f.f);
    for (size_t k = 0; k < std::size(kModules); ++k)
        std::fprintf(f.f, "%s'%s'", k ? ", " : "", kModules[k]);
    std::fputs("]\n"
               "# A module of that name from another folder (another model) would be taken instead.\n"
               "for _m in _modules:\n"
               "    _old = _sys.modules.get(_m)\n"
               "    if _old is not None and _os.path.dirname(_os.path.abspath(getattr(_old, '__file__', None) or '')) != _here:\n"
               "        del _sys.modules[_m]\n\n",
               f.f);
    for (const char* m : kModules)
        std::fprintf(f.f, "import %s\n", m);
    std::fputs("\nfor _m in _modules:\n"
               "    _sys.modules.setdefault(__name__ + '.' + _m, _sys.modules[_m])\n\n"
               "all_particles = particles.all_particles\n"
               "all_vertices = vertices.all_vertices\n"
               "all_couplings = couplings.all_couplings\n"
               "all_lorentz = lorentz.all_lorentz\n"
               "all_parameters = parameters.all_parameters\n"
               "all_orders = coupling_orders.all_orders\n"
               "all_functions = function_library.all_functions\n"
               "all_propagators = propagators.all_propagators\n"
               "all_decays = decays.all_decays\n"
               "all_form_factors = []\n"
               "all_CTvertices = []\n"
               "all_CTparameters = []\n\n",
               f.f);
    std::fprintf(f.f, "# 0 unitary gauge; 1 Feynman gauge, offered when the Goldstone bosons and\n"
                 "# ghosts of all massive vectors are among the particles.\ngauge = %s\n\n",
                 feynman ? "[0, 1]" : "[0]");
    std::fprintf(f.f, "__author__ = 'Morvex'\n__version__ = '1'\n__arxiv__ = ''\n");
}

bool make_dir(const std::string& d)
{
    return MakeDirectories(d) != 0;
}

Term find_strong()
{
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term r = ListFirst(l);
        Term a = CompoundName(r);
        Term comment = CompoundArity(r) >= 2 ? CompoundArg2(r) : 0;
        std::string nm = AtomValue(a);
        std::string c = is_atom(comment) ? AtomValue(comment) : "";
        std::transform(c.begin(), c.end(), c.begin(), [](unsigned char x) { return std::tolower(x); });
        if (nm == "GG" || nm == "gs" || nm == "GS" || c.find("strong coupling") != std::string::npos)
            return a;
    }
    return 0;
}

// The value of a parameter record when it is given as a number; false for
// an expression.
bool record_number(Term r, double* x)
{
    Term val = CompoundArity(r) >= 1 ? CompoundArg1(r) : 0;
    if (val != 0 && !is_integer(val) && !is_float(val))
        return false;
    *x = val == 0 ? 0.0 : is_integer(val) ? IntegerValue(val) : FloatValue(val);
    return true;
}

// The same for a parameter named by its atom; false when there is none.
bool number_value(Term a, double* x)
{
    for (Term l = all_param_list(); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == a)
            return record_number(ListFirst(l), x);
    return false;
}

// The parameters marked ufo_input, checked; the names of the inputs are
// kept from the model's parameters. Sets the strong coupling of the QCD
// order, and warns once when a model with colour has no aS.
void find_inputs(Writer& w)
{
    Term key = NewAtom("ufo_input", 0);
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term a = CompoundName(ListFirst(l));
        Term v = GetAtomProperty(a, key);
        if (!v)
            continue;
        std::string in = is_atom(v) ? AtomValue(v) : sWriteTermString(v);
        Term* slot = in == "aS" ? &w.in_as : in == "aEWM1" ? &w.in_aew : in == "Gf" ? &w.in_gf : nullptr;
        double x = 0;
        if (!slot)
            std::printf("Warning: UFO output: ufo_input %s of parameter %s is none of aS, aEWM1, Gf; it is "
                        "ignored.\n",
                        in.c_str(), AtomValue(a));
        else if (*slot)
            std::printf("Warning: UFO output: parameter %s is marked ufo_input %s, as %s is; it is written as it "
                        "is.\n",
                        AtomValue(a), in.c_str(), AtomValue(*slot));
        else if (!number_value(a, &x))
            std::printf("Warning: UFO output: parameter %s (ufo_input %s) is defined by an expression, which the "
                        "package cannot invert; it is written as it is, without %s.\n",
                        AtomValue(a), in.c_str(), in.c_str());
        else
            *slot = a;
    }
    if (w.in_gf) {
        // Gf stands for SW through aEW and MZ; SW^2 CW^2 must stay below 1/4.
        double sw = 0, mz = 0;
        number_value(w.in_gf, &sw);
        for (const auto& p : w.parts)
            if (p.pdg == 23 && p.mass && number_value(p.mass, &mz))
                w.mz = p.mass;
        if (!w.in_aew || !w.mz || mz <= 0 || sw == 0 || sw * sw >= 1) {
            std::printf("Warning: UFO output: parameter %s (ufo_input Gf) needs aEWM1, an external mass of the "
                        "particle with code 23 and 0 < %s^2 < 1; it is written as it is.\n",
                        AtomValue(w.in_gf), AtomValue(w.in_gf));
            w.in_gf = 0;
            w.mz = 0;
        }
    }
    if (w.in_as)
        w.strong = w.in_as;
    else {
        w.strong = find_strong();
        bool coloured = false;
        for (const auto& p : w.parts)
            coloured = coloured || p.color != 1;
        bool marked = false;
        for (Term l = all_param_list(); l; l = ListTail(l)) {
            Term v = GetAtomProperty(CompoundName(ListFirst(l)), key);
            marked = marked || (is_atom(v) && std::strcmp(AtomValue(v), "aS") == 0);
        }
        if (coloured && !marked)
            std::printf("Warning: UFO output: no parameter is marked as the strong coupling (SetProperty(GG, "
                        "ufo_input, aS)); the package has no aS, which MadGraph's compute_widths and alpha_s "
                        "running need.\n");
    }
    // The inputs' names come first: a model parameter of the same name is renamed.
    for (const char* n : {"ZERO", w.in_as ? "aS" : "", w.in_aew ? "aEWM1" : "", w.in_aew ? "aEW" : "",
                          w.in_gf ? "Gf" : ""})
        if (*n)
            w.prmnames.used.insert(n);
}

// One parameter of parameters.py.
struct ParamOut {
    std::string py, tex, value, block;  // value: a number (external) or Python text (internal)
    bool external = false;
    int code = 0;
    double x = 0;
    std::set<std::string> deps;
};

}  // namespace

void UFOWriteLagr(int model, Term vertices)
{
    Writer w;
    Term prepared = wrt_prepare_vertices(vertices, WriterMode::UFO);
    std::string dir = OutputPath("model" + std::to_string(model) + "_ufo");
    if (!make_dir(dir)) {
        FreeAtomic(prepared);
        return;
    }
    collect_particles(w, prepared);
    find_inputs(w);

    // Vertices first: they name the couplings and Lorentz structures.
    std::vector<UfoVertex> verts;
    std::vector<LorentzEntry> lorentz;
    std::map<std::pair<std::string, std::string>, int> lorentz_of;
    std::vector<std::pair<std::string, Orders>> couplings;  // value, orders
    std::map<std::string, int> coupling_of;
    for (Term l = prepared; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        alg2_decommon_n(v);
        alg2_decommon_s(v);
        // Structures taken out as common to all monomials (the LaTeX and
        // FeynArts steps do that; this mode's preparation does not) go back
        // into each monomial: a UFO coupling multiplies whole structures.
        if (Term cs = CompoundArgN(v, 4)) {
            for (Term m = a2_monomials(v); m; m = ListTail(m)) {
                Term mt = ListFirst(m);
                SetCompoundArg(mt, 3, ConcatList(CopyTerm(cs), ConsumeCompoundArg(mt, 3)));
            }
            FreeAtomic(ConsumeCompoundArg(v, 4));
        }
        Term prt = a2_particles(v);
        // Kinetic and mass terms are the propagators' business, not vertices.
        if (ListLength(prt) <= 2)
            continue;
        UfoVertex uv;
        bool ok = true;
        std::string why;
        for (Term p = prt; p; p = ListTail(p)) {
            Term a = CompoundArg1(ListFirst(p));
            auto it = w.part_of.find(a);
            if (it == w.part_of.end()) {
                ok = false;
                why = std::string("field ") + AtomValue(a) + " has no UFO particle";
                break;
            }
            uv.parts.push_back(it->second);
        }
        std::map<int, SlotInfo> slots;
        int nslots = 0;
        if (ok) {
            vertex_slots(prt, slots);
            nslots = slots.empty() ? 0 : slots.rbegin()->first;
            for (auto& [k, s] : slots)
                if (s.kind == '?' && why.empty()) {
                    ok = false;
                    why = "an index of a group other than colour";
                }
        }
        int nprt = static_cast<int>(uv.parts.size());
        // Monomials with the same colour structure and the same parameters
        // share one coupling; their Lorentz structures are summed with the
        // numeric factors.
        struct Group {
            int colour;
            std::string params;
            Orders qcd;
            std::vector<std::pair<std::pair<long long, long long>, std::string>> terms;  // n/d times structure
            std::string lorentz;
        };
        std::vector<Group> groups;
        for (Term m = ok ? a2_monomials(v) : 0; m && ok; m = ListTail(m)) {
            Term mt = ListFirst(m);
            Translated t = translate(a2m_structs(mt), nslots, slots, &why);
            if (!t.ok) {
                ok = false;
                break;
            }
            Orders qcd;
            long long num = 1, den = 1;
            std::string c = coefficient(w, mt, &num, &den, &qcd);
            num *= t.sign;
            auto cit = std::find(uv.colours.begin(), uv.colours.end(), t.colour);
            int ci = static_cast<int>(cit - uv.colours.begin());
            if (cit == uv.colours.end())
                uv.colours.push_back(t.colour);
            Group* g = nullptr;
            for (auto& x : groups)
                if (x.colour == ci && x.params == c && x.qcd == qcd)
                    g = &x;
            if (!g) {
                groups.push_back({ci, c, qcd, {}, ""});
                g = &groups.back();
            }
            g->terms.push_back({{num, den}, t.lorentz});
        }
        // The first term's numeric factor goes into the coupling, so that
        // the structure starts with a bare product: -EE * Gamma(3,2,1).
        for (auto& g : groups) {
            long long n0 = g.terms[0].first.first, d0 = g.terms[0].first.second;
            for (const auto& [f, x] : g.terms) {
                long long n = f.first * d0, d = f.second * n0;
                if (d < 0) {
                    n = -n;
                    d = -d;
                }
                long long c = a2_gcd(n, d);
                g.lorentz += signed_term(n / c, d / c, x, g.lorentz.empty());
            }
            std::string pre = signed_term(n0, d0, "", true);
            if (pre == "" || pre == "-")
                pre += "1";
            else if (pre.size() > 2 && pre.substr(pre.size() - 2) == ".*")
                pre.resize(pre.size() - 1);
            else
                pre = pre.substr(0, pre.find('/')) + "1" + pre.substr(pre.find('/'));
            if (pre == "1")
                pre.clear();
            g.params = pre.empty() ? g.params
                                   : (g.params.empty() ? pre : (pre == "-1" ? "-" + g.params : pre + "*" + g.params));
        }
        if (!ok) {
            alg2_print_place(prt);
            std::printf("Warning: UFO output: vertex (%s) left out: %s.\n", vertex_text(prt).c_str(), why.c_str());
            continue;
        }
        std::map<std::pair<int, int>, std::string> sums;
        std::map<std::pair<int, int>, Orders> qcd_of;
        for (const auto& g : groups) {
            std::string spins = spins_of(w, uv.parts);
            auto key = std::make_pair(spins, g.lorentz);
            if (!lorentz_of.count(key)) {
                std::string base = lorentz_name(w, uv.parts);
                int k = 1;
                for (const auto& e : lorentz)
                    if (e.name.compare(0, base.size(), base) == 0 && e.name.size() > base.size() &&
                        std::isdigit(static_cast<unsigned char>(e.name[base.size()])))
                        ++k;
                lorentz_of[key] = static_cast<int>(lorentz.size());
                lorentz.push_back({base + std::to_string(k), spins, g.lorentz});
            }
            int lg = lorentz_of[key];
            auto lit = std::find(uv.lorentz.begin(), uv.lorentz.end(), lg);
            int li = static_cast<int>(lit - uv.lorentz.begin());
            if (lit == uv.lorentz.end())
                uv.lorentz.push_back(lg);
            auto ck = std::make_pair(g.colour, li);
            if (qcd_of.count(ck) && qcd_of[ck] != g.qcd) {
                ok = false;
                why = "couplings of different strong-coupling order in one structure";
            }
            qcd_of[ck] = g.qcd;
            std::string& sum = sums[ck];
            sum += (sum.empty() ? "" : " + ") + (g.params.empty() ? std::string("1") : g.params);
        }
        if (!ok) {
            alg2_print_place(prt);
            std::printf("Warning: UFO output: vertex (%s) left out: %s.\n", vertex_text(prt).c_str(), why.c_str());
            continue;
        }
        for (auto& [ck, sum] : sums) {
            // i times the row: the UFO convention.
            bool bare = sum.find_first_of("-+/ ") == std::string::npos;
            std::string value = "complex(0,1)*" + (bare ? sum : "(" + sum + ")");
            if (sum == "1")
                value = "complex(0,1)";
            // QED counts what the named orders leave of n - 2.
            Orders ord;
            int named = 0;
            bool qed_named = false;
            for (const auto& [o, n] : qcd_of[ck]) {
                qed_named = qed_named || o == "QED";
                if (n) {
                    ord[o] = n;
                    named += o == "QED" ? 0 : n;
                }
            }
            if (!qed_named)
                ord["QED"] = std::max(0, nprt - 2 - named);
            std::string key = value;
            for (const auto& [o, n] : ord)
                key += "|" + o + "=" + std::to_string(n);
            if (!coupling_of.count(key)) {
                coupling_of[key] = static_cast<int>(couplings.size());
                couplings.push_back({value, ord});
            }
            uv.coup[ck] = "C.GC_" + std::to_string(coupling_of[key] + 1);
        }
        if (!uv.coup.empty())
            verts.push_back(uv);
    }
    FreeAtomic(prepared);

    PyFile f;
    if (f.open(dir, "__init__.py")) {
        write_init(f, w.feynman);
        f.close();
    }
    if (f.open(dir, "object_library.py")) {
        std::fputs(kObjectLibrary, f.f);
        f.close();
    }
    if (f.open(dir, "function_library.py")) {
        std::fputs(kFunctionLibrary, f.f);
        f.close();
    }
    if (f.open(dir, "write_param_card.py")) {
        std::fputs(kWriteParamCard, f.f);
        f.close();
    }

    if (f.open(dir, "propagators.py")) {
        std::fputs(kPropagators, f.f);
        f.close();
    }
    if (f.open(dir, "decays.py")) {
        std::fputs(kDecays, f.f);
        f.close();
    }

    // Parameters: numbers are external (SLHA blocks MASS and DECAY for the
    // particles' masses and widths with the particle's code, MVXPARAM for
    // the rest, SMINPUTS for the inputs), expressions internal in
    // declaration order. A parameter computed from an input may name one
    // declared after it (SW from MZ): an internal parameter waits until
    // every parameter it names is written.
    std::map<Term, int> mass_pdg, width_pdg;
    for (const auto& p : w.parts) {
        if (p.pdg > 0 && p.mass && !mass_pdg.count(p.mass))
            mass_pdg[p.mass] = p.pdg;
        if (p.pdg > 0 && p.width && !width_pdg.count(p.width))
            width_pdg[p.width] = p.pdg;
    }
    std::vector<ParamOut> prm;
    auto input = [&](const char* py, const char* tex, int code, double x, Term from) {
        // EE = 0 or SW = 0 would give an infinite input, which no card holds.
        if (!std::isfinite(x)) {
            ErrorInfo(237);
            std::printf("UFO output: the input %s that parameter %s gives is not finite; it is written 0.\n", py,
                        AtomValue(from));
            x = 0;
        }
        ParamOut o;
        o.py = py;
        o.tex = tex;
        o.external = true;
        o.block = "SMINPUTS";
        o.code = code;
        o.x = x;
        prm.push_back(o);
    };
    double ee = 0, gs = 0, sw = 0, mz = 0;
    const double pi = std::acos(-1.0);
    if (w.in_aew)
        number_value(w.in_aew, &ee);
    if (w.in_as)
        number_value(w.in_as, &gs);
    if (w.in_gf) {
        number_value(w.in_gf, &sw);
        number_value(w.mz, &mz);
    }
    if (w.in_aew)
        input("aEWM1", "\\alpha_{EW}^{-1}", 1, 4 * pi / (ee * ee), w.in_aew);
    if (w.in_gf)
        input("Gf", "G_F", 2, ee * ee / (4 * std::sqrt(2.0) * mz * mz * sw * sw * (1 - sw * sw)), w.in_gf);
    if (w.in_as)
        input("aS", "\\alpha_s", 3, gs * gs / (4 * pi), w.in_as);
    if (w.in_aew) {
        ParamOut o;
        o.py = "aEW";
        o.tex = "\\alpha_{EW}";
        o.value = "1/aEWM1";
        o.deps = {"aEWM1"};
        prm.push_back(o);
    }
    int code = 0;
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term r = ListFirst(l);
        Term a = CompoundName(r);
        Term val = CompoundArity(r) >= 1 ? CompoundArg1(r) : 0;
        ParamOut o;
        o.py = prm_py(w, a);
        o.tex = AtomValue(a);
        double x = 0;
        auto sign = [&](double v) { return std::string(v < 0 ? "-" : ""); };
        if (a == w.in_as) {
            o.value = sign(gs) + "2*cmath.sqrt(aS)*cmath.sqrt(cmath.pi)";
            o.deps = {"aS"};
        } else if (a == w.in_aew) {
            o.value = sign(ee) + "2*cmath.sqrt(aEW)*cmath.sqrt(cmath.pi)";
            o.deps = {"aEW"};
        } else if (a == w.in_gf) {
            std::string mzpy = prm_py(w, w.mz);
            o.value = sign(sw) + "cmath.sqrt(0.5 " + (sw * sw > 0.5 ? "+" : "-") +
                      " cmath.sqrt(0.25 - aEW*cmath.pi/(cmath.sqrt(2)*Gf*" + mzpy + "**2)))";
            o.deps = {"aEW", "Gf", mzpy};
        } else if (record_number(r, &x)) {
            o.external = true;
            o.x = x;
            if (mass_pdg.count(a))
                o.block = "MASS", o.code = mass_pdg[a];
            else if (width_pdg.count(a))
                o.block = "DECAY", o.code = width_pdg[a];
            else
                o.block = "MVXPARAM", o.code = ++code;
        } else {
            w.ok_expr = true;
            w.deps = &o.deps;
            o.value = expr_py(w, sWriteTermString(val));
            w.deps = nullptr;
            if (!w.ok_expr) {
                double v = EvalParameter(a);
                std::printf("Warning: UFO output: parameter %s written as its value %g: its expression has "
                            "no Python form.\n",
                            AtomValue(a), v);
                o.value = num_text(v);
                o.deps.clear();
            }
        }
        prm.push_back(o);
    }
    if (f.open(dir, "parameters.py")) {
        std::fputs("# Parameters of the model, written by Morvex.\n"
                   "import cmath\n"
                   "from object_library import all_parameters, Parameter\n"
                   "from function_library import complexconjugate, re, im, csc, sec, acsc, asec, cot\n\n"
                   "ZERO = Parameter(name='ZERO', nature='internal', type='real', value='0.0', texname='0')\n\n",
                   f.f);
        std::set<std::string> done = {"ZERO"};
        std::vector<const ParamOut*> waiting;
        auto ready = [&](const ParamOut& o) {
            for (const auto& d : o.deps)
                if (!done.count(d))
                    return false;
            return true;
        };
        auto emit = [&](const ParamOut& o) {
            if (o.external)
                std::fprintf(f.f,
                             "%s = Parameter(name=%s, nature='external', type='real', value=%s, texname=%s, "
                             "lhablock=%s, lhacode=[%d])\n\n",
                             o.py.c_str(), py_str(o.py).c_str(), num_text(o.x).c_str(), py_str(o.tex).c_str(),
                             py_str(o.block).c_str(), o.code);
            else
                std::fprintf(f.f, "%s = Parameter(name=%s, nature='internal', type='real', value=%s, texname=%s)\n\n",
                             o.py.c_str(), py_str(o.py).c_str(), py_str(o.value).c_str(), py_str(o.tex).c_str());
            done.insert(o.py);
        };
        for (const auto& o : prm) {
            if (!ready(o)) {
                waiting.push_back(&o);
                continue;
            }
            emit(o);
            for (bool moved = true; moved;) {
                moved = false;
                for (auto it = waiting.begin(); it != waiting.end(); ++it)
                    if (ready(**it)) {
                        emit(**it);
                        waiting.erase(it);
                        moved = true;
                        break;
                    }
            }
        }
        for (const ParamOut* o : waiting)  // names outside the parameters: as they stand
            emit(*o);
        f.close();
    }
    // param_card.dat beside the package, the card that write_param_card.py writes.
    std::vector<const ParamOut*> ext;
    for (const auto& o : prm)
        if (o.external)
            ext.push_back(&o);
    std::stable_sort(ext.begin(), ext.end(), [](const ParamOut* a, const ParamOut* b) {
        return std::make_tuple(a->block == "DECAY", a->block, a->code) <
               std::make_tuple(b->block == "DECAY", b->block, b->code);
    });
    if (f.open(dir, "param_card.dat")) {
        std::fputs("######################################################################\n"
                   "## PARAM_CARD written by Morvex\n"
                   "######################################################################\n",
                   f.f);
        std::string block;
        for (const ParamOut* o : ext) {
            if (o->block == "DECAY") {
                std::fprintf(f.f, "DECAY %d %.14e # %s\n", o->code, o->x, o->py.c_str());
                continue;
            }
            if (o->block != block)
                std::fprintf(f.f, "BLOCK %s # \n", o->block.c_str());
            block = o->block;
            std::fprintf(f.f, "    %d %.14e # %s\n", o->code, o->x, o->py.c_str());
        }
        f.close();
    }

    if (f.open(dir, "particles.py")) {
        std::fputs("# Particles of the model, written by Morvex. Codes from 9000001 up are made\n"
                   "# up, past every code the model gives: the model gave the particle none, or\n"
                   "# it is a ghost or a Goldstone boson.\n"
                   "import parameters as Param\n"
                   "from object_library import all_particles, Particle\n\n",
                   f.f);
        // A particle is written in full, its antiparticle as its .anti().
        std::set<Term> done;
        for (const auto& p : w.parts) {
            if (done.count(p.atom))
                continue;
            Term anti = p.anti ? p.anti : GetAtomProperty(p.atom, A_ANTI);
            if (!is_atom(anti) || !w.part_of.count(anti))
                anti = p.atom;
            const UfoParticle& ap = w.parts[w.part_of[anti]];
            std::string charge = p.qd == 1 ? num_text(static_cast<double>(p.qn))
                                           : num_text(static_cast<double>(p.qn)) + "/" + num_text(static_cast<double>(p.qd));
            std::string mass = p.mass ? "Param." + prm_py(w, p.mass) : "Param.ZERO";
            std::string width = p.width ? "Param." + prm_py(w, p.width) : "Param.ZERO";
            std::fprintf(f.f,
                         "%s = Particle(pdg_code=%d, name=%s, antiname=%s, spin=%d, color=%d, mass=%s, width=%s, "
                         "texname=%s, antitexname=%s, charge=%s, GhostNumber=%d, LeptonNumber=0, Y=0, "
                         "goldstoneboson=%s)\n\n",
                         p.py.c_str(), p.pdg, py_str(p.name).c_str(), py_str(ap.name).c_str(),
                         p.spin, p.color, mass.c_str(), width.c_str(), py_str(p.tex).c_str(), py_str(ap.tex).c_str(),
                         charge.c_str(), p.ghost, p.goldstone ? "True" : "False");
            done.insert(p.atom);
            if (anti != p.atom) {
                std::fprintf(f.f, "%s = %s.anti()\n\n", ap.py.c_str(), p.py.c_str());
                done.insert(anti);
            }
        }
        f.close();
    }

    if (f.open(dir, "coupling_orders.py")) {
        std::fputs("# Coupling orders, written by Morvex.\n"
                   "from object_library import all_orders, CouplingOrder\n\n"
                   "QCD = CouplingOrder(name='QCD', expansion_order=99, hierarchy=1)\n\n"
                   "QED = CouplingOrder(name='QED', expansion_order=99, hierarchy=2)\n",
                   f.f);
        int h = 3;
        NameTable onames{"coupling order", {}, {"QCD", "QED"}};
        for (const auto& o : w.order_names)
            if (o != "QCD" && o != "QED")
                std::fprintf(f.f, "\n%s = CouplingOrder(name=%s, expansion_order=99, hierarchy=%d)\n",
                             onames.get(o).c_str(), py_str(o).c_str(), h++);
        f.close();
    }

    if (f.open(dir, "couplings.py")) {
        std::fputs("# Couplings: i times the coefficient of the Lagrangian's vertex, written by Morvex.\n"
                   "from object_library import all_couplings, Coupling\n"
                   "from function_library import complexconjugate, re, im, csc, sec, acsc, asec, cot\n\n",
                   f.f);
        for (size_t k = 0; k < couplings.size(); ++k) {
            std::string order;
            for (const auto& [o, n] : couplings[k].second)
                if (n || (o == "QED" && couplings[k].second.size() == 1))
                    order += std::string(order.empty() ? "" : ", ") + py_str(o) + ":" + std::to_string(n);
            std::fprintf(f.f, "GC_%zu = Coupling(name='GC_%zu', value=%s, order={%s})\n\n", k + 1, k + 1,
                         py_str(couplings[k].first).c_str(), order.c_str());
        }
        f.close();
    }

    if (f.open(dir, "lorentz.py")) {
        std::fputs("# Lorentz structures, written by Morvex.\n"
                   "from object_library import all_lorentz, Lorentz\n\n",
                   f.f);
        for (const auto& e : lorentz)
            std::fprintf(f.f, "%s = Lorentz(name=%s, spins=[%s], structure=%s)\n\n", e.name.c_str(),
                         py_str(e.name).c_str(), e.spins.c_str(), py_str(e.structure).c_str());
        f.close();
    }

    if (f.open(dir, "vertices.py")) {
        std::fputs("# Vertices, written by Morvex.\n"
                   "import particles as P\n"
                   "import couplings as C\n"
                   "import lorentz as L\n"
                   "from object_library import all_vertices, Vertex\n\n",
                   f.f);
        int k = 0;
        for (const auto& uv : verts) {
            std::string ps, cs, ls, cp;
            for (int p : uv.parts)
                ps += (ps.empty() ? "P." : ", P.") + w.parts[p].py;
            for (const auto& c : uv.colours)
                cs += (cs.empty() ? "" : ", ") + py_str(c);
            for (int l : uv.lorentz)
                ls += (ls.empty() ? "L." : ", L.") + lorentz[l].name;
            for (const auto& [ck, name] : uv.coup)
                cp += (cp.empty() ? "" : ", ") + std::string("(") + std::to_string(ck.first) + "," +
                      std::to_string(ck.second) + "):" + name;
            ++k;
            std::fprintf(f.f, "V_%d = Vertex(name='V_%d', particles=[%s], color=[%s], lorentz=[%s], couplings={%s})\n\n",
                         k, k, ps.c_str(), cs.c_str(), ls.c_str(), cp.c_str());
        }
        f.close();
    }
    std::printf("UFO model written to %s (%zu vertices).\n", dir.c_str(), verts.size());
}
