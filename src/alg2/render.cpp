// The CompHEP text of a vertex's Lorentz and colour structures: every
// monomial's structure list becomes symbol atoms (m2.m3, G(p1), (1-G5),
// eps(m1,m2,m3,p1), c1.c2, L(c1,c2,c3) ...) in the order the table writer
// joins them with "*"; gamma matrices are put in order along the fermion
// line. In fermion vertices dot products become anticommutators of gamma
// matrices, a.b = (G(a)*G(b) + G(b)*G(a))/2, so that every term is a
// matrix on the fermion line.
#include "alg2/alg2.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"

namespace {

// Letters of the Lorentz symbols by kind: 0 index, 1 momentum, 2 second index.
constexpr char kLetters[3] = {'m', 'p', 'M'};

// Negative kinds, which mk_gamma handles itself before it asks for a letter, and other kinds
// outside 0 to 2 give '?' instead of reading past kLetters.
char kind_letter(int kind) { return kind >= 0 && kind <= 2 ? kLetters[kind] : '?'; }

Term symbol(const std::string& text) { return NewAtom(text.c_str(), 0); }

std::string lorentz_name(int kind, int number)
{
    // Kind 1 with number 3 gives "p3", kind 2 with number 1 gives "M1". The number is a leg's
    // position in the vertex, counted from 1.
    return std::string(1, kind_letter(kind)) + std::to_string(number);
}

void vertex_report(bool internal, Term particles, const char* text)
{
    alg2_vertex_report(particles, internal, ":", text);
}

Term first_or_0(Term l) { return l ? ListFirst(l) : 0; }

// The n-th element (1-based), or 0 for a shorter list.
Term nth_or_0(Term l, int n)
{
    // The loop also stops when the list runs out, so l is then 0 and first_or_0 turns it into 0
    // without touching an element.
    for (; l && n > 1; --n)
        l = ListTail(l);
    return first_or_0(l);
}

bool is_struct(Term s, Term name, int arity)
{
    // The arity is tested along with the name because callers go on to read the second argument of
    // a match.
    return is_compound(s) && CompoundName(s) == name && CompoundArity(s) == arity;
}

bool is_special(Term s, Term name)
{
    return is_struct(s, OPR_SPECIAL, 2) && CompoundArg1(s) == name;
}

Term special_indices(Term s) { return CompoundArg2(s); }

// The index of a moment(N, [mu]).
Term moment_index(Term s) { return first_or_0(CompoundArg2(s)); }
int moment_leg(Term s) { return IntegerValue(CompoundArg1(s)); }

// Whether idx is a Lorentz index of a leg: the first index of a vector or
// tensor (kind 0, m), the second of a tensor (kind 2, M), the second of a
// spinor3 (kind 0, m).
bool leg_lorentz(Term particles, Term idx, int* kind, int* leg)
{
    // A missing index arrives here as 0 from nth_or_0. Without this test it would match a tensor
    // or spinor3 leg whose own second index is missing, since i2 is 0 there too.
    if (!idx)
        return false;
    int n = 0;
    for (Term l = particles; l; l = ListTail(l)) {
        // Counted before the skip below, so that a leg without an index compound still takes up a
        // number and the others keep their place in the vertex.
        ++n;
        Term k = CompoundArg2(ListFirst(l));
        if (!is_compound(k))
            continue;
        Term f = CompoundName(k);
        Term inds = CompoundArg1(k);
        Term i1 = first_or_0(inds);
        Term i2 = nth_or_0(inds, 2);
        int found = -1;
        if ((f == OPR_VECTOR || f == OPR_TENSOR) && i1 == idx)
            found = 0;
        else if (f == OPR_TENSOR && i2 == idx)
            found = 2;
        else if (f == OPR_SPINOR3 && i2 == idx)
            found = 0;
        // The first leg that carries the index wins. The two outputs are written only here, so
        // callers may read them only after a true result.
        if (found >= 0) {
            *kind = found;
            *leg = n;
            return true;
        }
    }
    return false;
}

// Spinor indices of the fermion legs (spinor and spinor3), in leg order.
std::vector<Term> fermion_indices(Term particles)
{
    // Legs of other kinds are passed over. The order matters: close_line walks from the first
    // entry to the second.
    std::vector<Term> out;
    for (Term l = particles; l; l = ListTail(l)) {
        Term k = CompoundArg2(ListFirst(l));
        if (is_compound(k) && (CompoundName(k) == OPR_SPINOR || CompoundName(k) == OPR_SPINOR3))
            out.push_back(first_or_0(CompoundArg1(k)));
    }
    return out;
}

// The zero test keeps an unset ColorD from matching a name that is 0.
bool is_colour_d(Term name) { return ColorD != 0 && name == ColorD; }

// A matrix on the fermion line from row to col. A spinor-identity delta
// has no symbol and may be passed in either direction.
struct ChainPiece {
    // For a gamma-type piece, row is the end nearer the first fermion and the direction is fixed;
    // close_line enters it by row and leaves by col.
    Term row, col;
    Term sym;  // 0: identity
};

// Turns the structure list of one monomial into symbols. Structures are rendered in list order,
// and one that absorbs a partner with the same contracted index marks it consumed. Commuting
// symbols go straight to symbols_, while matrices and identity deltas are gathered in pieces_ and
// links_ until close_line puts them in line order. An object serves for a single run, as that run
// uses up its state.
class MonomialRenderer {
public:
    // ferm is kept by reference and must outlive the object. The entries of structs_ are the
    // monomial's own structures, so its list may be freed only after run.
    MonomialRenderer(Term particles, const std::vector<Term>& ferm, Term mterm)
        : particles_(particles), ferm_(ferm), mterm_(mterm)
    {
        for (Term l = a2m_structs(mterm); l; l = ListTail(l))
            structs_.push_back(ListFirst(l));
        consumed_.assign(structs_.size(), false);
    }

    bool failed() const { return failed_; }

    Term run()
    {
        // consumed_ is tested at each step, not once beforehand, because rendering one structure
        // can mark others further on.
        for (std::size_t k = 0; k < structs_.size(); ++k)
            if (!consumed_[k])
                render(k);
        // The line can be closed only now: matrices may stand in the structure list in a different
        // order from that on the fermion line.
        return close_line();
    }

private:
    Term particles_;
    const std::vector<Term>& ferm_;
    Term mterm_;
    std::vector<Term> structs_;
    std::vector<bool> consumed_;
    std::vector<Term> symbols_;
    std::vector<ChainPiece> pieces_;  // gamma-type pieces
    std::vector<ChainPiece> links_;   // identity deltas

    bool failed_ = false;  // a report was made: the Lorentz part is not what the vertex says

    void internal(const char* text)
    {
        vertex_report(true, particles_, text);
        failed_ = true;
    }
    void error(const char* text)
    {
        vertex_report(false, particles_, text);
        failed_ = true;
    }

    // The first structure after k, not consumed, that is a moment with index mu.
    int later_moment(std::size_t k, Term mu)
    {
        // Looking further on is enough: a moment before k has already had its turn, and would
        // itself have taken the gamma or written itself into the epsilon that shares its index.
        for (std::size_t j = k + 1; j < structs_.size(); ++j)
            if (!consumed_[j] && is_struct(structs_[j], A_MOMENT, 2) && moment_index(structs_[j]) == mu)
                return static_cast<int>(j);
        return -1;
    }

    void render(std::size_t k)
    {
        Term s = structs_[k];
        // A parameter has no place among the Lorentz symbols: it joins the monomial's parameter
        // list with power 1. Structures that are neither moments, parameters nor specials are
        // dropped without a symbol, and specials that are not deltas, epsilons or gammas go to
        // render_colour.
        if (is_struct(s, A_MOMENT, 2))
            render_moment(k);
        else if (is_struct(s, OPR_PARAMETER, 2) || is_struct(s, OPR_PARAMETER, 1))
            SetCompoundArg(mterm_, 2,
                           AppendLast(a2m_params(mterm_),
                                      MakeCompound2(OPR_POW, CompoundArg1(s), NewInteger(1))));
        else if (!is_struct(s, OPR_SPECIAL, 2))
            return;
        else if (is_special(s, A_DELTA))
            render_delta(s);
        else if (is_special(s, A_EPS_V))
            render_epsv(k);
        else if (is_special(s, A_GAMMA))
            render_gamma(k);
        else if (is_special(s, A_GAMMA5))
            add_piece(s, mk_gamma(-1, 0));
        else if (is_special(s, A_GAMMAP))
            add_piece(s, mk_gamma(-2, 0));
        else if (is_special(s, A_GAMMAM))
            add_piece(s, mk_gamma(-3, 0));
        else
            render_colour(s);
    }

    void add_piece(Term s, Term sym)
    {
        // The first two indices are the matrix row and column. A_GAMMA has its vector index in
        // third place, which render_gamma and render_moment read.
        Term inds = special_indices(s);
        pieces_.push_back({nth_or_0(inds, 1), nth_or_0(inds, 2), sym});
    }

    void render_moment(std::size_t k)
    {
        Term s = structs_[k];
        int n = moment_leg(s);
        Term mu = moment_index(s);
        int kind, leg;
        // The index belongs to a leg, so the result is a dot product with the momentum: momentum 2
        // on the first index of a vector at leg 1 becomes "m1.p2".
        if (leg_lorentz(particles_, mu, &kind, &leg)) {
            symbols_.push_back(mk_cnvl(1, n, kind, leg));
            return;
        }
        // Gammas are sought over the whole list, also before k. The gamma found is rendered here
        // as G(pN) and marked consumed, or it would be added to the line a second time.
        for (std::size_t j = 0; j < structs_.size(); ++j) {
            Term g = structs_[j];
            if (!consumed_[j] && j != k && is_special(g, A_GAMMA)
                && nth_or_0(special_indices(g), 3) == mu) {
                consumed_[j] = true;
                add_piece(g, mk_gamma(1, n));
                return;
            }
        }
        // Two momenta with a common index make a scalar such as "p1.p2"; the second is consumed
        // because one symbol stands for both.
        for (std::size_t j = k + 1; j < structs_.size(); ++j) {
            if (consumed_[j])
                continue;
            Term t = structs_[j];
            if (is_struct(t, A_MOMENT, 2) && moment_index(t) == mu) {
                consumed_[j] = true;
                symbols_.push_back(mk_cnvl(1, n, 1, moment_leg(t)));
                return;
            }
            if (is_special(t, A_EPS_V)) {
                for (Term l = special_indices(t); l; l = ListTail(l))
                    if (ListFirst(l) == mu) {
                        // The epsilon comes later in the list and is rendered in its own turn.
                        // Until then the negative number holds the place: momentum 2 is stored as
                        // -2, which render_epsv prints as "p2". The moment itself therefore yields
                        // no symbol.
                        ChangeList(l, NewInteger(-n));  // rendered as pN by the epsv
                        return;
                    }
            }
        }
        internal(" (milf)");
    }

    void render_delta(Term s)
    {
        Term inds = special_indices(s);
        Term i = nth_or_0(inds, 1), j = nth_or_0(inds, 2);
        int ki, li, kj, lj;
        // Both sides are looked up before deciding: two leg indices give a dot product such as
        // "m1.m2", none leaves a colour or spinor delta, and a single one is reported as an
        // internal error.
        bool lor_i = leg_lorentz(particles_, i, &ki, &li);
        bool lor_j = leg_lorentz(particles_, j, &kj, &lj);
        if (lor_i && lor_j) {
            symbols_.push_back(mk_cnvl(ki, li, kj, lj));
            return;
        }
        if (lor_i || lor_j) {
            internal(" (dilf)");
            return;
        }
        if (WriteColors) {
            int ci = is_integer(i) ? col_ind(particles_, IntegerValue(i)) : 0;
            int cj = is_integer(j) ? col_ind(particles_, IntegerValue(j)) : 0;
            if (ci && cj) {
                // The lower leg goes first, so a delta gives the same text whichever way round its
                // indices were stored.
                int lo = ci < cj ? ci : cj, hi = ci < cj ? cj : ci;
                symbols_.push_back(symbol("c" + std::to_string(lo) + ".c" + std::to_string(hi)));
                return;
            }
            if (ci || cj) {
                internal(" (dilfcc)");
                return;
            }
        }
        // No symbol: colour deltas are implicit, and a delta between spinor
        // indices is the unit matrix on the fermion line.
        links_.push_back({i, j, 0});
    }

    void render_epsv(std::size_t k)
    {
        std::string args[4];
        int a = 0;
        for (Term l = special_indices(structs_[k]); l && a < 4; l = ListTail(l), ++a) {
            Term idx = ListFirst(l);
            int kind, leg;
            // A negative integer is the mark left by render_moment for a momentum already
            // contracted here, so it must be tested before the index lookups.
            if (is_integer(idx) && IntegerValue(idx) < 0) {
                args[a] = lorentz_name(1, -IntegerValue(idx));
            } else if (leg_lorentz(particles_, idx, &kind, &leg)) {
                args[a] = lorentz_name(kind, leg);
            } else {
                // The moment follows the epsilon in the list: it is consumed here and fills the
                // slot as pN.
                int j = later_moment(k, idx);
                if (j >= 0) {
                    consumed_[j] = true;
                    args[a] = lorentz_name(1, moment_leg(structs_[j]));
                } else {
                    internal(" (eilf)");  // the slot stays empty
                }
            }
        }
        symbols_.push_back(
            symbol("eps(" + args[0] + "," + args[1] + "," + args[2] + "," + args[3] + ")"));
    }

    void render_gamma(std::size_t k)
    {
        Term s = structs_[k];
        Term mu = nth_or_0(special_indices(s), 3);
        int kind, leg;
        // Three cases: an index on a leg gives G(m1) or G(M1), a later moment with the same index
        // gives G(pN) and is consumed, and anything else is reported. A moment standing before the
        // gamma has already absorbed it in render_moment.
        if (leg_lorentz(particles_, mu, &kind, &leg)) {
            add_piece(s, mk_gamma(kind, leg));
            return;
        }
        int j = later_moment(k, mu);
        if (j >= 0) {
            consumed_[j] = true;
            add_piece(s, mk_gamma(1, moment_leg(structs_[j])));
            return;
        }
        internal(" (gilf)");
    }

    void render_colour(Term s)
    {
        Term name = CompoundArg1(s);
        // Lambda and f are recognised by the colour property of the name, d by comparison with
        // ColorD.
        Term kind = GetAtomProperty(name, A_COLOR);
        char letter = 0;
        if (kind == A_COLOR_LAMBDA)
            letter = 'L';
        else if (kind == A_COLOR_F)
            letter = 'F';
        else if (is_colour_d(name))
            letter = 'D';
        if (!letter)
            return;  // other specials have no CompHEP text
        // With colours off, d is still written, as the plain symbol d_SU3, since it is not implied
        // as lambda and f are.
        if (!WriteColors) {
            if (letter == 'D')
                symbols_.push_back(symbol("d_SU3"));
            return;  // lambda and f are CompHEP's implicit colour
        }
        int legs[3] = {0, 0, 0};
        int n = 0;
        for (Term l = special_indices(s); l && n < 3; l = ListTail(l), ++n)
            legs[n] = is_integer(ListFirst(l)) ? col_ind(particles_, IntegerValue(ListFirst(l))) : 0;
        symbols_.push_back(mk_color(letter, legs[0], legs[1], legs[2]));
    }

    Term symbol_list(const std::vector<Term>& syms)
    {
        Term l = 0;
        for (Term t : syms)
            l = AppendLast(l, t);
        return l;
    }

    // Symbols, then the chain symbols from the first fermion's spinor index
    // to the second's; an empty list after a broken chain.
    Term close_line()
    {
        // Any matrix is an error here, as there is no line to put it on. Deltas in links_ are
        // ignored.
        if (ferm_.empty()) {
            if (!pieces_.empty()) {
                error(" gamma-matrices in the vertex without fermions");
                return 0;
            }
            return symbol_list(symbols_);
        }
        std::vector<Term> chain;
        // Example: with fermion indices a and b, the pieces (x,b,(1-G5)) and (a,x,G(p1)) give
        // G(p1), then (1-G5), whatever their order in the list. Reading ferm_[1] relies on
        // alg2_reduce letting only zero or two fermions through.
        Term at = ferm_[0];
        while (at != ferm_[1]) {
            bool moved = false;
            for (std::size_t p = 0; p < pieces_.size(); ++p)
                if (pieces_[p].row == at) {
                    chain.push_back(pieces_[p].sym);
                    at = pieces_[p].col;
                    // Each round removes one piece or link, or ends in an error, so the walk stops
                    // even when the indices form a loop.
                    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(p));
                    moved = true;
                    break;
                }
            // Links are tried only when no matrix starts at this index. They add no symbol and
            // just rename the current index, from either end.
            for (std::size_t p = 0; !moved && p < links_.size(); ++p)
                if (links_[p].row == at || links_[p].col == at) {
                    at = links_[p].row == at ? links_[p].col : links_[p].row;
                    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(p));
                    moved = true;
                }
            if (!moved) {
                error(pieces_.empty() ? " bad spinor structure. \n" : " bad spinor structure.");
                return 0;
            }
        }
        // Matrices left over after the second fermion is reached are not connected to the line, so
        // the monomial is rejected. Leftover links are no error, since colour deltas end up among
        // them too.
        if (!pieces_.empty()) {
            error(" a trace gamma^a^a^mu.");
            return 0;
        }
        // Dot products, epsilons and colour symbols go in front; the matrices follow in line
        // order, which must not be changed because they do not commute.
        symbols_.insert(symbols_.end(), chain.begin(), chain.end());
        return symbol_list(symbols_);
    }
};

bool is_gamma_symbol(const char* t)
{
    return t[0] == 'G' || std::string(t) == "(1+G5)" || std::string(t) == "(1-G5)";
}

// Colour deltas such as "c1.c2" also contain a dot but begin with 'c', so they are not taken for
// Lorentz products.
bool is_dot_symbol(const char* t) { return t[0] == 'm' || t[0] == 'M' || t[0] == 'p'; }

// x.y -> (G(x)*G(y)+G(y)*G(x))
Term anticommutator(const char* dot)
{
    // "m1.p2" becomes "(G(m1)*G(p2)+G(p2)*G(m1))". The factor 1/2 is not in the text; alg2_reduce
    // puts it into the numeric factors.
    std::string t(dot);
    std::size_t p = t.find('.');
    std::string x = t.substr(0, p), y = p == std::string::npos ? "" : t.substr(p + 1);
    return symbol("(G(" + x + ")*G(" + y + ")+G(" + y + ")*G(" + x + "))");
}

Term integer_of(long long v)
{
    // Out of range: NewInteger reports it.
    return NewInteger(v > INT_MAX || v < INT_MIN ? INT_MAX : static_cast<int>(v));
}

// Factor times num/den: a bare Integer stays one while den is 1, a
// fraction /(n, d) is reduced.
Term scale_factor(Term f, long long num, long long den)
{
    // Examples: 6 times 1/4 is reduced to 3/2, and 4 times 1/4 becomes the fraction 1/1, not a
    // bare 1. The products are formed in long long, before the range check of integer_of.
    bool bare = is_integer(f);
    long long n = (bare ? IntegerValue(f) : a2_num(f)) * num;
    long long d = (bare ? 1 : a2_den(f)) * den;
    if (bare && d == 1)
        return integer_of(n);
    // Euclid's algorithm on the absolute value of the numerator. For a zero numerator it returns
    // the denominator, so the result is 0/1.
    long long x = n < 0 ? -n : n, y = d;
    while (y) {
        long long r = x % y;
        x = y;
        y = r;
    }
    if (x > 1) {
        n /= x;
        d /= x;
    }
    return MakeCompound2(OPR_DIV, integer_of(n), integer_of(d));
}

}  // namespace

Term mk_gamma(int kind, int number)
{
    // Negative kinds are the matrices without an index, and number is ignored for them. The others
    // wrap a Lorentz name: kind 1 with number 2 gives "G(p2)".
    switch (kind) {
    case -1: return symbol("G5");
    case -2: return symbol("(1+G5)");
    case -3: return symbol("(1-G5)");
    default: return symbol("G(" + lorentz_name(kind, number) + ")");
    }
}

Term mk_cnvl(int kind1, int number1, int kind2, int number2)
{
    // m before p before M; equal letters: the lower leg first.
    if (kind2 < kind1 || (kind2 == kind1 && number2 < number1)) {
        std::swap(kind1, kind2);
        std::swap(number1, number2);
    }
    // The ordering above makes the text independent of argument order: legs 3 and 1, both of kind
    // 0, give "m1.m3".
    return symbol(lorentz_name(kind1, number1) + "." + lorentz_name(kind2, number2));
}

Term mk_color(int letter, int leg1, int leg2, int leg3)
{
    // Large enough for three leg numbers of any int size, so the text is not cut.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c(c%d,c%d,c%d)", letter, leg1, leg2, leg3);
    return symbol(buf);
}

// Finds the leg, counted from 1, whose colour index is the given one; 0 means none. The second
// argument of the particle's colour property says at which place, from 1, the colour index stands
// in that leg's index list. Legs without such a property, or with a place outside the list, are
// skipped but still counted.
int col_ind(Term particles, int index)
{
    int leg = 0;
    for (Term l = particles; l; l = ListTail(l)) {
        ++leg;
        Term e = ListFirst(l);
        Term prop = GetAtomProperty(CompoundArg1(e), A_COLOR);
        Term k = CompoundArg2(e);
        if (!is_compound(prop) || !is_integer(CompoundArg2(prop)) || !is_compound(k))
            continue;
        int pos = IntegerValue(CompoundArg2(prop));
        Term inds = CompoundArg1(k);
        if (pos < 1 || pos > ListLength(inds))
            continue;
        Term idx = ListNth(inds, pos);
        if (is_integer(idx) && IntegerValue(idx) == index)
            return leg;
    }
    return 0;
}

// Replaces the structure list of each monomial by its symbols and, in fermion vertices, may turn
// dot products into gamma matrices. False means the vertex must not be written. With a wrong
// number of fermions the monomials are untouched; after a rendering failure they have been
// rewritten all the same, so the structures cannot be read again.
bool alg2_reduce(Term vertex)
{
    Term particles = a2_particles(vertex);
    std::vector<Term> ferm = fermion_indices(particles);
    if (ferm.size() != 0 && ferm.size() != 2) {
        char text[64];
        std::snprintf(text, sizeof text, " %d fermions omitted in CompHEP output\n",
                      static_cast<int>(ferm.size()));
        vertex_report(false, particles, text);
        return false;
    }

    // A monomial whose structures could not all be rendered would be
    // written as a different Lorentz part: the whole vertex is left out.
    bool ok = true;
    std::vector<Term> monos;
    std::vector<int> dots;
    int most = 0;
    for (Term l = a2_monomials(vertex); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        MonomialRenderer renderer(particles, ferm, m);
        Term syms = renderer.run();
        ok = ok && !renderer.failed();
        // Freed only after run, because the renderer works on the structures in this very list.
        FreeAtomic(ConsumeCompoundArg(m, 3));
        SetCompoundArg(m, 3, syms);
        int d = 0;
        // With fermions each monomial counts. Without them close_line lets no gamma symbol
        // through, so most stays 0 and the dot products are kept as they are.
        bool counts = !ferm.empty();
        for (Term s = syms; s; s = ListTail(s)) {
            const char* t = AtomValue(ListFirst(s));
            d += is_dot_symbol(t);
            counts = counts || is_gamma_symbol(t);
        }
        monos.push_back(m);
        dots.push_back(d);
        if (counts && d > most)
            most = d;
    }

    if (most > 0 && opRemDotWithFerm) {
        // Each replaced dot product owes a factor 1/2, so 2 to the power of the largest number of
        // dots in a monomial serves as a denominator for the whole vertex.
        long long full = 1LL << (most < 30 ? most : 30);
        // If the vertex has a compound as common factor, the denominator goes there once;
        // otherwise each monomial takes it into its own factor.
        bool common = is_compound(CompoundArg2(vertex));
        if (common) {
            Term old = ConsumeCompoundArg(vertex, 2);
            SetCompoundArg(vertex, 2, scale_factor(old, 1, full));
            FreeAtomic(old);
        }
        for (std::size_t k = 0; k < monos.size(); ++k) {
            Term m = monos[k];
            for (Term s = a2m_structs(m); s; s = ListTail(s))
                if (is_dot_symbol(AtomValue(ListFirst(s))))
                    ChangeList(s, anticommutator(AtomValue(ListFirst(s))));
            // A monomial with fewer dots is multiplied up to make good the surplus halves. With 2
            // and 1 dots full is 4: factors of 1 become 1/4 and 2/4 = 1/2, one half for each dot.
            int lift = most > dots[k] ? most - dots[k] : 0;
            long long up = 1LL << (lift < 30 ? lift : 30);
            if (up == 1 && common)
                continue;
            // The old factor is taken out first and freed only after scale_factor has read it.
            Term old = ConsumeCompoundArg(m, 1);
            SetCompoundArg(m, 1, scale_factor(old, up, common ? 1 : full));
            FreeAtomic(old);
        }
    }
    return ok;
}

// Counts the fault, then prints the place, the particles and the three texts joined together. The
// texts may be empty but not null, since their first characters are read.
void alg2_vertex_report(Term particles, bool internal, const char* a, const char* b, const char* c)
{
    ++fault_cnt;
    alg2_print_place(particles);
    std::printf(internal ? "Internal error in vertex " : "Error in vertex ");
    WriteVertex(particles);
    std::printf("%s%s%s", a, b, c);
    // The last text that is not empty decides whether the line is already ended, so a message with
    // its own newline is not followed by a blank line.
    const char* last = *c ? c : *b ? b : a;
    std::size_t n = std::strlen(last);
    if (n == 0 || last[n - 1] != '\n')
        std::printf("\n");
}
