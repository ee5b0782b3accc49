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

Term A(const char* name) { return NewAtom(name, 0); }

class Brst : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        opMaxiLegs = 0;
        alg1_check_brst = 0;
        run("parameter a = 1, b = 2, g = 3.");
        run("special moment:(vector).");
        run("group color:SU(3).");
        run("repres color:(c3/c3b, c8).");
        run("vector A/A:(gauge), B/B:(gauge).");
        run("scalar phi/phi, X/X, Y/Y, Q/Q:(color c3), S2/S2:(color c3, vector).");
    }
    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        err_cnt = 0;  // the twelfth error would end the process
        return run_statements(stmts);
    }
    static std::string show(Term e) { return e ? renumber(sWriteTermString(Alg1ToExpr(e))) : "-"; }
    // Messages, then brst(...) as an expression.
    static std::string vary(const std::string& in)
    {
        testing::internal::CaptureStdout();
        Term e = ExprTo1(ReadTermM((in + ".").c_str()));
        std::string out = testing::internal::GetCapturedStdout();
        return out + show(e);
    }
};

// The stored variation's free indices follow the particle's own order,
// whatever order the expression has them in.
TEST_F(Brst, StoredVariationsFollowTheParticlesIndices)
{
    EXPECT_EQ(run("brst_transform S2 -> A*Q, phi -> g*X*Y."), "");
    Term v = GetAtomProperty(A("S2"), A_BRST_TRANSF);
    ASSERT_NE(v, 0);
    Term want = GetAtomProperty(A("S2"), PROP_INDEX);
    ASSERT_EQ(ListLength(CompoundArg2(v)), 2);
    for (Term f = CompoundArg2(v), w = want; f; f = ListTail(f), w = ListTail(w))
        EXPECT_TRUE(EqualTerms(CompoundArg1(ListFirst(f)), CompoundArg1(ListFirst(w))));
    EXPECT_NE(GetAtomProperty(A("phi"), A_BRST_TRANSF), 0);
    EXPECT_EQ(GetAtomProperty(A("phi"), A_BRSTI_TRANSF), 0) << "each key its own variation";

    // The indices written after the call name S2's indices in S2's order.
    EXPECT_EQ(vary("brst(S2)^c^mu"), "A^mu*Q^c");
}

TEST_F(Brst, TransformStatementErrors)
{
    const struct {
        const char *stmt, *out;
    } cases[] = {
        {"brst_transform.", "Error: brst_transform: wrong syntax\n"},
        {"brst_transform(A, B).",
         "Error: brst_transform: 'A' is illegal\nError: brst_transform: 'B' is illegal\n"},
        {"brst_transform A.", "Error: brst_transform: 'A' is illegal\n"},
        {"brst_transform f(x) -> a.", "Error: brst_transform: 'f(x)->a' is illegal\n"},
        {"brst_transform a -> b.", "Error: brst_transform: 'a' is not a particle.\n"},
        {"brst_transform A -> phi.",
         "Error: brst_transform: expression for particle A with different indices\n"},
        {"brst_transform Q -> A.",
         "Error: brst_transform: expression for particle Q with different indices\n"},
        {"brst_transform phi -> zz.", "Error:  'zz' undefined object.\n"},
        // A rejected item leaves the others.
        {"brst_transform X -> zz, Y -> a*phi, zz -> a.",
         "Error:  'zz' undefined object.\nError: brst_transform: 'zz' is not a particle.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.out);
    }
    EXPECT_EQ(GetAtomProperty(A("phi"), A_BRST_TRANSF), 0);
    EXPECT_EQ(GetAtomProperty(A("X"), A_BRST_TRANSF), 0);
    EXPECT_NE(GetAtomProperty(A("Y"), A_BRST_TRANSF), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(ProcBRSTTransf(ReadTermM("other(phi -> a)."), 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: brst_transform: should be 'brst_transform' or 'brsti_transform'.\n");
}

// Each field with a variation gives one monomial; a kind-2 ghost flips the
// sign for itself and every field after it; a missing variation is
// reported once per field.
TEST_F(Brst, VariationOfMonomials)
{
    run("brst_transform 'A.c' -> a*X, 'B.c' -> b*Y, 'A.C' -> g*phi, A -> moment*'A.c', "
        "'B.C' -> moment^nu*B^nu/2 - a*X.");
    run("brsti_transform X -> g*Y.");
    const struct {
        const char *in, *out;
    } cases[] = {
        {"brst('A.c'*'B.c'*X)",
         "brst: transform for 'X' is not defined.\n-1*a*X*'B.c'*X+'A.c'*b*Y*X"},
        {"brst(X*'A.c'*'B.c'*X)", "-1*X*a*X*'B.c'*X+X*'A.c'*b*Y*X"},  // reported already
        {"brst('A.C'*'A.c')", "g*phi*'A.c'+ -1*'A.C'*a*X"},  // an antighost keeps the sign
        {"brst(A*vev(a))^nu", "moment^nu*'A.c'*a* _vac_exp_val_"},
        {"brst(a*X + 2*'A.c')", "-2*a*X"},
        {"brsti(X*X)", "g*Y*X+X*g*Y"},
        // Each copy of a variation gets inner labels of its own.
        {"brst(3*'B.C'*'B.C')",
         "3*moment^L1*B^L1*'B.C'/2+ -3*a*X*'B.C'+3*'B.C'*moment^L2*B^L2/2+ -3*'B.C'*a*X"},
        // A derivative becomes a bracket around the field it acts on.
        {"brst(moment^mu*'A.c'*A^mu)",
         "-1* __moment__start__^L1*a*X* __moment__end__*A^L1+ "
         "-1* __moment__start__^L1*'A.c'* __moment__end__*moment^L1*'A.c'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(vary(c.in), c.out);
    }
}

TEST_F(Brst, FunctionErrorsAndEmptyResults)
{
    const struct {
        const char *stmt, *out;
    } cases[] = {
        {"brst(a, b).", "Error: brst: wrong syntax\n0\n"},
        {"brst.", "Error: brst: wrong syntax\n0\n"},
        {"brst(zz).", "Error:  'zz' undefined object.\n0\n"},
        {"brst(a*b).", "0\n"},
        {"brst(phi).", "brst: transform for 'phi' is not defined.\n0\n"},
        {"brst(phi).", "0\n"},
        {"brsti(phi).", "brst: transform for 'phi' is not defined.\n0\n"},
        {"gauge(a, b, c).", ""},
        {"gauge(a).", "Error: wrong arguments number in call gauge(a).\n"},
        {"gauge.", "Error: wrong arguments number in call gauge.\n"},
        {"GenGauge.", ""},
        {"GenGauge(x).", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.out);
    }
    testing::internal::CaptureStdout();
    Term r = ProcBRST(ReadTermM("other(phi)."), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: brst: should be 'brst' or 'brsti'.\n");
    EXPECT_EQ(r, NewInteger(0));
}

// With CheckBRST a Lagrangian monomial is replaced by its variation in
// the second stage, and the derivative of a varied field is distributed
// over its variation by the derivative expansion.
TEST_F(Brst, CheckBRSTInTheLagrangianPipeline)
{
    run("brst_transform phi -> g*X*Y.");
    opDoSymmetrize = 1;
    write_all_vertices = 0;
    EXPECT_EQ(run("CheckBRST."), "");
    EXPECT_EQ(alg1_check_brst, 1);
    // Symmetrization stays: the variation of an invariant action vanishes
    // only summed over the orderings of identical particles.
    EXPECT_EQ(opDoSymmetrize, 1);
    EXPECT_EQ(write_all_vertices, 1);

    Term bindings = 0;
    Term m = ExprTo11(ReadTermM("moment^mu*phi*A^mu*a."), &bindings);
    ASSERT_NE(m, 0);
    testing::internal::CaptureStdout();
    Term e = ExprTo12(m, bindings);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "brst: transform for 'A' is not defined.\n");
    EXPECT_EQ(show(e), "g*X*moment^L1*Y*A^L1*a+g*moment^L1*X*Y*A^L1*a");

    // Without the switch the monomial passes unchanged.
    alg1_check_brst = 0;
    m = ExprTo11(ReadTermM("moment^mu*phi*A^mu."), &bindings);
    EXPECT_EQ(show(ExprTo12(m, bindings)), "moment^L1*phi*A^L1");
}

}  // namespace
