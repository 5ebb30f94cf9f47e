// Restores arbitrary bytes as a state chunk into a bare settings object (no slots),
// so the header checks, the inflate and the session reader all see hostile input.
#include <EngineSettings.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static EngineSettings* settings = new EngineSettings();
    settings->setChunk(data, size);
    return 0;
}
