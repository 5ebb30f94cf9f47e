// Effect slots driven as the engine drives them: loaded from a product's effect
// entry or a session element, run on an auxiliary bus pair, saved and recalled.
// The test effects (tests/fixtures/plugins/GainPlugin.cpp) multiply by parameter 0
// and report their instance counts and suspends through the log.
#include "ESlotDetails.h"

#include "HostCallbackManager.h"
#include "MixKernels.h"
#include "View.h"

#include <Bank.h>
#include <BankManager.h>
#include <Factory.h>
#include <Preset.h>
#include <Setup.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Dialogs.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tessiv::Vexa::ESlotDetails;

namespace tessiv::test {
namespace {

constexpr int kFrames = 256;
constexpr int32_t kBank = 1010;

class RecordedMessages : public PopupModalDialogManager {
public:
    std::vector<std::pair<std::string, std::string>> shown; // title, text
    bool canOpenPopup(const vktstring& title, const vktstring& text, void*) override
    {
        shown.emplace_back(title, text);
        return false;
    }
    void setRunningPopup(MessageBoxProcess*, const MessageBoxCompletion&) override {}
    void popupFinished() override {}
};

std::string printed(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node.Accept(&printer);
    return printer.CStr();
}

class EffectSlotCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool pluginsAdded = false;
        Vexa::initMixKernels();
        if (!pluginsAdded) {
            Vexa::Factory::instance().addPluginFolder(EFFECTSLOT_PLUGIN_DIR);
            pluginsAdded = true;
        }
        engine.setSampleRate(44100.0);
        engine.setMaxBlockSize(kFrames);
        engine.productId = kBank;
        ESlotDetails::setMessageManager(&boxes);
        record.callback = &EffectSlotCase::recordCallback;
        record.userData = this;
        record.kindMask = HostCallbackManager::KindMessages;
        HostCallbackManager::instance()->add(record, &engine);

        const std::string folder = testDir() + "/bank" + std::to_string(kBank);
        writeWholeFile(folder + "/bank.xml", readWholeFile(fixturePath("effectslot/bank1010.xml")));
        auto* bank = new Vexa::Bank;
        vktstring error;
        ASSERT_TRUE(bank->open(folder + "/bank.xml", error)) << error;
        Vexa::BankManager::instance()->registerBank(bank);
    }
    void TearDown() override
    {
        HostCallbackManager::instance()->remove(record, &engine);
        ESlotDetails::setMessageManager(nullptr);
        ESlotDetails::setSerializeWaitSeconds(5.0);
        Vexa::BankManager::destroy();
    }

    static int32_t recordCallback(uint32_t code, const void* subject, void* detail, int32_t, int32_t, int32_t, float,
                                  void* user)
    {
        if (code == 0x1000)
            static_cast<EffectSlotCase*>(user)->dialogs.emplace_back(static_cast<const char*>(subject),
                                                                     static_cast<const char*>(detail));
        return 0;
    }

    std::unique_ptr<ESlotDetails> makeSlot(uint16_t index = 0)
    {
        auto slot = std::make_unique<ESlotDetails>();
        slot->setIndex(index);
        slot->setEngineSettings(&engine);
        return slot;
    }

    static bool load(ESlotDetails& slot, const std::string& name, int32_t bankId = kBank)
    {
        Vexa::ProgramRequest request;
        request.name = name;
        request.bankId = bankId;
        std::string errorText;
        return slot.setProgram(request, errorText);
    }

    // One block of the given input through the slot, in place.
    static std::vector<float> run(ESlotDetails& slot, float input)
    {
        std::vector<float> left(kFrames, input), right(kFrames, input);
        float* audio[2] = {left.data(), right.data()};
        slot.process(audio, kFrames, nullptr);
        return left;
    }

    static void setParameter(ESlotDetails& slot, int number, float value)
    {
        slot.addEvent(EngineEvent::parameter(number, value));
        run(slot, 0.0f);
    }

    static std::unique_ptr<TiXmlElement> session(ESlotDetails& slot, bool* result = nullptr)
    {
        auto root = std::make_unique<TiXmlElement>("Save");
        const bool ok = slot.serialize(root.get(), 0);
        if (result)
            *result = ok;
        return root;
    }

    static std::unique_ptr<TiXmlElement> parse(const std::string& xml)
    {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        EXPECT_FALSE(document.Error()) << xml;
        const TiXmlElement* root = document.RootElement();
        return std::unique_ptr<TiXmlElement>(root ? static_cast<TiXmlElement*>(root->Clone()) : nullptr);
    }

    // The live count of the test effect's last report.
    int liveInstances() const
    {
        int live = -1;
        for (const std::string& line : log.messages()) {
            const size_t at = line.find(" live:");
            if (line.find("gain ") != std::string::npos && at != std::string::npos)
                std::sscanf(line.c_str() + at, " live:%d", &live);
        }
        return live;
    }

    LogCapture log;
    EngineSettings engine;
    RecordedMessages boxes;
    HostCallbackRecord record;
    std::vector<std::pair<std::string, std::string>> dialogs; // title, text
};

// The engine's part of a block: the instrument's dry signal goes into the main
// outputs and, through send 0 at 1.0, into auxiliary pair 0; the slot processes
// that pair unless bypassed and the result is added into the main outputs.
TEST_F(EffectSlotCase, ProductEntryRunsOnItsAuxiliaryBus)
{
    Vexa::Setup product;
    ASSERT_TRUE(product.open(fixturePath("effectslot/Product.xml")));
    ASSERT_EQ(product.effectSetups.count(0), 1u);
    const Vexa::EffectSetup& entry = product.effectSetups.at(0);

    auto slot = makeSlot(uint16_t(entry.bus));
    ASSERT_TRUE(slot->loadFromSetup(entry, nullptr));
    ASSERT_TRUE(slot->isActive());
    // The entry's value replaces the program's default and counts as the default.
    EXPECT_FLOAT_EQ(slot->parameterValues[0], 0.25f);
    EXPECT_FLOAT_EQ(slot->defaultValues.at(0), 0.25f);

    auto block = [&](float dry) {
        const double send = 1.0;
        std::vector<double> main(kFrames, dry), aux(kFrames, dry * send);
        if (!slot->isBypassed()) {
            std::vector<float> left(aux.begin(), aux.end()), right(aux.begin(), aux.end());
            float* pair[2] = {left.data(), right.data()};
            slot->filterEvents({}, false);
            slot->process(pair, kFrames, nullptr);
            for (int i = 0; i < kFrames; ++i)
                main[i] += left[i];
        }
        return main;
    };
    EXPECT_DOUBLE_EQ(block(0.5f)[kFrames - 1], 0.5 + 0.5 * 0.25);

    const int suspendsBefore = log.count("gain suspended");
    slot->setBypassed(1);
    EXPECT_EQ(log.count("gain suspended"), suspendsBefore + 1);
    EXPECT_DOUBLE_EQ(block(0.5f)[kFrames - 1], 0.5);
    slot->setBypassed(1); // the same mode only stores it
    EXPECT_EQ(log.count("gain suspended"), suspendsBefore + 1);
    slot->setBypassed(2); // another bypass mode suspends again
    EXPECT_EQ(log.count("gain suspended"), suspendsBefore + 2);
    slot->setBypassed(0);
    EXPECT_DOUBLE_EQ(block(0.5f)[kFrames - 1], 0.5 + 0.5 * 0.25);

    // The entry does not ask for the block's MIDI: block events stay out of the slot.
    slot->filterEvents({EngineEvent::parameter(0, 1.0f)}, true);
    EXPECT_DOUBLE_EQ(block(0.5f)[kFrames - 1], 0.5 + 0.5 * 0.25);
    slot->receiveFullMidi = true;
    slot->filterEvents({EngineEvent::parameter(0, 1.0f)}, false);
    EXPECT_DOUBLE_EQ(block(0.5f)[kFrames - 1], 0.5 + 0.5 * 1.0);
}

TEST_F(EffectSlotCase, MissingEntryProgramIsShownOnce)
{
    Vexa::Setup product;
    ASSERT_TRUE(product.open(fixturePath("effectslot/Product.xml")));
    const Vexa::EffectSetup& missing = product.effectSetups.at(1);
    const struct {
        const char* productName;
        std::string text;
    } cases[] = {
        {nullptr, "Could not find effect:Missing bank:1010 there surely exists an update for this product!"},
        {"Effect Tests", "Effect Tests needs to be reinstalled, it is missing some important components"},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        auto slot = makeSlot(1);
        EXPECT_FALSE(slot->loadFromSetup(missing, c.productName));
        EXPECT_FALSE(slot->isActive());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].first, "Castine Engine");
        EXPECT_EQ(boxes.shown[0].second, c.text);
        EXPECT_GE(log.count("E:"), 1);
    }
}

// The table is sized by the highest index the graph or the program gives, rounded
// up to a multiple of 4; descriptors beyond it, and indices that would wrap the
// 16-bit count, are refused one by one.
TEST_F(EffectSlotCase, ParameterTableIsSizedByTheProgram)
{
    const struct {
        const char* program;
        uint16_t count;
        int refused;
    } cases[] = {
        {"Gain", 4, 0},   // the plug-in's 0 and 1
        {"Bounds", 8, 1}, // 0, 1 and 6; the described-only index 8 is refused
        {"Huge", 4, 4},   // 65532 and 65535: each default and each description
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const int before = log.count("ESlotDetails::setProgramInternal Parameter out of bound!");
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, c.program));
        EXPECT_EQ(slot->parameterCount, c.count);
        EXPECT_EQ(log.count("ESlotDetails::setProgramInternal Parameter out of bound!") - before, c.refused);
        EXPECT_NE(slot->parameterInfoAt(uint16_t(c.count - 1)), nullptr);
        EXPECT_EQ(slot->parameterInfoAt(c.count), nullptr);
        EXPECT_EQ(slot->parameterInfoAt(0xFFFF), nullptr);
        EXPECT_EQ(slot->hostParameterInfo(c.count), nullptr);
        EXPECT_EQ(slot->hostParameterValue(0xFFFF), 0.0f);
        // Every index is written and read back inside the table.
        for (uint16_t i = 0; i < slot->parameterCount; ++i)
            setParameter(*slot, i, 0.5f);
    }
    auto bounds = makeSlot();
    ASSERT_TRUE(load(*bounds, "Bounds"));
    EXPECT_FLOAT_EQ(bounds->hostParameterValue(6), 0.125f);
    ASSERT_NE(bounds->hostParameterInfo(6), nullptr);
    EXPECT_STREQ(bounds->hostParameterInfo(6)->name, "Six");
    EXPECT_EQ(bounds->hostParameterInfo(5)->name, nullptr); // not described: no name
}

TEST_F(EffectSlotCase, SessionElementRoundTrip)
{
    auto slot = makeSlot(3);
    ASSERT_TRUE(load(*slot, "Gain"));
    slot->setBypassed(2);
    setParameter(*slot, 0, 0.7f);
    bool ok = false;
    auto saved = session(*slot, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(printed(*saved), "<Save><EffectSlot id=\"3\" name=\"Gain\" bankId=\"1010\" version=\"1\" "
                               "procMode=\"2\"><Param id=\"0\" value=\"0.699999988079071\" /></EffectSlot></Save>");

    auto fresh = makeSlot(3);
    ASSERT_TRUE(fresh->deserialize(saved->FirstChildElement("EffectSlot")));
    EXPECT_EQ(fresh->program.name, "Gain");
    EXPECT_EQ(fresh->isBypassed(), 2); // holds for the program the element loaded
    EXPECT_FLOAT_EQ(fresh->parameterValues[0], 0.7f);
    EXPECT_FLOAT_EQ(fresh->parameterValues[1], 0.25f);
    EXPECT_EQ(printed(*session(*fresh)), printed(*saved));
    // A bypassed slot still keeps its values running into the graph once resumed.
    fresh->setBypassed(0);
    EXPECT_FLOAT_EQ(run(*fresh, 1.0f)[0], 0.7f);

    // A value the effect sets for itself is kept in the session and left out of its work.
    fresh->parameterInfos[0].flags |= ParameterInfo::FlagSetByInstrument;
    EXPECT_NE(printed(*session(*fresh)).find("<Param id=\"0\" value=\"0.699999988079071\" />"), std::string::npos);
    TiXmlElement work("Save");
    ASSERT_TRUE(fresh->serialize(&work, Vexa::SlotBase::kSerializeWorkOnly));
    EXPECT_EQ(printed(work), "<Save><EffectSlot id=\"3\" name=\"Gain\" bankId=\"1010\" version=\"1\" "
                             "procMode=\"0\" /></Save>");

    // Names are text of the session: written escaped, read back whole.
    const std::string odd = "Odd \"&<name>";
    ASSERT_TRUE(load(*slot, odd));
    const std::string text = printed(*session(*slot));
    EXPECT_NE(text.find("name='Odd &quot;&amp;&lt;name&gt;' bankId=\"1010\" version=\"3\""), std::string::npos)
        << text;
    auto reread = parse(text);
    ASSERT_TRUE(fresh->deserialize(reread->FirstChildElement("EffectSlot")));
    EXPECT_EQ(fresh->program.name, odd);
}

TEST_F(EffectSlotCase, SessionValuesAreWrittenExactly)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.7f, "0.699999988079071"}, {0.5f, "0.5"},       {12.0f, "12"},
        {3.0e9f, "3000000000"},      {-3.0e9f, "-3000000000"}, {-2.0f, "-2"},
    };
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gain"));
    for (const auto& c : cases) {
        setParameter(*slot, 1, c.value);
        auto saved = session(*slot);
        const TiXmlElement* param = saved->FirstChildElement("EffectSlot")->FirstChildElement("Param");
        ASSERT_NE(param, nullptr);
        EXPECT_STREQ(param->Attribute("id"), "1");
        EXPECT_STREQ(param->Attribute("value"), c.text);
    }
    // A NaN always differs from its default; a value equal to its default is left out.
    setParameter(*slot, 1, std::nanf(""));
    EXPECT_NE(session(*slot)->FirstChildElement("EffectSlot")->FirstChildElement("Param"), nullptr);
    setParameter(*slot, 1, 0.25f);
    EXPECT_EQ(session(*slot)->FirstChildElement("EffectSlot")->FirstChildElement("Param"), nullptr);
}

// A session's values are held to the ranges the program describes, each with a line,
// and saved back finite.
TEST_F(EffectSlotCase, HostileSessionValuesAreHeldToTheirRanges)
{
    const struct {
        const char* value;
        float held;
        const char* line;
    } cases[] = {
        {"1e308", 1.0f, "Param 0 1e+308 held to 3.40282e+38"},
        {"-1e308", 0.0f, "Param 0 -1e+308 held to -3.40282e+38"},
        {"1000", 1.0f, "Param 0 1000 held to 1"},
        {"-5", 0.0f, "Param 0 -5 held to 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto slot = makeSlot();
        const int before = log.count(c.line);
        auto document = parse(std::string(R"(<Save><EffectSlot id="0" name="Gain" bankId="1010"><Param id="0" value=")") +
                              c.value + R"("/></EffectSlot></Save>)");
        ASSERT_TRUE(slot->deserialize(document->FirstChildElement("EffectSlot")));
        EXPECT_EQ(slot->parameterValues[0], c.held);
        EXPECT_EQ(log.count(c.line) - before, 1) << log.text();
        auto saved = session(*slot);
        const TiXmlElement* param = saved->FirstChildElement("EffectSlot")->FirstChildElement("Param");
        if (param) {
            EXPECT_TRUE(std::isfinite(std::strtod(param->Attribute("value"), nullptr))) << param->Attribute("value");
        }
    }
}

// Blocks restored from the session reach the slot's provider and are written back
// as "Target" children named by their key, in key order.
TEST_F(EffectSlotCase, CustomDataBlocksTravelWithTheSession)
{
    auto slot = makeSlot();
    auto element = parse(readWholeFile(fixturePath("effectslot/sessions/customdata.xml")));
    ASSERT_TRUE(slot->deserialize(element->FirstChildElement("EffectSlot")));
    Vexa::CustomData* scratch = slot->getCustomData("scratch|0|7001|00");
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->size, 36);
    EXPECT_EQ(scratch->payload()[3], 4);
    Vexa::CustomData* notes = slot->getCustomData("notes|0|7002|01");
    EXPECT_STREQ(reinterpret_cast<const char*>(notes->payload()), "a & b");

    // A restored block stays marked to be saved; one its owner never marked is not.
    slot->getCustomData("unmarked|0|7003|00")->size = 40;
    notes->flags |= Vexa::CDSessionOnly;
    auto saved = session(*slot);
    std::vector<std::string> names;
    for (const TiXmlElement* t = saved->FirstChildElement("EffectSlot")->FirstChildElement("Target"); t;
         t = t->NextSiblingElement("Target"))
        names.push_back(t->Attribute("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"notes|0|7002|01", "scratch|0|7001|00"}));

    // The compact form leaves session-only blocks out.
    TiXmlElement compact("Save");
    ASSERT_TRUE(slot->serialize(&compact, 1));
    const TiXmlElement* only = compact.FirstChildElement("EffectSlot")->FirstChildElement("Target");
    ASSERT_NE(only, nullptr);
    EXPECT_STREQ(only->Attribute("name"), "scratch|0|7001|00");
    EXPECT_EQ(only->NextSiblingElement("Target"), nullptr);
    // The work form is the whole one but for values set by the unit itself.
    TiXmlElement work("Save");
    ASSERT_TRUE(slot->serialize(&work, Vexa::SlotBase::kSerializeWorkOnly));
    EXPECT_EQ(printed(work), printed(*saved));

    // A fresh slot recalls what was written.
    auto fresh = makeSlot();
    ASSERT_TRUE(fresh->deserialize(saved->FirstChildElement("EffectSlot")));
    EXPECT_EQ(fresh->getCustomData("scratch|0|7001|00")->payload()[0], 1);
}

// Recalling a document over a slot leaves none of the blocks an earlier one brought.
TEST_F(EffectSlotCase, BlocksOfAnEarlierDocumentDoNotLinger)
{
    auto slot = makeSlot();
    auto element = parse(readWholeFile(fixturePath("effectslot/sessions/customdata.xml")));
    ASSERT_TRUE(slot->deserialize(element->FirstChildElement("EffectSlot")));
    auto saved = session(*slot);
    TiXmlElement* effect = saved->FirstChildElement("EffectSlot");
    const std::string before = printed(*effect);
    TiXmlElement* stray = effect->FirstChildElement("Target")->Clone()->ToElement();
    stray->SetAttribute("name", "stray|0|7002|05");
    effect->LinkEndChild(stray);
    ASSERT_TRUE(slot->deserialize(effect));
    EXPECT_NE(printed(*session(*slot)->FirstChildElement("EffectSlot")), before);

    effect->RemoveChild(stray);
    ASSERT_TRUE(slot->deserialize(effect));
    EXPECT_EQ(printed(*session(*slot)->FirstChildElement("EffectSlot")), before);
}

// A block that a graph unit or the engine fetched straight from the provider, never
// through the slot's own key lookup, is still part of the session and comes back.
TEST_F(EffectSlotCase, BlocksFromAnyPathOfTheProviderTravelWithTheSession)
{
    struct Unit : Vexa::CustomDataClient {};
    Unit unit;
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gain"));
    Vexa::CustomDataProvider& provider = *slot;
    Vexa::CustomDataKey key;
    key.type = 0x7005;
    key.name = "test.gain";
    Vexa::CustomData* block = provider.getCustomData(&unit, key);
    ASSERT_NE(block, nullptr);
    block->size = int32_t(Vexa::kCustomDataHeaderSize) + 3;
    block->payload()[0] = 9;
    block->payload()[2] = 7;
    block->flags |= Vexa::CDFilled | Vexa::CDToBeSaved;
    // Claimed by the same unit but never filled: nothing to write.
    key.index = 1;
    provider.getCustomData(&unit, key);

    auto saved = session(*slot);
    const TiXmlElement* target = saved->FirstChildElement("EffectSlot")->FirstChildElement("Target");
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->Attribute("name"), "test.gain|0|7005|00");
    EXPECT_EQ(target->NextSiblingElement("Target"), nullptr);

    auto fresh = makeSlot();
    ASSERT_TRUE(fresh->deserialize(saved->FirstChildElement("EffectSlot")));
    Vexa::CustomData* restored = fresh->getCustomData("test.gain|0|7005|00");
    EXPECT_EQ(restored->size, block->size);
    EXPECT_EQ(restored->payload()[0], 9);
    EXPECT_EQ(restored->payload()[2], 7);
    EXPECT_EQ(printed(*session(*fresh)), printed(*saved));
}

TEST_F(EffectSlotCase, EmptyNameWipesTheSlot)
{
    for (const char* xml : {"<EffectSlot id=\"0\" name=\"\" procMode=\"1\"/>", "<EffectSlot id=\"0\"/>"}) {
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Gain"));
        auto element = parse(xml);
        EXPECT_TRUE(slot->deserialize(element.get()));
        EXPECT_FALSE(slot->isActive());
        EXPECT_EQ(slot->program.name, "");
        EXPECT_EQ(slot->parameterCount, 0);
        std::vector<float> silent = run(*slot, 1.0f);
        EXPECT_EQ(silent[0], 0.0f);
        // An emptied slot writes its element without children and reports it.
        bool ok = true;
        EXPECT_EQ(printed(*session(*slot, &ok)),
                  "<Save><EffectSlot id=\"0\" name=\"\" bankId=\"-1\" version=\"0\" procMode=\"0\" /></Save>");
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(log.count("eslot:0recalling an emptied slot, wiping what is in there!"), 2);
}

TEST_F(EffectSlotCase, RecallFailuresKeepTheRunningProgram)
{
    engine.productId = 7; // another product: non-exported programs of bank 1010 are refused
    const struct {
        const char* xml;
        std::string text;
    } cases[] = {
        {"<EffectSlot id=\"0\" name=\"Nope\" bankId=\"1010\" procMode=\"1\"/>", "Nope from bank:1010 was not found!"},
        {"<EffectSlot id=\"0\" name=\"Nope\" procMode=\"1\"/>", "Nope was not found!"},
        {"<EffectSlot id=\"0\" name=\"Hidden\" bankId=\"1010\" procMode=\"1\"/>",
         "Is not available in this context (Hidden bank:1010)"},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Gain"));
        slot->refreshAll = false;
        auto element = parse(c.xml);
        EXPECT_FALSE(slot->deserialize(element.get()));
        ASSERT_EQ(dialogs.size(), 1u) << c.text;
        EXPECT_EQ(dialogs[0].first, "Effect");
        EXPECT_EQ(dialogs[0].second, c.text);
        EXPECT_EQ(slot->program.name, "Gain");
        EXPECT_EQ(slot->isBypassed(), 0); // nothing of a refused element is taken
        EXPECT_TRUE(slot->refreshAll);
    }
}

TEST_F(EffectSlotCase, ReloadingTheSameProgramResetsValuesOnly)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gain"));
    EXPECT_EQ(liveInstances(), 1);
    const int inits = log.count("gain init");
    setParameter(*slot, 0, 0.9f);
    slot->setBypassed(1);

    ASSERT_TRUE(load(*slot, "Gain"));
    EXPECT_FLOAT_EQ(slot->parameterValues[0], 0.5f);
    EXPECT_EQ(log.count("gain init"), inits); // the graph was kept
    EXPECT_EQ(liveInstances(), 1);
    EXPECT_EQ(slot->isBypassed(), 1);

    // Another program replaces the graph and clears the bypass word.
    ASSERT_TRUE(load(*slot, "Bounds"));
    EXPECT_EQ(log.count("gain init"), inits + 1);
    EXPECT_EQ(liveInstances(), 1);
    EXPECT_EQ(slot->isBypassed(), 0);
}

TEST_F(EffectSlotCase, LatencyOfTheGraph)
{
    auto slot = makeSlot();
    uint64_t latency = 1, maxLatency = 1;
    slot->getLatency(latency, maxLatency);
    EXPECT_EQ(maxLatency, 0u);
    ASSERT_TRUE(load(*slot, "Latency"));
    slot->getLatency(latency, maxLatency);
    EXPECT_EQ(maxLatency, 4410u);
    EXPECT_DOUBLE_EQ(double(maxLatency) * 1000.0 / engine.sampleRate, 100.0);
}

// The plug-in describes its parameters while the graph is built (the slot has no
// table yet) and writes a value through the host once it runs.
TEST_F(EffectSlotCase, PluginParametersWhileTheSlotIsEmpty)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Described"));
    EXPECT_EQ(slot->parameterCount, 4);
    EXPECT_FLOAT_EQ(slot->parameterValues[1], 0.75f);
    slot->empty(nullptr);
    ASSERT_TRUE(load(*slot, "Described"));
    slot->resume();
    EXPECT_FLOAT_EQ(slot->parameterValues[1], 0.75f);
}

TEST_F(EffectSlotCase, BusyBlockKeepsItsEvents)
{
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gain"));
    slot->addEvent(EngineEvent::parameter(0, 0.9f));
    ASSERT_TRUE(slot->mutex->lock());
    EXPECT_EQ(run(*slot, 1.0f)[0], 0.0f); // a load holds the slot: silence
    slot->mutex->unlock();
    EXPECT_FLOAT_EQ(run(*slot, 1.0f)[0], 0.9f); // the event arrived one block late
    EXPECT_FLOAT_EQ(slot->parameterValues[0], 0.9f);
}

class RecordingView : public Vexa::View {
public:
    std::vector<std::string> calls;
    void setParameters(uint64_t dataId, const float* values, int32_t count) override
    {
        calls.push_back(idText(dataId) + " n=" + std::to_string(count) + " v0=" + std::to_string(values[0]));
    }
    void onEngineData(uint64_t dataId, const void* data, const void* extra) override
    {
        std::string text = idText(dataId);
        if (dataId == Vexa::makeDataId(5, 2, 3))
            text += std::string(" ") + static_cast<const char*>(data) + " " + static_cast<const char*>(extra);
        else if (dataId == Vexa::makeDataId(5, 2, 0))
            text += " " + std::to_string(*static_cast<const int32_t*>(data));
        calls.push_back(text);
    }
    static std::string idText(uint64_t id)
    {
        return std::to_string(id >> 48) + "/" + std::to_string((id >> 32) & 0xFFFF) + "/" +
               std::to_string((id >> 16) & 0xFFFF);
    }
};

TEST_F(EffectSlotCase, ViewRefresh)
{
    auto slot = makeSlot(2);
    RecordingView view;
    EXPECT_TRUE(slot->refreshView(&view));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"5/2/3  -1"}));

    ASSERT_TRUE(load(*slot, "Gain"));
    slot->setBypassed(1);
    view.calls.clear();
    EXPECT_TRUE(slot->refreshView(&view));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"5/2/3 Gain 1010", "3/2/0 n=4 v0=0.500000", "5/2/0 1",
                                                    "3/2/0 n=4 v0=0.500000"}));
    view.calls.clear();
    EXPECT_FALSE(slot->refreshView(&view));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"3/2/0 n=4 v0=0.500000"}));
}

// A host saves its session while the slot loads a slow program on another thread.
TEST_F(EffectSlotCase, SessionSaveDuringSlowLoad)
{
    setenv("GAIN_INIT_DELAY_MS", "400", 1);
    const struct {
        double waitSeconds;
        bool written;
    } cases[] = {{5.0, true}, {0.02, false}};
    for (const auto& c : cases) {
        ESlotDetails::setSerializeWaitSeconds(c.waitSeconds);
        auto slot = makeSlot();
        ASSERT_TRUE(load(*slot, "Gain"));
        std::atomic<bool> loaded{false};
        std::thread loader([&] { loaded = load(*slot, "Slow"); });
        while (!slot->busy.load())
            std::this_thread::yield();
        const int refusals = log.count("ESlotDetails::serialize mutex re-entrancy prevention");
        bool ok = false;
        auto saved = session(*slot, &ok);
        loader.join();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(ok, c.written);
        const TiXmlElement* element = saved->FirstChildElement("EffectSlot");
        if (c.written) {
            ASSERT_NE(element, nullptr);
            EXPECT_STREQ(element->Attribute("name"), "Slow");
        } else {
            EXPECT_EQ(element, nullptr);
            EXPECT_EQ(log.count("ESlotDetails::serialize mutex re-entrancy prevention"), refusals + 1);
        }
    }
    unsetenv("GAIN_INIT_DELAY_MS");
}

TEST_F(EffectSlotCase, PresetsOfParametersAndBlocks)
{
    const std::string path = testDir() + "/gain.castinep";
    Vexa::PresetRequest request;
    request.path = path;
    request.targetName = "test.gain";
    request.targetType = "test.gain";
    request.behaviour = 1;

    // An empty slot still writes its one, empty target.
    auto empty = makeSlot();
    ASSERT_TRUE(empty->savePreset(request));
    {
        Vexa::Preset written;
        ASSERT_TRUE(written.open(path));
        EXPECT_FALSE(written.loadFailed());
        ASSERT_EQ(written.targets.size(), 1u);
        EXPECT_TRUE(written.targets.begin()->second.values.empty());
    }

    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Gain"));
    setParameter(*slot, 0, 0.9f);
    ASSERT_TRUE(slot->savePreset(request));
    setParameter(*slot, 0, 0.1f);
    ASSERT_TRUE(slot->loadPreset(request));
    EXPECT_FLOAT_EQ(slot->parameterValues[0], 0.9f);

    // A block not marked to be saved is left out with an error line.
    Vexa::PresetRequest block = request;
    block.targetName = "scratch|0|7001|00";
    ASSERT_TRUE(slot->savePreset(block));
    EXPECT_EQ(log.count("ESlotDetails::savePreset  flag error:flags 00000001"), 1);

    Vexa::PresetRequest unreadable = request;
    unreadable.path = testDir() + "/missing.castinep";
    EXPECT_FALSE(slot->loadPreset(unreadable));
    EXPECT_FLOAT_EQ(slot->parameterValues[0], 0.9f);
}

} // namespace
} // namespace tessiv::test
