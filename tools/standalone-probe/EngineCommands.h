// standalone-probe's commands through the standalone's engine requests.
#pragma once

#include "ProbeCommon.h"

int runPlay(const probe::Options& o, int argc, char** argv);
int runRender(const probe::Options& o);
int runRequest(const probe::Options& o);
