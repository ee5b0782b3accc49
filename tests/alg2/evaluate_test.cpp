/*
 * Checks the passes that turn the coefficients of a vertex into generated parameters or plain
 * numbers: alg2_eval_vrt sums monomials into B names, alg2_eval_vrtn computes values, and
 * alg2_abbr_vrt gives repeated sums an A name. A test builds an alg2 term by hand, runs a pass
 * that rewrites it in place, then compares its text from Describe and the declared values in the
 * parameter list. That list and the option globals are shared state, so the expected B and A
 * numbers depend on the order of calls within a test. The fixture declares the base parameters
 * first, which lets Generated report just what a pass added.
 */
#include "alg2/alg2.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"
#include "../support/program.h"
#include "../support/statements.h"
#include "../support/vertices.h"
#include "../support/files.h"

namespace {

Term Delta(int i, int j) { return MakeCompound2(OPR_SPECIAL, A_DELTA, IntList({i, j})); }
// Wraps one structure in a list, because a monomial holds a list of structures. The list takes
// over s, so callers that need the structure again pass a copy.
Term One(Term s) { return MakeList1(s); }

// h A Z (scalar and two vectors), or h A with two = true.
Term Vertex(std::vector<Term> monomials, int cn = 0, int cd = 1, const std::string& cp = "", bool two = false)
{
    // Particles carry their index lists: A has index 1 and Z has index 2, so Delta(1, 2) contracts
    // the two vectors, while h has no index at all.
    Term particles = 0;
    particles = AppendLast(particles, MakeCompound2(OPR_DIV, A("h"), MakeCompound1(OPR_SCALAR, 0)));
    particles = AppendLast(particles, MakeCompound2(OPR_DIV, A("A"), MakeCompound1(OPR_VECTOR, IntList({1}))));
    if (!two)
        particles = AppendLast(particles, MakeCompound2(OPR_DIV, A("Z"), MakeCompound1(OPR_VECTOR, IntList({2}))));
    // The monomials move into the vertex rather than being copied. Freeing the vertex frees them
    // too, which is why tests that reuse a structure hand CopyTerm of it to Mono.
    Term ml = 0;
    for (Term m : monomials) ml = AppendLast(ml, m);
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, particles);
    // With cn = 0 the common factor stays unset and Describe prints it as "_". The numeric test
    // uses this to have the results carry full fractions. Argument 4, the common structures, is
    // left unset for every vertex built here.
    if (cn != 0) SetCompoundArg(v, 2, MakeCompound2(OPR_DIV, NewInteger(cn), NewInteger(cd)));
    SetCompoundArg(v, 3, Params(cp));
    SetCompoundArg(v, 5, ml);
    return v;
}

// Gives the vertex as "factor [params] {structs} : " followed by its monomials in the same form,
// joined by " + ". The text keeps the order of the monomials, so the expectations also fix the
// order in which a pass leaves them.
std::string Describe(Term v)
{
    std::string s = Factor(CompoundArg2(v)) + " " + ParamText(CompoundArgN(v, 3)) + " " +
                    StructText(CompoundArgN(v, 4)) + " :";
    const char* sep = " ";
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        s += sep + Factor(a2m_factor(m)) + " " + ParamText(a2m_params(m)) + " " + StructText(a2m_structs(m));
        sep = " + ";
    }
    return s;
}

// The reader needs the closing period of a statement, so it is added here. The caller owns the
// resulting term.
Term Parse(const std::string& expr) { return ReadTermM((expr + ".").c_str()); }

// Names of the parameter records in order.
std::string Names()
{
    std::string s;
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        if (!s.empty()) s += ' ';
        s += AtomValue(CompoundName(ListFirst(l)));
    }
    return s;
}

Term ValueOf(const char* name)
{
    // Returns the expression held by the parameter record itself, so the result must not be freed.
    // Zero covers both an undeclared name and a parameter without a value.
    for (Term l = all_param_list(); l; l = ListTail(l))
        if (CompoundName(ListFirst(l)) == A(name)) return CompoundArg1(ListFirst(l));
    return 0;
}

// The declared value of name is the expression, as a term.
void ExpectValue(const char* name, Term expected)
{
    // The zero test has to come first so that EqualTerms is not reached for an undeclared name.
    // Comparison is by term structure, not by numeric value: b+a would not match a+b.
    Term v = ValueOf(name);
    EXPECT_TRUE(v != 0 && EqualTerms(v, expected))
        << name << " = " << (v ? sWriteTermString(v) : "(undeclared)") << ", expected " << sWriteTermString(expected);
    // Takes ownership of expected, so a caller can pass a freshly built term directly.
    FreeAtomic(expected);
}
void ExpectValue(const char* name, const std::string& expr) { ExpectValue(name, Parse(expr)); }

// Fixture with six parameters of small distinct values, so that sums can be followed by hand, and
// a record of the names present before the test body runs.
class Evaluate : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        EXPECT_EQ(run_statements("parameter a=2, b=3, c=5, d=7, g=11, x=13."), "");
        // Must follow the declarations; otherwise a, b, c, d, g and x would be reported as
        // generated.
        base_ = Names();
    }
    std::string Generated()
    {
        std::string n = Names();
        // Relies on new records being appended after the base ones: the base text is cut off as a
        // prefix, and the extra 1 skips the separating space. Equal lengths mean nothing was
        // added.
        return n.size() > base_.size() ? n.substr(base_.size() + 1) : "";
    }
    std::string base_;
};

TEST_F(Evaluate, ParameterListAsExpression)
{
    // The sign of num is dropped: -3/1 gives 3, and a with -1 gives a. A caller that needs the
    // sign has to apply it itself. For "a b^-1 c^3" with -2/1, the 2 comes first, a leads, b
    // divides and c**3 multiplies. With no positive power a number leads, as in 1/x/a/2, where the
    // denominator is divided out last.
    const struct {
        const char* params;
        int num, den;
        const char* expr;
    } cases[] = {
        {"", 1, 1, "1"},
        {"", -3, 1, "3"},
        {"", 1, 4, "1/4"},
        {"a", 1, 1, "a"},
        {"a", -1, 1, "a"},
        {"a^2", 2, 3, "2*a**2/3"},
        {"a^-3", -1, 1, "1/a**3"},
        {"x^-1", 5, 1, "5/x"},
        {"x^-1 a^-1", 1, 2, "1/x/a/2"},
        // the first positive power leads, the others follow in list order
        {"b^-1 c", 1, 1, "c/b"},
        {"a b^-1 c^3", -2, 1, "2*a/b*c**3"},
        {"b^-1 a^2 c", 3, 1, "3*a**2/b*c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.params) + " " + std::to_string(c.num) + "/" + std::to_string(c.den));
        Term pl = Params(c.params);
        // Taken before the call, since a comparison afterwards could not otherwise notice a change
        // made in place.
        Term copy = CopyTerm(pl);
        Term t = l_2_t(pl, c.num, c.den);
        Term want = Parse(c.expr);
        EXPECT_TRUE(EqualTerms(t, want)) << sWriteTermString(t) << " vs " << c.expr;
        EXPECT_TRUE(EqualTerms(pl, copy));  // the list stays the caller's, unchanged
        FreeAtomic(t);
        FreeAtomic(want);
        FreeAtomic(pl);
        FreeAtomic(copy);
    }
}

TEST_F(Evaluate, AddParameterReusesAnEqualValue)
{
    EXPECT_EQ(run_statements("parameter s=a+b."), "");
    // The calls are also expected to print nothing. Googletest allows one stdout capture at a
    // time, so each capture has to be closed by GetCapturedStdout before the next begins.
    testing::internal::CaptureStdout();
    // The value a+b already belongs to s, so s is returned and B00042 is never declared. The next
    // call has a new value and gets the name it asked for.
    EXPECT_EQ(add_parameter(A("B00042"), Parse("a+b")), A("s"));
    EXPECT_EQ(add_parameter(A("B00043"), Parse("a-b")), A("B00043"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Generated(), "s B00043");
    EXPECT_TRUE(is_parameter(A("B00043")));
    ExpectValue("B00043", "a-b");
}

TEST_F(Evaluate, FiveMonomialsOneStructureBecomeOneParameter)
{
    // Three is the smallest number of monomials that is evaluated. Here they are summed in pairs
    // with the odd one left alone: -4, 21 and -25 with the fixture's values. The last parameter
    // takes in the common g/2 as well, 11/2 * (-8) = -44, leaving factor 1/1 and one monomial with
    // coefficient 1.
    eval_vrt_len = 3;
    // 1/2 g (a - 2 b + 3 c + a b - c^2) delta[1,2]
    Term v = Vertex({Mono(1, 0, "a", One(Delta(1, 2))), Mono(-2, 0, "b", One(Delta(1, 2))),
                     Mono(3, 0, "c", One(Delta(1, 2))), Mono(1, 0, "a b", One(Delta(1, 2))),
                     Mono(-1, 0, "c^2", One(Delta(1, 2)))},
                    1, 2, "g");
    testing::internal::CaptureStdout();
    alg2_eval_vrt(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Describe(v), "1/1 [B00003] {} : 1 [] {delta[1, 2]}");
    EXPECT_EQ(Generated(), "B00000 B00001 B00002 B00003");
    ExpectValue("B00000", "a-2*b");
    ExpectValue("B00001", "3*c+a*b");
    ExpectValue("B00002", "-c**2");
    ExpectValue("B00003", "g/2*(B00000+B00001+B00002)");
    FreeAtomic(v);

    // i among the common parameters stays outside; a negative common
    // factor becomes a minus on the common coefficient.
    v = Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "b", 0), Mono(1, 0, "c", 0)}, -3, 1, "i");
    alg2_eval_vrt(v);
    EXPECT_EQ(Describe(v), "1/1 [i B00006] {} : 1 [] {}");
    ExpectValue("B00004", "a+b");
    ExpectValue("B00005", "c");
    // Built by hand so that the minus wraps the 3 alone, the exact tree that EqualTerms has to
    // meet. The numbering goes on from the first vertex, hence B00004 to B00006.
    ExpectValue("B00006", MakeCompound2(OPR_MLT, MakeCompound1(OPR_MINUS, NewInteger(3)), Parse("B00004+B00005")));
    FreeAtomic(v);
}

TEST_F(Evaluate, VerticesLeftAsTheyAre)
{
    eval_vrt_len = 3;
    struct Case {
        const char* what;
        Term v;
    };
    Case cases[] = {
        {"fewer monomials than 3", Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "b", 0)}, 1, 1)},
        {"two particles", Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "b", 0), Mono(1, 0, "c", 0)}, 1, 1, "", true)},
        {"GG in a monomial", Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "GG", 0), Mono(1, 0, "c", 0)}, 1, 1)},
        {"GG common", Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "b", 0), Mono(1, 0, "c", 0)}, 1, 1, "GG")},
        {"structures differ, no extended mode",
         Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "b", One(Mom(1, 1))), Mono(1, 0, "c", 0)}, 1, 1)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, so that a change made by one case cannot carry over into the
        // next.
        opTriHeu = 1;
        // The pass works on the vertex in place, so the text has to be taken before the call.
        std::string before = Describe(c.v);
        alg2_eval_vrt(c.v);
        EXPECT_EQ(Describe(c.v), before);
        EXPECT_EQ(opTriHeu, 1);  // the heuristics stay on for the vertices written later
        FreeAtomic(c.v);
    }
    EXPECT_EQ(Generated(), "");

    // A length of zero switches the evaluation off, even for three monomials that share one
    // structure.
    eval_vrt_len = 0;
    opTriHeu = 1;
    Term v = Vertex({Mono(1, 0, "a", 0), Mono(1, 0, "b", 0), Mono(1, 0, "c", 0)}, 1, 1);
    alg2_eval_vrt(v);
    EXPECT_EQ(Describe(v), "1/1 [] {} : 1 [a] {} + 1 [b] {} + 1 [c] {}");
    EXPECT_EQ(opTriHeu, 1);
    FreeAtomic(v);
}

TEST_F(Evaluate, ExtendedModeSumsEachStructureApart)
{
    // -evl 2
    eval_vrt_len = 2;
    eval_vrt_more = 1;
    Term s1 = One(Delta(1, 2));
    // Four monomials share the delta and one has a momentum. The delta group becomes 4 + 7 = 11
    // with the fixture's values, while the lone momentum monomial keeps its 2 a. Unlike the plain
    // mode, the common 1/2 g stays outside, because it also multiplies the monomial that was not
    // replaced.
    Term v = Vertex({Mono(1, 0, "a", CopyTerm(s1)), Mono(2, 0, "a", One(Mom(1, 1))), Mono(-1, 0, "b", CopyTerm(s1)),
                     Mono(1, 0, "c", CopyTerm(s1)), Mono(1, 0, "d", CopyTerm(s1))},
                    1, 2, "g");
    alg2_eval_vrt(v);
    // runs of three: a - b + c, then d; their sum is the group's parameter
    EXPECT_EQ(Describe(v), "1/2 [g] {} : 1 [B00002] {delta[1, 2]} + 2 [a] {p1[1]}");
    ExpectValue("B00000", "a-b+c");
    ExpectValue("B00001", "d");
    ExpectValue("B00002", "B00000+B00001");
    FreeAtomic(v);
    FreeAtomic(s1);

    // Nothing to sum when every structure occurs once.
    v = Vertex({Mono(1, 0, "a", 0), Mono(2, 0, "b", One(Mom(1, 1)))}, 1, 1);
    alg2_eval_vrt(v);
    EXPECT_EQ(Describe(v), "1/1 [] {} : 1 [a] {} + 2 [b] {p1[1]}");
    FreeAtomic(v);
}

TEST_F(Evaluate, MonomialsWithAndWithoutIAreSummedApart)
{
    eval_vrt_len = 3;
    // The i has to stay visible in the monomial, so i a - i b becomes i times a-b, and c + 2 d is
    // summed separately. Each group gets its own sum parameter even when there is a single partial
    // sum to hold: B00001 is just B00000.
    Term v = Vertex({Mono(1, 0, "i a", 0), Mono(-1, 0, "i b", 0), Mono(1, 0, "c", 0), Mono(2, 0, "d", 0)}, 1, 1);
    alg2_eval_vrt(v);
    EXPECT_EQ(Describe(v), "1/1 [] {} : 1 [i B00001] {} + 1 [B00003] {}");
    ExpectValue("B00000", "a-b");
    ExpectValue("B00001", "B00000");
    ExpectValue("B00002", "c+2*d");
    ExpectValue("B00003", "B00002");
    FreeAtomic(v);
}

TEST_F(Evaluate, ThirteenPairsFoldTenIntoOne)
{
    eval_vrt_len = 3;
    // 26 monomials a_k: 13 pair parameters B00000..B00012; the first ten
    // become B00013, leaving four for the sum.
    std::string decl;
    std::vector<Term> ms;
    // Each name is declared with a value before the vertex refers to it. All are 1, so the final
    // parameter is worth 26: B00013 holds 20 and the three remaining pairs add 6.
    for (int k = 1; k <= 26; ++k) {
        std::string n = "p" + std::to_string(k);
        decl += (decl.empty() ? "" : ", ") + n + "=1";
        ms.push_back(Mono(1, 0, n, 0));
    }
    EXPECT_EQ(run_statements("parameter " + decl + "."), "");
    Term v = Vertex(ms, 1, 1);
    alg2_eval_vrt(v);
    EXPECT_EQ(Describe(v), "1/1 [B00014] {} : 1 [] {}");
    ExpectValue("B00000", "p1+p2");
    ExpectValue("B00012", "p25+p26");
    ExpectValue("B00013", "B00000+B00001+B00002+B00003+B00004+B00005+B00006+B00007+B00008+B00009");
    // In the plain mode the common factor is written into the sum even when it is 1.
    ExpectValue("B00014", "1*(B00013+B00010+B00011+B00012)");
    FreeAtomic(v);
}

TEST_F(Evaluate, NumericCoefficients)
{
    // Marks dZ as infinitesimal before the pass runs, so it is kept as a symbol instead of being
    // replaced by a number.
    SetAtomProperty(A("dZ"), A_INFINITESIMAL, NewInteger(1));
    // a = 2, b = 3
    Term v = Vertex({Mono(1, 2, "a", One(Delta(1, 2))), Mono(3, 1, "b^-1", One(Delta(1, 2))),
                     Mono(1, 1, "i b", One(Mom(1, 1))), Mono(-2, 1, "b", One(Mom(2, 1))),
                     Mono(1, 1, "a b dZ", One(Delta(1, 2))), Mono(1, 1, "i b^2 dZ", One(Mom(1, 1)))});
    testing::internal::CaptureStdout();
    // Values go into the parameter list and each factor becomes 1/1. Under the delta, 2/2 + 3/3 =
    // 2, while a b dZ becomes dZ 6 and stays a separate monomial despite having the same
    // structure. Likewise i b gives i 3, -2 b gives -6 and i b^2 dZ gives dZ i 9. The
    // infinitesimal terms come after the finite ones.
    alg2_eval_vrtn(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // 1/2 a + 3/b = 2 under delta; sorted by value
    EXPECT_EQ(Describe(v),
              "_ [] {} : 1/1 [-6] {p2[1]} + 1/1 [2] {delta[1, 2]} + 1/1 [i 3] {p1[1]} + 1/1 [dZ 6] {delta[1, 2]} + "
              "1/1 [dZ i 9] {p1[1]}");
    FreeAtomic(v);

    // With CF out the factors stay bare Integers.
    v = Vertex({Mono(3, 0, "a", 0), Mono(1, 0, "b", 0)}, 1, 2);
    alg2_eval_vrtn(v);
    EXPECT_EQ(Describe(v), "1/2 [] {} : 1 [9] {}");
    FreeAtomic(v);
}

// Fixture for abbreviation at level 1. Tests of level 2 raise opAbbrVrt themselves.
class Abbreviate : public Evaluate {
protected:
    void SetUp() override
    {
        Evaluate::SetUp();
        opAbbrVrt = 1;
    }
};

TEST_F(Abbreviate, SamePatternReusesOneName)
{
    // A master copy: each monomial receives its own CopyTerm, and s is freed separately at the
    // end.
    Term s = One(Delta(1, 2));
    // 2a + 4b = 2 (a + 2b); later 6b + 3a and 5a + 10b
    Term v1 = Vertex({Mono(2, 0, "a", CopyTerm(s)), Mono(4, 0, "b", CopyTerm(s))}, 1, 1);
    // Sorting and division by the common divisor make the three sums one pattern. 6b + 3a becomes
    // 3 (a + 2b), and -5a - 10b becomes -5 (a + 2b), since the divisor takes the sign of the first
    // term. The divisor stays as the monomial's factor, and the common 1/3 is not touched.
    Term v2 = Vertex({Mono(6, 0, "b", CopyTerm(s)), Mono(3, 0, "a", CopyTerm(s))}, 1, 3);
    Term v3 = Vertex({Mono(-5, 0, "a", CopyTerm(s)), Mono(-10, 0, "b", CopyTerm(s))}, 1, 1);
    testing::internal::CaptureStdout();
    alg2_abbr_vrt(v1);
    // The property counts reuses, not uses: it is absent when the name is created, 1 after the
    // second vertex and 2 after the third.
    EXPECT_EQ(GetAtomProperty(A("A00001"), OPR_PLUS), 0);
    alg2_abbr_vrt(v2);
    EXPECT_EQ(GetAtomProperty(A("A00001"), OPR_PLUS), NewInteger(1));
    alg2_abbr_vrt(v3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Describe(v1), "1/1 [] {} : 2 [A00001] {delta[1, 2]}");
    EXPECT_EQ(Describe(v2), "1/3 [] {} : 3 [A00001] {delta[1, 2]}");
    EXPECT_EQ(Describe(v3), "1/1 [] {} : -5 [A00001] {delta[1, 2]}");
    EXPECT_EQ(Generated(), "A00001");
    ExpectValue("A00001", "a+2*b");
    EXPECT_EQ(GetAtomProperty(A("A00001"), OPR_PLUS), NewInteger(2));

    // Another pattern, never reused: no usage line.
    Term v4 = Vertex({Mono(1, 0, "a", CopyTerm(s)), Mono(-2, 0, "b", CopyTerm(s))}, 1, 1);
    alg2_abbr_vrt(v4);
    EXPECT_EQ(Describe(v4), "1/1 [] {} : 1 [A00002] {delta[1, 2]}");
    ExpectValue("A00002", "a-2*b");

    // A writable array is needed because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/abbrstatXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // abbr_stat writes abbr.stat to the current directory, so the test moves into an empty one of
    // its own. It has to change back and delete the file before rmdir, which removes only empty
    // directories.
    ASSERT_EQ(chdir(dir), 0);
    abbr_stat();
    EXPECT_EQ(read_file("abbr.stat"), "A00001: 2\n");
    std::remove("abbr.stat");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
    for (Term v : {v1, v2, v3, v4, s}) FreeAtomic(v);
}

TEST_F(Abbreviate, SumsAndTheirCommonProduct)
{
    Term s = One(Delta(1, 2));
    struct Case {
        int level;
        std::vector<std::pair<int, std::string>> monomials;
        const char* out;
        std::vector<std::pair<const char*, const char*>> values;
    };
    // The cases share the name counters, so inserting or moving one shifts the expected names of
    // those after it. In the level 2 case with six terms, five terms remain beside a, so a+b+c
    // folds; three remain beside that sum, so d and g fold in; one remains, and x joins the final
    // parameter. With three terms only two remain beside the first, so nothing folds.
    const Case cases[] = {
        // x common to every term
        {1, {{1, "a x"}, {2, "b x"}}, "1 [A00001]", {{"A00001", "x*(a+2*b)"}}},
        // -2a + 4b: the divisor takes the first term's sign
        {1, {{-2, "a"}, {4, "b"}}, "-2 [A00002]", {{"A00002", "a-2*b"}}},
        // a single term that is more than one parameter
        {1, {{3, "a^2"}}, "3 [A00003]", {{"A00003", "a**2"}}},
        {1, {{1, "a b"}}, "1 [A00004]", {{"A00004", "a*b"}}},
        // fewer parameters first
        {1, {{1, "a b"}, {1, "c"}}, "1 [A00005]", {{"A00005", "c+a*b"}}},
        // level 2: the running sum and the next two terms fold while more
        // than two remain (terms sorted by name: a b c d g x)
        {2, {{1, "a"}, {1, "b"}, {1, "c"}, {1, "d"}, {1, "x"}, {1, "g"}}, "1 [A00006]",
         {{"B00001", "a+b+c"}, {"B00002", "B00001+d+g"}, {"A00006", "B00002+x"}}},
        {2, {{1, "a"}, {-1, "b"}, {1, "c"}}, "1 [A00007]", {{"A00007", "a-b+c"}}},
    };
    for (const auto& c : cases) {
        opAbbrVrt = c.level;
        std::vector<Term> ms;
        for (const auto& [f, p] : c.monomials) ms.push_back(Mono(f, 0, p, CopyTerm(s)));
        Term v = Vertex(ms, 1, 1);
        // Described before the pass, so a failure message shows the input.
        SCOPED_TRACE(Describe(v));
        testing::internal::CaptureStdout();
        alg2_abbr_vrt(v);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(Describe(v), std::string("1/1 [] {} : ") + c.out + " {delta[1, 2]}");
        for (auto [name, value] : c.values) ExpectValue(name, value);
        FreeAtomic(v);
    }
    // the name counters only grow
    EXPECT_EQ(Generated(), "A00001 A00002 A00003 A00004 A00005 B00001 B00002 A00006 A00007");
    FreeAtomic(s);
}

TEST_F(Abbreviate, IAndInfinitesimalStayOutside)
{
    SetAtomProperty(A("dZ"), A_INFINITESIMAL, NewInteger(1));
    Term s = One(Delta(1, 2));
    // Both monomials carry i and dZ, so these are taken out in front and only a+b is named. Had
    // they gone into the value of A00001, the monomial would no longer show that it is imaginary
    // and infinitesimal.
    Term v = Vertex({Mono(1, 0, "i a dZ", CopyTerm(s)), Mono(1, 0, "i b dZ", CopyTerm(s))}, 1, 1);
    alg2_abbr_vrt(v);
    EXPECT_EQ(Describe(v), "1/1 [] {} : 1 [i dZ A00001] {delta[1, 2]}");
    ExpectValue("A00001", "a+b");
    FreeAtomic(v);

    // With i in one monomial only, the two are different patterns of one
    // parameter each, and nothing is abbreviated.
    v = Vertex({Mono(1, 0, "i a", CopyTerm(s)), Mono(1, 0, "b", CopyTerm(s)), Mono(1, 0, "c", One(Mom(1, 1))),
                Mono(1, 0, "d", One(Mom(1, 1)))},
               1, 1);
    alg2_abbr_vrt(v);
    EXPECT_EQ(Describe(v),
              "1/1 [] {} : 1 [i a] {delta[1, 2]} + 1 [b] {delta[1, 2]} + 1 [A00002] {p1[1]}");
    // The second abbreviation of this test, hence the 2: the counter is not reset between
    // vertices.
    ExpectValue("A00002", "c+d");
    FreeAtomic(v);
    FreeAtomic(s);
}

TEST_F(Abbreviate, SingleParameterCoefficientsLeftAlone)
{
    // Neither the factor 3 nor an i in either position counts as something to abbreviate. What
    // remains is a number or a single parameter to the first power; the earlier cases show that
    // a**2 or a*b alone does get a name.
    for (const char* p : {"", "a", "i a", "a i"}) {
        SCOPED_TRACE(p);
        Term v = Vertex({Mono(3, 0, p, One(Delta(1, 2)))}, 1, 1);
        std::string before = Describe(v);
        alg2_abbr_vrt(v);
        EXPECT_EQ(Describe(v), before);
        FreeAtomic(v);
    }
    EXPECT_EQ(Generated(), "");
}

TEST_F(Abbreviate, GeneratedNamePassesOverADeclaredOne)
{
    // A00001 read back from an earlier run's tables keeps its meaning.
    EXPECT_EQ(run_statements("parameter A00001=a*c."), "");
    // The first generated name would be A00001, but that is taken by a*c. The pass has to move on
    // to A00002, because reusing the name would either change the declared value or give this
    // vertex the wrong coefficient: 10 instead of 5.
    Term v = Vertex({Mono(1, 0, "a", One(Delta(1, 2))), Mono(1, 0, "b", One(Delta(1, 2)))}, 1, 1);
    testing::internal::CaptureStdout();
    alg2_abbr_vrt(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Describe(v), "1/1 [] {} : 1 [A00002] {delta[1, 2]}");
    ExpectValue("A00001", "a*c");
    ExpectValue("A00002", "a+b");
    FreeAtomic(v);
}

}  // namespace
