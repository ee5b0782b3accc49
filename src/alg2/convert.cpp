// Level-1 monomials become level-2 vertices: particle entries, momenta
// bound to their fields, Grassmann order and signs, Sqrt2 folding;
// symmetrization over identical particles, multiplication by i and the
// reduction of chirality projectors.
#include "alg2/alg2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "alg1/alg1.h"
#include "driver/driver.h"
#include "model/model.h"

// Alg1to2 takes an expression apart and sends each monomial first to the short route,
// alg2_plain_mterm, and only when that declines to alg2_mterm_to_2, which builds a label-form
// vertex for fold_sqrt2, the optional rewrite hook and alg2_norm, in that order. Symmetrization,
// multiplication by i and projector reduction are separate in-place passes for vertices that
// already carry index numbers, and the last one reads the monomial factors as bare Integers. Terms
// are owned by hand: a list cell is emptied or cut when its element passes on, and each early exit
// frees what it holds. A conversion error is printed where it is found and leaves through
// alg2_fail, which makes Alg1to2 return no vertices at all.
Term (*alg2_rem_lambdaf_hook)(Term) = nullptr;
Term (*alg2_prtc_class_hook)(Term) = nullptr;

namespace {


// The is_compound test comes first, so atoms and Integers may be passed and simply give false.
bool is_op(Term t, Term name, int arity)
{
    return is_compound(t) && CompoundName(t) == name && CompoundArity(t) == arity;
}

const char* last_char(Term atom)
{
    const char* s = AtomValue(atom);
    // For an empty name the result points at the terminating zero, so callers may dereference it
    // without a length test.
    size_t n = std::strlen(s);
    return n ? s + n - 1 : s;
}

// The representation of index element e (i(R, L) or wild(R, L, n)).
Term index_repr(Term e) { return is_compound(e) ? CompoundArg1(e) : 0; }

bool is_lorentz(Term r) { return is_op(r, A_LORENTZ, 2); }

// Kind from a list of index elements or representation-carrying terms.
Term kind_of_indices(Term indices)
{
    // Only the first two indices decide, so Lorentz indices must precede the group indices: one
    // standing behind a group index still gives OPR_SCALAR. A first index lorentz(1,0) alone gives
    // OPR_SPINOR, followed by a second Lorentz index OPR_SPINOR3; with 2 as its first argument the
    // results are OPR_VECTOR and OPR_TENSOR.
    if (!indices)
        return OPR_SCALAR;
    Term r1 = index_repr(ListFirst(indices));
    if (!is_lorentz(r1))
        return OPR_SCALAR;
    bool vec = IntegerValue(CompoundArg1(r1)) == 2;
    Term rest = ListTail(indices);
    if (rest && is_lorentz(index_repr(ListFirst(rest))))
        return vec ? OPR_TENSOR : OPR_SPINOR3;
    return vec ? OPR_VECTOR : OPR_SPINOR;
}

Term label_list(Term indices)
{
    // The labels are copied in index order, because the level-1 monomial they come from is freed
    // while the new structures live on.
    Term out = 0;
    for (Term l = indices; l; l = ListTail(l))
        out = AppendLast(out, CopyTerm(CompoundArg2(ListFirst(l))));
    return out;
}

bool is_grassmann(Term p) { return GetAtomProperty(p, A_GRASS) != 0; }

}  // namespace

// ---- small helpers of the level-2 form -------------------------------------------------

long long a2_gcd(long long a, long long b)
{
    // Euclid's algorithm on the magnitudes: 12 and -18 run through (18, 12), (12, 6) and (6, 0)
    // and give 6. When one argument is 0 the result is the magnitude of the other.
    a = std::llabs(a);
    b = std::llabs(b);
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void a2_frac_reduce(long long* n, long long* d)
{
    long long num = *n, den = *d;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (den == 0)
        den = 1;
    long long g = a2_gcd(num, den);
    num /= g;
    den /= g;
    const long long lim = 1LL << 30;
    if (num >= lim || num < -lim || den >= lim) {
        InternalError("Internal error (a2 coefficient %lld/%lld out of range)\n", num, den);
        num = 0;
        den = 1;
    }
    *n = num;
    *d = den;
}

Term a2_frac(long long num, long long den)
{
    a2_frac_reduce(&num, &den);
    // The narrowing casts lose nothing, since a2_frac_reduce has just brought both numbers into
    // the Integer range.
    return MakeCompound2(OPR_DIV, NewInteger(static_cast<int>(num)), NewInteger(static_cast<int>(den)));
}

Term a2_mterm(Term factor, Term params, Term structs)
{
    return MakeCompound3(A_MTERM, factor, params, structs);
}

Term alg2_field_kind(Term p)
{
    Term indices = 0;
    if (!is_particle(p, &indices))
        return 0;
    return kind_of_indices(indices);
}

int alg2_is_fermion(Term p)
{
    Term indices = 0;
    if (!is_atom(p) || !is_particle(p, &indices) || !indices)
        return 0;
    Term r = index_repr(ListFirst(indices));
    if (!is_lorentz(r))
        return 0;
    // Only the pairs (1,0) and (0,1) count; a vector index, with 2 in the first place, fails both
    // tests, and so does a particle whose first index is a group index.
    int a = IntegerValue(CompoundArg1(r)), b = IntegerValue(CompoundArg2(r));
    return (a == 1 && b == 0) || (a == 0 && b == 1);
}

int alg2_is_kind(Term a)
{
    return a == OPR_SCALAR || a == OPR_VECTOR || a == OPR_SPINOR || a == OPR_SPINOR3 || a == OPR_TENSOR;
}

// ---- orders ---------------------------------------------------------------------------

int prmcmp(Term a, Term b)
{
    Term na = CompoundArg1(a), nb = CompoundArg1(b);
    // The powers play no part: two entries of the same name compare equal even when their powers
    // differ.
    if (na == nb)
        return 0;
    // Because i sorts before every other name, code that adds i to a sorted list may put it in
    // front without sorting again.
    if (na == A_I)
        return -1;
    if (nb == A_I)
        return 1;
    return std::strcmp(AtomValue(na), AtomValue(nb));
}

namespace {

// Integers before Labels, then by value; anything else by its word.
int index_cmp(Term a, Term b)
{
    bool ia = is_integer(a), ib = is_integer(b);
    if (ia != ib)
        return ia ? -1 : 1;
    if (ia)
        return IntegerValue(a) < IntegerValue(b) ? -1 : IntegerValue(a) > IntegerValue(b);
    return a < b ? -1 : a > b;
}

int index_list_cmp(Term a, Term b)
{
    // The length is decisive before any element is looked at, so [9] sorts before [1, 2].
    int la = ListLength(a), lb = ListLength(b);
    if (la != lb)
        return la < lb ? -1 : 1;
    for (; a && b; a = ListTail(a), b = ListTail(b)) {
        int c = index_cmp(ListFirst(a), ListFirst(b));
        if (c)
            return c;
    }
    return 0;
}

}  // namespace

int sp_cmp(Term a, Term b)
{
    bool ma = CompoundName(a) == A_MOMENT, mb = CompoundName(b) == A_MOMENT;
    if (ma != mb)
        return ma ? -1 : 1;
    if (ma) {
        int c = index_cmp(CompoundArg1(a), CompoundArg1(b));
        return c ? c : index_list_cmp(CompoundArg2(a), CompoundArg2(b));
    }
    // Equal atoms skip the string comparison. Structures of the same name fall through to their
    // index lists, so delta [1, 2] precedes delta [1, 3], and both precede any gamma by name.
    if (CompoundArg1(a) != CompoundArg1(b)) {
        int c = std::strcmp(AtomValue(CompoundArg1(a)), AtomValue(CompoundArg1(b)));
        if (c)
            return c;
    }
    return index_list_cmp(CompoundArg2(a), CompoundArg2(b));
}

int prtcmp(Term a, Term b) { return alg2_prtcmp_atoms(CompoundArg1(a), CompoundArg1(b)); }

int alg2_prtcmp_atoms(Term pa, Term pb)
{
    if (pa == pb)
        return 0;  // what every comparison below gives
    // For FeynArts output a particle whose first index is a Lorentz one goes behind those without,
    // whatever the names are.
    if (FAOutput) {
        Term ia = 0, ib = 0;
        is_particle(pa, &ia);
        is_particle(pb, &ib);
        bool la = ia && is_lorentz(index_repr(ListFirst(ia)));
        bool lb = ib && is_lorentz(index_repr(ListFirst(ib)));
        if (la != lb)
            return la ? 1 : -1;
    }
    // A class name stands in for the particle's own name, which keeps the members of one class
    // next to each other; the own names then decide within the class. Without the hook both
    // comparisons use the own names.
    Term ca = alg2_prtc_class_hook ? alg2_prtc_class_hook(pa) : 0;
    Term cb = alg2_prtc_class_hook ? alg2_prtc_class_hook(pb) : 0;
    int c = std::strcmp(AtomValue(ca ? ca : pa), AtomValue(cb ? cb : pb));
    if (c)
        return c;
    return std::strcmp(AtomValue(pa), AtomValue(pb));
}

// ---- the conversion's error exit ---------------------------------------------------------

void alg2_fail()
{
    // The exception carries no terms, so a caller must free everything it owns before it comes
    // here, as alg2_mterm_to_2 does.
    throw Alg2Exit{};
}

// The list is changed in place, but its head may be cut away, so the returned list has to replace
// the old one. Powers that cancel remove the entry: g**1 with power -1 leaves no g. A new name
// goes to the end, which can break the prmcmp order; the caller sorts afterwards.
Term add_param(Term list, Term name, int power)
{
    for (Term l = list; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (CompoundArg1(e) != name)
            continue;
        int p = IntegerValue(CompoundArg2(e)) + power;
        if (p == 0)
            return CutFromList(list, l);
        SetCompoundArg(e, 2, NewInteger(p));
        return list;
    }
    return AppendLast(list, MakeCompound2(OPR_POW, name, NewInteger(power)));
}

// ---- one monomial -------------------------------------------------------------------

namespace {

// The pieces of the vertex under construction. The factor stays in long long while signs and chain
// factors are multiplied in, and the three lists are owned here until the vertex takes them; any
// exit before that must call drop.
struct MonoParts {
    long long n = 1, d = 1;
    Term particles = 0, params = 0, structs = 0;
    void drop()
    {
        FreeAtomic(particles);
        FreeAtomic(params);
        FreeAtomic(structs);
        particles = params = structs = 0;
    }
};

// Ghosts: "...C" before "...c" of any name, else by name; equal names
// make the monomial vanish. Returns the sign of the permutation, 0 if it
// vanishes.
int order_ghosts(std::vector<Term>& g)
{
    // A bubble sort, because exchanging neighbours gives the sign directly: each swap flips s. A.c
    // followed by A.C needs one swap and yields -1. When two equal neighbours meet it returns 0
    // with g partly sorted but still complete, so the caller can free all entries.
    int s = 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = 0; k + 1 < g.size(); ++k) {
            Term x = CompoundArg1(g[k]), y = CompoundArg1(g[k + 1]);
            if (x == y)
                return 0;
            // The last letters decide before the names do: X.C goes before A.c although A sorts
            // before X. Two names with the same ending are compared as whole strings.
            char cx = *last_char(x), cy = *last_char(y);
            bool swap;
            if (cx == 'c' && cy == 'C')
                swap = true;
            else if (cx == 'C' && cy == 'c')
                swap = false;
            else
                swap = std::strcmp(AtomValue(x), AtomValue(y)) > 0;
            if (swap) {
                std::swap(g[k], g[k + 1]);
                s = -s;
                changed = true;
            }
        }
    }
    return s;
}

Term vector_to_list(const std::vector<Term>& v)
{
    Term l = 0;
    for (size_t k = v.size(); k-- > 0;)
        l = AppendFirst(l, v[k]);
    return l;
}

// The elements of l into v (cleared first); l's cells are returned.
void take_all(Term l, std::vector<Term>& v)
{
    v.clear();
    for (Term p = l; p; p = ListTail(p))
        v.push_back(ListFirst(p));
    RemoveList(l);
}

// The order SortedList gives for a comparison that is a consistent order
// (equal elements in reverse input order), without its heap buffers.
void sort_as_list(std::vector<Term>& v, int (*cmp)(Term, Term))
{
    // The reversal together with the strict comparison below gives the order of equal elements:
    // a1, b, a2 becomes a2, b, a1 and is then sorted to a2, a1, b.
    std::reverse(v.begin(), v.end());
    for (size_t i = 1; i < v.size(); ++i) {
        Term x = v[i];
        size_t j = i;
        for (; j > 0 && cmp(x, v[j - 1]) < 0; --j)
            v[j] = v[j - 1];
        v[j] = x;
    }
}

// Buffers of alg2_mterm_to_2, kept from call to call (it is never
// re-entered): a long term converts millions of monomials, and allocating
// the temporary lists each time cost more than the conversion.
std::vector<Term> all_buf, ferm_buf, ghost_buf, rest_buf;
RUN_STATE(all_buf, ferm_buf, ghost_buf, rest_buf);

// Binds each moment to the first field structure after it. 0: the
// monomial vanishes (a momentum of the vacuum, or no field after it).
bool bind_moments(Term particles, Term structs)
{
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (!is_op(s, OPR_SPECIAL, 2) || CompoundArg1(s) != A_MOMENT)
            continue;
        Term field = 0;
        for (Term k = ListTail(l); k && !field; k = ListTail(k))
            if (alg2_is_kind(CompoundName(ListFirst(k))))
                field = ListFirst(k);
        if (!field) {
            ++fault_cnt;
            std::printf("Error in vertex ");
            WriteVertex(particles);
            std::printf(":%s\n", ListTail(l) ? "moment must be followed with a field"
                                             : " moment must be followed with a field");
            return false;
        }
        if (CompoundArg1(field) == A_VEV)
            return false;
        SetCompoundName(s, A_MOMENT);
        SetCompoundArg(s, 1, CompoundArg1(field));
    }
    return true;
}

}  // namespace

Term alg2_mterm_to_2(Term m)
{
    MonoParts r;
    r.n = IntegerValue(CompoundArg1(m));
    r.d = IntegerValue(CompoundArg2(m));
    Alg1List particles, structs;
    for (Term l = CompoundArgN(m, 3); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        Term kind = is_compound(f) ? CompoundName(f) : 0;
        if (kind == OPR_FIELD && CompoundArity(f) == 2) {
            Term p = CompoundArg2(f), ind = CompoundArg1(f);
            Term k = kind_of_indices(ind);
            if (p == A_VEV) {
                structs.add(MakeCompound2(k, A_VEV, label_list(ind)));
            } else {
                Term lab = NewLabel();
                particles.add(MakeCompound2(OPR_DIV, p, lab));
                structs.add(MakeCompound2(k, lab, label_list(ind)));
            }
        } else if (kind == OPR_SPECIAL && CompoundArity(f) == 2) {
            structs.add(MakeCompound2(OPR_SPECIAL, CompoundArg2(f), label_list(CompoundArg1(f))));
        } else if (kind == OPR_PARAMETER && CompoundArity(f) == 2) {
            r.params = add_param(r.params, CompoundArg2(f), 1);
        } else {
            ++fault_cnt;
            std::printf("Error: fail to process %s in 1->2 (", is_compound(f) ? AtomValue(CompoundName(f)) : AtomValue(f));
            WriteTerm(f);
            std::printf("\n");
            r.particles = particles.head;
            r.structs = structs.head;
            r.drop();
            FreeAtomic(m);
            alg2_fail();
        }
    }
    r.particles = particles.head;
    r.structs = structs.head;
    for (Term l = CompoundArgN(m, 4); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (is_op(f, OPR_PARAMETER, 2)) {
            r.params = add_param(r.params, CompoundArg2(f), -1);
        } else {
            ++fault_cnt;
            std::printf("Error: fail to process %s in 1->2 (den)\n",
                        is_compound(f) ? AtomValue(CompoundName(f)) : AtomValue(f));
            r.drop();
            FreeAtomic(m);
            alg2_fail();
        }
    }
    FreeAtomic(m);

    if (r.params && ListTail(r.params))
        r.params = SortedList(r.params, prmcmp);
    if (r.d < 0) {
        r.d = -r.d;
        r.params = AppendFirst(r.params, MakeCompound2(OPR_POW, A_I, NewInteger(1)));
    }

    r.n *= alg2_updown(r.particles, &r.structs);

    // Fermions, then ghosts, then the rest sorted.
    std::vector<Term>& all = all_buf;
    std::vector<Term>& ferm = ferm_buf;
    std::vector<Term>& ghosts = ghost_buf;
    std::vector<Term>& rest = rest_buf;
    take_all(r.particles, all);
    ferm.clear();
    ghosts.clear();
    rest.clear();
    for (Term e : all) {
        Term p = CompoundArg1(e);
        if (alg2_is_fermion(p))
            ferm.push_back(e);
        else if (is_grassmann(p))
            ghosts.push_back(e);
        else
            rest.push_back(e);
    }
    sort_as_list(rest, prtcmp);
    r.particles = vector_to_list(rest);
    int s = order_ghosts(ghosts);
    r.n *= s;
    r.particles = ConcatList(vector_to_list(ghosts), r.particles);
    if (!ferm.empty()) {
        Term fl = vector_to_list(ferm);
        if (r.n != 0)
            r.n *= alg2_refine_spinor(fl, &r.structs);
        long long g = a2_gcd(r.n, r.d);
        r.n /= g;
        r.d /= g;
        r.particles = ConcatList(fl, r.particles);
    }
    if (r.n == 0 || !bind_moments(r.particles, r.structs)) {
        r.drop();
        return 0;
    }
    for (Term l = r.structs; l;) {
        Term next = ListTail(l);
        if (CompoundArg1(ListFirst(l)) == A_VEV)
            r.structs = CutFromList(r.structs, l);
        l = next;
    }
    if (opOnlyMass && ListLength(r.particles) > 2) {
        r.drop();
        return 0;
    }
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, r.particles);
    SetCompoundArg(v, 5, MakeList1(a2_mterm(a2_frac(r.n, r.d), r.params, r.structs)));
    return v;
}

namespace {

// Sqrt2^p: even powers into the coefficient, leaving at most Sqrt2^1.
void fold_sqrt2_mterm(Term m)
{
    // Each pair of Sqrt2 gives a factor 2. Sqrt2**3 with 1/2 becomes 2/2 and Sqrt2**1, that is 1
    // times Sqrt2; Sqrt2**-1 with 1/1 becomes 1/2 times Sqrt2, since the negative power is raised
    // until it is 0 or 1.
    for (Term p = a2m_params(m); p; p = ListTail(p)) {
        Term e = ListFirst(p);
        if (CompoundArg1(e) != A_SQRT2)
            continue;
        int pw = IntegerValue(CompoundArg2(e));
        long long n = a2_num(a2m_factor(m)), d = a2_den(a2m_factor(m));
        while (pw > 1) {
            n *= 2;
            pw -= 2;
        }
        while (pw < 0) {
            d *= 2;
            pw += 2;
        }
        FreeAtomic(a2m_factor(m));
        SetCompoundArg(m, 1, a2_frac(n, d));
        if (pw == 0)
            SetCompoundArg(m, 2, CutFromList(a2m_params(m), p));
        else
            SetCompoundArg(e, 2, NewInteger(pw));
        // The loop must end here: a name occurs once in the list, and the cell p may just have
        // been cut.
        break;
    }
}

void fold_sqrt2(Term v)
{
    for (Term l = a2_monomials(v); l; l = ListTail(l))
        fold_sqrt2_mterm(ListFirst(l));
}

}  // namespace

namespace {

// A declared particle (not a derived field), neither a fermion nor a
// Grassmann particle: the type, indices and grasman properties that
// alg2_mterm_to_2 reads, found in one walk of the property list.
bool plain_particle_props(Term p)
{
    Term type = 0, indices = 0;
    // The flags make the first entry of each key count and later ones of the same key be ignored.
    // A Grassmann property with value 0 counts as seen and does not disqualify the particle.
    bool seen_type = false, seen_indices = false, seen_grass = false;
    for (Term l = AtomPropertiesList(p); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term key = CompoundName(e);
        if (key == A_GRASS && !seen_grass) {
            if (CompoundArg1(e) != 0)
                return false;
            seen_grass = true;
        } else if (key == PROP_TYPE && !seen_type) {
            type = CompoundArg1(e);
            seen_type = true;
        } else if (key == PROP_INDEX && !seen_indices) {
            indices = CompoundArg1(e);
            seen_indices = true;
        }
    }
    if (!is_op(type, OPR_PARTICLE, 8))
        return false;
    // alg2_is_fermion on the same properties.
    if (!indices)
        return true;
    Term r = index_repr(ListFirst(indices));
    if (!is_lorentz(r))
        return true;
    int a = IntegerValue(CompoundArg1(r)), b = IntegerValue(CompoundArg2(r));
    return !((a == 1 && b == 0) || (a == 0 && b == 1));
}

// plain_particle_props remembered per atom while no property changes:
// the property walks were the most of the conversion's own time.
AtomCache<bool> plain_particles;
RUN_STATE(plain_particles);

bool plain_particle(Term p) { return plain_particles.get(p, plain_particle_props); }

// The particle has no indices, so its number list is empty and no label is needed.
Term plain_entry(Term p) { return MakeCompound2(OPR_DIV, p, MakeCompound1(OPR_SCALAR, 0)); }

}  // namespace

int alg2_plain_atoms(Term m, Term* atoms, int max)
{
    // A plain monomial has no colour structures: the f*lambda rewrite of
    // the FeynArts and LaTeX outputs has nothing to do on it.
    int fields = 0;
    for (Term l = CompoundArgN(m, 3); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (!is_compound(f) || CompoundArity(f) != 2)
            return -1;
        Term kind = CompoundName(f);
        if (kind == OPR_PARAMETER)
            continue;
        Term p = CompoundArg2(f);
        if (kind != OPR_FIELD || CompoundArg1(f) != 0 || !is_atom(p))
            return -1;
        if (p == A_VEV)
            continue;
        if (fields == max || !plain_particle(p))
            return -1;
        atoms[fields++] = p;
    }
    for (Term l = CompoundArgN(m, 4); l; l = ListTail(l))
        if (!is_op(ListFirst(l), OPR_PARAMETER, 2))
            return -1;
    // Stable insertion in the order SortedList gives; equal particles have
    // equal entries, so their order among themselves does not show anyway.
    // The order is alg2_prtcmp_atoms, with what it reads of each atom (its
    // class, names, Lorentz index under FeynArts output) taken once per
    // atom rather than at every comparison.
    std::reverse(atoms, atoms + fields);
    struct Key {
        const char* cname;  // class name, or the own name without a class
        const char* name;
        bool lorentz;
    };
    Key keys[kPlainMax];
    for (int i = 0; i < fields; ++i) {
        Term p = atoms[i];
        Key& k = keys[i];
        k.name = AtomValue(p);
        Term c = alg2_prtc_class_hook ? alg2_prtc_class_hook(p) : 0;
        k.cname = c ? AtomValue(c) : k.name;
        k.lorentz = false;
        if (FAOutput) {
            Term ind = 0;
            is_particle(p, &ind);
            k.lorentz = ind && is_lorentz(index_repr(ListFirst(ind)));
        }
    }
    auto less = [](Term a, const Key& ka, Term b, const Key& kb) {
        if (a == b)
            return false;
        if (ka.lorentz != kb.lorentz)
            return kb.lorentz;
        int c = ka.cname == kb.cname ? 0 : std::strcmp(ka.cname, kb.cname);
        if (c)
            return c < 0;
        return ka.name != kb.name && std::strcmp(ka.name, kb.name) < 0;
    };
    for (int i = 1; i < fields; ++i) {
        Term x = atoms[i];
        Key kx = keys[i];
        int j = i;
        for (; j > 0 && less(x, kx, atoms[j - 1], keys[j - 1]); --j) {
            atoms[j] = atoms[j - 1];
            keys[j] = keys[j - 1];
        }
        atoms[j] = x;
        keys[j] = kx;
    }
    return fields;
}

namespace {

// alg2_plain_mterm, m consumed or only read.
int plain_mterm(Term m, Alg2Plain* pv, bool consume);

}  // namespace

int alg2_plain_mterm(Term m, Alg2Plain* pv) { return plain_mterm(m, pv, true); }

namespace {

int plain_mterm(Term m, Alg2Plain* pv, bool consume)
{
    int fields = alg2_plain_atoms(m, pv->atoms, kPlainMax);
    if (fields < 0)
        return -1;
    long long n = IntegerValue(CompoundArg1(m)), d = IntegerValue(CompoundArg2(m));
    // The parameters as add_param would list them, in pv's own arrays
    // while they fit (one place kept for i): a monomial that merges into
    // one of the table then makes no List. As a List when they do not.
    Term* names = pv->names;
    int* powers = pv->powers;
    int np = 0;
    bool fits = true;
    auto add = [&](Term name, int power) {
        for (int k = 0; k < np; ++k) {
            if (names[k] != name)
                continue;
            if (powers[k] + power == 0) {
                std::copy(names + k + 1, names + np, names + k);
                std::copy(powers + k + 1, powers + np, powers + k);
                --np;
            } else {
                powers[k] += power;
            }
            return;
        }
        if (np + 1 >= Alg2Plain::kParamsMax) {
            fits = false;
            return;
        }
        names[np] = name;
        powers[np++] = power;
    };
    for (Term l = CompoundArgN(m, 3); l && fits; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (CompoundName(f) == OPR_PARAMETER)
            add(CompoundArg2(f), 1);
    }
    for (Term l = CompoundArgN(m, 4); l && fits; l = ListTail(l))
        add(CompoundArg2(ListFirst(l)), -1);
    Term params = 0;
    if (!fits) {
        np = -1;
        for (Term l = CompoundArgN(m, 3); l; l = ListTail(l)) {
            Term f = ListFirst(l);
            if (CompoundName(f) == OPR_PARAMETER)
                params = add_param(params, CompoundArg2(f), 1);
        }
        for (Term l = CompoundArgN(m, 4); l; l = ListTail(l))
            params = add_param(params, CompoundArg2(ListFirst(l)), -1);
    }
    if (consume)
        FreeAtomic(m);
    for (int k = 0; k < fields; ++k)
        NewLabel();  // one per field, as the label form takes them
    if (params && ListTail(params))
        params = SortedList(params, prmcmp);
    // prmcmp on the names, each once: i first, then bytewise.
    auto before = [](Term a, Term b) { return a != b && b != A_I && (a == A_I || std::strcmp(AtomValue(a), AtomValue(b)) < 0); };
    for (int i = 1; i < np; ++i) {
        Term x = names[i];
        int px = powers[i], j = i;
        for (; j > 0 && before(x, names[j - 1]); --j) {
            names[j] = names[j - 1];
            powers[j] = powers[j - 1];
        }
        names[j] = x;
        powers[j] = px;
    }
    if (d < 0) {
        d = -d;
        if (np >= 0) {
            std::copy_backward(names, names + np, names + np + 1);
            std::copy_backward(powers, powers + np, powers + np + 1);
            names[0] = A_I;
            powers[0] = 1;
            ++np;
        } else {
            params = AppendFirst(params, MakeCompound2(OPR_POW, A_I, NewInteger(1)));
        }
    }
    if (n == 0 || (opOnlyMass && fields > 2)) {
        FreeAtomic(params);
        return 0;
    }
    // a2_frac, then fold_sqrt2_mterm, on the numbers.
    a2_frac_reduce(&n, &d);
    auto fold = [&](int pw) {
        for (; pw > 1; pw -= 2)
            n *= 2;
        for (; pw < 0; pw += 2)
            d *= 2;
        a2_frac_reduce(&n, &d);
        return pw;
    };
    for (int k = 0; k < np; ++k) {
        if (names[k] != A_SQRT2)
            continue;
        int pw = fold(powers[k]);
        if (pw == 0) {
            std::copy(names + k + 1, names + np, names + k);
            std::copy(powers + k + 1, powers + np, powers + k);
            --np;
        } else {
            powers[k] = pw;
        }
        break;
    }
    for (Term p = params; p; p = ListTail(p)) {
        Term e = ListFirst(p);
        if (CompoundArg1(e) != A_SQRT2)
            continue;
        int pw = fold(IntegerValue(CompoundArg2(e)));
        if (pw == 0)
            params = CutFromList(params, p);
        else
            SetCompoundArg(e, 2, NewInteger(pw));
        break;
    }
    pv->nparams = np;
    pv->count = fields;
    pv->num = n;
    pv->den = d;
    pv->params = params;
    return 1;
}

}  // namespace

Term alg2_plain_params(Alg2Plain* pv)
{
    Term l = pv->params;
    for (int k = pv->nparams; k-- > 0;)
        l = AppendFirst(l, MakeCompound2(OPR_POW, pv->names[k], NewInteger(pv->powers[k])));
    pv->params = 0;
    pv->nparams = -1;
    return l;
}

Term alg2_plain_monomial(Alg2Plain* pv)
{
    Term f = MakeCompound2(OPR_DIV, NewInteger(static_cast<int>(pv->num)), NewInteger(static_cast<int>(pv->den)));
    return a2_mterm(f, alg2_plain_params(pv), 0);
}

Term alg2_plain_vertex(Alg2Plain* pv)
{
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, alg2_plain_particles(pv->atoms, pv->count));
    SetCompoundArg(v, 5, MakeList1(alg2_plain_monomial(pv)));
    return v;
}

Term alg2_plain_particles(const Term* atoms, int count)
{
    Term l = 0;
    for (int k = count; k-- > 0;)
        l = AppendFirst(l, plain_entry(atoms[k]));
    return l;
}

int alg2_plain_1to2(Term a1, Alg2Plain* pv)
{
    // An expression with free indices is also refused, so that Alg1to2 can report it.
    if (!is_op(a1, A_ALG1, 2) || CompoundArg2(a1) != 0)
        return -1;
    Term ms = CompoundArg1(a1);
    if (ms && ListTail(ms))
        return -1;
    if (ms) {
        RegisterLineN("mterm_to_2: %d of %d", 1, 1);
        int r = alg2_plain_mterm(ListFirst(ms), pv);
        UnregisterLine();
        if (r < 0)
            return -1;
        // The monomial was consumed by the conversion, so its cell is emptied before the
        // expression is freed; otherwise it would be freed twice.
        ChangeList(ms, 0);
        FreeAtomic(a1);
        return r;
    }
    // An expression without monomials is zero: it is consumed and gives no vertex.
    FreeAtomic(a1);
    return 0;
}

int alg2_plain_stream(Term a1, Term* table, int size)
{
    if (!is_op(a1, A_ALG1, 2) || CompoundArg2(a1) != 0)
        return -1;
    std::vector<Term> ms;
    Term atoms[kPlainMax];
    for (Term l = CompoundArg1(a1); l; l = ListTail(l)) {
        if (alg2_plain_atoms(ListFirst(l), atoms, kPlainMax) < 0)
            return -1;
        ms.push_back(ListFirst(l));
    }
    // Alg1to2 puts each vertex in front of the earlier ones, and the
    // table takes its list in order: the last monomial goes first.
    RemoveList(ConsumeCompoundArg(a1, 1));
    FreeAtomic(a1);
    int added = 0;
    for (auto m = ms.rbegin(); m != ms.rend(); ++m) {
        Alg2Plain pv;
        RegisterLineN("mterm_to_2: %d of %d", static_cast<int>(ms.rend() - m), static_cast<int>(ms.size()));
        int r = alg2_plain_mterm(*m, &pv);
        UnregisterLine();
        if (r > 0) {
            alg2_hash_add_plain(table, size, &pv);
            ++added;
        }
    }
    return added;
}

namespace {

int plain_part(Term m)
{
    Term atoms[kPlainMax];
    return alg2_plain_atoms(m, atoms, kPlainMax);
}

// ---- monomials of one shape ----------------------------------------------------------

// The monomials of one expression repeat their fields and structures many
// times over, with other parameters, factors and label values (the BRST
// variation of the Standard Model converts 190k monomials of 12k shapes).
// The conversion of the fields and structures depends only on them and on
// the order of their labels: the parameters go into a sorted list of
// their own and the factor is only multiplied by what the fields and
// structures give (signs of orderings, 2 of a spinor reduction), and the
// labels that the conversion takes are fresh ones, above all of the
// monomial's. So the first monomial of a shape is converted in full, and
// its particles and normalized structures, the ratio of its factor to the
// factor of its parameters alone and the number of labels it took are kept
// for the others of that shape in the same call. A shape whose conversion
// reported anything, or whose result still holds a label, is converted in
// full every time. (Used by the BRST check only: see Alg1to2.)
class ShapeCache {
public:
    struct Entry {
        bool usable = false, dropped = false;
        long long xn = 1, xd = 1;  // the factor over that of the parameters alone
        int labels = 0;            // labels the conversion took
        Term particles = 0, structs = 0;
    };

    // The key of m's fields and structures, labels numbered in order of
    // first appearance and then the numbers in the order of the labels'
    // values; false when m takes the full conversion only.
    bool key_of(Term m)
    {
        long long num = IntegerValue(CompoundArg1(m)), den = IntegerValue(CompoundArg2(m));
        if (num == 0 || den == 0)
            return false;
        for (Term l = CompoundArgN(m, 4); l; l = ListTail(l))
            if (!is_op(ListFirst(l), OPR_PARAMETER, 2))
                return false;
        for (Term l = CompoundArgN(m, 3); l; l = ListTail(l))
            if (!is_compound(ListFirst(l)))
                return false;
        n_ = 0;
        labels_.clear();
        for (Term l = CompoundArgN(m, 3); l; l = ListTail(l))
            if (!is_op(ListFirst(l), OPR_PARAMETER, 2) && !put_arg(ListFirst(l)))
                return false;
        // The order of the labels' values, by their numbers: with the
        // numbers of first appearance it gives the ranks.
        order_.resize(labels_.size());
        for (std::size_t k = 0; k < labels_.size(); ++k)
            order_[k] = static_cast<std::uint32_t>(k);
        std::sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) { return labels_[x] < labels_[y]; });
        put(kLabelOrder);
        for (std::uint32_t k : order_)
            put(k);
        key_.assign(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n_));
        return true;
    }
    // The entry of the last key, and whether it was there before.
    Entry& find(bool* known)
    {
        auto [it, fresh] = index_.try_emplace(key_, static_cast<int>(entries_.size()));
        if (fresh)
            entries_.emplace_back();
        *known = !fresh;
        return entries_[it->second];
    }
    void clear()
    {
        for (Entry& e : entries_) {
            FreeAtomic(e.particles);
            FreeAtomic(e.structs);
        }
        entries_.clear();
        index_.clear();
    }

private:
    std::uint32_t label_number(Term t)
    {
        for (std::size_t k = labels_.size(); k-- > 0;)
            if (labels_[k] == t)
                return static_cast<std::uint32_t>(k);
        labels_.push_back(t);
        return static_cast<std::uint32_t>(labels_.size() - 1);
    }
    // Into buf_, kept as long as the longest key so far: a push_back for
    // each word was a call.
    [[gnu::always_inline]] void put(std::uint32_t w)
    {
        if (n_ == buf_.size())
            buf_.resize(2 * n_ + 256);
        buf_[n_++] = w;
    }
    // One word for most words, the code read from its first word: a
    // compound is its functor (a first byte of 2..30) and then its
    // arguments; a label is 2^29 plus its number (first nibble 2, that of
    // compound handles, which are never put as they are); a list is
    // kListOpen, its elements and kListClose; a functor as a value is
    // kFunctorWord and the word; an atom, an integer or 0 is the word
    // itself. A float word names a slot that may be reused with another
    // value: no key.
    static constexpr std::uint32_t kLabelBase = 0x20000000u, kListOpen = 0x30000000u,
                                   kListClose = 0x30000001u, kFunctorWord = 0x30000002u,
                                   kLabelOrder = 0x30000003u;
    // Inline in put_term: most words are not compounds or lists, and a
    // call for each of them cost more than the word itself.
    [[gnu::always_inline]] bool put_arg(Term t)
    {
        if (is_compound(t) || is_list(t))
            return put_term(t);
        if (is_label(t)) {
            put(kLabelBase + label_number(t));
        } else if (is_float(t)) {
            return false;
        } else {
            if (is_functor(t))
                put(kFunctorWord);
            put(static_cast<std::uint32_t>(t));
        }
        return true;
    }
    bool put_term(Term t)
    {
        if (is_compound(t)) {
            // The arguments cell by cell: w1, w2 of the first, then w0..w2
            // of each continuation cell.
            const CompoCell* c = compo_cell(t);
            put(static_cast<std::uint32_t>(c->w0));
            int n = FunctorArity(c->w0);
            if ((n >= 1 && !put_arg(c->w1)) || (n >= 2 && !put_arg(c->w2)))
                return false;
            for (int k = 2; k < n;) {
                c = compo_cell(c->w3);
                for (Term w : {c->w0, c->w1, c->w2})
                    if (k++ < n && !put_arg(w))
                        return false;
            }
        } else if (is_list(t)) {
            put(kListOpen);
            for (Term l = t; l; l = ListTail(l))
                if (!put_arg(ListFirst(l)))
                    return false;
            put(kListClose);
        } else {
            return put_arg(t);
        }
        return true;
    }

    // Words mixed two at a time by multiply and rotate: the keys are long
    // and alike.
    struct WordsHash {
        std::size_t operator()(const std::vector<std::uint32_t>& k) const
        {
            std::uint64_t h = 0x9E3779B97F4A7C15ull ^ k.size();
            std::size_t n = k.size(), i = 0;
            for (; i + 1 < n; i += 2) {
                std::uint64_t x = (h ^ (k[i] | static_cast<std::uint64_t>(k[i + 1]) << 32)) * 0xFF51AFD7ED558CCDull;
                h = x >> 7 | x << 57;
            }
            if (i < n) {
                std::uint64_t x = (h ^ k[i]) * 0xFF51AFD7ED558CCDull;
                h = x >> 7 | x << 57;
            }
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::vector<std::uint32_t> key_;  // the last key
    std::vector<std::uint32_t> buf_;
    std::size_t n_ = 0;
    std::vector<Term> labels_;            // in order of first appearance
    std::vector<std::uint32_t> order_;  // their numbers by value
    std::unordered_map<std::vector<std::uint32_t>, int, WordsHash> index_;
    std::vector<Entry> entries_;
};

bool holds_label_or_float(Term t)
{
    if (is_label(t) || is_float(t))
        return true;
    if (is_compound(t)) {
        for (int i = 1, n = CompoundArity(t); i <= n; ++i)
            if (holds_label_or_float(CompoundArgN(t, i)))
                return true;
    } else if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            if (holds_label_or_float(ListFirst(l)))
                return true;
    }
    return false;
}

bool reduce_in_range(long long* n, long long* d)
{
    if (*d < 0) {
        *n = -*n;
        *d = -*d;
    }
    long long g = a2_gcd(*n, *d);
    if (g > 1) {
        *n /= g;
        *d /= g;
    }
    const long long lim = 1LL << 29;
    return *d > 0 && *n < lim && *n > -lim && *d < lim;
}

// A parameter, its power and its name (read once: the sort compares names).
struct ParamPower {
    Term first;
    int second;
    const char* text;
};
std::vector<ParamPower> param_buf;  // kept from call to call, as all_buf
RUN_STATE(param_buf);

// The factor and parameter list m's parameters alone give, as the full
// conversion makes them: the parameters sorted, i first for a negative
// denominator, then the even powers of Sqrt2 folded into the factor.
// False (and no list) when a number leaves the range kept.
bool param_part(Term m, long long* num, long long* den, Term* params)
{
    long long n = IntegerValue(CompoundArg1(m)), d = IntegerValue(CompoundArg2(m));
    // add_param on a buffer: into the first of the same name, out at 0.
    std::vector<ParamPower>& ps = param_buf;
    ps.clear();
    auto add = [](Term name, int power) {
        for (std::size_t k = 0; k < ps.size(); ++k)
            if (ps[k].first == name) {
                if ((ps[k].second += power) == 0)
                    ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(k));
                return;
            }
        ps.push_back({name, power, AtomValue(name)});
    };
    for (Term l = CompoundArgN(m, 3); l; l = ListTail(l))
        if (is_op(ListFirst(l), OPR_PARAMETER, 2))
            add(CompoundArg2(ListFirst(l)), 1);
    for (Term l = CompoundArgN(m, 4); l; l = ListTail(l))
        add(CompoundArg2(ListFirst(l)), -1);
    // SortedList's order under prmcmp: reversed, then sorted stably (by
    // insertion: a monomial has a handful of parameters).
    std::reverse(ps.begin(), ps.end());
    auto before = [](const ParamPower& x, const ParamPower& y) {
        if (x.first == y.first || x.first == A_I || y.first == A_I)
            return x.first != y.first && x.first == A_I;
        return std::strcmp(x.text, y.text) < 0;
    };
    for (std::size_t i = 1; i < ps.size(); ++i) {
        ParamPower x = ps[i];
        std::size_t j = i;
        for (; j > 0 && before(x, ps[j - 1]); --j)
            ps[j] = ps[j - 1];
        ps[j] = x;
    }
    if (d < 0) {
        d = -d;
        ps.insert(ps.begin(), {A_I, 1, nullptr});
    }
    bool ok = reduce_in_range(&n, &d);
    for (std::size_t k = 0; k < ps.size() && ok; ++k) {
        if (ps[k].first != A_SQRT2)
            continue;
        int pw = ps[k].second;
        for (; pw > 1 && ok; pw -= 2)
            ok = (n *= 2) < (1LL << 29) && n > -(1LL << 29);
        for (; pw < 0 && ok; pw += 2)
            ok = (d *= 2) < (1LL << 29);
        ok = ok && reduce_in_range(&n, &d);
        if (pw == 0)
            ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ps[k].second = pw;
        break;
    }
    if (!ok)
        return false;
    Term list = 0;
    for (std::size_t k = ps.size(); k-- > 0;)
        list = AppendFirst(list, MakeCompound2(OPR_POW, ps[k].first, NewInteger(ps[k].second)));
    *num = n;
    *den = d;
    *params = list;
    return true;
}

// The full conversion of m (consumed) with fold_sqrt2 on its vertex, or 0.
Term convert_full(Term m)
{
    Term v = alg2_mterm_to_2(m);
    if (!v)
        return 0;
    fold_sqrt2(v);
    return v;
}

// What the vertex of a full conversion says of its shape.
void fill_entry(ShapeCache::Entry& e, Term v, long long pn, long long pd, Term pparams)
{
    if (!v) {
        e.dropped = true;
        return;
    }
    Term ms = a2_monomials(v);
    if (CompoundArg2(v) || CompoundArgN(v, 3) || CompoundArgN(v, 4) || !ms || ListTail(ms)) {
        e.usable = false;
        return;
    }
    Term mo = ListFirst(ms), f = a2m_factor(mo);
    if (!is_op(f, OPR_DIV, 2) || !EqualTerms(a2m_params(mo), pparams) ||
        holds_label_or_float(a2_particles(v)) || holds_label_or_float(a2m_structs(mo))) {
        e.usable = false;
        return;
    }
    long long xn = static_cast<long long>(a2_num(f)) * pd, xd = static_cast<long long>(a2_den(f)) * pn;
    if (!reduce_in_range(&xn, &xd)) {
        e.usable = false;
        return;
    }
    e.xn = xn;
    e.xd = xd;
    e.particles = CopyTerm(a2_particles(v));
    e.structs = CopyTerm(a2m_structs(mo));
}

// The vertex of m (consumed) from its shape's entry, or -1 when the
// numbers leave the range (m is then kept).
int convert_known(const ShapeCache::Entry& e, Term m, Term* out)
{
    *out = 0;
    if (e.dropped) {
        FreeAtomic(m);
        LABEL_count += e.labels;
        return 0;
    }
    long long n, d;
    Term params;
    if (!param_part(m, &n, &d, &params))
        return -1;
    n *= e.xn;
    d *= e.xd;
    if (!reduce_in_range(&n, &d)) {
        FreeAtomic(params);
        return -1;
    }
    FreeAtomic(m);
    LABEL_count += e.labels;
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, CopyTerm(e.particles));
    Term f = MakeCompound2(OPR_DIV, NewInteger(static_cast<int>(n)), NewInteger(static_cast<int>(d)));
    SetCompoundArg(v, 5, MakeList1(a2_mterm(f, params, CopyTerm(e.structs))));
    *out = v;
    return 1;
}

}  // namespace

int alg2_plain_stream_lets(Term m, Term bindings, Term* table, int size)
{
    int added = 0;
    long long k = 0;
    long long n = ExprTo12Stream(m, bindings, kPlainMax, plain_part, [&](Term mt) {
        RegisterLineN("mterm_to_2: %d streamed", static_cast<int>(++k), 0);
        Alg2Plain pv;
        int r = plain_mterm(mt, &pv, false);
        UnregisterLine();
        if (r > 0) {
            alg2_hash_add_plain(table, size, &pv);
            ++added;
        } else if (r < 0) {
            alg2_hash_add(table, size, Alg1to2(MakeCompound2(A_ALG1, MakeList1(CopyTerm(mt)), 0)));
        }
    });
    return n < 0 ? -1 : added;
}

constexpr int kKeyedFrom = 16;  // monomials of one call before shapes are looked up

Term Alg1to2(Term a1)
{
    Term result = 0;
    if (!is_op(a1, A_ALG1, 2)) {
        FreeAtomic(a1);
        return 0;
    }
    if (CompoundArg2(a1) != 0) {
        ErrorInfo(324);
        std::printf("non-scalar lagrangian term\n");
        FreeAtomic(a1);
        return 0;
    }
    Term monomials = ConsumeCompoundArg(a1, 1);
    FreeAtomic(a1);
    int total = ListLength(monomials), k = 0;
    bool registered = false;
    bool lambdaf = (FAOutput || TexOutput) && alg2_rem_lambdaf_hook;
    ShapeCache shape_cache;  // cleared below: no destructor frees terms
    // The keys pay only where shapes repeat, as in the BRST variation (in
    // other runs they cost 1-2% more than they save): not for a few
    // monomials, and no longer once fewer than a quarter of 16 keys or more
    // were known.
    bool keyed = alg1_check_brst && !lambdaf && total >= kKeyedFrom;
    int keys = 0, hits = 0;
    try {
        for (Term l = monomials; l; l = ListTail(l)) {
            RegisterLineN("mterm_to_2: %d of %d", ++k, total);
            registered = true;
            Term m = ListFirst(l);
            ChangeList(l, 0);
            Alg2Plain pv;
            int plain = alg2_plain_mterm(m, &pv);
            if (plain >= 0) {
                UnregisterLine();
                registered = false;
                if (plain > 0)
                    result = AppendFirst(result, alg2_plain_vertex(&pv));
                continue;
            }
            Term v = 0;
            bool normed = false;
            ShapeCache::Entry* entry = nullptr;
            bool known = false;
            if (keyed && shape_cache.key_of(m)) {
                entry = &shape_cache.find(&known);
                hits += known;
                keyed = ++keys < 16 || hits * 4 >= keys;
            }
            if (entry && known && entry->usable && convert_known(*entry, m, &v) >= 0) {
                normed = true;
            } else if (entry && !known) {
                long long pn = 0, pd = 1;
                Term pparams = 0;
                bool parts = param_part(m, &pn, &pd, &pparams);
                int labels = LABEL_count, faults = fault_cnt + err_cnt;
                v = convert_full(m);
                if (v)
                    alg2_norm(v);
                normed = true;
                entry->usable = parts && fault_cnt + err_cnt == faults;
                entry->labels = LABEL_count - labels;
                if (entry->usable)
                    fill_entry(*entry, v, pn, pd, pparams);
                FreeAtomic(pparams);
            } else {
                v = convert_full(m);
            }
            UnregisterLine();
            registered = false;
            if (!v)
                continue;
            Term v2 = 0;
            if (lambdaf)
                v2 = alg2_rem_lambdaf_hook(v);
            if (!normed)
                alg2_norm(v);
            result = AppendFirst(result, v);
            if (v2) {
                alg2_norm(v2);
                result = AppendFirst(result, v2);
            }
        }
    } catch (const Alg2Exit&) {
        if (registered)
            UnregisterLine();
        // Nothing of the expression is kept, not even its earlier vertices.
        FreeAtomic(result);
        result = 0;
    }
    shape_cache.clear();
    FreeList(monomials);
    return result;
}

// ---- symmetrization -------------------------------------------------------------------

namespace {

Term index_list_of(Term entry) { return CompoundArg1(CompoundArg2(entry)); }

// Every index word below a structure (moment indices, special indices).
Term struct_indices(Term s) { return CompoundArg2(s); }

void map_indices(Term s, const std::vector<std::pair<int, int>>& map)
{
    // Each index is looked up by its old value and replaced at most once, so the map acts as a
    // simultaneous substitution: with 1 to 2 and 2 to 1, [1, 2] becomes [2, 1] and not [1, 1].
    // Labels are left alone.
    for (Term l = struct_indices(s); l; l = ListTail(l)) {
        Term x = ListFirst(l);
        if (!is_integer(x))
            continue;
        int v = IntegerValue(x);
        for (auto [from, to] : map)
            if (v == from) {
                ChangeList(l, NewInteger(to));
                break;
            }
    }
}

void delta_in_order(Term s)
{
    if (CompoundName(s) != OPR_SPECIAL || CompoundArg1(s) != A_DELTA)
        return;
    Term l = CompoundArg2(s);
    if (ListLength(l) != 2)
        return;
    Term a = ListFirst(l), b = ListFirst(ListTail(l));
    // Delta is symmetric, so [3, 1] becomes [1, 3] without a sign. Mapping indices can break this
    // order, and equal structures would then no longer compare equal.
    if (is_integer(a) && is_integer(b) && IntegerValue(a) > IntegerValue(b)) {
        ChangeList(l, b);
        ChangeList(ListTail(l), a);
    }
}

// p2 = -p1 on a two-point vertex; returns the sign to apply.
int two_point_moments(Term structs)
{
    // With both momenta incoming their sum is zero, so each p2 is written as -p1. Every
    // replacement flips the sign: one p2 gives -1, two give +1.
    int sign = 1;
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (CompoundName(s) == A_MOMENT && is_integer(CompoundArg1(s)) && IntegerValue(CompoundArg1(s)) == 2) {
            SetCompoundArg(s, 1, NewInteger(1));
            sign = -sign;
        }
    }
    return sign;
}

void negate_factor(Term m)
{
    Term f = a2m_factor(m);
    // While the common factor is out the monomial holds a bare Integer; otherwise the sign goes
    // into the numerator and the denominator stays positive.
    if (is_integer(f)) {
        SetCompoundArg(m, 1, NewInteger(-IntegerValue(f)));
        return;
    }
    SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
}

// Dense renumbering of the internal indices (>= first) of a monomial.
void renumber_internal(Term m, int first)
{
    std::vector<int> seen;
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        for (Term i = struct_indices(ListFirst(l)); i; i = ListTail(i))
            if (is_integer(ListFirst(i))) {
                int v = IntegerValue(ListFirst(i));
                if (v >= first && std::find(seen.begin(), seen.end(), v) == seen.end())
                    seen.push_back(v);
            }
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k] != first + static_cast<int>(k)) {
            InternalError("Internal error (twff)\n");
            return;
        }
    std::vector<std::pair<int, int>> map;
    for (size_t k = 0; k < seen.size(); ++k)
        if (seen[k] != first + static_cast<int>(k))
            map.push_back({seen[k], first + static_cast<int>(k)});
    if (map.empty())
        return;
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        map_indices(ListFirst(l), map);
}

// A vertex whose monomials have no structures, with pairwise different
// parameters and nonzero factors (a scalar potential's): each permuted
// copy of a monomial equals it and adds to it, so a run of n identical
// particles multiplies every factor by n!. Done on the numbers alone when
// every factor stays within the Integers' range; false (v untouched)
// otherwise, and the copies are made.
bool symmetrize_scalar(Term v, const std::vector<std::pair<int, int>>& runs)
{
    long long times = 1;
    for (auto [a, len] : runs)
        for (int k = 2; k <= len; ++k) {
            times *= k;
            if (times >= (1LL << 30))
                return false;
        }
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term f = a2m_factor(m);
        if (a2m_structs(m) || !is_compound(f) || a2_num(f) == 0)
            return false;
        long long num = a2_num(f);
        if ((num < 0 ? -num : num) >= (1LL << 30) / times)
            return false;
        for (Term o = ListTail(l); o; o = ListTail(o))
            if (EqualTerms(a2m_params(ListFirst(o)), a2m_params(m)))
                return false;
    }
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term f = a2m_factor(ListFirst(l));
        long long n = a2_num(f) * times, d = a2_den(f);
        a2_frac_reduce(&n, &d);
        SetCompoundArg(f, 1, NewInteger(static_cast<int>(n)));
        SetCompoundArg(f, 2, NewInteger(static_cast<int>(d)));
    }
    return true;
}

}  // namespace

void alg2_symmetrize(Term v)
{
    if (!opDoSymmetrize || !a2_monomials(v))
        return;
    std::vector<Term> prt;
    for (Term l = a2_particles(v); l; l = ListTail(l))
        prt.push_back(ListFirst(l));
    std::vector<std::pair<int, int>> runs;  // (first position, 1-based; length)
    for (size_t k = 0; k < prt.size();) {
        size_t e = k + 1;
        while (e < prt.size() && CompoundArg1(prt[e]) == CompoundArg1(prt[k]))
            ++e;
        if (e - k > 1)
            runs.push_back({static_cast<int>(k) + 1, static_cast<int>(e - k)});
        k = e;
    }
    if (runs.empty() || symmetrize_scalar(v, runs))
        return;
    int first_internal = 1;
    for (Term e : prt)
        first_internal += ListLength(index_list_of(e));
    bool two_point = prt.size() == 2 && !FAOutput;

    for (auto [a, mlen] : runs) {
        std::vector<std::vector<int>> idx(mlen);
        for (int l = 0; l < mlen; ++l)
            for (Term i = index_list_of(prt[a - 1 + l]); i; i = ListTail(i))
                idx[l].push_back(is_integer(ListFirst(i)) ? IntegerValue(ListFirst(i)) : 0);
        Term unpermuted = CopyTerm(a2_monomials(v));
        std::vector<int> sigma(mlen);
        std::iota(sigma.begin(), sigma.end(), 0);
        while (std::next_permutation(sigma.begin(), sigma.end())) {
            Term ms = CopyTerm(unpermuted);
            std::vector<std::pair<int, int>> imap;
            for (int l = 0; l < mlen; ++l)
                for (size_t j = 0; j < idx[l].size() && j < idx[sigma[l]].size(); ++j)
                    if (idx[l][j] != idx[sigma[l]][j])
                        imap.push_back({idx[l][j], idx[sigma[l]][j]});
            for (Term l = ms; l; l = ListTail(l)) {
                Term m = ListFirst(l);
                Term sl = a2m_structs(m);
                for (Term s = sl; s; s = ListTail(s)) {
                    Term st = ListFirst(s);
                    if (CompoundName(st) == A_MOMENT && is_integer(CompoundArg1(st))) {
                        int n = IntegerValue(CompoundArg1(st));
                        if (n >= a && n < a + mlen)
                            SetCompoundArg(st, 1, NewInteger(a + sigma[n - a]));
                    }
                    map_indices(st, imap);
                    delta_in_order(st);
                }
                if (two_point && two_point_moments(sl) < 0)
                    negate_factor(m);
                SetCompoundArg(m, 3, SortedList(ConsumeCompoundArg(m, 3), sp_cmp));
                epsv_symm(m);
                color_symm_f(m);
            }
            alg2_add_ml(v, ms);
        }
        FreeAtomic(unpermuted);
    }
    for (Term l = a2_monomials(v); l; l = ListTail(l))
        renumber_internal(ListFirst(l), first_internal);
}

// ---- multiplication by i ------------------------------------------------------------------

void alg2_multbyi(Term v)
{
    Term cf0 = CompoundArgN(v, 2);
    if (!a2_monomials(v) || (is_integer(cf0) && IntegerValue(cf0) == 0))
        return;
    int ni = 0;
    Term cp = CompoundArgN(v, 3);
    // An i already in the common parameters is taken out and counted, so that the powers of i can
    // be combined below.
    for (Term l = cp; l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) == A_I) {
            ni = 1;
            SetCompoundArg(v, 3, CutFromList(cp, l));
            break;
        }
    std::vector<int> colors;
    for (Term l = a2_particles(v); l; l = ListTail(l)) {
        Term c = GetAtomProperty(CompoundArg1(ListFirst(l)), A_COLOR);
        if (c)
            colors.push_back(is_compound(c) && IntegerValue(CompoundArg1(c)) == 3 ? 8 : 3);
    }
    int k = 1, sign = 1;
    // Only three coloured particles matter: all 8 adds one more factor i, while any 3 among them
    // flips the sign. Three 8s without another i thus give i*i = -1, and 3, 3, 8 gives -i.
    if (colors.size() == 3) {
        int smallest = *std::min_element(colors.begin(), colors.end());
        if (smallest == 8)
            ++k;
        else if (smallest == 3)
            sign = -sign;
    }
    k += ni;
    k = ((k % 4) + 4) % 4;
    // Two factors of i are turned into a sign, which leaves at most i**1 for the parameter list,
    // again placed in front to keep it sorted.
    if (k >= 2) {
        sign = -sign;
        k -= 2;
    }
    if (k == 1)
        SetCompoundArg(v, 3, AppendFirst(CompoundArgN(v, 3), MakeCompound2(OPR_POW, A_I, NewInteger(1))));
    if (sign < 0) {
        Term cf = CompoundArgN(v, 2);
        if (is_compound(cf))
            SetCompoundArg(cf, 1, NewInteger(-a2_num(cf)));
        else
            for (Term l = a2_monomials(v); l; l = ListTail(l))
                negate_factor(ListFirst(l));
    }
}

void alg2_real_f(Term v)
{
    if (!ColorF || !a2_monomials(v))
        return;
    if (CompoundArgN(v, 2))
        alg2_decommon_n(v);
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        int n = 0;
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            if (is_compound(x) && CompoundName(x) == OPR_SPECIAL && CompoundArg1(x) == ColorF)
                ++n;
        }
        if (n == 0)
            continue;
        // (-i)^n = (-1)^n i^n, combined with the monomial's own i (first
        // in its parameters when present): i^2 = -1.
        Term params = a2m_params(m);
        int k = n;
        if (params && CompoundArg1(ListFirst(params)) == A_I) {
            ++k;
            params = CutFromList(params, params);
            SetCompoundArg(m, 2, params);
        }
        int sign = n % 2 ? -1 : 1;
        if ((k / 2) % 2)
            sign = -sign;
        if (k % 2)
            SetCompoundArg(m, 2, AppendFirst(params, MakeCompound2(OPR_POW, A_I, NewInteger(1))));
        if (sign < 0)
            negate_factor(m);
    }
}

// ---- chirality projectors -------------------------------------------------------------------

namespace {

bool is_projector(Term s)
{
    return CompoundName(s) == OPR_SPECIAL && (CompoundArg1(s) == A_GAMMAP || CompoundArg1(s) == A_GAMMAM);
}

bool has_projector(Term m)
{
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        if (is_projector(ListFirst(l)))
            return true;
    return false;
}

Term find_equal_after(Term from, Term m)
{
    for (Term l = from; l; l = ListTail(l))
        if (ListFirst(l) != m && EqualTerms(ListFirst(l), m))
            return l;
    return 0;
}

Term find_equal(Term list, Term m)
{
    for (Term l = list; l; l = ListTail(l))
        if (ListFirst(l) != m && EqualTerms(ListFirst(l), m))
            return l;
    return 0;
}

int ifactor(Term m) { return IntegerValue(a2m_factor(m)); }
void set_ifactor(Term m, long long f) { SetCompoundArg(m, 1, NewInteger(static_cast<int>(f))); }

// Pairs of monomials equal but for P+ <-> P-: into one with a delta
// (sum) or gamma5 (difference). Returns whether a pair was merged.
bool pair_projectors(Term v, bool* met_projector)
{
    // The projector is flipped in place and the whole monomial compared, so a partner must agree
    // in factor and parameters too. Searching the later monomials is enough, since an earlier
    // partner would have found this one. The original projector is restored when there is no
    // match.
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term st = ListFirst(s);
            if (!is_projector(st))
                continue;
            *met_projector = true;
            Term orig = CompoundArg1(st);
            SetCompoundArg(st, 1, orig == A_GAMMAP ? A_GAMMAM : A_GAMMAP);
            Term other = find_equal_after(ListTail(l), m);
            if (other) {
                SetCompoundArg(v, 5, CutFromList(a2_monomials(v), other));
                SetCompoundArg(st, 1, A_DELTA);
                Term d1 = ListFirst(CompoundArg2(st)), d2 = ListFirst(ListTail(CompoundArg2(st)));
                // P+ plus P- is 1, a delta [d1, d2]. If a gamma has d1 as its second spinor index,
                // the delta is absorbed: gamma [1, 3, 4] with delta [3, 2] becomes gamma [1, 2,
                // 4]. d2 is copied because the cut takes the delta's own index list away.
                for (Term g = a2m_structs(m); g; g = ListTail(g)) {
                    Term gs = ListFirst(g);
                    if (CompoundName(gs) == OPR_SPECIAL && CompoundArg1(gs) == A_GAMMA &&
                        ListLength(CompoundArg2(gs)) == 3 && EqualTerms(ListFirst(ListTail(CompoundArg2(gs))), d1)) {
                        ChangeList(ListTail(CompoundArg2(gs)), CopyTerm(d2));
                        SetCompoundArg(m, 3, CutFromList(a2m_structs(m), s));
                        break;
                    }
                }
                // The lists have changed under both loops, so the scan ends here and the caller
                // starts it afresh.
                return true;
            }
            SetCompoundArg(st, 1, orig);
        }
    }
    return false;
}

bool pair_gamma5(Term v)
{
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term st = ListFirst(s);
            if (CompoundName(st) != OPR_SPECIAL || CompoundArg1(st) != A_GAMMAP)
                continue;
            // The difference P+ - P- is gamma5, so the partner sought has P- and the opposite
            // factor. The factor is turned back right after the search, whatever it found. Only P+
            // is tried, hence the partner may stand earlier and the whole list is searched.
            SetCompoundArg(st, 1, A_GAMMAM);
            set_ifactor(m, -static_cast<long long>(ifactor(m)));
            Term other = find_equal(a2_monomials(v), m);
            set_ifactor(m, -static_cast<long long>(ifactor(m)));
            if (other) {
                SetCompoundArg(v, 5, CutFromList(a2_monomials(v), other));
                SetCompoundArg(st, 1, A_GAMMA5);
                return true;
            }
            SetCompoundArg(st, 1, A_GAMMAP);
        }
    }
    return false;
}

// Monomials with equal parameters and structures added, zero sums dropped.
void merge_integer_monomials(Term v)
{
    // Works on bare Integer factors. Zero sums stay in the list until the second pass, because a
    // later monomial may still add to them.
    Term ms = a2_monomials(v);
    for (Term l = ms; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        for (Term k = ListTail(l); k;) {
            Term next = ListTail(k);
            Term o = ListFirst(k);
            if (EqualTerms(a2m_params(m), a2m_params(o)) && EqualTerms(a2m_structs(m), a2m_structs(o))) {
                set_ifactor(m, static_cast<long long>(ifactor(m)) + ifactor(o));
                ms = CutFromList(ms, k);
            }
            k = next;
        }
    }
    for (Term l = ms; l;) {
        Term next = ListTail(l);
        if (ifactor(ListFirst(l)) == 0)
            ms = CutFromList(ms, l);
        l = next;
    }
    SetCompoundArg(v, 5, ms);
}

int max_index(Term m)
{
    int mx = 0;
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        for (Term i = struct_indices(ListFirst(l)); i; i = ListTail(i))
            if (is_integer(ListFirst(i)))
                mx = std::max(mx, IntegerValue(ListFirst(i)));
    return mx;
}

// The copy keeps the factor of m; a caller that needs the opposite sign negates it itself. The
// position is counted from 1, as ListNth expects, because the cell in m is not the cell in the
// copy.
Term copy_with_projector(Term m, Term s_in_m, Term to)
{
    // The copy's structure at the same position becomes `to`, factor negated when asked.
    Term c = CopyTerm(m);
    int pos = 1;
    for (Term l = a2m_structs(m); l && l != s_in_m; l = ListTail(l))
        ++pos;
    SetCompoundArg(ListNth(a2m_structs(c), pos), 1, to);
    return c;
}

void fa_expand_projectors(Term v)
{
    // The copies are gathered aside and appended after each loop, so that a loop does not visit
    // the monomials it has just made.
    Alg1List extra;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term st = ListFirst(s);
            // gamma5 is P+ minus P-: the monomial itself takes P+ and the copy P- with the factor
            // negated. One gamma5 per monomial is expanded.
            if (CompoundName(st) == OPR_SPECIAL && CompoundArg1(st) == A_GAMMA5) {
                Term c = copy_with_projector(m, s, A_GAMMAM);
                set_ifactor(c, -static_cast<long long>(ifactor(c)));
                SetCompoundArg(st, 1, A_GAMMAP);
                extra.add(c);
                break;
            }
        }
    }
    SetCompoundArg(v, 5, ConcatList(a2_monomials(v), extra.head));
    extra = Alg1List{};
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (has_projector(m))
            continue;
        Term last = 0;
        for (Term s = a2m_structs(m); s; s = ListTail(s))
            if (CompoundName(ListFirst(s)) == OPR_SPECIAL && CompoundArg1(ListFirst(s)) == A_GAMMA)
                last = ListFirst(s);
        if (!last)
            continue;
        // A gamma without a projector is multiplied by 1 = P+ + P-, which needs a new summed
        // index. gamma [1, 2, 3] gets n = 4 and becomes gamma [1, 4, 3] with P+ [4, 2]; the copy
        // has P- in its place, found as the last structure because it was just appended.
        int n = max_index(m) + 1;
        Term ind = CompoundArg2(last);
        Term b = ListFirst(ListTail(ind));
        ChangeList(ListTail(ind), NewInteger(n));
        Term proj = MakeCompound2(OPR_SPECIAL, A_GAMMAP, MakeList2(NewInteger(n), b));
        SetCompoundArg(m, 3, AppendLast(a2m_structs(m), proj));
        Term c = CopyTerm(m);
        for (Term s = a2m_structs(c); s; s = ListTail(s))
            if (ListTail(s) == 0)
                SetCompoundArg(ListFirst(s), 1, A_GAMMAM);
        extra.add(c);
    }
    SetCompoundArg(v, 5, ConcatList(a2_monomials(v), extra.head));
    std::vector<Term> sp;
    for (Term l = a2_particles(v); l; l = ListTail(l))
        sp.push_back(ListFirst(l));
    // In a vertex of two spinors the delta joining them is also a sum of both projectors, so it is
    // split into a P+ and a P- monomial with the same factor.
    if (sp.size() == 2 && CompoundName(CompoundArg2(sp[0])) == OPR_SPINOR &&
        CompoundName(CompoundArg2(sp[1])) == OPR_SPINOR) {
        Term s1 = ListFirst(index_list_of(sp[0])), s2 = ListFirst(index_list_of(sp[1]));
        extra = Alg1List{};
        for (Term l = a2_monomials(v); l; l = ListTail(l)) {
            Term m = ListFirst(l);
            for (Term s = a2m_structs(m); s; s = ListTail(s)) {
                Term st = ListFirst(s);
                if (CompoundName(st) == OPR_SPECIAL && CompoundArg1(st) == A_DELTA &&
                    ListLength(CompoundArg2(st)) == 2 && EqualTerms(ListFirst(CompoundArg2(st)), s1) &&
                    EqualTerms(ListFirst(ListTail(CompoundArg2(st))), s2)) {
                    SetCompoundArg(st, 1, A_GAMMAP);
                    extra.add(copy_with_projector(m, s, A_GAMMAM));
                    break;
                }
            }
        }
        SetCompoundArg(v, 5, ConcatList(a2_monomials(v), extra.head));
    }
}

}  // namespace

void alg2_red_1pm5(Term v)
{
    if (!a2_monomials(v))
        return;
    bool met = false, removed = false;
    // Each call merges at most one pair, so it is repeated until none is left. Sums are tried
    // before differences.
    while (pair_projectors(v, &met))
        removed = true;
    while (pair_gamma5(v))
        removed = true;
    // Outside FeynArts output a projector is counted without its 1/2: the common factor is halved
    // and monomials without a projector are doubled in return. From 1/1 with factors 1 (P+) and 3
    // (none) come 1/2 with 1 and 6. This also balances when all projectors have merged away, since
    // then every monomial is doubled.
    if (!FAOutput && met) {
        Term cf = CompoundArgN(v, 2);
        if (is_compound(cf)) {
            Term nf = a2_frac(a2_num(cf), 2LL * a2_den(cf));
            FreeAtomic(cf);
            SetCompoundArg(v, 2, nf);
        }
        for (Term l = a2_monomials(v); l; l = ListTail(l))
            if (!has_projector(ListFirst(l)))
                set_ifactor(ListFirst(l), 2LL * ifactor(ListFirst(l)));
    }
    // Replacing a projector by a delta or gamma5 can make monomials equal that differed before.
    // They are added up before the FeynArts expansion makes copies of them.
    if (removed)
        merge_integer_monomials(v);
    if (FAOutput)
        fa_expand_projectors(v);
}

void alg2_bind_statements() {}
