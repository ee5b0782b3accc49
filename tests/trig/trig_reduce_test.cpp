// Trigonometric reduction: rules derived by the heuristics for
// combinations no rule covers, for one angle and for a pair of angles;
// dummy parameters; the common parameter reduction. Each expected form is
// the identity it rests on, checked by hand.
#include "trig/trig.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "model/model.h"

namespace {

class TrigReduce : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("scalar a1/a1:(s1), a2/a2:(s2), a3/a3:(s3).");
    }
};

std::string row(const char* p1, const char* p2, const char* p3, const std::string& factor, const std::string& lorentz)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-5s|%-5s|%-5s|     |%-50s|", p1, p2, p3, factor.c_str());
    return buf + lorentz + "\n";
}

const char* kWeinberg =
    "parameter SW=0.47, CW=sqrt(1-SW**2). angle sin=SW, cos=CW, texname=w. "
    "parameter S2W=2*SW*CW, C2W=CW**2-SW**2.";

TEST_F(TrigReduce, OneAngle)
{
    run_statements(kWeinberg);
    std::string out = run_statements(
        // (C^2 - S^2)^2 = 1 - 4 S^2 + 4 S^4 = (1 - 2 S^2)^2 = C2W^2; times 6.
        "lterm (CW**2-SW**2)**2*a1*a1*a1. "
        // C^2 - S^2 = C2W by its rule; times 2.
        "lterm (CW**2-SW**2)*a2*a2*a3. "
        // 1 - 4 S^2 has no shorter form: a dummy parameter; times 6.
        "lterm (1-4*SW**2)*a3*a3*a3. "
        // The same combination again: the derived rule is reused.
        "lterm (2-8*SW**2)*a1*a2*a3. "
        "lterm ?.");
    EXPECT_EQ(out, row("a1", "a1", "a1", "6*C2W^2", "1") + row("a1", "a2", "a3", "2", "(1-4*SW^2)") +
                       row("a2", "a2", "a3", "2*C2W", "1") + row("a3", "a3", "a3", "6", "(1-4*SW^2)"));
    std::string rules = run_statements("SetAngle(3).");
    EXPECT_EQ(rules.substr(0, rules.find('\n')), "(1-4*SW^2) : 2");
    // The dummy parameter: its value, TeX name and length.
    Term d = NewAtom("(1-4*SW^2)", 0);
    EXPECT_TRUE(is_parameter(d));
    EXPECT_NEAR(EvalParameter(d), 1 - 4 * 0.47 * 0.47, 1e-12);
    EXPECT_STREQ(AtomValue(GetAtomProperty(d, A_TEXNAME)), "(1-4 s_{w} {}^2)");
    EXPECT_EQ(IntegerValue(GetAtomProperty(d, A_TEXLENGTH)), 6);
}

TEST_F(TrigReduce, MinusCosineOfTheDoubleAngle)
{
    // MC2W = 2 SW^2 - 1 = -cos 2theta: 1 - 2 SW^2 is written -MC2W.
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2), MC2W=2*SW**2-1.");
    EXPECT_EQ(run_statements("lterm (1-2*SW**2)*a1*a2*a3. lterm ?."), row("a1", "a2", "a3", "-MC2W", "1"));
}

// The vertex evaluation of the CompHEP writer switched the heuristics off
// for good after the first vertex; the later ones kept their combinations.
TEST_F(TrigReduce, HeuristicsStayOnAfterTheFirstVertex)
{
    run_statements(kWeinberg);
    EXPECT_EQ(run_statements("lterm (1-4*SW**2)*a1*a2*a3 + (1-3*SW**2)*a1*a1*a3. lterm ?."),
              row("a1", "a1", "a3", "2", "(1-3*SW^2)") + row("a1", "a2", "a3", "1", "(1-4*SW^2)"));
    EXPECT_EQ(opTriHeu, 1);
}

TEST_F(TrigReduce, MonomialOfSineAndCosine)
{
    // 2 S C SA = S2W SA with SA an angle parameter too: no rule fits, the
    // monomial rule is derived. x is in a group of its own.
    run_statements(kWeinberg);
    run_statements("parameter SA=0.3, CA=sqrt(1-SA**2), x=1.");
    EXPECT_EQ(run_statements("lterm SW*CW*SA*a1*a2*a3 + x*a1*a2*a3. lterm ?."),
              row("a1", "a2", "a3", "1/2", "S2W*SA+2*x"));
}

TEST_F(TrigReduce, ProductOfTwoAngles)
{
    run_statements(kWeinberg);
    run_statements("parameter SA=0.3, CA=sqrt(1-SA**2), C2A=1-2*SA**2. dbg_trig(1).");
    // (1 - 2 SW^2)(1 - 2 SA^2): grouped by the powers of SA, both factors
    // are known cosines of double angles.
    EXPECT_EQ(run_statements("lterm (1-2*SW**2)*(1-2*SA**2)*a1*a2*a3. lterm ?."),
              "TriHeu1: exact sub found\nTriHeu1: exact sub found\nTriHeuG: multiplicative rule (++)\n" +
                  row("a1", "a2", "a3", "C2A*C2W", "1"));
}

TEST_F(TrigReduce, PairOfAngles)
{
    run_statements("parameter SA=0.3, CA=sqrt(1-SA**2), SB=0.5, CB=sqrt(1-SB**2). "
                   "parameter SAPB=SA*CB+CA*SB, SAMB=SA*CB-CA*SB, CAPB=CA*CB-SA*SB, CAMB=CA*CB+SA*SB. "
                   "parameter S2A=2*SA*CA, C2A=1-2*SA**2, C2B=1-2*SB**2.");
    std::string out = run_statements(
        // sin(a+b) by its own rule.
        "lterm (SA*CB+CA*SB)*a1*a2*a3. "
        // sin(a+b) cos(a+b): both come out as factors; times 2.
        "lterm (SA*CB+CA*SB)*(CA*CB-SA*SB)*a1*a1*a2. "
        // cos(a-b)^2; times 2.
        "lterm (CA*CB+SA*SB)**2*a1*a1*a3. "
        // sin(a+b) sin(a-b); times 2.
        "lterm (SA*CB+CA*SB)*(SA*CB-CA*SB)*a1*a3*a3. "
        // cos 2a cos 2b by dividing out 1 - 2 S^2 twice; times 2.
        "lterm (1-2*SA**2)*(1-2*SB**2)*a2*a2*a3. "
        "lterm ?.");
    EXPECT_EQ(out, row("a1", "a1", "a2", "2*CAPB*SAPB", "1") + row("a1", "a1", "a3", "2*CAMB^2", "1") +
                       row("a1", "a2", "a3", "SAPB", "1") + row("a1", "a3", "a3", "2*SAMB*SAPB", "1") +
                       row("a2", "a2", "a3", "2*C2A*C2B", "1"));
}

TEST_F(TrigReduce, DerivedRulesArePrintedWithSmartAngleComb3)
{
    run_statements(kWeinberg);
    run_statements("option SmartAngleComb=3.");
    EXPECT_EQ(run_statements("lterm (1-4*SW**2)*a1*a2*a3. lterm ?."),
              "SetAngle(1-4*SW**2='(1-4*SW^2)').\n" + row("a1", "a2", "a3", "1", "(1-4*SW^2)"));
}

TEST_F(TrigReduce, NoDummiesWithoutThem)
{
    run_statements(kWeinberg);
    opNoDummies = 1;
    // The rule found leaves the combination as it is.
    EXPECT_EQ(run_statements("lterm (1-4*SW**2)*a1*a2*a3. lterm ?."), row("a1", "a2", "a3", "1", "1-4*SW^2"));
    EXPECT_EQ(GetAtomProperty(NewAtom("(1-4*SW^2)", 0), A_DUMMY_PRM), 0);
}

TEST_F(TrigReduce, CommonParameters)
{
    run_statements(kWeinberg);
    run_statements("parameter EE=0.3.");
    std::string out = run_statements(
        // SW^2 CW^2 = S2W^2/4, times 2.
        "lterm EE*SW**2*CW**2*a1*a1*a2. "
        // 1/(SW CW) = 2/S2W.
        "lterm EE/SW/CW*a1*a2*a3. "
        "lterm ?.");
    EXPECT_EQ(out, row("a1", "a1", "a2", "EE*S2W^2/2", "1") + row("a1", "a2", "a3", "2*EE/S2W", "1"));
}

}  // namespace
