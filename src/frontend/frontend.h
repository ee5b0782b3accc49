// Input front end: the stack of inputs and the tokenizer, the operator
// table's parser, term stream files and aliases.
#pragma once

#include <string>
#include <vector>

#include "termstore/termstore.h"

// ---- inputs and tokens ----------------------------------------------------

int SetInputFile(const char* name);   // nullptr: the terminal; 1 ok, 0 full or not opened
int SetInputFileM(const char* text);  // one in-memory line named "(memory)"
void CloseInputFile();                // pops the current input
int InputStackFull();                 // 16 inputs are open: no further one can be pushed
int IsTermInput();                    // current input reads the terminal
const char* CurrentInputFile();       // "tty" for the terminal, "" when none is open
int CurrentInputLine();
void WritePrompt(int n);              // "%-3d> " on an interactive terminal
Term ReadAtomic();                    // next token, 0 at the end of the input
void UnreadAtomic(Term t);            // one token of push-back (the token last read)
int TokenBeganLine();                 // the token last read was the first of its line
bool fe_is_identifier(const char* s);  // letters, digits and _, a letter first: a name, not an operator sign
void MarkStatementStart();            // a statement begins at the current line (ReadTerm)
int CurrentStatementLine();           // line of the current input where the statement began
int SwapInputLine(int line);          // sets the current input's line number; returns the old one
void SkipInputLine();                 // drops the rest of the line's tokens
void SetInputInteractive(int on);     // forces prompts on or off for the current input (tests)

// Starts an error report: counts it and prints the input prefix and
// "Error: ". The driver points it at its reporter; the default prints
// the prefix and "Error: " without counting.
extern void (*fe_ErrorInfo)(int code);

// ---- parser ---------------------------------------------------------------

Term ReadTerm();                  // one statement; 0 at end of input, 1 after a syntax error
Term ReadTermM(const char* text); // one term from a string ending with "."

// Deepest bracket nesting, builder recursion and depth of a read term (a
// chain of one operator, however long, counts as one level);
// deeper input is the syntax error "expression nested too deeply.".
constexpr int kMaxParseDepth = 5000;
// Most arguments of a function term (the compound arity limit); more is
// the syntax error "too many arguments for '%s'.".
constexpr int kMaxParseArgs = 29;

// Operator chains to lists: ,(a, ,(b, c)) gives [a, b, c]; consumes t.
Term CommaToList(Term t);
Term OperToList(Term t, Term op);
// The argument that continues an infix term's chain of one priority and
// type (a+b-c: the first; a^b^c: the second), or 0. Walkers follow it in
// a loop, since a long sum nests one level per term.
Term OperChainArg(Term t);

// " Did you mean 'a'?", or " Did you mean 'a', 'b' or 'c'?": the known
// names nearest to word, when one is at most two edits away (one for words
// of three or four characters, none for shorter ones; an exchange of two
// neighbours is one edit, and letter case alone counts as one); "" when
// none is that near.
std::string NearestNames(const std::string& word, const std::vector<std::string>& known);

// ---- term stream files ----------------------------------------------------

// One output and one input stream at a time; each open starts a fresh atom ring.
int itrSetOut(const char* name);  // replaces the file; 0 after a counted error and the system's text
void itrOut(Term t);              // appends t's record; t stays the caller's
void itrCloseOut();
int itrSetIn(const char* name);   // 1 ok, 0 not opened (no message)
Term itrIn();                     // next term, the caller's; 0 at the end, for ':' and after a reported fault
int itrInFailed();                // the last itrIn gave 0 because of a reported fault
void itrCloseIn();

// ---- aliases ----------------------------------------------------------------

// Defines pattern = replacement (both stay the caller's); returns the alias
// number as an Integer, or 0 when the pattern is a lone variable (reported
// as "illegal alias" when report is 1) or neither an atom nor a compound.
Term SetAlias(Term pattern, Term replacement, int report);
// Rewrites t with the aliases, pass after pass, until none applies; consumes t.
Term ProcessAlias(Term t);
// Removes the alias numbered x (an Integer), or each number of a list; x stays the caller's.
void RemoveAlias(Term x);
// Statements alias P = R, ProcAlias(X), RemoveAlias(X); bound by groups_bind_statements.
Term InterfSetAlias(Term t, int ind);
Term InterfProcessAlias(Term t, int ind);
Term InterfRemAlias(Term t, int ind);
