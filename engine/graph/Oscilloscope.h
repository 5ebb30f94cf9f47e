// "*com.Tessiv.Oscilloscope": draws one channel of the audio passing through a graph
// as at most 640 columns, each a vertical segment between the lowest and highest
// sample seen for it, into a custom-data block the editor reads. Audio passes
// untouched.
//
// The picture is drawn into the back half of the block and copied to the front at a
// restart, so the editor always reads a complete sweep. Width, height and the
// capture-off switch (parameter 8) are read back from the block every block, so the
// editor can change them.
#pragma once

#include "Processor.h"

#include <cstdint>

namespace tessiv::Vexa {

class Oscilloscope : public Processor {
public:
    static constexpr int32_t kBlockType = 0x05C1;
    static constexpr int kParameterCount = 10;
    static constexpr uint32_t kMaxWidth = 640;    // each picture holds 1280 points
    static constexpr uint32_t kMaxHeight = 65535; // keeps pixel rows inside int32

    // Byte offsets inside the block (header included).
    static constexpr size_t kFrontPicture = 32;
    static constexpr size_t kBackPicture = 10272;
    static constexpr size_t kWidth = 20512;
    static constexpr size_t kHeight = 20516;
    static constexpr size_t kParameters = 20524;
    static constexpr size_t kUpdateCounter = 20568;

    Oscilloscope();

    void getParameterEvents(EngineEventList& out) override;
    int initEx(int mode) override;
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override { resetCapture(); }
    void suspend() override { resetCapture(); }
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override;

    // From the element's "width" and "height"; clamped to 640 and 65535.
    void setSize(uint32_t width, uint32_t height);
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    float parameter(int index) const { return m_p[index]; }

private:
    void resetCapture();
    void resetPictures();
    void capture(const float* samples, int frames);
    void writeParameterCopy(int index);

    float m_p[kParameterCount] = {};
    uint32_t m_width = kMaxWidth;
    uint32_t m_height = 640;
    int m_channels = 2;
    double m_sampleRate = 44100.0;
    uint8_t* m_block = nullptr; // the provider's block, not owned

    uint32_t m_column = 0;
    double m_phase = 1.0;
    float m_max = -150000.0f, m_min = 150000.0f;
    bool m_lastWasMax = false;
    float m_previous = 0.0f;
    double m_accumulator = 0.0;
    int32_t m_hold = 0;
    double m_dcOut = 0.0, m_dcIn = 0.0;
    EngineEventList m_defaults;
};

} // namespace tessiv::Vexa
