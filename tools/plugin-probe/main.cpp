// plugin-probe: drives the engine plug-in host from the command line.
//   layout                 record sizes of the plug-in interface, one per line
//   scan [folder]          scans the folder (default: system folder + "/Plugins")
//   create <id> [folder] [--settings TEXT]  creates and sets up an instance as a graph
//                          would; prints the parameter list (paramN=value)
//   process <id> [blocks] [folder]  as create, then runs blocks of 256 frames
//   info <library>         what fillVexaPluginInfo writes for each index
//   render <id> [options]  audio through the plug-in as a graph drives it (Render.cpp)
// Log lines go to stderr; exit 0 on success, 1 on failure, 2 on usage errors.
#include "AudioFileFactory.h"
#include "Factory.h"
#include "ProbeCommands.h"
#include "Plugin.h"
#include "PluginDLLCache.h"
#include "VexaPluginAbi.h"

#include <EngineManager.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include "ToolHelp.h"

using namespace tessiv::Vexa;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: plugin-probe layout | scan [folder] | create <id> [folder] | "
                         "process <id> [blocks] [folder] | info <library> | render <id> [options]\n");
    return 2;
}

int layout()
{
    const size_t sizes[] = {sizeof(PluginHandle),          sizeof(PluginHostCallback),   sizeof(PluginProcessInfo),
                            sizeof(PluginEvent),           sizeof(PluginEventBlock),     sizeof(PluginInitRecord),
                            sizeof(PluginIOConfigQuery),   sizeof(PluginLatencyInfo),    sizeof(PluginCustomDataMessage),
                            sizeof(PluginMidiMessage),     sizeof(InstrumentMessage),    sizeof(PluginInfoRecord),
                            sizeof(PluginAudioFileRequest), sizeof(PluginAudioSection), sizeof(PluginRamFileRequest)};
    for (size_t s : sizes)
        std::printf("%zu\n", s);
    return 0;
}

std::string pluginFolder(int argc, char** argv, int index)
{
    return argc > index ? std::string(argv[index]) : getSystemFolder() + "/Plugins";
}

int create(const std::string& id, const std::string& folder, int blocks, const std::string& settingsText = "")
{
    Factory::instance().addPluginFolder(folder);
    std::unique_ptr<Plugin> plugin(Factory::instance().createPlugin(id));
    auto* unit = dynamic_cast<ProcessorPlugin*>(plugin.get());
    if (!unit) {
        std::fprintf(stderr, "%s is not a processor plug-in here\n", id.c_str());
        Factory::destroy();
        return 1;
    }
    EngineSettings settings;
    unit->setParameterOffset(0);
    unit->setInstanceName(settingsText);
    int result = unit->initEx(1);
    IOConfig io;
    if (result == 1 && !unit->setIOChannels(&io))
        result = -1;
    if (result == 1) {
        unit->setSettings(&settings);
        unit->resume();
        EngineEventList values;
        unit->getParameterEvents(values);
        for (const EngineEvent& v : values)
            std::printf("param%d=%g\n", int(v.number), double(v.value));
        std::map<uint16_t, ParameterInfo> infos;
        static float table[kMaxEvents] = {};
        unit->registerParameters(infos, SlotParameterRef{uint16_t(kMaxEvents), table, nullptr});
        unit->suspend();
    }
    if (result == 1 && blocks > 0) {
        unit->resume();
        EngineEventList in, out;
        out.reserve(kMaxEvents);
        static float left[256], right[256];
        float* audio[2] = {left, right};
        for (int b = 0; b < blocks; ++b)
            unit->process(in, out, audio, 256, nullptr);
        unit->suspend();
    }
    plugin.reset();
    Factory::destroy();
    tessiv::PluginDLLCache::destroy();
    std::fprintf(stderr, "initEx: %d\n", result);
    return result == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    tvklog::setStream(&std::cerr);
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "layout")
        return layout();
    if (command == "info" && argc >= 3)
        return probeInfo(argv[2]);
    // The scanner keeps its caches in the folders a started library would have.
    EngineManager::setStandardPaths();
    if (command == "scan") {
        Factory::instance().addPluginFolder(pluginFolder(argc, argv, 2));
        std::vector<PluginDescription> all;
        Factory::instance().getPlugins(all);
        for (const PluginDescription& d : all)
            std::printf("%s\t%d\t%s\n", d.id.c_str(), d.category, d.name.c_str());
        Factory::destroy();
        return 0;
    }
    // Plug-ins may ask for audio files (impulse responses) as soon as they are set up.
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    if (command == "render")
        return probeRender(argc, argv);
    if (command == "create" && argc >= 3) {
        std::string settingsText, folder;
        for (int i = 3; i < argc; ++i) {
            if (std::string(argv[i]) == "--settings" && i + 1 < argc)
                settingsText = argv[++i];
            else
                folder = argv[i];
        }
        return create(argv[2], folder.empty() ? getSystemFolder() + "/Plugins" : folder, 0, settingsText);
    }
    if (command == "process" && argc >= 3) {
        const int blocks = argc > 3 ? std::atoi(argv[3]) : 1;
        return create(argv[2], pluginFolder(argc, argv, 4), blocks);
    }
    return usage();
}
