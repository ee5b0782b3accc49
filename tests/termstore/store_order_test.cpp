// Orders the store promises: which cell a new compound or list cell is,
// and the sort's order on lists long enough to be sorted in pieces.
#include "termstore/termstore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int by_first(Term a, Term b) { return IntegerValue(CompoundArg1(a)) - IntegerValue(CompoundArg1(b)); }

// The sort as written down: each element in turn goes in front of the
// first element it compares <= 0 with.
std::vector<Term> insertion_sorted(const std::vector<Term>& in)
{
    std::vector<Term> out;
    for (Term a : in) {
        size_t k = 0;
        if (!out.empty() && by_first(a, out[0]) > 0) {
            k = 1;
            while (k < out.size() && by_first(a, out[k]) > 0)
                ++k;
        }
        out.insert(out.begin() + static_cast<long>(k), a);
    }
    return out;
}

TEST(StoreOrder, LongSortsKeepTheInsertionOrder)
{
    InitAtoms();
    // Sizes around the pieces the sort works in; few keys, so that runs
    // of equal elements cross the pieces' borders.
    for (int n : {1024, 1025, 2048, 3001, 5000}) {
        SCOPED_TRACE(n);
        std::vector<Term> in;
        unsigned x = 12345;
        for (int i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            in.push_back(MakeCompound2(A_I, NewInteger(static_cast<int>((x >> 16) % 7)), NewInteger(i)));
        }
        Term l = 0;
        for (auto it = in.rbegin(); it != in.rend(); ++it)
            l = AppendFirst(l, *it);
        std::vector<Term> want = insertion_sorted(in);
        std::vector<Term> got;
        for (Term p = SortedList(l, by_first); p; p = ListTail(p))
            got.push_back(ListFirst(p));
        EXPECT_EQ(got, want);
        FreeList(l);
    }
}

// A new block's cells come from cell 65499 down, after every returned
// cell; the next block starts again at its cell 65499.
TEST(StoreOrder, ReturnedCellsComeFirstThenTheBlockDownwards)
{
    InitAtoms();
    Term a = MakeCompound1(A_I, 0), b = MakeCompound1(A_I, 0);
    EXPECT_EQ(b, a - 1);
    FreeAtomic(a);
    EXPECT_EQ(MakeCompound1(A_I, 0), a);
    EXPECT_EQ(MakeCompound1(A_I, 0), b - 1);
    int blocks = COMPO_blocks;
    Term last = 0;
    while (COMPO_blocks == blocks)
        last = MakeCompound1(A_I, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(last), 0x20000000u + (static_cast<std::uint32_t>(blocks) << 16) + 65499);

    Term l1 = MakeList1(0), l2 = MakeList1(0);
    EXPECT_EQ(l2, l1 - 1);
    RemoveList(l1);
    EXPECT_EQ(MakeList1(0), l1);
    int lblocks = LISTS_blocks;
    while (LISTS_blocks == lblocks)
        last = MakeList1(0);
    EXPECT_EQ(static_cast<std::uint32_t>(last), 0x30000000u + (static_cast<std::uint32_t>(lblocks) << 16) + 65499);
    EXPECT_EQ(ListFirst(last), 0);
    EXPECT_EQ(ListTail(last), 0);
}

}  // namespace
