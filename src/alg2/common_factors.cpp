// What all monomials of a vertex share moves into the vertex: the common
// numeric factor (CF), the common parameter powers (CP) and the common
// structures (CS); and back. The writers print a vertex as CF*CP*CS times
// the remaining sum.
#include "alg2/alg2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/driver.h"

namespace {


// |first|, combined with the others; 1 as soon as it reaches 1, and for an
// empty list. All zeros also give 1, so that nothing is divided by 0.
long long gcd_list(const std::vector<long long>& v)
{
    if (v.empty()) return 1;
    long long g = std::llabs(v[0]);
    for (std::size_t k = 1; k < v.size() && g != 1; ++k) g = a2_gcd(g, v[k]);
    return g == 0 ? 1 : g;
}

Term int_term(long long v)
{
    if (v < -0x40000000LL || v > 0x3FFFFFFFLL) {
        InternalError("Internal error (integer out of range).\n");
        v = 0;
    }
    return NewInteger(static_cast<int>(v));
}


// Numerator and denominator of a monomial factor, bare Integer or /(n, d).
void factor_parts(Term f, long long* n, long long* d)
{
    if (is_integer(f)) {
        *n = IntegerValue(f);
        *d = 1;
    } else {
        *n = a2_num(f);
        *d = a2_den(f);
    }
}

void set_factor(Term m, Term f)
{
    FreeAtomic(ConsumeCompoundArg(m, 1));
    SetCompoundArg(m, 1, f);
}

// ---- parameter lists -------------------------------------------------------

Term prm_name(Term e) { return CompoundArg1(e); }
int prm_power(Term e) { return IntegerValue(CompoundArg2(e)); }

// The list cell whose entry names `name`, or 0.
Term prm_cell(Term list, Term name)
{
    for (Term l = list; l; l = ListTail(l))
        if (prm_name(ListFirst(l)) == name) return l;
    return 0;
}

struct Power {
    Term name;
    int power;
};

// Buffers reused from vertex to vertex, empty between calls: a vertex
// passes through these steps several times on its way out.
std::vector<Power> acc_buf;
std::vector<long long> num_buf, den_buf;
RUN_STATE(acc_buf, num_buf, den_buf);

// A buffer emptied again when the step that borrowed it ends.
template <class T>
struct Borrowed {
    std::vector<T>& v;
    explicit Borrowed(std::vector<T>& b) : v(b) {}
    ~Borrowed() { v.clear(); }
};

bool feynarts_mode() { return FAOutput != 0; }
bool comphep_mode() { return TexOutput == 0 && FAOutput == 0; }

// The common part of the monomials' parameter lists, as a sorted list (a
// new term). Normally the minimum power of each parameter over all
// monomials, a missing one counting as 0, so that shared denominators come
// out too. For FeynArts a parameter is common only when every monomial has
// it with the same sign, with the smaller magnitude.
Term common_params(Term monomials)
{
    Borrowed<Power> held(acc_buf);
    std::vector<Power>& acc = held.v;
    bool first = true;
    for (Term ml = monomials; ml; ml = ListTail(ml)) {
        Term pl = a2m_params(ListFirst(ml));
        for (Term l = pl; l; l = ListTail(l)) {
            Term e = ListFirst(l);
            std::size_t k = 0;
            while (k < acc.size() && acc[k].name != prm_name(e)) ++k;
            int p = prm_power(e);
            if (k == acc.size()) {
                // Absent from the monomials seen so far: there it had power 0.
                acc.push_back({prm_name(e), first ? p : (p < 0 ? p : 0)});
                if (!first && feynarts_mode()) acc[k].power = 0;
            } else if (feynarts_mode()) {
                int a = acc[k].power;
                if (a != 0 && (a > 0) == (p > 0))
                    acc[k].power = std::abs(p) < std::abs(a) ? p : a;
                else
                    acc[k].power = 0;
            } else if (p < acc[k].power) {
                acc[k].power = p;
            }
        }
        // Accumulated parameters this monomial lacks.
        for (std::size_t k = 0; k < acc.size(); ++k) {
            if (prm_cell(pl, acc[k].name)) continue;
            if (feynarts_mode())
                acc[k].power = 0;
            else if (acc[k].power > 0)
                acc[k].power = 0;
        }
        first = false;
    }

    Term out = 0;
    for (const Power& p : acc) {
        // A numeric value (-eval-vrt) is matched by its handle, which its
        // own monomial frees: it never leaves the monomials.
        if (p.power == 0 || is_float(p.name)) continue;
        if (comphep_mode() && GetAtomProperty(p.name, A_DUMMY_PRM)) continue;
        if (feynarts_mode() && GetAtomProperty(p.name, A_INFINITESIMAL)) continue;
        out = AppendLast(out, MakeCompound2(OPR_POW, p.name, NewInteger(p.power)));
    }
    return SortedList(out, prmcmp);
}

// Multiplies a parameter list by name^power: powers add, a zero sum goes,
// a new name is put in front. Returns the list.
Term mult_param(Term list, Term name, int power)
{
    if (Term c = prm_cell(list, name)) {
        int sum = prm_power(ListFirst(c)) + power;
        if (sum == 0) return CutFromList(list, c);
        SetCompoundArg(ListFirst(c), 2, NewInteger(sum));
        return list;
    }
    return AppendFirst(list, MakeCompound2(OPR_POW, name, NewInteger(power)));
}

// Every monomial's parameters times common^sign, sorted again.
void scale_monomials(Term monomials, Term common, int sign)
{
    for (Term ml = monomials; ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        Term pl = ConsumeCompoundArg(m, 2);
        for (Term l = common; l; l = ListTail(l))
            pl = mult_param(pl, prm_name(ListFirst(l)), sign * prm_power(ListFirst(l)));
        SetCompoundArg(m, 2, SortedList(pl, prmcmp));
    }
}

// ---- structures ------------------------------------------------------------

bool is_special_named(Term s, Term name)
{
    return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArg1(s) == name;
}

// First index numbers of the vector and spinor particles.
std::vector<Term> first_vector_spinor_indices(Term particles)
{
    std::vector<Term> out;
    for (Term l = particles; l; l = ListTail(l)) {
        Term k = CompoundArg2(ListFirst(l));
        if (!is_compound(k)) continue;
        Term kind = CompoundName(k);
        if ((kind == OPR_VECTOR || kind == OPR_SPINOR) && CompoundArg1(k) != 0)
            out.push_back(ListFirst(CompoundArg1(k)));
    }
    return out;
}

// Structures the FeynArts writer keeps inside the sum: momenta, Dirac
// matrices and projectors, and deltas on a vector's or spinor's first index.
bool feynarts_keeps_inside(Term s, const std::vector<Term>& first_indices)
{
    if (!is_compound(s)) return false;
    if (CompoundName(s) == A_MOMENT) return true;
    if (is_special_named(s, A_GAMMA) || is_special_named(s, A_GAMMA5) ||
        is_special_named(s, A_GAMMAP) || is_special_named(s, A_GAMMAM))
        return true;
    if (is_special_named(s, A_DELTA)) {
        for (Term l = CompoundArg2(s); l; l = ListTail(l))
            for (Term f : first_indices)
                if (EqualTerms(ListFirst(l), f)) return true;
    }
    return false;
}

}  // namespace

// ---- the common numeric factor ---------------------------------------------------

void alg2_common_n(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    if (CompoundArg2(vertex) != 0) alg2_decommon_n(vertex);  // start from the full fractions

    Borrowed<long long> held_num(num_buf), held_den(den_buf);
    std::vector<long long>&num = held_num.v, &den = held_den.v;
    for (Term l = monomials; l; l = ListTail(l)) {
        long long n, d;
        factor_parts(a2m_factor(ListFirst(l)), &n, &d);
        num.push_back(n);
        den.push_back(d);
    }
    long long a = gcd_list(num);
    if (num[0] < 0) a = -a;
    long long b = gcd_list(den);
    long long c = 1;
    for (std::size_t k = 0; k < num.size(); ++k) {
        num[k] /= a;
        den[k] /= b;
        c = c * den[k] / a2_gcd(den[k], c);
    }
    for (std::size_t k = 0; k < num.size(); ++k) num[k] = c * num[k] / den[k];
    long long f = gcd_list(num);

    std::size_t k = 0;
    for (Term l = monomials; l; l = ListTail(l), ++k) set_factor(ListFirst(l), int_term(num[k] / f));
    SetCompoundArg(vertex, 2, a2_frac(a * f, b * c));
}

void alg2_recommon_n(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    Term cf = CompoundArg2(vertex);
    if (cf == 0) {
        // The factors are still fractions: take the whole factor out.
        alg2_common_n(vertex);
        return;
    }
    Borrowed<long long> held_num(num_buf);
    std::vector<long long>& num = held_num.v;
    for (Term l = monomials; l; l = ListTail(l)) num.push_back(IntegerValue(a2m_factor(ListFirst(l))));
    long long g = gcd_list(num);
    if (num[0] < 0) g = -g;
    if (g == 1) return;
    std::size_t k = 0;
    for (Term l = monomials; l; l = ListTail(l), ++k) set_factor(ListFirst(l), int_term(num[k] / g));
    Term f = a2_frac(static_cast<long long>(a2_num(cf)) * g, a2_den(cf));
    FreeAtomic(cf);
    SetCompoundArg(vertex, 2, f);
}

void alg2_decommon_n(Term vertex)
{
    Term cf = CompoundArg2(vertex);
    if (cf == 0) return;
    long long cn = a2_num(cf), cd = a2_den(cf);
    for (Term l = a2_monomials(vertex); l; l = ListTail(l)) {
        long long n, d;
        factor_parts(a2m_factor(ListFirst(l)), &n, &d);
        set_factor(ListFirst(l), a2_frac(cn * n, cd * d));
    }
    FreeAtomic(cf);
    SetCompoundArg(vertex, 2, 0);
}

// ---- common parameter powers ------------------------------------------------------

void alg2_common_s(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    if (CompoundArgN(vertex, 3) != 0) {
        alg2_recommon_s(vertex);
        return;
    }
    Term common = common_params(monomials);
    scale_monomials(monomials, common, -1);
    SetCompoundArg(vertex, 3, common);
}

void alg2_recommon_s(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    Term common = common_params(monomials);
    if (common == 0) return;
    Term cp = ConsumeCompoundArg(vertex, 3);
    for (Term l = common; l; l = ListTail(l))
        cp = mult_param(cp, prm_name(ListFirst(l)), prm_power(ListFirst(l)));
    SetCompoundArg(vertex, 3, SortedList(cp, prmcmp));
    scale_monomials(monomials, common, -1);
    FreeAtomic(common);
}

void alg2_decommon_s(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    Term cp = CompoundArgN(vertex, 3);
    if (monomials == 0 || cp == 0) return;
    scale_monomials(monomials, cp, 1);
    FreeAtomic(ConsumeCompoundArg(vertex, 3));
}

// ---- common structures ---------------------------------------------------------------

void alg2_common_t(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    if (ListTail(monomials) == 0 && !feynarts_mode()) return;
    Term first = ListFirst(monomials);
    if (a2m_structs(first) == 0) return;

    std::vector<Term> fa_first;
    if (feynarts_mode()) fa_first = first_vector_spinor_indices(a2_particles(vertex));

    // Each occurrence in another monomial matches one occurrence in the
    // first, so a structure twice in the first is common twice only when
    // every monomial has it twice.
    std::vector<std::vector<bool>> used;
    for (Term ml = ListTail(monomials); ml; ml = ListTail(ml))
        used.emplace_back(ListLength(a2m_structs(ListFirst(ml))), false);

    Term found = 0;
    for (Term sl = a2m_structs(first); sl; sl = ListTail(sl)) {
        Term s = ListFirst(sl);
        if (feynarts_mode() && feynarts_keeps_inside(s, fa_first)) continue;
        std::vector<int> at;
        std::size_t k = 0;
        for (Term ml = ListTail(monomials); ml; ml = ListTail(ml), ++k) {
            int pos = 0, hit = -1;
            for (Term l = a2m_structs(ListFirst(ml)); l; l = ListTail(l), ++pos)
                if (!used[k][pos] && EqualTerms(ListFirst(l), s)) {
                    hit = pos;
                    break;
                }
            if (hit < 0) break;
            at.push_back(hit);
        }
        if (at.size() != used.size()) continue;
        for (std::size_t j = 0; j < at.size(); ++j) used[j][at[j]] = true;
        found = AppendLast(found, CopyTerm(s));
    }
    if (found == 0) return;

    for (Term ml = monomials; ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        Term sl = ConsumeCompoundArg(m, 3);
        for (Term f = found; f; f = ListTail(f)) {
            Term c = sl;
            while (c && !EqualTerms(ListFirst(c), ListFirst(f))) c = ListTail(c);
            if (c == 0) {
                InternalError("Internal error (a2ctf).\n");
                continue;
            }
            sl = CutFromList(sl, c);
        }
        SetCompoundArg(m, 3, sl);
    }
    SetCompoundArg(vertex, 4, ConcatList(ConsumeCompoundArg(vertex, 4), found));
}
