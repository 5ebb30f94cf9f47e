/*
 * Gives programs consecutive 16-bit numbers across all banks added and works out the full paths of
 * their GUI files. The paths are resolved while a bank is being added, so the variables must be
 * filled in before addBank. Nothing here takes an entry out again, so a number keeps its program.
 */
#include "BankProgramEntry.h"

#include <Bank.h>
#include <Setup.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

using tessiv::Vexa::Bank;
using tessiv::Vexa::ProgramInternal;

ProgramList::ProgramList(const tessiv::Vexa::Setup* setup)
    : m_setup(setup)
{
    if (!setup)
        return;
    // Points into the setup, which therefore has to outlive this list.
    m_converters = &setup->converters;
    m_ownBank = setup->getDefaultBank();
}

bool ProgramList::resolveGuiFile(const std::string& path, const std::string& baseFolder, std::string& out) const
{
    if (path.empty()) {
        logError("empty guiControls ", baseFolder);
        return false;
    }
    std::string text = path;
    if (text[0] == '$') {
        const std::size_t slash = text.find('/');
        if (slash != std::string::npos) {
            auto it = variables.find(text.substr(0, slash));
            if (it != variables.end())
                text = it->second + text.substr(slash);
        }
    }
    // Further "$NAME/" pieces, left to right; an unknown name stays as written.
    std::size_t from = 0;
    // With "$SKIN" set to "dark", "gui/$SKIN/main.xml" has its "$" at 4 and the next "/" at 9; it
    // becomes "gui/dark/main.xml" and the search goes on from 8.
    for (;;) {
        const std::size_t dollar = text.find('$', from);
        if (dollar == std::string::npos)
            break;
        const std::size_t slash = text.find('/', dollar + 1);
        if (slash == std::string::npos)
            break;
        auto it = variables.find(text.substr(dollar, slash - dollar));
        if (it != variables.end()) {
            text.replace(dollar, slash - dollar, it->second);
            // Skipping the inserted text keeps a value that contains its own name from being
            // expanded without end.
            from = dollar + it->second.size();
        } else {
            from = dollar + 1;
        }
    }
    // Tested after the expansion, so a variable that holds an absolute path takes the place of the
    // base folder.
    if (isRelativePath(text))
        text = baseFolder + "/" + text;
    toForwardSlashes(text, out);
    return true;
}

void ProgramList::resolveGuiFiles(const ProgramInternal& program, const std::string& baseFolder,
                                  BankProgramEntry& entry) const
{
    for (const auto& [target, path] : program.guiTargets) {
        std::string full;
        if (resolveGuiFile(path, baseFolder, full))
            entry.guiFiles[target] = full;
    }
}

void ProgramList::addBank(const Bank* bank, bool isOwnBank)
{
    if (!bank || !m_setup)
        return;
    bankNames[static_cast<uint16_t>(bank->id & 0xFFFF)] = bank->name;
    int32_t index = 0;
    for (const auto& [key, program] : bank->programs) {
        // Skipped programs do not advance index, so the indices of a bank's entered programs have
        // no gaps.
        if ((program.exportFlag == 0 && !isOwnBank) || program.olderThanBank != 0)
            continue;
        if (bank->id == kConvertedFilesBank && m_converters) {
            // Without a "/" the whole key is the head.
            const std::string head = key.substr(0, key.find('/'));
            if (!m_converters->count(head))
                continue;
        }
        BankProgramEntry entry;
        entry.index = index;
        entry.type = program.programType;
        entry.key = key;
        entry.bankId = bank->id;
        entry.fromOwnBank = isOwnBank;
        entry.category = program.category;
        // Types serve as bits: one instrument (1) and one effect (2) make the mask 3.
        typeMask |= static_cast<uint32_t>(program.programType);

        if (bank->id == kConvertedFilesBank && m_ownBank && program.guiTargets.empty()) {
            // A converted file plays through its converter's program and takes its GUI.
            if (m_converters)
                for (const auto& [extension, converterKey] : *m_converters) {
                    if (key.compare(0, extension.size(), extension) != 0)
                        continue;
                    auto own = m_ownBank->programs.find(converterKey);
                    // A converter whose program the own bank lacks is passed over, and the search
                    // goes on with the next.
                    if (own == m_ownBank->programs.end())
                        continue;
                    resolveGuiFiles(own->second, m_ownBank->folder, entry);
                    break;
                }
        } else {
            resolveGuiFiles(program, bank->folder, entry);
        }

        // Number 65535 is the last that fits; the next would wrap to 0 and overwrite the first
        // program.
        if (count > 65535 || index > 65535 || bank->id > 65535)
            return;
        const auto number = static_cast<uint16_t>(count);
        // Bank 2 with index 3 packs to 131075. The index starts again at 0 in each bank, while
        // count runs on.
        const int32_t packed = packProgramReference(bank->id, index);
        numberByPacked[packed] = number;
        packedByNumber[number] = packed;
        entries[number] = entry;
        ++count;
        ++index;
    }
}
