#include "Commands.h"

int cmdPaths(int, char**) { return 2; }
int cmdLimits(int, char**) { return 2; }
