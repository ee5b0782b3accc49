// The inputs that fuzzing the statement loop found faults with, minimised,
// in fuzz/regressions/: each runs twice in one process with ResetProgram
// between, as the fuzz target runs them. Both runs must end normally and
// print the same; under the sanitizer build a report fails the test.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../support/in_process.h"

namespace {

using namespace in_process;

const fs::path kRegressions = fs::path(MORVEX_SOURCE_DIR) / "fuzz" / "regressions";

std::vector<std::string> inputs()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kRegressions))
        if (e.path().extension() == ".mdl")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run_input(const std::string& name)
{
    // As in the fuzz target, the error limit does not end the process.
    err_cnt = INT_MIN / 2;
    RunResult r = run(kRegressions, {name + ".mdl"}, "/dev/null", false);
    remove_work(r);
    return r;
}

class FuzzRegression : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override { prepare(); }
};

}  // namespace

TEST_P(FuzzRegression, RunsTwiceAlike)
{
    RunResult first = run_input(GetParam());
    EXPECT_TRUE(first.status == 0 || first.status == 1) << first.status;
    EXPECT_NE(first.out.find(" processed, 0 sec."), std::string::npos) << first.out;
    ResetProgram();
    RunResult second = run_input(GetParam());
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.out, first.out) << first_difference(first.out, second.out);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(inputs()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });
