/*
 * Checks error and warning reports, the activity stack and the small helpers for terms and lists.
 * Terms are built by hand, passed to a helper and compared as text through Show, so a wrong shape
 * is seen directly in the failure message. Where a helper takes over its argument, the live cell
 * counts before and after the call tell what it gave back. The error count, the activity stack,
 * the open inputs and the cell pools are state of the whole process, so a case has to close the
 * inputs it opens and to measure the pools as differences.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "frontend/frontend.h"

namespace {

// Prefix form of a term, independent of the term writer's operator syntax:
// f(a,b) for compounds, [a,b] for lists, numbers for integers, _ for 0.
std::string Show(Term t)
{
    // Zero stands for the empty list as well as for a missing term; both show as _. The list loop
    // below relies on the same value to end.
    if (t == 0)
        return "_";
    if (is_integer(t))
        return std::to_string(IntegerValue(t));
    if (is_atom(t))
        return AtomValue(t);
    if (is_compound(t)) {
        std::string s = std::string(AtomValue(CompoundName(t))) + "(";
        // Arguments are numbered from 1, so the last index equals the arity.
        for (int i = 1; i <= CompoundArity(t); i++)
            s += (i > 1 ? "," : "") + Show(CompoundArgN(t, i));
        return s + ")";
    }
    if (is_list(t)) {
        std::string s = "[";
        // p starts as t itself, so p != t is false just for the first cell, which gets no comma in
        // front.
        for (Term p = t; p != 0; p = ListTail(p))
            s += (p != t ? "," : "") + Show(ListFirst(p));
        return s + "]";
    }
    // A term of another kind gives text that matches no expectation, instead of being taken apart
    // by the wrong accessor.
    return "?";
}

Term A(const char* name) { return NewAtom(name, 0); }

// Cells handed out less cells given back. The absolute number depends on what ran before, so
// compare two readings.
int LiveCompounds() { return COMPO_tall - COMPO_tfree; }
int LiveCells() { return LISTS_allocs - LISTS_free; }

// f is a plain function pointer: DumpRegistered fits directly, and so does a lambda without
// captures. A captured prefix must go through a std::string outside, as in the file case below.
std::string Captured(void (*f)())
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Standard output goes to stderr, where the death test can read it.
void StdoutToStderr()
{
    // Text still in the buffer would otherwise come out at the new target once the descriptor is
    // replaced.
    std::fflush(stdout);
    dup2(2, 1);
}

// ---- error and warning reports ------------------------------------------------

TEST(ErrorInfo, ElevenErrorsAtTheTerminalHaveNoPrefix)
{
    InitAtoms();
    // A null name opens the terminal as input.
    ASSERT_EQ(SetInputFile(nullptr), 1);
    ASSERT_TRUE(IsTermInput());
    EXPECT_EQ(err_cnt, 0);
    testing::internal::CaptureStdout();
    // Eleven is the largest number of errors that still returns; the death test below takes the
    // twelfth.
    for (int k = 0; k < 11; k++) {
        ErrorInfo(700 + k);
        std::printf("e%d\n", k);
    }
    WarningInfo(1);
    std::printf("w\n");
    std::string out = testing::internal::GetCapturedStdout();
    std::string want;
    for (int k = 0; k < 11; k++)
        want += "Error: e" + std::to_string(k) + "\n";
    EXPECT_EQ(out, want + "Warning: w\n");
    EXPECT_EQ(err_cnt, 11);  // warnings are not counted
    CloseInputFile();
}

TEST(ErrorInfoDeathTest, TwelfthErrorEndsTheRunWithStatusOne)
{
    // The threadsafe style starts the test binary afresh for the child, so the child does not
    // inherit the state left by earlier cases.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InitAtoms();
    EXPECT_EXIT(
        {
            StdoutToStderr();
            SetInputFile(nullptr);
            for (int k = 0; k < 12; k++) {
                // Calls 0 to 10 return and are followed by their text, which makes the eleven
                // repeats in the pattern. The call with k = 11 prints the closing message without
                // an "Error: " prefix and exits before its own text.
                ErrorInfo(k);
                std::printf("text %d|", k);
            }
            std::printf("not reached");
            std::exit(5);
        },
        testing::ExitedWithCode(1),
        "^(Error: text [0-9]+\\|){11}more errors follow, exiting...\n$");
}

TEST(ErrorInfo, FileInputGetsNameAndLine)
{
    InitAtoms();
    char path[] = "/tmp/morvex-diag-XXXXXX";
    // mkstemp creates the file and fills in its name. The descriptor is not needed, because the
    // text is written through a stream opened by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "a.\n\nb.\n";
    // With no input open the report is the terminal's.
    EXPECT_EQ(Captured([] { ErrorInfo(4); }), "Error: ");
    ASSERT_EQ(SetInputFile(path), 1);
    ReadAtomic();
    ReadAtomic();
    ReadAtomic();  // b, on the third line
    const std::string prefix = "File \"" + std::string(path) + "\", line 3: ";
    EXPECT_EQ(Captured([] { ErrorInfo(1); }), prefix + "Error: ");
    EXPECT_EQ(Captured([] { WarningInfo(2); }), prefix + "Warning: ");
    // The error reported before the file was opened and the one inside it count; the warning does
    // not, and the terminal error comes later.
    EXPECT_EQ(err_cnt, 2);

    // An included terminal hides the prefix; closing it restores the file's.
    ASSERT_EQ(SetInputFile(nullptr), 1);
    EXPECT_EQ(Captured([] { ErrorInfo(3); }), "Error: ");
    CloseInputFile();
    EXPECT_EQ(Captured([] { PrintInputPrefix(); }), prefix);
    CloseInputFile();
    unlink(path);
}

// ---- activity stack ----------------------------------------------------------

TEST(ActivityStack, DumpsOldestFirstAndStopsAtTheTop)
{
    EXPECT_EQ(Captured(DumpRegistered), "");
    // An extra unregistration must not take rllen below zero, or the next registration would write
    // in front of the array.
    UnregisterLine();  // on an empty stack: nothing
    EXPECT_EQ(rllen, 0);

    RegisterLine("MAIN: writing lagrangian.");
    RegisterLine("WLF: Sorting lagrangian.");
    RegisterLine("ReduceLagr: cutting empty vertices.");
    EXPECT_EQ(Captured(DumpRegistered),
              "MAIN: writing lagrangian.\nWLF: Sorting lagrangian.\n"
              "ReduceLagr: cutting empty vertices.\n");
    UnregisterLine();
    UnregisterLine();
    EXPECT_EQ(Captured(DumpRegistered), "MAIN: writing lagrangian.\n");
    UnregisterLine();

    // Registrations past the 599th land above the top without being
    // counted; the next unregistration drops the 599th line.
    std::vector<std::string> texts;
    for (int k = 0; k < 605; k++)
        texts.push_back("line " + std::to_string(k));
    // The texts have to be complete before the first pointer is taken, since growing the vector
    // would move the strings.
    for (auto& s : texts)
        RegisterLine(s.c_str());
    EXPECT_EQ(rllen, 599);
    EXPECT_STREQ(rllist[598], "line 598");
    EXPECT_STREQ(rllist[599], "line 604");
    UnregisterLine();
    EXPECT_EQ(rllen, 598);
    std::string out = Captured(DumpRegistered);
    // The first two lines take 14 characters and the last one 9, newlines included.
    EXPECT_EQ(out.substr(0, 14), "line 0\nline 1\n");
    EXPECT_EQ(out.substr(out.size() - 9), "line 597\n");
}

// ---- operator chains -------------------------------------------------------------

TEST(Utilities, Oper1ToListFollowsTheFirstArgument)
{
    InitAtoms();
    Term a = A("a"), b = A("b"), c = A("c");
    const struct {
        Term t;
        Term op;
        const char* want;
    } cases[] = {
        {MakeCompound2(OPR_PLUS, MakeCompound2(OPR_PLUS, a, b), c), OPR_PLUS, "[c,b,a]"},
        {MakeCompound2(OPR_PLUS, a, MakeCompound2(OPR_PLUS, b, c)), OPR_PLUS, "[+(b,c),a]"},
        {MakeCompound2(OPR_MLT, MakeCompound2(OPR_PLUS, a, b), c), OPR_PLUS, "[*(+(a,b),c)]"},
        // A unary minus is not a link of a binary chain.
        {MakeCompound2(OPR_MINUS, MakeCompound1(OPR_MINUS, a), b), OPR_MINUS, "[b,-(a)]"},
        {a, OPR_PLUS, "[a]"},
        {0, OPR_PLUS, "[_]"},
        {NewInteger(4), OPR_COMMA, "[4]"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.want);
        int compounds = LiveCompounds();
        int links = 0;
        // Counts the links as the helper should follow them: down the first argument, with the
        // same name and two arguments. For (a+b)+c that is 2, for a+(b+c) it is 1, because the
        // right operand stays whole.
        for (Term t = k.t; is_compound(t) && CompoundName(t) == k.op && CompoundArity(t) == 2;
             t = CompoundArg1(t))
            links++;
        Term l = Oper1ToList(k.t, k.op);
        EXPECT_EQ(Show(l), k.want);
        EXPECT_EQ(LiveCompounds(), compounds - links);  // the chain's own cells are freed
        FreeList(l);
    }
}

// The folds start at the tail of the list: [a,b,c] becomes (c+b)+a. An empty sum is 0 and an empty
// product 1, while one element comes back without an operator around it.
TEST(Utilities, SumsProductsAndCarets)
{
    InitAtoms();
    Term a = A("a"), b = A("b"), c = A("c"), t = A("t");
    const struct {
        Term (*f)(Term);
        Term l;
        const char* want;
    } folds[] = {
        {l2plus, MakeList3(a, b, c), "+(+(c,b),a)"},
        {l2plus, MakeList2(a, b), "+(b,a)"},
        {l2plus, MakeList1(a), "a"},
        {l2plus, 0, "0"},
        {l2mult, MakeList3(a, b, c), "*(*(c,b),a)"},
        {l2mult, MakeList1(b), "b"},
        {l2mult, 0, "1"},
    };
    for (const auto& k : folds) {
        SCOPED_TRACE(k.want);
        // The list was built before this point and is consumed by the call, so its length is taken
        // off the expected count beforehand.
        int cells = LiveCells() - ListLength(k.l);
        Term r = k.f(k.l);
        EXPECT_EQ(Show(r), k.want);
        EXPECT_EQ(LiveCells(), cells);  // the list's cells are given back
        FreeAtomic(r);
    }

    const struct {
        Term l;
        const char* want;
    } carets[] = {
        {0, "t"},
        {MakeList1(a), "^(t,a)"},
        {MakeList3(a, b, c), "^(t,^(a,^(b,c)))"},
    };
    for (const auto& k : carets) {
        SCOPED_TRACE(k.want);
        // As above, the index list is consumed. The caret chain nests to the right, so its order
        // is that of the list.
        int cells = LiveCells() - ListLength(k.l);
        Term r = il_to_caret(t, k.l);
        EXPECT_EQ(Show(r), k.want);
        EXPECT_EQ(LiveCells(), cells);
    }
}

TEST(Utilities, XorListTogglesByIdentity)
{
    InitAtoms();
    Term a = A("a"), b = A("b"), c = A("c");
    const struct {
        Term l;
        Term x;
        const char* want;
    } cases[] = {
        {MakeList2(a, b), a, "[b]"},
        {MakeList2(a, b), b, "[a]"},
        {MakeList2(a, b), c, "[a,b,c]"},
        {MakeList1(a), a, "_"},
        {0, a, "[a]"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.want);
        Term l = XorList(k.l, k.x);
        EXPECT_EQ(Show(l), k.want);
        FreeList(l);
    }

    // A compound member leaves with its cells; an equal copy is another word.
    Term f = MakeCompound1(A("f"), a);
    Term l = MakeList1(f);
    // The copy shows the same text but is a different word, so toggling it adds a second member
    // instead of removing f.
    Term copy = CopyTerm(f);
    l = XorList(l, copy);
    EXPECT_EQ(Show(l), "[f(a),f(a)]");
    int compounds = LiveCompounds();
    l = XorList(l, f);
    EXPECT_EQ(Show(l), "[f(a)]");
    // The texts of f and its copy are equal, so the word itself has to be compared to tell which
    // one stayed.
    EXPECT_EQ(ListFirst(l), copy);
    EXPECT_EQ(LiveCompounds(), compounds - 1);
    FreeList(l);
}

// Comparison is by word, so an integer can be replaced too: with 3 as the word to find, f(3,4)
// becomes f(x,4).
TEST(Utilities, ReplAtomReplacesEveryWordBelowTheTop)
{
    InitAtoms();
    Term a = A("a"), b = A("b"), c = A("c"), x = A("x"), f = A("f"), g = A("g");
    const struct {
        Term t;
        Term from;
        const char* want;
    } cases[] = {
        {MakeCompound3(f, a, MakeCompound2(g, a, b), MakeList2(a, c)), a, "f(x,g(x,b),[x,c])"},
        {MakeList2(MakeCompound1(g, MakeList1(a)), a), a, "[g([x]),x]"},
        {MakeCompound2(f, b, c), a, "f(b,c)"},
        // The top term itself and functor names are never replaced.
        {a, a, "a"},
        {MakeCompound1(a, b), a, "a(b)"},
        {MakeCompound2(f, NewInteger(3), NewInteger(4)), NewInteger(3), "f(x,4)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.want);
        EXPECT_EQ(Show(ReplAtom(k.t, k.from, x)), k.want);
    }
}

// A zero operand gives 1, not the other operand, and signs are dropped. The smallest int is
// written as -2147483647 - 1 because 2147483648 does not fit an int.
TEST(Utilities, GcfTable)
{
    const struct {
        int a, b, want;
    } cases[] = {
        {0, 5, 1}, {5, 0, 1}, {0, 0, 1}, {-12, 18, 6}, {12, -18, 6}, {-4, -6, 2},
        {7, 7, 7}, {1, 1000000000, 1}, {1073741824, 6, 2}, {-2147483647 - 1, 4, 4},
    };
    for (auto [a, b, want] : cases) {
        SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
        EXPECT_EQ(gcf(a, b), want);
    }
}

TEST(Utilities, WriteBlankAndWriteVertex)
{
    for (int n : {-3, 0, 1, 7}) {
        char* buf = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&buf, &size);
        WriteBlank(f, n);
        // The buffer and its size are final once the stream is closed, and the buffer then belongs
        // to the caller, who frees it.
        std::fclose(f);
        EXPECT_EQ(std::string(buf, size), std::string(n > 0 ? n : 0, ' '));
        std::free(buf);
    }

    InitAtoms();
    Term p = A("prt");
    // The name to be printed is the first argument; the second does not show in the expected text.
    auto leg = [p](const char* name) { return MakeCompound2(p, A(name), NewInteger(1)); };
    const struct {
        Term l;
        const char* want;
    } cases[] = {
        {0, "()"},
        {MakeList1(leg("A")), "(A)"},
        {MakeList3(leg("A"), leg("e"), leg("E")), "(A, e, E)"},
    };
    for (const auto& k : cases) {
        testing::internal::CaptureStdout();
        WriteVertex(k.l);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.want);
    }
}

// Functor names, integers and the outer statement name are left out. In the first case the walk
// meets a, b, c, h, and putting each new atom in front gives [h,c,b,a].
TEST(Utilities, AtomsInTermCollectsEachAtomOnceNewestFirst)
{
    InitAtoms();
    Term s = A("AtomsInTerm");
    Term a = A("a"), b = A("b"), c = A("c"), h = A("h"), f = A("f"), g = A("g");
    const struct {
        // Kept as a builder so that the term is made after the counts are read; consumed, it
        // leaves the compound count where it was.
        std::function<Term()> build;
        const char* want;
    } cases[] = {
        {[&] {
             return MakeCompound1(
                 s, MakeCompound3(f, a, MakeCompound2(g, b, a), MakeList3(c, NewInteger(1), h)));
         },
         "[h,c,b,a]"},
        {[&] { return MakeCompound1(s, MakeCompound2(OPR_PLUS, a, a)); }, "[a]"},
        {[&] { return MakeCompound1(s, NewInteger(2)); }, "_"},
        {[&] { return s; }, "_"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.want);
        int compounds = LiveCompounds();
        int cells = LiveCells();
        Term l = AtomsInTerm(k.build(), 0);
        EXPECT_EQ(Show(l), k.want);
        // The statement term is consumed; only the result's cells stay.
        EXPECT_EQ(LiveCompounds(), compounds);
        EXPECT_EQ(LiveCells(), cells + ListLength(l));
        FreeList(l);
    }
}

}  // namespace
