/*
 * Checks the CompHEP, CalcHEP, micrOMEGAs and LaTeX tables that WriteParameters and WriteParticles
 * produce, byte by byte. A typical case feeds model statements to the program, sets global
 * switches such as ChepVersion, MicroOmega or TexOutput, and calls a writer through Capture, which
 * returns the printed warnings. The files then come back through Read or Rows and are compared
 * with text put together from padded cells. The switches and the parsed model are global state, so
 * the statements must run before the writer, and a switch that a case turns on is turned off again
 * at its end.
 */
#include "writers/writers.h"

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
#include "driver/driver.h"
#include "model/model.h"

namespace {

// Text padded with blanks to width, then "|": one field of a CompHEP table.
std::string F(const std::string& text, int width)
{
    // The size test comes before the subtraction because the difference is unsigned: a text longer
    // than width would wrap to a huge count. F("1", 13) gives the digit, 12 blanks and the bar;
    // F("abcdefg", 6) gives no blank, so its bar stands one column further right.
    return text + std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, ' ') + "|";
}

// The same padding without the bar, for LaTeX cells, whose separators the expected strings write
// themselves.
std::string Pad(const std::string& text, int width)
{
    return text + std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, ' ');
}

// The titles are as wide as the cells below them: " Name " takes 6 characters and the value title
// 13, the widths passed to F for each row.
const std::string kVarsHead = " Name | Value       |>  Comment                                   <|\n";
const std::string kPrtcHead =
    " Full  name  | P | aP|2*spin| mass |width |color|aux|>      LaTeX(A)      <|>     LaTeX(A+)      <|\n";

// The expression title fills exactly width characters: 12 for "> Expression", width - 13 blanks
// and 1 for "<". Width 85 gives 72 blanks, width 20 gives 7. A width below 13 would make the count
// negative, which std::string can not build.
std::string FuncHead(int width)
{
    return " Name |> Expression" + std::string(width - 13, ' ') + "<|> Comment                      <|\n";
}

// Each case writes into a directory of its own, removed afterwards.
class Tables : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        // mkdtemp replaces the X's in place, so the template has to be a writable array and dir is
        // copied only after the call.
        char tmpl[] = "/tmp/morvex_tables_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        OutputDirectory = dir;
    }
    void TearDown() override
    {
        // rmdir takes only an empty directory, so the entries go first. One of them can itself be
        // a directory, as when FilesThatCanNotBeWritten puts one in the place of vars1.mdl.
        for (const std::string& f : Files()) {
            std::string p = dir + "/" + f;
            if (std::remove(p.c_str()) != 0)
                rmdir(p.c_str());
        }
        rmdir(dir.c_str());
        OutputDirectory.clear();
    }

    // A set makes the comparison independent of the order in which readdir returns the names.
    // Skipping a leading dot drops "." and "..", and hidden files with them. A directory that can
    // not be opened gives the same empty set as an empty one.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }

    // A file that does not exist reads as an empty string, so a table that was not written shows
    // up as a mismatch with the expected text and not as an error of its own.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The table's rows after its three head lines.
    std::string Rows(const std::string& name) const
    {
        std::string s = Read(name);
        size_t pos = 0;
        // Each round moves pos past one newline: after the title, the table's kind and the column
        // heads. With fewer than three newlines pos becomes npos and the result is empty, the same
        // as for a table that has heads but no rows.
        for (int k = 0; k < 3 && pos != std::string::npos; ++k)
            pos = s.find('\n', pos) == std::string::npos ? std::string::npos : s.find('\n', pos) + 1;
        return pos == std::string::npos ? "" : s.substr(pos);
    }

    // The defaults explain the names in the cases: model 1 gives vars1.mdl, func1.mdl and
    // prtcls1.mdl, and "M" is their first line. The flush hands over what stdio still buffers
    // before the captured text is taken.
    static std::string Capture(void (*writer)(int, const char*), int model = 1, const char* name = "M")
    {
        testing::internal::CaptureStdout();
        writer(model, name);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Stays at the case's own directory even when a case points OutputDirectory elsewhere, so the
    // clean-up still finds it.
    std::string dir;
};

// The other cases call the writers directly and would pass with a wrong hook; this one ties those
// functions to the pointers that the run goes through.
TEST_F(Tables, TheRunSequenceCallsTheseWriters)
{
    EXPECT_EQ(WriteParametersHook, &WriteParameters);
    EXPECT_EQ(WriteParticlesHook, &WriteParticles);
}

// Name to 6, value to 13: longer texts are written in full and shift the
// row; a number keeps the term writer's form, no value is 0; the comment
// is copied as it is, even when it looks like a format.
TEST_F(Tables, VarsRowsPadOrShift)
{
    run_statements("parameter a = 1, abcdef = -2 : 'exactly six', abcdefg = 3 : 'seven, shifted', "
                   "f = 0.000012 : 'small float', big = 123456789012.0, "
                   "w = 1234567890123.0 : 'thirteen digits', n, pc = 5 : '%s%n%d'.");
    // abcdef has exactly 6 characters and passes without a warning; abcdefg has 7 and gets one,
    // though its row is still written.
    EXPECT_EQ(Capture(WriteParameters, 4, "Names"),
              "Warning: parameter name 'abcdefg' is longer than 6 characters; CompHEP 4.x does not "
              "accept it.\n");
    // Large and small numbers come out with six significant digits: the thirteen digits of w
    // become 1.23457e+12, 11 characters, so the cell still fits and its bar does not move.
    EXPECT_EQ(Read("vars4.mdl"), "Names\n Variables \n" + kVarsHead +
                                     F("a", 6) + F("1", 13) + "\n" +
                                     F("abcdef", 6) + F("-2", 13) + "exactly six\n" +
                                     F("abcdefg", 6) + F("3", 13) + "seven, shifted\n" +
                                     F("f", 6) + F("1.2e-05", 13) + "small float\n" +
                                     F("big", 6) + F("1.23457e+11", 13) + "\n" +
                                     F("w", 6) + F("1.23457e+12", 13) + "thirteen digits\n" +
                                     F("n", 6) + F("0", 13) + "\n" +
                                     F("pc", 6) + F("5", 13) + "%s%n%d\n");
    // No parameter here is an expression, yet the function table is written, with its heads alone.
    EXPECT_EQ(Read("func4.mdl"), "Names\n Constraints \n" + FuncHead(85));
    EXPECT_EQ(Files(), (std::set<std::string>{"vars4.mdl", "func4.mdl"}));
}

// An expression goes to the function table; with -eval-prm to the vars
// table as its value with %g. ^ replaces ** in format 4 only; the longest
// expression is kept for the driver's width report.
TEST_F(Tables, ExpressionsPowersAndEvaluation)
{
    // Y calls ext, which is declared but bound to no library, and Z depends on Y. Under EvalPrm
    // both must therefore remain expressions, while CW and X have values.
    run_statements("parameter SW = 0.5, CW = sqrt(1-SW**2) : cosine, X = (SW**2)**3*SW**(1/2). "
                   "external_func(ext, 1). parameter Y = ext(SW)*2, Z = Y+1.");
    const struct {
        int version, eval;
        std::string vars, func;
    } cases[] = {
        {4, 0, F("SW", 6) + F("0.5", 13) + "\n",
         F("CW", 6) + F("sqrt(1-SW^2)", 85) + "cosine\n" + F("X", 6) + F("(SW^2)^3*SW^(1/2)", 85) + "\n" +
             F("Y", 6) + F("ext(SW)*2", 85) + "\n" + F("Z", 6) + F("Y+1", 85) + "\n"},
        {3, 0, F("SW", 6) + F("0.5", 13) + "\n",
         F("CW", 6) + F("sqrt(1-SW**2)", 85) + "cosine\n" + F("X", 6) + F("(SW**2)**3*SW**(1/2)", 85) +
             "\n" + F("Y", 6) + F("ext(SW)*2", 85) + "\n" + F("Z", 6) + F("Y+1", 85) + "\n"},
        // sqrt(0.75) = 0.866025..., 0.25^3 * sqrt(0.5) = 0.0110485...
        {4, 1, F("SW", 6) + F("0.5", 13) + "\n" + F("CW", 6) + F("0.866025", 13) + "cosine\n" +
                   F("X", 6) + F("0.0110485", 13) + "\n",
         F("Y", 6) + F("ext(SW)*2", 85) + "\n" + F("Z", 6) + F("Y+1", 85) + "\n"},
    };
    for (const auto& c : cases) {
        // The trace number joins both settings: 40, 30 and 41 for the three cases.
        SCOPED_TRACE(c.version * 10 + c.eval);
        ChepVersion = c.version;
        EvalPrm = c.eval;
        // Cleared so that every case measures its own expressions; the 20 of the second case could
        // otherwise hide the 9 of the third.
        longest_pdline = 0;
        std::string out = Capture(WriteParameters);
        EXPECT_EQ(Rows("vars1.mdl"), c.vars);
        EXPECT_EQ(Rows("func1.mdl"), c.func);
        // The lengths of the longest expression left in the function table: (SW^2)^3*SW^(1/2) has
        // 17 characters, the same with ** has 20, and under evaluation ext(SW)*2 is the longest
        // with 9.
        EXPECT_EQ(longest_pdline, c.eval ? 9 : c.version == 4 ? 17 : 20);
        // Y and Z would be a silent 0: they stay expressions, reported once.
        EXPECT_EQ(out, c.eval ? "Warning: parameter 'Y' is not evaluated: the function 'ext' is not "
                                "bound to a library; it stays an expression.\n"
                                "Warning: parameter 'Z' is not evaluated: the function 'ext' is not "
                                "bound to a library; it stays an expression.\n"
                              : "");
    }
    // These globals outlive the case. EXPECT, unlike ASSERT, lets the body go on after a mismatch,
    // so the reset is reached then too.
    EvalPrm = 0;
    ChepVersion = 4;
}

TEST_F(Tables, ExpressionColumnFollowsChepPDWidth)
{
    // Eleven a's and ten asterisks make 21 characters, one more than the column. The expression is
    // written whole, the comment moves one place right, and longest_pdline reports 21.
    run_statements("option chepPDWidth=20. parameter a = 2, b = a*a*a*a*a*a*a*a*a*a*a : 'long one'.");
    Capture(WriteParameters);
    EXPECT_EQ(Read("func1.mdl"), "M\n Constraints \n" + FuncHead(20) + F("b", 6) + F("a*a*a*a*a*a*a*a*a*a*a", 20) +
                                     "long one\n");
    EXPECT_EQ(longest_pdline, 21);
    // Back to the width that the other cases expect in FuncHead(85) and in their expression cells.
    P_D_WIDTH = 85;
}

// micrOMEGAs: one more blank before the column heads and a marker column
// in front of every row. The function table marks the parameters that do
// not depend on the process with "*"; micrOMEGAs refuses "*EE" in the
// variables table, whose marks stay blank. In the second pass the
// process-independent expressions are numbers and no row is marked.
TEST_F(Tables, MicrOmegaMarksAndSecondPass)
{
    // b uses Q directly and d reaches it through b; e and f use B0x. Only c, which is built from a
    // alone, counts as independent of the process and gets the star.
    run_statements("parameter Q = 50, a = 2, B0x = 3, b = a*Q, c = a+1, d = c*b, e = c*B0x, f = a*B0x.");
    MicroOmega = 1;
    Capture(WriteParameters, 1);
    EXPECT_EQ(Read("vars1.mdl"), "M\n Variables \n " + kVarsHead + " " + F("Q", 6) + F("50", 13) + "\n" + " " +
                                     F("a", 6) + F("2", 13) + "\n" + " " + F("B0x", 6) + F("3", 13) + "\n");
    EXPECT_EQ(Read("func1.mdl"), "M\n Constraints \n " + FuncHead(85) + " " + F("b", 6) + F("a*Q", 85) + "\n" +
                                     "*" + F("c", 6) + F("a+1", 85) + "\n" + " " + F("d", 6) + F("c*b", 85) +
                                     "\n" + " " + F("e", 6) + F("c*B0x", 85) + "\n" + " " + F("f", 6) +
                                     F("a*B0x", 85) + "\n");
    SecondVaFu = 1;
    Capture(WriteParameters, 2);
    // c has left the function table and stands here as the number 3, from a + 1 with a = 2. The
    // other four expressions depend on Q or B0x and stay in func2.mdl.
    EXPECT_EQ(Rows("vars2.mdl"), " " + F("Q", 6) + F("50", 13) + "\n" + " " + F("a", 6) + F("2", 13) + "\n" + " " +
                                     F("B0x", 6) + F("3", 13) + "\n" + " " + F("c", 6) + F("3", 13) + "\n");
    EXPECT_EQ(Rows("func2.mdl"), " " + F("b", 6) + F("a*Q", 85) + "\n" + " " + F("d", 6) + F("c*b", 85) + "\n" +
                                     " " + F("e", 6) + F("c*B0x", 85) + "\n" + " " + F("f", 6) + F("a*B0x", 85) +
                                     "\n");
    // The records keep their expressions.
    EXPECT_EQ(sWriteTermString(CompoundArg1(ListNth(all_param_list(), 5))), "a+1");
    SecondVaFu = 0;
    MicroOmega = 0;
}

TEST_F(Tables, LongNamesAreReportedOncePerRun)
{
    // alphaEM has 7 characters against a limit of 6 and phi0 has 4 against 3; Hp and Hm are within
    // the limit.
    run_statements("parameter alphaEM = 1. scalar phi0/phi0, Hp/Hm.");
    std::string first = Capture(WriteParameters) + Capture(WriteParticles);
    // The parameter tables go to another model number here and still nothing is printed: what
    // counts is the name within the run, not the file.
    std::string again = Capture(WriteParameters, 2) + Capture(WriteParticles);
    EXPECT_EQ(first,
              "Warning: parameter name 'alphaEM' is longer than 6 characters; CompHEP 4.x does not accept it.\n"
              "Warning: particle name 'phi0' is longer than 3 characters; CompHEP 4.x does not accept it.\n");
    EXPECT_EQ(again, "");
    EXPECT_EQ(Rows("prtcls1.mdl"),
              F("phi0", 13) + F("phi0", 3) + F("phi0", 3) + F("0", 6) + F("0", 6) + F("0", 6) + F("1", 5) +
                  F("", 3) + F("phi0", 22) + F("phi0", 22) + "\n" + F("Hp", 13) + F("Hp", 3) + F("Hm", 3) +
                  F("0", 6) + F("0", 6) + F("0", 6) + F("1", 5) + F("", 3) + F("Hp", 22) + F("Hm", 22) + "\n");
}

// The CalcHEP layout (-calchep, and -mOmega): the PDG number column
// "number" after aP, from the pdg property. A particle without one gets 0
// and one warning in the run; the auxiliary fields the program makes get 0
// silently. Names are written as they are, "~" (micrOMEGAs' odd
// particles) and names longer than CompHEP's 3 characters too, which
// CalcHEP accepts.
TEST_F(Tables, CalcHEPLayoutNumberColumn)
{
    // e, h and W get their numbers from the prtcproperty statement, and the negative one is kept
    // as given. '~x' and phi0 have none. AuxPrt makes the particle '~00', which must get its 0
    // without a warning.
    run_statements("prtcproperty pdg:(e=11, h=25, W=-24). spinor e:(electron), '~x':(odd, mass Mx = 50). "
                   "scalar h/h:(higgs), phi0/phi0. vector W/W:(wboson). AuxPrt(0, 0, 0).");
    const std::string head =
        " Full  name  | P | aP|number |2*spin| mass |width |color|aux|>      LaTeX(A)      <|>     LaTeX(A+)      <|\n";
    const auto row = [](const char* full, const char* p, const char* a, const char* n, const char* spin,
                        const char* mass, const char* aux, const char* tex, const char* atex) {
        return F(full, 13) + F(p, 3) + F(a, 3) + F(n, 7) + F(spin, 6) + F(mass, 6) + F("0", 6) + F("1", 5) +
               F(aux, 3) + F(tex, 22) + F(atex, 22) + "\n";
    };
    const std::string rows = row("electron", "e", "E", "11", "1", "0", "", "e", "E") +
                             row("odd", "~x", "~X", "0", "1", "Mx", "", "(x)", "(X)") +
                             row("higgs", "h", "h", "25", "0", "0", "", "h", "h") +
                             row("phi0", "phi0", "phi0", "0", "0", "0", "", "phi0", "phi0") +
                             row("wboson", "W", "W", "-24", "2", "0", "", "W", "W") +
                             row("im particle", "~00", "~00", "0", "0", "Maux", "*", "(00)", "(00)");
    const std::string warned = "Warning: particle '~x' has no pdg property; its PDG number is written as 0.\n"
                               "Warning: particle 'phi0' has no pdg property; its PDG number is written as 0.\n";
    // Both switches have to give the same bytes and the same warnings, so one set of expected rows
    // serves them.
    for (int* layout : {&CalcHEPLayout, &MicroOmega}) {
        SCOPED_TRACE(layout == &MicroOmega ? "-mOmega" : "-calchep");
        // Forgets which names were already warned of; without it the second layout would print
        // nothing and the comparison with warned would fail.
        tables_reset();
        *layout = 1;
        EXPECT_EQ(Capture(WriteParticles), warned);
        EXPECT_EQ(Capture(WriteParticles), "");  // once per particle in a run
        *layout = 0;
        EXPECT_EQ(Read("prtcls1.mdl"), "M\n Particles \n" + head + rows);
    }
    // The CompHEP layout has no number column and warns of no missing number.
    tables_reset();
    // The length limit belongs to CompHEP, so phi0 is reported in this layout only. '~00' has
    // exactly 3 characters and passes.
    EXPECT_EQ(Capture(WriteParticles),
              "Warning: particle name 'phi0' is longer than 3 characters; CompHEP 4.x does not accept it.\n");
    // 100 is the length of the first row: the ten cells take 89 characters, their bars 10 and the
    // newline 1. Only that row is compared, since the later ones add nothing about the layout.
    EXPECT_EQ(Read("prtcls1.mdl").substr(0, std::string("M\n Particles \n").size() + kPrtcHead.size() + 100),
              "M\n Particles \n" + kPrtcHead + F("electron", 13) + F("e", 3) + F("E", 3) + F("1", 6) + F("0", 6) +
                  F("0", 6) + F("1", 5) + F("", 3) + F("e", 22) + F("E", 22) + "\n");
}

// A table that can not be opened prints why and leaves nothing; one that
// can not be put in place leaves no temporary file behind.
TEST_F(Tables, FilesThatCanNotBeWritten)
{
    run_statements("parameter a = 1. scalar h.");
    std::string missing = dir + "/none";
    OutputDirectory = missing;
    std::string reason = std::string(std::strerror(ENOENT)) + "\n";
    // The function table is tried although the variables table has already failed, so both
    // messages appear.
    EXPECT_EQ(Capture(WriteParameters), "Can not open file '" + missing + "/vars1.mdl' for writing.\n" + reason +
                                            "Can not open file '" + missing + "/func1.mdl' for writing.\n" +
                                            reason);
    EXPECT_EQ(Capture(WriteParticles),
              "Can not open file '" + missing + "/prtcls1.mdl' for writing.\n" + reason);
    EXPECT_TRUE(Files().empty());

    OutputDirectory = dir;
    // A directory under the table's own name can not be replaced by a file, so the writer fails at
    // the last step and not when it opens its output.
    ASSERT_EQ(mkdir((dir + "/vars1.mdl").c_str(), 0700), 0);
    std::string out = Capture(WriteParameters);
    // rfind with position 0 tests how the text begins; what follows the first line is left open.
    // The function table is still written, as the next check shows.
    EXPECT_EQ(out.rfind("Can not write file '" + dir + "/vars1.mdl'.\n", 0), 0u) << out;
    EXPECT_EQ(Files(), (std::set<std::string>{"vars1.mdl", "func1.mdl"}));
}

TEST_F(Tables, LatexVarsTable)
{
    const std::string head = "\\begin{tabular}{|l|l|l|} \\hline\nParameter & Value & Comment \\\\ \\hline\n";
    // The closing text starts with the end of a row. The last parameter row therefore ends in "& "
    // and takes its line end from here, and a table without parameters still has one.
    const std::string end = "\\\\ \\hline\n\\end{tabular}\n";
    TexOutput = 1;
    Capture(WriteParameters, 2);
    EXPECT_EQ(Read("vars2.tex"), head + end);
    run_statements("parameter MZ = 91.1876 : 'mass of Z', CW = MZ**2/(MZ+1), alphaEM = 1/137.");
    Capture(WriteParameters, 2);
    // One table holds numbers and expressions alike, with ** left as it is. alphaEM is longer than
    // its 6 places and gets no padding.
    EXPECT_EQ(Read("vars2.tex"), head + Pad("MZ", 6) + "&" + Pad("91.1876", 20) + "&mass of Z \\\\\n" + Pad("CW", 6) +
                                     "&" + Pad("MZ**2/(MZ+1)", 20) + "& \\\\\n" + "alphaEM&" + Pad("1/137", 20) +
                                     "& " + end);
    // LaTeX output takes the place of both .mdl tables.
    EXPECT_EQ(Files(), (std::set<std::string>{"vars2.tex"}));
    TexOutput = 0;
}

TEST_F(Tables, FeynArtsModeWritesNone)
{
    run_statements("parameter a = 1. scalar h.");
    FAOutput = 1;
    EXPECT_EQ(Capture(WriteParameters) + Capture(WriteParticles), "");
    EXPECT_TRUE(Files().empty());
    FAOutput = 0;
}

// A row of prtclsN.mdl without a format.
std::string PlainRow(const char* p, const char* a, const char* spin, const char* color)
{
    return F(p, 13) + F(p, 3) + F(a, 3) + F(spin, 6) + F("0", 6) + F("0", 6) + F(color, 5) + F("", 3) + F(p, 22) +
           F(a, 22) + "\n";
}

// Colour from the first colour representation: self-conjugate 8, else 3;
// -nocolor makes every particle colourless.
TEST_F(Tables, ColourDimensions)
{
    // c6 has a conjugate c6b and is written as 3 like a triplet, which shows that the value is not
    // the dimension of the representation. X lists c8 before c3, so the first one decides and
    // gives 8. The U(1) charge of s does not count as a colour.
    run_statements("group color:SU(3). repres color:(c3/c3b, c8, c6/c6b). group Y:U(1). "
                   "spinor u:(color c3), d:(color c3b), s:(Y(1/3), color c6). "
                   "vector G/G:(color c8), X/X:(color c8, color c3). scalar h.");
    for (int nocolor : {0, 1}) {
        SCOPED_TRACE(nocolor);
        NoColors = nocolor;
        Capture(WriteParticles);
        const char* three = nocolor ? "1" : "3";
        const char* eight = nocolor ? "1" : "8";
        EXPECT_EQ(Rows("prtcls1.mdl"), PlainRow("u", "U", "1", three) + PlainRow("d", "D", "1", three) +
                                           PlainRow("s", "S", "1", three) + PlainRow("G", "G", "2", eight) +
                                           PlainRow("X", "X", "2", eight) + PlainRow("h", "H", "0", "1"));
    }
    NoColors = 0;
}

// Cells of a format: the title's length is the width, except for aux
// (always 3); charges in units of e/3 are reduced before they are judged.
TEST_F(Tables, FormatCells)
{
    // The charges test the reduction: 2/6 keeps its form in the Q column but gives 1 in units of
    // e/3, and 1/(-3) gives -1. 1/2 gives 3/2, which is no whole number and leads to the warning
    // for W.
    run_statements("prtcformat name:N, aux:a, echarge:'Q   ', echarge3:'3Q  ', texname:'tex     ', "
                   "atexname:'atex       ', mark:'mk ' = yes, ratio:'r' = 0.5. "
                   "spinor e:(echarge(-1), texname('e^-'), mark(no)), u:(echarge(2/6), texname('~u')), "
                   "s:(echarge(-1/3)), x:(echarge(1/(-3)), atexname('~X')). "
                   "vector W/W:(echarge(1/2), gauge, texname('~w')), V:(texname('v'/'\\\\bar{V}')).");
    std::string out = Capture(WriteParticles);
    const std::string head = "N|a|Q   |3Q  |tex     |atex       |mk |r|\n";
    const auto row = [](const char* n, const char* aux, const char* q, const char* q3, const char* tex,
                        const char* atex, const char* mk) {
        return F(n, 1) + F(aux, 3) + F(q, 4) + F(q3, 4) + F(tex, 8) + F(atex, 11) + F(mk, 3) + F("0.5", 1) + "\n";
    };
    // A leading ~ in a LaTeX name becomes brackets, so '~u' is written (u), while the \bar made
    // from it keeps the plain '~u'. W is its own antiparticle and repeats its name. Properties not
    // given fall back to the format's defaults, yes and 0.5.
    EXPECT_EQ(Read("prtcls1.mdl"), "M\n Particles \n" + head + row("e", "", "-1", "-3", "e^-", "\\bar{e^-}", "no") +
                                       row("u", "", "2/6", "1", "(u)", "\\bar{~u}", "yes") +
                                       row("s", "", "-1/3", "-1", "s", "S", "yes") +
                                       row("x", "", "1/-3", "-1", "x", "(X)", "yes") +
                                       row("W", "G", "1/2", "3/2", "(w)", "(w)", "yes") +
                                       row("V", "", "0", "0", "v", "\\bar{V}", "yes"));
    const std::string wide = "Warning: Particle table: Property ratio for particle %s is too wide, make the title wider.\n";
    auto w = [&](const char* p) {
        char buf[200];
        std::snprintf(buf, sizeof buf, wide.c_str(), p);
        return std::string(buf);
    };
    // 0.5 needs three characters under the one-character title 'r', so every particle is reported.
    // The charge warning of W appears once although two columns use the charge, and it precedes
    // the width warning because ratio is the last column.
    EXPECT_EQ(out, w("e") + w("u") + w("s") + w("x") + "Warning: particle 'W' with charge not N/3\n" + w("W") + w("V"));
}

TEST_F(Tables, MissingUserPropertyIsSilentForAuxiliaries)
{
    // Without a title the property's own name heads the column and sets its width: 4 for name and
    // 3 for pdg. k gets an empty cell and a warning, '~00' just the empty cell.
    run_statements("prtcformat name, pdg. scalar h:(pdg(25)), k. AuxPrt(0, 0, 0).");
    EXPECT_EQ(Capture(WriteParticles), "Warning: property 'pdg' is not defined for particle 'k'\n");
    EXPECT_EQ(Rows("prtcls1.mdl"), F("h", 4) + F("25", 3) + "\n" + F("k", 4) + F("", 3) + "\n" + F("~00", 4) +
                                       F("", 3) + "\n");
}

// With SetEM's charges the LaTeX table has a charge column instead of mass
// and width.
TEST_F(Tables, LatexParticleCharges)
{
    run_statements("spinor e:(electron, echarge(-1)), d:(echarge(-1/3)), u:(echarge(2/3)). "
                   "scalar h/h:(mass MH = 125).");
    // Stands in for charges set by SetEM: the nonzero answer makes the writer choose the charge
    // column.
    defined_em_charge_hook = [] { return 1; };
    TexOutput = 1;
    Capture(WriteParticles);
    // q brings its own "&", since the blanks around the charge differ between the rows. The
    // \phantom{-} in the expected cells gives charges without a sign the width of a minus.
    const auto line = [](const char* p, const char* a, const char* name, const char* spin, const char* q) {
        return Pad(p, 10) + "&" + Pad(a, 10) + "&" + Pad(name, 13) + " &" + Pad(spin, 12) + "&" + q + Pad("1", 5) +
               "&" + Pad("", 3);
    };
    EXPECT_EQ(Read("prtcls1.tex"),
              "\\begin{tabular}{|cc|l|c|c|c|l|} \\hline\n"
              "P & aP & Name & Spin  & EM charge & Color & Comment \\\\ \\hline\n" +
                  line("$e_{a}$", "$E_{a}$", "electron", "$1/2$", "$-1$ &") + "\\\\\n" +
                  line("$d_{a}$", "$D_{a}$", "", "$1/2$", "$-\\frac{1}{3}$ &") + "\\\\\n" +
                  line("$u_{a}$", "$U_{a}$", "", "$1/2$", "$\\phantom{-}\\frac{2}{3}$ &") + "\\\\\n" +
                  line("$h_{}$", "$h_{}$", "", "0", " $\\phantom{-}0$ &") + "\\\\ \\hline\n\\end{tabular}\n");
    // The pointer is global, and a later LaTeX particle table could otherwise come out with
    // charges.
    defined_em_charge_hook = nullptr;
    TexOutput = 0;
}

// The LaTeX tables inside a document, through pdflatex when it is there.
TEST_F(Tables, LatexTablesCompile)
{
    if (std::system("command -v pdflatex >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdflatex is not installed: the LaTeX tables are not compiled";
    // The statements mix the kinds of row that need different LaTeX: spinors, a coloured particle,
    // a gauge vector, a spinor3, a tensor and an auxiliary particle.
    run_statements("group color:SU(3). repres color:(c3/c3b, c8). parameter EE = 0.3 : 'charge', CW = EE**2. "
                   "spinor e:(electron, mass Me = 0.000511, texname('e^-'/'e^+')), u:(color c3, texname(u)). "
                   "vector G/G:(gluon, color c8, gauge). spinor3 psi:(right). tensor h2/h2. AuxPrt(0, 0, 0).");
    TexOutput = 1;
    Capture(WriteParameters);
    Capture(WriteParticles);
    TexOutput = 0;
    // The stream is a temporary, closed at the end of this statement, so the document is complete
    // on disk before pdflatex reads it.
    std::ofstream(dir + "/doc.tex") << "\\documentclass{article}\\begin{document}\n\\input{vars1.tex}\n"
                                       "\\input{prtcls1.tex}\n\\end{document}\n";
    // The cd lets \input find the tables by bare name and keeps pdflatex's own files in the
    // directory that TearDown empties. With -halt-on-error a LaTeX error becomes a nonzero exit
    // status, and nonstopmode keeps it from waiting for input.
    std::string cmd = "cd " + dir + " && pdflatex -interaction=nonstopmode -halt-on-error doc.tex >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "see " << dir << "/doc.log";
}

}  // namespace
