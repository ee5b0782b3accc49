// ReadChep on small hand-written tables: the vertices a row becomes
// (worked out by hand; the level-2 form is described in alg2/alg2.h), the
// notices about declarations that differ, and every fault of a damaged
// table, after which the model must be as it was.
#include "readers/readers.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "alg2/alg2.h"
#include "model/model.h"
#include "writers/writers.h"

namespace {

const char* const kVars =
    "T\n Variables \n Name | Value       |>  Comment   <|\n"
    "x     |2            |a number\n"
    "y     |0.5          |\n";
const char* const kFunc =
    "T\n Constraints \n Name |> Expression <|> Comment <|\n"
    "z     |x^2+y        |\n";
const char* const kPrtcls =
    "T\n Particles \n"
    " Full  name  | P | aP|2*spin| mass |width |color|aux|>      LaTeX(A)      <|>     LaTeX(A+)      <|\n"
    "electron     |e  |E  |1     |x     |0     |1    |   |e                     |E                     |\n"
    "photon       |A  |A  |2     |0     |0     |1    |G  |A                     |A                     |\n"
    "higgs        |h  |h  |0     |y     |0     |1    |   |h                     |h                     |\n"
    "up           |u  |U  |1     |0     |0     |3    |   |u                     |U                     |\n"
    "gluon        |G  |G  |2     |0     |0     |8    |G  |G                     |G                     |\n";
const char* const kLgrngHead =
    "T\n Lagrangian \nP1   |P2   |P3   |P4   |>   Factor   <|> dLagrangian/ dA(p1) dA(p2) dA(p3)   <|\n";

class ReadChep : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        VerbMode = 0;
        char t[] = "/tmp/readchepXXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
        if (colour_group_)
            run_statements("group color:SU(3). repres color:(c3/c3b, c8).");
        write("vars1.mdl", kVars);
        write("func1.mdl", kFunc);
        write("prtcls1.mdl", kPrtcls);
        write("lgrng1.mdl", std::string(kLgrngHead) + "E    |e    |A    |     |-x          |G(m3)\n");
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    // The next case of a loop in a program of its own.
    void fresh()
    {
        TearDown();
        ResetProgram();
        SetUp();
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
    void remove(const std::string& name) { std::remove((dir_ + "/" + name).c_str()); }
    void rows(const std::string& text) { write("lgrng1.mdl", kLgrngHead + text); }

    std::string read(const char* stmt = "ReadChep")
    {
        return run_statements(std::string(stmt) + "(1, '" + dir_ + "').");
    }

    std::string dir_;
    bool colour_group_ = true;  // SetUp declares the colour group and its representations
};

void structures() { run_statements("special lambda:(color c3, color c3b, color c8), f:(color c8, color c8, color c8)."); }

const char* const kRead = "ReadChep: file vars1.mdl, 2 parameters read.\nReadChep: file func1.mdl, 1 parameters read.\n";

}  // namespace

// One row each. The factor is divided by the symmetry factor of the
// row's particles (n! for n equal ones), since the row is the derivative
// of the Lagrangian and the table keeps the Lagrangian's coefficients.
TEST_F(ReadChep, RowsBecomeVertices)
{
    structures();
    const struct {
        const char* row;
        const char* vertex;
    } cases[] = {
        // The gamma runs from E (index 1) to e (2) with the photon's index.
        {"E    |e    |A    |     |-x     |G(m3)",
         "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(-1/1, [x**1], "
         "[special(gamma, [1, 2, 3])])])"},
        // The atom i is the factor i; "1" joins the fermions by a delta.
        {"E    |e    |h    |     |i*y/2  |1",
         "alg2([E/(spinor [1]), e/(spinor [2]), h/(scalar _)], _, _, _, [mterm(1/2, [i**1, y**1], "
         "[special(delta, [1, 2])])])"},
        // Three equal particles: -6x / 3! = -x.
        {"h    |h    |h    |     |-6*x   |1",
         "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(-1/1, [x**1], _)])"},
        // Two pairs: 2x/y / (2! 2!) = x/(2y).
        {"A    |A    |h    |h    |2*x/y  |m1.m2",
         "alg2([A/(vector [1]), A/(vector [2]), h/(scalar _), h/(scalar _)], _, _, _, "
         "[mterm(1/2, [x**1, y** -1], [special(delta, [1, 2])])])"},
        // lambda's triplet slot takes the antiquark's colour index (2), its
        // antitriplet slot the quark's (4), the gluon's (6) last.
        {"U    |u    |G    |     |x      |G(m3)",
         "alg2([U/(spinor [1, 2]), u/(spinor [3, 4]), G/(vector [5, 6])], _, _, _, [mterm(1/1, [x**1], "
         "[special(gamma, [1, 3, 5]), special(lambda, [2, 4, 6])])])"},
        // Three gluons: f over their colours in leg order, 1/3!; the momentum
        // of gluon 2 carries gluon 1's index, gluons 2 and 3 share theirs.
        // Equal particles are stored in the reverse of their written order:
        // gluon 1 is the third (indices 5, 6), gluon 3 the first (1, 2);
        // f(6, 4, 2) sorted is f(2, 4, 6) with one exchange, -1.
        {"G    |G    |G    |     |x      |m1.p2*m2.m3",
         "alg2([G/(vector [1, 2]), G/(vector [3, 4]), G/(vector [5, 6])], _, _, _, [mterm(-1/6, [x**1], "
         "[moment(2, [5]), special(delta, [1, 3]), special(f, [2, 4, 6])])])"},
        // (p1-p2).m3: two monomials, +1 and -1.
        {"E    |e    |A    |     |x      |(p1-p2).m3",
         "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(1/1, [x**1], "
         "[moment(1, [3]), special(delta, [1, 2])]), mterm(-1/1, [x**1], [moment(2, [3]), "
         "special(delta, [1, 2])])])"},
        // A power written with ^ is x*x.
        {"E    |e    |h    |     |x^2    |1",
         "alg2([E/(spinor [1]), e/(spinor [2]), h/(scalar _)], _, _, _, [mterm(1/1, [x**2], "
         "[special(delta, [1, 2])])])"},
        // G(p1): the gamma's index is summed with E's momentum: the first
        // internal index, 3.
        {"E    |e    |h    |     |x      |G(p1)",
         "alg2([E/(spinor [1]), e/(spinor [2]), h/(scalar _)], _, _, _, [mterm(1/1, [x**1], "
         "[moment(1, [3]), special(gamma, [1, 2, 3])])])"},
        // The projector is read as one (SetGammaPM): 1-G5 = 2 (1-G5)/2.
        {"E    |e    |h    |     |x/2    |1-G5",
         "alg2([E/(spinor [1]), e/(spinor [2]), h/(scalar _)], _, _, _, [mterm(1/1, [x**1], "
         "[special('(1-gamma5)/2', [1, 2])])])"},
        // An i in the Lorentz part (the complex mixing rows of the Standard
        // Model) is its term's factor i; it was refused as "not a parameter".
        {"E    |e    |A    |     |x      |y*G(m3)-i*z*G(m3)",
         "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(1/1, [x**1, y**1], "
         "[special(gamma, [1, 2, 3])]), mterm(-1/1, [i**1, x**1, z**1], [special(gamma, [1, 2, 3])])])"},
        // i in the factor and in the Lorentz part: i*i = -1; i*i*i = -i.
        {"E    |e    |A    |     |i*x    |i*G(m3)",
         "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(-1/1, [x**1], "
         "[special(gamma, [1, 2, 3])])])"},
        {"E    |e    |A    |     |x      |i*G(m3)*i*i",
         "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(-1/1, [i**1, x**1], "
         "[special(gamma, [1, 2, 3])])])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        if (lagr_hash)
            for (int b = 0; b < lagr_hash_size; ++b)
                lagr_hash_clear_bucket(b);
        rows(std::string(c.row) + "\n");
        std::string out = read();
        EXPECT_TRUE(out == kRead || out.empty()) << out;
        EXPECT_EQ(table_text(), std::string(c.vertex) + "\n");
    }
}

// The first reading declares the parameters and particles; the second
// finds them equal and says nothing. ReadChepM adds the same vertices
// with the opposite sign: after both the table holds nothing.
TEST_F(ReadChep, ReadTwiceAndSubtract)
{
    EXPECT_EQ(read(), kRead);
    EXPECT_EQ(table_text(), "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(-1/1, [x**1], "
                       "[special(gamma, [1, 2, 3])])])\n");
    EXPECT_EQ(run_statements("parameter ?."), "x = 2\ny = 0.5\nz = x**2+y\n");
    Term rec = GetAtomProperty(NewAtom("e", 0), PROP_TYPE);
    EXPECT_EQ(sWriteTermString(rec), "particle(e, E, electron, 1, x, _, _, _)");
    EXPECT_EQ(sWriteTermString(GetAtomProperty(NewAtom("h", 0), PROP_TYPE)),
              "particle(h, h, higgs, 0, y, _, _, _)");
    EXPECT_EQ(sWriteTermString(GetAtomProperty(NewAtom("u", 0), PROP_TYPE)),
              "particle(u, U, up, 1, _, _, _, [color(c3, c3b)])");
    EXPECT_EQ(sWriteTermString(GetAtomProperty(NewAtom("G", 0), PROP_TYPE)),
              "particle(G, G, gluon, 2, _, _, gauge, [color(c8, c8)])");
    EXPECT_EQ(GetAtomProperty(NewAtom("E", 0), A_TEXNAME), NewAtom("E", 0));

    EXPECT_EQ(read("ReadChepM"), kRead);
    EXPECT_EQ(table_text(), "");
}

// Declarations that differ from the table: notices, and the model keeps
// its own. A parameter of another value, a particle's full name, mass,
// width, flag and colour go on; another antiparticle or spin, or a name
// that is something else, end the reading with nothing changed.
TEST_F(ReadChep, DifferencesFromTheModel)
{
    EXPECT_EQ(run_statements("parameter x = 3, w = 1, y = 0.5. spinor e:(elec, mass y, width w). vector A/A:(photon). "
                             "scalar h/h:(higgs, mass y, color c3)."),
              "");
    EXPECT_EQ(read(), "ReadChep: change of parameter x: 3 -> 2\n"
                      "ReadChep: file vars1.mdl, 2 parameters read.\n"
                      "ReadChep: file func1.mdl, 1 parameters read.\n"
                      "ReadChep: particle e : full name changed 'elec'->'electron'\n"
                      "ReadChep: particle e : mass changed y->x\n"
                      "ReadChep: particle e : width changed w->0\n"
                      "ReadChep: particle A : aux field changed ->G\n"
                      "ReadChep: particle h : color changed [color(c3, c3b)]->_\n");
    EXPECT_EQ(run_statements("parameter ?."), "x = 3\nw = 1\ny = 0.5\nz = x**2+y\n");
    EXPECT_EQ(sWriteTermString(GetAtomProperty(NewAtom("e", 0), PROP_TYPE)),
              "particle(e, E, elec, 1, y, w, _, _)");
}

TEST_F(ReadChep, DifferencesThatEndTheReading)
{
    const struct {
        const char* model;
        const char* out;
    } cases[] = {
        {"scalar A/B:(photon).", "ReadChep: particle A : antiparticle changed B->A\n"},
        {"scalar A/A:(photon).", "ReadChep: particle A : spin changed 0->2\n"},
        {"parameter h = 1.", "ReadChep: particle h is previously parameter.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TearDown();
        SetUp();
        run_statements(c.model);
        Term before = all_param_list() ? CopyTerm(all_param_list()) : 0;
        EXPECT_EQ(read(), std::string(kRead) + c.out + "ReadChep: model 1 not read; nothing changed.\n");
        EXPECT_TRUE(EqualTerms(all_param_list(), before));
        EXPECT_FALSE(is_particle(NewAtom("e", 0), nullptr));
        EXPECT_EQ(table_text(), "");
        FreeAtomic(before);
    }
}

// The micrOMEGAs variant of the parameter tables: a mark column before
// the names, "*" for the parameters that do not depend on the process.
TEST_F(ReadChep, MicrOmegasMarks)
{
    write("vars1.mdl", "T\n Variables \n  Name | Value       |>  Comment   <|\n*x     |2            |\n y     |0.5          |\n");
    write("func1.mdl", "T\n Constraints \n  Name |> Expression <|\n*z     |x^2+y        |\n");
    EXPECT_EQ(read(), kRead);
    EXPECT_EQ(run_statements("parameter ?."), "x = 2\ny = 0.5\nz = x**2+y\n");
}

// A name that is a parameter without a parameter record (an
// infinitesimal) stops the parameter tables: the func table is not read,
// the particles and vertices are.
TEST_F(ReadChep, InfinitesimalInTheParameterTable)
{
    run_statements("infinitesimal dZ.");
    write("vars1.mdl", "T\n Variables \n Name | Value |\ny     |0.5   |\nx     |2     |\ndZ    |1     |\n");
    EXPECT_EQ(read(), "Internal error (rcrprm01)\n");
    EXPECT_EQ(run_statements("parameter ?."), "y = 0.5\nx = 2\n");
    EXPECT_EQ(table_text(), "alg2([E/(spinor [1]), e/(spinor [2]), A/(vector [3])], _, _, _, [mterm(-1/1, [x**1], "
                       "[special(gamma, [1, 2, 3])])])\n");
}

// The statement's own arguments, and a table that is not there.
TEST_F(ReadChep, ArgumentsAndMissingFiles)
{
    EXPECT_EQ(run_statements("ReadChep."), "Error: ReadChep: need model number.\n");
    EXPECT_EQ(run_statements("ReadChep(1, a, b)."), "Error: ReadChep: need model number.\n");
    EXPECT_EQ(run_statements("ReadChep(a)."), "Error: ReadChep: incorrect model number.\n");
    EXPECT_EQ(run_statements("ReadChep(1, 2)."), "Error: ReadChep: incorrect directory name.\n");
    EXPECT_EQ(err_cnt, 4);
    const char* files[] = {"vars1.mdl", "func1.mdl", "prtcls1.mdl", "lgrng1.mdl"};
    const char* before[] = {"", "ReadChep: file vars1.mdl, 2 parameters read.\n", kRead, kRead};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(files[k]);
        remove(files[k]);
        EXPECT_EQ(read(), std::string(before[k]) + "Error: ReadChep: can not open '" + dir_ + "/" + files[k] +
                              "'.\nReadChep: model 1 not read; nothing changed.\n");
        EXPECT_EQ(all_param_list(), 0);
        EXPECT_EQ(particles, 0);
        SetUp();
    }
}

// Damaged tables. Each case replaces one table; the reading stops at the
// fault with its message, and nothing of the model has changed.
TEST_F(ReadChep, DamagedTables)
{
    const std::string vars_head = "T\n Variables \n Name | Value |\n";
    const std::string func_head = "T\n Constraints \n Name |> Expression <|\n";
    const std::string prtcls_head = std::string(kPrtcls).substr(0, std::string(kPrtcls).find("electron"));
    const std::string electron = "electron     |e  |E  |1     |x     |0     |1    |   |e   |E   |\n";
    const std::string vars_ok = "ReadChep: file vars1.mdl, 2 parameters read.\n";
    const std::string up_to_prtcls = kRead;
    const struct {
        const char* file;
        std::string text;
        std::string before;  // what the tables read before print
        std::string out;
    } cases[] = {
        // parameters
        {"vars1.mdl", vars_head + "x     |abc   |\n", "", "ReadChep: error in file vars1.mdl, expr for parameter x\n"},
        {"vars1.mdl", vars_head + "x     |2\n", "", "ReadChep: error in file vars1.mdl, expr for parameter x\n"},
        {"vars1.mdl", vars_head + "x  q  |2  |\n", "", "ReadChep: error in file vars1.mdl, expr for parameter x\n"},
        {"vars1.mdl", vars_head + "x     |2@   |\n", "", "ReadChep: error in file vars1.mdl, expr for parameter x\n"},
        {"vars1.mdl", vars_head + "1x    |2     |\n", "",
         "ReadChep: error in file vars1.mdl, line 4: '1x' is not a parameter name.\n"},
        {"vars1.mdl", vars_head + "x     |2     |" + std::string(1300, 'c') + "\n", "",
         "ReadChep: error in file vars1.mdl, line 4: line longer than 1249 characters.\n"},
        {"vars1.mdl", vars_head + "x     |2     |\ny     |0.", "",
         "ReadChep: error in file vars1.mdl, line 5: the line is cut off (no end of line).\n"},
        {"vars1.mdl", "T\n Variables \n", "", "ReadChep: error in file vars1.mdl, line 3: the table ends inside its header.\n"},
        {"vars1.mdl", vars_head + "lterm |2     |\n", "",
         "ReadChep: error in file vars1.mdl, line 4: 'lterm' is declared already, not as a parameter.\n"},
        {"func1.mdl", func_head + "z     |x^2+q  |\n", vars_ok,
         "ReadChep: error in file func1.mdl, line 4: symbol 'q' is not a parameter.\n"},
        {"func1.mdl", func_head + "z     |foo(x) |\n", vars_ok,
         "ReadChep: error in file func1.mdl, line 4: function 'foo' is unknown.\n"},
        {"func1.mdl", func_head + "z     |x+*y   |\n", vars_ok,
         "File \"(memory)\", line 1: Error:  operator expected x <HERE> +*.\n"
         "ReadChep: error in file func1.mdl, expr for parameter z\n"},
        // particles
        {"prtcls1.mdl", prtcls_head + "elec\x01tron |e  |E  |1     |x     |0     |1    |   |e   |E   |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: unreadable character.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |1     |x", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: the line is cut off (no end of line).\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |1     |x     |0     |1    |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: the line has fewer than 10 fields.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |7     |x     |0     |1    |   |e   |E   |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: bad spin '7'.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |1     |x     |0     |5    |   |e   |E   |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: bad colour '5'.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |1     |x     |0     |1    |X  |e   |E   |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: bad aux field 'X'.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |1     |q     |0     |1    |   |e   |E   |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: 'q' is not a parameter.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e e|E  |1     |x     |0     |1    |   |e   |E   |\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: bad particle name.\n"},
        {"prtcls1.mdl", prtcls_head + electron + "positron     |p  |e  |1     |x     |0     |1    |   |e   |E   |\n",
         up_to_prtcls, "ReadChep: error in file prtcls1.mdl, line 5: 'e' is declared already.\n"},
        {"prtcls1.mdl", prtcls_head + "electron     |e  |E  |1     |" + std::string(120, ' ') + "|\n", up_to_prtcls,
         "ReadChep: error in file prtcls1.mdl, line 4: line longer than 124 characters.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        write(c.file, c.text);
        EXPECT_EQ(read(), c.before + c.out + "ReadChep: model 1 not read; nothing changed.\n");
        EXPECT_EQ(all_param_list(), 0);
        EXPECT_EQ(particles, 0);
        EXPECT_EQ(table_text(), "");
    }
}

// Damaged vertex rows, with the tables before them sound.
TEST_F(ReadChep, DamagedRows)
{
    const struct {
        std::string rows;
        const char* out;
    } cases[] = {
        {"E    |e    |Z    |     |-x     |G(m3)\n", "ReadChep: error in file lgrng1.mdl, line 4: 'Z' is not a particle.\n"},
        {"E    |e    |A    |     |-q     |G(m3)\n", "ReadChep: error in file lgrng1.mdl, line 4: 'q' is not a parameter.\n"},
        {"E    |e    |A    |     |-x     |q*G(m3)\n", "ReadChep: error in file lgrng1.mdl, line 4: 'q' is not a parameter.\n"},
        {"E    |e    |A    |     |-x     |G(m2)\n",
         "ReadChep: error in file lgrng1.mdl, line 4: 'm2' is no vector of this vertex.\n"},
        {"E    |e    |A    |     |-x     |G(p5)\n",
         "ReadChep: error in file lgrng1.mdl, line 4: 'p5' is no vector of this vertex.\n"},
        {"E    |e    |A    |     |-x     |G(M3)\n",
         "ReadChep: error in file lgrng1.mdl, line 4: 'M3' is no vector of this vertex.\n"},
        {"E    |e    |A    |     |x^0    |G(m3)\n", "ReadChep: c2l: illegal power '0'.\n"},
        {"E    |e    |A    |     |0.5*x  |G(m3)\n", "ReadChep: c2l: bad expression '0.5'.\n"},
        {"E    |e    |A    |     |sqrt(x)|G(m3)\n", "ReadChep: e2l: can not parse expr 'sqrt(x)'.\n"},
        {"E    |e    |A    |     |65536*65536*x|G(m3)\n", "ReadChep: c2l: bad expression '65536*65536'.\n"},
        {"E    |e    |A    |     |x      |G(m3)^0\n", "ReadChep: e2l: illegal power '0'.\n"},
        {"E    |e    |A    |     |x      |sqrt(m3)\n", "ReadChep: e2l: can not parse expr 'sqrt(m3)'.\n"},
        {"E    |e    |A    |     |x      |G(m3+p1)\n", "ReadChep: e2l: can not parse expr 'G(m3+p1)'.\n"},
        {"E    |e    |A    |     |x      |1e5*G(m3)\n", "ReadChep: e2l: bad expression '100000'.\n"},
        {"E    |e    |A    |     |x      |2.m3\n", "Internal error (rche2l2)\n"},
        {"E    |e    |A    |     |x      |m3.(p1*p2)\n", "Internal error (rche2l2a)\n"},
        {"E    |e    |A    |     |x      |G(m3\n",
         "File \"(memory)\", line 1: Error:  operator expected m3 <HERE> ..\n"
         "ReadChep: error in file lgrng1.mdl, line 4: the factor or the Lorentz part can not be read.\n"},
        {"E    |e    |A    |     |x      |G(m3)%\n", "ReadChep: error in file lgrng1.mdl, line 4: unreadable character.\n"},
        {"E    |e    |A    |     |x      |\n",
         "ReadChep: error in file lgrng1.mdl, line 4: the line has no factor or no Lorentz part.\n"},
        {"E    |e    |A    |     |x\n", "ReadChep: error in file lgrng1.mdl, line 4: the line has no factor or no Lorentz part.\n"},
        {"E    |     |     |     |x      |1\n", "ReadChep: error in file lgrng1.mdl, line 4: fewer than two particles.\n"},
        {"E    |     |e    |     |x      |1\n", "ReadChep: error in file lgrng1.mdl, line 4: bad particle field 'e'.\n"},
        {"E    |e    |A\n", "ReadChep: error in file lgrng1.mdl, line 4: the line ends before its factor.\n"},
        {"E    |E    |e    |e    |x      |1\n", "ReadChep: error in file lgrng1.mdl, line 4: a vertex of 4 fermions.\n"},
        {"h    |h    |h    |     |x      |G5\n",
         "ReadChep: error in file lgrng1.mdl, line 4: Dirac matrices without fermions.\n"},
        {"E    |e    |A    |     |x      |1\n",
         "ReadChep: error in file lgrng1.mdl, line 4: 'm3' is not contracted exactly once.\n"},
        {"u    |u    |h    |     |x      |1\n", "internal error (rdvrt02)\n[u, u, h]\n1 1 0 0 \n"},
        {"E    |e    |A    |     |-x     |G(m3)\n" + std::string(12600, 'x') + "\n",
         "ReadChep: error in file lgrng1.mdl, line 5: line longer than 12499 characters.\n"},
        {"E    |e    |A    |     |-x     |G(m", "ReadChep: error in file lgrng1.mdl, line 4: the line is cut off (no end of line).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows.substr(0, 60));
        TearDown();
        SetUp();
        rows(c.rows);
        EXPECT_EQ(read(), std::string(kRead) + c.out + "ReadChep: model 1 not read; nothing changed.\n");
        EXPECT_EQ(all_param_list(), 0);
        EXPECT_EQ(particles, 0);
        EXPECT_EQ(table_text(), "");
    }
    // The header must name the particle columns.
    TearDown();
    SetUp();
    write("lgrng1.mdl", "T\n Lagrangian \n>   Factor   <|> dLagrangian\n");
    EXPECT_EQ(read(), std::string(kRead) +
                          "ReadChep: error in file lgrng1.mdl, line 3: no particle columns in the header.\n"
                          "ReadChep: model 1 not read; nothing changed.\n");
}

// A table names no colour group: a row that needs the generator or the
// structure constant declares the standard ones (as examples/qcd.mdl does),
// only those the model lacks, without a message. Names the model uses
// otherwise leave the reading with the declarations to add.
TEST_F(ReadChep, ColourObjectsTheRowsNeed)
{
    const char* const quark = "U    |u    |G    |     |x      |G(m3)\n";
    const char* const gluons = "G    |G    |G    |     |x      |m1.p2*m2.m3\n";
    const char* const standard = "lambda:\t[i(color(c3, c3b), _), i(color(c3b, c3), _), i(color(c8, c8), _)]\n"
                                 "f_SU3:\t[i(color(c8, c8), _), i(color(c8, c8), _), i(color(c8, c8), _)]\n";
    const std::string refused =
        "; declare group color:SU(3), repres color:(c3/c3b, c8) and special lambda:(color c3, color c3b, color c8), "
        "f_SU3:(color c8, color c8, color c8) before ReadChep.\nReadChep: model 1 not read; nothing changed.\n";
    const struct {
        bool group;          // the model declares group color and c3/c3b, c8
        const char* model;   // more of the model, before ReadChep
        std::string rows;
        std::string out;     // after the parameter tables' lines
        const char* specials;  // special ? afterwards
    } cases[] = {
        {false, "", std::string(quark) + gluons, "", standard},
        {true, "", quark, "", "lambda:\t[i(color(c3, c3b), _), i(color(c3b, c3), _), i(color(c8, c8), _)]\n"},
        {true, "special f:(color c8, color c8, color c8).", std::string(quark) + gluons, "",
         "f:\t[i(color(c8, c8), _), i(color(c8, c8), _), i(color(c8, c8), _)]\n"
         "lambda:\t[i(color(c3, c3b), _), i(color(c3b, c3), _), i(color(c8, c8), _)]\n"},
        {true, "", "E    |e    |A    |     |x      |G(m3)\n", "", ""},
        {false, "parameter f_SU3 = 1.", gluons,
         "ReadChep: error in file lgrng1.mdl, line 4: no colour structure constant is declared; the name 'f_SU3' is "
         "taken" + refused, ""},
        {false, "scalar c8.", quark,
         "ReadChep: error in file lgrng1.mdl, line 4: no colour generator is declared; the name 'c8' is taken" + refused,
         ""},
        {true, "group su2:SU(2). repres su2:(d2/d2b). special lambda:(su2 d2, su2 d2b).", quark,
         "ReadChep: error in file lgrng1.mdl, line 4: no colour generator is declared; the name 'lambda' is taken" +
             refused,
         "lambda:\t[i(su2(d2, d2b), _), i(su2(d2b, d2), _)]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows + c.model);
        colour_group_ = c.group;
        fresh();
        run_statements(c.model);
        rows(c.rows);
        EXPECT_EQ(read(), kRead + c.out);
        EXPECT_EQ(run_statements("special ?."), c.specials);
        bool read_back = c.out.empty();
        EXPECT_EQ(table_text().empty(), !read_back);
        if (read_back && !c.group) {
            EXPECT_EQ(run_statements("group ?."), "[color]\ngroup(SU(3), 1, 2, color, [c3/c3b, c8/c8])\n");
        }
    }
}

// The particle table is read by its header's column names: the CompHEP
// layout, CalcHEP's and micrOMEGAs' with the PDG column "number" after aP
// (read as "bad spin '22'" before), columns in any order. The number
// becomes the pdg property. A header without the columns P, aP and 2*spin
// is read in the CompHEP order.
TEST_F(ReadChep, ParticleColumnsByTheirNames)
{
    const std::string calchep =
        "T\n Particles \n"
        " Full  name  | P | aP|number |2*spin| mass |width |color|aux|>      LaTeX(A)      <|>     LaTeX(A+)      <|\n"
        "electron     |e  |E  |11     |1     |x     |0     |1    |   |e                     |E                     |\n"
        "photon       |A  |A  |22     |2     |0     |0     |1    |G  |A                     |A                     |\n"
        "higgs        |h  |h  |0      |0     |y     |0     |1    |   |h                     |h                     |\n"
        "up           |u  |U  |-2     |1     |0     |0     |3    |   |u                     |U                     |\n";
    const std::string reordered =
        "T\n Particles \n"
        "aux|2*SPIN| P |>LaTeX(A)<| aP|mass|Number|colour|note|\n"
        "   |1     |e  |e^-       |E  |x   |11    |1     |lepton|\n"
        "G  |2     |A  |\\gamma   |A  |0   |22    |1     ||\n";
    const std::string positional =
        "T\n Particles \n"
        "a|b|c|d|e|f|g|h|i|j|\n"
        "electron     |e  |E  |1     |x     |0     |1    |   |e                     |E                     |\n"
        "photon       |A  |A  |2     |0     |0     |1    |G  |A                     |A                     |\n";
    const struct {
        std::string table;
        const char* e;       // the electron's record
        const char* tex;     // its LaTeX name
        long e_pdg, a_pdg;   // the pdg properties of e and A
    } cases[] = {
        {calchep, "particle(e, E, electron, 1, x, _, _, _)", "e", 11, 22},
        {reordered, "particle(e, E, _, 1, x, _, _, _)", "e^-", 11, 22},
        {positional, "particle(e, E, electron, 1, x, _, _, _)", "e", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        fresh();
        const Term pdg = NewAtom("_pdg", 0);
        write("prtcls1.mdl", c.table);
        EXPECT_EQ(read(), kRead);
        EXPECT_EQ(sWriteTermString(GetAtomProperty(NewAtom("e", 0), PROP_TYPE)), c.e);
        EXPECT_EQ(GetAtomProperty(NewAtom("e", 0), A_TEXNAME), NewAtom(c.tex, 0));
        Term ep = GetAtomProperty(NewAtom("e", 0), pdg), ap = GetAtomProperty(NewAtom("A", 0), pdg);
        EXPECT_EQ(ep ? IntegerValue(ep) : 0, c.e_pdg);
        EXPECT_EQ(ap ? IntegerValue(ap) : 0, c.a_pdg);
    }
    // A zero number sets nothing; a negative one is kept; pdg is then a
    // particle function as prtcproperty makes it.
    fresh();
    const Term pdg = NewAtom("_pdg", 0);
    write("prtcls1.mdl", calchep);
    read();
    EXPECT_EQ(GetAtomProperty(NewAtom("h", 0), pdg), 0);
    EXPECT_EQ(IntegerValue(GetAtomProperty(NewAtom("u", 0), pdg)), -2);
    EXPECT_EQ(sWriteTermString(GetAtomProperty(NewAtom("u", 0), PROP_TYPE)),
              "particle(u, U, up, 1, _, _, _, [color(c3, c3b)])");

    // Read again into the model it made: nothing differs. Another number
    // is a notice, and the model keeps its own.
    write("prtcls1.mdl", calchep.substr(0, calchep.find("photon")) +
                             "photon       |A  |A  |23     |2     |0     |0     |1    |G  |A   |A   |\n");
    EXPECT_EQ(read(), std::string(kRead) + "ReadChep: particle A : number changed 22->23\n");
    EXPECT_EQ(IntegerValue(GetAtomProperty(NewAtom("A", 0), pdg)), 22);

    // Faults of the number column.
    const std::string head = calchep.substr(0, calchep.find("electron"));
    const struct {
        std::string line;
        const char* out;
    } bad[] = {
        {"electron     |e  |E  |1x     |1     |x     |0     |1    |   |e   |E   |\n",
         "ReadChep: error in file prtcls1.mdl, line 4: bad number '1x'.\n"},
        {"electron     |e  |E  |11     |1     |x     |0     |1    |   |e   |\n",
         "ReadChep: error in file prtcls1.mdl, line 4: the line has fewer than 11 fields.\n"},
        {"electron     |e  |E  |1     |x     |0     |1    |   |e   |E   |   |\n",
         "ReadChep: error in file prtcls1.mdl, line 4: bad spin 'x'.\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.line);
        fresh();
        write("prtcls1.mdl", head + b.line);
        EXPECT_EQ(read(), std::string(kRead) + b.out + "ReadChep: model 1 not read; nothing changed.\n");
        EXPECT_EQ(particles, 0);
    }
}

// A particle whose index the tables cannot express (a weak doublet).
TEST_F(ReadChep, IndexTheTablesCannotExpress)
{
    run_statements("group su2:SU(2). repres su2:(d2/d2b). scalar H/Hc:(hdoublet, su2 d2).");
    rows("H    |Hc   |h    |     |x      |1\n");
    std::string out = read();
    EXPECT_EQ(out, std::string(kRead) + "internal error (rdvrt01) su2(d2, d2b)\n"
                                        "ReadChep: model 1 not read; nothing changed.\n");
    EXPECT_EQ(table_text(), "");
}

// Helpers of the reader.
TEST(ReadChepHelpers, FieldsCaretsAndFloats)
{
    InitAtoms();
    std::string line = "E    |e  | A |     ||x";
    std::size_t pos = 0;
    const char* want[] = {"E", "e", " A", nullptr, nullptr, "x"};
    for (const char* w : want) {
        Term a = read_atom(line, &pos);
        if (w)
            EXPECT_EQ(a, NewAtom(w, 0));
        else
            EXPECT_EQ(a, 0);
    }
    EXPECT_EQ(pos, line.size());

    std::string s = "x^2*y^3";
    rpl_caret(&s);
    EXPECT_EQ(s, "x**2*y**3");

    EXPECT_TRUE(EqualTermsF(NewFloat(0.5), NewFloat(0.5)));
    EXPECT_FALSE(EqualTermsF(NewFloat(0.5), NewFloat(0.25)));
    EXPECT_TRUE(EqualTermsF(NewInteger(2), NewInteger(2)));
    EXPECT_FALSE(EqualTermsF(NewInteger(2), NewFloat(2.0)));
}
