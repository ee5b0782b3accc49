// The statements that feed and manage the Lagrangian table (lterm, WriteL,
// ReduceLagr, SaveLagr, LoadLagr, SelectVertices, coeff, ...), the
// preparation of a vertex for output, and the CompHEP vertex table
// lgrngN.mdl.
#include "writers/writers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

int lagr_reduced = 0;
int lagr_conjugate = 0;
int lagr_columns = 4;
RUN_STATE(lagr_reduced, lagr_conjugate, lagr_columns);
Term (*alg2_add_hermconj_hook)(Term) = nullptr;
int (*wrt_need_col_rdc_hook)(Term) = nullptr;
void (*wrt_brst_reduce_hook)(Term) = nullptr;
Term (*wrt_color_reduce_hook)(Term) = nullptr;
int (*wrt_need_spin_rdc_hook)(Term) = nullptr;
Term (*wrt_spinor_reduce_hook)(Term) = nullptr;
void (*wrt_trig_reduce_hook)(Term) = nullptr;
Term (*wrt_class_hook)(Term) = nullptr;
void (*wrt_check_charge_hook)(Term) = nullptr;
void (*wrt_lagr_tex_hook)(int, Term) = nullptr;
void (*wrt_lagr_fa_hook)(int, Term) = nullptr;
void (*wrt_lagr_ufo_hook)(int, Term) = nullptr;
void (*wrt_rows_tex_hook)(Term, FILE*) = nullptr;

namespace {

int coeff_counter = 1;
int more_than_4_reports = 0;
RUN_STATE(coeff_counter, more_than_4_reports);

bool is_query_atom(Term t) { return is_atom(t) && AtomValue(t)[0] == '?'; }

// Gives 0 both for a term with too few arguments and for an argument that is itself empty; callers
// can't tell these apart.
Term arg_or_0(Term t, int n) { return is_compound(t) && CompoundArity(t) >= n ? CompoundArgN(t, n) : 0; }

const char* power_sign() { return ChepVersion == 3 ? "**" : "^"; }

// The name CompHEP knows a particle by, remembered per atom while no
// property changes: each row looks up the names of all its particles.
AtomCache<const char*> chep_names;
RUN_STATE(chep_names);

const char* chep_name(Term p)
{
    if (!is_atom(p))
        return AtomValue(p);
    return chep_names.get(p, [](Term a) {
        Term n = GetAtomProperty(a, A_CHNAME);
        return AtomValue(is_atom(n) ? n : a);
    });
}

// The width of the Factor column: the cfWidth property of chepOutput when it is an integer,
// otherwise C_F_WIDTH. Header, rows and continuation lines all ask here, which keeps them aligned.
int cf_width()
{
    Term w = GetAtomProperty(NewAtom("chepOutput", 0), NewAtom("cfWidth", 0));
    return is_integer(w) ? IntegerValue(w) : C_F_WIDTH;
}

}  // namespace

// ---- orders of the vertex list ------------------------------------------------------

int sort_lagr(Term a, Term b)
{
    // Shorter vertices come first; among equals in length the first differing particle name
    // decides.
    int la = ListLength(a2_particles(a)), lb = ListLength(a2_particles(b));
    if (la != lb)
        return la < lb ? -1 : 1;
    for (Term x = a2_particles(a), y = a2_particles(b); x && y; x = ListTail(x), y = ListTail(y)) {
        Term pa = CompoundArg1(ListFirst(x)), pb = CompoundArg1(ListFirst(y));
        // Identical atoms are skipped by a plain comparison, so strcmp runs just for the pair that
        // settles the order.
        if (pa != pb)
            return std::strcmp(AtomValue(pa), AtomValue(pb));
    }
    return 0;
}

namespace {

// The text sort_lagr_fa orders by. A kind stored as a compound in the particle entry wins over the
// kind of the field itself, and a scalar with the A_GRASS property gets a name of its own so that
// it sorts apart from ordinary scalars.
const char* kind_name(Term entry)
{
    Term p = CompoundArg1(entry);
    Term k = CompoundArg2(entry);
    Term kind = is_compound(k) ? CompoundName(k) : alg2_field_kind(p);
    if (kind == OPR_SCALAR && GetAtomProperty(p, A_GRASS))
        return "grasman";
    return kind ? AtomValue(kind) : "";
}

}  // namespace

// Orders by length, then by the sequence of field kinds, and by names last. Vertices with the same
// pattern of kinds therefore end up next to each other, which sort_lagr alone would not give.
int sort_lagr_fa(Term a, Term b)
{
    int la = ListLength(a2_particles(a)), lb = ListLength(a2_particles(b));
    if (la != lb)
        return la < lb ? -1 : 1;
    for (Term x = a2_particles(a), y = a2_particles(b); x && y; x = ListTail(x), y = ListTail(y)) {
        int c = std::strcmp(kind_name(ListFirst(x)), kind_name(ListFirst(y)));
        if (c)
            return c;
    }
    return sort_lagr(a, b);
}

Term wrt_sort_vertices(Term l, bool fa)
{
    if (l == 0 || ListTail(l) == 0)
        return l;
    // Each vertex's particle count and, from at[k] on, its atoms and
    // (FeynArts order) its kind names, read once.
    std::vector<Term> vs, atoms;
    std::vector<int> count;
    std::vector<std::uint32_t> at;
    std::vector<const char*> kind_names;
    std::size_t n_vertices = static_cast<std::size_t>(ListLength(l));
    vs.reserve(n_vertices);
    at.reserve(n_vertices);
    count.reserve(n_vertices);
    atoms.reserve(4 * n_vertices);
    if (fa)
        kind_names.reserve(4 * n_vertices);
    // kind_name, with the particle's properties it reads (its field kind,
    // its Grassmann flag) looked up once per atom.
    std::vector<Term> field_kind;      // per atom number: -1 not yet looked up
    std::vector<signed char> grass;    // per atom number: 0 not yet, 1 no, 2 yes
    auto cached_kind = [&](Term entry) {
        Term p = CompoundArg1(entry);
        if (!is_atom(p))
            return kind_name(entry);
        std::size_t n = static_cast<std::uint32_t>(p) & 0x00FFFFFFu;
        if (n >= grass.size()) {
            grass.resize(2 * n + 16, 0);
            field_kind.resize(2 * n + 16, -1);
        }
        Term k = CompoundArg2(entry), kind;
        if (is_compound(k)) {
            kind = CompoundName(k);
        } else {
            if (field_kind[n] == -1)
                field_kind[n] = alg2_field_kind(p);
            kind = field_kind[n];
        }
        if (kind == OPR_SCALAR) {
            if (!grass[n])
                grass[n] = GetAtomProperty(p, A_GRASS) ? 2 : 1;
            if (grass[n] == 2)
                return "grasman";
        }
        return kind ? AtomValue(kind) : "";
    };
    for (Term s = l; s; s = ListTail(s)) {
        Term v = ListFirst(s);
        vs.push_back(v);
        at.push_back(static_cast<std::uint32_t>(atoms.size()));
        int n = 0;
        for (Term p = a2_particles(v); p; p = ListTail(p), ++n) {
            atoms.push_back(CompoundArg1(ListFirst(p)));
            if (fa)
                kind_names.push_back(cached_kind(ListFirst(p)));
        }
        count.push_back(n);
    }
    // The names compared byte-wise become ranks compared as numbers: the
    // distinct atoms (by their numbers) sorted by name, equal names one rank.
    std::vector<int> rank_by_number;
    std::vector<Term> distinct;
    for (Term a : atoms) {
        std::size_t k = static_cast<std::uint32_t>(a) & 0x00FFFFFFu;
        if (k >= rank_by_number.size())
            rank_by_number.resize(2 * k + 16, -1);
        if (rank_by_number[k] < 0) {
            rank_by_number[k] = 0;
            distinct.push_back(a);
        }
    }
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](Term a, Term b) { return std::strcmp(AtomValue(a), AtomValue(b)) < 0; });
    int ranks = 0;
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        if (k > 0 && std::strcmp(AtomValue(distinct[k - 1]), AtomValue(distinct[k])) != 0)
            ++ranks;
        rank_by_number[static_cast<std::uint32_t>(distinct[k]) & 0x00FFFFFFu] = ranks;
    }
    bool name_ties = static_cast<std::size_t>(ranks) + 1 != distinct.size();
    auto rank_of = [&](std::size_t k) { return rank_by_number[static_cast<std::uint32_t>(atoms[k]) & 0x00FFFFFFu]; };
    std::vector<int> kind(kind_names.size());
    int kinds = 0;
    if (fa) {
        // The few distinct names (one text per kind atom) ranked by their
        // bytes, equal texts one rank.
        std::vector<const char*> kd;
        for (const char* k : kind_names)
            if (std::find(kd.begin(), kd.end(), k) == kd.end())
                kd.push_back(k);
        std::sort(kd.begin(), kd.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        std::vector<int> kr(kd.size());
        for (std::size_t k = 1; k < kd.size(); ++k)
            kr[k] = kr[k - 1] + (std::strcmp(kd[k - 1], kd[k]) != 0);
        kinds = kd.empty() ? 0 : kr.back() + 1;
        for (std::size_t k = 0; k < kind_names.size(); ++k)
            kind[k] = kr[static_cast<std::size_t>(std::find(kd.begin(), kd.end(), kind_names[k]) - kd.begin())];
    }
    std::size_t n = vs.size();
    // Up to four particles, the whole comparison fits one 64-bit word: the
    // count, four kinds of 3 bits, four ranks of 12 bits. Paired with its
    // place in the reversed input, each key is distinct, and a plain sort
    // gives SortedList's order (equal vertices in reverse input order).
    bool packed = !name_ties && ranks < 4096 && kinds <= 8 && n <= 0xFFFFFFFFu &&
                  std::all_of(count.begin(), count.end(), [](int c) { return c <= 4; });
    if (packed) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
        for (std::size_t j = 0; j < n; ++j) {
            std::size_t v = n - 1 - j;
            std::uint64_t key = static_cast<std::uint64_t>(count[v]) << 60;
            for (int i = 0; i < count[v]; ++i) {
                if (fa)
                    key |= static_cast<std::uint64_t>(kind[at[v] + i]) << (57 - 3 * i);
                key |= static_cast<std::uint64_t>(rank_of(at[v] + i)) << (36 - 12 * i);
            }
            keyed[j] = {key, static_cast<std::uint32_t>(v)};
        }
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : n - 1 - a.second < n - 1 - b.second;
        });
        std::size_t k = 0;
        for (Term s = l; s; s = ListTail(s))
            ChangeList(s, vs[keyed[k++].second]);
        return l;
    }
    std::vector<int> rank(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k)
        rank[k] = rank_of(k);
    // sort_lagr, and sort_lagr_fa: fewer particles first; the kinds; at
    // the first position where the atoms differ, their names.
    auto cmp = [&](std::size_t a, std::size_t b) {
        if (count[a] != count[b])
            return count[a] < count[b] ? -1 : 1;
        std::size_t x = at[a], y = at[b];
        if (fa)
            for (int i = 0; i < count[a]; ++i)
                if (kind[x + i] != kind[y + i])
                    return kind[x + i] < kind[y + i] ? -1 : 1;
        for (int i = 0; i < count[a]; ++i)
            if (atoms[x + i] != atoms[y + i])
                return rank[x + i] < rank[y + i] ? -1 : rank[x + i] > rank[y + i] ? 1 : 0;
        return 0;
    };
    // SortedList's order: equal vertices in reverse input order.
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k)
        order[k] = n - 1 - k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cmp(a, b) < 0; });
    std::size_t k = 0;
    for (Term s = l; s; s = ListTail(s))
        ChangeList(s, vs[order[k++]]);
    return l;
}

// ---- reduction of the table and the copy the writers use ------------------------------

namespace {

// A parameter of some monomial is an element of an orthogonal or unitary
// matrix. known[k] caches the answer for atom number k (0 not yet looked
// up, 1 no, 2 yes): the same few parameters recur in every vertex.
bool holds_matrix_element(Term v, std::vector<signed char>& known)
{
    for (Term m = a2_monomials(v); m; m = ListTail(m))
        for (Term p = a2m_params(ListFirst(m)); p; p = ListTail(p)) {
            Term a = CompoundArg1(ListFirst(p));
            if (!is_atom(a))
                continue;
            std::size_t k = static_cast<std::uint32_t>(a) & 0x00FFFFFFu;
            if (k >= known.size())
                known.resize(2 * k + 16, 0);
            if (!known[k])
                known[k] = is_compound(GetAtomProperty(a, A_ORTH_MATR)) ||
                                   is_compound(GetAtomProperty(a, A_HERM_MATR))
                               ? 2
                               : 1;
            if (known[k] == 2)
                return true;
        }
    return false;
}

}  // namespace

void ReduceLagr(int with_stat)
{
    if (!lagr_hash || lagr_reduced)
        return;
    lagr_reduced = 1;
    int V = 0, maxlen = 0;
    long long S = 0;
    for (int b = 0; b < lagr_hash_size; ++b) {
        int n = ListLength(lagr_hash[b]);
        V += n;
        S += static_cast<long long>(n) * n;
        maxlen = std::max(maxlen, n);
    }
    if (with_stat) {
        std::printf("PRLst: %d vrts, ", V);
        AtomStat1();
        ListStat1();
    }
    if (VerbMode) {
        long long B = lagr_hash_size;
        std::printf("ReduceLagr: %d vertices in %d lists, ave %lld, sigma %lld, max %d; ", V, lagr_hash_size,
                    V / B, (S - static_cast<long long>(V) * V / B) / B, maxlen);
    }
    // Without matrices or the BRST check no vertex changes here, and none
    // is read: each read of a stored vertex is a cache miss.
    bool matrices = alg2_has_matrices() != 0;
    bool brst = alg1_check_brst && wrt_brst_reduce_hook;
    int k = 0;
    std::vector<signed char> known;
    for (int b = 0; b < lagr_hash_size && (matrices || brst); ++b)
        for (Term l = lagr_hash[b]; l; l = ListTail(l)) {
            RegisterLineN("ReduceLagr: %d of %d vertices.\n", ++k, V);
            Term v = ListFirst(l);
            // Only monomials that hold a matrix element can change: the
            // common factors' round trip leaves the others as they are.
            if (matrices && a2_monomials(v) && holds_matrix_element(v, known)) {
                alg2_common_s(v);
                alg2_common_n(v);
                alg2_red_orth(v);
                alg2_decommon_n(v);
                alg2_decommon_s(v);
            }
            // The varied Lagrangian: what vanishes goes before anything
            // reads the table.
            if (brst && a2_monomials(v))
                wrt_brst_reduce_hook(v);
            UnregisterLine();
        }
    RegisterLine("ReduceLagr: cutting empty vertices.");
    int left = 0;
    for (int b = 0; b < lagr_hash_size; ++b) {
        for (Term l = lagr_hash[b]; l;) {
            Term next = ListTail(l);
            if (!a2_monomials(ListFirst(l)))
                lagr_hash_cut(b, l);
            else
                ++left;
            l = next;
        }
    }
    UnregisterLine();
    if (VerbMode)
        std::printf("%d non-zero\n", left);
    if (with_stat) {
        std::printf("PRLfi: %d vrts, ", left);
        AtomStat1();
        ListStat1();
    }
}

Term all_vert_list()
{
    Term l = table_vert_list();
    for (Term p = l; p; p = ListTail(p))
        ChangeList(p, CopyTerm(ListFirst(p)));
    return l;
}

Term table_vert_list()
{
    ReduceLagr(0);
    Alg1List out;
    if (lagr_hash)
        for (int b = 0; b < lagr_hash_size; ++b)
            for (Term l = lagr_hash[b]; l; l = ListTail(l))
                out.add(ListFirst(l));
    return out.head;
}

// ---- preparation of a vertex for output -----------------------------------------------

namespace {

// One vertex through the simplifications every writer applies, in order.
// Returns false when nothing of it is left.
bool prepare_one(Term v, WriterMode mode)
{
    if (mode == WriterMode::FeynArts && !fa_prepare_start(v))
        return false;
    // The CompHEP table keeps f_SU3 as the colour its rows imply; the
    // other readers take the real structure constant.
    if (mode != WriterMode::CompHEP)
        alg2_real_f(v);
    alg2_symmetrize(v);
    alg2_common_s(v);
    alg2_common_n(v);
    if (mode == WriterMode::FeynArts)
        alg2_fix_uuv(v);
    alg2_red_cos(v);
    alg2_red_orth(v);
    if (!a2_monomials(v))
        return false;
    if (wrt_trig_reduce_hook)
        wrt_trig_reduce_hook(v);
    alg2_recommon_n(v);
    alg2_recommon_s(v);
    // UFO couplings take their factor i in the writer.
    if (MultByI && mode != WriterMode::FeynArts && mode != WriterMode::UFO)
        alg2_multbyi(v);
    alg2_red_1pm5(v);
    if (mode == WriterMode::FeynArts)
        alg2_fix_ff(v);
    if (opAbbrVrt) {
        alg2_decommon_s(v);
        alg2_abbr_vrt(v);
        alg2_common_s(v);
    }
    alg2_recommon_n(v);
    if (!opAbbrVrt && mode == WriterMode::CompHEP)
        alg2_eval_vrt(v);
    // The LaTeX formula writes what all monomials share once, before the
    // sum. Taken out last: the projector step must see every projector.
    if (mode == WriterMode::LaTeX) {
        alg2_recommon_s(v);
        alg2_common_t(v);
    }
    if (mode == WriterMode::FeynArts)
        fa_prepare_end(v);
    return true;
}

// What of v the output cannot express, so that it is split: 0 nothing, 1
// its colour structure, 2 its four fermions. Only CompHEP lacks
// four-fermion vertices; UFO writes colour structures as they are; the
// LaTeX table shows the vertex as it is (no auxiliary fields).
int split_kind(Term v, WriterMode mode)
{
    if (mode == WriterMode::LaTeX)
        return 0;
    if (mode != WriterMode::UFO && wrt_need_col_rdc_hook && wrt_need_col_rdc_hook(v))
        return 1;
    if (mode == WriterMode::CompHEP && wrt_need_spin_rdc_hook && wrt_need_spin_rdc_hook(v))
        return 2;
    return 0;
}

// Splits what the output cannot express: the one-monomial pieces of the
// vertex reduced and normalized again, pieces with the same particles
// merged back into one vertex.
Term split_vertex(Term v, int kind)
{
    bool col = kind == 1;
    if (kind == 0)
        return MakeList1(v);
    Term pieces = alg2_denorm(v);
    Term result = 0;
    for (Term l = pieces; l; l = ListTail(l)) {
        Term piece = ListFirst(l);
        ChangeList(l, 0);
        Term reduced = col ? wrt_color_reduce_hook(piece) : wrt_spinor_reduce_hook(piece);
        for (Term r = reduced; r; r = ListTail(r))
            alg2_norm(ListFirst(r));
        result = alg2_add(result, reduced);
    }
    RemoveList(pieces);
    return result;
}

// The prepared vertices of v (consumed) added to out; kind is v's
// split_kind.
void prepare_into(Alg1List& out, Term v, WriterMode mode, int kind)
{
    Term parts = split_vertex(v, kind);
    for (Term p = parts; p; p = ListTail(p)) {
        Term w = ListFirst(p);
        ChangeList(p, 0);
        if (is_atom(a2_particles(w)) || !prepare_one(w, mode)) {
            FreeAtomic(w);
            continue;
        }
        out.add(w);
    }
    RemoveList(parts);
}

Term prepared_list(Alg1List& out, WriterMode mode)
{
    Term r = out.head;
    // UFO has no particle classes: its vertices stay those of the members.
    if (wrt_class_hook && mode != WriterMode::UFO)
        r = wrt_class_hook(r);
    return r;
}

}  // namespace

Term wrt_prepare_vertices(Term vertices, WriterMode mode)
{
    Alg1List out;
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        ChangeList(l, 0);
        prepare_into(out, v, mode, split_kind(v, mode));
    }
    RemoveList(vertices);
    return prepared_list(out, mode);
}

Term wrt_prepare_copies(Term vertices, WriterMode mode)
{
    Alg1List out;
    for (Term l = vertices; l; l = ListTail(l))
        prepare_into(out, CopyTerm(ListFirst(l)), mode, split_kind(ListFirst(l), mode));
    RemoveList(vertices);
    return prepared_list(out, mode);
}

// ---- texts of a row -----------------------------------------------------------------------

std::string wrt_common_factor(Term v)
{
    Term cf = CompoundArgN(v, 2);
    long n = is_compound(cf) ? a2_num(cf) : 1, d = is_compound(cf) ? a2_den(cf) : 1;
    Term params = CompoundArgN(v, 3);
    // Written in place: the numerator's factors (the number unless it is
    // 1 or -1, the positive powers), then over the denominator's (the
    // number unless 1, the other powers negated), in brackets when more
    // than one.
    std::string s = n == -1 ? "-" : "";
    bool any = false;
    auto sep = [&]() {
        if (any)
            s += '*';
        any = true;
    };
    auto param = [&](Term e, int power) {
        s += AtomValue(CompoundArg1(e));
        if (power != 1) {
            s += power_sign();
            s += std::to_string(power);
        }
    };
    if (n != 1 && n != -1) {
        sep();
        s += std::to_string(n);
    }
    int n_den = d != 1 ? 1 : 0;
    for (Term l = params; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        int p = IntegerValue(CompoundArg2(e));
        if (p > 0) {
            sep();
            param(e, p);
        } else {
            ++n_den;
        }
    }
    if (!any)
        s += '1';
    if (n_den == 0)
        return s;
    s += '/';
    if (n_den > 1)
        s += '(';
    any = false;
    if (d != 1) {
        sep();
        s += std::to_string(d);
    }
    for (Term l = params; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        int p = IntegerValue(CompoundArg2(e));
        if (p <= 0) {
            sep();
            param(e, -p);
        }
    }
    if (n_den > 1)
        s += ')';
    return s;
}

namespace {

// Output of the Lorentz part, with the continuation lines of chepBreakLines.
struct LpOut {
    std::string text;
    int columns = 4;
    // Starts a new line and fills it up to the Lorentz column. One blank particle column takes six
    // characters, as in a row, and the Factor column takes its width plus one for the bar. The
    // parameter extra indents further inside that column.
    void cont(int extra)
    {
        text += "\n";
        for (int k = 0; k < columns; ++k)
            text += "     |";
        text.append(cf_width() + 1 + extra, ' ');
    }
};

// One summand for wrt_sln_to. The lists belong to the vertex or to a temporary of the caller and
// must live until the text is written.
struct SlnTerm {
    long f;
    Term params;  // List of **(name, power), not owned
};

// Appends a signed sum and returns the number of characters added, line breaks included. Factors
// 1, -1 and 3 with the parameters none, p and q^2 give 1-p+3*q^2.
int wrt_sln_to(LpOut& o, const std::vector<SlnTerm>& terms, bool continued)
{
    size_t start = o.text.size();
    for (size_t k = 0; k < terms.size(); ++k) {
        // No break before the first summand, which continues the line already begun.
        if (opBreakLines && k > 0)
            o.cont(continued ? 8 : 0);
        long f = terms[k].f;
        bool has = terms[k].params != 0;
        bool written = false;
        if (f < 0) {
            o.text += "-";
            // A factor of one is left out if parameters follow. Without parameters the digit has
            // to be written, or the summand would be empty.
            if (!(f == -1 && has)) {
                o.text += std::to_string(-f);
                written = true;
            }
        } else {
            if (k > 0)
                o.text += "+";
            if (!(f == 1 && has)) {
                o.text += std::to_string(f);
                written = true;
            }
        }
        for (Term l = terms[k].params; l; l = ListTail(l)) {
            Term e = ListFirst(l);
            // The flag says whether this summand has text that needs a * before the next factor; a
            // lone minus sign doesn't count.
            if (written)
                o.text += "*";
            o.text += AtomValue(CompoundArg1(e));
            int p = IntegerValue(CompoundArg2(e));
            if (p != 1)
                o.text += power_sign() + std::to_string(p);
            written = true;
        }
    }
    return static_cast<int>(o.text.size() - start);
}

// Recognizes such symbols by the beginning of their text, so a parameter whose name begins with G5
// counts as well.
bool is_gamma_symbol(Term a)
{
    const char* s = AtomValue(a);
    return std::strncmp(s, "G5", 2) == 0 || std::strncmp(s, "G(", 2) == 0;
}

// The number given by the coeff statement; lower numbers were named earlier and win in wrt_scalar.
// 0 means the symbol was not named.
int coeff_priority(Term a)
{
    Term c = GetAtomProperty(a, OPR_COEFF);
    return is_integer(c) ? IntegerValue(c) : 0;
}


int mono_cmp(Term a, Term b)
{
    Term pa = a2m_params(a), pb = a2m_params(b);
    int la = ListLength(pa), lb = ListLength(pb);
    if (la != lb)
        return la < lb ? -1 : 1;
    for (; pa && pb; pa = ListTail(pa), pb = ListTail(pb)) {
        int c = std::strcmp(AtomValue(CompoundArg1(ListFirst(pa))), AtomValue(CompoundArg1(ListFirst(pb))));
        if (c)
            return c;
        int x = IntegerValue(CompoundArg2(ListFirst(pa))), y = IntegerValue(CompoundArg2(ListFirst(pb)));
        if (x != y)
            return x < y ? -1 : 1;
    }
    InternalError("Internal error (lawss)\n");
    WriteTerm(a);
    std::printf("\n");
    WriteTerm(b);
    std::printf("\n");
    return 0;
}

// The monomials that share one coeff symbol at one power. key and common are owned by the group
// and freed at the end of wrt_scalar; the monomials stay in the vertex.
struct Group {
    Term key = 0;    // **(P, k)
    Term common = 0; // parameter List taken out of the group
    // Signed number taken out of the group, so that the group stands for g * key * common * (sum
    // of monos).
    long g = 1;
    std::vector<Term> monos;
};

}  // namespace

// The Lorentz part of a vertex whose monomials have Integer factors and
// parameter lists that end with their symbols.
std::string wrt_scalar(Term v, int columns)
{
    LpOut o;
    o.columns = columns;
    std::vector<Term> plain;
    std::vector<Group> groups;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term best = 0;
        int bp = 0;
        for (Term p = a2m_params(m); p; p = ListTail(p)) {
            int pr = coeff_priority(CompoundArg1(ListFirst(p)));
            // The lowest number wins, that is the symbol named first. After coeff a, b the
            // monomial a*b goes into the group of a, and b stays inside it.
            if (pr && (!best || pr < bp)) {
                best = p;
                bp = pr;
            }
        }
        if (!best) {
            plain.push_back(m);
            continue;
        }
        // The key includes the power, so A and A^2 lead to different groups. It is copied before
        // its cell is cut from the parameter list.
        Term key = CopyTerm(ListFirst(best));
        SetCompoundArg(m, 2, CutFromList(a2m_params(m), best));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return EqualTerms(g.key, key); });
        if (it == groups.end()) {
            groups.push_back(Group{});
            it = groups.end() - 1;
            it->key = key;
        } else {
            FreeAtomic(key);
        }
        it->monos.push_back(m);
    }
    std::vector<SlnTerm> terms;
    for (Term m : plain)
        terms.push_back({IntegerValue(a2m_factor(m)), a2m_params(m)});
    // Ungrouped monomials open the text; the groups that follow look at whether the text is empty
    // to decide on a leading plus sign.
    wrt_sln_to(o, terms, false);

    for (Group& g : groups) {
        // A factor shared by the whole group must occur in its first monomial, so that one
        // supplies the candidates.
        Term first = g.monos[0];
        for (Term p = a2m_params(first); p; p = ListTail(p)) {
            Term name = CompoundArg1(ListFirst(p));
            // These symbols stay in their monomials and are not moved in front of the bracket.
            if (is_gamma_symbol(name))
                continue;
            int mn = IntegerValue(CompoundArg2(ListFirst(p)));
            bool everywhere = true;
            for (Term m : g.monos) {
                Term found = 0;
                for (Term q = a2m_params(m); q && !found; q = ListTail(q))
                    if (CompoundArg1(ListFirst(q)) == name)
                        found = ListFirst(q);
                if (!found) {
                    everywhere = false;
                    break;
                }
                // The lowest power found is what can be divided out: x^3*y+x*z gives a common x
                // and leaves x^2*y+z.
                mn = std::min(mn, IntegerValue(CompoundArg2(found)));
            }
            // Negative powers stay inside the bracket. The list is collected first and applied in
            // the next loop, because the parameter lists are still being read here.
            if (everywhere && mn > 0)
                g.common = AppendLast(g.common, MakeCompound2(OPR_POW, name, NewInteger(mn)));
        }
        for (Term c = g.common; c; c = ListTail(c)) {
            Term name = CompoundArg1(ListFirst(c));
            int k = IntegerValue(CompoundArg2(ListFirst(c)));
            for (Term m : g.monos)
                SetCompoundArg(m, 2, add_param(ConsumeCompoundArg(m, 2), name, -k));
        }
        // The order must be fixed before the sign is chosen, as the first monomial decides it, and
        // before groups are compared position by position.
        std::stable_sort(g.monos.begin(), g.monos.end(), [](Term a, Term b) { return mono_cmp(a, b) < 0; });
        // The sign is set so that the first monomial becomes positive. For -4*x+6*y the divisor is
        // -2 and 2*x-3*y remains, so groups that are multiples of each other end up with identical
        // monomials.
        g.g = IntegerValue(a2m_factor(g.monos[0]));
        for (Term m : g.monos)
            g.g = a2_gcd(g.g, IntegerValue(a2m_factor(m)));
        // The gcd is 0 when the factors are zero; 1 avoids a division by zero below.
        if (g.g == 0)
            g.g = 1;
        if (IntegerValue(a2m_factor(g.monos[0])) < 0)
            g.g = -g.g;
        for (Term m : g.monos)
            SetCompoundArg(m, 1, NewInteger(static_cast<int>(IntegerValue(a2m_factor(m)) / g.g)));
    }

    // Comparing by position is enough, since both groups have been sorted and normalized in the
    // same way.
    auto same_monos = [](const Group& a, const Group& b) {
        if (a.monos.size() != b.monos.size())
            return false;
        for (size_t k = 0; k < a.monos.size(); ++k)
            if (!EqualTerms(a.monos[k], b.monos[k]))
                return false;
        return true;
    };
    // Marks groups already written as part of an earlier bracket.
    std::vector<bool> done(groups.size(), false);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        if (done[gi])
            continue;
        Group& g = groups[gi];
        // A single monomial with nothing left has been divided down to the factor 1, so neither a
        // * nor a bracket has to follow the key.
        bool bare = g.monos.size() == 1 && a2m_params(g.monos[0]) == 0;
        if (opBreakLines && !o.text.empty()) {
            o.cont(0);
            o.text += "|";
        }
        std::vector<size_t> together;
        for (size_t gj = gi + 1; gj < groups.size(); ++gj)
            if (!done[gj] && same_monos(g, groups[gj]))
                together.push_back(gj);
        if (!together.empty()) {
            // A plus is right even if the first factor is negative, because the sign of that
            // factor is written inside the bracket.
            if (!o.text.empty())
                o.text += "+";
            o.text += "(";
            std::vector<Term> lists;
            std::vector<SlnTerm> ts;
            // The current group goes in front, so its key opens the bracket.
            together.insert(together.begin(), gi);
            for (size_t x : together) {
                Group& h = groups[x];
                Term pl = MakeList1(CopyTerm(h.key));
                pl = ConcatList(pl, CopyTerm(h.common));
                lists.push_back(pl);
                // Key and common factors act as the parameters of one summand, with the group's
                // number as its factor.
                ts.push_back({h.g, pl});
                done[x] = true;
            }
            wrt_sln_to(o, ts, true);
            // Freed after the text is made, since the summands merely point to these lists.
            for (Term pl : lists)
                FreeAtomic(pl);
            o.text += ")";
            if (!bare)
                o.text += "*";
        } else {
            done[gi] = true;
            // The sign doubles as the separator. After earlier text the numbers -3, -1, 1 and 3
            // give -3*, -, + and +3*; at the beginning of the text 1 gives nothing and 3 gives 3*.
            if (g.g < -1 || (g.g > 1 && o.text.empty()))
                o.text += std::to_string(g.g) + "*";
            else if (g.g == -1)
                o.text += "-";
            else if (g.g == 1 && !o.text.empty())
                o.text += "+";
            else if (g.g > 1)
                o.text += "+" + std::to_string(g.g) + "*";
            Term pl = MakeList1(CopyTerm(g.key));
            pl = ConcatList(pl, CopyTerm(g.common));
            bool firstp = true;
            for (Term p = pl; p; p = ListTail(p)) {
                if (!firstp)
                    o.text += "*";
                firstp = false;
                o.text += AtomValue(CompoundArg1(ListFirst(p)));
                int pw = IntegerValue(CompoundArg2(ListFirst(p)));
                if (pw > 1)
                    o.text += power_sign() + std::to_string(pw);
            }
            FreeAtomic(pl);
            if (!bare)
                o.text += "*";
        }
        if (opBreakLines && g.monos.size() > 1)
            o.cont(7);
        if (!bare) {
            if (g.monos.size() > 1)
                o.text += "(";
            std::vector<SlnTerm> ts;
            // Factors and parameters here are what remained after the division, so together with
            // the text before them they give the original sum.
            for (Term m : g.monos)
                ts.push_back({IntegerValue(a2m_factor(m)), a2m_params(m)});
            wrt_sln_to(o, ts, true);
            if (g.monos.size() > 1)
                o.text += ")";
        }
    }
    for (Group& g : groups) {
        FreeAtomic(g.key);
        FreeAtomic(g.common);
    }
    return o.text;
}

// ---- rows ---------------------------------------------------------------------------------

namespace {

// The titles are padded to match the rows. For a Factor width of 20 the text takes 11 characters,
// 8 blanks follow and the < closes the column at 20, where the bar comes next.
std::string header_line(int columns)
{
    std::string s;
    for (int i = 1; i <= columns; ++i)
        s += "P" + std::to_string(i) + "   |";
    s += ">   Factor ";
    // The lower bound matters: a negative count would turn into a huge unsigned length in append.
    s.append(std::max(0, cf_width() - 12), ' ');
    s += "<|> dLagrangian/ dA(p1) dA(p2) dA(p3)";
    s.append(std::max(0, L_P_WIDTH - 33), ' ');
    s += "<|";
    return s;
}

bool has_i(Term params)
{
    for (Term l = params; l; l = ListTail(l))
        if (CompoundArg1(ListFirst(l)) == A_I)
            return true;
    return false;
}

// A particle's colour for that check: 0 none, 1 some, 2 an octet;
// remembered per atom while no property changes.
AtomCache<int> octet_kinds;
RUN_STATE(octet_kinds);

int color_kind(Term p)
{
    auto kind_of = [](Term p) {
        Term c = GetAtomProperty(p, A_COLOR);
        return !c ? 0 : is_compound(c) && IntegerValue(CompoundArg1(c)) == 3 ? 2 : 1;
    };
    return is_atom(p) ? octet_kinds.get(p, kind_of) : kind_of(p);
}

// A reader builds a row of three octets as factor * Lorentz part * f^abc
// (the row's colour f_SU3 being -i f^abc): a factor with i makes the
// gluon self-coupling non-hermitian, so the row is named.
void warn_complex_octets(Term v)
{
    int octets = 0, coloured = 0;
    for (Term l = a2_particles(v); l; l = ListTail(l)) {
        int k = color_kind(CompoundArg1(ListFirst(l)));
        if (!k)
            continue;
        ++coloured;
        if (k == 2)
            ++octets;
    }
    if (coloured != 3 || octets != 3)
        return;
    bool complex = has_i(CompoundArgN(v, 3));
    for (Term m = a2_monomials(v); m && !complex; m = ListTail(m)) {
        bool d = false;
        for (Term s = a2m_structs(ListFirst(m)); s; s = ListTail(s)) {
            Term x = ListFirst(s);
            d = d || (ColorD && is_compound(x) && CompoundName(x) == OPR_SPECIAL && CompoundArg1(x) == ColorD);
        }
        complex = !d && has_i(a2m_params(ListFirst(m)));
    }
    if (!complex)
        return;
    WarningInfo(262);
    std::printf("vertex ");
    WriteVertex(a2_particles(v));
    std::printf(": the factor of a row of three octets is complex; a reader takes its colour as -i f^abc "
                "(f_SU3) and the factor as it stands.\n");
}

void append_padded(std::string& out, const char* s, int width)
{
    std::size_t n = std::strlen(s);
    out.append(s, n);
    if (static_cast<int>(n) < width)
        out.append(static_cast<std::size_t>(width) - n, ' ');
}

}  // namespace

namespace {

// One prepared vertex rendered and written as a row, unless the rendering
// refuses it or it is not a row of this table.
void write_row(Term v, FILE* f, int width, std::string& row)
{
    if (!alg2_reduce(v))
        return;
    Term cf = CompoundArgN(v, 2);
    if ((is_integer(cf) && IntegerValue(cf) == 0) || (is_compound(cf) && a2_num(cf) == 0) || !a2_monomials(v))
        return;
    if (ListLength(a2_particles(v)) <= 2 && f != stdout && !write_all_vertices)
        return;
    warn_complex_octets(v);
    for (Term m = a2_monomials(v); m; m = ListTail(m)) {
        Term mt = ListFirst(m);
        Term params = ConsumeCompoundArg(mt, 2);
        for (Term s = a2m_structs(mt); s; s = ListTail(s)) {
            params = AppendLast(params, MakeCompound2(OPR_POW, ListFirst(s), NewInteger(1)));
            ChangeList(s, 0);
        }
        RemoveList(ConsumeCompoundArg(mt, 3));
        SetCompoundArg(mt, 2, params);
    }
    // The row is put together first and written at once.
    row.clear();
    int c = 0;
    for (Term p = a2_particles(v); p; p = ListTail(p)) {
        append_padded(row, chep_name(CompoundArg1(ListFirst(p))), 5);
        row += '|';
        ++c;
    }
    for (; c < lagr_columns; ++c)
        row += "     |";
    std::string cft = wrt_common_factor(v);
    append_padded(row, cft.c_str(), width);
    row += '|';
    std::string lp = wrt_scalar(v, lagr_columns);
    row += lp;
    row += '\n';
    std::fwrite(row.data(), 1, row.size(), f);
    longest_cfline = std::max(longest_cfline, static_cast<int>(cft.size()));
    longest_lpline = std::max(longest_lpline, static_cast<int>(lp.size()));
}

// What the rendering prints, held in a temporary file while the vertices
// are prepared and written one at a time, and given out after the last:
// every message of the preparation comes before every message of the
// rendering, as when all vertices were prepared first. A run that ends
// while messages are held (a fatal store error, the error limit) still
// shows them: the exit handler gives them out.
class HeldOutput;
HeldOutput* held_now = nullptr;
RUN_STATE(held_now);
void give_out_held();
[[maybe_unused]] const bool kHeldAtExit = (std::atexit(give_out_held), true);

class HeldOutput {
public:
    bool open()
    {
        std::fflush(stdout);
        out_ = fileno(stdout);
        if (out_ < 0 || !(file_ = std::tmpfile()))
            return false;
        saved_ = dup(out_);
        if (saved_ < 0) {
            std::fclose(file_);
            file_ = nullptr;
            return false;
        }
        held_now = this;
        return true;
    }
    void hold()
    {
        std::fflush(stdout);
        dup2(fileno(file_), out_);
    }
    void release()
    {
        std::fflush(stdout);
        dup2(saved_, out_);
    }
    // Back to the real standard output, the held text after what it has.
    void close()
    {
        held_now = nullptr;
        release();
        ::close(saved_);
        std::rewind(file_);
        char buf[8192];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            std::fwrite(buf, 1, n, stdout);
        std::fclose(file_);
    }

private:
    FILE* file_ = nullptr;
    int saved_ = -1, out_ = -1;
};

void give_out_held()
{
    if (held_now)
        held_now->close();
}

}  // namespace

void wrt_prepare_rows(Term vertices, WriterMode mode, bool rows_on_stdout, const std::function<void(Term)>& row)
{
    // The particle-class step reads the whole prepared list, and rows on
    // standard output would mix with the held messages: those prepare
    // every vertex first. Otherwise the vertices are copied, prepared,
    // written and freed a batch at a time, and the table is never held
    // twice.
    HeldOutput held;
    if ((wrt_class_hook && cls_no > 1 && mode != WriterMode::UFO) || rows_on_stdout || !held.open()) {
        Term prepared = wrt_prepare_copies(vertices, mode);
        for (Term l = prepared; l; l = ListTail(l))
            row(ListFirst(l));
        FreeAtomic(prepared);
        return;
    }
    // The messages are held and let go once a batch rather than once a row.
    constexpr int kBatch = 256;
    Alg1List batch;
    int in_batch = 0;
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        prepare_into(batch, CopyTerm(v), mode, split_kind(v, mode));
        if (++in_batch < kBatch && ListTail(l))
            continue;
        held.hold();
        for (Term p = batch.head; p; p = ListTail(p))
            row(ListFirst(p));
        held.release();
        FreeAtomic(batch.head);
        batch = Alg1List();
        in_batch = 0;
    }
    RemoveList(vertices);
    held.close();
}

void WriteLgrngn(Term vertices, FILE* f)
{
    bool to_file = f != stdout;
    int total = ListLength(vertices), k = 0;
    Alg1List keep;
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        ChangeList(l, 0);
        RegisterLineN("Writing lagrangian line %d of %d.\n", ++k, total);
        UnregisterLine();
        if (!a2_monomials(v))
            continue;
        if (ListLength(a2_particles(v)) > 4 && !write_all_vertices) {
            if (more_than_4_reports < 10) {
                alg2_print_place(a2_particles(v));
                std::printf("Vertex ");
                WriteVertex(a2_particles(v));
                std::printf(" with more than 4 particles.\n");
            } else if (more_than_4_reports == 10) {
                std::printf("More vertices with more than 4 particles follow\n");
            }
            ++more_than_4_reports;
            continue;
        }
        keep.add(v);
    }
    RemoveList(vertices);
    int width = cf_width();
    std::string row;
    wrt_prepare_rows(keep.head, WriterMode::CompHEP, !to_file, [&](Term v) { write_row(v, f, width, row); });
}

// ---- the vertex file ------------------------------------------------------------------------

namespace {

// Gives 1 for an empty list, so a table has at least one particle column.
int max_particles(Term vertices)
{
    int n = 1;
    for (Term l = vertices; l; l = ListTail(l))
        n = std::max(n, ListLength(a2_particles(ListFirst(l))));
    return n;
}

}  // namespace

FILE* wrt_open_temp(const std::string& path, std::string* tmp)
{
    *tmp = path + ".part";
    FILE* f = std::fopen(tmp->c_str(), "w");
    if (!f) {
        int err = errno;
        ++out_fail_cnt;
        std::printf("Can not open file '%s' for writing.\n", path.c_str());
        std::printf("%s\n", std::strerror(err));
        return nullptr;
    }
    RegisterPartFile(tmp->c_str());
    // The tables are written by many small prints: a large buffer, and (with
    // the C library that has it) no lock taken per print, as one thread
    // writes.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
#if defined(__GLIBC__)
    __fsetlocking(f, FSETLOCKING_BYCALLER);
#endif
    return f;
}

void wrt_close_temp(FILE* f, const std::string& tmp, const std::string& path)
{
    // A failed write leaves its reason in errno: the stream keeps failing.
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    int err = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ++out_fail_cnt;
        std::printf("Can not write file '%s'.\n%s\n", path.c_str(), std::strerror(err));
        unlink(tmp.c_str());
    }
    UnregisterPartFile(tmp.c_str());
}

void WriteLagrFile(int model, const char* name)
{
    longest_cfline = longest_lpline = 0;
    RegisterLine("WLF: counting particles");
    lagr_columns = 4;
    if (write_all_vertices && lagr_hash) {
        int n = 1;
        for (int b = 0; b < lagr_hash_size; ++b)
            for (Term l = lagr_hash[b]; l; l = ListTail(l))
                n = std::max(n, ListLength(a2_particles(ListFirst(l))));
        lagr_columns = n;
    }
    UnregisterLine();
    if (UFOOutput) {
        RegisterLine("WLF: Getting vertices list.");
        Term l = SortedList(all_vert_list(), sort_lagr);
        UnregisterLine();
        if (wrt_check_charge_hook)
            wrt_check_charge_hook(l);
        if (wrt_lagr_ufo_hook) {
            wrt_lagr_ufo_hook(model, l);
        } else {
            std::printf("UFO output is not available yet; no vertex file written.\n");
            FreeAtomic(l);
        }
        return;
    }
    // The writers read the table's own vertices and copy each one as they
    // prepare it.
    if (TexOutput || FAOutput) {
        RegisterLine("WLF: Getting vertices list.");
        Term l = table_vert_list();
        UnregisterLine();
        if (!FAOutput || opSortLagr)
            l = wrt_sort_vertices(l, FAOutput != 0);
        if (wrt_check_charge_hook) {
            RegisterLine("WLF: checking EM charge.");
            wrt_check_charge_hook(l);
            UnregisterLine();
        }
        void (*writer)(int, Term) = TexOutput ? wrt_lagr_tex_hook : wrt_lagr_fa_hook;
        if (writer) {
            writer(model, l);
        } else {
            std::printf("%s output is not available yet; no vertex file written.\n", TexOutput ? "LaTeX" : "FeynArts");
            RemoveList(l);
        }
        return;
    }
    char fname[64];
    std::snprintf(fname, sizeof fname, "lgrng%d.mdl", model);
    std::string path = OutputPath(fname), tmp;
    FILE* f = wrt_open_temp(path, &tmp);
    if (!f)
        return;
    std::fprintf(f, "%s\n Lagrangian \n%s\n", name, header_line(lagr_columns).c_str());
    RegisterLine("WLF: Getting vertices list.");
    Term l = table_vert_list();
    UnregisterLine();
    if (opSortLagr) {
        RegisterLine("WLF: Sorting lagrangian.");
        l = wrt_sort_vertices(l, false);
        UnregisterLine();
    }
    if (wrt_check_charge_hook) {
        RegisterLine("WLF: checking EM charge.");
        wrt_check_charge_hook(l);
        UnregisterLine();
    }
    WriteLgrngn(l, f);
    wrt_close_temp(f, tmp, path);
}

// The whole table in row form on standard output, two-point vertices too.
void WriteLagr()
{
    Term l = table_vert_list();
    if (opSortLagr)
        l = wrt_sort_vertices(l, false);
    int saved = lagr_columns;
    if (write_all_vertices)
        lagr_columns = max_particles(l);
    WriteLgrngn(l, stdout);
    lagr_columns = saved;
}

// ---- statements -----------------------------------------------------------------------------

Term ProcLTerm(Term t, int ind)
{
    (void)ind;
    lagr_reduced = 0;
    lagr_hash_create();
    lagr_conjugate = 0;
    Term expr = is_compound(t) && CompoundArity(t) == 1 ? ConsumeCompoundArg(t, 1) : 0;
    FreeAtomic(t);
    if (is_query_atom(expr)) {
        WriteLagr();
        return 0;
    }
    expr = ProcessAlias(expr);
    RegisterLine("ProcLTerm: ExprTo11");
    Term bindings = 0;
    // Like terms are collected unless every monomial is to be shown. The
    // terms collected have neither indices nor colour, so the FeynArts and
    // LaTeX conversions treat them as the CompHEP one does.
    bool collect = VerbMode < 2;
    Term monomials = collect ? ExprTo11Collected(expr, &bindings) : ExprTo11(expr, &bindings);
    UnregisterLine();
    if (!monomials) {
        FreeAtomic(bindings);
        return 0;
    }
    int total = ListLength(monomials), k = 0;
    // Collected monomials are of different kinds, mostly each a vertex of
    // its own: the table's indexes get their room at once rather than by
    // doubling. Bounded, as an ordered list may merge into few vertices.
    if (collect && total >= 4096)
        lagr_hash_reserve(std::min(total, 1 << 18));
    for (Term l = monomials; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        ChangeList(l, 0);
        // A collected monomial stands for several of the ordered expansion:
        // the labels that each of them would have taken are taken too, so
        // that later labels do not depend on the collecting.
        long long times = alg1_take_multiplicity(m);
        int labels_before = LABEL_count;
        alg1_cncl(m);
        RegisterLineN("ProcLTerm: %d monomials of %d\n", ++k, total);
        if (VerbMode >= 2) {
            Term e = alg1_fix_delta(MakeCompound2(A_ALG1, MakeList1(CopyTerm(m)), 0));
            e = Alg1ToExpr(e);
            WriteTerm(e);
            std::printf("\n");
            FreeAtomic(e);
        }
        bool conj = lagr_conjugate && alg2_add_hermconj_hook;
        // A power of a let-substituted sum goes into the table monomial by
        // monomial as it is expanded, without its list. Only a monomial
        // with a let symbol among its factors can be one: the others are
        // not offered (an offer costs a few hundred instructions).
        auto has_let = [](Term mt) {
            for (Term f = CompoundArgN(mt, 3); f; f = ListTail(f))
                if (CompoundName(ListFirst(f)) == OPR_LET)
                    return true;
            return false;
        };
        bool expanded =
            !conj && is_compound(m) && has_let(m) && alg2_plain_stream_lets(m, bindings, lagr_hash, lagr_hash_size) >= 0;
        Term a1 = expanded ? 0 : ExprTo12(MakeList1(m), bindings);
        if (a1) {
            RegisterLineN("ProcLTerm: 1to2, %d mterms", ListLength(CompoundArg1(a1)), 0);
            // A plain monomial (alg2.h) goes into the table without its
            // vertex being built, unless its conjugate is wanted too.
            Alg2Plain plain;
            int n = conj ? -1 : alg2_plain_1to2(a1, &plain);
            // Many plain monomials (a power of a let-substituted sum)
            // likewise, one at a time.
            bool streamed = n < 0 && !conj && alg2_plain_stream(a1, lagr_hash, lagr_hash_size) >= 0;
            Term vertices = n < 0 && !streamed ? Alg1to2(a1) : 0;
            UnregisterLine();
            if (conj) {
                RegisterLineN("ProcLTerm: alg2_add_herm_conj, %d terms", ListLength(vertices), 0);
                vertices = alg2_add_hermconj_hook(vertices);
                UnregisterLine();
            }
            RegisterLineN("ProcLTerm: alg2_add, %d terms", n < 0 ? ListLength(vertices) : n, 0);
            if (n > 0)
                alg2_hash_add_plain(lagr_hash, lagr_hash_size, &plain);
            else if (n < 0 && !streamed)
                alg2_hash_add(lagr_hash, lagr_hash_size, vertices);
            UnregisterLine();
        }
        if (times > 1) {
            unsigned used = static_cast<unsigned>(LABEL_count) - static_cast<unsigned>(labels_before);
            LABEL_count = static_cast<int>(static_cast<unsigned>(LABEL_count) +
                                           used * static_cast<unsigned>(times - 1));
        }
        UnregisterLine();
    }
    alg1_forget_multiplicities();
    RemoveList(monomials);
    FreeAtomic(bindings);
    return 0;
}

namespace {

Term ProcAddHermConj(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    lagr_conjugate = 1;
    // The number zero and not an empty term, so the call can stand as a summand in an expression
    // without changing its value.
    return NewInteger(0);
}

Term ProcWriteL(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    WriteLagr();
    return 0;
}

// Accepted without effect: sorting happens when the vertices are written, under opSortLagr.
Term ProcSortL(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    return 0;
}

Term ProcReduceLagr(Term t, int ind)
{
    (void)ind;
    Term a = arg_or_0(t, 1);
    // Statistics are printed unless the argument is an atom; a statement without arguments gives
    // none. If the table is already reduced, nothing happens at all.
    ReduceLagr(is_compound(t) && !is_atom(a));
    FreeAtomic(t);
    return 0;
}

// Moves the table to a file: each bucket is emptied once its vertices are written, so later output
// won't contain them unless they are loaded again.
Term ProcSaveLagr(Term t, int ind)
{
    (void)ind;
    Term file = arg_or_0(t, 1);
    if (!is_atom(file)) {
        ErrorInfo(480);
        std::printf("SaveLagr: bad arguments\n");
        FreeAtomic(t);
        return 0;
    }
    // Checked here so that the failure is this statement's own report.
    FILE* probe = std::fopen(AtomValue(file), "ab");
    if (!probe) {
        int err = errno;
        ErrorInfo(481);
        std::printf("SaveLagr: can not open output file\n%s\n", std::strerror(err));
        FreeAtomic(t);
        return 0;
    }
    std::fclose(probe);
    if (!itrSetOut(AtomValue(file))) {
        FreeAtomic(t);
        return 0;
    }
    // Clearing the flag makes the reduction run, with its statistics, even if an earlier output
    // has already done it.
    lagr_reduced = 0;
    ReduceLagr(1);
    if (lagr_hash)
        for (int b = 0; b < lagr_hash_size; ++b) {
            for (Term l = lagr_hash[b]; l; l = ListTail(l))
                itrOut(ListFirst(l));
            lagr_hash_clear_bucket(b);
        }
    itrCloseOut();
    FreeAtomic(t);
    return 0;
}

// A stored vertex as the writers expect it; anything else in a stream
// file means the file is damaged.
bool a2_valid_vertex(Term v)
{
    if (!is_compound(v) || CompoundName(v) != A_ALG2 || CompoundArity(v) != 5)
        return false;
    // Factors common to the vertex are not allowed here; stored vertices carry them inside the
    // monomials, as ReduceLagr leaves them.
    for (int k = 2; k <= 4; ++k)
        if (CompoundArgN(v, k) != 0)
            return false;
    Term prt = a2_particles(v);
    if (prt && !is_list(prt))
        return false;
    // A particle entry is a name divided by its kind, and the kind holds a list of integer
    // indices, which may be empty.
    for (Term l = prt; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_compound(e) || CompoundName(e) != OPR_DIV || CompoundArity(e) != 2 || !is_atom(CompoundArg1(e)))
            return false;
        Term k = CompoundArg2(e);
        if (!is_compound(k) || CompoundArity(k) != 1 || !alg2_is_kind(CompoundName(k)))
            return false;
        Term il = CompoundArg1(k);
        if (il && !is_list(il))
            return false;
        for (Term i = il; i; i = ListTail(i))
            if (!is_integer(ListFirst(i)))
                return false;
    }
    Term ms = a2_monomials(v);
    if (ms && !is_list(ms))
        return false;
    for (Term l = ms; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (!is_compound(m) || CompoundName(m) != A_MTERM || CompoundArity(m) != 3)
            return false;
        Term f = a2m_factor(m);
        // A monomial carries a fraction of two integers. The sign belongs to the numerator, so the
        // denominator has to be positive.
        if (!is_compound(f) || CompoundName(f) != OPR_DIV || CompoundArity(f) != 2 || !is_integer(CompoundArg1(f)) ||
            !is_integer(CompoundArg2(f)) || a2_den(f) <= 0)
            return false;
        Term ps = a2m_params(m);
        if (ps && !is_list(ps))
            return false;
        for (Term p = ps; p; p = ListTail(p)) {
            Term e = ListFirst(p);
            if (!is_compound(e) || CompoundName(e) != OPR_POW || CompoundArity(e) != 2 || !is_atom(CompoundArg1(e)) ||
                !is_integer(CompoundArg2(e)))
                return false;
        }
        Term ss = a2m_structs(m);
        if (ss && !is_list(ss))
            return false;
        for (Term s = ss; s; s = ListTail(s)) {
            Term st = ListFirst(s);
            // Two sorts of structure are accepted: a moment with an integer first argument and a
            // special with a name. Both have an integer index list second.
            if (!is_compound(st) || CompoundArity(st) != 2 ||
                (CompoundName(st) != A_MOMENT && CompoundName(st) != OPR_SPECIAL))
                return false;
            Term il = CompoundArg2(st);
            if (il && !is_list(il))
                return false;
            if (CompoundName(st) == A_MOMENT && !is_integer(CompoundArg1(st)))
                return false;
            if (CompoundName(st) == OPR_SPECIAL && !is_atom(CompoundArg1(st)))
                return false;
            for (Term i = il; i; i = ListTail(i))
                if (!is_integer(ListFirst(i)))
                    return false;
        }
    }
    return true;
}

// Reads the complete file into a list, checks it, and then adds its vertices to the table.
Term ProcLoadLagr(Term t, int ind)
{
    (void)ind;
    Term file = arg_or_0(t, 1);
    if (!is_atom(file)) {
        ErrorInfo(482);
        std::printf("LoadLagr: bad arguments\n");
        FreeAtomic(t);
        return 0;
    }
    if (!itrSetIn(AtomValue(file))) {
        int err = errno;
        ErrorInfo(483);
        std::printf("LoadLagr: can not open input file\n%s\n", std::strerror(err));
        FreeAtomic(t);
        return 0;
    }
    lagr_hash_create();
    lagr_reduced = 0;
    // A damaged file adds nothing: every term is read before any is added.
    Alg1List all;
    bool damaged = false;
    for (;;) {
        Term v = itrIn();
        // An empty term ends the loop both at the end of the file and on a read error; itrInFailed
        // tells the two apart, and is asked before the stream is closed.
        if (!v)
            break;
        if (!a2_valid_vertex(v)) {
            damaged = true;
            FreeAtomic(v);
            break;
        }
        all.add(v);
    }
    bool truncated = itrInFailed();
    itrCloseIn();
    if (damaged || truncated) {
        ErrorInfo(484);
        std::printf("LoadLagr: file %s is damaged; nothing loaded\n", AtomValue(file));
        FreeAtomic(all.head);
        FreeAtomic(t);
        return 0;
    }
    for (Term l = all.head; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        Alg1List ones;
        // A vertex with three monomials is added as three vertices with one monomial and a copy of
        // the particles each. Copies are used throughout, so the list that was read can be freed
        // as a whole afterwards.
        for (Term m = a2_monomials(v); m; m = ListTail(m)) {
            Term nv = MakeCompound(A_ALG2, 5);
            SetCompoundArg(nv, 1, CopyTerm(a2_particles(v)));
            SetCompoundArg(nv, 5, MakeList1(CopyTerm(ListFirst(m))));
            ones.add(nv);
        }
        alg2_hash_add(lagr_hash, lagr_hash_size, ones.head);
    }
    FreeAtomic(all.head);
    FreeAtomic(t);
    return 0;
}

Term ProcLongestLine(Term t, int ind)
{
    (void)ind;
    FreeAtomic(t);
    std::printf("Longest lagrangian line: %d symbols\n", longest_lpline);
    return 0;
}

Term ProcCoeff(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        ErrorInfo(578);
        std::printf("Illegal argument in coeff statement.\n");
        FreeAtomic(t);
        return 0;
    }
    Term l = CommaToList(ConsumeCompoundArg(t, 1));
    for (Term p = l; p; p = ListTail(p)) {
        Term a = ListFirst(p);
        if (is_atom(a)) {
            // Numbers grow over all coeff statements, and naming a symbol again moves it to the
            // end: after coeff a, b and then coeff a, the numbers are b = 2 and a = 3. A wrong
            // argument is reported and the remaining ones still count.
            SetAtomProperty(a, OPR_COEFF, NewInteger(coeff_counter++));
        } else {
            ErrorInfo(579);
            std::printf("wrong argument `");
            WriteTerm(a);
            std::printf("' in coeff statement\n");
        }
    }
    FreeAtomic(l);
    FreeAtomic(t);
    return 0;
}

// ---- SelectVertices ----

bool is_aux_particle(Term p)
{
    Term type = GetAtomProperty(p, PROP_TYPE);
    if (is_compound(type) && CompoundName(type) == OPR_PARTICLE && CompoundArity(type) >= 7) {
        Term flag = CompoundArgN(type, 7);
        if (is_atom(flag) && std::strcmp(AtomValue(flag), "*") == 0)
            return true;
    }
    if (is_compound(type) && CompoundName(type) == OPR_FIELD && CompoundArity(type) == 2 &&
        is_integer(CompoundArg2(type)) && IntegerValue(CompoundArg2(type)) == 5)
        return true;
    return false;
}

// A conjugate-spinor field matches through its parent.
Term match_name(Term p)
{
    Term type = GetAtomProperty(p, PROP_TYPE);
    if (is_compound(type) && CompoundName(type) == OPR_FIELD && CompoundArity(type) == 2 &&
        is_integer(CompoundArg2(type)) && IntegerValue(CompoundArg2(type)) == 4)
        return CompoundArg1(type);
    return p;
}

// The vertex's particle is replaced by its parent, but the wanted name is not, so a statement has
// to name the parent. With with_anti the antiparticle's name is accepted too.
bool atom_matches(Term want, Term p, bool with_anti)
{
    p = match_name(p);
    if (want == p)
        return true;
    if (with_anti) {
        Term a = GetAtomProperty(p, A_ANTI);
        if (is_atom(a) && a == want)
            return true;
    }
    return false;
}

// One place in a vertex: either a set of names, one of which must fit, or the wildcard.
struct Cluster {
    bool wildcard = false;
    std::vector<Term> names;
};

bool cluster_matches(const Cluster& c, Term p, bool with_anti)
{
    if (c.wildcard)
        return is_aux_particle(p);
    for (Term n : c.names)
        if (atom_matches(n, p, with_anti))
            return true;
    return false;
}

Term SelectVertices(Term t, int ind)
{
    (void)ind;
    if (!lagr_hash) {
        FreeAtomic(t);
        return 0;
    }
    Term file = arg_or_0(t, 1), plist = arg_or_0(t, 2);
    if (!is_atom(file) || !is_list(plist)) {
        ErrorInfo(340);
        std::printf("wrong arguments in SelectVertices statement\n");
        FreeAtomic(t);
        return 0;
    }
    bool with_anti = false, del = false;
    for (int k = 3; k <= CompoundArity(t); ++k) {
        Term o = CompoundArgN(t, k);
        if (is_atom(o) && std::strcmp(AtomValue(o), "WithAnti") == 0)
            with_anti = true;
        else if (is_atom(o) && std::strcmp(AtomValue(o), "Delete") == 0)
            del = true;
        else {
            ErrorInfo(342);
            std::printf("SelectVertices: unknown option '");
            WriteTerm(o);
            std::printf("'\n");
        }
    }
    bool set_mode = true;
    for (Term l = plist; l; l = ListTail(l)) {
        Term e = ListFirst(l);
        if (!is_atom(e) || std::strcmp(AtomValue(e), "*") == 0)
            set_mode = false;
    }
    std::vector<Cluster> clusters;
    bool malformed = false;
    if (!set_mode) {
        for (Term l = plist; l && !malformed; l = ListTail(l)) {
            Term e = ListFirst(l);
            Cluster c;
            if (is_atom(e) && std::strcmp(AtomValue(e), "*") == 0) {
                c.wildcard = true;
            } else if (is_atom(e)) {
                c.names.push_back(e);
            } else if (is_compound(e) && CompoundArity(e) == 2) {
                Term op = CompoundName(e);
                Term chain = OperToList(CopyTerm(e), op);
                for (Term x = chain; x; x = ListTail(x))
                    if (is_atom(ListFirst(x)))
                        c.names.push_back(ListFirst(x));
                    else
                        malformed = true;
                FreeAtomic(chain);
                if (malformed) {
                    ErrorInfo(344);
                    std::printf("SelectVertices: wrong format of particle list.\n");
                }
            } else {
                malformed = true;
                ErrorInfo(345);
                std::printf("SelectVertices: wrong format of particle list.\n");
            }
            clusters.push_back(c);
        }
        if (!malformed && clusters.size() > 4) {
            ErrorInfo(347);
            std::printf("SelectVertex: too many particle clusters.\n");
            malformed = true;
        }
    }
    Alg1List sel;
    if (!malformed) {
        for (int b = 0; b < lagr_hash_size; ++b)
            for (Term l = lagr_hash[b]; l;) {
                Term next = ListTail(l);
                Term v = ListFirst(l);
                bool ok = true;
                if (set_mode) {
                    for (Term p = a2_particles(v); p && ok; p = ListTail(p)) {
                        bool found = false;
                        for (Term s = plist; s && !found; s = ListTail(s))
                            found = atom_matches(ListFirst(s), CompoundArg1(ListFirst(p)), with_anti);
                        ok = found;
                    }
                } else {
                    std::vector<bool> taken(clusters.size(), false);
                    for (Term p = a2_particles(v); p && ok; p = ListTail(p)) {
                        bool given = false;
                        for (size_t c = 0; c < clusters.size() && !given; ++c)
                            if (!taken[c] && cluster_matches(clusters[c], CompoundArg1(ListFirst(p)), with_anti))
                                taken[c] = given = true;
                        ok = given;
                    }
                    for (bool x : taken)
                        ok = ok && x;
                }
                if (ok && a2_monomials(v)) {
                    sel.add(CopyTerm(v));
                    if (del)
                        lagr_hash_cut(b, l);
                }
                l = next;
            }
    }
    Term chosen = wrt_sort_vertices(sel.head, false);
    // The writers leave the vertices to their owner: these copies.
    std::vector<Term> copies;
    for (Term l = chosen; l; l = ListTail(l))
        copies.push_back(ListFirst(l));
    if (chosen) {
        FILE* f = std::fopen(AtomValue(file), "w");
        if (!f) {
            int err = errno;
            ErrorInfo(341);
            std::printf("SelectVertices: can not open file %s for writing\n", AtomValue(file));
            std::printf("%s\n", std::strerror(err));
            WriteTerm(t);
            std::printf("\n");
            FreeAtomic(chosen);
        } else {
            int saved_all = write_all_vertices, saved_cols = lagr_columns;
            if (write_all_vertices)
                lagr_columns = max_particles(chosen);
            write_all_vertices = 1;
            if (TexOutput && wrt_rows_tex_hook)
                wrt_rows_tex_hook(chosen, f);
            else
                WriteLgrngn(chosen, f);
            write_all_vertices = saved_all;
            lagr_columns = saved_cols;
            std::fclose(f);
            for (Term v : copies)
                FreeAtomic(v);
        }
    } else {
        unlink(AtomValue(file));
    }
    FreeAtomic(t);
    return 0;
}

void write_lagr_file_hook(int model, const char* name) { WriteLagrFile(model, name); }

}  // namespace

void lagrangian_bind_statements()
{
    SetStatementHandler("lterm", ProcLTerm);
    SetStatementHandler("AddHermConj", ProcAddHermConj);
    SetStatementHandler("WriteL", ProcWriteL);
    SetStatementHandler("SortLagr", ProcSortL);
    SetStatementHandler("ReduceLagr", ProcReduceLagr);
    SetStatementHandler("SaveLagr", ProcSaveLagr);
    SetStatementHandler("LoadLagr", ProcLoadLagr);
    SetStatementHandler("SelectVertices", SelectVertices);
    SetStatementHandler("RepLongestLine", ProcLongestLine);
    SetStatementHandler("coeff", ProcCoeff);
    // Lets the file output be started through the hook, while the function behind it stays local.
    WriteLagrFileHook = write_lagr_file_hook;
}
