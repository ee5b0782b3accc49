// Every writable global of the program is registered as run state where it
// is defined, or is one of the few kinds that a fresh program keeps or
// builds anew. The globals are read from the library's symbol table, so a
// new global that nobody registered fails here, not in a fuzz campaign.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace {

std::string strip(std::string s, const std::string& what)
{
    for (std::size_t p; (p = s.find(what)) != std::string::npos;)
        s.erase(p, what.size());
    return s;
}

bool starts(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends(const std::string& s, const std::string& e)
{
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Data objects in writable sections (.bss, .data, not .data.rel.ro),
// demangled, without "(anonymous namespace)::" and ABI tags. Empty when
// objdump cannot be run.
std::set<std::string> writable_globals(const char* lib)
{
    std::set<std::string> out;
    std::string cmd = std::string("objdump -t -C '") + lib + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // "0000 l     O .bss\t0000000000000004 (anonymous namespace)::vrb"
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find(" O ") == std::string::npos)
            continue;
        std::size_t sec = line.rfind(' ', tab);
        std::string section = line.substr(sec + 1, tab - sec - 1);
        if (!(starts(section, ".bss") || starts(section, ".data")) || starts(section, ".data.rel.ro"))
            continue;
        std::size_t name_at = line.find(' ', tab + 1);
        if (name_at == std::string::npos)
            continue;
        std::string name = line.substr(name_at + 1);
        if (starts(name, ".hidden "))
            name = name.substr(8);
        name = strip(strip(name, "(anonymous namespace)::"), "[abi:cxx11]");
        // Compiler and sanitizer objects, and the registrations themselves.
        if (name.empty() || name[0] == '.' || name[0] == '_' || starts(name, "guard variable") ||
            starts(name, "typeinfo") || starts(name, "vtable") || starts(name, "DW.ref") ||
            starts(name, "std::") || starts(name, "run_state_"))
            continue;
        out.insert(name);
    }
    pclose(p);
    return out;
}

// What a fresh program keeps or builds anew instead of resetting.
bool not_run_state(const std::string& n)
{
    // Predefined atoms and operators: InitAtoms makes them again.
    for (const char* p : {"A_", "OPR_", "OP_", "PROP_"})
        if (starts(n, p))
            return true;
    // The wiring of the program, set by the entry point and the statement
    // binder, and the statement table, which InitFuncs builds.
    if (ends(n, "_hook") || ends(n, "Hook"))
        return true;
    static const std::set<std::string> kept = {
        "StatementBinder", "fe_ErrorInfo", "ClearParameterRange", "clear_handlers", "is_declared_as",
        "funcs",
        // Constants computed at start-up.
        "py_reserved()::r",
        // The text of the last call only.
        "AtomValue(int)::avcbuf",
        // The SU(3) generators of the BRST check, computed on first use.
        "su3()::g",
        // The stack the SIGSEGV handler runs on, for the whole process.
        "InstallSignalHandlers()::alt_stack",
    };
    if (kept.count(n))
        return true;
    // Constants (kName) and function-local constant tables computed at start-up.
    if (n.size() > 1 && n[0] == 'k' && n[1] >= 'A' && n[1] <= 'Z')
        return true;
    return starts(n, "expr_py(") && ends(n, ")::funcs");
}

}  // namespace

TEST(RunState, EveryWritableGlobalIsRegistered)
{
    std::set<std::string> globals = writable_globals(MORVEX_CORE_LIBRARY);
    if (globals.empty())
        GTEST_SKIP() << "objdump could not list " << MORVEX_CORE_LIBRARY;
    // The store counters and the run settings are among them: the listing works.
    ASSERT_TRUE(globals.count("COMPO_tall") && globals.count("VerbMode") && globals.count("err_cnt"));

    std::vector<std::string> names = RunStateNames();
    std::set<std::string> registered(names.begin(), names.end());
    std::vector<std::string> missing;
    for (const std::string& g : globals)
        if (!registered.count(g) && !not_run_state(g))
            missing.push_back(g);
    std::ostringstream list;
    for (const std::string& m : missing)
        list << "\n  " << m;
    EXPECT_TRUE(missing.empty()) << "globals without RUN_STATE where they are defined:" << list.str();
}

// Registered state is back at its start-up value after a reset; a reset
// gives a container its start (empty) and a string its start-up text.
TEST(RunState, ResetGivesStartValues)
{
    VerbMode = 3;
    InitFile = "other.rc";
    opSortLagr = 0;
    err_cnt = 5;
    current_keys = 12345;
    ResetProgram();
    EXPECT_EQ(VerbMode, 0);
    EXPECT_EQ(InitFile, "mrvx.rc");
    EXPECT_EQ(opSortLagr, 1);
    EXPECT_EQ(err_cnt, 0);
    EXPECT_EQ(current_keys, 0);
}
