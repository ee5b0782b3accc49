#include "reduce/reduce.h"

#include <gtest/gtest.h>

#include "../support/label_vertices.h"
#include "../support/labels.h"
#include "../support/program.h"
#include "../support/statements.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

// Vertices are written as label_vertices.h describes; these atoms stand
// for particle labels (p1..p5) and index labels.

namespace {

const char* const kLabelNames[] = {"p1", "p2", "p3", "p4", "p5", "s1", "s2", "s3", "s4", "c1", "c2",
                                   "c3", "c4", "c5", "c6", "x",  "y",  "mu", "nu", "rho", "sig"};

Term A(const char* name) { return NewAtom(name, 0); }

class Colour : public FreshProgram, protected LabelVertices {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        label_names.assign(std::begin(kLabelNames), std::end(kLabelNames));
        VerbMode = 0;
        verb_imprt = 0;
        run("group color:SU(3). repres color:(c3/c3b, c8).");
        run("special lambda:(color c3, color c3b, color c8), f:(color c8, color c8, color c8), "
            "dsym:(color c8, color c8, color c8), eps:(color c3, color c3, color c3), "
            "epsb:(color c3b, color c3b, color c3b).");
        run("spinor u:(up, color c3), d:(down, color c3).");
        run("scalar q1/Q1:(sq1, color c3), q2/Q2:(sq2, color c3), sg/sg:(sgluon, color c8), h/h:(higgs).");
        run("vector G/G:(gluon, color c8, gauge).");
    }

    static std::string run(const std::string& stmts) { return run_statements(stmts); }

    // The reduction's result and what it printed.
    std::string reduce(Term v, std::string* out, Term (*how)(Term) = color_reduce)
    {
        testing::internal::CaptureStdout();
        Term r = how(v);
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return show(r);
    }
};

// The four-quark vertex (U lambda^x u)(D lambda^x d), coefficient
// 4/9 gs^2: the quark colours sit in the second index slot of the spinors.
const char* const kFourQuarkParticles = "[U/p1, u/p2, D/p3, d/p4]";
const char* const kFourQuark =
    "[mterm(4/9, [gs**2], [sp(p1,[s1,c1]), sp(p2,[s1,c2]), sp(p3,[s2,c3]), sp(p4,[s2,c4]), "
    "spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c4,x])])]";

const char* const kOctetWarning =
    "Warning: (U, u, D, d) splitting this vertex can make non-hermitian lagrangian.\n"
    "Use 'option NeutralC8=1.' which however may introduce additional interaction.\n";

// ---- the small helpers ------------------------------------------------------------

// The conjugate of eps is eps-bar and back; d is recognised by its atom;
// atoms that are none of these are reported and come back unchanged.
TEST_F(Colour, EpsAndDHelpers)
{
    ASSERT_EQ(ColorEps, A("eps"));
    ASSERT_EQ(ColorEpsB, A("epsb"));
    ASSERT_EQ(ColorD, A("dsym"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(is_color_eps(A("eps")), 1);
    EXPECT_EQ(is_color_eps(A("epsb")), 0);
    EXPECT_EQ(inv_color_eps(A("eps")), A("epsb"));
    EXPECT_EQ(inv_color_eps(A("epsb")), A("eps"));
    EXPECT_TRUE(is_color_d(A("dsym")));
    EXPECT_FALSE(is_color_d(A("f")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(is_color_eps(A("lambda")), 0);
    EXPECT_EQ(inv_color_eps(A("lambda")), A("lambda"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error (ceps)\nInternal error (cepi)\n");
}

// anti() conjugates eps into eps-bar through the colour code's hook, and
// eps-bar back into eps.
TEST_F(Colour, AntiTurnsEpsIntoEpsBar)
{
    for (auto [call, from, to] : {std::tuple{"anti(eps*Q1*Q2*Q1).", "eps", "epsb"},
                                  std::tuple{"anti(epsb*q1*q2*q1).", "epsb", "eps"}}) {
        SCOPED_TRACE(call);
        testing::internal::CaptureStdout();
        Term r = CallFunction(ReadTermM(call), 0);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(is_compound(r) && CompoundName(r) == A_ALG1);
        Term m = ListFirst(CompoundArg1(r));
        int seen_from = 0, seen_to = 0;
        for (Term f = CompoundArgN(m, 3); f; f = ListTail(f)) {
            Term fc = ListFirst(f);
            if (CompoundName(fc) == OPR_SPECIAL) {
                seen_from += CompoundArg2(fc) == A(from);
                seen_to += CompoundArg2(fc) == A(to);
            }
        }
        EXPECT_EQ(seen_from, 0);
        EXPECT_EQ(seen_to, 1);
        FreeAtomic(r);
    }
}

// The sign is that of the permutation that sorts the list: one exchange
// gives -1, a cyclic shift of three (two exchanges) +1.
TEST_F(Colour, SymmFactorSortsAndGivesTheParity)
{
    const struct {
        std::vector<int> in, sorted;
        int sign;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1},  {{2, 1, 3}, {1, 2, 3}, -1}, {{3, 1, 2}, {1, 2, 3}, 1},
        {{3, 2, 1}, {1, 2, 3}, -1}, {{2, 1, 4, 3}, {1, 2, 3, 4}, 1}, {{7}, {7}, 1},
    };
    for (const auto& c : cases) {
        Term l = 0;
        for (int n : c.in)
            l = AppendLast(l, NewInteger(n));
        EXPECT_EQ(f_symm_factor(l), c.sign);
        std::vector<int> got;
        for (Term k = l; k; k = ListTail(k))
            got.push_back(IntegerValue(ListFirst(k)));
        EXPECT_EQ(got, c.sorted);
        FreeAtomic(l);
    }
}

// A spinor's colour index follows its spinor index (position 2), a
// scalar's is its first; the antiparticle of a triplet is an antitriplet.
TEST_F(Colour, Lab2ColGivesCodeAndPosition)
{
    Term v = vertex("[u/p1, Q1/p2, sg/p3, h/p4]", "[mterm(1/1, nil, nil)]");
    Term prtcs = a2_particles(v);
    const struct {
        const char* label;
        int code, pos;
    } cases[] = {{"p1", 1, 2}, {"p2", 2, 1}, {"p3", 3, 1}, {"p4", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int pos = -1;
        EXPECT_EQ(lab2col(labels_[A(c.label)], prtcs, &pos), c.code);
        EXPECT_EQ(pos, c.pos);
    }
    testing::internal::CaptureStdout();
    int pos = -1;
    EXPECT_EQ(lab2col(NewLabel(), prtcs, &pos), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error (l2c).\n");
    FreeAtomic(v);
}

// A spinor before a conjugate spinor is exchanged with the first one
// after it, and the first monomial changes sign (fermions anticommute);
// only one exchange is made.
TEST_F(Colour, FermionOrderFix)
{
    const struct {
        const char* particles;
        const char* want;
    } cases[] = {
        {"[u/p1, U/p2, h/p3]", "[U/p2, u/p1, h/p3] -2/3 [] []"},
        {"[U/p1, u/p2, h/p3]", "[U/p1, u/p2, h/p3] 2/3 [] []"},
        {"[u/p1, h/p2, D/p3]", "[D/p3, h/p2, u/p1] -2/3 [] []"},
        {"[u/p1, U/p2, d/p3, D/p4]", "[U/p2, u/p1, d/p3, D/p4] -2/3 [] []"},
        {"[h/p1, G/p2]", "[h/p1, G/p2] 2/3 [] []"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.particles);
        Term v = vertex(c.particles, "[mterm(2/3, nil, nil)]");
        sort_spin_prt(v);
        EXPECT_EQ(show(MakeList1(v)), c.want);
    }
}

// ---- when a vertex needs reduction ------------------------------------------------------

// On normalized vertices. Three coloured particles need exactly one
// structure, fewer need none; more than three always go to the split.
TEST_F(Colour, NeedColRdc)
{
    const struct {
        const char* particles;
        const char* monomials;
        int write_colors, no_colors, fa, split2;
        int want;
        const char* out;
    } cases[] = {
        {"[Q1/sc([1]), q1/sc([2]), sg/sc([3])]", "[mterm(1/1, nil, [spcl(lambda,[1,2,3])])]", 0, 0, 0, 1, 0, ""},
        {"[Q1/sc([1]), q1/sc([2]), sg/sc([3])]",
         "[mterm(1/1, nil, [spcl(lambda,[1,2,3]), spcl(lambda,[4,4,3])])]", 0, 0, 0, 1, 0,
         "Error in vetrex (Q1, q1, sg): illegal color structure (3 cp, 2 cs)\n"},
        {"[Q1/sc([1]), q1/sc([2]), sg/sc([3])]", "[mterm(1/1, nil, [mom(1,[4])])]", 0, 0, 0, 1, 0,
         "Error in vetrex (Q1, q1, sg): illegal color structure (3 cp, 0 cs)\n"},
        {"[Q1/sc([1]), q1/sc([2]), h/sc(nil)]", "[mterm(1/1, nil, [spcl(lambda,[1,2,4])])]", 0, 0, 0, 1, 0,
         "Error in vetrex (Q1, q1, h): illegal color structure (2 cp, 1 cs)\n"},
        {"[Q1/sc([1]), q1/sc([2]), h/sc(nil)]", "[mterm(1/1, nil, nil)]", 0, 0, 0, 1, 0, ""},
        // The first monomial is fine, the second is reported with its counts.
        {"[Q1/sc([1]), q1/sc([2]), sg/sc([3])]",
         "[mterm(1/1, nil, [spcl(lambda,[1,2,3])]), mterm(1/1, nil, nil)]", 0, 0, 0, 1, 0,
         "Error in vetrex (Q1, q1, sg): illegal color structure (3 cp, 0 cs)\n"},
        {"[Q1/sc([1]), q1/sc([2]), Q2/sc([3]), q2/sc([4])]", "[mterm(1/1, nil, nil)]", 0, 0, 0, 1, 1, ""},
        {"[Q1/sc([1]), q1/sc([2]), Q2/sc([3]), q2/sc([4])]", "[mterm(1/1, nil, nil)]", 1, 0, 0, 1, 0, ""},
        {"[Q1/sc([1]), q1/sc([2]), Q2/sc([3]), q2/sc([4])]", "[mterm(1/1, nil, nil)]", 0, 1, 0, 1, 0, ""},
        {"[Q1/sc([1]), q1/sc([2]), Q2/sc([3]), q2/sc([4])]", "[mterm(1/1, nil, nil)]", 0, 0, 0, 0, 0, ""},
        // FeynArts with -nocolor: colour structures must go.
        {"[Q1/sc([1]), q1/sc([2]), sg/sc([3])]", "[mterm(1/1, nil, [spcl(lambda,[1,2,3])])]", 0, 1, 1, 1, 1, ""},
        {"[Q1/sc([1]), q1/sc([2]), h/sc(nil)]", "[mterm(1/1, nil, nil)]", 0, 1, 1, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.particles) + " " + c.monomials);
        WriteColors = c.write_colors;
        NoColors = c.no_colors;
        FAOutput = c.fa;
        opSplitCol2 = c.split2;
        Term v = vertex(c.particles, c.monomials);
        testing::internal::CaptureStdout();
        EXPECT_EQ(need_col_rdc(v), c.want);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        FreeAtomic(v);
    }
}

// ---- vertices that are not split -------------------------------------------------------

// Colour contents that cannot be split are reported and the vertex comes
// back unchanged; with FeynArts output and -nocolor a coloured vertex
// with a colour structure is dropped.
TEST_F(Colour, UnsplitVerticesAreReportedAndKept)
{
    const struct {
        const char* particles;
        const char* structs;
        int nocolor_fa;
        const char* out;  // nullptr: dropped
    } cases[] = {
        {"[h/p1, h/p2]", "[sc(p1,nil), sc(p2,nil), spcl(lambda,[c1,c2,x])]", 0,
         "Error in vertex (h, h): illegal color structure (no cp, some cs).\n"},
        {"[h/p1, h/p2]", "[sc(p1,nil), sc(p2,nil)]", 0, ""},
        {"[q1/p1, h/p2]", "[sc(p1,[c1]), sc(p2,nil)]", 0,
         "Error in vertex (q1, h): illegal color structure (single color particle).\n"},
        {"[Q1/p1, q1/p2]", "[sc(p1,[c1]), sc(p2,[c2]), spcl(lambda,[c1,c2,x])]", 0,
         "Error in vertex (Q1, q1): illegal color structure. (2cp, some cs)\n"},
        {"[Q1/p1, q1/p2, h/p3]", "[sc(p1,[c1]), sc(p2,[c1]), sc(p3,nil)]", 0, ""},
        {"[Q1/p1, q1/p2, sg/p3]", "[sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), spcl(lambda,[c1,c2,c3])]", 0, ""},
        {"[Q1/p1, q1/p2, sg/p3]",
         "[sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), spcl(lambda,[c1,c2,c3]), spcl(lambda,[c4,c4,c5])]", 0,
         "Error in vertex (Q1, q1, sg): illegal color structure. (3cp, !1 cs)\n"},
        {"[Q1/p1, q1/p2, sg/p3]", "[sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3])]", 0,
         "Error in vertex (Q1, q1, sg): illegal color structure. (3cp, !1 cs)\n"},
        {"[Q1/p1, q1/p2, sg/p3]", "[sc(p1,[c1]), sc(p2,[c1]), sc(p3,[c3]), spcl(lambda,[c2,c2,c3])]", 0,
         "Error in vertex (Q1, q1, sg): illegal color structure. (self-conv in cs)\n"},
        {"[Q1/p1, q1/p2, Q2/p3, q2/p4, h/p5]",
         "[sc(p1,[c1]), sc(p2,[c1]), sc(p3,[c2]), sc(p4,[c2]), sc(p5,nil)]", 0,
         "Error in vertex (Q1, q1, Q2, q2, h): illegal color structure. (too many prt)\n"},
        {"[Q1/p1, q1/p2, Q2/p3, q2/p4]",
         "[sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), sc(p4,[c4]), spcl(lambda,[c1,c2,x])]", 0,
         "Error in vertex (Q1, q1, Q2, q2): illegal color structure. (incorrect #cs)\n"},
        {"[Q1/p1, q1/p2, sg/p3]", "[sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), spcl(lambda,[c1,c2,c3])]", 1,
         nullptr},
        {"[Q1/p1, q1/p2, h/p3]", "[sc(p1,[c1]), sc(p2,[c1]), sc(p3,nil)]", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.particles) + " " + c.structs);
        NoColors = FAOutput = c.nocolor_fa;
        std::string monomials = std::string("[mterm(1/1, nil, ") + c.structs + ")]";
        std::string before = show(MakeList1(vertex(c.particles, monomials)));
        std::string out;
        std::string got = reduce(vertex(c.particles, monomials), &out);
        EXPECT_EQ(got, c.out ? before : "dropped");
        EXPECT_EQ(out, c.out ? c.out : "");
    }
}

// Inconsistent colour contractions cannot come from a model; each is
// reported with its code and the vertex is kept.
TEST_F(Colour, InconsistentSplitsAreInternalErrors)
{
    const struct {
        const char* structs;
        const char* code;
    } cases[] = {
        // No index shared by the structures, and two shared.
        {"spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c4,y])", "(rc22)."},
        {"spcl(lambda,[c1,y,x]), spcl(lambda,[y,c4,x])", "(rc21)."},
        // Two lambdas contracted in their triplet slots.
        {"spcl(lambda,[x,c2,c5]), spcl(lambda,[x,c4,c6])", "(rc23)."},
        // A lambda and an f that share a triplet slot.
        {"spcl(lambda,[x,c2,c5]), spcl(f,[c6,x,c3])", "(rc24)."},
        // A field colour in neither structure.
        {"spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c5,x])", "(rc25)."},
        // A momentum of no particle of the vertex, a structure of no side.
        {"spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c4,x]), mom(p5,[mu]), mom(p5,[mu])", "(rc26)."},
        {"spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c4,x]), spcl(epsv,[mu,nu,rho,sig])", "(rc29 -- special:epsv)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structs);
        std::string monomials =
            std::string("[mterm(1/1, nil, [sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), sc(p4,[c4]), ") + c.structs + "])]";
        const char* particles = "[Q1/p1, q1/p2, Q2/p3, q2/p4]";
        std::string before = show(MakeList1(vertex(particles, monomials)));
        std::string out;
        EXPECT_EQ(reduce(vertex(particles, monomials), &out), before);
        EXPECT_EQ(out, std::string("Internal error in vertex (Q1, q1, Q2, q2) ") + c.code + "\n");
    }
}

// ---- splits with two colour structures ------------------------------------------------------

// (U lambda^x u)(D lambda^x d), 4/9 gs^2. The lambdas share only x, in
// their octet slots: an octet auxiliary. U, u hold c1, c2 of the first
// lambda (side 1), D, d the second (side 2). Side 1's open indices: the
// spinor label s1 twice, c1 and c2 twice, x once: [x], so a scalar
// auxiliary (L = 0). The sides' names (U, u) and (D, d) differ: charged.
// Coefficient: gs**2 halves into gs**1 each; 4/9 = (2/3)^2; each half
// gets Maux**1 and, charged, no Sqrt2: 2/3 [gs, Maux] twice, whose
// product is 4/9 gs^2 Maux^2.
// No octet among the particles gives a name hint, so the generated names
// are ~00 (particle, vertex 2) and ~01 (antiparticle, vertex 1). With
// NeutralC8 the octet is the self-conjugate ~00 at both ends and no
// warning is given, but both vertices stay since the sides differ.
std::string four_quark_split(const char* a1)
{
    return std::string("[U/p1, u/p2, ") + a1 +
           "/L1] 2/3 [gs**1, Maux**1] "
           "[spinor(p1, [s1, c1]), spinor(p2, [s1, c2]), special(lambda, [c1, c2, x]), scalar(L1, [x])] ; "
           "[D/p3, d/p4, '~00'/L2] 2/3 [gs**1, Maux**1] "
           "[spinor(p3, [s2, c3]), spinor(p4, [s2, c4]), special(lambda, [c3, c4, x]), scalar(L2, [x])]";
}

TEST_F(Colour, FourQuarkOctetSplit)
{
    std::string out;
    EXPECT_EQ(reduce(vertex(kFourQuarkParticles, kFourQuark), &out), four_quark_split("'~01'"));
    EXPECT_EQ(out, kOctetWarning);
    EXPECT_EQ(warnc8, 1);
    EXPECT_TRUE(is_parameter(A("Maux")));
}

TEST_F(Colour, FourQuarkNeutralC8)
{
    EXPECT_EQ(run("option NeutralC8=1."), "");
    std::string out;
    EXPECT_EQ(reduce(vertex(kFourQuarkParticles, kFourQuark), &out), four_quark_split("'~00'"));
    EXPECT_EQ(out, "");
    EXPECT_EQ(warnc8, 0);
}

// (U lambda^x u)(U lambda^x u): the sides carry the same names and the
// same structure name, nothing else: a neutral split, one vertex with a
// self-conjugate auxiliary ~00 that serves both ends.
// -1/4 gs^2: gs**1 per half; the negative numerator gives each half an i
// (i*i = -1), 1/4 = (1/2)^2; then Maux and, neutral, Sqrt2:
// 1/2 [i, gs, Maux, Sqrt2].
// With 3/1 instead the numerator is no square: half 1 keeps 3/1, half 2
// gets 1/1, the split becomes charged (two vertices, ~01 and ~00, no
// Sqrt2), and no warning, since the sides themselves were alike.
TEST_F(Colour, IdenticalSidesAndAsymmetricFactor)
{
    const char* particles = "[U/p1, u/p2, U/p3, u/p4]";
    const char* structs = "[sp(p1,[s1,c1]), sp(p2,[s1,c2]), sp(p3,[s2,c3]), sp(p4,[s2,c4]), "
                          "spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c4,x])]";
    std::string out;
    EXPECT_EQ(reduce(vertex(particles, std::string("[mterm(-1/4, [gs**2], ") + structs + ")]"), &out),
              "[U/p1, u/p2, '~00'/L1] 1/2 [i**1, gs**1, Maux**1, Sqrt2**1] "
              "[spinor(p1, [s1, c1]), spinor(p2, [s1, c2]), special(lambda, [c1, c2, x]), scalar(L1, [x])]");
    EXPECT_EQ(out, "");

    EXPECT_EQ(reduce(vertex(particles, std::string("[mterm(3/1, nil, ") + structs + ")]"), &out),
              "[U/p1, u/p2, '~02'/L1] 3/1 [Maux**1] "
              "[spinor(p1, [s1, c1]), spinor(p2, [s1, c2]), special(lambda, [c1, c2, x]), scalar(L1, [x])] ; "
              "[U/p3, u/p4, '~01'/L2] 1/1 [Maux**1] "
              "[spinor(p3, [s2, c3]), spinor(p4, [s2, c4]), special(lambda, [c3, c4, x]), scalar(L2, [x])]");
    EXPECT_EQ(out, "");
    EXPECT_EQ(warnc8, 0);
}

// Four warnings are printed, the fifth charged octet split only says
// that more follow, later ones are silent; every split is still made.
TEST_F(Colour, FifthOctetWarningSaysMoreFollow)
{
    const char* want[] = {kOctetWarning, kOctetWarning, kOctetWarning, kOctetWarning,
                          "More problematic vertices follow...\n", ""};
    for (const char* w : want) {
        std::string out;
        Term r = 0;
        testing::internal::CaptureStdout();
        r = color_reduce(vertex(kFourQuarkParticles, kFourQuark));
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, w);
        EXPECT_EQ(ListLength(r), 2);
        FreeAtomic(r);
    }
    EXPECT_EQ(warnc8, 6);
}

// (Q1 lambda^x q1)(Q2 lambda^x q2) of scalars, with momenta on both
// sides that carry the Lorentz indices the sides exchange. Side 1's open
// indices are those Lorentz indices and x, which goes last:
// - one index mu: a vector auxiliary [mu, x]; each half gets Maux and,
//   for the vector, an i: 1/1 [i, Maux]. Momenta make the split charged;
// - two: a tensor [mu, nu, x], no Maux and no i; the next generated
//   names ~02, ~03 with the suffix .t;
// - three: more than a tensor can take; the vertex is dropped.
TEST_F(Colour, LorentzIndicesBetweenTheSides)
{
    const struct {
        const char* moments;
        const char* want;
        const char* out;
    } cases[] = {
        {"mom(p1,[mu]), mom(p3,[mu])",
         "[Q1/p1, q1/p2, '~01'/L1] 1/1 [i**1, Maux**1] "
         "[scalar(p1, [c1]), scalar(p2, [c2]), moment(p1, [mu]), special(lambda, [c1, c2, x]), "
         "vector(L1, [mu, x])] ; "
         "[Q2/p3, q2/p4, '~00'/L2] 1/1 [i**1, Maux**1] "
         "[scalar(p3, [c3]), scalar(p4, [c4]), moment(p3, [mu]), special(lambda, [c3, c4, x]), "
         "vector(L2, [mu, x])]",
         "Warning: (Q1, q1, Q2, q2) splitting this vertex can make non-hermitian lagrangian.\n"
         "Use 'option NeutralC8=1.' which however may introduce additional interaction.\n"},
        {"mom(p1,[mu]), mom(p2,[nu]), mom(p3,[mu]), mom(p4,[nu])",
         "[Q1/p1, q1/p2, '~03.t'/L1] 1/1 [] "
         "[scalar(p1, [c1]), scalar(p2, [c2]), moment(p1, [mu]), moment(p2, [nu]), "
         "special(lambda, [c1, c2, x]), tensor(L1, [mu, nu, x])] ; "
         "[Q2/p3, q2/p4, '~02.t'/L2] 1/1 [] "
         "[scalar(p3, [c3]), scalar(p4, [c4]), moment(p3, [mu]), moment(p4, [nu]), "
         "special(lambda, [c3, c4, x]), tensor(L2, [mu, nu, x])]",
         "Warning: (Q1, q1, Q2, q2) splitting this vertex can make non-hermitian lagrangian.\n"
         "Use 'option NeutralC8=1.' which however may introduce additional interaction.\n"},
        {"mom(p1,[mu]), mom(p1,[nu]), mom(p2,[rho]), mom(p3,[mu]), mom(p3,[nu]), mom(p4,[rho])", "dropped",
         "Can not split 4-color vertex (Q1, q1, Q2, q2): too many vector indices.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moments);
        std::string monomials =
            std::string("[mterm(1/1, nil, [sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), sc(p4,[c4]), ") + c.moments +
            ", spcl(lambda,[c1,c2,x]), spcl(lambda,[c3,c4,x])])]";
        std::string out;
        EXPECT_EQ(reduce(vertex("[Q1/p1, q1/p2, Q2/p3, q2/p4]", monomials), &out), c.want);
        EXPECT_EQ(out, c.out);
    }
}

// lambda(c1, x, c3) lambda(x, c2, c4): x is in the antitriplet slot of
// the first and the triplet slot of the second, so the structures change
// places (the one holding x in a triplet slot first) and the auxiliary is
// a triplet. Side 1 holds the fields of the new first structure, q1 and
// the sgluon p4. The sides differ by name: charged, no warning for a
// triplet. The name hint: Q1, a non-octet whose partner q1 follows, gives
// ~q1 and ~Q1; vertex 1 takes the antiparticle ~Q1, whose antitriplet
// index fills the triplet slot x of its lambda.
TEST_F(Colour, TripletAuxiliaryOrdersTheStructures)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[Q1/p1, q1/p2, sg/p3, sg/p4]",
                            "[mterm(1/1, nil, [sc(p1,[c1]), sc(p2,[c2]), sc(p3,[c3]), sc(p4,[c4]), "
                            "spcl(lambda,[c1,x,c3]), spcl(lambda,[x,c2,c4])])]"),
                     &out),
              "[q1/p2, sg/p4, '~Q1'/L1] 1/1 [Maux**1] "
              "[scalar(p2, [c2]), scalar(p4, [c4]), special(lambda, [x, c2, c4]), scalar(L1, [x])] ; "
              "[Q1/p1, sg/p3, '~q1'/L2] 1/1 [Maux**1] "
              "[scalar(p1, [c1]), scalar(p3, [c3]), special(lambda, [c1, x, c3]), scalar(L2, [x])]");
    EXPECT_EQ(out, "");
}

// With the colour group's split_color set to 0 a four-coloured vertex is
// dropped without a word.
TEST_F(Colour, SplitColorZeroDropsSilently)
{
    EXPECT_EQ(run("SetProperty(color, split_color, 0)."), "");
    std::string out;
    EXPECT_EQ(reduce(vertex(kFourQuarkParticles, kFourQuark), &out), "dropped");
    EXPECT_EQ(out, "");
    EXPECT_EQ(warnc8, 0);
}

// ---- splits without colour structures ----------------------------------------------------------

// Four coloured fields contracted pairwise by shared colour labels: side 1
// is the first field and the one sharing its colour. The colour labels
// cancel within each side, so the auxiliary is colourless (no name hint)
// and its generated names run on from case to case:
// - scalars Q1 q1 Q2 q2: no open index, a scalar auxiliary with an empty
//   index list; the names differ: charged, 1/1 [Maux] on each half,
//   names ~00 and ~01;
// - the same pairs twice (Q1 q1 Q1 q1, fields listed out of order): the
//   particle entries keep their order; neutral, one vertex with ~02 and
//   Sqrt2;
// - (U gamma^mu u)(D gamma_mu d): each gamma joins its side's two spinor
//   indices; open [mu]: a vector auxiliary, halves 1/1 [i, Maux], names
//   ~03 and ~04.
TEST_F(Colour, SplitWithoutStructures)
{
    const struct {
        const char* particles;
        const char* structs;
        const char* want;
    } cases[] = {
        {"[Q1/p1, q1/p2, Q2/p3, q2/p4]", "[sc(p1,[c1]), sc(p2,[c1]), sc(p3,[c2]), sc(p4,[c2])]",
         "[Q1/p1, q1/p2, '~01'/L1] 1/1 [Maux**1] [scalar(p1, [c1]), scalar(p2, [c1]), scalar(L1, _)] ; "
         "[Q2/p3, q2/p4, '~00'/L2] 1/1 [Maux**1] [scalar(p3, [c2]), scalar(p4, [c2]), scalar(L2, _)]"},
        {"[Q1/p1, q1/p2, Q1/p3, q1/p4]", "[sc(p1,[c1]), sc(p3,[c2]), sc(p2,[c1]), sc(p4,[c2])]",
         "[Q1/p1, q1/p2, '~02'/L1] 1/1 [Maux**1, Sqrt2**1] [scalar(p1, [c1]), scalar(p2, [c1]), scalar(L1, _)]"},
        {"[U/p1, u/p2, D/p3, d/p4]",
         "[sp(p1,[s1,c1]), sp(p2,[s2,c1]), sp(p3,[s3,c2]), sp(p4,[s4,c2]), spcl(gamma,[s1,s2,mu]), "
         "spcl(gamma,[s3,s4,mu])]",
         "[U/p1, u/p2, '~04'/L1] 1/1 [i**1, Maux**1] "
         "[spinor(p1, [s1, c1]), spinor(p2, [s2, c1]), special(gamma, [s1, s2, mu]), vector(L1, [mu])] ; "
         "[D/p3, d/p4, '~03'/L2] 1/1 [i**1, Maux**1] "
         "[spinor(p3, [s3, c2]), spinor(p4, [s4, c2]), special(gamma, [s3, s4, mu]), vector(L2, [mu])]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.particles);
        std::string monomials = std::string("[mterm(1/1, nil, ") + c.structs + ")]";
        std::string out;
        EXPECT_EQ(reduce(vertex(c.particles, monomials), &out, color_reduce_0), c.want);
        EXPECT_EQ(out, "");
    }
}

// color_reduce sends a four-coloured vertex without colour structures to
// the same split.
TEST_F(Colour, ColorReduceSplitsWithoutStructures)
{
    std::string out;
    EXPECT_EQ(reduce(vertex("[Q1/p1, q1/p2, Q2/p3, q2/p4]",
                            "[mterm(1/1, nil, [sc(p1,[c1]), sc(p2,[c1]), sc(p3,[c2]), sc(p4,[c2])])]"),
                     &out),
              "[Q1/p1, q1/p2, '~01'/L1] 1/1 [Maux**1] [scalar(p1, [c1]), scalar(p2, [c1]), scalar(L1, _)] ; "
              "[Q2/p3, q2/p4, '~00'/L2] 1/1 [Maux**1] [scalar(p3, [c2]), scalar(p4, [c2]), scalar(L2, _)]");
    EXPECT_EQ(out, "");
}

// ---- the coefficient of a split ---------------------------------------------------------------

// Each power is halved (the odd remainder to half 2); a negative
// numerator gives each half an i; a square fraction is split by its root,
// any other stays whole in half 1 (asymmetric: the split becomes
// charged); Maux per half for a scalar or vector, plus an i per half for
// a vector (an i already there is taken away with a sign); Sqrt2 per
// half when neutral.
TEST_F(Colour, SplitM2)
{
    const struct {
        const char* monomial;
        int lorentz, charged;
        const char* half1;
        const char* half2;
        int charged_after;
    } cases[] = {
        // (2/3 gs Maux Sqrt2)^2 = 4/9 gs^2 * 2 Maux^2.
        {"mterm(4/9, [gs**2], nil)", 0, 0, "2/3 [gs**1, Maux**1, Sqrt2**1]", "2/3 [gs**1, Maux**1, Sqrt2**1]", 0},
        {"mterm(3/1, nil, nil)", 0, 0, "3/1 [Maux**1]", "1/1 [Maux**1]", 1},
        // gs**3: gs**1 and gs**2.
        {"mterm(1/1, [gs**3], nil)", 0, 1, "1/1 [gs**1, Maux**1]", "1/1 [gs**2, Maux**1]", 1},
        // i from -4/9 and i from the vector cancel to -1 in each half:
        // (-2/3)(-2/3) = 4/9 = (-4/9)(i i).
        {"mterm(-4/9, [gs**2], nil)", 1, 1, "-2/3 [gs**1, Maux**1]", "-2/3 [gs**1, Maux**1]", 1},
        // i**1 is odd: all of it to half 2; a tensor takes no Maux.
        {"mterm(1/1, [i**1, gs**2], nil)", 2, 1, "1/1 [gs**1]", "1/1 [i**1, gs**1]", 1},
        {"mterm(-1/1, nil, nil)", 0, 0, "1/1 [i**1, Maux**1, Sqrt2**1]", "1/1 [i**1, Maux**1, Sqrt2**1]", 0},
        // -2: i per half, 2 is no square: 2/1 and 1/1; the vector's i
        // takes those i away, negating both halves.
        {"mterm(-2/1, nil, nil)", 1, 1, "-2/1 [Maux**1]", "-1/1 [Maux**1]", 1},
        // Negative powers halve towards zero as well.
        {"mterm(1/4, [gs**(-2)], nil)", 2, 0, "1/2 [gs** -1, Sqrt2**1]", "1/2 [gs** -1, Sqrt2**1]", 0},
        {"mterm(1/1, [gs**(-3)], nil)", 2, 0, "1/1 [gs** -1]", "1/1 [gs** -2]", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monomial);
        Term m = ReadTermM((std::string(c.monomial) + ".").c_str());
        rename(m);
        std::string before = text(m);
        int charged = c.charged;
        Term h1 = 0, h2 = 0;
        split_m2(m, c.lorentz, &charged, &h1, &h2);
        EXPECT_EQ(text(a2m_factor(h1)) + " " + text(a2m_params(h1)), c.half1);
        EXPECT_EQ(text(a2m_factor(h2)) + " " + text(a2m_params(h2)), c.half2);
        EXPECT_EQ(charged, c.charged_after);
        EXPECT_EQ(text(m), before) << "the monomial stays as it was";
        FreeAtomic(m);
        FreeAtomic(h1);
        FreeAtomic(h2);
    }
}

// ---- the f*lambda rewrite ----------------------------------------------------------------------

// U u G G with gs f(c3, x, c4) lambda(c1, c2, x). f rotated to put x
// first: f(x, c4, c3), so b = c4, c = c3. With [T^b, T^c] = i f(b,c,y) T^y,
// f(x,b,c) T^x = -i (T^b T^c - T^c T^b):
//   first:  -i gs lambda(c1, x, c4) lambda(x, c2, c3)  = -i gs (T^c4 T^c3)
//   second: +i gs lambda(c1, x, c3) lambda(x, c2, c4)  = +i gs (T^c3 T^c4)
// Their sum -i gs [T^c4, T^c3] = gs f(c4, c3, y) T^y = gs f(c3, y, c4) T^y.
TEST_F(Colour, FLambdaRewrite)
{
    FAOutput = 1;
    const char* particles = "[U/p1, u/p2, G/p3, G/p4]";
    Term v = vertex(particles, "[mterm(1/1, [gs**1], [sp(p1,[s1,c1]), sp(p2,[s1,c2]), ve(p3,[mu,c3]), "
                               "ve(p4,[nu,c4]), spcl(lambda,[c1,c2,x]), spcl(f,[c3,x,c4])])]");
    testing::internal::CaptureStdout();
    Term second = alg2_rem_lambdaf(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(second, 0);
    EXPECT_EQ(show(MakeList2(v, second)),
              "[U/p1, u/p2, G/p3, G/p4] -1/1 [i**1, gs**1] [spinor(p1, [s1, c1]), spinor(p2, [s1, c2]), "
              "vector(p3, [mu, c3]), vector(p4, [nu, c4]), special(lambda, [c1, x, c4]), "
              "special(lambda, [x, c2, c3])] ; "
              "[U/p1, u/p2, G/p3, G/p4] 1/1 [i**1, gs**1] [spinor(p1, [s1, c1]), spinor(p2, [s1, c2]), "
              "vector(p3, [mu, c3]), vector(p4, [nu, c4]), special(lambda, [c1, x, c3]), "
              "special(lambda, [x, c2, c4])]");
}

// The rewrite applies only to one f with one lambda whose octet index is
// one of f's, in a four-particle vertex, for LaTeX or FeynArts output.
TEST_F(Colour, FLambdaRewriteLeavesOtherVertices)
{
    const struct {
        const char* particles;
        const char* structs;
        int fa;
    } cases[] = {
        {"[U/p1, u/p2, G/p3, G/p4]", "spcl(lambda,[c1,c2,x]), spcl(f,[c3,x,c4])", 0},
        {"[U/p1, u/p2, G/p3]", "spcl(lambda,[c1,c2,x]), spcl(f,[c3,x,y])", 1},
        {"[U/p1, u/p2, G/p3, G/p4]", "spcl(lambda,[c1,c2,x]), spcl(f,[c3,y,c4])", 1},
        {"[U/p1, u/p2, G/p3, G/p4]", "spcl(lambda,[c1,c2,x]), spcl(dsym,[c3,x,c4])", 1},
        {"[U/p1, u/p2, G/p3, G/p4]", "spcl(lambda,[c1,y,x]), spcl(lambda,[y,c2,c5]), spcl(f,[c3,x,c4])", 1},
        {"[U/p1, u/p2, G/p3, G/p4]", "spcl(lambda,[c1,c2,x]), spcl(f,[c3,x,y]), spcl(f,[y,c4,c5])", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.particles) + " " + c.structs);
        FAOutput = c.fa;
        std::string monomials = std::string("[mterm(1/1, nil, [") + c.structs + "])]";
        std::string before = show(MakeList1(vertex(c.particles, monomials)));
        Term v = vertex(c.particles, monomials);
        EXPECT_EQ(alg2_rem_lambdaf(v), 0);
        EXPECT_EQ(show(MakeList1(v)), before);
    }
    TexOutput = 1;
    FAOutput = 0;
    Term v = vertex("[U/p1, u/p2, G/p3, G/p4]",
                    "[mterm(1/1, nil, [spcl(lambda,[c1,c2,x]), spcl(f,[c3,x,c4])]), mterm(1/1, nil, nil)]");
    testing::internal::CaptureStdout();
    EXPECT_EQ(alg2_rem_lambdaf(v), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error (a2remlf1)\n");
    FreeAtomic(v);
}

// The conversion finds the rewrite through its hook once the statements
// are bound.
TEST_F(Colour, HooksAreBound)
{
    EXPECT_EQ(alg2_rem_lambdaf_hook, &alg2_rem_lambdaf);
    EXPECT_EQ(alg1_inv_color_eps_hook, &inv_color_eps);
}

}  // namespace
