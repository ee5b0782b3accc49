// Trigonometric simplification: angle parameters (sine, cosine and their
// relatives), the table of substitution rules applied to every written
// vertex, and the heuristics that derive rules for combinations no rule
// covers.
#pragma once

#include <cstdio>
#include <vector>

#include "termstore/termstore.h"

// ---- statements and the hooks of the lower folders -------------------------------

// Binds angle, SetAngle, eval and dbg_trig. The binder points the
// parameter statement's prm_trig_hook at tri_reg_prm and the writers'
// wrt_trig_reduce_hook at tri_reduce_vertex.
void trig_bind_statements();
Term ProcAngle(Term t, int ind);     // angle sin=S, cos=C, sin2=.., cos2=.., tan=.., texname=N
Term ProcSetAngle(Term t, int ind);  // SetAngle; SetAngle(N); SetAngle(Left = Right)
Term ProcEval(Term t, int ind);      // eval(Expr): the expression reduced, printed
Term ProcDbgTrig(Term t, int ind);   // dbg_trig(N) sets the debug mode; dbg_trig dumps the angles
// A new parameter with its value (0: none): a sqrt(1-X**2) value makes a
// new angle, X/Y a tangent, a trigonometric value a rule and possibly a
// double-angle or sum parameter. The value stays the caller's.
void tri_reg_prm(Term name, Term value);

// ---- vertex reductions (need the common factor taken out) ---------------------------

void alg2_red_sico(Term vertex);     // the substitution rules on the monomials
void alg2_red_comsico(Term vertex);  // S^n C^n -> sin2^n, S^k C^-k -> tan^k in the common parameters
void tri_reduce_vertex(Term vertex); // both, in this order: the writers' step

// ---- shared by this folder's files ----------------------------------------------------

// A rule polynomial: terms k * p1^n1 * ... with the parameters in the
// order of a vertex monomial (i first, then names bytewise); the
// pair heuristics also use the Integers 1 and 2 as names of placeholders,
// after every atom.
struct TriPrm {
    Term name;
    int power;
};
struct TriTerm {
    long long k;
    std::vector<TriPrm> p;
};
using TriPoly = std::vector<TriTerm>;

// Declared relatives of one angle. cos2 is the parameter P with
// P = cos2sign * cos(2 theta); pair is the 1-based position of the
// angle-pair record mentioning the angle, 0 for none.
struct TriAngle {
    Term sin = 0, cos = 0, sin2 = 0, cos2 = 0, tan = 0, texname = 0;
    int cos2sign = 0, pair = 0;
};
// An angle pair a, b (0-based positions in tri_si_co_list) and the
// parameters of sin(a+b), sin(a-b), cos(a+b), cos(a-b) with their signs.
struct TriPair {
    int a = 0, b = 0, count = 0;
    Term f[4] = {0, 0, 0, 0};
    int sign[4] = {0, 0, 0, 0};
};
extern std::vector<TriAngle> tri_si_co_list;  // in declaration order
extern std::vector<TriPair> tri_sc_2_list;    // in creation order
extern int tri_dbg_mode;                      // set by dbg_trig: progress messages of the heuristics

int tri_prm_cmp(Term a, Term b);          // parameter order inside a term
int tri_term_cmp(const TriTerm& a, const TriTerm& b);  // rule-term order: fewer parameters, names, powers
void tri_sort(TriPoly& p);                // rule-term order
void tri_add_term(TriPoly& p, TriTerm t); // merged with an equal term (zero sum removed), else appended
TriPoly tri_mult(const TriPoly& a, const TriPoly& b);
void tri_mult_prm(std::vector<TriPrm>& p, Term name, int power);  // kept in order, zero powers removed
long long tri_gcd(long long a, long long b);
long long tri_poly_gcd(const TriPoly& p);  // of all coefficients, positive; 1 for none
int tri_angle_of(Term prm, bool* is_sine);  // position of the angle whose sine or cosine prm is, or -1

// The replacement of P by the first fitting rule (right side times the
// fit factor); false when none fits. *keep: the rule leaves P alone.
bool tri_find_sub(const TriPoly& p, TriPoly* out, bool* keep);
// Registers Left = Right through the SetAngle path; both stay the
// caller's. false after a reported failure.
bool tri_add_rule(Term left, Term right);
// A new parameter aa%03d for the combination P (a rule P/g = name); the
// name, *g the divisor taken out.
Term l_set(const TriPoly& p, long long* g);
void tri_wrt_sln(const TriPoly& p, FILE* f);  // k1*p1**2+... as a rule polynomial is written
Term tri_poly_expr(const TriPoly& p);         // the polynomial as a model-language expression
// Value of a polynomial at a sample point of the angles (0 or 1):
// angles, double angles, tangents and pair parameters consistent with one
// another, other parameters at fixed values.
double tri_sample(const TriPoly& p, int point);

// Heuristics (trig_reduce.cpp).
int tri_heu(const TriPoly& p);  // 1 when a rule covering P was registered
// Dummy parameter "(...)" standing for a two-term combination; 0 (after
// "Internal error (mkdupr)") for any other number of terms.
Term tri_dummy_prm(const TriPoly& p);
