// The FeynArts writer: coupling expressions, generic Lorentz structures,
// the vertex adjustments, the Fortran continuation lines, and whole runs
// whose files are checked for their shape and compiled with gfortran.
// Every expected coupling is worked out by hand from the Lagrangian.
#include "writers/writers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "../support/program.h"
#include "../support/statements.h"
#include "../support/vertices.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"
#include "../support/files.h"

namespace {

// ---- terms -------------------------------------------------------------------------

Term List(std::initializer_list<Term> v)
{
    Term l = 0;
    for (Term x : v)
        l = AppendLast(l, x);
    return l;
}

Term Sp(Term name, std::initializer_list<int> idx) { return MakeCompound2(OPR_SPECIAL, name, IntList(idx)); }
Term Frac(int n, int d) { return MakeCompound2(OPR_DIV, NewInteger(n), NewInteger(d)); }

// A monomial with a bare Integer factor, as with the common factor out.
Term Mono(int num, const std::string& params, Term structs = 0)
{
    return MakeCompound3(A_MTERM, NewInteger(num), Params(params), structs);
}

Term Prt(const char* name, Term kind, std::initializer_list<int> idx)
{
    return MakeCompound2(OPR_DIV, A(name), MakeCompound1(kind, IntList(idx)));
}

Term Vertex(Term particles, std::vector<Term> monomials, Term cf = 0, Term cp = 0)
{
    Term ml = 0;
    for (Term m : monomials)
        ml = AppendLast(ml, m);
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, particles);
    SetCompoundArg(v, 2, cf);
    SetCompoundArg(v, 3, cp);
    SetCompoundArg(v, 5, ml);
    return v;
}

std::string Text(Term t)
{
    int saved = NoQuotes;
    NoQuotes = 1;
    std::string s = sWriteTermString(t);
    NoQuotes = saved;
    return s;
}

// What a writer puts into a file, as a string.
template <class Body>
std::string Written(Body body)
{
    char* buf = nullptr;
    std::size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    body(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

std::string Expr(Term factor, Term params, Term structs, Term particles = 0)
{
    std::string s = Written([&](FILE* f) { wrt_expr(f, factor, params, structs, particles); });
    FreeAtomic(factor);
    FreeAtomic(params);
    FreeAtomic(structs);
    FreeAtomic(particles);
    return s;
}

// Brackets of a Mathematica text balance, outside strings and comments.
bool Balanced(const std::string& s)
{
    std::string stack;
    bool str = false;
    int comment = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        char c = s[k];
        if (str) {
            str = c != '"';
            continue;
        }
        if (c == '(' && k + 1 < s.size() && s[k + 1] == '*') {
            ++comment;
            ++k;
            continue;
        }
        if (comment) {
            if (c == '*' && k + 1 < s.size() && s[k + 1] == ')') {
                --comment;
                ++k;
            }
            continue;
        }
        if (c == '"')
            str = true;
        else if (c == '(' || c == '[' || c == '{')
            stack += c;
        else if (c == ')' || c == ']' || c == '}') {
            char open = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (stack.empty() || stack.back() != open)
                return false;
            stack.pop_back();
        }
    }
    return stack.empty() && !str && !comment;
}

class FeynArts : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        FAOutput = 1;
        opSplitCol1 = 0;
        opSplitCol2 = 0;
        char tmpl[] = "/tmp/morvex_fa_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        OutputDirectory = dir;
        setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Runs the statements, then the FeynArts output step; what it printed.
    std::string Run(const std::string& stmts, int model = 1)
    {
        std::string out = run_statements(stmts);
        testing::internal::CaptureStdout();
        FAWriteLagr(model, wrt_sort_vertices(table_vert_list(), true));
        std::fflush(stdout);
        return out + testing::internal::GetCapturedStdout();
    }
    std::string File(const std::string& name) { return read_file(dir + "/" + name); }
    std::string dir;
};

const char* kQedDecl =
    "parameter EE = 0.31333, Me = 0.000511. "
    "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). "
    "special moment:(vector). let deriv^mu = -i*moment^mu. "
    "spinor e:(electron, mass Me), n:(neutrino). vector A/A:(photon, gauge). "
    "scalar h/h:(higgs, mass MH = 125). ";

const char* kQcdDecl =
    "parameter GG = 1.2. group color:SU(3). repres color:(c3/c3b, c8). "
    "special gamma:(spinor, cspinor, vector). special moment:(vector). "
    "special lambda:(color c3, color c3b, color c8), f_SU3:(color c8, color c8, color c8), "
    "d_SU3:(color c8, color c8, color c8). "
    "let deriv^mu = -i*moment^mu. spinor u:(up, color c3), d:(down, color c3). "
    "vector G/G:(gluon, color c8, gauge). ";

// ---- coupling expressions ------------------------------------------------------------

TEST_F(FeynArts, CouplingFactorsAndParameters)
{
    const struct {
        Term factor;
        const char* params;
        const char* text;
    } cases[] = {
        // A bare 1 with nothing else is written; with parameters it is not.
        {NewInteger(1), "", "1 "},
        {NewInteger(1), "EE", "EE "},
        // -1 before a parameter of positive power is a bare minus.
        {NewInteger(-1), "EE", "- EE "},
        // Before a denominator the minus keeps its 1, and an empty
        // expression gets a 1 to divide.
        {NewInteger(-1), "x^-1", "-1 / x "},
        {NewInteger(1), "x^-1", "1 / x "},
        {NewInteger(3), "a^2 b^-1", "3 a^2 / b "},
        {NewInteger(-1), "", "-1 "},
        // A common factor (a fraction) multiplies the rows that follow.
        {Frac(1, 2), "EE", "1/2 EE *"},
        {Frac(-1, 1), "i EE", "- I EE *"},
        {Frac(-2, 3), "", "-2/3 *"},
        // 1/1 with nothing writes nothing, so no "*" either.
        {Frac(1, 1), "", ""},
        // Past column 75 a product continues on the next line.
        {NewInteger(1), "AAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBBBBBB CCCCCCCCCCCCCCCCCCCC DDDDDDDDDDDDDDDDDDDD",
         "AAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBBBBBB CCCCCCCCCCCCCCCCCCCC *\n\t\tDDDDDDDDDDDDDDDDDDDD "},
        {NewInteger(1), "AAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBBBBBB CCCCCCCCCCCCCCCCCCCC DDDDDDDDDDDDDDDDDDDD^-1",
         "AAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBBBBBB CCCCCCCCCCCCCCCCCCCC / \n\t\tDDDDDDDDDDDDDDDDDDDD "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Expr(c.factor, Params(c.params), 0), c.text);
    }
}

TEST_F(FeynArts, ColourObjectsAndMatrices)
{
    run_statements(kQcdDecl);
    auto qqg = [] {
        return List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("G", OPR_VECTOR, {5, 6})});
    };
    auto qqgg = [] {
        return List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("G", OPR_VECTOR, {5, 6}),
                      Prt("G", OPR_VECTOR, {7, 8})});
    };
    auto gggg = [] {
        return List({Prt("G", OPR_VECTOR, {1, 2}), Prt("G", OPR_VECTOR, {3, 4}), Prt("G", OPR_VECTOR, {5, 6}),
                     Prt("G", OPR_VECTOR, {7, 8})});
    };
    auto qqqq = [] {
        return List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("D", OPR_SPINOR, {5, 6}),
                     Prt("d", OPR_SPINOR, {7, 8})});
    };
    Term lam = ColorLambda, f = ColorF, d = ColorD;
    ASSERT_TRUE(lam && f && d);
    // The colour slot of a spinor or vector is its second index.
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(lam, {2, 4, 6})}), qqg()), "SUNT[c3, c1, c2] ");
    // (T^a T^b)_ik through the summed index 9.
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(lam, {2, 9, 6}), Sp(lam, {9, 4, 8})}), qqgg()),
              "SUNT[c3, c4, c1, c2] ");
    // sum_a T^a_ij T^a_kl.
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(lam, {2, 4, 9}), Sp(lam, {6, 8, 9})}), qqqq()),
              "SUNTSum[c3, c4, c1, c2] ");
    // f^{abe} f^{cde} and d^{abe} f^{cde}, d^{abe} d^{cde}.
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(f, {2, 4, 9}), Sp(f, {6, 8, 9})}), gggg()), "SUNF[c1, c2, c3, c4] ");
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(d, {2, 4, 9}), Sp(f, {6, 8, 9})}), gggg()), "SUNDF[c1, c2, c3, c4] ");
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(d, {2, 4, 9}), Sp(d, {6, 8, 9})}), gggg()), "SUND[c1, c2, c3, c4] ");
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(f, {2, 4, 6})}), qqg()), "SUNF[c1, c2, c3] ");
    // A colour delta between the quarks.
    EXPECT_EQ(Expr(NewInteger(-1), 0, List({Sp(A_DELTA, {2, 4})}), qqg()), "- IndexDelta[c1, c2] ");

    // A summed index without its partner is reported, and the three-index
    // object written all the same.
    testing::internal::CaptureStdout();
    std::string t = Expr(NewInteger(1), 0, List({Sp(lam, {2, 9, 6})}), qqg());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(U, u, G)special(lambda, [2, 9, 6]): color structure error\n");
    EXPECT_EQ(t, "SUNT[c3, c1, c0] ");
    testing::internal::CaptureStdout();
    Expr(NewInteger(1), 0, List({Sp(f, {2, 4, 9})}), gggg());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(G, G, G, G)special(f_SU3, [2, 4, 9]): color structure error(3)\n");

    // A structure of any other kind is reported and written as it is.
    testing::internal::CaptureStdout();
    t = Expr(NewInteger(1), 0, List({Mom(1, 5)}), qqg());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error wrtfausmoment(1, [5])\n");
    EXPECT_EQ(t, "moment(1, [5]) ");
}

TEST_F(FeynArts, CouplingMatricesOfClassParticles)
{
    run_statements("spinor e1:(electron), e2:(muon). class lep = [e1, e2].");
    // Class particles carry the generation as their last index.
    Term prt = List({Prt("Lep", OPR_SPINOR, {1, 2}), Prt("lep", OPR_SPINOR, {3, 4})});
    Term m = NewAtom("MTR007", 0);
    EXPECT_EQ(Expr(Frac(1, 1), Params("g"), List({MakeCompound2(OPR_PARAMETER, m, IntList({2, 4}))}), CopyTerm(prt)),
              "g MTR007[t1, t2] *");
    EXPECT_EQ(Expr(NewInteger(1), 0, List({MakeCompound2(OPR_PARAMETER, A_DELTA, IntList({2, 4}))}), CopyTerm(prt)),
              "IndexDelta[t1, t2] ");
    EXPECT_EQ(Expr(NewInteger(1), 0, List({Sp(A_DELTA, {2, 4})}), prt), "IndexDelta[t1, t2] ");
}

// ---- generic Lorentz structures ---------------------------------------------------------

TEST_F(FeynArts, GenericLorentzStructures)
{
    run_statements(kQedDecl);
    auto ffv = [] { return List({Prt("E", OPR_SPINOR, {1}), Prt("e", OPR_SPINOR, {2}), Prt("A", OPR_VECTOR, {3})}); };
    auto vvv = [] { return List({Prt("A", OPR_VECTOR, {1}), Prt("A", OPR_VECTOR, {2}), Prt("A", OPR_VECTOR, {3})}); };
    auto ss = [] { return List({Prt("h", OPR_SCALAR, {}), Prt("h", OPR_SCALAR, {})}); };
    const struct {
        Term particles;
        Term structs;
        const char* generic;
    } cases[] = {
        // The chain from E's spinor index 1 to e's index 2 through 4.
        {ffv(), List({Sp(A_GAMMA, {1, 4, 3}), Sp(A_GAMMAP, {4, 2})}), "_+[gamma(li3), (1+gamma5)/2]"},
        // A gamma contracted with a momentum is a slash.
        {ffv(), List({Mom(2, 5), Sp(A_GAMMA, {1, 4, 5}), Sp(A_GAMMAM, {4, 2})}), "_+[gamma(mom2), (1-gamma5)/2]"},
        // A spinor identity joining the two fermions adds nothing.
        {ffv(), List({Mom(1, 3), Sp(A_DELTA, {1, 2})}), "[delta(li3, mom1)]+ _"},
        // Deltas between Lorentz indices first, then the momenta.
        {vvv(), List({Mom(1, 3), Sp(A_DELTA, {1, 2})}), "[delta(li1, li2), delta(li3, mom1)]+ _"},
        // Two momenta contracted: the smaller particle first.
        {ss(), List({Mom(2, 1), Mom(1, 1)}), "[delta(mom1, mom2)]+ _"},
        {ss(), 0, "_+ _"},
    };
    for (const auto& c : cases) {
        Term m = MakeCompound3(A_MTERM, NewInteger(1), 0, c.structs);
        Term g = conv_lor(c.particles, m, 0);
        EXPECT_EQ(Text(g), c.generic);
        FreeAtomic(g);
        FreeAtomic(m);
        FreeAtomic(c.particles);
    }
}

TEST_F(FeynArts, ConsumedStructuresLeaveTheMonomial)
{
    run_statements(kQcdDecl);
    Term prt = List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("G", OPR_VECTOR, {5, 6})});
    Term m = MakeCompound3(A_MTERM, NewInteger(1), 0,
                           List({Sp(A_GAMMA, {1, 7, 5}), Sp(A_GAMMAM, {7, 3}), Sp(ColorLambda, {2, 4, 6})}));
    Term g = conv_lor(prt, m, 1);
    EXPECT_EQ(Text(g), "_+[gamma(li3), (1-gamma5)/2]");
    // Only the colour is left for the coupling.
    EXPECT_EQ(Text(a2m_structs(m)), "[special(lambda, [2, 4, 6])]");
    FreeAtomic(g);

    // A gamma index that is neither a leg's nor a momentum's.
    Term m2 = MakeCompound3(A_MTERM, NewInteger(1), 0, List({Sp(A_GAMMA, {1, 3, 9})}));
    testing::internal::CaptureStdout();
    FreeAtomic(conv_lor(prt, m2, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: (U, u, G)lost gamma index:mterm(1, _, [special(gamma, [1, 3, 9])])\n");
    FreeAtomic(m2);
    FreeAtomic(m);
    FreeAtomic(prt);
}

// ---- vertex adjustments -----------------------------------------------------------------

TEST_F(FeynArts, GhostVertexLosesTheVectorMomentum)
{
    run_statements("vector G/G:(gluon, gauge).");
    auto uuv = [] {
        return List({Prt("G.C", OPR_SCALAR, {1}), Prt("G.c", OPR_SCALAR, {2}), Prt("G", OPR_VECTOR, {3, 4})});
    };
    // 2 p3 = -2 p1 - 2 p2: written as -2 (p1 + p2).
    Term v = Vertex(uuv(), {Mono(1, "", List({Mom(3, 3)}))}, Frac(2, 1));
    alg2_fix_uuv(v);
    EXPECT_EQ(Text(v), "alg2([G.C/(scalar [1]), G.c/(scalar [2]), G/(vector [3, 4])], -2/1, _, _, "
                       "[mterm(1, _, [moment(1, [3])]), mterm(1, _, [moment(2, [3])])])");
    FreeAtomic(v);
    // c (p3 + p2) = -c p1: the p2 term cancels.
    v = Vertex(uuv(), {Mono(1, "", List({Mom(3, 3)})), Mono(1, "", List({Mom(2, 3)}))}, Frac(3, 1));
    alg2_fix_uuv(v);
    EXPECT_EQ(Text(v), "alg2([G.C/(scalar [1]), G.c/(scalar [2]), G/(vector [3, 4])], -3/1, _, _, "
                       "[mterm(1, _, [moment(1, [3])])])");
    FreeAtomic(v);
}

TEST_F(FeynArts, TwoFermionVertexMomentumByProjector)
{
    run_statements(kQedDecl);
    auto ff = [] { return List({Prt("E", OPR_SPINOR, {1}), Prt("e", OPR_SPINOR, {2})}); };
    // p1 with P+ and p2 with P- move to the other fermion (p1 = -p2);
    // the other two stay.
    Term v = Vertex(ff(), {Mono(1, "", List({Mom(1, 3), Sp(A_GAMMA, {1, 4, 3}), Sp(A_GAMMAP, {4, 2})})),
                           Mono(2, "", List({Mom(2, 3), Sp(A_GAMMA, {1, 4, 3}), Sp(A_GAMMAM, {4, 2})})),
                           Mono(3, "", List({Mom(2, 3), Sp(A_GAMMA, {1, 4, 3}), Sp(A_GAMMAP, {4, 2})})),
                           Mono(5, "", List({Mom(1, 3), Sp(A_GAMMA, {1, 4, 3}), Sp(A_GAMMAM, {4, 2})}))},
                      Frac(1, 1));
    alg2_fix_ff(v);
    std::string moms;
    for (Term l = a2_monomials(v); l; l = ListTail(l))
        moms += std::to_string(IntegerValue(a2m_factor(ListFirst(l)))) + ":" +
                Text(ListFirst(a2m_structs(ListFirst(l)))) + " ";
    EXPECT_EQ(moms, "-1:moment(2, [3]) -2:moment(1, [3]) 3:moment(2, [3]) 5:moment(1, [3]) ");
    FreeAtomic(v);
}

TEST_F(FeynArts, CountertermsOnlyWhereEveryFieldIsTransformed)
{
    run_statements(std::string(kQedDecl) + "infinitesimal dZe, dZA. transform e -> e + dZe/2*e, A -> A + dZA/2*A.");
    auto ct = [] { return std::vector<Term>{Mono(1, "EE"), Mono(1, "EE dZA")}; };
    // E has no transformation of its own: the counterterm goes.
    Term v = Vertex(List({Prt("E", OPR_SPINOR, {1}), Prt("e", OPR_SPINOR, {2}), Prt("A", OPR_VECTOR, {3})}), ct());
    alg2_red_rc(v);
    EXPECT_EQ(ListLength(a2_monomials(v)), 1);
    FreeAtomic(v);
    // The conjugate spinor e.c stands for e.
    v = Vertex(List({Prt("e.c", OPR_SPINOR, {1}), Prt("e", OPR_SPINOR, {2}), Prt("A", OPR_VECTOR, {3})}), ct());
    alg2_red_rc(v);
    EXPECT_EQ(ListLength(a2_monomials(v)), 2);
    FreeAtomic(v);
}

TEST_F(FeynArts, NoColoursRemovesColourDeltas)
{
    run_statements(kQcdDecl + std::string("scalar h/h:(higgs)."));
    // Two coloured particles: the delta on the first one's colour index goes.
    Term v = Vertex(List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("h", OPR_SCALAR, {})}),
                    {Mono(1, "", List({Sp(A_DELTA, {1, 3}), Sp(A_DELTA, {2, 4})}))});
    alg2_rem_col(v);
    EXPECT_EQ(Text(a2m_structs(ListFirst(a2_monomials(v)))), "[special(delta, [1, 3])]");
    FreeAtomic(v);
    // Three: nothing can be written.
    v = Vertex(List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("G", OPR_VECTOR, {5, 6})}),
               {Mono(1, "", List({Sp(ColorLambda, {2, 4, 6})}))});
    alg2_rem_col(v);
    EXPECT_EQ(a2_monomials(v), 0);
    FreeAtomic(v);
    testing::internal::CaptureStdout();
    v = Vertex(List({Prt("G", OPR_VECTOR, {1, 2}), Prt("h", OPR_SCALAR, {})}), {Mono(1, "")});
    alg2_rem_col(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error colremcol01\n");
    FreeAtomic(v);
}

TEST_F(FeynArts, TimesIWithoutColourSigns)
{
    run_statements(kQcdDecl);
    // FeynArts colour objects are explicit: three coloured particles get
    // the same plain i as any other vertex.
    auto qqg = [] {
        return List({Prt("U", OPR_SPINOR, {1, 2}), Prt("u", OPR_SPINOR, {3, 4}), Prt("G", OPR_VECTOR, {5, 6})});
    };
    Term v = Vertex(qqg(), {Mono(1, "")}, Frac(2, 1), Params("GG"));
    fa_mult_i(v);
    EXPECT_EQ(Text(CompoundArgN(v, 2)) + " " + Text(CompoundArgN(v, 3)), "2/1 [i**1, GG**1]");
    fa_mult_i(v);
    EXPECT_EQ(Text(CompoundArgN(v, 2)) + " " + Text(CompoundArgN(v, 3)), "-2/1 [GG**1]");
    FreeAtomic(v);
}

// ---- Fortran continuation lines ---------------------------------------------------------

TEST(FortranLines, CutNearColumn55)
{
    const struct {
        int col;
        std::string text, written;
    } cases[] = {
        {10, "a+b", "a+b\n"},
        // Column 55 falls inside EEEEEEEEEE: the cut follows that name.
        {10, "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+EEEEEEEEEE+FFFFFFFFFF",
         "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+EEEEEEEEEE\n     &      +FFFFFFFFFF\n"},
        // It falls on "+": the cut follows the next name.
        {12, "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+EEEEEEEEEE+FFFFFFFFFF",
         "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+EEEEEEEEEE\n     &      +FFFFFFFFFF\n"},
        // Up to column 60 the line stays whole.
        {10, "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+EEEEEEE",
         "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+EEEEEEE\n"},
        // A function name keeps its bracket and first argument.
        {10, "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+sqrt(MW**2-MZ**2)",
         "AAAAAAAAAA+BBBBBBBBBB+CCCCCCCCCC+DDDDDDDDDD+sqrt(MW\n     &      **2-MZ**2)\n"},
        // Past column 72 text would be lost: the cut moves back.
        {10, std::string(70, 'A') + "+B", std::string(62, 'A') + "\n     &      AAAAAAAA+B\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Written([&](FILE* f) { fa_write_cut(f, c.col, c.text); }), c.written);
    }
}

// ---- whole runs ---------------------------------------------------------------------------

TEST_F(FeynArts, FilesAndMessages)
{
    std::string out = Run(std::string(kQedDecl) + "lterm -EE*E*gamma*A*e.", 7);
    EXPECT_EQ(out, "Writing " + dir + "/model7.mod...\nWriting model7.h, mdl_ini7.F...\nWriting " + dir +
                       "/model7.gen...\n");
    for (const char* f : {"model7.mod", "model7.gen", "model7.h", "mdl_ini7.F"}) {
        struct stat st;
        EXPECT_EQ(stat((dir + "/" + f).c_str(), &st), 0) << f;
    }
    std::string mod = File("model7.mod");
    const std::string head = "(*\n\tMorvex output produced at Sun Sep  9 01:46:40 2001\n";
    EXPECT_EQ(mod.substr(0, head.size()), head);
    EXPECT_TRUE(Balanced(mod));
    EXPECT_TRUE(Balanced(File("model7.gen")));
    // -EE E gamma A e: i times -EE, both chiralities.
    EXPECT_NE(mod.find("   C[ -F[1], F[1], V[1] ] == - I EE *\n{ \n { 1 },\n { 1 } \n}\n}\n"), std::string::npos);
}

// -eval-vrt: a coefficient that is not a finite number (a parameter of
// value 0 in a denominator) is an error naming the parameter and is
// written 0, never nan.
TEST_F(FeynArts, NonFiniteEvaluatedCoefficientsAreErrors)
{
    EvalVrt = 1;
    std::string out = Run("parameter y = 2, z = 0. scalar h/h:(higgs, mass MH = 125). lterm y/z*h**3.");
    EXPECT_NE(out.find("Error: a coefficient of vertex (h, h, h) is not finite: parameter 'z' = 0 stands in a "
                       "denominator; it is written 0.\n"),
              std::string::npos)
        << out;
    std::string mod = File("model1.mod");
    EXPECT_NE(mod.find("{ 0 }"), std::string::npos) << mod;
    EXPECT_EQ(mod.find("nan"), std::string::npos) << mod;
    EXPECT_EQ(mod.find("inf"), std::string::npos) << mod;
}

// Fortran takes Ms and MS for one name: model.h would declare it twice.
TEST_F(FeynArts, NamesThatDifferOnlyInCaseAreNamed)
{
    std::string out = Run("parameter Ms = 0.093, MS = 50, ms2 = 1. scalar h/h:(higgs, mass MH = 125). "
                          "lterm Ms*MS*ms2*h**3.");
    EXPECT_NE(out.find("Warning: FeynArts output: parameters Ms and MS are one name in Fortran, which does not "
                       "tell upper from lower case; mdl_ini.F will not compile.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("ms2 are one name"), std::string::npos) << out;
}

TEST_F(FeynArts, UnwritableDirectoryStopsTheOutput)
{
    OutputDirectory = dir + "/missing";
    std::string out = Run(std::string(kQedDecl) + "lterm -EE*E*gamma*A*e.");
    EXPECT_EQ(out, "Can not open file '" + dir + "/missing/model1.mod' for writing.\nNo such file or directory\n");
}

TEST_F(FeynArts, SharedGenericCouplingAndEmptyRows)
{
    // Both vertices are F-F-V: one generic coupling with the two
    // projector structures; the neutrino couples only through P-.
    Run(std::string(kQedDecl) + "lterm -EE*E*gamma*A*e. lterm EE*N*gamma*A*(1-gamma5)/2*n.");
    std::string mod = File("model1.mod"), gen = File("model1.gen");
    EXPECT_NE(mod.find("C[ -F[2], F[2], V[1] ] == I EE *\n{ \n { 0 },\n { 1 } \n}"), std::string::npos);
    std::size_t first = gen.find("(* F-F-V *)");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(gen.find("(* F-F-V *)", first + 1), std::string::npos);
    EXPECT_NE(gen.find("{ NonCommutative[DiracMatrix[li3], ChiralityProjector[+1]],\n"
                       "      NonCommutative[DiracMatrix[li3], ChiralityProjector[-1]] }"),
              std::string::npos);
}

// Counts the rows of every coupling in modelN.mod and the structures of
// every generic coupling in modelN.gen: they must agree kind by kind.
TEST_F(FeynArts, RowsMatchGenericStructures)
{
    Run(std::string(kQcdDecl) +
        "let F^mu^nu^a = deriv^mu*G^nu^a - deriv^nu*G^mu^a + GG*f_SU3^a^b^c*G^mu^b*G^nu^c. "
        "lterm -F^mu^nu^a*F^mu^nu^a/4. lterm GG*U*gamma*lambda*G*u. "
        "lterm GG*f_SU3^a^b^c*deriv^mu*'G.C'^a*G^mu^b*'G.c'^c.");
    std::string mod = File("model1.mod"), gen = File("model1.gen");
    EXPECT_TRUE(Balanced(mod));
    EXPECT_TRUE(Balanced(gen));
    // Kind letters of a coupling from its C[...] line, rows until "\n}".
    std::map<std::string, int> rows;
    for (std::size_t p = mod.find("   C[ "); p != std::string::npos; p = mod.find("   C[ ", p + 1)) {
        std::string line = mod.substr(p, mod.find(" ] == ", p) - p), kinds;
        for (std::size_t k = 0; k + 1 < line.size(); ++k)
            if ((line[k] == 'S' || line[k] == 'F' || line[k] == 'V' || line[k] == 'U') && line[k + 1] == '[')
                kinds += kinds.empty() ? std::string(1, line[k]) : std::string("-") + line[k];
        std::size_t body = mod.find("{ \n", p), end = mod.find("\n}", body);
        int n = 0;
        for (std::size_t q = body; q < end; q = mod.find('\n', q + 1))
            if (mod.compare(q + 1, 2, " {") == 0)
                ++n;
        rows[kinds] = n;
    }
    EXPECT_EQ(rows.size(), 4u);
    for (const auto& [kinds, n] : rows) {
        std::size_t p = gen.find("(* " + kinds + " *)");
        ASSERT_NE(p, std::string::npos) << kinds;
        std::size_t open = gen.find(".\n    {", p), close = gen.find(" }", open);
        int structs = 1;
        for (std::size_t q = gen.find(",\n     ", open); q < close; q = gen.find(",\n     ", q + 1))
            ++structs;
        EXPECT_EQ(structs, n) << kinds;
    }
    EXPECT_EQ(rows["V-V-V"], 6);
    EXPECT_EQ(rows["V-V-V-V"], 3);
}

TEST_F(FeynArts, NoColours)
{
    NoColors = 1;
    Run(std::string(kQcdDecl) + "scalar h/h:(higgs). lterm GG*U*gamma*lambda*G*u. lterm GG*h*U*u.");
    std::string mod = File("model1.mod");
    EXPECT_EQ(mod.find("Index[Colour] ] = NoUnfold"), std::string::npos);
    EXPECT_EQ(mod.find("Indices -> {Index"), std::string::npos);
    EXPECT_NE(mod.find("\tIndices -> {},\n\tMatrixTraceFactor -> 3,\n"), std::string::npos);
    EXPECT_NE(mod.find("\tIndices -> {},\n\tMatrixTraceFactor -> 8,\n"), std::string::npos);
    // The three-coloured vertex is gone; U u h keeps no colour delta.
    EXPECT_EQ(mod.find("C[ -F[1], F[1], V[1"), std::string::npos);
    EXPECT_NE(mod.find("C[ -F[1], F[1], S[1] ] == I GG *\n{ \n { 1 } \n}"), std::string::npos);
}

TEST_F(FeynArts, ColourIndexOfEveryColouredParticle)
{
    // A particle declared as an antitriplet runs over Colour like a
    // triplet; only octets run over Gluon.
    Run(std::string(kQcdDecl) + "spinor x:(exotic, color c3b). scalar so/so:(octet, color c8).");
    std::string mod = File("model1.mod");
    EXPECT_NE(mod.find("(* exotic *)\n\tSelfConjugate -> False,\n\tIndices -> {Index[Colour]},\n"), std::string::npos);
    EXPECT_NE(mod.find("(* octet *)\n\tSelfConjugate -> True,\n\tIndices -> {Index[Gluon]},\n"), std::string::npos);
    EXPECT_NE(mod.find("(* gluon *)\n\tSelfConjugate -> True,\n\tIndices -> {Index[Gluon]},\n"), std::string::npos);
}

TEST_F(FeynArts, MoreThanFourParticles)
{
    // The last vertex is not written, and the list still closes cleanly.
    std::string out = Run("parameter lam = 0.1. scalar h/h:(higgs). lterm lam*h**3 + lam*h**5.");
    EXPECT_NE(out.find("Vertex (h, h, h, h, h) with more than 4 particles.\n"), std::string::npos);
    std::string mod = File("model1.mod");
    // 3! identical scalars: 6 lam, times i.
    EXPECT_NE(mod.find("C[ S[1], S[1], S[1] ] == 6 I lam *\n{ \n { 1 } \n}\n}\n\n"), std::string::npos);
    EXPECT_TRUE(Balanced(mod));
}

TEST_F(FeynArts, CountertermColumnsByOrder)
{
    // dZ of order 1 goes into the second column, dY of order 2 and dZ^2
    // into the third.
    Run("option InfiOrder = 2. parameter g = 0.5. scalar h/h:(higgs). "
        "infinitesimal dZ, dY**2. transform h -> h + dZ/2*h + dY/2*h. "
        "lterm g*h**3.");
    std::string mod = File("model1.mod");
    // g h^3 (1 + dZ/2 + dY/2)^3 up to order 2: 1 + 3/2 dZ + 3/2 dY +
    // 3/4 dZ^2; times 3! and i: i g (6, 9 dZ, 9 dY + 9/2 dZ^2), that is
    // 3/2 i g (4, 6 dZ, 6 dY + 3 dZ^2).
    EXPECT_NE(mod.find("C[ S[1], S[1], S[1] ] == 3/2 I g *\n{ \n { 4 , 6 dZ , 6 dY + 3 dZ^2 } \n}"),
              std::string::npos)
        << mod;
    EXPECT_NE(mod.find("RenConst[ dZ ] := -ReTilde[DSelfEnergy[prt[\"h\"] -> prt[\"h\"], 0]]\n"), std::string::npos);
}

TEST_F(FeynArts, IncludesAndGenericLines)
{
    std::string out = run_statements("fainclude('extra.F', 'more.F'). fainclude(x+y, 'never.F'). "
                                     "fa_gencpl([scalar, scalar] - [0 + [gamma5]]). fa_gencpl(oops). "
                                     "option FAGenStart = ['(* start *)', 0], FAGenEnd = ['(* end *)'].");
    EXPECT_EQ(out, "Error: fainclude: x+yis not a string (use quotes).\n"
                   "Error: wrong argument in 'fa_gencpl' statement.\n");
    EXPECT_EQ(Run(std::string(kQedDecl) + "lterm -EE*E*gamma*A*e.").find("warn: gamma5\n") != std::string::npos, true);
    std::string ini = File("mdl_ini1.F");
    const std::string inc = "#include \"extra.F\"\n\n#include \"more.F\"\n\n";
    EXPECT_EQ(ini.substr(ini.size() - inc.size()), inc);
    EXPECT_EQ(ini.find("never.F"), std::string::npos);
    std::string gen = File("model1.gen");
    EXPECT_NE(gen.find("2001\n\tfrom the file ''\n*)\n\n(* start *)\n\n\n\t(* Generic"), std::string::npos) << gen;
    // The entry given by fa_gencpl comes first; its gamma5 is the
    // difference of the two projectors.
    EXPECT_LT(gen.find("(* S-S *)"), gen.find("(* F-F-V *)"));
    EXPECT_NE(gen.find("s2 S[j2]] .\n    { NonCommutative[(ChiralityProjector[+1]-ChiralityProjector[-1])] },"),
              std::string::npos);
    const std::string tail = "\n}\n\n(* end *)\n";
    EXPECT_EQ(gen.substr(gen.size() - tail.size()), tail);
}

TEST_F(FeynArts, MissingNumbersAndLetters)
{
    // A tensor gets no entry in the classes description: no number and no
    // kind letter.
    std::string out = Run("parameter k = 1. special moment:(vector). let deriv^mu = -i*moment^mu. "
                          "scalar h/h:(higgs). tensor T/T:(graviton). lterm k*T^mu^nu*deriv^mu*h*deriv^nu*h.");
    EXPECT_NE(out.find("Internal error - miss no for T\n"), std::string::npos);
    EXPECT_NE(out.find("Internal error wrta01\n"), std::string::npos);
    EXPECT_NE(File("model1.mod").find("?[0]"), std::string::npos);
}

// ---- Fortran -----------------------------------------------------------------------------

bool have_gfortran() { return std::system("command -v gfortran >/dev/null 2>&1") == 0; }

TEST_F(FeynArts, FortranCompilesAndInitializes)
{
    if (!have_gfortran())
        GTEST_SKIP() << "gfortran not installed";
    Run("parameter pi = 3.14159265358979, EE = 0.31333, SW = 0.474, MZ = 91.1876, MH = 125, Mt = 173. "
        "parameter CW = sqrt(1-SW**2), MW = MZ*CW. "
        "parameter LongCombination = EE*EE/(4*pi*SW**2*CW**2) + MW**2*MZ**2/(MH**2+MW**2+MZ**2+Mt**2) "
        "+ fabs(SW-CW)*atan2(MW,MZ) + exp(-MH/MZ)*log(Mt/MW). "
        "special gamma:(spinor, cspinor, vector). "
        "spinor e1:(electron, mass Me = 0.000511), e2:(muon, mass Mm = 0.1057), e3:(tau, mass Mta = 1.777). "
        "scalar H/H:(higgs, mass MH). class lep = [e1, e2, e3]. "
        "lterm -EE/2/SW/MW*(Me*E1*e1 + Mm*E2*e2 + Mta*E3*e3)*H.");
    std::ofstream(dir + "/model.h") << File("model1.h");
    std::ofstream(dir + "/drv.F") << "      program drv\n"
                                     "      implicit none\n"
                                     "#include \"model.h\"\n"
                                     "      call ModelConstIni(*10)\n"
                                     " 10   continue\n"
                                     "      print '(4F14.8)', CW, LongCombination, MTR001(2,2), MTR001(1,2)\n"
                                     "      print '(3F14.8)', lepMass(1), lepMass(2), lepMass(3)\n"
                                     "      end\n";
    std::string cmd = "cd " + dir +
                      " && gfortran -c -ffixed-form -Werror=line-truncation mdl_ini1.F -o ini.o"
                      " && gfortran -c -ffixed-form -Werror=line-truncation drv.F -o drv.o"
                      " && gfortran ini.o drv.o -o drv && ./drv > out.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    double cw = std::sqrt(1 - 0.474 * 0.474), mz = 91.1876, mw = mz * cw, mh = 125, mt = 173, ee = 0.31333,
           sw = 0.474;
    double pi = 3.1415926535897932384626433832795029;
    double longc = ee * ee / (4 * pi * sw * sw * cw * cw) + mw * mw * mz * mz / (mh * mh + mw * mw + mz * mz + mt * mt) +
                   std::fabs(sw - cw) * std::atan2(mw, mz) + std::exp(-mh / mz) * std::log(mt / mw);
    std::istringstream in(File("out.txt"));
    double v[7];
    for (double& x : v)
        in >> x;
    EXPECT_NEAR(v[0], cw, 1e-7);
    EXPECT_NEAR(v[1], longc, 1e-6);
    // The Yukawa matrix holds the masses; its off-diagonal elements are 0.
    EXPECT_NEAR(v[2], 0.1057, 1e-8);
    EXPECT_EQ(v[3], 0.0);
    EXPECT_NEAR(v[4], 0.000511, 1e-8);
    EXPECT_NEAR(v[6], 1.777, 1e-8);
}

// The Standard Model's golden FeynArts files compile, and the class matrices
// hold what the Lagrangian gives: the Z couplings of the neutrinos and of the
// down-type quarks, the CKM matrix (unitary) and its conjugate for W-, the
// Yukawa matrix of the masses.
TEST_F(FeynArts, StandardModelGoldenFortranCompiles)
{
    if (!have_gfortran())
        GTEST_SKIP() << "gfortran not installed";
    std::string golden = std::string(MORVEX_SOURCE_DIR) + "/tests/golden/sm_feynarts/expected/";
    std::string cp = "cp " + golden + "model1.h " + dir + "/model.h && cp " + golden + "mdl_ini1.F " + dir;
    ASSERT_EQ(std::system(cp.c_str()), 0);
    std::ofstream(dir + "/drv.F") << "      program drv\n"
                                     "      implicit none\n"
                                     "#include \"model.h\"\n"
                                     "      integer a, b, k\n"
                                     "      double complex s\n"
                                     "      double precision dev, cnj\n"
                                     "      call ModelConstIni(*10)\n"
                                     " 10   continue\n"
                                     "      dev = 0D0\n"
                                     "      cnj = 0D0\n"
                                     "      do a = 1,3\n"
                                     "      do b = 1,3\n"
                                     "        s = 0D0\n"
                                     "        do k = 1,3\n"
                                     "          s = s + dconjg(MTR006(k,a))*MTR006(k,b)\n"
                                     "        enddo\n"
                                     "        if (a .eq. b) s = s - 1D0\n"
                                     "        dev = max(dev, abs(s))\n"
                                     "        cnj = max(cnj, abs(MTR005(b,a) - dconjg(MTR006(a,b))))\n"
                                     "      enddo\n"
                                     "      enddo\n"
                                     "      print '(2E14.6)', dev, cnj\n"
                                     "      print '(4F14.8)', MTR009(1,1), MTR009(1,2), MTR004(2,2), MW\n"
                                     "      print '(4F14.8)', MTR001(2,2), MTR001(1,2), dqkMass(3),\n"
                                     "     &  MTR002(3,3)\n"
                                     "      print '(2F14.8)', dble(MTR006(1,3)), dimag(MTR006(1,3))\n"
                                     "      end\n";
    std::string cmd = "cd " + dir +
                      " && gfortran -c -ffixed-form -Werror=line-truncation mdl_ini1.F -o ini.o"
                      " && gfortran -c -ffixed-form -Werror=line-truncation drv.F -o drv.o"
                      " && gfortran ini.o drv.o -o drv && ./drv > out.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    double sw = 0.4723, cw = std::sqrt(1 - sw * sw);
    std::istringstream in(File("out.txt"));
    double v[12];
    for (double& x : v)
        in >> x;
    // Six significant digits per element: unitary to 1e-6.
    EXPECT_LT(v[0], 1e-6);
    EXPECT_EQ(v[1], 0.0);
    // Neutrinos: g/(2 CW) = EE/(2 SW CW), written EE/2 times 1/(SW CW).
    EXPECT_NEAR(v[2], 1 / (sw * cw), 1e-7);
    EXPECT_EQ(v[3], 0.0);
    // Left-handed d-type quarks: EE/6 times (3 - 2 SW^2)/(SW CW).
    EXPECT_NEAR(v[4], (3 - 2 * sw * sw) / (sw * cw), 1e-7);
    EXPECT_NEAR(v[5], 91.1876 * cw, 1e-6);
    EXPECT_NEAR(v[6], 0.093, 1e-9);
    EXPECT_EQ(v[7], 0.0);
    EXPECT_NEAR(v[8], 4.18, 1e-9);
    EXPECT_NEAR(v[9], 172.69, 1e-9);
    // V_ub = s13 exp(-i delta) with s13 = 0.00369, delta = 1.144.
    EXPECT_NEAR(v[10], 0.00369 * std::cos(1.144), 1e-7);
    EXPECT_NEAR(v[11], -0.00369 * std::sin(1.144), 1e-7);
}

}  // namespace
