// The vertex tools on small models: variations worked out by the product,
// quotient and chain rules, ChVertex on the table, the mkProc script and
// the saved rules.
#include "tools/tools.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alg2/alg2.h"
#include "frontend/frontend.h"
#include "writers/writers.h"
#include "../support/files.h"

namespace {

class Tools : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        VerbMode = 0;
    }
};

std::string vary(const char* expr)
{
    Term t = ReadTermM((std::string(expr) + ".").c_str());
    testing::internal::CaptureStdout();
    Term d = dif_term(t);
    std::string out = testing::internal::GetCapturedStdout();
    std::string s = sWriteTermString(d) + out;
    FreeAtomic(d);
    FreeAtomic(t);
    return s;
}

// A scratch directory that is the working directory while it lives.
class InDir {
public:
    InDir()
    {
        char t[] = "/tmp/toolsXXXXXX";
        dir_ = mkdtemp(t);
        char here[4096];
        old_ = getcwd(here, sizeof here);
        EXPECT_EQ(chdir(dir_.c_str()), 0);
    }
    ~InDir()
    {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        std::system(("rm -rf " + dir_).c_str());
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_, old_;
};

}  // namespace

// d(x-3) = dx; d(3-x) = -dx; d(2x) = 2 dx; d(x^3) = 3 x^2 dx;
// d sqrt(x) = dx / (2 sqrt x); d sqrt(x^2) = 2 x dx / (2 sqrt(x^2)), the 2
// cancelled; d(x^2) = 2 x dx; product and quotient rules; constants and
// Sqrt2 do not vary; what is no parameter or no known function is reported.
// (The term writer puts a blank between an operator and "_".)
TEST_F(Tools, Variations)
{
    run_statements("parameter x = 1, y = 2.");
    const struct {
        const char* expr;
        const char* want;
    } cases[] = {
        {"x-3", "_(x)"},
        {"3-x", "- _(x)"},
        {"2*x", "2* _(x)"},
        {"x**3", "3*(_(x)*x**2)"},
        {"sqrt(x)", "_(x)/(2*sqrt(x))"},
        {"sqrt(x**2)", "x* _(x)/sqrt(x**2)"},
        {"x**2", "2*(x* _(x))"},
        {"x+y", "_(x)+ _(y)"},
        {"-x", "- _(x)"},
        {"x*y", "x* _(y)+y* _(x)"},
        {"x/y", "(_(x)*y- _(y)*x)/y**2"},
        {"x/2", "_(x)/2"},
        {"1/x", "- _(x)*1/x**2"},
        {"Sqrt2*x", "Sqrt2* _(x)"},
        {"i*x", "i* _(x)"},
        {"2.5", "_"},
        {"q*x", "q* _(x)Can't variate q\n"},
        {"cos(x)", "_Can't variate cos(x)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(vary(c.expr), c.want);
    }
}

// Parameters with a numeric value are not listed; each vertex shows its
// common parameters and their variation: (h h h) has g, (Phi h phi) has
// b/a, d(b/a) = (db a - da b)/a^2, the last vertex none.
TEST_F(Tools, VarVerOnASmallModel)
{
    run_statements("parameter a = 2, b = a**2, c = sqrt(b), g = 1. scalar h/h:(higgs), phi/Phi:(charged). "
                   "lterm g*h**3. lterm b/a*h*phi*Phi. lterm 2*phi*Phi*h*h.");
    std::string out = run_statements("VarVer.");
    std::string head = "Parameters\nb: a**2 ->  2*(a* _(a))\nc: sqrt(b) ->  _(b)/(2*sqrt(b))\n\nVertices\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // The vertices come bucket by bucket; compare them as a set.
    std::vector<std::string> lines;
    std::istringstream in(out.substr(head.size()));
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"(Phi, h, h, phi) [] 0", "(Phi, h, phi) [a** -1, b**1] (_(b)*a- _(a)*b)/a**2",
                                               "(h, h, h) [g**1] _(g)"}));
}

// ChVertex renames a parameter in the first vertex with exactly these
// particles, in this order; a B already in a monomial takes the powers
// together, and monomials that become equal merge: g h^3 + g2 h^3 with
// g -> g2 is 2 g2 h^3, and g g2 h^2 phi Phi becomes g2^2 h^2 phi Phi.
TEST_F(Tools, ChVertexRenamesInOneVertex)
{
    EXPECT_EQ(run_statements("ChVertex([h], g=g2)."), "Error: ChVertex: no vertices\n");
    run_statements("parameter g = 1, g2 = 2. scalar h/h:(higgs), phi/Phi:(charged). "
                   "lterm g*h**3 + g2*h**3. lterm g*g2*h*h*phi*Phi.");
    EXPECT_EQ(run_statements("ChVertex([h, h, h], g=g2)."), "");
    EXPECT_EQ(run_statements("ChVertex([Phi, h, h, phi], g=g2)."), "");
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(2/1, [g2**1], _)])\n"
                       "alg2([Phi/(scalar _), h/(scalar _), h/(scalar _), phi/(scalar _)], _, _, _, "
                       "[mterm(1/1, [g2**2], _)])\n");
    const struct {
        const char* stmt;
        const char* out;
    } cases[] = {
        {"ChVertex([h, h, Phi, phi], g2=g).", "Warning: ChVertex: vertex not found\n"},
        {"ChVertex([h, h], g2=g).", "Warning: ChVertex: vertex not found\n"},
        {"ChVertex([h, h, h], g=g2).", "Warning: ChVertex: vertex has no 'g' within\n"},
        {"ChVertex([h, h, h], g=q).", "Error: wrong call to ChVertex\n"},
        {"ChVertex(h, g=g2).", "Error: wrong call to ChVertex\n"},
        {"ChVertex([h, h, h]).", "Error: wrong call to ChVertex\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run_statements(c.stmt), c.out);
    }
}

// One lepton process and one with four coloured particles, in one script.
TEST_F(Tools, MkProcScript)
{
    InDir here;
    run_statements("model Test/7. parameter Mmu = 0.105. "
                   "spinor 'e-'/'e+':(electron), 'mu-'/'mu+':(muon, mass Mmu). "
                   "group color:SU(3). repres color:(c3/c3b, c8). "
                   "spinor u:(up, color c3). vector G/G:(gluon, color c8, gauge).");
    EXPECT_EQ(run_statements("mkProc('e+', 'e-', 'mu+', 'mu-', THETACUT=10)."), "");
    EXPECT_EQ(run_statements("mkProc(u, 'U', G, G)."), "");
    std::string want =
        "#!/bin/sh\n\n"
        "echo Generating process epemmupmum   `date`\n\n"
        "echo Process epemmupmum:  >> scan.log\n"
        "cat > proc.m <<END\n"
        "process = {prt[\"e+\"],prt[\"e-\"]} -> {prt[\"mu+\"],prt[\"mu-\"]}\n"
        "dir = SetupCodeDir[\"scan_epemmupmum\"]\n"
        "SetOptions[InsertFields,Model->model7, GenericModel->model7,\n"
        "       ExcludeParticles->{ } ]\n"
        "END\n\n"
        "if test ! -d scan_epemmupmum/squaredme ;\n"
        "then  math < scan.m;\n"
        "fi\n\n"
        "if test ! -d scan_epemmupmum/squaredme ;\n"
        "then echo Output directory is not created | tee -a scan.log && exit;\n"
        "fi\n\n"
        "cat > scan_epemmupmum/process.h <<END\n"
        "#define TYPE1 FERMION\n#define MASS1 0\n#define CHARGE1 0\n\n"
        "#define TYPE2 FERMION\n#define MASS2 0\n#define CHARGE2 0\n\n"
        "#define TYPE3 FERMION\n#define MASS3 Mmu\n#define CHARGE3 0\n\n"
        "#define TYPE4 FERMION\n#define MASS4 Mmu\n#define CHARGE4 0\n\n"
        "#define IDENTICALFACTOR 1\n"
        "#define COLOURFACTOR 1D0\n"
        "#define NCOMP 2\n#include \"2to2.F\"\nEND\n\n"
        "cp model7.h scan_epemmupmum/model.h\n"
        "cp mdl_ini7.F scan_epemmupmum/mdl_ini.F\n\n"
        "cp main.F scan_epemmupmum/\n\n"
        "echo \"#define THETACUT (10.000000*degree)\" > scan_epemmupmum/run.F\n"
        "grep -v THETACUT drivers/run.F >> scan_epemmupmum/run.F\n"
        "cd scan_epemmupmum\n"
        "if test ! -f run ;\n"
        "then ./configure && cp ../makefile . ;\n"
        "fi\n\n"
        "rm run ru*.01000*/*\n"
        "gmake\n"
        "if test ! -f run  ;\n"
        "then echo Run file is not created | tee -a ../scan.log && exit;\n"
        "fi\n"
        "./run uuuu 1000,1000\ncd ..\n"
        "grep \"|    1000.000\" scan_epemmupmum/ru*.01000*/* >> scan.log\n\n\n"
        // u U -> G G: all four coloured and U the antiparticle of u, so the
        // gluon and (spins not all 0, model 7 <= 30) the ~g are excluded;
        // two identical gluons; both initial particles coloured: /9.
        "echo Generating process uUGG   `date`\n\n"
        "echo Process uUGG:  >> scan.log\n"
        "cat > proc.m <<END\n"
        "process = {prt[\"u\"],prt[\"U\"]} -> {prt[\"G\"],prt[\"G\"]}\n"
        "dir = SetupCodeDir[\"scan_uUGG\"]\n"
        "SetOptions[InsertFields,Model->model7, GenericModel->model7,\n"
        "       ExcludeParticles->{ prt[\"G\"], prt[\"~g\"] } ]\n"
        "END\n\n"
        "if test ! -d scan_uUGG/squaredme ;\n"
        "then  math < scan.m;\n"
        "fi\n\n"
        "if test ! -d scan_uUGG/squaredme ;\n"
        "then echo Output directory is not created | tee -a scan.log && exit;\n"
        "fi\n\n"
        "cat > scan_uUGG/process.h <<END\n"
        "#define TYPE1 FERMION\n#define MASS1 0\n#define CHARGE1 0\n\n"
        "#define TYPE2 FERMION\n#define MASS2 0\n#define CHARGE2 0\n\n"
        "#define TYPE3 PHOTON\n#define MASS3 0\n#define CHARGE3 0\n\n"
        "#define TYPE4 PHOTON\n#define MASS4 0\n#define CHARGE4 0\n\n"
        "#define IDENTICALFACTOR 0.5\n"
        "#define COLOURFACTOR 1D0/9D0\n"
        "#define NCOMP 2\n#include \"2to2.F\"\nEND\n\n"
        "cp model7.h scan_uUGG/model.h\n"
        "cp mdl_ini7.F scan_uUGG/mdl_ini.F\n\n"
        "cp main.F scan_uUGG/\n\n"
        "cd scan_uUGG\n"
        "if test ! -f run ;\n"
        "then ./configure && cp ../makefile . ;\n"
        "fi\n\n"
        "rm run ru*.01000*/*\n"
        "gmake\n"
        "if test ! -f run  ;\n"
        "then echo Run file is not created | tee -a ../scan.log && exit;\n"
        "fi\n"
        "./run uuuu 1000,1000\ncd ..\n"
        "grep \"|    1000.000\" scan_uUGG/ru*.01000*/* >> scan.log\n\n\n";
    EXPECT_EQ(read_file("scan.bat"), want);
}

// Wrong calls write nothing; a wrong option is reported and the script
// still written; each left-handed initial particle (n and its N) doubles
// the colour factor: 4.
TEST_F(Tools, MkProcMisuse)
{
    InDir here;
    run_statements("parameter x = 1. spinor e:(electron), n:(neutrino, left). scalar h/h:(higgs).");
    EXPECT_EQ(run_statements("mkProc(e, 'E', h)."), "Error: mkProc: wrong argument number.\n");
    EXPECT_EQ(run_statements("mkProc(e, 'E', h, x)."), "Error: x: is not a particle.\n");
    EXPECT_EQ(run_statements("mkProc(e, 'E', h, 'e.c')."), "Error: 'e.c': is not a particle.\n");
    EXPECT_FALSE(std::ifstream("scan.bat").good());
    EXPECT_EQ(run_statements("mkProc(n, 'N', h, h, THETACUT=a, foo)."),
              "Error: wrong THETACUT value.\nError: wrong argument in mkProc.\n");
    std::string s = read_file("scan.bat");
    EXPECT_EQ(s.rfind("#!/bin/sh\n\necho Generating process nNhh", 0), 0u);
    EXPECT_NE(s.find("#define TYPE3 SCALAR\n"), std::string::npos);
    EXPECT_NE(s.find("#define COLOURFACTOR 4D0\n"), std::string::npos);
    EXPECT_NE(s.find("#define IDENTICALFACTOR 0.5\n"), std::string::npos);
    EXPECT_EQ(s.find("THETACUT"), std::string::npos);
}

// The stream holds: the atom parameters, each parameter record, end; for
// each particle-like atom particle(P) and its properties; the vertices
// prepared: g h^3 summed over the 3! orders of the h's, factor 6 and g
// taken out.
TEST_F(Tools, SaveRulesStream)
{
    InDir here;
    run_statements("parameter g = 1. scalar h/h:(higgs). lterm g*h**3.");
    testing::internal::CaptureStdout();
    SaveRules("rules.sav");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(itrSetIn("rules.sav"));
    std::vector<std::string> terms;
    for (Term t; (t = itrIn()) != 0;) {
        terms.push_back(sWriteTermString(t));
        FreeAtomic(t);
    }
    itrCloseIn();
    ASSERT_EQ(terms.size(), 6u);
    EXPECT_EQ(terms[0], "parameters");
    EXPECT_EQ(terms[1].rfind("g(1, ", 0), 0u) << terms[1];
    EXPECT_EQ(terms[2], "end");
    EXPECT_EQ(terms[3], "particle h");  // a prefix operator
    EXPECT_NE(terms[4].find("type(particle(h, h, higgs, 0, _, _, _, _))"), std::string::npos) << terms[4];
    EXPECT_EQ(terms[5], "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], 6/1, [g**1], _, [mterm(1, _, _)])");

    testing::internal::CaptureStdout();
    SaveRules("no/such/dir/rules.sav");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can not open file 'no/such/dir/rules.sav' for writing to save Feynman rules\n"),
              std::string::npos)
        << out;
}
