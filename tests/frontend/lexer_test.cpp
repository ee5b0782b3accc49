#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Atoms by name, numbers tagged so that the atom "1" and the integer 1
// differ.
std::string describe(Term t)
{
    char buf[64];
    if (is_integer(t)) {
        std::snprintf(buf, sizeof buf, "i:%d", IntegerValue(t));
        return buf;
    }
    if (is_float(t)) {
        std::snprintf(buf, sizeof buf, "f:%g", FloatValue(t));
        return buf;
    }
    if (is_atom(t))
        return AtomValue(t);
    return "?";
}

std::vector<std::string> drain()
{
    std::vector<std::string> out;
    for (Term t = ReadAtomic(); t != 0; t = ReadAtomic())
        out.push_back(describe(t));
    return out;
}

std::vector<std::string> tokens_of(const std::string& line)
{
    EXPECT_EQ(SetInputFileM(line.c_str()), 1);
    auto out = drain();
    CloseInputFile();
    return out;
}

class Lexer : public testing::Test {
protected:
    void SetUp() override
    {
        InitAtoms();
        char tmpl[] = "/tmp/morvex-lexer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        while (*CurrentInputFile())
            CloseInputFile();
        for (auto& f : files_)
            std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }
    static void capture()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    static std::string captured() { return testing::internal::GetCapturedStdout(); }

    std::string dir_;
    std::vector<std::string> files_;
};

using V = std::vector<std::string>;

TEST_F(Lexer, TokenStreams)
{
    const struct {
        const char* line;
        V tokens;
    } cases[] = {
        {"a=-1.", {"a", "=", "-", "i:1", "."}},
        {"a==b", {"a", "==", "b"}},
        {"x<=y p->q a!=b", {"x", "<=", "y", "p", "->", "q", "a", "!=", "b"}},
        // "=" only continues with "=": =+ is two symbols, += is one.
        {"=+ += =< ===", {"=", "+", "+=", "=", "<", "==="}},
        {"f(a,b);[c]{d}`", {"f", "(", "a", ",", "b", ")", ";", "[", "c", "]", "{", "d", "}", "`"}},
        {"a.b", {"a", ".", "b"}},
        {"~e _x1 a~b_2", {"~e", "_x1", "a~b_2"}},
        // Symbols are runs of punctuation; _ and ~ only start names.
        {"x*_y $_", {"x", "*_", "y", "$_"}},
        {"\xC3\xA9x", {"???", "???", "x"}},
        {"a\tb\x01\x7f\r\v\f c", {"a", "b", "c"}},
        // Numbers: a sign is never part of them.
        {"1.5e-3 1.5E+3 2e5 2e-5", {"f:0.0015", "f:1500", "f:200000", "f:2e-05"}},
        {"2e+5", {"i:2", "e", "+", "i:5"}},
        {"1.5e 1.5ex 2e-+3 2e-", {"f:1.5", "f:1.5", "x", "f:0.002", "f:2"}},
        {"2. 2.x 0.25 007 12ab", {"i:2", ".", "i:2", ".", "x", "f:0.25", "i:7", "i:12", "ab"}},
        {"1e400 1e-400", {"f:inf", "f:0"}},
        // Quoted names.
        {"'it\\'s' ''", {"it's", ""}},
        {"\"a\\\\b\" 'a\"b' \"x'y\"", {"a\\b", "a\"b", "x'y"}},
        {"'a b'", {"a b"}},
        // Comments.
        {"a % comment (", {"a"}},
        {"a%b", {"a"}},
        {"a /* x */ b", {"a", "b"}},
        {"a /*/ b */ c", {"a", "c"}},
        {"a /* '*/' \"*/\" */ b", {"a", "b"}},
        // After a symbol character, % and /* belong to the symbol.
        {"a+%b a+/*b", {"a", "+%", "b", "a", "+/*", "b"}},
        {"*/ x", {"*/", "x"}},
        {"", {}},
        {"   % only a comment", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(tokens_of(c.line), c.tokens);
    }
}

TEST_F(Lexer, IntegerLiteralsOutOfRange)
{
    EXPECT_EQ(tokens_of("1073741823"), V{"i:1073741823"});
    // 32-bit wrap-around must not bring a huge literal back into range.
    for (const char* big : {"1073741824", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(big);
        capture();
        V toks = tokens_of(big);
        EXPECT_EQ(captured(), "Internal error (integer out of range).\n");
        EXPECT_EQ(toks, V{"i:0"});
    }
}

TEST_F(Lexer, UnbalancedQuote)
{
    capture();
    V toks = tokens_of("x = 'abc def");
    EXPECT_EQ(captured(), "File \"(memory)\", line 1: Error:  unbalanced ' \n");
    EXPECT_EQ(toks, (V{"x", "=", "abc def"}));

    std::string path = file("q.mdl", "a.\nb = \"open\\\"\nc.\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    capture();
    V all = drain();
    EXPECT_EQ(captured(), "File \"" + path + "\", line 2: Error:  unbalanced \" \n");
    EXPECT_EQ(all, (V{"a", ".", "b", "=", "open\"", "c", "."}));
}

TEST_F(Lexer, CommentsAcrossLines)
{
    std::string path = file("c.mdl",
                            "a /* one\n"
                            " two */ b\n"
                            "c /* x\n"
                            "\n"
                            "y */\n"
                            "d\n"
                            // A quote inside a comment runs to the end of its line,
                            // so this comment ends only on the next line.
                            "/* it's */ e\n"
                            "f */ g\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    EXPECT_EQ(drain(), (V{"a", "b", "c", "d", "g"}));
}

TEST_F(Lexer, NulBytesAreBlanks)
{
    std::string path = file("nul.mdl", std::string("a\0b '\0c'\n", 9));
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    EXPECT_EQ(drain(), (V{"a", "b", "c"}));
}

TEST_F(Lexer, EndOfFileInsideComment)
{
    std::string path = file("open.mdl", "a /* open\nmore\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    EXPECT_EQ(describe(ReadAtomic()), "a");
    capture();
    EXPECT_EQ(ReadAtomic(), 0);
    EXPECT_EQ(ReadAtomic(), 0);  // reported once; the input stays ended
    EXPECT_EQ(captured(), "File \"" + path + "\", line 3: Error:  end of file \"" + path +
                              "\" within comment /*...*/ \n");
}

TEST_F(Lexer, LineNumbers)
{
    // "#!" lines are dropped and not counted; the end counts one more line.
    std::string path = file("n.mdl", "#!/usr/bin/env morvex\nx\n\n#!junk\ny");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    EXPECT_EQ(describe(ReadAtomic()), "x");
    EXPECT_EQ(CurrentInputLine(), 1);
    EXPECT_EQ(describe(ReadAtomic()), "y");
    EXPECT_EQ(CurrentInputLine(), 3);
    EXPECT_EQ(ReadAtomic(), 0);
    EXPECT_EQ(CurrentInputLine(), 4);
    EXPECT_EQ(ReadAtomic(), 0);
    EXPECT_EQ(CurrentInputLine(), 4);
}

TEST_F(Lexer, LongLines)
{
    // A line longer than 10239 bytes is read in two pieces, each a line.
    std::string longname(12000, 'a');
    std::string wide(10000, 'b');
    std::string path = file("long.mdl", longname + "\n" + wide + " c\nd\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    EXPECT_EQ(describe(ReadAtomic()), std::string(10239, 'a'));
    EXPECT_EQ(CurrentInputLine(), 1);
    EXPECT_EQ(describe(ReadAtomic()), std::string(12000 - 10239, 'a'));
    EXPECT_EQ(CurrentInputLine(), 2);
    EXPECT_EQ(describe(ReadAtomic()), wide);
    EXPECT_EQ(describe(ReadAtomic()), "c");
    EXPECT_EQ(describe(ReadAtomic()), "d");
    EXPECT_EQ(CurrentInputLine(), 4);

    // More tokens on one line than the nominal 5024-token queue.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "a,";
    V toks = tokens_of(many);
    ASSERT_EQ(toks.size(), 10000u);
    EXPECT_EQ(toks[9998], "a");
    EXPECT_EQ(toks[9999], ",");

    // In-memory text keeps at most 10239 bytes.
    EXPECT_EQ(tokens_of(std::string(20000, 'z')), V{std::string(10239, 'z')});
}

TEST_F(Lexer, PushBackAndSkip)
{
    std::string path = file("p.mdl", "a b c\nd\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    Term a = ReadAtomic();
    UnreadAtomic(a);
    EXPECT_EQ(ReadAtomic(), a);
    UnreadAtomic(NewAtom("x", 0));
    EXPECT_EQ(describe(ReadAtomic()), "x");
    EXPECT_EQ(describe(ReadAtomic()), "b");
    // Dropping the line also drops the pushed-back token.
    UnreadAtomic(a);
    SkipInputLine();
    Term d = ReadAtomic();
    EXPECT_EQ(describe(d), "d");
    // A pushed-back token comes back even after the queue ran dry.
    UnreadAtomic(d);
    EXPECT_EQ(ReadAtomic(), d);
    EXPECT_EQ(ReadAtomic(), 0);
}

// Unread float tokens were leaked on every dropped line and closed input,
// until the float store ran out.
TEST_F(Lexer, DroppedFloatTokensAreFreed)
{
    int live = f_dtf - f_ftd;
    ASSERT_EQ(SetInputFileM("1.5 2.5 3.5"), 1);
    Term first = ReadAtomic();
    SkipInputLine();
    EXPECT_EQ(f_dtf - f_ftd, live + 1);  // the token handed out is the caller's
    FreeAtomic(first);
    CloseInputFile();
    ASSERT_EQ(SetInputFileM("4.5 5.5"), 1);
    ReadAtomic();
    UnreadAtomic(NewFloat(9.5));  // a pushed-back token may still be the caller's
    CloseInputFile();
    EXPECT_EQ(f_dtf - f_ftd, live + 2);
}

TEST_F(Lexer, InputStack)
{
    std::string outer = file("outer.mdl", "a\nb\n");
    std::string inner = file("inner.mdl", "x\ny\n");
    ASSERT_EQ(SetInputFile(outer.c_str()), 1);
    EXPECT_EQ(describe(ReadAtomic()), "a");
    EXPECT_EQ(SetInputFile((dir_ + "/missing.mdl").c_str()), 0);
    EXPECT_STREQ(CurrentInputFile(), outer.c_str());

    ASSERT_EQ(SetInputFile(inner.c_str()), 1);
    EXPECT_EQ(drain(), (V{"x", "y"}));
    EXPECT_EQ(CurrentInputLine(), 3);
    CloseInputFile();
    // The outer file goes on with its own numbering.
    EXPECT_STREQ(CurrentInputFile(), outer.c_str());
    EXPECT_EQ(CurrentInputLine(), 1);
    EXPECT_EQ(describe(ReadAtomic()), "b");
    EXPECT_EQ(CurrentInputLine(), 2);

    // 16 inputs at most: the outer file and 15 more.
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(SetInputFileM("m"), 1) << i;
    EXPECT_EQ(SetInputFileM("m"), 0);
    EXPECT_EQ(SetInputFile(inner.c_str()), 0);
    EXPECT_STREQ(CurrentInputFile(), "(memory)");
    for (int i = 0; i < 15; ++i)
        CloseInputFile();
    EXPECT_STREQ(CurrentInputFile(), outer.c_str());
    CloseInputFile();
    EXPECT_STREQ(CurrentInputFile(), "");
    EXPECT_EQ(CurrentInputLine(), 0);
}

TEST_F(Lexer, ReportPrefix)
{
    capture();
    fe_ErrorInfo(0);  // no input open: no prefix
    ASSERT_EQ(SetInputFileM("a"), 1);
    ReadAtomic();
    fe_ErrorInfo(0);
    EXPECT_EQ(captured(), "Error: File \"(memory)\", line 1: Error: ");
}

TEST_F(Lexer, TerminalInput)
{
    std::string path = file("stdin.txt", "t 'u\n");
    int saved = dup(0);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
    ASSERT_EQ(SetInputFile(nullptr), 1);
    EXPECT_EQ(IsTermInput(), 1);
    EXPECT_STREQ(CurrentInputFile(), "tty");
    capture();
    EXPECT_EQ(drain(), (V{"t", "u"}));
    // At the terminal a report has no file and line.
    EXPECT_EQ(captured(), "Error:  unbalanced ' \n");
    CloseInputFile();
    EXPECT_NE(fcntl(fileno(stdin), F_GETFD), -1);  // standard input stays open
    dup2(saved, 0);
    close(saved);
}

TEST_F(Lexer, InteractivePrompts)
{
    std::string path = file("tty.mdl", "a\n\nb\nc\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    SetInputInteractive(1);
    capture();
    WritePrompt(3);
    EXPECT_EQ(describe(ReadAtomic()), "a");
    EXPECT_EQ(CurrentInputLine(), 3);
    EXPECT_EQ(describe(ReadAtomic()), "b");  // the empty line also got a prompt
    WritePrompt(4);
    EXPECT_EQ(describe(ReadAtomic()), "c");
    EXPECT_EQ(CurrentInputLine(), 4);
    EXPECT_EQ(captured(), "3  >    |    | 4  > ");

    // Not interactive: no prompts, and WritePrompt leaves the numbering alone.
    ASSERT_EQ(SetInputFileM("z"), 1);
    capture();
    WritePrompt(7);
    ReadAtomic();
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(CurrentInputLine(), 1);
}

TEST_F(Lexer, ReadErrorEndsInput)
{
    // Reading a directory fails after it was opened.
    ASSERT_EQ(SetInputFile(dir_.c_str()), 1);
    capture();
    EXPECT_EQ(ReadAtomic(), 0);
    EXPECT_EQ(captured(), "Error reading file: Is a directory\n");
}

TEST_F(Lexer, NoOpenInputIsFatal)
{
    EXPECT_EXIT(ReadAtomic(), testing::ExitedWithCode(1), "");
}

}  // namespace
