// Pool sizes of the compound and list stores, shared by the store's own
// files only; the cell layouts are in termstore.h.
#pragma once

#include "termstore/termstore.h"

constexpr int kCompoCells = 65500;
constexpr int kListCells = 65500;

// A free compound cell: w0 = next free handle, w1 = own handle, w3 = 1.
// A free list cell: w0 = own handle, w1 = next free handle.

void ResetListStore();  // the list part of ResetTermStores

inline bool owns_cells(Term t) { return is_compound(t) || is_list(t) || is_float(t); }

// A compound of one cell whose words own nothing goes back at once, as
// FreeTerm would return it but without its recursion: most factors of a
// monomial are such.
inline bool free_leaf_compound(Term t)
{
    if (!is_compound(t)) return false;
    CompoCell* p = compo_cell(t);
    if (p->w3 != 0 || owns_cells(p->w1) || owns_cells(p->w2)) return false;
    p->w1 = t;
    p->w3 = 1;
    p->w0 = COMPO_next_free;
    COMPO_next_free = t;
    ++COMPO_tfree;
    return true;
}

// FreeAtomic with that shortcut.
inline void free_word(Term t)
{
    if (!free_leaf_compound(t)) FreeAtomic(t);
}
