/*
 * Decides which voice slot plays which key and at what pitch, and tells the listener the outcome.
 * A key event first runs through a pedal state machine kept per key, which says whether a key up
 * or pedal up really releases the note. A note on then tries a slot with the same note id, a free
 * slot, one already on that key and finally a steal, and startVoice fills the slot found. Two
 * counters stamp keys and slots; the stamps order slot reuse, stealing and the return to a held
 * key with one voice.
 */
#include "VoiceManager.h"

#include <cmath>
#include <cstring>

namespace QSB {

namespace {

// Only Release is acted on, through the flag of keyEvent. noteOnInternal looks for a voice on a
// key down whether the entry says Start or None.
enum PedalAction : int8_t { None = 0, Start = 1, Release = 2 };

// A note outlives its key while a pedal holds it. With sustain, a key goes from 0 to 1 on key
// down, to 8 on pedal down, to 10 on key up without a release, and back to 0 with Release on pedal
// up. Sostenuto follows the path 1, 6, 5, 0 in the same way.
struct PedalTransition {
    int8_t next; // -1: unchanged
    int8_t action;
};

// Per key: states 0..10 by event (key down, key up, sustain up, sustain down,
// sostenuto up, sostenuto down).
constexpr PedalTransition kPedal[11][6] = {
    /* 0 */ {{1, Start}, {-1, None}, {-1, None}, {2, None}, {-1, None}, {-1, None}},
    /* 1 */ {{-1, None}, {0, Release}, {-1, None}, {8, None}, {-1, None}, {6, None}},
    /* 2 */ {{8, Start}, {-1, None}, {0, None}, {-1, None}, {-1, None}, {4, None}},
    /* 3 */ {{6, Start}, {-1, None}, {-1, None}, {4, None}, {0, None}, {-1, None}},
    /* 4 */ {{7, Start}, {-1, None}, {3, None}, {-1, None}, {2, None}, {-1, None}},
    /* 5 */ {{6, None}, {-1, None}, {-1, None}, {9, None}, {0, Release}, {-1, None}},
    /* 6 */ {{-1, None}, {5, None}, {-1, None}, {7, None}, {1, None}, {-1, None}},
    /* 7 */ {{-1, None}, {9, None}, {6, None}, {-1, None}, {8, None}, {-1, None}},
    /* 8 */ {{-1, None}, {10, None}, {1, None}, {-1, None}, {-1, None}, {7, None}},
    /* 9 */ {{7, None}, {-1, None}, {5, None}, {-1, None}, {10, None}, {-1, None}},
    /* 10 */ {{8, None}, {-1, None}, {0, Release}, {-1, None}, {-1, None}, {9, None}},
};

// Equal temperament around key 69 at 440 Hz: key 81 gives 440 * 2^(12/12) = 880, key 60 about
// 261.63.
struct KeyTable {
    float hz[128];
    KeyTable()
    {
        for (int k = 0; k < 128; ++k)
            hz[k] = static_cast<float>(440.0 * std::pow(2.0, (k - 69) / 12.0));
    }
};

const KeyTable& keyTable()
{
    static const KeyTable table;
    return table;
}

// Velocity from a 0..1 float; a note always sounds at least at velocity 1.
int velocityFromUnit(float v, int lowest)
{
    // NaN would pass both range checks below, and converting it to int is undefined, so it is
    // caught first.
    if (std::isnan(v))
        return lowest;
    if (v < 0.0f)
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    // Rounds to the nearest step: 0.5 gives floor(64.0) = 64. 0.003 gives 0, which a note on lifts
    // to 1 while a release velocity may stay 0.
    int vel = static_cast<int>(std::floor(v * 127.0f + 0.5f));
    return vel < lowest ? lowest : vel;
}

} // namespace

VoiceManager::VoiceManager()
{
    // Builds the shared table now, so that the first note does not have to compute 128 powers.
    keyTable();
}

void VoiceManager::init(VoiceListener* listener, int amplitudeResolution)
{
    GenericParam* generic = GenericParam::instance();
    const ParameterInfo& amp = generic->record(amplitudeResolution == 4 ? GenericParam::Amplitude4
                                                                        : GenericParam::Amplitude7);
    // actionValue picks the field and its scaling by the type codes 1, 2, 4 and 8 bound here, so
    // both places must change together.
    const uint16_t ampType = amplitudeResolution == 4 ? 2 : 1;
    // Sized for every slot whatever the current count, so a later count change never
    // leaves a voice without its targets.
    m_amplitudeActions.clear();
    m_detuneActions.clear();
    m_transposeActions.clear();
    m_amplitudeActions.resize(kMaxVoices);
    m_detuneActions.resize(kMaxVoices);
    m_transposeActions.resize(kMaxVoices);
    for (uint64_t v = 0; v < kMaxVoices; ++v) {
        m_amplitudeActions[v].bind(v, ampType, &amp, this);
        m_detuneActions[v].bind(v, 4, &generic->record(GenericParam::Detune), this);
        m_transposeActions[v].bind(v, 8, &generic->record(GenericParam::Transpose), this);
    }
    m_descriptors[0] = amp;
    m_descriptors[1] = generic->record(GenericParam::Detune);
    m_descriptors[2] = generic->record(GenericParam::Transpose);
    const char* names[3] = {"Voice Amplitude", "Voice Detune", "Voice Transpose"};
    for (int i = 0; i < 3; ++i) {
        m_descriptors[i].flags = static_cast<uint8_t>(m_descriptors[i].flags | 3);
        m_descriptors[i].setName(names[i]);
    }
    // Set before the kill, so the new listener hears voiceKilled for every slot, with kNoKey where
    // a slot holds none.
    m_listener = listener;
    allNotesOff();
}

// Ends voices at once instead of releasing them, over every slot and not just the first
// m_voiceCount. Each is reported before its key is wiped. Pedal states return to 0, so the later
// key up of a key that was down finds nothing to release. Stamps and note counters stay.
void VoiceManager::killAll()
{
    for (uint64_t s = 0; s < kMaxVoices; ++s) {
        if (m_listener)
            m_listener->voiceKilled(m_partIndex, s, m_voices[s].key);
        m_voices[s].key = kNoKey;
        m_voices[s].isProtected = 0;
        m_voices[s].released = 1;
    }
    for (auto& k : m_keys) {
        k.pedalState = 0;
        k.heldVelocity = 0;
    }
    m_activeCount = 0;
    m_lastStartedVoice = -1;
    m_heldKeyCount = 0;
}

void VoiceManager::setVoiceCount(uint64_t n)
{
    if (n > kMaxVoices || n == m_voiceCount)
        return;
    killAll();
    for (auto& v : m_voices)
        v = VoiceSlot();
    m_voiceCount = n;
}

void VoiceManager::allNotesOff() { killAll(); }

void VoiceManager::reset()
{
    allNotesOff();
    for (auto& v : m_voices)
        v = VoiceSlot();
}

void VoiceManager::restart()
{
    // What the voice targets last received is a value, not running state: their
    // actions report only changes, so a value set before the restart would never
    // come again. Each slot keeps it, as the slot of a new instance has it from the
    // same actions.
    struct Targets {
        float detuneCents, transpose, amplitude;
    };
    // Copied before reset, which overwrites the slots. The frequency is not recomputed on the way
    // back; startVoice does that with the restored detune and transpose.
    Targets kept[kMaxVoices];
    for (uint64_t s = 0; s < kMaxVoices; ++s)
        kept[s] = {m_voices[s].voiceDetuneCents, m_voices[s].voiceTranspose, m_voices[s].voiceAmplitude};
    reset();
    for (uint64_t s = 0; s < kMaxVoices; ++s) {
        m_voices[s].voiceDetuneCents = kept[s].detuneCents;
        m_voices[s].voiceTranspose = kept[s].transpose;
        m_voices[s].voiceAmplitude = kept[s].amplitude;
    }
    for (auto& k : m_keys)
        k = KeySlot();
    for (auto& c : m_channels)
        c.voice = -1;
    m_noteOnCounter = 0;
    m_noteOffCounter = 0;
}

void VoiceManager::keyEvent(int key, int event, bool& release)
{
    KeySlot& k = m_keys[key];
    const PedalTransition& t = kPedal[k.pedalState <= 10 ? k.pedalState : 0][event];
    if (t.next >= 0)
        k.pedalState = static_cast<uint8_t>(t.next);
    release = t.action == Release;
}

float VoiceManager::baseFrequencyOf(int key) const
{
    // A voice reads its base frequency only in startVoice, so a sounding voice keeps the old
    // tuning until its slot is started again.
    if (m_tuning)
        return static_cast<float>(m_tuning->noteFrequency(static_cast<uint32_t>(key & 0x7F)));
    return keyTable().hz[key & 0x7F];
}

float VoiceManager::keyFrequency(int key) const { return baseFrequencyOf(key); }

void VoiceManager::recompute(uint64_t slot)
{
    VoiceSlot& v = m_voices[slot];
    v.frequency = v.baseFrequency;
    // All offsets add up in cents, with transpose counted in semitones: 20 cents of detune and a
    // transpose of 0.5 give 20 + 50 = 70. A zero sum leaves exactly the base frequency.
    float cents = m_tuneCents + m_bendCents + v.notePitchCents + v.voiceDetuneCents + 100.0f * v.voiceTranspose;
    if (cents != 0.0f)
        v.frequency = v.baseFrequency * std::pow(2.0f, cents * kCentToOctave);
}

void VoiceManager::startVoice(uint64_t slot, int key, int velocity, int64_t noteId, int mode)
{
    VoiceSlot& v = m_voices[slot];
    // In MPE mode the note id is the member channel; setChannelBend follows this link to the slot.
    if (mode == ModeMpe)
        m_channels[static_cast<uint64_t>(noteId) % kMidiChannels].voice = static_cast<int64_t>(slot);
    // Pitch and volume left by the slot's previous note must not reach the new one, so they go
    // before recompute reads them.
    if (mode == ModeMpe || mode == ModeNoteId) {
        v.noteId = noteId;
        v.notePitchCents = 0.0f;
        v.noteVolume = 1.0f;
    }
    v.key = static_cast<uint8_t>(key & 0x7F);
    v.velocity = static_cast<uint8_t>(velocity & 0x7F);
    v.baseFrequency = baseFrequencyOf(key);
    v.stamp = m_noteOnCounter;
    // Counted only when the slot was released, so a steal or retrigger does not count it twice.
    if (v.released)
        ++m_activeCount;
    v.released = 0;
    recompute(slot);
    m_lastStartedVoice = static_cast<int64_t>(slot);
}

void VoiceManager::noteOn(int key, int velocity, int64_t noteId, int mode)
{
    // -1 is also the note id of an unused slot, so a search for it would match slots that hold no
    // such note.
    noteOnInternal(key, velocity, noteId, mode, mode == ModeNoteId && noteId != -1);
}

void VoiceManager::noteOnExpression(int key, int64_t noteId, float velocity)
{
    noteOnInternal(key, velocityFromUnit(velocity, 1), noteId, ModeNoteId, true);
}

void VoiceManager::noteOnInternal(int key, int velocity, int64_t noteId, int mode, bool byId)
{
    key &= 0x7F;
    // A held key must carry a non-zero velocity, or its release would never be counted.
    velocity = velocity < 1 ? 1 : (velocity > 127 ? 127 : velocity);
    bool unused;
    keyEvent(key, KeyDown, unused);
    KeySlot& k = m_keys[key];
    // A key pressed again while still held, by finger or by pedal, counts once.
    if (k.heldVelocity == 0)
        ++m_heldKeyCount;
    ++m_noteOnCounter;
    k.heldVelocity = static_cast<uint8_t>(velocity);
    k.stamp = m_noteOnCounter;
    if (m_voiceCount == 0)
        return;

    if (byId) {
        // A repeated id gets its own slot back, released or not, and is reported as a start.
        for (uint64_t s = 0; s < m_voiceCount; ++s) {
            if (m_voices[s].noteId == noteId) {
                startVoice(s, key, velocity, noteId, mode);
                if (m_listener)
                    m_listener->voiceStarted(m_partIndex, s, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity));
                return;
            }
        }
    }

    // The released slot with the lowest stamp wins, the first one on a tie: stamps 3, 5 and 0 pick
    // the third slot. As this comes before the same-key check, one key can occupy several slots,
    // and releaseKey has to visit them all.
    int64_t freeSlot = -1;
    uint64_t best = UINT64_MAX;
    for (uint64_t s = 0; s < m_voiceCount; ++s) {
        if (m_voices[s].released && m_voices[s].stamp < best) {
            best = m_voices[s].stamp;
            freeSlot = static_cast<int64_t>(s);
        }
    }
    if (freeSlot >= 0) {
        startVoice(static_cast<uint64_t>(freeSlot), key, velocity, noteId, mode);
        if (m_listener)
            m_listener->voiceStarted(m_partIndex, static_cast<uint64_t>(freeSlot), static_cast<uint8_t>(key),
                                     static_cast<uint8_t>(velocity));
        return;
    }

    // The only voice must not be protected, or no new note could take it.
    if (m_voiceCount == 1) {
        m_voices[0].isProtected = 0;
    } else {
        for (uint64_t s = 0; s < m_voiceCount; ++s) {
            if (m_voices[s].key == key) {
                startVoice(s, key, velocity, noteId, mode);
                if (m_listener)
                    m_listener->voiceTaken(m_partIndex, s, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity), true);
                return;
            }
        }
        // The protect policy compares keys. With keys 60, 48 and 72, PolicyLowest protects the
        // slot of 48 and PolicyHighest that of 72.
        switch (m_protectPolicy) {
        case PolicyNoSteal:
            return;
        case PolicyNone:
            for (uint64_t s = 0; s < m_voiceCount; ++s)
                m_voices[s].isProtected = 0;
            break;
        case PolicyLowest:
        case PolicyHighest: {
            uint64_t pick = 0;
            for (uint64_t s = 0; s < m_voiceCount; ++s) {
                m_voices[s].isProtected = 0;
                bool better = m_protectPolicy == PolicyLowest ? m_voices[s].key < m_voices[pick].key
                                                              : m_voices[s].key > m_voices[pick].key;
                if (better)
                    pick = s;
            }
            m_voices[pick].isProtected = 1;
            break;
        }
        default:
            break;
        }
    }

    int64_t steal = -1;
    // The same names compare stamps here: PolicyLowest takes the oldest unprotected note,
    // PolicyHighest the newest. With 48, 60 and 64 pressed in that order and both policies at
    // PolicyLowest, 48 is protected and 60 is taken. PolicyNoSteal falls to the default, and the
    // note is dropped.
    switch (m_stealPolicy) {
    case PolicyNone:
        for (uint64_t s = 0; s < m_voiceCount && steal < 0; ++s)
            if (!m_voices[s].isProtected)
                steal = static_cast<int64_t>(s);
        break;
    case PolicyLowest:
    case PolicyHighest:
        for (uint64_t s = 0; s < m_voiceCount; ++s) {
            if (m_voices[s].isProtected)
                continue;
            if (steal < 0) {
                steal = static_cast<int64_t>(s);
                continue;
            }
            uint64_t cur = m_voices[steal].stamp;
            if (m_stealPolicy == PolicyLowest ? m_voices[s].stamp < cur : m_voices[s].stamp > cur)
                steal = static_cast<int64_t>(s);
        }
        break;
    default:
        break;
    }
    if (steal < 0)
        return;
    uint64_t s = static_cast<uint64_t>(steal);
    // The old channel must let go of the slot, or its bend would go on moving another note. This
    // has to precede startVoice: done afterwards, it would cut the new link when both notes share
    // a channel.
    if (mode == ModeMpe && m_voices[s].noteId >= 0 && m_voices[s].noteId < 16)
        m_channels[m_voices[s].noteId] = ChannelSlot();
    startVoice(s, key, velocity, noteId, mode);
    if (m_listener)
        m_listener->voiceTaken(m_partIndex, s, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity), true);
}

void VoiceManager::releaseKey(int key, int releaseVelocity, int64_t noteId, int mode)
{
    KeySlot& k = m_keys[key];
    // Cleared at the release and not at the key up, so a key kept by a pedal still counts as held.
    if (k.heldVelocity != 0) {
        --m_heldKeyCount;
        k.heldVelocity = 0;
    }
    ++m_noteOffCounter;

    // With one voice, the most recently pressed key still held takes over. After 60, 64 and 67,
    // releasing 67 returns to 64 at its own velocity, and voiceTaken is sent in place of
    // voiceReleased.
    if (m_voiceCount == 1 && m_heldKeyCount > 0) {
        int pick = -1;
        for (int kk = 127; kk >= 0; --kk) {
            if (m_keys[kk].heldVelocity == 0)
                continue;
            if (pick < 0 || m_keys[kk].stamp > m_keys[pick].stamp)
                pick = kk;
        }
        if (pick >= 0) {
            uint8_t vel = m_keys[pick].heldVelocity;
            startVoice(0, pick, vel, noteId, mode);
            if (m_listener)
                m_listener->voiceTaken(m_partIndex, 0, static_cast<uint8_t>(pick), vel, false);
            return;
        }
    }

    // The key stays on a released slot, so findVoice still finds it until the slot is freed or
    // reused.
    for (uint64_t s = 0; s < m_voiceCount; ++s) {
        VoiceSlot& v = m_voices[s];
        if (v.key != key)
            continue;
        if (!v.released) {
            --m_activeCount;
            v.released = 1;
        }
        // From here the stamp comes from the note-off counter, which ranks these slots by release
        // order for the free-slot search.
        v.stamp = m_noteOffCounter;
        if (m_listener)
            m_listener->voiceReleased(m_partIndex, s, static_cast<uint8_t>(key), static_cast<uint8_t>(releaseVelocity));
    }
    if (m_activeCount == 0 && m_listener)
        m_listener->allVoicesReleased(m_partIndex);
}

void VoiceManager::noteOff(int key, int releaseVelocity, int64_t noteId, int mode)
{
    key &= 0x7F;
    bool release;
    keyEvent(key, KeyUp, release);
    // Under a pedal the key up changes only the state; the release comes later from pedal, with a
    // velocity of 0.
    if (release)
        releaseKey(key, releaseVelocity & 0x7F, noteId, mode);
}

void VoiceManager::noteOffExpression(int key, int64_t noteId, float releaseVelocity)
{
    key &= 0x7F;
    bool release;
    keyEvent(key, KeyUp, release);
    if (release)
        releaseKey(key, velocityFromUnit(releaseVelocity, 0), noteId, ModeNoteId);
}

void VoiceManager::pedal(int event)
{
    // There is no separate pedal flag: idle keys move from 0 to 2 on sustain down, so a key
    // pressed later knows of the pedal. Keys release from low to high. With one voice and 60 and
    // 64 sustained, 60 hands the voice to 64, which then releases.
    for (int key = 0; key < 128; ++key) {
        bool release;
        keyEvent(key, event, release);
        if (release)
            releaseKey(key, 0, -1, ModePlain);
    }
}

void VoiceManager::controlChange(int controller, bool on)
{
    // 64 is the MIDI sustain pedal and 66 sostenuto. 120 and 123 both kill the voices outright,
    // without releases.
    switch (controller) {
    case 64: pedal(on ? SustainDown : SustainUp); break;
    case 66: pedal(on ? SostenutoDown : SostenutoUp); break;
    case 120:
    case 123: allNotesOff(); break;
    default: break;
    }
}

int64_t VoiceManager::findVoice(int key) const
{
    for (uint64_t s = 0; s < m_voiceCount; ++s)
        if (m_voices[s].key == key)
            return static_cast<int64_t>(s);
    return -1;
}

int64_t VoiceManager::findVoiceById(int64_t noteId) const
{
    if (noteId == -1)
        return -1;
    for (uint64_t s = 0; s < kMaxVoices; ++s)
        if (m_voices[s].noteId == noteId)
            return static_cast<int64_t>(s);
    return -1;
}

int64_t VoiceManager::setNoteExpression(int type, int64_t noteId, float value)
{
    // Ids are looked up as unsigned 32-bit values, so only stored ids from 0 to 4294967295 can
    // match.
    int64_t slot = findVoiceById(static_cast<int64_t>(static_cast<uint32_t>(noteId)));
    if (slot < 0)
        return -1;
    uint64_t s = static_cast<uint64_t>(slot);
    // Type 0 is a gain that voiceAmplitude multiplies in, type 2 an offset in cents; type 1 is
    // passed on without being stored. An unknown type still returns the slot.
    switch (type) {
    case 0:
        m_voices[s].noteVolume = value;
        if (m_listener)
            m_listener->voiceAmplitudeChanged(m_partIndex, s);
        break;
    case 1:
        if (m_listener)
            m_listener->voiceExpression(m_partIndex, s, 1, value);
        break;
    case 2:
        m_voices[s].notePitchCents = value;
        recompute(s);
        if (m_listener)
            m_listener->voicePitchChanged(m_partIndex, s);
        break;
    default:
        break;
    }
    return slot;
}

void VoiceManager::setPitchBend(float bend)
{
    float cents = bend * m_bendRangeCents;
    if (cents == m_bendCents)
        return;
    m_bendCents = cents;
    for (uint64_t s = 0; s < m_voiceCount; ++s) {
        recompute(s);
        if (m_listener)
            m_listener->voicePitchChanged(m_partIndex, s);
    }
}

void VoiceManager::setPitchBend14(int lsb, int msb)
{
    // Centre is msb 64, lsb 0: 64 * 128 - 8192 = 0. The lowest input gives exactly -1, the highest
    // 8191 / 8192, just under 1.
    int v = (msb & 0x7F) * 128 + (lsb & 0x7F);
    setPitchBend(static_cast<float>(v - 8192) / 8192.0f);
}

void VoiceManager::setChannelBend(int channel, float bend)
{
    ChannelSlot& ch = m_channels[static_cast<unsigned>(channel) % kMidiChannels];
    ch.bend = bend;
    if (ch.voice < 0 || ch.voice >= static_cast<int64_t>(kMaxVoices))
        return;
    VoiceSlot& v = m_voices[ch.voice];
    float cents = bend * m_noteBendRangeCents;
    if (cents == v.notePitchCents)
        return;
    v.notePitchCents = cents;
    recompute(static_cast<uint64_t>(ch.voice));
    if (m_listener)
        m_listener->voicePitchChanged(m_partIndex, static_cast<uint64_t>(ch.voice));
}

void VoiceManager::setTuneOffset(float cents)
{
    m_tuneCents = cents;
    for (uint64_t s = 0; s < m_voiceCount; ++s) {
        recompute(s);
        if (m_listener)
            m_listener->voicePitchChanged(m_partIndex, s);
    }
}

float VoiceManager::voiceFrequency(uint64_t slot) const { return m_voices[slot % kMaxVoices].frequency; }

float VoiceManager::voiceAmplitude(uint64_t slot) const
{
    const VoiceSlot& v = m_voices[slot % kMaxVoices];
    return v.voiceAmplitude * v.noteVolume;
}

float VoiceManager::velocityGain(uint64_t slot) const
{
    // Sensitivity blends between a fixed gain of 1 and the velocity: at 0.5, velocity 64 gives
    // 0.504 * 0.5 + 0.5 = 0.752. The 255 of an unused slot becomes 127, which is full gain.
    double g = static_cast<double>(m_voices[slot % kMaxVoices].velocity % 128) / 127.0;
    return static_cast<float>(g * m_velocitySensitivity + (1.0 - m_velocitySensitivity));
}

// Meant for a voice whose release has been counted, as m_activeCount is not touched here. Clearing
// the key keeps later releases and key lookups from matching the slot.
void VoiceManager::freeVoice(uint64_t slot)
{
    VoiceSlot& v = m_voices[slot % kMaxVoices];
    v.isProtected = 0;
    v.released = 1;
    v.key = kNoKey;
}

std::vector<ParameterAction>* VoiceManager::findTarget(const char* name)
{
    if (!name)
        return nullptr;
    // Matching is case-sensitive and wants the upper-case form, not the mixed-case names of the
    // descriptors.
    if (std::strcmp(name, "VOICE AMPLITUDE") == 0)
        return &m_amplitudeActions;
    if (std::strcmp(name, "VOICE DETUNE") == 0)
        return &m_detuneActions;
    if (std::strcmp(name, "VOICE TRANSPOSE") == 0)
        return &m_transposeActions;
    return nullptr;
}

void VoiceManager::clearTargets()
{
    clearActionList(m_amplitudeActions);
    clearActionList(m_detuneActions);
    clearActionList(m_transposeActions);
}

void VoiceManager::collectDescriptors(std::vector<ParameterInfo>& list) const
{
    for (const auto& d : m_descriptors)
        list.push_back(d);
}

void VoiceManager::actionValue(uint64_t index, uint16_t type, bool, float value)
{
    if (index >= kMaxVoices)
        return;
    VoiceSlot& v = m_voices[index];
    switch (type) {
    case 1:
    case 2:
        // Both scales bring the top value to 1: 127 * 0.007874016 and 15 * 0.06666667.
        v.voiceAmplitude = value * (type == 1 ? 0.007874016f : 0.06666667f);
        if (m_listener)
            m_listener->voiceAmplitudeChanged(m_partIndex, index);
        break;
    case 4:
    case 8:
        if (type == 4)
            v.voiceDetuneCents = value;
        else
            v.voiceTranspose = value;
        recompute(index);
        if (m_listener)
            m_listener->voicePitchChanged(m_partIndex, index);
        break;
    default:
        break;
    }
}

} // namespace QSB
