#include "Commands.h"

int cmdLogStress(int, char**) { return 2; }
int cmdSysreport(int, char**) { return 2; }
