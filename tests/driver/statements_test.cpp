/*
 * Exercises the statement table from both ends: names resolve to numbered rows through an atom's
 * type property, and terms run through CallFunction or ProcessTerm to the row's handler. The
 * tables, handler slots, error count and term storage are globals, so each test calls start()
 * before it touches them. Results are judged mostly by captured standard output, compared as exact
 * text, together with err_cnt and the properties left on atoms.
 */
#include "driver/driver.h"
#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Atoms come first because the statement names registered by InitFuncs must be numbered after the
// predefined atoms. The front end's error hook is then pointed at the driver's ErrorInfo.
void start()
{
    InitAtoms();
    InitFuncs();
    fe_ErrorInfo = ErrorInfo;
}

// A statement name carries a type property of the form function(row), so "parameter" holds
// function(0) and gives 0. Anything else gives -1, which matches no expected row.
int row_of(const char* name)
{
    Term type = GetAtomProperty(NewAtom(name, 0), PROP_TYPE);
    if (!is_compound(type) || CompoundName(type) != OPR_FUNCTION) return -1;
    return IntegerValue(CompoundArg1(type));
}

}  // namespace

TEST(Statements, TableRowsAndTheirNumbers)
{
    start();
    // A row number is a position in funcs, so inserting a row in the middle shifts the later
    // numbers and fails the samples after it.
    const struct {
        const char* name;
        int row;
    } rows[] = {
        {"parameter", 0}, {"particle", 1}, {"model", 16}, {"quit", 19}, {"GetProperty", 23},
        {"lterm", 33}, {"clear", 42}, {"use", 58}, {"option", 70}, {"EvalParameter", 75},
        {"external_func", 90}, {"in", 94}, {"date", 97},
    };
    for (auto [name, row] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(row_of(name), row);
        EXPECT_STREQ(funcs[row].name, name);
        EXPECT_EQ(funcs[row].atom, NewAtom(name, 0));
    }
    // The statement atoms follow the predefined ones; every row has a handler.
    EXPECT_GT(NewAtom("SetDefIndex", 0), A_FANUM);
    for (const StatementRow& r : funcs) EXPECT_NE(r.handler, nullptr) << r.name;
}

TEST(Statements, IsFunctionAndIndices)
{
    start();
    Term indices = 0;
    EXPECT_TRUE(is_function(OPR_PARAMETER, &indices));
    EXPECT_EQ(indices, 0);
    // A compound is judged by its head, and a caller that does not want the indices may pass null.
    EXPECT_TRUE(is_function(MakeCompound1(NewAtom("write", 0), A_I), nullptr));
    EXPECT_FALSE(is_function(A_I, nullptr));
    EXPECT_FALSE(is_function(NewInteger(3), nullptr));
    // A declaration that sets the type property takes the statement role away.
    SetAtomProperty(NewAtom("wdbg", 0), PROP_TYPE, OPR_PARAMETER);
    EXPECT_FALSE(is_function(NewAtom("wdbg", 0), nullptr));
}

TEST(Statements, CallFunctionMessages)
{
    start();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CallFunction(NewInteger(5), 0), 0);
    EXPECT_EQ(CallFunction(MakeCompound1(NewAtom("foo", 0), A_I), 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: unknown function '5'.\nError: unknown function 'foo(i)'.\n");
    EXPECT_EQ(err_cnt, 0);  // not counted
}

TEST(Statements, RowsNotBuiltYetReportAndCount)
{
    start();
    // The slot must be emptied before InitFuncs runs again, since only unbound rows receive the
    // fallback handler.
    SetStatementHandler("lterm", nullptr);
    InitFuncs();  // unbound rows get the not-available handler again
    // Measured before ReadTermM, so the cells taken by parsing the statement must also be given
    // back by ProcessTerm.
    int cells = COMPO_tall - COMPO_tfree;
    testing::internal::CaptureStdout();
    ProcessTerm(ReadTermM("lterm a*b."));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: statement 'lterm' is not available yet.\n");
    EXPECT_EQ(err_cnt, 1);
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells);  // the statement was freed
    EXPECT_EQ(rllen, 0);                         // activity line popped
}

TEST(Statements, ResultsPrintedAtTheTerminalOnly)
{
    start();
    testing::internal::CaptureStdout();
    ProcessTerm(ReadTermM("GetProperty(parameter, type)."));  // no input open: the terminal
    ProcessTerm(ReadTermM("date."));
    std::string out = testing::internal::GetCapturedStdout();
    // Stops the test on short output, because out.size() - 3 below would wrap around on fewer than
    // three characters.
    ASSERT_GE(out.size(), 12u);
    EXPECT_EQ(out.substr(0, 12), "function(0)\n");
    // The 24-character date and its newline, quoted, then the line end.
    EXPECT_EQ(out.size(), 12u + 28u);
    EXPECT_EQ(out.substr(out.size() - 3), "\n'\n");
}

namespace {

// Handlers are plain function pointers and cannot capture locals, so clear_x leaves its argument
// here for the test to inspect.
Term cleared = 0;
int is_x(Term a) { return a == NewAtom("x", 0); }
int clear_x(Term a)
{
    cleared = a;
    return 1;
}

}  // namespace

TEST(Statements, RedefinitionWarnsAndClearsTheFirstKind)
{
    start();
    // Both kinds claim x, so the message shows which one wins: the parameter entry, not the let
    // entry. Neither claims y, which must therefore print nothing.
    is_declared_as[CLEAR_PARAMETER] = is_x;
    is_declared_as[CLEAR_LET] = is_x;
    clear_handlers[CLEAR_PARAMETER] = clear_x;
    testing::internal::CaptureStdout();
    ReportRedefined(NewAtom("y", 0), "particle");
    ReportRedefined(NewAtom("x", 0), "particle");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "warning:\nredefinition of x; it was a parameter, becomes a particle.\n");
    EXPECT_EQ(cleared, NewAtom("x", 0));
    EXPECT_EQ(err_cnt, 0);
}

// Records built by declarations are read unchecked by every later stage:
// SetProperty may not forge them (SetProperty(e, indices, 5) then to1(e)
// crashed the expansion).
TEST(Statements, SetPropertyRefusesDeclarationRecords)
{
    start();
    // An empty out means the property is accepted silently. The infinitesimal pair shows both
    // sides: 5 is refused for its shape, (1, 0) passes.
    const struct {
        const char* stmt;
        const char* out;
    } cases[] = {
        {"SetProperty(e, indices, 5).", "Error: SetProperty: property 'indices' is set by declarations only.\n"},
        {"SetProperty(e, type, parameter).", "Error: SetProperty: property 'type' is set by declarations only.\n"},
        {"SetProperty(e, let, 1).", "Error: SetProperty: property 'let' is set by declarations only.\n"},
        {"SetProperty(dM, infinitesimal, 5).",
         "Error: SetProperty: the value of 'infinitesimal' must be (order, constant).\n"},
        {"SetProperty(dM, infinitesimal, (1, 0)).", ""},
        {"SetProperty(x, color, red).", ""},
    };
    for (auto [stmt, out] : cases) {
        SCOPED_TRACE(stmt);
        testing::internal::CaptureStdout();
        ProcessTerm(ReadTermM(stmt));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
    }
    // A refusal must leave no trace: 0 means that e has no indices property, while the ordinary
    // color property on x was stored.
    EXPECT_EQ(GetAtomProperty(NewAtom("e", 0), PROP_INDEX), 0);
    EXPECT_EQ(GetAtomProperty(NewAtom("x", 0), A_COLOR), NewAtom("red", 0));
}
