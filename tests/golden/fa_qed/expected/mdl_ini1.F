*     Morvex output produced at Sun Sep  9 01:46:40 2001
*     Model named 'QED'

      subroutine ModelConstIni(*)
      implicit none

#include "model.h"

      integer m1,m2,m3,m4

      EE = 0.31333D0
      Me = 0.000511D0
      Mm = 0.10566D0
      SW = 0.474D0
      CW = sqrt(1D0-SW**2)
      SW2 = SW**2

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

