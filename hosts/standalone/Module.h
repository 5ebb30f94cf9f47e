// The standalone's processing objects: every one is a Module, handed the one
// Instance as its context and the Instance's DSPInfo (rate, block size and what
// follows from them). Audio buffers are planar float planes of at least blockSize.
#pragma once

#include <BoundaryRecords.h>

#include <TVK/Mutex.h>
#include <TVK/TimerRectifier.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessiv {

class DSPInfo {
public:
    // A rate outside the standard list becomes 44100; the block size is kept
    // within 1..kMaxBlockSize, with a warning.
    DSPInfo(int32_t rate, int32_t blockSize);
    virtual ~DSPInfo();
    DSPInfo(const DSPInfo&) = delete;
    DSPInfo& operator=(const DSPInfo&) = delete;

    static constexpr uint32_t kMaxBlockSize = 8192;

    double sampleRate;
    uint32_t sampleRateHz;
    double samplePeriod;
    uint32_t blockSize;
    double blockDuration;
    double inverseBlockSize;
    double nyquist;
    double step60ms;
    uint32_t fadeLength;
    double* fadeTable;
    bool offline = false;
};

// Appends 22050, 44100, 48000, 64000, 88200, 96000 and 192000.
void listStandardSampleRates(std::vector<int32_t>& rates);

// Samples until the next bar line, or the next beat, at the given tempo and
// position (quarter notes). 0 for a tempo that is not positive or any value that
// is not finite.
int32_t samplesToNextBar(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                         double rate);
int32_t samplesToNextBeat(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                          double rate);

class GUIIdleListener {
public:
    virtual ~GUIIdleListener() = default;
    virtual void onGUIIdle(double elapsedMs) = 0;
};

class IdleClient {
public:
    virtual ~IdleClient() = default;
    virtual void onIdle() = 0;
};

class Context {
public:
    virtual ~Context() = default;
    virtual void addGUIIdleListener(GUIIdleListener* listener) = 0;
    virtual void addIdleClient(IdleClient* client) = 0;
    virtual bool removeGUIIdleListener(GUIIdleListener* listener) = 0;
    virtual bool removeIdleClient(IdleClient* client) = 0;
    virtual DSPInfo* getDSPInfo() = 0;
    virtual void reserved() = 0;
};

class Contextual {
public:
    virtual ~Contextual() = default;
    virtual Context* getContext() { return context; }
    virtual void setContext(Context* c) { context = c; }

protected:
    Context* context = nullptr;
};

// Paces user-interface idle calls; user-interface thread only, so no lock is taken.
class GUIIdleGenerator {
public:
    explicit GUIIdleGenerator(double rate);
    void addListener(GUIIdleListener* listener);
    bool removeListener(GUIIdleListener* listener);
    void tick();

private:
    std::vector<GUIIdleListener*> m_listeners;
    std::unique_ptr<TimerRectifier> m_rectifier;
    Mutex m_mutex{"GUIIdle"};
};

class NonGUIIdleGenerator {
public:
    void addClient(IdleClient* client);
    bool removeClient(IdleClient* client);
    bool idle();

private:
    std::vector<IdleClient*> m_clients;
    Mutex m_mutex{"NONGUIIdle"};
};

class Instance : public Context, public GUIIdleListener {
public:
    Instance() = default;
    ~Instance() override;

    void init();
    // Replaces the DSPInfo (audio stopped); the new one is not offline. The caller
    // hands it to every module before the next block.
    void resetStaticDSP(int32_t rate, int32_t blockSize);
    void setOffline(bool offline);
    void guiIdle();
    void nonGUIIdle();

    void addGUIIdleListener(GUIIdleListener* listener) override;
    void addIdleClient(IdleClient* client) override;
    bool removeGUIIdleListener(GUIIdleListener* listener) override;
    bool removeIdleClient(IdleClient* client) override;
    DSPInfo* getDSPInfo() override { return m_dspInfo; }
    void reserved() override {}
    void onGUIIdle(double) override {}

private:
    GUIIdleGenerator* m_guiIdle = nullptr;
    NonGUIIdleGenerator* m_nonGuiIdle = nullptr;
    DSPInfo* m_dspInfo = nullptr;
};

using HostMIDIEventList = std::vector<HostMIDIEvent>;

class Module : public Contextual {
public:
    ~Module() override = default;
    virtual bool init(Context* c, DSPInfo* info);
    virtual void initialize() {}
    virtual void setDSPInfo(DSPInfo* info) { dspInfo = info; }
    virtual void start() {}
    virtual void stop() {}
    virtual bool showUI(void*) { return false; }
    virtual bool closeUI() { return false; }
    virtual bool isUIShown() { return false; }
    virtual bool saveChunk(void** data, uint32_t* size) { (void)data, (void)size; return false; }
    // The state without the values the instrument sets for itself: for comparing the
    // musician's work, never for a file.
    virtual bool saveWorkChunk(void** data, uint32_t* size) { (void)data, (void)size; return false; }
    virtual bool saveChunkEnd() { return false; }
    virtual bool loadChunk(const void* data, uint32_t size) { (void)data, (void)size; return false; }
    // Why the last loadChunk refused, when the module can tell; "" otherwise.
    virtual std::string loadRefusal() const { return {}; }
    // The instrument's count of edits, when it keeps one.
    virtual bool changeCount(int32_t& count) { (void)count; return false; }
    virtual void preProcess(double position, void* timing) { (void)position, (void)timing; }
    virtual void process(float** inputs, float** outputs, uint32_t frames, bool accumulate)
    {
        (void)inputs, (void)outputs, (void)frames, (void)accumulate;
    }
    virtual void processEvents(const HostMIDIEventList& events, float** inputs, float** outputs, uint32_t frames,
                               bool accumulate)
    {
        (void)events, (void)inputs, (void)outputs, (void)frames, (void)accumulate;
    }

protected:
    DSPInfo* dspInfo = nullptr;
    uint32_t audioInputs = 0;
    uint32_t audioOutputs = 0;
    bool active = true;
};

} // namespace tessiv
