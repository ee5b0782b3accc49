#include "reduce/reduce.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/labels.h"
#include "../support/statements.h"

#include <regex>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {

Term A(const char* name) { return NewAtom(name, 0); }

std::string text(Term t) { return t ? sWriteTermString(t) : "-"; }

// The parameter record name(value, comment, cached) of p, or 0.
Term param_record(Term p)
{
    for (Term l = all_param_list(); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == p)
            return ListFirst(l);
    return 0;
}

// A vertex particle list of entries /(P, L).
Term vertex(std::initializer_list<const char*> names)
{
    Term l = 0;
    for (const char* n : names)
        l = AppendLast(l, MakeCompound2(OPR_DIV, A(n), NewLabel()));
    return l;
}

class AuxFields : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        opMaxiLegs = 0;
        opSplitCol1 = 0;
        VerbMode = 0;
        verb_imprt = 0;
        run("parameter a = 1, c = 3.");
        run("group color:SU(3).");
        run("repres color:(c3/c3b, c8).");
        run("special lambda:(color c3, color c3b, color c8).");
        run("vector G/G:(gluon, color c8, gauge).");
        run("scalar phi/phi:(higgs), g/g:(sgluon, color c8), q/Q:(squark, color c3), "
            "d/D:(dsquark, color c3).");
        run("spinor u:(up_quark, color c3).");
    }
    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        return run_statements(stmts);
    }
    // A statement called as a function: its result, and its output in *out.
    static Term call(const std::string& stmt, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        Term r = CallFunction(ReadTermM(stmt.c_str()), 0);
        std::fflush(stdout);
        std::string o = testing::internal::GetCapturedStdout();
        if (out)
            *out = o;
        return r;
    }
    static std::string record(const char* name) { return text(GetAtomProperty(A(name), PROP_TYPE)); }
};

// The second symbol runs fastest through 0-9, A-Z, a-z; names that are
// particles already are passed over.
TEST_F(AuxFields, NamesInAlphabetOrderSkippingParticles)
{
    run("scalar '~01'/'~01', '~03'/'~03'.");
    std::vector<std::string> got;
    for (int k = 0; k < 66; ++k)
        got.push_back(AtomValue(NewName()));
    const struct {
        int at;
        const char* name;
    } cases[] = {{0, "~00"}, {1, "~02"}, {2, "~04"}, {7, "~09"}, {8, "~0A"},
                 {33, "~0Z"}, {34, "~0a"}, {59, "~0z"}, {60, "~10"}, {65, "~15"}};
    for (auto [at, name] : cases)
        EXPECT_EQ(got[at], name) << at;
}

// Past ~zz the names start again at ~00 with one report; when every
// name is a particle the search ends with an error instead of cycling.
TEST_F(AuxFields, NameSpaceExhaustion)
{
    testing::internal::CaptureStdout();
    for (int k = 0; k < 3844; ++k) {
        Term n = NewName();
        ASSERT_NE(n, 0);
        Term rec = MakeCompound(OPR_PARTICLE, 8);
        SetCompoundArg(rec, 1, n);
        SetCompoundArg(rec, 2, n);
        SetCompoundArg(rec, 4, NewInteger(0));
        AddIMParticle(rec);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: too many im particles, output incorrect...\n");
    std::string out;
    EXPECT_EQ(call("AuxPrt(0, 8, 0).", &out), 0);
    EXPECT_EQ(out, "Error: no free name for an im particle: all 3844 generated names are taken.\n");
    EXPECT_EQ(ListLength(particles), 3844 + 6);
    EXPECT_FALSE(is_parameter(A("Maux")));
    Term v = vertex({"g", "g", "g", "g"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(mk_im_field(0, 0, 1, v), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: no free name for an im particle: all 3844 generated names are taken.\n");
    EXPECT_EQ(used_fields, 0);
    FreeAtomic(v);
}

// AuxPrt as the first use: a self-conjugate octet scalar of mass Maux,
// and Maux = 1 declared with the statement's comment; a second one does
// not touch Maux.
TEST_F(AuxFields, AuxPrtScalarOctet)
{
    std::string out;
    EXPECT_EQ(call("AuxPrt(0, 8, 0).", &out), A("~00"));
    EXPECT_EQ(out, "");
    EXPECT_EQ(record("~00"), "particle('~00', '~00', 'im particle', 0, Maux, _, '*', [color(c8, c8)])");
    EXPECT_EQ(text(GetAtomProperty(A("~00"), PROP_INDEX)), "[i(color(c8, c8), _)]");
    EXPECT_EQ(text(GetAtomProperty(A("~00"), A_COLOR)), "3/1");
    EXPECT_EQ(text(ListFirst(ListNthList(particles, ListLength(particles)))), record("~00"));
    Term maux = param_record(A("Maux"));
    ASSERT_NE(maux, 0);
    EXPECT_EQ(text(CompoundArg1(maux)), "1");
    EXPECT_EQ(text(CompoundArg2(maux)), "'mass of aux particles'");
    EXPECT_EQ(intr_param, 1);

    // Charged triplet with full and TeX names: the antiparticle gets the
    // barred TeX name; Maux is declared only once.
    EXPECT_EQ(call("AuxPrt(1, 3, 1, sq, 'S').", &out), A("~01"));
    EXPECT_EQ(out, "");
    EXPECT_EQ(record("~01"), "particle('~01', '~02', sq, 2, Maux, _, '*', [color(c3, c3b)])");
    EXPECT_EQ(text(GetAtomProperty(A("~02"), PROP_INDEX)), "[i(lorentz(2, 2), _), i(color(c3b, c3), _)]");
    EXPECT_EQ(text(GetAtomProperty(A("~01"), A_TEXNAME)), "S");
    EXPECT_EQ(text(GetAtomProperty(A("~02"), A_TEXNAME)), "'{\\bar{S}}'");
    EXPECT_EQ(text(GetAtomProperty(A("Maux"), PROP_TYPE)), "parameter");
    int nparams = ListLength(all_param_list());
    // A self-conjugate particle's TeX name ends up barred.
    EXPECT_EQ(call("AuxPrt(0, 0, 0, n, 'N').", &out), A("~03"));
    EXPECT_EQ(text(GetAtomProperty(A("~03"), A_TEXNAME)), "'{\\bar{N}}'");
    EXPECT_EQ(ListLength(all_param_list()), nparams);
    EXPECT_EQ(out, "");
}

// AuxPrt(2, 1, 1): a massless uncolored gauge vector pair; the result is
// its tensor object and Maux stays undeclared.
TEST_F(AuxFields, AuxPrtTensor)
{
    std::string out;
    EXPECT_EQ(call("AuxPrt(2, 1, 1).", &out), A("~00.t"));
    EXPECT_EQ(out, "");
    EXPECT_EQ(record("~00"), "particle('~00', '~01', 'im particle', 2, _, _, gauge, _)");
    EXPECT_NE(is_particle(A("~00.t"), nullptr), 0);
    EXPECT_NE(is_particle(A("~01.c"), nullptr), 0);
    EXPECT_EQ(GetAtomProperty(A("~00"), A_ANTI), A("~01"));
    EXPECT_FALSE(is_parameter(A("Maux")));
    EXPECT_EQ(intr_param, 0);
}

// Spin 3 is written as a vector of mass Maux: Maux must be declared, or
// the particle would carry an undeclared mass parameter.
TEST_F(AuxFields, AuxPrtSpinAboveTwoDeclaresMaux)
{
    std::string out;
    EXPECT_EQ(call("AuxPrt(3, 1, 0).", &out), A("~00.t"));
    EXPECT_EQ(record("~00"), "particle('~00', '~00', 'im particle', 2, Maux, _, gauge, _)");
    EXPECT_TRUE(is_parameter(A("Maux")));
}

// A malformed statement declares nothing and uses up no name.
TEST_F(AuxFields, AuxPrtBadArguments)
{
    const struct {
        const char* stmt;
        const char* shown;
    } cases[] = {
        {"AuxPrt(0, 8).", "AuxPrt(0, 8)"},
        {"AuxPrt(s, 8, 0).", "AuxPrt(s, 8, 0)"},
        {"AuxPrt(0, 8, 0.5).", "AuxPrt(0, 8, 0.5)"},
        {"AuxPrt(0, 8, 0, 1).", "AuxPrt(0, 8, 0, 1)"},
        {"AuxPrt(0, 8, 0, x, f(y)).", "AuxPrt(0, 8, 0, x, f(y))"},
        {"AuxPrt(0, 8, 0, x, y, z).", "AuxPrt(0, 8, 0, x, y, z)"},
        {"AuxPrt.", "AuxPrt"},
    };
    int nprt = ListLength(particles);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        std::string out;
        EXPECT_EQ(call(c.stmt, &out), 0);
        EXPECT_EQ(out, std::string("Error: AuxPrt: bad arguments ") + c.shown + "\n");
    }
    err_cnt = 0;
    EXPECT_EQ(ListLength(particles), nprt);
    EXPECT_FALSE(is_parameter(A("Maux")));
    EXPECT_EQ(call("AuxPrt(0, 0, 0)."), A("~00"));
}

// A neutral octet split of a vertex with the self-conjugate octet G and
// one Lorentz index borrows the name ~G; a second split finds ~G taken
// and borrows from g; a third falls back to generated names.
TEST_F(AuxFields, SplitBorrowsNamesOfTheVertex)
{
    Term v = vertex({"G", "G", "g", "g"});
    verb_imprt = 1;
    testing::internal::CaptureStdout();
    Term r = mk_im_field(3, 1, 0, v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Intermediate field ~G/~G for vertex (G, G, g, g).\n");
    verb_imprt = 0;
    EXPECT_EQ(text(r), "['~G', '~G']");
    FreeAtomic(r);
    EXPECT_EQ(record("~G"), "particle('~G', '~G', GGgg, 2, Maux, _, '*', [color(c8, c8)])");
    Term maux = param_record(A("Maux"));
    ASSERT_NE(maux, 0);
    EXPECT_EQ(text(CompoundArg2(maux)), "'mass of im particles'");

    // ~G is a particle now, and G is the antiname of a used field.
    r = mk_im_field(3, 1, 0, v);
    EXPECT_EQ(text(r), "['~g', '~g']");
    FreeAtomic(r);
    r = mk_im_field(3, 0, 0, v);
    EXPECT_EQ(text(r), "['~00', '~00']");
    FreeAtomic(r);
    EXPECT_EQ(record("~00"), "particle('~00', '~00', GGgg, 0, Maux, _, '*', [color(c8, c8)])");
    EXPECT_EQ(text(used_fields), "[GGgg-'~G'/'~G', GGgg-'~g'/'~g', GGgg-'~00'/'~00']");
    // Maux keeps the comment of the first declaration.
    EXPECT_EQ(ListLength(all_param_list()), 3);
    FreeAtomic(v);
}

// Which vertex particle a colored auxiliary may borrow its name from.
TEST_F(AuxFields, HintRules)
{
    const struct {
        int color, lorentz, charged;
        std::initializer_list<const char*> prtcs;
        const char* want;
    } cases[] = {
        // A charged triplet needs a non-self-conjugate triplet whose
        // partner comes later.
        {1, 0, 1, {"q", "Q", "d", "D"}, "~q/~Q"},
        {1, 0, 1, {"Q", "q", "d", "D"}, "~q/~Q"},  // the record's names, not the entry's
        {1, 0, 1, {"q", "d", "Q", "D"}, "~q/~Q"},
        {1, 0, 1, {"D", "q", "d", "Q"}, "~d/~D"},  // D's partner d comes later too, D first
        {1, 0, 1, {"d", "D", "phi", "phi"}, "~d/~D"},
        {1, 0, 1, {"Q", "d", "D", "q"}, "~q/~Q"},
        {1, 0, 1, {"g", "g", "phi", "phi"}, "-"},  // octets never give triplet names
        {1, 0, 0, {"q", "Q", "d", "D"}, "-"},      // neutral needs a self-conjugate one
        {3, 0, 0, {"q", "Q", "g", "g"}, "~g/~g"},
        {3, 0, 1, {"g", "g", "G", "G"}, "-"},      // charged: g is its own partner
        {1, 1, 1, {"u", "U", "q", "Q"}, "~u/~U"},  // spinors qualify as well
        {3, 2, 0, {"q", "Q", "G", "G"}, "G/G"},    // a tensor borrows the particle itself
        // Only a vector has a tensor object to lend: g.t would name nothing.
        {3, 2, 0, {"g", "g", "G", "G"}, "G/G"},
        {3, 2, 0, {"g", "g", "phi", "phi"}, "-"},
        {1, 0, 1, {"phi", "phi", "a", "c"}, "-"},  // uncolored and non-particles
    };
    for (const auto& c : cases) {
        Term v = vertex(c.prtcs);
        SCOPED_TRACE(text(v));
        Term n = 0, an = 0;
        bool found = check_hint(c.color, c.lorentz, c.charged, v, &n, &an);
        EXPECT_EQ(found ? std::string(AtomValue(n)) + "/" + AtomValue(an) : "-", c.want);
        FreeAtomic(v);
    }
}

// Names that begin with "~", hints already taken, and partners of used
// auxiliaries are not borrowed.
TEST_F(AuxFields, HintRefusals)
{
    run("scalar '~s'/'~s':(color c8), '~d'/'~D':(color c3).");
    run("vector w/W:(wq, color c3).");
    Term n = 0, an = 0;
    Term v = vertex({"~s", "~s", "d", "D"});
    EXPECT_FALSE(check_hint(3, 0, 0, v, &n, &an));  // ~s begins with ~
    EXPECT_FALSE(check_hint(1, 1, 1, v, &n, &an));  // ~d is a particle
    EXPECT_FALSE(check_hint(1, 2, 1, v, &n, &an));  // the scalar d has no tensor object
    FreeAtomic(v);

    v = vertex({"q", "Q", "d", "D", "w", "W"});
    Term r = mk_im_field(1, 0, 1, v);
    EXPECT_EQ(text(r), "['~Q', '~q']");
    FreeAtomic(r);
    EXPECT_EQ(record("~q"), "particle('~q', '~Q', qQdD, 0, Maux, _, '*', [color(c3, c3b)])");
    // ~q and ~d are particles now: w is next.
    ASSERT_TRUE(check_hint(1, 0, 1, v, &n, &an));
    EXPECT_EQ(n, A("~w"));
    // A borrowed tensor is w's own, not registered again.
    int nprt = ListLength(particles);
    r = mk_im_field(1, 2, 1, v);
    EXPECT_EQ(text(r), "['W.t', 'w.t']");
    FreeAtomic(r);
    EXPECT_EQ(ListLength(particles), nprt);
    // W is the antiname of a used field: neither w nor W lends again.
    EXPECT_FALSE(check_hint(1, 2, 1, v, &n, &an));
    EXPECT_FALSE(check_hint(1, 0, 1, v, &n, &an));
    FreeAtomic(v);
}

// Colorless auxiliaries always get generated names: two for a charged
// split; a tensor is a massless gauge vector and Maux is left alone.
TEST_F(AuxFields, SplitWithGeneratedNames)
{
    int nprt = ListLength(particles);
    Term v = vertex({"u", "U", "d", "D", "phi"});
    Term r = mk_im_field(0, 2, 1, v);
    EXPECT_EQ(text(r), "['~01.t', '~00.t']");
    FreeAtomic(r);
    EXPECT_EQ(record("~00"), "particle('~00', '~01', uUdD, 2, _, _, gauge, _)");
    EXPECT_NE(is_particle(A("~01.t"), nullptr), 0);
    EXPECT_FALSE(is_parameter(A("Maux")));
    // The key holds the first four particles only.
    EXPECT_EQ(text(used_fields), "[uUdD-'~00'/'~01']");
    r = mk_im_field(0, 0, 0, v);
    EXPECT_EQ(text(r), "['~02', '~02']");
    FreeAtomic(r);
    EXPECT_EQ(record("~02"), "particle('~02', '~02', uUdD, 0, Maux, _, '*', _)");
    EXPECT_TRUE(is_parameter(A("Maux")));
    EXPECT_EQ(ListLength(particles), nprt + 2);
    FreeAtomic(v);
}

// The colour splitting of the expansion makes its auxiliaries through
// AuxPrt: a neutral octet for a square of two-colour lets, a charged
// triplet pair for dfdfc.
TEST_F(AuxFields, ColourSplittingUsesAuxPrt)
{
    run("let X1 = Q*lambda*q.");
    opSplitCol1 = 1;
    Term b = 0;
    Term m = ExprTo11(ReadTermM("X1*X1."), &b);
    EXPECT_EQ(renumber(text(Alg1ToExpr(MakeCompound2(A_ALG1, m, 0)))), "'~00'^L1*X1^L1*Maux*Sqrt2");
    EXPECT_EQ(record("~00"), "particle('~00', '~00', 'im particle', 0, Maux, _, '*', [color(c8, c8)])");
    EXPECT_EQ(text(CompoundArg2(param_record(A("Maux")))), "'mass of aux particles'");

    run("keep_lets W.");
    run("let W = c*Q*q*phi + a*phi*phi.");
    opSplitCol1 = 2;
    m = ExprTo11(ReadTermM("dfdfc(W, q)."), &b);
    ASSERT_NE(m, 0);
    EXPECT_EQ(renumber(text(Alg1ToExpr(MakeCompound2(A_ALG1, m, 0)))),
              "c*Q^L1*phi*delta^L1^L2*'~01'^L2*Maux+c*q^L3*phi*delta^L3^L4*'~02'^L4*Maux");
    EXPECT_EQ(record("~01"), "particle('~01', '~02', 'im particle', 0, Maux, _, '*', [color(c3, c3b)])");
    EXPECT_EQ(used_fields, 0);
}

}  // namespace
