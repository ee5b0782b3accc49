(*
	Morvex output produced at Sun Sep  9 01:46:40 2001
	from the file 'qcd.mdl'
	Model named 'QCD'
*)


IndexRange[ Index[Colour] ] = NoUnfold[Range[3]]
IndexRange[ Index[Gluon] ] = NoUnfold[Range[8]]

		(* Model particles  *)

M$ClassesDescription = {

  F[1] ==  { (* quark *)
	SelfConjugate -> False,
	Indices -> {Index[Colour]},
	Mass -> Mq,
	PropagatorLabel -> "q",
	PropagatorType -> Straight,
	PropagatorArrow -> Forward },

  U[1] ==  { (* G.c/G.C *)
	SelfConjugate -> False,
	Indices -> {Index[Gluon]},
	Mass -> 0,
	PropagatorLabel -> "G.c",
	PropagatorType -> GhostDash,
	PropagatorArrow -> Forward },

  V[1] ==  { (* gluon *)
	SelfConjugate -> True,
	Indices -> {Index[Gluon]},
	Mass -> 0,
	PropagatorLabel -> "G",
	PropagatorType -> Cycles,
	PropagatorArrow -> None }}

prt["Q"] = -F[1]
prt["q"] = F[1]
prt["G"] = V[1]
prt["G.c"] = U[1]
prt["G.C"] = -U[1]

Mq[_] = Mq


GaugeXi[_] = 1


M$CouplingMatrices = {

  (*------    G.C  G.c  G  ------*)
   C[ -U[1,{c1}], U[1,{c2}], V[1,{c3}] ] == - GG SUNF[c1, c2, c3] *
{ 
 { 1 } 
},
  (*------    Q  q  G  ------*)
   C[ -F[1,{c1}], F[1,{c2}], V[1,{c3}] ] == I GG SUNT[c3, c1, c2] *
{ 
 { 1 },
 { 1 } 
},
  (*------    G  G  G  ------*)
   C[ V[1,{c1}], V[1,{c2}], V[1,{c3}] ] == GG SUNF[c1, c2, c3] *
{ 
 { 1 },
 { -1 },
 { 1 },
 { -1 },
 { -1 },
 { 1 } 
},
  (*------    G  G  G  G  ------*)
   C[ V[1,{c1}], V[1,{c2}], V[1,{c3}], V[1,{c4}] ] == - I GG^2 *
{ 
 { SUNF[c1, c2, c3, c4] - SUNF[c1, c4, c2, c3] },
 { - SUNF[c1, c2, c3, c4] - SUNF[c1, c3, c2, c4] },
 { SUNF[c1, c3, c2, c4] + SUNF[c1, c4, c2, c3] } 
}
}

M$LastModelRules = {}

Scan[ (RealQ[#] = True)&,
  { GG, Mq  } ]


