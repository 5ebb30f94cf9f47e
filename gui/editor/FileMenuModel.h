// The model behind the file menus: the programs of the banks the product lists, one
// record per menu entry, grouped by bank in the order the banks were added. The
// entry's menu tag is its index in the list.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tessiv::Vexa {
class Bank;
class Setup;
}

struct FileMenuProgram {
    int32_t programIndex = 0; // within its bank, in name order
    int32_t bankId = 0;
    bool defaultBank = false;
    vktstring path; // the program's name in its bank
};

class FileMenuModel {
public:
    explicit FileMenuModel(const tessiv::Vexa::Setup* setup) : m_setup(setup) {}

    // Adds the bank's programs; a missing bank adds nothing.
    void addBank(tessiv::Vexa::Bank* bank, bool defaultBank);

    const std::vector<int32_t>& bankIds() const { return m_bankIds; }
    // The name of a bank added here; null for any other id.
    const vktstring* bankName(int32_t bankId) const;
    const std::vector<FileMenuProgram>& programs() const { return m_programs; }
    // Null for a tag outside the list.
    const FileMenuProgram* programForTag(uint16_t tag) const;
    const tessiv::Vexa::Setup* setup() const { return m_setup; }

private:
    const tessiv::Vexa::Setup* m_setup;
    std::vector<int32_t> m_bankIds;
    std::map<int32_t, vktstring> m_bankNames;
    std::vector<FileMenuProgram> m_programs;
};
