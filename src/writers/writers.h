// Output writers: the Lagrangian statements and the CompHEP vertex table,
// the CompHEP parameter and particle tables, LaTeX, FeynArts, particle
// classes.
#pragma once

#include <cstdio>
#include <string>

#include "termstore/termstore.h"

// ---- the Lagrangian table's statements and the vertex table (lagrangian.cpp) ------

void lagrangian_bind_statements();  // lterm, WriteL, ReduceLagr, ... and the run sequence's writer

// Output the prepared vertices are for: the preparation differs by mode.
enum class WriterMode { CompHEP, LaTeX, FeynArts, UFO };

extern int lagr_reduced;    // ReduceLagr ran since the last lterm
extern int lagr_conjugate;  // AddHermConj was called in the current lterm
extern int lagr_columns;    // particle columns of the CompHEP vertex table (4, or the most with -allvrt)

Term ProcLTerm(Term t, int ind);    // lterm Expr; lterm ?. writes the table to standard output
void ReduceLagr(int with_stat);     // once between two lterms: mixing matrices, empty vertices out
Term all_vert_list();               // reduced table, copied, bucket by bucket
int sort_lagr(Term a, Term b);      // fewer particles first, then names position by position
int sort_lagr_fa(Term a, Term b);   // the same, by field kinds first
void WriteLagr();                   // all vertices as rows on standard output
void WriteLagrFile(int model, const char* name);  // lgrngN.mdl (or the LaTeX, FeynArts files)
// The per-vertex preparation every writer applies (splitting, symmetrizing,
// common factors, reductions, i, projectors, abbreviation or evaluation,
// classes), in order; consumes the List, returns the prepared vertices.
Term wrt_prepare_vertices(Term vertices, WriterMode mode);
void WriteLgrngn(Term vertices, FILE* f);  // rows; consumes the List
std::string wrt_common_factor(Term v);     // the Factor column's text
std::string wrt_scalar(Term v, int columns);  // the Lorentz part's text; monomial parameters end with the symbols
// A file written under a temporary name beside its place and renamed into
// it when complete, so that a failed run leaves no half-written table.
// Failure to open prints "Can not open file '%s' for writing." and the
// system's error text, and gives null.
FILE* wrt_open_temp(const std::string& path, std::string* tmp);
void wrt_close_temp(FILE* f, const std::string& tmp, const std::string& path);

// Calls into later folders, set by the binder (null: that step is not built).
extern Term (*alg2_add_hermconj_hook)(Term vertices);  // conjugate vertices added to the List
extern int (*wrt_need_col_rdc_hook)(Term vertex);     // colour splitting needed
extern Term (*wrt_color_reduce_hook)(Term vertex);    // one label-form vertex split
extern int (*wrt_need_spin_rdc_hook)(Term vertex);    // four-fermion splitting needed
extern Term (*wrt_spinor_reduce_hook)(Term vertex);   // one label-form vertex split
extern void (*wrt_trig_reduce_hook)(Term vertex);     // trigonometric reduction
extern Term (*wrt_class_hook)(Term vertices);         // particle-class step on the output List
extern void (*wrt_check_charge_hook)(Term vertices);  // electric charge conservation
extern void (*wrt_lagr_tex_hook)(int model, Term vertices);  // lgrngN.tex; consumes the List
extern void (*wrt_lagr_fa_hook)(int model, Term vertices);   // modelN.mod/.gen/...; consumes the List
extern void (*wrt_rows_tex_hook)(Term vertices, FILE* f);    // LaTeX rows for SelectVertices; consumes

// ---- CompHEP parameter and particle tables (comphep_tables.cpp) -------------------

void tables_bind();  // the run sequence's parameter and particle writers (WriteParametersHook, WriteParticlesHook)
// varsN.mdl and funcN.mdl (micrOMEGAs marks and second pass from MicroOmega
// and SecondVaFu), varsN.tex in LaTeX mode, nothing in FeynArts mode.
void WriteParameters(int model, const char* name);
void WriteParticles(int model, const char* name);  // prtclsN.mdl, prtclsN.tex in LaTeX mode, nothing in FeynArts mode
// Charges were defined by SetEM: the LaTeX particle table then has a charge
// column instead of mass and width. Null (the charge check not bound): no.
extern int (*defined_em_charge_hook)();

// ---- the LaTeX vertex table (latex.cpp) ---------------------------------------------

// lgrngN.tex in the output directory (bound to wrt_lagr_tex_hook): the
// charge check, then the table; consumes the sorted List.
void texWriteLagr(int model, Term vertices);
// The whole LaTeX file body: TexFileStart lines, the tabulars of the
// vertices that are written (more than two particles unless -allvrt, at
// most -texMaxPrtNo), TexFileEnd lines. Prepares the vertices for LaTeX;
// consumes the List (bound to wrt_rows_tex_hook for SelectVertices).
void tex_write_lagr(Term vertices, FILE* f);
// A name as LaTeX math spelling it out: _ & % # $ { } ^ ~ \ escaped.
std::string tex_escape(const char* s);
// The tabulars of vertices already prepared (common factor, parameters
// and structures taken out); the List stays the caller's.
void tex_write_rows(Term prepared, FILE* f);
