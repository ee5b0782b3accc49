// FeynArts and FormCalc output: modelN.mod (classes description, coupling
// matrices, parameter declarations, renormalization conditions),
// modelN.gen (the generic Lorentz couplings the matrices refer to),
// modelN.h and mdl_iniN.F (Fortran declarations and initialization of the
// parameters and coupling matrices).
#include "writers/writers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

// Turns the program's vertices into FeynArts coupling matrices and the Fortran files that define
// the parameters in them. FAWriteLagr drives the run. Particles are numbered while the class
// descriptions are written, then every usable vertex is scanned to gather its Lorentz structures
// in gkl, and after that the matrices are printed with one row per gathered structure. The generic
// file is printed last from the same gkl, so its rows agree with the matrix rows by position
// alone. conv_lor serves both the gathering and the printing pass and has to give equal terms for
// the same monomial in both. Slots ties raw index numbers to particle positions, from which the
// written names such as c1, t2 and li3 come.
Term gkl = 0;
// List of file names collected by the fainclude statement; write_mdl_ini prints them as #include
// lines after the last subroutine.
Term fainclude = 0;
RUN_STATE(gkl, fainclude);

namespace {

// Argument positions, counted from 1, in a particle record. The spin argument is twice the spin: 0
// is a scalar, 1 a spinor, 2 a vector.
constexpr int kRecName = 1, kRecAnti = 2, kRecFull = 3, kRecSpin = 4, kRecMass = 5;
// Vertices with more particles than this are reported and left out. The Slots arrays hold one
// entry more because they are indexed from 1.
constexpr int kMaxFaParticles = 4;

// Particle kinds of the FeynArts numbers: S, F, V, U.
constexpr int kKindS = 0, kKindF = 1, kKindV = 2, kKindU = 3;

// Last number given out for each kind, indexed by the kKind constants. It is incremented before
// use, so the first class of a kind gets 1.
int fa_counter[4] = {0, 0, 0, 0};
Term cpml = 0;            // masses of coloured particles
int more_than_4 = 0;      // reports made of vertices with more than 4 particles
std::string time_text;    // one time stamp for all files of the run
RUN_STATE(fa_counter, cpml, more_than_4, time_text);

// The test for arity 8 is what lets callers read the kRec positions without a further range check.
bool is_rec(Term r) { return is_compound(r) && CompoundName(r) == OPR_PARTICLE && CompoundArity(r) == 8; }

// A field derived from a particle: the first argument is the parent, the second a code for the
// relation. The code matters here for two values: 1, which gets a scalar class of its own when the
// parent is massive, and 4, a conjugate that shares its parent's number.
bool is_field_rec(Term r)
{
    return is_compound(r) && CompoundName(r) == OPR_FIELD && CompoundArity(r) == 2 && is_integer(CompoundArg2(r));
}

// A special structure is a name with an index list. A zero name matches any special structure, so
// a name that may be unset, such as ColorLambda, has to be tested for zero before it is passed
// here.
bool is_special(Term s, Term name)
{
    return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArity(s) == 2 &&
           (!name || CompoundArg1(s) == name);
}

// A momentum holds the number of its particle in the first argument and its Lorentz index, as a
// list, in the second.
bool is_moment(Term s) { return is_compound(s) && CompoundName(s) == A_MOMENT && CompoundArity(s) == 2; }

// Gives 0 for anything but an integer. As an index, 0 means "none", and the slot lookups skip
// empty slots, so it matches no particle.
int int_value(Term t) { return is_integer(t) ? IntegerValue(t) : 0; }

// Sets the global NoQuotes for the life of the object and puts the old value back on any exit.
// saved is initialized before the constructor body runs, so it holds the value from outside and
// scopes can be nested.
struct NoQuotesScope {
    int saved = NoQuotes;
    explicit NoQuotesScope(int v) { NoQuotes = v; }
    ~NoQuotesScope() { NoQuotes = saved; }
};

// fmt must hold exactly one %d for the model number: "model%d.mod" with 1 gives model1.mod. Names
// longer than 63 characters are cut off by snprintf.
std::string out_path(const char* fmt, int model)
{
    char name[64];
    std::snprintf(name, sizeof name, fmt, model);
    return OutputPath(name);
}

// ---- FeynArts numbers ------------------------------------------------------------------

void set_number(Term p, int kind, int n)
{
    // n is signed: a class gets +n and its antiparticle -n. write_coupling and
    // write_particle_names turn the sign into a leading minus, as in -F[2].
    SetAtomProperty(p, A_FANUM, MakeList2(NewInteger(kind), NewInteger(n)));
}

// What the couplings read of a particle for every vertex it is in (its
// number, colour, class and Grassmann flag), remembered per atom while no
// property changes: each is a walk of the particle's property list.
struct ParticleFacts {
    bool numbered = false, color = false, cls = false, grass = false;
    int kind = 0, n = 0;
};
AtomCache<ParticleFacts> particle_facts;
RUN_STATE(particle_facts);

// The property list is read once per atom and the result is kept by the cache. Properties that are
// absent leave the defaults, so an atom without any of them reads as unnumbered, colourless and
// classless.
const ParticleFacts& facts_of(Term p)
{
    return particle_facts.get(p, [](Term a) {
        ParticleFacts f;
        Term l = GetAtomProperty(a, A_FANUM);
        if (is_list(l) && ListLength(l) == 2) {
            f.numbered = true;
            f.kind = IntegerValue(ListFirst(l));
            f.n = IntegerValue(ListFirst(ListTail(l)));
        }
        f.color = GetAtomProperty(a, A_COLOR) != 0;
        // Unlike colour, where the mere presence of the property counts, the class property must
        // be an integer for the particle to have a class index.
        f.cls = is_integer(GetAtomProperty(a, OPR_CLASS));
        f.grass = GetAtomProperty(a, A_GRASS) != 0;
        return f;
    });
}

// On failure *kind and *n are left as they were, so a caller must either test the result or set
// them beforehand.
bool get_number(Term p, int* kind, int* n)
{
    if (!is_atom(p))
        return false;
    const ParticleFacts& f = facts_of(p);
    if (!f.numbered)
        return false;
    *kind = f.kind;
    *n = f.n;
    return true;
}

// ---- kinds and index slots of a vertex ---------------------------------------------------

Term kind_of(Term entry)
{
    // entry pairs a particle with a kind compound whose argument is the index list. A scalar
    // marked as Grassmann is reported as A_GRASS, which keeps ghosts apart from ordinary scalars
    // in the gkl keys and gives them the letter U. The cache works per atom, so any other particle
    // term is looked up directly.
    Term k = CompoundArg2(entry);
    Term kind = is_compound(k) ? CompoundName(k) : 0;
    Term p = CompoundArg1(entry);
    if (kind == OPR_SCALAR && (is_atom(p) ? facts_of(p).grass : GetAtomProperty(p, A_GRASS) != 0))
        return A_GRASS;
    return kind;
}

char kind_letter(Term kind)
{
    if (kind == OPR_SCALAR)
        return 'S';
    if (kind == OPR_SPINOR)
        return 'F';
    if (kind == OPR_VECTOR)
        return 'V';
    if (kind == A_GRASS)
        return 'U';
    InternalError("Internal error wrta01\n");
    return '?';
}

// Builds a new list in particle order, which serves as the key into gkl. Order counts:
// scalar-vector-vector and vector-scalar-vector are two different keys. The caller either stores
// the list or frees it.
Term kind_list(Term particles)
{
    Term l = 0;
    for (Term p = particles; p; p = ListTail(p))
        l = AppendLast(l, kind_of(ListFirst(p)));
    return l;
}

// The index numbers of a vertex's particles that the writer needs: the
// Lorentz slot (first index of a vector or spinor), the colour slot (second
// index of a vector or spinor, first of the others, for coloured
// particles) and the class slot (the last index, the generation).
struct Slots {
    Term particles = 0;
    int n = 0;
    // Entry k belongs to the k-th particle and entry 0 is unused. A stored 0 means that the
    // particle has no index of that sort.
    int lor[kMaxFaParticles + 1] = {};
    int color[kMaxFaParticles + 1] = {};
    int cls[kMaxFaParticles + 1] = {};

    // Returns the position of the particle that carries this colour index, or 0. A 0 for a real
    // index means the index is not external but summed between two structures, and write_structs
    // relies on this to find contractions. The class and Lorentz lookups work the same way.
    int color_of(int index) const
    {
        for (int k = 1; k <= n; ++k)
            if (color[k] && color[k] == index)
                return k;
        return 0;
    }
    int class_of(int index) const
    {
        for (int k = 1; k <= n; ++k)
            if (cls[k] && cls[k] == index)
                return k;
        return 0;
    }
    int lorentz_of(int index) const
    {
        for (int k = 1; k <= n; ++k)
            if (lor[k] && lor[k] == index)
                return k;
        return 0;
    }
};

// Example: a coloured vector with indices (5, 6) gets Lorentz slot 5 and colour slot 6; a coloured
// scalar with a class and indices (7, 8) gets colour slot 7 and class slot 8. Particles after the
// fourth are ignored.
Slots vertex_slots(Term particles)
{
    Slots s;
    s.particles = particles;
    for (Term l = particles; l && s.n < kMaxFaParticles; l = ListTail(l)) {
        int k = ++s.n;
        Term e = ListFirst(l);
        Term p = CompoundArg1(e);
        Term kd = CompoundArg2(e);
        Term kind = is_compound(kd) ? CompoundName(kd) : 0;
        Term ind = is_compound(kd) ? CompoundArg1(kd) : 0;
        int first = ind ? int_value(ListFirst(ind)) : 0;
        int second = ListLength(ind) >= 2 ? int_value(ListNth(ind, 2)) : 0;
        int last = ind ? int_value(ListNth(ind, ListLength(ind))) : 0;
        bool vs = kind == OPR_VECTOR || kind == OPR_SPINOR;
        // A spinor's Dirac index is kept in the same slot as a vector's Lorentz index. conv_lor
        // uses it as the starting point of the Dirac chain.
        if (vs)
            s.lor[k] = first;
        bool atom = is_atom(p);
        if (atom ? facts_of(p).color : GetAtomProperty(p, A_COLOR) != 0)
            s.color[k] = vs ? second : first;
        if (atom ? facts_of(p).cls : is_integer(GetAtomProperty(p, OPR_CLASS)))
            s.cls[k] = last;
    }
    return s;
}

// Returns the n-th index of a special structure or a momentum, counted from 1, or 0 when the list
// is shorter.
int index_at(Term s, int n)
{
    Term l = CompoundArg2(s);
    return ListLength(l) >= n ? int_value(ListNth(l, n)) : 0;
}

// ---- generic Lorentz structures --------------------------------------------------------

Term li_atom(int k)
{
    // These names do double duty: is_li and is_mom recognise them when the generic couplings are
    // printed, and they appear unchanged in the output, so their form must agree with what
    // FA_write_gen writes for the particles.
    char b[16];
    std::snprintf(b, sizeof b, "li%d", k);
    return NewAtom(b, 0);
}

Term mom_atom(int k)
{
    char b[16];
    std::snprintf(b, sizeof b, "mom%d", k);
    return NewAtom(b, 0);
}

// The digit after the prefix is required so that an ordinary name that merely starts alike is
// refused: "li2" passes, "limit" does not.
bool has_prefix_digit(Term a, const char* prefix)
{
    if (!is_atom(a))
        return false;
    const char* s = AtomValue(a);
    std::size_t n = std::strlen(prefix);
    return std::strncmp(s, prefix, n) == 0 && s[n] >= '0' && s[n] <= '9';
}

bool is_li(Term a) { return has_prefix_digit(a, "li"); }
bool is_mom(Term a) { return has_prefix_digit(a, "mom"); }

// Only prints a report. conv_lor then carries on without the structure in question, so the
// returned term lacks that piece.
void lost_index(Term particles, const char* what, Term mono)
{
    InternalError("Internal error: ");
    WriteVertex(particles);
    std::printf("%s", what);
    WriteTerm(mono);
    std::printf("\n");
}

}  // namespace

// Translates the Lorentz part of a monomial into OPR_PLUS(contractions, Dirac chain), written with
// particle positions instead of raw index numbers, so that equal couplings of different vertices
// give equal terms. Three passes share the used flags: the chain, then deltas, then the remaining
// momenta. Colour and class structures are not touched. With consume set, the translated
// structures are also removed from mono; otherwise mono stays as it is. The result belongs to the
// caller.
Term conv_lor(Term particles, Term mono, int consume)
{
    Slots sl = vertex_slots(particles);
    std::vector<Term> st;
    for (Term l = a2m_structs(mono); l; l = ListTail(l))
        st.push_back(ListFirst(l));
    std::vector<bool> used(st.size(), false);
    Alg1List chain, contr;
    int lor[kMaxFaParticles + 1];
    // A working copy, because a delta between the two spinors clears their slots below. The lookup
    // that follows reads this copy and not the Slots method of the same name.
    std::copy(sl.lor, sl.lor + kMaxFaParticles + 1, lor);
    auto lorentz_of = [&](int idx) {
        for (int k = 1; k <= sl.n; ++k)
            if (lor[k] && lor[k] == idx)
                return k;
        return 0;
    };
    // from lets the pairing of two momenta begin behind the first one, so that a momentum is not
    // matched with itself.
    auto find_moment = [&](int idx, std::size_t from) -> int {
        for (std::size_t j = from; j < st.size(); ++j)
            if (!used[j] && is_moment(st[j]) && index_at(st[j], 1) == idx)
                return static_cast<int>(j);
        return -1;
    };

    // The Dirac chain from the first fermion's spinor index to the second's.
    auto kind_at = [&](int k) {
        Term kd = k <= sl.n ? CompoundArg2(ListNth(particles, k)) : 0;
        return is_compound(kd) ? CompoundName(kd) : 0;
    };
    // The chain is built only if the first particle is a spinor, and it runs to the second one.
    // Fermions must therefore stand in the first two places of the vertex.
    if (kind_at(1) == OPR_SPINOR) {
        int c = lor[1];
        int end = kind_at(2) == OPR_SPINOR ? lor[2] : 0;
        int s1 = lor[1], s2 = end;
        // Follows the chain by index, whatever the order of the structures. With spinor indices 1
        // and 2 and the structures gammap(5, 2) and gamma(1, 5, 7), the walk goes from 1 through
        // gamma to 5 and through gammap to 2, giving gamma, gammap. Each round uses up one
        // structure, and the step count bounds the loop as well.
        for (std::size_t steps = 0; c != end && steps <= st.size(); ++steps) {
            std::size_t j = 0;
            while (j < st.size() && (used[j] || !is_special(st[j], 0) || index_at(st[j], 1) != c))
                ++j;
            if (j == st.size())
                break;
            used[j] = true;
            Term s = st[j];
            c = index_at(s, 2);
            Term name = CompoundArg1(s);
            if (name == A_GAMMA) {
                int mu = index_at(s, 3);
                int k = lorentz_of(mu);
                // A gamma whose vector index belongs to particle k becomes gamma(lik). Otherwise
                // the index should be contracted with a momentum, and that momentum is marked as
                // used so that the last pass does not write it a second time.
                if (k) {
                    chain.add(MakeCompound1(A_GAMMA, li_atom(k)));
                } else {
                    int m = find_moment(mu, 0);
                    if (m >= 0) {
                        used[m] = true;
                        chain.add(MakeCompound1(A_GAMMA, mom_atom(int_value(CompoundArg1(st[m])))));
                    } else {
                        lost_index(particles, "lost gamma index:", mono);
                    }
                }
            } else if (name == A_DELTA) {
                int a = index_at(s, 1), b = index_at(s, 2);
                // A delta that joins the two spinors directly is the unit matrix and adds nothing
                // to the chain. Clearing both slots keeps the later passes from taking the spinor
                // indices for Lorentz indices.
                if ((a == s1 && b == s2) || (a == s2 && b == s1)) {
                    lor[1] = 0;
                    lor[2] = 0;
                }
            } else {
                // Projectors and the like go into the chain as bare names; chain_element turns
                // them into Mathematica later.
                chain.add(name);
            }
        }
    }

    // Deltas between the Lorentz slots of two particles.
    for (std::size_t j = 0; j < st.size(); ++j) {
        if (used[j] || !is_special(st[j], A_DELTA))
            continue;
        int a = lorentz_of(index_at(st[j], 1));
        // Neither a vector nor a spinor carries this index, so it is a colour or class delta. It
        // stays unused and is written into the matrix element by write_structs.
        if (!a)
            continue;
        int y = index_at(st[j], 2), b = 0;
        // The partner is looked for behind a only, so pairs come out in rising order. With Lorentz
        // slots 3 on particle 1 and 4 on particle 3, delta(3, 4) becomes delta(li1, li3).
        for (int k = a + 1; k <= sl.n && !b; ++k)
            if (lor[k] && lor[k] == y)
                b = k;
        if (!b) {
            lost_index(particles, "lost delta index:", mono);
            continue;
        }
        used[j] = true;
        contr.add(MakeCompound2(A_DELTA, li_atom(a), li_atom(b)));
    }

    // Momenta: contracted with a particle's Lorentz index, or with each other.
    for (std::size_t j = 0; j < st.size(); ++j) {
        if (used[j] || !is_moment(st[j]))
            continue;
        int mu = index_at(st[j], 1);
        int n = int_value(CompoundArg1(st[j]));
        int k = lorentz_of(mu);
        // A momentum with a particle's index becomes delta(li, mom), always in that order, which
        // is the order write_generic tests for.
        if (k) {
            used[j] = true;
            contr.add(MakeCompound2(A_DELTA, li_atom(k), mom_atom(n)));
            continue;
        }
        int m = find_moment(mu, j + 1);
        if (m >= 0) {
            used[j] = used[m] = true;
            int n2 = int_value(CompoundArg1(st[m]));
            // The smaller number goes first, so p2.p1 and p1.p2 give the same term and share one
            // row of the matrix.
            contr.add(MakeCompound2(A_DELTA, mom_atom(std::min(n, n2)), mom_atom(std::max(n, n2))));
        }
    }

    // used was filled by walking this same list, so j stays in step with l. Each cell is emptied
    // before its element is freed or moved, so the old list no longer refers to the elements when
    // it is removed.
    if (consume) {
        Term old = ConsumeCompoundArg(mono, 3);
        Alg1List keep;
        std::size_t j = 0;
        for (Term l = old; l; l = ListTail(l), ++j) {
            Term e = ListFirst(l);
            ChangeList(l, 0);
            if (used[j])
                FreeAtomic(e);
            else
                keep.add(e);
        }
        RemoveList(old);
        SetCompoundArg(mono, 3, keep.head);
    }
    return MakeCompound2(OPR_PLUS, contr.head, chain.head);
}

namespace {

// ---- one coupling expression ------------------------------------------------------------

struct ExprOut {
    FILE* f;
    // An estimate of the current column that decides when to break a line. It starts at 32 as an
    // allowance for what stands before the expression, and only text sent through put is counted.
    int col = 32;
    void put(const std::string& s)
    {
        std::fputs(s.c_str(), f);
        col += static_cast<int>(s.size());
    }
    // before goes at the end of the old line: "*" between two factors, or nothing after a "/" that
    // already joins them.
    void newline(const char* before)
    {
        std::fputs(before, f);
        std::fputs("\n\t\t", f);
        col = 15;
    }
};

// A number as Mathematica reads it: 1.5, 2.5*^-07.
std::string mma_float(double x)
{
    char b[64];
    // %g keeps six significant digits, so 0.1234567 is written as 0.123457.
    std::snprintf(b, sizeof b, "%g", x);
    std::string s = b;
    std::size_t e = s.find_first_of("eE");
    if (e != std::string::npos)
        s = s.substr(0, e) + "*^" + s.substr(e + 1);
    return s;
}

// Only a term that is itself a float gets the Mathematica exponent form; compounds are printed by
// the general term writer with quotes switched off.
std::string term_text(Term t)
{
    if (is_float(t))
        return mma_float(FloatValue(t));
    NoQuotesScope nq(1);
    return sWriteTermString(t);
}

// Reports without stopping. The caller still writes its structure, with c0 for a particle it did
// not find.
void color_error(const Slots& sl, Term s, const char* what)
{
    WriteVertex(sl.particles);
    WriteTerm(s);
    std::printf("%s\n", what);
}

// Index of the first later structure in v (after j, not yet written) that
// is the colour special name with idx at position pos, or -1.
int later_color(const std::vector<Term>& v, const std::vector<bool>& done, std::size_t j, Term name, int pos, int idx)
{
    for (std::size_t k = j + 1; k < v.size(); ++k)
        if (!done[k] && is_special(v[k], name) && index_at(v[k], pos) == idx)
            return static_cast<int>(k);
    return -1;
}

// Writes what conv_lor leaves in a monomial: deltas, indexed parameters and colour structures. An
// index appears as c or t followed by the position of its particle, the same names write_coupling
// puts in the field list. A colour structure contracted with a later one is written together with
// it, and done marks the partner so that it is not written again.
void write_structs(ExprOut& o, Term structs, const Slots& sl)
{
    std::vector<Term> v;
    for (Term l = structs; l; l = ListTail(l))
        v.push_back(ListFirst(l));
    std::vector<bool> done(v.size(), false);
    // Looks for unwritten structures rather than at the position in the list, since the remaining
    // ones may already have gone out as partners. Without it a line could end in "*" with nothing
    // to follow.
    auto more_after = [&](std::size_t j) {
        for (std::size_t k = j + 1; k < v.size(); ++k)
            if (!done[k])
                return true;
        return false;
    };
    for (std::size_t j = 0; j < v.size(); ++j) {
        if (done[j])
            continue;
        done[j] = true;
        Term s = v[j];
        char b[128];
        if (is_special(s, A_DELTA)) {
            // Colour is tried first, then class. If index 7 is the colour slot of particle 1 and
            // index 9 that of particle 2, delta(7, 9) is written as IndexDelta[c1, c2].
            int x = index_at(s, 1), y = index_at(s, 2);
            int i = sl.color_of(x);
            if (i) {
                int k = sl.color_of(y);
                if (!k)
                    InternalError("Internal error wrtfa07\n");
                std::snprintf(b, sizeof b, "IndexDelta[c%d, c%d] ", i, k);
            } else {
                int a = sl.class_of(x), c = sl.class_of(y);
                if (!a || !c)
                    InternalError("Internal error wrtfa07\n");
                std::snprintf(b, sizeof b, "IndexDelta[t%d, t%d] ", a, c);
            }
            o.put(b);
        } else if (is_compound(s) && CompoundName(s) == OPR_PARAMETER && CompoundArity(s) == 2) {
            Term m = CompoundArg1(s);
            std::string t = m == A_DELTA ? "IndexDelta[" : std::string(AtomValue(m)) + "[";
            for (Term i = CompoundArg2(s); i; i = ListTail(i))
                t += "t" + std::to_string(sl.class_of(int_value(ListFirst(i)))) + (ListTail(i) ? ", " : "");
            o.put(t + "] ");
        } else if (is_special(s, 0) && ColorLambda && CompoundArg1(s) == ColorLambda) {
            // The indices of a lambda come as row, column, gluon, while SUNT takes the gluon
            // first.
            int i = index_at(s, 1), jj = index_at(s, 2), a = index_at(s, 3);
            int ci = sl.color_of(i), cj = sl.color_of(jj), ca = sl.color_of(a);
            // The next lambda, for the two four-index forms.
            int nx = -1;
            for (std::size_t k = j + 1; k < v.size(); ++k)
                if (!done[k] && is_special(v[k], ColorLambda)) {
                    nx = static_cast<int>(k);
                    break;
                }
            if (ci && cj && ca) {
                std::snprintf(b, sizeof b, "SUNT[c%d, c%d, c%d] ", ca, ci, cj);
            } else if (!cj && nx >= 0 && index_at(v[nx], 1) == jj) {
                done[nx] = true;
                std::snprintf(b, sizeof b, "SUNT[c%d, c%d, c%d, c%d] ", ca, sl.color_of(index_at(v[nx], 3)), ci,
                              sl.color_of(index_at(v[nx], 2)));
            } else if (!ca && nx >= 0 && index_at(v[nx], 3) == a) {
                done[nx] = true;
                std::snprintf(b, sizeof b, "SUNTSum[c%d, c%d, c%d, c%d] ", sl.color_of(index_at(v[nx], 1)),
                              sl.color_of(index_at(v[nx], 2)), ci, cj);
            } else {
                color_error(sl, s, ": color structure error");
                std::snprintf(b, sizeof b, "SUNT[c%d, c%d, c%d] ", ca, ci, cj);
            }
            o.put(b);
        } else if (is_special(s, 0) && ((ColorF && CompoundArg1(s) == ColorF) ||
                                        (ColorD && CompoundArg1(s) == ColorD))) {
            bool isf = ColorF && CompoundArg1(s) == ColorF;
            const char* base = isf ? "SUNF" : "SUND";
            int ca = sl.color_of(index_at(s, 1)), cb = sl.color_of(index_at(s, 2)), cc = sl.color_of(index_at(s, 3));
            if (!ca || !cb)
                color_error(sl, s, ": color structure error(1)");
            // A third index without a particle is a gluon summed with another f or d, which is
            // looked for by its own third index. An f looks for a later f; a d looks for a later f
            // first and then for a later d.
            if (cc) {
                std::snprintf(b, sizeof b, "%s[c%d, c%d, c%d] ", base, ca, cb, cc);
            } else {
                int c = index_at(s, 3);
                int nf = ColorF ? later_color(v, done, j, ColorF, 3, c) : -1;
                int nd = !isf && nf < 0 && ColorD ? later_color(v, done, j, ColorD, 3, c) : -1;
                int nx = nf >= 0 ? nf : nd;
                if (nx >= 0) {
                    done[nx] = true;
                    int cd = sl.color_of(index_at(v[nx], 1)), ce = sl.color_of(index_at(v[nx], 2));
                    if (!cd || !ce)
                        color_error(sl, v[nx], ": color structure error(2)");
                    // f with f gives the four-index SUNF, d with f gives SUNDF, and d with d gives
                    // SUND.
                    const char* four = isf ? "SUNF" : (nf >= 0 ? "SUNDF" : "SUND");
                    std::snprintf(b, sizeof b, "%s[c%d, c%d, c%d, c%d] ", four, ca, cb, cd, ce);
                } else {
                    color_error(sl, s, ": color structure error(3)");
                    std::snprintf(b, sizeof b, "%s[c%d, c%d, c%d] ", base, ca, cb, cc);
                }
            }
            o.put(b);
        } else if (is_special(s, 0)) {
            o.put(term_text(s) + " ");
        } else {
            InternalError("Internal error wrtfaus");
            WriteTerm(s);
            std::printf("\n");
            o.put(term_text(s) + " ");
        }
        if (o.col > 60 && more_after(j))
            o.newline("*");
    }
}

// A coupling: factor (an Integer or /(Num, Den)), parameters, structures.
void wrt_expr_slots(FILE* f, Term factor, Term params, Term structs, const Slots& sl)
{
    ExprOut o{f};
    // A fraction here is also the sign of a prefactor: it gets a trailing "*" because the matrix
    // follows it. An integer factor belongs to a term that ends by itself.
    bool frac = !is_integer(factor);
    long num = 1, den = 1;
    if (is_integer(factor)) {
        num = IntegerValue(factor);
    } else if (is_compound(factor)) {
        num = a2_num(factor);
        den = a2_den(factor);
    }
    bool written = false;
    if (den == 1) {
        if (num == -1) {
            // The bare minus is used when a positive power or a structure follows, as in "- x".
            // Before a division the number must be there, so x^-1 with factor -1 is written as "-1
            // / x".
            bool first_pos = params && IntegerValue(CompoundArg2(ListFirst(params))) > 0;
            o.put(first_pos || (!params && structs) ? "- " : "-1 ");
            written = true;
        } else if (num == 1) {
            // A factor of 1 is printed only when nothing else will be. A fraction 1/1 without
            // parameters and structures therefore writes nothing at all, and no "*" either.
            if (!frac && !params && !structs) {
                o.put("1 ");
                written = true;
            }
        } else {
            o.put(std::to_string(num) + " ");
            written = true;
        }
    } else {
        o.put(std::to_string(num) + "/" + std::to_string(den) + " ");
        written = true;
    }
    // Powers are written in list order, the negative ones as divisions: g with power 1 and SW with
    // power -2 gives "g / SW^2". If a division comes first and nothing is written yet, a 1 is put
    // in front as the numerator.
    for (Term l = params; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term name = CompoundArg1(e);
        int n = IntegerValue(CompoundArg2(e));
        if (n < 0 && !written)
            o.put("1 ");
        if (n < 0) {
            o.put("/ ");
            n = -n;
            if (o.col > 75)
                o.newline("");
        } else if (o.col > 75) {
            o.newline("*");
        }
        o.put(name == A_I ? std::string("I") : term_text(name));
        o.put(n == 1 ? std::string(" ") : "^" + std::to_string(n) + " ");
        written = true;
    }
    if (structs && o.col > 55)
        o.newline("*");
    if (structs) {
        write_structs(o, structs, sl);
        written = true;
    }
    if (frac && written)
        o.put("*");
}

}  // namespace

// Entry for callers without a Slots at hand. It works the slots out anew on every call, which is
// why the writers here build them once per vertex and call wrt_expr_slots.
void wrt_expr(FILE* f, Term factor, Term params, Term structs, Term particles)
{
    wrt_expr_slots(f, factor, params, structs, vertex_slots(particles));
}

// ---- vertex adjustments ------------------------------------------------------------------

namespace {

bool has_infinitesimal(Term mono)
{
    for (Term p = a2m_params(mono); p; p = ListTail(p))
        if (GetAtomProperty(CompoundArg1(ListFirst(p)), A_INFINITESIMAL))
            return true;
    return false;
}

// Keeps the monomials for which keep() holds.
template <class Pred>
void filter_monomials(Term v, Pred keep)
{
    // The monomial list is taken out of the vertex, split without changing its order, and put
    // back. The rejected monomials are freed. The vertex may end up with no monomials, so callers
    // test for that afterwards.
    Term ml = ConsumeCompoundArg(v, 5);
    Alg1List out;
    for (Term l = ml; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        if (keep(m))
            out.add(m);
        else
            FreeAtomic(m);
    }
    RemoveList(ml);
    SetCompoundArg(v, 5, out.head);
}

// An integer factor is replaced by a new term, a fraction is changed in place.
void negate_numerator(Term m)
{
    Term f = a2m_factor(m);
    if (is_integer(f))
        SetCompoundArg(m, 1, NewInteger(-IntegerValue(f)));
    else
        SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
}

// Does nothing when the vertex has no fraction as its common factor; fa_mult_i handles that case
// by changing the monomials instead.
void negate_common(Term v)
{
    Term cf = CompoundArgN(v, 2);
    if (is_compound(cf))
        SetCompoundArg(cf, 1, NewInteger(-a2_num(cf)));
}

bool factor_is_one(Term f)
{
    if (is_integer(f))
        return IntegerValue(f) == 1;
    return is_compound(f) && a2_num(f) == 1 && a2_den(f) == 1;
}

// A conjugate field, code 4, is replaced by its parent; any other particle is returned as it is.
Term parent_of_conjugate(Term p)
{
    Term t = GetAtomProperty(p, PROP_TYPE);
    if (is_field_rec(t) && IntegerValue(CompoundArg2(t)) == 4)
        return CompoundArg1(t);
    return p;
}

}  // namespace

// Strips colour from a vertex when colours are switched off. Without coloured particles nothing
// changes; with two, the delta between them is cut out of the monomials; with three or more, the
// monomials are dropped, which removes the vertex from the output. It counts the A_COLOR
// properties, so they must still be in place when it runs.
void alg2_rem_col(Term v)
{
    Term first = 0;
    int n = 0;
    for (Term l = a2_particles(v); l; l = ListTail(l))
        if (GetAtomProperty(CompoundArg1(ListFirst(l)), A_COLOR)) {
            if (!n)
                first = ListFirst(l);
            ++n;
        }
    if (n >= 3) {
        FreeAtomic(ConsumeCompoundArg(v, 5));
        return;
    }
    if (n == 1) {
        InternalError("Internal error colremcol01\n");
        return;
    }
    if (n != 2)
        return;
    Term k = CompoundArg2(first);
    Term ind = is_compound(k) ? CompoundArg1(k) : 0;
    // Same rule as in vertex_slots: a scalar has its colour index first, a vector or spinor has it
    // second.
    int pos = is_compound(k) && CompoundName(k) == OPR_SCALAR ? 1 : 2;
    if (ListLength(ind) < pos)
        return;
    int c = int_value(ListNth(ind, pos));
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term sl = a2m_structs(m);
        // At most one delta is cut per monomial, the one whose first index is the colour index of
        // the first coloured particle. The walk stops there because the list it follows has just
        // been changed.
        for (Term s = sl; s; s = ListTail(s))
            if (is_special(ListFirst(s), A_DELTA) && index_at(ListFirst(s), 1) == c) {
                SetCompoundArg(m, 3, CutFromList(sl, s));
                break;
            }
    }
}

// A single particle without the OPR_LET property, looked up on the parent for a conjugate field,
// is enough to drop the monomials that contain an infinitesimal parameter. If all particles have
// the property, the vertex stays whole.
void alg2_red_rc(Term v)
{
    for (Term l = a2_particles(v); l; l = ListTail(l))
        if (!GetAtomProperty(parent_of_conjugate(CompoundArg1(ListFirst(l))), OPR_LET)) {
            filter_monomials(v, [](Term m) { return !has_infinitesimal(m); });
            return;
        }
}

// Rewrites ghost-ghost-vector vertices so that a plain p3 term is expressed through the ghost
// momenta. It acts only on a monomial that is exactly p3, with factor 1 and no parameters.
// Example: p3 alone becomes -(p1 + p2), and p3 + p2 becomes -(p1).
void alg2_fix_uuv(Term v)
{
    Term prt = a2_particles(v);
    if (ListLength(prt) != 3)
        return;
    Term e1 = ListFirst(prt), e2 = ListNth(prt, 2), e3 = ListNth(prt, 3);
    if (kind_of(e1) != A_GRASS || kind_of(e2) != A_GRASS || kind_of(e3) != OPR_VECTOR)
        return;
    Term ml = a2_monomials(v);
    Term found = 0;
    for (Term l = ml; l && !found; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term sl = a2m_structs(m);
        if (factor_is_one(a2m_factor(m)) && !a2m_params(m) && sl && !ListTail(sl) && is_moment(ListFirst(sl)) &&
            int_value(CompoundArg1(ListFirst(sl))) == 3)
            found = l;
    }
    if (!found)
        return;
    Term m3 = CopyTerm(ListFirst(found));
    ml = CutFromList(ml, found);
    // p3 = -p1 - p2: the momentum of particle 2, then of particle 1.
    for (int n : {2, 1}) {
        Term mn = CopyTerm(m3);
        SetCompoundArg(ListFirst(a2m_structs(mn)), 1, NewInteger(n));
        Term same = 0;
        for (Term l = ml; l && !same; l = ListTail(l))
            if (EqualTerms(ListFirst(l), mn))
                same = l;
        // Adding -p to a list that already holds +p cancels, so both disappear; otherwise the
        // negated momentum is added as a new monomial.
        if (same) {
            ml = CutFromList(ml, same);
            FreeAtomic(mn);
        } else {
            negate_numerator(mn);
            ml = AppendFirst(ml, mn);
        }
    }
    FreeAtomic(m3);
    // The overall minus is moved from the monomials to the common factor, which leaves the value
    // unchanged and turns the two new monomials positive.
    for (Term l = ml; l; l = ListTail(l))
        negate_numerator(ListFirst(l));
    negate_common(v);
    // Cutting and prepending may have changed the head of the list, so it must be stored in the
    // vertex again.
    SetCompoundArg(v, 5, ml);
}

// Brings the momentum terms of a two-fermion vertex to one form, in which p2 goes with gammap and
// p1 with gammam, so that equivalent terms share a row. Monomials without a momentum or without a
// projector are left alone.
void alg2_fix_ff(Term v)
{
    Term prt = a2_particles(v);
    if (ListLength(prt) != 2 || kind_of(ListFirst(prt)) != OPR_SPINOR || kind_of(ListNth(prt, 2)) != OPR_SPINOR)
        return;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term mom = 0;
        Term proj = 0;
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            if (!mom && is_moment(x))
                mom = x;
            if (!proj && (is_special(x, A_GAMMAP) || is_special(x, A_GAMMAM)))
                proj = CompoundArg1(x);
        }
        if (!mom || !proj)
            continue;
        int n = int_value(CompoundArg1(mom));
        // p1 = -p2 on a two-point vertex.
        if ((n == 1 && proj == A_GAMMAP) || (n == 2 && proj == A_GAMMAM)) {
            // 3 - n swaps 1 and 2, and the factor changes sign with it: p1 gammap with factor 1
            // becomes p2 gammap with factor -1. The structures are sorted again because the
            // changed momentum may belong elsewhere in their order.
            SetCompoundArg(mom, 1, NewInteger(3 - n));
            negate_numerator(m);
            SetCompoundArg(m, 3, SortedList(ConsumeCompoundArg(m, 3), sp_cmp));
        }
    }
}

// Multiplies the whole vertex by i through its list of common parameters. Without an i there, i^1
// is put in front; i^1 becomes a minus sign and i^-1 disappears. A vertex without monomials is
// left alone.
void fa_mult_i(Term v)
{
    if (!a2_monomials(v))
        return;
    Term cp = CompoundArgN(v, 3);
    for (Term l = cp; l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) == A_I) {
            int p = IntegerValue(CompoundArg2(ListFirst(l))) + 1;
            // i^p with p = 2 is -1; any other power keeps its place.
            if (p == 2) {
                SetCompoundArg(v, 3, CutFromList(cp, l));
                negate_common(v);
                // Without a fraction to carry the sign, negate_common has done nothing, so the
                // sign goes into every monomial. Exactly one of the two ways takes effect.
                if (!is_compound(CompoundArgN(v, 2)))
                    for (Term m = a2_monomials(v); m; m = ListTail(m))
                        negate_numerator(ListFirst(m));
            } else if (p == 0) {
                SetCompoundArg(v, 3, CutFromList(cp, l));
            } else {
                SetCompoundArg(ListFirst(l), 2, NewInteger(p));
            }
            return;
        }
    SetCompoundArg(v, 3, AppendFirst(cp, MakeCompound2(OPR_POW, A_I, NewInteger(1))));
}

// First stage of preparing a vertex copy. False means there is nothing to write for it: it has
// fewer than two particles, or the steps here removed its last monomial. A two-point vertex must
// pass both filters, first keeping only its infinitesimal terms and then losing them again if
// alg2_red_rc finds a particle without OPR_LET.
bool fa_prepare_start(Term v)
{
    int np = ListLength(a2_particles(v));
    if (np < 2)
        return false;
    if (NoColors) {
        alg2_rem_col(v);
        if (!a2_monomials(v))
            return false;
    }
    // Two-point vertices are written only as counterterms.
    if (np == 2 && !write_all_vertices) {
        filter_monomials(v, has_infinitesimal);
        if (!a2_monomials(v))
            return false;
    }
    alg2_red_rc(v);
    return a2_monomials(v) != 0;
}

// Second stage of the preparation. The factor i is multiplied in before any evaluation, so the
// evaluating calls see the complete coupling. For EvalVrt the common parts are spread out first
// and gathered again afterwards, in the reverse order.
void fa_prepare_end(Term v)
{
    if (!opAbbrVrt) {
        alg2_decommon_s(v);
        alg2_common_s(v);
    }
    fa_mult_i(v);
    if (opEvalVrt)
        alg2_eval_vrt(v);
    if (EvalVrt) {
        alg2_decommon_s(v);
        alg2_decommon_n(v);
        alg2_eval_vrtn(v);
        alg2_common_n(v);
        alg2_common_s(v);
    }
}

// ---- Fortran text ------------------------------------------------------------------------

std::string fa_fortran_text(Term expr)
{
    // Works on a copy, because function names are replaced inside the term and the parameter's own
    // expression must survive. The walk uses an explicit stack and covers compounds as well as
    // lists.
    Term t = CopyTerm(expr);
    Term fabs_f = NewAtom("abs", 0);
    // fabs is no Fortran intrinsic: the generic abs is.
    std::vector<Term> stack{t};
    while (!stack.empty()) {
        Term x = stack.back();
        stack.pop_back();
        if (is_compound(x)) {
            if (CompoundName(x) == A_FABS && CompoundArity(x) == 1)
                SetCompoundName(x, fabs_f);
            for (int k = 1; k <= CompoundArity(x); ++k)
                stack.push_back(CompoundArgN(x, k));
        } else if (is_list(x)) {
            for (Term l = x; l; l = ListTail(l))
                stack.push_back(ListFirst(l));
        }
    }
    NoQuotesScope nq(1);
    // fortr_digi is a global switch, set for this one conversion and restored at once so that the
    // Mathematica output is not affected.
    int saved = fortr_digi;
    fortr_digi = 1;
    std::string s = sWriteTermString(t);
    fortr_digi = saved;
    FreeAtomic(t);
    return s;
}

// Writes a Fortran expression over as many fixed-form lines as it needs. col is the width the
// caller has already used on the line: for "      x = " that is 10, and the first break is then
// sought from 45 characters into the text. Lines after the first begin with the continuation mark
// in column 6 and count as 12 columns used.
void fa_write_cut(FILE* f, int col, const std::string& text)
{
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::size_t from = 0;
    while (text.size() - from + static_cast<std::size_t>(col) > 60) {
        std::size_t len = text.size();
        std::size_t p = from + static_cast<std::size_t>(std::max(0, 55 - col));
        if (p >= len)
            break;
        // Moves the cut to the end of a word. From inside a name or number it runs to its end;
        // from punctuation it passes over that and over the following word.
        if (alnum(text[p])) {
            while (p < len && alnum(text[p]))
                ++p;
        } else {
            while (p < len && !alnum(text[p]))
                ++p;
            while (p < len && alnum(text[p]))
                ++p;
        }
        // A name directly followed by "(" is not parted from it: the cut moves past the bracket
        // and the first word behind it, repeatedly for nested brackets.
        while (p < len && text[p] == '(') {
            ++p;
            while (p < len && alnum(text[p]))
                ++p;
        }
        // Column 72 ends a fixed-form line; past it the compiler drops text.
        // Blanks do not count in fixed form, so an over-long cut is moved
        // back into whatever it would have kept whole.
        if (p - from + static_cast<std::size_t>(col) > 72)
            p = from + static_cast<std::size_t>(std::max(1, 72 - col));
        if (p >= len)
            break;
        std::fwrite(text.data() + from, 1, p - from, f);
        std::fputs("\n     &      ", f);
        col = 12;
        from = p;
    }
    std::fwrite(text.data() + from, 1, text.size() - from, f);
    std::fputs("\n", f);
}

// Writes a comma-separated list of names in fixed form without a final newline. Without cont a
// full line is closed and head starts a new statement; with cont the list goes on after a comma on
// a continuation line.
void fa_name_list(FILE* f, const char* head, const std::vector<std::string>& names, int limit, const char* cont)
{
    std::fputs(head, f);
    const char* nl = std::strrchr(head, '\n');
    int pos = static_cast<int>(std::strlen(nl ? nl + 1 : head));
    for (std::size_t k = 0; k < names.size(); ++k) {
        int len = static_cast<int>(names[k].size());
        // limit is soft and 72 is hard. With limit 60 and pos 58 a name of 10 characters still
        // fits, since 58 + 2 + 10 is 70; the next name then starts a new line. The first name is
        // written without a test.
        if (k > 0) {
            // Past column 72 a fixed-form line loses text.
            bool brk = pos > limit || pos + 2 + len > 72;
            if (brk && !cont) {
                std::fprintf(f, "\n%s", head);
                pos = static_cast<int>(std::strlen(head));
            } else if (brk) {
                std::fprintf(f, ",\n%s", cont);
                pos = static_cast<int>(std::strlen(cont));
            } else {
                std::fputs(", ", f);
                pos += 2;
            }
        }
        std::fputs(names[k].c_str(), f);
        pos += len;
    }
}

// A non-empty SOURCE_DATE_EPOCH replaces the clock and is shown in UTC, which makes the output
// reproducible; 0 gives "Thu Jan  1 00:00:00 1970". The day and month names come from the tables,
// so the text does not depend on the locale.
std::string fa_time_text()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    if (fixed && *fixed) {
        now = static_cast<std::time_t>(std::strtoll(fixed, nullptr, 10));
        gmtime_r(&now, &tmv);
    } else {
        localtime_r(&now, &tmv);
    }
    char b[64];
    std::snprintf(b, sizeof b, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[tmv.tm_wday % 7], months[tmv.tm_mon % 12],
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, 1900 + tmv.tm_year);
    return b;
}

// ---- modelN.mod ----------------------------------------------------------------------------

namespace {

void write_header(FILE* f)
{
    std::fprintf(f, "(*\n\tMorvex output produced at %s\n", time_text.c_str());
    std::fprintf(f, "\tfrom the file '%s'\n", InputFile.c_str());
    if (!ModelName.empty())
        std::fprintf(f, "\tModel named '%s'\n", ModelName.c_str());
    std::fputs("*)\n\n", f);
}

// One entry of the classes description.
struct ClassEntry {
    int kind;
    // indices and trace are complete lines with their own tab, comma and newline, and trace may be
    // empty. The others are bare values that write_entry puts into its lines. Entries are built by
    // position, so the order of the members matters.
    std::string comment, self, indices, trace, mass, label, type, arrow;
};

// Decides whether a comma is needed before the next entry. write_classes_description sets it anew
// at its start.
bool first_entry = true;
RUN_STATE(first_entry);

// Raises the counter for the kind, so the caller must read fa_counter right after this call to
// give the particles their number. The separating comma is written before an entry rather than
// after it, because nobody knows here which entry is the last.
void write_entry(FILE* f, const ClassEntry& e)
{
    static const char letters[] = {'S', 'F', 'V', 'U'};
    if (!first_entry)
        std::fputs(",\n\n", f);
    first_entry = false;
    std::fprintf(f, "  %c[%d] ==  { (* %s *)\n", letters[e.kind], ++fa_counter[e.kind], e.comment.c_str());
    std::fprintf(f, "\tSelfConjugate -> %s,\n", e.self.c_str());
    std::fputs(e.indices.c_str(), f);
    std::fputs(e.trace.c_str(), f);
    std::fprintf(f, "\tMass -> %s,\n", e.mass.c_str());
    std::fprintf(f, "\tPropagatorLabel -> \"%s\",\n", e.label.c_str());
    std::fprintf(f, "\tPropagatorType -> %s,\n", e.type.c_str());
    std::fprintf(f, "\tPropagatorArrow -> %s }", e.arrow.c_str());
}

// A particle without a mass term is written with mass 0.
std::string mass_text(Term m) { return m ? AtomValue(m) : "0"; }

// Writes one entry per particle-antiparticle pair and stores the FeynArts numbers on the atoms as
// it goes. The particle names and the coupling matrices read those numbers, so this has to run
// before them.
void write_classes_description(FILE* f)
{
    std::fputs("\n\t\t(* Model particles  *)\n\n", f);
    std::fputs("M$ClassesDescription = {\n\n", f);
    first_entry = true;
    for (Term l = all_prtc_list(); l; l = ListTail(l)) {
        Term a = ListFirst(l);
        Term r = GetAtomProperty(a, PROP_TYPE);
        if (!r)
            continue;
        // Both r and a are passed by address and may come back changed, so the code below works
        // with whatever class or particle they then stand for. A zero r means the particle gets no
        // entry of its own.
        int members = cls_prt_info(&r, &a);
        if (!r)
            continue;
        Term col = GetAtomProperty(a, A_COLOR);
        int fc = is_compound(col) ? int_value(CompoundArg1(col)) : 0;
        // Triplets and antitriplets run over Colour, octets over Gluon.
        const char* cname = fc == 3 ? "Gluon" : "Colour";
        std::string ind;
        if (members)
            ind = fc == 0 || NoColors ? "\tIndices -> {Index[" + std::string(AtomValue(a)) + "]},\n"
                                      : "\tIndices -> {Index[" + std::string(AtomValue(a)) + "], Index[" + cname + "]},\n";
        else
            ind = fc == 0 || NoColors ? std::string("\tIndices -> {},\n")
                                      : "\tIndices -> {Index[" + std::string(cname) + "]},\n";
        // With colours switched off there is no colour index to sum over, so the multiplicity is
        // given as a factor: 8 for an octet, 3 for the other coloured particles.
        std::string trace = fc != 0 && NoColors ? "\tMatrixTraceFactor -> " + std::to_string(fc == 3 ? 8 : 3) + ",\n" : "";

        if (is_rec(r)) {
            Term name = CompoundArgN(r, kRecName), anti = CompoundArgN(r, kRecAnti);
            bool selfc = name == anti;
            // The antiparticle is covered by the entry of its particle, which also gives it the
            // negated number.
            if (!selfc && a == anti)
                continue;
            int spin = int_value(CompoundArgN(r, kRecSpin));
            Term mass = CompoundArgN(r, kRecMass);
            Term aa = selfc ? a : anti;
            Term gh = GetAtomProperty(a, A_GHOST), agh = GetAtomProperty(aa, A_GHOST);
            // Ghost entries are written for a vector only if both it and its antiparticle have a
            // two-part ghost property. For a self-conjugate vector both come from the same atom.
            bool ghosts = spin == 2 && is_compound(gh) && CompoundArity(gh) == 2 && is_compound(agh) &&
                          CompoundArity(agh) == 2;
            if (ghosts) {
                Term g = CompoundArg1(gh), gc = CompoundArg2(gh), ag = CompoundArg1(agh), agc = CompoundArg2(agh);
                ClassEntry e{kKindU, std::string(AtomValue(g)) + "/" + AtomValue(agc), "False", ind, trace,
                             mass_text(mass), AtomValue(g), "GhostDash", "Forward"};
                write_entry(f, e);
                // The first argument of the ghost property is numbered with the second argument
                // taken from the antiparticle. A vector that is not self-conjugate gets a second
                // entry for the other two, so four atoms share two numbers with opposite signs.
                set_number(g, kKindU, fa_counter[kKindU]);
                set_number(agc, kKindU, -fa_counter[kKindU]);
                if (!selfc) {
                    e.comment = std::string(AtomValue(ag)) + "/" + AtomValue(gc);
                    e.label = AtomValue(ag);
                    write_entry(f, e);
                    set_number(ag, kKindU, fa_counter[kKindU]);
                    set_number(gc, kKindU, -fa_counter[kKindU]);
                }
            }
            // The list is handed to cls_wrt_nms later; a mass shared by several coloured particles
            // is in it several times.
            if (fc != 0 && mass)
                cpml = AppendLast(cpml, mass);
            int kind;
            std::string type;
            if (spin == 0) {
                kind = kKindS;
                type = "ScalarDash";
            } else if (spin == 1) {
                kind = kKindF;
                type = "Straight";
            } else if (spin == 2) {
                kind = kKindV;
                type = fc ? "Cycles" : "Sine";
            } else {
                continue;
            }
            Term full = CompoundArgN(r, kRecFull);
            ClassEntry e{kind, full ? sWriteTermString(full) : std::string(AtomValue(a)), selfc ? "True" : "False",
                         ind, trace, mass_text(mass), AtomValue(a), type, selfc ? "None" : "Forward"};
            write_entry(f, e);
            set_number(a, kind, fa_counter[kind]);
            if (!selfc)
                set_number(anti, kind, -fa_counter[kind]);
        } else if (is_field_rec(r)) {
            Term parent = CompoundArg1(r);
            Term pr = GetAtomProperty(parent, PROP_TYPE);
            if (!is_rec(pr))
                continue;
            bool selfc = CompoundArgN(pr, kRecName) == CompoundArgN(pr, kRecAnti);
            if (!selfc && parent == CompoundArgN(pr, kRecAnti))
                continue;
            Term mass = CompoundArgN(pr, kRecMass);
            // Of the derived fields, only one with code 1 and a massive parent becomes a class,
            // always a scalar one with the mass of its parent.
            if (IntegerValue(CompoundArg2(r)) != 1 || !mass)
                continue;
            ClassEntry e{kKindS, AtomValue(a), selfc ? "True" : "False", ind, trace, mass_text(mass), AtomValue(a),
                         "ScalarDash", selfc ? "None" : "Forward"};
            write_entry(f, e);
            set_number(a, kKindS, fa_counter[kKindS]);
            Term aa = GetAtomProperty(a, A_ANTI);
            if (!selfc && is_atom(aa))
                set_number(aa, kKindS, -fa_counter[kKindS]);
        }
    }
    std::fputs("}\n\n", f);
}

// Writes lines such as prt["W+"] = V[3], with a minus in front of the class for an antiparticle.
// It also completes the numbering, so it has to run after the class descriptions and before the
// couplings.
void write_particle_names(FILE* f)
{
    static const char letters[] = {'S', 'F', 'V', 'U'};
    for (Term l = all_prtc_list(); l; l = ListTail(l)) {
        Term a = ListFirst(l);
        Term r = GetAtomProperty(a, PROP_TYPE);
        int kind = 0, n = 0;
        bool numbered = get_number(a, &kind, &n) && kind >= 0 && kind <= 3;
        if (is_field_rec(r)) {
            if (numbered)
                std::fprintf(f, "prt[\"%s\"] = %s%c[%d]\n", AtomValue(a), n < 0 ? "-" : "", letters[kind], n < 0 ? -n : n);
            Term parent = CompoundArg1(r);
            int pk, pn;
            // A conjugate field takes over the number of its parent, sign included. This is what
            // write_coupling finds when such a field stands in a vertex.
            if (IntegerValue(CompoundArg2(r)) == 4 && get_number(parent, &pk, &pn))
                set_number(a, pk, pn);
        } else if (is_rec(r) && numbered && kind <= 2) {
            std::fprintf(f, "prt[\"%s\"] = %s%c[%d]\n", AtomValue(a), n < 0 ? "-" : "", letters[kind], n < 0 ? -n : n);
        }
    }
}

// ---- coupling matrices -------------------------------------------------------------------

int monomial_order(Term m)
{
    // Sums the order of each infinitesimal parameter times its power: two different first-order
    // parameters, or one of them squared, give 2. A property that is not a compound counts as
    // order 0.
    int d = 0;
    for (Term p = a2m_params(m); p; p = ListTail(p)) {
        Term inf = GetAtomProperty(CompoundArg1(ListFirst(p)), A_INFINITESIMAL);
        if (inf)
            d += int_value(is_compound(inf) ? CompoundArg1(inf) : 0) * IntegerValue(CompoundArg2(ListFirst(p)));
    }
    return d;
}

// An entry of gkl is OPR_MINUS(kinds, structures), where the structures have the form returned by
// conv_lor. The entry returned is the one in the list, so generic_couplings can extend it in
// place. 0 means these kinds are not known yet.
Term find_gkl(Term kinds)
{
    for (Term l = gkl; l; l = ListTail(l))
        if (EqualTerms(CompoundArg1(ListFirst(l)), kinds))
            return ListFirst(l);
    return 0;
}

// Has to accept exactly the vertices that generic_couplings does not skip. A vertex accepted here
// but skipped there could lack its gkl entry when the matrix is written.
bool writable(Term v)
{
    int n = ListLength(a2_particles(v));
    return a2_monomials(v) && n >= 2 && n <= kMaxFaParticles;
}

// Gathers, for each sequence of kinds, all the Lorentz structures that occur. It must go through
// all vertices before the first matrix is written, because a matrix has a row for every structure
// of its kinds, including those found in other vertices.
void generic_couplings(Term vertices)
{
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        if (!a2_monomials(v))
            continue;
        int n = ListLength(a2_particles(v));
        if (n > kMaxFaParticles) {
            // The first ten oversized vertices are named, the eleventh produces one general
            // notice, and the rest are only counted.
            if (more_than_4 < 10) {
                alg2_print_place(a2_particles(v));
                std::printf("Vertex ");
                WriteVertex(a2_particles(v));
                std::printf(" with more than 4 particles.\n");
            } else if (more_than_4 == 10) {
                std::printf("More vertices with more than 4 particles follow\n");
            }
            ++more_than_4;
            continue;
        }
        if (n < 2)
            continue;
        alg2_common_t(v);
        Term kinds = kind_list(a2_particles(v));
        Term entry = find_gkl(kinds);
        if (!entry) {
            // The new entry takes over kinds as its key; if an entry exists already, the list is
            // freed instead.
            entry = MakeCompound2(OPR_MINUS, kinds, 0);
            gkl = AppendLast(gkl, entry);
        } else {
            FreeAtomic(kinds);
        }
        for (Term m = a2_monomials(v); m; m = ListTail(m)) {
            Term s = conv_lor(a2_particles(v), ListFirst(m), 0);
            bool there = false;
            // New structures go to the end of the list, so rows given by fa_gencpl statements keep
            // their places at the top.
            for (Term g = CompoundArg2(entry); g && !there; g = ListTail(g))
                there = EqualTerms(ListFirst(g), s);
            if (there)
                FreeAtomic(s);
            else
                SetCompoundArg(entry, 2, AppendLast(ConsumeCompoundArg(entry, 2), s));
        }
    }
}

// Name of the first parameter other than i, used to sort first-order terms. A monomial without one
// gives an empty string and sorts to the front.
const char* first_name(Term m)
{
    for (Term p = a2m_params(m); p; p = ListTail(p)) {
        Term n = CompoundArg1(ListFirst(p));
        if (is_atom(n) && n != A_I)
            return AtomValue(n);
    }
    return "";
}

int by_first_name(Term a, Term b) { return std::strcmp(first_name(a), first_name(b)); }

bool numerator_positive(Term f)
{
    if (is_integer(f))
        return IntegerValue(f) > 0;
    return is_compound(f) && a2_num(f) > 0;
}

void write_column(FILE* f, Term monos, const Slots& sl)
{
    bool first = true;
    for (Term l = monos; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        // Negative factors bring their own minus sign, so a plus is written only before a positive
        // one, and not before the first term.
        if (!first && numerator_positive(a2m_factor(m)))
            std::fputs("+ ", f);
        wrt_expr_slots(f, a2m_factor(m), a2m_params(m), a2m_structs(m), sl);
        first = false;
    }
}

// Writes one matrix as C[fields] == common factor * {rows}, with the rows in gkl order and the
// columns by order in the infinitesimal parameters. The monomials are taken out of the vertex and
// freed on the way, so it can be written only once.
void write_coupling(FILE* f, Term v)
{
    Term prt = a2_particles(v);
    Slots sl = vertex_slots(prt);
    // The heading and the field list, one write: a table has one of these
    // for every vertex.
    std::string head = "  (*------   ";
    for (Term l = prt; l; l = ListTail(l)) {
        head += ' ';
        head += AtomValue(CompoundArg1(ListFirst(l)));
        head += ' ';
    }
    head += " ------*)\n   C[ ";
    auto number = [&](int x) { head += std::to_string(x); };
    int k = 0;
    for (Term l = prt; l; l = ListTail(l)) {
        ++k;
        Term e = ListFirst(l);
        Term p = CompoundArg1(e);
        int kind, n;
        if (!get_number(p, &kind, &n)) {
            InternalError("Internal error - miss no for %s\n", AtomValue(p));
            n = 0;
        }
        if (k > 1)
            head += ", ";
        if (n < 0)
            head += '-';
        head += kind_letter(kind_of(e));
        head += '[';
        number(n < 0 ? -n : n);
        // The position k in these names is the one write_structs uses. A coloured antifermion with
        // a class in first place, numbered -2, is written as -F[2,{t1, c1}].
        if (sl.cls[k] && sl.color[k]) {
            head += ",{t";
            number(k);
            head += ", c";
            number(k);
            head += "}]";
        } else if (sl.color[k]) {
            head += ",{c";
            number(k);
            head += "}]";
        } else if (sl.cls[k]) {
            head += ",{t";
            number(k);
            head += "}]";
        } else {
            head += ']';
        }
    }
    head += " ] == ";
    std::fwrite(head.data(), 1, head.size(), f);
    Term cf = CompoundArgN(v, 2);
    // A missing common factor is replaced by 1/1 in fraction form, which writes nothing by itself
    // but still puts a "*" after any common parameters or structures.
    Term one = cf ? 0 : a2_frac(1, 1);
    wrt_expr_slots(f, cf ? cf : one, CompoundArgN(v, 3), CompoundArgN(v, 4), sl);
    FreeAtomic(one);
    std::fputs("\n", f);

    Term kinds = kind_list(prt);
    Term entry = find_gkl(kinds);
    if (!entry) {
        WriteVertex(prt);
        std::printf(" ");
        WriteTerm(kinds);
        InternalError(" Internal error wrtfa05\n");
        FreeAtomic(kinds);
        std::fputs("{ \n}", f);
        return;
    }
    FreeAtomic(kinds);
    std::vector<Term> g;
    for (Term s = CompoundArg2(entry); s; s = ListTail(s))
        g.push_back(ListFirst(s));
    // Three columns for orders 0, 1, and 2 or higher, each with one list of monomials per row. A 0
    // stands for an empty cell.
    std::vector<Term> cols[3];
    for (auto& c : cols)
        c.assign(g.size(), 0);
    // The width is set by the highest order found in the vertex and applies to all its rows. A
    // second-order term gives three columns even if the first-order one stays empty.
    int ncols = 1;
    Term ml = ConsumeCompoundArg(v, 5);
    for (Term l = ml; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        int d = monomial_order(m);
        // This call removes the Lorentz structures from the monomial, so only colour and class
        // structures are left for the matrix element. The order is taken from the parameters,
        // which the call does not touch.
        Term s = conv_lor(prt, m, 1);
        std::size_t r = 0;
        while (r < g.size() && !EqualTerms(g[r], s))
            ++r;
        FreeAtomic(s);
        // The structure is missing from gkl, so there is no row for the monomial. It is reported
        // and freed.
        if (r == g.size()) {
            InternalError("Internal error wrtfa06\n");
            FreeAtomic(m);
            continue;
        }
        int c = d == 0 ? 0 : d == 1 ? 1 : 2;
        if (c == 1)
            ncols = std::max(ncols, 2);
        if (c == 2)
            ncols = 3;
        cols[c][r] = AppendLast(cols[c][r], m);
    }
    RemoveList(ml);
    std::fputs("{ \n", f);
    for (std::size_t r = 0; r < g.size(); ++r) {
        // Only the first-order column is sorted, which groups its terms by their first parameter;
        // the other columns keep the order of the vertex.
        cols[1][r] = SortedList(cols[1][r], by_first_name);
        if (!cols[0][r] && !cols[1][r] && !cols[2][r]) {
            std::fputs(ncols == 1 ? " { 0 }" : ncols == 2 ? " { 0, 0 }" : " { 0, 0, 0 }", f);
        } else {
            std::fputs(" { ", f);
            if (cols[0][r])
                write_column(f, cols[0][r], sl);
            else
                std::fputs("0 ", f);
            for (int c = 1; c < ncols; ++c) {
                if (cols[c][r]) {
                    std::fputs(", ", f);
                    write_column(f, cols[c][r], sl);
                } else {
                    std::fputs(", 0", f);
                }
            }
            std::fputs("}", f);
        }
        std::fputs(r + 1 < g.size() ? ",\n" : " \n", f);
        for (auto& c : cols)
            FreeAtomic(c[r]);
    }
    std::fputs("}", f);
}

void write_couplings(FILE* f, Term vertices)
{
    std::fputs("\nM$CouplingMatrices = {\n\n", f);
    // The writable vertices are collected first so that the last one is known and gets no comma
    // after it.
    std::vector<Term> w;
    for (Term l = vertices; l; l = ListTail(l))
        if (writable(ListFirst(l)))
            w.push_back(ListFirst(l));
    for (std::size_t k = 0; k < w.size(); ++k) {
        write_coupling(f, w[k]);
        std::fputs(k + 1 < w.size() ? ",\n" : "\n", f);
    }
    std::fputs("}\n\n", f);
}

// Writes names with commas between them and a line break after every per_line names; the last name
// has no comma.
void real_list(FILE* f, const std::vector<std::string>& names, int per_line)
{
    std::fputs("Scan[ (RealQ[#] = True)&,\n  { ", f);
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::fprintf(f, "%s%c ", names[k].c_str(), k + 1 < names.size() ? ',' : ' ');
        if ((k + 1) % per_line == 0)
            std::fputs("\n    ", f);
    }
    std::fputs("} ]\n\n", f);
}

void FADeclRealParam(FILE* f)
{
    std::vector<std::string> names;
    for (Term l = all_param_list(); l; l = ListTail(l))
        names.push_back(AtomValue(CompoundName(ListFirst(l))));
    real_list(f, names, 10);
    Term rm = cls_real_matr();
    if (rm) {
        names.clear();
        for (Term l = rm; l; l = ListTail(l))
            names.push_back(AtomValue(ListFirst(l)));
        real_list(f, names, 8);
    }
    RemoveList(rm);
}

// For a parameter defined as the square of another, writes a rule that replaces even powers of the
// base. With SW2 = SW^2 the line is SW^(n_?EvenQ) ^:= SW2^(n/2); so SW^4 turns into SW2^2.
void FAsqparam(FILE* f)
{
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        Term v = CompoundArg1(rec);
        if (is_compound(v) && CompoundName(v) == OPR_POW && CompoundArity(v) == 2 && is_atom(CompoundArg1(v)) &&
            is_integer(CompoundArg2(v)) && IntegerValue(CompoundArg2(v)) == 2)
            std::fprintf(f, "%s^(n_?EvenQ) ^:= %s^(n/2);\n", AtomValue(CompoundArg1(v)), AtomValue(CompoundName(rec)));
    }
    std::fputs("\n", f);
}

// The order of the steps matters: the class descriptions give out the numbers, the particle names
// pass them on to conjugate fields, and the generic structures are gathered before the first
// matrix is written. The vertices are worked on as prepared copies, which are freed here.
void FA_write_lagr(FILE* f, Term vertices)
{
    write_header(f);
    if (!NoColors) {
        std::fputs("\nIndexRange[ Index[Colour] ] = NoUnfold[Range[3]]\n", f);
        std::fputs("IndexRange[ Index[Gluon] ] = NoUnfold[Range[8]]\n", f);
    }
    cls_wrt_ind(f);
    {
        NoQuotesScope quoted(0);
        write_classes_description(f);
    }
    {
        NoQuotesScope nq(1);
        write_particle_names(f);
        cls_wrt_nms(f, NoColors ? 0 : cpml);
    }
    std::fputs("\nGaugeXi[_] = 1\n\n", f);

    RegisterLine("FA: preparing vertices.");
    Term prepared = wrt_prepare_copies(vertices, WriterMode::FeynArts);
    UnregisterLine();
    generic_couplings(prepared);
    // The colour properties are removed only now, because alg2_rem_col needs them during the
    // preparation. Once they are gone, vertex_slots finds no colour slots and the field lists are
    // written without c indices. The properties are not put back afterwards.
    if (NoColors) {
        for (Term l = all_prtc_list(); l; l = ListTail(l))
            RemoveAtomProperty(ListFirst(l), A_COLOR);
        for (int c = 1; c < cls_no; ++c)
            RemoveAtomProperty(cls_names[c], A_COLOR);
    }
    write_couplings(f, prepared);
    FreeAtomic(prepared);
    std::fputs("M$LastModelRules = {}\n\n", f);
    FADeclRealParam(f);
    FAsqparam(f);
    inf_write_rc(f);
}

// ---- modelN.gen ------------------------------------------------------------------------------

void write_lines(FILE* f, Term list)
{
    for (Term l = list; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        // An integer 0 in the list stands for an empty line.
        if (!(is_integer(e) && IntegerValue(e) == 0))
            std::fputs(term_text(e).c_str(), f);
        std::fputs("\n", f);
    }
}

// Translates one element of the Dirac chain: gamma with a particle's index becomes DiracMatrix,
// gamma with a momentum becomes DiracSlash. Gamma5 is written as the difference of the two
// projectors and reported with a warning.
std::string chain_element(Term e)
{
    if (is_compound(e) && CompoundName(e) == A_GAMMA && CompoundArity(e) == 1) {
        Term x = CompoundArg1(e);
        if (is_li(x))
            return std::string("DiracMatrix[") + AtomValue(x) + "]";
        if (is_mom(x))
            return std::string("DiracSlash[") + AtomValue(x) + "]";
        InternalError("Internal error wrtfa03\n");
        return term_text(e);
    }
    if (e == A_GAMMAP)
        return "ChiralityProjector[+1]";
    if (e == A_GAMMAM)
        return "ChiralityProjector[-1]";
    if (e == A_GAMMA5) {
        std::printf("warn: gamma5\n");
        return "(ChiralityProjector[+1]-ChiralityProjector[-1])";
    }
    InternalError("Internal error wrtfa04\n");
    return term_text(e);
}

// Writes one row of a generic coupling: the contractions side by side as a product, then the Dirac
// chain in a single NonCommutative.
void write_generic(FILE* f, Term s)
{
    Term contr = is_compound(s) && CompoundArity(s) == 2 ? CompoundArg1(s) : 0;
    Term chain = is_compound(s) && CompoundArity(s) == 2 ? CompoundArg2(s) : 0;
    for (Term l = contr; l; l = ListTail(l)) {
        Term d = ListFirst(l);
        Term x = is_compound(d) && CompoundArity(d) == 2 ? CompoundArg1(d) : 0;
        Term y = is_compound(d) && CompoundArity(d) == 2 ? CompoundArg2(d) : 0;
        if (is_li(x) && is_li(y))
            std::fprintf(f, " MetricTensor[%s, %s]", AtomValue(x), AtomValue(y));
        else if (is_li(x) && is_mom(y))
            std::fprintf(f, " FourVector[%s, %s]", AtomValue(y), AtomValue(x));
        else if (is_mom(x) && is_mom(y))
            std::fprintf(f, " ScalarProduct[%s, %s]", AtomValue(x), AtomValue(y));
        else {
            InternalError("Internal error wrtfa02; ");
            WriteTerm(d);
            std::printf("\n");
        }
    }
    if (chain) {
        std::fputs(" NonCommutative[", f);
        for (Term l = chain; l; l = ListTail(l))
            std::fprintf(f, "%s%s", chain_element(ListFirst(l)).c_str(), ListTail(l) ? ", " : "");
        std::fputs("]", f);
    }
    // A coupling without any Lorentz structure, such as one between scalars, is the number 1.
    if (!contr && !chain)
        std::fputs(" 1", f);
}

// Prints the contents of gkl, so it has to run after generic_couplings. The structures are written
// in list order, the same order in which write_coupling lays out its rows.
void FA_write_gen(FILE* f)
{
    NoQuotesScope nq(1);
    write_header(f);
    write_lines(f, opFAGS);
    std::fputs("\n\t(* Generic analytical couplings for the model *)\n\n", f);
    std::fputs("M$GenericCouplings = {\n\n", f);
    // The closing bracket is normally written after the last entry of the loop, which does not run
    // for an empty list.
    if (!gkl)
        std::fputs("\n}\n\n", f);
    for (Term l = gkl; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        std::vector<Term> kinds;
        for (Term k = CompoundArg1(e); k; k = ListTail(k))
            kinds.push_back(ListFirst(k));
        std::vector<char> letters;
        for (Term k : kinds)
            letters.push_back(kind_letter(k));
        std::fputs("\t(* ", f);
        for (std::size_t j = 0; j < letters.size(); ++j)
            std::fprintf(f, "%s%c", j ? "-" : "", letters[j]);
        std::fputs(" *)\n", f);
        std::fputs("    AnalyticalCoupling[ ", f);
        std::size_t n = kinds.size();
        for (std::size_t j = 1; j <= n; ++j) {
            std::fprintf(f, "s%d %c[j%d, mom%d", static_cast<int>(j), letters[j - 1], static_cast<int>(j),
                         static_cast<int>(j));
            if (kinds[j - 1] == OPR_VECTOR)
                std::fprintf(f, ", {li%d}]", static_cast<int>(j));
            else
                std::fputs("]", f);
            if (j < n) {
                std::fputs(", ", f);
                if (j % 2 == 0)
                    std::fputs("\n\t\t", f);
            }
        }
        std::string ks(letters.begin(), letters.end());
        // The kinds FF and FFV, in exactly this order, get G[-1]; every other combination gets
        // G[1].
        std::fprintf(f, "] ==\n   G[%d][", ks == "FF" || ks == "FFV" ? -1 : 1);
        for (std::size_t j = 1; j <= n; ++j)
            std::fprintf(f, " s%d %c[j%d]%c", static_cast<int>(j), letters[j - 1], static_cast<int>(j),
                         j == n ? ']' : ',');
        std::fputs(" .\n    {", f);
        for (Term s = CompoundArg2(e); s; s = ListTail(s)) {
            write_generic(f, ListFirst(s));
            std::fputs(ListTail(s) ? ",\n     " : " }", f);
        }
        if (!CompoundArg2(e))
            std::fputs(" }", f);
        std::fputs(ListTail(l) ? ",\n\n" : "\n}\n\n", f);
    }
    write_lines(f, opFAGE);
}

// ---- modelN.h and mdl_iniN.F ------------------------------------------------------------------

std::vector<std::string> fortran_param_names()
{
    // pi is left out because model.h defines it as a constant. GG is always in the list: in its
    // own place if the model declares it, otherwise at the end.
    std::vector<std::string> names;
    bool gg = false;
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        std::string n = AtomValue(CompoundName(ListFirst(l)));
        if (n == "GG")
            gg = true;
        if (n != "pi")
            names.push_back(n);
    }
    if (!gg)
        names.push_back("GG");
    return names;
}

void write_fortran_stamp(FILE* f)
{
    std::fprintf(f, "*     Morvex output produced at %s\n", time_text.c_str());
    if (!ModelName.empty())
        std::fprintf(f, "*     Model named '%s'\n", ModelName.c_str());
}

// Fortran does not tell upper from lower case: two parameters whose names
// differ only in case (Ms, MS) are declared twice in model.h, and
// mdl_ini.F does not compile. Each such pair is named once.
void warn_case_clashes(const std::vector<std::string>& names)
{
    std::map<std::string, std::string> seen;
    for (const std::string& n : names) {
        std::string key = n;
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // emplace keeps the first spelling, and later ones are reported against it: Ms, MS and mS
        // give two warnings, both naming Ms.
        auto [it, fresh] = seen.emplace(key, n);
        if (fresh)
            continue;
        WarningInfo(238);
        std::printf("FeynArts output: parameters %s and %s are one name in Fortran, which does not tell upper "
                    "from lower case; mdl_ini.F will not compile.\n",
                    it->second.c_str(), n.c_str());
    }
}

// The same list of names is declared and put into the common block, so the two cannot differ. The
// declarations repeat the statement on each new line, while the common block uses continuation
// lines.
void write_model_h(FILE* f)
{
    write_fortran_stamp(f);
    std::fputs("\n", f);
    std::fputs("      double precision Sqrt2, pi, degree, hbar_c2,bogus\n", f);
    std::fputs("      parameter (Sqrt2=1.41421356237309504880168872421D0)\n", f);
    std::fputs("      parameter (pi = 3.1415926535897932384626433832795029D0)\n", f);
    std::fputs("      parameter (degree = pi/180D0)\n", f);
    std::fputs("      parameter (hbar_c2 = 3.8937966D8)\n", f);
    std::fputs("      parameter (bogus = -1D123)\n", f);
    std::fputs("      double complex cI\n      parameter (cI = (0D0, 1D0))\n\n", f);
    std::fputs("      double precision Divergence\n      common /renorm/ Divergence\n\n", f);
    std::vector<std::string> names = fortran_param_names();
    warn_case_clashes(names);
    fa_name_list(f, "      double precision ", names, 60, nullptr);
    std::fputs("\n\n", f);
    cls_write_decl(f);
    fa_name_list(f, "      common /mdl_para/\n     &    ", names, 60, "     &    ");
    std::fputs("\n\n", f);
}

// A missing value counts as a number and is written as 0.
bool is_number(Term v) { return v == 0 || is_integer(v) || is_float(v); }

// Writes the initialization in two passes: first the parameters with plain numbers, then those
// given by expressions, so an expression can use any numeric parameter wherever it is declared.
// The expressions keep the order of the parameter list, so one of them must come after the others
// it depends on.
void write_mdl_ini(FILE* f)
{
    NoQuotesScope nq(1);
    write_fortran_stamp(f);
    std::fputs("\n      subroutine ModelConstIni(*)\n      implicit none\n\n", f);
    std::fputs("#include \"model.h\"\n\n", f);
    if (ExtFuncList) {
        std::string line = "      double precision ";
        std::fputs(line.c_str(), f);
        int pos = static_cast<int>(line.size());
        for (Term l = ExtFuncList; l; l = ListTail(l)) {
            std::string n = term_text(ListFirst(l));
            // The extra 1 leaves room for the comma after the name, which must not run past column
            // 72.
            if (pos + static_cast<int>(n.size()) + 1 > 72) {
                std::fputs("\n     &  ", f);
                pos = 9;
            }
            std::fprintf(f, "%s%s", n.c_str(), ListTail(l) ? "," : "\n");
            pos += static_cast<int>(n.size()) + 1;
        }
        std::fputs("\n", f);
    }
    std::fputs("      integer m1,m2,m3,m4\n\n", f);
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        std::string n = AtomValue(CompoundName(rec));
        Term v = CompoundArg1(rec);
        if (n == "pi" || !is_number(v))
            continue;
        Term zero = v ? 0 : NewInteger(0);
        std::fprintf(f, "      %s = %s\n", n.c_str(), fa_fortran_text(v ? v : zero).c_str());
    }
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        std::string n = AtomValue(CompoundName(rec));
        Term v = CompoundArg1(rec);
        if (n == "pi" || is_number(v))
            continue;
        std::string head = "      " + n + " = ";
        std::fputs(head.c_str(), f);
        // The width of the assignment's left side is passed on, since it counts towards the first
        // line.
        fa_write_cut(f, static_cast<int>(head.size()), fa_fortran_text(v));
    }
    cls_write_matr(f);
    std::fputs("\n      end\n\n*************************************", f);
    std::fputs("**********\n\n      subroutine ModelVarIni(sqrtS, *)\n      implicit none\n"
               "      double precision sqrtS\n      double precision Alfas\n\n#include \"model.h\"\n\n"
               "c      double precision ALPHAS2\nc      external ALPHAS2\n\nc      Alfas = ALPHAS2(sqrtS)\n"
               "c      GG = sqrt(4*pi*Alfas)\n      end\n\n",
               f);
    std::fputs("************************************************\n\n", f);
    std::fputs("      subroutine ModelDigest\n      implicit none\n\n#include \"model.h\"\n\n", f);
    std::fputs("\n      end\n\n", f);
    std::fputs("      subroutine ModelDefaults\n", f);
    std::fputs("\n      end\n\n", f);
    for (Term l = fainclude; l; l = ListTail(l))
        std::fprintf(f, "#include \"%s\"\n\n", AtomValue(ListFirst(l)));
}

// Parameters given by expressions become their numeric values.
void eval_parameters()
{
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        Term v = CompoundArg1(rec);
        if (v == 0 || is_integer(v) || is_float(v))
            continue;
        // The value is computed before the expression is freed. Parameters are replaced in list
        // order, so by the time a later one is evaluated the earlier ones are already numbers.
        double x = EvalParameter(CompoundName(rec));
        FreeAtomic(ConsumeCompoundArg(rec, 1));
        SetCompoundArg(rec, 1, NewFloat(x));
    }
}

// With EvalPrm set, the expressions are replaced by numbers for good between the two files, so
// mdl_iniN.F receives plain values. FAsqparam looks for squares among the expressions, so this
// must not run before the .mod file is written. Returns false if either file could not be opened.
bool FAWriteParameters(int model)
{
    std::string hpath = out_path("model%d.h", model), tmp;
    FILE* f = wrt_open_temp(hpath, &tmp);
    if (!f)
        return false;
    write_model_h(f);
    wrt_close_temp(f, tmp, hpath);
    if (EvalPrm)
        eval_parameters();
    std::string fpath = out_path("mdl_ini%d.F", model);
    f = wrt_open_temp(fpath, &tmp);
    if (!f)
        return false;
    write_mdl_ini(f);
    wrt_close_temp(f, tmp, fpath);
    return true;
}

}  // namespace

// Entry point for the whole output. The time stamp is fixed first because all headers use it. The
// files are written in the order .mod, .h, .F, .gen, each through a temporary file that is closed
// under its final name; the .gen file depends on the structures gathered for the .mod file. If a
// file cannot be opened, the later ones are not written.
void FAWriteLagr(int model, Term vertices)
{
    time_text = fa_time_text();
    std::string mod = out_path("model%d.mod", model), tmp;
    FILE* f = wrt_open_temp(mod, &tmp);
    if (!f) {
        RemoveList(vertices);
        return;
    }
    std::printf("Writing %s...\n", mod.c_str());
    if (wrt_check_charge_hook) {
        RegisterLine("FA: checking EM charge.");
        wrt_check_charge_hook(vertices);
        UnregisterLine();
    }
    FA_write_lagr(f, vertices);
    wrt_close_temp(f, tmp, mod);
    std::printf("Writing model%d.h, mdl_ini%d.F...\n", model, model);
    if (!FAWriteParameters(model))
        return;
    std::string gen = out_path("model%d.gen", model);
    f = wrt_open_temp(gen, &tmp);
    if (!f)
        return;
    std::printf("Writing %s...\n", gen.c_str());
    FA_write_gen(f);
    wrt_close_temp(f, tmp, gen);
}

// ---- statements ------------------------------------------------------------------------------

namespace {

// The written 0 stands for an empty list, which the language has no
// other way to write.
Term empty_for_zero(Term t) { return is_integer(t) && IntegerValue(t) == 0 ? 0 : t; }

// Checks an entry given by the user and normalizes it in place, so it may be partly changed even
// when it is refused. The kinds must be scalar, spinor, vector or Grassmann, and each structure
// must have the two-part form that conv_lor returns.
bool valid_gkl_entry(Term e)
{
    if (!is_compound(e) || CompoundName(e) != OPR_MINUS || CompoundArity(e) != 2)
        return false;
    SetCompoundArg(e, 2, empty_for_zero(CompoundArg2(e)));
    Term kinds = CompoundArg1(e), structs = CompoundArg2(e);
    if (!is_list(kinds) || (structs && !is_list(structs)))
        return false;
    for (Term l = kinds; l; l = ListTail(l)) {
        Term k = ListFirst(l);
        if (k != OPR_SCALAR && k != OPR_SPINOR && k != OPR_VECTOR && k != A_GRASS)
            return false;
    }
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (!is_compound(s) || CompoundName(s) != OPR_PLUS || CompoundArity(s) != 2)
            return false;
        // A written 0 is turned into an empty list before the comparison with what conv_lor
        // builds, which leaves 0 for an empty part. Otherwise the two would not be equal and the
        // structure would get a second row.
        SetCompoundArg(s, 1, empty_for_zero(CompoundArg1(s)));
        SetCompoundArg(s, 2, empty_for_zero(CompoundArg2(s)));
        if ((CompoundArg1(s) && !is_list(CompoundArg1(s))) || (CompoundArg2(s) && !is_list(CompoundArg2(s))))
            return false;
    }
    return true;
}

}  // namespace

// Adds a user-supplied entry to gkl ahead of the run. Its structures then hold the first rows for
// those kinds, and structures found in the vertices are added behind them.
Term ProcFAGC(Term t, int ind)
{
    (void)ind;
    // The argument is taken out of the statement before the statement is freed, so it survives and
    // can be stored in gkl.
    Term e = is_compound(t) && CompoundArity(t) == 1 ? ConsumeCompoundArg(t, 1) : 0;
    FreeAtomic(t);
    if (!valid_gkl_entry(e)) {
        ErrorInfo(7401);
        std::printf("wrong argument in 'fa_gencpl' statement.\n");
        FreeAtomic(e);
        return 0;
    }
    gkl = AppendLast(gkl, e);
    return 0;
}

// Accepts several names separated by commas. The first argument that is not an atom is reported
// and ends the processing, while the names before it stay in the list.
Term ProcFainclude(Term t, int ind)
{
    (void)ind;
    Term args = 0;
    if (is_compound(t))
        for (int k = 1; k <= CompoundArity(t); ++k)
            args = ConcatList(args, CommaToList(ConsumeCompoundArg(t, k)));
    FreeAtomic(t);
    for (Term l = args; l; l = ListTail(l)) {
        Term a = ListFirst(l);
        if (!is_atom(a)) {
            ErrorInfo(7402);
            std::printf("fainclude: ");
            WriteTerm(a);
            std::printf("is not a string (use quotes).\n");
            break;
        }
        fainclude = AppendLast(fainclude, a);
    }
    FreeAtomic(args);
    return 0;
}

// Registers the two statements and clears the collected lists and counters, so the numbering of
// the classes starts again from 1.
void feynarts_bind_statements()
{
    SetStatementHandler("fa_gencpl", ProcFAGC);
    SetStatementHandler("fainclude", ProcFainclude);
    // Lists of an earlier atom table are not ours to walk.
    gkl = 0;
    fainclude = 0;
    cpml = 0;
    more_than_4 = 0;
    for (int& c : fa_counter)
        c = 0;
}
