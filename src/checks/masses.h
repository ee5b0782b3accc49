// The mass and kinetic term check: CheckMasses examines every vertex of
// one or two fields and writes masses.chk.
#pragma once

#include <cstdio>

#include "termstore/termstore.h"

void masses_bind_statements();  // binds CheckMasses
// CheckMasses, or CheckMasses(numcheck, modify, RedDiag=E, DelOffDiag=E, ...).
Term ProcCheckMasses(Term t, int ind);

extern int numcheck;        // reports that agree with the declarations numerically are skipped
extern int do_modify;       // the modify argument was given to the last CheckMasses
extern Term prt_with_kt;    // base names of particles with a kinetic term found, in order
extern Term prt_with_mt;    // base names of particles in a two-field vertex with mass monomials

int prt_spin(Term particle);  // 0 no Lorentz index, 2 vector first index, 1 otherwise
// A kinetic monomial of the expected form for the type: 0 p^2 (scalar),
// 1 -G(p) (spinor), 2 -p^2 delta, 3 p^mu p^nu (vector).
int correct_kt(Term mterm, int type);
double mysqrt(double x);  // sqrt(x) for x >= 0, -sqrt(-x) otherwise
// The monomials (factors /(n, d)) grouped by their structure: the
// expression "(+1*m**2)+(-1/2)*p1**2", or "null" for none, an atom as it
// is; and their numeric values.
void wrt_ml(FILE* f, Term monomials);
void wrt_num(FILE* f, Term monomials, int spin);
// The value of the first structure group; *count the number of its
// monomials with a factor i.
double chk_num(Term monomials, int spin, int* count);
