// Shared helpers of the slot tests: an engine stand-in (settings record, host
// callbacks recorded), the test bank installed into the catalogue, and a one-block
// render that plays the engine's part.
#pragma once

#include "HostCallbackManager.h"
#include "ISlotDetails.h"
#include "KeyboardStats.h"
#include "MixKernels.h"

#include <Bank.h>
#include <BankManager.h>
#include <Factory.h>

#include <HostEvents.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessiv::test {

// One call as the host would get it. The subject is kept as a bare address, fit for comparing but
// not for reading once the object behind it may be gone.
struct RecordedCallback {
    uint32_t code;
    const void* subject;
    int32_t a, b, c;
    float f;
};

// A stereo block of 16-byte aligned buffers and the double busses of one pair.
struct Block {
    // Matches the maximum block size SetUp() gives the engine. The arrays hold indeterminate
    // values in a plain local Block until clear() or fillOnes() has run.
    static constexpr int kFrames = 256;
    alignas(16) float left[kFrames];
    alignas(16) float right[kFrames];
    alignas(16) double busLeft[kFrames];
    alignas(16) double busRight[kFrames];
    void clear()
    {
        std::fill(std::begin(left), std::end(left), 0.0f);
        std::fill(std::begin(right), std::end(right), 0.0f);
        std::fill(std::begin(busLeft), std::end(busLeft), 0.0);
        std::fill(std::begin(busRight), std::end(busRight), 0.0);
    }
    // With ones going in and empty busses, what a mix leaves on a bus is the gain it applied.
    // render() clears the block first, so a test that wants this input calls the mixing itself.
    void fillOnes()
    {
        std::fill(std::begin(left), std::end(left), 1.0f);
        std::fill(std::begin(right), std::end(right), 1.0f);
        std::fill(std::begin(busLeft), std::end(busLeft), 0.0);
        std::fill(std::begin(busRight), std::end(busRight), 0.0);
    }
    // Largest magnitude on the left bus; the right one is not looked at. Samples 0.25 and -0.5
    // give 0.5, and silence gives 0.
    double peak() const
    {
        double p = 0.0;
        for (int i = 0; i < kFrames; ++i)
            p = std::max(p, std::abs(busLeft[i]));
        return p;
    }
};

inline EngineEvent midiEvent(uint8_t status, uint8_t data1, uint8_t data2, int frame = 0)
{
    // The raw bytes go in first because decodeMIDI() fills the decoded fields from them.
    EngineEvent e = rawEvent(status, data1, data2, frame);
    e.decodeMIDI();
    return e;
}

// GoogleTest builds a new object for each test, so the settings, the record and the callback list
// start fresh, while the singletons used here outlive a test and are handled in SetUp() and
// TearDown().
class SlotCase : public ::testing::Test {
public:
    void SetUp() override
    {
        // Static because SetUp() runs once per test, while the plugin folder should be added to
        // the shared factory once per process.
        static bool pluginsAdded = false;
        tessiv::Vexa::initMixKernels();
        if (!pluginsAdded) {
            tessiv::Vexa::Factory::instance().addPluginFolder(SLOTS_PLUGIN_DIR);
            pluginsAdded = true;
        }
        engine.setSampleRate(44100.0);
        engine.setMaxBlockSize(Block::kFrames);
        record.callback = &SlotCase::recordCallback;
        record.userData = this;
        HostCallbackManager::instance()->add(record, &engine);
    }
    // Undoes SetUp() with the same record and engine, before the members it points to are
    // destroyed. Dropping the bank manager lets the next test install the same bank id again.
    void TearDown() override
    {
        HostCallbackManager::instance()->remove(record, &engine);
        tessiv::Vexa::BankManager::destroy();
    }

    // The host interface takes a plain function, so the fixture comes back through userData. The
    // unnamed pointer argument is not recorded.
    static int32_t recordCallback(uint32_t code, const void* subject, void*, int32_t a, int32_t b, int32_t c,
                                  float f, void* user)
    {
        static_cast<SlotCase*>(user)->callbacks.push_back({code, subject, a, b, c, f});
        return 0;
    }

    // The slot is handed the address of this fixture's engine, so it must not outlive the fixture;
    // a local in the test body ends in time.
    std::unique_ptr<tessiv::Vexa::ISlotDetails> makeSlot(uint16_t index = 0)
    {
        auto slot = std::make_unique<tessiv::Vexa::ISlotDetails>();
        slot->setIndex(index);
        slot->setEngineSettings(&engine);
        slot->setDefaultPolyphony(128);
        slot->setDefaultMidiMode(1);
        slot->setDefaultChannel(-1);
        return slot;
    }

    // The test bank (and its lone SFZ file) copied into this case's folder under the
    // given id, opened and filed in the catalogue. Returns the bank's folder.
    std::string installBank(int32_t id = 1009)
    {
        const std::string folder = testDir() + "/bank" + std::to_string(id);
        std::string xml = readWholeFile(fixturePath("slots/bank1009.xml"));
        const std::string from = "id=\"1009\"";
        // Changes the first match, which has to be the bank's own id: for 1010, id="1009" becomes
        // id="1010". If the text were absent, replace() would throw std::out_of_range.
        xml.replace(xml.find(from), from.size(), "id=\"" + std::to_string(id) + "\"");
        writeWholeFile(folder + "/bank.xml", xml);
        writeWholeFile(folder + "/lone.sfz", readWholeFile(fixturePath("slots/lone.sfz")));
        auto* bank = new tessiv::Vexa::Bank;
        vktstring error;
        // ASSERT_TRUE needs a void function, so a failed open is recorded here and the code
        // carries on.
        EXPECT_TRUE(bank->open(folder + "/bank.xml", error)) << error;
        tessiv::Vexa::BankManager::instance()->registerBank(bank);
        return folder;
    }

    // errorOut, when given, is overwritten on success too, so no text from an earlier load
    // remains.
    static bool load(tessiv::Vexa::ISlotDetails& slot, const std::string& name, int32_t bankId,
                     std::string* errorOut = nullptr)
    {
        tessiv::Vexa::ProgramRequest request;
        request.name = name;
        request.bankId = bankId;
        std::string errorText;
        const bool ok = slot.setProgram(request, errorText);
        if (errorOut)
            *errorOut = errorText;
        return ok;
    }

    // One engine block for one slot: filter, process, mix main pair 0 (send 8).
    // False when the slot did not render.
    static bool render(tessiv::Vexa::ISlotDetails& slot, Block& block, const EngineEventList& events = {},
                       bool report = false)
    {
        // Clearing first means silent input, and busses that hold nothing but this slot's output.
        block.clear();
        slot.filterEvents(events, report);
        float* audio[2] = {block.left, block.right};
        EngineEventList out;
        out.reserve(256);
        // On false the mix is skipped and the busses stay at zero.
        if (!slot.process(audio, out, Block::kFrames, nullptr, nullptr))
            return false;
        slot.mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, 8);
        return true;
    }

    // Returns copies in order of arrival, or an empty vector. Recorded codes 3, 5, 3 asked for 3
    // give the first and the third.
    std::vector<RecordedCallback> callbacksWithCode(uint32_t code) const
    {
        std::vector<RecordedCallback> found;
        for (const RecordedCallback& c : callbacks)
            if (c.code == code)
                found.push_back(c);
        return found;
    }

    EngineSettings engine;
    HostCallbackRecord record;
    std::vector<RecordedCallback> callbacks;
};

} // namespace tessiv::test
