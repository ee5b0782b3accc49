/*
 * Checks how the numeric factor, parameter powers and index structures shared by a vertex's
 * monomials are moved out in front of them and back. Vertices are built by hand as five-argument
 * terms: particles, common factor, common parameters, common structures, monomials. A test runs
 * the passes, which change arguments 2 to 5 in place, and compares the one-line text from Describe
 * with the expected one. The output mode reaches the passes through the globals TexOutput and
 * FAOutput, so tests that vary it set them before the call.
 */
#include "alg2/alg2.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "../support/program.h"
#include "../support/vertices.h"

namespace {

Term Sp(Term name, std::initializer_list<int> idx) { return MakeCompound2(OPR_SPECIAL, name, IntList(idx)); }
Term Structs(std::initializer_list<Term> s)
{
    Term l = 0;
    for (Term t : s) l = AppendLast(l, t);
    return l;
}

Term Prt(const char* name, Term kind, std::initializer_list<int> idx)
{
    return MakeCompound2(OPR_DIV, A(name), MakeCompound1(kind, IntList(idx)));
}

// Three scalars unless told otherwise.
Term Vertex(std::vector<Term> monomials, Term particles = 0)
{
    // 0 means both "not given" and the empty list, so this helper cannot build a vertex without
    // particles.
    if (particles == 0)
        particles = Structs({Prt("h1", OPR_SCALAR, {}), Prt("h2", OPR_SCALAR, {}), Prt("h3", OPR_SCALAR, {})});
    Term ml = 0;
    for (Term m : monomials) ml = AppendLast(ml, m);
    // Arguments 2 to 4 stay unset, which Describe prints as _ [] {}. Particles and monomials
    // become part of the vertex, so the tests free only the vertex.
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, particles);
    SetCompoundArg(v, 5, ml);
    return v;
}

// "CF [CP] {CS} : F [params] {structs} + ..."
std::string Describe(Term v)
{
    std::string s = Factor(CompoundArg2(v)) + " " + ParamText(CompoundArgN(v, 3)) + " " +
                    StructText(CompoundArgN(v, 4)) + " :";
    const char* sep = " ";
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        s += sep + Factor(a2m_factor(m)) + " " + ParamText(a2m_params(m)) + " " + StructText(a2m_structs(m));
        sep = " + ";
    }
    return s;
}

class CommonFactors : public FreshProgram {};

TEST_F(CommonFactors, NumericFactorOutAndBack)
{
    struct Frac {
        int n, d;
    };
    // The factor taken out is the gcd of the numerators over the lcm of the denominators, with the
    // sign of the first monomial. For -4/3 and 8/9 that is gcd 4 over lcm 9, so -4/9, which leaves
    // 3 and -2.
    const struct {
        std::vector<Frac> in;
        std::string out;
    } cases[] = {
        {{{1, 2}, {3, 4}}, "1/4 [] {} : 2 [] {} + 3 [] {}"},
        {{{-2, 1}, {-4, 1}}, "-2/1 [] {} : 1 [] {} + 2 [] {}"},
        // lcm of the reduced denominators 1, 2, 3 is 6: 1/2 = 6/12, 3/4 = 9/12, -5/6 = -10/12
        {{{1, 2}, {3, 4}, {-5, 6}}, "1/12 [] {} : 6 [] {} + 9 [] {} + -10 [] {}"},
        {{{-4, 3}, {8, 9}}, "-4/9 [] {} : 3 [] {} + -2 [] {}"},
        {{{6, 1}, {-9, 1}, {15, 1}}, "3/1 [] {} : 2 [] {} + -3 [] {} + 5 [] {}"},
        {{{7, 3}}, "7/3 [] {} : 1 [] {}"},
    };
    for (const auto& c : cases) {
        std::vector<Term> ms;
        // The text expected after the way back: the common factor is unset again, not 1/1, and
        // whole numbers return as n/1, for example -2/1.
        std::string before = "_ [] {} :";
        const char* sep = " ";
        for (Frac f : c.in) {
            ms.push_back(Mono(f.n, f.d, ""));
            before += sep + std::to_string(f.n) + "/" + std::to_string(f.d) + " [] {}";
            sep = " + ";
        }
        Term v = Vertex(ms);
        SCOPED_TRACE(before);
        alg2_common_n(v);
        EXPECT_EQ(Describe(v), c.out);
        alg2_decommon_n(v);
        EXPECT_EQ(Describe(v), before);
        FreeAtomic(v);
    }
}

// alg2_recommon_n starts from a common factor that is already set and whole-number monomial
// factors, takes out what they still share and multiplies it in. With 3/4 and the factors 2 and 4,
// the divisor 2 gives 6/4, stored reduced as 3/2, and leaves 1 and 2.
TEST_F(CommonFactors, FurtherCommonDivisor)
{
    const struct {
        int cn, cd;
        std::vector<int> factors;
        std::string out;
    } cases[] = {
        {1, 3, {4, -6}, "2/3 [] {} : 2 [] {} + -3 [] {}"},
        {1, 3, {-4, 6}, "-2/3 [] {} : 2 [] {} + -3 [] {}"},
        {3, 4, {2, 4}, "3/2 [] {} : 1 [] {} + 2 [] {}"},
        {1, 3, {3, 5}, "1/3 [] {} : 3 [] {} + 5 [] {}"},
        // the first factor is made positive even without a divisor
        {1, 3, {-3, 5}, "-1/3 [] {} : 3 [] {} + -5 [] {}"},
    };
    for (const auto& c : cases) {
        std::vector<Term> ms;
        for (int f : c.factors) ms.push_back(Mono(f, 0, ""));
        Term v = Vertex(ms);
        SetCompoundArg(v, 2, MakeCompound2(OPR_DIV, NewInteger(c.cn), NewInteger(c.cd)));
        alg2_recommon_n(v);
        EXPECT_EQ(Describe(v), c.out);
        FreeAtomic(v);
    }
}

TEST_F(CommonFactors, VertexWithoutMonomials)
{
    Term v = Vertex({});
    alg2_common_n(v);
    alg2_common_s(v);
    alg2_common_t(v);
    EXPECT_EQ(Describe(v), "_ [] {} :");
    SetCompoundArg(v, 2, MakeCompound2(OPR_DIV, NewInteger(1), NewInteger(2)));
    // No monomial can take up the 1/2, yet the common factor must still be cleared to 0.
    alg2_decommon_n(v);
    EXPECT_EQ(CompoundArg2(v), 0);
    FreeAtomic(v);
}

TEST_F(CommonFactors, FactorAndParametersTogether)
{
    // 1/2 a + 3/4 a b = 1/4 a (2 + 3 b)
    Term v = Vertex({Mono(1, 2, "a"), Mono(3, 4, "a b")});
    // The two passes fill separate arguments, 2 and 3, and are undone below in reverse order. Only
    // a is in both monomials, so b stays inside the second.
    alg2_common_n(v);
    alg2_common_s(v);
    EXPECT_EQ(Describe(v), "1/4 [a] {} : 2 [] {} + 3 [b] {}");
    alg2_decommon_s(v);
    alg2_decommon_n(v);
    EXPECT_EQ(Describe(v), "_ [] {} : 1/2 [a] {} + 3/4 [a b] {}");
    FreeAtomic(v);
}

TEST_F(CommonFactors, CommonParameterPowers)
{
    // d stands for 2 a^2 (a dummy parameter of the angle code)
    SetAtomProperty(A("d"), A_DUMMY_PRM,
                    MakeList1(MakeCompound2(OPR_MLT, NewInteger(2), MakeList1(MakeCompound2(OPR_MLT, A("a"), NewInteger(2))))));
    SetAtomProperty(A("d"), PROP_TYPE, OPR_PARAMETER);
    SetAtomProperty(A("dZ"), A_INFINITESIMAL, NewInteger(1));
    enum Mode { CHEP, TEX, FA };
    // Outside FeynArts a name comes out with its lowest signed power, and a monomial that lacks it
    // counts as power 0. For a^2 x^-1 and a x that is a and x^-1, leaving a and x^2. The marked
    // names depend on the mode: d stays inside only for CHEP, dZ only for FA.
    const struct {
        Mode mode;
        std::vector<std::string> in;
        std::string out;
    } cases[] = {
        {CHEP, {"a", "a b"}, "_ [a] {} : 1 [] {} + 1 [b] {}"},
        {CHEP, {"a x^-1", "b x^-1"}, "_ [x^-1] {} : 1 [a] {} + 1 [b] {}"},
        // the denominator comes out although b lacks it
        {CHEP, {"a x^-1", "b"}, "_ [x^-1] {} : 1 [a] {} + 1 [b x] {}"},
        {CHEP, {"i a^2", "i a"}, "_ [i a] {} : 1 [a] {} + 1 [] {}"},
        {CHEP, {"x^-2", "x^-1"}, "_ [x^-2] {} : 1 [] {} + 1 [x] {}"},
        {CHEP, {"a^2 x^-1", "a x"}, "_ [a x^-1] {} : 1 [a] {} + 1 [x^2] {}"},
        {CHEP, {"a", "b"}, "_ [] {} : 1 [a] {} + 1 [b] {}"},
        {CHEP, {"a^2 b"}, "_ [a^2 b] {} : 1 [] {}"},
        {CHEP, {"a d", "b d"}, "_ [] {} : 1 [a d] {} + 1 [b d] {}"},
        {CHEP, {"a dZ", "b dZ"}, "_ [dZ] {} : 1 [a] {} + 1 [b] {}"},
        {TEX, {"a d", "b d"}, "_ [d] {} : 1 [a] {} + 1 [b] {}"},
        {TEX, {"a dZ", "b dZ"}, "_ [dZ] {} : 1 [a] {} + 1 [b] {}"},
        // FeynArts: same sign everywhere, the smaller magnitude
        {FA, {"x^-2", "x^-1"}, "_ [x^-1] {} : 1 [x^-1] {} + 1 [] {}"},
        {FA, {"a^2 x^-1", "a x"}, "_ [a] {} : 1 [a x^-1] {} + 1 [x] {}"},
        {FA, {"a x^-1", "b"}, "_ [] {} : 1 [a x^-1] {} + 1 [b] {}"},
        {FA, {"a", "a b"}, "_ [a] {} : 1 [] {} + 1 [b] {}"},
        {FA, {"a d", "b d"}, "_ [d] {} : 1 [a] {} + 1 [b] {}"},
        {FA, {"a dZ", "b dZ"}, "_ [] {} : 1 [a dZ] {} + 1 [b dZ] {}"},
    };
    for (const auto& c : cases) {
        // Both flags are set for every row, so the mode of the row before does not carry over;
        // CHEP is both off.
        TexOutput = c.mode == TEX;
        FAOutput = c.mode == FA;
        std::vector<Term> ms;
        std::string trace = std::to_string(c.mode);
        for (const auto& p : c.in) {
            ms.push_back(Mono(1, 0, p));
            trace += " | " + p;
        }
        SCOPED_TRACE(trace);
        Term v = Vertex(ms);
        alg2_common_s(v);
        EXPECT_EQ(Describe(v), c.out);
        FreeAtomic(v);
    }
}

TEST_F(CommonFactors, ParametersBackAndAgain)
{
    // Out and back gives the original lists.
    Term v = Vertex({Mono(1, 0, "a x^-1"), Mono(2, 0, "b")});
    alg2_common_s(v);
    alg2_decommon_s(v);
    EXPECT_EQ(Describe(v), "_ [] {} : 1 [a x^-1] {} + 2 [b] {}");
    FreeAtomic(v);

    // CP a x^-1 back into x and b
    v = Vertex({Mono(1, 0, "x"), Mono(1, 0, "b")});
    SetCompoundArg(v, 3, Params("a x^-1"));
    // Powers add in each monomial: x^-1 times x is power 0 and drops out, leaving a, while b has
    // no x and receives both a and x^-1.
    alg2_decommon_s(v);
    EXPECT_EQ(Describe(v), "_ [] {} : 1 [a] {} + 1 [a b x^-1] {}");
    FreeAtomic(v);

    // A later common b joins the stored a.
    v = Vertex({Mono(1, 0, "b c"), Mono(1, 0, "b")});
    SetCompoundArg(v, 3, Params("c"));
    // b is in both monomials and moves out to the stored c. The c inside the first monomial stays,
    // because the second one lacks it.
    alg2_recommon_s(v);
    EXPECT_EQ(Describe(v), "_ [b c] {} : 1 [c] {} + 1 [] {}");
    FreeAtomic(v);

    // Powers add; a sum of 0 leaves the common list.
    v = Vertex({Mono(1, 0, "a x^-1"), Mono(1, 0, "x^-1")});
    SetCompoundArg(v, 3, Params("x^-1 y"));
    alg2_recommon_s(v);
    EXPECT_EQ(Describe(v), "_ [x^-2 y] {} : 1 [a] {} + 1 [] {}");
    FreeAtomic(v);
    v = Vertex({Mono(1, 0, "b x"), Mono(1, 0, "x")});
    SetCompoundArg(v, 3, Params("x^-1"));
    // The common x cancels the stored x^-1, so the common list ends empty instead of holding a
    // power 0.
    alg2_recommon_s(v);
    EXPECT_EQ(Describe(v), "_ [] {} : 1 [b] {} + 1 [] {}");
    FreeAtomic(v);
}

TEST_F(CommonFactors, CommonStructures)
{
    // e, E spinors with spinor indices 1, 2; A a vector with index 3;
    // two scalars with colour indices 4 and 5.
    auto particles = [] {
        return Structs({Prt("e", OPR_SPINOR, {1}), Prt("E", OPR_SPINOR, {2}), Prt("A", OPR_VECTOR, {3}),
                        Prt("q", OPR_SCALAR, {4}), Prt("Q", OPR_SCALAR, {5})});
    };
    // Each call builds a new vertex, because alg2_common_t changes it in place and the loop frees
    // it. The monomials share the momentum and both deltas; gamma5 is only in the second.
    auto two = [&] {
        return Vertex({Mono(1, 0, "a", Structs({Mom(1, 3), Sp(A_DELTA, {1, 2}), Sp(A_DELTA, {4, 5})})),
                       Mono(1, 0, "b",
                            Structs({Mom(1, 3), Sp(A_DELTA, {1, 2}), Sp(A_DELTA, {4, 5}), Sp(A_GAMMA5, {1, 2})}))},
                      particles());
    };
    auto one = [&] {
        return Vertex({Mono(1, 0, "a", Structs({Sp(A_GAMMA, {1, 2, 3}), Sp(A_DELTA, {4, 5})}))}, particles());
    };
    const struct {
        bool fa;
        std::string out;
    } cases[] = {
        {false, "_ [] {p1[3] delta[1, 2] delta[4, 5]} : 1 [a] {} + 1 [b] {gamma5[1, 2]}"},
        // momenta and deltas on a spinor's first index stay inside for FeynArts
        {true, "_ [] {delta[4, 5]} : 1 [a] {p1[3] delta[1, 2]} + 1 [b] {p1[3] delta[1, 2] gamma5[1, 2]}"},
    };
    for (const auto& c : cases) {
        FAOutput = c.fa;
        Term v = two();
        alg2_common_t(v);
        EXPECT_EQ(Describe(v), c.out);
        FreeAtomic(v);
    }

    // One monomial: the structures stay, unless for FeynArts (not gamma).
    FAOutput = 0;
    Term v = one();
    alg2_common_t(v);
    EXPECT_EQ(Describe(v), "_ [] {} : 1 [a] {gamma[1, 2, 3] delta[4, 5]}");
    FreeAtomic(v);
    // In a lone monomial every structure counts as shared, so this shows the FeynArts rule by
    // itself: the colour delta moves out, while gamma on the spinor indices 1 and 2 stays.
    FAOutput = 1;
    v = one();
    alg2_common_t(v);
    EXPECT_EQ(Describe(v), "_ [] {delta[4, 5]} : 1 [a] {gamma[1, 2, 3]}");
    FreeAtomic(v);
}

TEST_F(CommonFactors, RepeatedStructureCommonOnlyAsOftenAsEverywhere)
{
    // delta[4,5] twice in the first monomial, once in the second: once common.
    testing::internal::CaptureStdout();
    Term v = Vertex({Mono(1, 0, "a", Structs({Sp(A_DELTA, {4, 5}), Sp(A_DELTA, {4, 5})})),
                     Mono(1, 0, "b", Structs({Sp(A_DELTA, {4, 5}), Sp(A_DELTA, {6, 7})}))});
    // Repeats are counted: the smaller of 2 and 1 comes out, so one delta[4, 5] remains in the
    // first monomial. The pass must also print nothing.
    alg2_common_t(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Describe(v), "_ [] {delta[4, 5]} : 1 [a] {delta[4, 5]} + 1 [b] {delta[6, 7]}");
    FreeAtomic(v);
}

}  // namespace
