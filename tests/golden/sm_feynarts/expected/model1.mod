(*
	Morvex output produced at Sun Sep  9 01:46:40 2001
	from the file 'sm.mdl'
	Model named 'Standard Model'
*)


IndexRange[ Index[Colour] ] = NoUnfold[Range[3]]
IndexRange[ Index[Gluon] ] = NoUnfold[Range[8]]
IndexRange[ Index[lep] ] = Range[3]
IndexRange[ Index[neu] ] = Range[3]
IndexRange[ Index[uqk] ] = Range[3]
IndexRange[ Index[dqk] ] = Range[3]

		(* Model particles  *)

M$ClassesDescription = {

  F[1] ==  { (* '[n1, n2, n3]' *)
	SelfConjugate -> False,
	Indices -> {Index[neu]},
	Mass -> 0,
	PropagatorLabel -> "neu",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  F[2] ==  { (* '[e1, e2, e3]' *)
	SelfConjugate -> False,
	Indices -> {Index[lep]},
	Mass -> lepMass,
	PropagatorLabel -> "lep",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  F[3] ==  { (* '[u, c, t]' *)
	SelfConjugate -> False,
	Indices -> {Index[uqk], Index[Colour]},
	Mass -> uqkMass,
	PropagatorLabel -> "uqk",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  F[4] ==  { (* '[d, s, b]' *)
	SelfConjugate -> False,
	Indices -> {Index[dqk], Index[Colour]},
	Mass -> dqkMass,
	PropagatorLabel -> "dqk",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  U[1] ==  { (* A.c/A.C *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> 0,
	PropagatorLabel -> "A.c",
	PropagatorType -> GhostDash,
	PropagatorArrow -> Forward },

  V[1] ==  { (* photon *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> 0,
	PropagatorLabel -> "A",
	PropagatorType -> Sine,
	PropagatorArrow -> None },

  U[2] ==  { (* G.c/G.C *)
	SelfConjugate -> False,
	Indices -> {Index[Gluon]},
	Mass -> 0,
	PropagatorLabel -> "G.c",
	PropagatorType -> GhostDash,
	PropagatorArrow -> Forward },

  V[2] ==  { (* gluon *)
	SelfConjugate -> True,
	Indices -> {Index[Gluon]},
	Mass -> 0,
	PropagatorLabel -> "G",
	PropagatorType -> Cycles,
	PropagatorArrow -> None },

  V[3] ==  { (* 'Z boson' *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> MZ,
	PropagatorLabel -> "Z",
	PropagatorType -> Sine,
	PropagatorArrow -> None },

  V[4] ==  { (* 'W boson' *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> MW,
	PropagatorLabel -> "W+",
	PropagatorType -> Sine,
	PropagatorArrow -> Forward },

  S[1] ==  { (* 'Higgs boson' *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> MH,
	PropagatorLabel -> "H",
	PropagatorType -> ScalarDash,
	PropagatorArrow -> None }}

prt["A"] = V[1]
prt["A.c"] = U[1]
prt["A.C"] = -U[1]
prt["G"] = V[2]
prt["G.c"] = U[2]
prt["G.C"] = -U[2]
prt["Z"] = V[3]
prt["W-"] = -V[4]
prt["W+"] = V[4]
prt["H"] = S[1]
prt["e1"] = F[2, {1}]
prt["e2"] = F[2, {2}]
prt["e3"] = F[2, {3}]
prt["E1"] = -F[2, {1}]
prt["E2"] = -F[2, {2}]
prt["E3"] = -F[2, {3}]
prt["n1"] = F[1, {1}]
prt["n2"] = F[1, {2}]
prt["n3"] = F[1, {3}]
prt["N1"] = -F[1, {1}]
prt["N2"] = -F[1, {2}]
prt["N3"] = -F[1, {3}]
prt["u"] = F[3, {1}]
prt["c"] = F[3, {2}]
prt["t"] = F[3, {3}]
prt["U"] = -F[3, {1}]
prt["C"] = -F[3, {2}]
prt["T"] = -F[3, {3}]
prt["d"] = F[4, {1}]
prt["s"] = F[4, {2}]
prt["b"] = F[4, {3}]
prt["D"] = -F[4, {1}]
prt["S"] = -F[4, {2}]
prt["B"] = -F[4, {3}]

lepMass[1] = Me;
lepMass[2] = Mmu;
lepMass[3] = Mtau;
uqkMass[1] = Mu;
uqkMass[2] = Mc;
uqkMass[3] = Mt;
uqkMass[gen_, _] := uqkMass[gen];
dqkMass[1] = Md;
dqkMass[2] = Ms;
dqkMass[3] = Mb;
dqkMass[gen_, _] := dqkMass[gen];


GaugeXi[_] = 1


M$CouplingMatrices = {

  (*------    G.C  G.c  G  ------*)
   C[ -U[2,{c1}], U[2,{c2}], V[2,{c3}] ] == GG SUNF[c1, c2, c3] *
{ 
 { 1 },
 { 1 } 
},
  (*------    H  H  H  ------*)
   C[ S[1], S[1], S[1] ] == -3/2 I EE MH^2 / MW / SW *
{ 
 { 1 } 
},
  (*------    H  W+  W-  ------*)
   C[ S[1], V[4], -V[4] ] == I EE MW / SW *
{ 
 { 1 } 
},
  (*------    H  Z  Z  ------*)
   C[ S[1], V[3], V[3] ] == I EE MW *
{ 
 { (1+SW^2) / SW + 1 / CW^2 SW^3 } 
},
  (*------    Dqk  dqk  H  ------*)
   C[ -F[4,{t1, c1}], F[4,{t2, c2}], S[1] ] == -1/2 I EE / MW / SW IndexDelta[c1, c2] *
		MTR001[t1, t2] *
{ 
 { 1 } 
},
  (*------    Uqk  uqk  H  ------*)
   C[ -F[3,{t1, c1}], F[3,{t2, c2}], S[1] ] == -1/2 I EE / MW / SW IndexDelta[c1, c2] *
		MTR002[t1, t2] *
{ 
 { 1 } 
},
  (*------    Lep  lep  H  ------*)
   C[ -F[2,{t1}], F[2,{t2}], S[1] ] == -1/2 I EE / MW / SW MTR003[t1, t2] *
{ 
 { 1 } 
},
  (*------    Dqk  dqk  A  ------*)
   C[ -F[4,{t1, c1}], F[4,{t2, c2}], V[1] ] == -1/3 I EE IndexDelta[c1, c2] *
		IndexDelta[t1, t2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    Dqk  dqk  G  ------*)
   C[ -F[4,{t1, c1}], F[4,{t2, c2}], V[2,{c3}] ] == I GG SUNT[c3, c1, c2] IndexDelta[t1, t2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    Dqk  dqk  Z  ------*)
   C[ -F[4,{t1, c1}], F[4,{t2, c2}], V[3] ] == 1/6 I EE IndexDelta[c1, c2] *
{ 
 { 2 / CW SW IndexDelta[t1, t2] },
 { - MTR004[t1, t2] } 
},
  (*------    Dqk  uqk  W-  ------*)
   C[ -F[4,{t1, c1}], F[3,{t2, c2}], -V[4] ] == 1/2 I EE / SW Sqrt2 IndexDelta[c1, c2] *
		MTR005[t1, t2] *
{ 
 { 0 },
 { 1 } 
},
  (*------    Uqk  dqk  W+  ------*)
   C[ -F[3,{t1, c1}], F[4,{t2, c2}], V[4] ] == 1/2 I EE / SW Sqrt2 IndexDelta[c1, c2] *
		MTR006[t1, t2] *
{ 
 { 0 },
 { 1 } 
},
  (*------    Uqk  uqk  A  ------*)
   C[ -F[3,{t1, c1}], F[3,{t2, c2}], V[1] ] == 2/3 I EE IndexDelta[c1, c2] IndexDelta[t1, t2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    Uqk  uqk  G  ------*)
   C[ -F[3,{t1, c1}], F[3,{t2, c2}], V[2,{c3}] ] == I GG SUNT[c3, c1, c2] IndexDelta[t1, t2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    Uqk  uqk  Z  ------*)
   C[ -F[3,{t1, c1}], F[3,{t2, c2}], V[3] ] == 1/6 I EE IndexDelta[c1, c2] *
{ 
 { -4 / CW SW IndexDelta[t1, t2] },
 { MTR007[t1, t2] } 
},
  (*------    Lep  lep  A  ------*)
   C[ -F[2,{t1}], F[2,{t2}], V[1] ] == - I EE IndexDelta[t1, t2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    Lep  lep  Z  ------*)
   C[ -F[2,{t1}], F[2,{t2}], V[3] ] == -1/2 I EE *
{ 
 { -2 / CW SW IndexDelta[t1, t2] },
 { MTR008[t1, t2] } 
},
  (*------    Lep  neu  W-  ------*)
   C[ -F[2,{t1}], F[1,{t2}], -V[4] ] == 1/2 I EE / SW Sqrt2 IndexDelta[t1, t2] *
{ 
 { 0 },
 { 1 } 
},
  (*------    Neu  lep  W+  ------*)
   C[ -F[1,{t1}], F[2,{t2}], V[4] ] == 1/2 I EE / SW Sqrt2 IndexDelta[t1, t2] *
{ 
 { 0 },
 { 1 } 
},
  (*------    Neu  neu  Z  ------*)
   C[ -F[1,{t1}], F[1,{t2}], V[3] ] == 1/2 I EE MTR009[t1, t2] *
{ 
 { 0 },
 { 1 } 
},
  (*------    A  W+  W-  ------*)
   C[ V[1], V[4], -V[4] ] == I EE *
{ 
 { 1 },
 { -1 },
 { -1 },
 { 1 },
 { 1 },
 { -1 } 
},
  (*------    G  G  G  ------*)
   C[ V[2,{c1}], V[2,{c2}], V[2,{c3}] ] == GG SUNF[c1, c2, c3] *
{ 
 { -1 },
 { 1 },
 { 1 },
 { -1 },
 { -1 },
 { 1 } 
},
  (*------    W+  W-  Z  ------*)
   C[ V[4], -V[4], V[3] ] == I CW EE / SW *
{ 
 { 1 },
 { -1 },
 { -1 },
 { 1 },
 { 1 },
 { -1 } 
},
  (*------    H  H  H  H  ------*)
   C[ S[1], S[1], S[1], S[1] ] == -3/4 I EE^2 MH^2 / MW^2 / SW^2 *
{ 
 { 1 } 
},
  (*------    H  H  W+  W-  ------*)
   C[ S[1], S[1], V[4], -V[4] ] == 1/2 I EE^2 / SW^2 *
{ 
 { 1 } 
},
  (*------    H  H  Z  Z  ------*)
   C[ S[1], S[1], V[3], V[3] ] == 1/2 I EE^2 *
{ 
 { (1+1/SW^2) + 1 / CW^2 SW^2 } 
},
  (*------    A  A  W+  W-  ------*)
   C[ V[1], V[1], V[4], -V[4] ] == - I EE^2 *
{ 
 { 2 },
 { -1 },
 { -1 } 
},
  (*------    A  W+  W-  Z  ------*)
   C[ V[1], V[4], -V[4], V[3] ] == - I CW EE^2 / SW *
{ 
 { -1 },
 { -1 },
 { 2 } 
},
  (*------    G  G  G  G  ------*)
   C[ V[2,{c1}], V[2,{c2}], V[2,{c3}], V[2,{c4}] ] == - I GG^2 *
{ 
 { SUNF[c1, c3, c2, c4] + SUNF[c1, c4, c2, c3] },
 { SUNF[c1, c2, c3, c4] - SUNF[c1, c4, c2, c3] },
 { - SUNF[c1, c2, c3, c4] - SUNF[c1, c3, c2, c4] } 
},
  (*------    W+  W+  W-  W-  ------*)
   C[ V[4], V[4], -V[4], -V[4] ] == I EE^2 / SW^2 *
{ 
 { 2 },
 { -1 },
 { -1 } 
},
  (*------    W+  W-  Z  Z  ------*)
   C[ V[4], -V[4], V[3], V[3] ] == - I CW^2 EE^2 / SW^2 *
{ 
 { 2 },
 { -1 },
 { -1 } 
}
}

M$LastModelRules = {}

Scan[ (RealQ[#] = True)&,
  { EE, GG, SW, CW, MZ, MW, Vr11, Vr12, Vr13, Vr21, 
    Vr22, Vr23, Vr31, Vr32, Vr33, Vi11, Vi12, Vi13, Vi21, Vi22, 
    Vi23, Vi31, Vi32, Vi33, Me, Mmu, Mtau, Mu, Md, Mc, 
    Ms, Mt, wt, Mb, wZ, wW, MH, wH  } ]

Scan[ (RealQ[#] = True)&,
  { lepMass, uqkMass, dqkMass, MTR001, MTR002, MTR003, MTR004, MTR007, 
    MTR008, MTR009  } ]


