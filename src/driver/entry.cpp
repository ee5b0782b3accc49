// The program's entry point: binds the statements of every subsystem
// above the driver into the statement table, then runs.
#include "driver/driver.h"
#include "alg1/alg1.h"
#include "model/model.h"
#include "reduce/reduce.h"

namespace {

void bind_all_statements()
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
}

}  // namespace

int main(int argc, char** argv, char** envp)
{
    StatementBinder = bind_all_statements;
    return MorvexMain(argc, argv, envp);
}
