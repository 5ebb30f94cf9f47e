// The module's class factory and its load-time data: factory information, the
// three classes (processor, controller, compatibility) and their create functions,
// and the compatibility class that names the plug-in this one replaces.
#pragma once

#include "SdkAdditions.h"

#include <base/source/fobject.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <string>

namespace vst3module {

// The factory, created on the first call; every call adds a reference.
Steinberg::IPluginFactory* getPluginFactory();

// The compatibility text: this processor's id as "New", the earlier VST 2
// version's id listed twice as "Old" (188 bytes).
std::string makeCompatibilityJSON();

class PluginCompatibility : public Steinberg::FObject, public Steinberg::IPluginCompatibility {
public:
    static Steinberg::FUnknown* createInstance(void*);
    Steinberg::tresult PLUGIN_API getCompatibilityJSON(Steinberg::IBStream* stream) override;

    OBJ_METHODS(PluginCompatibility, Steinberg::FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPluginCompatibility)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)
};

} // namespace vst3module
