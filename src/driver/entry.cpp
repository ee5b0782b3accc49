// The program's entry point: binds the statements of every subsystem
// above the driver into the statement table, then runs.
#include "driver/driver.h"

int main(int argc, char** argv, char** envp)
{
    StatementBinder = BindAllStatements;
    return MorvexMain(argc, argv, envp);
}
