(*
	Morvex output produced at Sun Sep  9 01:46:40 2001
	from the file 'qed.mdl'
	Model named 'QED'
*)


IndexRange[ Index[Colour] ] = NoUnfold[Range[3]]
IndexRange[ Index[Gluon] ] = NoUnfold[Range[8]]

		(* Model particles  *)

M$ClassesDescription = {

  F[1] ==  { (* electron *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> Me,
	PropagatorLabel -> "e",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  F[2] ==  { (* muon *)
	SelfConjugate -> False,
	Indices -> {},
	Mass -> Mm,
	PropagatorLabel -> "mu",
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
	PropagatorArrow -> None }}

prt["E"] = -F[1]
prt["e"] = F[1]
prt["Mu"] = -F[2]
prt["mu"] = F[2]
prt["A"] = V[1]
prt["A.c"] = U[1]
prt["A.C"] = -U[1]



GaugeXi[_] = 1


M$CouplingMatrices = {

  (*------    E  e  A  ------*)
   C[ -F[1], F[1], V[1] ] == - I EE *
{ 
 { 1 },
 { 1 } 
},
  (*------    Mu  mu  A  ------*)
   C[ -F[2], F[2], V[1] ] == - I EE *
{ 
 { 0 },
 { 1 } 
}
}

M$LastModelRules = {}

Scan[ (RealQ[#] = True)&,
  { EE, Me, Mm, SW, CW, SW2  } ]

SW^(n_?EvenQ) ^:= SW2^(n/2);

