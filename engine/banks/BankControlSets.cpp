/*
 * Maps a bank id to the GUI control set names it fills, appended in a fixed order to whatever the
 * list already holds.
 */
#include "BankManager.h"

namespace tessiv::Vexa {

void BankManager::getGuiControlSets(int32_t bankId, std::vector<vktstring>& names)
{
    switch (bankId) {
    case 1003:
    case 1004:
    case 1011:
        names.emplace_back("*LEGACY_CONTROLS");
        names.emplace_back("*VEXA_CONTROLS");
        break;
    case 1009:
        break;
    default:
        names.emplace_back("*VEXA_CONTROLS");
        break;
    }
}

} // namespace tessiv::Vexa
