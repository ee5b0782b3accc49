/*
 * Checks how the term store packs values into 32-bit terms and how it hands out, copies, compares
 * and frees them. The upper bits of a term tell its kind, so many tests compare raw words, while
 * others watch the store's global counters rise and fall. The tests that use atoms or functors
 * call InitAtoms first, which takes compound cells itself. Float and label tests expect exact
 * first handles and totals, so they hold only in a process where nothing has taken floats or
 * labels before them.
 */
#include "termstore/termstore.h"

#include <gtest/gtest.h>

// An integer n is stored as 0xC0000000 + n, which leaves the range -2^30 to 2^30 - 1: -1 gives
// 0xBFFFFFFF, and the two ends give 0x80000000 and 0xFFFFFFFF.
TEST(TermStore, IntegerWords)
{
    const struct {
        int n;
        std::uint32_t word;
    } cases[] = {
        {0, 0xC0000000u},
        {1, 0xC0000001u},
        {-1, 0xBFFFFFFFu},
        {1073741823, 0xFFFFFFFFu},
        {-1073741824, 0x80000000u},
    };
    for (auto [n, word] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(static_cast<std::uint32_t>(NewInteger(n)), word);
        EXPECT_EQ(IntegerValue(NewInteger(n)), n);
        EXPECT_EQ(AtomicType(NewInteger(n)), 'i');
        EXPECT_TRUE(is_integer(NewInteger(n)));
    }
}

// The first value past each end is reported on stdout and yields a term that reads as 0; the run
// goes on, unlike with a bad arity.
TEST(TermStore, IntegerOutOfRangeGivesZero)
{
    for (int n : {1073741824, -1073741825}) {
        testing::internal::CaptureStdout();
        Term t = NewInteger(n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error (integer out of range).\n");
        EXPECT_EQ(IntegerValue(t), 0);
    }
}

// Takes words at the borders of the ranges, so a shifted limit shows up. Word 0 has its own kind
// 'e' and counts as atomic, while 1 to 0x00FFFFFF belong to no kind and every predicate checked
// here must refuse them.
TEST(TermStore, KindOfEveryRange)
{
    const struct {
        std::uint32_t word;
        char kind;
    } cases[] = {
        {0, 'e'},          {0x00000001u, '?'}, {0x00FFFFFFu, '?'}, {0x01000000u, 'a'},
        {0x01FFFFFFu, 'a'}, {0x02000000u, 'u'}, {0x1E123456u, 'u'}, {0x1F000000u, 'f'},
        {0x1FFFFFFFu, 'f'}, {0x20000000u, 'c'}, {0x2FFFFFFFu, 'c'}, {0x30000000u, 'l'},
        {0x3FFFFFFFu, 'l'}, {0x40000000u, 'L'}, {0x7FFFFFFFu, 'L'}, {0x80000000u, 'i'},
    };
    for (auto [word, kind] : cases) {
        SCOPED_TRACE(word);
        Term t = static_cast<Term>(word);
        EXPECT_EQ(AtomicType(t), kind);
        EXPECT_EQ(is_atom(t), kind == 'a');
        EXPECT_EQ(is_functor(t), kind == 'u');
        EXPECT_EQ(is_float(t), kind == 'f');
        EXPECT_EQ(is_compound(t), kind == 'c');
        EXPECT_EQ(is_list(t), kind == 'l');
        EXPECT_EQ(is_label(t), kind == 'L');
        EXPECT_EQ(is_atomic(t), kind == 'e' || kind == 'a' || kind == 'i' || kind == 'f' || kind == 'L');
    }
}

// A functor keeps the atom's low 24 bits and puts arity + 1 in the top byte: arity 1 gives 0x02,
// arity 29 gives 0x1E.
TEST(TermStore, FunctorEncoding)
{
    InitAtoms();
    Term a = NewAtom("f", 0);
    for (int arity : {1, 2, 3, 29}) {
        Term f = NewFunctor(a, arity);
        EXPECT_EQ(f, (a & 0x00FFFFFF) + (arity << 24) + 0x01000000);
        EXPECT_EQ(FunctorName(f), a);
        EXPECT_EQ(FunctorArity(f), arity);
        EXPECT_EQ(AtomicType(f), 'u');
    }
}

// An internal error that ends the run is a failure: status 1, not 0.
TEST(TermStoreDeath, ArityOutOfRangeEndsWithStatusOne)
{
    InitAtoms();
    // The nearest arities outside 1 to 29. Their top bytes would be 0x01 and 0x1F, which already
    // mean atom and float.
    for (int arity : {0, 30}) {
        EXPECT_EXIT(NewFunctor(A_I, arity), testing::ExitedWithCode(1),
                    "");
    }
}

TEST(TermStore, FloatSlotsHandedOutFromTheTop)
{
    Term a = NewFloat(1.5);
    // 0x3E7 is 999: the first block is used from slot 999 downwards.
    EXPECT_EQ(static_cast<std::uint32_t>(a), 0x1F0003E7u);
    Term b = NewFloat(2.5);
    EXPECT_EQ(static_cast<std::uint32_t>(b), 0x1F0003E6u);
    EXPECT_EQ(FloatValue(a), 1.5);
    EXPECT_EQ(FloatValue(b), 2.5);
    FreeAtomic(b);
    EXPECT_EQ(NewFloat(3.0), b);  // last in, first out
    EXPECT_EQ(f_blocks, 1);
    // Three allocations although only two slots are in use: the reused slot counts again, and
    // frees are counted apart.
    EXPECT_EQ(f_dtf, 3);
    EXPECT_EQ(f_ftd, 1);
    // A second block starts when the first is used up.
    for (int i = 2; i < 1001; ++i) NewFloat(i);
    // Two floats were live before the loop and it adds 999, so 1001 are live, one more than slots
    // 999 to 0 can hold.
    EXPECT_EQ(f_blocks, 2);
}

TEST(TermStore, CompoundCellsAndArguments)
{
    InitAtoms();
    Term f = NewAtom("f", 0);
    // Cells used by arity: one for 1..2, then one per three more arguments.
    const struct {
        int arity, cells;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {29, 10}};
    for (auto [arity, cells] : cases) {
        SCOPED_TRACE(arity);
        // COMPO_tall counts cells handed out, reused ones included, so the difference is right
        // even when this compound takes cells freed in the previous round.
        int before = COMPO_tall;
        Term c = MakeCompound(f, arity);
        EXPECT_EQ(COMPO_tall - before, cells);
        // Reused cells still held the previous round's integers, so this also shows that a new
        // compound is cleared.
        for (int i = 1; i <= arity; ++i) EXPECT_EQ(CompoundArgN(c, i), 0);
        // All arguments are written before any is read back, so two positions sharing a place
        // would be noticed.
        for (int i = 1; i <= arity; ++i) SetCompoundArg(c, i, NewInteger(i * 10));
        for (int i = 1; i <= arity; ++i) EXPECT_EQ(IntegerValue(CompoundArgN(c, i)), i * 10);
        EXPECT_EQ(CompoundArity(c), arity);
        EXPECT_EQ(CompoundName(c), f);
        int live = COMPO_tall - COMPO_tfree;
        // One call must return the whole chain of cells, for arity 29 all ten (1 + 27/3).
        FreeAtomic(c);
        EXPECT_EQ(COMPO_tall - COMPO_tfree, live - cells);
    }
    Term c3 = MakeCompound3(f, A_I, A_DELTA, A_GAMMA);
    EXPECT_EQ(CompoundArg1(c3), A_I);
    EXPECT_EQ(CompoundArg2(c3), A_DELTA);
    EXPECT_EQ(CompoundArgN(c3, 3), A_GAMMA);
    // Consuming hands the argument to the caller and leaves 0 behind, so the compound no longer
    // refers to it.
    EXPECT_EQ(ConsumeCompoundArg(c3, 3), A_GAMMA);
    EXPECT_EQ(CompoundArgN(c3, 3), 0);
    SetCompoundName(c3, A_I);
    EXPECT_EQ(CompoundName(c3), A_I);
    EXPECT_EQ(CompoundArity(c3), 3);
}

TEST(TermStore, FirstCompoundCellIsTheLastOfTheBlock)
{
    InitAtoms();
    // InitAtoms1 already took cells; a fresh store would start at 65499.
    Term c = MakeCompound1(A_I, 0);
    // The upper half holds the compound tag and the block number; 0x2000 means block 0.
    EXPECT_EQ(static_cast<std::uint32_t>(c) >> 16, 0x2000u);
    Term d = MakeCompound1(A_I, 0);
    EXPECT_EQ(d, c - 1);
    FreeAtomic(d);
    EXPECT_EQ(MakeCompound1(A_I, 0), d);
}

TEST(TermStore, FreeingNestedTermsRestoresTheCounters)
{
    InitAtoms();
    // Live amounts are taken as allocated minus freed, so what InitAtoms or earlier code holds
    // does not matter.
    int cells = COMPO_tall - COMPO_tfree;
    int lists = LISTS_allocs - LISTS_free;
    int floats = f_dtf - f_ftd;
    Term inner = MakeList3(NewFloat(1.0), MakeCompound2(A_I, NewFloat(2.0), 0), NewInteger(3));
    // The outer compound now owns the list, the nested compounds and all three floats; freeing it
    // alone must release them.
    Term t = MakeCompound3(A_DELTA, inner, MakeCompound(A_GAMMA, 7), NewFloat(4.0));
    Term copy = CopyTerm(t);
    EXPECT_TRUE(EqualTerms(copy, copy));
    EXPECT_FALSE(EqualTerms(t, copy));  // floats are compared by handle
    // Both trees are freed in full, which balances only if the copy shares no cell or float with
    // the original.
    FreeAtomic(t);
    FreeAtomic(copy);
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells);
    EXPECT_EQ(LISTS_allocs - LISTS_free, lists);
    EXPECT_EQ(f_dtf - f_ftd, floats);
}

TEST(TermStore, CopyAndEquality)
{
    InitAtoms();
    Term lab = NewLabel();
    // Labels, 0 and atoms own no storage, so their copy is the same word.
    EXPECT_EQ(CopyTerm(lab), lab);
    EXPECT_EQ(CopyTerm(0), 0);
    EXPECT_EQ(CopyTerm(A_I), A_I);
    Term x = NewFloat(1.0), y = NewFloat(1.0);
    EXPECT_FALSE(EqualTerms(x, y));
    EXPECT_TRUE(EqualTerms(x, x));

    // Holds no float on purpose: a copied float gets a new handle, and the copy would then never
    // compare equal.
    Term t = MakeCompound2(A_DELTA, MakeList2(A_I, NewInteger(2)), MakeCompound1(A_GAMMA, lab));
    Term c = CopyTerm(t);
    EXPECT_NE(c, t);
    EXPECT_TRUE(EqualTerms(t, c));
    // Changes an argument two levels down in the copy only, so the comparison has to descend to
    // see it.
    SetCompoundArg(CompoundArg2(c), 1, NewInteger(0));
    EXPECT_FALSE(EqualTerms(t, c));
    EXPECT_FALSE(EqualTerms(MakeList1(A_I), MakeList2(A_I, A_I)));
    EXPECT_FALSE(EqualTerms(MakeCompound1(A_I, A_I), MakeCompound1(A_DELTA, A_I)));
    EXPECT_FALSE(EqualTerms(MakeCompound1(A_I, A_I), MakeList1(A_I)));
}

TEST(TermStore, Labels)
{
    Term a = NewLabel(), b = NewLabel();
    // A label is 0x40000000 plus a running number that starts at 1.
    EXPECT_EQ(static_cast<std::uint32_t>(a), 0x40000001u);
    EXPECT_EQ(LabelValue(b), 2);
    EXPECT_EQ(LABEL_count, 2);
    EXPECT_EQ(AtomicType(a), 'L');
}

TEST(TermStore, StatisticsTexts)
{
    InitAtoms();
    Term c = MakeCompound1(A_I, NewFloat(1.0));
    // Freeing the compound also frees the float inside it, which is the "1 frees" expected below.
    FreeAtomic(c);
    NewLabel();
    testing::internal::CaptureStdout();
    AtomStatistics();
    std::string out = testing::internal::GetCapturedStdout();
    char want[512];
    // Atom and compound figures are read from the counters because InitAtoms already raised them;
    // block, float and label figures are fixed and need a fresh store.
    std::snprintf(want, sizeof want,
                  "Atoms: %d       , %d a->s  , %d s->a\n"
                  "Terms: 1 blocks use 1280 Kbytes, %d allocs ( %d remain) \n"
                  "Float: 1 blocks, 1 allocs, 1 frees\n"
                  "Labels:          1 allocs\n",
                  ATOM_count, ATOM_tscount, ATOM_stcount, COMPO_tall, COMPO_tall - COMPO_tfree);
    EXPECT_EQ(out, want);
    EXPECT_EQ(TermMemory(), 1280);
}
