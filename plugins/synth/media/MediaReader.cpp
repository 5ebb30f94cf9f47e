#include "MediaReader.h"

namespace {

// Stands in until a file format is supported: every open fails.
class UnsupportedReader final : public MediaReader {
public:
    bool open(const std::string&) override { return false; }
    bool selectSong(uint64_t) override { loaded = false; return false; }
    void close() override
    {
        songIndex = 0;
        playing = false;
        tempoSource = nullptr;
        speed = 1.0;
    }
    uint64_t songCount() const override { return 0; }
    const char* title(uint64_t) const override { return nullptr; }
    void pause(tessiv::QuantumManager&) override {}
    void resume(tessiv::QuantumManager&) override {}
};

MediaReaderFactory g_factory = nullptr;

} // namespace

void setMediaReaderFactory(MediaReaderFactory factory) { g_factory = factory; }

std::unique_ptr<MediaReader> createMediaReader(MediaCallback* callback, PixelCanvas* canvas, uint32_t flags)
{
    if (g_factory)
        return g_factory(callback, canvas, flags);
    return std::make_unique<UnsupportedReader>();
}
