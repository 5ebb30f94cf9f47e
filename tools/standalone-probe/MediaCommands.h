// standalone-probe's smf, player and record commands (MediaCommands.cpp).
#pragma once

#include "ProbeCommon.h"

int runSmf(const probe::Options& o);
int runPlayer(const probe::Options& o, int argc, char** argv);
int runRecord(const probe::Options& o);
