// Statement table, model-file reading and housekeeping statements.
#pragma once

#include <string>

#include "termstore/termstore.h"

// ---- statement table and dispatch -----------------------------------------

using StatementHandler = Term (*)(Term t, int ind);  // owns t; returns 0 for no result
struct StatementRow {
    const char* name;
    Term atom = 0;
    StatementHandler handler = nullptr;
};
constexpr int kStatementCount = 98;
extern StatementRow funcs[kStatementCount];  // row N is the statement function(N)
void InitFuncs();                 // statement atoms with type function(N), then StatementBinder
extern void (*StatementBinder)(); // binds the handlers of the subsystems above the driver
int SetStatementHandler(const char* name, StatementHandler h);  // 0 if no such row
int is_function(Term t, Term* indices);  // name's type is function(N); fills its indices
Term CallFunction(Term t, int arg);      // row N's handler, or fnotfound
Term fnotfound(Term t);                  // "unknown function" message; frees t
void ProcessTerm(Term t);                // dispatches one parsed statement
extern Term (*Alg1ToExprHook)(Term);     // level-1 results back to expressions for printing

Term SetProperty(Term t, int ind);    // SetProperty(Atom, Key, Value)
Term GetProperties(Term t, int ind);  // copy of an atom's property list

// ---- options and housekeeping --------------------------------------------

extern int opUndefAngleComb, LagrHashSize, opBreakLines, opSortLagr, opDoSymmetrize,
    opOnlyMass, opRemDotWithFerm, MultByI, opReduceG5, opSetGpm, infi_order, block_transf,
    opNeutrC8, opclsreal;
extern Term opTexBOF, opTexEOF, opFAGS, opFAGE;  // list-valued options, owned here

Term ProcOption(Term t, int ind);
Term GetProp(Term t, int ind);
Term ProcessDisplay(Term t, int ind);
Term ProcessWrite(Term t, int ind);
Term ProcStat(Term t, int ind);
Term ProcessDate(Term t, int ind);
Term ProcSetTex(Term t, int ind);
Term ProcClear(Term t, int ind);

// `clear` tries the declaration kinds in this order; each handler returns
// 1 when it removed a declaration of the atom.
enum ClearKind { CLEAR_PARTICLE, CLEAR_LET, CLEAR_INFI, CLEAR_PARAMETER, CLEAR_SPECIAL,
                 CLEAR_GROUP, CLEAR_KINDS };
using ClearHandler = int (*)(Term atom);
extern ClearHandler clear_handlers[CLEAR_KINDS];
extern void (*ClearParameterRange)(Term range);  // clear A - B over the parameter list

// Before a declaration gives an atom a new meaning: a warning, and the old
// particle, parameter, let-substitution or special is cleared. Each kind's
// subsystem sets its test in is_declared_as.
using RedefineCheck = int (*)(Term atom);
extern RedefineCheck is_declared_as[CLEAR_KINDS];
void ReportRedefined(Term atom, const char* kind);

// ---- model files ------------------------------------------------------------

void ReadFile(const char* name);      // nullptr: the terminal
int read_file(int in_block, const char* name);  // statement loop; 0 after an ending error
extern std::string eff_infile;        // full name of the first input after the start-up file
extern Term used_modules;             // file-name atoms read by use
extern std::string EditorName;        // editor started by edit (default "joe")
Term ProcessModel(Term t, int ind);
Term ProcessEdit(Term t, int ind);
Term ProcessRead(Term t, int ind);
Term ProcUse(Term t, int ind);
