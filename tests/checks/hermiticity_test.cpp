// Hermitian conjugates: the vertices AddHermConj adds and the reports of
// CheckHerm. Every expected conjugate is worked out by hand from the term
// and its hermitian conjugate (the level-2 form is described in alg2/alg2.h).
#include "checks/checks.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <string>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "writers/writers.h"

namespace {

class Herm : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        std::string out = run_statements("parameter g = 0.6, y = 0.1. special moment:(vector). let deriv^mu = -i*moment^mu. "
                       "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). "
                       "group color:SU(3). repres color:(c3/c3b, c8). "
                       "special lambda:(color c3, color c3b, color c8), f_SU3:(color c8, color c8, color c8). "
                       "spinor e:(electron), n:(neutrino), M/M:(majorana). "
                       "vector 'W+'/'W-':(wboson, gauge), Z/Z:(zboson, gauge), A/A:(photon). "
                       "scalar phi/Phi:(charged), h/h:(higgs), q1:(color c3), q2:(color c3), G/G:(color c8), "
                       "o1:(color c8), o2:(color c8).");
        EXPECT_EQ(out, "");
    }
};

TEST_F(Herm, AddHermConjAddsTheConjugateVertices)
{
    const struct {
        const char* term;
        const char* vertices;
    } cases[] = {
        // (g E-bar gamma^mu PL n W-_mu)^+ = g N-bar gamma^mu PL e W+_mu: the
        // two fermions change places, PL stays with one gamma, no sign.
        // Slots: fermions 1, 2, the vector 3; the summed spinor index 4.
        {"g*E*gamma*(1-gamma5)/2*n*'W-'",
         "alg2([E/(spinor [1]), n/(spinor [2]), 'W-'/(vector [3])], _, _, _, "
         "[mterm(1/1, [g**1], [special('(1-gamma5)/2', [4, 2]), special(gamma, [1, 4, 3])])])\n"
         "alg2([N/(spinor [1]), e/(spinor [2]), 'W+'/(vector [3])], _, _, _, "
         "[mterm(1/1, [g**1], [special('(1-gamma5)/2', [4, 2]), special(gamma, [1, 4, 3])])])\n"},
        // (y E-bar gamma5 n h)^+ = y n^+ gamma5 gamma0 e h = -y N-bar gamma5 e h.
        {"y*E*gamma5*n*h",
         "alg2([E/(spinor [1]), n/(spinor [2]), h/(scalar _)], _, _, _, "
         "[mterm(1/1, [y**1], [special(gamma5, [1, 2])])])\n"
         "alg2([N/(spinor [1]), e/(spinor [2]), h/(scalar _)], _, _, _, "
         "[mterm(-1/1, [y**1], [special(gamma5, [1, 2])])])\n"},
        // (y E-bar PL n h)^+ = y N-bar PR e h: without a gamma the projector turns.
        {"y*E*(1-gamma5)/2*n*h",
         "alg2([E/(spinor [1]), n/(spinor [2]), h/(scalar _)], _, _, _, "
         "[mterm(1/1, [y**1], [special('(1-gamma5)/2', [1, 2])])])\n"
         "alg2([N/(spinor [1]), e/(spinor [2]), h/(scalar _)], _, _, _, "
         "[mterm(1/1, [y**1], [special('(1+gamma5)/2', [1, 2])])])\n"},
        // g W+_mu Phi d^mu h = -i g p_h: its conjugate g W-_mu phi d^mu h is
        // -i g p_h again, h now second: i -> -i and p -> -p cancel.
        {"g*'W+'^mu*Phi*deriv^mu*h",
         "alg2([Phi/(scalar _), 'W+'/(vector [1]), h/(scalar _)], _, _, _, "
         "[mterm(-1/1, [i**1, g**1], [moment(3, [1])])])\n"
         "alg2(['W-'/(vector [1]), h/(scalar _), phi/(scalar _)], _, _, _, "
         "[mterm(-1/1, [i**1, g**1], [moment(2, [1])])])\n"},
        // Two points: g W-_mu d^mu phi = -i g p_phi = +i g p_W (p2 = -p1);
        // the conjugate g W+_mu d^mu Phi = -i g p_Phi, Phi first.
        {"g*'W-'^mu*deriv^mu*phi",
         "alg2([Phi/(scalar _), 'W+'/(vector [1])], _, _, _, [mterm(-1/1, [i**1, g**1], [moment(1, [1])])])\n"
         "alg2(['W-'/(vector [1]), phi/(scalar _)], _, _, _, [mterm(1/1, [i**1, g**1], [moment(1, [1])])])\n"},
        // (g Q1_i lambda^a_ij q2_j G^a)^+ = g Q2_j lambda^a_ji q1_i G^a:
        // lambda's row and column trade places with the particles.
        {"g*Q1*lambda*q2*G",
         "alg2([G/(scalar [1]), Q1/(scalar [2]), q2/(scalar [3])], _, _, _, "
         "[mterm(1/1, [g**1], [special(lambda, [2, 3, 1])])])\n"
         "alg2([G/(scalar [1]), Q2/(scalar [2]), q1/(scalar [3])], _, _, _, "
         "[mterm(1/1, [g**1], [special(lambda, [2, 3, 1])])])\n"},
        // g F^abc O1^a o2^b G^c = g F[2,3,1] = +g F[1,2,3] (cyclic), with
        // F = f_SU3 = -i f^abc, so that F* = -F: the conjugate is
        // -g F^abc o1^a O2^b G^c = -g F[3,2,1] = +g F[1,2,3].
        {"g*f_SU3^a^b^c*O1^a*o2^b*G^c",
         "alg2([G/(scalar [1]), O1/(scalar [2]), o2/(scalar [3])], _, _, _, "
         "[mterm(1/1, [g**1], [special(f_SU3, [1, 2, 3])])])\n"
         "alg2([G/(scalar [1]), O2/(scalar [2]), o1/(scalar [3])], _, _, _, "
         "[mterm(1/1, [g**1], [special(f_SU3, [1, 2, 3])])])\n"},
        // An anti-ghost and a ghost keep their order: no sign.
        {"g*ccghost('W+')*ghost(Z)*h",
         "alg2(['W+.C'/(scalar _), 'Z.c'/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [g**1], _)])\n"
         "alg2(['W-.C'/(scalar _), 'Z.c'/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [g**1], _)])\n"},
        // A vertex of self-conjugate content merges with its conjugate:
        // the term plus its conjugate is twice the term.
        {"y*phi*Phi*h", "alg2([Phi/(scalar _), h/(scalar _), phi/(scalar _)], _, _, _, [mterm(2/1, [y**1], _)])\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        EXPECT_EQ(run_statements(std::string("lterm ") + c.term + " + AddHermConj."), "");
        EXPECT_EQ(table_text(), c.vertices);
    }
}

// The conjugate vertices are the vertices of the conjugate term written
// out by hand.
TEST_F(Herm, AddHermConjEqualsTheWrittenConjugate)
{
    const struct {
        const char* term;
        const char* conjugate;
    } cases[] = {
        {"g*E*gamma*(1-gamma5)/2*n*'W-' + y*E*(1+gamma5)/2*n*h",
         "g*N*gamma*(1-gamma5)/2*e*'W+' + y*N*(1-gamma5)/2*e*h"},
        {"g*'W+'^mu*Phi*deriv^mu*h + i*y*'W+'^mu*deriv^mu*Phi*h", "g*'W-'^mu*phi*deriv^mu*h - i*y*'W-'^mu*deriv^mu*phi*h"},
        {"g*Q1*lambda*q2*G + y*Q1*q2*h", "g*Q2*lambda*q1*G + y*Q2*q1*h"},
        // gamma0 (gamma^mu gamma^nu)^+ gamma0 = gamma^nu gamma^mu. The two
        // momenta change places (Phi, h become h, phi), so the summed
        // indices must be numbered afresh for the vertices to merge.
        {"g*E^a*gamma^a^b^mu*gamma^b^c^nu*n^c*deriv^mu*Phi*deriv^nu*h",
         "g*N^a*gamma^a^b^nu*gamma^b^c^mu*e^c*deriv^mu*phi*deriv^nu*h"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        run_statements(std::string("lterm ") + c.term + " + AddHermConj.");
        std::string added = table_text();
        lagr_hash = nullptr;
        run_statements(std::string("lterm ") + c.term + ". lterm " + c.conjugate + ".");
        EXPECT_EQ(added, table_text());
    }
}

// A Majorana field M (anti(M) is the conjugate spinor M.c): (g M-bar
// gamma^mu PL n Z)^+ = g n-bar gamma^mu PL M Z = -g M-bar gamma^mu PR n^c Z.
// The fermions stay in place (the names decide), so the gamma's sign
// changes and the projector turns; n^c is N.c.
TEST_F(Herm, MajoranaConjugateKeepsTheFermionsInPlace)
{
    run_statements("lterm g*anti(M)*gamma*(1-gamma5)/2*n*Z + AddHermConj.");
    EXPECT_EQ(table_text(), "alg2(['M.c'/(spinor [1]), 'N.c'/(spinor [2]), Z/(vector [3])], _, _, _, "
                       "[mterm(-1/1, [g**1], [special('(1+gamma5)/2', [4, 2]), special(gamma, [1, 4, 3])])])\n"
                       "alg2(['M.c'/(spinor [1]), n/(spinor [2]), Z/(vector [3])], _, _, _, "
                       "[mterm(1/1, [g**1], [special('(1-gamma5)/2', [4, 2]), special(gamma, [1, 4, 3])])])\n");
}

TEST_F(Herm, AddHermConjDropsWhatItCannotConjugate)
{
    const struct {
        const char* stmts;
        const char* message;
    } cases[] = {
        {"SetProperty(h, anti, 0). lterm y*phi*Phi*h + AddHermConj.", "No antiparticle for h.\n"},
        {"AuxPrt(0, 0, 0). lterm y*'~00'*h*h + AddHermConj.",
         "'~00'\nError: AddHermConj: can not process vertices with aux fields.\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.stmts);
        lagr_hash = nullptr;
        EXPECT_EQ(run_statements(c.stmts), c.message);
        EXPECT_EQ(table_text(), "");
    }
    // Another term goes on as usual.
    EXPECT_EQ(run_statements("lterm y*phi*Phi*h*h."), "");
    EXPECT_EQ(table_text(), "alg2([Phi/(scalar _), h/(scalar _), h/(scalar _), phi/(scalar _)], _, _, _, "
                       "[mterm(1/1, [y**1], _)])\n");
}

// Without AddHermConj in the term nothing is added, also right after a
// term that had it.
TEST_F(Herm, AddHermConjHoldsForItsOwnTermOnly)
{
    run_statements("lterm y*phi*Phi*h + AddHermConj. lterm y*phi*Phi*h.");
    EXPECT_EQ(table_text(), "alg2([Phi/(scalar _), h/(scalar _), phi/(scalar _)], _, _, _, [mterm(3/1, [y**1], _)])\n");
}

TEST_F(Herm, CheckHermIsQuietOnAHermitianLagrangian)
{
    EXPECT_EQ(run_statements("lterm g*E*gamma*(1-gamma5)/2*n*'W-' + g*'W+'^mu*Phi*deriv^mu*h + "
                             "g*Q1*lambda*q2*G + g*'W-'^mu*deriv^mu*phi + AddHermConj. "
                             "lterm g*E*gamma*A*e + y*h**3 + g*deriv^mu*h*Z^mu*h. CheckHerm."),
              "");
    EXPECT_EQ(frcch, 0);
}

TEST_F(Herm, CheckHermReportsAMissingConjugate)
{
    EXPECT_EQ(run_statements("lterm g*E*gamma*(1-gamma5)/2*n*'W-'. CheckHerm."),
              "CheckHerm: vertex (E, n, W-): conjugate (N, e, W+) not found.\n");
    // A vertex of more than four particles is looked at for LaTeX output only.
    lagr_hash = nullptr;
    EXPECT_EQ(run_statements("lterm g*E*gamma*(1-gamma5)/2*n*'W-'*h*h. CheckHerm."), "");
    TexOutput = 1;
    EXPECT_EQ(run_statements("CheckHerm."),
              "CheckHerm: vertex (E, n, W-, h, h): conjugate (N, e, W+, h, h) not found.\n");
    TexOutput = 0;
}

// A vertex whose particles are their own conjugates must equal its
// conjugate. i y h^4 and i g Ebar gamma A e are anti-hermitian; so is
// g Z (Phi d phi - d Phi phi), whose hermitian form has the factor i; a
// vector current with gamma5 is hermitian with a real factor; g (d h) Z h
// gives -i g p_h, whose i and momentum both change sign.
TEST_F(Herm, CheckHermComparesSelfConjugateVertices)
{
    const struct {
        const char* term;
        bool flagged;
    } cases[] = {
        {"i*y*h**4", true},
        {"y*h**4", false},
        {"i*g*E*gamma*A*e", true},
        {"g*E*gamma*A*e", false},
        {"g*E*gamma*gamma5*Z*e", false},
        {"i*g*E*gamma*gamma5*Z*e", true},
        {"i*g*Z^mu*(Phi*deriv^mu*phi - deriv^mu*Phi*phi)", false},
        {"g*Z^mu*(Phi*deriv^mu*phi - deriv^mu*Phi*phi)", true},
        {"g*deriv^mu*h*Z^mu*h", false},
        {"i*g*deriv^mu*h*Z^mu*h", true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        std::string out = run_statements(std::string("lterm ") + c.term + ". CheckHerm.");
        EXPECT_EQ(out.find("is its own conjugate") != std::string::npos, c.flagged) << out;
    }
    // The report: the monomials of either side that the other lacks, side
    // by side when only their factors differ.
    lagr_hash = nullptr;
    EXPECT_EQ(run_statements("lterm i*y*h**4 + y*h**4. CheckHerm."),
              "\n\n\nCheckHerm: vertex (h, h, h, h) is its own conjugate, but its monomials differ from the "
              "conjugate ones:\n\n"
              "    vertex                                conjugate\n\n"
              "  24/1*i*y                          <->   -24/1*i*y\n\n");
    // With AddHermConj an anti-hermitian term cancels against its conjugate.
    lagr_hash = nullptr;
    EXPECT_EQ(run_statements("lterm i*g*E*gamma*A*e + AddHermConj. CheckHerm."), "");
    EXPECT_EQ(table_text(), "");
}

// The pair is examined once, from the vertex whose name is greater at the
// first difference (N > E). The P_L monomials agree; the P_R ones differ
// by a factor 2.
TEST_F(Herm, CheckHermReportsAnInconsistentConjugate)
{
    const std::string terms = "lterm g*E*gamma*(1-gamma5)/2*n*'W-' + y*E*gamma*(1+gamma5)/2*n*'W-'. "
                              "lterm g*N*gamma*(1-gamma5)/2*e*'W+' + 2*y*N*gamma*(1+gamma5)/2*e*'W+'. ";
    const std::string report = "\n\n\nCheckHerm: inconsistent conjugate vertices:\n\n"
                               "    (N, e, W+)                        (E, n, W-)\n\n"
                               "  1/1*g*G(m3)*(1-G5)                <->   1/1*g*G(m3)*(1-G5)\n"
                               "  2/1*y*G(m3)*(1+G5)                <->   (not found)\n"
                               "   (not found)                      <->   1/1*y*G(m3)*(1+G5)\n";
    EXPECT_EQ(run_statements(terms + "CheckHerm."), report + "\n");

    lagr_hash = nullptr;
    verb_herm = 1;
    EXPECT_EQ(run_statements(terms + "CheckHerm."), report +
                                                        "Mononials of original vertex:\n"
                                                        "1/1*g*G(m3)*(1-G5)\n2/1*y*G(m3)*(1+G5)\n"
                                                        "\nMononials of generated conjugate vertex:\n"
                                                        "1/1*g*G(m3)*(1-G5)\n2/1*y*G(m3)*(1+G5)\n"
                                                        "\nMononials of found conjugate vertex:\n"
                                                        "1/1*g*G(m3)*(1-G5)\n1/1*y*G(m3)*(1+G5)\n"
                                                        "\n\n");
}

// In a three-point vertex p2 is not -p1. (i g W+_mu d^mu h Phi)^+ gives
// -g p_h.W- on (W-, h, phi); the table holds g p_W-.W- instead, which
// would pass for it if p2 were taken as -p1.
TEST_F(Herm, CheckHermKeepsTheMomentaOfThreePointVertices)
{
    EXPECT_EQ(run_statements("lterm i*g*'W+'^mu*deriv^mu*h*Phi. lterm i*g*deriv^mu*'W-'^mu*h*phi. CheckHerm."),
              "\n\n\nCheckHerm: inconsistent conjugate vertices:\n\n"
              "    (W-, h, phi)                        (Phi, W+, h)\n\n"
              "  1/1*g*m1.p1                       <->   (not found)\n"
              "   (not found)                      <->   1/1*g*m2.p3\n\n");
}

// No antiparticle ends the check: the vertex after it is not looked at.
TEST_F(Herm, CheckHermStopsWithoutAnAntiparticle)
{
    // One bucket: the vertices in the order they were added.
    EXPECT_EQ(run_statements("option LagrHashSize=1. lterm y*h*h*h*h. lterm g*E*gamma*(1-gamma5)/2*n*'W-'. "
                             "SetProperty(h, anti, 0). CheckHerm."),
              "No antiparticle for h.\n");
}

// The compact monomial form of the report.
TEST_F(Herm, MonomialPrintout)
{
    Term g = NewAtom("g", 0), y = NewAtom("y", 0);
    const struct {
        Term mono;
        const char* text;
    } cases[] = {
        {a2_mterm(a2_frac(-3, 2), MakeList2(MakeCompound2(OPR_POW, g, NewInteger(2)),
                                            MakeCompound2(OPR_POW, y, NewInteger(-1))),
                  MakeList1(NewAtom("G(m3)", 0))),
         "-3/2*g**2/y*G(m3)"},
        {a2_mterm(NewInteger(5), MakeList1(MakeCompound2(OPR_POW, y, NewInteger(-3))), 0), "5/y**3"},
    };
    for (auto c : cases) {
        testing::internal::CaptureStdout();
        int n = wrt_mono(c.mono);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(n, static_cast<int>(out.size()));
        FreeAtomic(c.mono);
    }
}

}  // namespace
