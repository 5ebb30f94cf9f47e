/*
 * Appends one record per program of each added bank, so a record's place in the list is its menu
 * tag: after banks of 3 and 2 programs, tags 3 and 4 name the second bank's.
 */
#include "FileMenuModel.h"

#include "Bank.h"

void FileMenuModel::addBank(tessiv::Vexa::Bank* bank, bool defaultBank)
{
    if (!bank)
        return;
    m_bankIds.push_back(bank->id);
    m_bankNames[bank->id] = bank->name;
    int32_t index = 0;
    for (const auto& [name, program] : bank->programs)
        m_programs.push_back({index++, bank->id, defaultBank, name});
}

const FileMenuProgram* FileMenuModel::programForTag(uint16_t tag) const
{
    return tag < m_programs.size() ? &m_programs[tag] : nullptr;
}

const vktstring* FileMenuModel::bankName(int32_t bankId) const
{
    auto it = m_bankNames.find(bankId);
    return it == m_bankNames.end() ? nullptr : &it->second;
}
