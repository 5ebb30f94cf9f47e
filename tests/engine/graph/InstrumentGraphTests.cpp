// The instrument graph against a recording instrument plug-in loaded from a
// folder: instrument messages on the wire, calls by identifier, the sample
// instrument branch, start values across reloads, statistics and value capture.
#include "InstrumentGraph.h"

#include "BankManager.h"
#include "Factory.h"
#include "GraphFixture.h"
#include "KeyboardStats.h"
#include "NoteTuningSource.h"
#include "PluginDLLCache.h"
#include "RecordingInstrument.h"
#include "SFZInstrument.h"
#include "SourceManager.h"

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

using namespace tessiv::Vexa;
using tessiv::test::ProgramBuilder;
using tessiv::test::RecordingDump;

namespace {

// A controller map from a brace list.
ControllerValueMap valueMap(std::initializer_list<std::pair<const uint16_t, float>> entries)
{
    ControllerValueMap m;
    m.insert(entries.begin(), entries.end());
    return m;
}

// A std::string rather than a bare constant, so the cases can build element names and call texts
// from it with +.
const std::string kId = tessiv::test::kRecordingInstrumentId;

// Only the address of this object matters: the notification case looks for it in a record and in
// the plug-in. The constants returned are just enough to make the class concrete.
struct FixedTuning : QSB::NoteTuningSource {
    double noteFrequency(uint32_t) override { return 440.0; }
    double retuningCents(uint32_t) override { return 0.0; }
    bool shouldFilterNote(uint32_t) override { return false; }
};

// The decoded 36-byte record.
struct Message {
    // size is the length the plug-in noted for the record and is not part of it. The other fields
    // add up to 4 + 4 + 4 + 8 + 8 + 8 = 36 bytes, but the compiler pads this struct differently,
    // so a record cannot be copied over it in one piece.
    int32_t size, tag, zero, type;
    int64_t a, b;
    double value;
};

// Holds everything a slot would own around a graph: settings, parameter values and descriptions,
// the keyboard block, program state and source references. These live for the whole case while
// build() replaces the graph, so two builds in one case act as a reload in the same slot.
class InstrumentGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const std::string folder = tessiv::test::testDir() + "/Plugins";
        fs::create_directories(folder);
        // copy_file without an overwrite option throws when the target exists, so testDir() has to
        // give a folder without an earlier copy. The library is in place before the factory hears
        // of the folder.
        fs::copy_file(RECORDING_PLUGIN_LIBRARY, folder + "/recording.so");
        Factory::instance().addPluginFolder(folder);

        settings.setSampleRate(44100.0);
        settings.setMaxBlockSize(256);
        // Every index gets its own value, and multiples of 0.25 are exact in float, so a setting
        // read from the wrong index shows up in an exact comparison. Index 48 holds 12.0, for
        // example.
        for (int i = 0; i < 256; ++i)
            slotSettings[i] = 0.25f * static_cast<float>(i);
        // The context stores plain pointers into fixture members, so the graph must be gone before
        // those members are.
        context.keyboardInfo = keyboardBlock.data();
        context.customDataProvider = &provider;
        context.settings = slotSettings;
    }
    void TearDown() override
    {
        // The graph goes first, while the factory, the library cache and the bank manager still
        // exist: its elements include objects whose code lives in the loaded library.
        graph.reset();
        // The sources the graphs took stay referenced by the holder, as a slot's do:
        // give them back, since the cache outlives the case.
        SourceManager::instance()->removeRefs(refs.names);
        Factory::destroy();
        tessiv::PluginDLLCache::destroy();
        BankManager::destroy();
    }

    // Makes a fresh graph and loads the program into it, returning what setProgramData returns.
    // values, infos, state and refs are not reset here, and the reload case depends on that: the
    // new graph finds the names and values the previous one left.
    bool build(const ProgramInternal& program, int32_t bankId = 1000)
    {
        state.program.program = program;
        state.program.bankId = bankId;
        // 2048 is the length of both vectors. The graph writes straight into them, which is how
        // the cases read its results, so they must not be resized while a graph exists.
        graph = std::make_unique<InstrumentGraph>(context, SlotParameterRef{2048, values.data(), infos.data()}, 0);
        errorText.clear();
        return graph->setProgramData(state, &settings, state, refs, errorText);
    }
    // Gives null both for an id without an element and for an element that is another kind of
    // processor. messages() uses the result unchecked, so it needs an id that holds a recording
    // plug-in.
    InstrumentPlugin* recorder(int32_t id = 0)
    {
        auto it = graph->elements.find(id);
        return it == graph->elements.end() ? nullptr : dynamic_cast<InstrumentPlugin*>(it->second->processor);
    }
    // Asks the plug-in for its recording through callOp25 and decodes the records. Reading does
    // not empty the recording: the list grows over a case, 32 records after a load and 33 after
    // one more notification. The whole dump is also kept in lastDump for the fields that are not
    // messages.
    std::vector<Message> messages(int32_t id = 0)
    {
        auto dump = std::make_unique<RecordingDump>();
        // Zeroed first, so a call that fills nothing reads as zero messages.
        std::memset(dump.get(), 0, sizeof *dump);
        recorder(id)->callOp25(dump.get(), 0);
        lastDump = *dump;
        std::vector<Message> out;
        // messageCount may run past what the dump can store, so the loop stops at the array's
        // capacity.
        for (int i = 0; i < std::min(dump->messageCount, RecordingDump::kMaxMessages); ++i) {
            Message m{};
            m.size = dump->sizes[i];
            const uint8_t* r = dump->messages[i];
            // The record is packed: the 64-bit fields sit at offsets 12, 20 and 28, which are not
            // multiples of 8. memcpy reads them without needing alignment.
            std::memcpy(&m.tag, r, 4);
            std::memcpy(&m.zero, r + 4, 4);
            std::memcpy(&m.type, r + 8, 4);
            std::memcpy(&m.a, r + 12, 8);
            std::memcpy(&m.b, r + 20, 8);
            std::memcpy(&m.value, r + 28, 8);
            out.push_back(m);
        }
        return out;
    }
    // The smallest graph with a recorder: the plug-in as element 0, wired in stereo to the output
    // as element 1. It comes back by value, so a case can add parameters before building.
    static ProgramBuilder instrumentProgram()
    {
        ProgramBuilder b;
        b.element(0, "*" + kId).element(1, "*Output").stereo(0, 1);
        return b;
    }
    // Writes an instrument of exactly one region. Its sample is the generated sine, so no audio
    // file has to exist beside it.
    std::string makeFile(const std::string& name)
    {
        const std::string path = tessiv::test::testDir() + "/" + name;
        tessiv::test::writeWholeFile(path, "<region> sample=*sine\n");
        return path;
    }

    // Catches the log for the whole case. A block that wants to count only its own lines declares
    // another capture under the same name.
    tessiv::test::LogCapture log;
    EngineSettings settings;
    CustomDataProvider provider;
    // Starts as zeros and is shared with the graph by pointer; the statistics case reads key
    // counts from it at raw offsets.
    std::vector<uint8_t> keyboardBlock = std::vector<uint8_t>(keyboard::kBlockSize, 0);
    float slotSettings[256] = {};
    std::vector<float> values = std::vector<float>(2048, 0.0f);
    std::vector<ParameterInfo> infos = std::vector<ParameterInfo>(2048);
    SlotContext context;
    // Survives build(), carrying kept, restored and default values from one load to the next.
    SlotProgramState state;
    // Collects the sources the graphs took. TearDown hands the names back to the source manager.
    SourceRefList refs;
    std::string errorText;
    // Declared after the members it points into, so it would be destroyed before them even without
    // the explicit reset in TearDown.
    std::unique_ptr<InstrumentGraph> graph;
    // As old as the last messages() call: call that again before reading a counter here.
    RecordingDump lastDump{};
};

} // namespace

// A load alone sends slot settings 48 to 79, in order, as types 0x10000 to 0x1001F. For i = 5 the
// record has type 0x10005 and value 0.25 * 53 = 13.25.
TEST_F(InstrumentGraphTest, LoadSendsTheThirtyTwoProgramSettings)
{
    ASSERT_TRUE(build(instrumentProgram().program)) << errorText;
    ASSERT_NE(recorder(), nullptr);
    // The keyboard block reaches the plug-in during the load too, without a separate
    // setKeyboardInfo call.
    EXPECT_EQ(recorder()->keyInfoTarget, keyboardBlock.data());

    const auto got = messages();
    ASSERT_EQ(got.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].size, 36);
        EXPECT_EQ(got[i].tag, 2123);
        EXPECT_EQ(got[i].zero, 0);
        EXPECT_EQ(got[i].type, 0x10000 + i);
        EXPECT_EQ(got[i].a, 0);
        EXPECT_EQ(got[i].b, 0);
        EXPECT_EQ(got[i].value, static_cast<double>(slotSettings[48 + i]));
    }
}

// Each row calls one setter and names the record it must produce. Floating-point arguments travel
// in value, integers and flags in a, and the tuning source's address in b; the fields not used
// stay zero.
TEST_F(InstrumentGraphTest, NotificationsReachThePluginAsTypedRecords)
{
    ASSERT_TRUE(build(instrumentProgram().program));
    FixedTuning tuning;
    struct Case {
        // std::function rather than a function pointer, because the tuning row captures a local.
        std::function<void(InstrumentGraph&)> send;
        int32_t type;
        int64_t a;
        int64_t b;
        double value;
    };
    // setPoly's 0xFFFFFFF0 must arrive as 4294967280, widened without a sign, while setMidiMode's
    // -3 keeps its sign. The two setting rows use the last accepted indices: 0x10000 + 31 =
    // 0x1001F and 0x20000 + 63 = 0x2003F.
    const Case cases[] = {
        {[](InstrumentGraph& g) { g.setPbRange(2.5); }, 1, 0, 0, 2.5},
        {[](InstrumentGraph& g) { g.setTuning(-12.0); }, 2, 0, 0, -12.0},
        {[](InstrumentGraph& g) { g.setPoly(0xFFFFFFF0u); }, 3, 0xFFFFFFF0ll, 0, 0.0},
        {[](InstrumentGraph& g) { g.setVelTrack(0.75); }, 4, 0, 0, 0.75},
        {[](InstrumentGraph& g) { g.setMonoRegate(true); }, 6, 1, 0, 0.0},
        {[](InstrumentGraph& g) { g.setMidiMode(-3); }, 7, -3, 0, 0.0},
        {[](InstrumentGraph& g) { g.setMonoRevel(false); }, 9, 0, 0, 0.0},
        {[&](InstrumentGraph& g) { g.setTuningSource(&tuning); }, 10, 0,
         static_cast<int64_t>(reinterpret_cast<intptr_t>(static_cast<QSB::NoteTuningSource*>(&tuning))), 0.0},
        {[](InstrumentGraph& g) { g.setFixedRoot(200); }, 11, 200, 0, 0.0},
        {[](InstrumentGraph& g) { g.setProgramSetting(31, 9.5); }, 0x1001F, 0, 0, 9.5},
        {[](InstrumentGraph& g) { g.setExtraProgramSetting(63, -1.0); }, 0x2003F, 0, 0, -1.0},
    };
    // The load has already left records, so the count starts from there.
    size_t expected = messages().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        c.send(*graph);
        const auto got = messages();
        // One call gives exactly one record. This has to be an ASSERT, because got.back() would
        // otherwise be an older record and the checks below would mislead.
        ASSERT_EQ(got.size(), ++expected);
        const Message& m = got.back();
        EXPECT_EQ(m.size, 36);
        EXPECT_EQ(m.tag, 2123);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.a, c.a);
        EXPECT_EQ(m.b, c.b);
        EXPECT_EQ(m.value, c.value);
    }
    EXPECT_EQ(recorder()->tuningSource.load(), &tuning);

    // Nothing for a null tuning source or an index beyond the settings.
    graph->setTuningSource(nullptr);
    // 32 and 64 are the first indices refused; 31 and 63 were accepted in the table above.
    graph->setProgramSetting(32, 1.0);
    graph->setExtraProgramSetting(64, 1.0);
    EXPECT_EQ(messages().size(), expected);

    std::vector<uint8_t> other(keyboard::kBlockSize);
    graph->setKeyboardInfo(other.data());
    EXPECT_EQ(recorder()->keyInfoTarget, other.data());
}

// The text is an identifier, a '|' and a number. The result is 1 exactly in the rows where the
// plug-in was called, including the one whose number cannot be read and arrives as 0.
TEST_F(InstrumentGraphTest, PluginCallsByIdentifier)
{
    ASSERT_TRUE(build(instrumentProgram().program));
    int payload = 0;
    // The call gets the address of this pointer, yet the plug-in reports &payload: one level of
    // indirection is taken off on the way.
    void* data = &payload;
    struct Case {
        std::string text;
        int result;
        int number; // what the plug-in received; -1: no call
    };
    const Case cases[] = {
        {kId + "|3", 1, 3},
        {kId + ".more|7", 1, 7}, // only as many characters as the identifier has are compared
        {kId + "|x", 1, 0},      // unreadable number
        {kId, 0, -1},            // no '|'
        {"test.recording|3", 0, -1},
        {"other|3", 0, -1},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graph->callPluginOp26ById(c.text.c_str(), &data), c.result);
        // Called only to refresh lastDump; the decoded list is not needed.
        messages();
        if (c.number >= 0) {
            ++calls;
            EXPECT_EQ(lastDump.lastOp26Number, c.number);
            EXPECT_EQ(lastDump.lastOp26Data, &payload);
        }
        // Checked for refused texts as well, so a call that returned 0 but still reached the
        // plug-in would fail here.
        EXPECT_EQ(lastDump.op26Count, calls);
    }
    EXPECT_EQ(graph->callPluginOp26ById(nullptr, &data), 0);
    EXPECT_EQ(graph->callPluginOp25ById("other|1", &data), 0);
}

// Element 0 becomes the sample instrument, element 1 is turned down because the graph has one
// already, and element 2 misses the branch because its extension is in upper case.
TEST_F(InstrumentGraphTest, OneSampleInstrumentPerGraphAndOnlyLowerCaseSfz)
{
    const std::string first = makeFile("a.sfz");
    const std::string second = makeFile("b.sfz");
    const std::string upper = makeFile("C.SFZ");
    ProgramBuilder b;
    b.element(0, first).element(1, second).element(2, upper).element(3, "*Output").stereo(0, 3);
    // A define of the program's own, to show further down that it is joined with those the graph
    // adds, not replaced by them.
    b.program.elements[0].defines["$OWN"] = "kept";
    // Turning down two elements does not fail the load, so the result alone says nothing about
    // them.
    ASSERT_TRUE(build(b.program)) << errorText;

    ASSERT_TRUE(graph->hasInstrument());
    ASSERT_NE(graph->instrument()->loadedFile(), nullptr);
    EXPECT_EQ(graph->instrument()->loadedFile()->path, first);
    EXPECT_EQ(graph->instrument()->currentFile().regions, 1u);
    EXPECT_EQ(graph->elements.count(0), 1u);
    EXPECT_EQ(graph->elements.count(1), 0u);
    EXPECT_EQ(graph->elements.count(2), 0u); // went to the generic path, which plays no files
    EXPECT_EQ(graph->elements.at(0)->inputs, 2);
    EXPECT_EQ(graph->elements.at(0)->outputs, 2);
    // The message reaches the caller's error text and the log, and the log has it once.
    EXPECT_NE(errorText.find("two SFZInstrument in the same graph is currently unsupported"), std::string::npos);
    EXPECT_EQ(log.count("two SFZInstrument in the same graph is currently unsupported"), 1);

    const auto& defines = graph->instrument()->loadedFile()->defines;
    EXPECT_EQ(defines.at("$OWN"), "kept");
    EXPECT_EQ(defines.at("$TKEYON"), "hdcc151");
    // Compares pointers: with a sample instrument present, the graph hands out the instrument's
    // own statistics object.
    EXPECT_EQ(graph->getStatistics(), graph->instrument()->getStatistics());

    // An upper-case extension alone gives no instrument.
    ProgramBuilder only;
    only.element(0, upper).element(1, "*Output");
    ASSERT_TRUE(build(only.program));
    EXPECT_FALSE(graph->hasInstrument());
}

// Separates what fails a load from what is only reported. An empty program and a program without
// an output return false; a missing file or an empty element name leaves a graph that loads, with
// the reason in errorText.
TEST_F(InstrumentGraphTest, BuildFailuresAreReported)
{
    EXPECT_FALSE(build(ProgramInternal(), 1234));
    EXPECT_EQ(errorText, "InstrumentGraph::setProgramData EMPTY GRAPH! 1234");

    const std::string missing = tessiv::test::testDir() + "/missing.sfz";
    ProgramBuilder b;
    b.element(0, missing).element(1, "").element(2, "*Output");
    EXPECT_TRUE(build(b.program));
    EXPECT_FALSE(graph->hasInstrument());
    EXPECT_NE(errorText.find("Instrument Graph sfz error: " + missing), std::string::npos);
    EXPECT_NE(errorText.find("empty element in instrument graph?"), std::string::npos);

    ProgramBuilder noOutput;
    // The plug-in itself can be loaded, as other cases show, so the missing output is what makes
    // this build fail.
    noOutput.element(0, "*" + kId);
    EXPECT_FALSE(build(noOutput.program));
}

// Walks through the order of precedence for a start value: restored from a session first, then
// kept from the previous program if the parameter still has the same name, then the program's
// default.
TEST_F(InstrumentGraphTest, StartValuesAcrossReloadsOfOneBank)
{
    // Three parameters: 10 is described with a range of 0 to 63, 11 takes its name from the
    // argument so a reload can rename it, and 12 has a default but no description flag.
    auto program = [](const char* name11) {
        ProgramBuilder b;
        b.element(0, "*Output");
        for (uint16_t n : {10, 11, 12}) {
            ParameterInfo info;
            info.flags = n == 12 ? 0 : ParameterInfo::FlagFromDescription; // 12: not a description
            info.setName(n == 10 ? "Cutoff" : n == 11 ? name11 : "Hidden");
            info.minValue = 0.0f;
            info.maxValue = n == 10 ? 63.0f : 1.0f;
            b.program.paramInfos[n] = info;
        }
        b.program.paramDefaults = {{10, 0.3f}, {11, 0.4f}, {12, 0.6f}};
        return b.program;
    };

    // First load: nothing named yet, the program's values become the start values.
    ASSERT_TRUE(build(program("Reso")));
    EXPECT_FLOAT_EQ(values[10], 0.3f);
    EXPECT_FLOAT_EQ(values[11], 0.4f);
    // The default of 0.6 is not applied, since entry 12 does not count as a description; its name
    // is not taken over either.
    EXPECT_EQ(values[12], 0.0f);
    EXPECT_STREQ(infos[11].name, "Reso");
    const char* hidden = infos[12].name;
    EXPECT_EQ(hidden, nullptr);

    // The user moved both; a same-bank program change keeps them unless the
    // parameter at that index is a different one now.
    state.keptValues = valueMap({{10, 0.9f}, {11, 0.7f}});
    ASSERT_TRUE(build(program("Resonance")));
    EXPECT_FLOAT_EQ(values[10], 0.9f);
    EXPECT_FLOAT_EQ(values[11], 0.4f);
    EXPECT_STREQ(infos[11].name, "Resonance");
    // The description reports the program's default, not the kept 0.9 now in use.
    const float defaultOf10 = infos[10].defaultValue;
    EXPECT_FLOAT_EQ(defaultOf10, 0.3f);

    // Values restored from a session win over everything.
    state.restoredValues = valueMap({{10, 0.1f}, {11, 0.2f}});
    ASSERT_TRUE(build(program("Resonance")));
    EXPECT_FLOAT_EQ(values[10], 0.1f);
    EXPECT_FLOAT_EQ(values[11], 0.2f);
    // The defaults stay on record even while a restored value is in use.
    EXPECT_FLOAT_EQ(state.defaultValues.at(10), 0.3f);
    // ... held to the range each describes; a parameter without one keeps what it read.
    // Each value held is named in a line.
    {
        // Hides the fixture's capture, so the counts below cover only the two builds in this
        // block.
        tessiv::test::LogCapture log;
        // 999 is above 63 and becomes 63, and -5 is below 0 and becomes 0. Parameter 12 has no
        // description and so no range: its 999 stays and no line is logged.
        state.restoredValues = valueMap({{10, 999.0f}, {11, -5.0f}, {12, 999.0f}});
        ASSERT_TRUE(build(program("Resonance")));
        EXPECT_FLOAT_EQ(values[10], 63.0f);
        EXPECT_FLOAT_EQ(values[11], 0.0f);
        EXPECT_FLOAT_EQ(values[12], 999.0f);
        // A NaN compares false with both ends of a range, so neither end can be picked; the
        // parameter falls back to its default of 0.3.
        state.restoredValues = valueMap({{10, std::nanf("")}});
        ASSERT_TRUE(build(program("Resonance")));
        EXPECT_FLOAT_EQ(values[10], 0.3f);
        EXPECT_EQ(log.count("Session value Param 10 999 held to 63"), 1) << log.text();
        EXPECT_EQ(log.count("Session value Param 11 -5 held to 0"), 1) << log.text();
        EXPECT_EQ(log.count("Session value Param 10 nan held to 0.3"), 1) << log.text();
        EXPECT_EQ(log.count("Session value Param 12"), 0) << log.text();
    }

    // A program chosen anew keeps nothing: its values apply under names already
    // shown, also where no unit reports the parameter.
    values[10] = 0.9f;
    state.restoredValues.clear();
    state.keptValues.clear();
    state.defaultValues.clear();
    ASSERT_TRUE(build(program("Resonance")));
    EXPECT_FLOAT_EQ(values[10], 0.3f);
    EXPECT_FLOAT_EQ(values[11], 0.4f);
}

// A program's parameter entry describes what it can say (name, unit, range, start
// value, host visibility); the modulation modes and flags, the unit's own flag bits and
// its part mask stay the unit's, so the parameter stays a modulation destination.
TEST_F(InstrumentGraphTest, ProgramDescriptionsKeepTheUnitsModulationFields)
{
    // Both indices are described by the recording plug-in itself. The program overrides depth and
    // leaves rate alone, so rate shows the plug-in's description untouched.
    const uint16_t depth = tessiv::test::kRecordingDescribed[0], rate = tessiv::test::kRecordingDescribed[1];
    ProgramBuilder b = instrumentProgram();
    // The entry leaves the modulation fields, the part mask and the index unset, so what the
    // checks find there cannot have been set by this test.
    ParameterInfo entry;
    entry.flags = ParameterInfo::FlagFromDescription; // "user" 0: not for hosts
    entry.type = ParameterInfo::TypeInt;
    entry.setName("Depth amount");
    entry.maxValue = 63.0f;
    b.program.paramInfos[depth] = entry;
    b.program.paramDefaults[depth] = 0.0f;
    ParameterInfo own; // a parameter no unit describes keeps the program's description whole
    own.flags = ParameterInfo::FlagFromDescription;
    own.setName("Program only");
    b.program.paramInfos[30] = own;
    ASSERT_TRUE(build(b.program));

    const ParameterInfo& d = infos[depth];
    EXPECT_STREQ(d.name, "Depth amount");
    EXPECT_FLOAT_EQ(d.maxValue, 63.0f);
    const float start = d.defaultValue;
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(values[depth], 0.0f);
    const uint32_t type = d.type;
    EXPECT_EQ(type, uint32_t(ParameterInfo::TypeInt));
    const uint8_t flags = d.flags, modes = d.auxByte;
    const uint16_t modulation = d.auxWord, parts = d.auxIndex, number = d.index;
    // 0x41 is 0x40 and 0x01 together: the flag byte is merged from both sides, not copied from
    // either.
    EXPECT_EQ(flags, 0x41) << "host visibility from the program, bit 6 from the unit";
    EXPECT_EQ(modes, 0x05);
    EXPECT_EQ(modulation, 0x0102);
    EXPECT_EQ(parts, 3);
    // The index is the parameter's own number, though the program's entry did not set it.
    EXPECT_EQ(number, depth);

    const ParameterInfo& r = infos[rate];
    EXPECT_STREQ(r.name, "Rate");
    const uint16_t rateModulation = r.auxWord;
    EXPECT_EQ(rateModulation, 0x0004);

    const ParameterInfo& o = infos[30];
    EXPECT_STREQ(o.name, "Program only");
    const uint16_t ownModulation = o.auxWord, ownNumber = o.index;
    EXPECT_EQ(ownModulation, 0);
    // Nothing fills in the number of a parameter known to the program alone, so it stays 0xFFFF.
    EXPECT_EQ(ownNumber, 0xFFFF);
}

// First a graph without a statistics element, which still gives a statistics object, all zeros;
// then one whose KeyboardStats element sits between input and output and counts the notes passing
// through.
TEST_F(InstrumentGraphTest, KeyboardStatisticsAreTheGraphsVoices)
{
    ProgramBuilder plain;
    plain.element(0, "*Output");
    ASSERT_TRUE(build(plain.program));
    for (int64_t figure : graph->getStatistics()->figures)
        EXPECT_EQ(figure, 0);

    ProgramBuilder b;
    b.element(0, "*Input", 0, 2).element(1, "*KeyboardStats").element(2, "*Output");
    b.link(0, 1, "m0", "m0").link(1, 2, "m0", "m0");
    ASSERT_TRUE(build(b.program));
    ASSERT_NE(graph->keyboardStats(), nullptr);
    // The graph is resumed before its first process call.
    graph->resume();

    auto note = [](int32_t type, int32_t key) {
        EngineEvent e;
        e.type = type;
        e.number = key;
        e.value = 1.0f;
        return e;
    };
    EngineEventList out;
    // No audio is passed, only events. Both notes are counted, and both also come out at the other
    // end.
    graph->process({note(EngineEvent::NoteOn, 60), note(EngineEvent::NoteOn, 64)}, out, nullptr, 0, nullptr);
    EXPECT_EQ(graph->getStatistics()->figures[0], 2);
    EXPECT_EQ(out.size(), 2u);
    int32_t count60;
    // Key counts are 32-bit integers in a byte block, so key 60 lies 240 bytes after the start of
    // the counts; memcpy avoids reading through a cast pointer.
    std::memcpy(&count60, keyboardBlock.data() + keyboard::kKeyCounts + 4 * 60, 4);
    EXPECT_EQ(count60, 1);

    out.clear();
    // Controller 123 is MIDI's All Notes Off, so both voices end without a note-off event for
    // either key.
    graph->process({note(EngineEvent::Controller, 123)}, out, nullptr, 0, nullptr);
    EXPECT_EQ(graph->getStatistics()->figures[0], 0);
    std::memcpy(&count60, keyboardBlock.data() + keyboard::kKeyCounts + 4 * 60, 4);
    // A key released this way reads -1, not the 0 the block started with.
    EXPECT_EQ(count60, -1);
}

// Controllers land in the shared value table under their own number, and pitch bend lands at index
// 128. Both values are exact in float, so they are compared exactly.
TEST_F(InstrumentGraphTest, ControllerValuesAreCapturedAroundProcessing)
{
    ProgramBuilder b;
    b.element(0, "*Input", 0, 2).element(1, "*Output").link(0, 1, "m0", "m0");
    ASSERT_TRUE(build(b.program));
    EngineEvent cc;
    cc.type = EngineEvent::Controller;
    cc.number = 7;
    cc.value = 0.25f;
    EngineEvent bend;
    bend.type = EngineEvent::PitchBend;
    bend.value = -0.5f;
    EngineEvent far = cc;
    // The table has 2048 entries, so storing this one would write outside the vector.
    far.number = 5000; // beyond the table: ignored
    EngineEventList out;
    graph->process({cc, bend, far}, out, nullptr, 0, nullptr);
    EXPECT_EQ(values[7], 0.25f);
    EXPECT_EQ(values[128], -0.5f);
}
