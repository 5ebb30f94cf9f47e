// One program of a bank as the bank tree and the editor's program list keep it, and
// the editor's program list itself: programs numbered from 0 in bank order, each
// known by its packed reference (bank id << 16 | index).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {
class Bank;
class ProgramInternal;
class Setup;
} // namespace tessiv::Vexa

struct BankProgramEntry {
    int32_t index = -1;
    int32_t bankId = -1;
    bool fromOwnBank = false;
    int32_t type = 1; // 1 instrument, 2 effect
    std::string key;  // "/" separates folder levels
    std::map<std::string, std::string> guiFiles; // GUI target -> full path
    std::string category;
};

// (bank id << 16) | (index & 0xFFFF)
inline int32_t packProgramReference(int32_t bankId, int32_t index)
{
    return static_cast<int32_t>((static_cast<uint32_t>(bankId) << 16) | (static_cast<uint32_t>(index) & 0xFFFFu));
}

class ProgramList {
public:
    static constexpr int32_t kConvertedFilesBank = 4000;

    // A null setup makes addBank do nothing.
    explicit ProgramList(const tessiv::Vexa::Setup* setup);

    // Enters the bank's programs that are exported (all for the own bank) and not
    // superseded, numbered on from the last; stops at the first that would need a
    // number, index or bank id above 65535.
    void addBank(const tessiv::Vexa::Bank* bank, bool isOwnBank);

    // A GUI path against a base folder: "$NAME/..." variables expanded, a relative
    // result put below the base folder, backslashes turned to "/". False (logged) for
    // an empty path.
    bool resolveGuiFile(const std::string& path, const std::string& baseFolder, std::string& out) const;

    // The program under that number; null when none is.
    const BankProgramEntry* entryFor(uint16_t number) const
    {
        const auto it = entries.find(number);
        return it == entries.end() ? nullptr : &it->second;
    }

    std::map<std::string, std::string> variables; // "$NAME" -> text
    std::map<uint16_t, int32_t> packedByNumber;
    std::map<int32_t, uint16_t> numberByPacked;
    std::map<uint16_t, BankProgramEntry> entries;
    std::map<uint16_t, std::string> bankNames;
    uint64_t count = 0;
    uint32_t typeMask = 0;

private:
    void resolveGuiFiles(const tessiv::Vexa::ProgramInternal& program, const std::string& baseFolder,
                         BankProgramEntry& entry) const;

    const tessiv::Vexa::Setup* m_setup;
    const std::map<std::string, std::string>* m_converters = nullptr;
    const tessiv::Vexa::Bank* m_ownBank = nullptr;
};
