// The statements that feed and manage the Lagrangian table (lterm, WriteL,
// ReduceLagr, ...) and the CompHEP vertex table lgrngN.mdl.
#include "writers/writers.h"

void lagrangian_bind_statements() {}
