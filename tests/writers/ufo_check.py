# Checks a generated UFO package: python3 ufo_check.py PACKAGE_DIR [LGRNG_FILE]
#
# Does with the package what MadGraph does: imports each module on its own
# with the folder on sys.path (no relative imports), runs
# write_param_card.py as a script in a copy of the folder, reads the card
# back into the parameters, and checks the gauge list against the
# particles and the strong coupling aS. Then it
# imports the package, checks the lengths of every vertex's lists, the
# colour representations that each colour structure gives its particles,
# and evaluates every coupling with the parameters' values. With a CompHEP
# vertex table (colours implicit, or written with -colors) it compares, at
# random momenta and for every value of the free Lorentz and spinor
# indices, each UFO vertex (sum of coupling * colour * Lorentz structure)
# with i times the table's row (factor * Lorentz part, times the row's
# colour), the colour tensors contracted with random weights.
#
# Conventions compared. Spinors: the row's chain psibar_1 M psi_2 is the
# UFO structure with label 2 on M's row and label 1 on its column. Colour:
# the row's L(ci,cj,ca) is (T^a)_{ij} = (lambda^a / 2)_{ij} with i the
# antitriplet field's index; F, the colour of a row of three octets (and
# the -colors text F(..)), is -i f^{abc} with f the structure constant of
# these generators ([T^a, T^b] = i f^{abc} T^c): a reader builds such a
# row as factor * Lorentz part * f^{abc}, i times the row; D is their d; the
# UFO's T(a,i,j) takes the triplet's index i first, so its matrices are
# the transposes, and its f and d are those of its own generators
# ([T(a), T(b)] = i f(a,b,c) T(c)). Lorentz epsilon: the row's
# eps(a,b,c,d) and UFO's Epsilon(a,b,c,d) both have upper indices and
# eps^{0123} = +1.
import cmath
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
from vertex_eval import (GELL_MANN, colour_factors, entry, load_ufo, read_rows, row_value,
                         structure_constants, ufo_parameters, ufo_value)

pkg_dir = os.path.abspath(sys.argv[1])
ufo = load_ufo(pkg_dir)

failures = []


def fail(msg):
    failures.append(msg)


# ---- parameter values -------------------------------------------------------
env = ufo_parameters(ufo)

# ---- what MadGraph does with the package ------------------------------------
modules = sorted(f[:-3] for f in os.listdir(pkg_dir) if f.endswith('.py') and f != '__init__.py')
for m in ('propagators', 'decays', 'write_param_card', 'object_library', 'parameters', 'vertices'):
    if m not in modules:
        fail('no module %s' % m)
for f in os.listdir(pkg_dir):
    if f.endswith('.py') and re.search(r'^\s*(from\s+\.|import\s+\.)', open(os.path.join(pkg_dir, f)).read(), re.M):
        fail('%s imports relatively' % f)
for m in modules:
    r = subprocess.run([sys.executable, '-c', 'import sys; sys.path.insert(0, %r); import %s' % (pkg_dir, m)],
                       capture_output=True, text=True)
    if r.returncode:
        fail('import %s with the folder on sys.path: %s' % (m, r.stderr.strip().split('\n')[-1]))


def read_param_card(path):
    """(block, code) -> value of an SLHA card: BLOCK lines open a block, DECAY
    lines give a width, other lines a code and a value; # starts a comment."""
    card, block = {}, None
    for line in open(path):
        w = line.split('#')[0].split()
        if not w:
            continue
        if w[0].upper() == 'BLOCK':
            block = w[1].upper()
        elif w[0].upper() == 'DECAY':
            card['DECAY', int(w[1])] = float(w[2])
            block = None
        else:
            if (block, int(w[0])) in card:
                fail('card: %s %s twice' % (block, w[0]))
            card[block, int(w[0])] = float(w[1])
    return card


def evaluate(externals):
    """Every parameter's value, the external ones given."""
    e = dict(env_base)
    for p in ufo.all_parameters:
        e[p.name] = externals[p.name] if p.nature == 'external' else eval(p.value, e)
    return e


env_base = {'cmath': cmath, 'complex': complex, 'abs': abs}
for name in ('complexconjugate', 're', 'im', 'csc', 'sec', 'acsc', 'asec', 'cot'):
    env_base[name] = getattr(ufo.function_library, name)
copy = os.path.join(tempfile.mkdtemp(), 'model')
shutil.copytree(pkg_dir, copy)
if os.path.exists(os.path.join(copy, 'param_card.dat')):
    os.remove(os.path.join(copy, 'param_card.dat'))
r = subprocess.run([sys.executable, 'write_param_card.py'], cwd=copy, capture_output=True, text=True)
if r.returncode or not os.path.exists(os.path.join(copy, 'param_card.dat')):
    fail('python3 write_param_card.py: %s' % r.stderr.strip())
else:
    if open(os.path.join(copy, 'param_card.dat')).read() != open(os.path.join(pkg_dir, 'param_card.dat')).read():
        fail('the card of write_param_card.py differs from param_card.dat')
    card = read_param_card(os.path.join(copy, 'param_card.dat'))
    ext = [p for p in ufo.all_parameters if p.nature == 'external']
    if sorted(card) != sorted((p.lhablock, p.lhacode[0]) for p in ext):
        fail('card entries %r, external parameters %r' % (sorted(card), [p.name for p in ext]))
    else:
        from_card = evaluate(dict((p.name, card[p.lhablock, p.lhacode[0]]) for p in ext))
        given = evaluate(dict((p.name, p.value) for p in ext))
        for p in ufo.all_parameters:
            if abs(complex(from_card[p.name]) - complex(given[p.name])) > 1e-13 * (1 + abs(complex(given[p.name]))):
                fail('parameter %s from the card %r, in the package %r' % (p.name, from_card[p.name], given[p.name]))
shutil.rmtree(os.path.dirname(copy))

# The strong coupling: aS external SMINPUTS 3, a coupling computed from it.
prm = dict((p.name, p) for p in ufo.all_parameters)
if 'aS' in prm:
    a = prm['aS']
    if (a.nature, a.lhablock, a.lhacode) != ('external', 'SMINPUTS', [3]):
        fail('aS is %s %s %s' % (a.nature, a.lhablock, a.lhacode))
    gs = [p for p in ufo.all_parameters if p.nature == 'internal' and
          p.value.lstrip('-') == '2*cmath.sqrt(aS)*cmath.sqrt(cmath.pi)']
    if len(gs) != 1:
        fail('no one coupling 2*cmath.sqrt(aS)*cmath.sqrt(cmath.pi): %r' % gs)

# Gauges: Feynman gauge ([0, 1]) when every massive vector has its
# Goldstone boson (its mass, charge 0 or that of the vector) and a ghost.
massive = [p for p in ufo.all_particles if p.spin == 3 and p.mass.name != 'ZERO']
goldstones = [p for p in ufo.all_particles if p.GoldstoneBoson]
ghosts = [p for p in ufo.all_particles if p.GhostNumber]
for p in goldstones:
    if p.spin != 1 or p.GhostNumber:
        fail('Goldstone boson %s of spin %d, ghost number %d' % (p.name, p.spin, p.GhostNumber))
for p in ghosts:
    anti = [q for q in ufo.all_particles if q.name == p.antiname]
    if p.spin != -1 or abs(p.GhostNumber) != 1 or len(anti) != 1 or anti[0].GhostNumber != -p.GhostNumber:
        fail('ghost %s of spin %d, ghost number %d' % (p.name, p.spin, p.GhostNumber))
feynman = bool(massive) and all(any(g.mass is v.mass and g.charge == v.charge for g in goldstones) and
                                any(g.mass is v.mass for g in ghosts) for v in massive)
if ufo.gauge != ([0, 1] if feynman else [0]):
    fail('gauge %r with the massive vectors %r, Goldstone bosons %r and ghosts %r' % (ufo.gauge, massive, goldstones, ghosts))

coupling_value = {}
for c in ufo.all_couplings:
    v = eval(c.value, env)
    complex(v)
    coupling_value[c.name] = complex(v)
    if not c.order:
        fail('coupling %s without order' % c.name)

# ---- colour algebra -------------------------------------------------------------
T_ROW = [[[x / 2 for x in row] for row in m] for m in GELL_MANN]
T_UFO = [[[m[j][i] for j in range(3)] for i in range(3)] for m in T_ROW]
F_ROW, D_ROW = structure_constants(T_ROW)
F_UFO, D_UFO = structure_constants(T_UFO)
EPS3 = dict(((i, j, k), 0) for i, j, k in itertools.product(range(3), repeat=3))
for i, j, k in itertools.permutations(range(3)):
    EPS3[i, j, k] = 1 if (i, j, k) in ((0, 1, 2), (1, 2, 0), (2, 0, 1)) else -1

DIM = {3: 3, -3: 3, 8: 8}

# Colour structures of the UFO: name -> (representation of each argument,
# value at index values). 'rep' is what a particle at that argument must
# be; Identity joins a 3 to a -3, or two octets.
UFO_COLOUR = {
    'T': ((8, 3, -3), lambda a, i, j: T_UFO[a][i][j]),
    'f': ((8, 8, 8), lambda a, b, c: F_UFO[a, b, c]),
    'd': ((8, 8, 8), lambda a, b, c: D_UFO[a, b, c]),
    'Epsilon': ((3, 3, 3), lambda i, j, k: EPS3[i, j, k]),
    'EpsilonBar': ((-3, -3, -3), lambda i, j, k: EPS3[i, j, k]),
    'Identity': (None, lambda i, j: 1 if i == j else 0),
}
ROW_COLOUR = {
    'L': ((3, 3, 8), lambda i, j, a: T_ROW[a][i][j]),
    'F': ((8, 8, 8), lambda a, b, c: -1j * F_ROW[a, b, c]),
    'D': ((8, 8, 8), lambda a, b, c: D_ROW[a, b, c]),
}


def contract(factors, table, free):
    """Sum over the negative (summed) indices of a product of colour factors."""
    summed = {}
    for name, args in factors:
        reps = table[name][0]
        for k, x in enumerate(args):
            if x < 0:
                summed[x] = DIM[reps[k]] if reps else 3
    keys = sorted(summed)
    total = 0
    for vals in itertools.product(*[range(summed[k]) for k in keys]):
        ix = dict(free)
        ix.update(zip(keys, vals))
        term = 1
        for name, args in factors:
            term *= table[name][1](*[ix[x] for x in args])
            if term == 0:
                break
        total += term
    return total


def check_colour_reps(v, factors):
    rep = dict((k + 1, p.color) for k, p in enumerate(v.particles))
    for name, args in factors:
        want = UFO_COLOUR[name][0]
        if want is None:
            got = sorted(rep.get(x) for x in args if x > 0)
            if len(got) == 2 and got not in ([-3, 3], [8, 8]):
                fail('%s: Identity joins colours %r' % (v.name, got))
            continue
        for k, x in enumerate(args):
            if x > 0 and rep.get(x) != want[k]:
                fail('%s: argument %d of %s is particle %d of colour %r, not %d'
                     % (v.name, k + 1, name, x, rep.get(x), want[k]))


for v in ufo.all_vertices:
    if len(v.lorentz) == 0 or len(v.color) == 0:
        fail('%s: empty lists' % v.name)
    for (ci, li), c in v.couplings.items():
        if not (0 <= ci < len(v.color) and 0 <= li < len(v.lorentz)):
            fail('%s: coupling index (%d,%d) out of range' % (v.name, ci, li))
        if c.name not in coupling_value:
            fail('%s: unknown coupling %s' % (v.name, c.name))
    for l in v.lorentz:
        if len(l.spins) != len(v.particles):
            fail('%s: %s has %d spins for %d particles' % (v.name, l.name, len(l.spins), len(v.particles)))
        for k, p in enumerate(v.particles):
            if l.spins[k] != p.spin:
                fail('%s: spin %d of %s differs from the particle' % (v.name, l.spins[k], l.name))
    for c in v.color:
        try:
            check_colour_reps(v, colour_factors(c, UFO_COLOUR))
        except ValueError as e:
            fail('%s: %s' % (v.name, e))

# ---- the colour of a CompHEP row -------------------------------------------------
ROW_SYMBOL = re.compile(r'([LFD])\((c\d),(c\d),(c\d)\)|(c\d)\.(c\d)|d_SU3')


def split_terms(text):
    """Top-level terms of a row's Lorentz part, each with its sign."""
    terms, depth, start = [], 0, 0
    for k, ch in enumerate(text):
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
        elif (ch in '+-' and depth == 0 and k > start and text[k - 1] not in '*/^(' and
              not re.search(r'\d[eE]$', text[:k])):
            terms.append(text[start:k])
            start = k
    terms.append(text[start:])
    return terms


def row_colour(v, text):
    """The row's terms as (colour factors, Lorentz text); colour factors are
    (name, labels) with 0 for the summed index c0; None when the row names
    two summed indices alike (more than one c0 index to sum)."""
    colour = [p.color for p in v.particles]
    coloured = [k + 1 for k, c in enumerate(colour) if c != 1]
    explicit = ROW_SYMBOL.search(text) is not None and 'd_SU3' not in text
    out = []
    for term in split_terms(text):
        factors = []
        if explicit:
            for m in ROW_SYMBOL.finditer(term):
                if m.group(1):
                    factors.append((m.group(1), [int(m.group(k)[1:]) for k in (2, 3, 4)]))
                else:
                    factors.append(('delta', [int(m.group(5)[1:]), int(m.group(6)[1:])]))
            if sum(args.count(0) for _, args in factors) > 2:
                return None
            term = ROW_SYMBOL.sub('1', term)
        else:
            # CompHEP's implicit colour, from the colours of the particles.
            cs = [colour[k - 1] for k in coloured]
            if 'd_SU3' in term:
                factors.append(('D', coloured))
                term = term.replace('d_SU3', '1')
            elif sorted(cs) == [-3, 3, 8]:
                factors.append(('L', [coloured[cs.index(-3)], coloured[cs.index(3)], coloured[cs.index(8)]]))
            elif cs == [8, 8, 8]:
                factors.append(('F', coloured))
            elif cs in ([3, 3, 3], [-3, -3, -3]):
                factors.append(('eps', coloured))
            elif len(cs) == 2:
                factors.append(('delta', coloured))
            elif cs:
                return None
        out.append((factors, term))
    return out


def row_colour_value(factors, free):
    summed = [0] if any(0 in args for _, args in factors) else []
    dim = 3
    for name, args in factors:
        if 0 in args:
            reps = ROW_COLOUR[name][0] if name in ROW_COLOUR else (3, 3, 3)
            dim = DIM[reps[args.index(0)]]
    total = 0
    for s in (range(dim) if summed else [None]):
        ix = dict(free)
        ix[0] = s
        term = 1
        for name, args in factors:
            vals = [ix[x] for x in args]
            if name == 'delta':
                term *= 1 if vals[0] == vals[1] else 0
            elif name == 'eps':
                term *= EPS3[tuple(vals)]
            else:
                term *= ROW_COLOUR[name][1](*vals)
        total += term
    return total


# ---- comparison with the CompHEP table ----------------------------------------------
def weighted_colours(v, row_terms, draws):
    """For each draw of random weights over the values of the free colour
    indices: the weighted sums of each UFO colour structure and of each row
    term's colour."""
    coloured = [k + 1 for k, p in enumerate(v.particles) if p.color != 1]
    ufo_factors = [colour_factors(c, UFO_COLOUR) for c in v.color]
    values = []
    for vals in itertools.product(*[range(DIM[v.particles[k - 1].color]) for k in coloured]):
        free = dict(zip(coloured, vals))
        values.append(([contract(fs, UFO_COLOUR, free) for fs in ufo_factors],
                       [row_colour_value(fs, free) for fs, _ in row_terms]))
    out = []
    for _ in range(draws):
        wu = [0] * len(v.color)
        wr = [0] * len(row_terms)
        for u, r in values:
            w = complex(random.uniform(-1, 1), random.uniform(-1, 1))
            for ci, x in enumerate(u):
                wu[ci] += w * x
            for t, x in enumerate(r):
                wr[t] += w * x
        out.append((wu, wr))
    return out


compared = 0
if len(sys.argv) > 2:
    rows = read_rows(sys.argv[2])
    random.seed(7)
    params = dict((k, env[k]) for k in env if not k.startswith('_'))
    for v in ufo.all_vertices:
        names = tuple(p.name for p in v.particles)
        if names not in rows:
            continue
        factor, lpart = rows[names]
        if re.search(r'\bM\d', lpart):
            continue
        row_terms = row_colour(v, lpart)
        if row_terms is None:
            continue
        n = len(v.particles)
        mom = [None] + [[random.uniform(-1, 1) for _ in range(4)] for _ in range(n)]
        fermions = [k + 1 for k, p in enumerate(v.particles) if p.spin == 2]
        if len(fermions) not in (0, 2):
            continue
        vectors = [k + 1 for k, p in enumerate(v.particles) if p.spin == 3]
        spin_vals = list(itertools.product(range(4), repeat=2)) if fermions else [(0, 0)]
        cf = eval(factor.replace('^', '**').replace('Sqrt2', '(2**0.5)').replace('i*', '1j*'), dict(params))
        colours = weighted_colours(v, row_terms, 2)
        bad = False
        for lv in itertools.product(range(4), repeat=len(vectors)):
            if bad:
                break
            lor = dict(zip(vectors, lv))
            row_lorentz = [row_value(text, mom, lor, params) for _, text in row_terms]
            for r, c in spin_vals:
                free = dict(lor)
                if fermions:
                    free[fermions[1]] = r  # label 2: the row of psibar_1 M psi_2
                    free[fermions[0]] = c
                lorentz = {}
                for li in set(li for _, li in v.couplings):
                    lorentz[li] = ufo_value(v.lorentz[li].structure, mom, free)
                for wu, wr in colours:
                    uv = sum(coupling_value[cp.name] * wu[ci] * lorentz[li] for (ci, li), cp in v.couplings.items())
                    want = 1j * cf * sum(wr[t] * entry(x, r, c) for t, x in enumerate(row_lorentz))
                    if abs(uv - want) > 1e-9 * (1 + abs(want)):
                        fail('%s %s: UFO %r, i*row %r at %r %r' % (v.name, names, uv, want, lor, (r, c)))
                        bad = True
                        break
                if bad:
                    break
        compared += 1
    if compared == 0:
        fail('no vertex compared with the table')

for f in failures[:20]:
    print(f)
print('checked %d vertices, compared %d with the table, %d failures' % (len(ufo.all_vertices), compared, len(failures)))
sys.exit(1 if failures else 0)
