// Mixing matrices: the declarations and their messages, the orthogonality
// and unitarity relations on vertex monomials, the two-field mode, and the
// cosine powers. Every expected sum is worked out by hand from the
// identities sum_i O_ia O_ib = delta_ab (columns and rows of an orthogonal
// matrix) and sum_k conj(U_ka) U_kb = delta_ab with U = R + i I.
#include "alg2/alg2.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Mixing : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        run_statements("parameter x = 1, y = 2, q11 = 1, q12 = 0, q21 = 0, q22 = 1.");
    }
};

struct Mono {
    int factor;
    const char* params;  // "c11^2 x": names with optional powers
    bool moment = false;  // a moment(1, [1]) structure
};

Term params_of(const char* text)
{
    std::istringstream in(text);
    std::vector<std::pair<std::string, int>> ps;
    for (std::string w; in >> w;) {
        std::size_t hat = w.find('^');
        ps.push_back({w.substr(0, hat), hat == std::string::npos ? 1 : std::stoi(w.substr(hat + 1))});
    }
    std::sort(ps.begin(), ps.end());  // the names used here sort bytewise as prmcmp does
    Term l = 0;
    for (auto& [n, p] : ps) l = AppendLast(l, MakeCompound2(OPR_POW, NewAtom(n.c_str(), 0), NewInteger(p)));
    return l;
}

// A vertex with `fields` particle entries (their names do not matter to
// the reduction), the common factor out: bare Integer factors.
Term vertex(int fields, const std::vector<Mono>& ms)
{
    Term parts = 0;
    for (int k = 0; k < fields; ++k) parts = AppendLast(parts, MakeCompound2(OPR_DIV, NewAtom("h", 0), 0));
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, parts);
    SetCompoundArg(v, 2, a2_frac(1, 1));
    Term l = 0;
    for (const Mono& m : ms) {
        Term s = m.moment ? MakeList1(MakeCompound2(A_MOMENT, NewInteger(1), MakeList1(NewInteger(1)))) : 0;
        l = AppendLast(l, a2_mterm(NewInteger(m.factor), params_of(m.params), s));
    }
    SetCompoundArg(v, 5, l);
    return v;
}

// The monomials as "factor*p^n*...[p]" texts, sorted bytewise ("-1*..."
// before "1*..."), joined by " + "; "0" for none.
std::string describe(Term v)
{
    std::vector<std::string> out;
    for (Term l = a2_monomials(v); l; l = ListTail(l)) {
        Term m = ListFirst(l);
        Term f = a2m_factor(m);
        std::string s = is_integer(f) ? std::to_string(IntegerValue(f)) : sWriteTermString(f);
        for (Term p = a2m_params(m); p; p = ListTail(p)) {
            Term e = ListFirst(p);
            s += std::string("*") + AtomValue(CompoundArg1(e));
            if (IntegerValue(CompoundArg2(e)) != 1) s += "^" + std::to_string(IntegerValue(CompoundArg2(e)));
        }
        if (a2m_structs(m)) s += "[p]";
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    std::string r;
    for (auto& s : out) r += (r.empty() ? "" : " + ") + s;
    return r.empty() ? "0" : r;
}

std::string reduced(int fields, const std::vector<Mono>& ms)
{
    Term v = vertex(fields, ms);
    alg2_red_orth(v);
    std::string s = describe(v);
    FreeAtomic(v);
    return s;
}

const char* kRot3 =
    "parameter o11=1, o12=0, o13=0, o21=0, o22=1, o23=0, o31=0, o32=0, o33=1. OrthMatrix(o__, 3).";

TEST_F(Mixing, OrthogonalColumnsAndRowsReduce)
{
    run_statements(kRot3);
    const struct {
        const char* what;
        std::vector<Mono> in;
        const char* out;
    } cases[] = {
        {"column 1 has unit norm", {{5, "o11^2 x"}, {5, "o21^2 x"}, {5, "o31^2 x"}}, "5*x"},
        {"row 2 has unit norm (no column set)", {{2, "o21^2"}, {2, "o22^2"}, {2, "o23^2"}}, "2"},
        {"columns 1 and 2 are orthogonal", {{3, "o11 o12 y"}, {3, "o21 o22 y"}, {3, "o31 o32 y"}}, "0"},
        {"rows 1 and 3 are orthogonal", {{-1, "o11 o31"}, {-1, "o12 o32"}, {-1, "o13 o33"}}, "0"},
        {"one factor differs: nothing", {{1, "o11^2"}, {1, "o21^2"}, {2, "o31^2"}}, "1*o11^2 + 1*o21^2 + 2*o31^2"},
        {"one member missing: nothing", {{1, "o11^2"}, {1, "o21^2"}}, "1*o11^2 + 1*o21^2"},
        {"structures must agree", {{1, "o11^2", true}, {1, "o21^2"}, {1, "o31^2"}},
         "1*o11^2[p] + 1*o21^2 + 1*o31^2"},
        {"a unit sum merges with an equal monomial", {{1, "o11^2"}, {1, "o21^2"}, {1, "o31^2"}, {-1, ""}}, "0"},
        // Third element kept: sum_i o_i1 o_i1 o_13 = o_13.
        {"three elements, a squared pair", {{4, "o11^2 o13"}, {4, "o13 o21^2"}, {4, "o13 o31^2"}}, "4*o13"},
        {"three elements, two columns", {{1, "o11 o12 o33"}, {1, "o21 o22 o33"}, {1, "o31 o32 o33"}}, "0"},
        // (sum_i o_i1^2)^2 = 1: o11^4, 2 o11^2 o21^2, ... with their multiplicities.
        {"four elements, a diagonal square squared",
         {{1, "o11^4"}, {1, "o21^4"}, {1, "o31^4"}, {2, "o11^2 o21^2"}, {2, "o11^2 o31^2"}, {2, "o21^2 o31^2"}},
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reduced(3, c.in), c.out);
    }
}

TEST_F(Mixing, ProductsOfTwoOrthogonalSumsReduce)
{
    run_statements("parameter c11=0.8, c12=0.6, c21=-0.6, c22=0.8. OrthMatrix({{c11,c12},{c21,c22}}).");
    // (c11 c12 + c21 c22)^2 = 0: the pairing (E1 E2)(E3 E4) over columns.
    EXPECT_EQ(reduced(3, {{1, "c11^2 c12^2"}, {2, "c11 c12 c21 c22"}, {1, "c21^2 c22^2"}}), "0");
    // (c11^2 + c21^2)(c12^2 + c22^2) = 1: two different squares.
    EXPECT_EQ(reduced(3, {{3, "c11^2 c12^2"}, {3, "c11^2 c22^2"}, {3, "c12^2 c21^2"}, {3, "c21^2 c22^2"}}), "3");
    // A common ratio: every factor twice the identity's coefficient.
    EXPECT_EQ(reduced(3, {{2, "c11^4"}, {4, "c11^2 c21^2"}, {2, "c21^4"}}), "2");
}

// Two fields x1 = c11 h1 + c12 h2, x2 = c21 h1 + c22 h2 with kinetic terms
// (dx1)^2/2 + (dx2)^2/2: the mixed kinetic terms of h1, h2 cancel by
// orthogonality and the diagonal ones become plain.
TEST_F(Mixing, RotatedKineticTermsBecomeDiagonal)
{
    std::string out = run_statements(
        "parameter c11=0.8, c12=0.6, c21=-0.6, c22=0.8. OrthMatrix({{c11,c12},{c21,c22}}). "
        "special moment:(vector). let deriv^mu = -i*moment^mu. scalar h1/h1:(a1), h2/h2:(a2), h3/h3:(a3). "
        "let x1 = c11*h1 + c12*h2, x2 = c21*h1 + c22*h2. "
        "lterm deriv*x1*deriv*x1*h3/2 + deriv*x2*deriv*x2*h3/2. lterm ?.");
    // With h3 the vertices have three fields: the ordinary mode.
    // h1 h1 h3: (c11^2 + c21^2) p1.p2 = p1.p2; h1 h2 h3: (c11 c12 + c21 c22)(...) = 0.
    EXPECT_EQ(out,
              "h1   |h1   |h3   |     |-1                                                |p1.p2\n"
              "h2   |h2   |h3   |     |-1                                                |p1.p2\n");
}

TEST_F(Mixing, MassTermsKeepTheirMatrixUnlessFree)
{
    run_statements("parameter c11=0.8, c12=0.6, c21=-0.6, c22=0.8, m=1. OrthMatrix({{c11,c12},{c21,c22}}).");
    // Kinetic part reducible, mass part not: the two-field vertex is kept as it was.
    std::vector<Mono> ms = {{1, "c11^2", true}, {1, "c21^2", true}, {-1, "c11^2 m^2"}};
    EXPECT_EQ(reduced(2, ms), "-1*c11^2*m^2 + 1*c11^2[p] + 1*c21^2[p]");
    // Free of the matrix after the reduction: kept reduced.
    EXPECT_EQ(reduced(2, {{1, "c11^2", true}, {1, "c21^2", true}, {-1, "c11^2 m^2"}, {-1, "c21^2 m^2"}}),
              "-1*m^2 + 1[p]");
    // Three fields: reduced as far as it goes.
    EXPECT_EQ(reduced(3, ms), "-1*c11^2*m^2 + 1[p]");

    // The mass check's settings.
    Term label = CompoundArg1(GetAtomProperty(NewAtom("c11", 0), A_ORTH_MATR));
    orth_red_diag = label;
    EXPECT_EQ(reduced(2, ms), "-1*c11^2*m^2 + 1[p]");
    orth_red_diag = 0;
    orth_del_offdiag = label;
    // Diagonal elements become 1, monomials with c12 or c21 go.
    EXPECT_EQ(reduced(2, {{1, "c11^2", true}, {1, "c21^2", true}, {-1, "c11 c12 m^2"}, {-2, "c22^2 m^2"}}),
              "-2*m^2 + 1[p]");
    orth_del_offdiag = 0;
}

TEST_F(Mixing, UnitaryRelations)
{
    // U = R + i I, 3x3; elements r_rc and s_rc.
    std::string decl = "parameter ";
    for (char r = '1'; r <= '3'; ++r)
        for (char c = '1'; c <= '3'; ++c) decl += std::string("r") + r + c + "=0, s" + r + c + "=0, ";
    decl += "z = 0. HermMatrix(r__, s__, 3).";
    EXPECT_EQ(run_statements(decl), "");
    const struct {
        const char* what;
        std::vector<Mono> in;
        const char* out;
    } cases[] = {
        // |U_12|^2 + |U_22|^2 + |U_32|^2 = 1.
        {"column 2 has unit norm",
         {{2, "r12^2 z"}, {2, "s12^2 z"}, {2, "r22^2 z"}, {2, "s22^2 z"}, {2, "r32^2 z"}, {2, "s32^2 z"}}, "2*z"},
        // Re sum_k conj(U_k1) U_k3 = sum_k r_k1 r_k3 + s_k1 s_k3 = 0.
        {"real part of two columns",
         {{1, "r11 r13"}, {1, "s11 s13"}, {1, "r21 r23"}, {1, "s21 s23"}, {1, "r31 r33"}, {1, "s31 s33"}}, "0"},
        // Im sum_k conj(U_k1) U_k2 = sum_k r_k1 s_k2 - s_k1 r_k2 = 0.
        {"imaginary part of two columns",
         {{3, "r11 s12"}, {-3, "r12 s11"}, {3, "r21 s22"}, {-3, "r22 s21"}, {3, "r31 s32"}, {-3, "r32 s31"}}, "0"},
        // Im sum_k U_2k conj(U_3k): rows 2 and 3.
        {"imaginary part of two rows",
         {{1, "r21 s31"}, {-1, "r31 s21"}, {1, "r22 s32"}, {-1, "r32 s22"}, {1, "r23 s33"}, {-1, "r33 s23"}}, "0"},
        {"a sign wrong: nothing",
         {{1, "r11 s12"}, {1, "r12 s11"}, {1, "r21 s22"}, {-1, "r22 s21"}, {1, "r31 s32"}, {-1, "r32 s31"}},
         "-1*r22*s21 + -1*r32*s31 + 1*r11*s12 + 1*r12*s11 + 1*r21*s22 + 1*r31*s32"},
        // The same element's R and I parts: no relation.
        {"r and s of one element", {{1, "r11 s11"}}, "1*r11*s11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reduced(3, c.in), c.out);
    }
}

TEST_F(Mixing, CosinePowers)
{
    run_statements("parameter S = 0.6, C = sqrt(1-S**2).");
    const struct {
        std::vector<Mono> in;
        const char* out;
    } cases[] = {
        {{{1, "C^2 x"}}, "-1*S^2*x + 1*x"},
        {{{2, "C^3"}}, "-2*C*S^2 + 2*C"},
        // (1 - S^2)^2; S^-2 times it: S^-2 - 2 + S^2.
        {{{1, "C^4 S^-2"}}, "-2 + 1*S^-2 + 1*S^2"},
        // C^9 = C^3 (1 - S^2)^3 in a first pass, then C (1 - S^2)^4.
        {{{1, "C^9"}}, "-4*C*S^2 + -4*C*S^6 + 1*C + 1*C*S^8 + 6*C*S^4"},
        // Merged with the monomials already there: C^2 + S^2 = 1.
        {{{1, "C^2"}, {1, "S^2"}}, "1"},
        {{{1, "C"}, {1, "x"}}, "1*C + 1*x"},
    };
    for (const auto& c : cases) {
        Term v = vertex(3, c.in);
        alg2_red_cos(v);
        EXPECT_EQ(describe(v), c.out);
        FreeAtomic(v);
    }
}

TEST_F(Mixing, DeclarationMessages)
{
    const struct {
        const char* stmt;
        const char* out;
    } cases[] = {
        {"OrthMatrix(a___, 3).", "Error: OrthMatrix: parameter template must have two '_'.\n"},
        {"HermMatrix(a_, q__, 2).", "Error: HermMatrix: parameter template must have two '_'.\n"},
        {"OrthMatrix(q__, 10).", "Error: wrong dimension in OrthMatrix statement.\n"},
        {"HermMatrix(q__, q__, 1).", "Error: wrong dimension in OrthMatrix statement.\n"},
        {"OrthMatrix(w__, 2).", "Error: OrthMatrix: w11 is undefined.\n"},
        {"OrthMatrix({{x, y}, {y}}).", "Error: Illegal argument in OrthMatrix call\n"},
        {"OrthMatrix(x).", "Error: Illegal argument in OrthMatrix call\n"},
        {"OrthMatrix({{x, y}, {y, nope}}).", "Error: nope undefined in OrthMatrix call\n"},
        {"OrthMatrix({{x}}).", "Error: wrong dimension in OrthMatrix statement.\n"},
        {"HermMatrix({{x, y}, {y, x}}, {{x, 2}, {y, x}}).", "Error: 2 undefined in HermMatrix call\n"},
        {"HermMatrix({{x, y}, {y, x}}, {{x, y}}).", "Error: Illegal argument in HermMatrix call\n"},
        {"HermMatrix({{x, y}, {y, x}}, {{x, y, x}, {y, x, y}, {x, y, x}}).",
         "Error: Illegal argument in HermMatrix call\n"},
        {"OrthMatrix(a, b, c, d).", "Error: Illegal argument in OrthMatrix call\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmt);
        err_cnt = 0;  // more than the error limit in one table
        EXPECT_EQ(run_statements(c.stmt), c.out);
        EXPECT_EQ(alg2_has_matrices(), 0);
    }
    // A refused matrix leaves its elements alone; a good one marks them.
    EXPECT_EQ(GetAtomProperty(NewAtom("q11", 0), A_ORTH_MATR), 0);
    EXPECT_EQ(run_statements("OrthMatrix(q__, 2)."), "");
    EXPECT_EQ(alg2_has_matrices(), 1);
    Term p = GetAtomProperty(NewAtom("q21", 0), A_ORTH_MATR);
    ASSERT_TRUE(is_compound(p));
    EXPECT_EQ(IntegerValue(CompoundArg2(p)), 2);
    EXPECT_EQ(IntegerValue(CompoundArgN(p, 3)), 2);
    EXPECT_EQ(IntegerValue(CompoundArgN(p, 4)), 1);
    EXPECT_EQ(alg2_orth_element(CompoundArg1(p), 1, 2), NewAtom("q12", 0));
    EXPECT_EQ(alg2_orth_element(CompoundArg1(p), 3, 1), 0);
}

// The numbers of a declared matrix must be unitary (orthogonal) to 1e-6;
// otherwise one warning names it and the largest entry of |U U^+ - 1| and
// |U^+ U - 1|, worked out here by hand.
TEST_F(Mixing, DeclaredValuesThatAreNotUnitary)
{
    const struct {
        const char* stmts;
        const char* out;
    } cases[] = {
        // U = [[1, 0.001], [0, 1]]: (U U^+)_12 = 0.001, the diagonal 1 + 1e-6.
        {"parameter a11 = 1, a12 = 0.001, a21 = 0, a22 = 1, b11 = 0, b12 = 0, b21 = 0, b22 = 0. "
         "HermMatrix(a__, b__, 2).",
         "Warning: HermMatrix: the values of (a11 ... a22) + i*(b11 ... b22) are not unitary: the largest "
         "entry of |U*U^+ - 1| is 0.001.\n"},
        // [[0.6, 0.8 i], [0.8 i, 0.6]] is unitary; with 0.8000004 the
        // diagonal of U U^+ is 1 + 6.4e-7, inside the tolerance.
        {"parameter c11 = 0.6, c12 = 0, c21 = 0, c22 = 0.6, s11 = 0, s12 = 0.8, s21 = 0.8, s22 = 0. "
         "HermMatrix(c__, s__, 2).",
         ""},
        {"parameter e11 = 0.6, e12 = 0, e21 = 0, e22 = 0.6, t11 = 0, t12 = 0.8000004, t21 = 0.8000004, t22 = 0. "
         "HermMatrix(e__, t__, 2).",
         ""},
        // O O^T: row 2 has the norm 0.64 + 0.61^2 = 1.0121.
        {"parameter o11 = 0.6, o12 = 0.8, o21 = -0.8, o22 = 0.61. OrthMatrix({{o11, o12}, {o21, o22}}).",
         "Warning: OrthMatrix: the values of (o11 ... o22) are not orthogonal: the largest entry of "
         "|O*O^T - 1| is 0.0121.\n"},
        // Elements without numbers are not judged.
        {"parameter w11, w12, w21, w22. OrthMatrix(w__, 2).", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stmts);
        EXPECT_EQ(run_statements(c.stmts), c.out);
    }
}

}  // namespace
