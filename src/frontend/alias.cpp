// Aliases: rewriting rules for the model text. An alias is stored as
// alias(P, R, V, N) in the `alias` property of the pattern's head atom,
// with its variables replaced by labels: P the pattern, R the replacement,
// V the pairs /(Variable, Label), N a label whose value is the alias number.
#include "frontend/frontend.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// /(HeadAtom, N) for every alias, in order of definition.
Term inst_ali = 0;
// Replacements made by the current rewriting pass.
int subs_in_ali = 0;
RUN_STATE(inst_ali, subs_in_ali);

// A rule that keeps producing new matches would rewrite for ever: the passes
// stop at these limits with an error. Real models need a handful of passes.
constexpr int kMaxAliasPasses = 1000;
constexpr long kMaxAliasReplacements = 100000;

using Bindings = std::vector<std::pair<Term, Term>>;  // label -> matched term (not owned)

// The distinct atoms of t, newest first: t itself when it is an atom, and
// every compound argument and list element below it. Functor names are not
// atoms of the term.
void atoms_in(Term t, Term* seen)
{
    if (is_atom(t)) {
        if (!ListMember(*seen, t))
            *seen = AppendFirst(*seen, t);
    } else if (is_compound(t)) {
        for (int i = 1, n = CompoundArity(t); i <= n; ++i)
            atoms_in(CompoundArgN(t, i), seen);
    } else if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            atoms_in(ListFirst(l), seen);
    }
}

// A copy of t with each variable atom of vars (pairs /(Atom, Label))
// replaced by its label.
Term label_vars(Term t, Term vars)
{
    if (is_atom(t)) {
        for (Term l = vars; l; l = ListTail(l))
            if (CompoundArg1(ListFirst(l)) == t)
                return CompoundArg2(ListFirst(l));
        return t;
    }
    if (is_compound(t)) {
        Term c = NewCompound(CompoundFunctor(t));
        for (int i = 1, n = CompoundArity(t); i <= n; ++i)
            SetCompoundArg(c, i, label_vars(CompoundArgN(t, i), vars));
        return c;
    }
    if (is_list(t)) {
        Term r = 0;
        for (Term l = t; l; l = ListTail(l))
            r = AppendLast(r, label_vars(ListFirst(l), vars));
        return r;
    }
    return CopyTerm(t);
}

Term alias_head(Term p) { return is_atom(p) ? p : CompoundName(p); }

// Matches pattern p against term t, binding the pattern's labels. Nested
// compounds must agree in name and arity as well: f(g(X)) does not match
// f(h(1)).
bool ali_uni(Term p, Term t, Bindings& b)
{
    if (p == t)
        return true;
    if (is_label(p)) {
        for (const auto& [label, bound] : b)
            if (label == p)
                return EqualTerms(bound, t) != 0;
        b.emplace_back(p, t);
        return true;
    }
    if (is_compound(p) && is_compound(t) && CompoundFunctor(p) == CompoundFunctor(t)) {
        for (int i = 1, n = CompoundArity(p); i <= n; ++i)
            if (!ali_uni(CompoundArgN(p, i), CompoundArgN(t, i), b))
                return false;
        return true;
    }
    return false;
}

// A copy of the replacement r with every bound label replaced by a copy of
// its matched term.
Term instantiate(Term r, const Bindings& b)
{
    if (is_label(r)) {
        for (const auto& [label, bound] : b)
            if (label == r)
                return CopyTerm(bound);
        return r;
    }
    if (is_compound(r)) {
        Term c = NewCompound(CompoundFunctor(r));
        for (int i = 1, n = CompoundArity(r); i <= n; ++i)
            SetCompoundArg(c, i, instantiate(CompoundArgN(r, i), b));
        return c;
    }
    if (is_list(r)) {
        Term l = 0;
        for (Term p = r; p; p = ListTail(p))
            l = AppendLast(l, instantiate(ListFirst(p), b));
        return l;
    }
    return CopyTerm(r);
}

// One rewriting pass over t, which it consumes. A term that an alias
// replaces is not rewritten further in the same pass; the next pass
// sees the replacement.
Term proc_alias(Term t)
{
    if (is_atom(t)) {
        for (Term l = GetAtomProperty(t, OPR_ALIAS); l; l = ListTail(l)) {
            Term entry = ListFirst(l);
            if (CompoundArg1(entry) == t) {
                ++subs_in_ali;
                return CopyTerm(CompoundArg2(entry));
            }
        }
        return t;
    }
    if (is_compound(t)) {
        for (Term l = GetAtomProperty(CompoundName(t), OPR_ALIAS); l; l = ListTail(l)) {
            Term entry = ListFirst(l);
            Bindings b;
            if (is_compound(CompoundArg1(entry)) && ali_uni(CompoundArg1(entry), t, b)) {
                ++subs_in_ali;
                Term r = instantiate(CompoundArg2(entry), b);
                FreeAtomic(t);
                return r;
            }
        }
        for (int i = 1, n = CompoundArity(t); i <= n; ++i)
            SetCompoundArg(t, i, proc_alias(ConsumeCompoundArg(t, i)));
        return t;
    }
    if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            ChangeList(l, proc_alias(ListFirst(l)));
        return t;
    }
    return t;
}

// Removes the alias whose number label is n; false when there is none.
bool remove_alias_number(int n)
{
    for (Term p = inst_ali; p; p = ListTail(p)) {
        Term pair = ListFirst(p);
        if (LabelValue(CompoundArg2(pair)) != n)
            continue;
        Term head = CompoundArg1(pair);
        Term number = CompoundArg2(pair);
        inst_ali = CutFromList(inst_ali, p);

        // The entries stay owned by the property while the list is edited
        // in place; only an emptied list gives the property up.
        Term entries = GetAtomProperty(head, OPR_ALIAS);
        for (Term e = entries; e; e = ListTail(e)) {
            if (CompoundArgN(ListFirst(e), 4) != number)
                continue;
            Term rest = CutFromList(entries, e);
            // The property must not keep the freed first cell: point it at
            // the rest before an emptied property is dropped.
            for (Term pl = AtomPropertiesList(head); pl; pl = ListTail(pl))
                if (CompoundName(ListFirst(pl)) == OPR_ALIAS)
                    SetCompoundArg(ListFirst(pl), 1, rest);
            if (rest == 0)
                RemoveAtomProperty(head, OPR_ALIAS);
            break;
        }
        return true;
    }
    return false;
}

}  // namespace

Term SetAlias(Term pattern, Term replacement, int report)
{
    if (!is_atom(pattern) && !is_compound(pattern))
        return 0;

    Term pat_atoms = 0, rep_atoms = 0;
    atoms_in(pattern, &pat_atoms);
    atoms_in(replacement, &rep_atoms);
    // A pattern atom written with a leading "_" is a variable even when the
    // replacement does not use it: f(_x) = 1 matches f of anything.
    for (Term l = pat_atoms; l; l = ListTail(l)) {
        Term a = ListFirst(l);
        if (AtomValue(a)[0] == '_' && !ListMember(rep_atoms, a))
            rep_atoms = AppendLast(rep_atoms, a);
    }
    Term var_atoms = IntersectList(pat_atoms, rep_atoms);
    RemoveList(pat_atoms);
    RemoveList(rep_atoms);

    Term vars = 0;
    for (Term l = var_atoms; l; l = ListTail(l))
        vars = AppendLast(vars, MakeCompound2(OPR_DIV, ListFirst(l), NewLabel()));
    RemoveList(var_atoms);

    Term p = label_vars(pattern, vars);
    if (is_label(p)) {
        // A lone variable would match every term.
        if (report) {
            fe_ErrorInfo(2401);
            std::printf("illegal alias\n");
        }
        FreeAtomic(vars);
        return 0;
    }
    Term r = label_vars(replacement, vars);

    Term head = alias_head(p);
    Term number = NewLabel();
    Term entry = MakeCompound(OPR_ALIAS, 4);
    SetCompoundArg(entry, 1, p);
    SetCompoundArg(entry, 2, r);
    SetCompoundArg(entry, 3, vars);
    SetCompoundArg(entry, 4, number);

    Term entries = GetAtomProperty(head, OPR_ALIAS);
    if (entries == 0)
        SetAtomProperty(head, OPR_ALIAS, AppendLast(0, entry));
    else
        AppendLast(entries, entry);  // a non-empty list keeps its first cell
    inst_ali = AppendLast(inst_ali, MakeCompound2(OPR_DIV, head, number));
    return NewInteger(LabelValue(number));
}

Term ProcessAlias(Term t)
{
    if (inst_ali == 0)
        return t;
    long total = 0;
    for (int pass = 0;; ++pass) {
        if (pass == kMaxAliasPasses || total > kMaxAliasReplacements) {
            fe_ErrorInfo(2402);
            std::printf("aliases are applied endlessly; stopped after %d passes.\n", pass);
            return t;
        }
        subs_in_ali = 0;
        t = proc_alias(t);
        if (subs_in_ali == 0)
            return t;
        total += subs_in_ali;
    }
}

void RemoveAlias(Term x)
{
    if (is_list(x)) {
        for (Term l = x; l; l = ListTail(l))
            RemoveAlias(ListFirst(l));
        return;
    }
    if (!is_integer(x)) {
        fe_ErrorInfo(2403);
        std::printf("bad argument of RemoveAlias call.\n");
        return;
    }
    if (!remove_alias_number(IntegerValue(x))) {
        fe_ErrorInfo(2404);
        std::printf(" alias #%d not found.\n", IntegerValue(x));
    }
}

// ---- statements -------------------------------------------------------------

Term InterfSetAlias(Term t, int ind)
{
    (void)ind;
    Term def = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : 0;
    if (!is_compound(def) || CompoundName(def) != OPR_EQSIGN || CompoundArity(def) != 2) {
        fe_ErrorInfo(2405);
        std::printf("Wrong argument in call to SetAlias\n");
        FreeAtomic(t);
        return 0;
    }
    Term pattern = CompoundArg1(def);
    if (!is_atom(pattern) && !is_compound(pattern)) {
        fe_ErrorInfo(2406);
        std::printf("bad target for alias\n");
        FreeAtomic(t);
        return 0;
    }
    Term r = SetAlias(pattern, CompoundArg2(def), 1);
    FreeAtomic(t);
    return r;
}

Term InterfProcessAlias(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        fe_ErrorInfo(2407);
        std::printf("Wrong argument in call to ProcAlias\n");
        FreeAtomic(t);
        return 0;
    }
    Term x = ConsumeCompoundArg(t, 1);
    FreeAtomic(t);
    return ProcessAlias(x);
}

Term InterfRemAlias(Term t, int ind)
{
    (void)ind;
    if (is_compound(t) && CompoundArity(t) == 1) {
        RemoveAlias(CompoundArg1(t));
    } else {
        fe_ErrorInfo(2408);
        std::printf("bad argument of RemoveAlias call.\n");
    }
    FreeAtomic(t);
    return 0;
}
