// Modulation sources: each holds one current value and the listeners that follow it.
//
// Publishing a new value is always: store it, switch the source on, tell every
// listener "touched" in list order, then in a second pass ask every listener to
// update. Listeners may read every source's value during the second pass, so all of
// them must know the note is new before any recomputes.
#pragma once

#include <cstdint>
#include <vector>

namespace QSB {

class Modulator;

// The receiving end of a modulator (parameter actions and modulation voices).
class ModListener {
public:
    virtual ~ModListener() = default;
    virtual void update(Modulator* source, bool force) = 0;
    virtual void touched(Modulator* source, int gate, int flag) = 0;
};

class Activatable {
public:
    virtual ~Activatable() = default;
    virtual void setActive(bool flag) { m_active = flag ? 1 : 0; }
    bool isActive() const { return m_active != 0; }

protected:
    uint8_t m_active = 0;
};

class Modulator : public Activatable {
public:
    enum RangeKind { Unipolar = 0, Bipolar = 1, Ranged = 2 };

    virtual float value() { return m_value; }
    virtual int rangeKind() { return Unipolar; }
    virtual float minimum() { return 0.0f; }
    virtual float maximum() { return 1.0f; }

    // Stores the value without telling anyone.
    void setValue(float v) { m_value = v; }
    // Stores, switches on and notifies in the two passes described above.
    void publish(float v);
    // The two notification passes alone.
    void notifyListeners();

    // Listener list; filled while the modulation matrix is built, not while playing.
    bool addListener(ModListener* listener);
    void removeListener(ModListener* listener);
    bool hasListener(const ModListener* listener) const;
    const std::vector<ModListener*>& listeners() const { return m_listeners; }

protected:
    float m_value = 0.0f;
    std::vector<ModListener*> m_listeners; // not owned
};

// 7-bit controller, velocity or pressure as 0..1.
class MIDI7Modulator : public Modulator {
public:
    static float fromMidi(int v) { return static_cast<float>(static_cast<double>(v) / 127.0); }
};

// 7-bit value as it is (key number, program number).
class MIDI7ModulatorRaw : public Modulator {
public:
    int rangeKind() override { return Ranged; }
    float minimum() override { return 0.0f; }
    float maximum() override { return 127.0f; }
};

class PitchBendModulator : public Modulator {
public:
    int rangeKind() override { return Bipolar; }
    float minimum() override { return -1.0f; }
    float maximum() override { return 1.0f; }
    // 14-bit bend to -1 .. 8191/8192.
    static float fromBend14(int v) { return static_cast<float>(v - 8192) / 8192.0f; }
};

// The upward half of the bend as 0..1.
class PitchBendPosModulator : public Modulator {
public:
    static float fromBend(float bend) { return bend > 0.0f ? bend : 0.0f; }
};

// The downward half of the bend as 0..1.
class PitchBendNegModulator : public Modulator {
public:
    static float fromBend(float bend) { return bend < 0.0f ? -bend : 0.0f; }
};

class KeyTrackModulator : public Modulator {
public:
    int rangeKind() override { return Ranged; }
    float minimum() override { return -127.0f; }
    float maximum() override { return 127.0f; }
    float valueForKey(int key) const { return static_cast<float>(key - m_centreKey) * m_scale; }

    uint8_t centreKey() const { return m_centreKey; }
    float scale() const { return m_scale; }
    void setCentreKey(uint8_t key) { m_centreKey = key; }
    void setScale(float scale) { m_scale = scale; }

private:
    uint8_t m_centreKey = 60;
    float m_scale = 1.0f;
};

// A new random number 0..1 at each note (0 while randomness is disabled).
class RandomModulator : public Modulator {
public:
    void trigger();
};

// Any float the controller computes (note toggle, note expressions).
class GenericFloatModulator : public Modulator {};

} // namespace QSB
