#include "SerialTarget.h"

#include "BankManager.h"
#include "SessionValue.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessiv::Vexa {

namespace {

bool resolveProductPath(int32_t productId, std::string& folder)
{
    BankManager* banks = BankManager::instance();
    return banks && banks->getProductPath(productId, folder);
}

// File-reference blocks resolve relative paths through the bank manager.
void registerProductPathResolver()
{
    static const bool registered = (setProductPathResolver(&resolveProductPath), true);
    (void)registered;
}

int32_t scanSigned(const char* text, int32_t fallback)
{
    const tessiv::OutsideValue read = tessiv::readOutsideValue(text, integerRange<int32_t>(fallback), ValueKind::Integer);
    return read.taken == tessiv::ValueTaken::AsGiven ? int32_t(read.value) : fallback;
}

} // namespace

std::string formatParamValue(float value)
{
    const double v = value;
    char text[32];
    std::to_chars_result done;
    if (std::trunc(v) == v && v >= double(INT32_MIN) && v <= double(INT32_MAX))
        done = std::to_chars(text, text + sizeof text, static_cast<int32_t>(v));
    else
        done = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return std::string(text, done.ptr);
}

void readParamElements(const TiXmlElement* element, std::map<uint16_t, double>& values, const char* childName,
                       int32_t idOffset)
{
    if (!element)
        return;
    // An element whose id or value is no number is left out: what it sets keeps what
    // it had, as when the element is absent.
    for (const TiXmlElement* child = element->FirstChildElement(childName); child;
         child = child->NextSiblingElement(childName)) {
        const char* idText = child->Attribute("id");
        int32_t id = 0;
        if (idText) {
            const tessiv::OutsideValue read =
                tessiv::readOutsideValue(idText, integerRange<int32_t>(0), ValueKind::Integer);
            if (read.taken != tessiv::ValueTaken::AsGiven) {
                logWarning("Session value ", childName, " id \"", idText, "\" is not a number it can be, left out");
                continue;
            }
            id = int32_t(read.value);
        }
        const auto key = static_cast<uint16_t>(static_cast<uint32_t>(id) + static_cast<uint32_t>(idOffset));
        const char* text = child->Attribute("value");
        if (!text) {
            values[key] = 0.0;
            continue;
        }
        double value = 0.0;
        if (!tessiv::parseStrictNumber(text, value)) {
            logWarning("Session value ", childName, " ", key, " \"", text, "\" is not a number, left out");
            continue;
        }
        values[key] = value;
    }
}

void readParamElements(const TiXmlElement* element, std::map<uint16_t, float>& values, const char* childName,
                       int32_t idOffset)
{
    std::map<uint16_t, double> read;
    readParamElements(element, read, childName, idOffset);
    // A value must be a finite float: one past the float range is held to the largest float.
    for (const auto& [key, value] : read)
        values[key] = static_cast<float>(
            heldSessionValue(std::string(childName) + " " + std::to_string(key), value, kAnyFiniteFloat));
}

bool SerialTarget::deserialize(const TiXmlElement* element)
{
    const char* nameText = element->Attribute("name");
    const char* typeText = element->Attribute("type");
    if (!nameText && !typeText) {
        logError("unnamed target nor type loaded!!");
        return false;
    }
    if (nameText)
        name = nameText;
    if (typeText)
        type = typeText;

    readParamElements(element, values, "Param", scanSigned(element->Attribute("param_delta"), 0));

    registerProductPathResolver();
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const bool small = child->ValueStr() == "CustomData";
        if (!small && child->ValueStr() != "CustomDataLarge")
            continue;
        const size_t bytes = small ? kCustomDataSize : kCustomDataLargeSize;
        std::vector<uint8_t> block(bytes, 0);
        auto* header = reinterpret_cast<CustomData*>(block.data());
        clearCustomData(header);
        fromXML(header, child, bytes);
        customData.push_back(std::move(block));
    }

    if (const char* behaviour = element->Attribute("param_behaviour"))
        paramBehaviour = static_cast<uint32_t>(scanSigned(behaviour, static_cast<int32_t>(paramBehaviour)));
    return true;
}

bool SerialTarget::serialize(TiXmlNode* parent, int flags) const
{
    auto* element = new TiXmlElement("Target");
    if (name == type)
        element->SetAttribute("name", name);
    else
        element->SetAttribute("type", type);
    for (const auto& [id, value] : values) {
        auto* param = new TiXmlElement("Param");
        param->SetAttribute("id", std::to_string(id));
        param->SetAttribute("value", formatParamValue(value));
        element->LinkEndChild(param);
    }
    bool complete = true;
    for (const std::vector<uint8_t>& raw : customData) {
        if (raw.size() < kCustomDataHeaderSize)
            continue;
        const auto* block = reinterpret_cast<const CustomData*>(raw.data());
        if (!isToBeSaved(block, flags & 1))
            continue;
        TiXmlElement* written = toXML(block, raw.size());
        if (!written) {
            logError("SerialTarget::serialize cannot write a custom-data block of target ", name);
            complete = false;
            continue;
        }
        element->LinkEndChild(written);
    }
    parent->LinkEndChild(element);
    return complete;
}

bool SerialTarget::getCustomData(size_t index, const CustomData*& block, CustomDataKey& address) const
{
    if (index >= customData.size() || customData[index].size() < kCustomDataHeaderSize)
        return false;
    block = reinterpret_cast<const CustomData*>(customData[index].data());
    address = CustomDataKey();
    address.type = block->type;
    return address.parse(name);
}

void SerialTarget::addCustomData(const CustomData* block)
{
    const bool large = static_cast<uint32_t>(block->size) > kCustomDataSize;
    const size_t bytes = large ? kCustomDataLargeSize : kCustomDataSize;
    // Never read past what the source's type allocates.
    const size_t available = std::min(bytes, CustomData::allocationSize(block->type));
    const auto* raw = reinterpret_cast<const uint8_t*>(block);
    std::vector<uint8_t> copy(bytes, 0);
    std::memcpy(copy.data(), raw, available);
    customData.push_back(std::move(copy));
}

} // namespace tessiv::Vexa
