// Accessors of the level-1 monomial mterm(NUM, DEN, FACTORS, DENFACTORS)
// and of index elements i(R, L) / wild(R, L, n), shared by this folder's
// files only.
#pragma once

#include "termstore/termstore.h"

inline int mnum(Term m) { return IntegerValue(CompoundArg1(m)); }
inline int mden(Term m) { return IntegerValue(CompoundArgN(m, 2)); }  // negative: a factor i
inline Term mfactors(Term m) { return CompoundArgN(m, 3); }
inline Term mdens(Term m) { return CompoundArgN(m, 4); }
inline Term label_of(Term e) { return CompoundArg2(e); }
inline bool is_array_index(Term e) { return CompoundArity(e) == 3; }
inline int array_length(Term e) { return IntegerValue(CompoundArgN(e, 3)); }
