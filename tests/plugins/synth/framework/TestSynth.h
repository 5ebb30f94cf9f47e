// A minimal product on the synth controller, for tests and qsb-trace: a three-entry
// parameter table, seven active layers, a fixed transport, a real timer manager, and
// a text log of every listener call, hook and published modulator value.
#pragma once

#include "AutomSlot.h"
#include "LayerManager.h"
#include "QuantumManager.h"
#include "SynthController.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fwtest {

// Printf-style log that the listeners below and TestSynth write into. contains() compares whole
// lines and count() compares prefixes, so the wording and spacing of the format strings in this
// header decide which lines match.
class TraceLog {
public:
    // The attribute counts the implicit this as argument 1, so the format is argument 2 and the
    // values start at 3.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf cuts a longer result to 255 characters plus the terminator, so an oversized
        // entry is stored shortened. Formatting runs before the enabled check: a disabled log
        // still formats the line, then drops it.
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        if (enabled)
            lines.push_back(line);
    }
    bool contains(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // Matches characters, not words: "mod PB" also counts the "mod PB_POS p0" lines, while "mod PB
    // p" does not. An empty prefix counts all lines, and a line shorter than the prefix is not
    // counted.
    size_t count(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& l : lines)
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    void clear() { lines.clear(); }

    bool enabled = true;
    std::vector<std::string> lines;
};

// A transport that stands still: tempo, position and bar start are constants, so whatever reads
// them gets the same answer on each call and in each run.
class SynthFixedSync : public QSB::SyncProvider {
public:
    float syncBase() override { return 125.0f; }
    float getTempo() override { return 120.0f; }
    float getSongPosition() override { return 0.0f; }
    float getBarStart() override { return 0.0f; }
};

// Logs every value a named modulator publishes.
class ModulatorTracer : public QSB::ModListener {
public:
    explicit ModulatorTracer(TraceLog& log) : m_log(log) {}
    // The name is stored under the modulator's address, so the modulator must not move while it is
    // watched. A second watch of the same modulator replaces its name but also calls addListener
    // again.
    void watch(QSB::Modulator& m, const std::string& name)
    {
        m_names[&m] = name;
        m.addListener(this);
    }
    // Reads the value from the source during the call and prints up to six significant digits, so
    // 0.123456789 is logged as 0.123457.
    void update(QSB::Modulator* source, bool) override
    {
        auto it = m_names.find(source);
        if (it != m_names.end())
            m_log.add("mod %s %.6g", it->second.c_str(), static_cast<double>(source->value()));
    }
    void touched(QSB::Modulator*, int, int) override {}

private:
    TraceLog& m_log;
    std::map<QSB::Modulator*, std::string> m_names;
};

class TestLayerListener : public QSB::LayerListener {
public:
    explicit TestLayerListener(TraceLog& log) : m_log(log) {}
    void layerPitchChanged(uint64_t v, uint64_t L) override { m_log.add("layer pitch v%llu L%llu", u(v), u(L)); }
    void layerLevelChanged(uint64_t v, uint64_t L) override { m_log.add("layer level v%llu L%llu", u(v), u(L)); }
    void layerNoteOn(uint64_t v, uint64_t L, uint8_t key) override
    {
        m_log.add("layer noteOn v%llu L%llu k%d", u(v), u(L), key);
    }
    void layerNoteOff(uint64_t v, uint64_t L) override { m_log.add("layer noteOff v%llu L%llu", u(v), u(L)); }
    void layerKeyChanged(uint64_t v, uint64_t L) override { m_log.add("layer keyChanged v%llu L%llu", u(v), u(L)); }
    void layerRetriggered(uint64_t v, uint64_t L, uint8_t key) override
    {
        m_log.add("layer retriggered v%llu L%llu k%d", u(v), u(L), key);
    }

private:
    // %llu needs unsigned long long, which on some platforms is a different type from uint64_t
    // even at the same width, so the values are converted before they reach the variadic call.
    static unsigned long long u(uint64_t x) { return x; }
    TraceLog& m_log;
};

class TestActionListener : public QSB::ParameterActionListener {
public:
    explicit TestActionListener(TraceLog& log) : m_log(log) {}
    // The v number is the index and the p number the type: index 3, type 1, modulated, value 0.5
    // gives "action p1 v3 mod 0.5".
    void actionValue(uint64_t index, uint16_t type, bool modulated, float value) override
    {
        m_log.add("action p%u v%llu %s %.6g", type, static_cast<unsigned long long>(index),
                  modulated ? "mod" : "base", static_cast<double>(value));
    }

private:
    TraceLog& m_log;
};

class TestSlotListener : public QSB::AutomSlotListener {
public:
    explicit TestSlotListener(TraceLog& log) : m_log(log) {}
    void automSlotChanged(uint64_t slot, uint32_t parameter, bool modulated, float value) override
    {
        m_log.add("slot s%llu n%u %s %.6g", static_cast<unsigned long long>(slot), parameter,
                  modulated ? "mod" : "base", static_cast<double>(value));
    }

private:
    TraceLog& m_log;
};

// The constructor builds the table, patch, timers and modulator traces; setUpDefault() then
// connects the action, layer and slot listeners. The overrides write their calls into the same
// log, so one list shows the order of hooks, listener calls and modulator values.
class TestSynth : public QSB::SynthController {
public:
    // Table entries, by position.
    enum { ParamPerVoice = 0, ParamZoned = 1, ParamLocked = 2 };

    TestSynth() : tracer(log), layers(log), actions(log), slots(log)
    {
        // Each call appends to m_parameters, so the order here must match the enum above; the last
        // argument repeats that position as the entry's own index.
        addParam("Cutoff", QSB::kParamPerVoice, 3, 0);
        addParam("Zoned", QSB::kParamZoneMask, 0x7F, 1);
        addParam("Locked", QSB::kParamNoModulation, 3, 2);

        auto* patch = new QSB::PatchBase();
        for (uint64_t L = 0; L < QSB::kLayerCount; ++L) {
            auto* l = new QSB::LayerBase(L);
            l->active = 1;
            l->voiceCount = 9;
            patch->layers[L] = l;
        }
        m_layerManager.setPatch(patch);
        // The synth passes itself as the listener, so voice events from each manager arrive at the
        // controller under test.
        for (auto& vm : m_voiceManagers)
            vm.init(this, 7);
        timers.setTimeScale(48000.0);
        setSyncProvider(&sync);
        setQuantumManager(&timers);
        // Comes last because the tracer hears only what is published after it is registered;
        // values published by the setup above stay out of the log.
        watchSources();
    }

    // Until setUp receives these three listeners, the constructor has connected none of them, and
    // their lines are missing from the log.
    void setUpDefault(uint32_t flags = 0) { setUp(&actions, &layers, &slots, flags); }

    // Only logs. The call is not passed to the base class, so a test sees the request and not its
    // effect.
    void setParameter(uint64_t index, float value) override
    {
        log.add("setParameter %llu %.6g", static_cast<unsigned long long>(index), static_cast<double>(value));
    }
    void productSettingA(int32_t type, tessiv::Mutex*, double value) override
    {
        log.add("productSettingA %d %.6g", type, value);
    }
    void productSettingB(int32_t type, tessiv::Mutex*, double value) override
    {
        log.add("productSettingB %d %.6g", type, value);
    }
    void programChanged(uint64_t part, uint8_t program) override
    {
        log.add("hook programChanged part%llu %d", static_cast<unsigned long long>(part), program);
    }
    // Logs first and then forwards, so the "rpn" line stands before any line the controller's own
    // handling causes. nrpn below logs without forwarding.
    void rpn(uint64_t channel, uint16_t number, uint8_t msb, uint8_t lsb) override
    {
        log.add("rpn ch%llu n%u %d %d", static_cast<unsigned long long>(channel), number, msb, lsb);
        SynthController::rpn(channel, number, msb, lsb);
    }
    void nrpn(uint64_t channel, uint16_t number, uint8_t msb, uint8_t lsb) override
    {
        log.add("nrpn ch%llu n%u %d %d", static_cast<unsigned long long>(channel), number, msb, lsb);
    }
    void onModRoute(int kind, uint64_t index, uint64_t number) override
    {
        log.add("hook onModRoute %d %llu %llu", kind, static_cast<unsigned long long>(index),
                static_cast<unsigned long long>(number));
    }

    const std::vector<QSB::ParameterAction>& paramActions(size_t i) { return m_parameterActionLists.at(i); }

    // Must stay declared before the tracer and the listeners: members are constructed in
    // declaration order, and those objects take a reference to the log.
    TraceLog log;
    ModulatorTracer tracer;
    TestLayerListener layers;
    TestActionListener actions;
    TestSlotListener slots;
    SynthFixedSync sync;
    tessiv::QuantumManager timers;

private:
    void addParam(const char* name, uint32_t flagBits, uint16_t partMask, uint16_t index)
    {
        ParameterInfo p;
        p.setName(name);
        p.minValue = 0.0f;
        p.maxValue = 127.0f;
        p.defaultValue = 0.0f;
        p.index = index;
        p.auxIndex = partMask;
        // The replace, offset and scale flags go into each entry, so the three entries differ only
        // in name, mask, index and the one flag passed as flagBits.
        QSB::setParamFlagWord(p, 0x3 | flagBits | QSB::kParamMathReplace | QSB::kParamMathOffset |
                                     QSB::kParamMathScale);
        m_parameters.push_back(p);
    }

    void watchSources()
    {
        // One buffer serves all the names below. It can be overwritten at once because watch()
        // takes a std::string and the map keeps its own copy.
        char name[64];
        for (uint64_t p = 0; p < QSB::kPartCount; ++p) {
            // Has to be a reference: the tracer registers on the modulators' addresses, and a
            // copied part would publish nothing.
            QSB::SynthPart& s = part(p);
            auto w = [&](QSB::Modulator& m, const char* what) {
                std::snprintf(name, sizeof(name), "%s p%llu", what, static_cast<unsigned long long>(p));
                tracer.watch(m, name);
            };
            w(s.bend, "PB");
            w(s.bendPos, "PB_POS");
            w(s.bendNeg, "PB_NEG");
            w(s.channelPressure, "CP");
            w(s.program, "PC");
            w(s.monoAlternate, "MONOALT");
            w(s.monoKeyTrack, "MONOKT");
            w(s.monoVelocity, "MONOVEL");
            w(s.monoKey, "MONOKEY");
            for (uint64_t v = 0; v < QSB::kMaxVoices; ++v) {
                // Per-voice names carry part and voice, so a value of 0.5 from polyKey[3] of part
                // 0 is logged as "mod POLYKEY p0 v3 0.5".
                auto wv = [&](QSB::Modulator& m, const char* what) {
                    std::snprintf(name, sizeof(name), "%s p%llu v%llu", what, static_cast<unsigned long long>(p),
                                  static_cast<unsigned long long>(v));
                    tracer.watch(m, name);
                };
                wv(s.polyAlternate[v], "POLYALT");
                wv(s.polyKeyTrack[v], "POLYKT");
                wv(s.polyVelocity[v], "POLYVEL");
                wv(s.polyKey[v], "POLYKEY");
                wv(s.polyAftertouch[v], "POLYAFT");
                // Only row 0 of the expression modulators is watched; values in other rows leave
                // no trace.
                wv(s.expression[0][v], "EXP_VOLUME");
            }
        }
        // These belong to a zone and not to a part, so they are registered once, outside the part
        // loop.
        for (uint64_t z = 0; z < 2; ++z) {
            for (uint64_t v = 0; v < QSB::kMaxVoices; ++v) {
                std::snprintf(name, sizeof(name), "MPE_CP z%llu v%llu", static_cast<unsigned long long>(z),
                              static_cast<unsigned long long>(v));
                tracer.watch(mpePressure(z, v), name);
                std::snprintf(name, sizeof(name), "MPE_CC74 z%llu v%llu", static_cast<unsigned long long>(z),
                              static_cast<unsigned long long>(v));
                tracer.watch(mpeTimbre(z, v), name);
            }
        }
    }
};

} // namespace fwtest
