/*
 * Expands small expressions in a declared model and compares the printed result, concentrating on
 * which indices get contracted, stay free, select an array element or are refused. A case string
 * is read as a term, expanded by ExprTo1, then printed with its free labels. Labels are renumbered
 * before the comparison, so the tables fix which positions share a label and not which label was
 * generated. The last test needs no model and checks the helpers that rename atoms and join lists.
 */
#include "alg1/alg1.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/labels.h"

#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "model/model.h"

namespace {

// "expression | free labels", labels renumbered over both; "-" for none.
std::string show(Term e)
{
    if (e == 0)
        return "-";
    // The second argument of e is the list of free indices, and each entry carries its label as
    // its own second argument.
    std::string free;
    for (Term l = CompoundArg2(e); l; l = ListTail(l))
        free += std::string(free.empty() ? "" : " ") + sWriteTermString(CompoundArg2(ListFirst(l)));
    std::string text = sWriteTermString(Alg1ToExpr(e));
    // Both halves are renumbered as one string, so a generated free label reads the same on either
    // side of the bar, as L2 does in "g2^L1^L2*A^L1 | L2".
    return renumber(text + " | " + free);
}

class Alg1Indices : public FreshProgram {
protected:
    void SetUp() override
    {
        // The order matters: the representations belong to the group color, and q is declared with
        // c3.
        FreshProgram::SetUp();
        run("parameter a = 1, b = 2, c = 3, d = 4.");
        run("group color:SU(3).");
        run("repres color:(c3/c3b, c8).");
        run("special gamma:(spinor, cspinor, vector), g2:(vector, vector).");
        run("vector A/A, B/B, C/C, D/D.");
        run("spinor e, q:(color c3).");
    }
    static void run(const char* stmt) { ProcessTerm(ReadTermM(stmt)); }
    static std::string expand(const std::string& text)
    {
        // The full stop that ends a term is added at this point, so the case strings omit it while
        // the statements given to run must carry it.
        return show(ExprTo1(ReadTermM((text + ".").c_str())));
    }
};

// A written label pairs off two at a time: in A^mu*B^mu*C^mu the first two occurrences contract
// and the third mu stays free.
TEST_F(Alg1Indices, ContractionByNamesAndNeighbours)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"A^mu*B^mu", "A^L1*B^L1 | "},
        {"A^mu*B^nu", "A^mu*B^nu | mu nu"},
        {"A^mu*B^mu*C^mu", "A^L1*B^L1*C^mu | mu"},
        {"A*B+C*D", "A^L1*B^L1+C^L2*D^L2 | "},
        // Omitted spinor indices chain left to right along the product.
        {"E*gamma*A*e", "E^L1*gamma^L1^L2^L3*A^L3*e^L2 | "},
        {"Q*gamma*q*A", "Q^L1^L2*gamma^L1^L3^L4*q^L3^L2*A^L4 | "},
        // An omitted index never contracts within its own object ...
        {"g2*A", "g2^L1^L2*A^L1 | L2"},
        // ... a written name may.
        {"g2^mu^mu", "g2^L1^L1 | "},
        // Free labels of later monomials follow the first monomial's.
        {"A+B", "A^L1+B^L1 | L1"},
        {"A^mu*B + B*A^mu", "A^mu*B^L1+B^L1*A^mu | mu L1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expand(c.in), c.out);
    }
}

TEST_F(Alg1Indices, InconsistentIndices)
{
    const struct {
        const char* in;
        const char* message;
    } cases[] = {
        {"A^mu+B^nu", "Error: terms in expression have different indices.\n"},
        {"A^mu+B^mu*C", "Error: terms in expression have different indices.\n"},
        {"A^mu*e^mu", "Error:  index mu refers to different groups\n"},
        {"A^mu+e^mu", "Error:  misused index 'mu'\n"},
        {"A^1", "Error: index of 'A' can not be number.\n"},
        {"{a, b}^3", "Error: index of '{a,b}' out of range.\n"},
        {"{A, e}", "Error: expressions in array  have different indices.\n"},
        {"{A, q}", "Error: expressions in array have different indices.\n"},
        {"{A^mu, e^mu}^k", "Error:  misused index 'mu'\n"},
        {"delta(color c3)^a^a", "Error: Internal error (rmdlt1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Errors add up across cases and too many of them end the process, so the count restarts
        // for each one.
        err_cnt = 0;
        testing::internal::CaptureStdout();
        std::string r = expand(c.in);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(r, "-");
        // The nesting counter has to be back at zero on the error path too, or the next expansion
        // would begin at a raised level.
        EXPECT_EQ(alg1_recurse_level, 0);
    }
}

// Copies of one embedded expression or array, made by a power, must not
// share the labels of their inner contractions.
TEST_F(Alg1Indices, CopiesAreRenamedApart)
{
    EXPECT_EQ(expand("to1(A*B)**2"), "A^L1*B^L1*A^L2*B^L2 | ");
    // The sum over k gives A*B*a+C*D*b, and its square has four monomials; the text up to the
    // first '+' is enough to see L1 and L2 kept apart.
    std::string arrays = expand("({A*B, C*D}^k*{a, b}^k)**2");
    EXPECT_EQ(arrays.substr(0, arrays.find('+')), "A^L1*B^L1*a*A^L2*B^L2*a");
}

// Positions count from 1, and the first written index belongs to the innermost array: {{a, b}, {c,
// d}}^1^2 takes the second row and then its first element, c. A label shared by two arrays sums
// the products of matching elements, and a zero element contributes no monomial.
TEST_F(Alg1Indices, ArraysSelectionAndSums)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{a, b, c}^2", "b | "},
        {"{a, b}^k*{c, d}^k", "a*c+b*d | "},
        {"{{a, b}, {c, d}}^1^2", "c | "},
        {"{{a, b}, {c, d}}^k^k", "a+d | "},  // a trace
        // Summed over j only: the rows stay arrays over the free index i.
        {"{{a, b}, {c, d}}^i^j*{a, b}^j", "{a,b}^i*a+{c,d}^i*b | i"},
        {"{A, B}*{a, b}", "A^L1*a+B^L1*b | L1"},
        {"{0, A}*{a, b}", "A^L1*b | L1"},
        {"{A^mu, 0}^k*{a, b}^k", "A^mu*a | mu"},
        {"{E, E}*gamma*A*{e, e}", "E^L1*gamma^L1^L2^L3*A^L3*e^L2+E^L1*gamma^L1^L2^L3*A^L3*e^L2 | "},
        // One binding pass puts each monomial's results in front.
        {"{a, b}^1 + c", "c+a | "},
        {"{a, b}^1 + {c, d}^2", "a+d | "},
        {"{a, b, c ; color c8}^2", "b | "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expand(c.in), c.out);
    }
}

// A contracted delta disappears and its partner takes over the other label, whichever side it
// stands on. A delta of a plain number becomes nested arrays forming the unit matrix, so
// delta(3)^2^2 is 1 and delta(3)^1^2 is 0.
TEST_F(Alg1Indices, Deltas)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"delta(vector)^mu^mu", "4 | "},
        {"delta(vector)^mu^nu*A^nu", "A^mu | mu"},
        {"A^nu*delta(vector)^nu^mu", "A^mu | mu"},
        {"delta(vector)^mu^nu", "delta^mu^nu | mu nu"},
        {"Q*delta(color c3)*q", "Q^L1^L2*q^L1^L2 | "},
        {"delta(3)^a^b", "{{1,0,0}^a,{0,1,0}^a,{0,0,1}^a}^b | a b"},
        {"delta(3)^2^2", "1 | "},
        {"delta(3)^1^2", "0 | "},
        {"delta(2)^i^j*{a, b}^j", "{1,0}^i*a+{0,1}^i*b | i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(expand(c.in), c.out);
    }
}

TEST(Alg1Rename, EveryOccurrenceInPlace)
{
    InitAtoms();
    Term t = ReadTermM("f([i(x, a), g(a, b)], a).");
    Term a = NewAtom("a", 0), z = NewAtom("z", 0);
    // The renaming changes t itself, reaching into the nested list as well as the last argument,
    // while b and x keep their names.
    rename_ind(t, a, z);
    EXPECT_EQ(sWriteTermString(t), "f([i(x, z), g(z, b)], z)");
    EXPECT_EQ(sWriteTermString(ListToCaret(MakeList3(a, NewAtom("b", 0), z))), "a^b^z");
    EXPECT_EQ(sWriteTermString(ListToComma(MakeList2(a, z))), "a,z");
}

}  // namespace
