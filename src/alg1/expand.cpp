// Level-1 expansion: where clauses, sums, products, quotients, powers,
// numbers, i, function calls and symbols with their indices; the entry
// points and their pipelines; the statements of the level-1 form.
#include "alg1/alg1.h"
#include "alg1/monomial.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

int alg1_recurse_level = 0;
Term DefaultIndex = 0;
int allow_dfdfc = 0;
Term fromdfdfc = 0;
int alg1_check_brst = 0;
RUN_STATE(alg1_recurse_level, DefaultIndex, allow_dfdfc, fromdfdfc, alg1_check_brst);


void alg1_fail()
{
    throw Alg1Exit{};
}

// ---- shared helpers ------------------------------------------------------------

void Alg1List::add(Term x)
{
    if (head == 0) {
        head = tail = AppendFirst(0, x);
    } else {
        InsertList(tail, x);
        tail = ListTail(tail);
    }
}

void Alg1List::append(Term l)
{
    if (l == 0)
        return;
    if (head == 0)
        head = l;
    else
        ConcatList(tail, l);  // tail is the last cell: no walk
    tail = l;
    while (ListTail(tail))
        tail = ListTail(tail);
}

namespace {

int clamp_int(long long v)
{
    // NewInteger reports a value outside its range; keep such a value outside.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

long long gcd_ll(long long a, long long b)
{
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    if (a == 0 || b == 0) return 1;
    while (b) {
        long long r = a % b;
        a = b;
        b = r;
    }
    return a;
}

}  // namespace

Term alg1_mterm(long long num, long long den, Term factors, Term denfactors)
{
    Term m = MakeCompound(A_MTERM, 4);
    SetCompoundArg(m, 1, NewInteger(clamp_int(num)));
    SetCompoundArg(m, 2, NewInteger(clamp_int(den)));
    SetCompoundArg(m, 3, factors);
    SetCompoundArg(m, 4, denfactors);
    return m;
}

// (x/|r|) i^[r<0] * (y/|s|) i^[s<0]: i*i = -1 goes to the numerator, a
// single i stays as the sign of the denominator.
void alg1_coef(long long x, long long r, long long y, long long s, long long* num, long long* den)
{
    long long p = x * y;
    long long q = r * s;
    if (q < 0) q = -q;
    // Over 1 (the most common case) there is nothing to cancel.
    long long g = q == 1 ? 1 : gcd_ll(p, q);
    *num = p / g;
    *den = q / g;
    if (r < 0 && s < 0)
        *num = -*num;
    else if ((r < 0) != (s < 0))
        *den = -*den;
}

Term alg1_copy_reset(Term indices)
{
    Term c = CopyTerm(indices);
    for (Term l = c; l; l = ListTail(l))
        SetCompoundArg(ListFirst(l), 2, 0);
    return c;
}

void alg1_term_msg(const char* before, Term t, const char* after)
{
    std::printf("%s", before);
    WriteTerm(t);
    std::printf("%s", after);
}

namespace {


bool is_op(Term t, Term op, int arity)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == arity;
}

bool is_alg1_expr(Term t) { return is_op(t, A_ALG1, 2); }
bool is_array(Term t) { return is_op(t, A_FBRACET, 1); }

// ++ on entry, -- on every way out, exceptions included.
struct DepthGuard {
    DepthGuard() { ++alg1_recurse_level; }
    ~DepthGuard() { --alg1_recurse_level; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Only the outermost entry catches: nested expansions (array elements,
// delta, function results) leave through it.
template <class Body>
Term alg1_entry(Body body)
{
    DepthGuard depth;
    if (alg1_recurse_level > 1)
        return body();
    try {
        return body();
    } catch (const Alg1Exit&) {
        return 0;  // the terms built so far stay abandoned
    }
}

// ---- where clauses ---------------------------------------------------------------

Term where_args(Term t);

// One `E where W`: every alternative of W (split at ';') defines its items
// as aliases, a copy of E is rewritten, the aliases go again.
Term where_once(Term t)
{
    Term e = ConsumeCompoundArg(t, 1);
    Term alts = OperToList(ConsumeCompoundArg(t, 2), OPR_SECO);
    FreeAtomic(t);
    Term sum = 0;
    for (Term a = alts; a; a = ListTail(a)) {
        Term items = CommaToList(ListFirst(a));
        ChangeList(a, 0);
        Term numbers = 0;
        for (Term l = items; l; l = ListTail(l)) {
            // The alias statement's own checks and messages.
            Term r = InterfSetAlias(MakeCompound1(OPR_ALIAS, ListFirst(l)), 0);
            ChangeList(l, 0);
            if (r)
                numbers = AppendLast(numbers, r);
        }
        FreeAtomic(items);
        Term copy = ProcessAlias(CopyTerm(e));
        if (numbers) {
            RemoveAlias(numbers);
            FreeAtomic(numbers);
        }
        sum = sum ? MakeCompound2(OPR_PLUS, sum, copy) : copy;
    }
    FreeAtomic(alts);
    FreeAtomic(e);
    return sum ? sum : NewInteger(0);
}

void where_in_args(Term t, int from, int to)
{
    for (int i = from; i <= to; ++i)
        SetCompoundArg(t, i, WheredTerm(ConsumeCompoundArg(t, i)));
}

// The links of a chain of one operator (a long sum) are walked in loops,
// in the order nested calls would take them: a chain nested in first
// arguments from its innermost link out, one nested in last arguments
// from its outermost link in.
Term where_args(Term t)
{
    if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            ChangeList(l, WheredTerm(ListFirst(l)));
        return t;
    }
    if (!is_compound(t))
        return t;
    Term link = OperChainArg(t);
    if (link && link == CompoundArg1(t)) {
        std::vector<Term> links{t};
        for (Term x = link; x; x = link == CompoundArg1(x) ? link : 0) {
            links.push_back(x);
            link = OperChainArg(x);
        }
        where_in_args(links.back(), 1, CompoundArity(links.back()));
        for (auto r = links.rbegin() + 1; r != links.rend(); ++r)
            where_in_args(*r, 2, CompoundArity(*r));
        return t;
    }
    for (Term x = t;;) {
        int n = CompoundArity(x);
        link = OperChainArg(x);
        if (!link || link != CompoundArgN(x, n)) {
            where_in_args(x, 1, n);
            return t;
        }
        where_in_args(x, 1, n - 1);
        x = link;
    }
}

}  // namespace

Term WheredTerm(Term t)
{
    while (is_op(t, OPR_WHERE, 2))
        t = where_once(t);
    return where_args(t);
}

// ---- indices written on a symbol -----------------------------------------------

namespace {

// X^a^b, X_a_b or mixed: *x = X, *list = [a, b]. Each index must be an atom
// or an Integer; otherwise the (uncounted) semantic error and false.
bool split_indices(Term t, Term* x, Term* list)
{
    *x = ConsumeCompoundArg(t, 1);
    Alg1List l;
    Term rest = t;  // rest's second argument is the next index or chain
    for (;;) {
        Term i = CompoundArg2(rest);
        Term idx = i;
        bool more = (is_op(i, OPR_CARET, 2) || is_op(i, OPR_USCORE, 2));
        if (more)
            idx = CompoundArg1(i);
        if (!is_atom(idx) && !is_integer(idx)) {
            PrintInputPrefix();
            alg1_term_msg("Semantic error: '", idx, "' is not appropriate index.\n");
            FreeAtomic(t);
            RemoveList(l.head);
            *list = 0;
            return false;
        }
        l.add(idx);
        if (!more)
            break;
        rest = i;
    }
    FreeAtomic(t);  // only atoms and Integers are left in the chain
    *list = l.head;
    return true;
}

bool is_index_op(Term t) { return is_op(t, OPR_CARET, 2) || is_op(t, OPR_USCORE, 2); }

}  // namespace

Term SplitIndices(Term t, Term* list)
{
    *list = 0;
    if (!is_index_op(t))
        return t;
    Term x;
    if (split_indices(t, &x, list))
        return x;
    FreeAtomic(x);
    if (alg1_recurse_level > 0)
        alg1_fail();
    return 0;
}

// ---- monomial products -------------------------------------------------------------

namespace {

// A copy of a factor; a factor KIND(INDICES, OBJECT) is copied directly.
Term copy_factor(Term x)
{
    return is_compound(x) && CompoundArity(x) == 2
               ? MakeCompound2(CompoundName(x), CopyTerm(CompoundArg1(x)), CopyTerm(CompoundArg2(x)))
               : CopyTerm(x);
}

// Copies of a's elements, then of b's, in one new List: what
// ConcatList(CopyTerm(a), CopyTerm(b)) gives, without walking the first
// copy again.
Term copy_two_lists(Term a, Term b)
{
    Term head = 0;
    ListCell* last = nullptr;
    for (Term src : {a, b})
        for (Term l = src; l; l = ListTail(l)) {
            Term cell = AppendFirst(0, copy_factor(ListFirst(l)));
            if (last)
                last->w1 = cell;
            else
                head = cell;
            last = list_cell(cell);
        }
    return head;
}

}  // namespace

Term mterm_product(Term m1, Term m2)
{
    long long num, den;
    alg1_coef(mnum(m1), mden(m1), mnum(m2), mden(m2), &num, &den);
    Term f = copy_two_lists(mfactors(m1), mfactors(m2));
    Term d = copy_two_lists(mdens(m1), mdens(m2));
    return alg1_mterm(num, den, f, d);
}

namespace {

// ---- like terms of a polynomial in commuting symbols --------------------------------
//
// A Lagrangian term that is a polynomial in parameters and in commuting
// fields without indices (a scalar potential, say) is expanded with its
// like terms collected at every product, as f1*f2 and f2*f1 are the same
// monomial for everything that follows: each collected monomial is the
// first of its kind in the ordered expansion, with the coefficients of all
// of them summed, and stands for `multiplicity` monomials of that
// expansion. (f1+...+f40)**4 then builds 123,410 monomials instead of
// 2,560,000.

// Monomial handle -> multiplicity, open addressing with linear probing;
// an erased slot's followers move back so that no probe needs markers.
// Every monomial of a large collected expansion is looked up, set and
// erased here once or more: node-based maps spent more than the products.
class MultiplicityMap {
public:
    bool empty() const { return used_ == 0; }
    std::size_t size() const { return used_; }
    void clear()
    {
        std::vector<Slot>().swap(slots_);
        used_ = 0;
    }
    void reserve(std::size_t n)
    {
        if (2 * n > slots_.size())
            rehash(2 * n);
    }
    // The multiplicity of m, or null when it stands for one monomial.
    const long long* find(Term m) const
    {
        if (used_ == 0)
            return nullptr;
        for (std::size_t i = home(m);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.key == m)
                return &s.value;
            if (s.key == 0)
                return nullptr;
        }
    }
    void set(Term m, long long n)
    {
        if (2 * (used_ + 1) > slots_.size())
            rehash(2 * (used_ + 1));
        for (std::size_t i = home(m);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.key == m) {
                s.value = n;
                return;
            }
            if (s.key == 0) {
                s = {m, n};
                ++used_;
                return;
            }
        }
    }
    // Removes m; its multiplicity in *n when there was one.
    bool take(Term m, long long* n = nullptr)
    {
        if (used_ == 0)
            return false;
        std::size_t i = home(m);
        while (slots_[i].key != m) {
            if (slots_[i].key == 0)
                return false;
            i = (i + 1) & mask();
        }
        if (n)
            *n = slots_[i].value;
        --used_;
        // Backward shift: a follower moves into the hole unless its home
        // lies cyclically in (hole, follower].
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            Term k = slots_[j].key;
            if (k == 0)
                break;
            std::size_t h = home(k);
            bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays)
                continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{};
        return true;
    }

private:
    struct Slot {
        Term key = 0;  // 0: free (no monomial has handle 0)
        long long value = 0;
    };
    std::vector<Slot> slots_;
    std::size_t used_ = 0;

    std::size_t mask() const { return slots_.size() - 1; }
    // Handles of monomials made one after the other lie close together,
    // and are looked up in that order: kept close in the table too, a
    // look-up mostly finds its slot in a cache line just read.
    std::size_t home(Term m) const
    {
        std::uint32_t u = static_cast<std::uint32_t>(m);
        return static_cast<std::size_t>(u ^ (u >> 17)) & mask();
    }
    void rehash(std::size_t at_least)
    {
        std::size_t n = 64;
        while (n < at_least)
            n *= 2;
        std::vector<Slot> old(n);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.key)
                for (std::size_t i = home(s.key);; i = (i + 1) & mask())
                    if (slots_[i].key == 0) {
                        slots_[i] = s;
                        break;
                    }
    }
};

bool collect_like = false;
MultiplicityMap multiplicity;  // only the monomials standing for more than one
RUN_STATE(collect_like, multiplicity);

// A class summed to zero or to a coefficient out of the Integers' range:
// the term is expanded again without collecting, so that the steps after
// the expansion see the monomials as they are.
struct CollectAbort {};

long long multiplicity_of(Term m)
{
    const long long* n = multiplicity.find(m);
    return n ? *n : 1;
}

void forget_multiplicities(Term l)
{
    if (multiplicity.empty())
        return;
    for (; l; l = ListTail(l))
        multiplicity.take(ListFirst(l));
}

// The kinds of a list of collected monomials, written one after the
// other into `words`: the i flag, the factors' objects sorted, a
// separator, the denominator's objects sorted; `at` has each kind's start
// and, last, the end; `sep` each kind's separator.
struct Kinds {
    std::vector<Term> words;
    std::vector<std::size_t> at, sep;
};

void monomial_kinds(const std::vector<Term>& ms, Kinds& k)
{
    k.words.clear();
    k.at.clear();
    k.sep.clear();
    for (Term m : ms) {
        k.at.push_back(k.words.size());
        k.words.push_back(mden(m) < 0 ? 1 : 0);
        std::size_t start = k.words.size();
        for (Term l = mfactors(m); l; l = ListTail(l))
            k.words.push_back(CompoundArg2(ListFirst(l)));
        std::sort(k.words.begin() + static_cast<std::ptrdiff_t>(start), k.words.end());
        k.sep.push_back(k.words.size());
        k.words.push_back(0);
        start = k.words.size();
        for (Term l = mdens(m); l; l = ListTail(l))
            k.words.push_back(CompoundArg2(ListFirst(l)));
        std::sort(k.words.begin() + static_cast<std::ptrdiff_t>(start), k.words.end());
    }
    k.at.push_back(k.words.size());
}

std::uint64_t hash_kind(const Term* w, std::size_t n)
{
    // Two words at a time.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    std::size_t k = 0;
    for (; k + 1 < n; k += 2) {
        h ^= static_cast<std::uint32_t>(w[k]) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(w[k + 1])) << 32;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    if (k < n) {
        h ^= static_cast<std::uint32_t>(w[k]);
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    return h;
}

// The key of a*b from the keys [a, a_end) and [b, b_end), their
// separators at sep_a and sep_b: both parts merged.
void product_key(const Term* a, const Term* sep_a, const Term* a_end, const Term* b, const Term* sep_b, const Term* b_end,
                 std::vector<Term>& out)
{
    // Each key holds a flag and a separator: the product has one of each.
    out.resize(static_cast<std::size_t>((a_end - a) + (b_end - b) - 2));
    Term* w = out.data();
    *w++ = a[0] ^ b[0];
    w = std::merge(a + 1, sep_a, b + 1, sep_b, w);
    *w++ = 0;
    std::merge(sep_a + 1, a_end, sep_b + 1, b_end, w);
}

// The kinds of a product met so far, found by their keys: an open-addressing
// table of kind numbers, the keys kept one after the other in one array.
// (f1+...+f40)**4 meets 459,200 products of 123,410 kinds in its last step.
class KindTable {
public:
    explicit KindTable(std::size_t expected)
    {
        std::size_t n = 64;
        while (n < 2 * expected)
            n *= 2;
        slots_.assign(n, kEmpty);
        at_.reserve(expected);
    }
    // The number of the kind with this key; a new one (the next number)
    // when there is none, *fresh then set.
    std::size_t find_or_add(const std::vector<Term>& key, bool* fresh)
    {
        std::uint32_t h = static_cast<std::uint32_t>(hash_kind(key.data(), key.size()));
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            std::uint64_t s = slots_[i];
            if (s == kEmpty) {
                *fresh = true;
                auto k = static_cast<std::uint32_t>(at_.size());
                slots_[i] = (static_cast<std::uint64_t>(h) << 32) | k;
                at_.push_back(static_cast<std::uint32_t>(words_.size()));
                // Keys of one product are about as long as each other.
                if (words_.empty())
                    words_.reserve(at_.capacity() * key.size());
                words_.insert(words_.end(), key.begin(), key.end());
                if (2 * at_.size() > slots_.size())
                    grow();
                return k;
            }
            auto k = static_cast<std::uint32_t>(s);
            if (static_cast<std::uint32_t>(s >> 32) == h && length(k) == key.size() &&
                std::equal(key.begin(), key.end(), words_.begin() + static_cast<std::ptrdiff_t>(at_[k]))) {
                *fresh = false;
                return k;
            }
        }
    }

private:
    // A slot holds a kind's hash (high half) beside its number: a probe
    // that meets another kind mostly reads nothing else.
    static constexpr std::uint64_t kEmpty = ~0ull;
    std::vector<std::uint64_t> slots_;
    std::vector<std::uint32_t> at_;
    std::vector<Term> words_;

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t length(std::size_t k) const
    {
        return (k + 1 < at_.size() ? at_[k + 1] : words_.size()) - at_[k];
    }
    void grow()
    {
        std::vector<std::uint64_t> old(2 * slots_.size(), kEmpty);
        old.swap(slots_);
        for (std::uint64_t s : old)
            if (s != kEmpty)
                for (std::size_t i = (s >> 32) & mask();; i = (i + 1) & mask())
                    if (slots_[i] == kEmpty) {
                        slots_[i] = s;
                        break;
                    }
    }
};

// Copies of the elements of src in a new List ending in `rest`, as
// copy_two_lists copies them.
Term copies_before(Term src, Term rest)
{
    Term head = rest;
    ListCell* last = nullptr;
    for (Term l = src; l; l = ListTail(l)) {
        Term cell = AppendFirst(rest, copy_factor(ListFirst(l)));
        if (last)
            last->w1 = cell;
        else
            head = cell;
        last = list_cell(cell);
    }
    return head;
}

// l1 * l2 where one of them holds a single monomial and no two products
// are alike (lam times a collected power, say): each monomial of the
// other list becomes its product in place, with the single one's factors
// copied before (single_first) or after its own, as mterm_product orders
// them. The list and its handles stay, and so do their multiplicities
// unless the single monomial has one too.
Alg1List times_single(Term l1, Term l2, bool single_first)
{
    Term one = ListFirst(single_first ? l1 : l2);
    Term many = single_first ? l2 : l1;
    long long c1 = multiplicity_of(one);
    Alg1List out;
    for (Term l = many; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        long long num, den;
        if (single_first) {
            alg1_coef(mnum(one), mden(one), mnum(m), mden(m), &num, &den);
            SetCompoundArg(m, 3, copies_before(mfactors(one), mfactors(m)));
            SetCompoundArg(m, 4, copies_before(mdens(one), mdens(m)));
        } else {
            alg1_coef(mnum(m), mden(m), mnum(one), mden(one), &num, &den);
            SetCompoundArg(m, 3, ConcatList(mfactors(m), copies_before(mfactors(one), 0)));
            SetCompoundArg(m, 4, ConcatList(mdens(m), copies_before(mdens(one), 0)));
        }
        SetCompoundArg(m, 1, NewInteger(static_cast<int>(num)));
        SetCompoundArg(m, 2, NewInteger(static_cast<int>(den)));
        if (c1 > 1)
            multiplicity.set(m, c1 * multiplicity_of(m));
        out.tail = l;
    }
    out.head = many;
    multiplicity.take(one);
    FreeAtomic(single_first ? l1 : l2);
    return out;
}

// Whether the monomials ms are of different kinds for certain: a hash of
// each kind (its i flag, and the objects of its factors and of its
// denominator, each part as a multiset) differs from all the others'. Two
// hashes alike say nothing: the caller then compares the kinds themselves.
bool kinds_apart(const std::vector<Term>& ms)
{
    auto mix = [](std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ULL;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    };
    std::size_t n = 64;
    while (n < 2 * ms.size())
        n *= 2;
    std::vector<std::uint64_t> seen(n, 0);
    for (Term m : ms) {
        std::uint64_t h = mden(m) < 0 ? 0x5851F42D4C957F2DULL : 0;
        for (Term l = mfactors(m); l; l = ListTail(l))
            h += mix(static_cast<std::uint32_t>(CompoundArg2(ListFirst(l))));
        for (Term l = mdens(m); l; l = ListTail(l))
            h += mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(CompoundArg2(ListFirst(l)))) << 32 | 1);
        if (h == 0)
            h = 1;  // 0 marks a free slot
        for (std::size_t i = static_cast<std::size_t>(h >> 7) & (n - 1);; i = (i + 1) & (n - 1)) {
            if (seen[i] == h)
                return false;
            if (seen[i] == 0) {
                seen[i] = h;
                break;
            }
        }
    }
    return true;
}

Alg1List multiply_collected(Term l1, Term l2)
{
    std::vector<Term> m1, m2;
    std::vector<long long> c1, c2;
    for (Term l = l1; l; l = ListTail(l)) {
        m1.push_back(ListFirst(l));
        c1.push_back(multiplicity_of(m1.back()));
    }
    for (Term l = l2; l; l = ListTail(l)) {
        m2.push_back(ListFirst(l));
        c2.push_back(multiplicity_of(m2.back()));
    }
    constexpr long long kMax = 0x3FFFFFFF;  // the Integers' range
    constexpr long long kMaxCount = 1LL << 40;
    // One monomial times monomials of different kinds: the products are
    // of different kinds too, and nothing is to be collected. Each product
    // is checked as the collecting below checks a kind met first.
    if ((m1.size() == 1 || m2.size() == 1) && kinds_apart(m1.size() == 1 ? m2 : m1)) {
        for (std::size_t a = 0; a < m1.size(); ++a)
            for (std::size_t b = 0; b < m2.size(); ++b) {
                long long num, den;
                alg1_coef(mnum(m1[a]), mden(m1[a]), mnum(m2[b]), mden(m2[b]), &num, &den);
                if (den < 0)
                    den = -den;
                if (static_cast<__int128>(c1[a]) * c2[b] > kMaxCount)
                    throw CollectAbort{};
                if (num > kMax || num < -kMax || den > kMax)
                    throw CollectAbort{};
            }
        return times_single(l1, l2, m1.size() == 1);
    }
    Kinds k1, k2;
    monomial_kinds(m1, k1);
    monomial_kinds(m2, k2);
    struct Kind {
        std::size_t a, b;    // the first product of this kind
        long long num, den;  // the coefficients summed, den > 0
        long long count;
    };
    std::vector<Kind> kinds;
    // About as many kinds as the larger factor's monomials times a few.
    std::size_t expected = std::min(m1.size() * m2.size(), 4 * std::max(m1.size(), m2.size()) + 16);
    KindTable index(expected);
    kinds.reserve(expected);
    std::vector<Term> key;
    // The second factor's coefficients, read once rather than at every product.
    std::vector<long long> n2(m2.size()), d2(m2.size());
    for (std::size_t b = 0; b < m2.size(); ++b) {
        n2[b] = mnum(m2[b]);
        d2[b] = mden(m2[b]);
    }
    for (std::size_t a = 0; a < m1.size(); ++a) {
        const Term* ka = k1.words.data() + k1.at[a];
        const Term* ka_end = k1.words.data() + k1.at[a + 1];
        const Term* ka_sep = k1.words.data() + k1.sep[a];
        long long na = mnum(m1[a]), da = mden(m1[a]);
        for (std::size_t b = 0; b < m2.size(); ++b) {
            long long num, den;
            long long nb = n2[b], db = d2[b];
            if ((da == 1 || da == -1) && (db == 1 || db == -1)) {
                // What alg1_coef gives over 1; i*i turns the sign.
                num = da < 0 && db < 0 ? -(na * nb) : na * nb;
                den = 1;
            } else {
                alg1_coef(na, da, nb, db, &num, &den);
                if (den < 0)
                    den = -den;
            }
            const Term* kb = k2.words.data();
            product_key(ka, ka_sep, ka_end, kb + k2.at[b], kb + k2.sep[b], kb + k2.at[b + 1], key);
            bool fresh;
            std::size_t kind = index.find_or_add(key, &fresh);
            // The ordered monomials a kind stands for stay far below what
            // an ordered expansion could ever list.
            __int128 wide = static_cast<__int128>(c1[a]) * c2[b];
            if (wide > kMaxCount)
                throw CollectAbort{};
            long long count = static_cast<long long>(wide);
            if (fresh) {
                if (num > kMax || num < -kMax || den > kMax)
                    throw CollectAbort{};
                kinds.push_back({a, b, num, den, count});
                continue;
            }
            Kind& k = kinds[kind];
            if (k.den == 1 && den == 1) {
                // Integers: a sum of two in range needs no reduction.
                long long n = k.num + num;
                if (n == 0 || n > kMax || n < -kMax)
                    throw CollectAbort{};
                k.num = n;
                k.count += count;
                if (k.count > kMaxCount)
                    throw CollectAbort{};
                continue;
            }
            __int128 n = static_cast<__int128>(k.num) * den + static_cast<__int128>(num) * k.den;
            __int128 d = static_cast<__int128>(k.den) * den;
            if (n == 0)
                throw CollectAbort{};
            __int128 x = n < 0 ? -n : n, y = d;
            while (y) {
                __int128 r = x % y;
                x = y;
                y = r;
            }
            n /= x;
            d /= x;
            if (n > kMax || n < -kMax || d > kMax)
                throw CollectAbort{};
            k.num = static_cast<long long>(n);
            k.den = static_cast<long long>(d);
            k.count += count;
            if (k.count > kMaxCount)
                throw CollectAbort{};
        }
    }
    if (kinds.size() == m1.size() * m2.size() && (m1.size() == 1 || m2.size() == 1))
        return times_single(l1, l2, m1.size() == 1);
    Alg1List out;
    multiplicity.reserve(multiplicity.size() + kinds.size());
    for (const Kind& k : kinds) {
        Term m = mterm_product(m1[k.a], m2[k.b]);
        bool i = mden(m) < 0;
        SetCompoundArg(m, 1, NewInteger(static_cast<int>(k.num)));
        SetCompoundArg(m, 2, NewInteger(static_cast<int>(i ? -k.den : k.den)));
        if (k.count > 1)
            multiplicity.set(m, k.count);
        out.add(m);
    }
    forget_multiplicities(l1);
    forget_multiplicities(l2);
    FreeAtomic(l1);
    FreeAtomic(l2);
    return out;
}

// A copy of a collected list keeps the multiplicities.
Term copy_collected(Term l)
{
    Term c = CopyTerm(l);
    if (collect_like && !multiplicity.empty())
        for (Term a = l, b = c; a; a = ListTail(a), b = ListTail(b)) {
            if (const long long* n = multiplicity.find(ListFirst(a)))
                multiplicity.set(ListFirst(b), *n);
        }
    return c;
}

// Factor kinds that the steps after index assignment act on. A list
// without them passes those steps unchanged, and the monomial removal,
// which only drops monomials, then needs one pass instead of several: a
// power of a long sum gives millions of monomials, and each pass over
// them costs as much as the expansion itself.
struct FactorKinds {
    bool alg1 = false, let = false, wild = false, delta = false;
    bool indices = false;        // a factor with an index list: SetInd1 has labels to set
    bool infinitesimal = false;  // an infinitesimal parameter, in the factors or denominators
    int legs = 0;                // the most fields of one monomial
};

// Whether a parameter has an A_INFINITESIMAL property, remembered per
// atom while no property changes.
AtomCache<bool> infinitesimal_parameters;
RUN_STATE(infinitesimal_parameters);

bool infinitesimal_parameter(Term p)
{
    return infinitesimal_parameters.get(p, [](Term a) { return GetAtomProperty(a, A_INFINITESIMAL) != 0; });
}

FactorKinds factor_kinds(Term monomials)
{
    FactorKinds k;
    auto note = [&k](Term f, bool in_factors) {
        Term kind = CompoundName(f);
        if (kind == OPR_PARAMETER) {
            if (infinitesimal_parameter(CompoundArg2(f)))
                k.infinitesimal = true;
        } else if (kind == A_ALG1) {
            k.alg1 = true;
        } else if (kind == OPR_LET) {
            k.let = true;
        } else if (kind == OPR_WILD) {
            k.wild = true;
        } else if (in_factors && kind == OPR_SPECIAL && CompoundArg2(f) == A_DELTA) {
            k.delta = true;
        }
        if (in_factors && CompoundArg1(f) != 0)
            k.indices = true;
    };
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        int legs = 0;
        for (Term f = mfactors(m); f; f = ListTail(f)) {
            Term x = ListFirst(f);
            note(x, true);
            if (CompoundName(x) == OPR_FIELD && CompoundArg2(x) != A_VEV)
                ++legs;
        }
        k.legs = std::max(k.legs, legs);
        for (Term f = mdens(m); f; f = ListTail(f))
            note(ListFirst(f), false);
    }
    return k;
}

// a1l_rem_inf keeps every monomial of such a list: none has too many
// legs, an array that is a zero or an order in an infinitesimal.
bool all_kept(const FactorKinds& k)
{
    return !k.wild && !k.infinitesimal && infi_order >= 0 && (opMaxiLegs == 0 || k.legs <= opMaxiLegs);
}

// The kinds of the last long product of the ordered expansion, found from
// the kinds of its two factors: the pass over its millions of monomials is
// spared while that list is the whole expansion, untouched (no cell taken
// or returned since, nothing appended).
struct KnownKinds {
    Term head = 0, tail = 0;
    int compo_tall = 0, compo_tfree = 0, lists_allocs = 0, lists_free = 0;
    FactorKinds kinds;
};
KnownKinds known_kinds;
RUN_STATE(known_kinds);

bool store_untouched(const KnownKinds& k)
{
    return k.compo_tall == COMPO_tall && k.compo_tfree == COMPO_tfree && k.lists_allocs == LISTS_allocs &&
           k.lists_free == LISTS_free;
}

FactorKinds kinds_of(Term monomials)
{
    const KnownKinds& k = known_kinds;
    if (monomials != 0 && monomials == k.head && ListTail(k.tail) == 0 && store_untouched(k))
        return k.kinds;
    return factor_kinds(monomials);
}

Alg1List multiply(Term l1, Term l2)
{
    if (collect_like)
        return multiply_collected(l1, l2);
    // Every product has the factors of both: the kinds of the product list
    // are those of both lists, and its most legs the sum of theirs.
    long long n1 = ListLength(l1), n2 = ListLength(l2);
    bool note = n1 * n2 >= 4096 && n1 * n2 >= 4 * (n1 + n2);
    FactorKinds k;
    if (note) {
        FactorKinds k1 = kinds_of(l1), k2 = kinds_of(l2);
        k.alg1 = k1.alg1 || k2.alg1;
        k.let = k1.let || k2.let;
        k.wild = k1.wild || k2.wild;
        k.delta = k1.delta || k2.delta;
        k.indices = k1.indices || k2.indices;
        k.infinitesimal = k1.infinitesimal || k2.infinitesimal;
        k.legs = k1.legs + k2.legs;
    }
    Alg1List out;
    for (Term a = l1; a; a = ListTail(a))
        for (Term b = l2; b; b = ListTail(b))
            out.add(mterm_product(ListFirst(a), ListFirst(b)));
    FreeAtomic(l1);
    FreeAtomic(l2);
    if (note)
        known_kinds = {out.head, out.tail, COMPO_tall, COMPO_tfree, LISTS_allocs, LISTS_free, k};
    return out;
}

}  // namespace

Term multiply_l(Term l1, Term l2)
{
    return multiply(l1, l2).head;
}

Term mult_no(Term l, int k)
{
    for (Term p = l; p; p = ListTail(p)) {
        Term m = ListFirst(p);
        SetCompoundArg(m, 1, NewInteger(clamp_int(static_cast<long long>(mnum(m)) * k)));
    }
    return l;
}

// ---- symbols, arrays and embedded expressions ----------------------------------------

namespace {

// Representation r matches an entry e of DefaultIndex: same functor, and
// r's first argument is e's first or second. The same rule chooses the
// indices that stay open, so the count always agrees with the choice.
bool matches_default(Term r, Term e)
{
    if (!is_compound(r) || !is_compound(e) || CompoundFunctor(r) != CompoundFunctor(e))
        return false;
    Term a = CompoundArg1(r);
    if (EqualTerms(a, CompoundArg1(e)))
        return true;
    return CompoundArity(e) >= 2 && EqualTerms(a, CompoundArg2(e));
}

bool matches_first_h(Term index, int h)
{
    int k = 0;
    for (Term d = DefaultIndex; d && k < h; d = ListTail(d), ++k)
        if (matches_default(CompoundArg1(index), ListFirst(d)))
            return true;
    return false;
}

void cannot_set(Term written, Term x)
{
    ErrorInfo(5101);
    alg1_term_msg(" can not set indices ", written, " to '");
    if (is_atom(x))
        std::printf("%s", AtomValue(x));
    else
        WriteTerm(x);
    std::printf("'.\n");
    alg1_fail();
}

// The written indices go to the object's index elements (labels 0 there).
void assign_written(Term indices, Term written, Term x)
{
    int o = ListLength(indices);
    int w = ListLength(written);
    if (o == 0 || w == 0)
        return;
    if (w > o)
        cannot_set(written, x);
    int h = 0;
    if (w < o) {
        int n = ListLength(DefaultIndex);
        for (int k = 1; k <= n && h == 0; ++k) {
            int remaining = 0;
            for (Term l = indices; l; l = ListTail(l))
                if (!matches_first_h(ListFirst(l), k))
                    ++remaining;
            if (remaining == w)
                h = k;
        }
        if (h == 0)
            cannot_set(written, x);
    }
    Term wl = written;
    for (Term l = indices; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (h && matches_first_h(e, h))
            continue;  // omitted: filled in by contraction
        SetCompoundArg(e, 2, ListFirst(wl));
        wl = ListTail(wl);
    }
}

}  // namespace

Term AtomicTo1(Term x, Term written)
{
    Term kind = 0, object = x, indices = 0;
    if (is_alg1_expr(x)) {
        kind = A_ALG1;
        indices = alg1_copy_reset(CompoundArg2(x));
    } else if (is_array(x)) {
        kind = OPR_WILD;
        object = alg1_mk_wild(x, &indices, &written);
    } else {
        Term li = 0;
        if (is_let(x, &li)) {
            kind = OPR_LET;
        } else if (is_atom(x) && is_parameter(x)) {
            kind = OPR_PARAMETER;
            li = 0;
        } else if (is_atom(x) && is_particle(x, &li)) {
            kind = OPR_FIELD;
        } else if (is_atom(x) && is_special(x, &li)) {
            kind = OPR_SPECIAL;
        } else {
            ErrorInfo(5102);
            if (is_atom(x)) {
                std::printf(" '%s' undefined object.\n", AtomValue(x));
            } else {
                alg1_term_msg(" '", x, "' undefined object.\n");
            }
            alg1_fail();
        }
        indices = alg1_copy_reset(li);
    }
    assign_written(indices, written, x);
    RemoveList(written);
    if (kind == OPR_WILD)
        FreeAtomic(x);  // the elements are expanded: the written array goes
    Term factor = MakeCompound2(kind, indices, object);
    return MakeList1(alg1_mterm(1, 1, MakeList1(factor), 0));
}

// ---- the expansion -----------------------------------------------------------------

namespace {

Alg1List expand(Term t);

Alg1List single(Term m)
{
    Alg1List l;
    l.add(m);
    return l;
}

void negate(Term l)
{
    for (; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        SetCompoundArg(m, 1, NewInteger(-mnum(m)));
    }
}

Alg1List from_list(Term l)
{
    Alg1List r;
    r.append(l);
    return r;
}

[[noreturn]] void bad_expression(Term t)
{
    ErrorInfo(5103);
    alg1_term_msg("bad expression ", t, "\n");
    alg1_fail();
}

// 1 +- gamma5 as a chirality projector (option SetGammaPM). The projector
// takes gamma5's indices: without a declared gamma5 the sum is expanded as
// written, and gamma5 is reported like any undeclared name.
bool is_gamma5(Term g)
{
    return is_atom(g) && (g == A_GAMMA5 || GetAtomProperty(g, A_GAMMA5) != 0) &&
           GetAtomProperty(A_GAMMA5, PROP_INDEX) != 0;
}

Alg1List projector(Term t)
{
    Term proj = CompoundName(t) == OPR_PLUS ? A_GAMMAP : A_GAMMAM;
    FreeAtomic(t);
    Term f = MakeCompound2(OPR_SPECIAL, CopyTerm(GetAtomProperty(A_GAMMA5, PROP_INDEX)), proj);
    return single(alg1_mterm(2, 1, MakeList1(f), 0));
}

// 1/m: the reciprocal coefficient, with 1/i = -i, and the two factor
// lists exchanged.
void invert(Term m)
{
    long long x = mnum(m), r = mden(m);
    long long ar = r < 0 ? -r : r, ax = x < 0 ? -x : x;
    long long sx = x < 0 ? -1 : 1, si = r < 0 ? -1 : 1;
    SetCompoundArg(m, 1, NewInteger(clamp_int(ar * sx * si)));
    SetCompoundArg(m, 2, NewInteger(clamp_int(ax * si)));
    Term f = ConsumeCompoundArg(m, 3);
    SetCompoundArg(m, 3, ConsumeCompoundArg(m, 4));
    SetCompoundArg(m, 4, f);
}

Alg1List call_function(Term x, Term ind)
{
    Term shown = CopyTerm(x);
    Term r = CallFunction(x, static_cast<int>(ind));
    if (r == 0) {
        RemoveList(ind);
        bad_expression(shown);
    }
    FreeAtomic(shown);
    // A symbol or a level-1 expression returned without the written
    // indices takes them, so delta(3)^a^b and anti(e)^a keep their names.
    if (ind && (is_atom(r) || is_alg1_expr(r)))
        r = il_to_caret(r, ind);
    else
        RemoveList(ind);
    return expand(r);
}

Alg1List expand(Term t)
{
    Term x = t, ind = 0;
    if (is_index_op(t)) {
        if (!split_indices(t, &x, &ind))
            alg1_fail();
    }
    if (is_function(x, nullptr))
        return call_function(x, ind);
    if (is_float(x)) {
        ErrorInfo(5104);
        std::printf(" illegal use of floating point number %f.\n", FloatValue(x));
        alg1_fail();
    }
    if (is_integer(x)) {
        int k = IntegerValue(x);
        if (k == 0) {
            RemoveList(ind);
            return {};
        }
        if (ind) {
            ErrorInfo(5105);
            std::printf("Integer can't have indices.\n");
            alg1_fail();
        }
        return single(alg1_mterm(k, 1, 0, 0));
    }
    if (x == A_I) {
        RemoveList(ind);
        return single(alg1_mterm(1, -1, 0, 0));
    }
    if (is_atom(x) || is_array(x) || is_alg1_expr(x))
        return from_list(AtomicTo1(x, ind));
    if (ind) {
        ErrorInfo(5106);
        alg1_term_msg(" bad indices ", ind, " in expression.\n");
        alg1_fail();
    }
    if (opSetGpm && (is_op(x, OPR_PLUS, 2) || is_op(x, OPR_MINUS, 2)) && is_integer(CompoundArg1(x)) &&
        IntegerValue(CompoundArg1(x)) == 1 && is_gamma5(CompoundArg2(x)))
        return projector(x);

    if (is_op(x, OPR_PLUS, 2) || is_op(x, OPR_MINUS, 2)) {
        // A long sum is a chain nested in its first arguments: its terms
        // are taken off in a loop and expanded from the first on, as
        // nested calls would expand them.
        std::vector<std::pair<Term, bool>> terms;  // later terms, last first; true: subtracted
        do {
            bool minus = CompoundName(x) == OPR_MINUS;
            Term a = ConsumeCompoundArg(x, 1), b = ConsumeCompoundArg(x, 2);
            FreeAtomic(x);
            terms.emplace_back(b, minus);
            x = a;
        } while (is_op(x, OPR_PLUS, 2) || is_op(x, OPR_MINUS, 2));
        Alg1List la = expand(x);
        for (auto r = terms.rbegin(); r != terms.rend(); ++r) {
            Alg1List lb = expand(r->first);
            if (r->second)
                negate(lb.head);
            if (la.head == 0) {
                la = lb;
            } else if (lb.head) {
                ConcatList(la.tail, lb.head);
                la.tail = lb.tail;
            }
        }
        return la;
    }
    if (is_op(x, OPR_MINUS, 1)) {
        Term a = ConsumeCompoundArg(x, 1);
        FreeAtomic(x);
        Alg1List la = expand(a);
        negate(la.head);
        return la;
    }
    if (is_op(x, OPR_MLT, 2)) {
        // A long product is a chain too, multiplied out from the left.
        std::vector<Term> factors;  // later factors, last first
        do {
            Term a = ConsumeCompoundArg(x, 1), b = ConsumeCompoundArg(x, 2);
            FreeAtomic(x);
            factors.push_back(b);
            x = a;
        } while (is_op(x, OPR_MLT, 2));
        Alg1List la = expand(x);
        for (auto r = factors.rbegin(); r != factors.rend(); ++r) {
            Term lb = expand(*r).head;
            la = multiply(la.head, lb);
        }
        return la;
    }
    if (is_op(x, OPR_DIV, 2)) {
        Term a = ConsumeCompoundArg(x, 1), b = ConsumeCompoundArg(x, 2);
        FreeAtomic(x);
        Term shown = CopyTerm(b);
        Term la = expand(a).head;
        Term lb = expand(b).head;
        if (lb == 0 || ListTail(lb) != 0) {
            ErrorInfo(5107);
            alg1_term_msg(" cannot divide by '", shown, "'.\n");
            alg1_fail();
        }
        FreeAtomic(shown);
        invert(ListFirst(lb));
        return multiply(la, lb);
    }
    if (is_op(x, OPR_POW, 2)) {
        Term n = CompoundArg2(x);
        if (!is_integer(n) || IntegerValue(n) < 1) {
            ErrorInfo(5108);
            alg1_term_msg(" illegal power '", n, "'.\n");
            alg1_fail();
        }
        int k = IntegerValue(n);
        Term a = ConsumeCompoundArg(x, 1);
        FreeAtomic(x);
        Alg1List base = expand(a);
        if (k == 1)
            return base;
        Alg1List acc;
        acc.head = copy_collected(base.head);
        for (int j = 2; j <= k; ++j)
            acc = multiply(acc.head, j == k ? base.head : copy_collected(base.head));
        return acc;
    }
    bad_expression(x);
}

}  // namespace

Term ExpandTerm(Term expr)
{
    return expand(expr).head;
}

// ---- embedded expressions ------------------------------------------------------------

namespace {

void int_algs(Term m, Alg1List& out);

// The embedded alg1 factor at position pos, its free labels mapped onto
// the factor's labels; its inner labels are renamed apart, so that two
// copies of one expression never share a contraction.
void splice_embedded(Term m, int pos, Term factor, Alg1List& out)
{
    // The factor goes with m: its expression is taken, not copied.
    Term expr = ConsumeCompoundArg(factor, 2);
    std::vector<std::pair<Term, Term>> map;
    Term fl = CompoundArg2(expr), il = CompoundArg1(factor);
    for (; fl && il; fl = ListTail(fl), il = ListTail(il))
        map.emplace_back(CompoundArg2(ListFirst(fl)), CompoundArg2(ListFirst(il)));
    alg1_relabel(expr, map, true);
    Term subs = mk_sub1(m, pos, expr);
    FreeAtomic(m);
    for (Term s = subs; s;) {
        Term next = ListTail(s);
        Term one = ListFirst(s);
        ChangeList(s, 0);
        int_algs(one, out);
        s = next;
    }
    FreeAtomic(subs);
}

void invert_embedded(Term m, Term cell, Alg1List& out)
{
    Term factor = ListFirst(cell);
    Term inv = 0;
    inv = alg1_inv_alg(CopyTerm(CompoundArg2(factor)));
    if (inv == 0) {
        ErrorInfo(5110);
        std::printf("polynomial in denominator\n");
        alg1_fail();
    }
    SetCompoundArg(m, 4, CutFromList(mdens(m), cell));
    for (Term l = CompoundArg1(inv); l; l = ListTail(l)) {
        Term im = ListFirst(l);
        long long num, den;
        alg1_coef(mnum(m), mden(m), mnum(im), mden(im), &num, &den);
        Term f = ConcatList(CopyTerm(mfactors(m)), CopyTerm(mfactors(im)));
        Term d = ConcatList(CopyTerm(mdens(im)), CopyTerm(mdens(m)));
        int_algs(alg1_mterm(num, den, f, d), out);
    }
    FreeAtomic(inv);
    FreeAtomic(m);
}

void int_algs(Term m, Alg1List& out)
{
    int pos = 1;
    for (Term l = mfactors(m); l; l = ListTail(l), ++pos)
        if (CompoundName(ListFirst(l)) == A_ALG1) {
            splice_embedded(m, pos, ListFirst(l), out);
            return;
        }
    for (Term l = mdens(m); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == A_ALG1) {
            invert_embedded(m, l, out);
            return;
        }
    out.add(m);
}

}  // namespace

Term SetIntAlgs(Term monomials)
{
    Alg1List out;
    for (Term l = monomials; l; l = ListTail(l)) {
        int_algs(ListFirst(l), out);
        ChangeList(l, 0);
    }
    RemoveList(monomials);
    return out.head;
}

// ---- cancellation, monomial removal, debug print ----------------------------------------

void alg1_cncl(Term m)
{
    for (;;) {
        bool done = true;
        for (Term l = mfactors(m); l && done; l = ListTail(l)) {
            Term f = ListFirst(l);
            Term kind = CompoundName(f);
            if ((kind != OPR_PARAMETER && kind != OPR_LET) || CompoundArg1(f) != 0)
                continue;
            for (Term d = mdens(m); d; d = ListTail(d)) {
                Term g = ListFirst(d);
                if (CompoundName(g) == kind && CompoundArg1(g) == 0 && CompoundArg2(g) == CompoundArg2(f)) {
                    SetCompoundArg(m, 4, CutFromList(mdens(m), d));
                    SetCompoundArg(m, 3, CutFromList(mfactors(m), l));
                    done = false;
                    break;
                }
            }
        }
        if (done)
            return;
    }
}

namespace {

// a1l_rem_legs without its a1l_rem_inf pass.
Term legs_filter(Term monomials)
{
    // Kept monomials stay in their cells; a dropped one goes with its cell.
    Term head = monomials, prev = 0;
    for (Term l = monomials; l;) {
        Term next = ListTail(l);
        Term m = ListFirst(l);
        int legs = 0;
        bool zero = false;
        for (Term f = mfactors(m); f; f = ListTail(f)) {
            Term fc = ListFirst(f);
            if (CompoundName(fc) == OPR_FIELD && CompoundArg2(fc) != A_VEV)
                ++legs;
            // An array factor without elements is a zero of its index structure.
            if (CompoundName(fc) == OPR_WILD && CompoundArg2(fc) == 0)
                zero = true;
        }
        if (zero || (opMaxiLegs != 0 && legs > opMaxiLegs)) {
            ChangeList(l, 0);
            FreeAtomic(m);
            if (prev)
                list_cell(prev)->w1 = next;
            else
                head = next;
            list_cell(l)->w1 = 0;
            RemoveList(l);
        } else {
            prev = l;
        }
        l = next;
    }
    return head;
}

}  // namespace

Term a1l_rem_legs(Term monomials)
{
    return a1l_rem_inf(legs_filter(monomials));
}

void alg1_dump(Term expr)
{
    std::printf("------------------------------------\n");
    if (!is_alg1_expr(expr)) {
        WriteTerm(expr);
        std::printf("\n------------------------------------\n");
        return;
    }
    std::printf("alg1: ");
    WriteTerm(CompoundArg2(expr));
    std::printf("\n");
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        std::printf("mterm %ld/%ld\n", static_cast<long>(mnum(m)), static_cast<long>(mden(m)));
        WriteTerm(mfactors(m));
        std::printf("\t/");
        WriteTerm(mdens(m));
        std::printf("\n");
    }
    std::printf("------------------------------------\n");
}

// ---- the entry points and their pipelines ----------------------------------------------

namespace {

Term remove_monomials(Term expr)
{
    SetCompoundArg(expr, 1, a1l_rem_legs(ConsumeCompoundArg(expr, 1)));
    return expr;
}

// The removal of remove_monomials for monomials without arrays, after
// a1l_rem_inf has run on them already: both are then plain filters, and
// applying them again keeps everything.
Term array_steps(Term expr, Term bindings)
{
    expr = alg1_fix_wild(expr);
    expr = alg1_exp_wild(expr, bindings);
    return alg1_sum_wild(expr);
}

Term expr_to_1(Term e)
{
    e = WheredTerm(e);
    Term m = ExpandTerm(e);
    Term free = 0, bindings = 0;
    // Without index lists SetInd1 has nothing to label, and no free
    // indices or bindings to find; a power of a long sum gives millions of
    // monomials, and each pass over them costs a fifth of the expansion.
    FactorKinds k = kinds_of(m);
    if (k.indices)
        SetInd1(m, &free, &bindings);
    if (k.alg1) {
        m = SetIntAlgs(m);
        k = factor_kinds(m);
    }
    if (k.let) {
        m = SetLets(m);
        k = factor_kinds(m);
    } else if (!all_kept(k)) {
        m = a1l_rem_inf(m);  // SetLets' own removal
    }
    Term expr = MakeCompound2(A_ALG1, m, free);
    // Without deltas, arrays and numeric indices the steps below hand the
    // list back unchanged (the numeric-index step reverses the monomials,
    // arrays or not).
    // Nor does the removal then drop anything more: a1l_rem_inf has
    // dropped the monomials with too many fields, and only arrays hold
    // the zeros it looks for besides.
    if (!k.delta && !k.wild && bindings == 0)
        return expr;
    expr = alg1_fix_delta(expr);
    expr = remove_monomials(expr);
    expr = array_steps(expr, bindings);
    FreeAtomic(bindings);
    return remove_monomials(expr);
}

// dfdfc may collect monomials only while a Lagrangian term is expanded;
// after an error the collected ones are abandoned with the rest.
struct DfdfcWindow {
    DfdfcWindow() { allow_dfdfc = 1; fromdfdfc = 0; }
    ~DfdfcWindow() { allow_dfdfc = 0; }
    DfdfcWindow(const DfdfcWindow&) = delete;
    DfdfcWindow& operator=(const DfdfcWindow&) = delete;
};

Term expand_with_dfdfc(Term e)
{
    DfdfcWindow window;
    return ExpandTerm(e);
}

// An expression whose expansion may collect like terms: numbers, i,
// parameters and declared particles without indices that are not
// Grassmann, under sums, products, integer powers and division by a
// product (its divisor is one monomial whether collected or not).
bool commuting_polynomial(Term t, bool divisor)
{
    if (is_integer(t) || t == A_I)
        return true;
    if (is_atom(t)) {
        Term li = 0;
        if (is_function(t, nullptr) || is_let(t, &li))
            return false;
        if (is_parameter(t))
            return true;
        Term type = is_particle(t, &li);
        return type && is_op(type, OPR_PARTICLE, 8) && li == 0 && !GetAtomProperty(t, A_GRASS);
    }
    if (!is_compound(t))
        return false;
    if (is_op(t, OPR_PLUS, 2) || is_op(t, OPR_MINUS, 2)) {
        // A long sum is a chain nested in its first arguments.
        if (divisor)
            return false;
        for (; is_op(t, OPR_PLUS, 2) || is_op(t, OPR_MINUS, 2); t = CompoundArg1(t))
            if (!commuting_polynomial(CompoundArg2(t), false))
                return false;
        return commuting_polynomial(t, false);
    }
    if (is_op(t, OPR_MINUS, 1))
        return commuting_polynomial(CompoundArg1(t), divisor);
    if (is_op(t, OPR_MLT, 2)) {
        for (; is_op(t, OPR_MLT, 2); t = CompoundArg1(t))
            if (!commuting_polynomial(CompoundArg2(t), divisor))
                return false;
        return commuting_polynomial(t, divisor);
    }
    if (is_op(t, OPR_DIV, 2))
        return commuting_polynomial(CompoundArg1(t), divisor) && commuting_polynomial(CompoundArg2(t), true);
    if (is_op(t, OPR_POW, 2))
        return is_integer(CompoundArg2(t)) && IntegerValue(CompoundArg2(t)) >= 1 &&
               commuting_polynomial(CompoundArg1(t), divisor);
    return false;
}

// The expansion of a Lagrangian term, its like terms collected when that
// is allowed and it is a commuting polynomial.
Term expand_lagrangian(Term e, bool collect)
{
    if (!collect || opSplitCol1 < 0 || alg1_check_brst || !commuting_polynomial(e, false))
        return expand_with_dfdfc(e);
    Term copy = CopyTerm(e);
    multiplicity.clear();
    collect_like = true;
    try {
        Term m = expand_with_dfdfc(e);
        collect_like = false;
        FreeAtomic(copy);
        return m;
    } catch (const CollectAbort&) {
        // The lists built so far stay abandoned, as after an error.
        collect_like = false;
        multiplicity.clear();
        return expand_with_dfdfc(copy);
    } catch (...) {
        collect_like = false;
        multiplicity.clear();
        FreeAtomic(copy);
        throw;
    }
}

Term expr_to_11(Term e, Term* bindings, bool collect)
{
    e = WheredTerm(e);
    Term m = expand_lagrangian(e, collect);
    if (fromdfdfc) {
        m = ConcatList(m, fromdfdfc);
        fromdfdfc = 0;
    }
    Term free = 0;
    SetInd1(m, &free, bindings);
    if (free != 0) {
        ErrorInfo(5111);
        std::printf("non-scalar lagrangian term\n");
        FreeAtomic(free);
        FreeAtomic(m);
        FreeAtomic(*bindings);
        *bindings = 0;
        return 0;
    }
    FactorKinds k = factor_kinds(m);
    // Colour splitting looks for products of two let symbols; without any
    // it hands the list back as it is (but for SplitCol1 = -1, a filter).
    if (k.let || opSplitCol1 < 0) {
        m = alg1_spl_col(m);
        k = factor_kinds(m);
    }
    return k.alg1 ? SetIntAlgs(m) : m;
}

// A single monomial without let symbols, arrays, deltas or derivative
// brackets: let substitution, delta fixing, the array steps and the
// derivative step would each hand it back unchanged. (With more than one
// monomial the array and derivative steps reverse their order.)
bool plain_for_stage2(Term m)
{
    if (m == 0 || ListTail(m) != 0 || alg1_check_brst)
        return false;
    Term mt = ListFirst(m);
    for (Term l = mfactors(mt); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        Term kind = CompoundName(f);
        if (kind == OPR_LET || kind == OPR_WILD)
            return false;
        if (kind == OPR_SPECIAL) {
            Term obj = CompoundArg2(f);
            if (obj == A_DELTA || obj == A_MOMENT_S || obj == A_DERIV_S)
                return false;
        }
    }
    for (Term l = mdens(mt); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == OPR_LET)
            return false;
    return true;
}

Term expr_to_12(Term m, Term bindings)
{
    if (plain_for_stage2(m)) {
        // The steps that can still drop it, in the same order.
        // a1l_rem_inf also drops monomials with too many legs.
        Term expr = MakeCompound2(A_ALG1, a1l_rem_inf(m), 0);
        if (opSplitCol1 == -1)
            expr = alg1_rem_c4(expr);
        return expr;
    }
    m = SetLets(m);
    Term expr = MakeCompound2(A_ALG1, m, 0);
    expr = alg1_fix_delta(expr);
    expr = array_steps(expr, bindings);
    expr = remove_monomials(expr);
    if (alg1_check_brst)
        expr = alg1_proc_brst(expr, A_BRST_TRANSF);
    expr = alg1_derivp(expr);
    if (opSplitCol1 == -1)
        expr = alg1_rem_c4(expr);
    return expr;
}

Term expr_to_1kl(Term e)
{
    e = WheredTerm(e);
    Term m = ExpandTerm(e);
    Term free = 0, bindings = 0;
    SetInd1(m, &free, &bindings);
    FreeAtomic(bindings);
    m = alg1_keep_lets(m);
    m = SetIntAlgs(m);
    for (Term l = m; l; l = ListTail(l))
        for (Term f = mfactors(ListFirst(l)); f; f = ListTail(f))
            if (CompoundName(ListFirst(f)) == OPR_WILD) {
                ErrorInfo(5112);
                std::printf("array object is not allowed in object in 'keep_lets'\n");
                FreeAtomic(m);
                FreeAtomic(free);
                return 0;
            }
    return MakeCompound2(A_ALG1, m, free);
}

}  // namespace

Term ExprTo1(Term expr)
{
    return alg1_entry([&] { return expr_to_1(expr); });
}

Term ExprTo11(Term expr, Term* bindings)
{
    *bindings = 0;
    Term r = alg1_entry([&] { return expr_to_11(expr, bindings, false); });
    if (r == 0)
        *bindings = 0;
    return r;
}

Term ExprTo11Collected(Term expr, Term* bindings)
{
    *bindings = 0;
    multiplicity.clear();
    Term r = alg1_entry([&] { return expr_to_11(expr, bindings, true); });
    if (r == 0) {
        *bindings = 0;
        multiplicity.clear();
    }
    return r;
}

long long alg1_take_multiplicity(Term monomial)
{
    if (multiplicity.empty())
        return 1;  // the ordered path asks for every monomial
    long long n = 1;
    multiplicity.take(monomial, &n);
    return n;
}

void alg1_forget_multiplicities() { multiplicity.clear(); }

Term ExprTo12(Term monomials, Term bindings)
{
    return alg1_entry([&] { return expr_to_12(monomials, bindings); });
}

Term ExprTo1kl(Term expr)
{
    return alg1_entry([&] { return expr_to_1kl(expr); });
}

// ---- the streamed second stage ---------------------------------------------------------

namespace {

// A let factor of the streamed monomial: its position among the factors
// and the monomials of its expansion (the record's, not copies).
struct StreamedLet {
    int pos;
    std::vector<Term> ms;
};

bool without_indices(Term factors)
{
    for (Term l = factors; l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) != 0)
            return false;
    return true;
}

// A denominator factor that could make the infinitesimal filter report an
// error: such monomials take the whole list, so that nothing of the term
// reaches the table before the report.
bool infinitesimal_in(Term dens)
{
    for (Term l = dens; l; l = ListTail(l))
        if (GetAtomProperty(CompoundArg2(ListFirst(l)), A_INFINITESIMAL) != 0)
            return true;
    return false;
}

int param_count(Term m) { return ListLength(mfactors(m)) + ListLength(mdens(m)); }

// The conditions under which the monomials SetLets makes come out as set_lets_one
// makes them, and every later step of expr_to_12 only drops some: lets
// without indices whose expansions hold neither let symbols nor indices
// (no label is taken, so the labels come out as before), no bindings (the
// numeric-index step would reorder), no BRST, and coefficients that stay
// within the integer range (no overflow report, which would come at
// another time).
bool streamable(Term m, Term bindings, int max_fields, int (*part)(Term), std::vector<StreamedLet>& lets,
                bool* filter)
{
    bool any_let = false;
    for (Term l = mfactors(m); l && !any_let; l = ListTail(l))
        any_let = CompoundName(ListFirst(l)) == OPR_LET;
    if (!any_let || bindings != 0 || alg1_check_brst || !without_indices(mdens(m)) || infinitesimal_in(mdens(m)))
        return false;
    for (Term l = mdens(m); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == OPR_LET)
            return false;
    Alg1List own;
    bool ok = true;
    int pos = 1;
    double num = std::abs(static_cast<double>(mnum(m))), den = std::abs(static_cast<double>(mden(m)));
    int params = 0, legs = 0;
    bool infinitesimal = false;
    auto note_parameters = [&infinitesimal](Term factors) {
        for (Term g = factors; g; g = ListTail(g))
            if (CompoundName(ListFirst(g)) == OPR_PARAMETER && infinitesimal_parameter(CompoundArg2(ListFirst(g))))
                infinitesimal = true;
    };
    for (Term l = mfactors(m); l && ok; l = ListTail(l), ++pos) {
        Term f = ListFirst(l);
        if (CompoundArg1(f) != 0) {
            ok = false;
        } else if (CompoundName(f) != OPR_LET) {
            own.add(CopyTerm(f));
        } else {
            Term rec = alg1_let_record(CompoundArg2(f));
            Term e = rec ? CompoundArg1(rec) : 0;
            if (!is_alg1_expr(e) || CompoundArg2(e) != 0 || CompoundArgN(rec, 2) != 0) {
                ok = false;
                break;
            }
            StreamedLet sl{pos, {}};
            int most = 0, most_params = 0;
            double most_num = 0, most_den = 0;
            for (Term x = CompoundArg1(e); x && ok; x = ListTail(x)) {
                Term em = ListFirst(x);
                bool nested = false;
                for (Term g = mfactors(em); g; g = ListTail(g))
                    nested = nested || CompoundName(ListFirst(g)) == OPR_LET;
                int fields = !nested && without_indices(mfactors(em)) && without_indices(mdens(em)) &&
                                     !infinitesimal_in(mdens(em))
                                 ? part(em)
                                 : -1;
                ok = fields >= 0;
                most = std::max(most, fields);
                most_params = std::max(most_params, param_count(em));
                most_num = std::max(most_num, std::abs(static_cast<double>(mnum(em))));
                most_den = std::max(most_den, std::abs(static_cast<double>(mden(em))));
                note_parameters(mfactors(em));
                sl.ms.push_back(em);
            }
            legs += most;
            params += most_params;
            num *= most_num;
            den *= most_den;
            lets.push_back(std::move(sl));
        }
    }
    if (ok && !lets.empty()) {
        Term rest = alg1_mterm(1, 1, own.head, CopyTerm(mdens(m)));
        own.head = 0;
        int fields = part(rest);
        params += param_count(rest);
        note_parameters(mfactors(rest));
        FreeAtomic(rest);
        legs += fields;
        // The conversion doubles a factor for each pair of sqrt2 powers.
        double room = std::ldexp(1.0, 29 - params / 2 - 1);
        ok = fields >= 0 && legs <= max_fields && num < room && den < room;
        // The leg limit and the infinitesimal order may drop some monomials.
        *filter = infinitesimal || infi_order < 0 || (opMaxiLegs != 0 && legs > opMaxiLegs);
    }
    FreeAtomic(own.head);
    return ok && !lets.empty();
}

}  // namespace

long long ExprTo12Stream(Term m, Term bindings, int max_fields, int (*part)(Term),
                         const std::function<void(Term)>& put)
{
    std::vector<StreamedLet> lets;
    bool filter = true;
    if (!is_compound(m) || !streamable(m, bindings, max_fields, part, lets, &filter))
        return -1;
    for (const StreamedLet& sl : lets)
        if (sl.ms.empty()) {
            FreeAtomic(m);
            return 0;
        }
    std::vector<Term> factors;
    for (Term l = mfactors(m); l; l = ListTail(l))
        factors.push_back(ListFirst(l));
    // The monomials in the order set_lets_one makes them: the first let
    // varies slowest. Each has the factors in place of its let symbols,
    // the coefficient multiplied in from the first let on, and the
    // denominators of the last let first, then the monomial's own.
    std::vector<std::size_t> at(lets.size(), 0);
    long long count = 0;
    // Unless a filter may take a monomial away, it is made of the parts'
    // own factors, and only its cells are returned after put.
    const bool borrow = !filter && opSplitCol1 != -1;
    auto take = [borrow](Term x) { return borrow ? x : CopyTerm(x); };
    DepthGuard depth;
    try {
        for (;;) {
            Alg1List f, d;
            long long num = mnum(m), den = mden(m);
            std::size_t j = 0;
            for (std::size_t k = 0; k < factors.size(); ++k) {
                if (j < lets.size() && lets[j].pos == static_cast<int>(k) + 1) {
                    Term em = lets[j].ms[at[j]];
                    for (Term l = mfactors(em); l; l = ListTail(l))
                        f.add(take(ListFirst(l)));
                    alg1_coef(num, den, mnum(em), mden(em), &num, &den);
                    ++j;
                } else {
                    f.add(take(factors[k]));
                }
            }
            for (std::size_t q = lets.size(); q-- > 0;)
                for (Term l = mdens(lets[q].ms[at[q]]); l; l = ListTail(l))
                    d.add(take(ListFirst(l)));
            for (Term l = mdens(m); l; l = ListTail(l))
                d.add(take(ListFirst(l)));
            // The filters of SetLets and expr_to_12, one monomial at a time.
            Term one = MakeList1(alg1_mterm(num, den, f.head, d.head));
            if (filter)
                one = a1l_rem_legs(one);
            if (one && opSplitCol1 == -1) {
                Term e = alg1_rem_c4(MakeCompound2(A_ALG1, one, 0));
                one = ConsumeCompoundArg(e, 1);
                FreeAtomic(e);
            }
            if (one) {
                Term mt = ListFirst(one);
                ChangeList(one, 0);
                RemoveList(one);
                put(mt);
                ++count;
                if (borrow) {
                    RemoveList(ConsumeCompoundArg(mt, 3));
                    RemoveList(ConsumeCompoundArg(mt, 4));
                }
                FreeAtomic(mt);
            }
            std::size_t q = lets.size();
            while (q > 0 && ++at[q - 1] == lets[q - 1].ms.size())
                at[--q] = 0;
            if (q == 0)
                break;
        }
    } catch (const Alg1Exit&) {
        if (alg1_recurse_level > 1)
            throw;
    }
    FreeAtomic(m);
    return count;
}

// ---- statements ------------------------------------------------------------------------

Term SetDefIndex(Term t, int ind)
{
    (void)ind;
    Alg1List l;
    if (is_compound(t))
        for (int i = 1, n = CompoundArity(t); i <= n; ++i) {
            Term r = SpecToRepr(CompoundArgN(t, i));
            if (r)
                l.add(r);
        }
    FreeAtomic(t);
    FreeAtomic(DefaultIndex);
    DefaultIndex = l.head;
    return CopyTerm(DefaultIndex);
}

Term GetDefIndex(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    return CopyTerm(DefaultIndex);
}

Term GetIndices(Term t, int ind)
{
    (void)ind;
    Term r = 0;
    if (is_compound(t) && CompoundArity(t) == 1 && is_index_op(CompoundArg1(t))) {
        Term x;
        if (split_indices(ConsumeCompoundArg(t, 1), &x, &r))
            FreeAtomic(x);
    }
    FreeAtomic(t);
    return r;
}

Term To_t1(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t)) {
        FreeAtomic(t);
        return 0;
    }
    Term e;
    if (CompoundArity(t) == 1) {
        e = ConsumeCompoundArg(t, 1);
    } else {
        Term args = 0;
        for (int i = CompoundArity(t); i >= 1; --i)
            args = AppendFirst(args, ConsumeCompoundArg(t, i));
        e = ListToComma(args);
    }
    FreeAtomic(t);
    Term r = ExprTo1(e);
    if (r == 0)
        return 0;
    alg1_dump(r);
    return r;  // printed at the terminal through Alg1ToExprHook
}

Term ProcVEV(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(5113);
        std::printf("Illegal argument in 'vev' call\n");
        FreeAtomic(t);
        return 0;
    }
    Term x = ConsumeCompoundArg(t, 1);
    FreeAtomic(t);
    return MakeCompound2(OPR_MLT, x, A_VEV);
}

namespace {

// delta's way out of a running expansion; outside one delta yields nothing.
void alg1_fail_hook()
{
    if (alg1_recurse_level > 0)
        alg1_fail();
}

}  // namespace

void alg1_bind_statements()
{
    SetStatementHandler("SetDefIndex", SetDefIndex);
    SetStatementHandler("GetDefIndex", GetDefIndex);
    SetStatementHandler("getind", GetIndices);
    SetStatementHandler("to1", To_t1);
    SetStatementHandler("vev", ProcVEV);
    SetStatementHandler("wdbg", ProcWDBG);
    Alg1ToExprHook = Alg1ToExpr;
    ExprTo1Hook = ExprTo1;
    Alg1FailHook = alg1_fail_hook;
}
