// Multiplication by i, chirality projectors, delta normalization and the
// table's bucket function on vertices written out by hand.
#include "alg2/alg2.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <string>

#include "driver/driver.h"

namespace {

class Alg2Convert : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("group color:SU(3). repres color:(c3/c3b, c8). scalar q/Q:(squark, color c3). "
                       "scalar g8/g8:(sgluon, color c8). scalar h/h:(higgs). vector G/G:(gluon, color c8).");
    }
};

// The statement names scalar, vector and special are prefix operators of
// the language, so vertices are written with sc, vc and sp and renamed.
void rename_kinds(Term t)
{
    if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            rename_kinds(ListFirst(l));
        return;
    }
    if (!is_compound(t))
        return;
    const struct {
        const char* from;
        Term to;
    } names[] = {{"sc", OPR_SCALAR}, {"vc", OPR_VECTOR}, {"sp", OPR_SPECIAL}};
    for (auto n : names)
        if (CompoundName(t) == NewAtom(n.from, 0))
            SetCompoundName(t, n.to);
    for (int k = 1; k <= CompoundArity(t); ++k)
        rename_kinds(CompoundArgN(t, k));
}

// A term written in the model language; the atom nil stands for the empty
// word (an empty list or an empty argument).
Term T(const std::string& text)
{
    Term t = ReadTermM((text + ".").c_str());
    ReplAtom(t, NewAtom("nil", 0), 0);
    rename_kinds(t);
    return t;
}


TEST_F(Alg2Convert, MultiplicationByIFollowsTheColourRule)
{
    const struct {
        const char* particles;
        const char* cp;
        const char* result;  // common factor and common parameters afterwards
    } cases[] = {
        {"h/sc(nil), h/sc(nil), h/sc(nil)", "nil", "1/1 [i**1]"},   // i c
        {"h/sc(nil), h/sc(nil), h/sc(nil)", "[i**1]", "-1/1 _"},   // i (i c) = -c
        {"Q/sc([1]), g8/sc([2]), q/sc([3])", "nil", "-1/1 [i**1]"},  // -i c
        {"Q/sc([1]), g8/sc([2]), q/sc([3])", "[i**1]", "1/1 _"},    // -i (i c) = c
        {"g8/sc([1]), g8/sc([2]), g8/sc([3])", "nil", "-1/1 _"},    // i i c
        {"g8/sc([1]), g8/sc([2]), g8/sc([3])", "[i**1]", "-1/1 [i**1]"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.particles) + " " + c.cp);
        Term v = T(std::string("alg2([") + c.particles + "], 1/1, " + c.cp + ", nil, [mterm(1, nil, nil)])");
        alg2_multbyi(v);
        EXPECT_EQ(sWriteTermString(CompoundArgN(v, 2)) + " " + sWriteTermString(CompoundArgN(v, 3)), c.result);
        FreeAtomic(v);
    }
}

TEST_F(Alg2Convert, ChiralityProjectorsCombine)
{
    const char* prt = "[h/sc(nil), h/sc(nil), h/sc(nil)], 1/1, nil, nil, ";
    const struct {
        const char* monomials;
        const char* result;
    } cases[] = {
        // P+ + P- = 1. Any projector met halves the common factor and doubles
        // the monomials that hold none, so the sum is still 1.
        {"[mterm(1, nil, [sp('(1+gamma5)/2', [1, 2])]), mterm(1, nil, [sp('(1-gamma5)/2', [1, 2])])]",
         "1/2 [mterm(2, _, [special(delta, [1, 2])])]"},
        // gamma^5 P+ + gamma^5 P- = gamma^5: the delta joins the chain.
        {"[mterm(1, nil, [sp(gamma, [1, 3, 5]), sp('(1+gamma5)/2', [3, 2])]), "
         "mterm(1, nil, [sp(gamma, [1, 3, 5]), sp('(1-gamma5)/2', [3, 2])])]",
         "1/2 [mterm(2, _, [special(gamma, [1, 2, 5])])]"},
        // P+ - P- = gamma5.
        {"[mterm(3, nil, [sp('(1+gamma5)/2', [1, 2])]), mterm(-3, nil, [sp('(1-gamma5)/2', [1, 2])])]",
         "1/2 [mterm(6, _, [special(gamma5, [1, 2])])]"},
        // A projector that stays is written 1-G5 = 2 P-: the factor is halved.
        {"[mterm(1, nil, [sp(gamma, [1, 3, 5]), sp('(1-gamma5)/2', [3, 2])]), mterm(1, nil, [moment(1, [5])])]",
         "1/2 [mterm(1, _, [special(gamma, [1, 3, 5]), special('(1-gamma5)/2', [3, 2])]), mterm(2, _, [moment(1, [5])])]"},
        // Different parameters do not pair.
        {"[mterm(1, [a**1], [sp('(1+gamma5)/2', [1, 2])]), mterm(1, nil, [sp('(1-gamma5)/2', [1, 2])])]",
         "1/2 [mterm(1, [a**1], [special('(1+gamma5)/2', [1, 2])]), mterm(1, _, [special('(1-gamma5)/2', [1, 2])])]"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.monomials);
        Term v = T(std::string("alg2(") + prt + c.monomials + ")");
        alg2_red_1pm5(v);
        EXPECT_EQ(sWriteTermString(CompoundArgN(v, 2)) + " " + sWriteTermString(a2_monomials(v)), c.result);
        FreeAtomic(v);
    }
}

TEST_F(Alg2Convert, IdenticalVectorPairTakesCanonicalColourOrder)
{
    // G(1: mu, 2: a) G(3: nu, 4: b) h with delta[mu, nu]: b (4) is met
    // before a (2), so a and b are exchanged and so are the two momenta.
    Term v = T("alg2([G/vc([1, 2]), G/vc([3, 4]), h/sc(nil)], nil, nil, nil, "
               "[mterm(1/1, nil, [moment(1, [5]), sp(delta, [1, 3]), sp(s, [4, 2, 5])])])");
    Term m = ListFirst(a2_monomials(v));
    alg2_norm_delta(a2_particles(v), m);
    EXPECT_EQ(sWriteTermString(a2m_structs(m)), "[moment(2, [5]), special(delta, [1, 3]), special(s, [2, 4, 5])]");
    FreeAtomic(v);

    // With a third identical gluon nothing moves.
    v = T("alg2([G/vc([1, 2]), G/vc([3, 4]), G/vc([5, 6])], nil, nil, nil, "
          "[mterm(1/1, nil, [moment(1, [5]), sp(delta, [1, 3]), sp(s, [4, 2, 6])])])");
    m = ListFirst(a2_monomials(v));
    alg2_norm_delta(a2_particles(v), m);
    EXPECT_EQ(sWriteTermString(a2m_structs(m)), "[moment(1, [5]), special(delta, [1, 3]), special(s, [4, 2, 6])]");
    FreeAtomic(v);
}

TEST_F(Alg2Convert, SharedIndexBecomesADelta)
{
    run_statements("parameter g = 1.");
    lagr_hash_create();
    run_statements("lterm g*Q*q*h.");
    std::string s;
    for (int b = 0; b < lagr_hash_size; ++b)
        for (Term l = lagr_hash[b]; l; l = ListTail(l))
            s += sWriteTermString(ListFirst(l));
    EXPECT_EQ(s, "alg2([Q/(scalar [1]), h/(scalar _), q/(scalar [2])], _, _, _, "
                 "[mterm(1/1, [g**1], [special(delta, [1, 2])])])");
}

TEST_F(Alg2Convert, BucketsFromTheFirstThreeCharacters)
{
    // h = 43; per particle h += h * (13 c0 + 107 c1 + 511 c2), short names
    // padded with 0. "A": 43 * 846 = 36378 = 21 * 1713 + 405.
    // "A", "A": 36378 * 846 = 30775788 = 17966 * 1713 + 30.
    // "ab": 43 * (1 + 13 * 97 + 107 * 98) = 505164 = 294 * 1713 + 1542.
    EXPECT_EQ(lagr_hash_bucket(T("[A/sc(nil)]"), 1713), 405);
    EXPECT_EQ(lagr_hash_bucket(T("[A/sc(nil), A/sc(nil)]"), 1713), 30);
    EXPECT_EQ(lagr_hash_bucket(T("[ab/sc(nil)]"), 1713), 1542);
    EXPECT_EQ(lagr_hash_bucket(T("[ab/sc(nil)]"), 1), 0);
}

}  // namespace

namespace {

// Denormalizing a vertex and normalizing its pieces again gives the vertex
// back: the colour and spinor splitting rely on it.
TEST_F(Alg2Convert, DenormalizationIsUndoneByNormalization)
{
    run_statements("parameter GG = 1, y = 1. special gamma:(spinor, cspinor, vector), moment:(vector). "
                   "special lambda:(color c3, color c3b, color c8), f_SU3:(color c8, color c8, color c8). "
                   "let deriv^mu = -i*moment^mu. spinor u:(color c3). "
                   "let F^mu^nu^a = deriv^mu*G^nu^a - deriv^nu*G^mu^a + GG*f_SU3^a^b^c*G^mu^b*G^nu^c. "
                   "lterm -F^mu^nu^a*F^mu^nu^a/4. lterm GG*U*gamma*lambda*G*u + y*U*u*h*h + Q*q*G*G.");
    int checked = 0;
    for (int b = 0; b < lagr_hash_size; ++b)
        for (Term l = lagr_hash[b]; l; l = ListTail(l)) {
            Term v = ListFirst(l);
            SCOPED_TRACE(sWriteTermString(v));
            Term pieces = alg2_denorm(CopyTerm(v));
            EXPECT_EQ(ListLength(pieces), ListLength(a2_monomials(v)));
            for (Term p = pieces; p; p = ListTail(p))
                alg2_norm(ListFirst(p));
            Term back = alg2_add(0, pieces);
            ASSERT_EQ(ListLength(back), 1);
            EXPECT_EQ(sWriteTermString(ListFirst(back)), sWriteTermString(v));
            FreeAtomic(back);
            ++checked;
        }
    EXPECT_EQ(checked, 6);  // G G, G G G, G G G G, U u G, U u h h, Q q G G
}

}  // namespace
