// Session text into instrument and effect slots: every "Slot" and "EffectSlot"
// element of the input (the root itself or its children) is recalled into a fresh
// slot of its kind, which then writes its element again in both forms. The
// programs come from a small bank of built-in units named like the test bank's, so
// the golden session files make good seeds.
#include "ESlotDetails.h"
#include "ISlotDetails.h"

#include "SlotFuzzSupport.h"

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
    if (!settings) {
        settings = fuzzsupport::engineSettingsWithBank(kBank, "slotsessionfuzz");
        settings->maxPolyphony = 256;
    }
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
    fuzzsupport::recallElements(data, size, nullptr, [settings](const TiXmlElement* e) { recall(e, settings); });
    return 0;
}
