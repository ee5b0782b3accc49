/*
 * Builds vertices as alg2 terms, runs alg2_reduce on them and compares the resulting symbols,
 * factors and messages with expected texts. Small builders make particle legs and structures that
 * refer to each other through shared integer indices, and reduction rewrites the vertex in place.
 * Table cases go through check, one monomial each; tests of changing factors or several monomials
 * build their own vertices, and two tests call col_ind and the mk_ functions directly. The fixture
 * declares the particles and colour structures beforehand, and a test that changes WriteColors or
 * opRemDotWithFerm has to restore it.
 */
#include "alg2/alg2.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"

namespace {

using Names = std::vector<std::string>;

Term A(const char* name) { return NewAtom(name, 0); }

// An empty braces list yields 0, the empty list, which is what a leg without indices carries.
Term ints(std::initializer_list<int> ns)
{
    Term l = 0;
    for (int n : ns)
        l = AppendLast(l, NewInteger(n));
    return l;
}

// The terms become part of the list, and FreeAtomic on the finished vertex releases them with it,
// so a Term should be passed to one list and not reused.
Term terms(std::initializer_list<Term> ts)
{
    Term l = 0;
    for (Term t : ts)
        l = AppendLast(l, t);
    return l;
}

// Particle entry /(P, kind([indices])).
Term leg(const char* p, Term kind, std::initializer_list<int> indices)
{
    return MakeCompound2(OPR_DIV, A(p), MakeCompound1(kind, ints(indices)));
}
// The default gives a leg with no index at all, as for h; coloured scalars such as q and lq pass
// theirs.
Term scalar(const char* p, std::initializer_list<int> i = {}) { return leg(p, OPR_SCALAR, i); }
Term vector(const char* p, std::initializer_list<int> i) { return leg(p, OPR_VECTOR, i); }
Term spinor(const char* p, std::initializer_list<int> i) { return leg(p, OPR_SPINOR, i); }

// An index equal to one on a leg attaches the structure to that leg; an index shared by two
// structures contracts them.
Term sp(Term name, std::initializer_list<int> indices)
{
    return MakeCompound2(OPR_SPECIAL, name, ints(indices));
}
Term sp(const char* name, std::initializer_list<int> indices) { return sp(A(name), indices); }
// n is the 1-based position of the leg whose momentum this is, while idx is an index label: in (h,
// h, A[1]), mom(1, 1) is p1 contracted with the third leg and renders as m3.p1.
Term mom(int n, int idx) { return MakeCompound2(A_MOMENT, NewInteger(n), ints({idx})); }

// mterm(factor, [], structures); factor a bare Integer or a fraction.
Term mono_f(Term factor, Term structs) { return MakeCompound3(A_MTERM, factor, 0, structs); }
// The bare Integer form goes with a common factor held in the vertex; when that factor is 0, pass
// fractions through mono_f instead.
Term mono(int factor, Term structs) { return mono_f(NewInteger(factor), structs); }
Term frac(int n, int d) { return MakeCompound2(OPR_DIV, NewInteger(n), NewInteger(d)); }

// alg2(particles, CF, 0, 0, monomials); cf 0: not taken out.
Term vertex(Term particles, Term cf, Term monomials)
{
    // Arguments 3 and 4 are left unset, which gives the two zeros in the layout above.
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, particles);
    SetCompoundArg(v, 2, cf);
    SetCompoundArg(v, 5, monomials);
    return v;
}

// Counts from 1, so nth_mono(v, 1) is the first monomial.
Term nth_mono(Term v, int n) { return ListNth(a2_monomials(v), n); }

// Works on a reduced monomial, whose structures are atoms. Before reduction they are compounds
// such as special(...) and AtomValue does not apply, so unreduced structures are compared through
// text.
Names symbols(Term m)
{
    Names out;
    for (Term l = a2m_structs(m); l; l = ListTail(l))
        out.push_back(AtomValue(ListFirst(l)));
    return out;
}

// A 0 term is spelled out here and not handed to the writer, so an absent term compares as "0".
std::string text(Term t) { return t ? sWriteTermString(t) : "0"; }

// alg2_reduce with its messages in *out.
bool reduce(Term v, std::string* out)
{
    // The capture spans just the reduction, so the text compared holds the messages of this one
    // vertex.
    testing::internal::CaptureStdout();
    bool ok = alg2_reduce(v);
    // Pushes text still buffered by stdio into the capture before it is read back.
    std::fflush(stdout);
    *out = testing::internal::GetCapturedStdout();
    return ok;
}

// The order of indices in a declaration fixes what a leg's labels mean in the tests: u carries its
// spinor index and then colour, G its vector index and then colour, and lq the gen index before
// colour.
class Render : public FreshProgram {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the declarations below run in the program it
        // prepares.
        FreshProgram::SetUp();
        std::string out = run_statements(
            "group color:SU(3). repres color:(c3/c3b, c8). group gen. repres gen:(up/down, mid). "
            "special lambda:(color c3, color c3b, color c8). "
            "special f_SU3:(color c8, color c8, color c8). "
            "special d_SU3:(color c8, color c8, color c8). "
            "special col_eps:(color c3, color c3, color c3). "
            "scalar h/h, q/Q:(squark, color c3), lq/LQ:(leptoquark, gen up, color c3). "
            "vector A/A:(photon), Z/Z:(zboson), G/G:(gluon, color c8). "
            "spinor e:(electron), u:(up_quark, color c3). tensor gr/gr. spinor3 g3/g3.");
        ASSERT_EQ(out, "");
        // Declaring d_SU3 must have set ColorD, on which the expected D(c1,c2,c3) rests. A fatal
        // assertion in SetUp keeps the test body from running, so a bad declaration does not
        // surface as a string of wrong symbols.
        ASSERT_EQ(ColorD, A("d_SU3"));
    }
};

// One monomial per vertex, common factor 1/1; the symbols of the rendered
// monomial and the messages printed.
struct Case {
    const char* what;
    // A factory and not a Term, because reduction rewrites the vertex and check frees it; a lambda
    // such as hAZ can then serve several cases.
    std::function<Term()> particles;
    std::function<Term()> structs;
    // Value given to WriteColors for this case: 0 leaves colour implicit, 1 writes it out.
    int colours;
    // Compared in order, so the place of a gamma matrix along the fermion line counts.
    Names want;
    // Also decides the expected result: empty means alg2_reduce must return true, any text means
    // it must return false.
    const char* printed;
};

// Uses EXPECT checks throughout, so a failing case does not stop the later ones, and the trace
// names the case at fault.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteColors = c.colours;
        Term v = vertex(c.particles(), frac(1, 1), terms({mono(1, c.structs())}));
        std::string out;
        // A reported structure makes the whole vertex unwritable.
        EXPECT_EQ(reduce(v, &out), std::string(c.printed).empty());
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(symbols(nth_mono(v, 1)), c.want);
        // Neither the common factor nor the monomial's own may move here. A dot product in a
        // fermion vertex that does render shifts them, so it belongs in a test of its own and not
        // in these tables.
        EXPECT_EQ(text(CompoundArg2(v)), "1/1");
        EXPECT_EQ(text(a2m_factor(nth_mono(v, 1))), "1");
        FreeAtomic(v);
    }
    // WriteColors is global; without this reset, the colour setting of the last case would carry
    // over into later tests.
    WriteColors = 0;
}

// The number in a symbol is the position of the leg, not the index label. Letter m marks a vector
// index, p a momentum and M the second index of a tensor leg.
TEST_F(Render, LorentzSymbols)
{
    // Indices 1 and 2 sit on legs 2 and 3, so delta(1, 2) becomes m2.m3.
    auto hAZ = [] { return terms({scalar("h"), vector("A", {1}), vector("Z", {2})}); };
    auto hhA = [] { return terms({scalar("h"), scalar("h"), vector("A", {1})}); };
    // Indices 1 and 2 are the ends of the fermion line and 3 is the photon's. A chain of gamma
    // pieces has to lead from 1 to 2.
    auto eeA = [] { return terms({spinor("E", {1}), spinor("e", {2}), vector("A", {3})}); };
    // No leg owns index 3 or above, so a case may use 4 to contract a gamma with a momentum.
    auto eeh = [] { return terms({spinor("E", {1}), spinor("e", {2}), scalar("h")}); };
    check({
        {"delta of two vector legs", hAZ, [] { return terms({sp(A_DELTA, {1, 2})}); }, 0,
         {"m2.m3"}, ""},
        {"momentum on a vector leg's index", hhA, [] { return terms({mom(1, 1)}); }, 0,
         {"m3.p1"}, ""},
        {"two contracted momenta", [] { return terms({scalar("h"), scalar("h"), scalar("h")}); },
         [] { return terms({mom(1, 1), mom(2, 1)}); }, 0, {"p1.p2"}, ""},
        {"epsilon with two momenta",
         [] { return terms({scalar("h"), scalar("h"), vector("A", {1}), vector("Z", {2})}); },
         [] { return terms({mom(1, 3), mom(2, 4), sp(A_EPS_V, {1, 2, 3, 4})}); }, 0,
         {"eps(m3,m4,p1,p2)"}, ""},
        {"epsilon index order kept",
         [] { return terms({vector("A", {1}), vector("Z", {2}), vector("Z", {3})}); },
         [] { return terms({mom(2, 4), sp(A_EPS_V, {2, 4, 1, 3})}); }, 0,
         {"eps(m2,p2,m1,m3)"}, ""},
        {"tensor leg: second index M",
         [] { return terms({leg("gr", OPR_TENSOR, {1, 2}), scalar("h"), scalar("h")}); },
         [] { return terms({mom(2, 1), mom(3, 2)}); }, 0, {"m1.p2", "p3.M1"}, ""},
        {"gamma on a vector leg", eeA, [] { return terms({sp(A_GAMMA, {1, 2, 3})}); }, 0,
         {"G(m3)"}, ""},
        // The projector sorts before the gamma; the line puts it after.
        {"gamma then (1-gamma5)/2", eeA,
         [] { return terms({sp(A_GAMMAM, {4, 2}), sp(A_GAMMA, {1, 4, 3})}); }, 0,
         {"G(m3)", "(1-G5)"}, ""},
        {"gamma5 then (1+gamma5)/2 then gamma", eeA,
         [] {
             // Listed out of order on purpose: the line runs 1 to 4 through gamma5, 4 to 5 through
             // the projector and 5 to 2 through the gamma, giving G5, (1+G5), G(m3).
             return terms({sp(A_GAMMAP, {4, 5}), sp(A_GAMMA, {5, 2, 3}), sp(A_GAMMA5, {1, 4})});
         },
         0, {"G5", "(1+G5)", "G(m3)"}, ""},
        {"gamma contracted with a momentum", eeh,
         [] { return terms({mom(3, 4), sp(A_GAMMA, {1, 2, 4})}); }, 0, {"G(p3)"}, ""},
        {"gamma on a tensor's second index",
         [] { return terms({spinor("E", {1}), spinor("e", {2}), leg("gr", OPR_TENSOR, {3, 4})}); },
         [] { return terms({sp(A_GAMMA, {1, 2, 4})}); }, 0, {"G(M3)"}, ""},
        // The spinor-identity delta closes the line without a symbol.
        {"Yukawa", eeh, [] { return terms({sp(A_DELTA, {1, 2})}); }, 0, {}, ""},
        {"identity before a gamma", eeA,
         [] { return terms({sp(A_DELTA, {1, 4}), sp(A_GAMMA, {4, 2, 3})}); }, 0, {"G(m3)"}, ""},
        {"spinor3 leg: second index m",
         [] { return terms({leg("g3", OPR_SPINOR3, {1, 2}), spinor("e", {3}), scalar("h")}); },
         [] { return terms({sp(A_GAMMA, {1, 3, 2})}); }, 0, {"G(m1)"}, ""},
        {"other specials give nothing", hAZ,
         [] { return terms({sp(A_DELTA, {1, 2}), sp("col_eps", {3, 4, 5})}); }, 1, {"m2.m3"},
         ""},
    });
}

// With colour implicit, the colour delta, lambda and f leave no symbol, while d still leaves its
// bare name. Written out, c is followed by the leg position, and L(...) stands ahead of the gamma
// matrices.
TEST_F(Render, ColourSymbols)
{
    // Odd indices are spinor and even ones colour, leg by leg.
    auto uuh = [] { return terms({spinor("U", {1, 2}), spinor("u", {3, 4}), scalar("h")}); };
    auto uuG = [] { return terms({spinor("U", {1, 2}), spinor("u", {3, 4}), vector("G", {5, 6})}); };
    auto GGG = [] { return terms({vector("G", {1, 2}), vector("G", {3, 4}), vector("G", {5, 6})}); };
    // delta(1, 3) closes the spinor line without a symbol; delta(2, 4) joins the colours of legs 1
    // and 2 and gives c1.c2 when colours are written.
    auto yukawa = [] { return terms({sp(A_DELTA, {1, 3}), sp(A_DELTA, {2, 4})}); };
    auto qqh = [] { return terms({scalar("Q", {1}), scalar("q", {2}), scalar("h")}); };
    // Meant for uuG: the gamma runs from 1 to 3 with vector index 5, and lambda takes the colour
    // indices 2, 4 and 6 of the three legs.
    auto qqg = [] { return terms({sp(A_GAMMA, {1, 3, 5}), sp("lambda", {2, 4, 6})}); };
    auto f = [] { return terms({sp("f_SU3", {2, 4, 6})}); };
    auto d = [] { return terms({sp("d_SU3", {2, 4, 6})}); };
    // Colour in the second slot: the gen index is not a colour index.
    auto lqh = [] { return terms({scalar("LQ", {1, 2}), scalar("lq", {3, 4}), scalar("h")}); };
    // The same list as yukawa, but on lqh the pair (1, 3) holds gen indices. It must give nothing,
    // which leaves c1.c2 from (2, 4) alone.
    auto lq_deltas = [] { return terms({sp(A_DELTA, {1, 3}), sp(A_DELTA, {2, 4})}); };
    check({
        {"quark Yukawa, colour implicit", uuh, yukawa, 0, {}, ""},
        {"quark Yukawa, colours written", uuh, yukawa, 1, {"c1.c2"}, ""},
        {"squark pair, colour implicit", qqh, [] { return terms({sp(A_DELTA, {1, 2})}); }, 0, {},
         ""},
        {"squark pair, colours written", qqh, [] { return terms({sp(A_DELTA, {1, 2})}); }, 1,
         {"c1.c2"}, ""},
        {"quark-gluon, colour implicit", uuG, qqg, 0, {"G(m3)"}, ""},
        {"quark-gluon, colours written", uuG, qqg, 1, {"L(c1,c2,c3)", "G(m3)"}, ""},
        {"f implicit", GGG, f, 0, {}, ""},
        {"f written", GGG, f, 1, {"F(c1,c2,c3)"}, ""},
        {"d implicit", GGG, d, 0, {"d_SU3"}, ""},
        {"d written", GGG, d, 1, {"D(c1,c2,c3)"}, ""},
        {"colour after another group index", lqh, lq_deltas, 1, {"c1.c2"}, ""},
    });
}

// col_ind returns the 1-based position of the leg whose colour index is given, and 0 for an index
// of another kind or on no leg.
TEST_F(Render, ColourIndexOfLeg)
{
    // Colour sits in the second slot of the first three legs, as 2, 4 and 6. Indices 1, 3 and 5
    // are spinor, gen and vector ones, h has none, and 7 belongs to no leg.
    Term p = terms({spinor("U", {1, 2}), scalar("LQ", {3, 4}), vector("G", {5, 6}), scalar("h")});
    const struct { int index, leg; } cases[] = {
        {1, 0}, {2, 1}, {3, 0}, {4, 2}, {5, 0}, {6, 3}, {7, 0},
    };
    for (auto [index, leg] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(col_ind(p, index), leg);
    }
}

// In mk_gamma and mk_cnvl a kind of 0, 1 or 2 selects m, p or M and is followed by the leg;
// negative kinds of mk_gamma select gamma5 and the projectors. mk_cnvl sorts its two sides, so
// (1,1) with (0,2) gives m2.p1, whereas mk_color keeps the order given: 3, 1, 2 stays F(c3,c1,c2).
TEST_F(Render, SymbolTexts)
{
    const struct { Term sym; const char* want; } cases[] = {
        {mk_gamma(-1, 0), "G5"},
        {mk_gamma(-2, 0), "(1+G5)"},
        {mk_gamma(-3, 0), "(1-G5)"},
        {mk_gamma(0, 1), "G(m1)"},
        {mk_gamma(1, 2), "G(p2)"},
        {mk_gamma(2, 3), "G(M3)"},
        // m before p before M; equal letters by leg.
        {mk_cnvl(1, 1, 0, 2), "m2.p1"},
        {mk_cnvl(0, 2, 0, 1), "m1.m2"},
        {mk_cnvl(1, 3, 1, 1), "p1.p3"},
        {mk_cnvl(2, 1, 1, 2), "p2.M1"},
        {mk_cnvl(2, 2, 0, 1), "m1.M2"},
        {mk_cnvl(2, 2, 2, 1), "M1.M2"},
        {mk_color('L', 1, 2, 3), "L(c1,c2,c3)"},
        {mk_color('F', 3, 1, 2), "F(c3,c1,c2)"},
    };
    for (auto [sym, want] : cases) {
        EXPECT_TRUE(is_atom(sym));
        EXPECT_STREQ(AtomValue(sym), want);
    }
}

// ---- dot products in fermion vertices ----------------------------------------------

// E e A with 1/3 (m3.p1 - 2 G(m3)).
Term dot_and_gamma(Term cf, Term f1, Term f2)
{
    // In the first monomial mom(1, 3) is the dot product m3.p1 and delta(1, 2) the identity on the
    // fermion line; the second is a single gamma from 1 to 2. A cf of 0 means that f1 and f2 carry
    // the whole coefficient.
    return vertex(terms({spinor("E", {1}), spinor("e", {2}), vector("A", {3})}), cf,
                  terms({mono_f(f1, terms({mom(1, 3), sp(A_DELTA, {1, 2})})),
                         mono_f(f2, terms({sp(A_GAMMA, {1, 2, 3})}))}));
}

// The anticommutator equals twice the dot product. The missing 1/2 is not part of the symbol, so
// tests that expect this text also check where the half went.
const char* const kAnti31 = "(G(m3)*G(p1)+G(p1)*G(m3))";

TEST_F(Render, DotProductBecomesAnticommutator)
{
    // m3.p1 = (G(m3)G(p1) + G(p1)G(m3))/2: the common denominator doubles,
    // the gamma-only monomial is doubled to compensate.
    Term v = dot_and_gamma(frac(1, 3), NewInteger(1), NewInteger(-2));
    std::string out;
    EXPECT_TRUE(reduce(v, &out));
    EXPECT_EQ(out, "");
    // 1/3 times the 1/2 of the anticommutator.
    EXPECT_EQ(text(CompoundArg2(v)), "1/6");
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 1))), "1");
    EXPECT_EQ(symbols(nth_mono(v, 1)), Names{kAnti31});
    // Doubled from -2 so that the product is unchanged: 1/6 * -4 = 1/3 * -2 = -2/3.
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 2))), "-4");
    EXPECT_EQ(symbols(nth_mono(v, 2)), Names{"G(m3)"});
}

TEST_F(Render, TwoDotProductsFourfold)
{
    // 2 (m3.p1 m4.p2 + 3 m3.m4 + G(m3) G(m4)) on E e A Z: D = 2, the
    // common factor 2/4 reduces to 1/2; factors 1, 3*2, 1*4.
    Term p = terms({spinor("E", {1}), spinor("e", {2}), vector("A", {3}), vector("Z", {4})});
    Term v = vertex(p, frac(2, 1),
                    terms({mono(1, terms({mom(1, 3), mom(2, 4), sp(A_DELTA, {1, 2})})),
                           mono(3, terms({sp(A_DELTA, {1, 2}), sp(A_DELTA, {3, 4})})),
                           mono(1, terms({sp(A_GAMMA, {1, 5, 3}), sp(A_GAMMA, {5, 2, 4})}))}));
    std::string out;
    EXPECT_TRUE(reduce(v, &out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(text(CompoundArg2(v)), "1/2");
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 1))), "1");
    EXPECT_EQ(symbols(nth_mono(v, 1)), (Names{kAnti31, "(G(m4)*G(p2)+G(p2)*G(m4))"}));
    // 3 * 2, as this monomial uses up one of the two halvings. Check: 1/2 * 6 * (2 m3.m4) = 6
    // m3.m4, the same as 2 * 3 m3.m4 before.
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 2))), "6");
    EXPECT_EQ(symbols(nth_mono(v, 2)), Names{"(G(m3)*G(m4)+G(m4)*G(m3))"});
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 3))), "4");
    EXPECT_EQ(symbols(nth_mono(v, 3)), (Names{"G(m3)", "G(m4)"}));
}

TEST_F(Render, DotProductsKept)
{
    {
        SCOPED_TRACE("option RemDotWithFerm=0");
        // A global switch. The checks below are non-fatal, so the line that sets it back to 1 is
        // reached even when one of them fails.
        opRemDotWithFerm = 0;
        Term v = dot_and_gamma(frac(1, 3), NewInteger(1), NewInteger(-2));
        std::string out;
        EXPECT_TRUE(reduce(v, &out));
        EXPECT_EQ(text(CompoundArg2(v)), "1/3");
        EXPECT_EQ(symbols(nth_mono(v, 1)), Names{"m3.p1"});
        EXPECT_EQ(text(a2m_factor(nth_mono(v, 2))), "-2");
        opRemDotWithFerm = 1;
    }
    {
        SCOPED_TRACE("no fermions");
        Term p = terms({vector("A", {1}), vector("Z", {2}), vector("Z", {3})});
        // Both monomials consist of dot products alone, yet with no fermion line to absorb gamma
        // matrices they stay as they are and 1/2 is not halved.
        Term v = vertex(p, frac(1, 2),
                        terms({mono(1, terms({mom(1, 3), sp(A_DELTA, {1, 2})})),
                               mono(-1, terms({mom(2, 1), sp(A_DELTA, {2, 3})}))}));
        std::string out;
        EXPECT_TRUE(reduce(v, &out));
        EXPECT_EQ(text(CompoundArg2(v)), "1/2");
        EXPECT_EQ(symbols(nth_mono(v, 1)), (Names{"m3.p1", "m1.m2"}));
        EXPECT_EQ(symbols(nth_mono(v, 2)), (Names{"m1.p2", "m2.m3"}));
        EXPECT_EQ(text(a2m_factor(nth_mono(v, 2))), "-1");
    }
}

TEST_F(Render, DotProductWithFactorsInMonomials)
{
    // Common factor not taken out: the halving goes into each fraction.
    Term v = dot_and_gamma(0, frac(1, 3), frac(-2, 3));
    std::string out;
    EXPECT_TRUE(reduce(v, &out));
    EXPECT_EQ(CompoundArg2(v), 0);
    // 1/3 * 1/2. The other monomial stays at -2/3: with no shared factor halved, there is nothing
    // to compensate.
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 1))), "1/6");
    EXPECT_EQ(text(a2m_factor(nth_mono(v, 2))), "-2/3");
}

TEST_F(Render, ParameterMarkerJoinsParameters)
{
    // The marker stands among the structures on input. Reduction must take it out of there and add
    // it to the parameters with power 1, leaving the delta to render as usual.
    Term v = vertex(terms({scalar("h"), vector("A", {1}), vector("Z", {2})}), frac(1, 1),
                    terms({mono(1, terms({MakeCompound2(OPR_PARAMETER, A("dx"), 0),
                                          sp(A_DELTA, {1, 2})}))}));
    std::string out;
    EXPECT_TRUE(reduce(v, &out));
    EXPECT_EQ(symbols(nth_mono(v, 1)), Names{"m2.m3"});
    EXPECT_EQ(text(a2m_params(nth_mono(v, 1))), "[dx**1]");
}

// ---- refusals ------------------------------------------------------------------------

TEST_F(Render, FermionCountRefused)
{
    // Counts of 3, 1 and 4 are refused; the vertices that render elsewhere in these tests have
    // none or two.
    const struct { std::function<Term()> particles; const char* printed; } cases[] = {
        {[] { return terms({spinor("E", {1}), spinor("e", {2}), spinor("u", {3, 4})}); },
         "Error in vertex (E, e, u): 3 fermions omitted in CompHEP output\n"},
        {[] { return terms({spinor("e", {1}), scalar("h"), scalar("h")}); },
         "Error in vertex (e, h, h): 1 fermions omitted in CompHEP output\n"},
        {[] {
             return terms({spinor("E", {1}), spinor("e", {2}), spinor("U", {3, 4}),
                           spinor("u", {5, 6})});
         },
         "Error in vertex (E, e, U, u): 4 fermions omitted in CompHEP output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        // The same delta serves all three vertices, because the refusal depends on the number of
        // fermions and not on the structures.
        Term v = vertex(c.particles(), frac(1, 1), terms({mono(1, terms({sp(A_DELTA, {1, 2})}))}));
        std::string out;
        EXPECT_FALSE(reduce(v, &out));
        EXPECT_EQ(out, c.printed);
        // Left as it was.
        EXPECT_EQ(text(a2m_structs(nth_mono(v, 1))), text(terms({sp(A_DELTA, {1, 2})})));
    }
}

// The expected symbols show what a refused monomial keeps: a bad momentum or delta is dropped and
// the rest rendered, a bad epsilon slot stays blank, and a broken fermion line leaves nothing.
// Messages are matched exactly, including the space after "structure." that appears when no gamma
// pieces remain.
TEST_F(Render, StructureErrors)
{
    auto hhA = [] { return terms({scalar("h"), scalar("h"), vector("A", {1})}); };
    auto eeA = [] { return terms({spinor("E", {1}), spinor("e", {2}), vector("A", {3})}); };
    auto AZh = [] { return terms({vector("A", {1}), vector("Z", {2}), scalar("h")}); };
    // Index 1 is a vector index, 2 and 3 are colour ones, so delta(1, 2) mixes kinds, and delta(3,
    // 4) has an index that no leg owns.
    auto AQq = [] { return terms({vector("A", {1}), scalar("Q", {2}), scalar("q", {3})}); };
    check({
        {"momentum matching nothing", hhA, [] { return terms({mom(1, 2), mom(2, 1)}); }, 0,
         {"m3.p2"}, "Internal error in vertex (h, h, A): (milf)\n"},
        {"delta of a Lorentz and a colour index", AQq,
         [] { return terms({sp(A_DELTA, {1, 2}), sp(A_DELTA, {2, 3})}); }, 0, {},
         "Internal error in vertex (A, Q, q): (dilf)\n"},
        {"colour delta to a non-colour index", AQq,
         [] { return terms({sp(A_DELTA, {2, 3}), sp(A_DELTA, {3, 4})}); }, 1, {"c2.c3"},
         "Internal error in vertex (A, Q, q): (dilfcc)\n"},
        {"epsilon index matching nothing", AZh,
         [] { return terms({mom(3, 3), sp(A_EPS_V, {1, 2, 3, 4})}); }, 0, {"eps(m1,m2,p3,)"},
         "Internal error in vertex (A, Z, h): (eilf)\n"},
        {"gamma index matching nothing", eeA, [] { return terms({sp(A_GAMMA, {1, 2, 4})}); }, 0,
         {},
         "Internal error in vertex (E, e, A): (gilf)\n"
         "Error in vertex (E, e, A): bad spinor structure. \n"},
        {"gamma matrices without fermions", hhA,
         [] { return terms({mom(1, 1), sp(A_GAMMA5, {2, 3})}); }, 0, {},
         "Error in vertex (h, h, A): gamma-matrices in the vertex without fermions\n"},
        {"no pieces left", eeA, [] { return terms({mom(1, 3)}); }, 0, {},
         "Error in vertex (E, e, A): bad spinor structure. \n"},
        {"no piece continues the line", eeA, [] { return terms({sp(A_GAMMA, {4, 2, 3})}); }, 0,
         {}, "Error in vertex (E, e, A): bad spinor structure.\n"},
        {"line stops short", eeA,
         [] { return terms({sp(A_GAMMA, {1, 4, 3}), sp(A_GAMMA5, {5, 2})}); }, 0, {},
         "Error in vertex (E, e, A): bad spinor structure.\n"},
        {"pieces left when the line is closed", eeA,
         [] { return terms({sp(A_GAMMA, {1, 2, 3}), sp(A_GAMMA5, {4, 5})}); }, 0, {},
         "Error in vertex (E, e, A): a trace gamma^a^a^mu.\n"},
    });
}

// A Lorentz part without the broken monomial's structure would be a wrong
// vertex: the vertex is refused, the other monomials still render.
TEST_F(Render, BrokenMonomialRefusesTheVertex)
{
    // The first gamma starts at index 4, so nothing continues the line from E's index 1; the
    // second runs properly from 1 to 2.
    Term v = vertex(terms({spinor("E", {1}), spinor("e", {2}), vector("A", {3})}), frac(1, 1),
                    terms({mono(1, terms({sp(A_GAMMA, {4, 2, 3})})),
                           mono(1, terms({sp(A_GAMMA, {1, 2, 3})}))}));
    std::string out;
    EXPECT_FALSE(reduce(v, &out));
    EXPECT_EQ(out, "Error in vertex (E, e, A): bad spinor structure.\n");
    // The failed monomial stays in the list with its structures emptied, so the sound one is still
    // the second.
    EXPECT_EQ(symbols(nth_mono(v, 1)), Names{});
    EXPECT_EQ(symbols(nth_mono(v, 2)), Names{"G(m3)"});
}

}  // namespace
