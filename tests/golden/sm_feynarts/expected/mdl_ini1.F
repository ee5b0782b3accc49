*     Morvex output produced at Sun Sep  9 01:46:40 2001
*     Model named 'Standard Model'

      subroutine ModelConstIni(*)
      implicit none

#include "model.h"

      integer m1,m2,m3,m4

      EE = 0.31333D0
      GG = 1.2177D0
      SW = 0.4723D0
      MZ = 91.1876D0
      Vr11 = 0.974352D0
      Vr12 = 0.224998D0
      Vr13 = 0.0015275D0
      Vr21 = -0.224865D0
      Vr22 = 0.973492D0
      Vr23 = 0.0418197D0
      Vr31 = 0.00792247D0
      Vr32 = -0.0410911D0
      Vr33 = 0.999118D0
      Vi11 = 0D0
      Vi12 = 0D0
      Vi13 = -0.00335899D0
      Vi21 = -0.000136871D0
      Vi22 = -3.16065D-05
      Vi23 = 0D0
      Vi31 = -0.00327D0
      Vi32 = -0.000755113D0
      Vi33 = 0D0
      Me = 0.000511D0
      Mmu = 0.10566D0
      Mtau = 1.777D0
      Mu = 0.00216D0
      Md = 0.00467D0
      Mc = 1.27D0
      Ms = 0.093D0
      Mt = 172.69D0
      wt = 1.42D0
      Mb = 4.18D0
      wZ = 2.4952D0
      wW = 2.085D0
      MH = 125.25D0
      wH = 0.0041D0
      CW = sqrt(1D0-SW**2)
      MW = MZ*CW
      do m1 = 1,3
      lepMass(m1)=0D0
      uqkMass(m1)=0D0
      dqkMass(m1)=0D0
      enddo
      do m1 = 1,3
      do m2 = 1,3
      MTR001(m1,m2)=0D0
      MTR002(m1,m2)=0D0
      MTR003(m1,m2)=0D0
      MTR004(m1,m2)=0D0
      MTR005(m1,m2)=0D0
      MTR006(m1,m2)=0D0
      MTR007(m1,m2)=0D0
      MTR008(m1,m2)=0D0
      MTR009(m1,m2)=0D0
      enddo
      enddo
      lepMass(1)=Me
      lepMass(2)=Mmu
      lepMass(3)=Mtau
      uqkMass(1)=Mu
      uqkMass(2)=Mc
      uqkMass(3)=Mt
      dqkMass(1)=Md
      dqkMass(2)=Ms
      dqkMass(3)=Mb
      MTR001(1,1)=Md
      MTR001(2,2)=Ms
      MTR001(3,3)=Mb
      MTR002(1,1)=Mu
      MTR002(2,2)=Mc
      MTR002(3,3)=Mt
      MTR003(1,1)=Me
      MTR003(2,2)=Mmu
      MTR003(3,3)=Mtau
      MTR004(1,1)=3D0*CW/SW+SW/CW
      MTR004(2,2)=3D0*CW/SW+SW/CW
      MTR004(3,3)=3D0*CW/SW+SW/CW
      MTR005(1,1)=Vr11-cI*Vi11
      MTR005(1,2)=Vr21-cI*Vi21
      MTR005(1,3)=Vr31-cI*Vi31
      MTR005(2,1)=Vr12-cI*Vi12
      MTR005(2,2)=Vr22-cI*Vi22
      MTR005(2,3)=Vr32-cI*Vi32
      MTR005(3,1)=Vr13-cI*Vi13
      MTR005(3,2)=Vr23-cI*Vi23
      MTR005(3,3)=Vr33-cI*Vi33
      MTR006(1,1)=Vr11+cI*Vi11
      MTR006(1,2)=Vr12+cI*Vi12
      MTR006(1,3)=Vr13+cI*Vi13
      MTR006(2,1)=Vr21+cI*Vi21
      MTR006(2,2)=Vr22+cI*Vi22
      MTR006(2,3)=Vr23+cI*Vi23
      MTR006(3,1)=Vr31+cI*Vi31
      MTR006(3,2)=Vr32+cI*Vi32
      MTR006(3,3)=Vr33+cI*Vi33
      MTR007(1,1)=3D0*CW/SW-SW/CW
      MTR007(2,2)=3D0*CW/SW-SW/CW
      MTR007(3,3)=3D0*CW/SW-SW/CW
      MTR008(1,1)=CW/SW-SW/CW
      MTR008(2,2)=CW/SW-SW/CW
      MTR008(3,3)=CW/SW-SW/CW
      MTR009(1,1)=CW/SW+SW/CW
      MTR009(2,2)=CW/SW+SW/CW
      MTR009(3,3)=CW/SW+SW/CW

      end

***********************************************

      subroutine ModelVarIni(sqrtS, *)
      implicit none
      double precision sqrtS
      double precision Alfas

#include "model.h"

c      double precision ALPHAS2
c      external ALPHAS2

c      Alfas = ALPHAS2(sqrtS)
c      GG = sqrt(4*pi*Alfas)
      end

************************************************

      subroutine ModelDigest
      implicit none

#include "model.h"


      end

      subroutine ModelDefaults

      end

