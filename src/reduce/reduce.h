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

// ---- colour structures -----------------------------------------------------------
// Vertices in these calls are in the level-2 form of alg2/alg2.h: normalized
// for need_col_rdc, label form with one monomial for the reductions.

void color_bind_statements();  // sets the conversion's f*lambda hook and the conjugation's eps hook
int is_color_eps(Term a);      // 1 for ColorEps, 0 for ColorEpsB; anything else: "Internal error (ceps)", 0
Term inv_color_eps(Term a);    // ColorEps <-> ColorEpsB; anything else unchanged after "Internal error (cepi)"
bool is_color_d(Term a);       // a is the symmetric structure constant ColorD
// 1 when a normalized vertex has four or more coloured particles (or, for
// FeynArts output with -nocolor, a colour structure), so that it must go
// through color_reduce; 0 otherwise, also after an illegal colour structure
// was reported.
int need_col_rdc(Term vertex);
// Consumes a one-monomial label-form vertex and gives the List of vertices
// that replace it: itself, the two halves of a split joined by an
// auxiliary particle (one half when the split is neutral), or [] when the
// vertex is dropped.
Term color_reduce(Term vertex);
Term color_reduce_0(Term vertex);  // the same split for four coloured fields contracted pairwise, no colour structure
// The f*lambda rewrite of a new label-form vertex (LaTeX and FeynArts
// output): 0 when nothing was done, else the second vertex; the first is
// changed in place.
Term alg2_rem_lambdaf(Term vertex);
// Colour code (0 uncoloured, 1, 2, 3) of the particle entry /(P, label) of
// prtcs, and in *pos the 1-based position of its colour index; a label of
// no entry: "Internal error (l2c).", 0.
int lab2col(Term label, Term prtcs, int* pos);
int f_symm_factor(Term list);  // sorts a List of Integers ascending in place; the sign of the permutation
// The halves of a split monomial (kept): mterm(factor, params, 0) each, with
// the auxiliary's factors for lorentz indices 0..2; *charged is set when
// the factor cannot be split evenly, and a neutral split gets Sqrt2.
void split_m2(Term mterm, int lorentz, int* charged, Term* half1, Term* half2);
// 1 when a split is charged: the sides' particle entries (Lists) differ
// by name, other structures are present, or the colour structures cs1,
// cs2 (0: none) differ by name.
int check_charge(Term prtcs1, Term prtcs2, int has_others, Term cs1, Term cs2);
// A spinor entry before a conjugate-spinor entry in the particle list is
// exchanged with it, negating the first monomial (once per vertex).
void sort_spin_prt(Term vertex);
// The two vertices of a split: v (one-monomial label form, consumed)
// becomes side 1 with its particles prtcs1, the auxiliary entry aux1 and
// half1; a new vertex side 2. Both go through sort_spin_prt; a neutral
// split (charged 0) keeps side 1 alone.
Term split_vertices(Term v, Term prtcs1, Term aux1, Term half1, Term prtcs2, Term aux2, Term half2, int charged);
extern int warnc8;  // charged octet splits warned about (NeutralC8 0)

// ---- four-fermion vertices ------------------------------------------------------------
// Vertices as in the colour calls: normalized for need_spin_rdc, label form
// with one monomial for spinor_reduce.

// 1 when a normalized vertex has four spinor fields and must go through
// spinor_reduce; 0 for none or two, and after "illegal spinor structure"
// was reported for any other number.
int need_spin_rdc(Term vertex);
// Consumes a one-monomial label-form vertex and gives the List that
// replaces it: the two bilinears joined by an auxiliary boson (one vertex
// when the bilinears are the same), the vertex itself when there is
// nothing to split or its structure is illegal, [] after an internal error.
Term spinor_reduce(Term vertex);
// Spinor sign of the particle entry with this label: +1 spinor, -1
// conjugate (or two-component) spinor, 0 no fermion; a label of no entry:
// "Internal error (l2s).", 0.
int lab2sp(Term label, Term prtcs);
