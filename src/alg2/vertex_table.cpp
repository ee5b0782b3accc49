// The normal form of a vertex and its inverse, the canonical order of
// antisymmetric structures, and the Lagrangian table lagr_hash where
// vertices with the same particles merge and equal monomials add up.
#include "alg2/alg2.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "alg1/alg1.h"
#include "driver/driver.h"
#include "model/model.h"

Term* lagr_hash = nullptr;
int lagr_hash_size = 0;
RUN_STATE(lagr_hash, lagr_hash_size);

namespace {

std::unique_ptr<Term[]> lagr_hash_store;
RUN_STATE(lagr_hash_store);

// Look-up of a particle list in lagr_hash without walking its bucket or
// the vertices: an open-addressing table of the vertices by their particle
// lists, each written out as a word string (the key) that is equal for two
// lists exactly when EqualTerms is. A long term adds millions of monomials
// to a table of 10^5 vertices, and every cell read of a stored vertex is a
// cache miss. Every removal from lagr_hash goes through lagr_hash_cut or
// lagr_hash_clear_bucket, so the index never holds a freed vertex; the
// particle lists of stored vertices are never changed in place.
class VertexIndex {
public:
    void clear()
    {
        slots_.assign(1024, Slot{});
        keys_.clear();
        used_ = filled_ = dropped_ = 0;
    }
    // Room for n more vertices without growing.
    void reserve(std::size_t n)
    {
        if (slots_.empty())
            clear();
        std::size_t want = used_ + n;
        if (10 * want > 7 * slots_.size())
            grow(want);
    }
    // The stored vertex with this particle list, or 0.
    Term find(Term particles)
    {
        make_key(particles);
        const Slot* s = find_key();
        return s ? s->vertex : 0;
    }
    // The stored vertex with the particle list alg2_plain_particles(atoms,
    // count), or 0; *cell2 its second cell (arguments 3 to 5).
    Term find_plain(const Term* atoms, int count, Term* cell2)
    {
        scratch_.clear();
        for (int k = 0; k < count; ++k)
            scratch_.push_back(scalar_entry(atoms[k]));
        hash_key();
        const Slot* s = find_key();
        *cell2 = s ? s->cell2 : 0;
        return s ? s->vertex : 0;
    }
    // Adds v, whose particle list was the last one given to find() or
    // find_plain().
    void insert_found_key(Term v)
    {
        if (slots_.empty())
            clear();
        if (10 * (filled_ + 1) > 7 * slots_.size())
            grow();
        Slot s;
        s.hash = hash_;
        s.vertex = v;
        s.cell2 = compo_cell(v)->w3;
        s.len = static_cast<std::uint32_t>(scratch_.size());
        if (s.len <= kInline) {
            std::copy(scratch_.begin(), scratch_.end(), s.key);
        } else {
            s.key[0] = static_cast<Term>(keys_.size());
            keys_.insert(keys_.end(), scratch_.begin(), scratch_.end());
        }
        place(s);
        ++used_;
    }
    void forget(Term v)
    {
        if (slots_.empty())
            return;
        make_key(a2_particles(v));
        for (std::size_t i = hash_ & mask();; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.vertex == 0)
                return;
            if (s.vertex == v) {
                s.vertex = kGone;
                --used_;
                if (s.len > kInline)
                    dropped_ += s.len;
                return;
            }
        }
    }

private:
    // One slot per cache-line half: a look-up reads one slot and, for a
    // short key, nothing else.
    static constexpr std::uint32_t kInline = 4;
    struct alignas(32) Slot {
        std::uint32_t hash = 0;
        Term vertex = 0;  // 0: never used; kGone: freed
        Term cell2 = 0;   // the vertex's second cell, fixed while it lives
        std::uint32_t len = 0;  // words of the key
        Term key[kInline] = {};  // the key, or key[0] its offset in keys_
    };
    static constexpr Term kGone = 1;
    // Marks in the compound-handle range, which no atomic word takes:
    // words of the long forms, and a scalar entry /(P, scalar(_)) as one
    // word 0x2E000000 + P's number.
    static constexpr Term kEntry = 0x2FFFFFFD, kCompound = 0x2FFFFFFE, kList = 0x2FFFFFFF, kEnd = 0x2FFFFFFC;
    static Term scalar_entry(Term p) { return (p & 0x00FFFFFF) | 0x2E000000; }

    static std::uint32_t hash_words(const Term* w, std::size_t n)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
        for (std::size_t k = 0; k < n; ++k) {
            h ^= static_cast<std::uint32_t>(w[k]);
            h *= 0xFF51AFD7ED558CCDULL;
            h ^= h >> 32;
        }
        return static_cast<std::uint32_t>(h);
    }

    std::vector<Slot> slots_;
    std::vector<Term> keys_;
    std::vector<Term> scratch_;
    std::uint32_t hash_ = 0;
    std::size_t used_ = 0, filled_ = 0;
    std::size_t dropped_ = 0;  // words of keys_ that no live slot uses

    std::size_t mask() const { return slots_.size() - 1; }

    const Term* key_words(const Slot& s) const { return s.len <= kInline ? s.key : &keys_[s.key[0]]; }

    // The slot of the stored vertex whose key is the one just made, or null.
    const Slot* find_key() const
    {
        if (slots_.empty())
            return nullptr;
        for (std::size_t i = hash_ & mask();; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.vertex == 0)
                return nullptr;
            if (s.vertex != kGone && s.hash == hash_ && s.len == scratch_.size() &&
                std::equal(scratch_.begin(), scratch_.end(), key_words(s)))
                return &s;
        }
    }

    void words(Term t)
    {
        if (is_compound(t)) {
            scratch_.push_back(kCompound);
            scratch_.push_back(CompoundFunctor(t));
            for (int i = 1, n = CompoundArity(t); i <= n; ++i)
                words(CompoundArgN(t, i));
        } else if (is_list(t)) {
            scratch_.push_back(kList);
            for (Term l = t; l; l = ListTail(l))
                words(ListFirst(l));
            scratch_.push_back(kEnd);
        } else {
            scratch_.push_back(t);
        }
    }

    // /(P, KIND(Integers)) with an atom P: EqualTerms to another entry only
    // when that is one too, with the same words.
    static bool normal_entry(Term e)
    {
        if (!is_compound(e) || CompoundFunctor(e) != div_functor())
            return false;
        Term kind = CompoundArg2(e);
        if (!is_atom(CompoundArg1(e)) || !is_compound(kind) || CompoundArity(kind) != 1)
            return false;
        Term il = CompoundArg1(kind);
        if (il != 0 && !is_list(il))
            return false;
        for (Term i = il; i; i = ListTail(i))
            if (!is_integer(ListFirst(i)))
                return false;
        return true;
    }

    // Scalar entries as one word, other normal entries in the short form
    // [kEntry, P, KIND, n, Integers...], any other element word by word;
    // all three forms are self-delimiting and tell each other apart.
    void make_key(Term particles)
    {
        scratch_.clear();
        for (Term l = particles; l; l = ListTail(l)) {
            Term e = ListFirst(l);
            if (!normal_entry(e)) {
                words(e);
                continue;
            }
            Term kind = CompoundArg2(e);
            if (CompoundArg1(kind) == 0 && CompoundFunctor(kind) == scalar_functor()) {
                scratch_.push_back(scalar_entry(CompoundArg1(e)));
                continue;
            }
            std::size_t at = scratch_.size();
            scratch_.push_back(kEntry);
            scratch_.push_back(CompoundArg1(e));
            scratch_.push_back(CompoundFunctor(kind));
            scratch_.push_back(0);
            for (Term i = CompoundArg1(kind); i; i = ListTail(i))
                scratch_.push_back(ListFirst(i));
            scratch_[at + 3] = static_cast<Term>(scratch_.size() - at - 4);
        }
        hash_key();
    }

    void hash_key() { hash_ = hash_words(scratch_.data(), scratch_.size()); }

    // Atoms may be made afresh (a new program in the tests): not cached.
    static Term div_functor() { return NewFunctor(OPR_DIV, 2); }
    static Term scalar_functor() { return NewFunctor(OPR_SCALAR, 1); }

    void place(const Slot& s)
    {
        for (std::size_t i = s.hash & mask();; i = (i + 1) & mask())
            if (slots_[i].vertex == 0) {
                slots_[i] = s;
                ++filled_;
                return;
            }
    }

    // At least twice the live vertices (and as large as now), freed slots
    // left behind. The table fills to 0.7 before it grows:
    // the slots of 10^5 vertices are a good part of a run's memory, and
    // probes at that load stay within a cache line or two.
    void grow(std::size_t live = 0)
    {
        std::vector<Slot> old;
        old.swap(slots_);
        std::size_t n = old.size();
        live = std::max(live, used_ + 1);
        while (2 * live > n)
            n *= 2;
        slots_.assign(n, Slot{});
        filled_ = 0;
        // The long keys move only when the dropped ones are most of them:
        // copying them all at every doubling cost more than the room.
        bool compact = 2 * dropped_ > keys_.size();
        std::vector<Term> keys;
        if (compact)
            keys.reserve(keys_.size() - dropped_);
        for (Slot s : old)
            if (s.vertex != 0 && s.vertex != kGone) {
                if (compact && s.len > kInline) {
                    const Term* w = &keys_[s.key[0]];
                    s.key[0] = static_cast<Term>(keys.size());
                    keys.insert(keys.end(), w, w + s.len);
                }
                place(s);
            }
        if (compact) {
            keys_.swap(keys);
            dropped_ = 0;
        }
    }
};

VertexIndex lagr_index;

// The last cell of each bucket of lagr_hash when known (0: walk to find
// it), so that a new vertex goes to the end of its bucket without a walk.
std::vector<Term> lagr_tails;
RUN_STATE(lagr_index, lagr_tails);

void index_forget(Term v) { lagr_index.forget(v); }

// The place of each vertex of lagr_hash, by the atoms of its particles:
// the statement whose monomial made its entry, so that the checks and the
// writers can name the lterm behind a vertex they report. A vertex that
// is cut and made again takes the place of its new first monomial. The
// key is a 64-bit hash of the atoms (FNV-1a): two particle lists of one
// table meet by chance with odds near 10^-9 at 10^5 vertices, and the
// cost is then a wrong place in a message, while full keys took an eighth
// more memory in a run of 10^5 vertices.
// Open addressing with linear probing, load at most 3/4: one probe is
// mostly one cache line, where a node map chased two or three and made an
// allocation for each new vertex. Key 0 marks a free slot; a hash of 0 is
// taken as 1 (odds as those of any collision above).
// The places are logged in order as the vertices are made and go into the
// slots only when one is asked for (in a report, mostly never in a run), or
// when the log outgrows the slots: a probe of the slots at each new vertex
// was a cache miss. The later of two places for one key wins either way.
class PlaceMap {
public:
    void clear()
    {
        slots_.clear();
        log_.clear();
        used_ = 0;
    }
    void reserve(std::size_t n)
    {
        std::size_t want = log_.size() + n;
        if (want > log_.capacity())
            log_.reserve(std::max(want, 2 * log_.capacity()));
    }
    void set(std::uint64_t key, SourcePlace p)
    {
        log_.push_back({key, p});
        if (log_.size() >= kLogMax + 2 * used_)
            apply();
    }
    SourcePlace find(std::uint64_t key)
    {
        apply();
        if (slots_.empty())
            return {};
        const Slot& s = probe(key);
        return s.key ? s.place : SourcePlace{};
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        SourcePlace place;
    };
    static constexpr std::size_t kLogMax = std::size_t{1} << 18;
    void apply()
    {
        if (log_.empty())
            return;
        while (4 * (used_ + log_.size()) > 3 * slots_.size())
            grow();
        for (const Slot& e : log_) {
            Slot& s = probe(e.key);
            if (s.key == 0) {
                s.key = fix(e.key);
                ++used_;
            }
            s.place = e.place;
        }
        log_.clear();
        log_.shrink_to_fit();
    }
    std::vector<Slot> log_;
    static std::uint64_t fix(std::uint64_t key) { return key ? key : 1; }
    Slot& probe(std::uint64_t key)
    {
        key = fix(key);
        std::size_t mask = slots_.size() - 1;
        // The low bits of FNV-1a mix poorly: the high ones pick the slot.
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (slots_[i].key != 0 && slots_[i].key != key)
            i = (i + 1) & mask;
        return slots_[i];
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
        for (const Slot& s : old)
            if (s.key)
                probe(s.key) = s;
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

PlaceMap vertex_places;
RUN_STATE(vertex_places);

std::uint64_t place_key(Term particles)
{
    std::uint64_t h = 1469598103934665603ull;
    for (Term l = particles; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        auto a = static_cast<std::uint32_t>(is_compound(e) ? CompoundArg1(e) : e);
        for (int k = 0; k < 4; ++k) {
            h ^= (a >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

bool is_special_named(Term s, Term name)
{
    return is_compound(s) && CompoundName(s) == OPR_SPECIAL && CompoundArg1(s) == name;
}

// The index list of a structure: moment(N, [mu]) and special(Name, [..]).
Term struct_indices(Term s) { return CompoundArg2(s); }

void negate_num(Term m)
{
    Term f = a2m_factor(m);
    if (is_integer(f))
        SetCompoundArg(m, 1, NewInteger(-IntegerValue(f)));
    else
        SetCompoundArg(f, 1, NewInteger(-a2_num(f)));
}

// Sorts a list of index words ascending (Integer values); returns the
// parity of the permutation.
int sort_with_sign(Term l)
{
    std::vector<Term> v;
    for (Term p = l; p; p = ListTail(p))
        v.push_back(ListFirst(p));
    int sign = 1;
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j + 1 < v.size() - i; ++j)
            if (is_integer(v[j]) && is_integer(v[j + 1]) && IntegerValue(v[j]) > IntegerValue(v[j + 1])) {
                std::swap(v[j], v[j + 1]);
                sign = -sign;
            }
    size_t k = 0;
    for (Term p = l; p; p = ListTail(p))
        ChangeList(p, v[k++]);
    return sign;
}

int first_index(Term s)
{
    Term l = struct_indices(s);
    return l && is_integer(ListFirst(l)) ? IntegerValue(ListFirst(l)) : 0;
}

Term color_kind(Term s)
{
    if (!is_compound(s) || CompoundName(s) != OPR_SPECIAL || !is_atom(CompoundArg1(s)))
        return 0;
    return GetAtomProperty(CompoundArg1(s), A_COLOR);
}

void swap_index_lists(Term a, Term b)
{
    Term la = CompoundArg2(a);
    SetCompoundArg(a, 2, CompoundArg2(b));
    SetCompoundArg(b, 2, la);
}

}  // namespace

// f and eps antisymmetric: sorted with the sign of the permutation; d
// symmetric: sorted. Then structures of one family ordered by first index.
void color_symm_f(Term m)
{
    int sign = 1;
    std::vector<Term> fd, eps;
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        Term kind = color_kind(s);
        if (!kind)
            continue;
        const char* k = AtomValue(kind);
        if (std::strcmp(k, "__color_stru_cont__") == 0) {
            sign *= sort_with_sign(struct_indices(s));
            fd.push_back(s);
        } else if (std::strcmp(k, "__color_eps__") == 0) {
            sign *= sort_with_sign(struct_indices(s));
            eps.push_back(s);
        } else if (std::strcmp(k, "__color_stru_symm__") == 0) {
            sort_with_sign(struct_indices(s));
            fd.push_back(s);
        }
    }
    if (sign < 0)
        negate_num(m);
    for (auto* group : {&fd, &eps})
        for (size_t a = 0; a < group->size(); ++a)
            for (size_t b = a + 1; b < group->size(); ++b)
                if (first_index((*group)[b]) < first_index((*group)[a]))
                    swap_index_lists((*group)[a], (*group)[b]);
}

void epsv_symm(Term m)
{
    int sign = 1;
    std::vector<Term> e;
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        if (is_special_named(ListFirst(l), A_EPS_V)) {
            sign *= sort_with_sign(struct_indices(ListFirst(l)));
            e.push_back(ListFirst(l));
        }
    if (sign < 0)
        negate_num(m);
    for (size_t a = 0; a < e.size(); ++a)
        for (size_t b = a + 1; b < e.size(); ++b)
            if (first_index(e[b]) < first_index(e[a]))
                swap_index_lists(e[a], e[b]);
}

// ---- normalization ------------------------------------------------------------------

namespace {

// Buffers of alg2_norm and alg2_norm_delta, kept from call to call (they
// are never re-entered): normalization runs once per monomial of a long
// term, and allocating them each time cost more than the work.
std::vector<Term> norm_prt, delta_prt, sort_buf;
RUN_STATE(norm_prt, delta_prt, sort_buf);

// Index numbers by label: a handful per vertex, searched in order.
class LabelNumbers {
public:
    void clear() { v_.clear(); }
    const int* find(Term lab) const
    {
        for (const auto& e : v_)
            if (e.first == lab)
                return &e.second;
        return nullptr;
    }
    void set(Term lab, int n)
    {
        for (auto& e : v_)
            if (e.first == lab) {
                e.second = n;
                return;
            }
        v_.emplace_back(lab, n);
    }

private:
    std::vector<std::pair<Term, int>> v_;
};
LabelNumbers norm_numbers;
RUN_STATE(norm_numbers);

// SortedList(l, sp_cmp) without its heap buffers: the same cells, the
// elements reversed and then sorted stably (sp_cmp is a consistent order,
// so equal structures stay in reverse input order just the same).
Term sort_structs(Term l)
{
    if (l == 0 || ListTail(l) == 0)
        return l;
    std::vector<Term>& v = sort_buf;
    v.clear();
    for (Term p = l; p; p = ListTail(p))
        v.push_back(ListFirst(p));
    std::reverse(v.begin(), v.end());
    for (size_t i = 1; i < v.size(); ++i) {
        Term x = v[i];
        size_t j = i;
        for (; j > 0 && sp_cmp(x, v[j - 1]) < 0; --j)
            v[j] = v[j - 1];
        v[j] = x;
    }
    size_t k = 0;
    for (Term p = l; p; p = ListTail(p))
        ChangeList(p, v[k++]);
    return l;
}

}  // namespace

void alg2_norm(Term v)
{
    Term m = ListFirst(a2_monomials(v));
    std::vector<Term>& prt = norm_prt;
    prt.clear();
    for (Term l = a2_particles(v); l; l = ListTail(l))
        prt.push_back(ListFirst(l));
    auto position = [&](Term lab) -> int {
        for (size_t k = 0; k < prt.size(); ++k)
            if (CompoundArg2(prt[k]) == lab)
                return static_cast<int>(k) + 1;
        InternalError("internal error (prt num lookup failed)\n");
        alg2_fail();
    };

    // 1. Particle labels become positions.
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        Term name = CompoundName(s);
        if ((name == A_MOMENT || alg2_is_kind(name)) && is_label(CompoundArg1(s)))
            SetCompoundArg(s, 1, NewInteger(position(CompoundArg1(s))));
    }
    // 2. Momentum conservation on a two-point vertex.
    if (prt.size() == 2 && !FAOutput)
        for (Term l = a2m_structs(m); l; l = ListTail(l)) {
            Term s = ListFirst(l);
            if (CompoundName(s) == A_MOMENT && is_integer(CompoundArg1(s)) && IntegerValue(CompoundArg1(s)) == 2) {
                SetCompoundArg(s, 1, NewInteger(1));
                negate_num(m);
            }
        }
    // 3. Field structures move into their particle entries.
    for (Term l = a2m_structs(m); l;) {
        Term next = ListTail(l);
        Term s = ListFirst(l);
        if (alg2_is_kind(CompoundName(s)) && is_integer(CompoundArg1(s))) {
            int n = IntegerValue(CompoundArg1(s));
            Term entry = prt[n - 1];
            SetCompoundArg(entry, 2, MakeCompound1(CompoundName(s), ConsumeCompoundArg(s, 2)));
            SetCompoundArg(m, 3, CutFromList(a2m_structs(m), l));
        }
        l = next;
    }
    // 4, 5. Shared indices become deltas; particle indices numbered 1..K.
    LabelNumbers& number = norm_numbers;
    number.clear();
    int k = 0;
    for (Term e : prt) {
        Term kind = CompoundArg2(e);
        if (!is_compound(kind))
            continue;
        for (Term i = CompoundArg1(kind); i; i = ListTail(i)) {
            Term lab = ListFirst(i);
            if (!is_label(lab))
                continue;
            if (number.find(lab)) {
                Term fresh = NewLabel();
                SetCompoundArg(m, 3, AppendFirst(a2m_structs(m),
                                                 MakeCompound2(OPR_SPECIAL, A_DELTA, MakeList2(lab, fresh))));
                lab = fresh;
            }
            number.set(lab, ++k);
            ChangeList(i, NewInteger(k));
        }
    }
    auto renumber = [&](Term s) {
        for (Term i = struct_indices(s); i; i = ListTail(i))
            if (const int* n = number.find(ListFirst(i)))
                ChangeList(i, NewInteger(*n));
    };
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        renumber(ListFirst(l));
    // 6. Order, then 7. internal indices in order of first appearance.
    SetCompoundArg(m, 3, sort_structs(ConsumeCompoundArg(m, 3)));
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        for (Term i = struct_indices(ListFirst(l)); i; i = ListTail(i)) {
            Term lab = ListFirst(i);
            if (!is_label(lab))
                continue;
            const int* n = number.find(lab);
            if (!n) {
                number.set(lab, ++k);
                n = number.find(lab);
            }
            ChangeList(i, NewInteger(*n));
        }
    // 8.
    color_symm_f(m);
    epsv_symm(m);
    alg2_norm_delta(a2_particles(v), m);
}

void alg2_norm_delta(Term particles, Term m)
{
    for (Term l = a2m_structs(m); l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (!is_special_named(s, A_DELTA) || ListLength(struct_indices(s)) != 2)
            continue;
        Term il = struct_indices(s);
        Term a = ListFirst(il), b = ListFirst(ListTail(il));
        if (is_integer(a) && is_integer(b) && IntegerValue(a) > IntegerValue(b)) {
            ChangeList(il, b);
            ChangeList(ListTail(il), a);
        }
    }
    std::vector<Term>& prt = delta_prt;
    prt.clear();
    for (Term l = particles; l; l = ListTail(l))
        prt.push_back(ListFirst(l));
    if (prt.size() < 3)
        return;
    for (size_t c = 0; c + 1 < prt.size(); ++c) {
        Term p1 = prt[c], p2 = prt[c + 1];
        if (CompoundArg1(p1) != CompoundArg1(p2))
            continue;
        Term k1 = CompoundArg2(p1), k2 = CompoundArg2(p2);
        if (!is_compound(k1) || CompoundName(k1) != OPR_VECTOR || ListLength(CompoundArg1(k1)) != 2)
            return;
        if (c + 2 < prt.size() && CompoundArg1(prt[c + 2]) == CompoundArg1(p1))
            return;
        Term b = ListFirst(CompoundArg1(k1)), e = ListFirst(ListTail(CompoundArg1(k1)));
        Term a = ListFirst(CompoundArg1(k2)), f = ListFirst(ListTail(CompoundArg1(k2)));
        bool has_delta = false;
        for (Term l = a2m_structs(m); l && !has_delta; l = ListTail(l)) {
            Term s = ListFirst(l);
            has_delta = is_special_named(s, A_DELTA) && ListLength(struct_indices(s)) == 2 &&
                        ListFirst(struct_indices(s)) == b && ListFirst(ListTail(struct_indices(s))) == a;
        }
        if (!has_delta)
            return;
        int pe = 0, ie = 0, pf = 0, iff = 0, pos = 0;
        Term se = 0, sf = 0;
        for (Term l = a2m_structs(m); l; l = ListTail(l)) {
            ++pos;
            int place = 0;
            for (Term i = struct_indices(ListFirst(l)); i; i = ListTail(i)) {
                ++place;
                if (!se && ListFirst(i) == e) {
                    se = ListFirst(l);
                    pe = pos;
                    ie = place;
                }
                if (!sf && ListFirst(i) == f) {
                    sf = ListFirst(l);
                    pf = pos;
                    iff = place;
                }
            }
        }
        if (!se || !sf) {
            InternalError("Internal error (a2nrdl)\n");
            return;
        }
        if (pf < pe || (pf == pe && iff <= ie)) {
            for (Term s : {se, sf}) {
                for (Term i = struct_indices(s); i; i = ListTail(i)) {
                    if (ListFirst(i) == e)
                        ChangeList(i, f);
                    else if (ListFirst(i) == f)
                        ChangeList(i, e);
                }
                if (se == sf)
                    break;  // one structure holds both: exchanged once
            }
            int n1 = static_cast<int>(c) + 1, n2 = n1 + 1;
            for (Term l = a2m_structs(m); l; l = ListTail(l)) {
                Term s = ListFirst(l);
                if (CompoundName(s) != A_MOMENT || !is_integer(CompoundArg1(s)))
                    continue;
                int n = IntegerValue(CompoundArg1(s));
                if (n == n1)
                    SetCompoundArg(s, 1, NewInteger(n2));
                else if (n == n2)
                    SetCompoundArg(s, 1, NewInteger(n1));
            }
        }
        return;
    }
}

// ---- inverse normalization --------------------------------------------------------------

Term alg2_denorm(Term v)
{
    std::vector<Term> prt;
    for (Term l = a2_particles(v); l; l = ListTail(l))
        prt.push_back(ListFirst(l));
    std::vector<Term> plab(prt.size());
    for (auto& l : plab)
        l = NewLabel();
    std::unordered_map<int, Term> ilab;
    auto label_of = [&](Term x) -> Term {
        if (!is_integer(x))
            return CopyTerm(x);
        auto it = ilab.find(IntegerValue(x));
        if (it == ilab.end())
            it = ilab.emplace(IntegerValue(x), NewLabel()).first;
        return it->second;
    };
    auto relabel = [&](Term l) {
        for (Term i = l; i; i = ListTail(i))
            ChangeList(i, label_of(ListFirst(i)));
    };
    Alg1List out;
    for (Term ml = a2_monomials(v); ml; ml = ListTail(ml)) {
        Term m = ListFirst(ml);
        Alg1List entries, structs;
        for (size_t k = 0; k < prt.size(); ++k) {
            Term kind = CompoundArg2(prt[k]);
            entries.add(MakeCompound2(OPR_DIV, CompoundArg1(prt[k]), plab[k]));
            Term il = CopyTerm(is_compound(kind) ? CompoundArg1(kind) : 0);
            relabel(il);
            structs.add(MakeCompound2(is_compound(kind) ? CompoundName(kind) : OPR_SCALAR, plab[k], il));
        }
        Term sl = CopyTerm(a2m_structs(m));
        for (Term l = sl; l; l = ListTail(l)) {
            Term s = ListFirst(l);
            if (CompoundName(s) == A_MOMENT && is_integer(CompoundArg1(s))) {
                int n = IntegerValue(CompoundArg1(s));
                if (n >= 1 && n <= static_cast<int>(prt.size()))
                    SetCompoundArg(s, 1, plab[n - 1]);
            }
            relabel(struct_indices(s));
        }
        structs.append(sl);
        Term all = structs.head;
        // delta[x, y]: x becomes y everywhere, the delta goes.
        for (bool again = true; again;) {
            again = false;
            for (Term l = all; l; l = ListTail(l)) {
                Term s = ListFirst(l);
                if (!is_special_named(s, A_DELTA) || ListLength(struct_indices(s)) != 2)
                    continue;
                Term x = ListFirst(struct_indices(s)), y = ListFirst(ListTail(struct_indices(s)));
                all = CutFromList(all, l);
                for (Term k = all; k; k = ListTail(k)) {
                    Term t = ListFirst(k);
                    Term il = alg2_is_kind(CompoundName(t)) ? CompoundArg2(t) : struct_indices(t);
                    for (Term i = il; i; i = ListTail(i))
                        if (ListFirst(i) == x)
                            ChangeList(i, y);
                }
                again = true;
                break;
            }
        }
        Term nv = MakeCompound(A_ALG2, 5);
        SetCompoundArg(nv, 1, entries.head);
        SetCompoundArg(nv, 5, MakeList1(a2_mterm(CopyTerm(a2m_factor(m)), CopyTerm(a2m_params(m)), all)));
        out.add(nv);
    }
    FreeAtomic(v);
    return out.head;
}

// ---- the Lagrangian table ------------------------------------------------------------------

int lagr_hash_bucket(Term particles, int size)
{
    std::uint32_t h = 43;
    for (Term l = particles; l; l = ListTail(l)) {
        const char* s = AtomValue(CompoundArg1(ListFirst(l)));
        int c0 = static_cast<signed char>(s[0]);
        int c1 = c0 ? static_cast<signed char>(s[1]) : 0;
        int c2 = c0 && c1 ? static_cast<signed char>(s[2]) : 0;
        std::uint32_t w = static_cast<std::uint32_t>(13 * c0 + 107 * c1 + 511 * c2);
        h = h + h * w;
    }
    std::int32_t hs = static_cast<std::int32_t>(h);
    return std::abs(hs % size);
}

void lagr_hash_create()
{
    if (lagr_hash)
        return;
    int size = LagrHashSize > 0 ? LagrHashSize : 1713;
    lagr_hash_store.reset(new (std::nothrow) Term[size]());
    if (!lagr_hash_store) {
        std::printf("Error: can not allocate memory for Lagrangian\n");
        std::fflush(stdout);
        std::exit(1);
    }
    lagr_hash = lagr_hash_store.get();
    lagr_hash_size = size;
    lagr_index.clear();
    lagr_tails.assign(size, 0);
}


SourcePlace alg2_vertex_place(Term particles)
{
    return vertex_places.find(place_key(particles));
}

void alg2_print_place(Term particles) { PrintPlace(alg2_vertex_place(particles)); }

Term lagr_hash_cut(int bucket, Term cell)
{
    index_forget(ListFirst(cell));
    if (static_cast<std::size_t>(bucket) < lagr_tails.size())
        lagr_tails[bucket] = 0;
    lagr_hash[bucket] = CutFromList(lagr_hash[bucket], cell);
    return lagr_hash[bucket];
}

void lagr_hash_clear_bucket(int bucket)
{
    for (Term l = lagr_hash[bucket]; l; l = ListTail(l))
        index_forget(ListFirst(l));
    if (static_cast<std::size_t>(bucket) < lagr_tails.size())
        lagr_tails[bucket] = 0;
    FreeAtomic(lagr_hash[bucket]);
    lagr_hash[bucket] = 0;
}

Term lagr_hash_find(Term particles) { return lagr_hash ? lagr_index.find(particles) : 0; }

void lagr_hash_reserve(std::size_t n)
{
    if (!lagr_hash)
        return;
    lagr_index.reserve(n);
    vertex_places.reserve(n);
}

namespace {

// Adds r/t * params * structs into the first monomial of list with equal
// parameters and structures, and returns the list (without that monomial
// when the sum is 0); *added is false, and list unchanged, when there is
// no such monomial. The sum goes into the monomial's own factor: no new
// cell, and its cells stay together for the next monomial that meets it.
// The first words of two parameter or structure lists differ: the lists
// are not equal. A cheap look before EqualTerms, as a vertex that
// collects many monomials compares each new one with all of them.
bool heads_differ(Term a, Term b)
{
    if (a == 0 || b == 0)
        return a != b;
    Term x = ListFirst(a), y = ListFirst(b);
    if (x == y)
        return false;
    if (!is_compound(x) || !is_compound(y))
        return !is_compound(x) && !is_list(x) && !is_compound(y) && !is_list(y);
    if (CompoundFunctor(x) != CompoundFunctor(y))
        return true;
    // Words other than compounds and lists are equal only as the same word.
    Term ax = CompoundArg1(x), ay = CompoundArg1(y);
    return ax != ay && !is_compound(ax) && !is_list(ax) && !is_compound(ay) && !is_list(ay);
}

// An atom or an Integer: a word equal to another such word's term only
// when the words are equal.
bool word_term(Term t) { return is_atom(t) || is_integer(t); }

// EqualTerms of two parameter Lists; entries **(Name, Power), as they
// mostly are, compared by their words without the general walk.
bool equal_params(Term a, Term b)
{
    Term x = a, y = b;
    for (; is_list(x) && is_list(y); x = ListTail(x), y = ListTail(y)) {
        Term ex = ListFirst(x), ey = ListFirst(y);
        if (ex == ey)
            continue;
        if (!is_compound(ex) || !is_compound(ey) || CompoundFunctor(ex) != CompoundFunctor(ey) ||
            CompoundArity(ex) != 2)
            return EqualTerms(a, b);
        Term x1 = CompoundArg1(ex), y1 = CompoundArg1(ey), x2 = CompoundArg2(ex), y2 = CompoundArg2(ey);
        if (!word_term(x1) || !word_term(y1) || !word_term(x2) || !word_term(y2))
            return EqualTerms(a, b);
        if (x1 != y1 || x2 != y2)
            return false;
    }
    if (x == 0 && y == 0)
        return true;
    if ((x == 0 && is_list(y)) || (y == 0 && is_list(x)))
        return false;
    return EqualTerms(a, b);
}

// Adds r/t into the factor of the monomial of cell l of list; returns the
// list, without that cell when the sum is 0.
Term add_into(Term list, Term l, long long r, long long t)
{
    Term fo = a2m_factor(ListFirst(l));
    long long p = a2_num(fo), q = a2_den(fo);
    long long n = p * t + r * q, d = q * t;
    a2_frac_reduce(&n, &d);
    if (n == 0)
        return CutFromList(list, l);
    SetCompoundArg(fo, 1, NewInteger(static_cast<int>(n)));
    SetCompoundArg(fo, 2, NewInteger(static_cast<int>(d)));
    return list;
}

Term add_to_equal(Term list, Term params, Term structs, long long r, long long t, bool* added)
{
    *added = false;
    for (Term l = list; l; l = ListTail(l)) {
        Term o = ListFirst(l);
        if (heads_differ(a2m_params(o), params) || heads_differ(a2m_structs(o), structs))
            continue;
        if (!equal_params(a2m_params(o), params) || !EqualTerms(a2m_structs(o), structs))
            continue;
        *added = true;
        return add_into(list, l, r, t);
    }
    return list;
}

// The parameters of a plain vertex against a parameter List: 1 equal, 0
// not, -1 not known without EqualTerms (an entry of another shape).
int plain_params_equal(const Alg2Plain* pv, Term list)
{
    Term pow = NewFunctor(OPR_POW, 2);
    int k = 0;
    for (Term l = list; l; l = ListTail(l), ++k) {
        if (!is_list(l))
            return -1;
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundFunctor(e) != pow || !word_term(CompoundArg1(e)) ||
            !word_term(CompoundArg2(e)))
            return -1;
        if (k == pv->nparams)
            return 0;
        if (CompoundArg1(e) != pv->names[k] || CompoundArg2(e) != NewInteger(pv->powers[k]))
            return 0;
    }
    return k == pv->nparams;
}

// add_to_equal of a plain vertex's monomial, its parameters not made
// into a List when they are in pv's arrays and the monomials they meet
// are of the usual shape.
Term add_plain_to_equal(Term list, Alg2Plain* pv, bool* added)
{
    if (pv->nparams >= 0) {
        Term l = list;
        for (; l; l = ListTail(l)) {
            Term o = ListFirst(l);
            Term st = a2m_structs(o);
            if (st != 0 && !EqualTerms(st, 0))
                continue;
            int eq = plain_params_equal(pv, a2m_params(o));
            if (eq < 0)
                break;
            if (eq == 0)
                continue;
            *added = true;
            pv->nparams = -1;
            return add_into(list, l, pv->num, pv->den);
        }
        if (!l) {
            *added = false;
            return list;
        }
        pv->params = alg2_plain_params(pv);
    }
    return add_to_equal(list, pv->params, 0, pv->num, pv->den, added);
}

// Merges one monomial into a monomial List; returns the List.
Term merge_monomial(Term list, Term m)
{
    bool added;
    list = add_to_equal(list, a2m_params(m), a2m_structs(m), a2_num(a2m_factor(m)), a2_den(a2m_factor(m)), &added);
    if (!added)
        return AppendLast(list, m);
    FreeAtomic(m);
    return list;
}

// Merges vertex v into the list of vertices; returns the list.
Term merge_vertex(Term list, Term v)
{
    for (Term l = list; l; l = ListTail(l)) {
        Term o = ListFirst(l);
        if (!EqualTerms(a2_particles(o), a2_particles(v)))
            continue;
        alg2_add_ml(o, ConsumeCompoundArg(v, 5));
        FreeAtomic(v);
        return list;
    }
    return AppendLast(list, v);
}

// A new vertex at the end of bucket b of lagr_hash.
void append_to_bucket(Term* table, int b, Term v)
{
    vertex_places.set(place_key(a2_particles(v)), StatementPlace());
    Term& tail = lagr_tails[b];
    if (table[b] == 0) {
        tail = table[b] = MakeList1(v);
        return;
    }
    if (tail == 0)
        tail = table[b];
    while (ListTail(tail))
        tail = ListTail(tail);
    InsertList(tail, v);
    tail = ListTail(tail);
}

}  // namespace

void alg2_add_ml(Term v, Term monomials)
{
    Term ms = ConsumeCompoundArg(v, 5);
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        ms = merge_monomial(ms, m);
    }
    RemoveList(monomials);
    SetCompoundArg(v, 5, ms);
}

void alg2_hash_add(Term* table, int size, Term vertices)
{
    int total = ListLength(vertices), k = 0;
    bool indexed = table == lagr_hash;
    for (Term l = vertices; l; l = ListTail(l)) {
        RegisterLineN("alg2_add: %d of %d", ++k, total);
        Term v = ListFirst(l);
        ChangeList(l, 0);
        if (!indexed) {
            int b = lagr_hash_bucket(a2_particles(v), size);
            table[b] = merge_vertex(table[b], v);
            UnregisterLine();
            continue;
        }
        Term found = lagr_index.find(a2_particles(v));
        if (found) {
            alg2_add_ml(found, ConsumeCompoundArg(v, 5));
            FreeAtomic(v);
        } else {
            append_to_bucket(table, lagr_hash_bucket(a2_particles(v), size), v);
            lagr_index.insert_found_key(v);
        }
        UnregisterLine();
    }
    RemoveList(vertices);
}

void alg2_hash_add_plain(Term* table, int size, Alg2Plain* pv)
{
    if (table != lagr_hash) {
        alg2_hash_add(table, size, MakeList1(alg2_plain_vertex(pv)));
        return;
    }
    RegisterLineN("alg2_add: %d of %d", 1, 1);
    Term cell2;
    Term found = lagr_index.find_plain(pv->atoms, pv->count, &cell2);
    if (found) {
        // Argument 5 is word 2 of the second cell. The monomial is built
        // only when it is new to the vertex.
        Term& monomials = compo_cell(cell2)->w2;
        Term ms = monomials;
        monomials = 0;
        bool added;
        ms = add_plain_to_equal(ms, pv, &added);
        if (added) {
            FreeAtomic(pv->params);
            pv->params = 0;
        } else {
            ms = AppendLast(ms, alg2_plain_monomial(pv));
        }
        monomials = ms;
    } else {
        Term v = alg2_plain_vertex(pv);
        append_to_bucket(table, lagr_hash_bucket(a2_particles(v), size), v);
        lagr_index.insert_found_key(v);
    }
    UnregisterLine();
}

Term alg2_add(Term list, Term vertices)
{
    int total = ListLength(vertices), k = 0;
    for (Term l = vertices; l; l = ListTail(l)) {
        RegisterLineN("alg2_add: %d of %d", ++k, total);
        Term v = ListFirst(l);
        ChangeList(l, 0);
        list = merge_vertex(list, v);
        UnregisterLine();
    }
    RemoveList(vertices);
    return list;
}
