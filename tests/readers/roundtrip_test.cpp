// The writer certified by the reader: each model's tables, in every layout
// this program writes, read back with ReadChep into an empty model and
// written again, give the same tables. Both runs are separate runs of the
// program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/files.h"

namespace {

std::vector<std::string> lines_after_header(const std::string& path, int header)
{
    std::istringstream in(read_file(path));
    std::vector<std::string> out;
    std::string line;
    for (int k = 0; std::getline(in, line); ++k)
        if (k >= header)
            out.push_back(line);
    return out;
}

std::vector<std::string> split_bars(const std::string& line)
{
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == '|') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    f.push_back(cur);
    for (std::string& s : f) {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        while (!s.empty() && s.front() == ' ')
            s.erase(s.begin());
    }
    return f;
}

// ---- a row as a polynomial ------------------------------------------------------------
// Factor times Lorentz part expanded into monomials: sorted symbols (i
// squared away, a.b with its names in order, gamma symbols kept in their
// order after the others) with rational coefficients.

struct Frac {
    long long n = 0, d = 1;
};

long long gcd_ll(long long a, long long b)
{
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a ? a : 1;
}

Frac norm(Frac f)
{
    if (f.d < 0) {
        f.n = -f.n;
        f.d = -f.d;
    }
    long long g = gcd_ll(f.n, f.d);
    return {f.n / g, f.d / g};
}

using Poly = std::map<std::vector<std::string>, Frac>;

void add_to(Poly& p, std::vector<std::string> key, Frac c)
{
    // i*i = -1
    long long is = std::count(key.begin(), key.end(), "i");
    key.erase(std::remove(key.begin(), key.end(), "i"), key.end());
    if (is % 4 >= 2)
        c.n = -c.n;
    if (is % 2)
        key.push_back("i");
    auto gamma = [](const std::string& s) { return s.rfind("G(", 0) == 0 || s.rfind("G5", 0) == 0; };
    std::vector<std::string> plain, gammas;
    for (auto& s : key)
        (gamma(s) ? gammas : plain).push_back(s);
    std::sort(plain.begin(), plain.end());
    plain.insert(plain.end(), gammas.begin(), gammas.end());
    Frac& f = p[plain];
    f = norm({f.n * c.d + c.n * f.d, f.d * c.d});
    if (f.n == 0)
        p.erase(plain);
}

Poly mult(const Poly& a, const Poly& b)
{
    Poly r;
    for (auto& [ka, ca] : a)
        for (auto& [kb, cb] : b) {
            std::vector<std::string> k = ka;
            k.insert(k.end(), kb.begin(), kb.end());
            add_to(r, k, norm({ca.n * cb.n, ca.d * cb.d}));
        }
    return r;
}

struct Parser {
    std::string s;
    std::size_t p = 0;
    bool ok = true;

    char peek() { return p < s.size() ? s[p] : '\0'; }
    std::string ident()
    {
        std::string r;
        while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_'))
            r += s[p++];
        return r;
    }
    Poly primary()
    {
        Poly r;
        if (peek() == '(') {
            ++p;
            r = expr();
            ok = ok && peek() == ')';
            ++p;
        } else if (std::isdigit(static_cast<unsigned char>(peek()))) {
            long long n = 0;
            while (std::isdigit(static_cast<unsigned char>(peek())))
                n = n * 10 + (s[p++] - '0');
            add_to(r, {}, {n, 1});
        } else {
            std::string id = ident();
            ok = ok && !id.empty();
            if (id == "G" && peek() == '(') {
                ++p;
                id = "G(" + ident() + ")";
                ok = ok && peek() == ')';
                ++p;
            }
            add_to(r, {id}, {1, 1});
        }
        if (peek() == '.') {  // a scalar product of two single symbols or sums of them
            ++p;
            Poly b = primary();
            Poly d;
            for (auto& [ka, ca] : r)
                for (auto& [kb, cb] : b) {
                    std::string x = ka.empty() ? "" : ka[0], y = kb.empty() ? "" : kb[0];
                    if (y < x)
                        std::swap(x, y);
                    add_to(d, {x + "." + y}, norm({ca.n * cb.n, ca.d * cb.d}));
                }
            r = d;
        }
        if (peek() == '^') {
            ++p;
            int n = std::atoi(s.c_str() + p);
            while (std::isdigit(static_cast<unsigned char>(peek())))
                ++p;
            Poly base = r;
            for (int k = 1; k < n; ++k)
                r = mult(r, base);
        }
        return r;
    }
    Poly factor()
    {
        if (peek() == '-') {
            ++p;
            Poly r = factor();
            for (auto& [k, c] : r)
                c.n = -c.n;
            return r;
        }
        if (peek() == '+') {
            ++p;
            return factor();
        }
        return primary();
    }
    Poly term()
    {
        Poly r = factor();
        while (peek() == '*' || peek() == '/') {
            char op = s[p++];
            Poly b = factor();
            if (op == '*') {
                r = mult(r, b);
            } else {
                // Only numbers and single symbols divide in a factor column.
                Poly inv;
                for (auto& [k, c] : b)
                    inv[k.empty() ? k : std::vector<std::string>{"1/" + k[0]}] = {c.d, c.n};
                r = mult(r, inv);
            }
        }
        return r;
    }
    Poly expr()
    {
        Poly r = term();
        while (peek() == '+' || peek() == '-') {
            char op = s[p++];
            Poly b = term();
            for (auto& [k, c] : b)
                add_to(r, k, {op == '-' ? -c.n : c.n, c.d});
        }
        return r;
    }
};

Poly row_poly(const std::string& factor, const std::string& lorentz, bool* ok)
{
    Parser a{factor}, b{lorentz};
    Poly p = mult(a.expr(), b.expr());
    *ok = a.ok && b.ok && a.p == factor.size() && b.p == lorentz.size();
    return p;
}

// ---- the two runs ----------------------------------------------------------------------

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        char t[] = "/tmp/roundtripXXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
        ASSERT_EQ(std::system(("mkdir -p " + dir_ + "/a " + dir_ + "/b").c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    // Runs the program on model in dir with the options; returns what it
    // printed.
    std::string run(const std::string& dir, const std::string& options, const std::string& model, int status = 0)
    {
        std::string cmd = "cd " + dir + " && " MORVEX_BINARY " " + options + " " + model + " > out.txt 2>&1";
        int rc = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, status) << cmd;
        return read_file(dir + "/out.txt");
    }

    std::string dir_;
};

// The read-back model declares nothing: a table carries no colour group,
// and the reader declares the standard one the rows need; the Dirac
// matrices and the projectors (SetGammaPM, on by default) need no
// declaration.
const char* const kReader = "model Back/9.\n";

// Rows whose text cannot come back the same: those of identical
// particles with more than one term. The triple-gluon vertex, say, is
// stored in the model as one monomial, f * (momentum) * (metric), and its
// row is the sum over the six permutations of the three gluons. Read
// back, the row's six terms are six stored monomials (each divided by the
// symmetry factor 3! = 6), and the writer sums each over the permutations
// again: the same vertex, but its terms come out in another order, and the
// sign put in front of the row follows the first term. Such rows must be
// equal as polynomials (factor times Lorentz part).
bool may_reorder(const std::vector<std::string>& fields)
{
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            if (!fields[a].empty() && fields[a] == fields[b])
                return true;
    return false;
}

struct Model {
    const char* path;     // under the source tree
    const char* file;
    const char* options;  // for the first run
    bool vertices = true; // the model has vertices (gauge_choice.mdl shows keys only)
    int status = 0;       // of the first run
};

// Every shipped model, the Standard Model in both gauges, and the small
// fixtures.
const Model kModels[] = {
    {"examples/qed.mdl", "qed.mdl", ""},
    {"examples/qcd.mdl", "qcd.mdl", ""},
    {"examples/sm.mdl", "sm.mdl", ""},
    {"examples/sm.mdl", "sm.mdl", "-key gauge=Feynman"},
    {"examples/gauge_choice.mdl", "gauge_choice.mdl", "", false},
    // Its last lterm is refused (terms with different indices).
    {"tests/readers/fixtures/q.mdl", "q.mdl", "", true, 1},
    {"tests/readers/fixtures/g.mdl", "g.mdl", ""},
    {"tests/readers/fixtures/qcd.mdl", "qcd.mdl", ""},
    {"tests/readers/fixtures/f.mdl", "f.mdl", ""},
    {"tests/readers/fixtures/scalars.mdl", "scalars.mdl", ""},
};

// The layouts this program writes, each read back and written again in
// the same layout: CompHEP's, CalcHEP's (the particle table's PDG column)
// and micrOMEGAs' (that table, "*" marks in the function table, model 1).
const char* const kLayouts[] = {"", "-calchep", "-mOmega"};

int model_number(const std::string& dir)
{
    for (int n = 0; n < 100; ++n)
        if (std::ifstream(dir + "/lgrng" + std::to_string(n) + ".mdl"))
            return n;
    return -1;
}

}  // namespace

TEST_F(RoundTrip, TablesComeBack)
{
    for (const Model& m : kModels)
        for (const char* layout : kLayouts) {
            SCOPED_TRACE(std::string(m.path) + " " + m.options + " " + layout);
            std::string a = dir_ + "/a", b = dir_ + "/b";
            std::system(("rm -f " + a + "/* " + b + "/*").c_str());
            ASSERT_EQ(std::system(("cp " MORVEX_SOURCE_DIR "/" + std::string(m.path) + " " + a).c_str()), 0);
            run(a, std::string(m.options) + " " + layout, m.file, m.status);
            int n = model_number(a);
            ASSERT_GE(n, 0);
            std::ofstream(b + "/back.mdl") << kReader << "ReadChep(" << n << ", '../a').\n";
            std::string out = run(b, layout, "back.mdl");
            EXPECT_EQ(out.find("rror"), std::string::npos) << out;
            int n2 = model_number(b);
            ASSERT_GE(n2, 0) << out;

            std::string num = std::to_string(n), num2 = std::to_string(n2);
            auto rows1 = lines_after_header(a + "/lgrng" + num + ".mdl", 3);
            auto rows2 = lines_after_header(b + "/lgrng" + num2 + ".mdl", 3);
            EXPECT_EQ(!rows1.empty(), m.vertices);
            ASSERT_EQ(rows1.size(), rows2.size());
            std::sort(rows1.begin(), rows1.end());
            std::sort(rows2.begin(), rows2.end());
            // Rows that differ in text are paired by their particles.
            std::map<std::string, std::vector<std::string>> odd1, odd2;
            for (std::size_t k = 0, j = 0; k < rows1.size() || j < rows2.size();) {
                if (k < rows1.size() && j < rows2.size() && rows1[k] == rows2[j]) {
                    ++k;
                    ++j;
                    continue;
                }
                bool take1 = j >= rows2.size() || (k < rows1.size() && rows1[k] < rows2[j]);
                const std::string& r = take1 ? rows1[k++] : rows2[j++];
                auto f = split_bars(r);
                std::string key = f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3];
                (take1 ? odd1 : odd2)[key].push_back(r);
            }
            for (auto& [key, list] : odd1) {
                SCOPED_TRACE(key);
                EXPECT_TRUE(may_reorder(split_bars(list[0])))
                    << "row changed:\n" << list[0] << "\n" << (odd2[key].empty() ? "" : odd2[key][0]);
                ASSERT_EQ(odd2[key].size(), list.size());
                for (std::size_t x = 0; x < list.size(); ++x) {
                    auto f1 = split_bars(list[x]), f2 = split_bars(odd2[key][x]);
                    bool ok1, ok2;
                    Poly p1 = row_poly(f1[4], f1[5], &ok1), p2 = row_poly(f2[4], f2[5], &ok2);
                    EXPECT_TRUE(ok1 && ok2) << list[x] << "\n" << odd2[key][x];
                    EXPECT_TRUE(p1.size() == p2.size() &&
                                std::equal(p1.begin(), p1.end(), p2.begin(), [](auto& x, auto& y) {
                                    return x.first == y.first && x.second.n == y.second.n &&
                                           x.second.d == y.second.d;
                                }))
                        << list[x] << "\n" << odd2[key][x];
                }
            }
            for (auto& [key, list] : odd2)
                EXPECT_TRUE(odd1.count(key)) << "row added: " << list[0];

            // The particle table comes back line for line (the PDG column
            // too); the parameter tables keep names and values (a table has
            // no way to say which comment belongs to a parameter the reader
            // declares, so the comments are not read).
            EXPECT_EQ(lines_after_header(a + "/prtcls" + num + ".mdl", 2),
                      lines_after_header(b + "/prtcls" + num2 + ".mdl", 2));
            for (const char* t : {"vars", "func"}) {
                auto v1 = lines_after_header(a + "/" + t + num + ".mdl", 3);
                auto v2 = lines_after_header(b + "/" + t + num2 + ".mdl", 3);
                ASSERT_EQ(v1.size(), v2.size()) << t;
                for (std::size_t k = 0; k < v1.size(); ++k) {
                    auto f1 = split_bars(v1[k]), f2 = split_bars(v2[k]);
                    EXPECT_EQ(f1[0] + "|" + f1[1], f2[0] + "|" + f2[1]) << t;
                }
            }
        }
}
