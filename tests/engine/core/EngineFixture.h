// An engine opened on one of the probe products, with helpers that play the
// host's part: settings, plain event blocks and stereo output buffers with a
// canary value, so untouched samples show.
#pragma once

#include "Engine.h"
#include "HostTimeInfo.h"

#include <BoundaryRecords.h>
#include <Factory.h>
#include <MixKernels.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessiv::test {

constexpr float kCanary = 1234.5f;
// Frames the engine's output trails the host's: renders go in groups of 4.
constexpr int kOutputDelay = 3;

class EngineCase : public ::testing::Test {
public:
    void SetUp() override
    {
        static bool pluginsAdded = false;
        tessiv::Vexa::initMixKernels();
        if (!pluginsAdded) {
            tessiv::Vexa::Factory::instance().addPluginFolder(ENGINE_CORE_PLUGIN_DIR);
            pluginsAdded = true;
        }
    }

    static EngineOpenRecord openRecord(const std::string& folder, int64_t outputs = 2, int64_t inputs = 0)
    {
        EngineOpenRecord record;
        record.inputs = inputs;
        record.outputs = outputs;
        record.hostKind = kHostTvkTest;
        record.hostVersion = 2124;
        record.productPath = folder.c_str();
        return record;
    }

    // Opens the product and applies the settings; the engine or null.
    std::unique_ptr<tessiv::Vexa::Engine> openProduct(const std::string& product, int64_t maxBlock = 128,
                                                      int64_t rate = 48000)
    {
        m_folder = fixturePath("products/" + product);
        auto engine = std::make_unique<tessiv::Vexa::Engine>();
        const EngineOpenRecord record = openRecord(m_folder);
        if (!engine->open(&record, nullptr, 0))
            return nullptr;
        EngineSettingsRecord settings;
        settings.sampleRate = rate;
        settings.maxBlock = maxBlock;
        EXPECT_TRUE(engine->setSettings(settings));
        engine->resume(false, nullptr);
        return engine;
    }

    static EngineEventBlock* block(std::vector<HostMIDIEvent> events)
    {
        static EngineEventBlock storage;
        storage = EngineEventBlock{};
        storage.count = events.size();
        for (size_t i = 0; i < events.size(); ++i)
            storage.events[i] = events[i];
        return &storage;
    }
    static HostMIDIEvent midi(uint8_t status, uint8_t d1, uint8_t d2, uint32_t frame)
    {
        HostMIDIEvent e;
        e.status = status;
        e.data1 = d1;
        e.data2 = d2;
        e.frame = frame;
        return e;
    }

    // One process call on fresh canary-filled stereo buffers.
    void play(tessiv::Vexa::Engine& engine, int32_t frames, void* events = nullptr, EngineEventBlock* out = nullptr,
              int32_t version = 2)
    {
        for (auto& channel : m_out)
            channel.assign(size_t(std::max(frames, 0)) + 4, kCanary);
        m_pointers[0] = m_out[0].data();
        m_pointers[1] = m_out[1].data();
        EngineProcessRecord record;
        record.version = version;
        record.inEvents = events;
        record.outEvents = out;
        record.outputs = m_pointers;
        record.frames = frames;
        engine.process(record);
        m_frames = std::max(frames, 0);
        m_rendered.insert(m_rendered.end(), m_out[0].begin(), m_out[0].begin() + std::max(frames, 0));
    }

    static int firstNonZero(const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return int(i);
        return -1;
    }

    // First non-zero sample of channel 0 in the last block; -1 for silence.
    int onset() const { return firstNonZero(std::vector<float>(m_out[0].begin(), m_out[0].begin() + m_frames)); }
    // Silent blocks that let the slot's send ramps settle after a load.
    void settle(tessiv::Vexa::Engine& engine, int blocks = 100)
    {
        for (int i = 0; i < blocks; ++i)
            play(engine, 128);
        m_rendered.clear();
    }

    std::string m_folder;
    int m_frames = 0;
    std::vector<float> m_out[2];
    float* m_pointers[2] = {};
    std::vector<float> m_rendered; // channel 0 of every block played, in order
};

} // namespace tessiv::test
