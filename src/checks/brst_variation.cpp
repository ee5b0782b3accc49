// The form CheckBRST gives each vertex of the varied Lagrangian before
// anything is split or written, and the test that removes what vanishes.
//
// The variation of an invariant action is zero only as a whole: after the
// orderings of identical particles are summed, modulo momentum
// conservation (a total derivative is no variation of the action), and
// with the colour algebra and the unitarity of the mixing matrices used.
// So a vertex is symmetrized (and divided by the number of orderings, so
// that the writers' own symmetrization gives it back) and the momentum of
// its last particle is written as minus the sum of the others. Then its
// monomials are grouped by everything but their colour structures, their
// matrix elements, the sines and cosines of angles (when the vertex holds
// the cosine) and the factor i: by the other parameters and the Lorentz
// and spinor structures. A group goes when its sum vanishes as a function
// of the colour indices of the legs, of the matrix elements and of the
// angles.
//
// That sum is a polynomial identity: it is evaluated at two pseudo-random
// points over the field of p^2 elements, p = 2^61 - 1 (p = 3 mod 4, so i
// exists there and conjugation is x -> x^p). A point gives each leg's
// colour index a random vector to be contracted with, each angle a random
// point of the circle cos^2 + sin^2 = 1, and each matrix a random element
// of its group, built by the Cayley transform (1 - A)(1 + A)^-1 from a
// random anti-hermitian (unitary matrices) or antisymmetric (orthogonal
// ones) A; the second point of an orthogonal matrix has its first row
// negated, so that identities true only for det = 1 do not count. The colour structures take their values from the
// generators T^a = lambda^a/2 of the Gell-Mann matrices, with f_SU3 =
// -i f^abc = -2 tr([T^a, T^b] T^c), d^abc = 2 tr({T^a, T^b} T^c) and eps
// the Levi-Civita symbol; every SU(3) identity (the Jacobi identity, the
// commutator [T^a, T^b] = -f_SU3^abc T^c, f f = 3 delta, Fierz) holds for
// these numbers. A true identity is zero at every point; a sum that is not
// zero vanishes at a random point with a probability of at most its degree
// over p, below 1e-16 here.
#include "checks/checks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "driver/driver_stmt.h"
#include "model/model.h"

namespace {

// ---- arithmetic modulo p and in F_p[i] --------------------------------------------------

using u64 = std::uint64_t;
constexpr u64 kP = (1ull << 61) - 1;

u64 fp_reduce(u64 x)
{
    x = (x & kP) + (x >> 61);
    return x >= kP ? x - kP : x;
}
u64 fp_add(u64 a, u64 b) { return fp_reduce(a + b); }
u64 fp_sub(u64 a, u64 b) { return fp_reduce(a + kP - b); }
u64 fp_mul(u64 a, u64 b)
{
    unsigned __int128 x = static_cast<unsigned __int128>(a) * b;
    return fp_reduce(fp_reduce(static_cast<u64>(x & kP)) + fp_reduce(static_cast<u64>(x >> 61)));
}
u64 fp_pow(u64 a, u64 e)
{
    u64 r = 1;
    for (; e; e >>= 1, a = fp_mul(a, a))
        if (e & 1)
            r = fp_mul(r, a);
    return r;
}
u64 fp_inv(u64 a) { return fp_pow(a, kP - 2); }
u64 fp_of(long long n) { return n >= 0 ? static_cast<u64>(n) % kP : fp_sub(0, static_cast<u64>(-n) % kP); }

// x + y i.
struct Cx {
    u64 re = 0, im = 0;
};
Cx cx(long long re, long long im = 0) { return {fp_of(re), fp_of(im)}; }
Cx operator+(Cx a, Cx b) { return {fp_add(a.re, b.re), fp_add(a.im, b.im)}; }
Cx operator-(Cx a, Cx b) { return {fp_sub(a.re, b.re), fp_sub(a.im, b.im)}; }
Cx operator*(Cx a, Cx b)
{
    return {fp_sub(fp_mul(a.re, b.re), fp_mul(a.im, b.im)), fp_add(fp_mul(a.re, b.im), fp_mul(a.im, b.re))};
}
bool is_zero(Cx a) { return a.re == 0 && a.im == 0; }
Cx conj(Cx a) { return {a.re, fp_sub(0, a.im)}; }
// -1 is no square modulo p, so re^2 + im^2 is 0 only for 0.
Cx inv(Cx a)
{
    u64 n = fp_inv(fp_add(fp_mul(a.re, a.re), fp_mul(a.im, a.im)));
    return {fp_mul(a.re, n), fp_sub(0, fp_mul(a.im, n))};
}
Cx cx_pow(Cx a, int e)
{
    if (e < 0) {
        a = inv(a);
        e = -e;
    }
    Cx r = cx(1);
    for (; e; e >>= 1, a = a * a)
        if (e & 1)
            r = r * a;
    return r;
}

// A fixed stream of pseudo-random numbers (splitmix64).
struct Rng {
    u64 s;
    u64 next()
    {
        u64 z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    u64 fp() { return next() % kP; }
    Cx c() { return {fp(), fp()}; }
};

// ---- SU(3) -------------------------------------------------------------------------------

// One non-zero entry of a colour structure: its index values and value.
struct Entry {
    int idx[3];
    Cx value;
};

struct Su3 {
    Cx t[8][3][3];  // T^a_ij
    std::vector<Entry> lambda, f, d, eps, epsb;
};

// sqrt(3) = i s with s^2 = -3: 3 is no square modulo p, -3 is, and a
// square root of a square is a^((p+1)/4) since p = 3 mod 4.
Cx sqrt3()
{
    u64 s = fp_pow(fp_of(-3), (kP + 1) / 4);
    return {0, s};
}

Su3 make_su3()
{
    Su3 g;
    Cx half = inv(cx(2));
    Cx ih = {0, half.re};  // i/2
    auto set = [&](int a, int i, int j, Cx v) { g.t[a][i][j] = v; };
    set(0, 0, 1, half), set(0, 1, 0, half);
    set(1, 0, 1, cx(0) - ih), set(1, 1, 0, ih);
    set(2, 0, 0, half), set(2, 1, 1, cx(0) - half);
    set(3, 0, 2, half), set(3, 2, 0, half);
    set(4, 0, 2, cx(0) - ih), set(4, 2, 0, ih);
    set(5, 1, 2, half), set(5, 2, 1, half);
    set(6, 1, 2, cx(0) - ih), set(6, 2, 1, ih);
    Cx e8 = half * inv(sqrt3());  // lambda^8 = diag(1, 1, -2)/sqrt(3)
    set(7, 0, 0, e8), set(7, 1, 1, e8), set(7, 2, 2, cx(0) - e8 - e8);
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (!is_zero(g.t[a][i][j]))
                    g.lambda.push_back({{i, j, a}, g.t[a][i][j]});
    // tr(X Y Z) of three generators.
    auto tr3 = [&](int a, int b, int c) {
        Cx s;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    s = s + g.t[a][i][j] * g.t[b][j][k] * g.t[c][k][i];
        return s;
    };
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 8; ++c) {
                Cx abc = tr3(a, b, c), bac = tr3(b, a, c);
                Cx fv = cx(-2) * (abc - bac), dv = cx(2) * (abc + bac);
                if (!is_zero(fv))
                    g.f.push_back({{a, b, c}, fv});
                if (!is_zero(dv))
                    g.d.push_back({{a, b, c}, dv});
            }
    const int perm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
    for (int k = 0; k < 6; ++k) {
        Entry e{{perm[k][0], perm[k][1], perm[k][2]}, cx(k < 3 ? 1 : -1)};
        g.eps.push_back(e);
        g.epsb.push_back(e);
    }
    return g;
}

const Su3& su3()
{
    static const Su3 g = make_su3();
    return g;
}

// ---- random group elements ----------------------------------------------------------------

using Matrix = std::vector<Cx>;  // n*n, row-major

// (1 - A)(1 + A)^-1, false when 1 + A is singular.
bool cayley(const Matrix& a, int n, Matrix* out)
{
    Matrix m(n * n), r(n * n);  // m = 1 + A, reduced to 1 while r = 1 - A follows
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            Cx one = cx(i == j ? 1 : 0);
            m[i * n + j] = one + a[i * n + j];
            r[i * n + j] = one - a[i * n + j];
        }
    // X (1 + A) = 1 - A, column operations on m and r alike: X = r m^-1.
    for (int c = 0; c < n; ++c) {
        int p = c;
        while (p < n && is_zero(m[c * n + p]))
            ++p;
        if (p == n)
            return false;
        for (int i = 0; i < n; ++i) {
            std::swap(m[i * n + c], m[i * n + p]);
            std::swap(r[i * n + c], r[i * n + p]);
        }
        Cx s = inv(m[c * n + c]);
        for (int i = 0; i < n; ++i) {
            m[i * n + c] = m[i * n + c] * s;
            r[i * n + c] = r[i * n + c] * s;
        }
        for (int j = 0; j < n; ++j) {
            if (j == c || is_zero(m[c * n + j]))
                continue;
            Cx k = m[c * n + j];
            for (int i = 0; i < n; ++i) {
                m[i * n + j] = m[i * n + j] - k * m[i * n + c];
                r[i * n + j] = r[i * n + j] - k * r[i * n + c];
            }
        }
    }
    *out = r;
    return true;
}

// A unitary (U U^+ = 1, ^+ the conjugate transpose) or orthogonal matrix.
Matrix random_group_element(int n, bool unitary, Rng& rng)
{
    for (;;) {
        Matrix a(n * n);
        for (int i = 0; i < n; ++i) {
            a[i * n + i] = unitary ? Cx{0, rng.fp()} : Cx{};
            for (int j = i + 1; j < n; ++j) {
                Cx z = unitary ? rng.c() : Cx{rng.fp(), 0};
                a[i * n + j] = z;
                a[j * n + i] = cx(0) - (unitary ? conj(z) : z);
            }
        }
        Matrix u;
        if (cayley(a, n, &u))
            return u;
    }
}

const Cx kHalf = inv(cx(2));

// The values at one point of the parameters that obey identities: the
// elements of the declared matrices and the sines and cosines of angles.
class Point {
public:
    explicit Point(int point) : point_(point) {}
    // An angle whose cosine and sine meet in the vertex: a random point
    // (2t, 1 - t^2)/(1 + t^2) of the circle (1 + t^2 is never 0).
    void angle(Term cosine, Term sine)
    {
        if (angles_.count(cosine))
            return;
        Rng rng{0xA9C1E000ull + 6151ull * static_cast<u64>(point_) + static_cast<u64>(cosine)};
        Cx t{rng.fp(), 0}, one = cx(1);
        Cx n = inv(one + t * t);
        angles_[cosine] = (one - t * t) * n;
        angles_[sine] = cx(2) * t * n;
    }
    // The value of such a parameter; false for any other.
    bool value(Term prm, Cx* out)
    {
        auto a = angles_.find(prm);
        if (a != angles_.end()) {
            *out = a->second;
            return true;
        }
        Term info = GetAtomProperty(prm, A_HERM_MATR);
        bool unitary = info != 0;
        if (!unitary)
            info = GetAtomProperty(prm, A_ORTH_MATR);
        if (!is_compound(info) || CompoundArity(info) != 4)
            return false;
        Term label = CompoundArg1(info);
        int n = IntegerValue(CompoundArg2(info));
        bool imag = n < 0;
        n = imag ? -n : n;
        int r = IntegerValue(CompoundArgN(info, 3)) - 1, c = IntegerValue(CompoundArgN(info, 4)) - 1;
        auto it = matrices_.find(label);
        if (it == matrices_.end()) {
            Rng rng{0x5EED0000ull + 7919ull * static_cast<u64>(point_) + static_cast<u64>(label)};
            Matrix m = random_group_element(n, unitary, rng);
            if (!unitary && point_ % 2)
                for (int j = 0; j < n; ++j)
                    m[j] = cx(0) - m[j];
            it = matrices_.emplace(label, m).first;
        }
        Cx u = it->second[r * n + c];
        // R = (U + conj U)/2, I = (U - conj U)/(2i).
        *out = imag ? (u - conj(u)) * Cx{0, fp_sub(0, kHalf.re)} : (u + conj(u)) * kHalf;
        return true;
    }

private:
    int point_;
    std::map<Term, Matrix> matrices_;
    std::map<Term, Cx> angles_;
};

constexpr int kPoints = 2;

// ---- the parts of a monomial -----------------------------------------------------------

bool is_special(Term s) { return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArity(s) == 2; }

const std::vector<Entry>* colour_table(Term name)
{
    const Su3& g = su3();
    if (!name)
        return nullptr;
    if (name == ColorLambda)
        return &g.lambda;
    if (name == ColorF)
        return &g.f;
    if (name == ColorD)
        return &g.d;
    if (name == ColorEps)
        return &g.eps;
    if (name == ColorEpsB)
        return &g.epsb;
    return nullptr;
}

// The dimension of each slot of a colour structure.
int slot_dim(Term name, int slot)
{
    if (name == ColorLambda)
        return slot == 2 ? 8 : 3;
    return name == ColorF || name == ColorD ? 8 : 3;
}

// A colour factor of a monomial: its entries over its index numbers.
struct Factor {
    const std::vector<Entry>* table = nullptr;  // null: the delta of dimension dim
    int dim = 0;
    std::vector<int> index;
};

// What a vertex's legs contribute: the colour index numbers and their
// dimensions, and the number of index slots of all particles.
struct Legs {
    std::map<int, int> colour;  // index number -> 3 or 8
    int slots = 0;
};

Legs legs_of(Term v)
{
    Legs g;
    for (Term l = a2_particles(v); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term kind = CompoundArg2(e);
        Term idx = is_compound(kind) ? CompoundArg1(kind) : 0;
        Term col = GetAtomProperty(CompoundArg1(e), A_COLOR);
        if (is_compound(col) && CompoundArity(col) == 2) {
            int code = IntegerValue(CompoundArg1(col)), pos = IntegerValue(CompoundArg2(col));
            Term at = pos >= 1 ? ListNth(idx, pos) : 0;
            if (is_integer(at))
                g.colour[IntegerValue(at)] = code == 3 ? 8 : 3;
        }
        g.slots += ListLength(idx);
    }
    return g;
}

std::vector<int> indices_of(Term s)
{
    std::vector<int> out;
    for (Term i = CompoundArg2(s); i; i = ListTail(i))
        out.push_back(is_integer(ListFirst(i)) ? IntegerValue(ListFirst(i)) : 0);
    return out;
}

// One monomial in the check's terms.
struct Parts {
    std::string key;              // parameters (without i and matrix elements) and the other structures
    bool opaque = false;          // a colour structure this file has no numbers for
    std::vector<Factor> colour;   // its colour factors
    std::vector<int> ends;        // colour index numbers of the legs
    std::map<int, int> dims;      // every colour index number -> dimension
    std::string colour_key;       // the colour factors as text, for the cache
};

// Structures other than colour ones, with the summed indices numbered
// after the particle slots in order of first appearance, as text.
std::string structure_key(std::vector<Term> others, int slots)
{
    Term list = 0;
    for (Term s : others)
        list = AppendLast(list, CopyTerm(s));
    std::string text;
    for (int round = 0; round < 4; ++round) {
        list = SortedList(list, sp_cmp);
        std::map<int, int> renumber;
        int next = slots;
        for (Term l = list; l; l = ListTail(l)) {
            Term s = ListFirst(l);
            if (!is_compound(s) || CompoundArity(s) != 2 || !is_list(CompoundArg2(s)))
                continue;
            for (Term i = CompoundArg2(s); i; i = ListTail(i)) {
                Term x = ListFirst(i);
                if (!is_integer(x) || IntegerValue(x) <= slots)
                    continue;
                auto it = renumber.find(IntegerValue(x));
                if (it == renumber.end())
                    it = renumber.emplace(IntegerValue(x), ++next).first;
                ChangeList(i, NewInteger(it->second));
            }
        }
        std::string now = sWriteTermString(list);
        if (now == text)
            break;
        text = now;
    }
    FreeAtomic(list);
    return text;
}

Parts parts_of(Term m, const Legs& legs, Point& probe)
{
    Parts p;
    p.dims = legs.colour;
    for (auto& [n, d] : legs.colour)
        p.ends.push_back(n);
    std::vector<Term> deltas, others;
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (!is_special(s)) {
            others.push_back(s);
            continue;
        }
        Term name = CompoundArg1(s);
        if (name == A_DELTA) {
            deltas.push_back(s);
            continue;
        }
        if (const std::vector<Entry>* t = colour_table(name)) {
            Factor f;
            f.table = t;
            f.index = indices_of(s);
            for (std::size_t k = 0; k < f.index.size() && k < 3; ++k)
                p.dims[f.index[k]] = slot_dim(name, static_cast<int>(k));
            p.opaque = p.opaque || f.index.size() != 3;
            p.colour.push_back(f);
            p.colour_key += sWriteTermString(s);
            continue;
        }
        if (GetAtomProperty(name, A_COLOR))
            p.opaque = true;
        others.push_back(s);
    }
    // A delta joins colour indices or other ones.
    for (Term s : deltas) {
        std::vector<int> ix = indices_of(s);
        auto d0 = ix.size() == 2 ? p.dims.find(ix[0]) : p.dims.end();
        auto d1 = ix.size() == 2 ? p.dims.find(ix[1]) : p.dims.end();
        if (d0 == p.dims.end() && d1 == p.dims.end()) {
            others.push_back(s);
            continue;
        }
        Factor f;
        f.dim = d0 != p.dims.end() ? d0->second : d1->second;
        f.index = ix;
        p.dims[ix[0]] = p.dims[ix[1]] = f.dim;
        p.colour.push_back(f);
        p.colour_key += sWriteTermString(s);
    }
    for (Term l = a2m_params(m); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        Term name = CompoundArg1(e);
        Cx dummy;
        if (name == A_I || probe.value(name, &dummy))
            continue;
        p.key += AtomValue(name);
        p.key += "^" + std::to_string(IntegerValue(CompoundArg2(e))) + "*";
    }
    p.key += "|" + structure_key(others, legs.slots);
    return p;
}

// ---- values at a point -------------------------------------------------------------------

// The colour factors contracted over their shared indices, each leg's
// colour index with its vector.
class ColourSum {
public:
    // Each index number gets a slot of set_; the factors' and the legs'
    // index numbers are read as their slots.
    ColourSum(const Parts& p, const std::map<int, std::vector<Cx>>& vectors) : p_(p), vectors_(vectors)
    {
        std::vector<int> ids(p.ends);
        for (const Factor& f : p.colour)
            ids.insert(ids.end(), f.index.begin(), f.index.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        auto slot = [&](int n) { return static_cast<int>(std::lower_bound(ids.begin(), ids.end(), n) - ids.begin()); };
        set_.assign(ids.size(), kUnset);
        for (int n : p.ends) {
            ends_.push_back(&vectors_.at(n));
            end_slots_.push_back(slot(n));
        }
        for (const Factor& f : p.colour) {
            std::vector<int> sl;
            for (int n : f.index)
                sl.push_back(slot(n));
            slots_.push_back(sl);
        }
    }
    Cx value()
    {
        total_ = Cx{};
        walk(0, cx(1));
        return total_;
    }

private:
    static constexpr int kUnset = -1;
    int& at(int slot) { return set_[static_cast<std::size_t>(slot)]; }
    void walk(std::size_t k, Cx acc)
    {
        if (k == p_.colour.size()) {
            // The legs' vectors, and an index met nowhere else summed.
            for (std::size_t e = 0; e < p_.ends.size(); ++e) {
                const std::vector<Cx>& u = *ends_[e];
                int x = at(end_slots_[e]);
                if (x != kUnset) {
                    acc = acc * u[static_cast<std::size_t>(x)];
                } else {
                    Cx s;
                    for (Cx y : u)
                        s = s + y;
                    acc = acc * s;
                }
            }
            total_ = total_ + acc;
            return;
        }
        const Factor& f = p_.colour[k];
        const std::vector<int>& sl = slots_[k];
        if (!f.table) {
            int& a = at(sl[0]);
            int& b = at(sl[1]);
            if (a != kUnset && b != kUnset) {
                if (a == b)
                    walk(k + 1, acc);
                return;
            }
            if (a != kUnset || b != kUnset) {
                int& other = a != kUnset ? b : a;
                other = a != kUnset ? a : b;
                walk(k + 1, acc);
                other = kUnset;
                return;
            }
            for (int x = 0; x < f.dim; ++x) {
                a = x;
                b = x;
                walk(k + 1, acc);
            }
            a = kUnset;
            b = kUnset;
            return;
        }
        for (const Entry& e : *f.table) {
            int fresh[3], nfresh = 0;
            bool ok = true;
            for (int s = 0; s < 3 && ok; ++s) {
                int& slot = at(sl[s]);
                if (slot == kUnset) {
                    slot = e.idx[s];
                    fresh[nfresh++] = sl[s];
                } else {
                    ok = slot == e.idx[s];
                }
            }
            if (ok)
                walk(k + 1, acc * e.value);
            for (int j = 0; j < nfresh; ++j)
                at(fresh[j]) = kUnset;
        }
    }

    const Parts& p_;
    const std::map<int, std::vector<Cx>>& vectors_;
    std::vector<const std::vector<Cx>*> ends_;
    std::vector<int> end_slots_;
    std::vector<std::vector<int>> slots_;  // of each factor's indices
    std::vector<int> set_;                 // slot -> value, kUnset when free
    Cx total_;
};

// 1/den: a vertex has few denominators, and each inversion is a power
// with 61 squarings. (A table of numbers, the same in every run.)
std::map<long long, Cx> known_inverses;
RUN_STATE(known_inverses);

Cx inverse_of(long long den)
{
    auto it = known_inverses.find(den);
    if (it == known_inverses.end())
        it = known_inverses.emplace(den, inv(cx(den))).first;
    return it->second;
}

// The monomial's factor with its i, times its matrix elements, sines and
// cosines.
Cx coefficient(Term m, Point& point)
{
    Term f = a2m_factor(m);
    long long num = is_compound(f) ? a2_num(f) : IntegerValue(f), den = is_compound(f) ? a2_den(f) : 1;
    Cx c = cx(num) * inverse_of(den);
    for (Term l = a2m_params(m); l; l = ListTail(l)) {
        Term e = ListFirst(l);
        int power = IntegerValue(CompoundArg2(e));
        Cx x;
        if (CompoundArg1(e) == A_I)
            c = c * cx_pow(Cx{0, 1}, power);
        else if (point.value(CompoundArg1(e), &x))
            c = c * cx_pow(x, power);
    }
    return c;
}

// ---- the steps ---------------------------------------------------------------------------

// The orderings of identical neighbours among the particles.
int orderings(Term particles)
{
    int total = 1, run = 1;
    Term last = 0;
    for (Term l = particles; l; l = ListTail(l)) {
        Term p = CompoundArg1(ListFirst(l));
        run = p == last ? run + 1 : 1;
        total *= run;
        last = p;
    }
    return total;
}

void divide_factors(Term v, int by)
{
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term f = a2m_factor(m);
        Term g = a2_frac(a2_num(f), static_cast<long long>(a2_den(f)) * by);
        FreeAtomic(f);
        SetCompoundArg(m, 1, g);
    }
}

// The sum over the orderings of identical particles, averaged.
void symmetrize_averaged(Term v)
{
    int n = orderings(a2_particles(v));
    if (!opDoSymmetrize || n == 1)
        return;
    alg2_symmetrize(v);
    divide_factors(v, n);
}

bool is_moment_of(Term s, int n)
{
    return is_compound(s) && CompoundName(s) == A_MOMENT && CompoundArg1(s) == NewInteger(n);
}

// Every moment(n) of the last particle becomes -(moment(1) + ... +
// moment(n-1)); the new monomials go through the normal form again.
void eliminate_last_momentum(Term v)
{
    int n = ListLength(a2_particles(v));
    bool any = false;
    for (Term l = a2_monomials(v); l && !any; l = ListTail(l))
        for (Term s = a2m_structs(ListFirst(l)); s && !any; s = ListTail(s))
            any = is_moment_of(ListFirst(s), n);
    if (!any || n < 1)
        return;
    Alg1List kept, moved;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        std::vector<int> at;
        int k = 0;
        for (Term s = a2m_structs(m); s; s = ListTail(s), ++k)
            if (is_moment_of(ListFirst(s), n))
                at.push_back(k);
        if (at.empty()) {
            kept.add(CopyTerm(m));
            continue;
        }
        // Every choice of another particle for each such moment.
        std::vector<int> choice(at.size(), 1);
        for (;;) {
            Term c = CopyTerm(m);
            for (std::size_t j = 0; j < at.size(); ++j)
                SetCompoundArg(ListFirst(ListNthList(a2m_structs(c), at[j] + 1)), 1, NewInteger(choice[j]));
            if (at.size() % 2) {
                Term f = a2m_factor(c);
                SetCompoundArg(c, 1, a2_frac(-static_cast<long long>(a2_num(f)), a2_den(f)));
                FreeAtomic(f);
            }
            moved.add(c);
            std::size_t j = 0;
            while (j < at.size() && choice[j] == n - 1)
                choice[j++] = 1;
            if (j == at.size())
                break;
            ++choice[j];
        }
    }
    FreeAtomic(ConsumeCompoundArg(v, 5));
    SetCompoundArg(v, 5, kept.head);
    if (!moved.head)
        return;
    Term w = MakeCompound(A_ALG2, 5);
    SetCompoundArg(w, 1, CopyTerm(a2_particles(v)));
    SetCompoundArg(w, 5, moved.head);
    Term pieces = alg2_denorm(w);
    for (Term l = pieces; l; l = ListTail(l)) {
        Term piece = ListFirst(l);
        ChangeList(l, 0);
        alg2_norm(piece);
        alg2_add_ml(v, ConsumeCompoundArg(piece, 5));
        FreeAtomic(piece);
    }
    RemoveList(pieces);
}

}  // namespace

void brst_reduce_vertex(Term v)
{
    if (!a2_monomials(v))
        return;
    alg2_decommon_s(v);
    alg2_decommon_n(v);
    symmetrize_averaged(v);
    eliminate_last_momentum(v);
    Legs legs = legs_of(v);
    std::vector<Point> points;
    std::vector<std::map<int, std::vector<Cx>>> vectors(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        points.emplace_back(k);
        for (Term l = a2_monomials(v); l; l = ListTail(l))
            for (Term q = a2m_params(ListFirst(l)); q; q = ListTail(q)) {
                Term c = CompoundArg1(ListFirst(q)), sine = GetAtomProperty(c, A_COS);
                if (is_atom(sine))
                    points[k].angle(c, sine);
            }
        Rng rng{0xC0105EEDull + 104729ull * static_cast<u64>(k)};
        for (auto& [n, d] : legs.colour)
            for (int x = 0; x < d; ++x)
                vectors[k][n].push_back(rng.c());
    }
    // The groups, in order of first appearance, and their values.
    std::vector<Term> monos;
    std::vector<int> group_of;
    std::map<std::string, int> group_no;
    std::vector<bool> opaque;
    std::vector<std::vector<Cx>> sums;
    std::vector<std::map<std::string, Cx>> colour_cache(kPoints);
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Parts p = parts_of(m, legs, points[0]);
        auto [it, fresh] = group_no.emplace(p.key, static_cast<int>(sums.size()));
        if (fresh) {
            sums.emplace_back(kPoints);
            opaque.push_back(false);
        }
        int g = it->second;
        monos.push_back(m);
        group_of.push_back(g);
        if (p.opaque) {
            opaque[g] = true;
            continue;
        }
        for (int k = 0; k < kPoints; ++k) {
            auto c = colour_cache[k].find(p.colour_key);
            if (c == colour_cache[k].end())
                c = colour_cache[k].emplace(p.colour_key, ColourSum(p, vectors[k]).value()).first;
            sums[g][k] = sums[g][k] + coefficient(m, points[k]) * c->second;
        }
    }
    std::vector<bool> vanishes(sums.size());
    for (std::size_t g = 0; g < sums.size(); ++g) {
        bool zero = !opaque[g];
        for (int k = 0; k < kPoints && zero; ++k)
            zero = is_zero(sums[g][k]);
        vanishes[g] = zero;
    }
    Alg1List left;
    for (std::size_t j = 0; j < monos.size(); ++j)
        if (!vanishes[group_of[j]])
            left.add(CopyTerm(monos[j]));
    FreeAtomic(ConsumeCompoundArg(v, 5));
    SetCompoundArg(v, 5, left.head);
}
