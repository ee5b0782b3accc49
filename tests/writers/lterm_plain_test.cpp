// Monomials of parameters and index-free bosons reach the table without
// their vertex being built: the table they leave must be the one the
// general conversion leaves. Each expected vertex is worked out by hand
// (the level-2 form is described in alg2/alg2.h).
#include "writers/writers.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "driver/driver.h"

namespace {

class PlainTerm : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("parameter g = 1, m2 = 2. special moment:(vector). let deriv^mu = -i*moment^mu. "
                       "scalar h/h, s/s.");
    }
};

// (1/2) d h d h = (1/2)(-i)^2 p1.p2 = -(1/2) p1.p2, and p2 = -p1 on two
// legs: +(1/2) p1.p1 with mu, the one internal index, numbered 1. The mass
// term has no structure and goes the short way; both meet in one vertex
// whichever comes first, in the order they came.
TEST_F(PlainTerm, PlainAndGeneralMonomialsShareAVertex)
{
    const std::string kinetic = "mterm(1/2, _, [moment(1, [1]), moment(1, [1])])";
    const std::string mass = "mterm(-1/2, [m2**1], _)";
    const std::string prt = "alg2([h/(scalar _), h/(scalar _)], _, _, _, [";
    run_statements("lterm deriv^mu*h*deriv^mu*h/2 - m2*h*h/2.");
    EXPECT_EQ(table_text(), prt + kinetic + ", " + mass + "])\n");
    lagr_hash = nullptr;
    run_statements("lterm -m2*h*h/2. lterm deriv^mu*h*deriv^mu*h/2.");
    EXPECT_EQ(table_text(), prt + mass + ", " + kinetic + "])\n");
    // The short way also finds what it adds to, and cancels it.
    run_statements("lterm m2*h*h/2.");
    EXPECT_EQ(table_text(), prt + kinetic + "])\n");
}

TEST_F(PlainTerm, CoefficientsAndOptions)
{
    // i/(g Sqrt2): i first, then Sqrt2 before g (bytewise), and
    // Sqrt2^-1 = Sqrt2/2.
    run_statements("lterm i*h*h*s/(g*Sqrt2).");
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _), s/(scalar _)], _, _, _, "
                       "[mterm(1/2, [i**1, Sqrt2**1, g** -1], _)])\n");
    // OnlyMassTerms keeps the vertices of two fields at most.
    lagr_hash = nullptr;
    run_statements("option OnlyMassTerms=1. lterm m2*s*h + g*h*h*s*s. option OnlyMassTerms=0.");
    EXPECT_EQ(table_text(), "alg2([h/(scalar _), s/(scalar _)], _, _, _, [mterm(1/1, [m2**1], _)])\n");
}

// More fields than the short way holds take the general conversion.
TEST_F(PlainTerm, ManyFieldsGoTheGeneralWay)
{
    run_statements("lterm g*h**20*s**20. lterm g*s**20*h**20.");
    Term l = all_vert_list();
    ASSERT_EQ(ListLength(l), 1);
    Term v = ListFirst(l);
    EXPECT_EQ(ListLength(a2_particles(v)), 40);
    EXPECT_EQ(sWriteTermString(a2_monomials(v)), "[mterm(2/1, [g**1], _)]");
    EXPECT_EQ(sWriteTermString(ListNth(a2_particles(v), 20)), "h/(scalar _)");
    EXPECT_EQ(sWriteTermString(ListNth(a2_particles(v), 21)), "s/(scalar _)");
    FreeAtomic(l);
}

// Parameter lists of many names, powers that cancel or add up, and i:
// what a monomial merges into and the order of the vertex's monomials.
// The names sort bytewise: a1, a10, ..., a16, a2, ..., a9.
TEST_F(PlainTerm, ParameterListsMergeByTheirEntries)
{
    std::string decl = "parameter a1 = 1";
    for (int k = 2; k <= 16; ++k)
        decl += ", a" + std::to_string(k) + " = 1";
    run_statements(decl + ".");
    auto product = [](int n, bool reversed) {
        std::string p;
        for (int k = 1; k <= n; ++k)
            p += "a" + std::to_string(reversed ? n + 1 - k : k) + "*";
        return p;
    };
    auto sorted = [](int n) {
        std::string l;
        for (int k : {1, 10, 11, 12, 13, 14, 15, 16, 2, 3, 4, 5, 6, 7, 8, 9})
            if (k <= n)
                l += std::string(l.empty() ? "" : ", ") + "a" + std::to_string(k) + "**1";
        return l;
    };
    const struct {
        std::string lterms, monomials;
    } cases[] = {
        {"lterm " + product(16, false) + "h*h. lterm " + product(16, true) + "h*h.",
         "mterm(2/1, [" + sorted(16) + "], _)"},
        {"lterm i*" + product(15, false) + "h*h. lterm i*" + product(15, true) + "h*h.",
         "mterm(2/1, [i**1, " + sorted(15) + "], _)"},
        {"lterm g*m2*h*h/g. lterm g*g*h*h. lterm 3*m2*h*h. lterm -g**2*h*h.", "mterm(4/1, [m2**1], _)"},
        {"lterm m2*h*h. lterm " + product(16, true) + "h*h. lterm m2*h*h. lterm " + product(15, false) +
             "h*h*Sqrt2*Sqrt2*Sqrt2.",
         "mterm(2/1, [m2**1], _), mterm(1/1, [" + sorted(16) + "], _), mterm(2/1, [Sqrt2**1, " + sorted(15) +
             "], _)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lterms);
        lagr_hash = nullptr;
        run_statements(c.lterms);
        EXPECT_EQ(table_text(), "alg2([h/(scalar _), h/(scalar _)], _, _, _, [" + c.monomials + "])\n");
    }
}

// Each vertex keeps the place of the statement that made it, through
// merges and the making of others after it; one cut and made again takes
// its new place.
TEST_F(PlainTerm, VerticesKeepThePlaceOfTheStatementThatMadeThem)
{
    // The statements of text, read from a file: their places are its lines.
    auto run_file = [](const std::string& text) {
        char path[] = "/tmp/morvex-places-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(path) << text;
        ASSERT_EQ(SetInputFile(path), 1);
        testing::internal::CaptureStdout();
        for (Term t; (t = ReadTerm()) != 0;)
            if (t != 1)
                ProcessTerm(t);
        testing::internal::GetCapturedStdout();
        CloseInputFile();
        std::remove(path);
    };
    auto line_of = [](const char* a, const char* b) {
        Term atoms[] = {NewAtom(a, 0), NewAtom(b, 0)};
        Term prt = alg2_plain_particles(atoms, 2);
        int line = alg2_vertex_place(prt).line;
        FreeAtomic(prt);
        return line;
    };
    const std::string first = "lterm m2*h*h.\nlterm g*s*s.\nlterm g*h*h.\nlterm g*h*s.\n";
    run_file(first);
    EXPECT_EQ(line_of("h", "h"), 1);
    EXPECT_EQ(line_of("s", "s"), 2);
    EXPECT_EQ(line_of("h", "s"), 4);
    // Cancelled, cut from the table, and made again by a later statement,
    // whether or not a place was asked for in between.
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        lagr_hash = nullptr;
        run_file(first);
        if (asked) {
            EXPECT_EQ(line_of("h", "h"), 1);
        }
        run_statements("lterm -m2*h*h - g*h*h.");
        Term all = all_vert_list();
        EXPECT_EQ(ListLength(all), 2);
        FreeAtomic(all);
        run_file("\n\nlterm m2*h*h.\n");
        EXPECT_EQ(line_of("h", "h"), 3);
        EXPECT_EQ(line_of("s", "s"), 2);
    }
}

// (h + s)^4 = h^4 + 4 h^3 s + 6 h^2 s^2 + 4 h s^3 + s^4, its like terms
// collected while it is expanded: the table holds these coefficients (the
// symmetrization comes later), and the 16 ordered monomials of four fields
// take their 64 labels all the same, so that a later expansion numbers
// its indices as it would have.
TEST_F(PlainTerm, CollectedPolynomialLeavesTheOrderedTable)
{
    int before = LABEL_count;
    run_statements("lterm (h + s)**4.");
    EXPECT_EQ(LABEL_count - before, 64);
    const std::string hs[] = {"h/(scalar _)", "s/(scalar _)"};
    std::string want;
    const int coef[] = {1, 4, 6, 4, 1};
    for (int k = 0; k <= 4; ++k) {
        std::string prt;
        for (int j = 0; j < 4; ++j)
            prt += std::string(j ? ", " : "") + hs[j < 4 - k ? 0 : 1];
        want += "alg2([" + prt + "], _, _, _, [mterm(" + std::to_string(coef[k]) + "/1, _, _)])\n";
    }
    EXPECT_EQ(table_text(), want);
    // The same sum written out as its 16 products is not collected.
    lagr_hash = nullptr;
    std::string sum;
    for (int k = 0; k < 16; ++k) {
        std::string p;
        for (int j = 3; j >= 0; --j)
            p += std::string(j < 3 ? "*" : "") + (k >> j & 1 ? "s" : "h");
        sum += (k ? " + " : "") + p;
    }
    before = LABEL_count;
    run_statements("lterm " + sum + ".");
    EXPECT_EQ(LABEL_count - before, 64);
    EXPECT_EQ(table_text(), want);
}

// A power of a let-substituted sum is expanded in order after the
// substitution (the derivative step then walks 625 monomials, which it
// once did in quadratic time): the table is the one of the power written
// out, which is collected.
TEST_F(PlainTerm, PowerOfALetSumLeavesTheTableOfThePower)
{
    run_statements("scalar c/C.");
    // The second sum puts three monomials into the vertex h h, whose
    // order the table keeps.
    for (const char* sum : {"h + 2*s - c + g*C", "g*h + m2*h - s"}) {
        SCOPED_TRACE(sum);
        lagr_hash = nullptr;
        run_statements(std::string("let S = ") + sum + ". lterm S**4.");
        std::string let_table = table_text();
        lagr_hash = nullptr;
        run_statements(std::string("lterm (") + sum + ")**4.");
        EXPECT_EQ(let_table, table_text());
    }
    EXPECT_NE(table_text().find("alg2([h/(scalar _), h/(scalar _), h/(scalar _), h/(scalar _)], _, _, _, "
                           "[mterm(1/1, [g**4], _), mterm(4/1, [g**3, m2**1], _), mterm(6/1, [g**2, m2**2], _), "
                           "mterm(4/1, [g**1, m2**3], _), mterm(1/1, [m2**4], _)])"),
              std::string::npos)
        << table_text();
}

// A monomial whose let symbols stand for sums of plain monomials goes
// into the table as it is expanded, without the list of the expansion;
// any other takes the list. The table and, when streamed, the labels are
// those of the sums written out.
// With i, divisors, Sqrt2, a complex field and two lets; the leg limit and
// the order of an infinitesimal drop some of the streamed monomials.
TEST_F(PlainTerm, StreamedLetsLeaveTheTableOfTheWrittenSums)
{
    run_statements("scalar c/C. spinor e/E. vector Z/Z. infinitesimal dg.");
    struct Case {
        const char* lets;
        const char* with_lets;
        const char* written;
        bool streams;
        int legs;
    } cases[] = {
        {"let S1 = h + 2*s/g - i*c*Sqrt2.", "m2*S1**3*h/g", "m2*(h + 2*s/g - i*c*Sqrt2)**3*h/g", true, 0},
        {"let S2 = h - s. let T2 = g*c + C/2.", "S2*T2*S2*T2", "(h - s)*(g*c + C/2)*(h - s)*(g*c + C/2)", true, 0},
        // The vertex h s takes g^2 before m2^2: the first let varies slowest.
        {"let S8 = g*h + m2*s. let T8 = m2*h + g*s.", "S8*T8", "(g*h + m2*s)*(m2*h + g*s)", true, 0},
        {"let S3 = h + g + s.", "S3**4/Sqrt2", "(h + g + s)**4/Sqrt2", true, 3},
        {"let S4 = h + dg*s.", "g*S4**3", "g*(h + dg*s)**3", true, 0},
        // A let defined by a let holds the expansion.
        {"let S5 = h + s. let T5 = S5*g + c.", "T5**2", "((h + s)*g + c)**2", true, 0},
        // Fermions and indices take the list.
        {"let S6 = g*E + h*E.", "S6*e*h", "(g*E + h*E)*e*h", false, 0},
        {"let S7^mu = g*Z^mu + h*Z^mu.", "S7^nu*S7^nu", "(g*Z^nu + h*Z^nu)*(g*Z^nu + h*Z^nu)", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.with_lets);
        run_statements(c.lets);
        opMaxiLegs = c.legs;
        lagr_hash = nullptr;
        lagr_hash_create();
        Term bindings = 0;
        Term ms = ExprTo11(ReadTermM((std::string(c.with_lets) + ".").c_str()), &bindings);
        ASSERT_NE(ms, 0);
        ASSERT_EQ(ListTail(ms), 0);
        int streamed = alg2_plain_stream_lets(ListFirst(ms), bindings, lagr_hash, lagr_hash_size);
        EXPECT_EQ(streamed >= 0, c.streams);
        if (streamed < 0)
            FreeAtomic(ListFirst(ms));
        RemoveList(ms);
        FreeAtomic(bindings);

        std::string tables[2];
        int labels[2];
        for (int k = 0; k < 2; ++k) {
            lagr_hash = nullptr;
            int before = LABEL_count;
            run_statements(std::string("lterm ") + (k ? c.written : c.with_lets) + ".");
            labels[k] = LABEL_count - before;
            tables[k] = table_text();
        }
        opMaxiLegs = 0;
        EXPECT_FALSE(tables[0].empty());
        EXPECT_EQ(tables[0], tables[1]);
        if (c.streams) {
            EXPECT_EQ(labels[0], labels[1]);
        }
    }
}

// Collected or not (every monomial shown at -vv turns the collecting
// off), a term leaves the same table and takes the same labels: with a
// conjugate added, a divisor, Sqrt2, i, a complex field, and a
// cancellation that sends the term the ordered way; for the CompHEP,
// FeynArts and LaTeX conversions alike (FeynArts orders the particles
// its own way).
TEST_F(PlainTerm, CollectingChangesNeitherTableNorLabels)
{
    run_statements("parameter v = 246. scalar c/C. vector Z/Z.");
    const char* terms[] = {
        "AddHermConj. lterm g*(c + h)**3*s + m2*(h + v)**2*(C + s)/Sqrt2.",
        "lterm -g*(h + 2*s - c)**4/24 + i*g*(c - C)*(h*s + s*h)**2.",
        "lterm (h + v)**2*(h - v)**2/(4*g).",
        "lterm (h - s)*(h + s)*(h + s)**2.",
        "lterm g*(h + s)**2*Z^mu*Z^mu + (c*h + s)**3.",
    };
    for (int mode = 0; mode < 3; ++mode)
        for (const char* t : terms) {
            SCOPED_TRACE(t);
            SCOPED_TRACE(mode);
            std::string tables[2];
            int labels[2];
            for (int verbose = 0; verbose < 2; ++verbose) {
                lagr_hash = nullptr;
                FAOutput = mode == 1;
                TexOutput = mode == 2;
                VerbMode = verbose ? 2 : 0;
                int before = LABEL_count;
                run_statements(t);
                VerbMode = 0;
                labels[verbose] = LABEL_count - before;
                tables[verbose] = table_text();
                FAOutput = TexOutput = 0;
            }
            EXPECT_FALSE(tables[0].empty());
            EXPECT_EQ(tables[0], tables[1]);
            EXPECT_EQ(labels[0], labels[1]);
        }
}

}  // namespace
