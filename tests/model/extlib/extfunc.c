/* Functions for the external_func tests, built into a shared library by
   the test fixture. */

double twice(double x) { return 2 * x; }

double hypot3(double x, double y, double z) { return x * x + y * y + z * z; }

double weigh29(double a1, double a2, double a3, double a4, double a5, double a6,
               double a7, double a8, double a9, double a10, double a11, double a12,
               double a13, double a14, double a15, double a16, double a17, double a18,
               double a19, double a20, double a21, double a22, double a23, double a24,
               double a25, double a26, double a27, double a28, double a29)
{
    /* Weights tell a dropped or shifted argument from the right call. */
    return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 +
           10 * a10 + 11 * a11 + 12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16 +
           17 * a17 + 18 * a18 + 19 * a19 + 20 * a20 + 21 * a21 + 22 * a22 + 23 * a23 +
           24 * a24 + 25 * a25 + 26 * a26 + 27 * a27 + 28 * a28 + 29 * a29;
}

double reciprocal(double x) { return 1 / x; }
