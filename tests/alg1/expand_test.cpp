#include "alg1/alg1.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/labels.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {

// The expression form of a level-1 result, "-" when there is none.
std::string show(Term e)
{
    if (e == 0)
        return "-";
    return renumber(sWriteTermString(Alg1ToExpr(e)));
}

class Alg1Expand : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run("parameter a = 1, b = 2, c = 3.");
        run("special gamma5:(spinor, cspinor), g2:(vector, vector).");
        run("vector A/A, B/B.");
        run("scalar phi/phi.");
        run("spinor e.");
    }
    static void run(const char* stmt) { ProcessTerm(ReadTermM(stmt)); }
    static std::string expand(const std::string& text)
    {
        return show(ExprTo1(ReadTermM((text + ".").c_str())));
    }
};

// The coefficient of a product: i*i = -1 goes into the numerator, one i
// stays as the sign of the denominator, the fraction is reduced.
TEST(Alg1Coef, ProductSignsAndReduction)
{
    const struct {
        long long x, r, y, s, num, den;
    } cases[] = {
        {1, -1, 1, -1, -1, 1},   // i * i
        {-1, -1, 1, -1, 1, 1},   // -i * i
        {3, -2, 2, -3, -1, 1},   // (3/2)i * (2/3)i
        {2, 1, 1, -3, 2, -3},    // 2 * i/3
        {1, -3, 2, 1, 2, -3},    // i/3 * 2
        {2, 4, 3, 1, 3, 2},      // 2/4 * 3
        {-6, 4, 2, -9, -1, -3},  // (-3/2) * (2/9)i
        {0, 1, 5, 3, 0, 3},      // a zero numerator: gcf 1, nothing reduced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "/" + std::to_string(c.r) + " * " + std::to_string(c.y) + "/" +
                     std::to_string(c.s));
        long long num, den;
        alg1_coef(c.x, c.r, c.y, c.s, &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

TEST_F(Alg1Expand, ExpressionsToMonomials)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"(a+b)**2", "a*a+a*b+b*a+b*b"},
        {"(a+b)*(c-a)", "a*c+ -1*a*a+b*c+ -1*b*a"},
        {"a**3", "a*a*a"},
        {"i*i", "-1"},
        {"i*i*i", "-1*i"},
        {"2/(3*i)", "-2*i/3"},
        {"1/i", "-1*i"},
        {"i/i", "1"},
        {"(2*a)/(4*i*b)", "-1*i*a/(2*b)"},
        {"3*a/(2*b)", "3*a/(2*b)"},
        {"a/b", "a/b"},
        {"a/a", "a/a"},
        {"0*a", "0"},
        {"a-a", "a+ -1*a"},
        {"-(a-b)", "-1*a+b"},
        {"a^1", "a"},  // a parameter ignores written indices
        {"(x where x=a; x=b)", "a+b"},
        {"(x*y where x=a, y=b; x=c, y=c)", "a*b+c*c"},
        {"1-gamma5", "2*'(1-gamma5)/2'^L1^L2"},
        {"E*(1+gamma5)*e", "2*E^L1*'(1+gamma5)/2'^L1^L2*e^L2"},
        {"vev(phi)*phi", "phi* _vac_exp_val_*phi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expand(c.in), c.out);
        EXPECT_EQ(alg1_recurse_level, 0);
    }
}

TEST_F(Alg1Expand, ProjectorOnlyWithSetGammaPM)
{
    opSetGpm = 0;
    EXPECT_EQ(expand("E*(1-gamma5)*e"), "E^L1*e^L1+ -1*E^L2*gamma5^L2^L3*e^L3");
    opSetGpm = 1;
    EXPECT_EQ(expand("E*(1-gamma5)*e"), "2*E^L1*'(1-gamma5)/2'^L1^L2*e^L2");
}

// Every error reports its message, gives no result and leaves the nesting
// level at 0, so that the next expansion runs normally.
// LongFlatSums: a sum of 5,001 terms was refused as nested too deeply, and
// printing, copying, comparing, freeing and expanding it recursed once per
// term, past the stack long before a million terms.
TEST_F(Alg1Expand, LongFlatSums)
{
    const int n = 200000;
    const char* names[] = {"a", "b", "c"};
    std::string text = "a";
    for (int k = 1; k < n; ++k) {
        text += k % 3 == 2 ? "\n-" : "\n+";
        text += k == n / 2 ? "(x where x=b)" : names[k % 3];
    }
    char path[] = "/tmp/expand_test-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << text << ".\n";
    ASSERT_EQ(SetInputFile(path), 1);
    Term t = ReadTerm();
    CloseInputFile();
    std::remove(path);
    ASSERT_GT(t, 1);

    std::string flat = text;
    flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
    EXPECT_EQ(sWriteTermString(t), flat);
    Term copy = CopyTerm(t);
    EXPECT_TRUE(EqualTerms(copy, t));
    FreeAtomic(copy);

    // One monomial mterm(NUM, DEN, FACTORS, DENFACTORS) per term, in order:
    // the k-th is +-names[k % 3], minus where k % 3 == 2; the where clause
    // gives b.
    Term e = ExprTo1(t);
    ASSERT_NE(e, 0);
    int k = 0;
    for (Term l = CompoundArg1(e); l; l = ListTail(l), ++k) {
        Term m = ListFirst(l);
        ASSERT_EQ(IntegerValue(CompoundArg1(m)), k % 3 == 2 ? -1 : 1) << k;
        ASSERT_EQ(sWriteTermString(CompoundArgN(m, 3)),
                  std::string("[parameter(_, ") + (k == n / 2 ? "b" : names[k % 3]) + ")]")
            << k;
    }
    EXPECT_EQ(k, n);
    FreeAtomic(e);
    EXPECT_EQ(alg1_recurse_level, 0);
}

TEST_F(Alg1Expand, ErrorsLeaveCleanly)
{
    const struct {
        const char* in;
        const char* message;
    } cases[] = {
        {"a*x", "Error:  'x' undefined object.\n"},
        {"2.5*a", "Error:  illegal use of floating point number 2.500000.\n"},
        {"3^mu", "Error: Integer can't have indices.\n"},
        {"(a+b)^mu", "Error:  bad indices [mu] in expression.\n"},
        {"a/(a+b)", "Error:  cannot divide by 'a+b'.\n"},
        {"a/0", "Error:  cannot divide by '0'.\n"},
        {"a**2.5", "Error:  illegal power '2.5'.\n"},
        {"a**0", "Error:  illegal power '0'.\n"},
        {"A^(mu+nu)", "Semantic error: 'mu+nu' is not appropriate index.\n"},
        {"[a]", "Error: bad expression [a]\n"},
        {"A^mu^nu", "Error:  can not set indices [mu, nu] to 'A'.\n"},
        {"a*{b, x}", "Error:  'x' undefined object.\n"},  // inside a nested expansion
        {"delta(vector)^a^b^c", "Error: wrong indices number at 'delta' function.\n"},
        {"vev(a, b)", "Error: Illegal argument in 'vev' call\nError: bad expression vev(a, b)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        err_cnt = 0;  // the twelfth error would end the run
        testing::internal::CaptureStdout();
        std::string r = expand(c.in);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, "-");
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(alg1_recurse_level, 0);
        EXPECT_EQ(expand("a*b"), "a*b");
    }
}

TEST_F(Alg1Expand, DeltaOutsideAnExpansionYieldsNothing)
{
    Term three = MakeList3(NewAtom("a", 0), NewAtom("b", 0), NewAtom("c", 0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProcDelta(ReadTermM("delta(vector)."), static_cast<int>(three)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: wrong indices number at 'delta' function.\n");
    EXPECT_EQ(alg1_recurse_level, 0);
    FreeAtomic(three);
}

// A Lagrangian term in two stages: free indices are refused, numeric
// indices bound by the first stage select array elements in the second.
TEST_F(Alg1Expand, LagrangianStages)
{
    Term bindings = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExprTo11(ReadTermM("A^mu*phi."), &bindings), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: non-scalar lagrangian term\n");
    EXPECT_EQ(bindings, 0);
    EXPECT_EQ(alg1_recurse_level, 0);

    Term m = ExprTo11(ReadTermM("{a, b}^2*c*A*B."), &bindings);
    ASSERT_NE(m, 0);
    EXPECT_EQ(ListLength(bindings), 1);
    EXPECT_EQ(show(ExprTo12(m, bindings)), "b*c*A^L1*B^L1");
    FreeAtomic(bindings);
}

TEST_F(Alg1Expand, MaxiLegsRemovesMonomials)
{
    opMaxiLegs = 2;
    EXPECT_EQ(expand("phi*phi + a*phi*phi*phi + vev(phi)*phi"), "phi*phi+phi* _vac_exp_val_*phi");
    opMaxiLegs = 0;
    EXPECT_EQ(expand("a*phi*phi*phi"), "a*phi*phi*phi");
}

// A long product takes its factor kinds from its two factors instead of
// a pass over its monomials: the leg limit, the infinitesimal order and
// the index labelling still see every monomial. (Eight terms to the
// fourth: 4096 monomials.)
TEST_F(Alg1Expand, LongProductsKeepTheirFilters)
{
    run("infinitesimal dq.");
    const struct {
        const char* expr;
        int legs;
        int monomials;  // worked out by hand
    } cases[] = {
        // 4^4 monomials of four phi go.
        {"(a + b + c + 1 + phi + phi + phi + phi)**4", 3, 4096 - 256},
        // At most one dq: 7^4 + 4*7^3.
        {"(dq + a + b + c + phi + phi + phi + phi)**4", 0, 2401 + 1372},
        // Every mu is contracted with a label of its own.
        {"(a + b + c + phi + A^mu*B^mu + phi + phi + phi)**4", 0, 4096},
        // A monomial in front of the product makes the list another one.
        {"phi*A^mu*A^mu*phi*phi*phi + (a + b + c + 1 + 2 + 3 + 4 + 5)**4", 3, 4096},
        {"(a + b + c + 1 + 2 + 3 + 4 + 5)**4 + phi*A^mu*A^mu*phi*phi*phi", 3, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        opMaxiLegs = c.legs;
        Term e = ExprTo1(ReadTermM((std::string(c.expr) + ".").c_str()));
        opMaxiLegs = 0;
        ASSERT_NE(e, 0);
        EXPECT_EQ(ListLength(CompoundArg1(e)), c.monomials);
        EXPECT_EQ(CompoundArg2(e), 0);
        int named = 0;
        for (Term l = CompoundArg1(e); l; l = ListTail(l))
            for (Term f = CompoundArgN(ListFirst(l), 3); f; f = ListTail(f))
                for (Term i = CompoundArg1(ListFirst(f)); i; i = ListTail(i))
                    named += !is_label(CompoundArg2(ListFirst(i)));
        EXPECT_EQ(named, 0);
        FreeAtomic(e);
    }
}

TEST_F(Alg1Expand, CancellationOfParameters)
{
    Term e = ExprTo1(ReadTermM("a*b*phi/(a*c*b)."));
    ASSERT_NE(e, 0);
    alg1_cncl(ListFirst(CompoundArg1(e)));
    EXPECT_EQ(show(e), "phi/c");
}

TEST_F(Alg1Expand, TerminalPrintsDumpAndExpression)
{
    testing::internal::CaptureStdout();
    run("to1(2*i*a/b).");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "------------------------------------\n"
              "alg1: _\n"
              "mterm 2/-1\n"
              "[parameter(_, a)]\t/[parameter(_, b)]\n"
              "------------------------------------\n"
              "2*i*a/b\n");
}

TEST_F(Alg1Expand, DefaultIndexStatements)
{
    run("group color:SU(3).");
    run("repres color:(c3/c3b).");
    run("spinor q:(color c3).");
    testing::internal::CaptureStdout();
    EXPECT_EQ(expand("q^a"), "-");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error:  can not set indices [a] to 'q'.\n");

    testing::internal::CaptureStdout();
    run("SetDefIndex(color c3, nonsense).");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bad representation spec 'nonsense'"), std::string::npos) << out;
    EXPECT_EQ(sWriteTermString(DefaultIndex), "[color(c3, c3b)]");
    // The spinor index gets the written one; the colour index stays open.
    EXPECT_EQ(expand("q^a"), "q^a^L1");
    EXPECT_EQ(expand("Q^a"), "Q^a^L1");

    Term got = GetIndices(ReadTermM("getind(q^a^2)."), 0);
    EXPECT_EQ(sWriteTermString(got), "[a, 2]");
    EXPECT_EQ(GetIndices(ReadTermM("getind(q)."), 0), 0);
}

}  // namespace
