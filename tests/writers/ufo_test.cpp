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

#include "../support/program.h"
#include "../support/run_command.h"
#include "../support/statements.h"
#include "../support/vertices.h"
#include "driver/driver.h"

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


std::string morvex(const std::string& args, const std::string& dir, int status = 0)
{
    int rc = 0;
    std::string out = run_command(std::string("cd ") + dir + " && " + MORVEX_BINARY + " " + args, &rc);
    EXPECT_EQ(rc, status) << out;
    return out;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string example(const char* name) { return std::string(MORVEX_SOURCE_DIR) + "/examples/" + name; }

// A Python snippet run with the package's directory on the path.
std::string python(const std::string& dir, const std::string& code, int* rc)
{
    std::string file = dir + "/snippet.py";
    std::ofstream(file) << "import sys, cmath\nsys.path.insert(0, '" << dir << "')\n" << code;
    return run_command("python3 " + file, rc);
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

// tests/writers/ufo_check.py on the package in d/ufo against the CompHEP
// tables of the same run's arguments, colours implicit (the rows split
// into auxiliary fields have no UFO vertex to meet) and written with
// -colors (no row is split). Every compared vertex, colour included,
// equals i times its row. A vertex the colour splitting cannot take is
// reported as an internal error: that run's status is split_status.
void check_with_tables(const std::string& d, const std::string& args, int split_status = 0)
{
    for (const char* colours : {"", "-colors "}) {
        SCOPED_TRACE(colours);
        std::string chep = d + (*colours ? "/chep_colors" : "/chep");
        mkdir(chep.c_str(), 0777);
        morvex(std::string(colours) + "-OutDir " + chep + " " + args, d, *colours ? 0 : split_status);
        int rc = 0;
        std::string check = run_command("python3 " + std::string(MORVEX_SOURCE_DIR) + "/tests/writers/ufo_check.py " + d +
                                    "/ufo/model1_ufo " + chep + "/lgrng1.mdl",
                                &rc);
        EXPECT_EQ(rc, 0) << check;
    }
}

// A model written into a fresh directory and run with -ufo into d/ufo;
// the directory, the run's output in *out.
std::string ufo_model(const std::string& text, std::string* out, int status = 0)
{
    std::string d = temp_dir();
    std::ofstream(d + "/m.mdl") << text;
    mkdir((d + "/ufo").c_str(), 0777);
    *out = morvex("-ufo -OutDir " + d + "/ufo m.mdl", d, status);
    return d;
}

// For each example: the package imports, its lists fit together, every
// coupling evaluates, and every vertex of the CompHEP table equals i times
// its row; ufo_check.py also does what MadGraph does with the package
// (each module imported on its own, write_param_card.py run as a script,
// the card read back, the gauge list against the particles). The shipped
// models give every particle its PDG code and mark their inputs: no
// warning. Feynman gauge is offered for the Standard Model in Feynman
// gauge only: its Goldstone bosons W+.f, Z.f and the ghosts of W and Z
// are particles (GoldstoneBoson, GhostNumber 1 for P.c, -1 for P.C).
TEST(UfoWriter, ExamplesImportAndAgreeWithTheCompHEPTable)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    // The Standard Model in Feynman gauge brings ghosts and Goldstone bosons.
    const struct {
        const char* model;
        const char* keys;
        const char* gauge;
    } cases[] = {{"qed.mdl", "", "[0]"},
                 {"qcd.mdl", "", "[0]"},
                 {"sm.mdl", "", "[0]"},
                 {"sm.mdl", "-key gauge=Feynman ", "[0, 1]"}};
    for (const auto& [m, keys, gauge] : cases) {
        SCOPED_TRACE(std::string(keys) + m);
        std::string d = temp_dir();
        ASSERT_FALSE(d.empty());
        mkdir((d + "/ufo").c_str(), 0777);
        std::string out = morvex(std::string(keys) + "-ufo -OutDir " + d + "/ufo " + example(m), d);
        EXPECT_NE(out.find("UFO model written to"), std::string::npos) << out;
        EXPECT_EQ(out.find("left out"), std::string::npos) << out;
        EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
        int rc = 0;
        std::string py = python(d + "/ufo", std::string(kPrelude) + "assert u.gauge == " + gauge + R"PY(, u.gauge
p = dict((x.name, x) for x in u.all_particles)
if u.gauge == [0, 1]:
    assert p['W+.f'].GoldstoneBoson and p['W-.f'].GoldstoneBoson and p['Z.f'].GoldstoneBoson
    assert p['W+.f'].mass.name == 'MW' and p['W+.f'].charge == 1 and p['Z.f'].mass.name == 'MZ'
    for g in ('W+', 'W-', 'Z', 'A', 'G'):
        assert p[g + '.c'].GhostNumber == 1 and p[g + '.C'].GhostNumber == -1, g
        assert p[g + '.c'].spin == -1 and not p[g + '.c'].GoldstoneBoson, g
    assert p['W+.c'].antiname == 'W-.C'
assert not any(x.GoldstoneBoson for x in p.values() if not x.name.endswith('.f'))
)PY",
                                &rc);
        EXPECT_EQ(rc, 0) << py;
        for (const char* f : {"__init__.py", "object_library.py", "function_library.py", "particles.py",
                              "parameters.py", "couplings.py", "lorentz.py", "vertices.py", "coupling_orders.py",
                              "write_param_card.py", "param_card.dat", "propagators.py", "decays.py"}) {
            struct stat st;
            EXPECT_EQ(stat((d + "/ufo/model1_ufo/" + f).c_str(), &st), 0) << f;
        }
        check_with_tables(d, std::string(keys) + example(m));
        // The card writer of the package, imported, writes a card that
        // names every external parameter.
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
// incoming momenta, GG f^abc [g12 (p1-p2)^3 + g23 (p2-p3)^1 +
// g31 (p3-p1)^2]; the four-gluon term -GG^2/4 f^abe f^cde G^a G^b G^c G^d
// gives -i GG^2 [f12e f34e (g13 g24 - g14 g23) + two permutations].
// UFO's T(a,i,j) takes the quark's index first: its matrices are the
// transposes of the T^a of Qbar T^a q, and its f, the structure constants
// of its own T, is -f^abc. So the three-gluon coupling is -GG times
// f(1,2,3); the four-gluon one, even in f, keeps its sign. (The writer
// once wrote +GG, which puts the three-gluon vertex against the
// quark-gluon one: q qbar -> g g is then not gauge invariant.)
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
    want = -G * (gm(1, 2) * (p(1, 3) - p(2, 3)) + gm(2, 3) * (p(2, 1) - p(3, 1)) + gm(3, 1) * (p(3, 2) - p(1, 2)))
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
// A particle name with a character MadGraph does not take ('h*') is
// written with _ instead, once, with a warning; W+ and the dots of derived
// fields it takes.
TEST(UfoWriter, NamesThatAreNotIdentifiersAreMapped)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    std::ofstream(d + "/m.mdl") << "model Names/1.\n"
                                   "parameter EE = 0.3, 'x.y' = 2, x__dot__y = 3, lambda = 'x.y'*EE, yh = 0.1.\n"
                                   "special gamma:(spinor, cspinor, vector).\n"
                                   "spinor e:(electron, mass Me = 0.0005).\n"
                                   "vector 'W+'/'W-':(wboson, mass MW = 80).\n"
                                   "vector A/A:(photon).\n"
                                   "scalar 'h*'/'h*':(hstar, mass Mhs = 200).\n"
                                   "lterm -lambda*E*gamma*A*e + x__dot__y*'W+'*'W-'*A*A + yh*E*e*'h*'.\n";
    std::string out = morvex("-ufo -OutDir " + d + " m.mdl", d);
    EXPECT_NE(out.find("Warning: UFO output: parameter name"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Warning: UFO output: particle name 'h*' has characters MadGraph does not take; written "
                         "as 'h_'.\n"),
              1)
        << out;
    EXPECT_EQ(count(out, "MadGraph does not take"), 1) << out;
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
v = vertex('E', 'e', 'h_')
assert v.particles[2].antiname == 'h_' and v.particles[2].mass.name == 'Mhs'
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
}

// PDG codes come from a particle property pdg where the model gives one
// (the antiparticle gets the negative code), else they are made up from
// 9000001 up, past every code the model declares (here 9000001 itself),
// and a warning names the particle once (not again for its antiparticle).
// The param_card.dat beside the package reads back: each line of a block
// gives the code and the value of one external parameter.
TEST(UfoWriter, PdgCodesAndTheParamCard)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    std::ofstream(d + "/m.mdl") << "model Codes/1.\n"
                                   "parameter EE = 0.3, yk = 0.25, ys = 0.1.\n"
                                   "special gamma:(spinor, cspinor, vector).\n"
                                   "spinor e:(electron, mass Me = 0.0005), n:(neutral, mass Mn = 0.5).\n"
                                   "vector A/A:(photon).\n"
                                   "scalar h/h:(higgs, mass Mh = 125, width wh = 0.004), s/s:(singlet, mass Ms = 50).\n"
                                   "prtcproperty pdg:(e=11, A=22, s=9000001).\n"
                                   "lterm -EE*E*gamma*A*e - yk*E*e*h - ys*N*n*s.\n";
    std::string out = morvex("-ufo -OutDir " + d + " m.mdl", d);
    EXPECT_NE(out.find("Warning: UFO output: particle n has no PDG code (prtcproperty pdg); it is given 9000002.\n"
                       "Warning: UFO output: particle h has no PDG code (prtcproperty pdg); it is given 9000003.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(count(out, "no PDG code"), 2) << out;
    int rc = 0;
    std::string py = python(d, std::string(kPrelude) + R"PY(
code = dict((p.name, p.pdg_code) for p in u.all_particles)
assert code == {'e': 11, 'E': -11, 'A': 22, 's': 9000001, 'n': 9000002, 'N': -9000002, 'h': 9000003}, code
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

// The Standard Model's couplings from MadGraph's inputs, by hand from
// examples/sm.mdl (GG = 1.2177, EE = 0.31333, SW = 0.4723, MZ = 91.1876):
// aS = GG^2/(4 pi) in SMINPUTS 3, aEWM1 = 4 pi/EE^2 in SMINPUTS 1, the
// Fermi constant G_F/Sqrt2 = g^2/(8 MW^2) with g = EE/SW and
// MW = MZ sqrt(1 - SW^2) in SMINPUTS 2, MZ in MASS 23. Read from the card
// that write_param_card.py writes as a script, they give back GG, EE, SW
// and MW; GG = 2 sqrt(aS) sqrt(pi) is internal, so a new aS (alpha_s
// running) changes the quark-gluon coupling i GG.
TEST(UfoWriter, TheStandardModelTakesMadGraphsInputs)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string d = temp_dir();
    morvex("-ufo -OutDir " + d + " " + example("sm.mdl"), d);
    int rc = 0;
    std::string py = python(d, std::string(kPrelude) + "D = '" + d + "'\n" + R"PY(
import math, shutil, subprocess
shutil.copytree(D + '/model1_ufo', D + '/copy')
subprocess.check_call([sys.executable, 'write_param_card.py'], cwd=D + '/copy')
card, block = {}, None
for line in open(D + '/copy/param_card.dat'):
    w = line.split('#')[0].split()
    if not w:
        continue
    if w[0] == 'BLOCK':
        block = w[1]
    elif w[0] == 'DECAY':
        card['DECAY', int(w[1])] = float(w[2])
    else:
        card[block, int(w[0])] = float(w[1])
GG, EE, SW, MZ = 1.2177, 0.31333, 0.4723, 91.1876
MW = MZ * math.sqrt(1 - SW ** 2)
assert sorted(c for b, c in card if b == 'SMINPUTS') == [1, 2, 3], card
near = lambda a, b: abs(a - b) <= 1e-13 * abs(b)
assert near(card['SMINPUTS', 3], GG ** 2 / (4 * math.pi)), card['SMINPUTS', 3]
assert near(card['SMINPUTS', 1], 4 * math.pi / EE ** 2), card['SMINPUTS', 1]
assert near(card['SMINPUTS', 2], math.sqrt(2) * (EE / SW) ** 2 / (8 * MW ** 2)), card['SMINPUTS', 2]
assert card['MASS', 23] == MZ
prm = dict((p.name, p) for p in u.all_parameters)
assert prm['GG'].nature == 'internal' and prm['GG'].value == '2*cmath.sqrt(aS)*cmath.sqrt(cmath.pi)'
assert [prm[n].nature for n in ('EE', 'SW', 'MW', 'MZ')] == ['internal'] * 3 + ['external']
def from_card(card):
    e = {'cmath': cmath, 'complex': complex}
    for p in u.all_parameters:
        e[p.name] = card[p.lhablock, p.lhacode[0]] if p.nature == 'external' else complex(eval(p.value, e))
    return e
e = from_card(card)
for name, want in (('GG', GG), ('EE', EE), ('SW', SW), ('MW', MW)):
    assert abs(e[name] - want) < 1e-12 * want, (name, e[name], want)
v = vertex('U', 'u', 'G')
assert v.couplings[(0, 0)].order == {'QCD': 1}
card['SMINPUTS', 3] = 0.1
e = from_card(card)
assert abs(eval(v.couplings[(0, 0)].value, e) - 1j * math.sqrt(0.4 * math.pi)) < 1e-12
)PY",
                            &rc);
    EXPECT_EQ(rc, 0) << py;
}

// The inverse maps keep the sign of a negative coupling, and SW^2 > 1/2
// takes the other root of SW^2 CW^2 = pi aEW/(Sqrt2 Gf MZ^2): the package
// gives back GG = -1.2, EE = -0.3 and SW = 0.8 from its inputs.
TEST(UfoWriter, InputsKeepSignsAndTheRootOfSW)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    std::string out;
    std::string d = ufo_model("model Signs/1.\n"
                              "parameter GG = -1.2, EE = -0.3, SW = 0.8.\n"
                              "SetProperty(GG, ufo_input, aS). SetProperty(EE, ufo_input, aEWM1).\n"
                              "SetProperty(SW, ufo_input, Gf).\n"
                              "group color:SU(3).\n"
                              "repres color:(c3/c3b, c8).\n"
                              "special gamma:(spinor, cspinor, vector), lambda:(color c3, color c3b, color c8).\n"
                              "spinor u:(uquark, color c3, mass Mu = 0.002).\n"
                              "vector G/G:(gluon, color c8, gauge), A/A:(photon, gauge), Z/Z:(zboson, mass MZ = 91).\n"
                              "prtcproperty pdg:(u=2, G=21, A=22, Z=23).\n"
                              "lterm GG*U*gamma*lambda*G*u + EE*U*gamma*A*u + EE/SW*U*gamma*Z*u.\n",
                              &out);
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    int rc = 0;
    std::string py = python(d + "/ufo", std::string(kPrelude) + R"PY(
prm = dict((p.name, p) for p in u.all_parameters)
assert [prm[n].nature for n in ('GG', 'EE', 'SW', 'aS', 'aEWM1', 'Gf')] == ['internal'] * 3 + ['external'] * 3
for name, want in (('GG', -1.2), ('EE', -0.3), ('SW', 0.8)):
    assert abs(env[name] - want) < 1e-12, (name, env[name])
)PY",
                            &rc);
    EXPECT_EQ(rc, 0) << py;
}

// Inputs computed from values that make them infinite (EE = 0 gives
// aEWM1 = 4 pi/EE^2) are errors that name the parameter (the run ends with
// status 1), and the card holds 0, never inf.
TEST(UfoWriter, InfiniteInputsAreErrors)
{
    std::string out;
    std::string d = ufo_model("model Zero/1.\n"
                              "parameter EE = 0, SW = 0.\n"
                              "SetProperty(EE, ufo_input, aEWM1). SetProperty(SW, ufo_input, Gf).\n"
                              "special gamma:(spinor, cspinor, vector).\n"
                              "spinor e:(electron, mass Me = 0.0005).\n"
                              "vector A/A:(photon, gauge), Z/Z:(zboson, mass MZ = 91).\n"
                              "prtcproperty pdg:(e=11, A=22, Z=23).\n"
                              "lterm EE*E*gamma*A*e + SW*E*gamma*Z*e.\n",
                              &out, 1);
    EXPECT_NE(out.find("Error: UFO output: the input aEWM1 that parameter EE gives is not finite; it is written 0.\n"),
              std::string::npos)
        << out;
    std::string card;
    std::ifstream f(d + "/ufo/model1_ufo/param_card.dat");
    std::stringstream s;
    s << f.rdbuf();
    card = s.str();
    EXPECT_NE(card.find("SMINPUTS"), std::string::npos) << card;
    EXPECT_EQ(card.find("inf"), std::string::npos) << card;
    EXPECT_EQ(card.find("nan"), std::string::npos) << card;
}

// Marks that cannot be followed, each with its one warning; the package is
// written and passes the checks of tests/writers/ufo_check.py. Unmarked, a
// model with colour keeps GG as its own external parameter (counted as QCD
// by its name) and gets one warning. A strong coupling defined by an
// expression is not inverted: it stays as it is, without aS. Gf needs
// aEWM1 and the mass of a particle with code 23. (A Float in an
// expression, 1.25D0 in the term writer's text, once made the writer fall
// back to the expression's value.)
TEST(UfoWriter, InputsThatCannotBeMappedAreWarnedAbout)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    const std::string head = "model In/1.\n"
                             "group color:SU(3).\n"
                             "repres color:(c3/c3b, c8).\n"
                             "special gamma:(spinor, cspinor, vector), lambda:(color c3, color c3b, color c8).\n"
                             "spinor u:(uquark, color c3, mass Mu = 0.002).\n"
                             "vector G/G:(gluon, color c8, gauge), A/A:(photon, gauge).\n"
                             "prtcproperty pdg:(u=2, G=21, A=22).\n";
    const std::string body = "lterm GG*U*gamma*lambda*G*u + SW*U*gamma*A*u.\n";
    const struct {
        const char* marks;
        const char* warning;
        const char* check;
    } cases[] = {
        {"parameter GG = 1.2, SW = 0.5.\n",
         "Warning: UFO output: no parameter is marked as the strong coupling (SetProperty(GG, ufo_input, aS)); "
         "the package has no aS, which MadGraph's compute_widths and alpha_s running need.\n",
         "assert prm['GG'].nature == 'external' and prm['GG'].lhablock == 'MVXPARAM' and 'aS' not in prm\n"
         "assert vertex('U', 'u', 'G').couplings[(0, 0)].order == {'QCD': 1}\n"},
        {"parameter a0 = 0.118, GG = 2*sqrt(a0)*1.25, SW = 0.5.\n"
         "SetProperty(GG, ufo_input, aS).\n",
         "Warning: UFO output: parameter GG (ufo_input aS) is defined by an expression, which the package cannot "
         "invert; it is written as it is, without aS.\n",
         "assert prm['GG'].nature == 'internal' and 'a0' in prm['GG'].value and 'aS' not in prm\n"
         "assert abs(env['GG'] - 2.5 * 0.118 ** 0.5) < 1e-12\n"},
        {"parameter GG = 1.2, SW = 0.5.\nSetProperty(GG, ufo_input, aS). SetProperty(SW, ufo_input, aS).\n",
         "Warning: UFO output: parameter SW is marked ufo_input aS, as GG is; it is written as it is.\n",
         "assert prm['SW'].nature == 'external' and prm['GG'].nature == 'internal' and 'aS' in prm\n"},
        {"parameter GG = 1.2, SW = 0.5.\nSetProperty(GG, ufo_input, aS). SetProperty(SW, ufo_input, Gf).\n",
         "Warning: UFO output: parameter SW (ufo_input Gf) needs aEWM1, an external mass of the particle with "
         "code 23 and 0 < SW^2 < 1; it is written as it is.\n",
         "assert prm['SW'].nature == 'external' and 'Gf' not in prm and 'aS' in prm\n"},
        {"parameter GG = 1.2, SW = 0.5.\nSetProperty(GG, ufo_input, aS). SetProperty(SW, ufo_input, sw2).\n",
         "Warning: UFO output: ufo_input sw2 of parameter SW is none of aS, aEWM1, Gf; it is ignored.\n",
         "assert prm['SW'].nature == 'external' and 'aS' in prm\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marks);
        std::string out;
        std::string d = ufo_model(head + c.marks + body, &out);
        EXPECT_EQ(count(out, c.warning), 1) << out;
        EXPECT_EQ(count(out, "Warning"), 1) << out;
        int rc = 0;
        std::string py = python(d + "/ufo",
                                std::string(kPrelude) + "prm = dict((p.name, p) for p in u.all_parameters)\n" + c.check,
                                &rc);
        EXPECT_EQ(rc, 0) << py;
        std::string check = run_command("python3 " + std::string(MORVEX_SOURCE_DIR) + "/tests/writers/ufo_check.py " + d +
                                    "/ufo/model1_ufo",
                                &rc);
        EXPECT_EQ(rc, 0) << check;
    }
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

// Lines for snippets that evaluate Lorentz structures: P, Metric, Epsilon
// (eps^{0123} = +1, indices upper), Gamma, Gamma5, the projectors and
// Identity at given values of the free labels, summed Lorentz labels
// contracted with the metric.
const char kLorentz[] = R"PY(import itertools, random, re
metric = [1, -1, -1, -1]
I = 1j
gamma = [[[0, 0, 1, 0], [0, 0, 0, 1], [1, 0, 0, 0], [0, 1, 0, 0]],
         [[0, 0, 0, 1], [0, 0, 1, 0], [0, -1, 0, 0], [-1, 0, 0, 0]],
         [[0, 0, 0, -I], [0, 0, I, 0], [0, I, 0, 0], [-I, 0, 0, 0]],
         [[0, 0, 1, 0], [0, 0, 0, -1], [-1, 0, 0, 0], [0, 1, 0, 0]]]
g5 = [[-1, 0, 0, 0], [0, -1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
def eps(*k):
    if len(set(k)) < 4:
        return 0
    k, s = list(k), 1
    for i in range(4):
        while k[i] != i:
            j = k[i]
            k[i], k[j] = k[j], k[i]
            s = -s
    return s
def at(structure, mom, free):
    neg = sorted(set(int(x) for x in re.findall(r'[(,](-\d+)', structure)))
    # Lorentz among them: those of P, Metric, Epsilon and Gamma's first slot.
    lorentz = set(int(x) for x in re.findall(r'\b(?:P|Gamma)\((-\d+),', structure))
    for args in re.findall(r'(?:Metric|Epsilon)\(([-\d,]+)\)', structure):
        lorentz |= set(int(x) for x in args.split(',') if int(x) < 0)
    total = 0
    for vals in itertools.product(range(4), repeat=len(neg)):
        ix = dict(free)
        ix.update(zip(neg, vals))
        e = {'P': lambda mu, n: mom[n][ix[mu]],
             'Metric': lambda a, b: metric[ix[a]] if ix[a] == ix[b] else 0,
             'Epsilon': lambda a, b, c, d: eps(ix[a], ix[b], ix[c], ix[d]),
             'Gamma': lambda mu, a, b: gamma[ix[mu]][ix[a]][ix[b]],
             'Gamma5': lambda a, b: g5[ix[a]][ix[b]],
             'ProjM': lambda a, b: ((ix[a] == ix[b]) - g5[ix[a]][ix[b]]) / 2,
             'ProjP': lambda a, b: ((ix[a] == ix[b]) + g5[ix[a]][ix[b]]) / 2,
             'Identity': lambda a, b: 1 if ix[a] == ix[b] else 0}
        sign = 1
        for n in lorentz:
            sign *= metric[ix[n]]
        total += sign * eval(structure, e)
    return total
random.seed(5)
)PY";

// The Lorentz epsilon. L = ga a eps^{mu nu rho sigma} (d_mu A_nu)(d_rho A_sigma)
// with d -> -i p (incoming): the two ways to attach the photons are equal
// (exchanging the index pairs is even), so the row is
// -2 ga eps^{mu nu1 rho nu2} p1_mu p2_rho and the UFO vertex i times it.
// Summed indices are negative and contracted with the metric.
TEST(UfoWriter, LorentzEpsilonIsTheHandDerivedRule)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    const std::string model = "model Axion/1.\n"
                              "parameter ga = 0.1.\n"
                              "special moment:(vector), epsv:(vector, vector, vector, vector).\n"
                              "let deriv^mu = -i*moment^mu.\n"
                              "scalar a/a:(axion, mass Ma = 1).\n"
                              "vector A/A:(photon, gauge).\n"
                              "lterm ga*a*epsv^mu^nu^rho^sig*deriv^mu*A^nu*deriv^rho*A^sig.\n";
    std::string out;
    std::string d = ufo_model(model, &out);
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
    int rc = 0;
    std::string py = python(d + "/ufo", std::string(kPrelude) + kLorentz + R"PY(
v = vertex('A', 'A', 'a')
assert any('Epsilon(' in l.structure for l in v.lorentz), v.lorentz
mom = [None] + [[random.uniform(-1, 1) for _ in range(4)] for _ in range(3)]
low = lambda p: [metric[m] * p[m] for m in range(4)]
for n1, n2 in itertools.product(range(4), repeat=2):
    want = -2j * env['ga'] * sum(eps(m, n1, r, n2) * low(mom[1])[m] * low(mom[2])[r]
                                 for m in range(4) for r in range(4))
    got = sum(value(c) * at(v.lorentz[li].structure, mom, {1: n1, 2: n2}) for (ci, li), c in v.couplings.items())
    assert abs(got - want) < 1e-12, (n1, n2, got, want)
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
    check_with_tables(d, "m.mdl");
}

// Products of colour generators, by hand. |D q|^2 of a colour-triplet
// scalar with D q = (d - i GG T^a G^a) q holds GG^2 Qbar T^a T^b q G^a.G^b:
// the vertex [G, G, Q, q] is i GG^2 g12 (T^a1 T^a2 + T^a2 T^a1)_{Q q}. The
// term ct Ubar gamma^mu gamma^nu T^a T^b u G^a_mu G^b_nu keeps the order:
// [U, u, G, G] is i ct (gamma^mu3 gamma^mu4 T^a3 T^a4 + gamma^mu4 gamma^mu3
// T^a4 T^a3)_{U u}, the chain read from U's label 2 (the row) to u's
// label 1. UFO's T(a,i,j) is (T^a)_{ji}: the quark-gluon vertex T(1,3,2)
// on [G, Q, q] fixes that.
TEST(UfoWriter, ProductsOfColourGeneratorsKeepTheirOrder)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    const std::string model = "model TT/1.\n"
                              "parameter GG = 1.2 : 'strong coupling constant', ct = 0.3.\n"
                              "group color:SU(3).\n"
                              "repres color:(c3/c3b, c8).\n"
                              "special gamma:(spinor, cspinor, vector), moment:(vector).\n"
                              "special lambda:(color c3, color c3b, color c8).\n"
                              "let deriv^mu = -i*moment^mu.\n"
                              "spinor u:(uquark, color c3, mass Mu = 0.002).\n"
                              "scalar q/Q:(squark, color c3, mass Mq = 500).\n"
                              "vector G/G:(gluon, color c8, gauge).\n"
                              "let Dq^mu^i = deriv^mu*q^i - i*GG*lambda^i^j^a*G^mu^a*q^j.\n"
                              "let DQ^mu^i = deriv^mu*Q^i + i*GG*lambda^j^i^a*G^mu^a*Q^j.\n"
                              "lterm DQ^mu^i*Dq^mu^i.\n"
                              "lterm ct*U^s1^i*gamma^s1^s2^mu*gamma^s2^s3^nu*lambda^i^k^a*lambda^k^j^b*u^s3^j"
                              "*G^mu^a*G^nu^b.\n";
    std::string out;
    std::string d = ufo_model(model, &out);
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
    int rc = 0;
    std::string py = python(d + "/ufo", std::string(kPrelude) + kLorentz + R"PY(
gm = [[[0, 1, 0], [1, 0, 0], [0, 0, 0]], [[0, -I, 0], [I, 0, 0], [0, 0, 0]],
      [[1, 0, 0], [0, -1, 0], [0, 0, 0]], [[0, 0, 1], [0, 0, 0], [1, 0, 0]],
      [[0, 0, -I], [0, 0, 0], [I, 0, 0]], [[0, 0, 0], [0, 0, 1], [0, 1, 0]],
      [[0, 0, 0], [0, 0, -I], [0, I, 0]], [[3 ** -0.5, 0, 0], [0, 3 ** -0.5, 0], [0, 0, -2 * 3 ** -0.5]]]
t = [[[x / 2 for x in r] for r in m] for m in gm]
def tt(a, b, i, j):
    return sum(t[a][i][k] * t[b][k][j] for k in range(3))
def colour(structure, free):
    neg = sorted(set(int(x) for x in re.findall(r'[(,](-\d+)', structure)))
    total = 0
    for vals in itertools.product(range(3), repeat=len(neg)):
        ix = dict(free)
        ix.update(zip(neg, vals))
        total += eval(structure, {'T': lambda a, i, j: t[ix[a]][ix[j]][ix[i]]})
    return total
def mm(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
mom = [None] + [[random.uniform(-1, 1) for _ in range(4)] for _ in range(4)]
def compare(v, colour_slots, lorentz_slots, hand):
    cols = list(itertools.product(*[range(n) for _, n in colour_slots]))
    cval = dict((ci, [colour(c, dict(zip([s for s, _ in colour_slots], x))) for x in cols])
                for ci, c in enumerate(v.color))
    for lv in itertools.product(*[range(4) for _ in lorentz_slots]):
        free = dict(zip(lorentz_slots, lv))
        lval = dict((li, at(v.lorentz[li].structure, mom, free)) for li in set(li for _, li in v.couplings))
        for k, x in enumerate(cols):
            got = sum(value(c) * cval[ci][k] * lval[li] for (ci, li), c in v.couplings.items())
            want = hand(x, free)
            assert abs(got - want) < 1e-12, (v.name, x, free, got, want)
GG, ct = env['GG'], env['ct']
v = vertex('G', 'G', 'Q', 'q')
compare(v, [(1, 8), (2, 8), (3, 3), (4, 3)], [1, 2],
        lambda x, f: 1j * GG ** 2 * (metric[f[1]] if f[1] == f[2] else 0)
                     * (tt(x[0], x[1], x[2], x[3]) + tt(x[1], x[0], x[2], x[3])))
v = vertex('U', 'u', 'G', 'G')
gg = dict(((m, n), mm(gamma[m], gamma[n])) for m in range(4) for n in range(4))
compare(v, [(1, 3), (2, 3), (3, 8), (4, 8)], [3, 4, 2, 1],
        lambda x, f: 1j * ct * (gg[f[3], f[4]][f[2]][f[1]] * tt(x[2], x[3], x[0], x[1])
                                + gg[f[4], f[3]][f[2]][f[1]] * tt(x[3], x[2], x[0], x[1])))
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
    // The CompHEP table cannot split U u G G with two generators (rc28).
    check_with_tables(d, "m.mdl", 1);
}

// The epsilon of three c3 indices joins three antitriplet fields: UFO's
// EpsilonBar; that of c3b indices Epsilon. L = yr eps^{ijk} S1_i S2_j S3_k
// gives i yr EpsilonBar(1,2,3) on [S1, S2, S3]. A tensor's two Lorentz
// indices are labelled 1000 + and 2000 + its position: L = kg h^{mu nu}
// d_mu phi d_nu phi gives -i kg (p2^mu p3^nu + p3^mu p2^nu) on [hg, phi, phi].
TEST(UfoWriter, ColourEpsilonsAndTensorIndices)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    const std::string model = "model Eps/1.\n"
                              "parameter kg = 0.01, yr = 0.2.\n"
                              "group color:SU(3).\n"
                              "repres color:(c3/c3b, c8).\n"
                              "special moment:(vector).\n"
                              "special eps3:(color c3, color c3, color c3), eps3b:(color c3b, color c3b, color c3b).\n"
                              "let deriv^mu = -i*moment^mu.\n"
                              "scalar phi/phi:(phi, mass Mphi = 10).\n"
                              "tensor hg/hg:(graviton, mass Mg = 1000).\n"
                              "scalar s1/S1:(sq1, color c3, mass Ms1 = 600), s2/S2:(sq2, color c3, mass Ms2 = 600),"
                              " s3/S3:(sq3, color c3, mass Ms3 = 600).\n"
                              "lterm kg*hg^mu^nu*deriv^mu*phi*deriv^nu*phi.\n"
                              "lterm yr*eps3^i^j^k*S1^i*S2^j*S3^k + yr*eps3b^i^j^k*s1^i*s2^j*s3^k.\n";
    std::string out;
    std::string d = ufo_model(model, &out);
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
    int rc = 0;
    std::string py = python(d + "/ufo", std::string(kPrelude) + kLorentz + R"PY(
for names, colour in ((('S1', 'S2', 'S3'), 'EpsilonBar(1,2,3)'), (('s1', 's2', 's3'), 'Epsilon(1,2,3)')):
    v = vertex(*names)
    assert v.color == [colour] and [l.structure for l in v.lorentz] == ['1'], (v.color, v.lorentz)
    assert abs(value(v.couplings[(0, 0)]) - 0.2j) < 1e-12
assert [p.color for p in vertex('S1', 'S2', 'S3').particles] == [-3, -3, -3]
v = vertex('hg', 'phi', 'phi')
assert v.particles[0].spin == 5
mom = [None] + [[random.uniform(-1, 1) for _ in range(4)] for _ in range(3)]
for m, n in itertools.product(range(4), repeat=2):
    want = -1j * env['kg'] * (mom[2][m] * mom[3][n] + mom[3][m] * mom[2][n])
    got = sum(value(c) * at(v.lorentz[li].structure, mom, {1001: m, 2001: n}) for (ci, li), c in v.couplings.items())
    assert abs(got - want) < 1e-12, (m, n, got, want)
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
}

// UFO knows no particle classes: a model with classes gets the vertices of
// the members, the very package of the same model without its class
// statement, and that package agrees with the class-free CompHEP table.
TEST(UfoWriter, ClassesGiveTheVerticesOfTheirMembers)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    const std::string body = "parameter EE = 0.31333 : 'elementary charge', SW = 0.474, MW = 80.4, MH = 125.\n"
                             "parameter V11 = 0.97, V12 = 0.22, V21 = -0.22, V22 = 0.97.\n"
                             "special gamma:(spinor, cspinor, vector), gamma5:(spinor, cspinor).\n"
                             "spinor e1:(electron, mass Me = 0.000511), e2:(muon, mass Mm = 0.1057).\n"
                             "spinor n1:(nu1, left), n2:(nu2, left).\n"
                             "vector 'W+'/'W-':('W boson', mass MW, gauge).\n"
                             "vector A/A:(photon, gauge).\n"
                             "scalar H/H:(higgs, mass MH).\n"
                             "%CLASS%"
                             "lterm -EE*(E1*gamma*A*e1 + E2*gamma*A*e2).\n"
                             "lterm -EE/2/SW/MW*(Me*E1*e1 + Mm*E2*e2)*H.\n"
                             "lterm EE/SW/Sqrt2*(V11*N1*gamma*'W+'*(1-gamma5)/2*e1\n"
                             "    + V12*N1*gamma*'W+'*(1-gamma5)/2*e2\n"
                             "    + V21*N2*gamma*'W+'*(1-gamma5)/2*e1 + V22*N2*gamma*'W+'*(1-gamma5)/2*e2).\n";
    auto with = [&](const std::string& cls) {
        std::string m = "model Lep/1.\n" + body;
        return m.replace(m.find("%CLASS%"), 7, cls);
    };
    std::string out;
    std::string dc = ufo_model(with("class lep = [e1, e2], neu = [n1, n2].\n"), &out);
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
    EXPECT_NE(out.find("(8 vertices)"), std::string::npos) << out;
    std::string d = ufo_model(with(""), &out);
    for (const char* f : {"particles.py", "parameters.py", "couplings.py", "lorentz.py", "vertices.py"}) {
        std::ifstream a(dc + "/ufo/model1_ufo/" + f), b(d + "/ufo/model1_ufo/" + f);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        EXPECT_FALSE(sa.str().empty()) << f;
        EXPECT_EQ(sa.str(), sb.str()) << f;
    }
    check_with_tables(d, "m.mdl");
}

// What UFO cannot express is reported once per vertex, with its particles,
// and only that vertex is left out: a user's special, a spin-3/2 field.
TEST(UfoWriter, VerticesWithoutUfoFormAreLeftOutWithOneWarning)
{
    const std::string model = "model Bad/1.\n"
                              "parameter gr = 0.1, gs = 0.2, EE = 0.3.\n"
                              "special gamma:(spinor, cspinor, vector), moment:(vector), sig:(vector, vector).\n"
                              "let deriv^mu = -i*moment^mu.\n"
                              "spinor3 psi:(gravitino, mass Mpsi = 100).\n"
                              "spinor e:(electron, mass Me = 0.0005).\n"
                              "scalar h/h:(higgs, mass Mh = 125).\n"
                              "vector A/A:(photon, gauge).\n"
                              "lterm gr*Psi^a^mu*e^a*deriv^mu*h + gs*h*sig^mu^nu*A^mu*A^nu - EE*E*gamma*A*e.\n";
    std::string out;
    ufo_model(model, &out);
    EXPECT_EQ(count(out, "Warning: UFO output: vertex (A, A, h) left out: structure sig.\n"), 1) << out;
    EXPECT_EQ(count(out, "Warning: UFO output: vertex (Psi, e, h) left out: a spin-3/2 field.\n"), 1) << out;
    EXPECT_EQ(count(out, "left out"), 2) << out;
    EXPECT_NE(out.find("(1 vertices)"), std::string::npos) << out;
}

class UfoPrepared : public FreshProgram {};

// Structures common to all monomials (the LaTeX and FeynArts steps take
// them out; this mode's preparation does not) go back into every monomial.
// EE Ebar gamma^mu (1 - gamma5) e A_mu, held with CS = [gamma[1, 4, 3]] and
// the monomials delta[2, 4] and -gamma5[4, 2], is the vertex
// i EE gamma^mu (1 - gamma5) on [E, e, A].
TEST_F(UfoPrepared, CommonStructuresGoBackIntoTheMonomials)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not installed";
    run_statements("model M/1. parameter EE = 0.3. special gamma:(spinor, cspinor, vector), gamma5:(spinor, "
                   "cspinor). spinor e:(electron, mass Me = 0.0005). vector A/A:(photon).");
    auto prt = [](const char* name, Term kind, int idx) {
        return MakeCompound2(OPR_DIV, A(name), MakeCompound1(kind, IntList({idx})));
    };
    auto sp = [](Term name, std::initializer_list<int> idx) {
        return MakeCompound2(OPR_SPECIAL, name, IntList(idx));
    };
    Term v = MakeCompound(A_ALG2, 5);
    SetCompoundArg(v, 1, AppendLast(AppendLast(MakeList1(prt("E", OPR_SPINOR, 1)), prt("e", OPR_SPINOR, 2)),
                                    prt("A", OPR_VECTOR, 3)));
    SetCompoundArg(v, 4, MakeList1(sp(A_GAMMA, {1, 4, 3})));
    SetCompoundArg(v, 5, AppendLast(MakeList1(Mono(1, 1, "EE", MakeList1(sp(A_DELTA, {2, 4})))),
                                    Mono(-1, 1, "EE", MakeList1(sp(A_GAMMA5, {4, 2})))));
    std::string d = temp_dir();
    OutputDirectory = d;
    testing::internal::CaptureStdout();
    UFOWriteLagr(1, MakeList1(v));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(1 vertices)"), std::string::npos) << out;
    int rc = 0;
    std::string py = python(d, std::string(kPrelude) + kLorentz + R"PY(
v = vertex('E', 'e', 'A')
for mu, r, c in itertools.product(range(4), repeat=3):
    want = 1j * env['EE'] * sum(gamma[mu][r][k] * ((k == c) - g5[k][c]) for k in range(4))
    got = sum(value(cp) * at(v.lorentz[li].structure, None, {3: mu, 2: r, 1: c})
              for (ci, li), cp in v.couplings.items())
    assert abs(got - want) < 1e-12, (mu, r, c, got, want, [l.structure for l in v.lorentz])
)PY",
                        &rc);
    EXPECT_EQ(rc, 0) << py;
}

}  // namespace
