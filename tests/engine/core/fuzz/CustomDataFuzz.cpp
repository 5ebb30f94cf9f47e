// Element text into custom-data blocks: every "CustomData" and "CustomDataLarge"
// element of the input, at any depth, is read into a block of the size the preset
// target reader gives it, handed to a provider under its "Target" name, and written
// back. Session documents make good seeds.
#include "CustomData.h"
#include "CustomDataText.h"

#include <XmlDocumentFile.h>

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessiv::Vexa;

void readBlocks(const TiXmlElement* element, CustomDataProvider& provider, int depth)
{
    if (depth > 64)
        return;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string name = child->ValueStr();
        if (name != "CustomData" && name != "CustomDataLarge") {
            readBlocks(child, provider, depth + 1);
            continue;
        }
        std::vector<uint8_t> raw(name == "CustomData" ? kCustomDataSize : kCustomDataLargeSize, 0);
        auto* block = reinterpret_cast<CustomData*>(raw.data());
        clearCustomData(block);
        fromXML(block, child, raw.size());
        std::unique_ptr<TiXmlElement> written(toXML(block, raw.size()));

        CustomDataKey key;
        key.type = block->type;
        const char* target = element->Attribute("name");
        key.parse(target ? target : "");
        provider.setCustomData(block, key, true);
        CustomData* stored = provider.getCustomData(nullptr, key);
        NestedMap map;
        readNestedMap(stored, map, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument document;
    parseXmlText(document, std::string(reinterpret_cast<const char*>(data), size), "fuzz input");
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return 0;
    CustomDataProvider provider;
    TiXmlElement wrapper("Target");
    wrapper.InsertEndChild(*root);
    readBlocks(&wrapper, provider, 0);
    TiXmlElement out("Slot");
    provider.serialize(&out, false);
    return 0;
}
