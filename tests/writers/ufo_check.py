# Checks a generated UFO package: python3 ufo_check.py PACKAGE_DIR [LGRNG_FILE]
#
# Imports the package, checks the lengths of every vertex's lists and
# evaluates every coupling with the parameters' values. With a CompHEP
# vertex table it compares, at random momenta and for every value of the
# free indices, each UFO vertex (sum of coupling * Lorentz structure) with
# i times the table's row (factor * Lorentz part). The spinor convention
# compared: the row's chain psibar_1 M psi_2 is the UFO structure with
# label 2 on M's row and label 1 on its column.
import cmath
import importlib
import itertools
import os
import random
import re
import sys

pkg_dir = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.dirname(pkg_dir))
ufo = importlib.import_module(os.path.basename(pkg_dir))

failures = []


def fail(msg):
    failures.append(msg)


# ---- parameter values -------------------------------------------------------
env = {'cmath': cmath, 'complex': complex, 'abs': abs}
for name in ('complexconjugate', 're', 'im', 'csc', 'sec', 'acsc', 'asec', 'cot'):
    env[name] = getattr(ufo.function_library, name)
for p in ufo.all_parameters:
    env[p.name] = p.value if p.nature == 'external' else eval(p.value, env)
    complex(env[p.name])

coupling_value = {}
for c in ufo.all_couplings:
    v = eval(c.value, env)
    complex(v)
    coupling_value[c.name] = complex(v)
    if not c.order:
        fail('coupling %s without order' % c.name)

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

# ---- Dirac algebra ------------------------------------------------------------
I = 1j
G = [
    [[0, 0, 1, 0], [0, 0, 0, 1], [1, 0, 0, 0], [0, 1, 0, 0]],
    [[0, 0, 0, 1], [0, 0, 1, 0], [0, -1, 0, 0], [-1, 0, 0, 0]],
    [[0, 0, 0, -I], [0, 0, I, 0], [0, I, 0, 0], [-I, 0, 0, 0]],
    [[0, 0, 1, 0], [0, 0, 0, -1], [-1, 0, 0, 0], [0, 1, 0, 0]],
]
G5 = [[-1, 0, 0, 0], [0, -1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
ONE = [[1 if i == j else 0 for j in range(4)] for i in range(4)]
METRIC = [1, -1, -1, -1]


class M(object):
    """A 4x4 matrix in the spinor space of the fermion line, or a number."""

    def __init__(self, a):
        self.a = [[complex(x) for x in row] for row in a]

    @staticmethod
    def lift(x):
        return x if isinstance(x, M) else M([[x if i == j else 0 for j in range(4)] for i in range(4)])

    def __add__(self, o):
        o = M.lift(o)
        return M([[self.a[i][j] + o.a[i][j] for j in range(4)] for i in range(4)])

    __radd__ = __add__

    def __neg__(self):
        return M([[-x for x in row] for row in self.a])

    def __sub__(self, o):
        return self + (-M.lift(o))

    def __rsub__(self, o):
        return M.lift(o) - self

    def __mul__(self, o):
        if not isinstance(o, M):
            return M([[x * o for x in row] for row in self.a])
        return M([[sum(self.a[i][k] * o.a[k][j] for k in range(4)) for j in range(4)] for i in range(4)])

    def __rmul__(self, o):
        return self * o

    def __truediv__(self, o):
        return self * (1.0 / o)


def slash(p):
    return M([[sum(METRIC[m] * p[m] * G[m][i][j] for m in range(4)) for j in range(4)] for i in range(4)])


# ---- a CompHEP row as a number or a matrix -------------------------------------
def row_value(text, mom, lor, params):
    def dot(x, y):
        return sum(METRIC[m] * x[m] * y[m] for m in range(4))

    def vec(kind, n):
        if kind == 'p':
            return mom[n]
        e = [0, 0, 0, 0]
        e[lor[n]] = METRIC[lor[n]]  # the free index, upper: g^{mu nu} e_nu
        return e

    def cnv(m):
        return '(%r)' % dot(vec(m.group(1), int(m.group(2))), vec(m.group(3), int(m.group(4))))

    t = text.replace('^', '**')
    t = re.sub(r'([mp])(\d)\.([mp])(\d)', cnv, t)
    t = re.sub(r'G\(m(\d)\)', lambda m: 'M(G[%d])' % lor[int(m.group(1))], t)
    t = re.sub(r'G\(p(\d)\)', lambda m: 'slash(mom[%s])' % m.group(1), t)
    t = t.replace('G5', 'M(G5)')
    t = re.sub(r'\bi\b', '1j', t)
    e = dict(params)
    e.update({'M': M, 'G': G, 'G5': G5, 'slash': slash, 'mom': mom, 'Sqrt2': 2 ** 0.5})
    return eval(t, e)


# ---- a UFO structure at fixed free indices ----------------------------------------
def ufo_value(structure, mom, free):
    """free: label -> value of the free index of that label (Lorentz or spinor)."""
    neg = sorted(set(int(x) for x in re.findall(r'[(,](-\d+)', structure)))
    total = 0
    for vals in itertools.product(range(4), repeat=len(neg)):
        ix = dict(free)
        ix.update(zip(neg, vals))
        sign = 1
        lorentz_neg = set(int(x) for x in re.findall(r'\b(?:P|Gamma)\((-\d+),', structure))
        for a, b in re.findall(r'Metric\((-?\d+),(-?\d+)\)', structure):
            lorentz_neg |= set(int(x) for x in (a, b) if int(x) < 0)
        for n in lorentz_neg:
            sign *= METRIC[ix[n]]
        e = {
            'P': lambda mu, n: mom[n][ix[mu]],
            'Metric': lambda a, b: (METRIC[ix[a]] if ix[a] == ix[b] else 0),
            'Gamma': lambda mu, a, b: G[ix[mu]][ix[a]][ix[b]],
            'Gamma5': lambda a, b: G5[ix[a]][ix[b]],
            'ProjM': lambda a, b: (ONE[ix[a]][ix[b]] - G5[ix[a]][ix[b]]) / 2,
            'ProjP': lambda a, b: (ONE[ix[a]][ix[b]] + G5[ix[a]][ix[b]]) / 2,
            'Identity': lambda a, b: ONE[ix[a]][ix[b]],
        }
        total += sign * eval(structure, e)
    return total


# ---- comparison with the CompHEP table ----------------------------------------------
def read_rows(path):
    rows = {}
    with open(path) as f:
        lines = f.read().split('\n')[3:]
    for line in lines:
        cells = line.split('|')
        if len(cells) < 6:
            continue
        names = tuple(c.strip() for c in cells[:4] if c.strip())
        rows[names] = (cells[4].strip(), cells[5].strip())
    return rows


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
        if len(v.color) != 1 or re.search(r'\bM\d', lpart):
            continue
        n = len(v.particles)
        mom = [None] + [[random.uniform(-1, 1) for _ in range(4)] for _ in range(n)]
        fermions = [k + 1 for k, p in enumerate(v.particles) if p.spin == 2]
        if len(fermions) not in (0, 2):
            continue
        vectors = [k + 1 for k, p in enumerate(v.particles) if p.spin == 3]
        spin_vals = list(itertools.product(range(4), repeat=2)) if fermions else [None]
        for lv in itertools.product(range(4), repeat=len(vectors)):
            lor = dict(zip(vectors, lv))
            cf = eval(factor.replace('^', '**').replace('Sqrt2', '(2**0.5)').replace('i*', '1j*'), dict(params))
            rv = row_value(lpart, mom, lor, params) * cf * 1j
            for sv in spin_vals:
                free = dict(lor)
                if sv:
                    r, c = sv
                    free[fermions[1]] = r  # label 2: the row of psibar_1 M psi_2
                    free[fermions[0]] = c
                uv = 0
                for (ci, li), cp in v.couplings.items():
                    uv += coupling_value[cp.name] * ufo_value(v.lorentz[li].structure, mom, free)
                if sv and not isinstance(rv, M):
                    rv = M.lift(rv)
                want = rv.a[sv[0]][sv[1]] if isinstance(rv, M) else complex(rv)
                if abs(uv - want) > 1e-9 * (1 + abs(want)):
                    fail('%s %s: UFO %r, i*row %r at %r %r' % (v.name, names, uv, want, lor, sv))
                    break
        compared += 1
    if compared == 0:
        fail('no vertex compared with the table')

for f in failures[:20]:
    print(f)
print('checked %d vertices, compared %d with the table, %d failures' % (len(ufo.all_vertices), compared, len(failures)))
sys.exit(1 if failures else 0)
