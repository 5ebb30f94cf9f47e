// A private copy of the staged quorvella Daskell system folder for the tests that
// run the hosts against the real engine library. The staged folder itself stays
// untouched: the copy gets its own product folder (registered through "base_dir")
// and a default session that puts one bank program into slot 0.
#pragma once

#include <TestEnv.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessiv::test {

// The engine library keeps what it makes when it opens (PortMidi's device names
// among it) for the process's life; once a host unloads the library those blocks
// count as leaked. Hold one of these around a real engine's start-up only.
// Without the leak checker it does nothing: a holder is no unused variable then.
struct [[maybe_unused]] EngineStartLeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
    EngineStartLeaksIgnored() { __lsan_disable(); }
    ~EngineStartLeaksIgnored() { __lsan_enable(); }
#else
    EngineStartLeaksIgnored() = default;
#endif
    EngineStartLeaksIgnored(const EngineStartLeaksIgnored&) = delete;
    EngineStartLeaksIgnored& operator=(const EngineStartLeaksIgnored&) = delete;
};

// The staged folder the build made, or "" when this build has none.
inline std::string realEngineStage()
{
#ifdef TESSIV_STAGE_DASKELL_DIR
    const std::string stage = TESSIV_STAGE_DASKELL_DIR;
    if (!stage.empty() && std::filesystem::exists(stage + "/libCastine.so")
        && std::filesystem::exists(stage + "/Plugins/TessivOPLLEmu.so"))
        return stage;
#endif
    return "";
}

// Makes the staged product's default session put `program` into slot 0, listening
// on every channel like the shipped session; engines created later start with it.
inline bool stageProgram(const std::string& product, const std::string& program)
{
    const std::string session = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Save version=\"2124\">\n"
                                "  <Slot id=\"0\" name=\"" + program
                                + "\" bankId=\"1201\" channel=\"-1\" midi_mode=\"1\" poly=\"9\"/>\n</Save>\n";
    return writeWholeFile(product + "/default.castinex", session);
}

// Lays out <test dir>/system from the stage, points TESSIV_SYSTEM_ROOT at it and
// answers the product folder ("" when there is no stage or the copy failed).
inline std::string stageRealEngine(const std::string& program = "Sine")
{
    namespace fs = std::filesystem;
    const std::string stage = realEngineStage();
    if (stage.empty())
        return "";
    const std::string system = testDir() + "/system";
    const std::string product = system + "/Tessiv/quorvella Daskell";
    std::error_code ec;
    fs::create_directories(system + "/Plugins", ec);
    fs::create_directories(fs::path(product).parent_path(), ec);
    // The system configuration names the staged engine library by its absolute path.
    fs::copy_file(stage + "/.config", system + "/.config", fs::copy_options::overwrite_existing, ec);
    if (ec)
        return "";
    // A hard link where the file system allows one: the engine only reads it.
    const std::string plugin = system + "/Plugins/TessivOPLLEmu.so";
    fs::create_hard_link(stage + "/Plugins/TessivOPLLEmu.so", plugin, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(stage + "/Plugins/TessivOPLLEmu.so", plugin, ec);
        if (ec)
            return "";
    }
    fs::copy(stage + "/Tessiv/quorvella Daskell", product, fs::copy_options::recursive, ec);
    if (ec)
        return "";
    if (!writeWholeFile(product + "/.config", "{\"base_dir\":\"" + product + "\"}"))
        return "";
    if (!stageProgram(product, program))
        return "";
    setenv("TESSIV_SYSTEM_ROOT", system.c_str(), 1);
    return product;
}

} // namespace tessiv::test
