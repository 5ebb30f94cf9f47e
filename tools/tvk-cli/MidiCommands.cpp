#include "Commands.h"

int cmdMidi(int, char**) { return 2; }
