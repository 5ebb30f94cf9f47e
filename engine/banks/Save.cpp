#include "Save.h"

#include "XmlDocumentFile.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <cstdio>
#include <exception>

namespace tessiv::Vexa {

namespace {

// The root's attribute as "%u", kept in 32 bits; 0 when anything is missing.
int32_t readRootUnsigned(const vktstring& path, const char* attribute)
{
    TiXmlDocument document;
    if (!loadXmlDocument(document, path, "save file"))
        return 0;
    const TiXmlElement* root = document.FirstChildElement("Save");
    unsigned value = 0;
    if (!root || !root->Attribute(attribute) || std::sscanf(root->Attribute(attribute), "%u", &value) != 1)
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

bool Save::open(const vktstring& path)
{
    try {
        TiXmlDocument document;
        if (!loadXmlDocument(document, path, "save file")) {
            logError("Save::open doc failed for ", path, " exists:", fileExists(path) ? 1 : 0);
            return true;
        }
        const TiXmlElement* root = document.FirstChildElement("Save");
        if (!root) {
            logError("Save::open not a valid save file!");
            return true;
        }
        readable = true;
        unsigned unsignedValue = 0;
        if (const char* text = root->Attribute("version"); text && std::sscanf(text, "%u", &unsignedValue) == 1)
            version = static_cast<int32_t>(unsignedValue);
        int signedValue = 0;
        if (const char* text = root->Attribute("productID"); text && std::sscanf(text, "%d", &signedValue) == 1)
            productId = signedValue;

        for (const TiXmlElement* child = root->FirstChildElement("Attribute"); child;
             child = child->NextSiblingElement("Attribute")) {
            const char* name = child->Attribute("name");
            const char* value = child->Attribute("value");
            if (!name || !value)
                continue;
            const vktstring key = name;
            attributes[key] = value;
            if (key == "Author") {
                author = value;
            } else if (key == "Comment") {
                comment = value;
            } else if (key == "SoundAttribute" || key == "NKSi-subtype") {
                soundAttributes.emplace_back(value);
            } else if (key == "NKSi-mode") {
                std::vector<vktstring> items;
                splitString(vktstring(value), "|", items);
                soundAttributes.insert(soundAttributes.end(), items.begin(), items.end());
            } else if (key == "SoundType" || key == "NKSi-type") {
                soundTypes.emplace_back(value);
            }
        }
        return true;
    } catch (const std::exception&) {
        logError("Save::open unknown except!");
        return false;
    }
}

int32_t Save::openVersionOnly(const vktstring& path)
{
    try {
        return readRootUnsigned(path, "version");
    } catch (const std::exception&) {
        logError("Save::openVersionOnly unknown except!");
        return 0;
    }
}

int32_t Save::openProductIdOnly(const vktstring& path)
{
    try {
        return readRootUnsigned(path, "productID");
    } catch (const std::exception&) {
        logError("Save::openProductIdOnly unknown except!");
        return 0;
    }
}

} // namespace tessiv::Vexa
