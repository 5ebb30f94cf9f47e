/*
 * Computes the tank's layout, damping and gains from the settings and hands them to the network. A
 * setter stores its value and calls the virtual rebuild(), updateDecay() or updateGains(), whose
 * plain versions do the work at once. The click-free variant overrides these: a rebuild first
 * fades the gains out, and tick() lays the new tank out when the countdown ends. Arrays are
 * indexed by tap, and m_next links each tap to the one ahead on the ring, so positions must be
 * settled before weights and damping.
 */
#include "Planner.h"

#include "FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace hallmere {

namespace {

constexpr float kHalfSqrt2 = 0.70710677f; // cancels the butterfly's √2 per pass

// Tries divisors from 3 up to the square root and never 2, so the caller has to test for even
// numbers itself. The 64-bit product cannot overflow near the top of the range.
bool hasDivisor(int32_t L)
{
    for (int32_t c = 3; int64_t(c) * c <= L; ++c)
        if (L % c == 0)
            return true;
    return false;
}

} // namespace

LayoutRandom::LayoutRandom(uint32_t seed)
{
    m_words[0] = seed;
    for (int i = 1; i < 624; ++i)
        m_words[i] = m_words[i - 1] * 69069u;
    // A second sequence is mixed in because seed 0 leaves every word zero after the first pass,
    // and the generator could never leave that state.
    uint32_t b = 373737u;
    for (int i = 1; i < 624; ++i) {
        m_words[i] ^= b;
        b = b * 5531u + 81547u;
        b ^= (b >> 9) ^ (b << 19);
    }
}

uint32_t LayoutRandom::next()
{
    if (m_index >= 624) {
        // Renewed in place: from i = 227 on, (i + 397) % 624 picks words already renewed in this
        // pass. The order of the loop is therefore part of the sequence.
        for (int i = 0; i < 624; ++i) {
            const uint32_t y = (m_words[i] & 0x80000000u) | (m_words[(i + 1) % 624] & 0x7FFFFFFFu);
            m_words[i] = m_words[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
        m_index = 0;
    }
    uint32_t y = m_words[m_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

Planner::Planner(const ReverbConfig& config, Worker* network) : m_network(network), m_config(config)
{
    // During construction the virtual calls inside plainRebuild() reach this class's versions, so
    // the first layout is not postponed in a derived planner either.
    plainRebuild();
}

void Planner::clearNetwork()
{
    // A frozen tank keeps its held sound.
    if (!m_frozen && m_network)
        m_network->clear();
}

void Planner::setSize(float ms)
{
    if (ms == m_size)
        return;
    m_size = ms;
    rebuild();
}

void Planner::setPairs(int32_t pairs)
{
    const int32_t n = 2 * std::clamp(pairs, int32_t(1), kMaxTaps / 2);
    if (n == m_n)
        return;
    m_n = n;
    rebuild();
}

void Planner::setSeed(int32_t seed)
{
    if (seed == m_seed)
        return;
    m_seed = seed;
    rebuild();
}

// While frozen the value is only stored; setFreeze(false) recomputes the decay from whatever is
// stored by then.
#define HALLMERE_DECAY_SETTER(name, field)                                                                            \
    void Planner::name(float value)                                                                                \
    {                                                                                                              \
        if (value == field)                                                                                        \
            return;                                                                                                \
        field = value;                                                                                             \
        if (!m_frozen)                                                                                             \
            updateDecay(0.02f);                                                                                    \
    }

HALLMERE_DECAY_SETTER(setDecay, m_decay)
HALLMERE_DECAY_SETTER(setLowCrossover, m_lowCrossover)
HALLMERE_DECAY_SETTER(setLowMultiplier, m_lowMultiplier)
HALLMERE_DECAY_SETTER(setHighMultiplier, m_highMultiplier)
#undef HALLMERE_DECAY_SETTER

void Planner::setHighCrossover(float hz)
{
    if (hz <= 0.0f || hz == m_highCrossover)
        return;
    m_highCrossover = hz;
    if (!m_frozen)
        updateDecay(0.02f);
}

void Planner::setFreeze(bool on)
{
    if (on == m_frozen)
        return;
    // Set before the updates, which both read it.
    m_frozen = on;
    updateDecay(0.02f);
    updateGains(0.02f);
}

void Planner::setDispersion(float hz)
{
    m_dispersion = hz;
    const float x = hz / m_config.rate;
    // The constant is the formula's value at x = 0.49, so higher frequencies hold that coefficient
    // instead of nearing the tangent's pole at 0.5. At a quarter of the rate the tangent is 1 and
    // c is about 0.
    float c = -0.93906194f;
    if (!(x > 0.49f)) {
        const float t = std::tan(3.141592f * x);
        c = (1.0f - t) / (1.0f + t);
    }
    if (m_network)
        m_network->setDispersion(c);
}

void Planner::rebuild()
{
    plainRebuild();
}

void Planner::updateDecay(float seconds)
{
    plainUpdateDecay(seconds);
}

void Planner::updateGains(float seconds)
{
    plainUpdateGains(seconds);
}

void Planner::plainRebuild()
{
    const int32_t n = m_n;
    const auto L0 = int32_t(double(m_config.rate) * double(m_size) * n / 1000.0 + 0.5);
    // Every tap needs its own position, so the ring must hold at least n; with fewer, the drawing
    // loop below would never end. For 1 ms, 2 taps and 44100 the length starts at 88 and moves up
    // to the prime 89.
    int32_t L = std::max(n, L0);
    while (L > 3 && (L % 2 == 0 || hasDivisor(L)))
        ++L;
    m_L = L = std::min(L, m_config.ringCapacity);

    LayoutRandom random{static_cast<uint32_t>(m_seed)};
    for (int32_t k = 0; k < n; ++k) {
        bool taken;
        do {
            // Scaling by 2^-32 gives 0 to L - 1. Redraws use up random numbers too, and the
            // weights below draw from the same generator, so changing the order of draws changes
            // what a seed produces.
            m_position[k] = int32_t(double(random.next()) * double(L) * (1.0 / 4294967296.0));
            taken = false;
            for (int32_t j = 0; j < k && !taken; ++j)
                taken = m_position[j] == m_position[k];
        } while (taken);
    }
    // Finds the nearest tap ahead, wrapping at the ring's end: with L = 89 and positions 80 and 5,
    // the distances are 14 and 75. A tap's distance to itself counts as L and so is never chosen.
    for (int32_t k = 0; k < n; ++k) {
        int32_t best = k, distance = L;
        for (int32_t j = 0; j < n; ++j) {
            int32_t d = m_position[j] - m_position[k];
            if (d <= 0)
                d += L;
            if (d < distance) {
                distance = d;
                best = j;
            }
        }
        m_next[k] = best;
    }
    const float G = 4.0f * std::sqrt(float(L) / (float(n / 2) * m_config.rate));
    for (int32_t k = 0; k < n; ++k) {
        // The parity of the tap ahead picks left or right; a random turn of up to 11.25 degrees
        // either way then leaks a little into the other side while the squares still sum to G * G.
        const int32_t parity = m_next[k] % 2;
        const float left = float(1 - parity) * G, right = float(parity) * G;
        const auto theta = float((random.next01() - 0.5) * 3.141592 * 0.125);
        const float c = std::cos(theta), s = std::sin(theta);
        m_outLeft[k] = left * c - right * s;
        m_outRight[k] = left * s + right * c;
    }
    if (!m_network)
        return;
    m_network->setLayout(n, L, m_position, m_outLeft, m_outRight);
    // The gains drop to zero at once and ramp up again below, so the new layout fades in. clear()
    // is called directly because clearNetwork() would skip it while frozen, leaving audio placed
    // for the old layout.
    m_network->setGains(0, 0.0f, 0.0f);
    updateDecay(0.0f);
    updateGains(0.02f);
    m_network->clear();
}

void Planner::plainUpdateDecay(float seconds)
{
    const float rate = m_config.rate;
    // The reciprocal of the decay in frames; 0 means no loss. The terms below are the extra loss a
    // band needs: a multiplier of 0.5 doubles the rate at the band's end, and its square root sets
    // the crossover midway by ratio.
    const double a = m_frozen ? 0.0 : 1000.0 / (double(m_decay) * rate);
    const double lowDc = a / m_lowMultiplier - a, lowX = a / std::sqrt(double(m_lowMultiplier)) - a;
    const double highX = a / std::sqrt(double(m_highMultiplier)) - a, highNy = a / m_highMultiplier - a;
    const double fL = std::min(double(m_lowCrossover) / rate, 0.49);
    const double fH = std::min(double(m_highCrossover) / rate, 0.49);
    for (int32_t i = 0; i < m_n; ++i) {
        int32_t d = m_position[m_next[i]] - m_position[i];
        if (d <= 0)
            d += m_L;
        const double m = double(d) + 1.0;
        // Each of the two stages carries the square root, so their product has the segment's full
        // gain. For 1500 ms at 44100 and m = 76, the power is about 0.9921 and l about 0.8376.
        const auto l = float(std::sqrt(double(kHalfSqrt2) * std::pow(0.001, m * a)));
        // The writing tap damps the segment it feeds.
        const int32_t w = m_next[i];
        if (a > 0.0) {
            const FirstOrderSection low = designShelfDecay(lowDc, fL, lowX, 0.0, m);
            const FirstOrderSection high = designShelfDecay(0.0, fH, highX, highNy, m);
            m_gain1[w] = low.x * l;
            m_zLow[w] = low.z;
            m_yLow[w] = low.y;
            m_gain2[w] = -l * high.x;
            m_zHigh[w] = high.z;
            m_yHigh[w] = high.y;
        } else {
            // With a at 0 the shelves are bypassed and only the butterfly's compensation remains,
            // so the loop holds its level.
            m_gain1[w] = l;
            m_gain2[w] = -l;
            m_zLow[w] = m_yLow[w] = m_zHigh[w] = m_yHigh[w] = 0.0f;
        }
    }
    if (m_network)
        m_network->setDamping(m_gain1, m_zLow, m_yLow, m_gain2, m_zHigh, m_yHigh, int32_t(seconds * rate));
}

void Planner::plainUpdateGains(float seconds)
{
    if (!m_network)
        return;
    // Scaled by the number of pairs so the summed input power stays the same: 8 taps make 4 pairs
    // and give 0.5.
    const float input = m_frozen ? 0.0f : 1.0f / std::sqrt(float(m_n) * 0.5f);
    m_network->setGains(int32_t(seconds * m_config.rate), input, 1.0f);
}

void ClickFreePlanner::startFadeOut()
{
    const int32_t frames = std::max(int32_t(m_fadeTime * m_config.rate / 1000.0f), int32_t(1));
    if (m_network)
        m_network->setGains(frames, 0.0f, 0.0f);
    // Restarting during a fade pushes the rebuild back, so several quick changes end in one layout
    // built from the latest settings.
    m_countdown = frames;
    m_pending = false;
}

void ClickFreePlanner::rebuild()
{
    if (m_frozen) {
        m_pending = true;
        return;
    }
    startFadeOut();
}

void ClickFreePlanner::setFreeze(bool on)
{
    // Runs first, while the countdown may still be zero, so that its updates go through; the
    // fade-out then replaces the gain ramp it started.
    Planner::setFreeze(on);
    if (!on && m_pending)
        startFadeOut();
}

void ClickFreePlanner::updateDecay(float seconds)
{
    // Dropped during a fade-out, as plainRebuild() recomputes the damping anyway. The same test in
    // updateGains() keeps a new ramp from lifting the fading output.
    if (m_countdown < 1)
        plainUpdateDecay(seconds);
}

void ClickFreePlanner::updateGains(float seconds)
{
    if (m_countdown < 1)
        plainUpdateGains(seconds);
}

void ClickFreePlanner::tick(int32_t frames)
{
    if (m_countdown <= 0)
        return;
    if (m_countdown - frames < 1) {
        // Must be zero before plainRebuild(), whose updateDecay() and updateGains() calls would
        // otherwise be dropped and leave the tank silent. A countdown of 882 with chunks of 256
        // gets here on the fourth call.
        m_countdown = 0;
        plainRebuild();
    } else {
        m_countdown -= frames;
    }
}

void ClickFreePlanner::finishPending()
{
    if (m_countdown > 0) {
        m_countdown = 0;
        plainRebuild();
    }
}

} // namespace hallmere
