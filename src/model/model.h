// Model declarations: parameters and their numeric evaluation, particles
// and derived fields, groups, representations and specials.
#pragma once

#include "termstore/termstore.h"

// ---- parameters -------------------------------------------------------------

// ---- groups, representations and specials -----------------------------------

// ---- particles ----------------------------------------------------------------
