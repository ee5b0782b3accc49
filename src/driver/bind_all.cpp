// Binds the statements of every subsystem above the driver into the
// statement table, and starts a program afresh in the same process. Like
// the entry point, this file includes upward: it is the one place that
// knows every subsystem, so that the program and the tests bind the same
// handlers.
#include "driver/driver.h"
#include "alg1/alg1.h"
#include "alg2/alg2.h"
#include "checks/checks.h"
#include "checks/masses.h"
#include "model/model.h"
#include "readers/readers.h"
#include "reduce/reduce.h"
#include "tools/tools.h"
#include "trig/trig.h"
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
    color_bind_statements();
    alg2_bind_statements();
    mixing_bind_statements();
    trig_bind_statements();
    masses_bind_statements();
    lagrangian_bind_statements();
    AbbrStatHook = abbr_stat;
    tables_bind();
    classes_bind_statements();
    feynarts_bind_statements();
    // The vertex-table writer's calls into the folders below it.
    wrt_need_col_rdc_hook = need_col_rdc;
    wrt_color_reduce_hook = color_reduce;
    // The LaTeX table, reached from the vertex-table statements.
    wrt_lagr_tex_hook = texWriteLagr;
    wrt_rows_tex_hook = tex_write_lagr;
    checks_bind_statements();
    alg2_add_hermconj_hook = alg2_add_hermconj;
    wrt_check_charge_hook = check_em_charge;
    wrt_brst_reduce_hook = brst_reduce_vertex;
    defined_em_charge_hook = defined_em_charge;
    wrt_class_hook = alg2_setcls;
    alg2_prtc_class_hook = cls_class_of;
    wrt_lagr_fa_hook = FAWriteLagr;
    wrt_lagr_ufo_hook = UFOWriteLagr;
    readers_bind_statements();
    tools_bind_statements();
    wrt_need_spin_rdc_hook = need_spin_rdc;
    wrt_spinor_reduce_hook = spinor_reduce;
    wrt_trig_reduce_hook = tri_reduce_vertex;
    // New parameters reach the angle code.
    prm_trig_hook = tri_reg_prm;
}

// Every global that a run changes is registered with its reset where it is
// defined (RUN_STATE), so a fresh program misses none. What binds the
// program together is kept: StatementBinder, the hooks it sets, the error
// reporter.
void ResetProgram()
{
    ResetRunState();
    InitAtoms();
    InitFuncs();
}
