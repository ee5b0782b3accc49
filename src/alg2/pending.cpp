// Vertex steps whose code is not in the program yet: each says so when it
// is reached, and the vertex or monomial concerned is not written.
#include "alg2/alg2.h"

#include <cstdio>

#include "model/model.h"

namespace {
void not_yet(const char* what) { std::printf("Error: %s is not available yet.\n", what); }
}  // namespace

int alg2_updown(Term particles, Term* structs)
{
    (void)structs;
    for (Term l = particles; l; l = ListTail(l)) {
        Term type = GetAtomProperty(CompoundArg1(ListFirst(l)), PROP_TYPE);
        if (is_compound(type) && CompoundName(type) == OPR_FIELD && is_integer(CompoundArg2(type)) &&
            (IntegerValue(CompoundArg2(type)) == 6 || IntegerValue(CompoundArg2(type)) == 7)) {
            not_yet("the two-component spinor step");
            return 0;
        }
    }
    return 1;
}
int alg2_refine_spinor(Term, Term*) { not_yet("the fermion-chain step"); return 0; }
