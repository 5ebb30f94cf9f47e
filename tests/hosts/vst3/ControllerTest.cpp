// The controller against the fake engine: the parameter list built from the
// engine's descriptors, titles and units, MIDI mapping and note expressions.
#include "Vst3Fixture.h"

#include <TVK/ParameterInfo.h>

#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstnoteexpression.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

// Loads ten descriptors into the fake engine, makes module instances under chosen host names and
// questions the controller through its VST3 interfaces. The parameter list is empty until the
// instance is connected, and the host name decides whether name prefixes become part of the titles
// or a tree of units. Parameters are looked up by id through info(), since the order in the list
// differs from the ids. Later tests lean on the names, kinds and ranges set here, so changing a
// row changes their expected values.
class vst3_controller : public Vst3Test {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the loop below writes to the fake that belongs to
        // the base.
        Vst3Test::SetUp();
        // Descriptors 0 to 9, one of every kind the list knows.
        struct Row {
            const char* name;
            uint32_t type;
            float min, max, def;
        };
        // Type 0 ends up without steps, 1 with whole steps across its range, 2 as a switch and 3
        // as a list. The prefixes "Mod ", "L03 " and "L04 " feed the title and unit test, and
        // "Tune" has none to fold.
        const Row rows[10] = {
            {"Mod Level", 0, 0.0f, 1.0f, 0.25f},     {"L03 Volume", 0, 0.0f, 1.0f, 0.5f},
            {"Main Transpose", 1, -24.0f, 24.0f, 0.0f}, {"Car Wave", 3, 0.0f, 1.0f, 0.0f},
            {"Chorus On", 2, 0.0f, 1.0f, 1.0f},     {"Mod Feedback", 0, 0.0f, 7.0f, 3.0f},
            {"L04 Decay", 0, 0.0f, 1.0f, 0.0f},     {"Arp Rate", 1, 0.0f, 15.0f, 4.0f},
            {"Tune", 0, 0.0f, 1.0f, 0.5f},          {"L03 Pitch", 0, 0.0f, 1.0f, 0.5f},
        };
        for (int i = 0; i < 10; ++i) {
            ::ParameterInfo descriptor(rows[i].name, rows[i].type, 0x03, 0, rows[i].min, rows[i].max, rows[i].def);
            // Each of the four names ends with a bar, the last one too, and the list must still
            // come out with four entries, that is a step count of 3.
            if (i == 3)
                descriptor.setValueList("Sine|Half-Sine|Absolute|Quarter|");
            descriptor.index = static_cast<uint16_t>(i);
            fake->setParameter(i, &descriptor);
        }
    }

    // Searches the list because index and id differ: id 9000 stands at index 0 and id 0 at index
    // 1. An unknown id records a failure, and the entry read last is returned so that the test can
    // go on.
    Vst::ParameterInfo info(Instance& instance, ParamID id)
    {
        Vst::ParameterInfo out{};
        const int32 count = instance.controller->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            instance.controller->getParameterInfo(i, out);
            if (out.id == id)
                return out;
        }
        ADD_FAILURE() << "no parameter " << id;
        return out;
    }
};

TEST_F(vst3_controller, ListIsBuiltOnceTheHandleArrivesInHostOrder)
{
    // Made this way the instance is not connected yet, which lets the test see the list empty
    // before connect() and full after it.
    Instance& instance = makeInstance("Test Host", false, 0.0);
    EXPECT_EQ(instance.controller->getParameterCount(), 0);
    instance.connect();
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"restart 20"}));
    // One bypass, the ten descriptors, and 130 for each of 16 channels: 2048 controllers plus 32
    // for aftertouch and pitch bend, 2091 in all.
    ASSERT_EQ(instance.controller->getParameterCount(), 1 + 10 + 2080);

    std::vector<ParamID> expected = {9000};
    for (ParamID i = 0; i < 10; ++i)
        expected.push_back(i);
    // The 32 ids from 12048 come before the 2048 from 10000, so the list is not sorted by id; the
    // comparison below fixes this order.
    for (ParamID i = 12048; i < 12080; ++i)
        expected.push_back(i);
    for (ParamID i = 10000; i < 12048; ++i)
        expected.push_back(i);
    std::vector<ParamID> ids;
    for (int32 i = 0; i < 2091; ++i) {
        Vst::ParameterInfo p{};
        ASSERT_EQ(instance.controller->getParameterInfo(i, p), kResultOk);
        ids.push_back(p.id);
    }
    EXPECT_EQ(ids, expected);

    const Vst::ParameterInfo bypass = info(instance, 9000);
    EXPECT_EQ(narrow(bypass.title), "Bypass");
    EXPECT_EQ(bypass.flags, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass);
    EXPECT_EQ(narrow(info(instance, 10000).title), "Ch00 - CC000");
    // Controller ids are 10000 + 128 * channel + number: for channel 15 and number 127 that is
    // 10000 + 1920 + 127 = 12047.
    EXPECT_EQ(narrow(info(instance, 12047).title), "Ch15 - CC127");
    EXPECT_EQ(narrow(info(instance, 12079).title), "Ch15 - PitchBend");
    EXPECT_EQ(info(instance, 12050).flags, 0);
    EXPECT_EQ(info(instance, 12050).stepCount, 1);
}

TEST_F(vst3_controller, TitlesFoldPrefixesOrMakeUnits)
{
    Instance& flat = makeInstance("Test Host");
    // With this host the prefix is spelled out inside the title and all parameters stay in the
    // root unit, the single one counted below.
    EXPECT_EQ(narrow(info(flat, 0).title), "Modulator : Level");
    EXPECT_EQ(narrow(info(flat, 1).title), "Drum Layers : Bass : Volume");
    EXPECT_EQ(narrow(info(flat, 8).title), "Tune");
    EXPECT_EQ(info(flat, 0).unitId, kRootUnitId);
    auto* units = flat.controllerAs<IUnitInfo>();
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->getUnitCount(), 1);

    Instance& withUnits = makeInstance("Tessiv Tovrane");
    EXPECT_EQ(narrow(info(withUnits, 0).title), "Level");
    units = withUnits.controllerAs<IUnitInfo>();
    ASSERT_NE(units, nullptr);
    // Keyed by id, because units refer to their parents by id and not by index. An id that is
    // missing would give an empty name and fail the comparison.
    std::map<int32, UnitInfo> byId;
    const int32 count = units->getUnitCount();
    for (int32 i = 0; i < count; ++i) {
        UnitInfo u{};
        ASSERT_EQ(units->getUnitInfo(i, u), kResultOk);
        byId[u.id] = u;
    }
    UnitInfo none{};
    // An index equal to the count is the first one past the end and must be refused.
    EXPECT_EQ(units->getUnitInfo(count, none), kResultFalse);
    EXPECT_EQ(narrow(byId[0].name), "Root Unit");
    const UnitInfo& mod = byId[info(withUnits, 0).unitId];
    EXPECT_EQ(narrow(mod.name), "Modulator");
    EXPECT_EQ(mod.parentUnitId, 0);
    // Parameters 0 and 5 share the prefix "Mod ", so they must share one unit instead of each
    // making its own.
    EXPECT_EQ(info(withUnits, 5).unitId, mod.id);
    // "L03 " makes Drum Layers (blank) > (blank) Bass; "L04 " its own chain.
    const UnitInfo& bass = byId[info(withUnits, 1).unitId];
    EXPECT_EQ(narrow(bass.name), " Bass");
    EXPECT_EQ(narrow(byId[bass.parentUnitId].name), "Drum Layers ");
    EXPECT_EQ(info(withUnits, 9).unitId, bass.id);
    const UnitInfo& decay = byId[info(withUnits, 6).unitId];
    EXPECT_EQ(narrow(decay.name), " Snare");
    EXPECT_NE(decay.parentUnitId, bass.parentUnitId);
    EXPECT_EQ(narrow(info(withUnits, 1).title), "Volume");
}

TEST_F(vst3_controller, ParameterKindsFollowTheDescriptors)
{
    Instance& instance = makeInstance();
    auto* controller = instance.controller;
    const Vst::ParameterInfo list = info(instance, 3);
    // Four names need three steps, and the normalized value 1.0 therefore falls on the last name,
    // "Quarter".
    EXPECT_EQ(list.stepCount, 3);
    EXPECT_EQ(list.flags, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsList);
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(3, 1.0, text), kResultOk);
    EXPECT_EQ(narrow(text), "Quarter");
    const Vst::ParameterInfo range = info(instance, 2);
    // From -24 to 24 there are 48 steps, and the middle is -24 + 0.5 * 48 = 0.
    EXPECT_EQ(range.stepCount, 48);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(2, 0.5), 0.0);
    EXPECT_EQ(info(instance, 4).stepCount, 1);
    EXPECT_EQ(info(instance, 4).defaultNormalizedValue, 1.0);
    EXPECT_EQ(info(instance, 0).stepCount, 0);
    EXPECT_DOUBLE_EQ(info(instance, 0).defaultNormalizedValue, 0.25);

    // Engine values are read from the engine; the module's own ids from their objects.
    ASSERT_EQ(controller->setParamNormalized(9000, 1.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(9000), 1.0);
    // Cleared just before the read, so the line looked for proves that this call asked the engine
    // instead of using a stored value.
    fake->clearLog();
    controller->getParamNormalized(5);
    EXPECT_TRUE(hasLine(*fake, "16 index=5"));
}

TEST_F(vst3_controller, MidiMappingAndNoteExpressions)
{
    Instance& instance = makeInstance();
    auto* mapping = instance.controllerAs<IMidiMapping>();
    ASSERT_NE(mapping, nullptr);
    struct Map {
        int16 channel;
        CtrlNumber number;
        tresult result;
        ParamID id;
    };
    // Channel 3 with 128 gives 12048 + 3 = 12051. Pitch bend, 129, starts after the 16 aftertouch
    // ids, so channel 0 gets 12064. Number 130 has no parameter and is refused.
    for (const Map& m : {Map{15, 127, kResultTrue, 12047}, Map{3, 128, kResultTrue, 12051},
                         Map{0, 129, kResultTrue, 12064}, Map{0, 130, kResultFalse, 0}}) {
        SCOPED_TRACE(m.number);
        ParamID id = 0;
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, m.channel, m.number, id), m.result);
        if (m.result == kResultTrue) {
            EXPECT_EQ(id, m.id);
        }
    }

    auto* notes = instance.controllerAs<INoteExpressionController>();
    ASSERT_NE(notes, nullptr);
    // The second argument is the channel: expressions are offered on channel 0 and not on channel
    // 1.
    EXPECT_EQ(notes->getNoteExpressionCount(0, 0), 8);
    EXPECT_EQ(notes->getNoteExpressionCount(0, 1), 0);
    struct Text {
        NoteExpressionTypeID type;
        double value;
        const char* text;
    };
    // Pan 0.75 is halfway from the centre to the right, so 50.00. Tuning 0.3 is 240 * (0.3 - 0.5)
    // = -48 semitones.
    for (const Text& t : {Text{kPanTypeID, 0.75, "50.00"}, Text{kTuningTypeID, 0.3, "-48.00"},
                          Text{kVolumeTypeID, 1.0, "100.00"}}) {
        String128 s{};
        ASSERT_EQ(notes->getNoteExpressionStringByValue(0, 0, t.type, t.value, s), kResultOk);
        EXPECT_EQ(narrow(s), t.text);
        // Starts outside the range from 0 to 1, so a call that reports success without writing a
        // value fails the comparison.
        NoteExpressionValue back = -1.0;
        ASSERT_EQ(notes->getNoteExpressionValueByString(0, 0, t.type, s, back), kResultOk);
        EXPECT_NEAR(back, t.value, 1e-6);
    }
    NoteExpressionTypeInfo tuning{};
    ASSERT_EQ(notes->getNoteExpressionInfo(0, 0, 2, tuning), kResultOk);
    EXPECT_EQ(narrow(tuning.title), "Tuning");
    // The lower limit 0.3 is the same -48 semitones as in the text check above.
    EXPECT_DOUBLE_EQ(tuning.valueDesc.minimum, 0.3);
    EXPECT_EQ(tuning.flags, NoteExpressionTypeInfo::kIsBipolar);
    NoteExpressionTypeInfo pressure{};
    ASSERT_EQ(notes->getNoteExpressionInfo(0, 0, 6, pressure), kResultOk);
    EXPECT_EQ(pressure.typeId, 100000u);
    EXPECT_EQ(notes->getNoteExpressionInfo(1, 0, 0, pressure), kResultFalse);

    auto* programs = instance.controllerAs<IUnitInfo>();
    ProgramListInfo list{};
    EXPECT_EQ(programs->getProgramListCount(), 16);
    // The valid lists are 0 to 15; 16 and -1 are the nearest wrong values on either side.
    EXPECT_EQ(programs->getProgramListInfo(16, list), kResultFalse);
    EXPECT_EQ(programs->getProgramListInfo(-1, list), kResultFalse);
    String128 name{};
    // Program 200 is answered too, so the name follows the index and is not limited to 128
    // programs, while a list past the end is refused.
    ASSERT_EQ(programs->getProgramName(3, 200, name), kResultOk);
    EXPECT_EQ(narrow(name), "Program 200");
    EXPECT_EQ(programs->getProgramName(16, 0, name), kResultFalse);
}

} // namespace
} // namespace vst3host
