(*
	Morvex output produced at Sun Sep  9 01:46:40 2001
	from the file 'lep.mdl'
	Model named 'Lep'
*)


IndexRange[ Index[Colour] ] = NoUnfold[Range[3]]
IndexRange[ Index[Gluon] ] = NoUnfold[Range[8]]
IndexRange[ Index[lep] ] = Range[3]
IndexRange[ Index[neu] ] = Range[3]

		(* Model particles  *)

M$ClassesDescription = {

  F[1] ==  { (* '[e1, e2, e3]' *)
	SelfConjugate -> False,
	Indices -> {Index[lep]},
	Mass -> lepMass,
	PropagatorLabel -> "lep",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  F[2] ==  { (* '[n1, n2, n3]' *)
	SelfConjugate -> False,
	Indices -> {Index[neu]},
	Mass -> 0,
	PropagatorLabel -> "neu",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  U[1] ==  { (* W+.c/W-.C *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> MW,
	PropagatorLabel -> "W+.c",
	PropagatorType -> GhostDash,
	PropagatorArrow -> Forward },

  U[2] ==  { (* W-.c/W+.C *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> MW,
	PropagatorLabel -> "W-.c",
	PropagatorType -> GhostDash,
	PropagatorArrow -> Forward },

  V[1] ==  { (* 'W boson' *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> MW,
	PropagatorLabel -> "W+",
	PropagatorType -> Sine,
	PropagatorArrow -> Forward },

  S[1] ==  { (* W+.f *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> MW,
	PropagatorLabel -> "W+.f",
	PropagatorType -> ScalarDash,
	PropagatorArrow -> Forward },

  U[3] ==  { (* A.c/A.C *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> 0,
	PropagatorLabel -> "A.c",
	PropagatorType -> GhostDash,
	PropagatorArrow -> Forward },

  V[2] ==  { (* photon *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> 0,
	PropagatorLabel -> "A",
	PropagatorType -> Sine,
	PropagatorArrow -> None },

  S[2] ==  { (* higgs *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> MH,
	PropagatorLabel -> "H",
	PropagatorType -> ScalarDash,
	PropagatorArrow -> None }}

prt["W-"] = -V[1]
prt["W-.f"] = -S[1]
prt["W-.c"] = U[2]
prt["W-.C"] = -U[1]
prt["W+"] = V[1]
prt["W+.f"] = S[1]
prt["W+.c"] = U[1]
prt["W+.C"] = -U[2]
prt["A"] = V[2]
prt["A.c"] = U[3]
prt["A.C"] = -U[3]
prt["H"] = S[2]
prt["e1"] = F[1, {1}]
prt["e2"] = F[1, {2}]
prt["e3"] = F[1, {3}]
prt["E1"] = -F[1, {1}]
prt["E2"] = -F[1, {2}]
prt["E3"] = -F[1, {3}]
prt["n1"] = F[2, {1}]
prt["n2"] = F[2, {2}]
prt["n3"] = F[2, {3}]
prt["N1"] = -F[2, {1}]
prt["N2"] = -F[2, {2}]
prt["N3"] = -F[2, {3}]

lepMass[1] = Me;
lepMass[2] = Mm;
lepMass[3] = Mt;


GaugeXi[_] = 1


M$CouplingMatrices = {

  (*------    Lep  lep  H  ------*)
   C[ -F[1,{t1}], F[1,{t2}], S[2] ] == -1/2 I EE / MW / SW MTR001[t1, t2] *
{ 
 { 1 } 
},
  (*------    Lep  lep  A  ------*)
   C[ -F[1,{t1}], F[1,{t2}], V[2] ] == - I EE IndexDelta[t1, t2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    Neu  lep  W+  ------*)
   C[ -F[2,{t1}], F[1,{t2}], V[1] ] == 1/2 I EE / SW Sqrt2 MTR002[t1, t2] *
{ 
 { 0 },
 { 1 } 
}
}

M$LastModelRules = {}

Scan[ (RealQ[#] = True)&,
  { EE, SW, MW, MH, V11, V12, V21, V22, V33, Me, 
    Mm, Mt  } ]

Scan[ (RealQ[#] = True)&,
  { lepMass, MTR001, MTR002  } ]


