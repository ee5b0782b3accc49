/*
 * Checks the atom table by its visible effects: the handle numbers, the stored text, the property
 * lists and the operators set up at start. A handle is read here as three parts: 01 in the top
 * byte, a buffer number in the next, and an offset in the low 16 bits. Each test calls InitAtoms
 * first, because exact offsets, counts and list orders hold only from a known start. Fatal cases
 * run in a child process through EXPECT_EXIT, so the parent's table stays usable after them.
 */
#include "termstore/termstore.h"

#include <gtest/gtest.h>

#include <string>

TEST(Atoms, FirstWordsAndInterning)
{
    InitAtoms();
    EXPECT_EQ(static_cast<std::uint32_t>(A_RBRA), 0x01000000u);
    // The second atom sits 8 bytes after the first: a record with a name of one to three
    // characters needs 4 + 3 + 1 bytes at most, padded to 8.
    EXPECT_EQ(static_cast<std::uint32_t>(A_RCET), 0x01000008u);
    Term abc = NewAtom("abc", 0);
    EXPECT_EQ(NewAtom("abc", 0), abc);
    // The second argument is a length: 3 takes only "abc" from the longer text, while 0 takes the
    // text up to its NUL.
    EXPECT_EQ(NewAtom("abcdef", 3), abc);
    EXPECT_NE(NewAtom("abcdef", 0), abc);
    EXPECT_STREQ(AtomValue(abc), "abc");

    int count = ATOM_count;
    Term empty = NewAtom("", 0);
    EXPECT_EQ(NewAtom("x", 0 + 0) == empty, false);
    // Two new names since count was read, the empty one and "x"; looking up a known name must not
    // raise the count.
    EXPECT_EQ(ATOM_count, count + 2);
    EXPECT_STREQ(AtomValue(empty), "");
    EXPECT_EQ(NewAtom("", 0), empty);
    EXPECT_EQ(NewAtom("ABC", 0) == abc, false);  // case-sensitive
}

TEST(Atoms, RecordsAreConsecutiveAndPadded)
{
    InitAtoms();
    Term a = NewAtom("zz_first", 0);
    Term b = NewAtom("zz_second_atom", 0);
    // 4 bytes of property list, 8 characters, NUL, padding to 16.
    EXPECT_EQ(b - a, 16);
    Term c = NewAtom("q", 0);
    // The gap measures b's record, not c's: 4 + 14 + 1 = 19, padded to 20, so records are aligned
    // to 4 bytes and not to 8 or 16.
    EXPECT_EQ(c - b, 20);
}

TEST(Atoms, FullBufferMovesOnAndShortNamesFillEarlierSpace)
{
    InitAtoms();
    std::string name(200, 'x');
    Term last = 0;
    // Each record takes 4 + 200 + 1 = 205 bytes, padded to 208, so 400 of them need 83200 bytes,
    // more than 16-bit offsets can reach. The first two characters keep the names distinct; a
    // repeat would be interned and use no space.
    for (int i = 0; i < 400; ++i) {
        name[0] = static_cast<char>('A' + i % 26);
        name[1] = static_cast<char>('A' + i / 26);
        last = NewAtom(name.c_str(), 0);
    }
    EXPECT_EQ((static_cast<std::uint32_t>(last) >> 16) & 0xFF, 1u);
    EXPECT_STREQ(AtomValue(last), name.c_str());
    // This record needs just 8 bytes, which fit in the tail of buffer 0 that was too short for
    // another 208.
    Term s = NewAtom("s", 0);
    EXPECT_EQ((static_cast<std::uint32_t>(s) >> 16) & 0xFF, 0u);
}

TEST(Atoms, Properties)
{
    InitAtoms();
    Term a = NewAtom("p", 0), k1 = NewAtom("k1", 0), k2 = NewAtom("k2", 0);
    EXPECT_EQ(GetAtomProperty(a, k1), 0);
    // The difference of the two counters is compared before and after: it returns to this value
    // only if the float made below is also released.
    int floats = f_dtf - f_ftd;
    SetAtomProperty(a, k1, NewFloat(1.0));
    SetAtomProperty(a, k2, A_I);
    SetAtomProperty(a, k1, NewInteger(5));  // replaced: the float is freed
    EXPECT_EQ(f_dtf - f_ftd, floats);
    EXPECT_EQ(IntegerValue(GetAtomProperty(a, k1)), 5);
    Term props = AtomPropertiesList(a);
    ASSERT_EQ(ListLength(props), 2);
    EXPECT_EQ(CompoundName(ListFirst(props)), k1);  // order of first setting
    RemoveAtomProperty(a, k1);
    EXPECT_EQ(GetAtomProperty(a, k1), 0);
    EXPECT_EQ(GetAtomProperty(a, k2), A_I);
    // Removing a key that is already gone must leave the other property alone.
    RemoveAtomProperty(a, k1);
    EXPECT_EQ(ListLength(AtomPropertiesList(a)), 1);

    EXPECT_EQ(GetAtomProperty(NewInteger(3), k1), 0);
    EXPECT_EQ(GetAtomProperty(0, k1), 0);
    EXPECT_EQ(AtomPropertiesList(NewInteger(3)), 0);
}

TEST(Atoms, ValueOfNonAtoms)
{
    InitAtoms();
    EXPECT_STREQ(AtomValue(0), "_");
    EXPECT_STREQ(AtomValue(NewFloat(1.5)), "1.500000e+00");
    EXPECT_STREQ(AtomValue(NewInteger(3)), "?????");
    testing::internal::CaptureStdout();
    EXPECT_STREQ(AtomValue(0x01FF0000), "??");
    // Reading the text of an illegal handle reports it and goes on, unlike the property calls,
    // which end the process on the same handle.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error (illegal atom '1ff0000').\n");
}

TEST(AtomsDeath, NameLongerThanABufferIsFatal)
{
    InitAtoms();
    std::string name(70000, 'x');
    EXPECT_EXIT(NewAtom(name.c_str(), 0), testing::ExitedWithCode(1), "");
    // With its 5 extra bytes this name still fits within 65536, so the limit is on the record and
    // not on some shorter name length.
    std::string fits(65000, 'y');
    EXPECT_STREQ(AtomValue(NewAtom(fits.c_str(), 0)), fits.c_str());
}

TEST(AtomsDeath, IllegalAtomIsFatal)
{
    InitAtoms();
    EXPECT_EXIT(SetAtomProperty(0x01FF0000, A_I, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GetAtomProperty(0x01FF0000, A_I), testing::ExitedWithCode(1), "");
}

TEST(Atoms, PredefinedAtomsAndOperators)
{
    InitAtoms();
    const struct {
        Term atom;
        const char* name;
    } names[] = {
        {A_COMMA, ","},        {OPR_COMMA, ","},  {A_RQUOTE, "`"},          {A_GAMMAP, "(1+gamma5)/2"},
        {A_CHNAME, "CompHEP name"}, {A_VEV, "_vac_exp_val_"}, {PROP_TYPE, "type"}, {OPR_IN, "in"},
        {A_FANUM, "Feynart"},  {A_SIN, "sin"},    {OPR_RARROW, "->"},
    };
    for (auto [atom, name] : names) EXPECT_STREQ(AtomValue(atom), name);

    const struct {
        const char* name;
        Term cls, type;
        int prio;
    } ops[] = {
        {"$", OP_PREFIX, OP_FX, 10},        {"+", OP_INFIX, OP_YFX, 500},
        {"-", OP_INFIX, OP_YFX, 500},       {"-", OP_PREFIX, OP_FX, 499},
        {"*", OP_INFIX, OP_YFX, 400},       {"^", OP_INFIX, OP_XFY, 200},
        {"**", OP_INFIX, OP_XFX, 100},      {",", OP_INFIX, OP_XFY, 1100},
        {"->", OP_INFIX, OP_XFY, 700},      {":", OP_INFIX, OP_XFX, 600},
        {"lterm", OP_PREFIX, OP_FX, 1275},  {"where", OP_INFIX, OP_XFX, 1225},
        {"fullname", OP_PREFIX, OP_FX, 800}, {"opt_lets", OP_PREFIX, OP_FX, 1250},
        {"spinor3", OP_PREFIX, OP_FX, 1150}, {"in", OP_INFIX, OP_XFY, 2500},
    };
    // The class is part of the lookup: "-" gives priority 500 as infix and 499 as prefix.
    for (auto [name, cls, type, prio] : ops) {
        SCOPED_TRACE(name);
        Term t = 0;
        int p = 0;
        Term entry = GetOperator(NewAtom(name, 0), cls, &t, &p);
        ASSERT_NE(entry, 0);
        EXPECT_EQ(CompoundName(entry), NewAtom(name, 0));
        EXPECT_EQ(CompoundArg1(entry), cls);
        EXPECT_EQ(t, type);
        EXPECT_EQ(p, prio);
    }
    // A known name with the wrong class yields 0, and the two output pointers may be null.
    EXPECT_EQ(GetOperator(NewAtom("+", 0), OP_PREFIX, nullptr, nullptr), 0);
    EXPECT_EQ(GetOperator(NewInteger(1), OP_INFIX, nullptr, nullptr), 0);

    // The declared operators, first ones in order; `-` once.
    EXPECT_EQ(ListNth(OperatorList, 1), OPR_DOLLAR);
    EXPECT_EQ(ListNth(OperatorList, 2), OPR_PLUS);
    EXPECT_EQ(ListNth(OperatorList, 3), OPR_MINUS);
    EXPECT_EQ(ListNth(OperatorList, 4), OPR_MLT);
    EXPECT_EQ(ListLength(OperatorList), 58);

    // Atoms the operator rows create follow the predefined ones in order.
    Term atex = NewAtom("atexname", 0), optl = NewAtom("opt_lets", 0);
    // Handles grow in order of creation within a buffer, so comparing them compares when the atoms
    // were made.
    EXPECT_GT(atex, A_FANUM);
    EXPECT_GT(optl, atex);
}

TEST(Atoms, StartUpProperties)
{
    InitAtoms();
    EXPECT_EQ(GetAtomProperty(A_COLOR_LAMBDA, A_COLOR), A_COLOR_LAMBDA);
    EXPECT_EQ(GetAtomProperty(A_COLOR_F, A_COLOR), A_COLOR_F);
    EXPECT_EQ(GetAtomProperty(A_VEV, A_ANTI), A_VEV);
    Term rec = GetAtomProperty(A_VEV, PROP_TYPE);
    ASSERT_TRUE(is_compound(rec));
    EXPECT_EQ(CompoundName(rec), OPR_PARTICLE);
    ASSERT_EQ(CompoundArity(rec), 8);
    const Term want[8] = {A_VEV, A_VEV, 0, NewInteger(0), 0, 0, 0, OPR_MLT};
    // Terms are compared as handles, so an empty slot (0) and the integer zero (NewInteger(0)) are
    // different values here.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(CompoundArgN(rec, i + 1), want[i]) << i + 1;
}
