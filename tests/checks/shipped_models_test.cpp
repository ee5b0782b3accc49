// The shipped models under the checks that certify them: the BRST
// variation of the Standard Model (Feynman gauge, CKM matrix and QCD), of
// QCD and of the Standard Model with a singlet is an empty table,
// and a copy with a wrong gauge-fixing or ghost coupling is not; CheckHerm
// and CheckMasses are quiet on the models in both gauges, and a wrong mass
// term is still named.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/files.h"

namespace {

std::string example(const std::string& name) { return read_file(std::string(MORVEX_SOURCE_DIR) + "/examples/" + name); }

// text with its one occurrence of from replaced.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Outcome {
    std::string out;     // standard output
    int rows = 0;        // rows of lgrng1.mdl under its three header lines
    std::string masses;  // masses.chk, when written
};

// The run folder links examples/, which the models built on the Standard
// Model read.
Outcome run(const std::string& model, const std::string& args)
{
    char t[] = "/tmp/morvex_shipped_XXXXXX";
    std::string dir = mkdtemp(t) ? t : "";
    std::ofstream(dir + "/m.mdl") << model;
    EXPECT_EQ(symlink((std::string(MORVEX_SOURCE_DIR) + "/examples").c_str(), (dir + "/examples").c_str()), 0);
    std::string cmd = "cd " + dir + " && " + MORVEX_BINARY + " " + args + " m.mdl > stdout 2>&1";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
    Outcome r;
    r.out = read_file(dir + "/stdout");
    std::istringstream table(read_file(dir + "/lgrng1.mdl"));
    int lines = 0;
    for (std::string line; std::getline(table, line);)
        ++lines;
    r.rows = lines - 3;
    r.masses = read_file(dir + "/masses.chk");
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    return r;
}

// Standard output without the lines every run prints.
std::string messages(const std::string& out)
{
    std::istringstream in(out);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "File 'masses.chk' is created" &&
            !(line.rfind("File ", 0) == 0 && line.find(" processed, ") != std::string::npos))
            kept += line + "\n";
    return kept;
}

TEST(BrstModels, StandardModelIsInvariant)
{
    const std::string sm = example("sm.mdl");
    Outcome r = run(sm, "-key gauge=Feynman -key brst=check");
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(messages(r.out), "");
    // The W+ gauge fixing with 2 MW: its ghost term no longer cancels it.
    r = run(with(sm, "gfWp = deriv^mu*'W+'^mu - MW*'W+.f'", "gfWp = deriv^mu*'W+'^mu - 2*MW*'W+.f'"),
            "-key gauge=Feynman -key brst=check");
    EXPECT_GT(r.rows, 0);
}

TEST(BrstModels, QcdIsInvariant)
{
    const std::string qcd = example("qcd.mdl");
    Outcome r = run(qcd, "-key brst=check");
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(messages(r.out), "");
    // The ghost-gluon coupling twice too large.
    r = run(with(qcd, "+ i*GG*f_SU3^a^b^c*deriv^mu*'G.C'^a", "+ 2*i*GG*f_SU3^a^b^c*deriv^mu*'G.C'^a"),
            "-key brst=check");
    EXPECT_GT(r.rows, 0);
}

// The singlet has no variation of its own (it varies to 0, as the program
// says), and its terms are invariant. (The Z' has its ghost and its
// variation: tests/examples/models_test.cpp checks it with the other models.)
TEST(BrstModels, SingletModelIsInvariant)
{
    const struct {
        const char *model, *field;
    } cases[] = {{"sm_singlet.mdl", "~S"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Outcome r = run(example(c.model), "-key gauge=Feynman -key brst=check");
        EXPECT_EQ(r.rows, 0);
        std::string out = messages(r.out), want = "brst: transform for '" + std::string(c.field) + "' is not defined.\n";
        EXPECT_EQ(out.rfind("File \"m.mdl\", line ", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), want.size())), want) << out;
    }
}

TEST(ShippedModels, PassCheckHermAndCheckMasses)
{
    for (const char* gauge : {"unitary", "Feynman"}) {
        SCOPED_TRACE(gauge);
        Outcome r = run(example("sm.mdl"), std::string("-key gauge=") + gauge);
        EXPECT_EQ(messages(r.out), "CheckMasses: no problems, see masses.chk\n");
        EXPECT_EQ(r.masses, "");
        EXPECT_GT(r.rows, 50);  // the table was written
    }
    Outcome r = run(example("qcd.mdl") + "CheckHerm.\n", "");
    EXPECT_EQ(messages(r.out), "");
    EXPECT_GT(r.rows, 5);
}

TEST(ShippedModels, AWrongMassTermIsFound)
{
    Outcome r = run(with(example("sm.mdl"), "Mup = Mt, mdR = md3", "Mup = 2*Mt, mdR = md3"), "");
    EXPECT_EQ(messages(r.out), "CheckMasses: 1 problem, see masses.chk\n");
    EXPECT_NE(r.masses.find("Mass term for particle t :\n(+2*Mt) = +345.380000\n"), std::string::npos) << r.masses;
}

}  // namespace
