/*
 * Checks Lists as chains of cells: building, cutting, searching, sorting and freeing them, and the
 * counters that record it. The empty List is 0, so functions that may change the first cell return
 * the List to use from then on. Tests that use atoms call InitAtoms first; the others work on
 * Integers and Floats alone. Leaks are checked by comparing made minus freed before and after, but
 * the tests of the first cell and of the statistics also need a process where few cells have been
 * made.
 */
#include "termstore/termstore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> ints(Term l)
{
    std::vector<int> v;
    for (; l; l = ListTail(l)) v.push_back(IntegerValue(ListFirst(l)));
    return v;
}

Term int_list(std::initializer_list<int> v)
{
    Term l = 0;
    for (int x : v) l = AppendLast(l, NewInteger(x));
    return l;
}

// The sign of the difference is the order; the values here are too small for it to overflow.
int by_value(Term a, Term b) { return IntegerValue(a) - IntegerValue(b); }

// Looks at the first argument only, so the second can show in which order equal elements come out.
int by_first(Term a, Term b)
{
    return IntegerValue(CompoundArg1(a)) - IntegerValue(CompoundArg1(b));
}

}  // namespace

TEST(Lists, BuildingAndWalking)
{
    EXPECT_EQ(ListLength(0), 0);
    Term one = MakeList1(NewInteger(7));
    EXPECT_EQ(ListTail(one), 0);
    EXPECT_TRUE(is_list(one));
    EXPECT_FALSE(is_list(0));

    Term fresh = AppendLast(0, NewInteger(1));
    EXPECT_EQ(ListLength(fresh), 1);
    // Appending to a non-empty List keeps its first cell, so the old word stays valid; appending
    // to 0 gives a new one.
    EXPECT_EQ(AppendLast(fresh, NewInteger(2)), fresh);
    fresh = AppendFirst(fresh, NewInteger(0));
    EXPECT_EQ(ints(fresh), (std::vector<int>{0, 1, 2}));

    // Elements count from 1, and 0 is taken as 1.
    EXPECT_EQ(IntegerValue(ListNth(fresh, 0)), 0);
    EXPECT_EQ(IntegerValue(ListNth(fresh, 1)), 0);
    EXPECT_EQ(IntegerValue(ListNth(fresh, 3)), 2);
    EXPECT_EQ(ListNthList(fresh, 1), fresh);
    EXPECT_EQ(ints(ListNthList(fresh, 2)), (std::vector<int>{1, 2}));

    ChangeList(fresh, NewInteger(9));
    // The new element goes after the given cell: in [9, 1, 2] cell 2 holds 1, so 5 lands between 1
    // and 2.
    InsertList(ListNthList(fresh, 2), NewInteger(5));
    EXPECT_EQ(ints(fresh), (std::vector<int>{9, 1, 5, 2}));
    EXPECT_EQ(ints(ConcatList(fresh, int_list({3, 4}))), (std::vector<int>{9, 1, 5, 2, 3, 4}));
    EXPECT_EQ(ConcatList(0, fresh), fresh);
    EXPECT_EQ(ConcatList(fresh, 0), fresh);
    EXPECT_EQ(ints(MakeList4(NewInteger(1), NewInteger(2), NewInteger(3), NewInteger(4))),
              (std::vector<int>{1, 2, 3, 4}));
}

TEST(Lists, SplitAndCut)
{
    Term l = int_list({1, 2, 3});
    Term rest;
    Term second = ListNthList(l, 2);
    // The cell split at is left as a List of its own. At the first cell nothing comes before it,
    // so the result is 0 and l itself shrinks to [1].
    EXPECT_EQ(ListSplit(l, l, &rest), 0);
    EXPECT_EQ(ints(rest), (std::vector<int>{2, 3}));
    EXPECT_EQ(ints(l), (std::vector<int>{1}));

    Term m = int_list({1, 2, 3});
    second = ListNthList(m, 2);
    Term before = ListSplit(m, second, &rest);
    EXPECT_EQ(ints(before), (std::vector<int>{1}));
    EXPECT_EQ(ints(second), (std::vector<int>{2}));
    EXPECT_EQ(ints(rest), (std::vector<int>{3}));

    int floats = f_dtf - f_ftd;
    Term only = MakeList1(NewFloat(1.0));
    // Cutting the only cell gives the empty List and frees its element too, so the Float count
    // returns to its start.
    EXPECT_EQ(CutFromList(only, only), 0);
    EXPECT_EQ(f_dtf - f_ftd, floats);

    Term n = int_list({1, 2, 3});
    EXPECT_EQ(ints(CutFromList(n, ListNthList(n, 2))), (std::vector<int>{1, 3}));
    Term k = int_list({1, 2});
    // When the first cell is cut the List begins at another cell, so the caller must go on with
    // the returned word.
    EXPECT_EQ(ints(CutFromList(k, k)), (std::vector<int>{2}));
}

TEST(Lists, MembershipIsByWord)
{
    InitAtoms();
    Term f = NewFloat(1.0);
    Term l = MakeList3(A_I, f, NewInteger(4));
    EXPECT_EQ(ListMember(l, A_I), 1);
    EXPECT_EQ(ListMember(l, NewInteger(4)), 3);
    // Two Floats of the same value are separate words, so a new 1.0 is not found, while f itself
    // is at position 2. 0 means not found.
    EXPECT_EQ(ListMember(l, NewFloat(1.0)), 0);
    EXPECT_EQ(ListMember(l, f), 2);

    Term b = MakeList2(NewInteger(4), A_I);
    int allocs = LISTS_allocs;
    Term common = IntersectList(l, b);
    EXPECT_EQ(ListLength(common), 2);
    // The common elements follow the order of the first List: b has 4 first, yet A_I leads. The
    // result has two new cells of its own.
    EXPECT_EQ(ListFirst(common), A_I);
    EXPECT_EQ(LISTS_allocs - allocs, 2);
    EXPECT_EQ(ListLength(l), 3);
}

TEST(Lists, SortKeepsEqualElementsInReverseOrder)
{
    InitAtoms();
    EXPECT_EQ(SortedList(0, by_value), 0);
    EXPECT_EQ(ints(SortedList(int_list({3, 1, 2}), by_value)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ints(SortedList(int_list({2, 2, 1, 3, 1}), by_value)),
              (std::vector<int>{1, 1, 2, 2, 3}));

    Term a = NewAtom("a", 0), b = NewAtom("b", 0), c = NewAtom("c", 0);
    Term pairs = MakeList3(MakeCompound2(A_I, NewInteger(1), a), MakeCompound2(A_I, NewInteger(0), b),
                           MakeCompound2(A_I, NewInteger(1), c));
    int cells = LISTS_allocs - LISTS_free;
    Term s = SortedList(pairs, by_first);
    EXPECT_EQ(LISTS_allocs - LISTS_free, cells);
    std::vector<Term> names;
    for (Term l = s; l; l = ListTail(l)) names.push_back(CompoundArg2(ListFirst(l)));
    // Each element goes in front of the first one it is not greater than. a(1) starts, b(0) goes
    // before it, and c(1) passes b but stops before its equal a, giving b, c, a.
    EXPECT_EQ(names, (std::vector<Term>{b, c, a}));

    // All equal: the input comes out reversed.
    Term eq = MakeList3(MakeCompound2(A_I, NewInteger(0), a), MakeCompound2(A_I, NewInteger(0), b),
                        MakeCompound2(A_I, NewInteger(0), c));
    names.clear();
    for (Term l = SortedList(eq, by_first); l; l = ListTail(l)) names.push_back(CompoundArg2(ListFirst(l)));
    EXPECT_EQ(names, (std::vector<Term>{c, b, a}));
}

TEST(Lists, FreeListReturnsCellsAndElements)
{
    InitAtoms();
    // Compounds made minus compounds freed. Both counts must come back, as FreeList gives up the
    // ten cells and the ten compounds in them.
    int cells = COMPO_tall - COMPO_tfree;
    int lists = LISTS_allocs - LISTS_free;
    Term l = 0;
    for (int i = 0; i < 10; ++i) l = AppendFirst(l, MakeCompound2(A_I, NewInteger(i), A_I));
    FreeList(l);
    EXPECT_EQ(COMPO_tall - COMPO_tfree, cells);
    EXPECT_EQ(LISTS_allocs - LISTS_free, lists);

    Term kept = MakeCompound1(A_I, A_I);
    // The same compound is in both cells, so freeing elements here would free it twice; RemoveList
    // gives back the cells alone.
    Term r = MakeList2(kept, kept);
    RemoveList(r);
    EXPECT_EQ(CompoundName(kept), A_I);  // elements untouched
    EXPECT_EQ(LISTS_allocs - LISTS_free, lists);
}

TEST(Lists, FirstCellHandleAndReuse)
{
    Term a = MakeList1(0);
    EXPECT_EQ(static_cast<std::uint32_t>(a), 0x3000FFDBu);  // cell 65499 of block 0
    RemoveList(a);
    // A returned cell is handed out again before a new one is taken from the block.
    EXPECT_EQ(MakeList1(0), a);
}

TEST(Lists, DumpAndStatistics)
{
    InitAtoms();
    testing::internal::CaptureStdout();
    DumpList(MakeList2(A_I, NewInteger(2)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t[\n\ti\n\t2\n\t]\n");
    testing::internal::CaptureStdout();
    ListStat1();
    ListStatistics();
    char want[256];
    // The counts come from the live counters, so only the one block and its 768 Kbytes are fixed;
    // the dumped List is not freed and counts among those that remain.
    std::snprintf(want, sizeof want,
                  "%d lists (1 blocks)\nLists: 1 blocks use 768 Kbytes, %d allocs ( %d remain)\n",
                  LISTS_allocs - LISTS_free, LISTS_allocs, LISTS_allocs - LISTS_free);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
    EXPECT_EQ(ListMemory(), 768);
}
