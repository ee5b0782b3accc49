// Like terms of a Lagrangian term that is a polynomial in commuting,
// index-free symbols are collected while it is expanded. Each collected
// monomial must be the first of its kind in the ordered expansion, carry
// the sum of the coefficients of its kind, and stand for as many ordered
// monomials as its kind has; anything else is expanded as it is.
#include "alg1/alg1.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <string>

#include "driver/driver.h"
#include "frontend/frontend.h"

namespace {

class Collect : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("parameter a = 1, b = 2. scalar h/h, s/s, c/C. special moment:(vector). "
                       "let deriv^mu = -i*moment^mu. let X = h*s.");
    }
};

// "coef factors xN | ...": the coefficient, the factor objects in their
// order, and the multiplicity when it is not 1.
std::string dump(Term list, bool collected)
{
    std::string s;
    for (Term l = list; l; l = ListTail(l)) {
        Term m = ListFirst(l);
        s += std::to_string(IntegerValue(CompoundArg1(m))) + "/" + std::to_string(IntegerValue(CompoundArgN(m, 2)));
        for (Term f = CompoundArgN(m, 3); f; f = ListTail(f))
            s += " " + sWriteTermString(CompoundArg2(ListFirst(f)));
        for (Term f = CompoundArgN(m, 4); f; f = ListTail(f))
            s += " /" + sWriteTermString(CompoundArg2(ListFirst(f)));
        long long n = collected ? alg1_take_multiplicity(m) : 1;
        if (n != 1)
            s += " x" + std::to_string(n);
        if (ListTail(l))
            s += " | ";
    }
    FreeAtomic(list);
    return s;
}

std::string collected(const std::string& e)
{
    Term b = 0;
    std::string s = dump(ExprTo11Collected(ReadTermM((e + ".").c_str()), &b), true);
    FreeAtomic(b);
    return s;
}

std::string ordered(const std::string& e)
{
    Term b = 0;
    std::string s = dump(ExprTo11(ReadTermM((e + ".").c_str()), &b), false);
    FreeAtomic(b);
    return s;
}

// (x + y)^3 with x = a h, y = s: the ordered expansion is xxx xxy xyx xyy
// yxx yxy yyx yyy. Its kinds, by first appearance: xxx, xxy (3 of them),
// xyy (3), yyy; the first of each keeps its factor order.
TEST_F(Collect, KindsInOrderOfFirstAppearance)
{
    EXPECT_EQ(collected("(a*h + s)**3"),
              "1/1 a h a h a h | 3/1 a h a h s x3 | 3/1 a h s s x3 | 1/1 s s s");
    // i and a divisor: (i h/b + s)^2 = -h h/b^2 + 2i h s/b + s s.
    EXPECT_EQ(collected("(i*h/b + s)**2"), "-1/1 h h /b /b | 2/-1 h s /b x2 | 1/1 s s");
    // A sum keeps its terms apart: h*s + s*h are two products of one
    // monomial each, as in the ordered list.
    EXPECT_EQ(collected("h*s + s*h"), ordered("h*s + s*h"));
    // Multiplicities multiply through nested products: (h+s)^2 (h+s)^2
    // has 16 ordered monomials, h^2 s^2 six of them.
    EXPECT_EQ(collected("(h + s)**2*(h + s)**2"),
              "1/1 h h h h | 4/1 h h h s x4 | 6/1 h h s s x6 | 4/1 h s s s x4 | 1/1 s s s s");
}

// A product with one monomial on either side changes the other side's
// monomials where they are: the factors must still come in product
// order, i and divisors combine, and multiplicities multiply.
TEST_F(Collect, ProductsWithOneMonomial)
{
    const struct {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"a*(h + s)**2", "1/1 a h h | 2/1 a h s x2 | 1/1 a s s"},
        {"(h + s)**2*a", "1/1 h h a | 2/1 h s a x2 | 1/1 s s a"},
        // i a (h h + 2 h s + s s) / b.
        {"i*a*(h + s)**2/b", "1/-1 a h h /b | 2/-1 a h s /b x2 | 1/-1 a s s /b"},
        // (h + h) s = 2 h s stands for two monomials, and each product
        // with (h + s)^2 for twice as many as its kind there.
        {"(h + h)*s*(h + s)**2", "2/1 h s h h x2 | 4/1 h s h s x4 | 2/1 h s s s x2"},
        {"(h + s)**2*((h + h)*s)", "2/1 h h h s x2 | 4/1 h s h s x4 | 2/1 s s h s x2"},
        // h s and s h are one kind: a (h s + s h) = 2 a h s, from either side.
        {"a*(h*s + s*h)", "2/1 a h s x2"},
        {"(h*s + s*h)*a", "2/1 h s a x2"},
        // A divisor makes another kind: h/b and h stay apart.
        {"a*(h/b + h + h)", "1/1 a h /b | 2/1 a h x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(collected(c.expr), c.expected);
    }
}

// A kind whose coefficients cancel, or whose sum leaves the range of the
// program's integers, makes the term go the ordered way as a whole.
TEST_F(Collect, CancellationAndLargeSumsFallBack)
{
    // 2^29 times the 2 h s of (h + s)^2 leaves the range too, from either side.
    for (const char* e : {"(h - s)*(h + s)", "(536870912*h + 536870912*s)*(h + s)", "(h + s)**2*(2*a - 2*a)",
                          "536870912*(h + s)**2", "(h + s)**2*536870912"}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(collected(e), ordered(e));
    }
    EXPECT_EQ(collected("(h - s)*(h + s)"), "1/1 h h | 1/1 h s | -1/1 s h | -1/1 s s");
}

// Derivatives, lets, fields with indices or Grassmann fields, and sums
// in a divisor are expanded in order, monomial by monomial.
TEST_F(Collect, OtherTermsAreNotCollected)
{
    run_statements("vector A/A, B/B:(gauge). spinor e/E.");
    for (const char* e : {"deriv^mu*h*deriv^mu*h*(h + s)**2", "X*(h + s)**2", "(A^mu + A^mu)*A^mu*(h + s)",
                          "(h + s)**2*E*e", "'B.C'*'B.c'*(h + s)**2", "(h + s)**2/(a + b)"}) {
        SCOPED_TRACE(e);
        Term b = 0;
        Term l = ExprTo11Collected(ReadTermM((std::string(e) + ".").c_str()), &b);
        FreeAtomic(b);
        for (Term p = l; p; p = ListTail(p))
            EXPECT_EQ(alg1_take_multiplicity(ListFirst(p)), 1);
        FreeAtomic(l);
    }
    EXPECT_EQ(collected("deriv^mu*h*deriv^mu*h*(h + s)**2"), ordered("deriv^mu*h*deriv^mu*h*(h + s)**2"));
}

}  // namespace
