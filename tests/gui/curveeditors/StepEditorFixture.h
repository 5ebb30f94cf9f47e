// A step editor panel on an off-screen frame with a step block of its own (no engine:
// the block has no provider, so nothing is announced), and the helpers the step
// editor tests share.
#pragma once

#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CTextLabel.h"
#include "DummyCControl.h"
#include "KV01StepEditor.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace steptest {

// What the panel passes on to the editor.
struct Recorder : CControlListener {
    void valueChanged(CControl* c) override { changes.emplace_back(c, c->getValue()); }
    std::vector<std::pair<CControl*, float>> changes;
    bool applying = false;
    float engineValue = 3.4028235e38f;
    bool isApplyingParameters() override { return applying; }
    float getPendingParameterValue(unsigned) override { return engineValue; }
};

// A plain control to bind to a role.
struct Knob : CControl {
    explicit Knob(const CRect& r = CRect(0, 0, 10, 10)) : CControl(r) {}
    void draw(CDrawContext*) override {}
};

// The bytes of a provider's 32 KB block.
struct Block {
    Block()
    {
        bytes.assign(tessiv::Vexa::kCustomDataSize, 0);
        header()->type = stepblock::kType;
        header()->flags = stepblock::kFlagNew;
    }
    tessiv::Vexa::CustomData* header() { return reinterpret_cast<tessiv::Vexa::CustomData*>(bytes.data()); }
    template <typename T> T at(size_t offset) const
    {
        T v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    template <typename T> void put(size_t offset, T v) { std::memcpy(bytes.data() + offset, &v, sizeof v); }
    int8_t step(uint32_t ring) const { return at<int8_t>(64 + ring); }
    void setStep(uint32_t ring, int8_t v) { put<int8_t>(64 + ring, v); }
    int32_t size() const { return at<int32_t>(4); }
    uint32_t flags() const { return at<uint32_t>(12); }
    uint16_t count() const { return at<uint16_t>(36); }
    uint16_t highest() const { return at<uint16_t>(38); }
    std::vector<uint8_t> bytes;
};

// A 400 x 300 panel at the frame's origin; the steps area is 16 steps of 20 px over
// 150 px (range 0..15: 10 px a value), from (20, 40) to (340, 190).
class StepEditorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 500, 400), std::make_unique<OffscreenPlatformFrame>(500, 400));
        view.size = CRect(10, 30, 350, 220);
        view.stepsArea = CRect(20, 40, 340, 190);
        view.fillColor = CColor{0, 0, 255, 255};
    }
    void TearDown() override { frame->dropReference(); }

    // Builds the panel with the settings as they stand; the block arrives when asked.
    KV01StepEditor* build(bool deliver = true)
    {
        panelSettings.frame = frame;
        panelSettings.size = CRect(0, 0, 400, 300);
        panel = new KV01StepEditor(panelSettings, &recorder);
        if (withDisplay) {
            display = new CTextLabel(CRect(360, 10, 400, 30));
            panel->addView(display);
            panel->setRoleControl("displayUser", display);
        }
        if (withLoopControls) {
            loopStart = panel->createLoopPointControl(makeTag(0, 100), false);
            loopEnd = panel->createLoopPointControl(makeTag(0, 101), true);
        }
        panel->createEditor(view);
        frame->addView(panel);
        if (deliver)
            arrive();
        return panel;
    }
    void arrive(uint32_t kind = 1)
    {
        tessiv::Vexa::CustomDataKey key;
        key.type = stepblock::kType;
        key.block = block.header();
        panel->onCustomData(key, kind, 0);
    }
    static int64_t makeTag(uint16_t category, uint16_t index)
    {
        return int64_t((uint64_t(category) << 48) | (uint64_t(0xFFFF) << 32) | (uint64_t(index) << 16));
    }
    KV01StepEditor::KV01StepEditorEditor* steps() const { return panel->getStepsView(); }

    // Mouse events in panel coordinates (the panel sits at the frame's origin).
    CMouseResult down(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        return steps()->onMouseDown(p, b);
    }
    CMouseResult move(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        return steps()->onMouseMoved(p, b);
    }
    CMouseResult up(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        return steps()->onMouseUp(p, b);
    }
    // The middle of step i, at h pixels above the bottom of the steps area.
    double stepMiddle(int i) const { return 20 + 20 * i + 10; }
    double above(double h) const { return 190 - h; }
    int32_t key(int32_t virt, int64_t character = 0, uint32_t modifier = 0)
    {
        CKeyCode k{character, virt, modifier};
        return steps()->onKeyDown(k);
    }
    std::string& clipboard() { return static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame())->clipboard; }
    std::vector<int> frameValues(int n, uint32_t offset = 0) const
    {
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back(block.step((offset + uint32_t(i)) & 16383));
        return out;
    }
    void setFrame(const std::vector<int>& values, uint32_t offset = 0)
    {
        for (size_t i = 0; i < values.size(); ++i)
            block.setStep((offset + uint32_t(i)) & 16383, int8_t(values[i]));
    }

    CFrame* frame = nullptr;
    KV01StepEditorContainerSettings panelSettings;
    KV01StepEditorSettings view;
    KV01StepEditor* panel = nullptr;
    Recorder recorder;
    Block block;
    CTextLabel* display = nullptr;
    bool withDisplay = true;
    bool withLoopControls = true;
    DummyCControl* loopStart = nullptr;
    DummyCControl* loopEnd = nullptr;
};

} // namespace steptest
