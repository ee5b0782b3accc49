// Pool sizes of the compound and list stores, shared by the store's own
// files only; the cell layouts are in termstore.h.
#pragma once

#include "termstore/termstore.h"

constexpr int kCompoCells = 65500;
constexpr int kListCells = 65500;

// A free compound cell: w0 = next free handle, w1 = own handle, w3 = 1.
// A free list cell: w0 = own handle, w1 = next free handle.

void ResetListStore();  // the list part of ResetTermStores
