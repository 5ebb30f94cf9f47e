// The engine benchmarks run against the probe plug-ins: a private system folder
// holding them and a private home, made once per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

inline void stageProbePlugins(const char* benchName, std::initializer_list<const char*> plugins)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / (std::string(benchName) + "." + std::to_string(::getpid()));
    fs::create_directories(root / "system" / "Plugins");
    fs::create_directories(root / "home");
    for (const char* name : plugins)
        fs::copy_file(fs::path(PROBE_PLUGIN_DIR) / name, root / "system" / "Plugins" / name,
                      fs::copy_options::overwrite_existing);
    setenv("TESSIV_SYSTEM_ROOT", (root / "system").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
}
