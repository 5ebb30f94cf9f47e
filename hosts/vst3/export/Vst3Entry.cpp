// The bundle's three exports; everything else stays local (exports.map).
#include "ModuleEntry.h"
#include "ModuleFactory.h"

#define VST3_EXPORT extern "C" __attribute__((visibility("default")))

VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle)
{
    return vst3module::moduleEntry(sharedLibraryHandle);
}

VST3_EXPORT bool ModuleExit()
{
    return vst3module::moduleExit();
}

VST3_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return vst3module::getPluginFactory();
}
