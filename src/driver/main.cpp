// Command line, run sequence, signal handlers, the extract-vertices filter
// and the quit statement.
#include "driver/driver.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/frontend.h"

// ---- run settings ---------------------------------------------------------------

int VerbMode = 0;
int ChepVersion = 4;
int MicroOmega = 0;
int CalcHEPLayout = 0;
int TexOutput = 0;
int FAOutput = 0;
int UFOOutput = 0;
std::string InitFile = "mrvx.rc";
std::string InputFile;
std::string InputDirectory;
std::string OutputDirectory;
std::string SaveFile;
int write_all_vertices = 0;
int opMaxiLegs = 0;
int opSplitCol1 = 2;
int opSplitCol2 = 1;
int EvalPrm = 0;
int EvalVrt = 0;
int NoColors = 0;
int WriteColors = 0;
int TEX_set_dot = 1;
int TEX_lines = 25;
int TEX_spec_in_line = 30;
int TEX_max_pno = 10;
int verb_charge = 0;
int verb_herm = 0;
int verb_imprt = 0;
int off_srefine = 0;
int ch_sign = 0;
int opAbbrVrt = 0;
int opEvalVrt = 1;
int opTriHeu = 1;
int opNoDummies = 0;
int eval_vrt_len = 0;
int eval_vrt_more = 0;
int end_with_tty = 0;
int remove_rc = 0;
int InfoRequested = 0;
RUN_STATE(VerbMode, ChepVersion, MicroOmega, TexOutput, FAOutput, UFOOutput, InitFile, InputFile,
          InputDirectory, OutputDirectory, SaveFile, write_all_vertices, opMaxiLegs, opSplitCol1,
          opSplitCol2, EvalPrm, EvalVrt, NoColors, WriteColors, TEX_set_dot, TEX_lines,
          TEX_spec_in_line, TEX_max_pno, verb_charge, verb_herm, verb_imprt, off_srefine, ch_sign,
          opAbbrVrt, opEvalVrt, opTriHeu, opNoDummies, eval_vrt_len, eval_vrt_more, end_with_tty,
          remove_rc, InfoRequested, CalcHEPLayout);

int ModelNumber = 0;
std::string ModelName;
int doinitfile = 0;
int SecondVaFu = 0;
int longest_cfline = 0;
int longest_lpline = 0;
int longest_pdline = 0;
int C_F_WIDTH = 50;
int L_P_WIDTH = 600;
int P_D_WIDTH = 85;
RUN_STATE(ModelNumber, ModelName, doinitfile, SecondVaFu, longest_cfline, longest_lpline,
          longest_pdline, C_F_WIDTH, L_P_WIDTH, P_D_WIDTH);

namespace {

// ---- option table ---------------------------------------------------------------

// Switches that only set globals; several may be set by one switch.
struct Switch {
    const char* name;
    // Unused slots are zero-initialized, so their target is null and ParseOptions skips them. A
    // switch that sets more than three globals needs a larger array.
    struct { int* target; int value; } sets[3];
};

const Switch kSwitches[] = {
    {"-v", {{&VerbMode, 1}}},
    {"-vv", {{&VerbMode, 2}}},
    {"-vvv", {{&VerbMode, 3}}},
    {"-c4", {{&ChepVersion, 4}}},
    {"-c3", {{&ChepVersion, 3}}},
    {"-mOmega", {{&ChepVersion, 4}, {&MicroOmega, 1}}},
    {"-calchep", {{&ChepVersion, 4}, {&CalcHEPLayout, 1}}},
    {"-allvrt", {{&write_all_vertices, 1}}},
    {"-tex", {{&TexOutput, 1}, {&opSplitCol1, 0}}},
    {"-feynarts", {{&FAOutput, 1}, {&opSplitCol1, 0}, {&opSplitCol2, 0}}},
    {"-FeynArts", {{&FAOutput, 1}, {&opSplitCol1, 0}, {&opSplitCol2, 0}}},
    {"-ufo", {{&UFOOutput, 1}}},
    {"-eval-prm", {{&EvalPrm, 1}}},
    {"-eval-vrt", {{&EvalVrt, 1}}},
    {"-frc", {}},
    {"-nocolor", {{&NoColors, 1}}},
    {"-colors", {{&WriteColors, 1}}},
    {"-no4color", {}},
    {"-nocdot", {{&TEX_set_dot, 0}}},
    {"-v-charges", {{&verb_charge, 1}}},
    {"-v-herm", {{&verb_herm, 1}}},
    {"-v-imprt", {{&verb_imprt, 1}}},
    {"-off-srefine", {{&off_srefine, 1}}},
    {"-chep-srefine", {{&ch_sign, 1}}},
    {"-edbg", {{&end_with_tty, 1}}},
    {"-norc", {{&remove_rc, 1}}},
};

// Options whose value is an integer stored as it is.
struct IntOption {
    const char* name;
    int* target;
};

const IntOption kIntOptions[] = {
    {"-texLines", &TEX_lines},
    {"-texLineLength", &TEX_spec_in_line},
    {"-texMaxPrtNo", &TEX_max_pno},
};

const char kIncompatible[] = "Error: -evl and -abbr options are not compatible";

// An integer read as "%d" reads it: blanks, a sign, digits, anything after
// ignored. A value without digits or beyond int is refused.
bool ReadIntArg(const char* text, int* out)
{
    // strtol sets errno on overflow but never clears it, so a leftover ERANGE would make a good
    // value look out of range.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // "12abc" gives 12, while "abc" leaves end at text and is refused. The int limits are tested
    // separately because long may be wider than int.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The value of the option at argv[*i], advancing *i; nullptr and a
// warning when the option stands last.
const char* OptionValue(int argc, char** argv, int* i)
{
    if (*i + 1 >= argc || argv[*i + 1] == nullptr) {
        std::printf("Warning: option %s needs a value.\n", argv[*i]);
        return nullptr;
    }
    // Moving the caller's index makes the loop in ParseOptions step over the value. The value is
    // taken as it stands, even with a leading '-', which lets negative integers through.
    return argv[++*i];
}

// A non-null result means *out was set; on nullptr it is untouched and must not be read. A value
// that is not an integer has still been consumed, so it is not parsed again as a file name.
const char* OptionIntValue(int argc, char** argv, int* i, int* out)
{
    // Saved first because OptionValue moves *i on to the value, and the warning below has to name
    // the option.
    const char* opt = argv[*i];
    const char* v = OptionValue(argc, argv, i);
    if (v == nullptr)
        return nullptr;
    if (!ReadIntArg(v, out)) {
        std::printf("Warning: option %s needs an integer value, not '%s'.\n", opt, v);
        return nullptr;
    }
    return v;
}

// Expects arg to begin with "-abbr", so arg[5] is either the first character after it or the
// terminating zero. "-abbr3" gives opAbbrVrt 3; plain "-abbr" and "-abbr9" leave it at 1.
void SetAbbr(const char* arg)
{
    // The -evl branch of ParseOptions makes the mirror test on opAbbrVrt, so whichever of the two
    // options comes first stays in force. After "-evl 0" the length is still 0 and -abbr is
    // accepted.
    if (eval_vrt_len != 0) {
        std::puts(kIncompatible);
        return;
    }
    opAbbrVrt = 1;
    opEvalVrt = 0;
    opTriHeu = 0;
    if (arg[5] >= '2' && arg[5] <= '8')
        opAbbrVrt = arg[5] - '0';
    opNoDummies = 1;
}

void SleepMinutes(int n)
{
    if (n <= 0)
        return;
    // Widened before multiplying: as an int, n * 60 would overflow for n above 35791394.
    unsigned long long left = static_cast<unsigned long long>(n) * 60;
    // sleep() may return early on a signal; the rest is slept again.
    while (left > 0) {
        // sleep() takes an unsigned int, so a total beyond UINT_MAX seconds is slept in several
        // pieces.
        unsigned chunk = left > UINT_MAX ? UINT_MAX : static_cast<unsigned>(left);
        unsigned rem = sleep(chunk);
        // sleep() returns the seconds not slept. With 120 left and a signal after 50, rem is 70
        // and left becomes 120 - (120 - 70) = 70.
        left -= chunk - rem;
    }
}

void SetHelp(int, char**, int*)
{
    if (!InfoRequested)
        InfoRequested = 1;
}

void SetVersion(int, char**, int*)
{
    if (!InfoRequested)
        InfoRequested = 2;
}

void SetOutDir(int argc, char** argv, int* i)
{
    if (const char* v = OptionValue(argc, argv, i))
        OutputDirectory = v;
}

void SetInDir(int argc, char** argv, int* i)
{
    if (const char* v = OptionValue(argc, argv, i)) {
        // Input names are the directory and the file name run together, so
        // the directory must end with a slash.
        InputDirectory = v;
        if (!InputDirectory.empty() && InputDirectory.back() != '/')
            InputDirectory += '/';
    }
}

void SetInitFile(int argc, char** argv, int* i)
{
    if (const char* v = OptionValue(argc, argv, i))
        InitFile = v;
}

void SetSaveFile(int argc, char** argv, int* i)
{
    if (const char* v = OptionValue(argc, argv, i)) {
        SaveFile = v;
        std::printf("Feynman rules will be saved in '%s' file.\n", v);
    }
}

void SetEvl(int argc, char** argv, int* i)
{
    if (opAbbrVrt != 0) {
        std::puts(kIncompatible);
        if (*i + 1 < argc)
            ++*i;  // the value goes with the refused option
        return;
    }
    int v;
    if (OptionIntValue(argc, argv, i, &v)) {
        eval_vrt_len = v;
        if (v == 2) {
            opNoDummies = 1;
            eval_vrt_more = 1;
        }
    }
}

void SetSleep(int argc, char** argv, int* i)
{
    int v;
    if (OptionIntValue(argc, argv, i, &v))
        SleepMinutes(v);
}

void SetKey(int argc, char** argv, int* i)
{
    if (const char* v = OptionValue(argc, argv, i))
        SetKeyFromArg(v);
}

// The options that do more than set flags; `prefix` ones match any
// argument that starts with the name (-abbr2 ... -abbr8).
struct ActionOption {
    const char* name;
    void (*apply)(int argc, char** argv, int* i);
    bool prefix = false;
};
const ActionOption kActionOptions[] = {
    {"-help", SetHelp},
    {"--help", SetHelp},
    {"-version", SetVersion},
    {"--version", SetVersion},
    {"-OutDir", SetOutDir},
    {"-InDir", SetInDir},
    {"-rc", SetInitFile},
    {"-save", SetSaveFile},
    {"-abbr", [](int, char** argv, int* i) { SetAbbr(argv[*i]); }, true},
    {"-evl", SetEvl},
    {"-sleep", SetSleep},
    {"-key", SetKey},
};

// The names an unknown option is compared with.
std::vector<std::string> KnownOptionNames()
{
    std::vector<std::string> names;
    for (const Switch& s : kSwitches)
        names.push_back(s.name);
    for (const IntOption& o : kIntOptions)
        names.push_back(o.name);
    for (const ActionOption& o : kActionOptions)
        if (o.name[1] != '-')
            names.push_back(o.name);
    names.push_back("-exv");  // read before the options, by the extract-vertices mode
    return names;
}

}  // namespace

void ParseOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg == nullptr)
            break;

        bool done = false;
        for (const Switch& s : kSwitches) {
            if (std::strcmp(arg, s.name) != 0)
                continue;
            for (auto set : s.sets)
                if (set.target != nullptr)
                    *set.target = set.value;
            done = true;
            break;
        }
        for (const IntOption& o : kIntOptions) {
            if (done || std::strcmp(arg, o.name) != 0)
                continue;
            int v;
            if (OptionIntValue(argc, argv, &i, &v))
                *o.target = v;
            done = true;
        }
        for (const ActionOption& o : kActionOptions) {
            if (done)
                break;
            if (o.prefix ? std::strncmp(arg, o.name, std::strlen(o.name)) != 0 : std::strcmp(arg, o.name) != 0)
                continue;
            o.apply(argc, argv, &i);
            done = true;
        }
        if (done)
            continue;
        if (arg[0] != '-' && arg[0] != 0 && InputFile.empty()) {
            InputFile = arg;
        } else {
            // Also a second file name, and an empty argument, which names
            // neither an option nor a file.
            std::printf("Warning: unknown option %s.", arg);
            if (arg[0] == '-')
                std::fputs(NearestNames(arg, KnownOptionNames()).c_str(), stdout);
            std::printf("\n");
        }
    }
}

// Has to follow ParseOptions, whose results it reads. Its keys are appended after those given with
// -key, and FindKey returns the first match, so an explicit "-key FeynArts=..." takes precedence.
void PostOptionSettings()
{
    if (!write_all_vertices && !TexOutput)
        opMaxiLegs = FAOutput ? 5 : 4;
    // Both keys are defined with 0 or 1 in every run, so a do_if on them in a model file does not
    // meet the undefined-key error.
    SetKeyFromArg(MicroOmega ? "MicrOmega=1" : "MicrOmega=0");
    SetKeyFromArg(FAOutput ? "FeynArts=1" : "FeynArts=0");
}

// ---- extract-vertices mode ------------------------------------------------------

namespace {

// unique_ptr does not call its deleter on a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A vertex row is kept when each of its first four particle fields names
// one of the wanted particles; a field that begins with a blank ends the
// particle list. Rows are "A    |e    |E    |     |factor|lorentz".
bool VertexRowMatches(const char* s, size_t len, char** names, int n)
{
    // A row has at least four "|"; anything else is not a vertex row.
    int bars = 0;
    for (size_t k = 0; k < len; k++)
        if (s[k] == '|')
            bars++;
    if (bars < 4)
        return false;

    // For the wanted names A, e and E, the sample row above passes three fields and then meets the
    // blank at the start of the fourth, so it is kept. With only A and e wanted it fails at E.
    size_t pos = 0;
    for (int field = 0; field < 4; field++) {
        if (s[pos] == ' ')
            return true;
        size_t end = pos;
        while (end < len && s[end] != ' ' && s[end] != '|')
            end++;
        // The whole name is compared, so wanting "A" does not keep a row with "A1".
        std::string name(s + pos, end - pos);
        bool known = false;
        for (int j = 0; j < n && !known; j++)
            known = name == names[j];
        if (!known)
            return false;
        while (s[end] != '|')  // four bars: the next one is always there
            end++;
        pos = end + 1;
    }
    return true;
}

}  // namespace

int ExtractVertices(int argc, char** argv)
{
    int n = argc - 3;
    if (n <= 0)
        return 0;
    std::string table = std::string("lgrng") + argv[2] + ".mdl";
    FilePtr f(std::fopen(table.c_str(), "r"));
    if (!f) {
        std::printf("can not open file '%s'\n", table.c_str());
        return 1;
    }
    char* line = nullptr;
    size_t cap = 0;
    ssize_t len;
    int lineno = 0;
    // Whole lines are read, so a row longer than any buffer is still one row.
    while ((len = getline(&line, &cap, f.get())) > 0) {
        if (++lineno <= 3)
            continue;  // model name, " Lagrangian ", column heads
        if (VertexRowMatches(line, static_cast<size_t>(len), argv + 3, n))
            std::fwrite(line, 1, static_cast<size_t>(len), stdout);
    }
    std::free(line);
    return 0;
}

// ---- input directory ---------------------------------------------------------

namespace {

// Cyclic links and path searches that keep landing on links end here.
constexpr int kMaxLinkHops = 40;
// Counts passes of the loop in LocateInputDirectory: rounds 0 to 7 may search PATH, and round 8
// gives up.
constexpr int kMaxSearchRounds = 8;

// stat follows links, so a link counts by what it points to. Anything that exists and is not a
// directory is accepted; execute permission is not tested.
bool IsProgramFile(const std::string& name)
{
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The text stored in the link, of any length.
bool ReadLinkText(const std::string& link, off_t size_hint, std::string* text)
{
    // The extra byte lets a complete read come out shorter than the buffer: a 10-byte target gives
    // size 11 and got 10. A size of 0, which some file systems report for links, starts at 256.
    size_t size = size_hint > 0 ? static_cast<size_t>(size_hint) + 1 : 256;
    for (;;) {
        std::vector<char> buf(size);
        ssize_t got = readlink(link.c_str(), buf.data(), size);
        if (got < 0)
            return false;
        if (static_cast<size_t>(got) < size) {
            text->assign(buf.data(), static_cast<size_t>(got));
            return true;
        }
        // readlink cuts a long target short without an error, so a completely filled buffer may
        // hold only part of it and the read is repeated with twice the room.
        size *= 2;
    }
}

// Replaces name by what its links point to. A relative target is taken
// from the link's own directory, as the system resolves it.
void FollowLinks(std::string* name)
{
    for (int hop = 0; hop < kMaxLinkHops; hop++) {
        struct stat st;
        // The ordinary way out: a name that is missing or is not a link is left as it stands, and
        // the caller decides whether it is usable.
        if (name->empty() || lstat(name->c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return;
        std::string target;
        if (!ReadLinkText(*name, st.st_size, &target) || target.empty())
            return;
        if (target[0] != '/') {
            // "/usr/bin/prog" linked to "../lib/prog" becomes "/usr/bin/../lib/prog". A link name
            // without a slash lies in the current directory, so its target needs no prefix.
            size_t slash = name->rfind('/');
            if (slash != std::string::npos)
                target = name->substr(0, slash + 1) + target;
        }
        *name = target;
    }
}

// Returns a pointer into the environment block itself, which the caller must not free.
const char* PathValue(char** envp)
{
    if (envp == nullptr)
        return nullptr;
    for (char** e = envp; *e != nullptr; e++)
        if (std::strncmp(*e, "PATH=", 5) == 0)
            return *e + 5;
    return nullptr;
}

// The first existing PATH entry + "/" + name; an empty entry is the
// current directory.
bool SearchPath(const char* path, const std::string& name, std::string* found)
{
    // With path "/a::/b" and name "x" the candidates are "/a/x", "./x" and "/b/x", in that order.
    // An empty path still counts as one empty entry and tries "./x".
    const char* p = path;
    for (;;) {
        const char* colon = std::strchr(p, ':');
        std::string dir = colon ? std::string(p, colon - p) : std::string(p);
        if (dir.empty())
            dir.push_back('.');
        std::string candidate = dir;
        candidate.append(1, '/').append(name);
        if (IsProgramFile(candidate)) {
            *found = candidate;
            return true;
        }
        if (colon == nullptr)
            return false;
        p = colon + 1;
    }
}

}  // namespace

// Derives the model directory from where the program file lies: "/opt/m/bin/prog" gives
// "/opt/m/bin/mdl/". The result ends with a slash, as InputDirectory requires, and *dir is written
// only on success.
int LocateInputDirectory(const char* argv0, char** envp, std::string* dir)
{
    std::string name = argv0 ? argv0 : "";
    // The name is tried as given before PATH is searched, so a bare name that matches a file in
    // the current directory ends with "./mdl/".
    for (int round = 0;; round++) {
        FollowLinks(&name);
        if (IsProgramFile(name))
            break;
        const char* path = PathValue(envp);
        if (path == nullptr) {
            std::puts("No PATH environment variable found.");
            return 0;
        }
        std::string found;
        if (round >= kMaxSearchRounds || !SearchPath(path, name, &found)) {
            std::puts("Fail locating mrvx.rc file");
            return 0;
        }
        // Goes round again because the file found through PATH may itself be a link, and the
        // directory wanted is that of its final target.
        name = found;
    }
    size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        *dir = "./mdl/";
    else
        *dir = name.substr(0, slash + 1) + "mdl/";
    return 1;
}

// ---- output report ----------------------------------------------------------

// An overflowing column makes a table its reader refuses: a fault of the
// run, though not a counted error.
void ReportFieldWidths()
{
    if (TexOutput || FAOutput)
        return;
    if (longest_cfline > C_F_WIDTH || longest_lpline > L_P_WIDTH || longest_pdline > P_D_WIDTH)
        ++fault_cnt;
    if (longest_cfline > C_F_WIDTH) {
        std::printf("Error: 'Common Factor' field longer than maximum of %d symbols.\n", C_F_WIDTH);
        std::printf("Use the statement 'option chepCFWidth=%d.'\n", longest_cfline + 1);
    }
    if (longest_lpline > L_P_WIDTH) {
        std::printf("Error: 'Lorentz part' field longer than maximum of %d symbols.\n", L_P_WIDTH);
        std::printf("Use the statement 'option chepLPWidth=%d.'\n", longest_lpline + 1);
    }
    if (longest_pdline > P_D_WIDTH) {
        std::printf("Error: 'Parameter expression' field longer than maximum of %d symbols.\n",
                    P_D_WIDTH);
        std::printf("Use the statement 'option chepPDWidth=%d.'\n", longest_pdline + 1);
    }
    if (VerbMode) {
        std::printf("Longest Common factor line is %d symbols (max %d)\n", longest_cfline, C_F_WIDTH);
        std::printf("Longest Lorentz part  line is %d symbols (max %d)\n", longest_lpline, L_P_WIDTH);
        std::printf("Longest Parameter dep line is %d symbols (max %d)\n\n", longest_pdline,
                    P_D_WIDTH);
    }
}

// ---- output files -------------------------------------------------------------

int out_fail_cnt = 0;
RUN_STATE(out_fail_cnt);

std::string OutputPath(const std::string& name)
{
    if (OutputDirectory.empty())
        return name;
    std::string dir = OutputDirectory;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir != "/")
        dir += '/';
    return dir + name;
}

int MakeDirectories(const std::string& path)
{
    // Each prefix that ends before a slash, then the whole path.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = at == std::string::npos ? path : path.substr(0, at);
        struct stat st;
        if (!part.empty() && part.back() != '/' && stat(part.c_str(), &st) != 0 &&
            mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            int err = errno;
            ++out_fail_cnt;
            std::printf("Can not create directory '%s'.\n%s\n", path.c_str(), std::strerror(err));
            return 0;
        }
        if (at == std::string::npos)
            break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ++out_fail_cnt;
        std::printf("Can not create directory '%s'.\n%s\n", path.c_str(), std::strerror(ENOTDIR));
        return 0;
    }
    return 1;
}

namespace {

// Fixed slots, so that the signal handler reads them without allocating.
constexpr int kPartFiles = 8;
char part_files[kPartFiles][4096];
RUN_STATE(part_files);

}  // namespace

void RegisterPartFile(const char* path)
{
    if (std::strlen(path) >= sizeof part_files[0])
        return;
    for (auto& slot : part_files)
        if (slot[0] == 0) {
            std::strcpy(slot, path);
            return;
        }
}

void UnregisterPartFile(const char* path)
{
    for (auto& slot : part_files)
        if (std::strcmp(slot, path) == 0) {
            slot[0] = 0;
            return;
        }
}

void RemovePartFiles()
{
    for (auto& slot : part_files)
        if (slot[0] != 0) {
            unlink(slot);
            slot[0] = 0;
        }
}

int RunExitStatus()
{
    if (out_fail_cnt)
        return 2;
    return err_cnt || fault_cnt ? 1 : 0;
}

// ---- signals and quit ---------------------------------------------------------

// A shell reports a run ended by signal N as status 128 + N (130 for ^C).
void stop(int sig)
{
    RemovePartFiles();
    std::puts(sig == SIGINT ? "\nInterrupt signal received, exiting..."
                            : "\nTermination signal received, exiting...");
    DumpRegistered();
    AtomStat1();
    ListStat1();
    std::fflush(stdout);
    std::exit(128 + sig);
}

void sigsegv(int sig)
{
    (void)sig;
    std::puts("Internal error (segmentation violation), aborted...");
    DumpRegistered();
    AtomStatistics();
    ListStatistics();
    // abort() is not bound to flush stdio buffers, so without this the messages above could be
    // lost when output goes to a file or pipe.
    std::fflush(stdout);
    std::abort();
}

// Unlike the other two handlers this one returns, so the run carries on after the report.
void sigdmp(int sig)
{
    std::puts("\nCurrent state:");
    DumpRegistered();
    AtomStat1();
    ListStat1();
    std::puts("");
    std::fflush(stdout);
    // On systems where signal() resets the action on delivery, a second SIGUSR1 would otherwise
    // end the program.
    std::signal(sig, sigdmp);
}

// A stack overflow leaves no stack for the handler to run on, so SIGSEGV
// is handled on a stack of its own, kept for the whole run.
void InstallSignalHandlers()
{
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    std::signal(SIGHUP, stop);
    std::signal(SIGUSR1, sigdmp);
    std::signal(SIGXFSZ, SIG_IGN);

    static std::vector<char> alt_stack;
    if (alt_stack.empty()) {
        alt_stack.resize(std::max<std::size_t>(SIGSTKSZ, 256 * 1024));
        stack_t ss = {};
        ss.ss_sp = alt_stack.data();
        ss.ss_size = alt_stack.size();
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa = {};
    sa.sa_handler = sigsegv;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
}

Term ProcessQuit(Term t, int ind)
{
    (void)ind;
    if (is_compound(t)) {
        AtomStatistics();
        ListStatistics();
    }
    std::fflush(stdout);
    std::exit(RunExitStatus());
}

// ---- run sequence --------------------------------------------------------------

void (*CheckParametersHook)() = nullptr;
void (*WriteLagrFileHook)(int, const char*) = nullptr;
void (*WriteParametersHook)(int, const char*) = nullptr;
void (*WriteParticlesHook)(int, const char*) = nullptr;
void (*AbbrStatHook)() = nullptr;
void (*SaveModeHook)(const char*) = nullptr;

// The version comes from the build; the date is that of the build too.
#ifndef MORVEX_VERSION
#define MORVEX_VERSION "unknown"
#endif
const char kMorvexBanner[] =
    "Welcome to Morvex                                Version " MORVEX_VERSION "  (" __DATE__ ")";

namespace {

// One screen: the options by what they are for.
const char kHelp[] =
    "Usage: morvex [options] [model file]  (no model file: statements typed in)\n"
    "Output:   -tex  LaTeX tables and modelN.tex   -feynarts  FeynArts files\n"
    "          -ufo  a UFO package   -mOmega  micrOMEGAs   -c3, -c4  CompHEP format\n"
    "          -OutDir D  files into folder D, made when missing\n"
    "          -save F  the Feynman rules saved to F, no model files\n"
    "Input:    -InDir D  folder of the start-up file   -rc F  start-up file\n"
    "          -key NAME=VALUE  a key for do_if   -norc  no renormalization consts\n"
    "Vertices: -allvrt  all vertices, any number of legs\n"
    "          -nocolor  no colour   -colors  colour structures unreduced\n"
    "          -abbr, -abbr2 .. -abbr8  abbreviated coefficients\n"
    "          -evl N  evaluated coefficients   -eval-prm  parameters as numbers\n"
    "          -eval-vrt  FeynArts couplings as numbers\n"
    "          -off-srefine, -chep-srefine  spinor refinement off, CompHEP signs\n"
    "LaTeX:    -texLines N  -texLineLength N  -texMaxPrtNo N  -nocdot\n"
    "Messages: -v, -vv, -vvv  more output   -v-charges, -v-herm, -v-imprt\n"
    "Other:    -edbg  statements typed in after writing   -sleep N  wait N min\n"
    "          -exv N P1 P2 ...  rows of lgrngN.mdl with only these particles\n"
    "          -frc, -no4color  no effect   -help  this list   -version\n"
    "Exit status: 0 clean, 1 errors reported, 2 an output file not written.\n";

}  // namespace

int MorvexMain(int argc, char** argv, char** envp)
{
    if (argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "-exv") == 0)
        return ExtractVertices(argc, argv);

    // The statement atoms follow the predefined ones in the atom store. The
    // stores start empty, also after a program ran in this process
    // (ResetProgram builds the tables for callers that read statements).
    ResetTermStores();
    InitAtoms();
    InitFuncs();
    AlwaysBracets = 0;
    WideWriting = 0;
    fe_ErrorInfo = ErrorInfo;
    InstallSignalHandlers();

    ParseOptions(argc, argv);
    if (InfoRequested) {
        std::fputs(InfoRequested == 1 ? kHelp : kMorvexBanner, stdout);
        std::fputs(InfoRequested == 1 ? "" : "\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    PostOptionSettings();
    // Before any input: CheckMasses writes into the folder as it reads.
    if (!OutputDirectory.empty())
        MakeDirectories(OutputDirectory);

    if (InputDirectory.empty()) {
        std::string dir;
        if (!LocateInputDirectory(argc > 0 ? argv[0] : nullptr, envp, &dir)) {
            std::fflush(stdout);
            return 1;
        }
        InputDirectory = dir;
        if (VerbMode)
            std::printf("Input directory is '%s'\n", InputDirectory.c_str());
    }

    // A start-up file found nowhere only prints its message.
    doinitfile = 1;
    ReadFile(InitFile.c_str());
    doinitfile = 0;

    if (!InputFile.empty()) {
        ReadFile(InputFile.c_str());
    } else {
        std::puts(kMorvexBanner);
        ReadFile(nullptr);
    }
    std::puts("");

    // Save mode writes no model files.
    if (!SaveFile.empty()) {
        if (SaveModeHook)
            SaveModeHook(SaveFile.c_str());
        std::fflush(stdout);
        return RunExitStatus();
    }

    if (ModelNumber != 0 || !InputFile.empty()) {
        if (MicroOmega)
            ModelNumber = 1;
        // The benchmark point is checked before any table shows it: a
        // parameter that cannot be evaluated, or lies outside its bounds,
        // is named here.
        if (CheckParametersHook)
            CheckParametersHook();
        RegisterLine("MAIN: writing lagrangian.");
        if (WriteLagrFileHook)
            WriteLagrFileHook(ModelNumber, ModelName.c_str());
        UnregisterLine();
        RegisterLine("MAIN: writing parameters and particles.");
        if (WriteParametersHook && WriteParticlesHook) {
            WriteParametersHook(ModelNumber, ModelName.c_str());
            WriteParticlesHook(ModelNumber, ModelName.c_str());
            if (MicroOmega) {
                ModelNumber = 2;
                SecondVaFu = 1;
                WriteParametersHook(2, ModelName.c_str());
            }
        }
        UnregisterLine();
        ReportFieldWidths();
    }

    if (VerbMode) {
        std::printf("%5.1fMB of memory used.\n", (ListMemory() + TermMemory()) * 0.001);
        if (AbbrStatHook)
            AbbrStatHook();
    }
    if (err_cnt)
        std::puts("!!!!!!!!!!!!! THERE WERE ERRORS DURING PROCESSING !!!!!!!!");
    if (end_with_tty) {
        ReadFile(nullptr);
        std::puts("");
    }
    std::fflush(stdout);
    return RunExitStatus();
}
