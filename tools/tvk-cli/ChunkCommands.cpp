#include "Commands.h"

int cmdTree(int, char**) { return 2; }
int cmdMarkup(int, char**) { return 2; }
