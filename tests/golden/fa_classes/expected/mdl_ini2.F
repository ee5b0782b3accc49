*     Morvex output produced at Sun Sep  9 01:46:40 2001
*     Model named 'Lep'

      subroutine ModelConstIni(*)
      implicit none

#include "model.h"

      integer m1,m2,m3,m4

      EE = 0.31333D0
      SW = 0.474D0
      MW = 80.4D0
      MH = 125D0
      V11 = 0.97D0
      V12 = 0.22D0
      V21 = -0.22D0
      V22 = 0.97D0
      V33 = 1D0
      Me = 0.000511D0
      Mm = 0.1057D0
      Mt = 1.777D0
      do m1 = 1,3
      lepMass(m1)=0D0
      enddo
      do m1 = 1,3
      do m2 = 1,3
      MTR001(m1,m2)=0D0
      MTR002(m1,m2)=0D0
      enddo
      enddo
      lepMass(1)=Me
      lepMass(2)=Mm
      lepMass(3)=Mt
      MTR001(1,1)=Me
      MTR001(2,2)=Mm
      MTR001(3,3)=Mt
      MTR002(1,1)=V11
      MTR002(1,2)=V12
      MTR002(2,1)=V21
      MTR002(2,2)=V22
      MTR002(3,3)=V33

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

