// Model declarations: parameters and their numeric evaluation, particles
// and derived fields, groups, representations and specials.
#pragma once

#include "termstore/termstore.h"

// Kinds of derived fields, argument 2 of their record field(P, kind): the
// Goldstone boson P.f of a massive gauge vector, the ghost P.c and the
// antighost P.C of a gauge field, the conjugate spinor, the tensor
// companion P.t, the two-component spinors P.u and P.d.
constexpr int kMassiveScalar = 1, kGhost = 2, kAntiGhost = 3, kConjSpinor = 4, kTensorPart = 5,
              kUpSpinor = 6, kDownSpinor = 7;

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
void CheckParameterValues();            // every parameter evaluated once: failures, values outside bounds reported
Term rpl_pow(Term t);                   // every ** inside t becomes ^, in place; returns t
int has_Q(Term t);                      // the atom Q occurs in t
int micro_allpr(Term name, Term value); // process-independent: not B0..., value without Q
extern Term ExtFuncList;                // external function names in statement order
extern Term (*prm_alias_hook)(Term);    // alias rewriting of values, consumes its argument; null: none
extern void (*prm_trig_hook)(Term name, Term value);  // new-parameter registration with the angle code; null: none

// ---- groups, representations and specials -----------------------------------

// Binds group, repres, special, SpecToGroup, SpecToRepr, delta and the alias
// statements (alias, ProcAlias, RemoveAlias), and the clear kinds special and group.
void groups_bind_statements();
Term ProcessGroup(Term t, int ind);       // group N1, N2 : G, ...; group ? lists them
Term ProcessRepres(Term t, int ind);      // repres G : (R1, R2/R2bar, ...), ...
Term ProcessSpecial(Term t, int ind);     // special S1, S2 : (spec1, ...), ...; special ? lists them
Term InterfSpecToGroup(Term t, int ind);  // SpecToGroup(G): the group record of a written group
Term InterfSpecToRepr(Term t, int ind);   // SpecToRepr(R): the term of a written representation
Term ProcDelta(Term t, int ind);          // delta(n) or delta(R); ind: the written index List or 0

extern Term groups;  // group name atoms in declaration order
extern Term specs;   // special name atoms in declaration order
// The colour structures among the specials (lambda, f, d, eps, eps-bar); 0
// until declared, each set at most once per run.
extern Term ColorLambda, ColorF, ColorD, ColorEps, ColorEpsB;

Term SpecToGroup(Term rspec);  // group(rspec, kind, rank, 0, []) or a copy of a group's record; 0 after an error; rspec kept
Term SpecToRepr(Term rspec);   // term of the written representation rspec, or 0 after an error; rspec kept
Term ConjRepres(Term r);      // copy of r with the two arguments of an indexed representation swapped
int IsConjRepres(Term a, Term b);        // same functor, arity 2, arguments crosswise equal: a contracts with b
int equal_groups(Term ind1, Term ind2);  // index elements i(R,L) / wild(R,L,n) that may be contracted
int is_special(Term s, Term* indices);   // type is special; *indices = its index list (not a copy), if asked
int ClearSpecial(Term s);  // 1 if s was a special: out of specs, type and indices removed
int ClearGroup(Term g);    // 1 if g was a group: out of groups, record and prefix operator removed
int color_repres(Term index);  // colour code of an index element: 0 none, 1 triplet, 2 antitriplet, 3 octet
void color_check_spec(Term s, Term indices);  // records s as a colour structure when its indices make one

// Set by the level-1 expansion: delta(n) expands its unit matrix with the
// first (null: the matrix is returned unexpanded); the second leaves the
// running expansion after an error was printed (null, or no expansion
// running: delta yields nothing).
extern Term (*ExprTo1Hook)(Term expr);
extern void (*Alg1FailHook)();

// ---- particles ----------------------------------------------------------------

// Binds particle, field, the five spin statements, prtcformat, prtcproperty,
// mass, width, echarge, ghost, ccghost, up, down and the clear kind particle.
// The PDG code a particle declares (property pdg, PDG, pdgcode or
// PDGcode, negative ones included): true and *n, or false.
bool prtc_pdg(Term p, long* n);
void particles_bind_statements();
Term ProcessParticle(Term t, int ind);   // particle/field T D; T D; ...; particle ? lists them
Term ProcessSpinStmt(Term t, int ind);   // scalar, spinor, vector, spinor3, tensor D1, D2, ...; scalar ? lists scalars
void ParticleList(int spin);             // the particle records on stdout, those of one spin code, or all for -1
Term ProcPrtcFormat(Term t, int ind);    // prtcformat K, K = D, K : T, K : T = D, ...
Term ProcPrtcProperty(Term t, int ind);  // prtcproperty P, P : (X = V, ...), ...
Term ProcPrtcFunc(Term t, int ind);      // mass(P), width(P), echarge(P) and user properties P2(P)
Term ProcGhost(Term t, int ind);         // ghost(P) gives P.c, ccghost(P) gives P.C
Term ProcUpDown(Term t, int ind);        // up(P), down(P): the two-component fields of a spinor
Term is_particle(Term s, Term* indices); // type record of a particle, derived field or _vac_exp_val_, or 0; *indices not a copy
void register_particle(Term record);    // indices, redefinition report, antiparticle, derived fields; owns record
void AddIMParticle(Term record);         // register_particle, then appended to particles
int ClearParticle(Term s);               // 1 if a record of s was removed from particles and its names undeclared
Term all_prtc_list();                    // all_particles; not a copy
Term gen_anti_name(Term name);           // e -> E, W+ -> w-, pim -> Pip
extern Term particles;      // particle records particle(N, A, full, spin, mass, width, flag, reprs) in order
extern Term all_particles;  // every particle-like atom in registration order, antiparticles and derived fields too
extern Term pformat;        // particle table columns KEY(TITLE, DEFAULT); 0: no format
extern Term newprops;       // user property names from prtcproperty and prtcformat
