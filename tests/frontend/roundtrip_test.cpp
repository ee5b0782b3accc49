// Every operator of the predefined table, alone and nested in every other,
// prints as text that parses back to the same term.
#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Op {
    Term atom;
    bool infix;
};

// Postfix operators as a model declares them (the predefined table has
// none), and a right-associative prefix one.
void declare_user_operators()
{
    SetOperator(NewAtom("!", 0), OP_XF, 100);
    SetOperator(NewAtom("?", 0), OP_YF, 600);
    SetOperator(NewAtom("not", 0), OP_FY, 900);
}

std::vector<Op> table_operators()
{
    std::vector<Op> ops;
    for (Term l = OperatorList; l; l = ListTail(l)) {
        Term a = ListFirst(l);
        if (GetOperator(a, OP_INFIX, nullptr, nullptr)) ops.push_back({a, true});
        if (GetOperator(a, OP_PREFIX, nullptr, nullptr)) ops.push_back({a, false});
        if (GetOperator(a, OP_POSTFIX, nullptr, nullptr)) ops.push_back({a, false});
    }
    return ops;
}

Term apply(const Op& op, Term x, Term y)
{
    return op.infix ? MakeCompound2(op.atom, x, y) : MakeCompound1(op.atom, x);
}

void expect_round_trip(Term t)
{
    std::string text = sWriteTermString(t) + ".";
    testing::internal::CaptureStdout();
    Term back = ReadTermM(text.c_str());
    std::string messages = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(back > 1 && EqualTerms(back, t)) << text << "\n" << messages;
}

}  // namespace

TEST(RoundTrip, EveryOperatorAloneAndNestedInEveryOther)
{
    InitAtoms();
    declare_user_operators();
    Term a = NewAtom("a", 0), b = NewAtom("b", 0), c = NewAtom("c", 0);
    std::vector<Op> ops = table_operators();
    ASSERT_GT(ops.size(), 50u);
    for (const Op& outer : ops) {
        SCOPED_TRACE(AtomValue(outer.atom));
        expect_round_trip(apply(outer, a, b));
        expect_round_trip(apply(outer, NewInteger(-2), NewInteger(3)));
        for (const Op& inner : ops) {
            SCOPED_TRACE(AtomValue(inner.atom));
            expect_round_trip(apply(outer, apply(inner, a, b), c));
            if (outer.infix) expect_round_trip(apply(outer, a, apply(inner, b, c)));
            // As a function argument and a list element.
            expect_round_trip(MakeCompound2(NewAtom("f", 0), apply(outer, a, apply(inner, b, c)), a));
            expect_round_trip(MakeList2(apply(outer, apply(inner, a, b), c), a));
        }
    }
}

// Terms whose printed form read back as another term.
TEST(RoundTrip, Cases)
{
    InitAtoms();
    declare_user_operators();
    Term x = NewAtom("x", 0), q = NewAtom("?", 0), bang = NewAtom("!", 0);
    auto C1 = [](Term f, Term a) { return MakeCompound1(f, a); };
    auto C2 = [](Term f, Term a, Term b) { return MakeCompound2(f, a, b); };
    const Term cases[] = {
        // A prefix operator's name just before a postfix operator was read
        // as that prefix operator: ?(-) printed '-'?, read -('?').
        C1(q, OPR_MINUS),
        C1(q, OPR_MASS),
        C1(q, NewAtom("not", 0)),
        C1(q, C2(OPR_PLUS, x, OPR_MINUS)),
        C1(q, C2(OPR_MLT, x, OPR_MASS)),
        C1(bang, C1(q, OPR_MASS)),
        C1(q, C1(q, OPR_MINUS)),
        C2(OPR_PLUS, C1(q, OPR_MASS), x),
        C1(OPR_MASS, C1(q, OPR_MINUS)),
        // Postfix and prefix operators around each other.
        C1(q, C1(OPR_MINUS, x)),
        C1(bang, C1(OPR_MINUS, x)),
        C1(OPR_MINUS, C1(q, x)),
        C1(q, C1(bang, x)),
        C1(bang, C1(bang, x)),
        C1(q, NewInteger(-2)),
    };
    for (Term t : cases) {
        SCOPED_TRACE(sWriteTermString(t));
        expect_round_trip(t);
    }
}
