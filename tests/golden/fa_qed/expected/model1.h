*     Morvex output produced at Sun Sep  9 01:46:40 2001
*     Model named 'QED'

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

      double precision EE, Me, Mm, SW, CW, SW2, GG

      common /mdl_para/
     &    EE, Me, Mm, SW, CW, SW2, GG

