// A Daskell_ctrl on four recording chips with a listener that keeps what it was told.
#pragma once

#include "ChipControllerListener.h"
#include "Daskell_ctrl.h"
#include "Fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daskellctrltest {

using daskelltest::RecordingChip;
using daskelltest::RegWrite;

constexpr double kClock = 3579545.0;
constexpr double kChipRate = kClock / 4.0; // 894,886.25 Hz
// These two versions lie on either side of a change in behaviour: from 1114 on, a taken-over voice
// also updates its level when its key changes.
constexpr uint32_t kOlderHost = 1113;
constexpr uint32_t kCurrentHost = 1114;

using Param = std::pair<uint64_t, float>; // a chip option and its value

// One shape for three callbacks. For "synth", a is the index and b stays 0; for "layer" and
// "autom", a is the layer or slot and b is the index within it.
struct Report {
    std::string kind; // "synth", "layer", "autom"
    uint32_t a;
    uint32_t b;
    int32_t mode;
    float value;
};

class RecordingListener : public ChipControllerListener {
public:
    void reportSynthValue(uint32_t index, int32_t mode, float value) override
    {
        reports.push_back({"synth", index, 0, mode, value});
    }
    void reportLayerValue(uint32_t layer, uint32_t index, int32_t mode, float value) override
    {
        reports.push_back({"layer", layer, index, mode, value});
    }
    void reportAutomValue(uint32_t slot, uint32_t index, int32_t mode, float value) override
    {
        reports.push_back({"autom", slot, index, mode, value});
    }
    // Null is stored as an empty text, because assigning a null pointer to std::string is
    // undefined.
    void setTextA(const char* text) override { textA = text ? text : ""; }
    void setOutputGain(uint32_t channel, uint32_t n) override { gains.push_back({channel, n}); }
    void parametersChanged(uint32_t first, uint32_t last) override { changed.push_back({first, last}); }
    // Counts calls and does not keep the pointer, so nothing depends on how long the key data
    // lives.
    void publishKeyInfo(const uint8_t*) override { ++keyInfos; }

    std::vector<Report> reports;
    std::string textA;
    std::vector<std::pair<uint32_t, uint32_t>> gains;
    std::vector<std::pair<uint32_t, uint32_t>> changed;
    int keyInfos = 0;
};

class DaskellTest : public ::testing::Test {
protected:
    // A controller, initialised for the host version and set to the chip rate, with
    // the logs of construction and set-up cleared.
    void make(uint32_t hostVersion = kCurrentHost)
    {
        ctrl = std::make_unique<Daskell_ctrl>(&chips, &listener);
        ctrl->initialise("", hostVersion);
        ctrl->setRates(0, kChipRate, kClock);
        clearLogs();
    }

    void clearLogs()
    {
        for (auto& c : chip) {
            c.writes.clear();
            c.params.clear();
            c.renders.clear();
        }
        // Assigns over the listener and so keeps its address, which the controller was given at
        // construction.
        listener = RecordingListener();
    }

    // One chip object receives writes for several sound chips, and the same register number can
    // occur in more than one of them, so the type has to be part of the filter.
    std::vector<RegWrite> writes(int c, uint32_t type) const
    {
        std::vector<RegWrite> out;
        for (const auto& w : chip[c].writes)
            if (w.type == type)
                out.push_back(w);
        return out;
    }
    // Values written to one register, in order.
    std::vector<uint32_t> valuesOf(int c, uint32_t type, uint32_t reg) const
    {
        // Repeated values are kept: back() is what the register holds last, and the length tells
        // whether an unchanged value was written again.
        std::vector<uint32_t> out;
        for (const auto& w : chip[c].writes)
            if (w.type == type && w.reg == reg)
                out.push_back(w.value);
        return out;
    }

    void noteOn(uint8_t key, uint8_t velocity = 100) { ctrl->midiMessage(0x90, key, velocity); }
    void noteOff(uint8_t key) { ctrl->midiMessage(0x80, key, 0); }
    void enableLayer(uint64_t layer, bool on = true)
    {
        // Goes straight to the layer manager, whose parameters are floats even for switches.
        ctrl->layerManager().setParameter(layer, QSB::LayerManager::IdActive, on ? 1.0f : 0.0f);
    }

    // Members are destroyed in reverse order. The controller comes last, so it goes first, while
    // the chips, the pointer list and the listener it was given still exist.
    RecordingChip chip[4];
    std::vector<ChipEmu*> chips{&chip[0], &chip[1], &chip[2], &chip[3]};
    RecordingListener listener;
    std::unique_ptr<Daskell_ctrl> ctrl;
};

} // namespace daskellctrltest
