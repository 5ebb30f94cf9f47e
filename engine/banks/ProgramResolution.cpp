// Turning a program request into a self-contained program copy.
#include "BankManager.h"

#include "BankText.h"
#include "CatalogueInternal.h"

#include <Factory.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <cstdio>

namespace tessiv::Vexa {

namespace {

vktstring lowerExtension(const vktstring& path)
{
    vktstring lower;
    toLowerCase(getFileExtension(path), lower);
    return lower;
}

// Attribute text: the markup characters as entities and control bytes as
// character references, so every byte comes back unchanged from the parser.
vktstring escapeAttribute(const vktstring& text)
{
    // Escaping keeps a quote or an ampersand in a file name from ending the attribute or starting
    // an entity in the text that pluginProgramText builds.
    vktstring out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
            // be negative and be taken for control bytes. A reference such as the one for a tab
            // takes six characters and a NUL, which fits the buffer.
            if (static_cast<unsigned char>(c) < 0x20) {
                char reference[8];
                std::snprintf(reference, sizeof reference, "&#x%02X;", static_cast<unsigned char>(c));
                out += reference;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The graph that lets an engine plug-in play a file: events pass the keyboard
// statistics into the plug-in, stereo audio passes through it to the output.
vktstring pluginProgramText(const vktstring& stem, const vktstring& plugin, const vktstring& file)
{
    vktstring xml = "<Program id=\"0\" name=\"" + escapeAttribute(stem) + "\">\n";
    xml += "<Element id=\"0\" path=\"*Input\"/>\n";
    xml += "<Element id=\"3\" path=\"*KeyboardStats\"/>\n";
    xml += "<Element id=\"1\" path=\"" + escapeAttribute(plugin) + "\">\n";
    // The file travels as a property, which addElement copies into the plug-in element's
    // vendorSpecific field.
    xml += "<Property name=\"vendor_specific\" value=\"" + escapeAttribute(file) + "\"/>\n";
    xml += "</Element>\n";
    xml += "<Element id=\"2\" path=\"*Output\"/>\n";
    // Each row holds source, source pin, destination and destination pin. Pin m0 runs through
    // elements 0, 3, 1 and 2, while a0 and a1 go from 0 to 1 to 2.
    static const char* const kLinks[][4] = {
        {"0", "m0", "3", "m0"}, {"3", "m0", "1", "m0"}, {"1", "m0", "2", "m0"}, {"0", "a0", "1", "a0"},
        {"0", "a1", "1", "a1"}, {"1", "a0", "2", "a0"}, {"1", "a1", "2", "a1"},
    };
    for (const auto& link : kLinks)
        xml += vktstring("<Link source=\"") + link[0] + "\" source_pin=\"" + link[1] + "\" destination=\"" +
               link[2] + "\" destination_pin=\"" + link[3] + "\"/>\n";
    xml += "</Program>\n";
    return xml;
}

// True when each element's file is on disk; built-in elements, whose path starts with "*", have
// none to check. One absent file rules out the whole entry.
bool entryFilesExist(const ProgramInternal& program)
{
    for (const auto& element : program.elements) {
        const vktstring& path = element.second.path;
        if (!path.empty() && path[0] == '*')
            continue;
        const vktstring file = program.bankFolder ? collapseParentReferences(*program.bankFolder + "/" + path) : path;
        if (!fileExists(file))
            return false;
    }
    return true;
}

} // namespace

bool ProgramWrapper::isSingleSFZ() const
{
    // The size test comes first because begin() of an empty map must not be dereferenced.
    return program.elements.size() == 1 && lowerExtension(program.elements.begin()->second.path) == "sfz";
}

// The lock is held for the whole call, since the candidates point into a bank that must not change
// or go away before the chosen program is copied.
bool BankManager::getProgramWrapper(const ProgramRequest& request, ProgramWrapper& out)
{
    catalogue::Lock lock(m_mutex, "getProgramWrapper");
    if (!lock.held())
        return false;

    // Clears the result of an earlier call. resolveFile depends on this, because emplace would not
    // replace an element already stored under key 0.
    out = ProgramWrapper();

    vktstring name = request.name;
    int32_t bankId = request.bankId;
    const auto version = static_cast<uint32_t>(request.version);

    // Older sessions name the reverb plug-in where a program of a reverb bank is meant.
    if (bankId == -1 && name == "com.Halvoren.Hallmere") {
        // The banks are tried in a fixed order and the first one present wins. With none of them
        // the id stays -1, and the name goes to resolveFile, which rejects it for its extension.
        if (m_banks.count(1012)) {
            bankId = 1012;
            name = "Conv+Hal";
        } else if (m_banks.count(1009)) {
            bankId = 1009;
            name = "Hallmere";
        } else if (m_banks.count(1004)) {
            bankId = 1004;
            name = "Hallmere";
        }
    }

    if (bankId == -1)
        return resolveFile(name, out);

    auto bank = m_banks.find(bankId);
    if (bank == m_banks.end()) {
        logError("BankManager::getProgramWrapper inBankID:", bankId, " not found!");
        return false;
    }

    // Complete entries by version; of equal versions the one read later wins.
    std::map<uint32_t, const ProgramInternal*> candidates;
    auto range = bank->second->programs.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        // Incomplete entries are left out before the version is chosen, so an older complete entry
        // can stand in for a newer one whose files are missing.
        if (entryFilesExist(it->second))
            candidates[it->second.version] = &it->second;
        else
            logError("BankManager::getProgramWrapper: progName", name, "v:", it->second.version,
                     " entry exists in bank but its missing important files!");
    }
    if (candidates.empty()) {
        logError("BankManager::getProgramWrapper: ", name, " not found in bank!!");
        return false;
    }
    // An exact match is preferred, otherwise the highest version is taken: with versions 3 and 5,
    // a request for 3 gives 3 and a request for 4 gives 5. Stepping back from the end is valid
    // because the map is not empty here.
    auto chosen = candidates.find(version);
    if (chosen == candidates.end())
        chosen = std::prev(candidates.end());

    out.program = *chosen->second;
    out.name = name;
    out.bankId = bankId;
    out.version = static_cast<int32_t>(chosen->first);
    out.cc7Support = bank->second->cc7Support;
    out.cc10Support = bank->second->cc10Support;
    return true;
}

// Expects a freshly reset result and the catalogue lock held by getProgramWrapper. The bank id
// keeps its default of -1 on each path.
bool BankManager::resolveFile(const vktstring& name, ProgramWrapper& out)
{
    const vktstring extension = lowerExtension(name);
    if (extension == "sfz") {
        vktstring path;
        toForwardSlashes(name, path);
        if (!fileExists(path)) {
            logWarning("BankManager::getProgramWrapper: lone SFZ", name, " not found");
            return false;
        }
        ElementInternal element;
        element.path = path;
        out.program.elements.emplace(0, std::move(element));
        out.name = path;
        out.version = 0;
        return true;
    }
    if (extension == "castineg") {
        // The return value of loadFile says only that nothing was thrown, so success is judged by
        // whether elements were read.
        out.program.loadFile(name);
        out.name = name;
        out.version = 0;
        return !out.program.elements.empty();
    }
    if (!name.empty() && name[0] == '*')
        return resolvePluginFile(name, extension, out);
    logWarning(static_cast<const void*>(this), " BankManager::getProgramWrapper ", name, " unknown extension!");
    return false;
}

bool BankManager::resolvePluginFile(const vktstring& name, const vktstring& extension, ProgramWrapper& out)
{
    // The first bar divides the name, and later ones stay in the file part. "*abc|/f/Pad.xyz"
    // gives the plug-in "*abc", the file "/f/Pad.xyz" and the id "abc".
    const std::size_t bar = name.find('|');
    if (bar == vktstring::npos) {
        logError(static_cast<const void*>(this), " BankManager::getProgramWrapper ", name, " converter error!");
        return false;
    }
    const vktstring plugin = name.substr(0, bar);
    const vktstring file = name.substr(bar + 1);
    // The factory is asked without the star, while the element path in the program text keeps it.
    const vktstring id = plugin.substr(1);
    if (!Factory::instance().isPluginRegistered(id)) {
        logError("Required plugin to load this filetype", extension, " is not available ", id);
        return false;
    }

    // Parsed from memory: a file would be a predictable name in a shared folder.
    const vktstring text = pluginProgramText(removeFileExtension(getFileName(file)), plugin, file);
    TiXmlDocument document;
    const TiXmlElement* root = tessiv::parseXMLText(document, text, "program text for " + file, tessiv::XMLEncoding::Legacy)
                                   ? document.FirstChildElement("Program")
                                   : nullptr;
    if (!root) {
        logError("BankManager::getProgramWrapper ", name, " program text not parsed: ", document.ErrorDesc());
        return false;
    }
    DocumentLines lines("program text for " + file);
    out.program.readAttributes(root);
    if (out.program.scanChildren(root))
        out.name = name;
    return !out.program.elements.empty();
}

bool BankManager::getProgramSFZPath(const ProgramRequest& request, vktstring& path)
{
    // Without a bank the name itself is returned as the path; neither its extension nor its
    // existence is checked.
    if (request.bankId == -1) {
        path = request.name;
        return true;
    }
    ProgramWrapper wrapper;
    // The order of the tests matters: the element is looked at only once the program is known to
    // have exactly one.
    if (!getProgramWrapper(request, wrapper) || wrapper.program.elements.size() != 1 ||
        lowerExtension(wrapper.program.elements.begin()->second.path) != "sfz")
        return false;
    // No reference file is passed, because a program read from a bank carries the bank's folder
    // and its path is joined to that.
    path = wrapper.program.getElementPath(0);
    return true;
}

} // namespace tessiv::Vexa
