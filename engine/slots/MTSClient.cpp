#include "MTSClient.h"

#include <atomic>
#include <cmath>

namespace tessiv::Vexa {

struct MTSClient {
    int32_t unused = 0;
};

namespace {

class NoMasterKit final : public MTSClientKit {
public:
    MTSClient* registerClient() override { return new MTSClient; }
    void deregisterClient(MTSClient* client) override { delete client; }
    double noteToFrequency(MTSClient*, uint8_t note, int8_t) override
    {
        return 440.0 * std::pow(2.0, (double(note & 0x7F) - 69.0) / 12.0);
    }
    double retuningInSemitones(MTSClient*, uint8_t, int8_t) override { return 0.0; }
    bool shouldFilterNote(MTSClient*, uint8_t, int8_t) override { return false; }
};

NoMasterKit g_noMaster;
std::atomic<MTSClientKit*> g_kit{nullptr};

} // namespace

MTSClientKit& mtsClientKit()
{
    MTSClientKit* kit = g_kit.load(std::memory_order_acquire);
    return kit ? *kit : g_noMaster;
}

void setMTSClientKit(MTSClientKit* kit)
{
    g_kit.store(kit, std::memory_order_release);
}

} // namespace tessiv::Vexa
