// The slot case with the session-test bank (1012) beside the slot-test bank, the
// test effects' folder for its plug-ins, and helpers to write and read "Slot"
// elements.
#pragma once

#include "SlotTestSupport.h"

#include <tinyxml.h>

#include <memory>
#include <string>

namespace tessiv::test {

class SessionCase : public SlotCase {
public:
    static constexpr int32_t kSessionBank = 1012;

    void SetUp() override
    {
        SlotCase::SetUp();
        static bool effectsAdded = false;
        if (!effectsAdded) {
            Vexa::Factory::instance().addPluginFolder(EFFECTSLOT_PLUGIN_DIR);
            effectsAdded = true;
        }
        const std::string folder = testDir() + "/bank1012";
        writeWholeFile(folder + "/bank.xml", readWholeFile(fixturePath("slots/bank1012.xml")));
        auto* bank = new Vexa::Bank;
        vktstring error;
        ASSERT_TRUE(bank->open(folder + "/bank.xml", error)) << error;
        Vexa::BankManager::instance()->registerBank(bank);
    }
    void TearDown() override
    {
        Vexa::SlotBase::setSerializeWaitSeconds(5.0);
        SlotCase::TearDown();
    }

    // A "Save" document with the slot's element, or without one when it wrote none.
    static std::unique_ptr<TiXmlDocument> session(Vexa::ISlotDetails& slot, int flags = 0, bool* written = nullptr)
    {
        auto document = std::make_unique<TiXmlDocument>();
        auto* root = new TiXmlElement("Save");
        document->LinkEndChild(root);
        const bool ok = slot.serialize(root, flags);
        if (written)
            *written = ok;
        return document;
    }

    static std::string printed(const TiXmlNode& node)
    {
        TiXmlPrinter printer;
        node.Accept(&printer);
        return printer.CStr();
    }

    // Parses one element from text; the document keeps it alive.
    static const TiXmlElement* parse(TiXmlDocument& document, const std::string& text)
    {
        document.Parse(text.c_str());
        return document.RootElement();
    }
};

} // namespace tessiv::test
