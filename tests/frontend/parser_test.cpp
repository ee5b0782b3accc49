#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Function form for every compound, independent of the operator table,
// so that the structure the parser built is what gets compared.
std::string canon(Term t)
{
    char buf[64];
    // The empty word must be tested before the type checks. An atom named _ also comes out as "_",
    // so the two look alike here and PlaceholderIsTheEmptyWord compares the raw Term instead.
    if (t == 0)
        return "_";
    if (is_integer(t))
        return std::to_string(IntegerValue(t));
    if (is_float(t)) {
        std::snprintf(buf, sizeof buf, "%g", FloatValue(t));
        return buf;
    }
    if (is_atom(t)) {
        // Names are written without quotes, so the atom '2' and the integer 2 look the same in the
        // result. Only the empty name gets quotes, since it would otherwise vanish, as in +(+(a
        // b,''),x).
        std::string s = AtomValue(t);
        return s.empty() ? "''" : s;
    }
    if (is_list(t)) {
        std::string s = "[";
        // A zero tail ends the list, and the comma is written only while another cell follows.
        // Elements go through canon again, so a 0 element shows as "_".
        for (Term l = t; l; l = ListTail(l))
            s += canon(ListFirst(l)) + (ListTail(l) ? "," : "");
        return s + "]";
    }
    if (is_compound(t)) {
        std::string s = std::string(AtomValue(CompoundName(t))) + "(";
        // Arguments are numbered from 1 to the arity. For a - b - c the outer call writes "-(",
        // recurses into -(a,b), adds the comma and c, and gives -(-(a,b),c).
        for (int i = 1; i <= CompoundArity(t); ++i)
            s += canon(CompoundArgN(t, i)) + (i < CompoundArity(t) ? "," : "");
        return s + ")";
    }
    return "?";
}

std::string parse(const std::string& text)
{
    // The two special results are sorted out before canon sees them: 0 would come back as "_",
    // which is also what an empty argument looks like.
    Term t = ReadTermM(text.c_str());
    if (t == 1)
        return "<error>";
    if (t == 0)
        return "<none>";
    return canon(t);
}

// Runs on across tests and is never reset, so a test must note the value first and compare the
// difference.
int error_reports = 0;
// Stands in for fe_ErrorInfo. It prints a fixed prefix without file and line, which keeps the
// expected text free of the temporary path; the parser's message then follows on the same output
// line.
void counting_error_info(int)
{
    ++error_reports;
    std::printf("Error: ");
}

class Parser : public testing::Test {
protected:
    void SetUp() override
    {
        InitAtoms();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/morvex-parser-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // CurrentInputFile gives an empty string once no input is open. A test that stopped
        // halfway may leave several inputs stacked, and they would otherwise stay open for the
        // next test.
        while (*CurrentInputFile())
            CloseInputFile();
        // rmdir removes only an empty directory, so the files have to go first.
        for (auto& f : files_)
            std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and closed before the caller opens the path.
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }
    // Parse results of a whole file, one entry per ReadTerm.
    std::vector<std::string> statements(const std::string& path)
    {
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one, hence EXPECT.
        EXPECT_EQ(SetInputFile(path.c_str()), 1);
        return statements_from_open_input();
    }
    // The rest of the current input, which is closed.
    std::vector<std::string> statements_from_open_input()
    {
        std::vector<std::string> out;
        // An error result does not end the loop: reading goes on after the bad statement, and only
        // 0 stops it.
        for (Term t = ReadTerm(); t != 0; t = ReadTerm())
            out.push_back(t == 1 ? "<error>" : canon(t));
        CloseInputFile();
        return out;
    }
    static void capture()
    {
        // Text still buffered from before would otherwise be written after the redirection and
        // show up in the captured output.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    // Also ends the capture. Only one can be active at a time, so each capture() needs its
    // captured() before the next one starts.
    static std::string captured() { return testing::internal::GetCapturedStdout(); }

    std::string dir_;
    std::vector<std::string> files_;
};

using V = std::vector<std::string>;

TEST_F(Parser, OperatorTable)
{
    // Rows worth comparing when the table changes: a minus before a number is folded into it when
    // it is a sign (-2**2 gives **(-2,2)) but stays an operator between operands (a - 5 gives
    // -(a,5)). The word mass is an atom in mass = 5, yet an operator in mass - a, because the
    // minus can begin its operand.
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        // Arithmetic: yfx splits at the last occurrence, xfy at the first.
        {"a - b - c.", "-(-(a,b),c)"},
        {"a + b - c.", "-(+(a,b),c)"},
        {"a * b / c.", "/(*(a,b),c)"},
        {"a + b * c - d.", "-(+(a,*(b,c)),d)"},
        {"a ^ b ^ c.", "^(a,^(b,c))"},
        {"a _ b ^ c.", "_(a,^(b,c))"},
        {"a ** b.", "**(a,b)"},
        {"a * b ** c.", "*(a,**(b,c))"},
        {"a ** b ^ c.", "^(**(a,b),c)"},
        {"(a + b) * c.", "*(+(a,b),c)"},
        {"((a)).", "a"},
        // Relations, comma, semicolon, colon, where, in.
        {"a = b = c.", "=(a,=(b,c))"},
        {"a == b -> c.", "==(a,->(b,c))"},
        {"a = b, c = d.", ",(=(a,b),=(c,d))"},
        {"a, b, c.", ",(a,,(b,c))"},
        {"a ; b , c.", ";(a,,(b,c))"},
        {"a : b = c.", "=(:(a,b),c)"},
        {"a where b = c.", "where(a,=(b,c))"},
        {"x in L.", "in(x,L)"},
        {"parameter a = 1 in b.", "in(parameter(=(a,1)),b)"},
        // Prefix operators and the minus sign.
        {"$ a.", "$(a)"},
        {"- a.", "-(a)"},
        {"- a * b.", "-(*(a,b))"},
        {"a * - b.", "*(a,-(b))"},
        {"- a + b.", "+(-(a),b)"},
        {"a - - b.", "-(a,-(b))"},
        {"a ^ - b.", "^(a,-(b))"},
        {"-(a).", "-(a)"},
        {"-2**2.", "**(-2,2)"},
        {"- 2.5.", "-2.5"},
        {"x = -2.5.", "=(x,-2.5)"},
        {"x = - y.", "=(x,-(y))"},
        {"a - 5.", "-(a,5)"},
        {"a - -5.", "-(a,-5)"},
        {"parameter a = 1, b = 2.", "parameter(,(=(a,1),=(b,2)))"},
        {"particle e.", "particle(e)"},
        {"field f.", "field(f)"},
        {"group g.", "group(g)"},
        {"repres r.", "repres(r)"},
        {"read 'm.mdl'.", "read(m.mdl)"},
        {"edit m.", "edit(m)"},
        {"scalar a, b.", "scalar(,(a,b))"},
        {"vector v.", "vector(v)"},
        {"spinor s.", "spinor(s)"},
        {"spinor3 s.", "spinor3(s)"},
        {"tensor t.", "tensor(t)"},
        {"let a = b, c = d.", "let(,(=(a,b),=(c,d)))"},
        {"alias a = b.", "alias(=(a,b))"},
        {"lterm a * b + c.", "lterm(+(*(a,b),c))"},
        {"lterm - a.", "lterm(-(a))"},
        {"model m/5.", "model(/(m,5))"},
        {"clear a.", "clear(a)"},
        {"special s : (a, b).", "special(:(s,,(a,b)))"},
        {"x = mass e.", "=(x,mass(e))"},
        {"width e = w.", "width(=(e,w))"},
        {"texname e = 't'.", "texname(=(e,t))"},
        {"atexname e.", "atexname(e)"},
        {"echarge e.", "echarge(e)"},
        {"fullname e.", "fullname(e)"},
        {"wild x.", "wild(x)"},
        {"use a, b.", "use(,(a,b))"},
        {"eval x.", "eval(x)"},
        {"transform a -> b.", "transform(->(a,b))"},
        {"prtcformat a.", "prtcformat(a)"},
        {"prtcproperty a.", "prtcproperty(a)"},
        {"brst_transform a.", "brst_transform(a)"},
        {"brsti_transform a.", "brsti_transform(a)"},
        {"angle a.", "angle(a)"},
        {"infinitesimal a.", "infinitesimal(a)"},
        {"coeff a.", "coeff(a)"},
        {"keys a = 1.", "keys(=(a,1))"},
        {"do_if a == b.", "do_if(==(a,b))"},
        {"do_else_if a == b.", "do_else_if(==(a,b))"},
        {"option a = 1.", "option(=(a,1))"},
        {"keep_lets a.", "keep_lets(a)"},
        {"opt_lets a.", "opt_lets(a)"},
        {"class a.", "class(a)"},
        // A prefix operator before an infix operator or a closer is an atom.
        {"mass = 5.", "=(mass,5)"},
        {"mass.", "mass"},
        {"- = a.", "=(-,a)"},
        {"f(-, mass).", "f(-,mass)"},
        {"[let].", "[let]"},
        {"mass - a.", "mass(-(a))"},
        {"mass(e).", "mass(e)"},
        // A prefix operator takes a bracketed argument as one operand.
        {"mass(a, b).", "mass(,(a,b))"},
        // Brackets, braces, lists and function terms.
        {"f(a, b).", "f(a,b)"},
        {"f((a, b)).", "f(,(a,b))"},
        {"f(g(x), [1, 2], {y}).", "f(g(x),[1,2],{}(y))"},
        {"[a, b, c].", "[a,b,c]"},
        {"[a].", "[a]"},
        {"[(a, b), c].", "[,(a,b),c]"},
        {"[[a], []].", "<error>"},
        {"{a}.", "{}(a)"},
        {"{a, b}.", "{}(,(a,b))"},
        {"'a b' + '' + 'x'.", "+(+(a b,''),x)"},
        {"'+'(a).", "+(a)"},
        {"'2' = 2.", "=(2,2)"},
        // Dollar placeholders become empty arguments and list elements.
        {"g($(_), x).", "g(_,x)"},
        {"f(g($(_))).", "f(g(_))"},
        {"[$(_), a].", "[_,a]"},
        {"$(_).", "$(_)"},
        {"g($(a)).", "g($(a))"},
        // Numbers.
        {"f(1, 2.5, 1e-3).", "f(1,2.5,0.001)"},
        {"a.", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the tree matters here, so printed messages are thrown away; the row [[a], []] is
        // expected to fail and does print one.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        // The result is kept in a variable so that the capture is over before the comparison. A
        // failure report goes to stdout too and would be swallowed.
        std::string got = parse(c.text);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.tree);
    }
}

TEST_F(Parser, PlaceholderIsTheEmptyWord)
{
    Term t = ReadTermM("g($(_), x).");
    ASSERT_TRUE(is_compound(t));
    // A direct comparison with 0 is needed, because canon cannot tell the empty word from an atom
    // named _.
    EXPECT_EQ(CompoundArg1(t), 0);
    EXPECT_EQ(CompoundArg2(t), NewAtom("x", 0));
    Term l = ReadTermM("[$(_)].");
    ASSERT_TRUE(is_list(l));
    // The list itself is not empty: it has one cell whose element is 0, so code walking a list
    // must stop on the tail and not on the element.
    EXPECT_EQ(ListFirst(l), 0);
}

TEST_F(Parser, DeclaredOperators)
{
    // Postfix operators, and prefix and infix operators declared at run
    // time, as particle properties and the CompHEP reader do.
    SetOperator(NewAtom("!", 0), OP_XF, 100);
    // A larger number binds more loosely: with 600, a + b q becomes q(+(a,b)), while ! at 100
    // takes only the n in a * n !. YF accepts an operand of its own level, so a q q nests where n
    // ! ! is refused.
    SetOperator(NewAtom("q", 0), OP_YF, 600);
    // FY likewise lets the operator repeat, which makes not not a = b valid.
    SetOperator(NewAtom("not", 0), OP_FY, 900);
    SetOperator(NewAtom("charge", 0), OP_FX, 800);
    // Adds a prefix meaning to a name that is already infix, and both stay usable: a + + b reads
    // as +(a,+(b)), the first sign infix and the second prefix.
    SetOperator(OPR_PLUS, OP_FX, 499);
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"n !.", "!(n)"},
        {"a * n !.", "*(a,!(n))"},
        {"- n !.", "-(!(n))"},
        {"n ! !.", "<error>"},  // xf does not associate
        {"a q q.", "q(q(a))"},
        {"a + b q.", "q(+(a,b))"},
        {"a q + b.", "+(q(a),b)"},
        {"not not a = b.", "not(not(=(a,b)))"},
        {"charge e = 1.", "charge(=(e,1))"},
        {"charge = 1.", "=(charge,1)"},
        {"+ a * b.", "+(*(a,b))"},
        {"a + + b.", "+(a,+(b))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        std::string got = parse(c.text);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.tree);
    }
}

TEST_F(Parser, PrintsBack)
{
    // Parentheses are expected only where the tree needs them. Minus groups to the left, so
    // a-(b-c) keeps them while a-b-c has none; ^ groups to the right, so it is (a^b)^c that keeps
    // them.
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"a - (b - c).", "a-(b-c)"},
        {"a - b - c.", "a-b-c"},
        {"(a ^ b) ^ c.", "(a^b)^c"},
        {"a ^ b ^ c.", "a^b^c"},
        {"-(a + b).", "-(a+b)"},
        {"mass x.", "mass x"},
        {"x in L.", "x in L"},
        {"f(x, [1, 2]).", "f(x, [1, 2])"},
        {"{a}.", "{a}"},
        {"a = (b, c).", "a=(b,c)"},
        {"'a b' + x.", "'a b'+x"},
        {"x = -2.5.", "x=-2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Term t = ReadTermM(c.text);
        // Rules out both special results, 0 and 1, before the term is printed.
        ASSERT_GT(t, 1);
        capture();
        // No full stop is printed after the term, so the read-back below has to add one.
        WriteTerm(t);
        std::string text = captured();
        EXPECT_EQ(text, c.printed);
        // What is printed reads back as the same tree.
        EXPECT_EQ(parse(text + "."), canon(t));
    }
}

TEST_F(Parser, SyntaxErrorMessages)
{
    // Builds f(a1,a2,...,a30)., one argument more than the 29 that ArgumentLimit shows to be
    // accepted.
    std::string args30 = "f(";
    for (int i = 1; i <= 30; ++i)
        args30 += "a" + std::to_string(i) + (i < 30 ? "," : ").");
    // 6000 levels are refused, whereas NestingLimit parses 4000.
    const std::string deep = std::string(6000, '(') + "a" + std::string(6000, ')') + ".";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"f ().", "unexpected ')'."},
        {"a + .", "unexpected '.'."},
        {"(a].", "unexpected ']'."},
        {"{a).", "unexpected ')'."},
        {"[a}.", "unexpected '}'."},
        {"f(a].", "unexpected ']'."},
        {"f(a,,b).", "unexpected ','."},
        {"a +", "unexpected end of file."},
        {"f(a", "unexpected end of file."},
        {"a", "unexpected end of file."},
        {"a ).", "expression ended with ')')."},
        {"a }.", "expression ended with '}')."},
        {"a b.", "operator expected a <HERE> b."},
        {"f(x) y.", "operator expected ( <HERE> y."},
        {"(a) b.", "operator expected ( <HERE> b."},
        {"[a] b.", "operator expected [ <HERE> b."},
        {"{a} b.", "operator expected { <HERE> b."},
        {"a + 2 3.", "operator expected ????? <HERE> ?????."},
        {"x = -1.5 y.", "operator expected -1.500000e+00 <HERE> y."},
        {"(a. b).", "operator expected a <HERE> .."},
        {"a : b : c.", "operators conflict in expression."},
        {"a ** b ** c.", "operators conflict in expression."},
        {"- - a.", "operators conflict in expression."},
        {"a = b : c : d.", "operators conflict in expression."},
        {args30, "too many arguments for 'f'."},
        {deep, "expression nested too deeply."},
    };
    for (const auto& c : cases) {
        // The row with 6000 brackets would fill the trace, so only its start is shown.
        SCOPED_TRACE(c.text.substr(0, 60));
        capture();
        Term t = ReadTermM(c.text.c_str());
        // The whole output is compared, so a second report for the same statement would fail the
        // test as well.
        EXPECT_EQ(captured(), std::string("File \"(memory)\", line 1: Error:  ") + c.message + "\n");
        EXPECT_EQ(t, 1);
    }
}

TEST_F(Parser, ArgumentLimit)
{
    std::string args29 = "f(";
    for (int i = 1; i <= 29; ++i)
        args29 += "a" + std::to_string(i) + (i < 29 ? "," : ").");
    Term t = ReadTermM(args29.c_str());
    ASSERT_TRUE(is_compound(t));
    EXPECT_EQ(CompoundArity(t), 29);
    // Reading the last argument by value shows that it was stored in its place, beyond being
    // counted in the arity.
    EXPECT_EQ(CompoundArgN(t, 29), NewAtom("a29", 0));
}

TEST_F(Parser, NestingLimit)
{
    // Deep but allowed nesting parses.
    std::string ok = std::string(4000, '(') + "a" + std::string(4000, ')') + ".";
    // The text is 4000 + 1 + 4000 + 1 = 8002 bytes. In-memory text keeps at most 10239, so a much
    // deeper row would be cut off before its closing brackets.
    EXPECT_EQ(parse(ok), "a");
    std::string list = std::string(2000, '[') + "a" + std::string(2000, ']') + ".";
    Term t = ReadTermM(list.c_str());
    // Only the outermost of the 2000 levels is looked at; the point is that the text was accepted.
    ASSERT_TRUE(is_list(t));

    // A sum spread over many lines is one chain however long, also when a
    // bracketed sum begins it: both give the same flat sum of 6001 terms.
    // LongSumsAreFlat: the chain counted one level per operator, and a sum
    // of 5001 terms was refused as nested too deeply.
    std::string chain, two_levels = "(";
    // 6000 lines of "a +" plus the closing "a." added below make 6001 terms. At about 24000 bytes
    // this is too long for in-memory text or one input line, hence a file with many short lines.
    for (int i = 0; i < 6000; ++i)
        chain += "a +\n";
    // The bracket holds 3000 + 1 = 3001 terms and the lines after it add 3000, again 6001.
    for (int i = 0; i < 3000; ++i)
        two_levels += "a +\n";
    two_levels += "a)\n";
    for (int i = 0; i < 3000; ++i)
        two_levels += "+ a\n";
    // Real nesting is still limited: two bracket levels of 3000 prefix
    // operators each make a term 6000 deep although neither level alone
    // is too deep.
    SetOperator(NewAtom("not", 0), OP_FY, 900);
    // The operator is declared FY so that it may follow itself; an operator like minus, for which
    // - - a is a conflict, would fail for another reason than depth.
    std::string nots;
    for (int i = 0; i < 3000; ++i)
        nots += "not\n";
    std::string nested = nots + "(" + nots + "a)";
    // Five statements: the two sums, then ok1, the nested term and ok2. The short ones on either
    // side show that reading is in step before and after the refusal.
    std::string path = file("deep.mdl", chain + "a.\n" + two_levels + ".\nok1.\n" + nested + ".\nok2.\n");
    int before = error_reports;
    auto saved = fe_ErrorInfo;
    fe_ErrorInfo = counting_error_info;
    capture();
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    Term sum1 = ReadTerm(), sum2 = ReadTerm();
    // Takes over after the two sums have been read and also closes the file.
    V got = statements_from_open_input();
    std::string out = captured();
    // Put back before the assertions below, since a failing ASSERT leaves the test at once and
    // later tests would keep the counting hook.
    fe_ErrorInfo = saved;
    ASSERT_GT(sum1, 1);
    ASSERT_GT(sum2, 1);
    EXPECT_TRUE(EqualTerms(sum1, sum2));
    // Starts at 1 for the leftmost a, which has no plus of its own. Each step down argument 1
    // passes one plus and its right-hand a, so 6000 operators give 6001.
    int terms = 1;
    for (Term t = sum1; is_compound(t) && CompoundName(t) == OPR_PLUS; t = CompoundArg1(t)) {
        EXPECT_EQ(CompoundArg2(t), NewAtom("a", 0));
        ++terms;
    }
    EXPECT_EQ(terms, 6001);
    // A single <error> means the refusal came on the statement's last line. Raised earlier, the
    // remaining lines would have been read as another statement.
    EXPECT_EQ(got, (V{"ok1", "<error>", "ok2"}));
    EXPECT_EQ(error_reports - before, 1);
    EXPECT_EQ(out, "Error:  expression nested too deeply.\n");
}

TEST_F(Parser, ErrorInStatementOverLines)
{
    // The error is reported once, at its own line; the rest of that line is
    // dropped, and reading resumes on the next line even though the broken
    // statement went on there.
    std::string path = file("m.mdl",
                            "parameter a = 1,\n"
                            "   b = q c, d = 3.\n"
                            "x = 4.\n"
                            "y = (b c\n"
                            "+ d).\n"
                            "z. w.\n"
                            "u a b. v.\n"
                            "t.");
    int before = error_reports;
    auto saved = fe_ErrorInfo;
    fe_ErrorInfo = counting_error_info;
    capture();
    V got = statements(path);
    std::string out = captured();
    fe_ErrorInfo = saved;
    EXPECT_EQ(got, (V{"<error>", "=(x,4)", "<error>", "<error>", "z", "w", "<error>", "t"}));
    EXPECT_EQ(out,
              "Error:  operator expected q <HERE> c.\n"
              "Error:  operator expected b <HERE> c.\n"
              "Error:  operator expected + <HERE> d.\n"
              "Error:  operator expected a <HERE> b.\n");
    EXPECT_EQ(error_reports - before, 4);
}

// A statement read from a file: a complete statement followed by a line
// that begins with an operand lacks its full stop, which is reported at
// the line where the statement began; the new line is the next statement.
// An unknown word before an operand at the head of a statement takes the
// rest of the statement as its argument, for the dispatch to refuse.
TEST_F(Parser, MissingFullStopAndUnknownHead)
{
    const struct {
        const char* text;
        V got;
        const char* out;
    } cases[] = {
        {"parameter a = 1\nparameter b = 2.\n", {"parameter(=(a,1))", "parameter(=(b,2))"},
         "line 1: Error:  missing '.' at the end of this statement; 'parameter' on line 2 begins the next one.\n"},
        {"x.\n\nlterm a*b\n  * c\n  lterm d.\ne.\n", {"x", "lterm(*(*(a,b),c))", "lterm(d)", "e"},
         "line 3: Error:  missing '.' at the end of this statement; 'lterm' on line 5 begins the next one.\n"},
        {"do_if k==1\nend_if.\n", {"do_if(==(k,1))", "end_if"},
         "line 1: Error:  missing '.' at the end of this statement; 'end_if' on line 2 begins the next one.\n"},
        // A line that begins with an operand of no statement: a missing operator.
        {"lterm a*b\n  c*d.\ne.\n", {"<error>", "e"}, "line 2: Error:  operator expected b <HERE> c.\n"},
        // An operator or a bracket continues the statement on the next line.
        {"lterm a\n+ b.\nf(a,\nb).\n", {"lterm(+(a,b))", "f(a,b)"}, ""},
        // Inside brackets it is no missing full stop.
        {"f(a\nb).\nc.\n", {"<error>", "c"}, "line 2: Error:  operator expected a <HERE> b.\n"},
        {"parametr a = 1,\n  b = 2.\nc.\n", {"parametr(,(=(a,1),=(b,2)))", "c"}, ""},
        {"foo 5.\n", {"foo(5)"}, ""},
        // Before a symbol that is no operand, and not at the head: as before.
        {"x +* y.\n", {"<error>"}, "line 1: Error:  operator expected x <HERE> +*.\n"},
        {"a = mas b.\n", {"<error>"}, "line 1: Error:  operator expected mas <HERE> b. Did you mean 'mass'?\n"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = file("s" + std::to_string(k++) + ".mdl", c.text);
        capture();
        V got = statements(path);
        std::string out = captured();
        EXPECT_EQ(got, c.got);
        std::string want = *c.out ? "File \"" + path + "\", " + c.out : "";
        EXPECT_EQ(out, want);
    }
    // A string is one term, not a statement: an unknown head is an error.
    capture();
    EXPECT_EQ(parse("foo bar."), "<error>");
    EXPECT_EQ(captured(), "File \"(memory)\", line 1: Error:  operator expected foo <HERE> bar.\n");
}

TEST(NearestNames, EditsWithinTheLimit)
{
    const std::vector<std::string> known = {"parameter", "particle", "CheckHerm", "CheckMasses",
                                            "mass", "width", "SortLagr", "in", "lterm"};
    const struct {
        const char* word;
        const char* hint;
    } cases[] = {
        {"parametr", " Did you mean 'parameter'?"},
        {"paramter", " Did you mean 'parameter'?"},
        {"parmaeter", " Did you mean 'parameter'?"},  // one exchange of neighbours
        {"checkherm", " Did you mean 'CheckHerm'?"},   // letter case alone
        {"CheckHrm", " Did you mean 'CheckHerm'?"},
        {"mas", " Did you mean 'mass'?"},
        {"widht", " Did you mean 'width'?"},
        {"SortLag", " Did you mean 'SortLagr'?"},
        {"parti", ""},          // three edits from particle
        {"mss", " Did you mean 'mass'?"},
        {"msx", ""},            // two edits, too many for three letters
        {"ltrm", " Did you mean 'lterm'?"},
        {"i", ""},
        {"CheckMass", " Did you mean 'CheckMasses'?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(NearestNames(c.word, known), c.hint);
    }
    EXPECT_EQ(NearestNames("abcde", {"abcdx", "abcdy", "abcdz", "abcdw"}),
              " Did you mean 'abcdx', 'abcdy' or 'abcdz'?");
    EXPECT_EQ(NearestNames("abcde", {"abxyz", "abcdx"}), " Did you mean 'abcdx'?") << "the nearest only";
}

TEST_F(Parser, ErrorPrefixNamesFileAndLine)
{
    std::string path = file("e.mdl", "a.\n\nb + c d.\n");
    capture();
    V got = statements(path);
    EXPECT_EQ(captured(), "File \"" + path + "\", line 3: Error:  operator expected c <HERE> d.\n");
    EXPECT_EQ(got, (V{"a", "<error>"}));
}

TEST_F(Parser, EndOfInput)
{
    // Text without any token is no error, unlike a lone "a" without its full stop, which is
    // reported as an unexpected end of file.
    EXPECT_EQ(parse(""), "<none>");
    EXPECT_EQ(parse("  % nothing but a comment"), "<none>");
    std::string path = file("last.mdl", "a.\nb.");  // no newline after the last statement
    EXPECT_EQ(statements(path), (V{"a", "b"}));
    // ReadTermM reads one statement only.
    EXPECT_EQ(parse("a. b."), "a");
    // ReadTermM opens its own input and has closed it again, dropping the unread "b." with it.
    EXPECT_STREQ(CurrentInputFile(), "");
}

TEST_F(Parser, InteractivePrompts)
{
    // The statement loop's pattern: a prompt per statement, continuation
    // prompts for its further lines.
    std::string path = file("tty.mdl", "a.\nb =\nc.\n");
    ASSERT_EQ(SetInputFile(path.c_str()), 1);
    SetInputInteractive(1);
    capture();
    V got;
    for (int n = 1;; ++n) {
        WritePrompt(n);
        Term t = ReadTerm();
        // Tested only after the prompt was written, so the end of the file has used up a prompt
        // number as well.
        if (t == 0)
            break;
        got.push_back(canon(t));
    }
    // In order: 1 for a, 2 for the line "b =", the bar for its continuation "c.", and 3 for the
    // read that finds the end.
    EXPECT_EQ(captured(), "1  > 2  >    | 3  > ");
    EXPECT_EQ(got, (V{"a", "=(b,c)"}));
}

TEST_F(Parser, CommaAndOperatorLists)
{
    Term a = NewAtom("a", 0), b = NewAtom("b", 0), c = NewAtom("c", 0);
    // A term that is no comma compound becomes a list of one.
    EXPECT_EQ(canon(CommaToList(a)), "[a]");
    // Zero is treated as an element too: the result has length 1 and holds 0, and is not the empty
    // list.
    Term one = CommaToList(0);
    EXPECT_EQ(ListLength(one), 1);
    EXPECT_EQ(ListFirst(one), 0);

    // Cells handed out minus cells given back is the number in use. Only differences are compared,
    // because terms from earlier tests may still be alive.
    int cells = COMPO_tall - COMPO_tfree;
    int lists = LISTS_allocs - LISTS_free;
    // Three compound cells: two commas and the product c*a. The conversion gives back both commas
    // and keeps the product as the last element, so chain must not be used afterwards.
    Term chain = MakeCompound2(OPR_COMMA, a, MakeCompound2(OPR_COMMA, b, MakeCompound2(OPR_MLT, c, a)));
    Term l = CommaToList(chain);
    EXPECT_EQ(canon(l), "[a,b,*(c,a)]");
    // The comma cells are used up; only the list and its elements remain.
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells + 1);
    // Frees the elements along with the list, so the product goes as well and both counts return
    // to where they began.
    FreeList(l);
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells);
    EXPECT_EQ(LISTS_allocs - LISTS_free, lists);

    // Only argument 2 is followed.
    Term left = MakeCompound2(OPR_PLUS, MakeCompound2(OPR_PLUS, a, b), c);
    EXPECT_EQ(canon(OperToList(left, OPR_PLUS)), "[+(a,b),c]");
    Term right = MakeCompound2(OPR_PLUS, a, MakeCompound2(OPR_PLUS, b, c));
    EXPECT_EQ(canon(OperToList(right, OPR_PLUS)), "[a,b,c]");
}

TEST_F(Parser, ParsedTermsOwnTheirCells)
{
    // A parsed statement holds exactly its own cells: parse items are freed
    // once the tree is built.
    int cells = COMPO_tall - COMPO_tfree;
    int lists = LISTS_allocs - LISTS_free;
    // Mixes a prefix word, a function term, a list, braces, a sign and infix operators, so that
    // many kinds of parse item take part in the count.
    Term t = ReadTermM("lterm f(a, [b, c], {d}) * - x ** 2 + g(y).");
    ASSERT_GT(t, 1);
    // Frees the whole tree, nested list included. Had the parser kept a cell of its own, the
    // counts below would stay above their starting values.
    FreeAtomic(t);
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells);
    EXPECT_EQ(LISTS_allocs - LISTS_free, lists);
}

}  // namespace
