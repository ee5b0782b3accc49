// The form CheckBRST gives a varied vertex: what vanishes by the SU(3)
// algebra, by the unitarity or orthogonality of a declared matrix, on
// summing identical particles or by momentum conservation goes; anything
// else stays. Each vanishing sum is an identity worked out by hand (with
// T^a = lambda^a/2 and f_SU3 = -i f^abc, so [T^a, T^b] = -f_SU3^abc T^c
// and f_SU3 f_SU3 = -f f), beside a twin with one sign or factor wrong.
#include "checks/checks.h"

#include <gtest/gtest.h>

#include "../support/program.h"
#include "../support/statements.h"

#include <complex>
#include <string>

#include "alg2/alg2.h"
#include "driver/driver.h"

namespace {

using cplx = std::complex<double>;

// ---- the check's form of a vertex ----------------------------------------------------

class BrstForm : public FreshProgram {
protected:
    void SetUp() override
    {
        FreshProgram::SetUp();
        std::string out = run_statements(
            "parameter y = 0.5. special moment:(vector). let deriv^mu = -i*moment^mu. "
            "group color:SU(3). repres color:(c3/c3b, c8). "
            "special lambda:(color c3, color c3b, color c8), f_SU3:(color c8, color c8, color c8), "
            "d_SU3:(color c8, color c8, color c8), eps:(color c3b, color c3b, color c3b). "
            "scalar q:(color c3), r:(color c3), s3:(color c3), X/X:(color c8), Y/Y:(color c8), "
            "Z/Z:(color c8), W/W:(color c8), h1/h1, h2/h2, h3/h3. "
            "vector B/B:(bvector), G/G:(gluon, color c8). "
            "parameter Vr11 = 1, Vr12 = 0, Vr13 = 0, Vr21 = 0, Vr22 = 1, Vr23 = 0, Vr31 = 0, Vr32 = 0, "
            "Vr33 = 1, Vi11 = 0, Vi12 = 0, Vi13 = 0, Vi21 = 0, Vi22 = 0, Vi23 = 0, Vi31 = 0, Vi32 = 0, "
            "Vi33 = 0. HermMatrix(Vr__, Vi__, 3). "
            "parameter O11 = 1, O12 = 0, O21 = 0, O22 = 1. OrthMatrix(O__, 2). "
            "parameter SW = 0.47, CW = sqrt(1-SW**2). angle sin=SW, cos=CW.");
        EXPECT_EQ(out, "");
        run_statements("SetDefIndex(color c3).");
    }

    // The monomials left of the term's vertices in the check's form.
    static int left_of(const std::string& term)
    {
        lagr_hash = nullptr;
        EXPECT_EQ(run_statements("lterm " + term + "."), "");
        int n = 0;
        for (int b = 0; lagr_hash && b < lagr_hash_size; ++b)
            for (Term l = lagr_hash[b]; l; l = ListTail(l)) {
                Term v = CopyTerm(ListFirst(l));
                brst_reduce_vertex(v);
                n += ListLength(a2_monomials(v));
                FreeAtomic(v);
            }
        return n;
    }
};

TEST_F(BrstForm, WhatVanishesGoesAndNothingElse)
{
    const std::string row1 = "(Vr11**2 + Vi11**2 + Vr12**2 + Vi12**2 + Vr13**2 + Vi13**2)";
    const struct {
        std::string vanishing, twin;  // the twin has one sign or factor wrong
    } cases[] = {
        // [T^a, T^b] + F^abc T^c = 0.
        {"Q*(lambda^a*lambda^b - lambda^b*lambda^a + f_SU3^a^b^c*lambda^c)*q*X^a*Y^b",
         "Q*(lambda^a*lambda^b - lambda^b*lambda^a - f_SU3^a^b^c*lambda^c)*q*X^a*Y^b"},
        // {T^a, T^b} = delta^ab/3 + d^abc T^c.
        {"Q*(lambda^a*lambda^b + lambda^b*lambda^a - d_SU3^a^b^c*lambda^c)*q*X^a*Y^b - Q*q*X^a*Y^a/3",
         "Q*(lambda^a*lambda^b + lambda^b*lambda^a - d_SU3^a^b^c*lambda^c)*q*X^a*Y^b - Q*q*X^a*Y^a/6"},
        // T^a T^a = 4/3, tr(T^a T^b) = delta^ab/2.
        {"Q*lambda^a*lambda^a*q*h1 - 4/3*Q*q*h1", "Q*lambda^a*lambda^a*q*h1 - 3/4*Q*q*h1"},
        {"lambda^i^j^a*lambda^j^i^b*X^a*Y^b - X^a*Y^a/2", "lambda^i^j^a*lambda^j^i^b*X^a*Y^b - X^a*Y^a"},
        // F^acd F^bcd = -f^acd f^bcd = -3 delta^ab.
        {"f_SU3^a^c^d*f_SU3^b^c^d*X^a*Y^b + 3*X^a*Y^a", "f_SU3^a^c^d*f_SU3^b^c^d*X^a*Y^b - 3*X^a*Y^a"},
        // Jacobi, in F as in f.
        {"(f_SU3^a^b^e*f_SU3^c^d^e + f_SU3^a^c^e*f_SU3^d^b^e + f_SU3^a^d^e*f_SU3^b^c^e)*X^a*Y^b*Z^c*W^d",
         "(f_SU3^a^b^e*f_SU3^c^d^e - f_SU3^a^c^e*f_SU3^d^b^e + f_SU3^a^d^e*f_SU3^b^c^e)*X^a*Y^b*Z^c*W^d"},
        // Antisymmetric colour on identical fields: F^abc G^b.G^c, eps q q.
        {"f_SU3^a^b^c*X^a*G^mu^b*G^mu^c", "d_SU3^a^b^c*X^a*G^mu^b*G^mu^c"},
        {"eps^i^j^k*q^i*q^j*r^k", "eps^i^j^k*q^i*s3^j*r^k"},
        // A row of V V^+ = 1 with a third element beside it.
        {"h1*h2*(" + row1 + "*Vr21 - Vr21)", "h1*h2*((Vr11**2 + Vi11**2 + Vr12**2 + Vi12**2 + Vr13**2)*Vr21 - Vr21)"},
        // Im (V V^+)_12 = sum_k (I_1k R_2k - R_1k I_2k) = 0.
        {"h1*h2*Vr33*(Vi11*Vr21 - Vr11*Vi21 + Vi12*Vr22 - Vr12*Vi22 + Vi13*Vr23 - Vr13*Vi23)",
         "h1*h2*Vr33*(Vi11*Vr21 + Vr11*Vi21 + Vi12*Vr22 - Vr12*Vi22 + Vi13*Vr23 - Vr13*Vi23)"},
        // Re (V^+ V)_12 = sum_k (R_k1 R_k2 + I_k1 I_k2) = 0.
        {"h1*h2*h3*(Vr11*Vr12 + Vi11*Vi12 + Vr21*Vr22 + Vi21*Vi22 + Vr31*Vr32 + Vi31*Vi32)",
         "h1*h2*h3*(Vr11*Vr12 + Vi11*Vi12 + Vr21*Vr22 + Vi21*Vi22 + Vr31*Vr32)"},
        // A column of an orthogonal matrix; its determinant is no identity.
        {"h1*h2*(O11**2 + O21**2 - 1)", "h1*h2*(O11*O22 - O12*O21 - 1)"},
        // cos^2 + sin^2 = 1 over a cosine: SW^2/CW + CW = 1/CW.
        {"h1*h2*h3*(SW**2/CW + CW - 1/CW)", "h1*h2*h3*(SW**2/CW + CW + 1/CW)"},
        // d.(h1 h2 B) is a total derivative.
        {"deriv^mu*h1*h2*B^mu + h1*deriv^mu*h2*B^mu + h1*h2*deriv^mu*B^mu",
         "deriv^mu*h1*h2*B^mu + h1*deriv^mu*h2*B^mu"},
        // Colour and unitarity at once: the commutator times a row norm.
        {"Q*(lambda^a*lambda^b - lambda^b*lambda^a)*q*X^a*Y^b*" + row1 + " + Q*f_SU3^a^b^c*lambda^c*q*X^a*Y^b",
         "Q*(lambda^a*lambda^b - lambda^b*lambda^a)*q*X^a*Y^b*" + row1 + " - Q*f_SU3^a^b^c*lambda^c*q*X^a*Y^b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vanishing);
        EXPECT_EQ(left_of(c.vanishing), 0);
        EXPECT_GT(left_of(c.twin), 0) << c.twin;
    }
}

// Of a vertex only the groups that vanish go: y h1 h2 h3 has other
// parameters than the orthogonality sum beside it, and stays as it was.
TEST_F(BrstForm, OtherGroupsStayAsTheyWere)
{
    lagr_hash = nullptr;
    run_statements("lterm h1*h2*h3*(O11**2 + O21**2 - 1) + y*h1*h2*h3 + 2*y*h1*h1*h2.");
    std::string out;
    for (int b = 0; b < lagr_hash_size; ++b)
        for (Term l = lagr_hash[b]; l; l = ListTail(l)) {
            Term v = CopyTerm(ListFirst(l));
            brst_reduce_vertex(v);
            out += sWriteTermString(v) + "\n";
            FreeAtomic(v);
        }
    // 2 y h1 h1 h2 is 2 y times the two orderings of h1 h1, averaged: the
    // writers' own symmetrization gives 4 y, as for the term itself.
    EXPECT_EQ(out, "alg2([h1/(scalar _), h2/(scalar _), h3/(scalar _)], _, _, _, [mterm(1/1, [y**1], _)])\n"
                   "alg2([h1/(scalar _), h1/(scalar _), h2/(scalar _)], _, _, _, [mterm(2/1, [y**1], _)])\n");
}

}  // namespace
