/*
 * Loads an instrument bank from an XML file or from an element already parsed, and offers its
 * programs as a flat list of records. Both ways in read the root's attributes first, then walk its
 * children, then read the support flags. Each program takes a copy of the bank's state as it
 * stands when its element is reached, so the order of elements in the document matters. The record
 * list is built from the finished programs on first request and then kept, so it should be asked
 * for only after loading.
 */
#include "Bank.h"
#include "XmlDocumentFile.h"

#include "BankManager.h"
#include "XmlAttributes.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace tessiv::Vexa {

// Total size of the program records exported by all banks together. The list headers are not
// counted.
std::atomic<uint64_t> Bank::s_exportedBytes{0};

Bank::~Bank() = default;

// Reports each failure through false and a text in error, and lets no exception out. What was read
// before a failure stays in the bank.
bool Bank::open(const vktstring& path, vktstring& error)
{
    try {
        vktstring p;
        toForwardSlashes(path, p);
        if (!fileExists(p)) {
            isRegularFileOrAbsent(p, "bank file"); // logs a dangling link as what it is
            error = "Cannot find instrument bank file at " + p;
            return false;
        }
        logInfo("Bank::open before create doc:", p);
        TiXmlDocument document;
        if (!loadXmlDocument(document, p, "bank file")) {
            // TinyXML counts its error row and column from 1, and gives 0 when the
            // error has no position (no element at all): the document is at fault
            // from its start then.
            const int row = document.ErrorRow() > 0 ? document.ErrorRow() : 1;
            // A column is used only when there is a row: row 3 with column 0 is reported as 3 and
            // 1.
            const int column = document.ErrorRow() > 0 ? std::max(document.ErrorCol(), 1) : 1;
            error = "Bank::open doc not loaded! exists:" + vktstring(fileExists(p) ? "1" : "0") +
                    " row:" + std::to_string(row) + " col:" + std::to_string(column);
            return false;
        }
        logInfo("Bank::open doc.LoadFile:", p);

        const TiXmlElement* root = document.FirstChildElement("Bank");
        if (!root) {
            root = document.FirstChildElement("VexaBank");
            if (root)
                logInfo("Legacy VEXA Bank found!!!");
        }
        if (!root) {
            error = "Bank::open :" + p + " no bank element";
            return false;
        }

        // A bank of many elements of one fault gives one line of each and a count.
        DocumentLines lines("bank file " + p);
        logInfo("Bank::bank step1");
        files.insert(p);
        // Must be set before the children are scanned, because readProgram copies it into every
        // program.
        folder = getParentFolder(p);
        readAttributes(root);
        logInfo("Bank::bank step2");
        try {
            scanChildren(root);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        logInfo("Bank::bank step3");
        readSupportFlags(root);
        logInfo("Bank::bank step4");
        logInfo("Bank::bank step5");
        logInfo("Bank::open after  create doc:", p);
        return true;
    } catch (...) {
        error = "Bank::open unknown exception!";
        return false;
    }
}

// Fills the bank from an element the caller has parsed. A null root counts as success and leaves
// just the folder set. Unlike open, it has no error text and no catch around the attribute
// reading.
bool Bank::openElement(const TiXmlElement* root, const vktstring& bankFolder)
{
    toForwardSlashes(bankFolder, folder);
    if (!root)
        return true;
    readAttributes(root);
    scanChildren(root);
    readSupportFlags(root);
    return true;
}

void Bank::readSupportFlags(const TiXmlElement* root)
{
    // A flag is on for any number but 0. An absent attribute turns it off.
    auto flag = [root](const char* key) {
        int32_t value = 0;
        return xml::readInt32(root, key, value) && value != 0;
    };
    pcSupport = flag("pc_support");
    cc7Support = flag("cc7_support");
    cc10Support = flag("cc10_support");
}

// Handles the direct children in document order and skips nodes that are not elements, such as
// comments. A Define that fails to parse ends the scan: programs before it stay, and later ones
// are not read. Exceptions become a warning and false.
bool Bank::scanChildren(const TiXmlNode* node)
{
    if (!node)
        return false;
    try {
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            const TiXmlElement* element = child->ToElement();
            if (!element)
                continue;
            const char* type = element->Value();
            // The comparison is case-sensitive, so only this element is accepted in two spellings.
            if (!std::strcmp(type, "Define") || !std::strcmp(type, "define")) {
                vktstring error;
                if (!parseDefine(element, error)) {
                    logWarning("Bank::scanChildren parse:", error);
                    return false;
                }
            } else if (!std::strcmp(type, "GUI")) {
                const char* path = element->Attribute("path");
                const char* target = element->Attribute("target");
                if (path && *path && target && *target)
                    guiTargets[target] = path;
            } else if (!std::strcmp(type, "Program")) {
                readProgram(element);
            } else if (!std::strcmp(type, "Property")) {
                addProperty(element);
            } else {
                logInfo("Children child->Type()==1 ", type);
            }
        }
    } catch (...) {
        logWarning("Bank::scanChildren unknown exception");
        return false;
    }
    return true;
}

// Builds one program in layers: the bank's values, then defaults, then the element's own
// attributes, then its children. It joins the bank only if the scan succeeds and yields at least
// one element. Otherwise it is skipped with a warning.
void Bank::readProgram(const TiXmlElement* element)
{
    ProgramInternal program;
    program.defines = defines;
    program.vendor = vendor;
    program.product = product;
    program.bankFolder = folder;

    xml::readText(element, "category", program.category);
    if (!xml::readInt32(element, "mode_offset", program.modeOffset))
        program.modeOffset = -1;
    if (!xml::readInt32(element, "export", program.exportFlag))
        program.exportFlag = 1;

    program.version = version;
    if (element->Attribute("version")) {
        uint32_t entryVersion = 0;
        xml::readUInt32(element, "version", entryVersion);
        // In a bank of version 5, a program marked 3 keeps 3 and is flagged as older, while one
        // marked 5 or left unmarked simply has 5.
        if (entryVersion < version) {
            program.olderThanBank = 1;
            program.version = entryVersion;
        } else if (entryVersion > version) {
            // readAttributes below takes the higher version.
            logError("progam member version(", entryVersion, ") higher than bank version(", version, ")");
        }
    }

    vktstring type;
    // programKinds collects bits over the whole bank: 1 for instruments, 2 for effects, 3 when it
    // has both. A program without a type counts as an instrument, and an unknown type sets no bit.
    if (xml::readText(element, "type", type)) {
        vktstring lower;
        toLowerCase(type, lower);
        if (lower == "effect") {
            program.programType = 2;
            programKinds |= 2;
        } else if (lower == "instrument") {
            program.programType = 1;
            programKinds |= 1;
        }
    } else {
        programKinds |= 1;
    }

    // The bank's targets come first so that the program's own "gui" can override them, for every
    // target listed under this bank's id.
    program.guiTargets = guiTargets;
    vktstring gui;
    if (xml::readText(element, "gui", gui)) {
        std::vector<vktstring> targets;
        BankManager::getGuiControlSets(id, targets);
        for (const vktstring& target : targets)
            program.guiTargets[target] = gui;
    }

    program.readAttributes(element);
    if (program.scanChildren(element) && !program.elements.empty()) {
        // Copied beforehand, because the move may empty the program's name.
        const vktstring key = program.name;
        programs.emplace(key, std::move(program));
    } else {
        logWarning("Bank program skipped:", program.name);
    }
}

// The first call builds the list, and concurrent callers wait for it. Later calls return the same
// pointer, which the bank owns. If memory runs out, the result is null and stays null, as the once
// flag is then already used.
const ProgramListExport* Bank::getProgramListExport()
{
    std::call_once(m_exportOnce, [this] {
        const std::size_t count = programs.size();
        auto list = std::unique_ptr<ProgramListExport>(new (std::nothrow) ProgramListExport{});
        // The trailing parentheses zero the records. The copies below rely on this, as they write
        // no terminator.
        auto records = std::unique_ptr<ProgramListRecord[]>(new (std::nothrow) ProgramListRecord[count]());
        if (!list || (count && !records))
            return;
        std::size_t i = 0;
        for (const auto& [programName, program] : programs) {
            ProgramListRecord& record = records[i++];
            record.version = 1;
            // Text that is too long is cut to leave the field's last byte zero.
            const std::size_t categoryLength = std::min(program.category.size(), sizeof(record.category) - 1);
            std::memcpy(record.category, program.category.data(), categoryLength);
            const std::size_t nameLength = std::min(programName.size(), sizeof(record.name) - 1);
            std::memcpy(record.name, programName.data(), nameLength);
        }
        list->version = 1;
        list->count = static_cast<int32_t>(count);
        // Stays valid after the move below, which hands over ownership without moving the array.
        list->records = records.get();
        m_export = std::move(list);
        m_exportRecords = std::move(records);
        // fetch_add returns the earlier value, so the amount is added again for the log: 1,000
        // plus 200 gives 1,200.
        const uint64_t total = s_exportedBytes.fetch_add(count * sizeof(ProgramListRecord)) + count * sizeof(ProgramListRecord);
        logInfo("total exportUsedMem for banks is now:", total);
    });
    return m_export.get();
}

uint64_t Bank::exportedBytes()
{
    return s_exportedBytes.load();
}

} // namespace tessiv::Vexa
