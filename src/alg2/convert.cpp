// Level-1 monomials become level-2 vertices: particle entries, momenta
// bound to their fields, Grassmann order and signs, Sqrt2 folding;
// symmetrization over identical particles, multiplication by i and the
// reduction of chirality projectors.
#include "alg2/alg2.h"

Term (*alg2_rem_lambdaf_hook)(Term) = nullptr;
Term (*alg2_prtc_class_hook)(Term) = nullptr;

void alg2_bind_statements() {}
