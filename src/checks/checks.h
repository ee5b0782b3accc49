// Consistency checks of a model: hermitian conjugates of vertices
// (AddHermConj, CheckHerm), electric charge conservation (SetEM and the
// check run before the vertex table is written) and the form CheckBRST
// gives the varied Lagrangian. Vertices are in the level-2 form of
// alg2/alg2.h.
#pragma once

#include "termstore/termstore.h"

void checks_bind_statements();  // binds CheckHerm and SetEM

// ---- hermitian conjugation (hermiticity.cpp) ---------------------------------------

extern int frcch;  // 1 while CheckHerm runs: two-point momenta folded in every output mode

// The hermitian conjugate of a normalized vertex, in place: antiparticles
// in conjugate order, momenta renumbered, gamma chain reversed, colour
// generators transposed, i and momenta conjugated. False after "No
// antiparticle for %s." (the vertex is then left half done).
bool alg2_hermconj(Term vertex);
// The List followed by the conjugate of each of its vertices, or 0 (after
// a report, the List freed) when one cannot be conjugated. Consumes the List.
Term alg2_add_hermconj(Term vertices);
Term ProcHermiticity(Term t, int ind);  // CheckHerm: reports vertices without a consistent conjugate
int wrt_mono(Term mterm);  // a monomial compactly on standard output; the number of characters

// ---- electric charge (charge.cpp) ---------------------------------------------------

extern Term em_photon;    // photon atom named by SetEM, or 0
extern Term em_coupling;  // its coupling parameter atom, or 0
extern int em_sign;       // -1 after SetEM(A, -e): the convention D = d - i e Q A
Term ProcSetEM(Term t, int ind);  // SetEM(Photon, Coupling)
int defined_em_charge();          // SetEM named a photon
// Charges read off the photon vertices into em_charge, then every vertex
// checked; nothing without SetEM. The vertices stay the caller's, unchanged.
void check_em_charge(Term vertices);

// ---- the BRST variation (brst_variation.cpp) -----------------------------------------

// A vertex of the varied Lagrangian in the check's form, in place: summed
// over the orderings of identical particles (divided by their number), the
// last particle's momentum written by momentum conservation; then every
// group of monomials equal but for their colour structures, matrix
// elements, sines and cosines and i is removed when its sum vanishes by the
// SU(3) algebra, the unitarity or orthogonality of the matrices and
// cos^2 + sin^2 = 1.
void brst_reduce_vertex(Term vertex);
