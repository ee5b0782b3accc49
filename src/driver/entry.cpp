// The program's entry point; the run itself is MorvexMain.
#include "driver/driver.h"

int main(int argc, char** argv, char** envp) { return MorvexMain(argc, argv, envp); }
