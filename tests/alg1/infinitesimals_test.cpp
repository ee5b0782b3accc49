/*
 * Follows infinitesimal parameters from declaration to the renormalization conditions written for
 * them. The infinitesimal statement stores an order and perhaps a value in a property of the name;
 * expansion uses the order to drop monomials beyond infi_order. The transform statement stores a
 * substitution rule and, when the rule has a recognised form, notes in the same property which
 * mass or field the constant belongs to. inf_write_rc later turns these notes into text, so
 * declarations must precede transforms and both must precede writing. The tests share global
 * settings, which the fixture sets before each one.
 */
#include "alg1/alg1.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/labels.h"
#include "../support/statements.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {

Term A(const char* name) { return NewAtom(name, 0); }

// An absent property is 0 and prints as "-", which lets the tables state that something was not
// set.
std::string text(Term t) { return t ? sWriteTermString(t) : "-"; }

class Infinitesimals : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        // These globals outlive a test, so each gets a known value before any statement runs. An
        // opMaxiLegs of 0 means no limit on the number of fields, and an infi_order of 1 keeps
        // first-order corrections.
        opMaxiLegs = 0;
        infi_order = 1;
        remove_rc = 0;
        allow_transf_lets = 1;
        block_transf = 0;
        run("parameter a = 1, b = 2.");
        run("special gamma5:(spinor, cspinor).");
        // phi and A are declared without a mass, so the notes recorded for them show 0 where those
        // for Z show MZ.
        run("scalar phi/phi, H/H:(mass MH = 125).");
        run("vector A/A:(gauge), Z/Z:(mass MZ = 91, gauge), 'W+'/'W-':(mass MW = 80, gauge).");
        run("spinor e:(mass Me = 0.5), nu:(left).");
    }
    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        err_cnt = 0;  // the twelfth error would end the process
        return run_statements(stmts);
    }
    // Messages, then the expansion as an expression ("0" for no monomial,
    // "-" after a failure).
    static std::string expand(const std::string& in)
    {
        // Messages go in front of the result, so a single comparison checks both, and an expected
        // string without a message also proves that the expansion was silent.
        testing::internal::CaptureStdout();
        Term e = ExprTo1(ReadTermM((in + ".").c_str()));
        std::string out = testing::internal::GetCapturedStdout();
        return out + (e ? renumber(sWriteTermString(Alg1ToExpr(e))) : "-");
    }
    // Prints the order, a comma and the second argument, with "_" while that argument is unset:
    // dM**2 gives "2,_".
    static std::string infi(const char* name) { return text(GetAtomProperty(A(name), A_INFINITESIMAL)); }
    static std::string rc(const char* name)
    {
        // Three outcomes are told apart: "-" when the name is no infinitesimal, "0" when it is one
        // with nothing recorded, and otherwise the recorded value or note.
        Term p = GetAtomProperty(A(name), A_INFINITESIMAL);
        if (!p)
            return "-";
        return CompoundArg2(p) ? text(CompoundArg2(p)) : "0";
    }
    static std::string rules_written()
    {
        // The rules go to the file and the complaints to standard output; the returned string
        // holds the complaints first, then a "#" line, then the rules.
        std::FILE* f = std::tmpfile();
        testing::internal::CaptureStdout();
        inf_write_rc(f);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // A stream that was just written must be repositioned before it can be read.
        std::rewind(f);
        std::string file;
        // The character is kept in an int so that EOF stays distinct from every byte value.
        for (int c; (c = std::fgetc(f)) != EOF;)
            file += static_cast<char>(c);
        std::fclose(f);
        return out + "#\n" + file;
    }
};

TEST_F(Infinitesimals, Declarations)
{
    // A power sets the order, and around a pair it covers both names, so (dB/dBc)**3 gives order 3
    // to dB and to dBc.
    EXPECT_EQ(run("infinitesimal dZ, dM**2, dV = 5*a, dA/dAc, (dB/dBc)**3."), "");
    const struct {
        const char *name, *prop, *coeff, *anti;
    } cases[] = {
        {"dZ", "1,_", "1", "-"},
        {"dM", "2,_", "-", "-"},
        {"dV", "1,5*a", "1", "-"},
        {"dA", "1,_", "1", "dAc"},
        {"dAc", "1,_", "-", "dA"},  // the conjugate gets no coeff
        {"dB", "3,_", "-", "dBc"},
        {"dBc", "3,_", "-", "dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infi(c.name), c.prop);
        EXPECT_EQ(text(GetAtomProperty(A(c.name), OPR_COEFF)), c.coeff);
        EXPECT_EQ(text(GetAtomProperty(A(c.name), A_ANTI)), c.anti);
        EXPECT_TRUE(is_parameter(A(c.name)));
    }
    // A conjugate pair appears once in the list, under its first name.
    EXPECT_EQ(text(all_infi), "[dZ, dM, dV, dA, dB]");

    // A bad item is reported and the others still count.
    EXPECT_EQ(run("infinitesimal."), "Error: Wrong argument in 'infinitesimal' statement.\n");
    // Four of the six items are bad, one message each, and dX and dU on either side of them are
    // still declared.
    EXPECT_EQ(run("infinitesimal dX, 2, f(x), dY/(a+b), dW**k, dU."),
              "Error: Wrong argument in 'infinitesimal' statement.\n"
              "Error: Wrong argument in 'infinitesimal' statement.\n"
              "Error: Wrong argument in 'infinitesimal' statement.\n"
              "Error: Wrong argument in 'infinitesimal' statement.\n");
    EXPECT_EQ(text(all_infi), "[dZ, dM, dV, dA, dB, dX, dU]");
    // A pair with an unusable second half is refused whole, so its first name gets no property
    // either.
    EXPECT_EQ(infi("dY"), "-");
}

// Monomials above the order in force go, counting each infinitesimal by
// its order and each occurrence again.
TEST_F(Infinitesimals, OrderRemoval)
{
    run("infinitesimal dZ, dM**2, dN**0.");
    // For (1+dZ)*(1+dZ)*a the monomials have orders 0, 1, 1 and 2: a limit of 1 drops dZ*dZ*a and
    // a limit of 2 keeps it. Since dM counts 2, dM*dZ*a has order 3 and goes even at limit 2. An
    // expansion that loses every monomial prints as "0", which differs from the "-" of a failure.
    const struct {
        int order;
        const char *in, *out;
    } cases[] = {
        {1, "(1+dZ)*(1+dZ)*a", "a+dZ*a+dZ*a"},
        {1, "dM*a + b", "b"},
        {1, "dN*dN*dZ*a", "dN*dN*dZ*a"},  // order 0 counts nothing
        {1, "a/dN", "a/dN"},
        {2, "(1+dZ)*(1+dZ)*a", "a+dZ*a+dZ*a+dZ*dZ*a"},
        {2, "dM*a + dM*dZ*a", "dM*a"},
        {0, "a + dZ*a", "a"},
        {1, "{a, dM*b}^2", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        infi_order = c.order;
        EXPECT_EQ(expand(c.in), c.out);
    }
    // Starting from 1 makes sure that the 2 read below comes from the option statement.
    infi_order = 1;
    run("option InfiOrder = 2.");
    EXPECT_EQ(infi_order, 2);
}

// A positive-order infinitesimal may not stand in a denominator; one of
// negative order there counts as order 1.
TEST_F(Infinitesimals, Denominators)
{
    run("infinitesimal dZ.");
    // The negative order is put straight into the property, in the same form that a declaration
    // leaves there.
    SetAtomProperty(A("dI"), A_INFINITESIMAL, MakeCompound2(OPR_COMMA, NewInteger(-1), 0));
    EXPECT_EQ(expand("a/dZ"), "Error: infinitesimal parameter 'dZ' in denominator\n-");
    EXPECT_EQ(alg1_recurse_level, 0);
    EXPECT_EQ(expand("a/dI + b"), "a/dI+b");
    // dZ above and dI below count 1 each, so the first monomial has order 2 and is dropped,
    // whereas a/dI alone has order 1 and stays.
    EXPECT_EQ(expand("dZ*a/dI + b"), "b");
    // A monomial already above the order goes without a report.
    EXPECT_EQ(expand("dZ*dZ*a/dZ + b"), "b");
}

// The leg limit is part of the same removal, and so are zero arrays.
TEST_F(Infinitesimals, LegsAndZeroArrays)
{
    // With a limit of two legs the triple phi product goes, while _vac_exp_val_*phi*phi stays
    // because the vacuum value does not count as a leg.
    opMaxiLegs = 2;
    Term m = ExpandTerm(ReadTermM("phi*phi*phi + a*phi*phi + _vac_exp_val_*phi*phi."));
    // Builds a monomial with coefficient 1/1 whose one factor is an array without elements; it
    // must vanish along with the one that has too many legs.
    Term zero = alg1_mterm(1, 1, MakeList1(MakeCompound2(OPR_WILD, 0, 0)), 0);
    m = AppendLast(m, zero);
    m = a1l_rem_inf(m);
    EXPECT_EQ(renumber(text(Alg1ToExpr(MakeCompound2(A_ALG1, m, 0)))), "a*phi*phi+ _vac_exp_val_*phi*phi");
}

// At the full order an array's elements lose their own corrections; an
// array left with no element at all makes the monomial vanish.
TEST_F(Infinitesimals, ArraysAtTheFullOrder)
{
    run("infinitesimal dZ.");
    Term kept = a1l_rem_inf(ExpandTerm(ReadTermM("dZ*{a, dZ*b}.")));
    ASSERT_NE(kept, 0);
    // The third argument of a monomial is its factor list, where dZ comes first and the array
    // second.
    Term arr = ListNth(CompoundArgN(ListFirst(kept), 3), 2);
    ASSERT_EQ(CompoundName(arr), OPR_WILD);
    EXPECT_EQ(ListLength(CompoundArg1(ListFirst(CompoundArg2(arr)))), 1);
    // The element is emptied but keeps its place in the array, so a numeric index still selects
    // the same position as before.
    EXPECT_EQ(CompoundArg1(ListNth(CompoundArg2(arr), 2)), 0) << "dZ*b is beyond the order";
    // The global limit must come out unchanged, because later expansions read it.
    EXPECT_EQ(infi_order, 1);

    EXPECT_EQ(a1l_rem_inf(ExpandTerm(ReadTermM("dZ*{dZ*a, dZ*b}."))), 0);
    // Below the full order the elements are left alone.
    Term low = a1l_rem_inf(ExpandTerm(ReadTermM("a*{dZ*a, dZ*b}.")));
    ASSERT_NE(low, 0);
    arr = ListNth(CompoundArgN(ListFirst(low), 3), 2);
    EXPECT_NE(CompoundArg1(ListFirst(CompoundArg2(arr))), 0);
}

// -norc: the constants are zero substitutions and transform does nothing.
TEST_F(Infinitesimals, WithoutRenormalizationConstants)
{
    // Has to be set before the declarations, since it is the infinitesimal statement that then
    // makes each name a let-symbol instead of giving it the property. Even dM, declared with the
    // value 3, ends up this way.
    remove_rc = 1;
    EXPECT_EQ(run("infinitesimal dZ, dA/dAc, dM**2 = 3."), "");
    for (const char* n : {"dZ", "dA", "dAc", "dM"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(infi(n), "-");
        EXPECT_TRUE(is_let(A(n), nullptr));
    }
    EXPECT_EQ(all_infi, 0);
    // With the constants replaced by zero, (1+dZ)*phi*phi reduces to phi*phi and dAc*a disappears.
    EXPECT_EQ(expand("(1+dZ)*phi*phi + dAc*a"), "phi*phi");
    // The item "bad" has no arrow, yet draws no message in this mode.
    EXPECT_EQ(run("transform phi -> phi + dZ*phi, MH -> MH + dZ, bad."), "");
    EXPECT_EQ(GetAtomProperty(A("phi"), OPR_LET), 0);
    EXPECT_EQ(GetAtomProperty(A("MH"), OPR_LET), 0);
}

TEST_F(Infinitesimals, MassConstants)
{
    run("infinitesimal dMW, dMZ, dMH, dX, dV = 7.");
    // Both spellings are recognised, the added constant and the factor 1 + dMZ/2, and the numeric
    // factor leaves no trace in the note.
    EXPECT_EQ(run("transform MW -> MW + dMW, MZ -> MZ*(1 + dMZ/2)."), "");
    EXPECT_EQ(rc("dMW"), "mass 'W+'/MW");
    EXPECT_EQ(rc("dMZ"), "mass Z/MZ");
    EXPECT_NE(GetAtomProperty(A("MW"), OPR_LET), 0) << "the rule itself is stored";
    // The square of MW + dMW has four monomials, and dMW*dMW is dropped as second order.
    EXPECT_EQ(expand("MW*MW"), "MW*MW+MW*dMW+dMW*MW");

    // Two constants in one rule leave no single one to tie to the mass, so there is a warning and
    // nothing is recorded.
    EXPECT_EQ(run("transform MH -> MH + dMH + dX."), "Warning: non-standard RC for MH (H mass).\n");
    // More shapes that do not count as a mass shift: no constant at all, a leading term that is
    // not the mass itself, and a product of two constants. Every one also replaces the rule stored
    // before it, hence the second warning.
    for (const char* stmt : {"transform MH -> 2*a.", "transform MH -> MH*MH + dMH.",
                             "transform MH -> MH + dMH*dX*a/2."}) {
        SCOPED_TRACE(stmt);
        EXPECT_EQ(run(stmt), "Warning: transformation rule for 'MH' is redefined.\n"
                             "Warning: non-standard RC for MH (H mass).\n");
    }
    EXPECT_EQ(rc("dMH"), "0");
    // A constant known already keeps its value.
    EXPECT_EQ(run("transform MH -> MH + dV."), "Warning: transformation rule for 'MH' is redefined.\n");
    // dV was declared as 7, and the transform neither overwrites that value nor warns about the
    // form of the rule.
    EXPECT_EQ(rc("dV"), "7");

    EXPECT_EQ(run("transform phi."), "Error: bad argument in 'transform' statement\n");
    EXPECT_EQ(run("transform."), "Error: bad argument in 'transform' statement\n");
    // A rule let refuses records nothing.
    EXPECT_EQ(run("transform MH -> zz."), "Error:  'zz' undefined object.\n");
    EXPECT_EQ(rc("dMH"), "0");
}

TEST_F(Infinitesimals, FieldConstants)
{
    run("infinitesimal dZZ, dZAZ, dZH, dZHp, dZL, dZR, dN, dW, dW2.");
    // A note holds the kind of field, then the transformed field with its mass, an arrow, and the
    // field in the correction with its mass. The same field on both sides marks a diagonal
    // constant, and different ones a mixing such as Z to A.
    EXPECT_EQ(run("transform Z -> Z + dZZ*Z/2 + dZAZ*A/2, H -> (1 + dZH/2)*H + dZHp*phi."), "");
    EXPECT_EQ(rc("dZZ"), "vector Z/MZ->Z/MZ");
    EXPECT_EQ(rc("dZAZ"), "vector Z/MZ->A/0");
    EXPECT_EQ(rc("dZH"), "scalar H/MH->H/MH");
    EXPECT_EQ(rc("dZHp"), "scalar H/MH->phi/0");

    // A spinor: the chirality from the projector, and the two-component
    // fields shifted along.
    EXPECT_EQ(run("transform e -> e + dZL/2*(1-gamma5)/2*e + dZR/2*(1+gamma5)/2*e."), "");
    EXPECT_EQ(rc("dZL"), "left(e/Me->e/Me)");
    EXPECT_EQ(rc("dZR"), "right(e/Me->e/Me)");
    // The two-component field 'e.u' takes the correction with the left projector and 'e.d' the one
    // with the right, each keeping the factor 1/2 from the rule.
    EXPECT_EQ(expand("'e.u'"), "'e.u'^L1+dZL*'e.u'^L1/2");
    EXPECT_EQ(expand("'e.d'"), "'e.d'^L1+dZR*'e.d'^L1/2");

    // Each correction monomial is judged separately: dN*nu has no projector, dW*phi*A has two
    // fields and a*A has no infinitesimal, which makes one warning for nu and two for A.
    EXPECT_EQ(run("transform nu -> nu + dN*nu, A -> A + dW*phi*A + a*A."),
              "Warning: non-standard rc for field nu\n"
              "Warning: non-standard rc for field A\nWarning: non-standard rc for field A\n");
    EXPECT_EQ(rc("dN"), "0");
    EXPECT_EQ(rc("dW"), "0");

    // The antiparticle name and its derived fields record nothing.
    EXPECT_EQ(run("transform 'W-' -> 'W-' + dW*'W-', 'W-.f' -> 'W-.f' + dW*'W-.f'."), "");
    EXPECT_EQ(rc("dW"), "0");
    EXPECT_EQ(run("transform 'W+.f' -> 'W+.f' + dW*'W+.f'."), "");
    // The note for 'W+.f' is of scalar kind although 'W+' is a vector, and it carries the mass MW.
    EXPECT_EQ(rc("dW"), "scalar 'W+.f'/MW->'W+.f'/MW");
}

TEST_F(Infinitesimals, ClearKind)
{
    run("infinitesimal dZ, dA/dAc, dB.");
    EXPECT_EQ(run("clear dA."), "");
    EXPECT_EQ(infi("dA"), "-");
    EXPECT_EQ(text(all_infi), "[dZ, dB]");
    // Clearing dA left the property of its partner in place, so the first call finds something to
    // clear and returns 1. The repeat finds nothing and returns 0, as does the call for the
    // ordinary parameter a.
    EXPECT_EQ(clear_infi(A("dAc")), 1);
    EXPECT_EQ(clear_infi(A("dAc")), 0);
    EXPECT_EQ(clear_infi(A("a")), 0);
    EXPECT_FALSE(is_parameter(A("dA")));
}

// The conditions for every kind, checked against the formulas by hand.
TEST_F(Infinitesimals, RenormalizationConditions)
{
    run("spinor mu:(mass Mmu = 0.1), ne:(left).");
    // dU appears in no transform and has no value, so it can only be reported; dK has a value,
    // which is written out as its rule.
    run("infinitesimal dMW, dMe, dMH, dZZ, dZAZ, dZZA, dZH, dZHp, dZL/dZLc, dZR, dZmu, dZeL, dZeR, "
        "dU, dK = 2*a, dAA, dNN.");
    run("transform MW -> MW + dMW, Me -> Me + dMe, MH -> MH + dMH.");
    run("transform Z -> Z + dZZ*Z + dZAZ*A, A -> A + dZZA*Z + dAA*A.");
    run("transform H -> H + dZH*H + dZHp*phi.");
    run("transform e -> e + dZL*(1-gamma5)/2*e + dZR*(1+gamma5)/2*e + dZmu*(1-gamma5)/2*mu"
        " + dZeR*(1+gamma5)/2*mu.");
    run("transform ne -> ne + dNN*(1-gamma5)/2*ne + dZeL*(1-gamma5)/2*e.");
    EXPECT_EQ(rc("dZeL"), "left(ne/0->e/Me)");
    // Rules come out in the order of declaration, not of the transforms. Mixing rules depend on
    // the masses: Z to A is taken at 0 with the factor -2/MZ^2, A to Z at MZ with 2/MZ^2, and e to
    // mu at Mmu. For the massless ne the diagonal rule shrinks to the left vector coefficient
    // alone. dZL was declared with a partner, so an extra line defines dZLc as its conjugate.
    EXPECT_EQ(rules_written(),
              "Can not generate RC[dZeL] for ne->e\n"
              "Undefinite RenConst[dU]\n"
              "#\n"
              "RenConst[ dMW ] := -ReTilde[SelfEnergy[prt[\"W+\"] -> prt[\"W+\"], MW]]\n"
              "RenConst[ dMe ] := Block[ {sff}, sff = SelfEnergy[prt[\"e\"] -> prt[\"e\"], Me];\n"
              "\tReTilde[ Me/2 (LVectorCoeff[sff]+RVectorCoeff[sff])+LScalarCoeff[sff]]]\n"
              "RenConst[ dMH ] := ReTilde[SelfEnergy[prt[\"H\"] -> prt[\"H\"], MH]]\n"
              "RenConst[ dZZ ] := ReTilde[DSelfEnergy[prt[\"Z\"] -> prt[\"Z\"], MZ]]\n"
              "RenConst[ dZAZ ] := -2/MZ^2 ReTilde[SelfEnergy[prt[\"A\"] -> prt[\"Z\"], 0]]\n"
              "RenConst[ dZZA ] := 2/MZ^2 ReTilde[SelfEnergy[prt[\"A\"] -> prt[\"Z\"], MZ]]\n"
              "RenConst[ dZH ] := -ReTilde[DSelfEnergy[prt[\"H\"] -> prt[\"H\"], MH]]\n"
              "RenConst[ dZHp ] := 1/(MH^2-0^2) ReTilde[SelfEnergy[prt[\"H\"] -> prt[\"phi\"], 0]]\n"
              "RenConst[ dZL ] := Block[ {sff,dsff},\n"
              "\t sff=SelfEnergy[prt[\"e\"] -> prt[\"e\"] , Me];\n"
              "\tdsff=DSelfEnergy[prt[\"e\"] -> prt[\"e\"] , Me];\n"
              "\t-ReTilde[ Me^2 (LVectorCoeff[dsff] + RVectorCoeff[dsff]) +\n"
              "\t2 Me LScalarCoeff[dsff]+LVectorCoeff[sff] ] ]\n"
              "dZLc := Conjugate[dZL]\n"
              "RenConst[ dZR ] := Block[ {sff,dsff},\n"
              "\t sff=SelfEnergy[prt[\"e\"] -> prt[\"e\"] , Me];\n"
              "\tdsff=DSelfEnergy[prt[\"e\"] -> prt[\"e\"] , Me];\n"
              "\t-ReTilde[ Me^2 (LVectorCoeff[dsff] + RVectorCoeff[dsff]) +\n"
              "\t2 Me LScalarCoeff[dsff]+RVectorCoeff[sff] ] ]\n"
              "RenConst[ dZmu ] := Block[ {sff},\n"
              "\tsff = SelfEnergy[prt[\"e\"] -> prt[\"mu\"], Mmu];\n"
              "\t2/(Me^2 - Mmu^2) ReTilde[ \n"
              "\tMmu^2 LVectorCoeff[sff] + Me Mmu RVectorCoeff[sff] +\n"
              "\t(Me^2 + Mmu^2)/Me LScalarCoeff[sff] ] ]\n"
              "RenConst[ dZeR ] := Block[ {sff},\n"
              "\tsff = SelfEnergy[prt[\"e\"] -> prt[\"mu\"], Mmu];\n"
              "\t2 Mmu/(Me^2 - Mmu^2) ReTilde[\n"
              "\tMmu RVectorCoeff[sff] + Me LVectorCoeff[sff] + 2 LScalarCoeff[sff] ] ]\n"
              "RenConst[ dK ] := 2*a\n"
              "RenConst[ dAA ] := ReTilde[DSelfEnergy[prt[\"A\"] -> prt[\"A\"], 0]]\n"
              "RenConst[ dNN ] := Block[ {sff,dsff},\n"
              "\t sff=SelfEnergy[prt[\"ne\"] -> prt[\"ne\"] , 0];\n"
              "\tdsff=DSelfEnergy[prt[\"ne\"] -> prt[\"ne\"] , 0];\n"
              "\t-ReTilde[ LVectorCoeff[sff] ] ]\n");
}

// Mass constants of particles without a self-energy form, and a mass
// constant naming no particle: nothing is written for them, not even the
// head, so the next condition is not taken as their right side.
TEST_F(Infinitesimals, ConditionsThatCannotBeWritten)
{
    run("spinor3 gr/gr:(mass Mgr = 1).");
    run("infinitesimal dG, dP, dZ.");
    run("transform Mgr -> Mgr + dG.");
    // Both notes are written directly into properties that the declaration above created. In the
    // first, a is a parameter, so the writer finds no particle to attach the mass to.
    SetCompoundArg(GetAtomProperty(A("dP"), A_INFINITESIMAL), 2, ReadTermM("mass(a/b)."));
    // This constant can be written and comes last, so a head left over from dG or dP would show up
    // in front of its rule. Its masses are 0 and MW, which gives the factor 2/MW^2.
    SetCompoundArg(GetAtomProperty(A("dZ"), A_INFINITESIMAL), 2, ReadTermM("vector(A/0->'W+'/MW)."));
    EXPECT_EQ(rc("dG"), "mass gr/Mgr");
    EXPECT_EQ(rules_written(),
              "Undefinite RenConst[dG]\n"
              "internal error a1hmsnp\n"
              "#\n"
              "RenConst[ dZ ] := 2/MW^2 ReTilde[SelfEnergy[prt[\"A\"] -> prt[\"W+\"], MW]]\n");
}

}  // namespace
