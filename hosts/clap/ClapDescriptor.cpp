/*
 * Gives the host the plug-in's identity and the way to create it. The host gets the factory table
 * from clapGetFactory, reads the descriptor through it, and passes the descriptor's id back to
 * factoryCreate, which hands over to my_plug_t::create. The descriptor and its id buffer are
 * shared by every instance, so clapEntryInit has to run before the id is read or matched.
 */
#include "ClapDescriptor.h"

#include "ClapPlugin.h"
#include "ClapProduct.h"

#include <cstdio>
#include <cstring>

namespace clapmodule {
namespace {

// The identifier keeps the vendor's spaces and comma: hosts store it in sessions.
char g_pluginId[128];

// The null entry ends the list, since CLAP passes no count with it.
const char* const g_features[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, nullptr};

clap_plugin_descriptor_t g_descriptor = {};

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, uint32_t)
{
    return &g_descriptor;
}

const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                            const char* pluginId)
{
    if (!host || !pluginId || host->clap_version.major == 0)
        return nullptr;
    // The fallback keeps strcmp off a null pointer while the descriptor is still unfilled.
    if (std::strcmp(pluginId, g_descriptor.id ? g_descriptor.id : "") != 0)
        return nullptr;
    return my_plug_t::create(host);
}

const clap_plugin_factory_t g_factory = {factoryCount, factoryDescriptor, factoryCreate};

} // namespace

bool clapEntryInit(const char*)
{
    // An identifier longer than 127 characters would be cut to fit, with its terminator kept.
    std::snprintf(g_pluginId, sizeof(g_pluginId), "com.%s.%s", kVendorName, kProductName);
    g_descriptor.clap_version = clap_version_t{1, 1, 8};
    g_descriptor.id = g_pluginId;
    g_descriptor.name = kProductName;
    g_descriptor.vendor = kVendorName;
    g_descriptor.url = kHelpUrl;
    g_descriptor.manual_url = kManualUrl;
    g_descriptor.support_url = kHelpUrl;
    g_descriptor.version = kProductVersion;
    g_descriptor.description = kProductDescription;
    g_descriptor.features = const_cast<const char**>(g_features);
    return true;
}

void clapEntryDeinit() {}

const void* clapGetFactory(const char* factoryId)
{
    if (factoryId && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &g_factory;
    return nullptr;
}

const clap_plugin_descriptor_t* pluginDescriptor() { return &g_descriptor; }

} // namespace clapmodule
