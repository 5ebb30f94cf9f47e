// Test-only stand-in for the engine library: a castineOpcode that logs every call
// with its arguments, plays a 0.5 sine per held note, keeps plain parameter values,
// serves scripted descriptors, saves and accepts only its own tagged chunk, and
// answers the view opcodes with a fake 640x480 editor. Its control exports let a
// test script results, read the call log and raise any host callback.
//
// Loading: tests get the path from the compile definition FAKE_CASTINE_PATH (the
// CMake target is fake_castine). Point the client at it with
// FakeCastine::stage(), which writes the system configuration ("path" of
// Tessiv/Castine and "base_dir" of the product), then hold a FakeCastine object:
// it dlopens the same file, so the control exports and the engine share one copy
// (the client then sees the library as already resident).
//
// Call log: one line per call, "<op> <arguments>", for example
//   "9 ins=0 outs=2 kind=0xFA96 version=2124 folder=/x marker=0x... extra=/NOCLUE"
//   "30/0x10007 mask=0xF0"   "33 ins=0 outs=2 flags=1 rate=48000 block=512"
//   "42 frames=512 events=2 time=0"  followed by one "ev ..." line per event
// (see castineOpcode in FakeCastine.cpp for every form). When the environment
// variable FAKE_CASTINE_LOG names a file, every line is also appended to it, so a
// separate host process can be checked after it exits.
//
// With DISPLAY set, 25 also makes a 640x480 X11 child of the given window on the
// fake's own connection (24 destroys it); 43 and 44 read its events and log
// "xembed embedder=0x<window> version=<v>" for the embedding notice.
//
// The fake raises, on 25: 0x200C (a = read end of its pipe), 0x200E (1998, 40) and
// 0x200E (2000, 100); on 24: 0x200D and 0x200F for both timers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

struct ParameterInfo;

extern "C" {
// Forces the answer of an opcode (sub-operation for opcode 30, else -1 = any);
// the call is still logged. rc -1 removes the override.
typedef void (*FakeCastineSetResultFn)(int32_t opcode, int32_t subOperation, int32_t rc);
// Copies a descriptor for a parameter number; null removes it. Without a
// descriptor opcodes 35 and 37 answer 2 and null.
typedef void (*FakeCastineSetParameterFn)(int32_t index, const ParameterInfo* info);
// The fake's own descriptor for a parameter (what 37 hands out), or null.
typedef const ParameterInfo* (*FakeCastineParameterInfoFn)(int32_t index);
// Raises a host callback on the calling thread to every callback registered with
// the engine (null: with every engine) whose kind mask covers the code. Returns
// how many callbacks were called.
typedef int32_t (*FakeCastineRaiseFn)(void* engine, uint32_t code, const void* p, void* q, int32_t a, int32_t b,
                                      int32_t c, float value);
// The call log so far (lines joined by "\n"); valid until the next call into the fake.
typedef const char* (*FakeCastineLogFn)();
// Clears the log only.
typedef void (*FakeCastineClearLogFn)();
// Clears the log, the overrides, the descriptors, values and views (not engines).
typedef void (*FakeCastineResetFn)();
// 1: opcodes 15, 31 and 42 are not logged (benchmarks); 0: logged.
typedef void (*FakeCastineSetQuietFn)(int32_t quiet);
// Writes one byte into the pipe of the open view (its descriptor turns readable).
typedef int32_t (*FakeCastinePokeViewFn)();
// Closes the write end of the open view's pipe (its descriptor hangs up).
typedef int32_t (*FakeCastineClosePipeFn)();
// Number of live engines and views.
typedef int32_t (*FakeCastineCountFn)();
}

#ifdef __cplusplus
#include <string>
#include <vector>

// Binds the control exports of the fake by dlopen of FAKE_CASTINE_PATH.
class FakeCastine {
public:
    FakeCastine();
    ~FakeCastine(); // dlclose of the test's own reference
    FakeCastine(const FakeCastine&) = delete;
    FakeCastine& operator=(const FakeCastine&) = delete;

    static const char* path();
    // Writes the system configuration of the test's TESSIV_SYSTEM_ROOT: "path" of
    // Tessiv/Castine = enginePath (default: the fake) and "base_dir" of
    // "Tessiv/<product>" = productFolder (created). Empty texts leave the key out.
    static void stage(const std::string& product, const std::string& productFolder,
                      const std::string& enginePath = path());

    void setResult(int32_t opcode, int32_t subOperation, int32_t rc) { m_setResult(opcode, subOperation, rc); }
    void setParameter(int32_t index, const ParameterInfo* info) { m_setParameter(index, info); }
    const ParameterInfo* parameterInfo(int32_t index) { return m_parameterInfo(index); }
    int32_t raise(void* engine, uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t c, float value)
    {
        return m_raise(engine, code, p, q, a, b, c, value);
    }
    std::string log() { return m_log(); }
    // The log's lines, optionally only those that start with prefix.
    std::vector<std::string> lines(const std::string& prefix = "");
    void reset() { m_reset(); }
    void clearLog() { m_clearLog(); }
    void setQuiet(bool quiet) { m_setQuiet(quiet ? 1 : 0); }
    bool pokeView() { return m_pokeView() == 0; }
    bool closeViewPipe() { return m_closeViewPipe() == 0; }
    int32_t engineCount() { return m_engineCount(); }
    int32_t viewCount() { return m_viewCount(); }

private:
    void* m_handle = nullptr;
    FakeCastineSetResultFn m_setResult = nullptr;
    FakeCastineSetParameterFn m_setParameter = nullptr;
    FakeCastineParameterInfoFn m_parameterInfo = nullptr;
    FakeCastineRaiseFn m_raise = nullptr;
    FakeCastineLogFn m_log = nullptr;
    FakeCastineResetFn m_reset = nullptr;
    FakeCastineClearLogFn m_clearLog = nullptr;
    FakeCastineSetQuietFn m_setQuiet = nullptr;
    FakeCastinePokeViewFn m_pokeView = nullptr;
    FakeCastineClosePipeFn m_closeViewPipe = nullptr;
    FakeCastineCountFn m_engineCount = nullptr;
    FakeCastineCountFn m_viewCount = nullptr;
};
#endif

// For benchmarks: a private system and home folder staged once per process with the
// fake engine, which stays loaded and logs nothing.
inline FakeCastine& quietStagedFake(const char* folderPrefix)
{
    struct Stage {
        std::unique_ptr<FakeCastine> fake;
        explicit Stage(const char* prefix)
        {
            std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
            const std::string root = mkdtemp(pattern.data());
            setenv("HOME", (root + "/home").c_str(), 1);
            setenv("TMPDIR", root.c_str(), 1);
            setenv("TESSIV_SYSTEM_ROOT", (root + "/system").c_str(), 1);
            std::system(("mkdir -p '" + root + "/home' '" + root + "/system'").c_str());
            FakeCastine::stage("quorvella Daskell", root + "/product");
            fake = std::make_unique<FakeCastine>();
            fake->setQuiet(true);
        }
    };
    static Stage stage(folderPrefix);
    return *stage.fake;
}
