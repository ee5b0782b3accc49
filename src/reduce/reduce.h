// Structure reduction: auxiliary particles that stand between the two
// halves of a split vertex, and the AuxPrt statement.
#pragma once

#include "termstore/termstore.h"

// ---- auxiliary fields ---------------------------------------------------------

void aux_fields_bind_statements();  // binds AuxPrt
Term ProcImPrt(Term t, int ind);    // AuxPrt(Spin, Color, Charged[, FullName[, TexName]]): the new name (or name.t)
Term NewName();                     // next free generated name ~XY; 0 (after an error) when all 3844 are taken
// Name pair an auxiliary of colour code color (1 triplet, 3 octet) with
// lorentz indices can borrow from the vertex's particle entries; false if none.
bool check_hint(int color, int lorentz, int charged, Term prtcs, Term* name, Term* anti);
// Auxiliary for splitting the vertex with particle entries prtcs (kept):
// color 0/1/3, lorentz 0..2; gives [A1, A2] (names .t for a tensor), or 0.
Term mk_im_field(int color, int lorentz, int charged, Term prtcs);
extern Term used_fields;  // -(Key, /(Name, AntiName)) per split auxiliary, in creation order
extern int intr_param;    // Maux has been declared
