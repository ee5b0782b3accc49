// One meaning of f_SU3 in every writer. The model is QCD written with
// f^{abc} = i*f_SU3, f_SU3 being -i f^{abc} ([T^a, T^b] = i f^{abc} T^c),
// the colour that a CompHEP row of three octets implies. Worked by hand
// from L = -F^2/4 + GG Ubar gamma T G u + ghosts, d -> -i p:
//   three gluons: the variational derivative is -i GG f^{abc} B with
//     B = g12 (p1-p2).m3 + g23 (p2-p3).m1 + g31 (p3-p1).m2, so the row is
//     GG * B * f_SU3 and the Feynman rule GG f^{abc} B;
//   four gluons: the Feynman rule -i GG^2 [f^{abe} f^{cde} (g13 g24 - g14 g23)
//     + f^{ace} f^{bde} (g12 g34 - g14 g23) + f^{ade} f^{bce} (g12 g34 - g13 g24)],
//     split for CompHEP through G.t with the real factor GG/Sqrt2;
//   ghosts: GG f^{abc} (d cbar^a) G^b c^c, the row GG f_SU3^{abc} p_cbar.G_b,
//     legs G.C, G.c, G: -GG p1.m3 with f_SU3(1,2,3).
// Each writer is checked against these rules in its own reader's terms:
// the CompHEP row as it stands, FeynArts' SUNF as the real f (its
// coupling the Feynman rule), the LaTeX row with the real f, and UFO's f
// of the transposed generators, minus the real f.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/files.h"

namespace {

const char kModel[] = R"(model QCD/1.
parameter GG = 1.2 : 'strong coupling'.
group color:SU(3).
repres color:(c3/c3b, c8).
special gamma:(spinor, cspinor, vector).
special moment:(vector).
special lambda:(color c3, color c3b, color c8), f_SU3:(color c8, color c8, color c8).
let deriv^mu = -i*moment^mu.
spinor u:(up, color c3).
vector G/G:(gluon, color c8, gauge).
let F^mu^nu^a = deriv^mu*G^nu^a - deriv^nu*G^mu^a + i*GG*f_SU3^a^b^c*G^mu^b*G^nu^c.
lterm -F^mu^nu^a*F^mu^nu^a/4.
lterm GG*U*gamma*lambda*G*u.
lterm i*GG*f_SU3^a^b^c*deriv^mu*'G.C'^a*G^mu^b*'G.c'^c.
)";

// Runs the program on a model in a fresh folder; returns the folder, which
// the test removes when it passes.
std::string run(const std::string& args, std::string* out, const std::string& model = kModel)
{
    char t[] = "/tmp/morvex_colour_XXXXXX";
    std::string dir = mkdtemp(t) ? t : "";
    std::ofstream(dir + "/qcd.mdl") << model;
    std::string cmd = "cd " + dir + " && " + MORVEX_BINARY + " " + args + " qcd.mdl > stdout 2>&1";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
    *out = read_file(dir + "/stdout");
    return dir;
}

void remove_unless_failed(const std::string& dir)
{
    if (!testing::Test::HasFailure())
        std::filesystem::remove_all(dir);
}

// The row of a CompHEP table whose particle columns start with names.
std::string row(const std::string& table, const std::string& names)
{
    std::istringstream in(table);
    std::string line, compact;
    while (std::getline(in, line)) {
        std::string c;
        for (char ch : line)
            if (ch != ' ')
                c += ch;
        if (c.rfind(names, 0) == 0)
            return c;
    }
    return "";
}

TEST(ColourPhase, CompHEPRowsHaveRealFactors)
{
    std::string out;
    std::string dir = run("", &out);
    std::string t = read_file(dir + "/lgrng1.mdl");
    // B written out: m1.m2 (p1-p2).m3 + m2.m3 (p2-p3).m1 + m3.m1 (p3-p1).m2.
    EXPECT_EQ(row(t, "G|G|G||"), "G|G|G||GG|m2.p3*m1.m3-m1.p3*m2.m3+m3.p1*m1.m2-m2.p1*m1.m3-m3.p2*m1.m2+m1.p2*m2.m3");
    EXPECT_EQ(row(t, "G.C|G.c|G||"), "G.C|G.c|G||-GG|m3.p1");
    EXPECT_EQ(row(t, "U|u|G||"), "U|u|G||GG|G(m3)");
    EXPECT_EQ(row(t, "G|G|G.t||"), "G|G|G.t||GG*Sqrt2/2|m1.m3*m2.M3-m1.M3*m2.m3");
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    remove_unless_failed(dir);
}

TEST(ColourPhase, FeynArtsCouplingsTakeTheRealF)
{
    std::string out;
    std::string dir = run("-feynarts", &out);
    std::string mod = read_file(dir + "/model1.mod");
    // The coupling is the Feynman rule: i * row, and f_SU3 = -i SUNF.
    EXPECT_NE(mod.find("C[ V[1,{c1}], V[1,{c2}], V[1,{c3}] ] == GG SUNF[c1, c2, c3] *"), std::string::npos) << mod;
    EXPECT_NE(mod.find("C[ -U[1,{c1}], U[1,{c2}], V[1,{c3}] ] == - GG SUNF[c1, c2, c3] *"), std::string::npos)
        << mod;
    EXPECT_NE(mod.find("C[ -F[1,{c1}], F[1,{c2}], V[1,{c3}] ] == I GG SUNT[c3, c1, c2] *"), std::string::npos)
        << mod;
    // f f with (-i)^2: -i GG^2 times the real f f.
    EXPECT_NE(mod.find("C[ V[1,{c1}], V[1,{c2}], V[1,{c3}], V[1,{c4}] ] == - I GG^2 *"), std::string::npos) << mod;
    remove_unless_failed(dir);
}

TEST(ColourPhase, LatexRowShowsTheRealF)
{
    std::string out;
    std::string dir = run("-tex", &out);
    std::string tex = read_file(dir + "/lgrng1.tex");
    // The row GG * B * f_SU3 = -i GG f B.
    EXPECT_NE(tex.find("$- i \\cdot GGf_{p q r} \\big("), std::string::npos) << tex;
    // The ghost row -GG p1.m3 f_SU3 = i GG p1 f.
    EXPECT_NE(tex.find("$ i \\cdot GG\\cdot p_1^\\mu f_{p q r} $"), std::string::npos) << tex;
    remove_unless_failed(dir);
}

TEST(ColourPhase, ComplexThreeOctetRowIsNamed)
{
    // The same model with f^{abc} written f_SU3 (the real f taken for
    // this program's f_SU3): every three-octet row gets the factor -i or i.
    std::string model = kModel;
    for (std::size_t p; (p = model.find("i*GG*f_SU3")) != std::string::npos;)
        model.replace(p, 10, "GG*f_SU3");
    std::string out;
    std::string dir = run("", &out, model);
    for (const char* v : {"(G, G, G)", "(G.C, G.c, G)", "(G, G, G.t)"})
        EXPECT_NE(out.find(std::string("Warning: vertex ") + v +
                           ": the factor of a row of three octets is complex; a reader takes its colour as -i "
                           "f^abc (f_SU3) and the factor as it stands."),
                  std::string::npos)
            << v << "\n"
            << out;
    remove_unless_failed(dir);
}

}  // namespace
