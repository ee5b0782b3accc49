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

std::string show(Term t)
{
    if (t == 0)
        return "-";
    if (is_compound(t) && CompoundName(t) == A_ALG1)
        t = Alg1ToExpr(t);
    return renumber(sWriteTermString(t));
}

// Monomials as text, with the free index list in front: "[..] m1 | m2".
std::string dump(Term e)
{
    if (e == 0)
        return "-";
    std::string s = sWriteTermString(CompoundArg2(e)) + " ";
    for (Term l = CompoundArg1(e); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        s += std::to_string(IntegerValue(CompoundArg1(m))) + "/" + std::to_string(IntegerValue(CompoundArgN(m, 2)));
        for (Term f = CompoundArgN(m, 3); f; f = ListTail(f)) {
            Term fc = ListFirst(f);
            s += " " + sWriteTermString(CompoundArg2(fc));
            for (Term i = CompoundArg1(fc); i; i = ListTail(i))
                s += "^" + sWriteTermString(CompoundArg2(ListFirst(i)));
        }
        if (ListTail(l))
            s += " |";
        s += " ";
    }
    FreeAtomic(e);
    return renumber(s);
}

Term A(const char* name) { return NewAtom(name, 0); }

// Stands in for the auxiliary-field code: AuxPrt(0, C, Q) declares a
// scalar ~aN (with antiparticle ~AN when Q is 1) of colour octet,
// triplet or none, and the parameter Maux.
int aux_count = 0;
Term fake_aux(Term t, int ind)
{
    (void)ind;
    int color = IntegerValue(CompoundArgN(t, 2));
    int charged = IntegerValue(CompoundArgN(t, 3));
    FreeAtomic(t);
    std::string n = "~a" + std::to_string(aux_count);
    std::string an = charged ? "~A" + std::to_string(aux_count) : n;
    ++aux_count;
    std::string rep = color == 8 ? ":(color c8)" : color == 3 ? ":(color c3)" : "";
    ProcessTerm(ReadTermM(("scalar '" + n + "'/'" + an + "'" + rep + ".").c_str()));
    if (!is_parameter(A("Maux")))
        ProcessTerm(ReadTermM("parameter Maux = 1."));
    return A(n.c_str());
}

class FieldOps : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        opMaxiLegs = 0;
        opSplitCol1 = 0;
        VerbMode = 0;
        aux_count = 0;
        run("parameter a = 1, b = 2, c = 3.");
        run("group color:SU(3).");
        run("repres color:(c3/c3b, c8).");
        run("special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor), "
            "lambda:(color c3, color c3b, color c8), __moment__start__:(vector), __moment__end__.");
        run("spinor e:(electron), M/M:(majorana), u:(up_quark, color c3).");
        run("scalar phi/phi:(higgs), h:(charged), s1/s1, s2/s2, q/Q:(squark, color c3), g/g:(sgluon, color c8).");
        run("vector Z/Z:(zboson).");
        run("SetDefIndex(spinor, vector).");
    }
    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        return run_statements(stmts);
    }
    // A function call as the expansion makes it: handler result and output.
    static std::string call(const std::string& text, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        Term t = ReadTermM(text.c_str());
        Term r = CallFunction(t, 0);
        std::fflush(stdout);
        std::string o = testing::internal::GetCapturedStdout();
        if (out)
            *out = o;
        std::string s = show(r);
        return s;
    }
    static Term expand(const std::string& text)
    {
        return ExprTo1(ReadTermM(text.c_str()));
    }
};

// Conjugation of the spinor structures: gamma keeps its sign, gamma5 is
// odd, the projectors exchange, i becomes -i; charge conjugation keeps
// gamma5 and the projectors and makes gamma odd. Row and column labels
// exchange in both.
TEST_F(FieldOps, SignRulesOfAntiAndCC)
{
    const struct {
        const char* call;
        const char* want;
    } cases[] = {
        {"anti(E*gamma*e*Z).", "e^L1*gamma^L2^L1^L3*E^L2*Z^L3"},
        {"anti(E*gamma5*e).", "-1*e^L1*gamma5^L2^L1*E^L2"},
        {"anti(E*(1-gamma5)*e).", "2*e^L1*'(1+gamma5)/2'^L2^L1*E^L2"},
        {"anti(E*(1+gamma5)*e).", "2*e^L1*'(1-gamma5)/2'^L2^L1*E^L2"},
        {"anti(i*E*gamma5*e).", "i*e^L1*gamma5^L2^L1*E^L2"},
        {"anti(2*i*a*h/3).", "-2*i*a*H/3"},
        {"anti(a/(i*h)).", "i*a/H"},
        {"anti(U*lambda*u*g).", "u^L1^L2*lambda^L3^L2^L4*U^L1^L3*g^L4"},
        {"cc(E*gamma*e*Z).", "-1*'E.c'^L1*gamma^L2^L1^L3*'e.c'^L2*Z^L3"},
        {"cc(E*gamma5*e).", "'E.c'^L1*gamma5^L2^L1*'e.c'^L2"},
        {"cc(E*(1-gamma5)*e).", "2*'E.c'^L1*'(1-gamma5)/2'^L2^L1*'e.c'^L2"},
        {"cc(i*E*gamma5*e).", "-1*i*'E.c'^L1*gamma5^L2^L1*'e.c'^L2"},
        {"cc(i*a*h).", "-1*i*a*H"},
        {"cc('M.c'*M).", "M^L1*'M.c'^L1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::string out;
        EXPECT_EQ(call(c.call, &out), c.want);
        EXPECT_EQ(out, "");
    }
}

TEST_F(FieldOps, SymbolsGiveTheirConjugateDirectly)
{
    const struct {
        const char* call;
        const char* want;
    } cases[] = {
        {"anti(e).", "E"},       {"anti(E).", "e"},         {"anti(M).", "'M.c'"},
        {"anti('M.c').", "M"},   {"anti(h).", "H"},         {"anti('e.c').", "'E.c'"},
        {"cc(e).", "'e.c'"},     {"cc(E).", "'E.c'"},       {"cc('e.c').", "e"},
        {"cc(M).", "'M.c'"},     {"cc('M.c').", "M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(call(c.call), c.want);
    }
}

TEST_F(FieldOps, WarningWhenNothingChanges)
{
    std::string out;
    EXPECT_EQ(call("anti(a*phi).", &out), "a*phi");
    EXPECT_EQ(out, "Warning: anti(a*phi) is identical to its argument.\n");
    EXPECT_EQ(call("anti(i*a*phi).", &out), "-1*i*a*phi");
    EXPECT_EQ(out, "");
    // A vector index is its own conjugate; a spinor index is not.
    EXPECT_EQ(call("anti(Z).", &out), "Z");
    EXPECT_EQ(out, "");
    EXPECT_EQ(call("anti(Z^mu*phi).", &out), "Z^mu*phi");
    EXPECT_EQ(out, "Warning: anti(Z^mu*phi) is identical to its argument.\n");
    EXPECT_EQ(call("anti(e^s*phi).", &out), "E^s*phi");
    EXPECT_EQ(out, "");
    EXPECT_EQ(call("anti(0*a).", &out), "0");
    EXPECT_EQ(out, "");
}

TEST_F(FieldOps, ConjugatedIndexKinds)
{
    // anti conjugates every index; cc leaves the .c field the index kinds
    // it is declared with: only the Lorentz index changes.
    EXPECT_EQ(sWriteTermString(GetAtomProperty(A("u.c"), PROP_INDEX)),
              "[i(lorentz(0, 1), _), i(color(c3, c3b), _)]");
    Term x = ExprTo1(ReadTermM("cc(u^s^k)^s^k."));
    ASSERT_NE(x, 0);
    EXPECT_EQ(sWriteTermString(CompoundArg2(x)), "[i(lorentz(0, 1), s), i(color(c3, c3b), k)]");
    EXPECT_EQ(show(x), "'u.c'^s^k");
    Term y = ExprTo1(ReadTermM("anti(u^s^k)^s^k."));
    ASSERT_NE(y, 0);
    EXPECT_EQ(sWriteTermString(CompoundArg2(y)), "[i(lorentz(0, 1), s), i(color(c3b, c3), k)]");
    FreeAtomic(y);
    // The written indices go onto the result of a function.
    EXPECT_EQ(show(expand("anti(e)^p*e^p.")), "E^L1*e^L1");
    EXPECT_EQ(show(expand("anti(E*gamma^mu*e)^nu*Z^nu.")), "e^L1*gamma^L2^L1^L3*E^L2*Z^L3");
    // Arrays: every element conjugated, the array index kept.
    EXPECT_EQ(show(expand("anti({i*h, a*h}^k)^k*{h, h}^k.")), "-1*i*H*h+a*H*h");
}

TEST_F(FieldOps, ConjugationErrors)
{
    const struct {
        const char* stmt;
        const char* want;
    } cases[] = {
        {"anti(e, E).", "Error: 'anti' should have one argument.\n"},
        {"cc(e, E).", "Error: 'cc' should have one argument.\n"},
        {"to1(anti(__moment__end__*h)).", "Error: anti: can not deal with '__moment__end__'.\n"},
        {"to1(cc(__moment__end__*h)).", "Error: cc: can not deal with '__moment__end__'.\n"},
        {"to1(a*anti(a, b)).", "Error: 'anti' should have one argument.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.want);
        EXPECT_EQ(alg1_recurse_level, 0);
    }
    // A symbol without a conjugate, from a declaration made by hand.
    SetAtomProperty(A("lone"), PROP_TYPE, MakeCompound2(OPR_FIELD, A("h"), NewInteger(9)));
    EXPECT_EQ(run("to1(anti(a*lone))."), "Error: anti: no antiparticle for 'lone'.\n");
    run("let w = a*h.");
    EXPECT_EQ(run("keep_lets kk."), "");
    run("let kk = w*h.");
    // In a kept expansion w stays a let factor.
    Term k = CompoundArg1(GetAtomProperty(A("kk"), A_KEEP_LETS));
    Term c1 = CopyTerm(k), c2 = CopyTerm(k);
    testing::internal::CaptureStdout();
    EXPECT_EQ(alg1_anti(c1), 0);
    EXPECT_EQ(alg1_cc(c2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: anti: no anti-multiplet for 'w'.\nError: cc: let-subst 'w' is forbidden.\n");
    FreeAtomic(c1);
    FreeAtomic(c2);
}

// Leibniz rule: one copy per field inside the bracket, the moment in front
// of it; each monomial's results go in front of the earlier ones, so the
// copies come out in reverse field order.
TEST_F(FieldOps, LeibnizExpansionOrder)
{
    Term e = expand("__moment__start__^mu*phi*vev(h)* __moment__end__*s1 + a* __moment__start__^mu*s2.");
    ASSERT_NE(e, 0);
    EXPECT_EQ(dump(alg1_derivp(e)),
              "[i(lorentz(2, 2), mu)] 1/1 a moment^mu s2 | 1/1 phi moment^mu h _vac_exp_val_ s1 "
              "| 1/1 moment^mu phi h _vac_exp_val_ s1 ");
    // Nested brackets: the inner one first, then the outer one over the
    // inner one's copies.
    e = expand("__moment__start__^mu*phi* __moment__start__^nu*h*a* __moment__end__* __moment__end__.");
    ASSERT_NE(e, 0);
    EXPECT_EQ(dump(alg1_derivp(e)), "[i(lorentz(2, 2), mu), i(lorentz(2, 2), nu)] "
                                    "1/1 phi moment^nu moment^mu h a | 1/1 moment^mu phi moment^nu h a ");
    // Without a field the bracketed monomial vanishes; without a bracket
    // the monomial stays.
    e = expand("a* __moment__start__^mu*b* __moment__end__*h*Z^mu + b*h.");
    ASSERT_NE(e, 0);
    EXPECT_EQ(dump(alg1_derivp(e)), "_ 1/1 b h ");
}

TEST_F(FieldOps, DerivpBracketsItsArgument)
{
    EXPECT_EQ(call("derivp(phi*h)."), "__deriv__start__*(phi*h* __moment__end__)");
    EXPECT_EQ(run("derivp(phi, h)."), "Error: deriv: wrong syntax\n");
    Term mu = MakeList1(A("mu"));
    EXPECT_EQ(show(ProcDeriv(ReadTermM("derivp(phi)."), mu)), "__deriv__start__^mu*(phi* __moment__end__)");
    FreeAtomic(mu);
    Term two = MakeList2(A("mu"), A("nu"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProcDeriv(ReadTermM("derivp(phi)."), two), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: deriv: too many indices\n");
    FreeAtomic(two);
    // The derivp bracket is expanded like the BRST one.
    run("special __deriv__start__:(vector).");
    Term e = expand("derivp(phi*h)^mu.");
    ASSERT_NE(e, 0);
    EXPECT_EQ(dump(alg1_derivp(e)), "[i(lorentz(2, 2), mu)] 1/1 phi moment^mu h | 1/1 moment^mu phi h ");
}

TEST_F(FieldOps, DerivativeOfKeptLet)
{
    run("keep_lets W.");
    run("let W = a*phi*phi + b*Q*q*phi.");
    // d/dphi of phi*phi: one monomial per occurrence.
    EXPECT_EQ(dump(ExprTo1(ReadTermM("df(W, phi)."))), "_ 1/1 a phi | 1/1 a phi | 1/1 b Q^L1 q^L1 ");
    // d/dq: a new free index conjugate to q's, joined by a delta.
    Term d = ProcDF(ReadTermM("df(W, q)."), 0);
    ASSERT_NE(d, 0);
    EXPECT_EQ(sWriteTermString(CompoundArg1(ListFirst(CompoundArg2(d)))), "color(c3b, c3)");
    EXPECT_EQ(dump(d), "[i(color(c3b, c3), L1)] 1/1 b Q^L2 phi delta^L2^L1 ");
    EXPECT_EQ(dump(ExprTo1(ReadTermM("df(W, q)^k."))), "[i(color(c3b, c3), k)] 1/1 b Q^k phi ");
    EXPECT_EQ(dump(ExprTo1(ReadTermM("df(W, phi, phi)."))), "_ 1/1 a | 1/1 a ");
    EXPECT_EQ(call("df(W, s1)."), "0");

    const struct {
        const char* stmt;
        const char* want;
    } errors[] = {
        {"df(W).", "Error: wrong arguments in 'df' call.\n"},
        {"df(W, 2).", "Error: wrong arguments in 'df' call.\n"},
        {"df(W, phi, phi, phi).", "Error: wrong arguments in 'df' call.\n"},
        {"df(W, nothing).", "Error: undefined object 'nothing'\n"},
        {"df(phi, h).", "Error: 'df': object 'phi' is not defined.\n"},
        {"dfdfc(W, phi, phi).", "Error: wrong arguments in 'df' call.\n"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.want);
    }
    // A kept name before its definition has no expansion yet.
    run("keep_lets V.");
    EXPECT_EQ(run("to1(df(V, phi))."), "Error: undefined object 'V'\n");
    run("keep_lets D.");
    run("let D = a/s1.");
    EXPECT_EQ(run("to1(df(D, s1))."), "Error: df: object 's1' in denominator.\n");
    EXPECT_EQ(alg1_recurse_level, 0);
}

// dfdfc: every monomial of F times every monomial of its conjugate, the
// conjugate's inner contractions renamed apart, the free indices joined.
TEST_F(FieldOps, DfdfcContractsWithTheConjugate)
{
    run("keep_lets W.");
    run("let W = c*Q*q*h + i*a*h*h.");
    Term r = ProcDFDFC(ReadTermM("dfdfc(W, q)."), 0);
    ASSERT_NE(r, 0);
    EXPECT_EQ(dump(r), "_ 1/1 c Q^L1 h delta^L1^L2 c q^L3 H delta^L3^L2 ");
    // dW/dh = c Q q + i a h + i a h; labels are per monomial.
    EXPECT_EQ(show(expand("dfdfc(W, h).")),
              "c*Q^L1*q^L1*c*q^L2*Q^L2+ -1*i*c*Q^L1*q^L1*a*H+ -1*i*c*Q^L1*q^L1*a*H"
              "+i*a*h*c*q^L2*Q^L2+a*h*a*H+a*h*a*H+i*a*h*c*q^L2*Q^L2+a*h*a*H+a*h*a*H");
}

TEST_F(FieldOps, DfdfcSplitsWithAnAuxiliaryField)
{
    run("keep_lets W.");
    run("let W = c*Q*q*phi + a*phi*h.");
    opSplitCol1 = 2;  // fields without a Lorentz index
    Term bindings = 0;
    // Without the auxiliary-field statement the term stays unsplit.
    SetStatementHandler("AuxPrt", nullptr);
    StatementBinder = nullptr;
    InitFuncs();  // the unbound row reports that it is not available
    testing::internal::CaptureStdout();
    Term m = ExprTo11(ReadTermM("dfdfc(W, q)."), &bindings);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: statement 'AuxPrt' is not available yet.\n");
    EXPECT_EQ(dump(MakeCompound2(A_ALG1, m, 0)), "_ 1/1 c Q^L1 phi delta^L1^L2 c q^L3 phi delta^L3^L2 ");

    SetStatementHandler("AuxPrt", fake_aux);
    m = ExprTo11(ReadTermM("dfdfc(W, q)."), &bindings);
    ASSERT_NE(m, 0);
    // F = c Q phi has weight 2: the pair F F* is replaced by A F Maux and,
    // collected apart and appended, its conjugate: the triplet member of
    // the auxiliary pair contracts with the antitriplet index of F.
    EXPECT_EQ(dump(MakeCompound2(A_ALG1, m, 0)),
              "_ 1/1 c Q^L1 phi delta^L1^L2 '~a0'^L2 Maux | 1/1 c q^L3 phi delta^L3^L4 '~A0'^L4 Maux ");
    EXPECT_EQ(fromdfdfc, 0);
    EXPECT_EQ(sWriteTermString(GetAtomProperty(A("~a0"), PROP_INDEX)), "[i(color(c3, c3b), _)]");
    // dW/dh = a phi has weight 1: nothing to split.
    m = ExprTo11(ReadTermM("dfdfc(W, h)."), &bindings);
    EXPECT_EQ(dump(MakeCompound2(A_ALG1, m, 0)), "_ 1/1 a phi a phi ");
    // Outside a Lagrangian term dfdfc never splits.
    Term e = expand("dfdfc(W, q).");
    EXPECT_EQ(ListLength(CompoundArg1(e)), 1);
    FreeAtomic(e);
    EXPECT_EQ(aux_count, 1);
}

TEST_F(FieldOps, DfdfcLeavesOutFourColourPairs)
{
    run("keep_lets W.");
    run("let W = c*Q*lambda*q*g + a*g*g*phi.");
    opSplitCol1 = -1;
    Term e = expand("dfdfc(W, g).");
    // F = c Q lambda q + a g phi + a g phi: only the pair of the two
    // two-colour monomials is left out, 8 of 9 stay.
    EXPECT_EQ(show(e),
              "c*Q^L1*lambda^L1^L2^L3*q^L2*a*g^L3*phi+c*Q^L1*lambda^L1^L2^L3*q^L2*a*g^L3*phi"
              "+a*g^L3*phi*c*q^L4*lambda^L5^L4^L3*Q^L5+a*g^L3*phi*a*g^L3*phi+a*g^L3*phi*a*g^L3*phi"
              "+a*g^L3*phi*c*q^L4*lambda^L5^L4^L3*Q^L5+a*g^L3*phi*a*g^L3*phi+a*g^L3*phi*a*g^L3*phi");
}

TEST_F(FieldOps, SplitColOptions)
{
    run("special f:(color c8, color c8, color c8).");
    // Colour octets of weight 2 (two coloured scalars each), and one of
    // unknown weight.
    run("let X1 = Q*lambda*q, X2 = f*g*g, X3 = Q*q, X4 = a*g*g + phi.");
    ASSERT_EQ(GetAtomProperty(A("X1"), A_COLOR), NewInteger(2));
    ASSERT_EQ(GetAtomProperty(A("X2"), OPR_SCALAR), NewInteger(2));
    ASSERT_EQ(GetAtomProperty(A("X4"), A_COLOR), NewInteger(-1));
    Term b = 0;

    // -1: more than three coloured fields go, a let counting its weight.
    opSplitCol1 = -1;
    Term m = ExprTo11(ReadTermM("a*g*g*g*g + b*Q*q*g*g + c*Q*q*phi + X3*X3 + X3*g*g + X3*phi + X4*g*g*g*g."), &b);
    EXPECT_EQ(show(MakeCompound2(A_ALG1, m, 0)), "c*Q^L1*q^L1*phi+X3*phi+X4*g^L2*g^L2*g^L3*g^L3");

    // 1: -(X1 + X2)^2/2 over an octet index becomes -A (X1 + X2) Maux
    // with a neutral octet A; the halved denominator replaces Sqrt2.
    SetStatementHandler("AuxPrt", fake_aux);
    opSplitCol1 = 1;
    m = ExprTo11(ReadTermM("-(X1^k + X2^k)*(X1^k + X2^k)/2 + a*phi."), &b);
    EXPECT_EQ(show(MakeCompound2(A_ALG1, m, 0)), "-1*'~a0'^L1*X1^L1*Maux+ -1*'~a0'^L1*X2^L1*Maux+a*phi");
    EXPECT_EQ(GetAtomProperty(A("~a0"), A_ANTI), A("~a0"));
    EXPECT_EQ(sWriteTermString(GetAtomProperty(A("~a0"), PROP_INDEX)), "[i(color(c8, c8), _)]");
    m = ExprTo11(ReadTermM("X1*X1."), &b);
    EXPECT_EQ(show(MakeCompound2(A_ALG1, m, 0)), "'~a1'^L1*X1^L1*Maux*Sqrt2");
    // Not a square: the swapped pair is merged.
    m = ExprTo11(ReadTermM("X1*X2 + X2*X1 + X1*X1."), &b);
    EXPECT_EQ(show(MakeCompound2(A_ALG1, m, 0)), "2*X1^L1*X2^L1+X1^L2*X1^L2");
    // A coefficient other than 1 or 1/2, or a let of other weight: no split.
    m = ExprTo11(ReadTermM("3*X1*X1 + X3*X3."), &b);
    EXPECT_EQ(show(MakeCompound2(A_ALG1, m, 0)), "3*X1^L1*X1^L1+X3*X3");
    EXPECT_EQ(aux_count, 2);

    // 2 counts fields without a Lorentz index; verbosity 1 warns.
    opSplitCol1 = 2;
    VerbMode = 1;
    testing::internal::CaptureStdout();
    m = ExprTo11(ReadTermM("X3*X3."), &b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: 4 colored multiplets splitted; use '-vv' option to see result\n");
    EXPECT_EQ(show(MakeCompound2(A_ALG1, m, 0)), "'~a2'*X3*Maux*Sqrt2");
    EXPECT_EQ(GetAtomProperty(A("~a2"), PROP_INDEX), 0);
}

TEST_F(FieldOps, RemC4)
{
    Term e = expand("a*g*g*g*g + b*g*g*phi + Q*q*U^s*u^s.");
    EXPECT_EQ(show(alg1_rem_c4(e)), "b*g^L1*g^L1*phi");
}

TEST_F(FieldOps, LetWeightsAndShapes)
{
    const struct {
        const char* name;
        int color, scalar;
    } weights[] = {
        {"P", 1, 2},   // {Q*phi, a*Q*h}: elements count
        {"W", 2, 3},   // g*g*h + g*phi*g
        {"X", -1, -1}, // g*g + a
        {"Y", 0, -1},  // a Lorentz index spoils the scalar weight
        {"K", 1, 2},   // lets count with their own weights
        {"O", 0, 0},
    };
    run("let P = {Q*phi, a*Q*h}, W = g*g*h + g*phi*g, X = g*g + a, Y = Z*Z*h, K^c = b*P^c^2, O = a.");
    for (const auto& w : weights) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(GetAtomProperty(A(w.name), A_COLOR), NewInteger(w.color));
        EXPECT_EQ(GetAtomProperty(A(w.name), OPR_SCALAR), NewInteger(w.scalar));
    }

    // Multiplets: one field per monomial of every element; Sqrt2 squared
    // goes into the coefficient, parameters sorted by name, the vacuum
    // value counts as the field.
    EXPECT_EQ(run("let D = {phi, Sqrt2*b*Sqrt2*a*h + i*vev(b)/2}, N = {phi, 0}, T = {phi, h*h}, "
                  "R = {phi, a/b*h}, V = 2*{phi, h}."),
              "");
    Term rec = GetAtomProperty(A("D"), PROP_TYPE);
    EXPECT_EQ(CompoundArgN(rec, 4), NewInteger(1));
    EXPECT_EQ(sWriteTermString(CompoundArgN(rec, 5)),
              "i([phi([1/1])], [h([2/1, a**1, b**1]), _vac_exp_val_([1/ -2, b**1])])");
    EXPECT_EQ(sWriteTermString(CompoundArgN(GetAtomProperty(A("N"), PROP_TYPE), 5)), "i([phi([1/1])], _)");
    for (const char* x : {"T", "R", "V"}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(CompoundArgN(GetAtomProperty(A(x), PROP_TYPE), 4), 0);
    }
}

TEST_F(FieldOps, MatrixShapes)
{
    const struct {
        const char* let;
        int code;
        const char* table;
    } cases[] = {
        {"let Mx^i^j = {{1, 0}, {0, 1}}^i^j.", 2, "[[[[1/1]], _], [_, [[1/1]]]]"},
        {"let Mx^i^j = {{a, 0}, {0, 2*a}}^i^j.", 3, "[[[[1/1, a**1]], _], [_, [[2/1, a**1]]]]"},
        // The first written index of {{..}, {..}}^i^j runs inside the
        // inner arrays; rows follow the formal order.
        {"let Mx^i^j = {{a, b}, {a+b, c}}^i^j + {{a, 0}, {0, -c}}^i^j.", 7,
         "[[[[2/1, a**1]], [[1/1, a**1], [1/1, b**1]]], [[[1/1, b**1]], _]]"},
        {"let Mx^i^j = {{Sqrt2*Sqrt2*a/b, 0}, {0, i*a}}^i^j.", 3,
         "[[[[2/1, a**1, b** -1]], _], [_, [[1/ -1, a**1]]]]"},
        {"let Mx^j^i = {{a, b}, {c, 0}}^i^j.", 3, "[[[[1/1, a**1]], [[1/1, b**1]]], [[[1/1, c**1]], _]]"},
        {"let Mx^i^j^k = {{{a, 0}, {0, 0}}, {{0, 0}, {0, b}}}^i^j^k.", 3,
         "[[[[[1/1, a**1]], _], [_, _]], [[_, _], [_, [[1/1, b**1]]]]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.let);
        run(c.let);
        Term rec = GetAtomProperty(A("Mx"), PROP_TYPE);
        EXPECT_EQ(CompoundArgN(rec, 4), NewInteger(c.code));
        EXPECT_EQ(sWriteTermString(CompoundArgN(rec, 5)), c.table);
    }
    // One array index, or a field inside: no matrix.
    run("let V^i = {a, b}^i, F^i^j = {{a, h}, {b, c}}^i^j.");
    EXPECT_EQ(CompoundArgN(GetAtomProperty(A("V"), PROP_TYPE), 4), 0);
    EXPECT_EQ(CompoundArgN(GetAtomProperty(A("F"), PROP_TYPE), 4), 0);
}

}  // namespace
