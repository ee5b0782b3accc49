// Index labelling and contraction, arrays with element selection and
// summation, Kronecker-delta elimination, and the conversion of a level-1
// expression back into an expression term.
#include "alg1/alg1.h"
#include "alg1/monomial.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {


// Same kind of index element, same representation, same array length.
bool same_index_kind(Term a, Term b)
{
    // The label in argument 2 takes no part, so two elements of the same kind match whatever they
    // are called.
    if (CompoundFunctor(a) != CompoundFunctor(b) || !EqualTerms(CompoundArg1(a), CompoundArg1(b)))
        return false;
    return CompoundArity(a) < 3 || EqualTerms(CompoundArgN(a, 3), CompoundArgN(b, 3));
}

// The vector shares the list's elements rather than copying them, so a write through it changes
// the original term. An empty list gives an empty vector.
std::vector<Term> to_vector(Term l)
{
    std::vector<Term> v;
    for (; l; l = ListTail(l))
        v.push_back(ListFirst(l));
    return v;
}

Term factor_to_expr(Term f);

// Messages "... '<object>' ...": a symbol by its name, an array or an
// embedded expression in expression form.
void object_msg(const char* before, Term factor, const char* after)
{
    Term kind = CompoundName(factor);
    if (kind != OPR_WILD && kind != A_ALG1) {
        alg1_term_msg(before, CompoundArg2(factor), after);
        return;
    }
    Term shown;
    if (kind == A_ALG1) {
        // Alg1ToExpr frees what it is given, so it gets a copy and the factor stays intact for the
        // caller.
        shown = Alg1ToExpr(CopyTerm(CompoundArg2(factor)));
    } else {
        // The wrapper has an empty index list, which makes factor_to_expr print the bare elements
        // without a caret and label. It also gives the outer form that factor_to_expr expects,
        // since here only the elements are wanted.
        Term bare = MakeCompound2(OPR_WILD, 0, CopyTerm(CompoundArg2(factor)));
        shown = factor_to_expr(bare);
        FreeAtomic(bare);
    }
    alg1_term_msg(before, shown, after);
    FreeAtomic(shown);
}

// Callers depend on this not returning: they go straight on to use the cell or factor whose
// absence brought them here.
[[noreturn]] void internal_error(const char* text)
{
    InternalError("%s\n", text);
    alg1_fail();
}

}  // namespace

// ---- relabelling -----------------------------------------------------------------

namespace {

// Rewrites labels in place throughout an expression. The explicit map wins; with fresh_others set,
// each remaining Label gets a new one, remembered in fresh so that both ends of a contraction
// still agree. With map {A to B}, the Labels A, C, C become B, N, N.
struct Relabel {
    std::vector<std::pair<Term, Term>> map;
    bool fresh_others;
    std::unordered_map<Term, Term> fresh;

    Term get(Term l)
    {
        // The result is not looked up again, so a map holding both a to b and b to a swaps the
        // two.
        for (const auto& [from, to] : map)
            if (from == l)
                return to;
        // Written names and omitted indices are not Labels and pass through unchanged unless the
        // map lists them.
        if (!fresh_others || !is_label(l))
            return l;
        auto it = fresh.find(l);
        if (it != fresh.end())
            return it->second;
        Term n = NewLabel();
        fresh.emplace(l, n);
        return n;
    }
    void indices(Term l)
    {
        for (; l; l = ListTail(l)) {
            Term e = ListFirst(l);
            SetCompoundArg(e, 2, get(label_of(e)));
        }
    }
    void factors(Term l)
    {
        for (; l; l = ListTail(l)) {
            Term f = ListFirst(l);
            indices(CompoundArg1(f));
            // Argument 2 depends on the kind of factor: a list of element expressions for an
            // array, a single expression for an embedded one. Both are entered, since their labels
            // have to follow those of the enclosing factor.
            if (CompoundName(f) == OPR_WILD) {
                for (Term e = CompoundArg2(f); e; e = ListTail(e))
                    expr(ListFirst(e));
            } else if (CompoundName(f) == A_ALG1) {
                expr(CompoundArg2(f));
            }
        }
    }
    void expr(Term e)
    {
        // The free list holds its own copies of the index elements, so it must be relabelled along
        // with the factors or the two would drift apart.
        indices(CompoundArg2(e));
        for (Term l = CompoundArg1(e); l; l = ListTail(l)) {
            factors(mfactors(ListFirst(l)));
            factors(mdens(ListFirst(l)));
        }
    }
};

}  // namespace

void alg1_relabel(Term expr, const std::vector<std::pair<Term, Term>>& map, bool fresh_others)
{
    Relabel r{map, fresh_others, {}};
    r.expr(expr);
}

// Unlike alg1_relabel, this replaces the atom wherever it occurs in the term, not just in the
// label position of index elements. It works in place, and a replaced argument is not entered
// again.
void rename_ind(Term t, Term old_label, Term new_label)
{
    if (is_compound(t)) {
        for (int i = 1, n = CompoundArity(t); i <= n; ++i) {
            Term a = CompoundArgN(t, i);
            if (a == old_label)
                SetCompoundArg(t, i, new_label);
            else
                rename_ind(a, old_label, new_label);
        }
    } else if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l)) {
            if (ListFirst(l) == old_label)
                ChangeList(l, new_label);
            else
                rename_ind(ListFirst(l), old_label, new_label);
        }
    }
}

// ---- index assignment ---------------------------------------------------------------

namespace {

// e is the element inside the monomial itself, so setting its label through this record labels the
// factor. The factor number lets contract tell whether two elements belong to one object.
struct SeqElem {
    Term e;
    int factor;
};

// Numeric indices become fresh labels bound to their values; the other
// index elements of the monomial in factor order.
std::vector<SeqElem> index_sequence(Term m, Alg1List& bindings)
{
    std::vector<SeqElem> seq;
    int fi = 0;
    for (Term f = mfactors(m); f; f = ListTail(f), ++fi) {
        Term factor = ListFirst(f);
        for (Term l = CompoundArg1(factor); l; l = ListTail(l)) {
            Term e = ListFirst(l);
            Term lab = label_of(e);
            if (!is_integer(lab)) {
                seq.push_back({e, fi});
                continue;
            }
            if (!is_array_index(e)) {
                ErrorInfo(5201);
                object_msg("index of '", factor, "' can not be number.\n");
                alg1_fail();
            }
            // Positions count from 1: an index of length 3 accepts 1, 2 and 3.
            int k = IntegerValue(lab);
            if (k < 1 || k > array_length(e)) {
                ErrorInfo(5202);
                object_msg("index of '", factor, "' out of range.\n");
                alg1_fail();
            }
            // The element is left out of seq, so it is neither contracted nor reported as free. A
            // written 2 becomes a fresh L with the binding L = 2, which alg1_exp_wild later uses
            // to pick the element.
            Term L = NewLabel();
            SetCompoundArg(e, 2, L);
            bindings.add(MakeCompound2(OPR_EQSIGN, L, NewInteger(k)));
        }
    }
    return seq;
}

// Pairs the indices of one monomial; returns its free index elements.
std::vector<Term> contract(std::vector<SeqElem>& seq)
{
    std::vector<Term> free;
    const size_t n = seq.size();
    for (size_t i = 0; i < n; ++i) {
        Term x = seq[i].e;
        Term lab = label_of(x);
        // A Label here means the element needs no pairing, usually because an earlier element of
        // this loop has already taken it as its partner.
        if (is_label(lab))
            continue;
        size_t j = i + 1;
        // With two factors of two omitted indices each, all of one group, elements 0 and 1 both
        // start looking at 2. Element 0 takes 2; element 1 then finds 2 labelled, which no longer
        // equals 0, and takes 3.
        if (lab == 0)  // an omitted index never contracts within its own object
            while (j < n && seq[j].factor == seq[i].factor)
                ++j;
        bool found = false;
        for (; j < n; ++j) {
            Term y = seq[j].e;
            if (label_of(y) != lab)
                continue;
            if (equal_groups(x, y)) {
                Term L = NewLabel();
                SetCompoundArg(x, 2, L);
                SetCompoundArg(y, 2, L);
                found = true;
                break;
            }
            // Using one name for two groups is an error, while an omitted index just moves on to
            // the next candidate.
            if (lab != 0) {
                ErrorInfo(5203);
                std::printf(" index %s refers to different groups\n", AtomValue(lab));
                alg1_fail();
            }
        }
        if (!found) {
            // An unpaired omitted index gets a Label of its own. An unpaired written name is kept,
            // because match_free compares names across monomials and array elements.
            if (lab == 0)
                SetCompoundArg(x, 2, NewLabel());
            free.push_back(x);
        }
    }
    return free;
}

// Index elements of `other` matched to those of `first`: a written name to
// the same name, a Label to the first untaken Label of equal kind. Returns
// false when some element has no partner; a name of another kind is the
// misused-index error with the given code.
bool match_free(const std::vector<Term>& first, const std::vector<Term>& other, std::vector<Term>& partner,
                int misused_code)
{
    // Marks partners already used, so that two free indices of equal kind are matched to different
    // elements, in order of appearance.
    std::vector<bool> taken(other.size(), false);
    partner.clear();
    for (Term f : first) {
        Term lf = label_of(f);
        size_t k = 0;
        for (; k < other.size(); ++k) {
            if (taken[k])
                continue;
            Term lo = label_of(other[k]);
            if (is_label(lf)) {
                if (is_label(lo) && same_index_kind(f, other[k]))
                    break;
            } else if (lo == lf) {
                // A name must stand for the same kind everywhere, so a mismatch stops with an
                // error instead of trying further elements.
                if (!same_index_kind(f, other[k])) {
                    ErrorInfo(misused_code);
                    std::printf(" misused index '%s'\n", AtomValue(lf));
                    alg1_fail();
                }
                break;
            }
        }
        // partner is only partly filled on this path and must not be used.
        if (k == other.size())
            return false;
        taken[k] = true;
        partner.push_back(other[k]);
    }
    return true;
}

}  // namespace

// Gives every index its label: numbers become bindings, pairs within a monomial share a Label, and
// the free indices of later monomials take the labels of the first one's. The free list and the
// bindings are handed back as new lists.
void SetInd1(Term monomials, Term* free, Term* bindings)
{
    Alg1List bind;
    std::vector<Term> first, partner;
    bool have_first = false;
    for (Term l = monomials; l; l = ListTail(l)) {
        std::vector<SeqElem> seq = index_sequence(ListFirst(l), bind);
        std::vector<Term> mfree = contract(seq);
        if (!have_first) {
            first = mfree;
            have_first = true;
            continue;
        }
        // The sizes are compared first because match_free checks only that each element of first
        // finds a partner; extra free indices in the other monomial would go unnoticed.
        if (mfree.size() != first.size() || !match_free(first, mfree, partner, 5204)) {
            ErrorInfo(5205);
            std::printf("terms in expression have different indices.\n");
            alg1_fail();
        }
        // Free indices without a written name got a different Label in each monomial. After this
        // step one label names the same free index in the whole sum, which is what the later
        // substitutions search for.
        for (size_t k = 0; k < first.size(); ++k)
            SetCompoundArg(partner[k], 2, label_of(first[k]));
    }
    Alg1List fl;
    // The elements in first still belong to the first monomial, so the free list needs copies.
    for (Term e : first)
        fl.add(CopyTerm(e));
    *free = fl.head;
    *bindings = bind.head;
}

// ---- arrays ------------------------------------------------------------------------

namespace {

Term zero_placeholder(Term free_list)
{
    // Names stay, so that {A^mu, 0} matches its elements by name.
    Term fl = CopyTerm(free_list);
    // The fresh Labels are set before the list is copied for the result, so the factor and the
    // free list of the placeholder agree with each other but share no Label with the element they
    // were modelled on.
    for (Term l = fl; l; l = ListTail(l))
        if (is_label(label_of(ListFirst(l))))
            SetCompoundArg(ListFirst(l), 2, NewLabel());
    // An array factor whose element list is 0 stands for zero while still carrying indices.
    // sub_ind_wild, alg1_fix_wild and factor_to_expr each test for it.
    Term factor = MakeCompound2(OPR_WILD, fl, 0);
    Term m = alg1_mterm(1, 1, MakeList1(factor), 0);
    return MakeCompound2(A_ALG1, MakeList1(m), CopyTerm(fl));
}

}  // namespace

// Converts the elements of an array to level-1 expressions with matching free lists and returns
// them. indices receives the shared free indices with labels cleared, followed by the array's own
// index; written names are put in front of those already in written.
Term alg1_mk_wild(Term array, Term* indices, Term* written)
{
    Term arg = CompoundArg1(array);
    if (!is_compound(arg)) {
        ErrorInfo(5206);
        std::printf("bad expression in array\n");
        alg1_fail();
    }
    Term repr = 0;
    Term body = arg;
    // A two-argument OPR_SECO term holds the elements first and a representation second. Without
    // it, the representation is built from the component count n below.
    if (CompoundName(arg) == OPR_SECO && CompoundArity(arg) == 2) {
        repr = SpecToRepr(CompoundArg2(arg));
        if (repr == 0)
            alg1_fail();
        body = CompoundArg1(arg);
    }
    Term elems = CommaToList(CopyTerm(body));
    int n = ListLength(elems);
    if (n == 1) {
        ErrorInfo(5207);
        std::printf("1 component in array\n");
        alg1_fail();
    }
    if (repr == 0)
        repr = MakeCompound2(OPR_WILD, NewInteger(n), NewInteger(n));

    for (Term l = elems; l; l = ListTail(l)) {
        Term e = ExprTo1(ListFirst(l));
        ChangeList(l, e);
        if (e == 0)  // an expansion at the top of the stack reported its error
            alg1_fail();
    }

    // Zeros among elements with free indices become placeholders of the
    // same index structure, up to the first non-zero element without any.
    Term first_free = 0;
    // Takes the first non-empty free list as the model for placeholders. It stays 0 when no
    // element has free indices, and then plain zeros are left alone.
    for (Term l = elems; l && !first_free; l = ListTail(l))
        first_free = CompoundArg2(ListFirst(l));
    if (first_free) {
        for (Term l = elems; l; l = ListTail(l)) {
            Term e = ListFirst(l);
            if (CompoundArg2(e) != 0)
                continue;
            // Such an element has terms but no indices, so the size check below is bound to reject
            // the array. In {0, A^mu, 1} the first element becomes a placeholder and the 1 ends
            // the loop.
            if (CompoundArg1(e) != 0)
                break;
            ChangeList(l, zero_placeholder(first_free));
            FreeAtomic(e);
        }
    }

    std::vector<Term> f0 = to_vector(CompoundArg2(ListFirst(elems)));
    std::vector<Term> partner;
    for (Term l = ListTail(elems); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        std::vector<Term> fe = to_vector(CompoundArg2(e));
        if (fe.size() != f0.size()) {
            ErrorInfo(5208);
            std::printf("expressions in array have different indices.\n");
            alg1_fail();
        }
        if (!match_free(f0, fe, partner, 5209)) {
            ErrorInfo(5210);
            std::printf("expressions in array  have different indices.\n");
            alg1_fail();
        }
        // The element's free list in the first element's order.
        Term old = CompoundArg2(e);
        // Sizes are equal and each partner is taken once, so the new list holds exactly the old
        // elements in another order. RemoveList can therefore drop the old cells without losing an
        // element.
        Alg1List nl;
        for (Term p : partner)
            nl.add(p);
        RemoveList(old);
        SetCompoundArg(e, 2, nl.head);
    }

    Alg1List il;
    Alg1List names;
    for (Term f : f0) {
        Term c = CopyTerm(f);
        // The label is cleared so that the index counts as omitted until the factor's own indices
        // are assigned. The name, if there was one, goes out through written.
        SetCompoundArg(c, 2, 0);
        il.add(c);
        if (is_atom(label_of(f)))
            names.add(label_of(f));
    }
    // The array's own index comes last. alg1_fix_wild drops the last index, and sub_ind_wild takes
    // the last position to mean a choice of element, so this order must hold.
    il.add(MakeCompound3(OPR_WILD, repr, 0, NewInteger(n)));
    *indices = il.head;
    if (names.head) {
        ConcatList(names.tail, *written);
        *written = names.head;
    }
    return elems;
}

// Makes the free labels inside each array element equal to the labels on the array factor. Fixing
// an index later relies on this, since sub_ind_wild looks inside the elements for the label it
// read from the factor. The factor's labels must already be assigned.
Term alg1_fix_wild(Term expr)
{
    for (Term l = CompoundArg1(expr); l; l = ListTail(l))
        for (Term f = mfactors(ListFirst(l)); f; f = ListTail(f)) {
            Term factor = ListFirst(f);
            if (CompoundName(factor) != OPR_WILD || CompoundArg2(factor) == 0)
                continue;
            std::vector<Term> inds = to_vector(CompoundArg1(factor));
            // The last index selects the element and so has no counterpart inside the elements.
            inds.pop_back();
            // Element labels follow the factor's, position by position; their
            // inner labels are renamed apart (one renaming for the factor, its
            // elements being alternatives), so that copies of one array made by
            // a product never share a contraction.
            Relabel r{{}, true, {}};
            for (Term e = CompoundArg2(factor); e; e = ListTail(e)) {
                Term el = ListFirst(e);
                if (ListLength(CompoundArg2(el)) != static_cast<int>(inds.size()))
                    internal_error("Internal error a1fw");
                // Only the explicit pairs are reset for each element; the fresh labels stay shared
                // across the whole factor.
                r.map.clear();
                Term p = CompoundArg2(el);
                for (size_t k = 0; k < inds.size(); ++k, p = ListTail(p))
                    r.map.emplace_back(label_of(ListFirst(p)), label_of(inds[k]));
                r.expr(el);
            }
        }
    return expr;
}

// ---- splicing expressions into monomials ------------------------------------------

namespace {

// Appends the factors of a list that is being consumed (cells freed).
void move_all(Alg1List& to, Term l)
{
    // The factors themselves pass to the target list; only the old cells are released.
    for (Term p = l; p; p = ListTail(p))
        to.add(ListFirst(p));
    RemoveList(l);
}

// Positions count from 1 and both ends are included. A range such as 1 to 0, which arises when the
// first factor is replaced, copies nothing.
void copy_range(Alg1List& to, Term l, int from, int upto)
{
    int k = 1;
    for (Term p = l; p && k <= upto; p = ListTail(p), ++k)
        if (k >= from)
            to.add(CopyTerm(ListFirst(p)));
}

}  // namespace

// Replaces the factor at position by expr and multiplies out. The new factors go where the old one
// stood, so the order is kept. With m = 2*a*X*b, position 2 and expr = c + 3*d, the result is
// 2*a*c*b and 6*a*d*b. expr is consumed while m stays with the caller; an expr without monomials
// returns an empty list, so the term vanishes.
Term mk_sub1(Term m, int position, Term expr)
{
    Alg1List out;
    int nf = ListLength(mfactors(m));
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term em = ListFirst(l);
        Alg1List f;
        copy_range(f, mfactors(m), 1, position - 1);
        move_all(f, ConsumeCompoundArg(em, 3));
        copy_range(f, mfactors(m), position + 1, nf);
        Term d = ConcatList(CopyTerm(mdens(m)), ConsumeCompoundArg(em, 4));
        long long num, den;
        alg1_coef(mnum(m), mden(m), mnum(em), mden(em), &num, &den);
        out.add(alg1_mterm(num, den, f.head, d));
    }
    FreeAtomic(expr);
    return out.head;
}

namespace {

// Two factors (p1 < p2) replaced at once, all pairs of the two
// expressions' monomials, the first's in the outer loop. A monomial of
// e1 or e2 gives its own factors to the last pair it is in; with take_m
// the last pair takes m's other factors too (the caller frees m's
// remains). Copying every factor anew was most of an array sum's cost.
Term mk_sub2(Term m, int p1, Term e1, int p2, Term e2, bool take_m)
{
    Alg1List out;
    int nf = ListLength(mfactors(m));
    // Factors from..upto of l, copied or (take) moved out of their cells.
    auto own = [](Alg1List& to, Term l, int from, int upto, bool take) {
        if (!take) {
            copy_range(to, l, from, upto);
            return;
        }
        int k = 1;
        for (Term p = l; p && k <= upto; p = ListTail(p), ++k)
            if (k >= from) {
                // Emptying the cell keeps the moved factor from being freed with m. The cell
                // itself stays, so positions in m do not shift.
                to.add(ListFirst(p));
                ChangeList(p, 0);
            }
    };
    for (Term a = CompoundArg1(e1); a; a = ListTail(a))
        for (Term b = CompoundArg1(e2); b; b = ListTail(b)) {
            Term ma = ListFirst(a), mb = ListFirst(b);
            // A monomial of e1 meets every b, so its last pair is at the end of the inner loop;
            // one of e2 meets every a, so its last pair is in the last outer pass. With two and
            // three monomials, a1 gives up its factors at (a1, b3) and b1 at (a2, b1).
            bool last_a = ListTail(b) == 0, last_b = ListTail(a) == 0;
            bool last_m = take_m && last_a && last_b;
            Alg1List f;
            own(f, mfactors(m), 1, p1 - 1, last_m);
            if (last_a)
                f.append(ConsumeCompoundArg(ma, 3));
            else
                copy_range(f, mfactors(ma), 1, ListLength(mfactors(ma)));
            own(f, mfactors(m), p1 + 1, p2 - 1, last_m);
            if (last_b)
                f.append(ConsumeCompoundArg(mb, 3));
            else
                copy_range(f, mfactors(mb), 1, ListLength(mfactors(mb)));
            own(f, mfactors(m), p2 + 1, nf, last_m);
            Term da = last_a ? ConsumeCompoundArg(ma, 4) : CopyTerm(mdens(ma));
            Term db = last_b ? ConsumeCompoundArg(mb, 4) : CopyTerm(mdens(mb));
            Term dm = last_m ? ConsumeCompoundArg(m, 4) : CopyTerm(mdens(m));
            Term d = ConcatList(dm, ConcatList(da, db));
            long long n1, d1, num, den;
            // The coefficients stay readable after the factors are moved, since only arguments 3
            // and 4 are taken out. They are combined in two steps, m with ma and then with mb.
            alg1_coef(mnum(m), mden(m), mnum(ma), mden(ma), &n1, &d1);
            alg1_coef(n1, d1, mnum(mb), mden(mb), &num, &den);
            out.add(alg1_mterm(num, den, f.head, d));
        }
    FreeAtomic(e1);
    FreeAtomic(e2);
    return out.head;
}

// The free list is a copy of the factor's indices in the same order, so the expression can stand
// as an element or be substituted by mk_sub1. The factor itself becomes part of the result.
Term one_factor_expr(Term factor)
{
    Term m = alg1_mterm(1, 1, MakeList1(factor), 0);
    return MakeCompound2(A_ALG1, MakeList1(m), CopyTerm(CompoundArg1(factor)));
}

// 1-based position of the label among an index list, or 0.
int label_position(Term indices, Term L)
{
    int k = 1;
    for (Term l = indices; l; l = ListTail(l), ++k)
        if (label_of(ListFirst(l)) == L)
            return k;
    return 0;
}

Term sub_ind_alg(Term expr, Term L, int k);

// The value of an array factor with the index at position p fixed to k:
// an element, or the factor reduced by that index.
Term sub_ind_wild(Term factor, int p, int k)
{
    Term elems = CompoundArg2(factor);
    int count = ListLength(CompoundArg1(factor));
    // The last index is the array's own, so fixing it to k picks the k-th element. The copy
    // already has the remaining indices as its free list.
    if (elems != 0 && p == count)
        return CopyTerm(ListNth(elems, k));
    // A placeholder that loses its last remaining index becomes plain zero, an expression without
    // monomials. With more indices left it goes on below and stays a placeholder.
    if (elems == 0 && count == 1)
        return MakeCompound2(A_ALG1, 0, 0);
    Term red = CopyTerm(factor);
    Term cell = ListNthList(CompoundArg1(red), p);
    // The label is read before the cell is cut from the list, because it is needed to find the
    // same index inside every element.
    Term L = label_of(ListFirst(cell));
    SetCompoundArg(red, 1, CutFromList(CompoundArg1(red), cell));
    // Recursion into the elements: {{a,b},{c,d}} with its inner index fixed to 2 becomes {b,d}
    // over the outer index.
    for (Term e = CompoundArg2(red); e; e = ListTail(e))
        ChangeList(e, sub_ind_alg(ListFirst(e), L, k));
    return one_factor_expr(red);
}

// sub_ind_wild for a factor that is freed after its last use: an element
// is taken out of it (its cell left empty) instead of copied.
Term take_ind_wild(Term factor, int p, int k)
{
    // Each element can be taken out once. Fixing an index other than the last changes all
    // elements, so that case still works on a copy.
    Term elems = CompoundArg2(factor);
    if (elems == 0 || p != ListLength(CompoundArg1(factor)))
        return sub_ind_wild(factor, p, k);
    Term cell = ListNthList(elems, k);
    Term e = ListFirst(cell);
    // An empty cell means this value was already taken, which would happen if the caller used the
    // same k twice.
    if (e == 0)
        internal_error("Internal error (iawl twice)");
    ChangeList(cell, 0);
    return e;
}

// Fixes the free index L of an element expression to k.
Term sub_ind_alg(Term expr, Term L, int k)
{
    // Works on expr in place and returns it. The index must be in the free list, and each monomial
    // must carry it on an array factor; either one missing is an internal error. An expression
    // without monomials just loses the index.
    Term free = CompoundArg2(expr);
    Term cell = 0;
    for (Term l = free; l && !cell; l = ListTail(l))
        if (label_of(ListFirst(l)) == L)
            cell = l;
    if (!cell)
        internal_error("Internal error (iail failure)");
    SetCompoundArg(expr, 2, CutFromList(free, cell));
    Alg1List out;
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        int pos = 1, q = 0;
        Term f = mfactors(m);
        for (; f; f = ListTail(f), ++pos)
            if (CompoundName(ListFirst(f)) == OPR_WILD && (q = label_position(CompoundArg1(ListFirst(f)), L)))
                break;
        if (!f)
            internal_error("Internal error (iawl failure)");
        // mk_sub1 copies what it needs from m, so the old monomials stay whole until they are
        // freed together after the loop.
        out.append(mk_sub1(m, pos, sub_ind_wild(ListFirst(f), q, k)));
    }
    FreeAtomic(ConsumeCompoundArg(expr, 1));
    SetCompoundArg(expr, 1, out.head);
    return expr;
}

}  // namespace

// Replaces numeric array indices by the chosen elements. It has to run before alg1_sum_wild: a
// bound label is not in the free list, so the summation would take it for a lone contracted index
// and add up all elements.
Term alg1_exp_wild(Term expr, Term bindings)
{
    for (Term b = bindings; b; b = ListTail(b)) {
        Term L = CompoundArg1(ListFirst(b));
        int k = IntegerValue(CompoundArg2(ListFirst(b)));
        // Each monomial's results go in front of those already made.
        std::vector<Term> groups;
        Term monos = ConsumeCompoundArg(expr, 1);
        for (Term l = monos; l; l = ListTail(l)) {
            Term m = ListFirst(l);
            // The cell is emptied because m is now either passed on to groups or freed by this
            // loop.
            ChangeList(l, 0);
            int pos = 1, q = 0;
            Term f = mfactors(m);
            for (; f; f = ListTail(f), ++pos)
                if ((q = label_position(CompoundArg1(ListFirst(f)), L)))
                    break;
            // A binding's Label was made for one element of one monomial, so the other monomials
            // pass through unchanged.
            if (!f || CompoundName(ListFirst(f)) != OPR_WILD) {
                groups.push_back(MakeList1(m));
                continue;
            }
            groups.push_back(mk_sub1(m, pos, sub_ind_wild(ListFirst(f), q, k)));
            FreeAtomic(m);
        }
        RemoveList(monos);
        Alg1List out;
        // Groups are joined in reverse while the order within a group is kept. If m2 of m1, m2, m3
        // expands to a and b, the result is m3, a, b, m1. Each further binding reverses the groups
        // again.
        for (auto g = groups.rbegin(); g != groups.rend(); ++g)
            out.append(*g);
        SetCompoundArg(expr, 1, out.head);
    }
    return expr;
}

// ---- summation over contracted array indices ------------------------------------

namespace {

struct Occurrence {
    int fpos, ipos;
    Term factor;
};

// Sums one monomial over the values 1 to n of label L and appends the results to next. It takes
// over m, which is either passed on or freed.
void sum_one(Term m, Term L, int n, std::vector<Term>& next)
{
    std::vector<Occurrence> occ;
    int fpos = 1;
    for (Term f = mfactors(m); f; f = ListTail(f), ++fpos) {
        Term factor = ListFirst(f);
        if (CompoundName(factor) != OPR_WILD)
            continue;
        int ipos = 1;
        for (Term e = CompoundArg1(factor); e; e = ListTail(e), ++ipos)
            if (label_of(ListFirst(e)) == L)
                occ.push_back({fpos, ipos, factor});
    }
    // The labels were collected before any sum was taken, so a term left by an earlier sum may no
    // longer contain L.
    if (occ.empty()) {
        next.push_back(m);
        return;
    }
    if (occ.size() > 2)
        internal_error("Internal error (3rd index)");
    for (int i = 1; i <= n; ++i) {
        Term r;
        // m is freed after the last value: each element of its arrays is
        // taken out for the one value that uses it.
        if (occ.size() == 1) {
            // A lone contracted array index: the sum of the elements.
            r = mk_sub1(m, occ[0].fpos, take_ind_wild(occ[0].factor, occ[0].ipos, i));
        } else if (occ[0].fpos == occ[1].fpos) {
            // Both indices sit on one array, a trace. The later position is fixed first, then the
            // earlier one in what remains. For {{a,b},{c,d}} value 1 gives {a,b} and then a, value
            // 2 gives {c,d} and then d, so the sum is a + d.
            Term e = sub_ind_wild(occ[1].factor, occ[1].ipos, i);
            r = mk_sub1(m, occ[0].fpos, sub_ind_alg(e, L, i));
        } else {
            // A product of two arrays: {a,b} with {c,d} gives a*c + b*d. The other factors of m
            // are needed for every value, so they may be moved out only at i == n.
            r = mk_sub2(m, occ[0].fpos, take_ind_wild(occ[0].factor, occ[0].ipos, i), occ[1].fpos,
                        take_ind_wild(occ[1].factor, occ[1].ipos, i), i == n);
        }
        for (Term l = r; l; l = ListTail(l))
            next.push_back(ListFirst(l));
        RemoveList(r);
    }
    FreeAtomic(m);
}

}  // namespace

// Expands contracted array indices into explicit sums. Free array indices are left as they are, as
// are contracted indices of other kinds.
Term alg1_sum_wild(Term expr)
{
    std::vector<Term> free_labels;
    for (Term l = CompoundArg2(expr); l; l = ListTail(l))
        if (is_array_index(ListFirst(l)))
            free_labels.push_back(label_of(ListFirst(l)));
    auto is_free = [&](Term L) {
        for (Term f : free_labels)
            if (f == L)
                return true;
        return false;
    };

    Alg1List out;
    Term monos = ConsumeCompoundArg(expr, 1);
    std::vector<Term> cur, next;
    for (Term l = monos; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        std::vector<std::pair<Term, int>> labels;
        for (Term f = mfactors(m); f; f = ListTail(f)) {
            if (CompoundName(ListFirst(f)) != OPR_WILD)
                continue;
            for (Term e = CompoundArg1(ListFirst(f)); e; e = ListTail(e)) {
                Term ie = ListFirst(e);
                Term L = label_of(ie);
                if (!is_array_index(ie) || is_free(L))
                    continue;
                bool seen = false;
                // A contracted index occurs on two elements, but it must be summed once.
                for (const auto& [x, n] : labels)
                    seen = seen || x == L;
                if (!seen)
                    labels.emplace_back(L, array_length(ie));
            }
        }
        // Each label is summed over all terms left by the previous one, so labels of length 2 and
        // 3 can turn one monomial into six.
        cur.assign(1, m);
        for (const auto& [L, n] : labels) {
            next.clear();
            for (Term c : cur)
                sum_one(c, L, n, next);
            cur.swap(next);
        }
        for (Term c : cur)
            out.add(c);
    }
    RemoveList(monos);
    SetCompoundArg(expr, 1, out.head);
    return expr;
}

// ---- Kronecker deltas ------------------------------------------------------------

namespace {

bool is_vector_repr(Term r)
{
    return is_compound(r) && CompoundName(r) == A_LORENTZ && is_integer(CompoundArg1(r)) &&
           IntegerValue(CompoundArg1(r)) == 2;
}

// The n-by-n unit matrix over the array indices [first, second].
Term unit_array(Term first, Term second)
{
    // For n = 2 this builds {{1,0},{0,1}}. The inner arrays run over first and the outer array
    // over second, which is placed last as the array's own index. The inner elements copy first
    // with its label, so they already agree with the factor.
    int n = array_length(first);
    Alg1List outer;
    for (int k = 1; k <= n; ++k) {
        Alg1List inner;
        for (int j = 1; j <= n; ++j) {
            // Off the diagonal the element is an expression without monomials, which is zero.
            Term one = j == k ? MakeList1(alg1_mterm(1, 1, 0, 0)) : 0;
            inner.add(MakeCompound2(A_ALG1, one, 0));
        }
        Term f = MakeCompound2(OPR_WILD, MakeList1(CopyTerm(first)), inner.head);
        Term m = alg1_mterm(1, 1, MakeList1(f), 0);
        outer.add(MakeCompound2(A_ALG1, MakeList1(m), MakeList1(CopyTerm(first))));
    }
    return MakeCompound2(OPR_WILD, MakeList2(CopyTerm(first), CopyTerm(second)), outer.head);
}

// The first index element of the monomial, outside the given factor, that
// carries label L.
Term find_label(Term m, Term skip, Term L)
{
    for (Term f = mfactors(m); f; f = ListTail(f)) {
        if (ListFirst(f) == skip)
            continue;
        for (Term e = CompoundArg1(ListFirst(f)); e; e = ListTail(e))
            if (label_of(ListFirst(e)) == L)
                return ListFirst(e);
    }
    return 0;
}

// One elimination step on the monomial; false when no delta can go.
bool delta_step(Term m, const std::vector<Term>& free)
{
    // Makes at most one change and returns, because cutting the delta invalidates the position in
    // the factor list. The caller repeats the call from the start.
    auto is_free = [&](Term L) {
        for (Term f : free)
            if (f == L)
                return true;
        return false;
    };
    for (Term f = mfactors(m); f; f = ListTail(f)) {
        Term factor = ListFirst(f);
        if (CompoundName(factor) != OPR_SPECIAL || CompoundArg2(factor) != A_DELTA ||
            ListLength(CompoundArg1(factor)) != 2)
            continue;
        Term e1 = ListFirst(CompoundArg1(factor)), e2 = ListNth(CompoundArg1(factor), 2);
        Term l1 = label_of(e1), l2 = label_of(e2);
        // A delta closed on itself is a trace. It is accepted only for the representation tested
        // by is_vector_repr, where it contributes a factor 4: a numerator of 3 becomes 12, and the
        // denominator is untouched.
        if (l1 == l2) {
            if (!is_vector_repr(CompoundArg1(e1)) || !is_vector_repr(CompoundArg1(e2))) {
                ErrorInfo(5211);
                InternalError("Internal error (rmdlt1)\n");
                alg1_fail();
            }
            SetCompoundArg(m, 3, CutFromList(mfactors(m), f));
            SetCompoundArg(m, 1, NewInteger(mnum(m) * 4));
            return true;
        }
        // With both ends free there is nothing to contract with. An array delta becomes an
        // explicit unit matrix, so that its elements can be selected later; other deltas remain in
        // the result.
        if (is_free(l1) && is_free(l2)) {
            if (!is_array_index(e1))
                continue;  // a free delta stays
            ChangeList(f, unit_array(e1, e2));
            FreeAtomic(factor);
            return true;
        }
        // A contracted end has its partner on another factor, and that partner takes over the
        // label of the other end. With a free, delta^a^b*V^b becomes V^a. With neither free, l1 is
        // looked up, so delta^a^b*V^a*W^b becomes V^b*W^b.
        Term target = is_free(l1) ? find_label(m, factor, l2) : find_label(m, factor, l1);
        if (!target) {
            ErrorInfo(5212);
            InternalError("Internal error (rmdlt2)\n");
            alg1_fail();
        }
        SetCompoundArg(target, 2, is_free(l1) ? l1 : l2);
        SetCompoundArg(m, 3, CutFromList(mfactors(m), f));
        return true;
    }
    return false;
}

}  // namespace

Term alg1_fix_delta(Term expr)
{
    std::vector<Term> free;
    for (Term l = CompoundArg2(expr); l; l = ListTail(l))
        free.push_back(label_of(ListFirst(l)));
    for (Term l = CompoundArg1(expr); l; l = ListTail(l))
        while (delta_step(ListFirst(l), free)) {
        }
    return expr;
}

// ---- back to expressions ------------------------------------------------------------

namespace {

// Nests to the right: a, b, c becomes op(a, op(b, c)), and a single item is returned without op.
// The list cells are consumed, while the items become part of the result.
Term chain(Term l, Term op)
{
    if (l == 0)
        return 0;
    std::vector<Term> v = to_vector(l);
    RemoveList(l);
    Term c = v.back();
    // The size is cast before subtracting, so one item gives -1 and skips the loop instead of
    // wrapping round.
    for (int i = static_cast<int>(v.size()) - 2; i >= 0; --i)
        c = MakeCompound2(op, v[i], c);
    return c;
}

// Nests to the left and needs at least one item; monomial_to_expr tests for empty lists before
// calling it.
Term left_product(const std::vector<Term>& items)
{
    Term p = items[0];
    for (size_t k = 1; k < items.size(); ++k)
        p = MakeCompound2(OPR_MLT, p, items[k]);
    return p;
}

// Leaves f untouched, unlike Alg1ToExpr, so everything taken from it is copied first.
Term factor_to_expr(Term f)
{
    Term kind = CompoundName(f);
    if (kind == OPR_WILD) {
        Term elems = CompoundArg2(f);
        if (elems == 0)
            return NewInteger(0);
        Alg1List l;
        for (Term e = elems; e; e = ListTail(e))
            l.add(Alg1ToExpr(CopyTerm(ListFirst(e))));
        Term arr = MakeCompound1(A_FBRACET, ListToComma(l.head));
        // Only the array's own index is written after the braces, since the others already show
        // inside the elements. Without indices the bare array is returned, as object_msg needs.
        Term last = 0;
        for (Term e = CompoundArg1(f); e; e = ListTail(e))
            last = ListFirst(e);
        return last ? MakeCompound2(OPR_CARET, arr, label_of(last)) : arr;
    }
    Term obj = kind == A_ALG1 ? Alg1ToExpr(CopyTerm(CompoundArg2(f))) : CopyTerm(CompoundArg2(f));
    Alg1List labels;
    for (Term e = CompoundArg1(f); e; e = ListTail(e))
        labels.add(label_of(ListFirst(e)));
    if (labels.head == 0)
        return obj;
    return MakeCompound2(OPR_CARET, obj, ListToCaret(labels.head));
}

// NUM and i in front of the factors: -2*i*a*b/(3*c).
Term monomial_to_expr(Term m)
{
    std::vector<Term> p, q;
    // A numerator of 1 is left out and comes back below only if nothing else stands above the
    // line.
    if (mnum(m) != 1)
        p.push_back(NewInteger(mnum(m)));
    // A negative denominator marks a factor i, not a minus sign; the sign of the term is in the
    // numerator. Numerator -2 with denominator -3 is written as -2*i over 3.
    if (mden(m) < 0)
        p.push_back(A_I);
    for (Term f = mfactors(m); f; f = ListTail(f))
        p.push_back(factor_to_expr(ListFirst(f)));
    int ad = mden(m) < 0 ? -mden(m) : mden(m);
    if (ad != 1)
        q.push_back(NewInteger(ad));
    for (Term f = mdens(m); f; f = ListTail(f))
        q.push_back(factor_to_expr(ListFirst(f)));
    if (q.empty())
        return p.empty() ? NewInteger(1) : left_product(p);
    Term den = left_product(q);
    return MakeCompound2(OPR_DIV, p.empty() ? NewInteger(1) : left_product(p), den);
}

}  // namespace

Term ListToCaret(Term l) { return chain(l, OPR_CARET); }
Term ListToComma(Term l) { return chain(l, OPR_COMMA); }

// Consumes expr. A null argument gives 0, while an expression without monomials gives the integer
// term 0. Terms are added from left to right in list order.
Term Alg1ToExpr(Term expr)
{
    if (expr == 0)
        return 0;
    Term sum = 0;
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term t = monomial_to_expr(ListFirst(l));
        sum = sum ? MakeCompound2(OPR_PLUS, sum, t) : t;
    }
    FreeAtomic(expr);
    return sum ? sum : NewInteger(0);
}

// ---- wdbg -------------------------------------------------------------------------

namespace {

bool is_let_record(Term r)
{
    return is_compound(r) && CompoundName(r) == OPR_LET && CompoundArity(r) == 5;
}

}  // namespace

// Prints how many monomials and free indices the expression of a let record has. Any other
// argument prints nothing. The call term is freed in both cases.
Term ProcWDBG(Term t, int ind)
{
    (void)ind;
    Term x = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : 0;
    Term rec = is_atom(x) ? GetAtomProperty(x, OPR_LET) : 0;
    // The record may be stored under either property; PROP_TYPE is consulted only when OPR_LET
    // holds no five-argument let record.
    if (!is_let_record(rec))
        rec = is_atom(x) ? GetAtomProperty(x, PROP_TYPE) : 0;
    if (is_let_record(rec)) {
        Term e = CompoundArg1(rec);
        std::printf("%d terms %d inds\n", ListLength(CompoundArg1(e)), ListLength(CompoundArg2(e)));
    }
    FreeAtomic(t);
    return 0;
}
