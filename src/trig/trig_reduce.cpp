// Trigonometric reduction: heuristics that find a shorter equivalent form
// of an angle combination no rule covers and register it as a rule; the
// identities of one angle and of a pair of angles; dummy parameters for
// two-term combinations; the reduction of a vertex's common parameters.
//
// Every derived rule is checked numerically before it is registered (both
// sides at two sample points of the angles), so that a rule can only ever
// replace a combination by an equal one.
#include "trig/trig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

namespace {

using Prms = std::vector<TriPrm>;

void debug(const char* msg)
{
    if (tri_dbg_mode) std::printf("%s\n", msg);
}

void debug_poly(const char* msg, const TriPoly& p)
{
    if (!tri_dbg_mode) return;
    std::printf("%s", msg);
    tri_wrt_sln(p, stdout);
    std::printf("\n");
}

int power_of(const Prms& p, Term name)
{
    for (const TriPrm& q : p)
        if (q.name == name) return q.power;
    return 0;
}

Prms prm_times(Prms a, const Prms& b, int sign = 1)
{
    for (const TriPrm& q : b) tri_mult_prm(a, q.name, sign * q.power);
    return a;
}

TriPoly times_prms(const TriPoly& p, const Prms& f, int sign = 1)
{
    TriPoly out;
    for (const TriTerm& t : p) tri_add_term(out, {t.k, prm_times(t.p, f, sign)});
    return out;
}

TriPoly times_k(const TriPoly& p, long long k)
{
    TriPoly out;
    for (const TriTerm& t : p) tri_add_term(out, {t.k * k, t.p});
    return out;
}

TriPoly sum(const TriPoly& a, const TriPoly& b)
{
    TriPoly out = a;
    for (const TriTerm& t : b) tri_add_term(out, t);
    return out;
}

TriPoly monomial(long long k, Prms p) { return TriPoly{{k, std::move(p)}}; }

bool is_const(const TriPoly& p) { return p.size() == 1 && p[0].p.empty(); }

// Angles whose sine or cosine occurs in P, in the order of the records.
std::vector<int> angles_used(const TriPoly& p)
{
    std::vector<int> out;
    for (std::size_t k = 0; k < tri_si_co_list.size(); ++k) {
        bool hit = false;
        for (const TriTerm& t : p)
            hit = hit || power_of(t.p, tri_si_co_list[k].sin) || power_of(t.p, tri_si_co_list[k].cos);
        if (hit) out.push_back(static_cast<int>(k));
    }
    return out;
}

// ---- common factor ---------------------------------------------------------------------------

// For every parameter of the first term, its smallest power over all
// terms; 0 when some term lacks it.
Prms common_factor(const TriPoly& p)
{
    Prms f;
    if (p.empty()) return f;
    for (const TriPrm& q : p[0].p) {
        int m = q.power;
        for (const TriTerm& t : p) {
            int w = power_of(t.p, q.name);
            m = w == 0 ? 0 : std::min(m, w);
            if (m == 0) break;
        }
        if (m != 0) tri_mult_prm(f, q.name, m);
    }
    return f;
}

// X^n with n >= 2 becomes X^(n-2) - X^(n-2) Y^2 until no X^2 is left.
TriPoly tri_cvt(const TriPoly& p, Term x, Term y)
{
    TriPoly cur = p;
    for (bool again = true; again;) {
        again = false;
        TriPoly next;
        for (const TriTerm& t : cur) {
            int n = power_of(t.p, x);
            if (n < 2) {
                tri_add_term(next, t);
                continue;
            }
            again = true;
            Prms base = t.p;
            tri_mult_prm(base, x, -2);
            tri_add_term(next, {t.k, base});
            tri_mult_prm(base, y, 2);
            tri_add_term(next, {-t.k, base});
        }
        cur = next;
    }
    return cur;
}

// Common factor F of P through the sine-cosine relation; P becomes the
// reduced polynomial.
Prms tri_csf(TriPoly& p)
{
    Prms f1 = common_factor(p);
    p = times_prms(p, f1, -1);
    std::vector<int> used = angles_used(p);
    for (int a : used) p = tri_cvt(p, tri_si_co_list[a].sin, tri_si_co_list[a].cos);
    Prms f2 = common_factor(p);
    p = times_prms(p, f2, -1);
    for (int a : used) p = tri_cvt(p, tri_si_co_list[a].cos, tri_si_co_list[a].sin);
    return prm_times(f1, f2);
}

// Products S^n C^n of an angle with a sin 2theta parameter become sin2^n;
// the factor 2^(sum of n) is returned.
long long mk_s2(Prms& p)
{
    long long factor = 1;
    for (const TriAngle& a : tri_si_co_list) {
        if (!a.sin2) continue;
        int n = power_of(p, a.sin);
        if (n <= 0 || power_of(p, a.cos) != n || n > 20) continue;
        tri_mult_prm(p, a.sin, -n);
        tri_mult_prm(p, a.cos, -n);
        tri_mult_prm(p, a.sin2, n);
        factor <<= n;
    }
    return factor;
}

// ---- identities -------------------------------------------------------------------------------

// A function of an angle or a pair of angles: the parameter standing for
// it and the sign (function = sign * parameter); no parameter: not declared.
struct Fn {
    Term prm = 0;
    int sign = 1;
};

struct FTerm {
    long long c;
    std::vector<std::pair<Fn, int>> f;
};

struct PTerm {
    long long c;
    Prms x;
};

// The parameter form of a function-level pattern; false when a function
// has no parameter.
bool to_params(const std::vector<FTerm>& in, std::vector<PTerm>* out)
{
    out->clear();
    for (const FTerm& t : in) {
        PTerm p{t.c, {}};
        for (auto [fn, n] : t.f) {
            if (!fn.prm) return false;
            if (fn.sign < 0 && n % 2) p.c = -p.c;
            tri_mult_prm(p.x, fn.prm, n);
        }
        out->push_back(p);
    }
    return true;
}

bool eq_prms(const Prms& a, const Prms& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].name != b[k].name || a[k].power != b[k].power) return false;
    return true;
}

bool divides(const Prms& a, const Prms& x)
{
    for (const TriPrm& q : x) {
        int w = power_of(a, q.name);
        if (q.power > 0 ? w < q.power : w > q.power) return false;
    }
    return true;
}

// Finds terms k*T*x_i*c_i for every pattern term (k from the first term
// found) and replaces them by k*T*y_j*c_j.
bool apply_pattern(TriPoly& p, const std::vector<PTerm>& find, const std::vector<PTerm>& repl)
{
    if (find.empty()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!divides(p[i].p, find[0].x) || p[i].k % find[0].c != 0) continue;
        long long k = p[i].k / find[0].c;
        Prms t = prm_times(p[i].p, find[0].x, -1);
        std::vector<std::size_t> at{i};
        for (std::size_t j = 1; j < find.size() && at.size() == j; ++j) {
            Prms want = prm_times(t, find[j].x);
            for (std::size_t m = 0; m < p.size(); ++m) {
                if (std::find(at.begin(), at.end(), m) != at.end()) continue;
                if (p[m].k == k * find[j].c && eq_prms(p[m].p, want)) {
                    at.push_back(m);
                    break;
                }
            }
        }
        if (at.size() != find.size()) continue;
        std::sort(at.begin(), at.end());
        for (auto it = at.rbegin(); it != at.rend(); ++it) p.erase(p.begin() + static_cast<long>(*it));
        for (const PTerm& r : repl) tri_add_term(p, {k * r.c, prm_times(t, r.x)});
        return true;
    }
    return false;
}

bool apply_rule(TriPoly& p, const std::vector<FTerm>& find, const std::vector<FTerm>& repl)
{
    std::vector<PTerm> f, r;
    return to_params(find, &f) && to_params(repl, &r) && apply_pattern(p, f, r);
}

// The functions of one angle.
struct AngleFns {
    Fn s, c, s2, c2;
};

AngleFns angle_fns(int k)
{
    AngleFns a;
    if (k < 0) return a;
    const TriAngle& x = tri_si_co_list[k];
    a.s = {x.sin, 1};
    a.c = {x.cos, 1};
    a.s2 = {x.sin2, 1};
    a.c2 = {x.cos2, x.cos2sign ? x.cos2sign : 1};
    return a;
}

// 1 - s^2 = c^2 (and with sine and cosine exchanged).
bool rule1(TriPoly& p, Fn s, Fn c)
{
    return apply_rule(p, {{1, {}}, {-1, {{s, 2}}}}, {{1, {{c, 2}}}}) ||
           apply_rule(p, {{1, {}}, {-1, {{c, 2}}}}, {{1, {{s, 2}}}});
}

// 1 - 2 s^2 = cos 2theta.
bool rule2(TriPoly& p, const AngleFns& a) { return apply_rule(p, {{1, {}}, {-2, {{a.s, 2}}}}, {{1, {{a.c2, 1}}}}); }

// 1 - 4 s^2 c^2 = cos^2 2theta.
bool rule3(TriPoly& p, const AngleFns& a)
{
    return apply_rule(p, {{1, {}}, {-4, {{a.s, 2}, {a.c, 2}}}}, {{1, {{a.c2, 2}}}});
}

bool opti_1(TriPoly& p, const AngleFns& a) { return rule1(p, a.s, a.c) || rule3(p, a); }

// The parameters of a pair of angles a, b and of an optional third angle.
struct PairFns {
    AngleFns a, b, third;
    Fn sp, sm, cp, cm;  // sin(a+b), sin(a-b), cos(a+b), cos(a-b)
};

PairFns pair_fns(int pair, int third)
{
    PairFns f;
    const TriPair& p = tri_sc_2_list[pair];
    f.a = angle_fns(p.a);
    f.b = angle_fns(p.b);
    f.third = angle_fns(third);
    Fn* slots[4] = {&f.sp, &f.sm, &f.cp, &f.cm};
    for (int j = 0; j < 4; ++j) *slots[j] = {p.f[j], p.sign[j] ? p.sign[j] : 1};
    return f;
}

bool pair_rules_high(TriPoly& p, const PairFns& f)
{
    const Fn &sp = f.sp, &sm = f.sm, &cp = f.cp, &cm = f.cm;
    std::vector<std::pair<Fn, int>> x{{sp, 1}, {sm, 1}, {cp, 1}, {cm, 1}};
    // 7: squares of the double angles.
    if (apply_rule(p, {{-2, x}, {2, {{sp, 2}, {sm, 2}}}, {-1, {{sm, 2}}}, {-1, {{sp, 2}}}, {1, {}}},
                   {{1, {{f.a.c2, 2}}}}) ||
        apply_rule(p, {{2, x}, {2, {{sp, 2}, {sm, 2}}}, {-1, {{sm, 2}}}, {-1, {{sp, 2}}}, {1, {}}},
                   {{1, {{f.b.c2, 2}}}}) ||
        apply_rule(p, {{2, x}, {-2, {{sp, 2}, {sm, 2}}}, {1, {{sm, 2}}}, {1, {{sp, 2}}}}, {{1, {{f.a.s2, 2}}}}) ||
        apply_rule(p, {{-2, x}, {-2, {{sp, 2}, {sm, 2}}}, {1, {{sm, 2}}}, {1, {{sp, 2}}}}, {{1, {{f.b.s2, 2}}}}))
        return true;
    // 8: sin 2x cos 2x.
    if (apply_rule(p,
                   {{1, {{sp, 1}, {cp, 1}, {cm, 2}}},
                    {-1, {{sp, 1}, {cp, 1}, {sm, 2}}},
                    {1, {{sm, 1}, {cm, 1}, {cp, 2}}},
                    {-1, {{sm, 1}, {cm, 1}, {sp, 2}}}},
                   {{1, {{f.a.s2, 1}, {f.a.c2, 1}}}}) ||
        apply_rule(p,
                   {{1, {{sp, 1}, {cp, 1}, {cm, 2}}},
                    {-1, {{sp, 1}, {cp, 1}, {sm, 2}}},
                    {-1, {{sm, 1}, {cm, 1}, {cp, 2}}},
                    {1, {{sm, 1}, {cm, 1}, {sp, 2}}}},
                   {{1, {{f.b.s2, 1}, {f.b.c2, 1}}}}))
        return true;
    // 9: products of double angles of a and b.
    if (apply_rule(p, {{1, {{sp, 2}}}, {1, {{sm, 2}}}, {-1, {}}}, {{-1, {{f.a.c2, 1}, {f.b.c2, 1}}}}) ||
        apply_rule(p, {{1, {{sp, 2}}}, {-1, {{sm, 2}}}}, {{1, {{f.a.s2, 1}, {f.b.s2, 1}}}}) ||
        apply_rule(p, {{1, {{sp, 1}, {cp, 1}}}, {-1, {{sm, 1}, {cm, 1}}}}, {{1, {{f.a.c2, 1}, {f.b.s2, 1}}}}) ||
        apply_rule(p, {{1, {{sp, 1}, {cp, 1}}}, {1, {{sm, 1}, {cm, 1}}}}, {{1, {{f.b.c2, 1}, {f.a.s2, 1}}}}))
        return true;
    // 6: double angles as products of functions of a+b and a-b.
    if (apply_rule(p, {{1, {{cp, 1}, {cm, 1}}}, {-1, {{sp, 1}, {sm, 1}}}}, {{1, {{f.a.c2, 1}}}}) ||
        apply_rule(p, {{1, {{cp, 1}, {cm, 1}}}, {1, {{sp, 1}, {sm, 1}}}}, {{1, {{f.b.c2, 1}}}}) ||
        apply_rule(p, {{1, {{sp, 1}, {cm, 1}}}, {1, {{cp, 1}, {sm, 1}}}}, {{1, {{f.a.s2, 1}}}}) ||
        apply_rule(p, {{1, {{sp, 1}, {cm, 1}}}, {-1, {{cp, 1}, {sm, 1}}}}, {{1, {{f.b.s2, 1}}}}))
        return true;
    // 5: sums of functions of a+b and a-b as products.
    return apply_rule(p, {{1, {{cm, 1}}}, {-1, {{cp, 1}}}}, {{2, {{f.a.s, 1}, {f.b.s, 1}}}}) ||
           apply_rule(p, {{1, {{cm, 1}}}, {1, {{cp, 1}}}}, {{2, {{f.a.c, 1}, {f.b.c, 1}}}}) ||
           apply_rule(p, {{1, {{sp, 1}}}, {1, {{sm, 1}}}}, {{2, {{f.a.s, 1}, {f.b.c, 1}}}}) ||
           apply_rule(p, {{1, {{sp, 1}}}, {-1, {{sm, 1}}}}, {{2, {{f.a.c, 1}, {f.b.s, 1}}}});
}

bool pair_rules_mid(TriPoly& p, const PairFns& f)
{
    if (rule1(p, f.a.s, f.a.c) || rule1(p, f.b.s, f.b.c) || (f.third.s.prm && rule1(p, f.third.s, f.third.c)) ||
        rule1(p, f.sp, f.cp) || rule1(p, f.sm, f.cm))
        return true;
    // 4: 2xy - x - y = -x(1-y) - y(1-x), x and y the squared sines of a+b and a-b.
    return apply_rule(p, {{2, {{f.sp, 2}, {f.sm, 2}}}, {-1, {{f.sp, 2}}}, {-1, {{f.sm, 2}}}},
                      {{-1, {{f.sp, 2}, {f.cm, 2}}}, {-1, {{f.sm, 2}, {f.cp, 2}}}});
}

bool pair_rules_low(TriPoly& p, const PairFns& f)
{
    for (const AngleFns* a : {&f.a, &f.b, &f.third})
        if (a->s.prm && (rule2(p, *a) || rule3(p, *a))) return true;
    return false;
}

TriPoly tri_opti_2(TriPoly p, const PairFns& f)
{
    while (pair_rules_high(p, f) || pair_rules_mid(p, f) || pair_rules_low(p, f)) {
    }
    return p;
}

// ---- rules -----------------------------------------------------------------------------------

bool rule_holds(const TriPoly& left, const TriPoly& right)
{
    for (int point = 0; point < 2; ++point) {
        double l = tri_sample(left, point), r = tri_sample(right, point);
        double scale = 1;
        for (const TriTerm& t : left) scale += std::fabs(static_cast<double>(t.k));
        if (!(std::fabs(l - r) <= 1e-9 * scale)) return false;
    }
    return true;
}

int summands_beyond_first(const TriPoly& p) { return p.empty() ? 0 : static_cast<int>(p.size()) - 1; }

// Registers left = factor * inner: both divided by the greatest common
// factor of their coefficients, checked, printed with SmartAngleComb 3
// (2 and 4: long right sides only), passed to SetAngle.
bool tri_set_rule(const Prms& factor, TriPoly left, TriPoly inner)
{
    long long g = tri_gcd(tri_poly_gcd(left), tri_poly_gcd(inner));
    for (TriTerm& t : left) t.k /= g;
    for (TriTerm& t : inner) t.k /= g;
    TriPoly right = times_prms(inner, factor);
    if (!rule_holds(left, right)) {
        // Also when the two sides are related through rules the sampler
        // does not know; the combination is then left alone.
        debug("TriHeu: rule check failed");
        debug_poly("  left:  ", left);
        debug_poly("  right: ", right);
        return false;
    }
    Term l = tri_poly_expr(left);
    Term r;
    if (factor.empty())
        r = tri_poly_expr(inner);
    else if (is_const(inner))
        r = tri_poly_expr(monomial(inner[0].k, factor));
    else
        r = MakeCompound2(OPR_MLT, tri_poly_expr(monomial(1, factor)), tri_poly_expr(inner));
    Term rule = MakeCompound2(OPR_EQSIGN, l, r);
    if (opTriHeu == 3 || ((opTriHeu == 2 || opTriHeu == 4) && summands_beyond_first(inner) > 2)) {
        std::printf("SetAngle(");
        WriteTerm(rule);
        std::printf(").\n");
    }
    bool ok = tri_add_rule(l, r);
    FreeAtomic(rule);
    return ok;
}

// ---- heuristics of one angle ------------------------------------------------------------------

// Each heuristic gives R with R = d * P, d a positive integer.
struct Found {
    TriPoly r;
    long long d = 1;
};

TriPoly product_form(long long k, Prms p, long long* factor)
{
    *factor = mk_s2(p);
    return monomial(k, p);
}

long long isqrt_exact(long long v)
{
    if (v < 0) return -1;
    long long r = static_cast<long long>(std::llround(std::sqrt(static_cast<double>(v))));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r * r == v ? r : -1;
}

// A replacement of Q by a rule, a new parameter or a dummy parameter.
bool replacement_of(const TriPoly& q, TriPoly* r)
{
    bool keep;
    if (tri_find_sub(q, r, &keep)) {
        if (keep) *r = q;
        return true;
    }
    if (opUndefAngleComb) {
        long long g;
        l_set(q, &g);
        if (tri_find_sub(q, r, &keep) && !keep) return true;
        InternalError("Internal error (tri02)\n");
        return false;
    }
    if (opNoDummies) return false;
    Term d = tri_dummy_prm(q);
    if (!d) return false;
    debug("TriHeu1: aux sub for sqrt meth");
    if (!tri_set_rule({}, q, monomial(1, {{d, 1}}))) return false;
    *r = monomial(1, {{d, 1}});
    return true;
}

// c0 + c1 X^2 + c2 X^4 = c (g +- h X^2)^2.
bool perfect_square(const TriPoly& p, Found* out, bool* failed)
{
    *failed = false;
    if (p.size() != 3 || !p[0].p.empty() || p[1].p.size() != 1 || p[2].p.size() != 1) return false;
    Term x = p[1].p[0].name;
    if (p[2].p[0].name != x || p[1].p[0].power != 2 || p[2].p[0].power != 4) return false;
    long long c = tri_gcd(tri_gcd(p[0].k, p[1].k), p[2].k);
    if (p[0].k < 0) c = -c;
    long long a0 = p[0].k / c, a1 = p[1].k / c, a2 = p[2].k / c;
    long long g = isqrt_exact(a0), h = isqrt_exact(a2);
    if (g <= 0 || h <= 0 || (a1 != 2 * g * h && a1 != -2 * g * h)) return false;
    long long q = tri_gcd(g, h);
    g /= q;
    h /= q;
    c *= q * q;
    TriPoly sq{{g, {}}, {a1 > 0 ? h : -h, {{x, 2}}}};
    TriPoly r;
    if (!replacement_of(sq, &r)) {
        *failed = opUndefAngleComb != 0;
        return false;
    }
    debug("TriHeu1: sub**2 found");
    out->r = times_k(tri_mult(r, r), c);
    out->d = 1;
    return true;
}

bool red_1(int angle, const TriPoly& p, Found* out)
{
    TriPoly r;
    bool keep;
    if (tri_find_sub(p, &r, &keep)) {
        debug("TriHeu1: exact sub found");
        out->r = keep ? p : r;
        out->d = 1;
        return true;
    }
    if (p.size() == 1) {
        debug("TriHeu1: monomial");
        out->r = product_form(p[0].k, p[0].p, &out->d);
        return true;
    }
    TriPoly rest = p;
    Prms f = tri_csf(rest);
    if (is_const(rest)) {
        debug("TriHeu1: expr is const after csf extraction");
        out->r = product_form(rest[0].k, f, &out->d);
        return true;
    }
    bool failed;
    if (perfect_square(p, out, &failed)) return true;
    if (failed) return false;
    debug("TriHeu1: leaving this as it is...");
    TriPoly best = p;
    AngleFns a = angle_fns(angle);
    while (opti_1(best, a)) {
    }
    out->d = 1;
    if (opUndefAngleComb) {
        long long g;
        Term name = l_set(best, &g);
        out->r = monomial(g, {{name, 1}});
    } else if (best.size() == 2 && !opNoDummies) {
        long long g = tri_poly_gcd(best);
        if (best[0].k < 0) g = -g;
        TriPoly q = best;
        for (TriTerm& t : q) t.k /= g;
        Term d = tri_dummy_prm(q);
        if (!d) return false;
        out->r = monomial(g, {{d, 1}});
    } else {
        out->r = best;
    }
    debug("TriHeu1: well, ...");
    return true;
}

// ---- heuristics of a pair of angles ---------------------------------------------------------------

// Placeholders of the pair work: sin and cos of a+b, then of a-b.
const Term kSp = NewInteger(1), kCp = NewInteger(2), kSm = NewInteger(3), kCm = NewInteger(4);

// Every name^n (n > 0) replaced by sub^n; false when name has a negative power.
bool substitute(TriPoly& p, Term name, const TriPoly& sub)
{
    TriPoly out;
    for (const TriTerm& t : p) {
        int n = power_of(t.p, name);
        if (n < 0) return false;
        Prms base = t.p;
        tri_mult_prm(base, name, -n);
        TriPoly acc = monomial(t.k, base);
        for (int j = 0; j < n; ++j) acc = tri_mult(acc, sub);
        for (const TriTerm& x : acc) tri_add_term(out, x);
    }
    p = out;
    return true;
}

Prms one(Term name) { return {{name, 1}}; }
Prms two(Term x, Term y)
{
    Prms p;
    tri_mult_prm(p, x, 1);
    tri_mult_prm(p, y, 1);
    return p;
}

// Smallest power of name over the terms (0 when a term lacks it), taken
// out as factor param^power times its sign.
int take_power(TriPoly& p, Term name, Fn fn, Prms* factor, int* sign)
{
    if (!fn.prm || p.empty()) return 0;
    int m = power_of(p[0].p, name);
    for (const TriTerm& t : p) m = std::min(m, power_of(t.p, name));
    if (m <= 0) return 0;
    TriPoly out;
    for (const TriTerm& t : p) {
        Prms q = t.p;
        tri_mult_prm(q, name, -m);
        tri_add_term(out, {t.k, q});
    }
    p = out;
    tri_mult_prm(*factor, fn.prm, m);
    if (fn.sign < 0 && m % 2) *sign = -*sign;
    return m;
}

// The powers of a sine s and a cosine c: each shows in the form where the
// other's square is eliminated.
void take_sum_powers(TriPoly& p, Term s, Fn fs, Term c, Fn fc, Prms* factor, int* sign)
{
    p = tri_cvt(p, c, s);
    take_power(p, s, fs, factor, sign);
    p = tri_cvt(p, s, c);
    take_power(p, c, fc, factor, sign);
    p = tri_cvt(p, c, s);
    take_power(p, s, fs, factor, sign);
}

// Divides by (1 - 2 S^2) while the division is exact.
int take_cos2(TriPoly& p, Term s, Fn c2, Prms* factor, int* sign)
{
    if (!c2.prm) return 0;
    int taken = 0;
    for (;;) {
        // Terms by cofactor (without S): coefficients of S^n.
        std::vector<std::pair<Prms, std::vector<std::pair<int, long long>>>> groups;
        for (const TriTerm& t : p) {
            int n = power_of(t.p, s);
            Prms rest = t.p;
            tri_mult_prm(rest, s, -n);
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return eq_prms(g.first, rest); });
            if (it == groups.end()) {
                groups.push_back({rest, {}});
                it = groups.end() - 1;
            }
            it->second.push_back({n, t.k});
        }
        TriPoly q;
        bool exact = !p.empty();
        for (auto& [rest, cs] : groups) {
            int lo = cs[0].first, hi = cs[0].first;
            for (auto [n, k] : cs) {
                lo = std::min(lo, n);
                hi = std::max(hi, n);
            }
            if (hi - lo < 2) {
                exact = false;
                break;
            }
            // A structured binding cannot be captured by clang 14: capture a reference to it.
            const auto& terms = cs;
            auto coef = [&terms](int n) {
                for (auto [m, k] : terms)
                    if (m == n) return k;
                return 0LL;
            };
            std::vector<long long> quo(hi - lo + 1, 0);
            for (int n = lo; n <= hi; ++n) {
                long long v = coef(n) + (n - 2 >= lo ? 2 * quo[n - 2 - lo] : 0);
                if (n > hi - 2) {
                    if (v != 0) exact = false;
                } else {
                    quo[n - lo] = v;
                }
            }
            if (!exact) break;
            for (int n = lo; n <= hi - 2; ++n) {
                if (!quo[n - lo]) continue;
                Prms x = rest;
                tri_mult_prm(x, s, n);
                tri_add_term(q, {quo[n - lo], x});
            }
        }
        if (!exact) return taken;
        p = q;
        ++taken;
        tri_mult_prm(*factor, c2.prm, 1);
        if (c2.sign < 0) *sign = -*sign;
    }
}

// a/b products into functions of a+b and a-b: S_a C_b = (s+ + s-)/2,
// C_a S_b = (s+ - s-)/2, C_a C_b = (c+ + c-)/2, S_a S_b = (c- - c+)/2, as
// far as the powers allow; *d the factor applied to keep integers.
TriPoly to_sums_form(const TriPoly& p, const PairFns& f, long long* d)
{
    struct Part {
        TriPoly poly;
        int halves;
    };
    std::vector<Part> parts;
    int most = 0;
    for (const TriTerm& t : p) {
        Prms rest = t.p;
        int sa = power_of(rest, f.a.s.prm), ca = power_of(rest, f.a.c.prm);
        int sb = power_of(rest, f.b.s.prm), cb = power_of(rest, f.b.c.prm);
        if (sa < 0 || ca < 0 || sb < 0 || cb < 0) {
            parts.push_back({monomial(t.k, rest), 0});
            continue;
        }
        TriPoly acc = monomial(t.k, {});
        int halves = 0;
        auto pair_up = [&](int& x, int& y, TriPoly form) {
            while (x > 0 && y > 0) {
                --x;
                --y;
                ++halves;
                acc = tri_mult(acc, form);
            }
        };
        tri_mult_prm(rest, f.a.s.prm, -sa);
        tri_mult_prm(rest, f.a.c.prm, -ca);
        tri_mult_prm(rest, f.b.s.prm, -sb);
        tri_mult_prm(rest, f.b.c.prm, -cb);
        pair_up(sa, cb, {{1, one(kSp)}, {1, one(kSm)}});
        pair_up(ca, sb, {{1, one(kSp)}, {-1, one(kSm)}});
        pair_up(ca, cb, {{1, one(kCp)}, {1, one(kCm)}});
        pair_up(sa, sb, {{1, one(kCm)}, {-1, one(kCp)}});
        tri_mult_prm(rest, f.a.s.prm, sa);
        tri_mult_prm(rest, f.a.c.prm, ca);
        tri_mult_prm(rest, f.b.s.prm, sb);
        tri_mult_prm(rest, f.b.c.prm, cb);
        parts.push_back({times_prms(acc, rest), halves});
        most = std::max(most, halves);
    }
    TriPoly out;
    for (const Part& x : parts)
        for (const TriTerm& t : x.poly) tri_add_term(out, {t.k << (most - x.halves), t.p});
    *d = 1LL << most;
    // Placeholders to the declared parameters (function = sign * parameter).
    const std::pair<Term, Fn> fns[4] = {{kSp, f.sp}, {kCp, f.cp}, {kSm, f.sm}, {kCm, f.cm}};
    for (auto [ph, fn] : fns) substitute(out, ph, monomial(fn.sign, one(fn.prm)));
    return out;
}

// Pair heuristics: R = d * P from the functions of a+b and a-b, double
// angles, and the pair identities.
bool red_2(int pair, int third, const TriPoly& p, Found* out)
{
    PairFns f = pair_fns(pair, third);
    Term sa = f.a.s.prm, ca = f.a.c.prm, sb = f.b.s.prm, cb = f.b.c.prm;
    TriPoly work = p;
    Prms factor;
    int sign = 1;
    // b = (a+b) - a: out come the powers of sin(a+b) and cos(a+b).
    if (!substitute(work, cb, {{1, two(kCp, ca)}, {1, two(kSp, sa)}}) ||
        !substitute(work, sb, {{1, two(kSp, ca)}, {-1, two(kCp, sa)}}))
        return false;
    work = tri_cvt(work, ca, sa);
    take_sum_powers(work, kSp, f.sp, kCp, f.cp, &factor, &sign);
    if (!substitute(work, kSp, {{1, two(sa, cb)}, {1, two(ca, sb)}}) ||
        !substitute(work, kCp, {{1, two(ca, cb)}, {-1, two(sa, sb)}}))
        return false;
    work = tri_cvt(tri_cvt(work, ca, sa), cb, sb);
    // b = a - (a-b): the powers of sin(a-b) and cos(a-b).
    if (!substitute(work, cb, {{1, two(kCm, ca)}, {1, two(kSm, sa)}}) ||
        !substitute(work, sb, {{1, two(sa, kCm)}, {-1, two(ca, kSm)}}))
        return false;
    work = tri_cvt(work, ca, sa);
    take_sum_powers(work, kSm, f.sm, kCm, f.cm, &factor, &sign);
    if (!substitute(work, kSm, {{1, two(sa, cb)}, {-1, two(ca, sb)}}) ||
        !substitute(work, kCm, {{1, two(ca, cb)}, {1, two(sa, sb)}}))
        return false;
    work = tri_cvt(tri_cvt(work, ca, sa), cb, sb);
    take_cos2(work, sa, f.a.c2, &factor, &sign);
    take_cos2(work, sb, f.b.c2, &factor, &sign);
    out->d = 1;
    if (work.empty()) return false;
    if (is_const(work)) {
        debug("TriHeu2: expression is const after csf extraction");
        out->r = monomial(sign * work[0].k, factor);
        return true;
    }
    TriPoly r;
    bool keep;
    if (tri_find_sub(work, &r, &keep) && !keep) {
        debug("TriHeu2: sub found after csf extraction");
        out->r = times_k(times_prms(r, factor), sign);
        return true;
    }
    debug("TriHeu2: last resort");
    TriPoly ab = tri_opti_2(work, f);
    long long dpm = 1;
    TriPoly pm = to_sums_form(work, f, &dpm);
    TriPoly pm_opt = tri_opti_2(pm, f);
    if (opTriHeu == 4) {
        debug_poly("\na/b before opt: ", work);
        debug_poly("a/b  after opt: ", ab);
        debug_poly("+/- before opt: ", pm);
        debug_poly("+/-  after opt: ", pm_opt);
    }
    if (pm_opt.size() < ab.size()) {
        out->r = times_k(times_prms(pm_opt, factor), sign);
        out->d = dpm;
    } else {
        out->r = times_k(times_prms(ab, factor), sign);
    }
    return true;
}

// ---- angle classification ---------------------------------------------------------------------

// The angles of P in order of first occurrence; an angle pair whose record
// holds all four sum functions and both of whose angles occur stands first
// as -(position + 1). False when angles of two pair records occur.
bool list_vars(const TriPoly& p, std::vector<int>* out)
{
    std::vector<int> seen;
    for (const TriTerm& t : p)
        for (const TriPrm& q : t.p) {
            int a = tri_angle_of(q.name, nullptr);
            if (a >= 0 && std::find(seen.begin(), seen.end(), a) == seen.end()) seen.push_back(a);
        }
    int pair = 0;
    for (int a : seen) {
        int r = tri_si_co_list[a].pair;
        if (!r) continue;
        if (pair && r != pair) return false;
        pair = r;
    }
    *out = seen;
    if (!pair) return true;
    const TriPair& rec = tri_sc_2_list[pair - 1];
    bool full = rec.f[0] && rec.f[1] && rec.f[2] && rec.f[3];
    bool both = std::find(seen.begin(), seen.end(), rec.a) != seen.end() &&
                std::find(seen.begin(), seen.end(), rec.b) != seen.end();
    if (!full || !both) return true;
    out->clear();
    out->push_back(-pair);
    for (int a : seen)
        if (a != rec.a && a != rec.b) out->push_back(a);
    return true;
}

bool has_angle(const Prms& p, int a)
{
    return power_of(p, tri_si_co_list[a].sin) != 0 || power_of(p, tri_si_co_list[a].cos) != 0;
}

// Terms with parameters of angle b, and the rest; false when some term
// mixes them.
bool additive_split(const TriPoly& p, int b, TriPoly* with_b, TriPoly* rest)
{
    with_b->clear();
    rest->clear();
    for (const TriTerm& t : p) {
        bool hb = has_angle(t.p, b), other = false;
        for (const TriPrm& q : t.p) {
            int a = tri_angle_of(q.name, nullptr);
            if (a >= 0 && a != b) other = true;
        }
        if (hb && other) return false;
        (hb ? *with_b : *rest).push_back(t);
    }
    return !with_b->empty() && !rest->empty();
}

// P = G(b) * H(rest): terms grouped by the power of b's sine and whether
// they hold b's cosine; every group's cofactor the same polynomial up to
// an integer factor.
bool multiplicative_split(const TriPoly& p, int b, TriPoly* g, TriPoly* h)
{
    Term sb = tri_si_co_list[b].sin, cb = tri_si_co_list[b].cos;
    struct Grp {
        Prms key;
        TriPoly co;
    };
    std::vector<Grp> groups;
    for (const TriTerm& t : p) {
        Prms key;
        if (int n = power_of(t.p, sb)) tri_mult_prm(key, sb, n);
        if (int n = power_of(t.p, cb)) tri_mult_prm(key, cb, n);
        Prms rest = prm_times(t.p, key, -1);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Grp& x) { return eq_prms(x.key, key); });
        if (it == groups.end()) {
            groups.push_back({key, {}});
            it = groups.end() - 1;
        }
        tri_add_term(it->co, {t.k, rest});
    }
    if (groups.size() < 2) return false;
    TriPoly norm;
    g->clear();
    for (Grp& x : groups) {
        tri_sort(x.co);
        long long c = tri_poly_gcd(x.co);
        if (x.co[0].k < 0) c = -c;
        TriPoly q = x.co;
        for (TriTerm& t : q) t.k /= c;
        if (norm.empty()) {
            norm = q;
        } else {
            if (q.size() != norm.size()) return false;
            for (std::size_t j = 0; j < q.size(); ++j)
                if (q[j].k != norm[j].k || tri_term_cmp(q[j], norm[j]) != 0) return false;
        }
        tri_add_term(*g, {c, x.key});
    }
    for (const TriTerm& t : norm)
        for (const TriPrm& q : t.p)
            if (q.name == sb || q.name == cb) return false;
    *h = norm;
    return true;
}

// R = d * P from the heuristics for the classified angles.
bool classified(const TriPoly& p, const std::vector<int>& vars, Found* out)
{
    if (vars.size() == 1 && vars[0] >= 0) return red_1(vars[0], p, out);
    if (vars.size() == 1) return red_2(-vars[0] - 1, -1, p, out);
    if (vars.size() != 2) {
        if (tri_dbg_mode) {
            tri_wrt_sln(p, stdout);
            std::printf("\nvars: ");
            for (int v : vars) std::printf(" %d", v);
            std::printf("\n");
        }
        return false;
    }
    bool pair_first = vars[0] < 0;
    int b = vars[1], a = vars[0];
    auto rest_heu = [&](const TriPoly& q, Found* f) { return pair_first ? red_2(-a - 1, -1, q, f) : red_1(a, q, f); };
    const char* kind = pair_first ? "(-+)" : "(++)";
    TriPoly x, y;
    Found fx, fy;
    char msg[64];
    if (additive_split(p, b, &x, &y) && red_1(b, x, &fx) && rest_heu(y, &fy)) {
        std::snprintf(msg, sizeof msg, "TriHeuG: additive rule %s", kind);
        debug(msg);
        out->r = sum(times_k(fx.r, fy.d), times_k(fy.r, fx.d));
        out->d = fx.d * fy.d;
        return true;
    }
    if (multiplicative_split(p, b, &x, &y) && red_1(b, x, &fx) && rest_heu(y, &fy)) {
        std::snprintf(msg, sizeof msg, "TriHeuG: multiplicative rule %s", kind);
        debug(msg);
        out->r = tri_mult(fx.r, fy.r);
        out->d = fx.d * fy.d;
        return true;
    }
    if (pair_first && red_2(-a - 1, b, p, out)) {
        debug("TriHeuG: fool (-+)");
        return true;
    }
    std::snprintf(msg, sizeof msg, "TriHeu: pair %s fail", kind);
    debug(msg);
    return false;
}

Term atom(const std::string& s) { return NewAtom(s.c_str(), 0); }

}  // namespace

// ---- entry points ------------------------------------------------------------------------------------

int tri_heu(const TriPoly& group)
{
    if (!opTriHeu || group.empty()) return 0;
    TriPoly p = group;
    if (p.size() == 1) {
        debug("TriHeuG: monomial");
        long long n;
        TriPoly r = product_form(p[0].k, p[0].p, &n);
        return tri_set_rule({}, times_k(p, n), r);
    }
    TriPoly rest = p;
    Prms f = tri_csf(rest);
    long long nf;
    Prms fp = f;
    nf = mk_s2(fp);
    // P = F * rest and 2^n F = F': rules are left = d 2^n P, right = F' R.
    if (is_const(rest)) {
        debug("TriHeuG: expr is const after csf extraction");
        return tri_set_rule(fp, times_k(p, nf), monomial(rest[0].k, {}));
    }
    TriPoly r;
    bool keep;
    if (tri_find_sub(rest, &r, &keep)) {
        debug("TriHeuG: sub found after csf extraction");
        return tri_set_rule(fp, times_k(p, nf), keep ? rest : r);
    }
    std::vector<int> vars;
    Found found;
    if (!list_vars(rest, &vars) || !classified(rest, vars, &found)) return 0;
    return tri_set_rule(fp, times_k(p, nf * found.d), found.r);
}

Term tri_dummy_prm(const TriPoly& p)
{
    if (p.size() != 2) {
        InternalError("Internal error (mkdupr)\n");
        return 0;
    }
    Term e = tri_poly_expr(p);
    std::string text = sWriteTermString(e);
    FreeAtomic(e);
    if ((ChepVersion >= 4 || FAOutput) && !(FAOutput && opAbbrVrt)) {
        std::string caret;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '*' && k + 1 < text.size() && text[k + 1] == '*') {
                caret += '^';
                ++k;
            } else {
                caret += text[k];
            }
        }
        text = caret;
    }
    Term name = atom("(" + text + ")");
    if (GetAtomProperty(name, A_DUMMY_PRM)) return name;
    Term def = 0;
    std::string tex = "(";
    for (std::size_t j = 0; j < p.size(); ++j) {
        const TriTerm& t = p[j];
        Term params = 0;
        for (const TriPrm& q : t.p) params = AppendLast(params, MakeCompound2(OPR_POW, q.name, NewInteger(q.power)));
        def = AppendLast(def, MakeCompound2(OPR_MLT, NewInteger(static_cast<int>(t.k)), params));
        char buf[64];
        if ((t.k == 1 || t.k == -1) && !t.p.empty())
            tex += t.k < 0 ? "-" : j ? "+" : "";
        else {
            std::snprintf(buf, sizeof buf, j ? "%+lld" : "%lld", t.k);
            tex += buf;
        }
        for (std::size_t m = 0; m < t.p.size(); ++m) {
            if (m && TEX_set_dot) tex += "\\cdot";
            Term tn = GetAtomProperty(t.p[m].name, A_TEXNAME);
            tex += " ";
            tex += AtomValue(is_atom(tn) ? tn : t.p[m].name);
            tex += " ";
            if (t.p[m].power > 1) {
                std::snprintf(buf, sizeof buf, "{}^%d", t.p[m].power);
                tex += buf;
            }
        }
    }
    tex += ")";
    SetAtomProperty(name, PROP_TYPE, OPR_PARAMETER);
    SetAtomProperty(name, A_DUMMY_PRM, def);
    SetAtomProperty(name, A_TEXNAME, atom(tex));
    SetAtomProperty(name, A_TEXLENGTH, NewInteger(6));
    return name;
}

void alg2_red_comsico(Term vertex)
{
    Term cp = CompoundArgN(vertex, 3);
    if (!cp) return;
    Term cf = CompoundArg2(vertex);
    Prms p;
    for (Term l = cp; l; l = ListTail(l))
        p.push_back({CompoundArg1(ListFirst(l)), IntegerValue(CompoundArg2(ListFirst(l)))});
    long long num = is_compound(cf) ? a2_num(cf) : 1, den = is_compound(cf) ? a2_den(cf) : 1;
    bool changed = false;
    for (bool again = true; again;) {
        again = false;
        for (const TriAngle& a : tri_si_co_list) {
            int n = power_of(p, a.sin), m = power_of(p, a.cos);
            if (!n || !m) continue;
            if (n == m && a.sin2 && is_compound(cf) && n <= 20 && n >= -20) {
                tri_mult_prm(p, a.sin, -n);
                tri_mult_prm(p, a.cos, -n);
                tri_mult_prm(p, a.sin2, n);
                if (n > 0)
                    den <<= n;
                else
                    num <<= -n;
            } else if (m == -n && a.tan) {
                tri_mult_prm(p, a.sin, -n);
                tri_mult_prm(p, a.cos, n);
                tri_mult_prm(p, a.tan, n);
            } else {
                continue;
            }
            again = changed = true;
        }
    }
    if (!changed) return;
    Term list = 0;
    for (const TriPrm& q : p) list = AppendLast(list, MakeCompound2(OPR_POW, q.name, NewInteger(q.power)));
    FreeAtomic(ConsumeCompoundArg(vertex, 3));
    SetCompoundArg(vertex, 3, SortedList(list, prmcmp));
    if (is_compound(cf)) {
        FreeAtomic(ConsumeCompoundArg(vertex, 2));
        SetCompoundArg(vertex, 2, a2_frac(num, den));
    }
}
