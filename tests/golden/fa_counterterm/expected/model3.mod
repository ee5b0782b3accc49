(*
	Morvex output produced at Sun Sep  9 01:46:40 2001
	from the file 'ct.mdl'
	Model named 'CT'
*)


IndexRange[ Index[Colour] ] = NoUnfold[Range[3]]
IndexRange[ Index[Gluon] ] = NoUnfold[Range[8]]

		(* Model particles  *)

M$ClassesDescription = {

  V[1] ==  { (* Z *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> MZ,
	PropagatorLabel -> "Z",
	PropagatorType -> Sine,
	PropagatorArrow -> None },

  S[1] ==  { (* higgs *)
	SelfConjugate -> True,
	Indices -> {},
	Mass -> MH,
	PropagatorLabel -> "H",
	PropagatorType -> ScalarDash,
	PropagatorArrow -> None }}

prt["Z"] = V[1]
prt["H"] = S[1]



GaugeXi[_] = 1


M$CouplingMatrices = {

  (*------    H  H  ------*)
   C[ S[1], S[1] ] == - I *
{ 
 { 0 , dZH },
 { 0 , 2 MH dMH + MH^2 dZH } 
},
  (*------    Z  Z  ------*)
   C[ V[1], V[1] ] == I *
{ 
 { 0 , dZZ },
 { 0 , - dZZ },
 { 0 , 2 MZ dMZ + MZ^2 dZZ } 
},
  (*------    H  Z  Z  ------*)
   C[ S[1], V[1], V[1] ] == I g *
{ 
 { 2 MZ , MZ dZH + 2 MZ dZZ + 2 dMZ } 
}
}

M$LastModelRules = {}

Scan[ (RealQ[#] = True)&,
  { g, MZ, MH  } ]


RenConst[ dMZ ] := -ReTilde[SelfEnergy[prt["Z"] -> prt["Z"], MZ]]
RenConst[ dZZ ] := ReTilde[DSelfEnergy[prt["Z"] -> prt["Z"], MZ]]
RenConst[ dMH ] := ReTilde[SelfEnergy[prt["H"] -> prt["H"], MH]]
RenConst[ dZH ] := -ReTilde[DSelfEnergy[prt["H"] -> prt["H"], MH]]
