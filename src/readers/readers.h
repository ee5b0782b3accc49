// CompHEP model reader: the tables varsN.mdl, funcN.mdl, prtclsN.mdl and
// lgrngN.mdl read back into parameters, particles and Lagrangian terms.
#pragma once

#include <string>

#include "termstore/termstore.h"

void readers_bind_statements();  // binds ReadChep and ReadChepM

// ReadChep(N), ReadChep(N, Dir); ReadChepM(...) subtracts the vertices.
// The four tables are read and checked completely before anything is
// declared: a table that is missing, truncated or damaged is reported and
// the model stays as it was.
Term ProcReadChep(Term t, int ind);

extern int subtr_lagr;        // 1 while ReadChepM runs: vertices go in with the opposite sign
extern int readchep_applied;  // the last ReadChep changed the model (0 after any fault)

// The next "|"-separated field from *pos, trailing blanks removed, as an
// atom (0 for an empty field); *pos moves past the "|" (or to the end).
Term read_atom(const std::string& line, std::size_t* pos);
// Every "^" becomes "**", in place.
void rpl_caret(std::string* line);
// EqualTerms, except that two floats are equal when their values are.
int EqualTermsF(Term a, Term b);
