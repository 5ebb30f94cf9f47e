// Session text into effect slots: every "EffectSlot" element of the input (the
// root itself or its children) is recalled into a fresh slot, which then writes its
// element again. The programs come from a small bank of built-in units whose
// parameter tables reach the slot's bounds.
#include "ESlotDetails.h"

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
    if (settings)
        return settings;
    // The catalogue lives for the whole run. Its descriptors are packed, so their
    // name pointers sit unaligned where the leak checker cannot see them.
    __lsan::ScopedDisabler keptForTheRun;
    tessiv::Vexa::initMixKernels();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/effectslotfuzz-" + std::to_string(getpid()) + ".xml";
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
    settings->productId = 1010;
    return settings;
}

void recall(const TiXmlElement* element, EngineSettings* settings)
{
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
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return 0;
    if (root->ValueStr() == "EffectSlot")
        recall(root, settings);
    int recalled = 0;
    for (const TiXmlElement* child = root->FirstChildElement("EffectSlot"); child && recalled < 8;
         child = child->NextSiblingElement("EffectSlot"), ++recalled)
        recall(child, settings);
    return 0;
}
