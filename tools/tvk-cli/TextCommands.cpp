#include "Commands.h"

int cmdNumber(int, char**) { return 2; }
int cmdFormat(int, char**) { return 2; }
int cmdDetect(int, char**) { return 2; }
int cmdMidiText(int, char**) { return 2; }
