// Operations on level-1 expressions offered as functions: conjugation
// (anti) and charge conjugation (cc), derivative brackets and their
// Leibniz expansion, derivatives of kept let-substitutions (df, dfdfc), the
// statement loop `in`, colour splitting of Lagrangian terms (option
// SplitCol1), and the weights and shapes recorded with a let-substitution.
#include "alg1/alg1.h"
#include "alg1/monomial.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

int alg1_anti_modf = 0;
RUN_STATE(alg1_anti_modf);
Term (*alg1_inv_color_eps_hook)(Term) = nullptr;

namespace {


bool is_op(Term t, Term op, int arity)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == arity;
}

bool is_alg1_expr(Term t) { return is_op(t, A_ALG1, 2); }

// Spin code of a particle record (not of a derived field); -1 otherwise.
int spin_of(Term x)
{
    Term type = is_atom(x) ? GetAtomProperty(x, PROP_TYPE) : 0;
    if (!is_op(type, OPR_PARTICLE, 8) || !is_integer(CompoundArgN(type, 4)))
        return -1;
    return IntegerValue(CompoundArgN(type, 4));
}

// P for a conjugate spinor P.c (kind 4); 0 for anything else.
Term cspinor_parent(Term x)
{
    Term type = is_atom(x) ? GetAtomProperty(x, PROP_TYPE) : 0;
    if (!is_op(type, OPR_FIELD, 2) || !is_integer(CompoundArg2(type)) ||
        IntegerValue(CompoundArg2(type)) != kConjSpinor)
        return 0;
    return CompoundArg1(type);
}

// A leaves the running expansion after its report; outside one the caller
// returns nothing.
Term op_fail()
{
    if (alg1_recurse_level > 0)
        alg1_fail();
    return 0;
}

// The result carries the written indices (a copy: the caller frees ind).
Term with_indices(Term r, int ind)
{
    Term l = static_cast<Term>(ind);
    return l ? il_to_caret(r, CopyTerm(l)) : r;
}

Term atom_of(const char* name) { return NewAtom(name, 0); }

}  // namespace

// ---- Majorana spinors ----------------------------------------------------------------

int is_maj(Term x)
{
    if (!is_atom(x))
        return 0;
    Term p = cspinor_parent(x);
    if (p)
        x = p;
    Term type = GetAtomProperty(x, PROP_TYPE);
    return is_op(type, OPR_PARTICLE, 8) && spin_of(x) == 1 && CompoundArg1(type) == CompoundArg2(type);
}

Term anti_maj(Term x)
{
    Term p = cspinor_parent(x);
    if (p)
        return p;
    if (!is_atom(x))
        return 0;
    std::string name = std::string(AtomValue(x)) + ".c";
    Term c = atom_of(name.c_str());
    return cspinor_parent(c) == x ? c : 0;
}

// ---- conjugation ---------------------------------------------------------------------

namespace {

enum class Conj { Anti, CC };

const char* conj_name(Conj mode) { return mode == Conj::Anti ? "anti" : "cc"; }

void conj_index(Term e)
{
    Term r = CompoundArg1(e);
    if (is_compound(r) && CompoundArity(r) == 2 && !EqualTerms(CompoundArg1(r), CompoundArg2(r)))
        alg1_anti_modf = 1;
    SetCompoundArg(e, 1, ConjRepres(r));
    FreeAtomic(r);
}

void conj_indices(Term l)
{
    for (; l; l = ListTail(l))
        conj_index(ListFirst(l));
}

void set_repres(Term e, Term r)
{
    Term old = CompoundArg1(e);
    if (!EqualTerms(old, r))
        alg1_anti_modf = 1;
    SetCompoundArg(e, 1, CopyTerm(r));
    FreeAtomic(old);
}

// Under cc an object takes the index kinds it is declared with: a spinor's
// .c field conjugates only its Lorentz index (all of them with the option
// ccTranspAll), so its colour index keeps its kind.
void declared_indices(Term l, Term declared)
{
    if (ListLength(l) != ListLength(declared)) {
        conj_indices(l);
        return;
    }
    for (; l; l = ListTail(l), declared = ListTail(declared))
        set_repres(ListFirst(l), CompoundArg1(ListFirst(declared)));
}

// The element carrying label lab in the factors of m (array elements
// included), or 0.
Term find_label(Term factors, Term lab)
{
    for (Term f = factors; f; f = ListTail(f)) {
        Term fc = ListFirst(f);
        for (Term i = CompoundArg1(fc); i; i = ListTail(i))
            if (label_of(ListFirst(i)) == lab)
                return ListFirst(i);
    }
    return 0;
}

// After cc the free indices take the kinds of the elements that carry
// their labels in the first monomial; a label found nowhere is conjugated.
void cc_free_indices(Term expr)
{
    Term m = CompoundArg1(expr) ? ListFirst(CompoundArg1(expr)) : 0;
    for (Term l = CompoundArg2(expr); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term at = m ? find_label(mfactors(m), label_of(e)) : 0;
        if (at)
            set_repres(e, CompoundArg1(at));
        else
            conj_index(e);
    }
}

// gamma, gamma5, the projectors and the colour matrix: row and column
// labels exchange places.
void swap_first_labels(Term l)
{
    if (!l || !ListTail(l))
        return;
    Term a = ListFirst(l), b = ListFirst(ListTail(l));
    Term la = label_of(a), lb = label_of(b);
    if (la != lb)
        alg1_anti_modf = 1;
    SetCompoundArg(a, 2, lb);
    SetCompoundArg(b, 2, la);
}

void negate_num(Term m)
{
    SetCompoundArg(m, 1, NewInteger(-mnum(m)));
    alg1_anti_modf = 1;
}

bool cannot_deal(Conj mode, Term what)
{
    ErrorInfo(mode == Conj::Anti ? 5410 : 5411);
    std::printf("%s: can not deal with '%s'.\n", conj_name(mode), AtomValue(what));
    op_fail();
    return false;
}

bool no_antiparticle(Term x)
{
    ErrorInfo(5412);
    std::printf("anti: no antiparticle for '%s'.\n", AtomValue(x));
    op_fail();
    return false;
}

// The object a field stands for after conjugation; 0 after the report.
Term conj_field(Term x, Conj mode)
{
    Term r = 0;
    if (mode == Conj::CC && spin_of(x) == 1)
        r = anti_maj(x);  // a spinor becomes its conjugate spinor P.c
    else if (mode == Conj::CC && cspinor_parent(x))
        r = cspinor_parent(x);
    else if (mode == Conj::Anti && is_maj(x))
        r = anti_maj(x);
    else
        r = GetAtomProperty(x, A_ANTI);
    if (!is_atom(r)) {
        no_antiparticle(x);
        return 0;
    }
    return r;
}

bool conj_expr(Term expr, Conj mode);

bool conj_special(Term f, Term m, Conj mode)
{
    Term s = CompoundArg2(f);
    Term ind = CompoundArg1(f);
    if (s == A_GAMMA || s == A_GAMMA5 || s == A_GAMMAP || s == A_GAMMAM) {
        swap_first_labels(ind);
        if (mode == Conj::Anti) {
            // (1+gamma5)/2 and (1-gamma5)/2 exchange; gamma5 is odd.
            if (s == A_GAMMAP || s == A_GAMMAM) {
                SetCompoundArg(f, 2, s == A_GAMMAP ? A_GAMMAM : A_GAMMAP);
                alg1_anti_modf = 1;
            } else if (s == A_GAMMA5) {
                negate_num(m);
            }
        } else if (s == A_GAMMA) {
            negate_num(m);  // C gamma C^-1 = -gamma^T
        }
        return true;
    }
    if (s == A_DELTA)
        return true;
    Term kind = is_atom(s) ? GetAtomProperty(s, A_COLOR) : 0;
    // Any special registered as the colour matrix, not only one of that
    // name: the generators are hermitian.
    if (kind == A_COLOR_LAMBDA) {
        swap_first_labels(ind);
        return true;
    }
    if (kind == A_COLOR_EPS) {
        // eps <-> eps-bar; any other special of the kind is reported there.
        if (!alg1_inv_color_eps_hook) {
            InternalError("Internal error (cepi)\n");
            return true;
        }
        Term conj = alg1_inv_color_eps_hook(s);
        if (conj != s) {
            SetCompoundArg(f, 2, conj);
            alg1_anti_modf = 1;
        }
        return true;
    }
    return cannot_deal(mode, s);
}

bool conj_factor(Term f, Term m, Conj mode)
{
    Term kind = CompoundName(f);
    Term x = CompoundArg2(f);
    if (kind == OPR_SPECIAL)
        return conj_special(f, m, mode);
    if (kind == OPR_PARAMETER) {
        Term a = GetAtomProperty(x, A_ANTI);
        if (is_atom(a) && a != x) {
            SetCompoundArg(f, 2, a);
            alg1_anti_modf = 1;
        }
        return true;
    }
    if (kind == OPR_FIELD || kind == OPR_LET) {
        Term r = 0;
        if (kind == OPR_FIELD || is_particle(x, nullptr)) {
            r = conj_field(x, mode);
            if (!r)
                return false;
        } else if (mode == Conj::Anti) {
            r = GetAtomProperty(x, A_ANTI);
            if (!is_atom(r)) {
                ErrorInfo(5413);
                std::printf("anti: no anti-multiplet for '%s'.\n", AtomValue(x));
                op_fail();
                return false;
            }
        } else {
            ErrorInfo(5414);
            std::printf("cc: let-subst '%s' is forbidden.\n", AtomValue(x));
            op_fail();
            return false;
        }
        if (r != x)
            alg1_anti_modf = 1;
        SetCompoundArg(f, 2, r);
        if (mode == Conj::CC)
            declared_indices(CompoundArg1(f), GetAtomProperty(r, PROP_INDEX));
        else
            conj_indices(CompoundArg1(f));
        return true;
    }
    if (kind == OPR_WILD) {
        for (Term e = CompoundArg2(f); e; e = ListTail(e))
            if (!conj_expr(ListFirst(e), mode))
                return false;
        // Under cc the element indices follow the conjugated elements.
        Term first = CompoundArg2(f) ? CompoundArg2(ListFirst(CompoundArg2(f))) : 0;
        Term l = CompoundArg1(f);
        if (mode == Conj::CC && ListLength(first) + 1 == ListLength(l)) {
            for (; first; first = ListTail(first), l = ListTail(l))
                set_repres(ListFirst(l), CompoundArg1(ListFirst(first)));
            conj_indices(l);
        } else {
            conj_indices(l);
        }
        return true;
    }
    return cannot_deal(mode, kind);
}

bool conj_expr(Term expr, Conj mode)
{
    if (mode == Conj::Anti)
        conj_indices(CompoundArg2(expr));
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (mden(m) < 0)
            negate_num(m);  // i becomes -i
        for (int side = 3; side <= 4; ++side)
            for (Term f = CompoundArgN(m, side); f; f = ListTail(f))
                if (!conj_factor(ListFirst(f), m, mode))
                    return false;
    }
    if (mode == Conj::CC)
        cc_free_indices(expr);
    return true;
}

// anti(X) and cc(X): the symbol's conjugate directly, or the expansion
// conjugated, with the warning when nothing changed.
Term proc_conj(Term t, int ind, Conj mode)
{
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(mode == Conj::Anti ? 5401 : 5402);
        std::printf("'%s' should have one argument.\n", conj_name(mode));
        FreeAtomic(t);
        return op_fail();
    }
    Term x = CompoundArg1(t);
    if (is_atom(x)) {
        Term r = 0;
        if (mode == Conj::Anti) {
            if (is_maj(x))
                r = anti_maj(x);
            else if (is_atom(GetAtomProperty(x, A_ANTI)))
                r = GetAtomProperty(x, A_ANTI);
        } else if (spin_of(x) == 1 || cspinor_parent(x)) {
            r = anti_maj(x);
        }
        if (r) {
            FreeAtomic(t);
            return r;  // the expansion gives it the written indices
        }
    }
    Term call = CopyTerm(t);
    Term expr = ExprTo1(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    if (expr == 0) {
        FreeAtomic(call);
        return 0;
    }
    if (CompoundArg1(expr) == 0) {
        FreeAtomic(call);
        FreeAtomic(expr);
        return NewInteger(0);
    }
    alg1_anti_modf = 0;
    bool ok = mode == Conj::Anti ? alg1_anti(expr) : alg1_cc(expr);
    if (!ok) {
        FreeAtomic(call);
        FreeAtomic(expr);
        return 0;
    }
    if (!alg1_anti_modf) {
        WarningInfo(mode == Conj::Anti ? 5403 : 5404);
        WriteTerm(call);
        std::printf(" is identical to its argument.\n");
    }
    FreeAtomic(call);
    return with_indices(expr, ind);
}

}  // namespace

int alg1_anti(Term expr)
{
    return conj_expr(expr, Conj::Anti);
}

int alg1_cc(Term expr)
{
    return conj_expr(expr, Conj::CC);
}

Term ProcAnti(Term t, int ind)
{
    return proc_conj(t, ind, Conj::Anti);
}

Term ProcCC(Term t, int ind)
{
    return proc_conj(t, ind, Conj::CC);
}

// ---- derivatives -------------------------------------------------------------------

Term ProcDeriv(Term t, int ind)
{
    Term written = static_cast<Term>(ind);
    if (written && ListLength(written) > 1) {
        ErrorInfo(5420);
        std::printf("deriv: too many indices\n");
        FreeAtomic(t);
        return op_fail();
    }
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(5421);
        std::printf("deriv: wrong syntax\n");
        FreeAtomic(t);
        return op_fail();
    }
    Term x = ConsumeCompoundArg(t, 1);
    FreeAtomic(t);
    Term start = written ? il_to_caret(A_DERIV_S, CopyTerm(written)) : A_DERIV_S;
    return MakeCompound2(OPR_MLT, start, MakeCompound2(OPR_MLT, x, A_MOMENT_E));
}

namespace {

bool is_special_of(Term f, Term s)
{
    return CompoundName(f) == OPR_SPECIAL && CompoundArg2(f) == s;
}

// A bracket opens at __moment__start__ (made by the BRST step) or at
// __deriv__start__ (made by derivp); both act on the fields up to the
// next __moment__end__.
bool is_bracket_start(Term f)
{
    return is_special_of(f, A_MOMENT_S) || is_special_of(f, A_DERIV_S);
}

std::vector<Term> derivp_monomial(Term m);

// The monomial holds a bracket of derivp still to expand.
bool has_bracket(Term m)
{
    for (Term l = mfactors(m); l; l = ListTail(l))
        if (is_bracket_start(ListFirst(l)))
            return true;
    return false;
}

// Each monomial's results kept in one array, apart by their starts, and
// handed to `put` last to first: putting them in front one by one moved
// every earlier result each time.
template <class Put>
void derivp_each(const std::vector<Term>& mons, Put put)
{
    // Without brackets each monomial is its own result.
    if (std::none_of(mons.begin(), mons.end(), has_bracket)) {
        for (auto m = mons.rbegin(); m != mons.rend(); ++m)
            put(*m);
        return;
    }
    std::vector<Term> flat;
    std::vector<std::size_t> at;
    flat.reserve(mons.size());
    at.reserve(mons.size() + 1);
    for (Term m : mons) {
        at.push_back(flat.size());
        if (!has_bracket(m)) {
            flat.push_back(m);
            continue;
        }
        std::vector<Term> one = derivp_monomial(m);
        flat.insert(flat.end(), one.begin(), one.end());
    }
    at.push_back(flat.size());
    for (std::size_t k = mons.size(); k-- > 0;)
        for (std::size_t j = at[k]; j < at[k + 1]; ++j)
            put(flat[j]);
}

// Results of a list of monomials: each monomial's results in front of
// those of the monomials before it.
std::vector<Term> derivp_list(const std::vector<Term>& mons)
{
    std::vector<Term> res;
    derivp_each(mons, [&](Term m) { res.push_back(m); });
    return res;
}

// The copies of m for the bracket opening at factor `start` and closing
// at `end` (0: at the end of FACTORS): one per field inside, with a moment
// carrying the opening marker's indices in front of it. The copies are
// expanded again for enclosing brackets.
std::vector<Term> derivp_monomial(Term m)
{
    std::vector<Term> f;
    int start = 0, end = 0;
    for (Term l = mfactors(m); l; l = ListTail(l)) {
        f.push_back(ListFirst(l));
        if (is_bracket_start(f.back()))
            start = static_cast<int>(f.size());
    }
    if (start == 0)
        return {m};
    const int n = static_cast<int>(f.size());
    for (int k = start + 1; k <= n && !end; ++k)
        if (is_special_of(f[k - 1], A_MOMENT_E))
            end = k;
    int last = end ? end : n + 1;
    Term marker_ind = CompoundArg1(f[start - 1]);
    std::vector<Term> copies;
    for (int p = start + 1; p < last; ++p) {
        Term fp = f[p - 1];
        if (CompoundName(fp) != OPR_FIELD || CompoundArg2(fp) == A_VEV)
            continue;
        Alg1List nf;
        for (int k = 1; k <= n; ++k) {
            if (k == start || k == end)
                continue;
            if (k == p)
                nf.add(MakeCompound2(OPR_SPECIAL, CopyTerm(marker_ind), A_MOMENT));
            nf.add(CopyTerm(f[k - 1]));
        }
        copies.push_back(alg1_mterm(mnum(m), mden(m), nf.head, CopyTerm(mdens(m))));
    }
    FreeAtomic(m);
    return derivp_list(copies);
}

}  // namespace

Term alg1_derivp(Term expr)
{
    std::vector<Term> mons;
    Term l = ConsumeCompoundArg(expr, 1);
    for (Term p = l; p; p = ListTail(p)) {
        mons.push_back(ListFirst(p));
        ChangeList(p, 0);
    }
    RemoveList(l);
    Alg1List res;
    derivp_each(mons, [&](Term m) { res.add(m); });
    SetCompoundArg(expr, 1, res.head);
    return expr;
}

// ---- derivatives of kept let-substitutions ------------------------------------------------

Term alg1_df(Term expr, Term y)
{
    Term yind = GetAtomProperty(y, PROP_INDEX);
    std::vector<Term> fresh;  // new free index elements, conjugate to y's
    for (Term l = yind; l; l = ListTail(l)) {
        Term e = CopyTerm(ListFirst(l));
        Term r = CompoundArg1(e);
        SetCompoundArg(e, 1, ConjRepres(r));
        FreeAtomic(r);
        SetCompoundArg(e, 2, NewLabel());
        fresh.push_back(e);
    }
    for (Term l = CompoundArg1(expr); l; l = ListTail(l))
        for (Term d = mdens(ListFirst(l)); d; d = ListTail(d))
            if (CompoundArg2(ListFirst(d)) == y) {
                ErrorInfo(5434);
                std::printf("df: object '%s' in denominator.\n", AtomValue(y));
                for (Term e : fresh)
                    FreeAtomic(e);
                return op_fail();
            }
    Alg1List out;
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        int pos = 0;
        for (Term f = mfactors(m); f; f = ListTail(f)) {
            ++pos;
            Term occ = ListFirst(f);
            if (CompoundArg2(occ) != y)
                continue;
            Alg1List nf;
            int k = 0;
            for (Term g = mfactors(m); g; g = ListTail(g))
                if (++k != pos)
                    nf.add(CopyTerm(ListFirst(g)));
            // One delta per index of y: the removed occurrence's index to
            // the new free index.
            size_t j = 0;
            for (Term i = CompoundArg1(occ); i && j < fresh.size(); i = ListTail(i), ++j)
                nf.add(MakeCompound2(OPR_SPECIAL, MakeList2(CopyTerm(ListFirst(i)), CopyTerm(fresh[j])),
                                     A_DELTA));
            out.add(alg1_mterm(mnum(m), mden(m), nf.head, CopyTerm(mdens(m))));
        }
    }
    Term free = CopyTerm(CompoundArg2(expr));
    for (Term e : fresh)
        free = ConcatList(free, MakeList1(e));
    return MakeCompound2(A_ALG1, out.head, free);
}

namespace {

// Arguments of df and dfdfc: atoms, all declared; X with a kept
// expansion. The kept expansion (not a copy), or 0 after the report.
Term df_args(Term t, int max_args, Term* syms)
{
    int n = is_compound(t) ? CompoundArity(t) : 0;
    bool ok = n >= 2 && n <= max_args;
    for (int i = 1; ok && i <= n; ++i)
        ok = is_atom(CompoundArgN(t, i));
    if (!ok) {
        ErrorInfo(5430);
        std::printf("wrong arguments in 'df' call.\n");
        return 0;
    }
    for (int i = 1; i <= n; ++i) {
        syms[i - 1] = CompoundArgN(t, i);
        if (!GetAtomProperty(syms[i - 1], PROP_TYPE)) {
            ErrorInfo(5431);
            std::printf("undefined object '%s'\n", AtomValue(syms[i - 1]));
            return 0;
        }
    }
    Term kl = GetAtomProperty(syms[0], A_KEEP_LETS);
    if (!is_op(kl, A_KEEP_LETS, 1) || !is_alg1_expr(CompoundArg1(kl))) {
        ErrorInfo(5432);
        std::printf("'df': object '%s' is not defined.\n", AtomValue(syms[0]));
        return 0;
    }
    return CompoundArg1(kl);
}

}  // namespace

Term ProcDF(Term t, int ind)
{
    Term syms[3] = {0, 0, 0};
    Term kept = df_args(t, 3, syms);
    int n = kept ? CompoundArity(t) : 0;
    FreeAtomic(t);
    if (!kept)
        return op_fail();
    Term r = alg1_df(kept, syms[1]);
    if (r && n == 3) {
        Term r2 = alg1_df(r, syms[2]);
        FreeAtomic(r);
        r = r2;
    }
    if (!r)
        return 0;
    if (CompoundArg1(r) == 0) {
        FreeAtomic(r);
        return NewInteger(0);
    }
    return with_indices(r, ind);
}

// ---- colour weights -------------------------------------------------------------------

namespace {

constexpr int kNoWeight = -2;  // no monomial seen yet: a zero imposes nothing

int expr_weight(Term monomials, bool color);

bool holds_zero(Term m)
{
    for (Term f = mfactors(m); f; f = ListTail(f))
        if (CompoundName(ListFirst(f)) == OPR_WILD && CompoundArg2(ListFirst(f)) == 0)
            return true;
    return false;
}

bool has_lorentz_index(Term f)
{
    for (Term i = CompoundArg1(f); i; i = ListTail(i)) {
        Term r = CompoundArg1(ListFirst(i));
        if (is_compound(r) && CompoundName(r) == A_LORENTZ)
            return true;
    }
    return false;
}

// Fields counted by one factor: colour weight (coloured fields) or scalar
// weight (fields without a Lorentz index; any other field spoils it).
int factor_weight(Term f, bool color)
{
    Term kind = CompoundName(f);
    Term obj = CompoundArg2(f);
    if (kind == OPR_FIELD) {
        if (color)
            return GetAtomProperty(obj, A_COLOR) ? 1 : 0;
        return obj == A_VEV || has_lorentz_index(f) ? -1 : 1;
    }
    if (kind == OPR_WILD) {
        int w = kNoWeight;
        for (Term e = obj; e; e = ListTail(e)) {
            int ew = expr_weight(CompoundArg1(ListFirst(e)), color);
            if (ew == kNoWeight)
                continue;
            if (ew < 0 || (w != kNoWeight && w != ew))
                return -1;
            w = ew;
        }
        return w == kNoWeight ? 0 : w;
    }
    if (kind == OPR_LET) {
        Term p = GetAtomProperty(obj, color ? A_COLOR : OPR_SCALAR);
        return is_integer(p) ? IntegerValue(p) : -1;
    }
    return 0;
}

int monomial_weight(Term m, bool color)
{
    int s = 0;
    for (Term f = mfactors(m); f; f = ListTail(f)) {
        int fw = factor_weight(ListFirst(f), color);
        if (fw < 0)
            return -1;
        s += fw;
    }
    return s;
}

int expr_weight(Term monomials, bool color)
{
    int w = kNoWeight;
    for (Term l = monomials; l; l = ListTail(l)) {
        if (holds_zero(ListFirst(l)))
            continue;
        int s = monomial_weight(ListFirst(l), color);
        if (s < 0 || (w != kNoWeight && w != s))
            return -1;
        w = s;
    }
    return w;
}

// Coloured fields of a Lagrangian monomial for the removal of four-colour
// terms: a let factor of unknown weight counts -1000, so it never removes.
int colour_count(Term m)
{
    int n = 0;
    for (Term f = mfactors(m); f; f = ListTail(f)) {
        Term fc = ListFirst(f);
        if (CompoundName(fc) == OPR_FIELD) {
            if (GetAtomProperty(CompoundArg2(fc), A_COLOR))
                ++n;
        } else if (CompoundName(fc) == OPR_LET) {
            Term p = GetAtomProperty(CompoundArg2(fc), A_COLOR);
            int w = is_integer(p) ? IntegerValue(p) : -1;
            n += w < 0 ? -1000 : w;
        }
    }
    return n;
}

}  // namespace

int alg1_cw_poly(Term monomials)
{
    int w = expr_weight(monomials, true);
    return w == kNoWeight ? 0 : w;
}

int alg1_sw_poly(Term monomials)
{
    int w = expr_weight(monomials, false);
    return w == kNoWeight ? 0 : w;
}

void alg1_let_cw(Term symbol, Term expr)
{
    SetAtomProperty(symbol, A_COLOR, NewInteger(alg1_cw_poly(CompoundArg1(expr))));
    SetAtomProperty(symbol, OPR_SCALAR, NewInteger(alg1_sw_poly(CompoundArg1(expr))));
}

Term alg1_rem_c4(Term expr)
{
    Alg1List out;
    Term mons = ConsumeCompoundArg(expr, 1);
    for (Term l = mons; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        if (colour_count(m) > 3)
            FreeAtomic(m);
        else
            out.add(m);
    }
    RemoveList(mons);
    SetCompoundArg(expr, 1, out.head);
    return expr;
}

// ---- auxiliary fields for colour splitting ----------------------------------------------

namespace {

// Call point of the auxiliary-field code: an auxiliary scalar of colour 8
// (octet), 3 (triplet) or 0, charged (a distinct antiparticle) or not,
// made by the AuxPrt statement, which also declares its mass Maux. Its
// name, or 0 when it could not be made (the statement said why).
Term new_aux_scalar(int color, int charged)
{
    Term call = MakeCompound(atom_of("AuxPrt"), 3);
    SetCompoundArg(call, 1, NewInteger(0));
    SetCompoundArg(call, 2, NewInteger(color));
    SetCompoundArg(call, 3, NewInteger(charged));
    Term r = CallFunction(call, 0);
    if (is_atom(r) && is_particle(r, nullptr))
        return r;
    FreeAtomic(r);
    return 0;
}

Term aux_mass() { return MakeCompound2(OPR_PARAMETER, 0, atom_of("Maux")); }
Term sqrt2_factor() { return MakeCompound2(OPR_PARAMETER, 0, A_SQRT2); }

// The field factor of auxiliary a; its colour index (if any) takes the
// given label.
Term aux_factor(Term a, Term colour_label)
{
    Term ind = alg1_copy_reset(GetAtomProperty(a, PROP_INDEX));
    for (Term l = ind; l; l = ListTail(l))
        SetCompoundArg(ListFirst(l), 2, colour_label ? colour_label : NewLabel());
    return MakeCompound2(OPR_FIELD, ind, a);
}

// An auxiliary for every element of an array index: the array factor
// wild([colour index, array index], [A1, ..., An]), each element a
// one-monomial expression holding Ak with its colour index free. names
// holds the n auxiliaries.
Term aux_array(const std::vector<Term>& names, Term colour_elem, Term array_elem)
{
    Alg1List elems;
    for (Term a : names) {
        Term lab = colour_elem ? NewLabel() : 0;
        Term f = aux_factor(a, lab);
        Term free = CompoundArg1(f) ? CopyTerm(CompoundArg1(f)) : 0;
        elems.add(MakeCompound2(A_ALG1, MakeList1(alg1_mterm(1, 1, MakeList1(f), 0)), free));
    }
    Term ind = 0;
    if (colour_elem) {
        Term c = aux_factor(names[0], label_of(colour_elem));
        ind = ConsumeCompoundArg(c, 1);
        FreeAtomic(c);
    }
    ind = ConcatList(ind, MakeList1(CopyTerm(array_elem)));
    return MakeCompound2(OPR_WILD, ind, elems.head);
}

// Auxiliary factor(s) coupling to an index structure of at most one
// colour index and at most one array index: *a for the terms themselves,
// *ac (when asked) the antiparticles for the conjugate terms. false when
// an auxiliary could not be made.
bool make_aux(int color_code, bool charged, Term colour_elem, Term array_elem, Term* a, Term* ac)
{
    int n = array_elem ? IntegerValue(CompoundArgN(array_elem, 3)) : 1;
    std::vector<Term> names, partners;
    for (int k = 0; k < n; ++k) {
        Term x = new_aux_scalar(color_code, charged ? 1 : 0);
        if (!x)
            return false;
        Term y = x;
        // The member whose colour index contracts with the given one.
        Term xi = GetAtomProperty(x, PROP_INDEX);
        if (charged && colour_elem && xi &&
            !IsConjRepres(CompoundArg1(ListFirst(xi)), CompoundArg1(colour_elem)) &&
            is_atom(GetAtomProperty(x, A_ANTI)))
            x = GetAtomProperty(x, A_ANTI);
        if (charged)
            y = GetAtomProperty(x, A_ANTI);
        names.push_back(x);
        partners.push_back(y);
    }
    if (array_elem) {
        *a = aux_array(names, colour_elem, array_elem);
        if (ac) {
            // The conjugate terms carry the conjugate array index.
            Term conj = CopyTerm(array_elem);
            Term r = CompoundArg1(conj);
            SetCompoundArg(conj, 1, ConjRepres(r));
            FreeAtomic(r);
            *ac = aux_array(partners, colour_elem, conj);
            FreeAtomic(conj);
        }
    } else {
        Term lab = colour_elem ? label_of(colour_elem) : 0;
        *a = aux_factor(names[0], lab);
        if (ac)
            *ac = aux_factor(partners[0], lab);
    }
    return true;
}

// Colour code for the auxiliary from the name of a colour representation:
// "...8" octet, "...3" or "...3b" triplet. -1 for any other name.
int aux_colour_from_name(Term elem)
{
    Term r = CompoundArg1(elem);
    Term n = is_compound(r) ? CompoundArg1(r) : 0;
    const char* s = is_atom(n) ? AtomValue(n) : "";
    size_t len = std::strlen(s);
    if (len >= 1 && s[len - 1] == '8')
        return 8;
    if (len >= 1 && s[len - 1] == '3')
        return 3;
    if (len >= 2 && s[len - 2] == '3' && s[len - 1] == 'b')
        return 3;
    InternalError("Internal error (a1s01:'%s')\n", s);
    return -1;
}

}  // namespace

// ---- dfdfc ----------------------------------------------------------------------------

namespace {

// Weight of one monomial by the option: colour (1) or scalar (2).
int split_weight(Term m, int option)
{
    return monomial_weight(m, option == 1);
}

// F's free indices admit an auxiliary scalar: at most one colour index
// and one array index, nothing else. *colour and *array point into free.
bool aux_index_structure(Term free, Term* colour, Term* array)
{
    *colour = *array = 0;
    for (Term l = free; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (is_array_index(e) && !*array)
            *array = e;
        else if (!is_array_index(e) && color_repres(e) && !*colour)
            *colour = e;
        else
            return false;
    }
    return true;
}

}  // namespace

Term ProcDFDFC(Term t, int ind)
{
    Term syms[2] = {0, 0};
    Term kept = df_args(t, 2, syms);
    FreeAtomic(t);
    if (!kept)
        return op_fail();
    Term F = alg1_df(kept, syms[1]);
    if (!F)
        return 0;
    Term Fc = CopyTerm(F);
    if (!alg1_anti(Fc)) {
        FreeAtomic(F);
        FreeAtomic(Fc);
        return 0;
    }
    // Inner contractions of the conjugate are renamed apart; the free
    // labels stay, so that F and its conjugate contract.
    std::vector<std::pair<Term, Term>> keep;
    for (Term l = CompoundArg2(F); l; l = ListTail(l))
        keep.emplace_back(label_of(ListFirst(l)), label_of(ListFirst(l)));
    alg1_relabel(Fc, keep, true);

    int option = opSplitCol1;
    bool split = false;
    Term a = 0, ac = 0;
    if ((option == 1 || option == 2) && allow_dfdfc) {
        for (Term l = CompoundArg1(F); l && !split; l = ListTail(l))
            split = split_weight(ListFirst(l), option) == 2;
        Term colour = 0, array = 0;
        if (split && !aux_index_structure(CompoundArg2(F), &colour, &array))
            split = false;
        int code = 0;
        if (split && colour) {
            code = aux_colour_from_name(colour);
            split = code > 0;
        }
        if (split)
            split = make_aux(code, true, colour, array, &a, &ac);
    }

    Alg1List out;
    for (Term ml = CompoundArg1(F); ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        bool m2 = false;
        if (split && split_weight(m, option) == 2) {
            m2 = true;
            Term c = CopyTerm(m);
            SetCompoundArg(c, 3, ConcatList(ConsumeCompoundArg(c, 3), MakeList2(CopyTerm(a), aux_mass())));
            out.add(c);
        }
        bool mc2 = option == -1 && colour_count(m) == 2;
        for (Term nl = CompoundArg1(Fc); nl; nl = ListTail(nl)) {
            Term n = ListFirst(nl);
            if (m2 && split_weight(n, option) == 2)
                continue;
            if (mc2 && colour_count(n) == 2)
                continue;
            out.add(mterm_product(m, n));
        }
    }
    if (split) {
        Alg1List extra;
        for (Term nl = CompoundArg1(Fc); nl; nl = ListTail(nl)) {
            Term n = ListFirst(nl);
            if (split_weight(n, option) != 2)
                continue;
            Term c = CopyTerm(n);
            SetCompoundArg(c, 3, ConcatList(ConsumeCompoundArg(c, 3), MakeList2(CopyTerm(ac), aux_mass())));
            extra.add(c);
        }
        fromdfdfc = ConcatList(fromdfdfc, extra.head);
        FreeAtomic(a);
        FreeAtomic(ac);
    }
    FreeAtomic(F);
    FreeAtomic(Fc);
    if (out.head == 0)
        return NewInteger(0);
    return with_indices(MakeCompound2(A_ALG1, out.head, 0), ind);
}

// ---- colour splitting of a Lagrangian term ------------------------------------------------

namespace {

// A monomial made of exactly two let factors and nothing below.
bool two_lets(Term m)
{
    Term f = mfactors(m);
    return mdens(m) == 0 && ListLength(f) == 2 && CompoundName(ListFirst(f)) == OPR_LET &&
           CompoundName(ListFirst(ListTail(f))) == OPR_LET;
}

Term let1(Term m) { return ListFirst(mfactors(m)); }
Term let2(Term m) { return ListFirst(ListTail(mfactors(m))); }

bool let_weight2(Term f, int option)
{
    Term p = GetAtomProperty(CompoundArg2(f), option == 1 ? A_COLOR : OPR_SCALAR);
    return is_integer(p) && IntegerValue(p) == 2;
}

bool by_name(Term a, Term b) { return std::strcmp(AtomValue(a), AtomValue(b)) < 0; }

// Index lists of the same kinds, labels aside: each monomial of a term has
// Labels of its own.
bool same_kinds(Term a, Term b)
{
    for (; a && b; a = ListTail(a), b = ListTail(b)) {
        Term x = ListFirst(a), y = ListFirst(b);
        if (CompoundFunctor(x) != CompoundFunctor(y) || !EqualTerms(CompoundArg1(x), CompoundArg1(y)))
            return false;
        if (is_array_index(x) && !EqualTerms(CompoundArgN(x, 3), CompoundArgN(y, 3)))
            return false;
    }
    return a == 0 && b == 0;
}

// At most one array index and one adjoint colour index, nothing else.
bool square_indices(Term l, Term* adjoint, Term* array)
{
    *adjoint = *array = 0;
    for (; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (is_array_index(e) && !*array)
            *array = e;
        else if (!is_array_index(e) && color_repres(e) == 3 && !*adjoint)
            *adjoint = e;
        else
            return false;
    }
    return true;
}

// (L1 + ... + Ln)^2 written out as n*n two-let monomials with one
// coefficient and one index structure: A*Lk*Maux for each k, A a neutral
// auxiliary. Returns the new monomials, or 0 with cand left alone.
Term split_square(const std::vector<Term>& cand)
{
    if (cand.empty())
        return 0;
    Term m0 = cand[0];
    int num = mnum(m0), den = mden(m0);
    if ((num != 1 && num != -1) || (den != 1 && den != 2))
        return 0;
    // Both factors carry the same indices, contracted with each other.
    Term i1 = CompoundArg1(let1(m0));
    Term adjoint = 0, array = 0;
    if (!square_indices(i1, &adjoint, &array))
        return 0;
    std::vector<Term> s1, s2;
    std::vector<std::pair<Term, Term>> pairs;
    for (Term m : cand) {
        if (mnum(m) != num || mden(m) != den || !EqualTerms(CompoundArg1(let1(m)), CompoundArg1(let2(m))) ||
            !same_kinds(CompoundArg1(let1(m)), i1))
            return 0;
        Term a = CompoundArg2(let1(m)), b = CompoundArg2(let2(m));
        if (std::find(pairs.begin(), pairs.end(), std::make_pair(a, b)) != pairs.end())
            return 0;
        pairs.emplace_back(a, b);
        if (std::find(s1.begin(), s1.end(), a) == s1.end())
            s1.push_back(a);
        if (std::find(s2.begin(), s2.end(), b) == s2.end())
            s2.push_back(b);
    }
    std::sort(s1.begin(), s1.end(), by_name);
    std::sort(s2.begin(), s2.end(), by_name);
    if (s1 != s2 || pairs.size() != s1.size() * s1.size())
        return 0;

    Term a = 0;
    if (!make_aux(adjoint ? 8 : 0, false, adjoint, array, &a, nullptr))
        return 0;
    Alg1List out;
    for (Term l : s1) {
        Alg1List f;
        f.add(CopyTerm(a));
        f.add(MakeCompound2(OPR_LET, CopyTerm(i1), l));
        f.add(aux_mass());
        if (den != 2)
            f.add(sqrt2_factor());
        out.add(alg1_mterm(num, 1, f.head, 0));
    }
    FreeAtomic(a);
    return out.head;
}

// L1*L2 and a later L2*L1 with the same coefficient and index lists are
// one monomial with the coefficient doubled.
void merge_swapped(std::vector<Term>& mons, const std::vector<bool>& eligible)
{
    std::vector<bool> gone(mons.size(), false);
    for (size_t i = 0; i < mons.size(); ++i) {
        if (!eligible[i] || gone[i])
            continue;
        Term p = mons[i];
        for (size_t j = i + 1; j < mons.size(); ++j) {
            if (!eligible[j] || gone[j])
                continue;
            Term q = mons[j];
            if (mnum(p) != mnum(q) || mden(p) != mden(q) ||
                CompoundArg2(let1(p)) != CompoundArg2(let2(q)) ||
                CompoundArg2(let2(p)) != CompoundArg2(let1(q)) ||
                !same_kinds(CompoundArg1(let1(p)), CompoundArg1(let1(q))) ||
                !same_kinds(CompoundArg1(let2(p)), CompoundArg1(let2(q))))
                continue;
            long long num, den;
            alg1_coef(mnum(p), mden(p), 2, 1, &num, &den);
            SetCompoundArg(p, 1, NewInteger(static_cast<int>(num)));
            SetCompoundArg(p, 2, NewInteger(static_cast<int>(den)));
            gone[j] = true;
            break;
        }
    }
    std::vector<Term> kept;
    for (size_t i = 0; i < mons.size(); ++i) {
        if (gone[i])
            FreeAtomic(mons[i]);
        else
            kept.push_back(mons[i]);
    }
    mons.swap(kept);
}

}  // namespace

Term alg1_spl_col(Term monomials)
{
    int option = opSplitCol1;
    if (option == 0)
        return monomials;
    std::vector<Term> mons;
    for (Term l = monomials; l; l = ListTail(l)) {
        mons.push_back(ListFirst(l));
        ChangeList(l, 0);
    }
    RemoveList(monomials);

    Alg1List out;
    if (option == -1) {
        for (Term m : mons) {
            if (colour_count(m) > 3)
                FreeAtomic(m);
            else
                out.add(m);
        }
        return out.head;
    }

    std::vector<Term> cand;
    std::vector<bool> is_cand(mons.size(), false);
    for (size_t i = 0; i < mons.size(); ++i) {
        Term m = mons[i];
        if (two_lets(m) && let_weight2(let1(m), option) && let_weight2(let2(m), option)) {
            cand.push_back(m);
            is_cand[i] = true;
        }
    }
    Term square = split_square(cand);
    if (square) {
        // The square goes where its first monomial stood.
        std::vector<Term> rest;
        bool placed = false;
        for (size_t i = 0; i < mons.size(); ++i) {
            if (!is_cand[i]) {
                rest.push_back(mons[i]);
                continue;
            }
            FreeAtomic(mons[i]);
            if (!placed) {
                for (Term l = square; l; l = ListTail(l))
                    rest.push_back(ListFirst(l));
                placed = true;
            }
        }
        RemoveList(square);
        mons.swap(rest);
        if (VerbMode == 1) {
            WarningInfo(5450);
            std::printf("4 colored multiplets splitted; use '-vv' option to see result\n");
        }
    } else {
        merge_swapped(mons, is_cand);
    }
    for (Term m : mons)
        out.add(m);
    return out.head;
}

// ---- the in statement ----------------------------------------------------------------

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// One atom of the statement for one value of _c.
Term in_atom(Term a, Term name, Term value)
{
    if (a == name && !is_compound(value))
        return CopyTerm(value);
    int saved = NoQuotes;
    NoQuotes = 1;  // the value's text goes inside a name
    std::string v = sWriteTermString(value);
    NoQuotes = saved;
    const char* c = AtomValue(name);
    std::string text = replace_all(AtomValue(a), c, v);
    // _N takes the upper-case form of a one-letter value of _n.
    if (std::isalpha(static_cast<unsigned char>(c[1])) && is_atom(value) && std::strlen(AtomValue(value)) == 1) {
        std::string from = {'_', static_cast<char>(std::toupper(static_cast<unsigned char>(c[1])))};
        std::string to(1, static_cast<char>(std::toupper(static_cast<unsigned char>(AtomValue(value)[0]))));
        text = replace_all(text, from, to);
    }
    return text == AtomValue(a) ? a : atom_of(text.c_str());
}

void in_rewrite(Term t, Term name, Term value)
{
    if (!is_compound(t))
        return;
    for (int i = 1, n = CompoundArity(t); i <= n; ++i) {
        Term a = CompoundArgN(t, i);
        if (is_atom(a))
            SetCompoundArg(t, i, in_atom(a, name, value));
        else
            in_rewrite(a, name, value);
    }
}

void in_error(int code, const char* text, Term t)
{
    ErrorInfo(code);
    std::printf("%s\n", text);
    FreeAtomic(t);
}

}  // namespace

Term ProcIn(Term t, int ind)
{
    (void)ind;
    if (!is_op(t, OPR_IN, 2)) {
        in_error(5440, "Bad in statement", t);
        return 0;
    }
    Term rule = CompoundArg1(t);
    if (!is_op(rule, OPR_EQSIGN, 2)) {
        in_error(5441, "in statement: bad subst rule", t);
        return 0;
    }
    Term name = CompoundArg1(rule);
    if (!is_atom(name) || std::strlen(AtomValue(name)) != 2 || AtomValue(name)[0] != '_') {
        in_error(5442, "in statement: bad subst name", t);
        return 0;
    }
    Term v = CompoundArg2(rule);
    std::vector<Term> values;
    if (is_op(v, OPR_MINUS, 2) && is_integer(CompoundArg1(v)) && is_integer(CompoundArg2(v))) {
        for (int k = IntegerValue(CompoundArg1(v)), b = IntegerValue(CompoundArg2(v)); k <= b; ++k)
            values.push_back(NewInteger(k));
    } else if (is_list(v) || v == 0) {
        for (Term l = v; l; l = ListTail(l))
            values.push_back(ListFirst(l));
    } else {
        in_error(5443, "in statement: bad subst", t);
        return 0;
    }
    Term body = CompoundArg2(t);
    for (Term value : values) {
        Term s = CopyTerm(body);
        in_rewrite(s, name, value);
        ProcessTerm(s);
    }
    FreeAtomic(t);
    return 0;
}

// ---- multiplets and matrices ---------------------------------------------------------

namespace {

// A monomial of parameters: a rational coefficient (the sign of den
// carrying i, as in a level-1 monomial) and parameter powers.
struct PMono {
    long long num = 1, den = 1;
    std::vector<std::pair<Term, int>> prm;  // sorted by name, powers non-zero
};

bool prm_less(const std::pair<Term, int>& a, const std::pair<Term, int>& b)
{
    return std::strcmp(AtomValue(a.first), AtomValue(b.first)) < 0;
}

void add_power(PMono& p, Term x, int k)
{
    for (auto& e : p.prm)
        if (e.first == x) {
            e.second += k;
            return;
        }
    p.prm.emplace_back(x, k);
}

long long gcd_ll(long long a, long long b)
{
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b) {
        long long r = a % b;
        a = b;
        b = r;
    }
    return a ? a : 1;
}

// Sqrt2**2 folded into the coefficient, zero powers dropped, names sorted.
void normalize(PMono& p)
{
    for (auto& e : p.prm)
        if (e.first == A_SQRT2) {
            int q = e.second / 2;
            e.second -= 2 * q;
            for (; q > 0; --q)
                p.num *= 2;
            for (; q < 0; ++q)
                p.den *= 2;
        }
    p.prm.erase(std::remove_if(p.prm.begin(), p.prm.end(), [](const auto& e) { return e.second == 0; }),
                p.prm.end());
    std::stable_sort(p.prm.begin(), p.prm.end(), prm_less);
    long long g = gcd_ll(p.num, p.den);
    p.num /= g;
    p.den /= g;
}

PMono times(const PMono& a, const PMono& b)
{
    PMono r;
    alg1_coef(a.num, a.den, b.num, b.den, &r.num, &r.den);
    r.prm = a.prm;
    for (const auto& e : b.prm)
        add_power(r, e.first, e.second);
    return r;
}

// [n/d, p**k, ...]
Term pmono_term(const PMono& p)
{
    Alg1List l;
    l.add(MakeCompound2(OPR_DIV, NewInteger(static_cast<int>(p.num)), NewInteger(static_cast<int>(p.den))));
    for (const auto& e : p.prm)
        l.add(MakeCompound2(OPR_POW, e.first, NewInteger(e.second)));
    return l.head;
}

// The parameter part of a monomial, or false when it holds anything else
// besides the factors accepted by `other`.
template <class Other>
bool prm_part(Term m, PMono& p, Other other)
{
    p.num = mnum(m);
    p.den = mden(m);
    for (Term f = mfactors(m); f; f = ListTail(f)) {
        Term fc = ListFirst(f);
        if (CompoundName(fc) == OPR_PARAMETER)
            add_power(p, CompoundArg2(fc), 1);
        else if (!other(fc))
            return false;
    }
    for (Term f = mdens(m); f; f = ListTail(f)) {
        Term fc = ListFirst(f);
        if (CompoundName(fc) != OPR_PARAMETER)
            return false;
        add_power(p, CompoundArg2(fc), -1);
    }
    return true;
}

// One element of a multiplet: F(P) for each monomial, which must hold
// exactly one field and no denominator.
bool mpl_element(Term e, Alg1List& out)
{
    for (Term l = CompoundArg1(e); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (holds_zero(m))
            continue;
        if (mdens(m))
            return false;
        Term field = 0;
        PMono p;
        bool ok = prm_part(m, p, [&](Term fc) {
            if (CompoundName(fc) != OPR_FIELD || field)
                return false;
            field = CompoundArg2(fc);
            return true;
        });
        if (!ok || !field)
            return false;
        normalize(p);
        out.add(MakeCompound1(field, pmono_term(p)));
    }
    return true;
}

using Poly = std::vector<PMono>;
using Bindings = std::vector<std::pair<Term, int>>;

int bound_value(const Bindings& b, Term label)
{
    for (const auto& e : b)
        if (e.first == label)
            return e.second;
    return 0;
}

// The value of a parameters-and-arrays expression with its array labels
// bound to numbers; false when it holds anything else.
bool eval_poly(Term expr, const Bindings& b, Poly& out)
{
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        std::vector<Term> arrays;
        PMono p;
        if (!prm_part(m, p, [&](Term fc) {
                if (CompoundName(fc) != OPR_WILD)
                    return false;
                arrays.push_back(fc);
                return true;
            }))
            return false;
        Poly terms{p};
        for (Term a : arrays) {
            if (CompoundArg2(a) == 0) {  // a zero of its index structure
                terms.clear();
                break;
            }
            Term ind = CompoundArg1(a);
            int n = ListLength(ind);
            if (n == 0)
                return false;
            Term own = ListFirst(ListNthList(ind, n));
            int k = bound_value(b, label_of(own));
            if (k == 0)
                return false;
            Term elem = ListNth(CompoundArg2(a), k);
            Bindings eb;
            Term fl = CompoundArg2(elem);
            Term il = ind;
            for (int j = 1; j < n && fl; ++j, fl = ListTail(fl), il = ListTail(il)) {
                int v = bound_value(b, label_of(ListFirst(il)));
                if (v == 0)
                    return false;
                eb.emplace_back(label_of(ListFirst(fl)), v);
            }
            Poly sub;
            if (!eval_poly(elem, eb, sub))
                return false;
            Poly next;
            for (const PMono& x : terms)
                for (const PMono& y : sub)
                    next.push_back(times(x, y));
            terms.swap(next);
        }
        out.insert(out.end(), terms.begin(), terms.end());
    }
    return true;
}

// Equal parameter products of the same kind (real or imaginary) are
// added; zero sums go.
Poly canonical(Poly p)
{
    Poly r;
    for (PMono& x : p) {
        normalize(x);
        auto same = std::find_if(r.begin(), r.end(), [&](const PMono& y) {
            return y.prm == x.prm && (y.den < 0) == (x.den < 0);
        });
        if (same == r.end()) {
            r.push_back(x);
            continue;
        }
        long long ad = same->den < 0 ? -same->den : same->den, bd = x.den < 0 ? -x.den : x.den;
        same->num = same->num * bd + x.num * ad;
        same->den = (same->den < 0 ? -1 : 1) * ad * bd;
        long long g = gcd_ll(same->num, same->den);
        same->num /= g;
        same->den /= g;
    }
    r.erase(std::remove_if(r.begin(), r.end(), [](const PMono& x) { return x.num == 0; }), r.end());
    return r;
}

struct Table {
    std::vector<Term> labels;
    std::vector<int> sizes;
    bool has_prm = false, has_sum = false;
    bool ok = true;
};

// The nested Lists of elements for the indices from position d on.
Term table_level(Term expr, Table& t, Bindings& b, size_t d)
{
    Alg1List l;
    for (int k = 1; k <= t.sizes[d] && t.ok; ++k) {
        b.emplace_back(t.labels[d], k);
        if (d + 1 < t.sizes.size()) {
            l.add(table_level(expr, t, b, d + 1));
        } else {
            Poly p;
            if (!eval_poly(expr, b, p)) {
                t.ok = false;
            } else {
                p = canonical(p);
                if (p.size() > 1)
                    t.has_sum = true;
                Alg1List el;
                for (const PMono& x : p) {
                    if (!x.prm.empty())
                        t.has_prm = true;
                    el.add(pmono_term(x));
                }
                l.add(el.head);
            }
        }
        b.pop_back();
    }
    return l.head;
}

}  // namespace

Term alg1_guess_mpl(Term expr)
{
    Term r = 0;
    Term mons = CompoundArg1(expr);
    Term m = mons ? ListFirst(mons) : 0;
    Term f = m ? mfactors(m) : 0;
    if (m && !ListTail(mons) && mnum(m) == 1 && mden(m) == 1 && mdens(m) == 0 && f && !ListTail(f) &&
        CompoundName(ListFirst(f)) == OPR_WILD) {
        Term elems = CompoundArg2(ListFirst(f));
        int n = ListLength(elems);
        bool ok = n >= 1 && n <= kMaxParseArgs;  // the compound i(...) takes at most that many
        std::vector<Term> parts;
        for (Term e = elems; e && ok; e = ListTail(e)) {
            Alg1List one;
            ok = mpl_element(ListFirst(e), one);
            parts.push_back(one.head);
        }
        if (ok) {
            r = MakeCompound(A_I, n);
            for (int k = 0; k < n; ++k)
                SetCompoundArg(r, k + 1, parts[k]);
        } else {
            for (Term p : parts)
                FreeAtomic(p);
        }
    }
    FreeAtomic(expr);
    return r;
}

Term alg1_guess_mtr(Term expr, int* code)
{
    Table t;
    for (Term l = CompoundArg2(expr); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_array_index(e)) {
            t.ok = false;
            break;
        }
        t.labels.push_back(label_of(e));
        t.sizes.push_back(IntegerValue(CompoundArgN(e, 3)));
    }
    Term r = 0;
    if (t.ok && (t.labels.size() == 2 || t.labels.size() == 3)) {
        Bindings b;
        r = table_level(expr, t, b, 0);
        if (!t.ok) {
            FreeAtomic(r);
            r = 0;
        } else {
            *code = 2 + (t.has_prm || t.has_sum ? 1 : 0) + (t.has_sum ? 4 : 0);
        }
    }
    FreeAtomic(expr);
    return r;
}

// ---- binding -------------------------------------------------------------------------

void fieldops_bind_statements()
{
    SetStatementHandler("anti", ProcAnti);
    SetStatementHandler("cc", ProcCC);
    SetStatementHandler("derivp", ProcDeriv);
    SetStatementHandler("df", ProcDF);
    SetStatementHandler("dfdfc", ProcDFDFC);
    SetStatementHandler("in", ProcIn);
}
