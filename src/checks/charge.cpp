// Electric charge: SetEM names the photon and its coupling; the charge of
// every charged particle is read off its photon vertex, and every vertex
// is checked to conserve charge before the vertex table is written.
//
// The charges follow from D_mu = d_mu + i*e*Q*A_mu (Q the charge of the
// particle a field annihilates, momenta incoming, d -> -i*p); SetEM(A, -e)
// names the other convention, D_mu = d_mu - i*e*Q*A_mu, and every charge
// read off a vertex changes sign:
//   scalar  (X, Y, A):  -e*Q_X*(p_X - p_Y)^mu
//   fermion (X, Y, A):  e*Q_X*gamma^mu  (X the row spinor: Q_X = -Q_Y)
//   vector  (X, Y, A):  e*Q_X*p_X^mu*(W_X.W_Y) + ...
#include "checks/checks.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

Term em_photon = 0;
Term em_coupling = 0;
int em_sign = 1;
RUN_STATE(em_photon, em_coupling, em_sign);

namespace {

bool is_op(Term t, Term name, int arity)
{
    return is_compound(t) && CompoundName(t) == name && CompoundArity(t) == arity;
}

Term record_of(Term p)
{
    Term type = GetAtomProperty(p, PROP_TYPE);
    return is_op(type, OPR_PARTICLE, 8) ? type : 0;
}

long long gcd_ll(long long a, long long b)
{
    a = std::llabs(a);
    b = std::llabs(b);
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a ? a : 1;
}

// n/d with d > 0 in lowest terms.
struct Charge {
    long long n = 0, d = 1;
    void add(long long a, long long b)
    {
        n = n * b + a * d;
        d *= b;
        long long g = gcd_ll(n, d);
        n /= g;
        d /= g;
        if (d < 0) {
            n = -n;
            d = -d;
        }
    }
};

bool em_charge_of(Term p, long long* n, long long* d)
{
    Term q = GetAtomProperty(p, A_EM_CHARGE);
    if (!is_op(q, OPR_DIV, 2) || !is_integer(CompoundArg1(q)) || !is_integer(CompoundArg2(q)) ||
        IntegerValue(CompoundArg2(q)) == 0)
        return false;
    *n = IntegerValue(CompoundArg1(q));
    *d = IntegerValue(CompoundArg2(q));
    return true;
}

void set_charge(Term p, long long n, long long d)
{
    SetAtomProperty(p, A_EM_CHARGE,
                    MakeCompound2(OPR_DIV, NewInteger(static_cast<int>(n)), NewInteger(static_cast<int>(d))));
}

bool params_are_coupling(Term m)
{
    Term p = a2m_params(m);
    return ListLength(p) == 1 && CompoundArg1(ListFirst(p)) == em_coupling &&
           IntegerValue(CompoundArg2(ListFirst(p))) == 1;
}

bool is_moment_of(Term s, int leg, Term mu)
{
    return is_op(s, A_MOMENT, 2) && CompoundArg1(s) == NewInteger(leg) && ListLength(CompoundArg2(s)) == 1 &&
           ListFirst(CompoundArg2(s)) == mu;
}

bool is_special_named(Term s, Term name) { return is_op(s, OPR_SPECIAL, 2) && CompoundArg1(s) == name; }

// The monomial the charge is read from, or 0.
Term reference_monomial(Term v, int spin, int t, Term mu)
{
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term s = a2m_structs(m);
        switch (spin) {
        case 0:
            if (params_are_coupling(m) && ListLength(s) == 1 && is_moment_of(ListFirst(s), t, mu))
                return m;
            break;
        case 2:
            if (params_are_coupling(m) && ListLength(s) == 2 &&
                (is_moment_of(ListFirst(s), t, mu) || is_moment_of(ListFirst(ListTail(s)), t, mu)))
                return m;
            break;
        case 1: {
            int gammas = 0, others = 0;
            for (; s; s = ListTail(s)) {
                Term x = ListFirst(s);
                if (is_special_named(x, A_DELTA))
                    continue;
                if (is_special_named(x, A_GAMMA))
                    ++gammas;
                else
                    ++others;
            }
            if (gammas == 1 && others == 0)
                return m;
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// Charges of the particle pair of a three-point photon vertex.
void derive_from(Term v)
{
    Term parts = a2_particles(v);
    if (ListLength(parts) != 3)
        return;
    int g = 0, k = 0;
    Term others[2] = {0, 0};
    int n_other = 0;
    for (Term l = parts; l; l = ListTail(l)) {
        ++k;
        Term p = CompoundArg1(ListFirst(l));
        if (!g && p == em_photon)
            g = k;
        else if (n_other < 2)
            others[n_other++] = p;
    }
    if (!g || n_other != 2)
        return;
    Term x = others[0], y = others[1];
    Term rec = record_of(x);
    // A neutral particle pairs with itself: it has no charge to find.
    if (!rec || x == y ||
        !((CompoundArg1(rec) == x && CompoundArg2(rec) == y) || (CompoundArg1(rec) == y && CompoundArg2(rec) == x)))
        return;
    int spin = IntegerValue(CompoundArgN(rec, 4));
    if (spin < 0 || spin > 2)
        return;

    Term c = CopyTerm(v);
    alg2_common_n(c);
    if (spin != 1)
        alg2_common_t(c);
    alg2_red_cos(c);
    alg2_red_orth(c);
    if (spin == 1) {
        int fa = FAOutput;
        FAOutput = 0;
        alg2_red_1pm5(c);
        FAOutput = fa;
    }
    if (!a2_monomials(c)) {
        if (verb_charge) {
            std::printf("Empty vertex ");
            WriteVertex(parts);
            std::printf(", assuming charges are zero.\n");
        }
        FreeAtomic(c);
        return;
    }
    int t = g == 1 ? 2 : 1;
    Term photon = ListNth(a2_particles(c), g);
    Term pk = CompoundArg2(photon);
    Term mu = is_compound(pk) && CompoundArg1(pk) ? ListFirst(CompoundArg1(pk)) : 0;
    Term ref = reference_monomial(c, spin, t, mu);
    if (!ref) {
        WarningInfoAt(228, alg2_vertex_place(parts));
        std::printf("can't determine electric charge from vertex ");
        WriteVertex(parts);
        std::printf(".\n");
        FreeAtomic(c);
        return;
    }
    Term cf = CompoundArgN(c, 2);
    long long q = static_cast<long long>(a2_num(cf)) * IntegerValue(a2m_factor(ref));
    long long d = a2_den(cf);
    long long gg = gcd_ll(q, d);
    q /= gg;
    d /= gg;
    FreeAtomic(c);
    long long qx = (spin == 0 ? -q : q) * em_sign;
    set_charge(x, qx, d);
    set_charge(y, -qx, d);
    if (verb_charge) {
        std::printf("Charges in vertex ");
        WriteVertex(parts);
        std::printf(" : %lld/%lld and %lld/%lld\n", qx, d, -qx, d);
    }
}

// The derived fields that carry the charge of their parent: the Goldstone
// boson P.f, the ghost P.c, the antighost P.C and the conjugate spinor.
// The readers give the antighost P.C the charge of P, not of its
// antiparticle: the antighost that meets W+.c in a conserving row is W-.C
// (cbar^a c^a = cbar+ c- + cbar- c+).

// What a particle adds to a vertex's charge sum, found once per check:
// whether the vertex is checked at all (auxiliary particles and other
// derived fields are not; a derived field of a multiplet record is an
// internal error, reported at every vertex it occurs in), whether it is
// a ghost or an antighost, and the charge of the particle it takes it
// from.
struct ChargeEntry {
    enum State : unsigned char { kSkip, kBroken, kChecked } state = kSkip;
    bool ghost = false, charged = false;
    long long n = 0, d = 1;
};

ChargeEntry charge_entry(Term p)
{
    ChargeEntry e;
    Term rec = record_of(p);
    Term type = GetAtomProperty(p, PROP_TYPE);
    Term of = p;
    if (!rec) {
        if (!is_op(type, OPR_FIELD, 2) || !is_integer(CompoundArg2(type)))
            return e;
        int kind = IntegerValue(CompoundArg2(type));
        if (kind != kMassiveScalar && kind != kGhost && kind != kAntiGhost && kind != kConjSpinor)
            return e;
        e.ghost = kind == kGhost || kind == kAntiGhost;
        of = CompoundArg1(type);
        rec = record_of(of);
        if (!rec || CompoundArgN(rec, 7) == OPR_MLT) {
            e.state = ChargeEntry::kBroken;
            return e;
        }
    } else if (CompoundArgN(rec, 7) == OPR_MLT) {
        return e;
    }
    e.state = ChargeEntry::kChecked;
    e.charged = em_charge_of(of, &e.n, &e.d);
    return e;
}

// The vertex v with its particles atoms[0..count) checked: a row whose
// charges do not add up to zero is reported unless its monomials cancel
// through the reductions. The entries are those of the particles.
void check_vertex(Term v, const Term* atoms, int count, std::unordered_map<Term, ChargeEntry>& entries)
{
    Charge sum;
    bool ghost = false;
    for (int k = 0; k < count; ++k) {
        auto it = entries.find(atoms[k]);
        if (it == entries.end())
            it = entries.emplace(atoms[k], charge_entry(atoms[k])).first;
        const ChargeEntry& e = it->second;
        if (e.state == ChargeEntry::kBroken)
            InternalError("Internal error (phss)\n");
        if (e.state != ChargeEntry::kChecked)
            return;
        ghost = ghost || e.ghost;
        if (e.charged)
            sum.add(e.n, e.d);
    }
    if (sum.n == 0)
        return;
    // Monomials that cancel through the reductions are no coupling at all.
    Term c = CopyTerm(v);
    alg2_common_n(c);
    alg2_common_t(c);
    alg2_red_cos(c);
    alg2_red_orth(c);
    if (a2_monomials(c) && ghost) {
        // CalcHEP and micrOMEGAs refuse the whole table for such a row.
        ErrorInfoAt(230, alg2_vertex_place(a2_particles(v)));
        std::printf("ghost vertex ");
        WriteVertex(a2_particles(v));
        std::printf(" violates EM charge conservation: the ghost P.c and the antighost P.C both carry the "
                    "charge of P.\n");
    } else if (a2_monomials(c)) {
        WarningInfoAt(229, alg2_vertex_place(a2_particles(v)));
        std::printf("vertex ");
        WriteVertex(a2_particles(v));
        std::printf(" violates EM charge conservation.\n");
    }
    FreeAtomic(c);
}

}  // namespace

int defined_em_charge() { return em_photon != 0; }

// Every photon vertex gives its charges first; then each row is checked.
// The first pass keeps each row's particle atoms, so that the second reads
// none of the table's cells but for a row whose charges do not add up: a
// table of 10^5 rows is mostly cache misses to walk.
void check_em_charge(Term vertices)
{
    if (!em_photon)
        return;
    struct Row {
        Term v;
        std::size_t at;
        int count;
    };
    std::vector<Row> rows;
    std::vector<Term> atoms;
    for (Term l = vertices; l; l = ListTail(l)) {
        Term v = ListFirst(l);
        std::size_t at = atoms.size();
        bool photon = false;
        for (Term p = a2_particles(v); p; p = ListTail(p)) {
            atoms.push_back(CompoundArg1(ListFirst(p)));
            photon = photon || atoms.back() == em_photon;
        }
        int count = static_cast<int>(atoms.size() - at);
        if (count == 3 && photon)
            derive_from(v);
        if (a2_monomials(v))
            rows.push_back({v, at, count});
        else
            atoms.resize(at);
    }
    std::unordered_map<Term, ChargeEntry> entries;
    for (const Row& r : rows)
        check_vertex(r.v, atoms.data() + r.at, r.count, entries);
}

Term ProcSetEM(Term t, int ind)
{
    (void)ind;
    // The coupling may be written -e for the convention D = d - i e Q A.
    Term coupling = is_compound(t) && CompoundArity(t) == 2 ? CompoundArg2(t) : 0;
    int sign = 1;
    if (is_op(coupling, OPR_MINUS, 1)) {
        coupling = CompoundArg1(coupling);
        sign = -1;
    }
    if (!is_compound(t) || CompoundArity(t) != 2 || !is_atom(CompoundArg1(t)) || !is_atom(coupling)) {
        ErrorInfo(226);
        std::printf("bad argumants in SetEM call.\n\n");
        FreeAtomic(t);
        return 0;
    }
    if (em_photon) {
        ErrorInfo(227);
        std::printf("multiple calls of SetEM.\n");
    }
    em_photon = CompoundArg1(t);
    em_coupling = coupling;
    em_sign = sign;
    FreeAtomic(t);
    return 0;
}

void checks_bind_statements()
{
    SetStatementHandler("CheckHerm", ProcHermiticity);
    SetStatementHandler("SetEM", ProcSetEM);
}
