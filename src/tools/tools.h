// Vertex tools on a finished model: first-order variation of parameters and
// vertex couplings, renaming a parameter in one vertex, process scripts for
// FormCalc, and the Feynman rules saved as a term stream (save mode).
#pragma once

#include "termstore/termstore.h"

// Binds VarVer, ChVertex and mkProc, and the run sequence's save mode.
void tools_bind_statements();

Term ProcVarVer(Term t, int ind);    // VarVer: variations of parameters and vertex factors on stdout
Term ProcChVertex(Term t, int ind);  // ChVertex([P1, ...], A=B): A becomes B in the first such vertex
Term ProcMkProc(Term t, int ind);    // mkProc(P1, P2, P3, P4, THETACUT=x): appends to scan.bat

// The variation of t, each parameter p varying by _(p): a new term, or 0
// for none; t stays the caller's. A term it cannot vary is reported and
// counts as having no variation.
Term dif_term(Term t);

// Parameters, particles with their properties and the prepared vertices
// into the term stream file path.
void SaveRules(const char* path);
// Save mode of the command line: SaveRules(path), then the terms of the
// stream file "q.sav", if there is one, on standard output.
void save_mode(const char* path);

extern int inifile;        // scan.bat was begun in this run; later scripts are appended
extern double THETACUT;    // cut angle of the last mkProc, 0 when none was given
