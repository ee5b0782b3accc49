// Colour structures of vertices: the eps helpers of conjugation, the test
// whether a vertex needs its colours reduced, the split of a vertex with
// four coloured particles into two three-particle vertices joined by an
// auxiliary particle, and the f*lambda rewrite for LaTeX and FeynArts.
#include "reduce/reduce.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

int warnc8 = 0;
RUN_STATE(warnc8);

namespace {

// Charged octet splits warned about one by one; the next one says that
// more follow, later ones are silent.
constexpr int kOctetWarnings = 4;

Term maux() { return NewAtom("Maux", 0); }

// n-th element (1-based) of a List, 0 past its end.
Term nth(Term l, int n)
{
    for (int k = 1; l; l = ListTail(l), ++k)
        if (k == n)
            return ListFirst(l);
    return 0;
}

// A field entry K(Label, IndexLabels) that the colour split handles;
// spinor3 entries count among the other structures.
bool is_field_entry(Term s)
{
    if (!is_compound(s) || CompoundArity(s) != 2)
        return false;
    Term k = CompoundName(s);
    return k == OPR_SCALAR || k == OPR_VECTOR || k == OPR_SPINOR || k == OPR_TENSOR;
}

bool is_special_struct(Term s) { return is_compound(s) && CompoundName(s) == OPR_SPECIAL; }
bool is_moment(Term s) { return is_compound(s) && CompoundName(s) == A_MOMENT; }

// The colour kind atom of a special structure's name (lambda, f, d or eps
// kind), or 0.
Term colour_kind(Term s)
{
    if (!is_special_struct(s) || !is_atom(CompoundArg1(s)))
        return 0;
    return GetAtomProperty(CompoundArg1(s), A_COLOR);
}

// gamma, gamma5 and the two chirality projectors.
bool is_dirac(Term s)
{
    if (!is_special_struct(s))
        return false;
    Term n = CompoundArg1(s);
    return n == A_GAMMA || n == A_GAMMA5 || n == A_GAMMAP || n == A_GAMMAM;
}

// "Error in vertex (a, b, ...)<text>"
void report(Term prtcs, const char* text) { alg2_vertex_report(prtcs, false, text); }

// "Internal error in vertex (a, b, ...) (<code>)."
void internal(Term prtcs, const char* code) { alg2_vertex_report(prtcs, true, " (", code, ")."); }

// The same naming the structure that could not be placed:
// "... (<code> -- special:epsv)."
void internal_struct(Term prtcs, const char* code, Term s)
{
    alg2_print_place(prtcs);
    InternalError("Internal error in vertex ");
    WriteVertex(prtcs);
    std::printf(" (%s -- %s:", code, AtomValue(CompoundName(s)));
    WriteTerm(CompoundArg1(s));
    std::printf(").\n");
}

// The structures of a label-form monomial by their role in a split; each
// class keeps list order.
struct Classes {
    std::vector<Term> fields;  // coloured field entries
    std::vector<Term> index;   // the colour index label of each
    std::vector<Term> plain;   // uncoloured field entries
    std::vector<Term> cs;      // colour structures
    std::vector<Term> others;  // moments, Dirac matrices, other specials, spinor3 entries
};

Classes classify(Term prtcs, Term structs)
{
    Classes c;
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (is_field_entry(s)) {
            int pos = 0;
            if (lab2col(CompoundArg1(s), prtcs, &pos)) {
                c.fields.push_back(s);
                c.index.push_back(nth(CompoundArg2(s), pos));
            } else {
                c.plain.push_back(s);
            }
        } else if (colour_kind(s)) {
            c.cs.push_back(s);
        } else {
            c.others.push_back(s);
        }
    }
    return c;
}

// One half of a split while it is assembled. prtcs is a List of new cells
// over the input's particle entries.
struct Side {
    std::vector<Term> fields, others;
    Term cs = 0;
    Term prtcs = 0;
};

// The label of the first or second field of a side.
bool names_field(const Side& s, Term label)
{
    for (std::size_t k = 0; k < s.fields.size() && k < 2; ++k)
        if (CompoundArg1(s.fields[k]) == label)
            return true;
    return false;
}

bool spinor_field(const Side& s, std::size_t k)
{
    return k < s.fields.size() && CompoundName(s.fields[k]) == OPR_SPINOR;
}

// Particle entries whose label is that of side 1's first or second field
// go to side 1, all others to side 2, in particle-list order.
void share_particles(Term prtcs, Side& s1, Side& s2)
{
    for (Term l = prtcs; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Side& s = names_field(s1, CompoundArg2(e)) ? s1 : s2;
        s.prtcs = AppendLast(s.prtcs, e);
    }
}

// Symmetric difference of the index lists of a side's fields, its other
// structures and its colour structure, in that order: an index met twice
// is summed inside the side. A new List of the open ones.
Term open_indices(const Side& s)
{
    Term open = 0;
    auto add = [&open](Term indices) {
        for (Term k = indices; k; k = ListTail(k))
            open = XorList(open, ListFirst(k));
    };
    for (Term f : s.fields)
        add(CompoundArg2(f));
    for (Term o : s.others)
        add(CompoundArg2(o));
    if (s.cs)
        add(CompoundArg2(s.cs));
    return open;
}

void negate_first_monomial(Term vertex)
{
    Term ml = a2_monomials(vertex);
    if (!ml)
        return;
    Term f = a2m_factor(ListFirst(ml));
    SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
}

// Multiplies a half's parameter list by i: an i already there goes and
// the half's sign flips, else i**1 goes first.
void times_i(Term* params, int* sign)
{
    for (Term l = *params; l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) == A_I) {
            *params = CutFromList(*params, l);
            *sign = -*sign;
            return;
        }
    *params = AppendFirst(*params, MakeCompound2(OPR_POW, A_I, NewInteger(1)));
}

Term new_mterm(long long num, long long den, Term params)
{
    return MakeCompound3(A_MTERM, MakeCompound2(OPR_DIV, NewInteger(static_cast<int>(num)),
                                                NewInteger(static_cast<int>(den))),
                         params, 0);
}

}  // namespace

Term split_vertices(Term v, Term prtcs1, Term aux1, Term half1, Term prtcs2, Term aux2, Term half2, int charged)
{
    // Vertex 1 is the input compound; its old cells go, their elements
    // live on in the two halves.
    RemoveList(ConsumeCompoundArg(v, 1));
    SetCompoundArg(v, 1, AppendLast(prtcs1, aux1));
    Term ml = ConsumeCompoundArg(v, 5);
    RemoveList(ConsumeCompoundArg(ListFirst(ml), 3));
    FreeAtomic(ml);
    SetCompoundArg(v, 5, MakeList1(half1));

    Term v2 = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v2, 1, AppendLast(prtcs2, aux2));
    SetCompoundArg(v2, 5, MakeList1(half2));

    sort_spin_prt(v);
    sort_spin_prt(v2);
    if (charged)
        return MakeList2(v, v2);
    // The self-conjugate auxiliary line joins vertex 1 to itself.
    FreeAtomic(v2);
    return MakeList1(v);
}

namespace {

// The coefficient belongs to the fields in particle order; the halves
// hold side 1's fields, then side 2's. Bringing the Grassmann fields into
// that order takes one exchange per side-2 field met before a side-1
// field: the sign of the product of the two halves.
int side_order_sign(Term prtcs, const Side& s1)
{
    int later_side2 = 0, exchanges = 0;
    for (Term l = prtcs; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!GetAtomProperty(CompoundArg1(e), A_GRASS))
            continue;
        if (names_field(s1, CompoundArg2(e)))
            exchanges += later_side2;
        else
            ++later_side2;
    }
    return exchanges % 2 ? -1 : 1;
}

// Steps shared by both splits once the sides are known: charge, warning,
// coefficient, auxiliary particle, the two vertices. open is side 1's
// open-index list (the auxiliary's indices, Lorentz first), consumed.
// colour is the auxiliary's colour code (0, 1 or 3).
Term finish_split(Term v, Side& s1, Side& s2, Term open, int lorentz, int colour)
{
    Term prtcs = a2_particles(v);
    int charged = check_charge(s1.prtcs, s2.prtcs, !s1.others.empty() || !s2.others.empty(), s1.cs, s2.cs);

    if (colour == 3 && !opNeutrC8 && charged) {
        ++warnc8;
        if (warnc8 == kOctetWarnings + 1)
            std::printf("More problematic vertices follow...\n");
        if (warnc8 <= kOctetWarnings) {
            alg2_print_place(prtcs);
            std::printf("Warning: ");
            WriteVertex(prtcs);
            std::printf(" splitting this vertex can make non-hermitian lagrangian.\n");
            std::printf("Use 'option NeutralC8=1.' which however may introduce additional interaction.\n");
        }
    }

    Term m = ListFirst(a2_monomials(v));
    if (side_order_sign(prtcs, s1) < 0) {
        Term f = a2m_factor(m);
        SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
    }
    Term h1 = 0, h2 = 0;
    split_m2(m, lorentz, &charged, &h1, &h2);

    // A self-conjugate octet on request; both vertices are still kept when
    // the sides differ.
    Term names = mk_im_field(colour, lorentz, colour == 3 && opNeutrC8 ? 0 : charged, prtcs);
    if (!names) {
        FreeAtomic(h1);
        FreeAtomic(h2);
        FreeAtomic(open);
        RemoveList(s1.prtcs);
        RemoveList(s2.prtcs);
        return MakeList1(v);
    }
    Term a1 = ListFirst(names), a2 = nth(names, 2);
    FreeAtomic(names);

    Term kind = lorentz == 0 ? OPR_SCALAR : lorentz == 1 ? OPR_VECTOR : OPR_TENSOR;
    auto structures = [](const Side& s, Term aux_field) {
        Term l = 0;
        for (Term f : s.fields)
            l = AppendLast(l, f);
        for (Term o : s.others)
            l = AppendLast(l, o);
        if (s.cs)
            l = AppendLast(l, s.cs);
        return AppendLast(l, aux_field);
    };
    Term lab1 = NewLabel(), lab2 = NewLabel();
    Term st1 = structures(s1, MakeCompound2(kind, lab1, CopyTerm(open)));
    Term st2 = structures(s2, MakeCompound2(kind, lab2, open));
    SetCompoundArg(h1, 3, st1);
    SetCompoundArg(h2, 3, st2);

    return split_vertices(v, s1.prtcs, MakeCompound2(OPR_DIV, a1, lab1), h1, s2.prtcs,
                          MakeCompound2(OPR_DIV, a2, lab2), h2, charged);
}

// The split of a vertex with two colour structures contracted in one index.
Term split_with_structures(Term v, const Classes& c)
{
    Term prtcs = a2_particles(v);
    Term s1 = c.cs[0], s2 = c.cs[1];

    // The one index the structures share, and its slots.
    Term x = 0;
    int x1 = 0, x2 = 0, pairs = 0;
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) {
            Term i = nth(CompoundArg2(s1), a);
            if (i && i == nth(CompoundArg2(s2), b) && pairs++ == 0) {
                x = i;
                x1 = a;
                x2 = b;
            }
        }
    if (pairs != 1) {
        internal(prtcs, pairs ? "rc21" : "rc22");
        return MakeList1(v);
    }

    // Order the structures so that, for a triplet auxiliary, S1 holds the
    // contracted index in a triplet slot and S2 in an antitriplet slot.
    Term k1 = colour_kind(s1), k2 = colour_kind(s2);
    bool eps1 = k1 == A_COLOR_EPS, eps2 = k2 == A_COLOR_EPS;
    bool lam1 = k1 == A_COLOR_LAMBDA, lam2 = k2 == A_COLOR_LAMBDA;
    bool fd1 = k1 == A_COLOR_F || k1 == A_COLOR_D, fd2 = k2 == A_COLOR_F || k2 == A_COLOR_D;
    int colour = 3;
    bool exchange = false;
    if (eps1 && eps2) {
        colour = 1;
        exchange = CompoundArg1(s1) != ColorEps && CompoundArg1(s2) == ColorEps;
    } else if (eps1 && lam2) {
        colour = 1;
        exchange = x2 == 1;
    } else if (lam1 && eps2) {
        colour = 1;
        exchange = x1 == 2;
    } else if (lam1 && lam2) {
        if (x1 == 3 && x2 == 3) {
            colour = 3;
        } else if (x1 == 1 && x2 == 2) {
            colour = 1;
        } else if (x1 == 2 && x2 == 1) {
            colour = 1;
            exchange = true;
        } else {
            internal(prtcs, "rc23");
            return MakeList1(v);
        }
    } else if ((lam1 && fd2 && x1 != 3) || (fd1 && lam2 && x2 != 3)) {
        internal(prtcs, "rc24");
        return MakeList1(v);
    }
    if (exchange)
        std::swap(s1, s2);

    Side side1, side2;
    side1.cs = s1;
    side2.cs = s2;
    for (std::size_t k = 0; k < c.fields.size(); ++k) {
        Term idx = c.index[k];
        if (idx && ListMember(CompoundArg2(s1), idx)) {
            side1.fields.push_back(c.fields[k]);
        } else if (idx && ListMember(CompoundArg2(s2), idx)) {
            side2.fields.push_back(c.fields[k]);
        } else {
            internal(prtcs, "rc25");
            return MakeList1(v);
        }
    }
    for (Term o : c.others) {
        const char* fail = nullptr;
        if (is_moment(o)) {
            Term lab = CompoundArg1(o);
            if (names_field(side1, lab))
                side1.others.push_back(o);
            else if (names_field(side2, lab))
                side2.others.push_back(o);
            else
                fail = "rc26";
        } else if (is_dirac(o)) {
            bool both1 = spinor_field(side1, 0) && spinor_field(side1, 1);
            bool both2 = spinor_field(side2, 0) && spinor_field(side2, 1);
            bool any1 = spinor_field(side1, 0) || spinor_field(side1, 1);
            bool any2 = spinor_field(side2, 0) || spinor_field(side2, 1);
            if (both1 && !any2)
                side1.others.push_back(o);
            else if (both1)
                fail = "rc26";
            else if (both2 && !any1)
                side2.others.push_back(o);
            else if (both2)
                fail = "rc27";
            else
                fail = "rc28";
        } else {
            internal_struct(prtcs, "rc29", o);
            return MakeList1(v);
        }
        if (fail) {
            internal(prtcs, fail);
            return MakeList1(v);
        }
    }

    Term open1 = open_indices(side1), open2 = open_indices(side2);
    int n1 = ListLength(open1), n2 = ListLength(open2);
    FreeAtomic(open2);
    if (n1 != n2) {
        FreeAtomic(open1);
        internal(prtcs, "rc2A");
        return MakeList1(v);
    }
    if (n1 > 3) {
        ++fault_cnt;
        alg2_print_place(prtcs);
        std::printf("Can not split 4-color vertex ");
        WriteVertex(prtcs);
        std::printf(": too many vector indices.\n");
        FreeAtomic(open1);
        FreeAtomic(v);
        return 0;
    }
    // The contracted colour index is the auxiliary's last index, after its
    // Lorentz indices. Without it the sides do not meet in colour.
    Term cell = 0;
    for (Term l = open1; l && !cell; l = ListTail(l))
        if (ListFirst(l) == x)
            cell = l;
    if (!cell) {
        FreeAtomic(open1);
        internal(prtcs, "rc2A");
        return MakeList1(v);
    }
    open1 = AppendLast(CutFromList(open1, cell), x);

    share_particles(prtcs, side1, side2);
    return finish_split(v, side1, side2, open1, n1 - 1, colour);
}

// Lorentz first argument of the first index of a particle entry's
// particle (1 spinor, 0 conjugate or two-component spinor, 2 vector), or
// -1 when that index is no Lorentz index.
int first_lorentz(Term entry)
{
    Term indices = 0;
    if (!is_compound(entry) || !is_particle(CompoundArg1(entry), &indices) || !indices)
        return -1;
    Term r = CompoundArg1(ListFirst(indices));
    if (!is_compound(r) || CompoundName(r) != A_LORENTZ)
        return -1;
    return IntegerValue(CompoundArg1(r));
}

// The first two indices of s are those of the two fields, in either order.
bool joins_fields(Term s, const Side& side)
{
    if (side.fields.size() < 2)
        return false;
    Term a = nth(CompoundArg2(s), 1), b = nth(CompoundArg2(s), 2);
    Term f1 = ListFirst(CompoundArg2(side.fields[0])), f2 = ListFirst(CompoundArg2(side.fields[1]));
    return a && b && ((a == f1 && b == f2) || (a == f2 && b == f1));
}

bool side_label(const Side& s, Term label)
{
    for (Term f : s.fields)
        if (CompoundArg1(f) == label)
            return true;
    return false;
}

// The factor -i on a label-form monomial.
void times_minus_i(Term m)
{
    int sign = 1;
    Term params = ConsumeCompoundArg(m, 2);
    times_i(&params, &sign);
    SetCompoundArg(m, 2, params);
    Term f = a2m_factor(m);
    SetCompoundArg(f, 1, NewInteger(-sign * a2_num(f)));
}

// Replaces the index List of structure s by [a, b, c].
void set_indices(Term s, Term a, Term b, Term c)
{
    FreeAtomic(ConsumeCompoundArg(s, 2));
    SetCompoundArg(s, 2, MakeList3(a, b, c));
}

}  // namespace

// ---- eps and d --------------------------------------------------------------------

int is_color_eps(Term a)
{
    if (ColorEps && a == ColorEps)
        return 1;
    if (ColorEpsB && a == ColorEpsB)
        return 0;
    InternalError("Internal error (ceps)\n");
    return 0;
}

Term inv_color_eps(Term a)
{
    if (ColorEps && a == ColorEps)
        return ColorEpsB;
    if (ColorEpsB && a == ColorEpsB)
        return ColorEps;
    InternalError("Internal error (cepi)\n");
    return a;
}

bool is_color_d(Term a) { return ColorD != 0 && a == ColorD; }

// ---- utilities ----------------------------------------------------------------------

int lab2col(Term label, Term prtcs, int* pos)
{
    *pos = 0;
    for (Term l = prtcs; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundArg2(e) != label)
            continue;
        Term c = GetAtomProperty(CompoundArg1(e), A_COLOR);
        if (!is_compound(c) || CompoundName(c) != OPR_DIV)
            return 0;
        *pos = IntegerValue(CompoundArg2(c));
        return IntegerValue(CompoundArg1(c));
    }
    InternalError("Internal error (l2c).\n");
    return 0;
}

int f_symm_factor(Term list)
{
    int sign = 1;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (Term l = list; l && ListTail(l); l = ListTail(l)) {
            Term a = ListFirst(l), b = ListFirst(ListTail(l));
            if (IntegerValue(a) > IntegerValue(b)) {
                ChangeList(l, b);
                ChangeList(ListTail(l), a);
                sign = -sign;
                swapped = true;
            }
        }
    }
    return sign;
}

void split_m2(Term mterm, int lorentz, int* charged, Term* half1, Term* half2)
{
    Term f = a2m_factor(mterm);
    long long num = a2_num(f), den = a2_den(f);
    Term p1 = 0, p2 = 0;
    bool asymmetric = false;

    // P**n: P**(n/2) to half 1, the rest to half 2.
    for (Term l = a2m_params(mterm); l; l = ListTail(l)) {
        Term p = CompoundArg1(ListFirst(l));
        int n = IntegerValue(CompoundArg2(ListFirst(l)));
        int h = n / 2;
        if (h)
            p1 = AppendLast(p1, MakeCompound2(OPR_POW, p, NewInteger(h)));
        if (n - h)
            p2 = AppendLast(p2, MakeCompound2(OPR_POW, p, NewInteger(n - h)));
        if (n % 2)
            asymmetric = true;
    }

    // -x = (i sqrt x)^2: each half takes an i.
    int sign1 = 1, sign2 = 1;
    if (num < 0) {
        times_i(&p1, &sign1);
        times_i(&p2, &sign2);
        num = -num;
    }

    long long m = static_cast<long long>(std::floor(std::sqrt(static_cast<double>(num)) + 0.5));
    long long o = static_cast<long long>(std::floor(std::sqrt(static_cast<double>(den)) + 0.5));
    long long n1 = m, d1 = o, n2 = m, d2 = o;
    if (m * m != num || o * o != den) {
        n1 = num;
        d1 = den;
        n2 = d2 = 1;
        asymmetric = true;
    }
    if (asymmetric)
        *charged = 1;

    // The auxiliary's propagator: Maux per end, and i per end for a vector.
    if (lorentz < 2) {
        p1 = AppendLast(p1, MakeCompound2(OPR_POW, maux(), NewInteger(1)));
        p2 = AppendLast(p2, MakeCompound2(OPR_POW, maux(), NewInteger(1)));
        if (lorentz == 1) {
            times_i(&p1, &sign1);
            times_i(&p2, &sign2);
        }
    }
    // One self-conjugate vertex serves both ends of the line.
    if (!*charged) {
        p1 = AppendLast(p1, MakeCompound2(OPR_POW, A_SQRT2, NewInteger(1)));
        p2 = AppendLast(p2, MakeCompound2(OPR_POW, A_SQRT2, NewInteger(1)));
    }
    *half1 = new_mterm(sign1 * n1, d1, p1);
    *half2 = new_mterm(sign2 * n2, d2, p2);
}

int check_charge(Term prtcs1, Term prtcs2, int has_others, Term cs1, Term cs2)
{
    if (has_others)
        return 1;
    if (cs1 && cs2 && CompoundArg1(cs1) != CompoundArg1(cs2))
        return 1;
    Term a = prtcs1, b = prtcs2;
    for (; a && b; a = ListTail(a), b = ListTail(b))
        if (CompoundArg1(ListFirst(a)) != CompoundArg1(ListFirst(b)))
            return 1;
    return a || b ? 1 : 0;
}

void sort_spin_prt(Term vertex)
{
    for (Term l1 = a2_particles(vertex); l1; l1 = ListTail(l1)) {
        if (first_lorentz(ListFirst(l1)) != 1)
            continue;
        for (Term l2 = ListTail(l1); l2; l2 = ListTail(l2))
            if (first_lorentz(ListFirst(l2)) == 0) {
                Term e = ListFirst(l1);
                ChangeList(l1, ListFirst(l2));
                ChangeList(l2, e);
                negate_first_monomial(vertex);
                return;
            }
    }
}

// ---- does a vertex need reduction ------------------------------------------------------

namespace {

// Whether the atom has a colour, remembered per atom while no property
// changes: the walk of a particle's long property list was the most of
// this check's time.
AtomCache<bool> coloured_atoms;
RUN_STATE(coloured_atoms);

bool has_color(Term a)
{
    return coloured_atoms.get(a, [](Term x) { return GetAtomProperty(x, A_COLOR) != 0; });
}

}  // namespace

int need_col_rdc(Term vertex)
{
    if (WriteColors || (NoColors && !FAOutput) || opSplitCol2 == 0)
        return 0;
    Term prtcs = a2_particles(vertex);
    int p = 0;
    for (Term l = prtcs; l; l = ListTail(l))
        if (has_color(CompoundArg1(ListFirst(l))))
            ++p;
    if (p > 3)
        return 1;
    for (Term ml = a2_monomials(vertex); ml; ml = ListTail(ml)) {
        int s = 0;
        for (Term l = a2m_structs(ListFirst(ml)); l; l = ListTail(l)) {
            Term st = ListFirst(l);
            if (is_compound(st) && is_atom(CompoundArg1(st)) && has_color(CompoundArg1(st)))
                ++s;
        }
        if ((p < 3 && s > 0) || (p == 3 && s != 1)) {
            ++fault_cnt;
            alg2_print_place(prtcs);
            std::printf("Error in vetrex ");
            WriteVertex(prtcs);
            std::printf(": illegal color structure (%d cp, %d cs)\n", p, s);
            return 0;
        }
        if (s > 0 && NoColors && FAOutput)
            return 1;
    }
    return 0;
}

// ---- reduction of one vertex ---------------------------------------------------------------

Term color_reduce(Term vertex)
{
    Term prtcs = a2_particles(vertex);
    Term ml = a2_monomials(vertex);
    // The split divides one coefficient; more monomials would be lost.
    if (ListLength(ml) != 1) {
        internal(prtcs, "rc20");
        return MakeList1(vertex);
    }
    Classes c = classify(prtcs, a2m_structs(ListFirst(ml)));
    std::size_t nc = c.fields.size(), ns = c.cs.size();

    if (nc == 0) {
        if (ns > 0)
            report(prtcs, ": illegal color structure (no cp, some cs).");
        return MakeList1(vertex);
    }
    if (ns > 0 && NoColors && FAOutput) {
        FreeAtomic(vertex);
        return 0;
    }
    if (nc == 1) {
        report(prtcs, ": illegal color structure (single color particle).");
        return MakeList1(vertex);
    }
    if (nc == 2) {
        if (ns > 0)
            report(prtcs, ": illegal color structure. (2cp, some cs)");
        return MakeList1(vertex);
    }
    if (nc == 3) {
        if (ns != 1)
            report(prtcs, ": illegal color structure. (3cp, !1 cs)");
        if (ns > 0) {
            Term l = CompoundArg2(c.cs[0]);
            Term a = nth(l, 1), b = nth(l, 2), d = nth(l, 3);
            if (a == b || a == d || b == d)
                report(prtcs, ": illegal color structure. (self-conv in cs)");
        }
        return MakeList1(vertex);
    }
    if (nc > 4 || !c.plain.empty()) {
        report(prtcs, ": illegal color structure. (too many prt)");
        return MakeList1(vertex);
    }

    Term sc = GetAtomProperty(A_COLOR, A_S_COLOR);
    if (is_integer(sc) && IntegerValue(sc) == 0) {
        FreeAtomic(vertex);
        return 0;
    }
    if (ns == 0)
        return color_reduce_0(vertex);
    if (ns != 2) {
        report(prtcs, ": illegal color structure. (incorrect #cs)");
        return MakeList1(vertex);
    }
    return split_with_structures(vertex, c);
}

Term color_reduce_0(Term vertex)
{
    Term prtcs = a2_particles(vertex);
    Term ml = a2_monomials(vertex);
    Classes c;
    if (ListLength(ml) == 1)
        c = classify(prtcs, a2m_structs(ListFirst(ml)));
    if (ListLength(ml) != 1 || c.fields.size() != 4 || !c.plain.empty() || !c.cs.empty()) {
        internal(prtcs, "rc01");
        return MakeList1(vertex);
    }

    // Side 1: the first coloured field and those sharing its colour index.
    Side side1, side2;
    for (std::size_t k = 0; k < c.fields.size(); ++k)
        (k == 0 || c.index[k] == c.index[0] ? side1 : side2).fields.push_back(c.fields[k]);

    for (Term o : c.others) {
        if (is_moment(o)) {
            Term lab = CompoundArg1(o);
            if (side_label(side1, lab)) {
                side1.others.push_back(o);
            } else if (side_label(side2, lab)) {
                side2.others.push_back(o);
            } else {
                internal(prtcs, "rc02");
                return MakeList1(vertex);
            }
        } else if (is_dirac(o)) {
            if (joins_fields(o, side1)) {
                side1.others.push_back(o);
            } else if (joins_fields(o, side2)) {
                side2.others.push_back(o);
            } else {
                internal(prtcs, "rc05");
                return MakeList1(vertex);
            }
        } else {
            internal_struct(prtcs, "rc06", o);
            return MakeList1(vertex);
        }
    }

    Term open1 = open_indices(side1), open2 = open_indices(side2);
    int n1 = ListLength(open1), n2 = ListLength(open2);
    FreeAtomic(open2);
    if (n1 != n2 || n1 > 2) {
        FreeAtomic(open1);
        internal(prtcs, "rc04");
        return MakeList1(vertex);
    }
    share_particles(prtcs, side1, side2);
    return finish_split(vertex, side1, side2, open1, n1, 0);
}

// ---- the f*lambda rewrite ----------------------------------------------------------------

// f(x,b,c) lambda(i,j,x) = -i (lambda^b lambda^c - lambda^c lambda^b)_ij,
// from [T^b, T^c] = i f(b,c,x) T^x for the hermitian generators, which
// the FeynArts writer renders as SUNT. x, summed over the octet, serves as
// the summed triplet index of the two products.
Term alg2_rem_lambdaf(Term vertex)
{
    if (!FAOutput && !TexOutput)
        return 0;
    if (ListLength(a2_particles(vertex)) != 4)
        return 0;
    Term ml = a2_monomials(vertex);
    if (ListLength(ml) != 1) {
        InternalError("Internal error (a2remlf1)\n");
        return 0;
    }
    Term m = ListFirst(ml);
    Term fs = 0, ls = 0;
    int fpos = 0, lpos = 0, pos = 0;
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        Term k = colour_kind(s);
        ++pos;
        if (k == A_COLOR_F) {
            if (fs)
                return 0;
            fs = s;
            fpos = pos;
        } else if (k == A_COLOR_LAMBDA) {
            if (ls)
                return 0;
            ls = s;
            lpos = pos;
        }
    }
    if (!fs || !ls)
        return 0;
    Term li = nth(CompoundArg2(ls), 1), lj = nth(CompoundArg2(ls), 2), x = nth(CompoundArg2(ls), 3);
    int at = x ? ListMember(CompoundArg2(fs), x) : 0;
    if (at < 1 || at > 3)
        return 0;
    // f(x, b, c) by a cyclic rotation, which keeps its sign.
    Term b = nth(CompoundArg2(fs), at % 3 + 1), c = nth(CompoundArg2(fs), (at + 1) % 3 + 1);
    Term name = CompoundArg1(ls);

    Term copy = CopyTerm(vertex);
    Term cm = ListFirst(a2_monomials(copy));
    Term cf = nth(a2m_structs(cm), fpos), cl = nth(a2m_structs(cm), lpos);

    // lambda^b lambda^c
    SetCompoundArg(fs, 1, name);
    set_indices(ls, li, x, b);
    set_indices(fs, x, lj, c);
    times_minus_i(m);
    // - lambda^c lambda^b
    SetCompoundArg(cf, 1, name);
    set_indices(cf, x, lj, b);
    set_indices(cl, li, x, c);
    negate_first_monomial(copy);
    times_minus_i(cm);
    return copy;
}

void color_bind_statements()
{
    alg2_rem_lambdaf_hook = alg2_rem_lambdaf;
    alg1_inv_color_eps_hook = inv_color_eps;
}
