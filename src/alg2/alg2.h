// Vertex algebra: level-1 monomials become level-2 vertices; their normal
// form and the Lagrangian table; common factors; chirality projectors,
// two-component spinors and fermion chains; evaluation and abbreviation of
// coefficients; the CompHEP text of Lorentz and colour structures.
//
// The vertex (level 2) is alg2(PARTICLES, CF, CP, CS, MONOMIALS):
//   PARTICLES  List of particle entries /(P, K), one per field, in vertex
//              order. P is the particle atom (particle, antiparticle or a
//              derived field such as a ghost A.c or a conjugate spinor e.c);
//              _vac_exp_val_ never appears.
//              K is KIND(IndexNumbers), KIND one of scalar, vector, spinor,
//              spinor3, tensor (OPR_SCALAR..OPR_TENSOR), IndexNumbers the
//              List of the field's index numbers (Integers) in the order of
//              the particle's index list (Lorentz first, then groups).
//              Before normalization K is a fresh Label instead, and the
//              field's indices sit in the structure list as KIND(Label,
//              IndexLabels) ("label form").
//   CF         0, or /(Num, Den) while the common factor is taken out; the
//              monomial factors are then bare Integers.
//   CP         0, or the common parameter List while taken out.
//   CS         0, or the common structure List while taken out.
//   MONOMIALS  List of mterm(FACTOR, PARAMETERS, STRUCTURES), their sum is
//              the vertex:
//     FACTOR      /(Num, Den), Integers, Den > 0, in lowest terms (a bare
//                 Integer while CF is set);
//     PARAMETERS  List of **(Name, Power): Name a parameter atom or i, Power
//                 a non-zero Integer (negative: in the denominator), each
//                 Name once, sorted by prmcmp (i first, then names bytewise);
//                 Sqrt2 never has a power other than 1 after conversion;
//     STRUCTURES  List of moment(N, [Idx]) (the incoming momentum of the
//                 N-th particle, 1-based, with Lorentz index Idx) and
//                 special(Name, Indices) (gamma [a, b, mu], gamma5,
//                 (1+gamma5)/2, (1-gamma5)/2 [a, b], delta [i, j] with
//                 i < j, colour specials, epsv ...), sorted by sp_cmp.
//
// Index numbers of a normalized vertex: the particles' index slots are
// 1..K in particle order (within a particle in its index-list order); the
// indices summed inside a monomial are K+1, K+2, ... in order of first
// appearance in the sorted structure list. A normalized vertex holds no
// Labels, and a particle index number occurs in one particle entry only
// (an index shared by two fields becomes a delta).
//
// Particle order: the fermions (first index lorentz(1,0) or lorentz(0,1))
// as the spinor step leaves them, then the other Grassmann particles
// (ghosts) by name with "...C" before "...c", then the rest by prtcmp.
// Every exchange of two Grassmann particles negates the factor.
#pragma once

#include <cstddef>
#include <cstdio>

#include "driver/driver.h"
#include "termstore/termstore.h"

// ---- accessors of the level-2 form -------------------------------------------

inline Term a2_particles(Term v) { return CompoundArg1(v); }
inline Term a2_monomials(Term v) { return CompoundArgN(v, 5); }
inline Term a2m_factor(Term m) { return CompoundArg1(m); }
inline Term a2m_params(Term m) { return CompoundArg2(m); }
inline Term a2m_structs(Term m) { return CompoundArgN(m, 3); }
// Numerator and denominator of a /(Num, Den) factor.
inline int a2_num(Term f) { return IntegerValue(CompoundArg1(f)); }
inline int a2_den(Term f) { return IntegerValue(CompoundArg2(f)); }
Term a2_frac(long long num, long long den);  // /(n, d) reduced, d > 0; outside the Integer range: message, 0/1
void a2_frac_reduce(long long* num, long long* den);  // the same reduction and message, on the numbers
Term a2_mterm(Term factor, Term params, Term structs);  // mterm(factor, params, structs)
long long a2_gcd(long long a, long long b);  // greatest common divisor of |a| and |b|; 0 for 0 and 0

// Kind atom of a particle's field (OPR_SCALAR .. OPR_TENSOR) from its
// index list; 0 if p is not a particle-like atom.
Term alg2_field_kind(Term p);
int alg2_is_fermion(Term p);  // first index lorentz(1,0) or lorentz(0,1)
int alg2_is_kind(Term a);     // a is one of scalar, vector, spinor, spinor3, tensor

// ---- orders ------------------------------------------------------------------------

int prmcmp(Term a, Term b);   // parameter entries: i first, then names bytewise
int sp_cmp(Term a, Term b);   // structures: moments first (by particle), specials by name, arity, indices
int prtcmp(Term a, Term b);   // particle entries: class names, then own names (FeynArts: non-Lorentz first)

// ---- conversion (convert.cpp) ------------------------------------------------------

// Thrown after a conversion error has been reported; caught only by Alg1to2.
struct Alg2Exit {};
[[noreturn]] void alg2_fail();  // leaves the running conversion

Term Alg1to2(Term alg1);             // List of normalized vertices (reverse monomial order); consumes alg1
Term alg2_mterm_to_2(Term mterm);    // one-monomial label-form vertex, or 0 when it vanishes; consumes
Term add_param(Term list, Term name, int power);  // list * name^power (appended when new); returns the list

// Monomials of parameters and of index-free fields that are neither
// fermions, ghosts nor derived fields (a scalar potential, say) skip the
// label form: their vertex is made in normal form at once, and the
// Lagrangian table merges it without building it when it holds its
// particles already.
constexpr int kPlainMax = 32;  // particles of such a vertex at most
// The vertex of such a monomial, as alg2_mterm_to_2, fold_sqrt2 and
// alg2_norm would leave it: the particles, and its one monomial
// mterm(/(num, den), params, _) in parts.
struct Alg2Plain {
    Term atoms[kPlainMax];  // the particles, in vertex order
    int count = 0;
    long long num = 0, den = 1;  // the factor, reduced
    // The parameters: **(names[k], powers[k]) for k < nparams in List
    // order, or (nparams -1) the List params, owned.
    static constexpr int kParamsMax = 16;
    Term names[kParamsMax];
    int powers[kParamsMax];
    int nparams = -1;
    Term params = 0;
};
// -1: m is not such a monomial (untouched); 0: it vanishes; 1: *pv is its
// vertex. m is consumed unless -1.
int alg2_plain_mterm(Term m, Alg2Plain* pv);
Term alg2_plain_vertex(Alg2Plain* pv);    // the vertex itself; takes pv's parameters
Term alg2_plain_monomial(Alg2Plain* pv);  // its monomial alone; takes pv's parameters
Term alg2_plain_params(Alg2Plain* pv);    // the parameter List; takes pv's parameters
// The particles alone, m untouched: their number (-1: not such a monomial).
int alg2_plain_atoms(Term m, Term* atoms, int max);
Term alg2_plain_particles(const Term* atoms, int count);  // [/(P, scalar(_)), ...]
// Alg1to2 of an expression of at most one such monomial: -1 (a1
// untouched) for any other, else the number of vertices (0 or 1, in *pv).
int alg2_plain_1to2(Term a1, Alg2Plain* pv);
// An expression of plain monomials only, each added to the table as its
// vertex would be by alg2_hash_add on Alg1to2's list, without that list;
// a1 consumed. -1 (a1 untouched) when a monomial is not plain.
int alg2_plain_stream(Term a1, Term* table, int size);
// The same for ExprTo12 of the one monomial m whose let symbols stand
// for sums of plain monomials (ExprTo12Stream), each monomial added as it
// is made, without the list: -1 (m untouched) for any other m.
int alg2_plain_stream_lets(Term m, Term bindings, Term* table, int size);
int alg2_prtcmp_atoms(Term pa, Term pb);  // prtcmp of two particle entries by their atoms
void alg2_symmetrize(Term vertex);   // sum over permutations of identical particles, in place
void alg2_multbyi(Term vertex);      // times i with the colour sign rules; needs CF and CP taken out
// f_SU3 stands for -i f^abc, the colour a CompHEP row of three octets
// implies ([T^a, T^b] = i f^abc T^c). For writers whose readers take the
// real f: every monomial gets (-i)^n for its n f_SU3, and the special,
// unrenamed, means the real f from then on. Any CF is put back first.
void alg2_real_f(Term vertex);
void alg2_red_1pm5(Term vertex);     // combines chirality projectors; needs CF taken out

// ---- normal form and the Lagrangian table (vertex_table.cpp) ------------------------

void alg2_norm(Term vertex);                 // label form with one monomial -> normal form, in place
void alg2_norm_delta(Term particles, Term mterm);  // delta order and the identical-vector-pair rule
// Canonical order of the antisymmetric colour structures (f, eps; d sorted
// without sign) and of the Lorentz epsilon tensors epsv in one normalized
// monomial; may negate its numerator.
void color_symm_f(Term mterm);
void epsv_symm(Term mterm);
Term alg2_denorm(Term vertex);               // one label-form vertex per monomial; consumes
int lagr_hash_bucket(Term particles, int size);  // bucket of a particle list
extern Term* lagr_hash;                      // LagrHashSize buckets (Lists of vertices), or null
extern int lagr_hash_size;                   // buckets of lagr_hash, fixed at creation
void lagr_hash_create();                     // an empty table of LagrHashSize buckets, if none yet
void lagr_hash_reserve(std::size_t n);       // room for n more vertices in its indexes
// The place of the statement (an lterm, mostly) whose monomial made the
// table's entry for these particles (a vertex's List or a copy's); no
// place when there is none.
SourcePlace alg2_vertex_place(Term particles);
void alg2_print_place(Term particles);  // that place as the prefix of a report about the vertex
// "Error in vertex (a, b)" (or "Internal error in vertex (a, b)") and then
// the texts a, b, c, at the vertex's place, counted as an error; the line
// is ended when the texts do not end it.
void alg2_vertex_report(Term particles, bool internal, const char* a, const char* b = "", const char* c = "");
Term lagr_hash_cut(int bucket, Term cell);    // removes and frees a vertex of lagr_hash; the bucket's new list
void lagr_hash_clear_bucket(int bucket);      // frees every vertex of a bucket of lagr_hash
Term lagr_hash_find(Term particles);          // the vertex of lagr_hash with this particle list, or 0; no walk
void alg2_hash_add(Term* table, int size, Term vertices);  // merges one-monomial vertices; consumes the List
void alg2_hash_add_plain(Term* table, int size, Alg2Plain* pv);  // the same for the vertex of alg2_plain_1to2
Term alg2_add(Term list, Term vertices);     // the same merge into a plain List; returns it
void alg2_add_ml(Term vertex, Term monomials);  // merges monomials into the vertex; consumes them
// Parameter list with a numeric coefficient as a model-language expression
// (the numerator's sign left to the caller); params stay the caller's.
Term l_2_t(Term params, int num, int den);
// An existing parameter whose value expression equals expr, else a new
// parameter name = expr declared; consumes expr.
Term add_parameter(Term name, Term expr);

// ---- common factors (common_factors.cpp) ---------------------------------------------

void alg2_common_n(Term vertex);    // common numeric factor out into CF
void alg2_recommon_n(Term vertex);  // a further common divisor of the Integer factors into CF
void alg2_decommon_n(Term vertex);  // CF back into the monomials; CF cleared
void alg2_common_s(Term vertex);    // common parameter powers out into CP
void alg2_recommon_s(Term vertex);  // further common powers into CP
void alg2_decommon_s(Term vertex);  // CP back into the monomials; CP cleared
void alg2_common_t(Term vertex);    // structures common to all monomials out into CS

// ---- mixing matrices and cosines (mixing.cpp) ------------------------------------------

// Orthogonal matrices are /(L, i(rows)) with rows i(p1, ..., pN); each
// element parameter carries OrthMatrix = i(L, N, row, column). Unitary
// matrices R + i*I carry HermMatrix = i(L, N, row, column) on the elements
// of R and i(L, -N, row, column) on those of I.
void mixing_bind_statements();     // binds OrthMatrix and HermMatrix
int alg2_has_matrices();           // any orthogonal or unitary matrix declared
void alg2_red_orth(Term vertex);   // orthogonality and unitarity relations; needs CF taken out
void alg2_red_herm(Term vertex);   // the unitarity relations alone; needs CF taken out
void alg2_red_cos(Term vertex);    // cos^n through cos^2 = 1 - sin^2
Term alg2_orth_element(Term label, int row, int col);  // element parameter of orthogonal matrix L, or 0
// Set by the mass check: the label of the orthogonal matrix whose mass
// terms are kept reduced even when elements remain (orth_red_diag), and of
// the one whose diagonal elements become 1 and off-diagonal monomials go
// (orth_del_offdiag); 0 for none.
extern Term orth_red_diag, orth_del_offdiag;

// ---- evaluation and abbreviation (evaluate.cpp) ----------------------------------------

void alg2_eval_vrt(Term vertex);    // -evl N: coefficients into generated B%05d parameters
void alg2_eval_more(Term vertex);   // the extended evaluation (-evl 2)
void alg2_eval_vrtn(Term vertex);   // -eval-vrt: numeric coefficients (FeynArts)
void alg2_abbr_vrt(Term vertex);    // -abbr: coefficient patterns into A%05d parameters
void abbr_stat();                   // writes abbr.stat: each abbreviation and its reuse count

// ---- two-component spinors and fermion chains (spinors2.cpp) ---------------------------

// .u/.d fields of a label-form monomial become four-component fields with
// projectors; 1, or 0 when the combination is not allowed (reported).
int alg2_updown(Term particles, Term* structs);
// Orders the fermion entries (in place), brings the gamma chain between
// them into canonical form in the structure list; the sign or factor for
// the numerator, 0 when the monomial vanishes. *structs may be replaced.
int alg2_refine_spinor(Term fermions, Term* structs);
void inv_gamma(Term chain);  // the k-th gamma gets the Lorentz index of the k-th from the end

// ---- CompHEP rendering (render.cpp) ---------------------------------------------------

// Structure lists become CompHEP symbol atoms in writing order; false when
// the vertex cannot be written (fermion count). Needs CF taken out.
bool alg2_reduce(Term vertex);
Term mk_gamma(int kind, int number);  // G(m1), G(p2), G(M3); kind -1 G5, -2 (1+G5), -3 (1-G5)
Term mk_cnvl(int kind1, int number1, int kind2, int number2);  // m1.p2 ...; kind 0 m, 1 p, 2 M
Term mk_color(int letter, int leg1, int leg2, int leg3);       // L(c1,c2,c3)
int col_ind(Term particles, int index);  // leg whose colour index is index, or 0

// ---- statements ---------------------------------------------------------------------

void alg2_bind_statements();  // the hooks of the lower folders that this one provides

// ---- calls up into later folders (null until they are bound) -------------------------

// The f*lambda rewrite of a new label-form vertex for LaTeX and FeynArts
// output: 0, or a second vertex to add beside the changed first one.
extern Term (*alg2_rem_lambdaf_hook)(Term vertex);
// The class a particle belongs to, or 0 (particle classes).
extern Term (*alg2_prtc_class_hook)(Term particle);
