#include "ProbeCommon.h"

namespace probe {

CastineOpcodeFn g_op = nullptr;
void* g_library = nullptr;

} // namespace probe
