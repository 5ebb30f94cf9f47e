// Interfaces the installed SDK headers lack, declared from the public VST3 ABI:
// the compatibility interface that tells hosts which earlier plug-in this one
// replaces. Their identifiers are defined once, in SdkIids.cpp.
#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

namespace Steinberg {

// Hosts ask a "Plugin Compatibility Class" object for a JSON-like text that maps
// this plug-in's class id to the ids of the plug-ins it replaces.
class IPluginCompatibility : public FUnknown {
public:
    // Writes the whole text into the stream. [main thread]
    virtual tresult PLUGIN_API getCompatibilityJSON(IBStream* stream) = 0;
    static const FUID iid;
};
DECLARE_CLASS_IID(IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)

} // namespace Steinberg
