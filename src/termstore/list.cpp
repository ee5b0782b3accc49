// The list store and the list operations.
#include "termstore/termstore.h"

#include <algorithm>
#include <vector>
#include "termstore/store_private.h"

#include <cstdlib>
#include <memory>
#include <new>

int LISTS_blocks, LISTS_allocs, LISTS_free;
ListCell* LISTS_block_table[kListBlocks];

Term LISTS_next_free;
// Cells 0 .. LISTS_fresh-1 of the newest block have never been handed out;
// they come after every returned cell, from cell 65499 down, as if the
// whole block had been pushed on the free list when it was made.
int LISTS_fresh;

namespace {
std::unique_ptr<ListCell[]> LISTS_buffers[kListBlocks];
}  // namespace

Term list_cell_of_new_block()
{
    if (LISTS_blocks >= kListBlocks) TermStoreFatal("too much lists");
    ListCell* block = new (std::nothrow) ListCell[kListCells];
    if (!block) {
        std::printf("Internal error (lack space for lists, %d blocks of %d bytes).\n", LISTS_blocks, 786000);
        std::fflush(stdout);
        std::exit(1);
    }
    LISTS_buffers[LISTS_blocks].reset(block);
    LISTS_block_table[LISTS_blocks] = block;
    ++LISTS_blocks;
    LISTS_fresh = kListCells - 1;
    return 0x30000000 + ((LISTS_blocks - 1) << 16) + LISTS_fresh;
}

namespace {

void return_list_cell(Term h)
{
    ListCell* c = list_cell(h);
    c->w0 = h;
    c->w1 = LISTS_next_free;
    LISTS_next_free = h;
    ++LISTS_free;
}

ListCell* last_cell(Term l)
{
    ListCell* c = list_cell(l);
    while (c->w1) c = list_cell(c->w1);
    return c;
}

void link_after(ListCell* c, Term next) { c->w1 = next; }

}  // namespace

void ResetListStore()
{
    for (int b = 1; b < LISTS_blocks; ++b) {
        LISTS_buffers[b].reset();
        LISTS_block_table[b] = nullptr;
    }
    LISTS_next_free = 0;
    if (LISTS_blocks > 0) {
        LISTS_blocks = 1;
        LISTS_fresh = kListCells;
    }
    LISTS_allocs = LISTS_free = 0;
}
RUN_STATE_BY(ResetListStore, LISTS_blocks, LISTS_allocs, LISTS_free, LISTS_block_table, LISTS_buffers,
             LISTS_next_free, LISTS_fresh);

Term AppendLast(Term l, Term x)
{
    Term h = AppendFirst(0, x);
    if (l == 0) return h;
    link_after(last_cell(l), h);
    return l;
}

int ListLength(Term l)
{
    int n = 0;
    for (; l; l = ListTail(l)) ++n;
    return n;
}

void ChangeList(Term l, Term x) { list_cell(l)->w0 = x; }

Term ListNth(Term l, int n)
{
    return ListFirst(ListNthList(l, n));
}

Term ListNthList(Term l, int n)
{
    for (; n > 1 && l; --n) l = ListTail(l);
    return l;
}

Term ConcatList(Term a, Term b)
{
    if (a == 0) return b;
    if (b == 0) return a;
    link_after(last_cell(a), b);
    return a;
}

Term ListSplit(Term l, Term p, Term* rest)
{
    *rest = ListTail(p);
    link_after(list_cell(p), 0);
    if (l == p) return 0;
    Term q = l;
    while (ListTail(q) != p) q = ListTail(q);
    link_after(list_cell(q), 0);
    return l;
}

Term CutFromList(Term l, Term p)
{
    Term rest;
    Term before = ListSplit(l, p, &rest);
    FreeList(p);
    return ConcatList(before, rest);
}

void InsertList(Term p, Term x)
{
    ListCell* c = list_cell(p);
    Term h = AppendFirst(c->w1, x);
    link_after(c, h);
}

void FreeList(Term l)
{
    while (l) {
        Term next = ListTail(l);
        free_word(ListFirst(l));
        return_list_cell(l);
        l = next;
    }
}

void RemoveList(Term l)
{
    while (l) {
        Term next = ListTail(l);
        return_list_cell(l);
        l = next;
    }
}

int ListMember(Term l, Term x)
{
    for (int pos = 1; l; l = ListTail(l), ++pos)
        if (ListFirst(l) == x) return pos;
    return 0;
}

Term IntersectList(Term a, Term b)
{
    Term r = 0;
    for (; a; a = ListTail(a))
        if (ListMember(b, ListFirst(a))) r = AppendLast(r, CopyTerm(ListFirst(a)));
    return r;
}

namespace {

// Merges the sorted runs [k*piece, (k+1)*piece) of v into out with a
// tournament of losers: every element is compared about log2(runs) times
// against the runs' current heads, whose cells stay in the cache. Equal
// elements come from the earlier run first, so the merge is stable.
void merge_runs(const std::vector<Term>& v, std::size_t piece, std::vector<Term>& out, int (*cmp)(Term, Term))
{
    const std::size_t n = v.size();
    const int k = static_cast<int>((n + piece - 1) / piece);
    std::vector<std::size_t> pos(k), end(k);
    for (int r = 0; r < k; ++r) {
        pos[r] = r * piece;
        end[r] = std::min(n, pos[r] + piece);
    }
    // Whether run a's head comes before run b's; spent runs come last.
    auto first = [&](int a, int b) {
        if (pos[a] == end[a]) return false;
        if (pos[b] == end[b]) return true;
        int c = cmp(v[pos[a]], v[pos[b]]);
        return c < 0 || (c == 0 && a < b);
    };
    std::vector<int> tree(k, -1);  // tree[0] the winner, tree[1..k-1] the losers
    auto play = [&](int w) {
        for (int t = (w + k) / 2; t > 0; t /= 2) {
            if (tree[t] == -1) {  // still building: wait for the other side
                tree[t] = w;
                return;
            }
            if (first(tree[t], w)) std::swap(tree[t], w);
        }
        tree[0] = w;
    };
    for (int r = 0; r < k; ++r) play(r);
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        int w = tree[0];
        out.push_back(v[pos[w]++]);
        play(w);
    }
}

}  // namespace

// Insertion into a new list: an element that compares <= 0 with the head
// goes in front, so equal elements come out in reverse input order, an
// order every sorted output of the program relies on. The same order in
// n log n: the elements reversed, then sorted stably (the cells reused).
// A long list (a whole vertex table) is sorted in pieces that stay in the
// cache, which are then merged in one pass: the comparisons read the
// elements' cells, and a merge pass over the whole list missed the cache
// for every element.
Term SortedList(Term l, int (*cmp)(Term, Term))
{
    if (l == 0 || ListTail(l) == 0) return l;  // nothing to compare
    std::vector<Term> v;
    for (Term s = l; s; s = ListTail(s)) v.push_back(ListFirst(s));
    std::reverse(v.begin(), v.end());
    auto less = [cmp](Term a, Term b) { return cmp(a, b) < 0; };
    constexpr std::size_t kPiece = 1024;
    const std::size_t n = v.size();
    if (n <= kPiece) {
        std::stable_sort(v.begin(), v.end(), less);
    } else {
        for (std::size_t i = 0; i < n; i += kPiece)
            std::stable_sort(v.begin() + i, v.begin() + std::min(i + kPiece, n), less);
        std::vector<Term> merged;
        merged.reserve(n);
        merge_runs(v, kPiece, merged, cmp);
        v.swap(merged);
    }
    std::size_t k = 0;
    for (Term s = l; s; s = ListTail(s)) ChangeList(s, v[k++]);
    return l;
}

Term MakeList1(Term a) { return AppendFirst(0, a); }
Term MakeList2(Term a, Term b) { return AppendFirst(MakeList1(b), a); }
Term MakeList3(Term a, Term b, Term c) { return AppendFirst(MakeList2(b, c), a); }
Term MakeList4(Term a, Term b, Term c, Term d) { return AppendFirst(MakeList3(b, c, d), a); }

void DumpList(Term l)
{
    std::printf("\t[\n\t");
    for (; l; l = ListTail(l)) {
        WriteTerm(ListFirst(l));
        std::printf("\n\t");
    }
    std::printf("]\n");
}

void ListStatistics()
{
    std::printf("Lists: %d blocks use %d Kbytes, %d allocs ( %d remain)\n", LISTS_blocks,
                LISTS_blocks * 768, LISTS_allocs, LISTS_allocs - LISTS_free);
}

void ListStat1()
{
    std::printf("%d lists (%d blocks)\n", LISTS_allocs - LISTS_free, LISTS_blocks);
}

int ListMemory() { return LISTS_blocks * 768; }
