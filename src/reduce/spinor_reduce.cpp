// Four-fermion vertices for the CompHEP table: a contact term of two
// fermion bilinears becomes two three-particle vertices joined by an
// auxiliary boson, scalar, vector or tensor by the Lorentz indices the
// bilinears exchange.
//
// Why the pieces multiply back to the contact term: with the bilinears
// J1, J2 and a heavy complex auxiliary A of mass M,
//   L' = h1 A+ J1 + h2 A J2 - M^2 A+ A          (scalar)
// gives A = h1 J1 / M^2 at low momentum, hence L_eff = h1 h2 J1 J2 / M^2;
// with a vector the mass term is +M^2 A+.A and L_eff = -h1 h2 J1.J2 / M^2.
// So a coefficient c is split as h1 h2 = c M^2 (scalar) and -c M^2
// (vector): Maux at each end, and i at each end of a vector. A neutral
// split (J1 = J2, one real auxiliary, one vertex for both ends) has
// L_eff = h^2 J^2 / (2 M^2), hence the extra Sqrt2 per end.
// The halves are those of the colour split (split_m2).
#include "reduce/reduce.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

namespace {

bool is_moment(Term s) { return is_compound(s) && CompoundName(s) == A_MOMENT; }

// Field object K(Label, IndexLabels) of the label form.
bool is_field_object(Term s)
{
    return is_compound(s) && CompoundArity(s) == 2 && alg2_is_kind(CompoundName(s));
}

// gamma, gamma5 and the two chirality projectors: each is a matrix
// [row, column, ...] on the fermion line. The projectors are part of the
// chain like gamma5, so that a V-A contact term splits as well.
bool is_dirac(Term s)
{
    if (!is_compound(s) || CompoundName(s) != OPR_SPECIAL)
        return false;
    Term n = CompoundArg1(s);
    return n == A_GAMMA || n == A_GAMMA5 || n == A_GAMMAP || n == A_GAMMAM;
}

Term first_index(Term s) { return ListFirst(CompoundArg2(s)); }
Term second_index(Term s) { return ListFirst(ListTail(CompoundArg2(s))); }

void report_illegal(Term prtcs) { alg2_vertex_report(prtcs, false, ": illegal spinor structure."); }

void internal(Term prtcs, const char* code) { alg2_vertex_report(prtcs, true, " (", code, ")."); }

struct Fermion {
    Term field;  // K(Label, IndexLabels)
    int sign;    // +1 spinor, -1 conjugate spinor
    int position;  // 0-based place among the fermion fields in particle order
};

struct Side {
    std::vector<Term> fields;  // the two ends of the chain
    std::vector<Term> dirac;   // chain order
    std::vector<Term> moments;
    Term prtcs = 0;            // new cells over the input's entries
    bool has_label(Term label) const
    {
        for (Term f : fields)
            if (CompoundArg1(f) == label)
                return true;
        return false;
    }
};

// Follows one Dirac chain from the first remaining conjugate spinor; the
// fields and matrices used are taken out of the pools. Empty code: done.
const char* follow_chain(std::vector<Fermion>& fermions, std::vector<Term>& dirac, Side& side,
                         std::vector<int>& order, const char* no_start, const char* broken)
{
    std::size_t k = 0;
    while (k < fermions.size() && fermions[k].sign != -1)
        ++k;
    if (k == fermions.size())
        return no_start;
    Term u = first_index(fermions[k].field);
    side.fields.push_back(fermions[k].field);
    order.push_back(fermions[k].position);
    fermions.erase(fermions.begin() + static_cast<long>(k));
    for (;;) {
        for (std::size_t j = 0; j < fermions.size(); ++j)
            if (first_index(fermions[j].field) == u) {
                side.fields.push_back(fermions[j].field);
                order.push_back(fermions[j].position);
                fermions.erase(fermions.begin() + static_cast<long>(j));
                return "";
            }
        std::size_t j = 0;
        while (j < dirac.size() && first_index(dirac[j]) != u)
            ++j;
        if (j == dirac.size())
            return broken;
        side.dirac.push_back(dirac[j]);
        u = second_index(dirac[j]);
        dirac.erase(dirac.begin() + static_cast<long>(j));
    }
}

// Symmetric difference of the index lists of the side's fields, moments
// and matrices, in that order: a new List of the indices it exchanges.
Term open_indices(const Side& s)
{
    Term open = 0;
    auto add = [&open](Term st) {
        for (Term k = CompoundArg2(st); k; k = ListTail(k))
            open = XorList(open, ListFirst(k));
    };
    for (Term f : s.fields)
        add(f);
    for (Term m : s.moments)
        add(m);
    for (Term d : s.dirac)
        add(d);
    return open;
}

// An open index at the colour place of one of the side's fields: the sides
// would exchange colour, which a colourless auxiliary cannot carry.
bool exchanges_colour(const Side& s, Term open, Term prtcs)
{
    for (Term f : s.fields) {
        int pos = 0;
        if (!lab2col(CompoundArg1(f), prtcs, &pos) || pos < 1)
            continue;
        Term idx = ListNth(CompoundArg2(f), pos);
        if (ListLength(CompoundArg2(f)) >= pos && ListMember(open, idx))
            return true;
    }
    return false;
}

// The bilinears are the same: same particles in order, no momenta, and
// the same matrices in chain order, the k-th vector index of each side the
// same (the one index the sides share there). Anything less keeps two
// ends, which is always right.
bool same_bilinears(const Side& s1, const Side& s2)
{
    if (!s1.moments.empty() || !s2.moments.empty() || s1.dirac.size() != s2.dirac.size())
        return false;
    for (std::size_t k = 0; k < s1.dirac.size(); ++k) {
        Term a = s1.dirac[k], b = s2.dirac[k];
        if (CompoundArg1(a) != CompoundArg1(b))
            return false;
        if (CompoundArg1(a) == A_GAMMA && ListNth(CompoundArg2(a), 3) != ListNth(CompoundArg2(b), 3))
            return false;
    }
    return check_charge(s1.prtcs, s2.prtcs, 0, 0, 0) == 0;
}

// Sign of the permutation that takes the fermions from particle order to
// side 1's two, then side 2's two, each side in particle order (as their
// vertices list them): exchanging Grassmann fields negates. order holds
// the places of side 1's fields, then side 2's.
int chain_order_sign(std::vector<int> order)
{
    for (std::size_t k = 0; k + 1 < order.size(); k += 2)
        if (order[k] > order[k + 1])
            std::swap(order[k], order[k + 1]);
    int inversions = 0;
    for (std::size_t a = 0; a < order.size(); ++a)
        for (std::size_t b = a + 1; b < order.size(); ++b)
            if (order[a] > order[b])
                ++inversions;
    return inversions % 2 ? -1 : 1;
}

Term build_structs(const Side& s, Term aux)
{
    Term l = 0;
    for (Term f : s.fields)
        l = AppendLast(l, f);
    for (Term m : s.moments)
        l = AppendLast(l, m);
    for (Term d : s.dirac)
        l = AppendLast(l, d);
    return AppendLast(l, aux);
}

Term split(Term v, std::vector<Fermion> fermions, std::vector<Term> dirac, const std::vector<Term>& others)
{
    Term prtcs = a2_particles(v);
    Side s1, s2;
    std::vector<int> order;
    const char* fail = follow_chain(fermions, dirac, s1, order, "rs01", "rs02");
    if (!*fail)
        fail = follow_chain(fermions, dirac, s2, order, "rs05", "rs03");
    if (!*fail && (!fermions.empty() || !dirac.empty()))
        fail = "rs04";
    if (*fail) {
        internal(prtcs, fail);
        FreeAtomic(v);
        return 0;
    }

    for (Term l = prtcs; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Side& s = s1.has_label(CompoundArg2(e)) ? s1 : s2;
        s.prtcs = AppendLast(s.prtcs, e);
    }
    auto drop = [&](const char* code) {
        internal(prtcs, code);
        RemoveList(s1.prtcs);
        RemoveList(s2.prtcs);
        FreeAtomic(v);
        return 0;
    };
    for (Term o : others) {
        if (!is_moment(o)) {
            alg2_print_place(prtcs);
            InternalError("Internal error in vertex ");
            WriteVertex(prtcs);
            std::printf(" (rs07 -- %s:", AtomValue(CompoundName(o)));
            WriteTerm(CompoundArg1(o));
            std::printf(").\n");
            RemoveList(s1.prtcs);
            RemoveList(s2.prtcs);
            FreeAtomic(v);
            return 0;
        }
        if (s1.has_label(CompoundArg1(o)))
            s1.moments.push_back(o);
        else if (s2.has_label(CompoundArg1(o)))
            s2.moments.push_back(o);
        else
            return drop("rs06");
    }

    Term open1 = open_indices(s1), open2 = open_indices(s2);
    int n1 = ListLength(open1), n2 = ListLength(open2);
    bool colour = exchanges_colour(s1, open1, prtcs) || exchanges_colour(s2, open2, prtcs);
    FreeAtomic(open2);
    if (n1 != n2 || n1 > 2 || colour) {
        FreeAtomic(open1);
        return drop("rs08");
    }
    int lorentz = n1;
    int charged = same_bilinears(s1, s2) ? 0 : 1;

    // The coefficient refers to the fields in particle order; the halves
    // need it for the product (side 1's bilinear)(side 2's bilinear).
    Term m = ListFirst(a2_monomials(v));
    if (chain_order_sign(order) < 0) {
        Term f = a2m_factor(m);
        SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
    }
    Term h1 = 0, h2 = 0;
    split_m2(m, lorentz, &charged, &h1, &h2);

    Term names = mk_im_field(0, lorentz, charged, prtcs);
    if (!names) {
        FreeAtomic(h1);
        FreeAtomic(h2);
        FreeAtomic(open1);
        RemoveList(s1.prtcs);
        RemoveList(s2.prtcs);
        FreeAtomic(v);
        return 0;
    }
    Term a1 = ListFirst(names), a2 = ListNth(names, 2);
    FreeAtomic(names);

    Term kind = lorentz == 0 ? OPR_SCALAR : lorentz == 1 ? OPR_VECTOR : OPR_TENSOR;
    Term lab1 = NewLabel(), lab2 = NewLabel();
    SetCompoundArg(h1, 3, build_structs(s1, MakeCompound2(kind, lab1, CopyTerm(open1))));
    SetCompoundArg(h2, 3, build_structs(s2, MakeCompound2(kind, lab2, open1)));

    // Boson field objects cannot be left behind: a vertex with one is never split.
    return split_vertices(v, s1.prtcs, MakeCompound2(OPR_DIV, a1, lab1), h1, s2.prtcs,
                          MakeCompound2(OPR_DIV, a2, lab2), h2, charged);
}

}  // namespace

int lab2sp(Term label, Term prtcs)
{
    for (Term l = prtcs; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundArg2(e) != label)
            continue;
        Term indices = 0;
        if (!is_particle(CompoundArg1(e), &indices) || !indices)
            return 0;
        Term r = CompoundArg1(ListFirst(indices));
        if (!is_compound(r) || CompoundName(r) != A_LORENTZ || !is_integer(CompoundArg1(r)))
            return 0;
        int a = IntegerValue(CompoundArg1(r));
        return a == 1 ? 1 : a == 0 ? -1 : 0;
    }
    InternalError("Internal error (l2s).\n");
    return 0;
}

int need_spin_rdc(Term vertex)
{
    int n = 0;
    for (Term l = a2_particles(vertex); l; l = ListTail(l)) {
        Term k = CompoundArg2(ListFirst(l));
        Term kind = is_compound(k) ? CompoundName(k) : 0;
        if (kind == OPR_SPINOR || kind == OPR_SPINOR3)
            ++n;
    }
    if (n == 0 || n == 2)
        return 0;
    if (n == 4)
        return 1;
    report_illegal(a2_particles(vertex));
    return 0;
}

Term spinor_reduce(Term vertex)
{
    Term prtcs = a2_particles(vertex);
    Term ml = a2_monomials(vertex);
    if (ListLength(ml) != 1) {
        internal(prtcs, "rs00");
        return MakeList1(vertex);
    }
    std::vector<Fermion> fermions;
    std::vector<Term> bosons, dirac, others;
    for (Term l = a2m_structs(ListFirst(ml)); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (is_field_object(s)) {
            int sign = lab2sp(CompoundArg1(s), prtcs);
            if (sign && CompoundArg2(s))
                fermions.push_back({s, sign, 0});
            else
                bosons.push_back(s);
        } else if (is_dirac(s)) {
            dirac.push_back(s);
        } else {
            others.push_back(s);
        }
    }
    if (fermions.empty()) {
        if (!dirac.empty())
            report_illegal(prtcs);
        return MakeList1(vertex);
    }
    if (fermions.size() == 2)
        return MakeList1(vertex);
    if (fermions.size() != 4 || !bosons.empty()) {
        report_illegal(prtcs);
        return MakeList1(vertex);
    }
    // Places of the fermions in particle order, for the Grassmann sign.
    int k = 0;
    for (Term l = prtcs; l; l = ListTail(l))
        for (Fermion& f : fermions)
            if (CompoundArg1(f.field) == CompoundArg2(ListFirst(l)))
                f.position = k++;
    return split(vertex, fermions, dirac, others);
}
