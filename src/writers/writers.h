// Output writers: the Lagrangian statements and the CompHEP vertex table,
// the CompHEP parameter and particle tables, LaTeX, FeynArts, particle
// classes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
Term table_vert_list();             // reduced table, bucket by bucket: a List of its own vertices (not copies)
int sort_lagr(Term a, Term b);      // fewer particles first, then names position by position
int sort_lagr_fa(Term a, Term b);   // the same, by field kinds first
// SortedList(vertices, fa ? sort_lagr_fa : sort_lagr), each vertex's key
// read once.
Term wrt_sort_vertices(Term vertices, bool fa);
void WriteLagr();                   // all vertices as rows on standard output
void WriteLagrFile(int model, const char* name);  // lgrngN.mdl (or the LaTeX, FeynArts files)
// The per-vertex preparation every writer applies (splitting, symmetrizing,
// common factors, reductions, i, projectors, abbreviation or evaluation,
// classes), in order; consumes the List, returns the prepared vertices.
Term wrt_prepare_vertices(Term vertices, WriterMode mode);
// The same on copies, each vertex copied as it is prepared: the List's
// cells are consumed, its vertices stay the caller's.
Term wrt_prepare_copies(Term vertices, WriterMode mode);
// The same, each prepared vertex handed to row in turn and freed after
// it. Without particle classes, and unless the rows go to standard output,
// the vertices are copied and prepared a batch at a time, and what row
// prints is held back until every vertex is prepared: the messages come
// in the order of wrt_prepare_copies and then the rows.
void wrt_prepare_rows(Term vertices, WriterMode mode, bool rows_on_stdout, const std::function<void(Term)>& row);
void WriteLgrngn(Term vertices, FILE* f);  // rows; consumes the List's cells, not its vertices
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
extern void (*wrt_brst_reduce_hook)(Term vertex);     // CheckBRST: a varied vertex's check form, vanishing parts cut
extern Term (*wrt_color_reduce_hook)(Term vertex);    // one label-form vertex split
extern int (*wrt_need_spin_rdc_hook)(Term vertex);    // four-fermion splitting needed
extern Term (*wrt_spinor_reduce_hook)(Term vertex);   // one label-form vertex split
extern void (*wrt_trig_reduce_hook)(Term vertex);     // trigonometric reduction
extern Term (*wrt_class_hook)(Term vertices);         // particle-class step on the output List
extern void (*wrt_check_charge_hook)(Term vertices);  // electric charge conservation
extern void (*wrt_lagr_tex_hook)(int model, Term vertices);  // lgrngN.tex; consumes the List's cells
extern void (*wrt_lagr_fa_hook)(int model, Term vertices);   // modelN.mod/.gen/...; consumes the List's cells
extern void (*wrt_lagr_ufo_hook)(int model, Term vertices);  // modelN_ufo/; consumes the List
extern void (*wrt_rows_tex_hook)(Term vertices, FILE* f);    // LaTeX rows for SelectVertices; consumes the cells

// ---- CompHEP parameter and particle tables (comphep_tables.cpp) -------------------

void tables_reset();  // particles and names already warned about forgotten (ResetProgram)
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
// charge check, then the table; consumes the sorted List's cells (the
// vertices stay the caller's). Then modelN.tex.
void texWriteLagr(int model, Term vertices);
// modelN.tex: a document that inputs varsN.tex, prtclsN.tex and lgrngN.tex
// and compiles with pdflatex as it stands.
void tex_write_document(int model);
// The whole LaTeX file body: TexFileStart lines, the tabulars of the
// vertices that are written (more than two particles unless -allvrt, at
// most -texMaxPrtNo), TexFileEnd lines. Prepares copies of the vertices
// for LaTeX; consumes the List's cells (bound to wrt_rows_tex_hook for
// SelectVertices).
void tex_write_lagr(Term vertices, FILE* f);
// A name as LaTeX math spelling it out: _ & % # $ { } ^ ~ \ escaped.
std::string tex_escape(const char* s);
std::string tex_text_escape(const std::string& s);  // the same for text outside math
// The tabulars of vertices already prepared (common factor, parameters
// and structures taken out); the List stays the caller's.
void tex_write_rows(Term prepared, FILE* f);

// ---- FeynArts and FormCalc files (feynarts.cpp) -----------------------------------

void feynarts_bind_statements();  // fa_gencpl, fainclude
// The FeynArts output step of the run: modelN.mod, then modelN.h and
// mdl_iniN.F, then modelN.gen; consumes the sorted vertex List's cells
// (the vertices stay the caller's: the preparation works on copies).
void FAWriteLagr(int model, Term vertices);
Term ProcFAGC(Term t, int ind);        // fa_gencpl(Entry): a generic coupling written first
Term ProcFainclude(Term t, int ind);   // fainclude('file', ...): #include lines of mdl_iniN.F
// Generic couplings: -(Kinds, Structures) per list of field kinds, each
// structure +(Contractions, DiracChain) over the atoms li1..li4, mom1..mom4.
extern Term gkl;
extern Term fainclude;  // file-name atoms of fainclude, in order
// The generic Lorentz structure of one monomial of a vertex of at most 4
// particles; with consume the structures it used leave the monomial.
Term conv_lor(Term particles, Term monomial, int consume);
// One coupling expression (factor an Integer or /(Num, Den)), colour and
// class indices named by the slots of the vertex particles.
void wrt_expr(FILE* f, Term factor, Term params, Term structs, Term particles);
// The FeynArts steps of the vertex preparation, switched on by the mode:
// the first (before symmetrizing) gives false when nothing of the vertex
// is to be written.
bool fa_prepare_start(Term vertex);
void fa_prepare_end(Term vertex);   // common parameters anew, times i, evaluation
void alg2_rem_col(Term vertex);     // -nocolor: colour deltas out, coloured triples emptied
void alg2_red_rc(Term vertex);      // counterterms only where every field is transformed
void alg2_fix_uuv(Term vertex);     // ghost-ghost-vector: no momentum of the vector
void alg2_fix_ff(Term vertex);      // two fermions: one momentum per projector
void fa_mult_i(Term vertex);        // times i (FeynArts colour is explicit: no colour signs)
// Fortran text of an expression: Fortran numbers, no quotes, fabs as abs.
std::string fa_fortran_text(Term expr);
// Writes text after col characters already on the line, cut into fixed-form
// continuation lines that start at column 12, then a newline.
void fa_write_cut(FILE* f, int col, const std::string& text);
// Names separated by ", " after head; before a name a line longer than
// limit (or one it would push past column 72) starts anew: with head again
// when cont is null, else with cont after the comma.
void fa_name_list(FILE* f, const char* head, const std::vector<std::string>& names, int limit, const char* cont);
// "Www Mmm dd hh:mm:ss yyyy": now, or SOURCE_DATE_EPOCH (UTC) when set.
std::string fa_time_text();

// ---- particle classes and coupling matrices (classes.cpp) --------------------------

void classes_bind_statements();   // class
Term ProcClass(Term t, int ind);  // class N = [P1, ..., Pn], ...
extern int cls_no;                // classes + 1; classes are numbered from 1
extern Term cls_names[128];       // class name atom of class c
extern Term cls_membs[128];       // member List of class c; position = generation
extern int cls_ini[128];          // class entry written in the classes description
// Known matrices =(M, Entries), Entries sorted :(Tuple, Monomials) with
// bare Integer factors; M's class property holds its dimensions.
extern Term mtr_known;
extern int mtr_no;                // MTR%03d names made so far
extern int spec_symm;             // vertex being merged: 0 none, 1 hermitian, 2 antisymmetric
Term prt2cls(Term* p);            // a member becomes its class name (returned); else 0
Term cls_class_of(Term p);        // class name of a member, or 0
// For the classes description: a member of a class not yet written gives
// the class record and name and the member count; a member of a written
// class gives *record = 0; others change nothing. 0 unless a class entry.
int cls_prt_info(Term* record, Term* p);
void cls_wrt_ind(FILE* f);        // IndexRange lines of the classes
// Member lines, class masses (made matrices), coloured mass rules; the
// List of coloured masses stays the caller's.
void cls_wrt_nms(FILE* f, Term colored_masses);
// The class step: members' vertices merged into class vertices with
// coupling matrices; needs common factor and parameters out; returns the List.
Term alg2_setcls(Term vertices);
Term cls_real_matr();             // matrix atoms of mtr_known without i (a new List)
void cls_write_decl(FILE* f);     // Fortran declarations of the matrices (modelN.h)
void cls_write_matr(FILE* f);     // their zeroing and values (mdl_iniN.F)

// ---- the UFO package (ufo.cpp) ----------------------------------------------------------

// modelN_ufo/ in the output directory (bound to wrt_lagr_ufo_hook): the
// Python package of particles, parameters, couplings, Lorentz structures
// and vertices, and a param_card.dat; consumes the sorted vertex List.
// Each vertex's couplings times its structures are i times its row.
void UFOWriteLagr(int model, Term vertices);
