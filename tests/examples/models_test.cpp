// The shipped example models, run as a user runs them: from a folder that
// holds examples/, in both gauges and with every output. A run must end with
// status 0 and print no warning and no error, CheckMasses must leave
// masses.chk empty, the UFO package must import and match the vertex table
// (tests/writers/ufo_check.py), and mdl_ini1.F must compile and run. The
// models with a benchmark point also have couplings checked against
// formulas in their inputs (tests/examples/benchmark_check.py).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_command.h"
#include "../support/files.h"

namespace {

const std::string kSource = MORVEX_SOURCE_DIR;


bool have(const char* cmd) { return std::system((std::string("command -v ") + cmd + " >/dev/null 2>&1").c_str()) == 0; }

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The example files that hold a Lagrangian (examples/gauge_choice.mdl only
// shows keys).
std::vector<std::string> shipped_models()
{
    std::vector<std::string> names;
    DIR* d = opendir((kSource + "/examples").c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mdl") == 0 &&
            read_file(kSource + "/examples/" + n).find("lterm") != std::string::npos)
            names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch folder with examples/ linked into it, as the models expect.
std::string scratch()
{
    char t[] = "/tmp/morvex_models_XXXXXX";
    char* d = mkdtemp(t);
    if (!d)
        return "";
    std::string dir = d;
    if (symlink((kSource + "/examples").c_str(), (dir + "/examples").c_str()) != 0)
        return "";
    return dir;
}

struct ModelRun {
    std::string dir, out;
    int rc = 0;
};

ModelRun morvex(const std::string& model, const std::string& gauge, const std::string& option)
{
    ModelRun r;
    r.dir = scratch();
    r.out = run_command("cd " + r.dir + " && " + MORVEX_BINARY + " -key gauge=" + gauge + " " + option + " examples/" +
                    model + ".mdl",
                &r.rc);
    return r;
}

// Lines of the run's messages that report a warning or an error.
std::string complaints(const std::string& out)
{
    std::string bad, line;
    std::istringstream in(out);
    while (std::getline(in, line))
        if (line.find("Warning") != std::string::npos || line.find("Error") != std::string::npos ||
            line.find("error") != std::string::npos)
            bad += line + "\n";
    return bad;
}

const char kFortranDriver[] = "      program drv\n"
                              "      implicit none\n"
                              "#include \"model.h\"\n"
                              "      call ModelConstIni(*10)\n"
                              " 10   continue\n"
                              "      end\n";

class ShippedModel : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedModel, QuietInEveryGaugeAndOutput)
{
    const std::string model = GetParam();
    bool python = have("python3"), fortran = have("gfortran");
    for (const char* gauge : {"unitary", "Feynman"}) {
        std::string table;  // the plain run's vertex table, for the UFO comparison
        std::vector<std::string> dirs;
        for (const char* option : {"", "-calchep", "-mOmega", "-ufo", "-feynarts", "-tex"}) {
            SCOPED_TRACE(model + " gauge=" + gauge + " " + option);
            ModelRun r = morvex(model, gauge, option);
            ASSERT_FALSE(r.dir.empty());
            dirs.push_back(r.dir);
            EXPECT_EQ(r.rc, 0) << r.out;
            EXPECT_EQ(complaints(r.out), "") << r.out;
            if (exists(r.dir + "/masses.chk")) {
                EXPECT_EQ(read_file(r.dir + "/masses.chk"), "");
            }
            std::string opt = option;
            if (opt.empty()) {
                table = r.dir + "/lgrng1.mdl";
                EXPECT_TRUE(exists(table));
            } else if (opt == "-ufo" && python) {
                int rc = 0;
                std::string check = run_command("python3 " + kSource + "/tests/writers/ufo_check.py " + r.dir +
                                            "/model1_ufo " + table,
                                        &rc);
                EXPECT_EQ(rc, 0) << check;
            } else if (opt == "-feynarts" && fortran) {
                std::ofstream(r.dir + "/drv.F") << kFortranDriver;
                int rc = 0;
                std::string build = run_command("cd " + r.dir +
                                            " && cp model1.h model.h"
                                            " && gfortran -c -ffixed-form -Werror=line-truncation mdl_ini1.F -o ini.o"
                                            " && gfortran -c -ffixed-form drv.F -o drv.o"
                                            " && gfortran ini.o drv.o -o drv && ./drv",
                                        &rc);
                EXPECT_EQ(rc, 0) << build;
            }
        }
        if (!HasFailure())
            for (const std::string& d : dirs)
                std::system(("rm -rf " + d).c_str());
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info)
{
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedModel, ::testing::ValuesIn(shipped_models()), test_name);

// The BRST variation of each model that builds on the Standard Model in
// Feynman gauge (-key brst=check replaces every term by its variation) is an
// empty table, and the run names no field without a variation: the new
// fields have theirs, and those whose variation a model changes (the Higgs
// boson and the Goldstone bosons of the 2HDM, the top quark and the down-type
// quarks with a top partner, the muon with a Z') are varied with the new
// ones in every term. (The singlet has none: tests/checks checks it.)
class ModelBrst : public ::testing::TestWithParam<std::string> {};

TEST_P(ModelBrst, VariationIsAnEmptyTable)
{
    const std::string model = GetParam();
    ModelRun r;
    r.dir = scratch();
    ASSERT_FALSE(r.dir.empty());
    r.out = run_command("cd " + r.dir + " && " + MORVEX_BINARY + " -key gauge=Feynman -key brst=check examples/" + model +
                    ".mdl",
                &r.rc);
    EXPECT_EQ(r.rc, 0) << r.out;
    std::string messages, line;
    std::istringstream in(r.out);
    while (std::getline(in, line))
        if (!line.empty() && line.rfind("File ", 0) != 0)
            messages += line + "\n";
    EXPECT_EQ(messages, "");
    std::istringstream table(read_file(r.dir + "/lgrng1.mdl"));
    int rows = -3;  // the three header lines
    while (std::getline(table, line))
        ++rows;
    EXPECT_EQ(rows, 0) << read_file(r.dir + "/lgrng1.mdl");
    if (!HasFailure())
        std::system(("rm -rf " + r.dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(Examples, ModelBrst, ::testing::Values("idm", "thdm", "vlq", "sm_zprime"), test_name);

// The benchmark points: rows of a unitary-gauge run evaluated with the
// parameters of its tables, against formulas in the inputs written out in
// tests/examples/benchmark_check.py.
TEST(ExampleBenchmarks, CouplingsAgreeWithTheFormulas)
{
    if (!have("python3"))
        GTEST_SKIP() << "python3 is not installed";
    for (const char* model : {"idm", "thdm", "vlq"}) {
        SCOPED_TRACE(model);
        ModelRun r = morvex(model, "unitary", "");
        ASSERT_EQ(r.rc, 0) << r.out;
        int rc = 0;
        std::string check =
            run_command("python3 " + kSource + "/tests/examples/benchmark_check.py " + model + " " + r.dir, &rc);
        EXPECT_EQ(rc, 0) << check;
        if (rc == 0)
            std::system(("rm -rf " + r.dir).c_str());
    }
}

}  // namespace
