// Vertex coefficients rewritten for the writers: sums of monomials with
// one structure become generated parameters (B%05d, -evl), coefficients
// are evaluated to numbers (FeynArts -eval-vrt), or coefficient patterns
// are abbreviated by parameters A%05d (-abbr) that later vertices reuse.
// Parameter lists become model-language expressions with l_2_t.
#include "alg2/alg2.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"

namespace {

// ---- the registry and the name counters ---------------------------------------

Term abbr_registry = 0;  // =(Name, Terms) per coefficient pattern, in creation order
int abbr_counter = 1;    // A%05d
int abbr_sum_counter = 1;  // B%05d for the partial sums of abbreviations
int eval_counter = 0;    // B%05d for vertex evaluation
RUN_STATE(abbr_registry, abbr_counter, abbr_sum_counter, eval_counter);

// The next generated name. A name that already means something (a
// parameter of the model, perhaps read back from an earlier run's tables)
// is passed over, so that its declaration is never changed behind the
// vertices that use it.
Term new_name(const char* format, int* counter)
{
    for (;;) {
        char buf[32];
        std::snprintf(buf, sizeof buf, format, (*counter)++);
        Term a = NewAtom(buf, 0);
        if (GetAtomProperty(a, PROP_TYPE) == 0) return a;
    }
}

// ---- small helpers --------------------------------------------------------------


Term prm_name(Term e) { return CompoundArg1(e); }
int prm_power(Term e) { return IntegerValue(CompoundArg2(e)); }

bool is_pow_pair(Term t) { return is_compound(t) && CompoundName(t) == OPR_POW && CompoundArity(t) == 2; }

// Cell of the first entry of a parameter list that satisfies pred, or 0.
template <class Pred>
Term find_cell(Term list, Pred pred)
{
    for (Term l = list; l; l = ListTail(l))
        if (pred(ListFirst(l))) return l;
    return 0;
}

Term i_cell(Term params)
{
    return find_cell(params, [](Term e) { return prm_name(e) == A_I; });
}

Term infinitesimal_cell(Term params)
{
    return find_cell(params, [](Term e) {
        return is_atom(prm_name(e)) && GetAtomProperty(prm_name(e), A_INFINITESIMAL) != 0;
    });
}

// Unlinks cell c from *list and returns its element.
Term take_cell(Term* list, Term c)
{
    Term e = ListFirst(c);
    ChangeList(c, 0);
    *list = CutFromList(*list, c);
    return e;
}

// The monomial's factor as an Integer; with CF not taken out the caller
// has made sure it is, see ensure_cf.
int factor_value(Term m) { return IntegerValue(a2m_factor(m)); }

// The writers take the common factor out before they call the steps here;
// a vertex that comes without gets it taken out, so that the monomial
// factors are Integers.
void ensure_cf(Term v)
{
    if (CompoundArg2(v) == 0) alg2_common_n(v);
}

Term structs_of(Term m) { return a2m_structs(m); }

void set_arg(Term c, int n, Term t)
{
    FreeAtomic(ConsumeCompoundArg(c, n));
    SetCompoundArg(c, n, t);
}

// ---- sums of monomials -----------------------------------------------------------------

struct Piece {
    int factor;
    Term params;  // stays the caller's
};

// t1 +- t2 +- ...: a negative factor becomes a unary minus on the first
// term and a "-" join later on.
Term signed_sum(const std::vector<Piece>& pieces, std::size_t from, std::size_t to)
{
    Term acc = 0;
    for (std::size_t k = from; k < to; ++k) {
        Term t = l_2_t(pieces[k].params, pieces[k].factor, 1);
        if (acc == 0)
            acc = pieces[k].factor < 0 ? MakeCompound1(OPR_MINUS, t) : t;
        else
            acc = MakeCompound2(pieces[k].factor < 1 ? OPR_MINUS : OPR_PLUS, acc, t);
    }
    return acc;
}

// a1 + a2 + ... of the names.
Term plus_sum(const std::vector<Term>& names, std::size_t from, std::size_t to)
{
    Term acc = names[from];
    for (std::size_t k = from + 1; k < to; ++k) acc = MakeCompound2(OPR_PLUS, acc, names[k]);
    return acc;
}

// One generated parameter per run of `run` monomials, each the signed sum
// of its monomials.
std::vector<Term> partial_sums(const std::vector<Term>& monomials, std::size_t run)
{
    std::vector<Piece> pieces;
    for (Term m : monomials) pieces.push_back({factor_value(m), a2m_params(m)});
    std::vector<Term> names;
    for (std::size_t k = 0; k < pieces.size(); k += run) {
        std::size_t to = k + run < pieces.size() ? k + run : pieces.size();
        names.push_back(add_parameter(new_name("B%05d", &eval_counter), signed_sum(pieces, k, to)));
    }
    return names;
}

// Monomials grouped by equal structure lists, in order of first appearance.
std::vector<std::vector<Term>> group_by_structs(Term monomials)
{
    std::vector<std::vector<Term>> groups;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        std::size_t g = 0;
        while (g < groups.size() && !EqualTerms(structs_of(groups[g][0]), structs_of(m))) ++g;
        if (g == groups.size()) groups.emplace_back();
        groups[g].push_back(m);
    }
    return groups;
}

bool has_gg(Term params)
{
    return find_cell(params, [](Term e) { return prm_name(e) == A_GG; }) != 0;
}

// ---- abbreviation ------------------------------------------------------------------------

// Term order inside a pattern: fewer parameters first, then parameter by
// parameter by name, then by power.
int abbr_term_cmp(Term a, Term b)
{
    Term pa = CompoundArg2(a), pb = CompoundArg2(b);
    int la = ListLength(pa), lb = ListLength(pb);
    if (la != lb) return la - lb;
    for (; pa; pa = ListTail(pa), pb = ListTail(pb)) {
        Term ea = ListFirst(pa), eb = ListFirst(pb);
        if (prm_name(ea) != prm_name(eb))
            return std::strcmp(AtomValue(prm_name(ea)), AtomValue(prm_name(eb)));
        if (prm_power(ea) != prm_power(eb)) return prm_power(ea) - prm_power(eb);
    }
    InternalError("Internal error (abbr-mcmp0)\n");
    return 0;
}

// The marker special(i, []) or parameter(P, []) that holds i or an
// infinitesimal among the structures; a power other than 1 is kept as its
// one index, so that nothing is lost on the way back.
Term marker(Term head, Term name, int power)
{
    Term idx = power == 1 ? 0 : MakeList1(NewInteger(power));
    return MakeCompound2(head, name, idx);
}

int marker_power(Term s)
{
    Term idx = CompoundArg2(s);
    return idx == 0 ? 1 : IntegerValue(ListFirst(idx));
}

bool is_i_marker(Term s)
{
    return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArg1(s) == A_I;
}

bool is_infinitesimal_marker(Term s)
{
    return is_compound(s) && CompoundName(s) == OPR_PARAMETER && is_atom(CompoundArg1(s)) &&
           GetAtomProperty(CompoundArg1(s), A_INFINITESIMAL) != 0;
}

// Moves the front marker of the structure list back to the front of the
// parameter list, when pred accepts it.
template <class Pred>
void marker_back(Term m, Pred pred)
{
    Term sl = ConsumeCompoundArg(m, 3);
    if (sl != 0 && pred(ListFirst(sl))) {
        Term s = take_cell(&sl, sl);
        Term pl = ConsumeCompoundArg(m, 2);
        pl = AppendFirst(pl, MakeCompound2(OPR_POW, CompoundArg1(s), NewInteger(marker_power(s))));
        SetCompoundArg(m, 2, pl);
        FreeAtomic(s);
    }
    SetCompoundArg(m, 3, sl);
}

// Declares name = value through the parameter statement. Generated
// parameters are not registered with the angle heuristics; the heuristics
// stay on for the vertices written later.
void declare(Term name, Term value)
{
    int saved = opTriHeu;
    opTriHeu = 0;
    ProcessParameter(MakeCompound1(OPR_PARAMETER, MakeCompound2(OPR_EQSIGN, name, value)), 0);
    opTriHeu = saved;
}

// The parameter standing for a pattern (terms sorted, factors divided by
// their common divisor): a registered one, its reuse counted, or a new
// A%05d. Terms stays the caller's.
Term abbreviation_for(Term terms)
{
    for (Term l = abbr_registry; l; l = ListTail(l)) {
        Term entry = ListFirst(l);
        if (!EqualTerms(CompoundArg2(entry), terms)) continue;
        Term name = CompoundArg1(entry);
        Term count = GetAtomProperty(name, OPR_PLUS);
        SetAtomProperty(name, OPR_PLUS, NewInteger(count ? IntegerValue(count) + 1 : 1));
        return name;
    }

    Term name = new_name("A%05d", &abbr_counter);
    abbr_registry = AppendLast(abbr_registry, MakeCompound2(OPR_EQSIGN, name, CopyTerm(terms)));

    std::vector<Term> work;  // *(factor, params), copies
    for (Term l = terms; l; l = ListTail(l)) work.push_back(CopyTerm(ListFirst(l)));

    // Powers every term has alike form the common product C.
    Term common = 0;
    if (work.size() > 1) {
        for (Term l = CompoundArg2(work[0]); l; l = ListTail(l)) {
            Term e = ListFirst(l);
            bool everywhere = true;
            for (std::size_t k = 1; k < work.size() && everywhere; ++k) {
                Term c = find_cell(CompoundArg2(work[k]), [&](Term x) { return EqualTerms(x, e); });
                everywhere = c != 0;
            }
            if (everywhere) common = AppendLast(common, CopyTerm(e));
        }
        for (Term c = common; c; c = ListTail(c))
            for (Term w : work) {
                Term pl = ConsumeCompoundArg(w, 2);
                Term cell = find_cell(pl, [&](Term x) { return EqualTerms(x, ListFirst(c)); });
                SetCompoundArg(w, 2, CutFromList(pl, cell));
            }
    }

    std::vector<Piece> pieces;
    for (Term w : work) pieces.push_back({IntegerValue(CompoundArg1(w)), CompoundArg2(w)});

    // With a level K >= 2 long sums are folded: the running sum and the
    // next K terms become a B%05d parameter, which stands for them from
    // then on.
    int level = opAbbrVrt;
    std::size_t next = 1;
    Term sum = signed_sum(pieces, 0, 1);
    if (level >= 2) {
        std::size_t k = static_cast<std::size_t>(level);
        while (pieces.size() - next > k) {
            std::vector<Piece> tail(pieces.begin() + next, pieces.begin() + next + k);
            Term part = sum;
            for (const Piece& p : tail) {
                Term t = l_2_t(p.params, p.factor, 1);
                part = MakeCompound2(p.factor < 1 ? OPR_MINUS : OPR_PLUS, part, t);
            }
            Term b = new_name("B%05d", &abbr_sum_counter);
            declare(b, part);
            sum = b;
            next += k;
        }
    }
    for (; next < pieces.size(); ++next) {
        Term t = l_2_t(pieces[next].params, pieces[next].factor, 1);
        sum = MakeCompound2(pieces[next].factor < 1 ? OPR_MINUS : OPR_PLUS, sum, t);
    }

    Term value = common ? MakeCompound2(OPR_MLT, l_2_t(common, 1, 1), sum) : sum;
    declare(name, value);
    FreeAtomic(common);
    for (Term w : work) FreeAtomic(w);
    return name;
}

}  // namespace

// ---- expressions and generated parameters ---------------------------------------------

Term l_2_t(Term params, int num, int den)
{
    Term acc = 0;
    if (std::abs(num) != 1) acc = NewInteger(std::abs(num));

    Term lead = find_cell(params, [](Term e) { return prm_power(e) > 0; });
    if (lead == 0) lead = params;
    auto take = [&](Term e) {
        int k = prm_power(e);
        Term p = CopyTerm(prm_name(e));
        Term t = std::abs(k) == 1 ? p : MakeCompound2(OPR_POW, p, NewInteger(std::abs(k)));
        if (k < 0 && acc == 0) acc = NewInteger(1);
        if (acc == 0)
            acc = t;
        else
            acc = MakeCompound2(k > 0 ? OPR_MLT : OPR_DIV, acc, t);
    };
    if (lead) take(ListFirst(lead));
    for (Term l = params; l; l = ListTail(l))
        if (l != lead) take(ListFirst(l));

    if (acc == 0) acc = NewInteger(1);
    if (den != 1) acc = MakeCompound2(OPR_DIV, acc, NewInteger(den));
    return acc;
}

Term add_parameter(Term name, Term expr)
{
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        if (CompoundArg1(rec) != 0 && EqualTerms(CompoundArg1(rec), expr)) {
            FreeAtomic(expr);
            return CompoundName(rec);
        }
    }
    declare(name, expr);
    return name;
}

// ---- vertex evaluation -------------------------------------------------------------------

void alg2_eval_vrt(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    int n = ListLength(monomials);
    if (eval_vrt_len <= 0 || ListLength(a2_particles(vertex)) < 3 || n < eval_vrt_len) return;
    if (has_gg(CompoundArgN(vertex, 3))) return;
    for (Term l = monomials; l; l = ListTail(l))
        if (has_gg(a2m_params(ListFirst(l)))) return;

    int with_i = 0;
    for (Term l = monomials; l; l = ListTail(l))
        if (i_cell(a2m_params(ListFirst(l)))) with_i++;
    if (with_i > 0 && with_i < n) {
        // i goes with the structures, so that monomials with and without
        // it are summed apart.
        for (Term l = monomials; l; l = ListTail(l)) {
            Term m = ListFirst(l);
            Term pl = ConsumeCompoundArg(m, 2);
            if (Term c = i_cell(pl)) {
                Term e = take_cell(&pl, c);
                SetCompoundArg(m, 3, AppendFirst(ConsumeCompoundArg(m, 3), e));
            }
            SetCompoundArg(m, 2, pl);
        }
        alg2_eval_more(vertex);
        for (Term l = a2_monomials(vertex); l; l = ListTail(l)) {
            Term m = ListFirst(l);
            Term sl = ConsumeCompoundArg(m, 3);
            Term c = find_cell(sl, [](Term s) { return is_pow_pair(s) && prm_name(s) == A_I; });
            if (c) SetCompoundArg(m, 2, AppendFirst(ConsumeCompoundArg(m, 2), take_cell(&sl, c)));
            SetCompoundArg(m, 3, sl);
        }
        return;
    }

    Term s = structs_of(ListFirst(monomials));
    for (Term l = ListTail(monomials); l; l = ListTail(l))
        if (!EqualTerms(structs_of(ListFirst(l)), s)) {
            if (eval_vrt_more) alg2_eval_more(vertex);
            return;
        }

    ensure_cf(vertex);
    Term cf = CompoundArg2(vertex);
    Term cp = ConsumeCompoundArg(vertex, 3);
    Term i_entry = 0;
    if (Term c = i_cell(cp)) i_entry = take_cell(&cp, c);
    Term e = l_2_t(cp, a2_num(cf), a2_den(cf));
    if (a2_num(cf) < 0) e = MakeCompound1(OPR_MINUS, e);

    std::vector<Term> ms;
    for (Term l = monomials; l; l = ListTail(l)) ms.push_back(ListFirst(l));
    std::vector<Term> names = partial_sums(ms, 2);
    while (names.size() >= 13) {
        Term b = add_parameter(new_name("B%05d", &eval_counter), plus_sum(names, 0, 10));
        names.erase(names.begin(), names.begin() + 10);
        names.insert(names.begin(), b);
    }
    Term b = add_parameter(new_name("B%05d", &eval_counter),
                           MakeCompound2(OPR_MLT, e, plus_sum(names, 0, names.size())));

    Term structs = ConsumeCompoundArg(ListFirst(monomials), 3);
    FreeAtomic(cp);
    Term newcp = MakeList1(MakeCompound2(OPR_POW, b, NewInteger(1)));
    if (i_entry) newcp = AppendFirst(newcp, i_entry);
    set_arg(vertex, 2, MakeCompound2(OPR_DIV, NewInteger(1), NewInteger(1)));
    SetCompoundArg(vertex, 3, newcp);
    set_arg(vertex, 5, MakeList1(MakeCompound3(A_MTERM, NewInteger(1), 0, structs)));
}

void alg2_eval_more(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    int n = ListLength(monomials);
    if (n < eval_vrt_more) return;
    std::vector<std::vector<Term>> groups = group_by_structs(monomials);
    int beyond = n - static_cast<int>(groups.size());
    if (beyond < eval_vrt_more || beyond == 0) return;
    ensure_cf(vertex);

    Term result = 0;
    for (auto& g : groups) {
        if (g.size() == 1) {
            result = AppendLast(result, CopyTerm(g[0]));
            continue;
        }
        std::vector<Term> names = partial_sums(g, 3);
        Term b = add_parameter(new_name("B%05d", &eval_counter), plus_sum(names, 0, names.size()));
        result = AppendLast(result, MakeCompound3(A_MTERM, NewInteger(1),
                                                  MakeList1(MakeCompound2(OPR_POW, b, NewInteger(1))),
                                                  CopyTerm(structs_of(g[0]))));
    }
    set_arg(vertex, 5, result);
}

namespace {

// A coefficient that is not a finite number would reach the table as inf
// or nan: it is reported with the parameter that made it so and written 0.
double finite_coefficient(Term vertex, double x, Term zero)
{
    if (std::isfinite(x)) return x;
    ErrorInfo(236);
    std::printf("a coefficient of vertex ");
    WriteVertex(a2_particles(vertex));
    if (zero)
        std::printf(" is not finite: parameter '%s' = 0 stands in a denominator; it is written 0.\n",
                    AtomValue(zero));
    else
        std::printf(" is not finite (%g): it is written 0.\n", x);
    return 0;
}

}  // namespace

void alg2_eval_vrtn(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    bool integer_factors = CompoundArg2(vertex) != 0;

    // i and the first infinitesimal travel with the structures: they are
    // not numbers and keep their monomials apart.
    std::vector<double> value;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term sl = SortedList(ConsumeCompoundArg(m, 3), sp_cmp);
        Term pl = ConsumeCompoundArg(m, 2);
        if (Term c = infinitesimal_cell(pl)) sl = AppendFirst(sl, take_cell(&pl, c));
        if (Term c = i_cell(pl)) sl = AppendFirst(sl, take_cell(&pl, c));
        SetCompoundArg(m, 2, pl);
        SetCompoundArg(m, 3, sl);

        long long num, den;
        Term f = a2m_factor(m);
        if (is_integer(f)) {
            num = IntegerValue(f);
            den = 1;
        } else {
            num = a2_num(f);
            den = a2_den(f);
        }
        double x = static_cast<double>(num) / static_cast<double>(den);
        Term zero = 0;  // a parameter of value 0 with a negative power
        for (Term p = pl; p; p = ListTail(p)) {
            double y = EvalParameter(prm_name(ListFirst(p)));
            if (y == 0 && prm_power(ListFirst(p)) < 0 && !zero) zero = prm_name(ListFirst(p));
            x *= std::pow(y, prm_power(ListFirst(p)));
        }
        value.push_back(finite_coefficient(vertex, x, zero));
    }

    // Equal structures: the first monomial keeps the sum.
    Term kept = 0;
    std::vector<double> kept_value;
    std::size_t k = 0;
    for (Term l = monomials; l; l = ListTail(l), ++k) {
        Term m = ListFirst(l);
        std::size_t j = 0;
        Term q = kept;
        for (; q; q = ListTail(q), ++j)
            if (EqualTerms(structs_of(ListFirst(q)), structs_of(m))) break;
        if (q) {
            kept_value[j] = finite_coefficient(vertex, kept_value[j] + value[k], 0);
            FreeAtomic(m);
        } else {
            kept = AppendLast(kept, m);
            kept_value.push_back(value[k]);
        }
        ChangeList(l, 0);
    }
    SetCompoundArg(vertex, 5, 0);
    FreeList(monomials);

    k = 0;
    for (Term l = kept; l; l = ListTail(l), ++k) {
        Term m = ListFirst(l);
        set_arg(m, 1, integer_factors ? NewInteger(1)
                                      : MakeCompound2(OPR_DIV, NewInteger(1), NewInteger(1)));
        set_arg(m, 2, MakeList1(MakeCompound2(OPR_POW, NewFloat(kept_value[k]), NewInteger(1))));
    }
    kept = SortedList(kept, [](Term a, Term b) {
        double x = FloatValue(prm_name(ListFirst(a2m_params(a))));
        double y = FloatValue(prm_name(ListFirst(a2m_params(b))));
        return x < y ? -1 : (x > y ? 1 : 0);
    });

    // i back first, then the infinitesimal, each to the front.
    for (Term l = kept; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term sl = ConsumeCompoundArg(m, 3);
        Term pl = ConsumeCompoundArg(m, 2);
        if (Term c = find_cell(sl, [](Term s) { return is_pow_pair(s) && prm_name(s) == A_I; }))
            pl = AppendFirst(pl, take_cell(&sl, c));
        if (Term c = find_cell(sl, [](Term s) {
                return is_pow_pair(s) && is_atom(prm_name(s)) &&
                       GetAtomProperty(prm_name(s), A_INFINITESIMAL) != 0;
            }))
            pl = AppendFirst(pl, take_cell(&sl, c));
        SetCompoundArg(m, 2, pl);
        SetCompoundArg(m, 3, sl);
    }
    SetCompoundArg(vertex, 5, kept);
}

// ---- abbreviation ----------------------------------------------------------------------------

void alg2_abbr_vrt(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    if (monomials == 0) return;
    if (ListTail(monomials) == 0) {
        // One monomial whose coefficient is already a single parameter.
        Term pl = a2m_params(ListFirst(monomials));
        int len = ListLength(pl);
        if (len == 0) return;
        if (len == 1 && prm_power(ListFirst(pl)) == 1) return;
        if (len == 2 && i_cell(pl)) {
            Term other = prm_name(ListFirst(pl)) == A_I ? ListFirst(ListTail(pl)) : ListFirst(pl);
            if (prm_power(other) == 1) return;
        }
    }
    ensure_cf(vertex);

    // i and the first infinitesimal go to the front of the structures, so
    // that they stay outside the abbreviated sums.
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term pl = ConsumeCompoundArg(m, 2);
        Term sl = ConsumeCompoundArg(m, 3);
        if (Term c = i_cell(pl)) {
            Term e = take_cell(&pl, c);
            sl = AppendFirst(sl, marker(OPR_SPECIAL, A_I, prm_power(e)));
            FreeAtomic(e);
        }
        if (Term c = infinitesimal_cell(pl)) {
            Term e = take_cell(&pl, c);
            sl = AppendFirst(sl, marker(OPR_PARAMETER, prm_name(e), prm_power(e)));
            FreeAtomic(e);
        }
        SetCompoundArg(m, 2, pl);
        SetCompoundArg(m, 3, sl);
    }

    Term result = 0;
    for (auto& g : group_by_structs(monomials)) {
        Term first = g[0];
        if (g.size() == 1) {
            Term pl = a2m_params(first);
            if (pl == 0 || (ListTail(pl) == 0 && prm_power(ListFirst(pl)) == 1)) {
                result = AppendLast(result, CopyTerm(first));
                continue;
            }
        }
        Term terms = 0;
        for (Term m : g)
            terms = AppendLast(terms, MakeCompound2(OPR_MLT, a2m_factor(m), CopyTerm(a2m_params(m))));
        terms = SortedList(terms, abbr_term_cmp);
        long long gcd = 0;
        for (Term l = terms; l; l = ListTail(l)) gcd = a2_gcd(gcd, IntegerValue(CompoundArg1(ListFirst(l))));
        if (gcd == 0) gcd = 1;
        if (IntegerValue(CompoundArg1(ListFirst(terms))) < 0) gcd = -gcd;
        for (Term l = terms; l; l = ListTail(l)) {
            Term t = ListFirst(l);
            SetCompoundArg(t, 1, NewInteger(static_cast<int>(IntegerValue(CompoundArg1(t)) / gcd)));
        }
        Term name = abbreviation_for(terms);
        FreeAtomic(terms);
        result = AppendLast(result, MakeCompound3(A_MTERM, NewInteger(static_cast<int>(gcd)),
                                                  MakeList1(MakeCompound2(OPR_POW, name, NewInteger(1))),
                                                  CopyTerm(structs_of(first))));
    }
    set_arg(vertex, 5, result);

    for (Term l = result; l; l = ListTail(l)) {
        marker_back(ListFirst(l), is_infinitesimal_marker);
        marker_back(ListFirst(l), is_i_marker);
    }
}

void abbr_stat()
{
    std::FILE* f = std::fopen("abbr.stat", "w");
    if (f == nullptr) {
        int err = errno;
        ++out_fail_cnt;
        std::printf("Error: can not open file 'abbr.stat': %s\n", std::strerror(err));
        return;
    }
    for (Term l = abbr_registry; l; l = ListTail(l)) {
        Term name = CompoundArg1(ListFirst(l));
        if (Term count = GetAtomProperty(name, OPR_PLUS))
            std::fprintf(f, "%s: %d\n", AtomValue(name), IntegerValue(count));
    }
    std::fclose(f);
}

