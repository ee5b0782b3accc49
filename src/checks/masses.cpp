// The mass and kinetic term check. The vertices of one or two fields are
// taken apart into kinetic monomials (with momenta) and mass monomials;
// kinetic terms are compared with the particles' spins, mass terms with
// their declared masses, linear terms are listed, and particles that mix
// through their mass terms are grouped. For such a group the rotation
// matrix that was applied is recognized from the matrix elements in the
// vertices, and the mass matrix before the rotation is rebuilt. Everything
// goes to masses.chk.
//
// A mass vertex is a copy of a two-field vertex with argument 1 /(P, Q)
// (conjugate spinors replaced by their spinor), argument 4 its mass
// monomials reduced without and argument 5 with the mixing-matrix
// reduction (argument 4 empty when they are the same). Monomial factors
// are /(num, den). A MassVertex holds it, or only what its reports write.
#include "checks/masses.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"
#include "writers/writers.h"

int numcheck = 0;
int do_modify = 0;
Term prt_with_kt = 0;
Term prt_with_mt = 0;
RUN_STATE(numcheck, do_modify, prt_with_kt, prt_with_mt);

namespace {

constexpr const char* kFile = "masses.chk";

bool is_op(Term t, Term name, int arity)
{
    return is_compound(t) && CompoundName(t) == name && CompoundArity(t) == arity;
}

bool named(Term t, const char* s) { return is_atom(t) && std::strcmp(AtomValue(t), s) == 0; }

void sep1(FILE* f) { std::fprintf(f, "\n%s\n", std::string(64, '-').c_str()); }
void sep2(FILE* f) { std::fprintf(f, "\n%s\n", std::string(63, '-').c_str()); }

bool is_moment(Term s) { return is_compound(s) && CompoundName(s) == A_MOMENT; }

bool is_special_of(Term s, Term name)
{
    return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArg1(s) == name;
}

bool is_projector(Term s) { return is_special_of(s, A_GAMMAP) || is_special_of(s, A_GAMMAM); }

// This test separates kinetic from mass monomials: one momentum among the structures makes a
// monomial kinetic.
bool has_moment(Term m)
{
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        if (is_moment(ListFirst(l))) return true;
    return false;
}

// ---- particles ---------------------------------------------------------------------------------

Term record_of(Term p) { return is_particle(p, nullptr); }

bool is_particle_record(Term r) { return is_compound(r) && CompoundName(r) == OPR_PARTICLE; }
bool is_field_record(Term r) { return is_compound(r) && CompoundName(r) == OPR_FIELD; }

// The kind number is the second argument of a derived field's record. The result is 0 for names
// that are not derived fields, so 0 can be read as "not derived".
int derived_kind(Term p)
{
    Term r = record_of(p);
    return is_field_record(r) && is_integer(CompoundArg2(r)) ? IntegerValue(CompoundArg2(r)) : 0;
}

// A name without an anti atom is its own antiparticle. is_charged relies on this fallback, since
// it compares the result with p.
Term anti_of(Term p)
{
    Term a = GetAtomProperty(p, A_ANTI);
    return is_atom(a) ? a : p;
}

// A particle and its antiparticle share one base name: the particle name;
// a derived field is its own base name when it derives from the particle
// name, else its anti is.
Term base_name(Term x)
{
    Term r = record_of(x);
    if (is_field_record(r)) {
        Term parent = CompoundArg1(r);
        Term pr = record_of(parent);
        if (is_particle_record(pr) && CompoundArg1(pr) == parent) return x;
        return anti_of(x);
    }
    if (is_particle_record(r)) return CompoundArg1(r);
    return x;
}

// The particle record behind p: its own, or the one of the field it derives from.
Term particle_record(Term p)
{
    Term r = record_of(p);
    if (is_field_record(r)) r = record_of(CompoundArg1(r));
    return is_particle_record(r) ? r : 0;
}

// Argument 7 of the name's own particle record. Derived fields give 0 here; code that needs the
// parent's flag goes through particle_record instead.
Term flag_of(Term p)
{
    Term r = record_of(p);
    return is_particle_record(r) ? CompoundArgN(r, 7) : 0;
}

// The result is 0 both for a particle whose record holds no mass and for a derived field. Callers
// that must tell these apart check derived_kind or is_particle_name first.
Term mass_of(Term p)
{
    Term r = record_of(p);
    return is_particle_record(r) ? CompoundArgN(r, 5) : 0;
}

int spin_code(Term r) { return is_particle_record(r) && is_integer(CompoundArgN(r, 4)) ? IntegerValue(CompoundArgN(r, 4)) : -1; }

// A particle name: not a derived field, the first argument of its record.
bool is_particle_name(Term p)
{
    Term r = record_of(p);
    return is_particle_record(r) && CompoundArg1(r) == p;
}

Term list_add_new(Term list, Term x)
{
    return ListMember(list, x) ? list : AppendLast(list, x);
}

// ---- monomials ----------------------------------------------------------------------------------

long long fnum(Term m) { return a2_num(a2m_factor(m)); }
long long fden(Term m) { return a2_den(a2m_factor(m)); }

// num and den are passed by value, so callers can compute them from fnum(m) and fden(m) although
// the old factor is freed before the new one is stored.
void set_factor(Term m, long long num, long long den)
{
    FreeAtomic(ConsumeCompoundArg(m, 1));
    SetCompoundArg(m, 1, a2_frac(num, den));
}

// Adds m (consumed) into the list: equal parameters and structures add
// their factors, a zero sum removes the monomial.
Term merge_mono(Term list, Term m)
{
    for (Term l = list; l; l = ListTail(l)) {
        Term o = ListFirst(l);
        if (!EqualTerms(a2m_params(o), a2m_params(m)) || !EqualTerms(a2m_structs(o), a2m_structs(m))) continue;
        // The sum is formed by cross multiplication and read out before m is freed. For 1/2 and
        // 1/3 it gives n = 1*3 + 1*2 = 5 and d = 6.
        long long n = fnum(o) * fden(m) + fnum(m) * fden(o), d = fden(o) * fden(m);
        FreeAtomic(m);
        // The removed cell may be the head of the list, so callers must go on with the returned
        // list and not with the one they passed in.
        if (n == 0) return CutFromList(list, l);
        set_factor(o, n, d);
        return list;
    }
    return AppendLast(list, m);
}

bool has_infinitesimal(Term m)
{
    for (Term l = a2m_params(m); l; l = ListTail(l))
        if (GetAtomProperty(CompoundArg1(ListFirst(l)), A_INFINITESIMAL)) return true;
    return false;
}

// Multiplies the numeric factor by the value of each parameter raised to its power. Structures do
// not enter, and A_I is skipped, so the result is the coefficient alone. Callers use has_i to
// decide whether it belongs to the real or the imaginary part.
double param_value(Term m)
{
    double v = static_cast<double>(fnum(m)) / static_cast<double>(fden(m));
    for (Term l = a2m_params(m); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (CompoundArg1(e) == A_I) continue;
        v *= std::pow(EvalParameter(CompoundArg1(e)), IntegerValue(CompoundArg2(e)));
    }
    return v;
}

// Every monomial is 0 at the parameters' values.
bool vanishes(Term monomials)
{
    for (Term l = monomials; l; l = ListTail(l))
        if (param_value(ListFirst(l)) != 0) return false;
    return true;
}

bool has_i(Term m)
{
    for (Term l = a2m_params(m); l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) == A_I) return true;
    return false;
}

// ---- display -----------------------------------------------------------------------------------

// 0 without structures, else the first argument of the first structure.
Term struct_key(Term m)
{
    // Structures behind the first have no influence on the key, so monomials that differ only
    // there fall into one group. For a momentum the key is an integer, which display_key and
    // write_key test for.
    Term s = a2m_structs(m);
    if (!s) return 0;
    return CompoundArg1(ListFirst(s));
}

// Turns the momenta of a kinetic monomial into a short text key. One momentum gives G(p1) when a
// gamma matrix is present and p1^mu otherwise. With two or more, the index lists of the first and
// last one decide between a square and an open product. Without momenta the key is 0, which
// write_key prints as nothing.
Term remake_sp(Term structs)
{
    std::vector<Term> moments;
    bool gamma = false;
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (is_moment(s)) moments.push_back(s);
        if (is_special_of(s, A_GAMMA)) gamma = true;
    }
    if (moments.size() == 1) return NewAtom(gamma ? "G(p1)" : "p1^mu", 0);
    if (moments.size() >= 2) {
        bool same = EqualTerms(CompoundArg2(moments.front()), CompoundArg2(moments.back()));
        return NewAtom(same ? "p1**2" : "p1^mu*p1^nu", 0);
    }
    return 0;
}

// Mass monomials with no structure or with a delta first carry no visible suffix in the output.
bool silent_key(Term key) { return key == 0 || key == A_DELTA; }

void write_key(FILE* f, Term key)
{
    if (silent_key(key)) return;
    // Integer keys arrive here from wrt_num, which groups by the raw struct_key. wrt_ml has
    // already had them replaced by text through display_key.
    if (is_integer(key))
        std::fprintf(f, "*p%d", IntegerValue(key));
    else
        std::fprintf(f, "*%s", AtomValue(key));
}

// Monomials grouped by key in order of first appearance.
template <class KeyOf>
std::vector<std::pair<Term, std::vector<Term>>> groups_of(Term monomials, KeyOf key_of)
{
    std::vector<std::pair<Term, std::vector<Term>>> out;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term k = key_of(m);
        // A linear search over the groups found so far keeps the order of first appearance, which
        // a map ordered by key would lose.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == k; });
        if (it == out.end())
            out.push_back({k, {m}});
        else
            it->second.push_back(m);
    }
    return out;
}

Term display_key(Term m)
{
    Term k = struct_key(m);
    // An integer key means that a momentum comes first, and the number alone would hide whether
    // the momenta are contracted. The whole structure list is therefore looked at again.
    if (is_integer(k)) return remake_sp(a2m_structs(m));
    return k;
}

}  // namespace

// A root that keeps the sign, so a negative squared mass stays visible in the report: 9 gives 3
// and -9 gives -3.
double mysqrt(double x) { return x >= 0 ? std::sqrt(x) : -std::sqrt(-x); }

void wrt_ml(FILE* f, Term monomials)
{
    if (monomials == 0) {
        std::fputs("null", f);
        return;
    }
    if (is_atom(monomials)) {
        fWriteTerm(f, monomials);
        return;
    }
    // Put together and written at once: a large mixing set has a text for
    // each of its many vertices.
    std::string t;
    bool first_group = true;
    for (const auto& [key, ms] : groups_of(monomials, display_key)) {
        if (!first_group) t += '+';
        first_group = false;
        t += '(';
        for (Term m : ms) {
            long long num = fnum(m), den = fden(m);
            if (num >= 0) t += '+';
            t += std::to_string(num);  // "%+lld"
            if (den != 1) t += '/' + std::to_string(den);
            for (Term l = a2m_params(m); l; l = ListTail(l)) {
                Term e = ListFirst(l);
                int p = IntegerValue(CompoundArg2(e));
                t += p > 0 ? '*' : '/';
                t += AtomValue(CompoundArg1(e));
                if (p > 1 || p < -1) t += "**" + std::to_string(p < 0 ? -p : p);
            }
        }
        t += ')';
        std::fputs(t.c_str(), f);
        t.clear();
        write_key(f, key);
    }
}

namespace {

// The sums wrt_num writes, one per structure key in order of first
// appearance: real and imaginary parts, and how many monomials of each.
struct NumGroup {
    Term key;
    double re = 0, im = 0;
    int n_re = 0, n_im = 0;
};

void write_num_groups(FILE* f, const std::vector<NumGroup>& groups, int spin)
{
    for (const NumGroup& g : groups) {
        if (g.n_re && g.n_im) {
            if (spin == 1)
                std::fprintf(f, "(%+f%+f*i)", g.re, g.im);
            else
                std::fprintf(f, "(%+f**2%+f**2*i)", mysqrt(g.re), mysqrt(g.im));
        } else if (g.n_im) {
            std::fprintf(f, "%+f*i", g.im);
        } else if (spin == 1) {
            std::fprintf(f, "%+f", g.re);
        } else {
            std::fprintf(f, "%+f**2", mysqrt(g.re));
        }
        write_key(f, g.key);
    }
}

}  // namespace

void wrt_num(FILE* f, Term monomials, int spin)
{
    if (is_atom(monomials)) return;
    std::vector<NumGroup> groups;
    for (const auto& [key, ms] : groups_of(monomials, struct_key)) {
        NumGroup g{key};
        for (Term m : ms) {
            if (has_i(m)) {
                g.im += param_value(m);
                ++g.n_im;
            } else {
                g.re += param_value(m);
                ++g.n_re;
            }
        }
        groups.push_back(g);
    }
    write_num_groups(f, groups, spin);
}

double chk_num(Term monomials, int spin, int* count)
{
    // An empty list returns before *count is written. Callers start count at 1, so a value that
    // was not computed does not look like a sum free of imaginary terms.
    if (monomials == 0 || is_atom(monomials)) return 0;
    Term key = struct_key(ListFirst(monomials));
    double sum = 0;
    int imag = 0;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        // Only monomials with the same key as the first one are summed; those with other
        // structures are left out of the value.
        if (struct_key(m) != key) continue;
        if (has_i(m))
            ++imag;
        else
            sum += param_value(m);
    }
    *count = imag;
    // Returns a value on the scale of a mass for each spin, so callers can compare it directly
    // with EvalParameter of the declared mass.
    return spin == 1 ? sum : mysqrt(sum);
}

// Reads the spin from the first index of the field. No index, or a first index that is not
// A_LORENTZ, gives 0; A_LORENTZ with first argument 2 gives 2 and any other gives 1. The value
// selects both the expected kinetic form and whether a mass enters linearly or squared.
int prt_spin(Term particle)
{
    Term indices = 0;
    if (!is_particle(particle, &indices) || !indices) return 0;
    Term r = CompoundArg1(ListFirst(indices));
    if (!is_op(r, A_LORENTZ, 2)) return 0;
    return is_integer(CompoundArg1(r)) && IntegerValue(CompoundArg1(r)) == 2 ? 2 : 1;
}

// Compares one monomial with a fixed normal form. Types 0 and 2 want two momenta with the same
// index, type 1 wants one momentum contracted with one gamma matrix, and type 3 wants two momenta
// with any indices. Parameters or a denominator other than 1 fail at once, so the monomial must
// already be fully reduced.
int correct_kt(Term m, int type)
{
    if (a2m_params(m) != 0 || fden(m) != 1) return 0;
    // Types 0 and 3 need the factor +1, types 1 and 2 need -1. The sign is what tells the two
    // monomials of a massive vector apart.
    if (fnum(m) != (type == 0 || type == 3 ? 1 : -1)) return 0;
    std::vector<Term> moments;
    Term gamma = 0;
    int gammas = 0;
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        // Deltas only tie indices together and are ignored. A structure other than a momentum or a
        // gamma matrix fails the test, so chirality projectors must be removed before the call.
        if (is_special_of(s, A_DELTA)) continue;
        if (is_moment(s)) {
            moments.push_back(s);
        } else if (is_special_of(s, A_GAMMA)) {
            gamma = s;
            ++gammas;
        } else {
            return 0;
        }
    }
    if (gammas > 1) return 0;
    auto index_of = [](Term moment) { return ListFirst(CompoundArg2(moment)); };
    switch (type) {
    case 1: {
        // The length is checked first because the third index of the gamma matrix is read below;
        // it must equal the index of the momentum.
        if (moments.size() != 1 || !gamma || ListLength(CompoundArg2(gamma)) < 3) return 0;
        return EqualTerms(ListNth(CompoundArg2(gamma), 3), index_of(moments[0]));
    }
    case 3:
        return moments.size() == 2;
    default:
        return moments.size() == 2 && EqualTerms(index_of(moments[0]), index_of(moments[1]));
    }
}

namespace {

// ---- the collection ----------------------------------------------------------------------------

// A mass vertex of a mixing set. One whose monomials reduced without the
// matrix reduction are those of argument 5 and hold no matrix element,
// so that the search for mixing matrices finds nothing in it, is kept
// only as what its reports write, and the vertex is freed: a large model
// has about as many mass vertices as rows.
struct MassVertex {
    Term v = 0;           // the mass vertex; 0 when kept as texts
    Term P = 0, Q = 0;    // its argument 1, P/Q
    SourcePlace place;    // its lterm
    int plain = 0;        // monomials without mixing elements, once counted
    // Kept as texts: argument 5's monomials, its wrt_ml text (offsets into
    // Check::texts), where its numbers start in Check::nums, and the
    // parameter and power of its one monomial 1*D^k (deltas only), or 0.
    int monomials = 0;
    long ml = 0, ml_end = 0;
    std::size_t nums_at = 0;
    Term single = 0;
    int single_power = 0;
};

struct MixSet {
    std::vector<Term> particles;         // base names
    std::vector<MassVertex*> vertices;   // mass vertices
    // The first vertex of each particle pair, made when the reports first
    // ask: a set of n particles has about n*n entries to look up.
    mutable std::unordered_map<std::uint64_t, const MassVertex*> by_pair;
    mutable std::size_t indexed = 0;  // vertices in by_pair
};

struct Check {
    FILE* f = nullptr;
    Term linear = 0;               // one-field vertices, most recent first
    std::vector<Term> diff_spin;   // mass vertices of fields of different spin
    std::vector<MixSet> sets;
    // The first set that lists each particle: sets are only appended to
    // while the vertices are collected.
    std::unordered_map<Term, std::size_t> first_set;
    std::vector<Term> owned;       // every vertex kept, freed at the end
    // The members of prt_with_mt, so that the many mass vertices of a
    // large mixing set add to it without walking it.
    std::unordered_set<Term> with_mt;
    int problems = 0;              // reports written: terms, particles, sets
    std::deque<MassVertex> masses;
    // The texts of the mass vertices kept as texts, one after the other.
    FILE* texts = nullptr;
    char* texts_buf = nullptr;
    std::size_t texts_size = 0;
    // Their monomials as wrt_num and chk_num read them, so that the
    // parameters are evaluated when and as often as the reports ask: per
    // structure group its key and monomial count, per monomial its factor,
    // whether it holds i, its parameter count and the parameters with
    // their powers.
    std::vector<std::int32_t> nums;
    // The lterm of each linear and different-spin vertex, found before its
    // particles are rewritten.
    std::unordered_map<Term, SourcePlace> places;
    std::string place(Term v) const
    {
        auto it = places.find(v);
        return it == places.end() ? "" : PlaceText(it->second);
    }
};

// The monomials reduced without the matrix reduction that can hold mixing
// elements: none for a vertex kept as texts.
Term unrotated(const MassVertex& m) { return m.v ? CompoundArgN(m.v, 4) : 0; }

void write_pair(FILE* f, const MassVertex& m)
{
    if (m.v) {
        fWriteTerm(f, CompoundArg1(m.v));
        return;
    }
    Term t = MakeCompound2(OPR_DIV, m.P, m.Q);
    fWriteTerm(f, t);
    FreeAtomic(t);
}

// The sums of wrt_num (all monomials), or of chk_num (the first group's,
// imaginary ones counted, not evaluated), of a vertex kept as texts.
std::vector<NumGroup> kept_num_groups(const Check& c, const MassVertex& m, bool chk)
{
    std::vector<NumGroup> out;
    std::size_t k = m.nums_at;
    int groups = c.nums[k++];
    for (int g = 0; g < groups && !(chk && g > 0); ++g) {
        NumGroup ng{c.nums[k++]};
        int monomials = c.nums[k++];
        for (int j = 0; j < monomials; ++j) {
            double v = static_cast<double>(c.nums[k]) / static_cast<double>(c.nums[k + 1]);
            bool imaginary = c.nums[k + 2] != 0;
            int params = c.nums[k + 3];
            k += 4;
            if (!(chk && imaginary))
                for (int q = 0; q < params; ++q)
                    if (c.nums[k + 2 * q] != A_I)
                        v *= std::pow(EvalParameter(c.nums[k + 2 * q]), c.nums[k + 2 * q + 1]);
            k += 2 * static_cast<std::size_t>(params);
            if (imaginary) {
                if (!chk)
                    ng.im += v;
                ++ng.n_im;
            } else {
                ng.re += v;
                ++ng.n_re;
            }
        }
        out.push_back(ng);
    }
    return out;
}

// wrt_ml, wrt_num and chk_num of argument 5.
void write_ml(const Check& c, FILE* f, const MassVertex& m)
{
    if (m.v)
        wrt_ml(f, CompoundArgN(m.v, 5));
    else
        std::fwrite(c.texts_buf + m.ml, 1, static_cast<std::size_t>(m.ml_end - m.ml), f);
}

void write_num(const Check& c, FILE* f, const MassVertex& m, int spin)
{
    if (m.v)
        wrt_num(f, CompoundArgN(m.v, 5), spin);
    else
        write_num_groups(f, kept_num_groups(c, m, false), spin);
}

double chk_mass(const Check& c, const MassVertex& m, int spin, int* count)
{
    if (m.v)
        return chk_num(CompoundArgN(m.v, 5), spin, count);
    std::vector<NumGroup> g = kept_num_groups(c, m, true);
    *count = g[0].n_im;
    return spin == 1 ? g[0].re : mysqrt(g[0].re);
}

// A field derived with kind 4 is replaced by the field it comes from, so both spellings of a
// spinor end in the same vertex argument, base name and group.
Term origin_of_cspinor(Term p)
{
    Term r = record_of(p);
    if (is_field_record(r) && derived_kind(p) == 4) return CompoundArg1(r);
    return p;
}

// Monomials of a temporary one-entry vertex through the ordinary
// mixing-matrix reduction.
Term reduce_kinetic(Term k)
{
    // The kinetic monomials are put into argument 5 of a throwaway vertex because alg2_red_orth
    // works on a whole vertex. Argument 1 gets one placeholder entry. The result is taken out
    // before the vertex is freed and belongs to the caller.
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, MakeList1(MakeCompound2(OPR_DIV, A_I, 0)));
    SetCompoundArg(v, 5, k);
    alg2_red_orth(v);
    Term out = ConsumeCompoundArg(v, 5);
    FreeAtomic(v);
    return out;
}

// Removes the first chirality projector; true when one was there.
bool strip_projector(Term m)
{
    Term sl = a2m_structs(m);
    for (Term l = sl; l; l = ListTail(l))
        if (is_projector(ListFirst(l))) {
            // The argument is set again because cutting the first cell changes the head of the
            // list.
            SetCompoundArg(m, 3, CutFromList(sl, l));
            return true;
        }
    return false;
}

Term structs_without_projector(Term m)
{
    // Works on a copy so that m stays intact if the comparison in kinetic_terms fails. The caller
    // owns the result and must store or free it.
    Term copy = CopyTerm(a2m_structs(m));
    for (Term l = copy; l; l = ListTail(l))
        if (is_projector(ListFirst(l))) return CutFromList(copy, l);
    return copy;
}

void kinetic_terms(Check& c, Term mv, Term p, Term q, SourcePlace place)
{
    Term a4 = ConsumeCompoundArg(mv, 4), a5 = ConsumeCompoundArg(mv, 5);
    Term kept4 = 0, kept5 = 0, k = 0;
    for (Term l = a4; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        if (has_moment(m))
            FreeAtomic(m);
        else
            kept4 = AppendLast(kept4, m);
    }
    RemoveList(a4);
    for (Term l = a5; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        if (has_moment(m))
            k = AppendLast(k, m);
        else
            kept5 = AppendLast(kept5, m);
    }
    RemoveList(a5);
    SetCompoundArg(mv, 4, kept4);
    SetCompoundArg(mv, 5, kept5);
    if (!k) return;
    k = reduce_kinetic(k);
    // A projector monomial stands for 1 -+ gamma5 with half the factor.
    Term flag = flag_of(q);
    if (flag == A_LEFT || flag == A_RIGHT)
        for (Term l = k; l; l = ListTail(l)) {
            Term m = ListFirst(l);
            if (strip_projector(m)) set_factor(m, 2 * fnum(m), fden(m));
        }
    if (spin_code(record_of(q)) == 1 && ListLength(k) == 2) {
        Term m1 = ListFirst(k), m2 = ListFirst(ListTail(k));
        Term s1 = structs_without_projector(m1), s2 = structs_without_projector(m2);
        if (EqualTerms(s1, s2)) {
            FreeAtomic(ConsumeCompoundArg(m1, 3));
            SetCompoundArg(m1, 3, s1);
            set_factor(m1, 2 * fnum(m1), fden(m1));
            k = CutFromList(k, ListTail(k));
            FreeAtomic(s2);
        } else {
            FreeAtomic(s1);
            FreeAtomic(s2);
        }
    }
    if (!k) return;
    if (q == p || q == GetAtomProperty(p, A_ANTI2)) {
        prt_with_kt = list_add_new(prt_with_kt, p);
        Term pr = particle_record(p);
        int code = spin_code(pr);
        bool ok = false;
        if (ListLength(k) == 2 && ((code == 2 && CompoundArgN(pr, 7) != A_GAUGE) || code == 3)) {
            Term m1 = ListFirst(k), m2 = ListFirst(ListTail(k));
            ok = (correct_kt(m1, 2) && correct_kt(m2, 3)) || (correct_kt(m1, 3) && correct_kt(m2, 2));
        } else if (ListLength(k) == 1) {
            ok = correct_kt(ListFirst(k), prt_spin(p));
        }
        if (!ok) {
            ++c.problems;
            sep1(c.f);
            std::fprintf(c.f, "%sIncorrect kinetic term for particle ", PlaceText(place).c_str());
            fWriteTerm(c.f, CompoundArg1(mv));
            std::fprintf(c.f, " :\n");
            wrt_ml(c.f, k);
        }
    } else if (numcheck && vanishes(k)) {
        // With numcheck a kinetic mixing that is 0 at the model's values (a
        // kinetic mixing parameter set to 0) agrees with the declarations,
        // as mass terms that agree in number do.
    } else {
        ++c.problems;
        sep1(c.f);
        std::fprintf(c.f, "%sMixing of particles ", PlaceText(place).c_str());
        fWriteTerm(c.f, CompoundArg1(mv));
        std::fprintf(c.f, " in kinetic term:\n");
        wrt_ml(c.f, k);
    }
    FreeAtomic(k);
}

bool only_delta(Term m);

// The texts, numbers and one-monomial form of a mass vertex kept as texts.
void keep_as_texts(Check& c, MassVertex& r, Term mv)
{
    Term ml = CompoundArgN(mv, 5);
    r.monomials = ListLength(ml);
    r.ml = std::ftell(c.texts);
    wrt_ml(c.texts, ml);
    r.ml_end = std::ftell(c.texts);
    r.nums_at = c.nums.size();
    auto groups = groups_of(ml, struct_key);
    c.nums.push_back(static_cast<std::int32_t>(groups.size()));
    for (const auto& [key, ms] : groups) {
        c.nums.push_back(key);
        c.nums.push_back(static_cast<std::int32_t>(ms.size()));
        for (Term m : ms) {
            c.nums.push_back(static_cast<std::int32_t>(fnum(m)));
            c.nums.push_back(static_cast<std::int32_t>(fden(m)));
            c.nums.push_back(has_i(m));
            c.nums.push_back(ListLength(a2m_params(m)));
            for (Term l = a2m_params(m); l; l = ListTail(l)) {
                c.nums.push_back(CompoundArg1(ListFirst(l)));
                c.nums.push_back(IntegerValue(CompoundArg2(ListFirst(l))));
            }
        }
    }
    if (r.monomials == 1) {
        Term m = ListFirst(ml);
        Term pl = a2m_params(m);
        if (fnum(m) == 1 && fden(m) == 1 && ListLength(pl) == 1 && only_delta(m)) {
            r.single = CompoundArg1(ListFirst(pl));
            r.single_power = IntegerValue(CompoundArg2(ListFirst(pl)));
        }
    }
}

// same: argument 5 stands for the unrotated monomials too.
void mass_terms(Check& c, Term mv, Term p, Term q, bool same, SourcePlace place)
{
    if (prt_spin(p) < 2)
        for (int arg : {5, 4})
            for (Term l = CompoundArgN(mv, arg); l; l = ListTail(l)) {
                Term m = ListFirst(l);
                set_factor(m, -fnum(m), fden(m));
            }
    if (!CompoundArgN(mv, 5)) {
        FreeAtomic(mv);
        return;
    }
    for (Term x : {p, q})
        if (c.with_mt.insert(x).second)
            prt_with_mt = AppendLast(prt_with_mt, x);
    c.masses.emplace_back();
    MassVertex* r = &c.masses.back();
    r->P = CompoundArg1(CompoundArg1(mv));
    r->Q = CompoundArg2(CompoundArg1(mv));
    r->place = place;
    Term a2 = CompoundArg2(mv);
    r->plain = is_integer(a2) && IntegerValue(a2) > 0 ? IntegerValue(a2) : 0;
    if (same && c.texts) {
        keep_as_texts(c, *r, mv);
        FreeAtomic(mv);
    } else {
        r->v = mv;
        c.owned.push_back(mv);
    }
    std::size_t first = c.sets.size();
    for (Term x : {p, q}) {
        auto it = c.first_set.find(x);
        if (it != c.first_set.end())
            first = std::min(first, it->second);
    }
    if (first < c.sets.size()) {
        // A particle is in that set when it is its first one.
        for (Term x : {p, q}) {
            auto it = c.first_set.find(x);
            if (it != c.first_set.end() && it->second == first)
                continue;
            c.sets[first].particles.push_back(x);
            c.first_set[x] = first;
        }
        c.sets[first].vertices.push_back(r);
        return;
    }
    MixSet s;
    s.particles.push_back(p);
    if (q != p) s.particles.push_back(q);
    s.vertices.push_back(r);
    for (Term x : s.particles)
        c.first_set.emplace(x, c.sets.size());
    c.sets.push_back(s);
}

Term drop_infinitesimals(Term monomials)
{
    for (Term l = monomials; l;) {
        // The tail is read before the cell may be cut, because l must not be followed afterwards.
        Term next = ListTail(l);
        if (has_infinitesimal(ListFirst(l))) monomials = CutFromList(monomials, l);
        l = next;
    }
    return monomials;
}

// Applied to both copies of a vertex, so that arguments 4 and 5 differ by the mixing-matrix
// reduction and not by the form of their monomials. The trigonometric step is an optional hook and
// may be null.
void reduce_both(Term v)
{
    if (wrt_trig_reduce_hook) wrt_trig_reduce_hook(v);
    alg2_recommon_n(v);
    alg2_recommon_s(v);
    alg2_red_1pm5(v);
}

// A parameter of v, common or in a monomial, that the matrix reduction
// acts on, or one the angle rules are kept for (whose reduction counts
// rules and may add some). Without one, reducing with and without the
// matrix reduction gives the same monomials.
bool reducible_params(Term v)
{
    auto any = [](Term params) {
        for (Term p = params; p; p = ListTail(p)) {
            Term a = CompoundArg1(ListFirst(p));
            if (is_atom(a) && (is_compound(GetAtomProperty(a, A_ORTH_MATR)) ||
                               is_compound(GetAtomProperty(a, A_HERM_MATR)) || GetAtomProperty(a, A_SET_ANGLE)))
                return true;
        }
        return false;
    };
    if (any(CompoundArgN(v, 3)))
        return true;
    for (Term m = a2_monomials(v); m; m = ListTail(m))
        if (any(a2m_params(ListFirst(m))))
            return true;
    return false;
}

bool holds_orth_element(Term monomials)
{
    for (Term m = monomials; m; m = ListTail(m))
        for (Term p = a2m_params(ListFirst(m)); p; p = ListTail(p))
            if (is_compound(GetAtomProperty(CompoundArg1(ListFirst(p)), A_ORTH_MATR)))
                return true;
    return false;
}

void collect(Check& c, Term v)
{
    SetCompoundArg(v, 5, drop_infinitesimals(ConsumeCompoundArg(v, 5)));
    if (!a2_monomials(v)) {
        FreeAtomic(v);
        return;
    }
    Term a = v;
    SourcePlace place = alg2_vertex_place(a2_particles(a));
    alg2_symmetrize(a);
    alg2_common_s(a);
    alg2_common_n(a);
    alg2_red_cos(a);
    // B, reduced without the matrix reduction, is copied only when it can
    // differ from A.
    Term b = reducible_params(a) ? CopyTerm(a) : 0;
    alg2_red_orth(a);
    reduce_both(a);
    if (b)
        reduce_both(b);
    if (!a2_monomials(a)) {
        FreeAtomic(a);
        FreeAtomic(b);
        return;
    }
    for (Term x : {a, b}) {
        if (!x)
            continue;
        alg2_decommon_s(x);
        alg2_decommon_n(x);
    }
    Term parts = ConsumeCompoundArg(a, 1);
    bool copied = b != 0;
    Term b_monomials = copied ? ConsumeCompoundArg(b, 5) : 0;
    FreeAtomic(b);
    // B equal to A and free of matrix elements: argument 5 stands for it.
    bool same = !copied || (EqualTerms(b_monomials, a2_monomials(a)) && !holds_orth_element(a2_monomials(a)));
    if (same) {
        FreeAtomic(b_monomials);
        b_monomials = 0;
    }
    if (ListLength(parts) == 1) {
        SetCompoundArg(a, 1, CompoundArg1(ListFirst(parts)));
        FreeAtomic(parts);
        FreeAtomic(b_monomials);
        c.linear = AppendFirst(c.linear, a);
        c.places[a] = place;
        c.owned.push_back(a);
        return;
    }
    Term P = CompoundArg1(ListFirst(parts)), Q = CompoundArg1(ListFirst(ListTail(parts)));
    FreeAtomic(parts);
    // Without B, argument 4 stays empty and argument 5 stands for it:
    // the kinetic and the mass steps treat both alike.
    FreeAtomic(ConsumeCompoundArg(a, 4));
    SetCompoundArg(a, 4, b_monomials);
    SetCompoundArg(a, 1, MakeCompound2(OPR_DIV, P, Q));
    if (prt_spin(P) != prt_spin(Q)) {
        c.diff_spin.push_back(a);
        c.places[a] = place;
        c.owned.push_back(a);
        return;
    }
    P = origin_of_cspinor(P);
    Q = origin_of_cspinor(Q);
    FreeAtomic(ConsumeCompoundArg(a, 1));
    SetCompoundArg(a, 1, MakeCompound2(OPR_DIV, P, Q));
    Term p = base_name(P), q = base_name(Q);
    kinetic_terms(c, a, p, q, place);
    mass_terms(c, a, p, q, same, place);
}

// ---- reports -----------------------------------------------------------------------------------

void merge_sets(std::vector<MixSet>& sets)
{
    // Repeats until no two sets share a particle. After each merge the search starts over: the
    // erase shifts the later sets, and the grown set may now touch one that was already compared.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < sets.size() && !again; ++i)
            for (std::size_t j = i + 1; j < sets.size() && !again; ++j) {
                auto& a = sets[i].particles;
                const auto& b = sets[j].particles;
                bool share = std::any_of(b.begin(), b.end(),
                                         [&](Term x) { return std::find(a.begin(), a.end(), x) != a.end(); });
                if (!share) continue;
                for (Term x : b)
                    if (std::find(a.begin(), a.end(), x) == a.end()) a.push_back(x);
                sets[i].vertices.insert(sets[i].vertices.end(), sets[j].vertices.begin(), sets[j].vertices.end());
                sets.erase(sets.begin() + static_cast<long>(j));
                again = true;
            }
    }
}

// Builds list cells around terms owned elsewhere, so the caller must use RemoveList and must not
// free the elements.
Term term_list(const std::vector<Term>& v)
{
    Term l = 0;
    for (Term x : v) l = AppendLast(l, x);
    return l;
}

void write_atom_list(FILE* f, const std::vector<Term>& v)
{
    Term l = term_list(v);
    fWriteTerm(f, l);
    RemoveList(l);
}

// The number of particles listed.
int missing_lists(FILE* f)
{
    std::vector<Term> no_kt, no_mt;
    for (Term l = all_prtc_list(); l; l = ListTail(l)) {
        Term p = ListFirst(l);
        if (!is_particle_name(p) || named(flag_of(p), "*")) continue;
        if (!ListMember(prt_with_kt, p)) no_kt.push_back(p);
        if (mass_of(p) && !ListMember(prt_with_mt, p)) no_mt.push_back(p);
    }
    if (!no_kt.empty()) {
        sep1(f);
        std::fprintf(f, "Particles without kinetic term:\n");
        write_atom_list(f, no_kt);
        std::fprintf(f, "\n");
    }
    if (!no_mt.empty()) {
        sep1(f);
        std::fprintf(f, "Particles without mass term:\n");
        write_atom_list(f, no_mt);
        std::fprintf(f, "\n");
    }
    return static_cast<int>(no_kt.size() + no_mt.size());
}

int acmp(Term a, Term b) { return std::strcmp(AtomValue(a), AtomValue(b)); }

// Sorts as the program's list sort does: equal elements in reverse input order.
template <class T, class Cmp>
void list_sort(std::vector<T>& v, Cmp cmp)
{
    std::reverse(v.begin(), v.end());
    std::stable_sort(v.begin(), v.end(), [&](const T& x, const T& y) { return cmp(x, y) < 0; });
}

int mcmp(const MixSet& a, const MixSet& b)
{
    // Smaller groups come first, which puts single particles ahead of mixtures. Ties go by the
    // name of the first particle, so the members of each set must be sorted before the sets are.
    if (a.particles.size() != b.particles.size()) return a.particles.size() < b.particles.size() ? -1 : 1;
    return acmp(a.particles[0], b.particles[0]);
}

// Declared mass D of a particle in a single report: its mass parameter (0
// massless), the parent's for P.f, P.c, P.C; the mark for other derived fields.
constexpr Term kNoMassTerm = -1;  // an Integer word no parameter can be

Term declared_mass(Term x)
{
    int k = derived_kind(x);
    if (k == 0) return mass_of(x);
    if (k >= 1 && k <= 3) {
        Term pr = particle_record(x);
        return pr ? CompoundArgN(pr, 5) : 0;
    }
    return kNoMassTerm;
}

// True also when there are no structures at all, which is the plain form of a scalar mass term.
bool only_delta(Term m)
{
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        if (!is_special_of(ListFirst(l), A_DELTA)) return false;
    return true;
}

void single_report(Check& c, const MixSet& s)
{
    FILE* f = c.f;
    Term x = s.particles[0];
    const MassVertex& w = *s.vertices[0];
    int spin = prt_spin(x);
    Term d = declared_mass(x);
    if (d != kNoMassTerm && w.v && ListLength(CompoundArgN(w.v, 5)) == 1) {
        Term m = ListFirst(CompoundArgN(w.v, 5));
        Term pl = a2m_params(m);
        if (fnum(m) == 1 && fden(m) == 1 && ListLength(pl) == 1 && CompoundArg1(ListFirst(pl)) == d &&
            IntegerValue(CompoundArg2(ListFirst(pl))) == (spin == 1 ? 1 : 2) && only_delta(m))
            return;
    }
    if (d != kNoMassTerm && !w.v && w.single && w.single == d && w.single_power == (spin == 1 ? 1 : 2))
        return;
    if (numcheck) {
        int count = 1;
        double v = chk_mass(c, w, spin, &count);
        if (count == 0 && d != kNoMassTerm && d != 0 && std::fabs(EvalParameter(d) - v) < 1e-6 * std::fabs(v))
            return;
    }
    ++c.problems;
    sep2(f);
    std::fprintf(f, "%sMass term for particle ", PlaceText(w.place).c_str());
    fWriteTerm(f, x);
    std::fprintf(f, " :\n");
    write_ml(c, f, w);
    std::fprintf(f, " = ");
    write_num(c, f, w, spin);
    std::fprintf(f, "\n");
    if (d == kNoMassTerm) {
        std::fprintf(f, "This (derived) particle should not have mass term\n");
    } else if (d) {
        std::fprintf(f, "This particles was declared with mass ");
        fWriteTerm(f, d);
        std::fprintf(f, " = %f\n", EvalParameter(d));
    } else {
        std::fprintf(f, "This particles was declared massless\n");
    }
}

// The mixing elements of a monomial, each repeated by its power: element
// parameters of orthogonal matrices other than the one the reduction
// keeps diagonal.
struct MixElem {
    Term prm, label;
    int r, c;
};

std::vector<MixElem> mixing_elements(Term m)
{
    std::vector<MixElem> out;
    // Reads the matrix label from argument 1 and the row and column from arguments 3 and 4 of the
    // parameter's A_ORTH_MATR property. The callers depend on the order of the parameters being
    // kept.
    for (Term l = a2m_params(m); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term prop = GetAtomProperty(CompoundArg1(e), A_ORTH_MATR);
        if (!is_compound(prop) || CompoundArity(prop) != 4 || CompoundArg1(prop) == orth_red_diag) continue;
        MixElem x{CompoundArg1(e), CompoundArg1(prop), IntegerValue(CompoundArgN(prop, 3)),
                  IntegerValue(CompoundArgN(prop, 4))};
        // A squared element is entered twice, so that a product such as u11*u12 and a square such
        // as u11**2 both count as two elements.
        for (int k = 0; k < IntegerValue(CompoundArg2(e)); ++k) out.push_back(x);
    }
    return out;
}

// A copy of m without its mixing elements.
Term without_elements(Term m)
{
    Term pl = 0;
    for (Term l = a2m_params(m); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term prop = GetAtomProperty(CompoundArg1(e), A_ORTH_MATR);
        // This must select the same parameters as mixing_elements, otherwise an element would stay
        // in the rebuilt mass matrix or an ordinary parameter would be lost.
        if (is_compound(prop) && CompoundArity(prop) == 4 && CompoundArg1(prop) != orth_red_diag) continue;
        pl = AppendLast(pl, CopyTerm(e));
    }
    return a2_mterm(CopyTerm(a2m_factor(m)), pl, CopyTerm(a2m_structs(m)));
}

struct MixTables {
    int n;
    std::vector<Term> m;  // n*n entries, row-major; 0 empty; owned
    // Rows and columns count from 1. With n = 3, at(2, 3) is element (2-1)*3 + (3-1) = 5.
    Term& at(int i, int j) { return m[(i - 1) * n + (j - 1)]; }
    explicit MixTables(int size) : n(size), m(size * size, 0) {}
    ~MixTables()
    {
        for (Term t : m)
            if (t && !is_atom(t)) FreeAtomic(t);
    }
};

std::uint64_t pair_key(Term a, Term b)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
}

const MassVertex* entry_vertex(const MixSet& s, Term a, Term b)
{
    for (; s.indexed < s.vertices.size(); ++s.indexed) {
        const MassVertex* v = s.vertices[s.indexed];
        s.by_pair.emplace(pair_key(v->P, v->Q), v);
    }
    auto it = s.by_pair.find(pair_key(a, b));
    return it == s.by_pair.end() ? nullptr : it->second;
}

void entry_pair(Term pm, Term po, int spin, Term* a, Term* b)
{
    *a = anti_of(pm);
    *b = po;
    // An entry pairs the antiparticle of the row with the particle of the column. For spin 1 the
    // order carries the row and column and is kept; for the other spins the two names are put in
    // alphabetical order before the lookup.
    if (spin != 1 && std::strcmp(AtomValue(*a), AtomValue(*b)) > 0) std::swap(*a, *b);
}

double mass_value(Term p)
{
    Term m = is_particle_name(p) ? mass_of(p) : 0;
    return m ? EvalParameter(m) : 0;
}

bool numbers_agree(const Check& c, const MixSet& s, int spin)
{
    int n = static_cast<int>(s.particles.size());
    int count = 1;
    for (int m = 1; m <= n; ++m)
        for (int o = m; o <= n; ++o) {
            Term a, b;
            entry_pair(s.particles[m - 1], s.particles[o - 1], spin, &a, &b);
            const MassVertex* v = entry_vertex(s, a, b);
            double x = v ? chk_mass(c, *v, spin, &count) : 0;
            double e = m == o ? mass_value(s.particles[m - 1]) : 0;
            bool ok = count == 0 && ((e == 0 && std::fabs(x) < 1e-4) || (e != 0 && std::fabs(e - x) / e < 1e-6));
            if (!ok) return false;
        }
    return true;
}

// The index of every particle from the mixing elements of its diagonal
// vertex; by_row tells how they are identified. False when a particle's
// elements fix neither one row nor one column, or not the same way as
// the others.
bool particle_indices(const MixSet& s, int spin, std::vector<int>* index, int* by_row)
{
    int n = static_cast<int>(s.particles.size());
    index->assign(n, 0);
    *by_row = -1;
    for (int j = 1; j <= n; ++j) {
        Term a, b;
        entry_pair(s.particles[j - 1], s.particles[j - 1], spin, &a, &b);
        const MassVertex* v = entry_vertex(s, a, b);
        if (!v) continue;
        std::vector<int> rows, cols;
        for (Term l = unrotated(*v); l; l = ListTail(l))
            for (const MixElem& e : mixing_elements(ListFirst(l))) {
                if (std::find(rows.begin(), rows.end(), e.r) == rows.end()) rows.push_back(e.r);
                if (std::find(cols.begin(), cols.end(), e.c) == cols.end()) cols.push_back(e.c);
            }
        bool row_one = rows.size() == 1, col_one = cols.size() == 1;
        if (row_one == col_one) return false;
        int kind = row_one ? 1 : 0;
        if (*by_row >= 0 && *by_row != kind) return false;
        *by_row = kind;
        (*index)[j - 1] = row_one ? rows[0] : cols[0];
    }
    return true;
}

// The index that does not identify the particle but is summed over. It numbers the fields before
// the rotation and so selects the cell of the rebuilt mass matrix.
int other_index(const MixElem& e, int by_row) { return by_row == 1 ? e.c : e.r; }

void write_element(FILE* f, Term label, int r, int c)
{
    Term e = alg2_orth_element(label, r, c);
    // Prints a question mark when the matrix has no parameter registered for this position.
    std::fprintf(f, " %s ", e ? AtomValue(e) : "?");
}

Term merge_into_list(Term list, Term m) { return merge_mono(list, m); }

void one_matrix(Check& c, const MixSet& s, int spin, Term u)
{
    FILE* f = c.f;
    int n = static_cast<int>(s.particles.size());
    std::vector<int> index;
    int by_row;
    if (!particle_indices(s, spin, &index, &by_row)) return;
    MixTables t(n);
    for (const MassVertex* v : s.vertices) {
        if (v->plain > 0) {
            std::fprintf(f, "Warning: terms without mixing in vertex ");
            write_pair(f, *v);
            std::fprintf(f, "\n");
            continue;
        }
        for (int m = 1; m <= n; ++m)
            for (int i = m; i <= n; ++i) {
                int lo = std::min(index[m - 1], index[i - 1]), hi = std::max(index[m - 1], index[i - 1]);
                Term h = 0;
                for (Term l = unrotated(*v); l; l = ListTail(l)) {
                    Term mono = ListFirst(l);
                    std::vector<MixElem> e = mixing_elements(mono);
                    if (e.size() != 2) continue;
                    int x = other_index(e[0], by_row), y = other_index(e[1], by_row);
                    if (!((x == lo && y == hi) || (x == hi && y == lo))) continue;
                    h = merge_into_list(h, without_elements(mono));
                }
                if (lo != hi)
                    for (Term l = h; l; l = ListTail(l)) set_factor(ListFirst(l), fnum(ListFirst(l)), 2 * fden(ListFirst(l)));
                Term& cell = t.at(m, i);
                if (!cell) {
                    cell = h;
                } else {
                    if (!EqualTerms(cell, h)) {
                        std::fprintf(f, "Warning: redefined M%d%d  -> ", m, i);
                        wrt_ml(f, h);
                        std::fprintf(f, "\n");
                    }
                    FreeAtomic(h);
                }
            }
    }
    std::fprintf(f, "It is recognized that these fields are rotated by matrix:\n\n");
    for (int i = 1; i <= n; ++i) {
        std::fprintf(f, "  ( ");
        for (int j = 1; j <= n; ++j) write_element(f, u, index[i - 1], index[j - 1]);
        std::fprintf(f, " )\n");
    }
    std::fprintf(f, "\nThe mass matrix before introducing this rotation:\n\n");
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            std::fprintf(f, "M%d%d = ", i, j);
            if (t.at(i, j))
                wrt_ml(f, t.at(i, j));
            else
                std::fprintf(f, "0");
            std::fprintf(f, "\n");
        }
}

void look_for_orth2(Check& c, const MixSet& s, int spin, Term u, Term w)
{
    FILE* f = c.f;
    int n = static_cast<int>(s.particles.size());
    std::vector<int> index;
    int by_row;
    if (!particle_indices(s, spin, &index, &by_row)) {
        std::fprintf(f, "Mixing matrix can not be determined.\n");
        return;
    }
    MixTables t(n);
    for (const MassVertex* v : s.vertices) {
        if (v->Q != anti_of(v->P)) continue;
        for (int r = 1; r <= n; ++r)
            for (int col = 1; col <= n; ++col) {
                Term entry = 0;
                // Kept as texts: its first monomial holds no mixing element.
                bool missing = !v->v && v->monomials > 0;
                for (Term l = unrotated(*v); l && !missing; l = ListTail(l)) {
                    Term mono = ListFirst(l);
                    std::vector<MixElem> e = mixing_elements(mono);
                    if (e.size() < 2) {
                        missing = true;
                        break;
                    }
                    MixElem x = e.front();
                    std::size_t yi = e.size() - 1;
                    while (yi > 0 && e[yi].prm == x.prm) --yi;
                    MixElem y = e[yi];
                    if (x.label == w) std::swap(x, y);
                    if (x.label != u || y.label != w) {
                        missing = true;
                        break;
                    }
                    if (other_index(x, by_row) == index[r - 1] && other_index(y, by_row) == index[col - 1])
                        entry = merge_into_list(entry, without_elements(mono));
                }
                if (missing) {
                    std::printf("Error in determining chargino-like mass matrix: missing mixing element\n");
                    FreeAtomic(entry);
                    entry = NewAtom("???", 0);
                }
                Term& cell = t.at(r, col);
                if (!cell) {
                    cell = entry;
                    continue;
                }
                if (!EqualTerms(cell, entry)) {
                    std::fprintf(f, "Warning: redefined M%d%d ", r, col);
                    write_pair(f, *v);
                    std::fprintf(f, " -> ");
                    wrt_ml(f, entry);
                    std::fprintf(f, "\n");
                }
                if (!is_atom(entry)) FreeAtomic(entry);
            }
    }
    std::fprintf(f, "Chargino-like mixing is recognized with rotation matrices:\n\n");
    for (int i = 1; i <= n; ++i) {
        std::fprintf(f, "  ( ");
        for (int j = 1; j <= n; ++j) write_element(f, u, index[i - 1], index[j - 1]);
        std::fprintf(f, " )    ");
        std::fprintf(f, "  ( ");
        for (int j = 1; j <= n; ++j) write_element(f, w, index[i - 1], index[j - 1]);
        std::fprintf(f, " )\n");
    }
    std::fprintf(f, "\nThe mass matrix before introducing this rotation:\n\n");
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            std::fprintf(f, "M%d%d = ", i, j);
            if (t.at(i, j))
                wrt_ml(f, t.at(i, j));
            else
                std::fprintf(f, "0");
            std::fprintf(f, "\n");
        }
}

bool is_charged(Term p) { return anti_of(p) != p; }

void mixing_report(Check& c, const MixSet& s)
{
    FILE* f = c.f;
    int n = static_cast<int>(s.particles.size());
    int spin = prt_spin(s.particles[0]);
    if (numcheck && numbers_agree(c, s, spin)) return;
    ++c.problems;
    sep2(f);
    std::fprintf(f, "%sMixing of particles ", PlaceText(s.vertices[0]->place).c_str());
    write_atom_list(f, s.particles);
    std::fprintf(f, "\n");
    bool charged = is_charged(s.particles[0]);
    for (Term p : s.particles)
        if (is_charged(p) != is_charged(s.particles[0])) {
            std::fprintf(f, "Warning: charged and uncharged particles mixed\n");
            charged = true;
            break;
        }
    for (int m = 1; m <= n; ++m)
        for (int o = charged ? 1 : m; o <= n; ++o) {
            Term a, b;
            entry_pair(s.particles[m - 1], s.particles[o - 1], spin, &a, &b);
            // "\nM%d%d (%s/%s) = ", put together: a large set has n*n entries.
            std::string head = "\nM" + std::to_string(m) + std::to_string(o) + " (" + AtomValue(a) + "/" +
                               AtomValue(b) + ") = ";
            std::fputs(head.c_str(), f);
            if (const MassVertex* v = entry_vertex(s, a, b)) {
                write_ml(c, f, *v);
                std::fputs("\n    = ", f);
                write_num(c, f, *v, spin);
                std::fputc('\n', f);
            } else {
                std::fputs("0\n", f);
            }
            Term pm = s.particles[m - 1];
            if (m == o && is_particle_name(pm) && mass_of(pm))
                std::fprintf(f, "    Declared mass %s=%f\n", AtomValue(mass_of(pm)), EvalParameter(mass_of(pm)));
            std::fputc('\n', f);
        }
    std::fprintf(f, "\n");
    std::fprintf(f, "Looking for the mixing matrix...\n");
    Term u = 0, w = 0;
    for (MassVertex* v : s.vertices) {
        // Kept as texts: every monomial is without mixing elements.
        int plain = v->v ? 0 : v->monomials;
        for (Term l = unrotated(*v); l; l = ListTail(l)) {
            std::vector<MixElem> e = mixing_elements(ListFirst(l));
            for (const MixElem& x : e) {
                if (x.label == u || x.label == w) continue;
                if (!u) {
                    u = x.label;
                } else if (!w) {
                    w = x.label;
                } else {
                    std::fprintf(f, "More than 2 mixing matrices found, vertex ");
                    write_pair(f, *v);
                    std::fprintf(f, "\n");
                    return;
                }
            }
            if (e.size() != 0 && e.size() != 2) {
                std::fprintf(f, "Expression with %d mixing elements, vertex ", static_cast<int>(e.size()));
                write_pair(f, *v);
                std::fprintf(f, "\n");
                return;
            }
            if (e.empty()) ++plain;
        }
        if (plain > 0) v->plain = plain;
    }
    if (!u) {
        std::fprintf(f, "No mixing matrices found.\n");
        return;
    }
    int expected = charged ? n * n : n * (n + 1) / 2;
    int found = static_cast<int>(s.vertices.size());
    if (found != expected) std::fprintf(f, "%d particles, expecting %d vertices, found %d.\n", n, expected, found);
    if (w)
        look_for_orth2(c, s, spin, u, w);
    else
        one_matrix(c, s, spin, u);
}

void write_report(Check& c)
{
    FILE* f = c.f;
    if (c.texts)
        std::fflush(c.texts);  // texts_buf holds every text from here on
    merge_sets(c.sets);
    c.problems += missing_lists(f);
    for (MixSet& s : c.sets)
        if (s.particles.size() > 1) list_sort(s.particles, acmp);
    list_sort(c.sets, mcmp);
    if (c.linear) {
        sep1(f);
        for (Term l = c.linear; l; l = ListTail(l)) {
            Term v = ListFirst(l);
            ++c.problems;
            std::fprintf(f, "%sLinear term with particle %s\n", c.place(v).c_str(),
                         AtomValue(CompoundArg1(v)));
            std::fprintf(f, "Expression: ");
            wrt_ml(f, a2_monomials(v));
            std::fprintf(f, "\nNumeric value: ");
            wrt_num(f, a2_monomials(v), 1);
            std::fprintf(f, "\n\n");
        }
    }
    if (!c.diff_spin.empty()) {
        sep1(f);
        for (Term v : c.diff_spin) {
            ++c.problems;
            std::fprintf(f, "%sMixing particles with different spin: ", c.place(v).c_str());
            fWriteTerm(f, CompoundArg1(v));
            std::fprintf(f, "\n");
            std::fprintf(f, "Expression: ");
            wrt_ml(f, CompoundArgN(v, 5));
            std::fprintf(f, "\nNumeric value: ");
            wrt_num(f, CompoundArgN(v, 5), 1);
            std::fprintf(f, "\n\n");
        }
    }
    for (const MixSet& s : c.sets) {
        bool single = s.particles.size() == 1 ||
                      (s.particles.size() == 2 && s.particles[0] == GetAtomProperty(s.particles[1], A_ANTI2));
        if (single)
            single_report(c, s);
        else
            mixing_report(c, s);
    }
}

// Arguments left to right; false after the error that stops the statement.
bool process_arguments(Term t)
{
    // A statement without arguments is valid and leaves the settings alone.
    if (!is_compound(t)) return true;
    for (int k = 1; k <= CompoundArity(t); ++k) {
        Term a = CompoundArgN(t, k);
        if (named(a, "numcheck")) {
            numcheck = 1;
            continue;
        }
        if (named(a, "modify")) {
            do_modify = 1;
            continue;
        }
        if (is_op(a, OPR_EQSIGN, 2) && (named(CompoundArg1(a), "RedDiag") || named(CompoundArg1(a), "DelOffDiag")) &&
            is_atom(CompoundArg2(a))) {
            Term e = CompoundArg2(a);
            Term prop = GetAtomProperty(e, A_ORTH_MATR);
            if (!is_compound(prop)) {
                // A name without the matrix property gives a warning and the remaining arguments
                // are still read, unlike an unknown argument, which stops the statement.
                WarningInfo(703);
                std::printf("CheckMasses: '%s' is not a matrix element.\n", AtomValue(e));
                continue;
            }
            (named(CompoundArg1(a), "RedDiag") ? orth_red_diag : orth_del_offdiag) = CompoundArg1(prop);
            continue;
        }
        // Settings made by arguments to the left of the bad one stay in force.
        ErrorInfo(709);
        std::printf("CheckMasses: invalid argument '");
        WriteTerm(a);
        std::printf("'.\n");
        return false;
    }
    return true;
}

}  // namespace

Term ProcCheckMasses(Term t, int ind)
{
    (void)ind;
    std::string path = OutputPath(kFile), tmp;
    if (FAOutput) {
        WarningInfo(11);
        std::printf("CheckMasses: not compatible with '-feynarts' switch.\n");
        unlink(path.c_str());
        FreeAtomic(t);
        return 0;
    }
    do_modify = 0;
    bool ok = process_arguments(t);
    FreeAtomic(t);
    if (!ok) return 0;
    Check c;
    c.f = wrt_open_temp(path, &tmp);
    if (!c.f)
        return 0;
    c.texts = open_memstream(&c.texts_buf, &c.texts_size);
    RegisterLine("CheckMasses");
    for (Term l = prt_with_mt; l; l = ListTail(l))
        c.with_mt.insert(ListFirst(l));
    // Only the one- and two-field vertices of the reduced table are
    // copied; the others are not read.
    Term table = table_vert_list();
    for (Term l = table; l; l = ListTail(l)) {
        Term parts = a2_particles(ListFirst(l));
        if (parts && (!ListTail(parts) || !ListTail(ListTail(parts))))
            collect(c, CopyTerm(ListFirst(l)));
    }
    RemoveList(table);
    write_report(c);
    int failed = out_fail_cnt;
    wrt_close_temp(c.f, tmp, path);
    RemoveList(c.linear);
    for (Term v : c.owned) FreeAtomic(v);
    if (c.texts) {
        std::fclose(c.texts);
        std::free(c.texts_buf);
    }
    UnregisterLine();
    if (out_fail_cnt != failed)
        return 0;
    std::printf("File '%s' is created\n", path.c_str());
    if (c.problems == 0)
        std::printf("CheckMasses: no problems, see %s\n", path.c_str());
    else
        std::printf("CheckMasses: %d problem%s, see %s\n", c.problems, c.problems == 1 ? "" : "s",
                    path.c_str());
    return 0;
}

void masses_bind_statements() { SetStatementHandler("CheckMasses", ProcCheckMasses); }
