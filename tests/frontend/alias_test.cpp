#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/statements.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"

namespace {

class Alias : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        err_cnt = 0;  // the twelfth error would end the test run
    }

    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        return run_statements(stmts);
    }

    // Defines an alias; its number, or 0 when refused.
    static int define(const std::string& stmt)
    {
        Term r = CallFunction(ReadTermM(stmt.c_str()), 0);
        return r ? IntegerValue(r) : 0;
    }

    static std::string written(const std::string& expr)
    {
        Term t = ReadTermM((expr + ".").c_str());
        std::string s = sWriteTermString(t);
        FreeAtomic(t);
        return s;
    }

    static std::string rewrite(const std::string& expr)
    {
        Term r = CallFunction(ReadTermM(("ProcAlias(" + expr + ").").c_str()), 0);
        std::string s = sWriteTermString(r);
        FreeAtomic(r);
        return s;
    }
};

TEST_F(Alias, RewritesWithPatternsAndVariables)
{
    const struct {
        std::vector<const char*> aliases;
        const char* expr;
        const char* want;
    } cases[] = {
        {{"alias W(a) = Wp."}, "W(a)*W(b)", "Wp*W(b)"},
        {{"alias V(X) = X^2."}, "V(m)", "m^2"},
        // The replacement is not rewritten in the pass that made it; the next one is.
        {{"alias V(X) = X^2."}, "V(V(m))", "(m^2)^2"},
        // A leading "_" makes a variable that the replacement need not use.
        {{"alias f(_x) = 1."}, "f(7)+f(g(y))", "1+1"},
        {{"alias g(X, X) = h(X)."}, "g(1, 1)", "h(1)"},
        {{"alias g(X, X) = h(X)."}, "g(1, 2)", "g(1, 2)"},
        {{"alias g(X, X) = h(X)."}, "g(k(a), k(a))", "h(k(a))"},
        {{"alias id(X) = X."}, "id(q)*id(id(r))", "q*r"},
        {{"alias a = b."}, "a+c*a", "b+c*b"},
        {{"alias a = b."}, "[a, q(a)]", "[b, q(b)]"},
        {{"alias a = b.", "alias b = c."}, "a", "c"},
        // Later definitions for the same head are tried after earlier ones.
        {{"alias p(X) = one(X).", "alias p(X) = two(X)."}, "p(z)", "one(z)"},
        {{"alias p(1) = one.", "alias p(X) = two(X)."}, "p(1)*p(2)", "one*two(2)"},
        // Nested compounds must agree in name: f(g(X)) says nothing about f(h(1)).
        {{"alias f(g(X)) = X."}, "f(h(1))+f(g(1))", "f(h(1))+1"},
        // Arity is part of the pattern.
        {{"alias s(X) = t."}, "s(1, 2)", "s(1, 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        std::vector<int> numbers;
        for (const char* a : c.aliases) {
            numbers.push_back(define(a));
            ASSERT_NE(numbers.back(), 0) << a;
        }
        EXPECT_EQ(rewrite(c.expr), c.want);
        for (int n : numbers) RemoveAlias(NewInteger(n));
        EXPECT_EQ(rewrite(c.expr), written(c.expr)) << "removal left a rule behind";
    }
}

TEST_F(Alias, RemovedAliasesNoLongerApply)
{
    int n1 = define("alias p(1) = one.");
    int n2 = define("alias p(2) = two.");
    int n3 = define("alias p(3) = three.");
    EXPECT_NE(n1, n2);
    EXPECT_NE(n2, n3);
    // The head's first entry goes: the property must still reach the others.
    RemoveAlias(NewInteger(n1));
    EXPECT_EQ(rewrite("p(1)+p(2)+p(3)"), "p(1)+two+three");

    EXPECT_EQ(run("RemoveAlias(" + std::to_string(n3) + ")."), "");
    EXPECT_EQ(run("RemoveAlias(" + std::to_string(n3) + ")."),
              "Error:  alias #" + std::to_string(n3) + " not found.\n");
    EXPECT_EQ(rewrite("p(2)+p(3)"), "two+p(3)");

    // A list removes each number in turn, reporting the unknown ones.
    EXPECT_EQ(run("RemoveAlias([" + std::to_string(n2) + ", " + std::to_string(n1) + "])."),
              "Error:  alias #" + std::to_string(n1) + " not found.\n");
    EXPECT_EQ(rewrite("p(2)"), "p(2)");
}

TEST_F(Alias, MalformedDefinitionsAreReportedAndChangeNothing)
{
    const struct {
        const char* stmt;
        const char* message;
    } cases[] = {
        {"alias a = a*b.", "Error: illegal alias\n"},
        {"alias _x = 1.", "Error: illegal alias\n"},
        {"alias a=b, c=d.", "Error: Wrong argument in call to SetAlias\n"},
        {"alias a.", "Error: Wrong argument in call to SetAlias\n"},
        {"alias 3 = b.", "Error: bad target for alias\n"},
        {"alias [a] = b.", "Error: bad target for alias\n"},
        {"RemoveAlias(x).", "Error: bad argument of RemoveAlias call.\n"},
        {"RemoveAlias([1, x]).", "Error:  alias #1 not found.\nError: bad argument of RemoveAlias call.\n"},
        {"ProcAlias(a, b).", "Error: Wrong argument in call to ProcAlias\n"},
    };
    int errors = err_cnt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.message);
    }
    EXPECT_EQ(err_cnt, errors + 10);
    EXPECT_EQ(rewrite("q(a, _x)"), "q(a, _x)");
}

TEST_F(Alias, EndlessRewritingStops)
{
    const char* loops[][2] = {
        {"alias f(X) = f(f(X)).", "f(a)"},
        {"alias u = v.", "u"},  // with v = u below: a cycle of two
        {"alias g(X) = h(g(X), g(X)).", "g(a)"},  // the term doubles every pass
    };
    define("alias v = u.");
    for (auto& [alias, expr] : loops) {
        SCOPED_TRACE(alias);
        int n = define(alias);
        testing::internal::CaptureStdout();
        std::string r = rewrite(expr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Error: aliases are applied endlessly; stopped after ", 0), 0u) << out;
        EXPECT_FALSE(r.empty());
        RemoveAlias(NewInteger(n));
    }
}

}  // namespace
