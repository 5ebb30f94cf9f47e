#include "Commands.h"

int cmdScan(int, char**) { return 2; }
int cmdWatch(int, char**) { return 2; }
int cmdVkt(int, char**) { return 2; }
