// The staged engine library and synthesizer opened with the dynamic loader, as a
// host opens them, and the engine calls the lifecycle tests make through the
// library's one entry.
#pragma once

#include "RealEngineStage.h"

#include <BoundaryRecords.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace tessiv::test {

inline std::string stagedEnginePath() { return realEngineStage() + "/libCastine.so"; }
inline std::string stagedSynthPath() { return realEngineStage() + "/Plugins/TessivOPLLEmu.so"; }

// True while the loader still holds the file in this process.
inline bool stillLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

class EngineLibrary {
public:
    EngineLibrary() : m_handle(dlopen(stagedEnginePath().c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle)
            m_op = reinterpret_cast<CastineOpcodeFn>(dlsym(m_handle, "castineOpcode"));
    }
    ~EngineLibrary() { unload(); }
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    bool loaded() const { return m_op != nullptr; }
    void unload()
    {
        if (m_handle)
            dlclose(m_handle);
        m_handle = nullptr;
        m_op = nullptr;
    }

    int32_t call(void* handle, int32_t opcode, void* ptr = nullptr, void* ptrB = nullptr, intptr_t value = 0,
                 int32_t index = 0, float opt = 0.0f, int32_t extra1 = 0) const
    {
        return m_op(handle, opcode, ptr, ptrB, value, index, opt, extra1, 0);
    }

    // Op 9 on the product folder, then op 11 (48 kHz, 512 frames) and op 13; null
    // when any of them fails.
    void* createEngine(const std::string& product) const
    {
        EngineOpenRecord record;
        record.outputs = 2;
        record.hostKind = kHostTvkTest;
        record.productPath = product.c_str();
        void* engine = nullptr;
        {
            [[maybe_unused]] EngineStartLeaksIgnored ignored;
            if (call(nullptr, KSE_ENGINE_CREATE, &record, &engine) != 0 || !engine)
                return nullptr;
        }
        if (call(engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, 48000, 0.0f, 512) != 0 ||
            call(engine, KSE_ENGINE_RESUME) != 0) {
            call(engine, KSE_ENGINE_DESTROY);
            return nullptr;
        }
        return engine;
    }

private:
    void* m_handle;
    CastineOpcodeFn m_op = nullptr;
};

} // namespace tessiv::test
