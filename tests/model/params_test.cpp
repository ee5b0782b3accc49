/*
 * Checks how model parameters are declared, changed, cleared, listed and evaluated, together with
 * external functions, the import of parameter tables and a few helpers for writing tables. Stmt
 * feeds statement text through the parser and dispatcher and returns what was printed, Eval
 * computes one expression, and Records turns the parameter list into a string to compare. The
 * state under test is global: the parameter list, cached values, atom properties, hooks and
 * err_cnt. Statements within a test therefore build on one another and their order matters. Two
 * further fixtures add temporary directories, one with a compiled library and one for table files.
 */
#include "model/model.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/program.h"

#include "driver/driver.h"
#include "frontend/frontend.h"
#include "../support/files.h"

namespace {

// The tests compare Terms with ==, so they rely on equal names giving the same atom.
Term A(const char* name) { return NewAtom(name, 0); }

// Parses and dispatches one statement; returns what it printed.
std::string Stmt(const std::string& text)
{
    // The capture starts before parsing, so messages of the reader land in the returned text as
    // well. Eval parses first and captures afterwards.
    testing::internal::CaptureStdout();
    Term t = ReadTermM(text.c_str());
    // The results 0 and 1 of the reader are not dispatched, so such text yields just what the
    // reader itself printed.
    if (t != 0 && t != 1) ProcessTerm(t);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Evaluates an expression written in the model language.
double Eval(const std::string& expr, std::string* printed = nullptr)
{
    // The final dot is added here, so callers pass a bare expression, whereas Stmt expects its
    // text to bring the dot along.
    Term t = ReadTermM((expr + ".").c_str());
    testing::internal::CaptureStdout();
    double v = EvalParameter(t);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Without a second argument the messages are dropped, so a call that checks the number alone
    // does not notice a warning or an error line.
    if (printed) *printed = out;
    FreeAtomic(t);
    return v;
}

// "name=value:comment" per record, blank-separated, in list order.
std::string Records()
{
    // Floating values go through %g and are cut to six significant digits; other values are
    // written as terms, so an expression shows up unevaluated, as in b=a*2. A record without a
    // value gives the bare name.
    std::string s;
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        Term rec = ListFirst(l);
        if (!s.empty()) s += ' ';
        s += AtomValue(CompoundName(rec));
        Term v = CompoundArgN(rec, 1);
        if (is_float(v)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "=%g", FloatValue(v));
            s += buf;
        } else if (v) {
            s += "=" + sWriteTermString(v);
        }
        if (CompoundArgN(rec, 2)) s += ":" + sWriteTermString(CompoundArgN(rec, 2));
    }
    return s;
}

class Params : public FreshProgram {};

// ---- declarations -----------------------------------------------------------------

TEST_F(Params, DeclarationsKeepOrderValuesAndComments)
{
    // The value of b must stay the expression a*2 and not become 2: later statements look at it,
    // and its evaluation waits until someone asks for it.
    EXPECT_EQ(Stmt("parameter a=1, b=a*2:'twice a'."), "");
    EXPECT_EQ(Records(), "a=1 b=a*2:'twice a'");
    EXPECT_TRUE(is_parameter(A("a")));
    EXPECT_TRUE(is_parameter(A("b")));
    EXPECT_EQ(Stmt("EvalParameter(b)."), "b=2.000000\n");

    // A change keeps the place and the old comment, and says what it holds now.
    EXPECT_EQ(Stmt("parameter b=3."),
              "Warning: Changing parameter 'b':  value= 3  comment= 'twice a'\n");
    EXPECT_EQ(Records(), "a=1 b=3:'twice a'");
    // Without '=' the ':' is the item's operator: 'one' is taken for a value.
    EXPECT_EQ(Stmt("parameter a : 'one'."),
              "Error: symbol 'one' was not declared.\n"
              "Error:  'one' is not appropriate value for parameter 'a'\n");
    // Two message lines were printed above but the refused item counts as one error, and the
    // earlier change warning counts as none.
    EXPECT_EQ(err_cnt, 1);
    EXPECT_EQ(Records(), "a=1 b=3:'twice a'");

    // Maux, the auxiliary mass, changes silently.
    Stmt("parameter Maux=1.");
    // The comment is still stored although nothing is printed. It appears without quotes below
    // because aux, unlike 'twice a', reads as a plain name.
    EXPECT_EQ(Stmt("parameter Maux=2:'aux'."), "");
    EXPECT_EQ(Records(), "a=1 b=3:'twice a' Maux=2:aux");
}

TEST_F(Params, CachedValueSurvivesLaterChanges)
{
    Stmt("parameter a=1, b=a*2.");
    EXPECT_EQ(Eval("b"), 2);
    EXPECT_EQ(Stmt("parameter ?."), "a = 1\nb = a*2 ( = 2.000000 )\n");
    // b was evaluated while a was 1, so its stored 2 outlives this change, while a*2 written out
    // gives 10. A test that needs fresh numbers must change the inputs before the first evaluation
    // or declare a new parameter.
    Stmt("parameter a=5.");
    EXPECT_EQ(Eval("a"), 5);
    EXPECT_EQ(Eval("b"), 2) << "the cached value of b is kept";
    EXPECT_EQ(Eval("a*2"), 10);
}

TEST_F(Params, Listing)
{
    Stmt("parameter a=1.5:'first one', b, c=a+b.");
    EXPECT_EQ(Stmt("parameter ?."), "a = 1.5 : 'first one'\nb\nc = a+b\n");
    // b has no value and counts as 0, so c is 1.5+0. The number in parentheses appears in the
    // second listing because of this call: the listing shows a stored result and does not compute
    // one.
    Eval("c");
    EXPECT_EQ(Stmt("parameter ?."), "a = 1.5 : 'first one'\nb\nc = a+b ( = 1.500000 )\n");
}

TEST_F(Params, RejectedItemsLeaveTheListAndLetTheOthersThrough)
{
    Stmt("parameter a=1.");
    // In these statements c is wrong in one way or, in the last two, the name itself is wrong, and
    // a valid e=2 follows. The expected text thus covers the refusal, and the list afterwards
    // shows that the rest of the statement was still carried out.
    const struct {
        const char* stmt;
        const char* out;
    } cases[] = {
        {"parameter c=d+1, e=2.",
         "Error: symbol 'd' was not declared.\n"
         "Error:  'd+1' is not appropriate value for parameter 'c'\n"},
        {"parameter c=sqrt(2,3), e=2.",
         "Error: function sqrt(2, 3) is unknown.\n"
         "Error:  'sqrt(2, 3)' is not appropriate value for parameter 'c'\n"},
        // Every argument is checked, also after the unknown function.
        {"parameter c=foo(x, y), e=2.",
         "Error: function foo(x, y) is unknown.\n"
         "Error: symbol 'x' was not declared.\n"
         "Error: symbol 'y' was not declared.\n"
         "Error:  'foo(x, y)' is not appropriate value for parameter 'c'\n"},
        {"parameter c=a^2, e=2.",
         "Error: function a^2 is unknown.\n"
         "Error:  'a^2' is not appropriate value for parameter 'c'\n"},
        {"parameter c=sort4(1,2,3,4,1), e=2.",
         "Error: function sort4(1, 2, 3, 4, 1) is unknown.\n"
         "Error:  'sort4(1, 2, 3, 4, 1)' is not appropriate value for parameter 'c'\n"},
        {"parameter c=[a], e=2.",
         "Internal error: bad expression.\n"
         "Error:  '[a]' is not appropriate value for parameter 'c'\n"},
        {"parameter c=1:2, e=2.", "Error:  '2' is not appropriate comment for parameter 'c'\n"},
        {"parameter 5=1, e=2.", "Error:  '5' is not appropriate name for parameter\n"},
        {"parameter f(x)=1, e=2.", "Error:  'f(x)' is not appropriate name for parameter\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        // The counter accumulates over statements, so it is reset to let every case be checked for
        // exactly one error, however many lines it prints.
        err_cnt = 0;
        EXPECT_EQ(Stmt(c.stmt), c.out);
        EXPECT_EQ(err_cnt, 1);
        EXPECT_EQ(Records(), "a=1 e=2");
        EXPECT_FALSE(is_parameter(A("c")));
        // Removing e restores the list to a=1. Otherwise the next e=2 would print a change warning
        // and spoil the comparison.
        ClearParameter(A("e"));
    }
    err_cnt = 0;
    EXPECT_EQ(Stmt("parameter."), "Error: wrong syntax in 'parameter' statement.\n");
}

TEST_F(Params, AcceptedValueForms)
{
    Stmt("parameter a=1, b=2.");
    const char* values[] = {
        "-a", "a-b", "a/b", "a**2", "sin(a)", "cos(a)", "asin(a)", "acos(a)",
        "tan(a)", "atan(a)", "exp(a)", "atan2(a, b)", "if(a, b, 1)", "log(a)", "sqrt(a)",
        "fabs(-a)", "Sqrt2*a", "2.5e-3",
    };
    for (const char* v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Stmt(std::string("parameter c=") + v + "."), "");
        // The result proves that c was really declared, and the removal keeps the next form from
        // being reported as a change of c.
        ASSERT_TRUE(ClearParameter(A("c")));
    }
    // An infinitesimal counts as a parameter without being one in the list.
    SetAtomProperty(A("dz"), A_INFINITESIMAL, NewInteger(1));
    EXPECT_EQ(Stmt("parameter c=a*dz."), "");
}

// A value that leads back to its own parameter would make every
// evaluation of it endless, so the declaration refuses it.
TEST_F(Params, CyclicDefinitionsAreRefused)
{
    // The chain runs c to b to a, so giving a the value c closes it. The reported path starts at
    // the parameter being declared and follows the values until that name returns.
    Stmt("parameter a=1, b=a+1, c=b*2.");
    EXPECT_EQ(Stmt("parameter a=c."),
              "Error: parameter 'a' depends on itself: a -> c -> b -> a.\n"
              "Error:  'c' is not appropriate value for parameter 'a'\n");
    EXPECT_EQ(Stmt("parameter b=sin(b)."),
              "Error: parameter 'b' depends on itself: b -> b.\n"
              "Error:  'sin(b)' is not appropriate value for parameter 'b'\n");
    // A refused change leaves the earlier value in force: a is still 1 and b is still a+1.
    EXPECT_EQ(Records(), "a=1 b=a+1 c=b*2");

    // A cleared name that others still use comes back without a cycle too.
    ClearParameter(A("a"));
    EXPECT_EQ(Stmt("parameter a=c."),
              "Error: parameter 'a' depends on itself: a -> c -> b -> a.\n"
              "Error:  'c' is not appropriate value for parameter 'a'\n");
    EXPECT_EQ(Stmt("parameter a=3."), "");
    // With a=3, b is 4 and c is 8. b and c kept their expressions while a was missing, and neither
    // had been evaluated, so no older number stands in the way.
    EXPECT_EQ(Eval("c"), 8);
}

// LongChainsOfDeclarations: every declaration walked the whole chain below
// it with a linear look-up at each step, cubic in the chain's length
// (5,000 declarations took 105 s); evaluating the end of a chain of 20,000
// recursed once per definition, past the stack.
TEST_F(Params, LongChainsOfDeclarations)
{
    const int n = 20000;
    testing::internal::CaptureStdout();
    for (int k = 1; k <= n; ++k) {
        std::string text = k == 1 ? "parameter p1=1."
                                  : "parameter p" + std::to_string(k) + "=p" +
                                        std::to_string(k - 1) + "+1.";
        // The statements are dispatched directly under one capture for the whole loop, instead of
        // one capture per declaration through Stmt.
        ProcessTerm(ReadTermM(text.c_str()));
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    int k = 0;
    for (Term l = all_param_list(); l; l = ListTail(l)) {
        ++k;
        // Besides the count, the order must match: the k-th record is pk. ASSERT stops at the
        // first mismatch instead of printing thousands.
        ASSERT_EQ(AtomValue(CompoundName(ListFirst(l))), "p" + std::to_string(k));
    }
    EXPECT_EQ(k, n);
    // Evaluating its end goes down all of it: each pK is K.
    EXPECT_EQ(Eval("p" + std::to_string(n)), n);
    EXPECT_EQ(Eval("p" + std::to_string(n / 2)), n / 2);

    // Closing the chain into a cycle is still found, through all of it.
    std::string out = Stmt("parameter p1=p" + std::to_string(n) + ".");
    std::string head = "Error: parameter 'p1' depends on itself: p1 -> p20000 -> p19999 -> ";
    std::string tail = " -> p2 -> p1.\nError:  'p20000' is not appropriate value for parameter 'p1'\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    ASSERT_GT(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The path names 20000 parameters and then p1 once more, which makes 20001 names joined by
    // 20000 arrows. No other '>' occurs in the message.
    EXPECT_EQ(std::count(out.begin(), out.end(), '>'), n);
}

TEST_F(Params, HooksSeeNewDeclarationsOnly)
{
    // Static storage lets the captureless lambda below reach the vector. It also outlives one run
    // of the test, hence the clear when the test is repeated.
    static std::vector<std::string> seen;
    seen.clear();
    prm_alias_hook = [](Term t) {
        // w stands for a*2 in values.
        if (t == NewAtom("w", 0)) return MakeCompound2(OPR_MLT, NewAtom("a", 0), NewInteger(2));
        return t;
    };
    // The value arrives after the alias hook has done its work, so the entry for b reads a*2 and
    // not w.
    prm_trig_hook = [](Term name, Term value) {
        seen.push_back(std::string(AtomValue(name)) + " " + sWriteTermString(value));
    };
    Stmt("parameter a=1, b=w.");
    // b exists by now, so this is a change and the hook that records declarations must stay
    // silent.
    Stmt("parameter b=2.");
    // With this switch at 0 even the new parameter c does not reach the recording hook, so the
    // expected list ends with b.
    opTriHeu = 0;
    Stmt("parameter c=3.");
    EXPECT_EQ(Records(), "a=1 b=2 c=3");
    const std::vector<std::string> want = {"a 1", "b a*2"};
    EXPECT_EQ(seen, want);
    // The hooks are global pointers and are put back before the test ends. The checks above use
    // EXPECT, which goes on after a failure, so these lines are still reached.
    prm_alias_hook = nullptr;
    prm_trig_hook = nullptr;
}

TEST_F(Params, RedefinitionsAreReportedAndCleared)
{
    // x stands for a particle here.
    static int cleared = 0;
    // The table entry answers whether a name is already a particle, and the handler of the same
    // index would remove it. Here the handler merely counts its calls, which shows that declaring
    // the parameter triggers the removal once.
    is_declared_as[CLEAR_PARTICLE] = [](Term a) { return a == NewAtom("x", 0) ? 1 : 0; };
    clear_handlers[CLEAR_PARTICLE] = [](Term) { return ++cleared; };
    EXPECT_EQ(Stmt("parameter x=1."),
              "warning:\nredefinition of x; it was a particle, becomes a parameter.\n");
    EXPECT_EQ(cleared, 1);
    // The particle test above still answers 1 for x, so the fact that x is now a parameter has to
    // win over it. The underscore stands for the missing comment.
    EXPECT_EQ(Stmt("parameter x=2."), "Warning: Changing parameter 'x':  value= 2  comment= _\n");
    EXPECT_EQ(cleared, 1) << "a parameter's change is no redefinition";

    // Another kind taking over a parameter's name removes the parameter.
    Stmt("parameter a=1, b=2.");
    testing::internal::CaptureStdout();
    // The call does more than print: for a name with a declared parameter it also takes the record
    // out of the list, as the next checks show.
    ReportRedefined(A("a"), "special");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "warning:\nredefinition of a; it was a parameter, becomes a special.\n");
    EXPECT_EQ(Records(), "x=2 b=2");
    EXPECT_FALSE(is_parameter(A("a")));

    // Sqrt2 and infinitesimals are parameters without a declaration to clear.
    SetAtomProperty(A("dz"), A_INFINITESIMAL, NewInteger(1));
    testing::internal::CaptureStdout();
    ReportRedefined(A("dz"), "special");
    ReportRedefined(A_SQRT2, "special");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(is_parameter(A("dz")));
}

// pi in a value is the constant: the parameter pi = 4*atan(1) appears
// right before its first user. A declaration of pi by the model replaces
// it without the change warning; a pi declared first, or pi that names
// something else, is left alone.
TEST_F(Params, PiIsBuiltIn)
{
    // pi is used twice but gets one record, placed after a and directly before b. The order
    // matters because a value may refer to names declared ahead of it.
    EXPECT_EQ(Stmt("parameter a = 1, b = 2*pi, c = pi/a."), "");
    EXPECT_EQ(Records(), "a=1 pi=4*atan(1):pi b=2*pi c=pi/a");
    // Evaluating b here also evaluates the built-in pi. The later check for 3.14 therefore fails
    // if the replaced declaration leaves the old number behind.
    EXPECT_DOUBLE_EQ(Eval("b"), 2 * 3.14159265358979323846);
    EXPECT_EQ(Stmt("parameter pi = 3.14 : 'rounded'."), "");
    EXPECT_EQ(Records(), "a=1 pi=3.14:rounded b=2*pi c=pi/a");
    EXPECT_DOUBLE_EQ(Eval("pi"), 3.14) << "the built-in value is not kept cached";
    // From now on pi is the model's: a change is reported as any other.
    EXPECT_EQ(Stmt("parameter pi = 3."), "Warning: Changing parameter 'pi':  value= 3  comment= rounded\n");
}

TEST_F(Params, PiOfTheModelOrOfAnotherKind)
{
    // The model's own pi comes first within the same statement, so 2*pi refers to it and no
    // built-in record is added.
    EXPECT_EQ(Stmt("parameter pi = 3.1416, d = 2*pi."), "");
    EXPECT_EQ(Records(), "pi=3.1416 d=2*pi");

    // Starts the second half with an empty parameter list; otherwise the pi declared above would
    // still be found.
    ResetProgram();
    // pi is a particle here: the value check does not take it for the constant.
    is_declared_as[CLEAR_PARTICLE] = [](Term a) { return a == NewAtom("pi", 0) ? 1 : 0; };
    EXPECT_EQ(Stmt("parameter e = pi."), "Error: symbol 'pi' was not declared.\n"
                                         "Error:  'pi' is not appropriate value for parameter 'e'\n");
    EXPECT_EQ(Records(), "");
    // Evaluated without a declaration, pi is the constant too.
    is_declared_as[CLEAR_PARTICLE] = nullptr;
    EXPECT_DOUBLE_EQ(Eval("pi/2"), 3.14159265358979323846 / 2);
}

// ---- numeric evaluation -------------------------------------------------------------

TEST_F(Params, EvaluatesOperatorsAndFunctions)
{
    // These give c = 3*0.5+1 = 2.5 and k = -3, and n has no value and counts as 0. The table below
    // uses these numbers.
    Stmt("parameter a=3, b=0.5, c=a*b+1, n, k=-a.");
    // sort4 orders its first four arguments by absolute value and returns the one picked by the
    // fifth: -5, 1, 3, -2 become 1, -2, 3, -5. Equal magnitudes keep their order, so 2 comes
    // before -2. An index of 0 gives the first and 77 the last.
    const struct {
        const char* expr;
        double value;
    } cases[] = {
        {"a+b", 3.5}, {"a-b", 2.5}, {"a*b", 1.5}, {"a/b", 6}, {"-a", -3}, {"c", 2.5},
        {"k", -3}, {"n", 0}, {"a**2", 9}, {"sqrt(4)", 2}, {"sin(0)", 0}, {"cos(0)", 1},
        {"fabs(k)", 3}, {"tan(0)", 0}, {"asin(1)", 1.5707963267948966},
        {"acos(1)", 0}, {"atan(1)", 0.7853981633974483}, {"atan2(1, 0)", 1.5707963267948966},
        {"log(1)", 0}, {"exp(0)", 1}, {"Sqrt2", 1.4142135623730951}, {"i", 1},
        {"Sqrt2*Sqrt2*a", 2 * 1.4142135623730951 * 1.4142135623730951 * 3 / 2},
        {"if(0, 1, 2)", 2}, {"if(-1, 1, 2)", 2}, {"if(0.5, 1, 2)", 1},
        // Only the chosen branch is evaluated.
        {"if(1, 7, 1/0)", 7}, {"if(0, 1/0, 7)", 7},
        {"Curt(8, 0)", 2}, {"Curt(-8, 0)", 1},
        {"sort4(-5, 1, 3, -2, 1)", 1}, {"sort4(-5, 1, 3, -2, 2)", -2},
        {"sort4(-5, 1, 3, -2, 3)", 3}, {"sort4(-5, 1, 3, -2, 4)", -5},
        {"sort4(2, -2, 1, 3, 2)", 2}, {"sort4(2, -2, 1, 3, 3)", -2},
        {"sort4(4, 3, 2, 1, 0)", 1}, {"sort4(4, 3, 2, 1, 77)", 4},
        {"[a^2, b^(-1), c^0]", 18},
    };
    // A list in brackets is a product of powers: [a^2, b^(-1), c^0] is 9*2*1 = 18. The function if
    // takes its second argument for a condition above zero, so both 0 and -1 select the third.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        std::string out;
        EXPECT_DOUBLE_EQ(Eval(c.expr, &out), c.value);
        // The empty output also proves that the untaken 1/0 was not touched, since a division by
        // zero would print a line.
        EXPECT_EQ(out, "");
    }
    EXPECT_DOUBLE_EQ(Eval("a**b"), 1.7320508075688772);
    // The number 0 read from text is a real term with the value 0. It must not be confused with
    // the null Term passed below, which gives 1.
    EXPECT_DOUBLE_EQ(Eval("0"), 0);
    EXPECT_EQ(EvalParameter(0), 1) << "no term counts as the factor 1";
}

// Every failure prints one line and gives 0; none gives an infinity or a
// NaN, and none stops the run.
TEST_F(Params, FailuresReportAndGiveZero)
{
    Stmt("parameter a=3, z=0.");
    // Declared without a library, ext may be called but has nothing to run. Its call gives 0
    // without a message, unlike the undeclared foo.
    Stmt("external_func(ext, 1).");
    // The caret is a power just inside a bracketed list, so a^2 alone fails while [z^(-2)] gets as
    // far as the division. List entries need an exponent, which is why [a] fails. exp(1000) and
    // 3^1000 exceed a double, and a negative base with the exponent 1/3 has no real result.
    const struct {
        const char* expr;
        const char* out;
    } cases[] = {
        {"zz", "Error: can not evaluate zz\n"},
        {"a^2", "Error: can not evaluate a^2\n"},
        {"sqrt(1, 2)", "Error: can not evaluate sqrt(1, 2)\n"},
        {"foo(a)", "Error: can not evaluate foo(a)\n"},
        {"'a b'*2", "Error: can not evaluate 'a b'\n"},
        {"a/z", "Error: division by zero in a/z\n"},
        {"1/(a-3)", "Error: division by zero in 1/(a-3)\n"},
        {"z**(-1)", "Error: division by zero in z** -1\n"},
        {"[z^(-2)]", "Error: division by zero in z^ -2\n"},
        {"[a]", "Error: can not evaluate a\n"},
        {"sqrt(-1)", "Error: result out of range in sqrt(-1)\n"},
        {"log(z)", "Error: result out of range in log(z)\n"},
        {"asin(a)", "Error: result out of range in asin(a)\n"},
        {"exp(1000)", "Error: result out of range in exp(1000)\n"},
        {"[a^1000]", "Error: result out of range in [a^1000]\n"},
        {"(-8)**(1/3)", "Error: result out of range in -8**(1/3)\n"},
        // A failure inside is reported once, not again by the operations around it.
        {"log(sqrt(-1))*2", "Error: result out of range in sqrt(-1)\n"},
        {"ext(a)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        std::string out;
        EXPECT_EQ(Eval(c.expr, &out), 0);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(err_cnt, 0) << "evaluator messages are not counted errors";
}

TEST_F(Params, FailedValuesAreNotCached)
{
    Stmt("parameter d=1, z=0, c=d/z, e=d+1.");
    std::string out;
    // The same message in the second pass shows that the 0 was not stored as the value of c; a
    // stored value would come back silently.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Eval("c", &out), 0);
        EXPECT_EQ(out, "Error: division by zero in d/z, in the value of parameter 'c'\n");
    }
    // The line for c carries no number in parentheses although c was evaluated twice, since a
    // failure leaves nothing stored.
    EXPECT_EQ(Stmt("parameter ?."), "d = 1\nz = 0\nc = d/z\ne = d+1\n");

    // A parameter cleared after use counts 0, and each evaluation says so.
    ClearParameter(A("d"));
    // The missing d counts as 0 inside d+1, so the result is 1 and not 0. It rests on a failure
    // all the same and is not kept, so the message comes back in the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Eval("e", &out), 1);
        EXPECT_EQ(out, "Error: can not evaluate d\n");
    }
}

// An unphysical benchmark: the failing operation inside a parameter's
// value names the parameter (the innermost one being evaluated), and a
// parameter that depends on it fails with it; a value outside the bounds
// given by SetProperty(P, bounds, [low, high]) is reported once, with the
// parameter's comment; the pass before the tables evaluates every
// parameter, so that one no vertex uses is checked too.
TEST_F(Params, UnphysicalPointsNameTheParameter)
{
    // Under the root stands -100 + 0.1*60516/2 = 2925.8, so MS is fine at this point. sba is 1.2,
    // beyond the range of asin, so alpha fails as soon as it is evaluated.
    Stmt("parameter mu2 = -100, lamHS = 0.1, v = 246, "
         "MS = sqrt(mu2 + lamHS*v**2/2) : 'singlet mass', MS2 = MS**2, sba = 1.2, alpha = asin(sba).");
    std::string out;
    EXPECT_DOUBLE_EQ(Eval("MS", &out), std::sqrt(-100 + 0.1 * 246 * 246 / 2));
    EXPECT_EQ(out, "");
    Stmt("parameter mu2 = -10000.");  // MS is cached: declare a fresh one
    // With mu2 = -10000 the root is taken of -10000 + 3025.8 = -6974.2. MS4 is what gets asked
    // for, but the message names MS3, in whose value the operation failed.
    Stmt("parameter MS3 = sqrt(mu2 + lamHS*v**2/2) : 'singlet mass', MS4 = MS3**2.");
    EXPECT_EQ(Eval("MS4", &out), 0);
    EXPECT_EQ(out, "Error: result out of range in sqrt(mu2+lamHS*v**2/2), in the value of parameter 'MS3'\n");
    EXPECT_EQ(Eval("alpha", &out), 0);
    EXPECT_EQ(out, "Error: result out of range in asin(sba), in the value of parameter 'alpha'\n");
    // Outside a parameter the message stays as it was.
    EXPECT_EQ(Eval("asin(sba)", &out), 0);
    EXPECT_EQ(out, "Error: result out of range in asin(sba)\n");

    Stmt("parameter lam1 = 15 : 'quartic coupling', lam2 = lam1 - 20, lam3 = lam1/2, lam4 = 1.");
    // Bounds are attached before the first evaluation because that is when they are compared. The
    // malformed bounds of lam4 are accepted silently here too and reported once lam4 is evaluated.
    EXPECT_EQ(Stmt("SetProperty(lam1, bounds, [0, 12.566])."), "");
    EXPECT_EQ(Stmt("SetProperty(lam2, bounds, [0, 12.566])."), "");
    EXPECT_EQ(Stmt("SetProperty(lam3, bounds, [-12.566, 12.566])."), "");
    EXPECT_EQ(Stmt("SetProperty(lam4, bounds, 12)."), "");
    // Lying outside the bounds is a warning and no failure: the value 15 is returned and used by
    // lam2 and lam3.
    EXPECT_EQ(Eval("lam1", &out), 15);
    EXPECT_EQ(out, "Warning: parameter 'lam1' = 15 lies outside its bounds [0, 12.566] (quartic coupling).\n");
    EXPECT_EQ(Eval("lam1+lam3", &out), 22.5);
    EXPECT_EQ(out, "") << "reported once; lam3 = 7.5 is inside";
    EXPECT_EQ(Eval("lam2", &out), -5);
    EXPECT_EQ(out, "Warning: parameter 'lam2' = -5 lies outside its bounds [0, 12.566].\n");
    EXPECT_EQ(Eval("lam4", &out), 1);
    EXPECT_EQ(out, "Warning: parameter 'lam4': its bounds must be a list [low, high] of numbers.\n");

    // The pass before the tables: every parameter once, cached ones quietly.
    Stmt("parameter big = 20, unused = big*2.");
    Stmt("SetProperty(unused, bounds, [0, 1]).");
    testing::internal::CaptureStdout();
    // Parameters are taken in declaration order, so alpha comes first. MS3 fails by itself and
    // again when MS4 needs it, because failures are not stored, hence the repeated line. The lam
    // parameters already have stored values and stay quiet, and unused is 20*2 = 40, above its
    // limit of 1.
    CheckParameterValues();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: result out of range in asin(sba), in the value of parameter 'alpha'\n"
              "Error: result out of range in sqrt(mu2+lamHS*v**2/2), in the value of parameter 'MS3'\n"
              "Error: result out of range in sqrt(mu2+lamHS*v**2/2), in the value of parameter 'MS3'\n"
              "Warning: parameter 'unused' = 40 lies outside its bounds [0, 1].\n");
}

// A number too large for a double is an infinity: no table could hold it,
// so the declaration is refused like any other inappropriate value.
TEST_F(Params, InfiniteNumbersAreRefused)
{
    // The literal is already infinite when the declaration looks at it, so the messages say inf
    // and not 1e400. The item after it is still accepted.
    std::string out = Stmt("parameter x = 1e400, y = 2.");
    EXPECT_EQ(out, "Error: number inf is out of range.\n"
                   "Error:  'inf' is not appropriate value for parameter 'x'\n");
    EXPECT_EQ(Records(), "y=2");
}

TEST_F(Params, EvalParameterStatement)
{
    Stmt("parameter a=1, b=a*2.");
    EXPECT_EQ(Stmt("EvalParameter(b)."), "b=2.000000\n");
    EXPECT_EQ(Stmt("EvalParameter(b/3+0.25)."), "b/3+0.25=0.916667\n");
    // A failed evaluation prints its error and then the usual result line with the substitute 0,
    // so that line alone does not prove success.
    EXPECT_EQ(Stmt("EvalParameter(a/0)."), "Error: division by zero in a/0\na/0=0.000000\n");
    EXPECT_EQ(Stmt("EvalParameter(a, b)."), "Error: wrong syntax in 'EvalParameter' statement.\n");
}

TEST_F(Params, DummyParametersSumTheirTerms)
{
    // With s=0.5 and c=2 the first term is 3*0.25*2 = 1.5 and the second is -1*0.5, so p comes to
    // 1.
    Stmt("parameter s=0.5, c=2.");
    // 3*s^2*c - 1*c^-1: the synthetic form of a derived angle parameter.
    Term t1 = MakeCompound2(OPR_MLT, NewInteger(3),
                            MakeList2(MakeCompound2(OPR_CARET, A("s"), NewInteger(2)),
                                      MakeCompound2(OPR_CARET, A("c"), NewInteger(1))));
    Term t2 = MakeCompound2(OPR_MLT, NewInteger(-1),
                            MakeList1(MakeCompound2(OPR_CARET, A("c"), NewInteger(-1))));
    // p is declared without a value and the list of terms is attached as a property afterwards.
    // The evaluator must use that list, since a parameter with neither would count as 0.
    Stmt("parameter p.");
    SetAtomProperty(A("p"), A_DUMMY_PRM, MakeList2(t1, t2));
    EXPECT_DOUBLE_EQ(Eval("p"), 3 * 0.25 * 2 - 0.5);

    // A synthetic parameter defined through itself is caught by the evaluator.
    Term loop = MakeCompound2(OPR_MLT, NewInteger(1),
                              MakeList1(MakeCompound2(OPR_CARET, A("q"), NewInteger(1))));
    // The declaration sees no value and so no cycle. The reference to q itself arrives through the
    // property, after the declaration's check, which leaves the evaluator to stop the recursion.
    Stmt("parameter q.");
    SetAtomProperty(A("q"), A_DUMMY_PRM, MakeList1(loop));
    std::string out;
    EXPECT_EQ(Eval("q*2", &out), 0);
    EXPECT_EQ(out, "Error: parameter 'q' depends on itself: q -> q.\n");
}

TEST_F(Params, ParametersWithoutRecord)
{
    SetAtomProperty(A("dz"), A_INFINITESIMAL, NewInteger(1));
    // ghost is marked as a parameter directly, without a record in the list. There is no value to
    // fetch for it or for dz, and both must end in a message and 0.
    SetAtomProperty(A("ghost"), PROP_TYPE, OPR_PARAMETER);
    std::string out;
    EXPECT_EQ(Eval("dz", &out), 0);
    EXPECT_EQ(out, "Internal error (prm01'dz')\n");
    EXPECT_EQ(Eval("ghost", &out), 0);
    EXPECT_EQ(out, "Internal error (prm01'ghost')\n");
}

// ---- is_parameter, clear ----------------------------------------------------------

TEST_F(Params, ClearParameterTouchesOnlyParameters)
{
    Stmt("parameter a=1, b=2, c=3.");
    EXPECT_TRUE(is_parameter(A_SQRT2));
    EXPECT_FALSE(is_parameter(NewInteger(1)));
    // The return value tells whether something was removed: 1 here, and 0 for the second attempt
    // below.
    EXPECT_EQ(ClearParameter(A("b")), 1);
    EXPECT_EQ(Records(), "a=1 c=3");
    EXPECT_FALSE(is_parameter(A("b")));
    EXPECT_EQ(ClearParameter(A("b")), 0);

    // Another declaration's type stays.
    Term rec = MakeCompound1(OPR_PARTICLE, A("e"));
    // e has a type record of a particle. ClearParameter must look at the kind of declaration
    // before deleting the type, or it would wipe out the particle's.
    SetAtomProperty(A("e"), PROP_TYPE, rec);
    EXPECT_EQ(ClearParameter(A("e")), 0);
    EXPECT_EQ(GetAtomProperty(A("e"), PROP_TYPE), rec);

    EXPECT_EQ(Stmt("clear a, c."), "");
    EXPECT_EQ(Records(), "");
}

TEST_F(Params, ClearRange)
{
    Stmt("parameter a=1, b=2, c=3, d=4.");
    // A range follows list order and includes both ends, so b and c go while a and d stay.
    EXPECT_EQ(Stmt("clear b - c."), "");
    EXPECT_EQ(Records(), "a=1 d=4");
    EXPECT_FALSE(is_parameter(A("b")));
    EXPECT_FALSE(is_parameter(A("c")));

    // Parameters declared again go to the end, which makes the list a, d, b, c. The next range
    // fails for that reason: a lies before c, and the search for the second end runs forward.
    Stmt("parameter b=2, c=3.");
    EXPECT_EQ(Stmt("clear c - a."), "Warning: clear c-a: second particle not found.\n");
    EXPECT_EQ(Stmt("clear x - a."), "Warning: clear x-a: no particles found.\n");
    // A range with a missing end removes nothing, not even the parameters passed on the way.
    EXPECT_EQ(Records(), "a=1 d=4 b=2 c=3");
    EXPECT_EQ(Stmt("clear b - b."), "");
    EXPECT_EQ(Records(), "a=1 d=4 c=3");
    EXPECT_EQ(err_cnt, 0);
}

// ---- tail_prm ------------------------------------------------------------------------

TEST_F(Params, TailPrmMovesInListOrderAndFreezesValues)
{
    Stmt("parameter a=1, b=a+1, c=b*3, d=4.");
    // The moved parameters keep their order in the list, so a precedes c although the call names c
    // first. The expression of c is replaced by its number, (1+1)*3 = 6, since a later change of b
    // must no longer reach it.
    EXPECT_EQ(Stmt("tail_prm([c, a])."), "");
    EXPECT_EQ(Records(), "b=a+1 d=4 a=1 c=6");
    EXPECT_TRUE(is_float(CompoundArgN(ListNth(all_param_list(), 4), 1)));
    Stmt("parameter b=10.");
    EXPECT_EQ(Eval("c"), 6) << "c is a number from now on";

    err_cnt = 0;
    // Wrong entries are reported one by one and do not stop the call: d is still moved to the end.
    EXPECT_EQ(Stmt("tail_prm([1, zz, d])."),
              "Error: tail_prm: '1': only parameters expected.\n"
              "Error: tail_prm: 'zz': it is not a parameter.\n");
    EXPECT_EQ(Records(), "b=10 a=1 c=6 d=4");
    EXPECT_EQ(Stmt("tail_prm(d)."), "Error: wrong syntax in 'tail_prm' call.\n");
    EXPECT_EQ(Stmt("tail_prm([a], [b])."), "Error: wrong syntax in 'tail_prm' call.\n");
    // Two wrong entries and two wrong calls make four.
    EXPECT_EQ(err_cnt, 4);
}

// ---- external functions -----------------------------------------------------------------

class ExtFunc : public Params {
protected:
    // Needs a working cc on the search path, because the test library is compiled anew for each
    // test. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override
    {
        Params::SetUp();
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/morvex-params-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        lib_ = dir_ + "/libext.so";
        std::string cmd = "cc -shared -fPIC -o " + lib_ + " " MORVEX_SOURCE_DIR
                          "/tests/model/extlib/extfunc.c";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // An existing file that is no library, for the case in which opening the path works but
        // loading it does not.
        std::ofstream(dir_ + "/notlib.so") << "not a library\n";
    }
    void TearDown() override
    {
        // rmdir removes just an empty directory, so the files must go first.
        std::remove(lib_.c_str());
        std::remove((dir_ + "/notlib.so").c_str());
        rmdir(dir_.c_str());
    }
    std::string Bind(const std::string& name, int n, const std::string& lib)
    {
        // The quotes keep a path with slashes and dots together as one name for the reader.
        return Stmt("external_func(" + name + ", " + std::to_string(n) + ", '" + lib + "').");
    }
    std::string dir_, lib_;
};

TEST_F(ExtFunc, BoundFunctionsAreCalledWithTheirArguments)
{
    EXPECT_EQ(Bind("twice", 1, lib_), "");
    EXPECT_EQ(Bind("hypot3", 3, lib_), "");
    EXPECT_EQ(Bind("weigh29", 29, lib_), "");
    // twice(1.5) is 3 and hypot3 adds the squares 1 + 4 + 2.25 without taking a root, so b is
    // 10.25.
    EXPECT_EQ(Stmt("parameter a=1.5, b=twice(a)+hypot3(1, 2, a)."), "");
    EXPECT_DOUBLE_EQ(Eval("b"), 3 + 1 + 4 + 2.25);
    std::string args;
    // Builds 28 ones followed by a 2, at the largest argument count that is accepted. The weighted
    // sum is 406 + 58 = 464.
    for (int i = 1; i <= 29; ++i) args += (i > 1 ? ", " : "") + std::to_string(i == 29 ? 2 : 1);
    // Weights 1..29: a lost or shifted argument changes the sum.
    EXPECT_DOUBLE_EQ(Eval("weigh29(" + args + ")"), 28 * 29 / 2 + 29 * 2);

    EXPECT_EQ(ListLength(ExtFuncList), 3);
    EXPECT_EQ(ListNth(ExtFuncList, 1), A("twice"));
    EXPECT_EQ(ListNth(ExtFuncList, 3), A("weigh29"));
    // Two properties describe a bound function: A_EXT_FUNC holds the argument count, and the one
    // keyed by the function's own name holds its place in the order of binding, 1 for twice and 2
    // for hypot3.
    EXPECT_EQ(GetAtomProperty(A("twice"), A_EXT_FUNC), NewInteger(1));
    EXPECT_EQ(GetAtomProperty(A("twice"), A("twice")), NewInteger(1));
    EXPECT_EQ(GetAtomProperty(A("hypot3"), A("hypot3")), NewInteger(2));

    std::string out;
    // Not declared yet, so the call itself is refused. After Bind the same call runs, and its
    // infinite result is reported as out of range instead.
    EXPECT_EQ(Eval("reciprocal(0)", &out), 0);
    EXPECT_EQ(out, "Error: can not evaluate reciprocal(0)\n");
    Bind("reciprocal", 1, lib_);
    EXPECT_EQ(Eval("reciprocal(0)", &out), 0);
    EXPECT_EQ(out, "Error: result out of range in reciprocal(0)\n");
    EXPECT_DOUBLE_EQ(Eval("reciprocal(4)"), 0.25);
    EXPECT_EQ(err_cnt, 0);
}

TEST_F(ExtFunc, ArgumentCountIsCheckedUnlessZero)
{
    Bind("twice", 1, lib_);
    EXPECT_EQ(Stmt("parameter c=twice(1, 2)."),
              "Wrong arguments number in function twice(...).\n"
              "Error:  'twice(1, 2)' is not appropriate value for parameter 'c'\n");
    // A count of 0 switches the check off, so c below may call f with one argument and with three.
    EXPECT_EQ(Stmt("external_func(f, 0)."), "");
    EXPECT_EQ(Stmt("parameter c=f(1)+f(1, 2, 3)."), "") << "f takes any count";
    // The declaration lets sort4 pass the value check, which refuses it otherwise. It names no
    // library, and the evaluator still computes the built-in sort4: by size the order is 1, -2, 3,
    // 4, and the second is -2.
    Stmt("external_func(sort4, 5).");
    EXPECT_EQ(Stmt("parameter d=sort4(1, -2, 3, 4, 2)."), "");
    EXPECT_EQ(Eval("d"), -2);
    EXPECT_EQ(Eval("c"), 0) << "a function bound to no library gives 0";

    err_cnt = 0;
    EXPECT_EQ(Stmt("external_func(g, 30)."),
              "Error: external_func: numer of arguments must be from 1 to 29.\n");
    EXPECT_EQ(Stmt("external_func(g, -1)."),
              "Error: external_func: numer of arguments must be from 1 to 29.\n");
    EXPECT_EQ(GetAtomProperty(A("g"), A_EXT_FUNC), 0);
    const char* bad[] = {"external_func(g).", "external_func.", "external_func(1, 2).",
                         "external_func(g, x).", "external_func(g, 1, 2).",
                         "external_func(g, 1, a, b)."};
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Stmt(s), "Error: Illegal syntax in external_func statement.\n");
    }
    // twice, f and sort4 are listed; the refused attempts to declare g left no entry.
    EXPECT_EQ(ListLength(ExtFuncList), 3);
}

TEST_F(ExtFunc, LoaderFailuresAreReportedAndTheNameStaysDeclared)
{
    // The causes are a missing symbol, a missing file, a file that is no library and a directory.
    // The texts come from the system's loader, so just a fragment of each is compared.
    const struct {
        std::string name, lib, message;
    } cases[] = {
        {"nosuch", lib_, "undefined symbol: nosuch"},
        {"twice", dir_ + "/missing.so", "cannot open shared object file"},
        {"twice", dir_ + "/notlib.so", "notlib.so"},
        {"twice", dir_, "cannot read file data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lib);
        err_cnt = 0;
        std::string out = Bind(c.name, 1, c.lib);
        // rfind with position 0 tests whether the output starts with the prefix.
        EXPECT_EQ(out.rfind("Error: external_func: ", 0), 0u) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(err_cnt, 1);
        // No binding is stored under the function's own name, so the call below has nothing to run
        // and gives 0 without a message.
        EXPECT_EQ(GetAtomProperty(A(c.name.c_str()), A(c.name.c_str())), 0);
        std::string evald;
        EXPECT_EQ(Eval(c.name + "(3)", &evald), 0);
        EXPECT_EQ(evald, "");
    }
    // One entry for nosuch and three for twice: a repeated declaration adds another entry, and a
    // failed load does not take it back.
    EXPECT_EQ(ListLength(ExtFuncList), 4);
    EXPECT_EQ(GetAtomProperty(A("twice"), A_EXT_FUNC), NewInteger(1));

    // After the failed symbol the library still serves the next one.
    EXPECT_EQ(Bind("twice", 1, lib_), "");
    EXPECT_EQ(Eval("twice(3)"), 6);
}

// The library is opened by the name the model gives and by nothing else:
// a bare name is not looked for in the current directory.
TEST_F(ExtFunc, BareLibraryNameIsNotTriedInTheCurrentDirectory)
{
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the results are checked. No ASSERT stands between the two changes that could leave the test
    // in the wrong place.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::string bare = Bind("twice", 1, "libext.so");
    // A name with a slash is taken by the loader as a path relative to the current directory,
    // while a bare one goes through its library search.
    std::string dotted = Bind("hypot3", 3, "./libext.so");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_NE(bare.find("Error: external_func: libext.so: cannot open"), std::string::npos) << bare;
    EXPECT_EQ(dotted, "");
    // The directory has been changed back by now, so the call works on the library already loaded
    // and does not depend on the relative path any more.
    EXPECT_EQ(Eval("hypot3(1, 1, 1)"), 3);
}

// ---- read_chep_prm ---------------------------------------------------------------------

class ChepPrm : public Params {
protected:
    void SetUp() override
    {
        Params::SetUp();
        char tmpl[] = "/tmp/morvex-chep-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // The third name is the output that read_chep_prm writes next to its two input tables. It
        // must go as well, or the directory is not empty and stays behind.
        for (const char* f : {"vars1.mdl", "func1.mdl", "prm_from_chep.mdl"})
            std::remove((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }
    void Write(const char* name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before Read opens it.
        std::ofstream(dir_ + "/" + name) << text;
    }
    std::string Read() { return Stmt("read_chep_prm(1, '" + dir_ + "')."); }
    std::string Converted() { return read_file(dir_ + "/prm_from_chep.mdl"); }
    std::string dir_;
};

// Three heading lines come first and are skipped; then each row holds a name, a value and a
// comment separated by bars. The comment column does not reach the generated statements.
const char kVars[] =
    "qed\n"
    " Variables \n"
    " Name | Value       |>  Comment                                   <|\n"
    "EE    |0.31223      |electromagnetic coupling\n"
    "MZ    |91.1876      |\n";
// The second row is not padded and has an empty comment, so the columns must be found by their
// bars and not by fixed positions.
const char kFunc[] =
    "qed\n"
    " Constraints \n"
    " Name |> Expression <|> Comment <|\n"
    "EE2   |EE**2        |square\n"
    "LongName|EE*MZ|\n";

TEST_F(ChepPrm, TablesBecomeParameterStatements)
{
    Write("vars1.mdl", kVars);
    Write("func1.mdl", kFunc);
    std::string out = Read();
    // The generated file lists the variables before the constraints, which matters because EE2 and
    // LongName refer to EE and MZ.
    EXPECT_EQ(Converted(), "%\n% " + dir_ + "/vars1.mdl\n%\n\n"
                           "parameter EE = 0.31223.\n"
                           "parameter MZ = 91.1876.\n"
                           "\n%\n% " + dir_ + "/func1.mdl\n%\n\n"
                           "parameter EE2 = EE**2.\n"
                           "parameter LongName = EE*MZ.\n"
                           "\n");
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(Records(), "EE=0.31223 MZ=91.1876 EE2=EE**2 LongName=EE*MZ");
}

TEST_F(ChepPrm, BrokenTablesStopTheStatement)
{
    // The first table lacks the second bar in its row, the second has an empty row at its end, and
    // in the last case the func file does not exist.
    const struct {
        const char* vars;
        const char* func;
        const char* out;
    } cases[] = {
        {"h\nh\nh\nEE |1\n", kFunc, "Error: 'read_chep_prm': corrupted 'vars' file.\n"},
        {kVars, "h\nh\nh\nEE2 |1|\n\n", "Error: 'read_chep_prm': corrupted 'func' file.\n"},
        {kVars, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vars);
        Write("vars1.mdl", c.vars);
        // The func file of the previous case must be gone, or the case without one would read it
        // and find no error.
        std::remove((dir_ + "/func1.mdl").c_str());
        if (c.func) Write("func1.mdl", c.func);
        std::string want = c.out ? c.out
                                 : "Error: 'read_chep_prm': can not open input file '" + dir_ +
                                       "/func1.mdl'\n'read_chep_prm': No such file or directory\n";
        EXPECT_EQ(Read(), want);
        // In the later cases the vars table is sound, and still none of its parameters may appear:
        // both tables have to convert before the result is read.
        EXPECT_EQ(Records(), "") << "nothing is read after a broken table";
    }

    // Both bars must lie within the first 500 characters of a row.
    Write("vars1.mdl", "h\nh\nh\n" + std::string(498, 'x') + "|1|\n");
    // A table with nothing but its three heading lines is valid and adds no parameters.
    Write("func1.mdl", "h\nh\nh\n");
    EXPECT_EQ(Read(), "Error: 'read_chep_prm': corrupted 'vars' file.\n");
    // With 497 letters the bars are characters 498 and 500 and the row is accepted. One letter
    // more puts the second bar at 501, which is the refused row above.
    Write("vars1.mdl", "h\nh\nh\n" + std::string(497, 'x') + "|1|\n");
    EXPECT_EQ(Read().find("Error"), std::string::npos);
}

TEST_F(ChepPrm, ArgumentAndFileErrors)
{
    // The cases follow the order of the checks: the argument count, the number, the directory
    // name, then the files. The output file is opened before the input, so a directory that does
    // not exist is reported through prm_from_chep.mdl.
    const struct {
        std::string stmt, out;
    } cases[] = {
        {"read_chep_prm.", "Error: wrong syntax in 'read_chep_prm' statement\n"},
        {"read_chep_prm(1, a, b).", "Error: wrong syntax in 'read_chep_prm' statement\n"},
        {"read_chep_prm(x).", "Error: 'read_chep_prm': the first argument should be integer.\n"},
        {"read_chep_prm(1, 2).",
         "Error: 'read_chep_prm': the second argument (directory) should be string const\n"},
        {"read_chep_prm(1, '" + dir_ + "/none').",
         "Error: 'read_chep_prm': can not open output file '" + dir_ +
             "/none/prm_from_chep.mdl'\n'read_chep_prm': No such file or directory\n"},
        {"read_chep_prm(1, '" + dir_ + "').",
         "Error: 'read_chep_prm': can not open input file '" + dir_ +
             "/vars1.mdl'\n'read_chep_prm': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;
        EXPECT_EQ(Stmt(c.stmt), c.out);
        EXPECT_EQ(err_cnt, 1);
    }
}

// ---- helpers of the table writers --------------------------------------------------------

TEST_F(Params, TableWriterHelpers)
{
    Term t = ReadTermM("f(a**2, [b**(c**2)], Q*x).");
    // The replacement reaches into arguments, lists and nested powers. The nested power is printed
    // without its parentheses, as b^c^2.
    EXPECT_EQ(sWriteTermString(rpl_pow(t)), "f(a^2, [b^c^2], Q*x)");
    EXPECT_TRUE(has_Q(t));
    // The atom has to be exactly Q: lower case, a longer name and a name with a trailing blank do
    // not count.
    EXPECT_FALSE(has_Q(ReadTermM("f(q, Qx, 'Q '+1).")));
    EXPECT_TRUE(has_Q(A("Q")));

    // The result is 0 for the names that start with B0 and for the values that contain Q, as MW
    // shows with Q against 80.4. The name test respects case and needs the zero, so b0x and B1
    // give 1.
    const struct {
        const char* name;
        const char* value;
        int want;
    } cases[] = {
        {"B00001", "1", 0}, {"B0", "x", 0}, {"b0x", "1", 1}, {"MW", "Q", 0},
        {"MW", "80.4", 1},  {"MW", "MZ*2", 1}, {"Bx", "1+Q", 0}, {"B1", "3", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        EXPECT_EQ(micro_allpr(A(c.name), ReadTermM((std::string(c.value) + ".").c_str())), c.want);
    }
}

}  // namespace
