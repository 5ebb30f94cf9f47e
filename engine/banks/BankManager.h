// The process-wide catalogue of installed banks. The bank reader needs only the
// id-based control-set rule below, which reads nothing of the catalogue and may
// be called while the catalogue is still being constructed.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <vector>

namespace tessiv::Vexa {

class BankManager {
public:
    // Appends the GUI target names that a program's "gui" attribute fills for a
    // bank of this id: the legacy banks 1003, 1004 and 1011 also get
    // "*LEGACY_CONTROLS"; bank 1009 gets none; every bank gets "*VEXA_CONTROLS".
    static void getGuiControlSets(int32_t bankId, std::vector<vktstring>& names);
};

} // namespace tessiv::Vexa
