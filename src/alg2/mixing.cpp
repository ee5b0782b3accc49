// Mixing-matrix and cosine reduction of vertices. No statement declares a
// mixing matrix or an angle yet, so the vertices pass through unchanged.
#include "alg2/alg2.h"

int alg2_has_matrices() { return 0; }

void alg2_red_orth(Term vertex) { (void)vertex; }

void alg2_red_cos(Term vertex) { (void)vertex; }
