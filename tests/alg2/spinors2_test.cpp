#include "alg2/alg2.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"

// Sign conventions of the expected results: P+ = (1+g5)/2, P- = (1-g5)/2,
// g5 g = -g g5, P+ g = g P-. Charge conjugation: for anticommuting a, b,
// a^T C G b = b^T C G' a with G' = C^-1 G^T C, so 1' = 1, g' = -g,
// g5' = g5, P' = P, (g1 g2)' = g2 g1, (g P+)' = -g P-.
// Row spinors (first index lorentz(0,1)): antiparticles E, N, and the
// conjugate fields e.c, x.c of particles; column spinors: e, x, n, and E.c.

namespace {

Term A(const char* name) { return NewAtom(name, 0); }

struct Idx {
    const char* p;                 // the field
    std::vector<const char*> idx;  // its index labels, by name
};

class Spinors : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        std::string out = run_statements(
            "group color:SU(3). repres color:(c3/c3b, c8). "
            "special f:(color c8, color c8, color c8). special dsym:(color c8, color c8, color c8). "
            "spinor e:electron, x:exotic, n:(neutrino, left), l:(lepton, right), M/M:majorana, "
            "sg/sg:(gluino, color c8). vector A/A:photon.");
        ASSERT_EQ(out, "");
    }

    std::map<std::string, Term> labels;
    std::map<Term, std::string> names;
    Term particles = 0;  // the particle entries, in order
    Term structs = 0;
    int fields = 0;

    // A new monomial; the label names stay.
    void reset()
    {
        FreeAtomic(particles);
        FreeAtomic(structs);
        particles = structs = 0;
        fields = 0;
    }

    Term L(const std::string& n)
    {
        auto it = labels.find(n);
        if (it != labels.end())
            return it->second;
        Term l = NewLabel();
        labels[n] = l;
        names[l] = n;
        return l;
    }

    Term label_list(const std::vector<const char*>& idx)
    {
        Term l = 0;
        for (const char* i : idx)
            l = AppendLast(l, L(i));
        return l;
    }

    // The entry /(P, fk) goes into the particle list when listed, its
    // structure KIND(fk, [indices]) into the structure list.
    void field(Term kind, const Idx& f, bool listed = true)
    {
        Term lab = L("f" + std::to_string(++fields));
        if (listed)
            particles = AppendLast(particles, MakeCompound2(OPR_DIV, A(f.p), lab));
        structs = AppendLast(structs, MakeCompound2(kind, lab, label_list(f.idx)));
    }
    void spinor(const Idx& f) { field(OPR_SPINOR, f); }
    void vector(const Idx& f) { field(OPR_VECTOR, f, false); }
    void scalar(const Idx& f) { field(OPR_SCALAR, f, false); }
    void special(Term name, const std::vector<const char*>& idx)
    {
        structs = AppendLast(structs, MakeCompound2(OPR_SPECIAL, name, label_list(idx)));
    }
    void gamma(const char* a, const char* b, const char* mu) { special(A_GAMMA, {a, b, mu}); }
    void moment(const char* mu) { special(A_MOMENT, {mu}); }

    // Two fermions joined by a chain: "g:mu" a gamma, "g5", "P+", "P-",
    // "delta"; the chain's inner labels c1, c2, ...
    void pair(const char* p1, const char* p2, const std::vector<std::string>& chain)
    {
        spinor({p1, {"a"}});
        std::string row = "a";
        for (std::size_t i = 0; i < chain.size(); ++i) {
            std::string col = i + 1 == chain.size() ? "b" : "c" + std::to_string(i + 1);
            const std::string& e = chain[i];
            if (e.rfind("g:", 0) == 0)
                special(A_GAMMA, {row.c_str(), col.c_str(), e.c_str() + 2});
            else
                special(e == "g5" ? A_GAMMA5 : e == "P+" ? A_GAMMAP : e == "P-" ? A_GAMMAM : A_DELTA,
                        {row.c_str(), col.c_str()});
            row = col;
        }
        spinor({p2, {chain.empty() ? "a" : "b"}});
    }

    std::string label_name(Term l, std::map<Term, std::string>& fresh)
    {
        auto it = names.find(l);
        if (it != names.end())
            return it->second;
        auto f = fresh.find(l);
        if (f != fresh.end())
            return f->second;
        std::string n = "#" + std::to_string(fresh.size() + 1);
        fresh[l] = n;
        return n;
    }

    std::string show_particles() const
    {
        std::string s;
        for (Term l = particles; l; l = ListTail(l))
            s += std::string(s.empty() ? "" : " ") + AtomValue(CompoundArg1(ListFirst(l)));
        return s;
    }

    // "spinor(f1)[a] gamma[a,#1,mu] ..."; labels the result made are named
    // #1, #2, ... by first appearance.
    std::string show_structs()
    {
        std::map<Term, std::string> fresh;
        std::string s;
        for (Term l = structs; l; l = ListTail(l)) {
            Term t = ListFirst(l);
            s += s.empty() ? "" : " ";
            if (CompoundName(t) == OPR_SPECIAL)
                s += AtomValue(CompoundArg1(t));
            else
                s += std::string(AtomValue(CompoundName(t))) + "(" + label_name(CompoundArg1(t), fresh) + ")";
            s += "[";
            for (Term i = CompoundArg2(t); i; i = ListTail(i))
                s += label_name(ListFirst(i), fresh) + (ListTail(i) ? "," : "");
            s += "]";
        }
        return s;
    }

    int updown(std::string* out)
    {
        testing::internal::CaptureStdout();
        int r = alg2_updown(particles, &structs);
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return r;
    }

    int refine(std::string* out)
    {
        testing::internal::CaptureStdout();
        int r = alg2_refine_spinor(particles, &structs);
        std::fflush(stdout);
        *out = testing::internal::GetCapturedStdout();
        return r;
    }
};

// ---- two-component fields ----------------------------------------------------------

TEST_F(Spinors, UpDownBecomeFourComponentFields)
{
    // The left two-component field becomes a row spinor: its parent when
    // that is an antiparticle (E.u -> E), else the parent's conjugate
    // (e.u -> e.c); the right one a column spinor: e.u -> e, E.u -> E.c.
    // chi eta (.u.u) carries P-, chibar etabar (.d.d) P+; sigma-bar^mu
    // between .d and .u is gamma^mu P-, sigma^t sigma-bar^v between two .u
    // is gamma^t gamma^v P-.
    const struct {
        const char* name;
        std::vector<Idx> fields;
        std::vector<std::vector<const char*>> joint;  // a special "sigma" with these labels
        const char* particles;
        const char* structs;
    } cases[] = {
        {"uu contracted", {{"E.u", {"x"}}, {"e.u", {"x"}}}, {}, "E e",
         "spinor(f1)[#1] spinor(f2)[#2] (1-gamma5)/2[#1,#2]"},
        {"uu contracted, e first", {{"e.u", {"x"}}, {"E.u", {"x"}}}, {}, "e.c E.c",
         "spinor(f1)[#1] spinor(f2)[#2] (1-gamma5)/2[#1,#2]"},
        {"dd contracted", {{"E.d", {"x"}}, {"e.d", {"x"}}}, {}, "E e",
         "spinor(f1)[#1] spinor(f2)[#2] (1+gamma5)/2[#1,#2]"},
        {"Majorana pair", {{"M.u", {"x"}}, {"M.u", {"x"}}}, {}, "M.c M",
         "spinor(f1)[#1] spinor(f2)[#2] (1-gamma5)/2[#1,#2]"},
        {"colour index kept", {{"sg.u", {"x", "i"}}, {"sg.u", {"x", "j"}}}, {}, "sg.c sg",
         "spinor(f1)[#1,i] spinor(f2)[#2,j] (1-gamma5)/2[#1,#2]"},
        {"sigma-bar d u", {{"E.d", {"p"}}, {"e.u", {"q"}}}, {{"p", "q", "mu"}}, "E e",
         "spinor(f1)[#1] spinor(f2)[#2] gamma[#1,#3,mu] (1-gamma5)/2[#3,#2]"},
        {"sigma sigma-bar u u", {{"E.u", {"p"}}, {"e.u", {"q"}}}, {{"p", "q", "mu", "nu"}}, "E e",
         "spinor(f1)[#1] spinor(f2)[#2] gamma[#1,#3,mu] gamma[#3,#4,nu] (1-gamma5)/2[#4,#2]"},
        {"no two-component field", {{"E", {"x"}}, {"e", {"x"}}}, {}, "E e",
         "spinor(f1)[x] spinor(f2)[x]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        spinor(c.fields[0]);
        for (const auto& j : c.joint)
            special(A("sigma"), j);
        spinor(c.fields[1]);
        std::string out;
        EXPECT_EQ(updown(&out), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(show_particles(), c.particles);
        EXPECT_EQ(show_structs(), c.structs);
    }
}

TEST_F(Spinors, UpDownRejectsWrongCombinations)
{
    const struct {
        const char* name;
        std::vector<Idx> fields;
        std::vector<std::vector<const char*>> joint;
        const char* out;
    } cases[] = {
        {"single .u", {{"e.u", {"x"}}, {"E", {"x"}}}, {},
         "Error:  1 2-component fermions in vertex (e.u, E)\n"},
        {"three", {{"E.u", {"x"}}, {"e.u", {"x"}}, {"e.d", {"y"}}}, {},
         "Error:  3 2-component fermions in vertex (E.u, e.u, e.d)\n"},
        {".u with .d contracted", {{"E.u", {"x"}}, {"e.d", {"x"}}}, {},
         "Error: wrong combination of 2-component spinors in vertex (E.u, e.d)\n"},
        {"sigma-bar between u and d", {{"E.u", {"p"}}, {"e.d", {"q"}}}, {{"p", "q", "mu"}},
         "Error: wrong combination of 2-component spinors in vertex (E.u, e.d)\n"},
        {"two sigmas between d and u", {{"E.d", {"p"}}, {"e.u", {"q"}}}, {{"p", "q", "mu", "nu"}},
         "Error: wrong combination of 2-component spinors in vertex (E.d, e.u)\n"},
        {"nothing joins them", {{"E.u", {"p"}}, {"e.u", {"q"}}}, {}, "Internal error (a2s19)\n"},
        {"special in the other direction", {{"E.d", {"p"}}, {"e.u", {"q"}}}, {{"q", "p", "mu"}},
         "Internal error (a2s19)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        spinor(c.fields[0]);
        for (const auto& j : c.joint)
            special(A("sigma"), j);
        for (std::size_t k = 1; k < c.fields.size(); ++k)
            spinor(c.fields[k]);
        std::string before = show_particles() + " | " + show_structs();
        std::string out;
        EXPECT_EQ(updown(&out), 0);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(show_particles() + " | " + show_structs(), before);
    }
}

TEST_F(Spinors, UpDownWithoutFieldStructure)
{
    spinor({"E.u", {"x"}});
    particles = AppendLast(particles, MakeCompound2(OPR_DIV, A("e.u"), L("lost")));
    std::string out;
    EXPECT_EQ(updown(&out), 0);
    EXPECT_EQ(out, "Internal error (a2s18)\n");
}

// ---- order of the fermions -----------------------------------------------------------

TEST_F(Spinors, FourFermionsByName)
{
    // Exchanges of neighbours: u d e n -> d u e n -> d e u n -> d e n u,
    // three exchanges (a 4-cycle, odd); e d u n -> d e u n -> d e n u, two.
    const struct {
        std::vector<const char*> in;
        const char* out;
        int sign;
    } cases[] = {
        {{"u", "d", "e", "n"}, "d e n u", -1},
        {{"e", "d", "u", "n"}, "d e n u", 1},
        {{"n", "e", "d", "u"}, "d e n u", -1},
        {{"d", "e", "n", "u"}, "d e n u", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        reset();
        spinor({c.in[0], {"a"}});
        gamma("a", "b", "mu");
        spinor({c.in[1], {"b"}});
        spinor({c.in[2], {"c"}});
        gamma("c", "d", "mu");
        spinor({c.in[3], {"d"}});
        std::string before = show_structs();
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(show_particles(), c.out);
        EXPECT_EQ(show_structs(), before);  // four fermions: only the order
    }
}

TEST_F(Spinors, TwoFermionsRowSpinorFirst)
{
    // psi psibar = -psibar psi for the anticommuting fields.
    const struct {
        const char* p1;
        const char* p2;
        const char* out;
        int sign;
        const char* msg;
    } cases[] = {
        {"E", "e", "E e", 1, ""},
        {"e", "E", "E e", -1, ""},
        {"x", "e.c", "e.c x", -1, ""},
        {"e", "x", "e x", 0, "Internal error (a2s01)\n"},
        {"E", "N", "E N", 0, "Internal error (a2s01)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p1) + " " + c.p2);
        reset();
        pair(c.p1, c.p2, {});
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, c.msg);
        EXPECT_EQ(show_particles(), c.out);
    }
}

TEST_F(Spinors, AnomalousFermionNumber)
{
    for (int n : {1, 3}) {
        reset();
        const char* names[] = {"E", "e", "N"};
        for (int k = 0; k < n; ++k)
            spinor({names[k], {"a"}});
        std::string out;
        EXPECT_EQ(refine(&out), 0);
        EXPECT_EQ(out, n == 1 ? "Error: vertex with anomalous fermion number:(E)\n"
                              : "Error: vertex with anomalous fermion number:(E, e, N)\n");
    }
}

TEST_F(Spinors, OffSrefineOnlyOrders)
{
    off_srefine = 1;
    pair("e", "E", {"g5", "g:mu", "P-"});
    std::string before = show_structs();
    std::string out;
    EXPECT_EQ(refine(&out), -1);
    EXPECT_EQ(show_particles(), "E e");
    EXPECT_EQ(show_structs(), before);
}

TEST_F(Spinors, BrokenChain)
{
    spinor({"E", {"a"}});
    gamma("a", "c", "mu");
    spinor({"e", {"b"}});
    std::string out;
    EXPECT_EQ(refine(&out), 0);
    EXPECT_EQ(out.rfind("Internal error (a2s05) (E, e) [", 0), 0u) << out;
    // The gamma is back in the list, which the caller frees.
    EXPECT_EQ(show_structs(), "spinor(f1)[a] spinor(f2)[b] gamma[a,c,mu]");
}

// ---- chirality and projectors ------------------------------------------------------

TEST_F(Spinors, ChiralitySelection)
{
    // n and N are left-handed, l right-handed, e not chiral.
    // psibar_L G psi_L = psibar P+ G P- psi: needs an odd number of
    // gammas (P+ g P- = g P-, P+ P- = 0); psibar_L G psi_R needs an even one.
    const struct {
        const char* p1;
        const char* p2;
        std::vector<std::string> chain;
        int sign;
    } cases[] = {
        {"N", "n", {"g:mu"}, 1},
        {"N", "n", {}, 0},
        {"N", "n", {"g:mu", "g:nu"}, 0},
        {"N", "l", {}, 1},
        {"N", "l", {"g:mu"}, 0},
        {"N", "l", {"g:mu", "g:nu"}, 1},
        {"E", "n", {}, 1},
        {"E", "n", {"g:mu"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p1) + " " + c.p2 + " " + std::to_string(c.chain.size()));
        reset();
        pair(c.p1, c.p2, c.chain);
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, "");
    }
}

TEST_F(Spinors, ProjectorsCombined)
{
    // Between non-chiral fermions. The first g5 or projector moves right
    // past the gammas (P+ g = g P-, g5 g = -g g5) to the next one, then
    // g5 g5 = 1, P P = P, P+ P- = 0, g5 P+- = +-P+-, P+- g5 = +-P+-; the
    // one left goes to the end.
    const struct {
        std::vector<std::string> chain;
        int sign;
        const char* chain_out;
    } cases[] = {
        {{"P-", "g:mu", "P-"}, 0, ""},                 // P- g P- = g P+ P- = 0
        {{"g5", "g:mu"}, -1, "gamma[a,#1,mu] gamma5[#1,b]"},
        {{"P+", "g:mu", "P-"}, 1, "gamma[a,#1,mu] (1-gamma5)/2[#1,b]"},  // g P- P-
        {{"g5", "g:mu", "g5"}, -1, "gamma[a,b,mu]"},   // -g g5 g5
        {{"P+", "g:mu", "g5"}, -1, "gamma[a,#1,mu] (1-gamma5)/2[#1,b]"},  // g P- g5 = -g P-
        {{"g5", "P+"}, 1, "(1+gamma5)/2[a,b]"},
        {{"g5", "P-"}, -1, "(1-gamma5)/2[a,b]"},
        {{"P-", "g5"}, -1, "(1-gamma5)/2[a,b]"},
        {{"g5", "g5"}, 1, ""},                          // 1: the fields joined
        {{"P+", "g:mu"}, 1, "gamma[a,#1,mu] (1-gamma5)/2[#1,b]"},
        {{"P-", "g:mu", "g:nu"}, 1, "gamma[a,#1,mu] gamma[#1,#2,nu] (1-gamma5)/2[#2,b]"},
        {{"g5", "g:mu", "g:nu", "g:rho"}, -1,
         "gamma[a,#1,mu] gamma[#1,#2,nu] gamma[#2,#3,rho] gamma5[#3,b]"},
        {{"delta", "g:mu", "delta"}, 1, "gamma[a,b,mu]"},  // spinor deltas drop out
        {{"g:mu", "P+", "g:nu", "P-", "g:rho"}, 1,
         "gamma[a,#1,mu] gamma[#1,#2,nu] gamma[#2,#3,rho] (1+gamma5)/2[#3,b]"},  // g P- g P- g
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain_out);
        reset();
        pair("E", "e", c.chain);
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, "");
        if (c.sign == 0)
            continue;
        std::string head = std::string("spinor(f1)[a] spinor(f2)[") + (*c.chain_out ? "b]" : "a]");
        EXPECT_EQ(show_structs(), head + (*c.chain_out ? " " : "") + c.chain_out);
    }
}

TEST_F(Spinors, ReduceGamma5AbsorbsIntoChiralFermion)
{
    // N stands for psibar_L = psibar P+, n for psi_L = P- psi; n.c = n^T C
    // = n^T C P- is a right-handed row spinor.
    //   Nbar g g5 n:  P+ g g5 = g P- g5 = -g P-           -> -1, g
    //   N g P+ n:     g P- P+ = 0
    //   N g P- n:     g P- P- = g P-                      -> 1, g
    //   E g5 n:       g5 P- = -P-                         -> -1, joined
    //   E g5 g n:     g5 g P- = g5 P+ g = P+ g            -> 1, g
    //   n.c g5 x:     P- g5 = -P-                         -> -1, joined
    //   E g5 e:       nothing chiral: g5 stays             -> 1
    opReduceG5 = 1;
    const struct {
        const char* p1;
        const char* p2;
        std::vector<std::string> chain;
        int sign;
        const char* chain_out;
    } cases[] = {
        {"N", "n", {"g:mu", "g5"}, -1, "gamma[a,b,mu]"},
        {"N", "n", {"g:mu", "P+"}, 0, ""},
        {"N", "n", {"g:mu", "P-"}, 1, "gamma[a,b,mu]"},
        {"E", "n", {"g5"}, -1, ""},
        {"E", "n", {"g5", "g:mu"}, 1, "gamma[a,b,mu]"},
        {"n.c", "x", {"g5"}, -1, ""},
        {"E", "e", {"g5"}, 1, "gamma5[a,b]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p1) + " " + c.p2 + " " + c.chain_out);
        reset();
        pair(c.p1, c.p2, c.chain);
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, "");
        if (c.sign == 0)
            continue;
        std::string head = std::string("spinor(f1)[a] spinor(f2)[") + (*c.chain_out ? "b]" : "a]");
        EXPECT_EQ(show_structs(), head + (*c.chain_out ? " " : "") + c.chain_out);
        EXPECT_EQ(show_particles(), std::string(c.p1) + " " + c.p2);
    }
}

// ---- charge-conjugate fields ---------------------------------------------------------

TEST_F(Spinors, ConjugateFieldTransposed)
{
    // x.c G e = x^T C G e = e^T C G' x: the pair becomes e.c x, the chain
    // runs from e's index b back to x's index a. Only when the conjugate's
    // parent ("x") comes after the other name ("e"); e.c G x stays.
    const struct {
        const char* p1;
        const char* p2;
        std::vector<std::string> chain;
        int sign;
        const char* particles;
        const char* structs;
    } cases[] = {
        {"x.c", "e", {}, 1, "e.c x", "spinor(f1)[a] spinor(f2)[a]"},
        {"x.c", "e", {"g:mu"}, -1, "e.c x", "spinor(f1)[a] spinor(f2)[b] gamma[b,a,mu]"},
        {"x.c", "e", {"g5"}, 1, "e.c x", "spinor(f1)[a] spinor(f2)[b] gamma5[b,a]"},
        {"x.c", "e", {"P-"}, 1, "e.c x", "spinor(f1)[a] spinor(f2)[b] (1-gamma5)/2[b,a]"},
        {"x.c", "e", {"g:mu", "g:nu"}, 1, "e.c x",
         "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,nu] gamma[#1,a,mu]"},
        {"x.c", "e", {"g:mu", "g5"}, 1, "e.c x",
         "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,mu] gamma5[#1,a]"},
        {"x.c", "e", {"g:mu", "P-"}, -1, "e.c x",  // (g P-)' = P- (-g) = -g P+
         "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,mu] (1+gamma5)/2[#1,a]"},
        {"x.c", "e", {"g:mu", "g:nu", "g:rho"}, -1, "e.c x",
         "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,rho] gamma[#1,#2,nu] gamma[#2,a,mu]"},
        {"x.c", "e", {"g:mu", "g:nu", "P+"}, 1, "e.c x",  // P+ g2 g1 = g2 g1 P+
         "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,nu] gamma[#1,#2,mu] (1+gamma5)/2[#2,a]"},
        // g5 g -> -g g5 first, then transposed with +1.
        {"x.c", "e", {"g5", "g:mu"}, -1, "e.c x",
         "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,mu] gamma5[#1,a]"},
        // Column spinor first: -1 for the exchange, then as above.
        {"e", "x.c", {}, -1, "e.c x", "spinor(f1)[a] spinor(f2)[a]"},
        {"e.c", "x", {"g:mu"}, 1, "e.c x", "spinor(f1)[a] spinor(f2)[b] gamma[a,b,mu]"},
        // E G X.c = psibar_E G C psibar_X^T = psibar_X G' C psibar_E^T.
        {"E", "X.c", {"g:mu"}, -1, "X E.c", "spinor(f1)[a] spinor(f2)[b] gamma[b,a,mu]"},
        {"X", "E.c", {"g:mu"}, 1, "X E.c", "spinor(f1)[a] spinor(f2)[b] gamma[a,b,mu]"},
        // Two conjugates: both become their parents.
        {"x.c", "E.c", {"g:mu"}, -1, "E x", "spinor(f1)[a] spinor(f2)[b] gamma[b,a,mu]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p1) + " " + c.p2 + " " + c.structs);
        reset();
        pair(c.p1, c.p2, c.chain);
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, "");
        EXPECT_EQ(show_particles(), c.particles);
        EXPECT_EQ(show_structs(), c.structs);
    }
}

TEST_F(Spinors, ConjugateFieldChepSign)
{
    // With the CompHEP convention the sign is negated instead of taking the
    // chain's factor; the chain is transposed all the same.
    ch_sign = 1;
    pair("x.c", "e", {"g:mu", "g:nu"});
    std::string out;
    EXPECT_EQ(refine(&out), -1);
    EXPECT_EQ(show_particles(), "e.c x");
    EXPECT_EQ(show_structs(), "spinor(f1)[a] spinor(f2)[b] gamma[b,#1,nu] gamma[#1,a,mu]");
}

TEST_F(Spinors, ConjugateFieldChainTooLong)
{
    pair("x.c", "e", {"g:mu", "g:nu", "g:rho", "g5"});
    std::string out;
    EXPECT_EQ(refine(&out), 1);
    EXPECT_EQ(out.rfind("Internal error (a2s10), gamma matrices in cc vertex:[", 0), 0u) << out;
    EXPECT_EQ(show_particles(), "x.c e");
    EXPECT_EQ(show_structs(),
              "spinor(f1)[a] spinor(f2)[b] gamma[a,#1,mu] gamma[#1,#2,nu] gamma[#2,#3,rho] gamma5[#3,b]");
}

// ---- bilinears of one field ----------------------------------------------------------

TEST_F(Spinors, IdenticalFieldsFactorTwoOrZero)
{
    // M.c G M = M^T C G M = M^T C G' M, so the vertex is G + S G' with S
    // the sign of exchanging the fields elsewhere (antisymmetric colour
    // structure, a momentum moving from one field to the other in a
    // two-field vertex): 2 G when S G' = G, 0 when S G' = -G.
    const struct {
        const char* name;
        const char* decl;  // fields and structures, see below
        int sign;
    } cases[] = {
        {"mass term", "", 2},
        {"vector current", "g", 0},
        {"axial current", "g5", 2},
        {"projector", "P-", 2},
        {"kinetic term, p on M", "pM", 2},
        {"kinetic term, p on M.c", "pMc", 2},
        {"vector current times a momentum of a scalar", "pS", 0},
        {"gluino gluon (f antisymmetric)", "colour f g", 2},
        {"gluino f without gamma", "colour f", 0},
        {"gluino d with gamma", "colour dsym g", 0},
        {"gluino d without gamma", "colour dsym", 2},
        {"g1 g1 (equal Lorentz labels)", "gg same", 2},
        {"g mu g nu g mu", "ggg same", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        std::string d = c.decl;
        bool colour = d.rfind("colour", 0) == 0;
        const char* p = colour ? "sg" : "M";
        std::string pc = std::string(p) + ".c";
        if (d == "pMc")
            moment("mu");
        spinor({pc.c_str(), colour ? std::vector<const char*>{"a", "i"} : std::vector<const char*>{"a"}});
        if (d == "" || d == "colour f" || d == "colour dsym") {
            special(A_DELTA, {"a", "b"});
        } else if (d == "g5" || d == "P-") {
            special(d == "g5" ? A_GAMMA5 : A_GAMMAM, {"a", "b"});
        } else if (d == "gg same") {
            gamma("a", "c", "mu");
            gamma("c", "b", "mu");
        } else if (d == "ggg same") {
            gamma("a", "c", "mu");
            gamma("c", "e", "nu");
            gamma("e", "b", "mu");
        } else {
            gamma("a", "b", "mu");
        }
        if (d == "pM")
            moment("mu");
        spinor({p, colour ? std::vector<const char*>{"b", "j"} : std::vector<const char*>{"b"}});
        if (colour)
            special(A(d.find("dsym") != std::string::npos ? "dsym" : "f"), {"i", "j", "k"});
        if (d == "pS") {
            moment("mu");
            scalar({"H", {}});
        }
        if (d == "g" || d == "colour f g" || d == "colour dsym g")
            vector({"A", {"mu"}});
        if (d == "ggg same")
            vector({"A", {"nu"}});
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, "");
    }
}

TEST_F(Spinors, IdenticalFieldsChainsRewritten)
{
    // M.c g P- M: g P- = g/2 - g g5/2; the g part vanishes (g' = -g), the
    // g g5 part doubles: -g g5, factor -1 (no 2: the 1/2 is used up).
    // M.c g^mu g^nu M: G + G' = g^mu g^nu + g^nu g^mu = 2 g^{mu nu}: the two
    // gammas go, nu becomes mu, and the fields join.
    const struct {
        std::vector<std::string> chain;
        bool two_vectors;
        int sign;
        const char* structs;
    } cases[] = {
        {{"g:mu", "P-"}, false, -1, "spinor(f1)[a] spinor(f2)[b] vector(f3)[mu] gamma[a,#1,mu] gamma5[#1,b]"},
        {{"g:mu", "P+"}, false, 1, "spinor(f1)[a] spinor(f2)[b] vector(f3)[mu] gamma[a,#1,mu] gamma5[#1,b]"},
        {{"g:mu", "g:nu"}, true, 2, "spinor(f1)[a] spinor(f2)[a] vector(f3)[mu] vector(f4)[mu]"},
        {{"g:mu", "g:nu", "g5"}, true, 2,
         "spinor(f1)[a] spinor(f2)[b] vector(f3)[mu] vector(f4)[mu] gamma5[a,b]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structs);
        reset();
        pair("M.c", "M", c.chain);
        vector({"A", {"mu"}});
        if (c.two_vectors)
            vector({"A", {"nu"}});
        std::string out;
        EXPECT_EQ(refine(&out), c.sign);
        EXPECT_EQ(out, "");
        EXPECT_EQ(show_particles(), "M.c M");
        EXPECT_EQ(show_structs(), c.structs);
    }
}

TEST_F(Spinors, IdenticalFieldsNotReducible)
{
    // The antisymmetric part of g^mu g^nu, or a momentum on one of the
    // fields in a vertex of more fields (G(p2) + S G'(p1) with p1 != -p2),
    // needs more than one monomial: reported, the monomial dropped.
    {
        // sg.c g^mu g^nu sg f(i, j, k): the colour structure is odd.
        spinor({"sg.c", {"a", "i"}});
        gamma("a", "c", "mu");
        gamma("c", "b", "nu");
        spinor({"sg", {"b", "j"}});
        special(A("f"), {"i", "j", "k"});
        vector({"A", {"mu"}});
        vector({"A", {"nu"}});
        std::string out;
        EXPECT_EQ(refine(&out), 0);
        EXPECT_EQ(out.rfind("Internal error (a2s11), bilinear of identical fermions not reduced: [", 0), 0u)
            << out;
    }
    {
        // M.c g^mu (p_M)_mu M H
        reset();
        spinor({"M.c", {"a"}});
        gamma("a", "b", "mu");
        moment("mu");
        spinor({"M", {"b"}});
        scalar({"H", {}});
        std::string out;
        EXPECT_EQ(refine(&out), 0);
        EXPECT_EQ(out, "Internal error (a2s12), momentum of identical fermions in a vertex of 3 fields\n");
    }
}

TEST_F(Spinors, IdenticalFieldsChepSign)
{
    // The CompHEP convention never drops the bilinear.
    ch_sign = 1;
    pair("M.c", "M", {"g:mu"});
    std::string out;
    EXPECT_EQ(refine(&out), 2);
    EXPECT_EQ(show_structs(), "spinor(f1)[a] spinor(f2)[b] gamma[a,b,mu]");
}

TEST_F(Spinors, IdenticalDiracField)
{
    // e^T C e: the same field twice, as for a Majorana spinor.
    pair("e.c", "e", {});
    std::string out;
    EXPECT_EQ(refine(&out), 2);
    reset();
    pair("E", "E.c", {"g:mu"});
    EXPECT_EQ(refine(&out), 0);
}

// ---- inv_gamma -------------------------------------------------------------------------

TEST_F(Spinors, InvGammaReversesLorentzIndices)
{
    special(A_GAMMA, {"a", "b", "mu"});
    special(A_GAMMA5, {"b", "c"});
    special(A_GAMMA, {"c", "d", "nu"});
    special(A_GAMMA, {"d", "e", "rho"});
    inv_gamma(structs);
    EXPECT_EQ(show_structs(), "gamma[a,b,rho] gamma5[b,c] gamma[c,d,nu] gamma[d,e,mu]");
    inv_gamma(0);
}

}  // namespace
