// Angle parameters and the substitution rules: the angle statement, the
// registration of new parameters whose values are trigonometric, SetAngle,
// the application of the rules to the monomials of a vertex, eval and
// dbg_trig.
#include "trig/trig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

// One record per angle, named by its position: tri_angle_of returns an index into this list, and
// TriPair keeps two of them in a and b. Records are therefore only appended here, never moved. The
// pair field of a record points the other way, into tri_sc_2_list, but counts from 1 so that 0 can
// mean no pair.
std::vector<TriAngle> tri_si_co_list;
std::vector<TriPair> tri_sc_2_list;
int tri_dbg_mode = 0;
RUN_STATE(tri_si_co_list, tri_sc_2_list, tri_dbg_mode);

namespace {

// Left = Right; Right empty and keep set for "_" (leave the combination
// alone). count: uses by the rule application.
struct Rule {
    // Has to be in tri_sort order, because l_fit compares it with a candidate term by term.
    TriPoly left;
    bool keep;
    TriPoly right;
    int count;
};
std::vector<Rule> rules;  // oldest first; searched from the newest
// Holds the names that carry the A_SET_ANGLE property, each once; mark_left keeps the two in step.
Term a_l = 0;             // parameters of left sides, most recent first
int vrb = 0;              // the rule application prints its work
int rdc = 0;              // definition mode: new combinations printed as definitions
// Numbers the generated names aa000, aa001 and so on; it goes up with each call of l_set.
int aa_counter = 0;
// Combinations behind the parameters made by l_set, for sampling.
std::vector<std::pair<Term, TriPoly>> made_params;
bool declaring = false;  // l_set declares its parameter: its value is not registered
RUN_STATE(rules, a_l, vrb, rdc, aa_counter, made_params, declaring);

Term atom(const char* s) { return NewAtom(s, 0); }

bool is_op(Term t, Term name, int arity)
{
    return is_compound(t) && CompoundName(t) == name && CompoundArity(t) == arity;
}

}  // namespace

// ---- polynomials -----------------------------------------------------------------------------

int tri_prm_cmp(Term a, Term b)
{
    // Gives the order of parameters within a term: A_I first, then names alphabetically, Integers
    // last by value.
    if (a == b) return 0;
    bool ia = is_integer(a), ib = is_integer(b);
    if (ia != ib) return ia ? 1 : -1;
    if (ia) return IntegerValue(a) < IntegerValue(b) ? -1 : 1;
    if (a == A_I) return -1;
    if (b == A_I) return 1;
    int c = std::strcmp(AtomValue(a), AtomValue(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int tri_term_cmp(const TriTerm& a, const TriTerm& b)
{
    // Coefficients take no part. Shorter terms come first, so a constant leads its polynomial:
    // 1-2*s**2 has the 1 at index 0, and register_trig_value relies on that. Equal lengths are
    // decided by name, then by power.
    if (a.p.size() != b.p.size()) return a.p.size() < b.p.size() ? -1 : 1;
    for (std::size_t k = 0; k < a.p.size(); ++k) {
        int c = tri_prm_cmp(a.p[k].name, b.p[k].name);
        if (c) return c;
        if (a.p[k].power != b.p[k].power) return a.p[k].power < b.p[k].power ? -1 : 1;
    }
    return 0;
}

void tri_sort(TriPoly& p)
{
    std::stable_sort(p.begin(), p.end(), [](const TriTerm& a, const TriTerm& b) { return tri_term_cmp(a, b) < 0; });
    // Two neighbours that compare equal have the same parameters and should have been merged by
    // tri_add_term; the message reports such input, which is left as it is.
    for (std::size_t k = 1; k < p.size(); ++k)
        if (tri_term_cmp(p[k - 1], p[k]) == 0) std::printf("eq mt\n");
}

static bool same_prms(const std::vector<TriPrm>& a, const std::vector<TriPrm>& b)
{
    // Compares position by position, so both lists have to be in the same parameter order for
    // equal products to be recognised.
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].name != b[k].name || a[k].power != b[k].power) return false;
    return true;
}

void tri_add_term(TriPoly& p, TriTerm t)
{
    // Keeps two rules for the polynomial: no zero coefficients and no two terms with the same
    // parameters. Adding -3*s to a polynomial holding 3*s removes that term. A new term goes to
    // the end, so the result is not sorted.
    if (t.k == 0) return;
    for (auto it = p.begin(); it != p.end(); ++it)
        if (same_prms(it->p, t.p)) {
            it->k += t.k;
            if (it->k == 0) p.erase(it);
            return;
        }
    p.push_back(std::move(t));
}

void tri_mult_prm(std::vector<TriPrm>& p, Term name, int power)
{
    // p has to be sorted by tri_prm_cmp and stays so. Powers of a name already there add up, and a
    // sum of 0 removes it: s**2 times s**-2 leaves no s.
    auto it = p.begin();
    while (it != p.end() && tri_prm_cmp(it->name, name) < 0) ++it;
    if (it != p.end() && it->name == name) {
        it->power += power;
        if (it->power == 0) p.erase(it);
    } else if (power != 0) {
        p.insert(it, {name, power});
    }
}

TriPoly tri_mult(const TriPoly& a, const TriPoly& b)
{
    TriPoly out;
    for (const TriTerm& x : a)
        for (const TriTerm& y : b) {
            TriTerm t{x.k * y.k, x.p};
            for (const TriPrm& q : y.p) tri_mult_prm(t.p, q.name, q.power);
            tri_add_term(out, t);
        }
    return out;
}

long long tri_gcd(long long a, long long b)
{
    // The result is never negative. With one argument 0 it is the absolute value of the other, and
    // two zeros give 0, so callers that divide by it have to check for that.
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b) {
        long long r = a % b;
        a = b;
        b = r;
    }
    return a;
}

long long tri_poly_gcd(const TriPoly& p)
{
    long long g = 0;
    for (const TriTerm& t : p) g = tri_gcd(g, t.k);
    // An empty polynomial gives 1, so the result can be divided by without a test.
    return g ? g : 1;
}

int tri_angle_of(Term prm, bool* is_sine)
{
    // Only the sine and cosine of a record are looked up, not its double-angle or tangent names.
    // is_sine may be null and is left alone when nothing is found.
    for (std::size_t k = 0; k < tri_si_co_list.size(); ++k) {
        if (tri_si_co_list[k].sin == prm) {
            if (is_sine) *is_sine = true;
            return static_cast<int>(k);
        }
        if (tri_si_co_list[k].cos == prm) {
            if (is_sine) *is_sine = false;
            return static_cast<int>(k);
        }
    }
    return -1;
}

// ---- writing polynomials -------------------------------------------------------------------

static void write_name(FILE* f, Term name)
{
    if (is_integer(name))
        std::fprintf(f, "#%d", IntegerValue(name));
    else
        std::fputs(AtomValue(name), f);
}

void tri_wrt_sln(const TriPoly& p, FILE* f)
{
    // Terms 1 and -2*s**2 are written as 1-2*s**2. A coefficient of 1 is left out unless the term
    // has no parameters, and an empty polynomial writes nothing.
    bool first = true;
    for (const TriTerm& t : p) {
        if (t.k < 0)
            std::fputc('-', f);
        else if (!first)
            std::fputc('+', f);
        first = false;
        long long a = t.k < 0 ? -t.k : t.k;
        bool star = false;
        if (a != 1 || t.p.empty()) {
            std::fprintf(f, "%lld", a);
            star = true;
        }
        for (const TriPrm& q : t.p) {
            if (star) std::fputc('*', f);
            star = true;
            write_name(f, q.name);
            if (q.power != 1) std::fprintf(f, "**%d", q.power);
        }
    }
}

static Term int_term(long long v)
{
    // The accepted range is -2**30 to 2**30-1. A value outside it is reported, and 0 is the term
    // returned if the report comes back.
    if (v < -0x40000000LL || v > 0x3FFFFFFFLL) {
        InternalError("Internal error (trig coefficient %lld out of range)\n", v);
        return NewInteger(0);
    }
    return NewInteger(static_cast<int>(v));
}

Term tri_poly_expr(const TriPoly& p)
{
    Term sum = 0;
    for (const TriTerm& t : p) {
        long long a = t.k < 0 ? -t.k : t.k;
        Term prod = 0;
        if (a != 1 || t.p.empty()) prod = int_term(a);
        // Negative powers are gathered here with their sign removed, so 2*s*c**-2 becomes
        // 2*s/c**2.
        Term den = 0;
        for (const TriPrm& q : t.p) {
            Term name = q.name;
            int n = q.power < 0 ? -q.power : q.power;
            Term f = n == 1 ? name : MakeCompound2(OPR_POW, name, NewInteger(n));
            if (q.power > 0)
                prod = prod ? MakeCompound2(OPR_MLT, prod, f) : f;
            else
                den = den ? MakeCompound2(OPR_MLT, den, f) : f;
        }
        // Reached with prod empty when a coefficient of 1 or -1 meets only negative powers; the
        // quotient needs a numerator, so c**-1 becomes 1/c.
        if (!prod) prod = NewInteger(1);
        if (den) prod = MakeCompound2(OPR_DIV, prod, den);
        // The sign is kept apart from the product: a leading negative term gets a unary minus, and
        // later terms choose between plus and minus.
        if (!sum)
            sum = t.k < 0 ? MakeCompound1(OPR_MINUS, prod) : prod;
        else
            sum = MakeCompound2(t.k < 0 ? OPR_MINUS : OPR_PLUS, sum, prod);
    }
    return sum ? sum : NewInteger(0);
}

namespace {

// ---- expressions to polynomials --------------------------------------------------------------

Term empty_vertex() { return MakeCompound(A_ALG2, 5); }

void scalar_error(const char* msg)
{
    ErrorInfo(730);
    std::printf("%s\n", msg);
}

// The level-2 vertex of a parameter expression (consumed), its common
// numeric factor out; 0 after a reported error.
Term expr_vertex(Term expr, bool order_zero, const char* not_scalar)
{
    // infi_order is restored right after the conversion, before any test can return, so a failed
    // expression does not leave it at 0.
    int saved = infi_order;
    if (order_zero) infi_order = 0;
    Term a1 = ExprTo1(expr);
    infi_order = saved;
    if (!a1) return 0;
    if (CompoundArg2(a1) != 0) {
        scalar_error(not_scalar);
        FreeAtomic(a1);
        return 0;
    }
    Term merged = alg2_add(0, Alg1to2(a1));
    // An expression that cancels to nothing is not an error. It comes back as a vertex without
    // monomials, while 0 is kept for failure.
    if (merged == 0) return empty_vertex();
    Term v = ListFirst(merged);
    // A scalar is a single vertex with no particles, in which no monomial has structures.
    bool ok = ListTail(merged) == 0 && a2_particles(v) == 0;
    for (Term l = a2_monomials(v); ok && l; l = ListTail(l)) ok = a2m_structs(ListFirst(l)) == 0;
    if (!ok) {
        scalar_error(not_scalar);
        FreeAtomic(merged);
        return 0;
    }
    // The cell is emptied before the list is removed, so that v outlives it and passes to the
    // caller.
    ChangeList(merged, 0);
    RemoveList(merged);
    alg2_common_n(v);
    return v;
}

// Rule terms of a vertex whose common factor is out: coefficients are the
// monomial factors times the numerator; *den the denominator.
TriPoly vertex_poly(Term v, long long* den)
{
    TriPoly p;
    Term cf = CompoundArg2(v);
    long long num = is_compound(cf) ? a2_num(cf) : 1;
    *den = is_compound(cf) ? a2_den(cf) : 1;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term f = a2m_factor(m);
        // With a common factor of 3/2 and monomial factors 1 and -2, the coefficients become 3 and
        // -6 and the denominator 2.
        TriTerm t{(is_integer(f) ? IntegerValue(f) : a2_num(f)) * num, {}};
        for (Term q = a2m_params(m); q; q = ListTail(q))
            t.p.push_back({CompoundArg1(ListFirst(q)), IntegerValue(CompoundArg2(ListFirst(q)))});
        p.push_back(t);
    }
    return p;
}

// A side of SetAngle: its polynomial, or false after a reported error.
bool side_poly(Term expr, bool cos_reduce, const char* not_scalar, TriPoly* out)
{
    // expr is consumed by the conversion, which is why tri_add_rule passes copies.
    Term v = expr_vertex(expr, true, not_scalar);
    if (!v) return false;
    // Applied to left sides only, so that they are stored in the form register_trig_value also
    // gives to parameter values.
    if (cos_reduce) alg2_red_cos(v);
    long long den;
    *out = vertex_poly(v, &den);
    FreeAtomic(v);
    if (den != 1) {
        ErrorInfo(731);
        std::printf("SetAngle: expression has to have no common numeric divider.\n");
        return false;
    }
    return true;
}

// ---- the rule table ---------------------------------------------------------------------------

// P = k * Left, k the integer quotient of the first coefficients.
bool l_fit(const TriPoly& p, const TriPoly& left, long long* k)
{
    // A candidate 6*a+4*b fits a left side 3*a+2*b with factor 2. The reverse fails, as 3/6 is 0
    // in integers. A quotient with a remainder is caught by the exact comparison in the loop, and
    // k is set only on success.
    if (p.size() != left.size() || p.empty()) return false;
    long long f = p[0].k / left[0].k;
    if (f == 0) return false;
    for (std::size_t j = 0; j < p.size(); ++j)
        if (p[j].k != f * left[j].k || !same_prms(p[j].p, left[j].p)) return false;
    *k = f;
    return true;
}

// The newest rule fitting P, or -1; *k its factor.
int find_rule(const TriPoly& p, long long* k)
{
    // Going backwards lets a redefinition win over the older rule, which stays in the table. p has
    // to be sorted like the left sides.
    for (int r = static_cast<int>(rules.size()) - 1; r >= 0; --r)
        if (l_fit(p, rules[r].left, k)) return r;
    return -1;
}

TriPoly scaled(const TriPoly& p, long long k)
{
    TriPoly out = p;
    for (TriTerm& t : out) t.k *= k;
    return out;
}

bool same_poly(TriPoly a, TriPoly b)
{
    // Both arguments are copies, so sorting them here does not disturb the caller's polynomials.
    if (a.size() != b.size()) return false;
    tri_sort(a);
    tri_sort(b);
    for (std::size_t j = 0; j < a.size(); ++j)
        if (a[j].k != b[j].k || !same_prms(a[j].p, b[j].p)) return false;
    return true;
}

void mark_left(const TriPoly& left)
{
    for (const TriTerm& t : left)
        for (const TriPrm& q : t.p) {
            // A name already marked is skipped, so a_l holds no duplicates. The mark is what
            // alg2_red_sico reads to tell the parameters it may combine from the rest.
            if (!is_atom(q.name) || GetAtomProperty(q.name, A_SET_ANGLE)) continue;
            SetAtomProperty(q.name, A_SET_ANGLE, NewInteger(1));
            a_l = AppendFirst(a_l, q.name);
        }
}

void write_side(const Rule& r)
{
    if (r.keep)
        std::printf("_");
    else
        tri_wrt_sln(r.right, stdout);
}

// Left sorted, not empty. A rule that gives the same as an older one
// changes nothing; a different one shadows it.
void register_rule(TriPoly left, bool keep, TriPoly right, int count)
{
    mark_left(left);
    long long k;
    // The old rule may fit with a factor, so its right side is scaled before the comparison. With
    // s*c = A in the table, a new 2*s*c = B is compared with 2*A.
    int old = find_rule(left, &k);
    if (old >= 0) {
        const Rule& o = rules[old];
        if (o.keep == keep && (keep || same_poly(scaled(o.right, k), right))) return;
        WarningInfo(732);
        std::printf("SetAngle: redefinition of substitution:\tpreviuos: ");
        if (o.keep)
            std::printf("_");
        else
            tri_wrt_sln(scaled(o.right, k), stdout);
        std::printf("\n\nnew:      ");
        if (keep)
            std::printf("_");
        else
            tri_wrt_sln(right, stdout);
        std::printf("\n");
    }
    // Appending makes this the newest rule, the first that find_rule meets.
    rules.push_back({std::move(left), keep, std::move(right), count});
}

Term rule_poly_term(const TriPoly& p)
{
    Term out = 0;
    for (const TriTerm& t : p) {
        Term params = 0;
        for (const TriPrm& q : t.p) params = AppendLast(params, MakeCompound2(OPR_POW, q.name, NewInteger(q.power)));
        out = AppendLast(out, a2_mterm(int_term(t.k), params, 0));
    }
    return out;
}

void dump_rules()
{
    Term l = 0;
    // Printed newest first, the order in which the rules are tried, each as a left/right pair with
    // _ for a rule that keeps its combination.
    for (auto r = rules.rbegin(); r != rules.rend(); ++r)
        l = AppendLast(l, MakeCompound2(OPR_DIV, rule_poly_term(r->left),
                                        r->keep ? OPR_USCORE : rule_poly_term(r->right)));
    DumpList(l);
    FreeAtomic(l);
}

// ---- angle records ------------------------------------------------------------------------------

int find_angle(Term s, Term c)
{
    // Either order of the two names matches. An angle statement can therefore find a record whose
    // sine and cosine are the other way round and assign them anew.
    for (std::size_t k = 0; k < tri_si_co_list.size(); ++k) {
        const TriAngle& a = tri_si_co_list[k];
        if ((a.sin == s && a.cos == c) || (a.sin == c && a.cos == s)) return static_cast<int>(k);
    }
    return -1;
}

void set_sin_cos(Term s, Term c)
{
    // Both properties are cleared from both names first, because the roles may have been swapped
    // earlier. Afterwards each name holds its partner: A_SIN on the sine gives the cosine, A_COS
    // on the cosine the sine.
    for (Term p : {s, c}) {
        RemoveAtomProperty(p, A_SIN);
        RemoveAtomProperty(p, A_COS);
    }
    SetAtomProperty(s, A_SIN, c);
    SetAtomProperty(c, A_COS, s);
}

void set_tex(Term p, const char* format, Term base)
{
    // A name that already has a TeX name keeps it. A missing parameter or base is accepted and
    // does nothing, so callers can pass optional names unchecked.
    if (!p || !base || GetAtomProperty(p, A_TEXNAME)) return;
    char buf[512];
    std::snprintf(buf, sizeof buf, format, AtomValue(base));
    SetAtomProperty(p, A_TEXNAME, atom(buf));
}

void illegal_angle(Term item)
{
    ErrorInfo(741);
    std::printf("angle: illegal construction '");
    WriteTerm(item);
    std::printf("'\n");
}

// Adds the rule left = right given as texts of expressions.
void text_rule(Term left, Term right)
{
    // tri_add_rule works on copies, so both sides are still owned here and have to be freed.
    tri_add_rule(left, right);
    FreeAtomic(left);
    FreeAtomic(right);
}

}  // namespace

// ---- statements -------------------------------------------------------------------------------------

Term ProcAngle(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(740);
        std::printf("wrong syntax in angle statement\n");
        FreeAtomic(t);
        return 0;
    }
    Term items = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    Term s = 0, c = 0, s2 = 0, c2 = 0, tn = 0, tex = 0;
    bool ok = true;
    for (Term l = items; l && ok; l = ListTail(l)) {
        Term item = ListFirst(l);
        if (!is_op(item, OPR_EQSIGN, 2) || !is_atom(CompoundArg1(item)) || !is_atom(CompoundArg2(item))) {
            illegal_angle(item);
            ok = false;
            break;
        }
        const char* key = AtomValue(CompoundArg1(item));
        Term val = CompoundArg2(item);
        // Handled before the parameter test below, because the TeX name is plain text and need not
        // be a declared parameter.
        if (std::strcmp(key, "texname") == 0) {
            tex = val;
            continue;
        }
        // The key selects the variable to fill. A key given twice keeps its last value, and an
        // unknown one ends the statement before any record is touched.
        Term* slot = std::strcmp(key, "cos") == 0    ? &c
                     : std::strcmp(key, "sin") == 0  ? &s
                     : std::strcmp(key, "cos2") == 0 ? &c2
                     : std::strcmp(key, "sin2") == 0 ? &s2
                     : std::strcmp(key, "tan") == 0  ? &tn
                                                     : nullptr;
        if (!slot) {
            illegal_angle(item);
            ok = false;
            break;
        }
        if (!is_parameter(val)) {
            ErrorInfo(742);
            std::printf("angle: unknown parameter '%s'.\n", AtomValue(val));
            ok = false;
            break;
        }
        *slot = val;
    }
    FreeAtomic(items);
    if (!ok) return 0;
    if (!s || !c) {
        ErrorInfo(743);
        std::printf("angle: definition for sinus and cosine must present\n");
        return 0;
    }
    // The record often exists already, since tri_reg_prm makes one when a parameter is declared as
    // sqrt(1-x**2).
    int k = find_angle(s, c);
    if (k < 0) {
        tri_si_co_list.push_back({});
        k = static_cast<int>(tri_si_co_list.size()) - 1;
    }
    TriAngle& a = tri_si_co_list[k];
    // A record that already has derived names or a TeX name is refused, because rules and pairs
    // may rest on it. Hence the angle statement has to come before such parameters are declared.
    if (a.sin2 || a.pair || a.cos2 || a.tan || a.texname) {
        ErrorInfo(744);
        std::printf("angle statement should be next to declaring parameters %s,%s\n", AtomValue(s), AtomValue(c));
        return 0;
    }
    a.sin = s;
    a.cos = c;
    a.sin2 = s2;
    if (c2) {
        a.cos2 = c2;
        a.cos2sign = 1;
    }
    a.tan = tn;
    a.texname = tex;
    set_sin_cos(s, c);
    // The identities 2*s*c = sin2 and c**2-s**2 = cos2 become ordinary rules, so vertices are
    // rewritten with the double-angle names.
    if (s2)
        text_rule(MakeCompound2(OPR_MLT, MakeCompound2(OPR_MLT, NewInteger(2), s), c), s2);
    if (c2)
        text_rule(MakeCompound2(OPR_MINUS, MakeCompound2(OPR_POW, c, NewInteger(2)),
                                MakeCompound2(OPR_POW, s, NewInteger(2))),
                  c2);
    // With texname w the cosine becomes c_{w} and the double sine s_{2w}.
    if (tex) {
        set_tex(c, "c_{%s}", tex);
        set_tex(s, "s_{%s}", tex);
        set_tex(c2, "c_{2%s}", tex);
        set_tex(s2, "s_{2%s}", tex);
        set_tex(tn, "t_{%s}", tex);
    }
    return 0;
}

bool tri_add_rule(Term left, Term right)
{
    // A bare _ on the right marks a combination to be left alone; it is recognised before any
    // conversion, since it is not an expression.
    bool keep = right == OPR_USCORE;
    TriPoly r;
    // Both sides are converted before anything is registered, so an error in either leaves the
    // table unchanged. An empty right side is allowed: it stands for 0 and makes the combination
    // vanish.
    if (!keep && !side_poly(CopyTerm(right), false, "SetAngle: right expression is not scalar.", &r)) return false;
    TriPoly l;
    if (!side_poly(CopyTerm(left), true, "SetAngle: left expression is not scalar.", &l)) return false;
    // Without terms there is nothing to match, and register_rule requires a left side that is not
    // empty.
    if (l.empty()) {
        ErrorInfo(733);
        std::printf("SetAngle: expression calcels\n");
        return false;
    }
    tri_sort(l);
    // The expansion gives the terms in reverse; the rule-term order keeps
    // replacements in the order a model author writes them.
    tri_sort(r);
    register_rule(std::move(l), keep, std::move(r), 0);
    return true;
}

Term ProcSetAngle(Term t, int ind)
{
    (void)ind;
    if (is_atom(t)) {
        // SetAngle without arguments lists the rules newest first with their use counts, which
        // shows the ones that never matched.
        for (auto r = rules.rbegin(); r != rules.rend(); ++r) {
            std::printf(" --> ");
            write_side(*r);
            std::printf(" : %d matches\n <-- ", r->count);
            tri_wrt_sln(r->left, stdout);
            std::printf("\n");
        }
        return 0;
    }
    Term a = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : 0;
    // A number from 1 to 4 is a command: 1 turns on the printing in the rule application, 2 dumps
    // the marked names and the rules, 3 prints right sides with counts, 4 makes l_set print
    // definitions. Modes 1 and 4 stay on, as this statement has no way to clear them.
    if (is_integer(a) && IntegerValue(a) >= 1 && IntegerValue(a) <= 4) {
        switch (IntegerValue(a)) {
        case 1:
            vrb = 1;
            break;
        case 2:
            WriteTerm(a_l);
            std::printf("\n");
            dump_rules();
            break;
        case 3:
            for (auto r = rules.rbegin(); r != rules.rend(); ++r) {
                write_side(*r);
                std::printf(" : %d\n", r->count);
            }
            break;
        default:
            rdc = 1;
        }
    } else if (is_op(a, OPR_EQSIGN, 2)) {
        tri_add_rule(CompoundArg1(a), CompoundArg2(a));
    } else {
        ErrorInfo(734);
        std::printf("SetAngle: wrong arguments\n");
    }
    FreeAtomic(t);
    return 0;
}

Term ProcEval(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(745);
        std::printf("wrong syntax in eval statement\n");
        FreeAtomic(t);
        return 0;
    }
    Term a1 = ExprTo1(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    if (!a1) return 0;
    if (CompoundArg2(a1) != 0) {
        scalar_error("eval: expression is not scalar.");
        FreeAtomic(a1);
        return 0;
    }
    Term vertices = alg2_add(0, Alg1to2(a1));
    bool zero = true;
    // The value is 0 only if none of the resulting vertices has a monomial; empty ones are also
    // skipped in the output loop.
    for (Term l = vertices; l; l = ListTail(l)) zero = zero && !a2_monomials(ListFirst(l));
    if (zero) std::printf("\t0\n");
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        if (!a2_monomials(v)) continue;
        // Common factors are taken out first and again after the reductions, as these can leave
        // new ones. Each result is printed as numeric factor times common parameters, followed by
        // the monomials.
        alg2_common_n(v);
        alg2_common_s(v);
        alg2_red_cos(v);
        alg2_red_orth(v);
        alg2_recommon_n(v);
        alg2_recommon_s(v);
        std::printf("\t");
        WriteTerm(CompoundArg2(v) ? CompoundArg2(v) : NewInteger(0));
        std::printf("*");
        if (CompoundArgN(v, 3))
            WriteTerm(CompoundArgN(v, 3));
        else
            std::printf("[]");
        std::printf("\n");
        DumpList(a2_monomials(v));
    }
    FreeAtomic(vertices);
    return 0;
}

Term ProcDbgTrig(Term t, int ind)
{
    (void)ind;
    Term a = is_compound(t) && CompoundArity(t) == 1 ? CompoundArg1(t) : 0;
    FreeAtomic(t);
    if (is_integer(a)) {
        tri_dbg_mode = IntegerValue(a);
        return 0;
    }
    Term angles = 0;
    for (const TriAngle& x : tri_si_co_list) {
        Term r = MakeCompound(A_I, 8);
        SetCompoundArg(r, 1, x.sin);
        SetCompoundArg(r, 2, x.cos);
        SetCompoundArg(r, 3, x.sin2);
        // Printed as stored, counting from 1, and the two angle numbers of the pair records below
        // have 1 added, so the two dumps refer to each other by position.
        SetCompoundArg(r, 4, x.pair ? NewInteger(x.pair) : 0);
        SetCompoundArg(r, 5, x.cos2 ? MakeCompound1(x.cos2sign > 0 ? OPR_PLUS : OPR_MINUS, x.cos2) : 0);
        SetCompoundArg(r, 6, x.tan);
        SetCompoundArg(r, 7, x.texname);
        angles = AppendLast(angles, r);
    }
    DumpList(angles);
    FreeAtomic(angles);
    Term pairs = 0;
    for (const TriPair& x : tri_sc_2_list) {
        Term r = MakeCompound(OPR_POW, 7);
        SetCompoundArg(r, 1, NewInteger(x.a + 1));
        SetCompoundArg(r, 2, NewInteger(x.b + 1));
        SetCompoundArg(r, 3, NewInteger(x.count));
        for (int j = 0; j < 4; ++j)
            SetCompoundArg(r, 4 + j, x.f[j] ? MakeCompound1(x.sign[j] > 0 ? OPR_PLUS : OPR_MINUS, x.f[j]) : 0);
        pairs = AppendLast(pairs, r);
    }
    DumpList(pairs);
    FreeAtomic(pairs);
    return 0;
}

// ---- new parameters ----------------------------------------------------------------------------

namespace {

// sqrt(1 - X**2) or its negation: X, else 0.
Term sqrt_one_minus(Term v)
{
    // The match is purely structural: sqrt(1-s**2) gives s, but sqrt(1-s*s) gives 0. The sign in
    // front is dropped, which is enough for the caller, as its rule uses only the square of the
    // new parameter.
    if (is_op(v, OPR_MINUS, 1)) v = CompoundArg1(v);
    if (!is_op(v, A_SQRT, 1)) return 0;
    Term d = CompoundArg1(v);
    if (!is_op(d, OPR_MINUS, 2) || !is_integer(CompoundArg1(d)) || IntegerValue(CompoundArg1(d)) != 1) return 0;
    Term sq = CompoundArg2(d);
    if (!is_op(sq, OPR_POW, 2) || !is_atom(CompoundArg1(sq)) || !is_integer(CompoundArg2(sq)) ||
        IntegerValue(CompoundArg2(sq)) != 2)
        return 0;
    return CompoundArg1(sq);
}

// Built from Integers, sines and cosines of known angles, + - * and
// integer powers; the angle parameters met, in order.
bool trig_expression(Term v, std::vector<Term>* used)
{
    // A pure number is accepted with used left empty, so the caller has to test for that. Division
    // is not accepted, and on failure used may already hold some names.
    if (is_integer(v)) return true;
    if (is_atom(v)) {
        if (tri_angle_of(v, nullptr) < 0) return false;
        if (std::find(used->begin(), used->end(), v) == used->end()) used->push_back(v);
        return true;
    }
    if (is_op(v, OPR_PLUS, 2) || is_op(v, OPR_MINUS, 2) || is_op(v, OPR_MLT, 2))
        return trig_expression(CompoundArg1(v), used) && trig_expression(CompoundArg2(v), used);
    if (is_op(v, OPR_PLUS, 1) || is_op(v, OPR_MINUS, 1)) return trig_expression(CompoundArg1(v), used);
    if (is_op(v, OPR_POW, 2)) return is_integer(CompoundArg2(v)) && trig_expression(CompoundArg1(v), used);
    return false;
}

// The pair form of two terms: code 1 sin(a+b), 2 sin(a-b), 3 cos(a+b),
// 4 cos(a-b), negative for the negation; 0 for anything else.
int pair_code(const TriPoly& v, int a, int b)
{
    // Coefficients of s_a c_b, c_a s_b, c_a c_b, s_a s_b.
    long long sc = 0, cs = 0, cc = 0, ss = 0;
    for (const TriTerm& t : v) {
        // Each term has to be plus or minus a product of two first-power parameters, one from each
        // angle; anything else cannot be an expanded sum or difference.
        if (t.p.size() != 2 || t.p[0].power != 1 || t.p[1].power != 1 || (t.k != 1 && t.k != -1)) return 0;
        bool s1 = false, s2 = false;
        int x = tri_angle_of(t.p[0].name, &s1), y = tri_angle_of(t.p[1].name, &s2);
        // Parameters stand in name order, not angle order, so the two factors are swapped where
        // needed to make x belong to angle a.
        if (x == b && y == a) {
            std::swap(x, y);
            std::swap(s1, s2);
        }
        if (x != a || y != b) return 0;
        long long* slot = s1 && !s2 ? &sc : !s1 && s2 ? &cs : !s1 ? &cc : &ss;
        // A second term of the same kind means that v is not one of the four forms.
        if (*slot) return 0;
        *slot = t.k;
    }
    // These are the expansions of sin(a+b), sin(a-b), cos(a+b) and cos(a-b). For s_a*c_b-c_a*s_b
    // the coefficients are sc=1 and cs=-1, which gives code 2; with both signs reversed it gives
    // -2.
    const struct {
        long long sc, cs, cc, ss;
        int code;
    } forms[] = {{1, 1, 0, 0, 1}, {1, -1, 0, 0, 2}, {0, 0, 1, -1, 3}, {0, 0, 1, 1, 4}};
    for (const auto& f : forms) {
        if (sc == f.sc && cs == f.cs && cc == f.cc && ss == f.ss) return f.code;
        if (sc == -f.sc && cs == -f.cs && cc == -f.cc && ss == -f.ss) return -f.code;
    }
    return 0;
}

void register_pair(Term name, const TriPoly& v, const std::vector<Term>& used)
{
    int a = -1, b = -1;
    for (std::size_t k = 0; k < tri_si_co_list.size(); ++k) {
        const TriAngle& x = tri_si_co_list[k];
        // Only angles whose sine and cosine both occur count; a is the first of them and b the
        // last, so a is less than b and the order of a pair is fixed.
        if (std::find(used.begin(), used.end(), x.sin) == used.end() ||
            std::find(used.begin(), used.end(), x.cos) == used.end())
            continue;
        if (a < 0) a = static_cast<int>(k);
        b = static_cast<int>(k);
    }
    if (a < 0 || a == b) return;
    int code = pair_code(v, a, b);
    if (code == 0) return;
    // Codes 1 to 4 map to slots 0 to 3, with the sign kept apart: code -3 fills slot 2 with sign
    // -1.
    int slot = (code < 0 ? -code : code) - 1, sign = code < 0 ? -1 : 1;
    int found = -1;
    for (std::size_t k = 0; k < tri_sc_2_list.size() && found < 0; ++k) {
        const TriPair& p = tri_sc_2_list[k];
        // Any overlap counts, because an angle belongs to one pair only. If the record found joins
        // one of these angles to a third, the function returns below without storing the name.
        if (p.a == a || p.a == b || p.b == a || p.b == b) found = static_cast<int>(k);
    }
    bool fresh = found < 0;
    if (fresh) {
        TriPair p;
        p.a = a;
        p.b = b;
        p.count = 1;
        p.f[slot] = name;
        p.sign[slot] = sign;
        tri_sc_2_list.push_back(p);
        // The size after the push is the position counted from 1, which keeps 0 free for an angle
        // without a pair.
        tri_si_co_list[a].pair = tri_si_co_list[b].pair = static_cast<int>(tri_sc_2_list.size());
    } else {
        TriPair& p = tri_sc_2_list[found];
        if (p.a != a || p.b != b) return;
        // The first parameter declared for a form keeps the slot; a later one only raises the
        // count.
        if (!p.f[slot]) {
            p.f[slot] = name;
            p.sign[slot] = sign;
        }
        ++p.count;
    }
    Term ta = tri_si_co_list[a].texname, tb = tri_si_co_list[b].texname;
    if (!ta || !tb || GetAtomProperty(name, A_TEXNAME)) return;
    const char* format = code == 1 ? "s_{%s+%s}" : code == 2 || code == -2 ? "s_{%s-%s}"
                         : code == 3 ? "c_{%s+%s}" : code == 4 ? "c_{%s-%s}" : nullptr;
    if (!format) return;
    // The negation of sin(a-b) is sin(b-a), so the TeX names trade places and the name needs no
    // sign. The other negated forms get no TeX name.
    if (code == -2) std::swap(ta, tb);
    char buf[512];
    std::snprintf(buf, sizeof buf, format, AtomValue(ta), AtomValue(tb));
    SetAtomProperty(name, A_TEXNAME, atom(buf));
    if (fresh) SetAtomProperty(name, A_TEXLENGTH, NewInteger(2));
}

void register_trig_value(Term name, Term value, const std::vector<Term>& used)
{
    // The value still belongs to the parameter being declared, so a copy is converted.
    Term v = expr_vertex(CopyTerm(value), false, "empty expression in parameter statement");
    if (!v) return;
    alg2_red_cos(v);
    long long den;
    TriPoly p = vertex_poly(v, &den);
    FreeAtomic(v);
    if (p.empty()) {
        ErrorInfo(746);
        std::printf("empty expression in parameter statement\n");
        return;
    }
    tri_sort(p);
    // p is the value times den, hence the right side is den*name. With den 1 the rule is just
    // value = name.
    register_rule(p, false, TriPoly{{den, {{name, 1}}}}, 0);
    if (den != 1) return;
    int first = tri_angle_of(used[0], nullptr);
    TriAngle& a = tri_si_co_list[first];
    // After alg2_red_cos a double cosine is expected as 1-2*sin**2. Sorting puts the constant
    // first, so 1 and -2 mean cos(2a), while -1 and 2 mean its negation, stored with sign -1.
    if (used.size() <= 2 && p.size() == 2 && p[0].p.empty() && p[1].p.size() == 1 && p[1].p[0].name == a.sin &&
        p[1].p[0].power == 2) {
        if (p[0].k == 1 && p[1].k == -2) {
            a.cos2 = name;
            a.cos2sign = 1;
            set_tex(name, "c_{2%s}", a.texname);
        } else if (p[0].k == -1 && p[1].k == 2) {
            a.cos2 = name;
            a.cos2sign = -1;
        }
        return;
    }
    // 2*s*c with the sine and cosine of one angle is its double sine. The test for two different
    // names rules out anything that uses one name only.
    if (used.size() == 2 && p.size() == 1 && p[0].k == 2 && p[0].p.size() == 2 && p[0].p[0].power == 1 &&
        p[0].p[1].power == 1 && tri_angle_of(used[1], nullptr) == first && used[0] != used[1]) {
        a.sin2 = name;
        set_tex(name, "s_{2%s}", a.texname);
        return;
    }
    if (p.size() == 2) register_pair(name, p, used);
}

}  // namespace

void tri_reg_prm(Term name, Term value)
{
    // l_set declares its parameter through ProcessParameter and registers its own rule afterwards,
    // so nothing may be added while declaring is set.
    if (declaring || !value) return;
    // A parameter defined as sqrt(1-x**2) starts a new angle, with x as the sine and the new name
    // as the cosine.
    if (Term x = sqrt_one_minus(value)) {
        RemoveAtomProperty(name, A_SIN);
        RemoveAtomProperty(x, A_COS);
        SetAtomProperty(name, A_COS, x);
        SetAtomProperty(x, A_SIN, name);
        TriAngle a;
        a.sin = x;
        a.cos = name;
        tri_si_co_list.push_back(a);
        // Written directly in sorted order, constant first, since register_rule expects that. The
        // rule replaces 1-x**2 by the square of the new parameter.
        TriPoly left{{1, {}}, {-1, {{x, 2}}}};
        register_rule(left, false, TriPoly{{1, {{name, 2}}}}, 0);
        return;
    }
    // Only sine over cosine of one known angle is a tangent. Any other quotient of two atoms ends
    // here too, as trig_expression has no division.
    if (is_op(value, OPR_DIV, 2) && is_atom(CompoundArg1(value)) && is_atom(CompoundArg2(value))) {
        for (TriAngle& a : tri_si_co_list)
            if (a.sin == CompoundArg1(value) && a.cos == CompoundArg2(value)) {
                a.tan = name;
                set_tex(name, "t_{%s}", a.texname);
                break;
            }
        return;
    }
    std::vector<Term> used;
    if (!trig_expression(value, &used) || used.empty()) return;
    // The shapes recognised later use one or two names for a double angle and four for a pair, the
    // sine and cosine of two angles.
    if (used.size() > 2 && used.size() != 4) return;
    register_trig_value(name, value, used);
}

// ---- new parameters for combinations ------------------------------------------------------------

namespace {

// Summands of the product-to-sum form: coefficient num/den, sine or
// cosine, angle list (name, coefficient).
struct Sum {
    long long num, den;
    bool sine;
    std::vector<std::pair<Term, long long>> angles;
};

std::vector<std::pair<Term, long long>> combine(const std::vector<std::pair<Term, long long>>& a,
                                                const std::vector<std::pair<Term, long long>>& b, int sign)
{
    // Adds b, times sign, to a copy of a and drops angles whose coefficient becomes 0: a+b minus b
    // leaves a alone.
    auto out = a;
    for (auto [name, c] : b) {
        // A structured binding cannot be captured by clang 14: compare through a copy.
        Term n = name;
        auto it = std::find_if(out.begin(), out.end(), [n](const auto& x) { return x.first == n; });
        if (it == out.end())
            out.push_back({name, sign * c});
        else
            it->second += sign * c;
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto& x) { return x.second == 0; }), out.end());
    return out;
}

// f(A) * g(B) as two summands of half the coefficient.
std::vector<Sum> product(const Sum& x, const Sum& y)
{
    // The four cases are the product-to-sum identities. In cos(A)*sin(B) the difference term is
    // negative, in sin(A)*sin(B) the sum term is, so the order of the factors matters for the
    // signs.
    auto plus = combine(x.angles, y.angles, 1), minus = combine(x.angles, y.angles, -1);
    long long n = x.num * y.num, d = x.den * y.den * 2;
    if (!x.sine && !y.sine) return {{n, d, false, plus}, {n, d, false, minus}};
    if (!x.sine && y.sine) return {{n, d, true, plus}, {-n, d, true, minus}};
    if (x.sine && !y.sine) return {{n, d, true, plus}, {n, d, true, minus}};
    return {{n, d, false, minus}, {-n, d, false, plus}};
}

bool trig_func_of(Term prm, Sum* s)
{
    Term f = GetAtomProperty(prm, A_TRIG_FU);
    if (!is_compound(f) || CompoundArity(f) != 1 || (CompoundName(f) != A_SIN && CompoundName(f) != A_COS))
        return false;
    *s = {1, 1, CompoundName(f) == A_SIN, {}};
    Term l = CompoundArg1(f);
    if (l && !is_list(l)) return false;
    for (; l; l = ListTail(l)) {
        // k*angle or (k, angle), an angle alone, or one of them negated.
        Term e = ListFirst(l);
        int sign = 1;
        if (is_op(e, OPR_MINUS, 1)) {
            sign = -1;
            e = CompoundArg1(e);
        }
        long long k = 1;
        Term angle = e;
        if (is_compound(e) && CompoundArity(e) == 2 && is_integer(CompoundArg1(e))) {
            k = IntegerValue(CompoundArg1(e));
            angle = CompoundArg2(e);
        }
        if (!is_atom(angle)) return false;
        // Added through combine, so an angle listed twice has its coefficients summed.
        s->angles = combine(s->angles, {{angle, sign * k}}, 1);
    }
    return true;
}

void to_sums(const TriPoly& p)
{
    // All parameters are checked before the first output. One without a usable A_TRIG_FU property,
    // or with a negative power, means that nothing is printed at all.
    for (const TriTerm& t : p)
        for (const TriPrm& q : t.p) {
            Sum s;
            if (!is_atom(q.name) || q.power < 0 || !trig_func_of(q.name, &s)) return;
        }
    std::printf("  == ");
    std::vector<Sum> total;
    for (const TriTerm& t : p) {
        // The product starts as a cosine of no angles, that is 1. Multiplying by sin(a) gives
        // sin(a)/2 and -sin(-a)/2, which the sign rule below turns into two equal halves that
        // merge to sin(a).
        std::vector<Sum> acc{{t.k, 1, false, {}}};
        for (const TriPrm& q : t.p)
            for (int n = 0; n < q.power; ++n) {
                Sum f;
                trig_func_of(q.name, &f);
                std::vector<Sum> next;
                for (const Sum& a : acc)
                    for (const Sum& b : product(a, f)) next.push_back(b);
                acc = next;
            }
        total.insert(total.end(), acc.begin(), acc.end());
    }
    std::vector<Sum> out;
    for (Sum s : total) {
        std::stable_sort(s.angles.begin(), s.angles.end(),
                         [](const auto& x, const auto& y) { return AtomValue(x.first)[0] < AtomValue(y.first)[0]; });
        // The first angle is made positive so that equal functions compare equal. A cosine is even
        // and keeps its sign, a sine is odd and flips it.
        if (!s.angles.empty() && s.angles[0].second < 0) {
            for (auto& a : s.angles) a.second = -a.second;
            if (s.sine) s.num = -s.num;
        }
        long long g = tri_gcd(s.num, s.den);
        if (g) {
            s.num /= g;
            s.den /= g;
        }
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const Sum& o) { return o.sine == s.sine && o.angles == s.angles; });
        if (it == out.end()) {
            if (s.num) out.push_back(s);
            continue;
        }
        // Fractions are added over the product of the denominators and reduced again: 1/2 and 1/2
        // give 4/4, then 1. A sum of 0 is removed.
        long long n = it->num * s.den + s.num * it->den, d = it->den * s.den;
        long long h = tri_gcd(n, d);
        it->num = h ? n / h : 0;
        it->den = h ? d / h : 1;
        if (it->num == 0) out.erase(it);
    }
    for (const Sum& s : out) {
        std::printf("%+lld", s.num);
        if (s.den != 1) std::printf("/%lld", s.den);
        std::printf("*%s(", s.sine ? "sin" : "cos");
        if (s.angles.empty()) std::printf("0");
        for (std::size_t k = 0; k < s.angles.size(); ++k) {
            long long c = s.angles[k].second;
            const char* n = AtomValue(s.angles[k].first);
            if (k == 0)
                c == 1 ? std::printf("%s", n) : std::printf("%lld*%s", c, n);
            else if (c == 1 || c == -1)
                std::printf("%c%s", c > 0 ? '+' : '-', n);
            else
                std::printf("%+lld%s", c, n);
        }
        std::printf(")");
    }
    std::printf("\n");
}

}  // namespace

Term l_set(const TriPoly& p, long long* g)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "aa%03d", aa_counter++);
    Term name = atom(buf);
    *g = tri_poly_gcd(p);
    TriPoly q = scaled(p, 1);
    // The gcd is divided out of the stored combination and handed back through g, so p equals g
    // times the new parameter: 4*x+6*y gives g 2 and the definition 2*x+3*y.
    for (TriTerm& t : q) t.k /= *g;
    if (rdc) {
        std::printf("%5.5s:=\n", buf);
        tri_wrt_sln(q, stdout);
        std::printf(";\n");
    } else {
        WarningInfo(747);
        std::printf("unknown angle combination; use:\n\tSetAngle(");
        tri_wrt_sln(q, stdout);
        std::printf("=%5.5s).\n", buf);
        to_sums(q);
    }
    // Declared with the combination as its value, so that the parameter
    // tables define what the vertices use.
    declaring = true;
    Term value = tri_poly_expr(q);
    ProcessParameter(MakeCompound1(OPR_PARAMETER, MakeCompound2(OPR_EQSIGN, name, value)), 0);
    declaring = false;
    // Kept so that prm_sample can compute the new parameter from its definition.
    made_params.push_back({name, q});
    TriPoly sorted = q;
    tri_sort(sorted);
    // The left side has to be sorted, unlike the printed form. The count starts at 1 for the use
    // that made the rule necessary.
    register_rule(sorted, false, TriPoly{{1, {{name, 1}}}}, 1);
    return name;
}

bool tri_find_sub(const TriPoly& p, TriPoly* out, bool* keep)
{
    // p has to be sorted. For a rule that keeps its combination, out is empty and keep is what the
    // caller has to test first; the use count is not raised.
    long long k;
    int r = find_rule(p, &k);
    if (r < 0) return false;
    *keep = rules[r].keep;
    *out = scaled(rules[r].right, k);
    return true;
}

// ---- sample values ------------------------------------------------------------------------------

namespace {

// Each angle gets its own fixed value, and point shifts them all. The quadratic term makes the
// spacing uneven: at point 0 the first three angles are 0.37, 1.03 and 1.79.
double angle_value(int k, int point) { return 0.37 + 0.61 * k + 0.23 * point + 0.05 * k * k; }

bool angle_param_value(Term name, int point, double* v)
{
    // All names of an angle are computed from the same th, and pair names from the same two
    // angles, so trigonometric identities between them hold for the sampled numbers up to
    // rounding.
    for (std::size_t k = 0; k < tri_si_co_list.size(); ++k) {
        const TriAngle& a = tri_si_co_list[k];
        double th = angle_value(static_cast<int>(k), point);
        if (name == a.sin) *v = std::sin(th);
        else if (name == a.cos) *v = std::cos(th);
        else if (name == a.sin2) *v = std::sin(2 * th);
        else if (name == a.cos2) *v = a.cos2sign * std::cos(2 * th);
        else if (name == a.tan) *v = std::tan(th);
        else continue;
        return true;
    }
    for (const TriPair& p : tri_sc_2_list) {
        double x = angle_value(p.a, point), y = angle_value(p.b, point);
        double f[4] = {std::sin(x + y), std::sin(x - y), std::cos(x + y), std::cos(x - y)};
        for (int j = 0; j < 4; ++j)
            if (p.f[j] == name) {
                *v = p.sign[j] * f[j];
                return true;
            }
    }
    return false;
}

double prm_sample(Term name, int point, int depth);

double poly_sample(const TriPoly& p, int point, int depth)
{
    double sum = 0;
    for (const TriTerm& t : p) {
        double x = static_cast<double>(t.k);
        for (const TriPrm& q : t.p) x *= std::pow(prm_sample(q.name, point, depth), q.power);
        sum += x;
    }
    return sum;
}

double prm_sample(Term name, int point, int depth)
{
    double v;
    // Integers used as names and A_I count as 1, so a sample stays a real number.
    if (!is_atom(name) || name == A_I) return 1;
    if (angle_param_value(name, point, &v)) return v;
    // Definitions can refer back to a name, for example through rules, so the depth limit ends the
    // recursion and the name then gets the fallback value.
    if (depth < 8) {
        for (const auto& [n, q] : made_params)
            if (n == name) return poly_sample(q, point, depth + 1);
        Term d = GetAtomProperty(name, A_DUMMY_PRM);
        if (d) {
            TriPoly q;
            for (Term l = d; l; l = ListTail(l)) {
                Term e = ListFirst(l);
                TriTerm t{IntegerValue(CompoundArg1(e)), {}};
                for (Term x = CompoundArg2(e); x; x = ListTail(x))
                    t.p.push_back({CompoundArg1(ListFirst(x)), IntegerValue(CompoundArg2(ListFirst(x)))});
                q.push_back(t);
            }
            return poly_sample(q, point, depth + 1);
        }
        // A parameter a rule stands for: Left = c * name.
        for (auto r = rules.rbegin(); r != rules.rend(); ++r)
            if (!r->keep && r->right.size() == 1 && r->right[0].p.size() == 1 && r->right[0].p[0].name == name &&
                r->right[0].p[0].power == 1)
                return poly_sample(r->left, point, depth + 1) / static_cast<double>(r->right[0].k);
    }
    // A name without a definition gets a number from its own term value, from 1.1 to below 2.1
    // plus 0.13 per point. It is the same at each use, so equal polynomials sample equal.
    unsigned h = static_cast<unsigned>(name) * 2654435761u;
    return 1.1 + ((h >> 8) % 1000) / 1000.0 + 0.13 * point;
}

}  // namespace

double tri_sample(const TriPoly& p, int point) { return poly_sample(p, point, 0); }

// ---- the rule application ------------------------------------------------------------------------

namespace {

struct Mon {
    // The monomial's factor times kScale, until the vertex's numeric factor takes the scale back
    // at the end of alg2_red_sico.
    long long f;
    std::vector<TriPrm> marked, other;
    Term s;  // structures, the vertex's
};

bool is_marked(Term name) { return is_atom(name) && GetAtomProperty(name, A_SET_ANGLE) != 0; }

bool same_group(const Mon& a, const Mon& b) { return same_prms(a.other, b.other) && EqualTerms(a.s, b.s); }

TriPoly group_poly(const std::vector<Mon>& g)
{
    // Holds only the marked parameters. The others and the structures are common to the group, so
    // this is the polynomial to be compared with left sides.
    TriPoly p;
    for (const Mon& m : g) p.push_back({m.f, m.marked});
    return p;
}

void dump_group(const char* when, const std::vector<Mon>& g)
{
    std::printf("%s: ", when);
    tri_wrt_sln(group_poly(g), stdout);
    std::printf("\n");
}

constexpr long long kScale = 16384;  // 2^14: rule factors may be fractions down to 1/16384
constexpr long long kLimit = 0x3FFFFFFFLL;

}  // namespace

void alg2_red_sico(Term vertex)
{
    Term monomials = a2_monomials(vertex);
    Term cf = CompoundArg2(vertex);
    // A combination needs at least two monomials, and the factor has to be a fraction, since the
    // scale is later put into its denominator.
    if (rules.empty() || ListLength(monomials) < 2 || !is_compound(cf)) return;
    std::vector<Mon> ms;
    bool any = false;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        // One monomial with a fractional factor leaves the whole vertex untouched; nothing has
        // been changed at this point.
        if (!is_integer(a2m_factor(m))) return;
        long long f = IntegerValue(a2m_factor(m));
        // The scaled factor has to stay within kLimit, so the largest one accepted is 65535, which
        // gives 1073725440.
        if (f * kScale > kLimit || -f * kScale > kLimit) return;
        // Scaling lets a rule apply whose coefficients are larger than those of the vertex. For
        // 2*s*c = s2 and a monomial s*c, 16384/2 gives k = 8192, and the denominator 16384 makes
        // that s2/2.
        Mon x{f * kScale, {}, {}, a2m_structs(m)};
        for (Term q = a2m_params(m); q; q = ListTail(q)) {
            TriPrm p{CompoundArg1(ListFirst(q)), IntegerValue(CompoundArg2(ListFirst(q)))};
            (is_marked(p.name) ? x.marked : x.other).push_back(p);
            any = any || is_marked(p.name);
        }
        ms.push_back(x);
    }
    if (!any) return;
    if (vrb) {
        WriteVertex(a2_particles(vertex));
        std::printf("\n");
    }
    std::vector<std::vector<Mon>> groups;
    for (const Mon& m : ms) {
        // Monomials belong together when they differ only in marked parameters and number;
        // comparing with the first member of a group is enough. Groups keep the order in which
        // they first appear.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return same_group(g[0], m); });
        if (it == groups.end())
            groups.push_back({m});
        else
            it->push_back(m);
    }
    bool changed = false;
    std::vector<Mon> result;
    for (auto& g : groups) {
        if (vrb) dump_group("group", g);
        // Left sides are stored in this order, and l_fit compares by position, so an unsorted
        // group would miss its rule.
        std::stable_sort(g.begin(), g.end(), [](const Mon& a, const Mon& b) {
            return tri_term_cmp({a.f, a.marked}, {b.f, b.marked}) < 0;
        });
        if (vrb) dump_group("sorted", g);
        // One monomial with at most one marked parameter has nothing to combine and passes
        // unchanged, without asking for a rule.
        if (g.size() == 1 && g[0].marked.size() <= 1) {
            result.push_back(g[0]);
            continue;
        }
        TriPoly p = group_poly(g);
        long long k = 0;
        int r = find_rule(p, &k);
        // When tri_heu succeeds it is expected to have left a fitting rule in the table, so the
        // search is repeated for its index and factor.
        if (r < 0 && tri_heu(p)) {
            r = find_rule(p, &k);
            if (r < 0) InternalError("Internal error (triheu failed)\n");
        }
        TriPoly right;
        if (r >= 0) {
            ++rules[r].count;
            if (rules[r].keep) {
                result.insert(result.end(), g.begin(), g.end());
                continue;
            }
            right = rules[r].right;
        } else if (opUndefAngleComb) {
            // The group becomes one new parameter, and k receives the gcd taken out, so the code
            // below treats it like a rule whose right side is that name. With the option off, the
            // group stays as it is.
            Term name = l_set(p, &k);
            right = {{1, {{name, 1}}}};
        } else {
            result.insert(result.end(), g.begin(), g.end());
            continue;
        }
        bool fits = true;
        // Tested for all terms before any is added, so a group is replaced as a whole or kept as a
        // whole.
        for (const TriTerm& t : right) fits = fits && t.k * k <= kLimit && -t.k * k <= kLimit;
        if (!fits) {
            InternalError("Internal error (sico coefficient out of range)\n");
            result.insert(result.end(), g.begin(), g.end());
            continue;
        }
        changed = true;
        // The group equals k times the left side, so k times the right side takes its place with
        // the shared parameters and structures. An empty right side adds nothing, and the group
        // disappears.
        for (const TriTerm& t : right) {
            Mon x{t.k * k, t.p, g[0].other, g[0].s};
            result.push_back(x);
        }
    }
    // Nothing was written to the vertex so far, so returning here drops the scaled copies and
    // leaves it unchanged.
    if (!changed) return;
    // Monomials equal after the replacement are merged.
    Term out = 0;
    std::vector<std::pair<std::vector<TriPrm>, Term>> seen;
    std::vector<long long> factors;
    for (const Mon& m : result) {
        std::vector<TriPrm> all = m.other;
        // Marked and other parameters are joined again through tri_mult_prm, which adds powers
        // when a replacement brings in a name already there.
        for (const TriPrm& q : m.marked) tri_mult_prm(all, q.name, q.power);
        auto it = std::find_if(seen.begin(), seen.end(),
                               [&](const auto& x) { return same_prms(x.first, all) && EqualTerms(x.second, m.s); });
        if (it == seen.end()) {
            seen.push_back({all, m.s});
            factors.push_back(m.f);
        } else {
            factors[it - seen.begin()] += m.f;
        }
    }
    for (std::size_t j = 0; j < seen.size(); ++j) {
        // Groups that cancelled each other leave a factor of 0, which gives no monomial.
        if (factors[j] == 0) continue;
        Term params = 0;
        for (const TriPrm& q : seen[j].first)
            params = AppendLast(params, MakeCompound2(OPR_POW, q.name, NewInteger(q.power)));
        // The structures still belong to the old monomials, which are freed just below, so the new
        // ones need copies of their own.
        out = AppendLast(out, a2_mterm(int_term(factors[j]), params, CopyTerm(seen[j].second)));
    }
    FreeAtomic(ConsumeCompoundArg(vertex, 5));
    SetCompoundArg(vertex, 5, out);
    // Takes back the scale carried by the monomial factors. The new fraction is formed before
    // argument 2 is freed, since cf points to it, and the product is taken in long long because it
    // may not fit an int.
    Term nf = a2_frac(a2_num(cf), static_cast<long long>(a2_den(cf)) * kScale);
    FreeAtomic(ConsumeCompoundArg(vertex, 2));
    SetCompoundArg(vertex, 2, nf);
}

void tri_reduce_vertex(Term vertex)
{
    // The rules are applied first, so alg2_red_comsico works on what they leave behind.
    alg2_red_sico(vertex);
    alg2_red_comsico(vertex);
}

void trig_bind_statements()
{
    SetStatementHandler("angle", ProcAngle);
    SetStatementHandler("SetAngle", ProcSetAngle);
    SetStatementHandler("eval", ProcEval);
    SetStatementHandler("dbg_trig", ProcDbgTrig);
}
