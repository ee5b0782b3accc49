// Output writers: the Lagrangian statements and the CompHEP vertex table,
// the CompHEP parameter and particle tables, LaTeX, FeynArts, particle
// classes.
#pragma once

#include <cstdio>

#include "termstore/termstore.h"

// ---- the Lagrangian table's statements and the vertex table ----------------------

void lagrangian_bind_statements();  // lterm, WriteL, ReduceLagr, ... and the run sequence's writer

// ---- CompHEP parameter and particle tables ---------------------------------------

void tables_bind();  // the run sequence's parameter and particle writers (WriteParametersHook, WriteParticlesHook)
// varsN.mdl and funcN.mdl (micrOMEGAs marks and second pass from MicroOmega
// and SecondVaFu), varsN.tex in LaTeX mode, nothing in FeynArts mode.
void WriteParameters(int model, const char* name);
void WriteParticles(int model, const char* name);  // prtclsN.mdl, prtclsN.tex in LaTeX mode, nothing in FeynArts mode
// Charges were defined by SetEM: the LaTeX particle table then has a charge
// column instead of mass and width. Null (the charge check not bound): no.
extern int (*defined_em_charge_hook)();
