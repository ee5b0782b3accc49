// Hermitian conjugation of vertices: the conjugate terms that AddHermConj
// adds to a Lagrangian term, and CheckHerm, which looks for every vertex's
// conjugate in the Lagrangian table and reports those missing or unequal.
#include "checks/checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "reduce/reduce.h"
#include "writers/writers.h"

int frcch = 0;
RUN_STATE(frcch);

namespace {

// ---- particles --------------------------------------------------------------------------

bool is_op(Term t, Term name, int arity)
{
    return is_compound(t) && CompoundName(t) == name && CompoundArity(t) == arity;
}

// field(P, kind) objects: 4 a conjugate spinor P.c, 5 a tensor P.t.
bool is_field_kind(Term p, int kind)
{
    Term type = GetAtomProperty(p, PROP_TYPE);
    return is_op(type, OPR_FIELD, 2) && is_integer(CompoundArg2(type)) && IntegerValue(CompoundArg2(type)) == kind;
}

bool is_aux_record(Term p)
{
    Term type = GetAtomProperty(p, PROP_TYPE);
    return is_op(type, OPR_PARTICLE, 8) && CompoundArgN(type, 7) == OPR_MLT;
}

// Auxiliary particles of a split and tensor companions: a vertex holding
// one is not conjugated.
bool has_aux(Term particles)
{
    for (Term l = particles; l; l = ListTail(l)) {
        Term p = CompoundArg1(ListFirst(l));
        if (is_aux_record(p) || is_field_kind(p, 5))
            return true;
    }
    return false;
}

// Both users of this test run it before has_aux, so the auxiliary test only sees particles that
// carry a type record. An empty list passes.
bool all_typed(Term particles)
{
    for (Term l = particles; l; l = ListTail(l))
        if (!is_compound(GetAtomProperty(CompoundArg1(ListFirst(l)), PROP_TYPE)))
            return false;
    return true;
}

// inv_prt asks this of names it has already replaced by their antiparticles; a self-conjugate
// particle is unchanged by that replacement, so the answer still holds.
bool self_conjugate(Term p) { return GetAtomProperty(p, A_ANTI) == p; }

// e <-> e.c; a class member keeps its name.
Term toggle_cspinor(Term p)
{
    if (GetAtomProperty(p, OPR_CLASS))
        return p;
    // The length test keeps at least one character of the name: "e.c" becomes "e" and "e" becomes
    // "e.c", while a bare ".c" would gain a second suffix.
    std::string s = AtomValue(p);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".c") == 0)
        s.resize(s.size() - 2);
    else
        s += ".c";
    return NewAtom(s.c_str(), 0);
}

// ---- monomials ----------------------------------------------------------------------------

bool is_special_named(Term s, Term name) { return is_op(s, OPR_SPECIAL, 2) && CompoundArg1(s) == name; }

// Yields 0 for anything that is not a special structure with an atom name, so callers can compare
// the result with a colour kind without testing the structure first.
Term color_kind(Term s)
{
    if (!is_op(s, OPR_SPECIAL, 2) || !is_atom(CompoundArg1(s)))
        return 0;
    return GetAtomProperty(CompoundArg1(s), A_COLOR);
}

// The factor is an integer or a fraction. An integer is replaced in the monomial itself; for a
// fraction only the numerator changes sign, so 3/4 becomes -3/4 and the denominator keeps its
// sign.
void negate_num(Term m)
{
    Term f = a2m_factor(m);
    if (is_integer(f))
        SetCompoundArg(m, 1, NewInteger(-IntegerValue(f)));
    else
        SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
}

// The index list of a structure: moment(N, [mu]), special(Name, [...]),
// parameter(M, Slots).
Term struct_indices(Term s) { return is_compound(s) && CompoundArity(s) == 2 ? CompoundArg2(s) : 0; }

Term entry_indices(Term entry)
{
    Term k = CompoundArg2(entry);
    return is_compound(k) ? CompoundArg1(k) : 0;
}

// The particle slots are the indices 1 to this total: legs with 2, 2 and 1 indices give 5, and
// fix_sp_ord then treats any index from 6 up as summed.
int slot_count(Term particles)
{
    int k = 0;
    for (Term l = particles; l; l = ListTail(l))
        k += ListLength(entry_indices(ListFirst(l)));
    return k;
}

// ---- the particle step --------------------------------------------------------------------

struct Leg {
    // This is the vertex's own list entry, not a copy. Renaming through any copy of a Leg
    // therefore renames the particle in the vertex.
    Term entry;  // /(P, K(indices))
    int pos;     // 1-based position before the conjugation
};

Term leg_name(const Leg& g) { return CompoundArg1(g.entry); }
void set_leg_name(Leg& g, Term p) { SetCompoundArg(g.entry, 1, p); }

// The non-fermion legs: Grassmann ones first, in the ghost order, then
// the others by prtcmp (equal ones in reverse order, as SortedList leaves
// them). The sign of the ghost permutation; 0 when two ghosts are equal.
int order_rest(std::vector<Leg>& rest)
{
    std::vector<Leg> grass, others;
    for (const Leg& g : rest)
        (GetAtomProperty(leg_name(g), A_GRASS) ? grass : others).push_back(g);
    // The sort works on a term list, so the entries go into a temporary one. Each sorted entry is
    // then matched back to its Leg by handle, which keeps the former position attached to it.
    if (others.size() > 1) {
        Term l = 0;
        for (const Leg& g : others)
            l = AppendLast(l, g.entry);
        l = SortedList(l, prtcmp);
        std::vector<Leg> sorted;
        for (Term p = l; p; p = ListTail(p))
            for (const Leg& g : others)
                if (g.entry == ListFirst(p))
                    sorted.push_back(g);
        // Only the list goes; the entries in it still belong to the vertex.
        RemoveList(l);
        others = sorted;
    }
    int sign = 1;
    // Adjacent swaps until nothing moves. Each swap is one transposition and flips the sign, so
    // the result is the parity of the whole permutation. Two equal neighbours set the sign to 0,
    // which ends both loops.
    for (bool changed = true; changed && sign != 0;) {
        changed = false;
        for (size_t k = 0; k + 1 < grass.size(); ++k) {
            Term x = leg_name(grass[k]), y = leg_name(grass[k + 1]);
            if (x == y) {
                sign = 0;
                break;
            }
            const char* sx = AtomValue(x);
            const char* sy = AtomValue(y);
            // The last character decides first: a name ending in 'C' goes before one ending in
            // 'c', whatever the rest of the names. Other pairs fall back to strcmp order. An empty
            // name gives 0 here.
            char cx = *sx ? sx[std::strlen(sx) - 1] : 0, cy = *sy ? sy[std::strlen(sy) - 1] : 0;
            bool swap;
            if (cx == 'c' && cy == 'C')
                swap = true;
            else if (cx == 'C' && cy == 'c')
                swap = false;
            else
                swap = std::strcmp(sx, sy) > 0;
            if (swap) {
                std::swap(grass[k], grass[k + 1]);
                sign = -sign;
                changed = true;
            }
        }
    }
    rest = grass;
    rest.insert(rest.end(), others.begin(), others.end());
    return sign;
}

bool is_fermion_kind(Term entry)
{
    Term k = CompoundArg2(entry);
    return is_compound(k) && (CompoundName(k) == OPR_SPINOR || CompoundName(k) == OPR_SPINOR3);
}

// Antiparticles in the conjugate order. For two fermions D, C the
// conjugate of D-bar G C is C-bar G' D: C comes first, except where
// conjugate-spinor fields make the names decide. The List of former
// positions in the new order goes to *from; false without an antiparticle.
bool inv_prt(Term v, std::vector<int>* from, bool* fermion)
{
    std::vector<Leg> legs;
    int k = 0;
    for (Term l = a2_particles(v); l; l = ListTail(l))
        legs.push_back({ListFirst(l), ++k});
    // All legs are renamed before any ordering, since the sort orders below compare the new names.
    // A failure part way leaves the earlier legs already renamed.
    for (Leg& g : legs) {
        Term a = GetAtomProperty(leg_name(g), A_ANTI);
        if (!is_atom(a)) {
            std::printf("No antiparticle for %s.\n", AtomValue(leg_name(g)));
            return false;
        }
        set_leg_name(g, a);
    }
    *fermion = legs.size() >= 2 && is_fermion_kind(legs[0].entry);
    // When the first leg is a spinor, legs 1 and 2 are taken as the fermion pair. They are ordered
    // apart from the rest and stay at the front, because fix_spin looks for them there.
    std::vector<Leg> order;
    int sign;
    if (*fermion) {
        Leg d = legs[0], c = legs[1];
        std::vector<Leg> rest(legs.begin() + 2, legs.end());
        // x records that a conjugate-spinor form is involved: exactly one of the two is such a
        // field, or one is self-conjugate and has had its suffix toggled.
        bool x = is_field_kind(leg_name(d), 4) != is_field_kind(leg_name(c), 4);
        if (self_conjugate(leg_name(d))) {
            set_leg_name(d, toggle_cspinor(leg_name(d)));
            x = true;
        }
        if (self_conjugate(leg_name(c))) {
            set_leg_name(c, toggle_cspinor(leg_name(c)));
            x = true;
        }
        sign = order_rest(rest);
        // Two ways to write the same bilinear; the names pick one. Take "e" and a self-conjugate
        // "n" after renaming: n becomes "n.c", "e" sorts before it, so both toggle to "e.c" and
        // "n" and keep their places. With "n.c" first and "E" second the test fails and the pair
        // is exchanged.
        if (x && std::strcmp(AtomValue(leg_name(d)), AtomValue(leg_name(c))) < 0) {
            set_leg_name(d, toggle_cspinor(leg_name(d)));
            set_leg_name(c, toggle_cspinor(leg_name(c)));
            order = {d, c};
        } else {
            order = {c, d};
        }
        order.insert(order.end(), rest.begin(), rest.end());
    } else {
        order = legs;
        // Without a fermion pair all legs take part in the ghost and prtcmp ordering.
        sign = order_rest(order);
    }
    // An odd reordering of the ghosts changes the sign of the whole vertex, hence of each
    // monomial.
    if (sign < 0)
        for (Term m = a2_monomials(v); m; m = ListTail(m))
            negate_num(ListFirst(m));
    // The old list is taken out of the vertex first, so that it can be dropped while its entries
    // live on in the new list.
    Term old = ConsumeCompoundArg(v, 1);
    Term nl = 0;
    from->clear();
    for (const Leg& g : order) {
        nl = AppendLast(nl, g.entry);
        from->push_back(g.pos);
    }
    RemoveList(old);
    SetCompoundArg(v, 1, nl);
    return true;
}

// ---- the monomial steps --------------------------------------------------------------------

// Every momentum names its particle by the new position.
void fix_mom(Term v, const std::vector<int>& from)
{
    // This inverts the position list. With from = {3, 1, 2}, former leg 3 is now first, so to[3] =
    // 1, to[1] = 2 and to[2] = 3, and a momentum of leg 3 becomes one of leg 1. Slot 0 is unused
    // because positions start at 1.
    std::vector<int> to(from.size() + 1, 0);
    for (size_t k = 0; k < from.size(); ++k)
        to[from[k]] = static_cast<int>(k) + 1;
    for (Term m = a2_monomials(v); m; m = ListTail(m))
        for (Term s = a2m_structs(ListFirst(m)); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            if (!is_op(x, A_MOMENT, 2) || !is_integer(CompoundArg1(x)))
                continue;
            int n = IntegerValue(CompoundArg1(x));
            if (n >= 1 && n < static_cast<int>(to.size()))
                SetCompoundArg(x, 1, NewInteger(to[n]));
        }
}

// The Dirac part of G' = gamma0 G^+ gamma0 (fermions exchanged) or of the
// charge-conjugate chain (fermions in place): the product reversed, and
// the signs and projector flips of gamma, gamma5 and the projectors.
void fix_spin(Term v, bool exchanged)
{
    // The legs have changed places but still carry their old index numbers. Swapping the first
    // index of each ties the numbers to the position again: D(1), C(2) became C(2), D(1) and now
    // reads C(1), D(2), so a chain with indices [1, 2] has C as its row spinor.
    if (exchanged) {
        Term l1 = entry_indices(ListFirst(a2_particles(v)));
        Term l2 = entry_indices(ListFirst(ListTail(a2_particles(v))));
        if (l1 && l2) {
            Term a = ListFirst(l1);
            ChangeList(l1, ListFirst(l2));
            ChangeList(l2, a);
        }
    }
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        int g = 0, g5 = 0;
        Term pr = 0, gammas = 0;
        // The gammas are collected in the order in which they stand. The list refers to the
        // monomial's own structures, so the reversal acts on them, and dropping the list
        // afterwards leaves them in place.
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            if (is_special_named(x, A_GAMMA)) {
                ++g;
                gammas = AppendLast(gammas, x);
            } else if (is_special_named(x, A_GAMMA5)) {
                ++g5;
            } else if (is_special_named(x, A_GAMMAP) || is_special_named(x, A_GAMMAM)) {
                pr = x;
            }
        }
        if (exchanged)
            inv_gamma(gammas);
        RemoveList(gammas);
        // For fermions left in place, an odd chain without gamma5 changes sign, and so does an
        // even chain with one gamma5. A projector always flips: gamma^mu times one projector
        // becomes minus gamma^mu times the other.
        bool even = g % 2 == 0, negate, flip;
        if (!exchanged) {
            negate = (!even && g5 == 0) || (even && g5 == 1);
            flip = pr != 0;
        } else {
            // For exchanged fermions gamma0 anticommutes with gamma5, so gamma5 alone changes sign
            // and a projector alone flips. With one gamma, moving the projector back through it
            // undoes the flip, so an odd chain keeps both sign and projector.
            negate = even && g5 == 1;
            flip = pr != 0 && even;
        }
        if (negate)
            negate_num(m);
        if (flip)
            SetCompoundArg(pr, 1, CompoundArg1(pr) == A_GAMMAP ? A_GAMMAM : A_GAMMAP);
    }
}

// (lambda^a)_ij* = (lambda^a)_ji.
void fix_color_lambda(Term v)
{
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml))
        for (Term s = a2m_structs(ListFirst(ml)); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            Term il = struct_indices(x);
            if (color_kind(x) != A_COLOR_LAMBDA || ListLength(il) < 2)
                continue;
            // The first two indices are the matrix row and column: [1, 2, 3] becomes [2, 1, 3],
            // and the third index stays.
            Term a = ListFirst(il);
            ChangeList(il, ListFirst(ListTail(il)));
            ChangeList(ListTail(il), a);
        }
}

// Index numbers in the order of the new particle list, then the summed
// indices in order of appearance.
void fix_ind_order(Term v)
{
    // One map serves the whole vertex: an index's place in this list, plus one, is its new number.
    // It is completed before anything is rewritten, because old and new numbers overlap.
    std::vector<int> seen;
    auto note = [&](Term il) {
        for (Term i = il; i; i = ListTail(i)) {
            Term x = ListFirst(i);
            if (!is_integer(x))
                continue;
            int n = IntegerValue(x);
            bool known = false;
            for (int s : seen)
                known = known || s == n;
            if (!known)
                seen.push_back(n);
        }
    };
    // The particles must be noted before the structures, so that their slots get the lowest
    // numbers. Legs now carrying 3, 4, 1, 2 are renumbered 1, 2, 3, 4, and summed indices follow
    // from 5.
    for (Term l = a2_particles(v); l; l = ListTail(l))
        note(entry_indices(ListFirst(l)));
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml))
        for (Term s = a2m_structs(ListFirst(ml)); s; s = ListTail(s))
            note(struct_indices(ListFirst(s)));
    auto renumber = [&](Term il) {
        for (Term i = il; i; i = ListTail(i)) {
            Term x = ListFirst(i);
            if (!is_integer(x))
                continue;
            for (size_t k = 0; k < seen.size(); ++k)
                if (seen[k] == IntegerValue(x)) {
                    ChangeList(i, NewInteger(static_cast<int>(k) + 1));
                    break;
                }
        }
    };
    for (Term l = a2_particles(v); l; l = ListTail(l))
        renumber(entry_indices(ListFirst(l)));
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml))
        for (Term s = a2m_structs(ListFirst(ml)); s; s = ListTail(s))
            renumber(struct_indices(ListFirst(s)));
}

// f and eps in ascending index order (odd permutations negate), eps and
// eps-bar exchanged.
void fix_color_f(Term v)
{
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        int sign = 1;
        for (Term s = a2m_structs(m); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            Term kind = color_kind(x);
            if (kind != A_COLOR_F && kind != A_COLOR_EPS)
                continue;
            // The signs of all such structures in the monomial multiply, so two odd permutations
            // cancel.
            sign *= f_symm_factor(struct_indices(x));
            if (kind == A_COLOR_EPS)
                SetCompoundArg(x, 1, inv_color_eps(CompoundArg1(x)));
        }
        if (sign < 0)
            negate_num(m);
    }
}

// Complex conjugation: i -> -i, each incoming momentum (from -i d)
// changes sign, and so does each f_SU3, which stands for -i f^abc.
void fix_i(Term v)
{
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        bool has_i = false;
        for (Term p = a2m_params(m); p; p = ListTail(p))
            has_i = has_i || CompoundArg1(ListFirst(p)) == A_I;
        int flips = 0;
        for (Term s = a2m_structs(m); s; s = ListTail(s))
            flips += is_op(ListFirst(s), A_MOMENT, 2) || color_kind(ListFirst(s)) == A_COLOR_F;
        if (has_i != (flips % 2 == 1))
            negate_num(m);
    }
}

// p2 = -p1 on a two-point vertex.
void fix_mom_2(Term v)
{
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml))
        for (Term s = a2m_structs(ListFirst(ml)); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            if (is_op(x, A_MOMENT, 2) && is_integer(CompoundArg1(x)) && IntegerValue(CompoundArg1(x)) == 2) {
                // The sign changes once per replaced momentum: 3*p2 becomes -3*p1, but p2*p2
                // becomes +p1*p1.
                SetCompoundArg(x, 1, NewInteger(1));
                negate_num(ListFirst(ml));
            }
        }
}

void sort_structs(Term m) { SetCompoundArg(m, 3, SortedList(ConsumeCompoundArg(m, 3), sp_cmp)); }

// The summed indices (above the K particle slots) renumbered K+1, K+2, ...
// in order of appearance, as the normal form has them; false when they
// already are.
bool renumber_internal(Term m, int slots)
{
    // With 4 particle slots and summed indices appearing as 6, 5, 6, the list is {6, 5}. That is
    // not 5, 6, so 6 becomes 5 and 5 becomes 6.
    std::vector<int> seen;
    for (Term s = a2m_structs(m); s; s = ListTail(s))
        for (Term i = struct_indices(ListFirst(s)); i; i = ListTail(i)) {
            Term x = ListFirst(i);
            if (!is_integer(x) || IntegerValue(x) <= slots)
                continue;
            bool known = false;
            for (int n : seen)
                known = known || n == IntegerValue(x);
            if (!known)
                seen.push_back(IntegerValue(x));
        }
    bool dense = true;
    for (size_t k = 0; k < seen.size(); ++k)
        dense = dense && seen[k] == slots + 1 + static_cast<int>(k);
    if (dense)
        return false;
    // Each list position is visited once and looked up by its old number, so an index that has
    // just been rewritten is not mapped again.
    for (Term s = a2m_structs(m); s; s = ListTail(s))
        for (Term i = struct_indices(ListFirst(s)); i; i = ListTail(i)) {
            Term x = ListFirst(i);
            if (!is_integer(x) || IntegerValue(x) <= slots)
                continue;
            for (size_t k = 0; k < seen.size(); ++k)
                if (seen[k] == IntegerValue(x)) {
                    ChangeList(i, NewInteger(slots + 1 + static_cast<int>(k)));
                    break;
                }
        }
    return true;
}

// Indices of f and eps ascending (odd permutations negate), of the
// symmetric d ascending without sign.
void colour_index_order(Term m)
{
    // Unlike fix_color_f, this leaves the names of eps and eps-bar alone. They have been exchanged
    // once already, and a second exchange would undo the conjugation.
    int sign = 1;
    for (Term s = a2m_structs(m); s; s = ListTail(s)) {
        Term x = ListFirst(s);
        Term kind = color_kind(x);
        if (kind == A_COLOR_F || kind == A_COLOR_EPS)
            sign *= f_symm_factor(struct_indices(x));
        else if (kind == A_COLOR_D)
            f_symm_factor(struct_indices(x));
    }
    if (sign < 0)
        negate_num(m);
}

// Structure order, then the normal form's canonical index orders, so that
// the conjugate merges with an equal vertex of the table: renumbered
// particle slots can leave d and the Lorentz epsilon out of order, and
// moved momenta the summed indices.
void fix_sp_ord(Term v)
{
    int slots = slot_count(a2_particles(v));
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        colour_index_order(m);
        epsv_symm(m);
        sort_structs(m);
        if (renumber_internal(m, slots)) {
            // New index numbers can upset the orders just established, so the deltas are
            // normalized and the same ordering steps are repeated. When nothing was renumbered the
            // first pass stands.
            alg2_norm_delta(a2_particles(v), m);
            colour_index_order(m);
            epsv_symm(m);
            sort_structs(m);
        }
    }
}

}  // namespace

bool alg2_hermconj(Term v)
{
    // The steps below work on the particle list and the monomials only, so what the monomials hold
    // in common has to be put back into them first.
    alg2_decommon_s(v);
    alg2_decommon_n(v);
    std::vector<int> from;
    bool fermion = false;
    if (!inv_prt(v, &from, &fermion))
        return false;
    fix_mom(v, from);
    // A leading leg that was not first before means that the two fermions were exchanged;
    // otherwise the chain is conjugated in place.
    if (fermion)
        fix_spin(v, from[0] != 1);
    fix_color_lambda(v);
    // This has to follow fix_spin, which moves index numbers between legs, and precede
    // fix_color_f, whose ascending order and sign depend on the new numbers.
    fix_ind_order(v);
    fix_color_f(v);
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml))
        alg2_norm_delta(a2_particles(v), ListFirst(ml));
    fix_i(v);
    if (from.size() == 2 && (!FAOutput || frcch))
        fix_mom_2(v);
    fix_sp_ord(v);
    return true;
}

namespace {

// Vertices AddHermConj and CheckHerm leave alone.
bool passed_over(Term v)
{
    // Three cases: a nonzero fourth argument, a common factor that is the integer 0, and a vertex
    // without monomials.
    Term cf = CompoundArgN(v, 2);
    return CompoundArgN(v, 4) != 0 || (is_integer(cf) && IntegerValue(cf) == 0) || !a2_monomials(v);
}

}  // namespace

Term alg2_add_hermconj(Term vertices)
{
    Term conj = 0;
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        if (passed_over(v) || !a2_particles(v))
            continue;
        if (!all_typed(a2_particles(v))) {
            InternalError("internal error he01\n");
            std::fflush(stdout);
            std::exit(1);
        }
        if (has_aux(a2_particles(v))) {
            ErrorInfo(353);
            std::printf("AddHermConj: can not process vertices with aux fields.\n");
            FreeAtomic(conj);
            FreeAtomic(vertices);
            return 0;
        }
        Term c = CopyTerm(v);
        if (!alg2_hermconj(c)) {
            FreeAtomic(c);
            FreeAtomic(conj);
            FreeAtomic(vertices);
            return 0;
        }
        conj = AppendLast(conj, c);
    }
    return ConcatList(vertices, conj);
}

// ---- CheckHerm ---------------------------------------------------------------------------------

int wrt_mono(Term m)
{
    // The count returned lets the report pad its columns. A factor 3/2 with e to the power 1 and g
    // to the power -2 prints as 3/2*e/g**2.
    int n = 0;
    Term f = a2m_factor(m);
    if (is_integer(f))
        n += std::printf("%d", IntegerValue(f));
    else if (is_compound(f))
        n += std::printf("%d/%d", a2_num(f), a2_den(f));
    for (Term p = a2m_params(m); p; p = ListTail(p)) {
        Term e = ListFirst(p);
        int pw = IntegerValue(CompoundArg2(e));
        n += std::printf("%s%s", pw > 0 ? "*" : "/", AtomValue(CompoundArg1(e)));
        if (std::abs(pw) > 1)
            n += std::printf("**%d", std::abs(pw));
    }
    for (Term s = a2m_structs(m); s; s = ListTail(s)) {
        Term x = ListFirst(s);
        std::string text = is_atom(x) ? AtomValue(x) : sWriteTermString(x);
        n += std::printf("*%s", text.c_str());
    }
    return n;
}

namespace {

constexpr int kReportColumn = 35;

// Text already at or past the column gets no blanks, so a long monomial pushes its row to the
// right instead of being cut.
void pad_to(int col)
{
    for (; col < kReportColumn; ++col)
        std::putchar(' ');
}

std::vector<Term> monomials_of(Term v)
{
    std::vector<Term> out;
    for (Term l = a2_monomials(v); l; l = ListTail(l))
        out.push_back(ListFirst(l));
    return out;
}

bool same_names(Term a, Term b, int* order)
{
    *order = 0;
    // The order is the strcmp result for the first pair that differs; it stays 0 when no pair
    // does. ProcHermiticity uses its sign to choose one side of a conjugate pair.
    for (; a && b; a = ListTail(a), b = ListTail(b)) {
        Term pa = CompoundArg1(ListFirst(a)), pb = CompoundArg1(ListFirst(b));
        if (pa != pb) {
            *order = std::strcmp(AtomValue(pa), AtomValue(pb));
            return false;
        }
    }
    return true;
}

// The comparison form: p2 = -p1 on two-point vertices (the structures
// put back in order: in FeynArts mode the table keeps p2), summed over the
// permutations of identical particles.
Term comparison_copy(Term v)
{
    Term c = CopyTerm(v);
    if (ListLength(a2_particles(c)) == 2) {
        fix_mom_2(c);
        fix_sp_ord(c);
    }
    alg2_symmetrize(c);
    return c;
}

void list_monomials(const char* title, const std::vector<Term>& ms)
{
    std::printf("%s\n", title);
    for (Term m : ms) {
        wrt_mono(m);
        std::printf("\n");
    }
}

// The lterm of a reported vertex; without one, the CheckHerm statement.
void print_place(SourcePlace p)
{
    if (p.file != 0)
        PrintPlace(p);
    else
        PrintInputPrefix();
}

// One line of a comparison: a monomial beside its match, or "(not found)"
// on the side that lacks it (left = 0: only the right one is there).
void print_pair(Term left, Term right)
{
    if (left) {
        std::printf("  ");
        pad_to(2 + wrt_mono(left));
    } else {
        std::printf("   (not found)     ");
        pad_to(19);
    }
    std::printf(" <->   ");
    if (right)
        wrt_mono(right);
    else
        std::printf("(not found)");
    std::printf("\n");
}

// The monomials of the right side that nothing on the left matched.
void print_unmatched(const std::vector<Term>& ms, const std::vector<bool>& matched)
{
    for (size_t j = 0; j < ms.size(); ++j)
        if (!matched[j])
            print_pair(0, ms[j]);
}

// V and its conjugate C against W, the table's vertex with C's particles.
void compare_conjugates(Term v, Term c, Term w)
{
    Term v2 = comparison_copy(v), w2 = comparison_copy(w), c2 = comparison_copy(c);
    std::vector<Term> vm = monomials_of(v2), wm = monomials_of(w2), cm = monomials_of(c2);
    std::vector<int> pos(cm.size(), 0);
    std::vector<bool> matched(wm.size(), false);
    bool consistent = true;
    for (size_t k = 0; k < cm.size(); ++k) {
        for (size_t j = 0; j < wm.size() && !pos[k]; ++j)
            if (EqualTerms(cm[k], wm[j])) {
                pos[k] = static_cast<int>(j) + 1;
                matched[j] = true;
            }
        consistent = consistent && pos[k];
    }
    for (bool x : matched)
        consistent = consistent && x;
    if (!consistent) {
        alg2_reduce(v2);
        alg2_reduce(w2);
        alg2_reduce(c2);
        SourcePlace pv = alg2_vertex_place(a2_particles(v)), pw = alg2_vertex_place(a2_particles(w));
        std::printf("\n\n\n");
        print_place(pv);
        std::printf("CheckHerm: inconsistent conjugate vertices:\n");
        if (pw.file != 0 && (pw.file != pv.file || pw.line != pv.line)) {
            PrintPlace(pw);
            std::printf("conjugate ");
            WriteVertex(a2_particles(w));
            std::printf("\n");
        }
        std::printf("\n");
        std::printf("    ");
        WriteVertex(a2_particles(v2));
        std::printf("                        ");
        WriteVertex(a2_particles(w2));
        std::printf("\n\n");
        auto found = [&](size_t k) { return k < pos.size() ? pos[k] : 0; };
        for (size_t k = 0; k < vm.size(); ++k)
            if (found(k))
                print_pair(vm[k], wm[found(k) - 1]);
        for (size_t k = 0; k < vm.size(); ++k)
            if (!found(k))
                print_pair(vm[k], 0);
        print_unmatched(wm, matched);
        if (verb_herm) {
            list_monomials("Mononials of original vertex:", vm);
            list_monomials("\nMononials of generated conjugate vertex:", cm);
            list_monomials("\nMononials of found conjugate vertex:", wm);
            std::printf("\n");
        }
        std::printf("\n");
    }
    FreeAtomic(v2);
    FreeAtomic(w2);
    FreeAtomic(c2);
}

// A vertex whose particles are their own conjugates must equal its
// conjugate C, monomial for monomial.
void check_self_conjugate(Term v, Term c)
{
    Term v2 = comparison_copy(v), c2 = comparison_copy(c);
    std::vector<Term> vm = monomials_of(v2), cm = monomials_of(c2);
    std::vector<bool> v_found(vm.size(), false), c_found(cm.size(), false);
    for (size_t k = 0; k < vm.size(); ++k)
        for (size_t j = 0; j < cm.size() && !v_found[k]; ++j)
            if (!c_found[j] && EqualTerms(vm[k], cm[j]))
                v_found[k] = c_found[j] = true;
    bool equal = true;
    for (bool x : v_found)
        equal = equal && x;
    for (bool x : c_found)
        equal = equal && x;
    if (!equal) {
        // Each monomial the other side lacks, beside the one with the same
        // parameters and structures (a differing factor), if there is one.
        std::vector<int> partner(vm.size(), -1);
        std::vector<bool> taken = c_found;
        for (size_t k = 0; k < vm.size(); ++k)
            for (size_t j = 0; j < cm.size() && !v_found[k] && partner[k] < 0; ++j)
                if (!taken[j] && EqualTerms(a2m_params(vm[k]), a2m_params(cm[j])) &&
                    EqualTerms(a2m_structs(vm[k]), a2m_structs(cm[j]))) {
                    partner[k] = static_cast<int>(j);
                    taken[j] = true;
                }
        alg2_reduce(v2);
        alg2_reduce(c2);
        std::printf("\n\n\n");
        print_place(alg2_vertex_place(a2_particles(v)));
        std::printf("CheckHerm: vertex ");
        WriteVertex(a2_particles(v2));
        std::printf(" is its own conjugate, but its monomials differ from the conjugate ones:\n\n");
        std::printf("    vertex");
        pad_to(10);
        std::printf("       conjugate\n\n");
        for (size_t k = 0; k < vm.size(); ++k)
            if (!v_found[k])
                print_pair(vm[k], partner[k] >= 0 ? cm[partner[k]] : 0);
        print_unmatched(cm, taken);
        std::printf("\n");
    }
    FreeAtomic(v2);
    FreeAtomic(c2);
}

// Whether each particle is typed and neither auxiliary nor a tensor
// companion, looked up once per particle for the whole check.
using ParticleOk = std::unordered_map<Term, bool>;

bool checked(Term v, ParticleOk& known)
{
    Term parts = a2_particles(v);
    if (passed_over(v))
        return false;
    if (ListLength(parts) > 4 && !TexOutput)
        return false;
    for (Term l = parts; l; l = ListTail(l)) {
        Term p = CompoundArg1(ListFirst(l));
        auto [it, fresh] = known.try_emplace(p, false);
        if (fresh)
            it->second = is_compound(GetAtomProperty(p, PROP_TYPE)) && !is_aux_record(p) && !is_field_kind(p, 5);
        if (!it->second)
            return false;
    }
    return true;
}

}  // namespace

Term ProcHermiticity(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    frcch = 1;
    // The check only reads the reduced table: each vertex's conjugate is
    // built on a copy, and its partner found through the table's index of
    // particle lists (each list is there once) instead of a scan.
    Term table = table_vert_list();
    std::vector<Term> vs;
    for (Term l = table; l; l = ListTail(l))
        vs.push_back(ListFirst(l));
    RemoveList(table);
    // The conjugate's particles (names, order and index numbers) follow
    // from the vertex's particles alone: they are found by conjugating a
    // shell vertex without monomials, and the whole conjugate is built only
    // where it is compared, once for each pair.
    Term shell = MakeCompound(A_ALG2, 5);
    ParticleOk known;
    for (Term v : vs) {
        if (!checked(v, known))
            continue;
        FreeAtomic(ConsumeCompoundArg(shell, 1));
        SetCompoundArg(shell, 1, CopyTerm(a2_particles(v)));
        if (!alg2_hermconj(shell))
            break;
        Term cp = a2_particles(shell);
        int order = 0;
        bool self = same_names(a2_particles(v), cp, &order);
        Term w = self ? 0 : lagr_hash_find(cp);
        if (!self && !w) {
            print_place(alg2_vertex_place(a2_particles(v)));
            std::printf("CheckHerm: vertex ");
            WriteVertex(a2_particles(v));
            std::printf(": conjugate ");
            WriteVertex(cp);
            std::printf(" not found.\n");
        } else if (self || order >= 0) {
            Term c = CopyTerm(v);
            if (!alg2_hermconj(c)) {
                FreeAtomic(c);
                break;
            }
            if (self)
                check_self_conjugate(v, c);
            else if (!EqualTerms(c, w))
                compare_conjugates(v, c, w);
            FreeAtomic(c);
        }
    }
    FreeAtomic(shell);
    frcch = 0;
    return 0;
}
