// The float and compound stores, labels, and the whole-term operations.
#include "termstore/termstore.h"
#include "termstore/store_private.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

int COMPO_blocks, COMPO_tall, COMPO_tfree;
int f_blocks, f_dtf, f_ftd;
int LABEL_count;

int fault_cnt = 0;
RUN_STATE(fault_cnt);

void TermStoreFatal(const char* text)
{
    std::printf("Internal error (%s).\n", text);
    std::fflush(stdout);
    std::exit(1);
}

void InternalError(const char* format, ...)
{
    ++fault_cnt;
    std::va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
}

char AtomicType(Term t)
{
    std::uint32_t top = static_cast<std::uint32_t>(t) >> 24;
    if (t < 0) return 'i';
    if (top == 1) return 'a';
    if (top == 31) return 'f';
    if (top >= 0x20 && top <= 0x2F) return 'c';
    if (top >= 0x30 && top <= 0x3F) return 'l';
    if (top > 0x3F) return 'L';
    if (top >= 2 && top <= 30) return 'u';
    if (t == 0) return 'e';
    return '?';
}

Term NewInteger(int n)
{
    if (n < -0x40000000 || n > 0x3FFFFFFF) {
        InternalError("Internal error (integer out of range).\n");
        n = 0;
    }
    return static_cast<Term>(static_cast<std::uint32_t>(n) - 0x40000000u);
}

Term NewFunctor(Term atom, int arity)
{
    if (arity < 1 || arity > 29) TermStoreFatal("arity out of range");
    return (atom & 0x00FFFFFF) + (arity << 24) + 0x01000000;
}

Term NewLabel()
{
    ++LABEL_count;
    return (LABEL_count & 0x3FFFFFFF) | 0x40000000;
}

// ---- float store ------------------------------------------------------------

namespace {

constexpr int kFloatBlocks = 256;
constexpr int kFloatSlots = 1000;

// An occupied slot holds the value; a free one the link to the next free
// slot and its own handle.
union FloatSlot {
    double value;
    struct {
        Term next;
        Term self;
    } free;
};

std::unique_ptr<FloatSlot[]> fbuffers[kFloatBlocks];
Term f_next_free;

FloatSlot& float_slot(Term h)
{
    return fbuffers[(h >> 16) & 0xFF][h & 0xFFFF];
}

// Slots of the newest block never handed out yet. They are taken from
// slot 999 down once the free list is empty, just as if the whole block
// had been put on the free list under the slots freed later.
int f_untouched = 0;

}  // namespace

Term NewFloat(double x)
{
    Term h;
    if (f_next_free != 0) {
        FloatSlot& s = float_slot(f_next_free);
        h = s.free.self;
        f_next_free = s.free.next;
    } else {
        if (f_untouched == 0) {
            if (f_blocks >= kFloatBlocks) TermStoreFatal("too much floats or memory lack");
            FloatSlot* block = new (std::nothrow) FloatSlot[kFloatSlots];
            if (!block) TermStoreFatal("lack space for float");
            fbuffers[f_blocks].reset(block);
            ++f_blocks;
            f_untouched = kFloatSlots;
        }
        h = 0x1F000000 + ((f_blocks - 1) << 16) + --f_untouched;
    }
    float_slot(h).value = x;
    ++f_dtf;
    return h;
}

double FloatValue(Term t)
{
    return float_slot(t).value;
}

namespace {

void free_float(Term t)
{
    FloatSlot& s = float_slot(t);
    s.free.self = t;
    s.free.next = f_next_free;
    f_next_free = t;
    ++f_ftd;
}

}  // namespace

// ---- compound store ---------------------------------------------------------

CompoCell* COMPO_block_table[kCompoBlocks];
Term COMPO_next_free;
// Cells 0 .. COMPO_fresh-1 of the newest block have never been handed out.
// They come after every returned cell, from cell 65499 down: the order a
// new block's cells would have if they were all pushed on the free list at
// once, without touching the whole block when it is made.
int COMPO_fresh;
namespace {
std::unique_ptr<CompoCell[]> COMPO_buffers[kCompoBlocks];
}  // namespace

Term compo_cell_of_new_block()
{
    if (COMPO_blocks >= kCompoBlocks) TermStoreFatal("too much terms");
    CompoCell* block = new (std::nothrow) CompoCell[kCompoCells];
    if (!block) TermStoreFatal("lack space for terms");
    COMPO_buffers[COMPO_blocks].reset(block);
    COMPO_block_table[COMPO_blocks] = block;
    ++COMPO_blocks;
    COMPO_fresh = kCompoCells - 1;
    return 0x20000000 + ((COMPO_blocks - 1) << 16) + COMPO_fresh;
}

namespace {

// A cell for a new compound, with its own handle in w1.
CompoCell* take_cell()
{
    Term h = compo_take_cell();
    CompoCell* c = compo_cell(h);
    c->w1 = h;
    return c;
}

void return_cell(CompoCell* c, Term self)
{
    c->w1 = self;
    c->w3 = 1;
    c->w0 = COMPO_next_free;
    COMPO_next_free = self;
    ++COMPO_tfree;
}

}  // namespace

Term NewCompound(Term functor)
{
    CompoCell* first = take_cell();
    Term handle = first->w1;
    first->w0 = functor;
    first->w1 = first->w2 = first->w3 = 0;
    CompoCell* prev = first;
    for (int left = FunctorArity(functor) - 2; left > 0; left -= 3) {
        CompoCell* c = take_cell();
        prev->w3 = c->w1;
        c->w0 = c->w1 = c->w2 = c->w3 = 0;
        prev = c;
    }
    return handle;
}

Term MakeCompound(Term atom, int arity)
{
    return NewCompound(NewFunctor(atom, arity));
}

Term MakeCompound3(Term atom, Term a1, Term a2, Term a3)
{
    Term c = MakeCompound(atom, 3);
    CompoCell* p = compo_cell(c);
    p->w1 = a1;
    p->w2 = a2;
    compo_cell(p->w3)->w0 = a3;
    return c;
}

void SetCompoundName(Term c, Term atom)
{
    CompoCell* p = compo_cell(c);
    p->w0 = NewFunctor(atom, FunctorArity(p->w0));
}

void FreeCompound(Term c)
{
    CompoCell* p = compo_cell(c);
    Term self = c;
    bool first = true;
    for (;;) {
        Term next = p->w3;
        if (!first) free_word(p->w0);
        free_word(p->w1);
        free_word(p->w2);
        return_cell(p, self);
        first = false;
        if (next == 0) break;
        p = compo_cell(next);
        self = next;
    }
}

// The whole-term operations recurse over the arguments. Past kPutAside
// levels a subterm is put aside and handled once the outermost call has
// done the rest, so that a chain of a million operators needs no more
// stack than a short one. Terms of ordinary depth are handled exactly in
// the recursive order.
namespace {

constexpr int kPutAside = 1000;

int free_depth = 0;
RUN_STATE(free_depth);
std::vector<Term> free_aside;

void free_now(Term t)
{
    ++free_depth;
    if (is_compound(t))
        FreeCompound(t);
    else
        FreeList(t);
    --free_depth;
}

}  // namespace

void FreeTerm(Term t)
{
    if (is_float(t)) {
        free_float(t);
        return;
    }
    if (!is_compound(t) && !is_list(t)) return;
    if (free_depth >= kPutAside) {
        free_aside.push_back(t);
        return;
    }
    free_now(t);
    if (free_depth > 0) return;
    while (!free_aside.empty()) {
        Term x = free_aside.back();
        free_aside.pop_back();
        free_now(x);
    }
}

namespace {

int copy_depth = 0;
RUN_STATE(copy_depth);
struct CopyAside {
    Term from;
    Term* to;  // a slot of the copy; cells never move
};
std::vector<CopyAside> copy_aside;

Term copy_now(Term t);

// A compound of one cell whose words own nothing, copied as one cell:
// what NewCompound and the copies of its words would take.
inline Term copy_leaf(const CompoCell* p)
{
    Term h = compo_take_cell();
    CompoCell* c = compo_cell(h);
    c->w0 = p->w0;
    c->w1 = p->w1;
    c->w2 = p->w2;
    c->w3 = 0;
    return h;
}

inline bool is_leaf(const CompoCell* p) { return p->w3 == 0 && !owns_cells(p->w1) && !owns_cells(p->w2); }

// The copy of one word, taken now or put aside past kPutAside levels.
inline void copy_into(Term t, Term* slot)
{
    if (!owns_cells(t)) {
        *slot = t;
        return;
    }
    if (copy_depth >= kPutAside && (is_compound(t) || is_list(t))) {
        *slot = 0;
        copy_aside.push_back({t, slot});
        return;
    }
    *slot = is_compound(t) && is_leaf(compo_cell(t)) ? copy_leaf(compo_cell(t)) : copy_now(t);
}

Term copy_now(Term t)
{
    if (is_float(t)) return NewFloat(FloatValue(t));
    if (!is_list(t) && !is_compound(t)) return t;
    ++copy_depth;
    Term r = 0;
    if (is_list(t)) {
        ListCell* last = nullptr;
        for (Term l = t; l; l = ListTail(l)) {
            // The element is copied before its cell is taken, as the cells
            // of a compound are taken before its arguments are copied.
            Term x = ListFirst(l);
            Term c = 0;
            bool aside = false;
            if (!owns_cells(x))
                c = x;
            else if (copy_depth >= kPutAside && (is_compound(x) || is_list(x)))
                aside = true;
            else if (is_compound(x) && is_leaf(compo_cell(x)))
                c = copy_leaf(compo_cell(x));
            else
                c = copy_now(x);
            Term cell = AppendFirst(0, c);
            if (last) {
                last->w1 = cell;
            } else {
                r = cell;
            }
            last = list_cell(cell);
            if (aside) copy_aside.push_back({x, &last->w0});
        }
    } else {
        // All cells of the copy first, then its arguments in order, walking
        // the cells of both side by side (cells never move).
        Term f = CompoundFunctor(t);
        r = NewCompound(f);
        int n = FunctorArity(f);
        const CompoCell* src = compo_cell(t);
        CompoCell* dst = compo_cell(r);
        copy_into(src->w1, &dst->w1);
        if (n >= 2) copy_into(src->w2, &dst->w2);
        for (int i = 3; i <= n; i += 3) {
            src = compo_cell(src->w3);
            dst = compo_cell(dst->w3);
            copy_into(src->w0, &dst->w0);
            if (i + 1 <= n) copy_into(src->w1, &dst->w1);
            if (i + 2 <= n) copy_into(src->w2, &dst->w2);
        }
    }
    --copy_depth;
    return r;
}

int equal_depth = 0;
RUN_STATE(equal_depth);
std::vector<std::pair<Term, Term>> equal_aside;

int equal_now(Term a, Term b);

// Compares now, or puts the pair aside and counts it equal until the
// outermost call compares it.
int equal_args(Term a, Term b)
{
    if (a == b) return 1;
    if (equal_depth >= kPutAside && (is_compound(a) || is_list(a))) {
        equal_aside.emplace_back(a, b);
        return 1;
    }
    return equal_now(a, b);
}

int equal_now(Term a, Term b)
{
    if (a == b) return 1;
    int r = 0;
    ++equal_depth;
    if (is_compound(a) && is_compound(b)) {
        Term f = CompoundFunctor(a);
        if (f == CompoundFunctor(b)) {
            int n = FunctorArity(f);
            r = 1;
            for (int i = 1; i <= n && r; ++i) r = equal_args(CompoundArgN(a, i), CompoundArgN(b, i));
        }
    } else if (is_list(a) && is_list(b)) {
        // One walk: lists of different lengths differ where one ends.
        r = 1;
        for (; a && b && r; a = ListTail(a), b = ListTail(b)) r = equal_args(ListFirst(a), ListFirst(b));
        r = r && a == 0 && b == 0;
    }
    --equal_depth;
    return r;
}

}  // namespace

Term CopyTermDeep(Term t)
{
    // A compound of one cell whose words own nothing (most factors of a
    // monomial): its cell copied, as copy_now would take and fill it.
    if (is_compound(t) && is_leaf(compo_cell(t))) return copy_leaf(compo_cell(t));
    Term r = copy_now(t);
    if (copy_depth > 0) return r;
    while (!copy_aside.empty()) {
        CopyAside c = copy_aside.back();
        copy_aside.pop_back();
        *c.to = copy_now(c.from);
    }
    return r;
}

int EqualTerms(Term a, Term b)
{
    int r = equal_now(a, b);
    if (equal_depth > 0) return r;
    while (r && !equal_aside.empty()) {
        auto [x, y] = equal_aside.back();
        equal_aside.pop_back();
        r = equal_now(x, y);
    }
    equal_aside.clear();
    return r;
}

void ResetTermStores()
{
    // The first block of each store is kept and handed out again from its
    // top, as in a new process; the others go back to the system.
    for (int b = 1; b < COMPO_blocks; ++b) {
        COMPO_buffers[b].reset();
        COMPO_block_table[b] = nullptr;
    }
    COMPO_next_free = 0;
    if (COMPO_blocks > 0) {
        COMPO_blocks = 1;
        COMPO_fresh = kCompoCells;
    }
    COMPO_tall = COMPO_tfree = 0;
    for (int b = 1; b < f_blocks; ++b) fbuffers[b].reset();
    f_next_free = 0;
    if (f_blocks > 0) {
        f_blocks = 1;
        f_untouched = kFloatSlots;
    }
    f_dtf = f_ftd = 0;
    LABEL_count = 0;
    free_aside.clear();
    copy_aside.clear();
    equal_aside.clear();
    ResetListStore();
}
RUN_STATE_BY(ResetTermStores, COMPO_blocks, COMPO_tall, COMPO_tfree, COMPO_block_table, COMPO_buffers,
             COMPO_next_free, COMPO_fresh, f_blocks, f_dtf, f_ftd, fbuffers, f_next_free, f_untouched,
             LABEL_count, free_aside, copy_aside, equal_aside);

// ---- statistics -------------------------------------------------------------

void AtomStatistics()
{
    std::printf("Atoms: %d       , %d a->s  , %d s->a\n", ATOM_count, ATOM_tscount, ATOM_stcount);
    std::printf("Terms: %d blocks use %d Kbytes, %d allocs ( %d remain) \n", COMPO_blocks,
                COMPO_blocks * 1280, COMPO_tall, COMPO_tall - COMPO_tfree);
    std::printf("Float: %d blocks, %d allocs, %d frees\n", f_blocks, f_dtf, f_ftd);
    std::printf("Labels:          %d allocs\n", LABEL_count);
}

void AtomStat1()
{
    std::printf("%d atoms, ", ATOM_count);
    std::printf("%d terms (%d blocks), ", COMPO_tall - COMPO_tfree, COMPO_blocks);
}

int TermMemory() { return COMPO_blocks * 1280; }
