// Infinitesimal parameters (renormalization constants): the infinitesimal
// and transform statements, the removal of monomials of too high order in
// the infinitesimals or with too many fields, the kinds of the constants
// that transform records, and the renormalization conditions written for
// the FeynArts output.
//
// infinitesimal = ,(ORDER, RC) on the parameter atom. RC is what
// inf_write_rc reads: 0, a value written by the author, or one of
//   mass(P / M)                      mass constant of particle P, mass M
//   scalar((F1/M1) -> (F2/M2))       field constant of the shift F1 -> F2,
//   vector(...), left(...), right(...) by the kind of F1 and the chirality,
// a massless particle's mass being the Integer 0.
#include "alg1/alg1.h"
#include "alg1/monomial.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

Term all_infi = 0;
RUN_STATE(all_infi);

namespace {


bool is_op(Term t, Term op, int arity)
{
    return is_compound(t) && CompoundName(t) == op && CompoundArity(t) == arity;
}

Term A(const char* name) { return NewAtom(name, 0); }

// The infinitesimal order of a parameter, remembered per atom while no
// property changes: every monomial of an expansion asks it of each of its
// parameters, and most parameters are not infinitesimal.
struct ParameterOrder {
    bool has = false;
    int order = 0;
};
AtomCache<ParameterOrder> parameter_orders;
RUN_STATE(parameter_orders);

int parameter_order(Term p, bool* has)
{
    const ParameterOrder& o = parameter_orders.get(p, [](Term a) {
        Term inf = GetAtomProperty(a, A_INFINITESIMAL);
        ParameterOrder r;
        r.has = is_compound(inf) && is_integer(CompoundArg1(inf));
        r.order = r.has ? IntegerValue(CompoundArg1(inf)) : 0;
        return r;
    });
    *has = o.has;
    return o.order;
}

// Positive, zero or negative ORDER of an infinitesimal parameter factor;
// has is false for any other factor.
int factor_order(Term f, bool* has)
{
    *has = false;
    if (CompoundName(f) != OPR_PARAMETER)
        return 0;
    return parameter_order(CompoundArg2(f), has);
}

// True for a declared parameter of order zero or below too, since the sign of the order is not
// tested here.
bool is_infinitesimal_factor(Term f)
{
    bool has;
    factor_order(f, &has);
    return has;
}

// infi_order comes back on every way out, the expansion's error exit too.
struct OrderZero {
    int saved = infi_order;
    OrderZero() { infi_order = 0; }
    ~OrderZero() { infi_order = saved; }
    // A copy would restore the saved order a second time when it went out of scope, so copying is
    // ruled out.
    OrderZero(const OrderZero&) = delete;
    OrderZero& operator=(const OrderZero&) = delete;
};

// Decides whether one monomial survives, with b as its accumulated order. With infi_order 1, a
// product of two order-1 parameters gives b = 2 and is dropped, while a single one gives b = 1 and
// stays, subject to the array pass at the end. That pass edits array elements in place, so the
// call can change m even when it returns true.
bool keep_monomial(Term m)
{
    int legs = 0;
    long long b = 0;
    Term in_den = 0;
    for (Term l = mfactors(m); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (CompoundName(f) == OPR_FIELD && CompoundArg2(f) != A_VEV)
            ++legs;
        // An array with no elements adds 10000, which puts b above any infi_order below that and
        // so removes the whole monomial.
        if (CompoundName(f) == OPR_WILD && CompoundArg2(f) == 0)
            b += 10000;  // a zero of its index structure
        bool has;
        int o = factor_order(f, &has);
        if (has && o > 0)
            b += o;
    }
    // In a denominator the sign is reversed: a negative order counts as small, but adds 1 whatever
    // its magnitude. A positive order would mean dividing by a small quantity, and the first such
    // parameter is remembered for the message.
    for (Term l = mdens(m); l; l = ListTail(l)) {
        bool has;
        int o = factor_order(ListFirst(l), &has);
        if (has && o < 0)
            b += 1;
        if (has && o > 0 && in_den == 0)
            in_den = CompoundArg2(ListFirst(l));
    }
    // A zero opMaxiLegs means no limit. Vacuum expectation values were not counted, so they do not
    // use up legs.
    if (opMaxiLegs != 0 && legs > opMaxiLegs)
        return false;
    // This test comes before the denominator error, so a monomial that is dropped for its order
    // anyway raises no message.
    if (b > infi_order)
        return false;
    if (in_den) {
        ErrorInfo(5501);
        std::printf("infinitesimal parameter '%s' in denominator\n", AtomValue(in_den));
        // Inside a nested expansion the failure is passed on through alg1_fail; at the outermost
        // level the message is enough and the monomial is kept.
        if (alg1_recurse_level > 0)
            alg1_fail();
        return true;
    }
    // Below the full order there is still room for a correction inside an array, so its elements
    // stay as they are. The b == 0 test also ends the nested calls made under OrderZero, where
    // infi_order is 0.
    if (b != infi_order || b == 0)
        return true;
    // At the full order an array may still hold corrections in its
    // elements: those are beyond the order and go; an array left with
    // nothing at all is zero.
    for (Term l = mfactors(m); l; l = ListTail(l)) {
        Term f = ListFirst(l);
        if (CompoundName(f) != OPR_WILD || CompoundArg2(f) == 0)
            continue;
        bool all_empty = true;
        {
            // With the order at 0, the recursive filter removes each element term of positive
            // order. For infi_order 1, the monomial d*{a, b + d2} keeps its array as {a, b},
            // because d*d2 would be second order.
            OrderZero zero;
            for (Term e = CompoundArg2(f); e; e = ListTail(e)) {
                Term el = ListFirst(e);
                SetCompoundArg(el, 1, a1l_rem_inf(ConsumeCompoundArg(el, 1)));
                if (CompoundArg1(el) != 0)
                    all_empty = false;
            }
        }
        if (all_empty) {
            b += 10000;
            if (b > infi_order)
                return false;
        }
    }
    return true;
}

}  // namespace

Term a1l_rem_inf(Term monomials)
{
    // Kept monomials stay in their cells; a dropped one goes with its cell.
    Term head = monomials, prev = 0;
    for (Term l = monomials; l;) {
        Term next = ListTail(l);
        Term m = ListFirst(l);
        if (keep_monomial(m)) {
            prev = l;
        } else {
            ChangeList(l, 0);
            FreeAtomic(m);
            if (prev)
                list_cell(prev)->w1 = next;
            else
                head = next;
            list_cell(l)->w1 = 0;
            RemoveList(l);
        }
        l = next;
    }
    return head;
}

// Filters the expression in place and hands back the same term, so the caller's pointer stays
// valid.
Term alg1_rem_inf(Term expr)
{
    SetCompoundArg(expr, 1, a1l_rem_inf(ConsumeCompoundArg(expr, 1)));
    return expr;
}

// ---- the infinitesimal statement -------------------------------------------------

namespace {

void wrong_infinitesimal()
{
    ErrorInfo(5502);
    std::printf("Wrong argument in 'infinitesimal' statement.\n");
}

// let X = 0: without renormalization constants they vanish everywhere.
void zero_substitution(Term x)
{
    ProcLet(MakeCompound1(OPR_LET, MakeCompound2(OPR_EQSIGN, x, NewInteger(0))), 0);
}

// One item X, X**n, X = V, X/Y or a combination, in that nesting; consumes it.
void infinitesimal_item(Term item)
{
    Term value = 0;
    int order = 1;
    Term d = item;
    if (is_op(d, OPR_EQSIGN, 2)) {
        // Taking the value out of the item lets the item be freed below while the value lives on
        // in the property.
        value = ConsumeCompoundArg(d, 2);
        d = CompoundArg1(d);
    }
    if (is_op(d, OPR_POW, 2) && is_integer(CompoundArg2(d))) {
        order = IntegerValue(CompoundArg2(d));
        d = CompoundArg1(d);
    }
    Term x = d, y = 0;
    if (is_op(d, OPR_DIV, 2)) {
        x = CompoundArg1(d);
        y = CompoundArg2(d);
        // A right side of the division that is not an atom clears x, so it is refused by the same
        // check as a bad left side.
        if (!is_atom(y))
            x = 0;
    }
    if (!is_atom(x)) {
        wrong_infinitesimal();
        FreeAtomic(value);
        FreeAtomic(item);
        return;
    }
    FreeAtomic(item);  // only atoms were taken from it

    // With constants switched off no property is set and nothing enters all_infi; the symbols
    // simply become zero through let, the conjugate partner included.
    if (remove_rc) {
        FreeAtomic(value);
        zero_substitution(x);
        if (y)
            zero_substitution(y);
        return;
    }
    // A missing value is stored as the null term, meaning still unknown, which set_rc may fill. A
    // written zero is the Integer 0, a different term, and counts as known.
    SetAtomProperty(x, A_INFINITESIMAL, MakeCompound2(OPR_COMMA, NewInteger(order), value));
    if (y) {
        // The partner gets the same order so that pruning treats both alike, but it is left out of
        // all_infi: its condition is written as the conjugate of X's.
        SetAtomProperty(y, A_INFINITESIMAL, MakeCompound2(OPR_COMMA, NewInteger(order), 0));
        SetAtomProperty(x, A_ANTI, y);
        SetAtomProperty(y, A_ANTI, x);
    }
    all_infi = AppendLast(all_infi, x);
    if (order == 1)
        SetAtomProperty(x, OPR_COEFF, NewInteger(1));
}

}  // namespace

Term ProcInfsimal(Term t, int ind)
{
    (void)ind;
    if (!is_compound(t) || CompoundArity(t) != 1) {
        wrong_infinitesimal();
        FreeAtomic(t);
        return 0;
    }
    Term items = CommaToList(ConsumeCompoundArg(t, 1));
    FreeAtomic(t);
    for (Term l = items; l; l = ListTail(l)) {
        Term item = ListFirst(l);
        // infinitesimal_item consumes the item, so the cell must give it up before the list is
        // removed.
        ChangeList(l, 0);
        infinitesimal_item(item);
    }
    RemoveList(items);
    return 0;
}

// Undoes the declaration of x and returns 1, or returns 0 when x was not infinitesimal. A partner
// Y from X/Y has the property but no entry in all_infi, so for it the loop finds nothing and the
// result is still 1.
int clear_infi(Term x)
{
    if (!is_atom(x) || GetAtomProperty(x, A_INFINITESIMAL) == 0)
        return 0;
    RemoveAtomProperty(x, A_INFINITESIMAL);
    for (Term l = all_infi; l; l = ListTail(l))
        if (ListFirst(l) == x) {
            all_infi = CutFromList(all_infi, l);
            // The cell l has been cut out, so the walk must stop instead of reading its tail.
            break;
        }
    return 1;
}

// ---- the transform statement -------------------------------------------------------

namespace {

// Records rc as d's constant unless one is known already; consumes rc.
void set_rc(Term d, Term rc)
{
    Term inf = GetAtomProperty(d, A_INFINITESIMAL);
    if (is_compound(inf) && CompoundArg2(inf) == 0)
        SetCompoundArg(inf, 2, rc);
    else
        FreeAtomic(rc);
}

bool is_field_factor(Term f) { return CompoundName(f) == OPR_FIELD && CompoundArg2(f) != A_VEV; }

bool is_projector(Term f)
{
    return CompoundName(f) == OPR_SPECIAL &&
           (CompoundArg2(f) == A_GAMMAP || CompoundArg2(f) == A_GAMMAM);
}

// The monomial that is the transformed symbol itself.
bool is_self(Term m, Term kind, Term s)
{
    Term f = mfactors(m);
    return f && ListTail(f) == 0 && mdens(m) == 0 && CompoundName(ListFirst(f)) == kind &&
           CompoundArg2(ListFirst(f)) == s;
}

// The particle a particle-like symbol belongs to: itself, or the parent of
// a derived field field(P, k).
Term parent_of(Term s)
{
    Term type = GetAtomProperty(s, PROP_TYPE);
    if (is_op(type, OPR_FIELD, 2))
        return CompoundArg1(type);
    return s;
}

// Gives the symbol's own eight-argument particle record, or 0. Derived fields have no such record
// and must go through parent_of first.
Term particle_record(Term p)
{
    Term type = GetAtomProperty(p, PROP_TYPE);
    return is_op(type, OPR_PARTICLE, 8) ? type : 0;
}

// The mass parameter of the symbol's particle, or the Integer 0.
Term mass_of(Term s)
{
    Term rec = particle_record(parent_of(s));
    Term m = rec ? CompoundArgN(rec, 5) : 0;
    return m ? m : NewInteger(0);
}

// The name under which a particle with a distinct antiparticle has its
// conjugate: no constant is recorded from it.
bool is_antiparticle_name(Term s)
{
    for (Term l = particles; l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        // A particle that is its own antiparticle has the same name in both slots and is not
        // reported, so its shift does record constants.
        if (CompoundArgN(rec, 2) == s && CompoundArg1(rec) != s)
            return true;
    }
    return false;
}

// Accepts only a shift of the form M -> M + dM. That gives self = 1 and count = 1, and dM receives
// mass(P/M); M -> M + dM1 + dM2 gives count = 2 and ends in the warning, with no constant
// recorded.
void mass_constant(Term s, Term p, Term expr)
{
    int self = 0, count = 0;
    Term d = 0;
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (is_self(m, OPR_PARAMETER, s)) {
            ++self;
            continue;
        }
        for (Term f = mfactors(m); f; f = ListTail(f))
            if (is_infinitesimal_factor(ListFirst(f))) {
                ++count;
                d = CompoundArg2(ListFirst(f));
            }
    }
    if (self == 1 && count == 1) {
        set_rc(d, MakeCompound1(OPR_MASS, MakeCompound2(OPR_DIV, p, s)));
        return;
    }
    WarningInfo(5503);
    std::printf("non-standard RC for %s (%s mass).\n", AtomValue(s), AtomValue(p));
}

Term suffixed(Term a, const char* suffix)
{
    return A((std::string(AtomValue(a)) + suffix).c_str());
}

// A spinor's two-component fields follow its shift: d*h.u/2 for each
// left-handed correction d*h, d*h.d/2 for a right-handed one.
void two_component_rules(Term s, Term expr)
{
    Term sum_u = 0, sum_d = 0;
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term h = 0, d = 0, proj = 0;
        for (Term f = mfactors(ListFirst(l)); f; f = ListTail(f)) {
            Term fc = ListFirst(f);
            if (!h && is_field_factor(fc))
                h = CompoundArg2(fc);
            else if (!d && is_infinitesimal_factor(fc))
                d = CompoundArg2(fc);
            else if (!proj && is_projector(fc))
                proj = CompoundArg2(fc);
        }
        if (!h || !d || !proj)
            continue;
        bool up = proj == A_GAMMAM;
        Term term = MakeCompound2(OPR_DIV, MakeCompound2(OPR_MLT, d, suffixed(h, up ? ".u" : ".d")),
                                  NewInteger(2));
        Term& sum = up ? sum_u : sum_d;
        sum = MakeCompound2(OPR_PLUS, sum ? sum : suffixed(s, up ? ".u" : ".d"), term);
    }
    if (sum_u)
        ProcLet(MakeCompound1(OPR_LET, MakeCompound2(OPR_RARROW, suffixed(s, ".u"), sum_u)), 0);
    if (sum_d)
        ProcLet(MakeCompound1(OPR_LET, MakeCompound2(OPR_RARROW, suffixed(s, ".d"), sum_d)), 0);
}

// Records one constant for each correction in the shift. For a vector Z of mass MZ with Z -> Z +
// dZZ*Z + dZA*A and massless A, dZZ gets vector((Z/MZ) -> (Z/MZ)) and dZA gets vector((Z/MZ) ->
// (A/0)). A correction that does not fit is warned about and skipped, and the others are still
// recorded.
void field_constants(Term s, Term expr)
{
    Term indices = 0;
    is_particle(s, &indices);
    Term kind = OPR_SCALAR;
    bool spinor = false;
    if (indices) {
        // The kind is read from the first index alone: a Lorentz index with argument 2 means
        // vector, another Lorentz index means spinor, and no index or a different one leaves
        // scalar.
        Term r = CompoundArg1(ListFirst(indices));
        if (is_compound(r) && CompoundName(r) == A_LORENTZ) {
            if (CompoundArg1(r) == NewInteger(2))
                kind = OPR_VECTOR;
            else
                spinor = true;
        }
    }
    for (Term l = CompoundArg1(expr); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        if (is_self(m, OPR_FIELD, s))
            continue;
        int ninf = 0, nfield = 0, nproj = 0;
        Term d = 0, r = 0, proj = 0;
        for (Term f = mfactors(m); f; f = ListTail(f)) {
            Term fc = ListFirst(f);
            if (is_infinitesimal_factor(fc)) {
                ++ninf;
                d = CompoundArg2(fc);
            } else if (is_field_factor(fc)) {
                ++nfield;
                r = CompoundArg2(fc);
            } else if (is_projector(fc)) {
                ++nproj;
                proj = CompoundArg2(fc);
            }
        }
        // The constant can be tied to a shift only when the source field and the parameter are
        // unique; a spinor also needs exactly one projector to tell left from right.
        if (ninf != 1 || nfield != 1 || (spinor && nproj != 1)) {
            WarningInfo(5504);
            std::printf("non-standard rc for field %s\n", AtomValue(s));
            continue;
        }
        Term k = spinor ? (proj == A_GAMMAM ? A_LEFT : A_RIGHT) : kind;
        Term shift = MakeCompound2(OPR_RARROW, MakeCompound2(OPR_DIV, s, mass_of(s)),
                                   MakeCompound2(OPR_DIV, r, mass_of(r)));
        set_rc(d, MakeCompound1(k, shift));
    }
}

void bad_transform()
{
    ErrorInfo(5505);
    std::printf("bad argument in 'transform' statement\n");
}

// One item S -> E; consumes it.
void transform_item(Term item)
{
    if (!is_op(item, OPR_RARROW, 2)) {
        bad_transform();
        FreeAtomic(item);
        return;
    }
    Term s = CompoundArg1(item);
    if (!is_atom(s)) {
        // A left side that is not a plain atom still becomes a let rule, but no constant is
        // derived from it.
        ProcLet(MakeCompound1(OPR_LET, item), 0);
        return;
    }
    // A rule that failed leaves the earlier one, if any, in place.
    Term before = GetAtomProperty(s, OPR_LET);
    ProcLet(MakeCompound1(OPR_LET, item), 0);
    Term rec = GetAtomProperty(s, OPR_LET);
    if (!is_op(rec, OPR_LET, 5) || rec == before)
        return;
    // The constants are read from the stored rule, whose first argument is an expanded monomial
    // list, because the item itself now belongs to ProcLet.
    Term expr = CompoundArg1(rec);

    // The mass property on a parameter names the particle whose mass it is; a parameter without it
    // gets its rule and no constant.
    Term p = GetAtomProperty(s, OPR_MASS);
    if (is_parameter(s) && is_atom(p))
        mass_constant(s, p, expr);
    Term type = GetAtomProperty(s, PROP_TYPE);
    if (is_op(type, OPR_PARTICLE, 8) && CompoundArgN(type, 4) == NewInteger(1))
        two_component_rules(s, expr);
    // The conjugate field's shift is left out here, so constants are taken from the particle's
    // side. Its rule has already been installed above.
    if (s != A_VEV && is_particle(s, nullptr) && !is_antiparticle_name(parent_of(s)))
        field_constants(s, expr);
}

}  // namespace

Term ProcTransform(Term t, int ind)
{
    (void)ind;
    // Without constants the shifts would only add terms that vanish, so the statement is dropped
    // whole and the symbols keep their plain form.
    if (remove_rc) {
        FreeAtomic(t);
        return 0;
    }
    if (!is_compound(t) || CompoundArity(t) != 1) {
        bad_transform();
        FreeAtomic(t);
        return 0;
    }
    // The rule's own symbol is the aliased one, as let sees it.
    Term items = CommaToList(ProcessAlias(ConsumeCompoundArg(t, 1)));
    FreeAtomic(t);
    for (Term l = items; l; l = ListTail(l)) {
        Term item = ListFirst(l);
        ChangeList(l, 0);
        transform_item(item);
    }
    RemoveList(items);
    return 0;
}

// ---- renormalization conditions --------------------------------------------------

namespace {

// Null and the Integer 0 both print as 0, so a massless field gives valid text wherever a mass is
// expected.
std::string name_text(Term t)
{
    if (t == 0 || t == NewInteger(0))
        return "0";
    if (is_atom(t))
        return AtomValue(t);
    return sWriteTermString(t);
}

bool massless(Term m) { return m == 0 || m == NewInteger(0); }

// F/M of a field constant's shift.
bool split_shift(Term rc, Term* f1, Term* m1, Term* f2, Term* m2)
{
    Term arrow = CompoundArg1(rc);
    if (!is_op(arrow, OPR_RARROW, 2) || !is_op(CompoundArg1(arrow), OPR_DIV, 2) ||
        !is_op(CompoundArg2(arrow), OPR_DIV, 2))
        return false;
    *f1 = CompoundArg1(CompoundArg1(arrow));
    *m1 = CompoundArg2(CompoundArg1(arrow));
    *f2 = CompoundArg1(CompoundArg2(arrow));
    *m2 = CompoundArg2(CompoundArg2(arrow));
    return true;
}

void head(FILE* f, Term x) { std::fprintf(f, "RenConst[ %s ] := ", AtomValue(x)); }

void cannot_generate(Term x, Term f1, Term f2)
{
    std::printf("Can not generate RC[%s] for %s->%s\n", AtomValue(x), name_text(f1).c_str(),
                name_text(f2).c_str());
}

// Returns false when nothing was written for x.
bool write_mass(FILE* f, Term x, Term rc)
{
    Term pm = CompoundArg1(rc);
    std::string P = name_text(CompoundArg1(pm)), M = name_text(CompoundArg2(pm));
    const char* p = P.c_str();
    const char* m = M.c_str();
    Term rec = particle_record(CompoundArg1(pm));
    if (!rec) {
        InternalError("internal error a1hmsnp\n");
        return false;
    }
    int spin = IntegerValue(CompoundArgN(rec, 4));
    if (spin < 0 || spin > 2) {
        // No self-energy form for this spin: a head without a right side
        // would swallow the next condition.
        std::printf("Undefinite RenConst[%s]\n", AtomValue(x));
        return false;
    }
    head(f, x);
    if (spin == 0) {
        std::fprintf(f, "ReTilde[SelfEnergy[prt[\"%s\"] -", p);
        std::fprintf(f, "> prt[\"%s\"], %s]]\n", p, m);
    } else if (spin == 1) {
        std::fprintf(f, "Block[ {sff}, sff = SelfEnergy[prt[\"%s\"] -> prt[\"%s\"]", p, p);
        std::fprintf(f, ", %s];\n\tReTilde[ %s/2 (LVectorCoeff[sff]+RVectorCoeff[sff])", m, m);
        std::fprintf(f, "+LScalarCoeff[sff]]]\n");
    } else {
        std::fprintf(f, "-ReTilde[SelfEnergy[prt[\"%s\"] -", p);
        std::fprintf(f, "> prt[\"%s\"], %s]]\n", p, m);
    }
    return true;
}

bool write_field(FILE* f, Term x, Term rc, Term kind)
{
    Term tf1, tm1, tf2, tm2;
    // The result needs no test because inf_write_rc comes here only after is_field_kind has
    // accepted the same shape.
    split_shift(rc, &tf1, &tm1, &tf2, &tm2);
    std::string F1 = name_text(tf1), M1 = name_text(tm1), F2 = name_text(tf2), M2 = name_text(tm2);
    const char* f1 = F1.c_str();
    const char* m1 = M1.c_str();
    const char* f2 = F2.c_str();
    const char* m2 = M2.c_str();
    // A diagonal constant, with the same field on both sides, comes from the derivative of the
    // self-energy (for spinors, together with the self-energy itself). A mixing constant uses the
    // self-energy of the transition.
    bool same = tf1 == tf2;
    if (kind == OPR_SCALAR) {
        head(f, x);
        // The mixing form is evaluated at the second field's mass: H -> h with masses MH and Mh
        // gives 1/(MH^2-Mh^2) times the self-energy at Mh.
        if (!same)
            std::fprintf(f, "1/(%s^2-%s^2) ReTilde[SelfEnergy[prt[\"%s\"] -> prt[\"%s\"], %s]]\n",
                         m1, m2, f1, f2, m2);
        else
            std::fprintf(f, "-ReTilde[DSelfEnergy[prt[\"%s\"] -> prt[\"%s\"], %s]]\n", f1, f1, m2);
        return true;
    }
    if (kind == OPR_VECTOR) {
        if (same) {
            head(f, x);
            std::fprintf(f, "ReTilde[DSelfEnergy[prt[\"%s\"] -> prt[\"%s\"], %s]]\n", f1, f2, m1);
            return true;
        }
        // Vector mixing is written only when exactly one of the two fields is massless, as for a
        // photon and a Z; with both massless or both massive there is no form here.
        if (massless(tm1) == massless(tm2)) {
            cannot_generate(x, tf1, tf2);
            return false;
        }
        head(f, x);
        // The massless field stands first in both forms. Z -> A gives -2/MZ^2 with the A -> Z
        // self-energy at 0, which is why f2 comes before f1 here; A -> Z gives 2/MZ^2 with the A
        // -> Z self-energy at MZ.
        if (!massless(tm1))
            std::fprintf(f, "-2/%s^2 ReTilde[SelfEnergy[prt[\"%s\"] -> prt[\"%s\"], %s]]\n", m1, f2,
                         f1, "0");
        else
            std::fprintf(f, "2/%s^2 ReTilde[SelfEnergy[prt[\"%s\"] -> prt[\"%s\"], %s]]\n", m2, f1,
                         f2, m2);
        return true;
    }
    bool left = kind == A_LEFT;
    if (same) {
        head(f, x);
        std::fprintf(f, "Block[ {sff,dsff},\n\t sff=SelfEnergy[prt[\"%s\"] -> prt[\"%s\"] , %s];\n",
                     f1, f1, m1);
        std::fprintf(f, "\tdsff=DSelfEnergy[prt[\"%s\"] -> prt[\"%s\"] , %s];\n", f1, f1, m1);
        std::fprintf(f, "\t-ReTilde[ ");
        // These derivative terms carry a factor of the mass, so for a massless spinor they are
        // left out and just the vector coefficient of the chosen chirality remains.
        if (!massless(tm1)) {
            std::fprintf(f, "%s^2 (LVectorCoeff[dsff] + RVectorCoeff[dsff]) +\n\t", m1);
            std::fprintf(f, "2 %s LScalarCoeff[dsff]+", m1);
        }
        std::fprintf(f, "%cVectorCoeff[sff] ] ]\n", left ? 'L' : 'R');
        return true;
    }
    // The left-handed form below divides by M1, so a zero mass cannot be put into it; both
    // chiralities are refused alike when either mass is zero.
    if (massless(tm1) || massless(tm2)) {
        cannot_generate(x, tf1, tf2);
        return false;
    }
    head(f, x);
    std::fprintf(f, "Block[ {sff},\n\t");
    std::fprintf(f, "sff = SelfEnergy[prt[\"%s\"] -> prt[\"%s\"], %s];\n\t", f1, f2, m2);
    if (left) {
        std::fprintf(f, "2/(%s^2 - %s^2) ReTilde[ \n\t", m1, m2);
        std::fprintf(f, "%s^2 LVectorCoeff[sff] + %s %s RVectorCoeff[sff] +\n\t", m2, m1, m2);
        std::fprintf(f, "(%s^2 + %s^2)/%s LScalarCoeff[sff] ] ]\n", m1, m2, m1);
    } else {
        std::fprintf(f, "2 %s/(%s^2 - %s^2) ReTilde[\n\t", m2, m1, m2);
        std::fprintf(f, "%s RVectorCoeff[sff] + %s LVectorCoeff[sff] + 2 LScalarCoeff[sff] ] ]\n",
                     m2, m1);
    }
    return true;
}

// Checks the shape as well as the name, so an author's value that merely starts with one of these
// names, such as scalar(x), is written out as it stands.
bool is_field_kind(Term rc)
{
    if (!is_compound(rc) || CompoundArity(rc) != 1)
        return false;
    Term k = CompoundName(rc);
    if (k != OPR_SCALAR && k != OPR_VECTOR && k != A_LEFT && k != A_RIGHT)
        return false;
    Term a, b, c, d;
    return split_shift(rc, &a, &b, &c, &d);
}

bool is_mass_kind(Term rc) { return is_op(rc, OPR_MASS, 1) && is_op(CompoundArg1(rc), OPR_DIV, 2); }

}  // namespace

void inf_write_rc(FILE* f)
{
    for (Term l = all_infi; l; l = ListTail(l)) {
        Term x = ListFirst(l);
        Term inf = GetAtomProperty(x, A_INFINITESIMAL);
        Term rc = is_compound(inf) ? CompoundArg2(inf) : 0;
        // Only the null term counts as undefined; a declared Integer 0 goes on to the last branch
        // and is written as a value.
        if (rc == 0) {
            std::printf("Undefinite RenConst[%s]\n", AtomValue(x));
            continue;
        }
        bool written;
        if (is_mass_kind(rc)) {
            written = write_mass(f, x, rc);
        } else if (is_field_kind(rc)) {
            written = write_field(f, x, rc, CompoundName(rc));
        } else {
            head(f, x);
            // Quotes are switched off just for the author's expression, and the former setting is
            // put back so that other output is not affected.
            int saved = NoQuotes;
            NoQuotes = 1;
            fWriteTerm(f, rc);
            NoQuotes = saved;
            std::fprintf(f, "\n");
            written = true;
        }
        Term a = GetAtomProperty(x, A_ANTI);
        // The conjugate line refers to X's condition, so it is held back when none was written.
        if (written && is_atom(a))
            std::fprintf(f, "%s := Conjugate[%s]\n", AtomValue(a), AtomValue(x));
    }
}

// Connects both statements and the clear hook, and has to run before a model that uses them is
// read.
void infinitesimals_bind_statements()
{
    SetStatementHandler("infinitesimal", ProcInfsimal);
    SetStatementHandler("transform", ProcTransform);
    clear_handlers[CLEAR_INFI] = clear_infi;
    all_infi = 0;  // a list of an earlier atom table is not ours to walk
}
