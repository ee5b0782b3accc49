// The LaTeX vertex table: rows, line breaking by width units, tables split
// by lines, the skipped vertices, index names, the internal-error reports,
// and a compile of the generated file by pdflatex where it is installed.
// Every expected row is worked out by hand from the Lagrangian term and
// the layout rules of the writer (latex.cpp).
#include "writers/writers.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../support/program.h"
#include "../support/statements.h"
#include "alg2/alg2.h"
#include "driver/driver.h"

namespace {

const std::string kHead =
    "\\begin{tabular}{|l|l|} \\hline\n"
    "Fields in the vertex & Variational derivative of Lagrangian by fields \\\\ \\hline\n";
const std::string kEnd = "\\\\ \\hline\n\\end{tabular}\n";
const std::string kSplit = "\\\\ \\hline\n\\end{tabular}\n\n" + kHead;
const std::string kSep = "\\\\[2mm]\n";
const std::string kBreak = "$ \\\\[2mm]\n  & $";

// The particle cell of a field without TeX name: "${name}_{" index names "}$ \phantom{-} ".
std::string P(const std::string& name, const std::string& indices = "")
{
    return "${" + name + "}_{" + indices + "}$ \\phantom{-} ";
}

// A row: the particle cells and the formula.
std::string Row(const std::string& cells, const std::string& formula)
{
    return cells + " &\n\t$" + formula + "$";
}

const char kScalars[] =
    "parameter a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5, a6 = 6, EE = 0.3, y = 0.1. "
    "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). "
    "special moment:(vector). let deriv^mu = -i*moment^mu. "
    "scalar x/x:(xx), y1/y1:(yy), z/z:(zz), h/h:(higgs). spinor e:(electron). vector A/A:(photon).";

// LaTeX mode with the output in a directory of its own.
class Latex : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        TexOutput = 1;
        char tmpl[] = "/tmp/morvex_latex_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        OutputDirectory = dir;
    }
    void TearDown() override
    {
        if (DIR* d = opendir(dir.c_str())) {
            std::set<std::string> names;
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            closedir(d);
            for (const std::string& n : names)
                std::remove((dir + "/" + n).c_str());
        }
        rmdir(dir.c_str());
        OutputDirectory.clear();
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs the statements, writes lgrng1.tex and returns it; what the
    // writer printed goes to *out.
    std::string Tex(const std::string& stmts, std::string* out = nullptr)
    {
        std::string said = run_statements(stmts);
        EXPECT_EQ(said, "");
        testing::internal::CaptureStdout();
        WriteLagrFile(1, "M");
        std::fflush(stdout);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        else
            EXPECT_EQ(printed, "");
        return Read("lgrng1.tex");
    }

    std::string dir;
};

// x y1 z with the coefficient a1 + ... + a6: six monomials of one
// parameter each, nothing common. Units: 5 for the start, 2 per parameter.
const char kSixTerms[] = "lterm (a1+a2+a3+a4+a5+a6)*x*y1*z.";
const std::string kXYZ = P("x") + P("y1") + P("z");

TEST_F(Latex, LongFormulaBreaksAfterTheLineLength)
{
    const struct {
        int length;
        const char* formula;
    } cases[] = {
        // 5 + 6*2 = 17 < 30: one line.
        {30, "\\big( a1+ a2+ a3+ a4+ a5+ a6\\big)"},
        // 7, 9, 11 >= 10: break after a3; then 2, 4, and a6 is the last.
        {10, "\\big( a1+ a2+ a3$ \\\\[2mm]\n  & $+ a4+ a5+ a6\\big)"},
        // 7 >= 4 at once; then every second monomial reaches 4.
        {4, "\\big( a1$ \\\\[2mm]\n  & $+ a2+ a3$ \\\\[2mm]\n  & $+ a4+ a5$ \\\\[2mm]\n  & $+ a6\\big)"},
        // Long enough for everything.
        {17 + 1, "\\big( a1+ a2+ a3+ a4+ a5+ a6\\big)"},
    };
    run_statements(kScalars);
    run_statements(kSixTerms);
    for (auto c : cases) {
        SCOPED_TRACE(c.length);
        TEX_spec_in_line = c.length;
        EXPECT_EQ(Tex(""), kHead + Row(kXYZ, c.formula) + kEnd);
    }
}

TEST_F(Latex, WidthUnitsOfTexLengthProjectorsAndFractions)
{
    run_statements(kScalars);
    // texlength 3 makes a1 six units wide: 5 + 6 = 11 >= 10 at once.
    run_statements("SetProperty(a1, texlength, 3). lterm (a1+a2+a3)*x*y1*z.");
    TEX_spec_in_line = 10;
    EXPECT_EQ(Tex(""), kHead + Row(kXYZ, "\\big( a1$ \\\\[2mm]\n  & $+ a2+ a3\\big)") + kEnd);
}

TEST_F(Latex, ProjectorsCountSixUnits)
{
    // h E (a1 (1-g5)/2 + a2 (1+g5)/2) e: the projectors are written as
    // 1 -+ gamma5, so the common factor is 1/2. Units: 5, the fraction's
    // digits 1 + 1, then a1 (2) and the projector (6): 15 after the first
    // monomial.
    run_statements(kScalars);
    run_statements("lterm h*E*(a1*(1-gamma5)/2 + a2*(1+gamma5)/2)*e.");
    const std::string cells = P("E", "a ") + P("e", "b ") + P("h");
    const std::string first = " a1\\cdot (1-\\gamma^5)_{a b} ", second = "+ a2\\cdot (1+\\gamma^5)_{a b} ";
    TEX_spec_in_line = 16;
    EXPECT_EQ(Tex(""), kHead + Row(cells, "\\frac{1}{2}\\big(" + first + second + "\\big)") + kEnd);
    TEX_spec_in_line = 15;
    EXPECT_EQ(Tex(""), kHead + Row(cells, "\\frac{1}{2}\\big(" + first + kBreak + second + "\\big)") + kEnd);
}

TEST_F(Latex, TableSplitsAfterItsLines)
{
    run_statements(kScalars);
    // Three one-line rows, sorted by the names: (h, x, y1), (x, y1, z),
    // (x, z, z)... each coefficient a single parameter.
    run_statements("lterm a1*h*x*y1. lterm a2*x*y1*z. lterm a3*x*z*h*h/2.");
    const std::string r1 = Row(P("h") + P("x") + P("y1"), " a1"), r2 = Row(kXYZ, " a2"),
                      r3 = Row(P("h") + P("h") + P("x") + P("z"), " a3");
    TEX_lines = 2;
    EXPECT_EQ(Tex(""), kHead + r1 + kSep + r2 + kSplit + r3 + kEnd);
    TEX_lines = 1;
    EXPECT_EQ(Tex(""), kHead + r1 + kSplit + r2 + kSplit + r3 + kEnd);
    TEX_lines = 3;
    EXPECT_EQ(Tex(""), kHead + r1 + kSep + r2 + kSep + r3 + kEnd);
}

TEST_F(Latex, RowLongerThanTheTableGoesOnInTheNext)
{
    // Four lines (line length 4) in tables of two: the second break finds
    // the table full, ends it and goes on in a new one.
    run_statements(kScalars);
    run_statements(kSixTerms);
    TEX_spec_in_line = 4;
    TEX_lines = 2;
    std::string formula = "\\big( a1" + kBreak + "+ a2+ a3$" + kSplit + " & $+ a4+ a5" + kBreak + "+ a6\\big)";
    EXPECT_EQ(Tex(""), kHead + Row(kXYZ, formula) + kEnd);
}

TEST_F(Latex, NewTabularAfterTwentyFiveLines)
{
    std::string stmts = "parameter g = 1. scalar x/x:(xx), y1/y1:(yy).";
    for (int k = 1; k <= 26; ++k) {
        char s[64];
        std::snprintf(s, sizeof s, " scalar s%02d/s%02d:(s). lterm g*s%02d*x*y1.", k, k, k);
        stmts += s;
    }
    run_statements(stmts);
    std::string want = kHead;
    for (int k = 1; k <= 26; ++k) {
        char n[8];
        std::snprintf(n, sizeof n, "s%02d", k);
        if (k > 1)
            want += k == 26 ? kSplit : kSep;
        want += Row(P(n) + P("x") + P("y1"), " g");
    }
    EXPECT_EQ(Tex(""), want + kEnd);
}

TEST_F(Latex, WhichVerticesAreRows)
{
    run_statements(kScalars);
    // A mass term (two particles), a three- and a four-particle vertex.
    run_statements("lterm -a1*x*x/2. lterm a2*x*y1*z. lterm a3*x*y1*z*h.");
    const std::string r3 = Row(kXYZ, " a2"),
                      r4 = Row(P("h") + P("x") + P("y1") + P("z"), " a3");
    EXPECT_EQ(Tex(""), kHead + r3 + kSep + r4 + kEnd);
    TEX_max_pno = 3;
    EXPECT_EQ(Tex(""), kHead + r3 + kEnd);
    TEX_max_pno = 10;
    // -a1 x x/2 gives -a1 after the symmetrization: "-" and " a1".
    write_all_vertices = 1;
    EXPECT_EQ(Tex(""), kHead + Row(P("x") + P("x"), "- a1") + kSep + r3 + kSep + r4 + kEnd);
}

TEST_F(Latex, CoefficientsPlusMinusOneAreWritten)
{
    // A coefficient of 1 leaves nothing in the common factor and nothing
    // in the monomial; the row still shows 1 (and -1).
    run_statements(kScalars);
    const struct {
        const char* term;
        const char* formula;
    } cases[] = {
        {"x*y1*z", "1"},
        {"-x*y1*z", "-1"},
        {"x*x*z/2", "1"},  // 2 orderings of x times 1/2
        {"-2*x*y1*z", "-2"},
        {"x*y1*z/3", "\\frac{1}{3}"},
        {"-3*x*y1*z/4", "-\\frac{3}{4}"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        run_statements(std::string("lterm ") + c.term + ".");
        std::string cells = std::string(c.term).find("x*x") != std::string::npos ? P("x") + P("x") + P("z") : kXYZ;
        EXPECT_EQ(Tex(""), kHead + Row(cells, c.formula) + kEnd);
    }
}

TEST_F(Latex, ParametersPowersAndDots)
{
    run_statements(kScalars);
    const struct {
        const char* term;
        const char* dots;
        const char* nodots;
    } cases[] = {
        // Common parameters in order, a square with "{}^2 ", joined by a dot.
        {"a2*a1**2*x*y1*z", " a1{}^2  \\cdot a2", " a1{}^2  a2"},
        // Negative powers: a fraction; Sqrt2 (before a1 bytewise) as \sqrt{2}.
        {"a1*Sqrt2*x*y1*z/a2**2", "\\frac{\\sqrt{2} \\cdot a1}{ a2{}^2 }", "\\frac{\\sqrt{2} a1}{ a2{}^2 }"},
        {"x*y1*z/a2", "\\frac{1}{ a2}", "\\frac{1}{ a2}"},
        // A monomial's own parameters are followed by a dot when more follow.
        {"(a1*a2 + a3)*x*y1*z", "\\big( a1\\cdot  a2+ a3\\big)", "\\big( a1 a2+ a3\\big)"},
        // One monomial with structures after common parameters: "\cdot ".
        {"EE*E*gamma*A*e", " EE\\cdot \\gamma_{a b}^\\mu ", " EE\\gamma_{a b}^\\mu "},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        run_statements(std::string("lterm ") + c.term + ".");
        std::string cells = std::string(c.term).find("gamma") != std::string::npos
                                ? P("E", "a ") + P("e", "b ") + P("A", "\\mu ")
                                : kXYZ;
        TEX_set_dot = 1;
        EXPECT_EQ(Tex(""), kHead + Row(cells, c.dots) + kEnd);
        TEX_set_dot = 0;
        std::string t = Tex("");
        EXPECT_EQ(t, kHead + Row(cells, c.nodots) + kEnd);
        EXPECT_EQ(t.find("\\cdot"), std::string::npos);
    }
}

TEST_F(Latex, TexSpecialCharactersInNamesAreEscaped)
{
    run_statements("parameter 'g_s' = 0.1, 'a&b' = 2, 'c%d' = 3, 'x#y' = 4, 'p$q' = 5. "
                   "scalar 'f_1'/'f_1':(fone), 'p&q'/'p%q':(pq), '~s'/'~s':(sss).");
    run_statements("lterm 'g_s'*'a&b'*'c%d'*'x#y'*'p$q'*'f_1'*'p&q'*'p%q'. lterm 'g_s'*'f_1'*'~s'*'~s'.");
    EXPECT_EQ(Tex(""), kHead +
                           Row(P("f\\_1") + P("p\\%q") + P("p\\&q"),
                               " a\\&b \\cdot c\\%d \\cdot g\\_s \\cdot p\\$q \\cdot x\\#y") +
                           kSep +
                           // A leading ~ is written before the math, escaped.
                           Row(P("f\\_1") + "\\~{}${s}_{}$ \\phantom{-} \\~{}${s}_{}$ \\phantom{-} ", "2 g\\_s") +
                           kEnd);
}

TEST_F(Latex, TexNamesAndFileStartAndEnd)
{
    run_statements(kScalars);
    run_statements("SetTexName([x='\\\\chi', a1='\\\\alpha_1']). "
                   "option TexFileStart=['\\\\documentclass{article}', 0, '\\\\begin{document}']. "
                   "option TexFileEnd=['\\\\end{document}']. lterm a1*x*y1*z.");
    EXPECT_EQ(Tex(""), "\\documentclass{article}\n\n\\begin{document}\n" + kHead +
                           Row("$\\chi{}_{}$ \\phantom{-} " + P("y1") + P("z"), " \\alpha_1") + kEnd +
                           "\\end{document}\n");
}

TEST_F(Latex, TexNameEndingInAControlWordIsEndedBeforeAStructure)
{
    // a1 (-i p2)(-i p3) = -a1 p2.p3; without the blank "\alphap_2" would be
    // one undefined control word.
    run_statements(kScalars);
    run_statements("SetTexName([a1='\\\\alpha']). lterm a1*x*deriv^mu*y1*deriv^mu*z.");
    TEX_set_dot = 0;
    EXPECT_EQ(Tex(""), kHead + Row(kXYZ, "- \\alpha p_2^\\mu p_3^\\mu ") + kEnd);
    TEX_set_dot = 1;
    EXPECT_EQ(Tex(""), kHead + Row(kXYZ, "- \\alpha\\cdot p_2^\\mu p_3^\\mu ") + kEnd);
}

TEST_F(Latex, SelectVerticesWritesALatexTable)
{
    run_statements(kScalars);
    run_statements("lterm a1*h*x*y1. lterm a2*x*y1*z. lterm -a3*x*x/2.");
    std::string file = dir + "/sel.tex";
    // The set [x, y1, z]: vertices of these particles only; the two-point
    // vertex too, since a selection writes every vertex.
    std::string out = run_statements("SelectVertices('" + file + "', [x, y1, z]).");
    EXPECT_EQ(out, "");
    EXPECT_EQ(Read("sel.tex"), kHead + Row(P("x") + P("x"), "- a3") + kSep + Row(kXYZ, " a2") + kEnd);
}

TEST_F(Latex, UnwritableFileIsReported)
{
    run_statements(kScalars);
    run_statements("lterm a2*x*y1*z.");
    OutputDirectory = dir + "/none";
    std::string out;
    testing::internal::CaptureStdout();
    WriteLagrFile(1, "M");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Can not open file '" + dir + "/none/lgrng1.tex' for writing.\n" + std::strerror(ENOENT) + "\n");
    OutputDirectory = dir;
}

// ---- prepared vertices written as they are ---------------------------------------------

// The parser knows no empty list and reads special, vector, ... as
// statement operators: the texts write nil for [] and short functor names
// for a special structure and the field kinds.
Term Functor(Term name)
{
    const struct {
        const char* text;
        Term atom;
    } names[] = {{"sp", OPR_SPECIAL}, {"vec", OPR_VECTOR}, {"spi", OPR_SPINOR},
                 {"sca", OPR_SCALAR}, {"ten", OPR_TENSOR}, {"s3", OPR_SPINOR3}};
    for (auto n : names)
        if (std::strcmp(AtomValue(name), n.text) == 0)
            return n.atom;
    return name;
}

Term Fix(Term t)
{
    if (is_atom(t) && std::strcmp(AtomValue(t), "nil") == 0)
        return 0;
    if (is_list(t)) {
        for (Term l = t; l; l = ListTail(l))
            ChangeList(l, Fix(ListFirst(l)));
        return t;
    }
    if (!is_compound(t))
        return t;
    int n = CompoundArity(t);
    Term f = Functor(CompoundName(t));
    Term r = f != CompoundName(t) ? MakeCompound(f, n) : t;
    for (int k = 1; k <= n; ++k)
        SetCompoundArg(r, k, Fix(ConsumeCompoundArg(t, k)));
    if (r != t)
        FreeAtomic(t);
    return r;
}

Term Vertex(const std::string& text)
{
    Term v = ReadTermM((text + ".").c_str());
    EXPECT_TRUE(is_compound(v)) << text;
    return Fix(v);
}

// The rows of hand-made prepared vertices, and what the writer printed.
std::string Rows(const std::string& vertex, std::string* printed)
{
    Term l = MakeList1(Vertex(vertex));
    std::FILE* f = std::tmpfile();
    testing::internal::CaptureStdout();
    tex_write_rows(l, f);
    std::fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    std::fclose(f);
    FreeAtomic(l);
    return s;
}

TEST_F(Latex, SummedIndicesAreNamedByWhatTheyAre)
{
    const struct {
        const char* vertex;
        const char* row;
    } cases[] = {
        // A delta of A's index with a summed index that a gamma carries as
        // its vector index: both are Lorentz indices, so a metric, and the
        // summed index is the second Greek name.
        {"alg2([A/vec([1]), E/spi([2]), e/spi([3])], 1/1, nil, nil, "
         "[mterm(1, nil, [sp(delta, [1, 4]), sp(gamma, [2, 3, 4])])])",
         "${A}_{\\mu }$ \\phantom{-} ${E}_{a }$ \\phantom{-} ${e}_{b }$ \\phantom{-}  &\n\t$g^{\\mu \\nu} "
         "\\gamma_{a b}^\\nu $"},
        // A chain of two gammas: the summed spinor index is the third letter;
        // a Lorentz epsilon with two summed indices contracted into momenta.
        {"alg2([A/vec([1]), E/spi([2]), e/spi([3])], 1/1, nil, nil, "
         "[mterm(1, nil, [moment(1, [4]), sp(gamma, [2, 5, 1]), sp(gamma, [5, 3, 4])])])",
         "${A}_{\\mu }$ \\phantom{-} ${E}_{a }$ \\phantom{-} ${e}_{b }$ \\phantom{-}  &\n\t$p_1^\\nu "
         "\\gamma_{a c}^\\mu \\gamma_{c b}^\\nu $"},
        {"alg2([A/vec([1]), B/vec([2]), h/sca(nil)], 1/1, nil, nil, "
         "[mterm(1, nil, [sp(epsv, [1, 2, 4, 5]), moment(1, [4]), moment(2, [5])])])",
         "${A}_{\\mu }$ \\phantom{-} ${B}_{\\nu }$ \\phantom{-} ${h}_{}$ \\phantom{-}  &\n\t$\\varepsilon_{\\mu \\nu "
         "\\rho \\sigma} p_1^\\rho p_2^\\sigma $"},
        // Common structures name their summed indices first; each monomial
        // goes on from them with its own.
        {"alg2([A/vec([1]), E/spi([2]), e/spi([3])], -1/2, nil, [sp(gamma, [2, 4, 1])], "
         "[mterm(1, nil, [sp(gamma5, [4, 3])]), mterm(1, nil, [sp(gamma, [4, 5, 6]), "
         "sp(gamma, [5, 3, 6])])])",
         "${A}_{\\mu }$ \\phantom{-} ${E}_{a }$ \\phantom{-} ${e}_{b }$ \\phantom{-}  &\n\t$-\\frac{1}{2}"
         "\\gamma_{a c}^\\mu \\big(\\gamma_{c b}^5 +\\gamma_{c d}^\\nu \\gamma_{d b}^\\nu \\big)$"},
        // Index names of each kind of field, a group index last: a spinor
        // letter, Greek names, group letters; the coefficient 1 is written.
        {"alg2([psi/s3([1, 2, 3]), h2/ten([4, 5, 6]), q/spi([7, 8])], 1/1, nil, nil, [mterm(1, nil, nil)])",
         "${psi}_{a \\mu p }$ \\phantom{-} ${h2}_{\\nu \\rho q }$ \\phantom{-} ${q}_{b r }$ \\phantom{-}  &\n\t$1$"},
        // Past the ten Greek names: numbered ones, braced.
        {"alg2([A/vec([1]), A/vec([2]), A/vec([3]), A/vec([4]), A/vec([5]), A/vec([6]), "
         "A/vec([7]), A/vec([8]), A/vec([9]), A/vec([10]), A/vec([11])], 1/1, nil, nil, "
         "[mterm(1, nil, [moment(1, [11])])])",
         "${A}_{\\mu }$ \\phantom{-} ${A}_{\\nu }$ \\phantom{-} ${A}_{\\rho }$ \\phantom{-} ${A}_{\\sigma }$ "
         "\\phantom{-} ${A}_{\\lambda }$ \\phantom{-} ${A}_{\\tau }$ \\phantom{-} ${A}_{\\pi }$ \\phantom{-} "
         "${A}_{\\theta }$ \\phantom{-} ${A}_{\\varepsilon }$ \\phantom{-} ${A}_{\\eta }$ \\phantom{-} "
         "${A}_{{\\mu_{11}} }$ \\phantom{-}  &\n\t$p_1^{\\mu_{11}} $"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.vertex);
        std::string printed;
        EXPECT_EQ(Rows(c.vertex, &printed), kHead + c.row + kEnd);
        EXPECT_EQ(printed, "");
    }
}

TEST_F(Latex, InconsistentNumberingIsReported)
{
    const std::string A = "A/vec([1]), E/spi([2]), e/spi([3])";
    // The particles as the term writer prints them (an empty List is "_").
    const std::string kDumpP = "[A/(vector [1]), E/(spinor [2]), e/(spinor [3])]";
    const std::string cells = "${A}_{\\mu }$ \\phantom{-} ${E}_{a }$ \\phantom{-} ${e}_{b }$ \\phantom{-}  &\n\t$";
    const struct {
        std::string vertex;
        std::string printed;
        std::string table;  // what stands between the head and the end
    } cases[] = {
        // The particles' numbering: the row is abandoned.
        {"alg2([A/vec([2])], 1/1, nil, nil, [mterm(1, nil, nil)])", "Internal error (twl1).\n", ""},
        {"alg2([A/vec([1]), B/vec([3])], 1/1, nil, nil, [mterm(1, nil, nil)])", "Internal error (twl1).\n", ""},
        {"alg2([A/vec([1, 2, 3])], 1/1, nil, nil, [mterm(1, nil, nil)])", "Internal error (twl2v).\n", ""},
        {"alg2([e/spi([1, 2, 3])], 1/1, nil, nil, [mterm(1, nil, nil)])", "Internal error (twl2sp).\n", ""},
        {"alg2([h/ten([1, 2, 3, 4])], 1/1, nil, nil, [mterm(1, nil, nil)])", "Internal error (twl2t).\n", ""},
        {"alg2([h/sca([1, 2])], 1/1, nil, nil, [mterm(1, nil, nil)])", "Internal error (twl2sc).\n", ""},
        // Structures: the structure is left out, the row is written.
        {"alg2([" + A + "], 1/1, nil, [moment(1, [1, 2])], [mterm(1, nil, nil)])", "Internal error twl4m.\n",
         cells + "$"},
        {"alg2([" + A + "], 1/1, nil, [sp(gamma, [2, 3])], [mterm(1, nil, nil)])", "Internal error twl4g.\n",
         cells + "$"},
        {"alg2([" + A + "], 1/1, nil, [sp(gamma, [2, 3, 2])], [mterm(1, nil, nil)])", "Internal error twl4gv.\n",
         cells + "$"},
        {"alg2([" + A + "], 1/1, nil, [sp(gamma5, [2, 3, 1])], [mterm(1, nil, nil)])",
         "Internal error twl4g5.\n", cells + "$"},
        {"alg2([" + A + "], 1/1, nil, [sp(delta, [2])], [mterm(1, nil, nil)])", "Internal error (twl4d).\n",
         cells + "$"},
        {"alg2([" + A + "], 1/1, nil, [foo(2, [3])], [mterm(1, nil, nil)])",
         "Internal error twl4s.\n" + kDumpP + "\n[foo(2, [3])]\nmterm(1, _, _)\n",
         cells + "$"},
        {"alg2([" + A + "], 1/1, nil, [sp(gamma, [2, 3, x])], [mterm(1, nil, nil)])",
         "Internal error (twl4fct)\nInternal error twl4s.\n" + kDumpP + "\n[special(gamma, [2, 3, x])]\nmterm(1, _, _)\n",
         cells + "$"},
        {"alg2([" + A + "], 1/1, nil, nil, [mterm(2, nil, [moment(1, nil)])])",
         "Internal error twl3m.\n" + kDumpP + "\nmterm(2, _, [moment(1, _)])\n",
         cells + "2$"},
        {"alg2([" + A + "], 1/1, nil, nil, [mterm(2, nil, [sp(gamma, [2, 3])])])", "Internal error twl3g.\n",
         cells + "2$"},
        {"alg2([" + A + "], 1/1, nil, nil, [mterm(2, nil, [sp(gamma, [2, 3, 3])])])", "Internal error twl3gv.\n",
         cells + "2$"},
        {"alg2([" + A + "], 1/1, nil, nil, [mterm(2, nil, [sp(gamma5, [2])])])", "Internal error twl3g5.\n",
         cells + "2$"},
        {"alg2([" + A + "], 1/1, nil, nil, [mterm(2, nil, [sp(delta, [1, 2, 3])])])",
         "Internal error (twl3d).\n", cells + "2$"},
        {"alg2([" + A + "], 1/1, nil, nil, [mterm(2, nil, [foo(1)])])", "Internal error twl3s.\n", cells + "2$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertex);
        std::string printed;
        EXPECT_EQ(Rows(c.vertex, &printed), kHead + c.table + kEnd);
        EXPECT_EQ(printed, c.printed);
    }
}

// ---- the file compiles -------------------------------------------------------------------

bool have_pdflatex() { return std::system("command -v pdflatex >/dev/null 2>&1") == 0; }

TEST_F(Latex, GeneratedTablesCompile)
{
    if (!have_pdflatex())
        GTEST_SKIP() << "pdflatex is not installed: the LaTeX compile test is skipped "
                        "(Debian: apt-get install texlive-latex-base)";
    // QED, QCD with its long four-gluon vertex, names with TeX special
    // characters, a TeX name ending in a control word before a momentum,
    // split tables, two-point vertices; with dots and without.
    std::string said = run_statements("parameter EE = 0.31333, GG = 1.2, 'g_s' = 0.1, 'a&b' = 2, 'c%d' = 3, 'x#y' = 4, 'p$q' = 5. "
                   "group color:SU(3). repres color:(c3/c3b, c8). "
                   "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor). special moment:(vector). "
                   "special lambda:(color c3, color c3b, color c8), f_SU3:(color c8, color c8, color c8). "
                   "let deriv^mu = -i*moment^mu. "
                   "spinor e:(electron, mass Me = 0.000511), u:(up, color c3). vector A/A:(photon). "
                   "vector G/G:(gluon, color c8, gauge). scalar 'f_1'/'f_1':(fone), 'p&q'/'p%q':(pq), '~s'/'~s':(sss), "
                   "'h#1'/'h#1':(h1).");
    said += run_statements("let F^mu^nu^a = deriv^mu*G^nu^a - deriv^nu*G^mu^a + GG*f_SU3^a^b^c*G^mu^b*G^nu^c. "
                   "lterm -F^mu^nu^a*F^mu^nu^a/4. lterm GG*U*gamma*lambda*G*u. "
                   "lterm GG*f_SU3^a^b^c*deriv^mu*'G.C'^a*G^mu^b*'G.c'^c. "
                   "lterm -EE*E*gamma*A*e. lterm 'g_s'*E*(1-gamma5)/2*e*'h#1' + 'a&b'*E*gamma5*e*'h#1'. "
                   "lterm 'g_s'*'a&b'*'c%d'*'x#y'*'p$q'*'f_1'*'p&q'*'p%q'. lterm 'g_s'*'f_1'*'~s'*'~s'. "
                   "lterm -Me*E*e.");
    EXPECT_EQ(said, "");
    EXPECT_EQ(run_statements("SetTexName([EE='\\\\epsilon']). lterm EE*A^mu*deriv^mu*'f_1'*'h#1'."), "");
    write_all_vertices = 1;
    TEX_lines = 4;
    TEX_set_dot = 0;
    std::string nodots = Tex("");
    TEX_set_dot = 1;
    std::string table = Tex("");
    table += nodots;
    std::ofstream(dir + "/doc.tex") << "\\documentclass{article}\n\\begin{document}\n" << table
                                    << "\\end{document}\n";
    std::string cmd = "cd '" + dir + "' && pdflatex -halt-on-error -interaction=nonstopmode doc.tex >pdflatex.out 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << Read("pdflatex.out");
    struct stat st;
    EXPECT_EQ(stat((dir + "/doc.pdf").c_str(), &st), 0);
    // The splits made more than one tabular.
    int tabulars = 0;
    for (size_t at = table.find("\\begin{tabular}"); at != std::string::npos; at = table.find("\\begin{tabular}", at + 1))
        ++tabulars;
    EXPECT_GT(tabulars, 1);
    if (std::getenv("MORVEX_KEEP_TEX"))
        std::ofstream(std::getenv("MORVEX_KEEP_TEX")) << table;
}

// -tex writes modelN.tex beside the three tables, and it compiles as it
// stands: with names, values and comments that hold LaTeX's special
// characters, into a folder the run makes.
TEST(LatexDocument, ModelDocumentCompiles)
{
    if (!have_pdflatex())
        GTEST_SKIP() << "pdflatex is not installed: the LaTeX compile test is skipped "
                        "(Debian: apt-get install texlive-latex-base)";
    char t[] = "/tmp/morvex_texdoc_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    std::string dir = t;
    std::ofstream(dir + "/m.mdl")
        << "model 'A_b & c%'/2.\n"
           "parameter EE = 0.31 : 'charge (e^2 = 4 pi alpha) & 50% #1', 'g_s' = 1.2 : 'g_s {strong}',\n"
           "          MZ = 91.2 : 'mass of Z_0 ~ 91', x_y = 'g_s'*EE.\n"
           "special gamma:(spinor, cspinor, vector). special moment:(vector).\n"
           "let deriv^mu = -i*moment^mu.\n"
           "spinor 'e_1':('e_1 & co', mass 'M_e' = 0.000511).\n"
           "vector A/A:('photon_0', gauge). vector 'Z_0'/'Z_0':(zboson, mass MZ).\n"
           "lterm -EE*'E_1'*gamma*A*'e_1' - 'g_s'*'E_1'*gamma*'Z_0'*'e_1'.\n";
    std::string cmd = "cd " + dir + " && " MORVEX_BINARY " -tex -OutDir out/tex m.mdl > run.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* f : {"model2.tex", "vars2.tex", "prtcls2.tex", "lgrng2.tex"}) {
        struct stat st;
        EXPECT_EQ(stat((dir + "/out/tex/" + f).c_str(), &st), 0) << f;
    }
    cmd = "cd " + dir + "/out/tex && pdflatex -halt-on-error -interaction=nonstopmode model2.tex >pdflatex.out 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "see " << dir << "/out/tex/pdflatex.out";
    struct stat st;
    EXPECT_EQ(stat((dir + "/out/tex/model2.pdf").c_str(), &st), 0);

    // A vertex table that TexFileStart made a document is named, not input:
    // both documents compile.
    cmd = "cd " + dir + " && " MORVEX_BINARY " -tex " MORVEX_SOURCE_DIR "/docs/qcd.mdl > run.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* doc : {"lgrng1.tex", "model1.tex"}) {
        SCOPED_TRACE(doc);
        cmd = "cd " + dir + " && pdflatex -halt-on-error -interaction=nonstopmode " + doc + " >pdflatex.out 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "see " << dir << "/pdflatex.out";
    }
}

}  // namespace
