// Output writers: the Lagrangian statements and the CompHEP vertex table,
// the CompHEP parameter and particle tables, LaTeX, FeynArts, particle
// classes.
#pragma once

#include <cstdio>

#include "termstore/termstore.h"

// ---- the Lagrangian table's statements and the vertex table ----------------------

void lagrangian_bind_statements();  // lterm, WriteL, ReduceLagr, ... and the run sequence's writer

// ---- CompHEP parameter and particle tables ---------------------------------------
