/*
 * Adds the output of one FM chip and one PSG chip into four caller buffers. setParam chooses the
 * chips and their clock ratios, and register writes go to a chip by its code. render works in
 * chunks of at most m_maxFrames; in each chunk the PSG family runs before the FM family, either
 * directly or, when its clock ratio is not 1, through renderRescaled and the scratch buffers. The
 * PSG and the OPL chips share m_buffers as workspace, while hold counts, rescale phases and
 * histories carry over from one call to the next. Nothing renders until initialize has succeeded.
 */
#include "socket/DaskellEmu.h"

#include "OPLLEmu.h"
#include "SdkAlloc.h"
#include "ay/AYEmu.h"
#include "ay/FrameBuffer.h"
#include "dcsg/DCSGEmu.h"
#include "opk/OPKEmu.h"
#include "opl/OPLXEmu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr uint64_t kOutputs = 4;
constexpr uint64_t kPsgOutput = 3;
constexpr int32_t kPsgGain = 4;
// DCSG tone periods from here on sound (at most 14 kHz at 3.58 MHz). Shorter ones
// are ultrasonic and serve sample players as a level set by the volume: that level
// is their signal, so it is left in.
constexpr uint32_t kDcsgAudiblePeriod = 8;

// An index outside the outputs counts as all of them, so the record never misses one.
uint32_t outputBit(uint64_t output)
{
    // Output 2 gives binary 0100, and output 4 or above gives 1111. The range test also keeps the
    // shift count small.
    return output < kOutputs ? 1u << output : (1u << kOutputs) - 1;
}

// Option 12 code: the value plus 1, truncated, minus 1. False for values that do
// not fit an int32 (NaN and infinities included).
bool selectionCode(float value, int32_t& code)
{
    // Truncation goes towards zero, so 10.7 becomes 11.7, then 11, then code 10. Everything
    // strictly between -2 and 0 lands on k = 0 and yields code -1.
    const double k = static_cast<double>(value) + 1.0;
    // The range must be tested before the cast, because converting an out-of-range double to
    // int32_t is undefined. With k above -2147483648, the subtraction below cannot overflow
    // either.
    if (!std::isfinite(k) || std::fabs(k) >= 2147483648.0)
        return false;
    code = static_cast<int32_t>(k) - 1;
    return true;
}

} // namespace

Daskell_emu::Daskell_emu()
{
    m_info.inputCount = 0;
    m_info.outputCount = static_cast<int64_t>(kOutputs);
    m_info.clockDivider = 4;
    m_info.clocks = {3579545.0, 3000000.0, 3500000.0, 4000000.0};
    m_info.defaultClockIndex = 0;
    OPLL_Emu_describeParams(m_info);
    for (float& g : m_info.outputGains)
        g = 1.0f / 8193.0f;
}

Daskell_emu::~Daskell_emu()
{
    releaseBuffers();
    m_ay.reset();
    m_dcsg.reset();
    m_opl3.reset();
    m_opl2.reset();
    m_opk.reset();
    m_opll.reset();
}

void Daskell_emu::releaseBuffers()
{
    sdkFree(m_block);
    sdkFree(m_buffers);
    sdkFree(m_scratch);
    m_block = nullptr;
    m_buffers = nullptr;
    m_scratch = nullptr;
    // Zero makes render return at once and silentUntilWritten answer true, so the freed buffers
    // are not used until initialize succeeds again.
    m_maxFrames = 0;
}

int Daskell_emu::initialize(uint64_t maxFrames, const char* folder, uint32_t value)
{
    // The old buffers go first. If a later step fails, m_maxFrames stays 0 and rendering is off,
    // while chips from an earlier initialize remain in their members and still take register
    // writes.
    releaseBuffers();
    // Declared outside the try block so that the handler can free them. The chips need no such
    // care, as their unique_ptrs release them while the exception unwinds.
    int32_t** buffers = nullptr;
    int32_t* block = nullptr;
    int32_t* scratch = nullptr;
    try {
        const uint64_t frames = chipChunkFrames(maxFrames);
        if (frames > kChipMaxFrames)
            throw std::length_error("socket render length too large");
        // Sized in OPL samples, not socket frames. renderHeld asks for at most n / 18 + 1 samples,
        // so for 1800 frames it needs up to 101 and the chip is prepared for 104.
        const uint64_t oplFrames = frames / kOplFramesPerSample + 4;
        auto opll = std::make_unique<OPLL_Emu>(0);
        opll->initialize(frames, folder, value);
        auto opl2 = std::make_unique<OPLX_Emu>(1);
        opl2->initialize(oplFrames, folder, value);
        auto opl3 = std::make_unique<OPL3_Emu>();
        opl3->initialize(oplFrames, folder, value);
        auto opk = std::make_unique<OPK_Emu>(1);
        opk->initialize(frames, folder, value);
        auto ay = std::make_unique<AYEmu>(4, true, 0);
        ay->initialize(frames, folder, value);
        ay->setParam(3, 0.0f);  // 16-step envelope
        auto dcsg = std::make_unique<DCSG_Emu>(1, 4);
        dcsg->initialize(frames, folder, value);

        buffers = static_cast<int32_t**>(sdkCalloc(kOutputs * sizeof(int32_t*)));
        block = static_cast<int32_t*>(sdkCalloc(kOutputs * frames * sizeof(int32_t)));
        // Two frames more per output than the block has: renderRescaled puts the last two frames
        // of the previous pass ahead of the new ones.
        scratch = static_cast<int32_t*>(sdkCalloc(kOutputs * (frames + 2) * sizeof(int32_t)));
        if (!buffers || !block || !scratch)
            throw std::bad_alloc();
        // One allocation holds all outputs back to back. With 1000 frames, output 2 starts at
        // element 2000.
        for (uint64_t i = 0; i < kOutputs; ++i)
            buffers[i] = block + i * frames;

        // The members are replaced only once every chip and buffer exists, so a failure above
        // never leaves a mix of old and new chips.
        m_opll = std::move(opll);
        // A fresh OPLL does not know the setting, which the socket keeps across initialize calls.
        // Other options sent earlier are not replayed to the new chips.
        m_opll->setIdleSkipping(m_idleSkipping);
        m_opl2 = std::move(opl2);
        m_opl3 = std::move(opl3);
        m_opk = std::move(opk);
        m_ay = std::move(ay);
        m_dcsg = std::move(dcsg);
        m_fmOutput = 3;
        // A held sample came from the chip just replaced. With no hold left, the next OPL render
        // starts by fetching a new one.
        m_hold = 0;
        m_held[0] = m_held[1] = 0;
        m_buffers = buffers;
        m_block = block;
        m_scratch = scratch;
        m_maxFrames = frames;
        // The clock ratios survive, like the selections, but the interpolation history of the old
        // chips is dropped.
        clearRescales(true);
        return 1;
    } catch (...) {
        // The plug-in calls this from its C dispatcher: nothing may escape.
        sdkFree(scratch);
        sdkFree(block);
        sdkFree(buffers);
        return 0;
    }
}

void Daskell_emu::reset()
{
    if (m_opll)
        m_opll->reset();
    if (m_opl2)
        m_opl2->reset();
    if (m_opl3)
        m_opl3->reset();
    if (m_dcsg)
        m_dcsg->reset();
    std::fill(std::begin(m_fm), std::end(m_fm), uint8_t {0});
    std::fill(std::begin(m_psg), std::end(m_psg), uint8_t {0});
    if (m_block)
        std::fill(m_block, m_block + kOutputs * m_maxFrames, 0);
    m_hold = 0;
    m_held[0] = m_held[1] = 0;
    clearRescales(false);
}

// Drops the phase and history of both families. The step is saved around the assignment because a
// default Rescale sets it back to the unit step; with keepSteps false that is the wanted result.
void Daskell_emu::clearRescales(bool keepSteps)
{
    for (Rescale& r : m_rescale) {
        const uint64_t step = keepSteps ? r.step : kUnitStep;
        r = Rescale();
        r.step = step;
    }
}

void Daskell_emu::restartGenerators()
{
    if (m_opll)
        m_opll->restartGenerators();
    if (m_opk)
        m_opk->restartGenerators();
    if (m_block)
        std::fill(m_block, m_block + kOutputs * m_maxFrames, 0);
    m_hold = 0;
    m_held[0] = m_held[1] = 0;
    // Starts the output record afresh, so takeWrittenOutputs reports only renders made after the
    // restart.
    m_written = 0;
    clearRescales(true);
}

bool Daskell_emu::silentUntilWritten() const
{
    if (m_maxFrames == 0)
        return true;
    if (m_psg[PsgAY] || m_psg[PsgDCSG] || m_hold != 0 || m_held[0] != 0 || m_held[1] != 0)
        return false;
    // A rescaled family still interpolates from its last two frames, so a nonzero one can sound
    // even after its chip has gone quiet.
    for (const Rescale& r : m_rescale)
        for (const auto& frames : r.history)
            if (frames[0] != 0 || frames[1] != 0)
                return false;
    // The chip pointers need no test here: a nonzero m_maxFrames means initialize succeeded and
    // created them. The order of the tests matches renderFm, so the chip asked is the one that
    // sounds.
    if (m_fm[FmOPLL])
        return m_opll->silentUntilWritten();
    if (m_fm[FmOPK])
        return m_opk->silentUntilWritten();
    return !m_fm[FmOPL2] && !m_fm[FmOPL3];
}

// Reports the flag, not what is heard. After code 3 and then code 14, both the OPLL and the OPL3
// count as selected, though renderFm plays the OPLL.
bool Daskell_emu::selected(uint32_t chipCode) const
{
    switch (chipCode) {
    case ChipCodeOPLL: return m_fm[FmOPLL] != 0;
    case ChipCodeOPL2: return m_fm[FmOPL2] != 0;
    case ChipCodeOPL3Bank0: case ChipCodeOPL3Bank1: return m_fm[FmOPL3] != 0;
    case ChipCodeAY: return m_psg[PsgAY] != 0;
    case ChipCodeDCSG: return m_psg[PsgDCSG] != 0;
    case ChipCodeOPK: return m_fm[FmOPK] != 0;
    default: return false;
    }
}

// Only stores the index for selectedClock; the render path does not consult it, and the host rate
// is ignored.
void Daskell_emu::selectClock(uint64_t clockIndex, double)
{
    if (clockIndex < m_info.clocks.size())
        m_clockIndex = clockIndex;
}

// Writes reach a chip whether or not it is selected, so its registers can be set up before it
// sounds.
void Daskell_emu::writeRegister(uint16_t reg, uint8_t value, uint32_t code)
{
    switch (code) {
    case ChipCodeOPLL: if (m_opll) m_opll->writeRegister(reg, value, 0); break;
    case ChipCodeOPL2: if (m_opl2) m_opl2->writeRegister(reg, value, 0); break;
    case ChipCodeOPL3Bank0: if (m_opl3) m_opl3->writeRegister(reg, value, 0); break;
    case ChipCodeOPL3Bank1: if (m_opl3) m_opl3->writeRegister(reg, value, 1); break;
    case ChipCodeAY: if (m_ay) m_ay->writeRegister(reg, value, 0); break;
    case ChipCodeDCSG: if (m_dcsg) m_dcsg->writeRegister(reg, value, 0); break;
    case ChipCodeOPK: if (m_opk) m_opk->writeRegister(reg, value, 0); break;
    default: break;
    }
}

uint8_t Daskell_emu::readRegister(uint16_t reg, uint32_t code)
{
    switch (code) {
    case ChipCodeOPLL: return m_opll ? m_opll->readRegister(reg, 0) : 0;
    case ChipCodeOPL2: return m_opl2 ? m_opl2->readRegister(reg, 0) : 0;
    case ChipCodeOPL3Bank0: return m_opl3 ? m_opl3->readRegister(reg, 0) : 0;
    case ChipCodeOPL3Bank1: return m_opl3 ? m_opl3->readRegister(reg, 1) : 0;
    case ChipCodeAY: return m_ay ? m_ay->readRegister(reg, 0) : 0;
    case ChipCodeDCSG: return m_dcsg ? m_dcsg->readRegister(reg, 0) : 0;
    case ChipCodeOPK: return m_opk ? m_opk->readRegister(reg, 0) : 0;
    default: return 0;
    }
}

void Daskell_emu::setParam(uint64_t index, float value)
{
    if (index == 40 || index == 41) {
        // NaN fails both comparisons and so falls to 1.0, like any value outside the range.
        const double ratio = value >= 1.0f / 16.0f && value <= 16.0f ? double(value) : 1.0;
        Rescale& r = m_rescale[index == 40 ? FamilyPsg : FamilyFm];
        // The ratio in 32.32 fixed point: 1.5 becomes 6442450944, and the largest, 16, becomes 2
        // to the 36th.
        const auto step = static_cast<uint64_t>(std::llround(ratio * double(kUnitStep)));
        // Repeating the current ratio must not disturb a sounding chip. A new one restarts the
        // family from zero history and phase.
        if (step != r.step) {
            r = Rescale();
            r.step = step;
        }
        return;
    }
    if (index != 12) {
        if (m_opll)
            m_opll->setParam(index, value);
        if (m_opl2)
            m_opl2->setParam(index, value);
        if (m_opk)
            m_opk->setParam(index, value);
        return;
    }
    int32_t code = 0;
    if (!selectionCode(value, code))
        return;
    // Clears the other FM flags but leaves the PSG flags, so a PSG chip chosen earlier keeps
    // sounding beside the new FM chip.
    auto onlyFm = [this](Fm which) {
        std::fill(std::begin(m_fm), std::end(m_fm), uint8_t {0});
        m_fm[which] = 1;
    };
    switch (code) {
    case -1:
        m_psg[PsgDCSG] = 1;
        break;
    case 3:
        onlyFm(FmOPLL);
        break;
    case 10: case 11: case 12:
        onlyFm(FmOPL2);
        if (m_opl2) {
            m_opl2->writeRegister(0x05, 0, 1);  // OPL3 mode off
            m_opl2->writeRegister(0x01, code == 10 ? 0x20 : 0x00, 0);
        }
        break;
    case 14:
        // Unlike the other FM choices this leaves the flags of the rest set, so the OPL3 is heard
        // only when neither OPLL, OPK nor OPL2 is selected.
        m_fm[FmOPL3] = 1;
        if (m_opl3)
            m_opl3->writeRegister(0x05, 1, 1);  // OPL3 mode on
        break;
    case 30:
        m_psg[PsgAY] = 1;
        break;
    case 59:
        onlyFm(FmOPK);
        break;
    default:
        break;
    }
}

void Daskell_emu::setOutputChannels(uint64_t channel, uint64_t opkFirst, uint64_t opkSecond)
{
    if (channel < kOutputs) {
        if (m_opll)
            m_opll->melodyOutput = channel;
        // Kept even when no chip exists yet, but initialize puts it back to 3, so routing has to
        // be set after initialize.
        m_fmOutput = channel;
    }
    // Both indices are passed together, so an invalid one is replaced by its current value: with 4
    // and 1, the first output stays and the second moves to buffer 1.
    if (m_opk)
        m_opk->setOutputIndices(opkFirst < kOutputs ? opkFirst : m_opk->outputIndex(0),
                                opkSecond < kOutputs ? opkSecond : m_opk->outputIndex(1));
}

void Daskell_emu::setRhythmOutputChannel(uint64_t channel)
{
    if (m_opll && channel < kOutputs)
        m_opll->rhythmOutput = channel;
}

void Daskell_emu::getChannelPatch(uint32_t channel, uint8_t* patch, uint8_t* extra, uint8_t* carrierLevel)
{
    if (!patch || !extra || !carrierLevel)
        return;
    auto clear = [&] {
        std::memset(patch, 0, 8);
        *extra = 0;
        *carrierLevel = 0;
    };
    uint8_t image[16] = {};
    // The chips are tested in the same order as in renderFm, so the patch belongs to the chip that
    // is heard. Each branch rejects a bad channel before calling clear, which keeps the caller's
    // values intact on failure.
    if (m_fm[FmOPLL] && m_opll) {
        if (channel >= 9)
            return;
        clear();
        m_opll->getChannelPatch(channel, patch);
    } else if (m_fm[FmOPK] && m_opk) {
        if (!m_opk->readChannelVoice(channel, image))
            return;
        clear();
        OPLX_voiceToOpllPatch(image, patch, extra, carrierLevel);
    } else if (m_fm[FmOPL2] && m_opl2) {
        if (!m_opl2->readChannelVoice(image, channel))
            return;
        clear();
        OPLX_voiceToOpllPatch(image, patch, extra, carrierLevel);
    } else if (m_fm[FmOPL3] && m_opl3) {
        const uint8_t fourOp = m_opl3->readRegister(0x04, 1);
        if (channel < 6 && (fourOp & (1u << channel)) != 0)
            return;
        if (!m_opl3->readChannelVoice(image, channel))
            return;
        clear();
        // Values above 3 in these two bytes become 1, so 5 turns into 1 and 2 stays. The
        // conversion then sees only 0 to 3 there.
        for (int i : {8, 9})
            if (image[i] > 3)
                image[i] = 1;
        OPLX_voiceToOpllPatch(image, patch, extra, carrierLevel);
    }
}

void Daskell_emu::renderHeld(ChipEmu& chip, int32_t** out, const uint64_t* targets, unsigned outputs,
                             uint64_t n)
{
    auto fill = [&](uint64_t from, uint64_t count) {
        for (unsigned o = 0; o < outputs; ++o) {
            int32_t* d = out[targets[o]] + from;
            const int32_t s = m_held[o];
            for (uint64_t i = 0; i < count; ++i)
                d[i] += s;
        }
    };
    // Finishes the sample held from the last call, then expands new ones. With m_hold 5 and n 50,
    // 5 frames use the old sample and 45 remain: q is 2 and e is 9, so three samples are rendered,
    // two fill 36 frames, and the third fills 9 and stays held for 9 more.
    const uint64_t h = m_hold;
    if (n <= h) {
        fill(0, n);
        m_hold = h - n;
        return;
    }
    fill(0, h);
    const uint64_t r = n - h;
    const uint64_t q = r / kOplFramesPerSample;
    const uint64_t e = r % kOplFramesPerSample;
    chip.render(m_buffers, q + 1);
    uint64_t pos = h;
    for (uint64_t j = 0; j < q; ++j) {
        for (unsigned o = 0; o < outputs; ++o) {
            int32_t* d = out[targets[o]] + pos;
            const int32_t s = m_buffers[o][j];
            for (uint64_t i = 0; i < kOplFramesPerSample; ++i)
                d[i] += s;
        }
        pos += kOplFramesPerSample;
    }
    // The extra sample is fetched even when e is 0; it is then held for a full 18 frames and first
    // heard in the next call. It must be saved now, as m_buffers is reused.
    for (unsigned o = 0; o < outputs; ++o)
        m_held[o] = m_buffers[o][q];
    fill(pos, e);
    m_hold = kOplFramesPerSample - e;
}

void Daskell_emu::setIdleSkipping(bool on)
{
    m_idleSkipping = on;
    if (m_opll)
        m_opll->setIdleSkipping(on);
}

void Daskell_emu::renderChunk(int32_t** out, uint64_t n)
{
    // The PSG goes first and hands m_buffers[0] back cleared wherever an OPL chip is about to use
    // it.
    renderFamily(FamilyPsg, out, n);
    renderFamily(FamilyFm, out, n);
}

void Daskell_emu::renderFamily(Family family, int32_t** out, uint64_t n)
{
    // At the unit step the family writes straight to the outputs, with no interpolation and no
    // delay from the history frames.
    if (m_rescale[family].step != kUnitStep)
        renderRescaled(family, out, n);
    else if (family == FamilyPsg)
        renderPsg(out, n);
    else
        renderFm(out, n);
}

void Daskell_emu::renderPsg(int32_t** out, uint64_t n)
{
    int32_t* psg = m_buffers[0];
    // Only the PSG and the OPL chips use the internal buffers; each clears what it uses.
    const bool internal =
        m_psg[PsgAY] || m_psg[PsgDCSG] || (!m_fm[FmOPLL] && !m_fm[FmOPK] && (m_fm[FmOPL2] || m_fm[FmOPL3]));
    if (internal || !m_idleSkipping)
        std::fill(psg, psg + n, 0);
    bool psgRendered = false;
    // With both flags set only the AY is rendered; the DCSG does not advance meanwhile.
    if (m_psg[PsgAY]) {
        m_ay->render(m_buffers, n);
        psgRendered = true;
    } else if (m_psg[PsgDCSG]) {
        m_dcsg->render(m_buffers, n);
        psgRendered = true;
    }
    if (psgRendered) {
        m_written |= outputBit(kPsgOutput);
        int32_t* d = out[kPsgOutput];
        // The DCSG's tones are unipolar; their mean level (half each amplitude, which
        // only a register write changes) comes off the mix, so a note-off does not
        // step the output and leave a thump below the outputs' high-pass.
        const int32_t mean = m_psg[PsgAY] ? 0 : m_dcsg->toneAmplitudes(kDcsgAudiblePeriod) * (kPsgGain / 2);
        // With tone amplitudes summing to 100, mean is 100 * 2 = 200, so a tone moving between 0
        // and 100 comes out between -200 and 200. For the AY nothing is taken off.
        for (uint64_t i = 0; i < n; ++i)
            d[i] += psg[i] * kPsgGain - mean;
        std::fill(psg, psg + n, 0);
    }
}

void Daskell_emu::renderFm(int32_t** out, uint64_t n)
{
    // At most one FM chip renders, by the order of these tests. Its outputs are recorded whether
    // or not the samples turn out to be zero.
    if (m_fm[FmOPLL]) {
        m_written |= outputBit(m_opll->melodyOutput) | outputBit(m_opll->rhythmOutput);
        m_opll->render(out, n);
    } else if (m_fm[FmOPK]) {
        m_written |= outputBit(m_opk->outputIndex(0)) | outputBit(m_opk->outputIndex(1));
        m_opk->render(out, n);
    } else if (m_fm[FmOPL2]) {
        const uint64_t targets[1] = {m_fmOutput};
        m_written |= outputBit(m_fmOutput);
        renderHeld(*m_opl2, out, targets, 1, n);
    } else if (m_fm[FmOPL3]) {
        // The first OPL3 output goes to buffer 3 and the second to buffer 2; setOutputChannels
        // does not move them.
        const uint64_t targets[2] = {3, 2};
        m_written |= outputBit(3) | outputBit(2);
        renderHeld(*m_opl3, out, targets, 2, n);
    }
}

void Daskell_emu::renderRescaled(Family family, int32_t** buffers, uint64_t n)
{
    Rescale& r = m_rescale[family];
    int32_t* out[kOutputs];
    // Works on a copy because the pointers advance with each pass, which would otherwise change
    // the caller's array.
    std::copy(buffers, buffers + kOutputs, out);
    const uint64_t room = m_maxFrames << 32;
    while (n > 0) {
        // As many socket frames as the family's frames fit the scratch buffers.
        const uint64_t k = std::max<uint64_t>(1, std::min<uint64_t>(n, (room - r.phase) / r.step));
        const uint64_t end = r.phase + k * r.step;
        // New family frames needed for k socket frames. With step 1.5, phase 0.25 and k 100, end
        // is 150.25, so 150 frames are rendered and 0.25 is left as the next phase.
        const uint64_t m = end >> 32;
        int32_t* source[kOutputs];
        for (uint64_t o = 0; o < kOutputs; ++o) {
            int32_t* s = m_scratch + o * (m_maxFrames + 2);
            s[0] = r.history[o][0];
            s[1] = r.history[o][1];
            std::fill(s + 2, s + 2 + m, 0);
            source[o] = s + 2;
        }
        // The record is emptied for the call so that the outputs this family wrote can be told
        // apart, then merged back.
        const uint32_t before = m_written;
        m_written = 0;
        // A slow family may need no new frame: at step 1/16 most single socket frames still lie
        // between the same two frames.
        if (m > 0) {
            if (family == FamilyPsg)
                renderPsg(source, m);
            else
                renderFm(source, m);
        }
        const uint32_t written = m_written;
        m_written = before | written;
        for (uint64_t o = 0; o < kOutputs; ++o) {
            const int32_t* s = source[o] - 2;
            // An output that was not written and has no nonzero history would only add zeros.
            if ((written & outputBit(o)) == 0 && s[0] == 0 && s[1] == 0) {
                r.history[o][0] = r.history[o][1] = 0;
                continue;
            }
            // A missing destination skips the mixing only; its history below still moves on with
            // the others.
            if (int32_t* d = out[o]) {
                uint64_t q = r.phase;
                // The last position lies below end, so at is at most m and at + 1 at most m + 1,
                // the last frame in the scratch buffer.
                for (uint64_t i = 0; i < k; ++i, q += r.step) {
                    const uint64_t at = q >> 32;
                    const int64_t weight = int64_t((q >> 16) & 0xFFFF);
                    // Halfway values come from the top 16 fraction bits: between 100 and 200 at a
                    // quarter, weight is 16384 and the result is 125. The difference is taken in
                    // 64 bits because two int32 values can lie further apart than an int32 holds.
                    d[i] += s[at] + int32_t((int64_t(s[at + 1]) - s[at]) * weight >> 16);
                }
            }
            // The last two frames become the next history. With m 0 these are the same two as
            // before.
            r.history[o][0] = s[m];
            r.history[o][1] = s[m + 1];
        }
        // Only the fraction stays, so the phase is below one frame at the start of each pass.
        r.phase = end - (m << 32);
        for (uint64_t o = 0; o < kOutputs; ++o)
            if (out[o])
                out[o] += k;
        n -= k;
    }
}

int Daskell_emu::render(int32_t** buffers, uint64_t frames)
{
    if (m_maxFrames == 0 || frames == 0 || !buffers)
        return 0;
    uint64_t done = 0;
    while (done < frames) {
        // With room for 1024 frames, a request for 2500 runs as 1024, 1024 and 452. The hold count
        // and the rescale phases carry across the joins.
        const uint64_t n = std::min(frames - done, m_maxFrames);
        int32_t* out[kOutputs];
        for (uint64_t i = 0; i < kOutputs; ++i)
            out[i] = buffers[i] ? buffers[i] + done : nullptr;
        renderChunk(out, n);
        done += n;
    }
    return 0;
}
