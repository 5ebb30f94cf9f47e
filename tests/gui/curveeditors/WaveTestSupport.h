// Shared by the wave editor tests: wave and instance-state blocks with a recording
// owner, a panel with its editing view on an off-screen frame, and 16-bit WAV files
// written into a folder of the test's own.
#pragma once

#include "CFrame.h"
#include "CTextLabel.h"
#include "CustomDataText.h"
#include "GuiTestSupport.h"
#include "KV01WaveEditor.h"
#include "OffscreenPlatformFrame.h"
#include "WaveDataBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace wavemodel {

using tessiv::Vexa::CustomData;
using Editor = KV01WaveEditor::KV01WaveEditorEditor;

// Records the announcements that reach a block's owner.
struct RecordingServer : tessiv::Vexa::CustomDataServer {
    struct Call {
        tessiv::Vexa::CustomDataClient* sender;
        int32_t argument;
    };
    void notifyClients(tessiv::Vexa::CustomDataClient* sender, CustomData*, uint32_t, int32_t argument) override
    {
        calls.push_back({sender, argument});
    }
    std::vector<int32_t> masks() const
    {
        std::vector<int32_t> out;
        for (const Call& c : calls)
            out.push_back(c.argument);
        return out;
    }
    std::vector<Call> calls;
};

// A zeroed block as the provider makes it: 524,288 bytes for a wave block, 32,768 for
// the instance-state text.
class Block {
public:
    explicit Block(int32_t type = wavedata::kWaveBlockType)
        : m_words(tessiv::Vexa::CustomData::allocationSize(type) / 8, 0)
    {
        get()->type = type;
        get()->flags = tessiv::Vexa::CDClaimed;
        get()->owner = &server;
    }
    CustomData* get() { return reinterpret_cast<CustomData*>(m_words.data()); }
    uint32_t u32(uint32_t offset) { return wavedata::readU32(get(), offset); }
    int16_t frame(uint32_t i) { return wavedata::frames(get())[i]; }
    uint8_t kind(uint32_t slot) { return wavedata::markerKind(get(), slot); }
    uint32_t value(uint32_t slot) { return wavedata::markerValue(get(), slot); }
    // Fills n frames of a ramp (frame i = i mod 2000 - 1000) and the given markers.
    void fill(uint32_t n, const std::vector<std::pair<uint8_t, uint32_t>>& markers = {})
    {
        for (uint32_t i = 0; i < n && i < wavedata::kMaxFrames; ++i)
            wavedata::frames(get())[i] = int16_t(int32_t(i % 2000) - 1000);
        wavedata::writeU32(get(), wavedata::kFrameCountOffset, n);
        wavedata::writeU32(get(), wavedata::kSampleRateOffset, 44100);
        get()->size = int32_t(wavedata::kFramesOffset + 2 * std::min(n, wavedata::kMaxFrames));
        get()->flags = tessiv::Vexa::CDToBeSaved;
        for (const auto& [k, v] : markers)
            wavedata::writeMarker(get(), k, v);
    }
    std::string text() { return std::string(reinterpret_cast<const char*>(get()->payload())); }
    tessiv::Vexa::NestedMap map()
    {
        tessiv::Vexa::NestedMap m;
        tessiv::Vexa::readNestedMap(get(), m, false);
        return m;
    }
    RecordingServer server;

private:
    std::vector<uint64_t> m_words;
};

struct Listener : CControlListener {
    void valueChanged(CControl* c) override { changed.push_back(c); }
    std::vector<CControl*> changed;
};

struct Plain : CControl {
    using CControl::CControl;
    void draw(CDrawContext*) override {}
};

// The view of editor A in the wave fixture: 1000 x 120 wave area at 44.1 frames a pixel.
inline KV01WaveEditorSettings viewSettings()
{
    KV01WaveEditorSettings s;
    s.rect = CRect(0, 20, 1000, 160);
    s.waveArea = CRect(0, 10, 1000, 130);
    s.defaultZoomFactor = 44.1;
    s.activeIndicator = CRect(0, 0, 8, 10);
    return s;
}

// A panel at the frame's origin with `instances` wave keys "wave|0|BA73|0n" and an
// instance-state block; the blocks are delivered when asked.
class OnFrame {
public:
    explicit OnFrame(int32_t mode = 0, int32_t instances = 4, KV01WaveEditorSettings view = viewSettings(),
                     KV01WaveEditorContainerSettings c = {})
        : waves(size_t(std::max(instances, 1)))
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 1100, 220), std::make_unique<OffscreenPlatformFrame>(1100, 220));
        c.rect = CRect(0, 0, 1100, 220);
        c.frame = frame;
        c.editorMode = mode;
        container = new KV01WaveEditor(c, &listener);
        for (int32_t i = 0; i < instances; ++i)
            container->addInstanceKey(key(i));
        if (instances > 1) {
            container->setMultiInstance(true);
            container->setInstanceCount(instances);
        }
        frame->addView(container);
        container->createEditingView(view);
        this->view = container->getEditingView();
    }
    ~OnFrame() { frame->dropReference(); }
    OnFrame(const OnFrame&) = delete;
    OnFrame& operator=(const OnFrame&) = delete;

    static std::string key(int32_t i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "wave|0|BA73|%02d", i);
        return text;
    }
    // Every block as the engine hands it over when the editor opens.
    void deliverAll(uint32_t kind = 2, int32_t argument = -1)
    {
        deliverState(kind);
        for (size_t i = 0; i < waves.size(); ++i)
            deliver(int32_t(i), kind, argument);
    }
    void deliver(int32_t instance, uint32_t kind = 2, int32_t argument = -1)
    {
        tessiv::Vexa::CustomDataKey k;
        k.type = wavedata::kWaveBlockType;
        k.parse(key(instance));
        k.block = waves[size_t(instance)].get();
        container->onCustomData(k, kind, argument);
    }
    void deliverState(uint32_t kind = 2)
    {
        tessiv::Vexa::CustomDataKey k;
        k.type = wavedata::kInstanceStateType;
        k.parse("wave|0|7E87|00");
        k.block = state.get();
        state.get()->flags |= tessiv::Vexa::CDText;
        container->onCustomData(k, kind, -1);
    }

    Listener listener;
    CFrame* frame = nullptr;
    KV01WaveEditor* container = nullptr;
    Editor* view = nullptr;
    std::vector<Block> waves;
    Block state{wavedata::kInstanceStateType};
};

// A folder of the test's own, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wave-test-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A mono 16-bit PCM WAV file of the samples.
inline void writeWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate = 44100)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
}

// A mono 16-bit AIFF file of the samples; COMM gives the rate as a whole number.
inline void writeAiff(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate)
{
    std::string body = "AIFF";
    auto be = [&](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            body.push_back(char((v >> (8 * i)) & 0xFF));
    };
    body += "COMM";
    be(18, 4);
    be(1, 2);
    be(samples.size(), 4);
    be(16, 2);
    // 80-bit extended: exponent 16383 + e, mantissa with its leading one at bit 63.
    int e = 0;
    while ((uint64_t(rate) >> (e + 1)) != 0)
        ++e;
    be(uint64_t(16383 + e), 2);
    be(uint64_t(rate) << (63 - e), 8);
    body += "SSND";
    be(8 + samples.size() * 2, 4);
    be(0, 8);
    for (int16_t v : samples)
        be(uint16_t(v), 2);
    std::string file = "FORM";
    const uint32_t size = uint32_t(body.size());
    for (int i = 3; i >= 0; --i)
        file.push_back(char((size >> (8 * i)) & 0xFF));
    file += body;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

// Square bursts of 0.1 s with a decay, one every 0.5 s from 0.25 s (at 44.1 kHz).
inline std::vector<int16_t> bursts(uint32_t count)
{
    std::vector<int16_t> out(size_t(count) * 22050 + 11025, 0);
    for (uint32_t b = 0; b < count; ++b)
        for (uint32_t i = 0; i < 4410; ++i)
            out[11025 + size_t(b) * 22050 + i] =
                int16_t(((i / 100) % 2 ? 12000 : -12000) * std::exp(-double(i) / 1500.0));
    return out;
}

inline std::vector<int16_t> sine(uint32_t n, double hz = 440, uint32_t rate = 44100)
{
    std::vector<int16_t> out(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

} // namespace wavemodel
