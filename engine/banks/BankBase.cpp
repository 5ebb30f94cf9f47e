/*
 * Reads the identity attributes, defines and properties of bank records from XML and answers
 * property lookups. Parsing a define stores its resolved text in the record's own map, where later
 * defines can refer to it, so siblings must be parsed in document order. Identity attributes have
 * to be read before the defines, because a preference lookup builds its domain from vendor and
 * product.
 */
#include "BankBase.h"

#include "BankText.h"
#include "XmlAttributes.h"

#include <TVK/Config.h>
#include <TVK/Log.h>

#include <vector>

namespace tessiv::Vexa {

void BankBase::readAttributes(const TiXmlElement* element)
{
    xml::readInt32(element, "id", id);
    xml::readUInt32(element, "version", version);
    xml::readText(element, "name", name);
    xml::readText(element, "vendor", vendor);
    xml::readText(element, "product", product);
}

bool BankBase::parseDefine(const TiXmlNode* node, vktstring& error)
{
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element) {
        error = "BankBase::parseDefine no element";
        return false;
    }
    const char* nameText = element->Attribute("name");
    const char* valueText = element->Attribute("value");
    // An incomplete define is skipped as a success, so the caller's scan can go on to the next
    // sibling.
    if (!nameText || !valueText)
        return true;
    const vktstring key = nameText;
    const vktstring value = valueText;

    vktstring resolved;
    const std::size_t dollar = value.find('$');
    if (dollar == vktstring::npos) {
        resolved = value;
    } else {
        const std::size_t slash = value.find('/', dollar);
        // The key keeps its dollar sign: with $ROOT known as /lib, the value x$ROOT/kits has
        // dollar 1 and slash 6, looks up $ROOT and becomes x/lib/kits. Without a slash after the
        // dollar no define is looked up.
        auto known = slash == vktstring::npos ? defines.end() : defines.find(value.substr(dollar, slash - dollar));
        if (known != defines.end()) {
            resolved = value.substr(0, dollar) + known->second + value.substr(slash);
        } else {
            if (vendor.empty() || product.empty()) {
                error = "scanDefines MISSING product or vendor!";
                return false;
            }
            if (!oemBank) {
                // The rest of the value is a key path into the product's system
                // preferences. The store refuses domains that are not two safe
                // names, which then reads like a missing preference.
                std::vector<vktstring> keys;
                splitString(value.substr(dollar + 1), "/", keys);
                vktstring preference;
                resolved = value.substr(0, dollar);
                if (getConfigStringAtPath(makeProductDomain(vendor, product), keys, preference, CONFIG_SYSTEM))
                    resolved += preference;
            }
        }
    }

    if (!resolved.empty()) {
        defines[key] = resolved;
        return true;
    }
    // An empty result does not overwrite: an earlier value of the same name stays and the define
    // counts as read. Only a name with no value at all fails.
    if (defines.find(key) == defines.end()) {
        error = "Couldn't read define : " + value + " from preferences";
        return false;
    }
    if (!oemBank)
        logError("Something wrong with macro ", key);
    return true;
}

bool BankBase::addProperty(const TiXmlNode* node)
{
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    const char* key = element ? element->Attribute("name") : nullptr;
    const char* value = element ? element->Attribute("value") : nullptr;
    if (!key || !value) {
        logError("BankBase::addProperty bad prop");
        return false;
    }
    properties[key] = value;
    return true;
}

vktstring BankBase::getProperty(const vktstring& key) const
{
    auto it = properties.find(key);
    return it == properties.end() ? vktstring() : it->second;
}

bool BankBase::getDoubleProperty(const vktstring& key, double& out) const
{
    auto it = properties.find(key);
    if (it == properties.end())
        return false;
    // Parsed into a local so that out keeps the caller's value when the text is not a number.
    double value = 0.0;
    if (!stringToDouble(it->second.c_str(), &value))
        return false;
    out = value;
    return true;
}

} // namespace tessiv::Vexa
