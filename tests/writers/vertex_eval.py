# Evaluators shared by the checks of written vertices: the Dirac and
# colour matrices, a CompHEP row's Lorentz part and a UFO Lorentz structure
# at numeric momenta and free indices, and the loading of a UFO package.
#
# Lorentz indices are upper throughout: row_value and ufo_value give the
# component T^{mu nu ...} at the free index values; a momentum is the list
# of its contravariant components. The Dirac matrices are in the chiral
# basis, gamma5 = diag(-1, -1, 1, 1).
import cmath
import importlib
import itertools
import os
import re
import sys

I = 1j


def load_ufo(pkg_dir):
    """The UFO package in pkg_dir, imported as a package."""
    pkg_dir = os.path.abspath(pkg_dir)
    sys.path.insert(0, os.path.dirname(pkg_dir))
    return importlib.import_module(os.path.basename(pkg_dir))


def ufo_parameters(ufo):
    """Name -> value of every parameter of the package, internal ones
    evaluated in order; the dictionary also serves to evaluate couplings."""
    env = {'cmath': cmath, 'complex': complex, 'abs': abs}
    for name in ('complexconjugate', 're', 'im', 'csc', 'sec', 'acsc', 'asec', 'cot'):
        env[name] = getattr(ufo.function_library, name)
    for p in ufo.all_parameters:
        env[p.name] = p.value if p.nature == 'external' else eval(p.value, env)
        complex(env[p.name])
    return env


# ---- colour algebra -------------------------------------------------------------
GELL_MANN = [
    [[0, 1, 0], [1, 0, 0], [0, 0, 0]],
    [[0, -I, 0], [I, 0, 0], [0, 0, 0]],
    [[1, 0, 0], [0, -1, 0], [0, 0, 0]],
    [[0, 0, 1], [0, 0, 0], [1, 0, 0]],
    [[0, 0, -I], [0, 0, 0], [I, 0, 0]],
    [[0, 0, 0], [0, 0, 1], [0, 1, 0]],
    [[0, 0, 0], [0, 0, -I], [0, I, 0]],
    [[3 ** -0.5, 0, 0], [0, 3 ** -0.5, 0], [0, 0, -2 * 3 ** -0.5]],
]


def mat3(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def trace3(a):
    return a[0][0] + a[1][1] + a[2][2]


def structure_constants(t):
    """f and d of generators t: f^{abc} = -2i Tr([t^a,t^b] t^c), d^{abc} = 2 Tr({t^a,t^b} t^c)."""
    f, d = {}, {}
    for a, b, c in itertools.product(range(8), repeat=3):
        abc = trace3(mat3(mat3(t[a], t[b]), t[c]))
        bac = trace3(mat3(mat3(t[b], t[a]), t[c]))
        f[a, b, c] = (-2j * (abc - bac)).real
        d[a, b, c] = (2 * (abc + bac)).real
    return f, d


FACTOR = re.compile(r'(\w+)\(([-\d,]*)\)')


def colour_factors(text, known):
    """'T(1,-1,3)*T(2,4,-1)' -> [('T', [1, -1, 3]), ('T', [2, 4, -1])]; '1' -> []."""
    if text == '1':
        return []
    out = []
    for part in text.split('*'):
        m = FACTOR.fullmatch(part)
        if not m or m.group(1) not in known:
            raise ValueError('colour structure %r' % text)
        out.append((m.group(1), [int(x) for x in m.group(2).split(',')]))
    return out


# ---- Dirac algebra ------------------------------------------------------------
G = [
    [[0, 0, 1, 0], [0, 0, 0, 1], [1, 0, 0, 0], [0, 1, 0, 0]],
    [[0, 0, 0, 1], [0, 0, 1, 0], [0, -1, 0, 0], [-1, 0, 0, 0]],
    [[0, 0, 0, -I], [0, 0, I, 0], [0, I, 0, 0], [-I, 0, 0, 0]],
    [[0, 0, 1, 0], [0, 0, 0, -1], [-1, 0, 0, 0], [0, 1, 0, 0]],
]
G5 = [[-1, 0, 0, 0], [0, -1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
ONE = [[1 if i == j else 0 for j in range(4)] for i in range(4)]
METRIC = [1, -1, -1, -1]


def parity(perm):
    perm, sign = list(perm), 1
    for i in range(len(perm)):
        while perm[i] != i:
            j = perm[i]
            perm[i], perm[j] = perm[j], perm[i]
            sign = -sign
    return sign


# eps^{mu nu rho sigma}, upper indices, eps^{0123} = +1.
EPS4 = dict((k, 0) for k in itertools.product(range(4), repeat=4))
for k in itertools.permutations(range(4)):
    EPS4[k] = parity(k)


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


def entry(x, r, c):
    return x.a[r][c] if isinstance(x, M) else (complex(x) if r == c else 0)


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

    def eps(m):
        # eps(a,b,c,d) = eps_{alpha beta gamma delta} a^alpha b^beta c^gamma d^delta,
        # the lower tensor being minus the upper one.
        vs = [vec(a[0], int(a[1:])) for a in m.group(1).split(',')]
        total = 0
        for k, s in EPS4.items():
            if s:
                total -= s * vs[0][k[0]] * vs[1][k[1]] * vs[2][k[2]] * vs[3][k[3]]
        return '(%r)' % total

    t = text.replace('^', '**')
    t = re.sub(r'eps\(([mp]\d,[mp]\d,[mp]\d,[mp]\d)\)', eps, t)
    t = re.sub(r'([mp])(\d)\.([mp])(\d)', cnv, t)
    t = re.sub(r'G\(m(\d)\)', lambda m: 'M(G[%d])' % lor[int(m.group(1))], t)
    t = re.sub(r'G\(p(\d)\)', lambda m: 'slash(mom[%s])' % m.group(1), t)
    t = t.replace('G5', 'M(G5)')
    t = re.sub(r'\bi\b', '1j', t)
    e = dict(params)
    e.update({'M': M, 'G': G, 'G5': G5, 'slash': slash, 'mom': mom, 'Sqrt2': 2 ** 0.5})
    return eval(t, e)


# ---- a UFO Lorentz structure at fixed free indices --------------------------------
def ufo_value(structure, mom, free):
    """free: label -> value of the free index of that label (Lorentz or spinor)."""
    neg = sorted(set(int(x) for x in re.findall(r'[(,](-\d+)', structure)))
    lorentz_neg = set(int(x) for x in re.findall(r'\b(?:P|Gamma)\((-\d+),', structure))
    for args in re.findall(r'(?:Metric|Epsilon)\(([-\d,]+)\)', structure):
        lorentz_neg |= set(int(x) for x in args.split(',') if int(x) < 0)
    total = 0
    for vals in itertools.product(range(4), repeat=len(neg)):
        ix = dict(free)
        ix.update(zip(neg, vals))
        sign = 1
        for n in lorentz_neg:
            sign *= METRIC[ix[n]]
        e = {
            'P': lambda mu, n: mom[n][ix[mu]],
            'Metric': lambda a, b: (METRIC[ix[a]] if ix[a] == ix[b] else 0),
            'Epsilon': lambda a, b, c, d: EPS4[ix[a], ix[b], ix[c], ix[d]],
            'Gamma': lambda mu, a, b: G[ix[mu]][ix[a]][ix[b]],
            'Gamma5': lambda a, b: G5[ix[a]][ix[b]],
            'ProjM': lambda a, b: (ONE[ix[a]][ix[b]] - G5[ix[a]][ix[b]]) / 2,
            'ProjP': lambda a, b: (ONE[ix[a]][ix[b]] + G5[ix[a]][ix[b]]) / 2,
            'Identity': lambda a, b: ONE[ix[a]][ix[b]],
        }
        total += sign * eval(structure, e)
    return total


# ---- a CompHEP vertex table ------------------------------------------------------
def read_rows(path):
    rows = {}
    with open(path) as f:
        lines = f.read().split('\n')[3:]
    for line in lines:
        cells = line.split('|')
        if len(cells) < 6:
            continue
        names = tuple(c.strip() for c in cells[:-2] if c.strip())
        rows[names] = (cells[-2].strip(), cells[-1].strip())
    return rows
