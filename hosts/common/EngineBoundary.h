// The one place the hosts take the engine library's boundary records from.
#pragma once

#include "BoundaryStandIn.h"
