// Cell layouts of the compound and list stores, shared by the store's own
// files only.
#pragma once

#include <memory>

#include "termstore/termstore.h"

constexpr int kCompoBlocks = 4096;
constexpr int kCompoCells = 65500;
constexpr int kListBlocks = 4096;
constexpr int kListCells = 65500;

// Five words: w0..w2 hold arguments (w0 of a first cell is the functor),
// w3 = handle of the next cell, w4 = pointer to it; 0 on the last.
// A free cell: w0 = next free handle, w1 = own handle, w3 = 1.
struct CompoCell {
    Term w0, w1, w2, w3;
    CompoCell* w4;
};

// w0 = element, w1 = handle of the next cell, w2 = pointer to it.
// A free cell: w0 = own handle, w1 = next free handle.
struct ListCell {
    Term w0, w1;
    ListCell* w2;
};

extern std::unique_ptr<CompoCell[]> COMPO_buffers[kCompoBlocks];
extern std::unique_ptr<ListCell[]> LISTS_buffers[kListBlocks];

inline CompoCell* compo_cell(Term h)
{
    return &COMPO_buffers[(h >> 16) & 0xFFF][h & 0xFFFF];
}

inline ListCell* list_cell(Term h)
{
    return &LISTS_buffers[(h >> 16) & 0xFFF][h & 0xFFFF];
}

void ResetListStore();  // the list part of ResetTermStores
