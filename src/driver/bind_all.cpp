// Binds the statements of every subsystem above the driver into the
// statement table, and starts a program afresh in the same process. Like
// the entry point, this file includes upward: it is the one place that
// knows every subsystem, so that the program and the tests bind the same
// handlers.
#include "driver/driver.h"
#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "model/model.h"
#include "reduce/reduce.h"
#include "writers/writers.h"
#include "frontend/frontend.h"

void BindAllStatements()
{
    params_bind_statements();
    groups_bind_statements();
    particles_bind_statements();
    alg1_bind_statements();
    lets_bind_statements();
    fieldops_bind_statements();
    infinitesimals_bind_statements();
    brst_bind_statements();
    aux_fields_bind_statements();
    alg2_bind_statements();
    lagrangian_bind_statements();
}

// Every registry that holds terms lets go of them here, before the stores
// start afresh; a registry added to a subsystem must be added here too.
void ResetProgram()
{
    params_reset();
    particles = all_particles = pformat = newprops = 0;
    groups = specs = 0;
    ColorLambda = ColorF = ColorD = ColorEps = ColorEpsB = 0;
    all_infi = 0;
    DefaultIndex = fromdfdfc = 0;
    used_fields = 0;
    current_keys = used_modules = 0;
    opTexBOF = opTexEOF = opFAGS = opFAGE = 0;
    ResetAliases();
    rllen = 0;
    ResetTermStores();
    InitAtoms();
    InitFuncs();
    err_cnt = 0;
}
