// Mixing matrices: the OrthMatrix and HermMatrix declarations, the
// reduction of vertex monomials through the orthogonality and unitarity
// relations of their elements, and the reduction of cosine powers through
// cos^2 = 1 - sin^2.
//
// An orthogonal matrix is kept as /(L, i(row1, ..., rowN)), each row
// i(p1, ..., pN) of element parameters, L a fresh Label naming it; every
// element carries OrthMatrix = i(L, N, row, column). A unitary matrix
// U = R + i*I is kept as /(L, i(rows of R), i(rows of I)); elements of R
// carry HermMatrix = i(L, N, row, column), those of I i(L, -N, row, column).
#include "alg2/alg2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

Term orth_red_diag = 0;
Term orth_del_offdiag = 0;
RUN_STATE(orth_red_diag, orth_del_offdiag);

namespace {

Term orth_matrices = 0;  // /(L, i(rows)) in declaration order
Term herm_matrices = 0;  // /(L, i(rows of R), i(rows of I)) in declaration order
RUN_STATE(orth_matrices, herm_matrices);

constexpr int kMaxDim = 9;

// ---- declarations --------------------------------------------------------------------

const char* kind_name(bool herm) { return herm ? "HermMatrix" : "OrthMatrix"; }

// Element name from a template with two '_': the first becomes the row
// digit, the second the column digit.
std::string from_template(const char* t, int r, int c)
{
    std::string s = t;
    std::size_t a = s.find('_');
    s[a] = static_cast<char>('0' + r);
    std::size_t b = s.find('_', a + 1);
    s[b] = static_cast<char>('0' + c);
    return s;
}

bool two_underscores(Term t)
{
    if (!is_atom(t)) return false;
    int n = 0;
    for (const char* p = AtomValue(t); *p; ++p) n += *p == '_';
    return n == 2;
}

// Rows of element atoms from a template; empty after a reported error.
std::vector<std::vector<Term>> template_matrix(Term tmpl, int n, bool herm)
{
    std::vector<std::vector<Term>> m;
    if (!two_underscores(tmpl)) {
        ErrorInfo(201);
        std::printf("%s: parameter template must have two '_'.\n", kind_name(herm));
        return m;
    }
    m.assign(n, std::vector<Term>(n, 0));
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            std::string name = from_template(AtomValue(tmpl), r, c);
            Term a = NewAtom(name.c_str(), 0);
            if (!is_parameter(a)) {
                ErrorInfo(202);
                std::printf("OrthMatrix: %s is undefined.\n", name.c_str());
                m.clear();
                return m;
            }
            m[r - 1][c - 1] = a;
        }
    return m;
}

bool is_braced(Term t) { return is_compound(t) && CompoundName(t) == A_FBRACET && CompoundArity(t) == 1; }

// Rows of element atoms from {{a11, ...}, ...}; empty after a reported
// error. `which` names the statement in the messages: the first list of a
// unitary matrix is read as an orthogonal one is.
std::vector<std::vector<Term>> list_matrix(Term t, const char* which)
{
    std::vector<std::vector<Term>> m;
    bool bad = !is_braced(t);
    Term rows = bad ? 0 : CommaToList(CopyTerm(CompoundArg1(t)));
    std::size_t n = ListLength(rows);
    for (Term l = rows; l && !bad; l = ListTail(l)) {
        Term row = ListFirst(l);
        if (!is_braced(row)) {
            bad = true;
            break;
        }
        Term items = CommaToList(CopyTerm(CompoundArg1(row)));
        std::vector<Term> r;
        for (Term e = items; e; e = ListTail(e)) r.push_back(ListFirst(e));
        if (r.size() != n) {
            bad = true;
        } else {
            for (Term e : r)
                if (!is_atom(e) || !is_parameter(e)) {
                    ErrorInfo(220);
                    WriteTerm(e);
                    std::printf(" undefined in %s call\n", which);
                    FreeAtomic(items);
                    FreeAtomic(rows);
                    m.clear();
                    return m;
                }
            m.push_back(r);
        }
        FreeAtomic(items);
    }
    FreeAtomic(rows);
    if (bad) {
        ErrorInfo(220);
        std::printf("Illegal argument in %s call\n", which);
        m.clear();
        return m;
    }
    if (n < 2 || n > kMaxDim) {
        ErrorInfo(200);
        std::printf("wrong dimension in OrthMatrix statement.\n");
        m.clear();
    }
    return m;
}

Term rows_term(const std::vector<std::vector<Term>>& m)
{
    int n = static_cast<int>(m.size());
    Term rows = MakeCompound(A_I, n);
    for (int r = 0; r < n; ++r) {
        Term row = MakeCompound(A_I, n);
        for (int c = 0; c < n; ++c) SetCompoundArg(row, c + 1, m[r][c]);
        SetCompoundArg(rows, r + 1, row);
    }
    return rows;
}

void mark_elements(const std::vector<std::vector<Term>>& m, Term key, Term label, int n)
{
    for (int r = 0; r < static_cast<int>(m.size()); ++r)
        for (int c = 0; c < static_cast<int>(m.size()); ++c) {
            Term p = MakeCompound(A_I, 4);
            SetCompoundArg(p, 1, label);
            SetCompoundArg(p, 2, NewInteger(n));
            SetCompoundArg(p, 3, NewInteger(r + 1));
            SetCompoundArg(p, 4, NewInteger(c + 1));
            SetAtomProperty(m[r][c], key, p);
        }
}

// A declared matrix whose numbers are not unitary (orthogonal) to 1e-6 is
// named once, with the largest entry of |U U^+ - 1| and |U^+ U - 1|. A
// matrix whose elements have no values yet (all 0) is not judged.
void check_values(const std::vector<std::vector<Term>>& re, const std::vector<std::vector<Term>>* im)
{
    std::size_t n = re.size();
    std::vector<std::vector<double>> r(n, std::vector<double>(n)), i(n, std::vector<double>(n, 0.0));
    bool any = false;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            r[a][b] = EvalParameter(re[a][b]);
            if (im)
                i[a][b] = EvalParameter((*im)[a][b]);
            any = any || r[a][b] != 0 || i[a][b] != 0;
        }
    if (!any)
        return;
    double worst = 0;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            // (U U^+)_ab and (U^+ U)_ab with U = r + i*i.
            double rows_re = 0, rows_im = 0, cols_re = 0, cols_im = 0;
            for (std::size_t k = 0; k < n; ++k) {
                rows_re += r[a][k] * r[b][k] + i[a][k] * i[b][k];
                rows_im += i[a][k] * r[b][k] - r[a][k] * i[b][k];
                cols_re += r[k][a] * r[k][b] + i[k][a] * i[k][b];
                cols_im += r[k][a] * i[k][b] - i[k][a] * r[k][b];
            }
            double one = a == b ? 1.0 : 0.0;
            worst = std::max({worst, std::hypot(rows_re - one, rows_im), std::hypot(cols_re - one, cols_im)});
        }
    if (worst <= 1e-6)
        return;
    auto range = [&](const std::vector<std::vector<Term>>& m) {
        return std::string("(") + AtomValue(m[0][0]) + " ... " + AtomValue(m[n - 1][n - 1]) + ")";
    };
    WarningInfo(221);
    if (im)
        std::printf("HermMatrix: the values of %s + i*%s are not unitary: the largest entry of "
                    "|U*U^+ - 1| is %.3g.\n",
                    range(re).c_str(), range(*im).c_str(), worst);
    else
        std::printf("OrthMatrix: the values of %s are not orthogonal: the largest entry of "
                    "|O*O^T - 1| is %.3g.\n",
                    range(re).c_str(), worst);
}

void register_orth(const std::vector<std::vector<Term>>& m)
{
    Term label = NewLabel();
    int n = static_cast<int>(m.size());
    orth_matrices = AppendLast(orth_matrices, MakeCompound2(OPR_DIV, label, rows_term(m)));
    mark_elements(m, A_ORTH_MATR, label, n);
    check_values(m, nullptr);
}

void register_herm(const std::vector<std::vector<Term>>& re, const std::vector<std::vector<Term>>& im)
{
    Term label = NewLabel();
    int n = static_cast<int>(re.size());
    herm_matrices = AppendLast(herm_matrices, MakeCompound3(OPR_DIV, label, rows_term(re), rows_term(im)));
    mark_elements(re, A_HERM_MATR, label, n);
    mark_elements(im, A_HERM_MATR, label, -n);
    check_values(re, &im);
}

bool dimension_ok(Term n)
{
    if (is_integer(n) && IntegerValue(n) >= 2 && IntegerValue(n) <= kMaxDim) return true;
    ErrorInfo(200);
    std::printf("wrong dimension in OrthMatrix statement.\n");
    return false;
}

// OrthMatrix and HermMatrix: the form of the arguments decides the kind.
Term ProcRegMatrix(Term t, int ind)
{
    (void)ind;
    int arity = is_compound(t) ? CompoundArity(t) : 0;
    bool herm_stmt = is_compound(t) && CompoundName(t) == A_HERM_MATR;
    Term a1 = arity >= 1 ? CompoundArg1(t) : 0, a2 = arity >= 2 ? CompoundArg2(t) : 0;
    if (arity == 2 && is_integer(a2)) {
        if (dimension_ok(a2)) {
            auto m = template_matrix(a1, IntegerValue(a2), false);
            if (!m.empty()) register_orth(m);
        }
    } else if (arity == 1) {
        auto m = list_matrix(a1, "OrthMatrix");
        if (!m.empty()) register_orth(m);
    } else if (arity == 3 && is_integer(CompoundArgN(t, 3))) {
        if (dimension_ok(CompoundArgN(t, 3))) {
            int n = IntegerValue(CompoundArgN(t, 3));
            auto re = template_matrix(a1, n, true);
            auto im = re.empty() ? re : template_matrix(a2, n, true);
            if (!im.empty()) register_herm(re, im);
        }
    } else if (arity == 2) {
        auto re = list_matrix(a1, "OrthMatrix");
        auto im = re.empty() ? re : list_matrix(a2, "HermMatrix");
        if (!im.empty() && im.size() != re.size()) {
            ErrorInfo(220);
            std::printf("Illegal argument in HermMatrix call\n");
        } else if (!im.empty()) {
            register_herm(re, im);
        }
    } else {
        ErrorInfo(220);
        std::printf("Illegal argument in %s call\n", kind_name(herm_stmt));
    }
    FreeAtomic(t);
    return 0;
}

// ---- monomials in working form ----------------------------------------------------------

struct Prm {
    Term name;
    int power;
};
using Prms = std::vector<Prm>;

bool name_less(Term a, Term b)
{
    if (a == b) return false;
    if (a == A_I) return true;
    if (b == A_I) return false;
    return std::strcmp(AtomValue(a), AtomValue(b)) < 0;
}

bool same_prms(const Prms& a, const Prms& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].name != b[k].name || a[k].power != b[k].power) return false;
    return true;
}

// p times name^power, kept in parameter order; a zero power goes.
void mult_prm(Prms& p, Term name, int power)
{
    auto it = p.begin();
    while (it != p.end() && name_less(it->name, name)) ++it;
    if (it != p.end() && it->name == name) {
        it->power += power;
        if (it->power == 0) p.erase(it);
    } else if (power != 0) {
        p.insert(it, {name, power});
    }
}

// One monomial: factor num/den (den 1 for the bare Integers of a vertex
// whose common factor is out), parameters, structures (a term of the
// vertex, not owned).
struct Mono {
    long long num, den;
    Prms p;
    Term s;
};

struct Work {
    std::vector<Mono> ms;
    bool bare = true;  // factors were bare Integers
};

Work read_monomials(Term monomials)
{
    Work w;
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Mono x{1, 1, {}, a2m_structs(m)};
        Term f = a2m_factor(m);
        if (is_integer(f)) {
            x.num = IntegerValue(f);
        } else {
            x.num = a2_num(f);
            x.den = a2_den(f);
            w.bare = false;
        }
        for (Term pl = a2m_params(m); pl; pl = ListTail(pl))
            x.p.push_back({CompoundArg1(ListFirst(pl)), IntegerValue(CompoundArg2(ListFirst(pl)))});
        w.ms.push_back(x);
    }
    return w;
}

Term int_or_zero(long long v)
{
    if (v < -0x40000000LL || v > 0x3FFFFFFFLL) {
        InternalError("Internal error (mixing coefficient %lld out of range)\n", v);
        return NewInteger(0);
    }
    return NewInteger(static_cast<int>(v));
}

// New monomial list from the working form; structures are copied.
Term write_monomials(const Work& w)
{
    Term out = 0;
    for (const Mono& x : w.ms) {
        Term params = 0;
        for (const Prm& p : x.p) params = AppendLast(params, MakeCompound2(OPR_POW, p.name, NewInteger(p.power)));
        Term f = w.bare && x.den == 1 ? int_or_zero(x.num) : a2_frac(x.num, x.den);
        out = AppendLast(out, a2_mterm(f, params, CopyTerm(x.s)));
    }
    return out;
}

bool same_work(const std::vector<Mono>& a, const std::vector<Mono>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].num != b[k].num || a[k].den != b[k].den || a[k].s != b[k].s || !same_prms(a[k].p, b[k].p))
            return false;
    return true;
}

void replace_monomials(Term vertex, const Work& w)
{
    Term fresh = write_monomials(w);
    FreeAtomic(ConsumeCompoundArg(vertex, 5));
    SetCompoundArg(vertex, 5, fresh);
}

long long gcd_ll(long long a, long long b)
{
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a ? a : 1;
}

// Adds num/den * (p, s) into the list: merged with an equal monomial
// (a zero sum removes it), else appended.
void merge_into(std::vector<Mono>& ms, long long num, long long den, const Prms& p, Term s)
{
    for (auto it = ms.begin(); it != ms.end(); ++it) {
        if (!same_prms(it->p, p) || !EqualTerms(it->s, s)) continue;
        long long n = it->num * den + num * it->den, d = it->den * den;
        long long g = gcd_ll(n, d);
        it->num = n / g;
        it->den = d / g;
        if (it->num == 0) ms.erase(it);
        return;
    }
    if (num != 0) ms.push_back({num, den, p, s});
}

// ---- matrix elements ----------------------------------------------------------------------

struct Elem {
    Term prm;    // the element parameter
    Term label;  // its matrix
    int n;       // dimension
    int r, c;    // row and column
    bool imag;   // element of the imaginary part of a unitary matrix
};

bool element_info(Term prm, Term key, Elem* e)
{
    Term p = GetAtomProperty(prm, key);
    if (!is_compound(p) || CompoundArity(p) != 4) return false;
    int n = IntegerValue(CompoundArg2(p));
    *e = {prm, CompoundArg1(p), n < 0 ? -n : n, IntegerValue(CompoundArgN(p, 3)), IntegerValue(CompoundArgN(p, 4)),
          n < 0};
    return true;
}

Term find_matrix(Term list, Term label)
{
    for (Term l = list; l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) == label) return ListFirst(l);
    return 0;
}

Term rows_element(Term rows, int r, int c) { return CompoundArgN(CompoundArgN(rows, r), c); }

// The matrices met among the monomials' parameters, in order of first
// appearance.
std::vector<Term> matrices_in(const Work& w, Term key)
{
    std::vector<Term> out;
    for (const Mono& m : w.ms)
        for (const Prm& p : m.p) {
            Elem e;
            if (element_info(p.name, key, &e) && std::find(out.begin(), out.end(), e.label) == out.end())
                out.push_back(e.label);
        }
    return out;
}

// The elements of matrix `label` in a monomial, each repeated by its
// power; false when one stands in the denominator.
bool elements_of(const Mono& m, Term key, Term label, std::vector<Elem>* out, Prms* rest)
{
    out->clear();
    rest->clear();
    for (const Prm& p : m.p) {
        Elem e;
        if (element_info(p.name, key, &e) && e.label == label) {
            if (p.power < 0) return false;
            for (int k = 0; k < p.power; ++k) out->push_back(e);
        } else {
            rest->push_back(p);
        }
    }
    return true;
}

// ---- identities ------------------------------------------------------------------------------

// One product of an identity: element parameters (with repetition) and
// its coefficient.
struct Product {
    std::vector<Term> elems;
    long long coef;
};

// Products that coincide are counted once with their summed coefficient;
// products whose coefficients cancel are dropped.
std::vector<Product> merge_products(std::vector<Product> ps)
{
    std::vector<Product> out;
    for (Product& p : ps) {
        std::sort(p.elems.begin(), p.elems.end());
        auto it = std::find_if(out.begin(), out.end(), [&](const Product& q) { return q.elems == p.elems; });
        if (it == out.end())
            out.push_back(p);
        else
            it->coef += p.coef;
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const Product& q) { return q.coef == 0; }), out.end());
    return out;
}

// Looks for the monomials rest*P*ratio*coef(P) with the starting
// monomial's structures, one for every product P of the identity, with one
// common ratio. When they are all there they are replaced by
// ratio*rhs*rest (nothing when rhs is 0); true then.
bool apply_identity(std::vector<Mono>& ms, std::size_t start, const Prms& rest, std::vector<Product> products,
                    long long rhs)
{
    products = merge_products(std::move(products));
    if (products.empty()) return false;
    Term s = ms[start].s;
    std::vector<std::size_t> found;
    long long rn = 0, rd = 1;  // the ratio, from the first product found
    for (const Product& p : products) {
        Prms want = rest;
        for (Term e : p.elems) mult_prm(want, e, 1);
        std::size_t j = 0;
        while (j < ms.size() && !(same_prms(ms[j].p, want) && EqualTerms(ms[j].s, s))) ++j;
        if (j == ms.size()) return false;
        // factor_j / coef == ratio, in fractions
        long long fn = ms[j].num, fd = ms[j].den * p.coef;
        if (found.empty()) {
            long long g = gcd_ll(fn, fd);
            rn = fn / g;
            rd = fd / g;
            if (rd < 0) {
                rn = -rn;
                rd = -rd;
            }
        } else if (fn * rd != rn * fd) {
            return false;
        }
        found.push_back(j);
    }
    // Integer factors must stay integers.
    bool integral = std::all_of(ms.begin(), ms.end(), [](const Mono& m) { return m.den == 1; });
    if (rhs != 0 && integral && (rn * rhs) % rd != 0) return false;
    std::sort(found.begin(), found.end());
    for (auto it = found.rbegin(); it != found.rend(); ++it) ms.erase(ms.begin() + static_cast<long>(*it));
    if (rhs != 0) merge_into(ms, rn * rhs, rd, rest, s);
    return true;
}

// ---- orthogonal matrices ------------------------------------------------------------------

struct Orth {
    Term rows;
    int n;
    Term at(int r, int c) const { return rows_element(rows, r, c); }
};

// Sum over i of O(i, a) O(i, b) (columns) or O(a, i) O(b, i) (rows).
std::vector<Product> pair_sum(const Orth& o, bool columns, int a, int b)
{
    std::vector<Product> ps;
    for (int i = 1; i <= o.n; ++i)
        ps.push_back({{columns ? o.at(i, a) : o.at(a, i), columns ? o.at(i, b) : o.at(b, i)}, 1});
    return ps;
}

// Product of two pair sums: (sum_i O_i,a O_i,b)(sum_j O_j,c O_j,d) over
// columns, the same with the row indices over rows.
std::vector<Product> pair_pair_sum(const Orth& o, bool columns, int a, int b, int c, int d)
{
    std::vector<Product> ps;
    for (const Product& x : pair_sum(o, columns, a, b))
        for (const Product& y : pair_sum(o, columns, c, d)) {
            Product p{x.elems, 1};
            p.elems.insert(p.elems.end(), y.elems.begin(), y.elems.end());
            ps.push_back(p);
        }
    return ps;
}

int delta(int a, int b) { return a == b ? 1 : 0; }

// The pairing (A B)(C D) of four elements over columns, then, when
// `rows_too`, over rows.
bool try_pairing(std::vector<Mono>& ms, std::size_t k, const Prms& rest, const Orth& o, const Elem& A,
                 const Elem& B, const Elem& C, const Elem& D, bool columns)
{
    if (columns)
        return apply_identity(ms, k, rest, pair_pair_sum(o, true, A.c, B.c, C.c, D.c),
                              delta(A.c, B.c) * delta(C.c, D.c));
    return apply_identity(ms, k, rest, pair_pair_sum(o, false, A.r, B.r, C.r, D.r),
                          delta(A.r, B.r) * delta(C.r, D.r));
}

bool reduce_orth_mono(std::vector<Mono>& ms, std::size_t k, const Orth& o, Term label)
{
    std::vector<Elem> e;
    Prms rest;
    if (!elements_of(ms[k], A_ORTH_MATR, label, &e, &rest)) return false;
    switch (e.size()) {
    case 2:
        if (e[0].prm == e[1].prm) {
            // A column has unit norm; then the row through the element.
            return apply_identity(ms, k, rest, pair_sum(o, true, e[0].c, e[0].c), 1) ||
                   apply_identity(ms, k, rest, pair_sum(o, false, e[0].r, e[0].r), 1);
        }
        if (e[0].r == e[1].r) return apply_identity(ms, k, rest, pair_sum(o, true, e[0].c, e[1].c), 0);
        if (e[0].c == e[1].c) return apply_identity(ms, k, rest, pair_sum(o, false, e[0].r, e[1].r), 0);
        return false;
    case 3: {
        const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
        for (bool columns : {true, false})
            for (const auto& q : pairs) {
                // The third element X stays in every product and in the result.
                const Elem &a = e[q[0]], &b = e[q[1]], &x = e[q[2]];
                int i = columns ? a.c : a.r, j = columns ? b.c : b.r;
                Prms with_x = rest;
                mult_prm(with_x, x.prm, 1);
                if (apply_identity(ms, k, with_x, pair_sum(o, columns, i, j), delta(i, j))) return true;
            }
        return false;
    }
    case 4: {
        const Elem &e1 = e[0], &e2 = e[1], &e3 = e[2], &e4 = e[3];
        bool all_same = e1.prm == e2.prm && e2.prm == e3.prm && e3.prm == e4.prm;
        if (all_same && e1.r == e1.c)
            return try_pairing(ms, k, rest, o, e1, e2, e3, e4, true) ||
                   try_pairing(ms, k, rest, o, e1, e2, e3, e4, false);
        if (!all_same && e1.prm == e2.prm && e3.prm == e4.prm) {
            if (try_pairing(ms, k, rest, o, e1, e2, e3, e4, true) ||
                try_pairing(ms, k, rest, o, e1, e2, e3, e4, false) ||
                try_pairing(ms, k, rest, o, e1, e3, e2, e4, true) ||
                try_pairing(ms, k, rest, o, e1, e3, e2, e4, false))
                return true;
        }
        for (bool columns : {true, false})
            if (try_pairing(ms, k, rest, o, e1, e2, e3, e4, columns) ||
                try_pairing(ms, k, rest, o, e1, e3, e2, e4, columns) ||
                try_pairing(ms, k, rest, o, e1, e4, e2, e3, columns))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// Scans the monomials; after every success the scan starts again.
template <class F>
void scan_until_stable(std::vector<Mono>& ms, F reduce_one)
{
    std::size_t k = 0;
    while (k < ms.size()) {
        if (reduce_one(k))
            k = 0;
        else
            ++k;
    }
}

bool orth_of(Term label, Orth* o)
{
    Term m = find_matrix(orth_matrices, label);
    if (!m) {
        InternalError("Internal error a2ro2\n");
        return false;
    }
    *o = {CompoundArg2(m), CompoundArity(CompoundArg2(m))};
    return true;
}

void reduce_orth(std::vector<Mono>& ms, Term label)
{
    Orth o;
    if (!orth_of(label, &o)) return;
    scan_until_stable(ms, [&](std::size_t k) { return reduce_orth_mono(ms, k, o, label); });
}

bool holds_elements(const std::vector<Mono>& ms, Term label)
{
    for (const Mono& m : ms)
        for (const Prm& p : m.p) {
            Elem e;
            if (element_info(p.name, A_ORTH_MATR, &e) && e.label == label) return true;
        }
    return false;
}

// The off-diagonal removal of the mass check: diagonal elements become 1,
// monomials with an off-diagonal element go; equal monomials merge.
void del_offdiag(std::vector<Mono>& ms, Term label)
{
    std::vector<Mono> out;
    for (Mono m : ms) {
        bool off = false;
        Prms kept;
        for (const Prm& p : m.p) {
            Elem e;
            if (element_info(p.name, A_ORTH_MATR, &e) && e.label == label) {
                if (e.r != e.c) off = true;
            } else {
                kept.push_back(p);
            }
        }
        if (!off) merge_into(out, m.num, m.den, kept, m.s);
    }
    ms = out;
}

// ---- unitary matrices ------------------------------------------------------------------------

struct Herm {
    Term re, im;
    int n;
    Term at(bool imag, int r, int c) const { return rows_element(imag ? im : re, r, c); }
};

// Sum over k of (X(k,a) Y(k,b)) over rows k (`rows` = the shared index is
// the row) or of X(a,k) Y(b,k); X, Y the real or imaginary parts.
std::vector<Product> herm_sum(const Herm& h, bool shared_row, bool xi, int a, bool yi, int b, long long coef)
{
    std::vector<Product> ps;
    for (int k = 1; k <= h.n; ++k)
        ps.push_back({{shared_row ? h.at(xi, k, a) : h.at(xi, a, k), shared_row ? h.at(yi, k, b) : h.at(yi, b, k)},
                      coef});
    return ps;
}

std::vector<Product> concat(std::vector<Product> a, const std::vector<Product>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool reduce_herm_mono(std::vector<Mono>& ms, std::size_t k, const Herm& h, Term label)
{
    std::vector<Elem> e;
    Prms rest;
    if (!elements_of(ms[k], A_HERM_MATR, label, &e, &rest) || e.size() != 2) return false;
    const Elem &x = e[0], &y = e[1];
    if (x.prm == y.prm) {
        // |U| column and row norms: sum of R^2 + I^2 is 1.
        return apply_identity(ms, k, rest,
                              concat(herm_sum(h, true, false, x.c, false, x.c, 1),
                                     herm_sum(h, true, true, x.c, true, x.c, 1)),
                              1) ||
               apply_identity(ms, k, rest,
                              concat(herm_sum(h, false, false, x.r, false, x.r, 1),
                                     herm_sum(h, false, true, x.r, true, x.r, 1)),
                              1);
    }
    if (x.imag == y.imag) {
        // Real part of the orthogonality of two columns (rows).
        if (x.r == y.r && x.c != y.c)
            return apply_identity(ms, k, rest,
                                  concat(herm_sum(h, true, false, x.c, false, y.c, 1),
                                         herm_sum(h, true, true, x.c, true, y.c, 1)),
                                  0);
        if (x.c == y.c && x.r != y.r)
            return apply_identity(ms, k, rest,
                                  concat(herm_sum(h, false, false, x.r, false, y.r, 1),
                                         herm_sum(h, false, true, x.r, true, y.r, 1)),
                                  0);
        return false;
    }
    // Imaginary part: sum R_a I_b - I_a R_b = 0, with R the real element.
    const Elem& re = x.imag ? y : x;
    const Elem& im = x.imag ? x : y;
    if (re.r == im.r &&
        apply_identity(ms, k, rest,
                       concat(herm_sum(h, true, false, re.c, true, im.c, 1),
                              herm_sum(h, true, true, re.c, false, im.c, -1)),
                       0))
        return true;
    if (re.c == im.c)
        return apply_identity(ms, k, rest,
                              concat(herm_sum(h, false, false, re.r, true, im.r, 1),
                                     herm_sum(h, false, true, re.r, false, im.r, -1)),
                              0);
    return false;
}

void reduce_herm(std::vector<Mono>& ms)
{
    Work w{ms, true};
    for (Term label : matrices_in(w, A_HERM_MATR)) {
        Term m = find_matrix(herm_matrices, label);
        if (!m) {
            InternalError("Internal error a2ro11\n");
            continue;
        }
        Herm h{CompoundArg2(m), CompoundArgN(m, 3), CompoundArity(CompoundArg2(m))};
        scan_until_stable(ms, [&](std::size_t k) { return reduce_herm_mono(ms, k, h, label); });
    }
}

// ---- cosine powers ---------------------------------------------------------------------------

// Replacement of C^n: the kept power of C and the coefficients of
// S^0, S^2, S^4, ...
void cos_power(int n, int* kept, std::vector<int>* coefs)
{
    int half;
    if (n > 8) {
        *kept = n - 6;
        half = 3;
    } else {
        *kept = n % 2;
        half = n / 2;
    }
    // (1 - S^2)^half
    coefs->assign(1, 1);
    for (int k = 0; k < half; ++k) {
        std::vector<int> next(coefs->size() + 1, 0);
        for (std::size_t j = 0; j < coefs->size(); ++j) {
            next[j] += (*coefs)[j];
            next[j + 1] -= (*coefs)[j];
        }
        *coefs = next;
    }
}

// The first cosine parameter with a power of 2 or more, or -1.
int first_cos(const Mono& m, Term* sine)
{
    for (std::size_t k = 0; k < m.p.size(); ++k) {
        Term s = GetAtomProperty(m.p[k].name, A_COS);
        if (is_atom(s) && m.p[k].power >= 2) {
            *sine = s;
            return static_cast<int>(k);
        }
    }
    return -1;
}

}  // namespace

// ---- calls -------------------------------------------------------------------------------------

int alg2_has_matrices() { return orth_matrices != 0 || herm_matrices != 0; }

Term alg2_orth_element(Term label, int row, int col)
{
    Term m = find_matrix(orth_matrices, label);
    if (!m) return 0;
    Term rows = CompoundArg2(m);
    int n = CompoundArity(rows);
    if (row < 1 || row > n || col < 1 || col > n) return 0;
    return rows_element(rows, row, col);
}

void alg2_red_herm(Term vertex)
{
    Work w = read_monomials(a2_monomials(vertex));
    std::vector<Mono> before = w.ms;
    reduce_herm(w.ms);
    if (!same_work(before, w.ms)) replace_monomials(vertex, w);
}

void alg2_red_orth(Term vertex)
{
    if (!alg2_has_matrices() || a2_monomials(vertex) == 0) return;
    Work w = read_monomials(a2_monomials(vertex));
    std::vector<Mono> original = w.ms;
    if (herm_matrices) reduce_herm(w.ms);
    bool mass_term = ListLength(a2_particles(vertex)) == 2;
    for (Term label : matrices_in(w, A_ORTH_MATR)) {
        if (!mass_term) {
            reduce_orth(w.ms, label);
            continue;
        }
        // A mass term is kept reduced only when it became free of the
        // matrix: a partial rotation would hide the mass matrix.
        if (label == orth_del_offdiag) del_offdiag(w.ms, label);
        std::vector<Mono> before = w.ms;
        reduce_orth(w.ms, label);
        if (label != orth_red_diag && label != orth_del_offdiag && holds_elements(w.ms, label)) w.ms = before;
    }
    if (!same_work(original, w.ms)) replace_monomials(vertex, w);
}

void alg2_red_cos(Term vertex)
{
    if (a2_monomials(vertex) == 0) return;
    Work w = read_monomials(a2_monomials(vertex));
    bool changed = false;
    for (bool again = true; again;) {
        again = false;
        std::vector<Mono> out;
        for (const Mono& m : w.ms) {
            Term sine = 0;
            int at = first_cos(m, &sine);
            if (at < 0) {
                merge_into(out, m.num, m.den, m.p, m.s);
                continue;
            }
            again = changed = true;
            int kept;
            std::vector<int> coefs;
            cos_power(m.p[at].power, &kept, &coefs);
            Prms base = m.p;
            Term cosine = base[at].name;
            base.erase(base.begin() + at);
            if (kept) mult_prm(base, cosine, kept);
            for (std::size_t j = 0; j < coefs.size(); ++j) {
                Prms p = base;
                mult_prm(p, sine, static_cast<int>(2 * j));
                merge_into(out, m.num * coefs[j], m.den, p, m.s);
            }
        }
        w.ms = out;
    }
    if (changed) replace_monomials(vertex, w);
}

void mixing_bind_statements()
{
    SetStatementHandler("OrthMatrix", ProcRegMatrix);
    SetStatementHandler("HermMatrix", ProcRegMatrix);
}
