// Every golden case run twice in one process, with ResetProgram between:
// both runs must give the expected standard output, exit status and files.
// A piece of run state that the reset misses shows as a second run that
// differs from the first (or hangs, or trips a sanitizer).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/in_process.h"

namespace {

using namespace in_process;

const fs::path kGolden = fs::path(MORVEX_SOURCE_DIR) / "tests" / "golden";

// The error limit ends the process: such a case runs once, in a child.
// Other runs with errors end with status 1 and return.
bool ends_process(const std::string& name)
{
    const fs::path status = kGolden / name / "expected" / "status";
    return fs::exists(status) && std::stoi(read_file(status)) != 0 &&
           read_file(kGolden / name / "expected" / "stdout").find("more errors follow, exiting...") != std::string::npos;
}

// The case as the script runner runs it, checked against its expected
// standard output, status and files.
void run_as_golden(const std::string& name)
{
    const fs::path src = kGolden / name, exp = src / "expected";
    std::vector<std::string> args;
    if (fs::exists(src / "args")) {
        std::istringstream in(read_file(src / "args"));
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
    }
    const fs::path input = fs::exists(src / "stdin") ? src / "stdin" : fs::path("/dev/null");
    RunResult r = run(src, args, input, ends_process(name));

    const std::string want = read_file(exp / "stdout");
    EXPECT_EQ(r.out, want) << first_difference(want, r.out);
    EXPECT_EQ(r.status, fs::exists(exp / "status") ? std::stoi(read_file(exp / "status")) : 0);
    for (const auto& e : fs::recursive_directory_iterator(exp)) {
        if (e.is_directory())
            continue;
        const std::string f = fs::relative(e.path(), exp).string();
        if (f == "stdout" || f == "status")
            continue;
        if (!fs::exists(r.work / f))
            ADD_FAILURE() << "missing output file " << f;
        else if (read_file(r.work / f) != read_file(e.path()))
            ADD_FAILURE() << f << ": " << first_difference(read_file(e.path()), read_file(r.work / f));
    }
    remove_work(r);
}

class GoldenInProcess : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override { prepare(); }
};

}  // namespace

TEST_P(GoldenInProcess, TwiceWithResetBetween)
{
    const std::string name = GetParam();
    {
        SCOPED_TRACE("first run");
        run_as_golden(name);
    }
    if (ends_process(name))
        return;
    ResetProgram();
    {
        SCOPED_TRACE("second run, after ResetProgram");
        run_as_golden(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenInProcess, testing::ValuesIn(subfolders(kGolden)),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// One model after another in the same process: what one case leaves
// behind must not show in the next.
TEST(GoldenInProcessAll, EveryCaseAfterTheOthers)
{
    prepare();
    for (const std::string& name : subfolders(kGolden)) {
        if (ends_process(name))
            continue;
        SCOPED_TRACE(name);
        ResetProgram();
        run_as_golden(name);
    }
}
