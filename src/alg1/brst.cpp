// BRST transformations: the variations attached to particles by
// brst_transform and brsti_transform, the functions brst and brsti, the
// variation step that CheckBRST puts into the Lagrangian pipeline, and the
// statements gauge and GenGauge, which are accepted and do nothing.
#include "alg1/alg1.h"
#include "alg1/monomial.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {


bool is_op(Term t, Term op, int arity)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == arity;
}

bool is_special_of(Term f, Term s)
{
    return CompoundName(f) == OPR_SPECIAL && CompoundArg2(f) == s;
}

bool is_field(Term f) { return CompoundName(f) == OPR_FIELD && CompoundArg2(f) != A_VEV; }

bool named(Term t, const char* name)
{
    Term a = is_compound(t) ? CompoundName(t) : t;
    return is_atom(a) && std::strcmp(AtomValue(a), name) == 0;
}

// ---- brst_transform ----------------------------------------------------------------

// The variation's free indices put in the particle's index order: each of
// the particle's indices takes the first free one not yet taken with the
// same representation. False when they do not match.
bool order_free(Term expr, Term pind)
{
    Term free = CompoundArg2(expr);
    if (ListLength(free) != ListLength(pind))
        return false;
    std::vector<Term> cells;
    for (Term l = free; l; l = ListTail(l))
        cells.push_back(ListFirst(l));
    std::vector<bool> taken(cells.size(), false);
    Alg1List ordered;
    for (Term l = pind; l; l = ListTail(l)) {
        Term rep = CompoundArg1(ListFirst(l));
        std::size_t k = 0;
        while (k < cells.size() && (taken[k] || !EqualTerms(CompoundArg1(cells[k]), rep)))
            ++k;
        if (k == cells.size()) {
            FreeAtomic(ordered.head);
            return false;
        }
        taken[k] = true;
        ordered.add(CopyTerm(cells[k]));
    }
    SetCompoundArg(expr, 2, ordered.head);
    FreeAtomic(free);
    return true;
}

// One item P -> E stored under key; consumes it.
void brst_item(Term item, Term key)
{
    if (!is_op(item, OPR_RARROW, 2) || !is_atom(CompoundArg1(item))) {
        ErrorInfo(5601);
        alg1_term_msg("brst_transform: '", item, "' is illegal\n");
        FreeAtomic(item);
        return;
    }
    Term p = CompoundArg1(item);
    if (!is_particle(p, nullptr)) {
        ErrorInfo(5602);
        std::printf("brst_transform: '%s' is not a particle.\n", AtomValue(p));
        FreeAtomic(item);
        return;
    }
    Term expr = ExprTo1(ConsumeCompoundArg(item, 2));
    FreeAtomic(item);
    if (expr == 0)
        return;
    Term pind = 0;
    is_particle(p, &pind);
    if (!order_free(expr, pind)) {
        ErrorInfo(5603);
        std::printf("brst_transform: expression for particle %s with different indices\n",
                    AtomValue(p));
        FreeAtomic(expr);
        return;
    }
    SetAtomProperty(p, key, expr);
}

// ---- the variation step --------------------------------------------------------------

// A derivative in front of a field becomes the bracket
// __moment__start__ field __moment__end__, so that after the field is
// replaced by its variation the derivative acts on all of it.
void bracket_derivatives(Term m)
{
    for (Term l = mfactors(m); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (!is_special_of(f, A_MOMENT))
            continue;
        Term next = ListTail(l);
        while (next && CompoundName(ListFirst(next)) != OPR_FIELD)
            next = ListTail(next);
        if (!next)
            continue;
        SetCompoundArg(f, 2, A_MOMENT_S);
        InsertList(next, MakeCompound2(OPR_SPECIAL, 0, A_MOMENT_E));
    }
}

bool is_ghost(Term x)
{
    Term type = GetAtomProperty(x, PROP_TYPE);
    return is_op(type, OPR_FIELD, 2) && CompoundArg2(type) == NewInteger(2);
}

bool holds_embedded(Term m)
{
    for (Term l = mfactors(m); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == A_ALG1)
            return true;
    for (Term l = mdens(m); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == A_ALG1)
            return true;
    return false;
}

bool any_embedded(Term monomials)
{
    for (Term l = monomials; l; l = ListTail(l))
        if (holds_embedded(ListFirst(l)))
            return true;
    return false;
}

// The copy of m (whose coefficient's numerator is num) with the field at
// pos replaced by the embedded variation v.
Term embed_variation(Term m, int num, int pos, Term v)
{
    Term c = CopyTerm(m);
    SetCompoundArg(c, 1, NewInteger(num));
    Term cell = ListNthList(mfactors(c), pos);
    Term old = ListFirst(cell);
    ChangeList(cell, MakeCompound2(A_ALG1, CopyTerm(CompoundArg1(old)), CopyTerm(v)));
    FreeAtomic(old);
    return c;
}

// The monomials that splicing embed_variation(m, num, pos, v) gives, made
// from m directly: v's free labels become the field's, its inner labels
// fresh ones (in the same order), and each of its monomials takes the
// field's place among copies of m's other factors.
void splice_variation(Term m, int num, int pos, Term field, Term v, Alg1List& out)
{
    Term expr = CopyTerm(v);
    std::vector<std::pair<Term, Term>> map;
    Term fl = CompoundArg2(expr), il = CompoundArg1(field);
    for (; fl && il; fl = ListTail(fl), il = ListTail(il))
        map.emplace_back(CompoundArg2(ListFirst(fl)), CompoundArg2(ListFirst(il)));
    alg1_relabel(expr, map, true);
    num = IntegerValue(NewInteger(num));
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term em = ListFirst(l);
        Alg1List f;
        int k = 1;
        for (Term p = mfactors(m); p; p = ListTail(p), ++k)
            if (k == pos)
                f.append(ConsumeCompoundArg(em, 3));
            else
                f.add(CopyTerm(ListFirst(p)));
        Term d = ConcatList(CopyTerm(mdens(m)), ConsumeCompoundArg(em, 4));
        long long n, dn;
        alg1_coef(num, mden(m), mnum(em), mden(em), &n, &dn);
        out.add(alg1_mterm(n, dn, f.head, d));
    }
    FreeAtomic(expr);
}

// The varied monomials of m, one set per field with a variation, in field
// order, with the variations spliced in (as SetIntAlgs does with an
// embedded expression).
void vary_monomial(Term m, Term key, Alg1List& out)
{
    bracket_derivatives(m);
    bool embedded = holds_embedded(m);
    int s = 1, pos = 1;
    for (Term l = mfactors(m); l; l = ListTail(l), ++pos) {
        Term f = ListFirst(l);
        if (!is_field(f))
            continue;
        Term x = CompoundArg2(f);
        if (is_ghost(x))
            s = -s;
        Term v = GetAtomProperty(x, key);
        if (v == NewInteger(0))
            continue;
        if (v == 0) {
            // Once per field and key: the mark stops the message next time.
            PrintInputPrefix();
            std::printf("brst: transform for '%s' is not defined.\n", AtomValue(x));
            SetAtomProperty(x, key, NewInteger(0));
            continue;
        }
        int num = s < 0 ? -mnum(m) : mnum(m);
        if (embedded || any_embedded(CompoundArg1(v)))
            out.append(SetIntAlgs(MakeList1(embed_variation(m, num, pos, v))));
        else
            splice_variation(m, num, pos, f, v, out);
    }
}

}  // namespace

Term alg1_proc_brst(Term expr, Term key)
{
    Term monomials = ConsumeCompoundArg(expr, 1);
    Alg1List out;
    for (Term l = monomials; l; l = ListTail(l))
        vary_monomial(ListFirst(l), key, out);
    FreeAtomic(monomials);
    SetCompoundArg(expr, 1, out.head);
    return expr;
}

// ---- statements ------------------------------------------------------------------------

Term ProcBRSTTransf(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(5604);
        std::printf("brst_transform: wrong syntax\n");
        FreeAtomic(t);
        return 0;
    }
    Term key = CompoundName(t);
    if (key != A_BRST_TRANSF && key != A_BRSTI_TRANSF) {
        ErrorInfo(5605);
        std::printf("brst_transform: should be 'brst_transform' or 'brsti_transform'.\n");
        FreeAtomic(t);
        return 0;
    }
    Term items = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    for (Term l = items; l; l = ListTail(l)) {
        Term item = ListFirst(l);
        ChangeList(l, 0);
        brst_item(item, key);
    }
    RemoveList(items);
    return 0;
}

// The written indices after brst(E)^a are attached by the expansion that
// called it, as for every function returning a level-1 expression.
Term ProcBRST(Term t, int ind)
{
    (void)ind;
    Term key = named(t, "brst") ? A_BRST_TRANSF : named(t, "brsti") ? A_BRSTI_TRANSF : 0;
    if (key == 0) {
        ErrorInfo(5606);
        std::printf("brst: should be 'brst' or 'brsti'.\n");
        FreeAtomic(t);
        return NewInteger(0);
    }
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(5607);
        std::printf("brst: wrong syntax\n");
        FreeAtomic(t);
        return NewInteger(0);
    }
    Term expr = ExprTo1(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    if (expr == 0)
        return NewInteger(0);
    expr = alg1_proc_brst(expr, key);
    if (CompoundArg1(expr) == 0) {
        FreeAtomic(expr);
        return NewInteger(0);
    }
    return expr;
}

Term ProcGauge(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 3) {
        ErrorInfo(5608);
        alg1_term_msg("wrong arguments number in call ", t, ".\n");
    }
    FreeAtomic(t);
    return 0;
}

Term ProcGenGauge(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    return 0;
}

// The vertex table then shows every vertex the variation leaves: in the
// all-vertices mode two-particle vertices are written too. Symmetrization
// stays on: the variation of an invariant action vanishes only once the
// orderings of identical particles are summed (f^abc times a part
// symmetric in b and c, say).
Term ProcCheckBRST(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    alg1_check_brst = 1;
    write_all_vertices = 1;
    return 0;
}

void brst_bind_statements()
{
    SetStatementHandler("gauge", ProcGauge);
    SetStatementHandler("GenGauge", ProcGenGauge);
    SetStatementHandler("brst_transform", ProcBRSTTransf);
    SetStatementHandler("brsti_transform", ProcBRSTTransf);
    SetStatementHandler("brst", ProcBRST);
    SetStatementHandler("brsti", ProcBRST);
    SetStatementHandler("CheckBRST", ProcCheckBRST);
}
