// Level-1 algebra: expressions expanded into sums of monomials with
// explicit, labelled indices; index contraction, arrays and summation;
// the back-conversion to expression terms.
//
// Level-1 expression: alg1(MONOMIALS, FREE), MONOMIALS a List of
// mterm(NUM, DEN, FACTORS, DENFACTORS) (a negative DEN means a factor i),
// FREE the free index elements i(R, L) / wild(R, L, n) shared by all
// monomials. Factors are KIND(INDICES, OBJECT), KIND one of parameter,
// field, special, let, wild (an array) and alg1 (an embedded expression).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "termstore/termstore.h"

// ---- the error exit ----------------------------------------------------------

// Thrown after an expansion error has been reported; caught only by the
// outermost of nested ExprTo1 / ExprTo11 / ExprTo12 / ExprTo1kl calls.
struct Alg1Exit {};
extern int alg1_recurse_level;  // nesting of the expansion entry points, 0 at rest
[[noreturn]] void alg1_fail();  // leaves the running expansion; only with alg1_recurse_level > 0

// ---- entry points (each consumes its expression) -----------------------------

Term ExprTo1(Term expr);                   // level-1 expression, or 0 after an error
Term ExprTo11(Term expr, Term* bindings);  // monomial List of a Lagrangian term, or 0; bindings: =(L, k) List
// ExprTo11 with the like terms of a polynomial in commuting, index-free
// fields and parameters collected: each monomial is the first of its kind
// in ExprTo11's list, with the coefficients of its kind summed, and stands
// for alg1_take_multiplicity(m) monomials of that list (asked once per
// monomial; the caller forgets the rest with alg1_forget_multiplicities).
Term ExprTo11Collected(Term expr, Term* bindings);
long long alg1_take_multiplicity(Term monomial);
void alg1_forget_multiplicities();
Term ExprTo12(Term monomials, Term bindings);  // second stage, one Lagrangian monomial list; bindings stay the caller's
Term ExprTo1kl(Term expr);                 // level-1 expression with kept let-symbols, or 0
// ExprTo12 of the one monomial m without its list, for a monomial whose
// let symbols (without indices) stand for sums of index-free monomials
// without let symbols, as a power of a substituted sum: each monomial of
// ExprTo12's list goes to put as soon as it is made, last first (the
// order in which Alg1to2 hands its vertices to the table); put reads it
// and leaves it, parts of it may be shared. part(t) is
// asked first of every let monomial and of m's other factors (as a
// monomial t, the caller's): its number of fields, or -1 when the
// monomial is not one put takes; their sums must stay within max_fields.
// Returns the number of monomials put, or -1 (m untouched) for any other
// monomial; m is consumed otherwise.
long long ExprTo12Stream(Term m, Term bindings, int max_fields, int (*part)(Term),
                         const std::function<void(Term)>& put);

// ---- the expansion proper ----------------------------------------------------

extern Term DefaultIndex;  // representation terms whose indices may be omitted (SetDefIndex)
Term WheredTerm(Term t);             // E where x=a; x=b: the sum of the substituted copies; consumes t
Term ExpandTerm(Term expr);          // monomial List; consumes expr
Term AtomicTo1(Term object, Term written);  // one-monomial List for a symbol, array or alg1; consumes both
Term multiply_l(Term l1, Term l2);   // product of two monomial Lists, l1's monomials outer; consumes both
Term mult_no(Term l, int k);         // every NUM times k, in place; returns l
Term mterm_product(Term m1, Term m2);  // new monomial m1*m2 (factor lists copied); both stay the caller's
Term SplitIndices(Term t, Term* list);  // X^a^b or X_a_b: returns X, *list = [a, b]; consumes t
Term SetIntAlgs(Term monomials);     // embedded alg1 factors spliced in; consumes the List
void alg1_cncl(Term monomial);       // cancels equal index-free parameter/let factors of FACTORS and DENFACTORS
void alg1_dump(Term expr);           // debug print of a level-1 expression
Term a1l_rem_legs(Term monomials);   // drops monomials with more fields than MaxiLegs, or holding a zero array

// ---- indices, arrays, summation (indices.cpp) -------------------------------

// Labels every index of the monomials in place: contractions by repeated
// names and by neighbour contraction of omitted indices; *free gets the
// free index elements (copies), *bindings the =(L, k) pairs of numeric indices.
void SetInd1(Term monomials, Term* free, Term* bindings);
// For {e1, ..., en} or {e1, ..., en ; R}: returns the element List of
// level-1 expressions, *indices the array's index list (labels 0), and puts
// the first element's named free indices in front of *written.
Term alg1_mk_wild(Term array, Term* indices, Term* written);
Term alg1_fix_wild(Term expr);                // array elements take the labels of their factor
Term alg1_exp_wild(Term expr, Term bindings); // numeric indices select array elements; bindings stay the caller's
Term alg1_sum_wild(Term expr);                // sums over contracted array indices
Term alg1_fix_delta(Term expr);               // Kronecker deltas eliminated
Term mk_sub1(Term monomial, int position, Term expr);  // factor at 1-based position replaced by expr's monomials; consumes expr only
void rename_ind(Term t, Term old_label, Term new_label);  // every word old below t becomes new, in place
Term Alg1ToExpr(Term expr);     // back to an expression term; consumes expr; 0 gives 0
Term ListToCaret(Term l);       // [a, b, c] gives a^(b^c); consumes l
Term ListToComma(Term l);       // [a, b, c] gives a,(b,c); consumes l

// ---- statements --------------------------------------------------------------

// Binds SetDefIndex, GetDefIndex, getind, to1, vev, wdbg, sets the driver's
// Alg1ToExprHook and the delta hooks of the model folder.
void alg1_bind_statements();
Term SetDefIndex(Term t, int ind);   // SetDefIndex(R1, R2, ...)
Term GetDefIndex(Term t, int ind);   // copy of DefaultIndex
Term GetIndices(Term t, int ind);    // getind(X^I): the written indices
Term To_t1(Term t, int ind);         // to1(expr): dump and the level-1 result
Term ProcVEV(Term t, int ind);       // vev(X): X*_vac_exp_val_
Term ProcWDBG(Term t, int ind);      // wdbg(X): size of a let-symbol's expansion

// ---- BRST switch of the second stage --------------------------------------------

extern int alg1_check_brst;  // set by CheckBRST: ExprTo12 applies the BRST variation

// ---- helpers shared by the folder's files -------------------------------------

// A List built front to back in constant time per element: keeps the last
// cell (AppendLast would walk the whole list every time).
struct Alg1List {
    Term head = 0, tail = 0;
    void add(Term x);      // appends one element
    void append(Term l);   // appends a whole List (walks only l)
};

// mterm(num, den, factors, denfactors); the Integers are made here.
Term alg1_mterm(long long num, long long den, Term factors, Term denfactors);
// Coefficient of a product of monomial coefficients x/r and y/s (signed
// denominators, negative meaning a factor i), reduced.
void alg1_coef(long long x, long long r, long long y, long long s, long long* num, long long* den);
// Relabels a level-1 expression in place, everywhere below it (array
// elements and embedded expressions included): a label from[k] becomes
// to[k]; with fresh_others every other Label becomes a fresh one, the same
// for each occurrence. Only the label slots of index elements change.
void alg1_relabel(Term expr, const std::vector<std::pair<Term, Term>>& map, bool fresh_others);
Term alg1_copy_reset(Term indices);  // copy of an index list with every label 0
void alg1_term_msg(const char* before, Term t, const char* after);  // before, t written, after

// dfdfc collects extra monomials while a Lagrangian term is expanded:
// allow_dfdfc is 1 during ExprTo11's expansion, and ExprTo11 appends
// fromdfdfc (then empties it) to the term's monomials.
extern int allow_dfdfc;
extern Term fromdfdfc;

// ---- let-substitutions ----
// Let record let(EXPANSION, FORMALS, INVERSE, SHAPE, DECOMPOSITION): the
// `type` of a symbol defined by X = E, the `let` property of a parameter or
// particle with a rule P -> E.

// Binds let, keep_lets, opt_lets and the clear kind let; sets
void lets_bind_statements();
Term ProcLet(Term t, int ind);        // let L = E, L^a^b = E, P -> E, ...
Term ProcKeepLets(Term t, int ind);   // keep_lets X1, X2, ...: kept expansions for df
Term ProcOptLets(Term t, int ind);    // opt_lets X1, X2, ...: bilinear expansions normalized
extern int allow_transf_lets;         // -> rules apply (1 at start); 0 while one is expanded
int is_let(Term symbol, Term* indices);  // let-symbol; *indices = its `indices` (not a copy)
Term alg1_let_record(Term symbol);   // the let(...) record a let factor's symbol stands for, or 0
Term SetLets(Term monomials);         // let factors replaced by their expansions; consumes the List
Term alg1_inv_alg(Term expr);         // 1/expr to first infinitesimal order, or 0; consumes expr
Term alg1_keep_lets(Term monomials);  // kept let-symbols become alg1 factors of their kept expansions
int ClearLet(Term symbol);            // 1 if symbol was a let-substitution, now undeclared
int only_prm(Term expr);              // no factor i, only parameters (and arrays of such)
// Normal form of a bilinear expansion (a new expression; expr stays the
// caller's), or 0 after an error; *common: the shared colour Label, made
// on first need.
Term alg1_opt_let(Term expr, Term* common);

// ---- conjugation, derivatives, field operations ----

// Binds anti, cc, derivp, df, dfdfc and in.
void fieldops_bind_statements();
Term ProcAnti(Term t, int ind);   // anti(X): conjugate; ind the written index List
Term ProcCC(Term t, int ind);     // cc(X): charge conjugate
Term ProcDeriv(Term t, int ind);  // derivp(X)^mu: __deriv__start__^mu*(X*__moment__end__)
Term ProcDF(Term t, int ind);     // df(X, Y) or df(X, Y, Z): derivative of a kept expansion
Term ProcDFDFC(Term t, int ind);  // dfdfc(X, Y): df(X, Y) times its conjugate
Term ProcIn(Term t, int ind);     // _c = A-B in S, _c = [p, q, ...] in S

// Majorana spinor: spin 1 and its own antiparticle, or the .c field of one.
int is_maj(Term x);
Term anti_maj(Term x);   // P.c for a particle P, P for a field P.c; 0 if not registered
extern int alg1_anti_modf;  // set by alg1_anti / alg1_cc when they changed anything
// The conjugate of an eps-kind colour structure (eps <-> eps-bar); set by
// the colour reduction, which owns the pair; null: not bound.
extern Term (*alg1_inv_color_eps_hook)(Term eps);

// Conjugation in place: 1, or 0 after an error outside an expansion (inside
// one the error leaves it). alg1_cc turns spinors into their .c fields.
int alg1_anti(Term expr);
int alg1_cc(Term expr);
// Leibniz rule: the factors from the last __moment__start__ (or
// __deriv__start__) to the next __moment__end__ get one monomial per field
// with a moment in front of it. Consumes and returns expr.
Term alg1_derivp(Term expr);
// d expr / d symbol: new free indices conjugate to the symbol's, linked by
// deltas. A new expression (expr stays the caller's); 0 after an error
// outside an expansion.
Term alg1_df(Term expr, Term symbol);
Term alg1_spl_col(Term monomials);  // option SplitCol1 on a Lagrangian term's monomials; consumes the List
Term alg1_rem_c4(Term expr);        // drops monomials with more than three coloured fields; consumes expr

// Colour and scalar weights of a monomial List: the number of coloured
// fields (scalar: of fields without a Lorentz index) common to every
// monomial, let factors and array elements counted by their own weights;
// -1 when the monomials disagree. A zero imposes nothing; no monomial is 0.
int alg1_cw_poly(Term monomials);
int alg1_sw_poly(Term monomials);
void alg1_let_cw(Term symbol, Term expr);  // sets symbol's `color` and `scalar`; expr stays the caller's

// Shapes of a let expansion (each consumes expr).
// Multiplet: one monomial 1/1 holding only an array whose elements are sums
// of monomials with one field each; gives i(L1, ..., Ln), Lk the List of
// F(P) for the element's monomials, P = [n/d, p**k, ...] (parameters sorted
// by name, Sqrt2**2 folded into n/d). 0 if the expansion is not one.
Term alg1_guess_mpl(Term expr);
// Matrix: only parameters and arrays, two or three free array indices;
// gives the table of elements as nested Lists, the outer level for the
// first free index (formal order), each element a List of monomials P as
// above (equal monomials merged, zero: the empty List), and *code = 2 (+1
// when an element holds a parameter or a sum, +4 when one is a sum). 0 if
// the expansion is not one.
Term alg1_guess_mtr(Term expr, int* code);

// ---- infinitesimals and transformations ----
// An infinitesimal X carries `infinitesimal` = ,(ORDER, RC): ORDER an
// Integer, RC 0 (unknown), the value written by the author, or the kind of
// renormalization constant recorded by transform: mass(P/M),
// scalar((F1/M1)->(F2/M2)), vector(...), left(...), right(...), a missing
// mass being the Integer 0. Order-1 ones also carry `coeff` = 1.

// Binds infinitesimal and transform, and the clear kind infinitesimal.
void infinitesimals_bind_statements();
Term ProcInfsimal(Term t, int ind);   // infinitesimal X, X**n, X = V, X/Y, ...
Term ProcTransform(Term t, int ind);  // transform P -> E, M -> E2, ...: rules and RC kinds
extern Term all_infi;  // declared infinitesimals X (not their conjugates), in order
// Drops monomials above MaxiLegs fields or above infi_order in the
// infinitesimals (zero arrays count 10000); an infinitesimal of positive
// order in a denominator is an error that leaves the expansion. Consumes
// and returns the List.
Term a1l_rem_inf(Term monomials);
Term alg1_rem_inf(Term expr);         // a1l_rem_inf on expr's monomials, in place; returns expr
int clear_infi(Term x);               // 1 if x was an infinitesimal: property and all_infi entry gone
// Writes the renormalization conditions RenConst[X] := ... of all_infi to
// f (the FeynArts writer's modelN.mod); notes go to standard output.
void inf_write_rc(FILE* f);

// ---- BRST ----
// The variation of particle P is the property of P under the key
// brst_transform (or brsti_transform): a level-1 expression whose FREE
// list follows P's `indices`. The Integer 0 there marks a field whose
// missing variation was reported already.

// Binds gauge, GenGauge, brst_transform, brsti_transform, brst, brsti and
// CheckBRST.
void brst_bind_statements();
Term ProcGauge(Term t, int ind);       // gauge(a, b, c): accepted, no effect
Term ProcGenGauge(Term t, int ind);    // GenGauge: no effect
Term ProcBRSTTransf(Term t, int ind);  // brst_transform P1 -> E1, ...: stores the variations
Term ProcBRST(Term t, int ind);        // brst(E), brsti(E): the variation of E
// CheckBRST: sets alg1_check_brst and write_all_vertices
// (the all-vertices mode of the vertex-table writer, so every vertex shows).
Term ProcCheckBRST(Term t, int ind);
// The variation of every monomial of expr with the variations stored under
// key: one monomial per varied field, derivatives bracketed around the
// field they act on (for alg1_derivp). Consumes and returns expr.
Term alg1_proc_brst(Term expr, Term key);
