/*
 * Checks how a model's group, repres and special statements turn into stored records, and how
 * representations are converted, conjugated, contracted and given a delta. Model text goes through
 * the reader or run_statements into the global lists groups and specs and into properties on
 * atoms, and the tests read these back in a fixed function form. What is printed is compared too,
 * because a refusal shows only as a message and an empty result. Much of the state is global
 * (err_cnt, the Color atoms, two hooks), so the fixture resets it before a test. Within a test,
 * later steps often build on earlier declarations, so their order matters.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include "../support/program.h"

#include "../support/statements.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/frontend.h"

namespace {

Term A(const char* name) { return NewAtom(name, 0); }

// Function form for every compound, so that the structure is compared and
// not the operator table's spelling of it.
std::string canon(Term t)
{
    // Zero has to be caught first: it stands for an empty slot or an empty list and is no term to
    // take apart.
    if (t == 0)
        return "_";
    if (is_integer(t))
        return std::to_string(IntegerValue(t));
    // Labels are made fresh while the program runs, so their identity is dropped here. A test that
    // cares which label is which must compare the terms themselves.
    if (is_label(t))
        return "L";
    if (is_atom(t))
        return AtomValue(t);
    if (is_list(t)) {
        std::string s = "[";
        // A list ends where its tail is 0, which also decides whether a comma follows the element.
        for (Term l = t; l; l = ListTail(l))
            s += canon(ListFirst(l)) + (ListTail(l) ? "," : "");
        return s + "]";
    }
    if (is_compound(t)) {
        std::string s = std::string(AtomValue(CompoundName(t))) + "(";
        // Compound arguments count from 1 to the arity, both included.
        for (int i = 1; i <= CompoundArity(t); ++i)
            s += canon(CompoundArgN(t, i)) + (i < CompoundArity(t) ? "," : "");
        return s + ")";
    }
    // Kinds of term not handled above fall back to the ordinary writer.
    return sWriteTermString(t);
}

// wild is a prefix operator, so wild(a, b) reads as wild applied to a
// comma term: W stands for it in written index elements.
void rename_w(Term t)
{
    // The walk goes through compounds only and changes names in place, so a W inside a list would
    // stay as it is. W(W(3,3),0,3) has both its outer and inner name replaced.
    if (is_compound(t)) {
        if (CompoundName(t) == A("W"))
            SetCompoundName(t, OPR_WILD);
        for (int i = 1; i <= CompoundArity(t); ++i)
            rename_w(CompoundArgN(t, i));
    }
}

// Reads one term, adding the full stop that ends it, and puts the wild operator's name where W was
// written. The caller frees the result.
Term parse(const std::string& text)
{
    Term t = ReadTermM((text + ".").c_str());
    rename_w(t);
    return t;
}

// Fixture that gives a test an empty set of groups and specials, with helpers that return results
// as text.
class Groups : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        groups = specs = 0;
        // A colour atom, once set, makes the next special of the same shape print a warning
        // instead. A value left from an earlier test would therefore change the messages.
        ColorLambda = ColorF = ColorD = ColorEps = ColorEpsB = 0;
        // Tests below install their own functions in these hooks, and nothing else in the fixture
        // takes them out again.
        ExprTo1Hook = nullptr;
        Alg1FailHook = nullptr;
    }

    // Runs statements, returns what they printed.
    static std::string run(const std::string& stmts)
    {
        return run_statements(stmts);
    }

    // Converts a written rspec; the result in function form, or "" and
    // the message in *out.
    static std::string repr(const std::string& rspec, std::string* out)
    {
        err_cnt = 0;  // tables report more errors than the run allows
        Term s = ReadTermM((rspec + ".").c_str());
        // Capture starts after the term has been read, so *out holds only what the conversion
        // prints.
        testing::internal::CaptureStdout();
        Term r = SpecToRepr(s);
        // Text still in the C library's buffer has to be pushed out before the capture is read, or
        // it would be missing from the message.
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        // A refusal gives 0, which canon would spell "_". The test here turns it into "" so that
        // it can't be taken for an empty slot.
        std::string got = r ? canon(r) : "";
        FreeAtomic(r);
        FreeAtomic(s);
        return got;
    }

    // Both of these give "_" when the atom has no such property, which is how tests see that
    // nothing was declared.
    static std::string record(const char* name) { return canon(GetAtomProperty(A(name), OPR_GROUP)); }
    static std::string indices(const char* name) { return canon(GetAtomProperty(A(name), PROP_INDEX)); }
};

// ---- representations ------------------------------------------------------------

TEST_F(Groups, WrittenRepresentationsBecomeRepresentationTerms)
{
    // The table below depends on these groups, so a message here stops the test. The second repres
    // for gen adds its pairs to the first. As gen has no written spec, its rank is stored as -1,
    // which no number of Dynkin labels can equal.
    ASSERT_EQ(run("group color:SU(3). repres color:(c3/c3b, c8). group hyp:U(1). "
                  "group gen. repres gen:(up/down, mid). repres gen:(x/y, y/z). group su2:SU(2)."),
              "");
    const struct {
        const char* rspec;
        // Both halves are spelled out: the representation, then its conjugate. For instance spinor
        // gives lorentz(1,0) and -spinor the swapped lorentz(0,1), while vector is its own
        // conjugate, lorentz(2,2).
        const char* want;     // function form; "" when refused
        const char* message;  // what the refusal prints
    } cases[] = {
        {"vector", "lorentz(2,2)", ""},
        {"spinor", "lorentz(1,0)", ""},
        {"cspinor", "lorentz(0,1)", ""},
        {"spinor2", "lorentz(0,0)", ""},
        {"-spinor", "lorentz(0,1)", ""},
        {"wild(3)", "wild(3,3)", ""},
        {"wild 12", "wild(12,12)", ""},
        {"wild(0)", "", "Error: expected dimension of 'wild' repres, got '0'\n"},
        {"wild(x)", "", "Error: expected dimension of 'wild' repres, got 'x'\n"},
        // Named representations: the written name first, then its conjugate.
        {"color c3", "color(c3,c3b)", ""},
        {"color c3b", "color(c3b,c3)", ""},
        {"color c8", "color(c8,c8)", ""},
        {"gen up", "gen(up,down)", ""},
        {"gen down", "gen(down,up)", ""},
        {"gen mid", "gen(mid,mid)", ""},
        // Pairs are tried one by one: y is the conjugate in x/y before it is a name in y/z.
        {"gen y", "gen(y,x)", ""},
        {"gen foo", "", "Error: unknown representation 'foo' for group 'gen'\n"},
        // Dynkin labels, as many as the rank; the conjugate reads them backwards.
        {"color(1,0)", "color([1,0],[0,1])", ""},
        {"color(2,1)", "color([2,1],[1,2])", ""},
        {"su2(1)", "su2([1],[1])", ""},
        {"color(1,0,0)", "", "Error: wrong length of repres spec [1, 0, 0]\n"},
        {"color(1)", "", "Error: wrong length of repres spec [1]\n"},
        {"color(1,x)", "", "Error: bad representation spec [1, x]\n"},
        {"gen(1)", "", "Error: wrong length of repres spec [1]\n"},
        // U(1) charges stay as written, an integer over 1.
        {"hyp(1/3)", "hyp(/(1,3))", ""},
        {"hyp(2/4)", "hyp(/(2,4))", ""},
        {"hyp(-1/3)", "hyp(/(-1,3))", ""},
        {"hyp(2)", "hyp(/(2,1))", ""},
        {"hyp(0.5)", "", "Error: repres of U(1) group must be rational, got '0.5'\n"},
        {"hyp(c3)", "", "Error: repres of U(1) group must be rational, got 'c3'\n"},
        {"nog(c3)", "", "Error: unknown group 'nog' in representation.\n"},
        {"foo", "", "Error: Error: bad representation spec 'foo'\n"},
        {"color", "", "Error: Error: bad representation spec 'color'\n"},
        {"3", "", "Error: Error: bad representation spec '3'\n"},
        {"f(a, b)", "", "Error: Error: bad representation spec 'f(a, b)'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rspec);
        std::string out;
        EXPECT_EQ(repr(c.rspec, &out), c.want);
        EXPECT_EQ(out, c.message);
    }
}

// Two indices contract when one's representation is the other's with its two arguments swapped and
// the group names agree. The index name in the second slot plays no part, as the row with mu
// shows, but a wild index must also match in its third argument, the dimension.
TEST_F(Groups, ConjugateRepresentationsContract)
{
    const struct {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"i(lorentz(1,0),0)", "i(lorentz(0,1),0)", 1},
        {"i(lorentz(1,0),0)", "i(lorentz(1,0),0)", 0},
        {"i(lorentz(2,2),0)", "i(lorentz(2,2),mu)", 1},
        {"i(lorentz(0,0),0)", "i(lorentz(0,0),0)", 1},
        {"i(color(c3,c3b),0)", "i(color(c3b,c3),0)", 1},
        {"i(color(c3,c3b),0)", "i(color(c3,c3b),0)", 0},
        {"i(color(c8,c8),0)", "i(color(c8,c8),0)", 1},
        {"i(color([1,0],[0,1]),0)", "i(color([0,1],[1,0]),0)", 1},
        {"i(color(c8,c8),0)", "i(gen(c8,c8),0)", 0},
        {"W(W(3,3),0,3)", "W(W(3,3),0,3)", 1},
        {"W(W(3,3),0,3)", "W(W(3,3),0,4)", 0},
        {"i(W(3,3),0)", "W(W(3,3),0,3)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        // parse, not ReadTermM, because some rows write W for wild.
        Term a = parse(c.a);
        Term b = parse(c.b);
        EXPECT_EQ(equal_groups(a, b), c.want);
        // The relation has to give the same answer whichever index comes first.
        EXPECT_EQ(equal_groups(b, a), c.want);
        // The conjugate is built from the representation alone, without its index wrapper, and
        // must be recognised as the conjugate of what it came from. It is freed separately from a,
        // so the two terms may not share parts.
        Term conj = ConjRepres(CompoundArg1(a));
        EXPECT_EQ(IsConjRepres(conj, CompoundArg1(a)), CompoundArity(conj) == 2 ? 1 : 0);
        FreeAtomic(conj);
        FreeAtomic(a);
        FreeAtomic(b);
    }
}

// ---- groups -----------------------------------------------------------------------

TEST_F(Groups, GroupSpecsGiveKindAndRank)
{
    // Accepted rows give the kind code and rank expected in the record. SU(n) has rank n-1, so
    // SU(3) gives 2. SO(n) takes n/2 rounded down, and its kind depends on parity: SO(10) gives
    // kind 2 and rank 5, SO(7) kind 4 and rank 3.
    const struct {
        const char* rspec;
        int kind, rank;       // when accepted
        // A null pointer marks an accepted spec, while an empty string marks one refused without a
        // message, so the two must not be swapped.
        const char* message;  // when refused
    } cases[] = {
        {"SU(3)", 1, 2, nullptr},
        {"su(2)", 1, 1, nullptr},
        {"SU(1)", 0, 0, "Error:   group SU(1) not supported\n"},
        {"U(1)", 0, 1, nullptr},
        {"u(1)", 0, 1, nullptr},
        {"U(2)", 0, 0, "Error:   group U(2) not supported\n"},
        {"A(1)", 1, 1, nullptr},
        {"a(4)", 1, 4, nullptr},
        {"A(0)", 0, 0, "Error:   group A(0) not supported\n"},
        {"SO(10)", 2, 5, nullptr},
        {"SO(7)", 4, 3, nullptr},
        {"so(1)", 4, 0, nullptr},
        {"SO(0)", 0, 0, "Error:   group SO(0) not supported\n"},
        {"SO(-3)", 0, 0, "Error:   group 'SO(-3)'not supported\n"},
        {"B(4)", 2, 2, nullptr},
        {"b(5)", 4, 2, nullptr},
        {"B(-2)", 0, 0, "Error:   group B(-2) not supported\n"},
        {"Sp(4)", 3, 2, nullptr},
        {"C(6)", 3, 3, nullptr},
        {"Sp(3)", 0, 0, "Error:   group Sp(3) not supported\n"},
        {"c(0)", 0, 0, "Error:   group C(0) not supported\n"},
        {"E(6)", 5, 6, nullptr},
        {"e(8)", 5, 8, nullptr},
        {"E(9)", 0, 0, "Error:   group E(9) not supported\n"},
        {"F(4)", 6, 4, nullptr},
        {"F(3)", 0, 0, "Error:   group F(3) not supported\n"},
        {"G(2)", 7, 2, nullptr},
        {"g(3)", 0, 0, "Error:   group G(3) not supported\n"},
        {"H(2)", 0, 0, "Error:   group 'H(2)'not supported\n"},
        {"SUN(3)", 0, 0, "Error:   group 'SUN(3)'not supported\n"},
        {"SU(x)", 0, 0, "Error:   group 'SU(x)' not supported\n"},
        {"SU(3, 1)", 0, 0, "Error:   group 'SU(3, 1)' not supported\n"},
        {"7", 0, 0, "Error:   group '7' not supported\n"},
        {"nogroup", 0, 0, ""},  // an atom without a record: nothing, silently
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rspec);
        // Reset for the same reason as in repr: the refused rows together would exceed the error
        // limit.
        err_cnt = 0;
        Term s = ReadTermM((std::string(c.rspec) + ".").c_str());
        testing::internal::CaptureStdout();
        Term rec = SpecToGroup(s);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.message) {
            EXPECT_EQ(rec, 0);
            EXPECT_EQ(out, c.message);
        } else {
            EXPECT_EQ(out, "");
            // The first slot keeps the spec as it was written, so su(2) stays in lower case. The
            // last two slots are still empty here; the group statement fills in the name and
            // repres the list of representations.
            EXPECT_EQ(canon(rec), "group(" + canon(s) + "," + std::to_string(c.kind) + "," +
                                      std::to_string(c.rank) + ",_,_)");
        }
        FreeAtomic(rec);
        FreeAtomic(s);
    }
}

TEST_F(Groups, GroupStatementDeclaresItemByItem)
{
    // Good and bad items are mixed on purpose: w, 5 and x+y are refused, yet g0 and big, which
    // follow bad items, are still declared.
    EXPECT_EQ(run("group color:SU(3), w:H(2), g0, 5:SU(2), x+y, big:SO(10)."),
              "Error:   group 'H(2)'not supported\n"
              "illegal group name '5'.\n"
              "Error: Semantic error: illegal expression 'x+y' in 'group' statement.\n");
    EXPECT_EQ(err_cnt, 2);  // the group-name message is not counted
    // Declared groups are listed in the order they were written, without the refused ones.
    EXPECT_EQ(canon(groups), "[color,g0,big]");
    EXPECT_EQ(record("color"), "group(SU(3),1,2,color,_)");
    EXPECT_EQ(record("g0"), "group(generic,-1,-1,g0,_)");
    EXPECT_EQ(record("w"), "_");

    // The name reads as a prefix operator: color c3 is color(c3).
    Term t = ReadTermM("color c3.");
    EXPECT_EQ(canon(t), "color(c3)");
    FreeAtomic(t);

    // A group named by another group's name copies its record.
    EXPECT_EQ(run("repres color:(c3/c3b). group c2:color."), "");
    // Only the spec, kind and rank come across. The name slot takes the new name, and the c3/c3b
    // pair stays with color alone.
    EXPECT_EQ(record("c2"), "group(SU(3),1,2,c2,_)");
    EXPECT_EQ(record("color"), "group(SU(3),1,2,color,[/(c3,c3b)])");

    // A question mark in place of a name prints the list of groups and then each record, in the
    // order of declaration.
    EXPECT_EQ(run("group ?."),
              "[color, g0, big, c2]\n"
              "group(SU(3), 1, 2, color, [c3/c3b])\n"
              "group(generic, -1, -1, g0, _)\n"
              "group(SO(10), 2, 5, big, _)\n"
              "group(SU(3), 1, 2, c2, _)\n");
}

// Declaring a group again replaces its record where it stands in the list, unlike a special, which
// moves to the end.
TEST_F(Groups, RedeclaredGroupLosesItsRepresentationsAndKeepsItsPlace)
{
    run("group color:SU(3), g0. repres color:(c3/c3b, c8).");
    EXPECT_EQ(run("group color:SU(4)."), "");  // no warning
    // SU(4) gives rank 3, and the last slot is empty again, so c3 and c8 are gone.
    EXPECT_EQ(record("color"), "group(SU(4),1,3,color,_)");
    EXPECT_EQ(canon(groups), "[color,g0]");
    std::string out;
    // The name color still reads as a prefix operator here, so the failure comes from looking up
    // c3 in the new record and not from reading the text.
    EXPECT_EQ(repr("color c3", &out), "");
    EXPECT_EQ(out, "Error: unknown representation 'c3' for group 'color'\n");

    // Cleared, it leaves no name behind; the name is no operator any more.
    EXPECT_EQ(run("clear color."), "");
    EXPECT_EQ(canon(groups), "[g0]");
    EXPECT_EQ(record("color"), "_");
    EXPECT_EQ(GetOperator(A_COLOR, OP_PREFIX, nullptr, nullptr), 0);
    // A second clear finds nothing known under the name and reports it.
    EXPECT_EQ(run("clear color."), "Error: don't know how to clear color.\n");
}

TEST_F(Groups, RepresStatementMessages)
{
    // Both groups are needed: color gives the bad names a valid group to be refused in, and hyp
    // gives the U(1) case, which takes charges instead of names.
    run("group color:SU(3). group hyp:U(1).");
    const struct {
        const char* stmt;
        const char* message;
    } cases[] = {
        {"repres color:(c3/c3b, 8).", "Error: bad representation name '8'\n"},
        {"repres color:(c3/c3b, a/(b+c)).", "Error: bad representation name 'a/(b+c)'\n"},
        {"repres color:(c3/c3b, 1/2).", "Error: bad representation name '1/2'\n"},
        {"repres nog:(a).", "Error: bad group name 'nog' in 'repres' call\n"},
        {"repres hyp:(a).", "Error: group U(1) must have a charge as repres spec\n"},
        {"repres color.", "Error: bad form of representation 'color'\n"},
        {"repres 3:(a).", "Error: bad form of representation '3:a'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.message);
    }
    // A bad name drops its whole item and nothing else.
    EXPECT_EQ(record("color"), "group(SU(3),1,2,color,_)");
    // The first item loses its good pair c3/c3b along with q/2, while the later items are kept. A
    // single name is stored as its own conjugate, so c8 becomes c8/c8, and color:c6 shows that the
    // parentheses may be left out.
    EXPECT_EQ(run("repres color:(c3/c3b, q/2), color:(c8), color:c6."),
              "Error: bad representation name 'q/2'\n");
    EXPECT_EQ(record("color"), "group(SU(3),1,2,color,[/(c8,c8),/(c6,c6)])");
}

// ---- specials ---------------------------------------------------------------------

TEST_F(Groups, SpecialStatementDeclaresIndexLists)
{
    // One unknown representation refuses the whole of bad, although its first index is valid. The
    // items around it are handled independently.
    EXPECT_EQ(run("special sigma:(spinor, cspinor), bare, bad:(spinor, foo), 3:(spinor), a+b."),
              "Error: Error: bad representation spec 'foo'\n"
              "Semantic error: unexpected '3' in 'special' statement.\n"
              "Semantic error: unexpected 'a+b' in 'special' statement.\n");
    EXPECT_EQ(err_cnt, 1);  // the syntax messages are not counted
    EXPECT_EQ(canon(specs), "[sigma,bare]");
    // The second slot of an index is empty because a declaration names no particular index; only
    // the representations are stored.
    EXPECT_EQ(indices("sigma"), "[i(lorentz(1,0),_),i(lorentz(0,1),_)]");
    // Starts as a nonzero value so that a call which fails to write it would be noticed.
    Term ind = 1;
    EXPECT_TRUE(is_special(A("sigma"), &ind));
    // Terms are compared directly: is_special hands out the stored list itself, not a copy, so a
    // caller must not free or change it.
    EXPECT_EQ(ind, GetAtomProperty(A("sigma"), PROP_INDEX));
    EXPECT_TRUE(is_special(A("bare"), &ind));
    // bare is a special without indices. Its list comes back as 0, overwriting the one left from
    // sigma, so the return value and not the list tells whether an atom is a special.
    EXPECT_EQ(ind, 0);
    // The second argument may be null when only the yes or no is wanted.
    EXPECT_FALSE(is_special(A("bad"), nullptr));

    EXPECT_EQ(run("special ?."),
              "sigma:\t[i(lorentz(1, 0), _), i(lorentz(0, 1), _)]\n"
              "bare:\t_\n");
}

TEST_F(Groups, RedeclaredSpecialMovesToTheEnd)
{
    run("special sigma:(spinor, cspinor), bare, last.");
    EXPECT_EQ(run("special sigma:(vector)."),
              "warning:\nRedefinition of sigma; it was a special, becomes a special.\n");
    // The old entry is taken out before the new one is added, so sigma appears once and now comes
    // last.
    EXPECT_EQ(canon(specs), "[bare,last,sigma]");
    EXPECT_EQ(indices("sigma"), "[i(lorentz(2,2),_)]");
    EXPECT_EQ(run("special sigma."),
              "warning:\nRedefinition of sigma; it was a special, becomes a special.\n");
    EXPECT_EQ(canon(specs), "[bare,last,sigma]");
    // Declaring it without a list must also remove the old index property, or sigma would keep the
    // vector index.
    EXPECT_EQ(indices("sigma"), "_");

    // A failed redeclaration keeps the old one.
    EXPECT_EQ(run("special last:(nog(c3))."), "Error: unknown group 'nog' in representation.\n");
    EXPECT_TRUE(is_special(A("last"), nullptr));

    EXPECT_EQ(run("clear bare."), "");
    EXPECT_EQ(canon(specs), "[last,sigma]");
    EXPECT_FALSE(is_special(A("bare"), nullptr));
    // Returns 0 when the atom is not a special, here because the statement above has already
    // cleared it.
    EXPECT_EQ(ClearSpecial(A("bare")), 0);
}

// The order of the rows matters, since a structure goes to the first special that fits. lam takes
// ColorLambda, so lam2 only gets a warning; of three specials with c8 three times, the first
// becomes ColorF, the second ColorD and the third is unsupported. A special that gets no colour
// role is still declared as an ordinary one.
TEST_F(Groups, ColourStructuresAreRecognised)
{
    run("group color:SU(3). repres color:(c3/c3b, c8).");
    const struct {
        const char* stmt;
        const char* message;
        Term* global;        // the structure it becomes, if any
        const char* kind;    // its colour property
    } cases[] = {
        {"special lam:(color c3, color c3b, color c8).", "", &ColorLambda, "__color_lambda__"},
        {"special lam2:(color c3, color c3b, color c8).",
         "Warning: special lam2 breaks CompHEP color conventions.\n", nullptr, "_"},
        {"special f:(color c8, color c8, color c8).", "", &ColorF, "__color_stru_cont__"},
        {"special d:(color c8, color c8, color c8).", "", &ColorD, "__color_stru_symm__"},
        {"special f3:(color c8, color c8, color c8).", "Warning: (color) special f3 unsupported.\n",
         nullptr, "_"},
        {"special eps:(color c3, color c3, color c3).", "", &ColorEps, "__color_eps__"},
        {"special epsb:(color c3b, color c3b, color c3b).", "", &ColorEpsB, "__color_eps__"},
        {"special eps2:(color c3, color c3, color c3).",
         "Warning: special eps2 breaks CompHEP color conventions.\n", nullptr, "_"},
        // Mixed or not three colour indices: reported as errors.
        {"special mix:(color c3, spinor, color c8).",
         "Error: Warning: special mix breaks CompHEP color conventions.\n", nullptr, "_"},
        {"special two:(color c3, color c3b).",
         "Error: Warning: special two breaks CompHEP color conventions.\n", nullptr, "_"},
        {"special odd:(color c3b, color c3, color c8).", "", nullptr, "_"},
        {"special plain:(spinor, cspinor).", "", nullptr, "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        EXPECT_EQ(run(c.stmt), c.message);
        // The statement is read a second time just to get the name: special is the outer term, the
        // colon term its argument, and the name the first argument of that.
        Term s = CompoundArg1(CompoundArg1(ReadTermM(c.stmt)));
        EXPECT_TRUE(is_special(s, nullptr));
        EXPECT_EQ(canon(GetAtomProperty(s, A_COLOR)), c.kind);
        // Rows without a global check only that no colour property was set.
        if (c.global) {
            EXPECT_EQ(*c.global, s);
        }
    }
    // Only the two rows whose message begins with "Error:" count, mix and two; the plain warnings
    // do not.
    EXPECT_EQ(err_cnt, 2);
    // lam2 had the same indices but must not have displaced lam.
    EXPECT_EQ(ColorLambda, A("lam"));
}

// The code is 0 for an index outside color and 3 for a representation equal to its own conjugate,
// whether given by name or by Dynkin labels. A pair of different names gives 1 or 2 depending on
// which atom was made first, so the c3 row has to stay ahead of the c3b row.
TEST_F(Groups, ColourCodesOfIndices)
{
    // No group is declared: color(a, b) reads as a function term, and c3 is
    // made before c3b.
    const struct {
        const char* index;
        int code;
    } cases[] = {
        {"i(color(c3,c3b),0)", 1},
        {"i(color(c3b,c3),0)", 2},
        {"i(color(c8,c8),0)", 3},
        {"i(color([1,1],[1,1]),0)", 3},
        {"i(lorentz(1,0),0)", 0},
        {"i(hyp(c3,c3b),0)", 0},
        {"W(color(c8,c8),0,8)", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Term t = parse(c.index);
        EXPECT_EQ(color_repres(t), c.code);
        FreeAtomic(t);
    }
}

// ---- delta ------------------------------------------------------------------------

int fails = 0;
// Stands in for the failure hook and returns normally, so ProcDelta carries on and its return
// value can be checked.
void count_fail() { ++fails; }
std::string expanded;
// Stands in for the expansion step. It keeps the text of the term before freeing it, as it owns
// its argument, and returns a marker atom that shows the result came through the hook.
Term fake_expand(Term t)
{
    expanded = sWriteTermString(t);
    FreeAtomic(t);
    return A("expanded");
}

TEST_F(Groups, DeltaOfARepresentation)
{
    run("group color:SU(3). repres color:(c3/c3b, c8).");
    Term r = ProcDelta(ReadTermM("delta(color c3)."), 0);
    // The steps below take the result apart, which makes sense only for a compound, so anything
    // else ends the test here.
    ASSERT_TRUE(is_compound(r));
    EXPECT_EQ(canon(r),
              "alg1([mterm(1,1,[special([i(color(c3,c3b),L),i(color(c3b,c3),L)],delta)],_)],"
              "[i(color(c3,c3b),L),i(color(c3b,c3),L)])");
    // Two fresh labels, shared by the factor and the free indices.
    Term factor = ListFirst(CompoundArgN(ListFirst(CompoundArg1(r)), 3));
    Term f1 = CompoundArg2(ListNth(CompoundArg1(factor), 1));
    Term f2 = CompoundArg2(ListNth(CompoundArg1(factor), 2));
    // canon writes both labels as L, so only comparing the terms shows that they differ. If they
    // were equal, the two indices could not be told apart.
    EXPECT_NE(f1, f2);
    EXPECT_EQ(CompoundArg2(ListNth(CompoundArg2(r), 1)), f1);
    EXPECT_EQ(CompoundArg2(ListNth(CompoundArg2(r), 2)), f2);
    FreeAtomic(r);

    // Written indices are attached to the result: alg1(...)^(a^b).
    Term ind = MakeList2(A("a"), A("b"));
    r = ProcDelta(ReadTermM("delta(vector)."), ind);
    // Only the start is compared, as the rest has the same shape as above with other
    // representations; the written indices and the free ones are checked separately below.
    EXPECT_EQ(canon(r).substr(0, 9), "^(alg1([m");
    EXPECT_EQ(canon(CompoundArg2(r)), "^(a,b)");
    EXPECT_EQ(canon(CompoundArg2(CompoundArg1(r))), "[i(lorentz(2,2),L),i(lorentz(2,2),L)]");
    EXPECT_EQ(canon(ind), "[a,b]");  // the caller's list is left alone
    FreeAtomic(r);
}

TEST_F(Groups, DeltaOfANumberIsTheUnitMatrix)
{
    Term ind = MakeList2(A("a"), A("b"));
    // The first written index goes on each row and the second on the whole matrix. The hook is
    // still null here, so the unexpanded term comes back.
    Term r = ProcDelta(ReadTermM("delta(3)."), ind);
    EXPECT_EQ(sWriteTermString(r), "{{1,0,0}^a,{0,1,0}^a,{0,0,1}^a}^b");
    FreeAtomic(r);

    // With the hook set and no written indices, the bare matrix is handed to it and its answer is
    // returned.
    ExprTo1Hook = fake_expand;
    r = ProcDelta(ReadTermM("delta(2)."), 0);
    EXPECT_EQ(r, A("expanded"));
    EXPECT_EQ(expanded, "{{1,0},{0,1}}");
    r = ProcDelta(ReadTermM("delta(49)."), 0);
    EXPECT_EQ(r, A("expanded"));
    // A row is 2 braces, 49 digits and 48 commas, 99 characters in all. With 49 rows, 48 commas
    // between them and 2 outer braces, that makes 4901.
    EXPECT_EQ(expanded.size(), 2 + 49 * (2 + 49 + 48) + 48);
}

TEST_F(Groups, DeltaFailuresLeaveTheExpansion)
{
    Alg1FailHook = count_fail;
    // The counter is shared by the whole program, so it must start from 0 for the total at the end
    // to mean anything.
    fails = 0;
    const struct {
        const char* call;
        // Number of written indices to pass. One or three is refused, while the rows with none or
        // two get past that check and fail on the representation instead: 1 and 50 are not
        // accepted as matrix sizes.
        int nind;
        const char* message;
    } cases[] = {
        {"delta(vector).", 1, "Error: wrong indices number at 'delta' function.\n"},
        {"delta(3).", 3, "Error: wrong indices number at 'delta' function.\n"},
        {"delta(1).", 0, "Error: Error: bad representation spec '1'\n"},
        {"delta(50).", 2, "Error: Error: bad representation spec '50'\n"},
        {"delta(nog(c3)).", 0, "Error: unknown group 'nog' in representation.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Term ind = 0;
        // The index values don't matter, only how many there are. With a count of 0 the list stays
        // 0, the same as no written indices.
        for (int k = 0; k < c.nind; ++k)
            ind = AppendLast(ind, NewInteger(k));
        testing::internal::CaptureStdout();
        Term r = ProcDelta(ReadTermM(c.call), ind);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(r, 0);
        // The index list still belongs to the caller after a failure, just as it does after
        // success.
        FreeAtomic(ind);
    }
    // One call of the hook for each of the five rows, so a failure that skipped it or reported
    // twice would show here.
    EXPECT_EQ(fails, 5);
}

}  // namespace
