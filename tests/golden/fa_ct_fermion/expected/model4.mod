(*
	Morvex output produced at Sun Sep  9 01:46:40 2001
	from the file 'ctf.mdl'
	Model named 'CTF'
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
prt["A"] = V[1]
prt["A.c"] = U[1]
prt["A.C"] = -U[1]



GaugeXi[_] = 1


M$CouplingMatrices = {

  (*------    E  e  ------*)
   C[ -F[1], F[1] ] == -1/2 I *
{ 
 { 0 , 2 dZeL },
 { 0 , -2 dZeR },
 { 0 , Me dZeR + Me dZeL + 2 dMe },
 { 0 , Me dZeR + Me dZeL + 2 dMe } 
},
  (*------    E  e  A  ------*)
   C[ -F[1], F[1], V[1] ] == -1/2 I EE *
{ 
 { 2 , dZA + 2 dZeR },
 { 2 , dZA + 2 dZeL } 
}
}

M$LastModelRules = {}

Scan[ (RealQ[#] = True)&,
  { EE, Me  } ]


RenConst[ dMe ] := Block[ {sff}, sff = SelfEnergy[prt["e"] -> prt["e"], Me];
	ReTilde[ Me/2 (LVectorCoeff[sff]+RVectorCoeff[sff])+LScalarCoeff[sff]]]
RenConst[ dZeL ] := Block[ {sff,dsff},
	 sff=SelfEnergy[prt["e"] -> prt["e"] , Me];
	dsff=DSelfEnergy[prt["e"] -> prt["e"] , Me];
	-ReTilde[ Me^2 (LVectorCoeff[dsff] + RVectorCoeff[dsff]) +
	2 Me LScalarCoeff[dsff]+LVectorCoeff[sff] ] ]
RenConst[ dZeR ] := Block[ {sff,dsff},
	 sff=SelfEnergy[prt["e"] -> prt["e"] , Me];
	dsff=DSelfEnergy[prt["e"] -> prt["e"] , Me];
	-ReTilde[ Me^2 (LVectorCoeff[dsff] + RVectorCoeff[dsff]) +
	2 Me LScalarCoeff[dsff]+RVectorCoeff[sff] ] ]
RenConst[ dZA ] := ReTilde[DSelfEnergy[prt["A"] -> prt["A"], 0]]
