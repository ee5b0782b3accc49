// Lagrangian terms into the table: each expected vertex is worked out by
// hand from the term (the level-2 form is described in alg2/alg2.h).
#include "writers/writers.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"
#include "../support/files.h"
#include "../support/vertices.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alg1/alg1.h"
#include "alg2/alg2.h"

namespace {

class LTerm : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("parameter g = 1, lam = 2. special moment:(vector). let deriv^mu = -i*moment^mu. "
                       "scalar phi/Phi:(charged). scalar h/h:(higgs). vector A/A:(photon, gauge).");
    }
};

TEST_F(LTerm, MonomialsBecomeVertices)
{
    const struct {
        const char* term;
        const char* vertex;
    } cases[] = {
        // (-i p_Phi)(-i p_phi) = -p_Phi.p_phi; on a two-point vertex p2 = -p1,
        // so +p1.p1; mu is the only, internal, index: 1.
        {"deriv^mu*Phi*deriv^mu*phi",
         "alg2([Phi/(scalar _), phi/(scalar _)], _, _, _, [mterm(1/1, _, [moment(1, [1]), moment(1, [1])])])"},
        // Ghosts: A.C comes before A.c; the one exchange of two Grassmann
        // fields gives -1.
        {"ghost(A)*ccghost(A)*h",
         "alg2(['A.C'/(scalar _), 'A.c'/(scalar _), h/(scalar _)], _, _, _, [mterm(-1/1, _, _)])"},
        // Sqrt2^2 = 2 goes into the factor.
        {"Sqrt2**2*h*h*h", "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(2/1, _, _)])"},
        // 1/Sqrt2 = Sqrt2/2.
        {"phi*Phi*h/Sqrt2",
         "alg2([Phi/(scalar _), h/(scalar _), phi/(scalar _)], _, _, _, [mterm(1/2, [Sqrt2**1], _)])"},
        // The factor i is the first parameter.
        {"i*g*h*h*h*h",
         "alg2([h/(scalar _), h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [i**1, g**1], _)])"},
        // The momentum belongs to the h written after it. Equal particles
        // keep the reverse of their written order, so that h is the third;
        // A's index is slot 1 and the momentum carries it.
        {"i*moment^mu*h*A^mu*h",
         "alg2([A/(vector [1]), h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [i**1], [moment(3, [1])])])"},
        // The vacuum is no particle; a parameter-only monomial has no particles.
        {"g*vev(lam)*h*h", "alg2([h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [g**1, lam**1], _)])"},
        {"g*lam", "alg2(_, _, _, _, [mterm(1/1, [g**1, lam**1], _)])"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        std::string out = run_statements(std::string("lterm ") + c.term + ".");
        EXPECT_EQ(out, "");
        EXPECT_EQ(table_text(), std::string(c.vertex) + "\n");
    }
}

TEST_F(LTerm, EqualMonomialsAddAndOppositeOnesCancel)
{
    run_statements("lterm lam*h**3. lterm lam*h*h*h/2.");
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(3/2, [lam**1], _)])\n");
    run_statements("lterm -3*lam*h**3/2. lterm g*h*h*h.");
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [g**1], _)])\n");

    // A vertex whose monomials all cancel stays in its bucket, empty,
    // until the table is reduced.
    run_statements("lterm lam*h**4. lterm -lam*h**4.");
    int empty = 0;
    for (int b = 0; b < lagr_hash_size; ++b)
        for (Term l = lagr_hash[b]; l; l = ListTail(l))
            if (ListLength(a2_particles(ListFirst(l))) == 4 && a2_monomials(ListFirst(l)) == 0)
                ++empty;
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [g**1], _)])\n");
}

TEST_F(LTerm, OneBucketGivesTheSameTable)
{
    const char* terms = "lterm g*h*phi*Phi + lam*h**4 + g*h*h*h + deriv^mu*Phi*deriv^mu*phi + lam*phi*Phi*phi*Phi.";
    run_statements(terms);
    std::string many = table_text();
    lagr_hash = nullptr;
    run_statements(std::string("option LagrHashSize=1. ") + terms);
    EXPECT_EQ(lagr_hash_size, 1);
    EXPECT_EQ(table_text(), many);
    EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 5);
}

// The monomials of one vertex's table entry as sorted lines, each
// "factor params structures".
std::string monomials_of(Term v)
{
    std::vector<std::string> lines;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        lines.push_back(sWriteTermString(a2m_factor(m)) + " " + sWriteTermString(a2m_params(m)) + " " +
                        sWriteTermString(a2m_structs(m)));
    }
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const std::string& x : lines)
        s += x + "\n";
    return s;
}

// A let expands into many monomials of one shape: each keeps its own
// factor, parameters and i, and the sign its ghosts' order gives.
TEST_F(LTerm, MonomialsOfOneShapeKeepTheirOwnFactors)
{
    // (g + lam/Sqrt2^3 - i/2)^2 A.A h h, 1/Sqrt2^3 = Sqrt2/4: g^2,
    // 2 g lam Sqrt2/4, lam^2/8, 2 g (-i/2), 2 (lam Sqrt2/4)(-i/2), -1/4;
    // the two A share mu: a delta of their slots.
    run_statements("let S^mu = g*A^mu + lam*A^mu/Sqrt2**3 - i*A^mu/2. lterm S^mu*S^mu*h*h.");
    Term l = SortedList(all_vert_list(), sort_lagr);
    ASSERT_EQ(ListLength(l), 1);
    EXPECT_EQ(sWriteTermString(a2_particles(ListFirst(l))),
              "[A/(vector [1]), A/(vector [2]), h/(scalar _), h/(scalar _)]");
    EXPECT_EQ(monomials_of(ListFirst(l)),
              "-1/1 [i**1, g**1] [special(delta, [1, 2])]\n"
              "-1/4 [i**1, Sqrt2**1, lam**1] [special(delta, [1, 2])]\n"
              "-1/4 _ [special(delta, [1, 2])]\n"
              "1/1 [g**2] [special(delta, [1, 2])]\n"
              "1/2 [Sqrt2**1, g**1, lam**1] [special(delta, [1, 2])]\n"
              "1/8 [lam**2] [special(delta, [1, 2])]\n");
    FreeAtomic(l);

    // A.c before A.C is one exchange: -(g - lam/2) A.C A.c h.
    lagr_hash = nullptr;
    run_statements("let Gh = g*ghost(A) - lam*ghost(A)/2. lterm Gh*ccghost(A)*h.");
    l = SortedList(all_vert_list(), sort_lagr);
    ASSERT_EQ(ListLength(l), 1);
    EXPECT_EQ(monomials_of(ListFirst(l)), "-1/1 [g**1] _\n1/2 [lam**1] _\n");
    FreeAtomic(l);

    // A monomial that fails reports it every time, not once per shape.
    lagr_hash = nullptr;
    EXPECT_EQ(run_statements("let M^mu = g*moment^mu + lam*moment^mu. lterm phi*Phi*M^mu*moment^mu."),
              "Error in vertex (Phi, phi):moment must be followed with a field\n"
              "Error in vertex (Phi, phi):moment must be followed with a field\n");
}

// The BRST check converts the monomials of one expression by their
// shapes (fields and structures up to label values): the vertices, their
// order and the labels taken are those of converting each in full.
TEST_F(LTerm, ConversionByShapesGivesTheFullConversion)
{
    run_statements("let S^mu = g*A^mu - lam*A^mu/Sqrt2**3 - i*A^mu/2 + 3*deriv^mu*h, "
                   "Gh = g*ghost(A) - lam*ghost(A)/2 + i*Sqrt2*ghost(A).");
    const char* terms[] = {
        "S^mu*S^mu*h*h",                     // 16 monomials, 3 shapes with 2 label orders
        "Gh*ccghost(A)*S^mu*S^mu + Gh*Gh*h",  // ghost orders; A.c A.c vanishes
        "lam*S^mu*S^nu*phi*moment^nu*Phi*moment^mu",  // a moment of no field: an error each time
        // Shapes that differ only in which slots share a label and which
        // field a moment belongs to.
        "S^mu*S^nu*deriv^mu*A^nu*h + S^mu*S^nu*A^nu*deriv^mu*h + S^mu*A^nu*deriv^nu*S^mu*h",
    };
    for (const char* t : terms) {
        SCOPED_TRACE(t);
        Term bindings = 0;
        Term ms = ExprTo11(ReadTermM((std::string(t) + ".").c_str()), &bindings);
        ASSERT_NE(ms, 0);
        // All the term's monomials, lets substituted, in one expression.
        Alg1List all;
        for (Term l = ms; l; l = ListTail(l)) {
            Term one = ExprTo12(MakeList1(ListFirst(l)), bindings);
            ChangeList(l, 0);
            all.append(ConsumeCompoundArg(one, 1));
            FreeAtomic(one);
        }
        RemoveList(ms);
        FreeAtomic(bindings);
        Term a1 = MakeCompound2(A_ALG1, all.head, 0);
        ASSERT_GE(ListLength(CompoundArg1(a1)), 16);
        std::string out[2], said[2];
        int labels[2];
        for (int keyed = 0; keyed < 2; ++keyed) {
            alg1_check_brst = keyed;
            int before = LABEL_count;
            testing::internal::CaptureStdout();
            Term v = Alg1to2(keyed ? a1 : CopyTerm(a1));
            said[keyed] = testing::internal::GetCapturedStdout();
            labels[keyed] = LABEL_count - before;
            out[keyed] = sWriteTermString(v);
            FreeAtomic(v);
        }
        alg1_check_brst = 0;
        EXPECT_EQ(out[1], out[0]);
        EXPECT_EQ(said[1], said[0]);
        EXPECT_EQ(labels[1], labels[0]);
    }
}

TEST_F(LTerm, BadMonomialsAreDroppedAndTheRunGoesOn)
{
    const struct {
        const char* term;
        const char* message;
    } cases[] = {
        {"moment^mu*phi*Phi*moment^mu", "Error in vertex (Phi, phi): moment must be followed with a field\n"},
        {"g/phi", "Error: fail to process field in 1->2 (den)\n"},
        {"A^mu", "Error: non-scalar lagrangian term\n"},
        // A derivative of the vacuum vanishes.
        {"moment^mu*vev(lam)*A^mu*h", ""},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.term);
        lagr_hash = nullptr;
        EXPECT_EQ(run_statements(std::string("lterm ") + c.term + "."), c.message);
        EXPECT_EQ(table_text(), "");
    }
    // The monomials of the term that convert are kept.
    lagr_hash = nullptr;
    run_statements("lterm g*h*h*h + g/phi.");
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [g**1], _)])\n");
}

// An error in any monomial of one expression discards all its vertices.
TEST_F(LTerm, ConversionErrorDiscardsTheWholeExpression)
{
    Term h = NewAtom("h", 0), g = NewAtom("g", 0);
    auto factor = [](Term kind, Term obj) { return MakeCompound2(kind, 0, obj); };
    Term m1 = MakeCompound(A_MTERM, 4);
    SetCompoundArg(m1, 1, NewInteger(1));
    SetCompoundArg(m1, 2, NewInteger(1));
    SetCompoundArg(m1, 3, MakeList3(factor(OPR_FIELD, h), factor(OPR_FIELD, h), factor(OPR_FIELD, h)));
    Term m2 = MakeCompound(A_MTERM, 4);
    SetCompoundArg(m2, 1, NewInteger(1));
    SetCompoundArg(m2, 2, NewInteger(1));
    SetCompoundArg(m2, 3, MakeList1(factor(OPR_PARAMETER, g)));
    SetCompoundArg(m2, 4, MakeList1(factor(OPR_FIELD, h)));
    Term a1 = MakeCompound2(A_ALG1, MakeList2(m1, m2), 0);
    testing::internal::CaptureStdout();
    Term r = Alg1to2(a1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: fail to process field in 1->2 (den)\n");
    EXPECT_EQ(r, 0);
}

// The table, sorted, each vertex summed over the orderings of its
// identical particles.
std::string symmetrized_table()
{
    Term l = SortedList(all_vert_list(), sort_lagr);
    std::string s;
    for (Term p = l; p; p = ListTail(p)) {
        alg2_symmetrize(ListFirst(p));
        s += sWriteTermString(ListFirst(p)) + "\n";
    }
    FreeAtomic(l);
    return s;
}

TEST_F(LTerm, SymmetrizationSumsOverIdenticalParticles)
{
    run_statements("lterm lam*h**3/6 + i*moment^mu*h*A^mu*h.");
    std::string s = symmetrized_table();
    // h^3/6: the 3! orderings give lam; i p3 A h h: both h carry the momentum.
    EXPECT_EQ(s,
              "alg2([A/(vector [1]), h/(scalar _), h/(scalar _)], _, _, _, "
              "[mterm(1/1, [i**1], [moment(3, [1])]), mterm(1/1, [i**1], [moment(2, [1])])])\n"
              "alg2([h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(1/1, [lam**1], _)])\n");
}

// Vertices without structures: every ordering of a run of n identical
// particles adds the same monomial, so each factor gains n!, runs
// multiplying; monomials of one vertex keep their own factors.
TEST_F(LTerm, SymmetrizedScalarFactors)
{
    run_statements("lterm lam*h**4/8 + g*h*h*phi*Phi/4 + lam*h*h*phi*Phi + lam*h*phi*phi*Phi*Phi.");
    std::string s = symmetrized_table();
    // h^4/8: 4!/8 = 3. g h h phi Phi/4: 2!/4; lam h h phi Phi: 2!.
    // lam h phi phi Phi Phi: 2! for the phi pair times 2! for Phi.
    EXPECT_EQ(s,
              "alg2([Phi/(scalar _), h/(scalar _), h/(scalar _), phi/(scalar _)], _, _, _, "
              "[mterm(1/2, [g**1], _), mterm(2/1, [lam**1], _)])\n"
              "alg2([h/(scalar _), h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, [mterm(3/1, [lam**1], _)])\n"
              "alg2([Phi/(scalar _), Phi/(scalar _), h/(scalar _), phi/(scalar _), phi/(scalar _)], _, _, _, "
              "[mterm(4/1, [lam**1], _)])\n");
}

// The writers sort with each vertex's key read once; the order must be
// the list sort's with sort_lagr and sort_lagr_fa, ties in reverse input
// order included. Vertex k carries the parameter p<k> to tell it apart.
TEST_F(LTerm, KeyedSortGivesTheListSortOrders)
{
    run_statements("vector Z/Z. spinor e/E.");
    auto vertex = [](int k, std::initializer_list<std::pair<const char*, const char*>> parts) {
        Term l = 0;
        for (auto [p, kind] : parts) {
            Term idx = std::string(kind) == "scalar" ? 0 : IntList({1});
            l = AppendLast(l, MakeCompound2(OPR_DIV, A(p), MakeCompound1(A(kind), idx)));
        }
        Term v = MakeCompound(A_ALG2, 5);
        SetCompoundArg(v, 1, l);
        SetCompoundArg(v, 5, MakeList1(Mono(1, 1, "p" + std::to_string(k))));
        return v;
    };
    auto build = [&] {
        return MakeList1(vertex(1, {{"h", "scalar"}, {"h", "scalar"}, {"h", "scalar"}}));
    };
    auto order = [](Term l) {
        std::string s;
        for (Term p = l; p; p = ListTail(p))
            s += AtomValue(CompoundArg1(ListFirst(a2m_params(ListFirst(a2_monomials(ListFirst(p))))))) + std::string(" ");
        FreeAtomic(l);
        return s;
    };
    auto list = [&] {
        Term l = build();
        // Equal names in one order, three times (ties); kinds that reorder
        // the FeynArts sort (Z before h by name, after it by kind).
        l = AppendLast(l, vertex(2, {{"Z", "vector"}, {"h", "scalar"}, {"h", "scalar"}}));
        l = AppendLast(l, vertex(3, {{"h", "scalar"}, {"Z", "vector"}, {"Z", "vector"}}));
        l = AppendLast(l, vertex(4, {{"Z", "vector"}, {"h", "scalar"}, {"h", "scalar"}}));
        l = AppendLast(l, vertex(5, {{"A.C", "scalar"}, {"A.c", "scalar"}, {"h", "scalar"}}));
        l = AppendLast(l, vertex(6, {{"E", "spinor"}, {"e", "spinor"}, {"Z", "vector"}}));
        l = AppendLast(l, vertex(7, {{"h", "scalar"}, {"h", "scalar"}}));
        l = AppendLast(l, vertex(8, {{"E", "spinor"}, {"e", "spinor"}, {"h", "scalar"}, {"h", "scalar"}}));
        l = AppendLast(l, vertex(9, {{"Z", "vector"}, {"h", "scalar"}, {"h", "scalar"}}));
        l = AppendLast(l, vertex(10, {{"A.C", "scalar"}, {"A.c", "scalar"}, {"Z", "vector"}}));
        return l;
    };
    // Up to four particles and with five (compared another way).
    for (bool five : {false, true})
        for (bool fa : {false, true}) {
            SCOPED_TRACE(fa);
            SCOPED_TRACE(five);
            auto make = [&] {
                Term l = list();
                if (five)
                    l = AppendFirst(l, vertex(11, {{"h", "scalar"}, {"h", "scalar"}, {"h", "scalar"},
                                                   {"h", "scalar"}, {"Z", "vector"}}));
                return l;
            };
            std::string keyed = order(wrt_sort_vertices(make(), fa));
            EXPECT_EQ(keyed, order(SortedList(make(), fa ? sort_lagr_fa : sort_lagr)));
            // By hand: two particles first, four last; names byte-wise (A.C <
            // A.c < E < Z < h), for FeynArts after the kinds (the ghosts
            // "grasman" < scalar < spinor < vector); ties (2, 4, 9) reversed.
            std::string want = fa ? "p7 p5 p10 p1 p3 p6 p9 p4 p2 p8 " : "p7 p10 p5 p6 p9 p4 p2 p3 p1 p8 ";
            EXPECT_EQ(keyed, five ? want + "p11 " : want);
        }
}

}  // namespace

// The rows are written while the rendering's messages are held back; a
// run that ends inside a row (a fatal store error, the error limit) still
// shows what was held.
TEST_F(LTerm, HeldMessagesAreShownWhenTheRunEndsWhileWriting)
{
    run_statements("lterm lam*h*h*h.");
    std::string path = ::testing::TempDir() + "held_messages.txt";
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(9);
        std::printf("before the rows\n");
        wrt_prepare_rows(table_vert_list(), WriterMode::CompHEP, false, [](Term) {
            std::printf("message of a row\n");
            std::exit(3);
        });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_file(path), "before the rows\nmessage of a row\n");
    std::remove(path.c_str());
}
