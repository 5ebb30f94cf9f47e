// Reading registered products into bank records.
#pragma once

#include "Bank.h"

#include <TVK/Strings.h>

namespace tessiv::Vexa {

// Fills a bank whose vendor and product are set from the bank files that the
// product's system configuration lists under "Banks", in key order ignoring case,
// then chooses its GUI folder from its own properties.
void loadRegisteredBankFiles(Bank& bank);

// Sets the bank's GUI folder from "guiPath" / "guiPath_<language>" properties for
// the product's user-level "displayLanguage"; the first path component is the folder.
void selectGuiFolder(Bank& bank, const TextMap& properties);

// Adds a define unless the record has one of that name; true when added.
bool addDefineIfAbsent(BankBase& record, const vktstring& name, const vktstring& value);

// The decimal number at the start of a text; 0 without one or beyond int32.
int32_t leadingNumber(const vktstring& text);

} // namespace tessiv::Vexa
