#include "Commands.h"

int cmdConfig(int, char**) { return 2; }
