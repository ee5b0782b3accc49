// Electric charges read off the photon vertices and the conservation check.
// The expected charges follow from D_mu = d_mu + i*e*Q*A_mu with e = EE > 0:
// a scalar term -e*Q*(p_phi - p_phi+), a fermion term -e*Q*psi-bar*gamma*psi
// (the row spinor, written with the antiparticle's name, first), a vector
// term e*Q*p_W*(W.W+).
#include "checks/checks.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "writers/writers.h"

namespace {

class Charge : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        std::string out = run_statements(
            "parameter EE = 0.31, g = 0.6. special moment:(vector). let deriv^mu = -i*moment^mu. "
            "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). "
            "spinor e:(electron), n:(neutrino), d:(down). vector 'W+'/'W-':(wboson, gauge), A/A:(photon). "
            "scalar 'H+'/'H-':(chiggs), h/h:(higgs).");
        EXPECT_EQ(out, "");
    }
};

// The check as the vertex-table writer runs it: on the sorted table.
std::string check()
{
    Term l = SortedList(all_vert_list(), sort_lagr);
    testing::internal::CaptureStdout();
    check_em_charge(l);
    std::fflush(stdout);
    FreeAtomic(l);
    return testing::internal::GetCapturedStdout();
}

std::string charge(const char* p) { return sWriteTermString(GetAtomProperty(NewAtom(p, 0), A_EM_CHARGE)); }

TEST_F(Charge, ChargesAreReadOffThePhotonVertices)
{
    EXPECT_EQ(run_statements("SetEM(A, EE). "
                   // Q(H+) = 1: -EE*(p_H+ - p_H-).m_A
                   "lterm -i*EE*A^mu*('H-'*deriv^mu*'H+' - 'H+'*deriv^mu*'H-'). "
                   // Q(e) = -1: +EE*E-bar*gamma*e*A.
                   "lterm EE*E*gamma*A*e. "
                   // Q(d) = -1/3.
                   "lterm EE/3*D*gamma*A*d. "
                   // Q(W+) = 1: the photon part of -(D_mu W_nu - D_nu W_mu)^+ (D^mu W^nu - D^nu W^mu)/2,
                   // EE*[(p_W+ - p_W-).m_A (W+.W-) - p_W+.W- (A.W+) + p_W-.W+ (A.W-)].
                   "lterm i*EE*(A^mu*'W-'^nu*deriv^mu*'W+'^nu - A^mu*'W-'^nu*deriv^nu*'W+'^mu "
                   "- A^mu*'W+'^nu*deriv^mu*'W-'^nu + A^mu*'W+'^nu*deriv^nu*'W-'^mu)."),
              "");
    verb_charge = 1;
    EXPECT_EQ(check(), "Charges in vertex (A, H+, H-) : 1/1 and -1/1\n"
                       "Charges in vertex (A, W+, W-) : 1/1 and -1/1\n"
                       "Charges in vertex (D, d, A) : 1/3 and -1/3\n"
                       "Charges in vertex (E, e, A) : 1/1 and -1/1\n");
    const struct {
        const char* particle;
        const char* q;
    } cases[] = {{"H+", "1/1"}, {"H-", "-1/1"}, {"W+", "1/1"}, {"W-", "-1/1"},
                 {"d", "-1/3"}, {"D", "1/3"},   {"e", "-1/1"}, {"E", "1/1"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.particle);
        EXPECT_EQ(charge(c.particle), c.q);
    }
    // Quiet without -v-charges; the photon vertices conserve the charges
    // they gave.
    verb_charge = 0;
    EXPECT_EQ(check(), "");
}

// When the photon is not the first particle, the momentum of particle 1
// is the one looked for.
// SetEM(A, -EE) names the convention D = d - i EE Q A: the same charges come
// from couplings of the opposite sign.
TEST_F(Charge, CouplingOfTheOtherSignConvention)
{
    EXPECT_EQ(run_statements("SetEM(A, -EE). "
                             "lterm i*EE*A^mu*('H-'*deriv^mu*'H+' - 'H+'*deriv^mu*'H-'). "
                             "lterm -EE*E*gamma*A*e."),
              "");
    verb_charge = 1;
    EXPECT_EQ(check(), "Charges in vertex (A, H+, H-) : 1/1 and -1/1\n"
                       "Charges in vertex (E, e, A) : 1/1 and -1/1\n");
}

TEST_F(Charge, PhotonAfterTheChargedPair)
{
    EXPECT_EQ(run_statements("vector ph/ph:(photon2). SetEM(ph, EE). "
                             "lterm -i*EE*ph^mu*('H-'*deriv^mu*'H+' - 'H+'*deriv^mu*'H-'). lterm EE*E*gamma*ph*e."),
              "");
    verb_charge = 1;
    EXPECT_EQ(check(), "Charges in vertex (E, e, ph) : 1/1 and -1/1\n"
                       "Charges in vertex (H+, H-, ph) : 1/1 and -1/1\n");
}

TEST_F(Charge, VerticesThatGiveNoCharge)
{
    EXPECT_EQ(run_statements("SetEM(A, EE). "
                   // Another coupling than EE: no reference monomial.
                   "lterm -i*g*A^mu*('H-'*deriv^mu*'H+' - 'H+'*deriv^mu*'H-'). "
                   // A neutral particle paired with itself gets no charge.
                   "lterm i*EE*A^mu*h*deriv^mu*h."),
              "");
    verb_charge = 1;
    EXPECT_EQ(check(), "Warning: can't determine electric charge from vertex (A, H+, H-).\n");
    EXPECT_EQ(GetAtomProperty(NewAtom("H+", 0), A_EM_CHARGE), 0);
    EXPECT_EQ(GetAtomProperty(NewAtom("h", 0), A_EM_CHARGE), 0);

    // A vertex left without monomials.
    Term v = MakeCompound(A_ALG2, 5);
    auto entry = [](const char* p, Term kind) { return MakeCompound2(OPR_DIV, NewAtom(p, 0), kind); };
    SetCompoundArg(v, 1,
                   MakeList3(entry("A", MakeCompound1(OPR_VECTOR, MakeList1(NewInteger(1)))),
                             entry("H+", MakeCompound1(OPR_SCALAR, 0)), entry("H-", MakeCompound1(OPR_SCALAR, 0))));
    Term l = MakeList1(v);
    testing::internal::CaptureStdout();
    check_em_charge(l);
    verb_charge = 0;
    check_em_charge(l);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Empty vertex (A, H+, H-), assuming charges are zero.\n");
    FreeAtomic(l);
}

TEST_F(Charge, VerticesThatViolateChargeAreReported)
{
    run_statements("spinor l:(echarge(-1)), u:(echarge(2/3)). vector 'V+'/'V-':(echarge(1)). "
                   "scalar 'S+'/'S-':(echarge(1)), s0/s0. AuxPrt(0, 0, 1).");
    const struct {
        const char* term;
        const char* report;
    } cases[] = {
        {"g*L*gamma*(1-gamma5)/2*n*'V-'", ""},
        {"g*L*gamma*(1-gamma5)/2*n*'V+'", "Warning: vertex (L, n, V+) violates EM charge conservation.\n"},
        // A conjugate spinor carries the charge of its particle: l.c is -1.
        {"g*cc(l)*gamma*(1-gamma5)/2*n*'V+'", ""},
        {"g*cc(l)*gamma*(1-gamma5)/2*n*'V-'", "Warning: vertex (l.c, n, V-) violates EM charge conservation.\n"},
        // -2/3 - 1 + 1 - 1 = -5/3.
        {"g*U*gamma*l*'S+'*'V-'", "Warning: vertex (U, l, S+, V-) violates EM charge conservation.\n"},
        // A particle without a charge counts 0.
        {"g*'S+'*'S-'*s0", ""},
        {"g*'S+'*s0*h", "Warning: vertex (S+, h, s0) violates EM charge conservation.\n"},
        // Ghost vertices are checked; a ghost row that breaks charge is an
        // error (W+ has no charge here: golden case charge_ghosts has W's).
        {"g*ccghost('W-')*ghost('W+')*s0", ""},
        {"g*ccghost('W+')*ghost('W+')*'S+'",
         "Error: ghost vertex (W+.C, W+.c, S+) violates EM charge conservation: the ghost P.c and the antighost "
         "P.C both carry the charge of P.\n"},
        // Auxiliary particles leave a vertex unchecked.
        {"g*'~00'*'S+'*h", ""},
    };
    // Without SetEM nothing is checked.
    std::string all = "lterm 0";
    for (auto c : cases)
        all += std::string(" + ") + c.term;
    EXPECT_EQ(run_statements(all + "."), "");
    EXPECT_EQ(check(), "");

    run_statements("SetEM(A, EE).");
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        EXPECT_EQ(run_statements(std::string("lterm ") + c.term + "."), "");
        EXPECT_EQ(check(), c.report);
    }

    // A conjugate spinor whose particle is gone.
    lagr_hash = nullptr;
    EXPECT_EQ(run_statements("lterm g*cc(l)*gamma*(1-gamma5)/2*n*'V+'. clear l."), "");
    EXPECT_EQ(check(), "Internal error (phss)\n");
}

// The writer checks the vertices before it writes them, in every output
// mode, so that the particle tables written after it show the charges.
TEST_F(Charge, CheckedInEveryOutputMode)
{
    char tmpl[] = "/tmp/morvex-charge-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    OutputDirectory = tmpl;
    EXPECT_EQ(run_statements("SetEM(A, EE). lterm EE*E*gamma*A*e + g*E*gamma*(1-gamma5)/2*n*'W+'."), "");
    for (int* mode : {static_cast<int*>(nullptr), &TexOutput, &FAOutput}) {
        SCOPED_TRACE(mode == &TexOutput ? "LaTeX" : mode == &FAOutput ? "FeynArts" : "CompHEP");
        if (mode)
            *mode = 1;
        testing::internal::CaptureStdout();
        WriteLagrFile(1, "CH");
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Warning: vertex (E, n, W+) violates EM charge conservation.\n"), std::string::npos)
            << out;
        if (mode)
            *mode = 0;
    }
    EXPECT_EQ(charge("e"), "-1/1");
    OutputDirectory.clear();
    std::filesystem::remove_all(tmpl);
}

TEST_F(Charge, SetEMStatement)
{
    const struct {
        const char* stmt;
        const char* message;
    } cases[] = {
        {"SetEM(A, 1).", "Error: bad argumants in SetEM call.\n\n"},
        {"SetEM(2, EE).", "Error: bad argumants in SetEM call.\n\n"},
        {"SetEM(A).", "Error: bad argumants in SetEM call.\n\n"},
        {"SetEM(A, EE, g).", "Error: bad argumants in SetEM call.\n\n"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run_statements(c.stmt), c.message);
        EXPECT_EQ(defined_em_charge(), 0);
    }
    EXPECT_EQ(run_statements("SetEM(A, EE)."), "");
    EXPECT_EQ(defined_em_charge(), 1);
    EXPECT_EQ(defined_em_charge_hook(), 1);
    // A second call is an error and still replaces both atoms.
    EXPECT_EQ(run_statements("SetEM(ph, g)."), "Error: multiple calls of SetEM.\n");
    EXPECT_EQ(em_photon, NewAtom("ph", 0));
    EXPECT_EQ(em_coupling, NewAtom("g", 0));
    EXPECT_EQ(err_cnt, 5);
}

}  // namespace
