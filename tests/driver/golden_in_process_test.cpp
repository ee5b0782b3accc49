// Every golden case run twice in one process, with ResetProgram between:
// both runs must give the expected standard output, exit status and files.
// A piece of run state that the reset misses shows as a second run that
// differs from the first (or hangs, or trips a sanitizer).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "frontend/frontend.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(MORVEX_SOURCE_DIR) / "tests" / "golden";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> case_names()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kGolden))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// quit ends the process in the program; here it ends the run, so that the
// same process can run the case again.
struct QuitRun {};

Term quit_run(Term t, int ind)
{
    (void)ind;
    if (is_compound(t)) {
        AtomStatistics();
        ListStatistics();
    }
    std::fflush(stdout);
    throw QuitRun{};
}

void bind_statements()
{
    BindAllStatements();
    SetStatementHandler("quit", quit_run);
}

struct Run {
    int status = 0;
    std::string out;
    std::vector<std::string> faults;  // one line per differing file
};

// The processing time is wall-clock time, as the script runner strips it.
std::string without_times(const std::string& out)
{
    static const std::regex t("(File .* processed, )([0-9]+ min )?[0-9]+ sec\\.");
    return std::regex_replace(out, t, "$010 sec.");
}

// The first differing line of two texts, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got)
{
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int n = 1;; ++n) {
        bool ea = !std::getline(a, la), eb = !std::getline(b, lb);
        if (ea && eb)
            return "texts differ only in their last newline";
        if (ea || eb || la != lb)
            return "line " + std::to_string(n) + ": expected \"" + (ea ? "<end>" : la) + "\", got \"" +
                   (eb ? "<end>" : lb) + "\"";
    }
}

// Runs the case as the script runner does: its files in a fresh folder,
// that folder as the working directory, its arguments, its stdin. The
// folder is removed afterwards. A case whose program ends the process (the
// error limit) runs in a child process.
Run run_case(const std::string& name, bool in_child)
{
    const fs::path src = kGolden / name;
    char tmpl[] = "/tmp/morvex-golden-XXXXXX";
    const fs::path work = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(src))
        if (e.path().filename() != "expected")
            fs::copy(e.path(), work / e.path().filename(), fs::copy_options::recursive);

    std::vector<std::string> args{MORVEX_BINARY};
    if (fs::exists(src / "args")) {
        std::istringstream in(slurp(src / "args"));
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path input = fs::exists(src / "stdin") ? src / "stdin" : fs::path("/dev/null");
    EXPECT_NE(std::freopen(input.c_str(), "r", stdin), nullptr);
    const fs::path cwd = fs::current_path();
    fs::current_path(work);

    Run r;
    if (in_child) {
        // The output goes beside the folder, not into it.
        const fs::path out = work.string() + ".out";
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen(out.c_str(), "w", stdout))
                std::_Exit(98);
            std::exit(MorvexMain(static_cast<int>(args.size()), argv.data(), environ));
        }
        int ws = 0;
        EXPECT_EQ(waitpid(pid, &ws, 0), pid);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        r.out = without_times(slurp(out));
        fs::remove(out);
    } else {
        testing::internal::CaptureStdout();
        try {
            r.status = MorvexMain(static_cast<int>(args.size()), argv.data(), environ);
        } catch (const QuitRun&) {
            r.status = 0;
        }
        std::fflush(stdout);
        r.out = without_times(testing::internal::GetCapturedStdout());
    }
    fs::current_path(cwd);

    for (const auto& e : fs::directory_iterator(src / "expected")) {
        const std::string f = e.path().filename().string();
        if (f == "stdout" || f == "status")
            continue;
        if (!fs::exists(work / f))
            r.faults.push_back("missing output file " + f);
        else if (slurp(work / f) != slurp(e.path()))
            r.faults.push_back(f + ": " + first_difference(slurp(e.path()), slurp(work / f)));
    }
    fs::remove_all(work);
    return r;
}

void expect_as_golden(const std::string& name, const Run& r)
{
    const fs::path exp = kGolden / name / "expected";
    const std::string want = slurp(exp / "stdout");
    EXPECT_EQ(r.out, want) << first_difference(want, r.out);
    int status = fs::exists(exp / "status") ? std::stoi(slurp(exp / "status")) : 0;
    EXPECT_EQ(r.status, status);
    for (const std::string& f : r.faults)
        ADD_FAILURE() << f;
}

// The error limit ends the process: such a case runs once, in a child.
bool ends_process(const std::string& name)
{
    const fs::path status = kGolden / name / "expected" / "status";
    return fs::exists(status) && std::stoi(slurp(status)) != 0;
}

class GoldenInProcess : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
        StatementBinder = bind_statements;
    }
};

}  // namespace

TEST_P(GoldenInProcess, TwiceWithResetBetween)
{
    const std::string name = GetParam();
    if (ends_process(name)) {
        expect_as_golden(name, run_case(name, true));
        return;
    }
    {
        SCOPED_TRACE("first run");
        expect_as_golden(name, run_case(name, false));
    }
    ResetProgram();
    {
        SCOPED_TRACE("second run, after ResetProgram");
        expect_as_golden(name, run_case(name, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenInProcess, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });
