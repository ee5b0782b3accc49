#include "alg1/alg1.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/labels.h"
#include "../support/statements.h"

#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {

std::string show(Term e)
{
    if (e == 0)
        return "-";
    return renumber(sWriteTermString(Alg1ToExpr(e)));
}

Term A(const char* name) { return NewAtom(name, 0); }

// anti(Y) stands for Y itself here: the pairing of let L = anti(Y) is
// about the symbols, not about the conjugation.
Term identity_anti(Term t, int ind)
{
    (void)ind;
    Term y = ConsumeCompoundArg(t, 1);
    FreeAtomic(t);
    return y;
}

class Lets : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        opMaxiLegs = 0;
        allow_transf_lets = 1;
        block_transf = 0;
        run("parameter a = 1, b = 2, M = 3.");
        run("vector A/A, B/B, C/C.");
        run("scalar phi1/phi1, phi2/phi2, s/S.");
    }
    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        return run_statements(stmts);
    }
    static std::string expand(const std::string& text)
    {
        testing::internal::CaptureStdout();
        Term e = ExprTo1(ReadTermM((text + ".").c_str()));
        std::string out = testing::internal::GetCapturedStdout();
        std::string r = show(e);
        return out.empty() ? r : out + r;
    }
    // The infinitesimal property the infinitesimal statement gives.
    static void infinitesimal(const char* name, int order)
    {
        SetAtomProperty(A(name), A_INFINITESIMAL, MakeCompound2(OPR_COMMA, NewInteger(order), 0));
    }
};

// Every occurrence of a let-symbol gets the labels written on it for the
// formal indices and fresh labels for its inner contractions.
TEST_F(Lets, OccurrencesAreRelabelledApart)
{
    run("let F^mu^nu = A^mu*B^nu - A^nu*B^mu.");
    run("let G^mu = A^mu*B^nu*C^nu.");
    run("let Phi = {phi1, a*phi2}.");
    run("let P = A*B.");
    const struct {
        const char *in, *out;
    } cases[] = {
        {"F^x^y", "A^x*B^y+ -1*A^y*B^x"},
        {"F^y^x", "A^y*B^x+ -1*A^x*B^y"},  // the formal names are swapped at once
        {"F^mu^nu*A^nu", "A^mu*B^L1*A^L1+ -1*A^L1*B^mu*A^L1"},
        {"F^x^y*F^x^y",
         "A^L1*B^L2*A^L1*B^L2+ -1*A^L1*B^L2*A^L2*B^L1+ -1*A^L2*B^L1*A^L1*B^L2+A^L2*B^L1*A^L2*B^L1"},
        // One inner contraction per occurrence, none shared.
        {"G^x*G^x", "A^L1*B^L2*C^L2*A^L1*B^L3*C^L3"},
        {"G^x*G^y", "A^x*B^L1*C^L1*A^y*B^L2*C^L2"},
        {"P*P*P", "A^L1*B^L1*A^L2*B^L2*A^L3*B^L3"},
        // Without written indices the formal label is a Label.
        {"Phi^k*Phi^k", "phi1*phi1+a*phi2*a*phi2"},
        {"Phi^2", "a*phi2"},
        {"Phi", "{phi1,a*phi2}^L1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expand(c.in), c.out);
        EXPECT_EQ(alg1_recurse_level, 0);
    }
}

// A Lagrangian term keeps its let factors through the first stage; the
// second substitutes them, and a numeric index on a let-symbol selects the
// element of the array it stands for.
TEST_F(Lets, LagrangianStagesSubstituteInTheSecond)
{
    run("let Phi = {phi1, a*phi2}, G^mu = A^mu*B^nu*C^nu.");
    Term bindings = 0;
    Term m = ExprTo11(ReadTermM("Phi^2*G*G*phi1."), &bindings);
    ASSERT_NE(m, 0);
    std::string f = sWriteTermString(CompoundArgN(ListFirst(m), 3));
    EXPECT_NE(f.find("let("), std::string::npos) << f;
    EXPECT_EQ(show(ExprTo12(m, bindings)), "a*phi2*A^L1*B^L2*C^L2*A^L1*B^L3*C^L3*phi1");
    FreeAtomic(bindings);
}

TEST_F(Lets, InverseOfAnExpansion)
{
    infinitesimal("dM", 1);
    infinitesimal("dZ", 2);
    const struct {
        const char *in, *out;
    } cases[] = {
        {"M + dM", "1/M+ -1*dM/(M*M)"},
        {"dM + M", "1/M+ -1*dM/(M*M)"},
        // dZ has order 2, past the order in force (1): its correction is dropped.
        {"M + dM + dZ", "1/M+ -1*dM/(M*M)"},
        {"-3*M/(2*a)", "-2*a/(3*M)"},
        {"2*M/a", "a/(2*M)"},
        // 1/(2iM) = -i/(2M): its product with 2iM is 1, and the correction
        // -dM/(2iM)^2 = dM/(4M^2).
        {"2*i*M + dM", "-1*i/(2*M)+dM/(4*M*M)"},
        {"-i*M", "i/M"},
        {"M", "1/M"},
        // No inverse: several leading monomials, none, a field, free indices.
        {"M + a", "-"},
        {"dM", "-"},
        {"M*dM + dM", "-"},
        {"M + phi1", "-"},
        {"{a, b}", "-"},
        {"0", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Term e = ExprTo1(ReadTermM((std::string(c.in) + ".").c_str()));
        ASSERT_NE(e, 0);
        EXPECT_EQ(show(alg1_inv_alg(e)), c.out);
    }
}

// Monomial products with the inverse: the inverse's factors after the
// monomial's, its denominators before them.
TEST_F(Lets, SymbolsInDenominators)
{
    infinitesimal("dM", 1);
    run("let m = M + dM, m2 = 2*M, s2 = a + b.");
    const struct {
        const char *in, *out;
    } cases[] = {
        {"1/m", "1/M+ -1*dM/(M*M)"},
        {"a/(b*m)", "a/(M*b)+ -1*a*dM/(M*M*b)"},
        {"a/m2", "a/(2*M)"},
        {"m2/m2", "M/M"},
        {"a/s2", "Error: symbol 's2' can not be in denominator\n-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expand(c.in), c.out);
    }
    EXPECT_EQ(alg1_recurse_level, 0);
}

// L = anti(Y) pairs two let-symbols both ways; a particle keeps its own
// antiparticle. Without a pair, an expansion of parameters only is its
// own conjugate.
TEST_F(Lets, ConjugatePartners)
{
    SetStatementHandler("anti", identity_anti);
    run("let Y = phi1*a, L = anti(Y), Ls = anti(s).");
    EXPECT_EQ(GetAtomProperty(A("L"), A_ANTI), A("Y"));
    EXPECT_EQ(GetAtomProperty(A("Y"), A_ANTI), A("L"));
    EXPECT_EQ(GetAtomProperty(A("Ls"), A_ANTI), A("s"));
    EXPECT_EQ(GetAtomProperty(A("s"), A_ANTI), A("S")) << "the particle's antiparticle is kept";

    const struct {
        const char *def, *anti;
    } selfs[] = {
        {"a*b", "x"}, {"a/b", "x"}, {"{a, b}", "x"}, {"0", "x"},
        {"a*i", "_"}, {"a*phi1", "_"}, {"{a, i*b}", "_"}, {"{a, phi1}", "_"},
    };
    for (auto [def, anti] : selfs) {
        SCOPED_TRACE(def);
        run(std::string("let x = ") + def + ".");
        EXPECT_EQ(AtomValue(GetAtomProperty(A("x"), A_ANTI)), std::string(anti));
    }

    // A new meaning drops the old pairing on both sides.
    run("let L = a*phi2.");
    EXPECT_EQ(GetAtomProperty(A("L"), A_ANTI), 0);
    EXPECT_EQ(GetAtomProperty(A("Y"), A_ANTI), 0);
}

// The properties a definition leaves, and what clear and a redefinition
// take away with it.
TEST_F(Lets, PropertiesOfTheSymbol)
{
    run("group color:SU(3).");
    run("repres color:(c3/c3b).");
    run("scalar q/Q:(color c3).");
    run("special gamma5:(spinor, cspinor).");
    const struct {
        const char *def, *color, *scalar;
    } weights[] = {
        {"Q*q", "2", "2"},
        {"a*Q*q + phi1*phi1", "-1", "2"},
        {"Q*q*phi1 + phi1*Q*q", "2", "3"},
        {"Q*q*phi1 + phi1*phi1*phi2", "-1", "3"},
        {"A^mu*A^mu", "0", "-1"},
        {"phi1*vev(phi1)", "0", "-1"},
        {"{Q*q, phi1*phi2}", "-1", "2"},
        {"{q, 0}", "1", "1"},
        {"a", "0", "0"},
    };
    for (auto [def, color, scalar] : weights) {
        SCOPED_TRACE(def);
        run(std::string("let w = ") + def + ".");
        EXPECT_EQ(sWriteTermString(GetAtomProperty(A("w"), A_COLOR)), color);
        EXPECT_EQ(sWriteTermString(GetAtomProperty(A("w"), OPR_SCALAR)), scalar);
    }

    run("let g5 = gamma5, F^mu^nu = A^mu*B^nu.");
    EXPECT_EQ(sWriteTermString(GetAtomProperty(A("g5"), A_GAMMA5)), "1");
    EXPECT_EQ(sWriteTermString(GetAtomProperty(A("F"), PROP_INDEX)),
              "[i(lorentz(2, 2), _), i(lorentz(2, 2), _)]");
    EXPECT_EQ(expand("1-g5"), "2*'(1-gamma5)/2'^L1^L2");

    // A redefinition warns once and leaves no mark of the old meaning.
    EXPECT_EQ(run("let g5 = a*phi1."),
              "warning:\nRedefinition of g5; it was a let-substitution, becomes a let-substitution.\n");
    EXPECT_EQ(GetAtomProperty(A("g5"), A_GAMMA5), 0);
    EXPECT_EQ(expand("1-g5"), "1+ -1*a*phi1");

    EXPECT_EQ(run("clear F."), "");
    EXPECT_EQ(GetAtomProperty(A("F"), PROP_TYPE), 0);
    EXPECT_EQ(GetAtomProperty(A("F"), PROP_INDEX), 0);
    EXPECT_EQ(GetAtomProperty(A("F"), A_COLOR), 0);
    EXPECT_EQ(expand("F^a^b"), "Error:  'F' undefined object.\n-");
    // A particle declared over a let-substitution clears it.
    EXPECT_EQ(run("scalar w."), "warning:\nRedefinition of w; it was a let-substitution, becomes a particle.\n");
    EXPECT_EQ(GetAtomProperty(A("w"), OPR_SCALAR), 0);
}

// Transformation rules: applied while enabled and not blocked; a rule's
// own right side is expanded without rules.
TEST_F(Lets, TransformationRules)
{
    infinitesimal("dZ", 1);
    EXPECT_EQ(run("let phi1 -> phi1 + dZ*phi2, A -> A + dZ*B, M -> M + dZ."), "");
    // Second-order monomials (dZ*dZ) are past the order in force.
    EXPECT_EQ(expand("M*phi1"), "M*phi1+M*dZ*phi2+dZ*phi1");
    EXPECT_EQ(expand("A^mu*A^mu"), "A^L1*A^L1+A^L1*dZ*B^L1+dZ*B^L1*A^L1");
    EXPECT_EQ(expand("1/M"), "1/M+ -1*dZ/(M*M)");
    block_transf = 1;
    EXPECT_EQ(expand("M*phi1"), "M*phi1");
    block_transf = 0;
    allow_transf_lets = 0;
    EXPECT_EQ(expand("M*phi1"), "M*phi1");
    allow_transf_lets = 1;

    EXPECT_EQ(run("let M -> 2*M."), "Warning: transformation rule for 'M' is redefined.\n");
    EXPECT_EQ(expand("M"), "2*M");
    EXPECT_EQ(run("let phi2 -> {phi1, phi2}."), "Error: transformed object has other indices types\n");
    EXPECT_EQ(run("let z -> a."), "Error: Unknown object 'z'.\n");
    EXPECT_EQ(allow_transf_lets, 1);
    EXPECT_NE(GetAtomProperty(A("phi1"), PROP_TYPE), 0) << "the particle keeps its record";

    // A let-substitution over a particle with a rule: the rule goes with
    // the particle.
    EXPECT_EQ(run("let phi1 = a*b."), "warning:\nredefinition of phi1; it was a particle, becomes a let-substitution.\n");
    EXPECT_EQ(expand("phi1"), "a*b");
}

// The kept expansion: kept let-symbols inside are replaced by their kept
// expansions, renamed apart; other let-symbols stay.
TEST_F(Lets, KeptExpansions)
{
    run("keep_lets K, KV, K2.");
    run("let s2 = a + b.");
    run("let K = a*phi1*phi1, KV^mu^nu = A^nu*B^mu*K.");
    EXPECT_EQ(show(CopyTerm(CompoundArg1(GetAtomProperty(A("K"), A_KEEP_LETS)))), "a*phi1*phi1");
    Term kv = CompoundArg1(GetAtomProperty(A("KV"), A_KEEP_LETS));
    EXPECT_EQ(sWriteTermString(CompoundArg2(kv)), "[i(lorentz(2, 2), mu), i(lorentz(2, 2), nu)]")
        << "free indices in the written order";
    run("let K2 = KV^x^x*s2 + KV^x^y*KV^x^y.");
    EXPECT_EQ(show(CopyTerm(CompoundArg1(GetAtomProperty(A("K2"), A_KEEP_LETS)))),
              "A^L1*B^L1*a*phi1*phi1*s2+A^L2*B^L3*a*phi1*phi1*A^L2*B^L3*a*phi1*phi1");
    EXPECT_EQ(expand("K2"),
              "A^L1*B^L1*a*phi1*phi1*a+A^L1*B^L1*a*phi1*phi1*b+A^L2*B^L3*a*phi1*phi1*A^L2*B^L3*a*phi1*phi1");
}

}  // namespace
