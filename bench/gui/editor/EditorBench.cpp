// editor_bench [Product.xml]: figures of the Daskell product editor.
//   open_to_first_present_ms  the editor's open (what the engine's view-open op runs)
//                             until its first paint has reached its X window (median of 5;
//                             "n/a" without a display)
//   idle_fanout_us            one editor idle whose engine pushes a 2048-value block
//                             of the active slot to the controls
//   full_repaint_us           one repaint of the whole editor, off screen
//   allocs_per_value_block    operator new calls per such idle (steady state)
//   idle_unchanged_us         one idle of an open editor whose engine pushes the same
//                             block again (nothing changed: the editor left alone)
//   allocs_per_unchanged_block operator new calls per such idle
//   modulation_block_us       one live modulation block of 2048 entries handed to the
//                             editor (every value shown on the controls bound to it)
#include "BenchAllocations.h"
#include "CustomData.h"
#include "HostLoop.h"
#include "Model.h"
#include "OffscreenPlatformFrame.h"
#include "XMLGUIEditor.h"

#include <TVK/Log.h>
#include <TVK/ParameterInfo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// An engine that answers nothing and pushes one prepared block on each refresh.
class BlockEngine : public tessiv::Vexa::Model {
public:
    std::vector<float> block = std::vector<float>(2048, 0.0f);
    float setValue(uint64_t, float) override { return 0; }
    bool onCTRLCommand(uint64_t, const vktstring&, const vktstring&, int64_t) override { return true; }
    void refreshViewCompletely(tessiv::Vexa::View*) override {}
    void refreshView(tessiv::Vexa::View*) override {}
    void updateViews() override
    {
        for (auto& entry : m_views)
            entry.view->setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
    }
};

struct Editor {
    BlockEngine engine;
    tessiv::Vexa::ControllerListener* cell = &engine;
    std::unique_ptr<XMLGUIEditor> editor;

    bool open(const std::string& product, void* window)
    {
        editor = std::make_unique<XMLGUIEditor>(product, &cell, 0, 1.0);
        if (!editor->hasDocument())
            return false;
        if (!window)
            editor->platformFactory = [](const CRect& r) {
                return std::make_unique<OffscreenPlatformFrame>(int(r.getWidth()), int(r.getHeight()));
            };
        uint64_t parent = reinterpret_cast<uintptr_t>(window);
        int32_t top = 0;
        if (!editor->open(&parent, &top, true, 0))
            return false;
        engine.addView(editor.get());
        return true;
    }

    ~Editor()
    {
        if (editor) {
            engine.removeView(editor.get());
            editor->removeHostWatches();
            editor->close();
        }
    }
};

double openToFirstPresent(const std::string& product)
{
    harness::HostLoop host;
    if (!host.openHostWindow(560, 320))
        return -1;
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        Editor e;
        const auto start = Clock::now();
        if (!e.open(product, reinterpret_cast<void*>(uintptr_t(host.hostWindow()))))
            return -1;
        e.editor->getEditorFrame()->paintDirtyRects();
        // A round trip: the server has everything sent before it.
        host.children(host.hostWindow());
        runs.push_back(microseconds(Clock::now() - start) / 1000.0);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::string product = argc > 1 ? argv[1] : DASKELL_PRODUCT;
    tvklog::setStream(nullptr);

    const double open = openToFirstPresent(product);
    if (open < 0)
        std::printf("open_to_first_present_ms=n/a\n");
    else
        std::printf("open_to_first_present_ms=%.2f\n", open);

    Editor e;
    if (!e.open(product, nullptr)) {
        std::fprintf(stderr, "editor_bench: %s does not open\n", product.c_str());
        return 1;
    }
    constexpr int kIdles = 2000;
    const auto idleStart = Clock::now();
    for (int i = 0; i < kIdles; ++i) {
        // Every value moves, so every bound control takes a new value.
        std::fill(e.engine.block.begin(), e.engine.block.end(), float(i % 16));
        e.editor->idle();
    }
    std::printf("idle_fanout_us=%.2f\n", microseconds(Clock::now() - idleStart) / kIdles);
    const long allocationsBefore = tessiv::bench::allocations();
    for (int i = 0; i < kIdles; ++i) {
        std::fill(e.engine.block.begin(), e.engine.block.end(), float(i % 16));
        e.editor->idle();
    }
    std::printf("allocs_per_value_block=%.2f\n", double(tessiv::bench::allocations() - allocationsBefore) / kIdles);

    // A program whose 1792 descriptors are destinations, half of them at the top of
    // their range, as a program's full levels stand.
    std::vector<ParameterInfo> infos(2048);
    for (uint16_t i = 0; i < 1792; ++i) {
        const std::string name = "P" + std::to_string(i);
        infos[i] = ParameterInfo(name.c_str(), ParameterInfo::TypeFloat, 3, 0x0441, 0.0f, 1.0f, 0.0f);
        infos[i].index = i;
    }
    e.editor->onEngineData(makeDID(2, 0, 146), "bench", nullptr);
    e.editor->onEngineData(makeDID(2, 0, 153), infos.data(), "");
    for (size_t i = 0; i < e.engine.block.size(); ++i)
        e.engine.block[i] = float(i % 2);
    e.editor->idle();
    const long unchangedAllocationsBefore = tessiv::bench::allocations();
    const auto unchangedStart = Clock::now();
    for (int i = 0; i < kIdles; ++i)
        e.editor->idle();
    std::printf("idle_unchanged_us=%.2f\n", microseconds(Clock::now() - unchangedStart) / kIdles);
    std::printf("allocs_per_unchanged_block=%.2f\n",
                double(tessiv::bench::allocations() - unchangedAllocationsBefore) / kIdles);

    // The block as the engine keeps it: header, 2048 indices, 2048 values, the count.
    std::vector<uint8_t> memory(tessiv::Vexa::kCustomDataSize, 0);
    auto* block = reinterpret_cast<tessiv::Vexa::CustomData*>(memory.data());
    block->type = XMLGUIEditor::kModulationBlockType;
    block->size = 12324;
    for (uint16_t i = 0; i < 2048; ++i) {
        const float value = float(i % 64) / 64.0f;
        std::memcpy(memory.data() + 32 + 2 * i, &i, 2);
        std::memcpy(memory.data() + 4128 + 4 * i, &value, 4);
    }
    const uint32_t count = 2048;
    std::memcpy(memory.data() + 12320, &count, 4);
    tessiv::Vexa::CustomDataKey key;
    key.type = XMLGUIEditor::kModulationBlockType;
    key.block = block;
    constexpr int kBlocks = 2000;
    const auto modulationStart = Clock::now();
    for (int i = 0; i < kBlocks; ++i)
        static_cast<tessiv::Vexa::CustomDataClient*>(e.editor.get())->onCustomData(key, 2, 0);
    std::printf("modulation_block_us=%.2f\n", microseconds(Clock::now() - modulationStart) / kBlocks);

    CFrame* frame = e.editor->getEditorFrame();
    constexpr int kRepaints = 200;
    const auto paintStart = Clock::now();
    for (int i = 0; i < kRepaints; ++i) {
        frame->invalid();
        frame->paintDirtyRects();
    }
    std::printf("full_repaint_us=%.2f\n", microseconds(Clock::now() - paintStart) / kRepaints);
    return 0;
}
