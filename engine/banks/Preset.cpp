/*
 * Moves presets between XML documents and the map of serial targets. open and openText parse a
 * file or a string and pass the document to readDocument, which has readTarget turn "Target"
 * elements into map entries; save walks the map and writes the finished text in one call. Unusable
 * content sets m_loadFailed while the call still answers true, and an exception makes it false.
 * Neither reader empties the targets first, so entries of an earlier load stay unless a new one
 * has the same key.
 */
#include "Preset.h"

#include "CustomData.h"
#include "XmlDocumentFile.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <cstdio>
#include <exception>

namespace tessiv::Vexa {

namespace {

// Written by save as the "version" attribute; readDocument does not look at it.
constexpr int kPresetFileVersion = 2124;

} // namespace

Preset::Preset(const PresetRequest& request)
    : target(request.targetName), firstParameter(request.paramLo), lastParameter(request.paramHi)
{
}

// A path is used as it is: on this system a backslash is part of a file's name.
bool Preset::open(const vktstring& path)
{
    DocumentLines lines("preset file " + path);
    m_loadFailed = false;
    try {
        TiXmlDocument document;
        if (!loadXmlDocument(document, path, "preset file")) {
            // The reader has said why, naming the file.
            m_loadFailed = true;
        } else if (readDocument(document)) {
            // Set only once the root was accepted; after a failed load the folder keeps its
            // earlier value.
            folder = getParentFolder(path);
        }
        logInfo("Preset::open after create doc:", path);
        return true;
    } catch (const std::exception&) {
        logError("Preset::open unknown except!");
        m_loadFailed = true;
        return false;
    }
}

bool Preset::openText(const std::string& xml)
{
    m_loadFailed = false;
    try {
        TiXmlDocument document;
        if (!parseXmlText(document, xml, "preset text")) {
            m_loadFailed = true;
        } else {
            readDocument(document);
        }
        return true;
    } catch (const std::exception&) {
        logError("Preset::open unknown except!");
        m_loadFailed = true;
        return false;
    }
}

// False when the document holds no "Preset" root.
bool Preset::readDocument(TiXmlDocument& document)
{
    const TiXmlElement* root = document.FirstChildElement("Preset");
    if (!root) {
        logError("Preset::not a valid preset file!");
        m_loadFailed = true;
        return false;
    }
    // Checked before any target is read, so a refused document leaves the map untouched. The shift
    // by 20 turns bytes into whole megabytes for the log: 5242880 gives 5.
    if (const uint64_t bytes = customDataBytes(*root); bytes > kMaxDocumentCustomDataBytes) {
        logError("Preset refused: its custom data would take ", bytes >> 20, " MB, more than ",
                 kMaxDocumentCustomDataBytes >> 20);
        m_loadFailed = true;
        return false;
    }
    int value = 0;
    // Takes the leading number, so "12abc" gives 12. Without one, productID keeps its value, -1 in
    // a fresh preset.
    if (const char* id = root->Attribute("productID"); id && std::sscanf(id, "%d", &value) == 1)
        productID = value;
    // A file of many other elements gives one line and a count.
    for (const TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (!element)
            continue;
        if (element->ValueStr() != "Target") {
            logInfo("Preset child->Type()==1 ", element->ValueStr());
            continue;
        }
        // Ends the loop but not the load: targets read so far stay and the result is still true.
        if (!readTarget(element)) {
            logWarning("Preset: a Target without type or name; it and the rest are skipped");
            break;
        }
    }
    return true;
}

// With `target` set to "A", an element of type "B" and name "C" is stored under "A" with type "B".
// Without it the key is "C", and if one attribute is missing the other serves as both.
bool Preset::readTarget(const TiXmlElement* element)
{
    const char* typeText = element->Attribute("type");
    const char* nameText = element->Attribute("name");
    std::string key;
    std::string initialType;
    if (!target.empty()) {
        key = target;
        initialType = typeText ? typeText : target;
    } else {
        if (!typeText && !nameText)
            return false;
        key = nameText ? nameText : typeText;
        initialType = typeText ? typeText : nameText;
    }
    SerialTarget read(key, initialType);
    read.deserialize(element);
    // Stored only after deserialize returns, so an exception there leaves the map as it was. A
    // later element with the same key replaces the earlier one.
    targets[key] = std::move(read);
    return true;
}

bool Preset::save(const vktstring& path, int32_t productId) const
{

    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("Preset");
    root->SetAttribute("version", kPresetFileVersion);
    root->SetAttribute("productID", productId);
    // The document owns the linked nodes and frees them on every return; the root pointer stays
    // usable for adding targets.
    document.LinkEndChild(root);
    for (const auto& [key, serialTarget] : targets) {
        if (!serialTarget.serialize(root, 0)) {
            logError("Preset::save failed for ", path, ": target ", key, " cannot be written");
            return false;
        }
    }

    TiXmlPrinter printer;
    document.Accept(&printer);
    std::string reason;
    if (!writeFile(path, printer.CStr(), printer.Size(), &reason)) {
        logError("Preset::save cannot write ", path, ": ", reason);
        return false;
    }
    return true;
}

} // namespace tessiv::Vexa
