/*
 * Supplies what the processing modules share: figures derived from rate and block size, the sample
 * distance to the next bar or beat, and lists of idle callbacks. An Instance owns one DSPInfo and
 * two idle generators, created in init(); until then its forwarding methods do nothing or return
 * false. GUI idle calls are paced by a TimerRectifier and take no lock, while the other generator
 * calls its clients on every idle() under its mutex. Listeners and clients are held as plain
 * pointers, so each has to be removed before it is destroyed.
 */
#include "Module.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace tessiv {

namespace {

constexpr int32_t kStandardRates[] = {22050, 44100, 48000, 64000, 88200, 96000, 192000};

bool isStandardRate(int32_t rate)
{
    return std::find(std::begin(kStandardRates), std::end(kStandardRates), rate) != std::end(kStandardRates);
}

std::string hexAddress(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

// Bar length in quarter notes; 0 when the signature gives none.
double barLength(int32_t numerator, int32_t denominator)
{
    // 6/8 gives 6 * 4.0 / 8 = 3 quarters, 7/8 gives 3.5.
    return denominator > 0 ? numerator * 4.0 / denominator : 0.0;
}

bool timingUsable(double tempo, double position, double barStart, double rate)
{
    return std::isfinite(tempo) && tempo > 0.0 && std::isfinite(position) && std::isfinite(barStart) &&
           std::isfinite(rate);
}

// Truncated toward zero; negative becomes 0 and what int32 cannot hold its largest value.
int32_t toSamples(double quarters, double tempo, double rate)
{
    // Quarters divided by quarters per second are seconds: 3 quarters at tempo 120 and 48000 Hz
    // give 48000 * 3 / 2 = 72000.
    const double samples = rate * quarters / (tempo / 60.0);
    // Negated so that NaN ends up as 0 too. This test and the next keep the cast below within
    // int32, outside of which it would be undefined.
    if (!(samples > 0.0))
        return 0;
    if (samples >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(samples);
}

} // namespace

DSPInfo::DSPInfo(int32_t rate, int32_t block)
{
    if (!isStandardRate(rate))
        rate = 44100;
    // A block of 0 would divide by zero below; the devices offer nothing larger.
    if (block < 1 || block > static_cast<int32_t>(kMaxBlockSize)) {
        const int32_t kept = std::clamp<int32_t>(block, 1, static_cast<int32_t>(kMaxBlockSize));
        logWarning("DSPInfo: block size ", block, " replaced by ", kept);
        block = kept;
    }
    sampleRate = rate;
    sampleRateHz = static_cast<uint32_t>(rate);
    samplePeriod = 1.0 / sampleRate;
    blockSize = static_cast<uint32_t>(block);
    blockDuration = blockSize * samplePeriod;
    // Divided in float first, so the value has float precision only.
    inverseBlockSize = static_cast<double>(1.0f / static_cast<float>(blockSize));
    nyquist = 0.5 * sampleRate;
    // 16.67 is 1 / 0.06: with this step per sample a ramp from 0 to 1 takes 60 ms, 2880 samples at
    // 48000 Hz.
    step60ms = 16.666666666666668 * samplePeriod;
    // 6 ms, truncated: 264 entries at 44100 Hz, 288 at 48000 Hz.
    fadeLength = static_cast<uint32_t>(sampleRate * static_cast<double>(0.006f));
    fadeTable = new double[fadeLength]();
    // A rising quarter sine: entry 0 is 0, and as i stays below fadeLength the last entry stops
    // just short of 1.
    for (uint32_t i = 0; i < fadeLength; ++i)
        fadeTable[i] = std::sin(static_cast<double>(i) / fadeLength * (std::numbers::pi / 2.0));
}

DSPInfo::~DSPInfo() { delete[] fadeTable; }

void listStandardSampleRates(std::vector<int32_t>& rates)
{
    rates.insert(rates.end(), std::begin(kStandardRates), std::end(kStandardRates));
}

int32_t samplesToNextBar(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                         double rate)
{
    if (!timingUsable(tempo, position, barStart, rate))
        return 0;
    double length = barLength(numerator, denominator);
    // A signature that gives no length counts as four quarters.
    if (length <= 0.0) {
        if (position == barStart)
            return 0;
        length = 4.0;
    }
    double distance = 0.0;
    // Position 5 in a 4/4 bar that began at 4 leaves 4 + 4 - 5 = 3 quarters. A position on
    // barStart is on a bar line and keeps 0.
    if (position != barStart) {
        distance = barStart + length - position;
        // fmod in place of stepping by bars: far positions would take forever.
        if (distance < 0.0) {
            // fmod keeps the sign of its first argument: position 13 with bars of 4 from 0 gives 4
            // - 13 = -9, then -1, then 3, which leads to the line at 16.
            distance = std::fmod(distance, length);
            if (distance < 0.0)
                distance += length;
        }
        // The position lies before barStart: 0 with barStart 6 and bars of 4 gives 10, reduced to
        // 2. An exact multiple gives a whole bar instead of 0.
        if (distance > length) {
            distance = std::fmod(distance, length);
            if (distance == 0.0)
                distance = length;
        }
    }
    return toSamples(distance, tempo, rate);
}

int32_t samplesToNextBeat(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                          double rate)
{
    if (!timingUsable(tempo, position, barStart, rate))
        return 0;
    double length = barLength(numerator, denominator);
    if (length <= 0.0)
        length = 4.0;
    // Beats are whole quarters of the position, whatever the denominator, cut off at the bar's
    // end: in 7/8 from 0, position 3.25 aims at 3.5 and not at 4. A whole position gives 0, as
    // does one past the bar's end, whose negative distance toSamples() turns into 0.
    const double target = std::min(barStart + length, std::ceil(position));
    return toSamples(target - position, tempo, rate);
}

// --- Idle generators ---------------------------------------------------------------

GUIIdleGenerator::GUIIdleGenerator(double rate) : m_rectifier(std::make_unique<TimerRectifier>(rate)) {}

// Duplicates are kept: a listener added twice is called twice per tick and needs two removals.
void GUIIdleGenerator::addListener(GUIIdleListener* listener)
{
    if (listener != nullptr)
        m_listeners.push_back(listener);
}

bool GUIIdleGenerator::removeListener(GUIIdleListener* listener)
{
    if (listener == nullptr)
        return false;
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return false;
    m_listeners.erase(it);
    return true;
}

// The rectifier decides whether a call is due and gives the elapsed seconds. A listener must not
// add or remove listeners from within onGUIIdle(), as that could invalidate the running loop.
void GUIIdleGenerator::tick()
{
    double elapsed = 0.0;
    if (!m_rectifier->tick(elapsed))
        return;
    for (GUIIdleListener* listener : m_listeners)
        listener->onGUIIdle(elapsed * 1000.0);
}

void NonGUIIdleGenerator::addClient(IdleClient* client)
{
    const bool locked = m_mutex.lock();
    if (client != nullptr)
        m_clients.push_back(client);
    if (locked)
        m_mutex.unlock();
}

bool NonGUIIdleGenerator::removeClient(IdleClient* client)
{
    const bool locked = m_mutex.lock();
    bool removed = false;
    if (client != nullptr) {
        const auto it = std::find(m_clients.begin(), m_clients.end(), client);
        if (it != m_clients.end()) {
            m_clients.erase(it);
            removed = true;
        }
    }
    if (locked)
        m_mutex.unlock();
    return removed;
}

// False when the lock could not be taken, in which case no client was called.
bool NonGUIIdleGenerator::idle()
{
    if (!m_mutex.lock())
        return false;
    try {
        for (IdleClient* client : m_clients)
            client->onIdle();
    } catch (...) {
        // Released before the exception travels on, or the mutex would stay locked.
        m_mutex.unlock();
        throw;
    }
    return m_mutex.unlock();
}

// --- Instance ----------------------------------------------------------------------

void Instance::init()
{
    logInfo("Instance::init() ", hexAddress(this), " in");
    m_dspInfo = new DSPInfo(44100, 512);
    m_guiIdle = new GUIIdleGenerator(60.0);
    m_nonGuiIdle = new NonGUIIdleGenerator();
    logInfo("Instance::init() ", hexAddress(this), " out");
}

Instance::~Instance()
{
    logInfo("Instance::dtor() ", hexAddress(this), " in");
    delete m_dspInfo;
    delete m_guiIdle;
    delete m_nonGuiIdle;
    logInfo("Instance::dtor() ", hexAddress(this), " out");
}

// Every DSPInfo pointer taken earlier is dead once this returns, the dspInfo of each module
// included.
void Instance::resetStaticDSP(int32_t rate, int32_t blockSize)
{
    logInfo("Instance::resetStaticDSP() ", hexAddress(this), " in");
    logInfo("with ", rate, ", ", blockSize);
    delete m_dspInfo;
    m_dspInfo = new DSPInfo(rate, blockSize);
    logInfo("Instance::resetStaticDSP() ", hexAddress(this), " out");
}

void Instance::setOffline(bool offline)
{
    if (m_dspInfo != nullptr)
        m_dspInfo->offline = offline;
}

void Instance::guiIdle()
{
    if (m_guiIdle != nullptr)
        m_guiIdle->tick();
}

void Instance::nonGUIIdle()
{
    if (m_nonGuiIdle != nullptr)
        m_nonGuiIdle->idle();
}

void Instance::addGUIIdleListener(GUIIdleListener* listener)
{
    if (m_guiIdle != nullptr)
        m_guiIdle->addListener(listener);
}

void Instance::addIdleClient(IdleClient* client)
{
    if (m_nonGuiIdle != nullptr)
        m_nonGuiIdle->addClient(client);
}

bool Instance::removeGUIIdleListener(GUIIdleListener* listener)
{
    return m_guiIdle != nullptr && m_guiIdle->removeListener(listener);
}

bool Instance::removeIdleClient(IdleClient* client)
{
    return m_nonGuiIdle != nullptr && m_nonGuiIdle->removeClient(client);
}

// Both pointers are set before initialize(), so an override of it may use them.
bool Module::init(Context* c, DSPInfo* info)
{
    context = c;
    dspInfo = info;
    initialize();
    return true;
}

} // namespace tessiv
