// Program-change keyswitches and the velocity curve, driven as the instrument's
// effect chain drives them: created by identifier, the curve block handed over by
// a custom-data provider.
#include "MidiUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Leaves the raw MIDI bytes, flags and annex at their defaults. Tests that depend on them set them
// afterwards.
EngineEvent event(int32_t type, int32_t number, float value, int32_t frame = 0, uint16_t channel = 0)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = value;
    e.frame = frame;
    e.channel = channel;
    return e;
}

// A note-on as decoded from host MIDI: raw bytes present, velocity in data2.
EngineEvent noteOn(int key, int velocity, uint8_t rawFlags = EngineEvent::RawFromHost)
{
    // Frame 5 and channel 2 are arbitrary but not zero, so losing them shows in a byte comparison.
    // The channel agrees with the low half of status 0x92.
    EngineEvent e = event(EngineEvent::NoteOn, key, static_cast<float>(velocity) / 127.0f, 5, 2);
    e.status = 0x92;
    e.data1 = static_cast<uint8_t>(key);
    e.data2 = static_cast<uint8_t>(velocity);
    e.flags = rawFlags;
    return e;
}

// The caller owns the unit. An identifier that is not known gives a null pointer.
std::unique_ptr<Processor> create(const std::string& id, const std::string& text)
{
    return std::unique_ptr<Processor>(createBuiltinMIDIProcessor(nullptr, id, text));
}

const char* const kProg2KS = "com.Tessiv.Castine.MIDI.Prog2KS";
const char* const kScaler = "com.Tessiv.Castine.MIDI.Velocity.Scaler";

// The velocity scaler joined to its block as the effect chain does it.
struct ScalerOnProvider {
    // Order matters: the unit names the block type it wants, the provider supplies a block for
    // that type and name, and the notification then makes the unit write its default curve. Before
    // that last step there is no curve to read.
    explicit ScalerOnProvider(const std::string& text)
    {
        unit.reset(static_cast<MIDIVelocityScaler*>(createBuiltinMIDIProcessor(nullptr, kScaler, text)));
        std::vector<CustomDataTypeRequest> requests;
        unit->getCustomDataTypes(requests);
        EXPECT_EQ(requests.size(), 1u);
        key.type = requests.at(0).type;
        key.name = kScaler;
        block = provider.getCustomData(unit.get(), key);
        provider.notifyClients(nullptr, block, 0, 0);
    }
    // The payload is read as 128 doubles indexed by velocity, from 0 to 127.
    const double* curve() const { return reinterpret_cast<const double*>(block->payload()); }

    CustomDataProvider provider;
    CustomDataKey key;
    CustomData* block = nullptr;
    // Declared last and so destroyed first, while the provider whose block it uses still exists.
    std::unique_ptr<MIDIVelocityScaler> unit;
};

} // namespace

TEST(MidiUnits, CreatedByExactIdentifierOnly)
{
    EXPECT_NE(dynamic_cast<MIDIProg2KS*>(create(kProg2KS, "").get()), nullptr);
    EXPECT_NE(dynamic_cast<MIDIVelocityScaler*>(create(kScaler, "").get()), nullptr);
    // The comparison is exact: other letter case, a trailing space or a shortened name is refused,
    // and so is the empty string.
    for (const char* other : {"com.tessiv.castine.midi.prog2ks", "com.Tessiv.Castine.MIDI.Prog2KS ", "", "Prog2KS",
                              "com.Tessiv.Compressor"})
        EXPECT_EQ(create(other, "1|2"), nullptr) << other;
}

TEST(MidiUnits, ParameterTextGivesTwoLowBytes)
{
    struct Case {
        const char* text;
        int low, high;   // MIDIProg2KS, default 0
        int minimum, floor; // MIDIVelocityScaler, default 1
    };
    // A field that is missing or not a number takes the default, a leading blank is skipped and a
    // third field is ignored. Numbers keep their low 8 bits: 300 becomes 300 - 256 = 44, and -1
    // becomes 255.
    const Case cases[] = {
        {"", 0, 0, 1, 1},           {"36|40", 36, 40, 36, 40},   {"7", 7, 0, 7, 1},
        {"x|40", 0, 40, 1, 40},     {" 12|13|99", 12, 13, 12, 13}, {"300|-1", 44, 255, 44, 255},
        {"|", 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        MIDIProg2KS ks(c.text);
        MIDIVelocityScaler scaler(c.text);
        EXPECT_EQ(ks.low, c.low) << c.text;
        EXPECT_EQ(ks.high, c.high) << c.text;
        EXPECT_EQ(scaler.minimumVelocity, c.minimum) << c.text;
        EXPECT_EQ(scaler.floorIndex, c.floor) << c.text;
    }
}

TEST(MidiUnits, ProgramChangesInRangeBecomeKeyswitchPairs)
{
    auto unit = create(kProg2KS, "36|40");
    EngineEvent pc38 = event(EngineEvent::ProgramChange, 38, 0.3f, 17, 3);
    pc38.status = 0xC3;
    pc38.data1 = 38;
    pc38.flags = EngineEvent::RawFromHost;
    const EngineEvent note = noteOn(60, 90);
    // The range is 36..40 with both ends included. Program 38 gives a pair, 41 is dropped, the
    // note passes, 164 masked to 7 bits is 36 and gives a pair, and 35 is dropped: 2 + 1 + 2 = 5
    // events.
    const EngineEventList in{pc38, event(EngineEvent::ProgramChange, 41, 0.0f, 20), note,
                             event(EngineEvent::ProgramChange, 36 + 128, 0.0f, 30),
                             event(EngineEvent::ProgramChange, 35, 0.0f, 31)};
    EngineEventList out;
    EXPECT_EQ(unit->process(in, out, nullptr, 64, nullptr), 0u);
    ASSERT_EQ(out.size(), 5u);

    // The expected events are copies of the program change with just type and value altered. The
    // status byte therefore stays 0xC3 even though the events are now notes.
    EngineEvent on = pc38;
    on.type = EngineEvent::NoteOn;
    on.value = 127.0f;
    EngineEvent off = pc38;
    off.type = EngineEvent::NoteOff;
    off.value = 0.0f;
    EXPECT_EQ(std::memcmp(&out[0], &on, sizeof on), 0) << "note-on keeps channel, offset and raw bytes";
    EXPECT_EQ(std::memcmp(&out[1], &off, sizeof off), 0);
    EXPECT_EQ(std::memcmp(&out[2], &note, sizeof note), 0) << "notes pass unchanged";
    EXPECT_EQ(out[3].type, EngineEvent::NoteOn) << "the program number is masked to 7 bits";
    EXPECT_EQ(out[3].number, 36);
    EXPECT_EQ(out[4].type, EngineEvent::NoteOff);

    auto empty = create(kProg2KS, "");
    out.clear();
    empty->process({event(EngineEvent::ProgramChange, 0, 0.0f), event(EngineEvent::ProgramChange, 1, 0.0f)}, out,
                   nullptr, 0, nullptr);
    // Program 0 gives the two events and program 1 is dropped, so an empty text still lets one
    // program through.
    ASSERT_EQ(out.size(), 2u) << "an empty text has range 0..0";
    EXPECT_EQ(out[0].number, 0);
    EXPECT_EQ(out[0].type, EngineEvent::NoteOn);
}

TEST(MidiUnits, VelocityScalerWritesTheDefaultCurveAndAppliesTheFloor)
{
    ScalerOnProvider s("1|64");
    EXPECT_EQ(s.block->flags & 0x01u, 0x01u) << "marked as written by the unit";
    // The default curve is linear, velocity / 127, so its ends are exactly 0 and 1.
    EXPECT_EQ(s.curve()[0], 0.0);
    EXPECT_EQ(s.curve()[127], 1.0);

    struct Case {
        const char* what;
        EngineEvent in;
        bool changed;
        float value;
    };
    EngineEvent midi2 = noteOn(60, 100);
    // A finite annex is not needed to mark the event: infinity here must be enough for the scaler
    // to leave it alone, although its raw bytes are present.
    midi2.annex = INFINITY;
    EngineEvent off = noteOn(60, 100);
    off.type = EngineEvent::NoteOff;
    // The curve is read at the larger of velocity and floor: velocity 10 reads entry 64, and 100
    // reads entry 100. The second counts as changed although its value stays the same. Without raw
    // bytes, or below the minimum velocity of 1, the event is left alone.
    const Case cases[] = {
        {"below the floor", noteOn(60, 10), true, 64.0f / 127.0f},
        {"above the floor", noteOn(61, 100), true, static_cast<float>(100.0 / 127.0)},
        {"derived raw bytes", noteOn(62, 100, EngineEvent::RawDerived), true, static_cast<float>(100.0 / 127.0)},
        {"no raw bytes", noteOn(63, 10, 0), false, 10.0f / 127.0f},
        {"MIDI 2.0 data", midi2, false, 100.0f / 127.0f},
        {"below the minimum velocity", noteOn(64, 0), false, 0.0f},
        {"note-off", off, false, 100.0f / 127.0f},
    };
    for (const Case& c : cases) {
        EngineEventList out;
        const uint32_t flags = s.unit->process({c.in}, out, nullptr, 0, nullptr);
        ASSERT_EQ(out.size(), 1u) << c.what;
        // Flag 16 is returned only when a note was rescaled.
        EXPECT_EQ(flags, c.changed ? 16u : 0u) << c.what;
        EXPECT_EQ(out[0].value, c.value) << c.what;
        // A rescaled event comes out with its raw flags cleared. Otherwise a later unit could take
        // the old data2, 10 for instance, for the velocity when the value already says 64.
        EXPECT_EQ(out[0].flags, c.changed ? 0 : c.in.flags) << c.what;
        EXPECT_EQ(out[0].number, c.in.number) << c.what;
    }

    ScalerOnProvider zero("0|64");
    EngineEventList out;
    // Velocity 0 is not below a minimum of 0, so this note is lifted to the floor like any other.
    zero.unit->process({noteOn(60, 0)}, out, nullptr, 0, nullptr);
    EXPECT_EQ(out.at(0).value, 64.0f / 127.0f) << "minimum 0 rescales velocity 0 too";
}

TEST(MidiUnits, FloorAbove127StaysInsideTheTable)
{
    ScalerOnProvider s("1|200");
    EngineEventList out;
    // A floor of 200 would index past the 128 entries. It is held at the last one, 127, so even
    // velocity 10 comes out at full value.
    s.unit->process({noteOn(60, 10)}, out, nullptr, 0, nullptr);
    EXPECT_EQ(out.at(0).value, 1.0f);
}

TEST(MidiUnits, VelocityScalerPassesEverythingWithoutACurve)
{
    MIDIVelocityScaler unit("1|64");
    EngineEventList out;
    const EngineEvent on = noteOn(60, 10);
    // This unit never received a block. Velocity 10 lies below the floor of 64, so a unit with a
    // curve would have changed the event.
    EXPECT_EQ(unit.process({on}, out, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::memcmp(&out[0], &on, sizeof on), 0);
}

TEST(MidiUnits, ALaterBlockReplacesTheCurveInPlaceUnlessItHoldsNoCurve)
{
    ScalerOnProvider s("1|0");
    std::vector<uint8_t> storage(kCustomDataSize, 0);
    auto* incoming = reinterpret_cast<CustomData*>(storage.data());
    incoming->type = MIDIVelocityScaler::kCurveType;
    incoming->flags = CDClaimed | CDFilled; // a curve from a saved state
    auto* curve = reinterpret_cast<double*>(incoming->payload());
    // A flat 0.5 is easy to tell from the default, which has about 0.787 at velocity 100.
    for (int v = 0; v < 128; ++v)
        curve[v] = 0.5;
    CustomDataKey key = s.key;
    key.block = incoming;
    // Called directly instead of through the provider, so whatever changes in the held block was
    // written by the unit.
    s.unit->onCustomData(key, 1, 0);
    EXPECT_EQ(s.unit->curveBlock, s.block) << "the first block stays the one held";
    EXPECT_EQ(s.curve()[100], 0.5);
    EngineEventList out;
    s.unit->process({noteOn(60, 100)}, out, nullptr, 0, nullptr);
    EXPECT_EQ(out.at(0).value, 0.5f);

    // Without flag bit 1 the held block is reset to the default on every notification.
    incoming->flags = CDClaimed;
    s.unit->onCustomData(key, 2, 0);
    // The incoming payload still holds 0.5 everywhere, so reading 100 / 127 shows that it was not
    // copied this time.
    EXPECT_EQ(s.curve()[100], 100.0 / 127.0);
}
