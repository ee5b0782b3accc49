// Particle classes: the class statement and its messages, the class
// records, the merging of the members' vertices into class vertices with
// coupling matrices, and the matrices' Fortran text. Every expected
// element is worked out by hand from the Lagrangian.
#include "writers/writers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/program.h"
#include "../support/statements.h"
#include "alg2/alg2.h"
#include "driver/driver.h"
#include "model/model.h"

namespace {

std::string Text(Term t)
{
    int saved = NoQuotes;
    NoQuotes = 1;
    std::string s = sWriteTermString(t);
    NoQuotes = saved;
    return s;
}

Term A(const char* s) { return NewAtom(s, 0); }

std::string Prop(const char* atom, Term key) { return Text(GetAtomProperty(A(atom), key)); }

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

class Classes : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        FAOutput = 1;
        opSplitCol1 = 0;
        opSplitCol2 = 0;
    }
    // The table's vertices through the FeynArts preparation (the class
    // step last), one per line, those left empty by merging as well.
    std::string Prepared()
    {
        Term l = wrt_prepare_vertices(SortedList(all_vert_list(), sort_lagr_fa), WriterMode::FeynArts);
        std::string s;
        for (Term p = l; p; p = ListTail(p))
            s += Text(ListFirst(p)) + "\n";
        FreeAtomic(l);
        return s;
    }
};

// ---- the statement ------------------------------------------------------------------

TEST_F(Classes, StatementMessages)
{
    run_statements("spinor e1:electron, e2:(muon, mass Mm = 0.1), e3:tau, e4:e4, e5:e5, e6:e6, e7:e7. "
                   "scalar s1/s1:(s1), s2:(s2). "
                   "vector 'W+'/'W-':(mass MW = 80, gauge), Z/Z:(mass MZ = 91, gauge).");
    const struct {
        const char* stmt;
        const char* out;
    } cases[] = {
        {"class ab = [e4, e5].", "Error: class: name 'ab': must be 3 letters.\n"},
        {"class 'a1b' = [e4].", "Error: class: name 'a1b': must be 3 letters.\n"},
        {"class x = y.", "Error: bad argument in class statement\n"},
        {"class e1 = [e4].", "Error: class: name e1 is already in use.\n"},
        {"class bad = [e4, zz].", "Error: class: 'zz' is not a particle.\n"},
        {"class spn = [e4, s1].", "Error: class spn: 'e4' and 's1' have different indices.\n"},
        {"class ghs = ['W+.c'].", "Error: class: 'W+.c' can not be class member.\n"},
        {"class mix = [s1, s2].", "Error: class: 'mix': can not mix charged and neutral particles.\n"},
        {"class gol = ['W+.f', 'Z.f'].", "Error: class: 'gol': can not mix charged and neutral particles.\n"},
        // The class and its antiparticle class both say so.
        {"class lep = [e1, e2, e3].",
         "Warning: class lep: mixing massive and massless particles.\n"
         "Warning: class Lep: mixing massive and massless particles.\n"},
        {"class lpt = [e1].", "Error: class lpt: 'e1' is already a member of another class.\n"},
        {"class dbl = [e4, e4].", "Error: class dbl: 'e4' is already a member of another class.\n"},
        // Only the first three characters must be letters.
        {"class abc1 = [e4].", ""},
        // Antiparticles first: their class is not paired yet.
        {"class xyz = [E6, E7].", ""},
        {"class uvw = [e6].", "Error: classes xyz/uvw: different lengths.\n"},
        {"class stu = [e6, e5].", "Error: classes xyz/stu: 'e5'/'E7' are not conjugated.\n"},
        // The refused class left its members free.
        {"class stu = [e6, e7].", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;  // more errors than the run allows
        EXPECT_EQ(run_statements(c.stmt), c.out);
    }
    EXPECT_EQ(Prop("stu", PROP_TYPE), Prop("xyz", PROP_TYPE));
    EXPECT_EQ(Prop("xyz", PROP_TYPE), "particle(xyz, stu, [E6, E7], 1, _, _, _, _)");
}

TEST_F(Classes, ChargedClassMakesItsAntiparticleClass)
{
    run_statements("group color:SU(3). repres color:(c3/c3b, c8). "
                   "spinor u:(up, color c3, mass Mu = 0.002), c:(charm, color c3, mass Mc = 1.3), "
                   "t:(top, color c3, mass Mt = 173). class uqk = [u, c, t].");
    // One record for both: particle side uqk, antiparticle side Uqk.
    EXPECT_EQ(Prop("uqk", PROP_TYPE), "particle(uqk, Uqk, [u, c, t], 1, uqkMass, _, _, _)");
    EXPECT_EQ(Prop("Uqk", PROP_TYPE), Prop("uqk", PROP_TYPE));
    // The members' indices and the generation index; the colour of u.
    EXPECT_EQ(Prop("uqk", PROP_INDEX), "[i(lorentz(1, 0), _), i(color(c3, c3b), _), i(wild(3, 3), _)]");
    EXPECT_EQ(Prop("uqk", A_COLOR), Prop("u", A_COLOR));
    EXPECT_EQ(Prop("uqk", OPR_CLASS), "1");
    EXPECT_EQ(Prop("Uqk", OPR_CLASS), "2");
    EXPECT_EQ(Prop("c", OPR_CLASS), "class(1, 2)");
    EXPECT_EQ(Prop("T", OPR_CLASS), "class(2, 3)");
    EXPECT_EQ(Text(MakeList3(cls_names[1], cls_names[2], cls_membs[2])), "[uqk, Uqk, [U, C, T]]");
    // The index range once, for the particle side.
    EXPECT_EQ(Written([](FILE* f) { cls_wrt_ind(f); }), "IndexRange[ Index[uqk] ] = Range[3]\n");
    // The classes description meets U first: its class, then C of the
    // same class again.
    Term rec = GetAtomProperty(A("U"), PROP_TYPE), p = A("U");
    EXPECT_EQ(cls_prt_info(&rec, &p), 3);
    EXPECT_EQ(Text(p), "Uqk");
    EXPECT_EQ(rec, GetAtomProperty(A("Uqk"), PROP_TYPE));
    p = A("C");
    EXPECT_EQ(cls_prt_info(&rec, &p), 0);
    EXPECT_EQ(rec, 0);
    EXPECT_EQ(Text(p), "C");
    Term q = A("c");
    EXPECT_EQ(Text(prt2cls(&q)), "uqk");
}

// ---- class vertices ------------------------------------------------------------------

TEST_F(Classes, MembersVerticesMergeWithACouplingMatrix)
{
    run_statements("parameter EE = 0.31333, SW = 0.474, Vud = 0.974, Vcs = 0.973. "
                   "special gamma:(spinor, cspinor, vector). "
                   "spinor u:(up), c:(charm), d:(down), s:(strange). vector 'W+'/'W-':(mass MW = 80, gauge). "
                   "class dqk = [d, s], Uqk = [U, C]. "
                   "lterm EE/SW*(Vud*U*gamma*'W+'*d + Vcs*C*gamma*'W+'*s).");
    // i EE/SW times V_jk: the elements are the V, the rest is common.
    // The class particles get their generation index after their own:
    // C 1 + 2, s 3 + 4, W 5; the internal index 4 becomes 6. C s W comes
    // first and takes in U d W, which is left empty.
    EXPECT_EQ(Prepared(), "alg2([Uqk/(spinor [1, 2]), dqk/(spinor [3, 4]), W+/(vector [5])], 1/1, "
                          "[i**1, EE**1, SW** -1], _, "
                          "[mterm(1, _, [special((1+gamma5)/2, [6, 3]), special(gamma, [1, 6, 5]), "
                          "parameter(MTR001, [2, 4])]), "
                          "mterm(1, _, [special((1-gamma5)/2, [6, 3]), special(gamma, [1, 6, 5]), "
                          "parameter(MTR001, [2, 4])])])\n"
                          "alg2([U/(spinor [1]), d/(spinor [2]), W+/(vector [3])], _, _, _, _)\n");
    // Both chiralities have the same elements: one matrix.
    EXPECT_EQ(Text(mtr_known), "[MTR001=[[1, 1]:[mterm(1, [Vud**1], _)], [2, 2]:[mterm(1, [Vcs**1], _)]]]");
    EXPECT_EQ(Prop("MTR001", OPR_CLASS), "[2, 2]");
}

TEST_F(Classes, UnitCouplingIsIndexDelta)
{
    run_statements("parameter EE = 0.31333. special gamma:(spinor, cspinor, vector). "
                   "spinor e1:electron, e2:muon, e3:tau. vector A/A:(photon, gauge). class lep = [e1, e2, e3]. "
                   "lterm -EE*(E1*gamma*A*e1 + E2*gamma*A*e2 + E3*gamma*A*e3).");
    std::string v = Prepared();
    EXPECT_EQ(v.substr(0, v.find('\n')),
              "alg2([Lep/(spinor [1, 2]), lep/(spinor [3, 4]), A/(vector [5])], -1/1, [i**1, EE**1], _, "
              "[mterm(1, _, [special((1+gamma5)/2, [6, 3]), special(gamma, [1, 6, 5]), parameter(delta, [2, 4])]), "
              "mterm(1, _, [special((1-gamma5)/2, [6, 3]), special(gamma, [1, 6, 5]), parameter(delta, [2, 4])])])");
    EXPECT_EQ(mtr_known, 0);
    // Spin 1/2 classes are Grassmann; the pair point to each other.
    EXPECT_EQ(Prop("lep", A_GRASS), "1");
    EXPECT_EQ(Prop("lep", A_ANTI), "Lep");
    EXPECT_EQ(Prop("Lep", A_ANTI), "lep");
}

TEST_F(Classes, CompHEPRowsGetTheClassStepToo)
{
    FAOutput = 0;
    run_statements("parameter EE = 0.31333. special gamma:(spinor, cspinor, vector). "
                   "spinor e1:electron, e2:muon. vector A/A:(photon, gauge). class lep = [e1, e2]. "
                   "lterm -EE*(E1*gamma*A*e1 + E2*gamma*A*e2).");
    testing::internal::CaptureStdout();
    WriteLagr();
    std::string rows = testing::internal::GetCapturedStdout();
    // One class row; the unit matrix is the symbol delta.
    EXPECT_EQ(rows.substr(0, 30), "Lep  |lep  |A    |     |-EE   ");
    EXPECT_EQ(rows.substr(rows.find("|delta")), "|delta*G(m3)\n");
}

TEST_F(Classes, RepeatedClassRefersToItsOwnElements)
{
    run_statements("parameter g = 0.5, a11 = 0.1, b12 = 0.2. special moment:(vector). "
                   "let deriv^mu = -i*moment^mu. special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). "
                   "spinor n1/n1:(neut1), n2/n2:(neut2). vector Z/Z:(mass MZ = 91). "
                   "scalar s1/s1:(sa), s2/s2:(sb). class neu = [n1, n2], sca = [s1, s2]. "
                   "lterm i*g*b12*(s1*deriv*s2 - s2*deriv*s1)*Z. "
                   "lterm g*(a11*anti(n1)*gamma*Z*gamma5*n1 + i*b12*anti(n1)*gamma*Z*gamma5*n2).");
    Prepared();
    // s1 s2 Z: i g b12 (-i p2 + i p1) times i = i g b12 (p2 - p1): the
    // element (1,2) is 1 and (2,1), the same vertex with the scalars
    // exchanged, its negative.
    // n1 n1 Z: 2 g a11 (Majorana pair) times i; n1 n2 Z: i g b12 times i.
    EXPECT_EQ(Text(mtr_known), "[MTR001=[[1, 2]:[mterm(1, _, _)], [2, 1]:[mterm(1, [(1,2)**1], 2)]], "
                               "MTR002=[[1, 1]:[mterm(2, [i**1, a11**1], _)], [1, 2]:[mterm(-1, [b12**1], _)], "
                               "[2, 1]:[mterm(1, [(1,2))**1], 1)]]]");
    EXPECT_EQ(Prop("neu", A_ANTI), "neu");
    EXPECT_EQ(Text(cls_real_matr()), "[MTR001]");

    testing::internal::CaptureStdout();
    std::string decl = Written([](FILE* f) { cls_write_decl(f); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Matrices: 1 real 1 complex\n");
    EXPECT_EQ(decl, "      double precision MTR001\n"
                    "      double complex MTR002\n\n"
                    "      dimension\n"
                    "     & MTR001(2,2), MTR002(2,2)\n\n"
                    "      common /mdl_mtrces/\n"
                    "     & MTR001, MTR002\n\n");
    // Matrices of equal dimensions share the zeroing loops; a reference
    // negates or conjugates the element it names.
    EXPECT_EQ(Written([](FILE* f) { cls_write_matr(f); }),
              "      do m1 = 1,2\n"
              "      do m2 = 1,2\n"
              "      MTR001(m1,m2)=0D0\n"
              "      MTR002(m1,m2)=0D0\n"
              "      enddo\n"
              "      enddo\n"
              "      MTR001(1,2)=1D0\n"
              "      MTR001(2,1)=-MTR001(1,2)\n"
              "      MTR002(1,1)=2D0*cI*a11\n"
              "      MTR002(1,2)=-b12\n"
              "      MTR002(2,1)=dconjg(MTR002(1,2))\n");
}

TEST_F(Classes, ClassMassesAndColouredMasses)
{
    run_statements("group color:SU(3). repres color:(c3/c3b, c8). "
                   "spinor u:(up, color c3), c:(charm, color c3, mass Mc = 1.3), b:(bottom, color c3, mass Mb = 4.7). "
                   "class uqk = [u, c].");
    // Numbers as the classes description gives them.
    SetAtomProperty(A("uqk"), A_FANUM, MakeList2(NewInteger(1), NewInteger(2)));
    SetAtomProperty(A("Uqk"), A_FANUM, MakeList2(NewInteger(1), NewInteger(-2)));
    Term colored = MakeList2(A("uqkMass"), A("Mb"));
    int saved = NoQuotes;
    NoQuotes = 1;
    EXPECT_EQ(Written([&](FILE* f) { cls_wrt_nms(f, colored); }),
              "prt[\"u\"] = F[2, {1}]\n"
              "prt[\"c\"] = F[2, {2}]\n"
              "prt[\"U\"] = -F[2, {1}]\n"
              "prt[\"C\"] = -F[2, {2}]\n"
              "\n"
              "uqkMass[1] = 0;\n"
              "uqkMass[2] = Mc;\n"
              "uqkMass[gen_, _] := uqkMass[gen];\n"
              "Mb[_] = Mb\n"
              "\n");
    NoQuotes = saved;
    // The massless up quark's element stays at its zero.
    EXPECT_EQ(Text(mtr_known), "[uqkMass=[[2]:[mterm(1, [Mc**1], _)]]]");
    FreeAtomic(colored);
}

TEST_F(Classes, TooManyClasses)
{
    std::string decl = "scalar";
    for (int k = 0; k < 127; ++k)
        decl += std::string(k ? "," : "") + " p" + std::to_string(k) + "/p" + std::to_string(k);
    run_statements(decl + ".");
    std::string stmts;
    for (int k = 0; k < 126; ++k)
        stmts += std::string("class c") + char('a' + k / 26) + char('a' + k % 26) + " = [p" + std::to_string(k) +
                 "]. ";
    EXPECT_EQ(run_statements(stmts), "");
    EXPECT_EQ(cls_no, 127);
    // The message goes to standard output, sent here where the death test
    // can read it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ProcessTerm(ReadTermM("class zzz = [p126]."));
        },
        testing::ExitedWithCode(1), "Internal error - too many classes\n");
}

}  // namespace
