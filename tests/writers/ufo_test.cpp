// The UFO package: whole runs of the example models imported with python3
// and compared with the CompHEP table (tests/writers/ufo_check.py), the
// vertices of QED and QCD against the Feynman rules worked out by hand,
// and the mapping of names that are not Python identifiers.
#include "writers/writers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

bool have_python()
{
    return std::system("python3 -c 'import cmath' >/dev/null 2>&1") == 0;
}

std::string temp_dir()
{
    char t[] = "/tmp/morvex_ufo_XXXXXX";
    char* d = mkdtemp(t);
    return d ? d : "";
}

// Runs a command, gives its standard output and sets *rc.
std::string run(const std::string& cmd, int* rc)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        *rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string morvex(const std::string& args, const std::string& dir)
{
    int rc = 0;
    std::string out = run(std::string("cd ") + dir + " && " + MORVEX_BINARY + " " + args, &rc);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

std::string example(const char* name) { return std::string(MORVEX_SOURCE_DIR) + "/examples/" + name; }

// A Python snippet run with the package's directory on the path.
std::string python(const std::string& dir, const std::string& code, int* rc)
{
    std::string file = dir + "/snippet.py";
    std::ofstream(file) << "import sys, cmath\nsys.path.insert(0, '" << dir << "')\n" << code;
    return run("python3 " + file, rc);
}

// The lines every snippet needs: parameters and couplings evaluated, and
// a finder of vertices by particle names.
const char kPrelude[] = R"PY(import model1_ufo as u
env = {'cmath': cmath, 'complex': complex}
for p in u.all_parameters:
    env[p.name] = p.value if p.nature == 'external' else eval(p.value, env)
def value(c):
    return complex(eval(c.value, env))
def vertex(*names):
    found = [v for v in u.all_vertices if tuple(p.name for p in v.particles) == names]
    assert len(found) == 1, (names, len(found))
    return found[0]
)PY";

// For each example: the package imports, its lists fit together, every
// coupling evaluates, and every vertex that the CompHEP table has as a row
// (the rows split into auxiliary fields excepted) equals i times the row.
TEST(UfoWriter, ExamplesImportAndAgreeWithTheCompHEPTable)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    // The Standard Model in Feynman gauge brings ghosts and Goldstone bosons.
    const std::pair<const char*, const char*> cases[] = {
        {"qed.mdl", ""}, {"qcd.mdl", ""}, {"sm.mdl", ""}, {"sm.mdl", "-key gauge=Feynman "}};
    for (const auto& [m, keys] : cases) {
        SCOPED_TRACE(std::string(keys) + m);
        std::string d = temp_dir();
        ASSERT_FALSE(d.empty());
        mkdir((d + "/ufo").c_str(), 0777);
        mkdir((d + "/chep").c_str(), 0777);
        std::string out = morvex(std::string(keys) + "-ufo -OutDir " + d + "/ufo " + example(m), d);
        EXPECT_NE(out.find("UFO model written to"), std::string::npos) << out;
        EXPECT_EQ(out.find("left out"), std::string::npos) << out;
        morvex(std::string(keys) + "-OutDir " + d + "/chep " + example(m), d);
        for (const char* f : {"__init__.py", "object_library.py", "function_library.py", "particles.py",
                              "parameters.py", "couplings.py", "lorentz.py", "vertices.py", "coupling_orders.py",
                              "write_param_card.py", "param_card.dat"}) {
            struct stat st;
            EXPECT_EQ(stat((d + "/ufo/model1_ufo/" + f).c_str(), &st), 0) << f;
        }
        int rc = 0;
        std::string check = run("python3 " + std::string(MORVEX_SOURCE_DIR) + "/tests/writers/ufo_check.py " + d +
                                    "/ufo/model1_ufo " + d + "/chep/lgrng1.mdl",
                                &rc);
        EXPECT_EQ(rc, 0) << check;
        // The card writer of the package writes a card that names every
        // external parameter.
        rc = 0;
        std::string card = python(d + "/ufo",
                                  "import model1_ufo.write_param_card as w\n"
                                  "import model1_ufo as u\n"
                                  "w.ParamCardWriter('" + d + "/card.dat')\n"
                                  "text = open('" + d + "/card.dat').read()\n"
                                  "for p in u.all_parameters:\n"
                                  "    if p.nature == 'external':\n"
                                  "        assert ('# ' + p.name) in text, p.name\n",
                                  &rc);
        EXPECT_EQ(rc, 0) << card;
    }
}

// Feynman rules by hand. QED: L = -EE Ebar gamma^mu e A_mu gives the UFO
// vertex i * (-EE) Gamma(3,2,1) on [E, e, A]. QCD: L = GG Qbar gamma T^a q
// G^a gives i GG Gamma(3,2,1) with colour T(3,2,1); the three-gluon term
// -1/2 (d_mu G_nu - d_nu G_mu)^a GG f^abc G^mu_b G^nu_c gives, with
// incoming momenta, GG f(1,2,3) [g12 (p1-p2)^3 + g23 (p2-p3)^1 +
// g31 (p3-p1)^2]; the four-gluon term -GG^2/4 f^abe f^cde G^a G^b G^c G^d
// gives -i GG^2 [f12e f34e (g13 g24 - g14 g23) + two permutations].
TEST(UfoWriter, QedAndQcdVerticesAreTheHandDerivedRules)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    morvex("-ufo -OutDir " + d + " " + example("qed.mdl"), d);
    int rc = 0;
    std::string out = python(d, std::string(kPrelude) + R"PY(
v = vertex('E', 'e', 'A')
assert [l.structure for l in v.lorentz] == ['Gamma(3,2,1)'], v.lorentz
assert v.color == ['1']
c = value(v.couplings[(0, 0)])
assert abs(c - (-1j * env['EE'])) < 1e-12, c
assert v.couplings[(0, 0)].order == {'QED': 1}
e = [p for p in u.all_particles if p.name == 'e'][0]
assert e.spin == 2 and e.charge == -1 and e.mass.name == 'Me' and e.antiname == 'E'
assert e.anti().name == 'E' and e.anti().charge == 1
)PY",
                             &rc);
    EXPECT_EQ(rc, 0) << out;

    std::string q = temp_dir();
    morvex("-ufo -OutDir " + q + " " + example("qcd.mdl"), q);
    out = python(q, std::string(kPrelude) + R"PY(
import random, itertools
v = vertex('U', 'u', 'G')
assert v.color == ['T(3,2,1)'] and [l.structure for l in v.lorentz] == ['Gamma(3,2,1)']
assert abs(value(v.couplings[(0, 0)]) - 1j * env['GG']) < 1e-12
assert v.couplings[(0, 0)].order == {'QCD': 1}
g = [p for p in u.all_particles if p.name == 'G'][0]
assert g.color == 8 and g.spin == 3
assert [p for p in u.all_particles if p.name == 'u'][0].color == 3
assert [p for p in u.all_particles if p.name == 'U'][0].color == -3
metric = [1, -1, -1, -1]
random.seed(3)
mom = [None] + [[random.uniform(-1, 1) for _ in range(4)] for _ in range(4)]
def lorentz(structure, ix):
    e = {'P': lambda mu, n: mom[n][ix[mu]],
         'Metric': lambda a, b: metric[ix[a]] if ix[a] == ix[b] else 0}
    return eval(structure, e)
def total(v, colour, ix):
    return sum(value(c) * lorentz(v.lorentz[li].structure, ix)
               for (ci, li), c in v.couplings.items() if v.color[ci] == colour)
v = vertex('G', 'G', 'G')
assert v.color == ['f(1,2,3)']
G = env['GG']
for m1, m2, m3 in itertools.product(range(4), repeat=3):
    ix = {1: m1, 2: m2, 3: m3}
    gm = lambda a, b: metric[ix[a]] if ix[a] == ix[b] else 0
    p = lambda n, a: mom[n][ix[a]]
    want = G * (gm(1, 2) * (p(1, 3) - p(2, 3)) + gm(2, 3) * (p(2, 1) - p(3, 1)) + gm(3, 1) * (p(3, 2) - p(1, 2)))
    got = total(v, 'f(1,2,3)', ix)
    assert abs(got - want) < 1e-12, (ix, got, want)
v = vertex('G', 'G', 'G', 'G')
assert sorted(v.color) == ['f(1,2,-1)*f(3,4,-1)', 'f(1,3,-1)*f(2,4,-1)', 'f(1,4,-1)*f(2,3,-1)'], v.color
for m in itertools.product(range(4), repeat=4):
    ix = {1: m[0], 2: m[1], 3: m[2], 4: m[3]}
    gm = lambda a, b: metric[ix[a]] if ix[a] == ix[b] else 0
    for (a, b, c, d) in ((1, 2, 3, 4), (1, 3, 2, 4), (1, 4, 2, 3)):
        colour = 'f(%d,%d,-1)*f(%d,%d,-1)' % (a, b, c, d)
        want = -1j * G ** 2 * (gm(a, c) * gm(b, d) - gm(a, d) * gm(b, c))
        got = total(v, colour, ix)
        assert abs(got - want) < 1e-12, (colour, ix, got, want)
)PY",
                 &rc);
    EXPECT_EQ(rc, 0) << out;
}

// Names that are not Python identifiers become identifiers by the rule of
// the writer; two model names that map to one are told apart and warned
// about; the package still imports and keeps the model's names as names.
TEST(UfoWriter, NamesThatAreNotIdentifiersAreMapped)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    std::ofstream(d + "/m.mdl") << "model Names/1.\n"
                                   "parameter EE = 0.3, 'x.y' = 2, x__dot__y = 3, lambda = 'x.y'*EE.\n"
                                   "special gamma:(spinor, cspinor, vector).\n"
                                   "spinor e:(electron, mass Me = 0.0005).\n"
                                   "vector 'W+'/'W-':(wboson, mass MW = 80).\n"
                                   "vector A/A:(photon).\n"
                                   "lterm -lambda*E*gamma*A*e + x__dot__y*'W+'*'W-'*A*A.\n";
    std::string out = morvex("-ufo -OutDir " + d + " m.mdl", d);
    EXPECT_NE(out.find("Warning: UFO output: parameter name"), std::string::npos) << out;
    std::ifstream pf(d + "/model1_ufo/particles.py");
    std::stringstream ps;
    ps << pf.rdbuf();
    EXPECT_NE(ps.str().find("W__plus__ = Particle("), std::string::npos) << ps.str();
    EXPECT_NE(ps.str().find("name='W+'"), std::string::npos);
    int rc = 0;
    std::string py = python(d, std::string(kPrelude) + R"PY(
names = dict((p.name, p) for p in u.all_parameters)
assert 'x__dot__y' in names and 'x__dot__y_2' in names and '_lambda' in names, sorted(names)
assert abs(env['_lambda'] - 0.6) < 1e-12
v = vertex('E', 'e', 'A')
assert abs(value(v.couplings[(0, 0)]) - (-1j * env['_lambda'])) < 1e-12
v = vertex('A', 'A', 'W+', 'W-')
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
}

// PDG codes come from a particle property pdg where the model gives one
// (the antiparticle gets the negative code), else they are generated above
// 9000000. The param_card.dat beside the package reads back: each line of
// a block gives the code and the value of one external parameter.
TEST(UfoWriter, PdgCodesAndTheParamCard)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    std::ofstream(d + "/m.mdl") << "model Codes/1.\n"
                                   "parameter EE = 0.3, yk = 0.25.\n"
                                   "special gamma:(spinor, cspinor, vector).\n"
                                   "spinor e:(electron, mass Me = 0.0005).\n"
                                   "vector A/A:(photon).\n"
                                   "scalar h/h:(higgs, mass Mh = 125, width wh = 0.004).\n"
                                   "prtcproperty pdg:(e=11, A=22).\n"
                                   "lterm -EE*E*gamma*A*e - yk*E*e*h.\n";
    morvex("-ufo -OutDir " + d + " m.mdl", d);
    int rc = 0;
    std::string py = python(d, std::string(kPrelude) + R"PY(
code = dict((p.name, p.pdg_code) for p in u.all_particles)
assert code['e'] == 11 and code['E'] == -11 and code['A'] == 22, code
assert code['h'] > 9000000, code
card = {}
block = None
for line in open(')PY" + d + R"PY(/model1_ufo/param_card.dat'):
    w = line.split('#')[0].split()
    if not w:
        continue
    if w[0] == 'BLOCK':
        block = w[1]
    elif w[0] == 'DECAY':
        card[('DECAY', int(w[1]))] = float(w[2])
    else:
        card[(block, int(w[0]))] = float(w[1])
ext = [p for p in u.all_parameters if p.nature == 'external']
assert len(card) == len(ext), (card, [p.name for p in ext])
for p in ext:
    assert abs(card[(p.lhablock, p.lhacode[0])] - p.value) < 1e-12 * (1 + abs(p.value)), p.name
mass = dict((p.name, p.lhacode[0]) for p in ext if p.lhablock == 'MASS')
assert mass['Me'] == 11 and mass['Mh'] == code['h'], mass
assert [p.lhacode[0] for p in ext if p.lhablock == 'DECAY'] == [code['h']]
v = vertex('E', 'e', 'h')
assert [l.structure for l in v.lorentz] == ['Identity(2,1)']
assert abs(value(v.couplings[(0, 0)]) - (-1j * 0.25)) < 1e-12
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
}

// Coupling orders: QCD counts the powers of the strong coupling, a
// parameter with the property ufo_order counts toward the order it names,
// and QED is what the named orders leave of (particles - 2).
TEST(UfoWriter, CouplingOrders)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    std::ofstream(d + "/m.mdl") << "model Orders/1.\n"
                                   "parameter EE = 0.3, gnp = 0.1.\n"
                                   "special gamma:(spinor, cspinor, vector).\n"
                                   "spinor e:(electron, mass Me = 0.0005).\n"
                                   "vector A/A:(photon).\n"
                                   "scalar h/h:(higgs, mass Mh = 125).\n"
                                   "SetProperty(gnp, ufo_order, NP).\n"
                                   "lterm -EE*E*gamma*A*e - gnp*E*e*h - gnp*EE*h*h*A*A.\n";
    morvex("-ufo -OutDir " + d + " m.mdl", d);
    int rc = 0;
    std::string py = python(d, std::string(kPrelude) + R"PY(
def order(*names):
    v = vertex(*names)
    assert len(v.couplings) == 1
    return list(v.couplings.values())[0].order
assert order('E', 'e', 'A') == {'QED': 1}
assert order('E', 'e', 'h') == {'NP': 1}, order('E', 'e', 'h')
assert order('A', 'A', 'h', 'h') == {'NP': 1, 'QED': 1}, order('A', 'A', 'h', 'h')
assert sorted(o.name for o in u.all_orders) == ['NP', 'QCD', 'QED']
# -gnp EE h h A A: 2 * 2 ways to attach the fields, times i.
v = vertex('A', 'A', 'h', 'h')
assert [l.structure for l in v.lorentz] == ['Metric(1,2)']
assert abs(value(list(v.couplings.values())[0]) - (-4j * 0.3 * 0.1)) < 1e-12
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
}

}  // namespace
