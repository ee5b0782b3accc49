// Angle parameters and substitution rules: the angle statement, the
// registration of trigonometric parameter values, SetAngle, the rules
// applied to written vertices, new parameters for unknown combinations,
// eval and dbg_trig. Expected rows are the vertex's value worked out by
// hand, written in the CompHEP row layout.
#include "trig/trig.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <cstdio>
#include <string>

#include "driver/driver.h"

namespace {

class Angles : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("scalar a1/a1:(s1), a2/a2:(s2), a3/a3:(s3).");
    }
};

// One row of the CompHEP vertex table of three scalars.
std::string row(const char* p1, const char* p2, const char* p3, const std::string& factor, const std::string& lorentz)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-5s|%-5s|%-5s|     |%-50s|", p1, p2, p3, factor.c_str());
    return buf + lorentz + "\n";
}

std::string prop(const char* atom, Term key)
{
    Term v = GetAtomProperty(NewAtom(atom, 0), key);
    return !v ? "-" : is_atom(v) ? AtomValue(v) : sWriteTermString(v);
}

TEST_F(Angles, AngleStatementDeclaresAnAngle)
{
    run_statements("parameter SW=0.47, CW=0.88, S2W=0.83, C2W=0.55, TW=0.53. SetProperty(TW, texname, 'T').");
    EXPECT_EQ(run_statements("angle sin=SW, cos=CW, sin2=S2W, cos2=C2W, tan=TW, texname=w."), "");
    EXPECT_EQ(prop("SW", A_SIN), "CW");
    EXPECT_EQ(prop("CW", A_COS), "SW");
    EXPECT_EQ(prop("CW", A_SIN), "-");
    // TeX names from the base name, except where one was set.
    EXPECT_EQ(prop("SW", A_TEXNAME), "s_{w}");
    EXPECT_EQ(prop("CW", A_TEXNAME), "c_{w}");
    EXPECT_EQ(prop("S2W", A_TEXNAME), "s_{2w}");
    EXPECT_EQ(prop("C2W", A_TEXNAME), "c_{2w}");
    EXPECT_EQ(prop("TW", A_TEXNAME), "T");
    // The rules 2*S*C = sin2 and C^2 - S^2 = cos2; C^2 - S^2 reads 1 - 2 S^2.
    EXPECT_EQ(run_statements("SetAngle."),
              " --> C2W : 0 matches\n <-- 1-2*SW**2\n"
              " --> S2W : 0 matches\n <-- 2*CW*SW\n");
    EXPECT_EQ(run_statements("dbg_trig."),
              "\t[\n\ti(SW, CW, S2W, _, '+'(C2W), TW, w, _)\n\t]\n"
              "\t[\n\t]\n");
    EXPECT_EQ(run_statements("angle sin=CW, cos=SW."),
              "Error: angle statement should be next to declaring parameters CW,SW\n");
}

TEST_F(Angles, AngleStatementMessages)
{
    run_statements("parameter SW=0.47, CW=0.88.");
    const struct {
        const char* stmt;
        const char* out;
    } cases[] = {
        {"angle sin=SW.", "Error: angle: definition for sinus and cosine must present\n"},
        {"angle sin=SW, cos=ZZ.", "Error: angle: unknown parameter 'ZZ'.\n"},
        {"angle sin=SW, foo=CW.", "Error: angle: illegal construction 'foo=CW'\n"},
        {"angle SW.", "Error: angle: illegal construction 'SW'\n"},
        {"angle sin=(SW+CW), cos=CW.", "Error: angle: illegal construction 'sin=SW+CW'\n"},
        {"angle.", "Error: wrong syntax in angle statement\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run_statements(c.stmt), c.out);
    }
    EXPECT_EQ(prop("SW", A_SIN), "-");
    EXPECT_EQ(run_statements("dbg_trig."), "\t[\n\t]\n\t[\n\t]\n");
}

TEST_F(Angles, TrigonometricValuesAreRegistered)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2). angle sin=SW, cos=CW, texname=w.");
    // sqrt(1 - SW^2): CW is the cosine of a new angle, and 1 - SW^2 = CW^2.
    EXPECT_EQ(prop("CW", A_COS), "SW");
    EXPECT_EQ(run_statements("SetAngle."), " --> CW**2 : 0 matches\n <-- 1-SW**2\n");
    run_statements("parameter TW=SW/CW, S2W=2*SW*CW, C2W=1-2*SW**2.");
    EXPECT_EQ(prop("TW", A_TEXNAME), "t_{w}");
    EXPECT_EQ(prop("S2W", A_TEXNAME), "s_{2w}");
    EXPECT_EQ(prop("C2W", A_TEXNAME), "c_{2w}");
    EXPECT_EQ(run_statements("dbg_trig."),
              "\t[\n\ti(SW, CW, S2W, _, '+'(C2W), TW, w, _)\n\t]\n\t[\n\t]\n");

    // 2 S^2 - 1 is minus cos 2theta: no TeX name for it.
    run_statements("parameter SA=0.2, CA=-sqrt(1-SA**2). angle sin=SA, cos=CA, texname=a. "
                   "parameter MC2A=2*SA**2-1.");
    EXPECT_EQ(prop("MC2A", A_TEXNAME), "-");
    std::string dump = run_statements("dbg_trig.");
    EXPECT_NE(dump.find("i(SA, CA, _, _, -MC2A, _, a, _)"), std::string::npos) << dump;
}

TEST_F(Angles, TrigonometricValueThatCancels)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2).");
    EXPECT_EQ(run_statements("parameter Z0 = SW*CW - CW*SW."), "Error: empty expression in parameter statement\n");
    // Declared all the same, and no rule for it.
    EXPECT_EQ(run_statements("EvalParameter(Z0)."), "Z0=0.000000\n");
    EXPECT_EQ(run_statements("SetAngle."), " --> CW**2 : 0 matches\n <-- 1-SW**2\n");
}

TEST_F(Angles, SumsOfAnglesMakeAPairRecord)
{
    run_statements("parameter SA=0.3, CA=sqrt(1-SA**2), SB=0.5, CB=sqrt(1-SB**2). "
                   "angle sin=SA, cos=CA, texname=a. angle sin=SB, cos=CB, texname=b.");
    run_statements("parameter SAPB=SA*CB+CA*SB, SBMA=CA*SB-SA*CB, CAPB=CA*CB-SA*SB, CAMB=CA*CB+SA*SB.");
    EXPECT_EQ(run_statements("dbg_trig."),
              "\t[\n\ti(SA, CA, _, 1, _, _, a, _)\n\ti(SB, CB, _, 1, _, _, b, _)\n\t]\n"
              "\t[\n\t'**'(1, 2, 4, '+'(SAPB), -SBMA, '+'(CAPB), '+'(CAMB))\n\t]\n");
    EXPECT_EQ(prop("SAPB", A_TEXNAME), "s_{a+b}");
    EXPECT_EQ(prop("SAPB", A_TEXLENGTH), "2");
    // -sin(a-b) = sin(b-a); only the first of the pair gets a TeX length.
    EXPECT_EQ(prop("SBMA", A_TEXNAME), "s_{b-a}");
    EXPECT_EQ(prop("SBMA", A_TEXLENGTH), "-");
    EXPECT_EQ(prop("CAPB", A_TEXNAME), "c_{a+b}");
    EXPECT_EQ(prop("CAMB", A_TEXNAME), "c_{a-b}");
}

TEST_F(Angles, NothingIsRegisteredWithSmartAngleCombOff)
{
    run_statements("option SmartAngleComb=0. parameter SW=0.47, CW=sqrt(1-SW**2).");
    EXPECT_EQ(prop("CW", A_COS), "-");
    EXPECT_EQ(run_statements("SetAngle. dbg_trig."), "\t[\n\t]\n\t[\n\t]\n");
}

TEST_F(Angles, SetAngleStatement)
{
    run_statements("parameter SW=0.47, x=1, y=2. scalar h/h:(higgs).");
    EXPECT_EQ(run_statements("SetAngle(x*SW = y). SetAngle(x*SW = y)."), "");
    EXPECT_EQ(run_statements("SetAngle(x*SW = 2*y)."),
              "Warning: SetAngle: redefinition of substitution:\tpreviuos: y\n\nnew:      2*y\n");
    EXPECT_EQ(run_statements("SetAngle(2*x*SW = _)."),
              "Warning: SetAngle: redefinition of substitution:\tpreviuos: 4*y\n\nnew:      _\n");
    EXPECT_EQ(run_statements("SetAngle."),
              " --> _ : 0 matches\n <-- 2*SW*x\n"
              " --> 2*y : 0 matches\n <-- SW*x\n"
              " --> y : 0 matches\n <-- SW*x\n");
    EXPECT_EQ(run_statements("SetAngle(3)."), "_ : 0\n2*y : 0\ny : 0\n");
    EXPECT_EQ(run_statements("SetAngle(2)."),
              "[x, SW]\n\t[\n\t[mterm(2, [SW**1, x**1], _)]/ _\n"
              "\t[mterm(1, [SW**1, x**1], _)]/[mterm(2, [y**1], _)]\n"
              "\t[mterm(1, [SW**1, x**1], _)]/[mterm(1, [y**1], _)]\n\t]\n");
    const struct {
        const char* stmt;
        const char* out;
    } errors[] = {
        {"SetAngle(x*SW/2 = y).", "Error: SetAngle: expression has to have no common numeric divider.\n"},
        {"SetAngle(x = y/3).", "Error: SetAngle: expression has to have no common numeric divider.\n"},
        {"SetAngle(SW - SW = y).", "Error: SetAngle: expression calcels\n"},
        {"SetAngle(x = h).", "Error: SetAngle: right expression is not scalar.\n"},
        {"SetAngle(h*h = x).", "Error: SetAngle: left expression is not scalar.\n"},
        {"SetAngle(foo).", "Error: SetAngle: wrong arguments\n"},
        {"SetAngle(7).", "Error: SetAngle: wrong arguments\n"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run_statements(c.stmt), c.out);
    }
}

TEST_F(Angles, RulesApplyToWrittenVertices)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2), EE=0.3, x=1, y=2, X=3. "
                   "SetAngle(X*CW=y). SetAngle(3*SW*CW*x=y). parameter S2W=2*SW*CW.");
    std::string out = run_statements(
        // sin^2 + cos^2 = 1 through the cosine reduction.
        "lterm EE*(SW**2+CW**2)*a1*a2*a3. "
        // 2 (1 - SW^2) = 2 CW^2 by the rule of the sqrt parameter.
        "lterm EE*(1-SW**2)*a1*a1*a2. "
        // 2 SW CW X = S2W X: the rule 2 CW SW = S2W does not fit (X), the
        // heuristics derive 2 CW SW X = S2W X. 2 y stays.
        "lterm (SW*CW*X + y)*a1*a1*a3. "
        // 2 SW CW x is one third of 6 SW CW x: the rule 3 SW CW x = y does
        // not fit; S2W x again.
        "lterm SW*CW*x*a1*a3*a3 + y*a1*a3*a3. "
        // Common parameters SW^2 CW^2 = S2W^2/4, times 2.
        "lterm SW**2*CW**2*a2*a2*a3. "
        "lterm ?.");
    EXPECT_EQ(out, row("a1", "a1", "a2", "2*CW^2*EE", "1") + row("a1", "a1", "a3", "1", "S2W*X+2*y") +
                       row("a1", "a2", "a3", "EE", "1") + row("a1", "a3", "a3", "1", "S2W*x+2*y") +
                       row("a2", "a2", "a3", "S2W^2/2", "1"));
    // Each fitting rule counts its uses.
    std::string rules = run_statements("SetAngle(3).");
    EXPECT_NE(rules.find("CW**2 : 1\n"), std::string::npos) << rules;
}

TEST_F(Angles, KeepRuleLeavesACombinationAlone)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2). option UndefAngleComb=1. "
                   "SetAngle(2-SW**2=_).");
    EXPECT_EQ(run_statements("lterm (2-SW**2)*a1*a2*a3. lterm ?."), row("a1", "a2", "a3", "1", "2-SW^2"));
}

TEST_F(Angles, UnknownCombinationsBecomeParameters)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2). option SmartAngleComb=0. option UndefAngleComb=1. "
                   "SetProperty(SW, trig_func, sin([1*thw])).");
    std::string out = run_statements("lterm (1+SW)*a1*a2*a3 + (1+SW**3)*a1*a1*a2 + (2+2*SW)*a3*a3*a3. lterm ?.");
    // The sum forms: 1 + SW = cos(0) + sin(thw); sin^3 x = (3 sin x - sin 3x)/4.
    // The factors 2 and 6 of the identical fields are common factors.
    EXPECT_EQ(out,
              "Warning: unknown angle combination; use:\n\tSetAngle(1+SW**3=aa000).\n"
              "  == +1*cos(0)+3/4*sin(thw)-1/4*sin(3*thw)\n"
              "Warning: unknown angle combination; use:\n\tSetAngle(1+SW=aa001).\n  == +1*cos(0)+1*sin(thw)\n" +
                  row("a1", "a1", "a2", "2*aa000", "1") + row("a1", "a2", "a3", "aa001", "1") +
                  row("a3", "a3", "a3", "12*aa001", "1"));
    EXPECT_EQ(run_statements("SetAngle(3)."), "aa001 : 2\naa000 : 1\nCW**2 : 0\n");
    // The new parameters are declared with their combinations.
    EXPECT_EQ(run_statements("EvalParameter(aa001)."), "aa001=1.470000\n");
}

TEST_F(Angles, DefinitionModePrintsNewCombinations)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2). option SmartAngleComb=0. option UndefAngleComb=1. "
                   "SetAngle(4).");
    EXPECT_EQ(run_statements("lterm (1-2*SW)*a1*a2*a3. lterm ?."),
              "aa000:=\n1-2*SW;\n" + row("a1", "a2", "a3", "aa000", "1"));
}

TEST_F(Angles, UnknownCombinationsStayWithoutUndefAngleComb)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2). option SmartAngleComb=0.");
    EXPECT_EQ(run_statements("lterm (1-4*SW**2)*a1*a2*a3. lterm ?."), row("a1", "a2", "a3", "1", "1-4*SW^2"));
}

TEST_F(Angles, TangentInCommonParameters)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2), TW=SW/CW, EE=0.3.");
    EXPECT_EQ(run_statements("lterm EE*SW/CW*a1*a2*a3. lterm ?."), row("a1", "a2", "a3", "EE*TW", "1"));
}

TEST_F(Angles, EvalPrintsTheReducedExpression)
{
    run_statements("parameter SW=0.47, CW=sqrt(1-SW**2), x=2.");
    EXPECT_EQ(run_statements("eval(CW**2*x+SW**2*x)."), "\t1/1*[x**1]\n\t[\n\tmterm(1, _, _)\n\t]\n");
    // CW^4 x/3 + x: CW^4 = 1 - 2 SW^2 + SW^4.
    EXPECT_EQ(run_statements("eval(CW**4*x/3+x)."),
              "\t1/3*[x**1]\n\t[\n\tmterm(4, _, _)\n\tmterm(-2, [SW**2], _)\n\tmterm(1, [SW**4], _)\n\t]\n");
    EXPECT_EQ(run_statements("eval(x-x)."), "\t0\n");
}

TEST_F(Angles, DebugModeSetting)
{
    EXPECT_EQ(run_statements("dbg_trig(2)."), "");
    EXPECT_EQ(tri_dbg_mode, 2);
}

}  // namespace
