/*
 * Builds a program's graph from XML and answers questions about the files its elements play.
 * loadFile opens a document and passes its root to readAttributes and then scanChildren, which
 * hands each child to the add method for its tag. Elements take copies of the program's defines,
 * vendor and product while they are read, so these must be in place beforehand, and a define
 * further down the file does not reach an earlier element. An incomplete entry is dropped on its
 * own, while an unresolved define or an exception ends the scan and keeps what was already added.
 */
#include "ProgramInternal.h"
#include "XmlDocumentFile.h"

#include "BankText.h"
#include "XmlAttributes.h"

#include <SubstituteDefines.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstring>

namespace tessiv::Vexa {

namespace {

// Host-parameter keys wrap at 65536, so a longer run only rewrites the same keys.
constexpr uint64_t kMaxHostParamRun = 65536;

// The comparison is case-sensitive, which is why scanChildren tests both "Define" and "define".
bool isNamed(const TiXmlNode* node, const char* type)
{
    return !std::strcmp(node->Value(), type);
}

} // namespace

bool ProgramInternal::scanChildren(const TiXmlNode* node)
{
    if (!node || !node->ToElement())
        return false;
    try {
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            // Comments and text between the tags are nodes too and are passed over here.
            if (child->Type() != TiXmlNode::TINYXML_ELEMENT)
                continue;
            if (isNamed(child, "Define") || isNamed(child, "define")) {
                vktstring error;
                if (!parseDefine(child, error)) {
                    logWarning("ProgramInternal::scanChildren parse:", error);
                    return false;
                }
            } else if (isNamed(child, "Element")) {
                addElement(child);
            } else if (isNamed(child, "GUI")) {
                addGUI(child);
            } else if (isNamed(child, "Link")) {
                addLink(child);
            } else if (isNamed(child, "Label")) {
                // Labels are for people reading the file.
            } else if (isNamed(child, "Param")) {
                addParam(child);
            } else if (isNamed(child, "HostParams")) {
                addHostParams(child);
            } else {
                // An unknown tag is logged and does not make the scan fail.
                logInfo("Program child->Type()==1 ", child->Value());
            }
        }
    } catch (...) {
        logWarning("ProgramInternal::scanChildren unknown exception");
        return false;
    }
    return true;
}

void ProgramInternal::addElement(const TiXmlNode* node)
{
    const TiXmlElement* xml = node->ToElement();
    if (!xml)
        return;
    vktstring path;
    // A path needs at least two characters, so a lone "*" is refused as well.
    if (!xml::readText(xml, "path", path) || path.size() < 2)
        return;

    ElementInternal element;
    // A copy, so defines added while scanning the element stay with it and do not reach the
    // program or its other elements. It must be made before the element's own attributes and
    // children are read.
    element.defines = defines;
    element.vendor = vendor;
    element.product = product;
    element.path = path;

    int32_t id = 0;
    xml::readInt32(xml, "id", id);
    // An id of -1 becomes 18446744073709551615 and sorts last; an element without an id gets key
    // 0.
    const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(id));
    element.readAttributes(xml);

    // An element that cannot be read is left out, but the rest of the program is still scanned.
    if (!element.scanChildren(xml)) {
        logWarning("element ", path, " will be skipped");
        return;
    }

    // Properties are applied after the attributes and the children have been read. Each one
    // changes its field only if it yields a number.
    if (!element.properties.empty()) {
        double number = 0.0;
        int64_t whole = 0;
        if (element.getDoubleProperty("pan", number))
            element.pan = number;
        if (element.getDoubleProperty("volume", number))
            element.volume = number;
        if (element.getDoubleProperty("tune", number))
            element.tune = number;
        // The double goes through a checked step to 64 bits because casting an out-of-range double
        // straight to an integer is undefined. The narrower casts then keep the low bits: a
        // "param_offset" of 65537 becomes 1, an "ain" of 258 becomes 2.
        if (element.getDoubleProperty("transpose", number) && xml::truncateToInt64(number, whole))
            element.transpose = static_cast<int32_t>(whole);
        if (element.getDoubleProperty("ain", number) && xml::truncateToInt64(number, whole))
            element.ioConfig[0] = static_cast<uint8_t>(whole);
        if (element.getDoubleProperty("aout", number) && xml::truncateToInt64(number, whole))
            element.ioConfig[1] = static_cast<uint8_t>(whole);
        if (element.getDoubleProperty("param_offset", number) && xml::truncateToInt64(number, whole))
            element.paramOffset = static_cast<uint16_t>(whole);
        if (element.getDoubleProperty("param_gate", number))
            element.paramGate = number != 0.0;
        auto vendorSpecific = element.properties.find("vendor_specific");
        if (vendorSpecific != element.properties.end()) {
            element.vendorSpecific = vendorSpecific->second;
            // The element's own defines serve its sample file; this text uses the program's.
            if (element.vendorSpecific.find('$') != vktstring::npos)
                substituteDefines(element.vendorSpecific, defines, nullptr);
        }
    }

    elements.emplace(key, std::move(element));
}

void ProgramInternal::addLink(const TiXmlNode* node)
{
    const TiXmlElement* xml = node->ToElement();
    if (!xml)
        return;
    // The element ids start at 0, while both pin names are required. Whether the ids name existing
    // elements is not checked here, so a link may stand before its elements in the file.
    ProgramLink link;
    xml::readUInt32(xml, "source", link.source);
    xml::readUInt32(xml, "destination", link.destination);
    if (!xml::readText(xml, "source_pin", link.sourcePin) || !xml::readText(xml, "destination_pin", link.destinationPin))
        return;
    links.push_back(std::move(link));
}

void ProgramInternal::addParam(const TiXmlNode* node)
{
    const TiXmlElement* xml = node->ToElement();
    if (!xml)
        return;
    uint32_t idValue = 0;
    if (!xml::readUInt32(xml, "id", idValue))
        return;
    // Parameter ids wrap at 16 bits: 65537 addresses parameter 1.
    const auto n = static_cast<uint16_t>(idValue);

    ParameterInfo info;
    info.flags = ParameterInfo::FlagFromDescription;
    // A parameter is visible to the host unless "user" is given as 0.
    int32_t user = 1;
    xml::readInt32(xml, "user", user);
    if (user != 0)
        info.flags |= ParameterInfo::FlagHostVisible;

    double number = 0.0;
    if (xml::readDouble(xml, "value", number)) {
        const float value = xml::toFloat(number);
        // Stored at once, apart from the description. It therefore stays even if a unit problem
        // below returns before the description is saved.
        paramDefaults[n] = value;
        info.defaultValue = value;
    }
    vktstring text;
    if (xml::readText(xml, "label", text))
        info.setName(text.c_str());
    if (xml::readDouble(xml, "min", number))
        info.minValue = xml::toFloat(number);
    if (xml::readDouble(xml, "max", number))
        info.maxValue = xml::toFloat(number);

    vktstring unit;
    // The unit is optional and the type keeps its default without one. An unknown unit, or "list"
    // without its entries, drops the description.
    if (xml::readText(xml, "unit", unit)) {
        if (unit == "list") {
            vktstring list;
            if (!xml::readText(xml, "list", list)) {
                logError("Param list missing details");
                return;
            }
            info.type = ParameterInfo::TypeList;
            info.setValueList(list.c_str());
        } else if (unit == "float") {
            info.type = ParameterInfo::TypeFloat;
        } else if (unit == "int") {
            info.type = ParameterInfo::TypeInt;
        } else if (unit == "bool") {
            info.type = ParameterInfo::TypeBool;
        } else if (unit == "Hz") {
            info.type = ParameterInfo::TypeHz;
        } else if (unit == "dB") {
            info.type = ParameterInfo::TypeDB;
        } else {
            logError("Unknown param unit for ", n, " (", unit, ")");
            return;
        }
    }

    if (xml::readText(xml, "display_mode", text))
        info.displayMode = ParameterInfo::getDisplayModeFromText(text);
    if (xml::readText(xml, "display_format", text))
        info.setFormat(text.c_str());
    // The switch values share the display fields and are read after them, so they win.
    if (xml::readDouble(xml, "display_factor", number))
        info.factor = xml::toFloat(number);
    if (xml::readDouble(xml, "display_offset", number))
        info.offset = xml::toFloat(number);
    if (xml::readDouble(xml, "on_value", number))
        info.factor = xml::toFloat(number);
    if (xml::readDouble(xml, "off_value", number))
        info.offset = xml::toFloat(number);

    // Assignment lets a later entry with the same id replace the earlier description.
    paramInfos[n] = info;
}

// Maps a run of consecutive host parameters onto internal ones: source 10, destination 100 and
// size 3 give 10 to 100, 11 to 101 and 12 to 102. Later runs overwrite earlier keys, and a size of
// 0 maps nothing.
void ProgramInternal::addHostParams(const TiXmlNode* node)
{
    const TiXmlElement* xml = node->ToElement();
    if (!xml)
        return;
    uint32_t source = 0;
    uint32_t destination = 0;
    if (!xml::readUInt32(xml, "source_id", source) || !xml::readUInt32(xml, "destination_id", destination))
        return;
    uint32_t size = 1;
    xml::readUInt32(xml, "size", size);
    uint64_t run = size;
    if (run > kMaxHostParamRun) {
        logWarning("ProgramInternal::addHostParams size ", size, " limited to ", kMaxHostParamRun);
        run = kMaxHostParamRun;
    }
    if (run == kMaxHostParamRun) {
        // A run over every key: the keys are walked in order rather than each looked
        // up, so a file of many such runs costs no more than reading it.
        for (uint32_t key = 0; hostParams.size() < kMaxHostParamRun && key < kMaxHostParamRun; ++key)
            hostParams.emplace_hint(hostParams.end(), static_cast<uint16_t>(key), 0);
        // The distance from source wraps at 16 bits, giving the same result as the plain loop
        // below. With source 10 and destination 100, key 5 lies 65531 steps on, and 100 + 65531
        // wraps to 95.
        for (auto& [key, value] : hostParams)
            value = static_cast<uint16_t>(destination + static_cast<uint16_t>(key - source));
        return;
    }
    // Both sides wrap, so a run of 2 from source 65535 fills keys 65535 and 0.
    for (uint64_t i = 0; i < run; ++i)
        hostParams[static_cast<uint16_t>(source + i)] = static_cast<uint16_t>(destination + i);
}

void ProgramInternal::addGUI(const TiXmlNode* node)
{
    const TiXmlElement* xml = node->ToElement();
    if (!xml) {
        logError("ProgramInternal::addGUI error 1");
        return;
    }
    vktstring target;
    vktstring path;
    if (!xml::readText(xml, "target", target) || !xml::readText(xml, "path", path) || path.empty()) {
        logError("ProgramInternal::addGUI error 2");
        return;
    }
    // A later entry for the same target replaces the earlier path.
    guiTargets[target] = path;
}

bool ProgramInternal::loadFile(const vktstring& path)
{
    try {
        vktstring p;
        toForwardSlashes(path, p);
        TiXmlDocument document;
        DocumentLines lines("program file " + p);
        if (loadXmlDocument(document, p, "program file")) {
            const TiXmlElement* root = document.FirstChildElement("Program");
            if (!root)
                root = document.FirstChildElement("VexaProgram");
            if (root) {
                // Attributes come before children so that whatever they set is there when the
                // elements copy from the program.
                readAttributes(root);
                scanChildren(root);
            }
        } else {
            logError("Bank::open doc not loaded! exists:", fileExists(p) ? "1" : "0");
        }
        logInfo("Bank::open after  create doc:", p);
        return true;
    } catch (...) {
        logError("Bank::open unknown except!");
        return false;
    }
}

// The pointer refers into the element map, so it is valid only while this program and that element
// exist.
const ElementInternal* ProgramInternal::getFirstElement() const
{
    return elements.empty() ? nullptr : &elements.begin()->second;
}

vktstring ProgramInternal::getElementPath(uint64_t elementId, const std::optional<vktstring>& referenceFile) const
{
    auto it = elements.find(elementId);
    if (it == elements.end() || it->second.path.empty())
        return "ERROR";
    const vktstring& path = it->second.path;
    vktstring full;
    // The bank folder is tested first, so for a program from a bank even a path starting with "*"
    // or "/" is joined to it. Outside a bank, "a.sfz" with the reference file "/p/x.castineg"
    // gives "/p/a.sfz".
    if (bankFolder) {
        full = *bankFolder + "/" + path;
    } else if (path[0] == '*') {
        return "INTERNAL";
    } else if (path[0] != '/') {
        if (!referenceFile)
            return "ERROR";
        full = getParentFolder(*referenceFile) + "/" + path;
    } else {
        full = path;
    }
    return collapseParentReferences(full);
}

} // namespace tessiv::Vexa
