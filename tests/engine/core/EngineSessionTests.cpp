// The session document as the engine writes and reads it, on the probe products
// (ProbeSine in every slot).
#include "EngineFixture.h"

#include <ESlotDetails.h>

#include <EditorView.h>
#include <ISlotDetails.h>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

using namespace tessiv::Vexa;
using tessiv::test::LogCapture;

namespace {

class engine_session : public tessiv::test::EngineCase {
public:
    // The product text is put straight after the version attribute, so a caller has to begin it
    // with a space. The slots text may hold any elements that belong under the root, settings
    // included.
    static std::string save(const std::string& product, const std::string& slots = "")
    {
        return "<?xml version=\"1.0\" ?>\n<Save version=\"2124\"" + product + ">\n" + slots + "</Save>\n";
    }
    static const char* slot0() { return "<Slot id=\"0\" name=\"*Tessiv.ProbeSine|-\" bankId=\"-1\" channel=\"0\"/>\n"; }

    // A failed write is recorded as a test failure but the document is still returned, so the
    // checks after it run on whatever was written.
    static std::unique_ptr<TiXmlDocument> written(Engine& engine, bool complete)
    {
        auto document = std::make_unique<TiXmlDocument>();
        EXPECT_TRUE(engine.serializeSession(*document, complete));
        return document;
    }
    // The element belongs to the document, which the caller has to keep alive while using it. A
    // document without a root gives null, as does a missing child.
    static const TiXmlElement* child(const TiXmlDocument& document, const char* name)
    {
        const TiXmlElement* root = document.RootElement();
        return root ? root->FirstChildElement(name) : nullptr;
    }
    // A null element counts as having no attributes.
    static int attributeCount(const TiXmlElement* element)
    {
        int n = 0;
        for (const TiXmlAttribute* a = element ? element->FirstAttribute() : nullptr; a; a = a->Next())
            ++n;
        return n;
    }
};

TEST_F(engine_session, ProductChecksDecideWhetherADocumentIsRead)
{
    struct Case {
        const char* product;
        std::set<int32_t> whitelist;
        bool read;
        const char* logged;
    };
    // A product of -1, none at all or the engine's own 9901 is read without remark. A foreign
    // product is read with a warning while the whitelist is empty; once the whitelist has entries,
    // only those in it are read, so 1234 fails against 5555 and 5555 itself passes.
    const Case cases[] = {
        {" productID=\"-1\"", {}, true, nullptr},
        {"", {}, true, nullptr},
        {" productID=\"9901\"", {}, true, nullptr},
        {" productID=\"1234\"", {}, true, "Session from:1234 which is a different product than curr:9901"},
        {" productID=\"1234\"", {5555}, false, "bank not whitelisted, skipping"},
        {" productID=\"5555\"", {5555}, true, "Session from:5555 which is a different product than curr:9901"},
    };
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        engine->whitelistedBanks = c.whitelist;
        // Serves as a marker: the documents carry no attributes, so a read empties this map and a
        // refusal leaves it filled.
        engine->userAttributes = {{"kept", "1"}};
        LogCapture log;
        const std::string text = save(c.product, slot0());
        EXPECT_EQ(engine->load_session_xml_ram(text.c_str(), 0), c.read);
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1);
        }
        // A refusal says in one error line what was refused and why.
        EXPECT_EQ(log.count("E:"), c.read ? 0 : 1) << log.text();
        if (!c.read) {
            EXPECT_EQ(log.count("Cannot read session text: it was made for product 1234, whose sessions product 9901 "
                                "does not read"),
                      1)
                << log.text();
        }
        // A refused document changes nothing; a read one clears the attributes.
        EXPECT_EQ(engine->userAttributes.empty(), c.read);
        EXPECT_TRUE(engine->instrumentSlots[0]->isActive());
    }
}

TEST_F(engine_session, RefusedDocumentsLeaveTheSettings)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    // The documents below that carry settings ask for quality 0, so a value still at 1 shows that
    // none of them was applied.
    engine->quality = 1;
    struct Case {
        std::string text;
        const char* logged;
    };
    // With the root this makes 301 levels, past the limit of 256. Each tag also holds a quoted >
    // inside its attribute, which XML allows and which does not end the tag, so the levels have to
    // be counted with quotes in mind.
    std::string deep = "<Save version=\"2124\">";
    for (int i = 0; i < 300; ++i)
        deep += "<a x='>'>";
    for (int i = 0; i < 300; ++i)
        deep += "</a>";
    // The last case is refused for what it would unpack to: 80,000 blocks of 32 kB are 2500 MB
    // against a limit of 128, though the text itself is well formed and nested only a few levels
    // deep.
    const Case cases[] = {
        {"<Save version=\"2125\"><Settings quality=\"0\"/></Save>",
         "This session was made for Castine 2.125 while your version is 2.124. please update!"},
        {"<Other><Settings quality=\"0\"/></Other>", " EngineSettings::load_session main section not found"},
        {"<Save version=\"2124\"><Settings quality=\"0\"/>", " EngineSettings::load_session_xml_ram doc error!"},
        {"", " EngineSettings::load_session_xml_ram doc error!"},
        // Deep nesting would overflow the parser's stack.
        {deep + "</Save>", "Cannot read session text: elements nested deeper than 256 levels"},
        // 80,000 blocks of 32 kB from a text that packs into a chunk of some 46 kB.
        {"<Save version=\"2124\"><Settings quality=\"0\"/><Slot id=\"0\"><Target type=\"t\">" +
             tessiv::test::repeated("<CustomData type=\"1\" data=\"\"/>", 80000) + "</Target></Slot></Save>",
         " EngineSettings::load_session refused: its custom data would take 2500 MB, more than 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        LogCapture log;
        EXPECT_FALSE(engine->load_session_xml_ram(c.text.c_str(), 0));
        EXPECT_EQ(log.count(c.logged), 1);
        EXPECT_EQ(engine->quality, 1);
        EXPECT_TRUE(engine->instrumentSlots[0]->isActive()) << "refused documents flush nothing";
    }
    // Checked after all the cases, so the documents refused later, some of them marked 2124, did
    // not put their own version in its place.
    EXPECT_EQ(engine->sessionVersionText, "2.125") << "a refused newer session still names its version";
}

TEST_F(engine_session, LaterFirstSlotShiftsSlotsAndOnlyRaisesSettings)
{
    auto engine = openProduct("probe-multi");
    ASSERT_TRUE(engine);
    // Fills slots 0 and 1 and leaves slot 2 empty, the place the second document is to take.
    const std::string two = save("", std::string(slot0()) +
                                         "<Slot id=\"1\" name=\"*Tessiv.ProbeSine|-\" bankId=\"-1\" channel=\"1\"/>\n");
    ASSERT_TRUE(engine->load_session_xml_ram(two.c_str(), 0));
    ASSERT_TRUE(engine->instrumentSlots[0]->isActive());
    ASSERT_TRUE(engine->instrumentSlots[1]->isActive());
    ASSERT_FALSE(engine->instrumentSlots[2]->isActive());
    ASSERT_EQ(engine->streaming, 32);

    // Streaming 16 is below the 32 in force and must lose, while quality 3 must win. The capital
    // in "Effect" is deliberate: the comparison is case-sensitive.
    const std::string added = "<Save version=\"2124\"><Settings streaming=\"16\" quality=\"3\" "
                              "automationLevel=\"Effect\"/>" +
                              std::string(slot0()) + "</Save>";
    LogCapture log;
    // The second argument is the slot where the document's slot 0 goes: id 0 + 2 lands in slot 2.
    // With a start above 0 the slots already loaded stay, which is why no flush line is expected.
    ASSERT_TRUE(engine->load_session_xml_ram(added.c_str(), 2));
    EXPECT_TRUE(engine->instrumentSlots[2]->isActive());
    EXPECT_TRUE(engine->instrumentSlots[0]->isActive());
    EXPECT_TRUE(engine->instrumentSlots[1]->isActive());
    EXPECT_EQ(log.count("Flushing slot:"), 0);
    EXPECT_EQ(engine->streaming, 32);
    EXPECT_EQ(engine->quality, 3);
    EXPECT_EQ(engine->automationLevel, 0) << "only the exact text \"effect\" selects effect slots";

    // From slot 0 a document without slots empties every loaded slot and reads
    // settings as they are.
    LogCapture flushLog;
    // The same streaming value of 16 is now taken although it is lower, because a load from slot 0
    // replaces settings instead of raising them.
    const std::string none = "<Save version=\"2124\"><Settings streaming=\"16\" automationLevel=\"effect\"/></Save>";
    ASSERT_TRUE(engine->load_session_xml_ram(none.c_str(), 0));
    EXPECT_EQ(engine->streaming, 16);
    EXPECT_EQ(engine->automationLevel, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(engine->instrumentSlots[size_t(i)]->isActive()) << i;
    // One line for each slot that held a program: the two of the first document and the one added
    // at slot 2.
    EXPECT_EQ(flushLog.count(" EngineSettings::load_session( Flushing slot:"), 3);
}

TEST_F(engine_session, SlotIdsOutOfRange)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    LogCapture log;
    // An instrument slot beyond the set-up is skipped; the load goes on.
    const std::string slot = save("", "<Slot id=\"7\" name=\"x\"/>\n<Settings quality=\"4\"/>\n");
    EXPECT_TRUE(engine->load_session_xml_ram(slot.c_str(), 0));
    EXPECT_EQ(log.count(" Loaded ISlot ID not in bound with current setup:7 max:1"), 1);
    EXPECT_EQ(engine->quality, 4);
    // An id that is no slot number names no slot: never slot 0, never a wrapped one.
    ASSERT_TRUE(engine->load_session_xml_ram(save("", slot0()).c_str(), 0));
    // Several of these would turn into slot 0 under a careless conversion: 65536 wraps to 0 in 16
    // bits, and 0.5 and 1e-320 lose their fraction. The valid slot 0 that follows in the document
    // must still load.
    for (const char* id : {"abc", "-1", "65536", "0.5", "1e-320"}) {
        SCOPED_TRACE(id);
        // Put back each round, since the round before left it at 4 and the check below would pass
        // without a load.
        engine->quality = 1;
        const std::string named = save("", std::string("<Slot id=\"") + id + "\" name=\"x\"/>\n" + std::string(slot0()) +
                                               "<Settings quality=\"4\"/>\n");
        EXPECT_TRUE(engine->load_session_xml_ram(named.c_str(), 0));
        EXPECT_EQ(log.count(std::string("Slot id \"") + id + "\" is no slot number, the element is left out"), 1);
        EXPECT_EQ(engine->quality, 4);
        EXPECT_EQ(engine->instrumentSlots[0]->programState.program.name, "*Tessiv.ProbeSine|-");
    }
    // An effect slot beyond it stops the load before anything later and before
    // the flush.
    ASSERT_TRUE(engine->load_session_xml_ram(save("", slot0()).c_str(), 0));
    // This product has no effect slots, hence max:0. The quality of 5 comes after the bad element
    // and is never reached, so the 4 from the last round stays, and so does the loaded slot.
    const std::string effect = save("", "<EffectSlot id=\"0\"/>\n<Settings quality=\"5\"/>\n");
    EXPECT_FALSE(engine->load_session_xml_ram(effect.c_str(), 0));
    EXPECT_EQ(log.count(" Loaded ESlot ID not in bound with current setup:0 max:0"), 1);
    EXPECT_EQ(engine->quality, 4);
    EXPECT_TRUE(engine->instrumentSlots[0]->isActive());
}

// A document naming a program this instrument lacks is refused before it replaces
// anything, by every road that reads one (a preset file by command, a host's state
// text): the take, the settings and the earlier program stay, and the engine says why.
TEST_F(engine_session, ADocumentWhoseProgramIsMissingChangesNothing)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->load_session_xml_ram(save("", std::string("<Settings quality=\"1\"/>\n") + slot0()).c_str(), 0));
    // One take is 32 blocks of 128 frames: a note-on, 30 blocks of it held, then the note-off. The
    // engine settles before and after, so that each take begins from rest and two takes can be
    // compared sample by sample. The result is copied before the closing settle so that the settle
    // has no part in it.
    auto take = [&] {
        settle(*engine);
        play(*engine, 128, block({midi(0x90, 69, 100, 0)}));
        for (int i = 0; i < 30; ++i)
            play(*engine, 128);
        play(*engine, 128, block({midi(0x80, 69, 0, 0)}));
        std::vector<float> out = m_rendered;
        settle(*engine, 400);
        return out;
    };
    const std::vector<float> before = take();
    // Two silent takes would be equal too, so the comparison below means something only if this
    // one sounds.
    ASSERT_NE(firstNonZero(before), -1);
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/";
    struct Case {
        const char* slot;
        const char* why;
    };
    // The reason names the bank only when the document gives one: -1 is left out of the words and
    // 1202 is in them. A slot without a name and one with an empty name get the same reason.
    const Case cases[] = {
        {"<Slot id=\"0\" name=\"NoSuchProgram\" bankId=\"-1\"/>", "its program \"NoSuchProgram\" is not in this instrument"},
        {"<Slot id=\"0\" name=\"*Tessiv.ProbeSine|-\" bankId=\"1202\"/>",
         "its program \"*Tessiv.ProbeSine|-\" of bank 1202 is not in this instrument"},
        {"<Slot id=\"0\"/>", "its slot 0 names no program"},
        {"<Slot id=\"0\" name=\"\" bankId=\"-1\"/>", "its slot 0 names no program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // The settings come before the bad slot, so a reader that applied elements as it met them
        // would already have changed quality to 4.
        const std::string text = save("", std::string("<Settings quality=\"4\"/>\n") + c.slot + "\n");
        const std::string path = folder + "Missing.castinex";
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before the command opens it.
        std::ofstream(path) << text;
        LogCapture log;
        EXPECT_FALSE(engine->onCTRLCommand(makeDataId(2, 0, 0x95), "load:*", path, 0));
        EXPECT_EQ(engine->commandRefusal(), c.why);
        EXPECT_EQ(log.count("Cannot read session file " + path + ": " + c.why), 1) << log.text();
        // The same text by the other road: here the reason is kept in sessionRefusal, while the
        // command above gives it through commandRefusal.
        EXPECT_FALSE(engine->load_session_xml_ram(text.c_str(), 0));
        EXPECT_EQ(engine->sessionRefusal, c.why);
        EXPECT_EQ(engine->quality, 1);
        ASSERT_TRUE(engine->instrumentSlots[0]->isActive());
        EXPECT_EQ(engine->instrumentSlots[0]->programState.program.name, "*Tessiv.ProbeSine|-");
        EXPECT_EQ(take(), before);
        // The next command starts without the earlier words.
        engine->onCTRLCommand(makeDataId(2, 0, 0x95), "refresh_slot", "", 0);
        EXPECT_EQ(engine->commandRefusal(), "");
        // So does every later load that is refused for a reason of its own: a state
        // too short for its header, one that is no state at all.
        for (const std::string& damaged : {std::string("CEXK"), std::string(20, 'x')}) {
            // Loaded again each round to set the reason afresh; otherwise the second damaged state
            // would find it already emptied by the first.
            EXPECT_FALSE(engine->load_session_xml_ram(text.c_str(), 0));
            ASSERT_EQ(engine->sessionRefusal, c.why);
            EXPECT_FALSE(engine->setChunk(damaged.data(), damaged.size()));
            EXPECT_EQ(engine->sessionRefusal, "") << "the earlier refusal's reason is not this one's";
        }
    }
    // An effect slot naming a program the instrument lacks: nothing of it is taken,
    // its mode included, nor anything before it.
    auto effects = openProduct("probe-fx");
    ASSERT_TRUE(effects);
    ASSERT_EQ(effects->effectSlots.size(), 1u);
    const std::string program = effects->effectSlots[0]->program.name;
    // With an empty name to begin with, the check that the name is unchanged would prove little.
    ASSERT_FALSE(program.empty());
    const int quality = effects->quality;
    const std::string text = save("", "<Settings quality=\"4\"/>\n<EffectSlot id=\"0\" name=\"NoSuchEffect\" "
                                      "bankId=\"-1\" procMode=\"1\"/>\n");
    EXPECT_FALSE(effects->load_session_xml_ram(text.c_str(), 0));
    EXPECT_EQ(effects->sessionRefusal, "its program \"NoSuchEffect\" is not in this instrument");
    EXPECT_EQ(effects->quality, quality);
    EXPECT_EQ(effects->effectSlots[0]->program.name, program);
    EXPECT_EQ(effects->effectSlots[0]->isBypassed(), 0);
}

TEST_F(engine_session, CompactDocumentHasSixSettingsAndNoUserPartsButAPresetKeepsItsTags)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    engine->userAttributes = {{"a", "b"}};
    auto compact = written(*engine, false);
    // The compact form writes 6 attributes in its settings and the complete form 10. A setting
    // added to either form changes these counts, and the numbers here have to follow.
    EXPECT_EQ(attributeCount(child(*compact, "Settings")), 6);
    EXPECT_EQ(child(*compact, "Attribute"), nullptr);
    EXPECT_EQ(child(*compact, "UserSettings"), nullptr);
    EXPECT_NE(child(*compact, "Slot"), nullptr);

    // A saved preset: compact, but with the tags the browser finds it by.
    TiXmlDocument preset;
    // The third argument adds the attributes to a compact document without bringing in the user
    // settings or the longer settings list.
    ASSERT_TRUE(engine->serializeSession(preset, false, true));
    EXPECT_EQ(attributeCount(child(preset, "Settings")), 6);
    ASSERT_NE(child(preset, "Attribute"), nullptr);
    EXPECT_STREQ(child(preset, "Attribute")->Attribute("value"), "b");
    EXPECT_EQ(child(preset, "UserSettings"), nullptr);

    auto full = written(*engine, true);
    EXPECT_EQ(attributeCount(child(*full, "Settings")), 10);
    const TiXmlElement* attribute = child(*full, "Attribute");
    ASSERT_NE(attribute, nullptr);
    EXPECT_STREQ(attribute->Attribute("name"), "a");
    EXPECT_STREQ(attribute->Attribute("value"), "b");
}

TEST_F(engine_session, NumbersAreWholeOrSixteenDigits)
{
    // Fractions keep 16 significant digits, so 0.1f shows its float error after widening to
    // double. Whole numbers are written without a point or exponent even past 32 bits, as
    // 2147483648 and 3000000000 show.
    const std::pair<double, const char*> cases[] = {
        {double(0.1f), "0.1000000014901161"}, {1.0 / 3.0, "0.3333333333333333"}, {1.0, "1"}, {1.25, "1.25"},
        {3e9, "3000000000"}, {-2147483648.0, "-2147483648"}, {2147483648.0, "2147483648"}, {-0.5, "-0.5"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(sessionNumberText(value), text) << value;

    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    engine->globalTuning = 0.1f;
    // A finite zoom set directly is written as it stands, although a load would hold it to 4.
    engine->userSettings.zoomRatio = 3e9;
    auto document = written(*engine, true);
    EXPECT_STREQ(child(*document, "Settings")->Attribute("globalTuning"), "0.1000000014901161");
    EXPECT_STREQ(child(*document, "UserSettings")->Attribute("viewZoomRatio"), "3000000000");
}

TEST_F(engine_session, UserSettingsRoundTripAndMismatchedChangers)
{
    Engine engine;
    struct Case {
        const char* attributes;
        double zoom;
        std::map<std::string, bool> changers;
    };
    // Names and states are paired by position. Two names with one state cannot be paired, so no
    // changers are taken, yet the zoom of the same element still is. When a name appears twice the
    // first state counts: "a|a" with "0|1" gives false.
    const Case cases[] = {
        {"viewZoomRatio=\"1.5\" visibilityChangersName=\"a|b\" visibilityChangersState=\"1|0\"", 1.5,
         {{"a", true}, {"b", false}}},
        {"viewZoomRatio=\"2\" visibilityChangersName=\"a|b\" visibilityChangersState=\"1\"", 2.0, {}},
        // No number gives the usual zoom.
        {"viewZoomRatio=\"x\" visibilityChangersName=\"a|a\" visibilityChangersState=\"0|1\"", 1.0, {{"a", false}}},
        // Written so when there were none: the old ones must not survive the load.
        {"viewZoomRatio=\"1\"", 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Put in before each read, so that a case expecting no changers fails if the read merely
        // adds to the map.
        engine.userSettings.visibilityChangers = {{"old", true}};
        TiXmlDocument document;
        document.Parse((std::string("<UserSettings ") + c.attributes + "/>").c_str());
        ASSERT_FALSE(document.Error());
        engine.readUserSettings(*document.RootElement());
        EXPECT_EQ(engine.userSettings.zoomRatio, c.zoom);
        EXPECT_EQ(engine.userSettings.visibilityChangers, c.changers);
    }
    engine.userSettings.zoomRatio = 1.0 / 3.0;
    // Given as b, a but written as a|b: the map keeps its names sorted, and both attributes are
    // written in that one order so that position still pairs them.
    engine.userSettings.visibilityChangers = {{"b", false}, {"a", true}};
    TiXmlElement element("UserSettings");
    engine.writeUserSettings(element);
    EXPECT_STREQ(element.Attribute("viewZoomRatio"), "0.3333333333333333");
    EXPECT_STREQ(element.Attribute("visibilityChangersName"), "a|b");
    EXPECT_STREQ(element.Attribute("visibilityChangersState"), "1|0");
    engine.userSettings.visibilityChangers.clear();
    TiXmlElement bare("UserSettings");
    engine.writeUserSettings(bare);
    // Without changers only the zoom is written, which is the form the last case above reads back.
    EXPECT_EQ(attributeCount(&bare), 1);
}

TEST_F(engine_session, HostileEngineValuesInAChunkAreHeldAndSavedFinite)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    // The limits are -1200 to 1200 for the tuning and 0.5 to 4 for the zoom. The words inf and nan
    // are refused as text and give the usual value, but 1e309 is written as a number: it overflows
    // to infinity and is then held to the limit on its side.
    const struct {
        const char* tuning;
        const char* zoom;
        float heldTuning;
        double heldZoom;
        const char* lines[2];
    } cases[] = {
        // A text that is no number gives the usual value, with a line.
        {"nan", "nan", 0.0f, 1.0,
         {"globalTuning \"nan\" is not a number, 0 taken", "viewZoomRatio \"nan\" is not a number, 1 taken"}},
        {"inf", "-infinity", 0.0f, 1.0,
         {"globalTuning \"inf\" is not a number, 0 taken", "viewZoomRatio \"-infinity\" is not a number, 1 taken"}},
        {"abc", "2x", 0.0f, 1.0,
         {"globalTuning \"abc\" is not a number, 0 taken", "viewZoomRatio \"2x\" is not a number, 1 taken"}},
        {"1e309", "99999999999", 1200.0f, 4.0, {"globalTuning inf held to 1200", "viewZoomRatio 1e+11 held to 4"}},
        {"-1e308", "1e308", -1200.0f, 4.0, {"globalTuning -1e+308 held to -1200", "viewZoomRatio 1e+308 held to 4"}},
        {"5000", "0", 1200.0f, 0.5, {"globalTuning 5000 held to 1200", "viewZoomRatio 0 held to 0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tuning);
        // Through the state chunk, as a host restores it.
        const std::string text = save("", std::string("<Settings globalTuning=\"") + c.tuning +
                                              "\"/><UserSettings viewZoomRatio=\"" + c.zoom + "\"/>" + slot0());
        // Neither the usual value nor a limit, so a load that skipped the tuning would be noticed.
        engine->globalTuning = 7.0f;
        LogCapture log;
        ASSERT_TRUE(engine->load_session_xml_ram(text.c_str(), 0));
        EXPECT_EQ(engine->globalTuning, c.heldTuning);
        EXPECT_EQ(engine->userSettings.zoomRatio, c.heldZoom);
        for (const char* line : c.lines)
            EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
        // What was held on loading must also be saved as a finite number, or the next load would
        // meet the same bad text again.
        auto document = written(*engine, true);
        const char* tuning = child(*document, "Settings")->Attribute("globalTuning");
        const char* zoom = child(*document, "UserSettings")->Attribute("viewZoomRatio");
        ASSERT_TRUE(tuning && zoom);
        EXPECT_TRUE(std::isfinite(std::strtod(tuning, nullptr))) << tuning;
        EXPECT_TRUE(std::isfinite(std::strtod(zoom, nullptr))) << zoom;
    }
    // A view's value is held as a document's: a send of 1000 is +12 dB, a tuning of
    // 5000 cents an octave, and they are saved so.
    {
        LogCapture log;
        // A gain of 4 is 20 * log10(4), about 12 dB. Both values go through setValue, the first to
        // setting 8 of slot 0 and the second to the engine's tuning, and each leaves its own line
        // in the log.
        engine->setValue(makeDataId(2, 0, 8), 1000.0f);
        engine->setValue(makeDataId(8, 0, 3), 5000.0f);
        EXPECT_EQ(engine->instrumentSlots[0]->settingValue(8), 4.0f);
        EXPECT_EQ(engine->globalTuning, 1200.0f);
        EXPECT_EQ(log.count("slot 0 view setting 8 1000 held to 4"), 1) << log.text();
        EXPECT_EQ(log.count("view globalTuning 5000 held to 1200"), 1) << log.text();
        auto document = written(*engine, true);
        EXPECT_STREQ(child(*document, "Settings")->Attribute("globalTuning"), "1200");
        EXPECT_STREQ(child(*document, "Slot")->FirstChildElement("Main")->Attribute("value"), "4");
    }
    // What a view left past every number is saved as a load would hold it.
    engine->globalTuning = NAN;
    engine->userSettings.zoomRatio = -INFINITY;
    auto document = written(*engine, true);
    EXPECT_STREQ(child(*document, "Settings")->Attribute("globalTuning"), "0");
    EXPECT_STREQ(child(*document, "UserSettings")->Attribute("viewZoomRatio"), "0.5");
}

TEST_F(engine_session, ChunkRoundTripRestoresTheSettings)
{
    auto engine = openProduct("probe-sine");
    ASSERT_TRUE(engine);
    engine->quality = 3;
    engine->midiOutMode = 0;
    engine->userAttributes = {{"k", "v"}};
    const void* data = nullptr;
    const uint64_t size = engine->getChunk(&data);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(size, 8u);
    // A copy of the bytes, so that the second engine and the altered versions below do not depend
    // on the first engine's buffer.
    std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    EXPECT_EQ(std::memcmp(chunk.data(), "CEXK", 4), 0);

    auto other = openProduct("probe-sine");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->setChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(other->quality, 3);
    EXPECT_EQ(other->midiOutMode, 0);
    EXPECT_EQ(other->userAttributes, engine->userAttributes);
    EXPECT_TRUE(other->instrumentSlots[0]->isActive());

    // A chunk that does not inflate to exactly the length it claims changes
    // nothing, whether the text fills the buffer or overflows it.
    other->quality = 1;
    // Each refusal names its reason in an error line.
    const std::pair<int, const char*> claims[] = {{-1, "INVALID CHUNK 3: the header claims"},
                                                  {-2, "uncompress: Z_BUF_ERROR"},
                                                  {1, "INVALID CHUNK 3: the header claims"}};
    for (const auto& [delta, outcome] : claims) {
        // Each claim starts from the good chunk, so only the length in bytes 4 to 7, after the
        // four letters, is wrong. The sum is made in 64 bits to let the negative deltas work on an
        // unsigned length.
        std::vector<uint8_t> claim = chunk;
        uint32_t length = 0;
        std::memcpy(&length, claim.data() + 4, 4);
        length = uint32_t(int64_t(length) + delta);
        std::memcpy(claim.data() + 4, &length, 4);
        LogCapture log;
        EXPECT_FALSE(other->setChunk(claim.data(), claim.size())) << delta;
        const std::vector<std::string> lines = log.lines();
        // Exactly one line must both begin with E: and hold the reason; a reason logged at a lower
        // level does not count.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind("E:", 0) == 0 && l.find(outcome) != l.npos; }),
                  1)
            << delta << "\n" << log.text();
        // The refusal comes before the text is handed to the session reader, so nothing of it can
        // have been applied.
        EXPECT_EQ(log.count("load_session_xml_ram()"), 0) << delta;
        EXPECT_EQ(other->quality, 1);
    }
}

} // namespace

namespace {

// An editor that keeps the state the engine reads and restores, and logs what it is given.
class StateEditor : public EditorView {
public:
    bool hasDocument() const override { return true; }
    int32_t width() const override { return 1; }
    int32_t height() const override { return 1; }
    void setZoomFactor(float) override {}
    bool open(void*, int32_t*, bool, int32_t) override { return true; }
    void doIdle() override {}
    void onFileDescriptor(int32_t) override {}
    void onTimer(int32_t) override {}
    void detachEngine() override {}
    void setParameters(uint64_t, const float*, int32_t) override {}
    void onEngineData(uint64_t, const void*, const void*) override {}

    double zoomRatio() const override { return zoom; }
    void setZoomRatio(double ratio) override
    {
        // Each restoring call keeps its value and adds a word to calls, so the tests can check
        // both what arrived and in which order.
        zoom = ratio;
        calls.push_back("zoom");
    }
    // Adds to the caller's map and leaves entries already there as they are, unlike the two
    // getters below, which replace the whole map. A caller with old entries has to clear them
    // first.
    void getExpandedViews(std::map<std::string, bool>& out) const override { out.insert(shown.begin(), shown.end()); }
    void restoreExpandedViews(const std::map<std::string, bool>& in) override
    {
        shown = in;
        calls.push_back("views");
    }
    void getWaveEditorStates(std::map<std::string, int32_t>& out) const override { out = waves; }
    void restoreWaveEditorStates(const std::map<std::string, int32_t>& in) override
    {
        waves = in;
        calls.push_back("waves");
    }
    void getAssignmentMapStates(std::map<std::string, std::vector<int32_t>>& out) const override { out = maps; }
    void restoreAssignmentMapStates(const std::map<std::string, std::vector<int32_t>>& in) override
    {
        maps = in;
        calls.push_back("maps");
    }

    double zoom = 1.0;
    std::map<std::string, bool> shown;
    std::map<std::string, int32_t> waves;
    std::map<std::string, std::vector<int32_t>> maps;
    std::vector<std::string> calls;
};

// A view that is not an EditorView, so it has no zoom or layout to offer.
class PlainView : public View {
public:
    void setParameters(uint64_t, const float*, int32_t) override {}
    void onEngineData(uint64_t, const void*, const void*) override {}
};

} // namespace

TEST_F(engine_session, EditorSettingsGoFromOneEditorToTheNext)
{
    UserSettings settings;
    StateEditor first;
    first.zoom = 1.5;
    first.shown = {{"fx", true}};
    first.waves = {{"pool", 3}};
    first.maps = {{"map", {1, 4}}};
    // No view: nothing changes; a plain view has no layout to give.
    settings.visibilityChangers = {{"old", true}};
    settings.readLayout(nullptr);
    EXPECT_EQ(settings.visibilityChangers.size(), 1u);
    PlainView plain;
    // Unlike a null view, a plain one resets the settings: the old changer goes and the zoom is
    // the usual 1.
    settings.read(&plain);
    EXPECT_TRUE(settings.visibilityChangers.empty());
    EXPECT_EQ(settings.zoomRatio, 1.0);

    settings.read(&first);
    EXPECT_EQ(settings.zoomRatio, 1.5);
    EXPECT_EQ(settings.visibilityChangers, first.shown);
    EXPECT_EQ(settings.waveEditors, first.waves);
    EXPECT_EQ(settings.assignmentMaps, first.maps);

    StateEditor next;
    settings.apply(&next);
    // The layout is restored with the expanded views last. The zoom is not part of apply: no
    // "zoom" is logged, and the new editor still answers 1.0 below although the settings hold 1.5.
    EXPECT_EQ(next.calls, (std::vector<std::string>{"waves", "maps", "views"}));
    EXPECT_EQ(next.shown, first.shown);
    EXPECT_EQ(next.maps, first.maps);
    EXPECT_EQ(settings.readZoom(&next), 1.0);
    EXPECT_EQ(settings.zoomRatioBeforeLoad, 1.0);
}

TEST_F(engine_session, LoadedSessionZoomReachesTheEditor)
{
    struct Case {
        double loaded;
        std::vector<std::string> calls;
    };
    // The editor starts at zoom 1.0, so a loaded 2.0 is passed on, before the views, while a
    // loaded 1.0 makes no zoom call. The views are restored in both cases.
    for (const Case& c : {Case{2.0, {"zoom", "views"}}, Case{1.0, {"views"}}}) {
        auto engine = openProduct("probe-sine");
        ASSERT_TRUE(engine);
        StateEditor editor;
        engine->addView(&editor);
        // The settings are changed between beginLoad and endLoad, as a real load would do, and it
        // is endLoad that passes them to the editor.
        engine->beginLoad();
        // What the loaded session's "UserSettings" gave.
        engine->userSettings.zoomRatio = c.loaded;
        engine->userSettings.visibilityChangers = {{"fx", false}};
        engine->endLoad();
        EXPECT_EQ(editor.calls, c.calls) << c.loaded;
        EXPECT_EQ(editor.zoom, c.loaded);
        EXPECT_EQ(editor.shown, (std::map<std::string, bool>{{"fx", false}}));
        // The editor is declared after the engine and so is destroyed first; it has to be taken
        // out before the round ends, or the engine would keep a pointer to a dead view.
        engine->removeView(&editor);
    }
}
