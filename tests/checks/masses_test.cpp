// The mass and kinetic term check: the sections of masses.chk for wrong
// mass terms, kinetic terms, linear terms, fields of different spin and
// missing terms, the statement's arguments and messages, and a correct
// mixing of two scalars that the numeric check leaves out. Every factor is
// the Lagrangian's, derived by hand: a mass term -m^2 phi* phi of a complex
// scalar reads +m^2 after the sign change for scalars and spinors.
#include "checks/masses.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "writers/writers.h"

namespace {

class Masses : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        char tmpl[] = "/tmp/morvex_masses_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        run_statements(kSpecials);
    }
    static constexpr const char* kSpecials =
        "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). "
        "special moment:(vector). let deriv^mu = -i*moment^mu.";
    void TearDown() override
    {
        std::remove("masses.chk");
        ASSERT_EQ(chdir(cwd_), 0);
        rmdir(dir_.c_str());
    }
    static bool exists() { return access("masses.chk", F_OK) == 0; }
    static std::string report()
    {
        std::ifstream in("masses.chk");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string dir_;
    char cwd_[4096];
};

const std::string S1 = "\n" + std::string(64, '-') + "\n";
const std::string S2 = "\n" + std::string(63, '-') + "\n";
// The statement's two lines: the file, and how many reports it holds (a
// term, a particle of a list, a linear term, a set each).
std::string created(int problems)
{
    std::string n = problems == 0 ? "no problems"
                    : problems == 1 ? "1 problem"
                                    : std::to_string(problems) + " problems";
    return "File 'masses.chk' is created\nCheckMasses: " + n + ", see masses.chk\n";
}

TEST_F(Masses, WrongMassTermIsReported)
{
    run_statements("parameter m = 1. scalar phi/Phi:(charged, mass m), h/h:(higgs, mass m). "
                   "lterm deriv*Phi*deriv*phi - 2*m**2*Phi*phi. "
                   "lterm deriv*h*deriv*h/2 - m**2*h**2/2.");
    EXPECT_EQ(run_statements("CheckMasses."), created(1));
    // h: -m^2 h^2/2 gives the vertex -m^2, so +m^2: as declared, no section.
    // phi: +2 m^2, sqrt 2 = 1.414214.
    EXPECT_EQ(report(), S2 + "Mass term for particle phi :\n(+2*m**2) = +1.414214**2\n"
                             "This particles was declared with mass m = 1.000000\n");
}

TEST_F(Masses, WrongSignOfAFermionMass)
{
    run_statements("parameter m = 0.5, mu = 2. spinor e:(electron, mass m), u:(up, mass mu). "
                   "lterm i*E*gamma*deriv*e + m*E*e. lterm i*U*gamma*deriv*u - mu*U*u.");
    EXPECT_EQ(run_statements("CheckMasses(numcheck)."), created(1));
    // +m E e reads -m; u is right (and numerically equal, so also skipped).
    EXPECT_EQ(report(), S2 + "Mass term for particle e :\n(-1*m) = -0.500000\n"
                             "This particles was declared with mass m = 0.500000\n");
    EXPECT_EQ(numcheck, 1);
}

TEST_F(Masses, NumericCheckSkipsEqualValues)
{
    // A mass term written with another parameter of the same value.
    run_statements("parameter m = 2, m2 = 4. scalar h/h:(higgs, mass m). "
                   "lterm deriv*h*deriv*h/2 - m2*h**2/2.");
    EXPECT_EQ(run_statements("CheckMasses."), created(1));
    EXPECT_EQ(report(), S2 + "Mass term for particle h :\n(+1*m2) = +2.000000**2\n"
                             "This particles was declared with mass m = 2.000000\n");
    EXPECT_EQ(run_statements("CheckMasses(numcheck)."), created(0));
    EXPECT_EQ(report(), "");
}

TEST_F(Masses, KineticTerms)
{
    run_statements("parameter mz = 91, m = 1. vector A/A:(photon, gauge), Z/Z:(zboson, mass mz). "
                   "spinor n:(neutrino, left). "
                   "let F^mu^nu = deriv^mu*A^nu - deriv^nu*A^mu, FZ^mu^nu = deriv^mu*Z^nu - deriv^nu*Z^mu. "
                   "lterm -F**2/4. lterm -FZ**2/4 + mz**2*Z**2/2. "
                   "lterm i*N*gamma*deriv*(1-gamma5)/2*n.");
    EXPECT_EQ(run_statements("CheckMasses."), created(1));
    // -F^2/4 gives -p^2 delta + p^mu p^nu: right for the massive Z, not
    // for the gauge A. The left-handed neutrino's projector counts.
    EXPECT_EQ(report(), S1 + "Incorrect kinetic term for particle A/A :\n(-1)*p1**2+(+1)*p1^mu*p1^nu");
}

TEST_F(Masses, LinearTermsAndFieldsOfDifferentSpin)
{
    run_statements("parameter mz = 91, v3 = 2. scalar h/h:(higgs). vector Z/Z:(zboson). "
                   "lterm v3*h. lterm deriv*h*Z.");
    EXPECT_EQ(run_statements("CheckMasses."), created(4));
    // d_mu h Z^mu: (-i p_h) = +i p1 on the two-point vertex (Z, h).
    EXPECT_EQ(report(), S1 + "Particles without kinetic term:\n[h, Z]\n" + S1 +
                            "Linear term with particle h\nExpression: (+1*v3)\nNumeric value: +2.000000\n\n" + S1 +
                            "Mixing particles with different spin: Z/h\nExpression: (+1*i)*p1^mu\n"
                            "Numeric value: +1.000000*i*p1\n\n");
}

TEST_F(Masses, EmptyTableListsEveryParticle)
{
    run_statements("parameter m = 1. scalar h/h:(higgs, mass m), s/s:(sc). vector A/A:(photon, gauge). "
                   "AuxPrt(0, 0, 0).");
    EXPECT_EQ(run_statements("CheckMasses."), created(4));
    // The auxiliary particle is left out; only h has a mass.
    EXPECT_EQ(report(), S1 + "Particles without kinetic term:\n[h, s, A]\n" + S1 + "Particles without mass term:\n[h]\n");
}

const char* kTwoScalars =
    "parameter c11=0.8, c12=0.6, c21=-0.6, c22=0.8, m1=1, m2=2, M11=2.08, M12=1.44, M22=2.92. "
    "OrthMatrix({{c11,c12},{c21,c22}}). scalar h1/h1:(higgs1, mass m1), h2/h2:(higgs2, mass m2). "
    "let x1 = c11*h1 + c12*h2, x2 = c21*h1 + c22*h2. "
    "lterm deriv*x1*deriv*x1/2 + deriv*x2*deriv*x2/2. ";

// x = O h with O a rotation (c = 0.8, s = 0.6) and the mass matrix
// M = O diag(1, 4) O^T = ((2.08, 1.44), (1.44, 2.92)) of x: h1 and h2 have
// the masses 1 and 2 and no mixed mass term.
TEST_F(Masses, CorrectMixingIsQuietWithTheNumericCheck)
{
    run_statements(kTwoScalars);
    run_statements("lterm -M11*x1**2/2 - M12*x1*x2 - M22*x2**2/2.");
    EXPECT_EQ(run_statements("CheckMasses(numcheck)."), created(0));
    EXPECT_EQ(report(), "");
}

TEST_F(Masses, MissingVertexOfAMixingSet)
{
    run_statements(kTwoScalars);
    // Only M11: the h2 h2 vertex has c12^2 M11; with M11 alone every
    // vertex of the set is there, so drop it by hand: h1 h1 and h1 h2 only.
    run_statements("lterm -M11*c11**2*h1**2/2 - M11*c11*c12*h1*h2.");
    EXPECT_EQ(run_statements("CheckMasses."), created(1));
    std::string r = report();
    EXPECT_NE(r.find("Mixing of particles [h1, h2]\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\nM22 (h2/h2) = 0\n    Declared mass m2=2.000000\n"), std::string::npos) << r;
    EXPECT_NE(r.find("Looking for the mixing matrix...\n2 particles, expecting 3 vertices, found 2.\n"),
              std::string::npos)
        << r;
}

TEST_F(Masses, MixingSections)
{
    const char* scalars = "parameter mu = 2, M = 1, c11=0.8, c12=0.6, c21=-0.6, c22=0.8. "
                          "scalar h1/h1:(a1), h2/h2:(a2), phi/Phi:(charged), s/s:(sc). ";
    // problems: the case's section, and each particle without kinetic term
    // (each case is a fresh program, so that every particle is listed once).
    const struct {
        const char* what;
        const char* stmts;
        std::string report;
        int problems;
    } cases[] = {
        // d h1 d h2: (-i p1)(-i p2) = -p1.p2 = +p1^2.
        {"mixed kinetic term", "lterm deriv*h1*deriv*h1/2 + deriv*h2*deriv*h2/2 + deriv*h1*deriv*h2.",
         S1 + "Mixing of particles h1/h2 in kinetic term:\n(+1)*p1**2", 3},
        {"mass of a massless particle", "lterm deriv*s*deriv*s/2 - M*s**2/2.",
         S2 + "Mass term for particle s :\n(+1*M) = +1.000000**2\nThis particles was declared massless\n", 4},
        // -mu h1 h2 reads +mu; sqrt 2 = 1.414214.
        {"mixing without a matrix",
         "lterm deriv*h1*deriv*h1/2 + deriv*h2*deriv*h2/2 - mu*h1*h2.",
         S2 + "Mixing of particles [h1, h2]\n\nM11 (h1/h1) = 0\n\n\nM12 (h1/h2) = (+1*mu)\n    = +1.414214**2\n\n"
              "\nM22 (h2/h2) = 0\n\n\nLooking for the mixing matrix...\nNo mixing matrices found.\n", 3},
        // The set [h, phi] is charged: every entry, A = anti(Pm), B = Po.
        {"charged and neutral",
         "scalar h/h:(hh). lterm deriv*h*deriv*h/2 + deriv*Phi*deriv*phi - mu*(Phi*h + h*phi).",
         S2 + "Mixing of particles [h, phi]\nWarning: charged and uncharged particles mixed\n"
              "\nM11 (h/h) = 0\n\n\nM12 (h/phi) = (+1*mu)\n    = +1.414214**2\n\n"
              "\nM21 (Phi/h) = (+1*mu)\n    = +1.414214**2\n\n\nM22 (Phi/phi) = 0\n\n"
              "\nLooking for the mixing matrix...\nNo mixing matrices found.\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgram();
        prt_with_kt = prt_with_mt = 0;
        run_statements(kSpecials);
        run_statements(std::string(scalars) + c.stmts);
        EXPECT_EQ(run_statements("CheckMasses."), created(c.problems));
        // Beside the lists of the particles the case does not use.
        EXPECT_NE(report().find(c.report), std::string::npos) << report();
    }
}

TEST_F(Masses, MatrixSearchFailures)
{
    run_statements("parameter M = 1, a11=1, a12=0, a21=0, a22=1, b11=1, b12=0, b21=0, b22=1, "
                   "d11=1, d12=0, d21=0, d22=1. OrthMatrix(a__, 2). OrthMatrix(b__, 2). OrthMatrix(d__, 2). "
                   "scalar h1/h1:(a1), h2/h2:(a2).");
    run_statements("lterm -M*a11*h1*h2.");
    run_statements("CheckMasses.");
    EXPECT_NE(report().find("Looking for the mixing matrix...\nExpression with 1 mixing elements, vertex h1/h2\n"),
              std::string::npos)
        << report();
    lagr_hash = nullptr;
    run_statements("lterm -M*(a11*b11 + a12*d11)*h1*h2.");
    run_statements("CheckMasses.");
    EXPECT_NE(report().find("Looking for the mixing matrix...\nMore than 2 mixing matrices found, vertex h1/h2\n"),
              std::string::npos)
        << report();
}

TEST_F(Masses, TermsWithoutMixingAreLeftOut)
{
    run_statements(kTwoScalars);
    run_statements("parameter mu = 1. lterm -M11*x1**2/2 - M12*x1*x2 - M22*x2**2/2 - mu*h1**2/2.");
    EXPECT_EQ(run_statements("CheckMasses."), created(1));
    std::string r = report();
    // h1 h1 holds -mu without matrix elements: warned and not used; the
    // other two vertices give the mass matrix of x.
    std::size_t at = r.find("Looking for the mixing matrix...\n");
    ASSERT_NE(at, std::string::npos) << r;
    EXPECT_EQ(r.substr(at), "Looking for the mixing matrix...\n"
                            "Warning: terms without mixing in vertex h1/h1\n"
                            "It is recognized that these fields are rotated by matrix:\n\n"
                            "  (  c11  c12  )\n  (  c21  c22  )\n\n"
                            "The mass matrix before introducing this rotation:\n\n"
                            "M11 = (+1*M11)\nM12 = (+1*M12)\nM22 = (+1*M22)\n");
}

TEST_F(Masses, Arguments)
{
    run_statements(kTwoScalars);
    // A plain parameter is not a matrix element: warned, the report is written.
    EXPECT_EQ(run_statements("CheckMasses(RedDiag=m1)."),
              std::string("Warning: CheckMasses: 'm1' is not a matrix element.\n") + created(2));
    EXPECT_EQ(orth_red_diag, 0);
    EXPECT_EQ(run_statements("CheckMasses(RedDiag=c12, DelOffDiag=c21, modify)."), created(2));
    Term label = CompoundArg1(GetAtomProperty(NewAtom("c11", 0), A_ORTH_MATR));
    EXPECT_EQ(orth_red_diag, label);
    EXPECT_EQ(orth_del_offdiag, label);
    EXPECT_EQ(do_modify, 1);
    std::remove("masses.chk");
    // An unknown argument stops the statement: settings made before it stay, no file.
    EXPECT_EQ(run_statements("CheckMasses(numcheck, foo)."), "Error: CheckMasses: invalid argument 'foo'.\n");
    EXPECT_EQ(numcheck, 1);
    EXPECT_EQ(do_modify, 0);
    EXPECT_FALSE(exists());
    EXPECT_EQ(run_statements("CheckMasses(RedDiag=2)."), "Error: CheckMasses: invalid argument 'RedDiag=2'.\n");
}

TEST_F(Masses, FeynArtsModeRemovesTheReport)
{
    run_statements("CheckMasses.");
    ASSERT_TRUE(exists());
    FAOutput = 1;
    EXPECT_EQ(run_statements("CheckMasses."), "Warning: CheckMasses: not compatible with '-feynarts' switch.\n");
    EXPECT_FALSE(exists());
    FAOutput = 0;
}

TEST_F(Masses, DisplayFunctions)
{
    EXPECT_DOUBLE_EQ(mysqrt(4), 2);
    EXPECT_DOUBLE_EQ(mysqrt(-9), -3);
    run_statements("parameter a = 3, b = 2.");
    // 3/2 a b^-2 + i a, no structures: "(+3/2*a/b**2+1*i*a)"; values 9/8 and 3i.
    Term ml = MakeList2(
        a2_mterm(a2_frac(3, 2),
                 MakeList2(MakeCompound2(OPR_POW, NewAtom("a", 0), NewInteger(1)),
                           MakeCompound2(OPR_POW, NewAtom("b", 0), NewInteger(-2))),
                 0),
        a2_mterm(a2_frac(1, 1),
                 MakeList2(MakeCompound2(OPR_POW, A_I, NewInteger(1)), MakeCompound2(OPR_POW, NewAtom("a", 0), NewInteger(1))),
                 0));
    std::FILE* f = std::tmpfile();
    wrt_ml(f, ml);
    std::fputc('|', f);
    wrt_num(f, ml, 1);
    std::fputc('|', f);
    wrt_num(f, ml, 0);
    std::fputc('|', f);
    wrt_ml(f, 0);
    std::rewind(f);
    char buf[256] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buf, "(+3/2*a/b**2+1*i*a)|(+1.125000+3.000000*i)|(+1.060660**2+1.732051**2*i)|null");
    int count = -1;
    EXPECT_DOUBLE_EQ(chk_num(ml, 1, &count), 1.125);
    EXPECT_EQ(count, 1);
    FreeAtomic(ml);
}

}  // namespace
