// Runs the program in this process as its entry point does, on a folder
// of inputs, for tests that start a second program in the same process:
// the folder is copied into a scratch folder that is the working
// directory, standard input comes from a file, standard output is
// captured. quit ends the run instead of the process.
#pragma once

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
#include "files.h"

extern char** environ;

namespace in_process {

namespace fs = std::filesystem;

// Folder names below dir, sorted.
inline std::vector<std::string> subfolders(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// quit ends the process in the program; here it ends the run, so that the
// same process can run again.
struct QuitRun {};

inline Term quit_run(Term t, int ind)
{
    (void)ind;
    if (is_compound(t)) {
        AtomStatistics();
        ListStatistics();
    }
    std::fflush(stdout);
    throw QuitRun{};
}

inline void bind_statements()
{
    BindAllStatements();
    SetStatementHandler("quit", quit_run);
}

// Binds the statements as the entry point does, but for quit; with the
// fixed time stamp the script runner uses.
inline void prepare()
{
    setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
    StatementBinder = bind_statements;
}

struct RunResult {
    int status = 0;
    std::string out;
    fs::path work;  // the scratch folder, until remove_work
};

// The processing time is wall-clock time, and the banner shows the build's
// version and date: the script runner strips both, and so does this.
inline std::string without_times(const std::string& out)
{
    static const std::regex t("(File .* processed, )([0-9]+ min )?[0-9]+ sec\\.");
    static const std::regex banner("(Welcome to Morvex {32}Version )[0-9A-Za-z.+~-]+  \\([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\\)");
    return std::regex_replace(std::regex_replace(out, t, "$010 sec."), banner, "$01VERSION  (DATE)");
}

// The first differing line of two texts, for a readable failure.
inline std::string first_difference(const std::string& want, const std::string& got)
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

// Runs the program with args (argv[0] is the built executable, so that the
// start-up file is found beside it) on a copy of the files of src but
// "expected", with stdin read from input. A program that ends the process
// (the error limit) runs in a child process. The scratch folder stays for
// the caller to look at; remove_work removes it.
inline RunResult run(const fs::path& src, std::vector<std::string> args, const fs::path& input, bool in_child)
{
    char tmpl[] = "/tmp/morvex-in-process-XXXXXX";
    RunResult r;
    r.work = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(src))
        if (e.path().filename() != "expected")
            fs::copy(e.path(), r.work / e.path().filename(), fs::copy_options::recursive);
    // A case that reads the shipped models has examples/ linked beside its
    // files, as the script runner does.
    if (fs::exists(src / "with_examples"))
        fs::create_directory_symlink(fs::path(MORVEX_SOURCE_DIR) / "examples", r.work / "examples");

    args.insert(args.begin(), MORVEX_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    EXPECT_NE(std::freopen(input.c_str(), "r", stdin), nullptr);
    const fs::path cwd = fs::current_path();
    fs::current_path(r.work);
    if (in_child) {
        // The output goes beside the folder, not into it.
        const fs::path out = r.work.string() + ".out";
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
        r.out = without_times(read_file(out));
        fs::remove(out);
    } else {
        testing::internal::CaptureStdout();
        try {
            r.status = MorvexMain(static_cast<int>(args.size()), argv.data(), environ);
        } catch (const QuitRun&) {
            r.status = RunExitStatus();  // as quit ends the process
        }
        std::fflush(stdout);
        r.out = without_times(testing::internal::GetCapturedStdout());
    }
    fs::current_path(cwd);
    return r;
}

inline void remove_work(const RunResult& r) { fs::remove_all(r.work); }

}  // namespace in_process
