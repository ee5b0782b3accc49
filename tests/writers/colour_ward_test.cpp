// The colour phase seen in physics: the shipped QCD and Standard Model (both
// gauges) written as a CompHEP table and as a UFO package, and
// tests/writers/colour_ward.py run on each. It builds the tree amplitudes of
// q qbar -> g g (and g g -> g g from the UFO) from the written vertices as
// the readers take them and checks the Ward identity, that a wrong phase of
// the three-gluon vertex breaks it, and sigma(u U -> G G) = 1718.28 pb,
// sigma(G G -> G G) = 59882 pb at sqrt(s) = 100 GeV, |cos theta| < 0.8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/run_command.h"
#include "../support/files.h"

namespace {


// A python3 that imports numpy: the one on the path, else Debian's own
// (python3-numpy installs for /usr/bin/python3 only). Empty when none has it.
std::string numpy_python()
{
    for (const char* py : {"python3", "/usr/bin/python3"}) {
        std::string cmd = std::string(py) + " -c 'import numpy' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            return py;
    }
    return "";
}

// The model run twice into a fresh folder: d/chep holds the CompHEP tables,
// d/ufo the UFO package. Returns d.
std::string write_both(const std::string& model, const std::string& keys)
{
    char t[] = "/tmp/morvex_ward_XXXXXX";
    std::string d = mkdtemp(t) ? t : "";
    EXPECT_FALSE(d.empty());
    for (const char* sub : {"/chep", "/ufo"}) {
        mkdir((d + sub).c_str(), 0777);
        int rc = 0;
        std::string out = run_command("cd " + d + " && " + MORVEX_BINARY + " " + keys + (sub[1] == 'u' ? " -ufo" : "") +
                                  " -OutDir " + d + sub + " " + model,
                              &rc);
        EXPECT_EQ(rc, 0) << out;
    }
    return d;
}

// A failed case keeps its folder for a look at the written files.
void remove_unless_failed(const std::string& d)
{
    if (!::testing::Test::HasFailure() && d.rfind("/tmp/morvex_ward_", 0) == 0)
        std::system(("rm -rf " + d).c_str());
}

std::string ward(const std::string& py, const std::string& kind, const std::string& path, int* rc)
{
    return run_command(py + " " + MORVEX_SOURCE_DIR + "/tests/writers/colour_ward.py " + kind + " " + path, rc);
}

void check_example(const char* name, const char* keys)
{
    std::string py = numpy_python();
    if (py.empty())
        GTEST_SKIP() << "no python3 with numpy (Debian: python3-numpy)";
    std::string d = write_both(std::string(MORVEX_SOURCE_DIR) + "/examples/" + name, keys);
    int rc = 0;
    std::string out = ward(py, "chep", d + "/chep", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("ok    table: sigma(u U -> G G)"), std::string::npos) << out;
    out = ward(py, "ufo", d + "/ufo/model1_ufo", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("ok    UFO, standard T: sigma(G G -> G G)"), std::string::npos) << out;
    remove_unless_failed(d);
}

TEST(ColourWard, Qcd) { check_example("qcd.mdl", ""); }

TEST(ColourWard, StandardModelUnitaryGauge) { check_example("sm.mdl", ""); }

TEST(ColourWard, StandardModelFeynmanGauge) { check_example("sm.mdl", "-key gauge=Feynman"); }

// The QCD example with f^abc written f_SU3, as it was before f_SU3 meant
// -i f^abc: the three-gluon row reads -i*GG, and both outputs break the
// Ward identity (sigma(u U -> G G) then comes out 1.83 times too large).
TEST(ColourWard, RealFTakenForFSU3Fails)
{
    std::string py = numpy_python();
    if (py.empty())
        GTEST_SKIP() << "no python3 with numpy (Debian: python3-numpy)";
    std::string model = read_file(std::string(MORVEX_SOURCE_DIR) + "/examples/qcd.mdl");
    int replaced = 0;
    for (std::size_t p; (p = model.find("i*GG*f_SU3")) != std::string::npos; ++replaced)
        model.replace(p, 10, "GG*f_SU3");
    ASSERT_EQ(replaced, 4) << "the field strength, the ghost term and the BRST variations of G and G.c";
    char t[] = "/tmp/morvex_ward_XXXXXX";
    std::string m = std::string(mkdtemp(t) ? t : "") + "/qcd.mdl";
    std::ofstream(m) << model;
    std::string d = write_both(m, "");
    int rc = 0;
    std::string out = ward(py, "chep", d + "/chep", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("FAIL  table: Ward identity of u U -> G G"), std::string::npos) << out;
    out = ward(py, "ufo", d + "/ufo/model1_ufo", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("FAIL  UFO, standard T: Ward identity of u U -> G G"), std::string::npos) << out;
    remove_unless_failed(d);
    remove_unless_failed(m.substr(0, m.rfind('/')));
}

}  // namespace
