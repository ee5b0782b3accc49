*     Morvex output produced at Sun Sep  9 01:46:40 2001
*     Model named 'Standard Model'

      double precision Sqrt2, pi, degree, hbar_c2,bogus
      parameter (Sqrt2=1.41421356237309504880168872421D0)
      parameter (pi = 3.1415926535897932384626433832795029D0)
      parameter (degree = pi/180D0)
      parameter (hbar_c2 = 3.8937966D8)
      parameter (bogus = -1D123)
      double complex cI
      parameter (cI = (0D0, 1D0))

      double precision Divergence
      common /renorm/ Divergence

      double precision EE, GG, SW, CW, MZ, MW, Vr11, Vr12, Vr13
      double precision Vr21, Vr22, Vr23, Vr31, Vr32, Vr33, Vi11
      double precision Vi12, Vi13, Vi21, Vi22, Vi23, Vi31, Vi32
      double precision Vi33, Me, Mmu, Mtau, Mu, Md, Mc, Ms, Mt
      double precision wt, Mb, wZ, wW, MH, wH

      double precision lepMass, uqkMass, dqkMass, MTR001, MTR002
      double precision MTR003, MTR004, MTR007, MTR008, MTR009
      double complex MTR005, MTR006

      dimension
     & lepMass(3), uqkMass(3), dqkMass(3), MTR001(3,3), MTR002(3,3),
     & MTR003(3,3), MTR004(3,3), MTR005(3,3), MTR006(3,3),
     & MTR007(3,3), MTR008(3,3), MTR009(3,3)

      common /mdl_mtrces/
     & lepMass, uqkMass, dqkMass, MTR001, MTR002, MTR003,
     & MTR004, MTR005, MTR006, MTR007, MTR008, MTR009

      common /mdl_para/
     &    EE, GG, SW, CW, MZ, MW, Vr11, Vr12, Vr13, Vr21, Vr22,
     &    Vr23, Vr31, Vr32, Vr33, Vi11, Vi12, Vi13, Vi21, Vi22,
     &    Vi23, Vi31, Vi32, Vi33, Me, Mmu, Mtau, Mu, Md, Mc, Ms,
     &    Mt, wt, Mb, wZ, wW, MH, wH

