// Parameter actions: the receiving end of modulation.
//
// An action holds the value the user set (the base), the links that feed it and the
// way it combines them (its math). Whenever a linked source changes it recomputes
// and hands the result to its listener, which applies it. Updates run in the audio
// path: one walk over the links, 32-bit float math, no allocation.
//
// Actions register themselves by address in their sources' listener lists, so an
// action must not move once it has links: arrays of actions are sized before the
// modulation matrix links them.
#pragma once

#include "Modulator.h"

#include <TVK/ParameterInfo.h>
#include <TVK/Singleton.h>

#include <cstdint>
#include <vector>

namespace QSB {

// Bits of a description's 32-bit flag word (the four bytes from its flag byte).
enum ParamFlagBits : uint32_t {
    kParamHostVisible = 0x2,
    kParamInverted = 0x8,
    kParamPerVoice = 0x10,
    kParamScaleStep = 0x20,
    kParamZoneMask = 0x40,
    kParamMathReplace = 0x100,
    kParamMathOffset = 0x200,
    kParamMathAccumulate = 0x400,
    kParamMathScale = 0x800,
    kParamNoModulation = 0x8000,
};

enum ModMath : uint8_t { MathReplace = 1, MathOffset = 2, MathAccumulate = 4, MathScale = 8 };

uint32_t paramFlagWord(const ParameterInfo& info);
void setParamFlagWord(ParameterInfo& info, uint32_t word);

// Shaping functions of a link's source and control (codes 0..9, others: identity).
float shapeValue(int function, float x);

struct ModLink {
    Modulator* source = nullptr;
    Modulator* control = nullptr;
    float offset = 0.0f;
    float amount = 1.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t sourceFunction = 0;
    int32_t controlFunction = 0;
    uint64_t part = 0;
    bool scale = false;
};

class ParameterActionListener {
public:
    virtual void actionTouched(uint64_t index, uint16_t type, int gate, int flag);
    virtual void actionValue(uint64_t index, uint16_t type, bool modulated, float value) = 0;

protected:
    ~ParameterActionListener() = default;
};

class ParameterAction : public ModListener {
public:
    ParameterAction() = default;
    // Moving is for sizing arrays before any link exists.
    ParameterAction(ParameterAction&& other) noexcept;
    ParameterAction& operator=(ParameterAction&& other) noexcept;
    ParameterAction(const ParameterAction&) = delete;
    ParameterAction& operator=(const ParameterAction&) = delete;
    // Frees its links only; the matrix clears links before sources or actions go.
    ~ParameterAction() override = default;

    // Base = the description's default; the listener hears the value at once.
    void bind(uint64_t index, uint16_t type, const ParameterInfo* description,
              ParameterActionListener* listener);
    void setBase(float value);
    void setBaseForced(float value);
    bool setMath(uint8_t math);
    void addLink(const ModLink& link);
    void clearLinks();

    void update(Modulator* source, bool force) override;
    void touched(Modulator* source, int gate, int flag) override;

    float base() const { return m_base; }
    float accumulator() const { return m_accumulator; }
    uint8_t math() const { return m_math; }
    uint64_t index() const { return m_index; }
    uint16_t type() const { return m_type; }
    const ParameterInfo* description() const { return m_description; }
    const std::vector<ModLink>& links() const { return m_links; }

private:
    float clampToRange(float value) const;
    float contribution(const ModLink& link, float destMaximum) const;
    void send(bool modulated, float value);

    float m_base = 0.0f;
    float m_accumulator = 0.0f;
    uint64_t m_index = 0;
    uint16_t m_type = 0;
    uint8_t m_math = MathOffset;
    const ParameterInfo* m_description = nullptr;
    ParameterActionListener* m_listener = nullptr;
    std::vector<ModLink> m_links;
};

void clearActionList(std::vector<ParameterAction>& actions);
void clearActionLists(std::vector<std::vector<ParameterAction>>& lists);

// Six ready-made descriptions shared by the voice and layer managers. Created on
// first use and never changed afterwards.
class GenericParam : public Singleton<GenericParam> {
public:
    enum Record { Amplitude4 = 0, Amplitude7, Amplitude, Detune, Transpose, FixedFreq, Count };

    const ParameterInfo& record(Record r) const { return m_records[r]; }
    const ParameterInfo* records() const { return m_records; }

private:
    friend class Singleton<GenericParam>;
    GenericParam();
    ParameterInfo m_records[Count];
};

} // namespace QSB
