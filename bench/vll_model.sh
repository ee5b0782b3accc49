#!/usr/bin/env bash
# Writes the Standard Model of examples/sm.mdl (unitary gauge) grown by N
# vector-like lepton generations, on standard output. Generation k is a
# doublet (xn<k>, xl<k>) of hypercharge -1/2 and a singlet xe<k> of
# hypercharge -1, both Dirac fermions with masses ML<k>, ME<k>, coupled to
# the photon, Z and W with equal left and right charges; a real Yukawa
# matrix y<i>x<j> couples every doublet to every singlet through the Higgs
# doublet:  -y_ij (Lbar_i Phi P_R e_j + ebar_j P_L Phi^+ L_i).
# The table then has 2 N^2 Yukawa rows (H xl_i XE_j and its conjugate), 7 N
# gauge rows and the Standard Model's, and as many two-point mass terms,
# which mix all the charged ones into one set for the mass check.
#
#   bench/vll_model.sh N [noherm]    (noherm: without the CheckHerm line)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
n=${1:?usage: vll_model.sh N [noherm]}
mode=${2:-}
awk -v n="$n" -v mode="$mode" '
function particles(   k) {
  printf "\n%% %d vector-like lepton generations.\n", n
  for (k = 1; k <= n; k++)
    printf "parameter ML%d = %d : %cdoublet mass %d%c, ME%d = %d : %csinglet mass %d%c.\n", \
      k, 400 + k, 39, k, 39, k, 300 + k, 39, k, 39
  for (k = 1; k <= n; k++)
    printf "spinor %cxn%d%c/%cXN%d%c:(%cVL neutrino %d%c, mass ML%d), %cxl%d%c/%cXL%d%c:(%cVL lepton %d%c, mass ML%d, echarge(-1)),\n" \
           "       %cxe%d%c/%cXE%d%c:(%cVL singlet %d%c, mass ME%d, echarge(-1)).\n", \
      39, k, 39, 39, k, 39, 39, k, 39, k, 39, k, 39, 39, k, 39, 39, k, 39, k, \
      39, k, 39, 39, k, 39, 39, k, 39, k
}
function yukawa_params(   i, j) {
  for (i = 1; i <= n; i++) {
    printf "parameter "
    for (j = 1; j <= n; j++)
      printf "%s%sy%dx%d = %.4f", (j > 1 ? "," : ""), (j > 1 && j % 6 == 1 ? "\n          " : (j > 1 ? " " : "")), \
        i, j, 0.0001 * ((7 * i + 13 * j) % 97 + 1)
    printf ".\n"
  }
}
function lterms(   i, j) {
  printf "\n%% The vector-like generations: gauge couplings, masses and Yukawa terms.\n"
  for (i = 1; i <= n; i++) {
    printf "let Ld%d = {%cxn%d%c, %cxl%d%c}, ye%d = ", i, 39, i, 39, 39, i, 39, i
    for (j = 1; j <= n; j++)
      printf "%sy%dx%d*%cxe%d%c", (j == 1 ? "" : j % 8 == 1 ? "\n      + " : " + "), i, j, 39, j, 39
    printf ".\n"
  }
  printf "lterm i*anti(LL)^k*gamma^mu*(deriv^mu*LL^k - i*gw*TT^k^l^a*WW^mu^a*LL^l + i*gy*BB^mu*LL^k/2)\n"
  printf "      - ML*anti(LL)^k*LL^k\n"
  printf "      + i*anti(ER)*gamma^mu*(deriv^mu*ER + i*gy*BB^mu*ER) - ME*anti(ER)*ER\n"
  for (i = 1; i <= n; i++)
    printf "    %s LL = Ld%d, ER = %cxe%d%c, ML = ML%d, ME = ME%d%s\n", (i == 1 ? "where" : "     "), \
      i, 39, i, 39, i, i, (i < n ? ";" : ".")
  printf "lterm -(anti(LL)^k*Phi^k*(1+gamma5)/2*YE + anti(YE)*(1-gamma5)/2*Phic^k*LL^k)\n"
  for (i = 1; i <= n; i++)
    printf "    %s LL = Ld%d, YE = ye%d%s\n", (i == 1 ? "where" : "     "), i, i, (i < n ? ";" : ".")
}
/^scalar H\/H/ { print; particles(); yukawa_params(); next }
/^% The kinetic and mass terms against/ { lterms(); print ""; print; next }
/^[ \t]*CheckHerm\./ && mode == "noherm" { next }
{ print }
' "$here/../examples/sm.mdl"
