# The colour phase of written vertices, tested on tree amplitudes:
#   python3 colour_ward.py chep DIR   (DIR holds lgrng1.mdl, prtcls1.mdl, vars1.mdl)
#   python3 colour_ward.py ufo PACKAGE_DIR
#
# From the vertices of q qbar g and g g g (and g g g g in the UFO) it builds
# the tree amplitudes of q qbar -> g g (t-, u- and s-channel) and, from the
# UFO, g g -> g g, with explicit Dirac spinors, colour matrices and
# polarisation vectors. Checked:
#   - the Ward identity: with gluon 1's polarisation replaced by its
#     momentum and the other gluons transverse, every amplitude (each
#     colour, spin and polarisation) vanishes, for u U (massless) and t T
#     (its mass from the model);
#   - the same with the three-gluon vertex multiplied by i, -1 and -i must
#     fail: the check sees the phase;
#   - sigma(u U -> G G) at sqrt(s) = 100 GeV, |cos theta| < 0.8, massless
#     quarks: 1718.28 pb for GG = 1.2177 (g g -> g g from the UFO: 59882 pb).
#
# How a reader takes the vertices (the Feynman rule is what enters the
# amplitude; all momenta incoming; T = lambda/2, [T^a, T^b] = i f^abc T^c):
#   CompHEP row with factor c and Lorentz part L: the rule is i c L times
#   the colour the particles imply, (T^a)_{ij} for (antitriplet, triplet,
#   octet) with i the antitriplet's (psibar's) index, -i f^abc for three
#   octets (so the rule is c L f^abc);
#   UFO vertex: the rule is sum coupling * colour * Lorentz structure;
#   T(a,i,j) = (T^a)_{ij} with i the index of the triplet particle, f the
#   real f of these T. The triplet particle stands for the incoming quark
#   (its momentum, its colour); a fermion structure is the matrix of the
#   chain psibar M psi with the triplet's spinor label on M's row, as
#   tests/writers/ufo_check.py reads it. Reading T(a,i,j) as the transpose
#   instead, with f that of the transposed matrices (the conjugate
#   representation), must give the same Ward identity and cross sections;
#   it is run too.
# Propagators: quark i(pslash + m)/(p^2 - m^2), gluon -i g_{mu nu}/k^2.
import itertools
import sys

import numpy as np

sys.dont_write_bytecode = True  # no cache files in the source tree
from vertex_eval import (G, GELL_MANN, METRIC, M, colour_factors, load_ufo, read_rows, row_value, ufo_parameters,
                         ufo_value)

GEV2_TO_PB = 0.3893794e9
SQRT_S = 100.0
COS_CUT = 0.8
GS = 1.2177  # the strong coupling of the shipped models


def analytic_sigma(spin_colour_averaged_m2):
    """sigma in pb over |cos theta| < COS_CUT for two identical gluons in
    the final state: dsigma/dcos = |M|^2 / (32 pi s), times 1/2."""
    s = SQRT_S ** 2
    c = np.linspace(-COS_CUT, COS_CUT, 200001)
    t, u = -s / 2 * (1 - c), -s / 2 * (1 + c)
    return 0.5 * np.trapz(spin_colour_averaged_m2(s, t, u) / (32 * np.pi * s), c) * GEV2_TO_PB


# The textbook tree-level |M|^2, averaged over the initial spins and colours
# and summed over the final ones, massless quarks: 1718.28 pb and 59882 pb.
SIGMA_QQ_GG = analytic_sigma(
    lambda s, t, u: GS ** 4 * (32 / 27 * (t * t + u * u) / (t * u) - 8 / 3 * (t * t + u * u) / s ** 2))
SIGMA_GG_GG = analytic_sigma(lambda s, t, u: 4.5 * GS ** 4 * (3 - t * u / s ** 2 - s * u / t ** 2 - s * t / u ** 2))
WARD_TOL = 1e-10
WRONG_PHASES = (1j, -1, -1j)
PHASE_NAME = {1j: 'i', -1: '-1', -1j: '-i'}

g = np.diag(np.array(METRIC, dtype=float))
GAMMA = np.array(G, dtype=complex)
T_STD = np.array(GELL_MANN, dtype=complex) / 2


def structure_f(t):
    """f^abc = -2i Tr([t^a, t^b] t^c), real for hermitian t."""
    tt = np.einsum('aij,bjk,cki->abc', t, t, t)
    return (-2j * (tt - tt.transpose(1, 0, 2))).real


F_STD = structure_f(T_STD)
assert np.allclose(np.einsum('aij,bjk->abik', T_STD, T_STD) - np.einsum('bij,ajk->abik', T_STD, T_STD),
                   1j * np.einsum('abc,cik->abik', F_STD, T_STD))

failures = []


def check(ok, msg):
    print(('ok    ' if ok else 'FAIL  ') + msg)
    if not ok:
        failures.append(msg)


# ---- kinematics and wave functions ---------------------------------------------
def slash(p):
    return np.einsum('mij,m->ij', GAMMA, g @ p)


def msqrt(a):
    w, v = np.linalg.eigh(a)
    return v @ np.diag(np.sqrt(np.clip(w, 0, None))) @ v.conj().T


def spinors(p, m):
    """Columns u(p, s) and v(p, s), s = 1, 2 (chiral basis)."""
    sig = [np.eye(2), np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.array([[1, 0], [0, -1]])]
    ps = p[0] * sig[0] - sum(p[k] * sig[k] for k in (1, 2, 3))
    psb = p[0] * sig[0] + sum(p[k] * sig[k] for k in (1, 2, 3))
    a, b = msqrt(ps), msqrt(psb)
    u = np.vstack([a, b])
    v = np.vstack([a, -b])
    one = np.eye(4)
    assert np.allclose((slash(p) - m * one) @ u, 0, atol=1e-9 * p[0])
    assert np.allclose((slash(p) + m * one) @ v, 0, atol=1e-9 * p[0])
    assert np.allclose(u @ u.conj().T @ GAMMA[0], slash(p) + m * one)
    return u, v


def bar(x):
    """Rows xbar = x^dagger gamma^0 of the columns x."""
    return x.conj().T @ GAMMA[0]


def transverse(k):
    """Two real unit polarisations orthogonal to k (rows, upper components)."""
    n = k[1:] / np.linalg.norm(k[1:])
    a = np.cross(n, [0.0, 0.0, 1.0] if abs(n[2]) < 0.9 else [1.0, 0.0, 0.0])
    a /= np.linalg.norm(a)
    b = np.cross(n, a)
    return np.array([[0, *a], [0, *b]])


def two_body(sqrt_s, m, cos_t, phi):
    """p1 (quark along +z), p2, k1, k2 of q qbar -> g g (massless gluons)."""
    e = sqrt_s / 2
    pz = np.sqrt(e * e - m * m)
    sin_t = np.sqrt(1 - cos_t * cos_t)
    n = np.array([sin_t * np.cos(phi), sin_t * np.sin(phi), cos_t])
    return (np.array([e, 0, 0, pz]), np.array([e, 0, 0, -pz]), np.array([e, *(e * n)]), np.array([e, *(-e * n)]))


def dot(a, b):
    return a @ g @ b


# ---- the Feynman rules of a CompHEP table ------------------------------------------
def read_values(path):
    """Name -> value of the parameters in vars1.mdl (and func1.mdl, where
    an expression evaluates)."""
    values = {'Sqrt2': 2 ** 0.5}
    for name in ('vars1.mdl', 'func1.mdl'):
        try:
            lines = open(path + '/' + name).read().split('\n')[3:]
        except OSError:
            continue
        for line in lines:
            cells = line.split('|')
            if len(cells) < 2 or not cells[0].strip():
                continue
            try:
                values[cells[0].strip().lstrip('*')] = float(eval(cells[1].replace('^', '**'), {
                    'sqrt': np.sqrt, 'sin': np.sin, 'cos': np.cos, 'tan': np.tan, 'atan': np.arctan,
                    'asin': np.arcsin, 'acos': np.arccos, 'exp': np.exp, 'log': np.log}, dict(values)))
            except Exception:
                pass
    return values


def lorentz_tensor(text, mom, vectors, params, spinor):
    """The row's Lorentz part as an array over the upper indices of the
    vector legs (in the given order), then the spinor row and column."""
    shape = (4,) * len(vectors) + ((4, 4) if spinor else ())
    out = np.zeros(shape, dtype=complex)
    momenta = [None] + [[float(x) for x in p] for p in mom]
    for idx in itertools.product(range(4), repeat=len(vectors)):
        x = row_value(text, momenta, dict(zip(vectors, idx)), params)
        if spinor:
            out[idx] = np.array(x.a) if isinstance(x, M) else x * np.eye(4)
        else:
            out[idx] = x
    return out


class ChepRules(object):
    def __init__(self, path):
        self.rows = read_rows(path + '/lgrng1.mdl')
        self.params = read_values(path)
        self.masses = {}
        for line in open(path + '/prtcls1.mdl').read().split('\n')[3:]:
            cells = [c.strip() for c in line.split('|')]
            if len(cells) > 5 and cells[1]:
                self.masses[cells[1]] = 0.0 if cells[4] == '0' else self.params[cells[4]]

    def row(self, names):
        for key, value in self.rows.items():
            if sorted(key) == sorted(names):
                return key, value
        raise KeyError('no row %s in the table' % ' '.join(names))

    def factor(self, text):
        return complex(row_value(text, [None], {}, self.params))

    def quark(self, q, Q):
        """(mu, a, cb, c, sb, s) -> rule, psibar leg Q, psi leg q; momenta
        (pbar, p, k) incoming."""
        key, (factor, lorentz) = self.row((Q, q, 'G'))
        c = self.factor(factor)
        legs = [key.index(Q), key.index(q), key.index('G')]

        def rule(pbar, p, k):
            mom = [None] * 3
            for leg, x in zip(legs, (pbar, p, k)):
                mom[leg] = x
            lor = lorentz_tensor(lorentz, mom, [legs[2] + 1], self.params, True)
            return 1j * c * np.einsum('mrs,aij->maijrs', lor, T_STD)
        return rule

    def three_gluon(self, phase=1):
        """(a, b, c, mu, nu, rho) -> rule at incoming momenta k1, k2, k3."""
        _, (factor, lorentz) = self.row(('G', 'G', 'G'))
        c = self.factor(factor) * phase

        def rule(k1, k2, k3):
            lor = lorentz_tensor(lorentz, [k1, k2, k3], [1, 2, 3], self.params, False)
            return 1j * c * np.einsum('abc,mnr->abcmnr', -1j * F_STD, lor)
        return rule


# ---- the Feynman rules of a UFO package ----------------------------------------------
class UfoRules(object):
    def __init__(self, path, transposed):
        self.ufo = load_ufo(path)
        env = ufo_parameters(self.ufo)
        self.coupling = dict((c.name, complex(eval(c.value, env))) for c in self.ufo.all_couplings)
        self.masses = dict((p.name, complex(env[p.mass.name]).real) for p in self.ufo.all_particles)
        t = T_STD.transpose(0, 2, 1) if transposed else T_STD
        f = structure_f(t)
        self.colour = {'T': t, 'f': f, 'Identity': None}

    def vertices(self, names):
        found = [v for v in self.ufo.all_vertices if sorted(p.name for p in v.particles) == sorted(names)]
        if not found:
            raise KeyError('no vertex %s in the package' % ' '.join(names))
        return found

    def colour_tensor(self, text, v):
        """A colour structure as an array over the colour indices of the
        coloured particles, in label order."""
        letters = 'abcdefghijklmnop'
        coloured = [k + 1 for k, p in enumerate(v.particles) if p.color != 1]
        name = dict((n, letters[i]) for i, n in enumerate(coloured))
        ops, subs = [], []
        for fn, args in colour_factors(text, self.colour):
            for x in args:
                if x not in name:
                    name[x] = letters[len(name)]
            if fn == 'Identity':
                dim = 8 if v.particles[args[0] - 1].color == 8 else 3
                ops.append(np.eye(dim))
            else:
                ops.append(self.colour[fn])
            subs.append(''.join(name[x] for x in args))
        out = ''.join(name[n] for n in coloured)
        if not ops:
            return np.ones(())
        return np.einsum(','.join(subs) + '->' + out, *ops)

    def rule(self, v, mom, colour_axes, lorentz_axes, phase=1):
        """sum coupling * colour * Lorentz at the momenta mom[label - 1]: an
        array over the colour indices of colour_axes (labels), then the free
        Lorentz or spinor index of each label of lorentz_axes."""
        coloured = [k + 1 for k, p in enumerate(v.particles) if p.color != 1]
        momenta = [None] + [[float(x) for x in p] for p in mom]
        total = 0
        for (ci, li), cp in v.couplings.items():
            c = self.colour_tensor(v.color[ci], v).transpose([coloured.index(x) for x in colour_axes])
            lor = np.zeros((4,) * len(lorentz_axes), dtype=complex)
            for idx in itertools.product(range(4), repeat=len(lorentz_axes)):
                lor[idx] = ufo_value(v.lorentz[li].structure, momenta, dict(zip(lorentz_axes, idx)))
            total = total + phase * self.coupling[cp.name] * np.multiply.outer(c, lor)
        return total

    def quark(self, q, Q):
        """As ChepRules.quark, summed over the package's vertices of Q q G."""
        def one(v):
            names = [p.name for p in v.particles]
            lq, lQ, lg = names.index(q) + 1, names.index(Q) + 1, names.index('G') + 1

            def rule(pbar, p, k):
                mom = [None] * 3
                for label, x in zip((lQ, lq, lg), (pbar, p, k)):
                    mom[label - 1] = x
                # colour (a, psibar's = Q's, psi's = q's); spinor row q, column Q
                return self.rule(v, mom, [lg, lQ, lq], [lg, lq, lQ]).transpose(3, 0, 1, 2, 4, 5)
            return rule
        rules = [one(v) for v in self.vertices((Q, q, 'G'))]
        return lambda pbar, p, k: sum(r(pbar, p, k) for r in rules)

    def gluons(self, n, phase):
        vs = self.vertices(('G',) * n)
        legs = list(range(1, n + 1))
        return lambda *k: sum(self.rule(v, list(k), legs, legs, phase) for v in vs)

    def three_gluon(self, phase=1):
        return self.gluons(3, phase)

    def four_gluon(self, phase=1):
        return self.gluons(4, phase)


# ---- amplitudes ------------------------------------------------------------------
def gluon_propagator(k):
    return -1j * g / dot(k, k)


def quark_propagator(p, m):
    return 1j * (slash(p) + m * np.eye(4)) / (dot(p, p) - m * m)


def qq_gg(quark, ggg, m, p1, p2, k1, k2, e1, e2):
    """A[i, j, a, b, s2, s1, h1, h2] of q(p1, j, s1) qbar(p2, i, s2) ->
    g(k1, a, e1[h1]) g(k2, b, e2[h2]); e1, e2 rows of upper components."""
    u, _ = spinors(p1, m)
    _, v = spinors(p2, m)
    vb = bar(v)
    w1, w2 = e1.conj() @ g, e2.conj() @ g
    # t and u: the quark meets gluon x first, then gluon y;
    # chain[i, j, colour x, colour y, s2, s1, pol x, pol y].
    chains = []
    for kx, wx, ky, wy in ((k1, w1, k2, w2), (k2, w2, k1, w1)):
        vx = quark(-(p1 - kx), p1, -kx)
        vy = quark(p2, p1 - kx, -ky)
        chains.append(np.einsum('Rr,nBikrx,Hn,xz,mAkjzs,hm,sS->ijABRShH', vb, vy, wy,
                                quark_propagator(p1 - kx, m), vx, wx, u, optimize=True))
    amp = chains[0] + chains[1].transpose(0, 1, 3, 2, 4, 5, 7, 6)
    # s: q qbar -> gluon (P = p1 + p2) -> g g.
    P = p1 + p2
    j = np.einsum('Rr,meijrs,sS->meijRS', vb, quark(p2, p1, -P), u)
    v3 = ggg(P, -k1, -k2)
    return amp + np.einsum('meijRS,mn,eabnMN,hM,HN->ijabRShH', j, gluon_propagator(P), v3, w1, w2,
                           optimize=True)


def gg_gg(ggg, gggg, q, e):
    """A[a1..a4, h1..h4] of g g -> g g with all momenta q[k] incoming and
    e[k] the polarisation rows (already conjugated for outgoing gluons)."""
    w = [x @ g for x in e]
    amp = np.einsum('abcdMNOP,hM,iN,jO,kP->abcdhijk', gggg(*q), *w, optimize=True)
    for (x, y), (z, t) in (((0, 1), (2, 3)), ((0, 2), (1, 3)), ((0, 3), (1, 2))):
        k = q[x] + q[y]
        left = np.einsum('abeMNR,hM,iN->abehiR', ggg(q[x], q[y], -k), w[x], w[y], optimize=True)
        right = np.einsum('cdeOPS,jO,kP->cdejkS', ggg(q[z], q[t], k), w[z], w[t], optimize=True)
        part = np.einsum('abehiR,RS,cdejkS->abcdhijk', left, gluon_propagator(k), right, optimize=True)
        # back to the order 1, 2, 3, 4 of the legs
        order = [x, y, z, t]
        perm = [order.index(n) for n in range(4)]
        amp = amp + part.transpose(perm + [4 + n for n in perm])
    return amp


# ---- the checks -------------------------------------------------------------------
def ward_qq(rules, q, Q, ggg, sqrt_s, m):
    """max |A| with gluon 1's polarisation replaced by k1, over max |A| of
    the physical amplitude; at a generic angle."""
    p1, p2, k1, k2 = two_body(sqrt_s, m, 0.3, 0.7)
    quark = rules.quark(q, Q)
    phys = qq_gg(quark, ggg, m, p1, p2, k1, k2, transverse(k1), transverse(k2))
    ward = qq_gg(quark, ggg, m, p1, p2, k1, k2, k1[None, :] / k1[0], transverse(k2))
    return np.abs(ward).max() / np.abs(phys).max()


def ward_gg(ggg, gggg):
    _, _, k3, k4 = two_body(SQRT_S, 0.0, 0.3, 0.7)
    q = [np.array([50.0, 0, 0, 50.0]), np.array([50.0, 0, 0, -50.0]), -k3, -k4]
    pols = [transverse(np.array([50.0, 0, 0, 50.0])), transverse(np.array([50.0, 0, 0, -50.0])),
            transverse(k3), transverse(k4)]
    phys = gg_gg(ggg, gggg, q, pols)
    ward = gg_gg(ggg, gggg, q, [q[0][None, :] / q[0][0]] + pols[1:])
    return np.abs(ward).max() / np.abs(phys).max()


def cross_section(summed, average):
    """sigma in pb of a massless 2 -> 2 with identical final particles,
    |cos theta| < COS_CUT; summed(cos) the sum of |A|^2."""
    s = SQRT_S ** 2
    x, w = np.polynomial.legendre.leggauss(20)
    total = sum(wk * summed(COS_CUT * xk) for xk, wk in zip(x, w)) * COS_CUT
    return total * average / (32 * np.pi * s) / 2 * GEV2_TO_PB


def sigma_qq(rules, ggg):
    quark = rules.quark('u', 'U')

    def summed(c):
        p1, p2, k1, k2 = two_body(SQRT_S, 0.0, c, 0.0)
        return np.sum(np.abs(qq_gg(quark, ggg, 0.0, p1, p2, k1, k2, transverse(k1), transverse(k2))) ** 2)
    return cross_section(summed, 1 / 4 / 9)


def sigma_gg(ggg, gggg):
    def summed(c):
        p1, p2, k3, k4 = two_body(SQRT_S, 0.0, c, 0.0)
        q = [p1, p2, -k3, -k4]
        return np.sum(np.abs(gg_gg(ggg, gggg, q, [transverse(p1), transverse(p2), transverse(k3),
                                                  transverse(k4)])) ** 2)
    return cross_section(summed, 1 / 4 / 64)


def check_rules(rules, label):
    for q, Q, sqrt_s in (('u', 'U', SQRT_S), ('t', 'T', 500.0)):
        m = 0.0 if q == 'u' else rules.masses[q]
        r = ward_qq(rules, q, Q, rules.three_gluon(), sqrt_s, m)
        check(r < WARD_TOL, '%s: Ward identity of %s %s -> G G (m = %g): %.3g' % (label, q, Q, m, r))
        for phase in WRONG_PHASES:
            r = ward_qq(rules, q, Q, rules.three_gluon(phase), sqrt_s, m)
            check(r > 1e-3, '%s: with the G G G vertex times %s, the Ward identity of %s %s -> G G fails: %.3g'
                  % (label, PHASE_NAME[phase], q, Q, r))
    sigma = sigma_qq(rules, rules.three_gluon())
    check(abs(sigma / SIGMA_QQ_GG - 1) < 1e-4, '%s: sigma(u U -> G G) = %.3f pb (%.2f)' % (label, sigma, SIGMA_QQ_GG))
    return sigma


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == 'chep':
        check_rules(ChepRules(path), 'table')
    else:
        sigmas = []
        for transposed in (False, True):
            rules = UfoRules(path, transposed)
            label = 'UFO, %s T' % ('transposed' if transposed else 'standard')
            sigmas.append(check_rules(rules, label))
            gggg = rules.four_gluon()
            r = ward_gg(rules.three_gluon(), gggg)
            check(r < WARD_TOL, '%s: Ward identity of G G -> G G: %.3g' % (label, r))
            # Only a complex phase shows here: every diagram but the contact
            # one holds two three-gluon vertices.
            for phase in (1j, -1j):
                r = ward_gg(rules.three_gluon(phase), gggg)
                check(r > 1e-3, '%s: with the G G G vertex times %s, the Ward identity of G G -> G G fails: %.3g'
                      % (label, PHASE_NAME[phase], r))
            for phase in WRONG_PHASES:
                r = ward_gg(rules.three_gluon(), rules.four_gluon(phase))
                check(r > 1e-3, '%s: with the G G G G vertex times %s, the Ward identity of G G -> G G fails: %.3g'
                      % (label, PHASE_NAME[phase], r))
            sigma = sigma_gg(rules.three_gluon(), gggg)
            check(abs(sigma / SIGMA_GG_GG - 1) < 1e-4, '%s: sigma(G G -> G G) = %.2f pb (%.0f)'
                  % (label, sigma, SIGMA_GG_GG))
        check(abs(sigmas[0] / sigmas[1] - 1) < 1e-12, 'UFO: both readings of T give the same sigma')
    print('%d failures' % len(failures))
    sys.exit(1 if failures else 0)


main()
