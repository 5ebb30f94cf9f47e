#include "FileMenuModel.h"

#include "Bank.h"

void FileMenuModel::addBank(tessiv::Vexa::Bank* bank, bool defaultBank)
{
    if (!bank)
        return;
    m_bankIds.push_back(bank->id);
    int32_t index = 0;
    for (const auto& [name, program] : bank->programs)
        m_programs.push_back({index++, bank->id, defaultBank, name});
}

const FileMenuProgram* FileMenuModel::programForTag(uint16_t tag) const
{
    return tag < m_programs.size() ? &m_programs[tag] : nullptr;
}
