// Statement driver: the command line and run sequence, the run settings,
// error and warning reports, the activity stack, command-line keys and the
// small list and operator utilities shared by every folder.
#pragma once

#include <cstdio>
#include <string>

#include "termstore/termstore.h"

// ---- run settings set by the command line (defined in main.cpp) ----------

extern int VerbMode;            // 0 quiet, 1 -v, 2 -vv, 3 -vvv (statement tracing)
extern int ChepVersion;         // CompHEP table format to write, 3 or 4 (default 4)
extern int MicroOmega;          // write the micrOMEGAs variant of the tables
extern int CalcHEPLayout;       // -calchep: particle table with the PDG number column, as CalcHEP reads it
extern int TexOutput;           // LaTeX tables instead of CompHEP tables
extern int FAOutput;            // FeynArts files instead of CompHEP tables
extern int UFOOutput;           // a UFO Python package instead of the CompHEP vertex table
extern std::string InitFile;    // start-up file name (default "mrvx.rc")
extern std::string InputFile;   // model file named on the command line; empty: none
extern std::string InputDirectory;   // prefix for input files, ends with "/"; empty: none
extern std::string OutputDirectory;  // where the writers put files; empty: current directory
extern std::string SaveFile;    // -save file; empty: not in save mode
extern int write_all_vertices;  // keep vertices of any number of legs
extern int opMaxiLegs;          // most fields in a kept monomial, 0 = no limit
extern int opSplitCol1;         // color splitting option 1 (default 2)
extern int opSplitCol2;         // color splitting option 2 (default 1)
extern int EvalPrm;             // parameters defined by expressions written as numbers
extern int EvalVrt;             // FeynArts vertex coefficients evaluated numerically
extern int NoColors;            // color dropped from the output
extern int WriteColors;         // color structures written without color reduction
extern int TEX_set_dot;         // LaTeX products use a centred dot (default 1)
extern int TEX_lines;           // LaTeX formula lines before a new table (default 25)
extern int TEX_spec_in_line;    // LaTeX formula line length before a break (default 30)
extern int TEX_max_pno;         // LaTeX: vertices with more particles are skipped (default 10)
extern int verb_charge;         // verbose charge-conservation check
extern int verb_herm;           // verbose hermiticity check
extern int verb_imprt;          // verbose auxiliary-field creation
extern int off_srefine;         // spinor refinement switched off
extern int ch_sign;             // spinor refinement in the CompHEP sign convention
extern int opAbbrVrt;           // vertex coefficient abbreviation level 1..8, 0 off
extern int opEvalVrt;           // numeric evaluation of vertex coefficients (default 1)
extern int opTriHeu;            // trigonometric heuristics (default 1)
extern int opNoDummies;         // no dummy parameters are introduced
extern int eval_vrt_len;        // length limit of evaluated vertex coefficients, 0 off
extern int eval_vrt_more;       // set by -evl 2
extern int end_with_tty;        // read the terminal again after writing
extern int remove_rc;           // renormalization constants are dropped
extern int InfoRequested;       // -help 1, -version 2: printed instead of a run

// ---- globals the run sequence reads, set by statements and writers --------

extern int ModelNumber;          // output model number, 0 = none (default 0)
extern std::string ModelName;    // output model name from the model statement
extern int doinitfile;           // 1 while the start-up file is read
extern int SecondVaFu;           // 1 during the second micrOMEGAs parameter pass
extern int longest_cfline;       // longest "Common factor" text written
extern int longest_lpline;       // longest "Lorentz part" text written
extern int longest_pdline;       // longest "Expression" text of the function table
extern int C_F_WIDTH;            // "Common factor" column width (default 50)
extern int L_P_WIDTH;            // "Lorentz part" column width (default 600)
extern int P_D_WIDTH;            // "Expression" column width (default 85)

// ---- command line and run sequence ----------------------------------------

// The whole run; returns the exit status: 0 clean, 1 when an error or a
// fault was reported, 2 when an output file could not be written.
int MorvexMain(int argc, char** argv, char** envp);
int RunExitStatus();             // the status above for the run so far
extern const char kMorvexBanner[];  // "Welcome to Morvex ... Version V  (build date)"
void BindAllStatements();        // every subsystem's statements into the table (the entry point's binder)
// A fresh program in this process: all run state as at start-up (the
// registries, the term stores, the run settings, the error count), then
// the atom table and the statement table (bound through StatementBinder)
// built as at the start.
void ResetProgram();
void ParseOptions(int argc, char** argv);  // options from argv[1] on into the settings above
void PostOptionSettings();       // leg limit from the output kind, keys MicrOmega and FeynArts
int ExtractVertices(int argc, char** argv);  // -exv N P1 P2 ...: filters lgrngN.mdl to stdout
// Input directory from the program path: links followed, PATH searched.
// 1 and dir set, or 0 after printing why it failed.
int LocateInputDirectory(const char* argv0, char** envp, std::string* dir);
void ReportFieldWidths();        // table columns overflowed by the writers, and -v lengths
// SIGINT, SIGTERM, SIGHUP stop; SIGSEGV sigsegv; SIGUSR1 sigdmp; SIGXFSZ
// ignored, so that a write past the file size limit fails and is reported.
void InstallSignalHandlers();
void stop(int sig);              // activity stack, statistics, part files removed, exit 128 + sig
void sigsegv(int sig);           // SIGSEGV: activity stack, full statistics, abort
void sigdmp(int sig);            // SIGUSR1: activity stack and statistics, run goes on
Term ProcessQuit(Term t, int ind);  // quit statement; quit(x) prints full statistics first

// ---- output files -----------------------------------------------------------

// name in the output directory: "out" or "out/" and "lgrng1.mdl" give
// "out/lgrng1.mdl"; name itself when there is no output directory.
std::string OutputPath(const std::string& name);
// Creates path and its missing parents; 0 after "Can not create directory
// '%s'." and the system's text, which counts as an unwritten output.
int MakeDirectories(const std::string& path);
extern int out_fail_cnt;         // output files that could not be written
// Files being written under a temporary name, removed when a signal ends
// the run (at most 8 at once; the text is copied).
void RegisterPartFile(const char* path);
void UnregisterPartFile(const char* path);
void RemovePartFiles();          // unlinks every registered file; safe in a signal handler

// ---- output writers, called by the run sequence (bound by BindAllStatements;
// null: that output is not built) ----------------------------------------------

extern void (*CheckParametersHook)();                              // every parameter evaluated before the tables
extern void (*WriteLagrFileHook)(int model, const char* name);    // the vertex table (or LaTeX, FeynArts)
extern void (*WriteParametersHook)(int model, const char* name);  // varsN.mdl and funcN.mdl
extern void (*WriteParticlesHook)(int model, const char* name);   // prtclsN.mdl
extern void (*AbbrStatHook)();                                     // abbr.stat in verbose mode
extern void (*SaveModeHook)(const char* path);  // -save: the rules into path, then the terms of q.sav

// ---- command-line keys (model files test them in conditions) -------------

extern Term current_keys;        // key entries i(Name, Value) or =(Name, Value), first wins
void SetKeyFromArg(const char* text);  // NAME=VALUE from -key; appends i(Name, Value)
Term FindKey(Term name);         // first entry whose name is the atom name, or 0

// ---- error and warning reports --------------------------------------------

extern int err_cnt;              // errors reported so far
void PrintInputPrefix();         // "File \"%s\", line %d: " unless reading the terminal
void ErrorInfo(int code);        // counts, ends the run at the 12th, prints prefix and "Error: "
void WarningInfo(int code);      // prints prefix and "Warning: "; not counted
void StatementErrorInfo(int code);  // ErrorInfo naming the line where the statement began

// A place in the model files, kept with what a statement made (a vertex,
// a particle, a parameter) for reports made later: file is the number of
// an interned file name, 0 for no place (the terminal).
struct SourcePlace {
    int file = 0;
    int line = 0;
};
SourcePlace StatementPlace();    // the input and line where the statement being read began
const char* PlaceFileName(int file);  // the name of an interned file number; "" for 0
std::string PlaceText(SourcePlace p);  // "File \"%s\", line %d: "; "" for no place
void PrintPlace(SourcePlace p);  // PlaceText on standard output
// ErrorInfo and WarningInfo naming p; with no place, the current input.
void ErrorInfoAt(int code, SourcePlace p);
void WarningInfoAt(int code, SourcePlace p);
void places_reset();             // no interned names (ResetProgram)

// ---- activity stack, printed by the signal handlers -----------------------

extern const char* rllist[600];  // registered texts, owned by the callers
extern int rllen;                // depth of the stack
void RegisterLine(const char* text);  // pushes text; the depth stops growing at 599
// Pushes a progress line printf(format, a, b) (at most two %d), formatted
// only when the stack is printed; format must stay alive while registered.
void RegisterLineN(const char* format, int a, int b);
void UnregisterLine();           // pops one line unless empty
void DumpRegistered();           // prints the lines, oldest first, one per line

// ---- term utilities (a consumed argument has its cells used up or freed) --

Term Oper1ToList(Term t, Term op);  // op(op(a, b), c) gives [c, b, a]; consumes t
Term l2plus(Term l);             // [a, b, c] gives +(+(c, b), a); [] gives integer 0; consumes l
Term l2mult(Term l);             // [a, b, c] gives *(*(c, b), a); [] gives integer 1; consumes l
Term il_to_caret(Term t, Term l);  // t^(i1^(i2^...in)); [] gives t; consumes l
Term XorList(Term l, Term x);    // removes and frees x if a member (same word), else appends it
Term ReplAtom(Term t, Term a, Term x);  // every word a below t becomes x, in place; returns t
int gcf(int a, int b);           // greatest common factor of |a| and |b|; 1 if either is 0
void WriteBlank(FILE* f, int n); // n blanks
void WriteVertex(Term l);        // "(A, B, C)" from the first arguments of the elements
Term AtomsInTerm(Term t, int ind);  // statement: distinct atoms below t, newest first

#include "driver/driver_stmt.h"  // statement table, model files, options
