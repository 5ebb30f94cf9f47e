// Session text into instrument and effect slots: every "Slot" and "EffectSlot"
// element of the input (the root itself or its children) is recalled into a fresh
// slot of its kind, which then writes its element again in both forms. The
// programs come from a small bank of built-in units named like the test bank's, so
// the golden session files make good seeds.
#include "ESlotDetails.h"
#include "ISlotDetails.h"

#include "MixKernels.h"

#include <Bank.h>
#include <BankManager.h>

#include <tinyxml.h>

#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const char* const kBank = R"(<Bank id="1009" version="1" name="Fuzz" vendor="Tessiv" product="Fuzz">
  <Program name="Minimal" version="1">
    <Element id="0" path="*Input"/>
    <Element id="1" path="*StereoGain"/>
    <Element id="-1" path="*Output"/>
    <Link source="0" source_pin="a0" destination="1" destination_pin="a0"/>
    <Link source="0" source_pin="a1" destination="1" destination_pin="a1"/>
    <Link source="1" source_pin="a0" destination="4294967295" destination_pin="a0"/>
    <Link source="1" source_pin="a1" destination="4294967295" destination_pin="a1"/>
    <Param id="7" value="1" label="Volume"/>
    <Param id="300" value="0.25" label="Level"/>
    <Param id="200" value="0.5" label="Described"/>
    <HostParams source_id="0" destination_id="300"/>
  </Program>
  <Program name="Gain" version="1">
    <Element id="0" path="*Input"/>
    <Element id="1" path="*StereoGain"/>
    <Element id="-1" path="*Output"/>
    <Link source="0" source_pin="a0" destination="1" destination_pin="a0"/>
    <Link source="0" source_pin="a1" destination="1" destination_pin="a1"/>
    <Link source="1" source_pin="a0" destination="4294967295" destination_pin="a0"/>
    <Link source="1" source_pin="a1" destination="4294967295" destination_pin="a1"/>
    <Param id="0" value="0.5" label="Gain"/>
  </Program>
  <Program name="Hidden" version="1" export="0">
    <Element id="0" path="*Input"/>
    <Element id="-1" path="*Output"/>
    <Link source="0" source_pin="a0" destination="4294967295" destination_pin="a0"/>
  </Program>
</Bank>)";

EngineSettings* setUp()
{
    static EngineSettings* settings = nullptr;
    if (settings)
        return settings;
    // The catalogue lives for the whole run. Its descriptors are packed, so their
    // name pointers sit unaligned where the leak checker cannot see them.
    __lsan::ScopedDisabler keptForTheRun;
    tessiv::Vexa::initMixKernels();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/slotsessionfuzz-" + std::to_string(getpid()) + ".xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fputs(kBank, file);
    std::fclose(file);
    auto* bank = new tessiv::Vexa::Bank;
    vktstring error;
    if (!bank->open(path, error))
        std::abort();
    tessiv::Vexa::BankManager::instance()->registerBank(bank);
    std::remove(path.c_str());
    settings = new EngineSettings;
    settings->setSampleRate(44100.0);
    settings->setMaxBlockSize(256);
    settings->maxPolyphony = 256;
    return settings;
}

void recallInstrument(const TiXmlElement* element, EngineSettings* settings)
{
    tessiv::Vexa::ISlotDetails slot;
    slot.setIndex(0);
    slot.setEngineSettings(settings);
    slot.setDefaultPolyphony(128);
    slot.setDefaultMidiMode(1);
    slot.setDefaultChannel(-1);
    slot.deserialize(element);
    TiXmlElement root("Save");
    slot.serialize(&root, 0);
    slot.serialize(&root, 1);
}

void recallEffect(const TiXmlElement* element, EngineSettings* settings)
{
    tessiv::Vexa::ESlotDetails slot;
    slot.setIndex(0);
    slot.setEngineSettings(settings);
    slot.deserialize(element);
    TiXmlElement root("Save");
    slot.serialize(&root, 0);
    slot.serialize(&root, 1);
}

void recall(const TiXmlElement* element, EngineSettings* settings)
{
    if (element->ValueStr() == "Slot")
        recallInstrument(element, settings);
    else if (element->ValueStr() == "EffectSlot")
        recallEffect(element, settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EngineSettings* settings = setUp();
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return 0;
    recall(root, settings);
    int recalled = 0;
    for (const TiXmlElement* child = root->FirstChildElement(); child && recalled < 8;
         child = child->NextSiblingElement(), ++recalled)
        recall(child, settings);
    return 0;
}
