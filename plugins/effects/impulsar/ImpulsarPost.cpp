/*
 * Gives each channel pair its own stereo convolver, all of them built from the one loaded
 * response. prepareImpulse builds into m_pending, commitImpulse moves that set to m_active, and
 * convolve and resetConvolvers use m_active alone. setRates has to run before prepareImpulse,
 * because the convolvers are sized by m_blockSize.
 */
#include "ImpulsarPost.h"

#include <RecordBytes.h>

#include <algorithm>
#include <cmath>

namespace rira {

using namespace tessiv::Vexa;
using namespace kestrovan::convolution;

ImpulsarPost::~ImpulsarPost()
{
    destroyAll(m_active);
    destroyAll(m_pending);
}

void ImpulsarPost::destroyAll(Master** set)
{
    for (int32_t i = 0; i < kPairs; ++i) {
        destroyConvolver(set[i]);
        set[i] = nullptr;
    }
}

void ImpulsarPost::setChannelConfig(const PluginIOConfigQuery* pair, int32_t* result)
{
    if (!result)
        return;
    int32_t answer = -1;
    if (pair && pair->inputs == pair->outputs && pair->inputs >= 2 && pair->inputs <= kMaxChannels
        && pair->inputs % 2 == 0) {
        m_state.lock();
        m_inputs = m_outputs = pair->inputs;
        m_state.unlock();
        answer = 1;
    }
    writeAt<int32_t>(result, 0, answer);
}

bool ImpulsarPost::setRates()
{
    m_rate = int64_t(std::llround(m_info.sampleRate));
    m_blockSize = m_info.blockSize;
    return true;
}

bool ImpulsarPost::prepareImpulse(const PluginAudioFileRequest* record)
{
    // Convolvers from an earlier preparation that was never committed would leak if their slots
    // were simply overwritten.
    destroyAll(m_pending);
    if (!record || record->channelCount == 0 || !record->channels[0])
        return false;
    const float* left = record->channels[0];
    // A response without a second channel serves both sides, so mono files still give stereo
    // output.
    const float* right = record->channelCount > 1 && record->channels[1] ? record->channels[1] : left;
    bool ok = true;
    // Six channels, for example, build three convolvers and leave the other slots null.
    for (int32_t i = 0; i < std::min(m_inputs / 2, kPairs); ++i) {
        if (createConvolver(left, right, size_t(record->frames), size_t(m_blockSize), &m_pending[i]) != 0)
            ok = false;
    }
    if (!ok)
        hostError("Convolver.Simple: the impulse response could not be prepared");
    return ok;
}

// Every slot is replaced, so a pair without a pending convolver ends up null and convolve then
// answers false.
void ImpulsarPost::commitImpulse()
{
    for (int32_t i = 0; i < kPairs; ++i) {
        destroyConvolver(m_active[i]);
        m_active[i] = m_pending[i];
        m_pending[i] = nullptr;
    }
}

bool ImpulsarPost::convolve(float** inputs, int32_t frames, float** wet)
{
    const int32_t pairs = std::min(m_inputs / 2, kPairs);
    for (int32_t i = 0; i < pairs; ++i) {
        if (!m_active[i])
            return false;
        processConvolver(wet[2 * i], wet[2 * i + 1], inputs[2 * i], inputs[2 * i + 1], size_t(frames), m_active[i]);
    }
    return true;
}

void ImpulsarPost::resetConvolvers()
{
    const int32_t pairs = std::min(m_inputs / 2, kPairs);
    for (int32_t i = 0; i < pairs; ++i)
        if (m_active[i])
            resetConvolver(m_active[i]);
}

} // namespace rira
