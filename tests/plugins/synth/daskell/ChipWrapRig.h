// The synthesizer's plug-in object started as the engine starts it (init, then the
// processing set-up), for tests and benchmarks that drive process() directly.
#pragma once

#include "ChipWrap.h"

#include <cstring>
#include <memory>

namespace daskell_rig {

inline void hostCallback(tessiv::Vexa::PluginHostCallback*, int32_t request, int64_t, void* pointer)
{
    if (request == tessiv::Vexa::host_get_version && pointer) {
        const int32_t version = 2123;
        std::memcpy(pointer, &version, sizeof version);
    }
}

// A plug-in on `host` (whose callback should be hostCallback), initialised and set
// up for `rate` Hz and blocks of up to maxBlock frames.
inline std::unique_ptr<rira::ChipWrap> startChipWrap(tessiv::Vexa::PluginHostCallback& host, int32_t rate,
                                                     int32_t maxBlock, bool idleShortcut = true)
{
    using namespace tessiv::Vexa;
    auto plugin = std::make_unique<rira::ChipWrap>(&host, "OPLL");
    plugin->setIdleShortcut(idleShortcut);
    PluginHandle* h = plugin->handle();
    PluginInitRecord init{};
    init.version = 2123;
    init.instanceName = "OPLL";
    init.folder = "";
    h->dispatcher(h, plugin_init, &init, nullptr);
    PluginProcessInfo info{};
    info.sampleRate = rate;
    info.sampleRateInt = rate;
    info.samplePeriod = 1.0 / rate;
    info.blockSize = maxBlock;
    info.blockDuration = double(maxBlock) / rate;
    info.blockPeriod = 1.0 / maxBlock;
    h->dispatcher(h, plugin_set_process_info, &info, nullptr);
    return plugin;
}

} // namespace daskell_rig
