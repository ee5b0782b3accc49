// Model declarations: parameters and their numeric evaluation, particles
// and derived fields, groups, representations and specials.
#pragma once

#include "termstore/termstore.h"

// ---- parameters -------------------------------------------------------------

void params_bind_statements();          // binds the parameter statements and the clear kinds
Term ProcessParameter(Term t, int ind); // parameter statement; parameter(name = (value : comment))
Term InterfEvalParam(Term t, int ind);  // EvalParameter(expr): prints expr=value
Term ProcExtFunc(Term t, int ind);      // external_func(name, n) or (name, n, library)
Term ProcTailPrm(Term t, int ind);      // tail_prm([p1, ...]): moves them last, values frozen
Term ProcCHEPPrm(Term t, int ind);      // read_chep_prm(n) or (n, dir): tables to parameter statements
int is_parameter(Term s);               // Sqrt2, an infinitesimal or a declared parameter
Term all_param_list();                  // the records name(value, comment, cached) in order; not a copy
int ClearParameter(Term s);             // undeclares s; 1 if it was a parameter
double EvalParameter(Term t);           // numeric value of t; failures print and give 0
Term rpl_pow(Term t);                   // every ** inside t becomes ^, in place; returns t
int has_Q(Term t);                      // the atom Q occurs in t
int micro_allpr(Term name, Term value); // process-independent: not B0..., value without Q
extern Term ExtFuncList;                // external function names in statement order
extern Term (*prm_alias_hook)(Term);    // alias rewriting of values, consumes its argument; null: none
extern void (*prm_trig_hook)(Term name, Term value);  // new-parameter registration with the angle code; null: none
extern void (*prm_redefined_hook)(Term atom, const char* kind);  // redefinition report; null: none

// ---- groups, representations and specials -----------------------------------

// ---- particles ----------------------------------------------------------------
