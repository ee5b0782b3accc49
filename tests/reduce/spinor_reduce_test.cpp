#include "reduce/reduce.h"

#include <gtest/gtest.h>

#include "../support/label_vertices.h"
#include "../support/labels.h"
#include "../support/program.h"
#include "../support/statements.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"
#include "writers/writers.h"

// Vertices are written as label_vertices.h describes; these atoms stand
// for particle labels (p1..p5) and index labels.
//
// How a split is checked: for bilinears J1, J2 and a heavy auxiliary A of
// mass M, the two vertices h1 A+ J1 and h2 A J2 give at low momentum the
// contact term h1 h2 J1 J2 / M^2 for a scalar A (propagator -i/M^2
// between the vertex factors i h1, i h2) and -h1 h2 J1.J2 / M^2 for a
// vector (propagator +i g/M^2). A neutral split keeps one vertex h A J
// with a real A: h^2 J^2 / (2 M^2). M is Maux.

namespace {

const char* const kLabelNames[] = {"p1", "p2", "p3", "p4", "p5", "s1", "s2", "s3", "s4",
                                   "s5", "s6", "s7", "s8", "mu", "nu"};

class SpinorReduce : public FreshProgram, protected LabelVertices {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        label_names.assign(std::begin(kLabelNames), std::end(kLabelNames));
        VerbMode = 0;
        verb_imprt = 0;
        run_statements("spinor e:(electron), n:(neutrino). scalar h/h:(higgs).");
    }

    std::string reduce(Term v, std::string* out)
    {
        testing::internal::CaptureStdout();
        Term r = spinor_reduce(v);
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return show(r);
    }

};

// A normalized vertex of the given particles, each with its kind.
Term normalized(const char* particles)
{
    Term t = ReadTermM((std::string("alg2(") + particles + ", 0, 0, 0, 0).").c_str());
    SetCompoundArg(t, 5, MakeList1(a2_mterm(a2_frac(1, 1), 0, 0)));
    for (Term l = CompoundArg1(t); l; l = ListTail(l)) {
        Term k = CompoundArg2(ListFirst(l));
        if (std::string(AtomValue(CompoundName(k))) == "sp")
            SetCompoundName(k, OPR_SPINOR);
        else
            SetCompoundName(k, OPR_SCALAR);
        if (is_atom(CompoundArg1(k)))
            SetCompoundArg(k, 1, 0);
    }
    for (int k = 2; k <= 4; ++k)
        SetCompoundArg(t, k, 0);
    return t;
}

}  // namespace

// Four spinor fields need the split; none or two do not; any other
// number is reported once and the vertex is written as it is.
TEST_F(SpinorReduce, WhichVerticesNeedIt)
{
    const struct {
        const char* particles;
        int want;
        const char* out;
    } cases[] = {
        {"[h/sc(nil), h/sc(nil)]", 0, ""},
        {"[E/sp([1]), e/sp([2]), h/sc(nil)]", 0, ""},
        {"[E/sp([1]), N/sp([2]), e/sp([3]), n/sp([4])]", 1, ""},
        {"[E/sp([1]), e/sp([2]), E/sp([3])]", 0, "Error in vertex (E, e, E): illegal spinor structure.\n"},
        {"[E/sp([1]), E/sp([2]), e/sp([3]), e/sp([4]), n/sp([5])]", 0,
         "Error in vertex (E, E, e, e, n): illegal spinor structure.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.particles);
        Term v = normalized(c.particles);
        testing::internal::CaptureStdout();
        EXPECT_EQ(need_spin_rdc(v), c.want);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        FreeAtomic(v);
    }
}

// (E gamma^mu n)(N gamma_mu e) with coefficient G4, the particles in the
// table's order E N e n. The chains: E [s1] -gamma- n [s2] and
// N [s3] -gamma- e [s4]; taking the fields to (E n)(N e) passes n over N
// and e, two exchanges: the coefficient keeps its sign.
// Each side exchanges mu: a vector auxiliary. The names differ: charged.
// G4**1 halves into nothing and G4 (odd power, so asymmetric anyway);
// each half gets Maux and, for the vector, i:
//   h1 = i Maux, h2 = i G4 Maux, h1 h2 = -G4 Maux^2,
// and -h1 h2 / Maux^2 = G4: the contact term comes back.
// Vertex 1 carries the antiparticle ~01 of the auxiliary, vertex 2 ~00.
TEST_F(SpinorReduce, VectorSplitGivesBackTheContactTerm)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[E/p1, N/p2, e/p3, n/p4]",
                            "[mterm(1/1, [G4**1], [sp(p1,[s1]), sp(p2,[s3]), sp(p3,[s4]), sp(p4,[s2]), "
                            "spcl(gamma,[s1,s2,mu]), spcl(gamma,[s3,s4,mu])])]"),
                     &out),
              "[E/p1, n/p4, '~01'/L1] 1/1 [i**1, Maux**1] "
              "[spinor(p1, [s1]), spinor(p4, [s2]), special(gamma, [s1, s2, mu]), vector(L1, [mu])] ; "
              "[N/p2, e/p3, '~00'/L2] 1/1 [i**1, G4**1, Maux**1] "
              "[spinor(p2, [s3]), spinor(p3, [s4]), special(gamma, [s3, s4, mu]), vector(L2, [mu])]");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(is_parameter(NewAtom("Maux", 0)));
    Term rec = GetAtomProperty(NewAtom("~00", 0), PROP_TYPE);
    ASSERT_TRUE(is_compound(rec));
    EXPECT_EQ(sWriteTermString(rec), "particle('~00', '~01', ENen, 2, Maux, _, '*', _)");
}

// The same vertex with the particles E N e n but the chains (E e)(N n):
// taking the fields to (E e)(N n) passes e over N, one exchange, so the
// coefficient -1 of the table is +1 for the product of the bilinears.
// Positive: no i from the sign; the vector gives each half i and Maux:
// h1 = h2 = i Maux, -h1 h2 / Maux^2 = 1.
TEST_F(SpinorReduce, FermionOrderSignBetweenTheSides)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[E/p1, N/p2, e/p3, n/p4]",
                            "[mterm(-1/1, nil, [sp(p1,[s1]), sp(p2,[s3]), sp(p3,[s2]), sp(p4,[s4]), "
                            "spcl(gamma,[s1,s2,mu]), spcl(gamma,[s3,s4,mu])])]"),
                     &out),
              "[E/p1, e/p3, '~01'/L1] 1/1 [i**1, Maux**1] "
              "[spinor(p1, [s1]), spinor(p3, [s2]), special(gamma, [s1, s2, mu]), vector(L1, [mu])] ; "
              "[N/p2, n/p4, '~00'/L2] 1/1 [i**1, Maux**1] "
              "[spinor(p2, [s3]), spinor(p4, [s4]), special(gamma, [s3, s4, mu]), vector(L2, [mu])]");
    EXPECT_EQ(out, "");
}

// Spinors before their conjugates, e E N n, chains E -> e and N -> n:
// the sides are already apart in particle order, so the split keeps the
// coefficient 1: halves 1/1 [Maux]. Vertex 1 lists e before E, and
// putting E first (one exchange) negates it: the rows are -Maux (E e)
// and Maux (N n), whose product over Maux^2 is -1, the coefficient of
// (E e)(N n) in e E N n = -(E e)(N n).
TEST_F(SpinorReduce, ChainsStartingAfterTheirEnd)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[e/p1, E/p2, N/p3, n/p4]",
                            "[mterm(1/1, nil, [sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2])])]"),
                     &out),
              "[E/p2, e/p1, '~01'/L1] -1/1 [Maux**1] [spinor(p2, [s1]), spinor(p1, [s1]), scalar(L1, _)] ; "
              "[N/p3, n/p4, '~00'/L2] 1/1 [Maux**1] [spinor(p3, [s2]), spinor(p4, [s2]), scalar(L2, _)]");
    EXPECT_EQ(out, "");
}

// (E e)(E e) in the table's order E E e e with coefficient -4/9 G^2: the
// chains (E1 e3)(E2 e4) need one exchange, so the bilinears' product has
// +4/9 G^2. Bare chains, no momenta, the same names on both sides: a
// neutral split with one self-conjugate scalar ~00. G^2 halves into G, 4/9
// into (2/3)^2, each half takes Maux and, neutral, Sqrt2:
//   h = 2/3 G Maux Sqrt2, h^2 / (2 Maux^2) = 4/9 G^2.
TEST_F(SpinorReduce, NeutralScalarSplit)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[E/p1, E/p2, e/p3, e/p4]",
                            "[mterm(-4/9, [G**2], [sp(p1,[s1]), sp(p2,[s2]), sp(p3,[s1]), sp(p4,[s2])])]"),
                     &out),
              "[E/p1, e/p3, '~00'/L1] 2/3 [G**1, Maux**1, Sqrt2**1] "
              "[spinor(p1, [s1]), spinor(p3, [s1]), scalar(L1, _)]");
    EXPECT_EQ(out, "");
    Term rec = GetAtomProperty(NewAtom("~00", 0), PROP_TYPE);
    ASSERT_TRUE(is_compound(rec));
    EXPECT_EQ(CompoundArg2(rec), NewAtom("~00", 0));
}

// Scalar charged splits of (E e)(N n), order E e N n (no exchange):
// - -4/9 G^2: each half i, G, 2/3 and Maux: h1 h2 = -4/9 G^2 Maux^2, so
//   h1 h2 / Maux^2 gives -4/9 G^2 back;
// - 2 G^3: the odd power and the numerator 2 (no square) make the split
//   asymmetric: h1 = 2 G Maux, h2 = G^2 Maux, h1 h2 / Maux^2 = 2 G^3.
TEST_F(SpinorReduce, ScalarCoefficientHalves)
{
    const struct {
        const char* factor;
        const char* params;
        const char* half1;
        const char* half2;
    } cases[] = {
        {"-4/9", "[G**2]", "2/3 [i**1, G**1, Maux**1]", "2/3 [i**1, G**1, Maux**1]"},
        {"2/1", "[G**3]", "2/1 [G**1, Maux**1]", "1/1 [G**2, Maux**1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        std::string out;
        std::string got = reduce(vertex("[E/p1, e/p2, N/p3, n/p4]",
                                        std::string("[mterm(") + c.factor + ", " + c.params +
                                            ", [sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2])])]"),
                                 &out);
        std::string v1 = std::string("[E/p1, e/p2, ") + "'~0";
        EXPECT_NE(got.find(std::string("/L1] ") + c.half1 + " [spinor(p1, [s1]), spinor(p2, [s1]), scalar(L1, _)]"),
                  std::string::npos)
            << got;
        EXPECT_NE(got.find(std::string("/L2] ") + c.half2 + " [spinor(p3, [s2]), spinor(p4, [s2]), scalar(L2, _)]"),
                  std::string::npos)
            << got;
        EXPECT_EQ(got.rfind(v1, 0), 0u) << got;
        EXPECT_EQ(out, "");
    }
}

// A V-A contact term: the projectors are part of the chain like gamma5
// and stay in chain order on their side. 1/4 G^2 halves into 1/2 G; the
// vector adds i and Maux: h1 = h2 = 1/2 i G Maux, -h1 h2 / Maux^2 = 1/4 G^2.
TEST_F(SpinorReduce, ProjectorsStayInTheirChain)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[E/p1, n/p2, N/p3, e/p4]",
                            "[mterm(1/4, [G**2], [sp(p1,[s1]), sp(p2,[s3]), sp(p3,[s4]), sp(p4,[s6]), "
                            "spcl(gamma,[s1,s2,mu]), spcl('(1-gamma5)/2',[s2,s3]), "
                            "spcl(gamma,[s4,s5,mu]), spcl('(1-gamma5)/2',[s5,s6])])]"),
                     &out),
              "[E/p1, n/p2, '~01'/L1] 1/2 [i**1, G**1, Maux**1] "
              "[spinor(p1, [s1]), spinor(p2, [s3]), special(gamma, [s1, s2, mu]), "
              "special('(1-gamma5)/2', [s2, s3]), vector(L1, [mu])] ; "
              "[N/p3, e/p4, '~00'/L2] 1/2 [i**1, G**1, Maux**1] "
              "[spinor(p3, [s4]), spinor(p4, [s6]), special(gamma, [s4, s5, mu]), "
              "special('(1-gamma5)/2', [s5, s6]), vector(L2, [mu])]");
    EXPECT_EQ(out, "");
}

// Same particles on both sides but different bilinears, (E e)(E gamma5 e):
// one real auxiliary would square one of them, so the split keeps both
// ends. One exchange (E1 e3)(E2 e4) makes the coefficient -1: each half i
// and Maux, h1 h2 / Maux^2 = -1.
TEST_F(SpinorReduce, DifferentBilinearsAreNeverNeutral)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[E/p1, E/p2, e/p3, e/p4]",
                            "[mterm(1/1, nil, [sp(p1,[s1]), sp(p2,[s2]), sp(p3,[s1]), sp(p4,[s3]), "
                            "spcl(gamma5,[s2,s3])])]"),
                     &out),
              "[E/p1, e/p3, '~01'/L1] 1/1 [i**1, Maux**1] [spinor(p1, [s1]), spinor(p3, [s1]), scalar(L1, _)] ; "
              "[E/p2, e/p4, '~00'/L2] 1/1 [i**1, Maux**1] "
              "[spinor(p2, [s2]), spinor(p4, [s3]), special(gamma5, [s2, s3]), scalar(L2, _)]");
    EXPECT_EQ(out, "");
}

// Two gammas per side exchange mu and nu: a tensor auxiliary (the .t
// object of a generated vector, no mass, no Maux and no i); a momentum on
// a side keeps the split charged and goes with its field.
TEST_F(SpinorReduce, TensorAndMomentum)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[E/p1, e/p2, N/p3, n/p4]",
                            "[mterm(1/1, nil, [sp(p1,[s1]), sp(p2,[s3]), sp(p3,[s4]), sp(p4,[s6]), "
                            "spcl(gamma,[s1,s2,mu]), spcl(gamma,[s2,s3,nu]), "
                            "spcl(gamma,[s4,s5,mu]), spcl(gamma,[s5,s6,nu])])]"),
                     &out),
              "[E/p1, e/p2, '~01.t'/L1] 1/1 [] [spinor(p1, [s1]), spinor(p2, [s3]), special(gamma, [s1, s2, mu]), "
              "special(gamma, [s2, s3, nu]), tensor(L1, [mu, nu])] ; "
              "[N/p3, n/p4, '~00.t'/L2] 1/1 [] [spinor(p3, [s4]), spinor(p4, [s6]), special(gamma, [s4, s5, mu]), "
              "special(gamma, [s5, s6, nu]), tensor(L2, [mu, nu])]");
    EXPECT_EQ(out, "");

    // (E e)(N gamma^mu n) p4_mu: mu is summed inside side 2, a scalar.
    EXPECT_EQ(reduce(vertex("[E/p1, e/p2, N/p3, n/p4]",
                            "[mterm(1/1, nil, [sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s3]), "
                            "mom(p4,[mu]), spcl(gamma,[s2,s3,mu])])]"),
                     &out),
              "[E/p1, e/p2, '~03'/L1] 1/1 [Maux**1] [spinor(p1, [s1]), spinor(p2, [s1]), scalar(L1, _)] ; "
              "[N/p3, n/p4, '~02'/L2] 1/1 [Maux**1] [spinor(p3, [s2]), spinor(p4, [s3]), moment(p4, [mu]), "
              "special(gamma, [s2, s3, mu]), scalar(L2, _)]");
    EXPECT_EQ(out, "");
}

// What cannot be split: illegal structures are reported and the vertex
// stays; inconsistencies are internal errors and the monomial is dropped.
TEST_F(SpinorReduce, IllegalAndInternal)
{
    const char* four = "[E/p1, e/p2, N/p3, n/p4]";
    const struct {
        const char* particles;
        const char* structs;
        bool kept;
        const char* out;
    } cases[] = {
        {"[E/p1, e/p2, h/p3]", "sp(p1,[s1]), sp(p2,[s2]), sc(p3,nil), spcl(gamma5,[s1,s2])", true, ""},
        {"[h/p1, h/p2]", "sc(p1,nil), sc(p2,nil), spcl(gamma5,[s1,s2])", true,
         "Error in vertex (h, h): illegal spinor structure.\n"},
        {"[E/p1, e/p2, N/p3, n/p4, h/p5]", "sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2]), sc(p5,nil)", true,
         "Error in vertex (E, e, N, n, h): illegal spinor structure.\n"},
        {"[e/p1, e/p2, n/p3, n/p4]", "sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2])", false,
         "Internal error in vertex (e, e, n, n) (rs01).\n"},
        {four, "sp(p1,[s1]), sp(p2,[s2]), sp(p3,[s3]), sp(p4,[s3])", false,
         "Internal error in vertex (E, e, N, n) (rs02).\n"},
        {four, "sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s3])", false,
         "Internal error in vertex (E, e, N, n) (rs03).\n"},
        {four, "sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2]), spcl(gamma5,[s7,s8])", false,
         "Internal error in vertex (E, e, N, n) (rs04).\n"},
        {four, "sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2]), mom(p5,[mu]), mom(p1,[mu])", false,
         "Internal error in vertex (E, e, N, n) (rs06).\n"},
        {four, "sp(p1,[s1]), sp(p2,[s1]), sp(p3,[s2]), sp(p4,[s2]), spcl(epsv,[mu,nu,s7,s8])", false,
         "Internal error in vertex (E, e, N, n) (rs07 -- special:epsv).\n"},
        {four, "sp(p1,[s1]), sp(p2,[s2]), sp(p3,[s3]), sp(p4,[s3]), spcl(gamma,[s1,s2,mu])", false,
         "Internal error in vertex (E, e, N, n) (rs08).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structs);
        std::string out;
        std::string in = std::string("[mterm(1/1, nil, [") + c.structs + "])]";
        std::string unchanged = show(MakeList1(vertex(c.particles, in)));
        std::string got = reduce(vertex(c.particles, in), &out);
        EXPECT_EQ(got, c.kept ? unchanged : "dropped");
        EXPECT_EQ(out, c.out);
    }
}

// From the statements to the rows of lgrngN.mdl: the contact terms of the
// model become pairs of rows, and each pair multiplies back to its term.
// - G4 (E gamma^mu e)(N gamma_mu n): vector; rows i*Maux and i*G4*Maux,
//   -(i Maux)(i G4 Maux)/Maux^2 = G4.
// - G5 (E e)(N n): scalar; rows Maux and G5*Maux, their product over
//   Maux^2 is G5. In the table both vertices are stored as E N e n with
//   the opposite sign (one exchange), which the split undoes.
TEST_F(SpinorReduce, RowsOfTheVertexTable)
{
    EXPECT_EQ(run_statements("parameter G4 = 1, G5 = 2. special gamma:(spinor, cspinor, vector). "
                             "lterm G4*E^a*gamma^a^b^mu*e^b*N^c*gamma^c^d^mu*n^d. lterm G5*E*e*N*n."),
              "");
    char dir[] = "/tmp/spinor_rowsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    OutputDirectory = dir;
    testing::internal::CaptureStdout();
    WriteLagrFile(7, "F");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::ifstream in(std::string(dir) + "/lgrng7.mdl");
    std::vector<std::string> rows;
    std::string line;
    for (int k = 0; std::getline(in, line); ++k) {
        if (k < 3)
            continue;
        std::string r;
        for (char ch : line)
            if (ch != ' ')
                r += ch;
        rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    // The vector monomial comes first in the table and takes ~00/~01.
    EXPECT_EQ(rows, (std::vector<std::string>{"E|e|~01||i*Maux|G(m3)", "E|e|~03||Maux|1",
                                              "N|n|~00||i*G4*Maux|G(m3)", "N|n|~02||G5*Maux|1"}));
    std::remove((std::string(dir) + "/lgrng7.mdl").c_str());
    rmdir(dir);
}
