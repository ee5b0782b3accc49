# Couplings of the example models at their benchmark points:
#   python3 benchmark_check.py MODEL DIR
# DIR holds lgrng1.mdl, vars1.mdl and func1.mdl of a run of examples/MODEL.mdl
# in unitary gauge. The parameters are evaluated from the tables (vars: the
# numbers, func: the expressions in order), a row's factor times its Lorentz
# part at the coefficient asked for, and compared with the formula below,
# computed from the benchmark's inputs as the model file states them.
#
# Inputs common to all: EE = 0.31333, SW = 0.4723, MZ = 91.1876, MH = 125.25,
# Mt = 172.69, so MW = MZ CW and v = 2 MW SW/EE = 242.31.
#
# idm (V2 of examples/idm.mdl, masses MH0^2 = mu22 + lam345 v^2/2,
# MHC^2 = mu22 + lam3 v^2/2, so lam3 = lam345 + 2 (MHC^2 - MH0^2)/v^2):
#   H ~H+ ~H-: L holds -lam3 v h H+ H-, the row is -lam3 v
#              = -lam345 v - 2 (MHC^2 - MH0^2)/v;
#   H ~H0 ~H0: L holds -lam345 v h H0^2/2, the row is -lam345 v;
#   Z ~A0 ~H0: -(g/(2 CW)) Z (H0 dA0 - A0 dH0), the row -i (g/(2 CW))(p_A0 - p_H0).
# thdm (inputs tb, sba, m12sq, MH0, MA0, MHC; cb = 1/sqrt(1+tb^2),
# beta - alpha = asin(sba), cba = sqrt(1 - sba^2), M^2 = m12sq/(sb cb)):
#   H H+ H-: with the quartic couplings lam1..lam5 that the masses give, the
#            cubic term of the potential, -K_H of tests/golden/model_thdm, is
#            [(2 M^2 - 2 MHC^2 - MH^2) sba + 2 (M^2 - MH^2) cot(2 beta) cba]/v:
#            the row of h H+ H-;
#   H0 H+ H-: [(2 M^2 - 2 MHC^2 - MH0^2) cba - 2 (M^2 - MH0^2) cot(2 beta) sba]/v;
#   A0 H Z:  -i (g/(2 CW)) cba (p_A0 - p_h), the row holds cba;
#   H W+ W-: g MW sba;
#   T t H:   -(Mt/v) cos(alpha)/sin(beta) = -(Mt/v)(sba + cba/tb);
#   B b H:   -(Mb/v)(-sin(alpha)/cos(beta)) = -(Mb/v)(sba - tb cba).
# vlq (inputs sL, MTp; cL = sqrt(1 - sL^2)):
#   T t H:   -(Mt/v) cL^2;  TP tp H: -(MTp/v) sL^2;
#   TP b W+: (g/Sqrt2) V_tb sL, the coefficient of gamma P_L;
#   T t Z:   the coefficient of gamma P_L, (g/CW)(cL^2/2 - 2 SW^2/3).
import cmath
import math
import os
import sys

model, run = sys.argv[1], sys.argv[2]


def table(name):
    rows = []
    with open(os.path.join(run, name)) as f:
        for line in f.readlines()[3:]:
            rows.append([x.strip() for x in line.split('|')])
    return rows


def py(expr):
    return expr.replace('^', '**')


env = {'sqrt': math.sqrt, 'sin': math.sin, 'cos': math.cos, 'tan': math.tan, 'asin': math.asin,
       'acos': math.acos, 'atan': math.atan, 'atan2': math.atan2, 'exp': math.exp, 'log': math.log,
       'fabs': abs, 'Sqrt2': math.sqrt(2), 'i': 1j}
for r in table('vars1.mdl'):
    env[r[0]] = float(r[1])
for r in table('func1.mdl'):
    env[r[0]] = eval(py(r[1]), env)
lagr = {}
for r in table('lgrng1.mdl'):
    lagr[tuple(p for p in r[:4] if p)] = (r[4], r[5])


def row(particles, **structures):
    """The row's factor times its Lorentz part, the named structures (written
    as in the table, e.g. m3.p1 or G(m3)*(1-G5)) set to the given numbers."""
    factor, lorentz = lagr[particles]
    for text, value in sorted(structures.items(), key=lambda kv: -len(kv[0])):
        lorentz = lorentz.replace(text.replace('_', '.'), '(%r)' % value)
    return complex(eval(py(factor), env) * eval(py(lorentz), env))


EE, SW, MZ, MH, Mt, Mb = 0.31333, 0.4723, 91.1876, 125.25, 172.69, 4.18
CW = math.sqrt(1 - SW**2)
MW = MZ * CW
v = 2 * MW * SW / EE
g = EE / SW
checks = []
if model == 'idm':
    MH0, MHC, lam345 = 72.77, 114.639, -0.004407
    checks = [(row(('H', '~H+', '~H-')), -lam345 * v - 2 * (MHC**2 - MH0**2) / v),
              (row(('H', '~H0', '~H0')), -lam345 * v),
              (row(('Z', '~A0', '~H0'), m1_p2=1, m1_p3=0), -1j * g / (2 * CW))]
elif model == 'thdm':
    tb, sba, m12sq, MH0, MHC = 2.0, 0.999, 134560.0, 600.0, 600.0
    cb = 1 / math.sqrt(1 + tb**2)
    sb = tb * cb
    cba = math.sqrt(1 - sba**2)
    M2 = m12sq / (sb * cb)
    cot2b = (1 - tb**2) / (2 * tb)
    checks = [(row(('H', 'H+', 'H-')), ((2 * M2 - 2 * MHC**2 - MH**2) * sba + 2 * (M2 - MH**2) * cot2b * cba) / v),
              (row(('H+', 'H-', 'H0')), ((2 * M2 - 2 * MHC**2 - MH0**2) * cba - 2 * (M2 - MH0**2) * cot2b * sba) / v),
              (row(('A0', 'H', 'Z'), m3_p1=1, m3_p2=0), -1j * g / (2 * CW) * cba),
              (row(('H', 'W+', 'W-'), m2_m3=1), g * MW * sba),
              (row(('T', 't', 'H')), -(Mt / v) * (sba + cba / tb)),
              (row(('B', 'b', 'H')), -(Mb / v) * (sba - tb * cba))]
elif model == 'vlq':
    sL, MTp = 0.1, 1000.0
    cL = math.sqrt(1 - sL**2)
    Vtb = env['Vr33'] + 1j * env['Vi33']
    checks = [(row(('T', 't', 'H')), -(Mt / v) * cL**2),
              (row(('TP', 'tp', 'H')), -(MTp / v) * sL**2),
              (row(('TP', 'b', 'W+'), **{'G(m3)*(1-G5)': 2}), g / math.sqrt(2) * Vtb * sL),
              # gamma P_L: G(m3)*(1-G5) counts 2, G(m3) = gamma (P_L + P_R) 1
              (row(('T', 't', 'Z'), **{'G(m3)*(1-G5)': 2, 'G(m3)': 1}), g / CW * (cL**2 / 2 - 2 * SW**2 / 3))]
else:
    sys.exit('no benchmark for ' + model)

bad = 0
for k, (got, want) in enumerate(checks):
    if abs(got - want) > 1e-6 * max(1.0, abs(want)):
        print('check %d: row %r, formula %r' % (k + 1, got, want))
        bad += 1
print('%s: %d couplings checked, %d failures' % (model, len(checks), bad))
sys.exit(1 if bad else 0)
