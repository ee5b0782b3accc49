/*
 * Checks the driver from option parsing to process exit, at three distances. The nearest calls
 * ParseOptions, PostOptionSettings and other single functions and compares the globals they set
 * with tables of expected values. The next runs the whole MorvexMain sequence in this process,
 * with a chosen folder, argument list and standard input, and captures what it prints. The
 * farthest starts the built program with fork and execve, or uses death tests where a signal or
 * quit ends the process. The in-process tests share the driver's globals, the current directory
 * and descriptor 0, so what one test sets stays in force until something sets it again.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "frontend/frontend.h"

// POSIX leaves the declaration of environ to the program. RunMainIn passes it on as the third
// argument of MorvexMain.
extern char** environ;

namespace {

// ---- settings snapshot: every case checks that nothing else moved ----------

struct IntSetting {
    // RunOptionCases finds a row by comparing this text with the names in a case. A name that
    // matches no row alters no expectation, so cases must spell it exactly as it stands here.
    const char* name;
    int* var;
};

// The order matters: Snapshot stores values by position, and the want array in the Defaults test
// lists its numbers in this same order. A new row needs a number at the same place there.
const IntSetting kInts[] = {
    {"VerbMode", &VerbMode},
    {"ChepVersion", &ChepVersion},
    {"MicroOmega", &MicroOmega},
    {"CalcHEPLayout", &CalcHEPLayout},
    {"TexOutput", &TexOutput},
    {"FAOutput", &FAOutput},
    {"write_all_vertices", &write_all_vertices},
    {"opMaxiLegs", &opMaxiLegs},
    {"opSplitCol1", &opSplitCol1},
    {"opSplitCol2", &opSplitCol2},
    {"EvalPrm", &EvalPrm},
    {"EvalVrt", &EvalVrt},
    {"NoColors", &NoColors},
    {"WriteColors", &WriteColors},
    {"TEX_set_dot", &TEX_set_dot},
    {"TEX_lines", &TEX_lines},
    {"TEX_spec_in_line", &TEX_spec_in_line},
    {"TEX_max_pno", &TEX_max_pno},
    {"verb_charge", &verb_charge},
    {"verb_herm", &verb_herm},
    {"verb_imprt", &verb_imprt},
    {"off_srefine", &off_srefine},
    {"ch_sign", &ch_sign},
    {"opAbbrVrt", &opAbbrVrt},
    {"opEvalVrt", &opEvalVrt},
    {"opTriHeu", &opTriHeu},
    {"opNoDummies", &opNoDummies},
    {"eval_vrt_len", &eval_vrt_len},
    {"eval_vrt_more", &eval_vrt_more},
    {"end_with_tty", &end_with_tty},
    {"remove_rc", &remove_rc},
};

struct StrSetting {
    const char* name;
    std::string* var;
};

// The rows hold pointers to the live globals, so a read through them gives the value of the moment
// and Restore can write back the same way.
const StrSetting kStrs[] = {
    {"InitFile", &InitFile},
    {"InputFile", &InputFile},
    {"InputDirectory", &InputDirectory},
    {"OutputDirectory", &OutputDirectory},
    {"SaveFile", &SaveFile},
};

// Holds bare values without names. Element k belongs to row k of kInts or kStrs, so a snapshot has
// meaning only together with those two tables.
struct Snapshot {
    std::vector<int> ints;
    std::vector<std::string> strs;
};

Snapshot Take()
{
    Snapshot s;
    for (auto& i : kInts)
        s.ints.push_back(*i.var);
    for (auto& t : kStrs)
        s.strs.push_back(*t.var);
    return s;
}

// Writes to the globals directly and does not go through the option parser. State outside the two
// tables, such as current_keys or ModelNumber, keeps whatever value it has.
void Restore(const Snapshot& s)
{
    for (size_t k = 0; k < std::size(kInts); k++)
        *kInts[k].var = s.ints[k];
    for (size_t k = 0; k < std::size(kStrs); k++)
        *kStrs[k].var = s.strs[k];
}

// argv with a program name in front, as main receives it.
struct Argv {
    // Owns the text that ptrs points into. Strings added after construction could move the others,
    // and a copy of an Argv would still point into the original's store, so an object is built
    // once and used in place.
    std::vector<std::string> store;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> args)
        : store(std::move(args))
    {
        for (auto& a : store)
            ptrs.push_back(a.data());
        // The standard promises that argv[argc] is null, and argc() subtracts this entry. For
        // "morvex" and "-v" there are three pointers and argc is 2.
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(ptrs.size()) - 1; }
    char** argv() { return ptrs.data(); }
};

// Captures only what ParseOptions itself prints. PostOptionSettings is not called here, so a test
// that needs the derived settings, such as opMaxiLegs or the output kind keys, calls it
// afterwards.
std::string ParseCaptured(const std::vector<std::string>& args)
{
    std::vector<std::string> full{"morvex"};
    full.insert(full.end(), args.begin(), args.end());
    Argv a(full);
    testing::internal::CaptureStdout();
    ParseOptions(a.argc(), a.argv());
    return testing::internal::GetCapturedStdout();
}

using IntChanges = std::vector<std::pair<const char*, int>>;
using StrChanges = std::vector<std::pair<const char*, const char*>>;

struct OptionCase {
    std::vector<std::string> args;
    // Lists only the settings that should differ from the defaults; a row of kInts left out here
    // is still checked, against its default value.
    IntChanges ints;
    StrChanges strs;
    // The whole expected standard output, compared for equality, so an empty string demands that
    // the options pass without a warning.
    std::string out;
};

void RunOptionCases(const std::vector<OptionCase>& cases)
{
    InitAtoms();
    const Snapshot defaults = Take();
    for (const auto& c : cases) {
        std::string label;
        for (auto& a : c.args)
            label += "[" + a + "] ";
        SCOPED_TRACE(label);
        // Each case starts from the defaults again, otherwise the settings of one case would count
        // as unwanted changes in the next.
        Restore(defaults);
        EXPECT_EQ(ParseCaptured(c.args), c.out);
        for (size_t k = 0; k < std::size(kInts); k++) {
            // The expectation starts as the default and is replaced if the case names this row.
            // For "-tex" TexOutput is wanted as 1 and opSplitCol1 as 0 instead of 2, while
            // opSplitCol2 must still be 1.
            int want = defaults.ints[k];
            for (auto& [name, v] : c.ints)
                if (std::strcmp(name, kInts[k].name) == 0)
                    want = v;
            EXPECT_EQ(*kInts[k].var, want) << kInts[k].name;
        }
        for (size_t k = 0; k < std::size(kStrs); k++) {
            std::string want = defaults.strs[k];
            for (auto& [name, v] : c.strs)
                if (std::strcmp(name, kStrs[k].name) == 0)
                    want = v;
            EXPECT_EQ(*kStrs[k].var, want) << kStrs[k].name;
        }
    }
    // Later tests in the same process start from the defaults again, not from the settings of the
    // last case.
    Restore(defaults);
}

// Reads the globals without parsing anything, so it holds only while nothing earlier in the
// process has changed them. It checks the starting values against which the option cases state
// their differences.
TEST(ParseOptions, Defaults)
{
    const Snapshot s = Take();
    // Matched to kInts by position: the second number, 4, is ChepVersion, and the ninth and tenth,
    // 2 and 1, are opSplitCol1 and opSplitCol2.
    const int want[] = {0, 4, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 1, 25,
                        30, 10, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    // An ASSERT, because the loop below indexes want by the size of the snapshot and would read
    // past its end if a row were added to kInts alone.
    ASSERT_EQ(std::size(want), s.ints.size());
    for (size_t k = 0; k < s.ints.size(); k++)
        EXPECT_EQ(s.ints[k], want[k]) << kInts[k].name;
    EXPECT_EQ(InitFile, "mrvx.rc");
    EXPECT_EQ(InputFile, "");
    // The model number and the three field widths are in neither settings table, so RunOptionCases
    // does not watch them and their defaults are checked here.
    EXPECT_EQ(ModelNumber, 0);
    EXPECT_EQ(C_F_WIDTH, 50);
    EXPECT_EQ(L_P_WIDTH, 600);
    EXPECT_EQ(P_D_WIDTH, 85);
}

TEST(ParseOptions, EachOptionSetsItsGlobals)
{
    // Where a case lists fewer changes than it has options, a later option has undone an earlier
    // one or an option changes nothing that is watched. "-c3" sets ChepVersion to 3, and "-c4",
    // "-mOmega" or "-calchep" after it must bring back the default 4. "-frc" and "-no4color" are
    // accepted without a warning and leave each watched setting alone.
    RunOptionCases({
        {{"-v"}, {{"VerbMode", 1}}, {}, ""},
        {{"-vv"}, {{"VerbMode", 2}}, {}, ""},
        {{"-vvv"}, {{"VerbMode", 3}}, {}, ""},
        {{"-c3"}, {{"ChepVersion", 3}}, {}, ""},
        {{"-c3", "-c4"}, {}, {}, ""},
        {{"-c3", "-mOmega"}, {{"MicroOmega", 1}}, {}, ""},
        {{"-c3", "-calchep"}, {{"CalcHEPLayout", 1}}, {}, ""},
        {{"-allvrt"}, {{"write_all_vertices", 1}}, {}, ""},
        {{"-tex"}, {{"TexOutput", 1}, {"opSplitCol1", 0}}, {}, ""},
        {{"-feynarts"}, {{"FAOutput", 1}, {"opSplitCol1", 0}, {"opSplitCol2", 0}}, {}, ""},
        {{"-FeynArts"}, {{"FAOutput", 1}, {"opSplitCol1", 0}, {"opSplitCol2", 0}}, {}, ""},
        {{"-eval-prm", "-eval-vrt"}, {{"EvalPrm", 1}, {"EvalVrt", 1}}, {}, ""},
        {{"-frc", "-no4color"}, {}, {}, ""},
        {{"-nocolor", "-colors"}, {{"NoColors", 1}, {"WriteColors", 1}}, {}, ""},
        {{"-nocdot"}, {{"TEX_set_dot", 0}}, {}, ""},
        {{"-v-charges", "-v-herm", "-v-imprt"},
         {{"verb_charge", 1}, {"verb_herm", 1}, {"verb_imprt", 1}}, {}, ""},
        {{"-off-srefine", "-chep-srefine"}, {{"off_srefine", 1}, {"ch_sign", 1}}, {}, ""},
        {{"-edbg", "-norc"}, {{"end_with_tty", 1}, {"remove_rc", 1}}, {}, ""},
        {{"-texLines", "40", "-texLineLength", "60", "-texMaxPrtNo", "6"},
         {{"TEX_lines", 40}, {"TEX_spec_in_line", 60}, {"TEX_max_pno", 6}}, {}, ""},
        // Read as "%d": leading digits count, the rest is ignored.
        {{"-texLines", "12abc"}, {{"TEX_lines", 12}}, {}, ""},
        {{"-OutDir", "out/", "-rc", "my.rc", "-InDir", "/opt/m/mdl/"}, {},
         {{"OutputDirectory", "out/"}, {"InitFile", "my.rc"}, {"InputDirectory", "/opt/m/mdl/"}},
         ""},
        {{"-InDir", "/opt/m/mdl"}, {}, {{"InputDirectory", "/opt/m/mdl/"}}, ""},
        {{"-save", "rules.sav"}, {}, {{"SaveFile", "rules.sav"}},
         "Feynman rules will be saved in 'rules.sav' file.\n"},
        {{"-sleep", "0"}, {}, {}, ""},
        {{"model.mdl", "-v"}, {{"VerbMode", 1}}, {{"InputFile", "model.mdl"}}, ""},
    });
}

TEST(ParseOptions, AbbreviationLevels)
{
    // opAbbrVrt must stay the first entry, because the lambda below replaces the number in c[0] to
    // make the other levels.
    const IntChanges abbr = {{"opAbbrVrt", 1}, {"opEvalVrt", 0}, {"opTriHeu", 0}, {"opNoDummies", 1}};
    auto level = [&](int n) {
        IntChanges c = abbr;
        c[0].second = n;
        return c;
    };
    // A digit such as 2, 5 or 8 after "-abbr" becomes the level. The endings 1, 9, "x" and
    // "reviate" all give level 1, without a warning. A later plain "-abbr" also takes level 5 back
    // to 1.
    RunOptionCases({
        {{"-abbr"}, abbr, {}, ""},
        {{"-abbr2"}, level(2), {}, ""},
        {{"-abbr5"}, level(5), {}, ""},
        {{"-abbr8"}, level(8), {}, ""},
        {{"-abbr9"}, abbr, {}, ""},
        {{"-abbr1"}, abbr, {}, ""},
        {{"-abbrx"}, abbr, {}, ""},
        {{"-abbreviate"}, abbr, {}, ""},
        {{"-abbr5", "-abbr"}, abbr, {}, ""},
    });
}

TEST(ParseOptions, EvlAndAbbrExcludeEachOther)
{
    const char* err = "Error: -evl and -abbr options are not compatible\n";
    // Whichever option comes first stays in force and the other is refused with the message.
    // Length 2 also sets opNoDummies and eval_vrt_more, which length 3 does not. For "-abbr3 -evl"
    // only the conflict is reported, not the missing value, so the conflict has to be tested
    // before the value is looked for.
    RunOptionCases({
        {{"-evl", "3"}, {{"eval_vrt_len", 3}}, {}, ""},
        {{"-evl", "2"}, {{"eval_vrt_len", 2}, {"opNoDummies", 1}, {"eval_vrt_more", 1}}, {}, ""},
        {{"-evl", "2", "-abbr"},
         {{"eval_vrt_len", 2}, {"opNoDummies", 1}, {"eval_vrt_more", 1}}, {}, err},
        // The refused -evl takes its value along: "3" is not a model file.
        {{"-abbr", "-evl", "3"},
         {{"opAbbrVrt", 1}, {"opEvalVrt", 0}, {"opTriHeu", 0}, {"opNoDummies", 1}}, {}, err},
        {{"-abbr3", "-evl"},
         {{"opAbbrVrt", 3}, {"opEvalVrt", 0}, {"opTriHeu", 0}, {"opNoDummies", 1}}, {}, err},
        // A zero length is no evaluation, so -abbr is still allowed.
        {{"-evl", "0", "-abbr"},
         {{"opAbbrVrt", 1}, {"opEvalVrt", 0}, {"opTriHeu", 0}, {"opNoDummies", 1}}, {}, ""},
    });
}

TEST(ParseOptions, MissingAndBadValuesWarnAndChangeNothing)
{
    auto needs = [](const char* opt) {
        return std::string("Warning: option ") + opt + " needs a value.\n";
    };
    std::vector<OptionCase> cases;
    // The option under test stands last, so nothing follows that could serve as its value. The
    // "-v" in front shows that an option already read keeps its effect.
    for (const char* opt : {"-OutDir", "-InDir", "-rc", "-save", "-texLines", "-texLineLength",
                            "-texMaxPrtNo", "-evl", "-sleep", "-key"})
        cases.push_back({{"-v", opt}, {{"VerbMode", 1}}, {}, needs(opt)});
    // The bad value is used up with its option: "many" must not become InputFile, and the "-v"
    // behind it must still be read.
    cases.push_back({{"-texLines", "many", "-v"}, {{"VerbMode", 1}}, {},
                     "Warning: option -texLines needs an integer value, not 'many'.\n"});
    cases.push_back({{"-evl", "x"}, {}, {},
                     "Warning: option -evl needs an integer value, not 'x'.\n"});
    cases.push_back({{"-sleep", "soon"}, {}, {},
                     "Warning: option -sleep needs an integer value, not 'soon'.\n"});
    // 99999999999 does not fit in a 32-bit int, whose largest value is 2147483647. It must be
    // refused as a whole and not cut down to some other number.
    cases.push_back({{"-texMaxPrtNo", "99999999999"}, {}, {},
                     "Warning: option -texMaxPrtNo needs an integer value, not '99999999999'.\n"});
    RunOptionCases(cases);
}

TEST(ParseOptions, UnknownOptionsAndSecondFileWarnAndGoOn)
{
    // The first argument that is no option becomes InputFile, and a second one gets the unknown
    // option warning. An unknown option takes no value along, which is why "x" after "-OutDri"
    // ends up as the model file.
    RunOptionCases({
        {{"-bogus", "-v"}, {{"VerbMode", 1}}, {}, "Warning: unknown option -bogus.\n"},
        {{"-V"}, {}, {}, "Warning: unknown option -V.\n"},
        {{"-", "a.mdl"}, {}, {{"InputFile", "a.mdl"}}, "Warning: unknown option -.\n"},
        {{"a.mdl", "b.mdl", "-tex"}, {{"TexOutput", 1}, {"opSplitCol1", 0}},
         {{"InputFile", "a.mdl"}}, "Warning: unknown option b.mdl.\n"},
        {{"", "a.mdl"}, {}, {{"InputFile", "a.mdl"}}, "Warning: unknown option .\n"},
        // The nearest known options, for an option only.
        {{"-tec", "-OutDri", "x"}, {}, {{"InputFile", "x"}},
         "Warning: unknown option -tec. Did you mean '-tex'?\n"
         "Warning: unknown option -OutDri. Did you mean '-OutDir'?\n"},
        {{"a.mdl", "b.mdk"}, {}, {{"InputFile", "a.mdl"}}, "Warning: unknown option b.mdk.\n"},
    });
}

// ---- keys --------------------------------------------------------------------

struct KeyView {
    std::string name;
    // Integers carry a "#" in front, so the number 3 ("#3") can be told from an atom whose text is
    // "3".
    std::string value;
};

std::vector<KeyView> Keys()
{
    std::vector<KeyView> v;
    // Follows the list from its head to the 0 that ends it, so the result keeps the list order on
    // which the two key tests rely.
    for (Term p = current_keys; p != 0; p = ListTail(p)) {
        Term e = ListFirst(p);
        EXPECT_EQ(CompoundName(e), A_I);
        Term val = CompoundArg2(e);
        v.push_back({AtomValue(CompoundArg1(e)),
                     is_integer(val) ? "#" + std::to_string(IntegerValue(val)) : AtomValue(val)});
    }
    return v;
}

TEST(Keys, CommandLineKeysThenMicrOmegaAndFeynArts)
{
    InitAtoms();
    // Three of the six definitions are good. "bad" has no equals sign, "=1" has no name and
    // "Empty=" has no value, and each gets an error without stopping the parse. "Big=12x" is taken
    // as the integer 12, its leading digits.
    std::string out =
        ParseCaptured({"-key", "Mode=3", "-key", "Gauge=unitary", "-key", "bad", "-key", "=1",
                       "-key", "Empty=", "-key", "Big=12x"});
    // Adds the MicrOmega and FeynArts keys behind those from the command line, with value 0 when
    // the matching output was not asked for.
    PostOptionSettings();
    EXPECT_EQ(out,
              "Error: wrong key definition 'bad' in command line.\n"
              "Error: wrong key definition '=1' in command line.\n"
              "Error: wrong key definition 'Empty=' in command line.\n");
    auto keys = Keys();
    // Stops the test on a wrong count, since the loop below uses the key's index in the
    // five-element want array.
    ASSERT_EQ(keys.size(), 5u);
    const std::pair<const char*, const char*> want[] = {
        {"Mode", "#3"}, {"Gauge", "unitary"}, {"Big", "#12"}, {"MicrOmega", "#0"},
        {"FeynArts", "#0"}};
    for (size_t k = 0; k < keys.size(); k++) {
        EXPECT_EQ(keys[k].name, want[k].first);
        EXPECT_EQ(keys[k].value, want[k].second);
    }
    EXPECT_EQ(FindKey(NewAtom("Undefined", 0)), 0);
}

TEST(Keys, OutputKindsAndShadowing)
{
    InitAtoms();
    ParseCaptured({"-key", "MicrOmega=7", "-mOmega", "-feynarts"});
    PostOptionSettings();
    auto keys = Keys();
    // The key from the command line comes first, then the two that PostOptionSettings adds, so
    // index 1 is the added MicrOmega with value 1. Both definitions stay in the list. The ASSERT
    // also protects the indexing that follows.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].name, "MicrOmega");
    EXPECT_EQ(keys[1].value, "#1");
    // The earlier command-line definition is the one a lookup finds.
    Term e = FindKey(NewAtom("MicrOmega", 0));
    ASSERT_NE(e, 0);
    EXPECT_EQ(IntegerValue(CompoundArg2(e)), 7);
    e = FindKey(NewAtom("FeynArts", 0));
    ASSERT_NE(e, 0);
    EXPECT_EQ(IntegerValue(CompoundArg2(e)), 1);
}

TEST(PostOptionSettings, LegLimitFollowsTheOutputKind)
{
    InitAtoms();
    const Snapshot defaults = Take();
    const struct {
        std::vector<std::string> args;
        // Plain output allows 4 legs and FeynArts output 5. With "-tex" or "-allvrt" the value is
        // 0, also when FeynArts output is asked for as well.
        int legs;
    } cases[] = {
        {{}, 4},
        {{"-feynarts"}, 5},
        {{"-tex"}, 0},
        {{"-allvrt"}, 0},
        {{"-allvrt", "-feynarts"}, 0},
        {{"-tex", "-FeynArts"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        // opMaxiLegs is one of the saved settings, so this also clears the limit that the previous
        // case left behind.
        Restore(defaults);
        ParseCaptured(c.args);
        PostOptionSettings();
        EXPECT_EQ(opMaxiLegs, c.legs);
    }
}

// ---- extract-vertices mode ------------------------------------------------------

std::string FixtureDir() { return std::string(MORVEX_SOURCE_DIR) + "/tests/driver/fixtures"; }

// Folders made by this process, removed when it ends; the children of
// death tests end with copies of the list and leave them alone.
struct TempDirs {
    pid_t owner = getpid();
    std::vector<std::string> dirs;
    ~TempDirs()
    {
        // The overload with an error code reports a failed removal through ec. The other one can
        // throw, and an exception leaving a destructor ends the process.
        std::error_code ec;
        if (getpid() == owner)
            for (const std::string& d : dirs)
                std::filesystem::remove_all(d, ec);
    }
};

std::string MakeTempDir()
{
    // A function-local static, so one list serves the whole process and its destructor runs at
    // normal exit, after the tests have finished with their folders.
    static TempDirs made;
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the six
    // X characters.
    char tmpl[] = "/tmp/morvex-driver-XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    if (d)
        made.dirs.push_back(d);
    // After a failure the caller gets "/tmp", which is not entered in the list and so is not
    // removed at exit.
    return d ? d : "/tmp";
}

struct Captured {
    int rc;
    std::string out;
};

// Runs the whole sequence in this process, in dir, with stdin reading
// the given text.
Captured RunMainIn(const std::string& dir, std::vector<std::string> args,
                   const std::string& input = "")
{
    // The current directory belongs to the whole process and is not set back. Relative names, such
    // as the model file or the tables to be written, count from dir during the run.
    EXPECT_EQ(chdir(dir.c_str()), 0);
    char path[] = "/tmp/morvex-stdin-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // The write left the file offset at the end. Without this the run would read end of file at
    // once, whatever the input was.
    lseek(fd, 0, SEEK_SET);
    // Descriptor 0 now refers to the temporary file. The file's contents stay readable after close
    // and unlink, because descriptor 0 still holds the file open, and no name is left to clean up.
    dup2(fd, 0);
    close(fd);
    unlink(path);
    // An earlier run may have read stdin to its end. The end-of-file mark belongs to the stdio
    // stream and not to the descriptor, so dup2 alone does not clear it.
    std::clearerr(stdin);
    args.insert(args.begin(), "morvex");
    Argv a(args);
    testing::internal::CaptureStdout();
    int rc = MorvexMain(a.argc(), a.argv(), environ);
    return {rc, testing::internal::GetCapturedStdout()};
}

// The row texts are compared byte for byte, so the padding of the columns counts. The first four
// columns hold the particle names that decide whether a row is kept.
const char kRowAEe[] =
    "A    |E    |e    |     |EE                                                |G(m3)\n";
const char kRowShort[] =
    "E    |e    |     |     |-Me                                               |1\n";
// Its four particle columns are blank, and each of the cases below expects it, whichever names are
// asked for.
const char kRowContinued[] =
    "     |     |     |     |                                                   +m1.m2\n";
const char kRowFour[] =
    "A    |A    |E    |e    |EE^2                                              |m1.m2\n";
const char kRowLast[] =
    "A    |e    |E    |     |EE                                                |G(m3)";

TEST(ExtractVertices, KeepsRowsOfTheNamedParticlesOnly)
{
    // The argument after "-exv" is the table number and the rest are particle names. Every filled
    // particle column must be among them: asking for "A" alone drops the row of A, E and e, and
    // asking for "E" and "e" drops it because of the A, but keeps the row that holds just those
    // two.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // Rows with mu, Z or an empty first name go; short rows are judged
        // on their filled fields; a row with fewer than four bars is never
        // printed; the last row keeps its missing newline.
        {{"-exv", "1", "A", "E", "e"},
         std::string(kRowAEe) + kRowShort + kRowContinued + kRowFour + kRowLast},
        {{"-exv", "1", "A"}, kRowContinued},
        {{"-exv", "1", "E", "e"}, std::string(kRowShort) + kRowContinued},
        {{"-exv", "1", "Mu"}, kRowContinued},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        Captured r = RunMainIn(FixtureDir(), c.args);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(ExtractVertices, NoNamesReturnsAtOnce)
{
    // lgrng2.mdl does not exist: opening it would print a message.
    for (auto args : {std::vector<std::string>{"-exv", "2"}, std::vector<std::string>{"-exv"}}) {
        Captured r = RunMainIn(FixtureDir(), args);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, "");
    }
}

TEST(ExtractVertices, MissingTablePrintsItsName)
{
    Captured r = RunMainIn(MakeTempDir(), {"-exv", "9", "A"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "can not open file 'lgrng9.mdl'\n");
}

TEST(ExtractVertices, RowLongerThanAnyBufferStaysOneRow)
{
    std::string dir = MakeTempDir();
    std::string longrow = "A    |E    |e    |     |" + std::string(7000, 'x') + "|G(m3)\n";
    // The stream is a temporary that closes at the end of the statement, so the table is
    // completely written before the run opens it. The three lines at the top and the Z row must
    // not appear in the output.
    std::ofstream(dir + "/lgrng3.mdl") << "m\n L \nP1   |\n" << longrow
                                        << "Z    |E    |e    |     |" << std::string(6000, 'y')
                                        << "|\n";
    Captured r = RunMainIn(dir, {"-exv", "3", "A", "E", "e"});
    EXPECT_EQ(r.out, longrow);
}

// ---- input directory ----------------------------------------------------------

void Touch(const std::string& path)
{
    std::ofstream(path) << "#\n";
}

TEST(LocateInputDirectory, LinksPathAndFailures)
{
    const std::string t = MakeTempDir();
    // A directory chain well past 127 characters.
    std::string deep = t;
    // Each level adds 35 characters, so six levels add 210 to the length of the temporary folder's
    // own path.
    for (int k = 0; k < 6; k++) {
        deep += "/directory_level_" + std::to_string(k) + "_with_a_long_name";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 200u);
    for (const char* d : {"/bin", "/links", "/empty", "/bin/sub"})
        ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
    // Plain files without execute permission are enough: the lookup is expected to accept an
    // existing file of the right name that is not a directory.
    Touch(t + "/bin/morvex");
    Touch(deep + "/morvex");
    ASSERT_EQ(symlink((t + "/bin/morvex").c_str(), (t + "/links/abs").c_str()), 0);
    ASSERT_EQ(symlink("../bin/morvex", (t + "/links/rel").c_str()), 0);
    ASSERT_EQ(symlink("rel", (t + "/links/chain").c_str()), 0);
    ASSERT_EQ(symlink((deep + "/morvex").c_str(), (t + "/links/deep").c_str()), 0);
    // The two links point at each other, so following them has no end. The lookup must give up and
    // report failure instead of running on.
    ASSERT_EQ(symlink("loop2", (t + "/links/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (t + "/links/loop2").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (t + "/links/dangling").c_str()), 0);

    // The two colons enclose an empty entry, placed before the folder that holds the program. It
    // must neither end the search nor match in the empty working folder.
    const std::string path_bin = "PATH=/nonexistent::" + t + "/bin";
    const std::string path_links = "PATH=" + t + "/links";
    const std::string path_none = "PATH=/nonexistent";
    const char* fail = "Fail locating mrvx.rc file\n";
    const char* nopath = "No PATH environment variable found.\n";
    std::string long_name(400, 'm');

    // The case built with t.substr(1) has lost only its leading slash. Joining an empty PATH entry
    // to it as "/" plus the name would give the real path and find the program, so the expected
    // failure shows that the entry is read as the current directory.
    const struct {
        std::string argv0;  // "<null>" passes no name at all
        std::string cwd;
        std::vector<std::string> env;
        // The result of the lookup, not an exit status: 1 means found and 0 means not found.
        int rc;
        std::string dir;
        std::string out;
    } cases[] = {
        {t + "/bin/morvex", "/", {path_none}, 1, t + "/bin/mdl/", ""},
        {"morvex", t + "/bin", {path_none}, 1, "./mdl/", ""},
        {"./morvex", t + "/bin", {path_none}, 1, "./mdl/", ""},
        {t + "/links/abs", "/", {path_none}, 1, t + "/bin/mdl/", ""},
        // A relative target counts from the link's directory, not the cwd.
        {t + "/links/rel", "/", {path_none}, 1, t + "/links/../bin/mdl/", ""},
        {t + "/links/chain", "/", {path_none}, 1, t + "/links/../bin/mdl/", ""},
        {t + "/links/deep", "/", {path_none}, 1, deep + "/mdl/", ""},
        {deep + "/morvex", "/", {path_none}, 1, deep + "/mdl/", ""},
        // Found through PATH; an empty PATH entry is the current directory.
        {"morvex", t + "/empty", {"HOME=/x", path_bin}, 1, t + "/bin/mdl/", ""},
        // An empty PATH entry is the current directory, never the root.
        {t.substr(1) + "/bin/morvex", t + "/empty", {"PATH=/nonexistent:"}, 0, "", fail},
        {"abs", t + "/empty", {path_links}, 1, t + "/bin/mdl/", ""},
        {"rel", t + "/empty", {path_links}, 1, t + "/links/../bin/mdl/", ""},
        {"morvex", t + "/empty", {"HOME=/x"}, 0, "", nopath},
        {"morvex", t + "/empty", {path_none}, 0, "", fail},
        {t + "/links/loop1", "/", {path_none}, 0, "", fail},
        {t + "/links/dangling", "/", {path_none}, 0, "", fail},
        // A directory is not the program, so an empty name finds nothing.
        {"", t + "/empty", {path_bin}, 0, "", fail},
        {"<null>", t + "/empty", {path_bin}, 0, "", fail},
        {long_name, t + "/empty", {path_bin}, 0, "", fail},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k++);
        ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        // A copy, because the cases are const and the envp array needs pointers to writable
        // characters. It lives until the end of the loop body, so the pointers stay valid during
        // the call.
        std::vector<std::string> env = c.env;
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string dir = "unchanged";
        testing::internal::CaptureStdout();
        const char* argv0 = c.argv0 == "<null>" ? nullptr : c.argv0.c_str();
        int rc = LocateInputDirectory(argv0, envp.data(), &dir);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(rc, c.rc);
        // The directory is compared only when it was found; a failed lookup is judged by its
        // result and its message.
        if (c.rc) {
            EXPECT_EQ(dir, c.dir);
        }
    }
    testing::internal::CaptureStdout();
    // With neither an environment nor a place for the result, the call must print the message and
    // return before it uses either pointer.
    EXPECT_EQ(LocateInputDirectory("nosuch", nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), nopath);
}

// ---- the program as a whole -----------------------------------------------------

const std::string kBanner = std::string(kMorvexBanner) + "\n";


struct ProcessResult {
    int status;  // exit status, or -signal
    std::string out;
};

// Runs the built program with exactly this argv and environment, and a
// limit on the size of the files it writes when fsize is given.
ProcessResult RunBinary(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& cwd, const char* program = MORVEX_BINARY,
                        rlim_t fsize = RLIM_INFINITY)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        // Both output streams share one pipe, so the tests see messages from either of them in a
        // single string.
        dup2(fds[1], 2);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // Uses _exit so that the forked copy of the test program does not run the parent's exit
        // handlers or flush its buffered output a second time. 126 marks a failed chdir and 127 a
        // failed execve.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        if (fsize != RLIM_INFINITY) {
            // The limit survives execve and so applies to the program under test. The hard limit
            // is lowered too, so an unprivileged program cannot raise it again.
            struct rlimit rl = {fsize, fsize};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<std::string> a = args, e = env;
        std::vector<char*> av, ev;
        for (auto& s : a)
            av.push_back(s.data());
        // With empty args this null is the only entry, so execve is called with an argument list
        // that holds no program name.
        av.push_back(nullptr);
        for (auto& s : e)
            ev.push_back(s.data());
        ev.push_back(nullptr);
        execve(program, av.data(), ev.data());
        _exit(127);
    }
    // The parent must give up its own write end. While it stayed open, read would not report end
    // of file and the loop below would wait for ever.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reads to the end before waitpid. A child that prints more than the pipe can hold would block
    // in its write while the parent waited for it to exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal becomes a negative number, for instance -11 for SIGSEGV on Linux, and so
    // cannot be mistaken for an exit status, which is never negative.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), out};
}

std::string BinaryDir()
{
    std::string b = MORVEX_BINARY;
    // Keeps the slash at the end. For a path without any slash rfind gives npos, npos + 1 wraps to
    // 0, and the result is empty.
    return b.substr(0, b.rfind('/') + 1);
}

TEST(Program, FindsItsInputDirectory)
{
    const std::string t = MakeTempDir();
    ASSERT_EQ(symlink(MORVEX_BINARY, (t + "/mv").c_str()), 0);
    ASSERT_EQ(mkdir((t + "/empty").c_str(), 0755), 0);
    std::ofstream(t + "/empty/model.mdl") << "model m.\n";
    const std::string want = "Input directory is '" + BinaryDir() + "mdl/'\n";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
    } cases[] = {
        {{MORVEX_BINARY, "-v", "model.mdl"}, {}},
        // Through a link named on the command line, and by bare name on PATH.
        {{t + "/mv", "-v", "model.mdl"}, {}},
        {{"mv", "-v", "model.mdl"}, {"PATH=/nonexistent:" + t}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // execve starts MORVEX_BINARY in each case, whatever args[0] says. Only the name that the
        // program sees changes, and from it the program has to find its own folder.
        ProcessResult r = RunBinary(c.args, c.env, t + "/empty");
        EXPECT_EQ(r.status, 0);
        // Compares the beginning only, since the text after the directory line depends on the run.
        // The expected folder is that of the real binary even when the name given is a link.
        EXPECT_EQ(r.out.substr(0, want.size()), want) << r.out;
        EXPECT_NE(r.out.find("MB of memory used.\n"), std::string::npos) << r.out;
    }
}

TEST(Program, NothingCrashesWhateverArgvHolds)
{
    const std::string t = MakeTempDir();
    // A run that cannot start, or cannot find its table, fails.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
        int status;
    } cases[] = {
        {{""}, {}, "No PATH environment variable found.\n", 1},
        {{std::string(5000, 'x')}, {"PATH=/nonexistent"}, "Fail locating mrvx.rc file\n", 1},
        {{"morvex-not-here", "-v"}, {"PATH=" + t}, "Fail locating mrvx.rc file\n", 1},
        {{MORVEX_BINARY, "-texLines"}, {},
         std::string("Warning: option -texLines needs a value.\n") + kBanner + "\n", 0},
        {{MORVEX_BINARY, "-exv", "1", "A"}, {}, "can not open file 'lgrng1.mdl'\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        ProcessResult r = RunBinary(c.args, c.env, t);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    // No argv at all.
    ProcessResult r = RunBinary({}, {}, t);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No PATH environment variable found.\n");
}

// A write past the file size limit fails like a full disk: the message
// names the file and the reason, the table it would replace is kept, no
// part file is left, and the exit status is 2.
TEST(Program, FileSizeLimitFailsTheWriteAndKeepsTheOldTable)
{
    const std::string t = MakeTempDir();
    std::ofstream(t + "/m.mdl") << "model tiny/1.\nparameter g = 0.5.\nscalar h/h:(higgs).\nlterm g*h**3.\n";
    std::ofstream(t + "/lgrng1.mdl") << "old table\n";
    // The 300 bytes are less than the new table needs. By default, going over RLIMIT_FSIZE kills a
    // process with SIGXFSZ, so status 2 and the message also show that the program got as far as
    // handling the failed write.
    ProcessResult r = RunBinary({MORVEX_BINARY, "m.mdl"}, {}, t, MORVEX_BINARY, 300);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("Can not write file 'lgrng1.mdl'.\nFile too large\n"), std::string::npos) << r.out;
    std::ifstream in(t + "/lgrng1.mdl");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "old table");
    DIR* d = opendir(t.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size test comes first because n.size() - 5 is unsigned and would wrap for a shorter
        // name. For "lgrng1.mdl.part", 15 characters long, the comparison starts at position 10.
        EXPECT_FALSE(n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) << n;
    }
    closedir(d);
}

// ---- output files ---------------------------------------------------------------

TEST(OutputFiles, PathsJoinWithOneSlash)
{
    const struct {
        const char* dir;
        const char* path;
    } cases[] = {
        {"", "lgrng1.mdl"},        {"out", "out/lgrng1.mdl"},  {"out/", "out/lgrng1.mdl"},
        {"out//", "out/lgrng1.mdl"}, {"a/b/", "a/b/lgrng1.mdl"}, {"/", "/lgrng1.mdl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        OutputDirectory = c.dir;
        EXPECT_EQ(OutputPath("lgrng1.mdl"), c.path);
    }
    // OutputDirectory is global; left at "/", it would send the tables of later runs in this
    // process to the root folder.
    OutputDirectory.clear();
}

TEST(OutputFiles, FoldersAreMadeWithTheirParents)
{
    const std::string t = MakeTempDir();
    std::ofstream(t + "/file") << "x";
    testing::internal::CaptureStdout();
    EXPECT_EQ(MakeDirectories(t + "/a/b/c/"), 1);
    // A folder that already exists counts as success, with or without a slash at the end of the
    // path.
    EXPECT_EQ(MakeDirectories(t + "/a/b/c"), 1) << "already there";
    EXPECT_EQ(out_fail_cnt, 0);
    // The folder cannot be made because its parent is a plain file. The message gives the whole
    // path that was asked for and then the system's reason.
    EXPECT_EQ(MakeDirectories(t + "/file/sub"), 0);
    EXPECT_EQ(MakeDirectories(t + "/file"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can not create directory '" + t + "/file/sub'.\nNot a directory\n"
              "Can not create directory '" + t + "/file'.\nNot a directory\n");
    struct stat st;
    ASSERT_EQ(stat((t + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Each of the two refused calls added one to the counter, and that alone is enough to turn the
    // run's exit status into 2.
    EXPECT_EQ(out_fail_cnt, 2);
    EXPECT_EQ(RunExitStatus(), 2);
}

// 2 when a file could not be written, else 1 after errors or faults.
TEST(OutputFiles, ExitStatusOfTheRun)
{
    EXPECT_EQ(RunExitStatus(), 0);
    ++fault_cnt;
    EXPECT_EQ(RunExitStatus(), 1);
    fault_cnt = 0;
    err_cnt = 3;
    EXPECT_EQ(RunExitStatus(), 1);
    // err_cnt is still 3 here, so the result 2 shows that a failed write takes precedence over
    // errors.
    ++out_fail_cnt;
    EXPECT_EQ(RunExitStatus(), 2);
    err_cnt = out_fail_cnt = 0;
}

// ---- run sequence in this process ---------------------------------------------------

std::string SourceMdl() { return std::string(MORVEX_SOURCE_DIR) + "/mdl/"; }

bool EndsWith(const std::string& s, const std::string& end)
{
    // The size test keeps the unsigned subtraction from wrapping when s is shorter than the
    // ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(MorvexMain, TerminalWithoutModelWritesNothing)
{
    Captured r = RunMainIn(MakeTempDir(), {"-InDir", SourceMdl()}, "");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "\n");
    EXPECT_EQ(fe_ErrorInfo, &ErrorInfo);
    EXPECT_EQ(ModelNumber, 0);
    // The statement table is built: quit is row 19.
    Term type = GetAtomProperty(NewAtom("quit", 0), PROP_TYPE);
    // The atom's type is a compound term named OPR_FUNCTION whose first argument is the row of the
    // statement. The number 19 has to follow if quit moves to another row.
    ASSERT_TRUE(is_compound(type));
    EXPECT_EQ(CompoundName(type), OPR_FUNCTION);
    EXPECT_EQ(IntegerValue(CompoundArg1(type)), 19);
}

// The run goes on; its status says that a file was missing.
TEST(MorvexMain, StartUpFileFoundNowhereOnlyPrintsItsMessage)
{
    Captured r = RunMainIn(MakeTempDir(), {"-InDir", "/nonexistent/", "-rc", "site"}, "");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, std::string("Error: file site not found\n") + kBanner + "\n");
    // The missing file makes the status 1 without being counted in err_cnt, so the two are checked
    // separately.
    EXPECT_EQ(err_cnt, 0);
}

TEST(MorvexMain, MicrOmegaWritesModelOne)
{
    Captured r = RunMainIn(MakeTempDir(), {"-InDir", SourceMdl(), "-mOmega"}, "model sm/3.\n");
    EXPECT_EQ(r.rc, 0);
    // The model statement asks for number 3, yet the run must end with 1 because of "-mOmega".
    EXPECT_EQ(ModelNumber, 1);
}

TEST(MorvexMain, SaveModeEndsBeforeTheReport)
{
    const std::string t = MakeTempDir();
    std::ofstream(t + "/m.mdl") << "model sm.\n";
    // The model is named "m" although the file is m.mdl: the extension may be left out, and the
    // report repeats the name as it was given.
    Captured r = RunMainIn(t, {"-InDir", SourceMdl(), "-v", "-save", "r.sav", "m"});
    EXPECT_EQ(r.out.find("Feynman rules will be saved in 'r.sav' file.\nFile m processed, "), 0u)
        << r.out;
    EXPECT_TRUE(EndsWith(r.out, " sec.\n\n")) << r.out;
    // "-v" would otherwise bring the memory report at the end; its absence shows that save mode
    // finished earlier.
    EXPECT_EQ(r.out.find("MB of memory"), std::string::npos);
}

TEST(MorvexMain, ErrorBannerThenTerminalAgain)
{
    const std::string t = MakeTempDir();
    std::ofstream(t + "/m.mdl") << "model sm.\n";
    // Set by hand to bring out the banner, as the model itself has no error in it. This works
    // because MorvexMain does not clear the counter when it starts.
    err_cnt = 2;
    Captured r = RunMainIn(t, {"-InDir", SourceMdl(), "-edbg", "m.mdl"}, "");
    EXPECT_EQ(r.out.find("File m.mdl processed, "), 0u) << r.out;
    EXPECT_TRUE(EndsWith(r.out,
                         " sec.\n\n!!!!!!!!!!!!! THERE WERE ERRORS DURING PROCESSING !!!!!!!!\n\n"))
        << r.out;
    EXPECT_EQ(ModelNumber, 5);
}

// ---- field widths -------------------------------------------------------------

TEST(ReportFieldWidths, OverflowsOnlyForCompHepTables)
{
    // The proposed width is one more than the longest line found: 51 symbols lead to 52, and in
    // the two messages below 601 lead to 602 and 86 to 87.
    const std::string cf = "Error: 'Common Factor' field longer than maximum of 50 symbols.\n"
                           "Use the statement 'option chepCFWidth=52.'\n";
    const std::string lp = "Error: 'Lorentz part' field longer than maximum of 600 symbols.\n"
                           "Use the statement 'option chepLPWidth=602.'\n";
    const std::string pd = "Error: 'Parameter expression' field longer than maximum of 85 symbols.\n"
                           "Use the statement 'option chepPDWidth=87.'\n";
    // A field exactly at its limit (50, 600 or 85) is no overflow. With TeX or FeynArts output
    // nothing is printed at all, not even the summary of verbose mode.
    const struct {
        int cf, lp, pd, tex, fa, verb;
        std::string out;
    } cases[] = {
        {50, 600, 85, 0, 0, 0, ""},
        {51, 600, 85, 0, 0, 0, cf},
        {51, 601, 86, 0, 0, 0, cf + lp + pd},
        {10, 601, 10, 0, 0, 0, lp},
        {51, 601, 86, 1, 0, 1, ""},
        {51, 601, 86, 0, 1, 1, ""},
        {51, 20, 30, 0, 0, 1,
         cf + "Longest Common factor line is 51 symbols (max 50)\n"
              "Longest Lorentz part  line is 20 symbols (max 600)\n"
              "Longest Parameter dep line is 30 symbols (max 85)\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        longest_cfline = c.cf;
        longest_lpline = c.lp;
        longest_pdline = c.pd;
        TexOutput = c.tex;
        FAOutput = c.fa;
        VerbMode = c.verb;
        int errors = err_cnt;
        testing::internal::CaptureStdout();
        ReportFieldWidths();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        // The messages begin with "Error:" but must not raise the error count, which would change
        // the exit status of the run.
        EXPECT_EQ(err_cnt, errors);
    }
}

// ---- signals and quit ---------------------------------------------------------

TEST(Signals, Usr1PrintsTheStateAndTheRunGoesOn)
{
    InitAtoms();
    InstallSignalHandlers();
    RegisterLine("MAIN: writing lagrangian.");
    RegisterLine("WLF: Sorting lagrangian.");
    for (int k = 0; k < 2; k++) {  // the handler stays installed
        testing::internal::CaptureStdout();
        // raise returns only after the handler has run, so its text is complete when the capture
        // ends.
        std::raise(SIGUSR1);
        std::string out = testing::internal::GetCapturedStdout();
        // The last check takes the final three characters; with fewer than three, out.size() - 3
        // would wrap and substr would throw.
        ASSERT_GT(out.size(), 2u);
        const std::string head = "\nCurrent state:\nMAIN: writing lagrangian.\nWLF: Sorting lagrangian.\n";
        EXPECT_EQ(out.substr(0, head.size()), head);
        EXPECT_NE(out.find(" atoms, "), std::string::npos);
        EXPECT_NE(out.find(" lists ("), std::string::npos);
        EXPECT_EQ(out.substr(out.size() - 3), ")\n\n") << out;
    }
}

// Standard output goes to stderr, where the death test can read it.
void StdoutToStderr()
{
    // Text already buffered for standard output goes to its old destination first. Flushed after
    // dup2, it would turn up in the text that the death test matches.
    std::fflush(stdout);
    dup2(2, 1);
}

TEST(SignalsDeathTest, InterruptAndSegvEndTheRun)
{
    // In this style the child starts the test program again and runs the test body up to the
    // statement under test, so the preparation before EXPECT_EXIT is done there once more.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InitAtoms();
    // The status is 128 plus 2, the number of SIGINT. The pattern is tied to both ends of the
    // text, so any further output from the child fails the test.
    EXPECT_EXIT(
        {
            StdoutToStderr();
            InstallSignalHandlers();
            RegisterLine("ProcTerm: File m.mdl, line 3: lterm statement.");
            std::raise(SIGINT);
        },
        testing::ExitedWithCode(130),
        "^\nInterrupt signal received, exiting...\nProcTerm: File m.mdl, line 3: lterm statement.\n"
        "[0-9]+ atoms, [0-9]+ terms \\([0-9]+ blocks\\), [0-9]+ lists \\([0-9]+ blocks\\)\n$");
    // The handler reports the fault and then aborts, so the process must die of SIGABRT and not of
    // the SIGSEGV that was raised.
    EXPECT_EXIT(
        {
            StdoutToStderr();
            InstallSignalHandlers();
            RegisterLine("ReduceLagr: cutting empty vertices.");
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGABRT),
        "^Internal error \\(segmentation violation\\), aborted...\n"
        "ReduceLagr: cutting empty vertices.\n.*Lists: ");
}

// A run ended by a signal removes the files it was writing and ends with
// 128 + the signal's number, as shells report it.
TEST(SignalsDeathTest, PartFilesGoWhenASignalEndsTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InitAtoms();
    const struct {
        int sig;
        // 128 plus the signal's number: 2 for SIGINT gives 130, 15 for SIGTERM gives 143 and 1 for
        // SIGHUP gives 129.
        int status;
        const char* out;
    } cases[] = {
        {SIGINT, 130, "^\nInterrupt signal received, exiting...\n"},
        {SIGTERM, 143, "^\nTermination signal received, exiting...\n"},
        {SIGHUP, 129, "^\nTermination signal received, exiting...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        // The death test's child runs the test body anew: the name must
        // come out the same there.
        const std::string part = "/tmp/morvex-signal-" + std::to_string(getuid()) + "-" +
                                 std::to_string(c.sig) + ".mdl.part";
        std::ofstream(part) << "half a table";
        EXPECT_EXIT(
            {
                StdoutToStderr();
                InstallSignalHandlers();
                RegisterPartFile(part.c_str());
                std::raise(c.sig);
            },
            testing::ExitedWithCode(c.status), c.out);
        struct stat st;
        // stat must fail, which shows that the handler removed the file registered with
        // RegisterPartFile before the child ended.
        EXPECT_NE(stat(part.c_str(), &st), 0) << "the part file is left";
    }
}

// Far past any stack limit; each frame keeps a buffer the compiler cannot drop.
volatile int overflow_limit = 1 << 30;

// Uses at least 512 bytes of stack per call, so reaching the limit of 2^30 calls would take over
// 512 GiB and the stack runs out long before. Inlining could merge frames, hence noinline.
[[gnu::noinline]] int OverflowStack(int n)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(n);
    if (n >= overflow_limit) return frame[0];
    // The addition after the call keeps it from being a tail call, which the compiler could turn
    // into a loop that uses no more stack.
    return OverflowStack(n + 1) + frame[0];
}

// StackOverflowIsReported: the handler ran on the exhausted stack and the
// process died of a second fault without a word.
TEST(SignalsDeathTest, StackOverflowIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InitAtoms();
    // The fault is real here and not raised by hand. The kernel cannot place a handler's frame on
    // the exhausted stack, so the report can appear only if the handler runs on a stack of its
    // own.
    EXPECT_EXIT(
        {
            StdoutToStderr();
            InstallSignalHandlers();
            RegisterLine("ProcTerm: File deep.mdl, line 7: lterm statement.");
            OverflowStack(0);
        },
        testing::KilledBySignal(SIGABRT),
        "^Internal error \\(segmentation violation\\), aborted...\n"
        "ProcTerm: File deep.mdl, line 7: lterm statement.\n.*Terms: .*Lists: ");
}

// quit ends at once with the status of the run so far.
TEST(QuitDeathTest, EndsAtOnceWithTheRunsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InitAtoms();
    // The pattern "^$" allows no output at all: quit without an argument ends silently.
    EXPECT_EXIT(
        {
            StdoutToStderr();
            ProcessQuit(OPR_DOELSE, 0);
        },
        testing::ExitedWithCode(0), "^$");
    // Given a compound term with an argument, quit prints the memory statistics before it ends,
    // still with status 0.
    EXPECT_EXIT(
        {
            StdoutToStderr();
            ProcessQuit(MakeCompound1(NewAtom("quit", 0), NewAtom("x", 0)), 0);
        },
        testing::ExitedWithCode(0), "Lists: [0-9]+ blocks use");
    EXPECT_EXIT(
        {
            StdoutToStderr();
            err_cnt = 1;
            ProcessQuit(OPR_DOELSE, 0);
        },
        testing::ExitedWithCode(1), "^$");
}

}  // namespace
