// Fermions of a label-form monomial during conversion. The two-component
// fields (.u, .d) become four-component fields with chirality projectors.
// The fermion pair is put in order, the chain of gamma matrices joining it
// is brought into canonical form (projectors combined, a remaining gamma5
// or projector at the end), chirality selection rules applied, and
// charge-conjugate fields transposed away.
//
// Conventions used for the signs: P+ = (1+gamma5)/2, P- = (1-gamma5)/2;
// gamma5 anticommutes with gamma, so P+ gamma = gamma P- and
// gamma5 gamma = -gamma gamma5. Charge conjugation C with
// C^-1 gamma^T C = -gamma, C^-1 gamma5^T C = gamma5 and C^T = -C gives,
// for anticommuting fields, a^T C G b = b^T C G' a with G' = C^-1 G^T C,
// which is the transposition of a chain.
#include "alg2/alg2.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "alg1/alg1.h"
#include "driver/driver.h"
#include "model/model.h"

namespace {


bool is_op(Term t, Term op, int arity)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == arity;
}

// k of a derived field field(P, k), and P through parent; 0 otherwise.
int derived_kind(Term p, Term* parent = nullptr)
{
    Term type = is_atom(p) ? GetAtomProperty(p, PROP_TYPE) : 0;
    if (!is_op(type, OPR_FIELD, 2) || !is_integer(CompoundArg2(type)))
        return 0;
    if (parent)
        *parent = CompoundArg1(type);
    return IntegerValue(CompoundArg2(type));
}

// The record of a particle or antiparticle name; 0 for derived fields.
Term particle_record(Term p)
{
    Term type = is_atom(p) ? GetAtomProperty(p, PROP_TYPE) : 0;
    return is_op(type, OPR_PARTICLE, 8) ? type : 0;
}

// The name is the particle of its pair, not the antiparticle; a
// self-conjugate name is both.
bool is_pair_particle(Term p)
{
    Term rec = particle_record(p);
    return rec && CompoundArg1(rec) == p;
}

// Charge-conjugate field of a spinor: P.c for a particle or antiparticle
// P, P for P.c; 0 when there is none.
Term cc_spinor_field(Term p)
{
    return anti_maj(p);
}

// +1 for a field whose first index is lorentz(1,0) (a column spinor),
// -1 for lorentz(0,1) (a row spinor), 0 otherwise.
int spinor_side(Term p)
{
    Term ind = 0;
    if (!is_particle(p, &ind) || !is_list(ind) || !is_compound(ListFirst(ind)))
        return 0;
    Term r = CompoundArg1(ListFirst(ind));
    if (!is_op(r, A_LORENTZ, 2) || !is_integer(CompoundArg1(r)) || !is_integer(CompoundArg2(r)))
        return 0;
    int a = IntegerValue(CompoundArg1(r)), b = IntegerValue(CompoundArg2(r));
    if (a == 1 && b == 0)
        return 1;
    if (a == 0 && b == 1)
        return -1;
    return 0;
}

// `left` or `right` for a particle or antiparticle of a chiral pair, else 0.
Term chiral_flag(Term p)
{
    Term rec = particle_record(p);
    Term flag = rec ? CompoundArgN(rec, 7) : 0;
    return flag == A_LEFT || flag == A_RIGHT ? flag : 0;
}

// Chirality of a fermion of the chain's pair, for absorbing a projector:
// a conjugate field P.c takes its parent's flag, reversed when P is the
// particle of its pair in the first (row) place, or the antiparticle in the
// second (column) place. (psi_L = P- psi gives psi^T C = psi^T C P-.)
Term chirality(Term p, bool first)
{
    Term parent = 0;
    if (derived_kind(p, &parent) != kConjSpinor)
        return chiral_flag(p);
    Term flag = chiral_flag(parent);
    if (!flag)
        return 0;
    bool reverse = first ? is_pair_particle(parent) : !is_pair_particle(parent);
    if (!reverse)
        return flag;
    return flag == A_LEFT ? A_RIGHT : A_LEFT;
}

bool is_kind_atom(Term a)
{
    return a == OPR_SCALAR || a == OPR_VECTOR || a == OPR_SPINOR || a == OPR_SPINOR3 ||
           a == OPR_TENSOR;
}

// A field structure KIND(Label, IndexLabels) of the label form.
bool is_field_struct(Term s)
{
    return is_compound(s) && CompoundArity(s) == 2 && is_kind_atom(CompoundName(s));
}

Term find_field(Term structs, Term label)
{
    for (Term l = structs; l; l = ListTail(l))
        if (is_field_struct(ListFirst(l)) && CompoundArg1(ListFirst(l)) == label)
            return ListFirst(l);
    return 0;
}

bool is_special(Term s) { return is_op(s, OPR_SPECIAL, 2); }

Term special_name(Term s) { return is_special(s) ? CompoundArg1(s) : 0; }

// The element kinds of a gamma chain.
enum class El { Other, Gamma, Gamma5, Plus, Minus, Delta };

El el_kind(Term s)
{
    Term n = special_name(s);
    if (n == A_GAMMA)
        return El::Gamma;
    if (n == A_GAMMA5)
        return El::Gamma5;
    if (n == A_GAMMAP)
        return El::Plus;
    if (n == A_GAMMAM)
        return El::Minus;
    if (n == A_DELTA)
        return El::Delta;
    return El::Other;
}

bool is_chiral_op(El k) { return k == El::Gamma5 || k == El::Plus || k == El::Minus; }
El opposite(El k) { return k == El::Plus ? El::Minus : El::Plus; }

void set_kind(Term s, El k)
{
    SetCompoundArg(s, 1, k == El::Plus ? A_GAMMAP : k == El::Minus ? A_GAMMAM : A_GAMMA5);
}

Term special2(Term name, Term a, Term b) { return MakeCompound2(OPR_SPECIAL, name, MakeList2(a, b)); }
Term special3(Term name, Term a, Term b, Term c) { return MakeCompound2(OPR_SPECIAL, name, MakeList3(a, b, c)); }

void print_chain(const std::vector<Term>& chain)
{
    Term l = 0;
    for (Term e : chain)
        l = AppendLast(l, e);
    WriteTerm(l);
    RemoveList(l);
}

// The elements go back into the structure list (also when the monomial
// vanishes: the caller owns and frees all of it).
void put_back(Term* structs, std::vector<Term>& chain)
{
    for (Term e : chain)
        *structs = AppendLast(*structs, e);
    chain.clear();
}

void wrong_combination(int code, Term particles)
{
    ErrorInfo(code);
    std::printf("wrong combination of 2-component spinors in vertex ");
    WriteVertex(particles);
    std::printf("\n");
}

// Four fermions: ordered by name by exchanges of neighbours, each one
// negating the sign.
int order_by_name(Term fermions)
{
    int sign = 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (Term l = fermions; ListTail(l); l = ListTail(l)) {
            Term a = ListFirst(l), b = ListFirst(ListTail(l));
            if (std::strcmp(AtomValue(CompoundArg1(a)), AtomValue(CompoundArg1(b))) > 0) {
                ChangeList(l, b);
                ChangeList(ListTail(l), a);
                sign = -sign;
                changed = true;
            }
        }
    }
    return sign;
}

// Takes out of the structure list the elements leading from s1 to s2:
// gamma, gamma5 and the projectors by their row index, and spinor deltas
// (which are symmetric) by either index. False when the chain breaks off.
bool extract_chain(Term* structs, Term s1, Term s2, std::vector<Term>& chain)
{
    for (Term cur = s1; cur != s2;) {
        Term found = 0, next = 0;
        for (Term l = *structs; l && !found; l = ListTail(l)) {
            Term s = ListFirst(l);
            El k = el_kind(s);
            Term ind = k == El::Other ? 0 : CompoundArg2(s);
            if (ListLength(ind) < 2)
                continue;
            Term a = ListFirst(ind), b = ListFirst(ListTail(ind));
            if (k != El::Delta && a == cur) {
                found = l;
                next = b;
            } else if (k == El::Delta && (a == cur || b == cur)) {
                found = l;
                next = a == cur ? b : a;
            }
        }
        if (!found)
            return false;
        chain.push_back(ListFirst(found));
        ChangeList(found, 0);
        *structs = CutFromList(*structs, found);
        cur = next;
    }
    return true;
}

int count_gammas(const std::vector<Term>& chain, std::size_t from, std::size_t to)
{
    int n = 0;
    for (std::size_t i = from; i < to && i < chain.size(); ++i)
        n += el_kind(chain[i]) == El::Gamma;
    return n;
}

// Combines the gamma5s and projectors of the chain pairwise until at most
// one is left: the first one moves to the right past the gammas (a
// projector turns into the opposite one, gamma5 changes the sign) up to the
// next one, and the two multiply:
//   g5 g5 = 1, P P = P, P+ P- = 0, g5 P+ = P+ g5 = P+, g5 P- = P- g5 = -P-.
// False when the chain vanishes.
bool combine_projectors(std::vector<Term>& chain, int* sign)
{
    for (;;) {
        std::size_t i = 0;
        while (i < chain.size() && !is_chiral_op(el_kind(chain[i])))
            ++i;
        std::size_t j = i + 1;
        while (j < chain.size() && !is_chiral_op(el_kind(chain[j])))
            ++j;
        if (j >= chain.size())
            return true;
        El x = el_kind(chain[i]), y = el_kind(chain[j]);
        if (count_gammas(chain, i + 1, j) % 2) {
            if (x == El::Gamma5)
                *sign = -*sign;
            else
                x = opposite(x);
        }
        if (x == El::Gamma5 && y == El::Gamma5) {
            FreeAtomic(chain[j]);
            chain.erase(chain.begin() + j);
        } else if (x == El::Gamma5) {
            if (y == El::Minus)
                *sign = -*sign;
        } else if (y == El::Gamma5) {
            if (x == El::Minus)
                *sign = -*sign;
            set_kind(chain[j], x);
        } else if (x != y) {
            return false;
        }
        FreeAtomic(chain[i]);
        chain.erase(chain.begin() + i);
    }
}

std::size_t chiral_op_at(const std::vector<Term>& chain)
{
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (is_chiral_op(el_kind(chain[i])))
            return i;
    return chain.size();
}

// Absorbs the remaining gamma5 or projector into a chiral fermion. The
// fermion carries the projector F next to the chain: a row fermion of
// chirality L stands for psibar P+ (R: P-), a column fermion of chirality L
// for P- psi (R: P+). F is moved past the gammas up to the operator O, and
// F O is F (O a projector equal to F: dropped), 0 (the other projector),
// or +-F (O = gamma5, + for F = P+). False when the monomial vanishes.
bool absorb_chiral_op(std::vector<Term>& chain, Term first, Term second, int* sign)
{
    std::size_t k = chiral_op_at(chain);
    if (k == chain.size())
        return true;
    Term ch = chirality(first, true);
    int passed = 0;
    El f;
    if (ch) {
        f = ch == A_LEFT ? El::Plus : El::Minus;
        passed = count_gammas(chain, 0, k);
    } else {
        ch = chirality(second, false);
        if (!ch)
            return true;
        f = ch == A_LEFT ? El::Minus : El::Plus;
        passed = count_gammas(chain, k + 1, chain.size());
    }
    if (passed % 2)
        f = opposite(f);
    El o = el_kind(chain[k]);
    if (o == El::Gamma5) {
        if (f == El::Minus)
            *sign = -*sign;
    } else if (o != f) {
        return false;
    }
    FreeAtomic(chain[k]);
    chain.erase(chain.begin() + k);
    return true;
}

// A remaining gamma5 or projector goes to the end of the chain.
void chiral_op_to_end(std::vector<Term>& chain, int* sign)
{
    std::size_t k = chiral_op_at(chain);
    if (k == chain.size())
        return;
    if (count_gammas(chain, k + 1, chain.size()) % 2) {
        if (el_kind(chain[k]) == El::Gamma5)
            *sign = -*sign;
        else
            set_kind(chain[k], opposite(el_kind(chain[k])));
    }
    Term op = chain[k];
    chain.erase(chain.begin() + k);
    chain.push_back(op);
}

void remove_deltas(std::vector<Term>& chain)
{
    for (std::size_t i = 0; i < chain.size();) {
        if (el_kind(chain[i]) == El::Delta) {
            FreeAtomic(chain[i]);
            chain.erase(chain.begin() + i);
        } else {
            ++i;
        }
    }
}

Term lorentz_index(Term gamma) { return ListNth(CompoundArg2(gamma), 3); }

void reverse_lorentz(std::vector<Term>& chain)
{
    std::vector<Term> cells;
    for (Term e : chain)
        if (el_kind(e) == El::Gamma && ListLength(CompoundArg2(e)) >= 3)
            cells.push_back(ListNthList(CompoundArg2(e), 3));
    for (std::size_t i = 0, j = cells.size(); i + 1 < j; ++i, --j) {
        Term a = ListFirst(cells[i]);
        ChangeList(cells[i], ListFirst(cells[j - 1]));
        ChangeList(cells[j - 1], a);
    }
}

// The chain G as G' = C^-1 G^T C, in the canonical form (gammas, then at
// most one gamma5 or projector): the factor, or 0 for a chain longer than
// three elements (left unchanged).
//   1 -> 1;  g -> -g;  g5 -> g5;  P -> P;  g1 g2 -> g2 g1;  g g5 -> g g5;
//   g P+- -> -g P-+;  g1 g2 g3 -> -g3 g2 g1;  g1 g2 X -> g2 g1 X.
int transpose_chain(std::vector<Term>& chain)
{
    std::size_t n = chain.size();
    if (n == 0)
        return 1;
    El last = el_kind(chain[n - 1]);
    if (n == 1)
        return last == El::Gamma ? -1 : 1;
    if (n == 2) {
        if (last == El::Gamma) {
            reverse_lorentz(chain);
            return 1;
        }
        if (last == El::Gamma5)
            return 1;
        set_kind(chain[1], opposite(last));
        return -1;
    }
    if (n == 3) {
        reverse_lorentz(chain);
        return last == El::Gamma ? -1 : 1;
    }
    return 0;
}

// Row and column of the chain: s_from, fresh labels between the elements,
// s_to. An empty chain joins the two fields directly: the second one takes
// s_from.
void link_chain(std::vector<Term>& chain, Term s_from, Term s_to, Term second_field)
{
    if (chain.empty()) {
        if (s_from != s_to)
            ChangeList(CompoundArg2(second_field), s_from);
        return;
    }
    Term row = s_from;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        Term col = i + 1 == chain.size() ? s_to : NewLabel();
        Term ind = CompoundArg2(chain[i]);
        ChangeList(ind, row);
        ChangeList(ListTail(ind), col);
        row = col;
    }
}

// The chain linked and back in the structure list.
void relink_chain(Term* structs, std::vector<Term>& chain, Term s_from, Term s_to, Term second_field)
{
    link_chain(chain, s_from, s_to, second_field);
    put_back(structs, chain);
}

// -1 when both fermions are colour octets whose colour indices stand
// together in one antisymmetric colour structure (f, or lambda of the
// adjoint), else 1.
int colour_symmetry(Term p1, Term f1, Term p2, Term f2, Term structs)
{
    Term c1 = GetAtomProperty(p1, A_COLOR), c2 = GetAtomProperty(p2, A_COLOR);
    if (!is_op(c1, OPR_DIV, 2) || !is_op(c2, OPR_DIV, 2))
        return 1;
    if (CompoundArg1(c1) != NewInteger(3) || CompoundArg1(c2) != NewInteger(3))
        return 1;
    int pos1 = IntegerValue(CompoundArg2(c1)), pos2 = IntegerValue(CompoundArg2(c2));
    if (pos1 < 1 || pos2 < 1 || ListLength(CompoundArg2(f1)) < pos1 || ListLength(CompoundArg2(f2)) < pos2)
        return 1;
    Term l1 = ListNth(CompoundArg2(f1), pos1), l2 = ListNth(CompoundArg2(f2), pos2);
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        Term kind = is_special(s) && is_atom(special_name(s)) ? GetAtomProperty(special_name(s), A_COLOR) : 0;
        if ((kind == A_COLOR_LAMBDA || kind == A_COLOR_F) && ListMember(CompoundArg2(s), l1) &&
            ListMember(CompoundArg2(s), l2))
            return -1;
    }
    return 1;
}

// Momenta acting on the two fermions (a moment acts on the first field
// structure after it), and the number of fields of the monomial.
int fermion_moments(Term structs, Term label1, Term label2, int* fields)
{
    int n = 0;
    *fields = 0;
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (is_field_struct(s) && is_label(CompoundArg1(s)))
            ++*fields;
        if (special_name(s) != A_MOMENT)
            continue;
        for (Term r = ListTail(l); r; r = ListTail(r)) {
            if (!is_field_struct(ListFirst(r)))
                continue;
            Term lab = CompoundArg1(ListFirst(r));
            n += lab == label1 || lab == label2;
            break;
        }
    }
    return n;
}

void replace_label(Term structs, Term from, Term to)
{
    for (Term l = structs; l; l = ListTail(l)) {
        Term s = ListFirst(l);
        if (!is_compound(s) || CompoundArity(s) != 2 || !is_list(CompoundArg2(s)))
            continue;
        for (Term i = CompoundArg2(s); i; i = ListTail(i))
            if (ListFirst(i) == from)
                ChangeList(i, to);
    }
}

// A bilinear f^T C G f of one field f: its vertex is G + S G', with G' the
// transposed chain and S the sign of exchanging the two fields in the rest
// of the monomial (colour structure, momenta). Where G' = t G this is
// (1 + S t) G: the factor 2 or 0. Other chains are rewritten into such
// forms where one monomial can hold the result:
//   g P+- -> +-g g5 (S = 1) or g (S = -1), without the factor 2;
//   g1 g2 X (distinct Lorentz indices, S = 1) -> 2 g(1,2) X, the metric
//   taken by giving the second index the first one's label.
// The factor (times sign), 0 when the bilinear vanishes or after an
// internal error was printed.
int identical_bilinear(Term* structs, std::vector<Term>& chain, Term p1, Term f1, Term p2, Term f2,
                       int sign)
{
    int fields = 0;
    int moments = fermion_moments(*structs, CompoundArg1(f1), CompoundArg1(f2), &fields);
    if (moments && fields != 2) {
        // G(p2) + S G'(p1) is one monomial only when p1 = -p2.
        InternalError("Internal error (a2s12), momentum of identical fermions in a vertex of %d fields\n",
                    fields);
        return 0;
    }
    int s = colour_symmetry(p1, f1, p2, f2, *structs) * (moments % 2 ? -1 : 1);
    int gammas = count_gammas(chain, 0, chain.size());
    El last = chain.empty() ? El::Other : el_kind(chain.back());
    int t = 0;
    if (gammas == 0)
        t = 1;
    else if (gammas == 1 && chain.size() == 1)
        t = -1;
    else if (gammas == 1 && last == El::Gamma5)
        t = 1;
    else if (gammas == 1) {
        if (s == 1) {
            int f = last == El::Plus ? 1 : -1;
            set_kind(chain.back(), El::Gamma5);
            return f * sign;
        }
        FreeAtomic(chain.back());
        chain.pop_back();
        return sign;
    } else if (gammas == 2) {
        Term mu = lorentz_index(chain[0]), nu = lorentz_index(chain[1]);
        if (mu == nu)
            t = 1;
        else if (s == 1) {
            for (int k = 0; k < 2; ++k)
                FreeAtomic(chain[k]);
            chain.erase(chain.begin(), chain.begin() + 2);
            replace_label(*structs, nu, mu);
            return 2 * sign;
        }
    } else if (gammas == 3 && chain.size() == 3 && lorentz_index(chain[0]) == lorentz_index(chain[2])) {
        t = -1;
    }
    if (t == 0) {
        InternalError("Internal error (a2s11), bilinear of identical fermions not reduced: ");
        print_chain(chain);
        std::printf("\n");
        return 0;
    }
    return s * t == 1 ? 2 * sign : 0;
}

}  // namespace

// ---- two-component spinors -----------------------------------------------------

int alg2_updown(Term particles, Term* structs)
{
    std::vector<Term> two;
    for (Term l = particles; l; l = ListTail(l)) {
        int k = derived_kind(CompoundArg1(ListFirst(l)));
        if (k == kUpSpinor || k == kDownSpinor)
            two.push_back(ListFirst(l));
    }
    if (two.empty())
        return 1;
    if (two.size() != 2) {
        ErrorInfo(918);
        std::printf(" %d 2-component fermions in vertex ", static_cast<int>(two.size()));
        WriteVertex(particles);
        std::printf("\n");
        return 0;
    }
    Term q1 = 0, q2 = 0;
    int k1 = derived_kind(CompoundArg1(two[0]), &q1);
    int k2 = derived_kind(CompoundArg1(two[1]), &q2);
    Term f1 = find_field(*structs, CompoundArg2(two[0]));
    Term f2 = find_field(*structs, CompoundArg2(two[1]));
    if (!f1 || !f2 || !CompoundArg2(f1) || !CompoundArg2(f2)) {
        InternalError("Internal error (a2s18)\n");
        return 0;
    }
    // The left field becomes a row spinor, the right one a column spinor.
    Term n1 = is_pair_particle(q1) ? cc_spinor_field(q1) : q1;
    Term n2 = is_pair_particle(q2) ? q2 : cc_spinor_field(q2);
    if (!n1 || !n2) {
        InternalError("Internal error (a2s20): no charge-conjugate field of %s\n",
                    AtomValue(n1 ? q2 : q1));
        return 0;
    }
    Term x1 = ListFirst(CompoundArg2(f1)), x2 = ListFirst(CompoundArg2(f2));
    Term y_first = 0, y_last = 0;
    if (x1 == x2) {
        // chi eta = chibar^c P- eta; chibar etabar likewise with P+.
        if (k1 != k2) {
            wrong_combination(914, particles);
            return 0;
        }
        y_first = NewLabel();
        y_last = NewLabel();
        *structs = AppendLast(*structs, special2(k1 == kUpSpinor ? A_GAMMAM : A_GAMMAP, y_first, y_last));
    } else {
        Term joint = 0;
        for (Term l = *structs; l && !joint; l = ListTail(l)) {
            Term s = ListFirst(l);
            Term ind = is_special(s) ? CompoundArg2(s) : 0;
            int n = ListLength(ind);
            if ((n == 3 || n == 4) && ListFirst(ind) == x1 && ListNth(ind, 2) == x2)
                joint = l;
        }
        if (!joint) {
            InternalError("Internal error (a2s19)\n");
            return 0;
        }
        Term ind = CompoundArg2(ListFirst(joint));
        int n = ListLength(ind);
        if (n == 3 ? !(k1 == kDownSpinor && k2 == kUpSpinor) : !(k1 == kUpSpinor && k2 == kUpSpinor)) {
            wrong_combination(915, particles);
            return 0;
        }
        y_first = NewLabel();
        Term y2 = NewLabel(), y3 = NewLabel();
        if (n == 3) {
            // sigma-bar^mu between .d and .u: gamma^mu P-.
            *structs = AppendLast(*structs, special3(A_GAMMA, y_first, y2, ListNth(ind, 3)));
            *structs = AppendLast(*structs, special2(A_GAMMAM, y2, y3));
            y_last = y3;
        } else {
            // sigma^t sigma-bar^v between two .u: gamma^t gamma^v P-.
            y_last = NewLabel();
            *structs = AppendLast(*structs, special3(A_GAMMA, y_first, y2, ListNth(ind, 3)));
            *structs = AppendLast(*structs, special3(A_GAMMA, y2, y3, ListNth(ind, 4)));
            *structs = AppendLast(*structs, special2(A_GAMMAM, y3, y_last));
        }
        *structs = CutFromList(*structs, joint);
    }
    ChangeList(CompoundArg2(f1), y_first);
    ChangeList(CompoundArg2(f2), y_last);
    SetCompoundArg(two[0], 1, n1);
    SetCompoundArg(two[1], 1, n2);
    return 1;
}

// ---- the fermion chain -------------------------------------------------------------

void inv_gamma(Term chain)
{
    std::vector<Term> elems;
    for (Term l = chain; l; l = ListTail(l))
        elems.push_back(ListFirst(l));
    reverse_lorentz(elems);
}

int alg2_refine_spinor(Term fermions, Term* structs)
{
    int n = ListLength(fermions);
    if (n != 2 && n != 4) {
        ++fault_cnt;
        std::printf("Error: vertex with anomalous fermion number:");
        WriteVertex(fermions);
        std::printf("\n");
        return 0;
    }
    if (n == 4)
        return order_by_name(fermions);

    // The row spinor (psibar) first.
    int sign = 1;
    Term c1 = fermions, c2 = ListTail(fermions);
    int side1 = spinor_side(CompoundArg1(ListFirst(c1)));
    int side2 = spinor_side(CompoundArg1(ListFirst(c2)));
    if (side1 == 1 && side2 == -1) {
        Term e = ListFirst(c1);
        ChangeList(c1, ListFirst(c2));
        ChangeList(c2, e);
        sign = -1;
    } else if (side1 != -1 || side2 != 1) {
        InternalError("Internal error (a2s01)\n");
        return 0;
    }
    if (off_srefine)
        return sign;

    Term e1 = ListFirst(c1), e2 = ListFirst(c2);
    Term a1 = CompoundArg1(e1), a2 = CompoundArg1(e2);
    Term f1 = find_field(*structs, CompoundArg2(e1));
    Term f2 = find_field(*structs, CompoundArg2(e2));
    if (!f1 || !CompoundArg2(f1)) {
        InternalError("Internal error (a2s04)\n");
        return 0;
    }
    if (!f2 || !CompoundArg2(f2)) {
        InternalError("Internal error (a2s04a)\n");
        return 0;
    }
    Term s1 = ListFirst(CompoundArg2(f1)), s2 = ListFirst(CompoundArg2(f2));

    std::vector<Term> chain;
    if (s1 != s2 && !extract_chain(structs, s1, s2, chain)) {
        put_back(structs, chain);
        InternalError("Internal error (a2s05) ");
        WriteVertex(fermions);
        std::printf(" ");
        WriteTerm(*structs);
        std::printf("\n");
        return 0;
    }

    // psibar_L G psi_L = psibar P+ G P- psi: 0 unless G has an odd number
    // of gammas; with opposite chiralities, unless it has an even number.
    Term fl1 = chiral_flag(a1), fl2 = chiral_flag(a2);
    if (fl1 && fl2 && (fl1 == fl2) != (count_gammas(chain, 0, chain.size()) % 2 == 1)) {
        put_back(structs, chain);
        return 0;
    }
    if (!combine_projectors(chain, &sign) || (opReduceG5 && !absorb_chiral_op(chain, a1, a2, &sign))) {
        put_back(structs, chain);
        return 0;
    }
    chiral_op_to_end(chain, &sign);
    remove_deltas(chain);

    Term q1 = 0, q2 = 0;
    bool cj1 = derived_kind(a1, &q1) == kConjSpinor;
    bool cj2 = derived_kind(a2, &q2) == kConjSpinor;
    if (!cj1 && !cj2) {
        relink_chain(structs, chain, s1, s2, f2);
        return sign;
    }
    if ((cj1 ? q1 : a1) == (cj2 ? q2 : a2)) {
        int r = ch_sign ? 2 * sign : identical_bilinear(structs, chain, a1, f1, a2, f2, sign);
        relink_chain(structs, chain, s1, s2, f2);
        return r;
    }
    // One conjugate field: it stays unless its parent's name comes after
    // the other fermion's, so that the conjugate ends on the smaller name.
    if (cj1 != cj2 && std::strcmp(AtomValue(cj1 ? q1 : q2), AtomValue(cj1 ? a2 : a1)) <= 0) {
        relink_chain(structs, chain, s1, s2, f2);
        return sign;
    }

    int factor = transpose_chain(chain);
    if (factor == 0) {
        link_chain(chain, s1, s2, f2);
        InternalError("Internal error (a2s10), gamma matrices in cc vertex:");
        print_chain(chain);
        std::printf("\n");
        put_back(structs, chain);
        return sign;
    }
    sign = ch_sign ? -sign : sign * factor;
    // a^T C G b = b^T C G' a: the fermions change places, a conjugate field
    // becomes its parent and a plain one its conjugate.
    Term n1 = cj2 ? q2 : cc_spinor_field(a2);
    Term n2 = cj1 ? q1 : cc_spinor_field(a1);
    if (!n1 || !n2) {
        relink_chain(structs, chain, s1, s2, f2);
        InternalError("Internal error (a2s20): no charge-conjugate field of %s\n",
                    AtomValue(n1 ? a1 : a2));
        return 0;
    }
    SetCompoundArg(e1, 1, n2);
    SetCompoundArg(e2, 1, n1);
    ChangeList(c1, e2);
    ChangeList(c2, e1);
    relink_chain(structs, chain, s2, s1, f1);
    return sign;
}
