// Binds the statements of every subsystem above the driver into the
// statement table. Like the entry point, this file includes upward: it is
// the one place that knows every subsystem, so that the program and the
// tests bind the same handlers.
#include "driver/driver.h"
#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "checks/masses.h"
#include "model/model.h"
#include "reduce/reduce.h"
#include "trig/trig.h"
#include "writers/writers.h"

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
    color_bind_statements();
    alg2_bind_statements();
    mixing_bind_statements();
    trig_bind_statements();
    masses_bind_statements();
    lagrangian_bind_statements();
    AbbrStatHook = abbr_stat;
    tables_bind();
    // The vertex-table writer's calls into the folders below it.
    wrt_need_col_rdc_hook = need_col_rdc;
    wrt_color_reduce_hook = color_reduce;
    wrt_trig_reduce_hook = tri_reduce_vertex;
    // New parameters reach the angle code.
    prm_trig_hook = tri_reg_prm;
}
