/*
 * Checks the text that terms are written as: quoting of atoms, operators with as few parentheses
 * as their priorities allow, and numbers. The same term can go to stdout, a file or a string, and
 * the string form writes floats in the Fortran manner. The helpers build terms from C strings and
 * collect the output. NoQuotes, fortr_digi, AlwaysBracets and WideWriting are global switches, so
 * each test that sets one puts it back to 0 for whatever runs next.
 */
#include "termstore/termstore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Term A(const char* s) { return NewAtom(s, 0); }
Term I(int n) { return NewInteger(n); }
Term C1(const char* f, Term a) { return MakeCompound1(A(f), a); }
Term C2(const char* f, Term a, Term b) { return MakeCompound2(A(f), a, b); }

// Returns what WriteTerm prints on stdout; through len the caller can also get the length that
// WriteTerm reports.
std::string written(Term t, int* len = nullptr)
{
    testing::internal::CaptureStdout();
    int n = WriteTerm(t);
    std::string s = testing::internal::GetCapturedStdout();
    if (len) *len = n;
    return s;
}

std::string stringed(Term t)
{
    char buf[1000];
    int n = sWriteTerm(buf, t);
    // The returned length must match the text up to its terminating zero. The buffer is fixed, so
    // terms passed here must stay well below 1000 characters.
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

}  // namespace

TEST(Writer, AtomsAndQuotes)
{
    InitAtoms();
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"abc", "abc"}, {"a b", "'a b'"}, {"+", "'+'"}, {"", "''"},
        {"_x1", "_x1"}, {"~e", "'~e'"}, {"1a", "'1a'"},
    };
    for (auto [name, quoted] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(written(A(name)), quoted);
        // An atom is correct when it needs no quotes, so the expected answer is whether the quoted
        // form equals the bare name.
        EXPECT_EQ(correct_atom(A(name)), std::string(quoted) == name);
        NoQuotes = 1;
        EXPECT_EQ(written(A(name)), name);
        NoQuotes = 0;
    }
}

TEST(Writer, OperatorForm)
{
    InitAtoms();
    Term a = A("a"), b = A("b"), c = A("c"), x = A("x");
    // Parentheses depend on the side an operator groups to: a-b-c is the left grouping and a-(b-c)
    // needs them, while a^b^c is the right grouping and (a^b)^c needs them. A comma term as an
    // argument gets them too, since f(a,b, c) would read as three arguments.
    const struct {
        Term t;
        const char* text;
    } cases[] = {
        {C1("-", x), "-x"},
        {C1("-", C1("-", x)), "-(-x)"},
        {C1("-", C2("+", a, b)), "-(a+b)"},
        {C2("=", a, C2(",", b, c)), "a=(b,c)"},
        {C2("+", a, C2("*", b, c)), "a+b*c"},
        {C2("*", C2("+", a, b), c), "(a+b)*c"},
        {C2("-", a, C2("-", b, c)), "a-(b-c)"},
        {C2("-", C2("-", a, b), c), "a-b-c"},
        {C2("^", C2("^", a, b), c), "(a^b)^c"},
        {C2("^", a, C2("^", b, c)), "a^b^c"},
        {C2("**", C2("**", a, b), c), "(a**b)**c"},
        {C1("mass", x), "mass x"},
        {C2("in", x, MakeList2(a, b)), "x in [a, b]"},
        {C2("where", a, C2("=", b, c)), "a where b=c"},
        {C1("lterm", C2("*", a, b)), "lterm a*b"},
        {C2("f", x, MakeList2(I(1), I(2))), "f(x, [1, 2])"},
        {C1("{}", a), "{a}"},
        {MakeCompound2(A_FBRACET, a, b), "{a, b}"},
        {C1("[]", a), "[a]"},
        {C1("$", A("_")), "$(_)"},
        {C1("wild", A("=")), "wild ('=')"},
        {C2("-", C1("mass", x), C2("-", A("mass"), x)), "(mass x)-((mass)-x)"},
        {C2("*", a, A("_x")), "a* _x"},
        {C2("f", C2(",", a, b), c), "f((a,b), c)"},
        {MakeList2(C2(";", a, C2(",", b, c)), a), "[(a;b,c), a]"},
        {C1("{}", C2(",", a, b)), "{a,b}"},
        {MakeCompound3(A("g"), a, 0, I(-3)), "g(a, _, -3)"},
        {C2("f", C2("+", a, b), c), "f(a+b, c)"},
        {C2("+", A("+"), a), "'+'+a"},
        {C1("a b", x), "'a b'(x)"},
        {C2("f", A(","), MakeList1(A("."))), "f((','), [('.')])"},
        // Pieces that would read back as one symbol are kept apart.
        {C2("*", a, C1("-", b)), "a*(-b)"},
        {C2("+", a, C1("-", b)), "a+ -b"},
        {C2("-", a, I(-5)), "a- -5"},
        {C2("=", a, I(-1)), "a=-1"},
        {C2("**", x, I(-1)), "x** -1"},
        // A prefix minus before a number keeps its parentheses.
        {C1("-", C2("**", I(2), I(2))), "-(2**2)"},
        {C1("-", I(5)), "-(5)"},
        {C2("**", I(-2), I(2)), "-2**2"},
    };
    for (auto [t, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written(t), text);
    }
}

TEST(Writer, NumbersLabelsAndOddWords)
{
    InitAtoms();
    int len = 0;
    EXPECT_EQ(written(MakeList2(I(1), NewFloat(2.5)), &len), "[1, 2.5]");
    // The length counts every character, brackets and the blank after the comma included.
    EXPECT_EQ(len, 8);
    EXPECT_EQ(written(NewLabel()), "L1");
    EXPECT_EQ(written(0), "_");
    EXPECT_EQ(written(NewFunctor(A("f"), 2)), "f/2");
    // A small nonzero word belongs to no kind and is written as a question mark, unlike 0 above.
    EXPECT_EQ(written(0x00000005), "?");
    EXPECT_EQ(written(NewFloat(1e-5)), "1e-05");
}

TEST(Writer, StringFormUsesFortranNumbers)
{
    InitAtoms();
    EXPECT_EQ(stringed(NewFloat(1.5)), "1.5D0");
    EXPECT_EQ(stringed(NewFloat(1e-5)), "1D-05");
    EXPECT_EQ(stringed(I(2)), "2");
    // With this switch integers are written as doubles too, but an exponent after ** stays an
    // integer: 2*x**2 becomes 2D0*x**2.
    fortr_digi = 1;
    EXPECT_EQ(stringed(C2("*", I(2), C2("**", A("x"), I(2)))), "2D0*x**2");
    EXPECT_EQ(stringed(C2("**", A("x"), I(-2))), "x** -2");
    fortr_digi = 0;
}

TEST(Writer, FileAndDisplayForms)
{
    InitAtoms();
    Term t = C2("+", A("a"), C2("f", A("b"), A("'q")));
    std::FILE* f = std::tmpfile();
    int n = fWriteTerm(f, t);
    // The stream was just written to; C requires repositioning it before reading.
    std::rewind(f);
    char buf[100] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf), "a+f(b, ''q')");
    EXPECT_EQ(n, 12);

    testing::internal::CaptureStdout();
    // DisplayTerm ignores operator form and writes the name first, quoted as an atom. The
    // WriteTerm call after it shows that this does not carry over to later output.
    DisplayTerm(C2("+", A("a"), A("b")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "'+'(a, b)");
    EXPECT_EQ(written(C2("+", A("a"), A("b"))), "a+b");
}

TEST(Writer, Flags)
{
    InitAtoms();
    Term t = C2("+", A("a"), C2("*", A("b"), A("c")));
    AlwaysBracets = 1;
    EXPECT_EQ(written(t), "a+(b*c)");
    // Cleared before the next switch is set, so that the wide form is seen without the extra
    // parentheses.
    AlwaysBracets = 0;
    WideWriting = 1;
    EXPECT_EQ(written(t), "a + b * c");
    WideWriting = 0;
}
