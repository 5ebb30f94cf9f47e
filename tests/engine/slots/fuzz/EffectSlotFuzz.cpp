// Session text into effect slots: every "EffectSlot" element of the input (the
// root itself or its children) is recalled into a fresh slot, which then writes its
// element again. The programs come from a small bank of built-in units whose
// parameter tables reach the slot's bounds.
#include "ESlotDetails.h"

#include "SlotFuzzSupport.h"

namespace {

const char* const kBank = R"(<Bank id="1010" version="1" name="Fuzz" vendor="Tessiv" product="Fuzz">
  <Program name="Gain" version="1">
    <Element id="0" path="*Input"/>
    <Element id="1" path="*StereoGain"/>
    <Element id="-1" path="*Output"/>
    <Link source="0" source_pin="a0" destination="1" destination_pin="a0"/>
    <Link source="0" source_pin="a1" destination="1" destination_pin="a1"/>
    <Link source="1" source_pin="a0" destination="4294967295" destination_pin="a0"/>
    <Link source="1" source_pin="a1" destination="4294967295" destination_pin="a1"/>
    <Param id="0" value="0.5" label="Gain"/>
    <Param id="6" value="0.125" label="Six"/>
    <Param id="8" label="Eight"/>
  </Program>
  <Program name="Huge" version="2">
    <Element id="0" path="*Input"/>
    <Element id="-1" path="*Output"/>
    <Link source="0" source_pin="a0" destination="4294967295" destination_pin="a0"/>
    <Param id="65535" value="1" label="Wraps"/>
    <Param id="300" value="0.5" label="Far"/>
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
        settings = fuzzsupport::engineSettingsWithBank(kBank, "effectslotfuzz");
        settings->productId = 1010;
    }
    return settings;
}

void recall(const TiXmlElement* element, EngineSettings* settings)
{
    if (element->ValueStr() != "EffectSlot")
        return;
    tessiv::Vexa::ESlotDetails slot;
    slot.setIndex(0);
    slot.setEngineSettings(settings);
    slot.deserialize(element);
    float left[64] = {}, right[64] = {};
    float* audio[2] = {left, right};
    slot.process(audio, 64, nullptr);
    TiXmlElement root("Save");
    slot.serialize(&root, 0);
    slot.serialize(&root, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EngineSettings* settings = setUp();
    fuzzsupport::recallElements(data, size, "EffectSlot", [settings](const TiXmlElement* e) { recall(e, settings); });
    return 0;
}
