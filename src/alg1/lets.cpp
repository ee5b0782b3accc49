// Let-substitutions: the let statement (X = E, X^a^b = E and the
// transformation rules P -> E), the let record and the symbol's
// properties, the substitution step of the expansion pipelines, the
// inverse of an expansion for symbols in denominators, keep_lets and
// opt_lets.
//
// Let record: let(EXPANSION, FORMALS, INVERSE, SHAPE, DECOMPOSITION).
// EXPANSION is the level-1 form of the right side, its FREE list in formal
// order; FORMALS the written index names, or the Labels of the free
// indices when none were written; INVERSE the expansion's inverse or 0;
// SHAPE and DECOMPOSITION the multiplet or matrix shape, or 0.
#include "alg1/alg1.h"
#include "alg1/monomial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

int allow_transf_lets = 1;
RUN_STATE(allow_transf_lets);

namespace {


bool is_op(Term t, Term op, int arity)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == arity;
}

bool is_let_record(Term r) { return is_op(r, OPR_LET, 5); }

}  // namespace

// The record a let factor's symbol stands for: a transformation rule
// first, then a let-substitution.
Term alg1_let_record(Term x)
{
    if (!is_atom(x))
        return 0;
    Term r = GetAtomProperty(x, OPR_LET);
    if (is_let_record(r))
        return r;
    r = GetAtomProperty(x, PROP_TYPE);
    return is_let_record(r) ? r : 0;
}

namespace {

// Writes an index label or a symbol: an atom by its name, anything else
// (a Label) by the term writer.
void write_name(Term t)
{
    if (is_atom(t))
        std::printf("%s", AtomValue(t));
    else
        WriteTerm(t);
}

[[noreturn]] void internal_error(const char* text)
{
    InternalError("%s\n", text);
    alg1_fail();
}

// Switches transformation rules off while a -> rule is expanded; the old
// setting comes back on every way out.
struct TransfOff {
    int saved;
    explicit TransfOff(bool on) : saved(allow_transf_lets)
    {
        if (on)
            allow_transf_lets = 0;
    }
    ~TransfOff() { allow_transf_lets = saved; }
    TransfOff(const TransfOff&) = delete;
    TransfOff& operator=(const TransfOff&) = delete;
};

// The sum of the positive orders of the infinitesimal parameters among
// the monomial's factors; infinitesimal = ,(ORDER, RC).
int infi_order_of(Term m)
{
    int b = 0;
    for (Term l = mfactors(m); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (CompoundName(f) != OPR_PARAMETER)
            continue;
        Term inf = GetAtomProperty(CompoundArg2(f), A_INFINITESIMAL);
        if (is_compound(inf) && is_integer(CompoundArg1(inf))) {
            int o = IntegerValue(CompoundArg1(inf));
            if (o > 0)
                b += o;
        }
    }
    return b;
}

}  // namespace

// ---- symbols -------------------------------------------------------------------

int is_let(Term x, Term* indices)
{
    if (!is_atom(x))
        return 0;
    bool rule = allow_transf_lets && !block_transf && is_let_record(GetAtomProperty(x, OPR_LET));
    if (!rule && !is_let_record(GetAtomProperty(x, PROP_TYPE)))
        return 0;
    if (indices)
        *indices = GetAtomProperty(x, PROP_INDEX);
    return 1;
}

int only_prm(Term expr)
{
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (mden(m) < 0)
            return 0;
        for (Term f = mfactors(m); f; f = ListTail(f)) {
            Term fc = ListFirst(f);
            if (CompoundName(fc) == OPR_PARAMETER)
                continue;
            if (CompoundName(fc) != OPR_WILD)
                return 0;
            for (Term e = CompoundArg2(fc); e; e = ListTail(e))
                if (!only_prm(ListFirst(e)))
                    return 0;
        }
    }
    return 1;
}

namespace {

// What a let definition leaves on its symbol besides type and indices.
// A later definition recomputes them, so a stale conjugate, weight or
// chirality mark must not outlive the old meaning.
void drop_let_marks(Term x)
{
    Term partner = GetAtomProperty(x, A_ANTI);
    if (is_atom(partner) && partner != x && GetAtomProperty(partner, A_ANTI) == x &&
        is_let_record(GetAtomProperty(partner, PROP_TYPE)))
        RemoveAtomProperty(partner, A_ANTI);
    RemoveAtomProperty(x, A_ANTI);
    RemoveAtomProperty(x, A_COLOR);
    RemoveAtomProperty(x, OPR_SCALAR);
    RemoveAtomProperty(x, A_GAMMA5);
    if (GetAtomProperty(x, A_KEEP_LETS))
        SetAtomProperty(x, A_KEEP_LETS, MakeCompound1(A_KEEP_LETS, 0));
}

int let_declared(Term x)
{
    return is_atom(x) && is_let_record(GetAtomProperty(x, PROP_TYPE));
}

}  // namespace

int ClearLet(Term x)
{
    if (!let_declared(x))
        return 0;
    RemoveAtomProperty(x, PROP_TYPE);
    RemoveAtomProperty(x, PROP_INDEX);
    drop_let_marks(x);
    return 1;
}

// ---- colour and scalar weights -------------------------------------------------------

namespace {

}  // namespace

// ---- the inverse ---------------------------------------------------------------------

Term alg1_inv_alg(Term expr)
{
    Term m0 = 0;
    bool ok = CompoundArg2(expr) == 0;
    for (Term l = CompoundArg1(expr); l && ok; l = ListTail(l)) {
        Term m = ListFirst(l);
        for (Term f = mfactors(m); f && ok; f = ListTail(f))
            ok = CompoundName(ListFirst(f)) == OPR_PARAMETER;
        for (Term f = mdens(m); f && ok; f = ListTail(f))
            ok = CompoundName(ListFirst(f)) == OPR_PARAMETER;
        if (ok && infi_order_of(m) == 0) {
            if (m0)
                ok = false;
            m0 = m;
        }
    }
    if (!ok || m0 == 0) {
        FreeAtomic(expr);
        return 0;
    }
    // 1/(n/d): d/n, with 1/i = -i so that the product with M0 is 1.
    long long n = mnum(m0), d = mden(m0);
    long long an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
    long long sn = n < 0 ? -1 : 1, sd = d < 0 ? -1 : 1;
    Term inv0 = alg1_mterm(sn * sd * ad, an * sd, CopyTerm(mdens(m0)), CopyTerm(mfactors(m0)));
    Alg1List out;
    out.add(inv0);
    // 1/(M0 + D) = 1/M0 - D/M0^2 to first order in the infinitesimals.
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term dk = ListFirst(l);
        if (dk == m0)
            continue;
        long long a, b, num, den;
        alg1_coef(mnum(inv0), mden(inv0), mnum(inv0), mden(inv0), &a, &b);
        alg1_coef(a, b, mnum(dk), mden(dk), &num, &den);
        Term f = ConcatList(ConcatList(CopyTerm(mfactors(inv0)), CopyTerm(mfactors(inv0))),
                            CopyTerm(mfactors(dk)));
        Term dn = ConcatList(ConcatList(CopyTerm(mdens(inv0)), CopyTerm(mdens(inv0))),
                             CopyTerm(mdens(dk)));
        out.add(alg1_mterm(-num, den, f, dn));
    }
    FreeAtomic(expr);
    return MakeCompound2(A_ALG1, out.head, 0);
}

// ---- substitution ------------------------------------------------------------------

namespace {

void set_lets_one(Term m, Alg1List& out);

// The let factor at position pos (cell `cell`) replaced by the monomials
// of its relabelled expansion; each result is substituted again.
void splice_let(Term m, int pos, Term cell, Alg1List& out)
{
    Term factor = ListFirst(cell);
    Term sym = CompoundArg2(factor);
    Term rec = alg1_let_record(sym);
    if (rec == 0) {
        InternalError("Internal error: inconsistent substitution '");
        write_name(sym);
        std::printf("'\n");
        alg1_fail();
    }
    // Formal labels take the labels written at this occurrence; the
    // expansion's inner contractions get Labels of their own, so that two
    // occurrences of one symbol never share a contraction.
    Term expr = CopyTerm(CompoundArg1(rec));
    std::vector<std::pair<Term, Term>> map;
    Term fl = CompoundArg2(rec), il = CompoundArg1(factor);
    for (; fl && il; fl = ListTail(fl), il = ListTail(il))
        map.emplace_back(ListFirst(fl), label_of(ListFirst(il)));
    alg1_relabel(expr, map, true);

    std::vector<Term> before, after;
    int k = 1;
    for (Term l = mfactors(m); l; l = ListTail(l), ++k) {
        if (k < pos)
            before.push_back(ListFirst(l));
        else if (k > pos)
            after.push_back(ListFirst(l));
    }
    // The last monomial of the expansion takes m's own factors, the let
    // factor's cell cut out: an array or a single-term let (one monomial)
    // then copies nothing.
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term em = ListFirst(l);
        long long num, den;
        alg1_coef(mnum(m), mden(m), mnum(em), mden(em), &num, &den);
        Alg1List f;
        Term d;
        if (ListTail(l) == 0) {
            Term rest;
            f.append(ListSplit(ConsumeCompoundArg(m, 3), cell, &rest));
            FreeList(cell);
            f.append(ConsumeCompoundArg(em, 3));
            f.append(rest);
            d = ConcatList(ConsumeCompoundArg(em, 4), ConsumeCompoundArg(m, 4));
        } else {
            for (Term b : before)
                f.add(CopyTerm(b));
            f.append(ConsumeCompoundArg(em, 3));
            for (Term a : after)
                f.add(CopyTerm(a));
            d = ConcatList(ConsumeCompoundArg(em, 4), CopyTerm(mdens(m)));
        }
        set_lets_one(alg1_mterm(num, den, f.head, d), out);
    }
    FreeAtomic(expr);
    FreeAtomic(m);
}

// A let factor in the denominator: the monomial times the inverse of the
// symbol's expansion.
void invert_let(Term m, Term cell, Alg1List& out)
{
    Term factor = ListFirst(cell);
    Term sym = CompoundArg2(factor);
    if (CompoundArg1(factor) != 0)
        internal_error("Integnal error (iinld)");
    Term rec = alg1_let_record(sym);
    if (rec == 0 || CompoundArgN(rec, 3) == 0) {
        ErrorInfo(5308);
        std::printf("symbol '");
        write_name(sym);
        std::printf("' can not be in denominator\n");
        alg1_fail();
    }
    if (CompoundArgN(rec, 2) != 0)
        internal_error("Internal error (iidl1)");
    SetCompoundArg(m, 4, CutFromList(mdens(m), cell));
    for (Term l = CompoundArg1(CompoundArgN(rec, 3)); l; l = ListTail(l)) {
        Term im = ListFirst(l);
        long long num, den;
        alg1_coef(mnum(m), mden(m), mnum(im), mden(im), &num, &den);
        Term f = ConcatList(CopyTerm(mfactors(m)), CopyTerm(mfactors(im)));
        Term d = ConcatList(CopyTerm(mdens(im)), CopyTerm(mdens(m)));
        set_lets_one(alg1_mterm(num, den, f, d), out);
    }
    FreeAtomic(m);
}

void set_lets_one(Term m, Alg1List& out)
{
    int pos = 1;
    for (Term l = mfactors(m); l; l = ListTail(l), ++pos)
        if (CompoundName(ListFirst(l)) == OPR_LET) {
            splice_let(m, pos, l, out);
            return;
        }
    for (Term l = mdens(m); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == OPR_LET) {
            invert_let(m, l, out);
            return;
        }
    out.add(m);
}

}  // namespace

Term SetLets(Term monomials)
{
    Alg1List out;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        set_lets_one(m, out);
    }
    RemoveList(monomials);
    return a1l_rem_inf(out.head);
}

// Kept let-symbols become embedded expressions holding their kept
// expansions, which SetIntAlgs then splices in with their inner indices
// renamed apart; other let-symbols stay.
Term alg1_keep_lets(Term monomials)
{
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        for (int side = 3; side <= 4; ++side)
            for (Term f = CompoundArgN(m, side); f; f = ListTail(f)) {
                Term fc = ListFirst(f);
                if (CompoundName(fc) != OPR_LET)
                    continue;
                Term kl = GetAtomProperty(CompoundArg2(fc), A_KEEP_LETS);
                if (!is_op(kl, A_KEEP_LETS, 1) || CompoundArg1(kl) == 0)
                    continue;
                SetCompoundName(fc, A_ALG1);
                SetCompoundArg(fc, 2, CopyTerm(CompoundArg1(kl)));
            }
    }
    return monomials;
}

// ---- the let statement ---------------------------------------------------------------

namespace {

void unbalanced(Term label)
{
    ErrorInfo(5304);
    std::printf("unbalanced index '");
    write_name(label);
    std::printf("' in let statement\n");
}

// The formal labels of an expansion, its FREE list put in formal order
// (written names) or left as it is (Labels). 0 and false after an error.
bool formal_labels(Term expr, Term written, Term* formals)
{
    *formals = 0;
    Term free = CompoundArg2(expr);
    if (written == 0) {
        Alg1List f;
        for (Term l = free; l; l = ListTail(l)) {
            Term lab = label_of(ListFirst(l));
            if (!is_label(lab)) {
                unbalanced(lab);
                FreeAtomic(f.head);
                return false;
            }
            f.add(lab);
        }
        *formals = f.head;
        return true;
    }
    if (ListLength(written) != ListLength(free)) {
        ErrorInfo(5305);
        std::printf("distinct indices number in let statement.\n");
        return false;
    }
    for (Term l = free; l; l = ListTail(l))
        if (!ListMember(written, label_of(ListFirst(l)))) {
            unbalanced(label_of(ListFirst(l)));
            return false;
        }
    Alg1List ordered;
    for (Term w = written; w; w = ListTail(w)) {
        Term e = 0;
        for (Term l = free; l && !e; l = ListTail(l))
            if (label_of(ListFirst(l)) == ListFirst(w))
                e = ListFirst(l);
        if (!e) {
            unbalanced(ListFirst(w));
            FreeAtomic(ordered.head);
            return false;
        }
        ordered.add(CopyTerm(e));
    }
    SetCompoundArg(expr, 2, ordered.head);
    FreeAtomic(free);
    *formals = CopyTerm(written);
    return true;
}

// The kept expansion's free indices in the order of the written names, as
// the symbol's index list has them.
void order_kept(Term kept, Term written)
{
    if (written == 0)
        return;
    Term free = CompoundArg2(kept);
    Alg1List ordered;
    for (Term w = written; w; w = ListTail(w))
        for (Term l = free; l; l = ListTail(l))
            if (label_of(ListFirst(l)) == ListFirst(w)) {
                ordered.add(CopyTerm(ListFirst(l)));
                break;
            }
    if (ListLength(ordered.head) != ListLength(free)) {
        FreeAtomic(ordered.head);
        return;
    }
    SetCompoundArg(kept, 2, ordered.head);
    FreeAtomic(free);
}

Term make_record(Term expr, Term formals, bool arrow)
{
    Term rec = MakeCompound(OPR_LET, 5);
    SetCompoundArg(rec, 1, expr);
    SetCompoundArg(rec, 2, formals);
    SetCompoundArg(rec, 3, alg1_inv_alg(CopyTerm(expr)));
    if (!arrow) {
        Term dec = alg1_guess_mpl(CopyTerm(expr));
        int code = 0;
        if (dec)
            code = 1;
        else
            dec = alg1_guess_mtr(CopyTerm(expr), &code);
        if (dec) {
            SetCompoundArg(rec, 4, NewInteger(code));
            SetCompoundArg(rec, 5, dec);
        }
    }
    return rec;
}

bool is_gamma5_symbol(Term y)
{
    return is_atom(y) && (y == A_GAMMA5 || GetAtomProperty(y, A_GAMMA5) != 0);
}

// One item L = E or L -> E; consumes it.
void let_item(Term item)
{
    bool arrow = is_op(item, OPR_RARROW, 2);
    if (!arrow && !is_op(item, OPR_EQSIGN, 2)) {
        ErrorInfo(5301);
        std::printf("bad argument in let statement\n");
        FreeAtomic(item);
        return;
    }
    Term left = ConsumeCompoundArg(item, 1);
    Term right = ConsumeCompoundArg(item, 2);
    FreeAtomic(item);

    bool g5 = !arrow && is_atom(left) && is_gamma5_symbol(right);
    Term pair = 0;
    if (!arrow && is_atom(left) && is_op(right, A_ANTI, 1) && is_atom(CompoundArg1(right)))
        pair = CompoundArg1(right);

    TransfOff off(arrow);

    Term written = 0;
    Term x = SplitIndices(left, &written);
    if (x == 0) {
        FreeAtomic(right);
        return;
    }
    if (!is_atom(x)) {
        ErrorInfo(5302);
        std::printf("bad left argument in let call\n");
        FreeAtomic(x);
        FreeAtomic(written);
        FreeAtomic(right);
        return;
    }
    if (arrow) {
        Term dummy = 0;
        if (!is_parameter(x) && !is_particle(x, &dummy)) {
            ErrorInfo(5303);
            std::printf("Unknown object '%s'.\n", AtomValue(x));
            FreeAtomic(written);
            FreeAtomic(right);
            return;
        }
    }

    Term kept = 0;
    if (GetAtomProperty(x, A_KEEP_LETS)) {
        kept = ExprTo1kl(CopyTerm(right));
        if (kept == 0) {
            FreeAtomic(written);
            FreeAtomic(right);
            return;
        }
    }
    Term expr = ExprTo1(right);
    if (expr == 0) {
        FreeAtomic(kept);
        FreeAtomic(written);
        return;
    }
    Term formals = 0;
    if (!formal_labels(expr, written, &formals)) {
        FreeAtomic(kept);
        FreeAtomic(expr);
        FreeAtomic(written);
        return;
    }
    if (kept)
        order_kept(kept, written);
    FreeAtomic(written);

    Term indices = alg1_copy_reset(CompoundArg2(expr));
    Term rec = make_record(expr, formals, arrow);

    if (arrow) {
        if (!EqualTerms(GetAtomProperty(x, PROP_INDEX), indices)) {
            ErrorInfo(5306);
            std::printf("transformed object has other indices types\n");
            FreeAtomic(indices);
            FreeAtomic(rec);
            FreeAtomic(kept);
            return;
        }
        FreeAtomic(indices);
        if (GetAtomProperty(x, OPR_LET)) {
            WarningInfo(5307);
            std::printf("transformation rule for '%s' is redefined.\n", AtomValue(x));
        }
        SetAtomProperty(x, OPR_LET, rec);
        if (kept)
            SetAtomProperty(x, A_KEEP_LETS, MakeCompound1(A_KEEP_LETS, kept));
        return;
    }

    ReportRedefined(x, "let-substitution");
    // A rule belongs to the parameter or particle just cleared; left in
    // place it would still win over the new substitution.
    RemoveAtomProperty(x, OPR_LET);
    if (indices)
        SetAtomProperty(x, PROP_INDEX, indices);
    else
        RemoveAtomProperty(x, PROP_INDEX);
    SetAtomProperty(x, PROP_TYPE, rec);
    alg1_let_cw(x, CompoundArg1(rec));
    if (g5)
        SetAtomProperty(x, A_GAMMA5, NewInteger(1));
    if (pair) {
        // A let partner is paired both ways; a particle or parameter keeps
        // its own conjugate, which belongs to its declaration.
        SetAtomProperty(x, A_ANTI, pair);
        if (is_let_record(GetAtomProperty(pair, PROP_TYPE)))
            SetAtomProperty(pair, A_ANTI, x);
    } else if (only_prm(CompoundArg1(rec))) {
        SetAtomProperty(x, A_ANTI, x);
    }
    if (kept)
        SetAtomProperty(x, A_KEEP_LETS, MakeCompound1(A_KEEP_LETS, kept));
}

}  // namespace

Term ProcLet(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(5301);
        std::printf("bad argument in let statement\n");
        FreeAtomic(t);
        return 0;
    }
    Term arg = ProcessAlias(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    Term items = CommaToList(arg);
    for (Term l = items; l; l = ListTail(l)) {
        Term item = ListFirst(l);
        ChangeList(l, 0);
        let_item(item);
    }
    RemoveList(items);
    return 0;
}

// ---- keep_lets -------------------------------------------------------------------------

Term ProcKeepLets(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(5310);
        std::printf("bad syntax in 'keep_lets' statement.\n");
        FreeAtomic(t);
        return 0;
    }
    Term items = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    for (Term l = items; l; l = ListTail(l)) {
        Term x = ListFirst(l);
        if (!is_atom(x)) {
            ErrorInfo(5311);
            alg1_term_msg("unexpected '", x, "' in 'keep_lets' statement.\n");
            continue;
        }
        if (GetAtomProperty(x, PROP_TYPE)) {
            ErrorInfo(5312);
            std::printf("'keep_lets': object '%s' is already defined.\n", AtomValue(x));
            continue;
        }
        SetAtomProperty(x, A_KEEP_LETS, MakeCompound1(A_KEEP_LETS, 0));
    }
    FreeAtomic(items);
    return 0;
}

// ---- opt_lets --------------------------------------------------------------------------

namespace {

const char* name_of(Term f)
{
    Term o = CompoundArg2(f);
    return is_atom(o) ? AtomValue(o) : "";
}

bool by_name(Term a, Term b) { return std::strcmp(name_of(a), name_of(b)) < 0; }

bool is_sqrt2(Term f) { return CompoundName(f) == OPR_PARAMETER && CompoundArg2(f) == A_SQRT2; }

// The message of a failed check; the statement stops.
void opt_error(int code, const char* text)
{
    ErrorInfo(code);
    std::printf("%s\n", text);
}

std::vector<Term> take_list(Term l)
{
    std::vector<Term> v;
    for (Term p = l; p; p = ListTail(p)) {
        v.push_back(ListFirst(p));
        ChangeList(p, 0);
    }
    RemoveList(l);
    return v;
}

Term give_list(const std::vector<Term>& v)
{
    Alg1List l;
    for (Term x : v)
        l.add(x);
    return l.head;
}

// Checks the factors of a bilinear monomial and splits them by kind;
// false after the message.
bool opt_kinds(const std::vector<Term>& f, std::vector<Term>& prm, std::vector<Term>& fields,
               std::vector<Term>& arrays)
{
    for (Term x : f) {
        Term kind = CompoundName(x);
        if (kind == OPR_PARAMETER) {
            prm.push_back(x);
        } else if (kind == OPR_FIELD) {
            if (fields.size() == 2) {
                opt_error(5314, "bad let-sub: >2 prtc");
                return false;
            }
            fields.push_back(x);
        } else if (kind == OPR_WILD) {
            if (!arrays.empty()) {
                opt_error(5315, "bad let-sub: unk spec");
                return false;
            }
            arrays.push_back(x);
        } else {
            ErrorInfo(5316);
            WriteTerm(x);
            std::printf(" : bad let: unk stuff\n");
            return false;
        }
    }
    if (fields.size() < 2) {
        opt_error(5317, "bad let-subs: not 2 prtc");
        return false;
    }
    return true;
}

// Normal form of one monomial of a bilinear expansion, in place; false
// after an error message.
bool opt_monomial(Term m, Term* common)
{
    std::vector<Term> f = take_list(ConsumeCompoundArg(m, 3));
    std::vector<Term> d = take_list(ConsumeCompoundArg(m, 4));
    long long num = mnum(m), den = mden(m);

    // Equal factors above and below cancel, one pair at a time.
    for (std::size_t i = 0; i < f.size();) {
        auto it = std::find_if(d.begin(), d.end(), [&](Term g) { return EqualTerms(f[i], g) != 0; });
        if (it == d.end()) {
            ++i;
            continue;
        }
        FreeAtomic(*it);
        d.erase(it);
        FreeAtomic(f[i]);
        f.erase(f.begin() + static_cast<long>(i));
    }
    // 1/Sqrt2 = Sqrt2/2, Sqrt2*Sqrt2 = 2.
    for (std::size_t i = 0; i < d.size();) {
        if (!is_sqrt2(d[i])) {
            ++i;
            continue;
        }
        f.push_back(d[i]);
        d.erase(d.begin() + static_cast<long>(i));
        den *= 2;
    }
    for (;;) {
        auto a = std::find_if(f.begin(), f.end(), is_sqrt2);
        if (a == f.end())
            break;
        auto b = std::find_if(a + 1, f.end(), is_sqrt2);
        if (b == f.end())
            break;
        FreeAtomic(*b);
        f.erase(b);
        a = std::find_if(f.begin(), f.end(), is_sqrt2);
        FreeAtomic(*a);
        f.erase(a);
        num *= 2;
    }
    long long g = gcf(static_cast<int>(num), static_cast<int>(den));
    num /= g;
    den /= g;
    SetCompoundArg(m, 1, NewInteger(static_cast<int>(num)));
    SetCompoundArg(m, 2, NewInteger(static_cast<int>(den)));

    std::vector<Term> prm, fields, arrays;
    bool ok = opt_kinds(f, prm, fields, arrays);
    if (ok) {
        std::stable_sort(prm.begin(), prm.end(), by_name);
        Term p0 = CompoundArg2(fields[0]), p1 = CompoundArg2(fields[1]);
        if (GetAtomProperty(p0, A_ANTI) == p0 || GetAtomProperty(p1, A_ANTI) == p1)
            std::stable_sort(fields.begin(), fields.end(), by_name);
        std::stable_sort(d.begin(), d.end(), by_name);

        // A colour contraction between the two fields gets one label for
        // the whole statement, so that equal monomials compare equal.
        Term i0 = CompoundArg1(fields[0]), i1 = CompoundArg1(fields[1]);
        if (ListLength(i0) == 1 && ListLength(i1) == 1) {
            Term e0 = ListFirst(i0), e1 = ListFirst(i1);
            if (!color_repres(e0) || !color_repres(e1) || label_of(e0) != label_of(e1)) {
                opt_error(5318, "bad color stru in let-sub.");
                ok = false;
            } else {
                if (*common == 0)
                    *common = NewLabel();
                SetCompoundArg(e0, 2, *common);
                SetCompoundArg(e1, 2, *common);
            }
        }
    }
    if (ok) {
        f = prm;
        f.insert(f.end(), fields.begin(), fields.end());
        f.insert(f.end(), arrays.begin(), arrays.end());
    }
    SetCompoundArg(m, 3, give_list(f));
    SetCompoundArg(m, 4, give_list(d));
    return ok;
}

}  // namespace

Term alg1_opt_let(Term expr, Term* common)
{
    std::vector<Term> mons = take_list(CopyTerm(CompoundArg1(expr)));
    std::vector<Term> out;
    for (std::size_t k = 0; k < mons.size(); ++k) {
        Term m = mons[k];
        if (!opt_monomial(m, common)) {
            for (std::size_t j = k; j < mons.size(); ++j)
                FreeAtomic(mons[j]);
            for (Term o : out)
                FreeAtomic(o);
            return 0;
        }
        // Merge with an earlier equal monomial whose coefficient is of the
        // same kind (real or imaginary).
        auto same = std::find_if(out.begin(), out.end(), [&](Term o) {
            return EqualTerms(mfactors(o), mfactors(m)) && EqualTerms(mdens(o), mdens(m)) &&
                   (mden(o) < 0) == (mden(m) < 0);
        });
        if (same == out.end()) {
            out.push_back(m);
            continue;
        }
        long long a = mnum(*same), b = mden(*same), c = mnum(m), d = mden(m);
        long long ab = b < 0 ? -b : b, ad = d < 0 ? -d : d;
        long long n = a * ad + c * ab, q = ab * ad;
        FreeAtomic(m);
        if (n == 0) {
            FreeAtomic(*same);
            out.erase(same);
            continue;
        }
        long long g = gcf(static_cast<int>(n), static_cast<int>(q));
        SetCompoundArg(*same, 1, NewInteger(static_cast<int>(n / g)));
        SetCompoundArg(*same, 2, NewInteger(static_cast<int>((b < 0 ? -q : q) / g)));
    }
    return MakeCompound2(A_ALG1, give_list(out), CopyTerm(CompoundArg2(expr)));
}

Term ProcOptLets(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        FreeAtomic(t);
        return 0;
    }
    Term items = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    Term common = 0;
    for (Term l = items; l; l = ListTail(l)) {
        Term x = ListFirst(l);
        Term rec = is_let(x, nullptr) ? alg1_let_record(x) : 0;
        if (rec == 0) {
            ErrorInfo(5313);
            write_name(x);
            std::printf(" is not a let subst.\n");
            continue;
        }
        Term e = alg1_opt_let(CompoundArg1(rec), &common);
        if (e == 0)
            break;
        FreeAtomic(CompoundArg1(rec));
        SetCompoundArg(rec, 1, e);
    }
    FreeAtomic(items);
    return 0;
}

// ---- binding ---------------------------------------------------------------------------

void lets_bind_statements()
{
    SetStatementHandler("let", ProcLet);
    SetStatementHandler("keep_lets", ProcKeepLets);
    SetStatementHandler("opt_lets", ProcOptLets);
    clear_handlers[CLEAR_LET] = ClearLet;
    is_declared_as[CLEAR_LET] = let_declared;
}
